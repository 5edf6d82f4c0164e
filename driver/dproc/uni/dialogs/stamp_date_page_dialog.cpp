// The date and page number dialog: the full form (template 2055: the date's
// format, pages, colour and position; the page number's start page and
// number, cover pages, colour and position) or the short form (191: the
// date's pages, the page number's start page and number and the pages it
// skips), chosen by the model. With the second page-number type the full
// form shows the page number's text and edits its start number, format and
// chapter number in the start number dialog (2551).
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

#include "byte_fields.h"
#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/rule_actions.h"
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
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "plat/commctrl.h"
#include "settings/dialog_helpers.h"
#include "settings/settings_rules.h"
#include "settings/user_key.h"
#include "settings/sheet_context.h"
#include "settings/stamp_texts.h"
#include "sheet_layout.h"

namespace {

using namespace dialog_parts;

constexpr INT32 kFullTemplate = 2055, kShortTemplate = 191, kStartTemplate = 2551;
// The start number dialog uses kStartNum and kStartNumSpin too, for its own edit and spin, so a
// change to either id must suit both templates.
constexpr int kDateOn = 2237, kFormatSample = 2059, kFormatButton = 2060, kDatePages = 2238, kDateColour = 2064,
              kDatePos = 2066, kPageOn = 2239, kStartPage = 2240, kStartPageSpin = 1376, kStartNum = 2241,
              kStartNumSpin = 1378, kNumberText = 2549, kNumberButton = 2550, kCoverOn = 2077, kCover = 1051,
              kNumColour = 2080, kNumPos = 2082, kDefault = 1032, kHelp = 9;
constexpr int kFormat = 2553, kChapter = 2555, kChapterSpin = 2556, kSample = 2560, kChapterSample = 2562;
// The controls and their labels that Refresh passes to DisablePermissionList; the list ends with
// 0.
constexpr int kLocked[] = {1703, kDateOn, 2058, kFormatSample, 1041, kDatePages, 2063, kDateColour, 2065, kDatePos,
                           1704, kPageOn, 1604, kStartPage, kStartPageSpin, 1390, 1606, kStartNum, kStartNumSpin, 1392,
                           kCoverOn, kCover, 2079, kNumColour, 2081, kNumPos, kDefault, 0};
constexpr int kStartLocked[] = {2552, kFormat, 2554, kChapter, kChapterSpin, 2557, 1606, kStartNum, kStartNumSpin,
                                1392, 2559, kSample, 2561, kChapterSample, kDefault, 0};
// DrawItem serves both dialogs and tests each owner-drawn control against this one list before it
// looks at the combo boxes.
constexpr int kStopIcons[] = {2195, 2196, 2236, 2558, 2563};
// Pairs of a control id and its help topic, ended by a pair of zeros. The main topic, 4400, is
// also the one the Help button opens.
constexpr int kHelpIds[] = {2237, 4400, 2059, 4400, 2060, 4400, 2238, 4400, 2064, 4400, 2066, 4400, 2239, 4400,
                            2240, 4400, 2241, 4400, 2549, 4400, 2550, 4400, 2077, 4400, 1051, 4400, 2080, 4400,
                            2082, 4400, kDefault, 9510, 0, 0};
constexpr int kStartHelpIds[] = {2553, 4560, 2555, 4560, 2241, 4560, 2560, 4560, 2562, 4560, kDefault, 9510, 0, 0};
// Both ends are allowed. The upper one has three digits, which is why OnStartInit limits the
// chapter edit to three characters, and why 101 to 999 can still be typed and must be refused by
// the range checks.
constexpr INT32 kChapterMin = 1, kChapterMax = 100;
// The model's message 447 is the wrong driver password's text (a model holds
// one text a message); the chapter number warns with the general range text.
constexpr INT32 kChapterRangeMessage = 96;
constexpr int kPositionImage = 1064, kPositionMask = 1065;
// A byte offset into the OEMDEV record, not a control id, although kStartNumSpin happens to have
// the same value.
constexpr size_t kChapterPagesAt = 1378;

using stamp_dialogs::kFaxBuild;

using stamp_dialogs::Refused;

// A field of the byte-packed settings record, read and written through a
// copy (it need not be aligned for its type).
template <typename T>
struct Field {
  // Points into the live settings record and owns nothing, so copies of a Field all reach the same
  // bytes. Set can be const because it changes the record, not the Field.
  BYTE* at;
  T Get() const { return LoadField<T>(at, 0); }
  void Set(T v) const { StoreField<T>(at, 0, v); }
};
// Builds a Field for a member of the DateTimePageNo block. The type is taken from the member's
// declaration and the address is the record's start plus two offsets, so no typed reference to a
// packed member is formed. It lets helpers such as Constrained and take store into a field chosen
// by the caller.
#define DATE_FIELD(s, name)                                                       \
  Field<std::remove_cvref_t<decltype(OemDev_DateTimePageNo{}.name)>> {            \
    reinterpret_cast<BYTE*>(s) + offsetof(OEMDEV, DateTimePageNo) +              \
        offsetof(OemDev_DateTimePageNo, name)                         \
  }
// Without a loaded model table a value-initialized one stands in, so the callers can read its
// fields with no null check.
const ModelTable& Model() {
  static const ModelTable none{};
  return g_pModelTable ? *g_pModelTable : none;
}
// Every dialog type but 1 gets the short form.
bool FullForm() { return Model().nDateTimePageDlgType == 1; }
// The full form with the second page-number type edits the start number in
// the start number dialog.
bool NumberInSubDialog() { return FullForm() && Model().nPageNumberType == 2; }
// True when the main dialog itself reads and stores the start number. It is not simply the
// opposite of NumberInSubDialog: on the full form with a number type other than 1 or 2 both are
// false. When it is false, OnOk leaves the stored start number as it is.
bool StartNumberHere() { return Model().nPageNumberType == 1 || Model().nDateTimePageDlgType == 2; }
INT32 Template() { return FullForm() ? kFullTemplate : kShortTemplate; }

// An inclusive range: Within accepts both lo and hi.
struct Limits {
  INT32 lo, hi;
};
Limits StartPageLimits() { return {Model().nPNStartPageMin, Model().nPNStartPageMax}; }
Limits StartNumberLimits() { return {Model().nPNStartNumMin, Model().nPNStartNumMax}; }
bool Within(INT32 v, Limits l) { return v >= l.lo && v <= l.hi; }

// The start number's limits the main dialog hands to the start number dialog.
Limits g_HandedLimits{1, 99999};
// The start number dialog's own start state, put back by its Cancel.
std::unique_ptr<OEMDEV> g_StartSaved;

// State of one open dialog, kept by window handle. OnInit makes the entry and WM_DESTROY erases
// it. Map entries do not move when others are added, so a reference to one stays good while a
// nested dialog runs.
struct DateDialog {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
};
std::map<HWND, DateDialog>& Dialogs() {
  static std::map<HWND, DateDialog> dialogs;
  return dialogs;
}

const void* Rows(const char* table) {
  const StaticOptionList* l = FindStaticOptionList(table);
  return l ? l->list : nullptr;
}
// The list is emptied first and stays empty when the table is not found; Selected then has no row
// to give, and its callers test for null.
void Fill(HWND dialog, int list, const char* table) {
  HWND c = GetDlgItem(dialog, list);
  SendMessageW(c, CB_RESETCONTENT, 0, 0);
  if (const void* rows = Rows(table)) FillOptionCombo(c, rows);
}
const FeatureOptionHead* Selected(HWND dialog, int list) {
  return static_cast<const FeatureOptionHead*>(SelectedItemData(GetDlgItem(dialog, list)));
}
// The text is written inside a RefreshScope because setting it raises EN_UPDATE; the edit handlers
// see Refreshing and return, so a number shown by the program is not taken for one typed by the
// user. The spin moves first and the text is set last.
void ShowNumber(HWND dialog, int edit, int spin, INT32 v) {
  dialog_frame::RefreshScope scope(dialog);
  SendDlgItemMessageW(dialog, spin, UDM_SETPOS32, 0, LPARAM(v));
  SetEditText(dialog, edit, FixedText(v, 0));
}
// Ties the spin to its edit and gives both the same limits. The 32-bit range message is needed
// because the 16-bit one stops at 32767, below an upper limit such as 99999.
void SetUpNumber(HWND dialog, int edit, int spin, Limits l) {
  SendDlgItemMessageW(dialog, edit, EM_LIMITTEXT, WPARAM(GetMaxDigitCount(l.lo, l.hi)), 0);
  SendDlgItemMessageW(dialog, spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, edit)), 0);
  SendDlgItemMessageW(dialog, spin, UDM_SETBASE, 10, 0);
  SendDlgItemMessageW(dialog, spin, UDM_SETRANGE32, WPARAM(l.lo), LPARAM(l.hi));
}
// The number the edit holds, cut at its first character that is not a
// digit; false when it holds none or one too long for the field.
bool ReadNumber(HWND dialog, int edit, INT32* value) {
  INT64 v = 0;
  // On failure the caller's value is left as it was, so a caller that goes on anyway must set it
  // first, as ResetPageNumbers does with 0.
  if (!stamp_dialogs::ReadDigits(dialog, edit, &v)) return false;
  *value = INT32(v);
  return true;
}

