// The acquisition settings dialog of the Configure page (template 154): the
// automatic acquisition switch, where the printer's address comes from (its
// port, or the address typed here) and the driver user password the device
// talk sends. It edits the sheet's device option area and the UI state's
// password in place; Cancel puts back what the dialog found.
#include <cstring>

#include "constraints/constraints.h"
#include "constraints/cst_items.h"
#include "constraints/hints.h"
#include "constraints/rule_actions.h"
#include "constraints/stop_icons.h"
#include "devtalk/bidi_exports.h"
#include "files/cipher.h"
#include "password_cipher.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "pages/page_frame.h"
#include "pages/pages.h"
#include "plat/kernel.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"

namespace {

constexpr INT32 kDialog = 154;
constexpr int kAuto = 1851, kFromPort = 1852, kManual = 1855, kAddress = 1857, kPassword = 3282;
// The manual address and the driver user password, in characters.
constexpr int kAddressChars = 63, kPasswordChars = 72;

// What the dialog found, put back by Cancel; kept with the dialog.
struct Undo {
  const void* ctx;
  HWND tooltip;
  DevOptionArea area;
  WCHAR password[kPasswordChars + 1];
};

// The dialog's user data is the page context, as every dialog of the sheet
// keeps it for the constraint engine; the undo record is the window's.
Undo* UndoOf(HWND dialog) { return reinterpret_cast<Undo*>(GetWindowLongPtrW(dialog, GWLP_USERDATA)); }
SheetDeviceTalk* TalkOf(const void* ctx) { return SheetDeviceTalkOf(GetSheetUiState(ctx)); }
bool Ticked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

void ShowSwitches(HWND dialog, const DevOptionArea* area) {
  CheckDlgButton(dialog, kAuto, area->AutoAcquisition ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kFromPort, area->CustomAcquisition == 2 ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(dialog, kManual, area->CustomAcquisition == 2 ? BST_CHECKED : BST_UNCHECKED);
}

void UpdateStates(HWND dialog, const void* ctx) {
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  EnableVisibleWindow(GetDlgItem(dialog, kAddress), area && area->CustomAcquisition == 2);
  if (!IsPrinterSheetChangeAllowed(ctx))
    for (int id : {kAuto, kFromPort, kManual, kAddress, kPassword})
      if (HWND c = GetDlgItem(dialog, id)) EnableWindow(c, FALSE);
}

// A switch changed by the user: the rules may refuse it.
void OnSwitch(HWND dialog, Undo* u, int control) {
  DevOptionArea* area = GetSheetDevOptions(u->ctx);
  if (!area) return;
  const INT16 oldAuto = area->AutoAcquisition;
  const BYTE oldMode = area->CustomAcquisition;
  if (control == kAuto) area->AutoAcquisition = Ticked(dialog, kAuto) ? 1 : 0;
  else area->CustomAcquisition = control == kManual ? 2 : 0;
  const int r = DoConstraints(0, dialog, u->tooltip, static_cast<WORD>(control), -1);
  if (r == kCstRefused || r == kCstConflict) {
    area->AutoAcquisition = oldAuto;
    area->CustomAcquisition = oldMode;
    ShowSwitches(dialog, area);
  }
  DispHint(dialog, u->ctx, kDialog, TRUE);
  UpdateStates(dialog, u->ctx);
}

void Finish(HWND dialog, Undo* u, INT_PTR result) {
  cipher::Cleanse(u->password, sizeof u->password);
  if (u->tooltip && IsWindow(u->tooltip)) DestroyWindow(u->tooltip);
  SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
  delete u;
  EndDialog(dialog, result);
}

}  // namespace

INT_PTR AcquisitionSettingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const void* ctx = reinterpret_cast<const void*>(lParam);
      DevOptionArea* area = GetSheetDevOptions(ctx);
      if (!area) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      auto* u = new Undo{ctx, nullptr, *area, {}};
      if (SheetDeviceTalk* t = TalkOf(ctx)) std::memcpy(u->password, t->szDriverUserPassword, sizeof u->password);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(u));
      SetWindowLongPtrW(dialog, GWLP_ID, kDialog);
      ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
      if (const DlgDispString* table = FindDispStringTable("Dlg_AcquisitionSetting")) ReplaceDlgDispString(dialog, table);
      CreateToolWindows(dialog);
      u->tooltip = CreateTooltipWindow(dialog);
      StoreStopIconRect(dialog, StopIconTable);
      DoConstraints(0, dialog, u->tooltip, 0, -1);
      DispHint(dialog, ctx, kDialog, TRUE);
      SendDlgItemMessageW(dialog, kAddress, EM_LIMITTEXT, kAddressChars, 0);
      SendDlgItemMessageW(dialog, kPassword, EM_LIMITTEXT, kPasswordChars, 0);
      ShowSwitches(dialog, area);
      WCHAR address[kAddressChars + 1] = {};
      std::memcpy(address, area->IPAddress, kAddressChars * sizeof(WCHAR));
      SetDlgItemTextW(dialog, kAddress, address);
      if (!g_pModelTable || !g_pModelTable->bPVRADriverUserPassword) {
        for (int id : {kPassword, 3283, 3281}) ShowEnableDlgItem(dialog, id, FALSE);
      } else {
        SetDlgItemTextW(dialog, kPassword, u->password);
      }
      UpdateStates(dialog, ctx);
      return TRUE;
    }
    case WM_COMMAND: {
      Undo* u = UndoOf(dialog);
      if (!u) return FALSE;
      const int id = LOWORD(wParam);
      if (HIWORD(wParam) == BN_CLICKED && (id == kAuto || id == kFromPort || id == kManual)) {
        // A radio button that is not ticked (a focus click) changes nothing.
        if (id != kAuto && !Ticked(dialog, id)) return TRUE;
        OnSwitch(dialog, u, id);
        return TRUE;
      }
      if (id == IDOK) {
        if (DevOptionArea* area = GetSheetDevOptions(u->ctx)) {
          WCHAR address[kAddressChars + 1] = {};
          GetDlgItemTextW(dialog, kAddress, address, kAddressChars + 1);
          std::memset(area->IPAddress, 0, sizeof area->IPAddress);
          std::memcpy(area->IPAddress, address, kAddressChars * sizeof(WCHAR));
        }
        SheetDeviceTalk* t = TalkOf(u->ctx);
        if (t && IsWindowVisible(GetDlgItem(dialog, kPassword))) {
          WCHAR typed[kPasswordChars + 1] = {};
          GetDlgItemTextW(dialog, kPassword, typed, kPasswordChars + 1);
          std::memset(t->szDriverUserPassword, 0, sizeof t->szDriverUserPassword);
          std::memcpy(t->szDriverUserPassword, typed, kPasswordChars * sizeof(WCHAR));
          cipher::Cleanse(typed, sizeof typed);
        }
        Finish(dialog, u, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        if (DevOptionArea* area = GetSheetDevOptions(u->ctx)) *area = u->area;
        if (SheetDeviceTalk* t = TalkOf(u->ctx)) std::memcpy(t->szDriverUserPassword, u->password, sizeof u->password);
        Finish(dialog, u, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      if (item->CtlID == 1015) {
        DrawHintIcon(dialog, item);
        return TRUE;
      }
      if (FindStopIconRow(StopIconTable, static_cast<INT32>(item->CtlID))) {
        ReqDrawStopInfoIcon(dialog, static_cast<INT32>(item->CtlID), item, StopIconTable);
        return TRUE;
      }
      return FALSE;
    }
    case WM_DESTROY:
      // Closed without OK or Cancel (the sheet went away): what it found stays.
      if (Undo* u = UndoOf(dialog)) {
        if (DevOptionArea* area = GetSheetDevOptions(u->ctx)) *area = u->area;
        if (SheetDeviceTalk* t = TalkOf(u->ctx)) std::memcpy(t->szDriverUserPassword, u->password, sizeof u->password);
        cipher::Cleanse(u->password, sizeof u->password);
        if (u->tooltip && IsWindow(u->tooltip)) DestroyWindow(u->tooltip);
        SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
        delete u;
      }
      return FALSE;
    default:
      return FALSE;
  }
}
