#include "printer_info.h"

#include "plat/kernel.h"

bool GetPrinterInfo2(HANDLE printer, std::vector<BYTE>* buf) {
  // The structure, its texts and a driver's DEVMODE of a few kilobytes.
  constexpr size_t kUsualSize = 16 * 1024;
  if (buf->size() < kUsualSize) buf->resize(kUsualSize);
  DWORD needed = 0;
  if (GetPrinterW(printer, 2, buf->data(), DWORD(buf->size()), &needed)) return true;
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buf->size()) return false;
  buf->resize(needed);
  return GetPrinterW(printer, 2, buf->data(), needed, &needed) != FALSE;
}
