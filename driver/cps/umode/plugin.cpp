// ZEMRAA_G: the rendering plug-in of the PostScript driver. Its exports, the
// class factory and the IPrintOemPS2 object, process attach and detach, the
// spool output (with the overlay form file) and the small routines the other
// files share. The Vista kit's build (ZEMRAW_G, KIT_W) has no class object:
// only the hooks, the escapes and the print-ticket exports remain.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "class_factory.h"
#include "injection.h"
#include "kit_files.h"
#include "model/default_settings.h"
#include "base/vendor_name.h"
#include "files/cipher.h"
#include "model/device_options.h"
#include "model/fixed_tables.h"
#include "model/model_table.h"
#include "model_data_file.h"
#include "plat/com.h"
#include "plat/exports.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "render_devmode.h"
#include "render_pdev.h"
#include "pjl_output.h"
#include "render_state.h"
#include "settings/dmode_exports.h"
#if defined(KIT_W)
#include "separator_page.h"
#endif

namespace {

#if !defined(KIT_W)
// {6D6ABF26-9F38-11D1-882A-00C04FB961EC}
constexpr CLSID kRenderPluginClsid = {0x6d6abf26, 0x9f38, 0x11d1, {0x88, 0x2a, 0x00, 0xc0, 0x4f, 0xb9, 0x61, 0xec}};
constexpr DWORD kSignatureSplx = 0x584C5053;  // "SPLX"

#endif
HINSTANCE g_hModule;
WCHAR g_szModuleDir[MAX_PATH];
#if !defined(KIT_W)
LONG g_cServerLocks;

// Both objects keep their reference count as their second field, so one
// AddRef serves both (as the host's plug-ins do).
class RenderPlugin final : public IPrintOemPS2 {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemPS2)) {
      *out = static_cast<IPrintOemPS2*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG n = InterlockedDecrement(&refs_);
    if (n == 0) {
      if (driver_) driver_->Release();
      driver_ = nullptr;
      delete this;
    }
    return ULONG(n);
  }

  HRESULT STDMETHODCALLTYPE GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) override {
    if (!needed) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return E_FAIL;
    }
    switch (mode) {
      case OEMGI_GETSIGNATURE:
      case OEMGI_GETVERSION: {
        *needed = 4;
        if (!buffer || size < 4) {
          SetLastError(ERROR_INSUFFICIENT_BUFFER);
          return E_FAIL;
        }
        const DWORD v = mode == OEMGI_GETSIGNATURE ? kSignatureSplx : 1;
        std::memcpy(buffer, &v, 4);
        return S_OK;
      }
      case OEMGI_GETPUBLISHERINFO:
        *needed = 8;
        return E_FAIL;
      default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return E_FAIL;
    }
  }
  HRESULT STDMETHODCALLTYPE DevMode(DWORD mode, POEMDMPARAM param) override { return RenderOemDevMode(mode, param); }
  HRESULT STDMETHODCALLTYPE EnableDriver(DWORD, DWORD, PDRVENABLEDATA ded) override {
    if (!ded) return E_FAIL;
    ded->iDriverVersion = 0x00010000;
    ded->c = kHookCount;
    ded->pdrvfn = g_DrvHookTable;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DisableDriver() override {
    if (driver_) driver_->Release();
    driver_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnablePDEV(PDEVOBJ dev, PWSTR, ULONG, HSURF*, ULONG, GDIINFO* gdi, ULONG, DEVINFO* devinfo,
                                       DRVENABLEDATA* ded, PDEVOEM* out) override {
    if (!out) return E_FAIL;
    auto* pdev = new (std::nothrow) OemPdev;
    if (!pdev) {
      *out = nullptr;
      return E_FAIL;
    }
    *out = ConstructOemPdev(dev, gdi, devinfo, ded, pdev);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DisablePDEV(PDEVOBJ dev) override {
    DisableOemPdev(dev);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ResetPDEV(PDEVOBJ oldDev, PDEVOBJ newDev) override {
    return ResetOemPdev(oldDev, newDev) ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown* host) override {
    if (driver_) return S_OK;
    if (!host) return E_FAIL;
    void* p = nullptr;
    if (FAILED(host->QueryInterface(IID_IPrintOemDriverPS, &p)) || !p) {
      driver_ = nullptr;
      return E_FAIL;
    }
    driver_ = static_cast<IPrintOemDriverPS*>(p);
    return S_OK;
  }
  // The dispatcher answers non-zero on every path; zero only when the host
  // refused a write of the job, which the host then learns as a failure
  // instead of a job that silently lacks its page set-up.
  HRESULT STDMETHODCALLTYPE Command(PDEVOBJ dev, DWORD index, PVOID data, DWORD size, PDWORD result) override {
    const int ok = DoPsInjection(dev, index, data, size, driver_);
    if (result) *result = ok ? ERROR_SUCCESS : ERROR_NOT_SUPPORTED;
    return ok ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE WritePrinter(PDEVOBJ dev, PVOID buffer, DWORD size, PDWORD written) override {
    return RenderWritePrinter(dev, buffer, size, written);
  }
  HRESULT STDMETHODCALLTYPE GetPDEVAdjustment(PDEVOBJ, DWORD, PVOID, DWORD, BOOL*) override { return E_NOTIMPL; }

 private:
  LONG refs_ = 1;
  IPrintOemDriverPS* driver_ = nullptr;
};

HRESULT CreateRenderPlugin(REFIID riid, void** object) {
  auto* p = new (std::nothrow) RenderPlugin;
  if (!p) return E_OUTOFMEMORY;
  const HRESULT hr = p->QueryInterface(riid, object);
  p->Release();
  return hr;
}

using RenderPluginFactory = zemra::SingleClassFactory<CreateRenderPlugin, &g_cServerLocks>;
#endif

// The device model data, read once at attach. A file that cannot be read
// leaves the tables empty; the plug-in then works from its built-in
// defaults.
int LoadDeviceModelData() {
  const std::u16string path = std::u16string(g_szModuleDir) + ZEMRA_RENDER_KIT_NAME("_D.WRB");
  ModelDataFile* f = OpenModelDataFile(path.c_str());
  if (!f) return 0;
  g_pModelTable = BuildModelTable(f);
  if (!g_pModelTable) {
    CloseModelDataFile(f);
    return 0;
  }
  // The default paper key comes from the procedure library beside us.
  CHAR key[32] = {};
  bool haveKey = false;
  const std::u16string lib = std::u16string(g_szModuleDir) + ZEMRA_RENDER_KIT_NAME("_U.DLL");
  if (HMODULE h = LoadLibraryW(lib.c_str())) {
    if (auto fn = GET_EXPORT(h, Prc_GetDefaultInPaperKey))
      haveKey = fn(key, sizeof key, f) != 0;
    FreeLibrary(h);
  }
  key[sizeof key - 1] = 0;
  INT32 id = -1;
  BYTE record[4096] = {};
#if defined(KIT_W)
  // The model record keeps the default paper's id; without a key from the
  // procedure library the paper table's own default counts.
  g_pModelTable->nDefaultPaperIndex = -1;
  if (ReadDefaultPaperSize(f, g_pModelTable, haveKey ? key : "", &id, record)) g_pModelTable->nDefaultPaperIndex = id;
#else
  if (haveKey) ReadDefaultPaperSize(f, g_pModelTable, key, &id, record);
#endif
  LoadDefaultDocSettings(f, g_pModelTable, haveKey ? key : "");
  g_pDeviceOptionTable = ReadDeviceOptionTable(f, g_pModelTable);
#if defined(KIT_W)
  // The per-tray defaults take the paper table's own default paper, not the
  // locale's; the separator-page texts are read with them.
  LoadExtraDefaults(f, "");
  ReadSeparatorPageSetting(f);
#else
  LoadExtraDefaults(f, haveKey ? key : "");
#endif
  // The maker name of the per-user keys (lists, forms, credentials) and the
  // password cipher of the model. The colour-setting command lists are read
  // with the command file's PJL model data.
  ReadVendorName(f);
  ReadCipherConfig(f);
  CloseModelDataFile(f);
  return 1;
}

void ProcessAttach(HINSTANCE instance) {
  g_hModule = instance;
  WCHAR path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(instance, path, MAX_PATH);
  std::u16string dir(path, n < MAX_PATH ? n : 0);
  const size_t cut = dir.find_last_of(u"/\\");
  dir = cut == std::u16string::npos ? std::u16string() : dir.substr(0, cut + 1);
  if (dir.size() < MAX_PATH) std::memcpy(g_szModuleDir, dir.c_str(), (dir.size() + 1) * sizeof(WCHAR));
  InitBuiltInDocSettings(&g_DefaultDocSettings);
  ResetVendorName();
  LoadDeviceModelData();
  LoadModelCommandFile(g_szModuleDir);
}

void ProcessDetach() {
  FreeModelCommandFile();
  if (g_pModelTable) FreeModelTable();
  g_pModelTable = nullptr;
  if (g_pDeviceOptionTable) FreeDeviceOptionTable(g_pDeviceOptionTable);
  g_pDeviceOptionTable = nullptr;
  g_hModule = nullptr;
}

}  // namespace

const WCHAR* ModuleDirectory() { return g_szModuleDir; }

ZEMRA_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) ProcessAttach(instance);
  else if (reason == DLL_PROCESS_DETACH) ProcessDetach();
  return TRUE;
}

#if !defined(KIT_W)
ZEMRA_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* out) {
  if (!IsEqualCLSID(clsid, kRenderPluginClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* f = new (std::nothrow) RenderPluginFactory;
  if (!f) return E_OUTOFMEMORY;
  const HRESULT hr = f->QueryInterface(riid, out);
  f->Release();
  return hr;
}

ZEMRA_EXPORT HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return g_cServerLocks ? S_FALSE : S_OK; }
#endif

ZEMRA_EXPORT DWORD SetChildInfo() { return 0; }

// ---------------------------------------------------------------------------
// Shared small routines.

int PagesPerSheet(int nupCode) {
  switch (nupCode) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 6;
    case 4: return 9;
    case 5: return 16;
    default: return 1;
  }
}

