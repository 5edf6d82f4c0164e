// Common controls: list view and header, tab control, up-down, trackbar,
// progress bar, tooltips and image lists.
#include "plat/commctrl.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "comctl/classes.h"
#include "core/text.h"
#include "plat/gdi.h"
#include "plat/resource.h"
#include "plat/uxtheme.h"
#include "user/look.h"
#include "user/window.h"

namespace plat::user {
namespace {

// The three tests come before WView because neither the callback marker nor a resource number
// points at characters. A caller that must tell these cases from an empty text has to look at the
// pointer first, as SetToolText does.
std::u16string TextOf(LPCWSTR s) {
  if (!s || s == LPSTR_TEXTCALLBACKW || IS_INTRESOURCE(s)) return std::u16string();
  return std::u16string(WView(s));
}

// cch counts the terminator: with "abcdefg" and cch 5, n is min(7, 4) = 4, so "abcd" and a 0 are
// written and 4 is returned. A null buffer or a cch of 0 or less writes nothing and answers 0.
int CopyOut(const std::u16string& s, LPWSTR buf, int cch) {
  if (!buf || cch <= 0) return 0;
  size_t n = std::min<size_t>(s.size(), static_cast<size_t>(cch - 1));
  std::memcpy(buf, s.data(), n * sizeof(WCHAR));
  buf[n] = 0;
  return static_cast<int>(n);
}

// A window without WS_CHILD sends nothing and gets 0, which callers that ask for permission read
// as "not refused". The parent runs inside SendMessageW and may change or destroy the control, so
// callers fetch their state again afterwards. Callers pass the hdr member of a larger structure
// such as NMLISTVIEW; it must stay that structure's first member, because the parent casts the
// pointer back.
LRESULT Notify(HWND ctl, UINT code, NMHDR* hdr) {
  WindowPtr w = Lookup(ctl);
  if (!w || !(w->style & WS_CHILD)) return 0;
  hdr->hwndFrom = ctl;
  hdr->idFrom = static_cast<UINT_PTR>(w->id);
  hdr->code = code;
  return SendMessageW(w->parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(hdr));
}

// Asks the parent to draw an item of an owner-drawn common control.
void OwnerDraw(HWND ctl, UINT type, UINT item, UINT state, ULONG_PTR data, const RECT& rc, HDC dc) {
  SendDrawItem(ctl, type, item, ODA_DRAWENTIRE, state, data, rc, dc);
}

// A control's paint: BeginPaint, the drawing, EndPaint.
template <class F>
LRESULT Paint(HWND hwnd, F draw) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc) draw(dc);
  // The drawing can run the parent's code through owner draw, and that code may destroy the
  // window. EndPaint is then left out.
  if (IsWindow(hwnd)) EndPaint(hwnd, &ps);
  return 0;
}

// ---------------------------------------------------------------- header

struct HeaderItem {
  int cxy = 0;
  int fmt = 0;
  std::u16string text;
  LPARAM lParam = 0;
  // Index into HeaderState::images; it counts only while fmt has HDF_IMAGE.
  int image = 0;
};
// Lives in the window's control slot from WM_NCCREATE on. For a list view's header the items are
// written straight from the list's columns by SyncHeader.
struct HeaderState : ControlState {
  std::vector<HeaderItem> items;
  // HeaderProc stores and returns this handle but does not destroy the list.
  HIMAGELIST images = nullptr;
};

