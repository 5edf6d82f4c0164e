// The lister of the quality tab.
#include <cstring>
#include <string>

#include "byte_fields.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "settings/colour_profile_lists.h"
#include "settings/sheet_context.h"
#include "sheet_layout.h"
#include "summary/listers.h"
#include "summary/show_settings.h"
#include "summary/summary_rows.h"

using summary::Decimal;
using summary::Opt;
using summary::Rows;
using summary::Text;

namespace {

// Lists the quality tab of a preset: colour mode, colour adjustment, colour setting, print
// switches, fonts and, on models that manage them, the preset's colour profiles.
// ListQualitySettings runs one helper per section over a shared Rows object, so the order of the
// calls is the order of the rows. Model switches and the kind of sheet choose the variant of each
// section. Profile numbers below a bound name a built-in option, and those from the bound on name
// a profile record. With no model loaded, Model() answers a zero-filled table, so the switches
// read as off.
const ModelTable& Model() {
  static const ModelTable none{};
  return g_pModelTable ? *g_pModelTable : none;
}
const void* L(LPCSTR table) { return summary::ListByName(table); }

// Values of nSelectColorUI: 0 drops the colour mode rows, 1 names the mode from the model's list,
// and any other value uses the fixed names in ColourModeRows.
constexpr INT32 kSelectColorDisabled = 0, kSelectColorCombo = 1;
// The two values of nColorMatch that bring detail rows with them in ColourSettingRows. The custom
// one also gates the profile list at the end of the tab.
constexpr INT32 kColorMatchIcm = 7, kColorMatchCustom = 8;

// A colour profile record of the lists and of the settings: profile name,
// download name, location.
constexpr size_t kProfileName = 0, kDownloadName = 82, kSrcType = 164, kProfileNameUnits = 41;

// Reads one name field of a profile record. The record is a plain byte block, so the field is
// copied out rather than read through a WCHAR pointer that might be misaligned. The array is
// exactly one field long: 41 units of 2 bytes make the 82 bytes between the field offsets.
std::u16string WideAt(const BYTE* record, size_t at) {
  WCHAR text[kProfileNameUnits] = {};
  std::memcpy(text, record + at, sizeof text);
  return SUMMARY_FIELD(text);
}

// Formats a profile record kept inside the settings. The record is handed on as raw bytes, so any
// type used here must have the layout of the list records: names at 0 and 82, location at 164.
template <typename Record>
std::u16string ProfileText(const Record& r) {
  WCHAR text[kShowSettingTextUnits] = {};
  return FormatProfileRecordText(reinterpret_cast<const BYTE*>(&r), text);
}

// The sheet's list of a kind (PostScript sheets keep them in their state).
const BYTE* SheetProfile(const void* page, ColourProfileKind kind, INT32 entry) {
  // A null answer means that the sheet has no such entry, and ProfileValue turns it into an empty
  // cell.
  if (!page || entry < 0) return nullptr;
  const SheetKind k = GetSheetKind(page);
  // Other sheets are refused before their state is touched, since these offsets hold for the
  // PostScript sheets' state block only.
  if (k != SheetKind::PsDocument && k != SheetKind::PsPrinter) return nullptr;
  const BYTE* ui = GetSheetUiState(page);
  if (!ui) return nullptr;
  // The list heads stand one stride apart in the order of ColourProfileKind, each a pointer
  // followed directly by a 32-bit count. Renumbering the enum would make this read another kind's
  // list.
  const size_t at = sheet::kUiColourProfileLists + sheet::kUiColourProfileListStride * size_t(kind);
  const BYTE* list = LoadField<const BYTE*>(ui, at);
  const UINT32 count = LoadField<UINT32>(ui, at + sizeof(void*));
  // The entry must lie below the stored count and also below the fixed capacity, so a count larger
  // than the capacity cannot lead past the records.
  if (!list || UINT32(entry) >= count || UINT32(entry) >= kColourProfileListCapacity) return nullptr;
  // Points into the sheet's own list; nothing is copied, and the caller must not free it.
  return list + size_t(entry) * kColourProfileRecordBytes;
}

// A profile value: below 0 nothing, below the bound the option of the list,
// from the bound on the name of entry (value - bound) of the sheet's list.
std::u16string ProfileValue(const void* page, INT32 value, INT32 bound, LPCSTR list, ColourProfileKind kind) {
  // With a bound of 256, value 3 is looked up in the named list, 256 is entry 0 of the sheet's
  // list and 258 is entry 2. A negative value means nothing is set.
  if (value < 0) return {};
  if (value < bound) return Opt(L(list), value);
  const BYTE* r = SheetProfile(page, kind, value - bound);
  return r ? WideAt(r, kProfileName) : std::u16string();
}

// The colour matching rows depend on the pair of flags. A colour PostScript sheet gets the heading
// and the match type, a mono one nothing. A mono fax sheet gets the heading, brightness and
// contrast, and a colour fax sheet gets the match type, saturation and the four balance rows as
// well.
template <typename Match, typename Balance>
void MatchRows(Rows& rows, bool fax, bool mono, int indent, const Match& m, const Balance& b) {
  if (fax || !mono) rows.Plain("ES_ColAdj_ColMatching", indent);
  if (!mono) rows.Value(rows.Plain("ES_ColAdj_ColorMatchType", indent + 1), 1, Opt(L("ColAdj_ColorMatchType"), m.nType));
  if (fax) {
    rows.Value(rows.Plain("ES_ColAdj_Brightness", indent + 1), 1, Decimal(m.nBrightness));
    rows.Value(rows.Plain("ES_ColAdj_Contrast", indent + 1), 1, Decimal(m.nContrast));
  }
  if (fax && !mono) {
    rows.Value(rows.Plain("ES_ColAdj_Saturation", indent + 1), 1, Decimal(m.nSaturation));
    rows.Plain("ES_ColAdj_ColBalance", indent);
    rows.Value(rows.Plain("ES_ColAdj_Yellow", indent + 1), 1, Decimal(b.nYellow));
    rows.Value(rows.Plain("ES_ColAdj_Magenta", indent + 1), 1, Decimal(b.nMagenta));
    rows.Value(rows.Plain("ES_ColAdj_Cyan", indent + 1), 1, Decimal(b.nCyan));
    rows.Value(rows.Plain("ES_ColAdj_Black", indent + 1), 1, Decimal(b.nBlack));
  }
}

// The RGB and destination values come from the caller because they differ by object; simulation,
// CMYK grey and paper colour are sheet-wide and so repeat under each object. RGB profile records
// start at 256, the other two kinds at 128.
void ProfileRows(Rows& rows, const void* page, const OEMDEV* s, INT32 rgb, INT32 destination) {
  rows.Plain("ES_ColAdj_IccProf", 2);
  rows.Value(rows.Plain("ES_ColAdj_RGBProf", 3), 1,
             ProfileValue(page, rgb, 256, "ColAdj_RGBProf", ColourProfileKind::RgbSource));
  rows.Value(rows.Plain("ES_ColAdj_DestinationProf", 3), 1,
             ProfileValue(page, destination, 128, "ColAdj_DestinationProf", ColourProfileKind::Destination));
  rows.Value(rows.Plain("ES_ColAdj_SimulationProf", 3), 1,
             ProfileValue(page, s->nSimProfileMode, 128, "ColAdj_SimulationProf", ColourProfileKind::Simulation));
  rows.Value(rows.Plain("ES_ColAdj_Simu_CMYKGray", 3), 1,
             s->nSimCMYKGray < 0 ? std::u16string() : Opt(L("ColAdj_Simu_CMYKGray"), s->nSimCMYKGray));
  rows.OnOff("ES_ColAdj_MatchPaperColor", 3, s->bMatchPaperColor);
}

void ColourModeRows(Rows& rows, const void* page, const OEMDEV* s) {
  const ModelTable& mt = Model();
  if (mt.nSelectColorUI == kSelectColorDisabled) return;
  // A fax core sheet takes its names from the model's list even when the model asks for the fixed
  // ones.
  if (summary::IsFaxCoreSheet(page) || mt.nSelectColorUI == kSelectColorCombo) {
    rows.Value(rows.Plain("ES_SelectColor", 0), 1, Opt(L("SelectColor"), s->nColorMode));
    // The two-colour row depends on the model offering a "2Color" option, not on the preset using
    // it, so it can appear beside another colour mode.
    if (FindOptionByKey(L("SelectColor"), "2Color"))
      rows.Value(rows.Plain("ES_TwoColors", 1), 1, Opt(L("TwoColors"), s->nSelectTwoColors));
    return;
  }
  const int row = rows.Plain("ES_SelectColor", 0);
  // Modes 0, 1 and 3 have fixed names here; any other mode, such as 2, leaves the cell empty.
  const char* key = s->nColorMode == 0 ? "ES_FullColor" : s->nColorMode == 1 ? "ES_Grayscale"
                                                         : s->nColorMode == 3 ? "ES_ForcedFullColor" : nullptr;
  if (key) rows.Value(row, 1, Text(key));
}

void ColourAdjustRows(Rows& rows, const void* page, const OEMDEV* s) {
  const ModelTable& mt = Model();
  if (!mt.bColorAdjustDlg) return;
  const auto& a = s->ColorAdjustMFP;
  const bool fax = summary::IsFaxCoreSheet(page), mono = mt.bColorAdjustDlgMono != 0;
  const int row = rows.Plain("ES_ColorAdjustment", 0);
  // Setting 0 holds one group of values for the whole page, setting 1 a group for each kind of
  // object. Any other value leaves just the heading row written above.
  if (a.nMatchSettings == 0) {
    rows.Value(row, 1, Text("ES_ColAdj_AllObject"));
    MatchRows(rows, fax, mono, 1, a.MatchAll, a.BalanceAll);
    rows.Plain("ES_ColAdj_ColOther", 1);
    if (!mono) rows.Value(rows.Plain("ES_ColAdj_PureBlack", 2), 1, Opt(L("ColAdj_PureBlack"), a.OthersAll.nPureBlack));
    rows.Value(rows.Plain("ES_ColAdj_Screen", 2), 1, Opt(L("ColAdj_Screen"), a.OthersAll.nScreen));
    rows.Value(rows.Plain("ES_ColAdj_Smoothing", 2), 1, Opt(L("ColAdj_Smoothing"), a.OthersAll.nSmoothing));
    return;
  }
  if (a.nMatchSettings != 1) return;
  rows.Value(row, 1, Text("ES_ColAdj_EachObject"));
  // On dialog type 2 the third object, figures, has a full group of its own like text and photos.
  // On other types it has just the two values of EachEtc.
  const bool type2 = mt.nColorAdjustDlgType == 2;
  const bool iccRows = !fax && !mono && mt.bColorAdjustIccProf;
  const void* objects = L("ColAdj_EachObject");
  // The object list is built in when the library holds none of the model's.
  static const INT32 kObjects[] = {0, 1, 2};
  // The count and the loop below have to test the same pointer: either the library's list supplies
  // both the number and the values, or the built-in 0, 1, 2 does.
  const int count = objects ? OptionListCount(objects) : 3;
  for (int i = 0; i < count; ++i) {
    const INT32 object = objects ? OptionListAt(objects, i)->nValue : kObjects[i];
    rows.Named(Text(object == 0 ? "ES_CM_ObjectText" : object == 1 ? "ES_CM_ObjectPhoto" : "ES_CM_ObjectFigure"), 1);
    // Writes the full set of rows for one object. It takes the group generically because the
    // groups are separate members whose types need not match, as long as each has Match, Balance
    // and Others.
    auto objectRows = [&](const auto& group, INT32 rgb, INT32 destination) {
      MatchRows(rows, fax, mono, 2, group.Match, group.Balance);
      if (iccRows) ProfileRows(rows, page, s, rgb, destination);
      rows.Plain("ES_ColAdj_ColOther", 2);
      if (!mono) rows.Value(rows.Plain("ES_ColAdj_PureBlack", 3), 1, Opt(L("ColAdj_PureBlack"), group.Others.nPureBlack));
      rows.Value(rows.Plain("ES_ColAdj_Screen", 3), 1, Opt(L("ColAdj_Screen"), group.Others.nScreen));
      if (mt.bColAdjSmoothing)
        rows.Value(rows.Plain("ES_ColAdj_Smoothing", 3), 1, Opt(L("ColAdj_Smoothing"), group.Others.nSmoothing));
    };
    // Object 0 is text, 1 photos, and what remains is figures. Figures without a group of their
    // own use the short forms, which differ in indent: the fax sheet puts both values straight
    // under the object, the other sheet under a further heading.
    if (object == 0) {
      objectRows(a.EachText, s->nCharRGBColor, s->nCharDestColor);
    } else if (object == 1) {
      objectRows(a.EachPhoto, s->nImageRGBColor, s->nImageDestColor);
    } else if (object == 2 && type2) {
      objectRows(a.EachEtcType2, s->nGraphicsRGBColor, s->nGraphDestColor);
    } else if (fax) {
      rows.Value(rows.Plain("ES_ColAdj_MatchBalance", 2), 1, Opt(L("ColAdj_MatchBalance"), a.EachEtc.nMatchBalance));
      rows.Value(rows.Plain("ES_ColAdj_ScreenSmooth", 2), 1, Opt(L("ColAdj_ScreenSmooth"), a.EachEtc.nScreenSmooth));
    } else {
      if (mt.bColorAdjustIccProf) ProfileRows(rows, page, s, s->nGraphicsRGBColor, s->nGraphDestColor);
      rows.Plain("ES_ColAdj_ColOther", 2);
      rows.Value(rows.Plain("ES_ColAdj_MatchBalance", 3), 1, Opt(L("ColAdj_MatchBalance"), a.EachEtc.nMatchBalance));
      rows.Value(rows.Plain("ES_ColAdj_ScreenSmooth", 3), 1, Opt(L("ColAdj_ScreenSmooth"), a.EachEtc.nScreenSmooth));
    }
  }
}

// The custom colour setting's rows of one kind of object.
struct ObjectKeys {
  // The first seven members are names of summary rows. The last is a prefix for list names, so the
  // rows of one kind of object can differ in both their captions and their choices.
  const char* heading;
  const char* rgbProf;
  const char* match;
  const char* gray;
  const char* halftone;
  const char* destination;
  const char* edge;
  const char* lists;  // "Img_", "Text_" or "Graph_"
};
constexpr ObjectKeys kImage = {"ES_Image", "ES_Img_RGBProf", "ES_Img_RGBColorMatch", "ES_Img_RGBGray",
                               "ES_Img_Halftone", "ES_Img_Destination", "ES_Img_Edge", "Img_"};
constexpr ObjectKeys kText = {"ES_Text", "ES_Text_RGBProf", "ES_Text_RGBColorMatch", "ES_Text_RGBGray",
                              "ES_Text_Halftone", "ES_Text_Destination", "ES_Text_Edge", "Text_"};
// The graphics edge row is named like the text's.
constexpr ObjectKeys kGraph = {"ES_Graphics", "ES_Graph_RGBProf", "ES_Graph_RGBColorMatch", "ES_Graph_RGBGray",
                               "ES_Graph_Halftone", "ES_Graph_Destination", "ES_Text_Edge", "Graph_"};

// One object's values, gathered from differently named settings fields so that the row methods
// work alike for images, text and graphics. The members are filled by position in
// CustomColourRows, so their order must not change alone.
struct ObjectValues {
  INT32 rgb, destination;
  // These texts are formatted ahead of use, even when the number selects a built-in option and the
  // text stays unused.
  std::u16string rgbRecord;
  std::u16string destRecord;
  INT32 colorChg, mkBlack, screen;
  INT32 edge;
};

// Writes the building blocks of the custom colour setting; CustomColourRows strings them together
// in the order a dialog type needs. It keeps a reference to the rows and a pointer to the
// settings, so both must outlive it.
class CustomColour {
 public:
  CustomColour(Rows& rows, const OEMDEV* s) : rows_(rows), s_(s) {}
  void Heading(const ObjectKeys& k) { rows_.Plain(k.heading, 1); }
  void Rgb(const ObjectKeys& k, const ObjectValues& v) {
    // From 256 on the name comes from the record stored in the settings, not from the sheet's list
    // as in ProfileValue, so no page is needed.
    rows_.Value(rows_.Plain(k.rgbProf, 2), 1, v.rgb >= 256 ? v.rgbRecord : Opt(List(k, "RGBProf"), v.rgb));
  }
  void Match(const ObjectKeys& k, const ObjectValues& v) {
    rows_.Value(rows_.Plain(k.match, 2), 1, Opt(List(k, "RGBColorMatch"), v.colorChg));
  }
  void Gray(const ObjectKeys& k, const ObjectValues& v) {
    rows_.Value(rows_.Plain(k.gray, 2), 1, Opt(List(k, "RGBGray"), v.mkBlack));
  }
  void Halftone(const ObjectKeys& k, const ObjectValues& v) {
    rows_.Value(rows_.Plain(k.halftone, 2), 1, Opt(List(k, "Halftone"), v.screen));
  }
  void Destination(const ObjectKeys& k, const ObjectValues& v) {
    rows_.Value(rows_.Plain(k.destination, 2), 1,
                v.destination >= 128 ? v.destRecord : Opt(List(k, "Destination"), v.destination));
  }
  void Edge(const ObjectKeys& k, const ObjectValues& v) { rows_.OnOff(k.edge, 2, v.edge); }
  // Heading, RGB profile, matching, grey and halftone.
  void Four(const ObjectKeys& k, const ObjectValues& v, bool gray = true) {
    Heading(k);
    Rgb(k, v);
    Match(k, v);
    if (gray) Gray(k, v);
    Halftone(k, v);
  }
  // Graphics have no values of their own in this form; the cell tells whether they follow text (0)
  // or images (1), and another value leaves it empty.
  void GraphicsWithValue() {
    const int row = rows_.Plain("ES_Graphics", 1);
    if (s_->nColorGraphics == 0) rows_.Value(row, 1, Text("ES_Graph_MatchText"));
    if (s_->nColorGraphics == 1) rows_.Value(row, 1, Text("ES_Graph_MatchImage"));
  }
  // The simulation profile follows the same rule as a destination: below 128 an option of the
  // list, from 128 on the record in the settings.
  void Tail() {
    rows_.Plain("ES_PSProfile", 1);
    rows_.Value(rows_.Plain("ES_SimulationProf", 2), 1,
                s_->nSimProfileMode >= 128 ? ProfileText(s_->SimProfile) : Opt(L("SimulationProf"), s_->nSimProfileMode));
    rows_.OnOff("ES_MatchPaperColor", 2, s_->bMatchPaperColor);
    rows_.Value(rows_.Plain("ES_Simu_CMYKGray", 2), 1, Opt(L("Simu_CMYKGray"), s_->nSimCMYKGray));
  }
  void Destination2() {
    rows_.Plain("ES_PSProfile2", 1);
    rows_.Value(rows_.Plain("ES_DestinationProf", 2), 1,
                s_->nDestProfileMode >= 128 ? ProfileText(s_->DestProfile) : Opt(L("DestinationProf"), s_->nDestProfileMode));
  }

