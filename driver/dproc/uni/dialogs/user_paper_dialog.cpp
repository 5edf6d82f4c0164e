// The user-defined paper size dialog (template 151).
#include "dialogs/user_paper_dialog.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "dialogs/dialog_frame.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "pages/page_frame.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "settings/dialog_helpers.h"
#include "settings/paper_geometry.h"
#include "settings/sheet_context.h"
#include "settings/sheet_diagnostics.h"

namespace {

using namespace paper_units;

// Lets the user set the width and length of a custom input or output paper and writes valid values
// into the sheet's settings as they are typed. The dialog procedure takes its state from the
// window's user data and hands messages to the handlers, which read an edit through Parse, check
// it in Store or Clamp, write through SetAxis and redraw with the Refresh functions. Those redraws
// run inside a RefreshScope, during which WM_COMMAND is ignored, so they do not come back as user
// input. A snapshot taken at the start is restored by Cancel, by destruction, and by OK before it
// writes the final sizes.
constexpr INT32 kTemplate = 151;
constexpr int kMillimetres = 1240, kInches = 1241, kDefault = 1032, kHelp = 9;
// The two axes: edit, up-down control, range label.
struct Axis {
  int edit, spin, label;
};
// Index 0 is the width and index 1 the length everywhere below: the getters, SetAxis and the
// limits take cx for 0 and cy for 1.
constexpr Axis kAxes[2] = {{1336, 1338, 1273}, {1337, 1339, 1411}};
// Pairs of control id and help number. The table is passed on without a count, so the closing pair
// of zeros has to stay last.
constexpr int kHelpIds[] = {1379, 1200, 1336, 1200, 1338, 1200, 1273, 1200, 1380, 1210, 1337, 1210, 1339, 1210,
                            1411, 1210, 1409, 1220, 1240, 1220, 1241, 1220, 1069, -1,   kDefault, 9510, 0, 0};
constexpr int kClipControls[][2] = {{1379, kClipText}, {1273, kClipText}, {1380, kClipText}, {1411, kClipText},
                                    {1409, 2},         {1240, kClipRadio}, {1241, kClipRadio}, {IDOK, kClipText},
                                    {IDCANCEL, kClipText}, {kDefault, kClipText}, {kHelp, kClipText}};
// Messages: range warnings (width mm, width inch, length mm, length inch),
// width above length, and the long-paper width questions.
constexpr INT32 kRangeMessages[2][2] = {{12, 13}, {14, 15}};
constexpr INT32 kWiderThanLong = 220, kLongWidthAbove = 506, kLongWidthBelow = 507;

// One heap object per open dialog, made in OnInit and deleted either by Close or by WM_DESTROY,
// whichever comes first. It holds no sizes of its own: the current values live in the sheet's
// settings and in the edits.
struct UserPaperDialog {
  const void* ctx = nullptr;
  bool output = false;  // the output paper, else the input paper
  bool fine = false;    // tenths of a millimetre, thousandths of an inch
  // With 100 units, 8.5 inches is held as 850; with 1000 units it is 8500. OnInit sets this
  // together with fine, and Format and Parse rely on the two agreeing.
  INT32 k = 100;        // inch units per inch
  SIZE low{}, high{};   // limits, tenths of a millimetre (cx width, cy length)
  // Keeps OnEditChange from setting the up-down position during a step, because the control makes
  // that move itself afterwards.
  bool spin = false;    // an up-down step is writing into its edit
  // OnOk uses this to tell a size the user entered in inches from one that is merely displayed in
  // inches. The dialog's own redraws do not set it.
  bool inchTyped[2] = {};  // the edit changed while inches were chosen
};

// Gives null before OnInit has stored the state and again after Close has cleared it; the dialog
// procedure ignores messages in both phases.
UserPaperDialog* StateOf(HWND dialog) {
  return reinterpret_cast<UserPaperDialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}
// The dialog procedure tests this for null before it calls a handler, so the handlers use the
// result unchecked.
OEMDEV* Settings(const UserPaperDialog* d) { return d ? GetSheetDocSettings(d->ctx) : nullptr; }

// The fields of the paper being edited (members of the packed record are
// read and written by value).
BYTE GetUnit(const OEMDEV* s, const UserPaperDialog* d) {
  return d->output ? s->byUnitOutUserDefPaper : s->byUnitInUserDefPaper;
}
void SetUnit(OEMDEV* s, const UserPaperDialog* d, BYTE unit) {
  (d->output ? s->byUnitOutUserDefPaper : s->byUnitInUserDefPaper) = unit;
}
// The same getters serve the live settings and the default settings, which is why the record is
// passed in rather than taken from the state.
INT32 GetTenths(const OEMDEV* s, const UserPaperDialog* d, int axis) {
  return d->output ? (axis ? s->sizOutUserDefPaperMM.cy : s->sizOutUserDefPaperMM.cx)
                   : (axis ? s->sizInUserDefPaperMM.cy : s->sizInUserDefPaperMM.cx);
}
INT32 GetInch(const OEMDEV* s, const UserPaperDialog* d, int axis) {
  return d->output ? (axis ? s->sizOutUserDefPaperIN.cy : s->sizOutUserDefPaperIN.cx)
                   : (axis ? s->sizInUserDefPaperIN.cy : s->sizInUserDefPaperIN.cx);
}
// Both fields of an axis are always written together.
void SetAxis(OEMDEV* s, const UserPaperDialog* d, int axis, INT32 tenths, INT32 inch) {
  // The millimetre field receives a 16-bit value, so tenths may not exceed 32767, that is 3276.7
  // mm. The inch value is not narrowed here.
  const INT16 mm = INT16(tenths);
  if (d->output) {
    if (axis) s->sizOutUserDefPaperMM.cy = mm, s->sizOutUserDefPaperIN.cy = inch;
    else s->sizOutUserDefPaperMM.cx = mm, s->sizOutUserDefPaperIN.cx = inch;
  } else {
    if (axis) s->sizInUserDefPaperMM.cy = mm, s->sizInUserDefPaperIN.cy = inch;
    else s->sizInUserDefPaperMM.cx = mm, s->sizInUserDefPaperIN.cx = inch;
  }
}
INT32 Low(const UserPaperDialog* d, int axis) { return axis ? d->low.cy : d->low.cx; }
INT32 High(const UserPaperDialog* d, int axis) { return axis ? d->high.cy : d->high.cx; }
// Inch limits are worked out from the tenths on demand, so the millimetre limits stay the single
// source. Minimum and maximum have their own conversions, separate from the TenthsToInch used for
// ordinary sizes.
INT32 LowInch(const UserPaperDialog* d, int axis) { return MinimumToInch(Low(d, axis), d->k); }
INT32 HighInch(const UserPaperDialog* d, int axis) { return MaximumToInch(High(d, axis), d->k); }
// This is the unit on the buttons, while GetUnit is the unit in the record. They differ between a
// click and the SetUnit call in OnUnit, so the choice between them matters there. Anything but a
// checked millimetre button counts as inches.
bool InchesChosen(HWND dialog) { return IsDlgButtonChecked(dialog, kMillimetres) != BST_CHECKED; }

// How an edit shows a value: tenths of a millimetre, whole millimetres, or
// inch units.
enum class Shown { kTenths, kWhole, kInch };
Shown ShownIn(const UserPaperDialog* d, bool inches) {
  return inches ? Shown::kInch : d->fine ? Shown::kTenths : Shown::kWhole;
}

// Turns the integer into text without floating point: 2101 tenths gives "210.1", and 827 inch
// units gives "8.27", or 8268 gives "8.268" when fine. The zero padding matters, as 805 must read
// "8.05" and not "8.5". Values are expected to be zero or above.
std::u16string Format(const UserPaperDialog* d, Shown how, INT32 v) {
  char text[32];
  switch (how) {
    case Shown::kTenths: std::snprintf(text, sizeof text, "%d.%d", v / 10, v % 10); break;
    case Shown::kWhole: std::snprintf(text, sizeof text, "%d", v); break;
    case Shown::kInch:
      std::snprintf(text, sizeof text, d->fine ? "%d.%03d" : "%d.%02d", v / d->k, v % d->k);
      break;
  }
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::u16string EditText(HWND dialog, int edit) {
  WCHAR text[261] = {};
  GetDlgItemTextW(dialog, edit, text, 261);
  return text;
}

// Cuts the edit's text at its first character that is not a digit (one
// decimal point is kept where the unit allows one) and writes the cut text
// back. No sign is ever allowed.
std::u16string FilteredText(HWND dialog, const UserPaperDialog* d, int edit, bool inches) {
  std::u16string text = EditText(dialog, edit);
  const bool point = inches || d->fine;
  size_t n = 0;
  bool seenPoint = false;
  // The scan stops at the first bad character and drops all that follows, so "12a5" becomes "12"
  // and "8.2.7" becomes "8.2".
  for (; n < text.size(); ++n) {
    if (text[n] >= u'0' && text[n] <= u'9') continue;
    if (text[n] == u'.' && point && !seenPoint) {
      seenPoint = true;
      continue;
    }
    break;
  }
  // The edit is rewritten only when something was cut, since setting the text moves the caret; it
  // is then put at the end. The scope stops the EN_CHANGE from this write from starting another
  // pass.
  if (n < text.size()) {
    text.resize(n);
    dialog_frame::RefreshScope scope(dialog);
    SetDlgItemTextW(dialog, edit, text.c_str());
    SendDlgItemMessageW(dialog, edit, EM_SETSEL, n, n);
  }
  return text;
}

// The value of a filtered text in the shown unit: whole digits, then up to
// as many decimals as the unit has. False for an empty text.
bool Parse(const UserPaperDialog* d, Shown how, const std::u16string& text, INT32* value) {
  if (text.empty()) return false;
  // The whole part stops growing once it reaches a million, so however many digits are typed, the
  // 64-bit arithmetic below cannot overflow.
  INT64 whole = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] != u'.'; ++i)
    if (whole < 1000000) whole = whole * 10 + (text[i] - u'0');
  // Tenths are read with two decimals and divided by ten at the end, so a second decimal is
  // dropped, not rounded: "210.15" becomes 21015 and then 2101.
  const int places = how == Shown::kInch ? (d->fine ? 3 : 2) : how == Shown::kTenths ? 2 : 0;
  INT64 fraction = 0;
  int taken = 0;
  if (i < text.size()) ++i;
  // Missing decimals count as zeros and surplus ones are ignored: in hundredths of an inch "8.5"
  // gives 850 and "8.279" gives 827.
  for (; taken < places; ++taken, ++i) fraction = fraction * 10 + (i < text.size() ? text[i] - u'0' : 0);
  INT64 v = whole;
  for (int p = 0; p < places; ++p) v *= 10;
  v += fraction;
  // Millimetres are read to hundredths and kept in tenths.
  if (how == Shown::kTenths) v /= 10;
  *value = INT32(std::min<INT64>(v, 0x3FFFFFFF));
  return true;
}

