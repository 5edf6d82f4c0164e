/*
 * Finds the address behind a printer in two spooler queries. Level 2 printer info gives the server
 * and port names, and the port's Xcv handle is then asked for its IPAddress value. An empty answer
 * from either query ends the search with FALSE; otherwise the text is converted to the ANSI code
 * page for the caller.
 */
#include "printer_address.h"

#include <cstring>
#include <string>

#include "plat/kernel.h"
#include "plat/spooler.h"

namespace {

// The address that the port monitor reports for the port ("IPAddress").
std::u16string PortMonitorAddress(const std::u16string& server, const std::u16string& port) {
  // Server \\srv and port IP_1 give "\\srv\,XcvPort IP_1"; without a server the name starts at the
  // comma.
  std::u16string name = server.empty() ? u"" : server + u"\\";
  name += u",XcvPort " + port;
  HANDLE xcv = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  // Administer access is tried first, then default access for callers who lack that right.
  if (!OpenPrinterW(name.data(), &xcv, &admin) && !OpenPrinterW(name.data(), &xcv, nullptr)) return {};
  DWORD needed = 0, status = 0;
  std::u16string text;
  XcvDataW(xcv, u"IPAddress", nullptr, 0, nullptr, 0, &needed, &status);
  if (needed >= 2) {
    // needed counts bytes. The extra unit keeps a terminator behind the reply, so the length scan
    // below stays inside the string.
    text.assign(needed / 2 + 1, u'\0');
    if (!XcvDataW(xcv, u"IPAddress", nullptr, 0, reinterpret_cast<BYTE*>(text.data()), needed, &needed, &status) ||
        status != ERROR_SUCCESS)
      text.clear();
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
  }
  ClosePrinter(xcv);
  return text;
}

}  // namespace

BOOL GetPrinterHostAddress(LPCWSTR printer, LPSTR address, DWORD size, DWORD* length) {
  if (!printer) return FALSE;
  HANDLE h = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(printer), &h, nullptr)) return FALSE;
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::string info(needed, '\0');
  std::u16string server, port;
  if (needed && GetPrinterW(h, 2, reinterpret_cast<BYTE*>(info.data()), needed, &needed)) {
    const auto* p = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
    if (p->pServerName) server = p->pServerName;
    if (p->pPortName) port = p->pPortName;
  }
  ClosePrinter(h);
  if (port.empty()) return FALSE;
  const std::u16string text = PortMonitorAddress(server, port);
  if (text.empty()) return FALSE;
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return FALSE;
  // bytes includes the terminator. Without a large enough buffer the answer is still TRUE; the
  // last error tells this case apart.
  if (!address || DWORD(bytes) > size) {
    if (length) *length = DWORD(bytes);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return TRUE;
  }
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, address, int(size), nullptr, nullptr);
  if (length) *length = DWORD(bytes);
  return TRUE;
}
