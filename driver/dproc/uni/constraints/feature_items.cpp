/*
 * Turns a static table of dialog controls and their feature keys into the constraint items of the
 * current model. BuildConstraintItemTable walks the rows, drops those the model's settings rule
 * out, expands one row into an item per device option, and attaches option lists that the items
 * only point to. On the way it notes the places of some items in g_CstItemIndex, which
 * ResetConstraintItemIndices puts back to its starting values between builds. The binding-edge row
 * is special: its key is rewritten at run time, in the row and in the built item alike, according
 * to the model and the sheet orientation.
 */
#include "constraints/feature_items.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "model/model_table.h"
#include "model/option_lists.h"
#include "model/option_texts.h"
#include "model_name_index.h"
#include "plat/kernel.h"
#include "settings/sheet_geometry.h"

namespace {
// Local short names for the shared item kinds, so that a table row fits on one line. Two of them
// differ from the kind they stand for: kEdit is the number kind and kColumn is the per-page kind,
// which matters when searching for the code that tests nKind.
enum : INT32 {
  kCombo = kItemKindCombo,
  kList = kItemKindList,
  kRadio = kItemKindRadio,
  kEdit = kItemKindNumber,
  kCheck = kItemKindCheck,
  kButton = kItemKindButton,
  // Six rows of this kind name the same control, 1610 in template 137, and the combo row
  // PerPageSettingChange names it too. A control id therefore does not identify a row in general;
  // the feature key is needed as well.
  kColumn = kItemKindPerPage,
  kTrayMedia = kItemKindTrayMedia,
};
}  // namespace

