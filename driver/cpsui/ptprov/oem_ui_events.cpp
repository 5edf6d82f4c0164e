#include "oem_ui_events.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/vendor_name.h"
#include "constraints/device_service_caps.h"
#include "dev_settings.h"
#include "devtalk/bidi_exports.h"
#include "devtalk/device_service.h"
#include "files/cipher.h"
#include "files/preset_sheet.h"
#include "files/credential_store.h"
#include "password_cipher.h"
#include "files/settings_exports.h"
#include "model/default_settings.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "model/paper_list.h"
#include "oem_devmode.h"
#include "oem_ui_state.h"
#include "plat/drvui.h"
#include "plat/exports.h"
#include "plat/kernel.h"
#include "plat/security.h"
#include "settings/device_library.h"
#include "settings/dialog_helpers.h"
#include "settings/paper_geometry.h"
#include "watermark_store.h"

namespace {

// Names the driver gives the printer: its print processor, the user-mode
// driver and the colour profile of the kit.
#if defined(KIT_A)
constexpr char16_t kPrintProcessor[] = u"ZEMRAA_P";
constexpr char16_t kColorProfile[] = u"ZEMRAA__.ICM";
#else
constexpr char16_t kPrintProcessor[] = u"ZEMRAW_P";
constexpr char16_t kColorProfile[] = u"ZEMRAW__.ICM";
#endif
constexpr char16_t kUserModeDriver[] = u"ZEMRA8_Y.dll";

// Capability indexes.
enum : WORD {
  kDcFields = 1, kDcPapers = 2, kDcPaperSize = 3, kDcResolutions = 13, kDcPaperNames = 16, kDcCopies = 18,
  kDcCollate = 22, kDcPrintRate = 26, kDcPrintRateUnit = 27, kDcMediaReady = 29, kDcStaple = 30,
  kDcPrintRatePpm = 31, kDcColorDevice = 32, kDcMediaTypeNames = 34, kDcMediaTypes = 35
};

bool Win2000OrLater() { return GetOsVersionClass() != 0; }

struct Printer {
  HANDLE h = nullptr;
  ~Printer() {
    if (h) ClosePrinter(h);
  }
  bool Open(LPCWSTR name, ACCESS_MASK access) {
    PRINTER_DEFAULTSW d{nullptr, nullptr, access};
    return OpenPrinterW(const_cast<LPWSTR>(name), &h, access ? &d : nullptr) && h;
  }
};

void SetDword(HANDLE h, LPCWSTR name, DWORD v) {
  SetPrinterDataW(h, const_cast<LPWSTR>(name), REG_DWORD, reinterpret_cast<BYTE*>(&v), sizeof v);
}

// Sets the printer's print processor (PRINTER_INFO_2); true when written.
bool SetPrintProcessor(HANDLE h) {
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  if (!needed) return false;
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(h, 2, buf.data(), needed, &needed)) return false;
  auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
  std::u16string proc(kPrintProcessor);
  pi->pPrintProcessor = proc.data();
  pi->pDevMode = nullptr;  // the default DEVMODE stays as it is
  return SetPrinterW(h, 2, buf.data(), 0) != FALSE;
}

// The usable spooler forms, in the order of the spooler's list, with their
// 1-based indexes.
std::vector<std::pair<DWORD, FORM_INFO_1W>> UsableForms(HANDLE printer, const DevOptionArea& area,
                                                         std::vector<BYTE>* storage) {
  std::vector<std::pair<DWORD, FORM_INFO_1W>> out;
  DWORD needed = 0, n = 0;
  EnumFormsW(printer, 1, nullptr, 0, &needed, &n);
  if (!needed) return out;
  storage->resize(needed);
  if (!EnumFormsW(printer, 1, storage->data(), needed, &needed, &n)) return out;
  const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(storage->data());
  for (DWORD i = 0; i < n; ++i) {
    if ((forms[i].Flags == FORM_USER || area.UseServerForm) && IsFormUsableAsPaper(&forms[i]))
      out.emplace_back(i + 1, forms[i]);
  }
  return out;
}

}  // namespace

