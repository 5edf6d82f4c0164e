// The device talk that pages and dialogs start themselves: the check of
// entered credentials behind the dialogs' Verify buttons, the texts of the
// login results, and the fetches of the device's lists (copy-protect
// patterns, header and footer programs, overlays, colour profiles) that the
// pages show. Unlike the exports, these routines tell the user about
// failures with the model's messages.
#pragma once

#include <vector>

#include <string>

#include "dev_settings.h"
#include "devtalk/device_service.h"
#include "oemdev.h"
#include "plat/types.h"

// The acquisition request of the Configure page: the device's answers for
// every device option of the model and every tray but the automatic one
// (at most 10), what the acquisition did with the authentication
// capability, and the device's encryption setting (64 bytes: type text,
// then the key at 32).
struct DeviceOptionRequest {
  UINT32 nOptions;
  BYTE* pOptions;  // nOptions entries of 64 bytes: option key, answer
  UINT32 nTrays;
  BYTE* pTrays;    // nTrays entries of 228 bytes: tray key, six answers, 4 bytes
  INT32 bAuthChanged;
  INT32 bKeyAcquired;
  BYTE* pKeyAnswer;
};

// Builds the request from the model's lists (writing the tray keys and
// numbers into AREA's tray table); 0 when memory is short.
BOOL BuildDeviceOptionRequest(DeviceOptionRequest* request, DevOptionArea* area);
// Frees what the request holds and empties it; safe on an empty request.
void FreeDeviceOptionRequest(DeviceOptionRequest* request);

// The Configure page's acquisition of device information into REQUEST: 1
// when the device was asked, 0 when it cannot be; tells the user only of a
// refused login or a wrong driver user password.
BOOL AcquireDeviceInfo(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area,
                       OEMDEV* settings, BYTE* sheetUi, DeviceOptionRequest* request);
// The acquisition the user confirmed: every failure is told; a device of
// another machine type than the one selected is taken only when the user
// agrees (*declined otherwise; *reset when the options were reset to the
// model's defaults for it); *capabilityChanged when the device's
// authentication capability moved an option. 1 when done or declined.
BOOL ReacquireDeviceInfo(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area,
                         OEMDEV* settings, BYTE* sheetUi, DeviceOptionRequest* request, BOOL* declined,
                         BOOL* reset, BOOL* capabilityChanged);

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

// The device's abbreviated-dial entries of type "Fax", in device order, at
// most CAPACITY (2,000 when 0 or more): a session of its own with the
// printer's credentials; a refused login says so (message 441). 0 when the
// device could not be asked.
BOOL FetchDeviceFaxAbbrEntries(HWND owner, HANDLE printer, const OEMDEV* settings, const DevOptionArea* area,
                               size_t capacity, std::vector<std::vector<BYTE>>* entries);

// The device's lists for a page or dialog of a sheet: the printer, the
// sheet's communication block, device options, private settings and UI
// state come from the page context CTX. LIST receives the copy-protect
// patterns (388 bytes) or the colour profiles (5,364 bytes); the header and
// footer programs and the overlays go to their places in the sheet.
enum class SheetDeviceList { kCopyProtect, kHeaderFooter, kOverlay, kOverlayNotify, kProfile };
BOOL FetchSheetDeviceList(HWND owner, const void* ctx, SheetDeviceList kind, BYTE* list = nullptr);
