/*
 * Turns a PJL section name plus one job's settings into the names of the commands to write for it,
 * appended in order to the caller's list. PjlSectionCommands answers the job-level sections
 * itself, then wraps job, settings and model in a Ctx for the remaining rules. Names it does not
 * handle go to ColorSection, PaperSection and StampSection in turn, and each returns false only
 * for a name it does not know, which passes control to the next. A true return with nothing
 * appended is a normal result: the section is known, but this job or model calls for no command.
 * Selector values outside their expected range mostly fall back to a default command or to none.
 */
#include "pjl_sections.h"

#include <cstdio>
#include <functional>
#include <initializer_list>

#include "pjl_interim.h"
#include "pjl_job.h"

namespace {

using Names = std::vector<std::string>;

// Holds references and a pointer into the caller's job and model and owns nothing, so it must not
// outlive the PjlSectionCommands call that builds it.
struct Ctx {
  const PjlJobValues& job;
  const OEMDEV* s;          // never null inside a settings rule
  const PjlModel& model;
  DWORD language;

  // Splits the stamp rules in two: DateStamp and Numbering write only for version 1, while most
  // DPE_ and HFE_ sections write only for other versions.
  bool Version1() const { return model.FeatureNumber("QZPJLVer") == 1; }
  bool Feature(std::string_view key, std::string_view value) const { return model.FeatureIs(key, value); }
  bool Booklet() const { return s->nDuplex == 3 || s->nDuplex == 4; }
  // True when the model leaves the booklet to the driver. SheetOrientation, Duplex and Layout all
  // depend on this split, so a change here must keep the three consistent.
  bool DriverBooklet() const { return Booklet() && Feature("BookletPrint", "Driver"); }
  // The device option has this value set; an option the printer does not
  // carry counts as not set.
  bool DevOption(std::string_view option, std::string_view value) const {
    // The first entry with this name decides; a later duplicate is never looked at.
    for (const auto& [k, v] : job.devOptions)
      if (k == option) return v == value;
    return false;
  }
};

// Appends without clearing, so the order of calls is the order of commands. Each pointer becomes a
// std::string and must not be null, which is why callers test JobRetentionCommand and
// PjlLanguageCommand before passing their results on.
void Add(Names* n, std::initializer_list<const char*> names) {
  for (const char* x : names) n->emplace_back(x);
}

// ---------------------------------------------------------------------------
// Output method, box and authentication.

const char* JobRetentionCommand(int method) {
  // Indexed directly by the output method, 0 to 6. OutputMethodCommands numbers its cases
  // differently: 5 is SaveBox here but writes nothing there, while 7 is SaveBox there and null
  // here, so the two mappings cannot share a table.
  static constexpr const char* kNames[] = {"NormalPrint", "StoreJob", "PrintHold", "SecurePrint", "ProofPrint", "SaveBox", "SaveBoxAndPrint"};
  return method >= 0 && method < 7 ? kNames[method] : nullptr;
}

void OutputMethodCommands(int method, bool hardSecurity, Names* n) {
  switch (method) {
    case 0: Add(n, {"NormalPrint"}); break;
    case 3:
      Add(n, {"SecurePrint", "SecurePrintId"});
      // Under hard security the password command is left out while the ID command stays. The user
      // and department passwords further down follow the same rule.
      if (!hardSecurity) Add(n, {"SecPassword"});
      break;
    case 7: Add(n, {"SaveBox"}); break;
    case 8: Add(n, {"SaveBoxAndPrint"}); break;
    case 9: Add(n, {"WaitMode"}); break;
    case 10: Add(n, {"ProofAndPrint"}); break;
    case 11: Add(n, {"TouchAndPrint"}); break;
    default: break;
  }
}

// The interim input controls of an authentication server: the commands of
// each control by its type, at most ten controls; without a record (or with
// a count of 0) only the opening and closing commands.
void InterimGroup(const PjlInterimRecord* record, Names* n) {
  Add(n, {"Interim_SelectType_Flex", "Interim_ControlCount"});
  // A null record becomes a count of 0, so the loop below never dereferences it.
  const size_t controls = record ? record->controls.size() : 0;
  for (size_t i = 0; i < controls && i < size_t(kMaxInterimControls); ++i) {
    const PjlInterimControl& control = record->controls[i];
    // Written before the type is examined, so a control of unknown type, or a date of unknown
    // kind, still gets these two commands and merely lacks a value command.
    Add(n, {"Interim_ControlID", "Interim_ControlType"});
    switch (control.type) {
      case 1: case 5: case 9: case 10: Add(n, {"Interim_String"}); break;
      case 2: Add(n, {"Interim_Numeric"}); break;
      case 3: Add(n, {"Interim_Toggle"}); break;
      case 4:
        switch (control.dateKind) {
          case 1: Add(n, {"Interim_Year", "Interim_Month", "Interim_Day", "Interim_Hour", "Interim_Minute"}); break;
          case 2: Add(n, {"Interim_Year", "Interim_Month", "Interim_Day"}); break;
          case 3: Add(n, {"Interim_Hour", "Interim_Minute"}); break;
          case 4:
            Add(n, {"Interim_Year", "Interim_Month", "Interim_Day", "Interim_Hour", "Interim_Minute", "Interim_TimeZoneHour",
                    "Interim_TimeZoneMinute"});
            break;
          default: break;
        }
        break;
      case 6: Add(n, {"Interim_Select"}); break;
      default: break;
    }
  }
  Add(n, {"Interim_ScreenID"});
}

// Settles on one of three outcomes, tested in this order: authentication off, public user,
// registered user. The off test comes first, so a registered user on a device with authentication
// disabled still gets no user commands.
void UserAuthentication(const Ctx& c, Names* n) {
  const bool interSV = c.DevOption("DevUserAuthentication", "DevUserAuthentic_InterSV");
  // The InterSV setting counts as off unless the model enables InterimAuthenticSetting. Past the
  // early return below, interSV therefore implies that the interim commands may be written.
  const bool deviceOff = c.DevOption("DevUserAuthentication", "DevUserAuthentic_Dis") ||
                         (interSV && !c.Feature("InterimAuthenticSetting", "Enable"));
  const std::string_view available = c.model.Feature("UserAuthentication_M");
  if (available.empty() || c.Feature("UserAuthentication_M", "Disable") || deviceOff) {
    const int m = c.s->nOutputMethod;
    // Output methods 3, 9 and 10 get no command at all here, not even the OFF one. The value is
    // read from the settings, not from job.outputMethod.
    if (m != 3 && m != 9 && m != 10) Add(n, {"UserAuthenticationOFF"});
    return;
  }
  if (!c.job.registeredUser) {
    Add(n, {"PublicUser"});
    if (!c.job.hardSecurity) Add(n, {"PublicUserPassword"});
    Add(n, {"UserAuthSVType_None"});
    return;
  }
  Add(n, {"RecipientUser"});
  // With interSV the name and password are not sent as Recipient commands; the interim group at
  // the end of this function is written instead.
  if (!interSV) {
    Add(n, {"RecipientUserName"});
    if (!c.job.hardSecurity) Add(n, {"RecipientPassword"});
  }
  // DevOption compares one stored value, so at most one of these branches applies. Any other
  // value, or a missing option, leaves RecipientUser without a server type.
  if (c.DevOption("DevUserAuthentication", "DevUserAuthentic_Engin")) {
    Add(n, {"UserAuthSVType_None"});
  } else if (c.DevOption("DevUserAuthentication", "DevUserAuthentic_GeneralSV")) {
    Add(n, {"UserAuthSVType_Numb", "ServerSetting"});
  } else if (interSV) {
    InterimGroup(c.job.interim, n);
  }
}

// ---------------------------------------------------------------------------
// Colour and image quality.

// The command the job's colour-setting list pairs with the section; empty
// when there is no list or no pair.
std::string ColorListCommand(const Ctx& c, std::string_view section) {
  // Match values other than 2 and 3 use the Color_Auto list. Value 8 does not reach this function,
  // because ColorSection handles it from the job's own fields.
  const char* name = c.s->nColorMatch == 2 ? "Color_Photo" : c.s->nColorMatch == 3 ? "Color_Presen" : "Color_Auto";
  for (const PjlColorList& l : c.model.colorLists) {
    if (l.name != name) continue;
    for (const auto& [sec, cmd] : l.pairs)
      if (sec == section) return cmd;
    // The first list with the right name is final: if it has no pair for the section, later lists
    // of the same name are not tried.
    return {};
  }
  return {};
}

// Only 0 and 1 are told apart; every other value, negative ones included, means black only.
const char* Gray(int mkBlack, const char* four, const char* bandG, const char* blackOnly) {
  return mkBlack == 0 ? four : mkBlack == 1 ? bandG : blackOnly;
}

// The colour-match sections: the job's own fields in custom mode (8), the
// colour-setting list otherwise.
const char* CustomColorCommand(const Ctx& c, std::string_view section) {
  // Returns null only for a name outside this group. ColorSection relies on that to recognise a
  // colour-match section even when the mode is not 8, so a section added here needs a non-null
  // answer for every field value.
  const OEMDEV& s = *c.s;
  if (section == "Img_RGBProf") return s.nImageRGBColor == 0 ? "Img_DeviceRGB" : "Img_sRGB";
  if (section == "Img_RGBColorMatch") return s.ColorImage.nColorChg == 0 ? "Img_Vivid" : "Img_Photographic";
  if (section == "Img_RGBGray") return Gray(s.ColorImage.nMkBlack, "Img_4Color", "Img_BandG", "Img_BlackOnly");
  if (section == "Img_Halftone") return s.ColorImage.nScreen == 1 ? "Img_Detail" : "Img_Smooth";
  if (section == "Text_RGBProf") return s.nCharRGBColor == 0 ? "Text_DeviceRGB" : "Text_sRGB";
  if (section == "Text_RGBColorMatch") return s.ColorChar.nColorChg == 0 ? "Text_Vivid" : "Text_Photographic";
  if (section == "Text_RGBGray") return Gray(s.ColorChar.nMkBlack, "Text_4Color", "Text_BandG", "Text_BlackOnly");
  if (section == "Text_Halftone") return s.ColorChar.nScreen == 1 ? "Text_Detail" : "Text_Smooth";
  if (section == "Graphics") return s.nColorGraphics == 0 ? "Graph_MatchText" : "Graph_MatchImage";
  if (section == "Graph_RGBProf") return s.nGraphicsRGBColor == 0 ? "Graph_DeviceRGB" : "Graph_sRGB";
  if (section == "Graph_RGBColorMatch") return s.ColorGraphics.nColorChg == 0 ? "Graph_Vivid" : "Graph_Photographic";
  if (section == "Graph_RGBGray") return Gray(s.ColorGraphics.nMkBlack, "Graph_4Color", "Graph_BandG", "Graph_BlackOnly");
  if (section == "Graph_Halftone") return s.ColorGraphics.nScreen == 1 ? "Graph_Detail" : "Graph_Smooth";
  if (section == "HPProfile") return s.nCommonRGBColor == 0 ? "HPProfile_None" : "HPProfile_sRGB";
  return nullptr;
}

bool ColorSection(const Ctx& c, std::string_view section, Names* n) {
  const OEMDEV& s = *c.s;
  if (section == "SelectColor") {
    // Mode 2 counts as FullColor here; SelectColorMFP below gives the same mode its own 2Color
    // command.
    Add(n, {s.nColorMode == 0 || s.nColorMode == 2 || s.nColorMode == 3 ? "FullColor" : "GrayScale"});
  } else if (section == "SelectColorMFP") {
    Add(n, {s.nColorMode == 2 ? "2Color" : s.nColorMode == 0 || s.nColorMode == 3 ? "FullColor" : "GrayScale"});
  } else if (section == "TwoColors") {
    static constexpr const char* kTwo[] = {"BlackRed", "BlackGreen", "BlackBlue", "BlackCyan", "BlackMagenta", "BlackYellow"};
    // Written only in mode 2. Slot 0 doubles as the fallback, so selections of 0, 6 or -1 all give
    // BlackRed.
    if (s.nColorMode == 2) Add(n, {s.nSelectTwoColors >= 1 && s.nSelectTwoColors <= 5 ? kTwo[s.nSelectTwoColors] : kTwo[0]});
  } else if (section == "Resolution") {
    // The first option whose value equals the job's resolution supplies the command; with no match
    // nothing is written, yet the section still counts as handled.
    for (const PjlOption& r : c.model.resolutions)
      if (r.value == s.byResolution) {
        n->push_back(r.key);
        break;
      }
  } else if (section == "ColorSeparation") {
    Add(n, {s.bColorSeparation ? "ColorSeparationON" : "ColorSeparationOFF"});
  } else if (section == "TonerSave") {
    // Toner save wins when both flags are set; draft printing shows only when toner save is off.
    Add(n, {s.bTonerSave ? "TonerSaveON" : s.bDraftPrint ? "DraftPrintON" : "TonerSaveOFF"});
  } else if (section == "Point4Character") {
    Add(n, {s.bPoint4Char ? "Point4CharacterON" : "Point4CharacterOFF"});
  } else if (section == "DiminBarcode") {
    Add(n, {s.bDiminBarcode ? "DiminBarcodeON" : "DiminBarcodeOFF"});
  } else if (section == "ColAdj_Brightness" || section == "ColAdj_Contrast") {
    n->emplace_back(section);
  } else if (section == "ColAdj_ColorMatchType") {
    const int t = s.ColorAdjustMFP.MatchAll.nType;
    Add(n, {t == 1 ? "CM_TypeVivid" : t == 2 ? "CM_TypePhoto" : t == 3 ? "CM_TypeColor" : "CM_TypeAuto"});
  } else if (const char* custom = CustomColorCommand(c, section)) {
    // The command computed from the job's fields is used only in mode 8. In other modes it has
    // merely served to recognise the section, and the colour list decides; no pair there means no
    // command.
    if (s.nColorMatch == 8) {
      Add(n, {custom});
    } else if (std::string cmd = ColorListCommand(c, section); !cmd.empty()) {
      n->push_back(std::move(cmd));
    }
  } else if (section == "Img_Edge") {
    // Outside mode 8 the image edge is OFF regardless of the job's flag, whereas the text and
    // graphics edges below follow the toner save flag instead.
    Add(n, {s.nColorMatch == 8 && s.bImageEdgeEnhance ? "Img_EdgeON" : "Img_EdgeOFF"});
  } else if (section == "Text_Edge") {
    Add(n, {(s.nColorMatch == 8 ? s.bCharEdgeEnhance : s.bTonerSave) ? "Text_EdgeON" : "Text_EdgeOFF"});
  } else if (section == "Graph_Edge") {
    Add(n, {(s.nColorMatch == 8 ? s.bGraphEdgeEnhance : s.bTonerSave) ? "Graph_EdgeON" : "Graph_EdgeOFF"});
  } else if (section == "EdgeType_op") {
    // With bEdgeType clear the answer is EdgeA and nEdgeType is ignored; with it set, 1 gives
    // EdgeC, 2 gives EdgeD and any other number EdgeB.
    if (c.Feature("EdgeType_op", "Enable"))
      Add(n, {!s.bEdgeType ? "EdgeA" : s.nEdgeType == 1 ? "EdgeC" : s.nEdgeType == 2 ? "EdgeD" : "EdgeB"});
  } else if (section == "GlossyMode") {
    if (c.Feature("GlossyMode", "Enable")) Add(n, {s.bGlossyMode ? "GlossyModeON" : "GlossyModeOFF"});
  } else if (section == "LowDensity") {
    static constexpr const char* kLevels[] = {"LowDensityLevel1", "LowDensityLevel2", "LowDensityLevel3", "LowDensityLevel4",
                                              "LowDensityLevel5", "LowDensityLevel6", "LowDensityLevel7"};
    const int d = s.nMonoDensity;
    // Adding 5 moves the range -5 to 1 onto slots 0 to 6: -5 gives LowDensityLevel1, 0 gives
    // Level6 and 1 gives Level7. Anything outside the range falls back to Level6, the same as 0.
    Add(n, {d >= -5 && d <= 1 ? kLevels[d + 5] : kLevels[5]});
  } else if (section == "Smoothing") {
    static constexpr const char* kTypes[] = {"SmoothingOFF", "SmoothingType1", "SmoothingType2", "SmoothingType3"};
    // Both the flag and a type of 1 to 3 are needed; a set flag with type 0 or 4 still gives
    // SmoothingOFF.
    Add(n, {s.bSmoothing && s.nSmoothing >= 1 && s.nSmoothing <= 3 ? kTypes[s.nSmoothing] : kTypes[0]});
  } else {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Paper, layout and finishing.

int NupCode(const OEMDEV& s) {
  // Codes 7 to 9 count as no N-up, as does a cleared bNup flag whatever nNup still holds.
  const int n = s.bNup ? s.nNup : 0;
  return n >= 7 && n <= 9 ? 0 : n;
}

// The orientation of the physical sheet: swapped under a driver booklet and
// with 2-up and 6-up.
int SheetOrientation(const Ctx& c) {
  // Orientation is reduced to 1 or 2 first so that 3 - o swaps the two. For example, nOrientation
  // 1 with nNup 1 (2up) gives 3 - 1 = 2, which the Orientation section writes as Landscape.
  const OEMDEV& s = *c.s;
  const int o = s.nOrientation == 2 ? 2 : 1;
  // A driver booklet settles the swap alone and N-up is then not consulted, so a booklet combined
  // with 2-up turns once, not twice.
  const bool swap = c.Booklet() && c.Feature("BookletPrint", "Driver") ? true : s.bNup && (s.nNup == 1 || s.nNup == 3);
  return swap ? 3 - o : o;
}

// Three separate ways to be custom: bit 0x1000 set, exactly 0x100, or 0x200 to 0x209. So 0x1005
// and 0x209 are custom, while 0x20A is not.
bool CustomPaperCode(INT32 id) { return (id & 0x1000) || id == 0x100 || (id >= 0x200 && id <= 0x209); }

// The pre-punched flag of the job's paper source.
bool SourcePrePunched(const Ctx& c) {
  const OEMDEV& s = *c.s;
  // The automatic source keeps its data in PTInfoAuto, apart from the per-tray records, so it has
  // to be tested before the search. A source with no record counts as not pre-punched.
  if (s.nDefaultSource == c.model.TrayId("InTrayAuto")) return s.PTInfoAuto.nPaperPrePunched != 0;
  for (const auto& t : s.PTInfoEach)
    if (t.nValue == s.nDefaultSource) return t.nPaperPrePunched != 0;
  return false;
}

// The media type of the job's paper source as FormatMediaType chooses it.
bool DocumentMediaType(const Ctx& c, INT32* type) {
  const OEMDEV& s = *c.s;
  // Without the per-tray feature the job has a single media type and the paper source does not
  // matter.
  if (!c.Feature("PaperSourceTraySetting", "Enable")) {
    *type = s.nMediaType;
    return true;
  }
  if (s.nDefaultSource == c.model.TrayId("InTrayAuto")) {
    *type = s.PTInfoAuto.nPaperType2;
    return true;
  }
  for (const auto& t : s.PTInfoEach)
    if (t.nValue == s.nDefaultSource) {
      *type = t.nPaperType2;
      return true;
    }
  // No record for this source: *type stays as the caller set it and must not be used. MediaType_cb
  // then writes nothing.
  return false;
}

bool PaperSection(const Ctx& c, std::string_view section, Names* n) {
  const OEMDEV& s = *c.s;
  auto onOff = [&](bool on, const char* a, const char* b) { Add(n, {on ? a : b}); };
  if (section == "Collate") {
    onOff(s.bCollate, "CollateON", "CollateOFF");
  } else if (section == "Orientation") {
    Add(n, {SheetOrientation(c) == 2 ? "Landscape" : "Portrait"});
  } else if (section == "OutPaperSize") {
    if (CustomPaperCode(c.job.outPaperId))
      Add(n, {"OutPaperCustomXYI", s.byUnitInUserDefPaper == 0 ? "OutPaperCustomM" : "OutPaperCustomI"});
    else
      Add(n, {"OutPaperSize"});
  } else if (section == "PrintPositionSetting") {
    // Both the model and the job must allow a print position; if either does not, no command is
    // written.
    if (c.Feature("PrintPosition", "Enable") && c.job.printPositionAllowed)
      Add(n, {s.nPrintPosition == 1 ? "PrnPos_Center" : s.nPrintPosition == 2 ? "PrnPos_BackEdge" : "PrnPos_TopEdge"});
  } else if (section == "InTray" || section == "MediaType" || section == "MediaWeight" || section == "MediaColor" ||
             section == "OutputTray" || section == "TrayMapping") {
    // The command carries the section's own name here, except that TrayMapping gives
    // TrayMappingOFF whatever the settings say.
    n->push_back(section == "TrayMapping" ? "TrayMappingOFF" : std::string(section));
  } else if (section == "MediaType_cb") {
    INT32 type = 0;
    if (DocumentMediaType(c, &type))
      for (const PjlOption& m : c.model.mediaTypes)
        if (m.value == type) {
          n->push_back(m.key);
          break;
        }
  } else if (section == "MediaPrepunched") {
    if (c.Feature("MediaTypeDetail", "Enable")) onOff(SourcePrePunched(c), "Punch_ON", "Punch_OFF");
  } else if (section == "Nup") {
    static constexpr const char* kNup[] = {nullptr, "2up", "4up", "6up", "9up", "16up"};
    const int code = NupCode(s);
    // The range check also keeps the null in slot 0 from reaching Add. Code 3 gives 6up; 0 and
    // codes above 5 write nothing.
    if (code >= 1 && code <= 5) Add(n, {kNup[code]});
  } else if (section == "BindingEdge") {
    // The edge is taken from the job values, not from the settings. Codes outside the two listed
    // groups, 0 among them, mean left binding.
    const int e = c.job.bindingEdge;
    Add(n, {e == 1 || e == 5 || e == 16 ? "RightBinding" : e == 2 || e == 6 || e == 17 ? "TopBinding" : "LeftBinding"});
  } else if (section == "Duplex") {
    // A booklet that is not the driver's counts as DuplexOFF; unless bLayout is set, the Layout
    // section then gives LayoutBooklet4in1. A driver booklet is sent as DuplexON.
    onOff(s.nDuplex == 1 || (c.Booklet() && !c.DriverBooklet()), "DuplexOFF", "DuplexON");
  } else if (section == "Finish") {
    const int m = s.nStapleMode;
    // Centre stapling can come from two places: the fold flag, consulted only when bStaple is
    // clear, or staple mode 8 when it is set. With bStaple set, the fold flag has no effect here.
    if (!s.bStaple)
      Add(n, {s.bCenterStapleFold ? "CenterStaple" : "FinishNone"});
    else
      Add(n, {m == 3 ? "FinishLeft1Point" : m == 4 ? "FinishRight1Point" : m >= 5 && m <= 7 ? "FinishAny2Point" : m == 8 ? "CenterStaple" : "FinishNone"});
  } else if (section == "HolePunch") {
    const int p = s.nPunchNum;
    // Each hole count has one short code and a run of three longer ones: 1 and 4 to 6 are two
    // holes, 2 and 7 to 9 three, 3 and 10 to 12 four. So 8 gives ThreeHoles and 13 gives
    // HolePunchOFF.
    if (!s.bPunch)
      Add(n, {"HolePunchOFF"});
    else
      Add(n, {p == 1 || (p >= 4 && p <= 6) ? "TwoHoles" : p == 2 || (p >= 7 && p <= 9) ? "ThreeHoles" : p == 3 || (p >= 10 && p <= 12) ? "FourHoles" : "HolePunchOFF"});
  } else if (section == "Trim") {
    onOff(s.bTrim, "TrimON", "TrimOFF");
  } else if (section == "PaperArrangement") {
    if (c.Feature("PaperArrangement", "Enable")) Add(n, {"PaperArrangement"});
  } else if (section == "PileMode") {
    onOff(s.bPileMode, "PileModeON", "PileModeOFF");
  } else if (section == "JobOffset") {
    onOff(s.bJobOffset, "JobOffsetON", "JobOffsetOFF");
  } else if (section == "OutputOrder") {
    const int m = s.nOutputMode;
    Add(n, {m == 1 ? "FaceDownNOne" : m == 2 ? "FaceUpNOne" : m == 3 ? "FaceUpOneN" : "FaceDownOneN"});
  } else if (section == "CenterErase") {
    // Compared with 1 rather than tested for non-zero, so any other value counts as off.
    onOff(s.bCenterErase == 1, "CenterEraseON", "CenterEraseOFF");
  } else if (section == "Folding") {
    static constexpr const char* kFold[] = {"HalfFoldIn",     "Z_Fold2",       "Z_Fold1",         "FoldCntrFoldIn", "HalfFoldOut",
                                            "LetterFoldIn",   "LetterFoldOut", "ZigzagFoldIn",    "ZigzagFoldOut",  "DParallelFoldIn",
                                            "DParallelFoldOut", "GateFoldIn",  "GateFoldOut",     "MLetterFoldIn",  "MLetterFoldOut",
                                            "MHalfFold"};
    // An explicit folding mode wins over the centre staple fold. Within it, a mode of 0 or above
    // 15 falls back to HalfFoldIn.
    if (s.bFolding)
      Add(n, {s.nFoldingMode >= 1 && s.nFoldingMode <= 15 ? kFold[s.nFoldingMode] : kFold[0]});
    else
      Add(n, {s.bCenterStapleFold ? "FoldCntrFoldIn" : "FoldingOFF"});
  } else if (section == "FrontCover") {
    const int m = s.nFrontCoverMode;
    // A cover the driver prints itself is reported to the printer as off. Otherwise only modes 4
    // and 5 turn it on; the back cover below works the same way, and OHP interleave likewise
    // yields to the driver.
    if (!s.bFrontCover || c.Feature("FCoverPrint", "Driver"))
      Add(n, {"FrontCoverOFF"});
    else
      Add(n, {m == 4 ? "Blank_Fcover_PJL" : m == 5 ? "Print_Fcover_PJL" : "FrontCoverOFF"});
  } else if (section == "BackCover") {
    const int m = s.nBackCoverMode;
    if (!s.bBackCover || c.Feature("BCoverPrint", "Driver"))
      Add(n, {"BackCoverOFF"});
    else
      Add(n, {m == 4 ? "Blank_Bcover_PJL" : m == 5 ? "Print_Bcover_PJL" : "BackCoverOFF"});
  } else if (section == "PIFrontCover") {
    // Any tray other than PITray2, including an unknown one, is written as tray 1; the back cover
    // follows suit.
    if (!s.CoverMFP.bPIFCover)
      Add(n, {"PIFrontCoverOFF"});
    else
      Add(n, {s.CoverMFP.nPIFCoverTray == c.model.TrayId("PITray2") ? "PIFTray2" : "PIFTray1"});
  } else if (section == "PIBackCover") {
    if (!s.CoverMFP.bPIBCover)
      Add(n, {"PIBackCoverOFF"});
    else
      Add(n, {s.CoverMFP.nPIBCoverTray == c.model.TrayId("PITray2") ? "PIBTray2" : "PIBTray1"});
  } else if (section == "OHP_Interleave") {
    if (!s.bOHP || c.Feature("OHPPrint", "Driver"))
      Add(n, {"OHP_InterleaveOFF"});
    else
      Add(n, {s.nOHPMode == 1 ? "Blank_OHPInt" : s.nOHPMode == 2 ? "Duplicate_OHPInt" : "OHP_InterleaveOFF"});
  } else if (section == "Layout") {
    static constexpr const char* kLayout[] = {"LayoutNormal2in1", "LayoutRpt2in1", "TwoRepeatR_L", "TwoRepeatR_R",
                                              "TwoRepeatR_U",     "TwoRepeatR_D",  "LayoutAdhesive"};
    // Precedence is an explicit layout mode, then a booklet not made by the driver, then
    // bMusenToji, then normal. LayoutAdhesive can therefore come either from mode 6 or from
    // bMusenToji.
    if (s.bLayout)
      Add(n, {s.nLayoutMode >= 1 && s.nLayoutMode <= 6 ? kLayout[s.nLayoutMode] : kLayout[0]});
    else
      Add(n, {c.Booklet() && !c.DriverBooklet() ? "LayoutBooklet4in1" : s.bMusenToji ? "LayoutAdhesive" : "LayoutNormal"});
  } else if (section == "Chapter") {
    // Chapter mode with an empty page list is written as off.
    Add(n, {s.bChapterMode && s.szChapterPage[0] ? "ChapterON" : "ChapterOFF"});
  } else if (section == "ImageShift") {
    // Returns true without a command: when the driver shifts the image the section is left out
    // altogether, unlike the covers, which write an OFF command in that case.
    if (c.Feature("ImageShiftPrint", "Driver")) return true;
    if (!s.bImgShift)
      Add(n, {"ImageShiftOFF"});
    else
      Add(n, {c.Feature("ImageShift_SwitchSetup", "Enable") && s.nImgShiftSetting == 1 ? "ImgShiftMFP_Printer" : "ImgShiftMFP_Driver"});
  } else if (section == "Tandem") {
    onOff(s.bTandem, "TandemON", "TandemOFF");
  } else if (section == "DivideFinish") {
    if (s.bPageLoop) Add(n, {"DivideFinish"});
  } else if (section == "PaperOption1") {
    if (c.Feature("PaperOption1", "Enable")) onOff(s.bPaperOption1, "PaperOption1ON", "PaperOption1OFF");
  } else if (section == "WithHeaderPage") {
    const std::string_view sep = c.model.Feature("SeparatePagePrint");
    // Written only when the model has a value for the feature and that value is neither Disable
    // nor Driver; the sole command this section produces is the OFF one.
    if (!sep.empty() && !c.Feature("SeparatePagePrint", "Disable") && !c.Feature("SeparatePagePrint", "Driver"))
      Add(n, {"WithHeaderPageOFF"});
  } else if (section == "TrayChain") {
    onOff(s.nDefaultSource == c.model.TrayId("InTrayAuto"), "TrayChainYES", "TrayChainNO");
  } else {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Stamps, page numbers, header and footer, copy protection.

bool HeaderFooterEnabled(const Ctx& c) {
  // The model value decides who controls this: HeaderFooter defers to the job's flag, Number
  // enables it regardless of the job, and any other value disables it.
  if (c.Feature("HeaderFooterNumber", "HeaderFooter")) return c.s->bHeadFooter;
  return c.Feature("HeaderFooterNumber", "Number");
}

bool CopyProtectActive(const OEMDEV& s) {
  // The main switch alone is not enough; at least one item to print in the background must be
  // chosen as well.
  return s.bCopyProtect && (s.bStamp || s.bTimeDate || s.bSerialNo || s.bDistributionNumber || s.bJobNumber);
}

int TypeNumber(std::string_view v) {
  // Reads the number from values such as TYPE2, which gives 2. Bare TYPE, mixed case such as Type2
  // and trailing text such as TYPE2a all give 0, which no caller here treats as a match.
  if (v.size() < 5 || (v.substr(0, 4) != "TYPE" && v.substr(0, 4) != "type")) return 0;
  int n = 0;
  for (char ch : v.substr(4)) {
    if (ch < '0' || ch > '9') return 0;
    n = n * 10 + (ch - '0');
    // Checked after every digit, so n cannot overflow on a long run of digits; TYPE256 gives 0.
    if (n > 255) return 0;
  }
  return n;
}

bool StampSection(const Ctx& c, std::string_view section, Names* n) {
  const OEMDEV& s = *c.s;
  const bool v1 = c.Version1();
  const auto& dt = s.DateTimePageNo;
  const bool cp = CopyProtectActive(s);
  // Joins a prefix to a suffix from PjlPositionSuffix or PjlColorSuffix, for example DPE_DateTime
  // and TopLeft giving DPE_DateTimeTopLeft. The result is a new string, so neither argument needs
  // to outlive the call.
  auto with = [n](const char* prefix, const char* suffix) { n->push_back(std::string(prefix) + suffix); };
  if (section == "DateStamp") {
    if (v1)
      Add(n, {!HeaderFooterEnabled(c) || !dt.bDateTime ? "DateStampNone" : dt.nDT_PagetoPrint == 2 ? "DateStampFrntCvr" : "DateStampAllPages"});
  } else if (section == "DPE_DateTime") {
    if (!v1) Add(n, {dt.bDateTime ? "DPE_DateTimeON" : "DPE_DateTimeOFF"});
  } else if (section == "DPE_DateTimeDate" || section == "DPE_DateTimeTime") {
    if (!v1 && dt.bDateTime) n->emplace_back(section);
  } else if (section == "DPE_DateTimePagetoPrint") {
    if (!v1 && dt.bDateTime) Add(n, {dt.nDT_PagetoPrint == 2 ? "DPE_DateTime1stPageOnly" : "DPE_DateTimeAllPages"});
  } else if (section == "DPE_DateTimePosition") {
    if (!v1 && dt.bDateTime) with("DPE_DateTime", PjlPositionSuffix(dt.nDT_Position));
  } else if (section == "DPE_DateTimeColor") {
    if (!v1 && dt.bDateTime) with("DPE_DateTime", PjlColorSuffix(dt.nDT_Color));
  } else if (section == "PageStamp") {
    // Needs the header and footer flag as well as the page stamp flag. When either is clear,
    // version 1 writes nothing and other versions write PageStampNone.
    if (s.bHeadFooter && s.bPageStamp)
      Add(n, {s.nPageStampMode == 1 ? "PageStampNoFrntCvr" : s.nPageStampMode == 2 ? "PageStampNoCvr" : "PageStampAllPages"});
    else if (!v1)
      Add(n, {"PageStampNone"});
  } else if (section == "DPE_PageNumSkipPages") {
    // Dialog type 2 uses this section and type 1 uses DPE_PageNumber below, so a model gets
    // page-number cover handling from one of them at most.
    if (TypeNumber(c.model.Feature("DateTimePage_DlgType")) == 2 && dt.bPageNo)
      Add(n, {dt.nPN_PrintCover == 1 ? "DPE_PageNumSkip1st" : dt.nPN_PrintCover == 2 ? "DPE_PageNumSkip1stLast" : "DPE_PageNumSkipNoPages"});
  } else if (section == "DPE_PageNumber") {
    if (TypeNumber(c.model.Feature("DateTimePage_DlgType")) == 1) {
      // A cleared bPN_PrintCoverCK means the number is kept off the covers, and nPN_PrintCover is
      // then ignored.
      if (dt.bPageNo)
        Add(n, {!dt.bPN_PrintCoverCK ? "DPE_PageNumPrintNotCover" : dt.nPN_PrintCover == 2 ? "DPE_PageNumPrintBCover" : "DPE_PageNumPrintFBCover"});
      else if (!v1)
        Add(n, {"DPE_PageNumberOFF"});
    }
  } else if (section == "DPE_PageNumPosition") {
    if (!v1 && dt.bPageNo) with("DPE_PageNum", PjlPositionSuffix(dt.nPN_PrintNumPos));
  } else if (section == "DPE_PageNumColor") {
    if (!v1 && dt.bPageNo) with("DPE_PageNum", PjlColorSuffix(dt.nPN_PrintNumColor));
  } else if (section == "DPE_PN_PageNumFormat") {
    static constexpr const char* kFormat[] = {"DPE_PN_PageNum_Pn", "DPE_PN_PageNum_n_n", "DPE_PN_PageNum_n", "DPE_PN_PageNum_-n-", "DPE_PN_PageNum_n-n"};
    // bPN_PageNumFormat is used as a number, not a flag: 1 to 4 pick a format and anything else
    // gives slot 0, DPE_PN_PageNum_Pn.
    if (TypeNumber(c.model.Feature("PageNumberType")) == 2 && dt.bPageNo)
      Add(n, {dt.bPN_PageNumFormat >= 1 && dt.bPN_PageNumFormat <= 4 ? kFormat[dt.bPN_PageNumFormat] : kFormat[0]});
  } else if (section == "DPE_PN_ChapterNum") {
    if (TypeNumber(c.model.Feature("PageNumberType")) == 2 && dt.bPageNo) Add(n, {"DPE_PN_ChapterNum"});
  } else if (section == "Numbering") {
    if (v1) {
      // A non-zero numbering type takes priority over the mode, so nNumberingMode matters only for
      // type 0.
      if (HeaderFooterEnabled(c) && s.bNumbering)
        Add(n, {s.nNumberingType != 0 ? "WatermarkNumber" : s.nNumberingMode == 1 ? "NumberingFrntCvr" : "NumberingAllPages"});
      else
        Add(n, {"NumberingNone"});
    }
  } else if (section == "CopyProtect") {
    Add(n, {cp ? "CopyProtectON" : "CopyProtectOFF"});
  } else if (section == "CPE_CompositeMethod") {
    if (!v1 && cp) Add(n, {s.bCompositeMethod ? "CPE_CopyProtect" : "CPE_Stamp"});
  } else if (section == "CP_Pattern") {
    if (cp || v1) Add(n, {"CP_PatternON"});
  } else if (section == "CP_PatternIndex") {
    // Narrower than CP_Pattern above, because the stamp itself must be on. With only bTimeDate
    // chosen, a version other than 1 gets CP_PatternON but no index; version 1 gets both in any
    // case.
    if ((s.bCopyProtect && s.bStamp) || v1) Add(n, {"CP_PatternIndex"});
  } else if (section == "CP_DateTime") {
    if (s.bCopyProtect && s.bTimeDate)
      Add(n, {"CP_DateTimeON"});
    else if (v1)
      Add(n, {"CP_DateTimeOFF"});
  } else if (section == "StartNumber") {
    if (!v1 && s.bCopyProtect && s.bDistributionNumber) Add(n, {s.bDigit == 0 ? "StartNumber8DigitFix" : "StartNumberRequireDigit"});
  } else if (section == "CP_StampText") {
    if (cp)
      Add(n, {"CP_StampTextON"});
    else if (v1)
      Add(n, {"CP_StampTextOFF"});
  } else if (section == "CPE_CP_Pattern") {
    // Operation 4 on a model with copy protection TYPE2 suppresses the pattern command below.
    const bool repeatable = TypeNumber(c.model.Feature("CopyProtect")) == 2 && s.nCSE_CopyProtectOp == 4;
    // Patterns 2 to 8 keep their number and anything else becomes 1, so 9 gives CPE_CP_Pattern1.
    // The temporary from to_string lives until the call ends, and the lambda copies its text, so
    // the c_str() pointer remains valid long enough.
    if (!v1 && cp && s.bCompositeMethod && !repeatable)
      with("CPE_CP_Pattern", std::to_string(s.nBackPattern >= 2 && s.nBackPattern <= 8 ? s.nBackPattern : 1).c_str());
  } else if (section == "CopyProtect_op") {
    const int op = s.nCSE_CopyProtectOp;
    if (cp) Add(n, {op == 2 ? "CP_PasswordCopy" : op == 3 ? "CP_CopyProtect" : op == 4 ? "CP_RepeatableStamp" : "CP_CopyGuard"});
  } else if (section == "CSE_Password") {
    // Goes with CP_PasswordCopy from CopyProtect_op; both depend on operation 2, so the two tests
    // must change together.
    if (cp && s.nCSE_CopyProtectOp == 2) Add(n, {"CSE_Password"});
  } else if (section == "HeaderFooter") {
    if (!v1) Add(n, {s.bHeadFooter ? "HeaderFooterON" : "HeaderFooterOFF"});
  } else if (section == "HFE_SelectDevSetting") {
    if (!v1 && s.bHeadFooter) Add(n, {"HFE_SelectDevSetting"});
  } else if (section == "HFE_HeadDistNum") {
    // bHFE_Digit is shared with the footer, so header and footer always use the same number style
    // when both are printed. HFE_HeadStartNum follows only if the header is printed.
    if (!v1 && s.bHeadFooter)
      Add(n, {!s.bHFE_PrintHeader ? "HFE_HeadDistNumOFF" : s.bHFE_Digit ? "HFE_HeadDistNumNumOnly" : "HFE_HeadDistNumFixed"});
  } else if (section == "HFE_HeadStartNum") {
    if (!v1 && s.bHeadFooter && s.bHFE_PrintHeader) Add(n, {"HFE_HeadStartNum"});
  } else if (section == "HFE_FootDistNum") {
    if (!v1 && s.bHeadFooter)
      Add(n, {!s.bHFE_PrintFooter ? "HFE_FootDistNumOFF" : s.bHFE_Digit ? "HFE_FootDistNumNumOnly" : "HFE_FootDistNumFixed"});
  } else if (section == "HFE_FootStartNum") {
    if (!v1 && s.bHeadFooter && s.bHFE_PrintFooter) Add(n, {"HFE_FootStartNum"});
  } else if (section == "HFE_PagetoPrint") {
    if (!v1 && s.bHeadFooter) Add(n, {s.nHFE_PagetoPrint == 1 ? "HFE_PagetoPrintFirstPage" : "HFE_PagetoPrintAllPages"});
  } else if (section == "HFE_TextColor") {
    if (!v1 && s.bHeadFooter) with("HFE_TextColor", PjlColorSuffix(s.nHFE_TextColor));
  } else if (section == "HFE_HeaderPosition") {
    // The header and footer positions have no version test, so version 1 gets them too, unlike the
    // HFE_ sections above.
    if (s.bHeadFooter) Add(n, {s.nHFE_HeaderPos == 2 ? "HFE_HeaderCenter" : s.nHFE_HeaderPos == 3 ? "HFE_HeaderRight" : "HFE_HeaderLeft"});
  } else if (section == "HFE_FooterPosition") {
    if (s.bHeadFooter) Add(n, {s.nHFE_FooterPos == 2 ? "HFE_FooterCenter" : s.nHFE_FooterPos == 3 ? "HFE_FooterRight" : "HFE_FooterLeft"});
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Codes 2 to 9 index the table after subtracting 2, so 5 gives Center. Code 1 and anything out of
// range give TopLeft. The result is never null, which the string joining in StampSection depends
// on.
const char* PjlPositionSuffix(int code) {
  static constexpr const char* kPos[] = {"Top", "TopRight", "Left", "Center", "Right", "BottomLeft", "Bottom", "BottomRight"};
  return code >= 2 && code <= 9 ? kPos[code - 2] : "TopLeft";
}

// Works like the position lookup: 7 gives slot 5, Cyan, while 1, 8 or any other code outside 2 to
// 7 gives Black.
const char* PjlColorSuffix(int code) {
  static constexpr const char* kColor[] = {"Red", "Green", "Blue", "Yellow", "Magenta", "Cyan"};
  return code >= 2 && code <= 7 ? kColor[code - 2] : "Black";
}

// Returns true if the section was handled. The list must not be null and is not cleared, so one
// list can collect several sections.
bool PjlSectionCommands(std::string_view section, const PjlJobValues& job, DWORD languageCode, Names* n) {
  // Job identity and output method: written for every job.
  if (section == "NonUI1") {
    Add(n, {"StartJob", "Comment", "UserName", "QZCOE", "DriverJobId", "StringCodeSet", "DateStamp"});
    return true;
  }
  if (section == "NonUI2") {
    Add(n, {"OsType64bit", "DrvVersion"});
    // A language code without a command is skipped, and EnterLang is still written last.
    if (const char* lang = PjlLanguageCommand(languageCode)) Add(n, {lang});
    Add(n, {"EnterLang"});
    return true;
  }
  // Add returns void, so the comma operator is what supplies the true result; the one-line returns
  // below use the same form.
  if (section == "JobName") return Add(n, {"JobNameAuto"}), true;
  if (section == "HostName") return Add(n, {"HostName"}), true;
  if (section == "JobRetention") {
    if (const char* c = JobRetentionCommand(job.outputMethod)) Add(n, {c});
    return true;
  }
  if (section == "OutputMethod") {
    OutputMethodCommands(job.outputMethod, job.hardSecurity, n);
    return true;
  }
  if (section == "BoxHold") {
    // The box commands belong to methods 7 and 8, the two for which OutputMethodCommands writes
    // SaveBox and SaveBoxAndPrint.
    if (job.outputMethod == 7 || job.outputMethod == 8) Add(n, {"BoxNum", "BoxFileName"});
    return true;
  }
  if (section == "EmailNotify") return Add(n, {job.emailNotify ? "EmailNotifyON" : "EmailNotifyOFF"}), true;
  // Every other section reads the settings and the model.
  static const PjlModel kNoModel;
  // Upholds the rule that Ctx::s is never null. The caller sees the same false as for an unknown
  // section name.
  if (!job.settings) return false;
  // A missing model is replaced by the empty static one, so the rules need no null test. It is
  // static because Ctx only refers to the model.
  const Ctx c{job, job.settings, job.model ? *job.model : kNoModel, languageCode};
  if (section == "QzDriver") {
    if (c.model.FeatureNumber("QZPJLVer") != 1) Add(n, {"QzDriver"});
    return true;
  }
  if (section == "AccessNumber") {
    if (c.Feature("AccountTrackSetting", "Enable") && !c.Feature("MultiDepartmentMng", "Enable")) Add(n, {"AccessNumber"});
    return true;
  }
  if (section == "UserAuthentication") return UserAuthentication(c, n), true;
  if (section == "AccountTrack") {
    // An option missing from the device list also passes this test, so only an explicit
    // DevAccountTrack_Dis silences the department commands.
    if (!c.DevOption("DevAccountTrack", "DevAccountTrack_Dis")) {
      Add(n, {"DepartmentName"});
      if (!job.hardSecurity) Add(n, {"DepartmentPassword"});
    }
    return true;
  }
  // A group that returns false has appended nothing, and || stops at the first true, so a section
  // is never written twice.
  return ColorSection(c, section, n) || PaperSection(c, section, n) || StampSection(c, section, n);
}
