// The distribution number dialog (template 183: the start number of the
// distribution number the print items and the header and footer print, with
// fixed eight digits or as many as it needs) and the numbering dialog (193:
// the numbering stamp's type, pages, colour and start number).
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "dialogs/stamp_dialog_parts.h"
#include "dialogs/stamp_dialogs.h"
#include "dialogs/stamp_lists.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/number_text.h"
#include "model/option_texts.h"
#include "pages/page_shape.h"
#include "plat/commctrl.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "sheet_layout.h"

namespace {

using namespace dialog_parts;
using namespace stamp_dialogs;

// Runs two modal dialogs that edit number stamps in the sheet's document settings. Each procedure
// offers a message to the device hook first, then looks up per-window state in a map keyed by the
// dialog handle, which WM_INITDIALOG fills and WM_DESTROY erases. The distribution number dialog
// writes valid edits into the settings as they are typed and keeps its own copy for Cancel. The
// numbering dialog stores list choices at once, subject to the constraint pass, but its start
// number only at OK, and Cancel restores a snapshot. Both rely on a refresh scope so that text
// they set themselves is not taken for typing.
constexpr int kDefault = 1032, kHelp = 9;
using stamp_dialogs::Refused;


// --- Distribution number ---

constexpr INT32 kShareTemplate = 183;
constexpr int kNumber = 2109, kNumberSpin = 2110, kFixed = 2167, kAsNeeded = 2168, kPreview = 2169;
// Ends with 0, as the permission code gets no length. The ids include labels as well as the
// controls that take input.
constexpr int kShareLocked[] = {2165, kNumber, kNumberSpin, 2166, kFixed, kAsNeeded, 2088, kPreview, kDefault, 0};
// Pairs of control id and help topic, closed by a pair of zeros.
constexpr int kShareHelp[] = {2165, 5940, kNumber, 5940, kNumberSpin, 5940, 2166, 5940, kFixed, 5940, kAsNeeded, 5940,
                              2088, 5940, kPreview, 5940, kDefault, 9510, 0, 0};

// State of one open dialog. The entry lives from WM_INITDIALOG to WM_DESTROY, so the saved copy is
// still there when Cancel needs it.
struct ShareDialog {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
  std::unique_ptr<OEMDEV> saved;
};
std::map<HWND, ShareDialog>& ShareDialogs() {
  static std::map<HWND, ShareDialog> dialogs;
  return dialogs;
}

// The pair of fields the opener chose: the number and its digit flag
// (0 fixed eight digits, 1 as many as needed).
struct NumberPair {
  INT32* number;
  BYTE* digit;       // the flag, or the low byte of the print items' 32-bit flag
  INT32* digitWide;  // the print items' whole flag
  // Writes the flag at its full width. For the print items a byte write would leave the upper
  // three bytes of the 32-bit flag as they were; for the header and footer a wide write would run
  // over the fields next to the byte.
  void SetDigit(BYTE v) const {
    if (digitWide) *digitWide = v;
    else *digit = v;
  }
};
// Chooses which settings fields the dialog edits. It takes any settings block, so Default can
// build the same pair over the default settings and copy field by field. Without a UI state the
// header and footer pair is used.
NumberPair Pair(const void* ctx, OEMDEV* s) {
  const BYTE* ui = GetSheetUiState(ctx);
  if (ui && ui[sheet::kUiStartNumberTarget] == kStartNumberOfPrintItems)
    return {&s->dwStartNumber, reinterpret_cast<BYTE*>(&s->bDigit), &s->bDigit};
  return {&s->dwHFE_StartNumber, &s->bHFE_Digit, nullptr};
}

// Formats the stored number, not the text in the edit field. With number 42, flag 0 gives
// "00000042" and any other flag gives "42".
void ShowPreview(HWND dialog, const NumberPair& p) {
  char text[24];
  std::snprintf(text, sizeof text, *p.digit == 0 ? "%08ld" : "%ld", static_cast<long>(*p.number));
  SetEditText(dialog, kPreview, std::u16string(text, text + std::strlen(text)));
}

void ShowNumber(HWND dialog, const NumberPair& p) {
  {
    // Setting the spin position and the text can raise EN_UPDATE, which the kNumber case skips
    // while the dialog is refreshing. The scope closes before the radio buttons and the preview
    // are set.
    dialog_frame::RefreshScope scope(dialog);
    SendDlgItemMessageW(dialog, kNumberSpin, UDM_SETPOS32, 0, LPARAM(*p.number));
    char text[16];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(*p.number));
    SetDlgItemTextW(dialog, kNumber, std::u16string(text, text + std::strlen(text)).c_str());
  }
  // Any nonzero flag counts as "as many as needed", so exactly one of the two buttons is checked.
  Check(dialog, kFixed, *p.digit == 0);
  Check(dialog, kAsNeeded, *p.digit != 0);
  ShowPreview(dialog, p);
}

