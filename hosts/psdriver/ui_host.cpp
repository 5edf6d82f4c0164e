// The UI side of the PostScript driver host: the driver's configuration file
// whose Drv* entry points the spooler calls. Each entry point loads the
// printer's UI plug-in (DllGetClassObject, IPrintOemUI2) and does the driver's
// part around the plug-in's: the DEVMODE with the plug-in's private part,
// conversion between DEVMODE versions, device capabilities, and the printer
// and driver events.
#include "ui_host.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "plat/drvui.h"
#include "plat/kernel.h"
#include "plugin_loader.h"

namespace psdriver {
namespace {

// The driver-UI services the host publishes to its plug-ins. The plug-ins of
// this package keep the interface but call none of its methods.
class HostDriverUi final : public IPrintOemDriverUI {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemDriverUI)) {
      *object = static_cast<IPrintOemDriverUI*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // One object for the process: references are not counted.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID, PCSTR, PVOID, DWORD, PDWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DrvUpgradeRegistrySetting(HANDLE, PCSTR, PCSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvUpdateUISetting(PVOID, PVOID, DWORD, DWORD) override { return S_OK; }
};

HostDriverUi g_driverUi;

// The loaded plug-ins by path, kept for the process as the driver keeps
// them; each library detaches at the process's end, when the platform
// detaches every library still loaded.
std::mutex g_mu;
std::map<std::u16string, std::shared_ptr<UiPlugin>>& Loaded() {
  static auto* m = new std::map<std::u16string, std::shared_ptr<UiPlugin>>();
  return *m;
}

OEMDMPARAM Param(UiPlugin& plugin, HANDLE printer, DEVMODEW* in, DEVMODEW* out, void* oemIn, void* oemOut) {
  OEMDMPARAM p{};
  p.cbSize = sizeof p;
  p.hPrinter = printer;
  p.hModule = plugin.module;
  p.pPublicDMIn = in;
  p.pPublicDMOut = out;
  p.pOEMDMIn = oemIn;
  p.pOEMDMOut = oemOut;
  p.cbBufSize = plugin.oemSize;
  return p;
}

void SetDeviceName(std::vector<BYTE>* dm, const std::u16string& name) {
  auto* d = reinterpret_cast<DEVMODEW*>(dm->data());
  std::memset(d->dmDeviceName, 0, sizeof d->dmDeviceName);
  std::memcpy(d->dmDeviceName, name.data(), std::min<size_t>(name.size(), CCHDEVICENAME - 1) * sizeof(WCHAR));
}

// The stored DEVMODE of a printer information level (8 the printer's, 9 the
// user's); empty when none.
std::vector<BYTE> StoredDevmode(HANDLE printer, DWORD level) {
  DWORD needed = 0;
  GetPrinterW(printer, level, nullptr, 0, &needed);
  if (!needed) return {};
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, level, buf.data(), needed, &needed)) return {};
  const DEVMODEW* dm = reinterpret_cast<const PRINTER_INFO_8W*>(buf.data())->pDevMode;
  if (!dm) return {};
  const size_t size = size_t(dm->dmSize) + dm->dmDriverExtra;
  const BYTE* at = reinterpret_cast<const BYTE*>(dm);
  if (at < buf.data() || at + size > buf.data() + buf.size()) return {};
  return std::vector<BYTE>(at, at + size);
}

}  // namespace

std::shared_ptr<UiPlugin> UiPluginFor(HANDLE printer) {
  const std::u16string path = PluginPath(printer, kUiPluginSuffix);
  if (path.empty()) {
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return nullptr;
  }
  return UiPluginAt(path, printer);
}

