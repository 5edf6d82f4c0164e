// My Tab on the document pages: the group tables, the sheet's context, the
// control registrations of the ordinary pages and the right-click menu.
#include "mytab/mytab_host.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "byte_fields.h"
#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "files/preset_store.h"
#include "model/library_state.h"
#include "mytab/mytab_store.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "pages/pages.h"
#include "plat/kernel.h"
#include "plat/prsht.h"
#include "settings/control_support.h"
#include "settings/dialog_helpers.h"
#include "settings/settings_rules.h"
#include "settings/sheet_context.h"

namespace {

using mytab::kGroupEnd;
using mytab::kPageEnd;

#if defined(KIT_S)
}  // namespace
ZEMRA_EXPORT INT_PTR Prc_DocFaxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR Prc_DocQualityMonoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
namespace {
constexpr MyTabSourcePage kPageTable[] = {{171, Prc_DocFaxProc, "Prop_Fax"},
                                          {100, Prc_DocPaper1Proc, "Property_1"},
                                          {101, Prc_DocPaper2Proc, "Property_2"},
                                          {110, Prc_DocFinishingProc_T2, "Property_12"},
                                          {196, Prc_DocQualityMonoProc, "Property_6"},
                                          {113, Prc_DocCoverPageProc_T2, "Property_3"},
                                          {104, Prc_DocWOProc, "Property_4"}};
// Each group ends with -1, each page with -2; 0 ends the list.
constexpr INT32 kControlList[] = {
    171, 1930, 1931, 1950, -1, 1932, -1, 1933, 1934, 1935, 1936, 2235, 1937, 1938, 1939, 1940, 1941, -1,
    1942, 1943, -1, 1944, 1945, -1, 1946, 1947, 1948, 2522, -1, 1949, -1, -2,
    100, 1063, 1211, 1020, 1023, -1, 1001, 1000, -1, 1036, 1141, 1040, -1,
    1178, 1115, 1227, 1228, 1033, 1206, 1067, -1, 2170, 2504, -1, -2,
    101, 1779, 1112, 1025, 1124, 1125, -1, 1290, 2279, -1, 2306, 2307, -1, -2,
    104, 1208, 2216, 1280, 2215, 1255, -1, 3103, 3105, 3104, 1326, 3106, 3107, -1, 1276, 2533, -1,
    1205, 1219, 1326, 3106, 1279, -1, 1164, 3175, 1166, 2191, -1, 2113, 2192, 2114, 2193, 2115, -1,
    1202, 2116, 1162, 2194, -1, 2338, 2339, 2340, -1, -2,
    0};
#else
constexpr MyTabSourcePage kPageTable[] = {{100, Prc_DocPaper1Proc, "Property_1"},
                                          {101, Prc_DocPaper2Proc, "Property_2"},
                                          {110, Prc_DocFinishingProc_T2, "Property_12"},
                                          {105, Prc_DocQualityProc, "Property_6"},
                                          {113, Prc_DocCoverPageProc_T2, "Property_3"},
                                          {104, Prc_DocWOProc, "Property_4"},
                                          {187, Prc_DocOtherProc, "Property_Other"}};
constexpr INT32 kControlList[] = {
    100, 1063, 1211, 1020, 1023, -1, 1001, 1000, -1, 1036, 1141, 1040, -1,
    1178, 1115, 1227, 1228, 1033, 1206, 1067, -1, 1008, 1006, 1110, -1, 1005, 1003, 1108, -1, 1898, -1,
    1136, 1138, 1140, 1285, -1, 2170, 2504, -1, 1064, 1011, 1012, 1126, 2260, -1, 1014, 1111, 1203, -1,
    1018, 2242, 1145, -1, 1193, 1195, -1, 1287, -1, -2,
    101, 1779, 1112, 1025, 1124, 1125, -1, 1296, 2210, 1031, -1, 1289, -1, 1290, 2279, -1,
    1294, 2211, 1035, 1147, -1, 1204, -1, 1065, 1286, 1113, -1, 1230, 2209, -1, 1128, -1,
    1049, 1046, 2223, -1, 1288, 1052, 2224, -1, 1291, 2212, 1212, -1, 2306, 2307, -1, -2,
    110, 1026, 2197, 1047, -1, 1780, 2200, -1, 1029, 2198, 1050, -1, 1037, 2199, 1053, -1, 1781, 2201, -1,
    1044, 2202, -1, 1182, 2203, 1021, 1184, 1185, 1186, -1, 1177, 2204, 1179, -1, 1142, 2205, 1144, -1,
    2117, 2206, 2118, -1, 1183, 2207, -1, 1055, 2208, -1, 2304, 2303, 2305, -1, -2,
    113, 1148, 1305, 1217, 1308, 1311, 1151, -1, 1150, 1314, 1152, 1315, 1316, 1153, -1, 1216, 1325, 2277, -1,
    1157, 1328, 2278, -1, 1159, 1222, 1215, 2214, -1, 1214, 1154, 1320, 1321, 1322, 1155, -1, -2,
    104, 1208, 2216, 1280, 2215, 1255, -1, 3103, 3105, 3104, 1326, 3106, 3107, -1, 1276, 2533, -1,
    1205, 1219, 1326, 3106, 1279, -1, 1164, 3175, 1166, 2191, -1, 2113, 2192, 2114, 2193, 2115, -1,
    1202, 2116, 1162, 2194, -1, 2338, 2339, 2340, -1, -2,
    105, 1292, 1060, 1061, -1, 1832, 2280, 1833, -1, 1834, 1835, 2220, -1, 2355, 2356, 2354, -1, 1295, -1,
    1019, 1117, 1028, 1007, 1119, -1, 1165, 1297, 1013, -1, 3156, 3159, -1, 3157, 3160, 3158, -1, 1304, 1307, -1,
    1299, 2544, 1300, -1, 1298, 2213, -1, 1009, 1167, -1, 2256, 2257, -1, 2258, 2259, -1, 1301, -1, -2,
    187, 2263, 2264, -1, 2261, 2262, -1, 1218, 1880, 2501, -1, 2527, 2528, -1, 2592, 2591, -1,
    2597, 2596, 2598, -1, 1865, -1, -2,
    0};
static_assert(std::size(kControlList) == mytab::kControlListValues);
#endif
static_assert(std::size(kPageTable) == mytab::kPageRows);

constexpr int kMenuId = 900;
constexpr UINT kCmdHelp = 901, kCmdLeft = 902, kCmdRight = 903, kCmdUp = 904, kCmdDown = 905, kCmdDelete = 906;

BYTE* Ui(const void* ctx) { return GetSheetUiState(ctx); }

const void* WindowContext(HWND window) {
  return window ? reinterpret_cast<const void*>(GetWindowLongPtrW(window, DWLP_USER)) : nullptr;
}

// The slot of a page-table row's registration list in the UI state (the
// sheet layouts do not align it: it is read and written by copy); null
// without a UI state.
BYTE* RegistrationSlot(const void* ctx, int row) {
  BYTE* ui = Ui(ctx);
  if (!ui || row < 0 || row >= mytab::kPageRows) return nullptr;
  return ui + mytab::kUiRegistrations + static_cast<size_t>(row) * 8;
}
mytab::Registration* RegistrationIn(const BYTE* slot) {
  mytab::Registration* rows = nullptr;
  if (slot) std::memcpy(&rows, slot, sizeof rows);
  return rows;
}
void SetRegistration(BYTE* slot, mytab::Registration* rows) { std::memcpy(slot, &rows, sizeof rows); }

// The control ids of one page of the static list (all its groups).
std::vector<INT32> PageControls(INT32 templateId) {
  std::vector<INT32> ids;
  size_t i = 0;
  while (i < std::size(kControlList) && kControlList[i] != 0) {
    const INT32 page = kControlList[i++];
    for (; i < std::size(kControlList) && kControlList[i] != kPageEnd; ++i)
      if (page == templateId && kControlList[i] != kGroupEnd) ids.push_back(kControlList[i]);
    ++i;  // past -2
  }
  return ids;
}

// The arrangement as its two columns.
struct Columns {
  std::vector<INT32> left, right;
};
Columns SplitArrangement(const INT32* list, int capacity) {
  Columns c;
  bool inRight = false;
  for (int i = 0; list && i < capacity && list[i] != 0; ++i) {
    if (list[i] == kGroupEnd) {
      inRight = true;
      continue;
    }
    (inRight ? c.right : c.left).push_back(list[i]);
  }
  return c;
}
void JoinArrangement(const Columns& c, mytab::Context* context) {
  std::vector<INT32> list = c.left;
  list.push_back(kGroupEnd);
  list.insert(list.end(), c.right.begin(), c.right.end());
  const size_t n = std::min(list.size(), static_cast<size_t>(std::max(context->capacity - 1, 0)));
  std::copy_n(list.begin(), n, context->arrangement);
  std::fill(context->arrangement + n, context->arrangement + context->capacity, 0);
}

// Applies a menu command to the arrangement; true when it changed.
bool ApplyMenuCommand(mytab::Context* context, UINT command, INT32 group) {
  Columns c = SplitArrangement(context->arrangement, context->capacity);
  auto find = [&](std::vector<INT32>& col) { return std::find(col.begin(), col.end(), group); };
  const bool inLeft = find(c.left) != c.left.end(), inRight = find(c.right) != c.right.end();
  auto remove = [&] {
    c.left.erase(std::remove(c.left.begin(), c.left.end(), group), c.left.end());
    c.right.erase(std::remove(c.right.begin(), c.right.end(), group), c.right.end());
  };
  std::vector<INT32>* col = inLeft ? &c.left : inRight ? &c.right : nullptr;
  switch (command) {
    case kCmdLeft:
      if (inLeft) return false;
      remove();
      c.left.push_back(group);
      break;
    case kCmdRight:
      if (inRight) return false;
      remove();
      c.right.push_back(group);
      break;
    case kCmdUp: {
      if (!col) return false;
      auto at = find(*col);
      if (at == col->begin()) return false;
      std::iter_swap(at, at - 1);
      break;
    }
    case kCmdDown: {
      if (!col) return false;
      auto at = find(*col);
      if (at + 1 == col->end()) return false;
      std::iter_swap(at, at + 1);
      break;
    }
    case kCmdDelete:
      if (!col) return false;
      remove();
      break;
    default:
      return false;
  }
  JoinArrangement(c, context);
  return true;
}

void SetMenuText(HMENU menu, UINT item, BOOL byPosition, const char* key) {
  WCHAR text[290] = {};
  if (!FindDispStringByKey(nullptr, key, text)) return;
  MENUITEMINFOW mii{};
  mii.cbSize = sizeof mii;
  // NT 4 knows no MIIM_STRING: the text goes in as the item's string type.
  if (GetOsVersionClass() == 0) {
    mii.fMask = MIIM_TYPE;
    mii.fType = MFT_STRING;
  } else {
    mii.fMask = MIIM_STRING;
  }
  mii.dwTypeData = text;
  SetMenuItemInfoW(menu, item, byPosition, &mii);
}

}  // namespace