// Fills the state entry and sets up the controls. The order matters at the end: the copy for
// Cancel is taken before anything can edit the settings, and the spin control has its buddy, base
// and range before ShowNumber gives it a position.
void OnShareInit(HWND dialog, const void* ctx) {
  ShareDialog& d = ShareDialogs()[dialog];
  d.ctx = ctx;
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_DistributionNumEdit")) ReplaceDlgDispString(dialog, table);
  CreateToolWindows(dialog);
  d.tooltip = CreateTooltipWindow(dialog);
  OEMDEV* s = GetSheetDocSettings(ctx);
  // Without settings the dialog still opens, but with no number shown and no saved copy.
  if (!s) return;
  d.saved = std::make_unique<OEMDEV>(*s);
  // Eight characters match the width of the fixed format.
  SendDlgItemMessageW(dialog, kNumber, EM_LIMITTEXT, 8, 0);
  SendDlgItemMessageW(dialog, kNumberSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, kNumber)), 0);
  SendDlgItemMessageW(dialog, kNumberSpin, UDM_SETBASE, 10, 0);
  SendDlgItemMessageW(dialog, kNumberSpin, UDM_SETRANGE32, WPARAM(kStartNumberMin), LPARAM(kStartNumberMax));
  ShowNumber(dialog, Pair(ctx, s));
  dialog_frame::DisablePermissionList(dialog, ctx, kShareLocked);
}

// Reads the field again instead of relying on the live edits, because an empty or out-of-range
// text leaves the last valid number in the settings. Such a text keeps the dialog open and puts
// the focus on the field; nothing is written in that case.
void OnShareOk(HWND dialog, const NumberPair& p) {
  INT64 v = 0;
  if (!ReadDigits(dialog, kNumber, &v) || v < kStartNumberMin || v > kStartNumberMax) return FocusDlgItem(dialog, kNumber);
  *p.number = INT32(v);
  p.SetDigit(Checked(dialog, kFixed) ? 0 : 1);
  ShowPreview(dialog, p);
  EndDialog(dialog, IDOK);
}

}  // namespace

