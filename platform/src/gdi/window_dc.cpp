// DCs of windows and of the screen. The window system tells the size of a
// window's client area through a hook; each window keeps its own surface so
// that what was painted can be read back or saved.
#include <map>

#include "gdi/gdi_internal.h"
#include "plat/kernel.h"

namespace plat::gdi {
namespace {

WindowSizeHook g_hook = nullptr;

std::map<HWND, std::shared_ptr<Surface>>& Surfaces() {
  static auto* m = new std::map<HWND, std::shared_ptr<Surface>>;
  return *m;
}

std::shared_ptr<Surface> SurfaceFor(HWND hwnd) {
  SIZE sz{0, 0};
  if (!g_hook || !g_hook(hwnd, &sz) || sz.cx < 0 || sz.cy < 0 || static_cast<long long>(sz.cx) * sz.cy > (1LL << 26))
    return nullptr;
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto& s = Surfaces()[hwnd];
  if (!s || s->w != sz.cx || s->h != sz.cy) {
    auto n = Surface::Make(sz.cx, sz.cy, 32);
    // Fill new surfaces white, as a freshly erased window.
    for (int y = 0; y < n->h; ++y)
      for (int x = 0; x < n->w; ++x) n->Set(x, y, 0xFFFFFF);
    s = n;
  }
  return s;
}

}  // namespace

PLATAPI void SetWindowSizeHook(WindowSizeHook hook) { g_hook = hook; }

PLATAPI HDC GetWindowDC(HWND hwnd) {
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

PLATAPI void ReleaseWindowDC(HDC hdc) {
  auto dc = DcOf(hdc);
  if (!dc || (dc->kind != DcKind::Window && dc->kind != DcKind::Screen)) return;
  DumpIfAsked(dc.get(), dc->kind == DcKind::Window ? "window" : "screen");
  Unregister(hdc);
}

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

using namespace plat::gdi;

extern "C" {

HDC WINAPI GetDC(HWND hwnd) { return GetWindowDC(hwnd); }

int WINAPI ReleaseDC(HWND hwnd, HDC hdc) {
  (void)hwnd;
  auto dc = DcOf(hdc);
  if (!dc || (dc->kind != DcKind::Window && dc->kind != DcKind::Screen)) return 0;
  ReleaseWindowDC(hdc);
  return 1;
}

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  if (!ps) return nullptr;
  *ps = PAINTSTRUCT{};
  HDC hdc = GetWindowDC(hwnd);
  if (!hdc) return nullptr;
  auto dc = DcOf(hdc);
  ps->hdc = hdc;
  ps->fErase = FALSE;
  Surface* s = dc->Target();
  ps->rcPaint = RECT{0, 0, s ? s->w : 0, s ? s->h : 0};
  return hdc;
}

BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  return ReleaseDC(hwnd, ps->hdc) ? TRUE : FALSE;
}

}  // extern "C"
