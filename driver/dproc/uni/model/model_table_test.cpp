// The user paper limits of the model table, compiled into a model data file
// and read back through attach.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dproc.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "testsupport.h"

namespace {

using modeltest::TempDir;

struct Attached {
  explicit Attached(const std::filesystem::path& dir) {
    const std::string d = dir.string() + "/";
    AttachLibrary(std::u16string(d.begin(), d.end()).c_str());
  }
  ~Attached() { DetachLibrary(); }
};

// The long-length and large paper limits are the first and second 32-bit
// value of their table's record at +64; the normal user paper range is the
// record's minimum and maximum (+100, +104). Each table here carries both, so
// a reader that takes the wrong pair shows.
TEST(ModelTablePaperLimits, LongAndLargeLimitsAreTheRecordsFirstTwoValues) {
  TempDir dir;
  modeltest::Compile(dir, R"(file model
table UserPaper_Width
  range 900 3300 2100
  extra @0 i32 11 @4 i32 12
end
table UserPaper_Length
  range 1400 4800 2970
  extra @0 i32 13 @4 i32 14
end
table UserLongLengthPaper_Width
  range 1 2 3
  extra @0 i32 2100 @4 i32 3200
end
table UserLongLengthPaper_Length
  range 4 5 6
  extra @0 i32 4800 @4 i32 12000
end
table UserLargePaper_Width
  range 7 8 9
  extra @0 i32 3300 @4 i32 9144
end
table UserLargePaper_Length
  range 10 11 12
  extra @0 i32 0x12345 @4 i32 -1
end
)",
                     "ZEMRAA_D.WRB");
  Attached a(dir.path());
  ASSERT_NE(g_pModelTable, nullptr);
  const ModelTable& mt = *g_pModelTable;
  struct Case {
    const char* name;
    WORD value;
    WORD expected;
  } cases[] = {
      {"user width min", mt.wUserPaperWidthMin, 900},
      {"user width max", mt.wUserPaperWidthMax, 3300},
      {"user length min", mt.wUserPaperLengthMin, 1400},
      {"user length max", mt.wUserPaperLengthMax, 4800},
      {"long width min", mt.wLongPaperWidthMin, 2100},
      {"long width max", mt.wLongPaperWidthMax, 3200},
      {"long length min", mt.wLongPaperLengthMin, 4800},
      {"long length max", mt.wLongPaperLengthMax, 12000},
      {"large width min", mt.wLargePaperWidthMin, 3300},
      {"large width max", mt.wLargePaperWidthMax, 9144},
      {"large length min: the low 16 bits", mt.wLargePaperLengthMin, 0x2345},
      {"large length max: the low 16 bits", mt.wLargePaperLengthMax, 0xFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

// Missing tables, and a table whose record the end of the file cuts short,
// leave the limits at 0.
TEST(ModelTablePaperLimits, MissingOrCutShortLimitsStayZero) {
  TempDir dir;
  const auto path = modeltest::Compile(dir, "file model\ntable UserLargePaper_Width\n  extra @0 i32 3300 @4 i32 9144\nend\n",
                                       "SOUND.WRB");
  std::vector<BYTE> bytes = modeltest::ReadAll(path);
  // The record at +64 is the last thing in the file: keep 6 of its 8 bytes.
  ASSERT_EQ(bytes.size(), 8u + 64u + 8u);
  bytes.resize(bytes.size() - 2);
  modeltest::WriteAll(dir, bytes, "ZEMRAA_D.WRB");
  Attached a(dir.path());
  ASSERT_NE(g_pModelTable, nullptr);
  EXPECT_EQ(g_pModelTable->wLargePaperWidthMin, 0);
  EXPECT_EQ(g_pModelTable->wLargePaperWidthMax, 0);
  EXPECT_EQ(g_pModelTable->wLongPaperWidthMin, 0);
  EXPECT_EQ(g_pModelTable->wLongPaperLengthMax, 0);
}

// A model whose first tray has the value `tray1`, whose front cover takes
// it, and whose front cover is printed by the driver or by the device.
std::string TrayModel(int tray1, bool coverByDriver) {
  return "file model\n"
         "table FeatureSetting pairs\n"
         "  pair FCoverPrint " + std::string(coverByDriver ? "Driver" : "Enable") + "\n"
         "end\n"
         "table ALL_InTray record 156 nochain\n"
         "  entry InTray1 value " + std::to_string(tray1) + " @28 str8[128] \"Tray " + std::to_string(tray1) + "\"\n"
         "end\n"
         "table FCoverTray\n"
         "  entry FCover_Auto\n"
         "  entry FCover_Tray1\n"
         "end\n";
}

INT32 FrontCoverTray1(const ModelTable* mt) {
  const FeatureOptionHead* o = FindOptionByKey(mt->pFCoverTrayList, "FCover_Tray1");
  return o ? o->nValue : -1;
}

// Tables of their own built beside the process's one, from other model
// files, each keep the tray values of their own model; the process's paper
// source table and built-in cover lists stay as the process's build and its
// cover defaults left them, and freeing one table leaves the others whole.
TEST(OwnModelTable, TablesBuiltSideBySideKeepToThemselves) {
  TempDir dir, other;
  modeltest::Compile(dir, TrayModel(301, true), "ZEMRAA_D.WRB");
  const auto otherPath = modeltest::Compile(other, TrayModel(401, false), "OTHER.WRB");
  const auto samePath = modeltest::Compile(other, TrayModel(301, true), "SAME.WRB");
  Attached a(dir.path());
  ASSERT_NE(g_pModelTable, nullptr);
  ASSERT_EQ(g_pModelTable->bFCoverByDriver, 1);
  OEMDEV s{};
  ApplyCoverPrintDefaults(g_pModelTable, &s);  // the driver's cover options
  std::vector<BYTE> rows(sizeof(g_PaperSourceTable));
  std::memcpy(rows.data(), g_PaperSourceTable, rows.size());
  const FeatureOption* frontCovers = g_BuiltInOptionListTable[0].list;
  ASSERT_EQ(FrontCoverTray1(g_pModelTable), 301);
  ASSERT_STREQ(g_PaperSourceTable[2].szText, "Tray 301");

  PaperSourceRow otherRows[kPaperSourceRows], sameRows[kPaperSourceRows];
  ModelDataFile* fo = OpenModelDataFile(modeltest::Wide(otherPath).c_str());
  ModelDataFile* fs = OpenModelDataFile(modeltest::Wide(samePath).c_str());
  ASSERT_TRUE(fo && fs);
  ModelTable* mo = BuildOwnModelTable(fo, otherRows);
  ModelTable* ms = BuildOwnModelTable(fs, sameRows);
  CloseModelDataFile(fo);
  CloseModelDataFile(fs);
  ASSERT_TRUE(mo && ms);

  EXPECT_EQ(FrontCoverTray1(mo), 401);
  EXPECT_EQ(mo->bFCoverByDriver, 0);
  EXPECT_STREQ(otherRows[2].szText, "Tray 401");
  EXPECT_EQ(otherRows[2].nValue, 401);
  EXPECT_EQ(FrontCoverTray1(ms), 301);
  EXPECT_STREQ(sameRows[2].szText, "Tray 301");
  // The process's rows and cover lists are as they were.
  EXPECT_EQ(std::memcmp(rows.data(), g_PaperSourceTable, rows.size()), 0);
  EXPECT_EQ(g_BuiltInOptionListTable[0].list, frontCovers);
  EXPECT_EQ(FrontCoverTray1(g_pModelTable), 301);

  FreeModelTable(mo);
  FreeModelTable(nullptr);
  EXPECT_EQ(FrontCoverTray1(ms), 301);
  EXPECT_EQ(FrontCoverTray1(g_pModelTable), 301);
  FreeModelTable(ms);
  EXPECT_EQ(FrontCoverTray1(g_pModelTable), 301);
}

// FeatureSetting pairs take their rules by key without regard to the case
// of its letters, every rule of a key shared by several, and numbers written
// TYPEn (1 to 255, as "%d" writes them): anything else is no number.
TEST(OwnModelTable, FeatureSettingsMatchTheirRulesAsNamesCompare) {
  struct Case {
    const char* key;
    const char* value;
    INT32 ModelTable::*field;
    INT32 expected;
  };
  // Fields of one width, read as INT32 through a member pointer.
  static_assert(sizeof(ModelTable::nColorSettingDlgType) == sizeof(INT32));
  static_assert(sizeof(ModelTable::nPrinterOverlayMgrType) == sizeof(INT32));
  static_assert(sizeof(ModelTable::nCopyProtectDlgType) == sizeof(INT32));
  static_assert(sizeof(ModelTable::nColorAdjustDlgType) == sizeof(INT32));
  static_assert(sizeof(ModelTable::bColorAdjustDlgMono) == sizeof(INT32));
  const Case cases[] = {
      {"Dlg_ColorSetting", "TYPE3", &ModelTable::nColorSettingDlgType, 3},
      {"DLG_COLORSETTING", "type255", &ModelTable::nColorSettingDlgType, 255},
      {"dlg_colorsetting", "Type12", &ModelTable::nColorSettingDlgType, 12},
      // Not numbers: the rule keeps its default (1).
      {"Dlg_ColorSetting", "TYPE256", &ModelTable::nColorSettingDlgType, 1},
      {"Dlg_ColorSetting", "TYPE0", &ModelTable::nColorSettingDlgType, 1},
      {"Dlg_ColorSetting", "TYPE07", &ModelTable::nColorSettingDlgType, 1},
      {"Dlg_ColorSetting", "TYPE", &ModelTable::nColorSettingDlgType, 1},
      {"Dlg_ColorSetting", "TYPE3x", &ModelTable::nColorSettingDlgType, 1},
      {"Dlg_ColorSetting", "TYPE1000", &ModelTable::nColorSettingDlgType, 1},
      {"Dlg_ColorSetting", "TYPE-3", &ModelTable::nColorSettingDlgType, 1},
      // A key that only begins another's, or runs past it, is another key.
      {"Dlg_ColorSettin", "TYPE3", &ModelTable::nColorSettingDlgType, 1},
      {"Dlg_ColorSettings", "TYPE3", &ModelTable::nColorSettingDlgType, 1},
      // A value no map names: the rule's other value.
      {"PrinterOverlay_MgrType", "Nothing", &ModelTable::nPrinterOverlayMgrType, 1},
      {"printeroverlay_mgrtype", "TYPE9", &ModelTable::nPrinterOverlayMgrType, 9},
      // TYPEnMono: the colour adjustment dialog n in black and white.
      {"Dlg_ColorAdjust", "type7mono", &ModelTable::nColorAdjustDlgType, 7},
      {"Dlg_ColorAdjust", "TYPE7Mono", &ModelTable::bColorAdjustDlgMono, 1},
      {"Dlg_ColorAdjust", "TYPE7", &ModelTable::bColorAdjustDlgMono, 0},
      {"Dlg_ColorAdjust", "TYPE1000Mono", &ModelTable::nColorAdjustDlgType, 1},
      {"Dlg_ColorAdjust", "TYPE7Monochrome", &ModelTable::bColorAdjustDlgMono, 0},
      {"Dlg_ColorAdjust", "TYPE07Mono", &ModelTable::bColorAdjustDlgMono, 0},
      // DriverTYPEn before TYPEn.
      {"CopyProtect_DlgType", "drivertype4", &ModelTable::nCopyProtectDlgType, 4},
      {"CopyProtect_DlgType", "TYPE2", &ModelTable::nCopyProtectDlgType, 2},
      {"CopyProtect_DlgType", "DriverTYPE0", &ModelTable::nCopyProtectDlgType, 1},
  };
  // The model table of a model file whose FeatureSetting table holds the
  // one pair `key value`.
  auto tableOf = [](const std::string& key, const std::string& value) {
    TempDir dir;
    const auto path = modeltest::Compile(
        dir, "file model\ntable FeatureSetting pairs\n  pair " + key + " " + value + "\nend\n", "OWN.WRB");
    PaperSourceRow rows[kPaperSourceRows];
    ModelDataFile* f = OpenModelDataFile(modeltest::Wide(path).c_str());
    ModelTable* mt = f ? BuildOwnModelTable(f, rows) : nullptr;
    CloseModelDataFile(f);
    return std::unique_ptr<ModelTable, void (*)(ModelTable*)>(mt, FreeModelTable);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value);
    const auto mt = tableOf(c.key, c.value);
    ASSERT_NE(mt, nullptr);
    EXPECT_EQ(mt.get()->*c.field, c.expected);
  }
  // A key of two rules sets both, each by its own map.
  for (const char* key : {"SeparatePagePrint", "SEPARATEPAGEPRINT"}) {
    SCOPED_TRACE(key);
    const auto mt = tableOf(key, "driver");
    ASSERT_NE(mt, nullptr);
    EXPECT_EQ(mt->bSeparatePagePrint, 1);
    EXPECT_EQ(mt->bSeparatePageByDriver, 1);
  }
  EXPECT_EQ(ParseTypeNumber(nullptr), 0);
  EXPECT_EQ(ParseTypeNumber("tYpE42"), 42);
  EXPECT_EQ(ParseTypeNumber("TYPE256"), 0);
}

// A table of its own wants rows to fill.
TEST(OwnModelTable, NoRowsNoTable) {
  TempDir dir;
  const auto path = modeltest::Compile(dir, TrayModel(301, true), "OWN.WRB");
  ModelDataFile* f = OpenModelDataFile(modeltest::Wide(path).c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(BuildOwnModelTable(f, nullptr), nullptr);
  CloseModelDataFile(f);
}

}  // namespace