// The tenths a whole-millimetre number stands for: the exact limit where the
// number is the limit rounded to whole millimetres.
INT32 TenthsOfWhole(const UserPaperDialog* d, int axis, INT32 whole) {
  // Whole millimetres can round to just outside a limit. If a low limit of 982 tenths is shown as
  // 98, typing 98 gives 980, which is raised to 982; if a high limit of 4826 is shown as 483, 4830
  // is lowered to 4826. Without this the limits printed in the label could be refused.
  INT32 tenths = whole * 10;
  if (whole == TenthsToWhole(Low(d, axis))) tenths = std::max(tenths, Low(d, axis));
  if (whole == TenthsToWhole(High(d, axis)) && High(d, axis) < tenths) tenths = High(d, axis);
  return tenths;
}

// Converting a valid millimetre size may round to an inch value just past the inch limit, so it is
// pulled back. A limit of zero or less is not applied.
INT32 ClampedInch(const UserPaperDialog* d, int axis, INT32 inch) {
  if (LowInch(d, axis) > 0) inch = std::max(inch, LowInch(d, axis));
  if (HighInch(d, axis) > 0) inch = std::min(inch, HighInch(d, axis));
  return inch;
}

// Writes the edit's value into both fields of the axis, in the unit the
// record holds; false (nothing written) for an empty text or a value
// outside the limits.
bool Store(HWND dialog, UserPaperDialog* d, int axis) {
  OEMDEV* s = Settings(d);
  const bool inches = GetUnit(s, d) == 1;
  INT32 v = 0;
  // The edit is parsed in the record's unit, so its text must already be in that unit when Store
  // is called.
  if (!Parse(d, ShownIn(d, inches), FilteredText(dialog, d, kAxes[axis].edit, inches), &v)) return false;
  INT32 tenths = 0, inch = 0;
  // The typed unit is checked against its own limits and the other field is derived from it, so
  // both fields describe the same entry.
  if (inches) {
    if (v < LowInch(d, axis) || v > HighInch(d, axis)) return false;
    inch = v;
    tenths = InchToTenths(v, d->k);
  } else {
    tenths = d->fine ? v : TenthsOfWhole(d, axis, v);
    if (tenths < Low(d, axis) || tenths > High(d, axis)) return false;
    inch = ClampedInch(d, axis, TenthsToInch(tenths, d->k));
  }
  SetAxis(s, d, axis, tenths, inch);
  return true;
}

