// Settings files and preset bodies: one INI document with an identity, the
// private settings record (section "OEMDEV") and the lists and device
// settings that go with them, moved in either direction between the document
// and a DecodedPreset working block.
//
// Reading treats the text as outside input: a count larger than the list it
// fills, a number that is not a decimal integer or does not fit its field, and
// a damaged hexadecimal password fail their key (ERROR_INVALID_DATA), so the
// caller can refuse the whole file before anything is stored. So does a list
// entry that the count promises and the document holds no key of: the file
// was cut short.
//
// A list the document does not carry (no "InterSheet%d" section, no count
// key of the watermark, order or overlay-form section) leaves the block's
// list as it was: null in a fresh block, so its caller stores nothing for
// it. A list the document carries is always allocated, even when empty.
#pragma once

#include <cstddef>

#include "dev_settings.h"
#include "files/ini_document.h"
#include "model_data_file.h"
#include "oemdev.h"
#include "plat/types.h"
#include "settings/paper_forms.h"
#include "settings/user_key.h"
#include "settings/watermark_lists.h"

inline constexpr DWORD kPresetMagic = 'Q' | ('Z' << 8) | ('E' << 16) | (DWORD('S') << 24);
inline constexpr int kCategoryFlags = 8;

#pragma pack(push, 1)
// The identity of a preset and of a settings file.
struct PresetHeader {
  DWORD dwMagic;
  DWORD dwVersion;
  WCHAR szName[32];
  WCHAR szComment[256];
  WCHAR szModel[32];
  WCHAR szDriverVersion[16];
  WCHAR szPlatform[32];
  WCHAR szLanguage[8];
  BYTE Category[kCategoryFlags];
  WORD wBuiltIn;
  WORD wIconShown;
  WORD wIconNumber;
  WORD wReserved;
  DWORD dwBodyLength;
};

struct ColourProfileList {
  void* pList;
  INT32 nSize;
  BYTE reserved[4];
};

// The working block of export, import, defaults and presets.
struct DecodedPreset {
  PresetHeader Header;
  BYTE reserved_780[4];
  OEMDEV* pSettings;                             // not owned
  InterSheetListBlock* pInterSheet[kInterSheetLists];  // owned
  BYTE* pForms;                                  // nForms x 1040 bytes, owned
  INT32 nForms;
  BYTE reserved_884[4];
  WMInfo* pPublicWm;
  INT32 nPublicWm;
  BYTE reserved_900[4];
  WMInfo* pPrivateWm;
  INT32 nPrivateWm;
  BYTE reserved_916[4];
  WMOrderRecord* pWmOrder;
  INT32 nWmOrder;
  BYTE reserved_932[4];
  ColourProfileList Profiles[2];
  void* pProfile3;
  INT32 nProfile3Size;
  DevOptionArea DevOption;
  CustomPaperBlock CustomPaper;
  BYTE reserved_2858[2];
  INT32 nExcelJobCtrl;
  const BYTE* pFixSetting;  // 260-byte fixed-setting list; not owned, may be null
};
#pragma pack(pop)
static_assert(sizeof(PresetHeader) == 780);
static_assert(offsetof(PresetHeader, szName) == 8 && offsetof(PresetHeader, szComment) == 72 &&
              offsetof(PresetHeader, szModel) == 584 && offsetof(PresetHeader, szDriverVersion) == 648 &&
              offsetof(PresetHeader, szPlatform) == 680 && offsetof(PresetHeader, szLanguage) == 744 &&
              offsetof(PresetHeader, Category) == 760 && offsetof(PresetHeader, wBuiltIn) == 768 &&
              offsetof(PresetHeader, wIconShown) == 770 && offsetof(PresetHeader, wIconNumber) == 772 &&
              offsetof(PresetHeader, dwBodyLength) == 776);
static_assert(sizeof(DecodedPreset) == 2872);
static_assert(offsetof(DecodedPreset, pSettings) == 784 && offsetof(DecodedPreset, pInterSheet) == 792 &&
              offsetof(DecodedPreset, pForms) == 872 && offsetof(DecodedPreset, nForms) == 880 &&
              offsetof(DecodedPreset, pPublicWm) == 888 && offsetof(DecodedPreset, pPrivateWm) == 904 &&
              offsetof(DecodedPreset, pWmOrder) == 920 && offsetof(DecodedPreset, Profiles) == 936 &&
              offsetof(DecodedPreset, pProfile3) == 968 && offsetof(DecodedPreset, DevOption) == 980 &&
              offsetof(DecodedPreset, CustomPaper) == 1956 && offsetof(DecodedPreset, nExcelJobCtrl) == 2860 &&
              offsetof(DecodedPreset, pFixSetting) == 2864);

