// The header and footer dialog (template 185): which of the device's header
// and footer programs prints, what it holds, whether the header and the
// footer print, the distribution start number, the pages, the text colour
// and the positions. The programs the device reported (fetched by the
// refresh button or by the sheet's device talk) name the rows of the
// program list; the Stamp page's list shows the same names.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "constraints/constraints.h"
#include "constraints/device_service_caps.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "devtalk/device_talk_pages.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "dialogs/stamp_dialog_parts.h"
#include "dialogs/stamp_dialogs.h"
#include "dialogs/stamp_lists.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/option_texts.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "plat/commctrl.h"
#include "settings/dialog_helpers.h"
#include "settings/settings_rules.h"
#include "settings/sheet_context.h"
#include "sheet_layout.h"

namespace {

using namespace dialog_parts;
using namespace stamp_dialogs;

constexpr INT32 kTemplate = 185;
// Control identifiers of the template. The switches in Value, SetValue, OnChange and the dialog
// procedure all go by these, so a new list control needs a case in each of them.
constexpr int kProgram = 2244, kRefresh = 2582, kDetail = 2245, kHeader = 2247, kFooter = 2248, kStart = 2250,
              kStartButton = 2251, kPages = 2253, kColour = 2255, kHeaderPos = 2565, kFooterPos = 2567,
              kDefault = 1032, kHelp = 9;
constexpr int kLocked[] = {2243, kProgram, kDetail, 2246, kHeader, kFooter, 2249, kStart, 2252, kPages, 2254, kColour,
                           2564, kHeaderPos, 2566, kFooterPos, kRefresh, kDefault, 0};
// Ends with 0, which is where the loop in ApplyLists stops; a list without it would run past the
// array.
constexpr int kColourControls[] = {2254, kColour, 0};
constexpr int kStopIcons[] = {2283, 2284, 2285, 2571, 2572};
// Pairs of control id and help topic, closed by a 0, 0 pair as the Windows help calls expect.
constexpr int kHelpIds[] = {2243, 4600, kProgram, 4600, kDetail, 4600, kRefresh, 4600, 2246, 4600, kHeader, 4600,
                            kFooter, 4600, 2249, 4600, kStart, 4600, kStartButton, 4600, 2252, 4600, kPages, 4600,
                            2254, 4600, kColour, 4600, 2564, 4600, kHeaderPos, 4600, 2566, 4600, kFooterPos, 4600,
                            kDefault, 9510, 0, 0};

using stamp_dialogs::kFaxBuild;

// The programs as the device last reported them.
std::array<HeaderFooterProgram, kHeaderFooterPrograms> g_Programs{};

// Offsets in an entry of the device's list (UTF-8 texts, each within its
// field; a status reads "On" when the item prints).
constexpr size_t kListHead = 4, kEntryBytes = 1000;
// Each field ends where the next begins, so a width is the difference of two offsets: the name has
// 360 - 34 = 326 bytes, each text 160. The four header item flags take 4 * 32 = 128 bytes, 584 to
// 712, and the footer's run from 872 to 1000, exactly kEntryBytes.
constexpr size_t kStatusAt = 0, kNameAt = 34, kDateAt = 360, kTimeAt = 392, kHeaderTextAt = 424, kHeaderItemsAt = 584,
                 kFooterTextAt = 712, kFooterItemsAt = 872, kItemBytes = 32;

// The end mark is part of the match, so a longer word that starts with "On" does not count, and a
// field under three bytes is never read.
bool IsOn(const BYTE* field, size_t bytes) {
  return bytes >= 3 && field[0] == 'O' && field[1] == 'n' && field[2] == 0;
}
// The field's text up to its end mark (the field's end when it has none).
std::string Field(const BYTE* field, size_t bytes) {
  const auto* text = reinterpret_cast<const char*>(field);
  return std::string(text, strnlen(text, bytes));
}
// Turns a numbered name into an index: "Date3" with first 1 and firstIndex 0 gives 2, "Time2" with
// firstIndex 1 gives 2. A name outside the range gives 0, which for a date is also the index of
// "Date1" and for a time means that no time is printed, as DateTimeText reads it.
WORD FormatIndex(const std::string& name, const char* stem, int first, int last, int firstIndex) {
  for (int n = first; n <= last; ++n)
    if (name == stem + std::to_string(n)) return WORD(firstIndex + n - first);
  return 0;
}

// Overwrites the whole program, so nothing of its former contents is left. The caller has already
// checked the entry's status, which is why inUse is set without looking at it.
void ParseProgram(const BYTE* e, HeaderFooterProgram* p) {
  *p = HeaderFooterProgram{};
  p->inUse = 1;
  Utf8FieldToWide(e + kNameAt, kDateAt - kNameAt, p->name, 31);
  p->dateFormat = FormatIndex(Field(e + kDateAt, kItemBytes), "Date", 1, 5, 0);
  p->timeFormat = FormatIndex(Field(e + kTimeAt, kItemBytes), "Time", 1, 2, 1);
  Utf8FieldToWide(e + kHeaderTextAt, kHeaderItemsAt - kHeaderTextAt, p->headerText, 127);
  Utf8FieldToWide(e + kFooterTextAt, kFooterItemsAt - kFooterTextAt, p->footerText, 127);
  // The items keep the device's order here; BuildDetail maps them to its rows through kItemOfRow,
  // so the two must change together.
  for (size_t i = 0; i < 4; ++i) {
    p->headerItems[i] = IsOn(e + kHeaderItemsAt + i * kItemBytes, kItemBytes) ? 1 : 0;
    p->footerItems[i] = IsOn(e + kFooterItemsAt + i * kItemBytes, kItemBytes) ? 1 : 0;
  }
}

// Copies the bytes instead of casting the pointer, so the value may sit at any offset of the byte
// block without alignment or aliasing trouble.
INT32 LoadI32(const BYTE* p) {
  INT32 v = 0;
  std::memcpy(&v, p, 4);
  return v;
}
void StoreI32(BYTE* p, INT32 v) { std::memcpy(p, &v, 4); }

// A missing text becomes an empty one, never null, because callers build a std::u16string from the
// result and that needs a valid pointer.
const WCHAR* Text(LPCSTR key) {
  const WCHAR* t = GetDispString("Dlg_HeaderFooterEdit", key);
  return t ? t : u"";
}

// Null when the model has no table of that name; FormatRowText and FillLists both test for it.
const FeatureOption* List(LPCSTR table) {
  const StaticOptionList* l = FindStaticOptionList(table);
  return l ? static_cast<const FeatureOption*>(l->list) : nullptr;
}

// The text of the row of that value without its first and last character,
// or (no first) without its first only; false when no row has the value.
bool FormatRowText(LPCSTR table, INT32 value, bool trimEnd, std::u16string* out) {
  const FeatureOption* list = List(table);
  for (int i = 0; list && list[i].szKey[0]; ++i) {
    if (list[i].nValue != value) continue;
    // The search for the end mark stops at 48 characters, so a name that fills its field is still
    // read within bounds.
    std::u16string t(list[i].szName, std::find(list[i].szName, list[i].szName + 48, u'\0'));
    // An empty name is handled apart because substr(1) on an empty string throws. With "<ab>" the
    // result is "ab" when the end is trimmed and "ab>" when it is not; a single character gives an
    // empty text either way.
    if (t.empty()) *out = t;
    else *out = t.substr(1, trimEnd && t.size() >= 2 ? t.size() - 2 : t.size() - 1);
    return true;
  }
  return false;
}

// The date and time a program prints, from the model's format rows.
std::u16string DateTimeText(const HeaderFooterProgram& p) {
  // The date loses both end characters, the time only its first, and the final pop_back takes the
  // last one of whatever was joined. With rows "<D>" and "<T>" the text goes from "D T>" to "D T";
  // without a time it goes from "D " to "D". The space guarantees that pop_back has something to
  // remove. A format value with no row gives an empty text.
  std::u16string date, time;
  if (!FormatRowText("DateFormat", p.dateFormat, true, &date)) return {};
  if (p.timeFormat && !FormatRowText("TimeFormat", p.timeFormat, false, &time)) return {};
  std::u16string text = date + u" " + time;
  text.pop_back();
  return text;
}

// What one open dialog keeps between messages. The settings themselves are not held here but
// fetched through ctx for each message; columns records that the detail view has its columns,
// since BuildDetail runs many times and may insert them only once.
struct HeaderFooterDialog {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
  bool columns = false;
};
// Entries are made by OnInit and erased on WM_DESTROY. A std::map keeps references to its elements
// valid while others are added or removed, so the handlers can hold a reference to their own entry
// while another dialog opens.
std::map<HWND, HeaderFooterDialog>& Dialogs() {
  static std::map<HWND, HeaderFooterDialog> dialogs;
  return dialogs;
}

using stamp_dialogs::Refused;

// Inserts the row with its title in column 0. It has to come before SetCell, since a list view
// sets text only in rows that exist.
void AddRow(HWND view, int row, const char16_t* title) {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.pszText = const_cast<LPWSTR>(title);
  SendMessageW(view, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}
void SetCell(HWND view, int row, int column, const std::u16string& text) {
  LVITEMW cell{};
  cell.iSubItem = column;
  cell.pszText = const_cast<LPWSTR>(text.c_str());
  SendMessageW(view, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&cell));
}

// Rebuilds the view's rows from the settings and the last device report. It has to run again
// whenever the chosen program or the reported programs change, because the cells are plain text
// with no link to either.
void BuildDetail(HWND dialog, HeaderFooterDialog& d, const OEMDEV* s) {
  HWND view = GetDlgItem(dialog, kDetail);
  if (!view) return;
  if (!d.columns) {
    // Without the button style the column titles no longer react to clicks.
    if (HWND header = reinterpret_cast<HWND>(SendMessageW(view, LVM_GETHEADER, 0, 0)))
      SetWindowLongPtrW(header, GWL_STYLE, GetWindowLongPtrW(header, GWL_STYLE) & ~LONG_PTR(HDS_BUTTONS));
    RECT client{};
    GetClientRect(view, &client);
    const LPCSTR titles[3] = {"HFE_Detail_PrintItem", "HFE_Detail_Header", "HFE_Detail_Footer"};
    for (int i = 0; i < 3; ++i) {
      LVCOLUMNW c{};
      c.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
      c.fmt = LVCFMT_LEFT;
      c.pszText = const_cast<LPWSTR>(Text(titles[i]));
      c.iSubItem = i;
      // Three equal columns; the division rounds down, so a client width of 302 gives 100 each and
      // leaves 2 pixels over.
      c.cx = int(client.right - client.left) / 3;
      SendMessageW(view, LVM_INSERTCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&c));
    }
    d.columns = true;
  }
  SendMessageW(view, LVM_DELETEALLITEMS, 0, 0);
  const LPCSTR rows[5] = {"HFE_Detail_String", "HFE_Detail_DateTime", "HFE_Detail_SerialNum", "HFE_Detail_JobNum",
                          "HFE_Detail_UserName"};
  for (int r = 0; r < 5; ++r) AddRow(view, r, Text(rows[r]));
  const BYTE* ui = GetSheetUiState(d.ctx);
  // Without UI state the programs count as not fetched, so the cells read as unknown rather than
  // empty.
  const bool fetched = ui && LoadI32(ui + sheet::kUiDeviceHeaderFooterValid) != 0;
  const bool none = ui && LoadI32(ui + sheet::kUiNoDeviceHeaderFooters) != 0;
  const HeaderFooterProgram& p = ChosenHeaderFooterProgram(s->nHFE_DevSetting);
  // Item bytes in the order of the rows that show them (serial, job, user).
  constexpr int kItemOfRow[5] = {-1, 1, 2, 3, 0};
  for (int side = 0; side < 2; ++side) {
    const WCHAR* text = side ? p.footerText : p.headerText;
    const BYTE* items = side ? p.footerItems : p.headerItems;
    for (int r = 0; r < 5; ++r) {
      std::u16string cell;
      // The order of the tests matters: an absent report outranks an empty one, and an empty one
      // outranks a program that is not in use. Only after these are the program's own fields
      // meaningful. Rows 0 and 1 are settled before the last branch, so the -1 in kItemOfRow is
      // never used as an index.
      if (!fetched) cell = Text("HFE_Detail_Unknown");
      else if (none) cell.clear();
      else if (!p.inUse) cell = Text("HFE_Detail_OFF");
      else if (r == 0) cell = std::u16string(text, std::find(text, text + 128, u'\0'));
      else if (r == 1) cell = items[1] ? DateTimeText(p) : std::u16string(Text("HFE_Detail_OFF"));
      else cell = Text(items[kItemOfRow[r]] ? "HFE_Detail_ON" : "HFE_Detail_OFF");
      // Column 0 holds the row titles, so the header goes to column 1 and the footer to column 2.
      SetCell(view, r, side + 1, cell);
    }
  }
}

