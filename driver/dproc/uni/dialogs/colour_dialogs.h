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
