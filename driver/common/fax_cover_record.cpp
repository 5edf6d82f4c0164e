/*
 * Builds the cover sheet record as one flat byte buffer and moves it to and from registry values.
 * Reading starts from the built-in record and lays stored values over it, so the buffer is
 * complete whatever the key holds. One table of names, offsets and sizes drives the four binary
 * parts in both directions.
 */
#include "fax_cover_record.h"

#include <cstring>

namespace faxcover {
namespace {

using namespace faxjob::cover;

constexpr DWORD kSetNameBytes = 42;
constexpr DWORD kToUnits = 33;

struct Part {
  const char16_t* name;
  DWORD offset, size;
};
constexpr Part kParts[] = {{u"Basic", kCoverBasic, kCoverBasicSize},
                           {u"Recipient", kCoverRecipient, kCoverRecipientSize},
                           {u"Sender", kCoverSender, kCoverSenderSize},
                           {u"Image", kCoverImage, kCoverImageSize}};

}  // namespace

void DefaultRecord(BYTE* r, const WCHAR* toText) {
  std::memset(r, 0, kCoverRecordSize);
  BYTE* basic = r + kCoverBasic;
  basic[kBasicSubjectOn] = 1;
  const INT16 one = 1;
  std::memcpy(basic + kBasicTotal, &one, 2);
  BYTE* image = r + kCoverImage;
  const WORD zoom = 100;
  std::memcpy(image + 524, &zoom, 2);
  std::memcpy(image + 526, &one, 2);
  std::memcpy(image + 528, &one, 2);
  if (toText) {
    WCHAR to[kToUnits] = {};
    // The bound stops the copy at index 31, so unit 32 stays zero and a longer text is cut to 32
    // characters.
    for (DWORD i = 0; i + 1 < kToUnits && toText[i]; ++i) to[i] = toText[i];
    std::memcpy(r + kCoverRecipient + kRecipientToText, to, sizeof to);
  }
}

void ReadRecord(HKEY key, BYTE* record, const WCHAR* toText) {
  DefaultRecord(record, toText);
  DWORD size = kSetNameBytes;
  BYTE name[kSetNameBytes];
  if (RegQueryValueExW(key, u"CoverSheetSet", nullptr, nullptr, name, &size) == ERROR_SUCCESS &&
      size <= kSetNameBytes) {
    std::memset(record, 0, kSetNameBytes);
    std::memcpy(record, name, size);
    // Registry strings can come back without a terminator, so the last of the 21 units is forced
    // to zero.
    record[kSetNameBytes - 2] = record[kSetNameBytes - 1] = 0;
  }
  DWORD coverSize = 0;
  size = 4;
  if (RegQueryValueExW(key, u"CoverSize", nullptr, nullptr, reinterpret_cast<BYTE*>(&coverSize), &size) ==
          ERROR_SUCCESS &&
      size == 4) {
    const WORD k = static_cast<WORD>(coverSize);
    std::memcpy(record + kCoverSizeKey, &k, 2);
  }
  // Each part: read whole, or its built-in part kept.
  BYTE defaults[kCoverRecordSize];
  // A second built-in record is needed because each query writes straight into the caller's
  // record: a stored Image value of 500 bytes succeeds and overwrites the first 500 of 530 before
  // the size test rejects it.
  DefaultRecord(defaults, toText);
  for (const Part& p : kParts) {
    size = p.size;
    if (RegQueryValueExW(key, p.name, nullptr, nullptr, record + p.offset, &size) != ERROR_SUCCESS || size != p.size)
      std::memcpy(record + p.offset, defaults + p.offset, p.size);
  }
}

bool WriteRecord(HKEY key, const BYTE* record) {
  BYTE name[kSetNameBytes];
  std::memcpy(name, record, kSetNameBytes);
  name[kSetNameBytes - 2] = name[kSetNameBytes - 1] = 0;
  WORD k;
  std::memcpy(&k, record + kCoverSizeKey, 2);
  DWORD coverSize = k;
  bool ok = RegSetValueExW(key, u"CoverSheetSet", 0, REG_SZ, name, kSetNameBytes) == ERROR_SUCCESS &&
            RegSetValueExW(key, u"CoverSize", 0, REG_DWORD, reinterpret_cast<BYTE*>(&coverSize), 4) == ERROR_SUCCESS;
  // Values written before a failure stay in the key beside the older ones.
  for (const Part& p : kParts) {
    if (!ok) break;
    ok = RegSetValueExW(key, p.name, 0, REG_BINARY, record + p.offset, p.size) == ERROR_SUCCESS;
  }
  return ok;
}

}  // namespace faxcover
