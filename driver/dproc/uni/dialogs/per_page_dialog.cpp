// The per-page setting dialog (137) and the list name dialog (138).
#include "dialogs/per_page_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>

#include "byte_fields.h"
#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/list_constraints.h"
#include "constraints/rule_actions.h"
#include "constraints/rule_eval.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/page_ranges.h"
#include "dialogs/per_page_lists.h"
#include "dialogs/per_page_preview.h"
#include "dialogs/staple_punch.h"
#include "dialogs/tab_dialogs.h"
#include "model/disp_strings.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "model/option_texts.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "settings/sheet_diagnostics.h"
#include "settings/sheet_geometry.h"
#include "model/text_box_limits.h"

namespace per_page {
namespace {
// The entries of a list that are looked at (the count is read by value from
// the packed block).
DWORD RowsOf(const InterSheetListBlock* l) {
  const DWORD n = l->nRows;
  return n < kMaxEntries ? n : kMaxEntries;
}
}  // namespace

// Gives each entry its tab position, following the order of the entries' first pages and not of
// the rows. With 5 tabs, pages "10" without a position and "3" set to tab 4 give 5 and 4: page 3
// comes first, and page 10 continues from it. Entries without tab paper or a leading page number
// keep 0.
std::vector<INT32> NumberTabs(const InterSheetListBlock* list) {
  const DWORD n = list && list->pRows ? RowsOf(list) : 0;
  std::vector<INT32> tabs(n, 0);
  const INT32 count = TabPaperOf(list).nNumberOfTab;
  // Returning here also keeps the remainder below from dividing by zero.
  if (count <= 0) return tabs;
  struct Visit {
    INT32 first;
    DWORD entry;
  };
  std::vector<Visit> visits;
  for (DWORD i = 0; i < n; ++i) {
    const BYTE* e = list->pRows + size_t(i) * kInterSheetRowBytes;
    if (!LoadField<INT32>(e, kPerPageTabPaperAt)) continue;
    INT32 first = 0;
    for (size_t k = 0; k < kPerPageTextUnits - 1; ++k) {
      const WCHAR c = LoadField<WCHAR>(e, kPerPageTextAt + 2 * k);
      // Only the leading number counts, so "12-15" reads as 12 and "-3" as nothing. Stopping above
      // 100000 keeps a long run of digits from overflowing.
      if (c < u'0' || c > u'9' || first > 100000) break;
      first = first * 10 + (c - u'0');
    }
    if (first > 0) visits.push_back({first, i});
  }
  // The sort is stable so that entries starting on the same page are numbered in list order.
  std::stable_sort(visits.begin(), visits.end(), [](const Visit& a, const Visit& b) { return a.first < b.first; });
  INT32 previous = 0;
  for (const Visit& v : visits) {
    const INT32 own = LoadField<INT32>(list->pRows + size_t(v.entry) * kInterSheetRowBytes, kTabPosAt);
    // A position of the entry's own restarts the sequence; otherwise the next tab follows and
    // wraps, so after tab 5 of 5 comes 5 % 5 + 1 = 1.
    previous = own > 0 ? own : previous % count + 1;
    tabs[v.entry] = previous;
  }
  return tabs;
}

}  // namespace per_page

namespace {

using namespace per_page;
using per_page::RowsOf;

constexpr INT32 kTemplate = 137, kNameTemplate = 138;
constexpr LPCSTR kSection = "Dlg_PerPageSetting";
constexpr int kListGroup = 1139, kListLabel = 1087, kChooser = 1092, kRename = 1095, kRows = kPerPageListViewId,
              kUp = 1612, kDown = 1105, kAdd = 1102, kDelete = 1098, kTabPaperButton = 1109, kPunch = 1107,
              kStaple = 1100, kEditGroup = 1284, kPagesLabel = 1613, kPages = 1614, kPagesExample = 2234,
              kSummary = 1609, kChangeLabel = 1616, kChange = 1610, kInsertLabel = 2299, kInsert = 2300,
              kInsertSpin = 2301, kInsertRange = 2302, kCapPosLabel = 1674, kCapPos = 1676, kCaptionLabel = 1618,
              kCaption = 1146, kTabText = 1620, kEntryStop = 2545, kPreview = 1235, kHelp = 9;
// Handed to DisablePermissionList at the end of UpdateStates; the 0 ends the list.
constexpr int kPermission[] = {kListGroup, kListLabel, kChooser, kRename, kAdd, kDelete, kPunch, kStaple,
                               kTabPaperButton, kEditGroup, kPagesLabel, kPages, kPagesExample, kChangeLabel, kChange,
                               kUp, kDown, kCaptionLabel, kCaption, kCapPosLabel, kCapPos, kInsertLabel, kInsert,
                               kInsertSpin, kInsertRange, 0};
// These are usable only while an entry row is current and its settings are not held by the engine.
// The insert controls are absent because UpdateStates decides them by a rule of their own.
constexpr int kEntryControls[] = {kPagesLabel, kPages, kPagesExample, kSummary, kChangeLabel, kChange,
                                  kCapPosLabel, kCapPos, kCaptionLabel, kCaption, kTabText};
// Pairs of control and help topic, ended by a pair of zeros. A label shares the topic of its
// field.
constexpr int kHelpIds[] = {kListGroup, 3210, kRows, 3210, kListLabel, 3220, kChooser, 3220, kRename, 3230,
                            kUp, 3240, kDown, 3250, kAdd, 3255, kDelete, 3260, kTabPaperButton, 3270, kPunch, 3280,
                            kStaple, 3290, kEditGroup, 3300, kSummary, 3300, kPagesLabel, 3310, kPages, 3310,
                            kPagesExample, 3310, kChangeLabel, 3320, kChange, 3320, kInsertLabel, 3322, kInsert, 3322,
                            kInsertSpin, 3322, kInsertRange, 3322, kCapPosLabel, 3330, kCapPos, 3330,
                            kCaptionLabel, 3340, kCaption, 3340, kTabText, 3350, 1015, -1, 1016, -1, 1199, -1,
                            1235, -1, 1069, -1, 1032, 9510, 0, 0};
constexpr int kMostInserted = 20;

// The model's length limit of an edit, else the fallback.
int LimitOf(int control, int fallback) {
  const TextBoxLimit* l = FindTextBoxLimit(control);
  // A record of another text kind, or without a positive length, counts as no limit.
  return l && (l->nTextKind == 101 || l->nTextKind == 102) && l->nMaxLength > 0 ? l->nMaxLength : fallback;
}

// Both keys must end together, so a key that is only the beginning of the other does not match.
// The casts are needed because tolower is undefined for negative char values.
bool SameKeyNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return !*a && !*b;
}

// Pages are checked up to page 9999 and 9999 pages in all.
PageRangeLimits Limits() {
  PageRangeLimits l;
  l.highestPage = 9999;
  l.totalPages = 9999;
  l.tabPaperSetting = g_pModelTable ? g_pModelTable->nPPSTabPaperSetting : 0;
  return l;
}

// --- Setting kinds -------------------------------------------------------