std::shared_ptr<UiPlugin> UiPluginAt(const std::u16string& path, HANDLE printer) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (auto it = Loaded().find(path); it != Loaded().end()) return it->second;
  auto plugin = std::make_shared<UiPlugin>();
  void* object = nullptr;
  HRESULT hr = plat::com::CreateInstanceFromLibrary(path.c_str(), CLSID_OEMUI, IID_IPrintOemUI2, &object,
                                                    &plugin->module);
  if (FAILED(hr) || !object) {
    SetLastError(ERROR_BAD_DRIVER);
    return nullptr;
  }
  plugin->ui = static_cast<IPrintOemUI2*>(object);
  plugin->ui->PublishDriverInterface(&g_driverUi);
  OEMDMPARAM p{};
  p.cbSize = sizeof p;
  p.hPrinter = printer;
  p.hModule = plugin->module;
  if (FAILED(plugin->ui->DevMode(OEMDM_SIZE, &p)) || p.cbBufSize == 0 || p.cbBufSize > 0xFFFF - sizeof(PsCoreDevmode)) {
    plugin->ui->Release();
    FreeLibrary(plugin->module);
    SetLastError(ERROR_BAD_DRIVER);
    return nullptr;
  }
  plugin->oemSize = p.cbBufSize;
  Loaded()[path] = plugin;
  return plugin;
}

bool DriverDefaults(UiPlugin& plugin, HANDLE printer, const std::u16string& name, std::vector<BYTE>* out) {
  *out = NewHostDevmode(name, plugin.oemSize);
  auto* dm = reinterpret_cast<DEVMODEW*>(out->data());
  // The plug-in writes the defaults that follow its settings into the
  // output DEVMODE; it is given as the input too, as the driver does.
  OEMDMPARAM p = Param(plugin, printer, dm, dm, nullptr, OemPart(dm));
  return SUCCEEDED(plugin.ui->DevMode(OEMDM_DEFAULT, &p));
}

bool MergeDevmode(UiPlugin& plugin, HANDLE printer, const DEVMODEW* in, size_t inSize, std::vector<BYTE>* out) {
  if (!in || inSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) return false;
  // The caller's DEVMODE is read through a copy of exactly the bytes it
  // declares (its public part and driver extra), cut to what is readable.
  const size_t declared = std::min<size_t>(size_t(in->dmSize) + in->dmDriverExtra, inSize);
  std::vector<BYTE> copy(reinterpret_cast<const BYTE*>(in), reinterpret_cast<const BYTE*>(in) + declared);
  if (copy.size() < sizeof(DEVMODEW)) copy.resize(sizeof(DEVMODEW), 0);  // a short public part reads as zeros
  auto* src = reinterpret_cast<DEVMODEW*>(copy.data());
  src->dmSize = std::min<WORD>(src->dmSize, WORD(declared));
  src->dmDriverExtra = WORD(declared - std::min<size_t>(src->dmSize, declared));
  auto* dm = reinterpret_cast<DEVMODEW*>(out->data());
  std::vector<BYTE> oemIn;
  DWORD mode = OEMDM_CONVERT;
  if (IsHostDevmode(src, copy.size(), plugin.oemSize)) {
    BYTE* part = OemPart(src);
    oemIn.assign(part, part + plugin.oemSize);
    mode = OEMDM_MERGE;
  } else {
    // Another driver's or version's private part is offered when a whole
    // part of the plug-in's size lies where this layout puts it (the
    // plug-in then checks it); else the public fields are merged into the
    // current settings.
    const size_t at = size_t(src->dmSize) + sizeof(PsCoreDevmode);
    if (src->dmSize >= sizeof(DEVMODEW) && at + plugin.oemSize <= copy.size())
      oemIn.assign(copy.begin() + at, copy.begin() + at + plugin.oemSize);
    else
      oemIn.assign(OemPart(dm), OemPart(dm) + plugin.oemSize);
  }
  MergePublicFields(dm, src);
  OEMDMPARAM p = Param(plugin, printer, src, dm, oemIn.data(), OemPart(dm));
  return SUCCEEDED(plugin.ui->DevMode(mode, &p));
}

bool CurrentDevmode(UiPlugin& plugin, HANDLE printer, const std::u16string& name, std::vector<BYTE>* out) {
  if (!DriverDefaults(plugin, printer, name, out)) return false;
  std::vector<BYTE> stored = StoredDevmode(printer, 9);
  if (stored.empty()) stored = StoredDevmode(printer, 8);
  if (!stored.empty() &&
      !MergeDevmode(plugin, printer, reinterpret_cast<const DEVMODEW*>(stored.data()), stored.size(), out))
    return false;
  SetDeviceName(out, name);
  return true;
}

}  // namespace psdriver

