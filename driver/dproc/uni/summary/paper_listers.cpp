// The listers of the Basic, Layout, Finishing and Cover Page tabs.
#include <algorithm>
#include <cstring>
#include <string>

#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "model/option_texts.h"
#include "pages/preview.h"
#include "plat/kernel.h"
#include "settings/dialog_helpers.h"
#include "settings/output_paper.h"
#include "settings/sheet_context.h"
#include "settings/sheet_geometry.h"
#include "settings/user_key.h"
#include "summary/listers.h"
#include "summary/show_settings.h"
#include "summary/summary_rows.h"

using summary::Opt;
using summary::Rows;
using summary::Text;

namespace {

// Turns a decoded preset into the summary rows of the paper, layout, finishing and cover tabs.
// Each lister reads the preset's settings block, puts a Rows helper over the list window, adds
// rows from top to bottom and ends with Finish. A row call answers a row number, which Value takes
// to fill a further cell of that row. Model switches decide which optional rows appear, and option
// numbers become names through the model's lists. With no model loaded, Model() answers a
// zero-filled table, so its switches read as off and the listers need no null check.
const ModelTable& Model() {
  static const ModelTable none{};
  return g_pModelTable ? *g_pModelTable : none;
}
const void* L(LPCSTR table) { return summary::ListByName(table); }

// Fills a caller's buffer of kShowSettingTextUnits units. A null buffer is accepted and skipped,
// which lets FormatPaperSizeTexts pass its optional outputs straight on.
void CopyOut(const std::u16string& text, LPWSTR out) {
  if (!out) return;
  // One unit stays reserved for the terminator, so a longer text is cut and out[n] still lies
  // inside the buffer. The copy brings no terminator along, hence the explicit zero after it.
  const size_t n = std::min<size_t>(text.size(), kShowSettingTextUnits - 1);
  std::memcpy(out, text.data(), n * sizeof(WCHAR));
  out[n] = 0;
}

// The media record of the paper source that applies, or null: the automatic
// tray's record when the model details its media type, else the tray's slot
// record when the model sets media per tray.
const OemDev_PTInfoAuto* AppliedTrayMedia(const OEMDEV* s) {
  // For the automatic source this answer is final: without bMediaTypeDetail it is null, and the
  // per-tray records are not tried.
  if (s->nDefaultSource == kAutoTraySource) return Model().bMediaTypeDetail ? &s->PTInfoAuto : nullptr;
  if (!Model().bPaperSourceTraySetting) return nullptr;
  // The slot is an unsigned byte, so one comparison bounds the index on both sides. Slots 0 to 9
  // have a record; 10 or more answers null, and the Basic tab then shows nMediaType instead.
  const BYTE slot = GetTraySlotIndex(nullptr, s->nDefaultSource, s);
  return slot < 10 ? &s->PTInfoEach[slot] : nullptr;
}

}  // namespace

// The input paper's caption is built even when paper is null, because the output text may fall
// back on it. With s null both buffers keep what they held.
void FormatPaperSizeTexts(const void* page, const OEMDEV* s, LPWSTR paper, void*, LPWSTR output) {
  if (!s) return;
  const std::u16string paperText = PaperCaptionLine(s->nPaperSize, page, s, false, 1);
  CopyOut(paperText, paper);
  if (!output) return;
  const INT16 out = s->nOutPaperSize;
  // These two values are choices rather than sizes, so their text comes from the model's output
  // paper list. If that list has no name for the value, the output text repeats the input paper's
  // caption.
  if (out == kOutPaperAuto || out == kUsePaperSize) {
    const std::u16string name = Opt(Model().pOutPaperSizeList, out);
    return CopyOut(name.empty() ? paperText : name, output);
  }
  CopyOut(PaperCaptionLine(out, page, s, true, 3), output);
}