// The date/time sample; it keeps its text when no row carries a format.
void ShowFormatSample(HWND dialog, const OEMDEV* s) {
  std::u16string text;
  if (StampDateTimeSample(s->DPE_DateTime.wDateFormat, s->DPE_DateTime.bTimeFormat, s->DPE_DateTime.wTimeFormat, &text))
    SetDlgItemTextW(dialog, kFormatSample, text.c_str());
}

// A control whose constraint item is not stopped, enabled when ON; the
// label follows while it is visible.
bool Enable(HWND dialog, int id, bool on, std::initializer_list<int> followers = {}) {
  const bool enabled = EnableConstrainedDlgItem(dialog, Template(), UINT(id), g_pConstraintItems, on ? TRUE : FALSE) != 0;
  // The followers take the state the control really got, not the one asked for: with ON true but
  // the item stopped by a constraint, the label greys with its control.
  for (int f : followers) EnableVisibleWindow(GetDlgItem(dialog, f), enabled ? TRUE : FALSE);
  return enabled;
}

bool IsMono(const void* ctx) {
  // An invalid handle is turned into null so that one test covers both ways of having no printer;
  // the name is passed on only when it was read.
  HANDLE printer = GetSheetPrinterHandle(ctx);
  if (printer == INVALID_HANDLE_VALUE) printer = nullptr;
  WCHAR name[260] = {};
  const bool named = printer && ReadPrinterName(printer, name, 260);
  return IsMonoDriver(printer, named ? name : nullptr) != 0;
}

