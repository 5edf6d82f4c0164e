// PrintWindow: a window's picture as the user sees it, composed from the
// surfaces of the window and its children, each painted first.
#include <algorithm>
#include <vector>

#include "core/text.h"
#include "plat/gdi.h"
#include "user/window.h"

namespace plat::user {
namespace {

// Group boxes and static frames draw only their edge: what lies inside them
// must not be covered by their background.
bool OnlyFrames(HWND hwnd) {
  WCHAR cls[16] = {};
  GetClassNameW(hwnd, cls, 16);
  const DWORD style = StyleOf(hwnd);
  if (WEqualNoCase(cls, u"Button")) return (style & BS_TYPEMASK) == BS_GROUPBOX;
  if (!WEqualNoCase(cls, u"Static")) return false;
  switch (style & SS_TYPEMASK) {
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME:
    case SS_ETCHEDFRAME: return true;
    default: return false;
  }
}

// Paints HWND and copies its surface into TARGET with its client origin at
// ORIGIN, inside CLIP (target coordinates); then its visible children,
// the bottom of the z-order first, each clipped to its parent.
void Compose(HWND hwnd, HDC target, POINT origin, RECT clip, int depth) {
  if (depth > 64 || !IsWindow(hwnd)) return;
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
  SendMessageW(hwnd, WM_PAINT, 0, 0);
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const RECT at{origin.x, origin.y, origin.x + rc.right, origin.y + rc.bottom};
  RECT shown{};
  if (!IntersectRect(&shown, &at, &clip)) return;
  if (HDC src = GetDC(hwnd)) {
    BitBlt(target, shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top, src,
           shown.left - origin.x, shown.top - origin.y, SRCCOPY);
    ReleaseDC(hwnd, src);
  }
  WindowPtr w = Lookup(hwnd);
  if (!w) return;
  // Frames first: they only frame what lies inside them. Then the others
  // from the bottom of the z-order up.
  std::vector<HWND> kids(w->children.rbegin(), w->children.rend());
  std::stable_partition(kids.begin(), kids.end(), [](HWND c) { return OnlyFrames(c); });
  for (HWND kid : kids) {
    WindowPtr c = Lookup(kid);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    Compose(kid, target, POINT{origin.x + c->rect.left, origin.y + c->rect.top}, shown, depth + 1);
  }
}

}  // namespace
}  // namespace plat::user

using namespace plat::user;

extern "C" BOOL WINAPI PrintWindow(HWND hwnd, HDC dc, UINT) {
  if (!IsWindow(hwnd) || !dc) return FALSE;
  RECT rc{};
  GetClientRect(hwnd, &rc);
  Compose(hwnd, dc, POINT{0, 0}, rc, 0);
  // The visible pop-ups of the window's top-level window over it.
  POINT screen{0, 0};
  ClientToScreen(hwnd, &screen);
  HWND root = GetAncestor(hwnd, GA_ROOT);
  std::vector<HWND> popups;
  for (HWND top = GetTopWindow(nullptr); top; top = GetWindow(top, GW_HWNDNEXT))
    if (top != root && IsWindowVisible(top) && GetWindow(top, GW_OWNER) == root) popups.push_back(top);
  for (auto it = popups.rbegin(); it != popups.rend(); ++it) {
    RECT r{};
    GetWindowRect(*it, &r);
    Compose(*it, dc, POINT{r.left - screen.x, r.top - screen.y}, rc, 0);
  }
  return TRUE;
}
