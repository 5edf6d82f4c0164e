// The PostScript UI plug-in's exports, class factory and the UI object's own
// methods (GetInfo, PublishDriverInterface and the unimplemented slots).
#include <new>
#include <string>

#include "class_factory.h"
#include "oem_devmode.h"
#include "oem_ui_docevent.h"
#include "oem_ui_events.h"
#include "oem_ui_plugin.h"
#include "oem_ui_sheets.h"
#include "oem_ui_state.h"
#include "sheet_layout.h"
#include "plat/kernel.h"

#ifdef KIT_W
#include "mxdc_adjuster.h"
#include "print_ticket_provider.h"
#endif

namespace {

#ifdef KIT_W
// The print-ticket provider.
constexpr CLSID kProviderClass = zemra::ptprov::CLSID_PrintTicketProvider;
// {4E144300-5B43-4288-932A-5E4DD6D82BED}: the XPS document writer's
// imageable-area adjuster.
constexpr CLSID kAdjusterClass = {0x4E144300, 0x5B43, 0x4288, {0x93, 0x2A, 0x5E, 0x4D, 0xD6, 0xD8, 0x2B, 0xED}};
#endif

// The classes this library answers. The Vista kit's factory serves the UI
// plug-in, the print-ticket provider and the imageable-area adjuster; all
// three identifiers give the same factory, which picks the object by the
// interface asked for. The XP kit has no XPS path and answers the UI class
// only.
bool IsAcceptedClass(REFCLSID clsid) {
#ifdef KIT_W
  if (IsEqualCLSID(clsid, kProviderClass) || IsEqualCLSID(clsid, kAdjusterClass)) return true;
#endif
  return IsEqualCLSID(clsid, CLSID_OEMUI);
}

// Hands out a UI object holding only the caller's reference. The code counts on a new object
// starting with one reference: QueryInterface adds the caller's, and the Release below drops the
// first. If the interface is refused, that same Release destroys the object, so E_NOINTERFACE
// leaves nothing behind.
HRESULT CreateUiObject(REFIID riid, void** object) {
  auto* ui = new (std::nothrow) OemUiPlugin();
  if (!ui) return E_OUTOFMEMORY;
  // The constructor allocates its block with nothrow new and can't return an error, so a failed
  // allocation only shows up here as a null block.
  if (!ui->DocBlock()) {
    ui->Release();
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = ui->QueryInterface(riid, object);
  ui->Release();
  return hr;
}

#ifdef KIT_W
// Same reference handling as CreateUiObject, but the adjuster is made with throwing new. Both
// catch clauses turn exceptions into result codes, because a C++ exception must not cross a COM
// boundary.
HRESULT CreateAdjuster(REFIID riid, void** object) {
  zemra::ptprov::MxdcAdjuster* adjuster = nullptr;
  try {
    adjuster = new zemra::ptprov::MxdcAdjuster();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  const HRESULT hr = adjuster->QueryInterface(riid, object);
  adjuster->Release();
  return hr;
}
#endif

// The first object that answers the interface wins: the UI plug-in, then
// (Vista kit) the print-ticket provider, then the adjuster, whose answer is
// returned when none does.
HRESULT CreateUiPlugin(REFIID riid, void** object) {
  // Only E_NOINTERFACE moves on to the next candidate; success or another failure, such as
  // E_OUTOFMEMORY, is returned as it stands. The order matters for interfaces that several objects
  // answer: a request for IID_IUnknown stops at the UI object, whichever class identifier the
  // caller used.
  HRESULT hr = CreateUiObject(riid, object);
#ifdef KIT_W
  if (hr == E_NOINTERFACE) hr = zemra::ptprov::CreatePrintTicketProvider(riid, object);
  if (hr == E_NOINTERFACE) hr = CreateAdjuster(riid, object);
#endif
  return hr;
}

using PluginClassFactory = zemra::SingleClassFactory<CreateUiPlugin, &oemui::g_cServerLocks>;

}  // namespace

// ---------------------------------------------------------------------------
// Exports.

// Library entry: builds the process-wide state at process attach and frees it
// at detach; never fails the load.
ZEMRA_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    WCHAR path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(instance, path, MAX_PATH);
    // GetModuleFileNameW returns 0 on failure and MAX_PATH when the path was cut short. Both cases
    // give an empty string here, so a truncated path is never used as a directory.
    std::u16string dir(path, n < MAX_PATH ? n : 0);
    const size_t cut = dir.find_last_of(u"/\\");
    dir = cut == std::u16string::npos ? std::u16string() : dir.substr(0, cut + 1);
    // The pointer passed here belongs to a local string and is valid only until this block ends.
    oemui::AttachPlugin(instance, dir.c_str());
  } else if (reason == DLL_PROCESS_DETACH) {
    oemui::DetachPlugin();
  }
  return TRUE;
}

