#include "device_caps.h"

#include <cstring>
#include <string>

#include "model/model_table.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "printer_address.h"
#include "view_options.h"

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

}  // namespace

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
  return WriteAddressText(manual, out, size, needed);
}

void ReadViewOptions(const void* optionList, const DevOptionArea* area, ViewOptions* view) {
  std::memset(view, 0, sizeof *view);
  char key[33];
  if (SelectedOptionKey(optionList, area, "OpBody", key)) view->bPrinterOnly = lstrcmpiA(key, "OpBodyPrinter") == 0;
  if (SelectedOptionKey(optionList, area, "OpInTrayUnit", key)) {
    for (int u = 1; u <= 3; ++u)
      if (lstrcmpiA(key, (std::string("OpInTrayUnit").append(std::to_string(u))).c_str()) == 0) view->nInTrayUnit = u;
  }
  if (SelectedOptionKey(optionList, area, "OpOutTrayUnit", key)) {
    for (int u = 1; u <= 4; ++u)
      if (lstrcmpiA(key, (std::string("OpOutTrayUnit").append(std::to_string(u))).c_str()) == 0) view->nOutTrayUnit = u;
  }
  if (SelectedOptionKey(optionList, area, "OpFAXUnit", key)) view->bFaxKit = lstrcmpiA(key, "EnaOpFAXKit") == 0;
  if (SelectedOptionKey(optionList, area, "OpHDD", key)) view->bHardDisk = lstrcmpiA(key, "EnaOpHDD") == 0;
  if (SelectedOptionKey(optionList, area, "OpSaddleKit", key)) view->bSaddleKit = lstrcmpiA(key, "SaddleKit1") == 0;
}