// A value outside the limits, read in the unit the record holds, becomes
// the nearer limit; an empty edit or a value within them writes nothing.
void Clamp(HWND dialog, UserPaperDialog* d, int axis) {
  // Unlike Store, which leaves the last valid size in the record, this replaces it with a limit.
  // It does not touch the edit, so callers redraw afterwards.
  OEMDEV* s = Settings(d);
  const bool inches = GetUnit(s, d) == 1;
  INT32 v = 0;
  if (!Parse(d, ShownIn(d, inches), EditText(dialog, kAxes[axis].edit), &v)) return;
  bool below = false, above = false;
  if (inches) {
    below = v < LowInch(d, axis), above = v > HighInch(d, axis);
  } else {
    const INT32 tenths = d->fine ? v : TenthsOfWhole(d, axis, v);
    below = tenths < Low(d, axis), above = tenths > High(d, axis);
  }
  if (below) SetAxis(s, d, axis, Low(d, axis), LowInch(d, axis));
  if (above) SetAxis(s, d, axis, High(d, axis), HighInch(d, axis));
}

void RefreshUnit(HWND dialog, UserPaperDialog* d) {
  dialog_frame::RefreshScope scope(dialog);
  const bool inches = GetUnit(Settings(d), d) == 1;
  CheckDlgButton(dialog, kInches, inches ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kMillimetres, inches ? BST_UNCHECKED : BST_CHECKED);
}

