// The device-dependent library's life cycle and the exports that answer a
// constant.
#include "ddproc.h"
#include "device_library_exports.h"

#include <cstring>

#include "device_dialogs.h"
#include "dialog_data.h"
#include "mib_queries.h"
#include "model_data_file.h"
#include "plat/user.h"
#include "snmp_api.h"

HINSTANCE g_hDDInstance;
HMODULE g_hDlgTemplateLib;

namespace {

bool g_attached;

std::u16string FileBeside(LPCWSTR dir, const char16_t* suffix) {
  return std::u16string(dir ? dir : u"") + ZEMRA_DD_KIT + suffix;
}

// The value of KEY in the model's "FeatureSetting" pairs: a count and the
// offset of 64-byte {key, value} pairs at the table's first display entry.
bool ReadFeatureSetting(ModelDataFile* f, LPCSTR key, char value[32]) {
  const DWORD at = FindModelDataTable(f, "FeatureSetting");
  ModelTableInfo info{};
  if (!at || !ReadModelTableInfo(f, at + kModelTableInfoOffset, &info) || info.count == 0) return false;
  DWORD first = 0, head[3] = {};
  if (!ReadModelDataDword(f, info.dwDisplayOrder, &first) || !ReadModelDataBlock(f, first, sizeof head, head))
    return false;
  const DWORD limit = f->cbImage / 64;  // bounded by what the file can hold
  for (DWORD i = 0; i < head[0] && i < limit; ++i) {
    char pair[64];
    if (!ReadModelDataBlock(f, head[2] + i * 64, sizeof pair, pair)) return false;
    pair[31] = pair[63] = 0;
    if (ModelNameEquals(pair, key)) {
      std::memcpy(value, pair + 32, 32);
      return true;
    }
  }
  return false;
}

}  // namespace

void AttachDeviceLibrary(LPCWSTR dir) {
  if (g_attached) return;
  g_attached = true;
  BindSnmpApi();
  // The dialog-template library by its full path beside this library.
  g_hDlgTemplateLib = LoadLibraryW(FileBeside(dir, u"_S.DLL").c_str());
  // The dialogs' data, from the model data beside the library (built-in
  // tables without it), is built when a dialog first needs it: most loads
  // open no device dialog.
  devdlg::DeferDeviceDialogData(dir);
  // The profile queries read the model's device-link switch; without the
  // file it stays off.
  if (ModelDataFile* f = OpenModelDataFile(FileBeside(dir, u"_D.WRB").c_str())) {
    char value[32] = {};
    g_bMibUseDeviceLinkProfile = ReadFeatureSetting(f, "UseDeviceLinkProfile", value) && ModelNameEquals(value, "Enable");
    CloseModelDataFile(f);
  }
}

void DetachDeviceLibrary() {
  if (!g_attached) return;
  UnbindSnmpApi();
  if (g_hDlgTemplateLib) FreeLibrary(g_hDlgTemplateLib);
  g_hDlgTemplateLib = nullptr;
  devdlg::FreeDeviceDialogData();
  g_bMibUseDeviceLinkProfile = 0;
  g_attached = false;
}

// Library entry: attach never fails; thread notifications change nothing.
ZEMRA_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_hDDInstance = instance;
    WCHAR path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(instance, path, MAX_PATH);
    std::u16string dir(path, n < MAX_PATH ? n : 0);
    const size_t cut = dir.find_last_of(u"/\\");
    dir = cut == std::u16string::npos ? std::u16string() : dir.substr(0, cut + 1);
    AttachDeviceLibrary(dir.c_str());
  } else if (reason == DLL_PROCESS_DETACH) {
    DetachDeviceLibrary();
  }
  return TRUE;
}

// Exports that answer a constant whatever they are given.
ZEMRA_EXPORT INT DDProc_CheckPPSSettingChangeCBTray() { return 0; }
ZEMRA_EXPORT INT DDProc_CheckStopEntryPaper() { return 0; }
ZEMRA_EXPORT INT DDProc_CheckStopPBCoverTray() { return 0; }
ZEMRA_EXPORT INT DDProc_Chk_AvailablePunch(INT32, const void*, UINT, INT32, INT32, const DeviceOptionEntry*) { return 1; }
ZEMRA_EXPORT INT DDProc_Chk_AvailableStaple(const void*, UINT, INT32, INT32) { return 1; }
ZEMRA_EXPORT INT DDProc_Chk_ChangeMessage_Punch(const void*, UINT, INT32, INT32) { return 1; }
ZEMRA_EXPORT INT DDProc_Chk_ChangeMessage_Staple(const void*, UINT, INT32, INT32) { return 1; }
ZEMRA_EXPORT INT_PTR DDProc_FeatureNameItemTable() { return 0; }
ZEMRA_EXPORT INT_PTR DDProc_FeatureNameValuePtr() { return 0; }
ZEMRA_EXPORT INT DDProc_lGetMaxCheckValue() { return 0; }
ZEMRA_EXPORT INT DDProc_InfinitePaperStatus() { return 0; }
ZEMRA_EXPORT INT DDProc_EntryPaperNameStatus() { return 0; }
ZEMRA_EXPORT INT SetChildInfo() { return 0; }

// Every message of the user-interface library's dialogs comes here first:
// the colour setting templates run their member's procedure; on the
// Configure page a click on the media button opens the tray media dialog.
// Anything else is left to the dialog (result 0, handled flag untouched).
ZEMRA_EXPORT INT_PTR DDProc_DlgProc(INT32 templateId, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    INT32* handled) {
  INT_PTR result = 0;
  if (devdlg::ColorSettingMessage(templateId, window, message, wParam, lParam, handled, &result)) return result;
  constexpr INT32 kConfigurePage = 156;
  constexpr UINT32 kMediaButtonClick = 1847;
  if (templateId == kConfigurePage && message == WM_COMMAND && UINT32(wParam) == kMediaButtonClick)
    if (void* context = reinterpret_cast<void*>(GetWindowLongPtrW(window, DWLP_USER)))
      return OpenTrayMediaSettingDlg(window, context, handled);
  return 0;
}
