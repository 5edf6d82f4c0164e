// The client of the device web-service access library (ZEMRAA_O and its kit
// builds, driver/devsvc/): the binding made at library attach, one
// process-wide re-entrant lock held for exactly one library call at a time,
// the communication block a sheet or job keeps (it caches the device's
// configuration answer and authentication capability), and the session of
// one conversation with the device. Wrappers answer 1 for the library's 0
// and 0 otherwise; the session keeps the last result and, for result 4, the
// library's detail name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dev_settings.h"
#include "devsvc_api.h"
#include "model/device_options.h"
#include "files/middle_server.h"
#include "model/model_table.h"
#include "plat/types.h"

// The driver interface version sent with every configuration check.
inline constexpr double kDriverInterfaceVersion = 42.06;
// The port and access mode a session falls back to when the check fails.
inline constexpr uint16_t kFallbackDevicePort = 50001;

// The printer's trust in its device, printer data the administrator sets:
// the SHA-256 of the device's own certificate (REG_SZ, 64 hex digits, ':'
// between pairs allowed), which makes that certificate trusted; and a
// REG_DWORD that, when not 0, binds the printer to TLS. The device talk sets
// the second itself once it has seen the device answer over verified TLS
// (in the user's printer key when the printer's data cannot be written), so
// that a later plain answer never takes TLS back.
inline constexpr WCHAR kDeviceCertificateValue[] = u"DeviceServiceCertificate";
inline constexpr WCHAR kDeviceTlsValue[] = u"DeviceServiceTls";
// The detail a session gives when the device refuses this driver.
inline constexpr char kDeviceRefusedDetail[] = "DeviceRefused";

// The address a session passes to the access library: the device's address
// with the printer's trust in the device added (";tls=required", ";pin=").
// Empty when the address is missing; cut at 259 characters, which the
// library then refuses.
std::string DeviceServiceAddress(HANDLE printer, LPCSTR address);

// The wait budget of one device talk (an export or a page's routine): every
// call of the talk ends within ZEMRA_DEVICE_DEADLINE_MS (10000 by default)
// of its start, once one call ran out of time the rest give up, and the
// waiting window's Cancel ends it. A talk inside another shares its budget.
class DeviceTalkScope {
 public:
  DeviceTalkScope();
  ~DeviceTalkScope();
  DeviceTalkScope(const DeviceTalkScope&) = delete;
  DeviceTalkScope& operator=(const DeviceTalkScope&) = delete;

 private:
  void* budget_;
};
// The deadline of one device talk, in milliseconds.
DWORD DeviceTalkDeadlineMs();

// The last failed call of the calling thread's device talk: its result code
// and the detail name (empty when none), kept until the next talk starts.
// The exports that answer only 0 or 1 leave the reason here for their
// callers (the command line, the pages' messages).
struct DeviceTalkFailure {
  int32_t nResult;
  CHAR szDetail[64];
};
const DeviceTalkFailure& LastDeviceTalkFailure();
// The model message that tells the user why device talk failed for a
// detail of the access library or the session (the certificate is not
// trusted, the device did not answer in time, refused the driver, offers no
// secure connection, cannot be reached); 0 for any other detail.
INT32 DeviceTalkFailureMessage(LPCSTR detail);

struct DeviceServiceComBlock {
  uint32_t cbSize;            // 864
  uint32_t bConfigCached;     // 1 once a configuration answer is held
  BYTE* pConfig;              // the block's own configuration area
  uint32_t bCapabilityCached; // 1 once a capability is held
  BYTE* pCapability;          // the block's own capability area
  BYTE config[kDevsvcConfigBytes];
  BYTE capability[kDevsvcCapabilityBytes];
};
static_assert(sizeof(DeviceServiceComBlock) == 864 && offsetof(DeviceServiceComBlock, config) == 32 &&
              offsetof(DeviceServiceComBlock, capability) == 56);

struct DeviceServiceSession {
  HMODULE hLibrary;       // the bound library
  uint32_t bLoggedIn;     // 1 after a successful login
  void* hAccess;          // from PVRAAccessInit; null until access is opened
  BYTE config[kDevsvcConfigBytes];
  BYTE capability[kDevsvcCapabilityBytes];
  uint16_t wPort;
  BYTE bAccessMode;
  int32_t nLastResult;
  const char* pszLastDetail;  // an empty text when none
  CHAR szAddress[260];
  double dVersion;
};
static_assert(sizeof(DeviceServiceSession) == 1144 && offsetof(DeviceServiceSession, capability) == 48 &&
              offsetof(DeviceServiceSession, wPort) == 856 && offsetof(DeviceServiceSession, nLastResult) == 860 &&
              offsetof(DeviceServiceSession, szAddress) == 872 && offsetof(DeviceServiceSession, dVersion) == 1136);