INT_PTR ShareNumberDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The device hook comes before everything else, WM_INITDIALOG included; when it takes a message,
  // its own result is returned and the code below does not run.
  if (dialog_frame::OfferToDevice(kShareTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) {
    OnShareInit(dialog, reinterpret_cast<const void*>(lParam));
    return TRUE;
  }
  // Messages sent while the window is being created arrive before WM_INITDIALOG and find no entry.
  // Using find keeps them from adding an empty one.
  auto it = ShareDialogs().find(dialog);
  OEMDEV* s = it == ShareDialogs().end() ? nullptr : GetSheetDocSettings(it->second.ctx);
  if (!s) return FALSE;
  ShareDialog& d = it->second;
  // Built anew for each message, so the pointers refer to the settings block that was just
  // fetched.
  const NumberPair p = Pair(d.ctx, s);
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case IDOK: OnShareOk(dialog, p); return TRUE;
        case IDCANCEL:
          // Copies the whole settings structure back, which undoes the number and flag that were
          // written while the user typed and clicked. EndDialog only marks the dialog for closing,
          // so the state entry outlives this call.
          if (d.saved) std::memcpy(s, d.saved.get(), sizeof(OEMDEV));
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, 5940); return TRUE;
        case kDefault:
          SetFocus(GetDlgItem(dialog, kDefault));
          // Only the number and the digit flag of the chosen pair are taken. If there are no
          // default settings, the controls are just refreshed from the current ones.
          if (OEMDEV* def = GetSheetDefaultDocSettings(d.ctx)) {
            const NumberPair from = Pair(d.ctx, def);
            *p.number = *from.number;
            // Reduces the default's flag to 0 or 1 before it is stored.
            p.SetDigit(*from.digit ? 1 : 0);
          }
          ShowNumber(dialog, p);
          return TRUE;
        case kFixed:
        case kAsNeeded:
          if (code != BN_CLICKED) return FALSE;
          p.SetDigit(Checked(dialog, kFixed) ? 0 : 1);
          ShowPreview(dialog, p);
          return TRUE;
        case kNumber: {
          // EN_UPDATE comes for each change of the text. Those caused by the dialog's own updates
          // are skipped, or setting the text would start the handler again.
          if (code != EN_UPDATE || dialog_frame::Refreshing(dialog)) return FALSE;
          dialog_frame::TakeSpinFlag(dialog);
          INT64 v = 0;
          // An empty or out-of-range text leaves the setting and the spin position alone, and the
          // preview goes on showing the last valid number.
          if (ReadDigits(dialog, kNumber, &v) && v >= kStartNumberMin && v <= kStartNumberMax) {
            *p.number = INT32(v);
            // Moving the spin control may rewrite its buddy's text, so the move is marked as a
            // refresh too.
            dialog_frame::RefreshScope scope(dialog);
            SendDlgItemMessageW(dialog, kNumberSpin, UDM_SETPOS32, 0, LPARAM(v));
          }
          ShowPreview(dialog, p);
          return TRUE;
        }
        default: return FALSE;
      }
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header && header->idFrom == UINT_PTR(kNumberSpin)) dialog_frame::StepUpDown(dialog, header);
      return FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kShareHelp); return TRUE;
    case WM_DESTROY:
      // Finish needs the tooltip handle from the state, so it runs before the erase; after the
      // erase both d and it are invalid.
      dialog_frame::Finish(dialog, d.tooltip);
      ShareDialogs().erase(it);
      return FALSE;
    default: return FALSE;
  }
}

// --- Numbering ---

