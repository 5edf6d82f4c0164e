#include "filter_entry.h"

#include "system_library.h"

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

}  // namespace

GdiplusSession::GdiplusSession() {
  token = 0;
  status = 18;
  // A system library: by its full path in the system directory, never
  // through a search path.
  library_ = zemra::LoadSystemLibrary(u"GDIPLUS.DLL");
  if (!library_) return;
  GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
  if (auto startup = reinterpret_cast<StartupFn>(GetProcAddress(library_, "GdiplusStartup")))
    status = startup(&token, &input, nullptr);
}

GdiplusSession::~GdiplusSession() {
  if (library_) {
    if (auto shutdown = reinterpret_cast<ShutdownFn>(GetProcAddress(library_, "GdiplusShutdown"))) shutdown(token);
    FreeLibrary(library_);
  }
  token = 0;
  status = 18;
}

}  // namespace xpsfw
