// The tray media dialog of the Configure page: the paper size, orientation,
// media type and (by model) weight, colour and hole state loaded in each
// tray of the device, edited in the printer's device option area and put
// back on Cancel. Three templates by the model's kind of dialog; the list of
// trays is owner-drawn with an orientation icon.
#include <algorithm>
#include <cstring>
#include <vector>

#include "byte_fields.h"
#include "ddproc.h"
#include "dev_settings.h"
#include "device_dialogs.h"
#include "dialog_data.h"
#include "dialog_support.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/prsht.h"
#include "plat/resource.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"

using namespace devdlg;

namespace {

// Types 2 and 3 open templates 165 and 166, yet kTemplateId goes to the hint code for all three
// types.
constexpr int kList = 1844, kTemplateId = 155;
constexpr int kIconPortrait = 473, kIconLandscape = 474;

// The six fields of a tray, their combos and lists.
struct TrayField {
  // The combo's control id, also used to find the field again from a WM_COMMAND, WM_DRAWITEM or
  // WM_MEASUREITEM message.
  int combo;
  size_t at;  // in the tray record
  int list;   // MediaTypeListId
};
// The offsets begin at 36, right behind the key and number that FillList writes at the head of
// each record. Size, orientation, type, weight and colour are 16-bit values; hole at 46 is a
// single byte, so ReadTray and WriteTray treat that offset apart.
constexpr TrayField kSize{1860, 36, kMediaSizes}, kOrient{1862, 38, kMediaOrientations},
    kType{1003, 40, kMediaTypes}, kWeight{1086, 42, kMediaWeights}, kColour{1091, 44, kMediaColors},
    kHole{1094, 46, kMediaHoles};
constexpr TrayField kFields[] = {kSize, kOrient, kType, kWeight, kColour, kHole};

// Covers the fields of all three types, so it answers whether an owner-drawn control is one of the
// media combos, not whether the open dialog has it.
const TrayField* FieldOfCombo(int id) {
  for (const TrayField& f : kFields)
    if (f.combo == id) return &f;
  return nullptr;
}

// Hole comes back unsigned (0 to 255) and the others sign-extended: a stored byte 0xFF reads as
// 255, a stored word 0xFFFF as -1. Code that compares list values with the result has to narrow
// them the same way.
INT32 ReadTray(const TrayMediaRecord& r, const TrayField& f) {
  const BYTE* p = reinterpret_cast<const BYTE*>(&r);
  return f.at == 46 ? INT32(p[46]) : INT32(LoadField<INT16>(p, f.at));
}
// Keeps only the low byte or the low 16 bits of V. The hole is written as one byte so that byte 47
// of the record stays untouched.
void WriteTray(TrayMediaRecord& r, const TrayField& f, INT32 v) {
  BYTE* p = reinterpret_cast<BYTE*>(&r);
  if (f.at == 46) p[46] = BYTE(v);
  else StoreField<INT16>(p, f.at, INT16(v));
}

// What sets the three dialogs apart. Fields are the combos it edits and restores, locks the
// controls disabled when changes are not permitted, and help the pairs of control id and help
// topic, ended by 0, 0.
struct DialogType {
  int type;
  int templ;
  DLGPROC proc;
  std::vector<TrayField> fields;
  std::vector<int> locks;
  std::vector<DWORD> help;
};

// Clamps the type, so 0 gives type 1 and 7 gives type 3; a caller that must refuse an unknown type
// checks it beforehand. The table is built once and lives until exit, so references to it and the
// help pointers passed to the help calls stay valid.
const DialogType& TypeInfo(int type) {
  static const std::vector<DWORD> kHelpA = {1845, 7310, 1844, 7320, 1859, 7330, 1860, 7330, 1861, 7340, 1862, 7340,
                                             1005, 7350, 1003, 7350};
  // Appends the type's own pairs to the shared ones and then the closing 0, 0, which the help call
  // needs to find the end of the array.
  auto help = [](std::initializer_list<DWORD> more) {
    std::vector<DWORD> h = kHelpA;
    h.insert(h.end(), more);
    h.insert(h.end(), {0, 0});
    return h;
  };
  static const DialogType kTypes[3] = {
      {1, 155, TrayMediaDlgProcType1, {kSize, kOrient, kType, kWeight, kColour, kHole},
       {1844, 1860, 1862, 1003, 1086, 1091, 1094, 3257},
       help({1084, 7360, 1086, 7360, 1089, 7370, 1091, 7370, 1097, 7380, 1094, 7380, 3256, 7390, 3257, 7390, 3258,
             7390})},
      {2, 165, TrayMediaDlgProcType2, {kSize, kOrient, kType, kColour, kHole}, {1844, 1860, 1862, 1003, 1091, 1094},
       help({1089, 7370, 1091, 7370, 1097, 7380, 1094, 7380})},
      {3, 166, TrayMediaDlgProcType3, {kSize, kOrient, kType}, {1844, 1860, 1862, 1003}, help({})},
  };
  return kTypes[std::clamp(type, 1, 3) - 1];
}

// Per type: the records' edited fields as the dialog opened, the list's
// previous window procedure; the dialog's tooltip; the column count.
TrayMediaRecord g_Snapshot[3][kDevOptionTrays];
// Indexed by type - 1. Init fills the slot when it subclasses the list, and WM_DESTROY puts the
// procedure back and clears the slot.
WNDPROC g_PrevListProc[3];
HWND g_TrayTooltip;
// Set by FillList and read by DrawRow, which paints exactly this many columns.
int g_ColumnCount;
// The list's window procedure is not told the dialog type, so it picks its slot in g_PrevListProc
// by this value. Init sets it before subclassing.
int g_OpenType;

const ModelTable* Model() { return g_pModelTable; }
bool WeightOn() { return Model() && Model()->bMediaWeight; }
bool ColourOn() { return Model() && Model()->bMediaColor; }
bool HoleOn() { return Model() && Model()->bMediaPrePunched; }

// Reads the context stored in DWLP_USER, so it is useful only after Init has stored it. The
// callers test the result for null.
DevOptionArea* Area(HWND dialog) { return GetSheetDevOptions(GetDlgUserData(dialog)); }
HWND ListOf(HWND dialog) { return GetDlgItem(dialog, kList); }

// Returns -1 when no row is selected. The row number doubles as the index into the area's Trays,
// so callers check it against kDevOptionTrays as well.
int SelectedRow(HWND dialog) {
  return int(SendMessageW(ListOf(dialog), LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
}

const FeatureOption* MediaList(int list) { return g_pMediaTypeLists ? g_pMediaTypeLists->pList[list] : nullptr; }

// The text of the last entry of LIST whose value is V; null when none.
const WCHAR* MediaText(int list, INT32 v, bool unsignedByte) {
  const WCHAR* found = nullptr;
  const FeatureOption* l = MediaList(list);
  // An entry with an empty key ends the list; the limit of 4096 stops the walk if none is met.
  for (int i = 0; l && i < 4096 && l[i].szKey[0]; ++i) {
    // The hole is stored as a byte, so a list value of -1 has to be compared as 255 to match it.
    const INT32 value = unsignedByte ? INT32(BYTE(l[i].nValue)) : l[i].nValue;
    if (value == v) found = l[i].szName;
  }
  return found;
}

// ---- The list.

void InitColumns(HWND dialog, int type) {
  HWND list = ListOf(dialog);
  if (!list) return;
  // Redrawing stays off until the columns are in place, to avoid flicker; the matching TRUE at the
  // end is needed or the list would stay unpainted.
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  // Without HDS_BUTTONS the headings do not act as push buttons.
  if (header) SetWindowLongPtrW(header, GWL_STYLE, GetWindowLongPtrW(header, GWL_STYLE) & ~LONG_PTR(HDS_BUTTONS));
  const int margin = header ? int(SendMessageW(header, HDM_GETBITMAPMARGIN, 0, 0)) : 0;
  RECT client{};
  GetClientRect(list, &client);
  int used = 0;
  // Headings 0 to 3 are shown for every type; 4, 5 and 6 are weight, colour and hole and depend on
  // both the type and the model. FillList repeats these conditions and must be changed together
  // with them.
  for (int i = 0; i < 7 && g_MediaTypeListHeadings[i].szKey[0]; ++i) {
    const bool weight = i == 4, colour = i == 5, hole = i == 6;
    if (weight && (type == 2 || type == 3 || !WeightOn())) continue;
    if (colour && (type == 3 || !ColourOn())) continue;
    if (hole && (type == 3 || !HoleOn())) continue;
    WCHAR text[49] = {};
    std::memcpy(text, g_MediaTypeListHeadings[i].szText, sizeof g_MediaTypeListHeadings[i].szText);
    const int width = int(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text))) + 2 * margin;
    // The closing column takes whatever width is left: column 3 for type 3, otherwise the hole
    // column. With a client width of 400 and 330 used, it gets 70. When the hole column is
    // skipped, no column is stretched.
    const bool closing = type == 3 ? i == 3 : hole;
    LVCOLUMNW col{};
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.fmt = LVCFMT_LEFT;
    col.pszText = text;
    col.iSubItem = i;
    if (closing) {
      col.cx = (client.right - client.left) - used;
    } else {
      col.cx = width + 20;
      used += col.cx;
    }
    SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&col));
  }
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
}

