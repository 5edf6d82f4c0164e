// The fax kit's colour adjustment dialog (template 197): the monochrome
// density, brightness and contrast of the job, each with a slider, an edit
// and an up-down control within the model's range. The model's dialog type
// chooses the rows: 1 brightness and contrast (moved up into the first two
// rows, the dialog made shorter), 2 density alone, any other all three.
#include "plat/types.h"

#if defined(KIT_S)

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "dialogs/dialog_frame.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/number_text.h"
#include "plat/commctrl.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"

namespace {

constexpr INT32 kTemplate = 197;
// kPercent stands in the density row but is not part of Row, so code that moves or hides rows has
// to treat it separately, as it does the percent labels 1455 and 1461.
constexpr int kSeparator = 1069, kDefault = 1032, kHelp = 9, kPercent = 2366;

// A row: label, slider, minimum and maximum labels, the middle "0", edit,
// up-down, and its help topic.
struct Row {
  int label, slider, minLabel, maxLabel, zero, edit, spin, help;
  // Pointers to members let one set of functions serve the three rows. The setting is an INT8, so
  // the model's limits have to lie within -128 to 127.
  INT8 OEMDEV::*field;
  INT32 ModelTable::*min;
  INT32 ModelTable::*max;
  int message;  // the range message at OK
};
// These values index both kRowDefs and MonoDialog::shown, so the order of the table must match.
enum { kDensity, kBrightness, kContrast, kRows };
const Row kRowDefs[kRows] = {
    {2357, 2363, 2358, 2359, 2362, 2360, 2361, 6201, &OEMDEV::nMonoDensity, &ModelTable::nDensityMin,
     &ModelTable::nDensityMax, 79},
    {1452, 1733, 1456, 1457, 2364, 1453, 1454, 6200, &OEMDEV::nMonoBrightness, &ModelTable::nBrightnessMin,
     &ModelTable::nBrightnessMax, 80},
    {1458, 1734, 1462, 1463, 2365, 1459, 1460, 6210, &OEMDEV::nMonoContrast, &ModelTable::nContrastMin,
     &ModelTable::nContrastMax, 81},
};
// Pairs of control and help topic, closed by a pair of zeros; 2357, 6201 ties the density label to
// topic 6201.
constexpr int kHelpIds[] = {2357, 6201, 2363, 6201, 2358, 6201, 2359, 6201, 2362, 6201, 2360, 6201, 2361, 6201,
                            1452, 6200, 1733, 6200, 1456, 6200, 1457, 6200, 2364, 6200, 1453, 6200, 1454, 6200,
                            1455, 6200, 1458, 6210, 1734, 6210, 1462, 6210, 1463, 6210, 2365, 6210, 1459, 6210,
                            1460, 6210, 1461, 6210, 1069, -1,   2366, -1,   1032, 9510, 0,    0};
// The controls handed to the permission check, closed by 0. OK, Cancel and Help are absent and so
// are not in its reach.
constexpr int kPermission[] = {2357, 2363, 2358, 2359, 2362, 2360, 2361, 1452, 1733, 1456, 1457, 2364, 1453,
                               1454, 1455, 1458, 1734, 1462, 1463, 2365, 1459, 1460, 1461, 0};

// Fills ids, which must have room for seven, in a fixed order; MoveRowsUp relies on equal
// positions in two rows meaning the same kind of control.
int RowControls(const Row& r, int* ids) {
  const int all[] = {r.label, r.slider, r.minLabel, r.maxLabel, r.zero, r.edit, r.spin};
  std::copy(std::begin(all), std::end(all), ids);
  return int(std::size(all));
}

// State of one open dialog, made at WM_INITDIALOG and erased at WM_DESTROY.
struct MonoDialog {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
  int type = 1;
  bool shown[kRows] = {};
};
// Keyed by window, so several dialogs can be open together; references into a std::map stay valid
// while other entries come and go.
std::map<HWND, MonoDialog>& Dialogs() {
  static std::map<HWND, MonoDialog> dialogs;
  return dialogs;
}

// Without a model both limits are 0, so 0 is the one value the row accepts.
INT32 Min(const Row& r) { return g_pModelTable ? g_pModelTable->*r.min : 0; }
INT32 Max(const Row& r) { return g_pModelTable ? g_pModelTable->*r.max : 0; }

RECT RectOf(HWND dialog, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, id), &r);
  // Passing two points converts the whole rectangle from screen to dialog client coordinates, the
  // ones MoveTo expects.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}
