/*
 * Holds the built-in option lists as constant key and value rows, and fills writable copies of
 * them with the display names of the model data file. ResetOptionTexts puts the nameless rows into
 * the global lists; LoadOptionTexts then walks the file's tables and matches them by key, so it
 * needs the reset before it. kStaticLists ties table names to the lists and their record sizes.
 * Some lists are instead rebuilt in the file's order, and numeric limits go to g_Ranges. The state
 * is process-wide: a second load without a reset works on what the first one left, such as a
 * shortened list.
 */
#include "model/option_texts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "model_name_index.h"
#include "plat/kernel.h"
#include "constraints/list_constraints.h"

namespace {

// Copies at most 31 characters, so the zeroed szKey keeps its terminator; a longer key would be
// cut without a sign. The name stays empty until the model's texts are read.
constexpr FeatureOption Row(const char* key, INT32 value) {
  FeatureOption o{};
  o.cbSize = sizeof(FeatureOption);
  for (int i = 0; key[i] && i < 31; ++i) o.szKey[i] = key[i];
  o.nValue = value;
  o.nIconId = kOptionIconId;
  return o;
}
// The same for records of 146 bytes. cbSize has to be the size of this type, because walkers such
// as OptionListAt take the first record's cbSize as the stride; with 144 the second record would
// be read two bytes early.
constexpr FeatureOption146 Row146(const char* key, INT32 value) {
  FeatureOption146 o{};
  o.cbSize = sizeof(FeatureOption146);
  for (int i = 0; key[i] && i < 31; ++i) o.szKey[i] = key[i];
  o.nValue = value;
  o.nIconId = kOptionIconId;
  return o;
}
// As Row, with the flag that tells a placeholder of a user's profile from a profile the driver
// knows by itself.
constexpr ColorProfileOption ProfileRow(const char* key, INT32 value, bool hidden = false) {
  ColorProfileOption o{};
  o.cbSize = sizeof(ColorProfileOption);
  for (int i = 0; key[i] && i < 31; ++i) o.szKey[i] = key[i];
  o.nValue = value;
  o.nIconId = kOptionIconId;
  o.bHidden = hidden ? 1 : 0;
  return o;
}
// Ends a list by its empty key alone; size and icon are set as in a real row, so neither can be
// used to detect the end.
constexpr FeatureOption End() { return Row("", 0); }
constexpr FeatureOption146 End146() { return Row146("", 0); }

// Built-in rows of the static lists; the live lists start as copies.
const FeatureOption kEdgeType[] = {Row("EdgeB", 0), Row("EdgeC", 1), Row("EdgeD", 2), End()};
// The rows stand in display order, which is not the order of their values: the last row has the
// value 0. A value therefore cannot serve as an index into the list; the same holds for the date
// formats and several lists below.
const FeatureOption kOvlPages[] = {Row("Ovl_AllPage", 2), Row("Ovl_FirstPage", 3), Row("Ovl_EvenPage", 4),
                                   Row("Ovl_OddPage", 5), Row("Ovl_FirstPageOnly", 0), End()};
// The Quality page's second colour, pattern and image compression.
const FeatureOption kTwoColors[] = {Row("BlackRed", 0),  Row("BlackGreen", 1),   Row("BlackBlue", 2),
                                    Row("BlackCyan", 3), Row("BlackMagenta", 4), Row("BlackYellow", 5), End()};
const FeatureOption kPattern[] = {Row("Pattern_Fine", 0), Row("Pattern_Coarse", 1), End()};
const FeatureOption kImageCompression[] = {Row("Comp_DeltaRow", 3), Row("Comp_JPEG", 4), End()};
// The colour adjustment's lists.
const FeatureOption kColAdjEachObject[] = {Row("CM_ObjectText", 0), Row("CM_ObjectPhoto", 1), Row("CM_ObjectFigure", 2),
                                           End()};
const FeatureOption kColAdjColorMatchType[] = {Row("CM_TypeAuto", 0), Row("CM_TypeVivid", 1), Row("CM_TypePhoto", 2),
                                               Row("CM_TypeColor", 3), End()};
const FeatureOption kColAdjScreen[] = {Row("OT_ScreenAuto", 0), Row("OT_ScreenGrad", 1), Row("OT_ScreenReso", 2),
                                       Row("OT_ScreenHiReso", 3), End()};
const FeatureOption kColAdjSmoothing[] = {Row("OT_SmoothAuto", 0), Row("OT_Smooth_OFF", 1), Row("OT_SmoothDark", 2),
                                          Row("OT_SmoothMedium", 3), Row("OT_SmoothLight", 4), End()};
const FeatureOption kColAdjMatchBalance[] = {Row("Each_MB_Auto", 1), Row("Each_MB_Text", 2), Row("Each_MB_Photo", 3),
                                             End()};
const FeatureOption kColAdjScreenSmooth[] = {Row("Each_SS_Auto", 1), Row("Each_SS_Text", 2), Row("Each_SS_Photo", 3),
                                             End()};
const FeatureOption kColAdjSimuCMYKGray[] = {Row("ColAdj_Simu_4Color", 0), Row("ColAdj_Simu_BandG", 1),
                                             Row("ColAdj_Simu_BlackOnly", 2), End()};
// The profile lists: the model's rows, then ten placeholders of the user's
// profiles (values 256 + n for RGB sources, 128 + n for the others).
struct ProfileRows {
  // Six fixed rows at most, ten placeholders and a zeroed end record make 17. With a single fixed
  // row, as for the destination profiles, rows 11 to 16 stay zero. Adding a seventh fixed row
  // needs a larger array here and in the live lists.
  ColorProfileOption rows[17]{};
  constexpr ProfileRows(std::initializer_list<std::pair<const char*, INT32>> fixed, const char* placeholder, INT32 base) {
    int n = 0;
    for (const auto& [key, value] : fixed) rows[n++] = ProfileRow(key, value);
    // Appends a two-digit number to the prefix and counts the values from base: with
    // "ColAdj_RGBProf_DL" and 256, i = 1 gives "ColAdj_RGBProf_DL01" with 256, and i = 10 gives
    // "ColAdj_RGBProf_DL10" with 265. They are marked hidden.
    for (int i = 1; i <= 10; ++i) {
      char key[32] = {};
      int k = 0;
      for (; placeholder[k]; ++k) key[k] = placeholder[k];
      key[k++] = char('0' + i / 10);
      key[k] = char('0' + i % 10);
      rows[n++] = ProfileRow(key, base + i - 1, true);
    }
  }
};
// The fixed RGB rows already use 128, 129 and 131. Placeholders counted from 128 would cover 128
// to 137 and share those values, while 256 to 265 stay clear of them.
constexpr ProfileRows kColAdjRGBProf({{"ColAdj_DeviceRGB", 0}, {"ColAdj_sRGB", 1}, {"ColAdj_AppleRGB", 129},
                                      {"ColAdj_AdobeRGB1998", 128}, {"ColAdj_ColorMatchRGB", 131},
                                      {"ColAdj_BlueAdjust", 141}},
                                     "ColAdj_RGBProf_DL", 256);
constexpr ProfileRows kColAdjDestinationProf({{"ColAdj_DestAuto", 0}}, "ColAdj_DestProf_DL", 128);
constexpr ProfileRows kColAdjSimulationProf({{"ColAdj_Simu_None", 0}, {"ColAdj_Simu_SWOP", 1},
                                             {"ColAdj_Simu_Euroscale", 2}, {"ColAdj_Simu_CommercialPress", 3},
                                             {"ColAdj_Simu_TOYO", 4}, {"ColAdj_Simu_DIC", 5}},
                                            "ColAdj_SimuProf_DL", 128);
// The device utilities of the Configure page: the device web page.
const FeatureOption kCordalis[] = {Row("Vexlink", 0), End()};
// The choices of the layout, binding and format dialogs. The page orders of
// N-up come in three classes (values 0 and 1, 2 and 3, 4 to 7).
const FeatureOption kNupStyle[] = {Row("LeftToRight", 0),     Row("RightToLeft", 1),      Row("TopToBottom", 2),
                                   Row("BottomToTop", 3),     Row("UpperLeft_Rows", 4),   Row("UpperLeft_Colum", 5),
                                   Row("UpperRight_Rows", 6), Row("UpperRight_Colum", 7), End()};
const FeatureOption kBorderLine[] = {Row("BorderLine_Frame", 1), Row("BorderLine_Line", 2), End()};
const FeatureOption kBookletPort[] = {Row("BookletLeft", 1), Row("BookletRight", 2), End()};
const FeatureOption kBookletLand[] = {Row("BookletTop", 3), Row("BookletBottom", 4), End()};
const FeatureOption kPBCoverMode[] = {Row("Cover_Blank", 1), Row("Cover_Print_1", 2), Row("Cover_Print_2", 3),
                                      Row("Cover_Print_3", 4), End()};
const FeatureOption kPBCoverTray[] = {Row("Cover_Tray_1", 1),   Row("Cover_Tray_2", 2),   Row("Cover_Tray_3", 3),
                                      Row("Cover_Tray_4", 4),   Row("Cover_Tray_5", 5),   Row("Cover_Tray_PI1", 9),
                                      Row("Cover_Tray_PI2", 10), Row("Cover_Tray_PB", 14), End()};
const FeatureOption kDateFormat[] = {Row("DateFormat_YYMMDD", 0), Row("DateFormat_DDMYYYY", 3), Row("DateFormat_MDDYYYY", 1),
                                     Row("DateFormat_DDMMYY", 4), Row("DateFormat_MMDDYY", 2), End()};
const FeatureOption kTimeFormat[] = {Row("TimeFormat_HMMI", 1), Row("TimeFormat_HHMM", 2), End()};
const FeatureOption kFontDownload[] = {Row("FontDownloadAuto", 0), Row("OutlineDownload", 1), Row("BitmapDownload", 2),
                                       Row("NativeTTDownload", 3), End()};
const FeatureOption kOvlPlacement[] = {Row("Ovl_Back", 0), Row("Ovl_Front", 1), End()};
const FeatureOption kWmStyle[] = {Row("WM_Style_R", 1), Row("WM_Style_I", 2), Row("WM_Style_B", 3), Row("WM_Style_BI", 4),
                                  End()};
// Colours are COLORREF values, 0x00BBGGRR, so red is the low byte and yellow is 0x0000FFFF. The
// all-ones value of "WM_ColorSetting" cannot be mistaken for a colour, because a colour leaves the
// top byte zero.
const FeatureOption kWmColor[] = {Row("WM_Red", 0x000000FF),   Row("WM_Yellow", 0x0000FFFF), Row("WM_Blue", 0x00FF0000),
                                  Row("WM_Green", 0x0000FF00), Row("WM_Magenta", 0x00FF00FF), Row("WM_Cyan", 0x00FFFF00),
                                  Row("WM_Black", 0),          Row("WM_ColorSetting", INT32(0xFFFFFFFF)), End()};
const FeatureOption kWmBox[] = {Row("WM_NoBox", 1), Row("WM_Circle", 2), Row("WM_Square", 3), End()};
// The fixed options of a per-page entry's finishing staple, hole punch and
// tab paper.
const FeatureOption kPPStapleEnd[] = {Row("PPSStapling_OFF", 0), Row("PPSStapling_ON", 1), End()};
const FeatureOption kPPHolePunch[] = {Row("PPSHolePunchSameAsBody", 255), Row("PPSHolePunch_OFF", 0),
                                      Row("PPSHolePunch_ON", 1), End()};
const FeatureOption kPPTabPaper[] = {Row("PPSTabNotUse", 0), Row("PPSTabUse", 1), End()};
const FeatureOption kPPTabPosition[] = {Row("TabContinue", 0), End()};
// The tab paper's number of tabs, and how a tab's caption is written.
const FeatureOption kTabNumber[] = {Row("TabNumber2", 2),   Row("TabNumber3", 3),   Row("TabNumber4", 4),
                                    Row("TabNumber5", 5),   Row("TabNumber6", 6),   Row("TabNumber7", 7),
                                    Row("TabNumber8", 8),   Row("TabNumber9", 9),   Row("TabNumber10", 10),
                                    Row("TabNumber11", 11), Row("TabNumber12", 12), Row("TabNumber13", 13),
                                    Row("TabNumber14", 14), Row("TabNumber15", 15), End()};
const FeatureOption kTabTextOrientation[] = {Row("TabNormal", 0), Row("TabFlipped", 1), Row("Tabvertical", 2), End()};
const FeatureOption kTabTextPositionV[] = {Row("TabCenterV", 1), Row("TabTop", 0), Row("TabBottom", 2), End()};
const FeatureOption kTabTextPositionH[] = {Row("TabCenterH", 1), Row("TabRight", 2), Row("TabLeft", 0), End()};
const FeatureOption kTabTextFontStyle[] = {Row("TabTextRegular", 0), Row("TabTextBold", 1), Row("TabTextItalic", 2),
                                           Row("TabTextBoldItalic", 3), End()};
const FeatureOption146 kCPDEString[] = {Row146("CPDE_String1", 1), Row146("CPDE_String2", 2), Row146("CPDE_String3", 3),
                                        Row146("CPDE_String4", 4), Row146("CPDE_String5", 5), Row146("CPDE_String6", 6),
                                        Row146("CPDE_String7", 7), Row146("CPDE_String8", 8), Row146("CPDE_Custom", 100),
                                        End146()};
const FeatureOption146 kCPDEPattern[] = {Row146("CPDE_Pattern1", 1), Row146("CPDE_Pattern2", 2), Row146("CPDE_Pattern3", 3),
                                         Row146("CPDE_Pattern4", 4), Row146("CPDE_Pattern5", 5), Row146("CPDE_Pattern6", 6),
                                         Row146("CPDE_Pattern7", 7), Row146("CPDE_Pattern8", 8), End146()};
// The values run 0, 1, 3; there is no row for 2, so position and value differ for the large size.
const FeatureOption kCPDETextSize[] = {Row("CPDE_TextSize_Small", 0), Row("CPDE_TextSize_Normal", 1),
                                       Row("CPDE_TextSize_Large", 3), End()};
const FeatureOption kCPDETextAngle[] = {Row("CPDE_TextAngle_P45", 0), Row("CPDE_TextAngle_0", 1), Row("CPDE_TextAngle_M45", 2),
                                        End()};
const FeatureOption kCPDEEffect[] = {Row("CPDE_EmbossText", 0), Row("CPDE_EmbossBackground", 1), End()};
const FeatureOption kCPDEPlacement[] = {Row("CPDE_Front", 0), Row("CPDE_Back", 1), End()};
// These are the values of the seven-colour lists below, where 1 is black, 6 magenta and 7 cyan;
// the colours in between are left out here.
const FeatureOption kCPDEColor[] = {Row("CPDE_Black", 1), Row("CPDE_Magenta", 6), Row("CPDE_Cyan", 7), End()};
// N-up: each option with the host driver's N-up option (0 for posters).
constexpr FeatureOption146 NupRow(const char* key, INT32 value, UINT16 host) {
  // Stores the host option in the two bytes behind the 144-byte part, low byte first: 64866 is
  // 0xFD62 and becomes 0x62, 0xFD. A reader puts them together again as byte 0 plus 256 times byte
  // 1.
  FeatureOption146 o = Row146(key, value);
  o.reserved144[0] = BYTE(host & 0xFF);
  o.reserved144[1] = BYTE(host >> 8);
  return o;
}
// The three poster rows have to stay behind the five plain ones: LoadOptionTexts copies records to
// the shorter list by index, which works because both lists begin with the same five keys. No row
// has the value 6.
const FeatureOption146 kNup[] = {NupRow("2up", 1, 64866),  NupRow("4up", 2, 64867), NupRow("6up", 3, 64868),
                                 NupRow("9up", 4, 64869),  NupRow("16up", 5, 64870), NupRow("2x2", 7, 0),
                                 NupRow("3x3", 8, 0),      NupRow("4x4", 9, 0),      End146()};
const FeatureOption146 kNup2[] = {NupRow("2up", 1, 64866), NupRow("4up", 2, 64867), NupRow("6up", 3, 64868),
                                  NupRow("9up", 4, 64869), NupRow("16up", 5, 64870), End146()};
// Builds a key with a two-digit number, so n has to lie between 1 and 99: HfeRow(7) has the key
// "HFE_DevSetting07" and the value 7. The record size of 145 bytes puts every second record at an
// odd offset, which is why names are read through a copy in ReadRecordName.
constexpr FeatureOption145 HfeRow(int n) {
  FeatureOption145 o{};
  o.cbSize = sizeof(FeatureOption145);
  const char key[] = "HFE_DevSetting";
  int i = 0;
  for (; key[i]; ++i) o.szKey[i] = key[i];
  o.szKey[i] = char('0' + n / 10);
  o.szKey[i + 1] = char('0' + n % 10);
  o.nValue = n;
  o.nIconId = kOptionIconId;
  return o;
}
constexpr FeatureOption145 HfeEnd() {
  FeatureOption145 o{};
  o.cbSize = sizeof(FeatureOption145);
  o.nIconId = kOptionIconId;
  return o;
}
const FeatureOption145 kHFEDevSetting[21] = {HfeRow(1),  HfeRow(2),  HfeRow(3),  HfeRow(4),  HfeRow(5),  HfeRow(6),
                                             HfeRow(7),  HfeRow(8),  HfeRow(9),  HfeRow(10), HfeRow(11), HfeRow(12),
                                             HfeRow(13), HfeRow(14), HfeRow(15), HfeRow(16), HfeRow(17), HfeRow(18),
                                             HfeRow(19), HfeRow(20), HfeEnd()};
// Stamp rows; slot rows stand for stamps registered on the device.
constexpr FeatureOption146 SlotRow(const char* key, INT32 value) {
  // The first extra byte marks the row as a slot of the device. In the N-up lists the same byte is
  // half of the host option, so it can be interpreted only with the list in hand.
  FeatureOption146 o = Row146(key, value);
  o.reserved144[0] = 1;
  return o;
}
// Eight fixed texts with the values 1 to 8, eight device slots with base + 1 to base + 8, and the
// end record make the 17 records of the arrays below. The prefix is joined to the key by string
// literal concatenation, so P must be a literal.
#define STAMP_STRINGS(P, base)                                                                                       \
  {Row146(P "InvalidCopy", 1),       Row146(P "COPY", 2),                 Row146(P "Invalid", 3),                   \
   Row146(P "InternalUse", 4),       Row146(P "Confidential", 5),         Row146(P "DRAFT", 6),                     \
   Row146(P "TopSecret", 7),         Row146(P "IllegalCopy", 8),          SlotRow(P "MachineSetting1", base + 1),  \
   SlotRow(P "MachineSetting2", base + 2), SlotRow(P "MachineSetting3", base + 3), SlotRow(P "MachineSetting4", base + 4), \
   SlotRow(P "MachineSetting5", base + 5), SlotRow(P "MachineSetting6", base + 6), SlotRow(P "MachineSetting7", base + 7), \
   SlotRow(P "MachineSetting8", base + 8), End146()}
// With the base 0 the slots repeat the values 1 to 8 of the fixed texts: "CPE_COPY" and
// "CPE_MachineSetting2" both have 2. The value alone does not identify a row here; the slot byte
// is needed as well. The CSE list has 101 to 108 for its slots and no such overlap.
const FeatureOption146 kCPEString[17] = STAMP_STRINGS("CPE_", 0);
const FeatureOption146 kCSEString[17] = STAMP_STRINGS("CSE_", 100);
#undef STAMP_STRINGS
// All eight patterns are slot rows, and the number in the key is also the value.
#define STAMP_PATTERNS(P)                                                                                  \
  {SlotRow(P "1", 1), SlotRow(P "2", 2), SlotRow(P "3", 3), SlotRow(P "4", 4), SlotRow(P "5", 5),          \
   SlotRow(P "6", 6), SlotRow(P "7", 7), SlotRow(P "8", 8), End146()}
const FeatureOption146 kCPEPattern[9] = STAMP_PATTERNS("CPE_CP_Pattern");
const FeatureOption146 kCSEPattern[9] = STAMP_PATTERNS("CSE_CP_Pattern");
#undef STAMP_PATTERNS
// The text, placement, effect and colour lists of the copy-protect and
// copy-security dialogs: the same rows under each dialog's prefix.
#define STAMP_SETTING_LISTS(P)                                                                                \
  const FeatureOption k##P##TextSize[] = {Row(#P "_TextSize_Small", 0), Row(#P "_TextSize_Normal", 1),         \
                                          Row(#P "_TextSize_Large", 3), End()};                                \
  const FeatureOption k##P##TextAngle[] = {Row(#P "_TextAngle_P45", 0), Row(#P "_TextAngle_0", 1),             \
                                           Row(#P "_TextAngle_M45", 2), End()};                                \
  const FeatureOption k##P##CPEffect[] = {Row(#P "_CP_EmbossText", 0), Row(#P "_CP_EmbossBackground", 1), End()}; \
  const FeatureOption k##P##CPPlacement[] = {Row(#P "_CP_Front", 0), Row(#P "_CP_Back", 1), End()};            \
  const FeatureOption k##P##CPColor[] = {Row(#P "_CP_Black", 1), Row(#P "_CP_Magenta", 6), Row(#P "_CP_Cyan", 7), End()};
// The argument gives both the variable names and the key prefix: CPE makes kCPETextSize with the
// key "CPE_TextSize_Small", and kCPECPEffect with "CPE_CP_EmbossText". Renaming the argument would
// therefore change keys that have to match the model's.
STAMP_SETTING_LISTS(CPE)
STAMP_SETTING_LISTS(CSE)
#undef STAMP_SETTING_LISTS
const FeatureOption kCPESSPlacement[] = {Row("CPE_SS_Front", 0), Row("CPE_SS_Back", 1), End()};
const FeatureOption kCPESSColor[] = {Row("CPE_SS_Black", 1), Row("CPE_SS_Magenta", 6), Row("CPE_SS_Cyan", 7), End()};
// The live copies have one record more than the choices they show, for the end record. Restore
// refuses at compile time an array that is shorter than its built-in rows, so a new row above
// needs a larger size here.
FeatureOption g_CPETextSizeList[4], g_CPETextAngleList[4], g_CPECPEffectList[3], g_CPECPPlacementList[3],
    g_CPECPColorList[4], g_CPESSPlacementList[3], g_CPESSColorList[4];
FeatureOption g_CSETextSizeList[4], g_CSETextAngleList[4], g_CSECPEffectList[3], g_CSECPPlacementList[3],
    g_CSECPColorList[4];
// The stamp dialogs' choices: numbering, header and footer, date and page
// number. The colour rows of the date and page number share their values
// (1 black to 7 cyan), and so do their nine positions.
const FeatureOption kNMEType[] = {Row("NME_Type_Stamp", 0), Row("NME_Type_WM", 1), End()};
const FeatureOption kNMEPagetoPrint[] = {Row("NME_PTP_AllPages", 0), Row("NME_PTP_1stPageOnly", 1), End()};
const FeatureOption kNMEColor[] = {Row("NME_Color_Black", 0), Row("NME_Color_Red", 1), Row("NME_Color_Blue", 2), End()};
const FeatureOption kHFEPagetoPrint[] = {Row("HFE_AllPages", 0), Row("HFE_1stPageOnly", 1), End()};
#define STAMP_COLOURS(P)                                                                                         \
  {Row(P "Black", 1), Row(P "Red", 2),     Row(P "Green", 3), Row(P "Blue", 4), Row(P "Yellow", 5), \
   Row(P "Magenta", 6), Row(P "Cyan", 7), End()}
#define STAMP_POSITIONS(P)                                                                                 \
  {Row(P "TopLeft", 1),    Row(P "Top", 2),    Row(P "TopRight", 3),    Row(P "Left", 4), Row(P "Center", 5), \
   Row(P "Right", 6),      Row(P "BottomLeft", 7), Row(P "Bottom", 8), Row(P "BottomRight", 9), End()}
const FeatureOption kHFETextColor[] = STAMP_COLOURS("HFE_");
const FeatureOption kDPEDateTimeColor[] = STAMP_COLOURS("DPE_DateTime");
const FeatureOption kDPEPageNumColor[] = STAMP_COLOURS("DPE_PageNum");
const FeatureOption kDPEDateTimePosition[] = STAMP_POSITIONS("DPE_DateTime");
const FeatureOption kDPEPageNumPosition[] = STAMP_POSITIONS("DPE_PageNum");
#undef STAMP_COLOURS
#undef STAMP_POSITIONS
const FeatureOption kHFEHeaderPosition[] = {Row("HFE_HeaderLeft", 1), Row("HFE_HeaderCenter", 2), Row("HFE_HeaderRight", 3),
                                            End()};
const FeatureOption kHFEFooterPosition[] = {Row("HFE_FooterLeft", 1), Row("HFE_FooterCenter", 2), Row("HFE_FooterRight", 3),
                                            End()};
const FeatureOption kDPEDateTimePagetoPrint[] = {Row("DPE_DateTimeAllPages", 1), Row("DPE_DateTime1stPageOnly", 2), End()};
const FeatureOption kDPEPageNumPrintCover[] = {Row("DPE_PageNumPrintFBCover", 1), Row("DPE_PageNumPrintBCover", 2), End()};
// LoadOptionTexts gives names either to this list or to the cover list before it, never to both in
// one load; the dialog type of the model decides.
const FeatureOption kDPEPageNumSkipPages[] = {Row("DPE_PageNumSkipNoPages", 0), Row("DPE_PageNumSkip1st", 1),
                                              Row("DPE_PageNumSkip1stLast", 2), End()};
const FeatureOption kDPEPageNumFormat[] = {Row("DPE_PN_PageNum_Pn", 0), Row("DPE_PN_PageNum_n_n", 1),
                                           Row("DPE_PN_PageNum_n", 2), Row("DPE_PN_PageNum_-n-", 3),
                                           Row("DPE_PN_PageNum_n-n", 4), End()};
FeatureOption g_NMETypeList[3], g_NMEPagetoPrintList[3], g_NMEColorList[4], g_HFEPagetoPrintList[3],
    g_HFETextColorList[8], g_HFEHeaderPositionList[4], g_HFEFooterPositionList[4], g_DPEDateTimePagetoPrintList[3],
    g_DPEDateTimeColorList[8], g_DPEDateTimePositionList[10], g_DPEPageNumPrintCoverList[3],
    g_DPEPageNumSkipPagesList[4], g_DPEPageNumColorList[8], g_DPEPageNumPositionList[10], g_DPEPageNumFormatList[6];
const FeatureOption kCopyGuard[] = {Row("CP_CopyGuard", 1), Row("CP_PasswordCopy", 2), Row("CP_CopyProtect", 3),
                                    Row("CP_RepeatableStamp", 4), End()};
// The device overlay's colours and placements of the front and the back
// (0 leaves them to the device), and its pages.
const FeatureOption kDevOvlSurfaceColor[] = {
    Row("DevOvlSurfaceDevSetting", 0), Row("DevOvlSurfaceFull", 1),   Row("DevOvlSurfaceBlack", 2),
    Row("DevOvlSurfaceRed", 3),        Row("DevOvlSurfaceGreen", 4),  Row("DevOvlSurfaceBlue", 5),
    Row("DevOvlSurfaceYellow", 6),     Row("DevOvlSurfaceMagenta", 7), Row("DevOvlSurfaceCyan", 8), End()};
const FeatureOption kDevOvlSurfacePlacement[] = {Row("DevOvlSurfacePlacement", 0), Row("DevOvlSurfaceBack", 1),
                                                 Row("DevOvlSurfaceFront", 2), End()};
const FeatureOption kDevOvlBackColor[] = {
    Row("DevOvlBackDevSetting", 0), Row("DevOvlBackFull", 1),   Row("DevOvlBackBlack", 2),
    Row("DevOvlBackRed", 3),        Row("DevOvlBackGreen", 4),  Row("DevOvlBackBlue", 5),
    Row("DevOvlBackYellow", 6),     Row("DevOvlBackMagenta", 7), Row("DevOvlBackCyan", 8), End()};
const FeatureOption kDevOvlBackPlacement[] = {Row("DevOvlBackPlacement", 0), Row("DevOvlBackBack", 1),
                                              Row("DevOvlBackFront", 2), End()};
const FeatureOption kDevOvlPages[] = {Row("DevOvlAllPage", 0), Row("DevOvlFirstPage", 1), End()};
// The device overlay names, "DevOvlDevSetting01" to "DevOvlDevSetting100"
// (values 1 to 100), and the end record.
struct DevOvlNameRows {
  // One hundred names and the end record. Being constexpr, the rows are built at compile time and
  // are ready before any code of the library runs.
  FeatureOption rows[101];
  constexpr DevOvlNameRows() : rows{} {
    for (int n = 1; n <= 100; ++n) {
      char key[32] = "DevOvlDevSetting";
      int i = 16;
      // Numbers below 100 get two digits and 100 gets three: n = 7 gives "07", and n = 100 gives
      // '1' here, then (100 / 10) % 10 = 0 and 100 % 10 = 0. The prefix has 16 characters, so the
      // digits start at index 16.
      if (n == 100) key[i++] = '1';
      key[i++] = char('0' + (n / 10) % 10);
      key[i++] = char('0' + n % 10);
      // Row clears the key, so the copy below needs no terminator of its own.
      rows[n - 1] = Row("", n);
      for (int j = 0; j < i; ++j) rows[n - 1].szKey[j] = key[j];
    }
    rows[100] = End();
  }
};
constexpr DevOvlNameRows kDevOvlNames{};

// The first built-in record of each destination list; the lists are rebuilt
// from the file by position.
const FeatureOption kDestAuto[3] = {Row("Text_DestAuto", 0), Row("Img_DestAuto", 0), Row("Graph_DestAuto", 0)};

// These lists have no name outside this file; other code reaches them through
// FindStaticOptionList. Each needs its entry in kStaticLists as well as its line in
// ResetOptionTexts.
FeatureOption g_EdgeTypeList[4];
FeatureOption g_DevOvlSurfaceColorList[10];
FeatureOption g_DevOvlSurfacePlacementList[4];
FeatureOption g_DevOvlBackColorList[10];
FeatureOption g_DevOvlBackPlacementList[4];
FeatureOption g_DevOvlPagesList[3];
FeatureOption g_OvlPagesList[6];
FeatureOption g_OvlPlacementList[3];
FeatureOption g_NupStyleList[9];
FeatureOption g_BorderLineList[3];
FeatureOption g_BookletPortList[3];
FeatureOption g_BookletLandList[3];
FeatureOption g_PBCoverModeList[5];
FeatureOption g_PBCoverTrayList[9];
FeatureOption g_DateFormatList[6];
FeatureOption g_TimeFormatList[3];
FeatureOption g_FontDownloadList[5];
FeatureOption g_WmStyleList[5];
FeatureOption g_WmColorList[9];
FeatureOption g_WmBoxList[4];
FeatureOption g_CPDETextSizeList[4];
FeatureOption g_CPDETextAngleList[4];
FeatureOption g_CPDEEffectList[3];
FeatureOption g_CPDEPlacementList[3];
FeatureOption g_CPDEColorList[4];

// A known key with the value the driver uses for it. The maps end with an entry whose key is null,
// unlike the option lists, which end with an empty key.
struct KeyValue {
  const char* key;
  INT32 value;
};
// The portrait values 0, 1, 6 and 7 and the landscape values 2 to 5 do not overlap, so a stored
// value also tells which of the two lists it comes from.
const KeyValue kPortraitKeys[] = {{"LongEdgeLeft", 0}, {"LongEdgeRight", 1}, {"ShortEdgeTop", 6}, {"ShortEdgeBottom", 7}, {}};
const KeyValue kLandscapeKeys[] = {{"LongEdgeTop", 2}, {"LongEdgeBottom", 3}, {"ShortEdgeLeft", 4}, {"ShortEdgeRight", 5}, {}};
const KeyValue kPureBlackKeys[] = {{"OT_Auto", 0}, {"OT_PureBlack_OFF", 1}, {"OT_PureBlack_ON", 2}, {}};
// Repeats the pairs of kEdgeType for FindFixedListKeyValue, so a change to one has to be made in
// the other.
const KeyValue kEdgeTypeKeys[] = {{"EdgeB", 0}, {"EdgeC", 1}, {"EdgeD", 2}, {}};

// Leaves *value untouched when the key is unknown, so a caller has to look at the result first.
bool FindKey(const KeyValue* t, LPCSTR key, INT32* value) {
  for (; t->key; ++t) {
    if (ModelNameEquals(t->key, key)) {
      *value = t->value;
      return true;
    }
  }
  return false;
}

// Range fields: the model data table, the limits and the factor the stored
// limits carry.
struct RangeField {
  const char* table;
  INT32 min;
  INT32 max;
  // min and max are kept already multiplied by this: with a factor of 10, a file limit of 25 is
  // held as 250. A reader of the limits must not scale them again.
  INT32 factor;
};
// The limits are 0 until a load finds the field's table, and ResetOptionTexts sets them back to 0;
// names and factors are never written. The names double as the table names of the file, except
// where LoadRange is given a separate field.
RangeField g_Ranges[] = {
    {"BindShift_Front", 0, 0, 1},    {"BindShift_Back", 0, 0, 1},     {"ImgShiftPrn_FrontH", 0, 0, 10},
    {"ImgShiftPrn_FrontV", 0, 0, 10}, {"ImgShiftPrn_BackH", 0, 0, 10}, {"ImgShiftPrn_BackV", 0, 0, 10},
    {"ImgShiftMFP_FrontH", 0, 0, 10}, {"ImgShiftMFP_FrontV", 0, 0, 10}, {"ImgShiftMFP_FrontI", 0, 0, 10},
    {"ImgShiftMFP_FrontO", 0, 0, 10}, {"ImgShiftMFP_BackH", 0, 0, 10}, {"ImgShiftMFP_BackV", 0, 0, 10},
    {"ImgShiftMFP_BackI", 0, 0, 10}, {"ImgShiftMFP_BackO", 0, 0, 10}, {"DivideFinish", 0, 0, 1},
    {"TABImageShift", 0, 0, 1},      {"PBSpinWidth", 0, 0, 1},        {"PIFInsertPage", 0, 0, 1},
    {"PIBInsertPage", 0, 0, 1},
};

RangeField* FindRange(LPCSTR table) {
  for (RangeField& r : g_Ranges)
    if (ModelNameEquals(r.table, table)) return &r;
  return nullptr;
}

// A limit from the file times its field's factor, held within 32 bits: a
// damaged file must not wrap a limit around to the other sign.
INT32 ScaleLimit(INT32 v, INT32 factor) {
  // Widened before the multiplication: 300000000 times 10 is 3000000000, which is held at
  // 2147483647, while a 32-bit product would wrap to -1294967296.
  int64_t x = static_cast<int64_t>(v) * factor;
  if (x > INT32_MAX) return INT32_MAX;
  if (x < INT32_MIN) return INT32_MIN;
  return static_cast<INT32>(x);
}

// Reads a table's limits into a range field; the spine width of perfect
// binding also takes the limits of "TABImageShiftValue" (read into the same
// pair right after it).
void LoadRange(ModelDataFile* f, LPCSTR table, LPCSTR field = nullptr) {
  // The field is looked up under its own name when one is given, since "TABImageShiftValue" has no
  // field of that name and would find none.
  RangeField* r = FindRange(field ? field : table);
  INT32 lo = 0, hi = 0;
  // A table the file lacks leaves the earlier limits as they are. A table whose range record
  // cannot be read is different: ReadTableRange then reports 0 and 0 with success, and both limits
  // become 0.
  if (!r || !ReadTableRange(f, table, &lo, &hi)) return;
  r->min = ScaleLimit(lo, r->factor);
  r->max = ScaleLimit(hi, r->factor);
}

// Tells the length of the name field, in UTF-16 units, from the record size, because the readers
// get no other hint of the type. Record types of one size must therefore share a name length, and
// a type whose name is not 48 units long needs a case here, or the reader would write over the
// fields behind the name.
size_t NameUnits(DWORD recordSize) {
  switch (recordSize) {
    case 112:
    case 120:
    case 240:
    case 288:
      return 32;
    case 1648:
      return 736;
    default:
      return 48;
  }
}

// Steps by the size the caller passes and not by the stored cbSize, so it also works on records
// that are still zero. It checks no bounds; the loops that use it stop at the empty key.
FeatureOptionHead* RecordAt(void* list, DWORD recordSize, int i) {
  return reinterpret_cast<FeatureOptionHead*>(static_cast<BYTE*>(list) + size_t(i) * recordSize);
}
// Relies on the name following the 48-byte head directly, as in the record types read here. In a
// list of 145-byte records the second name lies at 145 + 48 = 193, an odd address offset, so the
// pointer is used for memcpy and not read through.
WCHAR* NameOf(FeatureOptionHead* r) {
  return reinterpret_cast<WCHAR*>(reinterpret_cast<BYTE*>(r) + sizeof(FeatureOptionHead));
}

// Reads a record's display name through an aligned copy: records of an odd
// size (145 bytes) put every other name on an odd address.
void ReadRecordName(ModelDataFile* f, DWORD offset, FeatureOptionHead* r, DWORD recordSize) {
  const size_t units = NameUnits(recordSize);
  WCHAR name[736];
  // The current name goes in first, so that whatever the read leaves alone is written back
  // unchanged. The buffer of 736 units matches the longest name NameUnits can report.
  std::memcpy(name, NameOf(r), units * sizeof(WCHAR));
  ReadModelDataWideString(f, offset, name, DWORD(units));
  std::memcpy(NameOf(r), name, units * sizeof(WCHAR));
}

// Builds a list of 144-byte records from a table in display order, keeping
// only the keys of a key map, at most `limit` records.
void BuildKeyedList(ModelDataFile* f, LPCSTR table, const KeyValue* keys, FeatureOption* list, int records, int limit) {
  // The list is cleared before the walk, so a caller checks first that the table exists. Callers
  // pass a limit one below the number of records, which leaves the last one zeroed as the end
  // record.
  std::memset(list, 0, sizeof(FeatureOption) * size_t(records));
  int n = 0;
  WalkModelTableDisplayOrder(f, table, [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    if (n >= limit) return false;
    INT32 v;
    // An unknown key uses up no record and the walk goes on, so the kept records stay packed at
    // the front.
    if (!FindKey(keys, key, &v)) return true;
    FeatureOption& o = list[n++];
    o.cbSize = sizeof(o);
    // At most 31 characters go into the cleared key, so its last byte stays zero.
    std::strncpy(o.szKey, key, sizeof(o.szKey) - 1);
    o.nValue = v;
    o.nIconId = kOptionIconId;
    ReadModelDataWideString(f, e.dwValue16, o.szName, 48);
    return true;
  });
}

// The list has to be named as an array: both the record size and the record count come from
// sizeof, which a pointer would falsify.
#define STATIC_LIST(table, list) {table, list, sizeof(list[0]), int(sizeof(list) / sizeof(list[0]))}
// Joins a list's name to its records, their size and their number. "Nup_op" and "CSE_String_op"
// differ from the file's tables "Nup" and "CSE_String", so LoadOptionTexts passes those lists
// directly and does not look them up. A list that is missing here gets no texts through Texts or
// Order.
const StaticOptionList kStaticLists[] = {
    STATIC_LIST("EdgeType_op", g_EdgeTypeList),
    STATIC_LIST("TwoColors", g_TwoColorsList),
    STATIC_LIST("Pattern", g_PatternList),
    STATIC_LIST("ImageCompression", g_ImageCompressionList),
    STATIC_LIST("Cordalis", g_CordalisList),
    STATIC_LIST("Ovl_Pages", g_OvlPagesList),
    STATIC_LIST("Ovl_Placement", g_OvlPlacementList),
    STATIC_LIST("DevOvlSurfaceSelName", g_DevOvlNameList),
    STATIC_LIST("DevOvlSurfaceSelColor", g_DevOvlSurfaceColorList),
    STATIC_LIST("DevOvlSurfaceSelPlacement", g_DevOvlSurfacePlacementList),
    STATIC_LIST("DevOvlBackSelColor", g_DevOvlBackColorList),
    STATIC_LIST("DevOvlBackSelPlacement", g_DevOvlBackPlacementList),
    STATIC_LIST("DevOvlPages", g_DevOvlPagesList),
    STATIC_LIST("WM_Style", g_WmStyleList),
    STATIC_LIST("WM_Color", g_WmColorList),
    STATIC_LIST("WM_Box", g_WmBoxList),
    STATIC_LIST("NupStyle", g_NupStyleList),
    STATIC_LIST("BorderLine", g_BorderLineList),
    STATIC_LIST("BookletBinding_Port", g_BookletPortList),
    STATIC_LIST("BookletBinding_Land", g_BookletLandList),
    STATIC_LIST("PBCoverMode", g_PBCoverModeList),
    STATIC_LIST("PBCoverTray", g_PBCoverTrayList),
    STATIC_LIST("DateFormat", g_DateFormatList),
    STATIC_LIST("TimeFormat", g_TimeFormatList),
    STATIC_LIST("FontDownload", g_FontDownloadList),
    STATIC_LIST("PerPageListStapleEnd", g_PerPageStapleEndList),
    STATIC_LIST("PerPageListHolePunch", g_PerPageHolePunchList),
    STATIC_LIST("PerPageListTabPaper", g_PerPageTabPaperList),
    STATIC_LIST("PerPageTabPosition", g_PerPageTabPositionList),
    STATIC_LIST("TabPaperNumofTab", g_TabNumberList),
    STATIC_LIST("TabTextOrientation", g_TabTextOrientationList),
    STATIC_LIST("TabTextPositionV", g_TabTextPositionVList),
    STATIC_LIST("TabTextPositionH", g_TabTextPositionHList),
    STATIC_LIST("TabTextFontStyle", g_TabTextFontStyleList),
    // The lists of combo items whose feature key is not their table's name:
    // the N-up choice and the copy-security string.
    STATIC_LIST("Nup_op", g_NupList),
    STATIC_LIST("CSE_String_op", g_CSEStringList),
    STATIC_LIST("HFE_SelectDevSetting", g_HFEDevSettingList),
    STATIC_LIST("NME_Type", g_NMETypeList),
    STATIC_LIST("NME_PagetoPrint", g_NMEPagetoPrintList),
    STATIC_LIST("NME_Color", g_NMEColorList),
    STATIC_LIST("HFE_PagetoPrint", g_HFEPagetoPrintList),
    STATIC_LIST("HFE_TextColor", g_HFETextColorList),
    STATIC_LIST("HFE_HeaderPosition", g_HFEHeaderPositionList),
    STATIC_LIST("HFE_FooterPosition", g_HFEFooterPositionList),
    STATIC_LIST("DPE_DateTimePagetoPrint", g_DPEDateTimePagetoPrintList),
    STATIC_LIST("DPE_DateTimeColor", g_DPEDateTimeColorList),
    STATIC_LIST("DPE_DateTimePosition", g_DPEDateTimePositionList),
    STATIC_LIST("DPE_PageNumPrintCover", g_DPEPageNumPrintCoverList),
    STATIC_LIST("DPE_PageNumSkipPages", g_DPEPageNumSkipPagesList),
    STATIC_LIST("DPE_PageNumColor", g_DPEPageNumColorList),
    STATIC_LIST("DPE_PageNumPosition", g_DPEPageNumPositionList),
    STATIC_LIST("DPE_PN_PageNumFormat", g_DPEPageNumFormatList),
    STATIC_LIST("CPE_StringTYPE3_op", g_CPEStringList),
    STATIC_LIST("CPE_CP_Pattern", g_CPEPatternList),
    STATIC_LIST("CSE_CP_Pattern", g_CSEPatternList),
    STATIC_LIST("CopyProtect_op", g_CopyGuardList),
    STATIC_LIST("CPE_TextSize", g_CPETextSizeList),
    STATIC_LIST("CPE_TextAngle", g_CPETextAngleList),
    STATIC_LIST("CPE_CP_Effect", g_CPECPEffectList),
    STATIC_LIST("CPE_CP_Placement", g_CPECPPlacementList),
    STATIC_LIST("CPE_CP_Color", g_CPECPColorList),
    STATIC_LIST("CPE_SS_Placement", g_CPESSPlacementList),
    STATIC_LIST("CPE_SS_Color", g_CPESSColorList),
    STATIC_LIST("CSE_TextSize", g_CSETextSizeList),
    STATIC_LIST("CSE_TextAngle", g_CSETextAngleList),
    STATIC_LIST("CSE_CP_Effect", g_CSECPEffectList),
    STATIC_LIST("CSE_CP_Placement", g_CSECPPlacementList),
    STATIC_LIST("CSE_CP_Color", g_CSECPColorList),
    STATIC_LIST("CPDE_String", g_CPDEStringList),
    STATIC_LIST("CPDE_Pattern", g_CPDEPatternList),
    STATIC_LIST("CPDE_TextSize", g_CPDETextSizeList),
    STATIC_LIST("CPDE_TextAngle", g_CPDETextAngleList),
    STATIC_LIST("CPDE_Effect", g_CPDEEffectList),
    STATIC_LIST("CPDE_Placement", g_CPDEPlacementList),
    STATIC_LIST("CPDE_Color", g_CPDEColorList),
    STATIC_LIST("BindingEdge_PRN_Portrait", g_BindingEdgePortraitList),
    STATIC_LIST("BindingEdge_PRN_Landscape", g_BindingEdgeLandscapeList),
    STATIC_LIST("ColAdj_PureBlack", g_PureBlackList),
    STATIC_LIST("ColAdj_EachObject", g_ColAdjEachObjectList),
    STATIC_LIST("ColAdj_ColorMatchType", g_ColAdjColorMatchTypeList),
    STATIC_LIST("ColAdj_Screen", g_ColAdjScreenList),
    STATIC_LIST("ColAdj_Smoothing", g_ColAdjSmoothingList),
    STATIC_LIST("ColAdj_MatchBalance", g_ColAdjMatchBalanceList),
    STATIC_LIST("ColAdj_ScreenSmooth", g_ColAdjScreenSmoothList),
    STATIC_LIST("ColAdj_Simu_CMYKGray", g_ColAdjSimuCMYKGrayList),
    STATIC_LIST("ColAdj_RGBProf", g_ColAdjRGBProfList),
    STATIC_LIST("ColAdj_DestinationProf", g_ColAdjDestinationProfList),
    STATIC_LIST("ColAdj_SimulationProf", g_ColAdjSimulationProfList),
    STATIC_LIST("Text_Destination", g_DestinationList[0]),
    STATIC_LIST("Img_Destination", g_DestinationList[1]),
    STATIC_LIST("Graph_Destination", g_DestinationList[2]),
};
#undef STATIC_LIST

// The built-in rows have empty names, so this also wipes the names of the model loaded before.
// Clearing first matters where the live array is longer than the rows: what follows them is then
// empty and not left over. It brings back records that an ordered read had dropped.
template <typename T, size_t N, size_t M>
void Restore(T (&dst)[N], const T (&src)[M]) {
  static_assert(M <= N);
  std::memset(dst, 0, sizeof(dst));
  std::memcpy(dst, src, sizeof(src));
}

// The texts of a list the library holds (no-op when the library has no such
// list yet: its rows belong to the page that shows it).
void Texts(ModelDataFile* f, LPCSTR table) {
  // Fills in names and changes neither the order nor the number of records, so a choice the file
  // does not mention stays in the list with the name it had.
  if (const StaticOptionList* l = FindStaticOptionList(table)) ReadOptionListTexts(f, table, l->list, l->recordSize);
}
// In contrast to Texts, this makes the list follow the file: with the rows B, C, D and a table
// that names D and then B, the list becomes D, B and its end record. What is dropped comes back
// only through Restore.
void Order(ModelDataFile* f, LPCSTR table) {
  if (const StaticOptionList* l = FindStaticOptionList(table)) ReadOrderedOptionList(f, table, l->list, l->recordSize);
}

// Staple and punch positions: key, then three groups of four values.
struct PositionRow {
  const char* key;
  INT32 v[12];
};
// The values are copied whole into the record's Position field. A row of zeros such as
// "TwoStaplesCenter" thus overwrites what was there, while a record whose key has no row keeps its
// own values.
const PositionRow kStaplePositions[] = {
    {"OneStapleLeftTop", {0, 0, 0, 0, 1, 110, 4, 110, 0, 0, 0, 0}},
    {"OneStapleRightTop", {1, 111, 3, 111, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"TwoStaplesLeft", {0, 0, 0, 0, 1, 112, 6, 112, 1, 112, 7, 113}},
    {"TwoStaplesRight", {1, 113, 5, 114, 0, 0, 0, 0, 1, 113, 7, 113}},
    {"TwoStaplesTop", {1, 114, 5, 114, 1, 114, 6, 112, 0, 0, 0, 0}},
    {"TwoStaplesCenter", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};
const PositionRow kPunchPositions[] = {
    {"TwoHolesLeft", {0, 0, 0, 0, 1, 112, 5, 121, 1, 112, 6, 124}},
    {"TwoHolesRight", {1, 113, 4, 118, 0, 0, 0, 0, 1, 113, 6, 124}},
    {"TwoHolesTop", {1, 114, 4, 118, 1, 114, 5, 121, 0, 0, 0, 0}},
    {"ThreeHolesLeft", {0, 0, 0, 0, 1, 112, 8, 122, 1, 112, 9, 125}},
    {"ThreeHolesRight", {1, 113, 7, 119, 0, 0, 0, 0, 1, 113, 9, 125}},
    {"ThreeHolesTop", {1, 114, 7, 119, 1, 114, 8, 122, 0, 0, 0, 0}},
    {"FourHolesLeft", {0, 0, 0, 0, 1, 112, 11, 123, 1, 112, 12, 126}},
    {"FourHolesRight", {1, 113, 10, 120, 0, 0, 0, 0, 1, 113, 12, 126}},
    {"FourHolesTop", {1, 114, 10, 120, 1, 114, 11, 123, 0, 0, 0, 0}},
};

template <size_t N>
void ApplyPositions(void* list, const PositionRow (&rows)[N]) {
  // The list is null when the model has no table for it.
  if (!list) return;
  for (const PositionRow& row : rows) {
    for (int i = 0; const FeatureOptionHead* h = OptionListAt(list, i); ++i) {
      if (std::strcmp(h->szKey, row.key) != 0) continue;  // compared with case
      // OptionListAt hands out const records, but the lists passed here belong to the ModelTable
      // and are writable. They have to consist of 288-byte FinishingOption records, since Position
      // is found by that type's layout.
      auto* o = const_cast<FinishingOption*>(reinterpret_cast<const FinishingOption*>(h));
      std::memcpy(o->Position, row.v, sizeof(o->Position));
      // One record per row: a second record with the same key would keep its positions.
      break;
    }
  }
}

}  // namespace

FeatureOption g_CordalisList[2];
FeatureOption g_PerPageStapleEndList[3];
FeatureOption g_PerPageHolePunchList[4];
FeatureOption g_PerPageTabPaperList[3];
FeatureOption g_PerPageTabPositionList[2];
// Fourteen rows, for 2 to 15 tabs, and the end record.
FeatureOption g_TabNumberList[15];
FeatureOption g_TabTextOrientationList[4];
FeatureOption g_TabTextPositionVList[4];
FeatureOption g_TabTextPositionHList[4];
FeatureOption g_TabTextFontStyleList[5];
FeatureOption g_TwoColorsList[7];
FeatureOption g_PatternList[3];
FeatureOption g_ImageCompressionList[3];

FeatureOption g_DevOvlNameList[101];
FeatureOption g_BindingEdgePortraitList[5];
FeatureOption g_BindingEdgeLandscapeList[5];
FeatureOption g_PureBlackList[4];
FeatureOption g_ColAdjEachObjectList[4];
FeatureOption g_ColAdjColorMatchTypeList[5];
FeatureOption g_ColAdjScreenList[5];
FeatureOption g_ColAdjSmoothingList[6];
FeatureOption g_ColAdjMatchBalanceList[4];
FeatureOption g_ColAdjScreenSmoothList[4];
FeatureOption g_ColAdjSimuCMYKGrayList[4];
ColorProfileOption g_ColAdjRGBProfList[17];
// One automatic row, ten placeholders and the end record. It is shorter than the 17 rows of
// ProfileRows, which is why the reset copies it by hand.
ColorProfileOption g_ColAdjDestinationProfList[12];
ColorProfileOption g_ColAdjSimulationProfList[17];
// The first index is the kind of object: 0 text, 1 images, 2 graphics. Each list has room for two
// choices and the end record.
FeatureOption g_DestinationList[3][3];
FeatureOption146 g_CPDEStringList[10];
FeatureOption146 g_CPDEPatternList[9];
WCHAR g_szCPDEFontName[32];
FeatureOption146 g_NupList[9];
// The five plain choices and the end record; the poster rows of g_NupList have no place here.
FeatureOption146 g_NupList2[6];
FeatureOption145 g_HFEDevSettingList[21];
FeatureOption145 g_HFEDevSettingList2[21];
FeatureOption146 g_CPEStringList[17];
FeatureOption146 g_CPEStringListCopy[17];
FeatureOption146 g_CSEStringList[17];
FeatureOption146 g_CSEStringListCopy[17];
FeatureOption146 g_CPEPatternList[9];
FeatureOption146 g_CSEPatternList[9];
FeatureOption g_CopyGuardList[5];

// Gives null for a name without a list, which is an ordinary result: LoadOptionTexts asks for
// names such as "HF_Type" that are not in the table. The entry found is constant, but the list it
// points to is the live one, so its contents change with a reset or a load.
const StaticOptionList* FindStaticOptionList(LPCSTR table) {
  // The lists' names indexed once; of lists whose names match, the first in
  // the table above is the one found.
  static const ModelNameIndex index(std::size(kStaticLists), [](size_t i) { return kStaticLists[i].table; });
  // A negative position means that no list has the name.
  const int at = index.First(table);
  return at < 0 ? nullptr : &kStaticLists[at];
}

// Brings the lists back to the state before a model was read: built-in rows without names, empty
// lists where the rows come from the file, and limits of 0. It has to run before another model is
// loaded, because texts are merged by key and a name the new file lacks would otherwise stay from
// the old one.
void ResetOptionTexts() {
  // The rows of this list are not kept here, so its names are cleared and its keys and values
  // stay.
  for (FeatureOption& o : g_PerPageListOptions) std::memset(o.szName, 0, sizeof o.szName);
  Restore(g_EdgeTypeList, kEdgeType);
  Restore(g_TwoColorsList, kTwoColors);
  Restore(g_PatternList, kPattern);
  Restore(g_ImageCompressionList, kImageCompression);
  Restore(g_CordalisList, kCordalis);
  Restore(g_OvlPagesList, kOvlPages);
  Restore(g_DevOvlNameList, kDevOvlNames.rows);
  Restore(g_DevOvlSurfaceColorList, kDevOvlSurfaceColor);
  Restore(g_DevOvlSurfacePlacementList, kDevOvlSurfacePlacement);
  Restore(g_DevOvlBackColorList, kDevOvlBackColor);
  Restore(g_DevOvlBackPlacementList, kDevOvlBackPlacement);
  Restore(g_DevOvlPagesList, kDevOvlPages);
  Restore(g_OvlPlacementList, kOvlPlacement);
  Restore(g_WmStyleList, kWmStyle);
  Restore(g_WmColorList, kWmColor);
  Restore(g_WmBoxList, kWmBox);
  Restore(g_NupStyleList, kNupStyle);
  Restore(g_BorderLineList, kBorderLine);
  Restore(g_BookletPortList, kBookletPort);
  Restore(g_BookletLandList, kBookletLand);
  Restore(g_PBCoverModeList, kPBCoverMode);
  Restore(g_PBCoverTrayList, kPBCoverTray);
  Restore(g_DateFormatList, kDateFormat);
  Restore(g_TimeFormatList, kTimeFormat);
  Restore(g_FontDownloadList, kFontDownload);
  Restore(g_PerPageStapleEndList, kPPStapleEnd);
  Restore(g_PerPageHolePunchList, kPPHolePunch);
  Restore(g_PerPageTabPaperList, kPPTabPaper);
  Restore(g_PerPageTabPositionList, kPPTabPosition);
  Restore(g_TabNumberList, kTabNumber);
  Restore(g_TabTextOrientationList, kTabTextOrientation);
  Restore(g_TabTextPositionVList, kTabTextPositionV);
  Restore(g_TabTextPositionHList, kTabTextPositionH);
  Restore(g_TabTextFontStyleList, kTabTextFontStyle);
  Restore(g_CPDEStringList, kCPDEString);
  Restore(g_CPDEPatternList, kCPDEPattern);
  Restore(g_CPDETextSizeList, kCPDETextSize);
  Restore(g_CPDETextAngleList, kCPDETextAngle);
  Restore(g_CPDEEffectList, kCPDEEffect);
  Restore(g_CPDEPlacementList, kCPDEPlacement);
  Restore(g_CPDEColorList, kCPDEColor);
  Restore(g_NupList, kNup);
  Restore(g_NupList2, kNup2);
  Restore(g_HFEDevSettingList, kHFEDevSetting);
  // Starts equal to the first list. LoadOptionTexts copies the first one over it once the texts
  // are in.
  Restore(g_HFEDevSettingList2, kHFEDevSetting);
  Restore(g_CPEStringList, kCPEString);
  Restore(g_CPEStringListCopy, kCPEString);
  Restore(g_CSEStringList, kCSEString);
  Restore(g_CSEStringListCopy, kCSEString);
  Restore(g_CPEPatternList, kCPEPattern);
  Restore(g_CSEPatternList, kCSEPattern);
  Restore(g_CopyGuardList, kCopyGuard);
  Restore(g_CPETextSizeList, kCPETextSize);
  Restore(g_CPETextAngleList, kCPETextAngle);
  Restore(g_CPECPEffectList, kCPECPEffect);
  Restore(g_CPECPPlacementList, kCPECPPlacement);
  Restore(g_CPECPColorList, kCPECPColor);
  Restore(g_CPESSPlacementList, kCPESSPlacement);
  Restore(g_CPESSColorList, kCPESSColor);
  Restore(g_CSETextSizeList, kCSETextSize);
  Restore(g_CSETextAngleList, kCSETextAngle);
  Restore(g_CSECPEffectList, kCSECPEffect);
  Restore(g_CSECPPlacementList, kCSECPPlacement);
  Restore(g_CSECPColorList, kCSECPColor);
  Restore(g_ColAdjEachObjectList, kColAdjEachObject);
  Restore(g_ColAdjColorMatchTypeList, kColAdjColorMatchType);
  Restore(g_ColAdjScreenList, kColAdjScreen);
  Restore(g_ColAdjSmoothingList, kColAdjSmoothing);
  Restore(g_ColAdjMatchBalanceList, kColAdjMatchBalance);
  Restore(g_ColAdjScreenSmoothList, kColAdjScreenSmooth);
  Restore(g_ColAdjSimuCMYKGrayList, kColAdjSimuCMYKGray);
  // The rows sit inside a ProfileRows object, so they are copied as a block; the seventeenth is
  // the zeroed end record.
  std::memset(g_ColAdjRGBProfList, 0, sizeof(g_ColAdjRGBProfList));
  std::memcpy(g_ColAdjRGBProfList, kColAdjRGBProf.rows, sizeof(kColAdjRGBProf.rows));
  std::memset(g_ColAdjDestinationProfList, 0, sizeof(g_ColAdjDestinationProfList));
  // Just 11 rows, one fixed and ten placeholders, because the source has 17 and the live list 12:
  // Restore would not compile, and a full copy would run past the end. The twelfth record stays
  // zero and ends the list.
  std::memcpy(g_ColAdjDestinationProfList, kColAdjDestinationProf.rows, 11 * sizeof(ColorProfileOption));
  std::memset(g_ColAdjSimulationProfList, 0, sizeof(g_ColAdjSimulationProfList));
  std::memcpy(g_ColAdjSimulationProfList, kColAdjSimulationProf.rows, sizeof(kColAdjSimulationProf.rows));
  Restore(g_NMETypeList, kNMEType);
  Restore(g_NMEPagetoPrintList, kNMEPagetoPrint);
  Restore(g_NMEColorList, kNMEColor);
  Restore(g_HFEPagetoPrintList, kHFEPagetoPrint);
  Restore(g_HFETextColorList, kHFETextColor);
  Restore(g_HFEHeaderPositionList, kHFEHeaderPosition);
  Restore(g_HFEFooterPositionList, kHFEFooterPosition);
  Restore(g_DPEDateTimePagetoPrintList, kDPEDateTimePagetoPrint);
  Restore(g_DPEDateTimeColorList, kDPEDateTimeColor);
  Restore(g_DPEDateTimePositionList, kDPEDateTimePosition);
  Restore(g_DPEPageNumPrintCoverList, kDPEPageNumPrintCover);
  Restore(g_DPEPageNumSkipPagesList, kDPEPageNumSkipPages);
  Restore(g_DPEPageNumColorList, kDPEPageNumColor);
  Restore(g_DPEPageNumPositionList, kDPEPageNumPosition);
  Restore(g_DPEPageNumFormatList, kDPEPageNumFormat);
  // These lists are built from the file's table. Without the table they stay empty, so nothing of
  // an earlier model may remain in them.
  std::memset(g_BindingEdgePortraitList, 0, sizeof(g_BindingEdgePortraitList));
  std::memset(g_BindingEdgeLandscapeList, 0, sizeof(g_BindingEdgeLandscapeList));
  std::memset(g_PureBlackList, 0, sizeof(g_PureBlackList));
  std::memset(g_DestinationList, 0, sizeof(g_DestinationList));
  // One automatic choice per list; ReadDestinationList accepts just the keys it finds here.
  for (int k = 0; k < 3; ++k) g_DestinationList[k][0] = kDestAuto[k];
  std::memset(g_szCPDEFontName, 0, sizeof(g_szCPDEFontName));
  // The factors stay, since they belong to the field and not to the model.
  for (RangeField& r : g_Ranges) r.min = r.max = 0;
}

// Walks the file's entries and gives the first record with an entry's key the entry's name. Keys
// unknown to the list are passed over. The list must end with an empty key, because the search has
// no other bound.
BOOL ReadOptionListTexts(ModelDataFile* f, LPCSTR table, void* list, DWORD recordSize) {
  // 144 bytes are the head and a name of 48 units, the length NameUnits assumes for a size it does
  // not know; a smaller record could not hold that name.
  if (recordSize < sizeof(FeatureOption)) return FALSE;
  return WalkModelTableChain(f, table, [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    // The walk goes on in these cases, so a null list changes nothing but the result is still that
    // of the walk. A key of more than 127 characters could not match anyway, since szKey holds 31.
    if (!list || !key[0] || std::strlen(key) > 127) return true;
    for (int i = 0;; ++i) {
      FeatureOptionHead* r = RecordAt(list, recordSize, i);
      if (!r->szKey[0]) break;
      if (!ModelNameEquals(r->szKey, key)) continue;
      ReadRecordName(f, e.dwValue16, r, recordSize);
      break;
    }
    return true;
  });
}

// Rebuilds a list from its own records in the file's display order, dropping those the file does
// not name. It can reorder and shorten, but not add: the records come from the list as it stands,
// so a list shortened by an earlier read has to be restored first.
BOOL ReadOrderedOptionList(ModelDataFile* f, LPCSTR table, void* list, DWORD recordSize) {
  const DWORD at = FindModelDataTable(f, table);
  ModelTableInfo info{};
  // FALSE means that the table or its info is missing; the list is then unchanged.
  if (!at || !ReadModelTableInfo(f, at + kModelTableInfoOffset, &info)) return FALSE;
  if (!list || recordSize < sizeof(FeatureOption)) return TRUE;
  // Counts the records in front of the end record, which bounds both the search and the number of
  // records written back.
  int n = 0;
  while (RecordAt(list, recordSize, n)->szKey[0]) ++n;
  // Compared as unsigned numbers: a damaged count of 0xFFFFFFFF is then larger than n and loses,
  // whereas turned into an int it would be -1 and win.
  const int c = int(info.count < DWORD(n) ? info.count : DWORD(n));
  // A table without entries keeps the list as it is and does not empty it.
  if (c == 0) return TRUE;
  // One record more than can be kept, zeroed, so that an end record is there even when all c
  // entries match.
  std::vector<BYTE> buffer(size_t(c + 1) * recordSize, 0);
  int kept = 0;
  WalkModelTableDisplayOrder(f, table, [&](DWORD i, DWORD, const ModelTableEntry& e, LPCSTR key) {
    // Counts the entries walked and not the ones kept. With c = 3 and the entries X, C, A, of
    // which X is unknown, the list becomes C, A.
    if (int(i) >= c) return false;
    for (int k = 0; k < n; ++k) {
      FeatureOptionHead* r = RecordAt(list, recordSize, k);
      if (!ModelNameEquals(r->szKey, key)) continue;
      // The name is written into the list's own record, which is then copied. The list is
      // overwritten after the walk, so the records that are still to be searched are intact during
      // it.
      ReadRecordName(f, e.dwValue16, r, recordSize);
      std::memcpy(buffer.data() + size_t(kept++) * recordSize, r, recordSize);
      break;
    }
    return true;
  });
  std::memset(list, 0, size_t(c + 1) * recordSize);
  // Writes c + 1 records, which fit because the list has at least n + 1. With n = 5 and c = 2, the
  // records 0 to 2 are replaced; 3 and 4 keep their old contents but lie behind the end record.
  std::memcpy(list, buffer.data(), buffer.size());
  // The record after the kept ones ends the list; it keeps the record size.
  RecordAt(list, recordSize, kept)->cbSize = INT32(recordSize);
  return TRUE;
}

// FALSE leaves *min and *max alone and means that the file has no such table.
BOOL ReadTableRange(ModelDataFile* f, LPCSTR table, INT32* min, INT32* max) {
  const DWORD at = FindModelDataTable(f, table);
  if (!at) return FALSE;
  INT32 lo = 0, hi = 0, d = 0;
  // An unreadable record counts as the limits 0 and 0, so a part that was read before the failure
  // is not used. The third number of the record is read along and dropped.
  if (!ReadModelRangeRecord(f, at + kModelRangeOffset, &lo, &hi, &d)) lo = hi = 0;
  *min = lo;
  *max = hi;
  return TRUE;
}

BOOL ReadDestinationList(ModelDataFile* f, const ModelTable* mt, int kind) {
  // The kinds are single bits, 1, 2 and 4, and map to the lists 0, 1 and 2; another number, or a
  // combination such as 3, is refused.
  const int k = kind == 1 ? 0 : kind == 2 ? 1 : kind == 4 ? 2 : -1;
  if (k < 0 || !mt || mt->nColorSettingDlgType != 3) return FALSE;
  static const char* const kTables[3] = {"Text_Destination", "Img_Destination", "Graph_Destination"};
  // Checked before the list is cleared, so a model without the table keeps the automatic choice.
  if (!FindModelDataTable(f, kTables[k])) return FALSE;
  FeatureOption* list = g_DestinationList[k];
  // Saved because the clearing below would destroy the records whose keys decide what is accepted.
  // After a reset the second one is empty and is skipped in the loop.
  FeatureOption builtIn[2] = {list[0], list[1]};
  std::memset(g_DestinationList[k], 0, sizeof(g_DestinationList[k]));
  WalkModelTableDisplayOrder(f, kTables[k], [&](DWORD i, DWORD, const ModelTableEntry& e, LPCSTR key) {
    // The positions 0 and 1 are filled and the walk stops at 2.
    if (i + 1 >= 3) return false;  // the last record stays the end record
    for (const FeatureOption& b : builtIn) {
      if (!b.szKey[0] || !ModelNameEquals(b.szKey, key)) continue;
      // Record i stands for the file's entry i and not for the number of matches so far, unlike in
      // BuildKeyedList.
      FeatureOption& o = list[i];
      o = b;
      o.cbSize = 144;
      o.nIconId = kOptionIconId;
      ReadModelDataWideString(f, e.dwValue16, o.szName, 48);
      break;
    }
    return true;
  });
  return TRUE;
}

// The tables are looked up first because BuildKeyedList clears its list even if the walk then
// finds nothing. Four of the five records can be filled, which is as many as the key maps have
// keys.
void ReadBindingEdgeLists(ModelDataFile* f) {
  if (FindModelDataTable(f, "BindingEdge_PRN_Portrait"))
    BuildKeyedList(f, "BindingEdge_PRN_Portrait", kPortraitKeys, g_BindingEdgePortraitList, 5, 4);
  if (FindModelDataTable(f, "BindingEdge_PRN_Landscape"))
    BuildKeyedList(f, "BindingEdge_PRN_Landscape", kLandscapeKeys, g_BindingEdgeLandscapeList, 5, 4);
}

void ReadPureBlackList(ModelDataFile* f) {
  // Three records at most, one per known key, and the fourth ends the list.
  if (FindModelDataTable(f, "ColAdj_PureBlack")) BuildKeyedList(f, "ColAdj_PureBlack", kPureBlackKeys, g_PureBlackList, 4, 3);
}

// Overwrites the positions in the model's staple and punch lists with the tables above, so those
// lists have to be read before it. A model with b4Bind set keeps the positions its lists already
// have.
void ApplyFinishingPositions(ModelTable* mt) {
  if (!mt || mt->b4Bind) return;
  ApplyPositions(mt->pStapleList, kStaplePositions);
  ApplyPositions(mt->pHolePunchList, kPunchPositions);
}

// TRUE says that the field is known, not that the model gave it limits: before a load, or without
// the table, both are 0. "TABImageShiftValue" is no field of its own and gives FALSE, since its
// limits went into "PBSpinWidth".
BOOL GetOptionRange(LPCSTR table, INT32* min, INT32* max) {
  const RangeField* r = table ? FindRange(table) : nullptr;
  if (!r) return FALSE;
  *min = r->min;
  *max = r->max;
  return TRUE;
}

// Answers from the constant key maps and not from the live lists, so it works without a loaded
// model and also for a choice the model does not offer. "ShortEdgeLeft" gives 4 under the
// landscape table and FALSE under the portrait one, where that key does not exist.
BOOL FindFixedListKeyValue(LPCSTR table, LPCSTR key, INT32* value) {
  const KeyValue* keys = ModelNameEquals(table, "BindingEdge_PRN_Portrait")    ? kPortraitKeys
                         : ModelNameEquals(table, "BindingEdge_PRN_Landscape") ? kLandscapeKeys
                         : ModelNameEquals(table, "ColAdj_PureBlack")          ? kPureBlackKeys
                         : ModelNameEquals(table, "EdgeType_op")               ? kEdgeTypeKeys
                                                                               : nullptr;
  return keys && key && FindKey(keys, key, value);
}

// Expects the lists of mt to be read already, because it adds texts to them. mt may be null: the
// model's own lists are then skipped and the choices that depend on the model take their last
// branch. Several steps depend on earlier ones, above all the list copies, which have to follow
// the texts they copy.
void LoadOptionTexts(ModelDataFile* f, ModelTable* mt, const WCHAR* defaultWmkFont) {
  for (const char* t : {"ServerSetting", "InterimSSC"}) Texts(f, t);
  // The N-up list's texts; the second list takes the first records of it.
  ReadOptionListTexts(f, "Nup", g_NupList, sizeof(FeatureOption146));
  // Stops at the end record or after index 4, so the sixth record is not overwritten with the
  // first poster row and still ends the list.
  for (int i = 0; g_NupList2[i].szKey[0] && i + 1 < int(std::size(g_NupList2)); ++i) g_NupList2[i] = g_NupList[i];
  Texts(f, "NupStyle");
  ReadBindingEdgeLists(f);
  for (const char* t : {"BindingEdge_MFP", "BorderLine", "BookletBinding_Port", "BookletBinding_Land"}) Texts(f, t);
  LoadRange(f, "BindShift_Front");
  LoadRange(f, "BindShift_Back");
  for (const char* t : {"ImgShiftPrn_FrontH", "ImgShiftPrn_FrontV", "ImgShiftPrn_BackH", "ImgShiftPrn_BackV",
                        "ImgShiftMFP_FrontH", "ImgShiftMFP_FrontV", "ImgShiftMFP_FrontI", "ImgShiftMFP_FrontO",
                        "ImgShiftMFP_BackH", "ImgShiftMFP_BackV", "ImgShiftMFP_BackI", "ImgShiftMFP_BackO"})
    LoadRange(f, t);
  if (mt) {
    // The sizes have to be those of the records the lists were built with: they set the stride
    // and, through NameUnits, the length of the name. For 288 and 240 bytes that is 32 units, for
    // 272 it is 48.
    ReadOptionListTexts(f, "HolePunch", mt->pHolePunchList, sizeof(FinishingOption));
    ReadOptionListTexts(f, "Folding", mt->pFoldingList, sizeof(TextOption272));
    ReadOptionListTexts(f, "Combination", mt->pCombinationList, sizeof(TextOption240));
    ReadOptionListTexts(f, "OutputOrder", mt->pOutputOrderList, sizeof(TextOption240));
  }
  LoadRange(f, "DivideFinish");
  LoadRange(f, "TABImageShift");
  for (const char* t : {"PBCoverMode", "PBCoverTray"}) Texts(f, t);
  LoadRange(f, "PBSpinWidth");
  // Has to follow the read of "PBSpinWidth": where the file has both tables these limits replace
  // the first ones, and where it lacks this table the first ones stay.
  LoadRange(f, "TABImageShiftValue", "PBSpinWidth");
  ReadCoverKindTexts(f);
  LoadRange(f, "PIFInsertPage");
  LoadRange(f, "PIBInsertPage");
  // The per-page lists take their texts by key, like the lists above.
  ReadOptionListTexts(f, "PerPageSetting", g_PerPageListOptions, sizeof(FeatureOption));
  // Several of these names have no entry in kStaticLists and are passed over by Texts. The order
  // matters just for "HFE_SelectDevSetting", which has to come before the copy made below.
  for (const char* t : {"SeparatePage", "PerPageListStapleEnd", "PerPageListHolePunch",
                        "PerPageListTabPaper", "TabPaperNumofTab", "PerPageTabPosition", "TabTextOrientation",
                        "TabTextPositionV", "TabTextPositionH", "TabTextFontStyle", "HFE_SelectDevSetting",
                        "HFE_PagetoPrint", "HFE_TextColor", "HFE_HeaderPosition", "HFE_FooterPosition", "Ovl_Pages",
                        "Ovl_Placement", "DevOvlSurfaceSelName", "DevOvlSurfaceSelColor", "DevOvlSurfaceSelPlacement",
                        "DevOvlBackSelColor", "DevOvlBackSelPlacement", "DevOvlPages", "WM_Style", "WM_Color", "WM_Box",
                        "HF_Type", "HF_PagetoPrint", "HF_Color", "HF_DatePagetoPrint", "HF_PrintPage", "NME_Type",
                        "NME_PagetoPrint", "NME_Color", "CP_FixedStamp", "CP_RecordStamp", "CP_Date", "CP_Time",
                        "CP_Color", "CP_Pattern", "CP_PatternSize", "CP_PatternOverWrite", "CP_Angle", "DateFormat",
                        "TimeFormat", "DPE_DateTimePagetoPrint", "DPE_DateTimeColor", "DPE_DateTimePosition"})
    Texts(f, t);
  // The device header/footer settings keep an untouched copy.
  std::memcpy(g_HFEDevSettingList2, g_HFEDevSettingList, sizeof(g_HFEDevSettingList2));
  // One of the two lists gets its names; a null mt counts as the type that skips pages.
  Texts(f, mt && mt->nDateTimePageDlgType == 1 ? "DPE_PageNumPrintCover" : "DPE_PageNumSkipPages");
  for (const char* t : {"DPE_PageNumColor", "DPE_PageNumPosition", "DPE_PN_PageNumFormat"}) Texts(f, t);
  // The branches are exclusive: with 256 the CPDE lists get their texts and the CPE and CSE lists
  // stay without names, and otherwise it is the other way round.
  if (mt && mt->nCopyProtect == 256) {
    // The driver's own copy protection: its lists start again from their rows.
    Restore(g_CPDEStringList, kCPDEString);
    // Works on the rows restored just above. Without that, a second load would start from the
    // records the first one had kept, and choices the new model offers could be missing.
    Order(f, "CPDE_String");
    if (defaultWmkFont) {
      std::memset(g_szCPDEFontName, 0, sizeof(g_szCPDEFontName));
      // At most 31 units are copied into the cleared buffer of 32, so the name is terminated. A
      // null font name leaves the buffer as it was.
      for (int i = 0; i < 31 && defaultWmkFont[i]; ++i) g_szCPDEFontName[i] = defaultWmkFont[i];
    }
    Restore(g_CPDETextSizeList, kCPDETextSize);
    Texts(f, "CPDE_TextSize");
    Restore(g_CPDETextAngleList, kCPDETextAngle);
    Texts(f, "CPDE_TextAngle");
    Restore(g_CPDEEffectList, kCPDEEffect);
    Texts(f, "CPDE_Effect");
    Restore(g_CPDEPlacementList, kCPDEPlacement);
    Texts(f, "CPDE_Placement");
    Restore(g_CPDEPatternList, kCPDEPattern);
    Order(f, "CPDE_Pattern");
    Restore(g_CPDEColorList, kCPDEColor);
    Texts(f, "CPDE_Color");
  } else {
    // One string list is read per load. The value 2 names the CSE strings; otherwise dialog type 3
    // orders and shortens the CPE strings by the file, and the remaining models just get names for
    // the full list.
    if (mt && mt->nCopyProtect == 2) ReadOptionListTexts(f, "CSE_String", g_CSEStringList, sizeof(FeatureOption146));
    else if (mt && mt->nCopyProtectDlgType == 3) Order(f, "CPE_StringTYPE3_op");
    else ReadOptionListTexts(f, "CPE_String", g_CPEStringList, sizeof(FeatureOption146));
    // Both copies are made whichever list was read, so the one without texts is copied as it
    // stands. They have to follow the read above, or they would lack the names and the new order.
    std::memcpy(g_CPEStringListCopy, g_CPEStringList, sizeof(g_CPEStringListCopy));
    std::memcpy(g_CSEStringListCopy, g_CSEStringList, sizeof(g_CSEStringListCopy));
    for (const char* t : {"CPE_TextSize", "CPE_TextAngle", "CPE_CP_Effect", "CPE_CP_Placement"}) Texts(f, t);
    // Ordered, so the dialog shows just the patterns that the model's table names; the lists
    // around it keep their full set of rows.
    Order(f, "CPE_CP_Pattern");
    for (const char* t : {"CPE_CP_Color", "CPE_SS_Placement", "CPE_SS_Color"}) Texts(f, t);
    Order(f, "CopyProtect_op");
    for (const char* t : {"CSE_TextSize", "CSE_TextAngle", "CSE_CP_Color", "CSE_CP_Placement"}) Texts(f, t);
    Order(f, "CSE_CP_Pattern");
    Texts(f, "CSE_CP_Effect");
  }
  for (const char* t : {"ColAdj_RGBProf", "ColAdj_DestinationProf", "ColAdj_SimulationProf", "ColAdj_Simu_CMYKGray",
                        "ColAdj_EachObject", "ColAdj_ColorMatchType"})
    Texts(f, t);
  ReadPureBlackList(f);
  for (const char* t : {"ColAdj_Screen", "ColAdj_Smoothing", "ColAdj_MatchBalance", "ColAdj_ScreenSmooth", "TwoColors", "Pattern"})
    Texts(f, t);
  // The edge types are ordered by the file as well, while FindFixedListKeyValue goes on knowing
  // all three keys.
  Order(f, "EdgeType_op");
  for (const char* t : {"ImageCompression", "FontDownload"}) Texts(f, t);
}

// A step of its own: LoadOptionTexts does not read this table, so a caller that leaves this out
// gets the "Vexlink" row without a name.
void LoadOptionTextsAfterDeviceOptions(ModelDataFile* f) { Texts(f, "Cordalis"); }

// Runs the three kinds in turn and ignores the results: a model with another colour dialog type,
// or without one of the tables, keeps the automatic choice with an empty name.
void LoadDestinationLists(ModelDataFile* f, const ModelTable* mt) {
  ReadDestinationList(f, mt, 1);
  ReadDestinationList(f, mt, 2);
  ReadDestinationList(f, mt, 4);
}
