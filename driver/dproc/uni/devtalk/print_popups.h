// The middle-server authentication popup that the UI plug-ins and the fax UI
// core open at print start (the entries the device's middle-server setting
// asks for; its dialog is built in memory, middle_server_dialog.h), and the
// page-init check of the document sheets. The other credential dialogs are
// in credential_dialogs.h.
#pragma once

#include "dev_settings.h"
#include "devtalk/device_service.h"
#include "files/middle_server.h"
#include "oemdev.h"
#include "plat/types.h"
#include "plat/user.h"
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

// The device's authentication kind for the authentication dialogs: 1 the
// device itself, 2 a general server, 3 a middle server (when the model takes
// one), else 0.
int PopupAuthKind(const DevOptionArea* area, const ModelTable* mt);
// Verify: the credentials as stored in S checked on the device, the result
// shown in a message box (none when the result has no text).
void ShowVerifyResult(HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area, OEMDEV* s, BOOL useInterim);

// The page-init check, once per sheet at the first page that starts: opens
// the User Settings dialog when the device fixes secure print and no ID is
// set yet (unless the sheet came from a settings file or the device asks at
// printing), and warns when the device authenticates users but the settings
// hold no usable user. Clears the settings' import marker.
void PromptUserSettingsOnce(HWND pageWindow, const void* page);

// The private message by which the Vista kit's page-init check asks the
// page to redraw its sheet's frame (once per sheet), and its handler: the
// parent's whole window, frame included, redrawn and erased at once when the
// sheet's device talk asked for it.
inline constexpr UINT kMsgRedrawSheetFrame = WM_APP + 500;
void RedrawSheetFrame(HWND pageWindow);

ZEMRA_EXPORT DWORD Popup_MiddleServerAuthenticDlg(MiddleServerPopupArgs* args);