struct Kind {
  // One per-page setting: where its value lies in an entry, which options it offers and whether
  // the model shows it. The summary, the change combo and the cells all work from these records,
  // so a new setting needs a record here and a column in SetColumns.
  LPCSTR key;
  INT32 kind;
  // Byte offset in the entry record, for LoadField and StoreField.
  size_t at;
  bool narrow;  // a 16-bit field
  // A function rather than a pointer, so the list is taken from the current model at each use and
  // not when kKinds is initialised.
  const void* (*options)();
  bool (*shown)(const ModelTable& mt);
  const char16_t* heading;  // built in, for a model without the text
};
// Needs a loaded model. PerPageSettingDlgProc creates no dialog state without one, which keeps the
// handlers below from getting here with a null table.
const ModelTable& Model() { return *g_pModelTable; }
// The kinds in the order of the setting summary.
const Kind kKinds[] = {
    {"PerPageListPrintType", 1, kPerPagePrintTypeAt, false, [] { return (const void*)Model().pPerPagePrintTypeList; },
     [](const ModelTable&) { return true; }, u"PrintType"},
    {"PerPageListTabPaper", 6, kPerPageTabPaperAt, false, [] { return (const void*)g_PerPageTabPaperList; },
     [](const ModelTable& m) { return m.nPPSTabPaperSetting == 1; }, u"TabPaper"},
    {"PerPageListPaperSrc", 2, kPerPagePaperSrcAt, false, [] { return (const void*)Model().pPerPagePaperSrcList; },
     [](const ModelTable& m) { return m.bPPSPaperSrc != 0; }, u"MeidaSource"},
    {"PerPageListStaple", 3, kPerPageStapleAt, true, [] { return (const void*)Model().pPerPageStapleList; },
     [](const ModelTable& m) { return m.bPPSStaple != 0; }, u"Staple"},
    {"PerPageListStapleEnd", 4, kPerPageStapleEndAt, false, [] { return (const void*)g_PerPageStapleEndList; },
     [](const ModelTable& m) { return m.bPPSFinishStapling != 0; }, u"FinishingStaple"},
    {"PerPageListHolePunch", 5, kPerPageHolePunchAt, true, [] { return (const void*)g_PerPageHolePunchList; },
     [](const ModelTable& m) { return m.bPPSHolePunch != 0; }, u"HolePunch"},
};
// Null for the page, caption and caption position columns, which have no record; CellText and
// SetColumns rely on that to tell them apart.
const Kind* KindOf(INT32 kind) {
  for (const Kind& k : kKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}
INT32 ValueOf(const BYTE* entry, const Kind& k) {
  // The width matters: reading a 16-bit field as 32 bits would mix in the bytes of its neighbour.
  return k.narrow ? LoadField<INT16>(entry, k.at) : LoadField<INT32>(entry, k.at);
}
void SetValue(BYTE* entry, const Kind& k, INT32 v) {
  if (k.narrow) StoreField<INT16>(entry, k.at, INT16(v));
  else StoreField<INT32>(entry, k.at, v);
}

// The name of an option record (after its head, to the record's end).
std::u16string OptionName(const FeatureOptionHead* o) {
  std::u16string name;
  if (!o) return name;
  // The room for the name follows from the record's own cbSize, as the lists hold records of
  // different lengths. No more than 48 units are read, and a cbSize below 48 is taken as 48.
  const size_t units = std::min<size_t>(48, (size_t(std::max<INT32>(o->cbSize, 48)) - sizeof(FeatureOptionHead)) / 2);
  const BYTE* at = reinterpret_cast<const BYTE*>(o) + sizeof(FeatureOptionHead);
  for (size_t i = 0; i < units; ++i) {
    const WCHAR c = LoadField<WCHAR>(at, 2 * i);
    if (!c) break;
    name += c;
  }
  return name;
}
// The first option with the value, or null when the list does not offer it; FillSummary uses the
// null to spot a paper source that is gone.
const FeatureOptionHead* FindValue(const void* list, INT32 value) {
  for (int i = 0; const FeatureOptionHead* o = OptionListAt(list, i); ++i)
    if (o->nValue == value) return o;
  return nullptr;
}
std::u16string ValueName(const void* list, INT32 value) { return OptionName(FindValue(list, value)); }

std::u16string Heading(LPCSTR key, const char16_t* builtIn) {
  // An absent text and an empty one both fall back to the built-in heading.
  const WCHAR* t = GetDispLabel(kSection, key);
  return t && t[0] ? std::u16string(t) : std::u16string(builtIn);
}

std::u16string Pages(const BYTE* e) { return EntryText(e, kPerPageTextAt, kPerPageTextUnits); }
std::u16string Caption(const BYTE* e) { return EntryText(e, kCaptionAt, kCaptionUnits); }
// Widens byte by byte, so it suits only ASCII such as the digits and slashes built here.
std::u16string Widen(const char* s) { return std::u16string(s, s + std::strlen(s)); }
std::u16string Number(INT32 v) { return Widen(std::to_string(v).c_str()); }

std::u16string WindowText(HWND dialog, int id) {
  // Zeroed first, so a missing control gives an empty text. Longer texts are cut at 599 units.
  WCHAR t[600] = {};
  GetDlgItemTextW(dialog, id, t, 600);
  return t;
}

// --- Dialog state --------------------------------------------------------

// The columns of the rows, in order.
struct Column {
  LPCSTR key;
  // Other values are those of Kind::kind.
  INT32 kind;  // 0 pages, 7 caption, 8 caption position
  const char16_t* heading;
};

// The state of one open dialog, held in the window's user data from OnInit to Close or WM_DESTROY.
// The working lists, the current row and the edited entry are not here but in globals, where the
// sub-dialogs can reach them.
struct PerPageDialog {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
  InterSheetListBlock* backup[kInterSheetLists] = {};
  // Counted from 0, while nPerPageList in the settings counts from 1.
  int list = 0;  // the current list
  // Indexed by entry, so row - 1. It goes stale when pages, tab paper or the order of entries
  // change, hence the RenumberTabs calls.
  std::vector<INT32> tabs;  // tab number per entry of the current list
  std::vector<Column> columns;
  // A count and not a flag, because Refresh guards nest: FillSummary takes one while OnRowSelected
  // already holds another.
  int refreshing = 0;
  // Set during the constraint pass of a row selection, so a selection made within that pass does
  // not start a second one.
  bool checking = false;
  // Set while the arrows write the insert field, so OnInsertChange does not move the spin control
  // a second time.
  bool spin = false;
  bool reselect = false;  // a refused row change selects the current row again
};

PerPageDialog* StateOf(HWND dialog) {
  return reinterpret_cast<PerPageDialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}
OEMDEV* Settings(const PerPageDialog* d) { return GetSheetDocSettings(d->ctx); }

// Held while the code itself fills controls. Their change notifications look like the user's, and
// without the guard OnCommand and OnNotify would store half-filled fields into the entry.
struct Refresh {
  explicit Refresh(PerPageDialog* d) : d_(d) { ++d_->refreshing; }
  ~Refresh() { --d_->refreshing; }
  PerPageDialog* d_;
};

// Null when the list could not be allocated; EntryCount then gives 0, which keeps callers away
// from EntryAt.
InterSheetListBlock* Working(const PerPageDialog* d) { return g_PerPageDialogLists[d->list]; }
int EntryCount(const PerPageDialog* d) {
  const InterSheetListBlock* l = Working(d);
  return l && l->pRows ? int(RowsOf(l)) : 0;
}
// The index must be below EntryCount. The pointer is good only until AppendEntry replaces the
// block.
BYTE* EntryAt(const PerPageDialog* d, int i) { return Working(d)->pRows + size_t(i) * kInterSheetRowBytes; }
// Row 0 is the start row, rows 1 to n are the entries and row n + 1 is the end row, so the current
// entry is number Row() - 1.
int Row() { return g_CurrentPerPageRow; }
bool IsEntryRow(const PerPageDialog* d) { return Row() >= 1 && Row() <= EntryCount(d); }
// The edited copy of the current entry. The handlers write to it and to the entry in the list; a
// change made to only one is lost when the other is copied over it.
BYTE* Edit() { return g_PerPageWorkingEntry; }

void Show(HWND dialog, int id, bool on) { ShowEnableDlgItem(dialog, id, on ? TRUE : FALSE); }
bool Visible(HWND dialog, int id) {
  HWND c = GetDlgItem(dialog, id);
  return c && IsWindowVisible(c);
}
void Enable(HWND dialog, int id, bool on) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) return;
  // A disabled control that keeps the focus would swallow the keyboard, so the focus goes to the
  // rows first. The message is posted, so it takes effect after the running handler is done.
  if (!on && GetFocus() == c) PostMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, kRows)), 1);
  EnableVisibleWindow(c, on ? TRUE : FALSE);
}

// The pages of a list that are worth a message: 0 when they pass.
int ShowPageCheckMessage(HWND dialog, int code, const std::u16string& overlap) {
  // The default covers kPageRangeOk and also kPageRangeSinglePage, which gets no message here;
  // callers that refuse a single page test for that code themselves.
  switch (code) {
    case kPageRangeOverlap:
      ShowModelMessageBoxText(dialog, 1, 230, 0, MB_ICONWARNING, overlap.c_str(), nullptr);
      return code;
    case kPageRangeTooHigh: ShowModelMessageBox(dialog, 1, 231, 0, MB_ICONWARNING, 0, 0); return code;
    case kPageRangeZero:
    case kPageRangeEmptyNumber:
    case kPageRangeBadChar:
    case kPageRangeLeadingComma:
    case kPageRangeTwoDashes: ShowModelMessageBox(dialog, 1, 232, 0, MB_ICONWARNING, 0, 0); return code;
    case kPageRangeTooManyPages: ShowModelMessageBox(dialog, 1, 233, 0, MB_ICONWARNING, 0, 0); return code;
    default: return 0;
  }
}

// --- Rows ----------------------------------------------------------------

std::u16string CellText(const PerPageDialog* d, int row, const Column& c) {
  const ModelTable& mt = Model();
  const OEMDEV* s = Settings(d);
  // The start and end rows stand for the sheet outside the entries, so they show the document's
  // own duplex and paper source. The staple mode appears only on the start row, and the remaining
  // columns stay empty.
  if (row == 0 || row == EntryCount(d) + 1) {
    if (c.kind == 0) return g_DispTexts.szPerPageTexts[row == 0 ? 0 : 1];
    if (c.kind == 1) return ValueName(mt.pDoubleSidesList, s->nDuplex);
    if (c.kind == 2) return ValueName(mt.pInTrayList, s->nDefaultSource);
    if (c.kind == 3 && row == 0 && mt.bPPSStaple && s->bStaple) return ValueName(mt.pStapleList, s->nStapleMode);
    return {};
  }
  const BYTE* e = EntryAt(d, row - 1);
  if (c.kind == 0) return Pages(e);
  if (c.kind == 7) return Caption(e);
  if (c.kind == 8) {
    const INT32 tab = size_t(row - 1) < d->tabs.size() ? d->tabs[size_t(row - 1)] : 0;
    if (!LoadField<INT32>(e, kPerPageTabPaperAt) || tab <= 0) return {};
    char t[32];
    // An asterisk marks a position that NumberTabs worked out: "3/5" was set for the entry, "*3/5"
    // follows from the entries before it.
    std::snprintf(t, sizeof t, LoadField<INT32>(e, kTabPosAt) ? "%d/%d" : "*%d/%d", tab,
                  TabPaperOf(Working(d)).nNumberOfTab);
    return Widen(t);
  }
  const Kind* k = KindOf(c.kind);
  return k ? ValueName(k->options(), ValueOf(e, *k)) : std::u16string();
}

void SetCells(HWND dialog, const PerPageDialog* d, int row) {
  HWND rows = GetDlgItem(dialog, kRows);
  // The position in d->columns is also the list view's subitem number, which holds because
  // SetColumns inserts the columns in that order.
  for (size_t c = 0; c < d->columns.size(); ++c) {
    std::u16string text = CellText(d, row, d->columns[c]);
    LVITEMW item{};
    item.iSubItem = int(c);
    item.pszText = text.data();
    SendMessageW(rows, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
  }
}

// The item is inserted with an empty text and SetCells fills its columns, as an insert can set
// only the first one.
void InsertRow(HWND dialog, const PerPageDialog* d, int row, LPARAM data) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = row;
  std::u16string text;
  item.pszText = text.data();
  item.lParam = data;
  SendMessageW(GetDlgItem(dialog, kRows), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  SetCells(dialog, d, row);
}

// Also scrolls the row into view. Callers hold a Refresh, otherwise this would run the checks and
// the pass for a selection by the user.
void SelectRow(HWND dialog, int row) {
  HWND rows = GetDlgItem(dialog, kRows);
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(rows, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&item));
  SendMessageW(rows, LVM_ENSUREVISIBLE, WPARAM(row), FALSE);
}

// All rows anew: the start row, the entries in their order, the end row.
void BuildRows(HWND dialog, PerPageDialog* d) {
  Refresh r(d);
  HWND rows = GetDlgItem(dialog, kRows);
  SendMessageW(rows, LVM_DELETEALLITEMS, 0, 0);
  const LPARAM fixed = Settings(d)->nDuplex == 1 ? 1 : 2;
  InsertRow(dialog, d, 0, fixed);
  // The item data is the entry's address. Adding an entry moves the whole block, so the rows have
  // to be rebuilt afterwards.
  for (int i = 0; i < EntryCount(d); ++i) InsertRow(dialog, d, i + 1, reinterpret_cast<LPARAM>(EntryAt(d, i)));
  InsertRow(dialog, d, EntryCount(d) + 1, fixed);
}

