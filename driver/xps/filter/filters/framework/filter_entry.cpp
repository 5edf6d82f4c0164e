#include "filter_entry.h"

namespace xpsfw {

HMODULE moduleHandle = nullptr;

namespace {

struct GdiplusStartupInput {
  UINT32 GdiplusVersion;
  void* DebugEventCallback;
  BOOL SuppressBackgroundThread;
  BOOL SuppressExternalCodecs;
};
typedef int(WINAPI* StartupFn)(ULONG_PTR* token, const GdiplusStartupInput* input, void* output);
typedef void(WINAPI* ShutdownFn)(ULONG_PTR token);

template <class Fn>
Fn PlatformGdiplus(const char* name) {
  HMODULE m = GetModuleHandleW(u"GDIPLUS.DLL");
  if (!m) m = LoadLibraryW(u"GDIPLUS.DLL");
  return m ? reinterpret_cast<Fn>(GetProcAddress(m, name)) : nullptr;
}

}  // namespace

GdiplusSession::GdiplusSession() {
  token = 0;
  status = 18;
  GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
  if (auto startup = PlatformGdiplus<StartupFn>("GdiplusStartup")) status = startup(&token, &input, nullptr);
}

GdiplusSession::~GdiplusSession() {
  if (auto shutdown = PlatformGdiplus<ShutdownFn>("GdiplusShutdown")) shutdown(token);
  token = 0;
  status = 18;
}

}  // namespace xpsfw
