// The PostScript driver host's DEVMODE: the public DEVMODEW (220 bytes), the
// core driver's private part (PsCoreDevmode, 16 bytes) and the plug-in's
// private part (its size answered by the plug-in's DevMode(OEMDM_SIZE)).
//
//   byte 0     DEVMODEW            dmSize 220, dmDriverExtra = 16 + plug-in size
//   byte 220   PsCoreDevmode       its own size at byte 8 (the 16-bit value a
//                                  plug-in reads to find where its part starts)
//   byte 236   plug-in part        OEMDEV for the sample family's plug-ins
//
// Both sides of the host (UI and rendering) read and write the DEVMODE
// through these helpers only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "plat/spooler.h"

namespace psdriver {

#pragma pack(push, 1)
struct PsCoreDevmode {
  DWORD dwSignature;  // kCoreSignature
  DWORD dwVersion;    // kCoreVersion
  WORD wCoreSize;     // sizeof(PsCoreDevmode): where the plug-in's part starts
  WORD wReserved;
  DWORD dwOemSize;  // size of the plug-in's part that follows
};
#pragma pack(pop)
static_assert(sizeof(PsCoreDevmode) == 16);
static_assert(offsetof(PsCoreDevmode, wCoreSize) == 8);

inline constexpr DWORD kCoreSignature = 'P' | ('S' << 8) | ('C' << 16) | (DWORD('D') << 24);
inline constexpr DWORD kCoreVersion = 1;
// The public DEVMODE's driver version of this host's DEVMODEs.
inline constexpr WORD kDriverVersion = 0x0601;

// Size of a whole DEVMODE with a plug-in part of oemSize bytes.
inline size_t DriverDevmodeSize(DWORD oemSize) { return sizeof(DEVMODEW) + sizeof(PsCoreDevmode) + oemSize; }

// A DEVMODE of this host's layout with a plug-in part of exactly oemSize
// bytes: public size, driver version, driver-extra size and core part all
// as written by this host. `size` is the caller's buffer size; nothing past
// it is read.
bool IsHostDevmode(const DEVMODEW* dm, size_t size, DWORD oemSize);

// The core part and the plug-in part of a DEVMODE of this host's layout
// (check IsHostDevmode first).
PsCoreDevmode* CorePart(DEVMODEW* dm);
BYTE* OemPart(DEVMODEW* dm);

// A new DEVMODE of this layout: public defaults for the printer (portrait,
// one copy, scale 100, the locale's paper, colour, simplex, collate off), the
// core part, and a zeroed plug-in part of oemSize bytes.
std::vector<BYTE> NewHostDevmode(const std::u16string& printer, DWORD oemSize);

// Copies the public fields that `in` carries (named in its dmFields and
// inside its dmSize) into `out`. `in` may be of another driver or version.
void MergePublicFields(DEVMODEW* out, const DEVMODEW* in);

}  // namespace psdriver
