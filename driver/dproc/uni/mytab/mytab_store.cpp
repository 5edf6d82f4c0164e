// My Tab's arrangement and management: the arrangement shown (the printer's
// shared one, the user's, or the model's default), the guide switch, the
// management switches and the permission they give.
#include "mytab/mytab_store.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model_data_file.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "settings/user_key.h"

namespace {

// Reads the pointer out of the raw bytes of the UI state with memcpy, so the slot needs no
// particular alignment. Null means either no UI state or no context yet; callers treat both alike.
mytab::Context* ContextOf(const void* ctx) {
  BYTE* ui = GetSheetUiState(ctx);
  if (!ui) return nullptr;
  mytab::Context* c = nullptr;
  std::memcpy(&c, ui + sheet::kUiMyTabContext, sizeof c);
  return c;
}

const ModelTable* Model() { return g_pModelTable; }

// Number of entries before the first 0.
int CountEntries(const INT32* list) {
  // The -1 between the columns counts as an entry and the final 0 does not: {1063, -1, 1036, 0}
  // gives 3. A null list gives 0; any other list must hold a 0, as nothing else stops the loop.
  int n = 0;
  while (list && list[n] != 0) ++n;
  return n;
}

bool ModelManaged() { return Model() && Model()->bMyTabManagement; }

bool PrinterIsAdministered(HANDLE printer) {
  // A printer whose name cannot be had counts as not administered.
  const std::u16string name = PrinterNameOf(printer);
  return !name.empty() && HasPrinterAdminAccess(name.c_str());
}

}  // namespace

// ---- The guide switch.

void ReadMyTabGuideHidden(const void* ctx, INT32* value) {
  if (!value) return;
  DWORD size = 0;
  auto* info = static_cast<INT32*>(ReadUserMyTabValue(GetSheetPrinterHandle(ctx), &size, kMyTabInfo));
  // A value that is absent or too short leaves the caller's own initial value standing, which
  // thereby serves as the default.
  if (info && size >= 4) *value = info[0];
  if (info) GlobalFree(info);
}

// ---- The arrangement.

INT32* BuildDefaultMyTabArrangement(DWORD* size) {
  // Each pair is the position number from the key and the group id from the value.
  std::vector<std::pair<long, INT32>> left, right;
  const std::u16string path = LibraryFilePath(u"_D.WRB");
  if (ModelDataFile* f = OpenModelDataFile(path.c_str())) {
    ForEachModelPair(f, "FeatureSetting", [&](LPCSTR key, LPCSTR value) {
      // The number after the prefix is the position, read in base 10 so that a leading zero does
      // no harm: "MyTab_Left02" gives position 2 of the left column.
      if (strncasecmp(key, "MyTab_Left", 10) == 0)
        left.emplace_back(std::strtol(key + 10, nullptr, 10), static_cast<INT32>(std::strtol(value, nullptr, 10)));
      else if (strncasecmp(key, "MyTab_Right", 11) == 0)
        right.emplace_back(std::strtol(key + 11, nullptr, 10), static_cast<INT32>(std::strtol(value, nullptr, 10)));
    });
    CloseModelDataFile(f);
  }
  auto byPosition = [](const auto& a, const auto& b) { return a.first < b.first; };
  // The file may list positions in any order, so Left02 can come before Left01; entries with the
  // same position keep their file order.
  std::stable_sort(left.begin(), left.end(), byPosition);
  std::stable_sort(right.begin(), right.end(), byPosition);
  // A group id of 0 would end the list early; such an entry is left out.
  std::vector<INT32> list;
  for (const auto& e : left)
    if (e.second != 0) list.push_back(e.second);
  // Written even when a column is empty, so that the right column can be told from the left; with
  // no entries at all the list is {-1, 0}.
  list.push_back(mytab::kGroupEnd);
  for (const auto& e : right)
    if (e.second != 0) list.push_back(e.second);
  list.push_back(0);
  // The size is in bytes and includes the final 0: four groups, the separator and the 0 make 24.
  const DWORD bytes = static_cast<DWORD>(list.size() * 4);
  auto* out = static_cast<INT32*>(GlobalAlloc(GPTR, bytes));
  if (!out) return nullptr;
  std::memcpy(out, list.data(), bytes);
  if (size) *size = bytes;
  return out;
}

