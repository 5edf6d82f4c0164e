// The library's static option lists (key, value, icon) whose display names,
// order and members the model data decides, the numeric limits of the shift
// and insert fields, the binding-edge, pure-black and destination lists, and
// the staple and punch position data of the model's finishing options.
#pragma once

#include "model/model_table.h"
#include "model/option_lists.h"
#include "model_data_file.h"

#pragma pack(push, 1)
// The N-up and copy-protect string lists keep two more bytes per record.
struct FeatureOption146 {
  FEATURE_OPTION_HEAD;
  WCHAR szName[48];
  BYTE reserved144[2];
};
static_assert(sizeof(FeatureOption146) == 146);

// The device header/footer settings keep a marker byte: the entry's text is a
// program the device reported.
struct FeatureOption145 {
  FEATURE_OPTION_HEAD;
  WCHAR szName[48];
  BYTE bMarked;
};
static_assert(sizeof(FeatureOption145) == 145);

// The colour profile lists of the colour adjustment: a second key, and a
// flag that marks the placeholders of the user's own profiles (never
// listed).
struct ColorProfileOption {
  FEATURE_OPTION_HEAD;
  WCHAR szName[48];
  CHAR szKey2[96];
  BYTE bHidden;
};
static_assert(sizeof(ColorProfileOption) == 241);
#pragma pack(pop)

// The two bytes after the name in the N-up list: the matching option of the
// host driver's N-up item (16-bit); in the stamp string and pattern lists:
// the registration-slot flag and the named-by-device flag.
inline UINT16 NupHostValue(const FeatureOption146& o) { return UINT16(o.reserved144[0] | (o.reserved144[1] << 8)); }
inline bool IsStampSlotRow(const FeatureOption146& o) { return o.reserved144[0] != 0; }

// A static list of the library, found by the model data table that names
// its options.
struct StaticOptionList {
  const char* table;
  void* list;
  DWORD recordSize;
  int capacity;  // records, the end record included
};
const StaticOptionList* FindStaticOptionList(LPCSTR table);
// Puts every static list back to its built-in rows and every limit to its
// built-in value.
void ResetOptionTexts();

// The colour adjustment's lists: the objects, the matching type, screen,
// smoothing, the third object's matching and screen, the simulation's grey
// handling, and the RGB source, destination and simulation profiles.
extern FeatureOption g_ColAdjEachObjectList[4];
extern FeatureOption g_ColAdjColorMatchTypeList[5];
extern FeatureOption g_ColAdjScreenList[5];
extern FeatureOption g_ColAdjSmoothingList[6];
extern FeatureOption g_ColAdjMatchBalanceList[4];
extern FeatureOption g_ColAdjScreenSmoothList[4];
extern FeatureOption g_ColAdjSimuCMYKGrayList[4];
extern ColorProfileOption g_ColAdjRGBProfList[17];
extern ColorProfileOption g_ColAdjDestinationProfList[12];
extern ColorProfileOption g_ColAdjSimulationProfList[17];

