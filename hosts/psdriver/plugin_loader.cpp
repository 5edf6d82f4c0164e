/*
 * Asks the spooler for a printer's name and its driver's dependent files, and picks a plug-in from
 * those files by name ending. Both queries run twice, first for the size and then for the data,
 * and give an empty result on failure. The texts they find point into a local buffer, so they are
 * copied before returning.
 */
#include "plugin_loader.h"

#include <vector>

#include "plat/kernel.h"

namespace psdriver {

namespace {

bool EndsWithNoCase(const std::u16string& s, std::u16string_view suffix) {
  if (s.size() < suffix.size()) return false;
  // lstrcmpiW needs terminated texts, which a string_view does not promise, hence the copies.
  const std::u16string tail = s.substr(s.size() - suffix.size());
  return lstrcmpiW(tail.c_str(), std::u16string(suffix).c_str()) == 0;
}

}  // namespace

std::vector<std::u16string> DependentFiles(HANDLE printer) {
  std::vector<std::u16string> out;
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  if (!needed) return out;
  std::vector<BYTE> buf(needed);
  if (!GetPrinterDriverW(printer, nullptr, 3, buf.data(), needed, &needed)) return out;
  const auto* di = reinterpret_cast<const DRIVER_INFO_3W*>(buf.data());
  const WCHAR* d = di->pDependentFiles;
  const WCHAR* end = reinterpret_cast<const WCHAR*>(buf.data() + buf.size());
  // A list of texts ending with an empty one, bounded by the buffer.
  for (int i = 0; d && d < end && *d && i < 1000; ++i) {
    const WCHAR* e = d;
    while (e < end && *e) ++e;
    out.emplace_back(d, e);
    // Steps over the terminator; a text cut off by the buffer's end puts d past end, which stops
    // the loop.
    d = e + 1;
  }
  return out;
}

std::u16string PluginPath(HANDLE printer, const char16_t* suffix) {
  for (const auto& f : DependentFiles(printer))
    if (EndsWithNoCase(f, suffix)) return f;
  return {};
}

bool PrinterHandle::Open(const std::u16string& name, ACCESS_MASK access) {
  // Closing first keeps a reused object from leaking its earlier handle.
  Close();
  PRINTER_DEFAULTSW d{nullptr, nullptr, access};
  return OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &h_, access ? &d : nullptr) && h_;
}

void PrinterHandle::Close() {
  if (h_) ClosePrinter(h_);
  h_ = nullptr;
}

std::u16string PrinterName(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 1, nullptr, 0, &needed);
  if (!needed) return {};
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 1, buf.data(), needed, &needed)) return {};
  const auto* pi = reinterpret_cast<const PRINTER_INFO_1W*>(buf.data());
  return pi->pName ? std::u16string(pi->pName) : std::u16string();
}

}  // namespace psdriver
