// The device talk at the moments the driver needs the device's answers:
// printer initialisation, the opening of the document and printer sheets,
// the creation of a job's device context and print start. Each export finds
// the device's address, reads the installed options when asked, opens its
// own session, keeps the middle-server values current, maps the device's
// authentication capability onto the device options, logs in with the
// stored credentials (or uses the driver account), fetches what it came for
// and ends the session. Clear passwords live only in local buffers that are
// wiped before they go out of scope.
#pragma once

#include <cstddef>
#include <type_traits>

#include "dev_settings.h"
#include "device_library_exports.h"
#include "fax_kit_exports.h"
#include "devtalk/device_service.h"
#include "files/middle_server.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "oemdev.h"
#include "plat/types.h"
#include "settings/sheet_context.h"

// The login modes of LoginToDevice.
inline constexpr int kLoginAutomatic = 0, kLoginVerify = 1;

// The device talk's own record in a sheet's UI state (SheetUiState, at
// sheet::kUiDeviceTalk): what the sheet exports keep between calls for one
// property sheet. The sheet's printer address and the fetched device lists
// live at their places in the UI state (settings/sheet_context.h).
#pragma pack(push, 1)
struct SheetDeviceTalk {
  UINT32 bCredentialsLoaded;  // LoadUserCredentials ran for the sheet
  UINT32 bInterimCopied;      // "InterimUI" was copied to "InterimUITmp"
  UINT32 nLastUpdateCount;
  WCHAR szDriverUserPassword[73];  // as typed on the Configure page
  BYTE reserved[2];
  MiddleServerAuthRecord InterimRecord;
  // The Configure page's acquisition.
  UINT32 bAcquisitionStarted;
  UINT32 bDeviceAnswered;
  UINT32 bOnUsb;
  PrinterStatusBlock* pUsbStatus;  // from the device-dependent library; released by it
  // The page-init check of the User Settings prompt and the authentication
  // warning, each done once per sheet.
  UINT32 bUserSettingsPrompted;
  UINT32 bAuthenticationWarned;
  // The Vista kit's one redraw of the sheet's frame after the device talk
  // of the sheet's start (its waiting window may have drawn over it).
  UINT32 bFrameRedrawWanted;
  UINT32 bFrameRedrawPosted;
};
#pragma pack(pop)
static_assert(sheet::kUiDeviceTalk + sizeof(SheetDeviceTalk) <= sheet::kUiStateBytes);

// The fax kit's sheet UI state (78,744 bytes) has a layout of its own that
// gives these fields and the device lists no place: there the sheet's device
// talk keeps nothing between calls and fetches no lists into the sheet.
#if defined(KIT_S)
inline constexpr bool kSheetHoldsDeviceTalk = false;
#else
inline constexpr bool kSheetHoldsDeviceTalk = true;
#endif

// The record in the UI state UI (113,284 bytes); null without one, and in
// the fax kit.
SheetDeviceTalk* SheetDeviceTalkOf(BYTE* ui);

// Logs the session in with the credentials of the private settings.
// kLoginAutomatic is the device talk's own login (no credentials when the
// device takes none; else only for a registered user), kLoginVerify the
// check of entered credentials. Interim parameters of a middle-server login
// come from the per-user "InterimUITmp" when useInterim is set and the user
// is registered. 1 when the device accepted the login.
BOOL LoginToDevice(int mode, DeviceServiceSession* s, HANDLE printer, const OEMDEV* settings,
                   const DevOptionArea* area, BOOL useInterim, const ModelTable* mt = g_pModelTable,
                   const DeviceOptionEntry* list = g_pDeviceOptionTable);

// The device's encryption setting through the session (the driver form
// when PASSWORD is given), stored in AREA: 1 when a key was stored.
BOOL FetchAndStoreDeviceKey(DeviceServiceSession* s, HANDLE printer, LPCSTR driverPassword, DevOptionArea* area);

// Driver-account mode: the model takes the driver user password and the
// device's configuration answer accepts it.
BOOL IsDriverAccountMode(const DeviceServiceSession* s, const ModelTable* mt = g_pModelTable);
// The job needs the device's key: secure print, user authentication,
// account track, or copy protection of type 2 with its device option.
BOOL IsDeviceKeyNeeded(const OEMDEV* settings, const DevOptionArea* area, const ModelTable* mt = g_pModelTable);

ZEMRA_EXPORT DWORD Bidi_PrnterEvent_Initialize(HANDLE printer, LPCWSTR printerName, DeviceServiceComBlock* block,
                                               OEMDEV* settings, DevOptionArea* area);
ZEMRA_EXPORT DWORD Bidi_DocumentPropertySheets_Init(HANDLE printer, LPCWSTR printerName, DeviceServiceComBlock* block,
                                                    DevOptionArea* area, BYTE* sheetUi, OEMDEV* settings);
ZEMRA_EXPORT DWORD Bidi_DevicePropertySheets_Init(HANDLE printer, LPCWSTR printerName, DeviceServiceComBlock* block,
                                                  DevOptionArea* area, BYTE* sheetUi, OEMDEV* settings,
                                                  BOOL* optionsChanged, BOOL* traysChanged, BOOL* keyFetched);
ZEMRA_EXPORT DWORD Bidi_DocumentEvent_CreateDC(HANDLE printer, LPCWSTR printerName, DevOptionArea* area);
ZEMRA_EXPORT DWORD Bidi_PrintStart_GetAuthCapability(HANDLE printer, LPCWSTR printerName, DeviceServiceComBlock* block,
                                                     DevOptionArea* area, LPSTR address, DWORD size);
ZEMRA_EXPORT DWORD Bidi_PrintStart_VerifyAndEncryptKey(HANDLE printer, LPCSTR address, DeviceServiceComBlock* block,
                                                       OEMDEV* settings, DevOptionArea* area, LPSTR detail,
                                                       DWORD size, DWORD useInterim);
ZEMRA_EXPORT DWORD Bidi_PrintStart_GetEncryptionKey(HANDLE printer, LPCSTR address, DeviceServiceComBlock* block,
                                                    OEMDEV* settings, DevOptionArea* area);
ZEMRA_EXPORT DWORD Bidi_PrintStart_IsCommunicate(HANDLE printer, DevOptionArea* area, DeviceServiceComBlock* block,
                                                 LPCSTR address, DWORD* authType);

#if defined(KIT_S)
static_assert(std::is_same_v<decltype(Bidi_PrnterEvent_Initialize), fax_bidi::PrinterEventInitialize> &&
              std::is_same_v<decltype(Bidi_DevicePropertySheets_Init), fax_bidi::DevicePropertySheetsInit> &&
              std::is_same_v<decltype(Bidi_PrintStart_VerifyAndEncryptKey), fax_bidi::VerifyAndEncryptKey> &&
              std::is_same_v<decltype(Bidi_PrintStart_GetEncryptionKey), fax_bidi::GetEncryptionKey>);
#endif
