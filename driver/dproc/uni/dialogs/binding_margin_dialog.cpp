// The binding margin dialog (template 117): how far the image moves away
// from the binding edge on the front and the back, in whole millimetres or
// hundredths of an inch, and whether it moves in parallel or stretches.
// Both units are kept in the settings at all times; the unit only chooses
// which one is shown, typed and checked.
#include <algorithm>
#include <map>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "dialogs/length_dialogs.h"
#include "model/library_state.h"
#include "model/number_text.h"
#include "model/option_texts.h"
#include "plat/commctrl.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "settings/sheet_diagnostics.h"
#include "settings/sheet_geometry.h"
#include "sheet_layout.h"

namespace {

using namespace dialog_parts;

// Input is written into the document settings while the dialog is open, not only at OK.
// BindShiftDlgProc offers a message to the device hook first, then finds the window's record in
// Dialogs() and passes the message to a handler. StoreSide moves an edit's text into the settings
// in both units, and the Refresh functions carry settings back to the controls. Handlers for unit,
// mode and the same-on-both-sides check change the settings first, ask DoConstraints, and put the
// old value back if it refuses. OnInit must take its snapshot before anything is changed, because
// Cancel relies on it to undo these direct writes.
constexpr INT32 kTemplate = 117;
constexpr int kPicture = 1591, kParallel = 1242, kStretch = 1243, kFrontEdit = 1362, kFrontSpin = 1364,
              kFrontRange = 1347, kStop = 1399, kBackLabel = 1345, kBackEdit = 1365, kBackSpin = 1367,
              kBackRange = 1348, kSame = 1423, kMm = 1240, kInch = 1241, kDefault = 1032, kHelp = 9;
// Ends with 0, as no count is passed with it. OK, Cancel and Help are not in the list, so the
// dialog can still be closed when the settings are locked.
constexpr int kPermission[] = {1235, 1410, kParallel, kStretch, 1343, kFrontEdit, kFrontSpin, kFrontRange,
                               kBackLabel, kBackEdit, kBackSpin, kBackRange, kSame, 1409, kMm, kInch, kDefault, 0};
// Pairs of control and help number, ended by a pair of zeros. A control added to the dialog needs
// its pair before that end.
constexpr int kHelpIds[] = {1410, 2340, kPicture, 2340, kParallel, 2340, kStretch, 2340, 1343, 2300, kFrontEdit, 2300,
                            kFrontSpin, 2300, kFrontRange, 2300, kBackLabel, 2310, kStop, 2310, kBackEdit, 2310,
                            kBackSpin, 2310, kBackRange, 2310, kSame, 2320, 1409, 2330, kMm, 2330, kInch, 2330,
                            1069, -1, kDefault, 9510, 0, 0};
constexpr int kClip[][2] = {{1410, kClipText},  {kParallel, kClipRadio}, {kStretch, kClipRadio}, {1343, kClipText},
                            {kFrontRange, kClipText}, {kBackLabel, kClipText}, {kBackRange, kClipText},
                            {kSame, kClipCheck}, {1409, kClipText}, {kMm, kClipRadio}, {kInch, kClipRadio},
                            {IDOK, 0}, {IDCANCEL, 0}, {kDefault, 0}, {kHelp, 0}};

// Both ends are allowed values. The unit is not recorded here: it is whole millimetres from
// MmLimits and hundredths of an inch from InchLimits.
struct Limits {
  INT32 lo, hi;
};
// The limits of one side in whole millimetres (0 to 50 without a table).
Limits MmLimits(bool front) {
  INT32 lo = 0, hi = 0;
  // A table that gives 0 for both ends counts as no table, since it would allow no shift at all.
  if (!GetOptionRange(front ? "BindShift_Front" : "BindShift_Back", &lo, &hi) || (lo == 0 && hi == 0)) return {0, 50};
  return {lo, hi};
}
// The same limits in hundredths of an inch, rounded inwards.
Limits InchLimits(bool front) {
  const Limits mm = MmLimits(front);
  // The lower end rounds up and the upper end down, so no inch value within the limits lies
  // outside the millimetre range. 0 to 50 mm gives 0 to 196, because 50000 / 254 is 196.85: the
  // label then reads 0.00 to 1.96.
  return {(mm.lo * 1000 + 253) / 254, mm.hi * 1000 / 254};
}
// Rounds to the nearest hundredth for values from zero up: 10 mm gives 10127 / 254 = 39, shown as
// 0.39 inch.
INT16 MmToInch(INT32 mm) { return INT16((mm * 1000 + 127) / 254); }
// Rounds twice, to tenths of a millimetre and then to whole ones. 39 gives 99 tenths and then 10
// mm; 57 (14.478 mm) gives 145 tenths and then 15 mm, where a single rounding would give 14.
INT16 InchToMm(INT32 hundredths) { return INT16(((hundredths * 254 + 50) / 100 + 5) / 10); }

struct BindShiftDialog {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
};
// Keyed by window, so dialogs open at the same time keep separate records. A map's references stay
// valid while other entries are added or removed, which lets handlers hold one across calls such
// as DoConstraints.
std::map<HWND, BindShiftDialog>& Dialogs() {
  static std::map<HWND, BindShiftDialog> dialogs;
  return dialogs;
}
OEMDEV* Settings(HWND dialog) { return GetSheetDocSettings(dialog_frame::Context(dialog)); }
// Any value other than 1 counts as millimetres.
bool Inches(const OEMDEV* s) { return s->byBindingUnit == 1; }

std::u16string LimitText(INT32 v, bool inch) { return FixedText(v, inch ? 2 : 0); }

// Must run before RefreshEdit after a change of unit: an up-down control forces its position into
// its current range, so a new position set against the old limits could be cut.
void RefreshRanges(HWND dialog, const OEMDEV* s) {
  const bool inch = Inches(s);
  for (bool front : {true, false}) {
    const Limits l = inch ? InchLimits(front) : MmLimits(front);
    // The edit accepts no more characters than the longer limit has, so limits of 0 and 50 mm
    // allow two.
    const size_t longest = std::max(LimitText(l.lo, inch).size(), LimitText(l.hi, inch).size());
    SendDlgItemMessageW(dialog, front ? kFrontEdit : kBackEdit, EM_LIMITTEXT, longest, 0);
    // The message takes the upper limit in the low word and the lower limit in the high word. In
    // inches the spin counts hundredths.
    SendDlgItemMessageW(dialog, front ? kFrontSpin : kBackSpin, UDM_SETRANGE, 0, MAKELONG(l.hi, l.lo));
    WCHAR label[64] = {};
    if (inch)
      wsprintfW(label, u"inch [%d.%02d...%d.%02d]", l.lo / 100, l.lo % 100, l.hi / 100, l.hi % 100);
    else
      wsprintfW(label, u"mm [%d...%d]", l.lo, l.hi);
    SetDlgItemTextW(dialog, front ? kFrontRange : kBackRange, label);
  }
}

void RefreshEdit(HWND dialog, const OEMDEV* s, bool front) {
  const bool inch = Inches(s);
  const INT32 v = inch ? (front ? s->nBindingUp_Inch : s->nBindingDown_Inch) : (front ? s->nBindingUp : s->nBindingDown);
  SetEditText(dialog, front ? kFrontEdit : kBackEdit, FixedText(v, inch ? 2 : 0));
  SendDlgItemMessageW(dialog, front ? kFrontSpin : kBackSpin, UDM_SETPOS, 0, MAKELONG(v, 0));
}

void RefreshUnit(HWND dialog, const OEMDEV* s) {
  Check(dialog, kMm, !Inches(s));
  Check(dialog, kInch, Inches(s));
}
void RefreshMode(HWND dialog, const OEMDEV* s) {
  Check(dialog, kParallel, s->nBindingMode != 1);
  Check(dialog, kStretch, s->nBindingMode == 1);
}

// On a one-sided sheet both the check box and the back controls are off. Otherwise the check box
// is on and the back controls are on only while the back has its own value.
void RefreshBackSide(HWND dialog, const OEMDEV* s) {
  constexpr int kBack[] = {kBackLabel, kBackEdit, kBackSpin, kBackRange};
  if (s->nDuplex != 1) {
    EnableVisible(dialog, kSame, true);
    for (int id : kBack) EnableVisible(dialog, id, s->bBindingSame == 0);
  } else {
    EnableVisible(dialog, kSame, false);
    for (int id : kBack) EnableVisible(dialog, id, false);
  }
}

// Stores one side from its edit; false (and nothing stored) for an empty
// edit, or a value out of range without clamping.
bool StoreSide(HWND dialog, OEMDEV* s, bool front, bool clamp) {
  const int edit = front ? kFrontEdit : kBackEdit;
  const std::u16string text = EditText(dialog, edit);
  if (text.empty()) return false;
  INT32 mm = 0, inch = 0;
  // The text is read in the unit held in the settings, not the one the radio buttons show, so
  // callers must have the two in the intended state first.
  if (Inches(s)) {
    const Limits l = InchLimits(front);
    INT32 v = ParseFixed2(text.c_str());
    if (v < l.lo || v > l.hi) {
      if (!clamp) return false;
      v = std::clamp(v, l.lo, l.hi);
    }
    inch = v;
    // The typed unit keeps its exact value and the other is derived from it. Typing 0.57 stores 57
    // hundredths and 15 mm.
    mm = InchToMm(v);
  } else {
    const Limits l = MmLimits(front);
    BOOL ok = FALSE;
    INT32 v = INT32(GetDlgItemInt(dialog, edit, &ok, FALSE));
    // Text that is not a number counts as 0 and still has to pass the limits below.
    if (!ok) v = 0;
    if (v < l.lo || v > l.hi) {
      if (!clamp) return false;
      v = std::clamp(v, l.lo, l.hi);
    }
    mm = v;
    inch = MmToInch(v);
  }
  if (front) {
    s->nBindingUp = INT16(mm);
    s->nBindingUp_Inch = INT16(inch);
  } else {
    s->nBindingDown = INT16(mm);
    s->nBindingDown_Inch = INT16(inch);
  }
  return true;
}

void RepaintPicture(HWND dialog) { InvalidateRect(GetDlgItem(dialog, kPicture), nullptr, TRUE); }

void OnInit(HWND dialog, const void* ctx) {
  // The record comes first, because the dialog procedure ignores later messages for a window that
  // has none.
  BindShiftDialog& d = Dialogs()[dialog];
  d.ctx = ctx;
  d.tooltip = dialog_frame::Begin(dialog, ctx, kTemplate, "Dlg_SetBindShift");
  OEMDEV* s = GetSheetDocSettings(ctx);
  dialog_frame::Snapshot(ctx);
  if (!s) return;
  if (s->nDuplex == 1) {
    // One-sided: the back follows the front (Cancel puts the old values back).
    s->bBindingSame = 1;
    s->nBindingDown = s->nBindingUp;
    s->nBindingDown_Inch = s->nBindingUp_Inch;
  }
  dialog_frame::TakeSpinFlag(dialog);
  SendDlgItemMessageW(dialog, kFrontSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, kFrontEdit)), 0);
  SendDlgItemMessageW(dialog, kBackSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, kBackEdit)), 0);
  SendDlgItemMessageW(dialog, kFrontSpin, UDM_SETBASE, 10, 0);
  SendDlgItemMessageW(dialog, kBackSpin, UDM_SETBASE, 10, 0);
  RefreshRanges(dialog, s);
  RefreshEdit(dialog, s, true);
  RefreshEdit(dialog, s, false);
  RefreshUnit(dialog, s);
  Check(dialog, kSame, s->bBindingSame == 1);
  RefreshMode(dialog, s);
  RefreshBackSide(dialog, s);
  // Comes last, since RefreshBackSide switches some of the same controls on and would undo the
  // lock.
  dialog_frame::DisablePermissionList(dialog, ctx, kPermission);
}

