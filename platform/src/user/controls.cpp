// The standard controls: button, static, edit, list box, combo box and scroll
// bar. Each keeps its state and notifies its parent in the order Windows does.
#include <algorithm>
#include <cstring>

#include "core/text.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "user/look.h"
#include "user/window.h"

namespace plat::user {
namespace {

// Here cch counts the terminator: "Hello" with cch 5 copies "Hell" and a zero and returns 4. With
// no buffer or cch 0 nothing is written, since there would be no room even for the terminator.
LRESULT CopyText(const std::u16string& s, WPARAM cch, LPARAM buf) {
  if (!buf || cch == 0) return 0;
  size_t n = std::min<size_t>(s.size(), cch - 1);
  std::memcpy(reinterpret_cast<WCHAR*>(buf), s.data(), n * sizeof(WCHAR));
  reinterpret_cast<WCHAR*>(buf)[n] = 0;
  return static_cast<LRESULT>(n);
}

// Text of a WM_SETTEXT/WM_NCCREATE argument, with the ordinal form (0xFFFF, n) read as empty.
std::u16string TextArg(LPCWSTR s) {
  // The order of the tests matters: an integer resource id is not a pointer, so it has to be ruled
  // out before s[0] is read.
  if (!s || IS_INTRESOURCE(s) || s[0] == 0xFFFF) return std::u16string();
  return std::u16string(WView(s));
}

// Only marks the window for painting; the drawing itself happens when WM_PAINT arrives.
void Repaint(HWND hwnd) { InvalidateRect(hwnd, nullptr, TRUE); }

// The size of an icon or a bitmap; false when IMAGE is neither.
bool ImageSize(HANDLE image, bool* bitmap, int* w, int* h) {
  BITMAP bm{};
  ICONINFO ii{};
  *bitmap = image && GetObjectType(image) == OBJ_BITMAP && GetObjectW(image, sizeof bm, &bm) == sizeof bm;
  if (*bitmap) {
    *w = bm.bmWidth;
    *h = bm.bmHeight;
    return true;
  }
  if (!image || !GetIconInfo(static_cast<HICON>(image), &ii)) return false;
  // An icon is measured by its mask. An icon without a colour bitmap keeps two masks stacked in
  // one bitmap, so a mask of 32 by 64 means an icon of 32 by 32.
  GetObjectW(ii.hbmMask, sizeof bm, &bm);
  *w = bm.bmWidth;
  *h = ii.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
  // GetIconInfo makes new bitmaps for the caller, which would leak if they were not deleted here.
  // The icon itself is untouched.
  DeleteObject(ii.hbmMask);
  if (ii.hbmColor) DeleteObject(ii.hbmColor);
  return true;
}

// Draws a control's image, an icon or a bitmap, at the top left or centred
// in RC.
void DrawImage(HDC dc, const RECT& rc, HANDLE image, bool centre) {
  bool bitmap = false;
  int w = 0, h = 0;
  if (!dc || !ImageSize(image, &bitmap, &w, &h) || w <= 0) return;
  // An image larger than the rectangle gets a negative offset and hangs over evenly: 16 pixels in
  // a width of 10 start at left - 3.
  const int x = centre ? rc.left + (rc.right - rc.left - w) / 2 : rc.left;
  const int y = centre ? rc.top + (rc.bottom - rc.top - h) / 2 : rc.top;
  if (bitmap) {
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, image);
    BitBlt(dc, x, y, w, h, mem, 0, 0, SRCCOPY);
    // The caller's bitmap has to leave the memory DC before the DC is deleted, as the control goes
    // on using it.
    SelectObject(mem, old);
    DeleteDC(mem);
  } else {
    // Width and height 0 without DI_DEFAULTSIZE draw the icon at its own size, which is the size
    // the centring above was worked out from.
    DrawIconEx(dc, x, y, static_cast<HICON>(image), 0, 0, 0, nullptr, DI_NORMAL);
  }
}


// The DrawText alignment a button's or static's style asks for.
UINT ButtonTextFormat(DWORD style, UINT horizontal, bool multiline) {
  // HORIZONTAL is the alignment used when the style names none: push buttons pass DT_CENTER, check
  // boxes and radio buttons DT_LEFT. BS_CENTER is the left and right bits together, so the masked
  // value is compared whole and not bit by bit.
  UINT f = multiline ? DT_WORDBREAK : DT_SINGLELINE;
  switch (style & BS_CENTER) {
    case BS_LEFT: f |= DT_LEFT; break;
    case BS_RIGHT: f |= DT_RIGHT; break;
    case BS_CENTER: f |= DT_CENTER; break;
    default: f |= horizontal; break;
  }
  // DrawText honours vertical alignment for single lines only, so a multi-line label gets no such
  // flag and DrawLabel moves its rectangle instead.
  if (!multiline) {
    switch (style & BS_VCENTER) {
      case BS_TOP: f |= DT_TOP; break;
      case BS_BOTTOM: f |= DT_BOTTOM; break;
      default: f |= DT_VCENTER; break;
    }
  }
  return f;
}

// Text drawn into R with the format, vertically centred when it takes
// several lines (DrawText centres single lines only).
void DrawLabel(HDC dc, const std::u16string& text, RECT r, UINT format) {
  if (text.empty()) return;
  if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
    RECT calc = r;
    // DT_CALCRECT measures without drawing. Text 26 high in a rectangle 40 high moves the top down
    // by 7; text that is too high keeps the top, so its first lines stay visible.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &calc, format | DT_CALCRECT);
    const int h = calc.bottom - calc.top;
    if (h < r.bottom - r.top) r.top += (r.bottom - r.top - h) / 2;
  }
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
}

// ---------------------------------------------------------------- button

struct ButtonState : ControlState {
  // One of BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE (0, 1, 2). It is changed through
  // BM_SETCHECK, also by the button's own clicks, so the repaint is in one place.
  UINT check = BST_UNCHECKED;
  bool pushed = false;
  bool focused = false;
  // Not owned: nothing here frees it, and BM_SETIMAGE hands the previous handle back to its
  // sender.
  HANDLE image = nullptr;
};

// The type is a number in the low bits of the style, not a set of flags, so it must be compared
// for equality after masking.
UINT ButtonType(DWORD style) { return style & BS_TYPEMASK; }

bool IsCheckType(UINT t) {
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_RADIOBUTTON || t == BS_3STATE || t == BS_AUTO3STATE ||
         t == BS_AUTORADIOBUTTON;
}

// Carries out a completed click. The auto types change their mark before the parent gets
// BN_CLICKED, so a handler that asks for the state reads the new one. The other types change
// nothing themselves and leave the mark to the parent.
void ButtonClicked(HWND hwnd) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return;
  auto* st = dynamic_cast<ButtonState*>(w->control.get());
  if (!st) return;
  switch (ButtonType(w->style)) {
    case BS_AUTOCHECKBOX:
      SendMessageW(hwnd, BM_SETCHECK, st->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
      break;
    case BS_AUTO3STATE:
      // Cycles unchecked, checked, indeterminate and back: 0, 1, 2, 0.
      SendMessageW(hwnd, BM_SETCHECK, (st->check + 1) % 3, 0);
      break;
    case BS_AUTORADIOBUTTON: {
      // Checks this one and clears the other auto radio buttons of its group.
      HWND parent = w->parent;
      HWND cur = hwnd;
      // The walk ends when it comes round to this button. The bound keeps a walk that never
      // returns to it from looping forever.
      for (int guard = 0; guard < 1000; ++guard) {
        cur = GetNextDlgGroupItem(parent, cur, FALSE);
        if (!cur || cur == hwnd) break;
        if (ButtonType(StyleOf(cur)) == BS_AUTORADIOBUTTON) SendMessageW(cur, BM_SETCHECK, BST_UNCHECKED, 0);
      }
      // Invisible or disabled group members are skipped by the walk above;
      // clear them too by scanning the group directly.
      if (WindowPtr p = Lookup(parent)) {
        // A copy, because the messages sent below run window procedures that could change the
        // parent's own list during the loop.
        const auto kids = p->children;
        auto it = std::find(kids.begin(), kids.end(), hwnd);
        if (it != kids.end()) {
          // The group runs from the nearest WS_GROUP sibling at or before this button up to the
          // next one after it. With children A (WS_GROUP), B, C, D (WS_GROUP) and a click on C,
          // the start moves back to A, and the loop handles A and B, skips C and stops at D.
          size_t i = static_cast<size_t>(it - kids.begin());
          size_t s = i;
          while (s > 0 && !(StyleOf(kids[s]) & WS_GROUP)) --s;
          for (size_t j = s; j < kids.size(); ++j) {
            if (j > s && (StyleOf(kids[j]) & WS_GROUP)) break;
            if (kids[j] != hwnd && ButtonType(StyleOf(kids[j])) == BS_AUTORADIOBUTTON)
              SendMessageW(kids[j], BM_SETCHECK, BST_UNCHECKED, 0);
          }
        }
      }
      // Set after the others are cleared, so the group never shows two marks because of this
      // click.
      SendMessageW(hwnd, BM_SETCHECK, BST_CHECKED, 0);
      break;
    }
  }
  NotifyParent(hwnd, BN_CLICKED);
}