// Both preset and its settings block must be present, as they are read at once; a preset that did
// not decode has to be stopped before this call.
void ListBasicSettings(const void* page, HWND list, const DecodedPreset* preset) {
  const OEMDEV* s = preset->pSettings;
  Rows rows(list);
  const ModelTable& mt = Model();
  rows.Value(rows.Plain("ES_Orientation", 0), 1, Text(s->nOrientation == 1 ? "ES_Portrait" : "ES_Landscape"));
  WCHAR paper[kShowSettingTextUnits] = {}, output[kShowSettingTextUnits] = {};
  FormatPaperSizeTexts(page, s, paper, nullptr, output);
  rows.Value(rows.Plain("ES_PaperSize", 0), 1, paper);
  rows.Value(rows.Plain("ES_OutPaperSize", 0), 1, output);
  // The zoom row's name is a format of the model's zoom range.
  const bool range = mt.nZoomMin || mt.nZoomMax;
  // The range counts as given when either bound is nonzero: 50 and 200 are shown as such, 0 and
  // 200 as 0 and 200, while 0 and 0 become 25 and 400. An empty format is used as the name
  // directly and never reaches the formatter.
  const std::u16string format = Text("ES_Zoom");
  const std::u16string name =
      format.empty() ? format
                     : plat::CheckedFormatW(format.c_str(), {plat::FormatArg(int(range ? mt.nZoomMin : 25)),
                                                             plat::FormatArg(int(range ? mt.nZoomMax : 400))});
  // The row number is kept because two cells follow: the mode in cell 1 and the percentage in cell
  // 2. The percentage is written in automatic mode too.
  const int zoom = rows.Named(name, 0);
  rows.Value(zoom, 1, Text(s->bScaleAuto ? "ES_ZoomAuto" : "ES_ZoomManual"));
  rows.Value(zoom, 2, summary::Decimal(s->nScale) + u"%");
#if defined(KIT_S)
  // The fax kit's Basic page sets nothing more.
  return rows.Finish();
#endif
  rows.Value(rows.Plain("ES_InTray", 0), 1, Opt(L("InTray"), s->nDefaultSource));
  // A null record has two effects below: the media type comes from the sheet-wide nMediaType, and
  // the weight, colour and pre-punched rows are left out even when the model has their switches.
  const OemDev_PTInfoAuto* media = AppliedTrayMedia(s);
  rows.Value(rows.Plain("ES_MediaType", 0), 1, Opt(L("MediaType"), media ? media->nPaperType2 : s->nMediaType));
  if (media && mt.bMediaWeight) rows.Value(rows.Plain("ES_MediaWeight", 0), 1, Opt(L("MediaWeight"), media->nPaperWeight));
  if (media && mt.bMediaColor) rows.Value(rows.Plain("ES_MediaColor", 0), 1, Opt(L("MediaColor"), media->nPaperColor));
  if (media && mt.bMediaPrePunched)
    rows.Value(rows.Plain("ES_MediaPrePunched", 0), 1, Opt(L("MediaPrePunched"), media->nPaperPrePunched));
  rows.Value(rows.Plain("ES_Copies", 0), 1, summary::Decimal(s->nCopies));
  if (mt.bCollate) rows.OnOff("ES_Collate", 0, s->bCollate);
  if (mt.bJobOffset) rows.OnOff("ES_JobOffset", 0, s->bJobOffset);
  if (mt.bPaperOption1) rows.OnOff("ES_PaperOption1", 0, s->bPaperOption1);
  if (mt.bPaperOption2) rows.OnOff("ES_PaperOption2", 0, s->bPaperOption2);
  rows.Finish();
}