// With bHFE_Digit set the number is shown as it is, otherwise padded with zeros to eight digits:
// 42 reads "42" or "00000042".
void ShowStartNumber(HWND dialog, const OEMDEV* s) {
  char text[24];
  std::snprintf(text, sizeof text, s->bHFE_Digit ? "%d" : "%08d", int(s->dwHFE_StartNumber));
  SetDlgItemTextW(dialog, kStart, std::u16string(text, text + std::strlen(text)).c_str());
}

struct ListControl {
  int id;
  const char* table;
};
constexpr ListControl kLists[] = {{kPages, "HFE_PagetoPrint"},
                                  {kColour, "HFE_TextColor"},
                                  {kHeaderPos, "HFE_HeaderPosition"},
                                  {kFooterPos, "HFE_FooterPosition"}};

// Value and SetValue must name the same field for the same id, as OnChange uses the pair to save
// and take back a setting. Any id without a case of its own ends at the footer position.
INT32 Value(const OEMDEV* s, int id) {
  switch (id) {
    case kProgram: return s->nHFE_DevSetting;
    case kPages: return s->nHFE_PagetoPrint;
    case kColour: return s->nHFE_TextColor;
    case kHeaderPos: return s->nHFE_HeaderPos;
    default: return s->nHFE_FooterPos;
  }
}
// The fields are narrower than the argument: pages and positions are stored in a byte, so only 0
// to 255 survive (256 would become 0), and the other two in 16 bits.
void SetValue(OEMDEV* s, int id, INT32 v) {
  switch (id) {
    case kProgram: s->nHFE_DevSetting = INT16(v); break;
    case kPages: s->nHFE_PagetoPrint = BYTE(v); break;
    case kColour: s->nHFE_TextColor = INT16(v); break;
    case kHeaderPos: s->nHFE_HeaderPos = BYTE(v); break;
    default: s->nHFE_FooterPos = BYTE(v); break;
  }
}