// Chooses between owner-drawn, group box, push button and marked button, and returns after the
// first that applies. ParentColours comes before the text and background in each look drawn here,
// as the parent may supply other colours.
void PaintButton(HWND hwnd, const Window& w, const ButtonState& st, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  const UINT type = ButtonType(w.style);
  const bool enabled = IsWindowEnabled(hwnd);
  const COLORREF ink = enabled ? look::Sys(COLOR_BTNTEXT) : look::Sys(COLOR_GRAYTEXT);
  // An owner-drawn button leaves before anything is painted, background included: its whole face
  // is the parent's work.
  if (type == BS_OWNERDRAW) {
    const UINT state = (st.pushed ? ODS_SELECTED : 0) | (st.focused ? ODS_FOCUS : 0);
    SendDrawItem(hwnd, ODT_BUTTON, 0, ODA_DRAWENTIRE, state, 0, rc, dc);
    return;
  }
  // A group box also passes this test, since it is no check type, so its branch has to stay ahead
  // of the push-button branch.
  const bool pushLike = !IsCheckType(type) || (w.style & BS_PUSHLIKE);
  if (type == BS_GROUPBOX) {
    look::ParentColours(hwnd, dc, WM_CTLCOLORSTATIC, rc, ink, look::Sys(COLOR_BTNFACE));
    look::TextScope text(hwnd, dc);
    SIZE ext{};
    GetTextExtentPoint32W(dc, w.text.c_str(), static_cast<int>(w.text.size()), &ext);
    // The frame's top edge runs through the middle of the caption: a caption 13 high puts it 6
    // below the top.
    const int mid = ext.cy / 2;
    look::EtchedFrame(dc, {rc.left, rc.top + mid, rc.right, rc.bottom});
    if (!w.text.empty()) {
      // Blanks the frame line behind the caption. The patch starts 6 from the left and the text 8,
      // and the patch ends at 10 plus the text width, which leaves 2 pixels on either side. A long
      // caption is cut 6 before the right edge.
      RECT t{rc.left + 6, rc.top, std::min<LONG>(rc.right - 6, rc.left + 10 + ext.cx), rc.top + ext.cy};
      look::Fill(dc, t, GetBkColor(dc));
      t.left += 2;
      DrawTextW(dc, w.text.c_str(), static_cast<int>(w.text.size()), &t, DT_LEFT | DT_TOP | DT_SINGLELINE);
    }
    return;
  }
  if (pushLike) {
    look::ParentColours(hwnd, dc, WM_CTLCOLORBTN, rc, ink, look::Sys(COLOR_BTNFACE));
    // A check box or radio button with BS_PUSHLIKE stays down for as long as it is checked, not
    // just while the mouse holds it.
    const bool pushed = st.pushed || (IsCheckType(type) && st.check == BST_CHECKED);
    look::PushFace(dc, rc, pushed, type == BS_DEFPUSHBUTTON, enabled);
    RECT inner = rc;
    InflateRect(&inner, -3, -2);
    if (st.image) {
      DrawImage(dc, inner, st.image, true);
    } else {
      look::TextScope text(hwnd, dc);
      SetTextColor(dc, ink);
      DrawLabel(dc, w.text, inner, ButtonTextFormat(w.style, DT_CENTER, (w.style & BS_MULTILINE) != 0));
    }
    if (st.focused) {
      RECT f = rc;
      InflateRect(&f, -3, -3);
      DrawFocusRect(dc, &f);
    }
    return;
  }
  // Check boxes and radio buttons: the mark beside the text.
  look::ParentColours(hwnd, dc, WM_CTLCOLORSTATIC, rc, ink, look::Sys(COLOR_BTNFACE));
  constexpr int kMark = 13;
  const bool right = (w.style & BS_LEFTTEXT) != 0;
  const bool multi = (w.style & BS_MULTILINE) != 0;
  // Centres the 13-pixel mark: in a height of 23 it starts 5 below the top. Single-line buttons
  // may move it to the top or bottom by style, so that it stays level with their text.
  int top = rc.top + (rc.bottom - rc.top - kMark) / 2;
  if (!multi && (w.style & BS_VCENTER) == BS_TOP) top = rc.top;
  if (!multi && (w.style & BS_VCENTER) == BS_BOTTOM) top = rc.bottom - kMark;
  const RECT box = right ? RECT{rc.right - kMark, top, rc.right, top + kMark} : RECT{rc.left, top, rc.left + kMark, top + kMark};
  if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
    look::RadioMark(dc, box, st.check == BST_CHECKED, enabled);
  else
    look::CheckMark(dc, box, st.check, enabled);
  // The label keeps 4 pixels clear of the mark: with the mark on the left the text area starts at
  // 17. BS_LEFTTEXT mirrors the arrangement.
  RECT label = right ? RECT{rc.left, rc.top, rc.right - kMark - 4, rc.bottom} : RECT{rc.left + kMark + 4, rc.top, rc.right, rc.bottom};
  if (st.image) {
    DrawImage(dc, label, st.image, false);
    return;
  }
  look::TextScope text(hwnd, dc);
  DrawLabel(dc, w.text, label, ButtonTextFormat(w.style, DT_LEFT, multi));
}

}  // namespace

// Asks the owner to draw an item (WM_DRAWITEM) on DC, or, outside a paint,
// on the control's DC.
void SendDrawItem(HWND ctl, UINT type, UINT itemId, UINT action, UINT state, ULONG_PTR data, RECT rc,
                  HDC dc) {
  // Quietly does nothing for a control that is not a child, as there would be no parent to draw
  // it. Buttons, statics, list boxes and combo boxes all come through here.
  WindowPtr w = Lookup(ctl);
  if (!w || !(w->style & WS_CHILD)) return;
  DRAWITEMSTRUCT dis{};
  dis.CtlType = type;
  dis.CtlID = static_cast<UINT>(w->id);
  dis.itemID = itemId;
  dis.itemAction = action;
  // The disabled state is added here from the window style, so callers pass only selection, focus
  // and the like.
  dis.itemState = state | ((w->style & WS_DISABLED) ? ODS_DISABLED : 0);
  dis.hwndItem = ctl;
  dis.rcItem = rc;
  dis.itemData = data;
  // A DC obtained here is released at the end; one passed in still belongs to the caller's paint.
  dis.hDC = dc ? dc : GetDC(ctl);
  // The owner draws with the control's font selected.
  const HGDIOBJ font = dis.hDC ? SelectObject(dis.hDC, look::FontOf(ctl)) : nullptr;
  SendMessageW(w->parent, WM_DRAWITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&dis));
  // The owner's handler may have destroyed the control, so the old font is put back only while the
  // window still exists.
  if (dis.hDC && IsWindow(ctl)) SelectObject(dis.hDC, font);
  if (!dc && dis.hDC) ReleaseDC(ctl, dis.hDC);
}

