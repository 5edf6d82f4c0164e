/*
 * Turns a job's settings into printer setup commands in two steps. BeginSetupCommand maps a
 * section name, the settings and the model's lists to a command name; ExpandSectionCommand then
 * looks that name up in the section and expands its text. BuildBeginSetup runs both steps over the
 * BeginPage table, while BuildSectionCommand skips the first and takes the command name from its
 * caller. An empty string means "write nothing" all along this path, so a rule that finds no match
 * drops its section silently. BeginPageKeyword stands apart and supplies values for keywords from
 * the same job.
 */
#include "begin_setup.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "plat/kernel.h"

namespace {

struct Row {
  const char* key;
  int value;
};

// The key of the first row whose value equals v; empty when none.
template <size_t N>
std::string ByTable(const Row (&rows)[N], int v) {
  for (const Row& r : rows)
    if (r.value == v) return r.key;
  return {};
}

// Looks the value up in a list taken from the model, where the first match wins. A value the model
// does not list gives an empty name, so the section writes nothing.
std::string ByList(const std::vector<PjlOption>& list, int v) {
  for (const PjlOption& o : list)
    if (o.value == v) return o.key;
  return {};
}

constexpr Row kColorModes[] = {{"Color_Auto", 0},   {"Color_Doc", 1}, {"Color_Photo", 2}, {"Color_Presen", 3}, {"Color_DTP", 4},
                               {"Color_Web", 5},    {"Color_CAD", 6}, {"Color_ICM", 7},   {"Color_Custom", 8}};
// Indexed directly by nColorMatch in Ctx::ListPair, so the order is fixed and the bound of 9 there
// must follow the length of this array.
constexpr const char* kColorListNames[] = {"Color_Auto", "Color_Doc", "Color_Photo", "Color_Presen", "Color_DTP",
                                           "Color_Web",  "Color_CAD", "Color_ICM",   "Color_Custom", "Color_Disable"};
// The two binding tables share out the values 0 to 7 without overlap. A binding that belongs to
// the other sheet orientation therefore finds no row and writes nothing.
constexpr Row kBindLandscape[] = {{"LongEdgeTop", 2}, {"LongEdgeBottom", 3}, {"ShortEdgeLeft", 4}, {"ShortEdgeRight", 5}};
constexpr Row kBindPortrait[] = {{"LongEdgeLeft", 0}, {"LongEdgeRight", 1}, {"ShortEdgeTop", 6}, {"ShortEdgeBottom", 7}};
// Runs in parallel with kRgbNames: the same position in both arrays is one profile, so an entry
// must be added to or removed from both. For example 131 is at position 5, which names
// ColorMatchRGB.
constexpr int kRgbValues[] = {0, 1, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141};
constexpr const char* kRgbNames[] = {"DeviceRGB", "sRGB",     "AdobeRGB1998", "AppleRGB",        "CIERGB",       "ColorMatchRGB",
                                     "NTSC1953",  "PAL",      "SMPTE_C",      "sRGB_MS",         "WideGamutRGB", "SMPTE_240M",
                                     "EFIRGB",    "sRGB_Standard", "ProPhotoRGB", "BlueAdjust"};
// In this and the next two arrays the position is the setting's value, read through Indexed;
// reordering them changes the commands.
constexpr const char* kMatchNames[] = {"Vivid", "Photographic", "Proof", "Match"};
constexpr const char* kGrayNames[] = {"4Color", "BandG", "BlackOnly"};
// Text and image use the first three names only, graphics all five; ObjectCommand passes the
// matching count.
constexpr const char* kHalftoneNames[] = {"UltraDetail", "Detail", "Smooth", "HalftoneText", "HalftoneImage"};
constexpr Row kSimulation[] = {{"Simu_None", 0}, {"Simu_SWOP", 1}, {"Simu_Euroscale", 2}, {"Simu_CommercialPress", 3},
                               {"Simu_TOYO", 4}, {"Simu_DIC", 5},  {"Simu_JapanColor", 6}};
constexpr Row kEdgeTypes[] = {{"EdgeB", 0}, {"EdgeC", 1}, {"EdgeD", 2}};
constexpr Row kMatchType[] = {{"CM_TypeAuto", 0}, {"CM_TypeVivid", 1}, {"CM_TypePhoto", 2}, {"CM_TypeColor", 3}};
constexpr Row kPureBlack[] = {{"OT_Auto", 0}, {"OT_PureBlack_OFF", 1}, {"OT_PureBlack_ON", 2}};
constexpr Row kScreen[] = {{"OT_ScreenAuto", 0}, {"OT_ScreenGrad", 1}, {"OT_ScreenReso", 2}, {"OT_ScreenHiReso", 3}};
constexpr Row kSmoothing[] = {{"OT_SmoothAuto", 0}, {"OT_Smooth_OFF", 1}, {"OT_SmoothDark", 2}, {"OT_SmoothMedium", 3}, {"OT_SmoothLight", 4}};
constexpr Row kMatchBalance[] = {{"Each_MB_Auto", 1}, {"Each_MB_Text", 2}, {"Each_MB_Photo", 3}};
constexpr Row kScreenSmooth[] = {{"Each_SS_Auto", 1}, {"Each_SS_Text", 2}, {"Each_SS_Photo", 3}};

// "<prefix>_<name>" of the value's position in a value list.
std::string Prefixed(const char* prefix, const int* values, const char* const* names, size_t n, int v) {
  // Prefixed("Text", ..., 129) finds 129 at position 3 and gives "Text_AppleRGB".
  for (size_t i = 0; i < n; ++i)
    if (values[i] == v) return std::string(prefix) + "_" + names[i];
  return {};
}
std::string Indexed(const char* prefix, const char* const* names, size_t n, int v) {
  // A value outside 0 to n-1 gives an empty name instead of reading past the array. With the
  // prefix "Img" and kMatchNames, 2 gives "Img_Proof" and 4 gives nothing.
  return v >= 0 && size_t(v) < n ? std::string(prefix) + "_" + names[v] : std::string();
}

// What the rules share during one BeginSetupCommand call. It holds references only, so it must not
// outlive the job, settings and model it was made from.
struct Ctx {
  const BeginSetupJob& job;
  const OEMDEV& s;
  const PjlModel& m;
  bool Feature(std::string_view k, std::string_view v) const { return m.FeatureIs(k, v); }
  // Decides where most colour commands come from: with 8 the settings' own fields are read, with
  // any other value the command comes from the model's colour list through ListPair.
  bool Custom() const { return s.nColorMatch == 8; }
  // The command the job's colour-setting list pairs with the section.
  std::string ListPair(std::string_view section) const {
    // Values above 9 have no name of their own and use the Color_Auto list.
    const char* name = s.nColorMatch <= 9 ? kColorListNames[s.nColorMatch] : "Color_Auto";
    for (const PjlColorList& l : m.colorLists) {
      if (l.name != name) continue;
      for (const auto& [sec, cmd] : l.pairs)
        if (sec == section) return cmd;
      // The first list with the right name settles the matter: when it has no pair for the
      // section, later lists of the same name are not tried.
      return {};
    }
    return {};
  }
};

// The per-object sections: text, image and graphics.
struct ObjectFields {
  // Goes in front of the command names, as in "Text_EdgeON"; it matches the middle part of the
  // section names that ObjectOf recognises.
  const char* prefix;
  int rgb, colorChg, mkBlack, screen, dest, edge;
};
// Gathers one object's values from their separate places in the settings, so that ObjectCommand
// needs one rule for all three objects. Any letter other than 'T' and 'I' gives graphics.
ObjectFields Object(const OEMDEV& s, char which) {
  switch (which) {
    case 'T': return {"Text", s.nCharRGBColor, s.ColorChar.nColorChg, s.ColorChar.nMkBlack, s.ColorChar.nScreen, s.nCharDestColor, s.bCharEdgeEnhance};
    case 'I': return {"Img", s.nImageRGBColor, s.ColorImage.nColorChg, s.ColorImage.nMkBlack, s.ColorImage.nScreen, s.nImageDestColor, s.bImageEdgeEnhance};
    default: return {"Graph", s.nGraphicsRGBColor, s.ColorGraphics.nColorChg, s.ColorGraphics.nMkBlack, s.ColorGraphics.nScreen, s.nGraphDestColor, s.bGraphEdgeEnhance};
  }
}

// "BP_<Text|Img|Graph>_<rest>": the object letter and the rest; 0 when the
// section is not a per-object one.
char ObjectOf(std::string_view section, std::string_view* rest) {
  // "BP_Img_Edge" gives 'I' with the rest "Edge". The closing underscore in the prefixes matters:
  // "BP_Graphics" does not match "BP_Graph_" and so reaches its own rule in BeginSetupCommand.
  for (const auto& [p, c] : {std::pair<std::string_view, char>{"BP_Text_", 'T'}, {"BP_Img_", 'I'}, {"BP_Graph_", 'G'}})
    if (section.substr(0, p.size()) == p) {
      *rest = section.substr(p.size());
      return c;
    }
  return 0;
}

// The colour-adjustment profile rows: a built-in profile's row, or the
// downloaded profile numbered from the first downloaded value on
// ("<download>01" ...). Each object's section holds the row's key.
std::string DownloadedRow(const char* download, int first, int last, int v) {
  // The callers' ranges keep the number within two digits: with first 256 and last 354, the value
  // 256 gives "01" and 354 gives "99".
  if (v < first || v > last) return {};
  char n[12];  // room for any int
  std::snprintf(n, sizeof n, "%02d", v - first + 1);
  return std::string(download) + n;
}
// Only some of the profiles in kRgbValues have an adjustment row. A value such as 130 is neither
// here nor in the downloaded range, so ColAdjRgbRow returns an empty name for it.
constexpr Row kColAdjRgb[] = {{"ColAdj_DeviceRGB", 0},     {"ColAdj_sRGB", 1},          {"ColAdj_AdobeRGB1998", 128},
                              {"ColAdj_AppleRGB", 129},    {"ColAdj_ColorMatchRGB", 131}, {"ColAdj_BlueAdjust", 141}};
constexpr Row kColAdjSimu[] = {{"ColAdj_Simu_None", 0}, {"ColAdj_Simu_SWOP", 1}, {"ColAdj_Simu_Euroscale", 2},
                               {"ColAdj_Simu_CommercialPress", 3}, {"ColAdj_Simu_TOYO", 4}, {"ColAdj_Simu_DIC", 5}};
std::string ColAdjRgbRow(int v) {
  const std::string k = ByTable(kColAdjRgb, v);
  return k.empty() ? DownloadedRow("ColAdj_RGBProf_DL", 256, 256 + 98, v) : k;
}
// Built-in rows cover 0 to 5 and downloaded ones 128 to 226, so the order of the two lookups
// cannot change the result; the values between give nothing.
std::string ColAdjSimuRow(int v) {
  const std::string k = ByTable(kColAdjSimu, v);
  return k.empty() ? DownloadedRow("ColAdj_SimuProf_DL", 128, 128 + 98, v) : k;
}
// 0 is the automatic profile, and 128 to 137 give "ColAdj_DestProf_DL01" to
// "ColAdj_DestProf_DL10".
std::string ColAdjDestRow(int v) { return v == 0 ? "ColAdj_DestAuto" : DownloadedRow("ColAdj_DestProf_DL", 128, 137, v); }

// Picks the command of a per-object section. Most rules have two sources: the object's own fields
// when Ctx::Custom holds, otherwise the model's colour list.
std::string ObjectCommand(const Ctx& c, char which, std::string_view rest, std::string_view section) {
  const ObjectFields o = Object(c.s, which);
  const std::string own(section.substr(3));  // the list pairs name the section without "BP_"
  if (rest == "RGBProf") {
    // With this feature the adjustment rows replace both other sources, and they apply only while
    // objects are adjusted one by one (nMatchSettings 1); in other modes the section writes
    // nothing.
    if (c.Feature("ColorAdjustIccProf", "Enable"))
      return c.s.ColorAdjustMFP.nMatchSettings == 1 ? ColAdjRgbRow(o.rgb) : std::string();
    if (!c.Custom()) return c.ListPair(own);
    // Every downloaded profile shares this one command. Which profile it is can be told from the
    // "ProfDLName" and "ProfLocation" keywords that BeginPageKeyword answers.
    if (o.rgb > 255) return std::string(o.prefix) + "_RGBProfDL";
    return Prefixed(o.prefix, kRgbValues, kRgbNames, std::size(kRgbValues), o.rgb);
  }
  if (rest == "RGBColorMatch") return c.Custom() ? Indexed(o.prefix, kMatchNames, std::size(kMatchNames), o.colorChg) : c.ListPair(own);
  if (rest == "RGBGray") return c.Custom() ? Indexed(o.prefix, kGrayNames, std::size(kGrayNames), o.mkBlack) : c.ListPair(own);
  if (rest == "Halftone") {
    if (!c.Custom()) return c.ListPair(own);
    // The count limits text and image to the first three names, so a screen value of 3 gives
    // "Graph_HalftoneText" for graphics but nothing for text.
    return Indexed(o.prefix, kHalftoneNames, which == 'G' ? 5 : 3, o.screen);
  }
  if (rest == "DestinationProf") {
    if (!c.Custom()) return c.ListPair(own);
    // Above 127 the profile is a downloaded one and 0 is automatic; 1 to 127 have no command and
    // write nothing.
    if (o.dest > 127) return std::string(o.prefix) + "_DestProfDL";
    return o.dest == 0 ? std::string(o.prefix) + "_DestAuto" : std::string();
  }
  if (rest == "Edge") return c.Custom() ? std::string(o.prefix) + (o.edge ? "_EdgeON" : "_EdgeOFF") : c.ListPair(own);
  return {};
}

}  // namespace

