#include "device_caps.h"

#include <cstring>
#include <string>

#include "device_options.h"
#include "model_table.h"
#include "plat/kernel.h"
#include "plat/spooler.h"

namespace {

constexpr WORD kCapBins = 6;
constexpr WORD kCapDuplex = 7;
constexpr WORD kCapBinNames = 12;
constexpr WORD kCapStaple = 30;
constexpr int kBinNameChars = 24;

// Whether an input tray of the model counts as installed.
bool TrayCounts(const void* optionList, const DevOptionArea* area, const char* trayKey) {
  const std::string optionKey = std::string("Op") + trayKey;
  int index = 0;
  const BYTE* option = FindDeviceOption(optionList, optionKey.c_str(), &index);
  if (!option) return true;  // a tray without a device option is always there
  const BYTE* selected = SelectedOption(option, index, area);
  if (!selected) return false;
  char key[33];
  ReadEntryKey(selected, key);
  return _strnicmp(key, "EnaOpInTray", 11) == 0;
}

// Writes TEXT as 8-bit ANSI text when SIZE holds it with its terminator.
BOOL WriteAnsi(const std::u16string& text, LPSTR out, DWORD size, DWORD* needed) {
  const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return FALSE;
  if (!out || size < DWORD(n)) {
    if (needed) *needed = DWORD(n);
    return FALSE;
  }
  return WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out, int(size), nullptr, nullptr) > 0;
}

// The host part of a URL port name ("http://host:port/..."), or empty.
std::u16string UrlHost(const std::u16string& port) {
  std::u16string lower;
  for (char16_t c : port) lower += (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
  size_t start;
  if (lower.rfind(u"http://", 0) == 0) start = 7;
  else if (lower.rfind(u"https://", 0) == 0) start = 8;
  else if (lower.find(u"/ipp") != std::u16string::npos && lower.find(u"://") != std::u16string::npos)
    start = lower.find(u"://") + 3;
  else
    return {};
  size_t end = port.find_first_of(u":/", start);
  return port.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
}

// The port monitor's "IPAddress" of PORT, or empty.
std::u16string XcvAddress(const std::u16string& port) {
  std::u16string name = u",XcvPort " + port;
  HANDLE xcv = nullptr;
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ACCESS_USE};
  if (!OpenPrinterW(name.data(), &xcv, &d)) return {};
  DWORD needed = 0, status = 0;
  std::u16string address;
  XcvDataW(xcv, u"IPAddress", nullptr, 0, nullptr, 0, &needed, &status);
  if (needed >= sizeof(WCHAR) && needed <= 1024) {
    std::u16string buf(needed / sizeof(WCHAR), u'\0');
    if (XcvDataW(xcv, u"IPAddress", nullptr, 0, reinterpret_cast<PBYTE>(buf.data()), needed, &needed, &status) &&
        status == ERROR_SUCCESS)
      address.assign(buf.c_str());
  }
  ClosePrinter(xcv);
  return address;
}

}  // namespace

BOOL GetPrinterHostAddress(LPCWSTR printerName, LPSTR out, DWORD size, DWORD* needed) {
  if (!printerName) return FALSE;
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ACCESS_USE};
  if (!OpenPrinterW(const_cast<LPWSTR>(printerName), &h, &d)) return FALSE;
  std::u16string port;
  DWORD bytes = 0;
  GetPrinterW(h, 5, nullptr, 0, &bytes);
  if (bytes > 0 && bytes <= 65536) {
    std::string buf(bytes, '\0');
    if (GetPrinterW(h, 5, reinterpret_cast<LPBYTE>(buf.data()), bytes, &bytes)) {
      auto* pi = reinterpret_cast<PRINTER_INFO_5W*>(buf.data());
      if (pi->pPortName) port = pi->pPortName;
    }
  }
  ClosePrinter(h);
  // A printer on several ports: the first one.
  port = port.substr(0, port.find(u','));
  if (port.empty()) return FALSE;
  std::u16string address = XcvAddress(port);
  if (address.empty()) address = UrlHost(port);
  if (address.empty()) return FALSE;
  return WriteAnsi(address, out, size, needed);
}