namespace {

constexpr INT32 kNumberingTemplate = 193;
constexpr int kType = 1706, kPages = 1708, kColour = 1039, kDensity = 2342, kStart = 1714, kStartSpin = 1715,
              kStartRange = 1716;
constexpr int kNumberingLocked[] = {1705, kType, 1710, kPages, 1717, kColour, 2341, kDensity, 1712, kStart, kStartSpin,
                                    kStartRange, 1579, kDefault, 0};
// Same layout as the help list above: id and topic in pairs, ended by two zeros.
constexpr int kNumberingHelp[] = {1705, 5441, kType, 5441, 1710, 5441, kPages, 5441, 1717, 5441, kColour, 5441,
                                  1712, 5441, kStart, 5441, kStartSpin, 5441, kStartRange, 5441, kDefault, 9510, 0, 0};
constexpr int kStopIcons[] = {2539, 2540, 2541, 2542, 2543};

struct NumberingDialog {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
};
std::map<HWND, NumberingDialog>& NumberingDialogs() {
  static std::map<HWND, NumberingDialog> dialogs;
  return dialogs;
}

struct StartLimits {
  INT32 lo, hi;
};
// Limits of the start number from the model table. With no table loaded both are 1, so 1 is the
// only number OK accepts.
StartLimits NumberingLimits() {
  const ModelTable* mt = g_pModelTable;
  if (!mt) return {1, 1};
  return {mt->wNMEStartNumberMin, mt->wNMEStartNumberMax};
}

using stamp_dialogs::kFaxBuild;

// The list that holds the numbering's colour (the fax build: its density).
int ColourList() { return kFaxBuild ? kDensity : kColour; }

// Maps a list's control id to the settings byte it edits, so that selecting, choosing and
// confirming can share one piece of code. Any id other than the first three yields the density, so
// callers must pass one of the four list ids.
BYTE* Field(OEMDEV* s, int list) {
  switch (list) {
    case kType: return &s->nNumberingType;
    case kPages: return &s->nNumberingMode;
    case kColour: return &s->nNumberingColor;
    default: return &s->nNumberingDensity;
  }
}

// Empties the list first, so filling it twice does not double the rows. Null rows leave it empty.
void Fill(HWND dialog, int list, const void* rows) {
  HWND c = GetDlgItem(dialog, list);
  SendMessageW(c, CB_RESETCONTENT, 0, 0);
  if (rows) FillOptionCombo(c, rows);
}

// Brings the controls in line with the settings. The lists must have been filled before, as a
// value can only be selected when a row carries it.
void SelectAll(HWND dialog, OEMDEV* s) {
  for (int list : {kType, kPages, kColour, kDensity}) SelectItemByValue(GetDlgItem(dialog, list), *Field(s, list));
  dialog_frame::RefreshScope scope(dialog);
  SendDlgItemMessageW(dialog, kStartSpin, UDM_SETPOS32, 0, s->nNumberingStartNum);
  SetEditText(dialog, kStart, FixedText(s->nNumberingStartNum, 0));
}

// Prepares the dialog in a fixed order: the snapshot precedes the constraint pass, so that Cancel
// also undoes what the pass changes, and the lists are filled before SelectAll looks for their
// values. Hiding comes last and depends on the model table.
void OnNumberingInit(HWND dialog, const void* ctx) {
  NumberingDialog& d = NumberingDialogs()[dialog];
  d.ctx = ctx;
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  const DlgDispString* table = FindDispStringTable("Dlg_NumberingEdit");
  if (table) ReplaceDlgDispString(dialog, table);
  CreateToolWindows(dialog);
  d.tooltip = CreateTooltipWindow(dialog);
  StoreStopIconRect(dialog, StopIconTable);
  dialog_frame::Snapshot(ctx);
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  const StartLimits l = NumberingLimits();
  // The text limit follows from the widest of the two limits, so a model with a larger maximum
  // gets a longer field.
  SendDlgItemMessageW(dialog, kStart, EM_LIMITTEXT, WPARAM(GetMaxDigitCount(l.lo, l.hi)), 0);
  SendDlgItemMessageW(dialog, kStartSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, kStart)), 0);
  SendDlgItemMessageW(dialog, kStartSpin, UDM_SETBASE, 10, 0);
  SendDlgItemMessageW(dialog, kStartSpin, UDM_SETRANGE32, WPARAM(l.lo), LPARAM(l.hi));
  // The range label's text is a format for the limits.
  if (const WCHAR* format = table ? GetDispString("Dlg_NumberingEdit", "NME_StartNumberRange") : nullptr) {
    std::u16string range = plat::CheckedFormatW(format, {static_cast<long long>(l.lo), static_cast<long long>(l.hi)});
    // Cuts the label to 47 characters, however long the translated format makes it.
    if (range.size() > 47) range.resize(47);
    SetDlgItemTextW(dialog, kStartRange, range.c_str());
  }
  Fill(dialog, kType, FindStaticOptionList("NME_Type") ? FindStaticOptionList("NME_Type")->list : nullptr);
  Fill(dialog, kPages, FindStaticOptionList("NME_PagetoPrint") ? FindStaticOptionList("NME_PagetoPrint")->list : nullptr);
  if (kFaxBuild) Fill(dialog, kDensity, g_pModelTable ? g_pModelTable->pNMEDensityList : nullptr);
  else Fill(dialog, kColour, FindStaticOptionList("NME_Color") ? FindStaticOptionList("NME_Color")->list : nullptr);
  DoConstraints(0, dialog, nullptr, 0, -1);
  DispHint(dialog, ctx, kNumberingTemplate, TRUE);
  SelectAll(dialog, s);
  dialog_frame::DisablePermissionList(dialog, ctx, kNumberingLocked);
  const ModelTable* mt = g_pModelTable;
  // A missing model table counts as a model without numbering types, and the list goes together
  // with its label and stop icon.
  if (!mt || !mt->bNumberDlgType)
    for (int id : {1705, kType, 2539}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
  const bool colourShown = mt && mt->bNumberDlgColor;
  // Of the colour and density groups at most one is visible: the build decides which, and the
  // model whether it is shown at all.
  for (int id : {1717, kColour, 2542}) ShowWindow(GetDlgItem(dialog, id), !kFaxBuild && colourShown ? SW_SHOW : SW_HIDE);
  for (int id : {2341, kDensity, 2543}) ShowWindow(GetDlgItem(dialog, id), kFaxBuild && colourShown ? SW_SHOW : SW_HIDE);
}