// {template ids}, control, kind, feature key, option key, stop icon, {related controls}, 0
FeatureItem g_FeatureItemTable[] = {
    {{100, 200}, 1138, kCombo, "OutputMethod", "", 1140, {1136}, 0},
    {{100, 200}, 1285, kButton, "UserSetting", "", 0, {}, 0},
    {{100, 200}, 1020, kRadio, "Orientation", "Portrait", 0, {1063}, 0},
    {{100, 200}, 1023, kRadio, "Orientation", "Landscape", 0, {1063}, 0},
    {{100, 200}, 1000, kCombo, "PaperSize", "", 0, {1001}, 0},
    {{100, 200}, 1040, kCombo, "OutPaperSize", "", 0, {1036}, 0},
    {{100, 200}, 1227, kRadio, "Zoom", "ZoomAuto", 1115, {}, 0},
    {{100, 200}, 1228, kRadio, "Zoom", "ZoomManual", 1115, {}, 0},
    {{100, 200}, 1033, kEdit, "ZoomValue", "", 1115, {1206, 1067}, 0},
    {{100, 200}, 1011, kEdit, "Copies", "", 2260, {1012, 1064, 1126}, 0},
    {{100, 200}, 1014, kCheck, "Collate", "", 1111, {}, 0},
    {{100, 200}, 1018, kCheck, "JobOffset", "", 2242, {}, 0},
    {{100, 200}, 1006, kCombo, "InTray", "", 1110, {1008}, 0},
    {{100, 200}, 1898, kButton, "PaperSettingAuto", "", 1108, {}, 0},
    {{100, 200}, 1287, kButton, "PaperSourceTraySetting", "", 1108, {}, 0},
    {{100, 130, 164}, 1003, kCombo, "MediaType", "", 1108, {1005}, 0},
    {{130, 164, 3154, 3155}, 1003, kCombo, "MediaType_Tray1", "", 0, {1005}, 0},
    {{130, 164, 3154, 3155}, 1003, kCombo, "MediaType_Tray2", "", 0, {1005}, 0},
    {{130, 164, 3154, 3155}, 1003, kCombo, "MediaType_Tray3", "", 0, {1005}, 0},
    {{130, 164, 3154, 3155}, 1003, kCombo, "MediaType_Tray4", "", 0, {1005}, 0},
    {{130, 164, 3154, 3155}, 1003, kCombo, "MediaType_LCT", "", 0, {1005}, 0},
    {{130, 164, 3154, 3155}, 1003, kCombo, "MediaType_Manual", "", 0, {1005}, 0},
    {{100, 200}, 1193, kCheck, "PaperOption1", "", 1195, {}, 0},
    {{100, 200}, 1194, kCheck, "PaperOption2", "", 1196, {}, 0},
    {{100, 200}, 2170, kButton, "AuthenticationSetting", "", 2504, {}, 0},
    {{151}, 1336, kEdit, "UserPaper_Width", "", 0, {1338, 1379, 1273}, 0},
    {{151}, 1337, kEdit, "UserPaper_Length", "", 0, {1339, 1380, 1411}, 0},
    {{151}, 1336, kEdit, "OutUserPaper_Width", "", 0, {1338, 1379, 1273}, 0},
    {{151}, 1337, kEdit, "OutUserPaper_Length", "", 0, {1339, 1380, 1411}, 0},
    {{151}, 1240, kRadio, "UserPaper_Unit", "UserPaper_MM", 0, {}, 0},
    {{151}, 1241, kRadio, "UserPaper_Unit", "UserPaper_Inch", 0, {}, 0},
    {{130, 164, 3154, 3155}, 1086, kCombo, "MediaWeight", "", 0, {}, 0},
    {{130, 164, 3154, 3155}, 1091, kCombo, "MediaColor", "", 0, {}, 0},
    {{130, 164, 3154, 3155}, 1094, kCombo, "MediaPrePunched", "", 0, {}, 0},
    {{130, 3154}, 1899, kButton, "DevStatusCopy", "", 0, {}, 0},
    {{132}, 2027, kEdit, "SecPassword", "", 0, {}, 0},
    {{132}, 1424, kEdit, "SecurePrintId", "", 0, {}, 0},
    {{132}, 1421, kEdit, "BoxFileName", "", 2536, {}, 0},
    {{132}, 1419, kEdit, "BoxNum", "", 2537, {}, 0},
    {{2171}, 2174, kButton, "AuthenticationSVSetting", "", 0, {}, 0},
    {{2171}, 2177, kButton, "Verify", "", 0, {}, 0},
    {{2178}, 2180, kCombo, "ServerSetting", "", 0, {}, 0},
    {{2178}, 2182, kEdit, "TreeDomainName", "", 0, {}, 0},
    {{2178}, 2184, kEdit, "ExpenseCode", "", 0, {}, 0},
    {{2178}, 2186, kEdit, "ExpenseCodePassword", "", 0, {}, 0},
    {{101, 201}, 1779, kCheck, "Nup", "", 1112, {1025}, 0},
    {{101, 201, 116}, 1025, kCombo, "Nup_op", "", 1112, {1022}, 0},
    {{101, 201}, 1124, kButton, "SetNupStyle", "", 1125, {}, 0},
    {{101, 201}, 1296, kCheck, "Combination", "", 2210, {}, 0},
    {{101, 201}, 1031, kCombo, "Combination_op", "", 0, {}, 0},
    {{101, 201}, 1289, kCheck, "Rotate180", "", 0, {}, 0},
    {{101, 201}, 1290, kCheck, "SaveBlankPaper", "", 2279, {}, 0},
    {{101, 201}, 1294, kCheck, "Chapter", "", 2211, {}, 0},
    {{101, 201}, 1286, kCombo, "DoubleSides", "", 1113, {}, 0},
    {{101, 201}, 1230, kCheck, "AdhesiveBind", "", 2209, {}, 0},
    {{101, 201}, 1128, kButton, "DriverBooklet", "", 0, {}, 0},
    {{101, 201}, 1046, kCombo, "BindingEdge", "", 2224, {1049}, 0},
    {{101, 201}, 1288, kCheck, "BindingShift", "", 0, {}, 0},
    {{101, 201}, 1052, kButton, "SetBindingShift", "", 2223, {}, 0},
    {{101, 201}, 1291, kCheck, "ImageShift", "", 2212, {}, 0},
    {{101, 201}, 1212, kButton, "SetImageShift", "", 0, {}, 0},
    {{101, 201}, 1204, kButton, "PrintPositionSetting", "", 3145, {}, 0},
    {{116}, 1405, kCombo, "NupStyle", "", 0, {}, 0},
    {{116}, 1837, kCheck, "BorderLine", "", 1407, {}, 0},
    {{116}, 1578, kCombo, "BorderLine_op", "", 1407, {}, 0},
    {{116}, 1580, kCheck, "PosterMarginLine", "", 0, {}, 0},
    {{134}, 1590, kCombo, "BookletBinding", "", 1608, {}, 0},
    {{116}, 1406, kCheck, "BookletBorder", "", 0, {}, 0},
    {{117}, 1242, kRadio, "BindShift_Mode", "BindShift_Parallel", 0, {}, 0},
    {{117}, 1243, kRadio, "BindShift_Mode", "BindShift_Auto", 0, {}, 0},
    {{117}, 1362, kEdit, "BindShift_Front", "", 0, {}, 0},
    {{117}, 1365, kEdit, "BindShift_Back", "", 1399, {}, 0},
    {{117}, 1423, kCheck, "BindShift_Same", "", 0, {}, 0},
    {{117}, 1240, kRadio, "BindShift_Unit", "BindShift_MM", 0, {}, 0},
    {{117}, 1241, kRadio, "BindShift_Unit", "BindShift_Inch", 0, {}, 0},
    {{182}, 1240, kRadio, "ImgShiftMFP_Unit", "ImgShiftMFP_MM", 0, {}, 0},
    {{182}, 1241, kRadio, "ImgShiftMFP_Unit", "ImgShiftMFP_Inch", 0, {}, 0},
    {{182}, 1244, kRadio, "ImgShiftMFP_Setup", "ImgShiftMFP_Driver", 0, {}, 0},
    {{182}, 1245, kRadio, "ImgShiftMFP_Setup", "ImgShiftMFP_Printer", 0, {}, 0},
    {{182}, 1246, kRadio, "ImgShiftMFP_FrontH_op", "ImgShiftMFP_FrontL", 0, {}, 0},
    {{182}, 1247, kRadio, "ImgShiftMFP_FrontH_op", "ImgShiftMFP_FrontR", 0, {}, 0},
    {{182}, 1258, kEdit, "ImgShiftMFP_FrontH", "", 0, {}, 0},
    {{182}, 1248, kRadio, "ImgShiftMFP_FrontV_op", "ImgShiftMFP_FrontT", 0, {}, 0},
    {{182}, 1249, kRadio, "ImgShiftMFP_FrontV_op", "ImgShiftMFP_FrontB", 0, {}, 0},
    {{182}, 1269, kEdit, "ImgShiftMFP_FrontV", "", 0, {}, 0},
    {{136}, 1366, kEdit, "ImgShiftMFP_FrontI", "", 3161, {}, 0},
    {{136}, 1368, kEdit, "ImgShiftMFP_FrontO", "", 3163, {}, 0},
    {{182}, 1250, kRadio, "ImgShiftMFP_BackH_op", "ImgShiftMFP_BackL", 0, {}, 0},
    {{182}, 1251, kRadio, "ImgShiftMFP_BackH_op", "ImgShiftMFP_BackR", 0, {}, 0},
    {{182}, 1265, kEdit, "ImgShiftMFP_BackH", "", 0, {}, 0},
    {{182}, 1252, kRadio, "ImgShiftMFP_BackV_op", "ImgShiftMFP_BackT", 0, {}, 0},
    {{182}, 1253, kRadio, "ImgShiftMFP_BackV_op", "ImgShiftMFP_BackB", 0, {}, 0},
    {{182}, 1363, kEdit, "ImgShiftMFP_BackV", "", 0, {}, 0},
    {{136}, 1369, kEdit, "ImgShiftMFP_BackI", "", 3162, {}, 0},
    {{136}, 1371, kEdit, "ImgShiftMFP_BackO", "", 3164, {}, 0},
    {{182}, 1607, kCheck, "ImgShiftMFP_Auto", "", 0, {}, 0},
    {{163}, 1892, kRadio, "PrintPosition", "PrnPos_TopEdge", 1891, {}, 0},
    {{163}, 1893, kRadio, "PrintPosition", "PrnPos_Center", 1891, {}, 0},
    {{163}, 1894, kRadio, "PrintPosition", "PrnPos_BackEdge", 1891, {}, 0},
    {{110, 202}, 1026, kCheck, "Staple", "", 2197, {}, 0},
    {{110, 202}, 1047, kCombo, "Staple_op", "", 0, {}, 0},
    {{110, 202}, 1029, kCheck, "HolePunch", "", 2198, {}, 0},
    {{110, 202}, 1050, kCombo, "HolePunch_op", "", 0, {}, 0},
    {{110, 202}, 1780, kCheck, "CenterStaple", "", 2200, {}, 0},
    {{110, 202}, 1781, kCheck, "CenterErase", "", 2201, {}, 0},
    {{110, 202}, 1179, kCombo, "OutputTray", "", 2204, {}, 0},
    {{110, 202}, 1144, kCombo, "OutputOrder", "", 2205, {}, 0},
    {{110, 202}, 1037, kCheck, "Folding", "", 2199, {}, 0},
    {{110, 202}, 1053, kCombo, "Folding_op", "", 0, {}, 0},
    {{110, 202}, 1044, kCheck, "Trim", "", 2202, {}, 0},
    {{110, 202}, 1182, kCheck, "DivideOutput", "", 2203, {}, 0},
    {{110, 202}, 1184, kEdit, "DivideFinish", "", 0, {}, 0},
    {{110, 202}, 1183, kCheck, "PileMode", "", 2207, {}, 0},
    {{110, 202}, 1055, kCheck, "Tandem", "", 2208, {}, 0},
    {{110, 202}, 2304, kCheck, "PerfectBinding", "", 2303, {}, 0},
    {{110, 202}, 2305, kButton, "SetPerfectBinding", "", 0, {}, 0},
    {{101, 201}, 2306, kCheck, "TABImageShift", "", 0, {}, 0},
    {{101, 201}, 2307, kButton, "SetTABImageShift", "", 0, {}, 0},
    {{110, 202}, 2118, kCombo, "PaperArrangement", "", 2206, {}, 0},
    {{113}, 1148, kCheck, "FrontCover", "", 1217, {}, 0},
    {{113}, 1305, kCombo, "FrontCover_op", "", 1217, {}, 0},
    {{113}, 1311, kCombo, "FCoverTray", "", 1151, {}, 0},
    {{113}, 1150, kCheck, "BackCover", "", 1152, {}, 0},
    {{113}, 1314, kCombo, "BackCover_op", "", 1152, {}, 0},
    {{113}, 1316, kCombo, "BCoverTray", "", 1153, {}, 0},
    {{113}, 1214, kCheck, "OHP_Interleave", "", 1154, {}, 0},
    {{113}, 1320, kCombo, "OHP_Interleave_op", "", 1154, {}, 0},
    {{113}, 1322, kCombo, "OHPIntTray", "", 1155, {}, 0},
    {{113}, 1159, kCheck, "PerPageSetting", "", 2214, {}, 0},
    {{113}, 1222, kCombo, "PerPageSetting_op", "", 0, {}, 0},
    {{113}, 1215, kButton, "PerPageEdit", "", 0, {}, 0},
    {{113}, 1216, kCheck, "PIFrontCover", "", 2277, {}, 0},
    {{113}, 1325, kCombo, "PIFrontCover_op", "", 0, {}, 0},
    {{113}, 1157, kCheck, "PIBackCover", "", 2278, {}, 0},
    {{113}, 1328, kCombo, "PIBackCover_op", "", 0, {}, 0},
    {{137}, 1092, kCombo, "PerPageListName", "", 0, {}, 0},
    {{137}, 1095, kButton, "PerPageListNameEdit", "", 0, {}, 0},
    {{137}, 1102, kButton, "PerPageListAdd", "", 0, {}, 0},
    {{137}, 1098, kButton, "PerPageListDelete", "", 0, {}, 0},
    {{137}, 1109, kButton, "PerPageTabPaperSetting", "", 0, {}, 0},
    {{137}, 1614, kEdit, "PerPageNumber", "", 0, {}, 0},
    {{137}, 2300, kEdit, "PerPageInsertPage", "", 2545, {}, 0},
    {{137}, 1107, kButton, "PerPagePunchSetting", "", 2546, {}, 0},
    {{137}, 1100, kButton, "PerPageStapleSetting", "", 2538, {}, 0},
    {{137}, 1610, kCombo, "PerPageSettingChange", "", 0, {}, 0},
    {{137}, 1676, kCombo, "PerPageTabPosition", "", 0, {}, 0},
    {{137}, 1146, kEdit, "PerPageCaption", "", 0, {}, 0},
    {{137}, 1620, kButton, "PerPageCaptionDetail", "", 0, {}, 0},
    {{138}, 1626, kEdit, "PerPageEditListName", "", 0, {}, 0},
    {{139}, 1050, kCombo, "PerPagePunch", "", 0, {}, 0},
    {{153}, 1047, kCombo, "PerPageStaple", "", 0, {}, 0},
    {{140}, 1000, kCombo, "TabPaperPaperSize", "", 0, {}, 0},
    {{140}, 1002, kCombo, "TabPaperNumofTab", "", 0, {}, 0},
    {{140}, 1645, kEdit, "TabPaperSpaceAbove", "", 0, {}, 0},
    {{140}, 1650, kEdit, "TabPaperSpaceBelow", "", 0, {}, 0},
    {{140}, 1654, kEdit, "TabPaperGap", "", 0, {}, 0},
    {{140}, 1656, kEdit, "TabPaperTextPosition", "", 0, {}, 0},
    {{141}, 1664, kCombo, "TabTextOrientation", "", 0, {}, 0},
    {{141}, 1665, kCombo, "TabTextPositionV", "", 0, {}, 0},
    {{141}, 1004, kCombo, "TabTextPositionH", "", 0, {}, 0},
    {{141}, 1669, kCombo, "TabTextFontName", "", 0, {}, 0},
    {{141}, 1671, kCombo, "TabTextFontStyle", "", 0, {}, 0},
    {{141}, 1672, kEdit, "TabTextFontSize", "", 0, {}, 0},
    {{137}, 1539, kColumn, "PerPageSettingList", "", 0, {}, 0},
    {{137}, 1610, kColumn, "PerPageListPrintType", "", 0, {}, 0},
    {{137}, 1610, kColumn, "PerPageListTabPaper", "", 0, {}, 0},
    {{137}, 1610, kColumn, "PerPageListPaperSrc", "", 0, {}, 0},
    {{137}, 1610, kColumn, "PerPageListStaple", "", 0, {}, 0},
    {{137}, 1610, kColumn, "PerPageListStapleEnd", "", 0, {}, 0},
    {{137}, 1610, kColumn, "PerPageListHolePunch", "", 0, {}, 0},
    {{104, 204}, 1208, kCheck, "Watermark", "", 0, {}, 0},
    {{104, 204}, 1280, kList, "Watermark_op", "", 0, {}, 0},
    {{104, 204}, 1255, kButton, "WM_AddEdit", "", 0, {}, 0},
    {{111}, 1056, kCheck, "WM_Transparent", "", 0, {}, 0},
    {{111}, 1054, kCheck, "WM_FirstPage", "", 0, {}, 0},
    {{111}, 1234, kCheck, "WM_Repeat", "", 0, {}, 0},
    {{104, 204}, 1202, kCheck, "HeaderFooter", "", 2194, {}, 0},
    {{104, 204}, 1162, kButton, "HeaderFooterDetail", "", 0, {}, 0},
    {{104, 204}, 2338, kCheck, "Numbering", "", 2340, {}, 0},
    {{104, 204}, 2339, kButton, "NumberingDetail", "", 0, {}, 0},
    {{104, 204}, 1164, kCheck, "CopyProtect", "", 2191, {}, 0},
    {{104, 215}, 3175, kCombo, "CopyProtect_op", "", 3176, {}, 0},
    {{104, 204}, 1166, kButton, "CopyProtectDetail", "", 0, {}, 0},
    {{104, 204}, 1205, kCheck, "Overlay", "", 1219, {}, 0},
    {{104, 204}, 1326, kList, "Overlay_op", "", 1219, {}, 0},
    {{104, 204}, 1276, kCheck, "Ovl_Create", "", 2533, {}, 0},
    {{104}, 3104, kCombo, "Overlay_Switch", "", 3105, {}, 0},
    {{3108}, 3114, kCheck, "DevOvlSurfacePrint", "", 0, {}, 0},
    {{3108}, 3116, kCombo, "DevOvlSurfaceSelName", "", 0, {}, 0},
    {{3108}, 3119, kCombo, "DevOvlSurfaceSelColor", "", 0, {}, 0},
    {{3108}, 3121, kEdit, "DevOvlSurfaceSelDensity", "", 3259, {}, 0},
    {{3108}, 3125, kCombo, "DevOvlSurfaceSelPlacement", "", 0, {}, 0},
    {{3108}, 3126, kCheck, "DevOvlBackPrint", "", 0, {}, 0},
    {{3108}, 3128, kCombo, "DevOvlBackSelName", "", 0, {}, 0},
    {{3108}, 3131, kCombo, "DevOvlBackSelColor", "", 0, {}, 0},
    {{3108}, 3133, kEdit, "DevOvlBackSelDensity", "", 3260, {}, 0},
    {{3108}, 3137, kCombo, "DevOvlBackSelPlacement", "", 0, {}, 0},
    {{3108}, 3138, kCheck, "DevOvlSameSurface", "", 0, {}, 0},
    {{3108}, 3140, kCombo, "DevOvlPages", "", 0, {}, 0},
#ifndef KIT_S
    {{104, 204, 195}, 1143, kButton, "Ovl_ManageForm", "", 1197, {}, 0},
    {{104, 204, 195}, 1210, kButton, "Ovl_Download", "", 1192, {}, 0},
#endif
#ifdef KIT_S
    {{104, 204}, 1277, kButton, "Ovl_Browse", "", 0, {}, 0},
    {{104, 204}, 1279, kButton, "Ovl_Info", "", 0, {}, 0},
#endif
    {{104}, 3107, kButton, "Ovl_hostDevice_Info", "", 0, {}, 0},
    {{104, 204}, 1278, kButton, "Ovl_Del", "", 0, {}, 0},
    {{104, 204}, 1272, kCombo, "Ovl_Pages", "", 0, {}, 0},
    {{104, 204}, 1275, kCombo, "Ovl_Placement", "", 0, {}, 0},
    {{212}, 3168, kCheck, "Ovl_OtherPages", "", 0, {}, 0},
    {{111}, 1677, kEdit, "WM_Name", "", 0, {}, 0},
    {{111}, 1678, kEdit, "WM_String", "", 0, {}, 0},
    {{111}, 1602, kButton, "WM_Add", "", 0, {}, 0},
    {{111}, 1684, kButton, "WM_Delete", "", 0, {}, 0},
    {{111}, 1350, kCombo, "WM_Font", "", 0, {}, 0},
    {{111}, 1352, kCombo, "WM_Style", "", 0, {}, 0},
    {{111}, 1351, kCombo, "WM_Color", "", 0, {}, 0},
    {{111}, 1689, kEdit, "WM_Size", "", 0, {}, 0},
    {{111}, 1692, kCombo, "WM_Box", "", 0, {}, 0},
    {{111}, 1443, kEdit, "WM_Pos_X", "", 0, {}, 0},
    {{111}, 1447, kEdit, "WM_Pos_Y", "", 0, {}, 0},
    {{111}, 1342, kButton, "WM_Pos_Center", "", 0, {}, 0},
    {{111}, 1344, kEdit, "WM_Angle", "", 0, {}, 0},
    {{111}, 1581, kCheck, "WM_Sharing", "", 0, {}, 0},
    {{193}, 1706, kCombo, "NME_Type", "", 2539, {}, 0},
    {{193}, 1708, kCombo, "NME_PagetoPrint", "", 2540, {}, 0},
    {{193}, 1714, kEdit, "NME_StartNumber", "", 2541, {}, 0},
    {{193}, 1039, kCombo, "NME_Color", "", 2542, {}, 0},
    {{193}, 2342, kCombo, "NME_Density", "", 2543, {}, 0},
    {{}, 1579, kCheck, "HF_Numbering", "", 0, {}, 0},
    {{}, 1706, kCombo, "HF_Type", "", 0, {}, 0},
    {{}, 1708, kCombo, "HF_PagetoPrint", "", 0, {}, 0},
    {{}, 1714, kEdit, "HF_StartNumber", "", 0, {}, 0},
    {{}, 1039, kCombo, "HF_Color", "", 0, {}, 0},
    {{185}, 2247, kCheck, "HFE_PrintHeader", "", 2283, {}, 0},
    {{185}, 2248, kCheck, "HFE_PrintFooter", "", 2284, {}, 0},
    {{185}, 2255, kCombo, "HFE_TextColor", "", 2285, {}, 0},
    {{185}, 2565, kCombo, "HFE_HeaderPosition", "", 2571, {}, 0},
    {{185}, 2567, kCombo, "HFE_FooterPosition", "", 2572, {}, 0},
    {{144}, 1720, kCheck, "CP_StampText", "", 0, {}, 0},
    {{144}, 1721, kRadio, "CP_StampType", "CP_FixedStamp", 0, {}, 0},
    {{144}, 1722, kRadio, "CP_StampType", "CP_RecordStamp", 0, {}, 0},
    {{144}, 1727, kCombo, "CP_FixedStamp_op", "", 0, {}, 0},
    {{144}, 1709, kCombo, "CP_RegistStamp_op", "", 0, {}, 0},
    {{144}, 1723, kCheck, "CP_DateTime", "", 0, {}, 0},
    {{144}, 1726, kCheck, "CP_SerialNumber", "", 0, {}, 0},
    {{144}, 1728, kCombo, "CP_Color", "", 0, {}, 0},
    {{144}, 1731, kCombo, "CP_Pattern", "", 0, {}, 0},
    {{144}, 1736, kCombo, "CP_PatternSize", "", 0, {}, 0},
    {{144}, 1738, kCombo, "CP_PatternOverWrite", "", 0, {}, 0},
    {{144}, 1745, kCombo, "CP_Angle", "", 0, {}, 0},
    {{127}, 1564, kButton, "OvlForm_Add", "", 0, {}, 0},
    {{127}, 1565, kButton, "OvlForm_AddAll", "", 0, {}, 0},
    {{127}, 1566, kButton, "OvlForm_Remove", "", 0, {}, 0},
    {{127}, 1569, kButton, "OvlForm_New", "", 0, {}, 0},
    {{127}, 1572, kEdit, "OvlForm_FileName", "", 0, {}, 0},
    {{127}, 1574, kEdit, "OvlForm_FormName", "", 0, {}, 0},
    {{127}, 1619, kCombo, "OvlForm_Location", "", 1643, {}, 0},
    {{105, 205}, 1833, kCombo, "SelectColor", "", 2280, {}, 0},
    {{105, 205}, 1835, kCombo, "TwoColors", "", 0, {}, 0},
    {{105, 205}, 1060, kRadio, "SelectColor_RB", "FullColor", 0, {}, 0},
    {{105, 205}, 1061, kRadio, "SelectColor_RB", "Grayscale", 0, {}, 0},
    {{105, 205}, 1295, kButton, "ColorAdjustment", "", 0, {}, 0},
    {{105, 205}, 1028, kList, "ColorSetting", "", 1117, {}, 0},
    {{105, 205}, 1007, kButton, "Color_Detail", "", 1119, {}, 0},
    {{105, 205}, 1013, kCombo, "Resolution", "", 1297, {}, 0},
    {{105, 205}, 1307, kCombo, "Pattern", "", 0, {}, 0},
    {{105, 205}, 1300, kCombo, "ImageCompression", "", 2544, {}, 0},
    {{105, 205}, 1298, kCheck, "GlossyMode", "", 2213, {}, 0},
#ifdef KIT_S
    {{105, 205}, 1009, kCheck, "Dnst_TonerSave", "", 0, {}, 0},
    {{105, 205}, 2350, kCheck, "Dnst_DraftPrint", "", 0, {}, 0},
    {{105, 205}, 2344, kCheck, "Smoothing", "", 0, {}, 0},
    {{105, 205}, 2345, kCombo, "Smoothing_op", "", 0, {}, 0},
    {{105, 205}, 2352, kCheck, "Thinning", "", 0, {}, 0},
    {{105, 205}, 2353, kCombo, "Thinning_op", "", 0, {}, 0},
#endif
#ifndef KIT_S
    {{105, 205}, 1009, kCheck, "TonerSave", "", 1167, {}, 0},
#endif
    {{196, 105, 205, 2531}, 2355, kCheck, "PrintWithBlack", "", 2354, {}, 0},
    {{196, 105, 205, 2531}, 2356, kCombo, "PrintWithBlack_op", "", 0, {}, 0},
    {{105}, 3156, kCheck, "AutoTrapping", "", 3159, {}, 0},
    {{105}, 3157, kCheck, "BlackOverPrint", "", 3160, {}, 0},
    {{105}, 3158, kCombo, "BlackOverPrint_op", "", 0, {}, 0},
    {{105, 205}, 2256, kCheck, "Point4Character", "", 2257, {}, 0},
    {{105, 205}, 2258, kCheck, "DiminBarcode", "", 2259, {}, 0},
    {{105, 205}, 1310, kCheck, "ColorSeparation", "", 1168, {}, 0},
    {{105, 205}, 1301, kButton, "FontSetting", "", 0, {}, 0},
    {{146, 147}, 1453, kEdit, "ColAdj_Brightness", "", 2231, {1454, 1455, 1452, 1733, 1456, 1457}, 0},
    {{146, 147}, 1459, kEdit, "ColAdj_Contrast", "", 2232, {}, 0},
    {{146, 147}, 1478, kEdit, "ColAdj_Saturation", "", 2233, {}, 0},
    {{146}, 1740, kRadio, "ColAdj_Object", "ColAdj_AllObject", 0, {}, 0},
    {{146}, 1741, kRadio, "ColAdj_Object", "ColAdj_EachObject", 0, {}, 0},
    {{146}, 1739, kList, "ColAdj_EachObject_op", "", 0, {}, 0},
    {{146, 147}, 1744, kCombo, "ColAdj_ColorMatchType", "", 2281, {}, 0},
    {{148}, 1756, kEdit, "ColAdj_Cyan", "", 2226, {}, 0},
    {{148}, 1761, kEdit, "ColAdj_Magenta", "", 2226, {}, 0},
    {{148}, 1771, kEdit, "ColAdj_Yellow", "", 2226, {}, 0},
    {{148}, 1487, kEdit, "ColAdj_Black", "", 2226, {}, 0},
    {{146, 149}, 1777, kCombo, "ColAdj_PureBlack", "", 2282, {}, 0},
    {{146, 149}, 1748, kCombo, "ColAdj_Screen", "", 0, {}, 0},
    {{146, 149}, 1752, kCombo, "ColAdj_Smoothing", "", 2221, {}, 0},
    {{146, 162}, 1886, kCombo, "ColAdj_MatchBalance", "", 0, {}, 0},
    {{146, 162}, 1888, kCombo, "ColAdj_ScreenSmooth", "", 0, {}, 0},
    {{125}, 1634, kCombo, "RGBProf", "", 1636, {}, 0},
    {{122, 123, 124, 128}, 1504, kCombo, "Img_RGBProf", "", 1503, {}, 0},
    {{122, 123, 124, 125, 128}, 1354, kCombo, "Img_RGBColorMatch", "", 1402, {}, 0},
    {{122, 123, 128}, 1335, kCombo, "Img_RGBGray", "", 1403, {}, 0},
    {{128}, 1599, kCombo, "Img_Destination", "", 1601, {}, 0},
    {{122, 123, 124, 125, 128}, 1332, kCombo, "Img_Halftone", "", 1505, {}, 0},
    {{122, 123, 124, 128}, 1509, kCombo, "Text_RGBProf", "", 1508, {}, 0},
    {{122, 123, 124, 125, 128}, 1353, kCombo, "Text_RGBColorMatch", "", 1400, {}, 0},
    {{122, 123, 124, 125, 128}, 1334, kCombo, "Text_RGBGray", "", 1401, {}, 0},
    {{128}, 1592, kCombo, "Text_Destination", "", 1594, {}, 0},
    {{122, 123, 124, 125, 128}, 1330, kCombo, "Text_Halftone", "", 1510, {}, 0},
    {{122, 123, 124, 125}, 1477, kRadio, "Graphics", "Graph_MatchImage", 0, {}, 0},
    {{122, 123, 124, 125}, 1475, kRadio, "Graphics", "Graph_MatchText", 0, {}, 0},
    {{128}, 1513, kCombo, "Graph_RGBProf", "", 1512, {}, 0},
    {{128}, 1516, kCombo, "Graph_RGBColorMatch", "", 1515, {}, 0},
    {{128}, 1519, kCombo, "Graph_RGBGray", "", 1518, {}, 0},
    {{128}, 1584, kCombo, "Graph_Destination", "", 1587, {}, 0},
    {{128}, 1522, kCombo, "Graph_Halftone", "", 1521, {}, 0},
    {{2506, 2505}, 2509, kCheck, "Img_Edge", "", 2513, {}, 0},
    {{2506, 2505}, 2510, kCheck, "Text_Edge", "", 2514, {}, 0},
    {{2506, 2505}, 2511, kCheck, "Graph_Edge", "", 2515, {}, 0},
#ifndef KIT_S
    {{122, 124, 128}, 1524, kCombo, "SimulationProf", "", 1482, {}, 0},
    {{122, 124, 128}, 1526, kCheck, "MatchPaperColor", "", 1527, {}, 0},
    {{122, 124, 128}, 1627, kCombo, "Simu_CMYKGray", "", 1629, {}, 0},
    {{122}, 1525, kCombo, "DestinationProf", "", 1486, {}, 0},
    {{122, 124, 128}, 1528, kButton, "ManageProfile", "", 1529, {}, 0},
    {{122, 124, 128}, 1393, kButton, "Profile_Download", "", 1530, {}, 0},
    {{126}, 1534, kButton, "Prof_Add", "", 0, {}, 0},
    {{126}, 1535, kButton, "Prof_AddAll", "", 0, {}, 0},
    {{126}, 1536, kButton, "Prof_Remove", "", 0, {}, 0},
    {{126}, 1540, kButton, "Prof_New", "", 0, {}, 0},
    {{126}, 1543, kEdit, "Prof_FileName", "", 0, {}, 0},
    {{126}, 1545, kEdit, "Prof_ProfName", "", 0, {}, 0},
    {{126}, 1624, kCombo, "Prof_Location", "", 1640, {}, 0},
    {{2524}, 1536, kButton, "Prof_Remove", "", 0, {}, 0},
    {{2524}, 1540, kButton, "Prof_New", "", 0, {}, 0},
    {{2524}, 1543, kEdit, "Prof_FileName", "", 0, {}, 0},
    {{2524}, 1545, kEdit, "Prof_ProfName", "", 0, {}, 0},
    {{2524}, 1624, kCombo, "Prof_Location", "", 1640, {}, 0},
#endif
    {{129}, 1355, kRadio, "ICM_Method", "ICM_Host", 1464, {}, 0},
    {{129}, 1356, kRadio, "ICM_Method", "ICM_Printer", 1464, {}, 0},
    {{129}, 1357, kRadio, "ICM_Method", "ICM_PrinterCalib", 1464, {}, 0},
    {{129}, 1358, kRadio, "ICM_Intent", "ICM_Pictures", 0, {}, 0},
    {{129}, 1359, kRadio, "ICM_Intent", "ICM_Graphics", 0, {}, 0},
    {{129}, 1360, kRadio, "ICM_Intent", "ICM_Proof", 0, {}, 0},
    {{129}, 1361, kRadio, "ICM_Intent", "ICM_Match", 0, {}, 0},
    {{121}, 1491, kCombo, "FontDownload", "", 0, {}, 0},
    {{121}, 1492, kCheck, "FontSubstitute", "", 0, {}, 0},
#ifdef KIT_S
    {{121}, 1283, kCheck, "PrinterFont", "", 0, {}, 0},
    {{121}, 1499, kCheck, "TrueTypeFont", "", 0, {}, 0},
#endif
    {{161}, 1866, kCheck, "UserAuthentication", "", 0, {}, 0},
    {{161}, 1867, kButton, "UserAuthenticationSetting", "", 0, {}, 0},
    {{161}, 1229, kCheck, "AccountTrack", "", 0, {}, 0},
    {{161}, 1220, kButton, "AccountTrackSetting", "", 0, {}, 0},
    {{161}, 1875, kEdit, "DepartmentPassword", "", 0, {}, 0},
    {{187, 206}, 1218, kCheck, "EmailNotify", "", 2501, {}, 0},
    {{187, 206}, 1880, kEdit, "EmailAddress", "", 0, {}, 0},
    {{2171}, 1871, kRadio, "UserAuthentication_RB", "PublicUser", 0, {}, 0},
    {{2171}, 1872, kRadio, "UserAuthentication_RB", "RecipientUser", 0, {}, 0},
    {{158}, 1874, kEdit, "RecipientUserName", "", 0, {}, 0},
    {{158}, 2028, kEdit, "RecipientPassword", "", 0, {}, 0},
    {{160}, 1870, kEdit, "DepartmentName", "", 0, {}, 0},
    {{160}, 2029, kEdit, "DepartmentPassword", "", 0, {}, 0},
    {{156, 207}, 1081, kCombo, "OptionSetting", "", 2502, {1079}, 0},
    {{156, 207}, 1844, kTrayMedia, "MediaTypeList_Tray", "", 0, {}, 0},
    {{156, 207}, 1847, kButton, "MediaTypeInfoSetting", "", 0, {}, 0},
    {{156, 207}, 1062, kButton, "RefreshOption", "", 0, {}, 0},
    {{156, 207}, 1858, kButton, "AcquisitionSetting", "", 0, {}, 0},
    {{156, 207}, 2187, kCheck, "EncryptionKey", "", 0, {}, 0},
    {{156, 207}, 2188, kEdit, "EncryptionKey_op", "", 0, {}, 0},
    {{156, 207}, 1841, kCombo, "Cordalis", "", 0, {}, 0},
    {{156, 207}, 1842, kButton, "StartUp", "", 0, {}, 0},
    {{155, 165, 166}, 1860, kCombo, "MediaType_Size", "", 0, {}, 0},
    {{155, 165, 166}, 1862, kCombo, "MediaType_Orientation", "", 0, {}, 0},
    {{155, 165, 166}, 1003, kCombo, "MediaType_Paper", "", 0, {}, 0},
    {{155, 165, 166}, 1086, kCombo, "MediaType_Weight", "", 0, {}, 0},
    {{155, 165, 166}, 1091, kCombo, "MediaType_Color", "", 0, {}, 0},
    {{155, 165, 166}, 1094, kCombo, "MediaType_Hole", "", 0, {}, 0},
    {{154}, 1851, kCheck, "AutoAcquisition", "", 0, {}, 0},
    {{154}, 1852, kRadio, "DestCustomize", "DestPrinterPort", 0, {}, 0},
    {{154}, 1855, kRadio, "DestCustomize", "DestPrinterName", 0, {}, 0},
    {{154}, 1857, kEdit, "DestPrinterName_op", "", 0, {}, 0},
    {{154}, 3282, kEdit, "PVRADrvUserPassword", "", 3283, {}, 0},
    {{157, 208}, 1106, kCheck, "DisplayConstMsg", "", 0, {}, 0},
    {{157, 208}, 1238, kCheck, "UseServerForm", "", 0, {}, 0},
    {{157, 208}, 1864, kCheck, "FirstSheetAll", "", 0, {}, 0},
    {{157, 208}, 1863, kCheck, "HardSecurityMode", "", 0, {}, 0},
#ifdef KIT_S
    {{157, 208}, 2574, kCheck, "ConfirmFaxNumber", "", 0, {}, 0},
#endif
    {{156, 207}, 2189, kCheck, "VerifyAuthentic", "", 0, {}, 0},
    {{156, 207}, 2190, kCheck, "PopupAuthenticDlg", "", 0, {}, 0},
#ifndef KIT_S
    {{157, 208}, 2583, kCheck, "FixSecurePrint", "", 2584, {}, 0},
    {{157, 208}, 2585, kCheck, "PopupUserSettingDlg", "", 2586, {}, 0},
#endif
    {{115}, 1547, kList, "CustomPaperList", "", 0, {}, 0},
    {{115}, 1549, kButton, "Paper_Add", "", 1548, {}, 0},
    {{115}, 1550, kButton, "Paper_Del", "", 0, {}, 0},
    {{115}, 1553, kEdit, "Paper_Name", "", 0, {}, 0},
    {{115}, 1555, kEdit, "Paper_Width", "", 0, {}, 0},
    {{115}, 1559, kEdit, "Paper_Length", "", 0, {}, 0},
    {{115}, 1240, kRadio, "Paper_Unit", "Paper_MM", 0, {}, 0},
    {{115}, 1241, kRadio, "Paper_Unit", "Paper_Inch", 0, {}, 0},
    {{168}, 1904, kCheck, "EditEasy_Sharing", "", 1927, {}, 0},
    {{168}, 1911, kButton, "EditEasy_Import", "", 1929, {}, 0},
    {{167}, 1904, kCheck, "SaveEasy_Sharing", "", 1995, {}, 0},
    {{2145}, 2147, kRadio, "CPE_CompositeMethod", "CPE_CopyProtect", 0, {}, 0},
    {{2145}, 2148, kRadio, "CPE_CompositeMethod", "CPE_Stamp", 0, {}, 0},
    {{2090, 2145, 192}, 2157, kCombo, "CPE_CP_Color", "", 0, {}, 0},
    {{2103, 2145}, 2105, kCombo, "CPE_SS_Color", "", 0, {}, 0},
    {{104, 204}, 2113, kCheck, "DateTime", "", 2192, {}, 0},
    {{104, 204}, 2114, kCheck, "PageNumber", "", 2193, {}, 0},
    {{2055}, 2064, kCombo, "DPE_DateTimeColor", "", 0, {}, 0},
    {{2055, 191}, 2240, kEdit, "DPE_PageNumStartPage", "", 2236, {}, 0},
    {{2055, 191, 2551}, 2241, kEdit, "DPE_PageNumStartNum", "", 0, {}, 0},
    {{2055}, 2550, kButton, "DPE_PageNumStartNum2Edit", "", 0, {}, 0},
    {{2551}, 2553, kCombo, "DPE_PN_PageNumFormat", "", 0, {}, 0},
    {{2551}, 2555, kEdit, "DPE_PN_ChapterNum", "", 2558, {}, 0},
    {{2055, 191}, 2237, kCheck, "DPE_DateTime", "", 2195, {}, 0},
    {{2055, 191}, 2238, kCombo, "DPE_DateTimePagetoPrint", "", 0, {}, 0},
    {{2055, 191}, 2239, kCheck, "DPE_PageNumber", "", 2196, {}, 0},
    {{2055}, 2080, kCombo, "DPE_PageNumColor", "", 0, {}, 0},
    {{2126}, 2135, kCheck, "CPE_DistributionNumber", "", 2230, {}, 0},
    {{213}, 3180, kCheck, "CSE_String", "", 0, {}, 0},
    {{213}, 3181, kCombo, "CSE_String_op", "", 0, {}, 0},
    {{213}, 3188, kCheck, "CSE_DistributionNumber", "", 3187, {}, 0},
    {{214}, 3195, kCombo, "CSE_TextAngle", "", 3261, {}, 0},
    {{214}, 3200, kCombo, "CSE_CP_Color", "", 3198, {}, 0},
    {{214}, 3204, kCombo, "CSE_CP_Placement", "", 3202, {}, 0},
    {{214}, 3210, kCombo, "CSE_CP_Effect", "", 3208, {}, 0},
    {{216}, 3216, kEdit, "CSE_CP_Density", "", 3213, {}, 0},
    {{189}, 2268, kCombo, "ColAdj_RGBProf", "", 2518, {}, 0},
    {{189}, 2270, kCombo, "ColAdj_DestinationProf", "", 2519, {}, 0},
    {{189}, 2273, kCombo, "ColAdj_SimulationProf", "", 2271, {}, 0},
    {{189}, 2274, kCheck, "ColAdj_MatchPaperColor", "", 2520, {}, 0},
    {{189}, 2276, kCombo, "ColAdj_Simu_CMYKGray", "", 2521, {}, 0},
    {{2308}, 2311, kCombo, "PBCoverMode", "", 0, {}, 0},
    {{2308}, 2313, kCombo, "PBCoverTray", "", 0, {}, 0},
    {{2308}, 2314, kCheck, "PBCoverDuplex", "", 2315, {}, 0},
    {{2308}, 2316, kCheck, "PBCoverTriming", "", 0, {}, 0},
    {{2308}, 2319, kEdit, "PBSpinWidth", "", 2317, {}, 0},
    {{2322}, 2325, kEdit, "TABImageShiftValue", "", 0, {}, 0},
    {{157, 208}, 2266, kCheck, "EMFSpool", "", 2503, {}, 0},
    {{}, 0, 0, "", "", 0, {}, 0},
};

