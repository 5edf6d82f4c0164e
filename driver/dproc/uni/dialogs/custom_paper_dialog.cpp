// The custom paper dialog (115).
#include "dialogs/custom_paper_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "custom_paper.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/user_paper_dialog.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/locale_paper.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "model/paper_list.h"
#include "pages/page_frame.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "settings/dialog_helpers.h"
#include "settings/paper_forms.h"
#include "settings/paper_geometry.h"
#include "settings/sheet_context.h"
#include "settings/sheet_diagnostics.h"

namespace {

using namespace paper_units;

constexpr INT32 kTemplate = 115;
constexpr int kListLabel = 1546, kList = kCustomPaperListBox, kFullStop = 1548, kAdd = 1549, kDelete = 1550,
              kSetting = 1551, kNameLabel = 1552, kName = 1553, kWidthLabel = 1554, kWidth = 1555, kWidthSpin = 1556,
              kWidthRange = 1557, kLengthLabel = 1558, kLength = 1559, kLengthSpin = 1560, kLengthRange = 1561,
              kUnitGroup = 1409, kMillimetres = 1240, kInches = 1241, kHelp = 9;
constexpr int kHelpIds[] = {kListLabel, 8100, kList, 8100, kFullStop, 8110, kAdd, 8110, kDelete, 8120, kSetting, 8130,
                            kNameLabel, 8140, kName, 8140, kWidthLabel, 8150, kWidth, 8150, kWidthSpin, 8150,
                            kWidthRange, 8150, kLengthLabel, 8160, kLength, 8160, kLengthSpin, 8160, kLengthRange,
                            8160, kUnitGroup, 8170, kMillimetres, 8170, kInches, 8170, 1015, -1, 1016, -1, 1069, -1,
                            0, 0};
constexpr int kMostPapers = kMaxCustomPapers;
constexpr size_t kNameUnits = 36;  // 35 characters and the terminator
// Caps only what is typed into the name box. A stored name may run to 35 characters and still
// shows in full, because the limit does not cut text set by code.
constexpr int kTypedNameLimit = 31;

// One row per dimension. Helpers that take an axis use 0 for width and 1 for length, and the same
// index picks the row here.
struct Axis {
  int edit, spin, label;
};
constexpr Axis kAxes[2] = {{kWidth, kWidthSpin, kWidthRange}, {kLength, kLengthSpin, kLengthRange}};

// How the sizes show: whole or tenths of millimetres, hundredths or
// thousandths of an inch.
enum class Shown { kWhole, kTenths, kHundredths, kThousandths };

// State of one open dialog, allocated in OnInit and kept in the window's user data. Edits go
// straight into the entries of papers, in micrometres, and the controls are redrawn from them;
// nothing reaches the printer until OnOk. OK, Cancel and WM_DESTROY each zero the user data before
// freeing it, so whichever comes first is the only one to free.
struct CustomPaperDialog {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
  // Picks the finer display: tenths of a millimetre and thousandths of an inch instead of whole
  // millimetres and hundredths.
  bool fine = false;
  SIZE low{}, high{};  // tenths of a millimetre
  // Index into papers and, equally, into the list box; -1 when no paper is selected. Select and
  // FillList copy it to g_CustomPaperSelection.
  int current = -1;
  // The list items hold raw pointers to these entries as item data. Separate allocations keep
  // those addresses steady when the vector grows.
  std::vector<std::unique_ptr<CustomPaperEntry>> papers;  // one per list item
  // Copy taken at opening and not edited afterwards. NameTaken uses it to recognise this dialog's
  // own forms, and OnOk to know which forms to remove.
  CustomPaperBlock registered{};  // the papers the print server has as forms
  // True while the spin handler writes the edit, so that OnEdit does not send the same value back
  // to the spin control.
  bool spin = false;
};

// Null before WM_INITDIALOG and again once the state has been freed; the dialog procedure then
// leaves the message alone.
CustomPaperDialog* StateOf(HWND dialog) {
  return reinterpret_cast<CustomPaperDialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}
CustomPaperEntry* Current(CustomPaperDialog* d) {
  return d->current >= 0 && size_t(d->current) < d->papers.size() ? d->papers[size_t(d->current)].get() : nullptr;
}

Shown ShownFor(const CustomPaperDialog* d, bool inches) {
  return inches ? (d->fine ? Shown::kThousandths : Shown::kHundredths) : (d->fine ? Shown::kTenths : Shown::kWhole);
}
// Each paper carries its own unit, so the display can change with the selection. Without a paper
// the locale decides.
Shown ShownOf(const CustomPaperDialog* d, const CustomPaperEntry* p) {
  return ShownFor(d, p ? p->nUnit != 0 : IsInchLocale() != FALSE);
}
// Steps per inch. It is meaningful for the two inch displays only; the callers reach it after
// sorting out millimetres.
INT32 InchK(Shown how) { return how == Shown::kThousandths ? 1000 : 100; }
bool IsInch(Shown how) { return how == Shown::kHundredths || how == Shown::kThousandths; }

INT32 Low(const CustomPaperDialog* d, int axis) { return axis ? d->low.cy : d->low.cx; }
INT32 High(const CustomPaperDialog* d, int axis) { return axis ? d->high.cy : d->high.cx; }
// The limits in the shown unit.
INT32 ShownLow(const CustomPaperDialog* d, Shown how, int axis) {
  // Limits are held in tenths of a millimetre, so that display takes them as they are and the
  // other units convert.
  switch (how) {
    case Shown::kWhole: return TenthsToWhole(Low(d, axis));
    case Shown::kTenths: return Low(d, axis);
    default: return MinimumToInch(Low(d, axis), InchK(how));
  }
}
INT32 ShownHigh(const CustomPaperDialog* d, Shown how, int axis) {
  switch (how) {
    case Shown::kWhole: return TenthsToWhole(High(d, axis));
    case Shown::kTenths: return High(d, axis);
    default: return MaximumToInch(High(d, axis), InchK(how));
  }
}

// Micrometres to the shown unit and back.
INT32 ToShown(Shown how, INT32 um) {
  // Rounds to the nearest step. 210000 um gives 210 in whole millimetres, 827 in hundredths of an
  // inch (254 um each) and 8268 in thousandths.
  switch (how) {
    case Shown::kWhole: return (um + 500) / 1000;
    case Shown::kTenths: return (um + 50) / 100;
    case Shown::kHundredths: return (um + 127) / 254;
    case Shown::kThousandths: return (um * 10 + 127) / 254;
  }
  return 0;
}
// Not an exact inverse of ToShown: 210000 um shows as 8.27 inch, and 827 comes back as 210058.
// Converting a size that nobody changed would therefore shift it.
INT32 FromShown(Shown how, INT32 v) {
  switch (how) {
    case Shown::kWhole: return v * 1000;
    case Shown::kTenths: return v * 100;
    case Shown::kHundredths: return v * 254;
    case Shown::kThousandths: return (v * 254 + 5) / 10;
  }
  return 0;
}

// The decimals are padded with zeros, so 805 hundredths reads "8.05" and not "8.5".
std::u16string Format(Shown how, INT32 v) {
  char t[32];
  switch (how) {
    case Shown::kWhole: std::snprintf(t, sizeof t, "%d", v); break;
    case Shown::kTenths: std::snprintf(t, sizeof t, "%d.%d", v / 10, v % 10); break;
    case Shown::kHundredths: std::snprintf(t, sizeof t, "%d.%02d", v / 100, v % 100); break;
    case Shown::kThousandths: std::snprintf(t, sizeof t, "%d.%03d", v / 1000, v % 1000); break;
  }
  return std::u16string(t, t + std::strlen(t));
}

// The number a text gives in the shown unit (decimals past the unit cut).
INT32 Parse(Shown how, const std::u16string& text) {
  // Reads digits up to the first other character, then exactly as many decimals as the unit has.
  // In hundredths "8.5" gives 850 and "8.279" gives 827; an empty text gives 0.
  const int places = how == Shown::kWhole ? 0 : how == Shown::kTenths ? 1 : how == Shown::kHundredths ? 2 : 3;
  INT64 whole = 0, fraction = 0;
  size_t i = 0;
  // Past a million further digits are skipped but still consumed, so the total stays small and the
  // decimal point is still found.
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    if (whole < 1000000) whole = whole * 10 + (text[i] - u'0');
  if (i < text.size() && text[i] == u'.') ++i;
  // Missing or non-digit places count as 0, which is what turns "8.5" into 50 hundredths rather
  // than 5.
  for (int p = 0; p < places; ++p, ++i) fraction = fraction * 10 + (i < text.size() && text[i] >= u'0' && text[i] <= u'9' ? text[i] - u'0' : 0);
  INT64 v = whole;
  for (int p = 0; p < places; ++p) v *= 10;
  // Capped while still 64 bits wide, so that the narrowing cannot wrap.
  return INT32(std::min<INT64>(v + fraction, 0x3FFFFFFF));
}

// Clamped into the range in the shown unit.
INT32 Clamp(const CustomPaperDialog* d, Shown how, int axis, INT32 v) {
  // std::clamp requires low <= high. Should the upper limit fall below the lower one, the lower
  // one wins.
  return std::clamp(v, ShownLow(d, how, axis), std::max(ShownLow(d, how, axis), ShownHigh(d, how, axis)));
}

// Stops after 35 characters even when the field has no terminator.
std::u16string Name(const CustomPaperEntry& p) {
  std::u16string n;
  for (size_t i = 0; i + 1 < kNameUnits && p.szName[i]; ++i) n += p.szName[i];
  return n;
}
std::u16string WindowText(HWND dialog, int id) {
  WCHAR t[300] = {};
  GetDlgItemTextW(dialog, id, t, 300);
  return t;
}
// Only the space character counts as blank; an empty text has no non-space either.
bool HasNonSpace(const std::u16string& s) { return s.find_first_not_of(u' ') != std::u16string::npos; }
// Folds A to Z only. Names that differ in the case of an accented letter count as different.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }
bool SameNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The list item: the name, a tab and the size in the paper's unit.
std::u16string ItemText(const CustomPaperDialog* d, const CustomPaperEntry& p) {
  // Outside the tenths display the sizes are clamped for the text alone; the entry keeps its own
  // value. The tab lets the sizes line up at the stop set in OnInit.
  const Shown how = ShownOf(d, &p);
  INT32 w = ToShown(how, p.nWidth), l = ToShown(how, p.nLength);
  if (how != Shown::kTenths) w = Clamp(d, how, 0, w), l = Clamp(d, how, 1, l);
  const std::u16string unit = IsInch(how) ? u"inch)" : u"mm)";
  return Name(p) + u"\t(" + Format(how, w) + u" x " + Format(how, l) + unit;
}

// A list box cannot change an item's text in place, so the item is deleted and inserted again at
// the same index. That loses its data pointer and the selection, hence both are set anew.
void SetItem(HWND dialog, const CustomPaperDialog* d, int i) {
  HWND list = GetDlgItem(dialog, kList);
  const LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
  SendMessageW(list, LB_DELETESTRING, WPARAM(i), 0);
  const std::u16string text = ItemText(d, *d->papers[size_t(i)]);
  SendMessageW(list, LB_INSERTSTRING, WPARAM(i), reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageW(list, LB_SETITEMDATA, WPARAM(i), reinterpret_cast<LPARAM>(d->papers[size_t(i)].get()));
  SendMessageW(list, LB_SETCURSEL, WPARAM(sel), 0);
}

// Item i must stand for papers[i], as the rest of the dialog uses one index for both. The scope
// makes the dialog procedure ignore command notices sent during the refill.
void FillList(HWND dialog, const CustomPaperDialog* d) {
  dialog_frame::RefreshScope scope(dialog);
  HWND list = GetDlgItem(dialog, kList);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (size_t i = 0; i < d->papers.size(); ++i) {
    const std::u16string text = ItemText(d, *d->papers[i]);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(list, LB_SETITEMDATA, WPARAM(i), reinterpret_cast<LPARAM>(d->papers[i].get()));
  }
  SendMessageW(list, LB_SETCURSEL, WPARAM(d->current), 0);
  g_CustomPaperSelection = d->current;
}

// --- Refreshers ----------------------------------------------------------

void RefreshAll(HWND dialog, CustomPaperDialog* d) {
  // Without the scope, each text written here would come back as EN_CHANGE or a name change and
  // commit the rounded display value over the stored one.
  dialog_frame::RefreshScope scope(dialog);
  const CustomPaperEntry* p = Current(d);
  const Shown how = ShownOf(d, p);
  for (int axis = 0; axis < 2; ++axis) {
    const INT32 lo = ShownLow(d, how, axis), hi = ShownHigh(d, how, axis);
    const std::u16string a = Format(how, lo), b = Format(how, hi);
    SendDlgItemMessageW(dialog, kAxes[axis].spin, UDM_SETRANGE32, WPARAM(lo), LPARAM(hi));
    // Typing is limited to the length of the longer bound, decimals included.
    SendDlgItemMessageW(dialog, kAxes[axis].edit, EM_LIMITTEXT, std::max(a.size(), b.size()), 0);
    const std::u16string label = (IsInch(how) ? u"inch [" : u"mm [") + a + u"..." + b + u"]";
    SetDlgItemTextW(dialog, kAxes[axis].label, label.c_str());
    // With no paper the range and its unit still show, but the edits are blank.
    if (!p) {
      SetDlgItemTextW(dialog, kAxes[axis].edit, u"");
      continue;
    }
    INT32 v = ToShown(how, axis ? p->nLength : p->nWidth);
    // An inch value is pulled into the shown range. Millimetres show as stored, so a size outside
    // the range stays visible.
    if (IsInch(how)) v = Clamp(d, how, axis, v);
    SetDlgItemTextW(dialog, kAxes[axis].edit, Format(how, v).c_str());
    SendDlgItemMessageW(dialog, kAxes[axis].spin, UDM_SETPOS32, 0, v);
  }
  CheckDlgButton(dialog, kInches, IsInch(how) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kMillimetres, IsInch(how) ? BST_UNCHECKED : BST_CHECKED);
  SetDlgItemTextW(dialog, kName, p ? Name(*p).c_str() : u"");
}

// A paper without a usable name locks the list, Add and OK, so it must be named or deleted before
// the user can move on. Delete therefore does not depend on the name.
void UpdateStates(HWND dialog, CustomPaperDialog* d) {
  const CustomPaperEntry* p = Current(d);
  for (int id : {kNameLabel, kName, kWidthLabel, kWidth, kWidthSpin, kLengthLabel, kLength, kLengthSpin, kMillimetres,
                 kInches})
    EnableWindow(GetDlgItem(dialog, id), p ? TRUE : FALSE);
  const int n = int(d->papers.size());
  // With no paper selected there is nothing to name, so Add and OK stay available.
  const bool named = !p || HasNonSpace(Name(*p));
  ShowWindow(GetDlgItem(dialog, kFullStop), n >= kMostPapers ? SW_SHOW : SW_HIDE);
  EnableWindow(GetDlgItem(dialog, kAdd), n < kMostPapers && named ? TRUE : FALSE);
  EnableWindow(GetDlgItem(dialog, IDOK), named ? TRUE : FALSE);
  EnableWindow(GetDlgItem(dialog, kList), named && n > 0 ? TRUE : FALSE);
  EnableWindow(GetDlgItem(dialog, kListLabel), named && n > 0 ? TRUE : FALSE);
  EnableWindow(GetDlgItem(dialog, kDelete), n > 0 ? TRUE : FALSE);
  DispHint(dialog, d->ctx, kTemplate, TRUE);
}

// --- Commits -------------------------------------------------------------

// The size of the edit into the current paper: its margins are kept. With
// clamp (a unit change), only a size outside the range changes, to the
// nearer bound.
void Commit(HWND dialog, CustomPaperDialog* d, int axis, bool clamp) {
  // Works in three steps: the text is parsed in the paper's unit, converted to micrometres, then
  // fitted to the exact limits, which may not fall on a step of the display.
  CustomPaperEntry* p = Current(d);
  if (!p) return;
  const Shown how = ShownOf(d, p);
  std::u16string text = WindowText(dialog, kAxes[axis].edit);
  if (text.empty()) text = u"0";
  INT32 v = Parse(how, text);
  if (clamp) v = Clamp(d, how, axis, v);
  INT32 um = FromShown(how, v);
  const INT32 lowUm = Low(d, axis) * 100, highUm = High(d, axis) * 100;
  if (IsInch(how)) {
    // Inch steps can overshoot the limit: with a top of 297 mm, 11.70 inch is 297180 um and is
    // stored as 297000.
    um = std::min(um, highUm);
  } else if (how == Shown::kWhole) {
    // The shown bound stands for the exact one. If a low limit of 148.5 mm shows as 148, entering
    // 148 stores 148500 um and not 148000. The next line does the same at the top.
    if (v == ShownLow(d, how, axis) && um < lowUm) um = lowUm;
    if (v == ShownHigh(d, how, axis) && um > highUm) um = highUm;
  }
  INT32& size = axis ? p->nLength : p->nWidth;
  // The right or bottom edge of the printable area, measured from the paper's origin; it has to
  // move with the size.
  INT32& far = axis ? p->rcImage[3] : p->rcImage[2];
  // A mere unit change must not alter a size that fits, which the round trip through the display
  // would do, as with 210000 becoming 210058.
  if (clamp && ToShown(how, size) >= ShownLow(d, how, axis) && ToShown(how, size) <= ShownHigh(d, how, axis)) return;
  // Uses the old size, so it must come before the assignment. From 210000 with its edge at 205000
  // to 200000, the edge becomes 195000 and the margin stays 5000.
  far = um + (far - size);
  size = um;
}

// Runs on each change of the text, so half-typed values are stored too: on the way to "210" the
// paper is briefly 2 mm wide. The range is left to Validate for that reason.
void OnEdit(HWND dialog, CustomPaperDialog* d, int axis) {
  CustomPaperEntry* p = Current(d);
  if (!p) return;
  const Shown how = ShownOf(d, p);
  const std::u16string text = WindowText(dialog, kAxes[axis].edit);
  // After typing, the spin control is moved to the typed value so that its next step starts there.
  // An empty edit leaves it where it was.
  if (!d->spin && !text.empty()) {
    dialog_frame::RefreshScope scope(dialog);
    SendDlgItemMessageW(dialog, kAxes[axis].spin, UDM_SETPOS32, 0, Parse(how, text));
  }
  d->spin = false;
  Commit(dialog, d, axis, false);
  SetItem(dialog, d, d->current);
  UpdateStates(dialog, d);
}

// Also runs per keystroke, since the list text and the locks for an unnamed paper both depend on
// the name.
void OnName(HWND dialog, CustomPaperDialog* d) {
  CustomPaperEntry* p = Current(d);
  if (!p) return;
  std::u16string name = WindowText(dialog, kName).substr(0, kNameUnits - 1);
  // Clearing the whole field first removes the tail of a longer old name and supplies the
  // terminator.
  std::memset(p->szName, 0, sizeof p->szName);
  std::memcpy(p->szName, name.data(), name.size() * 2);
  SetItem(dialog, d, d->current);
  UpdateStates(dialog, d);
}

// The new unit is in the entry while the constraints run and is taken back when they refuse it.
// The refresh afterwards then also puts the radio buttons back.
void OnUnit(HWND dialog, CustomPaperDialog* d, int button) {
  CustomPaperEntry* p = Current(d);
  if (!p) return;
  const INT16 old = p->nUnit;
  p->nUnit = button == kInches ? 1 : 0;
  const int r = DoConstraints(0, dialog, d->tooltip, WORD(button), -1);
  if (r == kCstRefused || r == kCstConflict) p->nUnit = old;
  // Has to come before the commits, because they read the edits in the new unit. Otherwise "210"
  // left from millimetres would be read as 210 inches.
  RefreshAll(dialog, d);
  Commit(dialog, d, 0, true);
  Commit(dialog, d, 1, true);
  SetItem(dialog, d, d->current);
  // Shows what the commits stored, in case a size was moved to a bound.
  RefreshAll(dialog, d);
  UpdateStates(dialog, d);
}

// --- Checks --------------------------------------------------------------

void Focus(HWND dialog, int id) {
  SetFocus(GetDlgItem(dialog, id));
  SendDlgItemMessageW(dialog, id, EM_SETSEL, 0, -1);
}

// Names a custom paper may not take: the model's papers and output papers,
// the other papers of the list and, outside host mode, the print server's
// forms that are not the stored custom papers.
bool NameTaken(const CustomPaperDialog* d, const std::u16string& name) {
  const ModelTable* mt = g_pModelTable;
  for (int i = 0; mt && i < 4096; ++i) {
    const PaperSizeEntry* p = PaperListAt(mt, i);
    if (!p) break;
    // The search for the terminator is bounded by the 48 units of the field, so a completely
    // filled name is still read correctly.
    if (SameNoCase(std::u16string(p->szName, std::find(p->szName, p->szName + 48, u'\0')), name)) return true;
  }
  for (int i = 0; mt; ++i) {
    const auto* o = reinterpret_cast<const OutPaperSizeEntry*>(OptionListAt(mt->pOutPaperSizeList, i));
    if (!o) break;
    if (SameNoCase(std::u16string(o->szName, std::find(o->szName, o->szName + 48, u'\0')), name)) return true;
  }
  // The current paper is left out, as it would otherwise clash with itself.
  for (size_t i = 0; i < d->papers.size(); ++i)
    if (int(i) != d->current && SameNoCase(Name(*d->papers[i]), name)) return true;
  if (GetSheetHostMode(d->ctx)) return false;
  const HANDLE printer = GetSheetPrinterHandle(d->ctx);
  DWORD needed = 0, count = 0;
  if (!printer || printer == INVALID_HANDLE_VALUE) return false;
  // The first call has no buffer and only asks for the size needed. If the forms cannot be read,
  // the name counts as free.
  EnumFormsW(printer, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> forms(needed);
  if (!needed || !EnumFormsW(printer, 1, forms.data(), needed, &needed, &count)) return false;
  const auto* f = reinterpret_cast<const FORM_INFO_1W*>(forms.data());
  for (DWORD i = 0; i < count; ++i) {
    if (!f[i].pName || !SameNoCase(f[i].pName, name)) continue;
    // Forms of the stored custom papers are no obstacle, since OnOk replaces them. Without this
    // exception an unchanged stored paper would be refused because of its own form.
    bool stored = false;
    for (int k = 0; k < CustomPaperCount(&d->registered); ++k)
      stored = stored || SameNoCase(Name(d->registered.Entries[k]), f[i].pName);
    if (!stored) return true;
  }
  return false;
}

void ShowRangeWarning(HWND dialog, CustomPaperDialog* d, int axis) {
  const Shown how = ShownOf(d, Current(d));
  paper_units::ShowRangeWarning(dialog, axis, IsInch(how), Format(how, ShownLow(d, how, axis)),
                                Format(how, ShownHigh(d, how, axis)));
}

// The current paper may be left, added after or stored: its name, its
// shape and its sizes; false after a message, with the focus moved.
bool Validate(HWND dialog, CustomPaperDialog* d) {
  // Having no current paper passes, so Add and OK work on an empty list. Otherwise the first
  // failing check shows its message and ends the validation.
  CustomPaperEntry* p = Current(d);
  if (!p) return true;
  const std::u16string name = Name(*p);
  if (!HasNonSpace(name) || NameTaken(d, name)) {
    ShowModelMessageBoxText(dialog, 1, 240, 0, MB_ICONWARNING, name.c_str(), nullptr);
    Focus(dialog, kName);
    return false;
  }
  // Equal sides pass. A zero answer from the warning box lets the check go on to the sizes.
  if (g_pModelTable && g_pModelTable->bPaperLLargerThanW && p->nLength < p->nWidth &&
      ShowModelWarningBox(dialog, 1 * kMessageSlotUnits, 220 * kMessageSlotUnits, 0)) {
    Focus(dialog, kWidth);
    return false;
  }
  const Shown how = ShownOf(d, p);
  for (int axis = 0; axis < 2; ++axis) {
    const INT32 v = ToShown(how, axis ? p->nLength : p->nWidth);
    const INT32 um = axis ? p->nLength : p->nWidth;
    // For whole millimetres the slack admits exactly what rounds to the limit: with limits of 100
    // and 297 mm, 99500 and 297499 um pass. Tenths compare exact micrometres, and inches compare
    // the shown values.
    const bool inRange = how == Shown::kTenths || how == Shown::kWhole
                             ? um >= Low(d, axis) * 100 - (how == Shown::kWhole ? 500 : 0) &&
                                   um <= High(d, axis) * 100 + (how == Shown::kWhole ? 499 : 0)
                             : v >= ShownLow(d, how, axis) && v <= ShownHigh(d, how, axis);
    // The edit is looked at as well, because a cleared one is merely stored as 0.
    if (WindowText(dialog, kAxes[axis].edit).empty() || !inRange) {
      ShowRangeWarning(dialog, d, axis);
      Focus(dialog, kAxes[axis].edit);
      return false;
    }
  }
  return true;
}

// The long-paper width question and the constraint check of the sizes.
bool CheckSizes(HWND dialog, CustomPaperDialog* d) {
  CustomPaperEntry* p = Current(d);
  if (!p) return true;
  const ModelTable* mt = g_pModelTable;
  if (mt && mt->bUseLongLengthPaper) {
    // Rounded from micrometres to tenths of a millimetre, the unit of the model's long-paper
    // limits.
    const INT32 length = (p->nLength + 50) / 100, width = (p->nWidth + 50) / 100;
    // The question arises only for a length within the long-paper range whose width lies outside
    // the limits for it.
    if (length >= mt->wLongPaperLengthMin && length <= mt->wLongPaperLengthMax &&
        (width < mt->wLongPaperWidthMin || width > mt->wLongPaperWidthMax)) {
      const bool below = width < mt->wLongPaperWidthMin;
      if (!AskLongPaperWidth(dialog, below)) {
        Focus(dialog, kWidth);
        return false;
      }
      // On agreement the width goes to the bound it missed, and the right edge moves along so that
      // the margin is kept.
      const INT32 bound = (below ? mt->wLongPaperWidthMin : mt->wLongPaperWidthMax) * 100;
      p->rcImage[2] = bound + (p->rcImage[2] - p->nWidth);
      p->nWidth = bound;
    }
  }
  // Taken after the width adjustment, so a refusal undoes what the constraint run did to the entry
  // but keeps the agreed width.
  const CustomPaperEntry before = *p;
  const int r = DoConstraints(0, dialog, d->tooltip, kLength, -1);
  if (r == kCstRefused) {
    *p = before;
    Focus(dialog, kWidth);
    return false;
  }
  return true;
}

// Does no checking of the paper being left; OnSelect and OnAdd do that beforehand. An index of -1
// clears the selection.
void Select(HWND dialog, CustomPaperDialog* d, int index) {
  d->current = index;
  g_CustomPaperSelection = index;
  {
    dialog_frame::RefreshScope scope(dialog);
    SendDlgItemMessageW(dialog, kList, LB_SETCURSEL, WPARAM(index), 0);
  }
  RefreshAll(dialog, d);
  UpdateStates(dialog, d);
}

// The list box has already moved its highlight when this runs, so a refused change must set it
// back to the current paper.
void OnSelect(HWND dialog, CustomPaperDialog* d) {
  const int chosen = int(SendDlgItemMessageW(dialog, kList, LB_GETCURSEL, 0, 0));
  if (chosen == d->current) return;
  if (!Validate(dialog, d) || !CheckSizes(dialog, d)) {
    dialog_frame::RefreshScope scope(dialog);
    SendDlgItemMessageW(dialog, kList, LB_SETCURSEL, WPARAM(d->current), 0);
    return;
  }
  // CheckSizes may have changed the width of the paper being left, so its list text is rebuilt.
  if (Current(d)) SetItem(dialog, d, d->current);
  Select(dialog, d, chosen);
}

void OnAdd(HWND dialog, CustomPaperDialog* d) {
  // The new paper starts as a copy of the current one, so that one has to be in order first.
  if (!Validate(dialog, d) || !CheckSizes(dialog, d)) return;
  if (int(d->papers.size()) >= kMostPapers) return;
  auto paper = std::make_unique<CustomPaperEntry>();
  if (const CustomPaperEntry* p = Current(d)) {
    *paper = *p;
  } else {
    const OEMDEV* def = GetSheetDefaultDocSettings(d->ctx);
    // Tenths of a millimetre to micrometres. Without default settings 2100 by 2970 gives 210000 by
    // 297000, an A4 sheet.
    paper->nWidth = (def ? def->sizInUserDefPaperMM.cx : 2100) * 100;
    paper->nLength = (def ? def->sizInUserDefPaperMM.cy : 2970) * 100;
    const INT32* m = g_pModelTable ? g_pModelTable->rcUserPaperPrintable : nullptr;
    // The model gives four margins. Left and top serve directly as edges, while right and bottom
    // are subtracted from the size.
    paper->rcImage[0] = m ? m[0] * 100 : 0;
    paper->rcImage[1] = m ? m[1] * 100 : 0;
    paper->rcImage[2] = paper->nWidth - (m ? m[2] * 100 : 0);
    paper->rcImage[3] = paper->nLength - (m ? m[3] * 100 : 0);
    paper->nUnit = IsInchLocale() ? 1 : 0;
  }
  // A copy must not keep its source's name. The blank name also locks OK and the list until the
  // user enters one.
  std::memset(paper->szName, 0, sizeof paper->szName);
  INT16 id = 512;
  // Takes the lowest number from 512 to 521 that no paper in the list uses, so numbers of deleted
  // papers are used again.
  for (; id <= 521; ++id) {
    bool used = false;
    for (const auto& p : d->papers) used = used || p->nPaper == id;
    if (!used) break;
  }
  paper->nPaper = id;
  d->papers.push_back(std::move(paper));
  FillList(dialog, d);
  Select(dialog, d, int(d->papers.size()) - 1);
  SetFocus(GetDlgItem(dialog, kName));
}

// The paper is not validated, so one with a bad name or size can still be removed.
void OnDelete(HWND dialog, CustomPaperDialog* d) {
  const CustomPaperEntry* p = Current(d);
  if (!p) return;
  const std::u16string name = WindowText(dialog, kName).substr(0, kNameUnits - 1);
  if (ShowModelMessageBoxText(dialog, 5, 6, 330, MB_YESNO | MB_ICONQUESTION, name.c_str(), nullptr) == IDNO) return;
  d->papers.erase(d->papers.begin() + d->current);
  // The paper that moved up into the gap is selected, or the last one if the end was deleted:
  // removing index 2 of three selects 1.
  const int next = d->papers.empty() ? -1 : std::min<int>(d->current, int(d->papers.size()) - 1);
  d->current = next;
  // Must follow the erase directly, as the old list item still points to the freed entry. It also
  // reads current, which is why that is set first.
  FillList(dialog, d);
  DoConstraints(0, dialog, d->tooltip, 0, -1);
  Select(dialog, d, next);
  SetFocus(GetDlgItem(dialog, d->papers.empty() ? kAdd : kList));
}

// OK: the papers become the printer's "CustomPaperData" and its forms. The
// value is written first; only once it is stored are the forms of the old
// papers replaced by forms of the new ones.
void OnOk(HWND dialog, CustomPaperDialog* d) {
  if (!Validate(dialog, d) || !CheckSizes(dialog, d)) {
    dialog_frame::RefreshScope scope(dialog);
    SendDlgItemMessageW(dialog, kList, LB_SETCURSEL, WPARAM(d->current), 0);
    return;
  }
  d->current = -1;
  g_CustomPaperSelection = -1;
  CustomPaperBlock block{};
  // The whole fixed-size block is written, and nCount tells how many of its entries are in use.
  block.nCount = INT16(std::min<size_t>(d->papers.size(), kMostPapers));
  for (int i = 0; i < block.nCount; ++i) block.Entries[i] = *d->papers[size_t(i)];
  const HANDLE printer = GetSheetPrinterHandle(d->ctx);
  const bool written = printer && printer != INVALID_HANDLE_VALUE &&
                       SetPrinterDataW(printer, u"CustomPaperData", REG_BINARY, reinterpret_cast<const BYTE*>(&block),
                                       sizeof block) == ERROR_SUCCESS;
  if (written && !GetSheetHostMode(d->ctx)) {
    // All earlier forms go before any is added, so a renamed or deleted paper leaves no form
    // behind and a kept name can be added again.
    for (int i = 0; i < CustomPaperCount(&d->registered); ++i) {
      const std::u16string name = Name(d->registered.Entries[i]);
      DWORD needed = 0;
      // Asked without a buffer, an existing form makes the call fail with
      // ERROR_INSUFFICIENT_BUFFER, so that error means the form is there.
      if (GetFormW(printer, name.c_str(), 1, nullptr, 0, &needed) || GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        DeleteFormW(printer, name.c_str());
    }
    for (int i = 0; i < block.nCount; ++i) {
      const CustomPaperEntry& p = block.Entries[i];
      std::u16string name = Name(p);
      FORM_INFO_1W form{};
      form.Flags = FORM_USER;
      form.pName = name.data();
      // Forms are measured in thousandths of a millimetre, the same unit as the entries, so
      // nothing is converted.
      form.Size = {p.nWidth, p.nLength};
      form.ImageableArea = {p.rcImage[0], p.rcImage[1], p.rcImage[2], p.rcImage[3]};
      AddFormW(printer, 1, reinterpret_cast<LPBYTE>(&form));
    }
  }
  dialog_frame::Finish(dialog, d->tooltip);
  SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
  delete d;
  // The caller gets IDOK only when the value was stored; a failed write ends like Cancel.
  EndDialog(dialog, written ? IDOK : IDCANCEL);
}

// The order matters: the limits and the papers must be in place before the list is filled, since
// the item texts are clamped to the limits. The spin ranges are left to Select, because they
// depend on the selected paper's unit.
BOOL OnInit(HWND dialog, const void* ctx) {
  auto* d = new CustomPaperDialog;
  d->ctx = ctx;
  SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d));
  d->fine = g_pModelTable && g_pModelTable->bPaperFigureMFP;
  GetUserPaperSizeRange(g_pModelTable, &d->low, &d->high);
  CustomPaperBlock stored{};
  const HANDLE printer = GetSheetPrinterHandle(ctx);
  if (printer && printer != INVALID_HANDLE_VALUE) ReadCustomPaperData(printer, &stored);
  d->registered = stored;
  for (int i = 0; i < CustomPaperCount(&stored); ++i) {
    auto p = std::make_unique<CustomPaperEntry>(stored.Entries[i]);
    p->szName[kNameUnits - 1] = 0;  // a stored name is used terminated
    d->papers.push_back(std::move(p));
  }
  d->current = d->papers.empty() ? -1 : 0;
  d->tooltip = dialog_frame::Begin(dialog, ctx, kTemplate, "Dlg_CustomPaper");
  SendDlgItemMessageW(dialog, kName, EM_LIMITTEXT, kTypedNameLimit, 0);
  for (const Axis& a : kAxes) {
    SendDlgItemMessageW(dialog, a.spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, a.edit)), 0);
    SendDlgItemMessageW(dialog, a.spin, UDM_SETBASE, 10, 0);
  }
  INT stop = 200;
  SendDlgItemMessageW(dialog, kList, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
  FillList(dialog, d);
  Select(dialog, d, d->current);
  DoConstraints(0, dialog, d->tooltip, 0, -1);
  DispHint(dialog, ctx, 2225, TRUE);
  return TRUE;
}

}  // namespace

