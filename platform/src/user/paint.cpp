#include "user/paint.h"

#include <atomic>

namespace plat::user {
namespace {
std::atomic<GetWindowDcFn> g_get{nullptr};
std::atomic<ReleaseWindowDcFn> g_release{nullptr};
}  // namespace

void SetWindowDcProvider(GetWindowDcFn get, ReleaseWindowDcFn release) {
  g_get = get;
  g_release = release;
}

HDC WindowDc(HWND hwnd) {
  GetWindowDcFn f = g_get;
  return f ? f(hwnd) : nullptr;
}

int ReleaseWindowDc(HWND hwnd, HDC dc) {
  ReleaseWindowDcFn f = g_release;
  return f ? f(hwnd, dc) : 1;
}

}  // namespace plat::user