int NupCodeOf(const OEMDEV* s) {
  if (!s || !s->bNup) return 0;
  const int n = s->nNup;
  return (n >= 7 && n <= 9) ? 0 : n;
}

void PsOut::Write(const void* data, size_t n) {
  if (!n) return;
  if (!drv_) {
    failed_ = true;
    return;
  }
  DWORD result = 0;
  if (FAILED(drv_->DrvWriteSPBuf(dev_, const_cast<void*>(data), DWORD(n), &result)) || result != n) failed_ = true;
}

void PsOut::Text(const char* s) { Write(s, std::strlen(s)); }

void PsOut::Formatv(size_t capacity, const char* fmt, va_list ap) {
  char buf[1024];
  if (capacity > sizeof buf) capacity = sizeof buf;
  const int n = std::vsnprintf(buf, capacity, fmt, ap);
  if (n < 0) return;
  Write(buf, size_t(n) < capacity ? size_t(n) : capacity - 1);
}

void PsOut::Format(size_t capacity, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Formatv(capacity, fmt, ap);
  va_end(ap);
}

// ---------------------------------------------------------------------------
// Spool output.

namespace {

// Form creation: the model's overlay dialog type 1 with bCreateForm, or 2
// with the overlay switch on "create".
bool IsFormCreationImpl(const OEMDEV* s) {
  if (!s || !g_pModelTable) return false;
  const int type = g_pModelTable->nOverlayDlgType;
  return (type == 1 && s->bCreateForm) || (type == 2 && s->nOverlay_Switch_op == 1);
}

}  // namespace

