#include "model/disp_strings.h"

#include "model/library_state.h"

#include <strings.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

DispSingleTexts g_DispTexts;

namespace {

// Rows bound to no control (-1) that this library reads by key: the label
// lists and the single texts. The rows of controls belong to the pages and
// dialogs that own them and join their section's table with them.
struct RowDef {
  const char* section;
  const char* key;
};
const RowDef kRows[] = {
    {"Property_0", "EasySetDefaults"},
    {"Property_0", "EasySetUntitled"},
    {"Dlg_FAXCoverSheetSet", "FcsUntitled"},
    {"Dlg_EditCoverSheetSet", "Ecs_Control"},
    {"Dlg_EditCoverSheetSet", "Ecs_Value"},
    {"CoverSheetSetList", "CSS_FcsBStyle"},
    {"CoverSheetSetList", "CSS_FcsBSubject"},
    {"CoverSheetSetList", "CSS_FcsBDate"},
    {"CoverSheetSetList", "CSS_FcsBInputArbitrarily"},
    {"CoverSheetSetList", "CSS_FcsBSelectForm"},
    {"CoverSheetSetList", "CSS_FcsBPages"},
    {"CoverSheetSetList", "CSS_FcsBComment"},
    {"CoverSheetSetList", "CSS_FcsSCompany"},
    {"CoverSheetSetList", "CSS_FcsSDepartment"},
    {"CoverSheetSetList", "CSS_FcsSName"},
    {"CoverSheetSetList", "CSS_FcsSPhone"},
    {"CoverSheetSetList", "CSS_FcsSFAXNumber"},
    {"CoverSheetSetList", "CSS_FcsSE-mail"},
    {"CoverSheetSetList", "CSS_FcsIPasteImage"},
    {"CoverSheetSetList", "CSS_FcsIZoom"},
    {"CoverSheetSetList", "CSS_FcsIPosition"},
    {"CoverSheetSetList", "CSS_FcsIPositionX"},
    {"CoverSheetSetList", "CSS_FcsIPositionY"},
    {"Dlg_EditEasySet", "EditEasy_Num"},
    {"Dlg_EditEasySet", "EditEasy_ShowSetting"},
    {"Dlg_EditEasySet", "EditEasy_HideSetting"},
    {"Dlg_EditEasySet", "EditEasy_Control"},
    {"Dlg_EditEasySet", "EditEasy_Value1"},
    {"Dlg_EditEasySet", "EditEasy_Value2"},
    // The captions of the document pages, which name the settings summary's tabs.
    {"Property_1", "Prop_Basic"},
    {"Property_2", "Prop_Layout"},
    {"Property_12", "Prop_Finisher"},
    {"Property_3", "Prop_CoverPage"},
    {"Property_4", "Prop_WatermarksForms"},
    {"Property_6", "Prop_Quality"},
    {"Property_FAX", "Prop_Fax"},
    {"Property_Other", "Prop_Other"},
    {"Dlg_CreateOvlForm", "Dlg_CreateOvlForm"},
    {"Dlg_ImportOvlForm", "Dlg_ImportOvlForm"},
    {"Dlg_OverlayInfo", "OvlInfo_FormName"},
    {"Dlg_OverlayInfo", "OvlInfo_FileName"},
    {"Dlg_OverlayInfo", "OvlInfo_Folder"},
    {"Dlg_OverlayInfo", "OvlInfo_Paper"},
    {"Dlg_OverlayInfo", "OvlInfo_Orientation"},
    {"Dlg_OverlayInfo", "OvlInfo_Color"},
    {"Dlg_OverlayInfo", "OvlInfo_Resolution"},
    {"Dlg_OverlayInfo", "OvlInfo_FirstPage"},
    {"Dlg_OverlayInfo", "OvlInfo_OtherPages"},
    // The device overlay texts (the device overlay table's details).
    {"Dlg_DevOverlayInfo", "DevOvl_Unknown"},
    {"Dlg_DevOverlayInfo", "DevOvl_OFF"},
    {"Dlg_DevOverlayInfo", "DevOvlSurface"},
    {"Dlg_DevOverlayInfo", "DevOvlBack"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_A3"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_B4"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_A4"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_B5"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_A5"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_B6"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_A6"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_8x13"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_8qtr13"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_8half13"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_220330mm"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_8half13half"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_8hq13qtr"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_11x17inch"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_8half14"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_8half11"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_7qtr10half"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_5half8half"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_JpnPostcard"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_4x6Postcard"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_8K"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_16K"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_E_Size"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_L_Sise"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_9cm13cm"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_10cm15cm"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_13cm18cm"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_4x6inch"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_3x5inch"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA__2qtr13qtr1"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_UserPaper"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_Landscape"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_Portrait"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_Black"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_FullColor"},
    {"Dlg_DevOverlayInfo", "DevOvlPVRA_600dpi"},
    // The rows of the device overlay dialog's information list and the
    // columns of the device's overlay list.
    {"Dlg_DevOverlayInfo", "DevOvlName"},
    {"Dlg_DevOverlayInfo", "DevOvlPaper"},
    {"Dlg_DevOverlayInfo", "DevOvlOrientation"},
    {"Dlg_DevOverlayInfo", "DevOvlColor"},
    {"Dlg_DevOverlayInfo", "DevOvlResolution"},
    {"Dlg_DevOverlayInfo", "DevOvlDate"},
    {"Dlg_DevOvlDevFile", "DevOvlDevListNO"},
    {"Dlg_DevOvlDevFile", "DevOvlDevListName"},
    {"Dlg_DevOvlDevFile", "DevOvlDevListPaper"},
    {"Dlg_DevOvlDevFile", "DevOvlDevListOrientation"},
    {"Dlg_DevOvlDevFile", "DevOvlDevListColor"},
    {"Dlg_DevOvlDevFile", "DevOvlDevListResolution"},
    {"Dlg_DevOvlDevFile", "DevOvlDevListDate"},
    {"Dlg_FontSetting", "PrinterFontNotUse"},
    {"Dlg_VersionInfo", "Version_Driver"},
    {"Dlg_PerPageSetting", "PerPageListNum"},
    {"Dlg_PerPageSetting", "PerPageListPrintType"},
    {"Dlg_PerPageSetting", "PerPageListTabPaper"},
    {"Dlg_PerPageSetting", "PerPageListPaperSrc"},
    {"Dlg_PerPageSetting", "PerPageListStaple"},
    {"Dlg_PerPageSetting", "PerPageListHolePunch"},
    {"Dlg_PerPageSetting", "PerPageListStapleEnd"},
    {"Dlg_PerPageSetting", "PerPageListCaption"},
    {"Dlg_PerPageSetting", "PerPageListCapPos"},
    {"Dlg_PerPageSetting", "PPSListInsertPage"},
    {"Dlg_PerPageSetting", "PPList_PrintTypeStart"},
    {"Dlg_PerPageSetting", "PPList_PrintTypeEnd"},
    {"Dlg_PerPageSetting", "PPView_PrintType"},
    {"Dlg_PerPageSetting", "PPView_TabPosition"},
    {"Dlg_PerPageSetting", "PPView_PageNumber"},
    {"Dlg_TabPaperSettings", "TabPaperViewTopSpace"},
    {"Dlg_TabPaperSettings", "TabPaperViewBtmSpace"},
    {"Dlg_TabPaperSettings", "TabPaperViewGap"},
    {"Dlg_TabPaperSettings", "TabPaperViewTextPos"},
    {"Dlg_TabPaperSettings", "PPView_TabPositionNUM"},
    {"Dlg_ManageOvlForm", "OvlForm_FileNameList"},
    {"Dlg_ManageOvlForm", "OvlForm_FormNameList"},
    {"Dlg_ManageOvlForm", "OvlForm_LocationList"},
    {"Dlg_ManageProfile", "Prof_RGBColor"},
    {"Dlg_ManageProfile", "Prof_Simulation"},
    {"Dlg_ManageProfile", "Prof_Destination"},
    {"Dlg_ManageProfile", "Prof_FileNameList"},
    {"Dlg_ManageProfile", "Prof_ProfNameList"},
    {"Dlg_ManageProfile", "Prof_LocationList"},
    {"Dlg_PaperSourceTraySetting", "MediaTypeList_Tray"},
    {"Dlg_PaperSourceTraySetting", "MediaTypeList_Size"},
    {"Dlg_PaperSourceTraySetting", "MediaTypeList_Orient"},
    {"Dlg_PaperSourceTraySetting", "MediaTypeList_Type"},
    {"Dlg_PaperSourceTraySetting", "MediaTypeList_Weight"},
    {"Dlg_PaperSourceTraySetting", "MediaTypeList_Color"},
    {"Dlg_PaperSourceTraySetting", "MediaTypeList_Hole"},
    {"FtpRecipentList", "FtpListName"},
    {"FtpRecipentList", "FtpListFAXNumber"},
    {"FtpRecipentList", "FtpListCompany"},
    {"FtpRecipentList", "FtpListDepartment"},
    {"FtpRecipentList", "FtpListECM"},
    {"FtpRecipentList", "FtpListIntTransMode"},
    {"FtpRecipentList", "FtpListV34Mode"},
    {"FtpECM", "FtpECMON"},
    {"FtpECM", "FtpECMOFF"},
    {"FtpIntTransMode", "FtpIntTransModeON"},
    {"FtpIntTransMode", "FtpIntTransModeOFF"},
    {"FtpV34", "FtpV34ModeON"},
    {"FtpV34", "FtpV34ModeOFF"},
};

// Rows bound to controls that this library puts on every page itself: the
// common table of the pages (its entries 1 to 5 are the preview's, which sets
// the one that fits on control 1130) and the My Tab menu. They come first in
// their section's table, in this order. The rows of a document page's
// section start with the page's caption, bound to its template id.
struct CtrlRowDef {
  const char* section;
  const char* key;
  INT32 id;
};
const CtrlRowDef kCtrlRows[] = {
    // The document pages' captions (bound to their template ids) and the
    // controls that name My Tab's groups, then My Tab's own dialogs.
    {"Property_1", "Prop_Basic", 100},
    {"Property_1", "Orientation", 1063},
    {"Property_1", "OriginalSize", 1001},
    {"Property_1", "OutputSize", 1036},
    {"Property_1", "Zoom", 1178},
    {"Property_1", "PaperSource", 1008},
    {"Property_1", "PaperType", 1005},
    {"Property_1", "AutoPaperSetting", 1898},
    {"Property_1", "OutputMethod", 1136},
    {"Property_1", "Authentication", 2170},
    {"Property_1", "Copies", 1064},
    {"Property_1", "Collate", 1014},
    {"Property_1", "DividedOutput", 1018},
    {"Property_1", "PaperOption", 1193},
    {"Property_1", "PaperSetting", 1287},
    {"Property_2", "Prop_Layout", 101},
    {"Property_2", "PagesPerSheet", 1779},
    {"Property_2", "Combination", 1296},
    {"Property_2", "Rotate180", 1289},
    {"Property_2", "SkipBlankPages", 1290},
    {"Property_2", "ChapterPages", 1294},
    {"Property_2", "PrintPosition", 1204},
    {"Property_2", "DoubleSides", 1065},
    {"Property_2", "AdhesiveBinding", 1230},
    {"Property_2", "Booklet", 1128},
    {"Property_2", "BindingEdge", 1049},
    {"Property_2", "BindingMargin", 1288},
    {"Property_2", "ImageShift", 1291},
    {"Property_2", "TabImageShift", 2306},
    {"Property_12", "Prop_Finisher", 110},
    {"Property_12", "Staple", 1026},
    {"Property_12", "CenterStaple", 1780},
    {"Property_12", "Punch", 1029},
    {"Property_12", "Fold", 1037},
    {"Property_12", "CenterErase", 1781},
    {"Property_12", "Trim", 1044},
    {"Property_12", "DivisionFinish", 1182},
    {"Property_12", "FinishTray", 1177},
    {"Property_12", "FinishTrayMode", 1142},
    {"Property_12", "PaperArrangement", 2117},
    {"Property_12", "UpperLoad", 1183},
    {"Property_12", "TandemMode", 1055},
    {"Property_12", "PerfectBinding", 2304},
    {"Property_6", "Prop_Quality", 105},
    {"Property_6", "ColorModeGroup", 1292},
    {"Property_6", "ColorMode", 1832},
    {"Property_6", "TwoColors", 1834},
    {"Property_6", "PrintBlack", 2355},
    {"Property_6", "ColorAdjustment", 1295},
    {"Property_6", "ColorSetting", 1019},
    {"Property_6", "Resolution", 1165},
    {"Property_6", "AutoTrapping", 3156},
    {"Property_6", "BlackOverprint", 3157},
    {"Property_6", "Pattern", 1304},
    {"Property_6", "Compression", 1299},
    {"Property_6", "LusterMode", 1298},
    {"Property_6", "TonerSave", 1009},
    {"Property_6", "Point4Characters", 2256},
    {"Property_6", "DiminishedBarcode", 2258},
    {"Property_6", "FontSettings", 1301},
    {"Property_3", "Prop_CoverPage", 113},
    {"Property_3", "FrontCover", 1148},
    {"Property_3", "BackCover", 1150},
    {"Property_3", "PIFrontCover", 1216},
    {"Property_3", "PIBackCover", 1157},
    {"Property_3", "PerPageSetting", 1159},
    {"Property_3", "OHPInterleave", 1214},
    {"Property_4", "Prop_WatermarksForms", 104},
    {"Property_4", "Watermark", 1208},
    {"Property_4", "OverlayLabel", 3103},
    {"Property_4", "CreateForm", 1276},
    {"Property_4", "Overlay", 1205},
    {"Property_4", "CopyProtect", 1164},
    {"Property_4", "DateTime", 2113},
    {"Property_4", "PageNumber", 2114},
    {"Property_4", "HeaderFooter", 1202},
    {"Property_4", "Numbering", 2338},
    {"Property_Other", "Prop_Other", 187},
    {"Property_Other", "ExcelJobControl", 2263},
    {"Property_Other", "OverlayWhiteBkg", 2261},
    {"Property_Other", "EmailNotify", 1218},
    {"Property_Other", "RectangleOutput", 2527},
    {"Property_Other", "TwoColourGradation", 2592},
    {"Property_Other", "CheckBlankPages", 2597},
    {"Property_Other", "VersionInformation", 1865},
    {"Property_MT1", "Prop_MyTab1", 800},        {"Property_MT1", "MT_Setting", 811},
    {"Property_MT1", "MT_MoreInfo", 813},        {"Property_MT1", "MT_NoMoreInfo", 814},
    {"Dlg_MyTab_Setting", "Dlg_MyTab_Setting", 820}, {"Dlg_MyTab_Setting", "MT_ControlList", 821},
    {"Dlg_MyTab_Setting", "MT_AddLeft", 827},    {"Dlg_MyTab_Setting", "MT_AddRight", 828},
    {"Dlg_MyTab_Setting", "MT_LeftList", 823},   {"Dlg_MyTab_Setting", "MT_RightList", 825},
    {"Dlg_MyTab_Setting", "MT_Up", 830},         {"Dlg_MyTab_Setting", "MT_Down", 831},
    {"Dlg_MyTab_Setting", "MT_Move", 838},       {"Dlg_MyTab_Setting", "MT_Delete", 829},
    {"Dlg_MyTab_Waiting", "Dlg_MyTab_Waiting", 840}, {"Dlg_MyTab_Waiting", "MT_WaitingMessage", 841},
    {"Dlg_Watermark", "Dlg_Watermark", 111},  {"Dlg_Watermark", "WM_List", 1450},
    {"Dlg_Watermark", "WM_Up", 1679},         {"Dlg_Watermark", "WM_Down", 1680},
    {"Dlg_Watermark", "WM_New", 1602},        {"Dlg_Watermark", "WM_Delete", 1684},
    {"Dlg_Watermark", "WM_Name", 1682},       {"Dlg_Watermark", "WM_String", 1683},
    {"Dlg_Watermark", "WM_Font", 1685},       {"Dlg_Watermark", "WM_Style", 1686},
    {"Dlg_Watermark", "WM_Color", 1687},      {"Dlg_Watermark", "WM_Density", 1385},
    {"Dlg_Watermark", "WM_Light", 1694},      {"Dlg_Watermark", "WM_Dark", 1695},
    {"Dlg_Watermark", "WM_Size", 1688},       {"Dlg_Watermark", "WM_Angle", 1345},
    {"Dlg_Watermark", "WM_Box", 1691},        {"Dlg_Watermark", "WM_Position", 1449},
    {"Dlg_Watermark", "WM_Pos_X", 1441},      {"Dlg_Watermark", "WM_Pos_Y", 1445},
    {"Dlg_Watermark", "WM_Pos_Center", 1342}, {"Dlg_Watermark", "WM_Transparent", 1056},
    {"Dlg_Watermark", "WM_FirstPage", 1054},  {"Dlg_Watermark", "WM_Repeat", 1234},
    {"Dlg_Watermark", "WM_Sharing", 1581},
    // The colour adjustment dialog: its caption, choices and buttons, the
    // tab caption of each page (the page's template) and the pages' labels.
    {"Dlg_ColorAdjust", "Dlg_ColorAdjust", 146},           {"Dlg_ColorAdjust", "ColAdj_AllObject", 1740},
    {"Dlg_ColorAdjust", "ColAdj_EachObject", 1741},        {"Dlg_ColorAdjust", "ColAdj_MngProf", 1528},
    {"Dlg_ColorAdjust", "ColAdj_DLMgr", 1393},             {"Dlg_ColorAdjust", "ColAdj_ColMatching", 147},
    {"Dlg_ColorAdjust", "ColAdj_IccProf", 189},            {"Dlg_ColorAdjust", "ColAdj_ColBalance", 148},
    {"Dlg_ColorAdjust", "ColAdj_ColOther", 149},           {"Dlg_ColorAdjust", "ColAdj_EachEtc", 162},
    {"Dlg_ColorAdjust", "ColAdj_ColorMatchType", 1742},    {"Dlg_ColorAdjust", "ColAdj_Brightness", 1452},
    {"Dlg_ColorAdjust", "ColAdj_Contrast", 1458},          {"Dlg_ColorAdjust", "ColAdj_Saturation", 1470},
    {"Dlg_ColorAdjust", "ColAdj_Cyan", 1773},              {"Dlg_ColorAdjust", "ColAdj_Magenta", 1759},
    {"Dlg_ColorAdjust", "ColAdj_Yellow", 1763},            {"Dlg_ColorAdjust", "ColAdj_Black", 1482},
    {"Dlg_ColorAdjust", "ColAdj_PureBlack", 1776},         {"Dlg_ColorAdjust", "ColAdj_Screen", 1746},
    {"Dlg_ColorAdjust", "ColAdj_Smoothing", 1750},         {"Dlg_ColorAdjust", "ColAdj_MatchBalance", 1883},
    {"Dlg_ColorAdjust", "ColAdj_ScreenSmooth", 1885},      {"Dlg_ColorAdjust", "ColAdj_RGBProf", 2267},
    {"Dlg_ColorAdjust", "ColAdj_DestinationProf", 2269},   {"Dlg_ColorAdjust", "ColAdj_SimulationProf", 2272},
    {"Dlg_ColorAdjust", "ColAdj_MatchPaperColor", 2274},   {"Dlg_ColorAdjust", "ColAdj_Simu_CMYKGray", 2275},
    {"Dlg_ManageProfile", "Dlg_ManageProfile", 218},       {"Dlg_ManageProfile", "Prof_Available", 1532},
    {"Dlg_ManageProfile", "Prof_DrvList", 1537},           {"Dlg_ManageProfile", "Prof_Add", 1534},
    {"Dlg_ManageProfile", "Prof_AddAll", 1535},            {"Dlg_ManageProfile", "Prof_Remove", 1536},
    {"Dlg_ManageProfile", "Prof_New", 1540},               {"Dlg_ManageProfile", "Prof_Edit", 1541},
    {"Dlg_ManageProfile", "Prof_FileName", 1542},          {"Dlg_ManageProfile", "Prof_ProfName", 1544},
    {"Dlg_ManageProfile", "Prof_Location", 1621},
    {"Dlg_ICM", "Dlg_ICM", 129},                           {"Dlg_ICM", "ICM_Method", 1381},
    {"Dlg_ICM", "ICM_Host", 1355},                         {"Dlg_ICM", "ICM_Printer", 1356},
    {"Dlg_ICM", "ICM_PrinterCalib", 1357},                 {"Dlg_ICM", "ICM_Intent", 1382},
    {"Dlg_ICM", "ICM_Pictures", 1358},                     {"Dlg_ICM", "ICM_Graphics", 1359},
    {"Dlg_ICM", "ICM_Proof", 1360},                        {"Dlg_ICM", "ICM_Match", 1361},
    {"Dlg_OverlayInfo", "Dlg_OverlayInfo", 119}, {"Dlg_OverlayInfo", "Ovl_SelectForm", 2122},
    {"Dlg_OverlayInfo", "OvlInfo_Info", 1435},    {"Dlg_OverlayInfo", "Ovl_Browse", 1277},
    {"Dlg_OverlayInfo", "Ovl_Del", 1278},         {"Dlg_OverlayInfo", "Ovl_PrintMethod", 2123},
    {"Dlg_OverlayInfo", "Ovl_Pages", 1271},       {"Dlg_OverlayInfo", "Ovl_Placement", 1274},
    {"Dlg_OverlayInfo", "Ovl_ManageForm", 1143},  {"Dlg_OverlayInfo", "Ovl_Download", 1210},
    {"Dlg_OverlayInfo", "Ovl_Default", 1032},     {"Dlg_OverlayInfo", "Ovl_OtherPages", 3168},
    {"Pop_FaxTransmission", "Pop_FaxTransmission", 180}, {"Pop_FaxTransmission", "FtpRecEntry", 2037},
    {"Pop_FaxTransmission", "FtpName", 2039},          {"Pop_FaxTransmission", "FtpFAXNumber", 2040},
    {"Pop_FaxTransmission", "FtpECM", 2044},           {"Pop_FaxTransmission", "FtpIntTransMode", 2045},
    {"Pop_FaxTransmission", "FtpV34Mode", 2046},       {"Pop_FaxTransmission", "FtpAddRecipients", 2041},
    {"Pop_FaxTransmission", "FtpAddFromDeviceInfo", 2594}, {"Pop_FaxTransmission", "FtpAddFromPhoneBook", 2042},
    {"Pop_FaxTransmission", "FtpRegistToPhoneBook", 2043}, {"Pop_FaxTransmission", "FtpRecipientList", 2038},
    {"Pop_FaxTransmission", "FtpListCurRec", -1},      {"Pop_FaxTransmission", "FtpListDelFromList", 2049},
    {"Pop_FaxTransmission", "FtpFaxModeSetDetails", 2050}, {"Pop_FaxTransmission", "FtpFAXCoverSheet", 2052},
    {"Pop_FaxTransmission", "FtpSettings", 2051},
    {"Prop_Fax", "FaxResolution", 1930},              {"Prop_Fax", "FaxPrtRecFile", 1932},
    {"Prop_Fax", "FaxTimerSend", 1933},               {"Prop_Fax", "FaxSendTime", 1934},
    {"Prop_Fax", "FaxCurrentTime", 1939},             {"Prop_Fax", "FaxRefCurTime", 1941},
    {"Prop_Fax", "FaxSubAddress", 1942},              {"Prop_Fax", "FaxSendID", 1944},
    {"Prop_Fax", "FaxCoverSheet", 1946},              {"Prop_Fax", "FaxSettings", 1948},
    {"Prop_Fax", "FaxEditPhoneBook", 1949},
    {"Dlg_FaxModeDetails", "Dlg_FaxModeDetails", 181}, {"Dlg_FaxModeDetails", "FmdPrtRecFile", 1932},
    {"Dlg_FaxModeDetails", "FmdTimerSend", 1933},     {"Dlg_FaxModeDetails", "FmdSendTime", 1934},
    {"Dlg_FaxModeDetails", "FmdCurrentTime", 1939},   {"Dlg_FaxModeDetails", "FmdRefCurTime", 1941},
    {"Dlg_FaxModeDetails", "FmdSubAddress", 1942},    {"Dlg_FaxModeDetails", "FmdSendID", 1944},
    {"Dlg_ConfirmFaxNumber", "Dlg_ConfirmFaxNumber", 2575}, {"Dlg_ConfirmFaxNumber", "CfnRecEntry", 2576},
    {"Dlg_ConfirmFaxNumber", "CfnName", 2577},        {"Dlg_ConfirmFaxNumber", "CfnFAXNumber", 2579},
    {"Dlg_ColorAdjust_T1", "Dlg_ColorAdjust_T1", 197}, {"Dlg_ColorAdjust_T1", "Dnst_Density", 2357},
    {"Dlg_ColorAdjust_T1", "ColAdj_Brightness", 1452}, {"Dlg_ColorAdjust_T1", "ColAdj_Contrast", 1458},
    // The fax cover-sheet dialog, its pages (each led by its own template,
    // which has no caption) and its set dialogs.
    {"Dlg_FAXCoverSheetSet", "Dlg_FAXCoverSheetSet", 172}, {"Dlg_FAXCoverSheetSet", "FcsCoverSheetSet", 1951},
    {"Dlg_FAXCoverSheetSet", "FcsSave", 1953},        {"Dlg_FAXCoverSheetSet", "FcsEdit", 1954},
    {"Dlg_FAXCoverSheetSet", "FcsPreview", 1955},     {"Dlg_FAXCoverSheetSet", "FcsCheck", 1961},
    {"Dlg_FAXCoverSheetSet", "FcsCoverSize", 1959},   {"Dlg_FAXCoverSheetSet", "FcsBasic", 173},
    {"Dlg_FAXCoverSheetSet", "FcsRecipient", 174},    {"Dlg_FAXCoverSheetSet", "FcsSender", 175},
    {"Dlg_FAXCoverSheetSet", "FcsImage", 176},        {"Dlg_FAXCoverSheetSet", "OK", 1},
    {"Dlg_FAXCoverSheetSet", "Cancel", 2},            {"Dlg_FAXCoverSheetSet", "Help", 9},
    {"FcsBasic", "FcsBasic", 173},                    {"FcsBasic", "FcsBStyle", 1962},
    {"FcsBasic", "FcsBSubject", 1964},                {"FcsBasic", "FcsBDate", 1583},
    {"FcsBasic", "FcsBSelectForm", 1967},             {"FcsBasic", "FcsBInputArbitrarily", 1969},
    {"FcsBasic", "FcsBPages", 1970},                  {"FcsBasic", "FcsBIncludingCover", 1974},
    {"FcsBasic", "FcsBComment", 1975},                {"FcsBasic", "Default", 1032},
    {"FcsRecipient", "FcsRecipient", 174},            {"FcsRecipient", "FcsRStandard", 1978},
    {"FcsRecipient", "FcsRDetails", 1980},            {"FcsRecipient", "FcsRRecSetDetails", 1981},
    {"FcsRecipient", "FcsRLoadwithJointName", 1982},  {"FcsRecipient", "FcsRChangeEachRec", 1983},
    {"FcsRecipient", "FcsRLoadSetInfo", 1984},        {"FcsRecipient", "FcsRCompany", 1985},
    {"FcsRecipient", "FcsRDepartment", 1987},         {"FcsRecipient", "FcsRName", 1989},
    {"FcsRecipient", "FcsRFAXNumber", 1991},          {"FcsRecipient", "FcsRRead", 1993},
    {"FcsRecipient", "Default", 1032},
    {"FcsSender", "FcsSender", 175},                  {"FcsSender", "FcsSSendInfoSet", 1994},
    {"FcsSender", "FcsSCompany", 1985},               {"FcsSender", "FcsSDepartment", 1987},
    {"FcsSender", "FcsSName", 1989},                  {"FcsSender", "FcsSPhone", 2001},
    {"FcsSender", "FcsSFAXNumber", 1991},             {"FcsSender", "FcsSE-mail", 2005},
    {"FcsSender", "Default", 1032},
    {"FcsImage", "FcsImage", 176},                    {"FcsImage", "FcsIPasteImage", 2007},
    {"FcsImage", "FcsIFileName", 2008},               {"FcsImage", "FcsIBrowse", 2010},
    {"FcsImage", "FcsIZoom", 2011},                   {"FcsImage", "FcsIPosition", 2015},
    {"FcsImage", "FcsIPositionX", 2016},              {"FcsImage", "FcsIPositionY", 2020},
    {"FcsImage", "FcsIPositionXRange", 2019},         {"FcsImage", "FcsIPositionYRange", 2023},
    {"FcsImage", "Default", 1032},
    {"Dlg_SaveCoverSheetSet", "Dlg_SaveCoverSheetSet", 178}, {"Dlg_SaveCoverSheetSet", "ScsCoverSheetSetList", 2030},
    {"Dlg_SaveCoverSheetSet", "ScsName", 2032},
    {"Dlg_EditCoverSheetSet", "Dlg_EditCoverSheetSet", 179}, {"Dlg_EditCoverSheetSet", "EcsCoverSheetSetList", 2030},
    {"Dlg_EditCoverSheetSet", "Ecs_Up", 1908},        {"Dlg_EditCoverSheetSet", "Ecs_Down", 1909},
    {"Dlg_EditCoverSheetSet", "EcsDelete", 1910},     {"Dlg_EditCoverSheetSet", "EcsName", 2032},
    {"Dlg_ManageOvlForm", "Dlg_ManageOvlForm", 127}, {"Dlg_ManageOvlForm", "OvlForm_Available", 1562},
    {"Dlg_ManageOvlForm", "OvlForm_DrvList", 1567},     {"Dlg_ManageOvlForm", "OvlForm_Add", 1564},
    {"Dlg_ManageOvlForm", "OvlForm_AddAll", 1565},      {"Dlg_ManageOvlForm", "OvlForm_Remove", 1566},
    {"Dlg_ManageOvlForm", "OvlForm_New", 1569},         {"Dlg_ManageOvlForm", "OvlForm_Edit", 1570},
    {"Dlg_ManageOvlForm", "OvlForm_FileName", 1571},    {"Dlg_ManageOvlForm", "OvlForm_FormName", 1573},
    {"Dlg_ManageOvlForm", "OvlForm_Location", 1617},
    {"Dlg_UserPaper", "Dlg_UserPaper", 151},      {"Dlg_UserPaper", "UserPaper_Width", 1379},
    {"Dlg_UserPaper", "UserPaper_Length", 1380},  {"Dlg_UserPaper", "UserPaper_Unit", 1409},
    {"Dlg_UserPaper", "UserPaper_MM", 1240},      {"Dlg_UserPaper", "UserPaper_Inch", 1241},
    {"Dlg_CustomPaper", "Dlg_CustomPaper", 115},  {"Dlg_CustomPaper", "CustomPaperList", 1546},
    {"Dlg_CustomPaper", "Paper_Add", 1549},       {"Dlg_CustomPaper", "Paper_Del", 1550},
    {"Dlg_CustomPaper", "Paper_Setting", 1551},   {"Dlg_CustomPaper", "Paper_Name", 1552},
    {"Dlg_CustomPaper", "Paper_Width", 1554},     {"Dlg_CustomPaper", "Paper_Length", 1558},
    {"Dlg_CustomPaper", "Paper_Unit", 1409},      {"Dlg_CustomPaper", "Paper_MM", 1240},
    {"Dlg_CustomPaper", "Paper_Inch", 1241},
    {"Dlg_PerPageStaple", "Dlg_PerPageStaple", 153}, {"Dlg_PerPageStaple", "PerPageStaple", 1838},
    {"Dlg_PerPagePunch", "Dlg_PerPagePunch", 139},   {"Dlg_PerPagePunch", "PerPagePunch", 1628},
    {"Dlg_PerPageSetting", "Dlg_PerPageSetting", 137}, {"Dlg_PerPageEditListName", "Dlg_PerPageEditListName", 138},
    {"Property_0", "ViewPrinter", 1130},   {"Property_0", "ViewPaper", 1130},      {"Property_0", "ViewCover", 1130},
    {"Property_0", "ViewOverlay", 1130},   {"Property_0", "ViewWatermark", 1130},  {"Property_0", "ViewQuality", 1130},
    {"Property_0", "PrinterInfoBT", 1201}, {"Property_0", "EasySet", 1131},        {"Property_0", "EasySetDefaults", -1},
    {"Property_0", "EasySetUntitled", -1}, {"Property_0", "SaveEasySet", 1133},    {"Property_0", "EditEasySet", 1134},
    {"Property_0", "OK", 1},               {"Property_0", "Cancel", 2},            {"Property_0", "Default", 1032},
    {"Property_0", "Help", 9},             {"MyTab_Right_Menu", "MRM_Help", 900},  {"MyTab_Right_Menu", "MRM_MyTab", 900},
    {"MyTab_Right_Menu", "MRM_AddLeft", 900}, {"MyTab_Right_Menu", "MRM_AddRight", 900},
    {"MyTab_Right_Menu", "MRM_Delete", 900},  {"MyTab_Right_Menu", "MRM_Up", 900},
    {"MyTab_Right_Menu", "MRM_Down", 900},    {"MyTab_Right_Menu", "MRM_Move", 900},
    {"Property_7", "Prop_Version", 106},      {"Property_7", "Version", -1},
    {"Property_7", "Version_Core", -1},       {"Property_7", "Version_Sub", -1},
    {"Property_7", "Version_WRB", -1},        {"Property_7", "DriverInfo", 1176},
    {"Dlg_VersionInfo", "Dlg_VersionInfo", 186}, {"Dlg_VersionInfo", "Version_Driver", -1},
    {"Dlg_VersionInfo", "Version_Core", -1},  {"Dlg_VersionInfo", "Version_Sub", -1},
    {"Dlg_VersionInfo", "Version_WRB", -1},   {"Dlg_VersionInfo", "DriverInfo", 1176},
    {"Dlg_VersionInfo", "VersionInfo_Close", 2265},
    // The length and format dialogs of the Layout, Finishing, Quality and
    // Stamp pages.
    {"Dlg_SetBindShift", "Dlg_SetBindShift", 117},      {"Dlg_SetBindShift", "BindShift_Mode", 1410},
    {"Dlg_SetBindShift", "BindShift_Parallel", 1242},   {"Dlg_SetBindShift", "BindShift_Auto", 1243},
    {"Dlg_SetBindShift", "BindShift_Front", 1343},      {"Dlg_SetBindShift", "BindShift_Back", 1345},
    {"Dlg_SetBindShift", "BindShift_Same", 1423},       {"Dlg_SetBindShift", "BindShift_Unit", 1409},
    {"Dlg_SetBindShift", "BindShift_MM", 1240},         {"Dlg_SetBindShift", "BindShift_Inch", 1241},
    {"Dlg_SetImgShiftMFP", "Dlg_SetImgShiftMFP", 182},  {"Dlg_SetImgShiftMFP", "ImgShiftMFP_Setup", 1412},
    {"Dlg_SetImgShiftMFP", "ImgShiftMFP_Driver", 1244}, {"Dlg_SetImgShiftMFP", "ImgShiftMFP_Printer", 1245},
    {"Dlg_SetImgShiftMFP", "ImgShiftMFP_Front", 1262},  {"Dlg_SetImgShiftMFP", "ImgShiftMFP_FrontL", 1246},
    {"Dlg_SetImgShiftMFP", "ImgShiftMFP_FrontR", 1247}, {"Dlg_SetImgShiftMFP", "ImgShiftMFP_FLRRng", 1257},
    {"Dlg_SetImgShiftMFP", "ImgShiftMFP_FrontT", 1248}, {"Dlg_SetImgShiftMFP", "ImgShiftMFP_FrontB", 1249},
    {"Dlg_SetImgShiftMFP", "ImgShiftMFP_FTBRng", 1261}, {"Dlg_SetImgShiftMFP", "ImgShiftMFP_Back", 1263},
    {"Dlg_SetImgShiftMFP", "ImgShiftMFP_BackL", 1250},  {"Dlg_SetImgShiftMFP", "ImgShiftMFP_BackR", 1251},
    {"Dlg_SetImgShiftMFP", "ImgShiftMFP_BLRRng", 1264}, {"Dlg_SetImgShiftMFP", "ImgShiftMFP_BackT", 1252},
    {"Dlg_SetImgShiftMFP", "ImgShiftMFP_BackB", 1253},  {"Dlg_SetImgShiftMFP", "ImgShiftMFP_BTBRng", 1268},
    {"Dlg_SetImgShiftMFP", "ImgShiftMFP_Auto", 1607},   {"Dlg_SetImgShiftMFP", "ImgShiftMFP_Unit", 1409},
    {"Dlg_SetImgShiftMFP", "ImgShiftMFP_MM", 1240},     {"Dlg_SetImgShiftMFP", "ImgShiftMFP_Inch", 1241},
    {"Dlg_PrintPosition", "Dlg_PrintPosition", 163},    {"Dlg_PrintPosition", "PrnPos_TopEdge", 1892},
    {"Dlg_PrintPosition", "PrnPos_Center", 1893},       {"Dlg_PrintPosition", "PrnPos_BackEdge", 1894},
    {"Dlg_PrintPosition", "PrnPos_Direction_ST", 1895},
    {"Dlg_PerfectBinding", "Dlg_PerfectBinding", 2308}, {"Dlg_PerfectBinding", "PBCoverMode", 2310},
    {"Dlg_PerfectBinding", "PBCoverTray", 2312},        {"Dlg_PerfectBinding", "PBCoverDuplex", 2314},
    {"Dlg_PerfectBinding", "PBCoverTriming", 2316},     {"Dlg_PerfectBinding", "PBSpinWidth", 2318},
    {"Dlg_PerfectBinding", "PBSpinWidthRange", 2321},
    {"Dlg_TABImageShift", "Dlg_TABImageShift", 2322},   {"Dlg_TABImageShift", "TABImageShiftValue", 2324},
    {"Dlg_TABImageShift", "TABImageShiftRange", 2327},
    {"Dlg_DateTimeFormat", "Dlg_DateTimeFormat", 2083}, {"Dlg_DateTimeFormat", "DateFormat", 2084},
    {"Dlg_DateTimeFormat", "TimeFormat", 2086},         {"Dlg_DateTimeFormat", "DateTimePreview", 2088},
    // The stamp dialogs: distribution number, numbering, header and footer,
    // date and page number (both forms share the section) and its start
    // number.
    {"Dlg_DistributionNumEdit", "Dlg_DistributionNumEdit", 183}, {"Dlg_DistributionNumEdit", "StartNumber", 2165},
    {"Dlg_DistributionNumEdit", "StartNumberRange", 2166},
    {"Dlg_DistributionNumEdit", "StartNumber8DigitFix", 2167},
    {"Dlg_DistributionNumEdit", "StartNumberRequireDigit", 2168},
    {"Dlg_DistributionNumEdit", "StartNumberPreview", 2088},
    {"Dlg_NumberingEdit", "Dlg_NumberingEdit", 193},    {"Dlg_NumberingEdit", "NME_Type", 1705},
    {"Dlg_NumberingEdit", "NME_PagetoPrint", 1710},     {"Dlg_NumberingEdit", "NME_StartNumber", 1712},
    {"Dlg_NumberingEdit", "NME_StartNumberRange", 1716}, {"Dlg_NumberingEdit", "NME_Color", 1717},
    {"Dlg_NumberingEdit", "NME_Density", 2341},
    {"Dlg_HeaderFooterEdit", "Dlg_HeaderFooterEdit", 185}, {"Dlg_HeaderFooterEdit", "HFE_DevSetting", 2243},
    {"Dlg_HeaderFooterEdit", "HFE_DistributionNumber", 2246}, {"Dlg_HeaderFooterEdit", "HFE_PrintHeader", 2247},
    {"Dlg_HeaderFooterEdit", "HFE_PrintFooter", 2248},  {"Dlg_HeaderFooterEdit", "HFE_StartNumber", 2249},
    {"Dlg_HeaderFooterEdit", "HFE_DistributionNumEdit", 2251}, {"Dlg_HeaderFooterEdit", "HFE_PagetoPrint", 2252},
    {"Dlg_HeaderFooterEdit", "HFE_TextColor", 2254},    {"Dlg_HeaderFooterEdit", "HFE_HeaderPosition", 2564},
    {"Dlg_HeaderFooterEdit", "HFE_FooterPosition", 2566}, {"Dlg_HeaderFooterEdit", "HFE_RefreshOption", 2582},
    {"Dlg_HeaderFooterEdit", "HFE_Detail_PrintItem", -1}, {"Dlg_HeaderFooterEdit", "HFE_Detail_Header", -1},
    {"Dlg_HeaderFooterEdit", "HFE_Detail_Footer", -1},  {"Dlg_HeaderFooterEdit", "HFE_Detail_String", -1},
    {"Dlg_HeaderFooterEdit", "HFE_Detail_DateTime", -1}, {"Dlg_HeaderFooterEdit", "HFE_Detail_SerialNum", -1},
    {"Dlg_HeaderFooterEdit", "HFE_Detail_JobNum", -1},  {"Dlg_HeaderFooterEdit", "HFE_Detail_UserName", -1},
    {"Dlg_HeaderFooterEdit", "HFE_Detail_ON", -1},      {"Dlg_HeaderFooterEdit", "HFE_Detail_OFF", -1},
    {"Dlg_HeaderFooterEdit", "HFE_Detail_Unknown", -1},
    {"Dlg_DateTimePageEdit", "Dlg_DateTimePageEdit", 2055}, {"Dlg_DateTimePageEdit", "Dlg_DateTimePageEdit", 191},
    {"Dlg_DateTimePageEdit", "DPE_DateTime", 2237},     {"Dlg_DateTimePageEdit", "DPE_DateTimeFormat", 2058},
    {"Dlg_DateTimePageEdit", "DPE_DateTimeEdit", 2060}, {"Dlg_DateTimePageEdit", "DPE_DateTimePagetoPrint", 1041},
    {"Dlg_DateTimePageEdit", "DPE_DateTimeColor", 2063}, {"Dlg_DateTimePageEdit", "DPE_DateTimePosition", 2065},
    {"Dlg_DateTimePageEdit", "DPE_PageNumber", 2239},   {"Dlg_DateTimePageEdit", "DPE_PageNumStartPage", 1604},
    {"Dlg_DateTimePageEdit", "DPE_PageNumStartPageRange", 1390},
    {"Dlg_DateTimePageEdit", "DPE_PageNumStartNum", 1606},
    {"Dlg_DateTimePageEdit", "DPE_PageNumStartNumRange", 1392},
    {"Dlg_DateTimePageEdit", "DPE_PageNumStartNum2", 2548},
    {"Dlg_DateTimePageEdit", "DPE_PageNumStartNum2Edit", 2550},
    {"Dlg_DateTimePageEdit", "DPE_PageNumPrintCover", 2077}, {"Dlg_DateTimePageEdit", "DPE_PageNumSkipPages", 2573},
    {"Dlg_DateTimePageEdit", "DPE_PageNumColor", 2079}, {"Dlg_DateTimePageEdit", "DPE_PageNumPosition", 2081},
    {"Dlg_PageNumStartNum", "Dlg_PageNumStartNum", 2551}, {"Dlg_PageNumStartNum", "DPE_PageNumStartNum", 1606},
    {"Dlg_PageNumStartNum", "DPE_PageNumStartNumRange", 1392},
    {"Dlg_PageNumStartNum", "DPE_PN_PageNumFormat", 2552}, {"Dlg_PageNumStartNum", "DPE_PN_ChapterNum", 2554},
    {"Dlg_PageNumStartNum", "DPE_PN_ChapterNumRange", 2557}, {"Dlg_PageNumStartNum", "DPE_PN_Preview", 2559},
    {"Dlg_PageNumStartNum", "DPE_PN_ChapterPreview", 2561},
    // The copy-security dialog and its two pages share one section; the
    // pages' keys name their tabs.
    {"Dlg_CopyProtect2Edit", "Dlg_CopyProtect2Edit", 215}, {"Dlg_CopyProtect2Edit", "CopyProtect_op", 3172},
    {"Dlg_CopyProtect2Edit", "CSE_Password", 3173},     {"Dlg_CopyProtect2Edit", "CSE_PasswordRange", 3171},
    {"Dlg_CopyProtect2Edit", "CSE_Type", 213},          {"Dlg_CopyProtect2Edit", "CSE_String", 3180},
    {"Dlg_CopyProtect2Edit", "CSE_DateTime", 3182},     {"Dlg_CopyProtect2Edit", "CSE_DateTimeFormat", 3183},
    {"Dlg_CopyProtect2Edit", "CSE_DateTimeEdit", 3185}, {"Dlg_CopyProtect2Edit", "CSE_SerialNumber", 3186},
    {"Dlg_CopyProtect2Edit", "CSE_DistributionNumber", 3188}, {"Dlg_CopyProtect2Edit", "CSE_StartNumber", 3189},
    {"Dlg_CopyProtect2Edit", "CSE_DistributionNumEdit", 3191}, {"Dlg_CopyProtect2Edit", "CSE_JobNumber", 3192},
    {"Dlg_CopyProtect2Edit", "CSE_RefreshOption", 3193}, {"Dlg_CopyProtect2Edit", "CSE_Detail", 214},
    {"Dlg_CopyProtect2Edit", "CSE_TextSize", 3196},     {"Dlg_CopyProtect2Edit", "CSE_TextAngle", 3194},
    {"Dlg_CopyProtect2Edit", "CSE_CP_Color", 3199},     {"Dlg_CopyProtect2Edit", "CSE_CP_ColorSetting", 3201},
    {"Dlg_CopyProtect2Edit", "CSE_CP_Placement", 3203}, {"Dlg_CopyProtect2Edit", "CSE_CP_Pattern", 3206},
    {"Dlg_CopyProtect2Edit", "CSE_CP_Effect", 3209},
    {"Dlg_FontSetting", "Dlg_FontSetting", 121},        {"Dlg_FontSetting", "FontDownload", 1490},
    {"Dlg_FontSetting", "FontSubstitute", 1492},        {"Dlg_FontSetting", "FontSubTable", 1493},
    {"Dlg_FontSetting", "TrueTypeFontList", 1494},      {"Dlg_FontSetting", "PrinterFontList", 1495},
    {"Dlg_FontSetting", "EditFontSubTable", 1497},      {"Dlg_FontSetting", "TrueTypeFont", 1498},
    {"Dlg_FontSetting", "PrinterFont", 1500},
    {"Dlg_MediaType", "Dlg_MediaType", 130},           {"Dlg_MediaType", "MediaInfo", 1845},
    {"Dlg_MediaType", "MediaSettings", 1846},          {"Dlg_MediaType", "MediaType", 1005},
    {"Dlg_MediaType", "MediaWeight", 1084},            {"Dlg_MediaType", "MediaColor", 1089},
    {"Dlg_MediaType", "MediaPrePunched", 1097},        {"Dlg_MediaType", "DevStatusCopy", 1899},
    {"Dlg_MediaTypeAuto", "Dlg_MediaTypeAuto", 164},   {"Dlg_MediaTypeAuto", "MediaInfo", 1845},
    {"Dlg_MediaTypeAuto", "MediaType", 1005},          {"Dlg_MediaTypeAuto", "MediaWeight", 1084},
    {"Dlg_MediaTypeAuto", "MediaColor", 1089},         {"Dlg_MediaTypeAuto", "MediaPrePunched", 1097},
    {"Dlg_SetNupStyle", "Dlg_SetNupStyle", 116},       {"Dlg_SetBookletStyle", "Dlg_SetBookletStyle", 134},
    {"Dlg_DevOverlayInfo", "Dlg_DevOverlayInfo", 3108}, {"Dlg_DevOverlayInfo", "DevOvlInfo", 3109},
    {"Dlg_DevOverlayInfo", "DevOvlGetInfo", 3111},     {"Dlg_DevOverlayInfo", "DevOvlSurfacePrint", 3114},
    {"Dlg_DevOverlayInfo", "DevOvlSurfaceSelName", 3115}, {"Dlg_DevOverlayInfo", "DevOvlSurfaceSelColor", 3118},
    {"Dlg_DevOverlayInfo", "DevOvlSurfaceSelDensity", 3120}, {"Dlg_DevOverlayInfo", "DevOvlSurfaceSelPlacement", 3124},
    {"Dlg_DevOverlayInfo", "DevOvlBackPrint", 3126},   {"Dlg_DevOverlayInfo", "DevOvlBackSelName", 3127},
    {"Dlg_DevOverlayInfo", "DevOvlBackSelColor", 3130}, {"Dlg_DevOverlayInfo", "DevOvlBackSelDensity", 3132},
    {"Dlg_DevOverlayInfo", "DevOvlBackSelPlacement", 3136}, {"Dlg_DevOverlayInfo", "DevOvlSameSurface", 3138},
    {"Dlg_DevOverlayInfo", "DevOvlPages", 3139},
    {"Dlg_DevOvlDevFile", "Dlg_DevOvlDevFile", 3141},   {"Dlg_DevOvlDevFile", "DevOvlDevList", 3142},
    {"Dlg_Consumables", "Dlg_Consumables", 152},
    {"Dlg_Consumables", "Consumable1", 1784},
    {"Dlg_Consumables", "Consumable2", 1788},
    {"Dlg_Consumables", "Consumable3", 1792},
    {"Dlg_Consumables", "Consumable4", 1796},
    {"Dlg_Consumables", "Consumable5", 1800},
    {"Dlg_Consumables", "Consumable6", 1804},
    {"Dlg_Consumables", "Consumable7", 1808},
    {"Dlg_Consumables", "Consumable8", 1812},
    {"Dlg_Consumables", "Consumable9", 1816},
    {"Dlg_Consumables", "Consumable10", 1820},
    {"Dlg_Consumables", "Consumable11", 1824},
    {"Dlg_Consumables", "Consumable12", 1828},
    {"Dlg_Consumables", "ConsumReady", -1},
    {"Dlg_Consumables", "ConsumNearFull", -1},
    {"Dlg_Consumables", "ConsumFull", -1},
    {"Dlg_Consumables", "ConsumNearEmpty", -1},
    {"Dlg_Consumables", "ConsumEmpty", -1},
    {"Dlg_Consumables", "Korbane", 1783},              {"Dlg_Consumables", "RefreshConsum", 1782},
    {"Dlg_Consumables", "CloseConsumDlg", 2},
    // The copy-protect editor and its two pages share one section (the
    // colour or the density texts, by the model); the short form and the
    // driver's editor; the colour and density dialogs, whose density caption
    // is read by key.
    {"Dlg_CopyProtectEdit", "Dlg_CopyProtectEdit", 2124},   {"Dlg_CopyProtectEdit", "CPE_PrintItem", 2126},
    {"Dlg_CopyProtectEdit", "CPE_Type", 2127},              {"Dlg_CopyProtectEdit", "CPE_String", 2128},
    {"Dlg_CopyProtectEdit", "CPE_DateTime", 2130},          {"Dlg_CopyProtectEdit", "CPE_DateTimeFormat", 2131},
    {"Dlg_CopyProtectEdit", "CPE_DateTimeEdit", 2133},      {"Dlg_CopyProtectEdit", "CPE_SerialNumber", 2134},
    {"Dlg_CopyProtectEdit", "CPE_DistributionNumber", 2135}, {"Dlg_CopyProtectEdit", "CPE_StartNumber", 2136},
    {"Dlg_CopyProtectEdit", "CPE_DistributionNumEdit", 2138}, {"Dlg_CopyProtectEdit", "CPE_JobNumber", 2139},
    {"Dlg_CopyProtectEdit", "CPE_TextSetting", 2140},       {"Dlg_CopyProtectEdit", "CPE_TextSize", 2141},
    {"Dlg_CopyProtectEdit", "CPE_TextAngle", 2143},         {"Dlg_CopyProtectEdit", "CPE_CompositeMethod", 2145},
    {"Dlg_CopyProtectEdit", "CPE_CopyProtect", 2147},       {"Dlg_CopyProtectEdit", "CPE_Stamp", 2148},
    {"Dlg_CopyProtectEdit", "CPE_CopyProtectSetting", 2149}, {"Dlg_CopyProtectEdit", "CPE_CP_Effect", 2150},
    {"Dlg_CopyProtectEdit", "CPE_CP_Placement", 2152},      {"Dlg_CopyProtectEdit", "CPE_CP_Pattern", 2154},
    {"Dlg_CopyProtectEdit", "CPE_CP_Color", 2156},          {"Dlg_CopyProtectEdit", "CPE_CP_ColorSetting", 2158},
    {"Dlg_CopyProtectEdit", "CPE_CP_DensitySetting", 2158}, {"Dlg_CopyProtectEdit", "CPE_StampSetting", 2159},
    {"Dlg_CopyProtectEdit", "CPE_SS_Placement", 2160},      {"Dlg_CopyProtectEdit", "CPE_SS_Color", 2162},
    {"Dlg_CopyProtectEdit", "CPE_SS_ColorSetting", 2164},   {"Dlg_CopyProtectEdit", "CPE_SS_DensitySetting", 2164},
    {"Dlg_CopyProtectEdit", "CPE_RefreshOption", 2581},     {"Dlg_CopyProtectEdit", "CPE_Printitem_Default", 1032},
    {"Dlg_CopyProtectDrvEdit", "Dlg_CopyProtectDrvEdit", 3270}, {"Dlg_CopyProtectDrvEdit", "CPDE_Effect", 2150},
    {"Dlg_CopyProtectDrvEdit", "CPDE_Placement", 2152},     {"Dlg_CopyProtectDrvEdit", "CPDE_Pattern", 2154},
    {"Dlg_CopyProtectDrvEdit", "CPDE_Color", 2156},         {"Dlg_CopyProtectDrvEdit", "CPDE_String", 1683},
    {"Dlg_CopyProtectDrvEdit", "CPDE_Font", 1685},          {"Dlg_CopyProtectDrvEdit", "CPDE_TextSize", 2141},
    {"Dlg_CopyProtectDrvEdit", "CPDE_TextAngle", 2143},     {"Dlg_CopyProtectDrvEdit", "Default", 1032},
    {"Dlg_CPE_CP_ColorSetting", "Dlg_CPE_CP_ColorSetting", 2090},
    {"Dlg_CPE_CP_ColorSetting", "Dlg_CPE_CP_DensitySetting", -1},
    {"Dlg_CPE_CP_ColorSetting", "CPE_CP_Color", 2091},      {"Dlg_CPE_CP_ColorSetting", "CPE_CP_Density", 2093},
    {"Dlg_CPE_CP_ColorSetting", "CPE_CP_Density_Light", 2097}, {"Dlg_CPE_CP_ColorSetting", "CPE_CP_Density_0", 2568},
    {"Dlg_CPE_CP_ColorSetting", "CPE_CP_Density_Dark", 2098}, {"Dlg_CPE_CP_ColorSetting", "CPE_CP_Contrast", 2099},
    {"Dlg_CPE_CP_ColorSetting", "CPE_CP_Contrast_Min", 2120}, {"Dlg_CPE_CP_ColorSetting", "CPE_CP_Contrast_0", 2569},
    {"Dlg_CPE_CP_ColorSetting", "CPE_CP_Contrast_Max", 2121},
    {"Dlg_CPE_SS_ColorSetting", "Dlg_CPE_SS_ColorSetting", 2103},
    {"Dlg_CPE_SS_ColorSetting", "Dlg_CPE_SS_DensitySetting", -1},
    {"Dlg_CPE_SS_ColorSetting", "CPE_SS_Color", 2104},      {"Dlg_CPE_SS_ColorSetting", "CPE_SS_Density", 2106},
    {"Dlg_CPE_SS_ColorSetting", "CPE_SS_Density_Light", 2111}, {"Dlg_CPE_SS_ColorSetting", "CPE_SS_Density_0", 2570},
    {"Dlg_CPE_SS_ColorSetting", "CPE_SS_Density_Dark", 2112},
    {"Dlg_CSE_CP_ColorSetting", "Dlg_CSE_CP_ColorSetting", 216},
    {"Dlg_CSE_CP_ColorSetting", "CSE_CP_Color", 3211},      {"Dlg_CSE_CP_ColorSetting", "CSE_CP_Density", 3214},
    {"Dlg_CSE_CP_ColorSetting", "CSE_CP_Density_Light", 3219}, {"Dlg_CSE_CP_ColorSetting", "CSE_CP_Density_0", 3218},
    {"Dlg_CSE_CP_ColorSetting", "CSE_CP_Density_Dark", 3220}, {"Dlg_CSE_CP_ColorSetting", "CSE_CP_Contrast", 3222},
    {"Dlg_CSE_CP_ColorSetting", "CSE_CP_Contrast_Min", 3226}, {"Dlg_CSE_CP_ColorSetting", "CSE_CP_Contrast_0", 3227},
    {"Dlg_CSE_CP_ColorSetting", "CSE_CP_Contrast_Max", 3228},
};

// Label lists: (section, list, key); a key may sit in two lists.
struct LabelDef {
  const char* section;
  int list;
  const char* key;
};
const LabelDef kLabels[] = {
    {"Dlg_PerPageSetting", 0, "PerPageListNum"},        {"Dlg_PerPageSetting", 0, "PerPageListPrintType"},
    {"Dlg_PerPageSetting", 0, "PerPageListTabPaper"},   {"Dlg_PerPageSetting", 0, "PerPageListPaperSrc"},
    {"Dlg_PerPageSetting", 0, "PerPageListStaple"},     {"Dlg_PerPageSetting", 0, "PerPageListHolePunch"},
    {"Dlg_PerPageSetting", 0, "PerPageListStapleEnd"},  {"Dlg_PerPageSetting", 0, "PerPageListCaption"},
    {"Dlg_PerPageSetting", 0, "PerPageListCapPos"},     {"Dlg_PerPageSetting", 1, "PerPageListPrintType"},
    {"Dlg_PerPageSetting", 1, "PerPageListTabPaper"},   {"Dlg_PerPageSetting", 1, "PerPageListPaperSrc"},
    {"Dlg_PerPageSetting", 1, "PerPageListStaple"},     {"Dlg_PerPageSetting", 1, "PerPageListStapleEnd"},
    {"Dlg_PerPageSetting", 1, "PerPageListHolePunch"},  {"Dlg_PerPageSetting", 1, "PerPageListCaption"},
    {"Dlg_PerPageSetting", 1, "PPSListInsertPage"},     {"Dlg_TabPaperSettings", 0, "TabPaperViewTopSpace"},
    {"Dlg_TabPaperSettings", 0, "TabPaperViewBtmSpace"}, {"Dlg_TabPaperSettings", 0, "TabPaperViewGap"},
    {"Dlg_TabPaperSettings", 0, "TabPaperViewTextPos"}, {"Dlg_ManageOvlForm", 0, "OvlForm_FileNameList"},
    {"Dlg_ManageOvlForm", 0, "OvlForm_FormNameList"},   {"Dlg_ManageOvlForm", 0, "OvlForm_LocationList"},
    {"Dlg_ManageProfile", 0, "Prof_RGBColor"},          {"Dlg_ManageProfile", 0, "Prof_Simulation"},
    {"Dlg_ManageProfile", 0, "Prof_Destination"},       {"Dlg_ManageProfile", 1, "Prof_FileNameList"},
    {"Dlg_ManageProfile", 1, "Prof_ProfNameList"},      {"Dlg_ManageProfile", 1, "Prof_LocationList"},
    {"Dlg_PaperSourceTraySetting", 0, "MediaTypeList_Tray"},   {"Dlg_PaperSourceTraySetting", 0, "MediaTypeList_Size"},
    {"Dlg_PaperSourceTraySetting", 0, "MediaTypeList_Orient"}, {"Dlg_PaperSourceTraySetting", 0, "MediaTypeList_Type"},
    {"Dlg_PaperSourceTraySetting", 0, "MediaTypeList_Weight"}, {"Dlg_PaperSourceTraySetting", 0, "MediaTypeList_Color"},
    {"Dlg_PaperSourceTraySetting", 0, "MediaTypeList_Hole"},
};
DispLabel g_Labels[sizeof(kLabels) / sizeof(kLabels[0])];

// Tables by name; a section that fills several tables names the others
// "<section>#2" and so on. Each table's keys are indexed once, when the
// table is made: the rows and their keys never change afterwards (only
// their texts do).
struct DispTable {
  std::vector<DlgDispString> rows;
  ModelNameIndex keys;
};
std::map<std::string, DispTable, std::less<>>& Tables() {
  static std::map<std::string, DispTable, std::less<>> tables;
  return tables;
}

DispTable& Table(std::string_view name) {
  auto& tables = Tables();
  auto it = tables.find(name);
  if (it == tables.end()) {
    std::vector<DlgDispString> rows;
    const std::string_view section = name.substr(0, name.find('#'));
    for (const CtrlRowDef& r : kCtrlRows) {
      if (section != r.section) continue;
      DlgDispString row{};
      row.nCtrlId[0] = r.id;
      std::strncpy(row.szKey, r.key, sizeof(row.szKey) - 1);
      rows.push_back(row);
    }
    for (const RowDef& r : kRows) {
      if (section != r.section) continue;
      bool present = false;
      for (const DlgDispString& have : rows) present = present || std::strcmp(have.szKey, r.key) == 0;
      if (present) continue;
      DlgDispString row{};
      row.nCtrlId[0] = -1;
      std::strncpy(row.szKey, r.key, sizeof(row.szKey) - 1);
      rows.push_back(row);
    }
    rows.push_back(DlgDispString{});  // the end row: empty key, first control id 0
    DispTable table{std::move(rows), {}};
    table.keys = IndexDispStringKeys(table.rows.data());
    it = tables.emplace(std::string(name), std::move(table)).first;
  }
  return it->second;
}

template <size_t N>
void SetText(WCHAR (&dst)[N], const char16_t* text) {
  std::memset(dst, 0, sizeof(dst));
  for (size_t i = 0; i + 1 < N && text[i]; ++i) dst[i] = text[i];
}
template <size_t N>
void CopyText(WCHAR (&dst)[N], const WCHAR* text) {
  std::memset(dst, 0, sizeof(dst));
  for (size_t i = 0; i + 1 < N && text[i]; ++i) dst[i] = text[i];
}

// The text of a row whose key equals key (compared with case), or null.
const WCHAR* RowText(const DlgDispString* table, const char* key) {
  for (const DlgDispString* r = table; r->szKey[0]; ++r)
    if (std::strcmp(r->szKey, key) == 0) return r->szText;
  return nullptr;
}

// Single texts taken from a loaded table: only a non-empty row text
// replaces the built-in value.
template <size_t N>
void TakeSingle(const DlgDispString* table, const char* key, WCHAR (&dst)[N]) {
  const WCHAR* t = RowText(table, key);
  if (t && t[0]) CopyText(dst, t);
}

void TakeSingleTexts(const char* section, const DlgDispString* t) {
  DispSingleTexts& s = g_DispTexts;
  const std::string name = section;
  if (name == "Dlg_CreateOvlForm") TakeSingle(t, "Dlg_CreateOvlForm", s.szCreateOvlFormTitle);
  if (name == "Dlg_ImportOvlForm") TakeSingle(t, "Dlg_ImportOvlForm", s.szImportOvlFormTitle);
  if (name == "Dlg_OverlayInfo") {
    static const char* const kKeys[9] = {"OvlInfo_FormName", "OvlInfo_FileName",    "OvlInfo_Folder",
                                         "OvlInfo_Paper",    "OvlInfo_Orientation", "OvlInfo_Color",
                                         "OvlInfo_Resolution", "OvlInfo_FirstPage", "OvlInfo_OtherPages"};
    for (int i = 0; i < 9; ++i) TakeSingle(t, kKeys[i], s.szOvlInfoLabels[i]);
  }
  if (name == "Dlg_FontSetting") TakeSingle(t, "PrinterFontNotUse", s.szPrinterFontNotUse);
  if (name == "Dlg_VersionInfo") TakeSingle(t, "Version_Driver", s.szVersionDriver);
  if (name == "Dlg_PerPageSetting") {
    static const char* const kKeys[5] = {"PPList_PrintTypeStart", "PPList_PrintTypeEnd", "PPView_PrintType",
                                         "PPView_TabPosition", "PPView_PageNumber"};
    for (int i = 0; i < 5; ++i) TakeSingle(t, kKeys[i], s.szPerPageTexts[i]);
  }
  if (name == "Dlg_TabPaperSettings") TakeSingle(t, "PPView_TabPositionNUM", s.szTabPositionNum);
}

// Rows bound to no control with a text fill the label of the same key.
void FillLabels(const char* section, const DlgDispString* t) {
  for (const DlgDispString* r = t; r->szKey[0]; ++r) {
    if (r->nCtrlId[0] != -1 || !r->szText[0]) continue;
    for (size_t i = 0; i < sizeof(kLabels) / sizeof(kLabels[0]); ++i)
      if (!std::strcmp(kLabels[i].section, section) && !std::strcmp(kLabels[i].key, r->szKey))
        CopyText(g_Labels[i].text, r->szText);
  }
}

void Load(ModelDataFile* f, const char* section, std::string_view table) {
  DispTable& t = Table(table);
  ReadDlgDispStrings(f, section, t.rows.data(), t.keys);
}
void Load(ModelDataFile* f, const char* section) { Load(f, section, section); }

}  // namespace

DlgDispString* FindDispStringTable(LPCSTR section) {
  if (!section) return nullptr;
  auto& tables = Tables();
  auto it = tables.find(std::string_view(section));
  return it == tables.end() ? nullptr : it->second.rows.data();
}

const WCHAR* GetDispString(LPCSTR section, LPCSTR key) {
  const DlgDispString* t = FindDispStringTable(section);
  if (!t || !key) return nullptr;
  for (; t->szKey[0]; ++t)
    if (ModelNameEquals(t->szKey, key)) return t->szText;
  return nullptr;
}

const WCHAR* GetDispLabel(LPCSTR section, LPCSTR key) {
  if (!section || !key) return nullptr;
  for (size_t i = 0; i < sizeof(kLabels) / sizeof(kLabels[0]); ++i)
    if (!std::strcmp(kLabels[i].section, section) && !std::strcmp(kLabels[i].key, key)) return g_Labels[i].text;
  return nullptr;
}

ModelNameIndex IndexDispStringKeys(const DlgDispString* table) {
  size_t rows = 0;
  while (table && table[rows].szKey[0]) ++rows;
  return ModelNameIndex(rows, [&](size_t i) { return std::string_view(table[i].szKey, strnlen(table[i].szKey, 32)); });
}

BOOL ReadDlgDispStrings(ModelDataFile* f, LPCSTR section, DlgDispString* table) {
  return ReadDlgDispStrings(f, section, table, IndexDispStringKeys(table));
}

BOOL ReadDlgDispStrings(ModelDataFile* f, LPCSTR section, DlgDispString* table, const ModelNameIndex& keys) {
  return WalkModelTableChain(f, section, [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    if (!table || !key[0]) return true;
    const size_t length = strnlen(key, 128);
    if (length > 127) return true;
    // The first row of the key takes the text; later rows with the same key
    // are not filled.
    if (const int row = keys.First(std::string_view(key, length)); row >= 0)
      ReadModelDataWideString(f, e.dwValue16, table[row].szText, 48);
    return true;
  });
}

BOOL ReadPageNumberPreviewText(ModelDataFile* f) {
  BOOL found = FALSE;
  WalkModelTableChain(f, "DPE_PN_Preview", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    if (!ModelNameEquals(key, "DPE_PN_Preview_PageNum")) return true;
    ReadModelDataWideString(f, e.dwValue16, g_DispTexts.szPageNumPreview, 48);
    found = TRUE;
    return false;
  });
  return found;
}