// Resetting a combo box also drops its selection, so SetControls has to follow each call.
void FillLists(HWND dialog) {
  HWND program = GetDlgItem(dialog, kProgram);
  SendMessageW(program, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < kHeaderFooterPrograms && g_HFEDevSettingList[i].szKey[0]; ++i) {
    const FeatureOption145& o = g_HFEDevSettingList[i];
    WCHAR name[48] = {};
    // Copies one character less than the buffer holds; the last stays 0 and ends the text even
    // when the row's name fills its field.
    std::memcpy(name, o.szName, sizeof name - sizeof(WCHAR));
    const LRESULT at = SendMessageW(program, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // The item data points at the global row itself, not at a copy. Drawing and selection read the
    // row through it, so they see its current mark and availability. A negative index means that
    // the string was not added.
    if (at >= 0) SendMessageW(program, CB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(&o));
  }
  for (const ListControl& l : kLists) {
    HWND c = GetDlgItem(dialog, l.id);
    SendMessageW(c, CB_RESETCONTENT, 0, 0);
    if (const FeatureOption* list = List(l.table)) FillOptionCombo(c, list);
  }
}

void SetControls(HWND dialog, const OEMDEV* s) {
  SelectItemByValue(GetDlgItem(dialog, kProgram), s->nHFE_DevSetting);
  Check(dialog, kHeader, s->bHFE_PrintHeader != 0);
  Check(dialog, kFooter, s->bHFE_PrintFooter != 0);
  ShowStartNumber(dialog, s);
  for (const ListControl& l : kLists) SelectItemByValue(GetDlgItem(dialog, l.id), Value(s, l.id));
}

// The mono test comes last, so on such a driver the colour controls end up disabled whatever the
// permission step did to them.
void ApplyLists(HWND dialog, const HeaderFooterDialog& d) {
  dialog_frame::DisablePermissionList(dialog, d.ctx, kLocked);
  if (IsMonoDriver(GetSheetPrinterHandle(d.ctx), nullptr))
    for (const int* id = kColourControls; *id; ++id) EnableWindow(GetDlgItem(dialog, *id), FALSE);
}

void OnInit(HWND dialog, const void* ctx) {
  HeaderFooterDialog& d = Dialogs()[dialog];
  d.ctx = ctx;
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_HeaderFooterEdit")) ReplaceDlgDispString(dialog, table);
  StoreStopIconRect(dialog, StopIconTable);
  CreateToolWindows(dialog);
  d.tooltip = CreateTooltipWindow(dialog);
  OEMDEV* s = GetSheetDocSettings(ctx);
  // Without settings there is nothing to show or check, and the dialog procedure likewise ignores
  // later messages that need them.
  if (!s) return;
  FillLists(dialog);
  SetControls(dialog, s);
  BuildDetail(dialog, d, s);
  // Taken before the rules run, so that Cancel goes back to the state before the dialog opened,
  // including anything the rules change at this point.
  dialog_frame::Snapshot(ctx);
  DoConstraints(0, dialog, d.tooltip, 0, -1);
  ApplyLists(dialog, d);
  const ModelTable* mt = g_pModelTable;
  // Each position list is shown or hidden together with its neighbouring control and its stop
  // icon. Without a model table both positions are hidden, whereas the colour below is hidden only
  // for the fax build or when the model denies it.
  for (int id : {2564, kHeaderPos, 2571}) ShowWindow(GetDlgItem(dialog, id), mt && mt->bHeaderPosition ? SW_SHOW : SW_HIDE);
  for (int id : {2566, kFooterPos, 2572}) ShowWindow(GetDlgItem(dialog, id), mt && mt->bFooterPosition ? SW_SHOW : SW_HIDE);
  if (kFaxBuild || (mt && !mt->bHeaderFooterColor))
    for (int id : {2254, kColour, 2285}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
  if (GetCurrentDeviceServiceVersion(GetSheetDevOptions(ctx)) == 0) ShowWindow(GetDlgItem(dialog, kRefresh), SW_HIDE);
}

// A change of the program, of a list or of a check box: stored, checked by
// the rules (a refused one taken back).
void OnChange(HWND dialog, HeaderFooterDialog& d, OEMDEV* s, int id) {
  if (id == kHeader || id == kFooter) {
    // One reference serves both boxes, so storing, checking and taking back are written once.
    BYTE& field = id == kHeader ? s->bHFE_PrintHeader : s->bHFE_PrintFooter;
    const BYTE old = field;
    field = Checked(dialog, id) ? 1 : 0;
    if (Refused(DoConstraints(0, dialog, d.tooltip, WORD(id), -1))) {
      field = old;
      Check(dialog, id, old != 0);
    }
    return;
  }
  // The program rows and the rows of the other lists are different types, so the value is read
  // through the head they share. With nothing selected the setting stays as it is.
  const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(GetDlgItem(dialog, id)));
  if (!o) return;
  const INT32 old = Value(s, id);
  SetValue(s, id, o->nValue);
  if (Refused(DoConstraints(0, dialog, d.tooltip, WORD(id), -1))) {
    SetValue(s, id, old);
    SelectItemByValue(GetDlgItem(dialog, id), old);
  }
  // Runs after a refused choice has been put back, so the detail view shows the program that is
  // really in force.
  if (id == kProgram) BuildDetail(dialog, d, s);
}

// Reads the controls back into the settings and closes only when each list has a selection, the
// hidden ones included. The first list without one gets the focus and the dialog stays open;
// values stored before that point remain until the next OK or until Cancel restores the snapshot.
// The start number is not read, as its control only displays what the settings already hold.
void OnOk(HWND dialog, OEMDEV* s) {
  for (int id : {kProgram, kPages, kColour, kHeaderPos, kFooterPos}) {
    const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(GetDlgItem(dialog, id)));
    if (!o) {
      FocusDlgItem(dialog, id);
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
      return;
    }
    SetValue(s, id, o->nValue);
  }
  s->bHFE_PrintHeader = Checked(dialog, kHeader) ? 1 : 0;
  s->bHFE_PrintFooter = Checked(dialog, kFooter) ? 1 : 0;
  EndDialog(dialog, IDOK);
}