// Loads the library at PATH and resolves all 19 names; only when every one
// resolves does it become the bound library, else it is unloaded again and
// the client stays unbound. Does nothing when already bound.
void BindDeviceServiceLibrary(LPCWSTR path);
// Frees the bound library under the lock.
void UnbindDeviceServiceLibrary();
BOOL IsDeviceServiceLibraryBound();

// Authentication type of a capability's type text (exact, terminator
// included): "None" 1, "Server" 2, "Device" 3, "MiddleServer" 4, else 0.
int AuthTypeOfCapability(const BYTE* capability);
// Account-track type: "None" 1, "AccountPassword" 2, "Password" 3,
// "OnWithUserAuthentication" 4, else 0.
int AccountTrackTypeOfCapability(const BYTE* capability);

// Maps the capability's authentication and account-track types onto the
// device options "DevUserAuthentication" and "DevAccountTrack": 0 (nothing
// changed) when neither type maps to an option, else 1, with *changed (when
// given) 1 when a selection moved. An option the model's entry lacks
// changes nothing.
BOOL ApplyAuthCapabilityToSettings(const DeviceServiceSession* s, DevOptionArea* area, BOOL* changed,
                                   const ModelTable* mt = g_pModelTable,
                                   const DeviceOptionEntry* list = g_pDeviceOptionTable);

// A new session whose configuration is known (from the block's cache or a
// configuration check), or null: unbound library, no memory, a failed check
// or a device that refuses the driver (LastDeviceTalkFailure tells which).
// PRINTER gives the printer's trust in the device (DeviceServiceAddress); a
// check answered over verified TLS binds the printer to TLS.
DeviceServiceSession* OpenDeviceServiceSession(double version, DeviceServiceComBlock* block, LPCSTR address,
                                               HANDLE printer);
// Opens the access once per session.
BOOL EnsureDeviceAccess(DeviceServiceSession* s);
// The session's capability, from the block's cache or the device.
BOOL FetchAuthCapability(DeviceServiceComBlock* block, DeviceServiceSession* s);
// The one login call. With an interim list and noParams 0 the list goes
// without a parameter block; otherwise the block (null when noParams and
// the capability's no-credential switch are both set) goes alone.
BOOL SendDeviceLogin(DeviceServiceSession* s, BOOL noParams, int userType, LPCSTR user, LPCSTR password,
                     LPCSTR department, LPCSTR departmentPassword, uint16_t server, LPCSTR interimText,
                     const void* interimList);

// Logs a logged-in session out at once (under the lock) and clears its flag.
void LogoutDeviceSession(DeviceServiceSession* s);

BOOL FetchPrinterEncryptionSetting(DeviceServiceSession* s, BYTE* answer64);
BOOL FetchPrinterEncryptionSettingForDriver(DeviceServiceSession* s, LPCSTR password, BYTE* answer64);
BOOL FetchHeaderFooterSetting(DeviceServiceSession* s, BYTE* list);
BOOL FetchHeaderFooterSettingForDriver(DeviceServiceSession* s, LPCSTR password, BYTE* list);
BOOL FetchOverlayFileList(DeviceServiceSession* s, BYTE* list);
BOOL FetchOverlayFileListForDriver(DeviceServiceSession* s, LPCSTR password, BYTE* list);
BOOL FetchCopyProtectPatternList(DeviceServiceSession* s, BYTE* list);
BOOL FetchCopyProtectPatternListForDriver(DeviceServiceSession* s, LPCSTR password, BYTE* list);
// The colour-profile list (kind 8, 20 entries).
BOOL FetchProfileFileList(DeviceServiceSession* s, BYTE* list);
BOOL FetchProfileFileListForDriver(DeviceServiceSession* s, LPCSTR password, BYTE* list);
// The middle-server setting block in the device's form of LANGUAGE.
BOOL FetchMiddleServerSetting(DeviceServiceSession* s, LPCSTR language, BYTE* block);