namespace {
// Copies the entries up to the first 0 into the context's buffer and ends
// it with 0; a longer list is cut to fit.
void CopyIntoContext(mytab::Context* c, const INT32* list) {
  if (!c || !c->arrangement || c->capacity < 1 || !list) return;
  // One slot is kept for the final 0: with a capacity of 4, a list of five entries is cut to its
  // first three.
  const int n = std::min(CountEntries(list), c->capacity - 1);
  std::memcpy(c->arrangement, list, static_cast<size_t>(n) * 4);
  // Clears the whole tail, not just one slot, so nothing of a longer arrangement loaded earlier
  // remains behind the new one.
  std::fill(c->arrangement + n, c->arrangement + c->capacity, 0);
}
}  // namespace

void LoadDefaultMyTabArrangement(mytab::Context* context) {
  if (!context) return;
  INT32* list = BuildDefaultMyTabArrangement(nullptr);
  if (!list) return;
  CopyIntoContext(context, list);
  GlobalFree(list);
}

void LoadMyTabArrangement(const void* ctx) {
  mytab::Context* c = ContextOf(ctx);
  if (!c || !c->arrangement) return;
  // Gives a list only when management is on and shared. If the printer then holds none, the user's
  // own value is tried next, as on an unshared sheet.
  INT32* list = SyncMyTabManagement(ctx, 0);
  if (!list) list = static_cast<INT32*>(ReadUserMyTabValue(GetSheetPrinterHandle(ctx), nullptr, kMyTabData));
  if (!list) {
    LoadDefaultMyTabArrangement(c);
    return;
  }
  CopyIntoContext(c, list);
  GlobalFree(list);
}

void SaveMyTabArrangement(const void* ctx) {
  mytab::Context* c = ContextOf(ctx);
  if (!c || !c->arrangement) return;
  const int n = std::min(CountEntries(c->arrangement), c->capacity - 1);
  // The copy gets its own 0, so the stored value is terminated even if the context's buffer is
  // full.
  std::vector<INT32> list(c->arrangement, c->arrangement + n);
  list.push_back(0);
  WriteUserMyTabValue(GetSheetPrinterHandle(ctx), list.data(), static_cast<DWORD>(list.size() * 4), kMyTabData);
  // Must follow the write: publishing reads the user's value back from the store, so in the other
  // order the printer would get the previous arrangement.
  PublishMyTabArrangement(ctx, 0);
}

// ---- Management.

void ApplyMyTabManagement(ModelTable* mt, const DevOptionArea* area) {
  if (!mt || !area) return;
  const BYTE open = area->MT_MngOpen;
  // Only a live open value whose Copy field is 1 follows the switch; the others keep what they
  // have.
  if (mt->bMyTabManagement) {
    if (mt->byMyTabOpenCopy == 1) mt->byMyTabOpen = open;
    if (mt->byMyTabOpenUserCopy == 1) mt->byMyTabOpenUser = open;
    if (mt->byMyTabOpenClientCopy == 1) mt->byMyTabOpenClient = open;
  }
  // Runs after the block above because sharing overrides it: the User and Client open values
  // follow the switch whatever their Copy fields say, and their edit values drop to 0. Only
  // byMyTabEdit still follows MT_MngEdit.
  if (area->MT_MngShare) {
    mt->byMyTabOpenUser = open;
    mt->byMyTabOpenClient = open;
    mt->byMyTabEditUser = 0;
    mt->byMyTabEditClient = 0;
    mt->byMyTabEdit = area->MT_MngEdit;
  } else {
    mt->byMyTabEdit = mt->byMyTabEditUser = mt->byMyTabEditClient = area->MT_MngEdit;
  }
}