// Copies just this dialog's fields, since the same settings structure serves the whole sheet.
// Without defaults the current values stay. The rules run last, on the new values, and their
// answer is not used to take anything back.
void OnDefault(HWND dialog, HeaderFooterDialog& d, OEMDEV* s) {
  SetFocus(GetDlgItem(dialog, kDefault));
  if (const OEMDEV* def = GetSheetDefaultDocSettings(d.ctx)) {
    s->nHFE_DevSetting = def->nHFE_DevSetting;
    s->bHFE_PrintHeader = def->bHFE_PrintHeader;
    s->bHFE_PrintFooter = def->bHFE_PrintFooter;
    s->dwHFE_StartNumber = def->dwHFE_StartNumber;
    s->bHFE_Digit = def->bHFE_Digit;
    s->nHFE_PagetoPrint = def->nHFE_PagetoPrint;
    s->nHFE_TextColor = def->nHFE_TextColor;
    s->nHFE_HeaderPos = def->nHFE_HeaderPos;
    s->nHFE_FooterPos = def->nHFE_FooterPos;
  }
  SetControls(dialog, s);
  BuildDetail(dialog, d, s);
  DoConstraints(0, dialog, d.tooltip, 0, -1);
}

// A failed or abandoned fetch returns before anything is touched, so the former names and programs
// stay.
void OnRefresh(HWND dialog, HeaderFooterDialog& d, OEMDEV* s) {
  UpdateSheetPrinterAddress(nullptr, d.ctx);
  if (!FetchSheetDeviceList(dialog, d.ctx, SheetDeviceList::kHeaderFooter, nullptr)) return;
  // Must be set before the next call, which returns at once while this flag is 0.
  if (BYTE* ui = GetSheetUiState(d.ctx)) StoreI32(ui + sheet::kUiDeviceHeaderFooterValid, 1);
  ApplyDeviceHeaderFooters(dialog, d.ctx);
  // New names mean new combo box strings, so the lists are refilled, the selections set again from
  // the unchanged settings, and the details rebuilt, in that order.
  FillLists(dialog);
  SetControls(dialog, s);
  BuildDetail(dialog, d, s);
}