void MoveTo(HWND dialog, int id, LONG x, LONG y) {
  SetWindowPos(GetDlgItem(dialog, id), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Type 1: contrast takes brightness's row, brightness density's; the "0"
// labels keep their own horizontal place.
void MoveRowsUp(HWND dialog) {
  auto moveRow = [&](const Row& from, const Row& to) {
    int a[7], b[7];
    RowControls(from, a);
    RowControls(to, b);
    for (int i = 0; i < 7; ++i) {
      const RECT target = RectOf(dialog, b[i]), own = RectOf(dialog, a[i]);
      MoveTo(dialog, a[i], a[i] == from.zero ? own.left : target.left, target.top);
    }
    // The "%" label of brightness follows its edit.
  };
  const RECT percentFrom = RectOf(dialog, 1461), percentTo = RectOf(dialog, 1455);
  // Contrast has to move first: it takes its places from where the brightness controls stand now,
  // and these leave on the second call.
  moveRow(kRowDefs[kContrast], kRowDefs[kBrightness]);
  MoveTo(dialog, 1461, percentFrom.left, percentTo.top);
  const RECT percentB = RectOf(dialog, 1455), percentD = RectOf(dialog, kPercent);
  moveRow(kRowDefs[kBrightness], kRowDefs[kDensity]);
  MoveTo(dialog, 1455, percentB.left, percentD.top);
}

void Layout(HWND dialog, MonoDialog& d) {
  // Measured before the move, since the difference to the new position tells how much height is
  // gained.
  const RECT before = RectOf(dialog, 2365);
  if (d.type == 1) MoveRowsUp(dialog);
  if (d.type != 1) return;
  const RECT last = RectOf(dialog, 2365);  // after the move: the second row's "0"
  // If the contrast row's "0" ends at 130 before and at 90 after, 40 pixels are freed: the buttons
  // and separator go up by 40 and the window becomes 40 shorter.
  const LONG freed = before.bottom - last.bottom;
  if (freed <= 0) return;
  for (int id : {kSeparator, IDOK, IDCANCEL, kHelp, kDefault}) {
    const RECT r = RectOf(dialog, id);
    MoveTo(dialog, id, r.left, r.top - freed);
  }
  RECT w{};
  GetWindowRect(dialog, &w);
  SetWindowPos(dialog, nullptr, 0, 0, w.right - w.left, w.bottom - w.top - freed,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::u16string Decimal(long v, const char* format) {
  // Large enough for a 64-bit long with its sign and the terminator.
  char t[24];
  std::snprintf(t, sizeof t, format, v);
  return std::u16string(t, t + std::char_traits<char>::length(t));
}

void SetupRow(HWND dialog, const Row& r) {
  const INT32 lo = Min(r), hi = Max(r);
  // For a range of -10 to 10 the texts have 3 and 2 characters, so the edit takes 3. The sign has
  // to be counted, or the minimum could not be typed.
  const size_t digits = std::max(Decimal(lo, "%ld").size(), Decimal(hi, "%ld").size());
  SendDlgItemMessageW(dialog, r.edit, EM_LIMITTEXT, digits, 0);
  SendDlgItemMessageW(dialog, r.spin, UDM_SETRANGE32, WPARAM(lo), LPARAM(hi));
  // Both limits travel in one parameter as 16-bit halves, unlike the up-down's 32-bit range.
  SendDlgItemMessageW(dialog, r.slider, TBM_SETRANGE, TRUE, MAKELPARAM(lo, hi));
  SendDlgItemMessageW(dialog, r.slider, TBM_SETTICFREQ, 1, 0);
  SendDlgItemMessageW(dialog, r.slider, TBM_SETLINESIZE, 0, 1);
  SendDlgItemMessageW(dialog, r.slider, TBM_SETPAGESIZE, 0, 1);
  SetDlgItemTextW(dialog, r.minLabel, Decimal(lo, "%ld").c_str());
  SetDlgItemTextW(dialog, r.maxLabel, Decimal(hi, "+%ld").c_str());
  // A single entry, step 1 from the start, replaces the control's default acceleration, so holding
  // an arrow does not make the steps grow.
  UDACCEL accel{0, 1};
  SendDlgItemMessageW(dialog, r.spin, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&accel));
}

// The value an edit holds after its text is cut at the first character
// that is neither a digit nor a minus sign; false when it is none or
// outside the row's range.
bool EditValue(HWND dialog, const Row& r, INT32* value) {
  WCHAR text[64] = {};
  GetDlgItemTextW(dialog, r.edit, text, 64);
  std::u16string t = text;
  // The edit is cut only when something is dropped, so that its change
  // handler (which lands here again) sees the cut text once.
  if (const size_t stop = t.find_first_not_of(u"0123456789-"); stop != std::u16string::npos) {
    FilterNumericEditText(dialog, r.edit, text, TRUE, FALSE);
    t = text;
  }
  // Nine characters at most keep the sum below the 32-bit limit: 999999999 still fits.
  if (t.empty() || t.size() > 9) return false;
  bool negative = false;
  size_t i = 0;
  if (t[0] == u'-') negative = true, i = 1;
  // A lone minus sign, as seen while a negative number is being typed, is not a value.
  if (i >= t.size()) return false;
  long v = 0;
  for (; i < t.size(); ++i) {
    // Refuses a minus sign after the first place, as in "1-2". For "-12" the loop starts at index
    // 1, reaches 1, then 12, and the sign is applied afterwards.
    if (t[i] < u'0' || t[i] > u'9') return false;
    v = v * 10 + (t[i] - u'0');
  }
  if (negative) v = -v;
  if (v < Min(r) || v > Max(r)) return false;
  *value = INT32(v);
  return true;
}

void Refresh(HWND dialog, const OEMDEV* s) {
  for (const Row& r : kRowDefs) {
    // Copied before the controls are touched: setting the edit's text raises EN_CHANGE, which
    // comes back through StoreEdit and may write the same field.
    const INT32 v = s->*r.field;
    SendDlgItemMessageW(dialog, r.spin, UDM_SETPOS32, 0, LPARAM(v));
    SetDlgItemTextW(dialog, r.edit, Decimal(v, "%ld").c_str());
    SendDlgItemMessageW(dialog, r.slider, TBM_SETPOS, TRUE, LPARAM(v));
  }
}

void UpdateState(HWND dialog, const MonoDialog& d) {
  ShowEnableDlgItem(dialog, kPercent, FALSE);
  // When changes are not allowed, the controls of all three rows are disabled, hidden rows
  // included; nothing is enabled again here.
  if (!IsSheetChangeAllowed(d.ctx))
    for (int row = 0; row < kRows; ++row) {
      int ids[7];
      const int n = RowControls(kRowDefs[row], ids);
      for (int i = 0; i < n; ++i) EnableWindow(GetDlgItem(dialog, ids[i]), FALSE);
    }
}

const Row* RowOfEdit(int id) {
  for (const Row& r : kRowDefs)
    if (r.edit == id) return &r;
  return nullptr;
}
const Row* RowOfSlider(HWND dialog, HWND slider) {
  // A scroll message names its slider by window handle and not by id, so the handles are compared.
  for (const Row& r : kRowDefs)
    if (GetDlgItem(dialog, r.slider) == slider) return &r;
  return nullptr;
}

void StoreEdit(HWND dialog, const Row& r, OEMDEV* s) {
  INT32 v;
  // Invalid or half-typed text leaves the setting and the slider at the last valid value;
  // CheckRows reports such text at OK.
  if (!EditValue(dialog, r, &v)) return;
  s->*r.field = INT8(v);
  SendDlgItemMessageW(dialog, r.slider, TBM_SETPOS, TRUE, LPARAM(v));
}

// OK: the rows the dialog checks, in order; the first invalid one keeps it
// open with its message and the focus on its edit.
bool CheckRows(HWND dialog, const MonoDialog& d) {
  // Ordered so that each dialog type checks one unbroken stretch: type 1 takes places 0 and 1,
  // type 2 takes place 2, and any other type takes 0 to 2.
  static constexpr int kAll[] = {kBrightness, kContrast, kDensity};
  // Type 2 checks the density alone, type 1 brightness and contrast.
  const size_t first = d.type == 2 ? 2 : 0, end = d.type == 1 ? 2 : 3;
  for (size_t k = first; k < end; ++k) {
    const Row& r = kRowDefs[kAll[k]];
    INT32 v;
    // The edit's text is checked and not the stored setting, because StoreEdit never lets invalid
    // text reach the setting.
    if (EditValue(dialog, r, &v)) continue;
    ShowModelMessageBox(dialog, 1, 2, r.message, MB_OK | MB_ICONWARNING, Min(r), Max(r));
    FocusDlgItem(dialog, r.edit);
    return false;
  }
  return true;
}

}  // namespace

ZEMRA_EXPORT INT_PTR MonoColorAdjustDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The device hook sees every message first; when it takes one, its answer is returned and
  // nothing below runs.
  if (dialog_frame::OfferToDevice(kTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) {
    const void* ctx = reinterpret_cast<const void*>(lParam);
    // The entry must exist before the controls are filled, because the EN_CHANGE messages this
    // causes look it up.
    MonoDialog& d = Dialogs()[dialog];
    d.ctx = ctx;
    // Taken before any control can write to the settings, so that Cancel has the state from before
    // the dialog opened.
    dialog_frame::Snapshot(ctx);
    d.tooltip = dialog_frame::Begin(dialog, ctx, kTemplate, "Dlg_ColorAdjust_T1");
    d.type = g_pModelTable ? g_pModelTable->nColorAdjustDlgType : 1;
    // Type 1 hides density, type 2 hides brightness and contrast, and any other type shows all
    // three.
    d.shown[kDensity] = d.type != 1;
    d.shown[kBrightness] = d.shown[kContrast] = d.type != 2;
    Layout(dialog, d);
    for (int row = 0; row < kRows; ++row) {
      if (d.shown[row]) continue;
      int ids[7];
      const int n = RowControls(kRowDefs[row], ids);
      for (int i = 0; i < n; ++i) ShowEnableDlgItem(dialog, ids[i], FALSE);
      // The percent labels of these two rows are not among the controls RowControls lists, so they
      // are hidden by id.
      if (row == kBrightness) ShowEnableDlgItem(dialog, 1455, FALSE);
      if (row == kContrast) ShowEnableDlgItem(dialog, 1461, FALSE);
    }
    // Ranges are set before Refresh, since sliders and up-downs hold their position within the
    // current range.
    for (const Row& r : kRowDefs) SetupRow(dialog, r);
    if (const OEMDEV* s = GetSheetDocSettings(ctx)) Refresh(dialog, s);
    DoConstraints(0, dialog, nullptr, 0, -1);
    // This and the permission list come after the constraints, so their disabling has the last
    // word.
    UpdateState(dialog, d);
    dialog_frame::DisablePermissionList(dialog, ctx, kPermission);
    return TRUE;
  }
  // Looked up with find and not with [], which would create an entry: messages such as WM_SETFONT
  // arrive before WM_INITDIALOG and must fall through to FALSE.
  auto it = Dialogs().find(dialog);
  OEMDEV* s = it == Dialogs().end() ? nullptr : GetSheetDocSettings(it->second.ctx);
  if (!s) return FALSE;
  MonoDialog& d = it->second;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      if (const Row* r = RowOfEdit(id)) {
        if (code == EN_CHANGE) StoreEdit(dialog, *r, s);
        return TRUE;
      }
      switch (id) {
        case IDOK:
          if (CheckRows(dialog, d)) EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          // Edits write to the settings as they change, so closing alone would keep them; the
          // snapshot has to be put back.
          dialog_frame::RestoreSnapshot(d.ctx);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kDefault: {
          SetFocus(GetDlgItem(dialog, kDefault));
          bool changed = false;
          // Compares all three settings, including those of a hidden row, so the default button
          // resets them too.
          if (const OEMDEV* def = GetSheetDefaultDocSettings(d.ctx))
            for (const Row& r : kRowDefs)
              if (s->*r.field != def->*r.field) s->*r.field = def->*r.field, changed = true;
          // Runs even when no setting differs, because an edit may still show invalid text that
          // was never stored.
          Refresh(dialog, s);
          if (changed) {
            DoConstraints(0, dialog, nullptr, 0, -1);
            DispHint(dialog, d.ctx, kTemplate, TRUE);
          }
          UpdateState(dialog, d);
          return TRUE;
        }
        case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, 6152); return TRUE;
        default: return FALSE;
      }
    }
    case WM_HSCROLL: {
      const Row* r = RowOfSlider(dialog, reinterpret_cast<HWND>(lParam));
      if (!r) return FALSE;
      const LRESULT pos = SendDlgItemMessageW(dialog, r->slider, TBM_GETPOS, 0, 0);
      SendDlgItemMessageW(dialog, r->spin, UDM_SETPOS32, 0, LPARAM(pos));
      // The edit receives the slider's position as text, and StoreEdit then reads it back, so
      // dragging and typing go through the same range check.
      SetDlgItemTextW(dialog, r->edit, Decimal(long(pos), "%ld").c_str());
      StoreEdit(dialog, *r, s);
      return TRUE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds); return TRUE;
    case WM_DESTROY:
      // Must come before the erase, which destroys the entry that d refers to.
      dialog_frame::Finish(dialog, d.tooltip);
      Dialogs().erase(it);
      return FALSE;
    default: return FALSE;
  }
}

#endif  // KIT_S