bool IsFormCreation(const OEMDEV* s) { return IsFormCreationImpl(s); }

HRESULT RenderWritePrinter(PDEVOBJ dev, PVOID buffer, DWORD size, PDWORD written) {
  if ((!dev && !buffer) || size == 0) return S_OK;
  if (!dev || !buffer) return E_INVALIDARG;
  const OEMDEV* s = SettingsOf(dev);
  OemPdev* pdev = PdevOf(dev);
  if (!IsFormCreationImpl(s)) {
    DWORD n = 0;
    const BOOL ok = ::WritePrinter(dev->hPrinter, buffer, size, &n);
    if (written) *written = n;
    // A spooler that refuses the bytes fails the job instead of leaving it
    // short without a word.
    return ok && n == size ? S_OK : E_FAIL;
  }
  if (!pdev || pdev->hFormFile == INVALID_HANDLE_VALUE || !pdev->hFormFile) {
    if (written) *written = size;
    return S_OK;
  }
  HANDLE h = pdev->hFormFile;
  const DWORD pos = SetFilePointer(h, 0, nullptr, FILE_CURRENT);
  if (pos != 0 && pos != INVALID_SET_FILE_POINTER) {
    BYTE header[96] = {};
    DWORD got = 0;
    if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) == 0 && ReadFile(h, header, sizeof header, &got, nullptr) &&
        got == sizeof header) {
      INT32 w = 0, l = 0;
      std::memcpy(&w, header + 80, 4);
      std::memcpy(&l, header + 84, 4);
      const INT32 pw = s->nOutPaperSize == 357 ? s->sizPaper.cx : s->sizOutPaper.cx;
      const INT32 pl = s->nOutPaperSize == 357 ? s->sizPaper.cy : s->sizOutPaper.cy;
      if (w != pw || l != pl) {
        std::memcpy(header + 80, &pw, 4);
        std::memcpy(header + 84, &pl, 4);
        DWORD put = 0;
        SetFilePointer(h, 0, nullptr, FILE_BEGIN);
        WriteFile(h, header, sizeof header, &put, nullptr);
      }
    }
    SetFilePointer(h, LONG(pos), nullptr, FILE_BEGIN);
  }
  DWORD n = 0;
  const BOOL ok = WriteFile(h, buffer, size, &n, nullptr);
  if (written) *written = n;
  return ok && n == size ? S_OK : E_FAIL;
}