void ReadVersionDialogLines(ModelDataFile* f) {
  WalkModelTableChain(f, "Dlg_VersionInfo", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    static const char* const kLines[3] = {"Copyright1", "Copyright2", "Copyright3"};
    for (int i = 0; i < 3; ++i) {
      if (strncasecmp(key, kLines[i], 10) != 0) continue;
      std::memset(g_DispTexts.szCopyright[i], 0, sizeof(g_DispTexts.szCopyright[i]));
      ReadModelDataWideString(f, e.dwValue16, g_DispTexts.szCopyright[i], 91);
    }
    return true;
  });
}

void ResetDisplayStrings() {
  for (auto& [name, table] : Tables())
    for (DlgDispString& r : table.rows) std::memset(r.szText, 0, sizeof(r.szText));
  for (DispLabel& l : g_Labels) std::memset(l.text, 0, sizeof(l.text));
  for (size_t i = 0; i < sizeof(kLabels) / sizeof(kLabels[0]); ++i) g_Labels[i].key = kLabels[i].key;
  DispSingleTexts& s = g_DispTexts;
  std::memset(&s, 0, sizeof(s));
  SetText(s.szEasySetDefaults, u"Default");
  SetText(s.szEasySetUntitled, u"Untitled");
  SetText(s.szCreateOvlFormTitle, u"Create New Overlay Form File");
  SetText(s.szImportOvlFormTitle, u"Import Overlay Form File");
  const char16_t* const labels[9] = {u"Overlay Name:", u"File Name:",   u"Folder:",   u"Paper Size:", u"Orientation:",
                                     u"Color:",        u"Resolution:", u"FirstPage", u"OtherPages"};
  for (int i = 0; i < 9; ++i) SetText(s.szOvlInfoLabels[i], labels[i]);
  SetText(s.szPrinterFontNotUse, u"<Not use>");
  SetText(s.szVersionDriver, u"Version");
}

