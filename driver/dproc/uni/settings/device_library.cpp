/*
 * Loads one optional library at run time and keeps its module handle and entry addresses in
 * file-wide state until it is unbound. Binding fills a table indexed by DeviceEntryId, lookups
 * read from that table, and the dialog hook is one such lookup followed by a call. Callers get
 * null or false while nothing is bound.
 */
#include "settings/device_library.h"

const char* const kDeviceEntryNames[kDeviceEntryCount] = {
    "DrawPrinterView",
    "MIB_IsAccessOK",
    "MIB_IsModelOK",
    "MIB_OptionRequest",
    "MIB_MrkSupRequest",
    "MIB_OverlayRequest",
    "MIB_FreeOverlayInfo",
    "MIB_ProfileRequest",
    "MIB_FreeProfileInfo",
    "GET_MrkSupItemList",
    "DrawLogoImage",
    "DrawLogoVersionTab",
    "DDProc_DeviceCapabilities",
    "DDProc_DlgProc",
    "DDProc_FeatureNameItemTable",
    "DDProc_FeatureNameValuePtr",
    "DDProc_GetPrinterIPAddress",
    "DDProc_IsEnableBdcLib",
    "DDProc_GetPrinterInfo_MIB",
    "DDProc_GetPrinterInfo_MIB2",
    "DDProc_GetPrinterStatus_USB",
    "DDProc_DeletePrinterStatus_USB",
    "DDProc_IsSupportModel_USB",
    "DDProc_OptionRequest_USB",
    "DDProc_InputTrayStatus_USB",
    "DDProc_Chk_AvailableStaple",
    "DDProc_Chk_AvailablePunch",
    "DDProc_Chk_ChangeMessage_Staple",
    "DDProc_Chk_ChangeMessage_Punch",
};

namespace {

HMODULE g_hDeviceLib;
FARPROC g_DeviceEntries[kDeviceEntryCount];

}  // namespace

void BindDeviceLibrary(LPCWSTR path) {
  if (g_hDeviceLib || !path) return;
  g_hDeviceLib = LoadLibraryW(path);
  if (!g_hDeviceLib) return;
  // Slot i is filled from name i, so a name out of step with the enum would be called through the
  // wrong function type.
  for (int i = 0; i < kDeviceEntryCount; ++i) g_DeviceEntries[i] = GetProcAddress(g_hDeviceLib, kDeviceEntryNames[i]);
}

void UnbindDeviceLibrary() {
  for (FARPROC& f : g_DeviceEntries) f = nullptr;
  if (g_hDeviceLib) FreeLibrary(g_hDeviceLib);
  g_hDeviceLib = nullptr;
}

HMODULE DeviceLibraryModule() { return g_hDeviceLib; }

FARPROC DeviceLibraryEntry(DeviceEntryId id) {
  return id >= 0 && id < kDeviceEntryCount ? g_DeviceEntries[id] : nullptr;
}

bool OfferDeviceDialogHook(INT32 templateId, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                           INT_PTR* result) {
  auto hook = DeviceLibraryFunction<DeviceDialogHookFn>(kDDProc_DlgProc);
  if (!hook) return false;
  // The hook reports through handled whether it took the message, so an answer of 0 can still
  // count as handled.
  INT32 handled = 0;
  const INT_PTR r = hook(templateId, dialog, message, wParam, lParam, &handled);
  if (!handled) return false;
  if (result) *result = r;
  return true;
}