namespace {
// The closing row with the empty key is not counted. That row must stay last, because the walks
// over the table stop at the first empty szFeature and not at this number.
constexpr int kRowCount = int(sizeof(g_FeatureItemTable) / sizeof(g_FeatureItemTable[0])) - 1;
#if defined(KIT_S)
// The row count differs between the two builds because of the KIT_S blocks in the table. Adding or
// removing a row outside those blocks means changing both numbers, while a row inside a block
// changes only the number of its own build.
static_assert(kRowCount == 416);
#else
static_assert(kRowCount == 428);
#endif

// The binding-edge row and item are looked up by this control id because their key changes at run
// time. This works only while a single row of the table carries the id; a second one would be
// hidden behind the first.
constexpr INT32 kBindingEdgeControl = 1046;
// The key the row has in the table as written. ResetConstraintItemIndices puts it back after
// SetBindingEdgeItemKey has stored one of the longer keys.
constexpr char kBindingEdgeBuiltInKey[] = "BindingEdge";

// Key comparisons here go through the model's own name comparison instead of strcmp, so that they
// agree with the lookup in FactsOf. BuildConstraintItemTable depends on that agreement for the
// size of its table.
bool Is(LPCSTR a, LPCSTR b) { return ModelNameEquals(a, b); }

// The binding-edge item, cached together with the table it was found in so
// that a table built later is searched again.
const ConstraintItem* g_pBindingEdgeTable = nullptr;
// Stays -1 both before a search and after one that found nothing. The two cases are told apart by
// g_pBindingEdgeTable, which equals the current table once that table has been searched.
int g_nBindingEdgeItem = -1;

// Built-in binding lists for a model whose data names no order of its own.
#define BE(key, value) {INT32(sizeof(FeatureOption)), key, value, 0, 0, 0, {}}
// The values of this list and of the landscape list come from one numbering without overlap:
// portrait uses 0, 1, 6 and 7, landscape uses 2 to 5. A stored value thus names its edge without
// the orientation. The empty last entry ends the list.
const FeatureOption kPortraitBinding[] = {BE("LongEdgeLeft", 0), BE("LongEdgeRight", 1), BE("ShortEdgeTop", 6),
                                          BE("ShortEdgeBottom", 7), {}};
// The short and long edges change places against the portrait list: here the long edges are top
// and bottom (2 and 3) and the short ones left and right (4 and 5).
const FeatureOption kLandscapeBinding[] = {BE("LongEdgeTop", 2), BE("LongEdgeBottom", 3), BE("ShortEdgeLeft", 4),
                                           BE("ShortEdgeRight", 5), {}};
#undef BE

// A list counts as empty when its first key is empty, so the caller must pass a real list and not
// null. The cast only makes the built-in list fit the non-const pOptions field; nothing is copied,
// and the item points straight at the list returned here.
FeatureOption* ListOrBuiltIn(FeatureOption* list, const FeatureOption* builtIn) {
  return list[0].szKey[0] ? list : const_cast<FeatureOption*>(builtIn);
}

// The model's option list of a feature key; the first matching line wins.
struct ModelListRow {
  const char* feature;
  // The model table keeps its lists as untyped pointers, so each row holds a pointer to the member
  // rather than the list itself. The list is read only when an item is built, which lets this
  // constant table serve whichever model is loaded then.
  void* ModelTable::*list;
};
// Several keys may share one list: the seven MediaType keys lead to pMediaTypeList, and
// PerPageStaple shares the list of Staple_op. Their items then hold the same pointer, so a change
// made to an option through one item is seen through the others. The binding-edge keys are not
// here, since SetBindingEdgeItemKey supplies their options.
const ModelListRow kModelLists[] = {
    {"PaperSize", &ModelTable::pPaperSizeList},
    {"OutPaperSize", &ModelTable::pOutPaperSizeList},
    {"InTray", &ModelTable::pInTrayList},
    {"FCoverTray", &ModelTable::pFCoverTrayList},
    {"BCoverTray", &ModelTable::pBCoverTrayList},
    {"OHPIntTray", &ModelTable::pOHPIntTrayList},
    {"PIFrontCover_op", &ModelTable::pPIFrontCoverList},
    {"PIBackCover_op", &ModelTable::pPIBackCoverList},
    {"MediaType", &ModelTable::pMediaTypeList},
    {"MediaType_Tray1", &ModelTable::pMediaTypeList},
    {"MediaType_Tray2", &ModelTable::pMediaTypeList},
    {"MediaType_Tray3", &ModelTable::pMediaTypeList},
    {"MediaType_Tray4", &ModelTable::pMediaTypeList},
    {"MediaType_LCT", &ModelTable::pMediaTypeList},
    {"MediaType_Manual", &ModelTable::pMediaTypeList},
    {"Resolution", &ModelTable::pResolutionList},
    {"Combination_op", &ModelTable::pCombinationList},
    {"Staple_op", &ModelTable::pStapleList},
    {"PerPageStaple", &ModelTable::pStapleList},
    {"HolePunch_op", &ModelTable::pHolePunchList},
    {"PerPagePunch", &ModelTable::pHolePunchList},
    {"Folding_op", &ModelTable::pFoldingList},
    {"OutputTray", &ModelTable::pOutputTrayList},
    {"OutputOrder", &ModelTable::pOutputOrderList},
    {"Collate", &ModelTable::pCollateList},
    {"OHP_Interleave_op", &ModelTable::pOHPInterleaveList},
    {"PaperArrangement", &ModelTable::pPaperArrangementList},
    {"OutputMethod", &ModelTable::pOutputMethodList},
    {"PerPageListPrintType", &ModelTable::pPerPagePrintTypeList},
    {"PerPageListPaperSrc", &ModelTable::pPerPagePaperSrcList},
    {"PerPageListStaple", &ModelTable::pPerPageStapleList},
    {"MediaTypeList_Tray", &ModelTable::pTrayMediaTypeList},
    {"SelectColor", &ModelTable::pSelectColorList},
    // The print type combo (1-sided, 2-sided, booklet) offers the model's
    // duplex list; the constraint pass marks its options there, where the
    // Layout page looks for them.
    {"DoubleSides", &ModelTable::pDoubleSidesList},
};

// The item-index registers by feature key.
struct Register {
  const char* feature;
  // Names the field of g_CstItemIndex that receives the item's index, so BuildConstraintItemTable
  // can fill any register with one assignment instead of a branch per key.
  INT32 ConstraintItemRegisters::*slot;
};
// A new register needs a field in ConstraintItemRegisters, a row here, and one more -1 in both
// initializers of g_CstItemIndex. Those initializers go by position, with thirteen -1 values for
// the thirteen rows here and a 0 for the flag at the end.
const Register kRegisters[] = {
    {"PaperSize", &ConstraintItemRegisters::PaperSize},
    {"OutPaperSize", &ConstraintItemRegisters::OutPaperSize},
    {"Resolution", &ConstraintItemRegisters::Resolution},
    {"Staple_op", &ConstraintItemRegisters::Staple_op},
    {"HolePunch_op", &ConstraintItemRegisters::HolePunch_op},
    {"UserPaper_Width", &ConstraintItemRegisters::UserPaper_Width},
    {"UserPaper_Length", &ConstraintItemRegisters::UserPaper_Length},
    {"OutUserPaper_Width", &ConstraintItemRegisters::OutUserPaper_Width},
    {"OutUserPaper_Length", &ConstraintItemRegisters::OutUserPaper_Length},
    {"PerPageListStaple", &ConstraintItemRegisters::PerPageListStaple},
    {"PerPageListHolePunch", &ConstraintItemRegisters::PerPageListHolePunch},
    {"ColAdj_Smoothing", &ConstraintItemRegisters::ColAdj_Smoothing},
    {"HeaderFooter", &ConstraintItemRegisters::HeaderFooter},
};

// Rows that get no item on some models, by the model setting that decides.
enum class Omission : uint8_t {
  // The default for a key that has no row in kOmittedKeys, so a feature that is not listed there
  // always gets its item.
  kNever,
  kWithoutNumberingStamp,  // HeaderFooterNumber is not "Number"
  kAlways,
  kMonoWatermark,          // WatermarkColor is "TypeMono"
  kMonoCopyProtect,        // CopyProtectColor is "TypeMono"
  kNoDateTimePageColour,   // DateTimePageColor is "Disable"
  kNoHeaderFooterColour,   // HeaderFooterColor is "Disable"
  kNoSelectColour,         // SelectColorUI is "Disable"
  kMonoColourAdjust,       // Dlg_ColorAdjust is "TYPEnMono"
};
struct OmittedKey {
  const char* feature;
  Omission when;
};
// Omission goes by feature key and not by control, so it takes out every row of that key.
// SelectColor_RB, for example, has two rows, FullColor and Grayscale, and both disappear together
// when the model disables the setting.
const OmittedKey kOmittedKeys[] = {
    {"NME_Type", Omission::kWithoutNumberingStamp},
    {"NME_PagetoPrint", Omission::kWithoutNumberingStamp},
    {"NME_StartNumber", Omission::kWithoutNumberingStamp},
    {"NME_Color", Omission::kWithoutNumberingStamp},
    {"NME_Density", Omission::kAlways},
    {"ColAdj_Saturation", Omission::kAlways},
    {"ColAdj_Cyan", Omission::kAlways},
    {"ColAdj_Magenta", Omission::kAlways},
    {"ColAdj_Yellow", Omission::kAlways},
    {"ColAdj_Black", Omission::kAlways},
    {"WM_Color", Omission::kMonoWatermark},
    {"DevOvlSurfaceSelColor", Omission::kMonoWatermark},
    {"DevOvlBackSelColor", Omission::kMonoWatermark},
    {"CSE_CP_Color", Omission::kMonoCopyProtect},
    {"CPE_CP_Color", Omission::kMonoCopyProtect},
    {"CPE_SS_Color", Omission::kMonoCopyProtect},
    {"DPE_DateTimeColor", Omission::kNoDateTimePageColour},
    {"DPE_PageNumColor", Omission::kNoDateTimePageColour},
    {"HFE_TextColor", Omission::kNoHeaderFooterColour},
    {"SelectColor_RB", Omission::kNoSelectColour},
    {"ColAdj_ColorMatchType", Omission::kMonoColourAdjust},
    {"ColAdj_PureBlack", Omission::kMonoColourAdjust},
};

// Rows whose stop icon shows only where the model offers the feature.
enum class StopIconShown : uint8_t { kAlways, kPaperOption1, kPaperOption2, kTonerSave, kColorSeparation, kOhpInterleave };
// Unlike an omitted row, a row listed this way still gets its item; only the id of its stop icon
// is replaced by 0 when the model lacks the feature.
struct StopIconKey {
  const char* feature;
  StopIconShown when;
};
// The three OHP keys depend on one model flag, so the check box, its option combo and its tray
// combo lose or keep their icons together. TonerSave has a row in the feature table only without
// KIT_S; in the other build its entry here simply matches nothing.
const StopIconKey kStopIconKeys[] = {
    {"PaperOption1", StopIconShown::kPaperOption1},
    {"PaperOption2", StopIconShown::kPaperOption2},
    {"TonerSave", StopIconShown::kTonerSave},
    {"ColorSeparation", StopIconShown::kColorSeparation},
    {"OHP_Interleave", StopIconShown::kOhpInterleave},
    {"OHP_Interleave_op", StopIconShown::kOhpInterleave},
    {"OHPIntTray", StopIconShown::kOhpInterleave},
};

// The row with this key stands for a varying number of items. The key is tested twice during a
// build, through Is when counting and through KeyFacts when filling, and both tests must recognise
// the same rows.
constexpr char kOptionSettingKey[] = "OptionSetting";

// What the tables above say of a feature key, gathered through one index of
// all their keys (compared as the model's names compare) instead of
// comparing the key with each of them. Where a table names a key twice, its
// first row counts, as a search of the table from the top finds it.
struct KeyFacts {
  // The defaults describe a key that none of the tables mentions: it is kept, its stop icon is
  // shown, it has no list from the model and it fills no register.
  Omission omission = Omission::kNever;
  StopIconShown stopIcon = StopIconShown::kAlways;
  // With -1 OptionListOf goes on to the built-in lists. Any other value settles the matter, even
  // if the model's list turns out to be null.
  int modelList = -1;    // row of kModelLists
  int registerRow = -1;  // row of kRegisters
  // Set for the row that is expanded into one item per device option. Such a row takes neither its
  // key nor its options from the feature table.
  bool optionSetting = false;
};

// Answers from an index that is built on the first call and kept from then on. For example,
// Staple_op stands at position 17 of the gathered keys as row 17 of kModelLists, and at position
// 37 as row 3 of kRegisters (34 list rows come first). The result is modelList 17 and registerRow
// 3, with the other fields at their defaults.
KeyFacts FactsOf(LPCSTR feature) {
  enum Table : uint32_t { kModelList, kRegister, kOmitted, kStopIcon, kOptionSetting };
  struct Said {
    const char* feature;
    Table table;
    // The row within its own table, starting again at 0 for each table, and not the position in
    // the gathered vector.
    uint32_t row;
  };
  // The tables are constant, so gathering their keys once is enough. Only pointers to the keys are
  // stored, which stay valid because the keys are string literals. A further table needs its own
  // loop here, a value in Table and a case in the switch below.
  static const std::vector<Said> said = [] {
    std::vector<Said> v;
    for (size_t i = 0; i < std::size(kModelLists); ++i) v.push_back({kModelLists[i].feature, kModelList, uint32_t(i)});
    for (size_t i = 0; i < std::size(kRegisters); ++i) v.push_back({kRegisters[i].feature, kRegister, uint32_t(i)});
    for (size_t i = 0; i < std::size(kOmittedKeys); ++i) v.push_back({kOmittedKeys[i].feature, kOmitted, uint32_t(i)});
    for (size_t i = 0; i < std::size(kStopIconKeys); ++i) v.push_back({kStopIconKeys[i].feature, kStopIcon, uint32_t(i)});
    v.push_back({kOptionSettingKey, kOptionSetting, 0});
    return v;
  }();
  // Must come after said, since its size and its keys are read from that vector. The lambda
  // captures nothing because said is static.
  static const ModelNameIndex index(said.size(), [](size_t i) { return said[i].feature; });
  KeyFacts facts;
  // These flags remember that a row of the table has already been taken. For the other two tables
  // a value of -1 or higher says as much, but an enum default such as kNever could also have been
  // read from a row, so it cannot serve as the mark.
  bool omitted = false, stopIcon = false;
  // The first position delivered for a table wins, so agreement with a search from the top
  // requires Find to return positions in rising order. As the tables stand, each key is written
  // only once per table, and the order would matter only after a duplicate is added.
  for (const uint32_t at : index.Find(feature)) {
    const Said& s = said[at];
    switch (s.table) {
      case kModelList:
        if (facts.modelList < 0) facts.modelList = int(s.row);
        break;
      case kRegister:
        if (facts.registerRow < 0) facts.registerRow = int(s.row);
        break;
      case kOmitted:
        if (!omitted) facts.omission = kOmittedKeys[s.row].when;
        omitted = true;
        break;
      case kStopIcon:
        if (!stopIcon) facts.stopIcon = kStopIconKeys[s.row].when;
        stopIcon = true;
        break;
      case kOptionSetting:
        facts.optionSetting = true;
        break;
    }
  }
  return facts;
}

// Works in two steps because the rules treat an absent model differently. Without a model table
// the numbering-stamp rows and the always-omitted rows are dropped, while rows that depend on any
// other setting are kept.
bool Omitted(const KeyFacts& facts, const ModelTable* mt) {
  switch (facts.omission) {
    case Omission::kNever: return false;
    // The negation covers both cases in one expression: NME_Type and its neighbours are dropped
    // when the model has another kind of number stamp and also when there is no model at all.
    case Omission::kWithoutNumberingStamp: return !(mt && mt->bHFNumberIsNumber);
    case Omission::kAlways: return true;
    default: break;
  }
  // Past this point every rule reads a model setting, so without a model the row is kept. Moving
  // the test above the first switch would bring back the rows that are dropped regardless of the
  // model.
  if (!mt) return false;
  switch (facts.omission) {
    // This field and nCopyProtectColor hold more than two states, so they are compared with the
    // exact value for the mono type. Other values, 0 included, keep the colour rows.
    case Omission::kMonoWatermark: return mt->nWatermarkColor == 2;            // "TypeMono"
    case Omission::kMonoCopyProtect: return mt->nCopyProtectColor == 2;        // "TypeMono"
    case Omission::kNoDateTimePageColour: return mt->bDateTimePageColor == 0;  // "Disable"
    case Omission::kNoHeaderFooterColour: return mt->bHeaderFooterColor == 0;  // "Disable"
    case Omission::kNoSelectColour: return mt->nSelectColorUI == 0;            // "Disable"
    case Omission::kMonoColourAdjust: return mt->bColorAdjustDlgMono != 0;     // "TYPEnMono"
    default: return false;
  }
}

// Gives 0 for an icon that must not appear, the same value the table uses for a row without one.
// PaperOption1 yields 1195 when the model has that option and 0 otherwise, while Collate yields
// 1111 whatever the model. Without a model the conditional icons are hidden, since each test
// begins with mt.
INT32 StopIcon(const KeyFacts& facts, const FeatureItem& row, const ModelTable* mt) {
  bool offered = true;
  switch (facts.stopIcon) {
    case StopIconShown::kAlways: break;
    case StopIconShown::kPaperOption1: offered = mt && mt->bPaperOption1; break;
    case StopIconShown::kPaperOption2: offered = mt && mt->bPaperOption2; break;
    case StopIconShown::kTonerSave: offered = mt && mt->bTonerSave; break;
    case StopIconShown::kColorSeparation: offered = mt && mt->bColorSeparation; break;
    case StopIconShown::kOhpInterleave: offered = mt && mt->bOHPInterleave; break;
  }
  return offered ? row.nStopIconId : 0;
}

// The option list of a row's feature key: the model's list, else the
// library's built-in list of that feature (the cover lists and the static
// lists of the option texts), else none.
FeatureOption* OptionListOf(LPCSTR feature, const KeyFacts& facts) {
  // A key listed in kModelLists is answered by the model alone. If no model is loaded, or its list
  // pointer is null, the result is null and the built-in lists are not tried.
  if (facts.modelList >= 0) {
    if (!g_pModelTable) return nullptr;
    // Finding the options of PaperSize has a side effect: the model's output paper sizes are
    // searched for PaperSizeTwice and the flag is raised when it is there. Nothing here lowers the
    // flag again, so it stays set for later builds until ResetConstraintItemIndices clears it.
    if (Is(feature, "PaperSize") && FindOptionByKey(g_pModelTable->pOutPaperSizeList, "PaperSizeTwice"))
      g_CstItemIndex.bPaperSizeTwice = 1;
    // Reads the member named by the row from the current model table and restores the type that
    // the untyped field has lost. The item gets the model's own list and no copy, so the model
    // table has to outlive the items.
    return static_cast<FeatureOption*>(g_pModelTable->*kModelLists[facts.modelList].list);
  }
  // The order matters for a feature that both sources know: the built-in list is taken first and
  // the static list only if there is none. A feature in neither has no options, as plain check
  // boxes and buttons may.
  if (const FeatureOption* l = GetBuiltInOptionList(feature)) return const_cast<FeatureOption*>(l);
  if (const StaticOptionList* l = FindStaticOptionList(feature)) return static_cast<FeatureOption*>(l->list);
  return nullptr;
}

// An 8-bit key of a 32-byte field into a 32-unit UTF-16 key (ANSI code page).
// An item's key field (32 units, without a terminator when full).
void WideKey(WCHAR (&dst)[32], const CHAR* src) {
  // One unit longer than the field, so that a key of 32 characters can still be ended inside the
  // buffer. The zero fill makes the rest of a shorter key zero in the item as well.
  WCHAR key[33] = {};
  WidenItemKey(src, key);
  // dst is a reference to the array, so sizeof gives the whole field of 32 units and not the size
  // of a pointer. The 33rd unit of the buffer is left behind, which is why a full key has no
  // terminator in the item.
  std::memcpy(dst, key, sizeof(dst));
}

// Fills in what an ordinary item and a device-option item have in common. The keys and the option
// list are left to the caller, because a device-option item takes them from the device's entry
// instead of the row.
void CopyRow(ConstraintItem& it, const FeatureItem& row, const KeyFacts& facts) {
  it.nControlId = row.nControlId;
  // The size is that of the item's array, so the row's array must be at least as long. Unused
  // places are zero in the row and arrive as zero in the item.
  std::memcpy(it.nRelatedIds, row.nRelatedIds, sizeof(it.nRelatedIds));
  it.nStopIconId = StopIcon(facts, row, g_pModelTable);
  std::memcpy(it.nTemplateIds, row.nTemplateIds, sizeof(it.nTemplateIds));
  it.nKind = row.nKind;
  // The allocation leaves 0 here, and 0 is also a genuine option value, as LongEdgeLeft shows.
  // Each item therefore starts at -1.
  it.nPendingValue = -1;
}

// Returns a writable row of the global table, which is needed because the key is overwritten in
// place. The search goes by control id, so it succeeds whichever binding-edge key the row holds at
// the moment.
FeatureItem* BindingEdgeRow() {
  for (FeatureItem* r = g_FeatureItemTable; r->szFeature[0]; ++r)
    if (r->nControlId == kBindingEdgeControl) return r;
  return nullptr;
}

}  // namespace

