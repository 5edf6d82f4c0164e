// The acquisition settings dialog of the Configure page (template 154): the
// automatic acquisition switch, where the printer's address comes from (its
// port, or the address typed here) and the driver user password the device
// talk sends. It edits the sheet's device option area and the UI state's
// password in place; Cancel puts back what the dialog found.
#include <cstring>

#include "constraints/constraints.h"
#include "constraints/cst_items.h"
#include "constraints/device_service_caps.h"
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
#include "plat/prsht.h"
#include "plat/spooler.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"

namespace {

// Runs a modal dialog that edits live data rather than a private copy. Opening it saves the option
// area and password in an Undo record hung on the window, and switch clicks and the default button
// then write straight to the sheet's area. The typed address and password are read from their
// boxes only at OK. Cancel, or destruction without either button, copies the saved values back.
// Whichever way the dialog ends, the record is wiped, unhooked from the window and freed once, so
// handlers first check that it is still there.
constexpr INT32 kDialog = 154;
constexpr int kAuto = 1851, kFromPort = 1852, kManual = 1855, kAddress = 1857, kPassword = 3282, kDefault = 1032,
              kHelp = 9;
// The manual address and the driver user password, in characters (the
// password field holds 72, at most 31 are typed here).
constexpr int kAddressChars = 63, kPasswordChars = 72, kPasswordTyped = 31;
// Pairs of control id and help topic, closed by a 0, 0 pair that ends the lookup. Controls that
// belong together share a topic: 3281 and kPassword both lead to 14080.
constexpr int kHelpIds[] = {kAuto, 14010, 1853, 14020, 1850, 14020, kFromPort, 14030, kManual, 14060, kAddress, 14070,
                            3281, 14080, kPassword, 14080, kDefault, 9510, 0, 0};

// What the dialog found, put back by Cancel; kept with the dialog.
struct Undo {
  // Borrowed from the caller of the dialog. The option area and the device talk are looked up
  // through it afresh each time, and either lookup may give null.
  const void* ctx;
  // Owned by this record: null until the tooltip has been created, and destroyed along with the
  // record.
  HWND tooltip;
  DevOptionArea area;
  // Copied whole in both directions, 73 characters with the terminator, so szDriverUserPassword
  // must be at least as large as this array.
  WCHAR password[kPasswordChars + 1];
};

// The dialog's user data is the page context, as every dialog of the sheet
// keeps it for the constraint engine; the undo record is the window's.
Undo* UndoOf(HWND dialog) { return reinterpret_cast<Undo*>(GetWindowLongPtrW(dialog, GWLP_USERDATA)); }
SheetDeviceTalk* TalkOf(const void* ctx) { return SheetDeviceTalkOf(GetSheetUiState(ctx)); }
bool Ticked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Sets the ticks from the area, never the reverse. Mode 2 ticks kManual and mode 0 ticks
// kFromPort; with a mode of 1, say, only the automatic switch is refreshed.
void ShowSwitches(HWND dialog, const DevOptionArea* area) {
  CheckDlgButton(dialog, kAuto, area->AutoAcquisition ? BST_CHECKED : BST_UNCHECKED);
  // A mode other than the two leaves the radios as they are.
  if (area->CustomAcquisition != 0 && area->CustomAcquisition != 2) return;
  CheckDlgButton(dialog, kFromPort, area->CustomAcquisition == 2 ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(dialog, kManual, area->CustomAcquisition == 2 ? BST_CHECKED : BST_UNCHECKED);
}

// The password is typed only for a selected machine whose device web
// service this driver supports.
bool DeviceServiceUsable(const void* ctx) {
  // The option area, the model table and its password flag must all be present before the machine
  // is looked up; a null or empty machine type counts as not usable.
  BYTE* ui = GetSheetUiState(ctx);
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  bool usable = false;
  if (area && g_pModelTable && g_pModelTable->bPVRADriverUserPassword) {
    const LPCSTR machine = GetSelectedMachineType(area);
    if (machine && machine[0])
      usable = IsDeviceServiceVersionSupported(
                   GetDeviceServiceVersion(g_pModelTable, g_pDeviceOptionTable, machine, GetSelectedMachinePhase(area))) != 0;
  }
  // Written on every outcome, so a machine without the service also clears a 1 left by an earlier
  // one.
  if (ui) ui[sheet::kUiDeviceServiceFlag] = usable ? 1 : 0;
  return usable;
}

void UpdateStates(HWND dialog, const void* ctx) {
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  // The address box is open only in mode 2. This must come before the loop below, which would
  // otherwise have its disabling of the address box undone on a sheet that may not be changed.
  EnableVisibleWindow(GetDlgItem(dialog, kAddress), area && area->CustomAcquisition == 2);
  if (!IsPrinterSheetChangeAllowed(ctx))
    for (int id : {kAuto, kFromPort, kManual, kAddress, kPassword})
      if (HWND c = GetDlgItem(dialog, id)) EnableWindow(c, FALSE);
}

// A switch changed by the user: the rules may refuse it.
void OnSwitch(HWND dialog, Undo* u, int control) {
  DevOptionArea* area = GetSheetDevOptions(u->ctx);
  if (!area) return;
  // Both values are kept because they serve twice: to roll back a refused change and to tell
  // afterwards whether anything really changed.
  const INT16 oldAuto = area->AutoAcquisition;
  const BYTE oldMode = area->CustomAcquisition;
  // The new choice goes into the area before the rules run, so a refusal has to be undone in the
  // area and then on the buttons.
  if (control == kAuto) area->AutoAcquisition = Ticked(dialog, kAuto) ? 1 : 0;
  else area->CustomAcquisition = control == kManual ? 2 : 0;
  const int r = DoConstraints(0, dialog, u->tooltip, static_cast<WORD>(control), -1);
  if (r == kCstRefused || r == kCstConflict) {
    area->AutoAcquisition = oldAuto;
    area->CustomAcquisition = oldMode;
    ShowSwitches(dialog, area);
  }
  DispHint(dialog, u->ctx, kDialog, TRUE);
  // After a rollback the values equal the old ones and no notice is sent. Otherwise the dialog's
  // parent is the page and the parent of that is the property sheet, which is told that the page
  // has changed.
  if (area->AutoAcquisition != oldAuto || area->CustomAcquisition != oldMode)
    SendMessageW(GetParent(GetParent(dialog)), PSM_CHANGED, reinterpret_cast<WPARAM>(GetParent(dialog)), 0);
  UpdateStates(dialog, u->ctx);
}

// Default: the printer's stored default device settings (the model's when
// the printer has none that read), and no password.
void OnDefault(HWND dialog, Undo* u) {
  SetFocus(GetDlgItem(dialog, kDefault));
  DevOptionArea* area = GetSheetDevOptions(u->ctx);
  if (!area) return;
  // The model's defaults are the starting point, and the printer's data goes into a separate
  // struct first. A failed read or one of another size therefore leaves these defaults whole
  // instead of half overwritten.
  DevOptionArea stored = g_DefaultDevOption;
  DWORD type = 0, needed = 0;
  DevOptionArea read{};
  if (GetPrinterDataW(GetSheetPrinterHandle(u->ctx), u"DefaultDevOption", &type, reinterpret_cast<BYTE*>(&read),
                      sizeof read, &needed) == ERROR_SUCCESS &&
      needed == sizeof read)
    stored = read;
  // Only the two switches and the address are taken over; the other options in the area keep their
  // values.
  area->AutoAcquisition = stored.AutoAcquisition;
  area->CustomAcquisition = stored.CustomAcquisition;
  std::memcpy(area->IPAddress, stored.IPAddress, sizeof area->IPAddress);
  // Takes effect at once in the UI state, before OK. Cancel can still bring the old password back
  // because the undo record has its own copy.
  if (SheetDeviceTalk* t = TalkOf(u->ctx)) std::memset(t->szDriverUserPassword, 0, sizeof t->szDriverUserPassword);
  ShowSwitches(dialog, area);
  WCHAR address[kAddressChars + 1] = {};
  std::memcpy(address, area->IPAddress, kAddressChars * sizeof(WCHAR));
  SetDlgItemTextW(dialog, kAddress, address);
  SetDlgItemTextW(dialog, kPassword, u"");
  DoConstraints(0, dialog, u->tooltip, 0, -1);
  DispHint(dialog, u->ctx, kDialog, TRUE);
  UpdateStates(dialog, u->ctx);
}

// Common end of OK and Cancel. The user data is zeroed before EndDialog so that the WM_DESTROY
// that follows finds no record; otherwise it would undo an accepted OK and use freed memory. The
// password is wiped before the delete so it does not linger on the heap. Callers must not touch u
// afterwards.
void Finish(HWND dialog, Undo* u, INT_PTR result) {
  cipher::Cleanse(u->password, sizeof u->password);
  if (u->tooltip && IsWindow(u->tooltip)) DestroyWindow(u->tooltip);
  SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
  delete u;
  EndDialog(dialog, result);
}

}  // namespace

// The creator must pass the sheet context as the init parameter, since WM_INITDIALOG takes it from
// lParam.
INT_PTR AcquisitionSettingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const void* ctx = reinterpret_cast<const void*>(lParam);
      DevOptionArea* area = GetSheetDevOptions(ctx);
      if (!area) {
        // No undo record exists yet, so the later WM_DESTROY has nothing to restore.
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      // The snapshot is taken before DoConstraints or any control can alter the area. The password
      // stays all zero when there is no device talk to copy it from.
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
      // The limit binds typing only, not text set by the program: a stored password of 40
      // characters is still shown in full, and OK reads it back with the larger buffer.
      SendDlgItemMessageW(dialog, kPassword, EM_LIMITTEXT, kPasswordTyped, 0);
      ShowSwitches(dialog, area);
      WCHAR address[kAddressChars + 1] = {};
      // Copies 63 of the 64 characters in the zeroed buffer, so the last one stays a terminator
      // even if the stored address fills its field.
      std::memcpy(address, area->IPAddress, kAddressChars * sizeof(WCHAR));
      SetDlgItemTextW(dialog, kAddress, address);
      if (!g_pModelTable || !g_pModelTable->bPVRADriverUserPassword) {
        // Without the model's password support these controls are switched off, and OK leaves the
        // password alone when the box is not visible.
        for (int id : {kPassword, 3283, 3281}) ShowEnableDlgItem(dialog, id, FALSE);
      } else {
        SetDlgItemTextW(dialog, kPassword, u->password);
        // Here the box is only disabled, so it stays visible and OK writes the text it already
        // shows back to the UI state.
        if (!DeviceServiceUsable(ctx))
          for (int id : {kPassword, 3281}) EnableWindow(GetDlgItem(dialog, id), FALSE);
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
      if (id == kDefault) {
        OnDefault(dialog, u);
        return TRUE;
      }
      if (id == kHelp) {
        ShowDriverHelp(dialog, HELP_CONTEXT, 14000);
        return TRUE;
      }
      if (id == IDOK) {
        if (DevOptionArea* area = GetSheetDevOptions(u->ctx)) {
          // The address is checked before the controls are stored, so an empty one in manual mode
          // keeps the dialog open with the undo record intact.
          WCHAR address[kAddressChars + 1] = {};
          GetDlgItemTextW(dialog, kAddress, address, kAddressChars + 1);
          if (Ticked(dialog, kManual) && !address[0]) {
            // A device given by its address needs one.
            ShowModelMessageBox(dialog, 1, 3, 150, MB_OK | MB_ICONWARNING, 0, 0);
            FocusDlgItem(dialog, kAddress);
            return TRUE;
          }
          area->AutoAcquisition = Ticked(dialog, kAuto) ? 1 : 0;
          area->CustomAcquisition = Ticked(dialog, kManual) ? 2 : 0;
          // Clearing the whole field first leaves zeros after the 63 characters copied, so no tail
          // of a longer old address remains.
          std::memset(area->IPAddress, 0, sizeof area->IPAddress);
          std::memcpy(area->IPAddress, address, kAddressChars * sizeof(WCHAR));
        }
        SheetDeviceTalk* t = TalkOf(u->ctx);
        // A missing control counts as not visible as well, and the stored password is then kept.
        if (t && IsWindowVisible(GetDlgItem(dialog, kPassword))) {
          WCHAR typed[kPasswordChars + 1] = {};
          GetDlgItemTextW(dialog, kPassword, typed, kPasswordChars + 1);
          std::memset(t->szDriverUserPassword, 0, sizeof t->szDriverUserPassword);
          std::memcpy(t->szDriverUserPassword, typed, kPasswordChars * sizeof(WCHAR));
          // The stack copy is wiped as soon as the password has been stored.
          cipher::Cleanse(typed, sizeof typed);
        }
        Finish(dialog, u, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        // Also takes back what switch clicks and the default button wrote to the area while the
        // dialog was open.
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
      // Other owner-drawn controls are matched by id against the stop icon table; an id without a
      // row is left to the default handling.
      if (FindStopIconRow(StopIconTable, static_cast<INT32>(item->CtlID))) {
        ReqDrawStopInfoIcon(dialog, static_cast<INT32>(item->CtlID), item, StopIconTable);
        return TRUE;
      }
      return FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU:
      if (message == WM_HELP) {
        if (const auto* info = reinterpret_cast<const HELPINFO*>(lParam))
          ShowDriverHelp(static_cast<HWND>(info->hItemHandle), HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(kHelpIds));
      } else {
        // For WM_CONTEXTMENU, wParam is the window that was right-clicked, whereas WM_HELP carries
        // it inside HELPINFO.
        ShowDriverHelp(reinterpret_cast<HWND>(wParam), HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(kHelpIds));
      }
      return TRUE;
    case WM_DESTROY:
      // Closed without OK or Cancel (the sheet went away): what it found stays.
      if (Undo* u = UndoOf(dialog)) {
        // After OK or Cancel the record is already gone and this whole block is skipped, so
        // accepted settings are not reverted.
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