ZEMRA_EXPORT BOOL DDProc_DeviceCapabilities(const ModelTable* mt, const void* optionList, void*,
                                            const DevOptionArea* area, WORD capability, void* output,
                                            INT32* count) {
  if (!count) return FALSE;
  switch (capability) {
    case kCapBins:
    case kCapBinNames: {
      if (!mt) return FALSE;
      const BYTE* tray = static_cast<const BYTE*>(mt->pInTrayList);
      INT32 n = 0;
      for (int i = 0; tray && i < kMaxListEntries; ++i, tray += kInTrayEntryBytes) {
        char key[33];
        ReadEntryKey(tray, key);
        if (!key[0]) break;
        if (!TrayCounts(optionList, area, key)) continue;
        if (output && capability == kCapBins) {
          WORD bin;
          std::memcpy(&bin, tray + 36, sizeof bin);
          std::memcpy(static_cast<BYTE*>(output) + n * sizeof(WORD), &bin, sizeof bin);
        } else if (output) {
          // Names of 24 characters: at most 23 and a terminator.
          WCHAR name[kBinNameChars] = {};
          std::memcpy(name, tray + 48, (kBinNameChars - 1) * sizeof(WCHAR));
          name[kBinNameChars - 1] = 0;
          size_t len = 0;
          while (len < kBinNameChars - 1 && name[len]) ++len;
          std::memset(name + len, 0, (kBinNameChars - len) * sizeof(WCHAR));
          std::memcpy(static_cast<BYTE*>(output) + size_t(n) * sizeof name, name, sizeof name);
        }
        ++n;
      }
      *count = n;
      return TRUE;
    }
    case kCapDuplex:
      *count = 1;
      return TRUE;
    case kCapStaple: {
      // Stapling needs an output-tray unit; a list without that option,
      // also an empty one, answers 0.
      *count = 0;
      int index = 0;
      const BYTE* unit = FindDeviceOption(optionList, "OpOutTrayUnit", &index);
      if (unit) {
        const BYTE* selected = SelectedOption(unit, index, area);
        char key[33];
        if (selected) {
          ReadEntryKey(selected, key);
          *count = lstrcmpiA(key, "DisOpOutTrayUnit") == 0 ? 0 : 1;
        }
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

ZEMRA_EXPORT BOOL DDProc_GetPrinterIPAddress(LPCWSTR printerName, const DevOptionArea* area, LPSTR out, DWORD size,
                                             DWORD* needed) {
  if (!area) return FALSE;
  if (area->CustomAcquisition == 0) return GetPrinterHostAddress(printerName, out, size, needed);
  // The manual address, within its field.
  WCHAR manual[65] = {};
  std::memcpy(manual, area->IPAddress, sizeof area->IPAddress);
  if (!manual[0]) return FALSE;
  return WriteAnsi(manual, out, size, needed);
}

void ReadViewOptions(const void* optionList, const DevOptionArea* area, ViewOptions* view) {
  std::memset(view, 0, sizeof *view);
  char key[33];
  if (SelectedOptionKey(optionList, area, "OpBody", key)) view->bPrinterOnly = lstrcmpiA(key, "OpBodyPrinter") == 0;
  if (SelectedOptionKey(optionList, area, "OpInTrayUnit", key)) {
    for (int u = 1; u <= 3; ++u)
      if (lstrcmpiA(key, ("OpInTrayUnit" + std::to_string(u)).c_str()) == 0) view->nInTrayUnit = u;
  }
  if (SelectedOptionKey(optionList, area, "OpOutTrayUnit", key)) {
    for (int u = 1; u <= 4; ++u)
      if (lstrcmpiA(key, ("OpOutTrayUnit" + std::to_string(u)).c_str()) == 0) view->nOutTrayUnit = u;
  }
  if (SelectedOptionKey(optionList, area, "OpFAXUnit", key)) view->bFaxKit = lstrcmpiA(key, "EnaOpFAXKit") == 0;
  if (SelectedOptionKey(optionList, area, "OpHDD", key)) view->bHardDisk = lstrcmpiA(key, "EnaOpHDD") == 0;
  if (SelectedOptionKey(optionList, area, "OpSaddleKit", key)) view->bSaddleKit = lstrcmpiA(key, "SaddleKit1") == 0;
}