INT32* SyncMyTabManagement(const void* ctx, int apply) {
  DevOptionArea* area = GetSheetDevOptions(ctx);
  if (!area || area->MT_MngOpen != 1) return nullptr;
  if (apply == 0) return area->MT_MngShare ? ReadPrinterMyTabData(GetSheetPrinterHandle(ctx)) : nullptr;
  ApplyMyTabManagement(g_pModelTable, area);
  if (!area->MT_MngShare) {
    // The stored word says hidden and the switch says shown, hence the inversion below. Starting
    // from 0 turns the guide on for a user with nothing stored.
    INT32 hidden = 0;
    ReadMyTabGuideHidden(ctx, &hidden);
    area->MT_MngGuide = hidden == 0 ? 1 : 0;
  }
  return nullptr;
}

void PublishMyTabArrangement(const void* ctx, int apply) {
  DevOptionArea* area = GetSheetDevOptions(ctx);
  if (!area || area->MT_MngOpen != 1) return;
  HANDLE printer = GetSheetPrinterHandle(ctx);
  if (apply == 1) {
    ApplyMyTabManagement(g_pModelTable, area);
    if (!area->MT_MngShare) {
      const INT32 hidden = area->MT_MngGuide == 0 ? 1 : 0;
      WriteUserMyTabValue(printer, &hidden, 4, kMyTabInfo);
      // Unshared management ends here; the printer's arrangement is left untouched.
      return;
    }
  } else if (!area->MT_MngShare) {
    return;
  }
  DWORD size = 0;
  void* list = ReadUserMyTabValue(printer, &size, kMyTabData);
  // Without this, a value lacking its 0 would be published without one: {1036, -1} is 8 bytes
  // stored and 12 with the terminator. For an intact 16-byte value the sum is 20, and the minimum
  // below brings it back to 16.
  if (list) size += 4;  // the terminator the reader adds after a damaged value
  if (!list) list = BuildDefaultMyTabArrangement(&size);
  if (!list) return;
  // Only the entries up to the first 0 and that 0 go to the printer.
  const DWORD used = static_cast<DWORD>(CountEntries(static_cast<INT32*>(list)) + 1) * 4;
  WritePrinterMyTabData(printer, list, std::min(size, used));
  GlobalFree(list);
}

BOOL BuildMyTabPermission(const void* ctx) {
  mytab::Context* c = ContextOf(ctx);
  if (!c) return FALSE;
  // An existing permission is kept, so later changes to the model table's values do not reach it
  // through another call.
  if (c->permission) return TRUE;
  auto* p = static_cast<mytab::Permission*>(GlobalAlloc(GPTR, sizeof(mytab::Permission)));
  if (!p) return FALSE;
  const ModelTable* mt = Model();
  HANDLE printer = GetSheetPrinterHandle(ctx);
  // Tested before administration, so when the printer key is absent the Client values apply even
  // to an administrator. The third member records the branch taken: 2 here, 0 for an administered
  // printer, 1 otherwise.
  if (IsPrinterKeyAbsent(printer)) {
    *p = {mt ? mt->byMyTabOpenClient : BYTE{0}, mt ? mt->byMyTabEditClient : BYTE{0}, 2};
  } else if (PrinterIsAdministered(printer)) {
    *p = {mt ? mt->byMyTabOpen : BYTE{0}, mt ? mt->byMyTabEdit : BYTE{0}, 0};
  } else {
    *p = {mt ? mt->byMyTabOpenUser : BYTE{0}, mt ? mt->byMyTabEditUser : BYTE{0}, 1};
  }
  c->permission = p;
  return TRUE;
}

bool MyTabPermissionAllowsEdit(const mytab::Context* c) {
  if (!c || !c->permission) return true;
  const mytab::Permission& p = *c->permission;
  // The edit level needed depends on the open level: open 1 with edit 1 allows editing, open 2
  // with edit 1 does not. Open 0 refuses whatever edit says.
  if (p.open == 1) return p.edit == 1 || p.edit == 2;
  if (p.open == 2) return p.edit == 2;
  return p.open != 0;
}

