// The device talk that pages and dialogs start themselves: the check of
// entered credentials behind the dialogs' Verify buttons, the texts of the
// login results, and the fetches of the device's lists (copy-protect
// patterns, header and footer programs, overlays, colour profiles) that the
// pages show. Unlike the exports, these routines tell the user about
// failures with the model's messages.
#pragma once

#include <string>

#include "dev_settings.h"
#include "devtalk/device_service.h"
#include "oemdev.h"
#include "plat/types.h"

// The text of the login result CODE with the device's DETAIL name (the
// first matching row of the result table; message 424 when none has a
// text).
std::u16string GetAuthResultMessage(INT32 code, LPCSTR detail);
// The text of the result table's row with message number N; empty when the
// table has no such row or the model no such message.
std::u16string GetAuthMessageById(INT32 n);

// The Basic page's authentication button: asks the device afresh for its
// authentication capability (applied to AREA with automatic acquisition
// on) and brings the sheet's middle-server answers and the stored user type
// in line with what the device and the model now say.
void QueryDeviceAuthSetting(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area,
                            BYTE* sheetUi, OEMDEV* settings);

// Checks the credentials of SETTINGS on the device: the login's result code
// (0 accepted), with the device's detail name in DETAIL (at most size - 1
// characters); 0 when the printer's address cannot be found, 1 when no
// session could be opened.
DWORD VerifyUserOnDevice(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area,
                         const OEMDEV* settings, LPSTR detail, DWORD size, BOOL useInterim);

// The device's lists, fetched with the driver user password of the sheet in
// driver-account mode, else after the automatic login. The copy-protect
// patterns (388 bytes) and the colour profiles (5,364 bytes) go to LIST; the
// header and footer programs and the overlays go to their places in the
// sheet's UI state (113,284 bytes), with their fetched flags. 1 when the
// list was fetched; a failure is shown to the user with the message the
// routine gives for it.
BOOL FetchDeviceCopyProtectList(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area,
                                OEMDEV* settings, BYTE* sheetUi, BYTE* list);
BOOL FetchDeviceHeaderFooterList(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area,
                                 OEMDEV* settings, BYTE* sheetUi);
BOOL FetchDeviceOverlayList(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area,
                            OEMDEV* settings, BYTE* sheetUi);
BOOL FetchDeviceOverlayListNotify(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area,
                                  OEMDEV* settings, BYTE* sheetUi);
BOOL FetchDeviceProfileList(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area,
                            OEMDEV* settings, BYTE* sheetUi, BYTE* list);