// An index of -1 means that no item with that key has been built. The last value belongs to the
// PaperSizeTwice flag, which starts cleared.
ConstraintItemRegisters g_CstItemIndex = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0};

// Counts table rows, not constraint items. A built table can be shorter, through omitted rows, or
// longer, through a device with several options.
int CountFeatureItems() { return kRowCount; }

// Needed before a build for another model, because a build writes only the registers of the items
// it creates. If the new model omits a feature such as HeaderFooter or a later table lacks it, its
// register would otherwise keep the index from the old table. Tables already built are neither
// changed nor freed here.
void ResetConstraintItemIndices() {
  g_CstItemIndex = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0};
  g_pBindingEdgeTable = nullptr;
  g_nBindingEdgeItem = -1;
  if (FeatureItem* row = BindingEdgeRow()) {
    // Clearing first removes the tail of a longer key. BindingEdge has 11 characters while
    // BindingEdge_PRN_Landscape has 25, and no trace of the latter should remain in the field.
    std::memset(row->szFeature, 0, sizeof(row->szFeature));
    std::memcpy(row->szFeature, kBindingEdgeBuiltInKey, sizeof(kBindingEdgeBuiltInKey));
  }
}

// Gives the same answer as the builder as long as g_pModelTable is the same. A null row counts as
// not omitted, and so does the OptionSetting row, even when the device has no options and the row
// yields no item.
BOOL IsFeatureItemOmitted(const FeatureItem* row) {
  if (!row) return FALSE;
  return Omitted(FactsOf(row->szFeature), g_pModelTable);
}

