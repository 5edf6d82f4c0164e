// The device web-service access library (ZEMRAA_O, ZEMRAW_O, ZEMRAS_O): the
// 19 entry points that the user-interface library binds by name, and the
// layouts of the blocks they read and fill. Results are 32-bit: 0 success,
// 4 a failure whose detail name PVRAGetErrorDetail gives, any other value a
// failure without detail (the codes this library makes itself are
// DevsvcResult). How the library talks to the device is told in README.md.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes the library makes itself; the device's own codes pass through.
enum DevsvcResult : int32_t {
  kDevsvcOk = 0,
  kDevsvcNoAnswer = 1,     // the library could not take the call at all
  kDevsvcBadArgument = 2,  // a null or over-long argument, an unknown kind
  kDevsvcBadAnswer = 3,    // an answer that is not our JSON or does not fit
  kDevsvcDetail = 4,       // the call failed, for the reason the detail names
};

// The detail names of the calls the device did not answer (result 4); the
// device's own names ("AuthIllegalPassword" ...) come through as they are.
inline constexpr char kDevsvcDetailNoAnswer[] = "NoAnswer";            // no connection, an HTTP error
inline constexpr char kDevsvcDetailTimedOut[] = "TimedOut";            // no answer in time
inline constexpr char kDevsvcDetailCancelled[] = "Cancelled";          // the user ended the wait
inline constexpr char kDevsvcDetailNotTrusted[] = "CertificateNotTrusted";  // TLS peer not verified
// No verified TLS where it is needed: the device offers none, or a secret
// (password, key) would have gone in plain text and was not sent.
inline constexpr char kDevsvcDetailSecureRequired[] = "SecureConnectionRequired";

// Sizes of the blocks the entry points fill.
inline constexpr size_t kDevsvcConfigBytes = 24;
inline constexpr size_t kDevsvcCapabilityBytes = 808;
inline constexpr size_t kDevsvcEncryptionBytes = 64;
inline constexpr size_t kDevsvcHeaderFooterBytes = 20004;
inline constexpr size_t kDevsvcCopyProtectBytes = 388;
inline constexpr size_t kDevsvcProfileBytes = 5364;
inline constexpr size_t kDevsvcOverlayBytes = 18404;
inline constexpr size_t kDevsvcMiddleServerBytes = 903772;
inline constexpr size_t kDevsvcAbbrConfigBytes = 16;
inline constexpr size_t kDevsvcAbbrRequestBytes = 56;
inline constexpr size_t kDevsvcAbbrBytes = 29604;
inline constexpr size_t kDevsvcFileRequestBytes = 24;
inline constexpr size_t kDevsvcLoginBytes = 56;
// Longest texts the entry points take (characters, terminator not counted).
inline constexpr size_t kDevsvcAddressMax = 259;
inline constexpr size_t kDevsvcLanguageMax = 31;
inline constexpr size_t kDevsvcDriverPasswordMax = 72;
// Longest login text read from a login block or an interim list.
inline constexpr size_t kDevsvcLoginTextMax = 1023;

// File kinds of PVRAGetFileInfo and the permanent setting of the header and
// footer list.
inline constexpr int32_t kDevsvcFileCopyProtect = 6;
inline constexpr int32_t kDevsvcFileProfiles = 8;
inline constexpr int32_t kDevsvcFileOverlays = 9;
inline constexpr int32_t kDevsvcSettingHeaderFooter = 5;

// Configuration result (24 bytes).
inline constexpr size_t kCfgPort = 0;           // u16
inline constexpr size_t kCfgAccessMode = 2;     // u8: 0 plain HTTP, 1 HTTPS
inline constexpr size_t kCfgRefusal = 3;        // u8: non-zero refuses the driver
inline constexpr size_t kCfgSecure = 4;         // u8: 1 when the answer came over verified TLS
inline constexpr size_t kCfgDriverAccount = 16; // u32

// Authentication capability (808 bytes).
inline constexpr size_t kCapAuthType = 16;       // text, 32 bytes
inline constexpr size_t kCapServerCount = 48;    // i16
inline constexpr size_t kCapServers = 50;        // 20 entries of 36 bytes
inline constexpr size_t kCapServerBytes = 36;    // u16 number, then a name
inline constexpr size_t kCapServerMax = 20;
inline constexpr size_t kCapAccountTrack = 770;  // text, 32 bytes
inline constexpr size_t kCapNoCredential = 802;  // u8
inline constexpr size_t kCapControlNumber = 804; // u32

// Encryption-setting answer (64 bytes).
inline constexpr size_t kEncType = 0;  // text, 32 bytes
inline constexpr size_t kEncKey = 32;  // text, 32 bytes