// ---- The context and the available list.

mytab::Context* GetMyTabContext(HWND window, const void* ctx) {
  if (!ctx) ctx = WindowContext(window);
  BYTE* ui = Ui(ctx);
  return ui ? LoadField<mytab::Context*>(ui, sheet::kUiMyTabContext) : nullptr;
}

BOOL IsInMyTab(const void* ctx) {
  const mytab::Context* c = GetMyTabContext(nullptr, ctx);
  return c && c->magic != 0;
}

BOOL IsMyTabEnabled(HWND page) {
  BYTE* ui = Ui(WindowContext(page));
  return ui && LoadField<INT32>(ui, mytab::kUiPresent) != 0;
}

int FindMyTabPageIndex(INT32 templateId) {
  for (int i = 0; i < mytab::kPageRows; ++i)
    if (kPageTable[i].templateId == templateId) return i;
  return -1;
}

const MyTabSourcePage* MyTabPageRow(int row) {
  return row >= 0 && row < mytab::kPageRows ? &kPageTable[row] : nullptr;
}

const INT32* MyTabControlList() { return kControlList; }

void BuildMyTabAvailableList(const void* ctx, mytab::Context* context) {
  if (!context) context = GetMyTabContext(nullptr, ctx);
  if (!context || context->available) return;
  std::vector<INT32> out;
  int ids = 0;
  size_t i = 0;
  while (i < std::size(kControlList) && kControlList[i] != 0) {
    const INT32 page = kControlList[i++];
    bool pageOpen = false;
    while (i < std::size(kControlList) && kControlList[i] != kPageEnd) {
      const size_t start = i;
      while (kControlList[i] != kGroupEnd) ++i;
      // A group is offered when its first control is; it keeps all its ids.
      if (IsControlSupported(ctx, static_cast<UINT32>(kControlList[start]))) {
        if (!pageOpen) out.push_back(page), pageOpen = true;
        out.insert(out.end(), kControlList + start, kControlList + i + 1);
        ids += static_cast<int>(i - start);
      }
      ++i;  // past -1
    }
    if (pageOpen) out.push_back(kPageEnd);
    ++i;  // past -2
  }
  out.push_back(0);
  auto* available = static_cast<INT32*>(GlobalAlloc(GPTR, sizeof(INT32) * mytab::kControlListValues));
  auto* arrangement = static_cast<INT32*>(GlobalAlloc(GPTR, sizeof(INT32) * static_cast<size_t>(ids + 2)));
  if (!available || !arrangement) {
    if (available) GlobalFree(available);
    if (arrangement) GlobalFree(arrangement);
    return;
  }
  std::copy_n(out.begin(), std::min<size_t>(out.size(), mytab::kControlListValues), available);
  context->available = available;
  context->arrangement = arrangement;
  context->capacity = ids + 2;
}