// A null text leaves the cell as it is, which is how a value without a list entry ends up blank.
// At most 47 characters are copied into the zeroed buffer of 49, so the text stays terminated.
void SetCell(HWND list, int row, int column, const WCHAR* text) {
  if (!text) return;
  WCHAR cell[49] = {};
  std::memcpy(cell, text, std::min<size_t>(47, std::char_traits<char16_t>::length(text)) * sizeof(WCHAR));
  LVITEMW sub{};
  sub.iSubItem = column;
  sub.pszText = cell;
  SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&sub));
}

// Rebuilds all rows from the model's tray list and the device option area. Deleting the rows also
// drops the selection, so Init and Choice select a row again afterwards.
void FillList(HWND dialog, int type) {
  HWND list = ListOf(dialog);
  DevOptionArea* area = Area(dialog);
  if (!list) return;
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  const ModelTable* mt = Model();
  int n = 0;
  // Ten trays at most: the device option area keeps no more.
  for (int i = 0; mt && mt->pInTrayList && n < kDevOptionTrays && i < 4096; ++i) {
    const auto* tray = OptionAt<InTrayOption>(mt->pInTrayList, i);
    if (!tray) break;
    // Skipping it does not advance n: if entry 0 is the automatic tray, entry 1 becomes row 0 and
    // uses Trays[0]. Row and record index therefore stay equal, which the combo functions depend
    // on.
    if (tray->nValue == 7) continue;  // the automatic tray
    if (area) {
      // Only the first 36 bytes are rewritten: up to 31 key characters, a zero, and the tray's
      // number at offset 32. The media fields start at 36 and survive, so a refill shows the
      // choices made so far.
      BYTE* head = area->Trays[n].reserved_0;
      std::memset(head, 0, 36);
      std::memcpy(head, tray->szKey, strnlen(tray->szKey, 31));
      StoreField<INT32>(head, 32, tray->nValue);
    }
    WCHAR name[33] = {};
    std::memcpy(name, tray->szName, sizeof tray->szName - sizeof(WCHAR));
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = n;
    item.pszText = name;
    // Comes back as itemData in DrawRow, where it finds the tray record for the orientation icon.
    item.lParam = n;
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // Optional cells are numbered without gaps from 4. For type 1 with weight off and colour and
    // hole on, colour goes to 4, hole to 5, and the column count becomes 6.
    int next = 4;
    if (area) {
      const TrayMediaRecord& r = area->Trays[n];
      SetCell(list, n, 1, MediaText(kMediaSizes, ReadTray(r, kSize), false));
      SetCell(list, n, 2, MediaText(kMediaOrientations, ReadTray(r, kOrient), false));
      SetCell(list, n, 3, MediaText(kMediaTypes, ReadTray(r, kType), false));
      if (type == 1 && WeightOn()) SetCell(list, n, next++, MediaText(kMediaWeights, ReadTray(r, kWeight), false));
      if (type != 3 && ColourOn()) SetCell(list, n, next++, MediaText(kMediaColors, ReadTray(r, kColour), false));
      if (type != 3 && HoleOn()) SetCell(list, n, next++, MediaText(kMediaHoles, ReadTray(r, kHole), true));
    } else {
      next += (type == 1 && WeightOn()) + (type != 3 && ColourOn()) + (type != 3 && HoleOn());
    }
    g_ColumnCount = next;
    ++n;
  }
  // With no tray listed the loop never sets the count, so it is worked out here by the same
  // conditions.
  if (n == 0) g_ColumnCount = 4 + (type == 1 && WeightOn()) + (type != 3 && ColourOn()) + (type != 3 && HoleOn());
}

