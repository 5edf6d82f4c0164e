// The Settings page of the printer sheet (template 157): the printer-wide
// switches of the driver, each a 16-bit field of the sheet's device option
// area that the host stores with the device settings at apply time; the My
// Tab management button for the users the model lets open it, and (fax
// sheet) the custom paper button. A switch the rules refuse goes back.
#include <cstring>
#include <string>
#include <vector>

#include "constraints/constraints.h"
#include "constraints/cst_items.h"
#include "constraints/hints.h"
#include "constraints/rule_actions.h"
#include "constraints/stop_icons.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "mytab/mytab_store.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "pages/pages.h"
#include "pages/preview.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "settings/device_library.h"
#include "settings/device_option.h"
#include "settings/dialog_helpers.h"
#include "settings/host_options.h"
#include "settings/sheet_context.h"
#include "settings/user_key.h"

namespace {

// Ties each check box to one 16-bit switch through kSwitches and keeps the two in step. Activation
// runs a constraint pass and then ticks the boxes from the switches; a click stores the box, runs
// the pass again and puts the switch back on refusal; leaving the page copies the boxes over the
// switches. Enabled states depend on the switches, so UpdateSettingsPageStates runs after
// activation and after a click. Prc_PrnSettingsProc offers a message to the device library's hook
// first, and the page's own handlers see it only when the hook has not claimed it.
constexpr INT32 kPage = 157;
constexpr int kPreview = 1104, kEmf = 2266, kConstMsg = 1106, kServerForm = 1238, kFirstSheet = 1864,
              kHardSecurity = 1863, kVerify = 2189, kPopupAuth = 2190, kFixSecure = 2583, kPopupUser = 2585,
              kMyTab = 860, kCustomPaper = 1232;
HWND g_SettingsTooltip;

using DDProcDlgProcFn = INT_PTR (*)(INT32 templateId, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    INT32* handled);

// Pairs of control id and help topic, closed by two zeros: 860, for example, leads to topic 8200.
// In the WinHelp convention -1 marks a control without help.
constexpr INT32 kHelpIds[] = {2266, 8040, 1106, 8050, 1238, 8060, 860,  8200, 1232, 8070, 1104, 11100, 1200, 11100,
                                  1864, 8075, 1863, 8080, 2189, 8082, 2190, 8084, 2583, 8087, 2585, 8088,
                                  1015, -1, 1016, -1, 0, 0};

// Lets callers read model flags without testing g_pModelTable for null; a value-initialised table
// stands in while no model is loaded.
const ModelTable& Model() {
  static const ModelTable kNone{};
  return g_pModelTable ? *g_pModelTable : kNone;
}
HWND Item(HWND page, int id) { return GetDlgItem(page, id); }

// The check boxes and their switches.
struct Switch {
  // The member pointer beside it lets area->*s.field reach the switch in whichever option area the
  // sheet supplies.
  int control;
  INT16 DevOptionArea::*field;
};
// Clicks, activation and PSN_KILLACTIVE all work from this table. A new box needs a row here, and
// also a place in the list at the end of UpdateSettingsPageStates if it is to be greyed for users
// without permission.
constexpr Switch kSwitches[] = {
    {kEmf, &DevOptionArea::EMFSpool},
    {kConstMsg, &DevOptionArea::DisplayConstMsg},
    {kServerForm, &DevOptionArea::UseServerForm},
    {kFirstSheet, &DevOptionArea::FirstSheetAll},
    {kHardSecurity, &DevOptionArea::HardSecurityMode},
    {kVerify, &DevOptionArea::VerifyAuthentic},
    {kPopupAuth, &DevOptionArea::PopupAuthenticDlg},
    {kFixSecure, &DevOptionArea::FixSecurePrint},
    {kPopupUser, &DevOptionArea::PopupUserSettingDlg},
};
const Switch* SwitchOf(int control) {
  for (const Switch& s : kSwitches)
    if (s.control == control) return &s;
  return nullptr;
}

bool FaxSheet(const void* ctx) { return GetSheetKind(ctx) == SheetKind::Fax; }
// A missing control gives a null window, for which SendMessageW returns 0, so it reads as
// unchecked.
bool Checked(HWND page, int id) { return SendMessageW(Item(page, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
// In host mode the server form box stays unticked whatever its switch holds, so leaving the page
// then stores 0 for it.
void Tick(HWND page, const void* ctx, const DevOptionArea* area, const Switch& s) {
  if (s.control == kServerForm && GetSheetHostMode(ctx)) return;
  if (HWND c = Item(page, s.control)) SendMessageW(c, BM_SETCHECK, area->*s.field ? BST_CHECKED : BST_UNCHECKED, 0);
}
// PSM_CHANGED tells the property sheet that the page has unsaved changes, which enables Apply.
void MarkChanged(HWND page) {
  SendMessageW(SheetOf(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
}

// The My Tab rule of the model for the user's class: a connection to a
// printer of another computer, an administrator of the printer, or another
// user. Only "on" (1) shows the button.
bool MyTabButtonShown(const void* ctx) {
  const ModelTable& mt = Model();
  if (!mt.bMyTabManagement) return false;
  HANDLE printer = GetSheetPrinterHandle(ctx);
  BYTE rule;
  if (IsPrinterKeyAbsent(printer)) {
    rule = mt.byMyTabOpenClient;
  } else {
    const std::u16string name = PrinterNameOf(printer);
    // An empty name counts as an ordinary user; the test stops HasPrinterAdminAccess from being
    // asked about it.
    rule = !name.empty() && HasPrinterAdminAccess(name.c_str()) ? mt.byMyTabOpen : mt.byMyTabOpenUser;
  }
  return rule == 1;
}

// A connection to a printer of another computer, before Vista.
bool OldRemote(const void* ctx) { return !IsVistaOrLater() && IsPrinterKeyAbsent(GetSheetPrinterHandle(ctx)); }

void UpdateSettingsPageStates(HWND page, const void* ctx) {
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  if (!area) return;
  const ModelTable& mt = Model();
  if (FaxSheet(ctx)) {
    // 2503 is one of the stop icons drawn in WM_DRAWITEM, so it is shown or hidden together with
    // the EMF box.
    for (int id : {2503, kEmf}) ShowEnableDlgItem(page, id, mt.bEMFSpool != 0);
  } else if (HWND c = Item(page, kEmf)) {
    ShowWindow(c, SW_HIDE);
  }
  for (int id : {kVerify, kPopupAuth}) EnableVisibleWindow(Item(page, id), TRUE);
  // On an old remote connection of the fax sheet, the EMF box is open only while secure print is
  // not fixed.
  if (FaxSheet(ctx) && OldRemote(ctx))
    EnableVisibleWindow(Item(page, kEmf), !IsSecurePrintFixed(g_pModelTable, area, g_pDeviceOptionTable));
  else
    EnableVisibleWindow(Item(page, kEmf), TRUE);
  // The other half of that exclusion: with EMF spooling on over such a connection, the user popup
  // box is greyed directly. Once EMFSpool is 0 again, the constraint items decide.
  if (FaxSheet(ctx) && OldRemote(ctx) && mt.bEMFSpool && area->EMFSpool) {
    if (HWND c = Item(page, kPopupUser)) EnableWindow(c, FALSE);
  } else {
    EnableConstrainedDlgItem(page, kPage, kPopupUser, g_pConstraintItems, TRUE);
  }
  // Must stay last, since it overrides what the steps above enabled. First-sheet and hardened
  // security are not in the list and keep their state.
  if (!IsPrinterSheetChangeAllowed(ctx))
    for (int id : {kEmf, kConstMsg, kServerForm, kVerify, kPopupAuth, kFixSecure, kPopupUser, kMyTab, kCustomPaper})
      if (HWND c = Item(page, id)) EnableWindow(c, FALSE);
}

BOOL InitSettingsPage(HWND page, const void* ctx) {
  // The context has to be kept with the window, because only WM_INITDIALOG brings it in lParam.
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  SetWindowLongPtrW(page, GWLP_ID, kPage);
  SubclassPreviewControl(kPage, page, ctx);
  ResetPreviewScroll(page, ctx);
  if (const DlgDispString* table = FindDispStringTable("Property_11")) ReplaceDlgDispString(page, table);
  CreateToolWindows(page);
  // One global holds the tooltip, so a window left from an earlier opening is destroyed before its
  // handle is overwritten.
  if (g_SettingsTooltip && IsWindow(g_SettingsTooltip)) DestroyWindow(g_SettingsTooltip);
  g_SettingsTooltip = CreateTooltipWindow(page);
  StoreStopIconRect(page, StopIconTable);
  DispHint(page, ctx, kPage, TRUE);
  const ModelTable& mt = Model();
  if (GetSheetHostMode(ctx)) ShowEnableDlgItem(page, kServerForm, FALSE);
  if (!FaxSheet(ctx)) ShowEnableDlgItem(page, kCustomPaper, FALSE);
  if (!mt.bFirstSheetAll) ShowEnableDlgItem(page, kFirstSheet, FALSE);
  if (!mt.bHardSecurityMode) ShowEnableDlgItem(page, kHardSecurity, FALSE);
  if (!mt.bVerifyAuthentic) ShowEnableDlgItem(page, kVerify, FALSE);
  // Only the value 1 offers the fixed secure print box. 2584, like 2586 below, is a stop icon that
  // must vanish with its check box.
  if (mt.nFixSecurePrint != 1)
    for (int id : {kFixSecure, 2584}) ShowEnableDlgItem(page, id, FALSE);
  if (!mt.bPopupUserSettingDlg)
    for (int id : {kPopupUser, 2586}) ShowEnableDlgItem(page, id, FALSE);
  if (!MyTabButtonShown(ctx)) ShowEnableDlgItem(page, kMyTab, FALSE);
  SyncMyTabManagement(ctx, 1);
  return 0;
}

INT_PTR ActivateSettingsPage(HWND page, const void* ctx) {
  // With a nonzero lParam, WM_NEXTDLGCTL takes wParam as the window to focus. It is posted, so the
  // focus moves after this notification has been handled.
  if (HWND tabs = PropSheet_GetTabControl(SheetOf(page)))
    PostMessageW(SheetOf(page), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), 1);
  ResetPreviewScroll(page, ctx);
  // Runs before the boxes are ticked, so that they show whatever the pass has changed.
  DoConstraints(0, page, g_SettingsTooltip, 0, -1);
  DispHint(page, ctx, kPage, TRUE);
  if (const DevOptionArea* area = GetSheetDevOptions(ctx))
    for (const Switch& s : kSwitches) Tick(page, ctx, area, s);
  UpdateSettingsPageStates(page, ctx);
  SyncMyTabManagement(ctx, 1);
  return 0;
}

BOOL OnSwitch(HWND page, const void* ctx, int control) {
  DevOptionArea* area = GetSheetDevOptions(ctx);
  const Switch* s = SwitchOf(control);
  if (!area || !s) return TRUE;
  const INT16 old = area->*s->field;
  // Only a refused EMF click restores this whole copy. Other refusals put back the clicked field
  // alone and leave the pass's other changes in place.
  const DevOptionArea saved = *area;
  area->*s->field = Checked(page, control) ? 1 : 0;
  const int r = DoConstraints(0, page, g_SettingsTooltip, static_cast<WORD>(control), -1);
  if (r == kCstRefused && control == kEmf) {
    // What the pass changed on the way goes back with the switch.
    *area = saved;
    Tick(page, ctx, area, *s);
  } else if (r == kCstRefused || r == kCstConflict) {
    area->*s->field = old;
    Tick(page, ctx, area, *s);
  }
  DispHint(page, ctx, kPage, TRUE);
  // A refused click has its old value back here and does not enable Apply; an accepted step from 0
  // to 1 does.
  if (area->*s->field != old) MarkChanged(page);
  UpdateSettingsPageStates(page, ctx);
  return TRUE;
}

INT_PTR SettingsPageNotify(HWND page, const void* ctx, const NMHDR* hdr) {
  const UINT code = hdr->code;
  if (code == static_cast<UINT>(PSN_SETACTIVE)) return ActivateSettingsPage(page, ctx);
  if (code == static_cast<UINT>(PSN_KILLACTIVE)) {
    // A box that is missing, or was left unticked because it is hidden, writes 0. In host mode a
    // UseServerForm of 1 therefore becomes 0 on leaving.
    if (DevOptionArea* area = GetSheetDevOptions(ctx))
      for (const Switch& s : kSwitches) area->*s.field = Item(page, s.control) && Checked(page, s.control) ? 1 : 0;
    // FALSE as the message result lets the sheet leave the page; TRUE would hold the user here.
    SetPageMsgResult(page, FALSE);
    return 0;
  }
  if (code == static_cast<UINT>(PSN_APPLY)) {
    PublishMyTabArrangement(ctx, 1);
    ApplySheetChanges(ctx, nullptr);
  }
  else if (code == static_cast<UINT>(PSN_HELP)) ShowDriverHelp(page, HELP_CONTEXT, 8000);
  return 0;
}

BOOL SettingsPageCommand(HWND page, const void* ctx, WPARAM wParam) {
  const WORD code = HIWORD(wParam), id = LOWORD(wParam);
  if (code != BN_CLICKED) return FALSE;
  if (SwitchOf(id)) return OnSwitch(page, ctx, id);
  if (id == kMyTab) {
    const INT32 r = MyDialogBox(g_hDlgResInst, page, 861, MyTabManagementDlgProc, reinterpret_cast<LPARAM>(ctx));
    // Cancel gives a result other than 1 and leaves Apply as it was.
    if (r == 1) MarkChanged(page);
    return r;
  }
  if (id == kCustomPaper) {
    RunPageDialog(page, ctx, 115, "CustomPaperDlgProc", false);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

INT_PTR Prc_PrnSettingsProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  const void* ctx = message == WM_INITDIALOG ? reinterpret_cast<const void*>(lParam) : page::PageContext(page);
  if (message == WM_INITDIALOG) GetSheetTabTooltips(page);
  if (auto hook = reinterpret_cast<DDProcDlgProcFn>(DeviceLibraryEntry(kDDProc_DlgProc))) {
    // Starts at 0, so a hook that does not touch it leaves the message to the page.
    INT32 handled = 0;
    const INT_PTR r = hook(kPage, page, message, wParam, lParam, &handled);
    if (handled) return r;
  }
  switch (message) {
    case WM_INITDIALOG: return InitSettingsPage(page, ctx);
    // Messages can arrive before WM_INITDIALOG has stored a context; commands are ignored until
    // then.
    case WM_COMMAND: return ctx ? SettingsPageCommand(page, ctx, wParam) : FALSE;
    case WM_NOTIFY: return lParam ? SettingsPageNotify(page, ctx, reinterpret_cast<const NMHDR*>(lParam)) : FALSE;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      switch (item->CtlID) {
        case 1015: DrawHintIcon(page, item); return TRUE;
        case kPreview:
          DrawPreview(kPage, page, item->hDC, &item->rcItem, ctx, 0);
          return TRUE;
        case 2503: case 2534: case 2535: case 2584: case 2586:
          ReqDrawStopInfoIcon(page, static_cast<INT32>(item->CtlID), item, StopIconTable);
          return TRUE;
        default: return FALSE;
      }
    }
    case WM_HELP:
      if (const auto* info = reinterpret_cast<const HELPINFO*>(lParam))
        ShowDriverHelp(static_cast<HWND>(info->hItemHandle), HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(kHelpIds));
      return FALSE;
    case WM_CONTEXTMENU:
      if (HWND target = FindHelpTargetControl(page, reinterpret_cast<HWND>(wParam), lParam))
        ShowDriverHelp(target, HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(kHelpIds));
      return FALSE;
    default: return FALSE;
  }
}
