// The child pages of the colour adjustment dialog that edit the adjustment
// group: colour matching (147: type, brightness, contrast, saturation with
// previews), CMYK balance (148), others (149: pure black, screen, smoothing)
// and the third object's choices (162).
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "constraints/constraints.h"
#include "constraints/cst_items.h"
#include "constraints/feature_items.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "dialogs/colour_adjust.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "model/disp_strings.h"
#include "model/model_table.h"
#include "model/number_text.h"
#include "model/option_texts.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/resource.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"

namespace {

using namespace colour_adjust;

constexpr int kDefault = 1032;
constexpr INT32 kMatchPage = 147, kBalancePage = 148, kOthersPage = 149, kEachEtcPage = 162;
constexpr int kTypeLabel = 1742, kTypeCombo = 1744, kTypeStop = 2281;
constexpr int kPureBlackLabel = 1776, kPureBlack = 1777, kScreen = 1748, kSmoothingLabel = 1750,
              kSmoothing = 1752, kPureBlackStop = 2282, kSmoothingStop = 2221;
constexpr int kMatchBalance = 1887, kScreenSmooth = 1889;

// One slider value: trackbar, edit with its up-down buddy, the two range
// labels, the stop icon, the preview or swatch and its bitmaps, and the
// range message.
struct Slider {
  // DrawItem hands the mask to DrawAdjustmentPreview only on the matching page, so the balance
  // rows leave it 0.
  INT32 page;
  int trackbar, edit, upDown, minLabel, maxLabel, stop, picture, image, mask;
  INT32 rangeMessage;
};
// A row's position is the slider index SliderField switches on, so a row moved here needs its case
// moved there too. Index 0 is brightness (trackbar 1733) and index 3 is cyan (trackbar 1755). The
// four balance rows share one stop icon, 2226.
constexpr Slider kSliders[] = {
    {kMatchPage, 1733, 1453, 1454, 1456, 1457, 2231, 2024, 485, 486, 80},
    {kMatchPage, 1734, 1459, 1460, 1462, 1463, 2232, 2025, 489, 490, 81},
    {kMatchPage, 1472, 1478, 1479, 1474, 1476, 2233, 2026, 487, 488, 82},
    {kBalancePage, 1755, 1756, 1757, 1774, 1775, 2226, 1778, 457, 0, 85},
    {kBalancePage, 1760, 1761, 1762, 1764, 1765, 2226, 1593, 459, 0, 84},
    {kBalancePage, 1767, 1771, 1772, 1768, 1770, 2226, 1596, 461, 0, 83},
    {kBalancePage, 1483, 1487, 1488, 1484, 1485, 2226, 1598, 455, 0, 86},
};
constexpr int kMinValue = -9, kMaxValue = 9;

// The group's field of a slider (brightness, contrast, saturation; cyan,
// magenta, yellow, black).
INT8* SliderField(const Group& g, size_t slider) {
  switch (slider) {
    case 0: return g.match ? &g.match->nBrightness : nullptr;
    case 1: return g.match ? &g.match->nContrast : nullptr;
    case 2: return g.match ? &g.match->nSaturation : nullptr;
    case 3: return g.balance ? &g.balance->nCyan : nullptr;
    case 4: return g.balance ? &g.balance->nMagenta : nullptr;
    case 5: return g.balance ? &g.balance->nYellow : nullptr;
    case 6: return g.balance ? &g.balance->nBlack : nullptr;
    default: return nullptr;
  }
}

// Controls handed to DisablePermissionList by ApplyRules. Each of these lists ends with 0 and
// includes the Default button, so a new control id must go before the final 0.
constexpr int kMatchLocked[] = {1742, 1744, 1452, 1733, 1456, 1457, 1453, 1454, 1458, 1734, 1462,
                                1463, 1459, 1460, 1470, 1472, 1474, 1476, 1478, 1479, kDefault, 0};
constexpr int kBalanceLocked[] = {1755, 1756, 1757, 1774, 1775, 1778, 1760, 1761, 1762, 1764, 1765, 1593,
                                  1767, 1771, 1772, 1768, 1770, 1596, 1483, 1487, 1488, 1484, 1485, 1598,
                                  1773, 1759, 1763, 1482, kDefault, 0};
constexpr int kOthersLocked[] = {1776, 1777, 1746, 1748, 1750, 1752, kDefault, 0};
constexpr int kEachEtcLocked[] = {1883, 1885, 1887, 1889, kDefault, 0};

// Page 162 has no case of its own: it is what the default branch serves.
const int* LockedOf(INT32 page) {
  switch (page) {
    case kMatchPage: return kMatchLocked;
    case kBalancePage: return kBalanceLocked;
    case kOthersPage: return kOthersLocked;
    default: return kEachEtcLocked;
  }
}

// Start stores this context at WM_INITDIALOG. The settings, the sheet kind and the hints are all
// reached through it, so nothing here may use them before Start has run.
const void* Ctx(HWND page) { return reinterpret_cast<const void*>(GetWindowLongPtrW(page, DWLP_USER)); }
OEMDEV* Settings(HWND page) { return GetSheetDocSettings(Ctx(page)); }
bool FaxSheet(HWND page) { return GetSheetKind(Ctx(page)) == SheetKind::Fax; }
HWND Dialog(HWND page) { return GetParent(page); }

void Texts(HWND page) {
  ReplaceDlgDispStringCmn(page, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_ColorAdjust")) ReplaceDlgDispString(page, table);
}

void Hint(HWND page, INT32 id) { DispHint(Dialog(page), Ctx(page), id, TRUE); }

// Sets a combo's selection to the entry whose record has the value; none
// when no entry has it.
void ShowCombo(HWND page, int combo, INT32 value) {
  // A selection of -1 clears the combo, so a value missing from the list shows as blank and not as
  // the previous choice.
  if (HWND c = GetDlgItem(page, combo))
    if (SelectItemByValue(c, value) < 0) SendMessageW(c, CB_SETCURSEL, WPARAM(-1), 0);
}
const FeatureOptionHead* ComboChoice(HWND page, int combo) {
  HWND c = GetDlgItem(page, combo);
  return c ? static_cast<const FeatureOptionHead*>(SelectedItemData(c)) : nullptr;
}
void Fill(HWND page, int combo, const void* list) {
  if (HWND c = GetDlgItem(page, combo)) {
    FillOptionCombo(c, list);
    // The same 16 pixels that PageProc answers to WM_MEASUREITEM; change both together.
    SendMessageW(c, CB_SETITEMHEIGHT, 0, 16);
  }
}

// Callers write the new value first and ask the rules afterwards, so either of these results means
// they must put the old value back.
bool Refused(int r) { return r == kCstRefused || r == kCstConflict; }

// --- Slider pages (147, 148) ---

void ShowSliderValue(HWND page, const Slider& sl, INT32 value) {
  SendMessageW(GetDlgItem(page, sl.upDown), UDM_SETPOS32, 0, value);
  WCHAR text[16] = {};
  wsprintfW(text, u"%d", value);
  SetDlgItemTextW(page, sl.edit, text);
  SendMessageW(GetDlgItem(page, sl.trackbar), TBM_SETPOS, TRUE, value);
}

// The number an edit holds when it is one from -9 to 9.
bool ReadSlider(HWND page, const Slider& sl, INT32* value) {
  INT32 v = 0;
  // On failure the caller's value stays as it was. A 12 in the edit is a number but fails the
  // range test, just as text that is no number fails the read.
  if (!dialog_frame::ReadEditNumber(page, sl.edit, &v) || v < kMinValue || v > kMaxValue) return false;
  *value = v;
  return true;
}

void RepaintPicture(HWND page, const Slider& sl) { InvalidateRect(GetDlgItem(page, sl.picture), nullptr, FALSE); }

// A slider whose group is absent is passed over, so its controls keep what they last showed. The
// combo pages differ: they clear the selection in that case.
void ShowSliderPage(HWND page, INT32 id) {
  OEMDEV* s = Settings(page);
  const Group g = GroupOf(s);
  if (id == kMatchPage && g.match) ShowCombo(page, kTypeCombo, g.match->nType);
  for (size_t i = 0; i < std::size(kSliders); ++i) {
    const Slider& sl = kSliders[i];
    if (sl.page != id) continue;
    if (INT8* f = SliderField(g, i)) ShowSliderValue(page, sl, *f);
  }
}

// Prepares ranges, labels and the type list first and shows the values last. The order matters: a
// trackbar clamps a position to its current range, so -5 set against the initial range of 0 to 100
// would end at 0.
void RefreshSliderPage(HWND page, INT32 id) {
  Texts(page);
  Hint(page, id);
  WCHAR text[16] = {};
  for (const Slider& sl : kSliders) {
    if (sl.page != id) continue;
    SendDlgItemMessageW(page, sl.edit, EM_LIMITTEXT, WPARAM(GetMaxDigitCount(kMinValue, kMaxValue)), 0);
    SendDlgItemMessageW(page, sl.upDown, UDM_SETRANGE32, WPARAM(kMinValue), kMaxValue);
    HWND tb = GetDlgItem(page, sl.trackbar);
    SendMessageW(tb, TBM_SETRANGEMIN, FALSE, kMinValue);
    // The first range message asks for no redraw and this one does, so the trackbar is drawn once
    // with both ends in place.
    SendMessageW(tb, TBM_SETRANGEMAX, TRUE, kMaxValue);
    SendMessageW(tb, TBM_SETTICFREQ, 1, 0);
    SendMessageW(tb, TBM_SETLINESIZE, 0, 1);
    // With page and line size both 1, a click beside the thumb moves the value by one, just as an
    // arrow key does.
    SendMessageW(tb, TBM_SETPAGESIZE, 0, 1);
    wsprintfW(text, u"%d", kMinValue);
    SetDlgItemTextW(page, sl.minLabel, text);
    // %d prints the minus of -9 by itself but never a plus, so the upper label adds one: "+9".
    wsprintfW(text, u"+%d", kMaxValue);
    SetDlgItemTextW(page, sl.maxLabel, text);
    // One acceleration step from second 0 with increment 1: holding the arrow down keeps counting
    // by ones and never speeds up.
    UDACCEL accel{0, 1};
    SendDlgItemMessageW(page, sl.upDown, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&accel));
  }
  if (id == kMatchPage) Fill(page, kTypeCombo, g_ColAdjColorMatchTypeList);
  ShowSliderPage(page, id);
}

// An edit change: a number from -9 to 9 is stored at once.
void OnSliderEdit(HWND page, size_t slider) {
  const Slider& sl = kSliders[slider];
  INT32 v = 0;
  // Texts set by a refresh are not user input and must not be stored. Half-typed or out-of-range
  // text is ignored here without a warning, the setting keeps its last good number, and
  // CheckSliderPage reports the text when the page is committed.
  if (dialog_frame::Refreshing(page) || !ReadSlider(page, sl, &v)) return;
  INT8* f = SliderField(GroupOf(Settings(page)), slider);
  if (!f) return;
  *f = INT8(v);
  // Moving the thumb by message sends no WM_HSCROLL, so this does not loop back. The edit is left
  // alone, since rewriting it would disturb the typing.
  SendMessageW(GetDlgItem(page, sl.trackbar), TBM_SETPOS, TRUE, v);
  RepaintPicture(page, sl);
}

// Whether a slider's edit belongs to the page's layout (the matching page
// hides its sliders on some sheets), whether or not the page is shown now.
bool SliderShown(HWND page, const Slider& sl) {
  // Reads the control's own style bit because IsWindowVisible would also be false while a parent
  // window is hidden. A missing edit yields style 0 and counts as not shown.
  return (GetWindowLongW(GetDlgItem(page, sl.edit), GWL_STYLE) & WS_VISIBLE) != 0;
}

// Checks every slider in table order; the first that holds no number from
// -9 to 9 is named to the user and focused, and the page refuses.
bool CheckSliderPage(HWND page, INT32 id) {
  OEMDEV* s = Settings(page);
  const Group g = GroupOf(s);
  // Sliders skipped by the first pass keep a 0 here that was never read from an edit, so it must
  // not reach the settings.
  INT32 values[std::size(kSliders)] = {};
  for (size_t i = 0; i < std::size(kSliders); ++i) {
    const Slider& sl = kSliders[i];
    if (sl.page != id || !SliderField(g, i) || !SliderShown(page, sl)) continue;
    // Nothing is stored until every slider has passed. With brightness 3 and contrast 12, the
    // warning names contrast, and this function writes neither value nor the matching type.
    if (!ReadSlider(page, sl, &values[i])) {
      dialog_parts::ShowRangeWarning(page, sl.rangeMessage, u"\n", {kMinValue, kMaxValue});
      FocusDlgItem(page, sl.edit);
      return false;
    }
  }
  // Without a selected entry the type stays as it is.
  if (id == kMatchPage && g.match)
    if (const FeatureOptionHead* o = ComboChoice(page, kTypeCombo)) g.match->nType = BYTE(o->nValue);
  // Repeats the conditions of the first pass. Dropping the SliderShown test, for example, would
  // overwrite the values of hidden sliders with 0.
  for (size_t i = 0; i < std::size(kSliders); ++i)
    if (kSliders[i].page == id && SliderShown(page, kSliders[i]))
      if (INT8* f = SliderField(g, i)) *f = INT8(values[i]);
  return true;
}

// Handles a new matching type: checks the sliders, stores the type, asks the constraint rules and
// takes the type back if they refuse.
void OnMatchType(HWND page) {
  OEMDEV* s = Settings(page);
  const Group g = GroupOf(s);
  if (!g.match) return;
  // Must be read before CheckSliderPage, which on success already stores the type now chosen in
  // the combo.
  const BYTE old = g.match->nType;
  // A bad slider number cancels the type change as well. The combo returns to the old type while
  // the focus waits in the faulty edit.
  if (!CheckSliderPage(page, kMatchPage)) {
    g.match->nType = old;
    ShowCombo(page, kTypeCombo, old);
    return;
  }
  if (const FeatureOptionHead* o = ComboChoice(page, kTypeCombo)) g.match->nType = BYTE(o->nValue);
  // The constraint rules read the matching type of all objects.
  const bool object = s->ColorAdjustMFP.nMatchSettings == 1;
  const BYTE all = s->ColorAdjustMFP.MatchAll.nType;
  // Lends the object's type to the all-objects field just for the DoConstraints call. If that
  // field holds 0 and the object gets 2, the rules see 2 and the field is 0 again afterwards. A
  // return added between here and the restore would leave the borrowed value in the settings.
  if (object) s->ColorAdjustMFP.MatchAll.nType = g.match->nType;
  const int r = DoConstraints(0, page, nullptr, kTypeCombo, -1);
  if (object) s->ColorAdjustMFP.MatchAll.nType = all;
  if (Refused(r)) {
    g.match->nType = old;
    ShowCombo(page, kTypeCombo, old);
  }
  Hint(page, kMatchPage);
  // Compared after a possible rollback, so a refused choice, or picking the same type again, does
  // not mark the preset as changed.
  if (g.match->nType != old) MarkPresetChanged(Dialog(page), s);
  UpdateColorAdjustControls(Dialog(page));
}

// --- Combo pages (149, 162) ---

struct ComboField {
  INT32 page;
  int combo;
  const void* list;
};
// One table drives filling, showing, committing and dispatching. A new combo also needs a branch
// in ComboTarget and a case in DrawItem.
const ComboField kCombos[] = {{kOthersPage, kPureBlack, g_PureBlackList},
                              {kOthersPage, kScreen, g_ColAdjScreenList},
                              {kOthersPage, kSmoothing, g_ColAdjSmoothingList},
                              {kEachEtcPage, kMatchBalance, g_ColAdjMatchBalanceList},
                              {kEachEtcPage, kScreenSmooth, g_ColAdjScreenSmoothList}};

INT8* ComboTarget(OEMDEV* s, int combo) {
  if (!s) return nullptr;
  // The two fields of page 162 are found without a group, so they are tested before the group is
  // looked up. The other combos yield null when the group has no such part.
  if (combo == kMatchBalance) return &s->ColorAdjustMFP.EachEtc.nMatchBalance;
  if (combo == kScreenSmooth) return &s->ColorAdjustMFP.EachEtc.nScreenSmooth;
  const Group g = GroupOf(s);
  if (!g.others) return nullptr;
  if (combo == kPureBlack) return &g.others->nPureBlack;
  if (combo == kScreen) return &g.others->nScreen;
  // Any combo id not tested above lands on smoothing.
  return &g.others->nSmoothing;
}

void ShowComboPage(HWND page, INT32 id) {
  OEMDEV* s = Settings(page);
  for (const ComboField& c : kCombos)
    if (c.page == id) {
      if (INT8* f = ComboTarget(s, c.combo)) ShowCombo(page, c.combo, *f);
      else SendDlgItemMessageW(page, c.combo, CB_SETCURSEL, WPARAM(-1), 0);
    }
}

void RefreshComboPage(HWND page, INT32 id) {
  Texts(page);
  Hint(page, id);
  for (const ComboField& c : kCombos)
    if (c.page == id) Fill(page, c.combo, c.list);
  // The smoothing controls come back with the page rules.
  if (id == kOthersPage)
    for (int c : {kSmoothingLabel, kSmoothing, kSmoothingStop}) ShowWindow(GetDlgItem(page, c), SW_HIDE);
  // Comes after the filling, because ShowCombo searches the entries the combo holds at that
  // moment.
  ShowComboPage(page, id);
}

// The choice is written before DoConstraints so that the rules judge the new state. A refusal puts
// back both the setting and the combo, and the preset is marked only if the value still differs at
// the end.
void OnCombo(HWND page, INT32 id, int combo) {
  OEMDEV* s = Settings(page);
  INT8* f = ComboTarget(s, combo);
  const FeatureOptionHead* o = ComboChoice(page, combo);
  if (!f || !o) return;
  const INT8 old = *f;
  *f = INT8(o->nValue);
  if (Refused(DoConstraints(0, page, nullptr, WORD(combo), -1))) {
    *f = old;
    ShowCombo(page, combo, old);
  }
  Hint(page, id);
  if (*f != old) MarkPresetChanged(Dialog(page), s);
  UpdateColorAdjustControls(Dialog(page));
}

// Unlike the slider pages this cannot refuse. A combo without a selection, or without a field to
// write to, is skipped.
void CommitComboPage(HWND page, INT32 id) {
  OEMDEV* s = Settings(page);
  for (const ComboField& c : kCombos)
    if (c.page == id)
      if (INT8* f = ComboTarget(s, c.combo))
        if (const FeatureOptionHead* o = ComboChoice(page, c.combo)) *f = INT8(o->nValue);
}

// --- Default ---

void OnDefault(HWND page, INT32 id) {
  FocusDlgItem(page, kDefault);
  OEMDEV* s = Settings(page);
  OEMDEV* def = GetSheetDefaultDocSettings(Ctx(page));
  if (!s || !def) return;
  const bool each = s->ColorAdjustMFP.nMatchSettings == 1;
  // -1 stands for the setting shared by all objects; otherwise it is the index of the object
  // selected in the dialog.
  const int object = each ? SelectedObject(page) : -1;
  bool changed = false;
  // Compares and copies whole structures byte by byte, so one call covers every field of a page.
  // It also records whether anything differed, which decides below whether the rules run and the
  // preset is marked.
  auto copy = [&](auto* to, const auto* from) {
    if (!to || !from) return;
    if (std::memcmp(to, from, sizeof *to) != 0) changed = true;
    std::memcpy(to, from, sizeof *to);
  };
  if (id == kEachEtcPage) {
    // Only an index of 2 or more passes. With objects 0 and 1, with no selection, or with one
    // setting for all objects, nothing is copied.
    if (each && object != 0 && object != 1 && object >= 0) {
      copy(&s->ColorAdjustMFP.EachEtc, &def->ColorAdjustMFP.EachEtc);
    }
  } else if (!(each && (object < 0 || (object == 2 && !IsType2Model())))) {
    // The same index is used on both sides, so an object receives the defaults of that same
    // object. This branch is not reached when objects are separate and none is selected, or when
    // object 2 is selected on a model for which IsType2Model is false.
    const Group to = GroupFor(s, object), from = GroupFor(def, object);
    if (id == kMatchPage) copy(to.match, from.match);
    if (id == kBalancePage) copy(to.balance, from.balance);
    if (id == kOthersPage) copy(to.others, from.others);
  }
  ShowChoice(Dialog(page));
  // Runs even if nothing differed, because an edit may hold text that was never stored. A typed 12
  // is replaced by the stored number here.
  if (id == kMatchPage || id == kBalancePage) ShowSliderPage(page, id);
  else ShowComboPage(page, id);
  if (changed) {
    // No single control caused this change, so 0 is passed for it, and the result is not used
    // since there is no one choice to take back.
    DoConstraints(0, page, nullptr, 0, -1);
    Hint(page, id);
    MarkPresetChanged(Dialog(page), s);
  }
  UpdateColorAdjustControls(Dialog(page));
  InvalidateRect(page, nullptr, FALSE);
}

// --- Page rules and start ---

void ApplyRules(HWND page, INT32 id) {
  OEMDEV* s = Settings(page);
  if (!s) return;
  if (id == kOthersPage) {
    const bool all = s->ColorAdjustMFP.nMatchSettings == 0;
    const int object = SelectedObject(page);
    // Smoothing shows if any one condition holds. With separate objects, no model flag and
    // IsType2Model false, object 2 shows it while objects 0 and 1 do not.
    const bool shown = (g_pModelTable && g_pModelTable->bColAdjSmoothing) || all ||
                       (!IsType2Model() && object != 0 && object != 1);
    for (int c : {kSmoothingLabel, kSmoothing, kSmoothingStop}) ShowWindow(GetDlgItem(page, c), shown ? SW_SHOW : SW_HIDE);
    const int item = g_CstItemIndex.ColAdj_Smoothing;
    // A negative index or an absent item table means that no rule can switch smoothing off.
    const bool unavailable = item >= 0 && g_pConstraintItems && g_pConstraintItems[item].bRuleDisabled == 1;
    // Being shown is not enough: with the model flag set and separate objects, object 0 sees the
    // smoothing combo but greyed.
    const bool enabled = shown && !unavailable && !(!all && object == 0);
    for (int c : {kSmoothingLabel, kSmoothing}) EnableVisibleWindow(GetDlgItem(page, c), enabled);
  }
  // Runs after the enabling above, so that step cannot undo a permission lock.
  dialog_frame::DisablePermissionList(page, Ctx(page), LockedOf(id));
}

void Start(HWND page, INT32 id, const void* ctx) {
  // Comes first because FaxSheet, called further down, reads the context back from here.
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  if (id == kMatchPage || id == kBalancePage || id == kOthersPage) {
    StoreStopIconRect(page, StopIconTable);
    const bool mono = IsMonoModel();
    if (id == kMatchPage) {
      for (int c : {2231, 2232}) RecreateToolWindow(page, c);
      if (!mono)
        for (int c : {2233, 2281}) RecreateToolWindow(page, c);
    }
    if (id == kBalancePage) RecreateToolWindow(page, 2226);
    if (id == kOthersPage) {
      RecreateToolWindow(page, 2221);
      if (!mono) RecreateToolWindow(page, 2282);
    }
  }
  if (id == kMatchPage) {
    // On sheets other than fax the sliders are hidden and the type remains. SliderShown is then
    // false for them, so CheckSliderPage neither checks nor stores them.
    if (!FaxSheet(page)) {
      // The plug-in's sheets leave the sliders to the application.
      for (int c = 1452; c <= 1463; ++c) ShowEnableDlgItem(page, c, FALSE);
      for (int c = 1470; c <= 1480; ++c) ShowEnableDlgItem(page, c, FALSE);
      for (int c : {1733, 1734, 2024, 2025, 2026, 2231, 2232, 2233}) ShowEnableDlgItem(page, c, FALSE);
    } else if (IsMonoModel()) {
      // A fax sheet of a mono model keeps brightness and contrast and loses the type and
      // saturation.
      for (int c : {kTypeLabel, kTypeCombo, kTypeStop, 2026, 2233}) ShowEnableDlgItem(page, c, FALSE);
      for (int c = 1470; c <= 1480; ++c) ShowEnableDlgItem(page, c, FALSE);
    }
  }
  if (id == kOthersPage && IsMonoModel())
    for (int c : {kPureBlackLabel, kPureBlack, kPureBlackStop}) ShowEnableDlgItem(page, c, FALSE);
  if (id != kBalancePage) DoConstraints(0, page, nullptr, 0, -1);
}

BOOL DrawItem(HWND page, INT32 id, const DRAWITEMSTRUCT* item) {
  if (!item) return FALSE;
  const int c = int(item->CtlID);
  for (const Slider& sl : kSliders) {
    if (sl.page != id) continue;
    // On the balance page the first row already matches the shared icon 2226, so it is drawn once
    // per request.
    if (c == sl.stop) {
      ReqDrawStopInfoIcon(page, c, item, StopIconTable);
      return TRUE;
    }
    if (c != sl.picture) continue;
    if (id == kMatchPage) {
      const Group g = GroupOf(Settings(page));
      // Each preview receives its own value and 0 for the other two. With brightness 4 and
      // contrast -2, picture 2024 is drawn with 4, 0, 0 and picture 2025 with 0, -2, 0.
      const int b = c == 2024 && g.match ? g.match->nBrightness : 0;
      const int k = c == 2025 && g.match ? g.match->nContrast : 0;
      const int sat = c == 2026 && g.match ? g.match->nSaturation : 0;
      DrawAdjustmentPreview(item, sl.image, sl.mask, b, k, sat);
    } else {
      // The swatch at its own size, centred at the top.
      HBITMAP bmp = LoadBitmapW(g_hImgResInst, MAKEINTRESOURCEW(sl.image));
      // If the bitmap cannot be loaded the swatch stays undrawn, but the message still counts as
      // handled.
      if (!bmp) return TRUE;
      BITMAP info{};
      GetObjectW(bmp, sizeof info, &info);
      HDC mem = CreateCompatibleDC(item->hDC);
      HGDIOBJ old = SelectObject(mem, bmp);
      // A bitmap 40 wide in an item 60 wide starts 10 from the left edge. One wider than the item
      // gives a negative offset and starts left of it.
      const int x = item->rcItem.left + (item->rcItem.right - item->rcItem.left - info.bmWidth) / 2;
      BitBlt(item->hDC, x, item->rcItem.top, info.bmWidth, info.bmHeight, mem, 0, 0, SRCCOPY);
      // GDI does not delete a bitmap that is still selected into a device context, so the old
      // object goes back before the clean-up.
      SelectObject(mem, old);
      DeleteDC(mem);
      DeleteObject(bmp);
    }
    return TRUE;
  }
  switch (c) {
    case kTypeStop:
    case kPureBlackStop:
    case kSmoothingStop: ReqDrawStopInfoIcon(page, c, item, StopIconTable); return TRUE;
    case kTypeCombo:
    case kPureBlack:
    case kScreen:
    case kSmoothing:
    case kMatchBalance:
    case kScreenSmooth: return DrawOptionItem(item);
    default: return FALSE;
  }
}

// A dialog procedure's return value only says whether the message was handled; the answer the
// sender gets is taken from DWLP_MSGRESULT.
void Accept(HWND page, bool ok) { SetWindowLongPtrW(page, DWLP_MSGRESULT, ok ? 1 : 0); }

// Shared by all four pages. The id selects the slider or the combo functions, and what a page
// knows lives in the settings and its window data, not in static variables.
INT_PTR PageProc(INT32 id, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // lParam carries the sheet context. FALSE tells the dialog manager not to set the focus
    // itself.
    case WM_INITDIALOG: Start(page, id, reinterpret_cast<const void*>(lParam)); return FALSE;
    case WM_PAGE_REFRESH:
      if (id == kMatchPage || id == kBalancePage) RefreshSliderPage(page, id);
      else RefreshComboPage(page, id);
      return TRUE;
    case WM_PAGE_COMMIT: {
      bool ok = true;
      if (id == kMatchPage || id == kBalancePage) ok = CheckSliderPage(page, id);
      else CommitComboPage(page, id);
      Accept(page, ok);
      return ok ? TRUE : FALSE;
    }
    case WM_PAGE_RULES: ApplyRules(page, id); return TRUE;
    case WM_MEASUREITEM:
      if (auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)) m->itemHeight = 16;
      return TRUE;
    case WM_DRAWITEM: return DrawItem(page, id, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    case WM_HSCROLL: {
      for (size_t i = 0; i < std::size(kSliders); ++i) {
        const Slider& sl = kSliders[i];
        if (sl.page != id || reinterpret_cast<HWND>(lParam) != GetDlgItem(page, sl.trackbar)) continue;
        // The position is asked for because wParam carries it only for thumb movements, not for
        // clicks or keys.
        const LRESULT pos = SendMessageW(GetDlgItem(page, sl.trackbar), TBM_GETPOS, 0, 0);
        SendDlgItemMessageW(page, sl.upDown, UDM_SETPOS32, 0, pos);
        WCHAR text[16] = {};
        wsprintfW(text, u"%d", int(pos));
        SetDlgItemTextW(page, sl.edit, text);
        // Setting the text above already raises EN_CHANGE and so the same call. A second run
        // stores the same number again and changes nothing further.
        OnSliderEdit(page, i);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND: {
      const int control = LOWORD(wParam), code = HIWORD(wParam);
      if (control == kDefault && code == BN_CLICKED) {
        OnDefault(page, id);
        return TRUE;
      }
      if (code == EN_CHANGE) {
        for (size_t i = 0; i < std::size(kSliders); ++i)
          if (kSliders[i].page == id && kSliders[i].edit == control) {
            OnSliderEdit(page, i);
            return TRUE;
          }
        return FALSE;
      }
      // This notification comes from a user's confirmed choice and not from CB_SETCURSEL, so
      // putting a refused combo back does not start the handling again.
      if (code != CBN_SELENDOK) return FALSE;
      if (control == kTypeCombo && id == kMatchPage) {
        OnMatchType(page);
        return TRUE;
      }
      for (const ComboField& c : kCombos)
        if (c.page == id && c.combo == control) {
          if (id == kOthersPage && !GroupOf(Settings(page)).others) return TRUE;
          OnCombo(page, id, control);
          return TRUE;
        }
      return FALSE;
    }
    default: return FALSE;
  }
}

}  // namespace

// The four procedures differ only in the page id they pass on, and that id must match the page
// values in the slider and combo tables.
INT_PTR ColorMatchPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(kMatchPage, page, message, wParam, lParam);
}
INT_PTR ColorBalancePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(kBalancePage, page, message, wParam, lParam);
}
INT_PTR ColorOthersPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(kOthersPage, page, message, wParam, lParam);
}
INT_PTR ColorEachEtcPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(kEachEtcPage, page, message, wParam, lParam);
}