// Only the selected bit is in the mask, so focus and other states keep their values. The change
// makes the list send LVN_ITEMCHANGED, which reloads the combos through SelectAll.
void SelectRow(HWND dialog, int row) {
  LVITEMW state{};
  state.state = LVIS_SELECTED;
  state.stateMask = LVIS_SELECTED;
  SendMessageW(ListOf(dialog), LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&state));
}

// ---- The combos.

void FillCombo(HWND dialog, const TrayField& f) {
  HWND combo = GetDlgItem(dialog, f.combo);
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const FeatureOption* l = MediaList(f.list);
  for (int i = 0; l && i < 4096 && l[i].szKey[0]; ++i) {
    // The returned index is used for the item data because a sorting combo may insert the text
    // elsewhere than at the end. The data is a pointer into the media list, so that list must
    // outlive the combo's contents.
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(l[i].szName));
    if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(&l[i]));
  }
}

// Shows the selected tray's stored value in the combo. Without a selected row or an area the combo
// keeps what it shows; if no entry has the value, its selection is cleared.
void SelectCombo(HWND dialog, const TrayField& f) {
  const int row = SelectedRow(dialog);
  const DevOptionArea* area = Area(dialog);
  HWND combo = GetDlgItem(dialog, f.combo);
  if (row < 0 || row >= kDevOptionTrays || !area || !combo) return;
  const INT32 v = ReadTray(area->Trays[row], f);
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    const auto* e = reinterpret_cast<const FeatureOption*>(SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0));
    // CB_GETITEMDATA reports failure as CB_ERR, that is -1, which must not be followed as a
    // pointer.
    if (!e || e == reinterpret_cast<const FeatureOption*>(CB_ERR)) continue;
    // The entry's value is cut to the width it has in the record. An entry of -1 for the hole was
    // stored as 255, and without the cut it would never be found again.
    const INT32 value = f.at == 46 ? INT32(BYTE(e->nValue)) : INT32(INT16(e->nValue));
    if (value == v) {
      SendMessageW(combo, CB_SETCURSEL, WPARAM(i), 0);
      return;
    }
  }
  SendMessageW(combo, CB_SETCURSEL, WPARAM(-1), 0);
}