// Tests the section name against one rule after another, and the first match returns. The
// per-object prefixes are tried before the single names, and a name that no rule knows gives an
// empty result.
std::string BeginSetupCommand(std::string_view section, const BeginSetupJob& job) {
  // Takes the place of a missing model so that the rules need no null test. It is static because
  // Ctx keeps a reference to it.
  static const PjlModel kNoModel;
  if (!job.settings) return {};
  const OEMDEV& s = *job.settings;
  const Ctx c{job, s, job.model ? *job.model : kNoModel};
  const PjlModel& m = c.m;
  const auto& adj = s.ColorAdjustMFP;
  if (section == "BP_AutoTrapping") {
    if (!c.Feature("AutoTrapping", "Enable")) return {};
    // Colour mode 1 forces the OFF command even when the setting is on; the black overprint rule
    // below does the same.
    return s.bAutoTrapping && s.nColorMode != 1 ? "AutoTrappingON" : "AutoTrappingOFF";
  }
  if (section == "BP_BlackOverPrint") {
    if (!c.Feature("BlackOverPrint", "Enable") || !c.Feature("BlackOverPrint_op", "Enable")) return {};
    if (!s.bBlackOverPrint || s.nColorMode == 1) return "BlackOverPrintOFF";
    return s.nBlackOverPrint == 1 ? "BlackOverPrintTextAndGraphics" : "BlackOverPrintText";
  }
  std::string_view rest;
  if (const char which = ObjectOf(section, &rest)) {
    // Handled before ObjectCommand, which has no rule for "DestProf" and would return nothing; its
    // own rule is for the longer "DestinationProf".
    if (rest == "DestProf") return s.ColorAdjustMFP.nMatchSettings == 1 ? ColAdjDestRow(Object(s, which).dest) : "";
    return ObjectCommand(c, which, rest, section);
  }
  if (section == "BP_SelectColor") return ByList(m.selectColors, s.nColorMode);
  if (section == "BP_Resolution") return ByList(m.resolutions, s.byResolution);
  if (section == "BP_OutPaperSize") return job.paperKey;
  if (section == "BP_MediaType") {
    INT32 type = s.nMediaType;
    // With this feature the media type belongs to the tray, not to the job: the automatic tray has
    // its own entry, and the others are searched by value. Once `found` is set, later entries
    // cannot replace the type.
    if (m.FeatureIs("PaperSourceTraySetting", "Enable")) {
      bool found = s.nDefaultSource == m.TrayId("InTrayAuto");
      if (found) type = s.PTInfoAuto.nPaperType2;
      for (const auto& t : s.PTInfoEach)
        if (!found && t.nValue == s.nDefaultSource) type = t.nPaperType2, found = true;
      // A tray without an entry writes no media type at all; the job's nMediaType is not used as a
      // fallback here.
      if (!found) return {};
    }
    return ByList(m.mediaTypes, type);
  }
  if (section == "BP_InTray") return ByList(m.inTrays, s.nDefaultSource);
  if (section == "BP_DoubleSides") return ByList(m.doubleSides, s.nDuplex);
  if (section == "BP_BindingEdge") {
    // Models without the four-edge feature know three commands only, chosen from the edge in
    // force; any code not listed, including the default 15, means left binding.
    if (!c.Feature("BindingEdge", "4Bind")) {
      const int e = job.bindingEdge;
      return e == 1 || e == 5 || e == 16 ? "RightBinding" : e == 2 || e == 6 || e == 17 ? "TopBinding" : "LeftBinding";
    }
    // For a booklet made by the driver the edge follows from the sheet's orientation alone, and
    // nBinding is ignored.
    const bool driverBooklet = (s.nDuplex == 3 || s.nDuplex == 4) && c.Feature("BookletPrint", "Driver");
    if (job.landscapeSheet) return driverBooklet ? "ShortEdgeLeft" : ByTable(kBindLandscape, s.nBinding);
    return driverBooklet ? "ShortEdgeTop" : ByTable(kBindPortrait, s.nBinding);
  }
  if (section == "BP_Staple") {
    // A staple mode the model does not list falls through to StapleOFF, so this section always
    // names a command.
    if (s.bStaple)
      if (std::string k = ByList(m.staples, s.nStapleMode); !k.empty()) return k;
    return "StapleOFF";
  }
  if (section == "BP_Collate") {
    // The public setting comes first: 1 collates, 0 leaves it to bCollate, and any other value
    // means no collating. With dmCollate 0, bCollate 1 and three copies the result is 1; with a
    // single copy the next line makes it 0.
    int collate = job.dmCollate == 1 ? 1 : job.dmCollate == 0 ? (s.bCollate == 1) : 0;
    if (job.dmCopies == 1) collate = 0;
    return ByList(m.collates, collate);
  }
  if (section == "BP_PclOrientation") return job.sheetOrientation == 1 ? "PclOrientationPort" : "PclOrientationLand";
  // Custom colour writes nothing here, since its choices go out one by one through the sections
  // that test Custom.
  if (section == "BP_ColorSetting") return c.Custom() ? std::string() : ByTable(kColorModes, s.nColorMatch);
  if (section == "BP_SimulationProf") {
    if (c.Feature("ColorAdjustIccProf", "Enable")) return adj.nMatchSettings == 1 ? ColAdjSimuRow(s.nSimProfileMode) : "";
    if (!c.Custom()) return c.ListPair("SimulationProf");
    // Values 0 to 6 have rows in the table, 7 has none and writes nothing, and anything above is a
    // downloaded profile.
    return s.nSimProfileMode > 7 ? "Simu_SimProfDL" : ByTable(kSimulation, s.nSimProfileMode);
  }
  if (section == "BP_DestinationProf")
    return !c.Feature("ColorAdjustIccProf", "Enable") && c.Custom() && s.nDestProfileMode == 0 ? "Dest_Auto" : "";
  if (section == "BP_Graphics") return c.Custom() ? (s.nColorGraphics == 0 ? "Graph_MatchText" : s.nColorGraphics == 1 ? "Graph_MatchImage" : "") : c.ListPair("Graphics");
  if (section == "BP_SimulationMatchPaperColor") return c.Custom() ? (s.bMatchPaperColor ? "MatchPaperColorON" : "MatchPaperColorOFF") : "";
  if (section == "BP_SimulationCMYKGray") return c.Custom() ? Indexed("Simu", kGrayNames, 3, s.nSimCMYKGray) : "";
  if (section == "BP_JobOffset") return s.bJobOffset ? "JobOffsetON" : "JobOffsetOFF";
  if (section == "BP_OutBin") return ByList(m.outputTrays, s.nOutBin);
  if (section == "BP_PaperOption1") return c.Feature("PaperOption1", "Enable") ? (s.bPaperOption1 ? "PaperOption1ON" : "PaperOption1OFF") : "";
  if (section == "BP_TonerSave") return s.bTonerSave ? "TonerSaveON" : "TonerSaveOFF";
  if (section == "BP_EdgeType_op") return c.Feature("EdgeType_op", "Enable") ? (!s.bEdgeType ? "EdgeA" : ByTable(kEdgeTypes, s.nEdgeType)) : "";
  if (section == "BP_ColorSeparation") return s.bColorSeparation ? "ColorSeparationON" : "ColorSeparationOFF";
  if (section == "BP_Brightness") {
    static constexpr Row kBrightness[] = {{"Brightness_M15", -15}, {"Brightness_M10", -10}, {"Brightness_M5", -5},
                                          {"Brightness_P5", 5},    {"Brightness_P10", 10},  {"Brightness_P15", 15}};
    // Only the six exact steps have a command. Every other brightness, 0 as well as 7, gives
    // Brightness_PM0, so the section is never left out.
    const std::string k = ByTable(kBrightness, adj.MatchAll.nBrightness);
    return k.empty() ? "Brightness_PM0" : k;
  }
  if (section == "BP_GlossyMode") return s.bGlossyMode ? "GlossyModeON" : "GlossyModeOFF";
  if (section == "BP_QualityAdjustMode") return adj.nMatchSettings ? "ColAdj_EachObject" : "ColAdj_AllObject";
  // The adjustment is made either for the whole page (0) or for each object (1), and the sections
  // below belong to one mode or the other. Any other value makes both false, and the sections that
  // test them write nothing.
  const bool all = adj.nMatchSettings == 0, each = adj.nMatchSettings == 1;
  if (section == "BP_ColAdj_ColorMatchType") return all ? ByTable(kMatchType, adj.MatchAll.nType) : "";
  if (section == "BP_ColAdj_PureBlack") return all ? ByTable(kPureBlack, adj.OthersAll.nPureBlack) : "";
  if (section == "BP_ColAdj_Screen") return all ? ByTable(kScreen, adj.OthersAll.nScreen) : "";
  if (section == "BP_ColAdj_Smoothing") return all ? ByTable(kSmoothing, adj.OthersAll.nSmoothing) : "";
  if (section == "BP_ColAdj_ColorMatchTypeText") return each ? ByTable(kMatchType, adj.EachText.Match.nType) : "";
  if (section == "BP_ColAdj_PureBlackText") return each ? ByTable(kPureBlack, adj.EachText.Others.nPureBlack) : "";
  if (section == "BP_ColAdj_ScreenText") return each ? ByTable(kScreen, adj.EachText.Others.nScreen) : "";
  if (section == "BP_ColAdj_ColorMatchTypePhoto") return each ? ByTable(kMatchType, adj.EachPhoto.Match.nType) : "";
  if (section == "BP_ColAdj_PureBlackPhoto") return each ? ByTable(kPureBlack, adj.EachPhoto.Others.nPureBlack) : "";
  if (section == "BP_ColAdj_ScreenPhoto") return each ? ByTable(kScreen, adj.EachPhoto.Others.nScreen) : "";
  if (section == "BP_ColAdj_SmoothingPhoto") {
    // Smoothing needs the model to state the feature with a value other than "Disable"; a model
    // that does not mention it counts as not having it. The graphics rule below tests the same.
    const std::string_view avail = m.Feature("ColAdj_Smoothing");
    return each && !avail.empty() && !c.Feature("ColAdj_Smoothing", "Disable") ? ByTable(kSmoothing, adj.EachPhoto.Others.nSmoothing) : "";
  }
  // The graphics sections: the automatic colour-adjust handlers.
  if (section == "BP_ColAdj_ColorMatchTypeGraph") return each ? ByTable(kMatchType, adj.EachEtcType2.Match.nType) : "";
  if (section == "BP_ColAdj_PureBlackGraph") return each ? ByTable(kPureBlack, adj.EachEtcType2.Others.nPureBlack) : "";
  if (section == "BP_ColAdj_ScreenGraph") return each ? ByTable(kScreen, adj.EachEtcType2.Others.nScreen) : "";
  if (section == "BP_ColAdj_SmoothingGraph") {
    const std::string_view avail = m.Feature("ColAdj_Smoothing");
    return each && !avail.empty() && !c.Feature("ColAdj_Smoothing", "Disable") ? ByTable(kSmoothing, adj.EachEtcType2.Others.nSmoothing) : "";
  }
  if (section == "BP_ColAdj_MatchBalance") return each ? ByTable(kMatchBalance, adj.EachEtc.nMatchBalance) : "";
  if (section == "BP_ColAdj_ScreenSmooth") return each ? ByTable(kScreenSmooth, adj.EachEtc.nScreenSmooth) : "";
  // The prefix keeps these names apart from those of BP_SimulationCMYKGray: the value 1 gives
  // "ColAdj_Simu_BandG" here and "Simu_BandG" there.
  if (section == "BP_Simu_CMYKGray") return each ? Indexed("ColAdj_Simu", kGrayNames, 3, s.nSimCMYKGray) : "";
  if (section == "BP_MatchPaperColor") return s.bMatchPaperColor ? "ColAdj_MatchPaperColorON" : "ColAdj_MatchPaperColorOFF";
  if (section == "BP_DeferredMediaSelection") return s.nOutPaperSize == 356 ? "DeferredMediaSelectionOFF" : "DeferredMediaSelectionON";
  return {};
}