void OnEditChange(HWND dialog, OEMDEV* s, bool front) {
  const int edit = front ? kFrontEdit : kBackEdit;
  WCHAR text[64] = {};
  GetDlgItemTextW(dialog, edit, text, 64);
  {
    // Filtering can rewrite the edit, which sends another EN_CHANGE. The scope makes the dialog
    // procedure skip that one instead of coming back here.
    dialog_frame::RefreshScope scope(dialog);
    FilterNumericEditText(dialog, edit, text, FALSE, Inches(s));
  }
  // ParseFixed2 yields hundredths, which is already the spin's scale for inches. For millimetres
  // 12 is parsed as 1200 and brought back to 12.
  const INT32 v = Inches(s) ? ParseFixed2(text) : (ParseFixed2(text) + 50) / 100;
  if (!dialog_frame::TakeSpinFlag(dialog))
    SendDlgItemMessageW(dialog, front ? kFrontSpin : kBackSpin, UDM_SETPOS, 0, MAKELONG(v, 0));
  // No clamping while the user types, as that would fight half-finished input. With limits of 0 to
  // 50, typing 60 stores 6 after the first key and then refuses 60, so the settings keep 6 until
  // OK reports the range.
  StoreSide(dialog, s, front, false);
  // The back edit's own change handler stores what the front wrote there.
  if (front && s->bBindingSame == 1) SetDlgItemTextW(dialog, kBackEdit, text);
}