// The reverse of SelectCombo: writes the chosen entry's value to the selected tray. It returns 0
// when the combo has no selection and 1 otherwise, even if there was no row or area to write to.
int StoreCombo(HWND dialog, const TrayField& f) {
  HWND combo = GetDlgItem(dialog, f.combo);
  const LRESULT sel = combo ? SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
  if (sel < 0) return 0;
  const int row = SelectedRow(dialog);
  DevOptionArea* area = Area(dialog);
  const auto* e = reinterpret_cast<const FeatureOption*>(SendMessageW(combo, CB_GETITEMDATA, WPARAM(sel), 0));
  if (row >= 0 && row < kDevOptionTrays && area && e && e != reinterpret_cast<const FeatureOption*>(CB_ERR))
    WriteTray(area->Trays[row], f, e->nValue);
  return 1;
}

void SelectAll(HWND dialog, const DialogType& t) {
  for (const TrayField& f : t.fields) SelectCombo(dialog, f);
}

// It only ever disables, so controls locked once are not enabled again here if the permission
// changes while the dialog is open.
void ApplyLocks(HWND dialog, const DialogType& t) {
  if (IsSettingChangePermitted(GetDlgUserData(dialog))) return;
  for (int id : t.locks)
    if (HWND c = GetDlgItem(dialog, id)) EnableWindow(c, FALSE);
}

void HideAndDisable(HWND dialog, std::initializer_list<int> ids) {
  for (int id : ids)
    if (HWND c = GetDlgItem(dialog, id)) {
      ShowWindow(c, SW_HIDE);
      EnableWindow(c, FALSE);
    }
}

// ---- Painting.