ZEMRA_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  // The output is cleared before the class check, so a caller that gets an error after this point
  // finds null and not a stale pointer.
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsAcceptedClass(clsid)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) PluginClassFactory();
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(riid, object);
  // Drops the creation reference. After a successful QueryInterface the caller holds the factory;
  // after a failed one this frees it.
  factory->Release();
  return hr;
}

ZEMRA_EXPORT HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  // The count is read atomically because other threads may be changing it. It is the same counter
  // whose address the factory type receives as a template argument.
  return __atomic_load_n(&oemui::g_cServerLocks, __ATOMIC_SEQ_CST) != 0 ? S_FALSE : S_OK;
}

// Two names of one function that does nothing.
ZEMRA_EXPORT void ReadRegDModePS() {}
ZEMRA_EXPORT void PrinterInitializedData() { ReadRegDModePS(); }

#ifdef KIT_A
// The XP kit's entry for the parent driver's child information: nothing to
// take.
ZEMRA_EXPORT INT SetChildInfo() { return 0; }
#endif

// ---------------------------------------------------------------------------
// The UI object.

OemUiPlugin::OemUiPlugin() : doc_(new (std::nothrow) BYTE[sheet::kDocBlockBytes]()) {}

OemUiPlugin::~OemUiPlugin() {
  // This reference was taken by the QueryInterface call in PublishDriverInterface. It is null if
  // no helper was ever published.
  if (helper_) helper_->Release();
  if (dlgLib) FreeLibrary(dlgLib);
  if (uiLib) FreeLibrary(uiLib);
}

HRESULT OemUiPlugin::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  // All three identifiers yield the same IPrintOemUI2 pointer. That works for IPrintOemUI because
  // the newer interface extends the older one, and it keeps the IUnknown identity stable.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemUI2) || IsEqualIID(riid, IID_IPrintOemUI)) {
    *object = static_cast<IPrintOemUI2*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG OemUiPlugin::AddRef() { return ULONG(InterlockedIncrement(&refs_)); }

ULONG OemUiPlugin::Release() {
  // The new count is kept in a local because the object, and refs_ with it, is gone once delete
  // has run.
  const LONG n = InterlockedDecrement(&refs_);
  if (n == 0) delete this;
  return ULONG(n);
}

// Answers with a single DWORD in two steps. A call with a null or short buffer sets *pcbNeeded to
// 4 and fails with ERROR_INSUFFICIENT_BUFFER; a second call with 4 bytes or more receives the
// value.
HRESULT OemUiPlugin::GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) {
  if (!pcbNeeded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  DWORD value = 0;
  switch (dwMode) {
    case OEMGI_GETSIGNATURE: value = oemdev::kSignature; break;
    case OEMGI_GETVERSION: value = 1; break;
    case OEMGI_GETREQUESTEDHELPERINTERFACES: value = 1; break;
    case OEMGI_GETPUBLISHERINFO:
      *pcbNeeded = 0;
      // A known request without an answer reports zero bytes needed and its own error code. An
      // unknown mode instead gets ERROR_INVALID_PARAMETER and leaves *pcbNeeded untouched.
      SetLastError(ERROR_NOT_SUPPORTED);
      return E_FAIL;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return E_FAIL;
  }
  *pcbNeeded = sizeof(DWORD);
  if (!pBuffer || cbSize < sizeof(DWORD)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return E_FAIL;
  }
  // Copying bytes puts no alignment demand on the caller's buffer.
  std::memcpy(pBuffer, &value, sizeof value);
  return S_OK;
}

HRESULT OemUiPlugin::DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) { return OemDevMode(dwMode, pOemDMParam); }