// Limits in the shown unit.
INT32 ShownLow(const UserPaperDialog* d, Shown how, int axis) {
  return how == Shown::kInch ? LowInch(d, axis) : how == Shown::kWhole ? TenthsToWhole(Low(d, axis)) : Low(d, axis);
}
INT32 ShownHigh(const UserPaperDialog* d, Shown how, int axis) {
  return how == Shown::kInch ? HighInch(d, axis) : how == Shown::kWhole ? TenthsToWhole(High(d, axis)) : High(d, axis);
}

// Must run before RefreshEdit when the unit changes: an up-down control forces a new position into
// its current range, so an inch value such as 827 would be altered by a millimetre range still in
// place.
void RefreshRanges(HWND dialog, UserPaperDialog* d) {
  dialog_frame::RefreshScope scope(dialog);
  const Shown how = ShownIn(d, GetUnit(Settings(d), d) == 1);
  for (int axis = 0; axis < 2; ++axis) {
    const INT32 lo = ShownLow(d, how, axis), hi = ShownHigh(d, how, axis);
    const std::u16string a = Format(d, how, lo), b = Format(d, how, hi);
    // The edit takes no more typed characters than the longer of the two limits: with limits shown
    // as "98" and "483" that is three.
    SendDlgItemMessageW(dialog, kAxes[axis].edit, EM_LIMITTEXT, std::max(a.size(), b.size()), 0);
    SendDlgItemMessageW(dialog, kAxes[axis].spin, UDM_SETRANGE32, WPARAM(lo), LPARAM(hi));
    const std::u16string label = (how == Shown::kInch ? u"inch [" : u"mm [") + a + u"..." + b + u"]";
    SetDlgItemTextW(dialog, kAxes[axis].label, label.c_str());
  }
}

