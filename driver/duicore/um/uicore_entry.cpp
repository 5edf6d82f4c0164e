// The library entry of ZEMRAS_C: process attach and detach, the binding of
// its sibling ZEMRAS_U and the device-talk entry points, the model data read
// at attach, and the platform code.
#include <atomic>
#include <cstring>
#include <mutex>

#include "cover_sheet.h"
#include "model_data_file.h"
#include "plat/commctrl.h"
#include "system_library.h"
#include "uicore.h"

namespace uicore {
namespace {

HMODULE g_module = nullptr;
std::atomic<HMODULE> g_uiLibrary{nullptr};
std::mutex g_uiLoadLock;

// The device-talk entry points of ZEMRAS_U, bound at attach (null when
// missing); they are used only through these pointers.
struct BidiExports {
  FARPROC pvraComCreate = nullptr;
  FARPROC pvraComDelete = nullptr;
  FARPROC printerEventInitialize = nullptr;
  FARPROC documentSheetsInit = nullptr;
  FARPROC deviceSheetsInit = nullptr;
  FARPROC getAuthCapability = nullptr;
  FARPROC verifyAndEncryptKey = nullptr;
  FARPROC getEncryptionKey = nullptr;
  FARPROC isCommunicate = nullptr;
} g_bidi;

// The maker name: the built-in one unless the model data names another.
char16_t g_vendorName[128] = u"ORVENTA";
int g_maxCopies = 0;
int g_userAuthOption = -1;

void BindBidiExports() {
  HMODULE m = GetUiLibrary();
  auto bind = [m](const char* name) { return m ? GetProcAddress(m, name) : nullptr; };
  g_bidi.pvraComCreate = bind("PVRACom_Create");
  g_bidi.pvraComDelete = bind("PVRACom_Delete");
  g_bidi.printerEventInitialize = bind("Bidi_PrnterEvent_Initialize");
  g_bidi.documentSheetsInit = bind("Bidi_DocumentPropertySheets_Init");
  g_bidi.deviceSheetsInit = bind("Bidi_DevicePropertySheets_Init");
  g_bidi.getAuthCapability = bind("Bidi_PrintStart_GetAuthCapability");
  g_bidi.verifyAndEncryptKey = bind("Bidi_PrintStart_VerifyAndEncryptKey");
  g_bidi.getEncryptionKey = bind("Bidi_PrintStart_GetEncryptionKey");
  g_bidi.isCommunicate = bind("Bidi_PrintStart_IsCommunicate");
}

// Reads what this library takes from the model data file beside it: the
// maximum copy count of table "Copies" and the cover sheet's texts. A missing file leaves every model
// value unknown; the library still loads.
int LoadFaxModelData() {
  const std::u16string path = SiblingPath(u"ZEMRAS_D.WRB");
  if (path.empty()) return 0;
  ModelDataFile* f = OpenModelDataFile(path.c_str());
  if (!f) return 0;
  if (DWORD at = FindModelDataTable(f, "Copies")) {
    INT32 lo = 0, hi = 0, def = 0;
    if (ReadModelRangeRecord(f, at + kModelRangeOffset, &lo, &hi, &def)) g_maxCopies = hi;
  }
  LoadCoverSheetTexts(f);
  g_userAuthOption = -1;
  WalkModelTableDisplayOrder(f, "DeviceOption", [](DWORD index, DWORD, const ModelTableEntry&, LPCSTR key) {
    if (index >= DWORD(kMaxDeviceOptions)) return false;
    if (ModelNameEquals(key, "DevUserAuthentication")) g_userAuthOption = int(index);
    return g_userAuthOption < 0;
  });
  CloseModelDataFile(f);
  return 1;
}

}  // namespace

HMODULE OwnModule() { return g_module; }

std::u16string SiblingPath(const char16_t* file) {
  WCHAR own[MAX_PATH] = {};
  DWORD n = g_module ? GetModuleFileNameW(g_module, own, MAX_PATH) : 0;
  if (n < 12 || n >= MAX_PATH) return {};
  std::u16string path(own, n - 12);
  return path + file;
}

HMODULE GetUiLibrary() {
  if (HMODULE m = g_uiLibrary.load()) return m;
  std::lock_guard<std::mutex> lock(g_uiLoadLock);
  if (HMODULE m = g_uiLibrary.load()) return m;
  const std::u16string path = SiblingPath(u"ZEMRAS_U.DLL");
  // Loaded by its full path beside this library, never through a search
  // path; a failed load leaves the cache empty, so the next call tries again.
  HMODULE m = path.empty() ? nullptr : LoadLibraryW(path.c_str());
  g_uiLibrary.store(m);
  return m;
}

int GetOsVersionCode() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof(v);
  if (!GetVersionExW(&v)) return -1;
  if (v.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    if (v.dwMajorVersion == 4) return 102;
    if (v.dwMajorVersion == 5 && v.dwMinorVersion == 0) return 103;
    if (v.dwMajorVersion == 5 && v.dwMinorVersion == 1) return 104;
    if (v.dwMajorVersion == 5 && v.dwMinorVersion == 2) return 105;
    return -1;
  }
  if (v.dwMajorVersion == 4) return v.dwMinorVersion == 0 ? 2 : 3;
  return -1;
}

const char16_t* VendorName() { return g_vendorName; }
int ModelMaxCopies() { return g_maxCopies; }
int UserAuthOptionIndex() { return g_userAuthOption; }

}  // namespace uicore

ZEMRA_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  using namespace uicore;
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = reinterpret_cast<HMODULE>(instance);
    InitCommonControls();
    INITCOMMONCONTROLSEX icc{sizeof(icc), 0x4000};
    InitCommonControlsEx(&icc);
    BindBidiExports();
    LoadFaxModelData();
  } else if (reason == DLL_PROCESS_DETACH) {
    if (HMODULE m = g_uiLibrary.exchange(nullptr)) FreeLibrary(m);
    g_bidi = {};
  }
  return TRUE;
}
