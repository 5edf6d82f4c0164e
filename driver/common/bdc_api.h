// The device-communication library (ZEMRAA_B, ZEMRAW_B, ZEMRAS_B): the 22
// entry points the device-dependent library binds by name, and the records
// they exchange. Every call answers an int32: a negative value is a
// failure, and so is 1 except for BdcGetLibVersion and the counting call of
// a list (entries null). The status word goes in with the caller's last
// value and comes back with the library's.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// The address record every device call receives (428 bytes).
struct BdcDeviceAddress {
  int32_t nOne1;
  int32_t nOne2;
  char szHost[64];  // the device address, HOST[:PORT][;snmp=PORT]
  int32_t nCommValue;  // what the communication information reports
  uint8_t reserved_76[256];
  char szEmpty[64];
  char szCommunity[32];
};
static_assert(sizeof(BdcDeviceAddress) == 428);
static_assert(offsetof(BdcDeviceAddress, nCommValue) == 72);
static_assert(offsetof(BdcDeviceAddress, szEmpty) == 332);
static_assert(offsetof(BdcDeviceAddress, szCommunity) == 396);

#pragma pack(pop)

// Record sizes and the fields the device-dependent library reads.
inline constexpr size_t kBdcVersionBytes = 16;
inline constexpr size_t kBdcCommInfoBytes = 336, kBdcCommValueAt = 72;
inline constexpr size_t kBdcNameBytes = 836, kBdcNameArcsAt = 324, kBdcNameArcs = 256;  // u16 arcs, zero-ended
inline constexpr size_t kBdcMemoryBytes = 12, kBdcMemoryKindAt = 8;                   // kind 3: hard disk
inline constexpr size_t kBdcOptionBytes = 72, kBdcOptionCategoryAt = 4, kBdcOptionNameAt = 8, kBdcOptionNameBytes = 64;
inline constexpr size_t kBdcInputTrayBytes = 108;
inline constexpr size_t kBdcTrayIdAt = 4, kBdcTraySizeAt = 12 /* u16 */, kBdcTrayMediaAt = 16, kBdcTrayValueAt = 20 /* u16 */,
                        kBdcTrayOrientationAt = 88, kBdcTrayWeightAt = 92, kBdcTrayColorAt = 96, kBdcTrayHoleAt = 100,
                        kBdcTraySecondSideAt = 104;
inline constexpr size_t kBdcOutputTrayBytes = 144, kBdcFirmwareBytes = 132;
inline constexpr size_t kBdcMediaPathBytes = 8, kBdcMediaPathKindAt = 4;
inline constexpr size_t kBdcFinisherBytes = 140, kBdcFinisherBitsAt = 136;
// Option-unit categories.
inline constexpr int32_t kBdcUnitPaperFeed = 3, kBdcUnitOutput = 5, kBdcUnitFinisher = 6, kBdcUnitFunction = 1000;

extern "C" {
typedef int32_t (*PFN_BdcGetLibVersion)(int32_t* status, uint8_t* version16);
typedef int32_t (*PFN_BdcGetDevCommInfo)(const char* host, int32_t* status, uint8_t* info336);
typedef int32_t (*PFN_BdcGetDevNameEx)(BdcDeviceAddress* addr, int32_t kind, int32_t* status, uint8_t* name836);
// The list groups: a counting call with null entries, then the filling call
// with *count the room of ENTRIES.
typedef int32_t (*PFN_BdcGetList)(BdcDeviceAddress* addr, int32_t* count, int32_t* status, uint8_t* entries);
typedef int32_t (*PFN_BdcGetInputTrayInfoEx)(BdcDeviceAddress* addr, int32_t* count, int32_t kind, int32_t* status,
                                             uint8_t* entries);
typedef int32_t (*PFN_BdcGetMediaPathInfo)(BdcDeviceAddress* addr, int32_t* status, uint8_t* record8);
}

// The names in binding order.
inline constexpr int kBdcEntryPoints = 22;
inline constexpr const char* kBdcEntryNames[kBdcEntryPoints] = {
    "BdcGetLibVersion",        "BdcGetDevIpAddress",        "BdcGetDevCommInfo",        "BdcGetDevName",
    "BdcGetDevNameEx",         "BdcGetDevMemoryCapacity",   "BdcGetDevFirmwareVersion", "BdcGetDevOptionInfo",
    "BdcGetDevInputTrayInfo",  "BdcGetDevInputTrayInfoEx",  "BdcGetDevOutputTrayInfo",  "BdcGetDevMediaPathInfo",
    "BdcGetDevFinisherInfo",   "BdcGetDevStatus",           "BdcBeginDevEventNotify",   "BdcEndDevEventNotify",
    "BdcBeginNotifyPrint",     "BdcGetDevJobHistoryList",   "BdcEndNotifyPrint",        "BdcBeginNotifyJobCompletion",
    "BdcGetReceiveAddress",    "BdcEndNotifyJobCompletion"};