BOOL IsSharedMyTabAdmin(const void* ctx) {
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  if (!ModelManaged() || !area || !area->MT_MngShare || !area->MT_MngEdit) return FALSE;
  HANDLE printer = GetSheetPrinterHandle(ctx);
  // Both must hold here, whereas BuildMyTabPermission treats them as alternatives.
  return PrinterIsAdministered(printer) && IsPrinterKeyAbsent(printer);
}

// ---- The management dialog.

namespace {
constexpr int kShow = 862, kShare = 863, kForbidEdit = 864, kGuide = 865;
// Pairs of control id and help topic, ended by a pair of zeros.
constexpr INT32 kManagementHelp[] = {kShow, 8202, kShare, 8203, kForbidEdit, 8204, kGuide, 8205, 0, 0};

bool Ticked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

void UpdateManagementEnabling(HWND dialog) {
  const bool show = Ticked(dialog, kShow);
  EnableVisibleWindow(GetDlgItem(dialog, kShare), show);
  EnableVisibleWindow(GetDlgItem(dialog, kForbidEdit), show);
  // The guide can be set only while My Tab is shown, not shared and open to editing; ticking
  // either Share or Forbid disables it.
  EnableVisibleWindow(GetDlgItem(dialog, kGuide), show && !Ticked(dialog, kShare) && !Ticked(dialog, kForbidEdit));
}
}  // namespace

INT_PTR MyTabManagementDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
      if (const DlgDispString* table = FindDispStringTable("Dlg_MyTab_Management")) ReplaceDlgDispString(dialog, table);
      // Kept with the dialog because IDOK arrives in a later message, whose lParam is not the
      // context.
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      const void* ctx = reinterpret_cast<const void*>(lParam);
      if (const DevOptionArea* area = GetSheetDevOptions(ctx)) {
        CheckDlgButton(dialog, kShow, area->MT_MngOpen ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, kShare, area->MT_MngShare ? BST_CHECKED : BST_UNCHECKED);
        // The box forbids what the field allows, so it is ticked when MT_MngEdit is 0; IDOK
        // inverts it back.
        CheckDlgButton(dialog, kForbidEdit, area->MT_MngEdit ? BST_UNCHECKED : BST_CHECKED);
        CheckDlgButton(dialog, kGuide, area->MT_MngGuide ? BST_CHECKED : BST_UNCHECKED);
      }
      // Comes after the boxes are set because it reads them, and CheckDlgButton sends no click
      // that would trigger it.
      UpdateManagementEnabling(dialog);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // The guide box is left out, since no other control's state depends on it.
      if (HIWORD(wParam) == BN_CLICKED && (id == kShow || id == kShare || id == kForbidEdit)) {
        UpdateManagementEnabling(dialog);
        return TRUE;
      }
      if (id == IDOK) {
        const void* ctx = reinterpret_cast<const void*>(GetWindowLongPtrW(dialog, DWLP_USER));
        // The switches are written only here, so Cancel leaves them as they were. Ticks are read
        // whether or not their boxes are enabled.
        if (DevOptionArea* area = GetSheetDevOptions(ctx)) {
          area->MT_MngOpen = Ticked(dialog, kShow) ? 1 : 0;
          area->MT_MngShare = Ticked(dialog, kShare) ? 1 : 0;
          area->MT_MngEdit = Ticked(dialog, kForbidEdit) ? 0 : 1;
          area->MT_MngGuide = Ticked(dialog, kGuide) ? 1 : 0;
        }
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      if (id == IDHELP) {
        ShowDriverHelp(dialog, HELP_CONTEXT, 8201);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CONTEXTMENU:
      if (HWND target = FindHelpTargetControl(dialog, reinterpret_cast<HWND>(wParam), lParam))
        ShowDriverHelp(target, HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(kManagementHelp));
      return TRUE;
    case WM_HELP:
      if (const auto* info = reinterpret_cast<const HELPINFO*>(lParam))
        ShowDriverHelp(static_cast<HWND>(info->hItemHandle), HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(kManagementHelp));
      return TRUE;
    default:
      return FALSE;
  }
}
