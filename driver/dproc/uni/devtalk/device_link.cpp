/*
 * Finds the device behind a printer queue and brings what it reports about itself into the
 * printer's device options. QueryPrinterIPAddress asks the device library for a network address
 * first and turns to the USB checks only when that fails and the caller allows USB. Its two
 * outputs, the USB flag and the address, are what AcquireDeviceOptions needs to choose its path.
 * That function builds one request record per option and per tray, has the library fill in the
 * answers, then translates answer keys into list indexes and numbers. No state is kept between
 * calls, and the handle wrappers close on every return.
 */
#include "devtalk/device_link.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "constraints/device_service_caps.h"
#include "device_library_exports.h"
#include "devtalk/device_service.h"
#include "model/option_lists.h"
#include "plat/exports.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "settings/dialog_helpers.h"

namespace {

// Bounds of the walks over the device tree, option lists and trays.
constexpr DWORD kMaxDeviceKeys = 1024;
// Lists end with an empty key. This bound stops a walk over a list that lacks one.
constexpr int kMaxListRecords = 4096;

// The items exchanged with the device-dependent library.
#pragma pack(push, 1)
struct OptionItem {
  // CopyKey puts at most 31 characters here, so a NUL ends the key. Answers are read back through
  // KeyText, which also copes with a field filled to its 32nd byte.
  CHAR szKey[32];
  CHAR szAnswer[32];
};
struct TrayItem {
  CHAR szTrayKey[32];
  CHAR szAnswers[6][32];  // size, direction, type, weight, colour, pre-punched
  INT32 nValue;
};
#pragma pack(pop)
// The arrays are handed to the library by reinterpret_cast, so the packed sizes must hold: 2 * 32
// = 64 for an option, 32 + 6 * 32 + 4 = 228 for a tray.
static_assert(sizeof(OptionItem) == 64 && sizeof(TrayItem) == 228);


// Owns one spooler handle. A failed open leaves h null, which callers must test; the destructor
// then has nothing to close.
struct PrinterHandle {
  HANDLE h = nullptr;
  explicit PrinterHandle(LPCWSTR name) {
    if (!OpenPrinterW(const_cast<LPWSTR>(name), &h, nullptr)) h = nullptr;
  }
  ~PrinterHandle() {
    if (h) ClosePrinter(h);
  }
};

// Owns one registry key. The port walk declares these inside its loops, so a continue or break
// closes the key of that round as well.
struct KeyHandle {
  HKEY k = nullptr;
  ~KeyHandle() {
    if (k) RegCloseKey(k);
  }
};

// Folds A to Z only, so "USB001" becomes "usb001" while other letters must match exactly.
std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return s;
}

// The text of a 32-byte key field, terminated.
std::string KeyText(const CHAR* field) { return std::string(field, strnlen(field, 32)); }

// Zeroes the whole field before copying, so no stray bytes reach the library. A key of 32
// characters loses its last one to the terminator.
void CopyKey(CHAR* field, const CHAR* key) {
  std::memset(field, 0, 32);
  std::memcpy(field, key, strnlen(key, 31));
}

}  // namespace