// Stores the choice first and then runs the constraint pass with this list as the control. On
// refusal both the field and the selection go back: with 1 stored and 3 chosen, the field is 3
// during the pass and 1 again afterwards.
void OnNumberingChoice(HWND dialog, const NumberingDialog& d, OEMDEV* s, int list) {
  const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(GetDlgItem(dialog, list)));
  if (!o) return;
  BYTE* field = Field(s, list);
  const BYTE old = *field;
  *field = BYTE(o->nValue);
  if (Refused(DoConstraints(0, dialog, nullptr, WORD(list), -1))) {
    *field = old;
    SelectItemByValue(GetDlgItem(dialog, list), old);
  }
}

void OnNumberingOk(HWND dialog, OEMDEV* s) {
  // Each of these lists needs a selected row; the first without one gets the focus and keeps the
  // dialog open. Rows before it have already been written to the settings, which Cancel can still
  // undo.
  for (int list : {kType, ColourList(), kPages}) {
    const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(GetDlgItem(dialog, list)));
    if (!o) return FocusDlgItem(dialog, list);
    *Field(s, list) = BYTE(o->nValue);
  }
  const StartLimits l = NumberingLimits();
  INT64 v = 0;
  // An empty field, too many digits and a number outside the limits are treated alike: a warning
  // that names the range, then the focus on the field.
  if (!ReadDigits(dialog, kStart, &v) || v < l.lo || v > l.hi) {
    ShowRangeWarning(dialog, 96, u"", {l.lo, l.hi});
    return FocusDlgItem(dialog, kStart);
  }
  s->nNumberingStartNum = INT16(v);
  EndDialog(dialog, IDOK);
}

void OnNumberingDefault(HWND dialog, const NumberingDialog& d, OEMDEV* s) {
  SetFocus(GetDlgItem(dialog, kDefault));
  const OEMDEV* def = GetSheetDefaultDocSettings(d.ctx);
  if (!def) return;
  bool changed = false;
  // Compares before it assigns, so changed becomes true if at least one field differed from its
  // default. The generic parameters let it serve both the byte fields and the wider start number.
  auto take = [&](auto& field, const auto& from) {
    changed |= field != from;
    field = from;
  };
  take(s->nNumberingType, def->nNumberingType);
  take(s->nNumberingColor, def->nNumberingColor);
  take(s->nNumberingMode, def->nNumberingMode);
  take(s->nNumberingStartNum, def->nNumberingStartNum);
  take(s->nNumberingDensity, def->nNumberingDensity);
  SelectAll(dialog, s);
  // Constraints and hints depend on the settings, so they are left as they are when Default
  // altered nothing.
  if (changed) {
    DoConstraints(0, dialog, nullptr, 0, -1);
    DispHint(dialog, d.ctx, kNumberingTemplate, TRUE);
  }
}

}  // namespace