void OnUnit(HWND dialog, OEMDEV* s, int id) {
  const BindShiftDialog& d = Dialogs()[dialog];
  // Both edits still hold text in the old unit, so they are stored before the unit changes. An
  // empty edit leaves the stored value as it was.
  StoreSide(dialog, s, true, true);
  StoreSide(dialog, s, false, true);
  const BYTE old = s->byBindingUnit;
  s->byBindingUnit = Checked(dialog, kMm) ? 0 : 1;
  const int r = DoConstraints(0, dialog, d.tooltip, WORD(id), -1);
  if (r == kCstRefused || r == kCstConflict) {
    s->byBindingUnit = old;
    RefreshUnit(dialog, s);
  }
  DispHint(dialog, d.ctx, kTemplate, TRUE);
  RefreshRanges(dialog, s);
  RefreshEdit(dialog, s, true);
  RefreshEdit(dialog, s, false);
  // A converted value can fall just outside the new limits, so it is stored again with clamping
  // and shown again. 50 mm converts to 197 hundredths, is cut to 196, and 196 converts back to 50
  // mm.
  StoreSide(dialog, s, true, true);
  StoreSide(dialog, s, false, true);
  RefreshEdit(dialog, s, true);
  RefreshEdit(dialog, s, false);
  RefreshBackSide(dialog, s);
}

