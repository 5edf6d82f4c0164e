/*
 * Builds, fills and paints the list of paper trays from the loaded model table and the tray
 * records of the sheet's device option area. Columns and rows are worked out again from the model
 * on each call, so the entry points agree only while the model stays the same. The columns must be
 * set up before the fill, which addresses cells by column position. The row number ties the steps
 * together: it indexes the tray records, is stored with each list item and comes back when the row
 * is drawn.
 */
#include "pages/tray_media_list.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "byte_fields.h"
#include "model/device_options.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/resource.h"
#include "settings/sheet_context.h"

namespace {

// The columns in their order: heading key, the tray record field it shows
// and the media list that names its values.
struct Column {
  const char* heading;
  size_t field;  // offset in the tray record; 0 for the tray name
  int list;      // MediaTypeListId; -1 for the tray name
};
// The optional columns come last, so orientation stays at index 2 whatever the model hides; the
// drawing code relies on that.
constexpr Column kColumns[] = {
    {"MediaTypeList_Tray", 0, -1},
    {"MediaTypeList_Size", 36, kMediaSizes},
    {"MediaTypeList_Orient", 38, kMediaOrientations},
    {"MediaTypeList_Type", 40, kMediaTypes},
    {"MediaTypeList_Weight", 42, kMediaWeights},
    {"MediaTypeList_Color", 44, kMediaColors},
    {"MediaTypeList_Hole", 46, kMediaHoles},
};
constexpr int kIconPortrait = 473, kIconLandscape = 474;

const ModelTable* Model() { return g_pModelTable; }

// Whether the optional columns (weight, colour, hole) are in the list.
bool ColumnShown(const Column& c) {
  const ModelTable* mt = Model();
  const INT32 type = mt ? mt->nMediaTypeDlgType : 0;
  // Dialog type 2 hides only the weight column, type 3 hides all three optional ones. With every
  // media list present, type 2 leaves six columns and type 3 leaves four.
  if (c.list == kMediaWeights) return mt && mt->pMediaWeightList && type != 2 && type != 3;
  if (c.list == kMediaColors) return mt && mt->pMediaColorList && type != 3;
  if (c.list == kMediaHoles) return mt && mt->pMediaPrePunchedList && type != 3;
  return true;
}

std::vector<const Column*> ShownColumns() {
  std::vector<const Column*> out;
  for (const Column& c : kColumns)
    if (ColumnShown(c)) out.push_back(&c);
  return out;
}

// The rows of the list: the paper sources but the automatic one, in model
// order, each with its entry of the tray media names.
struct Row {
  const TrayMediaOption* name;
  const FeatureOptionHead* source;
};
std::vector<Row> Rows() {
  std::vector<Row> rows;
  const ModelTable* mt = Model();
  if (!mt || !mt->pInTrayList) return rows;
  // The row count is capped at kDevOptionTrays because the row number later indexes area->Trays.
  for (int i = 0; i < 4096 && rows.size() < size_t(kDevOptionTrays); ++i) {
    const FeatureOptionHead* src = OptionListAt(mt->pInTrayList, i);
    if (!src) break;
    // The skipped source takes no row number. Sources 1, 7, 3 become rows 0 and 1, so the record
    // for value 3 is Trays[1].
    if (src->nValue == 7) continue;
    // A source without a matching entry still gets a row, with a null name.
    const TrayMediaOption* name = nullptr;
    for (int k = 0; mt->pTrayMediaTypeList && k < 4096; ++k) {
      const auto* t = OptionAt<TrayMediaOption>(mt->pTrayMediaTypeList, k);
      if (!t) break;
      if (t->nValue == src->nValue) name = t;  // the last matching entry wins
    }
    rows.push_back({name, src});
  }
  return rows;
}

// The display name of VALUE in media list LIST; null when none has it.
const WCHAR* MediaName(int list, INT32 value) {
  const FeatureOption* l = g_pMediaTypeLists ? g_pMediaTypeLists->pList[list] : nullptr;
  // An empty key ends the list. Here the first match wins, unlike the name search in Rows.
  for (int i = 0; l && i < 4096 && l[i].szKey[0]; ++i)
    if (l[i].nValue == value) return l[i].szName;
  return nullptr;
}

INT32 FieldValue(const TrayMediaRecord& r, const Column& c) {
  const BYTE* p = reinterpret_cast<const BYTE*>(&r);
  // The hole value is a single byte, the other fields are 16-bit; a wider read at 46 would mix in
  // the byte after it.
  return c.field == 46 ? INT32(p[46]) : INT32(LoadField<INT16>(p, c.field));
}

}  // namespace

void InitTrayMediaListColumns(HWND dialog, int listId, int /*flag*/) {
  HWND list = GetDlgItem(dialog, listId);
  if (!list) return;
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  // Removes column 0 until the message fails, so the setup can run again on a list that already
  // has columns.
  while (SendMessageW(list, LVM_DELETECOLUMN, 0, 0)) {
  }
  HDC dc = GetDC(list);
  int index = 0;
  for (const Column* c : ShownColumns()) {
    const WCHAR* heading = GetDispLabel("Dlg_PaperSourceTraySetting", c->heading);
    WCHAR text[49] = {};
    // At most 48 units go into the zeroed 49-unit buffer, which keeps the text terminated.
    if (heading) std::memcpy(text, heading, std::min<size_t>(48, std::char_traits<char16_t>::length(heading)) * 2);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, int(std::char_traits<char16_t>::length(text)), &extent);
    LVCOLUMNW col{};
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.fmt = LVCFMT_LEFT;
    // A heading 50 pixels wide gives a column of 50 + 6 + 36 = 92 pixels.
    col.cx = extent.cx + 2 * 3 + 36;  // the header's bitmap margin is 3 pixels
    col.pszText = text;
    col.iSubItem = index;
    SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(index), reinterpret_cast<LPARAM>(&col));
    ++index;
  }
  ReleaseDC(list, dc);
}

