// Binding of the device-dependent library (the _D library of the same kit,
// beside this one). Every entry is optional: a missing library or a missing
// name leaves that entry null and its feature off.
#pragma once

#include "dev_settings.h"
#include "device_library_exports.h"
#include "model/model_table.h"
#include "plat/kernel.h"
#include "plat/types.h"

enum DeviceEntryId {
  kDrawPrinterView,
  kMIB_IsAccessOK,
  kMIB_IsModelOK,
  kMIB_OptionRequest,
  kMIB_MrkSupRequest,
  kMIB_OverlayRequest,
  kMIB_FreeOverlayInfo,
  kMIB_ProfileRequest,
  kMIB_FreeProfileInfo,
  kGET_MrkSupItemList,
  kDrawLogoImage,
  kDrawLogoVersionTab,
  kDDProc_DeviceCapabilities,
  kDDProc_DlgProc,
  kDDProc_FeatureNameItemTable,
  kDDProc_FeatureNameValuePtr,
  kDDProc_GetPrinterIPAddress,
  kDDProc_IsEnableBdcLib,
  kDDProc_GetPrinterInfo_MIB,
  kDDProc_GetPrinterInfo_MIB2,
  kDDProc_GetPrinterStatus_USB,
  kDDProc_DeletePrinterStatus_USB,
  kDDProc_IsSupportModel_USB,
  kDDProc_OptionRequest_USB,
  kDDProc_InputTrayStatus_USB,
  kDDProc_Chk_AvailableStaple,
  kDDProc_Chk_AvailablePunch,
  kDDProc_Chk_ChangeMessage_Staple,
  kDDProc_Chk_ChangeMessage_Punch,
  kDeviceEntryCount
};
static_assert(kDeviceEntryCount == 29);

// The export names, in DeviceEntryId order.
extern const char* const kDeviceEntryNames[kDeviceEntryCount];

// Answers a capability index for Prc_DeviceCapabilities: non-zero when it
// answered, with the answer in *result.
using DDProcDeviceCapabilitiesFn = decltype(&DDProc_DeviceCapabilities);

// Loads the library from PATH (full path) and looks up every entry; does
// nothing when already bound. Unbind frees it and clears every entry.
void BindDeviceLibrary(LPCWSTR path);
void UnbindDeviceLibrary();

HMODULE DeviceLibraryModule();
// The bound entry, null when the library or the name is missing.
FARPROC DeviceLibraryEntry(DeviceEntryId id);

// The device library's dialog hook (DDProc_DlgProc) sees a dialog's message
// first: true when it handled the message, with its answer in *result.
using DeviceDialogHookFn = decltype(&DDProc_DlgProc);
bool OfferDeviceDialogHook(INT32 templateId, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                           INT_PTR* result);

template <class Fn>
Fn DeviceLibraryFunction(DeviceEntryId id) {
  return reinterpret_cast<Fn>(DeviceLibraryEntry(id));
}