 private:
  // Joins the prefix and the name, so "Img_" and "RGBProf" look up "Img_RGBProf". The joined
  // string is a temporary that lives until L has returned.
  static const void* List(const ObjectKeys& k, const char* name) { return L((std::string(k.lists) + name).c_str()); }
  Rows& rows_;
  const OEMDEV* s_;
};

// Chooses the rows by the model's dialog type, 1 to 7; another type writes nothing.
void CustomColourRows(Rows& rows, const OEMDEV* s, INT32 layout) {
  const ObjectValues image = {s->nImageRGBColor, s->nImageDestColor, ProfileText(s->ImageRGBSc), ProfileText(s->ImageDestSc),
                              s->ColorImage.nColorChg, s->ColorImage.nMkBlack, s->ColorImage.nScreen, s->bImageEdgeEnhance};
  const ObjectValues text = {s->nCharRGBColor, s->nCharDestColor, ProfileText(s->CharRGBSc), ProfileText(s->CharDestSc),
                             s->ColorChar.nColorChg, s->ColorChar.nMkBlack, s->ColorChar.nScreen, s->bCharEdgeEnhance};
  const ObjectValues graph = {s->nGraphicsRGBColor, s->nGraphDestColor, ProfileText(s->GraphRGBSc), ProfileText(s->GraphDestSc),
                              s->ColorGraphics.nColorChg, s->ColorGraphics.nMkBlack, s->ColorGraphics.nScreen,
                              s->bGraphEdgeEnhance};
  CustomColour c(rows, s);
  // The longer form for types 3 and 4. It puts the destination before the halftone, so it is not
  // simply Four with more rows added at its end.
  auto six = [&](const ObjectKeys& k, const ObjectValues& v, bool edge) {
    c.Heading(k);
    c.Rgb(k, v);
    c.Match(k, v);
    c.Gray(k, v);
    c.Destination(k, v);
    c.Halftone(k, v);
    if (edge) c.Edge(k, v);
  };
  switch (layout) {
    // Types 1, 2 and 5 share one pattern: type 5 is the plain form, type 1 adds the destination
    // profile at the end, and type 2 leaves out the image's grey row.
    case 1:
      c.Four(kImage, image);
      c.Four(kText, text);
      c.GraphicsWithValue();
      c.Tail();
      c.Destination2();
      break;
    case 2:
      c.Four(kImage, image, false);
      c.Four(kText, text);
      c.GraphicsWithValue();
      c.Tail();
      break;
    case 3:
    case 4:
      six(kImage, image, layout == 4);
      six(kText, text, layout == 4);
      six(kGraph, graph, layout == 4);
      c.Tail();
      break;
    case 5:
      c.Four(kImage, image);
      c.Four(kText, text);
      c.GraphicsWithValue();
      c.Tail();
      break;
    // Type 6 offers halftones alone, so the other values and the simulation rows are left out.
    case 6:
      c.Heading(kImage);
      c.Halftone(kImage, image);
      c.Heading(kText);
      c.Halftone(kText, text);
      c.Heading(kGraph);
      c.Halftone(kGraph, graph);
      break;
    // Unlike types 1, 2 and 5, this one gives graphics a full block of their own.
    case 7:
      c.Four(kImage, image);
      c.Four(kText, text);
      c.Four(kGraph, graph);
      c.Tail();
      break;
    default: break;
  }
}

void ColourSettingRows(Rows& rows, const OEMDEV* s) {
  const ModelTable& mt = Model();
  rows.Value(rows.Plain("ES_ColorSetting", 0), 1, Opt(L("ColorSetting"), s->nColorMatch));
  if (s->nColorMatch == kColorMatchIcm) {
    const int method = rows.Plain("ES_ICM_Method", 1);
    // Methods 1 and 2 share one text; a method outside 1 to 4 leaves the cell empty.
    const INT32 m = s->ColorICM.nMethod;
    if (m == 1 || m == 2) rows.Value(method, 1, Text("ES_ICM_Host"));
    if (m == 3) rows.Value(method, 1, Text("ES_ICM_Printer"));
    if (m == 4) rows.Value(method, 1, Text("ES_ICM_PrinterCalib"));
    static const char* const kIntents[4] = {"ES_ICM_Graphics", "ES_ICM_Pictures", "ES_ICM_Proof", "ES_ICM_Match"};
    const int intent = rows.Plain("ES_ICM_Intent", 1);
    // Intents count from 1 and the table from 0, so intent 2 takes kIntents[1], the pictures text.
    // The range test keeps other values away from the table.
    if (s->ColorICM.nIntent >= 1 && s->ColorICM.nIntent <= 4) rows.Value(intent, 1, Text(kIntents[s->ColorICM.nIntent - 1]));
  } else if (s->nColorMatch == kColorMatchCustom && mt.nColorSettingDlgType >= 1 && mt.nColorSettingDlgType <= 6) {
    CustomColourRows(rows, s, mt.nColorSettingDlgType);
  }
  // Type 7 shows its rows whatever nColorMatch holds, even below the ICM rows. The branch above
  // stops at type 6, so they are not written twice.
  if (mt.nColorSettingDlgType == 7) CustomColourRows(rows, s, 7);
}

void SwitchRows(Rows& rows, const OEMDEV* s) {
  const ModelTable& mt = Model();
  if (OptionListCount(mt.pResolutionList) > 1)
    rows.Value(rows.Plain("ES_Resolution", 0), 1, Opt(mt.pResolutionList, s->byResolution));
  if (mt.bAutoTrapping) rows.OnOff("ES_AutoTrapping", 0, s->bAutoTrapping);
  if (mt.bBlackOverPrint) {
    const int row = rows.OnOff("ES_BlackOverPrint", 0, s->bBlackOverPrint);
    // The variant is a separate model feature: with bBlackOverPrint alone the row has its on/off
    // state and no option name.
    if (mt.bBlackOverPrintOp) rows.Value(row, 1, Opt(L("BlackOverPrint_op"), s->nBlackOverPrint));
  }
  if (mt.bGlossyMode) rows.OnOff("ES_GlossyMode", 0, s->bGlossyMode);
  if (mt.bTonerSave) rows.OnOff("ES_TonerSave", 0, s->bTonerSave);
  if (mt.bPoint4Character) rows.OnOff("ES_Point4Character", 0, s->bPoint4Char);
  if (mt.bDiminBarcode) rows.OnOff("ES_DiminBarcode", 0, s->bDiminBarcode);
}

void FontRows(Rows& rows, const OEMDEV* s) {
  rows.Plain("ES_FontSetting", 0);
  rows.Value(rows.Plain("ES_FontDownload", 1), 1, Opt(L("FontDownload"), s->nFontDownLoad));
  // The sense is reversed: the setting stores 0 for substitution on, so the test against 0 must
  // stay.
  rows.OnOff("ES_FontSubstitute", 1, s->nTTFont == 0);
}

}  // namespace