// Works out which controls are usable from the stored settings, not from the date and page number
// boxes, so a handler must store its change before calling this. The cover box is the exception:
// its check mark is read from the control.
void Refresh(HWND dialog, const DateDialog& d, const OEMDEV* s) {
  const bool full = FullForm();
  if (full) ShowFormatSample(dialog, s);
  const bool date = s->DateTimePageNo.bDateTime != 0, number = s->DateTimePageNo.bPageNo != 0;
  if (full) {
    Enable(dialog, kFormatSample, date, {2058});
    Enable(dialog, kFormatButton, date);
    Enable(dialog, kDateColour, date, {2063});
    Enable(dialog, kDatePos, date, {2065});
  }
  Enable(dialog, kDatePages, date, {1041});
  Enable(dialog, kStartPage, number, {1604, kStartPageSpin, 1390});
  if (NumberInSubDialog()) {
    Enable(dialog, kNumberText, number, {2548});
    Enable(dialog, kNumberButton, number);
  } else {
    Enable(dialog, kStartNum, number, {1606, kStartNumSpin, 1392});
  }
  // The short form has no cover box to ask, so its list follows page numbering alone. On the full
  // form the list also needs the box to be enabled and checked: with numbering on and the box
  // clear, the list is greyed.
  const bool cover = GetDlgItem(dialog, kCoverOn) ? Enable(dialog, kCoverOn, number) : number;
  EnableVisible(dialog, kCover, cover && (!full || Checked(dialog, kCoverOn)));
  if (full) {
    Enable(dialog, kNumColour, number, {2079});
    Enable(dialog, kNumPos, number, {2081});
  }
  // The locks and the mono rule come last because the Enable calls above would otherwise turn the
  // same controls back on.
  dialog_frame::DisablePermissionList(dialog, d.ctx, kLocked);
  if (IsMono(d.ctx))
    for (int id : {2063, kDateColour, 2079, kNumColour}) EnableWindow(GetDlgItem(dialog, id), FALSE);
}

// Shows the stored values in the controls. With withStartNumber false the start number edit is
// left alone, for the case where that number belongs to the start number dialog.
void SelectAll(HWND dialog, const OEMDEV* s, bool withStartNumber) {
  const auto& p = s->DateTimePageNo;
  Check(dialog, kDateOn, p.bDateTime != 0);
  SelectItemByValue(GetDlgItem(dialog, kDatePages), p.nDT_PagetoPrint);
  SelectItemByValue(GetDlgItem(dialog, kDateColour), p.nDT_Color);
  SelectItemByValue(GetDlgItem(dialog, kDatePos), p.nDT_Position);
  Check(dialog, kPageOn, p.bPageNo != 0);
  ShowNumber(dialog, kStartPage, kStartPageSpin, p.nPN_StartPage);
  if (withStartNumber) ShowNumber(dialog, kStartNum, kStartNumSpin, p.nPN_StartNum);
  if (FullForm()) Check(dialog, kCoverOn, p.bPN_PrintCoverCK != 0);
  SelectItemByValue(GetDlgItem(dialog, kCover), p.nPN_PrintCover);
  SelectItemByValue(GetDlgItem(dialog, kNumColour), p.nPN_PrintNumColor);
  SelectItemByValue(GetDlgItem(dialog, kNumPos), p.nPN_PrintNumPos);
  // The lookup by index expects the entry OnInit made; for an unregistered window it would add an
  // empty one.
  if (NumberInSubDialog()) SetPageNumberText(dialog, Dialogs()[dialog].ctx, kNumberText);
}