HRESULT OemUiPlugin::PublishDriverInterface(IUnknown* pIUnknown) {
  // The first helper published is kept for the object's lifetime. Later calls succeed without
  // looking at their argument, so no second reference is taken.
  if (helper_) return S_OK;
  void* found = nullptr;
  if (!pIUnknown || FAILED(pIUnknown->QueryInterface(IID_IPrintOemDriverUI, &found)) || !found) return E_FAIL;
  helper_ = static_cast<IPrintOemDriverUI*>(found);
  return S_OK;
}

// This handler and the two property sheet handlers receive the object itself, so they can use its
// per-instance state. The other forwarders pass only their arguments.
HRESULT OemUiPlugin::CommonUIProp(DWORD dwMode, POEMCUIPPARAM pOemCUIPParam) {
  return OemCommonUIProp(*this, dwMode, pOemCUIPParam);
}

HRESULT OemUiPlugin::DocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
  return OemDocumentPropertySheets(*this, pPSUIInfo, lParam);
}

HRESULT OemUiPlugin::DevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
  return OemDevicePropertySheets(*this, pPSUIInfo, lParam);
}
HRESULT OemUiPlugin::DevQueryPrintEx(POEMUIOBJ, PVOID, PDEVMODEW, PVOID) { return E_NOTIMPL; }

HRESULT OemUiPlugin::DeviceCapabilities(POEMUIOBJ poemuiobj, HANDLE hPrinter, PWSTR pDeviceName, WORD wCapability,
                                        PVOID pOutput, PDEVMODEW pPublicDM, PVOID pOEMDM, DWORD dwOld,
                                        DWORD* dwResult) {
  // The private devmode arrives untyped and is cast without a check; poemuiobj is not forwarded.
  return OemDeviceCapabilities(hPrinter, pDeviceName, wCapability, pOutput, pPublicDM, static_cast<OEMDEV*>(pOEMDM),
                               dwOld, dwResult);
}

HRESULT OemUiPlugin::UpgradePrinter(DWORD dwLevel, PBYTE pDriverUpgradeInfo) {
  return OemUpgradePrinter(dwLevel, pDriverUpgradeInfo);
}

HRESULT OemUiPlugin::PrinterEvent(PWSTR pPrinterName, INT iDriverEvent, DWORD dwFlags, LPARAM lParam) {
  return OemPrinterEvent(pPrinterName, iDriverEvent, dwFlags, lParam);
}

HRESULT OemUiPlugin::DriverEvent(DWORD dwDriverEvent, DWORD dwLevel, LPBYTE pDriverInfo, LPARAM lParam) {
  return OemDriverEvent(dwDriverEvent, dwLevel, pDriverInfo, lParam);
}

HRESULT OemUiPlugin::QueryColorProfile(HANDLE, POEMUIOBJ, PDEVMODEW, PVOID, ULONG ulQueryMode, VOID* pvProfileData,
                                       ULONG* pcbProfileData, ULONG* pflProfileData) {
  // Only the query mode and the output arguments go on; the printer handle and both devmodes are
  // ignored.
  return OemQueryColorProfile(ulQueryMode, pvProfileData, pcbProfileData, pflProfileData);
}

HRESULT OemUiPlugin::FontInstallerDlgProc(HWND, UINT, WPARAM, LPARAM) { return E_NOTIMPL; }
HRESULT OemUiPlugin::UpdateExternalFonts(HANDLE, HANDLE, PWSTR) { return E_NOTIMPL; }
HRESULT OemUiPlugin::QueryJobAttributes(HANDLE, PDEVMODEW, DWORD, LPBYTE) { return E_NOTIMPL; }
HRESULT OemUiPlugin::HideStandardUI(DWORD) { return E_NOTIMPL; }

HRESULT OemUiPlugin::DocumentEvent(HANDLE hPrinter, HDC hdc, INT iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut,
                                   PVOID pvOut, PINT piResult) {
  return OemDocumentEvent(hPrinter, hdc, iEsc, cbIn, pvIn, cbOut, pvOut, piResult);
}
