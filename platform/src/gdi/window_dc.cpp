// DCs of windows and of the screen, handed to the window system's GetDC and
// BeginPaint. Each window keeps its own surface, the size of its client area,
// so that what was painted can be read back or saved.
#include <map>

#include "gdi/gdi_internal.h"
#include "plat/kernel.h"
#include "plat/user.h"
#include "user/paint.h"

namespace plat::gdi {
namespace {

std::map<HWND, std::shared_ptr<Surface>>& Surfaces() {
  static auto* m = new std::map<HWND, std::shared_ptr<Surface>>;
  return *m;
}

std::shared_ptr<Surface> SurfaceFor(HWND hwnd) {
  RECT rc{};
  if (!IsWindow(hwnd) || !GetClientRect(hwnd, &rc)) return nullptr;
  int w = std::max<LONG>(0, rc.right - rc.left), h = std::max<LONG>(0, rc.bottom - rc.top);
  if (static_cast<long long>(w) * h > (1LL << 26)) return nullptr;
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto& s = Surfaces()[hwnd];
  if (!s || s->w != w || s->h != h) {
    // Surfaces of windows that are gone are dropped when a new one is made.
    for (auto it = Surfaces().begin(); it != Surfaces().end();)
      it = (it->first != hwnd && !IsWindow(it->first)) ? Surfaces().erase(it) : std::next(it);
    auto n = Surface::Make(w, h, 32);
    // A new surface is white, as a freshly erased window.
    for (int y = 0; y < n->h; ++y)
      for (int x = 0; x < n->w; ++x) n->Set(x, y, 0xFFFFFF);
    s = n;
  }
  return s;
}

HDC GetWindowDc(HWND hwnd) {
  if (!hwnd) return static_cast<HDC>(Register(NewDc(DcKind::Screen)));
  auto surf = SurfaceFor(hwnd);
  if (!surf) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  auto dc = NewDc(DcKind::Window);
  dc->windowSurf = surf;
  dc->hwnd = hwnd;
  return static_cast<HDC>(Register(dc));
}

int ReleaseWindowDc(HWND hwnd, HDC hdc) {
  (void)hwnd;
  auto dc = DcOf(hdc);
  if (!dc || (dc->kind != DcKind::Window && dc->kind != DcKind::Screen)) return 0;
  DumpIfAsked(dc.get(), dc->kind == DcKind::Window ? "window" : "screen");
  Unregister(hdc);
  return 1;
}

// Registers the window DCs with the window system when the library loads.
[[maybe_unused]] const bool g_registered = [] {
  plat::user::SetWindowDcProvider(GetWindowDc, ReleaseWindowDc);
  return true;
}();

}  // namespace

PLATAPI void ForgetWindowSurface(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Surfaces().erase(hwnd);
}

PLATAPI bool SaveWindowPng(HWND hwnd, const char* path) {
  std::shared_ptr<Surface> s;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    auto it = Surfaces().find(hwnd);
    if (it != Surfaces().end()) s = it->second;
  }
  return s && path && WriteSurfacePng(*s, path);
}

}  // namespace plat::gdi
