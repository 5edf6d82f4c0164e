/*
 * Finds the network host behind a printer port and returns it as ANSI text. GetPrinterHostAddress
 * reads a printer's server and port from the spooler and passes them to GetPortHostAddress, which
 * tries its sources in order and takes the first that answers: the port monitor, with a
 * device-tree lookup when the monitor has no address, then the monitors' registry keys, then the
 * port name itself. The internal helpers pass UTF-16 strings, an empty one meaning no answer;
 * WriteAddressText does the final conversion and size check for the functions that return ANSI
 * text.
 */
#include "printer_address.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "plat/wininet.h"

namespace {

// Bounds of what is read from the port monitor and the registry.
constexpr DWORD kMaxMonitorAnswer = 4096;  // bytes
constexpr size_t kMaxRegistryPath = 1023;  // characters
constexpr DWORD kMaxRegistryText = 512;    // bytes
constexpr DWORD kHostChars = 260;

// Stops at the first zero or after the given number of units, so text without a terminator is not
// read past its end.
std::u16string Terminated(const WCHAR* text, size_t units) {
  size_t n = 0;
  while (n < units && text[n]) ++n;
  return std::u16string(text, n);
}

bool StartsWithNoCase(const std::u16string& text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && _wcsnicmp(text.c_str(), prefix.data(), prefix.size()) == 0;
}

// Only A to Z are folded; other letters must match exactly.
char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool ContainsNoCase(const std::u16string& text, const std::u16string& part) {
  if (part.empty()) return true;
  for (size_t i = 0; i + part.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < part.size() && FoldAscii(text[i + k]) == FoldAscii(part[k])) ++k;
    if (k == part.size()) return true;
  }
  return false;
}

// One UTF-16 answer of the port monitor; empty when it answers nothing.
std::u16string XcvText(HANDLE xcv, LPCWSTR what) {
  // The first call only asks for the size, so its status is not tested: a missing buffer is
  // reported there. The second call must also report ERROR_SUCCESS.
  DWORD needed = 0, status = 0;
  if (!XcvDataW(xcv, what, nullptr, 0, nullptr, 0, &needed, &status) || needed < sizeof(WCHAR) ||
      needed > kMaxMonitorAnswer)
    return {};
  std::vector<WCHAR> text(needed / sizeof(WCHAR) + 1, u'\0');
  if (!XcvDataW(xcv, what, nullptr, 0, reinterpret_cast<BYTE*>(text.data()), needed, &needed, &status) ||
      status != ERROR_SUCCESS)
    return {};
  return Terminated(text.data(), text.size());
}

// A string value of an open key, at most kMaxRegistryText bytes; nothing
// when it cannot be read.
bool ReadRegistryText(HKEY key, LPCWSTR name, std::u16string* out) {
  // Registry strings may lack a terminator; the unit beyond the 512 bytes read stays zero. A
  // longer value fails the query and leaves *out as it was.
  WCHAR text[kMaxRegistryText / sizeof(WCHAR) + 1] = {};
  DWORD bytes = kMaxRegistryText, type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  *out = Terminated(text, kMaxRegistryText / sizeof(WCHAR));
  return true;
}

std::u16string HostFromUrl(const std::u16string& url) {
  WCHAR host[kHostChars] = {};
  if (GetHostFromUrl(url.c_str(), host, kHostChars)) return host;
  return {};
}

// The text between the scheme and the first slash is the host, but only when the path starts with
// "/ipp": a path "/printers/lp1" gives nothing, and without a path the whole rest counts.
std::u16string IppPortHost(const std::u16string& port) {
  std::u16string rest;
  if (StartsWithNoCase(port, u"http://")) rest = port.substr(7);
  else if (StartsWithNoCase(port, u"https://")) rest = port.substr(8);
  else return {};
  const size_t slash = rest.find(u'/');
  if (slash != std::u16string::npos) {
    if (!StartsWithNoCase(rest.substr(slash), u"/ipp")) return {};
    rest.resize(slash);
  }
  return rest;
}

// The name \\print01\laser gives "print01"; a name without two leading backslashes gives nothing.
std::u16string UncPortHost(const std::u16string& port) {
  if (port.size() < 2 || port[0] != u'\\' || port[1] != u'\\') return {};
  std::u16string host = port.substr(2);
  const size_t cut = host.find(u'\\');
  if (cut != std::u16string::npos) host.resize(cut);
  return host;
}