void LoadDisplayStrings(ModelDataFile* f, const ModelTable* mt) {
  const INT32 copyProtect = mt ? mt->nCopyProtect : 0;
  const bool secondColour = mt && mt->nCopyProtectColor == 2;
  Load(f, "Property_0");
  Load(f, "Dlg_EditEasySet");
  {
    const DlgDispString* t = Table("Property_0").rows.data();
    TakeSingle(t, "EasySetDefaults", g_DispTexts.szEasySetDefaults);
    TakeSingle(t, "EasySetUntitled", g_DispTexts.szEasySetUntitled);
  }
  for (const char* s : {"Dlg_SaveEasySet", "Dlg_SaveEasySet2", "Dlg_EditEasySet", "Dlg_EasySetOpt", "Dlg_ImportEasySet",
                        "Dlg_ExportEasySet", "Property_MT1", "Dlg_MyTab_Setting", "PgBar_MyTab_Waiting", "Dlg_MyTab_Waiting",
                        "MyTab_Right_Menu", "Dlg_MyTab_Management", "Property_1", "Dlg_UserPaper", "Dlg_MediaTypeAuto",
                        "Dlg_MediaType", "Dlg_UserSetting", "Dlg_AuthenticationSetting", "Dlg_AuthenticationSVSetting"})
    Load(f, s);
  Load(f, "Dlg_InterimAuthenticSetting");
  Load(f, "Dlg_InterimAuthenticSetting", "Dlg_InterimAuthenticSetting#2");
  Load(f, "Property_2");
  // The N-up style dialog shows the layout page's texts where both have a key.
  Load(f, "Dlg_SetNupStyle");
  Load(f, "Property_2", "Dlg_SetNupStyle");
  for (const char* s : {"Dlg_SetBookletStyle", "Dlg_SetBindShift", "Dlg_SetImgShiftMFP", "Dlg_PrintPosition", "Property_12",
                        "Dlg_PerfectBinding", "Dlg_TABImageShift", "Property_3", "Dlg_PerPageSetting",
                        "Dlg_PerPageEditListName", "Dlg_PerPagePunch", "Dlg_PerPageStaple", "Dlg_TabPaperSettings",
                        "Dlg_TabTextDetails"})
    Load(f, s);
  for (const char* s : {"Dlg_ColorAdjust", "Dlg_ICM"}) Load(f, s);
  Load(f, "Property_4");
  Load(f, "Property_4", "Property_4#2");
  Load(f, "Dlg_HeaderFooter");
  Load(f, "Dlg_HeaderFooter", "Dlg_HeaderFooter#2");
  for (const char* s : {"Dlg_HeaderFooterEdit", "Dlg_NumberingEdit", "Dlg_CopyProtect"}) Load(f, s);
  const std::string_view chosen = secondColour ? "Dlg_CopyProtectEdit#2" : "Dlg_CopyProtectEdit";
  if (copyProtect == 256) {
    // The driver's copy-protect editor: its own rows, then its section.
    DispTable& table = Table(chosen);
    table = Table("Dlg_CopyProtectDrvEdit");
    Load(f, "Dlg_CopyProtectDrvEdit", chosen);
  } else {
    Load(f, "Dlg_CopyProtectEdit", chosen);
    // The colour table names the colour buttons, the density table the
    // density buttons; the other kind's texts stay empty.
    const bool densityTable = chosen != "Dlg_CopyProtectEdit";
    for (DlgDispString* r = Table(chosen).rows.data(); r->szKey[0]; ++r) {
      const std::string_view key = r->szKey;
      const bool colourKey = key == "CPE_CP_ColorSetting" || key == "CPE_SS_ColorSetting";
      const bool densityKey = key == "CPE_CP_DensitySetting" || key == "CPE_SS_DensitySetting";
      if ((densityTable && colourKey) || (!densityTable && densityKey)) std::memset(r->szText, 0, sizeof(r->szText));
    }
    Load(f, "Dlg_CopyProtectEdit", "Dlg_CopyProtectEdit#3");
    Load(f, "Dlg_CopyProtect2Edit");
  }
  for (const char* s : {"Dlg_CreateOvlForm", "Dlg_ImportOvlForm", "Dlg_ManageOvlForm", "Dlg_OverlayInfo", "Dlg_DevOverlayInfo",
                        "Dlg_DevOvlDevFile", "Dlg_Watermark", "Dlg_DateTimeFormat"})
    Load(f, s);
  Load(f, "Dlg_DateTimePageEdit", mt && mt->nDateTimePageDlgType == 1 ? "Dlg_DateTimePageEdit" : "Dlg_DateTimePageEdit#2");
  Load(f, "Dlg_PageNumStartNum");
  ReadPageNumberPreviewText(f);
  if (copyProtect != 256) {
    Load(f, "Dlg_CPE_CP_ColorSetting", secondColour ? "Dlg_CPE_CP_ColorSetting#2" : "Dlg_CPE_CP_ColorSetting");
    Load(f, "Dlg_CPE_SS_ColorSetting", secondColour ? "Dlg_CPE_SS_ColorSetting#2" : "Dlg_CPE_SS_ColorSetting");
  }
  if (copyProtect == 2) Load(f, "Dlg_CSE_CP_ColorSetting");
  Load(f, "Dlg_DistributionNumEdit");
  Load(f, "Property_6");
  // The fax page's caption (only the fax model has it).
  Load(f, "Property_FAX");
  // The FAX page, and the send-to dialog's fax-mode details and number
  // confirmation.
  Load(f, "Prop_Fax");
  for (const char* s : {"Pop_FaxTransmission", "FtpRecipentList", "FtpECM", "FtpIntTransMode", "FtpV34"}) Load(f, s);
  Load(f, "Dlg_FaxModeDetails");
  Load(f, "Dlg_ConfirmFaxNumber");
  for (const char* s : {"Dlg_FAXCoverSheetSet", "FcsBasic", "FcsRecipient", "FcsSender", "FcsImage",
                        "Dlg_SaveCoverSheetSet", "Dlg_EditCoverSheetSet", "CoverSheetSetList"})
    Load(f, s);
  if (mt && mt->bColorAdjustDlg) {
    Load(f, "Dlg_ColorAdjust");
    for (const char* t : {"Dlg_ColorAdjust#2", "Dlg_ColorAdjust#3", "Dlg_ColorAdjust#4", "Dlg_ColorAdjust#5",
                          "Dlg_ColorAdjust#6"})
      Load(f, "Dlg_ColorAdjust", t);
    Load(f, "Dlg_ColorAdjust_T1");
  }
  for (const char* s : {"Dlg_ICM", "Dlg_ColorSetting", "Dlg_ManageProfile", "Dlg_FontSetting", "Property_Other",
                        "Dlg_VersionInfo", "Property_7", "Property_13", "Dlg_UserAuthenticationSetting", "Dlg_AccountTrackSetting",
                        "Dlg_EmailAddressSetting", "Property_10", "Dlg_PaperSourceTraySetting", "Dlg_AcquisitionSetting",
                        "Property_11", "Dlg_CustomPaper", "Dlg_Watermark", "Dlg_Consumables"})
    Load(f, s);
  ReadVersionDialogLines(f);
  for (const char* s : {"Dlg_PerPageSetting", "Dlg_TabPaperSettings", "Dlg_ManageOvlForm", "Dlg_ManageProfile",
                        "Dlg_PaperSourceTraySetting"})
    FillLabels(s, Table(s).rows.data());
  for (const char* s : {"Dlg_PerPageSetting", "Dlg_TabPaperSettings", "Dlg_CreateOvlForm", "Dlg_ImportOvlForm",
                        "Dlg_OverlayInfo", "Dlg_FontSetting", "Dlg_VersionInfo"})
    TakeSingleTexts(s, Table(s).rows.data());
  Load(f, "Dlg_PaperSourceTraySetting");
}

ZEMRA_EXPORT BOOL SetDispStringSingle(HMODULE module, LPCSTR section, LPCSTR key, LPWSTR dst) {
  if (!section || !key || !dst) return FALSE;
  WCHAR path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return FALSE;
  std::u16string dir(path, n);
  const size_t cut = dir.find_last_of(u"/\\");
  if (cut == std::u16string::npos) return FALSE;
  ModelDataFile* f = OpenModelDataFile(KitFilePath(dir.substr(0, cut + 1).c_str(), u"_D.WRB").c_str());
  if (!f) return FALSE;
  BOOL found = FALSE;
  WalkModelTableChain(f, section, [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR k) {
    if (!ModelNameEquals(k, key)) return true;
    // An empty value is not copied: the caller's text stays.
    ReadModelDataWideString(f, e.dwValue16, dst, kMessageSlotUnits);
    found = TRUE;
    return false;
  });
  CloseModelDataFile(f);
  return found;
}