// One changed entry can shift the positions of others, so with texts set all entry rows are
// written again. Callers that redraw the rows themselves pass false.
void RenumberTabs(HWND dialog, PerPageDialog* d, bool texts) {
  d->tabs = NumberTabs(Working(d));
  if (!texts || !Model().bPPSTabPosition) return;
  Refresh r(d);
  for (int i = 0; i < EntryCount(d); ++i) SetCells(dialog, d, i + 1);
}

// Chooses the columns the model supports and sizes them to their headings. It inserts without
// removing earlier columns from the control, so it fits a single call at start.
void SetColumns(HWND dialog, PerPageDialog* d) {
  const ModelTable& mt = Model();
  d->columns.clear();
  d->columns.push_back({"PerPageListNum", 0, u"PageNumber"});
  static const struct {
    LPCSTR key;
    INT32 kind;
    const char16_t* heading;
  } kColumns[] = {{"PerPageListPrintType", 1, u"PrintType"},      {"PerPageListTabPaper", 6, u"TabPaper"},
                  {"PerPageListPaperSrc", 2, u"MeidaSource"},     {"PerPageListStaple", 3, u"Staple"},
                  {"PerPageListHolePunch", 5, u"HolePunch"},      {"PerPageListStapleEnd", 4, u"FinishingStaple"},
                  {"PerPageListCaption", 7, u"Caption"},          {"PerPageListCapPos", 8, u"CaptionPosition"}};
  for (const auto& c : kColumns) {
    const Kind* k = KindOf(c.kind);
    // Caption and caption position have no Kind, so their own model switches decide.
    const bool shown = k ? k->shown(mt) : c.kind == 7 ? mt.bPPSTabPaper != 0 : mt.bPPSTabPosition != 0;
    if (shown) d->columns.push_back({c.key, c.kind, c.heading});
  }
  HWND rows = GetDlgItem(dialog, kRows);
  HDC dc = GetDC(rows);
  // Without the dialog's font the headings would be measured in the DC's default font and the
  // widths would not match.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
  for (size_t i = 0; i < d->columns.size(); ++i) {
    std::u16string heading = Heading(d->columns[i].key, d->columns[i].heading);
    SIZE size{};
    GetTextExtentPoint32W(dc, heading.c_str(), int(heading.size()), &size);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    // A fifth more than the heading plus 10 pixels, and 30 more for the pages: a heading of 50
    // pixels gives 70, or 100 in the first column.
    col.cx = int(size.cx * 1.2 + 0.5) + 10 + (i == 0 ? 30 : 0);
    col.pszText = heading.data();
    col.iSubItem = int(i);
    SendMessageW(rows, LVM_INSERTCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&col));
  }
  // The dialog's font has to leave the DC before the DC is released.
  SelectObject(dc, old);
  ReleaseDC(rows, dc);
}

// --- Entry controls ------------------------------------------------------

// The entry the summary shows: the template's values while the engine keeps
// the entry's conflicting settings.
void ShownEntry(BYTE* shown) {
  if (LoadField<INT16>(Edit(), kConstraintKeptAt)) TemplateEntry(shown);
  else std::memcpy(shown, Edit(), kInterSheetRowBytes);
}

