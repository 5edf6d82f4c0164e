// The overlay information dialog: the form file list of the models that
// keep overlay forms as files (template 119, and 212 with a second form for
// the pages after the first), or the numbered form list of the models whose
// forms are registered in the printer (template 195).
#include "dialogs/overlay_dialogs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "dialogs/dialog_frame.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_texts.h"
#include "model/paper_list.h"
#include "pages/form_file_dialog.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "settings/dialog_helpers.h"
#include "settings/download_manager.h"
#include "settings/overlay_form_list.h"
#include "settings/sheet_context.h"
#include "settings/user_key.h"
#include "summary/summary_rows.h"
#include "sheet_layout.h"

namespace {

// Runs one dialog procedure over three templates, told apart by the controls they contain. OnInit
// allocates an OverlayDialog and keeps it in the window's user data; later messages fetch it from
// there, and Close or WM_DESTROY frees it. Handlers write edits at once into the sheet's OEMDEV
// and the chosen entries into SheetUiState, so Cancel has to put settings back. List and combo
// rows carry pointers to form records and option rows as item data, so the boxes must be refilled
// when records are made anew. A changed print method runs through DoConstraints before the
// information and the enabled state are refreshed.
constexpr int kForms = 1326, kOtherForms = 3169, kOtherSwitch = 3168, kInfoView = 3170, kImport = 1277,
              kDelete = 1278, kManage = 1143, kDownload = 1210, kInfo = 1436, kPages = 1272, kPlacement = 1275,
              kDefault = 1032, kHelp = 9;
// SheetUiState: the form entries the page chose for all (or the first)
// pages and for the pages after the first.
constexpr size_t kUiOvlInfoFirst = 8, kUiOvlInfoOther = 16;
// EnableByList hands this list, ended by 0, to the permission check as its last step, after it has
// enabled controls itself.
constexpr int kPermission[] = {2122, kForms, 1435, 1436, kDelete, kImport, 2123, 1271, kPages, 1274, kPlacement,
                               kDefault, 0};
// Pairs of control id and help number, ended by 0, 0. Controls that share a number, such as 1271
// and kPages, share one help entry.
constexpr int kHelpIds[] = {2122, 4052, kForms, 4053, kOtherForms, 4054, 2123, 4022, 1271, 4030, kPages, 4030,
                            1274, 4040, kPlacement, 4040, kImport, 4060, kDelete, 4070, 1435, 4100, kInfo, 4100,
                            kInfoView, 4101, kDefault, 4130, kManage, 4142, kDownload, 4144, kOtherSwitch, 4150,
                            1069, -1, 0, 0};

// The three templates: the form file list (119), the same with a second
// form for the pages after the first (212), the numbered form list (195).
enum class Kind { kFiles, kTwoForms, kNumbered };
// The template number is not passed to the dialog procedure, so the kind is read from controls
// that only one template has. Giving kManage or kInfoView to another template would change how
// that dialog is treated.
Kind KindOf(HWND dialog) {
  if (GetDlgItem(dialog, kManage)) return Kind::kNumbered;
  return GetDlgItem(dialog, kInfoView) ? Kind::kTwoForms : Kind::kFiles;
}

// One per open dialog, made in OnInit and freed by Close or WM_DESTROY, whichever comes first. It
// does not own the context.
struct OverlayDialog {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
  Kind kind = Kind::kFiles;
  bool listChanged = false;  // the stored form list changed while the dialog was open
  bool columns = false;      // the information view's columns are made
};

// Null until OnInit has stored the state and again once Close has cleared it.
OverlayDialog* StateOf(HWND dialog) {
  return reinterpret_cast<OverlayDialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}
// The dialog procedure checks this for null once per message, so the handlers below it use the
// result unchecked.
OEMDEV* Settings(const OverlayDialog* d) { return d ? GetSheetDocSettings(d->ctx) : nullptr; }
bool Files(const OverlayDialog* d) { return d->kind != Kind::kNumbered; }
// FormList and NumberList read the same field of the sheet state as different types.
// IsFormFileFamily decides which type it holds, so at most one of the two returns a list; reading
// it the other way would misinterpret the records.
OpenFormList* FormList(const void* ctx) {
  const BYTE* ui = IsFormFileFamily() ? GetSheetUiState(ctx) : nullptr;
  return ui ? LoadField<OpenFormList*>(ui, sheet::kUiOverlayFormList) : nullptr;
}
OpenFormNumberList* NumberList(const void* ctx) {
  const BYTE* ui = IsFormFileFamily() ? nullptr : GetSheetUiState(ctx);
  return ui ? LoadField<OpenFormNumberList*>(ui, sheet::kUiOverlayFormList) : nullptr;
}
// The entry (a FormListEntry or a FormNumberRecord) chosen for all or the
// first pages (kUiOvlInfoFirst) or for the pages after the first.
const void* Chosen(const void* ctx, size_t at = kUiOvlInfoFirst) {
  const BYTE* ui = GetSheetUiState(ctx);
  return ui ? LoadField<const void*>(ui, at) : nullptr;
}
// Only the pointer is stored. Whoever removes or remakes the entry must replace it here, or the
// page keeps a pointer to a record that is gone.
void Choose(const void* ctx, size_t at, const void* e) {
  if (BYTE* ui = GetSheetUiState(ctx)) StoreField(ui, at, e);
}
HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }
// The sheet owns the dialog; the dialog carries the sheet's context.
void Changed(HWND dialog, const OverlayDialog* d) {
  dialog_frame::SheetChanged(dialog);
  MarkPresetChanged(dialog, Settings(d));
}
// A template without the control reads as unchecked, because a message sent to a null window
// returns 0. The second form therefore counts as off where there is no switch.
bool Checked(HWND dialog, int id) { return SendMessageW(Item(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
// Both results make the caller put the old value back.
bool Refused(int r) { return r == kCstRefused || r == kCstConflict; }

// --- The form file's header ---

std::u16string FileName(const FormListEntry* e) {
  // The part after the last slash of either kind: "C:\forms\a.frm" gives "a.frm", and a path
  // without a slash is returned whole. A null entry or path gives an empty text.
  const std::u16string path = e && e->pszPath ? e->pszPath : u"";
  const size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? path : path.substr(cut + 1);
}
// The counterpart of FileName, without the closing slash: "C:\forms\a.frm" gives "C:\forms". A
// bare file name has no folder and gives an empty text.
std::u16string Folder(const FormListEntry* e) {
  const std::u16string path = e && e->pszPath ? e->pszPath : u"";
  const size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? u"" : path.substr(0, cut);
}
// The 8-bit name (ANSI code page) when it is not empty, else the UTF-16
// one; both read only inside their fields.
std::u16string FormName(const FormListEntry* e) {
  if (!e) return {};
  // One byte longer than the 64 copied and zero-filled, so a name that fills its field still ends
  // in a zero.
  char narrow[65] = {};
  std::memcpy(narrow, e->Header + 16, 64);
  if (narrow[0]) {
    WCHAR wide[130] = {};
    MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, 129);
    return wide;
  }
  // 128 bytes are 64 units. The last of them is overwritten with zero, so at most 63 units of the
  // name are shown.
  WCHAR wide[65] = {};
  std::memcpy(wide, e->Header + 96, 128);
  wide[63] = 0;
  return wide;
}

// The model's name of the paper of that size: the first row of the same
// width and length (not the user-defined size), else the last user-defined
// size row.
std::u16string PaperName(INT32 width, INT32 length) {
  std::u16string userDefined;
  for (int i = 0; i < PaperListCount(g_pModelTable); ++i) {
    const PaperSizeEntry* p = PaperListAt(g_pModelTable, i);
    if (!p) break;
    WCHAR name[49] = {};
    std::memcpy(name, p->szName, sizeof p->szName);
    // The scan goes on after this row, so a fixed size listed later still wins over the
    // user-defined name. With several such rows the last one is kept.
    if (p->nId == 256) {
      userDefined = name;
      continue;
    }
    if (p->nWidth == width && p->nLength == length) return name;
  }
  return userDefined;
}

std::u16string Label(int i) { return g_DispTexts.szOvlInfoLabels[i]; }
// Without a model table the model counts as monochrome, which leaves the colour row out.
bool ColourModel() { return g_pModelTable && g_pModelTable->bColorDevice; }

// The decimal digits are plain ASCII, so widening them one by one gives correct UTF-16.
std::u16string Number(UINT32 v) {
  std::string t = std::to_string(v);
  return std::u16string(t.begin(), t.end());
}

// What a form file says, as (label, value) rows: form name, file name,
// folder, paper, orientation, colour (colour models only) and resolution.
// A header that no longer reads gives zero values.
std::vector<std::pair<std::u16string, std::u16string>> InformationRows(const FormListEntry* e) {
  // The values are read from the file as it is now, while FormName uses the header copy kept in
  // the entry. A form whose file has since been removed therefore still shows its name and path,
  // but 0 dpi.
  BYTE header[kFormFileHeaderBytes] = {};
  if (!e || !e->pszPath || !ReadFormFileHeader(e->pszPath, header)) std::memset(header, 0, sizeof header);
  INT32 width = 0, length = 0;
  WORD colour = 0, orientation = 0, resolution = 0;
  // The fields are copied out rather than read through a cast pointer, because the byte buffer has
  // no guaranteed alignment for them.
  std::memcpy(&width, header + 80, 4);
  std::memcpy(&length, header + 84, 4);
  std::memcpy(&colour, header + 88, 2);
  std::memcpy(&orientation, header + 90, 2);
  std::memcpy(&resolution, header + 92, 2);
  // A null entry keeps the labels and leaves the values empty, so its rows still line up with
  // those of another form.
  std::vector<std::pair<std::u16string, std::u16string>> rows = {
      {Label(0), e ? FormName(e) : u""},
      {Label(1), e ? FileName(e) : u""},
      {Label(2), e ? Folder(e) : u""},
      {Label(3), e ? PaperName(width, length) : u""},
      {Label(4), !e ? u"" : orientation == 1 ? u"Portrait" : orientation == 2 ? u"Landscape" : u""},
  };
  // Only here can row and label numbers part: on a monochrome model the resolution, label 6, is
  // row 5.
  if (ColourModel()) rows.push_back({Label(5), !e ? u"" : colour == 1 ? u"Grayscale" : colour == 2 ? u"Color" : u""});
  rows.push_back({Label(6), e ? Number(resolution) + u" dpi" : u""});
  return rows;
}

// --- The chosen forms' information ---

// The lines "label<tab>value" of the chosen form (template 119).
void ShowInformationText(HWND dialog, const void* ctx) {
  // With no form chosen the text stays empty, which clears what was shown for the previous form.
  const auto* e = static_cast<const FormListEntry*>(Chosen(ctx));
  std::u16string text;
  if (e) {
    const auto rows = InformationRows(e);
    for (size_t i = 0; i < rows.size(); ++i) {
      text += rows[i].first + u"\t" + rows[i].second + u"\r\n";
      if (i == 2) text += u"\r\n";  // the file, then what it holds
    }
  }
  SetDlgItemTextW(dialog, kInfo, text.c_str());
}

int TextWidth(HWND window, const std::u16string& text) {
  HDC dc = GetDC(window);
  if (!dc) return 0;
  // The text is measured in the control's own font. If the control has none set, SelectObject
  // fails, the device context keeps its default font and there is nothing to select back
  // afterwards.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
  if (old) SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size.cx;
}
int WidestLabel(HWND window) {
  int widest = 0;
  // Labels 0 to 6 are the row labels; 7 and 8 are column titles and do not count. Label 5 is
  // skipped under the same condition as its row in InformationRows, so an unseen label cannot
  // widen the column.
  for (int i = 0; i < 7; ++i)
    if (i != 5 || ColourModel()) widest = std::max(widest, TextWidth(window, Label(i)));
  return widest;
}

// One tab stop after the widest label (template 119).
void SetInformationTab(HWND dialog) {
  HWND edit = Item(dialog, kInfo);
  const int base = std::max(1, int(LOWORD(GetDialogBaseUnits())));
  // Tab stops are given in dialog units, a quarter of the base width each. With a widest label of
  // 80 pixels and a base of 8, the stop is 80 * 4 / 8 + 4 = 44 units, or 88 pixels. The lower
  // bound of 1 on the base prevents a division by zero.
  const int stop = WidestLabel(edit) * 4 / base + 4;
  SendMessageW(edit, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
}

// The text of a Pages row: the first-page row reads as "first page only"
// in the dialog of two forms.
std::u16string PagesText(const FeatureOption* row, Kind kind) {
  if (!row) return {};
  // If the table has no "first page only" row, the row's own text is shown.
  const FeatureOption* shown = row;
  if (kind == Kind::kTwoForms && std::strncmp(row->szKey, "Ovl_FirstPage", sizeof row->szKey) == 0)
    if (const StaticOptionList* found = FindStaticOptionList("Ovl_Pages"))
      for (int i = 0; i < found->capacity; ++i) {
        // The search ends at the first empty key, which can come before the capacity is reached.
        const auto* r = static_cast<const FeatureOption*>(found->list) + i;
        if (!r->szKey[0]) break;
        if (std::strncmp(r->szKey, "Ovl_FirstPageOnly", sizeof r->szKey) == 0) shown = r;
      }
  WCHAR name[49] = {};
  std::memcpy(name, shown->szName, sizeof shown->szName);
  return name;
}

void SetColumn(HWND view, int i, const std::u16string& title, int width) {
  LVCOLUMNW c{};
  c.mask = LVCF_TEXT | LVCF_WIDTH;
  // The column structure takes a writable pointer, so the title is copied into a string that lives
  // until the message returns.
  std::u16string text = title;
  c.pszText = text.data();
  c.cx = width;
  SendMessageW(view, LVM_SETCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&c));
}

// The information of both chosen forms side by side (template 212).
void ShowInformationColumns(HWND dialog, OverlayDialog* d) {
  HWND view = Item(dialog, kInfoView);
  HWND header = reinterpret_cast<HWND>(SendMessageW(view, LVM_GETHEADER, 0, 0));
  SendMessageW(view, LVM_DELETEALLITEMS, 0, 0);
  const auto* first = static_cast<const FormListEntry*>(Chosen(d->ctx));
  if (!first) {
    // Removing column 0 moves the others down, so the same index is deleted until the view reports
    // that none is left. The guard bounds the loop in case the view keeps answering success.
    for (int guard = 0; guard < 8 && SendMessageW(view, LVM_DELETECOLUMN, 0, 0); ++guard) {
    }
    // Makes the next call with a chosen form insert the columns again before it sets their titles.
    d->columns = false;
    if (header) ShowWindow(header, SW_HIDE);
    ShowScrollBar(view, SB_HORZ, FALSE);
    return;
  }
  const bool two = Checked(dialog, kOtherSwitch);
  RECT client{};
  GetClientRect(view, &client);
  const int labels = WidestLabel(view) + 12;
  // Labels wider than the view would give a negative width for the value columns, hence the lower
  // bound of 0.
  const int rest = std::max(0, int(client.right) - labels);
  // The three columns are inserted once. Switching the second form on or off later only changes
  // their titles and widths, the third being narrowed to 0 when it is not in use.
  if (!d->columns) {
    for (int i = 0; i < 3; ++i) {
      LVCOLUMNW c{};
      c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
      c.pszText = const_cast<LPWSTR>(u"");
      c.iSubItem = i;
      c.cx = i == 0 ? labels : rest / 2;
      SendMessageW(view, LVM_INSERTCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&c));
    }
    d->columns = true;
  }
  if (header) ShowWindow(header, SW_SHOW);
  // The title comes from the combo's current selection, so the pages combo must be filled and
  // selected before the information is shown, as OnInit and OnDefault do.
  const auto* choice = static_cast<const FeatureOption*>(SelectedItemData(Item(dialog, kPages)));
  std::u16string firstTitle = PagesText(choice, d->kind);
  if (two && choice && choice->nValue == 2) firstTitle = Label(7);
  SetColumn(view, 0, u"", labels);
  SetColumn(view, 1, firstTitle, two ? rest / 2 : rest);
  // The third column takes what the halving leaves, so no pixel is lost: with 201 pixels to share,
  // the second gets 100 and the third 101.
  SetColumn(view, 2, two ? Label(8) : u"", two ? rest - rest / 2 : 0);
  const auto rows = InformationRows(first);
  // Which rows exist depends on the model and not on the form, so both lists have the same rows in
  // the same order and one index serves both.
  const auto other = InformationRows(two ? static_cast<const FormListEntry*>(Chosen(d->ctx, kUiOvlInfoOther)) : nullptr);
  for (size_t i = 0; i < rows.size(); ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = int(i);
    item.pszText = const_cast<LPWSTR>(rows[i].first.c_str());
    // The cells are set at the row number the view returns, not at i, since the view decides where
    // an item ends up. A failed insertion skips only that row.
    const int at = int(SendMessageW(view, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    if (at < 0) continue;
    LVITEMW cell{};
    cell.iSubItem = 1;
    cell.pszText = const_cast<LPWSTR>(rows[i].second.c_str());
    SendMessageW(view, LVM_SETITEMTEXTW, WPARAM(at), reinterpret_cast<LPARAM>(&cell));
    if (two && i < other.size()) {
      cell.iSubItem = 2;
      cell.pszText = const_cast<LPWSTR>(other[i].second.c_str());
      SendMessageW(view, LVM_SETITEMTEXTW, WPARAM(at), reinterpret_cast<LPARAM>(&cell));
    }
  }
  SendMessageW(view, LVM_ENSUREVISIBLE, 0, FALSE);
}

// The numbered dialog has no information to show, so callers may call this for any kind.
void ShowInformation(HWND dialog, OverlayDialog* d) {
  if (d->kind == Kind::kFiles) ShowInformationText(dialog, d->ctx);
  else if (d->kind == Kind::kTwoForms) ShowInformationColumns(dialog, d);
}

// --- Lists ---

std::u16string FileItemText(const FormListEntry* e) {
  // A file "a.frm" whose form is named Invoice reads "a.frm (Invoice)"; without a form name only
  // the file name is shown.
  const std::u16string file = FileName(e), form = FormName(e);
  return form.empty() ? file : file + u" (" + form + u")";
}
std::u16string NumberItemText(const FormNumberRecord* r) {
  const std::u16string key = summary::AnsiField(r->szKey, sizeof r->szKey), form = summary::AnsiField(r->szFormName, sizeof r->szFormName);
  const std::u16string location = FormLocationText(r->nLocation);
  return form.empty() ? key + u" " + location : key + u" (" + form + u") " + location;
}

// The row number is taken from the answer because a sorted list box may not add at the end. The
// row holds the pointer only, so the record must outlive it or the row must be deleted first.
void AddItem(HWND list, const std::u16string& text, const void* data) {
  const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  if (at >= 0) SendMessageW(list, LB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(data));
}

// The sheet's forms in list order, in the form list box and the second one.
void FillForms(HWND dialog, const void* ctx) {
  // Emptying the boxes also clears their selections, so callers select the entries again
  // afterwards. A template without the second list simply skips it.
  for (int id : {kForms, kOtherForms}) {
    HWND list = Item(dialog, id);
    if (!list) continue;
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    int n = 0;
    if (const OpenFormList* files = FormList(ctx)) {
      // The bound of 10000 ends the walk even if the links form a loop, and keeps row numbers
      // within the INT16 positions in the settings.
      for (const FormListEntry* e = files->pFirst; e && n < 10000; e = e->pNext, ++n) AddItem(list, FileItemText(e), e);
    } else if (const OpenFormNumberList* numbers = NumberList(ctx)) {
      // Records that are not listed get no row, so in this dialog a row number need not equal the
      // record's place in the linked list.
      for (const FormNumberRecord* r = numbers->pFirst; r && n < 10000; r = r->pNext, ++n)
        if (r->bListed) AddItem(list, NumberItemText(r), r);
    }
  }
}
// The list box's error value is negative and is reported as 0 rows; a missing list box also gives
// 0.
int FormCount(HWND dialog, int id = kForms) {
  const LRESULT n = SendMessageW(Item(dialog, id), LB_GETCOUNT, 0, 0);
  return n > 0 ? int(n) : 0;
}
const void* FormAtRow(HWND dialog, int i, int id = kForms) {
  const LRESULT data = SendMessageW(Item(dialog, id), LB_GETITEMDATA, WPARAM(i), 0);
  return data == LB_ERR ? nullptr : reinterpret_cast<const void*>(data);
}
// A missing list must be answered here: a message to a null window would return 0, which would
// read as row 0 being selected.
int Selection(HWND dialog, int id) {
  HWND list = Item(dialog, id);
  return list ? int(SendMessageW(list, LB_GETCURSEL, 0, 0)) : -1;
}
const void* SelectedForm(HWND dialog, int id = kForms) {
  const int sel = Selection(dialog, id);
  return sel >= 0 ? FormAtRow(dialog, sel, id) : nullptr;
}
void SelectEntry(HWND dialog, const void* e, int id = kForms) {
  if (!Item(dialog, id)) return;
  // Stays -1 for a null entry or one without a row, which clears the selection. Selecting by
  // message sends no LBN_SELCHANGE, so callers update the chosen entry themselves.
  int row = -1;
  for (int i = 0; e && i < FormCount(dialog, id); ++i)
    if (FormAtRow(dialog, i, id) == e) row = i;
  SendMessageW(Item(dialog, id), LB_SETCURSEL, WPARAM(row), 0);
}

// The pages rows up to the first of value 0 (a text, not a choice).
void FillPages(HWND dialog) {
  HWND combo = Item(dialog, kPages);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const StaticOptionList* found = FindStaticOptionList("Ovl_Pages");
  // The rows are read as FeatureOption records, so a table with another record size is not used
  // and the combo stays empty.
  if (!found || found->recordSize != sizeof(FeatureOption)) return;
  const auto* rows = static_cast<const FeatureOption*>(found->list);
  for (int i = 0; i < found->capacity && rows[i].szKey[0] && rows[i].nValue != 0; ++i) {
    WCHAR name[49] = {};
    std::memcpy(name, rows[i].szName, sizeof rows[i].szName);
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // The row points into the option table itself, which DrawChoice and OnMethod later read back.
    if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(&rows[i]));
  }
}
// Refilling loses the combo's selection, so it is taken again from nOverlay. Callers run this
// after the rules, which may have changed that value.
void RefreshPages(HWND dialog, const OEMDEV* s) {
  FillPages(dialog);
  SelectItemByValue(Item(dialog, kPages), s->nOverlay);
}

// The form list's controls are usable while it has forms; the second list
// only while the second form is switched on.
void EnableByList(HWND dialog, const void* ctx) {
  // The first list's count decides for both lists, as they are filled from the same forms.
  const bool any = FormCount(dialog) > 0;
  for (int id : {2122, kForms, kDelete, 1271, kPages, 1274, kPlacement, kOtherSwitch})
    EnableVisibleWindow(Item(dialog, id), any);
  EnableVisibleWindow(Item(dialog, kOtherForms), any && Checked(dialog, kOtherSwitch));
  // Must stay last: run earlier, its disabling could be undone by the enabling above.
  dialog_frame::DisablePermissionList(dialog, ctx, kPermission);
}

// The second form is switched off: the rules run again over the dialog.
void DropSecondForm(HWND dialog, OverlayDialog* d) {
  OEMDEV* s = Settings(d);
  s->bEnable2p = 0;
  // The rules may change settings, so the check box is set from the field afterwards instead of
  // being assumed off.
  DoConstraints(0, dialog, d->tooltip, 0, -1);
  SendMessageW(Item(dialog, kOtherSwitch), BM_SETCHECK, s->bEnable2p ? BST_CHECKED : BST_UNCHECKED, 0);
  RefreshPages(dialog, s);
}

void StorePositions(HWND dialog, OverlayDialog* d) {
  OEMDEV* s = Settings(d);
  // No selection is stored as -1.
  s->nFormListPos = INT16(Selection(dialog, kForms));
  if (!Item(dialog, kOtherForms)) return;
  s->nFormListPos2p = INT16(Selection(dialog, kOtherForms));
  // A second form that is switched on but not selected would have no position to print from, so it
  // is switched off.
  if (s->nFormListPos2p < 0) DropSecondForm(dialog, d);
}

// The driver the sheet's printer uses (the per-user key names it).
std::u16string DriverNameOf(HANDLE printer) {
  DWORD needed = 0;
  // The first call only asks for the size; the second fills a buffer of that size.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return {};
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return {};
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  // The name points into the buffer, so it is copied into the returned string before the buffer is
  // freed.
  return pi->pDriverName ? pi->pDriverName : u"";
}

// --- Commands ---

// A print-method choice: the rules may refuse it.
void OnMethod(HWND dialog, OverlayDialog* d, int id) {
  OEMDEV* s = Settings(d);
  const FeatureOptionHead* row = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(dialog, id)));
  if (!row) return;
  // A reference lets both combos share one path of try, check and take back.
  BYTE& field = id == kPages ? s->nOverlay : s->nFormLaying;
  const BYTE before = field;
  // Written before the check because the rules work on the settings themselves. On refusal both
  // the field and the combo go back to the old value.
  field = BYTE(row->nValue);
  if (Refused(DoConstraints(0, dialog, d->tooltip, WORD(id), -1))) {
    field = before;
    SelectItemByValue(Item(dialog, id), before);
  }
  // Compared after the rules have run, so a refused choice, or the same row picked again, does not
  // mark the sheet as changed.
  if (field != before) Changed(dialog, d);
  if (id == kPages) ShowInformation(dialog, d);
  EnableByList(dialog, d->ctx);
}

