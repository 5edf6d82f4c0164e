// The records of a fax job that the fax driver's libraries hand each other:
// the send-to dialog's argument block, a recipient, and the job hand-off the
// printer-interface library gives the rendering core.
#pragma once

#include <cstddef>

#include "plat/types.h"

namespace faxjob {

inline constexpr DWORD kFaxBlockSize = 94;       // settings bytes 7426 to 7519
inline constexpr DWORD kFaxBlockOffset = 7426;   // in the fax settings record
inline constexpr DWORD kRecipientSize = 652;
inline constexpr DWORD kMaxRecipients = 100;
inline constexpr DWORD kCoverSheetSize = 3746;
inline constexpr DWORD kRecipientArraySize = kMaxRecipients * kRecipientSize;  // 65200
inline constexpr DWORD kFaxJobSize = 69042;
inline constexpr DWORD kCountOffset = 94;
inline constexpr DWORD kRecipientsOffset = 96;
inline constexpr DWORD kCoverOffset = 65296;
static_assert(kCoverOffset + kCoverSheetSize == kFaxJobSize);

// Fields of a recipient (UTF-16 texts of 81 units with their terminator).
inline constexpr DWORD kRecipientName = 0;
inline constexpr DWORD kRecipientNumber = 162;
inline constexpr DWORD kRecipientField3 = 324;
inline constexpr DWORD kRecipientField4 = 486;
inline constexpr DWORD kRecipientTextUnits = 81;
// The fax job block: timer send, send hour and minute, cover sheet switch.
inline constexpr DWORD kBlockTimerSend = 1;
inline constexpr DWORD kBlockSendHour = 2;
inline constexpr DWORD kBlockSendMinute = 3;
inline constexpr DWORD kBlockCoverSheet = 92;

// The argument block of the send-to dialog: seven pointers.
struct FaxSendToArgs {
  WORD* count;
  BYTE* recipients;   // kMaxRecipients x kRecipientSize
  BYTE* coverSheet;   // kCoverSheetSize
  BYTE* jobBlock;     // kFaxBlockSize
  HANDLE* printer;
  void* oemdev;       // the job's fax settings record
  void* devOptions;   // the job's DevOptionArea
};
static_assert(sizeof(FaxSendToArgs) == 56);

// Longest fax number a recipient holds (the field's capacity less its
// terminator).
inline constexpr size_t kMaxFaxNumberDigits = kRecipientTextUnits - 1;

// A fax number the device can dial and the job header can carry: digits
// only, 1 to kMaxFaxNumberDigits of them. Letters, separators, blanks and
// the characters that would end a PJL value are refused.
inline bool IsValidFaxNumber(const char16_t* text, size_t units) {
  size_t n = 0;
  while (n < units && text[n]) {
    if (text[n] < u'0' || text[n] > u'9') return false;
    ++n;
  }
  return n >= 1 && n <= kMaxFaxNumberDigits && n < units;
}

}  // namespace faxjob
