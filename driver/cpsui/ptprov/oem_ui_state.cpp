#include "oem_ui_state.h"

#include <cstring>
#include <vector>

#include "base/vendor_name.h"
#include "dev_settings.h"
#include "files/cipher.h"
#include "model/auth_messages.h"
#include "model/default_settings.h"
#include "model/device_options.h"
#include "model/fixed_tables.h"
#include "model/library_state.h"
#include "model/locale_paper.h"
#include "model/model_table.h"
#include "model_data_file.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"

namespace oemui {

HMODULE g_hModule = nullptr;
HMODULE g_hDlgResInst = nullptr;
LONG g_cServerLocks = 0;

namespace {

std::u16string g_dir;
// Messages 7 and 281 of the model's messages.
WCHAR g_szGeneralMessages[2][kMessageSlotUnits] = {};
// The applications for which a device context is created without the
// settings check, read once per process.
std::vector<std::u16string> g_NoCheckCreateDCApps;
bool g_NoCheckCreateDCLoaded = false;

// The model data of the plug-in's kit: the model table, the vendor name, the
// default settings record with the locale's paper and measurement units,
// the device options, the cipher configuration, the media-type lists and
// the authentication-result messages.
void LoadModelData() {
  ModelDataFile* f = OpenModelDataFile(KitFilePath(g_dir.c_str(), u"_D.WRB").c_str());
  if (!f) return;  // the model table stays null, the vendor name its default
  ReadServiceSettings(f);  // the vendor name of "RegistryKeySetting" among them
  g_pModelTable = BuildModelTable(f);
  if (!g_pModelTable) {
    CloseModelDataFile(f);
    return;
  }
  const std::string paperKey = GetLocaleDefaultPaperKey(g_pModelTable, f);
  LoadDefaultDocSettings(f, g_pModelTable, paperKey.c_str());
  const BYTE inch = IsInchLocale() ? 1 : 0;
  g_DefaultDocSettings.byUnitInUserDefPaper = inch;
  g_DefaultDocSettings.byUnitOutUserDefPaper = inch;
  g_DefaultDocSettings.byBindingUnit = inch;
  g_DefaultDocSettings.byImageShiftUnit = inch;
  g_pDeviceOptionTable = ReadDeviceOptionTable(f, g_pModelTable);
  LoadExtraDefaults(f, paperKey.c_str());
  ReadCipherConfig(f);
  g_pMediaTypeLists = BuildMediaTypeLists(f);
  LoadAuthResultMessages(f);
  ReadMessagePair(f, 7, 281, g_szGeneralMessages[0], g_szGeneralMessages[1]);
  if (!g_NoCheckCreateDCLoaded) {
    ReadNoCheckCreateDCList(f, &g_NoCheckCreateDCApps);
    g_NoCheckCreateDCLoaded = true;
  }
  CloseModelDataFile(f);
  // The locale's paper as the user-interface library applies it, so both
  // start from the same default record.
  ApplyLocaleDefaultPaperFromModelFile();
  g_DefaultDocSettings.dwChecksum = ComputeSettingsChecksum(&g_DefaultDocSettings);
}

}  // namespace

std::u16string PluginDir() { return g_dir; }

std::u16string SiblingPath(const char16_t* fileName) { return g_dir + fileName; }

std::u16string KitSiblingPath(const char16_t* suffix) { return KitFilePath(g_dir.c_str(), suffix); }

bool HasModelData() { return g_pModelTable != nullptr; }

const WCHAR* GeneralMessage(INT32 n) {
  const WCHAR* text = n == 7 ? g_szGeneralMessages[0] : n == 281 ? g_szGeneralMessages[1] : nullptr;
  return text && text[0] ? text : nullptr;
}

const std::vector<std::u16string>& NoCheckCreateDCApps() { return g_NoCheckCreateDCApps; }

void AttachPlugin(HMODULE self, LPCWSTR dir) {
  g_hModule = self;
  g_dir = dir ? dir : u"";
  SetLibraryAttached(g_dir.c_str());
  InitCommonControls();
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  g_hDlgResInst = LoadLibraryW(KitSiblingPath(u"_S.DLL").c_str());
  InitBuiltInDocSettings(&g_DefaultDocSettings);
  ResetVendorName();
  g_DefaultDevOption = BuiltinDevOptionArea();
  std::memset(g_szGeneralMessages, 0, sizeof g_szGeneralMessages);
  LoadModelData();
}

void DetachPlugin() {
  if (g_hDlgResInst) FreeLibrary(g_hDlgResInst);
  g_hDlgResInst = nullptr;
  FreeModelTable();
  g_pModelTable = nullptr;
  FreeDeviceOptionTable(g_pDeviceOptionTable);
  g_pDeviceOptionTable = nullptr;
  FreeMediaTypeLists(g_pMediaTypeLists);
  g_pMediaTypeLists = nullptr;
  FreeAuthResultMessages();
  std::memset(g_szGeneralMessages, 0, sizeof g_szGeneralMessages);
  g_NoCheckCreateDCApps.clear();
  g_NoCheckCreateDCLoaded = false;
  ForgetInstanceKeys();
  ResetCipherConfig();
  SetLibraryAttached(nullptr);
}

}  // namespace oemui