using namespace psdriver;

namespace {

// The document-properties work without a sheet: the size, or the current
// settings with the caller's merged in, copied out.
LONG DocumentPropertiesNoUi(DOCUMENTPROPERTYHEADER* dph) {
  if (!dph || !dph->hPrinter) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto plugin = UiPluginFor(dph->hPrinter);
  if (!plugin) return -1;
  const LONG size = LONG(DriverDevmodeSize(plugin->oemSize));
  if (dph->fMode == 0 || !dph->pdmOut) return size;
  const std::u16string name = dph->pszPrinterName ? std::u16string(dph->pszPrinterName) : PrinterName(dph->hPrinter);
  std::vector<BYTE> dm;
  if (!CurrentDevmode(*plugin, dph->hPrinter, name, &dm)) {
    SetLastError(ERROR_BAD_DRIVER);
    return -1;
  }
  if ((dph->fMode & DM_IN_BUFFER) && dph->pdmIn) {
    const size_t inSize = size_t(dph->pdmIn->dmSize) + dph->pdmIn->dmDriverExtra;
    if (!MergeDevmode(*plugin, dph->hPrinter, dph->pdmIn, inSize, &dm)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    SetDeviceName(&dm, name);
  }
  if (dph->fMode & DM_OUT_BUFFER) {
    if (dph->cbOut < dm.size()) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return -1;
    }
    std::memcpy(dph->pdmOut, dm.data(), dm.size());
  }
  return IDOK;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points of the driver's configuration file.

LONG DocumentPropertySheetsWithUi(PPROPSHEETUI_INFO info, LPARAM lParam);  // ui_sheets.cpp

ZEMRA_EXPORT LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
  if (!pPSUIInfo) return DocumentPropertiesNoUi(reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam));
  return DocumentPropertySheetsWithUi(pPSUIInfo, lParam);
}