void FillSummary(HWND dialog, PerPageDialog* d) {
  Refresh r(d);
  HWND box = GetDlgItem(dialog, kSummary);
  // The refill clears the selection, so the line is remembered and chosen again, or the first one
  // if the line no longer exists.
  const LRESULT keep = SendMessageW(box, LB_GETCURSEL, 0, 0);
  SendMessageW(box, LB_RESETCONTENT, 0, 0);
  BYTE shown[kInterSheetRowBytes];
  ShownEntry(shown);
  // A paper source that the list does not offer shows as the template's.
  if (const Kind* src = KindOf(2); src && !FindValue(src->options(), ValueOf(shown, *src))) {
    // The replacement goes into the edited copy as well as the shown one. The entry in the list is
    // not touched here; it follows when a handler copies Edit() back.
    BYTE t[kInterSheetRowBytes];
    TemplateEntry(t);
    SetValue(Edit(), *src, ValueOf(t, *src));
    SetValue(shown, *src, ValueOf(t, *src));
  }
  for (const Kind& k : kKinds) {
    if (!k.shown(Model())) continue;
    // The tab character lines the values up at the tab stop OnInit sets.
    const std::u16string line = Heading(k.key, k.heading) + u"\t" + ValueName(k.options(), ValueOf(shown, k));
    const LRESULT at = SendMessageW(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    // The kind is kept with the line because settings the model hides are skipped, so a line
    // number does not tell the kind.
    SendMessageW(box, LB_SETITEMDATA, WPARAM(at), LPARAM(k.kind));
  }
  const LRESULT n = SendMessageW(box, LB_GETCOUNT, 0, 0);
  SendMessageW(box, LB_SETCURSEL, WPARAM(keep >= 0 && keep < n ? keep : 0), 0);
}

const Kind* SelectedKind(HWND dialog) {
  HWND box = GetDlgItem(dialog, kSummary);
  const LRESULT sel = SendMessageW(box, LB_GETCURSEL, 0, 0);
  // Null without a selection, as LB_GETCURSEL then gives a negative number.
  return sel < 0 ? nullptr : KindOf(INT32(SendMessageW(box, LB_GETITEMDATA, WPARAM(sel), 0)));
}

// Offers the options of the setting selected in the summary. It reads that selection, so the
// summary has to be filled first.
void FillChange(HWND dialog, PerPageDialog* d) {
  Refresh r(d);
  const Kind* k = SelectedKind(dialog);
  // The shared column id follows the selected setting; -2 means none, as after Close.
  g_PerPageColumnId = k ? k->kind : -2;
  HWND combo = GetDlgItem(dialog, kChange);
  FillOptionCombo(combo, k ? k->options() : nullptr);
  BYTE shown[kInterSheetRowBytes];
  ShownEntry(shown);
  if (k) SelectItemByValue(combo, ValueOf(shown, *k));
}

// The caption positions: "continue" and one per tab of the list (at most 15).
FeatureOption g_CaptionPositions[17];
void FillCaptionPositions(HWND dialog, PerPageDialog* d) {
  Refresh r(d);
  // The table is static because the combo's item data is read back as option records in
  // OnCaptionPosition; it has to outlive this call.
  std::memset(g_CaptionPositions, 0, sizeof g_CaptionPositions);
  g_CaptionPositions[0].cbSize = sizeof(FeatureOption);
  std::strcpy(g_CaptionPositions[0].szKey, "TabContinue");
  std::memcpy(g_CaptionPositions[0].szName, g_PerPageTabPositionList[0].szName, sizeof g_CaptionPositions[0].szName);
  // At most 15 tabs and the "continue" record fill 16 of the 17 places, so a zeroed record always
  // ends the list.
  const INT32 tabs = std::clamp<INT32>(TabPaperOf(Working(d)).nNumberOfTab, 0, 15);
  for (INT32 t = 1; t <= tabs; ++t) {
    FeatureOption& o = g_CaptionPositions[t];
    o.cbSize = sizeof o;
    std::strcpy(o.szKey, "DATASET");
    o.nValue = t;
    // The label gives the tab and the list's full number of tabs, such as "3/5".
    const std::u16string name = Number(t) + u"/" + Number(TabPaperOf(Working(d)).nNumberOfTab);
    std::memcpy(o.szName, name.data(), name.size() * 2);
  }
  HWND combo = GetDlgItem(dialog, kCapPos);
  FillOptionCombo(combo, g_CaptionPositions);
  // A position beyond the present tabs, left from a tab paper with more of them, falls back to the
  // template's value so the combo has something to select.
  if (LoadField<INT32>(Edit(), kTabPosAt) > tabs) {
    BYTE t[kInterSheetRowBytes];
    TemplateEntry(t);
    StoreField<INT32>(Edit(), kTabPosAt, LoadField<INT32>(t, kTabPosAt));
  }
  SelectItemByValue(combo, LoadField<INT32>(Edit(), kTabPosAt));
}

void ShowEntryTexts(HWND dialog, PerPageDialog* d) {
  Refresh r(d);
  const bool entry = IsEntryRow(d);
  SetDlgItemTextW(dialog, kPages, entry ? Pages(Edit()).c_str() : u"");
  SetDlgItemTextW(dialog, kCaption, entry ? Caption(Edit()).c_str() : u"");
  // The field never shows less than 1, even for an entry that holds 0.
  SetDlgItemTextW(dialog, kInsert, Number(std::max<INT16>(1, LoadField<INT16>(Edit(), kInsertPagesAt))).c_str());
  SendDlgItemMessageW(dialog, kInsertSpin, UDM_SETPOS32, 0, LoadField<INT16>(Edit(), kInsertPagesAt));
}

// The order matters: FillSummary may replace the paper source and sets the selection that
// FillChange then reads.
void RefreshEntryControls(HWND dialog, PerPageDialog* d) {
  ShowEntryTexts(dialog, d);
  FillSummary(dialog, d);
  FillChange(dialog, d);
  FillCaptionPositions(dialog, d);
}

void RedrawPicture(HWND dialog) {
  if (HWND picture = GetDlgItem(dialog, kPreview)) InvalidateRect(picture, nullptr, FALSE);
}

// Enables the controls for the current row. Later steps narrow what earlier ones allowed, so their
// order has to stay.
void UpdateStates(HWND dialog, PerPageDialog* d) {
  const bool entry = IsEntryRow(d);
  const int n = EntryCount(d);
  Enable(dialog, kAdd, n < MaxEntries());
  Enable(dialog, kUp, entry && Row() >= 2);
  Enable(dialog, kDown, entry && Row() < n);
  Enable(dialog, kDelete, entry);
  Enable(dialog, kTabPaperButton, true);
  // Both flags are needed: a constrained entry whose settings the engine did not keep can still be
  // edited.
  const bool kept = LoadField<INT16>(Edit(), kConstrainedAt) && LoadField<INT16>(Edit(), kConstraintKeptAt);
  for (int id : kEntryControls) Enable(dialog, id, entry && !kept);
  const bool tab = entry && !kept && LoadField<INT32>(Edit(), kPerPageTabPaperAt) != 0;
  // The caption controls were enabled with the others above; this second loop takes them back for
  // an entry without tab paper.
  for (int id : {kCaptionLabel, kCaption, kCapPosLabel, kCapPos}) Enable(dialog, id, tab);
  // The text details need a caption to apply to.
  Enable(dialog, kTabText, tab && !Caption(Edit()).empty());
  const bool insert = entry && EnableConstrainedDlgItem(dialog, kTemplate, kInsert, g_pConstraintItems, TRUE);
  for (int id : {kInsertLabel, kInsert, kInsertSpin, kInsertRange}) Enable(dialog, id, entry && insert);
  Show(dialog, kEntryStop, entry);
  // Comes after all enabling, as an Enable call behind it would give back a control the
  // permissions took away.
  dialog_frame::DisablePermissionList(dialog, d->ctx, kPermission);
  RedrawPicture(dialog);
}

// After each constraint pass: per-page staple options that do not fit the
// binding edge, and the blank front sheet that only page 1 may take.
void FollowUp(HWND dialog, PerPageDialog* d) {
  // This only adds unavailable marks. OnInit clears those of the staple options before its first
  // pass.
  const ModelTable& mt = Model();
  const OEMDEV* s = Settings(d);
  if (mt.bPPSStaple) {
    static const char* const kPairs[][2] = {{"PPSOneStapleLTop", "OneStapleLeftTop"}, {"PPSOneStapleRTop", "OneStapleRightTop"},
                                            {"PPSTwoStaplesL", "TwoStaplesLeft"},     {"PPSTwoStaplesR", "TwoStaplesRight"},
                                            {"PPSTwoStaplesTop", "TwoStaplesTop"},    {"PPSTwoStaplesCenter", "TwoStaplesCenter"}};
    // An edge outside the known range leaves the staple options as they are.
    const BYTE edge = GetBindingEdge(&mt, s->nOrientation, s);
    for (int i = 0; edge >= kLeftBinding && edge <= kTopBinding; ++i) {
      const FeatureOptionHead* h = OptionListAt(mt.pPerPageStapleList, i);
      if (!h) break;
      for (const auto& p : kPairs) {
        // Each per-page staple option is matched with the document option that staples at the same
        // place, since only the latter carries positions.
        if (!SameKeyNoCase(h->szKey, p[0])) continue;
        const auto* row = reinterpret_cast<const FinishingOption*>(FindOptionByKey(mt.pStapleList, p[1]));
        // Only a record of exactly this size has the Position array, so the size is tested before
        // the array is read. Each edge owns four places: the left edge starts at 0, the next one
        // at 4.
        if (row && row->cbSize == INT32(sizeof(FinishingOption)) && row->Position[(edge - kLeftBinding) * 4])
          const_cast<FeatureOptionHead*>(h)->bUnavailable |= 1;
      }
    }
  }
  // An empty page field also differs from "1" and makes the option unavailable.
  if (const FeatureOptionHead* blank = FindOptionByKey(mt.pPerPagePrintTypeList, "PPSInsertBlankFront"))
    if (WindowText(dialog, kPages) != u"1") const_cast<FeatureOptionHead*>(blank)->bUnavailable |= 1;
}

// All passes of the dialog go through here so that FollowUp is never left out. Control 0 is passed
// when no single control caused the pass, as after a deletion.
int Constrain(HWND dialog, PerPageDialog* d, WORD control) {
  const int r = DoConstraints(0, dialog, d->tooltip, control, -1);
  FollowUp(dialog, d);
  return r;
}

// --- Checks --------------------------------------------------------------

// The list check over every entry of the current list (rewriting their
// pages in canonical form when they pass); false after a message.
bool CheckList(HWND dialog, PerPageDialog* d) {
  if (!EntryCount(d)) return true;
  std::u16string overlap;
  const int code = CheckInterSheetPageLists(Working(d)->pRows, size_t(EntryCount(d)), Limits(), &overlap);
  if (ShowPageCheckMessage(dialog, code, overlap)) return false;
  // A result without a message is not always kPageRangeOk. Only that one refreshes the rows; a
  // single-page result passes and leaves them as they are.
  if (code == kPageRangeOk) {
    Refresh r(d);
    for (int i = 0; i < EntryCount(d); ++i) SetCells(dialog, d, i + 1);
    if (IsEntryRow(d)) {
      // The check rewrote the pages in the list, so the edited copy and the field take the new
      // form too. Otherwise the next copy from Edit() would bring the old text back.
      SetEntryText(Edit(), kPerPageTextAt, kPerPageTextUnits, Pages(EntryAt(d, Row() - 1)));
      SetDlgItemTextW(dialog, kPages, Pages(Edit()).c_str());
    }
  }
  return true;
}

// The check for leaving the current row: its field must hold pages, and the whole list is then
// tested, since an overlap involves other entries.
bool ShortCheck(HWND dialog, PerPageDialog* d) {
  if (!IsEntryRow(d)) return true;
  const bool constrained =
      LoadField<INT16>(Edit(), kConstrainedAt) || LoadField<INT16>(EntryAt(d, Row() - 1), kConstrainedAt);
  // When the engine has disabled the field the user could not correct it, so the row may be left.
  if (constrained && !IsWindowEnabled(GetDlgItem(dialog, kPages))) return true;
  if (WindowText(dialog, kPages).empty()) {
    ShowModelMessageBox(dialog, 1, 3, 131, MB_ICONWARNING, 0, 0);
    return false;
  }
  return CheckList(dialog, d);
}

void SelectEntryRow(HWND dialog, PerPageDialog* d, int row);

// Unlike ShortCheck this looks for empty pages in every entry. The first one found is selected
// before the message, so the user sees which row is meant.
bool FullCheck(HWND dialog, PerPageDialog* d) {
  for (int i = 0; i < EntryCount(d); ++i) {
    if (!Pages(EntryAt(d, i)).empty()) continue;
    SelectEntryRow(dialog, d, i + 1);
    ShowModelMessageBox(dialog, 1, 3, 131, MB_ICONWARNING, 0, 0);
    return false;
  }
  return CheckList(dialog, d);
}

bool InsertCheck(HWND dialog, PerPageDialog* d) {
  if (!IsEntryRow(d) || !Visible(dialog, kInsert)) return true;
  const std::u16string t = WindowText(dialog, kInsert);
  INT32 v = 0;
  // Characters other than digits are skipped, and v stops growing once it reaches 1000, so it
  // cannot overflow: "12a" reads as 12, "25" as 25 and is refused.
  for (char16_t c : t) v = c >= u'0' && c <= u'9' && v < 1000 ? v * 10 + (c - u'0') : v;
  if (!t.empty() && v >= 1 && v <= kMostInserted) return true;
  ShowModelMessageBox(dialog, 1, 2, 65, MB_ICONWARNING, 1, kMostInserted);
  return false;
}

// Decides whether the current row may be left, and puts the focus on the field that failed. Pages
// are checked before the insert count, so one message appears at a time.
bool ChecksPass(HWND dialog, PerPageDialog* d, bool full) {
  // On the start and end rows there is no field to correct, so only the full check applies and the
  // focus stays.
  if (!IsEntryRow(d)) return full ? FullCheck(dialog, d) : true;
  if (!(full ? FullCheck(dialog, d) : ShortCheck(dialog, d))) {
    SetFocus(GetDlgItem(dialog, kPages));
    return false;
  }
  if (!InsertCheck(dialog, d)) {
    SetFocus(GetDlgItem(dialog, kInsert));
    return false;
  }
  return true;
}

// --- Rows chosen ---------------------------------------------------------

void MakeCurrent(HWND dialog, PerPageDialog* d, int row) {
  // The row is set first, because IsEntryRow and the refresh below read it. The start and end rows
  // load the template, so the values of the entry left behind do not linger in Edit().
  g_CurrentPerPageRow = row;
  if (IsEntryRow(d)) std::memcpy(Edit(), EntryAt(d, row - 1), kInterSheetRowBytes);
  else TemplateEntry(Edit());
  RefreshEntryControls(dialog, d);
}

// Selection by the code. The guard silences the list view's notification, so the work of a
// selection is done here by hand, without the page checks and constraint pass a user's click
// brings.
void SelectEntryRow(HWND dialog, PerPageDialog* d, int row) {
  {
    Refresh r(d);
    SelectRow(dialog, row);
  }
  MakeCurrent(dialog, d, row);
  UpdateStates(dialog, d);
}

void OnRowSelected(HWND dialog, PerPageDialog* d, int row) {
  MakeCurrent(dialog, d, row);
  // The pass may select rows itself; the flag keeps that from starting another pass inside this
  // one.
  if (IsEntryRow(d) && !d->checking) {
    d->checking = true;
    const int r = Constrain(dialog, d, kRows);
    d->checking = false;
    if (r == kCstPerPageAccepted && IsEntryRow(d)) {
      // The accepted pass may have changed the entry in the list, so the edited copy is read again
      // before the controls are filled from it.
      std::memcpy(Edit(), EntryAt(d, row - 1), kInterSheetRowBytes);
      Refresh guard(d);
      SetCells(dialog, d, row);
      RefreshEntryControls(dialog, d);
    } else if (r == kCstPerPageRefused) {
      Refresh guard(d);
      // The guard keeps OnPagesChange from running, so the field is emptied while the stored pages
      // stay.
      SetDlgItemTextW(dialog, kPages, u"");
      SendDlgItemMessageW(dialog, kSummary, LB_SETCURSEL, 0, 0);
    }
  }
  DispHint(dialog, d->ctx, kTemplate, TRUE);
  UpdateStates(dialog, d);
}

// LVN_ITEMCHANGING: a row with pages that do not pass keeps the selection.
BOOL OnRowChanging(HWND dialog, PerPageDialog* d, const NMLISTVIEW* nm) {
  // Of all item changes only the loss of the selection matters, and not while the code fills the
  // rows.
  if (d->refreshing || !(nm->uChanged & LVIF_STATE) || !(nm->uOldState & LVIS_SELECTED) ||
      (nm->uNewState & LVIS_SELECTED))
    return FALSE;
  if (nm->iItem != Row() || !IsEntryRow(d)) return FALSE;
  if (ChecksPass(dialog, d, false)) return FALSE;
  // The list view may select the row it was asked for all the same: the
  // current row is selected again when it does.
  d->reselect = true;
  // A dialog procedure passes its answer to a notification through DWLP_MSGRESULT; returning TRUE
  // alone would not refuse the change.
  SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
  return TRUE;
}

// --- Edits ---------------------------------------------------------------

void PutBack(HWND dialog, PerPageDialog* d, int edit, const std::u16string& text) {
  Refresh r(d);
  SetDlgItemTextW(dialog, edit, text.c_str());
  // Setting the text moves the caret to the front, so it is put behind the last character for
  // further typing.
  const int caret = int(text.size());
  SendDlgItemMessageW(dialog, edit, EM_SETSEL, WPARAM(caret), LPARAM(caret));
}

// Runs at each keystroke: a text the entry cannot take is replaced by the one before, any other
// goes straight into the list.
void OnPagesChange(HWND dialog, PerPageDialog* d) {
  if (!IsEntryRow(d)) return;
  const std::u16string text = WindowText(dialog, kPages);
  const std::u16string before = Pages(Edit());
  // The page check can rewrite the text it is given, so it works on a copy and half-typed pages
  // stay as typed.
  BYTE probe[kInterSheetRowBytes];
  std::memcpy(probe, Edit(), sizeof probe);
  SetEntryText(probe, kPerPageTextAt, kPerPageTextUnits, text);
  std::u16string overlap;
  const bool single = !text.empty() && CheckInterSheetPageLists(probe, 1, Limits(), &overlap) == kPageRangeSinglePage;
  // Refused are a text the check calls a single page, a lone "0", and anything but "1" with print
  // type 4. An empty text passes, so the field can be cleared before new pages are typed; the
  // check on leaving the row catches it.
  if (single || text == u"0" || (LoadField<INT32>(Edit(), kPerPagePrintTypeAt) == 4 && !text.empty() && text != u"1")) {
    PutBack(dialog, d, kPages, before);
    return;
  }
  const std::u16string kept = text.substr(0, 20);
  BYTE* row = EntryAt(d, Row() - 1);
  SetEntryText(row, kPerPageTextAt, kPerPageTextUnits, kept);
  SetEntryText(Edit(), kPerPageTextAt, kPerPageTextUnits, kept);
  // CurrentEntry finds the entry by this number, so it is brought up to date with each edit.
  StoreField<INT32>(row, kIndexAt, Row());
  StoreField<INT32>(Edit(), kIndexAt, Row());
  Refresh r(d);
  SetCells(dialog, d, Row());
  // Other pages can change the order in which the tabs are counted, and so the positions of other
  // rows.
  RenumberTabs(dialog, d, true);
  RedrawPicture(dialog);
}

void OnCaptionChange(HWND dialog, PerPageDialog* d) {
  if (!IsEntryRow(d)) return;
  // One unit is left for the terminator.
  const std::u16string text = WindowText(dialog, kCaption).substr(0, kCaptionUnits - 1);
  SetEntryText(Edit(), kCaptionAt, kCaptionUnits, text);
  BYTE* row = EntryAt(d, Row() - 1);
  // The edited copy takes the caption in any case, the list only while its stored pages match the
  // field.
  if (Pages(row) == WindowText(dialog, kPages)) SetEntryText(row, kCaptionAt, kCaptionUnits, text);
  {
    Refresh r(d);
    SetCells(dialog, d, Row());
  }
  // The tab text details are offered for a caption.
  UpdateStates(dialog, d);
}

void OnInsertChange(HWND dialog, PerPageDialog* d) {
  if (!IsEntryRow(d)) return;
  const std::u16string t = WindowText(dialog, kInsert);
  INT32 v = 0;
  for (char16_t c : t) v = c >= u'0' && c <= u'9' && v < 1000 ? v * 10 + (c - u'0') : v;
  // A typed number moves the spin control along; one that came from the arrows is already its
  // position.
  if (!d->spin && !t.empty()) SendDlgItemMessageW(dialog, kInsertSpin, UDM_SETPOS32, 0, v);
  d->spin = false;
  // An empty field or a number outside 1 to 20 stays visible but is not stored. InsertCheck
  // reports it when the user leaves the row.
  if (t.empty() || v < 1 || v > kMostInserted) return;
  StoreField<INT16>(EntryAt(d, Row() - 1), kInsertPagesAt, INT16(v));
  StoreField<INT16>(Edit(), kInsertPagesAt, INT16(v));
  StoreField<INT32>(EntryAt(d, Row() - 1), kIndexAt, Row());
  RenumberTabs(dialog, d, true);
}

// Applies the chosen option to the entry, has the constraint engine judge it and takes it back
// when refused.
void OnSettingChange(HWND dialog, PerPageDialog* d) {
  const Kind* k = SelectedKind(dialog);
  const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(GetDlgItem(dialog, kChange)));
  if (!k || !o) return;
  // The entry as it was, for undoing the change in both places.
  BYTE copy[kInterSheetRowBytes];
  std::memcpy(copy, Edit(), sizeof copy);
  SetValue(Edit(), *k, o->nValue);
  // Without tab paper there is no tab to carry the caption, so it is dropped with it.
  if (k->kind == 6 && o->nValue == 0) SetEntryText(Edit(), kCaptionAt, kCaptionUnits, u"");
  bool refused = !IsEntryRow(d);
  std::u16string overlap;
  // The check gets a temporary copy, as it may rewrite the pages. It runs again here because the
  // new setting can make a single page unacceptable that was fine before.
  if (!refused && !Pages(Edit()).empty() &&
      CheckInterSheetPageLists(std::vector<BYTE>(Edit(), Edit() + kInterSheetRowBytes).data(), 1, Limits(), &overlap) ==
          kPageRangeSinglePage) {
    ShowModelMessageBox(dialog, 1, 294, 0, MB_ICONWARNING, 0, 0);
    refused = true;
  }
  // The new value is already in the list when the pass runs; a refusal copies the old entry back
  // below.
  if (!refused) {
    BYTE* row = EntryAt(d, Row() - 1);
    if (std::memcmp(row, Edit(), kInterSheetRowBytes) != 0) std::memcpy(row, Edit(), kInterSheetRowBytes);
    {
      Refresh r(d);
      SetCells(dialog, d, Row());
    }
    const int r = Constrain(dialog, d, kChange);
    refused = r == kCstRefused || r == kCstConflict || r == kCstPerPageRefused;
  }
  if (refused) {
    g_PerPageListOptions[d->list].bUnavailable = 0;
    std::memcpy(Edit(), copy, sizeof copy);
    if (IsEntryRow(d)) std::memcpy(EntryAt(d, Row() - 1), copy, sizeof copy);
  }
  // Filled after a possible undo, so a refused choice also disappears from the combo.
  FillSummary(dialog, d);
  FillChange(dialog, d);
  if (IsEntryRow(d)) {
    // An entry whose insert field is hidden or disabled goes back to one page, so an earlier count
    // does not stay on unseen.
    if (!Visible(dialog, kInsert) || !IsWindowEnabled(GetDlgItem(dialog, kInsert)))
      StoreField<INT16>(Edit(), kInsertPagesAt, 1);
    // Edit() may have changed since the list was written, by the line above or by FillSummary
    // replacing the paper source.
    std::memcpy(EntryAt(d, Row() - 1), Edit(), kInterSheetRowBytes);
    Refresh r(d);
    SetCells(dialog, d, Row());
    SetDlgItemTextW(dialog, kCaption, Caption(Edit()).c_str());
  }
  RenumberTabs(dialog, d, true);
  FillCaptionPositions(dialog, d);
  DispHint(dialog, d->ctx, kTemplate, TRUE);
  UpdateStates(dialog, d);
  InvalidateRect(dialog, nullptr, FALSE);
}