// Applies the rule that CopyRow uses, so code holding only a row gets the icon id its item would
// have under the current model. A null row gives 0, as for a row without an icon.
INT32 GetFeatureItemStopIcon(const FeatureItem* row) {
  if (!row) return 0;
  return StopIcon(FactsOf(row->szFeature), *row, g_pModelTable);
}

// Works in two passes, counting and then filling. The caller owns the result and releases it with
// FreeConstraintItemTable. Null comes back when there are no rows or the memory runs out. The
// model table must be loaded beforehand, as omissions, icons and lists are all taken from it, and
// the device's value lists must live as long as the items that point to them.
ConstraintItem* BuildConstraintItemTable(FeatureItem* rows, const DeviceOptionEntry* deviceOptions) {
  if (!rows) return nullptr;
  const int options = DeviceOptionCount(deviceOptions);
  // An upper bound, since omitted rows are counted too. With the 428 rows of the build without
  // KIT_S and 3 device options it is 427 + 3 = 430. If only the six rows that are always omitted
  // drop out, 424 items are filled and the other places stay zero.
  size_t count = 0;
  for (const FeatureItem* r = rows; r->szFeature[0]; ++r)
    count += Is(r->szFeature, kOptionSettingKey) ? size_t(options) : 1;
  // The zero fill is relied upon twice. The extra entry has an empty szFeature and so ends the
  // table, and fields that are not set for an item, such as szOption of a device option, are
  // empty. The items are never constructed, so ConstraintItem must remain plain data.
  auto* table = static_cast<ConstraintItem*>(std::calloc(count + 1, sizeof(ConstraintItem)));
  if (!table) return nullptr;
  size_t n = 0;
  for (const FeatureItem* r = rows; r->szFeature[0]; ++r) {
    const KeyFacts facts = FactsOf(r->szFeature);
    // Tested before the omission rule. With an empty device list the loop runs zero times and the
    // row leaves no item behind.
    if (facts.optionSetting) {
      // One item per device option, in list order.
      for (int i = 0; i < options; ++i) {
        // The items made from this row share its control, templates, related controls and stop
        // icon. They differ only in the key and the values taken from the device's entry.
        ConstraintItem& it = table[n++];
        CopyRow(it, *r, facts);
        WideKey(it.szFeature, deviceOptions[i].szKey);
        // The mark by which such an item can be told from an ordinary one, since the key
        // OptionSetting no longer appears in it.
        it.bDeviceOptionItem = 1;
        it.pOptions = deviceOptions[i].pValues;
      }
      continue;
    }
    // Skipping leaves n alone, so the items stay packed without gaps. A gap would have an empty
    // key and would end every later walk too early.
    if (Omitted(facts, g_pModelTable)) continue;
    ConstraintItem& it = table[n];
    CopyRow(it, *r, facts);
    WideKey(it.szFeature, r->szFeature);
    // Filled for radio buttons, where each button is an item of its own: Orientation gives one
    // item with Portrait and one with Landscape. For the other kinds the option key is empty.
    WideKey(it.szOption, r->szOption);
    it.pOptions = OptionListOf(r->szFeature, facts);
    // The item-index registers: the last item of each key wins.
    if (facts.registerRow >= 0) g_CstItemIndex.*kRegisters[facts.registerRow].slot = INT32(n);
    // Comes after the register is written, so that the register holds the place of this very item.
    // That place is an index into the built table and generally differs from the row number,
    // because of omitted and expanded rows.
    ++n;
  }
  return table;
}