// The printer's level-5 attributes; 0 when they cannot be read.
DWORD PrinterAttributes(LPCWSTR printer) {
  HANDLE h = nullptr;
  if (!printer || !OpenPrinterW(printer, &h, nullptr)) return 0;
  DWORD needed = 0, attributes = 0;
  // Without a buffer the call fails but sets the size needed. If the size stays 0, the test below
  // skips the read and the attributes stay 0.
  GetPrinterW(h, 5, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  if (needed >= sizeof(PRINTER_INFO_5W) && GetPrinterW(h, 5, info.data(), needed, &needed))
    attributes = reinterpret_cast<const PRINTER_INFO_5W*>(info.data())->Attributes;
  ClosePrinter(h);
  return attributes;
}

std::u16string NetworkPortHost(LPCWSTR printer, const std::u16string& port) {
  // Before Windows major version 5 only the UNC form is tried. Later the printer must be marked as
  // a network printer before its port name is taken for an address, and the IPP form goes first.
  if (plat::settings::OsMajor() < 5) return UncPortHost(port);
  if (!(PrinterAttributes(printer) & PRINTER_ATTRIBUTE_NETWORK)) return {};
  std::u16string host = IppPortHost(port);
  return host.empty() ? UncPortHost(port) : host;
}

// Tries the port monitors in table order and returns the first address that is not empty. A
// missing key, an unreadable value or an over-long path only moves the search on to the next
// monitor.
std::u16string MonitorRegistryAddress(const std::u16string& port) {
  static const struct {
    const char16_t* monitor;
    const char16_t* value;
  } kMonitors[] = {
      {u"Standard TCP/IP Port\\Ports\\", u"IPAddress"},
      {u"TRL Port\\Ports\\", u"IPAddress"},
      {u"Velna Port\\Ports\\", u"IPAddress"},
      {u"LPR Port\\Ports\\", u"Server Name"},
      {u"Velna Port+\\Ports\\", u"IPAddress"},
      {u"Digital Network Port\\Ports\\", u"TCP/IP Address"},
      {u"HP Standard TCP/IP Port\\Ports\\", u"IPAddress"},
  };
  for (const auto& m : kMonitors) {
    std::u16string path = u"System\\CurrentControlSet\\Control\\Print\\Monitors\\";
    path += m.monitor;
    path += port;
    if (path.size() > kMaxRegistryPath) continue;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    std::u16string text;
    const bool read = ReadRegistryText(key, m.value, &text);
    RegCloseKey(key);
    // An empty value names no address; the next monitor may.
    if (read && !text.empty()) return text;
  }
  return {};
}

// The search of GetPortHostAddress, answering the text found.
std::u16string PortHost(LPCWSTR printer, LPCWSTR server, LPCWSTR port) {
  if (!port || !*port) return {};
  if (plat::settings::OsMajor() >= 5) {
    const std::u16string name = BuildXcvPortName(server, port);
    HANDLE xcv = nullptr;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    // Administrator access is asked for first; a user without that right may still get a handle
    // from the second call.
    if (OpenPrinterW(name.c_str(), &xcv, &admin) || OpenPrinterW(name.c_str(), &xcv, nullptr)) {
      DWORD needed = 0, status = 0;
      std::u16string text;
      if (XcvDataW(xcv, u"IPAddress", nullptr, 0, nullptr, 0, &needed, &status)) {
        // A monitor that accepts the query but has no bytes to return gives no address itself; the
        // port is then looked up as a WSD port through its device id.
        if (needed == 0) {
          WCHAR host[kHostChars] = {};
          if (GetWsdPortHost(xcv, host, kHostChars)) text = host;
        } else {
          text = XcvText(xcv, u"IPAddress");
        }
      }
      ClosePrinter(xcv);
      // Only a non-empty answer ends the search here; otherwise the registry and the port name are
      // tried, as on older systems.
      if (!text.empty()) return text;
    }
  }
  std::u16string text = MonitorRegistryAddress(port);
  if (text.empty()) text = NetworkPortHost(printer, port);
  return text;
}

// Walks the subkeys of an open key in order; FN gets each name and returns
// false to stop. Stops as well at the first name that cannot be read.
template <typename Fn>
void ForEachSubkey(HKEY key, Fn fn) {
  for (DWORD i = 0;; ++i) {
    // Key names have at most 255 characters, so 256 units hold one with its zero. The length is
    // set anew each round because the call overwrites it.
    WCHAR name[256] = {};
    DWORD chars = 256;
    if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return;
    if (!fn(Terminated(name, 256))) return;
  }
}

}  // namespace