void GetProfileLocationName(INT32 location, LPWSTR out) { GetProfileLocationText(UINT32(location), out); }

LPWSTR FormatProfileRecordText(const BYTE* record, LPWSTR out) {
  if (!out) return out;
  // The buffer is emptied first, so a null record yields an empty text. A null buffer is answered
  // as null.
  out[0] = 0;
  if (record) FormatColorProfileText(record, out);
  return out;
}

// Works on the list window directly instead of through a Rows object, so the caller keeps the row
// position in *index. Missing arguments, an unknown kind or an absent list add no rows and leave
// *index alone.
void AddProfileListRows(HWND list, int kind, const DecodedPreset* preset, int indent, int* index) {
  if (!preset || !index || kind < 0 || kind > 2) return;
  // Kinds 0 and 1 are elements of Profiles, while kind 2 has fields of its own; the same test must
  // pick both the records and their count.
  const void* records = kind == 2 ? preset->pProfile3 : preset->Profiles[kind].pList;
  const INT32 count = kind == 2 ? preset->nProfile3Size : preset->Profiles[kind].nSize;
  if (!records) return;
  // A count of zero or less runs no round, and a count above the capacity is cut to it.
  for (INT32 i = 0; i < count && UINT32(i) < kColourProfileListCapacity; ++i) {
    const BYTE* r = static_cast<const BYTE*>(records) + size_t(i) * kColourProfileRecordBytes;
    INT32 location = 0;
    // Copied bytewise, as the record pointer carries no alignment guarantee for a 32-bit value.
    std::memcpy(&location, r + kSrcType, sizeof location);
    WCHAR place[kShowSettingTextUnits] = {};
    GetProfileLocationName(location, place);
    // The row must exist before its cells are set, and the three calls need the same index, so the
    // index moves on only after them. The columns are download name, profile name and location.
    Rows::InsertNamed(list, WideAt(r, kDownloadName), indent, *index);
    Rows::SetCell(list, *index, 1, WideAt(r, kProfileName));
    Rows::SetCell(list, *index, 2, place);
    ++*index;
  }
}