void ListLayoutSettings(const void* page, HWND list, const DecodedPreset* preset) {
  const OEMDEV* s = preset->pSettings;
  Rows rows(list);
  const ModelTable& mt = Model();
  // N-up: the sheet's N-up list; posters only on models that offer them.
  const bool poster = s->nNup >= 7 && s->nNup <= 9;
  const int nup = rows.OnOff("ES_Nup", 0, s->bNup);
  // Without a page the global N-up list serves instead. The scan ends at an empty key or after
  // nine entries, whichever comes first, and a null list leaves the name cell unwritten.
  const FeatureOption146* nupList = page ? GetNupOptionList(page) : g_NupList;
  for (int i = 0; nupList && i < 9 && nupList[i].szKey[0]; ++i) {
    const INT32 v = nupList[i].nValue;
    // Values 7 to 9 are the posters; on a model without them they are passed over, so such a
    // preset value gets no name here.
    if (v >= 7 && v <= 9 && !mt.bPoster) continue;
    if (v != s->nNup) continue;
    rows.Value(nup, 1, SUMMARY_FIELD(nupList[i].szName));
    break;
  }
  // A poster has a margin line where ordinary N-up has a page order and a border, so exactly one
  // of the two groups is listed.
  if (!poster) {
    rows.Value(rows.Plain("ES_NupStyle", 1), 1, Opt(L("NupStyle"), s->nPageLayout));
    rows.Value(rows.OnOff("ES_BorderLine", 1, s->bNupBorder_ui), 1, Opt(L("BorderLine"), s->bPageBorder));
  } else {
    rows.OnOff("ES_PosterMarginLine", 1, s->nPosterMarginLine);
  }
#if defined(KIT_S)
  // The fax kit's Layout page holds N-up and blank-page saving only.
  if (mt.bSaveBlankPaper) rows.OnOff("ES_SaveBlankPaper", 0, s->bStopBlankPaper);
  return rows.Finish();
#endif
  if (mt.bEngine2in1) rows.Value(rows.OnOff("ES_Combination", 0, s->bLayout), 1, Opt(L("Combination"), s->nLayoutMode));
  rows.OnOff("ES_Rotate180", 0, s->bRotate180);
  // Of the plug-in kits only the Vista kit saves blank pages.
  if (IsVistaKitBuild() && mt.bSaveBlankPaper) rows.OnOff("ES_SaveBlankPaper", 0, s->bStopBlankPaper);
  if (mt.bChapter) {
    rows.OnOff("ES_Chapter", 0, s->bChapterMode);
    // A cell takes 259 units and the follow-on row up to 252 more, 511 together. A text of 300
    // units, for example, puts 259 in the first row and 41 in the second. The size test also keeps
    // substr from starting past the end, which would throw.
    const std::u16string chapter = SUMMARY_FIELD(s->szChapterPage);
    rows.Value(rows.Plain("ES_ChapterText", 1), 1, chapter.substr(0, 259));
    // What does not fit the cell continues on a row without a name.
    if (chapter.size() > 259) rows.Value(rows.Plain("", 1), 1, chapter.substr(259, 252));
  }
  rows.Value(rows.Plain("ES_DoubleSides", 0), 1, Opt(L("DoubleSides"), s->nDuplex));
  if (mt.bAdhesiveBind) rows.OnOff("ES_AdhesiveBind", 0, s->bMusenToji);
  // On a fax core sheet under OS version class 0 the booklet rows are left out, even when the
  // model and the duplex value call for them.
  const bool faxOnNt4 = summary::IsFaxCoreSheet(page) && GetOsVersionClass() == 0;
  if (mt.bBookletByDriver && (s->nDuplex == 3 || s->nDuplex == 4) && !faxOnNt4) {
    // The binding order has a separate list for each orientation, so the same nBookletOrder can
    // carry a different name on a portrait sheet (nOrientation 1) than on a landscape one.
    rows.Value(rows.Plain("ES_BookletBinding", 1), 1,
               Opt(L(s->nOrientation == 1 ? "BookletBinding_Port" : "BookletBinding_Land"), s->nBookletOrder));
    rows.OnOff("ES_BookletBorder", 1, s->bBookletBorder);
  }
  // Binding edge: on a four-edge model by the sheet's orientation, left out
  // when the N-up setting gives none.
  const void* edges = L("BindingEdge_MFP");
  bool edgeRow = true;
  if (mt.b4Bind) {
    // An answer other than 0 or 1 means that no edge applies. The list is then null, and edgeRow
    // keeps it from being looked up.
    const int landscape = IsSheetLandscape(s);
    edges = landscape == 0 ? L("BindingEdge_PRN_Portrait") : landscape == 1 ? L("BindingEdge_PRN_Landscape") : nullptr;
    edgeRow = landscape == 0 || landscape == 1;
  }
  if (edgeRow) rows.Value(rows.Plain("ES_BindingEdge", 0), 1, Opt(edges, s->nBinding));
  if (mt.bBindingShift) {
    rows.OnOff("ES_BindingShift", 0, s->bBinding);
    rows.Value(rows.Plain("ES_BindShift_Mode", 1), 1, Text(s->nBindingMode ? "ES_BindShift_Auto" : "ES_BindShift_Parallel"));
    // Millimetre and inch values are held in separate fields, not converted, so the unit selects
    // both the field and its number format. A change to one pair has to be made to the other as
    // well.
    const bool inch = s->byBindingUnit != 0;
    rows.Value(rows.Plain("ES_BindShift_Unit", 1), 1, Text(inch ? "ES_BindShift_Inch" : "ES_BindShift_MM"));
    rows.Value(rows.Plain("ES_BindShift_Front", 1), 1,
               inch ? summary::Hundredths(s->nBindingUp_Inch) : summary::Decimal(s->nBindingUp));
    rows.Value(rows.Plain("ES_BindShift_Back", 1), 1,
               inch ? summary::Hundredths(s->nBindingDown_Inch) : summary::Decimal(s->nBindingDown));
    rows.OnOff("ES_BindShift_Same", 1, s->bBindingSame);
  }
  if (mt.bImageShift) {
    rows.OnOff("ES_ImageShift", 0, s->bImgShift);
    if (mt.bImageShiftSwitchSetup)
      rows.Value(rows.Plain("ES_ImgShiftMFP_Setup", 1), 1,
                 Text(s->nImgShiftSetting ? "ES_ImgShiftMFP_Printer" : "ES_ImgShiftMFP_Driver"));
    // The offsets belong to the driver's own setting (0). With any other value the printer's setup
    // applies, and the unit, both sides and the automatic row are left out.
    if (s->nImgShiftSetting == 0) {
      const bool inch = s->byImageShiftUnit != 0;
      rows.Value(rows.Plain("ES_ImgShiftMFP_Unit", 1), 1, Text(inch ? "ES_ImgShiftMFP_Inch" : "ES_ImgShiftMFP_MM"));
      // Writes one side as a heading with two rows below it. The direction is part of the row's
      // name: byHShift 1 picks the right-hand name and any other value the left, and byVShift
      // picks bottom or top likewise.
      auto side = [&](const auto& shift, LPCSTR heading, LPCSTR right, LPCSTR left, LPCSTR bottom, LPCSTR top) {
        rows.Plain(heading, 1);
        rows.Value(rows.Plain(shift.byHShift == 1 ? right : left, 2), 1,
                   inch ? summary::Thousandths(shift.nX_Inch) : summary::Tenths(shift.nX));
        rows.Value(rows.Plain(shift.byVShift == 1 ? bottom : top, 2), 1,
                   inch ? summary::Thousandths(shift.nY_Inch) : summary::Tenths(shift.nY));
      };
      side(s->ImgShiftFronSide, "ES_ImgShiftMFP_Front", "ES_ImgShiftMFP_FrontR", "ES_ImgShiftMFP_FrontL",
           "ES_ImgShiftMFP_FrontB", "ES_ImgShiftMFP_FrontT");
      // With the automatic back side on, the stored back offsets are not listed; the row after
      // this one tells why they are missing.
      if (!s->bImgShiftBackAuto)
        side(s->ImgShiftBackSide, "ES_ImgShiftMFP_Back", "ES_ImgShiftMFP_BackR", "ES_ImgShiftMFP_BackL",
             "ES_ImgShiftMFP_BackB", "ES_ImgShiftMFP_BackT");
      rows.OnOff("ES_ImgShiftMFP_Auto", 1, s->bImgShiftBackAuto);
    }
  }
  if (mt.bTABImageShift) {
    rows.OnOff("ES_TABImageShift", 0, s->bTABImageShift);
    rows.Value(rows.Plain("ES_TABImageShiftValue", 1), 1, summary::Tenths(s->nTABWidth_mm));
  }
  if (mt.bPrintPosition) {
    // The position is the index into this table, 0 top edge, 1 centre, 2 back edge. A value above
    // 2 gets an empty cell instead of a read past the end.
    static const char* const kPositions[3] = {"ES_PrnPos_TopEdge", "ES_PrnPos_Center", "ES_PrnPos_BackEdge"};
    rows.Value(rows.Plain("ES_PrintPositionSetting", 0), 1,
               s->nPrintPosition <= 2 ? Text(kPositions[s->nPrintPosition]) : std::u16string());
  }
  rows.Finish();
}