// Stores the chosen tab in both copies before the pass and puts the old one back in both when it
// is refused.
void OnCaptionPosition(HWND dialog, PerPageDialog* d) {
  const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(GetDlgItem(dialog, kCapPos)));
  if (!o || !IsEntryRow(d)) return;
  const INT32 old = LoadField<INT32>(Edit(), kTabPosAt);
  StoreField<INT32>(Edit(), kTabPosAt, o->nValue);
  StoreField<INT32>(EntryAt(d, Row() - 1), kTabPosAt, o->nValue);
  const int r = Constrain(dialog, d, kCapPos);
  if (r == kCstRefused || r == kCstConflict) {
    StoreField<INT32>(Edit(), kTabPosAt, old);
    StoreField<INT32>(EntryAt(d, Row() - 1), kTabPosAt, old);
    Refresh guard(d);
    SelectItemByValue(GetDlgItem(dialog, kCapPos), old);
  }
  DispHint(dialog, d->ctx, kTemplate, TRUE);
  // Compared with the stored value and not with the choice, so a refused choice costs no
  // renumbering.
  if (LoadField<INT32>(Edit(), kTabPosAt) != old) RenumberTabs(dialog, d, true);
  RedrawPicture(dialog);
}

// --- Lists ---------------------------------------------------------------

std::u16string ListName(int index) {
  // The stored name may fill its field without a terminator, so the length is tested too. A
  // missing list or an empty name shows the built-in name.
  const InterSheetListBlock* l = g_PerPageDialogLists[index];
  std::u16string name;
  for (size_t k = 0; l && k < kInterSheetNameUnits && l->szName[k]; ++k) name += l->szName[k];
  if (name.empty()) name = g_PerPageListOptions[index].szName;
  return name;
}

void FillChooser(HWND dialog, PerPageDialog* d) {
  Refresh r(d);
  HWND combo = GetDlgItem(dialog, kChooser);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < kInterSheetLists; ++i) {
    const std::u16string name = ListName(i);
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(&g_PerPageListOptions[i]));
  }
  // Also sets the chooser back to the current list after a refused choice.
  SendMessageW(combo, CB_SETCURSEL, WPARAM(d->list), 0);
}