ZEMRA_EXPORT BOOL WINAPI DrvConvertDevMode(LPWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, PLONG pcbNeeded,
                                           DWORD fMode) {
  if (!pPrinterName || !pcbNeeded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PrinterHandle printer;
  if (!printer.Open(pPrinterName, 0)) return FALSE;
  auto plugin = UiPluginFor(printer.get());
  if (!plugin) return FALSE;
  const LONG size = LONG(DriverDevmodeSize(plugin->oemSize));
  if (fMode != CDM_DRIVER_DEFAULT && fMode != CDM_CONVERT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!pdmOut || *pcbNeeded < size) {
    *pcbNeeded = size;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::vector<BYTE> dm;
  if (!DriverDefaults(*plugin, printer.get(), pPrinterName, &dm)) {
    SetLastError(ERROR_BAD_DRIVER);
    return FALSE;
  }
  if (fMode == CDM_CONVERT) {
    if (!pdmIn ||
        !MergeDevmode(*plugin, printer.get(), pdmIn, size_t(pdmIn->dmSize) + pdmIn->dmDriverExtra, &dm)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  SetDeviceName(&dm, pPrinterName);
  std::memcpy(pdmOut, dm.data(), dm.size());
  *pcbNeeded = size;
  return TRUE;
}

ZEMRA_EXPORT DWORD WINAPI DrvDeviceCapabilities(HANDLE hPrinter, LPWSTR pDeviceName, WORD iDevCap, PVOID pvOutput,
                                                PDEVMODEW pDevMode) {
  constexpr DWORD kError = DWORD(-1);
  auto plugin = hPrinter ? UiPluginFor(hPrinter) : nullptr;
  if (!plugin) return kError;
  const std::u16string name = pDeviceName ? std::u16string(pDeviceName) : PrinterName(hPrinter);
  std::vector<BYTE> dm;
  if (!CurrentDevmode(*plugin, hPrinter, name, &dm)) return kError;
  if (pDevMode && !MergeDevmode(*plugin, hPrinter, pDevMode, size_t(pDevMode->dmSize) + pDevMode->dmDriverExtra, &dm))
    return kError;
  auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
  // The driver's own answer, which the plug-in may extend.
  DWORD old = iDevCap == 1 ? d->dmFields : 0;
  DWORD result = 0;
  const HRESULT hr = plugin->ui->DeviceCapabilities(nullptr, hPrinter, pDeviceName, iDevCap, pvOutput, d,
                                                    OemPart(d), old, &result);
  if (SUCCEEDED(hr)) return result;
  if (hr == E_NOTIMPL && iDevCap == 18) return result;  // copies: answered with a buffer too
  return iDevCap == 1 ? old : kError;
}

ZEMRA_EXPORT BOOL WINAPI DrvPrinterEvent(LPWSTR pPrinterName, INT DriverEvent, DWORD Flags, LPARAM lParam) {
  if (!pPrinterName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PrinterHandle printer;
  if (!printer.Open(pPrinterName, 0)) return FALSE;
  auto plugin = UiPluginFor(printer.get());
  printer.Close();
  if (!plugin) return FALSE;
  const HRESULT hr = plugin->ui->PrinterEvent(pPrinterName, DriverEvent, Flags, lParam);
  return SUCCEEDED(hr) || hr == E_NOTIMPL;
}

ZEMRA_EXPORT BOOL WINAPI DrvDriverEvent(DWORD dwDriverEvent, DWORD dwLevel, LPBYTE pDriverInfo, LPARAM lParam) {
  // The driver's own record (DRIVER_INFO_3 and later) names the plug-in
  // among its dependent files, as full paths.
  if (dwLevel < 3 || !pDriverInfo) return TRUE;
  const WCHAR* d = reinterpret_cast<const DRIVER_INFO_3W*>(pDriverInfo)->pDependentFiles;
  std::u16string path;
  for (int i = 0; d && *d && i < 1000 && path.empty(); ++i) {
    const std::u16string f(d);
    if (f.size() >= 6 && lstrcmpiW(f.c_str() + f.size() - 6, kUiPluginSuffix) == 0) path = f;
    d += f.size() + 1;
  }
  auto plugin = path.empty() ? nullptr : UiPluginAt(path, nullptr);
  if (!plugin) return TRUE;
  const HRESULT hr = plugin->ui->DriverEvent(dwDriverEvent, dwLevel, pDriverInfo, lParam);
  return SUCCEEDED(hr) || hr == E_NOTIMPL;
}

ZEMRA_EXPORT BOOL WINAPI DrvUpgradePrinter(DWORD Level, LPBYTE pDriverUpgradeInfo) {
  if (Level != 2 || !pDriverUpgradeInfo) return TRUE;
  const auto* info = reinterpret_cast<const DRIVER_UPGRADE_INFO_2W*>(pDriverUpgradeInfo);
  PrinterHandle printer;
  if (!info->pPrinterName || !printer.Open(info->pPrinterName, 0)) return FALSE;
  auto plugin = UiPluginFor(printer.get());
  printer.Close();
  if (!plugin) return FALSE;
  const HRESULT hr = plugin->ui->UpgradePrinter(Level, pDriverUpgradeInfo);
  return SUCCEEDED(hr) || hr == E_NOTIMPL;
}

// The document events of a device context on the printer: the plug-in's
// answer, which tells the print system whether to go on (DOCUMENTEVENT_*).
ZEMRA_EXPORT INT WINAPI DrvDocumentEvent(HANDLE hPrinter, HDC hdc, INT iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut,
                                         PVOID pvOut) {
  auto plugin = hPrinter ? UiPluginFor(hPrinter) : nullptr;
  if (!plugin) return DOCUMENTEVENT_UNSUPPORTED;
  INT result = DOCUMENTEVENT_SUCCESS;
  const HRESULT hr = plugin->ui->DocumentEvent(hPrinter, hdc, iEsc, cbIn, pvIn, cbOut, pvOut, &result);
  if (FAILED(hr) && hr != E_NOTIMPL) return result == DOCUMENTEVENT_SUCCESS ? DOCUMENTEVENT_FAILURE : result;
  return result;
}