void DrawRow(HWND dialog, const DRAWITEMSTRUCT* item) {
  HWND list = ListOf(dialog);
  HDC dc = item->hDC;
  // Saves the colours and background mode changed below; both ways out of the function restore
  // them.
  const int saved = SaveDC(dc);
  // An item id of -1 comes with an empty list, where only the focus can be shown.
  if (item->itemID == UINT(-1)) {
    DrawItemFocusRect(item);
    RestoreDC(dc, saved);
    return;
  }
  HBRUSH brush = nullptr;
  // Marks the one brush made here, which must be deleted; the system colour brushes are shared and
  // must not be.
  bool ownBrush = false;
  if (item->itemState & ODS_DISABLED) {
    brush = GetSysColorBrush(COLOR_BTNFACE);
  } else if (item->itemState & ODS_SELECTED) {
    brush = GetSysColorBrush(COLOR_HIGHLIGHT);
    SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
  } else if (const COLORREF back = COLORREF(SendMessageW(list, LVM_GETTEXTBKCOLOR, 0, 0)); back & 0xFF000000) {
    brush = GetSysColorBrush(COLOR_WINDOW);  // no colour of its own (CLR_NONE, CLR_DEFAULT)
  } else {
    brush = CreateSolidBrush(back);
    ownBrush = true;
  }
  RECT bounds{};
  // LVM_GETITEMRECT takes the wanted part of the item in the left member and overwrites it with
  // the result.
  bounds.left = LVIR_BOUNDS;
  SendMessageW(list, LVM_GETITEMRECT, item->itemID, reinterpret_cast<LPARAM>(&bounds));
  RECT client{};
  GetClientRect(list, &client);
  RECT row{bounds.left + 1, bounds.top, client.right - 1, bounds.bottom};
  FillRect(dc, &row, brush);
  // The fill is already done, so this only shrinks the focus rectangle drawn at the end by a pixel
  // at top and bottom.
  InflateRect(&row, 0, -1);
  // The low word is the average character width of the system font: a width of 8 indents the text
  // by 2 pixels.
  const int quarter = int(LOWORD(GetDialogBaseUnits())) / 4;
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor((item->itemState & ODS_DISABLED)   ? COLOR_GRAYTEXT
                               : (item->itemState & ODS_SELECTED) ? COLOR_HIGHLIGHTTEXT
                                                                  : COLOR_WINDOWTEXT));
  // Strip is where a column's background begins and start where its text begins; they differ only
  // in column 2, to leave room for the icon. With widths 80, 60, 70 and 90 from 0, strip runs 0,
  // 80, 140, 210 and start 0, 80, 156, 210.
  int start = item->rcItem.left, strip = item->rcItem.left, previous = 0;
  const DevOptionArea* area = Area(dialog);
  for (int c = 0; c < g_ColumnCount; ++c) {
    const int width = int(SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(c), 0));
    if (c > 0) start += previous;
    if (c == 3) start -= 16;  // the icon's room of the orientation column is given back
    if (c == 2) start += 16;
    RECT cell{start, item->rcItem.top, start + width, item->rcItem.bottom};
    RECT band{strip, item->rcItem.top, strip + width, item->rcItem.bottom};
    // Columns are painted left to right, so this fill also covers the 16 pixels by which the
    // orientation cell reaches into column 3.
    FillRect(dc, &band, brush);
    strip += width;
    previous = width;
    if (c == 2) {
      const int columns01 = int(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0)) +
                            int(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0));
      const int rowIndex = int(item->itemData);
      // Any orientation other than 1, and a missing area, draws image 1. The image numbers follow
      // the order in which Init adds the icons.
      const bool portrait = area && rowIndex >= 0 && rowIndex < kDevOptionTrays && area->Trays[rowIndex].nOrientation == 1;
      if (HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0)))
        ImageList_Draw(images, portrait ? 0 : 1, dc, item->rcItem.left + columns01, item->rcItem.top, ILD_TRANSPARENT);
    }
    WCHAR text[261] = {};
    LVITEMW get{};
    get.iSubItem = c;
    get.pszText = text;
    get.cchTextMax = 260;
    SendMessageW(list, LVM_GETITEMTEXTW, item->itemID, reinterpret_cast<LPARAM>(&get));
    // Text is centred vertically and clipped to its cell: in a row 18 pixels high, a font of
    // height 14 starts 2 pixels down.
    ExtTextOutW(dc, cell.left + quarter, (cell.top + cell.bottom - tm.tmHeight) / 2, ETO_CLIPPED, &cell, text,
                UINT(lstrlenW(text)), nullptr);
  }
  if ((item->itemState & ODS_FOCUS) && GetFocus() == list) DrawFocusRect(dc, &row);
  if (ownBrush) DeleteObject(brush);
  RestoreDC(dc, saved);
}

