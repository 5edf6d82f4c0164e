/*
 * Builds a zeroed render device for tests and swaps the job output writer for one that keeps the
 * bytes. The device gets a memory capture stream, which Take copies out and then resets.
 * SpoolerCapture publishes itself through one file-wide pointer that the write callback reads, so
 * captures must not overlap; its destructor puts the previous writer back.
 */
#include "test_pdev.h"

#include <cstdlib>
#include <cstring>

#include "drv_internal.h"
#include "xl_encoder.h"
#include "xl_font.h"
#include "xl_pjl.h"

TestPdev::TestPdev() {
  pdev = static_cast<RenderPdev*>(std::calloc(1, sizeof(RenderPdev)));
  pdev->marker = kRenderPdevMarker;
  pdev->size = kRenderPdevSize;
  pdev->marker2 = kRenderPdevMarker;
  pdev->pSettings = &pdev->settings;
  pdev->self = pdev;
  pdev->device.resolutionH = 600;
  pdev->device.resolutionV = 600;
  // Sized for the data offset plus the 512 bytes that outputCapacity announces; the two must
  // change together.
  block.assign(kJobOutputDataOffset + 512, 0);
  pdev->outputBlock = block.data();
  pdev->outputCapacity = 512;
  pdev->hPrinter = reinterpret_cast<HANDLE>(0x1234);
  pdev->captureStream = SpoolBufferFile_Create(1, kSpoolMemory);
  pdev->recording = 1;
  XL_ResetStateCache(pdev);
}

TestPdev::~TestPdev() {
  // These calls take the device, so they come before its memory is released.
  FreeModelCommandFileXL(pdev);
  FreeColorSettingCommands(pdev);
  FreeWatermarkLists(pdev);
  FreeFontRegistry(pdev);
  XL_ResetStateCache(pdev);
  SpoolBufferFile_Free(pdev->captureStream);
  std::free(pdev);
}

std::vector<BYTE> TestPdev::Take() {
  SpoolBufferFile* s = pdev->captureStream;
  std::vector<BYTE> out(static_cast<size_t>(s->written));
  DWORD got = 0;
  if (!out.empty()) SpoolBufferFile_Read(s, 0, out.data(), static_cast<DWORD>(out.size()), &got);
  out.resize(got);
  SpoolBufferFile_Reset(s, TRUE);
  return out;
}

namespace {
SpoolerCapture* g_capture = nullptr;

BOOL CaptureWrite(HANDLE, LPVOID buffer, DWORD length, LPDWORD written) {
  SpoolerCapture* c = g_capture;
  int call = c->calls++;
  *written = 0;
  // Calls count from 0: failAfterCalls = 2 fails just the third call, while zeroBytesFrom = 2
  // makes the third and later ones succeed with nothing written.
  if (call == c->failAfterCalls) return FALSE;
  if (c->zeroBytesFrom >= 0 && call >= c->zeroBytesFrom) return TRUE;
  const BYTE* p = static_cast<const BYTE*>(buffer);
  c->bytes.insert(c->bytes.end(), p, p + length);
  *written = length;
  return TRUE;
}
}  // namespace

SpoolerCapture::SpoolerCapture() {
  g_capture = this;
  previous = SetJobOutputWriter(CaptureWrite);
}

SpoolerCapture::~SpoolerCapture() {
  SetJobOutputWriter(previous);
  g_capture = nullptr;
}