// Each row here hangs on a model switch, so without a loaded model the tab stays without rows.
// Where a function has a mode, the mode's name is looked up even while the function is off.
void ListFinisherSettings(const void*, HWND list, const DecodedPreset* preset) {
  const OEMDEV* s = preset->pSettings;
  Rows rows(list);
  const ModelTable& mt = Model();
  if (mt.bStaple) rows.Value(rows.OnOff("ES_Staple", 0, s->bStaple), 1, Opt(L("Staple"), s->nStapleMode));
  if (mt.bHolePunch) rows.Value(rows.OnOff("ES_HolePunch", 0, s->bPunch), 1, Opt(L("HolePunch"), s->nPunchNum));
  if (mt.bFolding) rows.Value(rows.OnOff("ES_Folding", 0, s->bFolding), 1, Opt(L("Folding"), s->nFoldingMode));
  if (mt.bCenterStaple) rows.OnOff("ES_CenterStaple", 0, s->bCenterStapleFold);
  if (mt.bCenterErase) rows.OnOff("ES_CenterErase", 0, s->bCenterErase);
  if (mt.bTrim) rows.OnOff("ES_Trim", 0, s->bTrim);
  if (mt.bDivideOutput) {
    rows.OnOff("ES_DivideOutput", 0, s->bPageLoop);
    rows.Value(rows.Plain("ES_DivideFinish", 1), 1, summary::Decimal(s->nPageLoopNum));
  }
  if (mt.bOutputTray) rows.Value(rows.Plain("ES_OutputTray", 0), 1, Opt(L("OutputTray"), s->nOutBin));
  if (mt.bOutputOrder) rows.Value(rows.Plain("ES_OutputOrder", 0), 1, Opt(L("OutputOrder"), s->nOutputMode));
  if (mt.bPaperArrangement)
    rows.Value(rows.Plain("ES_PaperArrangement", 0), 1, Opt(L("PaperArrangement"), s->bPaperArrangement));
  if (mt.bPileMode) rows.OnOff("ES_PileMode", 0, s->bPileMode);
  if (mt.bTandem) rows.OnOff("ES_Tandem", 0, s->bTandem);
  if (mt.bPerfectBinding) {
    rows.OnOff("ES_PerfectBinding", 0, s->bPerfectBinding);
    rows.Value(rows.Plain("ES_PBCoverMode", 1), 1, Opt(L("PBCoverMode"), s->nCoverMode));
    rows.Value(rows.Plain("ES_PBCoverTray", 1), 1, Opt(L("PBCoverTray"), s->nCoverTray));
    rows.OnOff("ES_PBCoverDuplex", 1, s->bCoverDuplex);
    rows.OnOff("ES_PBCoverTriming", 1, s->bCoverTrim);
    rows.Value(rows.Plain("ES_PBSpinWidth", 1), 1, summary::Tenths(s->nSpinWidth_mm));
  }
  rows.Finish();
}