// A combo entry: its icon when its flag is set, then its text.
void DrawEntry(const DRAWITEMSTRUCT* item) {
  if (item->itemID == UINT(-1)) {
    DrawItemFocusRect(item);
    return;
  }
  // A change of focus alone skips the repaint of background and text.
  if (item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) {
    FillItemBackground(item);
    const auto* e = reinterpret_cast<const FeatureOption*>(item->itemData);
    // The item data is the list entry that FillCombo attached. The icon id goes through UINT16 so
    // that a negative stored value is not sign-extended.
    if (e && e != reinterpret_cast<const FeatureOption*>(CB_ERR))
      DrawIconTextItem(item, e->bUnavailable ? UINT(UINT16(e->nIconId)) : 0, e->szName);
  }
  if ((item->itemAction & ODA_FOCUS) || ((item->itemState & ODS_FOCUS) && GetFocus() == item->hwndItem))
    DrawItemFocusRect(item);
}

// Every repaint of the list covers whole rows.
LRESULT CALLBACK FullRowListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  const WNDPROC previous = g_PrevListProc[std::clamp(g_OpenType, 1, 3) - 1];
  // The first BeginPaint and EndPaint only learn the update area and validate it. The area is then
  // invalidated at full width, so the previous procedure repaints it in this same WM_PAINT. With a
  // client width of 300, an area from 50 to 90 becomes 0 to 300, which DrawRow needs because it
  // fills whole rows.
  if (message == WM_PAINT) {
    RECT client{};
    GetClientRect(list, &client);
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(list, &ps);
    RECT box{};
    // The clip box has to be read before EndPaint, while the paint DC still exists.
    GetClipBox(dc, &box);
    EndPaint(list, &ps);
    box.left = client.left;
    box.right = client.right;
    InvalidateRect(list, &box, FALSE);
  }
  return previous ? CallWindowProcW(previous, list, message, wParam, lParam)
                  : DefWindowProcW(list, message, wParam, lParam);
}

// ---- The procedure.

template <typename Fn>
Fn Bind(HMODULE ui, const char* name) {
  // Gives null for a missing library or export, so each function is tested before use and the
  // dialog opens without it.
  return ui ? reinterpret_cast<Fn>(GetProcAddress(ui, name)) : nullptr;
}

INT_PTR Init(HWND dialog, const DialogType& t, LPARAM lParam) {
  // Everything the message handlers rely on is set up in order here: context, list procedure, user
  // interface library, snapshot, rows, then combos.
  g_OpenType = t.type;
  if (t.type == 1)
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      WCHAR cls[16] = {};
      GetClassNameW(c, cls, 16);
      // Either low style bit is set in every kind of combo box. The extended interface lets the
      // Down key open the list.
      if (lstrcmpiW(cls, u"COMBOBOX") == 0 && (GetWindowLongPtrW(c, GWL_STYLE) & 3))
        SendMessageW(c, CB_SETEXTENDEDUI, TRUE, 0);
    }
  // Must come before anything that looks up the device options, since Area and the permission
  // check read the context from here.
  SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  void* ctx = reinterpret_cast<void*>(lParam);
  if (HWND list = ListOf(dialog))
    g_PrevListProc[t.type - 1] =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FullRowListProc)));
  ColorDlgState& st = g_ColorDlgState;
  st.hintId = kTemplateId;
  ReleaseUiLibrary();
  st.ui = LoadUiLibrary();
  // Cleared first so that a window of an earlier dialog is not kept when the library or its export
  // is missing.
  g_TrayTooltip = nullptr;
  if (st.ui) {
    using ReplaceFn = BOOL (*)(HWND, const DlgDispString*);
    if (auto f = Bind<ReplaceFn>(st.ui, "ReplaceDlgDispStringCmnItem")) f(dialog, g_Property0Strings);
    if (auto f = Bind<ReplaceFn>(st.ui, "ReplaceDlgDispString")) f(dialog, g_TraySettingStrings);
    if (auto f = Bind<HWND (*)(HWND)>(st.ui, "CreateToolWnd")) g_TrayTooltip = f(dialog);
    st.tool = g_TrayTooltip;
    if (auto f = Bind<void (*)(HWND)>(st.ui, "StoreStopIconRectExp")) f(dialog);
    // The pointer has to be in the shared state before RunConstraints is called.
    st.doConstraints = Bind<DoConstraintsFn>(st.ui, "DoConstraints");
    RunConstraints(dialog, 0);
    st.dispHint = Bind<DispHintControlFn>(st.ui, "DispHintControl");
    RefreshHint(dialog, kTemplateId);
    if (auto images = Bind<HMODULE (*)()>(st.ui, "GetImgResInst")) {
      HMODULE res = images();
      HIMAGELIST list = ImageList_Create(16, 16, ILC_MASK, 2, 0);
      if (list) {
        // The order fixes the image numbers DrawRow uses: portrait is 0 and landscape is 1.
        for (int icon : {kIconPortrait, kIconLandscape})
          ImageList_AddIcon(list, LoadIconW(res, MAKEINTRESOURCEW(icon)));
        SendMessageW(ListOf(dialog), LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(list));
      }
      SendMessageW(ListOf(dialog), LVM_DELETEALLITEMS, 0, 0);
    }
  }
  // Taken before the user can edit anything. Whole records are copied, but Cancel puts back only
  // the fields this type edits.
  if (DevOptionArea* area = GetSheetDevOptions(ctx)) std::memcpy(g_Snapshot[t.type - 1], area->Trays, sizeof area->Trays);
  InitColumns(dialog, t.type);
  FillList(dialog, t.type);
  // The row must be selected before the combos are set, since SelectCombo reads the selected tray.
  // The notification this causes finds the combos still empty, so the loop below sets them again
  // once filled.
  SelectRow(dialog, 0);
  for (const TrayField& f : t.fields) {
    FillCombo(dialog, f);
    SelectCombo(dialog, f);
  }
  if (t.type == 1 && !WeightOn()) HideAndDisable(dialog, {1084, 1086});
  if (t.type != 3 && !ColourOn()) HideAndDisable(dialog, {1089, 1091});
  if (t.type != 3 && !HoleOn()) HideAndDisable(dialog, {1097, 1094});
  // These four are hidden for type 1 whatever the model offers.
  if (t.type == 1) HideAndDisable(dialog, {3255, 3256, 3257, 3258});
  ApplyLocks(dialog, t);
  // Returning 0 from WM_INITDIALOG tells the system not to set the default focus.
  return 0;
}

