#include "settings/control_support.h"

#include <initializer_list>

#include "model/model_table.h"
#include "model/option_lists.h"
#include "settings/dialog_helpers.h"
#include "settings/settings_rules.h"
#include "settings/sheet_context.h"
#include "settings/user_key.h"

namespace {

using MT = ModelTable;

// A test of one capability value of the model.
enum class Test : BYTE { On, Off, Is, IsNot };
struct Cond {
  INT32 MT::*field = nullptr;  // null: no condition
  Test test = Test::On;
  INT32 value = 0;
};
constexpr Cond On(INT32 MT::*f) { return {f, Test::On, 0}; }
constexpr Cond Off(INT32 MT::*f) { return {f, Test::Off, 0}; }
constexpr Cond Is(INT32 MT::*f, INT32 v) { return {f, Test::Is, v}; }
constexpr Cond IsNot(INT32 MT::*f, INT32 v) { return {f, Test::IsNot, v}; }

enum class Join : BYTE { And, Or };

// Controls offered when one model value, or two of them joined by and/or,
// pass their tests.
struct SwitchRule {
  UINT16 ids[8] = {};  // ends at the first 0
  Cond first, second;
  Join join = Join::And;
  constexpr SwitchRule(std::initializer_list<UINT16> list, Cond a, Cond b = {}, Join j = Join::And)
      : first(a), second(b), join(j) {
    int i = 0;
    for (UINT16 id : list) ids[i++] = id;  // more than 8 ids does not compile
  }
};

// Overlay dialog kinds ("Overlay_DlgType").
constexpr INT32 kPrinterOverlay = 0, kSoftOverlay = 1, kSoftAndPrinter2Overlay = 2;

constexpr SwitchRule kSwitchRules[] = {
    {{1003, 1005}, Off(&MT::bMediaTypeDetail)},
    {{1898}, On(&MT::bMediaTypeDetail)},
    {{1009, 1167}, On(&MT::bTonerSave)},
    {{1014, 1111, 1203}, On(&MT::bCollate)},
    {{1136, 1138, 1140, 1285}, On(&MT::bJobRetention)},
    {{1018, 1145, 2242}, On(&MT::bJobOffset)},
    {{1021, 1182, 1184, 1185, 1186, 2203}, On(&MT::bDivideOutput)},
    {{1026, 1047, 2197}, On(&MT::bStaple)},
    {{1029, 1050, 2198}, On(&MT::bHolePunch)},
    {{1037, 1053, 2199}, On(&MT::bFolding)},
    {{1780, 2200}, On(&MT::bCenterStaple)},
    {{1781, 2201}, On(&MT::bCenterErase)},
    {{1044, 2202}, On(&MT::bTrim)},
    {{1177, 1179, 2204}, On(&MT::bOutputTray)},
    {{1142, 1144, 2205}, On(&MT::bOutputOrder)},
    {{1183, 2207}, On(&MT::bPileMode)},
    {{1055, 2208}, On(&MT::bTandem)},
    {{1230, 2209}, On(&MT::bAdhesiveBind)},
    {{2303, 2304, 2305}, On(&MT::bPerfectBinding)},
    {{2306, 2307}, On(&MT::bTABImageShift)},
    {{2117, 2118, 2206}, On(&MT::bPaperArrangement)},
    {{1031, 1296, 2210}, On(&MT::bEngine2in1)},
    {{1035, 1147, 1294, 2211}, On(&MT::bChapter)},
    {{1052, 1288, 2224}, On(&MT::bBindingShift)},
    {{1212, 1291, 2212}, On(&MT::bImageShift)},
    {{1129}, On(&MT::bQualityOption)},
    {{1193, 1195}, On(&MT::bPaperOption1)},
    {{1194, 1196}, On(&MT::bPaperOption2)},
    {{1154, 1155, 1214, 1321, 1322}, On(&MT::bOHPInterleave)},
    {{1319, 1320}, On(&MT::bOHPInterleave), On(&MT::bOHPInterleaveOp)},
    {{1157, 1216, 1325, 1328, 2277, 2278}, On(&MT::bPICover)},
    {{2289, 2290, 2291, 2292, 2293, 2294, 2295, 2296}, On(&MT::bPICoverInsertPage)},
    {{1159, 1215, 1222, 2214}, On(&MT::bPerPageSetting)},
    {{1164, 1166, 2191}, On(&MT::nCopyProtect)},
    {{3175}, Is(&MT::nCopyProtect, 2)},
    {{2113, 2114, 2115, 2192, 2193}, On(&MT::bDateTimePage)},
    {{1162, 1202, 2116, 2194}, On(&MT::bHFNumberIsHeaderFooter)},
    {{2338, 2339, 2340}, On(&MT::bHFNumberIsNumber)},
    {{1210}, On(&MT::bPrinterOverlayDLMgr)},
    {{1326}, On(&MT::bOverlay)},
    {{1205, 1219, 1279}, On(&MT::bOverlay), IsNot(&MT::nOverlayDlgType, kSoftAndPrinter2Overlay)},
    {{1276}, On(&MT::bOverlay), Is(&MT::nOverlayDlgType, kSoftOverlay)},
    {{2533}, Off(&MT::bOverlay), IsNot(&MT::nOverlayDlgType, kSoftAndPrinter2Overlay), Join::Or},
    {{3103, 3104, 3105, 3107}, On(&MT::bOverlay), Is(&MT::nOverlayDlgType, kSoftAndPrinter2Overlay)},
    {{3106}, On(&MT::bOverlay), IsNot(&MT::nOverlayDlgType, kPrinterOverlay)},
    {{1295}, On(&MT::bColorAdjustDlg)},
    {{1298, 2213}, On(&MT::bGlossyMode)},
    {{1287}, On(&MT::bPaperSourceTraySetting)},
    {{1204}, On(&MT::bPrintPosition)},
    {{2263, 2264}, On(&MT::bExcelJobCtrl)},
    {{2256, 2257}, On(&MT::bPoint4Character)},
    {{2258, 2259}, On(&MT::bDiminBarcode)},
    {{3156, 3159}, On(&MT::bAutoTrapping)},
    {{3157, 3160}, On(&MT::bBlackOverPrint)},
    {{3158}, On(&MT::bBlackOverPrintOp)},
    {{1866, 1867}, On(&MT::bUserAuthentication)},
    {{2170, 2504}, On(&MT::bUserAuthentication), On(&MT::bAccountTrackSetting), Join::Or},
    {{1229}, On(&MT::bAccountTrackSetting)},
    {{1220}, On(&MT::bAccountTrackSetting), On(&MT::bMultiDepartmentMng)},
    {{1868, 1869, 1875}, On(&MT::bAccountTrackSetting), Off(&MT::bMultiDepartmentMng)},
    {{1218, 1233, 1880, 2501}, On(&MT::bEmailNotify)},
};

// Controls that no model offers.
constexpr UINT16 kNeverOffered[] = {1007, 1119, 1168, 1310, 2261, 2262, 2346, 2347, 2348, 2354,
                                    2355, 2356, 2527, 2528, 2591, 2592, 2596, 2597, 2598, 3051};

bool Holds(const ModelTable& mt, const Cond& c) {
  const INT32 v = mt.*c.field;
  switch (c.test) {
    case Test::On: return v != 0;
    case Test::Off: return v == 0;
    case Test::Is: return v == c.value;
    case Test::IsNot: return v != c.value;
  }
  return false;
}

bool Passes(const ModelTable& mt, const SwitchRule& r) {
  const bool a = Holds(mt, r.first);
  if (!r.second.field) return a;
  const bool b = Holds(mt, r.second);
  return r.join == Join::Or ? a || b : a && b;
}

// "SelectColorUI" values.
constexpr INT32 kColorUiDisable = 0, kColorUiComboBox = 1;

// Whether the sheet's printer runs the monochrome variant of the driver
// (its driver name ends with "Mono").
bool IsSheetPrinterMono(const void* page) {
  HANDLE printer = GetSheetPrinterHandle(page);
  if (printer == INVALID_HANDLE_VALUE) printer = nullptr;
  WCHAR name[260] = {};
  const bool named = printer && ReadPrinterName(printer, name, 260);
  return IsMonoDriver(printer, named ? name : nullptr) != 0;
}

// The rules that need more than the model's values: the sheet kind, the
// platform version, the printer's driver, the document's paper source and
// the option lists. -1 when the control has no such rule.
int SheetRule(const ModelTable& mt, const void* page, UINT32 id) {
  const bool fax = GetSheetKind(page) == SheetKind::Fax;
  switch (id) {
    case 1108:
      if (mt.bPaperSourceTraySetting) {
        // Without document settings there is no tray choice to show.
        const OEMDEV* s = GetSheetDocSettings(page);
        return s && s->nDefaultSource != g_PaperSourceTable[0].nValue;
      }
      return mt.bMediaTypeDetail != 0;
    case 1013:
    case 1165:
    case 1297: return OptionListAt(mt.pResolutionList, 1) != nullptr;
    case 1128: return mt.bBookletByDriver && (fax || GetOsVersionClass() != 0);
    case 1060:
    case 1061:
    case 1292: return !fax && mt.nSelectColorUI != kColorUiDisable && mt.nSelectColorUI != kColorUiComboBox;
    case 1832:
    case 1833:
    case 2280: return fax ? mt.nSelectColorUI != kColorUiDisable : mt.nSelectColorUI == kColorUiComboBox;
    case 1834:
    case 1835: return mt.bSelectColor2Color && mt.nSelectColorUI != kColorUiDisable;
    case 2220: return mt.nSelectColorUI != kColorUiDisable && !IsSheetPrinterMono(page);
    case 1290: return fax && mt.bSaveBlankPaper;
    case 2279: return fax;
    case 1299:
    case 1300:
    case 2544: return fax && mt.bImageCompression;
    case 1304:
    case 1307: return fax && mt.bPattern;
    default: return -1;
  }
}

}  // namespace

BOOL IsControlSupported(const void* page, UINT32 controlId) {
  // Without a model table every value reads as 0.
  static const ModelTable kNoModel{};
  const ModelTable& mt = g_pModelTable ? *g_pModelTable : kNoModel;
  if (const int r = SheetRule(mt, page, controlId); r >= 0) return r;
  for (UINT16 id : kNeverOffered)
    if (id == controlId) return FALSE;
  for (const SwitchRule& rule : kSwitchRules)
    for (int i = 0; i < 8 && rule.ids[i]; ++i)
      if (rule.ids[i] == controlId) return Passes(mt, rule) ? TRUE : FALSE;
  return TRUE;
}