namespace {

// Whether key begins with the n characters of name (without regard to case).
bool KeyBeginsWith(const char* key, const char* name, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char a = static_cast<unsigned char>(key[i]), b = static_cast<unsigned char>(name[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
    if (!a) return false;
  }
  return true;
}

// The model's answer for the print rate (26), its unit (27) or the pages per
// minute (31), overridden by the installed machine's record: each entry
// whose key begins with the asked name (9, 12 or 13 characters), the last
// one winning.
DWORD PrintRateAnswer(WORD cap, const DevOptionArea& area) {
  const ModelTable* mt = g_pModelTable;
  DWORD answer = 0;
  if (cap == kDcPrintRate) answer = DWORD(mt->nPrintRate);
  else if (cap == kDcPrintRatePpm) answer = DWORD(mt->nPrintRatePPM);
  else answer = (mt->byPrintRateUnit >= 2 && mt->byPrintRateUnit <= 4) ? mt->byPrintRateUnit : 1;
  const char* machine = GetSelectedMachineKey(&area);
  if (!machine || !mt->pMachineInfo) return answer;
  const auto* groups = static_cast<const MachineInfoGroup*>(mt->pMachineInfo);
  const char* want = cap == kDcPrintRate ? "PrintRate" : cap == kDcPrintRatePpm ? "PrintRatePPM" : "PrintRateUnit";
  const size_t length = std::strlen(want);
  for (INT32 g = 0; g < mt->nMachineInfoCount; ++g) {
    if (!MachineGroupMatches(groups[g], machine)) continue;
    for (INT32 k = 0; groups[g].pItems && k < groups[g].nItems; ++k) {
      const MachineInfoItem& item = groups[g].pItems[k];
      if (!KeyBeginsWith(item.szKey, want, length)) continue;
      if (cap == kDcPrintRateUnit) {
        answer = ModelNameEquals(item.szValue, "CPS")   ? 2
                 : ModelNameEquals(item.szValue, "LPM") ? 3
                 : ModelNameEquals(item.szValue, "IPM") ? 4
                                                        : 1;
      } else {
        answer = DWORD(ParseDecimalInt(item.szValue));
      }
    }
    break;
  }
  return answer;
}

}  // namespace

HRESULT OemDeviceCapabilities(HANDLE printer, PWSTR, WORD cap, PVOID output, PDEVMODEW, OEMDEV* s, DWORD oldResult,
                              DWORD* result) {
  if (!result) return E_NOTIMPL;
  DevOptionArea area{};
  ReadDevOptionData(&area, printer);
  const ModelTable* mt = g_pModelTable;
  // The device-dependent library answers what depends on the installed
  // options first.
  if (HMODULE dd = LoadLibraryW(oemui::KitSiblingPath(u"_D.DLL").c_str())) {
    auto fn = reinterpret_cast<DDProcDeviceCapabilitiesFn>(GetProcAddress(dd, "DDProc_DeviceCapabilities"));
    INT32 answer = 0;
    const BOOL answered = fn ? fn(mt, g_pDeviceOptionTable, s, &area, cap, output, &answer) : FALSE;
    FreeLibrary(dd);
    if (answered) {
      *result = DWORD(answer);
      return S_OK;
    }
  }
  if (!mt) return E_NOTIMPL;
  switch (cap) {
    case kDcFields:
      *result = oldResult | 0x21C;
      return S_OK;
    case kDcPapers:
    case kDcPaperSize:
    case kDcPaperNames:
    case kDcMediaReady: {
      std::vector<BYTE> storage;
      const auto forms = UsableForms(printer, area, &storage);
      const int papers = PaperListCount(mt);
      DWORD count = DWORD(papers) + DWORD(forms.size());
      const size_t each = cap == kDcPapers ? 2 : cap == kDcPaperSize ? 8 : 128;
      if (output) {
        BYTE* out = static_cast<BYTE*>(output);
        std::memset(out, 0, count * each);
        DWORD at = 0;
        for (int i = 0; i < papers; ++i, ++at) {
          const PaperSizeEntry* p = PaperListAt(mt, i);
          BYTE* e = out + at * each;
          if (cap == kDcPapers) {
            const WORD id = WORD(p->nId);
            std::memcpy(e, &id, 2);
          } else if (cap == kDcPaperSize) {
            const INT32 wh[2] = {p->nWidth, p->nLength};
            std::memcpy(e, wh, 8);
          } else {
            lstrcpynW(reinterpret_cast<LPWSTR>(e), p->szName, 64);
          }
        }
        // With a printable width for the model (the installed machine's,
        // else the model's own), a form wider than it stays a zero entry,
        // unless its imageable area starts at its left edge and ends before
        // its right one.
        GetPrintableWidthByMachine(&area, nullptr);
        const LONG printable = mt->nPrintableWidth;  // tenths of a millimetre
        for (const auto& [index, f] : forms) {
          BYTE* e = out + (at++) * each;
          const bool wider = printable > 0 && (LONG(f.Size.cx) + 50) / 100 > printable;
          if (wider && !(f.ImageableArea.left == 0 && f.ImageableArea.right < f.Size.cx)) continue;
          if (cap == kDcPapers) {
            const WORD id = WORD(index | 0x1000);
            std::memcpy(e, &id, 2);
          } else if (cap == kDcPaperSize) {
            const INT32 wh[2] = {(f.Size.cx + 50) / 100, (f.Size.cy + 50) / 100};
            std::memcpy(e, wh, 8);
          } else if (f.pName) {
            lstrcpynW(reinterpret_cast<LPWSTR>(e), f.pName, 64);
          }
        }
      }
      if (cap != kDcMediaReady) count = std::max(count, oldResult);
      *result = count;
      return S_OK;
    }
    case kDcResolutions: {
      std::vector<std::pair<INT32, INT32>> pairs;
      for (int i = 0; const auto* r = OptionAt<ResolutionOption>(mt->pResolutionList, i); ++i) {
        const std::pair<INT32, INT32> pr{r->nResoH, r->nResoV};
        if (std::find(pairs.begin(), pairs.end(), pr) == pairs.end()) pairs.push_back(pr);
      }
      if (output) {
        auto* out = static_cast<INT32*>(output);
        for (size_t i = 0; i < pairs.size(); ++i) {
          out[2 * i] = pairs[i].first;
          out[2 * i + 1] = pairs[i].second;
        }
      }
      *result = DWORD(pairs.size());
      return S_OK;
    }
    case kDcCopies:
      *result = mt->wCopiesMax;
      return output ? E_NOTIMPL : S_OK;
    case kDcCollate:
      *result = 1;
      return S_OK;
    case kDcPrintRate:
    case kDcPrintRateUnit:
    case kDcPrintRatePpm:
      if (!Win2000OrLater()) return E_NOTIMPL;
      *result = PrintRateAnswer(cap, area);
      return S_OK;
    case kDcStaple:
      if (!Win2000OrLater()) return E_NOTIMPL;
      *result = DWORD(mt->bStaple);
      return S_OK;
    case kDcColorDevice:
      if (!Win2000OrLater()) return E_NOTIMPL;
      *result = DWORD(mt->bColorDevice);
      return S_OK;
    case kDcMediaTypeNames:
    case kDcMediaTypes: {
      DWORD n = 0;
      for (int i = 0; const FeatureOptionHead* o = OptionListAt(mt->pMediaTypeList, i); ++i, ++n) {
        if (!output) continue;
        if (cap == kDcMediaTypes) {
          static_cast<DWORD*>(output)[i] = DWORD(o->nValue);
        } else {
          const auto* t = reinterpret_cast<const TextOption240*>(o);
          lstrcpynW(static_cast<LPWSTR>(output) + 64 * i, t->szName, 64);
        }
      }
      *result = n;
      return S_OK;
    }
    default:
      return E_NOTIMPL;
  }
}

HRESULT OemUpgradePrinter(DWORD level, PBYTE upgradeInfo) {
  if (!Win2000OrLater() || level != 2 || !upgradeInfo) return E_NOTIMPL;
  const auto* info = reinterpret_cast<const DRIVER_UPGRADE_INFO_2W*>(upgradeInfo);
  Printer p;
  if (!info->pPrinterName || !p.Open(info->pPrinterName, PRINTER_ALL_ACCESS)) return E_NOTIMPL;
  return SetPrintProcessor(p.h) ? S_OK : E_NOTIMPL;
}

namespace {

// The spooler's own context for a cache refresh: the spooler library's pair
// RevertToPrinterSelf / ImpersonatePrinterClient, bound by name from the
// system directory. Revert() leaves the client's context and keeps its token;
// the destructor takes that context back and frees the library, so every path
// out of the event restores the impersonation.
class SpoolerSelf {
 public:
  SpoolerSelf() {
    WCHAR dir[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    std::u16string path(dir);
    path += u"\\spoolss.dll";
    lib_ = LoadLibraryW(path.c_str());
    if (!lib_) return;
    revert_ = GET_EXPORT(lib_, RevertToPrinterSelf);
    impersonate_ = GET_EXPORT(lib_, ImpersonatePrinterClient);
  }
  ~SpoolerSelf() {
    if (token_) impersonate_(token_);
    if (lib_) FreeLibrary(lib_);
  }
  SpoolerSelf(const SpoolerSelf&) = delete;
  SpoolerSelf& operator=(const SpoolerSelf&) = delete;
  bool Bound() const { return revert_ && impersonate_; }
  void Revert() { token_ = revert_(); }

 private:
  using RevertFn = decltype(&RevertToPrinterSelf);
  using ImpersonateFn = decltype(&ImpersonatePrinterClient);
  HMODULE lib_ = nullptr;
  RevertFn revert_ = nullptr;
  ImpersonateFn impersonate_ = nullptr;
  HANDLE token_ = nullptr;
};

}  // namespace

HRESULT OemPrinterEvent(PWSTR printerName, INT event, DWORD, LPARAM) {
  if (event == PRINTER_EVENT_DELETE_CONNECTION || event == PRINTER_EVENT_DELETE) return S_OK;
  if (event != PRINTER_EVENT_ADD_CONNECTION && event != PRINTER_EVENT_INITIALIZE &&
      event != PRINTER_EVENT_CACHE_REFRESH)
    return E_NOTIMPL;
  std::optional<SpoolerSelf> self;
  if (event == PRINTER_EVENT_CACHE_REFRESH) {
    // Only the systems of that time refresh a connection's cache through the
    // driver. The spooler calls in the client's context; the printer is
    // opened in the spooler's own, and the client's is restored afterwards.
    const int os = GetOsVersionClass();
    if (os < 1 || os > 3) return E_NOTIMPL;
    self.emplace();
    if (!self->Bound()) return E_FAIL;
    self->Revert();
  }
  Printer p;
  if (!printerName || !p.Open(printerName, event == PRINTER_EVENT_CACHE_REFRESH ? 0 : PRINTER_ALL_ACCESS))
    return E_NOTIMPL;
  SetDword(p.h, u"HF_PsCompatible", 0);
  SetDword(p.h, u"HF_ImageMode", 0);
  if (event == PRINTER_EVENT_INITIALIZE) {
    InitializePrinter(printerName);
    SetInitializeDataFlag(printerName);
  }
  return S_OK;
}

HRESULT OemDriverEvent(DWORD event, DWORD, LPBYTE, LPARAM) {
  if (event != DRIVER_EVENT_DELETE || !Win2000OrLater()) return E_NOTIMPL;
  // The print processor is named by this driver but is not part of the
  // package, and other drivers may use its file: it is left in place.
  return E_NOTIMPL;
}

HRESULT OemQueryColorProfile(ULONG queryMode, VOID* buffer, ULONG* size, ULONG* flags) {
  if (queryMode != QCP_DEVICEPROFILE || !size) return E_FAIL;
  // The answer's size is 28 bytes: the 12 characters, the terminator and a
  // second zero character.
  constexpr ULONG kNeeded = 28;
  static_assert(sizeof kColorProfile + 2 == kNeeded);
  if (buffer && *size > kNeeded - 1) {
    std::memset(buffer, 0, kNeeded);
    std::memcpy(buffer, kColorProfile, sizeof kColorProfile);
    *size = kNeeded;
    if (flags) *flags = QCP_PROFILEDISK;
    return S_OK;
  }
  *size = kNeeded;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return E_FAIL;
}

void SetInitializeDataFlag(LPCWSTR printerName) {
  Printer p;
  if (p.Open(printerName, PRINTER_ALL_ACCESS)) SetDword(p.h, u"InitializeData", 1);
}

void InitDeviceOptionsFromDevice(HMODULE u, HANDLE printer, LPCWSTR printerName, OEMDEV* record,
                                 DevOptionArea* area) {
  if (!u || !area->AutoAcquisition) return;
  auto create = GET_EXPORT(u, PVRACom_Create);
  auto destroy = GET_EXPORT(u, PVRACom_Delete);
  auto init = GET_EXPORT(u, Bidi_PrnterEvent_Initialize);
  if (!create || !destroy || !init) return;
  if (DeviceServiceComBlock* session = create()) {
    Printer admin;
    if (init(printer, printerName, session, record, area) == 0 && admin.Open(printerName, PRINTER_ACCESS_ADMINISTER))
      SetPrinterDataW(admin.h, const_cast<LPWSTR>(u"DevOption"), REG_BINARY, reinterpret_cast<BYTE*>(area),
                      sizeof *area);
    destroy(session);
  }
}

void InitializePrinter(LPCWSTR printerName) {
  Printer p;
  if (!printerName || !p.Open(printerName, PRINTER_ALL_ACCESS)) return;
  DevOptionArea stored{};
  ReadDevOptionData(&stored, p.h);
  // The defaults this printer starts from, asked of the device: copies of
  // the process defaults, so that one printer's device answers do not
  // become the next printer's defaults.
  DevOptionArea defaults = g_DefaultDevOption;
  std::vector<BYTE> record(kOemDevSize);
  std::memcpy(record.data(), &DefaultOemDev(), kOemDevSize);
  auto* s = reinterpret_cast<OEMDEV*>(record.data());
  const ModelTable* mt = g_pModelTable;
  BOOL taken = FALSE;
  LoadUserCredentials(p.h, g_szVendorName, s, IsMiddleServerAuthSelected(&stored) != FALSE,
                      mt && mt->bUseDefaultLoginUserName, &taken, mt, &stored);
  // The user-interface library is loaded once for the device talk and the
  // calls after it (loading it attaches it to the whole model data).
  HMODULE u = LoadLibraryW(oemui::KitSiblingPath(u"_U.DLL").c_str());
  InitDeviceOptionsFromDevice(u, p.h, printerName, s, &defaults);
  cipher::Cleanse(record.data(), record.size());
  if (u) {
    if (auto f = GET_EXPORT(u, Prc_RegDefWMarkW)) f(printerName);
    if (auto f = GET_EXPORT(u, SetEasySetPreset)) f(printerName);
    if (auto f = GET_EXPORT(u, SetUIAesKeyInfo)) f(p.h);
    FreeLibrary(u);
  }
  SetDword(p.h, u"LDCol", mt && IsStorageOptionAvailable(mt, g_pDeviceOptionTable, &defaults));
  SetPrinterDataW(p.h, const_cast<LPWSTR>(u"SPLUserModePrinterDriver"), REG_SZ,
                  reinterpret_cast<BYTE*>(const_cast<char16_t*>(kUserModeDriver)), sizeof kUserModeDriver);
  SetPrinterDataW(p.h, const_cast<LPWSTR>(u"DevOption"), REG_BINARY, reinterpret_cast<BYTE*>(&defaults),
                  sizeof defaults);
  if (Win2000OrLater()) SetPrintProcessor(p.h);
}