void FreeMyTabBuild(mytab::Context* context) {
  if (!context) return;
  if (context->cloneWindows) {
    for (INT32 i = 0; i < context->cloneCount; ++i)
      if (context->cloneWindows[i]) DestroyWindow(context->cloneWindows[i]);
    GlobalFree(context->cloneWindows);
    context->cloneWindows = nullptr;
  }
  if (context->savedProcs) GlobalFree(context->savedProcs), context->savedProcs = nullptr;
  if (mytab::TemplateCopies* t = context->templates) {
    for (INT32 i = 0; i < t->count && i < mytab::kPageRows; ++i)
      if (t->copy[i].bytes) GlobalFree(t->copy[i].bytes), t->copy[i] = {};
    t->count = 0;
  }
  if (context->flags & mytab::kFlagRebuild) return;
  if (context->templates) GlobalFree(context->templates), context->templates = nullptr;
  if (context->pageRows) GlobalFree(context->pageRows), context->pageRows = nullptr;
  context->pageCount = 0;
  if (context->available) GlobalFree(context->available), context->available = nullptr;
  if (context->arrangement) GlobalFree(context->arrangement), context->arrangement = nullptr;
  context->capacity = 0;
  if (context->clones) GlobalFree(context->clones), context->clones = nullptr;
  context->cloneCount = 0;
}