void OnInit(HWND dialog, const void* ctx) {
  // The entry comes first because SelectAll reads the context from it, and because messages that
  // arrive while the controls are set up are answered only for a registered dialog.
  DateDialog& d = Dialogs()[dialog];
  d.ctx = ctx;
  d.tooltip = dialog_frame::Begin(dialog, ctx, Template(), "Dlg_DateTimePageEdit");
  // Must run before any edit: the handlers write straight into the sheet's settings, and Cancel
  // depends on this snapshot to undo them.
  dialog_frame::Snapshot(ctx);
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  SetUpNumber(dialog, kStartPage, kStartPageSpin, StartPageLimits());
  SetUpNumber(dialog, kStartNum, kStartNumSpin, StartNumberLimits());
  Fill(dialog, kDatePages, "DPE_DateTimePagetoPrint");
  Fill(dialog, kDateColour, "DPE_DateTimeColor");
  Fill(dialog, kDatePos, "DPE_DateTimePosition");
  // One list serves two purposes, the cover choice on the full form and the pages to skip on the
  // short one. Both store their value in nPN_PrintCover.
  Fill(dialog, kCover, FullForm() ? "DPE_PageNumPrintCover" : "DPE_PageNumSkipPages");
  Fill(dialog, kNumColour, "DPE_PageNumColor");
  Fill(dialog, kNumPos, "DPE_PageNumPosition");
  SelectAll(dialog, s, true);
  Refresh(dialog, d, s);
  if (FullForm()) {
    const bool sub = NumberInSubDialog();
    // Exactly one of the two groups is shown: the number text with its button, or the start number
    // edit with its spin and labels.
    for (int id : {2548, kNumberText, kNumberButton}) ShowWindow(GetDlgItem(dialog, id), sub ? SW_SHOW : SW_HIDE);
    for (int id : {1606, kStartNum, kStartNumSpin, 1392}) ShowWindow(GetDlgItem(dialog, id), sub ? SW_HIDE : SW_SHOW);
  }
  // The colour lists are hidden but stay filled and selected, because OnOk on the full form still
  // needs a chosen row in each of them.
  if (kFaxBuild || Model().bDateTimePageColor == 0)
    for (int id : {2063, kDateColour, 2079, kNumColour}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
}

// Stores the change, asks the rules, and puts back the field and the
// control when they refuse it.
template <typename T, typename Restore>
void Constrained(HWND dialog, const DateDialog& d, Field<T> field, T value, int item, Restore restore) {
  const T old = field.Get();
  field.Set(value);
  if (Refused(DoConstraints(0, dialog, d.tooltip, WORD(item), -1))) {
    // The field goes back before restore runs, since the callbacks read the old value from the
    // settings to reset the control.
    field.Set(old);
    restore();
  }
}

// Page numbering switched: a start page or start number out of its limits
// goes back to the default when numbering is off.
void ResetPageNumbers(HWND dialog, const DateDialog& d, OEMDEV* s) {
  // Stores the flag in both directions; OnOk relies on this call for bPageNo. The reset below
  // matters because OnOk checks the number edits even with numbering off, so a bad text left in a
  // greyed edit would keep the dialog from closing.
  s->DateTimePageNo.bPageNo = Checked(dialog, kPageOn) ? 1 : 0;
  if (s->DateTimePageNo.bPageNo) return;
  const OEMDEV* def = GetSheetDefaultDocSettings(d.ctx);
  if (!def) return;
  auto reset = [&](int edit, int spin, Field<INT32> field, INT32 from, Limits l) {
    INT32 v = 0;
    // An edit with no readable number counts as 0. With limits of 1 to 999 an empty edit is
    // therefore out of range and gets the default; with limits that start at 0 it is left alone.
    if (!ReadNumber(dialog, edit, &v)) v = 0;
    if (Within(v, l)) return;
    field.Set(from);
    ShowNumber(dialog, edit, spin, from);
    DoConstraints(0, dialog, d.tooltip, 0, -1);
    DispHint(dialog, d.ctx, Template(), TRUE);
    MarkPresetChanged(dialog, s);
  };
  reset(kStartPage, kStartPageSpin, DATE_FIELD(s, nPN_StartPage), def->DateTimePageNo.nPN_StartPage,
        StartPageLimits());
  if (StartNumberHere())
    reset(kStartNum, kStartNumSpin, DATE_FIELD(s, nPN_StartNum), def->DateTimePageNo.nPN_StartNum,
          StartNumberLimits());
}

// A start page or start number typed: stored when it is within its limits,
// then checked by the rules (the field and the text come back when they
// refuse it).
void OnNumberEdit(HWND dialog, const DateDialog& d, OEMDEV* s, int edit, int spin, Limits l, HWND rulesTooltip) {
  const Field<INT32> field = edit == kStartPage ? DATE_FIELD(s, nPN_StartPage) : DATE_FIELD(s, nPN_StartNum);
  const INT32 old = field.Get();
  INT32 v = 0;
  // A number outside the limits is neither stored nor reported here, since it may be half typed:
  // with limits of 10 to 99, the first digit of 25 gives 2 and the old value stays until the
  // second digit. OnOk gives the warning. The rules are asked in either case.
  if (ReadNumber(dialog, edit, &v) && Within(v, l) && (edit == kStartPage || StartNumberHere())) {
    field.Set(v);
    // Moving the spin can rewrite its buddy's text, so it happens under the refresh mark and does
    // not come back as typing.
    dialog_frame::RefreshScope scope(dialog);
    SendDlgItemMessageW(dialog, spin, UDM_SETPOS32, 0, LPARAM(v));
  }
  if (Refused(DoConstraints(0, dialog, rulesTooltip, WORD(edit), -1))) {
    field.Set(old);
    ShowNumber(dialog, edit, spin, old);
  }
}

// Checks and stores one field after another. The first failure puts the focus on its control and
// returns with the dialog still open; the fields stored up to then stay in the settings, where
// Cancel can still undo them.
void OnOk(HWND dialog, const DateDialog& d, OEMDEV* s) {
  auto& p = s->DateTimePageNo;
  p.bDateTime = Checked(dialog, kDateOn) ? 1 : 0;
  auto take = [&](int list, Field<INT16> field) {
    const FeatureOptionHead* o = Selected(dialog, list);
    if (!o) {
      FocusDlgItem(dialog, list);
      return false;
    }
    // Only the low eight bits are kept, so the stored value lies between 0 and 255: 3 stays 3, and
    // 257 would become 1.
    field.Set(INT16(BYTE(o->nValue)));
    return true;
  };
  if (!take(kDatePages, DATE_FIELD(s, nDT_PagetoPrint))) return;
  if (FullForm() && (!take(kDateColour, DATE_FIELD(s, nDT_Color)) || !take(kDatePos, DATE_FIELD(s, nDT_Position))))
    return;
  // Has to come before the range checks: with numbering off it replaces an out-of-range number by
  // its default, so that a greyed edit does not raise a warning.
  ResetPageNumbers(dialog, d, s);
  INT32 v = 0;
  const Limits pages = StartPageLimits();
  if (!ReadNumber(dialog, kStartPage, &v) || !Within(v, pages)) {
    ShowRangeWarning(dialog, 97, u"", {pages.lo, pages.hi});
    return FocusDlgItem(dialog, kStartPage);
  }
  p.nPN_StartPage = v;
  if (StartNumberHere()) {
    const Limits numbers = StartNumberLimits();
    if (!ReadNumber(dialog, kStartNum, &v) || !Within(v, numbers)) {
      ShowRangeWarning(dialog, 98, u"", {numbers.lo, numbers.hi});
      return FocusDlgItem(dialog, kStartNum);
    }
    p.nPN_StartNum = v;
  }
  // The condition covers both tests, so the short form stores 0.
  p.bPN_PrintCoverCK = FullForm() && Checked(dialog, kCoverOn) ? 1 : 0;
  if (!take(kCover, DATE_FIELD(s, nPN_PrintCover))) return;
  if (FullForm() &&
      (!take(kNumColour, DATE_FIELD(s, nPN_PrintNumColor)) || !take(kNumPos, DATE_FIELD(s, nPN_PrintNumPos))))
    return;
  EndDialog(dialog, IDOK);
}

// Works on the live settings like any other edit, so Cancel still undoes it. The date's format is
// not touched, as it lies outside the DateTimePageNo block.
void OnDefault(HWND dialog, const DateDialog& d, OEMDEV* s) {
  SetFocus(GetDlgItem(dialog, kDefault));
  const OEMDEV* def = GetSheetDefaultDocSettings(d.ctx);
  if (!def) return;
  auto& p = s->DateTimePageNo;
  const auto& f = def->DateTimePageNo;
  p.bDateTime = f.bDateTime, p.nDT_PagetoPrint = f.nDT_PagetoPrint, p.nDT_Color = f.nDT_Color;
  p.nDT_Position = f.nDT_Position, p.bPageNo = f.bPageNo, p.nPN_StartPage = f.nPN_StartPage;
  p.bPN_PrintCoverCK = f.bPN_PrintCoverCK, p.nPN_PrintCover = f.nPN_PrintCover;
  p.nPN_PrintNumColor = f.nPN_PrintNumColor, p.nPN_PrintNumPos = f.nPN_PrintNumPos;
  // When the start number is edited in its own dialog, that dialog has a Default button for it, so
  // neither the stored number nor the edit is changed here.
  const bool number = !NumberInSubDialog();
  if (number) p.nPN_StartNum = f.nPN_StartNum;
  SelectAll(dialog, s, number);
  Refresh(dialog, d, s);
}

// A case that breaks goes on to Refresh; one that returns TRUE has done all it needs, and FALSE
// leaves the notification unhandled.
BOOL OnCommand(HWND dialog, DateDialog& d, OEMDEV* s, int id, int code) {
  auto& p = s->DateTimePageNo;
  switch (id) {
    case IDOK: OnOk(dialog, d, s); return TRUE;
    case IDCANCEL:
      dialog_frame::RestoreSnapshot(d.ctx);
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, 4400); return TRUE;
    case kDefault: OnDefault(dialog, d, s); return TRUE;
    case kFormatButton: {
      if (code != BN_CLICKED) return FALSE;
      if (BYTE* ui = GetSheetUiState(d.ctx)) ui[sheet::kUiDateTimeSelector] = 2;
      // The procedure is found by its exported name, so that name must stay as it is. With no
      // module handle or no such export the button does nothing. Only OK leads to a Refresh, which
      // shows the new format in the sample.
      auto proc = reinterpret_cast<DLGPROC>(g_hInstance ? GetProcAddress(g_hInstance, "DateTimeFormatDlgProc") : nullptr);
      if (proc && MyDialogBox(g_hDlgResInst, dialog, 2083, proc, reinterpret_cast<LPARAM>(d.ctx)) == IDOK)
        Refresh(dialog, d, s);
      return TRUE;
    }
    case kCoverOn:
      if (code != BN_CLICKED) return FALSE;
      // The click stores the row chosen in the cover list, not the box's own state; that goes into
      // the settings in OnOk, and until then Refresh reads it from the box.
      if (const FeatureOptionHead* o = Selected(dialog, kCover)) p.nPN_PrintCover = INT16(BYTE(o->nValue));
      break;
    case kDateOn:
      if (code != BN_CLICKED) return FALSE;
      // The rules know this box by item 2113, not by its control id. The page number box is
      // likewise item 2114.
      Constrained(dialog, d, DATE_FIELD(s, bDateTime), BYTE(Checked(dialog, kDateOn) ? 1 : 0), 2113,
                  [&] { Check(dialog, kDateOn, p.bDateTime != 0); });
      break;
    case kPageOn: {
      if (code != BN_CLICKED) return FALSE;
      // Read before ResetPageNumbers, which overwrites the flag; it is needed to put the flag and
      // the box back when the rules refuse.
      const BYTE old = p.bPageNo;
      ResetPageNumbers(dialog, d, s);
      if (Refused(DoConstraints(0, dialog, d.tooltip, 2114, -1))) {
        p.bPageNo = old;
        Check(dialog, kPageOn, old != 0);
      }
      break;
    }
    case kNumberButton: {
      if (code != BN_CLICKED) return FALSE;
      // Must be set before the dialog opens: its only parameter carries the sheet context, so the
      // limits travel through this global.
      g_HandedLimits = StartNumberLimits();
      auto proc = reinterpret_cast<DLGPROC>(g_hInstance ? GetProcAddress(g_hInstance, "PageNumStartNumDlgProc") : nullptr);
      if (proc && MyDialogBox(g_hDlgResInst, dialog, kStartTemplate, proc, reinterpret_cast<LPARAM>(d.ctx)) == IDOK) {
        // The start number dialog has already stored its values by now. The rules run on the new
        // state first, and the start page and number text are then shown from the settings.
        DoConstraints(0, dialog, d.tooltip, 0, -1);
        ShowNumber(dialog, kStartPage, kStartPageSpin, p.nPN_StartPage);
        SetPageNumberText(dialog, d.ctx, kNumberText);
      }
      break;
    }
    case kDateColour:
    case kNumColour: {
      // This notification comes when the user accepts a row, so moving through the open list and
      // leaving it with Escape changes nothing.
      if (code != CBN_SELENDOK) return FALSE;
      const FeatureOptionHead* o = Selected(dialog, id);
      if (!o) return TRUE;
      const Field<INT16> field = id == kDateColour ? DATE_FIELD(s, nDT_Color) : DATE_FIELD(s, nPN_PrintNumColor);
      Constrained(dialog, d, field, INT16(BYTE(o->nValue)), id,
                  [&] { SelectItemByValue(GetDlgItem(dialog, id), field.Get()); });
      return TRUE;
    }
    case kStartPage:
    case kStartNum:
      // EN_UPDATE is sent for text set by the program as well as for typing; the Refreshing test
      // drops the first kind.
      if (code != EN_UPDATE || dialog_frame::Refreshing(dialog)) return FALSE;
      dialog_frame::TakeSpinFlag(dialog);
      OnNumberEdit(dialog, d, s, id, id == kStartPage ? kStartPageSpin : kStartNumSpin,
                   id == kStartPage ? StartPageLimits() : StartNumberLimits(), d.tooltip);
      break;
    default: return FALSE;
  }
  Refresh(dialog, d, s);
  return TRUE;
}