void SwitchList(HWND dialog, PerPageDialog* d, int index) {
  // The entries of the list being left are numbered before d->list changes, since Working() goes
  // by it.
  for (int i = 0; i < EntryCount(d); ++i) StoreField<INT32>(EntryAt(d, i), kIndexAt, i + 1);
  d->list = index;
  g_CurrentPerPageList = index;
  d->tabs = NumberTabs(Working(d));
  BuildRows(dialog, d);
  SendDlgItemMessageW(dialog, kSummary, LB_SETCURSEL, 0, 0);
  // Row 0 exists in every list, even an empty one.
  SelectEntryRow(dialog, d, 0);
  MarkPresetChanged(dialog, Settings(d));
}

void OnChooseList(HWND dialog, PerPageDialog* d) {
  const auto* o = static_cast<const FeatureOption*>(SelectedItemData(GetDlgItem(dialog, kChooser)));
  if (!o) return;
  if (IsEntryRow(d) && !ChecksPass(dialog, d, true)) {
    // The combo already shows the new choice, so it is filled again to return to the list that
    // stays.
    FillChooser(dialog, d);
    return;
  }
  OEMDEV* s = Settings(d);
  const INT16 old = s->CoverMFP.nPerPageList;
  s->CoverMFP.nPerPageList = INT16(o->nValue);
  const int r = Constrain(dialog, d, kChooser);
  if (r == kCstRefused || r == kCstConflict) s->CoverMFP.nPerPageList = old;
  // The setting is compared again after the pass, which leaves d->list alone when the choice was
  // taken back. The setting counts from 1, so list 3 is index 2.
  if (s->CoverMFP.nPerPageList != old) SwitchList(dialog, d, s->CoverMFP.nPerPageList - 1);
  FillChooser(dialog, d);
}

// --- Add, delete, move ---------------------------------------------------

// Grows the current list by one template entry; false when memory runs out.
bool AppendEntry(PerPageDialog* d) {
  InterSheetListBlock* l = Working(d);
  const int n = EntryCount(d);
  // The new block is complete before the old one is freed, so a failed allocation leaves the list
  // untouched. Pointers from EntryAt are stale afterwards.
  auto* rows = static_cast<BYTE*>(GlobalAlloc(GPTR, size_t(n + 1) * kInterSheetRowBytes));
  if (!rows) return false;
  if (n) std::memcpy(rows, l->pRows, size_t(n) * kInterSheetRowBytes);
  TemplateEntry(rows + size_t(n) * kInterSheetRowBytes);
  StoreField<INT32>(rows + size_t(n) * kInterSheetRowBytes, kIndexAt, n + 1);
  if (l->pRows) GlobalFree(l->pRows);
  l->pRows = rows;
  l->nRows = DWORD(n + 1);
  return true;
}

void OnAdd(HWND dialog, PerPageDialog* d) {
  // The full check runs before growing, so a new entry is not put behind one that still lacks
  // pages.
  if (IsEntryRow(d) && !ChecksPass(dialog, d, true)) return;
  if (EntryCount(d) >= MaxEntries() || !AppendEntry(d)) return;
  // No texts are needed, as BuildRows writes all rows next.
  RenumberTabs(dialog, d, false);
  BuildRows(dialog, d);
  SendDlgItemMessageW(dialog, kSummary, LB_SETCURSEL, 0, 0);
  SelectEntryRow(dialog, d, EntryCount(d));
  SetFocus(GetDlgItem(dialog, kPages));
}

void OnDelete(HWND dialog, PerPageDialog* d) {
  if (!IsEntryRow(d)) return;
  InterSheetListBlock* l = Working(d);
  const int at = Row() - 1, n = EntryCount(d);
  // The entries behind close the gap: with 4 entries and row 2 deleted, two of them move down. The
  // block keeps its size and only the count shrinks.
  std::memmove(EntryAt(d, at), EntryAt(d, at) + kInterSheetRowBytes, size_t(n - at - 1) * kInterSheetRowBytes);
  l->nRows = DWORD(n - 1);
  for (int i = at; i < n - 1; ++i) StoreField<INT32>(EntryAt(d, i), kIndexAt, i + 1);
  RenumberTabs(dialog, d, false);
  BuildRows(dialog, d);
  SendDlgItemMessageW(dialog, kSummary, LB_SETCURSEL, 0, 0);
  // The same row stays selected and now shows the next entry. When the last of 4 was deleted, row
  // 4 is the end row.
  SelectEntryRow(dialog, d, std::min(at + 1, n));
  Constrain(dialog, d, 0);
  UpdateStates(dialog, d);
  InvalidateRect(dialog, nullptr, FALSE);
  // The entry that moved up may have empty or clashing pages, so it is checked at once.
  if (IsEntryRow(d) && !ShortCheck(dialog, d)) SetFocus(GetDlgItem(dialog, kPages));
}

void OnMove(HWND dialog, PerPageDialog* d, int by) {
  // The row is checked before the move, because the selection goes along with the entry.
  if (!IsEntryRow(d) || !ChecksPass(dialog, d, false)) return;
  const int at = Row() - 1, to = at + by;
  if (to < 0 || to >= EntryCount(d)) return;
  BYTE swap[kInterSheetRowBytes];
  std::memcpy(swap, EntryAt(d, at), kInterSheetRowBytes);
  std::memcpy(EntryAt(d, at), EntryAt(d, to), kInterSheetRowBytes);
  std::memcpy(EntryAt(d, to), swap, kInterSheetRowBytes);
  // The numbers travelled with the swapped records and have to match the new places again.
  StoreField<INT32>(EntryAt(d, at), kIndexAt, at + 1);
  StoreField<INT32>(EntryAt(d, to), kIndexAt, to + 1);
  RenumberTabs(dialog, d, false);
  {
    Refresh r(d);
    SetCells(dialog, d, at + 1);
    SetCells(dialog, d, to + 1);
  }
  SendDlgItemMessageW(dialog, kSummary, LB_SETCURSEL, 0, 0);
  // The selection follows the moved entry, so repeated presses carry it further.
  SelectEntryRow(dialog, d, to + 1);
}

// --- Sub-dialogs ---------------------------------------------------------

void OnSubDialog(HWND dialog, PerPageDialog* d, int button) {
  // The sub-dialogs find the current entry by its row.
  for (int i = 0; i < EntryCount(d); ++i) StoreField<INT32>(EntryAt(d, i), kIndexAt, i + 1);
  if (button == kTabPaperButton) {
    // Remembered to see whether the sub-dialog changed the number of tabs; if not, the positions
    // stay as set.
    const INT32 tabs = TabPaperOf(Working(d)).nNumberOfTab;
    MyDialogBox(g_hDlgResInst, dialog, 140, TabPaperDlgProc, reinterpret_cast<LPARAM>(d->ctx));
    if (TabPaperOf(Working(d)).nNumberOfTab != tabs) {
      // Other tabs: every tab sheet continues from the one before.
      for (int i = 0; i < EntryCount(d); ++i)
        if (LoadField<INT32>(EntryAt(d, i), kPerPageTabPaperAt)) StoreField<INT32>(EntryAt(d, i), kTabPosAt, 0);
      // The edited copy is separate from the list and has to be reset as well.
      if (LoadField<INT32>(Edit(), kPerPageTabPaperAt)) StoreField<INT32>(Edit(), kTabPosAt, 0);
      RenumberTabs(dialog, d, true);
    }
    FillCaptionPositions(dialog, d);
    UpdateStates(dialog, d);
    return;
  }
  if (button == kTabText) {
    // The details dialog works on the entry in the list, so after OK its caption block is copied
    // into Edit(); otherwise the next copy back would undo it.
    if (IsEntryRow(d) &&
        MyDialogBox(g_hDlgResInst, dialog, 141, TabTextDetailDlgProc, reinterpret_cast<LPARAM>(d->ctx)) == IDOK)
      std::memcpy(Edit() + kCaptionAt, EntryAt(d, Row() - 1) + kCaptionAt, kCaptionBlockBytes);
    UpdateStates(dialog, d);
    return;
  }
  if (button == kRename) {
    if (MyDialogBox(g_hDlgResInst, dialog, kNameTemplate, PerPageListNameDlgProc, reinterpret_cast<LPARAM>(d->ctx)) == IDOK)
      FillChooser(dialog, d);
    return;
  }
  const bool punch = button == kPunch;
  MyDialogBox(g_hDlgResInst, dialog, punch ? 139 : 153, punch ? PerPagePunchDlgProc : PerPageStapleDlgProc,
              reinterpret_cast<LPARAM>(d->ctx));
  // Punching and stapling can limit what the entries may use, so a pass follows whichever way the
  // sub-dialog ended.
  Constrain(dialog, d, 0);
  DispHint(dialog, d->ctx, kTemplate, TRUE);
  InvalidateRect(dialog, nullptr, FALSE);
}

// --- Start and end -------------------------------------------------------

InterSheetListBlock* SheetList(const void* ctx, int i) {
  const BYTE* ui = GetSheetUiState(ctx);
  return ui ? LoadField<InterSheetListBlock*>(ui, sheet::kUiInterSheetLists + sizeof(void*) * size_t(i)) : nullptr;
}
// Takes ownership of the list in every case: without a UI state to hold it the list is released,
// otherwise it replaces the sheet's old one, which is released first.
void SetSheetList(const void* ctx, int i, InterSheetListBlock* list) {
  BYTE* ui = GetSheetUiState(ctx);
  if (!ui) {
    ReleaseInterSheetList(list);
    return;
  }
  const size_t at = sheet::kUiInterSheetLists + sizeof(void*) * size_t(i);
  if (InterSheetListBlock* old = LoadField<InterSheetListBlock*>(ui, at)) ReleaseInterSheetList(old);
  StoreField(ui, at, list);
}

// A list of the sheet as the dialog works on it: a clone, or an empty list
// with its default name and tab paper where the sheet holds none.
InterSheetListBlock* CloneOrNew(const InterSheetListBlock* list, int id) {
  auto* l = list ? CloneInterSheetList(list)
                 : static_cast<InterSheetListBlock*>(GlobalAlloc(GPTR, sizeof(InterSheetListBlock)));
  // A list that was never stored comes without a name and tab paper.
  if (l) InitPerPageListRecord(l, id);
  return l;
}