// The second form on or off; the rules may refuse it.
void OnOtherSwitch(HWND dialog, OverlayDialog* d) {
  OEMDEV* s = Settings(d);
  const BYTE before = s->bEnable2p;
  // The box has already toggled itself when the click arrives, so the field follows it. If the
  // rules refuse, both are put back.
  s->bEnable2p = Checked(dialog, kOtherSwitch) ? 1 : 0;
  if (Refused(DoConstraints(0, dialog, d->tooltip, kOtherSwitch, -1))) {
    s->bEnable2p = before;
    SendMessageW(Item(dialog, kOtherSwitch), BM_SETCHECK, before ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  if (s->bEnable2p != before) {
    RefreshPages(dialog, s);
    Changed(dialog, d);
  }
  ShowInformation(dialog, d);
  EnableByList(dialog, d->ctx);
}

// Lets the user pick a form file, starting from the selected one. A file already in the list is
// selected; another is added to it. The chosen form then becomes the first form, and the second
// one too if none was chosen yet.
void OnImport(HWND dialog, OverlayDialog* d) {
  OpenFormList* list = FormList(d->ctx);
  HANDLE printer = GetSheetPrinterHandle(d->ctx);
  const std::u16string printerName = PrinterNameOf(printer), driver = DriverNameOf(printer);
  FormFileRequest request{};
  request.mode = 1;
  request.maker = u"ORVENTA";
  request.printer = printerName.c_str();
  request.driver = driver.c_str();
  request.owner = dialog;
  if (const auto* e = static_cast<const FormListEntry*>(SelectedForm(dialog))) {
    const std::u16string path = e->pszPath ? e->pszPath : u"", form = FormName(e);
    // The length is limited in characters and doubled to bytes. The request starts zero-filled, so
    // a shorter path already has its end.
    std::memcpy(request.path, path.c_str(), std::min<size_t>(path.size(), 259) * 2);
    std::memcpy(request.formName, form.c_str(), std::min<size_t>(form.size(), 63) * 2);
  }
  if (list && GetFormFileName(&request)) {
    d->listChanged = true;
    WCHAR chosen[261] = {};
    std::memcpy(chosen, request.path, sizeof request.path);
    const FormListEntry* found = nullptr;
    // Compared without regard to case, as Windows file names are: picking "c:\a.frm" when
    // "C:\A.frm" is listed selects the existing entry instead of adding it twice.
    for (const FormListEntry* e = list->pFirst; e && !found; e = e->pNext)
      if (e->pszPath && lstrcmpiW(e->pszPath, chosen) == 0) found = e;
    if (!found) {
      // A file that is not a form file of this kit is not added.
      const void* other = SelectedForm(dialog, kOtherForms);
      // The second list's selection was read just before, because the refill clears both boxes; it
      // is put back after it.
      found = AddFormListEntry(chosen, list);
      FillForms(dialog, d->ctx);
      SelectEntry(dialog, other, kOtherForms);
    }
    if (found) {
      SelectEntry(dialog, found);
      StorePositions(dialog, d);
      Choose(d->ctx, kUiOvlInfoFirst, found);
      if (!Chosen(d->ctx, kUiOvlInfoOther)) Choose(d->ctx, kUiOvlInfoOther, found);
      // Comes after StorePositions, so a second form selected only here reaches the settings when
      // OnOk stores the positions again.
      SelectEntry(dialog, Chosen(d->ctx, kUiOvlInfoOther), kOtherForms);
    }
    SaveFormList(list);
  }
  Changed(dialog, d);
  ShowInformation(dialog, d);
  EnableByList(dialog, d->ctx);
  InvalidateRect(dialog, nullptr, FALSE);
}

// The order matters: ask, drop the pointers and rows that refer to the entry, and only then remove
// it from the list and store the list. After that a remaining form is chosen, or the dialog goes
// to its empty state.
void OnDelete(HWND dialog, OverlayDialog* d) {
  OEMDEV* s = Settings(d);
  OpenFormList* files = FormList(d->ctx);
  OpenFormNumberList* numbers = NumberList(d->ctx);
  const int sel = Selection(dialog, kForms);
  const void* e = sel >= 0 ? FormAtRow(dialog, sel) : nullptr;
  if (!e || (Files(d) ? !files : !numbers)) return;
  std::u16string first, second;
  if (Files(d)) {
    first = FileName(static_cast<const FormListEntry*>(e));
    second = FormName(static_cast<const FormListEntry*>(e));
  } else {
    const auto* r = static_cast<const FormNumberRecord*>(e);
    first = summary::AnsiField(r->szKey, sizeof r->szKey);
    second = summary::AnsiField(r->szFormName, sizeof r->szFormName);
  }
  if (ShowModelMessageBoxText(dialog, 5, 6, 310, MB_YESNO | MB_ICONQUESTION, first.c_str(), second.c_str()) == IDNO)
    return;
  d->listChanged = true;
  // The second choice must not keep pointing to the removed entry. The first choice is replaced in
  // both branches further down.
  if (Chosen(d->ctx, kUiOvlInfoOther) == e) Choose(d->ctx, kUiOvlInfoOther, nullptr);
  // Rows are found by their item data, while the entry still exists. The loop stops after the
  // deletion, which shifts the rows behind it.
  for (int id : {kForms, kOtherForms})
    if (HWND list = Item(dialog, id))
      for (int i = 0; i < FormCount(dialog, id); ++i)
        if (FormAtRow(dialog, i, id) == e) {
          SendMessageW(list, LB_DELETESTRING, WPARAM(i), 0);
          break;
        }
  if (Files(d)) {
    RemoveFormListEntry(files, static_cast<FormListEntry*>(const_cast<void*>(e)));
    SaveFormList(files);
  } else {
    RemoveFormNumberEntry(numbers, static_cast<FormNumberRecord*>(const_cast<void*>(e)));
    SaveFormNumberList(numbers);
  }
  if (FormCount(dialog) > 0) {
    SendMessageW(Item(dialog, kForms), LB_SETCURSEL, 0, 0);
    if (Item(dialog, kOtherForms)) {
      // Deleting the selected row leaves a list without a selection. If A was chosen in both lists
      // of A and B, both now stand on B at row 0.
      if (Selection(dialog, kOtherForms) < 0) {
        SendMessageW(Item(dialog, kOtherForms), LB_SETCURSEL, 0, 0);
        Choose(d->ctx, kUiOvlInfoOther, FormAtRow(dialog, 0, kOtherForms));
      }
      // Any deletion that leaves forms switches the second form off, even if the second list kept
      // its selection; the user has to switch it on again.
      DropSecondForm(dialog, d);
    }
    SetFocus(Item(dialog, kForms));
    Choose(d->ctx, kUiOvlInfoFirst, FormAtRow(dialog, 0));
  } else {
    if (Files(d)) {
      Choose(d->ctx, kUiOvlInfoOther, nullptr);
    } else {
      std::memset(s->szOvlFname_PS, 0, sizeof s->szOvlFname_PS);
      if (const OEMDEV* defaults = GetSheetDefaultDocSettings(d->ctx)) s->dwOvlSrcType = defaults->dwOvlSrcType;
    }
    // The list and the delete button are about to be disabled, so the focus moves to the button
    // through which new forms can be added.
    SetFocus(Item(dialog, Files(d) ? kImport : kManage));
    Choose(d->ctx, kUiOvlInfoFirst, nullptr);
  }
  StorePositions(dialog, d);
  Changed(dialog, d);
  ShowInformation(dialog, d);
  EnableByList(dialog, d->ctx);
  InvalidateRect(dialog, nullptr, FALSE);
}

// The form file management dialog edits the numbered list; on OK the list
// is refilled and stored. Its records are made anew, so the chosen form is
// found again by its key and location.
void OnManage(HWND dialog, OverlayDialog* d) {
  OpenFormNumberList* numbers = NumberList(d->ctx);
  if (!numbers) return;
  std::string key;
  INT32 location = 0;
  if (const auto* r = static_cast<const FormNumberRecord*>(Chosen(d->ctx))) {
    // Key and location are copied now, since the record may no longer exist when the management
    // dialog returns.
    key.assign(r->szKey, strnlen(r->szKey, sizeof r->szKey));
    location = r->nLocation;
  }
  const INT32 templateId = g_pModelTable && g_pModelTable->nOvlFormMngDlgType == 2 ? 194 : 127;
  if (MyDialogBox(g_hDlgResInst, dialog, templateId, OverlayFormManageDlgProc, reinterpret_cast<LPARAM>(d->ctx)) !=
      IDOK)
    return;
  // The stored list changed: Cancel of this dialog still answers OK, so
  // that the page refills the list it shows.
  d->listChanged = true;
  FormNumberRecord* found = key.empty() ? nullptr : FindFormNumberEntry(numbers, key.c_str(), location);
  // A record that is no longer listed has no row in the list box, so it cannot stay the chosen
  // one.
  if (found && !found->bListed) found = nullptr;
  Choose(d->ctx, kUiOvlInfoFirst, found);
  // The second choice is not looked up again, so it is cleared rather than left pointing to an old
  // record.
  Choose(d->ctx, kUiOvlInfoOther, nullptr);
  FillForms(dialog, d->ctx);
  SelectEntry(dialog, found);
  RefreshPages(dialog, Settings(d));
  SaveFormNumberList(numbers);
  Changed(dialog, d);
  EnableByList(dialog, d->ctx);
  InvalidateRect(dialog, nullptr, FALSE);
}

void OnDownload(HWND dialog) {
  if (!StartDLManager()) ShowModelMessageBox(dialog, 8, 410, 0, MB_OK | MB_ICONWARNING, 0, 0);
  InvalidateRect(dialog, nullptr, FALSE);
}

// Resets the three print-method settings only; the form list and the chosen forms stay as they
// are.
void OnDefault(HWND dialog, OverlayDialog* d) {
  OEMDEV* s = Settings(d);
  const OEMDEV* defaults = GetSheetDefaultDocSettings(d->ctx);
  FocusDlgItem(dialog, kDefault);
  if (!defaults) return;
  // Must be worked out before the fields are overwritten. Without a difference the rules are not
  // run and the sheet is not marked as changed.
  const bool changed = s->nOverlay != defaults->nOverlay || s->nFormLaying != defaults->nFormLaying ||
                       s->bEnable2p != defaults->bEnable2p;
  s->nOverlay = defaults->nOverlay;
  s->nFormLaying = defaults->nFormLaying;
  s->bEnable2p = defaults->bEnable2p;
  SendMessageW(Item(dialog, kOtherSwitch), BM_SETCHECK, s->bEnable2p ? BST_CHECKED : BST_UNCHECKED, 0);
  SelectItemByValue(Item(dialog, kPlacement), s->nFormLaying);
  // Reads the check box to enable the second list, so it follows the line that sets the box.
  EnableByList(dialog, d->ctx);
  if (!changed) return;
  DoConstraints(0, dialog, d->tooltip, 0, -1);
  // Follows the rules, which may have moved nOverlay away from its default.
  RefreshPages(dialog, s);
  ShowInformation(dialog, d);
  Changed(dialog, d);
}

// The user data is cleared before the state is freed, so the WM_DESTROY that follows EndDialog
// finds no state and does not free it twice. Callers must not use d after this.
void Close(HWND dialog, OverlayDialog* d, INT_PTR result) {
  dialog_frame::Finish(dialog, d->tooltip);
  SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
  delete d;
  EndDialog(dialog, result);
}

void OnOk(HWND dialog, OverlayDialog* d) {
  OEMDEV* s = Settings(d);
  // Comes before the combos are read: it may switch the second form off, which runs the rules and
  // refills the pages combo.
  StorePositions(dialog, d);
  const auto* pages = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(dialog, kPages)));
  const auto* placement = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(dialog, kPlacement)));
  // Without a selected row there is no value to store, so the dialog stays open. The numbered
  // dialog does not require a placement.
  if (!pages || (Files(d) && !placement)) return;
  s->nOverlay = BYTE(pages->nValue);
  if (Files(d)) s->nFormLaying = BYTE(placement->nValue);
  Close(dialog, d, IDOK);
}

