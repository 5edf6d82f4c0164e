// The fax job's PJL header: the groups of section PJL_StartCommand in the
// order of the file, each writing the commands the job's settings choose.
// Groups that write a fixed series or carry job state are handled by the
// walk itself; groups that pick one command from one setting are rows of the
// feature table; the colour-adjustment groups pick by the per-object switch.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "byte_fields.h"
#include "drv_internal.h"
#include "fax_job.h"
#include "model_data_file.h"
#include "pjl_language.h"
#include "template_expand.h"
#include "xl_pjl.h"

namespace {

using Oem = const BYTE*;

// The settings are read as raw bytes, so the offsets used below are byte positions in the OEMDEV
// structure and move with any change to its layout. Single bytes are indexed directly. Wider
// fields go through LoadField, because many of them sit at odd offsets, such as the INT16 at 2525.
Oem OemBytes(const RenderPdev* pdev) { return reinterpret_cast<const BYTE*>(&PdevOemdev(pdev)); }

// The commands go out in list order, all under the same group. A name listed twice is written
// twice.
void WriteSeries(RenderPdev* pdev, const CommandSection& g, std::initializer_list<const char*> names) {
  for (const char* n : names) WriteFaxCommand(pdev, g, n);
}

// ---- Groups that pick one command from one setting ---------------------------

// A rule: the command for the job's settings, or null for none.
using Rule = const char* (*)(Oem o);

// The fallback covers two cases: an index past the end of the table and a null entry inside it. A
// null in one of the name tables therefore marks a value that takes the fallback, not a value
// without a command, unless the fallback is null too.
const char* Pick(const char* const* names, size_t count, size_t i, const char* other) {
  return i < count && names[i] ? names[i] : other;
}
// Takes the entry count from the array type, so a table can grow without a separate bound to keep
// in step.
template <size_t N>
const char* Pick(const char* const (&names)[N], size_t i, const char* other) {
  return Pick(names, N, i, other);
}

// Ties a group name, as it stands in the model's command file, to the rule that picks its command.
// A null result means that the group writes nothing.
struct FeatureRule {
  const char* group;
  Rule rule;
};

// Model switches by their support index (drv_model.cpp).
bool Support(int index) { return ModelSupport(index); }

const char* BindingCommand(Oem o) {
  // The automatic position takes the default edge of a portrait sheet.
  BYTE b = o[2419];
  // 15 is in neither list below, so the automatic position ends at LeftBinding.
  if (b == 14) b = 15;
  if (b == 1 || b == 5 || b == 16) return "RightBinding";
  if (b == 2 || b == 6 || b == 17) return "TopBinding";
  return "LeftBinding";
}

// The walk searches this table by name and stops at the first match, before it looks at
// kJobFeatureRules, so a name present in both would be answered here. Row order has no effect on
// the output, whose order comes from the command file. The lambdas capture nothing, which lets
// them convert to the plain function pointer Rule.
const FeatureRule kFeatureRules[] = {
    {"JobName", [](Oem) -> const char* { return "JobNameAuto"; }},
    {"QzDriver", [](Oem) -> const char* {
       // The command is left out when the model states PJL version 1. A model without the key
       // still gets it.
       const char* version = RenderModel() ? FindModelPair(*RenderModel(), "QZPJLVer") : nullptr;
       return version && ParseDecimalDigits(version) == 1 ? nullptr : "QzDriver"; }},
    {"AccessNumber", [](Oem) -> const char* {
       return ModelSwitch("AccountTrackSetting") && !ModelSwitch("MultiDepartmentMng") ? "AccessNumber" : nullptr; }},
    {"MediaPrepunched", [](Oem o) -> const char* {
       // Without tray details no punch command is written at all, which differs from writing
       // Punch_OFF.
       if (!ModelSwitch("MediaTypeDetail")) return nullptr;
       const INT16 source = LoadField<INT16>(o, 120);
       bool punched = false;
       // Source 7 is the automatic tray, which has its own flag at byte 167 instead of a tray
       // record.
       if (source == 7) {
         punched = o[167] != 0;
       } else {
         // There are ten tray records of 43 bytes from offset 200, with the tray number at +0 and
         // the punch flag at +10. For k = 2 these are bytes 286 and 296. A source that matches no
         // record leaves punched false and gives Punch_OFF.
         for (int k = 0; k < 10; ++k)
           if (LoadField<INT32>(o, 200 + 43 * k) == source) {
             punched = o[210 + 43 * k] != 0;
             break;
           }
       }
       return punched ? "Punch_ON" : "Punch_OFF"; }},
    {"HostName", [](Oem) -> const char* { return "HostName"; }},
    {"EmailNotify", [](Oem o) -> const char* { return o[6810] ? "EmailNotifyON" : "EmailNotifyOFF"; }},
    {"WithHeaderPage", [](Oem) -> const char* { return nullptr; }},
    {"Orientation", [](Oem o) -> const char* { return o[64] == 2 ? "Landscape" : "Portrait"; }},
    {"OutPaperSize", [](Oem) -> const char* { return "OutPaperSize"; }},
    {"InTray", [](Oem) -> const char* { return "InTray"; }},
    {"MediaType", [](Oem) -> const char* { return "MediaType"; }},
    {"MediaWeight", [](Oem) -> const char* { return "MediaWeight"; }},
    {"MediaColor", [](Oem) -> const char* { return "MediaColor"; }},
    {"OutputTray", [](Oem) -> const char* { return "OutputTray"; }},
    {"TrayChain", [](Oem o) -> const char* { return LoadField<INT16>(o, 120) == 7 ? "TrayChainYES" : "TrayChainNO"; }},
    {"TrayMapping", [](Oem) -> const char* { return "TrayMappingOFF"; }},
    {"PaperOption1", [](Oem o) -> const char* {
       return !ModelSwitch("PaperOption1") ? nullptr : o[810] ? "PaperOption1ON" : "PaperOption1OFF"; }},
    {"PaperArrangement", [](Oem) -> const char* { return ModelSwitch("PaperArrangement") ? "PaperArrangement" : nullptr; }},
    {"JobOffset", [](Oem o) -> const char* { return o[601] ? "JobOffsetON" : "JobOffsetOFF"; }},
    {"Nup", [](Oem o) -> const char* {
       static constexpr const char* kNames[] = {nullptr, "2up", "4up", "6up", "9up", "16up"};
       // With the switch off, n becomes 0, whose null entry writes nothing. Values 1 to 5 give 2up
       // to 16up. Larger values, such as the 7 to 9 that GetEffectiveOrientation treats as
       // posters, lie past the table and write nothing either.
       const BYTE n = o[1368] ? o[1369] : 0;
       return Pick(kNames, n, nullptr); }},
    {"BindingEdge", BindingCommand},
    {"Duplex", [](Oem o) -> const char* {
       const BYTE d = o[2402];
       if (d == 1) return "DuplexOFF";
       // Modes 3 and 4 depend on the model's support index 0. Without it duplex is switched off
       // here, and the Layout group can then ask for LayoutBooklet4in1 instead, so the two rules
       // must keep the same test.
       if (d == 3 || d == 4) return Support(0) ? "DuplexON" : "DuplexOFF";
       return "DuplexON"; }},
    {"Layout", [](Oem o) -> const char* {
       static constexpr const char* kModes[] = {"LayoutNormal2in1", "LayoutRpt2in1", "TwoRepeatR_L", "TwoRepeatR_R",
                                                "TwoRepeatR_U", "TwoRepeatR_D"};
       // This switch takes precedence over the booklet and adhesive cases below. A mode of 6 or
       // more falls back to LayoutNormal2in1.
       if (o[2492]) return Pick(kModes, o[2493], "LayoutNormal2in1");
       if ((o[2402] == 3 || o[2402] == 4) && !Support(0)) return "LayoutBooklet4in1";
       return o[2403] ? "LayoutAdhesive" : "LayoutNormal"; }},
    {"ImageShift", [](Oem o) -> const char* {
       // A model with support index 1 gets no image-shift command, not even the OFF one.
       if (Support(1)) return nullptr;
       if (!o[2431]) return "ImageShiftOFF";
       // The printer variant needs both the model switch and the value 1. With either missing, the
       // driver variant is written.
       return ModelSwitch("ImageShift_SwitchSetup") && o[2433] == 1 ? "ImgShiftMFP_Printer" : "ImgShiftMFP_Driver"; }},
    {"TABImageShift", [](Oem o) -> const char* { return o[2501] ? "TABImageShift_ON" : "TABImageShift_OFF"; }},
    {"PerfectBindMode", [](Oem o) -> const char* {
       if (!o[2500]) return "PBMode_OFF";
       // This is reached with the mode on. Values 3 and 4 of byte 2503 give the plain ON command
       // and all others the ExceptNin1 form.
       return o[2503] == 3 || o[2503] == 4 ? "PBMode_ON" : "PBMode_ExceptNin1"; }},
    {"PrintPositionSetting", [](Oem o) -> const char* {
       // The model's paper records carry no print-position flag: every
       // paper takes the setting, as a paper not in the list does.
       if (!ModelSwitch("PrintPosition")) return nullptr;
       return o[602] == 1 ? "PrnPos_Center" : o[602] == 2 ? "PrnPos_BackEdge" : "PrnPos_TopEdge"; }},
    {"Finish", [](Oem o) -> const char* {
       // Byte 2487 counts only while stapling is off. The Folding rule reads the same byte, so
       // with 2480 and 2489 both zero a single setting yields CenterStaple here and FoldCntrFoldIn
       // there.
       if (!o[2480]) return o[2487] ? "CenterStaple" : "FinishNone";
       const BYTE m = o[2481];
       return m == 3 ? "FinishLeft1Point" : m == 4 ? "FinishRight1Point" : (m >= 5 && m <= 7) ? "FinishAny2Point"
              : m == 8 ? "CenterStaple" : "FinishNone"; }},
    {"HolePunch", [](Oem o) -> const char* {
       if (!o[2482]) return "HolePunchOFF";
       const BYTE n = o[2483];
       // Each hole count has one general value and a run of three more: 1 and 4 to 6 for two
       // holes, 2 and 7 to 9 for three, 3 and 10 to 12 for four. With the switch on, 0 or 13 and
       // above still gives HolePunchOFF.
       if (n == 1 || (n >= 4 && n <= 6)) return "TwoHoles";
       if (n == 2 || (n >= 7 && n <= 9)) return "ThreeHoles";
       if (n == 3 || (n >= 10 && n <= 12)) return "FourHoles";
       return "HolePunchOFF"; }},
    {"Folding", [](Oem o) -> const char* {
       static constexpr const char* kModes[] = {nullptr, "Z_Fold2", "Z_Fold1", "FoldCntrFoldIn", "HalfFoldOut",
                                                "LetterFoldIn", "LetterFoldOut", "ZigzagFoldIn", "ZigzagFoldOut",
                                                "DParallelFoldIn", "DParallelFoldOut", "GateFoldIn", "GateFoldOut",
                                                "MLetterFoldIn", "MLetterFoldOut", "MHalfFold"};
       // Mode 0 has a null entry, so it and any mode from 16 up give HalfFoldIn.
       if (o[2489]) return Pick(kModes, o[2490], "HalfFoldIn");
       return o[2487] ? "FoldCntrFoldIn" : "FoldingOFF"; }},
    {"Trim", [](Oem o) -> const char* { return o[2491] ? "TrimON" : "TrimOFF"; }},
    {"PileMode", [](Oem o) -> const char* { return o[2498] ? "PileModeON" : "PileModeOFF"; }},
    {"Tandem", [](Oem o) -> const char* { return o[2499] ? "TandemON" : "TandemOFF"; }},
    {"DivideFinish", [](Oem o) -> const char* { return o[2494] ? "DivideFinish" : nullptr; }},
    {"OutputOrder", [](Oem o) -> const char* {
       static constexpr const char* kModes[] = {nullptr, "FaceDownNOne", "FaceUpNOne", "FaceUpOneN"};
       // Value 0 and values above 3 give FaceDownOneN.
       return Pick(kModes, o[2486], "FaceDownOneN"); }},
    {"CenterErase", [](Oem o) -> const char* { return o[2488] == 1 ? "CenterEraseON" : "CenterEraseOFF"; }},
    {"FrontCover", [](Oem o) -> const char* {
       // Support index 2 turns the front cover off here whatever the job asks for. The back cover
       // does the same with index 3 and the OHP interleave with index 4.
       if (!o[2512] || Support(2)) return "FrontCoverOFF";
       return o[2513] == 4 ? "Blank_Fcover_PJL" : o[2513] == 5 ? "Print_Fcover_PJL" : "FrontCoverOFF"; }},
    {"BackCover", [](Oem o) -> const char* {
       if (!o[2516] || Support(3)) return "BackCoverOFF";
       return o[2517] == 4 ? "Blank_Bcover_PJL" : o[2517] == 5 ? "Print_Bcover_PJL" : "BackCoverOFF"; }},
    {"PIFrontCover", [](Oem o) -> const char* {
       if (!o[2524]) return "PIFrontCoverOFF";
       // 1002 selects the second tray, and any other stored number means the first.
       return LoadField<INT16>(o, 2525) == 1002 ? "PIFTray2" : "PIFTray1"; }},
    {"PIBackCover", [](Oem o) -> const char* {
       if (!o[2529]) return "PIBackCoverOFF";
       return LoadField<INT16>(o, 2530) == 1002 ? "PIBTray2" : "PIBTray1"; }},
    {"OHP_Interleave", [](Oem o) -> const char* {
       if (!o[2520] || Support(4)) return "OHP_InterleaveOFF";
       return o[2521] == 1 ? "Blank_OHPInt" : o[2521] == 2 ? "Duplicate_OHPInt" : "OHP_InterleaveOFF"; }},
    {"SelectColor", [](Oem o) -> const char* {
       const BYTE m = o[3423];
       // Modes 2 and 3 count as full colour in this group, while SelectColorMFP gives them
       // commands of their own, 2Color and ForcedFullColor. Mode 1 is GrayScale in both.
       return m == 0 || m == 2 || m == 3 ? "FullColor" : "GrayScale"; }},
    {"SelectColorMFP", [](Oem o) -> const char* {
       static constexpr const char* kModes[] = {"FullColor", nullptr, "2Color", "ForcedFullColor"};
       return Pick(kModes, o[3423], "GrayScale"); }},
    {"TwoColors", [](Oem o) -> const char* {
       static constexpr const char* kColors[] = {nullptr, "BlackGreen", "BlackBlue", "BlackCyan", "BlackMagenta",
                                                 "BlackYellow"};
       // The pair of colours matters in mode 2 alone. There, value 0 or anything above 5 gives
       // BlackRed.
       return o[3423] != 2 ? nullptr : Pick(kColors, o[3480], "BlackRed"); }},
    {"ColorSetting", [](Oem o) -> const char* {
       static constexpr const char* kSettings[] = {"Color_Auto", "Color_Doc",    "Color_Photo", "Color_Presen",
                                                   "Color_DTP",  "Color_Web",    "Color_CAD",   "Color_ICM",
                                                   "Color_Custom", "Color_Disable"};
       // A setting of 10 or more writes nothing. Index 8, Color_Custom, is the value that Custom()
       // tests, so the table order must stay in step with it.
       return Pick(kSettings, o[3424], nullptr); }},
    {"ColorSeparation", [](Oem o) -> const char* { return o[3498] ? "ColorSeparationON" : "ColorSeparationOFF"; }},
    {"TonerSave", [](Oem o) -> const char* { return o[3495] ? "TonerSaveON" : o[3501] ? "DraftPrintON" : "TonerSaveOFF"; }},
    {"Point4Character", [](Oem o) -> const char* { return o[3496] ? "Point4CharacterON" : "Point4CharacterOFF"; }},
    {"DiminBarcode", [](Oem o) -> const char* { return o[3497] ? "DiminBarcodeON" : "DiminBarcodeOFF"; }},
    {"GlossyMode", [](Oem o) -> const char* {
       return !ModelSwitch("GlossyMode") ? nullptr : o[3494] ? "GlossyModeON" : "GlossyModeOFF"; }},
    {"QualityAdjustMode", [](Oem o) -> const char* { return o[3429] == 1 ? "QAM_Detail" : "QAM_Simple"; }},
    {"ColAdj_MatchBalance", [](Oem o) -> const char* {
       // The per-object rows write nothing unless byte 3429 is 1, the same value that selects the
       // per-object branch in WriteChoiceGroup.
       if (o[3429] != 1) return nullptr;
       return o[3464] == 1 ? "Each_MB_Auto" : o[3464] == 3 ? "Each_MB_Photo" : "Each_MB_Text"; }},
    {"ColAdj_ScreenSmooth", [](Oem o) -> const char* {
       if (o[3429] != 1) return nullptr;
       return o[3465] == 1 ? "Each_SS_Auto" : o[3465] == 3 ? "Each_SS_Photo" : "Each_SS_Text"; }},
};

// ---- Groups that also read the colour-setting list or build their name -------------

// The model's PJL version ("QZPJLVer"), 0 without one.
DWORD PjlVersion() {
  // Rules compare this with 1 alone, so a model without the key, which gives 0, is handled like
  // the later versions and gets the DPE and HFE groups.
  const char* v = RenderModel() ? FindModelPair(*RenderModel(), "QZPJLVer") : nullptr;
  return v ? ParseDecimalDigits(v) : 0;
}

// The number of a model value "TYPEn" or "n"; 0 without one.
DWORD ModelNumber(const char* key) {
  const char* v = RenderModel() ? FindModelPair(*RenderModel(), key) : nullptr;
  if (!v) return 0;
  // Skips the prefix so that "TYPE2" and "2" both give 2.
  if (!std::strncmp(v, "TYPE", 4)) v += 4;
  return ParseDecimalDigits(v);
}

// False when there is no model or no such key, so a negated test also holds for a model that lacks
// the value.
bool ModelValueIs(const char* key, const char* text) {
  const char* v = RenderModel() ? FindModelPair(*RenderModel(), key) : nullptr;
  return v && ModelNameEquals(v, text);
}

// The command the list pairs with the group's name; none without a list or
// a pair of that name.
std::string ListRule(const ColorSettingList* list, const char* group) {
  if (!list) return {};
  // The first pair with the name wins, and later duplicates are not reached.
  for (const auto& [name, value] : list->pairs)
    if (name == group) return value;
  return {};
}

// Entries 0 and 1 repeat the default, so that a stored value can serve directly as the index.
constexpr const char* kPositionWords[] = {"TopLeft", "TopLeft", "Top",        "TopRight", "Left",
                                          "Center",  "Right",   "BottomLeft", "Bottom",   "BottomRight"};
constexpr const char* kColourWords[] = {"Black", "Black", "Red", "Green", "Blue", "Yellow", "Magenta", "Cyan"};
// The range is tested on the signed value before indexing, so negative numbers also give TopLeft.
// A value of 4 gives "Left", which the date rule turns into "DPE_DateTimeLeft".
std::string Position(INT16 v) { return v >= 2 && v <= 9 ? kPositionWords[v] : "TopLeft"; }
// Works like Position, with Black as the default. A value of 5 gives "Yellow".
std::string Colour(INT16 v) { return v >= 2 && v <= 7 ? kColourWords[v] : "Black"; }

// What a job rule may look at. The pointers are borrowed from the job and the rule table, and the
// value lives for a single rule call.
struct JobRuleInput {
  Oem o;
  const ColorSettingList* list;  // the job's colour-setting list, or null
  const char* group;
};
using JobRule = std::string (*)(const JobRuleInput& in);

// Like FeatureRule, but the result is a string, because some names are joined from parts or taken
// from the colour list. An empty string means no command.
struct JobFeatureRule {
  const char* group;
  JobRule rule;
};

// With setting 8 the job carries its own colour choices, and the rules below read them from the
// settings bytes. For other settings they ask the colour list first, where there is one.
bool Custom(Oem o) { return o[3424] == 8; }
// The copy-protect stamp is drawn by the driver with the model's first
// driver dialog type.
bool DriverCopyProtect(Oem o) {
  char first[16];
  // Builds "DriverTYPE1", which takes 12 bytes with its terminator and fits the buffer.
  std::snprintf(first, sizeof first, "DriverTYPE%d", 1);
  return ModelValueIs("CopyProtect", "Driver") && ModelValueIs("CopyProtect_DlgType", first) && o[3022];
}
// Date and page-number stamps of PJL version 1 are off.
bool HeaderFooterOff(Oem o) {
  // Three cases are folded together. A model value of "HeaderFooter" lets byte 2989 decide,
  // "Number" is never off, and any other value or a missing key is off.
  return ModelValueIs("HeaderFooterNumber", "HeaderFooter") ? !o[2989] : !ModelValueIs("HeaderFooterNumber", "Number");
}
bool DateOn(Oem o) { return o[3130] != 0; }
// The copy-protect stamp: copy protect on with any of its stamps.
bool StampOn(Oem o) { return o[3022] && (o[3100] || o[3104] || o[3112] || o[3113] || o[3114]); }
// The device's own overlays are chosen.
bool DeviceOverlays(Oem o) { return ModelValueIs("Overlay_DlgType", "SoftAndPrinter2Overlay") && o[3406] == 3; }
// The index is the stored byte itself, so the order is fixed by the settings format.
constexpr const char* kOverlayColours[] = {"DevSetting", "Full", "Black", "Red", "Green", "Blue", "Yellow", "Magenta", "Cyan"};
constexpr const char* kOverlayPlacements[] = {"Placement", "Back", "Front"};
template <size_t N>
std::string OverlayWord(const char* stem, const char* const (&words)[N], BYTE v) {
  // A value past the table gives an empty string, which writes nothing. Stem "DevOvlBack" with
  // colour value 1 gives "DevOvlBackFull".
  return v < N ? std::string(stem) + words[v] : std::string();
}
bool NumberOn(Oem o) { return o[3137] != 0; }

// Searched when kFeatureRules has no row of the name. Many rows come in families that must agree
// on their guards: the sub-commands of a feature repeat the test of its ON command, so that no
// detail goes out for a feature that is off.
const JobFeatureRule kJobFeatureRules[] = {
    {"Smoothing", [](const JobRuleInput& in) -> std::string {
       static constexpr const char* kTypes[] = {nullptr, "SmoothingType1", "SmoothingType2", "SmoothingType3"};
       // A type of 0 or above 3 gives SmoothingOFF even when the switch is on.
       return in.o[3499] ? Pick(kTypes, in.o[3500], "SmoothingOFF") : "SmoothingOFF"; }},
    {"EdgeType_op", [](const JobRuleInput& in) -> std::string {
       if (!ModelSwitch("EdgeType_op")) return {};
       if (!in.o[3506]) return "EdgeA";
       return in.o[3507] == 1 ? "EdgeC" : in.o[3507] == 2 ? "EdgeD" : "EdgeB"; }},
    {"LowDensity", [](const JobRuleInput& in) -> std::string {
       static constexpr const char* kLevels[] = {"LowDensityLevel1", "LowDensityLevel2", "LowDensityLevel3",
                                                 "LowDensityLevel4", "LowDensityLevel5"};
       // The byte is signed. 0xFB is -5 and indexes entry 0, LowDensityLevel1, and -1 indexes
       // entry 4, LowDensityLevel5. 1 gives level 7, and 0 or any value out of range gives level
       // 6.
       const int d = int8_t(in.o[3477]);
       if (d >= -5 && d <= -1) return kLevels[d + 5];
       return d == 1 ? "LowDensityLevel7" : "LowDensityLevel6"; }},
    {"HPProfile", [](const JobRuleInput& in) -> std::string {
       // The pattern of the rows that follow: custom jobs use their own bytes, other jobs the
       // list's command. Without a list, or without a pair for the group, nothing is written.
       if (!Custom(in.o)) return ListRule(in.list, in.group);
       return LoadField<INT16>(in.o, 3876) ? "HPProfile_sRGB" : "HPProfile_None"; }},
    {"Img_RGBProf", [](const JobRuleInput& in) -> std::string {
       if (!Custom(in.o)) return ListRule(in.list, in.group);
       return LoadField<INT16>(in.o, 3878) ? "Img_sRGB" : "Img_DeviceRGB"; }},
    {"Text_RGBProf", [](const JobRuleInput& in) -> std::string {
       if (!Custom(in.o)) return ListRule(in.list, in.group);
       return LoadField<INT16>(in.o, 3880) ? "Text_sRGB" : "Text_DeviceRGB"; }},
    {"Graph_RGBProf", [](const JobRuleInput& in) -> std::string {
       if (!Custom(in.o)) return ListRule(in.list, in.group);
       return LoadField<INT16>(in.o, 3882) ? "Graph_sRGB" : "Graph_DeviceRGB"; }},
    {"Img_RGBColorMatch", [](const JobRuleInput& in) -> std::string {
       // The driver-drawn stamp overrides even custom colour, so it has to be tested first. It
       // acts on this group or on Img_RGBGray, never both, since the two rules test field 3120 for
       // opposite results.
       if (DriverCopyProtect(in.o) && LoadField<INT16>(in.o, 3120) != 1) return "Img_Vivid";
       if (!Custom(in.o)) return ListRule(in.list, in.group);
       return in.o[3511] ? "Img_Photographic" : "Img_Vivid"; }},
    {"Img_RGBGray", [](const JobRuleInput& in) -> std::string {
       // The counterpart of the test in Img_RGBColorMatch: value 1 fixes the gray handling here
       // and leaves colour matching to the usual choice.
       if (DriverCopyProtect(in.o) && LoadField<INT16>(in.o, 3120) == 1) return "Img_BandG";
       if (!Custom(in.o)) return ListRule(in.list, in.group);
       return in.o[3513] == 0 ? "Img_4Color" : in.o[3513] == 1 ? "Img_BandG" : "Img_BlackOnly"; }},
    {"Img_Halftone", [](const JobRuleInput& in) -> std::string {
       if (!Custom(in.o)) return ListRule(in.list, in.group);
       return in.o[3512] == 0 ? "Img_UltraDetail" : in.o[3512] == 1 ? "Img_Detail" : "Img_Smooth"; }},
    {"Text_RGBColorMatch", [](const JobRuleInput& in) -> std::string {
       if (!Custom(in.o)) return ListRule(in.list, in.group);
       return in.o[3515] ? "Text_Photographic" : "Text_Vivid"; }},
    {"Text_RGBGray", [](const JobRuleInput& in) -> std::string {
       if (!Custom(in.o)) return ListRule(in.list, in.group);
       return in.o[3517] == 0 ? "Text_4Color" : in.o[3517] == 1 ? "Text_BandG" : "Text_BlackOnly"; }},
    {"Text_Halftone", [](const JobRuleInput& in) -> std::string {
       if (!Custom(in.o)) return ListRule(in.list, in.group);
       return in.o[3516] == 0 ? "Text_UltraDetail" : in.o[3516] == 1 ? "Text_Detail" : "Text_Smooth"; }},
    {"Graphics", [](const JobRuleInput& in) -> std::string {
       if (!Custom(in.o)) return ListRule(in.list, in.group);
       return in.o[3523] ? "Graph_MatchImage" : "Graph_MatchText"; }},
    {"Graph_RGBColorMatch", [](const JobRuleInput& in) -> std::string {
       if (!Custom(in.o)) return ListRule(in.list, in.group);
       return in.o[3519] ? "Graph_Photographic" : "Graph_Vivid"; }},
    {"Graph_RGBGray", [](const JobRuleInput& in) -> std::string {
       if (!Custom(in.o)) return ListRule(in.list, in.group);
       return in.o[3521] == 0 ? "Graph_4Color" : in.o[3521] == 1 ? "Graph_BandG" : "Graph_BlackOnly"; }},
    {"Graph_Halftone", [](const JobRuleInput& in) -> std::string {
       if (!Custom(in.o)) return ListRule(in.list, in.group);
       return in.o[3520] == 0 ? "Graph_UltraDetail" : in.o[3520] == 1 ? "Graph_Detail" : "Graph_Smooth"; }},
    {"Img_Edge", [](const JobRuleInput& in) -> std::string {
       if (Custom(in.o)) return in.o[4922] ? "Img_EdgeON" : "Img_EdgeOFF";
       // A missing list gives OFF, but a list without this pair gives no command at all.
       return in.list ? ListRule(in.list, in.group) : "Img_EdgeOFF"; }},
    {"Text_Edge", [](const JobRuleInput& in) -> std::string {
       if (Custom(in.o)) return in.o[4923] ? "Text_EdgeON" : "Text_EdgeOFF";
       if (in.list) return ListRule(in.list, in.group);
       // Without a list the edge command follows byte 3495, the one that also gives TonerSaveON.
       // Graph_Edge does the same.
       return in.o[3495] ? "Text_EdgeON" : "Text_EdgeOFF"; }},
    {"Graph_Edge", [](const JobRuleInput& in) -> std::string {
       if (Custom(in.o)) return in.o[4924] ? "Graph_EdgeON" : "Graph_EdgeOFF";
       if (in.list) return ListRule(in.list, in.group);
       return in.o[3495] ? "Graph_EdgeON" : "Graph_EdgeOFF"; }},
    // Stamps of PJL version 1.
    {"DateStamp", [](const JobRuleInput& in) -> std::string {
       // This group and Numbering belong to version 1. The DPE_DateTime groups return nothing for
       // that version, so a model gets one form of the date or the other.
       if (PjlVersion() != 1) return {};
       if (HeaderFooterOff(in.o) || !DateOn(in.o)) return "DateStampNone";
       return LoadField<INT16>(in.o, 3131) == 2 ? "DateStampFrntCvr" : "DateStampAllPages"; }},
    {"Numbering", [](const JobRuleInput& in) -> std::string {
       if (PjlVersion() != 1) return {};
       if (HeaderFooterOff(in.o) || !in.o[2990]) return "NumberingNone";
       // The order matters: the watermark form wins over the choice between front cover and all
       // pages.
       if (in.o[2991]) return "WatermarkNumber";
       return in.o[2994] == 1 ? "NumberingFrntCvr" : "NumberingAllPages"; }},
    // Date, time and page numbers.
    {"DPE_DateTime", [](const JobRuleInput& in) -> std::string {
       if (PjlVersion() == 1) return {};
       return DateOn(in.o) ? "DPE_DateTimeON" : "DPE_DateTimeOFF"; }},
    {"DPE_DateTimeDate", [](const JobRuleInput& in) -> std::string {
       return PjlVersion() != 1 && DateOn(in.o) ? "DPE_DateTimeDate" : ""; }},
    {"DPE_DateTimeTime", [](const JobRuleInput& in) -> std::string {
       return PjlVersion() != 1 && DateOn(in.o) ? "DPE_DateTimeTime" : ""; }},
    {"DPE_DateTimePagetoPrint", [](const JobRuleInput& in) -> std::string {
       if (PjlVersion() == 1 || !DateOn(in.o)) return {};
       // Field 3131 is shared with DateStamp, where the same value 2 picks the front cover.
       return LoadField<INT16>(in.o, 3131) == 2 ? "DPE_DateTime1stPageOnly" : "DPE_DateTimeAllPages"; }},
    {"DPE_DateTimePosition", [](const JobRuleInput& in) -> std::string {
       if (PjlVersion() == 1 || !DateOn(in.o)) return {};
       return "DPE_DateTime" + Position(LoadField<INT16>(in.o, 3135)); }},
    {"DPE_DateTimeColor", [](const JobRuleInput& in) -> std::string {
       if (PjlVersion() == 1 || !DateOn(in.o)) return {};
       return "DPE_DateTime" + Colour(LoadField<INT16>(in.o, 3133)); }},
    {"DPE_PageNumSkipPages", [](const JobRuleInput& in) -> std::string {
       // Dialog type 2 is answered here and type 1 in DPE_PageNumber, so at most one of the two
       // groups writes. Both read field 3152 but give its values different meanings.
       if (ModelNumber("DateTimePage_DlgType") != 2 || !NumberOn(in.o)) return {};
       const INT16 c = LoadField<INT16>(in.o, 3152);
       return c == 1 ? "DPE_PageNumSkip1st" : c == 2 ? "DPE_PageNumSkip1stLast" : "DPE_PageNumSkipNoPages"; }},
    {"DPE_PageNumber", [](const JobRuleInput& in) -> std::string {
       if (ModelNumber("DateTimePage_DlgType") != 1) return {};
       // The OFF command is left out on version 1, where an empty result writes nothing.
       if (!NumberOn(in.o)) return PjlVersion() == 1 ? "" : "DPE_PageNumberOFF";
       if (!in.o[3151]) return "DPE_PageNumPrintNotCover";
       return LoadField<INT16>(in.o, 3152) == 2 ? "DPE_PageNumPrintBCover" : "DPE_PageNumPrintFBCover"; }},
    {"DPE_PageNumPosition", [](const JobRuleInput& in) -> std::string {
       if (PjlVersion() == 1 || !NumberOn(in.o)) return {};
       return "DPE_PageNum" + Position(LoadField<INT16>(in.o, 3156)); }},
    {"DPE_PageNumColor", [](const JobRuleInput& in) -> std::string {
       if (PjlVersion() == 1 || !NumberOn(in.o)) return {};
       return "DPE_PageNum" + Colour(LoadField<INT16>(in.o, 3154)); }},
    {"DPE_PN_PageNumFormat", [](const JobRuleInput& in) -> std::string {
       static constexpr const char* kFormats[] = {nullptr, "DPE_PN_PageNum_n_n", "DPE_PN_PageNum_n",
                                                  "DPE_PN_PageNum_-n-", "DPE_PN_PageNum_n-n"};
       if (ModelNumber("PageNumberType") != 2 || !NumberOn(in.o)) return {};
       // Formats 1 to 4 have names of their own, and 0 or anything above 4 uses the Pn format.
       return Pick(kFormats, in.o[3150], "DPE_PN_PageNum_Pn"); }},
    {"DPE_PN_ChapterNum", [](const JobRuleInput& in) -> std::string {
       return ModelNumber("PageNumberType") == 2 && NumberOn(in.o) ? "DPE_PN_ChapterNum" : ""; }},
    {"PageStamp", [](const JobRuleInput& in) -> std::string {
       // Needs both the header/footer switch and the stamp's own switch. If either is off, version
       // 1 writes nothing and other versions write PageStampNone.
       if (in.o[2989] && in.o[3001])
         return in.o[3002] == 1 ? "PageStampNoFrntCvr" : in.o[3002] == 2 ? "PageStampNoCvr" : "PageStampAllPages";
       return PjlVersion() == 1 ? "" : "PageStampNone"; }},
    // Header and footer.
    {"HeaderFooter", [](const JobRuleInput& in) -> std::string {
       if (PjlVersion() == 1) return {};
       return in.o[2989] ? "HeaderFooterON" : "HeaderFooterOFF"; }},
    {"HFE_SelectDevSetting", [](const JobRuleInput& in) -> std::string {
       return PjlVersion() != 1 && in.o[2989] ? "HFE_SelectDevSetting" : ""; }},
    {"HFE_HeadDistNum", [](const JobRuleInput& in) -> std::string {
       if (PjlVersion() == 1 || !in.o[2989]) return {};
       if (!in.o[3010]) return "HFE_HeadDistNumOFF";
       // Byte 3016 is shared by header and footer. Their separate switches are 3010 and 3011,
       // which the start-number groups test again.
       return in.o[3016] ? "HFE_HeadDistNumNumOnly" : "HFE_HeadDistNumFixed"; }},
    {"HFE_HeadStartNum", [](const JobRuleInput& in) -> std::string {
       return PjlVersion() != 1 && in.o[2989] && in.o[3010] ? "HFE_HeadStartNum" : ""; }},
    {"HFE_FootDistNum", [](const JobRuleInput& in) -> std::string {
       if (PjlVersion() == 1 || !in.o[2989]) return {};
       if (!in.o[3011]) return "HFE_FootDistNumOFF";
       return in.o[3016] ? "HFE_FootDistNumNumOnly" : "HFE_FootDistNumFixed"; }},
    {"HFE_FootStartNum", [](const JobRuleInput& in) -> std::string {
       return PjlVersion() != 1 && in.o[2989] && in.o[3011] ? "HFE_FootStartNum" : ""; }},
    {"HFE_PagetoPrint", [](const JobRuleInput& in) -> std::string {
       if (PjlVersion() == 1 || !in.o[2989]) return {};
       return in.o[3017] == 1 ? "HFE_PagetoPrintFirstPage" : "HFE_PagetoPrintAllPages"; }},
    {"HFE_TextColor", [](const JobRuleInput& in) -> std::string {
       if (PjlVersion() == 1 || !in.o[2989]) return {};
       return "HFE_TextColor" + Colour(LoadField<INT16>(in.o, 3018)); }},
    {"HFE_HeaderPosition", [](const JobRuleInput& in) -> std::string {
       if (!in.o[2989]) return {};
       // Values 2 and 3 are centre and right, and anything else is left. Unlike most HFE groups,
       // the two position groups do not ask for the PJL version.
       return in.o[3020] == 2 ? "HFE_HeaderCenter" : in.o[3020] == 3 ? "HFE_HeaderRight" : "HFE_HeaderLeft"; }},
    {"HFE_FooterPosition", [](const JobRuleInput& in) -> std::string {
       if (!in.o[2989]) return {};
       return in.o[3021] == 2 ? "HFE_FooterCenter" : in.o[3021] == 3 ? "HFE_FooterRight" : "HFE_FooterLeft"; }},
    // Copy protection.
    {"CopyProtect", [](const JobRuleInput& in) -> std::string { return StampOn(in.o) ? "CopyProtectON" : "CopyProtectOFF"; }},
    {"CopyProtect_op", [](const JobRuleInput& in) -> std::string {
       static constexpr const char* kOps[] = {nullptr, nullptr, "CP_PasswordCopy", "CP_CopyProtect", "CP_RepeatableStamp"};
       // Kinds 0 and 1 have null entries, so they and kinds above 4 give CP_CopyGuard.
       return StampOn(in.o) ? Pick(kOps, in.o[3023], "CP_CopyGuard") : ""; }},
    {"CSE_Password", [](const JobRuleInput& in) -> std::string {
       // Kind 2 is the one that CopyProtect_op names CP_PasswordCopy, so the password command
       // accompanies that choice alone.
       return StampOn(in.o) && in.o[3023] == 2 ? "CSE_Password" : ""; }},
    {"CPE_CompositeMethod", [](const JobRuleInput& in) -> std::string {
       if (PjlVersion() == 1 || !StampOn(in.o)) return {};
       // Byte 3115 decides between pattern and plain stamp. CPE_CP_Pattern tests it again, so a
       // pattern is named only with CPE_CopyProtect.
       return in.o[3115] ? "CPE_CopyProtect" : "CPE_Stamp"; }},
    {"CPE_CP_Pattern", [](const JobRuleInput& in) -> std::string {
       if (PjlVersion() == 1 || !StampOn(in.o) || !in.o[3115]) return {};
       // A model of type "TYPE2" gets no pattern for kind 4, the repeatable stamp.
       if (ModelValueIs("CopyProtect", "TYPE2") && in.o[3023] == 4) return {};
       const BYTE b = in.o[3118];
       // Numbers 2 to 8 are kept and everything else becomes 1, so 5 gives "CPE_CP_Pattern5" and 0
       // gives "CPE_CP_Pattern1".
       return b >= 2 && b <= 8 ? "CPE_CP_Pattern" + std::to_string(b) : "CPE_CP_Pattern1"; }},
    {"CP_Pattern", [](const JobRuleInput& in) -> std::string {
       return StampOn(in.o) || PjlVersion() == 1 ? "CP_PatternON" : ""; }},
    {"CP_PatternIndex", [](const JobRuleInput& in) -> std::string {
       return (in.o[3022] && in.o[3100]) || PjlVersion() == 1 ? "CP_PatternIndex" : ""; }},
    {"CP_DateTime", [](const JobRuleInput& in) -> std::string {
       if (in.o[3022] && in.o[3104]) return "CP_DateTimeON";
       return PjlVersion() == 1 ? "CP_DateTimeOFF" : ""; }},
    {"CP_StampText", [](const JobRuleInput& in) -> std::string {
       if (StampOn(in.o)) return "CP_StampTextON";
       return PjlVersion() == 1 ? "CP_StampTextOFF" : ""; }},
    {"StartNumber", [](const JobRuleInput& in) -> std::string {
       if (PjlVersion() == 1 || !in.o[3022] || !in.o[3113]) return {};
       // A zero digit count stands for the fixed eight-digit form.
       return LoadField<INT32>(in.o, 3180) ? "StartNumberRequireDigit" : "StartNumber8DigitFix"; }},
    // Device overlays.
    {"DevOvlSurfacePrint", [](const JobRuleInput& in) -> std::string {
       if (!DeviceOverlays(in.o)) return {};
       // Byte 3407 switches the surface overlay and 3412 the back one. The detail groups of each
       // side repeat the test of their own byte.
       return in.o[3407] ? "DevOvlSurfacePrint_ON" : "DevOvlSurfacePrint_OFF"; }},
    {"DevOvlSurfaceSelName", [](const JobRuleInput& in) -> std::string {
       return DeviceOverlays(in.o) && in.o[3407] ? "DevOvlSurfaceSelName" : ""; }},
    {"DevOvlSurfaceSelDensity", [](const JobRuleInput& in) -> std::string {
       return DeviceOverlays(in.o) && in.o[3407] ? "DevOvlSurfaceSelDensity" : ""; }},
    {"DevOvlSurfaceSelColor", [](const JobRuleInput& in) -> std::string {
       if (!DeviceOverlays(in.o) || !in.o[3407]) return {};
       return OverlayWord("DevOvlSurface", kOverlayColours, in.o[3409]); }},
    {"DevOvlSurfaceSelPlacement", [](const JobRuleInput& in) -> std::string {
       if (!DeviceOverlays(in.o) || !in.o[3407]) return {};
       return OverlayWord("DevOvlSurface", kOverlayPlacements, in.o[3411]); }},
    {"DevOvlBackPrint", [](const JobRuleInput& in) -> std::string {
       if (!DeviceOverlays(in.o)) return {};
       return in.o[3412] ? "DevOvlBackPrint_ON" : "DevOvlBackPrint_OFF"; }},
    {"DevOvlBackSelName", [](const JobRuleInput& in) -> std::string {
       return DeviceOverlays(in.o) && in.o[3412] ? "DevOvlBackSelName" : ""; }},
    {"DevOvlBackSelDensity", [](const JobRuleInput& in) -> std::string {
       return DeviceOverlays(in.o) && in.o[3412] ? "DevOvlBackSelDensity" : ""; }},
    {"DevOvlBackSelColor", [](const JobRuleInput& in) -> std::string {
       if (!DeviceOverlays(in.o) || !in.o[3412]) return {};
       // When byte 3417 is set the back takes the surface's colour, byte 3409. Otherwise it uses
       // its own at 3414. Placement follows the same flag with bytes 3411 and 3416.
       return OverlayWord("DevOvlBack", kOverlayColours, in.o[3417] ? in.o[3409] : in.o[3414]); }},
    {"DevOvlBackSelPlacement", [](const JobRuleInput& in) -> std::string {
       if (!DeviceOverlays(in.o) || !in.o[3412]) return {};
       return OverlayWord("DevOvlBack", kOverlayPlacements, in.o[3417] ? in.o[3411] : in.o[3416]); }},
    {"DevOvlPages", [](const JobRuleInput& in) -> std::string {
       // Needs at least one side switched on. Page values other than 0 and 1 write nothing.
       if (!DeviceOverlays(in.o) || !(in.o[3407] || in.o[3412])) return {};
       return in.o[3418] == 0 ? "DevOvlAllPage" : in.o[3418] == 1 ? "DevOvlFirstPage" : ""; }},
};

// The job's colour-setting list by its colour setting (the lists read at
// the job's set-up); null when the model has no list of that name.
const ColorSettingList* JobColorList(const RenderPdev* pdev, Oem o) {
  if (!pdev->colorSettingCommands) return nullptr;
  const BYTE v = o[3424];
  // Settings without a list of their own, the custom setting 8 among them, use Color_Auto. Rules
  // for custom jobs do not reach the list, because they test Custom() first.
  const char* name = v == 2 ? "Color_Photo" : v == 3 ? "Color_Presen" : v == 9 ? "Color_Disable" : "Color_Auto";
  for (const ColorSettingList& l : pdev->colorSettingCommands->lists)
    if (l.name == name) return &l;
  return nullptr;
}

// The media type of the document's tray: with "MediaTypeDetail" the tray
// record's type (the automatic tray's own; 0 for a tray without a record),
// else the job's media type.
INT32 DocumentTrayMediaType(Oem o) {
  if (!ModelSwitch("MediaTypeDetail")) return LoadField<INT16>(o, 122);
  const INT16 tray = LoadField<INT16>(o, 120);
  if (tray == 7) return LoadField<INT16>(o, 161);
  for (int k = 0; k < 10; ++k)
    if (LoadField<INT32>(o, 200 + 43 * k) == tray) return LoadField<INT16>(o, 204 + 43 * k);
  return 0;
}

// ---- Colour adjustment ----------------------------------------------------------

// Level groups: the group's own command for the whole page, or its three
// per-object commands.
bool WriteLevelGroup(RenderPdev* pdev, const CommandSection& g, Oem o) {
  const std::string& x = g.name;
  const bool perObjectOnAnyMatch = x == "ColAdj_Brightness" || x == "ColAdj_Contrast" || x == "ColAdj_Saturation";
  const bool balance = x == "ColAdj_Cyan" || x == "ColAdj_Magenta" || x == "ColAdj_Yellow" || x == "ColAdj_Black";
  if (!perObjectOnAnyMatch && !balance) return false;
  const BYTE match = o[3429];
  // The two families split on a match value other than 0 and 1. With 2, ColAdj_Contrast goes out
  // per object while ColAdj_Cyan stays a whole-page command.
  const bool perObject = perObjectOnAnyMatch ? match != 0 : match == 1;
  if (!perObject) {
    WriteFaxCommand(pdev, g, x.c_str());
    return true;
  }
  // Builds names such as "ColAdj_CyanText". The order text, photo, graphics is the same as in
  // ChoiceGroup::each.
  for (const char* suffix : {"Text", "Photo", "Graph"}) WriteFaxCommand(pdev, g, (x + suffix).c_str());
  return true;
}

// One colour-adjustment group whose value chooses between command names. The settings are held as
// offsets into the job's bytes, not as values, so the table can be constant.
struct ChoiceGroup {
  const char* group;
  WORD whole;          // the whole-page setting
  WORD each[3];        // text, photo and graphics settings (0: not used)
  // A null among entries 1 to 4 is a value without a command of its own. Stem() replaces it with
  // entry 0, so entry 0 itself must not be null.
  const char* stems[5];  // by value 1 to 4; [0] any other value
};

const ChoiceGroup kChoiceGroups[] = {
    {"ColAdj_ColorMatchType", 3431, {3442, 3453, 3466}, {"CM_TypeAuto", "CM_TypeVivid", "CM_TypePhoto", "CM_TypeColor", nullptr}},
    {"ColAdj_PureBlack", 3439, {3450, 3461, 3474}, {"OT_Auto", "OT_PureBlack_OFF", "OT_PureBlack_ON", nullptr, nullptr}},
    {"ColAdj_Screen", 3440, {3451, 3462, 3475}, {"OT_ScreenAuto", "OT_ScreenGrad", "OT_ScreenReso", "OT_ScreenHiRes", nullptr}},
    {"ColAdj_Smoothing", 3441, {0, 3463, 3476}, {"OT_SmoothAuto", "OT_Smooth_OFF", "OT_SmoothDark", "OT_SmoothMedium", "OT_SmoothLight"}},
};

// For ColAdj_PureBlack, value 2 gives OT_PureBlack_ON. Value 3 meets a null stem and gives
// OT_Auto, as do 0 and anything above 4.
const char* Stem(const ChoiceGroup& c, BYTE v) { return v >= 1 && v <= 4 && c.stems[v] ? c.stems[v] : c.stems[0]; }

// The result tells the walk whether the name belongs to this table, not whether a command was
// written. A known group with a match value above 1 writes nothing and still returns true, which
// ends the search for it.
bool WriteChoiceGroup(RenderPdev* pdev, const CommandSection& g, Oem o) {
  for (const ChoiceGroup& c : kChoiceGroups) {
    if (g.name != c.group) continue;
    const BYTE match = o[3429];
    if (match == 0) {
      WriteFaxCommand(pdev, g, Stem(c, o[c.whole]));
    } else if (match == 1) {
      // Smoothing per object only where the model enables it.
      if (!c.each[0] && !ModelSwitch("ColAdj_Smoothing")) return true;
      for (int i = 0; i < 3; ++i) {
        // An offset of 0 marks an object kind that the group does not have.
        if (!c.each[i]) continue;
        // The suffix comes from the object's position, not from a running count. Smoothing has no
        // text setting, so its commands end in 2 and 3: a photo value of 2 gives "OT_SmoothDark2".
        WriteFaxCommand(pdev, g, (std::string(Stem(c, o[c.each[i]])) + char('1' + i)).c_str());
      }
    }
    return true;
  }
  return false;
}

// ---- Groups of the walk ---------------------------------------------------------

const DevOptionArea& DeviceOptions(const RenderPdev* pdev) { return pdev->pSettings->devSettings.DevOption; }

// Passwords stay out of the header on a model in hard security mode when the
// device's switch (device option area byte 960) is on.
bool PasswordsSuppressed(const RenderPdev* pdev) {
  // Both conditions are needed. Callers that write a password ask this first and still write the
  // rest of the group.
  return ModelSwitch("HardSecurityMode") &&
         LoadField<INT16>(reinterpret_cast<const BYTE*>(&DeviceOptions(pdev)), 960) != 0;
}

// A model switch that is on unless the model says "Disable".
bool ModelSwitchUnlessDisabled(const char* key) {
  const char* v = RenderModel() ? FindModelPair(*RenderModel(), key) : nullptr;
  // A missing key counts as enabled, so a model has to turn the feature off explicitly.
  return !v || !ModelNameEquals(v, "Disable");
}

// The interim controls: their count, then each control's identifier, kind
// and the value commands of its kind.
void WriteInterimControls(RenderPdev* pdev, const CommandSection& g) {
  FaxCommandState* c = pdev->commands;
  WriteSeries(pdev, g, {"Interim_SelectType_Flex", "Interim_ControlCount"});
  const INT16 stored = LoadField<INT16>(pdev->middleServerAuth, 36);
  // The sign is tested before the cast, because -1 would turn into 65535 and be clamped to 10
  // instead of 0.
  const WORD count = stored < 0 ? 0 : std::min<WORD>(WORD(stored), 10);
  for (WORD k = 0; k < count; ++k) {
    // The command names repeat from control to control, so this index is what tells them apart. It
    // has to be set before the writes of the pass.
    c->interim = k;
    // Records of 440 bytes follow a 40-byte head, so control 2 starts at byte 920.
    const BYTE* control = pdev->middleServerAuth + 40 + size_t(k) * 440;
    WriteSeries(pdev, g, {"Interim_ControlID", "Interim_ControlType"});
    // The kind decides which value command follows. An unknown kind still has its identifier and
    // type written, but no value.
    switch (control[32]) {
      case 1: case 5: case 9: case 10: WriteFaxCommand(pdev, g, "Interim_String"); break;
      case 2: WriteFaxCommand(pdev, g, "Interim_Numeric"); break;
      case 3: WriteFaxCommand(pdev, g, "Interim_Toggle"); break;
      case 6: WriteFaxCommand(pdev, g, "Interim_Select"); break;
      case 4:
        // Kind 4 is a date or time, and byte 36 says which parts it has: both, date alone, time
        // alone, or both with a time zone.
        switch (control[36]) {
          case 1: WriteSeries(pdev, g, {"Interim_Year", "Interim_Month", "Interim_Day", "Interim_Hour", "Interim_Minute"}); break;
          case 2: WriteSeries(pdev, g, {"Interim_Year", "Interim_Month", "Interim_Day"}); break;
          case 3: WriteSeries(pdev, g, {"Interim_Hour", "Interim_Minute"}); break;
          case 4:
            WriteSeries(pdev, g, {"Interim_Year", "Interim_Month", "Interim_Day", "Interim_Hour", "Interim_Minute",
                                  "Interim_TimeZoneHour", "Interim_TimeZoneMinute"});
            break;
          default: break;
        }
        break;
      default: break;
    }
  }
  WriteFaxCommand(pdev, g, "Interim_ScreenID");
}

// Settles first whether authentication is off, then whether the user is public, and last which
// server type applies. The early returns keep the commands of one case from mixing with those of
// another.
void WriteUserAuthentication(RenderPdev* pdev, const CommandSection& g, BYTE method) {
  const DevOptionArea& area = DeviceOptions(pdev);
  auto selected = [&](const char* option) { return IsFeatureOptionSelected(area, "DevUserAuthentication", option); };
  const bool interim = selected("DevUserAuthentic_InterSV");
  // Choosing the intermediate server on a model without InterimAuthenticSetting counts as
  // disabled.
  const bool disabled = selected("DevUserAuthentic_Dis") || (interim && !ModelSwitch("InterimAuthenticSetting"));
  if (!ModelSwitchUnlessDisabled("UserAuthentication_M") || disabled) {
    // Methods 3, 9 and 10 write nothing here, not even the OFF command.
    if (method != 3 && method != 9 && method != 10) WriteFaxCommand(pdev, g, "UserAuthenticationOFF");
    return;
  }
  const bool suppressed = PasswordsSuppressed(pdev);
  // Any value other than 1 means the public user, who always gets server type None.
  if (OemBytes(pdev)[7070] != 1) {
    WriteFaxCommand(pdev, g, "PublicUser");
    if (!suppressed) WriteFaxCommand(pdev, g, "PublicUserPassword");
    WriteFaxCommand(pdev, g, "UserAuthSVType_None");
    return;
  }
  WriteFaxCommand(pdev, g, "RecipientUser");
  // With the intermediate server the name and password commands are left out, and the controls
  // written further down take their place.
  if (!interim) {
    WriteFaxCommand(pdev, g, "RecipientUserName");
    if (!suppressed) WriteFaxCommand(pdev, g, "RecipientPassword");
  }
  // The options are tried in this order and the first one selected wins. If none is selected, no
  // server type follows.
  if (selected("DevUserAuthentic_Engin")) {
    WriteFaxCommand(pdev, g, "UserAuthSVType_None");
  } else if (selected("DevUserAuthentic_GeneralSV")) {
    WriteSeries(pdev, g, {"UserAuthSVType_Numb", "ServerSetting"});
  } else if (interim) {
    WriteInterimControls(pdev, g);
  }
}

void WriteOutputMethodGroups(RenderPdev* pdev, const CommandSection& g, BYTE method) {
  if (g.name == "JobRetention") {
    static constexpr const char* kNames[] = {"NormalPrint", "StoreJob", "PrintHold", "SecurePrint",
                                             "ProofPrint", "SaveBox", "SaveBoxAndPrint"};
    // JobRetention has its own numbering of the method: 5 is SaveBox in this table, while
    // OutputMethod uses 7 for it. Methods of 7 and above write nothing in this group.
    if (method < 7) WriteFaxCommand(pdev, g, kNames[method]);
  } else if (g.name == "OutputMethod") {
    switch (method) {
      case 0: WriteFaxCommand(pdev, g, "NormalPrint"); break;
      // The password goes out ciphered or not at all (xl_pjl.h).
      case 3:
        WriteSeries(pdev, g, {"SecurePrint", "SecurePrintId"});
        if (!PasswordsSuppressed(pdev)) WriteFaxCommand(pdev, g, "SecPassword");
        break;
      case 7: WriteFaxCommand(pdev, g, "SaveBox"); break;
      case 8: WriteFaxCommand(pdev, g, "SaveBoxAndPrint"); break;
      case 9: WriteFaxCommand(pdev, g, "WaitMode"); break;
      case 10: WriteFaxCommand(pdev, g, "ProofAndPrint"); break;
      default: break;
    }
  } else if (g.name == "BoxHold") {
    // These are the methods for which OutputMethod names a box, so number and file name are given
    // for those two.
    if (method == 7 || method == 8) WriteSeries(pdev, g, {"BoxNum", "BoxFileName"});
  }
}

void WriteFaxGroups(RenderPdev* pdev, const CommandSection& g) {
  // The job's own fax block is preferred, and the copy inside the settings is used when there is
  // none. Both are read with the same offsets.
  const BYTE* block = pdev->faxJobBlock ? pdev->faxJobBlock : OemBytes(pdev) + faxjob::kFaxBlockOffset;
  FaxCommandState* c = pdev->commands;
  if (g.name == "FaxResolution") {
    WriteFaxCommand(pdev, g, "FaxResolution");
  } else if (g.name == "PCFaxPrintAfterSend") {
    WriteFaxCommand(pdev, g, block[0] ? "PCFaxPasON" : "PCFaxPasOFF");
  } else if (g.name == "PCFaxTimerSending") {
    WriteFaxCommand(pdev, g, block[faxjob::kBlockTimerSend] ? "PCFaxDlyON" : "PCFaxDlyOFF");
  } else if (g.name == "PCFaxSubAddress") {
    // A zero first byte means an empty entry, and then the command is left out. The SID at byte 48
    // is treated alike.
    if (block[4]) WriteFaxCommand(pdev, g, "PCFaxSubAddress");
  } else if (g.name == "PCFaxSID") {
    if (block[48]) WriteFaxCommand(pdev, g, "PCFaxSID");
  } else if (g.name == "PCFaxNum") {
    if (!pdev->recipients || !pdev->recipientCount) return;
    if (block[faxjob::kBlockCoverSheet] && pdev->coverSheetPerRecipient) {
      // One run per recipient: this run's recipient only.
      c->recipient = pdev->recipientIndex;
      WriteFaxCommand(pdev, g, "PCFaxNum");
      return;
    }
    // Recipients beyond kMaxRecipients get no number command.
    const WORD count = std::min<WORD>(pdev->recipientCount, faxjob::kMaxRecipients);
    for (WORD r = 0; r < count; ++r) {
      c->recipient = r;
      WriteFaxCommand(pdev, g, "PCFaxNum");
    }
  }
}

}  // namespace