BOOL MeasureItem(LPARAM lParam) {
  auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
  if (!m || m->CtlType != ODT_COMBOBOX) return FALSE;
  const UINT id = m->CtlID;
  // The colour lists need room for a swatch and the position lists for a picture; other combo
  // boxes get 16.
  m->itemHeight = id == UINT(kDateColour) || id == UINT(kNumColour) ? 20 : id == UINT(kDatePos) || id == UINT(kNumPos) ? 32 : 16;
  return TRUE;
}

BOOL DrawItem(HWND dialog, const DRAWITEMSTRUCT* item) {
  for (int icon : kStopIcons)
    if (item->CtlID == UINT(icon)) {
      ReqDrawStopInfoIcon(dialog, icon, item, StopIconTable);
      return TRUE;
    }
  if (item->CtlID == UINT(kDateColour) || item->CtlID == UINT(kNumColour)) {
    // An item id of -1 means there is no row to draw, for instance in an empty list, so itemData
    // must not be read as one.
    const auto* o = item->itemID == UINT(-1) ? nullptr : reinterpret_cast<const FeatureOption*>(item->itemData);
    if (!o || o->bUnavailable) return DrawOptionItem(item);
    return DrawColourSwatchItem(item, o->nValue, o->szName);
  }
  if (item->CtlID == UINT(kDatePos) || item->CtlID == UINT(kNumPos)) {
    // Two frames a position (the mark, then greyed); a value past the nine
    // positions shows the first.
    const auto* o = item->itemID == UINT(-1) ? nullptr : reinterpret_cast<const FeatureOption*>(item->itemData);
    const INT32 v = o ? o->nValue : 0;
    // Position v starts at frame 2v - 2: position 1 gives 0, position 5 gives 8 and position 9
    // gives 16, each followed by its greyed frame. With no row v is 0, which also gives frame 0.
    return DrawStripItem(item, kPositionImage, kPositionMask, v >= 1 && v <= 9 ? 2 * v - 2 : 0, StripItem::Plain);
  }
  if (item->CtlType == ODT_COMBOBOX) return DrawOptionItem(item);
  return FALSE;
}

}  // namespace