void OnMode(HWND dialog, OEMDEV* s, int id) {
  BindShiftDialog& d = Dialogs()[dialog];
  const BYTE old = s->nBindingMode;
  s->nBindingMode = Checked(dialog, kParallel) ? 0 : 1;
  const int r = DoConstraints(0, dialog, d.tooltip, WORD(id), -1);
  if (r == kCstRefused || r == kCstConflict) {
    s->nBindingMode = old;
    RefreshMode(dialog, s);
  }
  DispHint(dialog, d.ctx, kTemplate, TRUE);
  RefreshBackSide(dialog, s);
  // DrawPicture takes the mode from the settings, so the picture is repainted after the
  // constraints have settled it.
  RepaintPicture(dialog);
}

void OnSame(HWND dialog, OEMDEV* s) {
  BindShiftDialog& d = Dialogs()[dialog];
  const BYTE old = s->bBindingSame;
  s->bBindingSame = Checked(dialog, kSame) ? 1 : 0;
  const int r = DoConstraints(0, dialog, d.tooltip, kSame, -1);
  if (r == kCstRefused || r == kCstConflict) {
    s->bBindingSame = old;
    Check(dialog, kSame, old == 1);
  }
  DispHint(dialog, d.ctx, kTemplate, TRUE);
  // Tests the setting again rather than the check box, since a refusal may have put the old value
  // back. Unchecking leaves the back at its present value as a starting point.
  if (s->bBindingSame == 1) {
    s->nBindingDown = s->nBindingUp;
    s->nBindingDown_Inch = s->nBindingUp_Inch;
  }
  RefreshEdit(dialog, s, false);
  RefreshBackSide(dialog, s);
}