inline constexpr DWORD kInterSheetPageBytes = 574;
inline constexpr DWORD kOverlayFormBytes = 1040;
inline constexpr DWORD kFixSettingBytes = 260;
inline constexpr DWORD kDriverPassBytes = 76;  // "PivotraDrvUserPass": cipher bytes, int16 length at 74

// Bounds of the lists a file can fill.
inline constexpr INT32 kMaxInterSheetPages = 999;
inline constexpr INT32 kMaxOverlayForms = 999;
inline constexpr INT32 kMaxPublicWatermarks = 30;
inline constexpr INT32 kMaxPrivateWatermarks = 20;
inline constexpr INT32 kMaxWatermarkOrder = 50;

// Model facts the sections depend on, read at library load.
struct SettingsFileModel {
  INT32 bPaperSourceTraySetting;  // "PaperSourceTraySetting" = "Enable"
};
extern SettingsFileModel g_SettingsFileModel;
void ReadSettingsFileModel(ModelDataFile* f);

// The driver user password read from "AcquistionSetting", held until the
// caller decides to store it (null side data: stored at once, as the
// section reader does when it is given a printer).
struct SettingsFileSideData {
  BOOL bHaveDriverPass;
  BYTE DriverPass[kDriverPassBytes];
};

// 1 when the fixed-setting list (int32 count, 64-byte {key, value} entries)
// holds the key, compared without regard to case.
BOOL FixSettingListHas(const BYTE* list, LPCSTR key);

BOOL SerializeOemDev(int direction, IniDocument* doc, int kind, OEMDEV* s, const BYTE* category, const BYTE* fixList);
BOOL SerializeIdentitySections(int direction, IniDocument* doc, const WCHAR* fallback, PresetHeader* header,
                               BOOL* tookFallback);
BOOL SerializeInterSheetLists(int direction, IniDocument* doc, DecodedPreset* block, const BYTE* category);
BOOL SerializeOverlayForms(int direction, IniDocument* doc, DecodedPreset* block, const BYTE* category);
BOOL SerializeWatermarkList(BOOL isPublic, int direction, IniDocument* doc, DecodedPreset* block, const BYTE* category);
BOOL SerializeWatermarkOrder(int direction, IniDocument* doc, DecodedPreset* block, const BYTE* category);
// The user's three colour profile lists, section "ColorProfile"; reading
// needs category flag 7 and takes only a list the document carries whole
// (at most 12 records, in a 12-record list of the block's own).
BOOL SerializeColorProfileLists(int direction, IniDocument* doc, DecodedPreset* block, const BYTE* category);
BOOL SerializeDeviceOptions(int direction, IniDocument* doc, DecodedPreset* block);
BOOL SerializeSourceTrays(int direction, IniDocument* doc, DecodedPreset* block);
BOOL SerializeAcquisitionSetting(int direction, IniDocument* doc, HANDLE printer, DecodedPreset* block,
                                 SettingsFileSideData* side = nullptr);
BOOL SerializeInitialSetting(int direction, IniDocument* doc, DecodedPreset* block);
BOOL SerializeCustomPapers(int direction, IniDocument* doc, DecodedPreset* block);
BOOL SerializeSettingsFile(int direction, IniDocument* doc, HANDLE printer, DecodedPreset* block,
                           SettingsFileSideData* side = nullptr);
BOOL SerializePresetBody(int direction, IniDocument* doc, HANDLE printer, DecodedPreset* block);
void FreeDecodedPresetLists(DecodedPreset* block);

// Upper-case hexadecimal, two digits per byte; false for more than 73 bytes.
BOOL BytesToHexText(const BYTE* bytes, DWORD count, LPWSTR text, DWORD capacity);
// Pairs of hexadecimal digits in either case into at most 73 bytes; false
// (and no bytes) for an odd length, a text longer than 146 characters or any
// other character.
BOOL HexTextToBytes(LPCWSTR text, BYTE* bytes, DWORD capacity, DWORD* count);