int FillTrayMediaList(HWND dialog, const void* ctx, int listId) {
  HWND list = GetDlgItem(dialog, listId);
  DevOptionArea* area = GetSheetDevOptions(ctx);
  if (!list) return 0;
  // The scroll position has to be read before the rows are deleted.
  const LRESULT top = SendMessageW(list, LVM_GETTOPINDEX, 0, 0);
  const LRESULT last = top + SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  const std::vector<Row> rows = Rows();
  const std::vector<const Column*> columns = ShownColumns();
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    if (area) {
      BYTE* head = area->Trays[i].reserved_0;
      // Only the first 36 bytes are rewritten: the key, cut to 31 characters so that a zero
      // follows, and the source value at 32. The media fields from 36 on must survive, as the
      // cells below are read from them.
      std::memset(head, 0, 36);
      std::memcpy(head, row.source->szKey, strnlen(row.source->szKey, 31));
      StoreField<INT32>(head, 32, row.source->nValue);
    }
    WCHAR name[33] = {};
    if (row.name) std::memcpy(name, row.name->szName, sizeof row.name->szName);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = int(i);
    item.pszText = name;
    // Returned as itemData when the row is drawn.
    item.lParam = LPARAM(i);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // Column 0 is the item's own text. Without an option area the other cells stay empty.
    for (size_t k = 1; area && k < columns.size(); ++k) {
      const WCHAR* text = MediaName(columns[k]->list, FieldValue(area->Trays[i], *columns[k]));
      WCHAR cell[49] = {};
      if (text) std::memcpy(cell, text, std::min<size_t>(48, std::char_traits<char16_t>::length(text)) * 2);
      LVITEMW sub{};
      sub.mask = LVIF_TEXT;
      sub.iItem = int(i);
      sub.iSubItem = int(k);
      sub.pszText = cell;
      SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(i), reinterpret_cast<LPARAM>(&sub));
    }
  }
  // Scrolls back to about where the list was. With top row 2 and 5 rows per page, last is 7: ten
  // rows bring row 6 into view, four rows bring row 3.
  if (!rows.empty() && last > 0)
    SendMessageW(list, LVM_ENSUREVISIBLE, WPARAM(std::min<LRESULT>(last, LRESULT(rows.size())) - 1), FALSE);
  return rows.empty() ? 0 : int(columns.size());
}

void DrawTrayMediaListItem(HWND dialog, const DRAWITEMSTRUCT* item, int columns, int listId) {
  if (!item) return;
  HWND list = GetDlgItem(dialog, listId);
  // Item -1 stands for an empty list that has the focus, so there is no row to read.
  if (item->itemID == UINT(-1)) {
    DrawFocusRect(item->hDC, &item->rcItem);
    return;
  }
  const bool enabled = IsWindowEnabled(list);
  COLORREF back = GetSysColor(COLOR_BTNFACE);
  if (enabled) {
    back = COLORREF(SendMessageW(list, LVM_GETTEXTBKCOLOR, 0, 0));
    // CLR_NONE is not a colour a brush can be made from.
    if (back == CLR_NONE) back = GetSysColor(COLOR_WINDOW);
  }
  HBRUSH brush = CreateSolidBrush(back);
  FillRect(item->hDC, &item->rcItem, brush);
  DeleteObject(brush);
  const std::vector<Row> rows = Rows();
  const int baseUnit = std::max(1, int(LOWORD(GetDialogBaseUnits())));
  SetBkMode(item->hDC, TRANSPARENT);
  SetTextColor(item->hDC, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  int left = item->rcItem.left;
  for (int c = 0; c < columns; ++c) {
    const int width = int(SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(c), 0));
    RECT cell{left, item->rcItem.top, left + width, item->rcItem.bottom};
    const int right = cell.right;
    // Leaves room for the 16-pixel icon, which is drawn at the unshifted left edge. For a column
    // at 100 and a base unit of 8, the text starts at 100 + 16 + 2 = 118.
    if (c == 0 || c == 2) cell.left += 16;
    WCHAR text[64] = {};
    LVITEMW get{};
    get.iSubItem = c;
    get.pszText = text;
    get.cchTextMax = 63;
    SendMessageW(list, LVM_GETITEMTEXTW, item->itemID, reinterpret_cast<LPARAM>(&get));
    RECT textRect = cell;
    textRect.left += baseUnit / 4;
    DrawTextW(item->hDC, text, -1, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    const size_t row = size_t(item->itemData);
    HICON icon = nullptr;
    if (c == 0 && row < rows.size() && rows[row].name && rows[row].name->bUnavailable)
      icon = LoadIconW(nullptr, IDI_WARNING);
    if (c == 2 && g_hImgResInst) {
      const DevOptionArea* area = GetSheetDevOptions(GetDlgUserData(dialog));
      // Only the value 1 counts as portrait; other values, or no option area, give the landscape
      // icon.
      const bool portrait = area && row < size_t(kDevOptionTrays) && area->Trays[row].nOrientation == 1;
      icon = LoadIconW(g_hImgResInst, MAKEINTRESOURCEW(portrait ? kIconPortrait : kIconLandscape));
    }
    // Centred vertically: in a row 20 pixels high the icon starts 2 pixels down.
    if (icon) DrawIconEx(item->hDC, left, cell.top + (cell.bottom - cell.top - 16) / 2, icon, 16, 16, 0, nullptr, DI_NORMAL);
    left = right;
  }
  // Drawn last, since the background fill would cover it.
  if (item->itemState & ODS_FOCUS) DrawFocusRect(item->hDC, &item->rcItem);
}
