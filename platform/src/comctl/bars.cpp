// Toolbar and status bar: buttons with their states and commands, parts with
// their texts, the layout along the parent's top or bottom edge, and their
// pictures (the buttons' images from their bitmap strips, the parts' texts).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "comctl/classes.h"
#include "plat/gdi.h"
#include "plat/resource.h"
#include "plat/user.h"
#include "core/text.h"
#include "user/window.h"

namespace plat::user {
namespace {

// ---------------------------------------------------------------- toolbar

struct Button {
  // For a separator this field holds its width instead of an image index, see WidthOf.
  int image = 0;
  int id = 0;
  BYTE state = TBSTATE_ENABLED;
  BYTE style = BTNS_BUTTON;
  DWORD_PTR data = 0;
  // The value as it came in iString, handed back unchanged by TB_GETBUTTON. It may be a small
  // number rather than a pointer, so text holds the string itself.
  INT_PTR string = 0;
  std::u16string text;
  int cx = 0;  // explicit width (TBIF_SIZE), 0 for the default
};

// Images added from one bitmap: the strip's first image index.
struct Strip {
  // The strip covers image indexes first up to, but not including, first + count. These count
  // across the strips of the toolbar, so a strip with first 4 and count 2 holds images 4 and 5.
  int first = 0, count = 0;
  HBITMAP bitmap = nullptr;
  bool owned = false;  // loaded from a module here, deleted with the toolbar
};

struct ToolbarState : ControlState {
  // Deletes only the bitmaps this toolbar loaded itself. A strip handed over by handle still
  // belongs to the caller, and deleting it here would release it twice.
  ~ToolbarState() override {
    for (const Strip& s : strips)
      if (s.owned) DeleteObject(s.bitmap);
  }
  std::vector<Strip> strips;
  std::vector<Button> buttons;
  int bitmapCx = 16, bitmapCy = 15;
  int buttonCx = 23, buttonCy = 22;
  // Running total of the images added so far, which is also the first index of the next strip.
  int images = 0;
  HWND notify = nullptr;  // TB_SETPARENT; the parent by default
  HWND tooltips = nullptr;
  HIMAGELIST imageList = nullptr;
  DWORD exStyle = 0;
};

constexpr int kSeparatorWidth = 8;
constexpr int kToolbarBorder = 2;  // space above and below the buttons

// Gives null for a window without toolbar state; Layout and SetBit test for that before they use
// it.
ToolbarState* Tb(HWND hwnd) { return StateOf<ToolbarState>(hwnd); }

// Searches from the left and returns the first match, or -1. Ids need not be unique: separators
// often share id 0, and then only the leftmost of them can be reached by id.
int IndexOf(const ToolbarState* st, int id) {
  for (size_t i = 0; i < st->buttons.size(); ++i)
    if (st->buttons[i].id == id) return static_cast<int>(i);
  return -1;
}

// The order of the tests matters. A hidden button takes no room even with an explicit width, and
// an explicit width wins over the separator rule. A separator with image 0 gets 8 pixels, one with
// image 12 gets 12.
int WidthOf(const ToolbarState* st, const Button& b) {
  if (b.state & TBSTATE_HIDDEN) return 0;
  if (b.cx) return b.cx;
  if (b.style & BTNS_SEP) return b.image > 0 ? b.image : kSeparatorWidth;
  return st->buttonCx;
}

// Item rectangles: the buttons in one row, left to right.
RECT ItemRect(const ToolbarState* st, size_t index) {
  // The index must be below the button count, which callers check first. Widths are summed on each
  // call, so a hidden or resized button moves its followers at once. With 27-pixel buttons and a
  // default separator at index 2, button 3 starts at 27 + 27 + 8 = 62.
  int x = 0;
  for (size_t i = 0; i < index; ++i) x += WidthOf(st, st->buttons[i]);
  return RECT{x, kToolbarBorder, x + WidthOf(st, st->buttons[index]), kToolbarBorder + st->buttonCy};
}

// Places the toolbar across the full width of its parent. It does nothing for a window without a
// parent or with a style that leaves size or alignment to the owner.
void Layout(HWND tb) {
  ToolbarState* st = Tb(tb);
  DWORD style = StyleOf(tb);
  HWND parent = ParentOf(tb);
  if (!st || !parent || (style & (CCS_NORESIZE | CCS_NOPARENTALIGN))) return;
  RECT pr{};
  GetClientRect(parent, &pr);
  // The default button height of 22 gives a bar of 22 + 2 * 2 = 26 pixels.
  int h = st->buttonCy + 2 * kToolbarBorder;
  // CCS_BOTTOM consists of two bits, one of which is CCS_TOP, so the masked value has to be
  // compared with the whole constant. A plain non-zero test would also take a top toolbar for a
  // bottom one.
  int y = (style & CCS_BOTTOM) == CCS_BOTTOM ? pr.bottom - h : 0;
  MoveWindow(tb, 0, y, pr.right - pr.left, h, TRUE);
}

// Copies the caller's entries into the button list, before position at. Inserting may move the
// vector's storage, so Button pointers or references taken earlier must not be used afterwards.
bool AddButtons(ToolbarState* st, size_t at, UINT count, const TBBUTTON* src) {
  // The count is unsigned, so a negative number passed through the message becomes huge and is
  // refused here along with a null array.
  if (!src || count > 4096) return false;
  // A position past the end means append; without the clamp the insert iterator would lie outside
  // the vector.
  at = std::min(at, st->buttons.size());
  for (UINT i = 0; i < count; ++i) {
    Button b;
    b.image = src[i].iBitmap;
    b.id = src[i].idCommand;
    b.state = src[i].fsState;
    b.style = src[i].fsStyle;
    b.data = src[i].dwData;
    b.string = src[i].iString;
    // Values that fit in 16 bits are resource numbers or indexes, not addresses, and must not be
    // read as a string. The text then stays empty.
    if (b.string && !IS_INTRESOURCE(reinterpret_cast<LPCWSTR>(b.string)))
      b.text = ItemTextArg(reinterpret_cast<LPCWSTR>(b.string));
    // Adding i keeps the source order: three entries inserted at 2 land at 2, 3 and 4, and the old
    // button 2 moves to 5.
    st->buttons.insert(st->buttons.begin() + static_cast<ptrdiff_t>(at + i), b);
  }
  return true;
}

// Sets or clears state bits of button ID; false when there is none.
LRESULT SetBit(HWND tb, int id, BYTE bit, bool on) {
  // The state is looked up from the window here because ClickToolbarButton calls this as well as
  // the window procedure.
  ToolbarState* st = Tb(tb);
  int i = st ? IndexOf(st, id) : -1;
  if (i < 0) return FALSE;
  Button& b = st->buttons[static_cast<size_t>(i)];
  // Only checking a button releases its neighbours; unchecking one leaves the group as it is, so
  // this message can leave a group with none checked. The run ends at the first button without
  // BTNS_GROUP, so a separator without that style parts two groups.
  if (on && bit == TBSTATE_CHECKED && (b.style & BTNS_GROUP)) {
    // A check group keeps one button checked: the neighbours in the group
    // (the run of group buttons around it) are released.
    for (int k = i - 1; k >= 0 && (st->buttons[static_cast<size_t>(k)].style & BTNS_GROUP); --k)
      st->buttons[static_cast<size_t>(k)].state &= static_cast<BYTE>(~TBSTATE_CHECKED);
    for (size_t k = static_cast<size_t>(i) + 1; k < st->buttons.size() && (st->buttons[k].style & BTNS_GROUP); ++k)
      st->buttons[k].state &= static_cast<BYTE>(~TBSTATE_CHECKED);
  }
  // The bit operations work on int, hence the casts back to BYTE. The loops above skip button i
  // itself, so its own bit is set here.
  b.state = on ? static_cast<BYTE>(b.state | bit) : static_cast<BYTE>(b.state & ~bit);
  InvalidateRect(tb, nullptr, FALSE);
  return TRUE;
}

// Finds the button meant by a TBBUTTONINFOW message. The result points into the button vector and
// holds only until buttons are added or removed.
Button* ByInfo(ToolbarState* st, WPARAM idOrIndex, const TBBUTTONINFOW* info) {
  // A caller's structure may be somewhat shorter than the full one; a null pointer or a smaller
  // cbSize is refused.
  if (!info || info->cbSize < sizeof(TBBUTTONINFOW) - sizeof(int) - 4) return nullptr;
  // TBIF_BYINDEX in the mask decides whether the number is a position or a command id.
  int i = (info->dwMask & TBIF_BYINDEX) ? static_cast<int>(idOrIndex) : IndexOf(st, static_cast<int>(idOrIndex));
  // One range check serves both ways in: the -1 of a failed id search, and an index that is
  // negative or past the end.
  if (i < 0 || static_cast<size_t>(i) >= st->buttons.size()) return nullptr;
  return &st->buttons[static_cast<size_t>(i)];
}

// The toolbar on the button face: each button's image centred on it (one
// pixel down and right while pressed or checked, in a sunken frame), an
// unavailable button's image washed out; separators stay a gap.
void PaintToolbar(HWND tb, const ToolbarState* st, HDC dc) {
  RECT rc{};
  GetClientRect(tb, &rc);
  FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
  // One memory DC serves all the images. If it can't be made, the buttons are still drawn with
  // their frames but without pictures.
  HDC source = CreateCompatibleDC(dc);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  for (size_t i = 0; i < st->buttons.size(); ++i) {
    const Button& b = st->buttons[i];
    if ((b.state & TBSTATE_HIDDEN) || (b.style & BTNS_SEP)) continue;
    RECT r = ItemRect(st, i);
    const bool down = b.state & (TBSTATE_CHECKED | TBSTATE_PRESSED);
    if (down) {
      // The highlight is filled before the edge is drawn, otherwise it would cover the frame. A
      // button that is only pressed gets the frame without the highlight.
      if (b.state & TBSTATE_CHECKED) FillRect(dc, &r, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
      DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    }
    const Strip* strip = nullptr;
    // Strip ranges do not overlap, since each starts at the running image total, so at most one
    // strip matches.
    for (const Strip& s : st->strips)
      if (b.image >= s.first && b.image < s.first + s.count) strip = &s;
    // A strip without a bitmap still owns its image numbers; such a button shows its face and
    // state but no picture.
    if (!strip || !strip->bitmap || !source) continue;
    // Centres the image: a 20-pixel image in a 27-pixel button starts (27 - 20) / 2 = 3 pixels in,
    // or 4 when the button is down.
    const int x = r.left + (r.right - r.left - st->bitmapCx) / 2 + (down ? 1 : 0);
    const int y = r.top + (r.bottom - r.top - st->bitmapCy) / 2 + (down ? 1 : 0);
    // The bitmap is put into the memory DC only for the copy. GDI allows a bitmap in one DC at a
    // time and will not delete one that is still selected, so the old object goes back right
    // after.
    HGDIOBJ old = SelectObject(source, strip->bitmap);
    // Images lie side by side in the strip. Image 5 of a strip that starts at 4, with 16-pixel
    // images, is read from x = 16.
    BitBlt(dc, x, y, st->bitmapCx, st->bitmapCy, source, (b.image - strip->first) * st->bitmapCx, 0, SRCCOPY);
    SelectObject(source, old);
    if (!(b.state & TBSTATE_ENABLED))
      for (int py = y; py < y + st->bitmapCy; ++py)
        for (int px = x; px < x + st->bitmapCx; ++px) {
          // Reads back the pixel that BitBlt has just drawn, so this has to follow the copy. The
          // result is one third image and two thirds face: pure blue on a grey face of 192 becomes
          // (128, 128, 213).
          const COLORREF c = GetPixel(dc, px, py);
          SetPixel(dc, px, py,
                   RGB((GetRValue(c) + 2 * GetRValue(face)) / 3, (GetGValue(c) + 2 * GetGValue(face)) / 3,
                       (GetBValue(c) + 2 * GetBValue(face)) / 3));
        }
  }
  if (source) DeleteDC(source);
}

}  // namespace

// Creates the state at WM_NCCREATE and answers the toolbar messages from it. Messages that find no
// toolbar state go to DefWindowProcW, as does WM_NCCREATE itself once the state is in place.
LRESULT CALLBACK ToolbarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return 0;
  if (msg == WM_NCCREATE) {
    auto st = std::make_unique<ToolbarState>();
    // Until TB_SETPARENT says otherwise, commands go to the window's parent.
    st->notify = w->parent;
    w->control = std::move(st);
  }
  auto* st = dynamic_cast<ToolbarState*>(w->control.get());
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  int id = static_cast<int>(wParam);
  // Computed for every message as if wParam were a command id. It means something only for
  // messages that do carry an id there; those that carry a position test wParam against the button
  // count instead.
  int index = IndexOf(st, id);
  // Null when no button has the id, so the cases below can answer an unknown id without touching
  // the vector.
  auto button = [&]() -> Button* { return index < 0 ? nullptr : &st->buttons[static_cast<size_t>(index)]; };
  switch (msg) {
    case WM_CREATE: Layout(hwnd); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      if (HDC dc = BeginPaint(hwnd, &ps)) PaintToolbar(hwnd, st, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SIZE:
      // The parent passes its WM_SIZE on; the toolbar keeps to the parent's edge.
      if (!(w->style & (CCS_NORESIZE | CCS_NOPARENTALIGN)) && ParentOf(hwnd)) {
        RECT pr{}, r{};
        GetClientRect(ParentOf(hwnd), &pr);
        GetClientRect(hwnd, &r);
        // Lays out again only when the size is wrong. Layout moves the window, which can bring
        // another WM_SIZE, and this test ends that round.
        if (r.right != pr.right || r.bottom != st->buttonCy + 2 * kToolbarBorder) Layout(hwnd);
      }
      return 0;
    case TB_AUTOSIZE: Layout(hwnd); return 0;
    case TB_BUTTONSTRUCTSIZE: return 0;
    case TB_SETBITMAPSIZE:
      st->bitmapCx = LOWORD(lParam);
      st->bitmapCy = HIWORD(lParam);
      // Buttons only grow here, to leave 7 pixels around the image: a 20-pixel image raises the
      // default width of 23 to 27. The default 16 x 15 image gives just the default 23 x 22
      // button.
      st->buttonCx = std::max(st->buttonCx, st->bitmapCx + 7);
      st->buttonCy = std::max(st->buttonCy, st->bitmapCy + 7);
      return TRUE;
    case TB_SETBUTTONSIZE:
      // Unlike TB_SETBITMAPSIZE this may also shrink the buttons, but never below the current
      // image size plus 7. The image size should therefore be set first.
      st->buttonCx = std::max<int>(LOWORD(lParam), st->bitmapCx + 7);
      st->buttonCy = std::max<int>(HIWORD(lParam), st->bitmapCy + 7);
      return TRUE;
    case TB_GETBUTTONSIZE: return MAKELONG(st->buttonCx, st->buttonCy);
    case TB_ADDBITMAP: {
      auto* ab = reinterpret_cast<const TBADDBITMAP*>(lParam);
      if (!ab || wParam > 4096) return -1;
      int first = st->images;
      // The total grows even when no bitmap can be drawn for the strip, so the numbers handed out
      // for later strips stay right. Adding 4 images and then 2 returns 0 and then 4.
      st->images += static_cast<int>(wParam);
      // The system's own strips are not drawn; a null module hands over a
      // bitmap the caller keeps.
      Strip strip{first, static_cast<int>(wParam), nullptr, false};
      if (!ab->hInst) {
        // Without a module, nID is the bitmap handle itself; owned stays false.
        strip.bitmap = reinterpret_cast<HBITMAP>(ab->nID);
      } else if (ab->hInst != HINST_COMMCTRL) {
        strip.bitmap = LoadBitmapW(ab->hInst, MAKEINTRESOURCEW(static_cast<WORD>(ab->nID)));
        strip.owned = strip.bitmap != nullptr;
      }
      st->strips.push_back(strip);
      return first;
    }
    case TB_ADDBUTTONSW: return AddButtons(st, st->buttons.size(), static_cast<UINT>(wParam), reinterpret_cast<const TBBUTTON*>(lParam));
    case TB_INSERTBUTTONW: {
      // A negative position appends. One that is too large is brought back to the end by
      // AddButtons.
      size_t at = static_cast<int>(wParam) < 0 ? st->buttons.size() : static_cast<size_t>(wParam);
      return AddButtons(st, at, 1, reinterpret_cast<const TBBUTTON*>(lParam));
    }
    case TB_DELETEBUTTON:
      // wParam is a position, and being unsigned it fails this test for negative values too.
      if (wParam >= st->buttons.size()) return FALSE;
      st->buttons.erase(st->buttons.begin() + static_cast<ptrdiff_t>(wParam));
      return TRUE;
    case TB_BUTTONCOUNT: return static_cast<LRESULT>(st->buttons.size());
    case TB_COMMANDTOINDEX: return index;
    case TB_GETBUTTON: {
      auto* out = reinterpret_cast<TBBUTTON*>(lParam);
      if (!out || wParam >= st->buttons.size()) return FALSE;
      const Button& b = st->buttons[wParam];
      *out = TBBUTTON{};
      out->iBitmap = b.image;
      out->idCommand = b.id;
      out->fsState = b.state;
      out->fsStyle = b.style;
      out->dwData = b.data;
      out->iString = b.string;
      return TRUE;
    }
    case TB_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r || wParam >= st->buttons.size()) return FALSE;
      *r = ItemRect(st, wParam);
      return TRUE;
    }
    case TB_GETRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r || index < 0) return FALSE;
      *r = ItemRect(st, static_cast<size_t>(index));
      return TRUE;
    }
    // The -1 for an unknown id can't be mistaken for a state, since a state is a byte from 0 to
    // 255.
    case TB_GETSTATE: return button() ? button()->state : -1;
    case TB_SETSTATE:
      if (!button()) return FALSE;
      // Replaces the whole state byte, so bits left out are cleared. It does not go through SetBit
      // and leaves the neighbours in a check group alone.
      button()->state = static_cast<BYTE>(LOWORD(lParam));
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case TB_ENABLEBUTTON: return SetBit(hwnd, id, TBSTATE_ENABLED, LOWORD(lParam) != 0);
    case TB_CHECKBUTTON: return SetBit(hwnd, id, TBSTATE_CHECKED, LOWORD(lParam) != 0);
    case TB_PRESSBUTTON: return SetBit(hwnd, id, TBSTATE_PRESSED, LOWORD(lParam) != 0);
    case TB_HIDEBUTTON: return SetBit(hwnd, id, TBSTATE_HIDDEN, LOWORD(lParam) != 0);
    case TB_INDETERMINATE: return SetBit(hwnd, id, TBSTATE_INDETERMINATE, LOWORD(lParam) != 0);
    case TB_ISBUTTONENABLED: return button() ? (button()->state & TBSTATE_ENABLED) != 0 : 0;
    case TB_ISBUTTONCHECKED: return button() ? (button()->state & TBSTATE_CHECKED) != 0 : 0;
    case TB_ISBUTTONPRESSED: return button() ? (button()->state & TBSTATE_PRESSED) != 0 : 0;
    case TB_ISBUTTONHIDDEN: return button() ? (button()->state & TBSTATE_HIDDEN) != 0 : 0;
    case TB_SETCMDID:
      if (wParam >= st->buttons.size()) return FALSE;
      // Here wParam is the position, not the old id. From the next message on the button answers
      // to the new id only.
      st->buttons[wParam].id = static_cast<int>(lParam);
      return TRUE;
    case TB_GETBUTTONINFOW:
    case TB_SETBUTTONINFOW: {
      auto* info = reinterpret_cast<TBBUTTONINFOW*>(lParam);
      Button* b = ByInfo(st, wParam, info);
      if (!b) return -1;
      // Reading and writing share the lookup above; both touch only the fields named in dwMask.
      if (msg == TB_GETBUTTONINFOW) {
        if (info->dwMask & TBIF_COMMAND) info->idCommand = b->id;
        if (info->dwMask & TBIF_IMAGE) info->iImage = b->image;
        if (info->dwMask & TBIF_STATE) info->fsState = b->state;
        if (info->dwMask & TBIF_STYLE) info->fsStyle = b->style;
        if (info->dwMask & TBIF_LPARAM) info->lParam = b->data;
        // Reports the width in effect rather than the stored cx: a button without an explicit
        // width gives the default, a hidden one gives 0.
        if (info->dwMask & TBIF_SIZE) info->cx = static_cast<WORD>(WidthOf(st, *b));
        if (info->dwMask & TBIF_TEXT) CopyItemText(b->text, info->pszText, info->cchText);
        // The distance from the start of the vector is the button's index, which the caller gets
        // even when it asked by id.
        return static_cast<LRESULT>(b - st->buttons.data());
      }
      if (info->dwMask & TBIF_COMMAND) b->id = info->idCommand;
      if (info->dwMask & TBIF_IMAGE) b->image = info->iImage;
      if (info->dwMask & TBIF_STATE) b->state = info->fsState;
      if (info->dwMask & TBIF_STYLE) b->style = info->fsStyle;
      if (info->dwMask & TBIF_LPARAM) b->data = info->lParam;
      // A width of 0 returns the button to its default width.
      if (info->dwMask & TBIF_SIZE) b->cx = info->cx;
      if (info->dwMask & TBIF_TEXT) b->text = ItemTextArg(info->pszText);
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    }
    case TB_SETPARENT: {
      HWND old = st->notify;
      // Changes only who receives the commands. The window parent, which Layout measures, stays
      // the same.
      st->notify = reinterpret_cast<HWND>(wParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case TB_GETTOOLTIPS: return reinterpret_cast<LRESULT>(st->tooltips);
    case TB_SETTOOLTIPS: st->tooltips = reinterpret_cast<HWND>(wParam); return 0;
    case TB_SETIMAGELIST: {
      HIMAGELIST old = st->imageList;
      st->imageList = reinterpret_cast<HIMAGELIST>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case TB_GETIMAGELIST: return reinterpret_cast<LRESULT>(st->imageList);
    case TB_SETSTYLE: SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(lParam)); return 0;
    case TB_GETSTYLE: return static_cast<LRESULT>(w->style & 0xFFFF);
    case TB_SETEXTENDEDSTYLE: {
      DWORD old = st->exStyle;
      st->exStyle = static_cast<DWORD>(lParam);
      return old;
    }
    case TB_GETEXTENDEDSTYLE: return st->exStyle;
    // The target is a bare handle that may have been destroyed meanwhile, so it is tested before
    // the message is sent on; without a live target the sender gets 0.
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
      // Controls placed on the toolbar (a combo box over a separator) talk
      // to the toolbar's owner through it.
      return st->notify && IsWindow(st->notify) ? SendMessageW(st->notify, msg, wParam, lParam) : 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------- status bar

namespace {

struct Part {
  // The right edge in client pixels; a negative value means up to the bar's right edge.
  int right = -1;
  std::u16string text;
  LPARAM data = 0;  // owner-drawn parts carry data instead of a text
  WORD flags = 0;
};

struct StatusState : ControlState {
  // Holds at least one part: it starts with one, and SB_SETPARTS refuses a count of 0. WM_CREATE
  // and WM_SETTEXT rely on this when they use parts[0] unchecked.
  std::vector<Part> parts{Part{}};
  // Kept apart from the parts, so switching simple mode on and off loses neither text.
  Part simplePart;
  bool simple = false;
  int minHeight = 0;
};

constexpr int kStatusHeight = 22;
constexpr int kStatusBorder = 2;
constexpr int kMaxParts = 256;

void StatusLayout(HWND sb) {
  auto* st = StateOf<StatusState>(sb);
  HWND parent = ParentOf(sb);
  DWORD style = StyleOf(sb);
  if (!st || !parent || (style & (CCS_NORESIZE | CCS_NOPARENTALIGN))) return;
  RECT pr{};
  GetClientRect(parent, &pr);
  // The requested height is for the inside, and the borders are added to it. A minimum of 30 gives
  // 34, while one of 10 gives 14 and so stays at 22.
  int h = std::max(kStatusHeight, st->minHeight + 2 * kStatusBorder);
  // A status bar sits at the bottom unless it asks for the top.
  int y = (style & CCS_BOTTOM) == CCS_TOP ? 0 : pr.bottom - h;
  MoveWindow(sb, 0, y, pr.right - pr.left, h, TRUE);
}

LRESULT SetPartText(Part& p, WPARAM wParam, LPARAM lParam) {
  // The low byte of wParam is the part number and the high byte its drawing flags; wParam 0x0101
  // sets part 1 with flags 0x0100.
  p.flags = static_cast<WORD>(wParam & 0xFF00);
  // An owner-drawn part's lParam is the caller's own value and must not be read as a string.
  // Whichever of data and text is not in use is reset, so nothing old shows through later.
  if (p.flags & SBT_OWNERDRAW) {
    p.data = lParam;
    p.text.clear();
  } else {
    p.data = 0;
    p.text = ItemTextArg(reinterpret_cast<LPCWSTR>(lParam));
  }
  return TRUE;
}

// The status bar on the button face: each part in a sunken frame (none for
// SBT_NOBORDERS) with its text, or the one part of simple mode.
void PaintStatusBar(HWND sb, const StatusState* st, HDC dc) {
  RECT rc{};
  GetClientRect(sb, &rc);
  FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
  // Falls back to the stock GUI font when the bar has been given none.
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(sb, WM_GETFONT, 0, 0));
  HGDIOBJ oldFont = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  const int mode = SetBkMode(dc, TRANSPARENT);
  const COLORREF colour = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  // Draws one part. The frame comes first, so an empty or owner-drawn part still shows its frame
  // before the early return.
  auto part = [&](const Part& p, LONG left, LONG right) {
    RECT r{left, rc.top + kStatusBorder, right, rc.bottom};
    if (!(p.flags & SBT_NOBORDERS)) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    if (p.text.empty() || (p.flags & SBT_OWNERDRAW)) return;
    RECT t{r.left + 4, r.top, r.right - 2, r.bottom};
    // DT_NOPREFIX keeps an ampersand in the text as a character instead of an underline mark.
    DrawTextW(dc, p.text.c_str(), static_cast<int>(p.text.size()), &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  };
  if (st->simple) {
    part(st->simplePart, rc.left, rc.right);
  } else {
    LONG left = rc.left;
    for (const Part& p : st->parts) {
      // Edges are cut at the client width. With edges 300 and 384 in a 400-pixel bar the parts
      // cover 0 to 300 and 300 to 384, and the last 16 pixels stay bare.
      const LONG right = p.right < 0 ? rc.right : std::min<LONG>(p.right, rc.right);
      // A part whose edge does not lie beyond the previous ones has no width and is skipped; left
      // never moves back, so the parts after it do not overlap earlier ones.
      if (right > left) part(p, left, right);
      left = std::max(left, right);
    }
  }
  // The DC gets back its colour, mode and font, as it belongs to whoever asked for the painting.
  SetTextColor(dc, colour);
  SetBkMode(dc, mode);
  SelectObject(dc, oldFont);
}

}  // namespace

LRESULT CALLBACK StatusBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return 0;
  if (msg == WM_NCCREATE) w->control = std::make_unique<StatusState>();
  auto* st = dynamic_cast<StatusState*>(w->control.get());
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      // The window name given at creation becomes the first part's text.
      if (cs && cs->lpszName) st->parts[0].text = ItemTextArg(cs->lpszName);
      StatusLayout(hwnd);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      if (HDC dc = BeginPaint(hwnd, &ps)) PaintStatusBar(hwnd, st, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SIZE: {
      if (!(w->style & (CCS_NORESIZE | CCS_NOPARENTALIGN)) && ParentOf(hwnd)) {
        RECT pr{}, r{};
        GetClientRect(ParentOf(hwnd), &pr);
        GetWindowRect(hwnd, &r);
        POINT pt{r.left, r.top};
        // The window rectangle is in screen coordinates, while the wanted position is in the
        // parent's.
        ScreenToClient(ParentOf(hwnd), &pt);
        int h = std::max(kStatusHeight, st->minHeight + 2 * kStatusBorder);
        bool top = (w->style & CCS_BOTTOM) == CCS_TOP;
        // The position is compared as well as the size, because a parent that only grows taller
        // leaves the bar's size right but its place wrong. A 22-pixel bar has to go from y = 278
        // to 378 when the parent grows from 300 to 400.
        if (r.right - r.left != pr.right || r.bottom - r.top != h || pt.y != (top ? 0 : pr.bottom - h))
          StatusLayout(hwnd);
      }
      return 0;
    }
    case WM_SETTEXT:
      st->parts[0].text = ItemTextArg(reinterpret_cast<LPCWSTR>(lParam));
      // Drops old flags, so a part that was owner-drawn shows this text again. DefWindowProcW then
      // stores the window's own text.
      st->parts[0].flags = 0;
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case SB_SETPARTS: {
      auto* edges = reinterpret_cast<const int*>(lParam);
      if (!edges || wParam == 0 || wParam > kMaxParts) return FALSE;
      // Parts that remain keep their texts and flags; added ones start empty.
      st->parts.resize(wParam);
      for (size_t i = 0; i < wParam; ++i) st->parts[i].right = edges[i];
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    }
    case SB_GETPARTS: {
      auto* edges = reinterpret_cast<int*>(lParam);
      // Writes no more edges than the caller has room for or the bar has. The return value is the
      // full count, so a null pointer simply asks for the number.
      if (edges)
        for (size_t i = 0; i < std::min<size_t>(wParam, st->parts.size()); ++i) edges[i] = st->parts[i].right;
      return static_cast<LRESULT>(st->parts.size());
    }
    case SB_SETTEXTW: {
      size_t part = wParam & 0xFF;
      if (part == SB_SIMPLEID) return SetPartText(st->simplePart, wParam, lParam);
      if (part >= st->parts.size()) return FALSE;
      // This only marks the bar for a later WM_PAINT, which will find the new text already set.
      InvalidateRect(hwnd, nullptr, FALSE);
      return SetPartText(st->parts[part], wParam, lParam);
    }
    case SB_GETTEXTW:
    case SB_GETTEXTLENGTHW: {
      size_t part = wParam & 0xFF;
      const Part* p = part == SB_SIMPLEID ? &st->simplePart : part < st->parts.size() ? &st->parts[part] : nullptr;
      if (!p) return 0;
      if (p->flags & SBT_OWNERDRAW) return msg == SB_GETTEXTW ? p->data : 0;
      if (msg == SB_GETTEXTW && lParam) {
        // The caller's buffer holds the whole text (it asks the length first).
        auto* buf = reinterpret_cast<LPWSTR>(lParam);
        std::memcpy(buf, p->text.data(), p->text.size() * sizeof(WCHAR));
        buf[p->text.size()] = 0;
      }
      // Length in the low word, flags in the high word. The length is capped so that a long text
      // can't spill into the flags.
      return MAKELONG(static_cast<WORD>(std::min<size_t>(p->text.size(), 0xFFFF)), p->flags);
    }
    case SB_GETRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r || wParam >= st->parts.size()) return FALSE;
      RECT c{};
      GetClientRect(hwnd, &c);
      int left = wParam == 0 ? 0 : st->parts[wParam - 1].right;
      // With edges 334 and 384, part 1 spans 336 to 384. The maximum below keeps a very narrow
      // part from getting a right edge left of its left one.
      int right = st->parts[wParam].right < 0 ? c.right : st->parts[wParam].right;
      *r = RECT{left + kStatusBorder, kStatusBorder, std::max(left + kStatusBorder, right), c.bottom};
      return TRUE;
    }
    case SB_GETBORDERS: {
      auto* b = reinterpret_cast<int*>(lParam);
      // The caller's array must have room for three ints.
      if (!b) return FALSE;
      b[0] = 0;
      b[1] = kStatusBorder;
      b[2] = kStatusBorder;
      return TRUE;
    }
    // Only stored here; the height changes at the next layout, for instance when the parent passes
    // WM_SIZE on.
    case SB_SETMINHEIGHT: st->minHeight = static_cast<int>(wParam); return 0;
    case SB_SIMPLE: st->simple = wParam != 0; InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case SB_ISSIMPLE: return st->simple;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace plat::user

using namespace plat::user;

extern "C" {

// Creates the toolbar and sets it up through its own messages, in an order that matters. Returns
// null if the window can't be made.
HWND WINAPI CreateToolbarEx(HWND parent, DWORD style, UINT id, int bitmaps, HINSTANCE bmInst, UINT_PTR bmId,
                            LPCTBBUTTON buttons, int count, int dxButton, int dyButton, int dxBitmap, int dyBitmap,
                            UINT structSize) {
  EnsureSystemClasses();
  HWND tb = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, style | WS_CHILD, 0, 0, 100, 30, parent,
                            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
  if (!tb) return nullptr;
  SendMessageW(tb, TB_BUTTONSTRUCTSIZE, structSize, 0);
  // The image size goes before the button size, since each request is measured against the current
  // image size. For 10-pixel images in 20-pixel buttons this order gives 20; the other way round
  // the default 16-pixel image would force 23. A zero in either pair leaves the defaults.
  if (dxBitmap && dyBitmap) SendMessageW(tb, TB_SETBITMAPSIZE, 0, MAKELPARAM(dxBitmap, dyBitmap));
  if (dxButton && dyButton) SendMessageW(tb, TB_SETBUTTONSIZE, 0, MAKELPARAM(dxButton, dyButton));
  if (bitmaps > 0) {
    TBADDBITMAP ab{bmInst, bmId};
    SendMessageW(tb, TB_ADDBITMAP, static_cast<WPARAM>(bitmaps), reinterpret_cast<LPARAM>(&ab));
  }
  if (buttons && count > 0) SendMessageW(tb, TB_ADDBUTTONSW, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buttons));
  // WM_CREATE laid the bar out with the default button size, so it is laid out again now that the
  // sizes are known.
  SendMessageW(tb, TB_AUTOSIZE, 0, 0);
  return tb;
}

HWND WINAPI CreateStatusWindowW(LONG style, LPCWSTR text, HWND parent, UINT id) {
  EnsureSystemClasses();
  // The zero size is replaced in WM_CREATE, where StatusLayout fits the bar to its parent unless
  // the style forbids it.
  return CreateWindowExW(0, STATUSCLASSNAMEW, text, static_cast<DWORD>(style) | WS_CHILD, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
}

}  // extern "C"

namespace plat::ui {

// Acts as a user's click would: a disabled, hidden or separator button, or a disabled toolbar,
// gives no change and no command.
void ClickToolbarButton(HWND tb, int id) {
  auto* st = StateOf<ToolbarState>(tb);
  if (!st || !IsWindowEnabled(tb)) return;
  int i = IndexOf(st, id);
  if (i < 0) return;
  const Button& b = st->buttons[static_cast<size_t>(i)];
  if (!(b.state & TBSTATE_ENABLED) || (b.state & TBSTATE_HIDDEN) || (b.style & BTNS_SEP)) return;
  if (b.style & BTNS_CHECK) {
    // A checked button of a group stays checked; any other toggles.
    bool checked = (b.state & TBSTATE_CHECKED) != 0;
    if (!(checked && (b.style & BTNS_GROUP))) SetBit(tb, id, TBSTATE_CHECKED, !checked);
  }
  // The state is fetched again after SetBit, so that the window is checked anew before notify is
  // read.
  st = StateOf<ToolbarState>(tb);
  if (!st || !st->notify) return;
  // Sent after the check state has changed, so a handler that asks for it sees the new one. The id
  // travels in 16 bits and should stay below 65536.
  SendMessageW(st->notify, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(tb));
}

}  // namespace plat::ui