mytab::Context* OpenMyTabContext(const void* ctx) {
  BYTE* ui = Ui(ctx);
  if (!ui) return nullptr;
  mytab::Context* c = GetMyTabContext(nullptr, ctx);
  if (!c) {
    c = static_cast<mytab::Context*>(GlobalAlloc(GPTR, sizeof(mytab::Context)));
    if (!c) return nullptr;
    StoreField(ui, sheet::kUiMyTabContext, c);
  }
  BuildMyTabAvailableList(ctx, c);
  LoadMyTabArrangement(ctx);
  return c;
}

void CloseMyTabContext(const void* ctx) {
  mytab::Context* c = GetMyTabContext(nullptr, ctx);
  if (!c) return;
  c->flags &= ~mytab::kFlagRebuild;
  FreeMyTabBuild(c);
  if (c->permission) GlobalFree(c->permission);
  GlobalFree(c);
  StoreField<mytab::Context*>(Ui(ctx), sheet::kUiMyTabContext, nullptr);
}

INT32 FindMyTabGroup(const mytab::Context* context, INT32 controlId) {
  if (!context || !context->available || controlId == 0) return 0;
  const INT32* list = context->available;
  int i = 0;
  const int n = mytab::kControlListValues;
  while (i < n && list[i] != 0) {
    ++i;  // the page id
    while (i < n && list[i] != kPageEnd && list[i] != 0) {
      const INT32 group = list[i];
      for (; i < n && list[i] != kGroupEnd && list[i] != 0; ++i)
        if (list[i] == controlId) return group;
      ++i;  // past -1
    }
    ++i;  // past -2
  }
  return 0;
}

// ---- Registrations.

