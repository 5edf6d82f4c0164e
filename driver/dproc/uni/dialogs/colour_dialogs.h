// The colour dialogs of the Quality page: ICM setting, colour setting (a
// shell around the device library's body) and the messages they share.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

// Tells the colour setting dialog's device-library body to reload its
// profile choices (after the profile management dialog ended with OK).
inline constexpr UINT WM_PROFILES_CHANGED = WM_USER + 100;

// The colour setting template of the model's type as the plug-in's sheets
// know it: the id the device library's body is given on every sheet.
INT32 ColorSettingTemplateId();

ZEMRA_EXPORT INT_PTR IcmSettingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The colour profile management dialog (template 218); not every build
// exports it, so callers look it up.
ZEMRA_EXPORT INT_PTR ManageProfileDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Its page (template 126): the printer's profiles and the user's list of
// the tab chosen in the dialog.
INT_PTR ManageProfilePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Owner-draw pieces of a row of a report-style file list (the context is not
// used): the row icon (image 188 over mask 189) at the left edge, the first
// column's text right of it, the second column's text. Each leaves the
// device context's text colour and background mode as it found them.
void DrawFileListIcon(void* ctx, const DRAWITEMSTRUCT* item);
void DrawFileListName(void* ctx, const DRAWITEMSTRUCT* item);
void DrawFileListColumns(void* ctx, const DRAWITEMSTRUCT* item);

// The value of the model's profile storage location of that key; FALSE when
// the model has no such location.
BOOL FindProfileLocationValue(LPCSTR key, UINT32* value);
// The location key a device web-service storage keyword stands for ("" for
// an unknown keyword).
LPCSTR MapProfileLocationKeyword(LPCSTR keyword);