// The length counts the terminating zero: "print01" needs 8 bytes in a single-byte code page. It
// is set before the size test, so a caller that gets ERROR_INSUFFICIENT_BUFFER can retry with that
// size; for empty text *length is left alone.
BOOL WriteAddressText(const std::u16string& text, LPSTR address, DWORD size, DWORD* length) {
  if (text.empty()) return FALSE;
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return FALSE;
  if (length) *length = DWORD(bytes);
  if (!address || DWORD(bytes) > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, address, int(size), nullptr, nullptr) == bytes;
}

// For server \\srv and port P1 the name is \\srv\,XcvPort P1; without a server it starts at the
// comma and means the local machine.
std::u16string BuildXcvPortName(LPCWSTR server, LPCWSTR port) {
  std::u16string name;
  if (server && *server) name = std::u16string(server) + u"\\";
  name += u",XcvPort ";
  if (port) name += port;
  return name;
}

BOOL GetHostFromUrl(LPCWSTR url, LPWSTR host, DWORD size) {
  if (!url || !host || size == 0) return FALSE;
  std::u16string found;
  WCHAR cracked[kHostChars] = {};
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = cracked;
  parts.dwHostNameLength = kHostChars;
  if (InternetCrackUrlW(url, 0, ICU_DECODE, &parts)) {
    found = Terminated(cracked, kHostChars);
  } else {
    // Without the URL splitter: the text after "//" up to the next "/",
    // cut at a ":" outside brackets, without one pair of brackets.
    const std::u16string text(url);
    const size_t start = text.find(u"//");
    if (start == std::u16string::npos) return FALSE;
    found = text.substr(start + 2);
    found = found.substr(0, found.find(u'/'));
    // Colons inside brackets belong to an IPv6 address: "[::1]:80" is cut at the colon after the
    // bracket, then loses its brackets and leaves "::1".
    bool inBrackets = false;
    for (size_t i = 0; i < found.size(); ++i) {
      if (found[i] == u'[') inBrackets = true;
      else if (found[i] == u']') inBrackets = false;
      else if (found[i] == u':' && !inBrackets) {
        found.resize(i);
        break;
      }
    }
    if (found.size() >= 2 && found.front() == u'[' && found.back() == u']') found = found.substr(1, found.size() - 2);
  }
  if (found.empty()) return FALSE;
  // A host too long for the buffer is cut to size - 1 characters, not refused.
  found.resize(std::min<size_t>(found.size(), size - 1));
  std::memcpy(host, found.c_str(), (found.size() + 1) * sizeof(WCHAR));
  return TRUE;
}