void RegisterMyTabControl(HWND page, const void* ctx, INT32 templateId) {
  if (!IsMyTabEnabled(page) || IsInMyTab(ctx)) return;
  BYTE* slot = RegistrationSlot(ctx, FindMyTabPageIndex(templateId));
  if (!slot) return;
  if (mytab::Registration* old = RegistrationIn(slot)) GlobalFree(old), SetRegistration(slot, nullptr);
  std::vector<INT32> ids;
  for (INT32 id : PageControls(templateId))
    if (IsControlSupported(ctx, static_cast<UINT32>(id))) ids.push_back(id);
  auto* rows = static_cast<mytab::Registration*>(GlobalAlloc(GPTR, sizeof(mytab::Registration) * (ids.size() + 1)));
  if (!rows) return;
  for (size_t k = 0; k < ids.size(); ++k) {
    rows[k].id = ids[k];
    if (HWND c = GetDlgItem(page, ids[k])) {
      GetWindowRect(c, &rows[k].rect);
      MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&rows[k].rect), 2);
    }
  }
  SetRegistration(slot, rows);
}

void UnregisterMyTabControls(HWND page, const void* ctx, INT32 templateId) {
  // The page's own list goes with the page whatever the sheet's state: an
  // ordinary page destroyed while the My Tab page is the current one (its
  // magic set) must not strand it. Only the page procedure hosted in the My
  // Tab child leaves the ordinary page's list alone.
  if (const mytab::Context* c = GetMyTabContext(page, ctx); c && c->child && c->child == page) return;
  BYTE* slot = RegistrationSlot(ctx, FindMyTabPageIndex(templateId));
  if (mytab::Registration* rows = RegistrationIn(slot)) GlobalFree(rows), SetRegistration(slot, nullptr);
}

// ---- The context menu.

