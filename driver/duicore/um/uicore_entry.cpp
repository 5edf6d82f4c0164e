// The library entry of ZEMRAS_C: process attach and detach, the binding of
// its sibling ZEMRAS_U and the device-talk entry points, the model data read
// at attach, and the platform code.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "cover_sheet.h"
#include "model/auth_messages.h"
#include "model_data_file.h"
#include "plat/commctrl.h"
#include "plat/uxtheme.h"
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
  DeviceTalk talk;
  fax_bidi::PrinterEventInitialize* printerEventInitialize = nullptr;
} g_bidi;

// The maker name: the built-in one unless the model data names another.
constexpr char16_t kBuiltInVendorName[] = u"ORVENTA";
char16_t g_vendorName[128] = u"ORVENTA";
int g_maxCopies = 0;
int g_userAuthOption = -1;
FaxModelSwitches g_switches;

// The model's feature switches; a key the model does not name keeps its
// default.
FaxModelSwitches ReadModelSwitches(ModelDataFile* f) {
  FaxModelSwitches m;
  m.overlayDialogType = 1;
  m.middleServerAuth = true;
  CHAR v[32];
  auto is = [&](LPCSTR key, LPCSTR value) {
    return ReadModelPairText(f, "FeatureSetting", key, v, sizeof(v)) && ModelNameEquals(v, value);
  };
  m.bookletByDriver = is("BookletPrint", "Driver");
  if (ReadModelPairText(f, "FeatureSetting", "PPS_TabPaperSetting", v, sizeof(v))) {
    if (ModelNameEquals(v, "Enable")) m.tabPaperSetting = 1;
    else if ((v[0] | 0x20) == 't' && (v[1] | 0x20) == 'y' && (v[2] | 0x20) == 'p' && (v[3] | 0x20) == 'e') {
      const INT32 n = ParseDecimalInt(v + 4);
      m.tabPaperSetting = n >= 1 && n <= 255 ? n : 0;
    }
  }
  if (ReadModelPairText(f, "FeatureSetting", "Overlay_DlgType", v, sizeof(v)))
    m.overlayDialogType = ModelNameEquals(v, "PrinterOverlay") ? 0 : ModelNameEquals(v, "SoftAndPrinter2Overlay") ? 2 : 1;
  m.copyProtectType = is("CopyProtect", "TYPE2") ? 2 : 0;
  m.emfSpool = is("EMFSpool", "Enable");
  m.middleServerAuth = !is("UserAuthentication_M", "Disable");
  m.useLoginUserName = is("UseDefaultLoginUserName", "Enable");
  m.userAuthentication = is("UserAuthentication", "Enable");
  m.accountTrack = is("AccountTrackSetting", "Enable");
  m.interimAuth = is("InterimAuthenticSetting", "Enable");
  const char* myTab[3] = {"MyTab_Open", "MyTab_Open_User", "MyTab_Open_Client"};
  for (int i = 0; i < 3; ++i) m.myTabOpen[i] = is(myTab[i], "on") ? 1 : is(myTab[i], "only") ? 2 : 0;
  m.myTabManagement = is("MyTab_Management", "Enable");
  return m;
}

void BindBidiExports() {
  HMODULE m = GetUiLibrary();
  if (!m) return;
  g_bidi.talk.comCreate = GET_EXPORT(m, PVRACom_Create);
  g_bidi.talk.comDelete = GET_EXPORT(m, PVRACom_Delete);
  g_bidi.talk.getAuthCapability = GET_EXPORT(m, Bidi_PrintStart_GetAuthCapability);
  g_bidi.talk.verifyAndEncryptKey = GET_EXPORT_AS(m, fax_bidi::VerifyAndEncryptKey, Bidi_PrintStart_VerifyAndEncryptKey);
  g_bidi.talk.getEncryptionKey = GET_EXPORT_AS(m, fax_bidi::GetEncryptionKey, Bidi_PrintStart_GetEncryptionKey);
  g_bidi.talk.isCommunicate = GET_EXPORT(m, Bidi_PrintStart_IsCommunicate);
  g_bidi.printerEventInitialize = GET_EXPORT_AS(m, fax_bidi::PrinterEventInitialize, Bidi_PrnterEvent_Initialize);
}

