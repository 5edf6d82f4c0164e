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

#pragma pack(push, 1)
// One entry of a job's recipient list, as the send-to dialog fills it and
// the rendering core reads it. Texts are UTF-16 ended by a zero unit inside
// their 81 units (at most 80 characters); the company and department come
// from the phone book only. The switches are 0 or 1.
struct FaxRecipient {
  WCHAR szName[kRecipientTextUnits];
  WCHAR szFaxNumber[kRecipientTextUnits];
  WCHAR szCompany[kRecipientTextUnits];
  WCHAR szDepartment[kRecipientTextUnits];
  BYTE fgECM;
  BYTE fgAbroad;  // international transmission mode
  BYTE fgV34;
  BYTE reserved;
};
#pragma pack(pop)
static_assert(sizeof(FaxRecipient) == kRecipientSize);
static_assert(offsetof(FaxRecipient, szName) == kRecipientName);
static_assert(offsetof(FaxRecipient, szFaxNumber) == kRecipientNumber);
static_assert(offsetof(FaxRecipient, szCompany) == kRecipientField3);
static_assert(offsetof(FaxRecipient, szDepartment) == kRecipientField4);
static_assert(offsetof(FaxRecipient, fgECM) == 648);
static_assert(offsetof(FaxRecipient, fgAbroad) == 649);
static_assert(offsetof(FaxRecipient, fgV34) == 650);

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
// terminator), in characters.
inline constexpr size_t kMaxFaxNumberDigits = kRecipientTextUnits - 1;
// Longest fax number the send-to dialog's number edit takes (the phone book
// may hold longer ones).
inline constexpr size_t kMaxTypedFaxNumber = 38;

// The characters of a fax number: digits, '#' and '*', 'P' (a pause), 'T'
// (tone dialling) and '-' (a separator), as the send-to dialog lets a user
// type them. None of them ends a PJL value or line.
inline constexpr char16_t kFaxNumberCharacters[] = u"0123456789#*PT-";

inline bool IsFaxNumberCharacter(char16_t c) {
  for (const char16_t* k = kFaxNumberCharacters; *k; ++k)
    if (*k == c) return true;
  return false;
}

// A fax number the device can dial and the job header can carry: 1 to
// kMaxFaxNumberDigits characters of kFaxNumberCharacters, at least one of
// them a digit. Lower-case letters, '+', blanks and the characters that
// would end a PJL value are refused.
inline bool IsValidFaxNumber(const char16_t* text, size_t units) {
  size_t n = 0;
  bool digit = false;
  while (n < units && text[n]) {
    if (!IsFaxNumberCharacter(text[n])) return false;
    digit |= text[n] >= u'0' && text[n] <= u'9';
    ++n;
  }
  return digit && n >= 1 && n <= kMaxFaxNumberDigits && n < units;
}

// The cover sheet record.
namespace cover {

// The record (3746 bytes) and its parts, by offset in the record.
inline constexpr DWORD kCoverRecordSize = 3746;
inline constexpr DWORD kCoverSizeKey = 42;
inline constexpr DWORD kCoverBasic = 44, kCoverBasicSize = 1464;
inline constexpr DWORD kCoverRecipient = 1508, kCoverRecipientSize = 724;
inline constexpr DWORD kCoverSender = 2232, kCoverSenderSize = 984;
inline constexpr DWORD kCoverImage = 3216, kCoverImageSize = 530;
// Fields of the Basic part (offsets in the part).
inline constexpr DWORD kBasicStyle = 0, kBasicSubjectOn = 1, kBasicSubject = 2, kBasicDateOn = 132,
                       kBasicOwnDate = 133, kBasicDateFormat = 134, kBasicOwnDateText = 136,
                       kBasicTotalOn = 178, kBasicTotal = 180, kBasicComment = 182;
// Fields of the Recipient part.
inline constexpr DWORD kRecipientUseJob = 0, kRecipientToText = 2, kRecipientMode = 68;
// The Sender part: six items of 164 bytes (flag, reserved, wchar[81]).
inline constexpr DWORD kSenderItemSize = 164;

}  // namespace cover

}  // namespace faxjob

// The send-to dialog of the settings library: fills the recipients, the
// cover sheet and the fax block; 2 when the user cancelled.
ZEMRA_EXPORT INT Popup_FaxSendToDlg(faxjob::FaxSendToArgs* args);
