// The Other page (template 187): the job switches that fit nowhere else
// (spreadsheet job control, presentation overlay handling, rectangle output,
// two-colour gradation, the blank-page check and its ratio, e-mail
// notification with its address) and the button of the version information
// dialog.
#include <algorithm>
#include <cstring>
#include <string>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "dev_settings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "mytab/mytab_host.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "pages/pages.h"
#include "pages/preview.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "settings/control_support.h"
#include "settings/dialog_helpers.h"
#include "settings/host_options.h"
#include "settings/settings_rules.h"
#include "settings/settings_summary.h"
#include "settings/sheet_context.h"
#include "settings/user_key.h"
#include "sheet_layout.h"

// The fax kit has a page of its own for these switches and exports the name
// as a procedure that answers 0.
#if !defined(KIT_S)

namespace {

constexpr INT32 kPage = 187;
// Each Constrain call hands this window on, while the page table and RevalidatePageSettings are
// given its address.
HWND g_OtherTooltip;

constexpr int kExcel = 2263, kPpt = 2261, kEmailOn = 1218, kEmail = 1880, kRectOut = 2527, kTwoColour = 2592,
              kBlankOn = 2597, kBlankRatio = 2598, kBlankInfo = 2596, kVersion = 1865;
// The e-mail notification flag and address (129 UTF-16 units) of the private
// settings; the settings file does not carry them.
constexpr size_t kEmailFlagAt = 6810, kEmailAddressAt = 6812, kEmailUnits = 129, kEmailBytesMost = 128;

// Pairs of control id and help id, closed by 0, 0. Related controls share a topic: 2263 and 2264
// both lead to 9210.
constexpr INT32 kHelpIds[] = {2263, 9210, 2264, 9210, 2261, 9220, 2262, 9220, 1218, 13060, 2501, 13060, 1880, 1330,
                              2527, 9240, 2528, 9240, 2592, 9250, 2591, 9250, 2597, 1331, 2596, 1331, 2598, -1,
                              1865, 9230, 1131, 9570, 1132, 9570, 1133, 9580, 1134, 9590, 1201, 9520, 1032, 9510,
                              1130, 11000, 1015, -1, 1016, -1, 1074, -1, 1123, -1, 1199, -1, 1235, -1, 0, 0};
// Ends with 0. UpdateOtherPageStates disables from this list after its own enabling, so a new
// control that changes a setting belongs here too.
constexpr INT32 kReadOnly[] = {1235, 1123, 1130, 1131, 1132, 1133, 1134, 2263, 2261, 1218,
                               1880, 2527, 2592, 2597, 2598, 1032, 0};

// Without a model table the callers get an empty one, so the feature tests read as off and no
// caller needs a null check.
const ModelTable& Model() {
  static const ModelTable kNone{};
  return g_pModelTable ? *g_pModelTable : kNone;
}

HWND Item(HWND page, int id) { return GetDlgItem(page, id); }
// A missing control gives false, because a message to a null window returns 0. An indeterminate
// box also counts as not checked.
bool Checked(HWND page, int id) { return SendMessageW(Item(page, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
void Check(HWND page, int id, bool on) {
  if (HWND c = Item(page, id)) SendMessageW(c, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}
// Callers pass the control the user just changed, or 0 after activation and reset, when no single
// control is the cause.
int Constrain(HWND page, int control) {
  return DoConstraints(0, page, g_OtherTooltip, static_cast<WORD>(control), -1);
}
// Both results mean that the new value may not stay; the callers then put the old one back.
bool Refused(int r) { return r == kCstRefused || r == kCstConflict; }
void Repaint(HWND page) {
  InvalidateRect(page, nullptr, FALSE);
  if (HWND preview = GetDlgItem(page, kPreviewControl)) InvalidateRect(preview, nullptr, FALSE);
}

// The two e-mail fields are reached by byte offset from the start of the settings, so these
// offsets must follow any change in the layout. The address takes 258 bytes, 6812 to 7069.
BYTE* EmailFlag(OEMDEV* s) { return reinterpret_cast<BYTE*>(s) + kEmailFlagAt; }
WCHAR* EmailAddress(OEMDEV* s) { return reinterpret_cast<WCHAR*>(reinterpret_cast<BYTE*>(s) + kEmailAddressAt); }

// While the device options have EMF spooling on, the blank-page check cannot be used. Without
// device options it counts as available.
bool BlankCheckBlocked(const void* ctx) {
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  return area && area->EMFSpool;
}

// --- Refreshers ---

void RefreshAll(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  // Copies the settings into the controls and leaves enabling to UpdateOtherPageStates, which
  // reads the checks set here and therefore has to run afterwards.
  if (!s) return;
  Check(page, kPpt, s->bPPTRmvWhiteBkg != 0);
  Check(page, kRectOut, s->bRectOutMode != 0);
  Check(page, kTwoColour, s->b2ColorGradation != 0);
  Check(page, kBlankOn, s->bChkBlankRatio != 0);
  SelectItemByValue(Item(page, kBlankRatio), s->nChkBlankRatio);
  // The Excel switch is kept in the sheet's UI state and not in the document settings, so it is
  // read, reset and applied apart from the others.
  Check(page, kExcel, page::ReadUiInt(ctx, sheet::kUiExcelJobCtrl) != 0);
  if (Model().bEmailNotify) {
    Check(page, kEmailOn, *EmailFlag(s) != 0);
    WCHAR text[kEmailUnits + 1] = {};
    // Copies 128 of the 129 units into a zeroed buffer, so the text is terminated even if the
    // stored address is not.
    std::memcpy(text, EmailAddress(s), (kEmailUnits - 1) * sizeof(WCHAR));
    if (HWND edit = Item(page, kEmail)) {
      WCHAR shown[kEmailUnits + 1] = {};
      GetWindowTextW(edit, shown, kEmailUnits + 1);
      // Setting the text would move the caret and raise EN_UPDATE, which leads back to
      // OnEmailText, so equal text is left alone.
      if (std::u16string(shown) != std::u16string(text)) SetWindowTextW(edit, text);
    }
  }
}

void UpdateOtherPageStates(HWND page, const void* ctx) {
  // The address can be edited while notification is checked, judged by the box on the page and not
  // by the stored flag.
  if (Model().bEmailNotify) EnableVisibleWindow(Item(page, kEmail), Checked(page, kEmailOn));
  if (Model().bChkBlankRatio) {
    // With EMF spooling the information control appears and both blank-check controls are
    // disabled. Otherwise it is hidden, and the ratio follows the state of its check box.
    if (BlankCheckBlocked(ctx)) {
      ShowEnableDlgItem(page, kBlankInfo, TRUE);
      EnableWindow(Item(page, kBlankOn), FALSE);
      EnableWindow(Item(page, kBlankRatio), FALSE);
    } else {
      if (HWND info = Item(page, kBlankInfo)) ShowWindow(info, SW_HIDE);
      EnableVisibleWindow(Item(page, kBlankOn), TRUE);
      EnableVisibleWindow(Item(page, kBlankRatio), Checked(page, kBlankOn));
    }
  }
  // Has to come after the enabling above, which would otherwise give a user without permission the
  // controls back.
  DisableReadOnlyControls(page, ctx, kReadOnly);
  // Both show their state but are changed only by the Default button.
  if (HWND c = Item(page, kExcel)) EnableWindow(c, FALSE);
  if (HWND c = Item(page, kPpt)) EnableWindow(c, FALSE);
}

// --- The e-mail address ---

// The address is accepted when it holds exactly one at sign, neither first
// nor last, and no double-byte character; an empty address, or one the ANSI
// code page cannot carry, is accepted.
bool IsValidMailAddress(const WCHAR* address) {
  if (!address || !address[0]) return true;
  char bytes[kEmailUnits] = {};
  const int n = WideCharToMultiByte(CP_ACP, 0, address, -1, bytes, sizeof bytes, nullptr, nullptr);
  // A result of 0 means that the conversion failed, which includes an address too long for the 129
  // bytes.
  if (n <= 0) return true;
  const size_t length = std::strlen(bytes);
  int ats = 0;
  for (size_t i = 0; i < length; ++i) {
    const auto b = static_cast<BYTE>(bytes[i]);
    if (IsDBCSLeadByte(b)) return false;
    if (b == '@') {
      // For "a@b" the sign is at index 1 of length 3 and passes. "@b" fails on i == 0, "a@" on i +
      // 1 == length, and "a@b@c" at its second sign.
      if (ats || i == 0 || i + 1 == length) return false;
      ++ats;
    }
  }
  // Reached with 0 or 1 signs; a text such as "abc" without one is refused here.
  return ats == 1;
}

// The edit's text, cut to what 128 ANSI bytes hold (without splitting a
// double-byte character), stored in the settings.
BOOL OnEmailText(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  HWND edit = Item(page, kEmail);
  if (!s || !edit) return TRUE;
  WCHAR text[kEmailUnits + 1] = {};
  GetWindowTextW(edit, text, kEmailUnits + 1);
  // Room for two bytes for each of up to 129 characters. The size passed below is one less, so the
  // last byte stays zero.
  char bytes[kEmailUnits * 2 + 2] = {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, bytes, sizeof bytes - 1, nullptr, nullptr);
  if (n > 0 && std::strlen(bytes) > kEmailBytesMost) {
    // The selection is read before SetWindowTextW resets it, and is put back afterwards so that
    // the caret stays where the user types.
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const size_t cut = IsDBCSLeadByte(static_cast<BYTE>(bytes[kEmailBytesMost - 1])) ? kEmailBytesMost - 1 : kEmailBytesMost;
    bytes[cut] = 0;
    std::memset(text, 0, sizeof text);
    MultiByteToWideChar(CP_ACP, 0, bytes, -1, text, kEmailUnits);
    // This raises EN_UPDATE again and re-enters the function; the shortened text no longer exceeds
    // the limit, so the nesting ends there.
    if (text[0]) SetWindowTextW(edit, text);
    SendMessageW(edit, EM_SETSEL, start, end);
    NotifyPageChanged(page, ctx);
  }
  // The whole field is cleared first, so a shorter address leaves no tail of the old one. The copy
  // takes at most 128 units and the last stays zero as terminator.
  std::memset(EmailAddress(s), 0, kEmailUnits * sizeof(WCHAR));
  std::memcpy(EmailAddress(s), text, std::min<size_t>(std::char_traits<char16_t>::length(text), kEmailUnits - 1) * sizeof(WCHAR));
  return TRUE;
}

// --- Handlers ---

BOOL OnCheck(HWND page, const void* ctx, int control) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return TRUE;
  // Each case stores the new value, and the e-mail and settings cases then ask the constraints and
  // go back to the old value on refusal. Changes are reported by comparing with the old value at
  // the end, so a refused click reports nothing.
  const bool checked = Checked(page, control);
  switch (control) {
    case kExcel: {
      // No constraint is asked and no preset is marked as changed, since this value lies outside
      // the document settings.
      const INT32 old = page::ReadUiInt(ctx, sheet::kUiExcelJobCtrl);
      page::WriteUiInt(ctx, sheet::kUiExcelJobCtrl, checked ? 1 : 0);
      DispHint(page, ctx, kPage, TRUE);
      if (old != (checked ? 1 : 0)) NotifyPageChanged(page, ctx);
      break;
    }
    case kEmailOn: {
      // A refusal has to undo both the stored flag and the box, because the box has already
      // changed when the click arrives.
      const BYTE old = *EmailFlag(s);
      *EmailFlag(s) = checked ? 1 : 0;
      if (Refused(Constrain(page, control))) {
        *EmailFlag(s) = old;
        Check(page, kEmailOn, old != 0);
      }
      DispHint(page, ctx, 161, TRUE);
      if (*EmailFlag(s) != old) NotifyPageChanged(page, ctx);
      break;
    }
    default: {
      // The other switches are BYTE fields reached through field, while the presentation switch is
      // an INT32. A null field therefore stands for that one throughout this case.
      INT32 ppt = s->bPPTRmvWhiteBkg;
      BYTE* field = nullptr;
      switch (control) {
        case kRectOut: field = &s->bRectOutMode; break;
        case kTwoColour: field = &s->b2ColorGradation; break;
        case kBlankOn: field = &s->bChkBlankRatio; break;
        default: break;
      }
      const INT32 old = field ? *field : ppt;
      // The blank check needs BST_CHECKED exactly; for the others any nonzero state counts as on.
      // An indeterminate box, state 2, thus gives 0 for kBlankOn and 1 for kRectOut.
      const INT32 now = control == kBlankOn ? (checked ? 1 : 0)
                                            : (SendMessageW(Item(page, control), BM_GETCHECK, 0, 0) != 0 ? 1 : 0);
      if (field) *field = static_cast<BYTE>(now);
      else s->bPPTRmvWhiteBkg = now;
      // The new value is already in the settings when the constraints run. After a refusal
      // RefreshAll sets the box back from the restored value.
      if (Refused(Constrain(page, control))) {
        if (field) *field = static_cast<BYTE>(old);
        else s->bPPTRmvWhiteBkg = old;
        RefreshAll(page, ctx);
      }
      DispHint(page, ctx, kPage, TRUE);
      if ((field ? *field : s->bPPTRmvWhiteBkg) != old) {
        NotifyPageChanged(page, ctx);
        MarkPresetChanged(page, s);
      }
      break;
    }
  }
  UpdateOtherPageStates(page, ctx);
  Repaint(page);
  return TRUE;
}

// The value comes from the option record attached to the selected entry; without a selection the
// setting stays. A refused choice is put back and the list selected again, as for the check boxes.
BOOL OnBlankRatio(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return TRUE;
  const auto* chosen = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(page, kBlankRatio)));
  if (!chosen) return TRUE;
  const BYTE old = s->nChkBlankRatio;
  s->nChkBlankRatio = static_cast<BYTE>(chosen->nValue);
  if (Refused(Constrain(page, kBlankRatio))) {
    s->nChkBlankRatio = old;
    RefreshAll(page, ctx);
  }
  DispHint(page, ctx, kPage, TRUE);
  if (s->nChkBlankRatio != old) {
    NotifyPageChanged(page, ctx);
    MarkPresetChanged(page, s);
  }
  UpdateOtherPageStates(page, ctx);
  return TRUE;
}

// The default Excel job control: the printer's "DefaultExcelJobCtrl" when the
// printers folder hosts the sheet, the model's otherwise.
INT32 DefaultExcelJobCtrl(const void* ctx) {
  if (IsHostExplorer()) {
    DWORD type = 0, got = 0, v = 0;
    HANDLE printer = GetSheetPrinterHandle(ctx);
    // A local array, because GetPrinterDataW takes the name through a non-const pointer.
    WCHAR name[] = u"DefaultExcelJobCtrl";
    // The value counts when the call succeeds and returns exactly the 4 bytes of a DWORD. Any
    // nonzero value becomes 1; a missing or odd-sized value gives 0, not the model's default.
    if (printer && GetPrinterDataW(printer, name, &type, reinterpret_cast<BYTE*>(&v), sizeof v, &got) == ERROR_SUCCESS &&
        got == sizeof v)
      return v ? 1 : 0;
    return 0;
  }
  return Model().nExcelJobCtrlDefault;
}

BOOL ResetOtherPage(HWND page, const void* ctx) {
  FocusDlgItem(page, 1032);
  OEMDEV* s = GetSheetDocSettings(ctx);
  const OEMDEV* d = GetSheetDefaultDocSettings(ctx);
  if (!s || !d) return TRUE;
  // The first flag covers the document settings and also marks the preset as changed. The second
  // covers the Excel and e-mail values, which just enable Apply and refresh the page.
  bool settingsChanged = false, pageChanged = false;
  auto copy = [&](int control, auto& field, const auto& from) {
    // The control must exist on this window. Inside My Tab that may be a selection of clones, and
    // a setting whose control is absent is not reset.
    if (Item(page, control) && field != from) field = from, settingsChanged = true;
  };
  copy(kPpt, s->bPPTRmvWhiteBkg, d->bPPTRmvWhiteBkg);
  copy(kRectOut, s->bRectOutMode, d->bRectOutMode);
  copy(kTwoColour, s->b2ColorGradation, d->b2ColorGradation);
  copy(kBlankOn, s->bChkBlankRatio, d->bChkBlankRatio);
  copy(kBlankRatio, s->nChkBlankRatio, d->nChkBlankRatio);
  const INT32 excel = DefaultExcelJobCtrl(ctx);
  if (Item(page, kExcel) && page::ReadUiInt(ctx, sheet::kUiExcelJobCtrl) != excel) {
    page::WriteUiInt(ctx, sheet::kUiExcelJobCtrl, excel);
    pageChanged = true;
  }
  if (Model().bEmailNotify && Item(page, kEmailOn)) {
    // The cast is needed because the two accessors take a non-const pointer; the defaults are read
    // and not written.
    OEMDEV* dd = const_cast<OEMDEV*>(d);
    if (*EmailFlag(s) != *EmailFlag(dd)) *EmailFlag(s) = *EmailFlag(dd), pageChanged = true;
    WCHAR shown[kEmailUnits + 1] = {}, wanted[kEmailUnits] = {};
    GetDlgItemTextW(page, kEmail, shown, kEmailUnits + 1);
    std::memcpy(wanted, EmailAddress(dd), (kEmailUnits - 1) * sizeof(WCHAR));
    // Compares the text shown, not the stored address, and ignores case: "A@b" counts as equal to
    // "a@b" and is kept.
    if (lstrcmpiW(shown, wanted) != 0) {
      std::memset(EmailAddress(s), 0, kEmailUnits * sizeof(WCHAR));
      std::memcpy(EmailAddress(s), wanted, (kEmailUnits - 1) * sizeof(WCHAR));
      SetDlgItemTextW(page, kEmail, wanted);
      pageChanged = true;
    }
  }
  if (settingsChanged || pageChanged) {
    // One constraint pass with control 0 follows all the copies, so the defaults are judged
    // together and not one by one.
    Constrain(page, 0);
    DispHint(page, ctx, kPage, TRUE);
    NotifyPageChanged(page, ctx);
    // My Tab revalidates its hosted pages after a Default that changed something.
    if (mytab::Context* c = GetMyTabContext(page, ctx)) c->changed = 1;
    if (settingsChanged) MarkPresetChanged(page, s);
  }
  RefreshAll(page, ctx);
  UpdateOtherPageStates(page, ctx);
  Repaint(page);
  return TRUE;
}

// Leaving the page: with notification on, the address must be given and
// valid; any address given must be valid. Only a page that offers the e-mail
// controls reads them, so the hidden, empty edit of a model without
// notification never clears an address the settings carry.
BOOL ValidateOtherPage(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  // FALSE lets the user leave the page. A page without settings or without supported e-mail
  // controls has nothing to check.
  if (!s || !Item(page, kEmailOn) || !IsControlSupported(ctx, kEmailOn)) return FALSE;
  *EmailFlag(s) = Checked(page, kEmailOn) ? 1 : 0;
  WCHAR text[kEmailUnits + 1] = {};
  GetDlgItemTextW(page, kEmail, text, kEmailUnits + 1);
  std::memset(EmailAddress(s), 0, kEmailUnits * sizeof(WCHAR));
  std::memcpy(EmailAddress(s), text, std::min<size_t>(std::char_traits<char16_t>::length(text), kEmailUnits - 1) * sizeof(WCHAR));
  // With notification on, an empty address gets a message of its own. With it off, an empty
  // address passes IsValidMailAddress.
  if (*EmailFlag(s) && !text[0]) {
    ShowModelMessageBox(page, 1, 3, 110, MB_ICONWARNING, 0, 0);
  } else if (IsValidMailAddress(text)) {
    return FALSE;
  } else {
    ShowModelMessageBox(page, 1, 221, 0, MB_ICONWARNING, 0, 0);
  }
  FocusDlgItem(page, kEmail);
  // PSN_KILLACTIVE takes its answer from the page's message result, and TRUE there keeps the page
  // active. The focus is already on the address to be corrected.
  SetPageMsgResult(page, TRUE);
  return TRUE;
}

INT_PTR ActivateOtherPage(HWND page, const void* ctx) {
  if (HWND tabs = PropSheet_GetTabControl(SheetOf(page)))
    PostMessageW(SheetOf(page), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), 1);
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return 0;
  // With My Tab enabled another page may have shown and changed these settings, so they are
  // revalidated through the shared routine. Otherwise the constraints, hint, poster and booklet
  // checks run here.
  if (IsMyTabEnabled(page)) {
    RevalidatePageSettings(page, ctx, kPage, TRUE, FALSE, 3, &g_OtherTooltip);
  } else {
    Constrain(page, 0);
    DispHint(page, ctx, kPage, TRUE);
    // Both checks run while the list is built, before the first pass of the loop, so a change
    // found by one does not skip the other.
    for (int changed : {CheckSheetPosterSupport(ctx), CheckSheetBookletSupport(ctx)})
      if (changed) {
        SendMessageW(SheetOf(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
        MarkPresetChanged(page, s);
      }
  }
  // Comes after the constraints and support checks, so that the controls show what those left in
  // the settings.
  RefreshAll(page, ctx);
  EnableVisibleWindow(Item(page, kExcel), IsSheetChangeAllowed(ctx) && IsHostExplorer());
  UpdateOtherPageStates(page, ctx);
  return 0;
}

BOOL OtherPageCommand(HWND page, const void* ctx, WPARAM wParam, LPARAM) {
  const WORD code = HIWORD(wParam), id = LOWORD(wParam);
  if (code == BN_CLICKED) {
    switch (id) {
      case kExcel: case kPpt: case kEmailOn: case kRectOut: case kTwoColour: case kBlankOn:
        return OnCheck(page, ctx, id);
      case kVersion:
        // A missing dialog leaves the page as it was.
        RunPageDialog(page, ctx, 186, "VersionInfoDlgProc");
        UpdateOtherPageStates(page, ctx);
        Repaint(page);
        return TRUE;
      case 1032: return ResetOtherPage(page, ctx);
      // These two buttons get no action here beyond a refresh of the enabled states.
      case 1133: case 1134: UpdateOtherPageStates(page, ctx); return TRUE;
      default: return FALSE;
    }
  }
  // CBN_SELENDOK comes when a choice is confirmed, so stepping through the open list and
  // cancelling it changes nothing.
  if (code == CBN_SELENDOK && id == kBlankRatio) return OnBlankRatio(page, ctx);
  // EN_UPDATE arrives before the edit control redraws, so an address that is too long is cut
  // before it is seen.
  if (code == EN_UPDATE && id == kEmail) return OnEmailText(page, ctx);
  return FALSE;
}

INT_PTR OtherPageNotify(HWND page, const void* ctx, const NMHDR* hdr) {
  const UINT code = hdr->code;
  if (code == static_cast<UINT>(PSN_SETACTIVE)) return ActivateOtherPage(page, ctx);
  if (code == static_cast<UINT>(PSN_KILLACTIVE)) return ValidateOtherPage(page, ctx);
  if (code == static_cast<UINT>(PSN_APPLY)) {
    // The Excel value is not part of the document settings, so it is written to the printer by its
    // own call beside ApplySheetChanges.
    WriteExcelJobCtrl(GetSheetPrinterHandle(ctx), static_cast<DWORD>(page::ReadUiInt(ctx, sheet::kUiExcelJobCtrl)));
    ApplySheetChanges(ctx, nullptr);
  } else if (code == static_cast<UINT>(PSN_HELP)) {
    ShowDriverHelp(page, HELP_CONTEXT, 9200);
  }
  return 0;
}

// Inside My Tab the check boxes of the fit list are narrower than their
// texts may be: a text that does not fit its box (its width less the box
// itself) is cut from its end, at most 46 characters kept, and closed with
// "..." and the mnemonic suffix "(&X)" it ended with; an "&" left dangling
// at the cut goes too.
void FitMyTabTexts(HWND page) {
  HDC dc = GetDC(page);
  if (!dc) return;
  for (int id : {2263, 2261, 1218, 2527, 2592, 2597}) {
    HWND box = Item(page, id);
    if (!box) continue;
    RECT r{};
    GetClientRect(box, &r);
    // The check mark is taken to be as wide as the control is high: a control of 120 by 14 pixels
    // leaves 106 for the text.
    const int room = (r.right - r.left) - (r.bottom - r.top);
    WCHAR buffer[49] = {};
    GetWindowTextW(box, buffer, 49);
    const std::u16string text = buffer;
    // The text must be measured in the control's own font. The old font goes back into the device
    // context before it is released.
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0)));
    auto width = [&](const std::u16string& t) {
      SIZE size{};
      GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &size);
      // The mnemonic "&" is drawn as an underline and takes no room, so the width of one is taken
      // off.
      if (t.find(u'&') != std::u16string::npos) {
        SIZE amp{};
        GetTextExtentPoint32W(dc, u"&", 1, &amp);
        size.cx -= amp.cx;
      }
      return static_cast<int>(size.cx);
    };
    const size_t n = text.size();
    const std::u16string suffix =
        n >= 4 && text[n - 4] == u'(' && text[n - 3] == u'&' && text[n - 1] == u')' ? text.substr(n - 4) : u"";
    std::u16string fitted = text;
    // The width is tested before the first cut, so a text that fits stays as it is. A text of 48
    // characters starts at 47 and is first cut to 46. The loop ends at keep 0 even if the dots and
    // suffix are still too wide.
    for (size_t keep = std::min<size_t>(n, 47); width(fitted) > room && keep > 0;) {
      --keep;
      std::u16string cut = text.substr(0, keep);
      if (!cut.empty() && cut.back() == u'&') cut.pop_back();
      fitted = cut + u"..." + suffix;
    }
    if (fitted != text) SetWindowTextW(box, fitted.c_str());
    SelectObject(dc, oldFont);
  }
  ReleaseDC(page, dc);
}

