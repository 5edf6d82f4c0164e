/*
 * Wraps the device's web-service library, loaded at run time, in sessions that hold an access, the
 * last result and the device's answers. BindDeviceServiceLibrary must succeed before a session can
 * open; OpenDeviceServiceSession then checks the configuration, and EnsureDeviceAccess opens the
 * access when first needed. Calls into the library use one entry table under one lock. A
 * DeviceServiceComBlock caches configuration and capability for later sessions, and PVRA_Cleanup
 * ends whatever a session opened. Failures are also kept per thread, so the reason outlives the
 * session. The rest turns stored login answers into the texts a login takes.
 */
#include "devtalk/device_service.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <strings.h>

#include "base/vendor_name.h"
#include "byte_fields.h"
#include "constraints/device_service_caps.h"
#include "files/cipher.h"
#include "files/credential_store.h"
#include "model/number_text.h"
#include "model/option_lists.h"
#include "password_cipher.h"
#include "plat/kernel.h"
#include "plat/netwait.h"
#include "plat/registry.h"
#include "plat/spooler.h"

namespace {

// Module and entries are set and cleared together, so a non-null module means that all 19 entries
// are present.
struct Binding {
  HMODULE module = nullptr;
  FARPROC entries[19] = {};
};

// Read and written only under DeviceServiceLock.
Binding g_binding;

// DeviceServiceLock: held for one library call at a time (and while binding
// and unbinding); re-entrant on one thread.
std::recursive_mutex& DeviceServiceLock() {
  static std::recursive_mutex lock;
  return lock;
}

// The order must match kDevsvcEntryNames, because binding fills the table by index. A new entry
// also changes the 19 in Binding and in the binding loop.
enum Entry {
  kConfigurationCheck,
  kAccessWarmUp,
  kAccessInit,
  kAccessEnd,
  kLogout,
  kGetErrorDetail,
  kGetAuthCapability,
  kLogin,
  kGetDeviceInfo,
  kGetDeviceInfoDetail,
  kGetPrinterEncryptionSetting,
  kGetDevicePermanentSetting,
  kGetFileInfo,
  kGetMiddleServerSetting,
  kGetAbbrConfiguration,
  kGetAbbr,
  kGetPrinterEncryptionSettingForDriver,
  kGetDevicePermanentSettingForDriver,
  kGetFileInfoForDriver,
};

// The cast is unchecked: Fn must be the type that belongs to e, the lock must be held and the
// library bound.
template <typename Fn>
Fn EntryFn(Entry e) {
  return reinterpret_cast<Fn>(g_binding.entries[e]);
}

// Stands in for a missing text, so that details and login fields hold an empty string and not
// null.
const char kEmpty[] = "";
// Bound of an option list walk (lists end with an empty key).
constexpr int kMaxRecords = 4096;

// Per thread, so talks running on two threads do not mix up their failures.
thread_local DeviceTalkFailure t_lastFailure;
// Counts nested DeviceTalkScopes; only the outermost one clears the last failure.
thread_local int t_talkDepth;

// Remembers the session's failure as the thread's last one.
void NoteFailure(const DeviceServiceSession* s) {
  // Copies the text instead of keeping the pointer, because a failed open frees its session before
  // the caller can ask for the reason.
  t_lastFailure.nResult = s->nLastResult;
  std::memset(t_lastFailure.szDetail, 0, sizeof t_lastFailure.szDetail);
  if (s->pszLastDetail)
    std::memcpy(t_lastFailure.szDetail, s->pszLastDetail,
                strnlen(s->pszLastDetail, sizeof t_lastFailure.szDetail - 1));
}

// Keeps a call's result, and its detail for result 4, in the session.
BOOL Keep(DeviceServiceSession* s, int32_t result) {
  // Turns a library result into TRUE or FALSE and records why it failed. The library calls of a
  // session pass through here, apart from opening and ending the access and logging out. A success
  // leaves the previous detail in place, so read the detail only after FALSE.
  s->nLastResult = result;
  if (result == kDevsvcOk) return TRUE;
  if (result == kDevsvcDetail) {
    std::lock_guard<std::recursive_mutex> g(DeviceServiceLock());
    // Fetched right after the failing call, since the detail belongs to the access and not to one
    // call. The pointer is kept as given and is not freed here.
    const char* d = EntryFn<PFN_PVRAGetErrorDetail>(kGetErrorDetail)(s->hAccess);
    s->pszLastDetail = d ? d : kEmpty;
  } else {
    s->pszLastDetail = kEmpty;
  }
  NoteFailure(s);
  return FALSE;
}

// Whether the printer is bound to TLS: by its administrator, or because
// its device was seen answering over verified TLS.
bool PrinterRequiresTls(HANDLE printer) {
  // Looks at the printer data first and then at the user's own key, the two places
  // BindPrinterToTls writes. Only a full-size, nonzero DWORD counts; anything else reads as not
  // bound.
  DWORD type = 0, value = 0, needed = 0;
  if (GetPrinterDataW(printer, kDeviceTlsValue, &type, reinterpret_cast<BYTE*>(&value), sizeof value, &needed) ==
          ERROR_SUCCESS &&
      type == REG_DWORD && needed == sizeof value && value != 0)
    return true;
  HKEY key = nullptr;
  if (!OpenAuthenticationKey(printer, g_szVendorName, &key)) return false;
  value = 0;
  DWORD size = sizeof value;
  const bool bound = RegQueryValueExW(key, kDeviceTlsValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                         ERROR_SUCCESS &&
                     type == REG_DWORD && size == sizeof value && value != 0;
  RegCloseKey(key);
  return bound;
}

// Binds the printer to TLS: in its printer data when the handle may write
// them, else in the user's printer key.
void BindPrinterToTls(HANDLE printer) {
  // Writing printer data needs rights on the printer. Without them the mark goes under the user's
  // key and holds for that user only.
  const DWORD one = 1;
  if (SetPrinterDataW(printer, kDeviceTlsValue, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one) ==
      ERROR_SUCCESS)
    return;
  HKEY key = nullptr;
  if (!OpenAuthenticationKey(printer, g_szVendorName, &key)) return;
  RegSetValueExW(key, kDeviceTlsValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  RegCloseKey(key);
}

// The pinned certificate's digest as printer data gives it: hex digits and
// ':' only (anything else is passed on for the access library to refuse).
std::string PinnedCertificate(HANDLE printer) {
  // The size passed is two bytes short of the buffer, so the last unit stays zero. A missing value
  // or another type gives an empty text, meaning no pin.
  WCHAR text[130] = {};
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(printer, kDeviceCertificateValue, &type, reinterpret_cast<BYTE*>(text), sizeof text - 2,
                      &needed) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  std::string pin;
  // Drops spaces, so "AB CD" becomes "ABCD". A character outside ASCII becomes '?' and not
  // nothing, so a bad pin cannot shrink into one that looks valid.
  for (const WCHAR* p = text; *p; ++p)
    if (*p != u' ') pin += *p < 0x80 ? char(*p) : '?';
  return pin;
}

// Makes one library call under the lock.
template <typename Fn, typename... Args>
auto Locked(Entry e, Args... args) {
  // The lock is held for the whole call, including its wait for the device, so other threads queue
  // behind it. The entry is not checked for null: a session only opens with the library bound, and
  // it must still be bound here.
  std::lock_guard<std::recursive_mutex> g(DeviceServiceLock());
  return EntryFn<Fn>(e)(args...);
}

// The password picks the entry: null uses the access and login the session already has, non-null
// uses the driver entry, which carries the password itself. The ForDriver wrappers therefore turn
// a null password into an empty text, or they would land in the other branch.
BOOL FetchFileList(DeviceServiceSession* s, LPCSTR password, int32_t kind, uint32_t count, BYTE* list) {
  if (!s || !list) return FALSE;
  // Only the driver form opens the access itself; the plain form expects one to be open.
  if (password && !EnsureDeviceAccess(s)) return FALSE;
  BYTE request[kDevsvcFileRequestBytes] = {};
  // Asks from the first item, counted from 1.
  StoreField<uint32_t>(request, kFileReqFirst, 1);
  StoreField<uint32_t>(request, kFileReqCount, count);
  int32_t r = password ? Locked<PFN_PVRAGetFileInfoForDriver>(kGetFileInfoForDriver, s->hAccess, password, kind,
                                                             static_cast<const void*>(request), static_cast<void*>(list))
                       : Locked<PFN_PVRAGetFileInfo>(kGetFileInfo, s->hAccess, kind, static_cast<const void*>(request),
                                                     static_cast<void*>(list));
  return Keep(s, r);
}

// Compares case and terminator, so "Device" does not match a field that holds "DeviceX". A text
// that would not fit the field with its terminator is no match.
BOOL ExactText(const BYTE* at, size_t width, const char* text) {
  size_t n = strlen(text) + 1;  // the terminator is compared too
  return n <= width && std::memcmp(at, text, n) == 0;
}

}  // namespace

// All or nothing: if one entry is missing, the library is unloaded and the table stays empty. A
// second call while bound does nothing, even with another path. The outcome is not returned; ask
// IsDeviceServiceLibraryBound.
void BindDeviceServiceLibrary(LPCWSTR path) {
  std::lock_guard<std::recursive_mutex> g(DeviceServiceLock());
  if (g_binding.module || !path) return;
  HMODULE m = LoadLibraryW(path);
  if (!m) return;
  Binding b;
  for (size_t i = 0; i < 19; ++i) {
    b.entries[i] = GetProcAddress(m, kDevsvcEntryNames[i]);
    if (!b.entries[i]) {
      FreeLibrary(m);
      g_binding = Binding();
      return;
    }
  }
  b.module = m;
  g_binding = b;
}

// Waits for a running call through the lock. Close open sessions first, because their cleanup
// calls through the entries cleared here.
void UnbindDeviceServiceLibrary() {
  std::lock_guard<std::recursive_mutex> g(DeviceServiceLock());
  if (g_binding.module) FreeLibrary(g_binding.module);
  g_binding = Binding();
}

BOOL IsDeviceServiceLibraryBound() {
  std::lock_guard<std::recursive_mutex> g(DeviceServiceLock());
  return g_binding.module != nullptr;
}

// Returns the place in the table plus one, so "Server" gives 2, and 0 for an unknown text. The
// switch in ApplyAuthCapabilityToSettings and the test for 4 in RefreshMiddleServerSetting depend
// on this order.
int AuthTypeOfCapability(const BYTE* cap) {
  static const char* const kTypes[] = {"None", "Server", "Device", "MiddleServer"};
  for (int i = 0; i < 4; ++i)
    if (ExactText(cap + kCapAuthType, kCapServerCount - kCapAuthType, kTypes[i])) return i + 1;
  return 0;
}

// Numbered the same way: "None" gives 1, "Password" gives 3, an unknown text 0. Values from 2 up
// mean that account track is on.
int AccountTrackTypeOfCapability(const BYTE* cap) {
  static const char* const kTypes[] = {"None", "AccountPassword", "Password", "OnWithUserAuthentication"};
  for (int i = 0; i < 4; ++i)
    if (ExactText(cap + kCapAccountTrack, kCapNoCredential - kCapAccountTrack, kTypes[i])) return i + 1;
  return 0;
}

// Translates the device's capability into the two matching option selections. It returns FALSE,
// with area and changed untouched, only when neither text is known. TRUE does not mean that
// something moved; changed tells that.
BOOL ApplyAuthCapabilityToSettings(const DeviceServiceSession* s, DevOptionArea* area, BOOL* changed,
                                   const ModelTable* mt, const DeviceOptionEntry* list) {
  if (!s || !area) return FALSE;
  const char* auth = nullptr;
  switch (AuthTypeOfCapability(s->capability)) {
    case 1: auth = "DevUserAuthentic_Dis"; break;
    case 2: auth = "DevUserAuthentic_GeneralSV"; break;
    case 3: auth = "DevUserAuthentic_Engin"; break;
    // A middle server counts only when the model supports it; otherwise the device is treated as
    // one without user authentication.
    case 4: auth = mt && mt->bInterimAuthenticSetting ? "DevUserAuthentic_InterSV" : "DevUserAuthentic_Dis"; break;
    default: break;
  }
  const int track = AccountTrackTypeOfCapability(s->capability);
  // For example, "Password" gives track 3 and selects DevAccountTrack_Ena. Track 0 gives null,
  // which leaves the stored selection alone.
  const char* account = track == 1 ? "DevAccountTrack_Dis" : track >= 2 ? "DevAccountTrack_Ena" : nullptr;
  if (!auth && !account) return FALSE;
  BOOL moved = FALSE;
  for (int i = 0; list && i < kMaxDeviceOptions && list[i].szKey[0]; ++i) {
    // One byte longer than the field, so a key that fills it completely still ends.
    CHAR key[sizeof list[i].szKey + 1] = {};
    std::memcpy(key, list[i].szKey, sizeof list[i].szKey);
    const char* wanted = CompareNameNoCase(key, "DevUserAuthentication") == 0 ? auth
                         : CompareNameNoCase(key, "DevAccountTrack") == 0     ? account
                                                                              : nullptr;
    if (!wanted || !list[i].pValues) continue;
    for (int k = 0; k < kMaxRecords && list[i].pValues[k].szKey[0]; ++k) {
      CHAR option[sizeof list[i].pValues[k].szKey + 1] = {};
      std::memcpy(option, list[i].pValues[k].szKey, sizeof list[i].pValues[k].szKey);
      if (CompareNameNoCase(option, wanted) != 0) continue;
      // The setting stored is the index of the wanted value in the option's list. If the list
      // lacks that value, the selection stays.
      if (area->DevOptionSel[i] != k) {
        area->DevOptionSel[i] = k;
        moved = TRUE;
      }
      break;
    }
  }
  if (changed) *changed = moved;
  return TRUE;
}

std::string DeviceServiceAddress(HANDLE printer, LPCSTR address) {
  if (!address) return {};
  std::string a(address, strnlen(address, kDevsvcAddressMax));
  if (printer) {
    const std::string pin = PinnedCertificate(printer);
    if (!pin.empty()) a += ";pin=" + pin;
    else if (PrinterRequiresTls(printer)) a += ";tls=required";
  }
  return a.substr(0, kDevsvcAddressMax);
}

// Returns a session whose configuration the device has accepted, or null with the reason in the
// thread's last failure once the library was asked. No access is open yet. The caller ends the
// session with PVRA_Cleanup and keeps the block, which can serve further sessions.
DeviceServiceSession* OpenDeviceServiceSession(double version, DeviceServiceComBlock* block, LPCSTR address,
                                               HANDLE printer) {
  // Zeroed memory matters: with hAccess and bLoggedIn at 0, PVRA_Cleanup on a half-built session
  // makes no library call.
  auto* s = static_cast<DeviceServiceSession*>(std::calloc(1, sizeof(DeviceServiceSession)));
  if (!s) return nullptr;
  s->pszLastDetail = kEmpty;
  {
    std::lock_guard<std::recursive_mutex> g(DeviceServiceLock());
    s->hLibrary = g_binding.module;
  }
  // No library call has been made at this point, so freeing the memory is enough.
  if (!s->hLibrary || !block) {
    std::free(s);
    return nullptr;
  }
  s->dVersion = version;
  const std::string sessionAddress = DeviceServiceAddress(printer, address);
  std::memcpy(s->szAddress, sessionAddress.data(), std::min(sessionAddress.size(), sizeof(s->szAddress) - 1));
  BOOL ok = FALSE;
  // A cached configuration was accepted earlier, so neither the request nor the TLS binding is
  // repeated. Use a block for one device only, because the address is not compared.
  if (block->bConfigCached) {
    std::memcpy(s->config, block->config, sizeof(s->config));
    s->wPort = LoadField<uint16_t>(s->config, kCfgPort);
    s->bAccessMode = s->config[kCfgAccessMode];
    ok = TRUE;
  } else {
    int32_t r = Locked<PFN_PVRAConfigurationCheck>(kConfigurationCheck, version, kDriverInterfaceVersion,
                                                   static_cast<const char*>(s->szAddress), static_cast<void*>(s->config));
    if (!Keep(s, r)) {
      s->wPort = kFallbackDevicePort;
      s->bAccessMode = 0;
    } else {
      s->wPort = LoadField<uint16_t>(s->config, kCfgPort);
      s->bAccessMode = s->config[kCfgAccessMode];
      // The call itself worked but the device refuses the driver. That is turned into a failure
      // with its own detail, and the answer is not cached, so the next session asks again.
      if (s->config[kCfgRefusal] != 0) {
        s->nLastResult = kDevsvcDetail;
        s->pszLastDetail = kDeviceRefusedDetail;
        NoteFailure(s);
      } else {
        // Seen over verified TLS: a plain answer never takes it back.
        if (s->config[kCfgSecure] && printer && PinnedCertificate(printer).empty() && !PrinterRequiresTls(printer))
          BindPrinterToTls(printer);
        std::memcpy(block->config, s->config, sizeof(block->config));
        block->bConfigCached = 1;
        ok = TRUE;
      }
    }
  }
  // The session goes, but the reason stays readable through LastDeviceTalkFailure.
  if (!ok) {
    PVRA_Cleanup(s);
    return nullptr;
  }
  return s;
}

// Opens the access once and reuses it, so callers may call this before each request. After a
// failure hAccess stays null and the next call tries again.
BOOL EnsureDeviceAccess(DeviceServiceSession* s) {
  if (!s) return FALSE;
  if (s->hAccess) return TRUE;
  s->hAccess = Locked<PFN_PVRAAccessInit>(kAccessInit, s->dVersion, int32_t(0), int32_t(0),
                                          static_cast<const char*>(s->szAddress), s->wPort, s->bAccessMode);
  if (s->hAccess) return TRUE;
  // The library tells why the access failed (its last call without an
  // access): that reason is the session's, whatever the call before gave.
  const char* d = Locked<PFN_PVRAGetErrorDetail>(kGetErrorDetail, static_cast<void*>(nullptr));
  s->pszLastDetail = d ? d : kEmpty;
  s->nLastResult = *s->pszLastDetail ? kDevsvcDetail : kDevsvcNoAnswer;
  NoteFailure(s);
  return FALSE;
}

// A cached capability is returned without opening an access, so TRUE here does not mean hAccess is
// set. Code that goes on to make requests must call EnsureDeviceAccess itself.
BOOL FetchAuthCapability(DeviceServiceComBlock* block, DeviceServiceSession* s) {
  if (!s || !block) return FALSE;
  if (block->bCapabilityCached) {
    std::memcpy(s->capability, block->capability, sizeof(s->capability));
    return TRUE;
  }
  if (!EnsureDeviceAccess(s)) return FALSE;
  if (!Keep(s, Locked<PFN_PVRAGetAuthCapability>(kGetAuthCapability, s->hAccess, static_cast<void*>(s->capability))))
    return FALSE;
  std::memcpy(block->capability, s->capability, sizeof(block->capability));
  block->bCapabilityCached = 1;
  return TRUE;
}

// Sends one of three logins: an interim list, a parameter block, or neither for a device that
// accepts logins without credentials. It uses hAccess as it stands, so the access must be open.
BOOL SendDeviceLogin(DeviceServiceSession* s, BOOL noParams, int userType, LPCSTR user, LPCSTR password,
                     LPCSTR department, LPCSTR departmentPassword, uint16_t server, LPCSTR interimText,
                     const void* interimList) {
  if (!s) return FALSE;
  BYTE params[kDevsvcLoginBytes] = {};
  const BYTE* block = nullptr;
  // noParams takes effect only if the capability allows it, so FetchAuthCapability must have run.
  // Otherwise the block is sent, with missing texts as empty strings.
  if (!(noParams && s->capability[kCapNoCredential])) {
    // User type 1 is sent as kind 0, any other type as kind 2.
    StoreField<uint32_t>(params, kLoginKind, userType == 1 ? 0u : 2u);
    // The block stores the pointers, not the texts, so the strings must live until the login call
    // returns.
    StoreField<LPCSTR>(params, kLoginUser, user ? user : kEmpty);
    StoreField<LPCSTR>(params, kLoginPassword, password ? password : kEmpty);
    StoreField<LPCSTR>(params, kLoginDepartment, department ? department : kEmpty);
    StoreField<LPCSTR>(params, kLoginDeptPassword, departmentPassword ? departmentPassword : kEmpty);
    StoreField<uint16_t>(params, kLoginServer, server);
    StoreField<LPCSTR>(params, kLoginExtra, kEmpty);
    block = params;
  }
  int32_t r;
  // With an interim list the parameter block is not sent, even though it was filled above.
  if (interimList && !noParams)
    r = Locked<PFN_PVRALogin>(kLogin, s->hAccess, static_cast<const void*>(nullptr), interimText, interimList);
  else
    r = Locked<PFN_PVRALogin>(kLogin, s->hAccess, static_cast<const void*>(block), static_cast<const char*>(nullptr),
                              static_cast<const void*>(nullptr));
  if (!Keep(s, r)) return FALSE;
  // From here on LogoutDeviceSession or PVRA_Cleanup will log out; clearing the flag after a
  // logout prevents a second one.
  s->bLoggedIn = 1;
  return TRUE;
}

void LogoutDeviceSession(DeviceServiceSession* s) {
  if (!s || !s->bLoggedIn) return;
  Locked<PFN_PVRALogout>(kLogout, s->hAccess);
  s->bLoggedIn = 0;
}

// Like the other fetches without a password, this uses the session's access as it is. The
// ForDriver forms open the access themselves and pass the password with the request.
BOOL FetchPrinterEncryptionSetting(DeviceServiceSession* s, BYTE* answer) {
  if (!s || !answer) return FALSE;
  return Keep(s, Locked<PFN_PVRAGetPrinterEncryptionSetting>(kGetPrinterEncryptionSetting, s->hAccess,
                                                             static_cast<void*>(answer)));
}

BOOL FetchPrinterEncryptionSettingForDriver(DeviceServiceSession* s, LPCSTR password, BYTE* answer) {
  if (!s || !answer || !EnsureDeviceAccess(s)) return FALSE;
  return Keep(s, Locked<PFN_PVRAGetPrinterEncryptionSettingForDriver>(
                     kGetPrinterEncryptionSettingForDriver, s->hAccess, password ? password : kEmpty,
                     static_cast<void*>(answer)));
}

BOOL FetchHeaderFooterSetting(DeviceServiceSession* s, BYTE* list) {
  if (!s || !list) return FALSE;
  return Keep(s, Locked<PFN_PVRAGetDevicePermanentSetting>(kGetDevicePermanentSetting, s->hAccess,
                                                           kDevsvcSettingHeaderFooter, static_cast<void*>(list)));
}

BOOL FetchHeaderFooterSettingForDriver(DeviceServiceSession* s, LPCSTR password, BYTE* list) {
  if (!s || !list || !EnsureDeviceAccess(s)) return FALSE;
  return Keep(s, Locked<PFN_PVRAGetDevicePermanentSettingForDriver>(
                     kGetDevicePermanentSettingForDriver, s->hAccess, password ? password : kEmpty,
                     kDevsvcSettingHeaderFooter, static_cast<void*>(list)));
}

BOOL FetchOverlayFileList(DeviceServiceSession* s, BYTE* list) {
  // The number is the count of entries asked for: 100 overlays, 8 copy-protect patterns and 20
  // profiles. The caller's list must be large enough for its kind.
  return FetchFileList(s, nullptr, kDevsvcFileOverlays, 100, list);
}
BOOL FetchOverlayFileListForDriver(DeviceServiceSession* s, LPCSTR password, BYTE* list) {
  return FetchFileList(s, password ? password : kEmpty, kDevsvcFileOverlays, 100, list);
}
BOOL FetchCopyProtectPatternList(DeviceServiceSession* s, BYTE* list) {
  return FetchFileList(s, nullptr, kDevsvcFileCopyProtect, 8, list);
}
BOOL FetchCopyProtectPatternListForDriver(DeviceServiceSession* s, LPCSTR password, BYTE* list) {
  return FetchFileList(s, password ? password : kEmpty, kDevsvcFileCopyProtect, 8, list);
}
BOOL FetchProfileFileList(DeviceServiceSession* s, BYTE* list) {
  return FetchFileList(s, nullptr, kDevsvcFileProfiles, 20, list);
}
BOOL FetchProfileFileListForDriver(DeviceServiceSession* s, LPCSTR password, BYTE* list) {
  return FetchFileList(s, password ? password : kEmpty, kDevsvcFileProfiles, 20, list);
}

// The language tag is first put into the device's spelling, so "zh-tw" is sent as "Zh_Tw".
BOOL FetchMiddleServerSetting(DeviceServiceSession* s, LPCSTR language, BYTE* block) {
  if (!s || !block) return FALSE;
  CHAR lang[32];
  DeviceLanguageOfTag(language, lang);
  return Keep(s, Locked<PFN_PVRAGetMiddleServerSetting>(kGetMiddleServerSetting, s->hAccess,
                                                        static_cast<const char*>(lang), static_cast<void*>(block)));
}

namespace {
// The keyword every abbreviated-dial request carries (eight capital letters,
// the same in every request).
constexpr char kAbbrKeyword[] = "FAXABBRS";
}  // namespace

// Returns -1 on failure, so 0 means an empty list. A negative count from the device also reads as
// 0.
int FetchAbbrCount(DeviceServiceSession* s) {
  if (!s || !EnsureDeviceAccess(s)) return -1;
  BYTE answer[kDevsvcAbbrConfigBytes] = {};
  if (!Keep(s, Locked<PFN_PVRAGetAbbrConfiguration>(kGetAbbrConfiguration, s->hAccess,
                                                    static_cast<const void*>(nullptr), static_cast<void*>(answer))))
    return -1;
  return std::max<int>(0, LoadField<int16_t>(answer, kAbbrConfigTotal));
}

// Fetches one block of entries starting at first, counted from 1. out must hold kDevsvcAbbrBytes.
BOOL FetchAbbrEntries(DeviceServiceSession* s, uint32_t first, BYTE* out) {
  if (!s || !out || !EnsureDeviceAccess(s)) return FALSE;
  BYTE request[kDevsvcAbbrRequestBytes] = {};
  StoreField<uint32_t>(request, kAbbrReqFirst, first);
  StoreField<uint32_t>(request, kAbbrReqCount, uint32_t(kAbbrEntriesPerRequest));
  StoreField<const char*>(request, kAbbrReqKeyword, kAbbrKeyword);
  return Keep(s, Locked<PFN_PVRAGetAbbr>(kGetAbbr, s->hAccess, static_cast<const void*>(request),
                                         static_cast<void*>(out)));
}

// Pages through the device's numbers and keeps those of type "Fax". A capacity of 0 or above the
// maximum means the maximum, and reaching it is a success. After FALSE the vector may hold the
// entries of earlier pages.
BOOL CollectFaxAbbrEntries(DeviceServiceSession* s, std::vector<std::vector<BYTE>>* entries, size_t capacity) {
  if (!entries) return FALSE;
  entries->clear();
  if (capacity == 0 || capacity > kMaxFaxAbbrEntries) capacity = kMaxFaxAbbrEntries;
  const int total = FetchAbbrCount(s);
  if (total < 0) return FALSE;
  std::vector<BYTE> block(kDevsvcAbbrBytes);
  // With 100 entries per request and a total of 250, first would run 1, 101, 201.
  for (int first = 1; first <= total; first += int(kAbbrEntriesPerRequest)) {
    // Cleared for each page, so a short answer cannot show entries of the page before.
    std::fill(block.begin(), block.end(), 0);
    if (!FetchAbbrEntries(s, uint32_t(first), block.data())) return FALSE;
    // An answer's count is bounded by what its block holds.
    const int n = std::clamp<int>(LoadField<int16_t>(block.data(), 0), 0, int(kAbbrEntriesPerRequest));
    // An empty page ends the walk even if the total promised more.
    if (n == 0) break;
    for (int i = 0; i < n; ++i) {
      // The entries start 4 bytes into the block, after the head that holds the count.
      const BYTE* e = block.data() + 4 + size_t(i) * kAbbrEntryBytes;
      // The terminator of "Fax" takes part in the comparison, so "FAX" matches and "Fax2" does
      // not.
      if (strncasecmp(reinterpret_cast<const char*>(e + kAbbrEntryType), "Fax", 31) != 0) continue;
      entries->emplace_back(e, e + kAbbrEntryBytes);
      if (entries->size() >= capacity) return TRUE;
    }
  }
  return TRUE;
}

// Finds the table's spelling without regard to case, so "en" gives "En". The two Chinese tags are
// handled first because the table writes them with an underscore and the tag has a hyphen. A tag
// not in the table, such as "en-US", is passed on unchanged, cut at 31 characters. Null gives an
// empty text.
void DeviceLanguageOfTag(LPCSTR tag, CHAR out[32]) {
  static const char* const kTable[] = {
      "Ja", "En", "De", "Fr", "It", "Nl", "Es", "Da", "Cs", "Pt", "Sv", "No", "Fi", "Hu", "El", "Tr", "Zh_Tw",
      "Zh_Cn", "Ko", "Ru", "Hr", "Uk", "Ro", "Sl", "Ar", "Th", "Ms", "Pl", "aa", "ab", "af", "am", "as", "ay",
      "az", "ba", "be", "bg", "bh", "bi", "bn", "bo", "br", "ca", "co", "cy", "dz", "eo", "et", "eu", "fa", "fj",
      "fo", "fy", "ga", "gd", "gl", "gn", "gu", "ha", "he", "hi", "hy", "ia", "id", "ie", "ik", "is", "iu", "jw",
      "ka", "kk", "kl", "km", "kn", "ks", "ku", "ky", "la", "ln", "lo", "lt", "lv", "mg", "mi", "mk", "ml", "mn",
      "mo", "mr", "mt", "my", "na", "ne", "oc", "om", "or", "pa", "ps", "qu", "rm", "rn", "rw", "sa", "sd", "sg",
      "sh", "si", "sk", "sm", "sn", "so", "sq", "sr", "ss", "st", "su", "sw", "ta", "te", "tg", "ti", "tk", "tl",
      "tn", "to", "ts", "tt", "tw", "ug", "ur", "uz", "vi", "vo", "wo", "xh", "yi", "yo", "za", "zu", "Other"};
  static_assert(sizeof(kTable) / sizeof(kTable[0]) == 141);
  std::memset(out, 0, 32);
  if (!tag) return;
  const char* result = tag;
  if (strcasecmp(tag, "ZH-TW") == 0) {
    result = "Zh_Tw";
  } else if (strcasecmp(tag, "ZH-CN") == 0) {
    result = "Zh_Cn";
  } else {
    for (const char* name : kTable)
      if (strcasecmp(tag, name) == 0) {
        result = name;
        break;
      }
  }
  std::memcpy(out, result, strnlen(result, 31));
}

// Writes seven fields with commas between them: year, month, day, hour, minute, zone hours, zone
// minutes. The kind at byte 36 decides which are filled; the others stay empty but keep their
// commas. An unknown kind or a null entry gives an empty text. Output is cut to size.
void FormatDeviceDateTime(const BYTE* entry, LPSTR out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  if (!entry) return;
  // Text offsets of year, month, day, hour, minute, zone hours, zone minutes.
  static const size_t kAt[8] = {37, 56, 76, 96, 116, 136, 156, 176};
  long v[7];
  int w[7];
  bool minus[7];
  for (int i = 0; i < 7; ++i) {
    const char* t = reinterpret_cast<const char*>(entry + kAt[i]);
    // The gap to the next offset bounds the text: 19 bytes for the year and 20 for the rest, which
    // fits the 24-byte buffer with its terminator.
    size_t n = strnlen(t, kAt[i + 1] - kAt[i]);
    char text[24] = {};
    std::memcpy(text, t, n);
    v[i] = std::strtol(text, nullptr, 10);
    // Used as both width and precision. An empty field gets 0, and a zero printed with precision 0
    // yields no characters, so it stays empty. Otherwise 3 prints as "03", and the year takes four
    // digits.
    w[i] = n == 0 ? 0 : (i == 0 ? 4 : 2);
    // strtol turns "-0" into plain 0, so the sign is remembered here for zones less than an hour
    // behind.
    minus[i] = n > 0 && text[0] == '-';
  }
  auto fmt = [&](const char* f, auto... a) { std::snprintf(out, size, f, a...); };
  switch (entry[36]) {
    case 1:
      // For example "2024,03,05,14,07,,".
      fmt("%0*.*ld,%0*.*ld,%0*.*ld,%0*.*ld,%0*.*ld,,", w[0], w[0], v[0], w[1], w[1], v[1], w[2], w[2], v[2], w[3],
          w[3], v[3], w[4], w[4], v[4]);
      break;
    case 2:
      fmt("%0*.*ld,%0*.*ld,%0*.*ld,,,,", w[0], w[0], v[0], w[1], w[1], v[1], w[2], w[2], v[2]);
      break;
    case 3:
      fmt(",,,%0*.*ld,%0*.*ld,,", w[3], w[3], v[3], w[4], w[4], v[4]);
      break;
    case 4: {
      // The sign comes from the format string, so the zone's magnitudes are printed. Zone texts
      // "-5" and "30" give "-05,-30"; "-0" and "30" give "00,-30", where only the minutes can
      // carry the sign.
      long zh = v[5] < 0 ? -v[5] : v[5], zm = v[6] < 0 ? -v[6] : v[6];
      const char* f;
      if (v[5] < 0)
        f = zm != 0 ? "%0*.*ld,%0*.*ld,%0*.*ld,%0*.*ld,%0*.*ld,-%0*.*ld,-%0*.*ld"
                    : "%0*.*ld,%0*.*ld,%0*.*ld,%0*.*ld,%0*.*ld,-%0*.*ld,%0*.*ld";
      else if (v[5] == 0 && minus[5] && zm != 0)
        f = "%0*.*ld,%0*.*ld,%0*.*ld,%0*.*ld,%0*.*ld,%0*.*ld,-%0*.*ld";
      else
        f = "%0*.*ld,%0*.*ld,%0*.*ld,%0*.*ld,%0*.*ld,%0*.*ld,%0*.*ld";
      // True when the zone is behind, so that a minus in the minutes' own text is not printed
      // twice.
      const bool signed_ = v[5] < 0 || (v[5] == 0 && minus[5] && zm != 0);
      fmt(f, w[0], w[0], v[0], w[1], w[1], v[1], w[2], w[2], v[2], w[3], w[3], v[3], w[4], w[4], v[4], w[5], w[5],
          zh, w[6], w[6], signed_ ? zm : v[6]);
      break;
    }
    default:
      break;
  }
}

namespace {

// A zero-filled copy of the text with 2 bytes to spare; null when short.
LPSTR CopyText(const char* text) {
  const size_t n = strlen(text);
  auto* p = static_cast<LPSTR>(std::calloc(n + 2, 1));
  if (p) std::memcpy(p, text, n);
  return p;
}

// Deciphers one enciphered slot of an answer (its cipher length an i16 at
// lengthAt) back into the slot as a terminated text of at most size - 1
// characters; a length of 0 or past the slot leaves it empty.
void OpenAnswerSlot(HANDLE printer, BYTE* answer, size_t slotAt, DWORD slotBytes, DWORD size, size_t lengthAt) {
  // The stored length is checked against the slot before it is used as a copy size.
  const INT16 length = LoadField<INT16>(answer, lengthAt);
  // Deciphering happens in place, so the buffer must hold the larger of cipher and plain text; the
  // extra byte stays zero.
  std::vector<BYTE> work(std::max<DWORD>(size, slotBytes) + 1, 0);
  DWORD n = 0;
  if (length > 0 && DWORD(length) <= slotBytes) {
    std::memcpy(work.data(), answer + slotAt, DWORD(length));
    n = DecryptStoredText(printer, work.data(), DWORD(length), size);
  }
  n = std::min<DWORD>({n, size - 1, slotBytes - 1});
  // The slot is cleared first, so no cipher bytes remain behind a shorter plain text.
  std::memset(answer + slotAt, 0, slotBytes);
  std::memcpy(answer + slotAt, work.data(), strnlen(reinterpret_cast<const char*>(work.data()), n));
  cipher::Cleanse(work.data(), work.size());
}

}  // namespace

// Builds the parameter list for an interim login from the stored record. Each answer is deciphered
// in a local copy, so the record itself stays enciphered. The caller owns the result and frees it
// with FreeInterimAuthData; null means no record or no memory.
InterimParamList* DecodeInterimAuthData(HANDLE printer, const MiddleServerAuthRecord* record) {
  if (!record) return nullptr;
  auto* list = static_cast<InterimParamList*>(std::calloc(1, sizeof(InterimParamList)));
  if (!list) return nullptr;
  CHAR interim[sizeof record->szInterim + 1] = {};
  std::memcpy(interim, record->szInterim, sizeof record->szInterim);
  list->pszInterim = CopyText(interim);
  // Bounds a stored count to the entries that record and list have room for.
  const int count = std::clamp<int>(record->nCount, 0, kMiddleServerMaxItems);
  bool ok = list->pszInterim != nullptr;
  for (int i = 0; ok && i < count; ++i) {
    BYTE a[sizeof(MiddleServerAnswer)];
    std::memcpy(a, &record->Answers[i], sizeof a);
    const BYTE kind = record->Answers[i].nKind;
    // The answer's kind fixes its layout. The cipher length sits right behind the slot: 36 + 402 =
    // 438, 36 + 18 = 54, 36 + 34 = 70.
    switch (kind) {
      case 1: case 5: case 9: case 10: OpenAnswerSlot(printer, a, 36, 402, 401, 438); break;
      case 2: case 3: OpenAnswerSlot(printer, a, 36, 18, 17, 54); break;
      case 4: {
        // A date has seven slots, each enciphered on its own. The first holds 17 bytes with its
        // length at 37 + 17 = 54, the others 18, as in 56 + 18 = 74.
        static const size_t kAt[7] = {37, 56, 76, 96, 116, 136, 156};
        for (int k = 0; k < 7; ++k) OpenAnswerSlot(printer, a, kAt[k], k == 0 ? 17 : 18, 17, kAt[k] + (k == 0 ? 17 : 18));
        break;
      }
      case 6: OpenAnswerSlot(printer, a, 36, 34, 33, 70); break;
      default: break;
    }
    CHAR name[sizeof record->Answers[i].szName + 1] = {};
    std::memcpy(name, a, sizeof record->Answers[i].szName);
    InterimParamEntry& e = list->Entries[i];
    e.pszName = CopyText(name);
    ok = e.pszName != nullptr;
    const char* text = reinterpret_cast<const char*>(a + 36);
    CHAR value[64] = {};
    const char* v = nullptr;
    // Turns the plain text into the form the login takes: numbers are normalised ("007" becomes
    // "7"), and a switch becomes "true" for any nonzero number. An unknown kind keeps its name but
    // gets no value.
    switch (kind) {
      case 2: std::snprintf(value, sizeof value, "%ld", std::strtol(text, nullptr, 10)); v = value; break;
      case 3: v = std::strtol(text, nullptr, 10) != 0 ? "true" : "false"; break;
      case 4: FormatDeviceDateTime(a, value, sizeof value); v = value; break;
      case 1: case 5: case 6: case 9: case 10: v = text; break;
      default: break;
    }
    if (ok && v) {
      e.pValues[0] = CopyText(v);
      e.nValues = 1;
      ok = e.pValues[0] != nullptr;
    }
    // Wipes the deciphered answer in each round, failed ones included.
    cipher::Cleanse(a, sizeof a);
    // Counted even when this round failed, so FreeInterimAuthData also frees a half-filled entry.
    list->nCount = INT16(i + 1);
  }
  if (!ok) {
    FreeInterimAuthData(list);
    return nullptr;
  }
  return list;
}

// Relies on the zeroed allocation: values that were not set are null, and freeing null does
// nothing.
void FreeInterimAuthData(InterimParamList* list) {
  if (!list) return;
  for (int i = 0; i < std::min<int>(list->nCount, kMiddleServerMaxItems); ++i) {
    std::free(list->Entries[i].pszName);
    for (LPSTR& v : list->Entries[i].pValues) std::free(v);
  }
  std::free(list->pszInterim);
  std::free(list);
}

// Brings the stored middle-server form up to date when the device's control number differs from
// the one last stored. The result tells whether the capability could be fetched, not whether the
// form was renewed.
BOOL RefreshMiddleServerSetting(DeviceServiceSession* s, DeviceServiceComBlock* block, HANDLE printer,
                                const ModelTable* mt) {
  const DWORD updateFlag = ReadUpdateFlag(printer);
  BOOL result = FALSE;
  bool current = false;
  if (s) {
    result = FetchAuthCapability(block, s);
    // All of these must hold: a model that supports it, an update flag other than 0, and a device
    // that now uses a middle server (type 4).
    if (result && mt && mt->bInterimAuthenticSetting && updateFlag != 0 && AuthTypeOfCapability(s->capability) == 4) {
      std::unique_ptr<MiddleServerSetting> setting(new (std::nothrow) MiddleServerSetting());
      if (!setting) return FALSE;
      const INT32 control = INT32(LoadField<uint32_t>(s->capability, kCapControlNumber));
      INT32 renewal = 0;
      // The first call, with a null target, only asks whether control info is stored. If it is and
      // its number matches the device's, nothing is fetched.
      if (ReadControlInfo(printer, nullptr) && ReadRenewalFlag(printer, &renewal) && renewal == control) {
        current = true;
      } else {
        CHAR tag[32] = {};
        // The tag is sent as ASCII, at most 31 characters, with '?' for anything else.
        if (LPCWSTR wide = GetLanguageTagText())
          for (size_t i = 0; i < sizeof tag - 1 && wide[i]; ++i) tag[i] = wide[i] < 0x80 ? CHAR(wide[i]) : '?';
        // The access may still be closed here, because the capability can come from the cache.
        if (EnsureDeviceAccess(s) && FetchMiddleServerSetting(s, tag, reinterpret_cast<BYTE*>(setting.get()))) {
          // The old values must be read before the writes below, since WriteRenewalFlag replaces
          // the number they are compared with.
          INT32 oldRenewal = 0, reset = 0, count = 0;
          const bool haveRenewal = ReadRenewalFlag(printer, &oldRenewal);
          const bool haveReset = ReadResetFlag(printer, &reset);
          const bool haveCount = ReadUpdateCount(printer, &count);
          WriteControlInfo(printer, control, setting.get());
          WriteRenewalFlag(printer, control);
          bool goOn = true;
          // A changed number raises the count: 7 becomes 8. A missing, negative or nearly full
          // count starts again at 1, so it cannot overflow. With the same number the count stays,
          // and the stored answers are reset only if the reset flag is missing or 0.
          if (!haveCount || !haveRenewal || oldRenewal != control)
            WriteUpdateCount(printer, !haveCount || count < 0 || count >= 2147483646 ? 1 : count + 1);
          else
            goOn = !haveReset || reset == 0;
          if (goOn) {
            // Answers given to the old form may not fit the new one, so they are deleted and
            // replaced by a record built from the new form.
            DeleteMiddleServerValue(printer, u"InterimUI");
            DeleteMiddleServerValue(printer, u"InterimUITmp");
            StoreDefaultInterimRecord(printer, setting.get());
            WriteResetFlag(printer, 1);
          }
          current = true;
        }
      }
    }
  }
  // With flag 2, control info that was not confirmed or renewed in this call is removed. This also
  // happens without a session.
  if (updateFlag == 2 && !current) DeleteMiddleServerValue(printer, u"ControlInfo");
  return s ? result : FALSE;
}

// The buffer is cleared first, so each early return leaves an empty password. The model must
// support a driver password.
void ReadDriverUserPassword(HANDLE printer, CHAR out[kDevsvcDriverPasswordMax + 1], const ModelTable* mt) {
  std::memset(out, 0, kDevsvcDriverPasswordMax + 1);
  if (!mt || !mt->bPVRADriverUserPassword || !printer) return;
  // The stored value is 74 bytes of cipher text followed by a 16-bit length at offset 74. A value
  // of any other size is ignored.
  BYTE stored[76] = {};
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(printer, u"PivotraDrvUserPass", &type, stored, sizeof stored, &needed) !=
          ERROR_SUCCESS ||
      needed != sizeof stored)
    return;
  const INT16 length = LoadField<INT16>(stored, 74);
  if (length > 0 && length <= 73) {
    // One byte longer than the longest cipher text, so the deciphered text still ends.
    BYTE work[74] = {};
    std::memcpy(work, stored, DWORD(length));
    const DWORD n = DecryptPassword(printer, work, DWORD(length), 73);
    std::memcpy(out, work, strnlen(reinterpret_cast<const char*>(work), std::min<DWORD>(n, kDevsvcDriverPasswordMax)));
    cipher::Cleanse(work, sizeof work);
  }
  cipher::Cleanse(stored, sizeof stored);
}

// Takes the environment's value only if the whole text is a number from 1 to 600000. "5000" gives
// 5 seconds, while "5000ms" falls back to the 10 seconds below.
DWORD DeviceTalkDeadlineMs() {
  if (const char* v = std::getenv("ZEMRA_DEVICE_DEADLINE_MS"); v && *v) {
    char* end = nullptr;
    const long ms = std::strtol(v, &end, 10);
    if (end && *end == 0 && ms > 0 && ms <= 600000) return DWORD(ms);
  }
  return 10000;
}

// Sets the time budget for device waits while the scope lives. The outermost scope also clears the
// thread's last failure; an inner one keeps it, so a reason noted earlier in the talk is not lost.
DeviceTalkScope::DeviceTalkScope() : budget_(new plat::net::WaitBudget(DeviceTalkDeadlineMs())) {
  if (t_talkDepth++ == 0) t_lastFailure = DeviceTalkFailure{};
}

// Must run on the thread that built the scope, because the depth it lowers is per thread.
DeviceTalkScope::~DeviceTalkScope() {
  --t_talkDepth;
  delete static_cast<plat::net::WaitBudget*>(budget_);
}

// Refers to the calling thread's record, which the next failure or outermost scope overwrites;
// copy what must last.
const DeviceTalkFailure& LastDeviceTalkFailure() { return t_lastFailure; }

// Matches the whole detail without regard to case. 0 means there is no message for it, and the
// caller supplies its own text.
INT32 DeviceTalkFailureMessage(LPCSTR detail) {
  static const struct {
    const char* detail;
    INT32 message;
  } kMessages[] = {{kDevsvcDetailNotTrusted, 448},  {kDevsvcDetailTimedOut, 449},
                   {kDevsvcDetailSecureRequired, 450}, {kDeviceRefusedDetail, 451},
                   {kDevsvcDetailCancelled, 452},     {kDevsvcDetailNoAnswer, 453}};
  if (!detail) return 0;
  for (const auto& m : kMessages)
    if (strcasecmp(detail, m.detail) == 0) return m.message;
  return 0;
}

// The zeroed flags mark both caches as empty. The two pointers aim into the block itself, so a
// byte copy of it would still point at the original.
ZEMRA_EXPORT DeviceServiceComBlock* PVRACom_Create() {
  auto* b = static_cast<DeviceServiceComBlock*>(std::calloc(1, sizeof(DeviceServiceComBlock)));
  if (!b) return nullptr;
  b->cbSize = sizeof(DeviceServiceComBlock);
  b->pConfig = b->config;
  b->pCapability = b->capability;
  return b;
}

ZEMRA_EXPORT BOOL PVRACom_Delete(DeviceServiceComBlock* block) {
  if (!block) return FALSE;
  std::free(block);
  return TRUE;
}

// Ends a session in the order the device needs: log out, close the access, free the memory. The
// results are ignored, since nothing could act on them any more. Accepts null and half-opened
// sessions.
ZEMRA_EXPORT void PVRA_Cleanup(DeviceServiceSession* s) {
  if (!s) return;
  if (s->bLoggedIn) Locked<PFN_PVRALogout>(kLogout, s->hAccess);
  if (s->hAccess) Locked<PFN_PVRAAccessEnd>(kAccessEnd, s->hAccess);
  std::free(s);
}

// Reads the capability held in the session, so it gives 0 until FetchAuthCapability has filled it.
ZEMRA_EXPORT WORD PVRA_GetAuthType(DeviceServiceSession* s) { return s ? WORD(AuthTypeOfCapability(s->capability)) : 0; }

// Needs no session and does nothing while the library is not bound.
ZEMRA_EXPORT void PVRA_AccessWarmUp() {
  std::lock_guard<std::recursive_mutex> g(DeviceServiceLock());
  if (g_binding.module) EntryFn<PFN_PVRAAccessWarmUp>(kAccessWarmUp)();
}

ZEMRA_EXPORT DWORD PVRA_Sizeof_HeaderFooter() { return DWORD(kDevsvcHeaderFooterBytes); }
ZEMRA_EXPORT DWORD PVRA_Sizeof_OverlayList() { return DWORD(kDevsvcOverlayBytes); }