INT_PTR NumberingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kNumberingTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) {
    OnNumberingInit(dialog, reinterpret_cast<const void*>(lParam));
    return TRUE;
  }
  // Owner-drawn combo boxes ask for their item height while the dialog is being created, before
  // WM_INITDIALOG has made a state entry, so this must come ahead of the lookup.
  if (message == WM_MEASUREITEM) return MeasureStampItem(lParam, 16);
  auto it = NumberingDialogs().find(dialog);
  OEMDEV* s = it == NumberingDialogs().end() ? nullptr : GetSheetDocSettings(it->second.ctx);
  if (!s) return FALSE;
  NumberingDialog& d = it->second;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      INT_PTR handled = TRUE;
      switch (id) {
        case IDOK: OnNumberingOk(dialog, s); break;
        case IDCANCEL:
          // Returns directly instead of breaking, so the permission pass after the switch is not
          // run on restored settings.
          dialog_frame::RestoreSnapshot(d.ctx);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, 5441); break;
        case kDefault: OnNumberingDefault(dialog, d, s); break;
        case kType:
        case kPages:
        case kColour:
        case kDensity:
          // Acts only on a finished selection. Moving through the open list or cancelling it
          // raises other codes and changes nothing.
          if (code != CBN_SELENDOK) return FALSE;
          OnNumberingChoice(dialog, d, s, id);
          break;
        case kStart:
          if (code == EN_KILLFOCUS) {
            // Leaving the field runs the constraint pass, and a refusal brings the focus back. The
            // typed number is not in the settings yet at this point.
            if (DoConstraints(0, dialog, nullptr, WORD(kStart), -1) == kCstRefused) {
              FocusDlgItem(dialog, kStart);
              SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
            } else {
              DispHint(dialog, d.ctx, kNumberingTemplate, TRUE);
            }
          } else if (code == EN_UPDATE && !dialog_frame::Refreshing(dialog)) {
            // Only the digits stay; the number is stored at OK.
            WCHAR text[32] = {};
            GetDlgItemTextW(dialog, kStart, text, 32);
            // Filtering can write the text back to the field, which would raise EN_UPDATE again;
            // the scope makes the nested notification fall through to the branch that ignores it.
            dialog_frame::RefreshScope scope(dialog);
            FilterNumericEditText(dialog, kStart, text, FALSE, FALSE);
            dialog_frame::TakeSpinFlag(dialog);
          } else {
            return FALSE;
          }
          break;
        default: return FALSE;
      }
      // Runs after each command that leaves the switch by break, so that the permission locks are
      // applied again after the handlers have worked on the controls.
      dialog_frame::DisablePermissionList(dialog, d.ctx, kNumberingLocked);
      return handled;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header && header->idFrom == UINT_PTR(kStartSpin)) dialog_frame::StepUpDown(dialog, header);
      return FALSE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      for (int icon : kStopIcons)
        if (item->CtlID == UINT(icon)) {
          ReqDrawStopInfoIcon(dialog, icon, item, StopIconTable);
          return TRUE;
        }
      if (item->CtlID == UINT(kType) || item->CtlID == UINT(kPages) || item->CtlID == UINT(kColour) ||
          item->CtlID == UINT(kDensity))
        return DrawOptionItem(item);
      return FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kNumberingHelp); return TRUE;
    case WM_DESTROY:
      // The tooltip handle must be used before the entry that holds it is erased.
      dialog_frame::Finish(dialog, d.tooltip);
      NumberingDialogs().erase(it);
      return FALSE;
    default: return FALSE;
  }
}

namespace stamp_dialogs {

// Filters the edit's text and turns its leading digits into a number; both dialogs use it. It
// returns false and leaves value untouched for an empty text, a text that starts with another
// character, or more than nine digits. "0012" gives 12. Range checks are up to the caller.
bool ReadDigits(HWND dialog, int edit, INT64* value) {
  WCHAR text[32] = {};
  GetDlgItemTextW(dialog, edit, text, 32);
  {
    dialog_frame::RefreshScope scope(dialog);
    FilterNumericEditText(dialog, edit, text, FALSE, FALSE);
  }
  INT64 v = 0;
  int n = 0;
  for (; text[n] >= u'0' && text[n] <= u'9'; ++n) {
    // Stops at the tenth digit. The largest result is thus 999999999, which fits in 32 bits, so
    // the callers' casts to INT32 lose nothing.
    if (n >= 9) return false;
    v = v * 10 + (text[n] - u'0');
  }
  if (n == 0) return false;
  *value = v;
  return true;
}

}  // namespace stamp_dialogs