// Shows what the record holds, so text the user left out of range is replaced by the last stored
// size. The up-down position is the same integer as the text, without the point.
void RefreshEdit(HWND dialog, UserPaperDialog* d, int axis) {
  dialog_frame::RefreshScope scope(dialog);
  OEMDEV* s = Settings(d);
  const Shown how = ShownIn(d, GetUnit(s, d) == 1);
  const INT32 v = how == Shown::kInch    ? GetInch(s, d, axis)
                  : how == Shown::kWhole ? TenthsToWhole(GetTenths(s, d, axis))
                                         : GetTenths(s, d, axis);
  SetDlgItemTextW(dialog, kAxes[axis].edit, Format(d, how, v).c_str());
  SendDlgItemMessageW(dialog, kAxes[axis].spin, UDM_SETPOS32, 0, LPARAM(v));
}

void RefreshAll(HWND dialog, UserPaperDialog* d) {
  RefreshRanges(dialog, d);
  RefreshUnit(dialog, d);
  RefreshEdit(dialog, d, 0);
  RefreshEdit(dialog, d, 1);
}

// "The value is outside the range." and the axis's range, its limits
// written as the edit shows them (whole millimetres that are not the exact
// limit are followed by the exact value).
void ShowRangeWarning(HWND dialog, UserPaperDialog* d, int axis) {
  const bool inches = GetUnit(Settings(d), d) == 1;
  const Shown how = ShownIn(d, inches);
  auto limit = [&](INT32 exact, bool low) {
    const INT32 shown = low ? ShownLow(d, how, axis) : ShownHigh(d, how, axis);
    std::u16string text = Format(d, how, shown);
    // The exact value is added only where the rounded number lies outside the real range: a low
    // limit of 982 shown as 98 becomes "98(98.2)", while 889 shown as 89 is inside and stays as it
    // is.
    if (how == Shown::kWhole && (low ? shown * 10 < exact : shown * 10 > exact)) {
      char more[32];
      std::snprintf(more, sizeof more, "(%d.%d)", exact / 10, exact % 10);
      text.append(more, more + std::char_traits<char>::length(more));
    }
    return text;
  };
  // The qualification is needed because this function's own name hides the one in paper_units.
  paper_units::ShowRangeWarning(dialog, axis, inches, limit(Low(d, axis), true), limit(High(d, axis), false));
}

void Focus(HWND dialog, int id) {
  HWND c = GetDlgItem(dialog, id);
  SetFocus(c);
  SendMessageW(c, EM_SETSEL, 0, -1);
}

void Close(HWND dialog, UserPaperDialog* d, INT_PTR result) {
  dialog_frame::Finish(dialog, nullptr);
  // Clearing the pointer first makes the later WM_DESTROY find no state. Otherwise it would
  // restore the snapshot, undoing an accepted OK, and delete the object a second time.
  SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
  delete d;
  EndDialog(dialog, result);
}

// The state is stored in the window before any control is touched, and limits and resolution are
// set before RefreshAll, which formats with them.
BOOL OnInit(HWND dialog, const void* ctx) {
  auto* d = new UserPaperDialog;
  d->ctx = ctx;
  SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d));
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  const INT32 mode = page::ReadUiInt(ctx, page::kUiDialogMode);
  d->output = (mode & (2 | 4)) != 0;
  d->fine = g_pModelTable && g_pModelTable->bPaperFigureMFP;
  d->k = d->fine ? 1000 : 100;
  GetUserPaperSizeRange(g_pModelTable, &d->low, &d->high);
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_UserPaper")) ReplaceDlgDispString(dialog, table);
  DispHint(dialog, ctx, kTemplate, TRUE);
  // Taken before the user can change anything, as this is the state that Cancel goes back to.
  dialog_frame::Snapshot(ctx);
  for (const Axis& a : kAxes) {
    SendDlgItemMessageW(dialog, a.spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, a.edit)), 0);
    SendDlgItemMessageW(dialog, a.spin, UDM_SETBASE, 10, 0);
  }
  RefreshAll(dialog, d);
  return TRUE;
}