// The abbreviated-dial list of a fax device (the send-to dialog's request).
inline constexpr size_t kAbbrEntryBytes = 296, kAbbrEntryType = 112, kAbbrEntriesPerRequest = 100;
// The number of entries the device holds (0 to 32,767); -1 when the call
// fails.
int FetchAbbrCount(DeviceServiceSession* s);
// The entries from FIRST (1, 101, 201 ...), at most 100, into OUT (29,604
// bytes: i16 count, then 296-byte entries).
BOOL FetchAbbrEntries(DeviceServiceSession* s, uint32_t first, BYTE* out);
// Every entry of the device whose type is "Fax" (without regard to case),
// asked 100 at a time, at most CAPACITY (kMaxFaxAbbrEntries when 0 or
// more); the walk stops at the device's count or at an answer of no
// entries. 0 when the count or a page cannot be read (ENTRIES then holds
// what was found before).
inline constexpr size_t kMaxFaxAbbrEntries = 2000;
BOOL CollectFaxAbbrEntries(DeviceServiceSession* s, std::vector<std::vector<BYTE>>* entries,
                           size_t capacity = kMaxFaxAbbrEntries);

// The device's form of a language tag ("ZH-TW" "Zh_Tw", "EN" "En", an
// unknown tag unchanged) in a zero-filled 32-byte buffer.
void DeviceLanguageOfTag(LPCSTR tag, CHAR out[32]);

// A kind-4 entry of a middle-server authentication record (440 bytes) as
// the device's date-time text; empty for an unknown form. OUT holds `size`
// bytes and is always terminated.
void FormatDeviceDateTime(const BYTE* entry, LPSTR out, size_t size);

// Keeps the per-user copy of the device's middle-server setting current
// (values of the printer's "Middle Server Setting" key): with a session, the
// result of FetchAuthCapability; when the model takes middle-server
// authentication, "UpdateFlag" is not 0 and the device authenticates through
// a middle server, the setting is fetched unless the stored one carries the
// device's control number, and a new one is stored with its interim records.
// With "UpdateFlag" 2 a stored setting that was not found current is
// deleted. 0 without a session or when memory is short.
BOOL RefreshMiddleServerSetting(DeviceServiceSession* s, DeviceServiceComBlock* block, HANDLE printer,
                                const ModelTable* mt = g_pModelTable);

// The interim parameters of a middle-server login, in the layout the access
// library reads. Every text is its own zero-filled allocation.
struct InterimParamEntry {
  LPSTR pszName;
  INT16 nValues;  // 0 or 1
  BYTE reserved[6];
  LPSTR pValues[20];  // only the first is used
};
struct InterimParamList {
  LPSTR pszInterim;
  INT16 nCount;  // at most 10
  BYTE reserved[6];
  InterimParamEntry Entries[kMiddleServerMaxItems];
};
static_assert(sizeof(InterimParamEntry) == kInterimEntryBytes && offsetof(InterimParamEntry, pValues) == 16);
static_assert(offsetof(InterimParamList, nCount) == kInterimCount &&
              offsetof(InterimParamList, Entries) == kInterimEntries);

// The login parameters of a middle-server authentication record: its values
// deciphered for the printer, numbers printed, choices as "true"/"false",
// dates as the device's date-time text; at most 10 entries. Null when
// memory is short.
InterimParamList* DecodeInterimAuthData(HANDLE printer, const MiddleServerAuthRecord* record);
void FreeInterimAuthData(InterimParamList* list);

// The driver user password of the printer (printer data
// "PivotraDrvUserPass": 74 bytes of cipher and its 16-bit length),
// deciphered into OUT (73 bytes, at most 72 characters). Empty when the
// model's "PVRADriverUserPassword" switch is off, without a printer, or when
// the value is missing, of another size or its length is past the cipher.
void ReadDriverUserPassword(HANDLE printer, CHAR out[kDevsvcDriverPasswordMax + 1],
                            const ModelTable* mt = g_pModelTable);

// Exports bound by the UI plug-ins and the fax UI core.
ZEMRA_EXPORT DeviceServiceComBlock* PVRACom_Create();
ZEMRA_EXPORT BOOL PVRACom_Delete(DeviceServiceComBlock* block);
ZEMRA_EXPORT void PVRA_Cleanup(DeviceServiceSession* s);
ZEMRA_EXPORT WORD PVRA_GetAuthType(DeviceServiceSession* s);
ZEMRA_EXPORT void PVRA_AccessWarmUp();
ZEMRA_EXPORT DWORD PVRA_Sizeof_HeaderFooter();
ZEMRA_EXPORT DWORD PVRA_Sizeof_OverlayList();
