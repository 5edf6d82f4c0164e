#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "dproc.h"
#include "model/disp_strings.h"
#include "model/model_table.h"
#include "oemdev.h"
#include "plat/exports.h"
#include "plat/kernel.h"
#include "plat/settings.h"
#include "settings/dmode_exports.h"
#include "testsupport.h"

namespace {

using modeltest::TempDir;

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string N(const WCHAR* s) {
  std::string r;
  for (; s && *s; ++s) r += char(*s);
  return r;
}

// Attaches against dir for the test's lifetime.
struct Attached {
  explicit Attached(const std::filesystem::path& dir) { AttachLibrary(W(dir.string() + "/").c_str()); }
  ~Attached() { DetachLibrary(); }
};

TEST(DprocAttach, SampleFamilyBuildsTheTables) {
  Attached a(ZEMRA_PACKAGE_DIR);
  ASSERT_NE(g_pModelTable, nullptr);
  const ModelTable& mt = *g_pModelTable;
  EXPECT_EQ(mt.bStaple, 1);
  EXPECT_EQ(mt.bHolePunch, 1);
  EXPECT_EQ(mt.bBookletByDriver, 1);
  EXPECT_EQ(mt.nCopyProtect, 1);
  EXPECT_EQ(mt.bColorAdjustDlg, 1);
  EXPECT_EQ(mt.nColorAdjustDlgType, 1);
  EXPECT_EQ(mt.nSelectColorUI, 2);  // TYPE2 is no listed value: the default stays
  EXPECT_EQ(mt.bMyTabManagement, 1);
  EXPECT_EQ(mt.bColorDevice, 1);
  EXPECT_EQ(mt.nPDLType1, 3);
  EXPECT_EQ(mt.nPDLType2, 0);
  EXPECT_EQ(mt.nPrintRatePPM, 45);
  EXPECT_EQ(mt.bPaperFigureMFP, 1);
  EXPECT_EQ(mt.wCopiesMin, 1);
  EXPECT_EQ(mt.wCopiesMax, 9999);
  EXPECT_EQ(mt.nZoomMin, 25);
  EXPECT_EQ(mt.nZoomMax, 400);
  EXPECT_EQ(mt.wUserPaperWidthMax, 3200);
  EXPECT_EQ(N(g_szVersionText[kVerBasic]), "6.0.1");
  EXPECT_EQ(N(g_szVersionText[kVerDriver]), "1.2.6");
  const WCHAR* m = GetModelMessage(kMessageStr, 1);
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(N(m).empty());
}

TEST(DprocAttach, EmptyFolderKeepsTheBuiltInState) {
  TempDir dir;
  Attached a(dir.path());
  EXPECT_EQ(g_pModelTable, nullptr);
  const char* builtIn[kVersionTextCount] = {"6", "6", "6", "6", "1.2.6", "5"};
  for (int i = 0; i < kVersionTextCount; ++i) EXPECT_EQ(N(g_szVersionText[i]), builtIn[i]) << i;
  for (int t = 0; t < kMessageTableCount; ++t) {
    const WCHAR* m = GetModelMessage(ModelMessageTableId(t), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m[0], 0);
  }
  EXPECT_EQ(GetModelMessage(kMessageStr, 999), nullptr);
}

TEST(DprocAttach, DamagedModelFileStillAttaches) {
  TempDir dir;
  std::vector<BYTE> bytes = modeltest::ReadAll(std::filesystem::path(ZEMRA_PACKAGE_DIR) / "ZEMRAA_D.WRB");
  ASSERT_GT(bytes.size(), 200u);
  bytes.resize(bytes.size() / 2);
  modeltest::Put32(bytes, 4, 0xfffffff0u);
  modeltest::WriteAll(dir, bytes, "ZEMRAA_D.WRB");
  Attached a(dir.path());
  EXPECT_TRUE(IsLibraryAttached());
}

std::string Family(const std::string& pairs, const std::string& extra = "") {
  return "file model\ntable FeatureSetting pairs\n" + pairs + "end\n" + extra;
}

TEST(DprocModelTable, DefaultsWithoutFeatureSetting) {
  TempDir dir;
  modeltest::Compile(dir, "file model\ntable Version\n  entry Ver_Basic wide \"7\"\nend\n", "ZEMRAA_D.WRB");
  Attached a(dir.path());
  ASSERT_NE(g_pModelTable, nullptr);
  const ModelTable& mt = *g_pModelTable;
  EXPECT_EQ(mt.bSeparatorHostName, 1);
  EXPECT_EQ(mt.bPattern, 1);
  EXPECT_EQ(mt.nChapterMaxCnt, 30);
  EXPECT_EQ(mt.nPPSLVEditLines, 20);
  EXPECT_EQ(mt.bJobRetention, 1);
  EXPECT_EQ(mt.nSelectColorUI, 2);
  EXPECT_EQ(mt.wCopiesMax, 0);
  EXPECT_EQ(mt.nZoomMax, 400);
  EXPECT_EQ(mt.nZoomMin, 25);
  EXPECT_EQ(mt.nPNStartPageMax, 99999);
  EXPECT_EQ(N(g_szVersionText[kVerBasic]), "7");
  EXPECT_EQ(N(g_szVersionText[kVerUISetup]), "6");  // missing key keeps the built-in text
}

TEST(DprocModelTable, FeatureSettingPairs) {
  struct Case {
    std::string pairs;
    size_t offset;
    size_t size;
    INT32 want;
  };
#define F(name) offsetof(ModelTable, name), sizeof(ModelTable::name)
  const Case cases[] = {
      {"pair ChapterMaxCnt 30\n", F(nChapterMaxCnt), 30},
      {"pair ChapterMaxCnt 99\n", F(nChapterMaxCnt), 99},
      {"pair ChapterMaxCnt 100\n", F(nChapterMaxCnt), 30},
      {"pair PPS_LVEditLines 5\n", F(nPPSLVEditLines), 20},
      {"pair PPS_LVEditLines 300\n", F(nPPSLVEditLines), 256},
      {"pair PPS_LVEditLines abc\n", F(nPPSLVEditLines), 20},
      {"pair CopyProtect TYPE1\n", F(nCopyProtect), 0},
      {"pair CopyProtect TYPE1\n", F(nWatermarkDrawType), 1},
      {"pair CopyProtect TYPE2\n", F(nCopyProtect), 2},
      {"pair CopyProtect Driver\n", F(nCopyProtect), 256},
      {"pair Dlg_MediaType TYPE0\n", F(nMediaTypeDlgType), 1},
      {"pair Dlg_MediaType TYPE256\n", F(nMediaTypeDlgType), 1},
      {"pair Dlg_MediaType type3\n", F(nMediaTypeDlgType), 3},
      {"pair OHP_Interleave Enable\npair OHP_Interleave_op Other\n", F(bOHPInterleaveOp), 1},
      {"pair OHP_Interleave_op Other\npair OHP_Interleave Enable\n", F(bOHPInterleaveOp), 0},
      {"pair Staple ENABLE\n", F(bStaple), 1},
      {"pair Staple \"Enable \"\n", F(bStaple), 0},
      {"pair Staple Enable\npair Staple Disable\n", F(bStaple), 0},
      {"pair Dlg_ColorAdjust TYPE3Mono\n", F(bColorAdjustDlgMono), 1},
      {"pair Dlg_ColorAdjust TYPE3Mono\n", F(nColorAdjustDlgType), 3},
      {"pair CopyProtect_DlgType DriverTYPE2\n", F(bCopyProtectDlgByDriver), 1},
      {"pair CopyProtect_DlgType DriverTYPE2\n", F(nCopyProtectDlgType), 2},
      {"pair DateTimePage_DlgType TYPE2\n", F(nPNStartPageMax), 9999},
      {"pair UserAuthentication Enable\n", F(bUserAuthenticationSetting), 1},
      {"pair MyTab_Open only\n", F(byMyTabOpenCopy), 2},
      {"pair JobRetention Disable\n", F(bJobRetention), 0},
      {"pair JobRetention Other\n", F(bJobRetention), 1},
  };
#undef F
  for (const Case& c : cases) {
    TempDir dir;
    modeltest::Compile(dir, Family(c.pairs), "ZEMRAA_D.WRB");
    Attached a(dir.path());
    ASSERT_NE(g_pModelTable, nullptr);
    INT32 v = 0;
    const BYTE* p = reinterpret_cast<const BYTE*>(g_pModelTable) + c.offset;
    if (c.size == 1) v = *p;
    else if (c.size == 2) v = *reinterpret_cast<const INT16*>(p);
    else v = *reinterpret_cast<const INT32*>(p);
    EXPECT_EQ(v, c.want) << c.pairs;
  }
}

TEST(DprocModelTable, DevInfoPdlTypeAndLocaleSmoothing) {
  struct Case {
    const char* value;
    INT16 a, b;
  } cases[] = {{"PCL6/PS3", 6, 3}, {"PS3", 3, 0}, {"10", 10, 0}, {"none", 0, 0}};
  for (const Case& c : cases) {
    TempDir dir;
    modeltest::Compile(dir,
                       Family("pair Smoothing Enable_JALocale\n",
                              std::string("table DevInfo pairs\n  pair PDLType \"") + c.value + "\"\nend\n"),
                       "ZEMRAA_D.WRB");
    Attached a(dir.path());
    EXPECT_EQ(g_pModelTable->nPDLType1, c.a) << c.value;
    EXPECT_EQ(g_pModelTable->nPDLType2, c.b) << c.value;
    EXPECT_EQ(g_pModelTable->bSmoothing, plat::settings::Country() == 81 ? 1 : 0);
  }
}

TEST(DprocMessages, NumbersFromKeys) {
  TempDir dir;
  modeltest::Compile(dir,
                     "file model\n"
                     "table MessageStr\n"
                     "  entry Msg0123 wide \"one two three\"\n"
                     "  entry NoDigits wide \"zero\"\n"
                     "  entry Msg7_8 wide \"first run\"\n"
                     "  entry Msg5000 wide \"outside\"\n"
                     "  entry Msg998 wide \"last\"\n"
                     "  entry Msg10 wide \"early\"\n"
                     "  entry Other10 wide \"later\"\n"
                     "  entry Msg20 wide \"kept\"\n"
                     "  entry Empty20 wide \"\"\n"
                     "  entry Msg30 wide \"" + std::string(289, 'x') + "\"\n"
                     "end\n"
                     "table HintStr\n"
                     "  entry H2 wide \"line\\nbreak\"\n"
                     "end\n",
                     "ZEMRAA_D.WRB");
  Attached a(dir.path());
  EXPECT_EQ(N(GetModelMessage(kMessageStr, 123)), "one two three");
  EXPECT_EQ(N(GetModelMessage(kMessageStr, 0)), "zero");
  EXPECT_EQ(N(GetModelMessage(kMessageStr, 7)), "first run");
  EXPECT_EQ(N(GetModelMessage(kMessageStr, 8)), "");
  EXPECT_EQ(N(GetModelMessage(kMessageStr, 998)), "last");
  EXPECT_EQ(N(GetModelMessage(kMessageStr, 10)), "later");
  EXPECT_EQ(N(GetModelMessage(kHintStr, 2)), "line\\nbreak");  // the slot keeps both characters
  EXPECT_EQ(N(GetModelMessage(kChgMessageStr, 2)), "");
  // An empty text changes nothing; a text of the longest length is kept
  // whole.
  EXPECT_EQ(N(GetModelMessage(kMessageStr, 20)), "kept");
  EXPECT_EQ(N(GetModelMessage(kMessageStr, 30)), std::string(289, 'x'));

  // A text handed out stays where it is while others are replaced; a
  // replaced text is cut to 289 characters.
  const WCHAR* kept = GetModelMessage(kMessageStr, 123);
  const std::u16string longText(400, u'z');
  for (INT32 n = 0; n < 998; ++n) SetModelMessage(kToolChipStr, n, longText.c_str());
  SetModelMessage(kMessageStr, 7, u"replaced");
  EXPECT_EQ(N(kept), "one two three");
  EXPECT_EQ(N(GetModelMessage(kMessageStr, 7)), "replaced");
  EXPECT_EQ(N(GetModelMessage(kToolChipStr, 997)), std::string(289, 'z'));
  EXPECT_EQ(N(GetModelMessage(kToolChipStr, 998)), "");
}

TEST(DprocLibrary, KitBuildsLoadAndAnswer) {
  for (const char* name : {"ZEMRAA_U.DLL", "ZEMRAW_U.DLL", "ZEMRAS_U.DLL"}) {
    const std::u16string path = W(std::string(ZEMRA_PACKAGE_DIR) + "/" + name);
    HMODULE h = LoadLibraryW(path.c_str());
    ASSERT_NE(h, nullptr) << name;
    auto ver = GET_EXPORT(h, Prc_GetDriverVersion);
    ASSERT_NE(ver, nullptr);
    EXPECT_EQ(ver(), 0x100u);
    auto disp = GET_EXPORT(h, SetDispStringSingle);
    ASSERT_NE(disp, nullptr);
    WCHAR text[290] = {u'x', 0};
    EXPECT_TRUE(disp(h, "MessageStr", "Msg001", text)) << name;
    EXPECT_NE(text[0], u'x');
    WCHAR untouched[290] = {u'x', 0};
    EXPECT_FALSE(disp(h, "MessageStr", "NoSuchKey", untouched));
    EXPECT_FALSE(disp(h, "NoSuchSection", "Msg001", untouched));
    EXPECT_EQ(untouched[0], u'x');
    EXPECT_TRUE(FreeLibrary(h));
  }
}

// The fax kit's document defaults offer the printer's resident fonts for
// substitution (the sample's 128 device fonts); the other kits' records have
// no such byte.
TEST(DprocLibrary, FaxDefaultsCountTheDeviceFonts) {
  const std::u16string path = W(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAS_U.DLL");
  HMODULE h = LoadLibraryW(path.c_str());
  ASSERT_NE(h, nullptr);
  auto reset = GET_EXPORT_AS(h, fax_dmode::ResetDocDMode, Prc_ResetDocDMode);
  ASSERT_NE(reset, nullptr);
  OEMDEV_FAX s{};
  ASSERT_TRUE(reset(nullptr, &s, nullptr, nullptr));
  EXPECT_EQ(s.dwSize, 7640);
  EXPECT_EQ(s.nDeviceFontCount, 128);
  EXPECT_TRUE(FreeLibrary(h));
}

// A key whose value is empty is found and leaves the caller's text as it
// was; the text is read from the model data file beside the given library.
TEST(DprocLibrary, DisplayStringOfAnEmptyValueKeepsTheText) {
  TempDir dir;
  modeltest::Compile(dir,
                     "file model\n"
                     "table Property_0\n"
                     "  entry EmptyText wide \"\"\n"
                     "  entry FullText wide \"From file\"\n"
                     "end\n",
                     "ZEMRAA_D.WRB");
  const std::filesystem::path lib = dir.path() / "ZEMRAA_U.DLL";
  std::filesystem::copy_file(std::filesystem::path(ZEMRA_PACKAGE_DIR) / "ZEMRAA_U.DLL", lib);
  HMODULE h = LoadLibraryW(W(lib.string()).c_str());
  ASSERT_NE(h, nullptr);
  auto disp = GET_EXPORT(h, SetDispStringSingle);
  ASSERT_NE(disp, nullptr);
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    BOOL result;
    std::string text;
  } const cases[] = {
      {"empty value", "Property_0", "EmptyText", TRUE, "built-in"},
      {"key in other case", "property_0", "fulltext", TRUE, "From file"},
      {"missing key", "Property_0", "NoText", FALSE, "built-in"},
      {"missing section", "Property_9", "FullText", FALSE, "built-in"},
  };
  for (const Case& c : cases) {
    WCHAR text[290];
    std::fill(std::begin(text), std::end(text), u'#');
    const std::u16string builtIn = u"built-in";
    std::copy(builtIn.begin(), builtIn.end(), text);
    text[builtIn.size()] = 0;
    EXPECT_EQ(disp(h, c.section, c.key, text), c.result) << c.name;
    EXPECT_EQ(N(text), c.text) << c.name;
    // Only the text and its terminator are written.
    EXPECT_EQ(text[289], u'#') << c.name;
  }
  EXPECT_TRUE(FreeLibrary(h));
}

}  // namespace