void OnEditChange(HWND dialog, UserPaperDialog* d, int axis) {
  const bool inches = InchesChosen(dialog);
  const Shown how = ShownIn(d, inches);
  INT32 v = 0;
  const bool any = Parse(d, how, FilteredText(dialog, d, kAxes[axis].edit, inches), &v);
  // Typed text moves the up-down position along, so that the next arrow click starts from the
  // typed value. An empty edit leaves the position alone.
  if (!d->spin && any) {
    dialog_frame::RefreshScope scope(dialog);
    SendDlgItemMessageW(dialog, kAxes[axis].spin, UDM_SETPOS32, 0, LPARAM(v));
  }
  d->spin = false;
  // The result is ignored on purpose of typing: a half-typed number such as "2" on the way to
  // "210" may be out of range, and the record then keeps its last valid size. OnOk does the
  // complaining.
  Store(dialog, d, axis);
  if (inches) d->inchTyped[axis] = true;
}

BOOL OnStep(HWND dialog, UserPaperDialog* d, const NMUPDOWN* step) {
  const int axis = step->hdr.idFrom == UINT_PTR(kAxes[1].spin) ? 1 : 0;
  INT32 lo = 0, hi = 0;
  SendMessageW(step->hdr.hwndFrom, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
  // std::clamp needs its bounds in order, and an up-down control may report them reversed.
  if (lo > hi) std::swap(lo, hi);
  const INT32 v = std::clamp(step->iPos + step->iDelta, lo, hi);
  // Setting the text calls OnEditChange before this returns, which stores the value and clears the
  // flag. It is cleared again here in case that notification was not handled.
  d->spin = true;
  SetDlgItemTextW(dialog, kAxes[axis].edit, Format(d, ShownIn(d, InchesChosen(dialog)), v).c_str());
  d->spin = false;
  // A result of 0 lets the control carry out the step itself, ending at the value just written:
  // from 210, a step of 1 writes "211" and the control then moves to 211.
  SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
  return TRUE;
}

void OnUnit(HWND dialog, UserPaperDialog* d, int button) {
  OEMDEV* s = Settings(d);
  if (button == kInches) d->inchTyped[0] = d->inchTyped[1] = false;
  // The edits still show the old unit and the record still names it, so out-of-range entries have
  // to be clamped before SetUnit. Afterwards the same digits would be read in the wrong unit.
  Clamp(dialog, d, 0);
  Clamp(dialog, d, 1);
  const BYTE old = GetUnit(s, d);
  SetUnit(s, d, InchesChosen(dialog) ? 1 : 0);
  // The new unit is already in the record when the constraints run. If they refuse it or report a
  // conflict, the old unit and its button are put back.
  const int r = DoConstraints(0, dialog, nullptr, WORD(button), -1);
  if (r == kCstRefused || r == kCstConflict) {
    SetUnit(s, d, old);
    RefreshUnit(dialog, d);
  }
  DispHint(dialog, d->ctx, kTemplate, TRUE);
  RefreshRanges(dialog, d);
  RefreshEdit(dialog, d, 0);
  RefreshEdit(dialog, d, 1);
  // The freshly formatted text is checked once more in the unit now in force, and the second
  // redraw shows a size that this moved to a limit.
  Clamp(dialog, d, 0);
  Clamp(dialog, d, 1);
  RefreshEdit(dialog, d, 0);
  RefreshEdit(dialog, d, 1);
}

void OnDefault(HWND dialog, UserPaperDialog* d) {
  SetFocus(GetDlgItem(dialog, kDefault));
  OEMDEV* s = Settings(d);
  const OEMDEV* def = GetSheetDefaultDocSettings(d->ctx);
  if (def) {
    SetUnit(s, d, GetUnit(def, d));
    for (int axis = 0; axis < 2; ++axis) {
      const INT32 mm = GetTenths(def, d, axis);
      // The inch field is derived from the default millimetres at this dialog's resolution, not
      // copied from the default record.
      SetAxis(s, d, axis, mm, TenthsToInch(mm, d->k));
    }
  }
  DoConstraints(0, dialog, nullptr, 0, -1);
  DispHint(dialog, d->ctx, kTemplate, TRUE);
  RefreshAll(dialog, d);
}

void OnOk(HWND dialog, UserPaperDialog* d) {
  OEMDEV* s = Settings(d);
  // Only the unit and the two sizes survive: everything else goes back to
  // what it was when the dialog opened.
  const INT32 mm[2] = {GetTenths(s, d, 0), GetTenths(s, d, 1)};
  const INT32 inch[2] = {GetInch(s, d, 0), GetInch(s, d, 1)};
  dialog_frame::RestoreSnapshot(d->ctx);
  const bool inches = InchesChosen(dialog);
  SetUnit(s, d, inches ? 1 : 0);
  for (int axis = 0; axis < 2; ++axis) {
    // Reading the shown inches back would lose precision: 200.0 mm shows as 7.87 inch, which is
    // only 199.9 mm. A fine model needs no such exception, as a thousandth of an inch is 0.0254
    // mm, less than the tenth that is kept.
    if (inches && !d->fine && !d->inchTyped[axis]) {
      // Hundredths of an inch that nobody typed keep the exact size.
      SetAxis(s, d, axis, mm[axis], inch[axis]);
      continue;
    }
    if (!Store(dialog, d, axis)) {
      ShowRangeWarning(dialog, d, axis);
      Focus(dialog, kAxes[axis].edit);
      return;
    }
  }
  // Compared in the chosen unit, so two sizes a tenth of a millimetre apart that share one inch
  // value do not count as wider.
  const bool wider = inches ? GetInch(s, d, 0) > GetInch(s, d, 1) : GetTenths(s, d, 0) > GetTenths(s, d, 1);
  // The box appears only if the model demands it and the width is greater; a zero result from it
  // lets OK go on.
  if (g_pModelTable && g_pModelTable->bPaperLLargerThanW && wider &&
      ShowModelWarningBox(dialog, 1 * kMessageSlotUnits, kWiderThanLong * kMessageSlotUnits, 0)) {
    Focus(dialog, kAxes[0].edit);
    return;
  }
  if (const ModelTable* mt = g_pModelTable; mt && mt->bUseLongLengthPaper) {
    const INT32 length = GetTenths(s, d, 1), width = GetTenths(s, d, 0);
    // The width rule applies only when the length lies within the long-paper range, both ends
    // included. Agreeing to the question moves the width to the nearer limit; answering No returns
    // to the width edit with the dialog still open.
    if (length >= mt->wLongPaperLengthMin && length <= mt->wLongPaperLengthMax &&
        (width < mt->wLongPaperWidthMin || width > mt->wLongPaperWidthMax)) {
      const bool below = width < mt->wLongPaperWidthMin;
      if (!AskLongPaperWidth(dialog, below)) {
        Focus(dialog, kAxes[0].edit);
        return;
      }
      const INT32 limit = below ? mt->wLongPaperWidthMin : mt->wLongPaperWidthMax;
      SetAxis(s, d, 0, limit, below ? MinimumToInch(limit, d->k) : MaximumToInch(limit, d->k));
    }
  }
  Close(dialog, d, IDOK);
}

}  // namespace

