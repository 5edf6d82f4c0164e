// The settings import and export exports: a printer's settings to and from
// settings files, the default settings, the fixed settings, and the texts of
// their result codes.
#pragma once

#include <string>
#include <vector>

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

// The buffers that hold a PersonalInfo file's text and its values in the
// clear while SPRINST_PersonalInfoImport reads it: each is sized before it is
// used (no reallocation leaves a copy behind) and cleared before the import
// returns.
struct PersonalInfoBuffers {
  std::vector<char> file;        // the file's bytes, for the line reader
  std::vector<char16_t> text;    // the same decoded from code page 1252
  std::vector<char16_t> value;   // the value being taken (1025 units)
  std::vector<BYTE> password;    // a password in code page 1252, then its cipher text (82 bytes)
  PersonalInfoBuffers();
  void Clear();
};
// SPRINST_PersonalInfoImport with the caller's buffers.
DWORD PersonalInfoImport(LPCSTR printer, LPCSTR path, PersonalInfoBuffers* buffers);

// Whether settings files and preset bodies of this kit carry the user's
// colour profile lists (the Vista and fax kits keep them out).
BOOL SettingsFilesCarryColourProfiles();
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
// The platform tag the Vista kit's settings files and presets carry: the
// printer driver's version ("Windows NT x86 Version-2" or "-3"), empty when
// the driver cannot be read or has another version.
std::u16string GetDriverPlatformTag(HANDLE printer);