namespace {

// A section's command: a text that names a Macro section writes that
// macro's parts, any other text is expanded; a text that cannot be expanded
// writes nothing.
void ExpandSectionCommand(const CommandFile& file, const CommandSection& section, std::string_view name,
                          const BeginPageValueFn& values, std::vector<std::string>* out) {
  if (name.empty()) return;
  // The rules can choose a command that this model's section does not define; such a choice is
  // dropped without an error.
  const CommandEntry* e = FindCommand(section, name);
  if (!e) return;
  // Only the first five letters are compared, so any text that begins with "Macro" is taken as a
  // macro's name. ExpandMacro gets the output list itself because a macro can add several parts.
  if (e->text.compare(0, 5, "Macro") == 0) {
    ExpandMacro(file, e->text, values, out);
    return;
  }
  std::string text;
  if (ExpandBeginPageCommand(e->text, values, &text) == ExpandResult::kWritten) out->push_back(std::move(text));
}

}  // namespace

// The order of the sections in the command file is the order of the output; the rules do not
// affect it. Without a BeginPage table the result is empty.
std::vector<std::string> BuildBeginSetup(const CommandFile& file, const BeginSetupJob& job, const BeginPageValueFn& values) {
  std::vector<std::string> out;
  if (const auto* list = file.Table(CommandTableKind::kBeginPage))
    for (const CommandSection& section : *list)
      ExpandSectionCommand(file, section, BeginSetupCommand(section.name, job), values, &out);
  return out;
}