void OnDefault(HWND dialog, OEMDEV* s) {
  BindShiftDialog& d = Dialogs()[dialog];
  SetFocus(GetDlgItem(dialog, kDefault));
  if (const OEMDEV* def = GetSheetDefaultDocSettings(d.ctx)) {
    s->nBindingMode = def->nBindingMode;
    s->bBindingSame = def->bBindingSame;
    s->nBindingUp = def->nBindingUp;
    s->nBindingDown = def->nBindingDown;
    s->byBindingUnit = def->byBindingUnit;
  }
  // The inch values are derived from the millimetres instead of being taken from the defaults, so
  // the two units agree. This also happens when there are no default settings.
  s->nBindingUp_Inch = MmToInch(s->nBindingUp);
  s->nBindingDown_Inch = MmToInch(s->nBindingDown);
  if (s->bBindingSame == 1) {
    s->nBindingDown = s->nBindingUp;
    s->nBindingDown_Inch = s->nBindingUp_Inch;
  }
  RefreshUnit(dialog, s);
  RefreshRanges(dialog, s);
  RefreshEdit(dialog, s, true);
  RefreshEdit(dialog, s, false);
  Check(dialog, kSame, s->bBindingSame == 1);
  RefreshMode(dialog, s);
  DoConstraints(0, dialog, d.tooltip, 0, -1);
  DispHint(dialog, d.ctx, kTemplate, TRUE);
  RefreshBackSide(dialog, s);
  RepaintPicture(dialog);
}

void RangeWarning(HWND dialog, const OEMDEV* s, bool front) {
  if (Inches(s)) {
    const Limits l = InchLimits(front);
    // The inch message takes whole inches and hundredths as separate numbers: a limit of 196 is
    // passed as 1 and 96.
    ShowRangeWarning(dialog, 41, u"\n\n", {l.lo / 100, l.lo % 100, l.hi / 100, l.hi % 100});
  } else {
    const Limits l = MmLimits(front);
    ShowRangeWarning(dialog, 40, u"\n\n", {l.lo, l.hi});
  }
  FocusDlgItem(dialog, front ? kFrontEdit : kBackEdit);
}

void OnOk(HWND dialog, OEMDEV* s) {
  // The unit is taken over before StoreSide runs, because it decides how the text is parsed and
  // which limits apply.
  s->byBindingUnit = Checked(dialog, kMm) ? 0 : 1;
  s->bBindingSame = Checked(dialog, kSame) ? 1 : 0;
  // An empty or out-of-range edit leaves the dialog open, with a warning and the focus on that
  // edit. The back edit is checked only when it has a value of its own.
  if (!StoreSide(dialog, s, true, false)) return RangeWarning(dialog, s, true);
  if (s->bBindingSame == 1) {
    s->nBindingDown = s->nBindingUp;
    s->nBindingDown_Inch = s->nBindingUp_Inch;
  } else if (!StoreSide(dialog, s, false, false)) {
    return RangeWarning(dialog, s, false);
  }
  s->nBindingMode = Checked(dialog, kParallel) ? 0 : 1;
  EndDialog(dialog, IDOK);
}