// The device hook sees each message first, and its answer is final when it takes one. lParam of
// WM_INITDIALOG carries the sheet context that OnInit keeps.
INT_PTR CustomPaperDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) return OnInit(dialog, reinterpret_cast<const void*>(lParam));
  CustomPaperDialog* d = StateOf(dialog);
  if (!d) return FALSE;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      // Swallows the notices that the dialog's own writes to its controls cause while a
      // RefreshScope is open.
      if (dialog_frame::Refreshing(dialog)) return TRUE;
      switch (id) {
        case IDOK: OnOk(dialog, d); return TRUE;
        case IDCANCEL:
          dialog_frame::Finish(dialog, d->tooltip);
          SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
          g_CustomPaperSelection = -1;
          delete d;
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kHelp: {
          static const int kClip[][2] = {{kListLabel, kClipText}, {kAdd, kClipText},        {kDelete, kClipText},
                                         {kSetting, kClipText},   {kNameLabel, kClipText},  {kWidthLabel, kClipText},
                                         {kLengthLabel, kClipText}, {kMillimetres, kClipRadio}, {kInches, kClipRadio}};
          dialog_frame::Help(dialog, d->ctx, 8090, u"Custom Paper Setting Dialog", kClip, int(std::size(kClip)));
          return TRUE;
        }
        case kAdd: OnAdd(dialog, d); return TRUE;
        case kDelete: OnDelete(dialog, d); return TRUE;
        case kList:
          if (code == LBN_SELCHANGE) OnSelect(dialog, d);
          return TRUE;
        case kName:
          if (code == EN_CHANGE) OnName(dialog, d);
          return TRUE;
        case kWidth:
        case kLength:
          if (code == EN_CHANGE) OnEdit(dialog, d, id == kLength ? 1 : 0);
          return TRUE;
        case kMillimetres:
        case kInches:
          if (code == BN_CLICKED) OnUnit(dialog, d, id);
          return TRUE;
        default: return FALSE;
      }
    }
    // The steps are written to the edit here because the value is a scaled integer: in tenths,
    // 2100 plus 1 must read "210.1".
    case WM_NOTIFY: {
      const auto* h = reinterpret_cast<const NMHDR*>(lParam);
      if (!h || h->code != UINT(UDN_DELTAPOS)) return FALSE;
      const auto* step = reinterpret_cast<const NMUPDOWN*>(h);
      const int axis = h->idFrom == UINT_PTR(kLengthSpin) ? 1 : 0;
      const Shown how = ShownOf(d, Current(d));
      const INT32 v = Clamp(d, how, axis, step->iPos + step->iDelta);
      // Setting the text sends EN_CHANGE at once, and OnEdit commits the value from there. The
      // flag only keeps it from repositioning a control that is in the middle of its own step.
      d->spin = true;
      SetDlgItemTextW(dialog, kAxes[axis].edit, Format(how, v).c_str());
      d->spin = false;
      // Zero lets the spin control carry out its step. It is set last because messages handled in
      // between could overwrite the result.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!draw || draw->CtlID != 1015) return FALSE;
      DrawHintIcon(dialog, draw);
      return TRUE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds); return FALSE;
    // Reached with a live state only when the window goes away without OK or Cancel; the edits are
    // then dropped as on Cancel.
    case WM_DESTROY:
      dialog_frame::Finish(dialog, d->tooltip);
      SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
      g_CustomPaperSelection = -1;
      delete d;
      return FALSE;
    default: return FALSE;
  }
}