// The colour list: the row's stop icon when the rules stop it, else the
// colour's swatch.
BOOL DrawColourItem(const DRAWITEMSTRUCT* item) {
  // An item id of -1 stands for a combo box with no item to draw, and its item data is then no
  // row.
  const auto* o = item->itemID == UINT(-1) ? nullptr : reinterpret_cast<const FeatureOption*>(item->itemData);
  if (!o || o->bUnavailable) return DrawOptionItem(item);
  return DrawColourSwatchItem(item, o->nValue, o->szName);
}

}  // namespace

// Row i of the program list and entry i of g_Programs belong together, so the position of the
// matching value picks the program: a match in row 2 returns g_Programs[2]. A value found in no
// row gives the first program, so the reference is always valid, but a later device report changes
// what it refers to.
const HeaderFooterProgram& stamp_dialogs::ChosenHeaderFooterProgram(INT32 devSetting) {
  for (int i = 0; i < kHeaderFooterPrograms && g_HFEDevSettingList[i].szKey[0]; ++i)
    if (g_HFEDevSettingList[i].nValue == devSetting) return g_Programs[size_t(i)];
  return g_Programs[0];
}

// Carries the device's report from the sheet's UI state into the two global tables: the names and
// marks of the program list and the parsed programs. Without a valid report both are left as they
// were.
void ApplyDeviceHeaderFooters(HWND, const void* ctx) {
  BYTE* ui = GetSheetUiState(ctx);
  if (!ui || LoadI32(ui + sheet::kUiDeviceHeaderFooterValid) == 0) return;
  // The second table supplies the names to fall back on, so a program that is no longer reported
  // loses its device name and mark. Only these two fields are restored; a row's value and
  // availability stay.
  for (size_t i = 0; i < std::size(g_HFEDevSettingList); ++i) {
    std::memcpy(g_HFEDevSettingList[i].szName, g_HFEDevSettingList2[i].szName, sizeof g_HFEDevSettingList[i].szName);
    g_HFEDevSettingList[i].bMarked = g_HFEDevSettingList2[i].bMarked;
  }
  // Nothing of an earlier report stays.
  g_Programs.fill(HeaderFooterProgram{});
  const BYTE* list = ui + sheet::kUiDeviceHeaderFooter;
  const INT32 count = LoadI32(list);
  // Lets BuildDetail tell a device that reported no programs, shown as blank cells, from one that
  // was not asked.
  StoreI32(ui + sheet::kUiNoDeviceHeaderFooters, count <= 0 ? 1 : 0);
  if (count <= 0) return;
  bool renaming = true;
  for (int i = 0; i < kHeaderFooterPrograms && i < count; ++i) {
    HeaderFooterProgram& p = g_Programs[size_t(i)];
    p.inUse = 0;
    // The count comes first, then entries of fixed size: entry 2 starts at 4 + 2 * 1000 = 2004.
    const BYTE* e = list + kListHead + size_t(i) * kEntryBytes;
    // A program that is not on keeps its default name without a mark, and its slot stays empty;
    // the position still counts, so later programs do not move up.
    if (!IsOn(e + kStatusAt, kNameAt - kStatusAt)) continue;
    ParseProgram(e, &p);
    FeatureOption145& row = g_HFEDevSettingList[i];
    // An empty key ends the list. From there on programs are still parsed, but no row is renamed.
    if (!row.szKey[0]) renaming = false;
    if (!renaming) continue;
    WCHAR name[48] = {};
    // Stops at 47 characters, so the zeroed buffer always ends the name.
    for (int k = 0; k < 47 && p.name[k]; ++k) name[k] = p.name[k];
    std::memcpy(row.szName, name, sizeof row.szName);
    row.bMarked = 1;
  }
}