INT_PTR DateTimePageEditDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The device gets each message first; when it takes one, its result is returned and nothing
  // below runs.
  if (dialog_frame::OfferToDevice(Template(), dialog, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) {
    OnInit(dialog, reinterpret_cast<const void*>(lParam));
    return TRUE;
  }
  // Answered before the lookup because Windows can send it for owner-drawn combo boxes before
  // WM_INITDIALOG, when the dialog has no entry yet.
  if (message == WM_MEASUREITEM) return MeasureItem(lParam);
  auto it = Dialogs().find(dialog);
  OEMDEV* s = it == Dialogs().end() ? nullptr : GetSheetDocSettings(it->second.ctx);
  if (!s) return FALSE;
  DateDialog& d = it->second;
  switch (message) {
    case WM_COMMAND: return OnCommand(dialog, d, s, LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header && (header->idFrom == UINT_PTR(kStartPageSpin) || header->idFrom == UINT_PTR(kStartNumSpin)))
        dialog_frame::StepUpDown(dialog, header);
      return FALSE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      return item ? DrawItem(dialog, item) : FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds); return TRUE;
    case WM_DESTROY:
      dialog_frame::Finish(dialog, d.tooltip);
      // The erase ends the life of d, so the tooltip has to be finished first and nothing after
      // this may use d.
      Dialogs().erase(it);
      return FALSE;
    default: return FALSE;
  }
}