// Accepts null. The option lists are left alone because the items do not own them.
// g_pConstraintItems and the registers are not touched either, so a caller that frees the current
// table has to see to those itself.
void FreeConstraintItemTable(ConstraintItem* table) {
  // The cache is recognised by address, and a later allocation may receive the address just freed.
  // Without this the old index would be taken for that of the new table.
  if (table && table == g_pBindingEdgeTable) {
    g_pBindingEdgeTable = nullptr;
    g_nBindingEdgeItem = -1;
  }
  std::free(table);
}

// Decides between two schemes: separate portrait and landscape edge lists when true, one common
// list of the model when false. Without a model the answer is false.
bool ModelBindsByOrientation() { return g_pModelTable && g_pModelTable->b4Bind; }

// Searches once per table and then answers from the cache. A table without the item is remembered
// with -1, so it is not searched again either. Renaming the item's key does not disturb the cached
// index, because the match is on the control id.
int GetBindingEdgeItemIndex() {
  if (!g_pConstraintItems) return -1;
  // A different pointer is the only sign of a new table. Filling another table into the same
  // memory would go unnoticed here.
  if (g_pBindingEdgeTable != g_pConstraintItems) {
    g_pBindingEdgeTable = g_pConstraintItems;
    g_nBindingEdgeItem = -1;
    for (int i = 0; g_pConstraintItems[i].szFeature[0]; ++i) {
      if (g_pConstraintItems[i].nControlId == kBindingEdgeControl) {
        g_nBindingEdgeItem = i;
        break;
      }
    }
  }
  return g_nBindingEdgeItem;
}