// Works out the orientation after booklet, n-up and layout have each had the chance to turn the
// page. A turn is a swap of 1 and 2, so two turns cancel out.
INT GetEffectiveOrientation(INT orientation, const OEMDEV_FAX& settings) {
  const BYTE* o = reinterpret_cast<const BYTE*>(&settings);
  // Any value other than 1 becomes 1, so the result is always 1 or 2.
  auto swapped = [](INT v) { return v == 1 ? 2 : 1; };
  // The booklet turn is final: n-up and layout are not looked at. It uses the same condition as
  // the DuplexON answer for modes 3 and 4.
  if ((o[2402] == 3 || o[2402] == 4) && Support(0)) return swapped(orientation);
  const bool poster = o[1368] && o[1369] >= 7 && o[1369] <= 9;
  // A poster counts as one page per sheet, so it keeps the orientation given.
  const BYTE n = o[1368] && !poster ? o[1369] : 0;
  INT result;
  // Values 1 and 3 are 2up and 6up, which turn the page, while 4up, 9up and 16up do not.
  if (n == 1 || n == 3)
    result = swapped(orientation);
  else if (n == 0 || n == 2 || n == 4 || n == 5)
    result = orientation;
  else
    return orientation;
  // Can undo the n-up turn. Portrait 1 with 2up becomes 2, and with this switch on it goes back to
  // 1.
  if (o[2492] && !poster) result = swapped(result);
  return result;
}

