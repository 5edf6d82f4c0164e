// The dialogs the Stamp page opens for its stamps: the distribution number
// (template 183, also opened by the header/footer and copy-security
// dialogs), the numbering (193), the date, time and page number (2055 or
// 191, with the start-number dialog 2551) and the header and footer (185).
// Each works on the sheet's settings in place and answers IDOK or IDCANCEL;
// Cancel puts back the settings the dialog started with.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

ZEMRA_EXPORT INT_PTR ShareNumberDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR NumberingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR HeaderFooterDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The date and page number dialog (2055 or 191 by the model) and the page
// number's start number dialog (2551) that its full form opens.
ZEMRA_EXPORT INT_PTR DateTimePageEditDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR PageNumStartNumDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The copy-security dialog (215) of models whose device draws a copy-guard
// kind, and its two pages: what is printed (213) and how it is drawn (214).
ZEMRA_EXPORT INT_PTR CopySecurityDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR CopySecurityMainPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR CopySecurityPatternPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Names the rows of the header and footer program list after the programs
// the device reported (a program not in use keeps the model's text) and
// notes whether it reported none; nothing when the sheet fetched nothing.
ZEMRA_EXPORT void ApplyDeviceHeaderFooters(HWND window, const void* ctx);
// Owner draw of a program list item: the row's stop icon when the rules stop
// it, "*" before a name the device gave, at most 47 characters.
BOOL DrawMarkedListItem(const DRAWITEMSTRUCT* item);

namespace stamp_dialogs {
// Which pair of settings the distribution number dialog edits (the sheet
// UI state's selector): the print items' start number, or (any other
// value) the header and footer's.
inline constexpr BYTE kStartNumberOfPrintItems = 1, kStartNumberOfHeaderFooter = 2;
// The distribution number's limits and its preview ("%08ld" with fixed
// eight digits, else "%ld").
inline constexpr INT64 kStartNumberMin = 1, kStartNumberMax = 99999999;

// A header and footer program as the device last reported it: its name, the
// date format (0 to 4) and time format (0 none, 1 or 2) it prints with, the
// header and footer texts and which items each prints (user name,
// date/time, serial number, job number).
inline constexpr int kHeaderFooterPrograms = 20;
struct HeaderFooterProgram {
  BYTE inUse;
  WCHAR name[32];
  WORD dateFormat;
  WORD timeFormat;
  WCHAR headerText[128];
  BYTE headerItems[4];
  WCHAR footerText[128];
  BYTE footerItems[4];
};
static_assert(sizeof(HeaderFooterProgram) == 590);
// The program of the list row whose value is DEVSETTING (the settings'
// choice), else the first, as the device last reported it.
const HeaderFooterProgram& ChosenHeaderFooterProgram(INT32 devSetting);
}  // namespace stamp_dialogs