void OnCancel(HWND dialog, OverlayDialog* d) {
  OEMDEV* s = Settings(d);
  const OEMDEV* saved = GetSheetSavedDocSettings(d->ctx);
  // Putting everything back would restore positions that belong to the old list. With A, B and C
  // and position 2, deleting A leaves only positions 0 and 1.
  if (d->listChanged && saved) {
    // The stored list changed: its positions stay, the print method goes back.
    s->nOverlay = saved->nOverlay;
    s->nFormLaying = saved->nFormLaying;
    s->bEnable2p = saved->bEnable2p;
    Close(dialog, d, IDOK);
    return;
  }
  // With the list unchanged, the snapshot taken in OnInit is still valid as a whole, positions
  // included.
  dialog_frame::RestoreSnapshot(d->ctx);
  Close(dialog, d, IDCANCEL);
}

// The stored choice of the form must still be a readable form file of the
// list; else the first form is chosen, or overlay printing is switched off
// when there is none.
void CheckStoredChoice(HWND dialog, OverlayDialog* d) {
  OEMDEV* s = Settings(d);
  OpenFormList* list = FormList(d->ctx);
  if (!list) return;
  int count = 0;
  const FormListEntry* at = nullptr;
  // Walks the whole list even after a match, because the count is needed below. A stored position
  // of 5 in a list of three finds nothing and leaves a count of 3, so position 0 is taken.
  for (const FormListEntry* e = list->pFirst; e && count < 10000; e = e->pNext, ++count)
    if (count == s->nFormListPos) at = e;
  if (at && at->pszPath) {
    // Only whether the header reads matters here; its contents are not used.
    BYTE header[kFormFileHeaderBytes];
    if (ReadFormFileHeader(at->pszPath, header)) return;
  }
  const INT16 before = s->nFormListPos;
  const BYTE overlayBefore = s->bOverlay;
  if (count == 0) {
    s->bOverlay = 0;
    s->nFormListPos = -1;
  } else {
    s->nFormListPos = 0;
  }
  // If position 0 was already stored and is kept, nothing has changed and the sheet is not marked.
  if (s->nFormListPos != before || s->bOverlay != overlayBefore) Changed(dialog, d);
  SaveFormList(list);
}