// Walks the groups in file order and writes through WriteFaxCommand. The branches are tried from
// specific to general: embedded handlers, groups with job state, colour adjustment, and then the
// two rule tables. A name that none of them knows writes nothing. Without command state or a start
// table the header is left out entirely.
void OutputPJL_StartCommandXL(RenderPdev* pdev) {
  FaxCommandState* c = pdev->commands;
  if (!c) return;
  const auto* groups = c->file.Table(CommandTableKind::kPjlStart);
  if (!groups) return;
  Oem o = OemBytes(pdev);
  const BYTE method = PdevOemdev(pdev).nOutputMethod;
  // Looked up once, because the colour setting stays the same during the walk. It may be null,
  // which the rules allow for.
  const ColorSettingList* colorList = JobColorList(pdev, o);
  for (const CommandSection& g : *groups) {
    const std::string& name = g.name;
    // The prefix is compared as the command file spells it, so the spelling here must not be
    // changed.
    if (name.compare(0, 7, "Embeded") == 0) {
      // Embedded handler groups "Embeded_N": N = 1 writes the per-page
      // settings; 2 to 10 do nothing, and so does any other name.
      const size_t underscore = name.find('_');
      if (underscore != std::string::npos && ParseDecimalDigits(std::string_view(name).substr(underscore + 1)) == 1)
        OutputPJL_PerPageSetXL(pdev, g);
      continue;
    }
    if (name == "NonUI1") {
      WriteSeries(pdev, g, {"StartJob", "Comment", "PCFaxMode", "StringCodeSet", "UserName", "QZCOE", "DriverJobId",
                            "StringCodeSet", "DateStamp"});
    } else if (name == "NonUI2") {
      WriteSeries(pdev, g, {"OsType64bit", "DrvVersion"});
      // Without a model the language code 0 is used, and a code that has no command is passed
      // over.
      const RenderModelData* m = RenderModel();
      if (const char* lang = PjlLanguageCommand(m ? m->languageCode : 0)) WriteFaxCommand(pdev, g, lang);
      WriteFaxCommand(pdev, g, "EnterLang");
    } else if (name == "JobRetention" || name == "OutputMethod" || name == "BoxHold") {
      WriteOutputMethodGroups(pdev, g, method);
    } else if (name == "Collate") {
      if (o[600]) {
        WriteFaxCommand(pdev, g, "CollateON");
        // Kept in the command state beyond this group. The uncollated branch does not reset it.
        c->collatedCopies = LoadField<WORD>(o, 598);
      } else {
        WriteFaxCommand(pdev, g, "CollateOFF");
      }
    } else if (name == "UserAuthentication") {
      WriteUserAuthentication(pdev, g, method);
    } else if (name == "AccountTrack") {
      if (!IsFeatureOptionSelected(DeviceOptions(pdev), "DevAccountTrack", "DevAccountTrack_Dis")) {
        WriteFaxCommand(pdev, g, "DepartmentName");
        if (!PasswordsSuppressed(pdev)) WriteFaxCommand(pdev, g, "DepartmentPassword");
      }
    } else if (name == "Staple") {
      // The staple list's entry of the staple mode names the command.
      const FaxPjlOption* entry = nullptr;
      // The entry stays null both when stapling is off and when the model's list lacks the mode,
      // and either way StapleOFF is written.
      if (o[2480])
        for (const FaxPjlOption& e : c->model.staples.entries)
          if (e.id == o[2481]) {
            entry = &e;
            break;
          }
      WriteFaxCommand(pdev, g, entry ? entry->key.c_str() : "StapleOFF");
    } else if (name == "Chapter") {
      // Chapters count as on only if the list at 1378 is not empty, which its first character
      // shows.
      const bool chapters = o[1376] && LoadField<char16_t>(o, 1378) != 0;
      // Set before the command is written, so that ChapterON already finds the list in the command
      // state.
      if (chapters) c->perPageList = pdev->interSheetList;
      WriteFaxCommand(pdev, g, chapters ? "ChapterON" : "ChapterOFF");
    } else if (name == "CustomPaper") {
      const WORD last = std::min<WORD>(c->customPaperCount, 9);
      for (WORD k = 0; k <= last; ++k) {
        // All passes use the same command name, so the index in the state selects the paper and
        // has to be set first.
        c->customPaper = k;
        WriteFaxCommand(pdev, g, "CustomPaper");
      }
    } else if (name == "Resolution") {
      // The resolution's position in the model's list names the command.
      const BYTE r = o[3483];
      // An index past the model's list writes no resolution command.
      if (r < c->model.resolutionKeys.size()) WriteFaxCommand(pdev, g, c->model.resolutionKeys[r].c_str());
    } else if (name == "MediaType_cb") {
      const INT32 type = DocumentTrayMediaType(o);
      for (const FaxPjlOption& e : c->model.mediaTypes.entries)
        if (e.id == type) {
          WriteFaxCommand(pdev, g, e.key.c_str());
          break;
        }
    } else if (name == "FaxResolution" || name.compare(0, 5, "PCFax") == 0) {
      WriteFaxGroups(pdev, g);
    } else if (WriteLevelGroup(pdev, g, o) || WriteChoiceGroup(pdev, g, o)) {
      // written
    } else {
      bool found = false;
      for (const FeatureRule& r : kFeatureRules) {
        if (name != r.group) continue;
        if (const char* command = r.rule(o)) WriteFaxCommand(pdev, g, command);
        // Set even when the rule returned null, because the group has been dealt with and the
        // second table must not answer for it.
        found = true;
        break;
      }
      for (const JobFeatureRule& r : kJobFeatureRules) {
        if (found || name != r.group) continue;
        // The string is held in a local, since the pointer from c_str() has to stay valid during
        // the write.
        const std::string command = r.rule(JobRuleInput{o, colorList, r.group});
        if (!command.empty()) WriteFaxCommand(pdev, g, command.c_str());
        break;
      }
    }
  }
}