// The binding picture by mode, sheet orientation and binding edge.
void DrawPicture(const DRAWITEMSTRUCT* item, const OEMDEV* s) {
  const bool stretch = s->nBindingMode == 1;
  const bool portrait = GetSheetOrientation(g_pModelTable, s->nOrientation, s) == 1;
  const BYTE edge = GetBindingEdge(g_pModelTable, s->nOrientation, s);
  int image;
  if (portrait) {
    // Edges without a column of their own use column 0. In portrait, edge 7 with the parallel mode
    // picks image 1074, whose mask is 1075; edge 1 picks 1025, whose mask is 1037.
    const int col = edge == 1 || edge == 16 ? 1 : edge == 6 || edge == 17 ? 2 : edge == 7 ? 3 : 0;
    constexpr int kParallelImages[] = {1024, 1025, 1026, 1074}, kStretchImages[] = {1030, 1031, 1032, 1078};
    image = stretch ? kStretchImages[col] : kParallelImages[col];
  } else {
    const int col = edge == 2 || edge == 17 ? 1 : edge == 3 ? 2 : edge == 5 || edge == 16 ? 3 : 0;
    constexpr int kParallelImages[] = {1027, 1029, 1076, 1028}, kStretchImages[] = {1033, 1035, 1080, 1034};
    image = stretch ? kStretchImages[col] : kParallelImages[col];
  }
  // A mask is numbered 12 after its image (1024 to 1035), or right after it.
  const int mask = image >= 1074 ? image + 1 : image + 12;
  DrawMaskedPicture(item, image, mask);
}

}  // namespace

INT_PTR BindShiftDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The device hook sees all messages first, WM_INITDIALOG included, and one it handles never
  // reaches the code below.
  if (dialog_frame::OfferToDevice(kTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) {
    OnInit(dialog, reinterpret_cast<const void*>(lParam));
    return TRUE;
  }
  // Windows sends some messages before WM_INITDIALOG, when there is no record yet; they get the
  // default handling.
  auto it = Dialogs().find(dialog);
  OEMDEV* s = it == Dialogs().end() ? nullptr : Settings(dialog);
  if (!s) return FALSE;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case kFrontEdit:
        case kBackEdit:
          if (code == EN_CHANGE && !dialog_frame::Refreshing(dialog)) OnEditChange(dialog, s, id == kFrontEdit);
          return TRUE;
        case kMm:
        case kInch:
          if (code == BN_CLICKED) OnUnit(dialog, s, id);
          return TRUE;
        case kParallel:
        case kStretch:
          if (code == BN_CLICKED) OnMode(dialog, s, id);
          return TRUE;
        case kSame:
          if (code == BN_CLICKED) OnSame(dialog, s);
          return TRUE;
        case kDefault: OnDefault(dialog, s); return TRUE;
        case IDOK: OnOk(dialog, s); return TRUE;
        case IDCANCEL:
          dialog_frame::RestoreSnapshot(it->second.ctx);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kHelp:
          dialog_frame::Help(dialog, it->second.ctx, 2290, u"Binding Margin Settings Dialog", kClip, int(std::size(kClip)));
          return TRUE;
        default: return FALSE;
      }
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header && (header->idFrom == UINT_PTR(kFrontSpin) || header->idFrom == UINT_PTR(kBackSpin)))
        dialog_frame::StepUpDown(dialog, header, Inches(s) ? 2 : 0);
      return FALSE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      if (item->CtlID == UINT(kStop)) ReqDrawStopInfoIcon(dialog, kStop, item, StopIconTable);
      else if (item->CtlID == UINT(kPicture)) DrawPicture(item, s);
      else return FALSE;
      return TRUE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds); return TRUE;
    case WM_DESTROY:
      // The tooltip is read from the record, so the record is erased only afterwards.
      dialog_frame::Finish(dialog, it->second.tooltip);
      Dialogs().erase(it);
      return FALSE;
    default: return FALSE;
  }
}