// Handles one accepted combo entry: store it, let the constraints judge it, then bring hint, locks
// and list up to date.
INT_PTR Choice(HWND dialog, const DialogType& t, const TrayField& f) {
  const int row = SelectedRow(dialog);
  DevOptionArea* area = Area(dialog);
  if (row < 0 || row >= kDevOptionTrays || !area) return 1;
  // Read before StoreCombo overwrites it, so that a refused choice can be undone.
  const INT32 kept = ReadTray(area->Trays[row], f);
  StoreCombo(dialog, f);
  const int r = RunConstraints(dialog, f.combo);
  // On these two results the field gets its old value back, and the combo is set again to agree
  // with the record.
  if (r == 100 || r == 101) {
    WriteTray(area->Trays[row], f, kept);
    SelectCombo(dialog, f);
  }
  RefreshHint(dialog, kTemplateId);
  ApplyLocks(dialog, t);
  FillList(dialog, t.type);
  // FillList has dropped the selection, and without it the next choice would have no tray to write
  // to.
  SelectRow(dialog, row);
  SendMessageW(ListOf(dialog), LVM_ENSUREVISIBLE, WPARAM(row), FALSE);
  return 1;
}

INT_PTR TrayMediaProc(const DialogType& t, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: return Init(dialog, t, lParam);
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      // Sent when the user accepts an entry. Setting a combo by CB_SETCURSEL does not send it, so
      // SelectCombo cannot lead back into Choice.
      if (code == CBN_SELENDOK) {
        for (const TrayField& f : t.fields)
          if (f.combo == id) return Choice(dialog, t, f);
        return 0;
      }
      if (wParam == IDOK) {
        EndDialog(dialog, IDOK);
        return 1;
      }
      if (wParam == IDCANCEL) {
        // Edits go straight into the area, so Cancel has to write the snapshot back, for all
        // records and not just the selected one. OK has nothing left to store.
        if (DevOptionArea* area = Area(dialog))
          for (int i = 0; i < kDevOptionTrays; ++i)
            for (const TrayField& f : t.fields) WriteTray(area->Trays[i], f, ReadTray(g_Snapshot[t.type - 1][i], f));
        EndDialog(dialog, IDCANCEL);
        return 1;
      }
      if (wParam == 9) {
        ShowContextHelp(dialog, HELP_CONTEXT, 7300);
        return 1;
      }
      return 0;
    }
    case WM_NOTIFY: {
      const auto* n = reinterpret_cast<const NMHDR*>(lParam);
      // Arrives for selections made by the user and by SelectRow alike, and keeps the combos on
      // the selected tray.
      if (n && n->idFrom == UINT_PTR(kList) && n->code == UINT(LVN_ITEMCHANGED)) SelectAll(dialog, t);
      return 0;
    }
    case WM_ACTIVATE:
      // The context test skips activations that come before Init has stored it. On return to the
      // dialog, constraints, hint, combos and locks are worked out afresh.
      if (LOWORD(wParam) != WA_INACTIVE && GetDlgUserData(dialog)) {
        RunConstraints(dialog, 0);
        RefreshHint(dialog, kTemplateId);
        SelectAll(dialog, t);
        ApplyLocks(dialog, t);
      }
      return 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return 0;
      if (item->CtlID == UINT(kList)) {
        DrawRow(dialog, item);
        return 1;
      }
      if (FieldOfCombo(int(item->CtlID))) {
        DrawEntry(item);
        return 1;
      }
      return 0;
    }
    // May arrive before WM_INITDIALOG, so it uses only the control id and a fixed height.
    case WM_MEASUREITEM: {
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (m && FieldOfCombo(int(m->CtlID))) {
        m->itemHeight = 16;
        return 1;
      }
      return 0;
    }
    case WM_HELP:
      if (const auto* info = reinterpret_cast<const HELPINFO*>(lParam))
        ShowContextHelp(static_cast<HWND>(info->hItemHandle), HELP_WM_HELP, reinterpret_cast<DWORD_PTR>(t.help.data()));
      return 0;
    case WM_CONTEXTMENU:
      ShowContextHelp(reinterpret_cast<HWND>(wParam), HELP_CONTEXTMENU, reinterpret_cast<DWORD_PTR>(t.help.data()));
      return 0;
    case WM_DESTROY: {
      HWND list = ListOf(dialog);
      if (HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0))) {
        // Detached before it is destroyed, so that the list does not keep a handle to a dead image
        // list or destroy it a second time.
        SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
        ImageList_Destroy(images);
      }
      // Bound by reference so that clearing it empties the slot itself. The list then finishes its
      // life with its own procedure.
      if (WNDPROC& previous = g_PrevListProc[t.type - 1]; list && previous) {
        SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        previous = nullptr;
      }
      ReleaseUiLibrary();
      return 0;
    }
    default: return 0;
  }
}

}  // namespace