// Owner-drawn choices: the row's text with its mark's icon; the first-page
// row of the dialog of two forms reads as "first page only".
BOOL DrawChoice(const OverlayDialog* d, const DRAWITEMSTRUCT* item) {
  // The usual drawing serves the other dialogs, the placement combo and the call without an item,
  // where itemID is -1.
  if (d->kind != Kind::kTwoForms || item->CtlID != UINT(kPages) || item->itemID == UINT(-1)) return DrawOptionItem(item);
  const auto* row = reinterpret_cast<const FeatureOption*>(item->itemData);
  if (!row || std::strncmp(row->szKey, "Ovl_FirstPage", sizeof row->szKey) != 0) return DrawOptionItem(item);
  if (item->itemAction == ODA_DRAWENTIRE || item->itemAction == ODA_SELECT) {
    FillItemBackground(item);
    const std::u16string text = PagesText(row, d->kind);
    // An unavailable row is drawn with its own icon number, or with 32515 if it has none; an
    // available one passes 0.
    DrawIconTextItem(item, row->bUnavailable ? UINT(row->nIconId ? row->nIconId : 32515) : 0, text.c_str());
  }
  // A focus action alone touches just the rectangle. After a full draw, which has painted over it,
  // it is drawn again only if the item is focused and the combo itself has the keyboard focus.
  if (item->itemAction == ODA_FOCUS || ((item->itemState & ODS_FOCUS) && GetFocus() == item->hwndItem))
    DrawItemFocusRect(item);
  return TRUE;
}