INT32 MyTabContextMenuProc(HWND page, INT32 templateId, HWND target, LPARAM point) {
  if (!IsMyTabEnabled(page)) return 0;
  const void* ctx = WindowContext(page);
  if (!GetMyTabContext(page, ctx)) {
    // Showing the My Tab page makes its child, and with it the context.
    HWND sheetWindow = SheetOf(page);
    if (SendMessageW(sheetWindow, PSM_SETCURSELID, 0, 800)) {
      const LRESULT index = SendMessageW(sheetWindow, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page), 0);
      SendMessageW(sheetWindow, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
  }
  const int row = FindMyTabPageIndex(templateId);
  if (row < 0) return 0;
  HWND control = target;
  const mytab::Registration* rows = RegistrationIn(RegistrationSlot(ctx, row));
  if (rows && point != -1) {
    POINT pt{static_cast<short>(LOWORD(point)), static_cast<short>(HIWORD(point))};
    ScreenToClient(page, &pt);
    // A disabled or static control gets no mouse input; its rectangle finds it.
    for (const mytab::Registration* r = rows; r->id != 0; ++r)
      if (PtInRect(&r->rect, pt)) {
        if (HWND c = GetDlgItem(page, r->id)) control = c;
        break;
      }
  }
  return ShowMyTabContextMenu(page, control, point);
}

INT32 ShowMyTabContextMenu(HWND window, HWND control, LPARAM point) {
  const void* ctx = WindowContext(window);
  mytab::Context* context = GetMyTabContext(window, ctx);
  if (!context || !context->available || !context->arrangement) return 0;
  if (!MyTabPermissionAllowsEdit(context) && !IsSharedMyTabAdmin(ctx)) return 0;
  const INT32 id = control ? GetDlgCtrlID(control) : 0;
  const INT32 group = FindMyTabGroup(context, id);
  if (!group) return 0;
  HMENU menu = LoadMenuW(g_hDlgResInst, MAKEINTRESOURCEW(kMenuId));
  if (!menu) return 0;
  HMENU pop = GetSubMenu(menu, 0);
  HMENU sub = pop ? GetSubMenu(pop, 2) : nullptr;
  if (!pop || !sub) {
    DestroyMenu(menu);
    return 0;
  }
  SetMenuText(pop, 0, TRUE, "MRM_Help");
  SetMenuText(pop, 2, TRUE, "MRM_MyTab");
  const struct {
    UINT id;
    const char* key;
  } texts[] = {{kCmdLeft, "MRM_AddLeft"}, {kCmdRight, "MRM_AddRight"}, {kCmdUp, "MRM_Up"},
               {kCmdDown, "MRM_Down"},    {kCmdDelete, "MRM_Delete"}};
  for (const auto& t : texts) SetMenuText(sub, t.id, FALSE, t.key);
  if (IsVistaOrLater()) {
    DeleteMenu(pop, 1, MF_BYPOSITION);
    DeleteMenu(pop, kCmdHelp, MF_BYCOMMAND);
  }
  // On an ordinary page only the two columns are offered.
  if (context->magic == 0)
    for (UINT cmd : {kCmdUp, kCmdDown, kCmdDelete}) DeleteMenu(sub, cmd, MF_BYCOMMAND);
  int x = static_cast<short>(LOWORD(point)), y = static_cast<short>(HIWORD(point));
  if (point == -1 && control) {
    RECT rc{};
    GetWindowRect(control, &rc);
    x = rc.left + (rc.bottom - rc.top) / 2;
    y = (rc.top + rc.bottom) / 2;
  }
  const UINT command = static_cast<UINT>(TrackPopupMenu(pop, TPM_RETURNCMD, x, y, 0, control, nullptr));
  DestroyMenu(menu);
  if (command == 0) return 1;
  if (command == kCmdHelp) {
    HELPINFO info{};
    info.cbSize = sizeof info;
    info.iContextType = HELPINFO_WINDOW;
    info.iCtrlId = id;
    info.hItemHandle = control;
    SendMessageW(window, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    return 1;
  }
  if (command < kCmdLeft || command > kCmdDelete) return 0;
  if (ApplyMenuCommand(context, command, group)) {
    SaveMyTabArrangement(ctx);
    context->flags |= mytab::kFlagRebuild;
  }
  return 1;
}

// ---- Revalidation.

BOOL RevalidatePageSettings(HWND page, const void* ctx, INT32 pageId, BOOL hintFirst, BOOL constrainAgain,
                            UINT normalisers, HWND* tooltip) {
  if (const mytab::Context* c = GetMyTabContext(page, ctx);
      c && (c->flags & (mytab::kFlagCommandPass | mytab::kFlagActivatePass)))
    return TRUE;
  // The staple and punch marks of the binding edge are set again below.
  ClearStaplePunchMarks();
  CreateToolWindows(page);
  HWND tip = CreateTooltipWindow(page);
  if (tooltip) {
    if (*tooltip && IsWindow(*tooltip) && *tooltip != tip) DestroyWindow(*tooltip);
    *tooltip = tip;
  }
  DoConstraints(0, page, tip, 0, -1);
  if (hintFirst) DispHint(page, ctx, pageId, TRUE);
  OEMDEV* s = GetSheetDocSettings(ctx);
  auto changed = [&](bool markPreset) {
    SendMessageW(SheetOf(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
    if (markPreset) MarkPresetChanged(page, s);
  };
  if ((normalisers & 1) && CheckSheetPosterSupport(ctx)) changed(true);
  if ((normalisers & 2) && CheckSheetBookletSupport(ctx)) changed(true);
  if ((normalisers & 4) && NormalizeSheetBinding(ctx)) changed(true);
  if (s) {
    if ((normalisers & 8) && NormalizePageLayout(s)) changed(true);
    if ((normalisers & 16) && NormalizeBookletOrder(s)) changed(true);
    if ((normalisers & 32) && NormalizeLayoutMode(s)) changed(true);
    // The staple and punch corrections mark only a built-in preset changed.
    const PresetList* presets = Ui(ctx) ? LoadField<const PresetList*>(Ui(ctx), sheet::kUiPresetList) : nullptr;
    const bool builtIn = presets && presets->pSelected && presets->pSelected->Header.wBuiltIn;
    if ((normalisers & 64) && NormalizeSheetStapleMode(ctx)) changed(builtIn);
    if ((normalisers & 128) && NormalizePunchNum(s)) changed(builtIn);
  }
  if (constrainAgain) DoConstraints(0, page, tip, 0, -1);
  CallSetStaplePunchNamesByBinding(page, ctx);
  if (constrainAgain) DispHint(page, ctx, pageId, TRUE);
  return TRUE;
}