// A dialog procedure has no parameter for the type, so each of the three supplies its own entry of
// the table.
INT_PTR CALLBACK TrayMediaDlgProcType1(HWND d, UINT m, WPARAM w, LPARAM l) { return TrayMediaProc(TypeInfo(1), d, m, w, l); }
INT_PTR CALLBACK TrayMediaDlgProcType2(HWND d, UINT m, WPARAM w, LPARAM l) { return TrayMediaProc(TypeInfo(2), d, m, w, l); }
INT_PTR CALLBACK TrayMediaDlgProcType3(HWND d, UINT m, WPARAM w, LPARAM l) { return TrayMediaProc(TypeInfo(3), d, m, w, l); }

// Runs the dialog modally and returns 0 whatever the outcome. Edits are already in the device
// option area when it closes with OK, so only the property sheet has to be told that the page
// changed.
INT_PTR OpenTrayMediaSettingDlg(HWND page, void* context, INT32*) {
  devdlg::EnsureDeviceDialogData();
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(context));
  HMODULE ui = LoadUiLibrary();
  using MyDialogBoxFn = INT32 (*)(HMODULE, HWND, INT32, DLGPROC, LPARAM);
  auto dialogBox = ui ? reinterpret_cast<MyDialogBoxFn>(GetProcAddress(ui, "MyDialogBox")) : nullptr;
  const INT32 type = g_pModelTable ? g_pModelTable->nMediaTypeDlgType : 0;
  // TypeInfo would turn a missing type into type 1, so the range is checked here and no dialog
  // opens for 0.
  if (dialogBox && type >= 1 && type <= 3) {
    const DialogType& t = TypeInfo(type);
    if (dialogBox(g_hDlgTemplateLib, page, t.templ, t.proc, reinterpret_cast<LPARAM>(context)) == IDOK)
      SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
  }
  // This is a load separate from the one in Init; it can go only after the modal call, whose code
  // lies in the library, has returned.
  if (ui) FreeLibrary(ui);
  return 0;
}