// Login parameter block (56 bytes); texts are UTF-8.
inline constexpr size_t kLoginKind = 0;         // u32
inline constexpr size_t kLoginUser = 8;         // pointer
inline constexpr size_t kLoginPassword = 16;    // pointer
inline constexpr size_t kLoginDepartment = 24;  // pointer
inline constexpr size_t kLoginDeptPassword = 32;// pointer
inline constexpr size_t kLoginServer = 40;      // u16, 0 when none is sent
inline constexpr size_t kLoginExtra = 48;       // pointer to an empty text

// Interim parameter list: text pointer at 0, i16 count at 8, entries of 176
// bytes from 16 (name pointer at 0, i16 value count at 8, 20 value pointers
// from 16), room for 10 entries.
inline constexpr size_t kInterimText = 0;
inline constexpr size_t kInterimCount = 8;
inline constexpr size_t kInterimEntries = 16;
inline constexpr size_t kInterimEntryBytes = 176;
inline constexpr size_t kInterimEntryName = 0;
inline constexpr size_t kInterimEntryValueCount = 8;
inline constexpr size_t kInterimEntryValues = 16;
inline constexpr int kInterimMaxEntries = 10;

// File-list request (24 bytes): first entry u32 at 4, entry count u32 at 8.
inline constexpr size_t kFileReqFirst = 4;
inline constexpr size_t kFileReqCount = 8;
// Abbreviated-dial request (56 bytes): first entry u32 at 12, count u32 at
// 16, keyword pointer at 40; answer: i16 count at 0, 296-byte entries from 4.
inline constexpr size_t kAbbrReqFirst = 12;
inline constexpr size_t kAbbrReqCount = 16;
inline constexpr size_t kAbbrReqKeyword = 40;
inline constexpr size_t kAbbrConfigTotal = 6;  // i16 in the 16-byte answer

// The 19 entry points, as the user-interface library binds them.
extern "C" {
typedef int32_t (*PFN_PVRAConfigurationCheck)(double, double, const char*, void*);
typedef void (*PFN_PVRAAccessWarmUp)();
typedef void* (*PFN_PVRAAccessInit)(double, int32_t, int32_t, const char*, uint16_t, uint8_t);
typedef int32_t (*PFN_PVRAAccessEnd)(void*);
typedef int32_t (*PFN_PVRALogout)(void*);
typedef const char* (*PFN_PVRAGetErrorDetail)(void*);
typedef int32_t (*PFN_PVRAGetAuthCapability)(void*, void*);
typedef int32_t (*PFN_PVRALogin)(void*, const void*, const char*, const void*);
typedef int32_t (*PFN_PVRAGetDeviceInfo)(void*, void*);
typedef int32_t (*PFN_PVRAGetDeviceInfoDetail)(void*, void*);
typedef int32_t (*PFN_PVRAGetPrinterEncryptionSetting)(void*, void*);
typedef int32_t (*PFN_PVRAGetDevicePermanentSetting)(void*, int32_t, void*);
typedef int32_t (*PFN_PVRAGetFileInfo)(void*, int32_t, const void*, void*);
typedef int32_t (*PFN_PVRAGetMiddleServerSetting)(void*, const char*, void*);
typedef int32_t (*PFN_PVRAGetAbbrConfiguration)(void*, const void*, void*);
typedef int32_t (*PFN_PVRAGetAbbr)(void*, const void*, void*);
typedef int32_t (*PFN_PVRAGetPrinterEncryptionSettingForDriver)(void*, const char*, void*);
typedef int32_t (*PFN_PVRAGetDevicePermanentSettingForDriver)(void*, const char*, int32_t, void*);
typedef int32_t (*PFN_PVRAGetFileInfoForDriver)(void*, const char*, int32_t, const void*, void*);
}

// The names in binding order.
inline constexpr const char* kDevsvcEntryNames[] = {
    "PVRAConfigurationCheck", "PVRAAccessWarmUp", "PVRAAccessInit", "PVRAAccessEnd", "PVRALogout",
    "PVRAGetErrorDetail", "PVRAGetAuthCapability", "PVRALogin", "PVRAGetDeviceInfo",
    "PVRAGetDeviceInfoDetail", "PVRAGetPrinterEncryptionSetting", "PVRAGetDevicePermanentSetting",
    "PVRAGetFileInfo", "PVRAGetMiddleServerSetting", "PVRAGetAbbrConfiguration", "PVRAGetAbbr",
    "PVRAGetPrinterEncryptionSettingForDriver", "PVRAGetDevicePermanentSettingForDriver",
    "PVRAGetFileInfoForDriver"};
static_assert(sizeof(kDevsvcEntryNames) / sizeof(kDevsvcEntryNames[0]) == 19);