// Reads what this library takes from the model data file beside it: the
// maximum copy count of table "Copies", its switches and device options,
// the media defaults and lists, the cipher choice, the maker name, the
// cover sheet's texts, the authentication-result and general messages and
// the applications of "NoCheckCreateDC". A missing file leaves every model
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
  g_switches = ReadModelSwitches(f);
  g_userAuthOption = -1;
  WalkModelTableDisplayOrder(f, "DeviceOption", [](DWORD index, DWORD, const ModelTableEntry&, LPCSTR key) {
    if (index >= DWORD(kMaxDeviceOptions)) return false;
    if (ModelNameEquals(key, "DevUserAuthentication")) g_userAuthOption = int(index);
    return g_userAuthOption < 0;
  });
  ReadVendorName(f);
  LoadCoverSheetTexts(f);
  LoadAuthResultMessages(f);
  ReadFaxModelData(f);
  CloseModelDataFile(f);
  return 1;
}

}  // namespace

HMODULE OwnModule() { return g_module; }

void ReadVendorName(ModelDataFile* f) {
  std::memcpy(g_vendorName, kBuiltInVendorName, sizeof(kBuiltInVendorName));
  if (!f) return;
  ForEachModelKeyValue(f, "RegistryKeySetting", 288, [](LPCSTR key, LPCSTR value) {
    if (!ModelNameEquals(key, "VendorName")) return true;
    // At most 127 characters, always terminated; a value that does not
    // convert keeps the built-in name.
    char16_t name[256] = {};
    const int n = MultiByteToWideChar(CP_ACP, 0, value, -1, name, 256);
    if (n > 1) {
      std::memset(g_vendorName, 0, sizeof(g_vendorName));
      std::memcpy(g_vendorName, name, size_t(std::min(n - 1, 127)) * sizeof(char16_t));
    }
    return false;
  });
}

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

DeviceTalk BoundDeviceTalk() { return g_bidi.talk; }
const FaxModelSwitches& ModelSwitches() { return g_switches; }

bool IsDevOptionSetTo(const DevOptionArea& area, const char* option, const char* value) {
  const std::u16string path = SiblingPath(u"ZEMRAS_D.WRB");
  ModelDataFile* f = path.empty() ? nullptr : OpenModelDataFile(path.c_str());
  if (!f) return false;
  int position = -1;
  WalkModelTableDisplayOrder(f, "DeviceOption", [&](DWORD index, DWORD, const ModelTableEntry&, LPCSTR key) {
    if (index >= DWORD(kMaxDeviceOptions)) return false;
    if (ModelNameEquals(key, option)) position = int(index);
    return position < 0;
  });
  bool set = false;
  if (position >= 0) {
    const INT32 selected = area.DevOptionSel[position];
    WalkModelTableDisplayOrder(f, option, [&](DWORD index, DWORD, const ModelTableEntry&, LPCSTR key) {
      if (INT32(index) == selected) {
        set = ModelNameEquals(key, value);
        return false;
      }
      return true;
    });
  }
  CloseModelDataFile(f);
  return set;
}

int InitDeviceOptionsFromDevice(HANDLE printer, LPCWSTR name, FaxContext* c) {
  const DeviceTalk& talk = g_bidi.talk;
  if (!c->dev.DevOption.AutoAcquisition || !talk.comCreate || !talk.comDelete || !g_bidi.printerEventInitialize)
    return -1;
  DeviceServiceComBlock* block = talk.comCreate();
  const DWORD result = g_bidi.printerEventInitialize(printer, name, block, &c->oemdev, &c->dev.DevOption);
  if (result == 0) {
    // On a handle of its own: the caller's may lack the right to write.
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    if (name && OpenPrinterW(name, &h, &d)) {
      WritePrivateDevSettings(c, h);
      ClosePrinter(h);
    }
  }
  talk.comDelete(block);
  return int(result);
}

}  // namespace uicore

ZEMRA_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  using namespace uicore;
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = reinterpret_cast<HMODULE>(instance);
    InitCommonControls();
    INITCOMMONCONTROLSEX icc{sizeof(icc), 0x4000};
    InitCommonControlsEx(&icc);
    // Themed non-client areas, controls and web content, when the system
    // has themes.
    if (HMODULE theme = LoadLibraryW(u"UxTheme.dll")) {
      if (auto set = GET_EXPORT(theme, SetThemeAppProperties)) set(7);
      FreeLibrary(theme);
    }
    BindBidiExports();
    LoadFaxModelData();
  } else if (reason == DLL_PROCESS_DETACH) {
    if (HMODULE m = g_uiLibrary.exchange(nullptr)) FreeLibrary(m);
    // The module is going away: nothing may find its siblings through it.
    g_module = nullptr;
    g_bidi = {};
    FreeAuthResultMessages();
    FreeFaxModelData();
  }
  return TRUE;
}