// Draws a row of a program list, with a star before the names that came from the device. The row
// is found through the item data that FillLists stored.
BOOL DrawMarkedListItem(const DRAWITEMSTRUCT* item) {
  if (!item) return FALSE;
  if (item->itemID == static_cast<UINT>(-1)) {
    DrawItemFocusRect(item);
    return TRUE;
  }
  if (item->itemAction == ODA_DRAWENTIRE || item->itemAction == ODA_SELECT) {
    FillItemBackground(item);
    const auto* o = reinterpret_cast<const FeatureOption145*>(item->itemData);
    std::u16string text;
    if (o) {
      if (o->bMarked) text = u"*";
      WCHAR name[48] = {};
      std::memcpy(name, o->szName, sizeof name - sizeof(WCHAR));
      text += name;
    }
    // A stopped row shows its own icon, or 32515 when it names none; 0 stands for a row that is
    // not stopped.
    DrawIconTextItem(item, o && o->bUnavailable ? static_cast<UINT>(o->nIconId ? o->nIconId : 32515) : 0, text.c_str());
  }
  // Filling the background has wiped the focus rectangle, so it is drawn again after a repaint if
  // the list has the focus, not only when the focus itself moves.
  if (item->itemAction == ODA_FOCUS || ((item->itemState & ODS_FOCUS) && GetFocus() == item->hwndItem))
    DrawItemFocusRect(item);
  return TRUE;
}