BOOL OnInit(HWND dialog, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  // Nothing has been allocated yet, so ending the dialog here leaves nothing to free.
  if (!s) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  auto* d = new OverlayDialog;
  d->ctx = ctx;
  d->kind = KindOf(dialog);
  SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d));
  // The frame without a hint pane; the forms kept as files take no first
  // constraint pass.
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_OverlayInfo")) ReplaceDlgDispString(dialog, table);
  CreateToolWindows(dialog);
  d->tooltip = CreateTooltipWindow(dialog);
  StoreStopIconRect(dialog, StopIconTable);
  if (d->kind == Kind::kFiles) SetInformationTab(dialog);
  if (d->kind == Kind::kTwoForms) {
    // Hidden until a form is chosen; ShowInformationColumns shows it again.
    HWND header = reinterpret_cast<HWND>(SendMessageW(Item(dialog, kInfoView), LVM_GETHEADER, 0, 0));
    if (header) ShowWindow(header, SW_HIDE);
  }
  // Must precede the snapshot and the filling of the lists, as it may change the stored position
  // and switch overlay printing off.
  if (Files(d)) CheckStoredChoice(dialog, d);
  // After the check: a choice of a form that no longer reads stays corrected
  // when the dialog is cancelled.
  dialog_frame::Snapshot(ctx);
  FillForms(dialog, ctx);
  FillPages(dialog);
  if (Files(d)) {
    if (const StaticOptionList* placement = FindStaticOptionList("Ovl_Placement"))
      FillOptionCombo(Item(dialog, kPlacement), placement->list);
  } else {
    EnableWindow(Item(dialog, kDownload), IsInstalledDLManager());
    // The rules may change settings, so the check box and combos are set from the fields after
    // this.
    DoConstraints(0, dialog, d->tooltip, 0, -1);
  }
  SelectEntry(dialog, Chosen(ctx));
  SelectEntry(dialog, Chosen(ctx, kUiOvlInfoOther), kOtherForms);
  SendMessageW(Item(dialog, kOtherSwitch), BM_SETCHECK, s->bEnable2p ? BST_CHECKED : BST_UNCHECKED, 0);
  SelectItemByValue(Item(dialog, kPages), s->nOverlay);
  SelectItemByValue(Item(dialog, kPlacement), s->nFormLaying);
  ShowInformation(dialog, d);
  EnableByList(dialog, ctx);
  if (d->kind == Kind::kNumbered && !(g_pModelTable && g_pModelTable->bPrinterOverlayDLMgr))
    ShowEnableDlgItem(dialog, kDownload, FALSE);
  // FALSE tells the system not to set the default keyboard focus itself.
  return FALSE;
}

}  // namespace

