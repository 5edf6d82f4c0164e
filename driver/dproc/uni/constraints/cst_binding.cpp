/*
 * Points each constraint item at the memory that holds its value: a field of the settings record,
 * a field of the device option area, or a size in the custom paper selected in a dialog. Static
 * tables pair keys with byte offsets and value types, and the model's features and the present
 * settings decide which rows count. A pass clears the old pointers, works out these conditions
 * once, then looks up each item by its lower-case key, first in the settings, then in the device
 * options, with custom paper sizes last, so a later step replaces an earlier one. The items end up
 * holding raw pointers into the caller's structures. They must not outlive those structures, and a
 * new pass is needed when a unit, tray, orientation or object choice that selects a field has
 * changed.
 */
#include "constraints/cst_binding.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "constraints/dialog_controls.h"
#include "constraints/feature_items.h"
#include "files/settings_file.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "settings/paper_geometry.h"
#include "settings/sheet_context.h"
#include "settings/sheet_geometry.h"

// The value 1 makes the detailed media bindings use the automatic tray's record whatever the
// default source is; WorkOutModes reads it at the start of a pass.
INT32 g_MediaDialogMode = 0;
MediaTypeDlgState g_MediaTypeDlgState = {};

namespace {

// Model conditions under which a binding applies, worked out once per pass.
enum Gate : BYTE {
  // Set without looking at the model, so rows with this gate apply even when no model table is
  // loaded.
  kAll,
  kPICover,           // PICover "Enable"
  // Also holds when there is no model table, which leaves the plain media rows as the default.
  kMediaPlain,        // MediaTypeDetail not "Enable"
  kMediaDetail,       // MediaTypeDetail "Enable"
  kMediaWeight,       // … and MediaWeight "Enable"
  kMediaColor,        // … and MediaColor "Enable"
  kMediaPrePunched,   // … and MediaPrePunched "Enable"
  kTreeDomain,        // TreeDomainName "Enable"
  kExpense,           // ExpenseCode "Enable"
  kCopyProtectType2,  // CopyProtect "TYPE2"
  // The exact opposite of the gate before it, so one of the two sets of copy protection rows
  // applies in any pass, with or without a model table.
  kCopyProtectOther,
  kSelectColorCombo,  // fax sheet, or SelectColorUI "ComboBox"
  // The opposite of kSelectColorCombo: just one of "SelectColor" and "SelectColor_RB" is bound in
  // a pass, though both lead to nColorMode.
  kSelectColorRadio,
  kTwoColors,         // the colour selection list offers "2Color"
  kIccOn,             // ColorAdjustIccProf "Enable"
  // The opposite of kIccOn. The profile fields are the same under both gates; what changes is the
  // set of keys that reach them.
  kIccOff,
  // Gives the size of the gate array in Modes, so new conditions have to go above it.
  kGateCount
};

// How the field is chosen among the binding's offsets.
enum Select : BYTE {
  kFixed,       // offset[0]
  kBindUnit,    // millimetre or inch field by byBindingUnit
  kImgUnit,     // millimetre or inch field by byImageShiftUnit
  // The order here is the order of the four offsets in a row, and WorkOutModes yields the matching
  // index 0 to 3, or -1 for no field.
  kColAdjSet,   // all objects, photo, second-type other, text
  // Index 0, 1 or 2 into the offsets, again in the order named here.
  kIccSet,      // image, graphics, text
  // The row gives the field's offset within record 0; OffsetOf moves it on to the record it finds.
  kTrayByKey,   // the tray record whose key is the binding's tray key
  // offset[0] lies in the automatic tray's record and offset[1] in record 0 of the per-tray array,
  // which is then moved on by the tray's index.
  kTrayDetail,  // the automatic tray's record or the default source's
};

// Short names for the value types, to keep the table rows narrow. The type in a row has to agree
// with the width and sign of the field at its offset: the compiler sees just a number there and
// can't check the pair.
enum : BYTE {
  U8 = kValueUInt8,
  I16 = kValueInt16,
  U16 = kValueUInt16,
  I32 = kValueInt32e,
  I8 = kValueInt8,
  CLR = kValueInt32ReadOnly,
};

// One way to reach a field from a key. A key may have several rows with different gates:
// "MediaType" leads to the single nMediaType field under kMediaPlain and to a tray record under
// kMediaDetail.
struct Binding {
  const char* key;
  BYTE gate;
  BYTE select;
  BYTE type;
  // Zero leaves the item's control id as it was.
  INT16 control;      // control id the item takes with this binding, 0 none
  // Unused entries are zero, which is a valid offset too, so the selector must not index past the
  // entries its row fills in.
  WORD offset[4];     // byte offsets in OEMDEV, by the selector's choice
  // Compared with szKey of the tray records; null in rows with any other selector.
  const char* tray;   // kTrayByKey
};

// The cast to WORD drops the high bits silently, so this works for fields that start below byte
// 65536 of the record.
#define F(field) WORD(offsetof(OEMDEV, field))

// Fields the settings file has no key for are given by their offsets.
constexpr WORD kServerSetting = 1108, kTreeDomainText = 1110, kExpenseCodeText = 1272, kUserAuth = 6808,
               kAccountTrack = 6809, kEmailNotify = 6810, kUserAuthRadio = 7070;

// Every key of the settings record, in the order they are compared; where a
// key matches more than once the last binding that applies wins.
const Binding kSettingsBindings[] = {
    {"Orientation", kAll, kFixed, U8, 0, {F(nOrientation)}, nullptr},
    {"PaperSize", kAll, kFixed, I16, 0, {F(nPaperSize)}, nullptr},
    {"OutPaperSize", kAll, kFixed, I16, 0, {F(nOutPaperSize)}, nullptr},
    {"Zoom", kAll, kFixed, U8, 0, {F(bScaleAuto)}, nullptr},
    {"ZoomValue", kAll, kFixed, I16, 0, {F(nScale)}, nullptr},
    {"InTray", kAll, kFixed, I16, 0, {F(nDefaultSource)}, nullptr},
    {"Copies", kAll, kFixed, U16, 0, {F(nCopies)}, nullptr},
    {"Collate", kAll, kFixed, U8, 0, {F(bCollate)}, nullptr},
    {"JobOffset", kAll, kFixed, U8, 0, {F(bJobOffset)}, nullptr},
    {"OutputMethod", kAll, kFixed, U8, 0, {F(nOutputMethod)}, nullptr},
    {"PaperOption1", kAll, kFixed, U8, 0, {F(bPaperOption1)}, nullptr},
    {"PaperOption2", kAll, kFixed, U8, 0, {F(bPaperOption2)}, nullptr},
    {"UserPaper_Width", kAll, kFixed, I16, 0, {F(sizInUserDefPaperMM.cx)}, nullptr},
    {"UserPaper_Length", kAll, kFixed, I16, 0, {F(sizInUserDefPaperMM.cy)}, nullptr},
    {"OutUserPaper_Width", kAll, kFixed, I16, 0, {F(sizOutUserDefPaperMM.cx)}, nullptr},
    {"OutUserPaper_Length", kAll, kFixed, I16, 0, {F(sizOutUserDefPaperMM.cy)}, nullptr},
    {"ServerSetting", kAll, kFixed, I16, 0, {kServerSetting}, nullptr},
    {"Nup", kAll, kFixed, U8, 0, {F(bNup)}, nullptr},
    {"Nup_op", kAll, kFixed, U8, 0, {F(nNup)}, nullptr},
    {"Combination", kAll, kFixed, U8, 0, {F(bLayout)}, nullptr},
    {"Combination_op", kAll, kFixed, U8, 0, {F(nLayoutMode)}, nullptr},
    {"Rotate180", kAll, kFixed, U8, 0, {F(bRotate180)}, nullptr},
    {"SaveBlankPaper", kAll, kFixed, U8, 0, {F(bStopBlankPaper)}, nullptr},
    {"Chapter", kAll, kFixed, U8, 0, {F(bChapterMode)}, nullptr},
    {"DoubleSides", kAll, kFixed, U8, 0, {F(nDuplex)}, nullptr},
    {"AdhesiveBind", kAll, kFixed, U8, 0, {F(bMusenToji)}, nullptr},
    {"BindingShift", kAll, kFixed, U8, 0, {F(bBinding)}, nullptr},
    {"ImageShift", kAll, kFixed, U8, 0, {F(bImgShift)}, nullptr},
    {"NupStyle", kAll, kFixed, U8, 0, {F(nPageLayout)}, nullptr},
    {"BorderLine", kAll, kFixed, U8, 0, {F(bNupBorder_ui)}, nullptr},
    {"BorderLine_op", kAll, kFixed, U8, 0, {F(bPageBorder)}, nullptr},
    {"PosterMarginLine", kAll, kFixed, U8, 0, {F(nPosterMarginLine)}, nullptr},
    {"BookletBinding", kAll, kFixed, U8, 0, {F(nBookletOrder)}, nullptr},
    {"BookletBorder", kAll, kFixed, U8, 0, {F(bBookletBorder)}, nullptr},
    {"BindShift_Mode", kAll, kFixed, U8, 0, {F(nBindingMode)}, nullptr},
    {"BindShift_Unit", kAll, kFixed, U8, 0, {F(byBindingUnit)}, nullptr},
    {"BindShift_Same", kAll, kFixed, U8, 0, {F(bBindingSame)}, nullptr},
    {"ImgShiftMFP_Unit", kAll, kFixed, U8, 0, {F(byImageShiftUnit)}, nullptr},
    {"ImgShiftMFP_Setup", kAll, kFixed, U8, 0, {F(nImgShiftSetting)}, nullptr},
    {"ImgShiftMFP_FrontH_op", kAll, kFixed, U8, 0, {F(ImgShiftFronSide.byHShift)}, nullptr},
    {"ImgShiftMFP_FrontV_op", kAll, kFixed, U8, 0, {F(ImgShiftFronSide.byVShift)}, nullptr},
    {"ImgShiftMFP_BackH_op", kAll, kFixed, U8, 0, {F(ImgShiftBackSide.byHShift)}, nullptr},
    {"ImgShiftMFP_BackV_op", kAll, kFixed, U8, 0, {F(ImgShiftBackSide.byVShift)}, nullptr},
    {"ImgShiftMFP_Auto", kAll, kFixed, U8, 0, {F(bImgShiftBackAuto)}, nullptr},
    {"PrintPosition", kAll, kFixed, U8, 0, {F(nPrintPosition)}, nullptr},
    {"Staple", kAll, kFixed, U8, 0, {F(bStaple)}, nullptr},
    {"Staple_op", kAll, kFixed, U8, 0, {F(nStapleMode)}, nullptr},
    {"PerPageStaple", kAll, kFixed, U8, 0, {F(nStapleMode)}, nullptr},
    {"HolePunch", kAll, kFixed, U8, 0, {F(bPunch)}, nullptr},
    {"HolePunch_op", kAll, kFixed, U8, 0, {F(nPunchNum)}, nullptr},
    {"PerPagePunch", kAll, kFixed, U8, 0, {F(nPunchNum)}, nullptr},
    {"CenterStaple", kAll, kFixed, U8, 0, {F(bCenterStapleFold)}, nullptr},
    {"CenterErase", kAll, kFixed, U8, 0, {F(bCenterErase)}, nullptr},
    {"OutputTray", kAll, kFixed, I16, 0, {F(nOutBin)}, nullptr},
    {"OutputOrder", kAll, kFixed, U8, 0, {F(nOutputMode)}, nullptr},
    {"Folding", kAll, kFixed, U8, 0, {F(bFolding)}, nullptr},
    {"Folding_op", kAll, kFixed, U8, 0, {F(nFoldingMode)}, nullptr},
    {"Trim", kAll, kFixed, U8, 0, {F(bTrim)}, nullptr},
    {"DivideOutput", kAll, kFixed, U8, 0, {F(bPageLoop)}, nullptr},
    {"DivideFinish", kAll, kFixed, I16, 0, {F(nPageLoopNum)}, nullptr},
    {"PileMode", kAll, kFixed, U8, 0, {F(bPileMode)}, nullptr},
    {"Tandem", kAll, kFixed, U8, 0, {F(bTandem)}, nullptr},
    {"PerfectBinding", kAll, kFixed, U8, 0, {F(bPerfectBinding)}, nullptr},
    {"TABImageShift", kAll, kFixed, U8, 0, {F(bTABImageShift)}, nullptr},
    {"PaperArrangement", kAll, kFixed, U8, 0, {F(bPaperArrangement)}, nullptr},
    {"PBCoverMode", kAll, kFixed, U8, 0, {F(nCoverMode)}, nullptr},
    {"PBCoverTray", kAll, kFixed, U8, 0, {F(nCoverTray)}, nullptr},
    {"PBCoverDuplex", kAll, kFixed, U8, 0, {F(bCoverDuplex)}, nullptr},
    {"PBCoverTriming", kAll, kFixed, U8, 0, {F(bCoverTrim)}, nullptr},
    {"PBSpinWidth", kAll, kFixed, I16, 0, {F(nSpinWidth_mm)}, nullptr},
    {"TABImageShift_MM", kAll, kFixed, I16, 0, {F(nTABWidth_mm)}, nullptr},
    {"FrontCover", kAll, kFixed, U8, 0, {F(bFrontCover)}, nullptr},
    {"FrontCover_op", kAll, kFixed, U8, 0, {F(nFrontCoverMode)}, nullptr},
    {"FCoverTray", kAll, kFixed, I16, 0, {F(nFrontCoverTray)}, nullptr},
    {"BackCover", kAll, kFixed, U8, 0, {F(bBackCover)}, nullptr},
    {"BackCover_op", kAll, kFixed, U8, 0, {F(nBackCoverMode)}, nullptr},
    {"BCoverTray", kAll, kFixed, I16, 0, {F(nBackCoverTray)}, nullptr},
    {"OHP_Interleave", kAll, kFixed, U8, 0, {F(bOHP)}, nullptr},
    {"OHP_Interleave_op", kAll, kFixed, U8, 0, {F(nOHPMode)}, nullptr},
    {"OHPIntTray", kAll, kFixed, I16, 0, {F(nOHPTray)}, nullptr},
    {"PerPageSetting", kAll, kFixed, U8, 0, {F(CoverMFP.bUsePerPageSet)}, nullptr},
    {"PerPageSetting_op", kAll, kFixed, I16, 0, {F(CoverMFP.nPerPageList)}, nullptr},
    {"PerPageListName", kAll, kFixed, I16, 0, {F(CoverMFP.nPerPageList)}, nullptr},
    {"Watermark", kAll, kFixed, U8, 0, {F(bWmk)}, nullptr},
    {"Watermark_op", kAll, kFixed, U16, 0, {F(wWmkListPos)}, nullptr},
    {"HeaderFooter", kAll, kFixed, U8, 0, {F(bHeadFooter)}, nullptr},
    {"CopyProtect", kAll, kFixed, U8, 0, {F(bCopyProtect)}, nullptr},
    {"CopyProtect_op", kAll, kFixed, U8, 0, {F(nCSE_CopyProtectOp)}, nullptr},
    {"Overlay", kAll, kFixed, U8, 0, {F(bOverlay)}, nullptr},
    {"Overlay_op", kAll, kFixed, I16, 0, {F(nFormListPos)}, nullptr},
    {"Ovl_Create", kAll, kFixed, U8, 0, {F(bCreateForm)}, nullptr},
    {"Ovl_Pages", kAll, kFixed, U8, 0, {F(nOverlay)}, nullptr},
    {"Ovl_Placement", kAll, kFixed, U8, 0, {F(nFormLaying)}, nullptr},
    {"Ovl_OtherPages", kAll, kFixed, U8, 0, {F(bEnable2p)}, nullptr},
    {"Overlay_Switch", kAll, kFixed, U8, 0, {F(nOverlay_Switch_op)}, nullptr},
    {"DevOvlSurfacePrint", kAll, kFixed, U8, 0, {F(DevOvlInfo.bDevOvlSurfacePrint)}, nullptr},
    {"DevOvlSurfaceSelName", kAll, kFixed, U8, 0, {F(DevOvlInfo.DevOvlSurface.nDevOvlNo)}, nullptr},
    {"DevOvlSurfaceSelColor", kAll, kFixed, U8, 0, {F(DevOvlInfo.DevOvlSurface.nDevOvlColor)}, nullptr},
    {"DevOvlSurfaceSelDensity", kAll, kFixed, U8, 0, {F(DevOvlInfo.DevOvlSurface.nDevOvlDensity)}, nullptr},
    {"DevOvlSurfaceSelPlacement", kAll, kFixed, U8, 0, {F(DevOvlInfo.DevOvlSurface.nDevOvlPlacement)}, nullptr},
    {"DevOvlBackPrint", kAll, kFixed, U8, 0, {F(DevOvlInfo.bDevOvlBackPrint)}, nullptr},
    {"DevOvlBackSelName", kAll, kFixed, U8, 0, {F(DevOvlInfo.DevOvlBack.nDevOvlNo)}, nullptr},
    {"DevOvlBackSelColor", kAll, kFixed, U8, 0, {F(DevOvlInfo.DevOvlBack.nDevOvlColor)}, nullptr},
    {"DevOvlBackSelDensity", kAll, kFixed, U8, 0, {F(DevOvlInfo.DevOvlBack.nDevOvlDensity)}, nullptr},
    {"DevOvlBackSelPlacement", kAll, kFixed, U8, 0, {F(DevOvlInfo.DevOvlBack.nDevOvlPlacement)}, nullptr},
    {"DevOvlSameSurface", kAll, kFixed, U8, 0, {F(DevOvlInfo.bDevOvlSameSurface)}, nullptr},
    {"DevOvlPages", kAll, kFixed, U8, 0, {F(DevOvlInfo.nDevOvlPages)}, nullptr},
    {"DateTime", kAll, kFixed, U8, 0, {F(DateTimePageNo.bDateTime)}, nullptr},
    {"DPE_DateTime", kAll, kFixed, U8, 0, {F(DateTimePageNo.bDateTime)}, nullptr},
    {"PageNumber", kAll, kFixed, U8, 0, {F(DateTimePageNo.bPageNo)}, nullptr},
    {"DPE_PageNumber", kAll, kFixed, U8, 0, {F(DateTimePageNo.bPageNo)}, nullptr},
    {"DPE_DateTimeColor", kAll, kFixed, U8, 0, {F(DateTimePageNo.nDT_Color)}, nullptr},
    {"DPE_PageNumStartPage", kAll, kFixed, I32, 0, {F(DateTimePageNo.nPN_StartPage)}, nullptr},
    {"DPE_PageNumStartNum", kAll, kFixed, I32, 0, {F(DateTimePageNo.nPN_StartNum)}, nullptr},
    {"DPE_PN_ChapterNum", kAll, kFixed, I32, 0, {F(DateTimePageNo.nPN_ChapterNum)}, nullptr},
    {"DPE_PN_PageNumFormat", kAll, kFixed, U8, 0, {F(DateTimePageNo.bPN_PageNumFormat)}, nullptr},
    {"DPE_PageNumColor", kAll, kFixed, U8, 0, {F(DateTimePageNo.nPN_PrintNumColor)}, nullptr},
    {"DPE_DateTimePagetoPrint", kAll, kFixed, I16, 0, {F(DateTimePageNo.nDT_PagetoPrint)}, nullptr},
    {"Numbering", kAll, kFixed, U8, 0, {F(bNumbering)}, nullptr},
    {"HF_Numbering", kAll, kFixed, U8, 0, {F(bNumbering)}, nullptr},
    {"WM_Style", kAll, kFixed, I16, 0, {F(WmkInfo.nStyle)}, nullptr},
    {"WM_Color", kAll, kFixed, CLR, 0, {F(WmkInfo.crColor)}, nullptr},
    {"WM_Size", kAll, kFixed, U16, 0, {F(WmkInfo.wSize)}, nullptr},
    {"WM_Box", kAll, kFixed, U16, 0, {F(WmkInfo.wFrame)}, nullptr},
    {"WM_Pos_X", kAll, kFixed, I32, 0, {F(WmkInfo.ptWmkPos.x)}, nullptr},
    {"WM_Pos_Y", kAll, kFixed, I32, 0, {F(WmkInfo.ptWmkPos.y)}, nullptr},
    {"WM_Angle", kAll, kFixed, I16, 0, {F(WmkInfo.nAngle)}, nullptr},
    {"WM_Transparent", kAll, kFixed, U8, 0, {F(WmkInfo.bBkGrnd)}, nullptr},
    {"WM_FirstPage", kAll, kFixed, U8, 0, {F(WmkInfo.bFstPg)}, nullptr},
    {"WM_Repeat", kAll, kFixed, U8, 0, {F(WmkInfo.bMultiStamp)}, nullptr},
    {"NME_Type", kAll, kFixed, U8, 0, {F(nNumberingType)}, nullptr},
    {"HF_Type", kAll, kFixed, U8, 0, {F(nNumberingType)}, nullptr},
    {"NME_PagetoPrint", kAll, kFixed, U8, 0, {F(nNumberingMode)}, nullptr},
    {"HF_PagetoPrint", kAll, kFixed, U8, 0, {F(nNumberingMode)}, nullptr},
    {"NME_StartNumber", kAll, kFixed, I16, 0, {F(nNumberingStartNum)}, nullptr},
    {"HF_StartNumber", kAll, kFixed, I16, 0, {F(nNumberingStartNum)}, nullptr},
    {"NME_Color", kAll, kFixed, U8, 0, {F(nNumberingColor)}, nullptr},
    {"HF_Color", kAll, kFixed, U8, 0, {F(nNumberingColor)}, nullptr},
    {"NME_Density", kAll, kFixed, U8, 0, {F(nNumberingDensity)}, nullptr},
    {"HFE_PrintHeader", kAll, kFixed, U8, 0, {F(bHFE_PrintHeader)}, nullptr},
    {"HFE_PrintFooter", kAll, kFixed, U8, 0, {F(bHFE_PrintFooter)}, nullptr},
    {"HFE_TextColor", kAll, kFixed, I16, 0, {F(nHFE_TextColor)}, nullptr},
    {"HFE_HeaderPosition", kAll, kFixed, U8, 0, {F(nHFE_HeaderPos)}, nullptr},
    {"HFE_FooterPosition", kAll, kFixed, U8, 0, {F(nHFE_FooterPos)}, nullptr},
    {"CP_StampText", kAll, kFixed, U8, 0, {F(bStamp)}, nullptr},
    {"CSE_String", kAll, kFixed, U8, 0, {F(bStamp)}, nullptr},
    {"CP_StampType", kAll, kFixed, U8, 0, {F(nStampType)}, nullptr},
    {"CP_FixedStamp_op", kAll, kFixed, U8, 0, {F(nFixedStamp)}, nullptr},
    {"CSE_String_op", kAll, kFixed, U8, 0, {F(nFixedStamp)}, nullptr},
    {"CP_RegistStamp_op", kAll, kFixed, U8, 0, {F(nRecordStamp)}, nullptr},
    {"CP_DateTime", kAll, kFixed, U8, 0, {F(bTimeDate)}, nullptr},
    {"CP_SerialNumber", kAll, kFixed, U8, 0, {F(bSerialNo)}, nullptr},
    {"CPE_CompositeMethod", kAll, kFixed, U8, 0, {F(bCompositeMethod)}, nullptr},
    {"CPE_SS_Placement", kAll, kFixed, U8, 0, {F(nCPE_SS_Placement)}, nullptr},
    {"CPE_SS_Color", kAll, kFixed, U8, 0, {F(nCPE_SS_Color)}, nullptr},
    {"CPE_SS_Density", kAll, kFixed, I8, 0, {F(nCPE_SS_Density)}, nullptr},
    {"ColorSetting", kAll, kFixed, U8, 0, {F(nColorMatch)}, nullptr},
    {"Resolution", kAll, kFixed, U8, 0, {F(byResolution)}, nullptr},
    {"Pattern", kAll, kFixed, U8, 0, {F(nColorPattern)}, nullptr},
    {"ImageCompression", kAll, kFixed, U8, 0, {F(nCompressMode)}, nullptr},
    {"GlossyMode", kAll, kFixed, U8, 0, {F(bGlossyMode)}, nullptr},
    {"Point4Character", kAll, kFixed, U8, 0, {F(bPoint4Char)}, nullptr},
    {"DiminBarcode", kAll, kFixed, U8, 0, {F(bDiminBarcode)}, nullptr},
    {"ColorSeparation", kAll, kFixed, U8, 0, {F(bColorSeparation)}, nullptr},
#ifndef KIT_S
    {"TonerSave", kAll, kFixed, U8, 0, {F(bTonerSave)}, nullptr},
#endif
    {"PrintWithBlack", kAll, kFixed, U8, 0, {F(bPrintBlack)}, nullptr},
    {"PrintWithBlack_op", kAll, kFixed, U8, 0, {F(nPrintBlack)}, nullptr},
    {"ColAdj_Object", kAll, kFixed, U8, 0, {F(ColorAdjustMFP.nMatchSettings)}, nullptr},
    {"ColAdj_EachObject_op", kAll, kFixed, U8, 0, {F(ColorAdjustMFP.nMatchType)}, nullptr},
    {"ColAdj_MatchBalance", kAll, kFixed, U8, 0, {F(ColorAdjustMFP.EachEtc.nMatchBalance)}, nullptr},
    {"ColAdj_ScreenSmooth", kAll, kFixed, U8, 0, {F(ColorAdjustMFP.EachEtc.nScreenSmooth)}, nullptr},
    {"Dnst_Density", kAll, kFixed, I8, 0, {F(nMonoDensity)}, nullptr},
    {"ColAdj_Brightness", kAll, kFixed, I8, 0, {F(nMonoBrightness)}, nullptr},
    {"ColAdj_Contrast", kAll, kFixed, I8, 0, {F(nMonoContrast)}, nullptr},
    {"RGBProf", kAll, kFixed, I16, 0, {F(nCommonRGBColor)}, nullptr},
    {"Img_RGBColorMatch", kAll, kFixed, U8, 0, {F(ColorImage.nColorChg)}, nullptr},
    {"Img_RGBGray", kAll, kFixed, U8, 0, {F(ColorImage.nMkBlack)}, nullptr},
    {"Img_Halftone", kAll, kFixed, U8, 0, {F(ColorImage.nScreen)}, nullptr},
    {"Text_RGBColorMatch", kAll, kFixed, U8, 0, {F(ColorChar.nColorChg)}, nullptr},
    {"Text_RGBGray", kAll, kFixed, U8, 0, {F(ColorChar.nMkBlack)}, nullptr},
    {"Text_Halftone", kAll, kFixed, U8, 0, {F(ColorChar.nScreen)}, nullptr},
    {"Graphics", kAll, kFixed, U8, 0, {F(nColorGraphics)}, nullptr},
    {"Graph_RGBColorMatch", kAll, kFixed, U8, 0, {F(ColorGraphics.nColorChg)}, nullptr},
    {"Graph_RGBGray", kAll, kFixed, U8, 0, {F(ColorGraphics.nMkBlack)}, nullptr},
    {"Graph_Halftone", kAll, kFixed, U8, 0, {F(ColorGraphics.nScreen)}, nullptr},
#ifndef KIT_S
    {"DestinationProf", kAll, kFixed, I16, 0, {F(nDestProfileMode)}, nullptr},
#endif
    {"ICM_Method", kAll, kFixed, U8, 0, {F(ColorICM.nMethod)}, nullptr},
    {"ICM_Intent", kAll, kFixed, U8, 0, {F(ColorICM.nIntent)}, nullptr},
    {"FontDownload", kAll, kFixed, U8, 0, {F(nFontDownLoad)}, nullptr},
    {"FontSubstitute", kAll, kFixed, U8, 0, {F(nTTFont)}, nullptr},
    {"UserAuthentication", kAll, kFixed, U8, 0, {kUserAuth}, nullptr},
    {"AccountTrack", kAll, kFixed, U8, 0, {kAccountTrack}, nullptr},
    {"EmailNotify", kAll, kFixed, U8, 0, {kEmailNotify}, nullptr},
    {"UserAuthentication_RB", kAll, kFixed, U8, 0, {kUserAuthRadio}, nullptr},
#ifndef KIT_S
    {"2ColorGradation", kAll, kFixed, U8, 0, {F(b2ColorGradation)}, nullptr},
#endif
    {"PIFrontCover", kPICover, kFixed, U8, 0, {F(CoverMFP.bPIFCover)}, nullptr},
    {"PIFrontCover_op", kPICover, kFixed, I16, 0, {F(CoverMFP.nPIFCoverTray)}, nullptr},
    {"PIFInsertPage", kPICover, kFixed, I16, 0, {F(CoverMFP.nPIFCoverNum)}, nullptr},
    {"PIBackCover", kPICover, kFixed, U8, 0, {F(CoverMFP.bPIBCover)}, nullptr},
    {"PIBackCover_op", kPICover, kFixed, I16, 0, {F(CoverMFP.nPIBCoverTray)}, nullptr},
    {"PIBInsertPage", kPICover, kFixed, I16, 0, {F(CoverMFP.nPIBCoverNum)}, nullptr},
    // Media type: one field per tray, or one media record per paper source.
    {"MediaType", kMediaPlain, kFixed, I16, 0, {F(nMediaType)}, nullptr},
    {"MediaType_Tray1", kMediaPlain, kTrayByKey, I16, 0, {F(PTInfoEach[0].nPaperType2)}, "InTray1"},
    {"MediaType_Tray2", kMediaPlain, kTrayByKey, I16, 0, {F(PTInfoEach[0].nPaperType2)}, "InTray2"},
    {"MediaType_Tray3", kMediaPlain, kTrayByKey, I16, 0, {F(PTInfoEach[0].nPaperType2)}, "InTray3"},
    {"MediaType_Tray4", kMediaPlain, kTrayByKey, I16, 0, {F(PTInfoEach[0].nPaperType2)}, "InTray4"},
    {"MediaType_LCT", kMediaPlain, kTrayByKey, I16, 0, {F(PTInfoEach[0].nPaperType2)}, "InTrayLCT"},
    {"MediaType_Manual", kMediaPlain, kTrayByKey, I16, 0, {F(PTInfoEach[0].nPaperType2)}, "InTrayManual"},
    {"MediaType", kMediaDetail, kTrayDetail, I16, 1003, {F(PTInfoAuto.nPaperType2), F(PTInfoEach[0].nPaperType2)}, nullptr},
    {"MediaWeight", kMediaWeight, kTrayDetail, I16, 1086, {F(PTInfoAuto.nPaperWeight), F(PTInfoEach[0].nPaperWeight)}, nullptr},
    {"MediaColor", kMediaColor, kTrayDetail, I16, 0, {F(PTInfoAuto.nPaperColor), F(PTInfoEach[0].nPaperColor)}, nullptr},
    {"MediaPrePunched", kMediaPrePunched, kTrayDetail, U8, 1094,
     {F(PTInfoAuto.nPaperPrePunched), F(PTInfoEach[0].nPaperPrePunched)}, nullptr},
    // Server authentication: the first byte of a text, so a rule can test
    // whether it is empty.
    {"TreeDomainName", kTreeDomain, kFixed, I8, 0, {kTreeDomainText}, nullptr},
    {"ExpenseCode", kExpense, kFixed, I8, 0, {kExpenseCodeText}, nullptr},
    // Shift values in the unit the settings use.
    {"BindShift_Front", kAll, kBindUnit, I16, 0, {F(nBindingUp), F(nBindingUp_Inch)}, nullptr},
    {"BindShift_Back", kAll, kBindUnit, I16, 0, {F(nBindingDown), F(nBindingDown_Inch)}, nullptr},
    {"ImgShiftMFP_FrontH", kAll, kImgUnit, I16, 0, {F(ImgShiftFronSide.nX), F(ImgShiftFronSide.nX_Inch)}, nullptr},
    {"ImgShiftMFP_FrontV", kAll, kImgUnit, I16, 0, {F(ImgShiftFronSide.nY), F(ImgShiftFronSide.nY_Inch)}, nullptr},
    {"ImgShiftMFP_BackH", kAll, kImgUnit, I16, 0, {F(ImgShiftBackSide.nX), F(ImgShiftBackSide.nX_Inch)}, nullptr},
    {"ImgShiftMFP_BackV", kAll, kImgUnit, I16, 0, {F(ImgShiftBackSide.nY), F(ImgShiftBackSide.nY_Inch)}, nullptr},
    // Copy security (second type) or copy protection.
    {"CSE_DistributionNumber", kCopyProtectType2, kFixed, U8, 0, {F(bDistributionNumber)}, nullptr},
    {"CSE_JobNumber", kCopyProtectType2, kFixed, U8, 0, {F(bJobNumber)}, nullptr},
    {"CSE_TextAngle", kCopyProtectType2, kFixed, U8, 0, {F(nAngle)}, nullptr},
    {"CSE_TextSize", kCopyProtectType2, kFixed, U8, 0, {F(nPatternSize)}, nullptr},
    {"CSE_CP_Color", kCopyProtectType2, kFixed, U8, 0, {F(nCPE_CP_Color)}, nullptr},
    {"CSE_CP_Placement", kCopyProtectType2, kFixed, U8, 0, {F(nCPE_CP_Placement)}, nullptr},
    {"CSE_CP_Pattern", kCopyProtectType2, kFixed, U8, 0, {F(nBackPattern)}, nullptr},
    {"CSE_CP_Effect", kCopyProtectType2, kFixed, U8, 0, {F(nPattern)}, nullptr},
    {"CSE_CP_Density", kCopyProtectType2, kFixed, I16, 0, {F(nCPE_CP_Density)}, nullptr},
    {"CPE_DistributionNumber", kCopyProtectOther, kFixed, U8, 0, {F(bDistributionNumber)}, nullptr},
    {"CPE_JobNumber", kCopyProtectOther, kFixed, U8, 0, {F(bJobNumber)}, nullptr},
    {"CP_Angle", kCopyProtectOther, kFixed, U8, 0, {F(nAngle)}, nullptr},
    {"CP_PatternSize", kCopyProtectOther, kFixed, U8, 0, {F(nPatternSize)}, nullptr},
    {"CPE_CP_Color", kCopyProtectOther, kFixed, U8, 0, {F(nCPE_CP_Color)}, nullptr},
    {"CPE_CP_Placement", kCopyProtectOther, kFixed, U8, 0, {F(nCPE_CP_Placement)}, nullptr},
    {"CPE_CP_Pattern", kCopyProtectOther, kFixed, U8, 0, {F(nBackPattern)}, nullptr},
    {"CP_Pattern", kCopyProtectOther, kFixed, U8, 0, {F(nPattern)}, nullptr},
    {"CPE_CP_Density", kCopyProtectOther, kFixed, I16, 0, {F(nCPE_CP_Density)}, nullptr},
    // Colour selection.
    {"SelectColor", kSelectColorCombo, kFixed, U8, 0, {F(nColorMode)}, nullptr},
    {"SelectColor_RB", kSelectColorRadio, kFixed, U8, 0, {F(nColorMode)}, nullptr},
    {"TwoColors", kTwoColors, kFixed, U8, 0, {F(nSelectTwoColors)}, nullptr},
    // Colour adjustment: all objects, photo, second-type other, text.
#define COLADJ(key, type, all, each)                                                                         \
  {key, kAll, kColAdjSet, type, 0,                                                                           \
   {F(ColorAdjustMFP.all), F(ColorAdjustMFP.EachPhoto.each), F(ColorAdjustMFP.EachEtcType2.each),            \
    F(ColorAdjustMFP.EachText.each)},                                                                        \
   nullptr}
    COLADJ("ColAdj_ColorMatchType", U8, MatchAll.nType, Match.nType),
    COLADJ("ColAdj_Saturation", I8, MatchAll.nSaturation, Match.nSaturation),
    COLADJ("ColAdj_Cyan", I8, BalanceAll.nCyan, Balance.nCyan),
    COLADJ("ColAdj_Magenta", I8, BalanceAll.nMagenta, Balance.nMagenta),
    COLADJ("ColAdj_Yellow", I8, BalanceAll.nYellow, Balance.nYellow),
    COLADJ("ColAdj_Black", I8, BalanceAll.nBlack, Balance.nBlack),
    COLADJ("ColAdj_PureBlack", U8, OthersAll.nPureBlack, Others.nPureBlack),
    COLADJ("ColAdj_Screen", U8, OthersAll.nScreen, Others.nScreen),
    COLADJ("ColAdj_Smoothing", U8, OthersAll.nSmoothing, Others.nSmoothing),
#undef COLADJ
    // Colour profiles: per object on the colour adjustment dialog, or fixed.
    {"ColAdj_RGBProf", kIccOn, kIccSet, I16, 0, {F(nImageRGBColor), F(nGraphicsRGBColor), F(nCharRGBColor)}, nullptr},
    {"ColAdj_DestinationProf", kIccOn, kIccSet, I16, 0, {F(nImageDestColor), F(nGraphDestColor), F(nCharDestColor)}, nullptr},
#ifndef KIT_S
    {"ColAdj_SimulationProf", kIccOn, kFixed, I16, 0, {F(nSimProfileMode)}, nullptr},
    {"ColAdj_MatchPaperColor", kIccOn, kFixed, U8, 0, {F(bMatchPaperColor)}, nullptr},
    {"ColAdj_Simu_CMYKGray", kIccOn, kFixed, I16, 0, {F(nSimCMYKGray)}, nullptr},
#endif
    {"Img_RGBProf", kIccOff, kFixed, I16, 0, {F(nImageRGBColor)}, nullptr},
    {"Img_Destination", kIccOff, kFixed, I16, 0, {F(nImageDestColor)}, nullptr},
    {"Text_RGBProf", kIccOff, kFixed, I16, 0, {F(nCharRGBColor)}, nullptr},
    {"Text_Destination", kIccOff, kFixed, I16, 0, {F(nCharDestColor)}, nullptr},
    {"Graph_RGBProf", kIccOff, kFixed, I16, 0, {F(nGraphicsRGBColor)}, nullptr},
    {"Graph_Destination", kIccOff, kFixed, I16, 0, {F(nGraphDestColor)}, nullptr},
#ifndef KIT_S
    {"SimulationProf", kIccOff, kFixed, I16, 0, {F(nSimProfileMode)}, nullptr},
    {"MatchPaperColor", kIccOff, kFixed, U8, 0, {F(bMatchPaperColor)}, nullptr},
    {"Simu_CMYKGray", kIccOff, kFixed, I16, 0, {F(nSimCMYKGray)}, nullptr},
#endif
#ifdef KIT_S
    // The fax build's print quality switches.
    {"Dnst_TonerSave", kAll, kFixed, U8, 0, {F(bTonerSave)}, nullptr},
    {"Smoothing", kAll, kFixed, U8, 0, {F(bSmoothing)}, nullptr},
    {"Smoothing_op", kAll, kFixed, U8, 0, {F(nSmoothing)}, nullptr},
    {"Dnst_DraftPrint", kAll, kFixed, U8, 0, {F(bDraftPrint)}, nullptr},
    {"Thinning", kAll, kFixed, U8, 0, {F(bThinning)}, nullptr},
    {"Thinning_op", kAll, kFixed, U8, 0, {F(nThinning)}, nullptr},
#endif
};
#undef F

// Keys of the device option area; a field offset of kNoField gives the
// item the device-settings flag without a field.
constexpr WORD kNoField = 0xFFFF;
// A row for the device option area. It needs no gate or selector, as these fields don't depend on
// the model or on the settings.
struct DeviceBinding {
  const char* key;
  WORD offset;
  BYTE type;
};
// Same idea as the settings macro, but here 0xFFFF is taken by kNoField, so a real field must
// start below that offset.
#define D(field) WORD(offsetof(DevOptionArea, field))
// Searched from top to bottom for each item that is not a device option. The keys differ from one
// another, so at most one row matches, and the order of the rows has no effect.
const DeviceBinding kDeviceBindings[] = {
    {"EncryptionKey", D(EncryptionKey), I16},
    {"Cordalis", D(Cordalis), U8},
    {"AutoAcquisition", D(AutoAcquisition), I16},
    {"DestCustomize", D(CustomAcquisition), U8},
    {"EMFSpool", D(EMFSpool), I16},
    {"DisplayConstMsg", D(DisplayConstMsg), I16},
    {"UseServerForm", D(UseServerForm), I16},
    {"FirstSheetAll", D(FirstSheetAll), I16},
    {"HardSecurityMode", D(HardSecurityMode), I16},
    {"VerifyAuthentic", D(VerifyAuthentic), I16},
    {"PopupAuthenticDlg", D(PopupAuthenticDlg), I16},
    {"ConfirmFaxNumber", D(ConfirmFaxNumber), I16},
#ifndef KIT_S
    {"FixSecurePrint", D(FixSecurePrint), I16},
    {"PopupUserSettingDlg", D(PopupUserSettingDlg), I16},
#endif
    {"MediaTypeList_Tray", kNoField, 0},
    {"MediaTypeInfoSetting", kNoField, 0},
    {"EncryptionKey_op", kNoField, 0},
    {"RefreshOption", kNoField, 0},
    {"AcquisitionSetting", kNoField, 0},
    {"StartUp", kNoField, 0},
    {"MediaType_Size", kNoField, 0},
    {"MediaType_Orientation", kNoField, 0},
    {"MediaType_Paper", kNoField, 0},
    {"MediaType_Weight", kNoField, 0},
    {"MediaType_Color", kNoField, 0},
    {"MediaType_Hole", kNoField, 0},
    {"DestPrinterName_op", kNoField, 0},
    {"CustomPaperList", kNoField, 0},
    {"Paper_Add", kNoField, 0},
    {"Paper_Del", kNoField, 0},
    {"Paper_Name", kNoField, 0},
    {"Paper_Unit", kNoField, 0},
};
#undef D

// The distance from one tray record to the next, used to step from the record 0 offset in a table
// row to the same field of another record.
constexpr size_t kTrayRecordBytes = sizeof(OEMDEV::PTInfoEach[0]);
// Taken from the array's own declaration, so the bounds checks in OffsetOf follow when the record
// count changes.
constexpr int kTrayRecords = int(sizeof(OEMDEV::PTInfoEach) / kTrayRecordBytes);

// Folds ASCII letters only and ignores the locale, so "InTray" becomes "intray" on any system. It
// must fold just as LowerKey does: the index is sorted and searched by these strings, and a
// difference would make the binary search miss keys.
std::string Lower(const char* s) {
  std::string r;
  for (; *s; ++s) r += (*s >= 'A' && *s <= 'Z') ? char(*s - 'A' + 'a') : *s;
  return r;
}

// The item's key for the lookup: ASCII lower case; a key with other
// characters matches no binding (they become '?', which no binding holds).
bool LowerKey(const WCHAR* s, std::string* out) {
  // Room for 32 characters and the terminator.
  CHAR key[33];
  NarrowItemKey(s, key);
  // Folded in place, by the same rule that Lower applies to the table keys.
  for (CHAR* c = key; *c; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = char(*c - 'A' + 'a');
  out->assign(key);  // keeps the caller's buffer
  // An empty key counts as a failure. The caller then skips the item, whose field pointer stays
  // null from the clearing loop.
  return !out->empty();
}

// The settings bindings by lower-case key, in table order within a key.
using KeyIndex = std::vector<std::pair<std::string, int>>;
// Built on the first call and shared by later ones. The language makes the initialisation of a
// local static safe against several threads entering at once, and the index isn't changed after
// that.
const KeyIndex& SettingsIndex() {
  static const KeyIndex index = [] {
    KeyIndex v;
    // Keeps the row number beside the key, so the table itself can stay constant and in its
    // written order.
    for (int i = 0; i < int(std::size(kSettingsBindings)); ++i) v.emplace_back(Lower(kSettingsBindings[i].key), i);
    // The comparison looks at the key alone, and the stable sort keeps rows with equal keys in
    // table order. A plain sort could swap the two "MediaType" rows, and the rule that the last
    // applicable row wins would no longer hold.
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return v;
  }();
  return index;
}

// What decides the bindings of one pass.
struct Modes {
  // Indexed by Gate; a row whose entry is false is passed over.
  bool gate[kGateCount];
  // Indices into a row's offset array. The units are 0 for millimetres and 1 for inches, colAdjSet
  // runs from -1 to 3, and iccSet from 0 to 2.
  int bindUnit, imgUnit, colAdjSet, iccSet;
  int trayDetail;  // -1 the automatic tray's record, else the tray record index
  // The one binding edge key that leads to nBinding in this pass. Other spellings of the edge key
  // stay unbound.
  char bindingEdgeKey[32];
};

// Compares a 32-byte key field that may fill all its bytes and so have no terminator. All 32 bytes
// are read however short the text is, so the field must really be that long.
bool SameText32(const CHAR* field, const char* key) {
  // The zeroed extra byte ends the text even when the field is full.
  CHAR text[33] = {};
  std::memcpy(text, field, 32);
  return ModelNameEquals(text, key);
}

// The tray record of the default source: the trays of the model's list
// before it, not counting the automatic tray.
int TrayRecordOf(const ModelTable* mt, INT16 source) {
  // Two counters, because the automatic tray takes a place in the model's list but has no record
  // in the per-tray array.
  int before = 0, automatic = 0;
  // Without a model table the loop ends at once and the result is 0. Otherwise it runs until the
  // list gives no further entry.
  for (int i = 0; const FeatureOptionHead* t = mt ? OptionListAt(mt->pInTrayList, i) : nullptr; ++i) {
    // Leaves before counting, so the source's own entry is not part of the result.
    if (t->nValue == source) break;
    ++before;
    if (t->nValue == kAutoTraySource) ++automatic;
  }
  // For a list of automatic, tray 1, tray 2 and the source tray 2, before is 2 and automatic is 1,
  // which gives record 1. A source that isn't in the list gives the number of all trays other than
  // the automatic one.
  return before - automatic;
}

// Gathers in one place what the rows depend on, so all items of a pass are bound under the same
// conditions. The model table, the settings and the dialog may each be null: the gates then fall
// to their defaults, and without settings the remaining members stay zero.
Modes WorkOutModes(const OEMDEV* s, HWND dialog) {
  const ModelTable* mt = g_pModelTable;
  // Zeroes the whole structure, which the early return and the copy of the edge key below both
  // rely on.
  Modes m{};
  bool* g = m.gate;
  const bool detail = mt && mt->bMediaTypeDetail;
  g[kAll] = true;
  g[kPICover] = mt && mt->bPICover;
  g[kMediaPlain] = !detail;
  g[kMediaDetail] = detail;
  // detail is true only with a model table, so testing it first also guards the access through mt
  // here and in the next two lines.
  g[kMediaWeight] = detail && mt->bMediaWeight;
  g[kMediaColor] = detail && mt->bMediaColor;
  g[kMediaPrePunched] = detail && mt->bMediaPrePunched;
  g[kTreeDomain] = mt && mt->bTreeDomainName;
  g[kExpense] = mt && mt->bExpenseCode;
  g[kCopyProtectType2] = mt && mt->nCopyProtect == 2;
  // Without a model table the line above gives false, so the general copy protection rows apply.
  g[kCopyProtectOther] = !g[kCopyProtectType2];
  // The fax UI core's sheets always have the combo box.
  const void* page = dialog ? reinterpret_cast<const void*>(GetWindowLongPtrW(dialog, DWLP_USER)) : nullptr;
  // The dialog's user data holds the page pointer. When there is no dialog, or the pointer is
  // still zero, the sheet isn't taken for a fax sheet and the model alone decides.
  const bool faxSheet = page && GetSheetKind(page) == SheetKind::Fax;
  g[kSelectColorCombo] = faxSheet || (mt && mt->nSelectColorUI == 1);
  g[kSelectColorRadio] = !g[kSelectColorCombo];
  g[kTwoColors] = mt && FindOptionByKey(mt->pSelectColorList, "2Color");
  g[kIccOn] = mt && mt->bColorAdjustIccProf;
  g[kIccOff] = !g[kIccOn];
  // The rest depends on the settings record. BindConstraintItems doesn't bind settings rows
  // without one, so the zero values left here go unused.
  if (!s) return m;

  // Any unit other than 0 picks the inch field, so the result is a valid index even for an
  // unexpected value in the record.
  m.bindUnit = s->byBindingUnit == 0 ? 0 : 1;
  m.imgUnit = s->byImageShiftUnit == 0 ? 0 : 1;
  // Mode 1 means the adjustment is kept per object, and the type then says which object: 1 photo,
  // 2 the other objects, anything else text.
  const BYTE settingsMode = s->ColorAdjustMFP.nMatchSettings, type = s->ColorAdjustMFP.nMatchType;
  // In any other mode the one set for all objects is used, whatever type is still stored. For
  // example mode 0 with type 2 gives 0, while mode 1 with type 2 gives 2, or -1 when the model
  // lacks the second type of the adjustment dialog.
  if (settingsMode != 1) m.colAdjSet = 0;
  else if (type == 1) m.colAdjSet = 1;
  else if (type == 2) m.colAdjSet = mt && mt->bColorAdjustDlg && mt->nColorAdjustDlgType == 2 ? 2 : -1;
  else m.colAdjSet = 3;
  // Profiles have no set for all objects, so everything that isn't photo or other in mode 1 falls
  // to text: mode 1 with type 1 gives 0, mode 1 with type 2 gives 1, and mode 0 with type 1 gives
  // 2.
  m.iccSet = settingsMode == 1 && type == 1 ? 0 : settingsMode == 1 && type == 2 ? 1 : 2;
  // The condition groups as both tests joined by "or", then the choice. Either media dialog mode 1
  // or the automatic source gives -1; otherwise the index may still lie past the last record,
  // which OffsetOf checks.
  m.trayDetail = g_MediaDialogMode == 1 || s->nDefaultSource == kAutoTraySource ? -1 : TrayRecordOf(mt, s->nDefaultSource);

  // Used when the model doesn't bind by orientation, and also when the orientation answer below is
  // neither 0 nor 1.
  const char* edge = "BindingEdge_MFP";
  if (ModelBindsByOrientation()) {
    const int landscape = IsSheetLandscape(s);
    if (landscape == 0) edge = "BindingEdge_PRN_Portrait";
    else if (landscape == 1) edge = "BindingEdge_PRN_Landscape";
  }
  // Copies at most 31 characters; the last byte is still zero from the initialisation, so the text
  // is terminated. The longest key here has 25 characters.
  std::strncpy(m.bindingEdgeKey, edge, sizeof(m.bindingEdgeKey) - 1);
  return m;
}

// The offset of a binding under the present modes; false when the key has
// no field under them.
bool OffsetOf(const Binding& b, const Modes& m, const OEMDEV* s, size_t* offset) {
  // Stays -1 when no tray record carries the wanted key.
  int k = -1;
  switch (b.select) {
    case kFixed: *offset = b.offset[0]; return true;
    case kBindUnit: *offset = b.offset[m.bindUnit]; return true;
    case kImgUnit: *offset = b.offset[m.imgUnit]; return true;
    case kColAdjSet:
      // The settings point to the other objects but the model has no second-type dialog, so the
      // adjustment keys have no field in this pass.
      if (m.colAdjSet < 0) return false;
      *offset = b.offset[m.colAdjSet];
      return true;
    case kIccSet: *offset = b.offset[m.iccSet]; return true;
    case kTrayByKey:
      for (int i = 0; i < kTrayRecords; ++i)
        if (SameText32(s->PTInfoEach[i].szKey, b.tray)) k = i;  // the last one wins
      // An absent tray leaves the item without a field. Otherwise the field is k records further
      // on: a match in record 3 adds 3 * kTrayRecordBytes to the record 0 offset.
      if (k < 0) return false;
      *offset = b.offset[0] + size_t(k) * kTrayRecordBytes;
      return true;
    case kTrayDetail:
      // A negative index stands for the automatic tray, whose record lies outside the array and
      // has its own offset.
      if (m.trayDetail < 0) {
        *offset = b.offset[0];
        return true;
      }
      // A model with more trays than the record keeps has no field for the
      // ones past its end.
      if (m.trayDetail >= kTrayRecords) return false;
      *offset = b.offset[1] + size_t(m.trayDetail) * kTrayRecordBytes;
      return true;
    default: return false;
  }
}

// Applies the matching rows one after another, each overwriting the last. The settings record must
// not be null, and the key must already be in lower case as LowerKey leaves it.
void BindToSettings(ConstraintItem& it, const std::string& key, const Modes& m, OEMDEV* s) {
  const KeyIndex& index = SettingsIndex();
  // Finds the first entry with this key, or the place where it would stand; the loop then walks
  // through the entries with the same key and ends at once if there is none.
  auto at = std::lower_bound(index.begin(), index.end(), key, [](const auto& e, const std::string& k) { return e.first < k; });
  for (; at != index.end() && at->first == key; ++at) {
    const Binding& b = kSettingsBindings[at->second];
    // A row meant for other model features leaves the item untouched, including its control id.
    if (!m.gate[b.gate]) continue;
    // Set before the offset is sought, so the item gets its control even when no field is found.
    // "MediaWeight" takes 1086 although the default tray may lie past the kept records.
    if (b.control) it.nControlId = b.control;
    size_t offset = 0;
    // Goes on to the next row without clearing anything, so a field found by an earlier row would
    // remain.
    if (!OffsetOf(b, m, s, &offset)) continue;
    // Points into the caller's record rather than at a copy, so a write through the pointer
    // changes the settings themselves.
    it.pField = reinterpret_cast<BYTE*>(s) + offset;
    it.nValueType = b.type;
  }
  // Kept out of the table because the key that leads to nBinding changes with the model and the
  // orientation. The item's key is in lower case and this one in mixed case, so the match relies
  // on ModelNameEquals ignoring case.
  if (ModelNameEquals(key.c_str(), m.bindingEdgeKey)) {
    it.pField = &s->nBinding;
    it.nValueType = U8;
  }
}

// Runs after BindToSettings, so a match here replaces a settings field bound to the same item. If
// nothing matches, the item keeps what it had.
void BindToDeviceOptions(ConstraintItem& it, const std::string& key, DevOptionArea* area,
                         const DeviceOptionEntry* deviceOptions) {
  // Items marked as device options are matched by the option list alone; the return at the end of
  // this block keeps them away from the fixed keys below, even when no option has the key.
  if (it.bDeviceOptionItem) {
    // The selected-option slot of the device option of that key; the area
    // keeps selections for the first 64 options only.
    const int count = DeviceOptionCount(deviceOptions);
    // Both limits are needed: the first stops at the end of the list, the second at the end of the
    // selection array when the list is longer.
    for (int i = 0; i < count && i < kMaxDeviceOptions; ++i) {
      if (!SameText32(deviceOptions[i].szKey, key.c_str())) continue;
      // The selection slot has the same index as the option in the list: the option at index 5 is
      // read from DevOptionSel[5]. The list must therefore be in the order in which the selections
      // were stored.
      it.pField = &area->DevOptionSel[i];
      it.nValueType = I32;
      it.bDeviceSettings = 1;
      // The first option with the key wins here, unlike the settings rows, where the last one
      // does.
      break;
    }
    return;
  }
  for (const DeviceBinding& d : kDeviceBindings) {
    if (!ModelNameEquals(key.c_str(), d.key)) continue;
    // Set before the offset is looked at, so keys without a field, such as "Paper_Add", still
    // count as device settings while their field pointer is left alone.
    it.bDeviceSettings = 1;
    if (d.offset != kNoField) {
      it.pField = reinterpret_cast<BYTE*>(area) + d.offset;
      it.nValueType = d.type;
    }
  }
}

}  // namespace

// The item array ends with an entry whose szFeature is empty. A null settings record or device
// option area skips its own step, and a null uiState turns off the custom paper step at the end;
// it has no other use here.
void BindConstraintItems(HWND dialog, UINT changedControl, ConstraintItem* items, OEMDEV* settings,
                         DevOptionArea* devOptions, BYTE* uiState, const DeviceOptionEntry* deviceOptions) {
  if (!items) return;
  // Clears all pointers first, since an item bound in the last pass may have no field under the
  // present conditions and would otherwise keep pointing at the old one. The control id and value
  // type are not reset, so a null pField is the sign of an unbound item.
  for (ConstraintItem* it = items; it->szFeature[0]; ++it) it->pField = nullptr;
  if (ModelBindsByOrientation()) SelectBindingEdgeItem(settings);
  // Worked out once before the loop rather than per item, as it walks model lists and asks for the
  // sheet's orientation.
  const Modes modes = WorkOutModes(settings, dialog);
  // Declared outside the loop so that its buffer is reused from item to item.
  std::string key;
  for (ConstraintItem* it = items; it->szFeature[0]; ++it) {
    if (!LowerKey(it->szFeature, &key)) continue;
    // The order of these two calls matters: when a key is known to both, the device option binding
    // is the one that remains.
    if (settings) BindToSettings(*it, key, modes, settings);
    if (devOptions) BindToDeviceOptions(*it, key, devOptions, deviceOptions);
  }
  // In the custom paper dialog, after a change, the paper sizes are those of
  // the custom paper selected in its list.
  if (!uiState || !dialog || !changedControl || !PassDlgItem(dialog, kCustomPaperListBox)) return;
  // The entry stays with the dialog's list. The items are pointed into it, so they must be bound
  // again before use if the entry is freed or another one is selected.
  auto* paper = static_cast<CustomPaperEntry*>(GetSelectedCustomPaper(dialog));
  // With nothing selected, the items keep the bindings made above.
  if (!paper) return;
  for (ConstraintItem* it = items; it->szFeature[0]; ++it) {
    // Left without a value because each path that reaches its use sets it; items with any other
    // key leave through the continue.
    size_t offset;
    if (SameKey32(it->szFeature, u"Paper_Width")) offset = offsetof(CustomPaperEntry, nWidth);
    else if (SameKey32(it->szFeature, u"Paper_Length")) offset = offsetof(CustomPaperEntry, nLength);
    else continue;
    // Replaces whatever the earlier steps bound, so the constraints see the sizes of the selected
    // entry. Both are read as 32-bit values, whatever type the item had before.
    it->pField = reinterpret_cast<BYTE*>(paper) + offset;
    it->nValueType = I32;
    it->bDeviceSettings = 1;
  }
}