// --- Start number ---

namespace {

// Like DateDialog, but it also keeps the opener's tooltip, which is used when the rules check the
// start number. That handle stays null when the parent is not a registered date dialog.
struct StartDialog {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
  HWND openerTooltip = nullptr;
};
std::map<HWND, StartDialog>& StartDialogs() {
  static std::map<HWND, StartDialog> dialogs;
  return dialogs;
}

// The text of KEY in section FROM written over the row of the same key in
// section TO.
void CopyDispString(LPCSTR from, LPCSTR to, LPCSTR key) {
  const WCHAR* text = GetDispString(from, key);
  DlgDispString* t = FindDispStringTable(to);
  if (!text || !t) return;
  // A row with an empty key ends the table. The copy takes the whole fixed-size buffer and not
  // just the text, so the source must be at least that large, and the table itself is changed.
  for (; t->szKey[0]; ++t)
    if (std::strcmp(t->szKey, key) == 0) std::memcpy(t->szText, text, sizeof t->szText);
}

void ShowChapterSample(HWND dialog, const void* ctx, const OEMDEV* s) {
  const bool on = EnableConstrainedDlgItem(dialog, kStartTemplate, kChapter, g_pConstraintItems, TRUE) != 0;
  EnableWindow(GetDlgItem(dialog, 2561), on ? TRUE : FALSE);
  EnableWindow(GetDlgItem(dialog, kChapterSample), on ? TRUE : FALSE);
  // The layout's chapter pages, a wide text of at most 512 characters.
  std::u16string chapters;
  // Each character is loaded through a copy because the text need not be aligned; the third one,
  // for example, lies at 1378 + 4 = 1382. The loop stops at the terminator or after 511
  // characters, so a text without a terminator cannot run on. When the chapter number is stopped,
  // the sample is empty.
  for (size_t i = 0; on && i < 511; ++i) {
    const char16_t ch = LoadField<char16_t>(reinterpret_cast<const BYTE*>(s), kChapterPagesAt + 2 * i);
    if (!ch) break;
    chapters.push_back(ch);
  }
  SetDlgItemTextW(dialog, kChapterSample, chapters.c_str());
  SetPageNumberText(dialog, ctx, kSample);
  dialog_frame::DisablePermissionList(dialog, ctx, kStartLocked);
}

void ShowStart(HWND dialog, const OEMDEV* s) {
  SelectItemByValue(GetDlgItem(dialog, kFormat), s->DateTimePageNo.bPN_PageNumFormat);
  ShowNumber(dialog, kChapter, kChapterSpin, s->DateTimePageNo.nPN_ChapterNum);
  ShowNumber(dialog, kStartNum, kStartNumSpin, s->DateTimePageNo.nPN_StartNum);
}

void OnStartInit(HWND dialog, const void* ctx) {
  StartDialog& d = StartDialogs()[dialog];
  d.ctx = ctx;
  d.openerTooltip = nullptr;
  // For a dialog box GetParent gives the owner window, which here is the date dialog that opened
  // it.
  if (auto it = Dialogs().find(GetParent(dialog)); it != Dialogs().end()) d.openerTooltip = it->second.tooltip;
  // The start number's label and range read as on the full form.
  for (const char* key : {"DPE_PageNumStartNum", "DPE_PageNumStartNumRange"})
    CopyDispString("Dlg_DateTimePageEdit", "Dlg_PageNumStartNum", key);
  d.tooltip = dialog_frame::Begin(dialog, ctx, kStartTemplate, "Dlg_PageNumStartNum");
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  // A copy apart from the main dialog's snapshot: Cancel here returns to the state at opening and
  // keeps the edits made before in the main dialog, whose own Cancel can still undo those. There
  // is one such copy, so it serves one start number dialog at a time.
  g_StartSaved = std::make_unique<OEMDEV>(*s);
  SetUpNumber(dialog, kChapter, kChapterSpin, {kChapterMin, kChapterMax});
  // Replaces the length SetUpNumber has just set; the start number's limit of five digits below
  // does the same.
  SendDlgItemMessageW(dialog, kChapter, EM_LIMITTEXT, 3, 0);
  SetUpNumber(dialog, kStartNum, kStartNumSpin, g_HandedLimits);
  SendDlgItemMessageW(dialog, kStartNum, EM_LIMITTEXT, 5, 0);
  Fill(dialog, kFormat, "DPE_PN_PageNumFormat");
  ShowStart(dialog, s);
  ShowChapterSample(dialog, ctx, s);
}

// Follows the pattern of OnOk: each field is stored once it passes, and the first failure moves
// the focus and leaves the dialog open. The start number is checked against the limits handed over
// by the opener.
void OnStartOk(HWND dialog, OEMDEV* s) {
  auto& p = s->DateTimePageNo;
  const FeatureOptionHead* o = Selected(dialog, kFormat);
  if (!o) return FocusDlgItem(dialog, kFormat);
  p.bPN_PageNumFormat = BYTE(o->nValue);
  INT32 v = 0;
  if (!ReadNumber(dialog, kChapter, &v) || v < kChapterMin || v > kChapterMax) {
    ShowRangeWarning(dialog, kChapterRangeMessage, u"", {kChapterMin, kChapterMax});
    return FocusDlgItem(dialog, kChapter);
  }
  p.nPN_ChapterNum = v;
  if (!ReadNumber(dialog, kStartNum, &v) || !Within(v, g_HandedLimits)) {
    ShowRangeWarning(dialog, 98, u"", {g_HandedLimits.lo, g_HandedLimits.hi});
    return FocusDlgItem(dialog, kStartNum);
  }
  p.nPN_StartNum = v;
  EndDialog(dialog, IDOK);
}

BOOL OnStartCommand(HWND dialog, StartDialog& d, OEMDEV* s, int id, int code) {
  auto& p = s->DateTimePageNo;
  switch (id) {
    case IDOK: OnStartOk(dialog, s); return TRUE;
    case IDCANCEL:
      // Puts back the whole record, so changes made to other fields while this dialog was open are
      // undone too.
      if (g_StartSaved) std::memcpy(s, g_StartSaved.get(), sizeof(OEMDEV));
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, 4560); return TRUE;
    case kDefault:
      SetFocus(GetDlgItem(dialog, kDefault));
      // Without default settings nothing is copied, and ShowStart below just shows the current
      // values again.
      if (const OEMDEV* def = GetSheetDefaultDocSettings(d.ctx)) {
        p.bPN_PageNumFormat = def->DateTimePageNo.bPN_PageNumFormat;
        p.nPN_ChapterNum = def->DateTimePageNo.nPN_ChapterNum;
        p.nPN_StartNum = def->DateTimePageNo.nPN_StartNum;
      }
      ShowStart(dialog, s);
      break;
    case kFormat: {
      if (code != CBN_SELENDOK) return FALSE;
      const FeatureOptionHead* o = Selected(dialog, kFormat);
      if (!o) return TRUE;
      const BYTE old = p.bPN_PageNumFormat;
      p.bPN_PageNumFormat = BYTE(o->nValue);
      if (Refused(DoConstraints(0, dialog, nullptr, WORD(kFormat), -1))) {
        p.bPN_PageNumFormat = old;
        SelectItemByValue(GetDlgItem(dialog, kFormat), old);
      }
      break;
    }
    case kChapter: {
      if (code != EN_UPDATE || dialog_frame::Refreshing(dialog)) return FALSE;
      dialog_frame::TakeSpinFlag(dialog);
      INT32 v = 0;
      // An empty or out-of-range chapter number, such as 0 or 101, is neither stored nor put to
      // the rules; the text stays for the user to finish, and OnStartOk warns if it is still
      // wrong.
      if (!ReadNumber(dialog, kChapter, &v) || v < kChapterMin || v > kChapterMax) return TRUE;
      const INT32 old = p.nPN_ChapterNum;
      p.nPN_ChapterNum = v;
      if (Refused(DoConstraints(0, dialog, nullptr, WORD(kChapter), -1))) {
        p.nPN_ChapterNum = old;
        ShowNumber(dialog, kChapter, kChapterSpin, old);
      }
      break;
    }
    case kStartNum: {
      if (code != EN_UPDATE || dialog_frame::Refreshing(dialog)) return FALSE;
      dialog_frame::TakeSpinFlag(dialog);
      const INT32 old = p.nPN_StartNum;
      INT32 v = 0;
      // Unlike the chapter number, a start number outside the limits still leads to the rules
      // being asked, with the old value in place.
      if (ReadNumber(dialog, kStartNum, &v) && Within(v, g_HandedLimits)) p.nPN_StartNum = v;
      if (Refused(DoConstraints(0, dialog, d.openerTooltip, WORD(kStartNum), -1))) {
        p.nPN_StartNum = old;
        ShowNumber(dialog, kStartNum, kStartNumSpin, old);
      }
      break;
    }
    default: return FALSE;
  }
  // Reached by the cases that break, so the number and chapter samples follow each accepted or
  // refused change.
  ShowChapterSample(dialog, d.ctx, s);
  return TRUE;
}

}  // namespace

INT_PTR PageNumStartNumDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kStartTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) {
    OnStartInit(dialog, reinterpret_cast<const void*>(lParam));
    return TRUE;
  }
  if (message == WM_MEASUREITEM) return MeasureStampItem(lParam, 16);
  // Messages that come before WM_INITDIALOG find no entry and are left to the default handling.
  auto it = StartDialogs().find(dialog);
  OEMDEV* s = it == StartDialogs().end() ? nullptr : GetSheetDocSettings(it->second.ctx);
  if (!s) return FALSE;
  StartDialog& d = it->second;
  switch (message) {
    case WM_COMMAND: return OnStartCommand(dialog, d, s, LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header && (header->idFrom == UINT_PTR(kChapterSpin) || header->idFrom == UINT_PTR(kStartNumSpin)))
        dialog_frame::StepUpDown(dialog, header);
      return FALSE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Shared with the main dialog; the format list has neither a colour nor a position id, so
      // its rows are drawn as plain options.
      return item ? DrawItem(dialog, item) : FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kStartHelpIds); return TRUE;
    case WM_DESTROY:
      dialog_frame::Finish(dialog, d.tooltip);
      StartDialogs().erase(it);
      return FALSE;
    default: return FALSE;
  }
}