namespace paper_units {

void ShowRangeWarning(HWND owner, int axis, bool inches, const std::u16string& low, const std::u16string& high) {
  WCHAR caption[kMessageSlotUnits] = {}, head[kMessageSlotUnits] = {}, body[kMessageSlotUnits] = {};
  GetModelMessageText(1, caption, kMessageSlotUnits);
  GetModelMessageText(2, head, kMessageSlotUnits);
  GetModelMessageText(kRangeMessages[axis ? 1 : 0][inches ? 1 : 0], body, kMessageSlotUnits);
  std::u16string joined = std::u16string(head) + u"\n\n" + body;
  // The pattern is cut to 289 units before the limits are filled in, and the finished text to 259,
  // so long message texts lose their end.
  if (joined.size() > 289) joined.resize(289);
  std::u16string text = plat::CheckedFormatW(joined, {low.c_str(), high.c_str()});
  if (text.size() > 259) text.resize(259);
  MessageBoxW(owner, text.c_str(), caption, MB_OK | MB_ICONWARNING);
}

bool AskLongPaperWidth(HWND owner, bool below) {
  // The header (entry 1) and the message, each backslash-n pair a line
  // break; the caption is entry 0.
  auto text = [](INT32 n) {
    const WCHAR* t = GetModelMessage(kChgMessageStr, n);
    std::u16string out;
    // A null message gives an empty string, and the scan never goes beyond one message slot, even
    // when the text has no terminator.
    for (size_t i = 0; t && i < kMessageSlotUnits && t[i]; ++i) {
      if (t[i] == u'\\' && i + 1 < kMessageSlotUnits && t[i + 1] == u'n') {
        out += u'\n';
        ++i;
      } else {
        out += t[i];
      }
    }
    return out;
  };
  std::u16string body = text(1) + text(below ? kLongWidthBelow : kLongWidthAbove);
  if (body.size() > 1023) body.resize(1023);
  // Only No gives false. If the box cannot be shown, MessageBoxW returns 0, which counts as
  // agreement.
  return MessageBoxW(owner, body.c_str(), text(0).c_str(), MB_YESNO | MB_ICONQUESTION) != IDNO;
}

}  // namespace paper_units