void ListQualitySettings(const void* page, HWND list, const DecodedPreset* preset) {
  const OEMDEV* s = preset->pSettings;
  const ModelTable& mt = Model();
  Rows rows(list);
  ColourModeRows(rows, page, s);
  ColourAdjustRows(rows, page, s);
  ColourSettingRows(rows, s);
  SwitchRows(rows, s);
  FontRows(rows, s);
  // Both tests ask what the model offers: a custom colour setting and profile management. What the
  // preset has selected plays no part, so the lists also appear for a preset with another colour
  // setting.
  if (!summary::OptKey(L("ColorSetting"), kColorMatchCustom).empty() && mt.bColorSettingMngProf) {
    rows.Separator();
    rows.Plain("ES_ProfList", 0);
    static const char* const kHeadings[3] = {"ES_Prof_RGBColor", "ES_Prof_Simulation", "ES_Prof_Destination"};
    for (int kind = 0; kind < 3; ++kind) {
      rows.Plain(kHeadings[kind], 1);
      // The records are inserted past the Rows object, which does not see them. Starting at row 20
      // with three records, index comes back as 23 and Advance moves on by 3; without that the
      // next heading would go in at row 20, above the records.
      int index = rows.Next();
      AddProfileListRows(list, kind, preset, 2, &index);
      rows.Advance(index - rows.Next());
    }
  }
  rows.Finish(true);
}
