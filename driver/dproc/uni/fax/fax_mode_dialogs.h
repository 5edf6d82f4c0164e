// The send-to dialog's two small dialogs and the filters of its edits: the
// fax-mode details (recipient file, timer send, sub-address, send ID) on a
// copy of the job's fax options, the number confirmation that asks for the
// fax number a second time, and the filters that keep a fax number, a
// sub-address and a send ID to their characters while they are typed.
#pragma once

#include <cstddef>

#include "plat/types.h"
#include "plat/user.h"

inline constexpr INT32 kFaxModeDetailsTemplate = 181;
inline constexpr INT32 kConfirmFaxNumberTemplate = 2575;

// The job's fax options, as the fax settings record and the job hand-off
// hold them (94 bytes). Texts are UTF-16, at most 20 characters, zero-filled.
#pragma pack(push, 1)
struct FaxOptions {
  BYTE fgPrtRecFile;
  BYTE fgTimerSend;
  BYTE bySendHour;
  BYTE bySendMinute;
  BYTE fgSubAddress;
  BYTE reserved5;
  WCHAR szSubAddress[21];
  BYTE fgSendID;
  BYTE reserved49;
  WCHAR szSendID[21];
  BYTE fgFaxCoverSheet;
  BYTE reserved93;
};
#pragma pack(pop)
static_assert(sizeof(FaxOptions) == 94);
static_assert(offsetof(FaxOptions, szSubAddress) == 6 && offsetof(FaxOptions, fgSendID) == 48);
static_assert(offsetof(FaxOptions, szSendID) == 50 && offsetof(FaxOptions, fgFaxCoverSheet) == 92);

// The number confirmation's argument block: the entered name and number, and
// the number typed again, which the dialog writes on OK.
struct ConfirmFaxNumberArgs {
  WCHAR szName[81];
  WCHAR szNumber[81];
  WCHAR szRetyped[81];
};

// Filters of an edit's text, run on its EN_UPDATE. Each keeps, in order,
// only the characters allowed (a fax number: "0123456789#*PT-"; a
// sub-address: digits; a send ID: digits, '#' and '*'), moves the selection
// back over what was dropped before it, and writes the text only when
// something was dropped. True when the text changed.
bool FilterFaxNumberText(HWND dialog, int edit);
bool FilterSubAddressText(HWND dialog, int edit);
bool FilterSendIdText(HWND dialog, int edit);

// Template 181 on a copy of the job's fax options (lParam: FaxOptions*):
// 1 when the copy is valid and the caller takes it, 2 on Cancel.
ZEMRA_EXPORT INT_PTR FaxModeDetailsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Template 2575 (lParam: ConfirmFaxNumberArgs*): 1 with the number typed
// again in szRetyped, 2 on Cancel.
ZEMRA_EXPORT INT_PTR ConfirmFaxNumberDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
