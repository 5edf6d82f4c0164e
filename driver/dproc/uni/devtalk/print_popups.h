// The popups that the UI plug-ins and the fax UI core open at print start:
// the secure-print User Setting popup (ID and password), the middle-server
// authentication popup (the entries the device's middle-server setting asks
// for) and the user authentication popup (user and department), and the
// document sheet's User Settings dialog. Their dialog windows are not built yet: each popup
// shows its fields to the platform's modal hook (print_popup_fields.h), so
// a host or a test answers as the user would, and the popup does the rest
// itself: it validates, enciphers and stores the answers, or puts
// everything back on Cancel. With nobody to answer, the popup counts as
// cancelled. Clear passwords in the fields are wiped before the popup ends.
#pragma once

#include "dev_settings.h"
#include "devtalk/device_service.h"
#include "files/middle_server.h"
#include "oemdev.h"
#include "plat/types.h"
#include "print_popup_fields.h"

// Popup results.
inline constexpr DWORD kPopupOk = 1, kPopupCancel = 2, kPopupNotShown = 5;

struct SecurePrintPopupArgs {
  OEMDEV* settings;
  DevOptionArea* area;
  HANDLE* printer;
};

struct MiddleServerPopupArgs {
  OEMDEV* settings;
  DevOptionArea* area;
  HANDLE* printer;
  DeviceServiceComBlock* block;
};

struct UserAuthPopupArgs {
  OEMDEV* settings;
  DevOptionArea* area;
  HANDLE* printer;
  DeviceServiceComBlock* block;
};

static_assert(kMiddleServerFieldItems == kMiddleServerMaxItems);

// Checks the entries of FIELDS against the items of SETTING: the index of
// the first item that fails, or -1. Hidden and disabled items are skipped.
int CheckMiddleServerEntries(const MiddleServerSetting* setting, const MiddleServerDialogFields* fields);

// The User Settings dialog of a document sheet (PAGE is the page context):
// the secure-print ID and password (enciphered) and the document box's file
// name and number of the sheet's settings, by output method. 1 for OK, 2
// for Cancel (the settings as they were at the opening).
DWORD RunUserSettingsDialog(const void* page);

// The page-init check, once per sheet at the first page that starts: opens
// the User Settings dialog when the device fixes secure print and no ID is
// set yet (unless the sheet came from a settings file or the device asks at
// printing), and warns when the device authenticates users but the settings
// hold no usable user. Clears the settings' import marker.
void PromptUserSettingsOnce(HWND pageWindow, const void* page);

ZEMRA_EXPORT DWORD Popup_UserSettingSecurityDlg(SecurePrintPopupArgs* args);
ZEMRA_EXPORT DWORD Popup_MiddleServerAuthenticDlg(MiddleServerPopupArgs* args);
ZEMRA_EXPORT DWORD Popup_UserAuthenticDlg(UserAuthPopupArgs* args);