// Moves the controls up by dy (repainted).
void MoveUp(HWND page, std::initializer_list<int> ids, int dy) {
  // Missing controls are skipped. MoveWindow wants parent coordinates, hence the mapping from the
  // screen.
  for (int id : ids) {
    HWND c = Item(page, id);
    if (!c) continue;
    RECT r{};
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    MoveWindow(c, r.left, r.top - dy, r.right - r.left, r.bottom - r.top, TRUE);
  }
}
// The top edge in page coordinates, or 0 when the control is missing.
int Top(HWND page, int id) {
  RECT r{};
  if (HWND c = Item(page, id)) {
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
  }
  return r.top;
}

BOOL InitOtherPage(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  // Switched off in the settings themselves, so that a check saved earlier does not stay on behind
  // the disabled box.
  if (s && BlankCheckBlocked(ctx)) s->bChkBlankRatio = 0;
  HideUnsupported(page, ctx, {2263, 2264, 2261, 2262, 2527, 2528, 2592, 2591, 2597, 2598, 2596});
  // Without the e-mail row the controls below move up into its place. Inside My Tab the clones
  // have a layout of their own and are not moved.
  if (!IsInMyTab(ctx) && !Model().bEmailNotify) {
    // Each distance runs from the e-mail control to the one that takes its place: tops at 120 and
    // 80 give a move of 40. Controls in one list keep their spacing.
    const int lower = Top(page, 2528) - Top(page, 2501), upper = Top(page, 2527) - Top(page, 1218);
    MoveUp(page, {2528, 2591, 2596}, lower);
    MoveUp(page, {2527, 2592, 2597, 2598}, upper);
  }
  for (int id : {1218, 1880, 2501}) ShowEnableDlgItem(page, id, IsControlSupported(ctx, static_cast<UINT32>(id)));
  if (Model().bEmailNotify) {
    // This limit counts characters. With double-byte characters 128 of them can exceed 128 bytes,
    // and OnEmailText cuts those.
    SendMessageW(Item(page, kEmail), EM_LIMITTEXT, kEmailBytesMost, 0);
    RefreshAll(page, ctx);
  }
  if (IsInMyTab(ctx)) FitMyTabTexts(page);
  return FALSE;
}

// The ratio list is the one control drawn here; FALSE leaves other items to the caller.
BOOL DrawOtherPageItem(HWND, const void*, const DRAWITEMSTRUCT* item) {
  return item->CtlID == static_cast<UINT>(kBlankRatio) ? DrawOptionItem(item) : FALSE;
}

int OtherItemHeight(int control) { return control == kBlankRatio ? 16 : 0; }

// Filled by position like the My Tab table; the last field set there is left to its default here.
const PageKind kOtherPage = {kPage,          1,     "Property_Other",  kHelpIds,         kReadOnly,
                             &g_OtherTooltip, true, InitOtherPage,     OtherPageNotify,  OtherPageCommand,
                             DrawOtherPageItem, OtherItemHeight};

}  // namespace

INT_PTR Prc_DocOtherProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The page adds no message handling of its own: its handlers are reached through kOtherPage, for
  // the page itself and for its clones in My Tab.
  return RunDocumentPage(kOtherPage, window, message, wParam, lParam);
}

#endif  // !KIT_S