// Only three keys are accepted; anything else gives FALSE and changes nothing. TRUE means the row
// has its new key, not that an item was updated: without a built table, or with one lacking this
// item, only the row changes.
BOOL SetBindingEdgeItemKey(LPCSTR key) {
  if (!key) return FALSE;
  static const char* const kKeys[] = {"BindingEdge_PRN_Portrait", "BindingEdge_PRN_Landscape", "BindingEdge_MFP"};
  int which = -1;
  // The condition on which ends the loop at the first match. The position found also chooses the
  // option list further down, so the order of kKeys must match those tests.
  for (int i = 0; i < 3 && which < 0; ++i)
    if (Is(key, kKeys[i])) which = i;
  if (which < 0) return FALSE;
  FeatureItem* row = BindingEdgeRow();
  if (!row) return FALSE;
  std::memset(row->szFeature, 0, sizeof(row->szFeature));
  // Copies the spelling from kKeys and not the caller's, which only has to compare equal. The
  // terminator is not copied; the memset before it provides one.
  std::memcpy(row->szFeature, kKeys[which], std::strlen(kKeys[which]));
  const int index = GetBindingEdgeItemIndex();
  if (index >= 0) {
    ConstraintItem& it = g_pConstraintItems[index];
    // The item holds its own wide copy of the key, so renaming the row alone would not reach a
    // table that is already built.
    WideKey(it.szFeature, row->szFeature);
    // The options must change together with the key. The two orientation keys fall back on the
    // built-in edges when their list is empty, whereas BindingEdge_MFP takes the model's list as
    // it is and gets null without a model.
    if (which == 0) it.pOptions = ListOrBuiltIn(g_BindingEdgePortraitList, kPortraitBinding);
    else if (which == 1) it.pOptions = ListOrBuiltIn(g_BindingEdgeLandscapeList, kLandscapeBinding);
    else it.pOptions = g_pModelTable ? static_cast<FeatureOption*>(g_pModelTable->pBindingEdgeMFPList) : nullptr;
  }
  return TRUE;
}

// The choice is stored in the row and the item, not worked out on each use, so this has to be
// called again after the orientation changes or a new table is built. FALSE is returned only for
// null settings; the results of the calls below are not passed on.
BOOL SelectBindingEdgeItem(const OEMDEV* settings) {
  if (!settings) return FALSE;
  // The model is asked first, so the sheet orientation plays no part for a model with a single
  // edge list. Otherwise only a result of exactly 1 selects landscape, and any other value falls
  // through to portrait.
  if (!ModelBindsByOrientation()) SetBindingEdgeItemKey("BindingEdge_MFP");
  else if (IsSheetLandscape(settings) == 1) SetBindingEdgeItemKey("BindingEdge_PRN_Landscape");
  else SetBindingEdgeItemKey("BindingEdge_PRN_Portrait");
  return TRUE;
}