// No job is consulted, so the caller can write a command other than the one the settings would
// choose, for example another tray. All sections of that name are visited, not just the first.
std::vector<std::string> BuildSectionCommand(const CommandFile& file, std::string_view section, std::string_view command,
                                             const BeginPageValueFn& values) {
  std::vector<std::string> out;
  if (const auto* list = file.Table(CommandTableKind::kBeginPage))
    for (const CommandSection& s : *list)
      if (s.name == section) ExpandSectionCommand(file, s, command, values, &out);
  return out;
}

// The location is cleared first, so a refused code leaves it empty rather than holding an earlier
// value.
bool BuildColorProfileLocation(INT32 code, std::string* location) {
  location->clear();
  if (code != 0 && code != 3) return false;
  *location = "%disk0%Downloaded_Profiles/";
  return true;
}

namespace {

// The colour profiles the begin-page keywords name, by the keyword's stem
// ("<stem>ProfLocation", "<stem>ProfDLName").
struct ProfileField {
  const char* stem;
  size_t downloadName;  // offset of the download name (41 UTF-16 units)
  size_t location;      // offset of the location code (32-bit)
};
// Records where a profile's two fields lie within OEMDEV, so that one loop in ProfileKeyword can
// serve every profile. The field named must have both szDownloadName and dwSrcType.
#define ZEMRA_PROFILE(stem, field) \
  {stem, offsetof(OEMDEV, field.szDownloadName), offsetof(OEMDEV, field.dwSrcType)}
constexpr ProfileField kProfiles[] = {
    ZEMRA_PROFILE("Text_RGB", CharRGBSc),   ZEMRA_PROFILE("Img_RGB", ImageRGBSc),
    ZEMRA_PROFILE("Graph_RGB", GraphRGBSc), ZEMRA_PROFILE("Simu", SimProfile),
    ZEMRA_PROFILE("Text_Dest", CharDestSc), ZEMRA_PROFILE("Img_Dest", ImageDestSc),
    ZEMRA_PROFILE("Graph_Dest", GraphDestSc), ZEMRA_PROFILE("Dest", DestProfile),
};
#undef ZEMRA_PROFILE

// The value of a profile keyword; 0 when the keyword names no profile, -1
// when the profile's location cannot be told.
int ProfileKeyword(const OEMDEV& s, std::string_view k, std::string* v) {
  // Whole keywords are compared, so "DestProfLocation" cannot be mistaken for
  // "Text_DestProfLocation", and the order of the table does not matter.
  for (const ProfileField& f : kProfiles) {
    const std::string stem = f.stem;
    const auto* base = reinterpret_cast<const BYTE*>(&s);
    if (k == stem + "ProfLocation") {
      INT32 code = 0;
      // The field is reached by its byte offset, so it is copied out rather than read through a
      // cast pointer.
      std::memcpy(&code, base + f.location, sizeof code);
      return BuildColorProfileLocation(code, v) ? 1 : -1;
    }
    if (k == stem + "ProfDLName") {
      WCHAR name[41];
      std::memcpy(name, base + f.downloadName, sizeof name);
      // The stored name may fill all 41 units without a terminator, so the count stops at the
      // array's end and the conversion is given an explicit length.
      int units = 0;
      while (units < 41 && name[units]) ++units;
      char ansi[41 * 4] = {};
      const int n = units ? WideCharToMultiByte(CP_ACP, 0, name, units, ansi, sizeof ansi, nullptr, nullptr) : 0;
      // The converted text is cut to 40 bytes; an empty name or a failed conversion gives an empty
      // value, and the keyword still counts as answered.
      v->assign(ansi, size_t(n > 40 ? 40 : n > 0 ? n : 0));
      return 1;
    }
  }
  return 0;
}

}  // namespace