// The pointers are cleared, so a second call does nothing and EditedList turns to the sheet's own
// lists once the dialog is gone.
void FreeLists(PerPageDialog* d) {
  for (int i = 0; i < kInterSheetLists; ++i) {
    if (g_PerPageDialogLists[i]) ReleaseInterSheetList(g_PerPageDialogLists[i]);
    if (d->backup[i]) ReleaseInterSheetList(d->backup[i]);
    g_PerPageDialogLists[i] = d->backup[i] = nullptr;
  }
}

void Close(HWND dialog, PerPageDialog* d, INT_PTR result) {
  FreeLists(d);
  g_PerPageColumnId = -2;
  dialog_frame::Finish(dialog, d->tooltip);
  // Cleared before EndDialog, so WM_DESTROY finds no state. Otherwise it would free everything
  // again and, after OK, put the old settings back.
  SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
  delete d;
  EndDialog(dialog, result);
}

BOOL OnInit(HWND dialog, const void* ctx) {
  auto* d = new PerPageDialog;
  d->ctx = ctx;
  // Stored before the controls are touched, so messages they send during the set-up find the
  // state.
  SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d));
  OEMDEV* s = GetSheetDocSettings(ctx);
  for (int i = 0; i < kInterSheetLists; ++i) {
    g_PerPageDialogLists[i] = CloneOrNew(SheetList(ctx, i), i + 1);
    d->backup[i] = CloneOrNew(SheetList(ctx, i), i + 1);
  }
  // A setting outside 1 to the number of lists, such as 0, opens the nearest valid list.
  d->list = std::clamp<int>(s ? s->CoverMFP.nPerPageList - 1 : 0, 0, kInterSheetLists - 1);
  g_CurrentPerPageList = d->list;
  g_CurrentPerPageRow = 0;
  TemplateEntry(Edit());
  d->tabs = NumberTabs(Working(d));
  // Texts, tool windows, stop icons, the constraint pass and the hint.
  d->tooltip = dialog_frame::Begin(dialog, ctx, kTemplate, kSection);
  // Held to the end of the set-up, so none of the fills below is taken for an edit.
  const Refresh r(d);
  SendDlgItemMessageW(dialog, kRows, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  const bool tabText = Model().bPPSTabPaper != 0;
  // The model's limit for the field comes first; 14 or 20 apply when it gives none.
  SendDlgItemMessageW(dialog, kPages, EM_LIMITTEXT, WPARAM(LimitOf(kPages, tabText ? 14 : 20)), 0);
  SendDlgItemMessageW(dialog, kCaption, EM_LIMITTEXT, WPARAM(LimitOf(kCaption, 192)), 0);
  SendDlgItemMessageW(dialog, kInsert, EM_LIMITTEXT, 2, 0);
  SendDlgItemMessageW(dialog, kInsertSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, kInsert)), 0);
  SendDlgItemMessageW(dialog, kInsertSpin, UDM_SETBASE, 10, 0);
  SendDlgItemMessageW(dialog, kInsertSpin, UDM_SETRANGE32, 1, kMostInserted);
  // The summary's tab stop sits past its widest kind name.
  {
    HWND box = GetDlgItem(dialog, kSummary);
    HDC dc = GetDC(box);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
    LONG widest = 0;
    for (const Kind& k : kKinds) {
      const std::u16string name = Heading(k.key, k.heading);
      SIZE size{};
      GetTextExtentPoint32W(dc, name.c_str(), int(name.size()), &size);
      widest = std::max(widest, size.cx);
    }
    SelectObject(dc, old);
    ReleaseDC(box, dc);
    const int base = LOWORD(GetDialogBaseUnits());
    // List box tab stops count in dialog units, a quarter of the base width: 80 pixels at a base
    // of 8 give 80 * 4 / 8 + 10 = 50. The inner max guards against dividing by zero.
    INT stop = int(widest * 4 / std::max(base, 1) + 10);
    SendMessageW(box, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
  }
  SetColumns(dialog, d);
  BuildRows(dialog, d);
  SelectRow(dialog, 0);
  FillChooser(dialog, d);
  RefreshEntryControls(dialog, d);
  SendDlgItemMessageW(dialog, kSummary, LB_SETCURSEL, 0, 0);
  FillChange(dialog, d);
  // The per-page staple options start unmarked; the pass marks them again.
  for (int i = 0; const FeatureOptionHead* h = OptionListAt(Model().pPerPageStapleList, i); ++i)
    const_cast<FeatureOptionHead*>(h)->bUnavailable = 0;
  Constrain(dialog, d, 0);
  DispHint(dialog, ctx, kTemplate, TRUE);
  // Taken after the first pass, so Cancel returns to the settings as that pass left them.
  dialog_frame::Snapshot(ctx);
  // Controls of what the model does not offer.
  const ModelTable& mt = Model();
  Show(dialog, kTabPaperButton, mt.nPPSTabPaperSetting == 1);
  Show(dialog, kPunch, mt.bPPSPunchSetting != 0);
  Show(dialog, kStaple, mt.bPPSStapleSetting != 0);
  for (int id : {kInsertLabel, kInsert, kInsertSpin, kInsertRange}) Show(dialog, id, mt.bPPSInsertPage != 0);
  for (int id : {kCapPosLabel, kCapPos}) Show(dialog, id, mt.bPPSTabPosition != 0);
  for (int id : {kCaptionLabel, kCaption, kTabText}) Show(dialog, id, mt.bPPSTabPaper != 0);
  UpdateStates(dialog, d);
  return TRUE;
}

void OnOk(HWND dialog, PerPageDialog* d) {
  // An entry row goes through ChecksPass, which also checks the insert count and sets the focus;
  // the other rows need just the list checks.
  if (IsEntryRow(d) && !ChecksPass(dialog, d, true)) return;
  if (!IsEntryRow(d) && !FullCheck(dialog, d)) return;
  for (int i = 0; i < kInterSheetLists; ++i) {
    InterSheetListBlock* l = g_PerPageDialogLists[i];
    for (DWORD e = 0; l && l->pRows && e < RowsOf(l); ++e)
      StoreField<INT32>(l->pRows + size_t(e) * kInterSheetRowBytes, kIndexAt, INT32(e + 1));
    // All lists are stored, not just the current one. The sheet gets clones, because Close
    // releases the working lists right after.
    SetSheetList(d->ctx, i, l ? CloneInterSheetList(l) : nullptr);
  }
  Close(dialog, d, IDOK);
}

void OnCancel(HWND dialog, PerPageDialog* d) {
  // Only settings need restoring: the sheet's lists were not touched, as OnOk alone writes them.
  dialog_frame::RestoreSnapshot(d->ctx);
  Close(dialog, d, IDCANCEL);
}

BOOL OnNotify(HWND dialog, PerPageDialog* d, const NMHDR* h) {
  if (h->idFrom == UINT_PTR(kRows)) {
    const auto* nm = reinterpret_cast<const NMLISTVIEW*>(h);
    if (h->code == LVN_ITEMCHANGING) return OnRowChanging(dialog, d, nm);
    // Only a row that becomes selected counts, and not one the code selects under a guard.
    if (h->code == LVN_ITEMCHANGED && !d->refreshing && (nm->uChanged & LVIF_STATE) &&
        (nm->uNewState & LVIS_SELECTED) && !(nm->uOldState & LVIS_SELECTED)) {
      // After a refused change the list view may still select the new row. That selection is
      // removed and the current row takes it back, without running OnRowSelected.
      if (d->reselect) {
        d->reselect = false;
        Refresh r(d);
        LVITEMW off{};
        off.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(h->hwndFrom, LVM_SETITEMSTATE, WPARAM(nm->iItem), reinterpret_cast<LPARAM>(&off));
        SelectRow(dialog, Row());
        return TRUE;
      }
      OnRowSelected(dialog, d, nm->iItem);
      return TRUE;
    }
    return FALSE;
  }
  if (h->idFrom == UINT_PTR(kInsertSpin) && h->code == UINT(UDN_DELTAPOS)) {
    const auto* step = reinterpret_cast<const NMUPDOWN*>(h);
    // Clamped here as well, because the field is written before the control applies the step: 20
    // and one step up stay 20.
    const INT32 v = std::clamp(step->iPos + step->iDelta, 1, kMostInserted);
    // Setting the text sends EN_CHANGE at once, so OnInsertChange runs inside the next call and
    // sees the flag. It is cleared afterwards in case that handler returned early.
    d->spin = true;
    SetDlgItemTextW(dialog, kInsert, Number(v).c_str());
    d->spin = false;
    // Zero lets the spin control carry out its step.
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
    return TRUE;
  }
  return FALSE;
}

BOOL OnCommand(HWND dialog, PerPageDialog* d, int id, int code) {
  // Notifications caused by the code's own fills end here.
  if (d->refreshing) return TRUE;
  switch (id) {
    case IDOK: OnOk(dialog, d); return TRUE;
    case IDCANCEL: OnCancel(dialog, d); return TRUE;
    case kHelp: {
      static const int kClip[][2] = {{kListLabel, kClipText}, {kChooser, kClipComboItem}, {kSummary, kClipListItem},
                                     {kChange, kClipComboItem}, {kCapPos, kClipComboItem}, {IDOK, kClipText},
                                     {IDCANCEL, kClipText},     {kHelp, kClipText}};
      dialog_frame::Help(dialog, d->ctx, 3200, u"Per Page Settings - Edit List Dialog", kClip, int(std::size(kClip)));
      return TRUE;
    }
    case kAdd: OnAdd(dialog, d); return TRUE;
    case kDelete: OnDelete(dialog, d); return TRUE;
    case kUp: OnMove(dialog, d, -1); return TRUE;
    case kDown: OnMove(dialog, d, 1); return TRUE;
    case kRename:
    case kPunch:
    case kStaple:
    case kTabPaperButton:
    case kTabText: OnSubDialog(dialog, d, id); return TRUE;
    case kChooser:
      // Only an accepted choice is acted on, not the entries passed over while the list is open.
      if (code == CBN_SELENDOK) OnChooseList(dialog, d);
      return TRUE;
    case kChange:
      if (code == CBN_SELENDOK) OnSettingChange(dialog, d);
      return TRUE;
    case kCapPos:
      if (code == CBN_SELENDOK) OnCaptionPosition(dialog, d);
      return TRUE;
    case kSummary:
      if (code == LBN_SELCHANGE) FillChange(dialog, d);
      return TRUE;
    case kPages:
      if (code == EN_CHANGE) OnPagesChange(dialog, d);
      // The text is stored at each keystroke, but the pass waits until the field is left, so it
      // does not judge half-typed pages.
      if (code == EN_KILLFOCUS && IsEntryRow(d)) Constrain(dialog, d, kPages);
      return TRUE;
    case kCaption:
      if (code == EN_CHANGE) OnCaptionChange(dialog, d);
      return TRUE;
    case kInsert:
      if (code == EN_CHANGE) OnInsertChange(dialog, d);
      return TRUE;
    default: return FALSE;
  }
}