std::u16string FormLocationText(INT32 code) {
  // The walk ends at the first missing row, so a code that is not in the model's list gives an
  // empty text.
  for (int i = 0; const FeatureOptionHead* o = OptionListAt(g_pModelTable ? g_pModelTable->pOvlFormLocationList : nullptr, i);
       ++i)
    if (o->nValue == code) {
      const auto* row = reinterpret_cast<const FeatureOption*>(o);
      WCHAR name[49] = {};
      std::memcpy(name, row->szName, sizeof row->szName);
      return name;
    }
  return {};
}

INT_PTR OverlayInfoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // The dialog with two forms is offered to the device under number 119 too, not under its own
  // 212.
  const INT32 templateId = KindOf(dialog) == Kind::kNumbered ? 195 : 119;
  INT_PTR hooked = 0;
  // Comes first, so a message the device has handled reaches none of the code below, not even the
  // initialisation.
  if (dialog_frame::OfferToDevice(templateId, dialog, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) return OnInit(dialog, reinterpret_cast<const void*>(lParam));
  OverlayDialog* d = StateOf(dialog);
  // Some messages arrive before WM_INITDIALOG and others after Close; both find no state and are
  // left to the default handling.
  if (!d || !Settings(d)) return FALSE;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case IDOK: OnOk(dialog, d); return TRUE;
        case IDCANCEL: OnCancel(dialog, d); return TRUE;
        case kHelp: dialog_frame::Help(dialog, d->ctx, 4010, u"Overlay Information", nullptr, 0); return TRUE;
        case kDefault: OnDefault(dialog, d); return TRUE;
        case kImport: OnImport(dialog, d); return TRUE;
        case kDelete: OnDelete(dialog, d); return TRUE;
        case kManage: OnManage(dialog, d); return TRUE;
        case kDownload: OnDownload(dialog); return TRUE;
        case kOtherSwitch:
          if (code == BN_CLICKED) OnOtherSwitch(dialog, d);
          return TRUE;
        case kForms:
        case kOtherForms:
          // Records the entry only. The row positions go into the settings when StorePositions
          // runs, at the latest on OK.
          if (code == LBN_SELCHANGE) {
            Choose(d->ctx, id == kForms ? kUiOvlInfoFirst : kUiOvlInfoOther, SelectedForm(dialog, id));
            ShowInformation(dialog, d);
          }
          return TRUE;
        case kPages:
        case kPlacement:
          // This code arrives when a row has been accepted, so rows merely passed over in the open
          // list do not run the rules.
          if (code == CBN_SELENDOK) OnMethod(dialog, d, id);
          return TRUE;
        default: return FALSE;
      }
    }
    case WM_NOTIFY: {
      // The information view is read only.
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header || header->idFrom != UINT(kInfoView) || header->code != UINT(LVN_ITEMCHANGING)) return FALSE;
      // A dialog procedure's TRUE only means the message was handled; the answer for the control
      // goes through DWLP_MSGRESULT. The value 1 rejects the change, so no row can be selected.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      if (item->CtlID == UINT(kPages) || item->CtlID == UINT(kPlacement)) return DrawChoice(d, item);
      if (FindStopIconRow(StopIconTable, INT32(item->CtlID))) {
        ReqDrawStopInfoIcon(dialog, INT32(item->CtlID), item, StopIconTable);
        return TRUE;
      }
      return FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds); return FALSE;
    // Reached with a live state only when the window is destroyed without Close, for example
    // together with its owner. It then does the same clean-up, without EndDialog.
    case WM_DESTROY:
      dialog_frame::Finish(dialog, d->tooltip);
      SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
      delete d;
      return FALSE;
    default: return FALSE;
  }
}