extern FeatureOption g_BindingEdgePortraitList[5];
extern FeatureOption g_BindingEdgeLandscapeList[5];
extern FeatureOption g_PureBlackList[4];
// The Quality page's second colour ("BlackRed" 0 … "BlackYellow" 5),
// pattern ("Pattern_Fine" 0, "Pattern_Coarse" 1) and image compression
// ("Comp_DeltaRow" 3, "Comp_JPEG" 4), named by the model's tables.
extern FeatureOption g_TwoColorsList[7];
extern FeatureOption g_PatternList[3];
extern FeatureOption g_ImageCompressionList[3];
// The device utilities (the Configure page's utility list).
extern FeatureOption g_CordalisList[2];
// The default names of the device overlays 1 to 100 (texts of the model's
// "DevOvlSurfaceSelName" table).
extern FeatureOption g_DevOvlNameList[101];
extern FeatureOption g_DestinationList[3][3];  // text, image, graphics
// The fixed options of a per-page entry, named by the model's tables of the
// same names: finishing staple ("PerPageListStapleEnd": off 0, on 1), hole
// punch ("PerPageListHolePunch": same as the body 255, off 0, on 1) and tab
// paper ("PerPageListTabPaper": not used 0, used 1).
extern FeatureOption g_PerPageStapleEndList[3];
extern FeatureOption g_PerPageHolePunchList[4];
extern FeatureOption g_PerPageTabPaperList[3];
// The caption position that continues from the previous tab ("TabContinue"
// 0, named by the model's "PerPageTabPosition" table).
extern FeatureOption g_PerPageTabPositionList[2];
// The tab paper's number of tabs ("TabNumber2" 2 to "TabNumber15" 15) and
// the caption's direction ("TabNormal" 0, "TabFlipped" 1, "Tabvertical" 2),
// place along the tab ("TabCenterV" 1, "TabTop" 0, "TabBottom" 2), place
// across it ("TabCenterH" 1, "TabRight" 2, "TabLeft" 0) and style
// ("TabTextRegular" 0, "TabTextBold" 1, "TabTextItalic" 2,
// "TabTextBoldItalic" 3), named by the model's tables of the same names.
extern FeatureOption g_TabNumberList[15];
extern FeatureOption g_TabTextOrientationList[4];
extern FeatureOption g_TabTextPositionVList[4];
extern FeatureOption g_TabTextPositionHList[4];
extern FeatureOption g_TabTextFontStyleList[5];
// The N-up list and the second N-up list that PostScript sheets offer on
// Windows NT 4 (without posters).
extern FeatureOption146 g_NupList[9];
extern FeatureOption146 g_NupList2[6];
// The device header/footer settings and their untouched copy.
extern FeatureOption145 g_HFEDevSettingList[21];
extern FeatureOption145 g_HFEDevSettingList2[21];
// The copy-protect and copy-security string lists with their untouched
// copies (the device-name merge starts from them), their pattern lists and
// the copy-guard kinds.
extern FeatureOption146 g_CPEStringList[17];
extern FeatureOption146 g_CPEStringListCopy[17];
extern FeatureOption146 g_CSEStringList[17];
extern FeatureOption146 g_CSEStringListCopy[17];
extern FeatureOption146 g_CPEPatternList[9];
extern FeatureOption146 g_CSEPatternList[9];
extern FeatureOption g_CopyGuardList[5];
extern FeatureOption146 g_CPDEStringList[10];
extern FeatureOption146 g_CPDEPatternList[9];
extern WCHAR g_szCPDEFontName[32];

BOOL ReadOptionListTexts(ModelDataFile* f, LPCSTR table, void* list, DWORD recordSize);
BOOL ReadOrderedOptionList(ModelDataFile* f, LPCSTR table, void* list, DWORD recordSize);
BOOL ReadTableRange(ModelDataFile* f, LPCSTR table, INT32* min, INT32* max);
BOOL ReadDestinationList(ModelDataFile* f, const ModelTable* mt, int kind);
void ReadBindingEdgeLists(ModelDataFile* f);
void ReadPureBlackList(ModelDataFile* f);
void ApplyFinishingPositions(ModelTable* mt);

// The limits of a range field ("BindShift_Front", "ImgShiftMFP_FrontH", …);
// FALSE for a name that is no range field of the library.
BOOL GetOptionRange(LPCSTR table, INT32* min, INT32* max);

// The value of a key in the built-in key map of a list that the model pass
// rebuilds from the file ("BindingEdge_PRN_Portrait",
// "BindingEdge_PRN_Landscape", "ColAdj_PureBlack", "EdgeType_op").
BOOL FindFixedListKeyValue(LPCSTR table, LPCSTR key, INT32* value);

// The option-text, order and range loads of the model pass, in its order;
// the Cordalis texts come after the device option table, the destination
// lists after the key/value tables.
void LoadOptionTexts(ModelDataFile* f, ModelTable* mt, const WCHAR* defaultWmkFont);
void LoadOptionTextsAfterDeviceOptions(ModelDataFile* f);
void LoadDestinationLists(ModelDataFile* f, const ModelTable* mt);