// WM_NCCREATE attaches the ButtonState that the other messages work on; without one they go to the
// default procedure. Mouse and keyboard messages end in ButtonClicked, which is where BN_CLICKED
// is sent.
LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return 0;
  if (msg == WM_NCCREATE) {
    w->control = std::make_unique<ButtonState>();
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    w->text = cs ? TextArg(cs->lpszName) : std::u16string();
    return TRUE;
  }
  auto* st = dynamic_cast<ButtonState*>(w->control.get());
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  UINT type = ButtonType(w->style);
  switch (msg) {
    case WM_GETDLGCODE:
      // Tells the dialog code how to treat the button: the push types can give up or take over the
      // default border, radio buttons take part in group selection, and a group box counts as
      // static because it takes no input.
      switch (type) {
        case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
      }
      return DLGC_BUTTON;
    case BM_GETCHECK: return IsCheckType(type) ? st->check : 0;
    case BM_SETCHECK: {
      if (!IsCheckType(type)) return 0;
      UINT v = static_cast<UINT>(wParam) & 3;
      // On a two-state type a request for BST_INDETERMINATE (2) is stored as BST_CHECKED (1).
      if (v == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) v = BST_CHECKED;
      if (v == 3) v = BST_INDETERMINATE;
      // Setting the state it already has causes no repaint, which matters when a radio group
      // clears buttons that are mostly clear already.
      if (v != st->check) {
        st->check = v;
        Repaint(hwnd);
      }
      return 0;
    }
    case BM_GETSTATE:
      // The check value and the two flags use separate bits: checked (1), pushed (4) and focused
      // (8) together give 13.
      return (IsCheckType(type) ? st->check : 0) | (st->pushed ? BST_PUSHED : 0) | (st->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
      st->pushed = wParam != 0;
      Repaint(hwnd);
      return 0;
    case BM_SETSTYLE:
      // Replaces the button's own style bits in the low word. The high word holds the window's
      // general styles, such as WS_CHILD and WS_DISABLED, and has to survive.
      w->style = (w->style & 0xFFFF0000u) | LOWORD(wParam);
      if (lParam) Repaint(hwnd);
      return 0;
    case BM_SETIMAGE: {
      HANDLE old = st->image;
      st->image = reinterpret_cast<HANDLE>(lParam);
      Repaint(hwnd);
      return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE: return reinterpret_cast<LRESULT>(st->image);
    case BM_CLICK:
      // Tested here because a sent message reaches a disabled window all the same. After that the
      // click takes the path of a real one: focus, press, release, notification.
      if (w->style & WS_DISABLED) return 0;
      SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, 0);
      SendMessageW(hwnd, WM_LBUTTONUP, 0, 0);
      return 0;
    case WM_LBUTTONDOWN:
      if (type == BS_GROUPBOX) return 0;
      SetFocus(hwnd);
      // The press only arms the button. The click is reported by WM_LBUTTONUP, and the capture
      // makes sure this window receives that release.
      st->pushed = true;
      SetCapture(hwnd);
      return 0;
    case WM_LBUTTONUP:
      // A release without a press before it, or after the focus was lost in between, is not a
      // click.
      if (!st->pushed) return 0;
      // Cleared before the parent is told, so a handler of BN_CLICKED finds the button up again,
      // and a second release cannot click twice.
      st->pushed = false;
      ReleaseCapture();
      if (IsWindow(hwnd)) ButtonClicked(hwnd);
      return 0;
    case WM_KEYUP:
      // The space bar clicks when it is let go; no pressed state is kept for it.
      if (wParam == VK_SPACE && type != BS_GROUPBOX) ButtonClicked(hwnd);
      return 0;
    case WM_SETFOCUS:
      st->focused = true;
      if (w->style & BS_NOTIFY) NotifyParent(hwnd, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      st->focused = false;
      // Losing the focus disarms a pressed button, so the release that follows does nothing.
      st->pushed = false;
      if (w->style & BS_NOTIFY) NotifyParent(hwnd, BN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      Repaint(hwnd);
      return 0;
    case WM_SETTEXT:
      w->text = TextArg(reinterpret_cast<LPCWSTR>(lParam));
      Repaint(hwnd);
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) PaintButton(hwnd, *w, *st, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------- static

namespace {
struct StaticState : ControlState {
  // Comes from the window's resource at creation or from STM_SETIMAGE and STM_SETICON. It is not
  // freed here, and the set messages return the previous one.
  HANDLE image = nullptr;
};

// Works through the static's types from the ones that need least: owner-drawn, solid rectangles,
// frames and lines, images, and text as whatever is left. Each returns as soon as it is drawn, so
// the text part never sees the others.
void PaintStatic(HWND hwnd, const Window& w, const StaticState& st, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  const DWORD type = w.style & SS_TYPEMASK;
  if (type == SS_OWNERDRAW) {
    SendDrawItem(hwnd, ODT_STATIC, 0, ODA_DRAWENTIRE, 0, 0, rc, dc);
    return;
  }
  const bool enabled = IsWindowEnabled(hwnd);
  const COLORREF ink = enabled ? look::Sys(COLOR_WINDOWTEXT) : look::Sys(COLOR_GRAYTEXT);
  // These fill the whole area with a fixed system colour, so they are finished before the parent
  // is asked for its colours.
  switch (type) {
    case SS_BLACKRECT: look::Fill(dc, rc, look::Sys(COLOR_3DDKSHADOW)); return;
    case SS_GRAYRECT: look::Fill(dc, rc, look::Sys(COLOR_BTNSHADOW)); return;
    case SS_WHITERECT: look::Fill(dc, rc, look::Sys(COLOR_BTNHIGHLIGHT)); return;
    default: break;
  }
  look::ParentColours(hwnd, dc, WM_CTLCOLORSTATIC, rc, ink, look::Sys(COLOR_BTNFACE));
  if (w.style & SS_SUNKEN) look::SunkenEdge(dc, &rc);
  switch (type) {
    case SS_BLACKFRAME: look::Frame(dc, rc, look::Sys(COLOR_3DDKSHADOW)); return;
    case SS_GRAYFRAME: look::Frame(dc, rc, look::Sys(COLOR_BTNSHADOW)); return;
    case SS_WHITEFRAME: look::Frame(dc, rc, look::Sys(COLOR_BTNHIGHLIGHT)); return;
    case SS_ETCHEDHORZ: look::EtchedLine(dc, rc.left, rc.top, rc.right, rc.top); return;
    case SS_ETCHEDVERT: look::EtchedLine(dc, rc.left, rc.top, rc.left, rc.bottom); return;
    case SS_ETCHEDFRAME: look::EtchedFrame(dc, rc); return;
    case SS_ICON:
    case SS_BITMAP: DrawImage(dc, rc, st.image, (w.style & SS_CENTERIMAGE) != 0); return;
    default: break;
  }
  // Without SS_NOPREFIX an '&' underlines the letter after it, as in a dialog label.
  UINT format = DT_EXPANDTABS | ((w.style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
  switch (type) {
    case SS_CENTER: format |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format |= DT_RIGHT | DT_WORDBREAK; break;
    case SS_LEFTNOWORDWRAP:
    case SS_SIMPLE: format |= DT_LEFT | DT_SINGLELINE; break;
    default: format |= DT_LEFT | DT_WORDBREAK; break;
  }
  // On a text static SS_CENTERIMAGE means centred vertically. DrawText does that for single lines
  // only, so word wrapping has to go.
  if (w.style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  // The ellipsis styles share two bits, and SS_WORDELLIPSIS has both set, so they are told apart
  // by the masked value and not by single bits.
  switch (w.style & SS_ELLIPSISMASK) {
    case SS_ENDELLIPSIS: format |= DT_END_ELLIPSIS; break;
    case SS_PATHELLIPSIS: format |= DT_PATH_ELLIPSIS; break;
    case SS_WORDELLIPSIS: format |= DT_WORD_ELLIPSIS; break;
    default: break;
  }
  look::TextScope text(hwnd, dc);
  DrawTextW(dc, w.text.c_str(), static_cast<int>(w.text.size()), &rc, format);
}
}  // namespace

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return 0;
  if (msg == WM_NCCREATE) {
    auto st = std::make_unique<StaticState>();
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    // The name can be the ordinal form: 0xFFFF followed by a resource number. The number is then
    // loaded as the icon or bitmap and the text stays empty. The integer test must come before the
    // name is read as a string.
    if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) && cs->lpszName[0] == 0xFFFF) {
      LPCWSTR id = MAKEINTRESOURCEW(cs->lpszName[1]);
      DWORD type = w->style & SS_TYPEMASK;
      if (type == SS_ICON) st->image = LoadIconW(cs->hInstance, id);
      if (type == SS_BITMAP) st->image = LoadBitmapW(cs->hInstance, id);
    } else if (cs) {
      w->text = TextArg(cs->lpszName);
    }
    w->control = std::move(st);
    return TRUE;
  }
  auto* st = dynamic_cast<StaticState*>(w->control.get());
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    // Without SS_NOTIFY the static is transparent to the mouse, so a click on a label goes to the
    // window beneath it.
    case WM_NCHITTEST: return (w->style & SS_NOTIFY) ? 1 : -1;  // HTCLIENT : HTTRANSPARENT
    case STM_SETIMAGE:
    case STM_SETICON: {
      HANDLE old = st->image;
      // The two messages carry the handle in different places: STM_SETICON in wParam, STM_SETIMAGE
      // in lParam.
      st->image = reinterpret_cast<HANDLE>(msg == STM_SETICON ? static_cast<LPARAM>(wParam) : lParam);
      Repaint(hwnd);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
    case STM_GETICON: return reinterpret_cast<LRESULT>(st->image);
    case WM_LBUTTONDOWN:
      if (w->style & SS_NOTIFY) NotifyParent(hwnd, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (w->style & SS_NOTIFY) NotifyParent(hwnd, STN_DBLCLK);
      return 0;
    case WM_ENABLE:
      // wParam is nonzero when the window is being enabled.
      if (w->style & SS_NOTIFY) NotifyParent(hwnd, wParam ? STN_ENABLE : STN_DISABLE);
      Repaint(hwnd);
      return 0;
    case WM_SETTEXT:
      w->text = TextArg(reinterpret_cast<LPCWSTR>(lParam));
      Repaint(hwnd);
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) PaintStatic(hwnd, *w, *st, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------- edit

namespace {
struct EditState : ControlState {
  // In UTF-16 units. It bounds what is typed or put in by EM_REPLACESEL; WM_SETTEXT may store
  // more.
  size_t limit = 32767;
  // The two ends are kept as EM_SETSEL gave them, so the start may be the larger one. Code that
  // needs a range takes the minimum and maximum; equal ends mean a bare caret.
  size_t selStart = 0;
  size_t selEnd = 0;
  // Set by EditReplaceSel and by EM_SETMODIFY, cleared again by WM_SETTEXT.
  bool modified = false;
  // Hides the text only while ES_PASSWORD is set too; EM_SETPASSWORDCHAR keeps the two in step.
  WCHAR passwordChar = 0;
  int firstLine = 0;  // the first line a multi-line edit shows
};

// The text area of an edit (inside its frame and scroll bar), the height of
// a line and the number of lines its text takes there.
struct EditLines {
  RECT area{};
  // The defaults also stand in when no DC is to be had: WM_VSCROLL divides by the line height, so
  // it must not be 0.
  int lineHeight = 13;
  int count = 1;
};
// Used for measuring as well as for drawing, so that the counted lines break where the painted
// ones do. DT_NOPREFIX shows an '&' in the text as it is.
UINT EditFormat(DWORD style) {
  UINT f = DT_NOPREFIX | DT_EXPANDTABS;
  if (style & ES_CENTER) f |= DT_CENTER;
  else if (style & ES_RIGHT) f |= DT_RIGHT;
  if (!(style & ES_MULTILINE)) return f | DT_SINGLELINE | DT_VCENTER;
  // A multi-line edit wraps its words unless it scrolls sideways.
  return (style & (ES_AUTOHSCROLL | WS_HSCROLL)) ? f : f | DT_WORDBREAK;
}
// The mask has the length of the text: "abc" shows as "***". The stored text itself is never
// replaced.
std::u16string ShownText(const Window& w, const EditState& st) {
  return st.passwordChar && (w.style & ES_PASSWORD) ? std::u16string(w.text.size(), st.passwordChar) : w.text;
}
EditLines MeasureEdit(HWND hwnd, const Window& w, const EditState& st, HDC dc) {
  EditLines m;
  GetClientRect(hwnd, &m.area);
  // The area loses the frame on all sides, then the scroll bar on the right, then 2 pixels left
  // and right. PaintEdit draws its text in this same area.
  InflateRect(&m.area, -look::FrameWidth(hwnd), -look::FrameWidth(hwnd));
  if (w.style & WS_VSCROLL) m.area.right -= look::ScrollBarWidth();
  InflateRect(&m.area, -2, 0);
  look::TextScope text(hwnd, dc);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  m.lineHeight = std::max<int>(1, tm.tmHeight);
  if (w.style & ES_MULTILINE) {
    const std::u16string t = ShownText(w, st);
    RECT calc = m.area;
    if (!t.empty()) DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &calc, EditFormat(w.style) | DT_CALCRECT);
    // Rounds up, so a last line that shows in part still counts: a height of 40 with lines of 13
    // gives 52 / 13 = 4. Empty text is one line. These are lines as wrapped, while EM_GETLINECOUNT
    // counts line feeds.
    m.count = t.empty() ? 1 : std::max(1, static_cast<int>((calc.bottom - calc.top + m.lineHeight - 1) / m.lineHeight));
  }
  return m;
}
void PaintEdit(HWND hwnd, const Window& w, const EditState& st, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  // A read-only or disabled edit takes a static's colours, both in the message sent to the parent
  // and in the default background.
  const bool enabled = IsWindowEnabled(hwnd), editable = enabled && !(w.style & ES_READONLY);
  look::ParentColours(hwnd, dc, editable ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC, rc,
                      enabled ? look::Sys(COLOR_WINDOWTEXT) : look::Sys(COLOR_GRAYTEXT),
                      editable ? look::Sys(COLOR_WINDOW) : look::Sys(COLOR_BTNFACE));
  const EditLines m = MeasureEdit(hwnd, w, st, dc);
  look::StyleFrame(hwnd, dc, &rc);
  const bool multi = (w.style & ES_MULTILINE) != 0;
  if (w.style & WS_VSCROLL) {
    // The bar is drawn even when all lines fit, but then as disabled. At least one visible line is
    // assumed, however low the window is.
    const int visible = std::max(1, static_cast<int>(m.area.bottom - m.area.top) / m.lineHeight);
    look::ScrollBar(dc, {rc.right - look::ScrollBarWidth(), rc.top, rc.right, rc.bottom}, true, 0, m.count - 1, visible,
                    st.firstLine, enabled && m.count > visible);
  }
  const std::u16string t = ShownText(w, st);
  if (t.empty()) return;
  look::TextScope text(hwnd, dc);
  RECT area = m.area;
  if (multi) {
    // The lines from the first one shown, clipped to the text area.
    SaveDC(dc);
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    area.top += 1 - st.firstLine * m.lineHeight;
    area.bottom = area.top + m.count * m.lineHeight + m.lineHeight;
    DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &area, EditFormat(w.style));
    // Removes the clip again, so it does not outlast this text.
    RestoreDC(dc, -1);
  } else {
    DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &area, EditFormat(w.style));
  }
}

// EN_UPDATE has to come before EN_CHANGE. The handler of the first may destroy the edit, hence the
// check in between.
void EditChanged(HWND hwnd) {
  NotifyParent(hwnd, EN_UPDATE);
  if (IsWindow(hwnd)) NotifyParent(hwnd, EN_CHANGE);
}

// Replaces the selection with TEXT. HONOR_LIMIT cuts the text to the limit
// (a user's typing, EM_REPLACESEL); EN_MAXTEXT reports a cut.
void EditReplaceSel(HWND hwnd, std::u16string text, bool honorLimit, bool notify) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return;
  auto* st = dynamic_cast<EditState*>(w->control.get());
  if (!st) return;
  // Puts the ends in order and holds them inside the text, so the replace further down cannot
  // start or reach past its end.
  size_t a = std::min(st->selStart, st->selEnd), b = std::max(st->selStart, st->selEnd);
  a = std::min(a, w->text.size());
  b = std::min(b, w->text.size());
  if (!(w->style & ES_MULTILINE)) {
    // A single-line edit keeps only the first line.
    size_t nl = text.find_first_of(u"\r\n");
    if (nl != std::u16string::npos) text.resize(nl);
  }
  // Only the letters a to z are changed, by their fixed distance of 32; accented letters stay as
  // typed.
  if (w->style & ES_UPPERCASE)
    for (auto& c : text)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  if (w->style & ES_LOWERCASE)
    for (auto& c : text)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  bool cut = false;
  if (honorLimit) {
    // The selected text makes room for the new: with limit 10, 8 characters and 3 of them
    // selected, 5 remain and 5 may be added. Text already over the limit gives room 0, where a
    // plain subtraction would wrap round to a huge number.
    size_t remaining = w->text.size() - (b - a);
    size_t room = st->limit > remaining ? st->limit - remaining : 0;
    if (text.size() > room) {
      text.resize(room);
      cut = true;
    }
  }
  // Nothing fits and nothing is selected, so the text, the modified flag and the caret stay as
  // they are, and the parent hears of the refusal alone.
  if (cut && text.empty() && a == b) {
    NotifyParent(hwnd, EN_MAXTEXT);
    return;
  }
  w->text.replace(a, b - a, text);
  // Leaves a bare caret just after the inserted text, so characters typed one after another line
  // up in order.
  st->selStart = st->selEnd = a + text.size();
  st->modified = true;
  Repaint(hwnd);
  if (notify) EditChanged(hwnd);
  // EN_MAXTEXT follows the change notifications when part of the text went in. Those may have
  // ended the window, so it is checked once more.
  if (cut && IsWindow(hwnd)) NotifyParent(hwnd, EN_MAXTEXT);
}

size_t LineStart(const std::u16string& s, size_t line) {
  size_t pos = 0;
  for (size_t l = 0; l < line; ++l) {
    size_t nl = s.find(u'\n', pos);
    if (nl == std::u16string::npos) return std::u16string::npos;
    pos = nl + 1;
  }
  return pos;
}

// Leaves out the line's ending: in "ab\r\ncd" the line at 0 has length 2, though its '\n' is at 3.
// The test end > start keeps an empty line from looking at the character before it.
size_t LineLength(const std::u16string& s, size_t start) {
  size_t nl = s.find(u'\n', start);
  size_t end = nl == std::u16string::npos ? s.size() : nl;
  if (end > start && s[end - 1] == u'\r') --end;
  return end - start;
}
}  // namespace

// The text lives in the window and the selection, limit and flags in EditState. Typing, deleting
// and EM_REPLACESEL all go through EditReplaceSel, which marks the edit as modified and notifies
// the parent; WM_SETTEXT writes the text itself and clears the mark.
LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return 0;
  if (msg == WM_NCCREATE) {
    auto st = std::make_unique<EditState>();
    if (w->style & ES_PASSWORD) st->passwordChar = u'*';
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    w->text = cs ? TextArg(cs->lpszName) : std::u16string();
    w->control = std::move(st);
    return TRUE;
  }
  auto* st = dynamic_cast<EditState*>(w->control.get());
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  bool multi = (w->style & ES_MULTILINE) != 0;
  switch (msg) {
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      // Lets Enter reach a multi-line edit with ES_WANTRETURN instead of pressing the dialog's
      // default button.
      if (multi && (w->style & ES_WANTRETURN)) code |= DLGC_WANTMESSAGE;
      return code;
    }
    case WM_SETTEXT: {
      // Setting the text ignores the limit and always notifies: EN_UPDATE, then EN_CHANGE.
      w->text = TextArg(reinterpret_cast<LPCWSTR>(lParam));
      // The same rule EditReplaceSel applies: a single-line edit keeps what comes before the first
      // line break.
      if (!multi) {
        size_t nl = w->text.find_first_of(u"\r\n");
        if (nl != std::u16string::npos) w->text.resize(nl);
      }
      // The old offsets and scroll position belong to the old text, so they start again from 0.
      st->selStart = st->selEnd = 0;
      st->modified = false;
      st->firstLine = 0;
      Repaint(hwnd);
      EditChanged(hwnd);
      return TRUE;
    }
    case EM_LIMITTEXT:
      // 0 asks for the largest limit. Text already longer than a new limit is not cut; the limit
      // acts on later insertions.
      st->limit = wParam ? static_cast<size_t>(wParam) : (multi ? 0xFFFFFFFFu : 0x7FFFFFFEu);
      return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(st->limit);
    case EM_GETSEL: {
      DWORD a = static_cast<DWORD>(std::min(st->selStart, st->selEnd));
      DWORD b = static_cast<DWORD>(std::max(st->selStart, st->selEnd));
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = a;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = b;
      // The result packs both ends into 16 bits each. When one is above 65535 it answers -1, and
      // only the two pointers give the true values.
      return (a > 0xFFFF || b > 0xFFFF) ? -1 : MAKELONG(a, b);
    }
    case EM_SETSEL: {
      // Read as signed int, so that -1 keeps its meaning. As the end, -1 means the end of the
      // text: (0, -1) on 5 characters selects 0 to 5. As the start, it drops the selection and
      // leaves the caret at its end.
      long long a = static_cast<int>(wParam), b = static_cast<int>(lParam);
      long long len = static_cast<long long>(w->text.size());
      if (a == -1) {
        st->selStart = st->selEnd;
        return 0;
      }
      if (a < 0 || a > len) a = len;
      if (b < 0 || b > len) b = len;
      st->selStart = static_cast<size_t>(a);
      st->selEnd = static_cast<size_t>(b);
      return 0;
    }
    case EM_REPLACESEL: {
      std::u16string text = TextArg(reinterpret_cast<LPCWSTR>(lParam));
      // The read-only style is tested by the handlers for keys, clear and cut but not here, so a
      // program can still change an edit the user cannot.
      EditReplaceSel(hwnd, text, true, true);
      return 0;
    }
    case EM_GETMODIFY: return st->modified ? TRUE : FALSE;
    case EM_SETMODIFY: st->modified = wParam != 0; return 0;
    case EM_SETREADONLY:
      if (wParam)
        w->style |= ES_READONLY;
      else
        w->style &= ~ES_READONLY;
      return TRUE;
    case EM_SETPASSWORDCHAR:
      st->passwordChar = static_cast<WCHAR>(wParam);
      // The style follows the character: with 0 the text is shown in clear again, with anything
      // else it is masked.
      if (wParam)
        w->style |= ES_PASSWORD;
      else
        w->style &= ~ES_PASSWORD;
      return 0;
    case EM_GETPASSWORDCHAR: return st->passwordChar;
    case EM_GETLINECOUNT: {
      if (!multi) return 1;
      return static_cast<LRESULT>(std::count(w->text.begin(), w->text.end(), u'\n') + 1);
    }
    case EM_LINEINDEX: {
      if (!multi) return static_cast<int>(wParam) <= 0 ? 0 : -1;
      size_t line = static_cast<int>(wParam) < 0 ? static_cast<size_t>(std::count(
                                                       w->text.begin(), w->text.begin() + static_cast<long>(std::min(st->selEnd, w->text.size())), u'\n'))
                                                 : wParam;
      size_t s = LineStart(w->text, line);
      return s == std::u16string::npos ? -1 : static_cast<LRESULT>(s);
    }
    case EM_LINELENGTH: {
      // wParam is a character offset, not a line number. The line feed before it marks the line's
      // start: offset 5 in "ab\r\ncd" finds the one at 3, so the line starts at 4 and its length
      // is 2.
      size_t idx = std::min<size_t>(static_cast<size_t>(static_cast<int>(wParam) < 0 ? 0 : wParam), w->text.size());
      size_t start = w->text.rfind(u'\n', idx == 0 ? 0 : idx - 1);
      start = (start == std::u16string::npos || idx == 0) ? 0 : start + 1;
      return static_cast<LRESULT>(LineLength(w->text, start));
    }
    case EM_LINEFROMCHAR: {
      size_t idx = static_cast<int>(wParam) < 0 ? st->selEnd : std::min<size_t>(wParam, w->text.size());
      return static_cast<LRESULT>(std::count(w->text.begin(), w->text.begin() + static_cast<long>(std::min(idx, w->text.size())), u'\n'));
    }
    case EM_GETLINE: {
      size_t s = LineStart(w->text, multi ? wParam : 0);
      if (s == std::u16string::npos || !lParam) return 0;
      // The first WORD of the caller's buffer holds its capacity. It must be read before the text
      // is copied over it. No terminator is written, so the caller has to go by the returned
      // length.
      WORD cap;
      std::memcpy(&cap, reinterpret_cast<void*>(lParam), sizeof(cap));
      size_t n = std::min<size_t>(LineLength(w->text, s), cap);
      std::memcpy(reinterpret_cast<WCHAR*>(lParam), w->text.data() + s, n * sizeof(WCHAR));
      return static_cast<LRESULT>(n);
    }
    case EM_GETFIRSTVISIBLELINE: return multi ? st->firstLine : 0;
    case EM_LINESCROLL:
      if (!multi) return FALSE;
      st->firstLine = std::max(0, std::min(st->firstLine + static_cast<int>(lParam),
                                           static_cast<int>(std::count(w->text.begin(), w->text.end(), u'\n')) + 64));
      Repaint(hwnd);
      return TRUE;
    case WM_VSCROLL: {
      if (!multi) return 0;
      HDC dc = GetDC(hwnd);
      // Scrolling works on lines as wrapped, so the text is measured with the control's font
      // first.
      const EditLines m = dc ? MeasureEdit(hwnd, *w, *st, dc) : EditLines{};
      if (dc) ReleaseDC(hwnd, dc);
      const int visible = std::max(1, static_cast<int>(m.area.bottom - m.area.top) / m.lineHeight);
      int line = st->firstLine;
      switch (LOWORD(wParam)) {
        case SB_LINEUP: --line; break;
        case SB_LINEDOWN: ++line; break;
        case SB_PAGEUP: line -= visible; break;
        case SB_PAGEDOWN: line += visible; break;
        case SB_TOP: line = 0; break;
        case SB_BOTTOM: line = m.count; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: line = HIWORD(wParam); break;
        default: break;
      }
      // The last page stays full: 10 lines with 4 visible allow a first line of 6 at most. When
      // all lines fit the difference is 0 or negative, and the outer max makes it 0. SB_BOTTOM
      // relies on this clamp, as it asks for the line count itself.
      st->firstLine = std::max(0, std::min(line, m.count - visible));
      Repaint(hwnd);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) PaintEdit(hwnd, *w, *st, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case EM_SETTABSTOPS:
    case EM_SCROLLCARET: return TRUE;
    case EM_SETMARGINS:
    case EM_EMPTYUNDOBUFFER: return 0;
    // No undo history is kept, so both answer that there is nothing to undo.
    case EM_CANUNDO:
    case EM_UNDO: return FALSE;
    case EM_GETRECT:
      if (lParam) GetClientRect(hwnd, reinterpret_cast<LPRECT>(lParam));
      return 0;
    case WM_CHAR: {
      if (w->style & ES_READONLY) return 0;
      WCHAR ch = static_cast<WCHAR>(wParam);
      if (ch == VK_BACK) {
        // With nothing selected, Backspace first selects the character before the caret and then
        // deletes the selection. At offset 0 there is nothing to select, so nothing is changed or
        // reported.
        if (st->selStart == st->selEnd && st->selStart > 0) st->selStart--;
        if (st->selStart != st->selEnd) EditReplaceSel(hwnd, u"", false, true);
        return 0;
      }
      if (ch == VK_RETURN) {
        // A line break goes in as two characters and counts as two against the limit. A
        // single-line edit swallows the key.
        if (multi) EditReplaceSel(hwnd, u"\r\n", true, true);
        return 0;
      }
      // The remaining control characters, Tab and Escape among them, are not text.
      if (ch < 0x20) return 0;
      if ((w->style & ES_NUMBER) && (ch < u'0' || ch > u'9')) return 0;  // refused, as the control beeps
      EditReplaceSel(hwnd, std::u16string(1, ch), true, true);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_DELETE && !(w->style & ES_READONLY)) {
        // The counterpart of Backspace: it selects the character after the caret, unless the caret
        // is at the end of the text.
        if (st->selStart == st->selEnd && st->selEnd < w->text.size()) st->selEnd++;
        if (st->selStart != st->selEnd) EditReplaceSel(hwnd, u"", false, true);
      }
      return 0;
    case WM_CLEAR:
    case WM_CUT:
      if (!(w->style & ES_READONLY) && st->selStart != st->selEnd) EditReplaceSel(hwnd, u"", false, true);
      return 0;
    case WM_PASTE:
    case WM_COPY: return 0;
    case WM_SETFOCUS:
      NotifyParent(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      NotifyParent(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------- lists

namespace {

struct Item {
  std::u16string text;
  ULONG_PTR data = 0;
  bool selected = false;
  // Used by lists with items of variable height; the others take ItemList::itemHeight.
  UINT height = 0;
};

// The item list shared by list boxes and combo boxes.
struct ItemList {
  std::vector<Item> items;
  int cur = -1;  // the selection of a single-selection list
  // The item with the focus mark, kept apart from the selection: clearing the selection leaves it
  // where it is.
  int caret = 0;
  int anchor = 0;
  // The first item shown. ItemRect counts positions from it, so it has to stay within the items
  // after a deletion.
  int top = 0;
  UINT itemHeight = 13;
  // False for an owner-drawn list without the has-strings style. What the caller passes as text is
  // then kept as the item's data and never read as a pointer.
  bool hasStrings = true;
  bool ownerDraw = false;
  bool variable = false;
  bool sorted = false;
  UINT ctlType = ODT_LISTBOX;

  int Count() const { return static_cast<int>(items.size()); }
  // The gate before items are indexed; it also turns away -1, which stands for no selection.
  bool Valid(int i) const { return i >= 0 && i < Count(); }

  std::u16string TextOf(int i) const {
    if (!Valid(i)) return std::u16string();
    return items[static_cast<size_t>(i)].text;
  }
};

ULONG_PTR StringData(const ItemList& l, LPARAM lParam) { return l.hasStrings ? 0 : static_cast<ULONG_PTR>(lParam); }

// Asks the parent for a height. For an existing item the answer is stored with the item; for
// another index, except -1, it becomes the height of the whole list. That is how index 0 on a list
// still empty at WM_CREATE sets the common height.
void MeasureItem(HWND ctl, ItemList& l, int index) {
  WindowPtr w = Lookup(ctl);
  if (!w || !(w->style & WS_CHILD) || !l.ownerDraw) return;
  MEASUREITEMSTRUCT mis{};
  mis.CtlType = l.ctlType;
  mis.CtlID = static_cast<UINT>(w->id);
  mis.itemID = static_cast<UINT>(index);
  mis.itemWidth = static_cast<UINT>(w->rect.right - w->rect.left);
  // Filled in beforehand, so a parent that does not answer leaves the height as it was.
  mis.itemHeight = l.itemHeight;
  if (index >= 0 && l.Valid(index)) mis.itemData = l.items[static_cast<size_t>(index)].data;
  SendMessageW(w->parent, WM_MEASUREITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&mis));
  if (index >= 0 && l.Valid(index))
    l.items[static_cast<size_t>(index)].height = mis.itemHeight;
  else if (index != -1)
    l.itemHeight = mis.itemHeight;
}

// DATA is passed separately because the item may already be out of the list, as in ResetItems.
void DeleteItemNotify(HWND ctl, const ItemList& l, int index, ULONG_PTR data) {
  WindowPtr w = Lookup(ctl);
  if (!w || !(w->style & WS_CHILD)) return;
  // Without owner drawing the parent is told only of items that carry data, as there is nothing
  // else it might have to free.
  if (!l.ownerDraw && !data) return;
  DELETEITEMSTRUCT dis{l.ctlType, static_cast<UINT>(w->id), static_cast<UINT>(index), ctl, data};
  SendMessageW(w->parent, WM_DELETEITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&dis));
}

int ItemHeightOf(const ItemList& l, int i) {
  return static_cast<int>(l.variable && l.Valid(i) ? l.items[static_cast<size_t>(i)].height : l.itemHeight);
}

// Whether the items need the scroll bar of a list box with WS_VSCROLL:
// more of them than its area shows (or the style keeps the bar).
bool ListScrolls(HWND ctl, const ItemList& l, int areaHeight) {
  const DWORD style = StyleOf(ctl);
  if (!(style & WS_VSCROLL)) return false;
  // LBS_DISABLENOSCROLL keeps the bar's place even when all items fit.
  if (style & LBS_DISABLENOSCROLL) return true;
  int total = 0;
  // Stops as soon as the sum is over the area, so a long list is not added up whole: with an area
  // of 60 and items of 13 the fifth brings it to 65.
  for (int i = 0; i < l.Count() && total <= areaHeight; ++i) total += ItemHeightOf(l, i);
  return total > areaHeight;
}

// The area the items fill: inside the list's frame, left of its scroll bar.
RECT ItemArea(HWND ctl, const ItemList& l) {
  RECT rc;
  GetClientRect(ctl, &rc);
  const int frame = look::FrameWidth(ctl);
  InflateRect(&rc, -frame, -frame);
  // Whether the bar is needed is decided by the height inside the frame; the bar itself takes away
  // width only, so the answer stays true afterwards.
  if (ListScrolls(ctl, l, rc.bottom - rc.top)) rc.right -= look::ScrollBarWidth();
  return rc;
}

RECT ItemRect(HWND ctl, const ItemList& l, int index) {
  const RECT area = ItemArea(ctl, l);
  int y = area.top;
  // Adds up the heights from the first shown item: with top 2, index 4 and items of 13 the item
  // lies 26 below the area's top.
  for (int i = l.top; i < index && i < l.Count(); ++i) y += ItemHeightOf(l, i);
  return RECT{area.left, y, area.right, y + ItemHeightOf(l, index)};
}

void DrawSelect(HWND ctl, const ItemList& l, int index, bool selected, bool focus) {
  // Draws at once, outside WM_PAINT, and for owner-drawn lists only. An index of -1 is let through
  // by callers and dropped here.
  if (!l.ownerDraw || !l.Valid(index) || !IsWindowVisible(ctl)) return;
  WindowPtr w = Lookup(ctl);
  if (!w || !w->redraw) return;
  SendDrawItem(ctl, l.ctlType, static_cast<UINT>(index), ODA_SELECT,
               (selected ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0), l.items[static_cast<size_t>(index)].data,
               ItemRect(ctl, l, index));
}

int InsertItem(HWND ctl, ItemList& l, int index, LPARAM lParam) {
  // Keeps the number of items well inside the range of int, which the indices use.
  if (l.items.size() >= 0x7FFFFFF) return LB_ERRSPACE;
  Item it;
  if (l.hasStrings) it.text = TextArg(reinterpret_cast<LPCWSTR>(lParam));
  it.data = StringData(l, lParam);
  it.height = l.itemHeight;
  // Both -1 and an index beyond the end mean append.
  if (index < 0 || index > l.Count()) index = l.Count();
  // The item has to be in the list before MeasureItem runs, as that stores the height in the item
  // at this index.
  l.items.insert(l.items.begin() + index, it);
  // The selection stays on the same item: with item 2 selected, an insertion at 1 makes it 3.
  if (l.cur >= index) l.cur++;
  if (l.variable) MeasureItem(ctl, l, index);
  return index;
}

// Returns the place before the first item that sorts after S, so equal texts keep the order in
// which they were added. Case is ignored, and a text that begins another comes first: "b" added to
// "a", "B", "c" goes to 2.
int SortedPosition(const ItemList& l, const std::u16string& s) {
  int i = 0;
  for (; i < l.Count(); ++i) {
    const std::u16string& t = l.items[static_cast<size_t>(i)].text;
    size_t n = std::min(s.size(), t.size());
    int cmp = 0;
    for (size_t k = 0; k < n && cmp == 0; ++k) {
      char16_t a = WFoldCase(s[k]), b = WFoldCase(t[k]);
      cmp = a < b ? -1 : a > b ? 1 : 0;
    }
    if (cmp == 0) cmp = s.size() < t.size() ? -1 : s.size() > t.size() ? 1 : 0;
    if (cmp < 0) break;
  }
  return i;
}

// Sorting applies to added strings only. The insert messages call InsertItem directly and keep the
// index they were given.
int AddItem(HWND ctl, ItemList& l, LPARAM lParam) {
  int pos = l.Count();
  if (l.sorted && l.hasStrings) pos = SortedPosition(l, TextArg(reinterpret_cast<LPCWSTR>(lParam)));
  return InsertItem(ctl, l, pos, lParam);
}

int DeleteItem(HWND ctl, ItemList& l, int index) {
  if (!l.Valid(index)) return LB_ERR;
  ULONG_PTR data = l.items[static_cast<size_t>(index)].data;
  // The parent is told while the item is still in the list, so the index in the message is still
  // valid.
  DeleteItemNotify(ctl, l, index, data);
  l.items.erase(l.items.begin() + index);
  // Deleting the selected item leaves none selected. One before it moves the selection along:
  // selection 4 becomes 3 when item 2 goes.
  if (l.cur == index)
    l.cur = -1;
  else if (l.cur > index)
    l.cur--;
  // Caret and top fall back to the last item, or to 0 in an empty list.
  if (l.caret >= l.Count()) l.caret = std::max(0, l.Count() - 1);
  if (l.top >= l.Count()) l.top = std::max(0, l.Count() - 1);
  return l.Count();
}

void ResetItems(HWND ctl, ItemList& l) {
  std::vector<Item> old;
  // The list is emptied before the first message goes out, so a parent that looks at it meanwhile
  // finds no items, and a nested reset does not report the same data again.
  old.swap(l.items);
  l.cur = -1;
  l.caret = l.top = l.anchor = 0;
  for (size_t i = 0; i < old.size(); ++i) DeleteItemNotify(ctl, l, static_cast<int>(i), old[i].data);
}

int FindItem(const ItemList& l, int start, const std::u16string& s, bool exact) {
  int n = l.Count();
  if (n == 0) return LB_ERR;
  // The search starts after START and wraps round, looking at START itself last: with 4 items and
  // start 1 the order is 2, 3, 0, 1. Start -1, or one out of range, begins at item 0.
  if (start < -1 || start >= n) start = -1;
  for (int k = 1; k <= n; ++k) {
    int i = (start + k) % n;
    const Item& it = l.items[static_cast<size_t>(i)];
    if (!l.hasStrings) {
      // Without strings the search compares item data.
      if (static_cast<ULONG_PTR>(reinterpret_cast<uintptr_t>(s.data())) == it.data) return i;
      continue;
    }
    // Without EXACT a beginning is enough: "ab" finds "Abc". Neither way minds case. The size test
    // comes first, so shorter texts are ruled out before the comparison.
    if (exact ? (it.text.size() == s.size() && WEqualNoCase(it.text, s))
              : (it.text.size() >= s.size() && WEqualNoCase(std::u16string_view(it.text).substr(0, s.size()), s)))
      return i;
  }
  return LB_ERR;
}

// No capacity comes with the message, so the caller must have room for the length it asked for
// plus a terminator. Without strings the item's data value is written instead, and its size is
// returned.
LRESULT GetItemText(const ItemList& l, int i, LPARAM buf) {
  if (!l.Valid(i)) return LB_ERR;
  if (!l.hasStrings) {
    if (buf) std::memcpy(reinterpret_cast<void*>(buf), &l.items[static_cast<size_t>(i)].data, sizeof(ULONG_PTR));
    return sizeof(ULONG_PTR);
  }
  const std::u16string& t = l.items[static_cast<size_t>(i)].text;
  if (buf) {
    std::memcpy(reinterpret_cast<WCHAR*>(buf), t.data(), t.size() * sizeof(WCHAR));
    reinterpret_cast<WCHAR*>(buf)[t.size()] = 0;
  }
  return static_cast<LRESULT>(t.size());
}

// With multi set the selection is the items' own flags; otherwise it is list.cur. Most messages
// check multi first and refuse the form that does not apply.
struct ListBoxState : ControlState {
  ItemList list;
  bool multi = false;
  bool extended = false;
  bool focused = false;
  std::vector<int> tabStops;  // in dialog units; empty: every 32
};

// The tab stops of a list box in pixels (dialog units of its parent dialog).
std::vector<int> TabStopPixels(HWND ctl, const std::vector<int>& stops) {
  std::vector<int> px;
  HWND parent = GetParent(ctl);
  for (int s : stops.empty() ? std::vector<int>{32} : stops) {
    RECT r{0, 0, s, 0};
    // Used when there is no parent or it maps no dialog units. A horizontal unit is a quarter of
    // the base width: with base 8 the default stop 32 becomes 64 pixels.
    if (!parent || !MapDialogRect(parent, &r)) r.right = s * LOWORD(GetDialogBaseUnits()) / 4;
    px.push_back(r.right);
  }
  if (stops.size() <= 1)  // one stop is the step of all of them
    for (size_t k = 1; k < 64; ++k) px.push_back(px[0] * static_cast<int>(k + 1));
  return px;
}

void PaintList(HWND ctl, const ItemList& l, const ListBoxState* lb, bool focused, HDC dc) {
  RECT rc;
  GetClientRect(ctl, &rc);
  const bool enabled = IsWindowEnabled(ctl);
  look::ParentColours(ctl, dc, WM_CTLCOLORLISTBOX, rc, enabled ? look::Sys(COLOR_WINDOWTEXT) : look::Sys(COLOR_GRAYTEXT),
                      look::Sys(COLOR_WINDOW));
  // Read back after the parent has had its say, as the rows that are not selected use its colours.
  const COLORREF text = GetTextColor(dc), back = GetBkColor(dc);
  look::StyleFrame(ctl, dc, &rc);
  const RECT area = ItemArea(ctl, l);
  // The item area ends before the frame's inside only when ItemArea kept room for the scroll bar,
  // so this needs no second decision.
  if (area.right < rc.right) {
    int visible = 0;
    // Counts the items that fit whole. The page size of the bar comes from it, with at least 1.
    for (int i = l.top, y = 0; i < l.Count() && y + ItemHeightOf(l, i) <= area.bottom - area.top; ++i, ++visible)
      y += ItemHeightOf(l, i);
    look::ScrollBar(dc, {area.right, rc.top, rc.right, rc.bottom}, true, 0, std::max(0, l.Count() - 1),
                    std::max(1, visible), l.top, enabled && visible < l.Count());
  }
  SaveDC(dc);
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  const DWORD style = StyleOf(ctl);
  const std::vector<int> stops = (style & LBS_USETABSTOPS) && lb ? TabStopPixels(ctl, lb->tabStops) : std::vector<int>{};
  look::TextScope scope(ctl, dc);
  for (int i = std::max(0, l.top); i < l.Count(); ++i) {
    const RECT r = ItemRect(ctl, l, i);
    // Stops at the first item wholly below the area; one cut by the lower edge is still drawn, and
    // clipped.
    if (r.top >= area.bottom) break;
    const Item& it = l.items[static_cast<size_t>(i)];
    // Covers both kinds of list: cur for single selection, the item's flag for multiple.
    const bool sel = l.cur == i || it.selected;
    const bool focus = focused && l.caret == i;
    if (l.ownerDraw) {
      SendDrawItem(ctl, l.ctlType, static_cast<UINT>(i), ODA_DRAWENTIRE, (sel ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0),
                   it.data, r, dc);
      // The parent drew this item and may have destroyed the list while doing so.
      if (!IsWindow(ctl)) break;
      continue;
    }
    look::Fill(dc, r, sel ? look::Sys(COLOR_HIGHLIGHT) : back);
    SetTextColor(dc, sel ? look::Sys(COLOR_HIGHLIGHTTEXT) : text);
    RECT t = r;
    t.left += 2;
    if (!stops.empty()) {
      look::TabbedText(dc, t.left, t, it.text, stops.data(), static_cast<int>(stops.size()));
    } else {
      DrawTextW(dc, it.text.c_str(), static_cast<int>(it.text.size()), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (focus) DrawFocusRect(dc, &r);
  }
  RestoreDC(dc, -1);
}

void ListSetCur(HWND hwnd, ListBoxState* st, int index) {
  int old = st->list.cur;
  if (old == index) return;
  st->list.cur = index;
  // Clearing the selection with -1 leaves the caret alone.
  if (index >= 0) st->list.caret = index;
  // The old item is drawn as deselected before the new one is drawn as selected. Either may be -1,
  // which DrawSelect ignores.
  DrawSelect(hwnd, st->list, old, false, false);
  DrawSelect(hwnd, st->list, index, true, st->focused);
}

}  // namespace

LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return 0;
  if (msg == WM_NCCREATE) {
    auto st = std::make_unique<ListBoxState>();
    DWORD s = w->style;
    st->list.ownerDraw = (s & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
    st->list.variable = (s & LBS_OWNERDRAWVARIABLE) != 0;
    // Strings are kept unless the list is owner-drawn without LBS_HASSTRINGS.
    st->list.hasStrings = !st->list.ownerDraw || (s & LBS_HASSTRINGS);
    st->list.sorted = (s & LBS_SORT) != 0;
    st->multi = (s & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
    st->extended = (s & LBS_EXTENDEDSEL) != 0;
    w->control = std::move(st);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  auto* st = dynamic_cast<ListBoxState*>(w->control.get());
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  ItemList& l = st->list;
  int i = static_cast<int>(wParam);
  switch (msg) {
    case WM_CREATE:
      // Equal heights need asking for once. A list with variable heights asks for each item as it
      // is inserted.
      if (l.ownerDraw && !l.variable) MeasureItem(hwnd, l, 0);
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_ADDSTRING: return AddItem(hwnd, l, lParam);
    case LB_INSERTSTRING:
      if (i < -1 || i > l.Count()) return LB_ERR;
      return InsertItem(hwnd, l, i, lParam);
    case LB_DELETESTRING: return DeleteItem(hwnd, l, i);
    case LB_RESETCONTENT: ResetItems(hwnd, l); return 0;
    case LB_GETCOUNT: return l.Count();
    case LB_GETTEXT: return GetItemText(l, i, lParam);
    case LB_GETTEXTLEN:
      if (!l.Valid(i)) return LB_ERR;
      return l.hasStrings ? static_cast<LRESULT>(l.items[static_cast<size_t>(i)].text.size()) : sizeof(ULONG_PTR);
    case LB_GETITEMDATA: return l.Valid(i) ? static_cast<LRESULT>(l.items[static_cast<size_t>(i)].data) : LB_ERR;
    case LB_SETITEMDATA:
      if (!l.Valid(i)) return LB_ERR;
      l.items[static_cast<size_t>(i)].data = static_cast<ULONG_PTR>(lParam);
      return TRUE;
    case LB_SETCURSEL:
      if (st->multi) return LB_ERR;
      if (i == -1) {
        ListSetCur(hwnd, st, -1);
        // Clearing the selection succeeds, yet the message answers LB_ERR for index -1, as Windows
        // does.
        return LB_ERR;
      }
      if (!l.Valid(i)) return LB_ERR;
      ListSetCur(hwnd, st, i);
      return i;
    case LB_GETCURSEL:
      // A multiple-selection list has no single selection, so the caret item is reported instead.
      if (st->multi) return l.Count() ? l.caret : LB_ERR;
      return l.cur;
    case LB_SETSEL: {
      if (!st->multi) return LB_ERR;
      // Here the index is in lParam and the new state in wParam. Index -1 means all items and does
      // not move the caret.
      int idx = static_cast<int>(lParam);
      if (idx == -1) {
        for (int k = 0; k < l.Count(); ++k) {
          l.items[static_cast<size_t>(k)].selected = wParam != 0;
          DrawSelect(hwnd, l, k, wParam != 0, false);
        }
        return 0;
      }
      if (!l.Valid(idx)) return LB_ERR;
      l.items[static_cast<size_t>(idx)].selected = wParam != 0;
      l.caret = idx;
      DrawSelect(hwnd, l, idx, wParam != 0, st->focused);
      return 0;
    }
    case LB_GETSEL:
      if (!l.Valid(i)) return LB_ERR;
      return st->multi ? (l.items[static_cast<size_t>(i)].selected ? 1 : 0) : (l.cur == i ? 1 : 0);
    case LB_GETSELCOUNT: {
      if (!st->multi) return LB_ERR;
      return std::count_if(l.items.begin(), l.items.end(), [](const Item& it) { return it.selected; });
    }
    case LB_GETSELITEMS: {
      if (!st->multi) return LB_ERR;
      int n = 0;
      int* out = reinterpret_cast<int*>(lParam);
      // At most wParam indices are written, in rising order.
      for (int k = 0; k < l.Count() && n < i; ++k)
        if (l.items[static_cast<size_t>(k)].selected) {
          if (out) out[n] = k;
          ++n;
        }
      return n;
    }
    case LB_SELITEMRANGE:
    case LB_SELITEMRANGEEX: {
      if (!st->multi) return LB_ERR;
      int a, b;
      bool sel;
      if (msg == LB_SELITEMRANGE) {
        a = LOWORD(lParam);
        b = HIWORD(lParam);
        sel = wParam != 0;
      } else {
        a = static_cast<int>(wParam);
        b = static_cast<int>(lParam);
        // LB_SELITEMRANGEEX says by its order what to do: 2 to 5 selects these items, 5 to 2
        // clears them. The older message packs both ends into lParam and has the state in wParam.
        sel = a <= b;
        if (a > b) std::swap(a, b);
      }
      for (int k = std::max(0, a); k <= b && k < l.Count(); ++k) {
        l.items[static_cast<size_t>(k)].selected = sel;
        DrawSelect(hwnd, l, k, sel, false);
      }
      return 0;
    }
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_SELECTSTRING: {
      // Without strings lParam is a data value, not a pointer, so it must not be read as text; the
      // loop below compares it with the items' data.
      std::u16string s = l.hasStrings ? TextArg(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string();
      int found = l.hasStrings ? FindItem(l, i, s, msg == LB_FINDSTRINGEXACT) : LB_ERR;
      if (!l.hasStrings)
        for (int k = 0; k < l.Count(); ++k)
          if (l.items[static_cast<size_t>(k)].data == static_cast<ULONG_PTR>(lParam)) {
            found = k;
            break;
          }
      if (msg == LB_SELECTSTRING && found != LB_ERR && !st->multi) ListSetCur(hwnd, st, found);
      return found;
    }
    case LB_GETTOPINDEX: return l.top;
    case LB_SETTOPINDEX:
      if (l.Count() && !l.Valid(i)) return LB_ERR;
      l.top = l.Count() ? i : 0;
      return 0;
    case LB_SETCARETINDEX:
      if (!l.Valid(i)) return LB_ERR;
      l.caret = i;
      return 0;
    case LB_GETCARETINDEX: return l.Count() ? l.caret : (st->multi ? 0 : LB_ERR);
    case LB_SETITEMHEIGHT:
      if (LOWORD(lParam) > 255) return LB_ERR;
      if (l.variable) {
        if (!l.Valid(i)) return LB_ERR;
        l.items[static_cast<size_t>(i)].height = LOWORD(lParam);
      } else {
        l.itemHeight = LOWORD(lParam);
      }
      return 0;
    case LB_GETITEMHEIGHT:
      if (l.variable) return l.Valid(i) ? static_cast<LRESULT>(l.items[static_cast<size_t>(i)].height) : LB_ERR;
      return l.itemHeight;
    case LB_GETITEMRECT:
      // Index 0 is accepted for an empty list too, which gives the place where a first item would
      // go.
      if (!l.Valid(i) && !(i == 0 && l.Count() == 0)) return LB_ERR;
      if (lParam) *reinterpret_cast<RECT*>(lParam) = ItemRect(hwnd, l, i);
      return 1;
    case LB_SETTABSTOPS: {
      st->tabStops.clear();
      const int* stops = reinterpret_cast<const int*>(lParam);
      // No more than 64 stops are taken, and a null array leaves none, which means the default of
      // 32.
      for (WPARAM k = 0; stops && k < wParam && k < 64; ++k) st->tabStops.push_back(stops[k]);
      Repaint(hwnd);
      return TRUE;
    }
    case WM_SETFOCUS:
      st->focused = true;
      NotifyParent(hwnd, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      st->focused = false;
      NotifyParent(hwnd, LBN_KILLFOCUS);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) PaintList(hwnd, l, st, st->focused, dc);
      // An owner-drawing parent may have destroyed the list during the paint.
      if (IsWindow(hwnd)) EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY:
      // Reports the items that are left, so the parent can free what their data points to.
      ResetItems(hwnd, l);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------- combo box

namespace {
// The edit field is no window of its own: its text, limit and selection are kept here, and the
// messages that concern it are answered from them.
struct ComboState : ControlState {
  ItemList list;
  std::u16string editText;
  bool hasEdit = false;
  bool dropped = false;
  bool extendedUi = false;
  bool focused = false;
  UINT selHeight = 15;
  UINT droppedWidth = 0;
  size_t editLimit = 30000;
  // Start in the low word, end in the high word, as CB_SETEDITSEL passes them.
  DWORD editSel = 0;
  int dropHeight = 0;  // the height the window was given: the selection field and the list below it
};

// Changes the state without a notification; callers send one where the user made the choice. Index
// -1 also empties the edit text, as TextOf gives an empty string for it.
void ComboSetCur(ComboState* st, int index) {
  st->list.cur = index;
  if (index >= 0) st->list.caret = index;
  if (st->hasEdit) st->editText = st->list.TextOf(index);
}

// A drop-down combo box is as high as its selection field (its item height
// and the edges above and below); the list drops below it.
constexpr int kComboEdges = 6;
// The low two bits of the style hold the kind as a number, so they are compared as one value.
bool IsDropDown(DWORD style) { return (style & 3) != CBS_SIMPLE; }
// With the default selection height of 15 the window is 21 high.
int FieldHeight(const ComboState& st) { return static_cast<int>(st.selHeight) + kComboEdges; }
void FitComboHeight(HWND hwnd, const ComboState& st) {
  if (!IsDropDown(StyleOf(hwnd))) return;
  RECT r;
  GetWindowRect(hwnd, &r);
  // The resize makes WM_WINDOWPOSCHANGING run with exactly the field's height, which that handler
  // leaves alone, so dropHeight is not overwritten.
  if (r.bottom - r.top != FieldHeight(st))
    SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, FieldHeight(st),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

void PaintCombo(HWND hwnd, const Window& w, const ComboState& st, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  const bool enabled = IsWindowEnabled(hwnd);
  look::ParentColours(hwnd, dc, WM_CTLCOLOREDIT, rc, enabled ? look::Sys(COLOR_WINDOWTEXT) : look::Sys(COLOR_GRAYTEXT),
                      enabled ? look::Sys(COLOR_WINDOW) : look::Sys(COLOR_BTNFACE));
  look::SunkenEdge(dc, &rc);
  if (IsDropDown(w.style)) {
    RECT button{rc.right - look::ScrollBarWidth(), rc.top, rc.right, rc.bottom};
    look::PushFace(dc, button, st.dropped, false, enabled);
    look::Arrow(dc, button, look::Dir::Down, enabled ? RGB(64, 64, 64) : look::Sys(COLOR_GRAYTEXT));
    rc.right = button.left;
  }
  const ItemList& l = st.list;
  const RECT field{rc.left + 1, rc.top + 1, rc.right - 1, rc.top + 1 + static_cast<LONG>(st.selHeight)};
  // With an edit field the text is drawn here even if the list is owner-drawn. With nothing
  // selected the owner gets item -1 and data 0.
  if (l.ownerDraw && !st.hasEdit) {
    const ULONG_PTR data = l.Valid(l.cur) ? l.items[static_cast<size_t>(l.cur)].data : 0;
    SendDrawItem(hwnd, ODT_COMBOBOX, static_cast<UINT>(l.cur), ODA_DRAWENTIRE,
                 ODS_COMBOBOXEDIT | (st.focused ? (ODS_SELECTED | ODS_FOCUS) : 0), data, field, dc);
    return;
  }
  const std::u16string text = st.hasEdit ? st.editText : l.TextOf(l.cur);
  // A drop-down list shows its focus by highlighting the field; with an edit field the text stays
  // plain.
  if (st.focused && !st.hasEdit && l.Valid(l.cur)) {
    look::Fill(dc, field, look::Sys(COLOR_HIGHLIGHT));
    SetTextColor(dc, look::Sys(COLOR_HIGHLIGHTTEXT));
  }
  look::TextScope scope(hwnd, dc);
  RECT t = field;
  t.left += 2;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}
}  // namespace

LRESULT CALLBACK ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return 0;
  if (msg == WM_NCCREATE) {
    auto st = std::make_unique<ComboState>();
    DWORD s = w->style;
    st->list.ctlType = ODT_COMBOBOX;
    st->list.ownerDraw = (s & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
    st->list.variable = (s & CBS_OWNERDRAWVARIABLE) != 0;
    st->list.hasStrings = !st->list.ownerDraw || (s & CBS_HASSTRINGS);
    st->list.sorted = (s & CBS_SORT) != 0;
    // CBS_DROPDOWN and CBS_SIMPLE let the user type; CBS_DROPDOWNLIST only offers its items.
    st->hasEdit = (s & 3) == CBS_DROPDOWN || (s & 3) == CBS_SIMPLE;
    w->control = std::move(st);
    return TRUE;
  }
  auto* st = dynamic_cast<ComboState*>(w->control.get());
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  ItemList& l = st->list;
  int i = static_cast<int>(wParam);
  switch (msg) {
    case WM_CREATE:
      if (l.ownerDraw) {
        // The selection field first (item -1), then the list items.
        WindowPtr ww = Lookup(hwnd);
        if (ww && (ww->style & WS_CHILD)) {
          MEASUREITEMSTRUCT mis{ODT_COMBOBOX, static_cast<UINT>(ww->id), static_cast<UINT>(-1),
                                static_cast<UINT>(ww->rect.right - ww->rect.left), st->selHeight, 0};
          SendMessageW(ww->parent, WM_MEASUREITEM, static_cast<WPARAM>(ww->id), reinterpret_cast<LPARAM>(&mis));
          // Fetched again because the parent ran code while handling the message and may have
          // destroyed the combo box.
          st = StateOf<ComboState>(hwnd);
          if (!st) return 0;
          st->selHeight = mis.itemHeight;
        }
        if (!l.variable) MeasureItem(hwnd, l, 0);
      }
      if ((st = StateOf<ComboState>(hwnd))) {
        RECT r;
        GetWindowRect(hwnd, &r);
        // The height given at creation includes the list. It has to be noted before FitComboHeight
        // shrinks the window to its field.
        st->dropHeight = r.bottom - r.top;
        FitComboHeight(hwnd, *st);
      }
      return 0;
    case WM_WINDOWPOSCHANGING: {
      // A new height is the dropped list's; the window keeps its field's.
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      // A request for 120 with a field of 21 stores 120 as the dropped height and lets the window
      // become 21.
      if (wp && !(wp->flags & SWP_NOSIZE) && IsDropDown(w->style) && wp->cy != FieldHeight(*st)) {
        st->dropHeight = wp->cy;
        wp->cy = FieldHeight(*st);
      }
      return 0;
    }
    case WM_ENABLE:
      Repaint(hwnd);
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | (st->hasEdit ? DLGC_HASSETSEL : 0);
    case CB_ADDSTRING: return AddItem(hwnd, l, lParam);
    case CB_INSERTSTRING:
      if (i < -1 || i > l.Count()) return CB_ERR;
      return InsertItem(hwnd, l, i, lParam);
    case CB_DELETESTRING: return DeleteItem(hwnd, l, i);
    case CB_RESETCONTENT:
      ResetItems(hwnd, l);
      if (st->hasEdit) st->editText.clear();
      return CB_OKAY;
    case CB_GETCOUNT: return l.Count();
    case CB_GETLBTEXT: return GetItemText(l, i, lParam);
    case CB_GETLBTEXTLEN:
      if (!l.Valid(i)) return CB_ERR;
      return l.hasStrings ? static_cast<LRESULT>(l.items[static_cast<size_t>(i)].text.size()) : sizeof(ULONG_PTR);
    case CB_GETITEMDATA: return l.Valid(i) ? static_cast<LRESULT>(l.items[static_cast<size_t>(i)].data) : CB_ERR;
    case CB_SETITEMDATA:
      if (!l.Valid(i)) return CB_ERR;
      l.items[static_cast<size_t>(i)].data = static_cast<ULONG_PTR>(lParam);
      return CB_OKAY;
    case CB_SETCURSEL:
      // An index out of range, -1 included, clears the selection and answers CB_ERR.
      if (!l.Valid(i)) {
        ComboSetCur(st, -1);
        Repaint(hwnd);
        return CB_ERR;
      }
      ComboSetCur(st, i);
      Repaint(hwnd);
      return i;
    case CB_GETCURSEL: return l.cur;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING: {
      int found = CB_ERR;
      if (l.hasStrings) {
        found = FindItem(l, i, TextArg(reinterpret_cast<LPCWSTR>(lParam)), msg == CB_FINDSTRINGEXACT);
      } else {
        for (int k = 0; k < l.Count(); ++k)
          if (l.items[static_cast<size_t>(k)].data == static_cast<ULONG_PTR>(lParam)) {
            found = k;
            break;
          }
      }
      if (msg == CB_SELECTSTRING && found != CB_ERR) ComboSetCur(st, found);
      return found;
    }
    case CB_SHOWDROPDOWN:
      if (wParam && !st->dropped) {
        NotifyParent(hwnd, CBN_DROPDOWN);
        // Marked as open after CBN_DROPDOWN, so the parent can fill the list first, and only if
        // the same state is still there. Closing is the other way round: the flag falls before
        // CBN_CLOSEUP goes out.
        if (StateOf<ComboState>(hwnd) == st) st->dropped = true;
      } else if (!wParam && st->dropped) {
        st->dropped = false;
        NotifyParent(hwnd, CBN_CLOSEUP);
      }
      return TRUE;
    case CB_GETDROPPEDSTATE: return st->dropped ? TRUE : FALSE;
    case CB_SETEXTENDEDUI: st->extendedUi = wParam != 0; return CB_OKAY;
    case CB_GETEXTENDEDUI: return st->extendedUi ? TRUE : FALSE;
    case CB_SETITEMHEIGHT:
      if (LOWORD(lParam) > 255) return CB_ERR;
      // Index -1 means the selection field, whose height decides the height of the window; other
      // indices concern the list.
      if (i == -1) {
        st->selHeight = static_cast<UINT>(lParam);
        FitComboHeight(hwnd, *st);
        Repaint(hwnd);
      } else if (l.variable) {
        if (!l.Valid(i)) return CB_ERR;
        l.items[static_cast<size_t>(i)].height = static_cast<UINT>(lParam);
      } else {
        l.itemHeight = static_cast<UINT>(lParam);
      }
      return 0;
    case CB_GETITEMHEIGHT:
      if (i == -1) return st->selHeight;
      if (l.variable) return l.Valid(i) ? static_cast<LRESULT>(l.items[static_cast<size_t>(i)].height) : CB_ERR;
      return l.itemHeight;
    case CB_GETDROPPEDCONTROLRECT: {
      if (!lParam) return CB_ERR;
      RECT* r = reinterpret_cast<RECT*>(lParam);
      GetWindowRect(hwnd, r);
      // Top 10 and a dropped height of 120 give bottom 130. The rectangle never ends above the
      // field's own lower edge.
      if (IsDropDown(w->style)) r->bottom = r->top + std::max(st->dropHeight, FieldHeight(*st));
      return TRUE;
    }
    case CB_SETDROPPEDWIDTH: st->droppedWidth = static_cast<UINT>(wParam); return st->droppedWidth;
    case CB_GETDROPPEDWIDTH: {
      RECT r;
      GetWindowRect(hwnd, &r);
      // The list is at least as wide as the combo box; a smaller set width has no effect.
      return std::max<LRESULT>(st->droppedWidth, r.right - r.left);
    }
    case CB_GETTOPINDEX: return l.top;
    case CB_SETTOPINDEX:
      if (!l.Valid(i)) return CB_ERR;
      l.top = i;
      return 0;
    case CB_LIMITTEXT:
      if (!st->hasEdit) return FALSE;
      st->editLimit = wParam ? wParam : 0x7FFFFFFE;
      return TRUE;
    case CB_GETEDITSEL:
      if (!st->hasEdit) return CB_ERR;
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = LOWORD(st->editSel);
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = HIWORD(st->editSel);
      return st->editSel;
    case CB_SETEDITSEL:
      if (!st->hasEdit) return CB_ERR;
      st->editSel = static_cast<DWORD>(lParam);
      return TRUE;
    case WM_SETTEXT: {
      std::u16string t = TextArg(reinterpret_cast<LPCWSTR>(lParam));
      if (st->hasEdit) {
        st->editText = t;
        // Any text is accepted in an edit field. The selection follows it: the item with exactly
        // this text, or none.
        int found = FindItem(l, -1, t, true);
        l.cur = found;
        return TRUE;
      }
      // Without an edit field the text chooses an item, and the start of its text is enough. If
      // nothing matches, the selection stays as it was.
      int found = l.hasStrings ? FindItem(l, -1, t, false) : CB_ERR;
      if (found == CB_ERR) return CB_ERR;
      ComboSetCur(st, found);
      return TRUE;
    }
    case WM_GETTEXT:
      return CopyText(st->hasEdit ? st->editText : l.TextOf(l.cur), wParam, lParam);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>((st->hasEdit ? st->editText : l.TextOf(l.cur)).size());
    case WM_SETFOCUS:
      st->focused = true;
      NotifyParent(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      st->focused = false;
      // The list closes before the loss of focus is reported, so the parent gets CBN_CLOSEUP and
      // then CBN_KILLFOCUS.
      if (st->dropped) {
        st->dropped = false;
        NotifyParent(hwnd, CBN_CLOSEUP);
      }
      if (IsWindow(hwnd)) NotifyParent(hwnd, CBN_KILLFOCUS);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) PaintCombo(hwnd, *w, *st, dc);
      if (IsWindow(hwnd)) EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY:
      ResetItems(hwnd, l);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------- scroll bar

LRESULT CALLBACK ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return 0;
  // The position and range are in the window's own scroll record, so this control needs no state
  // object and no setup at WM_NCCREATE.
  SCROLLINFO& s = w->scroll[0];
  switch (msg) {
    case 0x00E0: {  // SBM_SETPOS
      int old = s.nPos;
      s.nPos = std::max(s.nMin, std::min(static_cast<int>(wParam), s.nMax));
      return old;
    }
    case 0x00E1: return s.nPos;  // SBM_GETPOS
    case 0x00E2:                  // SBM_SETRANGE
      s.nMin = static_cast<int>(wParam);
      s.nMax = static_cast<int>(lParam);
      // A new range may leave the old position outside it, so the position is pulled back in.
      s.nPos = std::max(s.nMin, std::min(s.nPos, s.nMax));
      return 0;
    case 0x00E3:  // SBM_GETRANGE
      if (wParam) *reinterpret_cast<int*>(wParam) = s.nMin;
      if (lParam) *reinterpret_cast<int*>(lParam) = s.nMax;
      return 0;
    case 0x00E9: {  // SBM_SETSCROLLINFO
      auto* si = reinterpret_cast<const SCROLLINFO*>(lParam);
      if (!si) return 0;
      if (si->fMask & SIF_RANGE) {
        s.nMin = si->nMin;
        s.nMax = si->nMax;
      }
      if (si->fMask & SIF_PAGE) s.nPage = si->nPage;
      if (si->fMask & SIF_POS) s.nPos = si->nPos;
      // The thumb covers a page, so the last position is lower than the maximum: 0 to 99 with page
      // 10 ends at 90. Page 0 or 1 leaves 99.
      int maxPos = s.nMax - std::max<int>(static_cast<int>(s.nPage) - 1, 0);
      // Done after all fields are taken over, as a new range or page can move the position even
      // when SIF_POS is not set.
      s.nPos = std::max(s.nMin, std::min(s.nPos, maxPos));
      return s.nPos;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rc;
      GetClientRect(hwnd, &rc);
      if (dc) look::ScrollBar(dc, rc, (w->style & SBS_VERT) != 0, s.nMin, s.nMax, static_cast<int>(s.nPage), s.nPos,
                              IsWindowEnabled(hwnd) != FALSE);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case 0x00EA: {  // SBM_GETSCROLLINFO
      auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
      if (!si) return FALSE;
      if (si->fMask & SIF_RANGE) {
        si->nMin = s.nMin;
        si->nMax = s.nMax;
      }
      if (si->fMask & SIF_PAGE) si->nPage = s.nPage;
      if (si->fMask & SIF_POS) si->nPos = s.nPos;
      if (si->fMask & SIF_TRACKPOS) si->nTrackPos = s.nPos;
      return TRUE;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace plat::user

// ---------------------------------------------------------------- the user's hand

namespace plat::ui {

using namespace plat::user;

// Disabled buttons are left alone, as a user could not click them either.
void Click(HWND button) {
  if (!IsWindow(button) || !IsWindowEnabled(button)) return;
  SendMessageW(button, BM_CLICK, 0, 0);
}

// Replaces the whole content as a user would by typing. An edit gets one WM_CHAR for each
// character, so its limit, styles and notifications apply to each keystroke.
void Type(HWND edit, const std::u16string& text) {
  if (!IsWindow(edit) || !IsWindowEnabled(edit)) return;
  SetFocus(edit);
  if (auto* combo = StateOf<ComboState>(edit)) {
    if (!combo->hasEdit) return;
    // A combo box takes the text in one step, cut to its limit, and sends one pair of
    // notifications however long the text is.
    std::u16string t = text.substr(0, combo->editLimit);
    combo->editText = t;
    NotifyParent(edit, CBN_EDITUPDATE);
    if (IsWindow(edit)) NotifyParent(edit, CBN_EDITCHANGE);
    return;
  }
  // Any other window simply has its text set.
  if (!StateOf<EditState>(edit)) {
    SetWindowTextW(edit, text.c_str());
    return;
  }
  if (GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY) return;
  // Select everything, then type: the first keystroke replaces the selection.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  // With no character to replace the selection, it is cleared explicitly.
  if (text.empty()) {
    SendMessageW(edit, WM_CLEAR, 0, 0);
    return;
  }
  for (char16_t c : text) {
    // A notification from the previous character may have closed the window.
    if (!IsWindow(edit)) return;
    // Each '\n' is pressed as Enter. '\r' has the same code as VK_RETURN, so "\r\n" would press it
    // twice; text should come with '\n' alone.
    SendMessageW(edit, WM_CHAR, c == u'\n' ? VK_RETURN : c, 1);
  }
}

void Pick(HWND ctl, int index) {
  if (!IsWindow(ctl) || !IsWindowEnabled(ctl)) return;
  if (auto* combo = StateOf<ComboState>(ctl)) {
    if (!combo->list.Valid(index)) return;
    SetFocus(ctl);
    // Drop the list, pick, close: CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP.
    SendMessageW(ctl, CB_SHOWDROPDOWN, TRUE, 0);
    // The state is fetched again after messages and notifications, as their handlers may destroy
    // the control; an old pointer must not be used.
    combo = StateOf<ComboState>(ctl);
    if (!combo) return;
    ComboSetCur(combo, index);
    NotifyParent(ctl, CBN_SELCHANGE);
    if (IsWindow(ctl)) NotifyParent(ctl, CBN_SELENDOK);
    combo = StateOf<ComboState>(ctl);
    // Closes the list only if it is still open: a handler may already have closed it, and
    // CBN_CLOSEUP would then go out twice.
    if (combo && combo->dropped) {
      combo->dropped = false;
      NotifyParent(ctl, CBN_CLOSEUP);
    }
    return;
  }
  if (auto* list = StateOf<ListBoxState>(ctl)) {
    if (!list->list.Valid(index)) return;
    SetFocus(ctl);
    list = StateOf<ListBoxState>(ctl);
    if (!list) return;
    if (list->multi) {
      // In a multiple-selection list a pick toggles the item, so picking it twice restores the old
      // state.
      bool sel = !list->list.items[static_cast<size_t>(index)].selected;
      list->list.items[static_cast<size_t>(index)].selected = sel;
      list->list.caret = index;
      DrawSelect(ctl, list->list, index, sel, true);
    } else {
      ListSetCur(ctl, list, index);
    }
    // The notice is sent here and not by ListSetCur, so a selection made by LB_SETCURSEL stays
    // silent. It goes out even when the same item is picked again.
    if (StyleOf(ctl) & LBS_NOTIFY) NotifyParent(ctl, LBN_SELCHANGE);
  }
}

}  // namespace plat::ui