INT_PTR UserPaperDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The device hook sees messages first, WM_INITDIALOG included; when it takes one, its result is
  // returned and nothing below runs.
  if (dialog_frame::OfferToDevice(kTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) return OnInit(dialog, reinterpret_cast<const void*>(lParam));
  UserPaperDialog* d = StateOf(dialog);
  if (!d || !Settings(d)) return FALSE;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      // This is the receiving end of RefreshScope: notifications caused by the dialog's own writes
      // are swallowed here, for buttons as well as edits.
      if (dialog_frame::Refreshing(dialog)) return TRUE;
      switch (id) {
        case IDOK: OnOk(dialog, d); return TRUE;
        case IDCANCEL:
          dialog_frame::RestoreSnapshot(d->ctx);
          Close(dialog, d, IDCANCEL);
          return TRUE;
        case kHelp:
          dialog_frame::Help(dialog, d->ctx, 1190, u"Custom Size Settings Dialog", kClipControls,
                             int(std::size(kClipControls)));
          return TRUE;
        case kDefault: OnDefault(dialog, d); return TRUE;
        case kMillimetres:
        case kInches:
          if (code == BN_CLICKED) OnUnit(dialog, d, id);
          return TRUE;
        default:
          for (int axis = 0; axis < 2; ++axis) {
            if (id != kAxes[axis].edit) continue;
            if (code == EN_CHANGE) OnEditChange(dialog, d, axis);
            return TRUE;
          }
          return FALSE;
      }
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header || header->code != UINT(UDN_DELTAPOS)) return FALSE;
      return OnStep(dialog, d, reinterpret_cast<const NMUPDOWN*>(header));
    }
    case WM_DRAWITEM: {
      const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!draw || draw->CtlID != 1015) return FALSE;
      DrawHintIcon(dialog, draw);
      return TRUE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds); return FALSE;
    case WM_DESTROY:
      // Closed without OK or Cancel: the settings as found.
      dialog_frame::RestoreSnapshot(d->ctx);
      dialog_frame::Finish(dialog, nullptr);
      SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
      delete d;
      return FALSE;
    default: return FALSE;
  }
}