// Cells are laid out from the left by adding up the item widths. They stop one pixel above the
// bottom, which leaves the grey line along the lower edge uncovered.
void PaintHeader(HWND hwnd, const HeaderState& st, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  look::Fill(dc, rc, look::Sys(COLOR_WINDOW));
  look::Fill(dc, {rc.left, rc.bottom - 1, rc.right, rc.bottom}, RGB(229, 229, 229));
  look::TextScope text(hwnd, dc);
  SetTextColor(dc, look::Sys(COLOR_WINDOWTEXT));
  int x = rc.left;
  for (const HeaderItem& it : st.items) {
    RECT cell{x, rc.top, x + it.cxy, rc.bottom - 1};
    look::Fill(dc, {cell.right - 1, cell.top + 2, cell.right, cell.bottom - 2}, RGB(229, 229, 229));
    RECT t{cell.left + 6, cell.top, cell.right - 6, cell.bottom};
    const UINT align = (it.fmt & HDF_CENTER) ? DT_CENTER : (it.fmt & HDF_RIGHT) ? DT_RIGHT : DT_LEFT;
    // An item's image from the header's image list: before its text, or
    // right after it with HDF_BITMAP_ON_RIGHT; the text gives way to it.
    int iw = 0, ih = 0;
    // The order of the tests matters: ImageList_GetIconSize fills iw and ih for the layout below,
    // and the index is held against the image count before it is drawn. If one test fails, the
    // text keeps the whole cell.
    const bool image = (it.fmt & HDF_IMAGE) && st.images && ImageList_GetIconSize(st.images, &iw, &ih) &&
                       it.image >= 0 && it.image < ImageList_GetImageCount(st.images);
    // The image is dropped when the cell has no room for it, its 6 pixel gap and some text. A cell
    // 60 wide has a text area of 48, so a 16 pixel image (22 with the gap) fits and leaves 26 for
    // the text.
    if (image && t.right - t.left > iw + 6) {
      int x = t.left;
      if (it.fmt & HDF_BITMAP_ON_RIGHT) {
        RECT m = t;
        DrawTextW(dc, it.text.c_str(), static_cast<int>(it.text.size()), &m, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        t.right -= iw + 6;
        // The second value keeps the image inside the strip just taken from the text. With a cell
        // from 0 to 60 and a 16 pixel image, t runs from 6 to 32: a text 20 wide puts the image at
        // min(32, 38) = 32, and one 40 wide, which will be cut with an ellipsis, puts it at
        // min(52, 38) = 38.
        x = std::min<int>(t.left + (m.right - m.left) + 6, t.right + 6);
      } else {
        t.left += iw + 6;
      }
      ImageList_Draw(st.images, it.image, dc, x, cell.top + (cell.bottom - cell.top - ih) / 2, ILD_TRANSPARENT);
    }
    DrawTextW(dc, it.text.c_str(), static_cast<int>(it.text.size()), &t,
              align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    x = cell.right;
  }
}

// The state is made at WM_NCCREATE and owned by the window; a message that finds no HeaderState
// goes to DefWindowProcW. i and valid are worked out from wParam for whatever message comes in, so
// they mean something just for those that carry an item index there.
LRESULT CALLBACK HeaderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return 0;
  if (msg == WM_NCCREATE) w->control = std::make_unique<HeaderState>();
  auto* st = dynamic_cast<HeaderState*>(w->control.get());
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  int i = static_cast<int>(wParam);
  bool valid = i >= 0 && i < static_cast<int>(st->items.size());
  switch (msg) {
    case WM_PAINT: return Paint(hwnd, [&](HDC dc) { PaintHeader(hwnd, *st, dc); });
    case HDM_GETITEMCOUNT: return static_cast<LRESULT>(st->items.size());
    // The previous handle goes back to the caller, who can then dispose of it.
    case HDM_SETIMAGELIST: {
      HIMAGELIST old = st->images;
      st->images = reinterpret_cast<HIMAGELIST>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case HDM_GETIMAGELIST: return reinterpret_cast<LRESULT>(st->images);
    case HDM_GETBITMAPMARGIN: return 6;
    // Reading and writing share the range check and the mask: a field whose HDI_ bit is clear is
    // left alone on both sides. Setting the text with a null pointer empties it.
    case HDM_GETITEMW:
    case HDM_SETITEMW: {
      auto* hd = reinterpret_cast<HDITEMW*>(lParam);
      if (!valid || !hd) return FALSE;
      HeaderItem& it = st->items[static_cast<size_t>(i)];
      if (msg == HDM_GETITEMW) {
        if (hd->mask & HDI_WIDTH) hd->cxy = it.cxy;
        if (hd->mask & HDI_FORMAT) hd->fmt = it.fmt;
        if (hd->mask & HDI_LPARAM) hd->lParam = it.lParam;
        if (hd->mask & HDI_IMAGE) hd->iImage = it.image;
        if (hd->mask & HDI_TEXT) CopyOut(it.text, hd->pszText, hd->cchTextMax);
      } else {
        if (hd->mask & HDI_WIDTH) it.cxy = hd->cxy;
        if (hd->mask & HDI_FORMAT) it.fmt = hd->fmt;
        if (hd->mask & HDI_LPARAM) it.lParam = hd->lParam;
        if (hd->mask & HDI_IMAGE) it.image = hd->iImage;
        if (hd->mask & HDI_TEXT) it.text = TextOf(hd->pszText);
      }
      return TRUE;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------- list view

struct LvItem {
  // Holds at least one entry once the item is in a list: LVM_INSERTITEMW sizes it to 1 and
  // SetSubText just grows it. Sorting and finding rely on this when they read texts[0] unchecked.
  // A row may have fewer entries than there are columns; readers take a missing one as empty text.
  std::vector<std::u16string> texts;  // [0] the item, then sub-items
  int image = 0;
  LPARAM param = 0;
  // LVIS_ bits. The check box sits in the bits of LVIS_STATEIMAGEMASK, from bit 12 up, where 1
  // means unchecked and 2 checked.
  UINT state = 0;
  int indent = 0;
};
struct LvColumn {
  int fmt = 0;
  int cx = 0;
  std::u16string text;
  int subItem = 0;
};
struct ListViewState : ControlState {
  std::vector<LvItem> items;
  std::vector<LvColumn> cols;
  DWORD exStyle = 0;
  HWND header = nullptr;
  // Indexed by the LVSIL_ value that LVM_SETIMAGELIST gets in wParam, 0 to 2.
  HIMAGELIST images[3] = {nullptr, nullptr, nullptr};
  // Index of the first row painted under the header; row positions are worked out relative to it.
  int top = 0;
  int rowHeight = 17;  // an owner-drawn list's rows are as high as its owner measures them
  COLORREF bk = RGB(255, 255, 255), textBk = RGB(255, 255, 255), text = RGB(0, 0, 0);
};

constexpr int kHeaderHeight = 20;
constexpr int kCharWidth = 6;  // average character width until text is measured by GDI

// Answers null when the window has no list view state. Code that has sent a notification calls
// this again instead of keeping an old pointer, since the parent may have destroyed the list
// meanwhile.
ListViewState* Lv(HWND hwnd) { return StateOf<ListViewState>(hwnd); }

// A one-way copy that has to follow each change to cols. Widths and texts in the header are
// overwritten from the list, while resize keeps the existing entries, so an item's lParam and
// image index survive. Before WM_CREATE has made the header there is nothing to do.
void SyncHeader(HWND lv) {
  ListViewState* st = Lv(lv);
  if (!st || !st->header) return;
  auto* hs = StateOf<HeaderState>(st->header);
  if (!hs) return;
  hs->items.resize(st->cols.size());
  for (size_t i = 0; i < st->cols.size(); ++i) {
    hs->items[i].cxy = st->cols[i].cx;
    // The image the header's owner gave an item stays with it.
    hs->items[i].fmt = st->cols[i].fmt | HDF_STRING | (hs->items[i].fmt & (HDF_IMAGE | HDF_BITMAP_ON_RIGHT));
    hs->items[i].text = st->cols[i].text;
  }
}

// Changes one item's state with LVN_ITEMCHANGING (refusable) and LVN_ITEMCHANGED.
bool ChangeState(HWND lv, int index, UINT state, UINT mask) {
  ListViewState* st = Lv(lv);
  if (!st || index < 0 || index >= static_cast<int>(st->items.size())) return false;
  UINT old = st->items[static_cast<size_t>(index)].state;
  // Bits outside the mask stay. An unchecked row that is selected and focused has state 0x1003;
  // setting 0x2000 under mask 0xF000 gives 0x2003, that is, checked and still selected and
  // focused.
  UINT now = (old & ~mask) | (state & mask);
  // Setting what is already there counts as success and tells the parent nothing, so repeated
  // calls cause no notifications.
  if (now == old) return true;
  NMLISTVIEW nm{};
  nm.iItem = index;
  nm.uNewState = now;
  nm.uOldState = old;
  nm.uChanged = LVIF_STATE;
  nm.lParam = st->items[static_cast<size_t>(index)].param;
  // The handler may remove items or destroy the list, so both the state and the index are checked
  // anew before the write. A refusal leaves the item as it was.
  if (Notify(lv, LVN_ITEMCHANGING, &nm.hdr)) return false;
  st = Lv(lv);
  if (!st || index >= static_cast<int>(st->items.size())) return false;
  st->items[static_cast<size_t>(index)].state = now;
  // Read again because the handler just run may have given the item another value.
  nm.lParam = st->items[static_cast<size_t>(index)].param;
  Notify(lv, LVN_ITEMCHANGED, &nm.hdr);
  return true;
}

// Sets state bits on an item (or every item for -1), keeping a single
// selection and a single focus item.
bool SetItemState(HWND lv, int index, UINT state, UINT mask) {
  ListViewState* st = Lv(lv);
  if (!st) return false;
  if (index == -1) {
    bool ok = true;
    // ChangeState stands left of && so that it still runs after an earlier item was refused; the
    // other way round, the first refusal would stop the remaining changes. Lv is asked again on
    // each turn because a notification may shrink or destroy the list.
    for (int i = 0; Lv(lv) && i < static_cast<int>(Lv(lv)->items.size()); ++i) ok = ChangeState(lv, i, state, mask) && ok;
    return ok;
  }
  if (index < 0 || index >= static_cast<int>(st->items.size())) return false;
  bool single = (StyleOf(lv) & LVS_SINGLESEL) != 0;
  // The others lose the bit before this item gains it, so the parent hears of the old selection
  // going first and of the new one last.
  if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && single) {
    for (int i = 0; Lv(lv) && i < static_cast<int>(Lv(lv)->items.size()); ++i)
      if (i != index && (Lv(lv)->items[static_cast<size_t>(i)].state & LVIS_SELECTED))
        ChangeState(lv, i, 0, LVIS_SELECTED);
  }
  // Unlike the selection, the focus is held to one item whatever the list's style.
  if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) {
    for (int i = 0; Lv(lv) && i < static_cast<int>(Lv(lv)->items.size()); ++i)
      if (i != index && (Lv(lv)->items[static_cast<size_t>(i)].state & LVIS_FOCUSED))
        ChangeState(lv, i, 0, LVIS_FOCUSED);
  }
  return ChangeState(lv, index, state, mask);
}

// With neither flag set, any item matches, which makes LVM_GETNEXTITEM step through the rows one
// by one.
bool Matches(const LvItem& it, UINT flags) {
  if ((flags & LVNI_SELECTED) && !(it.state & LVIS_SELECTED)) return false;
  if ((flags & LVNI_FOCUSED) && !(it.state & LVIS_FOCUSED)) return false;
  return true;
}

// A text can be asked of any sub-item, and one that was not set comes back empty. Image, lParam,
// state and indent belong to the row as a whole, so they are filled in just for sub-item 0. State
// bits outside stateMask come back as 0.
LRESULT GetItem(ListViewState* st, LVITEMW* it) {
  if (!it || it->iItem < 0 || it->iItem >= static_cast<int>(st->items.size()) || it->iSubItem < 0) return FALSE;
  const LvItem& item = st->items[static_cast<size_t>(it->iItem)];
  if (it->mask & LVIF_TEXT) {
    size_t sub = static_cast<size_t>(it->iSubItem);
    CopyOut(sub < item.texts.size() ? item.texts[sub] : std::u16string(), it->pszText, it->cchTextMax);
  }
  if (it->iSubItem == 0) {
    if (it->mask & LVIF_IMAGE) it->iImage = item.image;
    if (it->mask & LVIF_PARAM) it->lParam = item.param;
    if (it->mask & LVIF_STATE) it->state = item.state & it->stateMask;
    if (it->mask & LVIF_INDENT) it->iIndent = item.indent;
  }
  return TRUE;
}

void SetSubText(LvItem& item, int sub, const std::u16string& text) {
  // The upper bound keeps a wild sub-item number from making the next line allocate a huge vector.
  // Such a text is dropped silently.
  if (sub < 0 || sub > 1000) return;
  // Setting sub-item 3 of a row with one text grows the vector to 4 and leaves entries 1 and 2
  // empty.
  if (item.texts.size() <= static_cast<size_t>(sub)) item.texts.resize(static_cast<size_t>(sub) + 1);
  item.texts[static_cast<size_t>(sub)] = text;
}

// Compares the folded characters one by one, so the result is an ordinal order and not a
// language's own. When one text begins the other, the shorter comes first: "ab" before "ABC".
int CompareNoCase(const std::u16string& a, const std::u16string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = WFoldCase(a[i]), y = WFoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The rows of a list view under its header: owner-drawn rows through the
// parent's WM_DRAWITEM, others as their column texts with the check box of
// LVS_EX_CHECKBOXES and the small image.
void PaintListView(HWND hwnd, ListViewState& st, HDC dc) {
  // Rows are placed from st.top downwards until one would start below the client area. The scroll
  // position enters just through the y of each row, and the clip region keeps the rows off the
  // header and the frame.
  RECT rc;
  GetClientRect(hwnd, &rc);
  const DWORD style = StyleOf(hwnd);
  const bool enabled = IsWindowEnabled(hwnd);
  look::Fill(dc, rc, enabled ? st.bk : look::Sys(COLOR_BTNFACE));
  look::StyleFrame(hwnd, dc, &rc);
  const bool report = (style & LVS_TYPEMASK) == LVS_REPORT;
  const int headerHeight = report && !(style & LVS_NOCOLUMNHEADER) ? kHeaderHeight : 0;
  // Saves the clip region that the next line narrows. The loop below is left by break and not by
  // return, so the matching RestoreDC is reached in each case.
  SaveDC(dc);
  IntersectClipRect(dc, rc.left, rc.top + headerHeight, rc.right, rc.bottom);
  look::TextScope text(hwnd, dc);
  int width = 0;
  for (const LvColumn& c : st.cols) width += c.cx;
  // Outside report view, or before any column has a width, a row spans the whole client width.
  if (!report || width <= 0) width = rc.right - rc.left;
  const int count = static_cast<int>(st.items.size());
  for (int i = std::max(0, st.top); i < count; ++i) {
    // With top 2, a 20 pixel header, rows of 17 and rc.top 0, item 4 starts at 20 + 2 * 17 = 54.
    const int y = rc.top + headerHeight + (i - st.top) * st.rowHeight;
    if (y >= rc.bottom) break;
    const LvItem& it = st.items[static_cast<size_t>(i)];
    const RECT row{rc.left, y, rc.left + width, y + st.rowHeight};
    // The selection shows while the list has the focus, or at other times too with
    // LVS_SHOWSELALWAYS.
    const bool selected = (it.state & LVIS_SELECTED) && (GetFocus() == hwnd || (style & LVS_SHOWSELALWAYS));
    if (style & LVS_OWNERDRAWFIXED) {
      OwnerDraw(hwnd, ODT_LISTVIEW, static_cast<UINT>(i),
                ((it.state & LVIS_SELECTED) ? ODS_SELECTED : 0) | ((it.state & LVIS_FOCUSED) ? ODS_FOCUS : 0),
                static_cast<ULONG_PTR>(it.param), row, dc);
      // The parent drew this row and may have destroyed the list while doing so. The loop ends
      // before st is read again.
      if (!Lv(hwnd)) break;
      continue;
    }
    int x = rc.left;
    // At least one pass, so a report list without columns still shows the item texts, using the
    // full width.
    const size_t columns = report ? std::max<size_t>(1, st.cols.size()) : 1;
    for (size_t c = 0; c < columns; ++c) {
      const int cx = report && c < st.cols.size() ? st.cols[c].cx : width;
      RECT cell{x, y, x + cx, y + st.rowHeight};
      int left = cell.left + 2;
      if (c == 0) {
        if (st.exStyle & LVS_EX_CHECKBOXES) {
          // A box of 13 by 13 pixels centred in the row: with rows of 17 it starts 2 pixels down.
          const RECT box{left, y + (st.rowHeight - 13) / 2, left + 13, y + (st.rowHeight - 13) / 2 + 13};
          look::CheckMark(dc, box, ((it.state & LVIS_STATEIMAGEMASK) >> 12) == 2 ? BST_CHECKED : BST_UNCHECKED, enabled);
          left = box.right + 3;
        }
        // Check box and image stand in the first column, in that order, and each moves the left
        // edge of the text. If the size can't be read, iw and ih stay 0.
        if (HIMAGELIST small = st.images[LVSIL_SMALL]) {
          int iw = 0, ih = 0;
          ImageList_GetIconSize(small, &iw, &ih);
          ImageList_Draw(small, it.image, dc, left, y + (st.rowHeight - ih) / 2, ILD_TRANSPARENT);
          left += iw + 2;
        }
      }
      // Without LVS_EX_FULLROWSELECT just the first column is highlighted. The fill starts at the
      // text, so the check box and the image keep the plain background.
      const bool highlight = selected && (c == 0 || (st.exStyle & LVS_EX_FULLROWSELECT));
      RECT t{left, y, cell.right - 2, cell.bottom};
      if (highlight) look::Fill(dc, {left - 1, y, cell.right, cell.bottom}, look::Sys(COLOR_HIGHLIGHT));
      SetTextColor(dc, highlight ? look::Sys(COLOR_HIGHLIGHTTEXT) : enabled ? st.text : look::Sys(COLOR_GRAYTEXT));
      // The conditional yields a temporary, and binding it to the const reference keeps it alive
      // to the end of this pass.
      const std::u16string& s = c < it.texts.size() ? it.texts[c] : std::u16string();
      const UINT align = report && c < st.cols.size() && (st.cols[c].fmt & LVCFMT_RIGHT) ? DT_RIGHT
                         : report && c < st.cols.size() && (st.cols[c].fmt & LVCFMT_CENTER) ? DT_CENTER
                                                                                          : DT_LEFT;
      DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &t, align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
      // Drawn last, since the highlight reaches the right and bottom edges of the cell and would
      // cover the lines.
      if (st.exStyle & LVS_EX_GRIDLINES) {
        look::Fill(dc, {cell.right - 1, y, cell.right, cell.bottom}, RGB(240, 240, 240));
        look::Fill(dc, {cell.left, cell.bottom - 1, cell.right, cell.bottom}, RGB(240, 240, 240));
      }
      x = cell.right;
    }
  }
  RestoreDC(dc, -1);
}

// st and count are taken before the message is handled. After a Notify or another call that runs
// the parent's code, both may be out of date, which is why the cases below fetch st again before
// using it.
LRESULT CALLBACK ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return 0;
  if (msg == WM_NCCREATE) w->control = std::make_unique<ListViewState>();
  auto* st = dynamic_cast<ListViewState*>(w->control.get());
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  int i = static_cast<int>(wParam);
  int count = static_cast<int>(st->items.size());
  switch (msg) {
    case WM_CREATE: {
      RECT rc;
      GetClientRect(hwnd, &rc);
      // The header is made even with LVS_NOCOLUMNHEADER, just not visible, so LVM_GETHEADER and
      // SyncHeader have a window to work with in both cases.
      st->header = CreateWindowExW(0, WC_HEADERW, u"", WS_CHILD | HDS_HORZ | HDS_BUTTONS |
                                                            ((w->style & LVS_NOCOLUMNHEADER) ? 0 : WS_VISIBLE),
                                   0, 0, rc.right, kHeaderHeight, hwnd, nullptr, nullptr, nullptr);
      if ((w->style & LVS_OWNERDRAWFIXED) && (w->style & WS_CHILD)) {
        // The owner tells the height of its rows.
        MEASUREITEMSTRUCT mis{ODT_LISTVIEW, static_cast<UINT>(w->id), 0, static_cast<UINT>(rc.right),
                              static_cast<UINT>(st->rowHeight), 0};
        // The structure goes out holding the current height, so a parent that does not answer
        // leaves the default of 17 in place. Heights from 1 to 255 are taken, which also keeps the
        // divisions by rowHeight in the messages below from dividing by zero.
        SendMessageW(w->parent, WM_MEASUREITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&mis));
        if ((st = Lv(hwnd)) && mis.itemHeight > 0 && mis.itemHeight < 256) st->rowHeight = static_cast<int>(mis.itemHeight);
      }
      return 0;
    }
    case WM_PAINT: return Paint(hwnd, [&](HDC dc) { PaintListView(hwnd, *st, dc); });
    // Each slot is emptied as its list is destroyed. If the same list was set in two slots, the
    // second ImageList_Destroy finds no such handle and just answers FALSE.
    case WM_NCDESTROY:
      // The list owns its image lists unless it was told to share them.
      if (!(w->style & LVS_SHAREIMAGELISTS))
        for (HIMAGELIST& images : st->images)
          if (images) ImageList_Destroy(std::exchange(images, nullptr));
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    // In a dialog this keeps the arrow keys and typed characters for the list instead of letting
    // them move the focus.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS: {
      NMHDR h{};
      Notify(hwnd, NM_SETFOCUS, &h);
      return 0;
    }
    case WM_KILLFOCUS: {
      NMHDR h{};
      Notify(hwnd, NM_KILLFOCUS, &h);
      return 0;
    }
    case LVM_GETITEMCOUNT: return count;
    // Only a hint: it reserves memory, capped at 100000 entries, and leaves the number of items
    // unchanged.
    case LVM_SETITEMCOUNT: st->items.reserve(std::min<size_t>(wParam, 100000)); return TRUE;
    // Inserts a whole row, hence the demand for sub-item 0; other texts follow through
    // LVM_SETITEMTEXTW or LVM_SETITEMW. A position past the end is cut to the end, so a very large
    // iItem appends.
    case LVM_INSERTITEMW: {
      auto* it = reinterpret_cast<LVITEMW*>(lParam);
      if (!it || it->iSubItem != 0 || it->iItem < 0) return -1;
      LvItem item;
      item.texts.resize(1);
      if (it->mask & LVIF_TEXT) item.texts[0] = TextOf(it->pszText);
      if (it->mask & LVIF_IMAGE) item.image = it->iImage;
      if (it->mask & LVIF_PARAM) item.param = it->lParam;
      if (it->mask & LVIF_INDENT) item.indent = it->iIndent;
      if (it->mask & LVIF_STATE) item.state = it->state & it->stateMask;
      // With check boxes on, an item that brings no state image starts unchecked (index 1). An
      // index the caller did give is kept.
      if (st->exStyle & LVS_EX_CHECKBOXES && !(item.state & LVIS_STATEIMAGEMASK))
        item.state |= INDEXTOSTATEIMAGEMASK(1);
      int pos = std::min(it->iItem, count);
      // A sorted list ignores the requested position. The scan stops at the first item that must
      // come after the new one, so equal texts keep the order of insertion: adding "B" to "a",
      // "b", "c" in ascending order gives position 2. With both style bits set, descending wins.
      if (w->style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
        bool desc = (w->style & LVS_SORTDESCENDING) != 0;
        pos = 0;
        while (pos < count) {
          int c = CompareNoCase(item.texts[0], st->items[static_cast<size_t>(pos)].texts[0]);
          if (desc ? c > 0 : c < 0) break;
          ++pos;
        }
      }
      st->items.insert(st->items.begin() + pos, item);
      NMLISTVIEW nm{};
      nm.iItem = pos;
      nm.lParam = item.param;
      // The item is already in the list, so the parent can query it from its handler. Neither st
      // nor count is used after this call.
      Notify(hwnd, LVN_INSERTITEM, &nm.hdr);
      return pos;
    }
    case LVM_DELETEITEM: {
      if (i < 0 || i >= count) return FALSE;
      NMLISTVIEW nm{};
      nm.iItem = i;
      nm.lParam = st->items[static_cast<size_t>(i)].param;
      // Sent while the item still exists, so the parent can look at it and release what its lParam
      // refers to. The erase waits for the answer and a fresh check.
      Notify(hwnd, LVN_DELETEITEM, &nm.hdr);
      st = Lv(hwnd);
      if (!st || i >= static_cast<int>(st->items.size())) return FALSE;
      st->items.erase(st->items.begin() + i);
      return TRUE;
    }
    case LVM_DELETEALLITEMS: {
      NMLISTVIEW nm{};
      nm.iItem = -1;
      // A nonzero answer spares the parent one LVN_DELETEITEM per row; the rows are removed either
      // way.
      bool quiet = Notify(hwnd, LVN_DELETEALLITEMS, &nm.hdr) != 0;
      // The items stay in place during this loop, so k matches the row being reported. The list is
      // cleared afterwards in one go.
      for (int k = 0; !quiet && Lv(hwnd) && k < static_cast<int>(Lv(hwnd)->items.size()); ++k) {
        NMLISTVIEW d{};
        d.iItem = k;
        d.lParam = Lv(hwnd)->items[static_cast<size_t>(k)].param;
        Notify(hwnd, LVN_DELETEITEM, &d.hdr);
      }
      if ((st = Lv(hwnd))) {
        st->items.clear();
        st->top = 0;
      }
      return TRUE;
    }
    case LVM_GETITEMW: return GetItem(st, reinterpret_cast<LVITEMW*>(lParam));
    case LVM_SETITEMW: {
      auto* it = reinterpret_cast<LVITEMW*>(lParam);
      if (!it || it->iItem < 0 || it->iItem >= count) return FALSE;
      LvItem& item = st->items[static_cast<size_t>(it->iItem)];
      if (it->mask & LVIF_TEXT) SetSubText(item, it->iSubItem, TextOf(it->pszText));
      if (it->iSubItem == 0) {
        if (it->mask & LVIF_IMAGE) item.image = it->iImage;
        if (it->mask & LVIF_PARAM) item.param = it->lParam;
        if (it->mask & LVIF_INDENT) item.indent = it->iIndent;
        // The state comes last and returns at once: SetItemState notifies the parent, which may
        // change the items and leave the reference item dangling.
        if (it->mask & LVIF_STATE) return SetItemState(hwnd, it->iItem, it->state, it->stateMask) ? TRUE : FALSE;
      }
      return TRUE;
    }
    case LVM_SETITEMSTATE: {
      auto* it = reinterpret_cast<LVITEMW*>(lParam);
      if (!it) return FALSE;
      // An index of -1 is passed on unchanged and stands for all items there.
      return SetItemState(hwnd, i, it->state, it->stateMask) ? TRUE : FALSE;
    }
    case LVM_GETITEMSTATE:
      if (i < 0 || i >= count) return 0;
      return st->items[static_cast<size_t>(i)].state & static_cast<UINT>(lParam);
    case LVM_GETITEMTEXTW: {
      auto* it = reinterpret_cast<LVITEMW*>(lParam);
      if (!it || i < 0 || i >= count) return 0;
      const LvItem& item = st->items[static_cast<size_t>(i)];
      size_t sub = static_cast<size_t>(std::max(0, it->iSubItem));
      return CopyOut(sub < item.texts.size() ? item.texts[sub] : std::u16string(), it->pszText, it->cchTextMax);
    }
    case LVM_SETITEMTEXTW: {
      auto* it = reinterpret_cast<LVITEMW*>(lParam);
      if (!it || i < 0 || i >= count) return FALSE;
      SetSubText(st->items[static_cast<size_t>(i)], it->iSubItem, TextOf(it->pszText));
      return TRUE;
    }
    // The search starts after i, so -1 begins at the first row. A caller collects the selection by
    // passing back each answer until it gets -1.
    case LVM_GETNEXTITEM: {
      UINT flags = LOWORD(lParam);
      for (int k = std::max(0, i + 1); k < count; ++k)
        if (Matches(st->items[static_cast<size_t>(k)], flags)) return k;
      return -1;
    }
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(st->items.begin(), st->items.end(), [](const LvItem& it) { return it.state & LVIS_SELECTED; });
    // The search runs from the row after i to the end, without starting over at the top.
    // LVFI_PARAM takes precedence, and the partial test comes before the exact one, so a caller
    // who sets both text flags gets a prefix match: "read" finds "README".
    case LVM_FINDITEMW: {
      auto* fi = reinterpret_cast<const LVFINDINFOW*>(lParam);
      if (!fi || count == 0) return -1;
      std::u16string want = (fi->flags & (LVFI_STRING | LVFI_PARTIAL)) ? TextOf(fi->psz) : std::u16string();
      for (int k = std::max(0, i + 1); k < count; ++k) {
        const LvItem& it = st->items[static_cast<size_t>(k)];
        if (fi->flags & LVFI_PARAM) {
          if (it.param == fi->lParam) return k;
        } else if (fi->flags & LVFI_PARTIAL) {
          if (it.texts[0].size() >= want.size() && WEqualNoCase(std::u16string_view(it.texts[0]).substr(0, want.size()), want))
            return k;
        } else if (fi->flags & LVFI_STRING) {
          if (WEqualNoCase(it.texts[0], want)) return k;
        }
      }
      return -1;
    }
    case LVM_INSERTCOLUMNW: {
      auto* c = reinterpret_cast<const LVCOLUMNW*>(lParam);
      if (!c || i < 0) return -1;
      LvColumn col;
      if (c->mask & LVCF_FMT) col.fmt = c->fmt;
      if (c->mask & LVCF_WIDTH) col.cx = c->cx;
      if (c->mask & LVCF_TEXT) col.text = TextOf(c->pszText);
      // Without LVCF_SUBITEM the column takes the index asked for as its sub-item number.
      col.subItem = (c->mask & LVCF_SUBITEM) ? c->iSubItem : i;
      int pos = std::min(i, static_cast<int>(st->cols.size()));
      st->cols.insert(st->cols.begin() + pos, col);
      SyncHeader(hwnd);
      return pos;
    }
    case LVM_DELETECOLUMN:
      if (i < 0 || i >= static_cast<int>(st->cols.size())) return FALSE;
      st->cols.erase(st->cols.begin() + i);
      SyncHeader(hwnd);
      return TRUE;
    // Only the set branch passes its change on to the header. The get branch copies out the fields
    // the mask asks for.
    case LVM_GETCOLUMNW:
    case LVM_SETCOLUMNW: {
      auto* c = reinterpret_cast<LVCOLUMNW*>(lParam);
      if (!c || i < 0 || i >= static_cast<int>(st->cols.size())) return FALSE;
      LvColumn& col = st->cols[static_cast<size_t>(i)];
      if (msg == LVM_GETCOLUMNW) {
        if (c->mask & LVCF_FMT) c->fmt = col.fmt;
        if (c->mask & LVCF_WIDTH) c->cx = col.cx;
        if (c->mask & LVCF_SUBITEM) c->iSubItem = col.subItem;
        if (c->mask & LVCF_TEXT) CopyOut(col.text, c->pszText, c->cchTextMax);
      } else {
        if (c->mask & LVCF_FMT) col.fmt = c->fmt;
        if (c->mask & LVCF_WIDTH) col.cx = c->cx;
        if (c->mask & LVCF_TEXT) col.text = TextOf(c->pszText);
        SyncHeader(hwnd);
      }
      return TRUE;
    }
    case LVM_SETCOLUMNWIDTH: {
      if (i < 0 || i >= static_cast<int>(st->cols.size())) return FALSE;
      // The width travels in a 16-bit word. The cast to short brings back the sign, without which
      // the two automatic values, both negative, would not be recognised.
      int cx = static_cast<int>(static_cast<short>(LOWORD(lParam)));
      if (cx == LVSCW_AUTOSIZE || cx == LVSCW_AUTOSIZE_USEHEADER) {
        const bool useHeader = cx == LVSCW_AUTOSIZE_USEHEADER;
        // With LVSCW_AUTOSIZE_USEHEADER the heading takes part in the search for the longest text,
        // otherwise just the rows do.
        size_t widest = useHeader ? st->cols[static_cast<size_t>(i)].text.size() : 0;
        for (const auto& it : st->items)
          if (static_cast<size_t>(i) < it.texts.size()) widest = std::max(widest, it.texts[static_cast<size_t>(i)].size());
        // An estimate from the number of characters: a longest text of 10 gives 10 * 6 + 12 = 72
        // pixels.
        cx = static_cast<int>(widest) * kCharWidth + 12;
        // With the heading, the last column also fills the rest of the list.
        if (useHeader && i == static_cast<int>(st->cols.size()) - 1) {
          RECT rc;
          GetClientRect(hwnd, &rc);
          int used = 0;
          for (int k = 0; k < i; ++k) used += st->cols[static_cast<size_t>(k)].cx;
          // In a list 300 wide whose earlier columns take 100 and 80, the last one gets at least
          // 120; a wider text keeps its own width.
          cx = std::max(cx, static_cast<int>(rc.right) - used);
        }
      }
      st->cols[static_cast<size_t>(i)].cx = cx;
      SyncHeader(hwnd);
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH:
      return (i >= 0 && i < static_cast<int>(st->cols.size())) ? st->cols[static_cast<size_t>(i)].cx : 0;
    case LVM_GETHEADER: return reinterpret_cast<LRESULT>(st->header);
    case LVM_GETSTRINGWIDTHW: return static_cast<LRESULT>(TextOf(reinterpret_cast<LPCWSTR>(lParam)).size()) * kCharWidth;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = st->exStyle;
      // A mask of 0 means that all bits are replaced. Otherwise just the masked ones change: old
      // 0x20 with mask 4 and value 4 gives 0x24.
      DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
      st->exStyle = (st->exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
      // When check boxes are switched on, rows without a state image become unchecked, as
      // LVM_INSERTITEMW does for new ones. Rows that already have an index keep it.
      if ((st->exStyle & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES))
        for (auto& it : st->items)
          if (!(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return st->exStyle;
    case LVM_SETIMAGELIST: {
      if (i < 0 || i > 2) return 0;
      HIMAGELIST old = st->images[i];
      st->images[i] = reinterpret_cast<HIMAGELIST>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST: return (i >= 0 && i <= 2) ? reinterpret_cast<LRESULT>(st->images[i]) : 0;
    case LVM_ENSUREVISIBLE: {
      if (i < 0 || i >= count) return FALSE;
      RECT rc;
      GetClientRect(hwnd, &rc);
      // At least one row, because with 0 the second test below would set top to i + 1 and push the
      // wanted row out of view.
      int per = std::max(1, static_cast<int>((rc.bottom - kHeaderHeight) / st->rowHeight));
      if (i < st->top) st->top = i;
      // Puts the row last on the page. With 10 rows per page and top 0, asking for row 12 gives
      // top 3, so rows 3 to 12 show.
      if (i >= st->top + per) st->top = i - per + 1;
      return TRUE;
    }
    case LVM_GETTOPINDEX: return st->top;
    case LVM_GETCOUNTPERPAGE: {
      RECT rc;
      GetClientRect(hwnd, &rc);
      return std::max(0, static_cast<int>((rc.bottom - kHeaderHeight) / st->rowHeight));
    }
    case LVM_GETITEMRECT:
    case LVM_GETSUBITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r || i < 0 || i >= count) return FALSE;
      // The result follows the scroll position, so a row above the first visible one gets a y
      // under the header or negative: with top 3 and rows of 17, row 1 is at 20 - 34 = -14.
      int y = kHeaderHeight + (i - st->top) * st->rowHeight;
      int x = 0, width = 0;
      for (const auto& c : st->cols) width += c.cx;
      if (msg == LVM_GETSUBITEMRECT) {
        // For this message the caller passes the sub-item in the top field of the same rectangle,
        // so it must be read before the result is written.
        int sub = r->top;
        if (sub < 0 || sub >= static_cast<int>(st->cols.size())) return FALSE;
        for (int k = 0; k < sub; ++k) x += st->cols[static_cast<size_t>(k)].cx;
        width = st->cols[static_cast<size_t>(sub)].cx;
      }
      *r = RECT{x, y, x + width, y + st->rowHeight};
      return TRUE;
    }
    case LVM_SORTITEMS:
    case LVM_SORTITEMSEX: {
      auto cmp = reinterpret_cast<PFNLVCOMPARE>(lParam);
      if (!cmp) return FALSE;
      // Insertion sort: the callback of SORTITEMSEX gets current indexes.
      for (size_t k = 1; Lv(hwnd) && k < Lv(hwnd)->items.size(); ++k) {
        size_t j = k;
        while (j > 0) {
          // The callback is the caller's code and may delete items or the list itself. The state
          // is therefore fetched before it, with a check of j, and again after it before the swap.
          st = Lv(hwnd);
          if (!st || j >= st->items.size()) return FALSE;
          int c = msg == LVM_SORTITEMS ? cmp(st->items[j - 1].param, st->items[j].param, static_cast<LPARAM>(wParam))
                                       : cmp(static_cast<LPARAM>(j - 1), static_cast<LPARAM>(j), static_cast<LPARAM>(wParam));
          st = Lv(hwnd);
          // Stopping at equal items as well keeps their order, which makes the sort stable. The
          // order 3, 1, 2 becomes 1, 3, 2 in the first pass and 1, 2, 3 in the second.
          if (!st || c <= 0) break;
          std::swap(st->items[j - 1], st->items[j]);
          --j;
        }
      }
      return TRUE;
    }
    case LVM_GETBKCOLOR: return st->bk;
    case LVM_SETBKCOLOR: st->bk = static_cast<COLORREF>(lParam); return TRUE;
    case LVM_GETTEXTBKCOLOR: return st->textBk;
    case LVM_SETTEXTBKCOLOR: st->textBk = static_cast<COLORREF>(lParam); return TRUE;
    case LVM_SETTEXTCOLOR: st->text = static_cast<COLORREF>(lParam); return TRUE;
    case LVM_REDRAWITEMS: return TRUE;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------- tab control

struct TabItem {
  std::u16string text;
  int image = -1;
  LPARAM param = 0;
  DWORD state = 0;
};
struct TabState : ControlState {
  std::vector<TabItem> items;
  // Index of the current tab, -1 for none. Inserting and deleting tabs shift it so that it goes on
  // naming the same tab.
  int cur = -1;
  // -1 until TCM_SETCURFOCUS sets it; TCM_GETCURFOCUS answers the current tab in the meantime.
  int focus = -1;
  HWND tooltips = nullptr;
  HIMAGELIST images = nullptr;
  // 0 means not set. The value affects the layout just while the window has TCS_FIXEDWIDTH.
  int fixedWidth = 0;  // TCM_SETITEMSIZE
};
constexpr int kTabWidth = 80;
constexpr int kTabHeight = 20;

// A tab is as wide as its text needs (80 pixels at least), or the fixed
// width of TCS_FIXEDWIDTH; the tabs stand side by side from the left.
RECT TabRect(HWND hwnd, const TabState& st, int index) {
  // The position of a tab depends on the widths of those before it, so the loop measures from the
  // first tab up to index. Texts 30 and 100 pixels wide give widths of 80 and 116, hence tabs from
  // 2 to 82 and from 82 to 198. A negative index, or a control without tabs, gives an empty
  // rectangle.
  int x = 2;
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = dc ? SelectObject(dc, look::FontOf(hwnd)) : nullptr;
  RECT r{};
  for (int i = 0; i <= index && i < static_cast<int>(st.items.size()); ++i) {
    int width = kTabWidth;
    if ((StyleOf(hwnd) & TCS_FIXEDWIDTH) && st.fixedWidth > 0) {
      width = st.fixedWidth;
    } else if (dc) {
      const std::u16string& t = st.items[static_cast<size_t>(i)].text;
      SIZE ext{};
      GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &ext);
      width = std::max(kTabWidth, static_cast<int>(ext.cx) + 16);
    }
    r = RECT{x, 2, x + width, 2 + kTabHeight};
    x += width;
  }
  if (dc) {
    // The former font goes back in before the DC is released, so the control's own font does not
    // stay selected in it.
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
  }
  return r;
}

void PaintTabs(HWND hwnd, const TabState& st, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  look::ParentColours(hwnd, dc, WM_CTLCOLORSTATIC, rc, look::Sys(COLOR_BTNTEXT), look::Sys(COLOR_BTNFACE));
  const COLORREF border = RGB(217, 217, 217);
  // The body under the tabs.
  look::Frame(dc, {rc.left, rc.top + 2 + kTabHeight, rc.right, rc.bottom}, border);
  look::TextScope text(hwnd, dc);
  for (int i = 0; i < static_cast<int>(st.items.size()); ++i) {
    RECT t = TabRect(hwnd, st, i);
    // Tabs run from left to right, so once one starts beyond the edge the rest are out of view
    // too.
    if (t.left >= rc.right) break;
    const bool current = i == st.cur;
    // The current tab is drawn larger: 2 pixels wider on each side, 2 higher and 1 lower, so that
    // it stands out and reaches the border of the body.
    if (current) InflateRect(&t, 2, 0), t.top -= 2, t.bottom += 1;
    look::Fill(dc, t, current ? look::Sys(COLOR_WINDOW) : RGB(240, 240, 240));
    look::Frame(dc, {t.left, t.top, t.right, t.bottom + (current ? 0 : 1)}, border);
    // Covers the stretch of the body's top border under the current tab, which makes the tab and
    // its page look joined. The border lies at y 22 and this fill covers 22 and 23.
    if (current) look::Fill(dc, {t.left + 1, t.bottom - 1, t.right - 1, t.bottom + 1}, look::Sys(COLOR_WINDOW));
    if (StyleOf(hwnd) & TCS_OWNERDRAWFIXED) {
      OwnerDraw(hwnd, ODT_TAB, static_cast<UINT>(i), current ? ODS_SELECTED : 0,
                static_cast<ULONG_PTR>(st.items[static_cast<size_t>(i)].param), t, dc);
      continue;
    }
    const std::u16string& label = st.items[static_cast<size_t>(i)].text;
    RECT l = t;
    InflateRect(&l, -4, 0);
    SetTextColor(dc, IsWindowEnabled(hwnd) ? look::Sys(COLOR_BTNTEXT) : look::Sys(COLOR_GRAYTEXT));
    DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &l, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}

LRESULT CALLBACK TabProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return 0;
  if (msg == WM_NCCREATE) w->control = std::make_unique<TabState>();
  auto* st = dynamic_cast<TabState*>(w->control.get());
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  int i = static_cast<int>(wParam);
  int count = static_cast<int>(st->items.size());
  switch (msg) {
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case TCM_GETITEMCOUNT: return count;
    case TCM_INSERTITEMW: {
      auto* it = reinterpret_cast<const TCITEMW*>(lParam);
      if (!it || i < 0) return -1;
      TabItem t;
      if (it->mask & TCIF_TEXT) t.text = TextOf(it->pszText);
      if (it->mask & TCIF_IMAGE) t.image = it->iImage;
      if (it->mask & TCIF_PARAM) t.param = it->lParam;
      int pos = std::min(i, count);
      st->items.insert(st->items.begin() + pos, t);
      // A tab inserted at or before the current one moves it up by one: with cur 1, an insertion
      // at 0 gives 2, which is the same tab as before.
      if (st->cur < 0)
        st->cur = 0;  // the first tab becomes current
      else if (pos <= st->cur)
        st->cur++;
      return pos;
    }
    case TCM_GETITEMW:
    case TCM_SETITEMW: {
      auto* it = reinterpret_cast<TCITEMW*>(lParam);
      if (!it || i < 0 || i >= count) return FALSE;
      TabItem& t = st->items[static_cast<size_t>(i)];
      if (msg == TCM_GETITEMW) {
        if (it->mask & TCIF_TEXT) CopyOut(t.text, it->pszText, it->cchTextMax);
        if (it->mask & TCIF_IMAGE) it->iImage = t.image;
        if (it->mask & TCIF_PARAM) it->lParam = t.param;
        if (it->mask & TCIF_STATE) it->dwState = t.state & it->dwStateMask;
      } else {
        if (it->mask & TCIF_TEXT) t.text = TextOf(it->pszText);
        if (it->mask & TCIF_IMAGE) t.image = it->iImage;
        if (it->mask & TCIF_PARAM) t.param = it->lParam;
        if (it->mask & TCIF_STATE) t.state = (t.state & ~it->dwStateMask) | (it->dwState & it->dwStateMask);
      }
      return TRUE;
    }
    case TCM_DELETEITEM:
      if (i < 0 || i >= count) return FALSE;
      st->items.erase(st->items.begin() + i);
      // Deleting the current tab leaves none current, and no neighbour is chosen in its place.
      // Deleting one before it moves the index down by one.
      if (st->cur == i)
        st->cur = -1;
      else if (st->cur > i)
        st->cur--;
      return TRUE;
    case TCM_DELETEALLITEMS:
      st->items.clear();
      st->cur = st->focus = -1;
      return TRUE;
    case TCM_GETCURSEL: return st->cur;
    // Changes the tab without telling the parent; the two notifications of a user's choice come
    // from ClickTab. An index out of range answers -1 and changes nothing.
    case TCM_SETCURSEL: {
      if (i < 0 || i >= count) return -1;
      int old = st->cur;
      st->cur = i;
      InvalidateRect(hwnd, nullptr, TRUE);
      return old;
    }
    case TCM_GETCURFOCUS: return st->focus >= 0 ? st->focus : st->cur;
    case TCM_SETCURFOCUS:
      if (i >= 0 && i < count) st->focus = i;
      return 0;
    case TCM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r || i < 0 || i >= count) return FALSE;
      *r = TabRect(hwnd, *st, i);
      return TRUE;
    }
    case TCM_SETITEMSIZE: {
      // Taken before the new width is stored. A width that was never set is reported as kTabWidth.
      // Of the new size just the width is kept, so tabs stay kTabHeight high.
      const LRESULT old = MAKELONG(static_cast<WORD>(st->fixedWidth ? st->fixedWidth : kTabWidth), kTabHeight);
      st->fixedWidth = LOWORD(lParam);
      return old;
    }
    case WM_PAINT: return Paint(hwnd, [&](HDC dc) { PaintTabs(hwnd, *st, dc); });
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r) return 0;
      // A nonzero wParam turns a page area into the window rectangle around it, zero does the
      // reverse, and the two undo each other. A window of 0, 0, 200, 100 has the page 4, 26, 196,
      // 96.
      if (wParam) {
        r->left -= 4;
        r->right += 4;
        r->bottom += 4;
        r->top -= kTabHeight + 6;
      } else {
        r->left += 4;
        r->right -= 4;
        r->bottom -= 4;
        r->top += kTabHeight + 6;
      }
      return 0;
    }
    case TCM_SETTOOLTIPS: st->tooltips = reinterpret_cast<HWND>(wParam); return 0;
    case TCM_GETTOOLTIPS: return reinterpret_cast<LRESULT>(st->tooltips);
    case TCM_SETIMAGELIST: {
      HIMAGELIST old = st->images;
      st->images = reinterpret_cast<HIMAGELIST>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case TCM_GETIMAGELIST: return reinterpret_cast<LRESULT>(st->images);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------- up-down

struct UpDownState : ControlState {
  // lo may be larger than hi. Users of the range sort the two for limits, while Spin takes lo > hi
  // as a sign to count the other way.
  int lo = 100, hi = 0;  // the default range runs from 100 down to 0
  int pos = 0;
  HWND buddy = nullptr;
  int base = 10;
  // Spin steps by nInc of the first entry. UDM_SETACCEL refuses an empty set, so there is at least
  // one.
  std::vector<UDACCEL> accel{UDACCEL{0, 1}};
};

std::u16string FormatPos(int pos, int base, bool thousands) {
  std::string s;
  if (base == 16) {
    char buf[16];
    // At least four digits: 255 becomes 0x00FF. A negative position is shown as its unsigned
    // 32-bit pattern, so -1 becomes 0xFFFFFFFF, which still fits the buffer.
    std::snprintf(buf, sizeof(buf), "0x%04X", static_cast<unsigned>(pos));
    s = buf;
  } else {
    // Widened before the minus sign is dropped, since the lowest int has no positive counterpart
    // in int.
    std::string digits = std::to_string(pos < 0 ? -static_cast<long long>(pos) : static_cast<long long>(pos));
    // Separators go in from the right, so the positions still to come are not shifted: 1234567
    // becomes 1234,567 and then 1,234,567. The sign is added later and is not counted as a digit.
    if (thousands)
      for (int k = static_cast<int>(digits.size()) - 3; k > 0; k -= 3) digits.insert(static_cast<size_t>(k), 1, ',');
    s = (pos < 0 ? "-" : "") + digits;
  }
  return std::u16string(s.begin(), s.end());
}

// Does nothing unless the control has a living buddy and UDS_SETBUDDYINT. Setting the text can run
// handlers in the parent, so the state pointer should be fetched again after a call, as Spin does.
void WriteBuddy(HWND ud) {
  auto* st = StateOf<UpDownState>(ud);
  if (!st || !st->buddy || !(StyleOf(ud) & UDS_SETBUDDYINT) || !IsWindow(st->buddy)) return;
  std::u16string t = FormatPos(st->pos, st->base, !(StyleOf(ud) & UDS_NOTHOUSANDS));
  SetWindowTextW(st->buddy, t.c_str());  // an edit buddy sends EN_UPDATE/EN_CHANGE
}

// Reads the buddy's text; false when it is not a number in range.
bool ReadBuddy(HWND ud, int* out) {
  // The counterpart of WriteBuddy, with the same conditions. out is written just on success, so a
  // caller keeps its old position when the text can't be used.
  auto* st = StateOf<UpDownState>(ud);
  if (!st || !st->buddy || !(StyleOf(ud) & UDS_SETBUDDYINT) || !IsWindow(st->buddy)) return false;
  WCHAR buf[64];
  GetWindowTextW(st->buddy, buf, 64);
  std::u16string t(buf);
  // Takes out the thousands separators that FormatPos puts in; they are ignored wherever they
  // stand.
  t.erase(std::remove(t.begin(), t.end(), u','), t.end());
  long long v = 0;
  size_t k = 0;
  bool neg = false;
  int base = st->base;
  if (base == 16 && t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) k = 2;
  if (base == 10 && !t.empty() && t[0] == u'-') {
    neg = true;
    k = 1;
  }
  // Catches an empty text and a lone minus sign, which would otherwise pass as 0.
  if (k >= t.size()) return false;
  for (; k < t.size(); ++k) {
    int d;
    char16_t c = t[k];
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else
      return false;
    v = v * base + d;
    // Checked after each digit, so v is at most 0x7FFFFFFF before the next multiplication and long
    // long can't overflow, however long the text is.
    if (v > 0x7FFFFFFF) return false;
  }
  if (neg) v = -v;
  int lo = std::min(st->lo, st->hi), hi = std::max(st->lo, st->hi);
  if (v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

// Takes a long long so that a position plus a step is cut to the range before it is narrowed to
// int, instead of overflowing.
int ClampPos(const UpDownState* st, long long v) {
  long long lo = std::min(st->lo, st->hi), hi = std::max(st->lo, st->hi);
  return static_cast<int>(std::max(lo, std::min(v, hi)));
}

LRESULT CALLBACK UpDownProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return 0;
  if (msg == WM_NCCREATE) w->control = std::make_unique<UpDownState>();
  auto* st = dynamic_cast<UpDownState*>(w->control.get());
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE:
      // Picks the window just before this one in the Z order, so the buddy has to exist before the
      // up-down control is created.
      if (w->style & UDS_AUTOBUDDY) st->buddy = GetWindow(hwnd, GW_HWNDPREV);
      return 0;
    case UDM_SETRANGE:
      // The low word is the upper end and the high word the lower end, both signed. The 32-bit
      // form below passes them in the opposite order, lower end first.
      st->hi = static_cast<short>(LOWORD(lParam));
      st->lo = static_cast<short>(HIWORD(lParam));
      st->pos = ClampPos(st, st->pos);
      return 0;
    case UDM_GETRANGE: return MAKELONG(static_cast<WORD>(st->hi), static_cast<WORD>(st->lo));
    case UDM_SETRANGE32:
      st->lo = static_cast<int>(wParam);
      st->hi = static_cast<int>(lParam);
      st->pos = ClampPos(st, st->pos);
      return 0;
    case UDM_GETRANGE32:
      if (wParam) *reinterpret_cast<int*>(wParam) = st->lo;
      if (lParam) *reinterpret_cast<int*>(lParam) = st->hi;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      int old = st->pos;
      long long v = msg == UDM_SETPOS ? static_cast<short>(LOWORD(lParam)) : static_cast<int>(lParam);
      st->pos = ClampPos(st, v);
      WriteBuddy(hwnd);
      // The 16-bit form answers the old position as an unsigned word, so -1 comes back as 65535;
      // the 32-bit form keeps the sign.
      return msg == UDM_SETPOS ? static_cast<LRESULT>(static_cast<WORD>(old)) : old;
    }
    case UDM_GETPOS:
    case UDM_GETPOS32: {
      bool error = false;
      // The user may have typed into the buddy, so its text is read before answering. If it is not
      // a number in range, the last good position is returned with an error mark: the high word
      // for UDM_GETPOS, the BOOL behind lParam for UDM_GETPOS32.
      if (st->buddy && (w->style & UDS_SETBUDDYINT)) {
        int v;
        if (ReadBuddy(hwnd, &v))
          st->pos = v;
        else
          error = true;
      }
      if (msg == UDM_GETPOS32) {
        if (lParam) *reinterpret_cast<BOOL*>(lParam) = error ? TRUE : FALSE;
        return st->pos;
      }
      return MAKELONG(static_cast<WORD>(st->pos), error ? 1 : 0);
    }
    case UDM_SETBUDDY: {
      HWND old = st->buddy;
      st->buddy = reinterpret_cast<HWND>(wParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(st->buddy);
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_PAINT:
      return Paint(hwnd, [&](HDC dc) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        const bool horz = (w->style & UDS_HORZ) != 0, enabled = IsWindowEnabled(hwnd) != FALSE;
        RECT a = rc, b = rc;
        // The client area is split down the middle: left and right halves with UDS_HORZ, upper and
        // lower ones otherwise.
        if (horz) a.right = b.left = (rc.left + rc.right) / 2;
        else a.bottom = b.top = (rc.top + rc.bottom) / 2;
        const COLORREF ink = enabled ? RGB(64, 64, 64) : look::Sys(COLOR_GRAYTEXT);
        look::PushFace(dc, a, false, false, enabled);
        look::PushFace(dc, b, false, false, enabled);
        look::Arrow(dc, a, horz ? look::Dir::Left : look::Dir::Up, ink);
        look::Arrow(dc, b, horz ? look::Dir::Right : look::Dir::Down, ink);
      });
    case UDM_SETBASE: {
      if (wParam != 10 && wParam != 16) return 0;
      int old = st->base;
      st->base = static_cast<int>(wParam);
      return old;
    }
    case UDM_GETBASE: return st->base;
    case UDM_SETACCEL: {
      auto* a = reinterpret_cast<const UDACCEL*>(lParam);
      // Between 1 and 64 entries, so accel stays non-empty and the copy has an upper bound.
      if (!a || wParam == 0 || wParam > 64) return FALSE;
      st->accel.assign(a, a + wParam);
      return TRUE;
    }
    case UDM_GETACCEL: {
      auto* a = reinterpret_cast<UDACCEL*>(lParam);
      size_t n = std::min<size_t>(wParam, st->accel.size());
      if (a) std::copy(st->accel.begin(), st->accel.begin() + static_cast<long>(n), a);
      // The answer is the number of entries held, not the number copied, so a caller can ask for
      // the size with a null buffer first.
      return static_cast<LRESULT>(st->accel.size());
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------- trackbar

struct TrackbarState : ControlState {
  int lo = 0, hi = 100, pos = 0;
  int page = 20, line = 1, ticFreq = 1;
};

LRESULT CALLBACK TrackbarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return 0;
  if (msg == WM_NCCREATE) w->control = std::make_unique<TrackbarState>();
  auto* st = dynamic_cast<TrackbarState*>(w->control.get());
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  // The lower limit is applied last, so a range turned upside down gives lo.
  auto clamp = [&](long long v) { return static_cast<int>(std::max<long long>(st->lo, std::min<long long>(v, st->hi))); };
  switch (msg) {
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case TBM_GETPOS: return st->pos;
    case TBM_SETPOS: st->pos = clamp(static_cast<int>(lParam)); return 0;
    case TBM_SETRANGE:
      // Low word first here: it holds the lower end, the reverse of UDM_SETRANGE. Both words are
      // signed.
      st->lo = static_cast<short>(LOWORD(lParam));
      st->hi = static_cast<short>(HIWORD(lParam));
      st->pos = clamp(st->pos);
      return 0;
    case TBM_SETRANGEMIN: st->lo = static_cast<int>(lParam); st->pos = clamp(st->pos); return 0;
    case TBM_SETRANGEMAX: st->hi = static_cast<int>(lParam); st->pos = clamp(st->pos); return 0;
    case TBM_GETRANGEMIN: return st->lo;
    case TBM_GETRANGEMAX: return st->hi;
    case TBM_SETPAGESIZE: { int old = st->page; st->page = static_cast<int>(lParam); return old; }
    case TBM_GETPAGESIZE: return st->page;
    case TBM_SETLINESIZE: { int old = st->line; st->line = static_cast<int>(lParam); return old; }
    case TBM_GETLINESIZE: return st->line;
    case TBM_SETTICFREQ: st->ticFreq = static_cast<int>(wParam); return 0;
    case WM_PAINT:
      return Paint(hwnd, [&](HDC dc) {
        RECT rc, channel{}, thumb{};
        GetClientRect(hwnd, &rc);
        look::ParentColours(hwnd, dc, WM_CTLCOLORSTATIC, rc, look::Sys(COLOR_BTNTEXT), look::Sys(COLOR_BTNFACE));
        // The rectangles are asked for by message from the control itself, so the drawing and what
        // callers are told about channel and thumb come from one calculation.
        SendMessageW(hwnd, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
        SendMessageW(hwnd, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
        look::Fill(dc, channel, RGB(231, 234, 234));
        look::Frame(dc, channel, RGB(214, 214, 214));
        const bool vert = (w->style & TBS_VERT) != 0;
        // A tick frequency of 0 or less would keep the loop from ending, and an empty range would
        // divide by zero.
        if (!(w->style & TBS_NOTICKS) && st->ticFreq > 0 && st->hi > st->lo) {
          const int len = vert ? channel.bottom - channel.top : channel.right - channel.left;
          // v is a long long so that adding the step near the largest int does not wrap and repeat
          // the loop. For a range of 0 to 10, a step of 5 and a channel of 100 pixels, ticks fall
          // at 0, 50 and 100.
          for (long long v = st->lo; v <= st->hi; v += st->ticFreq) {
            const int at = static_cast<int>((v - st->lo) * len / (st->hi - st->lo));
            if (vert) look::Fill(dc, {rc.right - 4, channel.top + at, rc.right - 1, channel.top + at + 1}, RGB(96, 96, 96));
            else look::Fill(dc, {channel.left + at, rc.bottom - 4, channel.left + at + 1, rc.bottom - 1}, RGB(96, 96, 96));
          }
        }
        look::Fill(dc, thumb, IsWindowEnabled(hwnd) ? RGB(0, 120, 215) : RGB(204, 204, 204));
      });
    case TBM_SETTIC: return TRUE;
    case TBM_CLEARTICS: return 0;
    case TBM_GETCHANNELRECT:
    case TBM_GETTHUMBRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      bool vert = (w->style & TBS_VERT) != 0;
      // 8 pixels stay free at each end, so the thumb, which reaches 5 pixels or so past its
      // centre, is not cut off at the limits.
      int len = (vert ? rc.bottom : rc.right) - 16;
      if (msg == TBM_GETCHANNELRECT) {
        *r = vert ? RECT{rc.right / 2 - 2, 8, rc.right / 2 + 2, 8 + len} : RECT{8, rc.bottom / 2 - 2, 8 + len, rc.bottom / 2 + 2};
        return 0;
      }
      int range = st->hi - st->lo;
      // In a control 216 wide the channel is 200 long, so position 25 of 0 to 100 centres the
      // thumb at 8 + 50 = 58. With an empty range it rests at the start. The product is taken as
      // long long because it can exceed an int.
      int at = 8 + (range > 0 ? static_cast<int>(static_cast<long long>(st->pos - st->lo) * len / range) : 0);
      *r = vert ? RECT{0, at - 5, rc.right, at + 6} : RECT{at - 5, 0, at + 6, rc.bottom};
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------- progress bar

struct ProgressState : ControlState {
  int lo = 0, hi = 100, pos = 0, step = 10;
  // CLR_DEFAULT stands for the green chosen when painting.
  COLORREF bar = CLR_DEFAULT;
};

LRESULT CALLBACK ProgressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return 0;
  if (msg == WM_NCCREATE) w->control = std::make_unique<ProgressState>();
  auto* st = dynamic_cast<ProgressState*>(w->control.get());
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  auto clamp = [&](long long v) { return static_cast<int>(std::max<long long>(st->lo, std::min<long long>(v, st->hi))); };
  switch (msg) {
    case PBM_SETRANGE: {
      LRESULT old = MAKELONG(static_cast<WORD>(st->lo), static_cast<WORD>(st->hi));
      // The words are unsigned here, unlike the trackbar's, so limits from 0 to 65535 can be set.
      // PBM_SETRANGE32 takes full ints.
      st->lo = LOWORD(lParam);
      st->hi = HIWORD(lParam);
      st->pos = clamp(st->pos);
      return old;
    }
    case PBM_SETRANGE32: {
      LRESULT old = MAKELONG(static_cast<WORD>(st->lo), static_cast<WORD>(st->hi));
      st->lo = static_cast<int>(wParam);
      st->hi = static_cast<int>(lParam);
      st->pos = clamp(st->pos);
      return old;
    }
    case PBM_GETRANGE: {
      if (lParam) *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{st->lo, st->hi};
      // lParam can receive both ends, while the answer itself is a single one, chosen by wParam.
      return wParam ? st->lo : st->hi;
    }
    case PBM_SETPOS: { int old = st->pos; st->pos = clamp(static_cast<int>(wParam)); return old; }
    // Added as long long and then clamped, so a large step stops at the limit instead of
    // overflowing.
    case PBM_DELTAPOS: { int old = st->pos; st->pos = clamp(static_cast<long long>(st->pos) + static_cast<int>(wParam)); return old; }
    case PBM_SETSTEP: { int old = st->step; st->step = static_cast<int>(wParam); return old; }
    case PBM_STEPIT: {
      int old = st->pos;
      long long v = static_cast<long long>(st->pos) + st->step;
      // Past the end the bar starts over.
      if (v > st->hi) v = st->lo + (v - st->hi);
      st->pos = clamp(v);
      return old;
    }
    case PBM_GETPOS: return st->pos;
    case PBM_SETBARCOLOR: { COLORREF old = st->bar; st->bar = static_cast<COLORREF>(lParam); return old; }
    case WM_PAINT:
      return Paint(hwnd, [&](HDC dc) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        look::Fill(dc, rc, RGB(230, 230, 230));
        look::Frame(dc, rc, RGB(188, 188, 188));
        InflateRect(&rc, -1, -1);
        const long long range = static_cast<long long>(st->hi) - st->lo;
        // Without a range there is nothing to divide by, so the bar stays empty with its frame
        // drawn.
        if (range <= 0) return;
        const bool vert = (w->style & PBS_VERTICAL) != 0;
        const long long len = vert ? rc.bottom - rc.top : rc.right - rc.left;
        // An inner length of 198 at position 50 of 0 to 100 gives 99 pixels. A vertical bar grows
        // from the bottom up.
        const int done = static_cast<int>(len * (st->pos - st->lo) / range);
        const RECT bar = vert ? RECT{rc.left, rc.bottom - done, rc.right, rc.bottom} : RECT{rc.left, rc.top, rc.left + done, rc.bottom};
        look::Fill(dc, bar, st->bar == CLR_DEFAULT ? RGB(6, 176, 37) : st->bar);
      });
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------- tooltips

struct Tool {
  // A tool is known by its hwnd and id together; FindTool and ShownTool compare just these two.
  UINT flags = 0;
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  RECT rect{};
  HINSTANCE inst = nullptr;
  std::u16string text;
  // Set when the owner gave the callback marker instead of a text. The text is then empty, and
  // TTM_TRACKACTIVATE shows no tip for an empty text.
  bool callback = false;
  LPARAM lParam = 0;
};
struct TooltipState : ControlState {
  std::vector<Tool> tools;
  int maxWidth = -1;
  // Milliseconds, indexed by the TTDT_ values: reshow 100, autopop 5000, initial 500.
  int delays[4] = {0, 100, 5000, 500};
  bool active = true;
  bool tracking = false;
  POINT trackPos{};
  // Kept as window and id rather than a pointer, because adding or deleting tools moves the
  // entries of the vector.
  HWND shownWindow = nullptr;  // the tool shown, by its window and id
  UINT_PTR shownId = 0;
};

// The text of a tool in the format a tip draws it with (line breaks kept,
// words wrapped at the maximum tip width).
constexpr UINT kTipFormat = DT_LEFT | DT_NOPREFIX | DT_EXPANDTABS;

// Answers null when the tool shown has been deleted since; PaintTip then leaves the box without
// text.
const Tool* ShownTool(const TooltipState& st) {
  for (const Tool& t : st.tools)
    if (t.hwnd == st.shownWindow && t.id == st.shownId) return &t;
  return nullptr;
}

// Shows the tip of the tool at POS (screen coordinates), sized to its text.
void ShowTip(HWND hwnd, TooltipState& st, const Tool& tool, POINT pos) {
  // Noted before the window is shown, because PaintTip looks up the text through these two.
  st.shownWindow = tool.hwnd;
  st.shownId = tool.id;
  HDC dc = GetDC(hwnd);
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, look::FontOf(hwnd));
  // Without a maximum width the text is not wrapped, and DT_CALCRECT sets the rectangle to the
  // text's real extent, so the 1000 is just a starting value.
  RECT calc{0, 0, st.maxWidth > 0 ? st.maxWidth : 1000, 0};
  DrawTextW(dc, tool.text.c_str(), static_cast<int>(tool.text.size()), &calc,
            kTipFormat | DT_CALCRECT | (st.maxWidth > 0 ? DT_WORDBREAK : 0));
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  // The extra 8 and 6 pixels are the margins PaintTip takes off again, 4 at each side and 3 above
  // and below: a text of 60 by 13 makes a window of 68 by 19. Change both places together. The tip
  // comes to the front without taking the activation from the user's window.
  SetWindowPos(hwnd, HWND_TOPMOST, pos.x, pos.y, calc.right + 8, calc.bottom + 6, SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void PaintTip(HWND hwnd, const TooltipState& st, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  look::Fill(dc, rc, look::Sys(COLOR_INFOBK));
  look::Frame(dc, rc, RGB(118, 118, 118));
  const Tool* tool = ShownTool(st);
  if (!tool) return;
  look::TextScope text(hwnd, dc);
  SetTextColor(dc, look::Sys(COLOR_INFOTEXT));
  InflateRect(&rc, -4, -3);
  DrawTextW(dc, tool->text.c_str(), static_cast<int>(tool->text.size()), &rc,
            kTipFormat | (st.maxWidth > 0 ? DT_WORDBREAK : 0));
}

// The result points into the tools vector and holds until a tool is added or deleted. A null ti
// gives null, so a caller that got a tool knows that ti can be read.
Tool* FindTool(TooltipState* st, const TOOLINFOW* ti) {
  if (!ti) return nullptr;
  for (auto& t : st->tools)
    if (t.hwnd == ti->hwnd && t.id == ti->uId) return &t;
  return nullptr;
}

void SetToolText(Tool& t, const TOOLINFOW* ti) {
  // The marker is not an address, so it is sorted out before the text pointer is used. Resource
  // numbers are resolved here and now, so a tool holds finished text and does not depend on the
  // module later.
  t.callback = ti->lpszText == LPSTR_TEXTCALLBACKW;
  if (t.callback) {
    t.text.clear();
  } else if (ti->lpszText && IS_INTRESOURCE(ti->lpszText)) {
    WCHAR buf[1024];
    // The text is cut to the buffer, and an answer of 0 characters, as for a string that does not
    // exist, leaves it empty.
    int n = LoadStringW(ti->hinst, static_cast<UINT>(reinterpret_cast<uintptr_t>(ti->lpszText)), buf, 1024);
    t.text.assign(buf, static_cast<size_t>(n));
  } else {
    t.text = TextOf(ti->lpszText);
  }
}

LRESULT CALLBACK TooltipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return 0;
  if (msg == WM_NCCREATE) w->control = std::make_unique<TooltipState>();
  auto* st = dynamic_cast<TooltipState*>(w->control.get());
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  // Cast for whatever message comes in, but read just by those whose lParam is a TOOLINFOW. For
  // others, such as the delay times, the same value is a plain number.
  auto* ti = reinterpret_cast<TOOLINFOW*>(lParam);
  switch (msg) {
    case TTM_ADDTOOLW: {
      // A second tool with the same window and id is refused, so a lookup has one possible answer.
      if (!ti || FindTool(st, ti)) return FALSE;
      Tool t;
      t.flags = ti->uFlags;
      t.hwnd = ti->hwnd;
      t.id = ti->uId;
      t.rect = ti->rect;
      t.inst = ti->hinst;
      t.lParam = ti->lParam;
      SetToolText(t, ti);
      st->tools.push_back(t);
      return TRUE;
    }
    case TTM_DELTOOLW: {
      Tool* t = FindTool(st, ti);
      // The distance from the start of the vector's storage turns the pointer into the index that
      // erase needs.
      if (t) st->tools.erase(st->tools.begin() + (t - st->tools.data()));
      return 0;
    }
    case TTM_UPDATETIPTEXTW: {
      Tool* t = FindTool(st, ti);
      if (t) SetToolText(*t, ti);
      return 0;
    }
    case TTM_NEWTOOLRECTW: {
      Tool* t = FindTool(st, ti);
      if (t) t->rect = ti->rect;
      return 0;
    }
    case TTM_SETTOOLINFOW: {
      Tool* t = FindTool(st, ti);
      if (t) {
        t->flags = ti->uFlags;
        t->rect = ti->rect;
        t->lParam = ti->lParam;
        SetToolText(*t, ti);
      }
      return 0;
    }
    case TTM_GETTOOLINFOW: {
      Tool* t = FindTool(st, ti);
      if (!t) return FALSE;
      ti->uFlags = t->flags;
      ti->rect = t->rect;
      ti->hinst = t->inst;
      ti->lParam = t->lParam;
      // Here lpszText must be the caller's buffer, so null, a resource number and the marker are
      // passed over. This message carries no length; up to 80 characters with the terminator are
      // written.
      if (ti->lpszText && !IS_INTRESOURCE(ti->lpszText) && ti->lpszText != LPSTR_TEXTCALLBACKW)
        CopyOut(t->text, ti->lpszText, 80);
      return TRUE;
    }
    case TTM_GETTEXTW: {
      Tool* t = FindTool(st, ti);
      if (!t || !ti->lpszText) return 0;
      return CopyOut(t->text, ti->lpszText, wParam ? static_cast<int>(wParam) : 80);
    }
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(st->tools.size());
    case TTM_SETMAXTIPWIDTH: { int old = st->maxWidth; st->maxWidth = static_cast<int>(lParam); return old; }
    case TTM_GETMAXTIPWIDTH: return st->maxWidth;
    case TTM_SETDELAYTIME:
      // One value sets the three delays in proportion: 200 gives initial 200, autopop 2000 and
      // reshow 40. A negative value brings back the defaults.
      if (wParam == TTDT_AUTOMATIC) {
        int v = static_cast<short>(LOWORD(lParam));
        st->delays[TTDT_INITIAL] = v < 0 ? 500 : v;
        st->delays[TTDT_AUTOPOP] = v < 0 ? 5000 : v * 10;
        st->delays[TTDT_RESHOW] = v < 0 ? 100 : v / 5;
      } else if (wParam <= 3) {
        int v = static_cast<short>(LOWORD(lParam));
        st->delays[wParam] = v;
      }
      return 0;
    case TTM_GETDELAYTIME: return wParam <= 3 ? st->delays[wParam] : 0;
    case TTM_ACTIVATE: st->active = wParam != 0; return 0;
    // Shows the tip at the last position given by TTM_TRACKPOSITION, so that message should come
    // first. Switching off, an unknown tool and an empty text all hide the window.
    case TTM_TRACKACTIVATE: {
      st->tracking = wParam != 0;
      const Tool* t = st->tracking ? FindTool(st, ti) : nullptr;
      if (t && !t->text.empty()) ShowTip(hwnd, *st, *t, st->trackPos);
      else ShowWindow(hwnd, SW_HIDE);
      return 0;
    }
    case TTM_TRACKPOSITION:
      // Signed words, since screen coordinates are negative on a monitor left of or above the
      // primary one. The position is stored even while no tip shows, for the next activation.
      st->trackPos = POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      if (st->tracking && IsWindowVisible(hwnd))
        SetWindowPos(hwnd, nullptr, st->trackPos.x, st->trackPos.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    case WM_PAINT: return Paint(hwnd, [&](HDC dc) { PaintTip(hwnd, *st, dc); });
    case TTM_POP:
      ShowWindow(hwnd, SW_HIDE);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Classes the Parts create but whose behaviour is only drawing: they keep
// their text and window state.
LRESULT CALLBACK PlainControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void RegisterComctlClasses() {
  static std::once_flag once;
  // The provider may be called repeatedly or from several threads, and the classes are to be
  // registered once.
  std::call_once(once, [] {
    // CS_DBLCLKS is what makes a window get double-click messages; controls without it see two
    // single clicks. CS_SAVEBITS suits tooltips, as it lets the system restore what a short-lived
    // window covered.
    RegisterSystemClass(WC_LISTVIEWW, ListViewProc, CS_DBLCLKS, 0);
    RegisterSystemClass(WC_HEADERW, HeaderProc, CS_DBLCLKS, 0);
    RegisterSystemClass(WC_TABCONTROLW, TabProc, CS_DBLCLKS, 0);
    RegisterSystemClass(UPDOWN_CLASSW, UpDownProc, 0, 0);
    RegisterSystemClass(TRACKBAR_CLASSW, TrackbarProc, 0, 0);
    RegisterSystemClass(PROGRESS_CLASSW, ProgressProc, 0, 0);
    RegisterSystemClass(TOOLTIPS_CLASSW, TooltipProc, CS_SAVEBITS, 0);
    RegisterSystemClass(ANIMATE_CLASSW, AnimateProc, 0, 0);
    RegisterSystemClass(HOTKEY_CLASSW, PlainControlProc, 0, 0);
    RegisterSystemClass(STATUSCLASSNAMEW, StatusBarProc, CS_DBLCLKS, 0);
    RegisterSystemClass(TOOLBARCLASSNAMEW, ToolbarProc, CS_DBLCLKS, 0);
    RegisterSystemClass(WC_TREEVIEWW, TreeViewProc, CS_DBLCLKS, 0);
  });
}

// The constructor of g_installer runs during static initialisation and hands over the function, so
// no start-up code has to name these controls. The classes themselves are registered when the
// provider is called.
struct ProviderInstaller {
  ProviderInstaller() { SetClassProvider(&RegisterComctlClasses); }
} g_installer;

// ---------------------------------------------------------------- image lists

// An image list keeps each image as an icon of the list's size: its colour
// image and its mask (1 = transparent; all 0 for a list without ILC_MASK).
struct ImageList {
  // Fixed at creation and above 0, because ImageList_Create refuses other sizes. AddStrip divides
  // by cx and relies on that.
  int cx, cy;
  UINT flags;
  // The list owns these icons; removing, replacing or destroying must pass them to DestroyIcon.
  std::vector<HICON> images;
  COLORREF bk = CLR_NONE;
};
// Guards g_lists and g_nextList. It is not recursive, so code that holds it must not call an
// ImageList_ function, which would take it again.
std::mutex g_listsMu;
std::map<uintptr_t, ImageList> g_lists;
// Handles are numbers from a growing counter, not addresses. One that was destroyed is not given
// out again and is simply not found in the map.
uintptr_t g_nextList = 0x1A0000;

// Call with g_listsMu held, and use the result just while it stays held: another thread could
// otherwise erase the list behind the pointer.
ImageList* ListOf(HIMAGELIST h) {
  auto it = g_lists.find(reinterpret_cast<uintptr_t>(h));
  return it == g_lists.end() ? nullptr : &it->second;
}

// A memory DC with a bitmap selected for one scope.
struct MemDc {
  // dc has to be declared before old: members are initialised in the order of declaration, and old
  // is obtained by selecting into dc.
  HDC dc;
  HGDIOBJ old;
  explicit MemDc(HBITMAP bm) : dc(CreateCompatibleDC(nullptr)), old(SelectObject(dc, bm)) {}
  ~MemDc() {
    // The bitmap is taken out before the DC goes, which leaves it free to be selected elsewhere or
    // deleted. A bitmap can be in one DC at a time.
    SelectObject(dc, old);
    DeleteDC(dc);
  }
};

// Image i of a strip as an icon of the list's size. The mask comes from the
// mask strip, or from the pixels of maskColor (which then turn black in
// the image), or is empty.
HICON CutImage(const ImageList& l, HBITMAP strip, HBITMAP maskStrip, const COLORREF* maskColor, int i) {
  HBITMAP color = CreateBitmap(l.cx, l.cy, 1, 32, nullptr);
  HBITMAP mask = CreateBitmap(l.cx, l.cy, 1, 1, nullptr);
  {
    // This block ends the three DCs before the icon is made, so neither bitmap is still selected
    // when it is read and deleted below.
    MemDc src(strip), img(color), msk(mask);
    // Images stand side by side in the strip: with a width of 16, image 2 starts at x 32.
    BitBlt(img.dc, 0, 0, l.cx, l.cy, src.dc, i * l.cx, 0, SRCCOPY);
    if ((l.flags & ILC_MASK) && maskStrip) {
      MemDc m(maskStrip);
      BitBlt(msk.dc, 0, 0, l.cx, l.cy, m.dc, i * l.cx, 0, SRCCOPY);
    } else if ((l.flags & ILC_MASK) && maskColor) {
      // Colour to monochrome: the source's background colour becomes 1.
      SetBkColor(img.dc, *maskColor);
      BitBlt(msk.dc, 0, 0, l.cx, l.cy, img.dc, 0, 0, SRCCOPY);
      // Image AND NOT mask: the transparent pixels turn black.
      SetBkColor(img.dc, RGB(255, 255, 255));
      // These colours decide how the one-bit mask expands in the colour image: 1 bits take the
      // background colour and 0 bits the text colour, so the mask arrives as pure white and black.
      SetTextColor(img.dc, RGB(0, 0, 0));
      BitBlt(img.dc, 0, 0, l.cx, l.cy, msk.dc, 0, 0, 0x00220326);
    }
  }
  ICONINFO ii{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&ii);
  // CreateIconIndirect makes its own copies of both bitmaps, so these are deleted whether or not
  // it succeeded.
  DeleteObject(color);
  DeleteObject(mask);
  return icon;
}

int AddStrip(HIMAGELIST list, HBITMAP image, HBITMAP mask, const COLORREF* maskColor) {
  std::lock_guard<std::mutex> lock(g_listsMu);
  ImageList* l = ListOf(list);
  BITMAP bm{};
  // GetObjectW fills the whole structure just for a bitmap, so its size as the answer confirms
  // that image is one before its width is used.
  if (!l || !image || GetObjectW(image, sizeof bm, &bm) != sizeof bm) return -1;
  // A strip of images: as many as the bitmap's width holds.
  int n = std::max(1, bm.bmWidth / l->cx);
  int first = static_cast<int>(l->images.size());
  for (int i = 0; i < n; ++i) {
    HICON icon = CutImage(*l, image, mask, maskColor, i);
    if (!icon) return -1;
    l->images.push_back(icon);
  }
  // The new images have consecutive indexes from this one on.
  return first;
}

}  // namespace

// The working functions have internal linkage; these wrappers give the controls in other files the
// same rules for notifications and texts.
LRESULT SendNotify(HWND ctl, UINT code, NMHDR* hdr) { return Notify(ctl, code, hdr); }
int CopyItemText(const std::u16string& s, LPWSTR buf, int cch) { return CopyOut(s, buf, cch); }
std::u16string ItemTextArg(LPCWSTR s) { return TextOf(s); }

}  // namespace plat::user

namespace {
// Every part themed until a process says otherwise, as on Windows.
std::atomic<DWORD> g_themeFlags{STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS | STAP_ALLOW_WEBCONTENT};
}  // namespace

using namespace plat;
using namespace plat::user;

extern "C" {

void WINAPI InitCommonControls() { EnsureSystemClasses(); }

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
  // The size must match exactly. The requested set of classes does not matter, since they are
  // registered together.
  if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  EnsureSystemClasses();
  return TRUE;
}

void WINAPI SetThemeAppProperties(DWORD flags) { g_themeFlags.store(flags); }

DWORD WINAPI GetThemeAppProperties() { return g_themeFlags.load(); }

// The last two arguments, the initial and growth counts, are ignored: the vector grows as needed.
HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int, int) {
  if (cx <= 0 || cy <= 0) return nullptr;
  std::lock_guard<std::mutex> lock(g_listsMu);
  uintptr_t h = g_nextList += 8;
  g_lists[h] = ImageList{cx, cy, flags, {}, CLR_NONE};
  return reinterpret_cast<HIMAGELIST>(h);
}

BOOL WINAPI ImageList_Destroy(HIMAGELIST list) {
  std::lock_guard<std::mutex> lock(g_listsMu);
  ImageList* l = ListOf(list);
  if (!l) return FALSE;
  for (HICON icon : l->images) DestroyIcon(icon);
  g_lists.erase(reinterpret_cast<uintptr_t>(list));
  return TRUE;
}

int WINAPI ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) { return AddStrip(list, image, mask, nullptr); }

// The address of the parameter tells AddStrip that there is a mask colour, so any colour value,
// black included, can be one. It is used just by a list created with ILC_MASK.
int WINAPI ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask) {
  return AddStrip(list, image, nullptr, &mask);
}

int WINAPI ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
  std::lock_guard<std::mutex> lock(g_listsMu);
  ImageList* l = ListOf(list);
  int count = l ? static_cast<int>(l->images.size()) : 0;
  ICONINFO ii{};
  // GetIconInfo comes last because it creates bitmaps that have to be deleted; a bad list or index
  // returns before there are any.
  if (!l || (index != -1 && (index < 0 || index >= count)) || !GetIconInfo(icon, &ii)) return -1;
  // The list keeps its own copy.
  HICON copy = CreateIconIndirect(&ii);
  DeleteObject(ii.hbmMask);
  // A monochrome icon has no colour bitmap.
  if (ii.hbmColor) DeleteObject(ii.hbmColor);
  // The copy is made before the old icon is touched, so a failure leaves the list as it was.
  if (!copy) return -1;
  if (index == -1) {
    l->images.push_back(copy);
    return count;
  }
  DestroyIcon(l->images[static_cast<size_t>(index)]);
  l->images[static_cast<size_t>(index)] = copy;
  return index;
}

BOOL WINAPI ImageList_Remove(HIMAGELIST list, int index) {
  std::lock_guard<std::mutex> lock(g_listsMu);
  ImageList* l = ListOf(list);
  if (!l) return FALSE;
  // -1 empties the list but keeps its handle and size, so new images can be added.
  if (index == -1) {
    for (HICON icon : l->images) DestroyIcon(icon);
    l->images.clear();
    return TRUE;
  }
  if (index < 0 || index >= static_cast<int>(l->images.size())) return FALSE;
  DestroyIcon(l->images[static_cast<size_t>(index)]);
  // Later images move down by one index, so indexes a caller has stored for them must be adjusted.
  l->images.erase(l->images.begin() + index);
  return TRUE;
}

int WINAPI ImageList_GetImageCount(HIMAGELIST list) {
  std::lock_guard<std::mutex> lock(g_listsMu);
  ImageList* l = ListOf(list);
  return l ? static_cast<int>(l->images.size()) : 0;
}

BOOL WINAPI ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  std::lock_guard<std::mutex> lock(g_listsMu);
  ImageList* l = ListOf(list);
  // Both pointers are required; on FALSE neither is written.
  if (!l || !cx || !cy) return FALSE;
  *cx = l->cx;
  *cy = l->cy;
  return TRUE;
}

COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST list, COLORREF color) {
  std::lock_guard<std::mutex> lock(g_listsMu);
  ImageList* l = ListOf(list);
  if (!l) return CLR_NONE;
  COLORREF old = l->bk;
  l->bk = color;
  return old;
}

BOOL WINAPI ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
  std::lock_guard<std::mutex> lock(g_listsMu);
  ImageList* l = ListOf(list);
  if (!l || index < 0 || index >= static_cast<int>(l->images.size())) return FALSE;
  // The lock is held until the drawing is done, so another thread can't destroy this icon
  // meanwhile.
  HICON icon = l->images[static_cast<size_t>(index)];
  if (style & ILD_MASK) return DrawIconEx(dc, x, y, icon, l->cx, l->cy, 0, nullptr, DI_MASK);
  // Drawn over the list's background colour unless asked to be transparent.
  HBRUSH bk = (!(style & ILD_TRANSPARENT) && l->bk != CLR_NONE) ? CreateSolidBrush(l->bk) : nullptr;
  BOOL ok = DrawIconEx(dc, x, y, icon, l->cx, l->cy, 0, bk, DI_NORMAL);
  if (bk) DeleteObject(bk);
  return ok;
}

}  // extern "C"

namespace plat::ui {

void ClickItem(HWND lv, int index) {
  if (!IsWindow(lv) || !IsWindowEnabled(lv)) return;
  // Moving the focus can notify the parent through NM_SETFOCUS, so the state and the index are
  // looked at only after it.
  SetFocus(lv);
  ListViewState* st = Lv(lv);
  if (!st || index < 0 || index >= static_cast<int>(st->items.size())) return;
  // A plain click selects only the clicked item.
  for (int i = 0; Lv(lv) && i < static_cast<int>(Lv(lv)->items.size()); ++i)
    if (i != index && (Lv(lv)->items[static_cast<size_t>(i)].state & LVIS_SELECTED)) ChangeState(lv, i, 0, LVIS_SELECTED);
  // Sets both bits in one change, so the parent gets one pair of item notifications for this row.
  // NM_CLICK follows when the selection is already up to date.
  SetItemState(lv, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  NMHDR h{};
  Notify(lv, NM_CLICK, &h);
}

void ToggleCheck(HWND lv, int index) {
  ListViewState* st = Lv(lv);
  if (!st || index < 0 || index >= static_cast<int>(st->items.size())) return;
  UINT img = (st->items[static_cast<size_t>(index)].state & LVIS_STATEIMAGEMASK) >> 12;
  // 2 goes to 1, and anything else, including a row without a state image, goes to 2. The change
  // runs through ChangeState, so the parent can refuse it.
  ChangeState(lv, index, INDEXTOSTATEIMAGEMASK(img == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
}

void ClickTab(HWND tab, int index) {
  auto* st = StateOf<TabState>(tab);
  if (!st || !IsWindowEnabled(tab) || index < 0 || index >= static_cast<int>(st->items.size()) || index == st->cur)
    return;
  NMHDR h{};
  // The parent is asked while the old tab is still current, and told by TCN_SELCHANGE once the new
  // one is. Its handler may remove tabs or the control, hence the second check before cur is set.
  if (Notify(tab, TCN_SELCHANGING, &h)) return;  // refused
  st = StateOf<TabState>(tab);
  if (!st || index >= static_cast<int>(st->items.size())) return;
  st->cur = index;
  Notify(tab, TCN_SELCHANGE, &h);
}

void Spin(HWND ud, int steps) {
  if (!IsWindow(ud) || !IsWindowEnabled(ud)) return;
  int dir = steps >= 0 ? 1 : -1;
  for (int k = 0; k < std::abs(steps); ++k) {
    auto* st = StateOf<UpDownState>(ud);
    if (!st) return;
    int v;
    // A number typed into the buddy becomes the starting point. If the text can't be used, the
    // last position serves.
    if (ReadBuddy(ud, &v)) st->pos = v;
    // The up arrow moves towards the range's upper end (the "max" of UDM_SETRANGE).
    int delta = dir * static_cast<int>(st->accel.empty() ? 1 : st->accel[0].nInc);
    // With the default range, lo 100 and hi 0, a step up becomes -1 and so moves towards 0.
    if (st->lo > st->hi) delta = -delta;
    NMUPDOWN nm{};
    nm.iPos = st->pos;
    nm.iDelta = delta;
    // A refusal skips this step alone; the next one asks again.
    if (Notify(ud, UDN_DELTAPOS, &nm.hdr)) continue;  // refused
    st = StateOf<UpDownState>(ud);
    if (!st) return;
    // The step is read back from the structure because the parent may have changed it in its
    // handler.
    long long next = static_cast<long long>(st->pos) + nm.iDelta;
    int lo = std::min(st->lo, st->hi), hi = std::max(st->lo, st->hi);
    // In a range of 0 to 10, a step up from 10 gives 11 and wraps to 0, and a step down from 0
    // wraps to 10. Without UDS_WRAP the clamp below holds the position at the end.
    if (StyleOf(ud) & UDS_WRAP) {
      if (next > hi) next = lo;
      if (next < lo) next = hi;
    }
    st->pos = ClampPos(st, next);
    WriteBuddy(ud);
    HWND parent = ParentOf(ud);
    UINT scroll = (StyleOf(ud) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    // Writing the buddy may have run handlers that destroyed this control, so its state is asked
    // for again before the position is sent.
    if (parent && StateOf<UpDownState>(ud)) {
      SendMessageW(parent, scroll, MAKEWPARAM(SB_THUMBPOSITION, StateOf<UpDownState>(ud)->pos), reinterpret_cast<LPARAM>(ud));
      // Closes the scroll begun by the message before, so a parent that waits for the end of a
      // movement can act.
      SendMessageW(parent, scroll, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(ud));
    }
  }
}

void Slide(HWND tb, int pos) {
  auto* st = StateOf<TrackbarState>(tb);
  if (!st || !IsWindowEnabled(tb)) return;
  st->pos = std::max(st->lo, std::min(pos, st->hi));
  // Kept in a local because the parent may destroy the trackbar while handling one of the messages
  // below; st is not read after this.
  int p = st->pos;
  HWND parent = ParentOf(tb);
  if (!parent) return;
  UINT scroll = (StyleOf(tb) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  // The order is that of a drag with the mouse: moving, released, finished. The position goes in
  // the high word, which holds 16 bits.
  SendMessageW(parent, scroll, MAKEWPARAM(TB_THUMBTRACK, p), reinterpret_cast<LPARAM>(tb));
  SendMessageW(parent, scroll, MAKEWPARAM(TB_THUMBPOSITION, p), reinterpret_cast<LPARAM>(tb));
  SendMessageW(parent, scroll, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(tb));
}

}  // namespace plat::ui