// Finds a WSD port's host by the device id its monitor gives: first in the device's own branch of
// the Enum tree, then among the IPBusEnumRoot entries. Needs Windows major version 6 or later and
// an open Xcv handle.
BOOL GetWsdPortHost(HANDLE xcv, LPWSTR host, DWORD size) {
  if (!host || size == 0 || plat::settings::OsMajor() < 6) return FALSE;
  const std::u16string device = XcvText(xcv, u"DeviceID");
  if (device.empty()) return FALSE;
  const std::u16string tree = u"SYSTEM\\CurrentControlSet\\Enum\\" + device + u"\\UMB";
  HKEY key = nullptr;
  if (tree.size() > kMaxRegistryPath || RegOpenKeyExW(HKEY_LOCAL_MACHINE, tree.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return FALSE;
  std::u16string found;
  bool failed = false;
  ForEachSubkey(key, [&](const std::u16string& name) {
    if (name.empty()) return true;
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) {
      // A subkey that cannot be opened ends the whole lookup: the second tree is then not
      // searched.
      failed = true;
      return false;
    }
    std::u16string kind, location;
    ReadRegistryText(sub, u"Class", &kind);
    ReadRegistryText(sub, u"LocationInformation", &location);
    RegCloseKey(sub);
    // Values that could not be read are empty strings here, so such a subkey is passed over.
    if (lstrcmpiW(kind.c_str(), u"WSDPrintDevice") == 0) found = HostFromUrl(location);
    return found.empty();
  });
  RegCloseKey(key);
  if (found.empty() && !failed &&
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Enum\\IPBusEnumRoot\\UMB", 0, KEY_READ, &key) ==
          ERROR_SUCCESS) {
    ForEachSubkey(key, [&](const std::u16string& name) {
      // The device id need only be part of the entry's name, in any ASCII case. Unlike above, an
      // unreadable location stops this walk.
      if (!ContainsNoCase(name, device)) return true;
      HKEY sub = nullptr;
      if (RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) return false;
      std::u16string location;
      const bool read = ReadRegistryText(sub, u"LocationInformation", &location);
      RegCloseKey(sub);
      if (!read) return false;
      found = HostFromUrl(location);
      return found.empty();
    });
    RegCloseKey(key);
  }
  if (found.empty()) return FALSE;
  found.resize(std::min<size_t>(found.size(), size - 1));
  std::memcpy(host, found.c_str(), (found.size() + 1) * sizeof(WCHAR));
  return TRUE;
}

BOOL GetMonitorRegistryAddress(LPCWSTR, LPCWSTR port, LPSTR address, DWORD size, DWORD* length) {
  // An empty port name would make the path end at the "Ports" key itself and not at one port.
  if (!port || !*port) return FALSE;
  return WriteAddressText(MonitorRegistryAddress(port), address, size, length);
}

// The null test must come first, because a std::u16string cannot be built from a null pointer. The
// next two functions rely on the same order.
BOOL GetHostFromIppPortName(LPCWSTR port, LPSTR address, DWORD size, DWORD* length) {
  return port && WriteAddressText(IppPortHost(port), address, size, length);
}

BOOL GetHostFromUncPortName(LPCWSTR port, LPSTR address, DWORD size, DWORD* length) {
  return port && WriteAddressText(UncPortHost(port), address, size, length);
}

BOOL GetHostFromNetworkPortName(LPCWSTR printer, LPCWSTR port, LPSTR address, DWORD size, DWORD* length) {
  return port && WriteAddressText(NetworkPortHost(printer, port), address, size, length);
}

BOOL GetPortHostAddress(LPCWSTR printer, LPCWSTR server, LPCWSTR port, LPSTR address, DWORD size, DWORD* length) {
  return WriteAddressText(PortHost(printer, server, port), address, size, length);
}

BOOL GetPrinterHostAddress(LPCWSTR printer, LPSTR address, DWORD size, DWORD* length) {
  if (!printer) return FALSE;
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer, &h, nullptr)) return FALSE;
  // The server name (level 4), then the port (level 5, else level 2).
  std::u16string server, port;
  DWORD needed = 0;
  GetPrinterW(h, 4, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  if (needed < sizeof(PRINTER_INFO_4W) || !GetPrinterW(h, 4, info.data(), needed, &needed)) {
    ClosePrinter(h);
    return FALSE;
  }
  // The name lies inside info, which is reused for the port below, so it is copied now.
  if (LPCWSTR s = reinterpret_cast<const PRINTER_INFO_4W*>(info.data())->pServerName) server = s;
  needed = 0;
  bool level5 = true;
  // Without a buffer the call is expected to fail with ERROR_INSUFFICIENT_BUFFER; another error is
  // taken to mean that level 5 is not available, and level 2 supplies the port.
  if (!GetPrinterW(h, 5, nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) level5 = false;
  const DWORD level = level5 ? 5 : 2;
  if (!level5) GetPrinterW(h, 2, nullptr, 0, &needed);
  info.assign(needed, 0);
  // If this read fails the port stays empty, and the search at the end returns FALSE.
  if (needed && GetPrinterW(h, level, info.data(), needed, &needed)) {
    LPCWSTR p = level5 ? reinterpret_cast<const PRINTER_INFO_5W*>(info.data())->pPortName
                       : reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pPortName;
    if (p) port = p;
  }
  ClosePrinter(h);
  return GetPortHostAddress(printer, server.c_str(), port.c_str(), address, size, length);
}