// Profile keywords are tried first because they need only the settings; the paper size also needs
// the model's limits. The result is false only for a profile without a known location, while
// missing settings, a missing model or an unknown keyword leave an empty value and return true.
bool BeginPageKeyword(const BeginSetupJob& job, std::string_view k, std::string* v) {
  v->clear();
  if (!job.settings) return true;
  const OEMDEV& s = *job.settings;
  if (const int profile = ProfileKeyword(s, k, v)) return profile > 0;
  if (!job.model) return true;
  const PjlModel& m = *job.model;
  const bool width = k == "CustomPaperWidthM" || k == "CustomPaperWidthI";
  const bool length = k == "CustomPaperHeightM" || k == "CustomPaperHeightI";
  if (!width && !length) return true;
  const bool points = k.back() == 'I';
  // Converts tenths of a millimetre to points, at 254 tenths and 72 points to the inch; adding
  // 127, half the divisor, rounds to the nearest point. A width of 2100 becomes (151200 + 127) /
  // 254 = 595.
  auto conv = [&](long x) { return points ? (x * 72 + 127) / 254 : x; };
  // The limits go through the same conversion as the size, so the clamp compares like units and a
  // size at the limit stays on it after rounding.
  long lo = conv(width ? m.userWidthMin : m.userLengthMin), hi = conv(width ? m.userWidthMax : m.userLengthMax);
  long x = conv(width ? s.sizPaper.cx : s.sizPaper.cy);
  // A maximum of 0 or less means the model gives no range, and the size is kept. std::clamp
  // requires a lower bound no greater than the upper, which std::max ensures: with limits 1000 and
  // 900 the result is 1000.
  if (hi > 0) x = std::clamp(x, lo, std::max(lo, hi));
  *v = std::to_string(x < 0 ? 0 : x);
  return true;
}
