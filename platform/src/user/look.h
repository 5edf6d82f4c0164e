// How the standard and common controls look: the colours of the system
// scheme and the drawing steps the controls share (frames and edges, the
// faces of buttons, check and radio marks, arrows, scroll bars, text in the
// control's font). Every control paints its whole client area in WM_PAINT,
// its frame included (the headless window system gives windows no
// non-client area), so a capture of its surface is what a user sees.
#pragma once

#include <string>

#include "plat/gdi.h"
#include "plat/user.h"

namespace plat::user::look {

COLORREF Sys(int index);

void Fill(HDC dc, const RECT& r, COLORREF c);
// A one-pixel frame just inside R.
void Frame(HDC dc, const RECT& r, COLORREF c);
// Two-pixel edges: sunken (edit fields, lists) and raised (buttons); R
// shrinks to what lies inside the edge.
void SunkenEdge(HDC dc, RECT* r);
void RaisedEdge(HDC dc, RECT* r);
// The frame the window's style asks for: WS_EX_CLIENTEDGE a sunken edge,
// WS_BORDER or WS_EX_STATICEDGE one pixel; R shrinks. FrameWidth is its width.
void StyleFrame(HWND hwnd, HDC dc, RECT* r);
int FrameWidth(HWND hwnd);
// An etched line (shadow, then highlight below or to its right) and frame.
void EtchedLine(HDC dc, int x0, int y0, int x1, int y1);
void EtchedFrame(HDC dc, const RECT& r);

enum class Dir { Up, Down, Left, Right };
// A filled triangle pointing D, centred in BOX.
void Arrow(HDC dc, const RECT& box, Dir d, COLORREF c);
// A push button's face: border, fill and the pushed or default look.
void PushFace(HDC dc, const RECT& r, bool pushed, bool isDefault, bool enabled);
// The 13-pixel box of a check box and the mark of a radio button, drawn
// in BOX (their size), with the check state (BST_*).
void CheckMark(HDC dc, const RECT& box, UINT state, bool enabled);
void RadioMark(HDC dc, const RECT& box, bool checked, bool enabled);
// A scroll bar across R: arrows at both ends and the thumb of the range.
void ScrollBar(HDC dc, const RECT& r, bool vertical, int min, int max, int page, int pos, bool enabled);
int ScrollBarWidth();

// The control's font (WM_GETFONT), the default GUI font when it has none.
HFONT FontOf(HWND hwnd);
// Selects the control's font into DC and draws text transparently in the
// DC's text colour for the life of the scope.
class TextScope {
 public:
  TextScope(HWND hwnd, HDC dc);
  ~TextScope();
  TextScope(const TextScope&) = delete;
  TextScope& operator=(const TextScope&) = delete;

 private:
  HDC dc_;
  HGDIOBJ oldFont_;
  int oldMode_;
};

// Asks the parent for the control's colours (WM_CTLCOLORBTN, ...STATIC,
// ...EDIT, ...LISTBOX): the text colour is set on DC first (TEXT), the
// parent may change it, and R is filled with the brush the parent answers
// or with FALLBACK.
void ParentColours(HWND ctl, HDC dc, UINT message, const RECT& r, COLORREF text, COLORREF fallback);

// Text with tab characters, each tab moving to the next of the stops (in
// pixels from X; past the last one, multiples of the last step).
void TabbedText(HDC dc, int x, const RECT& clip, const std::u16string& text, const int* stops, int count);

}  // namespace plat::user::look