INT_PTR HeaderFooterDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The device side sees each message first, and one it handles goes no further.
  if (dialog_frame::OfferToDevice(kTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) {
    OnInit(dialog, reinterpret_cast<const void*>(lParam));
    return TRUE;
  }
  // Windows asks for the height of owner-drawn combo boxes before WM_INITDIALOG, when the dialog
  // has no entry yet, so this must be answered ahead of the lookup.
  if (message == WM_MEASUREITEM) return MeasureStampItem(lParam, 16);
  auto it = Dialogs().find(dialog);
  OEMDEV* s = it == Dialogs().end() ? nullptr : GetSheetDocSettings(it->second.ctx);
  if (!s) return FALSE;
  HeaderFooterDialog& d = it->second;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case IDOK: OnOk(dialog, s); break;
        case IDCANCEL:
          // The handlers write straight into the sheet's settings, so cancelling has to put the
          // snapshot back.
          dialog_frame::RestoreSnapshot(d.ctx);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, 4600); return TRUE;
        case kDefault: OnDefault(dialog, d, s); break;
        case kHeader:
        case kFooter:
          if (code != BN_CLICKED) return FALSE;
          OnChange(dialog, d, s, id);
          break;
        case kStartButton:
          if (code != BN_CLICKED) return FALSE;
          // The number dialog is shared, so it is told which start number it edits before it
          // opens. After its OK the text is read afresh from the settings.
          if (BYTE* ui = GetSheetUiState(d.ctx)) ui[sheet::kUiStartNumberTarget] = kStartNumberOfHeaderFooter;
          if (MyDialogBox(g_hDlgResInst, dialog, 183, ShareNumberDlgProc, reinterpret_cast<LPARAM>(d.ctx)) == IDOK)
            ShowStartNumber(dialog, s);
          break;
        case kRefresh:
          if (code != BN_CLICKED) return FALSE;
          OnRefresh(dialog, d, s);
          break;
        case kProgram:
        case kPages:
        case kColour:
        case kHeaderPos:
        case kFooterPos:
          // This notification comes when a choice is completed, so moving through an open list
          // does not yet run the rules.
          if (code != CBN_SELENDOK) return FALSE;
          OnChange(dialog, d, s, id);
          break;
        default: return FALSE;
      }
      // A handler may have run a nested message loop in which the dialog was destroyed, and then d
      // refers to an erased entry. The lookup by window handle comes first for that reason.
      if (Dialogs().count(dialog)) ApplyLists(dialog, d);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      for (int icon : kStopIcons)
        if (item->CtlID == UINT(icon)) {
          ReqDrawStopInfoIcon(dialog, icon, item, StopIconTable);
          return TRUE;
        }
      switch (item->CtlID) {
        case kProgram: return DrawMarkedListItem(item);
        case kColour: return DrawColourItem(item);
        case kPages:
        case kHeaderPos:
        case kFooterPos: return DrawOptionItem(item);
        default: return FALSE;
      }
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds); return TRUE;
    case WM_DESTROY:
      // Uses the tooltip from the entry, so it has to come before the erase, which ends the life
      // of d.
      dialog_frame::Finish(dialog, d.tooltip);
      Dialogs().erase(it);
      return FALSE;
    default: return FALSE;
  }
}
