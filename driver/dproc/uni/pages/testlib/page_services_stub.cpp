// Test double of a library that exports the two page-dialog services the
// pages call by name: it counts the calls, copies the watermark's title
// (32 UTF-16 units at byte 32 of the watermark) to byte 48 of the preview
// record, and remembers the last page the staple and punch service saw.
#include <cstring>

#include "dialogs/watermark_preview.h"
#include "pages/page_shape.h"
#include "plat/types.h"

namespace {
int g_fontCalls = 0;
int g_relabelCalls = 0;
void* g_lastPage = nullptr;
}  // namespace

ZEMRA_EXPORT void SetFontOfWatermark(void* record, const OemDev_WmkInfo* watermark) {
  ++g_fontCalls;
  if (!record || !watermark) return;
  std::memcpy(static_cast<BYTE*>(record) + 48, reinterpret_cast<const BYTE*>(watermark) + 32, 64);
}

ZEMRA_EXPORT BOOL SetStaplePunchNamesByBinding(HWND page, const void*, INT32) {
  ++g_relabelCalls;
  g_lastPage = page;
  return TRUE;
}

ZEMRA_EXPORT void PageServicesStubCalls(int* font, int* relabel, void** lastPage) {
  *font = g_fontCalls;
  *relabel = g_relabelCalls;
  *lastPage = g_lastPage;
}

ZEMRA_EXPORT void PageServicesStubReset() {
  g_fontCalls = g_relabelCalls = 0;
  g_lastPage = nullptr;
}