// Walks two levels below the enumerator: devices, then the instances of each device, whose "Device
// Parameters" key holds the port name. A key that does not open, or a PortName that is missing or
// not REG_SZ, is passed over and the walk goes on. A null or empty port, or a machine without the
// enumerator key, gives FALSE.
BOOL IsUsbPrintPort(LPCWSTR port) {
  if (!port || !port[0]) return FALSE;
  const std::u16string wanted = Lower(port);
  KeyHandle root;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Enum\\USBPRINT", 0, KEY_READ, &root.k) !=
      ERROR_SUCCESS)
    return FALSE;
  for (DWORD d = 0; d < kMaxDeviceKeys; ++d) {
    WCHAR device[256] = {};
    // The call overwrites the length, so it is set afresh each round. It counts characters, and
    // 255 of 256 leaves room for the terminator.
    DWORD n = 255;
    if (RegEnumKeyExW(root.k, d, device, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    KeyHandle dev;
    if (RegOpenKeyExW(root.k, device, 0, KEY_READ, &dev.k) != ERROR_SUCCESS) continue;
    for (DWORD i = 0; i < kMaxDeviceKeys; ++i) {
      WCHAR instance[256] = {};
      DWORD m = 255;
      if (RegEnumKeyExW(dev.k, i, instance, &m, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      std::u16string path = std::u16string(instance) + u"\\Device Parameters";
      KeyHandle params;
      if (RegOpenKeyExW(dev.k, path.c_str(), 0, KEY_READ, &params.k) != ERROR_SUCCESS) continue;
      WCHAR name[260] = {};
      // Here the size is in bytes: 520 - 2 = 518. The last unit of the zeroed buffer stays zero,
      // so a value stored without a terminator still ends.
      DWORD type = 0, size = sizeof(name) - sizeof(WCHAR);
      if (RegQueryValueExW(params.k, u"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) !=
              ERROR_SUCCESS ||
          type != REG_SZ)
        continue;
      if (Lower(name) == wanted) return TRUE;
    }
  }
  return FALSE;
}

BOOL IsPrinterOnUsbPort(HANDLE printer) {
  DWORD needed = 0;
  // Called without a buffer to learn the size. The call is expected to fail; a size still 0 means
  // the printer could not be read.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return FALSE;
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return FALSE;
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  return pi->pPortName ? IsUsbPrintPort(pi->pPortName) : FALSE;
}

// Fills the three outputs only on success, so callers must not read them after FALSE. All three
// pointers are written without a null check.
BOOL ReadPrinterQueueState(HANDLE printer, DWORD* status, DWORD* attributes, BOOL* jobQueued) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return FALSE;
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return FALSE;
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  *status = pi->Status;
  *attributes = pi->Attributes;
  // Asks for one job with no room to return it. With a job present the call fails for lack of
  // buffer; with an empty queue it succeeds. Only that particular error counts as queued, and it
  // must be read before another call replaces it.
  DWORD jobNeeded = 0, returned = 0;
  *jobQueued = !EnumJobsW(printer, 0, 1, 1, nullptr, 0, &jobNeeded, &returned) &&
               GetLastError() == ERROR_INSUFFICIENT_BUFFER;
  return TRUE;
}

// The network answer wins: when the library gives an address, the USB state is not looked at.
// onUsb and address are optional and are written only with kAddressFound.
int QueryPrinterIPAddress(BOOL usbAllowed, HMODULE deviceLibrary, LPCWSTR printer, const DevOptionArea* area,
                          DWORD* onUsb, LPSTR address) {
  if (!deviceLibrary || !printer || !area) return kAddressArgumentMissing;
  auto getAddress = GET_EXPORT(deviceLibrary, DDProc_GetPrinterIPAddress);
  if (!getAddress) return kAddressEntryMissing;
  PrinterHandle h(printer);
  if (!h.h) return kAddressPrinterNotOpened;
  // One byte longer than the size told to the library, so the text ends even if all 64 bytes are
  // filled.
  CHAR found[kDeviceAddressBytes + 1] = {};
  DWORD needed = 0;
  if (getAddress(printer, area, found, kDeviceAddressBytes, &needed)) {
    if (onUsb) *onUsb = 0;
    if (address) {
      // The caller's buffer must hold 64 bytes, because all of it is cleared before at most 63
      // characters are copied.
      std::memset(address, 0, kDeviceAddressBytes);
      std::memcpy(address, found, strnlen(found, kDeviceAddressBytes - 1));
    }
    return kAddressFound;
  }
  if (!usbAllowed || !IsVistaOrLater() || !IsPrinterOnUsbPort(h.h)) return kAddressNone;
  DWORD status = 0, attributes = 0;
  BOOL queued = FALSE;
  // The order of the tests picks the code: a paused printer with a waiting job gives
  // kAddressUsbPaused, not kAddressUsbJobsQueued. When the state cannot be read, the tests are
  // skipped and the printer counts as found.
  if (ReadPrinterQueueState(h.h, &status, &attributes, &queued)) {
    if (!(attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI)) return kAddressUsbNoBidi;
    if ((attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE) || (status & PRINTER_STATUS_OFFLINE)) return kAddressUsbOffline;
    if (status & PRINTER_STATUS_PAUSED) return kAddressUsbPaused;
    if (queued) return kAddressUsbJobsQueued;
  }
  if (onUsb) *onUsb = 1;
  if (address) std::memset(address, 0, kDeviceAddressBytes);
  return kAddressFound;
}

// Compares the key exactly, with case, and takes the first match. Pass a null value to test only
// whether the answer is known.
BOOL FindTrayAnswerValue(const FeatureOption* map, LPCSTR answer, INT32* value) {
  if (!map || !answer || !answer[0]) return FALSE;
  for (int i = 0; i < kMaxListRecords && map[i].szKey[0]; ++i) {
    if (KeyText(map[i].szKey) != answer) continue;
    if (value) *value = map[i].nValue;
    return TRUE;
  }
  return FALSE;
}

// Runs in three stages: build the requests, ask the device, translate the answers. An answer that
// is empty or not in the model's lists leaves the stored value alone. The two changed flags are
// optional and are written only on success.
int AcquireDeviceOptions(INT32 mask, INT32 second, BOOL onUsb, LPCSTR address, HMODULE deviceLibrary,
                         LPCWSTR printer, const ModelTable* mt, const DeviceOptionEntry* list,
                         const MediaTypeLists* maps, DevOptionArea* area, BOOL* optionsChanged, BOOL* traysChanged) {
  if (!deviceLibrary || !printer || !mt || !list || !maps || !area) return kAcquireArgumentMissing;
  auto statusUsb = GET_EXPORT(deviceLibrary, DDProc_GetPrinterStatus_USB);
  auto deleteStatusUsb = GET_EXPORT(deviceLibrary, DDProc_DeletePrinterStatus_USB);
  auto supportUsb = GET_EXPORT(deviceLibrary, DDProc_IsSupportModel_USB);
  auto enableBdc = GET_EXPORT(deviceLibrary, DDProc_IsEnableBdcLib);
  auto optionUsb = GET_EXPORT(deviceLibrary, DDProc_OptionRequest_USB);
  auto trayUsb = GET_EXPORT(deviceLibrary, DDProc_InputTrayStatus_USB);
  // Looked up only to see that the library has it; the network request below goes through the MIB2
  // entry.
  auto mib = GetProcAddress(deviceLibrary, "DDProc_GetPrinterInfo_MIB");
  auto mib2 = GET_EXPORT(deviceLibrary, DDProc_GetPrinterInfo_MIB2);
  auto accessOk = GET_EXPORT(deviceLibrary, MIB_IsAccessOK);
  if (!statusUsb || !deleteStatusUsb || !supportUsb || !enableBdc || !optionUsb || !trayUsb || !mib || !mib2 ||
      !accessOk)
    return kAcquireEntryMissing;
  PrinterHandle h(printer);
  if (!h.h) return kAcquirePrinterNotOpened;

  // Everything below edits this copy, so each error return can leave at once with nothing to
  // restore.
  DevOptionArea copy = *area;
  if (!onUsb && !accessOk(address ? address : "")) return kAcquireUnreachable;

  std::vector<OptionItem> options;
  std::vector<TrayItem> trays;
  try {
    // No entry is skipped here, so options[i] stays the record of list[i]; the translation below
    // relies on that.
    for (int i = 0; i < kMaxDeviceOptions && list[i].szKey[0]; ++i) {
      OptionItem item{};
      CopyKey(item.szKey, KeyText(list[i].szKey).c_str());
      options.push_back(item);
    }
    for (int i = 0; i < kMaxListRecords; ++i) {
      const auto* tray = OptionAt<InTrayOption>(mt->pInTrayList, i);
      if (!tray) break;
      if (tray->nValue == 7) continue;  // the automatic selection
      TrayItem item{};
      CopyKey(item.szTrayKey, KeyText(tray->szKey).c_str());
      // The slot follows the records built so far, not the list index. Trays with the values 1, 7,
      // 2 fill slots 0 and 1, because 7 is skipped.
      const size_t k = trays.size();
      // Trays beyond the stored slots are still asked for, but their answers are not kept.
      if (k < size_t(kDevOptionTrays)) {
        // The slot's head names its tray: the key in bytes 0 to 31 and the tray's number as an
        // INT32 at byte 32.
        BYTE* head = copy.Trays[k].reserved_0;
        CopyKey(reinterpret_cast<CHAR*>(head), item.szTrayKey);
        StoreField<INT32>(head, 32, tray->nValue);
      }
      trays.push_back(item);
    }
  } catch (const std::bad_alloc&) {
    return kAcquireMemory;
  }

  int code = kAcquireDone;
  PrinterStatusBlock* usbStatus = nullptr;
  // The records as the library names them (the same layout).
  auto* optionRecords = reinterpret_cast<MibOptionItem*>(options.data());
  auto* trayRecords = reinterpret_cast<TrayMediaItem*>(trays.data());
  if (onUsb) {
    usbStatus = statusUsb(h.h);
    if (!usbStatus) code = kAcquireUnreachable;
    else if (!supportUsb(nullptr, usbStatus)) code = kAcquireNotSupported;
    else if (!options.empty() && !optionUsb(nullptr, usbStatus, DWORD(options.size()), optionRecords))
      code = kAcquireUsbOptionsFailed;
    else if (!trays.empty() && !trayUsb(nullptr, usbStatus, DWORD(trays.size()), trayRecords))
      code = kAcquireUsbTraysFailed;
  } else {
    // Two different failures: a zero return means the device was not reached, while a good return
    // with success still 0 means the model is not supported.
    INT32 success = 0;
    if (!enableBdc()) code = kAcquireBidiLibraryOff;
    else if (!mib2(mask, second, address, &success, DWORD(options.size()), optionRecords, DWORD(trays.size()),
                   trayRecords))
      code = kAcquireUnreachable;
    else if (!success) code = kAcquireNotSupported;
  }
  // Released before the error return below, so each USB outcome frees the status block once.
  if (usbStatus) deleteStatusUsb(usbStatus);
  if (code != kAcquireDone) return code;

  // moved is set only when a selection really changes; trayMoved is set by any recognised tray
  // answer, even one equal to the stored value.
  BOOL moved = FALSE, trayMoved = FALSE;
  for (size_t i = 0; i < options.size(); ++i) {
    const std::string answer = KeyText(options[i].szAnswer);
    if (answer.empty() || !list[i].pValues) continue;
    for (int k = 0; k < kMaxListRecords && list[i].pValues[k].szKey[0]; ++k) {
      if (CompareNameNoCase(KeyText(list[i].pValues[k].szKey).c_str(), answer.c_str()) != 0) continue;
      if (copy.DevOptionSel[i] != k) {
        copy.DevOptionSel[i] = k;
        moved = TRUE;
      }
      break;
    }
  }
  for (size_t t = 0; t < trays.size() && t < size_t(kDevOptionTrays); ++t) {
    TrayMediaRecord& r = copy.Trays[t];
    // In the order of szAnswers. The sixth answer, pre-punched, goes to a byte field and is
    // handled apart.
    INT16* fields[5] = {&r.nPaperSize, &r.nOrientation, &r.nMediaType, &r.nMediaWeight, &r.nMediaColor};
    for (int a = 0; a < 6; ++a) {
      INT32 value = 0;
      if (!FindTrayAnswerValue(maps->pList[a], KeyText(trays[t].szAnswers[a]).c_str(), &value)) continue;
      if (a < 5) *fields[a] = INT16(value);
      else r.nHoles = BYTE(value);
      trayMoved = TRUE;
    }
  }
  if (optionsChanged) *optionsChanged = moved;
  if (traysChanged) *traysChanged = trayMoved;
  *area = copy;
  return kAcquireDone;
}
