// The settings import and export exports: a printer's settings to and from
// settings files, the default settings, the fixed settings, and the texts of
// their result codes.
#pragma once

#include "dev_settings.h"
#include "files/settings_file.h"
#include "model/device_options.h"
#include "model_data_file.h"
#include "oemdev.h"
#include "plat/spooler.h"
#include "plat/types.h"

// Result codes of the exports.
enum SettingsResultCode : DWORD {
  kSettingsOk = 0,
  kSettingsNoPrinter = 1,
  kSettingsNoDevmode = 2,
  kSettingsStoreFailed = 3,
  kSettingsDevOptionRead = 4,
  kSettingsDevOptionWrite = 5,
  kSettingsNoMemory = 6,
  kSettingsFileRead = 7,
  kSettingsFileWrite = 8,
  kSettingsDefaultWrite = 9,
  kSettingsOtherModel = 10,
  kSettingsOtherLanguage = 11,
  kSettingsOtherVersion = 13,
  kSettingsPersonalInfo = 14,
  kSettingsFixWrite = 15,
};

extern "C" {
OEMDEV* FindOEMDevPtr(DEVMODEW* dm);
DWORD SPRINST_SettingExport(LPCSTR printer, LPCSTR path);
DWORD SPRINST_SettingImport(LPCSTR printer, LPCSTR path);
DWORD SPRINST_PersonalInfoImport(LPCSTR printer, LPCSTR path);
DWORD SPRINST_DefaultSetting(LPCSTR printer, LPCSTR path);
DWORD SPRINST_FixSetting(LPCSTR printer, LPCSTR path);
LPCWSTR SPRINST_GetErrorMsg(DWORD code);
}

void LoadSettingsErrorMessages(ModelDataFile* f);
void FreeSettingsErrorMessages();
DWORD ReadPrinterDevOption(HANDLE printer, DevOptionArea* out);
DWORD CheckSettingsFileIdentity(HANDLE printer, const DecodedPreset* block);
BOOL ClampListSelections(INT32 forms, INT32 publicWm, INT32 privateWm, OEMDEV* s);
// Device collation: by the model's Collate rule, always, or when a hard disk
// or memory card is installed.
BOOL IsStorageOptionAvailable(const ModelTable* mt, const DeviceOptionEntry* table, const DevOptionArea* area);
// The identity of a settings file made by this driver for the printer.
void FillSettingsFileIdentity(HANDLE printer, PresetHeader* h);
