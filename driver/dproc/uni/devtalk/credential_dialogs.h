// The credential dialogs as windows from the dialog-template library: the
// sheet's User Settings dialog (secure-print ID and password, document box
// file name and number; template 132), the secure-print User Setting popup
// asked at print time (199), and the user authentication dialog (user and
// department, 2171) with its authentication server dialog (2178), both on a
// sheet (the page context as parameter) or as the print-start popup (a popup
// parameter block). Each dialog edits the private settings in place, keeps
// passwords enciphered there, and puts the settings back on Cancel.
#pragma once

#include <cstddef>

#include "dev_settings.h"
#include "devtalk/device_service.h"
#include "devtalk/print_popups.h"
#include "oemdev.h"
#include "plat/types.h"
#include "plat/user.h"

// The popup parameter block of the user authentication dialogs ("PPOP",
// version 1); the work block holds it and the dialogs' shared undo copy.
struct AuthPopupBlock {
  char szMagic[4];
  UINT32 dwVersion;
  UINT32 dwWorkKind;  // 1: pWork is valid
  void* pWork;
  UINT32 nPointers;   // how many of the pointers below are given (4)
  OEMDEV* pSettings;
  DevOptionArea* pArea;
  HANDLE* pPrinter;
  DeviceServiceComBlock* pComBlock;
};
static_assert(offsetof(AuthPopupBlock, pWork) == 16 && offsetof(AuthPopupBlock, nPointers) == 24 &&
              offsetof(AuthPopupBlock, pSettings) == 32 && offsetof(AuthPopupBlock, pComBlock) == 56);

// Runs the User Settings dialog over OWNER for the sheet of PAGE: 1 for OK,
// 2 for Cancel (the settings as they were at the opening).
DWORD RunUserSettingsDialog(HWND owner, const void* page);

ZEMRA_EXPORT INT_PTR CALLBACK UserSettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR CALLBACK UserSettingSecurityDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR CALLBACK UserAuthenticDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR CALLBACK AuthServerSettingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Print-start popups: 1 for OK, 2 for Cancel, 5 when the popup cannot be
// shown (the fax kit has no secure-print popup).
ZEMRA_EXPORT DWORD Popup_UserSettingSecurityDlg(SecurePrintPopupArgs* args);
ZEMRA_EXPORT DWORD Popup_UserAuthenticDlg(UserAuthPopupArgs* args);