// --- List name dialog ----------------------------------------------------

constexpr int kNameLabel = 1623, kName = 1626, kNameDefault = 1032;
constexpr int kNameHelpIds[] = {kNameLabel, 3400, kName, 3400, 1069, -1, kNameDefault, 9510, 0, 0};

struct NameDialog {
  const void* ctx = nullptr;
  // Not owned: it is the working list while the per-page dialog is open, otherwise the sheet's
  // own.
  InterSheetListBlock* list = nullptr;
  int index = 0;
  // Copies the block with its name and its pointer to the rows, not the rows. That is enough for
  // Cancel as this dialog changes only the name.
  InterSheetListBlock backup{};
};

}  // namespace

namespace per_page {

// The list the sub-dialogs act on: the working list while the per-page dialog is open, otherwise
// the sheet's list named by the settings, which may be null.
InterSheetListBlock* EditedList(const void* ctx, int* index) {
  if (g_PerPageDialogLists[g_CurrentPerPageList]) {
    *index = g_CurrentPerPageList;
    return g_PerPageDialogLists[g_CurrentPerPageList];
  }
  const OEMDEV* s = GetSheetDocSettings(ctx);
  *index = std::clamp<int>(s ? s->CoverMFP.nPerPageList - 1 : 0, 0, kInterSheetLists - 1);
  return SheetList(ctx, *index);
}

// Finds the current entry by its stored number, so the numbers must be up to date before a
// sub-dialog opens. Null for a missing or empty list.
BYTE* CurrentEntry(const void* ctx) {
  int index = 0;
  InterSheetListBlock* l = EditedList(ctx, &index);
  if (!l || !l->pRows || !l->nRows) return nullptr;
  for (DWORD i = 0; i < RowsOf(l); ++i) {
    BYTE* e = l->pRows + size_t(i) * kInterSheetRowBytes;
    if (LoadField<INT32>(e, kIndexAt) == g_CurrentPerPageRow) return e;
  }
  // No entry carries the current row's number, as may happen on the start row, so the first one
  // stands in. A result is therefore no proof that an entry is current.
  return l->pRows;
}

}  // namespace per_page

namespace {

std::u16string NameOf(const InterSheetListBlock* l, int index) {
  // An existing list gives its stored name even when that is empty; only a missing list falls back
  // to the default. ListName replaces empty names too.
  if (l) {
    std::u16string name;
    for (size_t k = 0; k < kInterSheetNameUnits && l->szName[k]; ++k) name += l->szName[k];
    return name;
  }
  return ListName(index);
}

INT_PTR NameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* n = reinterpret_cast<NameDialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
  if (message == WM_INITDIALOG) {
    n = new NameDialog;
    n->ctx = reinterpret_cast<const void*>(lParam);
    n->list = EditedList(n->ctx, &n->index);
    if (n->list) n->backup = *n->list;
    SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(n));
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
    if (const DlgDispString* table = FindDispStringTable("Dlg_PerPageEditListName")) ReplaceDlgDispString(dialog, table);
    SendDlgItemMessageW(dialog, kName, EM_LIMITTEXT, WPARAM(LimitOf(kName, 16)), 0);
    SetDlgItemTextW(dialog, kName, NameOf(n->list, n->index).c_str());
    return TRUE;
  }
  if (!n) return FALSE;
  // The user data is cleared before the state is deleted, so the WM_DESTROY that follows does not
  // delete it again.
  auto end = [&](INT_PTR result) {
    SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
    delete n;
    EndDialog(dialog, result);
  };
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: {
          std::u16string name = WindowText(dialog, kName).substr(0, kInterSheetNameUnits - 1);
          if (name.empty()) {
            ShowModelMessageBox(dialog, 1, 3, 130, MB_ICONWARNING, 0, 0);
            SetFocus(GetDlgItem(dialog, kName));
            return TRUE;
          }
          // Names have to differ, as the chooser shows nothing else. Each other list is compared
          // in its working form, or the sheet's when no dialog has it open.
          for (int i = 0; i < kInterSheetLists; ++i) {
            if (i == n->index) continue;
            const InterSheetListBlock* other = g_PerPageDialogLists[i] ? g_PerPageDialogLists[i] : SheetList(n->ctx, i);
            if (NameOf(other, i) != name) continue;
            ShowModelMessageBoxText(dialog, 1, 4, 170, MB_ICONWARNING, name.c_str(), nullptr);
            SetFocus(GetDlgItem(dialog, kName));
            return TRUE;
          }
          if (n->list) {
            // Cleared first, so a shorter name leaves no rest of the old one. The text was cut to
            // one unit less than the field, so a terminator remains.
            std::memset(n->list->szName, 0, sizeof n->list->szName);
            std::memcpy(n->list->szName, name.data(), name.size() * 2);
          }
          end(IDOK);
          return TRUE;
        }
        case IDCANCEL:
          if (n->list) *n->list = n->backup;
          end(IDCANCEL);
          return TRUE;
        // Puts the default name of the list chosen in the settings into the field only; the list
        // takes it on OK.
        case kNameDefault: {
          const OEMDEV* s = GetSheetDocSettings(n->ctx);
          std::u16string name;
          const int chosen = s ? s->CoverMFP.nPerPageList : 0;
          for (const FeatureOption& o : g_PerPageListOptions)
            if (o.szKey[0] && o.nValue == chosen) name = std::u16string(o.szName).substr(0, kInterSheetNameUnits - 1);
          if (chosen < 1 || chosen > kInterSheetLists) name = u"List " + Number(n->index);
          SetDlgItemTextW(dialog, kName, name.c_str());
          DispHint(dialog, n->ctx, kNameTemplate, TRUE);
          SetFocus(GetDlgItem(dialog, kNameDefault));
          return TRUE;
        }
        case kHelp: {
          static const int kClip[][2] = {{kNameLabel, kClipText}};
          dialog_frame::Help(dialog, n->ctx, 3410, u"Per Page List Name Dialog", kClip, 1);
          return TRUE;
        }
        default: return FALSE;
      }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kNameHelpIds); return FALSE;
    // State is left here only when the window goes away without OK or Cancel; the list then keeps
    // the name it has.
    case WM_DESTROY:
      SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
      delete n;
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

// The device gets each message first and can answer it alone. Messages other than the item height
// are ignored until OnInit has stored the state, and again after Close.
INT_PTR PerPageSettingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) return g_pModelTable ? OnInit(dialog, reinterpret_cast<const void*>(lParam)) : FALSE;
  // Windows asks for the item height before WM_INITDIALOG, so this is answered ahead of the test
  // for the state.
  if (message == WM_MEASUREITEM) {
    auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    if (!m || (m->CtlID != UINT(kChooser) && m->CtlID != UINT(kChange) && m->CtlID != UINT(kCapPos))) return FALSE;
    m->itemHeight = 16;
    return TRUE;
  }
  PerPageDialog* d = StateOf(dialog);
  if (!d || !Settings(d)) return FALSE;
  switch (message) {
    case WM_COMMAND: return OnCommand(dialog, d, LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY: return lParam ? OnNotify(dialog, d, reinterpret_cast<const NMHDR*>(lParam)) : FALSE;
    case WM_DRAWITEM: {
      const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!draw) return FALSE;
      if (draw->CtlID == 1015) {
        DrawHintIcon(dialog, draw);
        return TRUE;
      }
      if (draw->CtlID == UINT(kPreview)) {
        RowPicture p;
        p.ctx = d->ctx;
        p.rowCount = int(SendDlgItemMessageW(dialog, kRows, LVM_GETITEMCOUNT, 0, 0));
        p.entryRow = IsEntryRow(d);
        p.entry = Edit();
        p.list = Working(d);
        // On row 0 this wraps to a huge number, which is harmless because entryRow is tested
        // before it is used.
        const size_t at = size_t(Row() - 1);
        p.tabNumber = p.entryRow && at < d->tabs.size() ? d->tabs[at] : 0;
        DrawRowPicture(draw->hDC, &draw->rcItem, p);
        return TRUE;
      }
      // An itemID of -1 means an empty combo with no item to draw.
      if (draw->CtlID == UINT(kChooser) && draw->itemID != UINT(-1)) {
        // The list chooser names the working lists.
        const int i = int(draw->itemID);
        if (i >= 0 && i < kInterSheetLists) {
          FillItemBackground(draw);
          const std::u16string name = ListName(i);
          // The icon is drawn only for a list that is marked unavailable.
          DrawIconTextItem(draw, g_PerPageListOptions[i].bUnavailable ? UINT(g_PerPageListOptions[i].nIconId) : 0,
                           name.c_str());
          if (draw->itemAction == ODA_FOCUS || ((draw->itemState & ODS_FOCUS) && GetFocus() == draw->hwndItem))
            DrawItemFocusRect(draw);
          return TRUE;
        }
      }
      if (draw->CtlID == UINT(kChooser) || draw->CtlID == UINT(kChange) || draw->CtlID == UINT(kCapPos))
        return DrawOptionItem(draw);
      return FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds); return FALSE;
    case WM_DESTROY:
      // Reached with state only when the dialog is destroyed without OK or Cancel, and treated as
      // a cancel: the settings return to the snapshot and the working lists are dropped.
      dialog_frame::RestoreSnapshot(d->ctx);
      FreeLists(d);
      dialog_frame::Finish(dialog, d->tooltip);
      SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
      delete d;
      return FALSE;
    default: return FALSE;
  }
}

// Kept apart from NameDialogProc so that the device is asked before any of that dialog's own
// handling.
INT_PTR PerPageListNameDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kNameTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  return NameDialogProc(dialog, message, wParam, lParam);
}