namespace {

// The cover kind's name: modes 2 and 3 (printed covers) are not named here.
std::u16string CoverKind(LPCSTR table, INT32 mode) { return mode == 2 || mode == 3 ? std::u16string() : Opt(L(table), mode); }

// The name of per-page list option `number` (1 to 10): the preset's list name
// when it has one, else the option's display name.
std::u16string PerPageListName(const DecodedPreset* preset, INT32 number, const std::u16string& optionName) {
  // List numbers start at 1 and the array at 0, so list 3 is pInterSheet[2]. Numbers outside the
  // range keep the option's name, as do lists that are absent or unnamed.
  if (number < 1 || number > kInterSheetLists) return optionName;
  const InterSheetListBlock* l = preset->pInterSheet[number - 1];
  if (l && l->szName[0]) return SUMMARY_FIELD(l->szName);
  return optionName;
}

}  // namespace

// Front and back cover rows are listed for any model; inserted covers, per-page lists and
// transparency interleaving need their switches.
void ListCoverPageSettings(const void*, HWND list, const DecodedPreset* preset) {
  const OEMDEV* s = preset->pSettings;
  Rows rows(list);
  const ModelTable& mt = Model();
  rows.Value(rows.OnOff("ES_FrontCover", 0, s->bFrontCover), 1, CoverKind("FrontCover", s->nFrontCoverMode));
  rows.Value(rows.Plain("ES_FCoverTray", 1), 1, Opt(L("FCoverTray"), s->nFrontCoverTray));
  rows.Value(rows.OnOff("ES_BackCover", 0, s->bBackCover), 1, CoverKind("BackCover", s->nBackCoverMode));
  rows.Value(rows.Plain("ES_BCoverTray", 1), 1, Opt(L("BCoverTray"), s->nBackCoverTray));
  if (mt.bPICover) {
    rows.Value(rows.OnOff("ES_PIFrontCover", 0, s->CoverMFP.bPIFCover), 1,
               Opt(L("PIFrontCover"), s->CoverMFP.nPIFCoverTray));
    rows.Value(rows.OnOff("ES_PIBackCover", 0, s->CoverMFP.bPIBCover), 1, Opt(L("PIBackCover"), s->CoverMFP.nPIBCoverTray));
  }
  if (mt.bPerPageSetting) {
    const void* options = L("PerPageSetting");
    const int row = rows.OnOff("ES_PerPageSetting", 0, s->CoverMFP.bUsePerPageSet);
    const std::u16string selected = Opt(options, s->CoverMFP.nPerPageList);
    // The key tells whether the model knows the selected number at all. Without this test an
    // unknown number could still show a list name taken from the preset.
    if (!summary::OptKey(options, s->CoverMFP.nPerPageList).empty())
      rows.Value(row, 1, PerPageListName(preset, s->CoverMFP.nPerPageList, selected));
    // The loop ends at the first null entry. Each option becomes one row, and its cell tells
    // whether the preset's list holds rows; an option without a list block gets no cell text.
    for (int i = 0; const FeatureOptionHead* o = OptionListAt(options, i); ++i) {
      const INT32 number = o->nValue;
      const int r = rows.Named(PerPageListName(preset, number, Opt(options, number)), 1);
      const InterSheetListBlock* l =
          number >= 1 && number <= kInterSheetLists ? preset->pInterSheet[number - 1] : nullptr;
      if (l) rows.Value(r, 1, Text(l->nRows > 0 ? "ES_PerPage_WidthData" : "ES_PerPage_NoData"));
    }
  }
  if (mt.bOHPInterleave) {
    rows.Value(rows.OnOff("ES_OHP_Interleave", 0, s->bOHP), 1, Opt(L("OHP_Interleave"), s->nOHPMode));
    rows.Value(rows.Plain("ES_OHPIntTray", 1), 1, Opt(L("OHPIntTray"), s->nOHPTray));
  }
  rows.Finish();
}
