// Lists and single values whose members the model data decides: the overlay
// switch, the watermarks and their fonts, the colour setting, matching, grey,
// halftone, profile and simulation lists, the black-printing lists, and the
// service settings (web shop switch, consumables page, profile download
// program, the maker name that names the per-user key), the UI font and the
// tab-paper defaults.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model/model_table.h"
#include "model/option_lists.h"
#include "app_name_list.h"
#include "model_data_file.h"
#include "oemdev.h"

// A watermark as the lists, the settings record and printer data keep it.
using WMInfo = OemDev_WmkInfo;
static_assert(sizeof(WMInfo) == 449);

inline constexpr int kWatermarkCapacity = 20;
inline constexpr int kWatermarkFonts = 32;

// The kinds of the colour lists that exist for text, images and graphics.
enum ColourObject { kTextObject, kImageObject, kGraphicsObject };

struct TabPaperDefault {
  INT32 nPaperId;
  INT32 Values[3];  // the tab-paper size record's three values
  INT32 Extra[5];
};

extern FeatureOption g_OverlaySwitchList[5];
extern WCHAR g_szOverlayFormNoneName[48];
extern WCHAR g_WatermarkFontNames[kWatermarkFonts][32];
extern WCHAR g_szDefaultWmkFontName[32];
extern WMInfo g_WatermarkList[kWatermarkCapacity];
extern WCHAR g_szWatermarkNoneTitle[32];
extern WMInfo g_WatermarkTemplate;
extern FeatureOption g_ColorSettingList[10];
extern FeatureOption g_PrintWithBlackList[4];
extern FeatureOption g_BlackOverPrintList[3];
extern FeatureOption g_RGBProfList[3];
extern FeatureOption g_RGBProfShortList[3][3];
extern FeatureOption g_RGBProfFullList[3][17];
extern FeatureOption g_ColorMatchList[3][5];
extern FeatureOption g_GrayList[3][4];
extern FeatureOption g_HalftoneList[3][6];  // text and image hold 4 records, graphics 6
extern FeatureOption g_SimulationProfList[8];
extern FeatureOption g_DestinationProfList[2];
extern FeatureOption g_SimuCMYKGrayList[4];
extern BYTE g_bWebShopSwitch;
extern CHAR g_szConsumablesURL[256];
extern CHAR g_szProfileDownloadProgram[256];
extern WCHAR g_szTabCaptionFont[32];
extern TabPaperDefault g_TabPaperDefault;

// Puts every list and value back to its built-in state.
void ResetFixedTables();

void ReadOverlayNoneName(ModelDataFile* f);
void ReadOverlaySwitchList(ModelDataFile* f);
void ReadWatermarkFonts(ModelDataFile* f);
void ReadWatermarkList(ModelDataFile* f, const ModelTable* mt, const OEMDEV* defaults);
void ReadColorSettingList(ModelDataFile* f);
void ReadBlackPrintLists(ModelDataFile* f);
void ReadRGBProfileLists(ModelDataFile* f);
void ReadColourKeyLists(ModelDataFile* f);
void ReadSimulationLists(ModelDataFile* f);
// The web-shop switch, consumables address, download program and the
// vendor name (ReadVendorName).
void ReadServiceSettings(ModelDataFile* f);
// The vendor name of table "RegistryKeySetting" (item "VendorName", the last
// one wins) in the ANSI code page, cut to its field; the name stays as it
// was without one.
void ReadVendorName(ModelDataFile* f);
// The value of a colour key in its built-in key table ("RGBProf",
// "ColorMatch", "Halftone" or "Gray") and object column.
BOOL FindColourKeyValue(LPCSTR table, ColourObject object, LPCSTR key, INT32* value);
// The keys of a colour key table in one object's column with their values,
// in table order (rows without a key in that column left out); made once a
// process, empty for a table or object that has none.
const std::vector<std::pair<std::string, INT32>>& ColourKeyColumn(LPCSTR table, ColourObject object);
// The value of a key in a fixed key list ("ColorSetting", "Overlay_Switch",
// "PrintWithBlack_op", "BlackOverPrint_op", "SimulationProf").
BOOL FindFixedKeyValue(LPCSTR table, LPCSTR key, INT32* value);
// The colour lists, in the model pass's order.
void LoadColourTables(ModelDataFile* f);
// After the file is closed: the UI font and the tab-paper defaults.
void ApplyUiFontAndTabPaperDefaults(const ModelTable* mt, INT32 tabPaperId);
