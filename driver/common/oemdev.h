// The private document settings record OEMDEV: frame, layout per kit and
// checksum. The fields themselves are listed once in oemdev_fields.txt; the
// build generates oemdev_layout.h (the packed structs OEMDEV_PS and
// OEMDEV_FAX, their offset checks and the key tables) from that list.
#pragma once

#include <cstddef>
#include <cstring>

#include "oemdev_layout.h"
#include "plat/types.h"

namespace oemdev {

// "SPLX" as the little-endian word at offset 4.
inline constexpr DWORD kSignature = 'S' | ('P' << 8) | ('L' << 16) | (DWORD('X') << 24);
inline constexpr INT32 kVersion = 1;

// The frame of one layout: record size, where the checksum is stored and
// how many leading bytes it covers.
struct Frame {
  DWORD size;
  DWORD checksumOffset;
  DWORD checksumSpan;
};
// PostScript kits: the 1885 words before the checksum.
inline constexpr Frame kFramePs = {7544, 7540, 7540};
// Fax kit: the checksum is the last word, but it covers the 1908 words at
// offsets 0 to 7628; the word at 7632 is not part of the sum.
inline constexpr Frame kFrameFax = {7640, 7636, 7632};
static_assert(sizeof(OEMDEV_PS) == kFramePs.size && offsetof(OEMDEV_PS, dwChecksum) == kFramePs.checksumOffset);
static_assert(sizeof(OEMDEV_FAX) == kFrameFax.size && offsetof(OEMDEV_FAX, dwChecksum) == kFrameFax.checksumOffset);

// Wrapping sum of the little-endian 32-bit words of the first span bytes.
inline DWORD SumWords(const void* record, DWORD span) {
  const BYTE* p = static_cast<const BYTE*>(record);
  DWORD sum = 0;
  for (DWORD i = 0; i + 4 <= span; i += 4)
    sum += DWORD(p[i]) | (DWORD(p[i + 1]) << 8) | (DWORD(p[i + 2]) << 16) | (DWORD(p[i + 3]) << 24);
  return sum;
}

// True when the record opens with the header of the layout.
inline bool HasHeader(const void* record, const Frame& f) {
  const BYTE* p = static_cast<const BYTE*>(record);
  INT32 size, version;
  DWORD sig;
  std::memcpy(&size, p, 4);
  std::memcpy(&sig, p + 4, 4);
  std::memcpy(&version, p + 8, 4);
  return DWORD(size) == f.size && sig == kSignature && version == kVersion;
}

// Writes the header of the layout into a record.
inline void SetHeader(void* record, const Frame& f) {
  BYTE* p = static_cast<BYTE*>(record);
  INT32 size = INT32(f.size), version = kVersion;
  DWORD sig = kSignature;
  std::memcpy(p, &size, 4);
  std::memcpy(p + 4, &sig, 4);
  std::memcpy(p + 8, &version, 4);
}

// The user key and the department key fields are never kept in a record:
// a DEVMODE is stored and handed around in the clear, and the driver keeps
// passwords enciphered with the user's credentials instead. Their offsets
// are the same in both layouts.
inline constexpr DWORD kKeyFieldOffsets[] = {offsetof(OEMDEV_PS, szQZUserKey), offsetof(OEMDEV_PS, szQZSectionKey)};
inline constexpr DWORD kKeyFieldSizes[] = {sizeof(OEMDEV_PS::szQZUserKey), sizeof(OEMDEV_PS::szQZSectionKey)};
static_assert(offsetof(OEMDEV_FAX, szQZUserKey) == kKeyFieldOffsets[0] &&
              offsetof(OEMDEV_FAX, szQZSectionKey) == kKeyFieldOffsets[1]);

inline bool IsKeyField(DWORD offset) { return offset == kKeyFieldOffsets[0] || offset == kKeyFieldOffsets[1]; }

// Zero-fills the key fields of a record of layout F; a record whose checksum
// was right keeps a right one. True when either field held anything.
inline bool DropKeys(void* record, const Frame& f) {
  BYTE* p = static_cast<BYTE*>(record);
  DWORD stored;
  std::memcpy(&stored, p + f.checksumOffset, 4);
  const bool sound = stored == SumWords(p, f.checksumSpan);
  bool held = false;
  for (size_t i = 0; i < 2; ++i)
    for (DWORD at = 0; at < kKeyFieldSizes[i]; ++at) {
      held = held || p[kKeyFieldOffsets[i] + at] != 0;
      p[kKeyFieldOffsets[i] + at] = 0;
    }
  if (sound) {
    const DWORD sum = SumWords(p, f.checksumSpan);
    std::memcpy(p + f.checksumOffset, &sum, 4);
  }
  return held;
}

}  // namespace oemdev

// The layout of the kit being built: the fax kit (KIT_S) has the longer one.
#if defined(KIT_S)
using OEMDEV = OEMDEV_FAX;
inline constexpr oemdev::Frame kOemDevFrame = oemdev::kFrameFax;
inline constexpr const auto& kOemDevFields = oemdev::kFaxFields;
#else
using OEMDEV = OEMDEV_PS;
inline constexpr oemdev::Frame kOemDevFrame = oemdev::kFramePs;
inline constexpr const auto& kOemDevFields = oemdev::kPsFields;
#endif
inline constexpr DWORD kOemDevSize = sizeof(OEMDEV);

// Checksum of a record of the kit's layout: the sum of its words before the
// checksum field (7540 bytes; 7632 in the fax kit); 0 for a null pointer. The
// caller stores it in dwChecksum.
inline DWORD ComputeSettingsChecksum(const void* record) {
  if (!record) return 0;
  return oemdev::SumWords(record, kOemDevFrame.checksumSpan);
}
