// The N-up, device header/footer and copy-protect lists that attach fills
// from the model data: texts by key, orders from the file, the second N-up
// list and the untouched copies, and the N-up list each sheet offers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dproc.h"
#include "model/option_texts.h"
#include "plat/prsht.h"
#include "plat/settings.h"
#include "settings/sheet_context.h"
#include "testsupport.h"

namespace {

using modeltest::TempDir;

// The display name of a packed record (read through an aligned copy).
template <typename R>
std::string N(const R& record) {
  WCHAR name[48];
  std::memcpy(name, record.szName, sizeof(name));
  std::string r;
  for (int i = 0; i < 48 && name[i]; ++i) r += char(name[i]);
  return r;
}

struct Attached {
  explicit Attached(const std::filesystem::path& dir) {
    const std::string d = dir.string() + "/";
    AttachLibrary(std::u16string(d.begin(), d.end()).c_str());
  }
  ~Attached() { DetachLibrary(); }
};

template <typename R, size_t K>
std::vector<std::string> Keys(const R (&list)[K]) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < K && list[i].szKey[0]; ++i) keys.push_back(list[i].szKey);
  return keys;
}

TEST(ModelLists, NupListsWithHostValuesAndTexts) {
  TempDir dir;
  modeltest::Compile(dir, R"(file model
table Nup
  entry 4up wide "4 pages"
  entry 2x2 wide "Poster 2x2"
  entry 2up wide "2 pages"
  entry 12up wide "unknown"
end
)",
                     "ZEMRAA_D.WRB");
  Attached a(dir.path());
  EXPECT_EQ(Keys(g_NupList), (std::vector<std::string>{"2up", "4up", "6up", "9up", "16up", "2x2", "3x3", "4x4"}));
  const UINT16 hosts[8] = {64866, 64867, 64868, 64869, 64870, 0, 0, 0};
  const INT32 values[8] = {1, 2, 3, 4, 5, 7, 8, 9};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(NupHostValue(g_NupList[i]), hosts[i]) << i;
    EXPECT_EQ(+g_NupList[i].nValue, values[i]) << i;
    EXPECT_EQ(+g_NupList[i].cbSize, 146);
  }
  EXPECT_EQ(N(g_NupList[0]), "2 pages");
  EXPECT_EQ(N(g_NupList[1]), "4 pages");
  EXPECT_EQ(N(g_NupList[2]), "");  // not named by the file
  EXPECT_EQ(N(g_NupList[5]), "Poster 2x2");
  // The second list: the first five records of the N-up list, no posters.
  EXPECT_EQ(Keys(g_NupList2), (std::vector<std::string>{"2up", "4up", "6up", "9up", "16up"}));
  EXPECT_EQ(N(g_NupList2[1]), "4 pages");
  EXPECT_EQ(NupHostValue(g_NupList2[4]), 64870);
}

TEST(ModelLists, TheSheetsNupListByOsVersion) {
  std::vector<BYTE> doc(sheet::kDocBlockBytes), prn(sheet::kPrnBlockBytes), fax(sheet::kFallbackBlockBytes);
  doc[0] = doc[1] = 1;
  prn[0] = 1;
  prn[1] = 2;
  auto page = [](std::vector<BYTE>& b) {
    PROPSHEETPAGEW p{};
    p.lParam = reinterpret_cast<LPARAM>(b.data());
    return p;
  };
  PROPSHEETPAGEW d = page(doc), p = page(prn), x = page(fax);
  struct {
    DWORD major, minor;
    bool second;
  } cases[] = {{4, 0, true}, {5, 0, false}, {5, 1, false}, {6, 1, false}, {10, 0, false}};
  for (auto& c : cases) {
    plat::settings::SetOsVersion(c.major, c.minor, 0);
    const FeatureOption146* ps = c.second ? g_NupList2 : g_NupList;
    EXPECT_EQ(GetNupOptionList(&d), ps) << c.major << "." << c.minor;
    EXPECT_EQ(GetNupOptionList(&p), ps) << c.major << "." << c.minor;
    EXPECT_EQ(GetNupOptionList(&x), g_NupList) << c.major << "." << c.minor;  // fax sheets: the model's list
    EXPECT_EQ(GetNupOptionList(nullptr), nullptr);
  }
  plat::settings::ResetAll();
}

TEST(ModelLists, HeaderFooterSettingsKeepAnUntouchedCopy) {
  TempDir dir;
  modeltest::Compile(dir, R"(file model
table HFE_SelectDevSetting
  entry HFE_DevSetting03 wide "Program 3"
  entry HFE_DevSetting20 wide "Program 20"
end
)",
                     "ZEMRAA_D.WRB");
  Attached a(dir.path());
  ASSERT_EQ(Keys(g_HFEDevSettingList).size(), 20u);
  EXPECT_STREQ(g_HFEDevSettingList[19].szKey, "HFE_DevSetting20");
  EXPECT_EQ(+g_HFEDevSettingList[19].nValue, 20);
  EXPECT_EQ(+g_HFEDevSettingList[0].cbSize, 145);
  EXPECT_EQ(N(g_HFEDevSettingList[2]), "Program 3");
  EXPECT_EQ(N(g_HFEDevSettingList[19]), "Program 20");
  EXPECT_EQ(std::memcmp(g_HFEDevSettingList, g_HFEDevSettingList2, sizeof(g_HFEDevSettingList)), 0);
  EXPECT_EQ(FindStaticOptionList("HFE_SelectDevSetting")->list, g_HFEDevSettingList);
}

// Copy-protect lists: which table fills the string lists by the model's
// copy-protect switches, and the copies kept of both.
TEST(ModelLists, CopyProtectStringListsBySwitch) {
  const char* tables = R"(
table CPE_String
  entry CPE_DRAFT wide "Draft"
  entry CPE_MachineSetting2 wide "Device stamp 2"
end
table CSE_String
  entry CSE_DRAFT wide "Security draft"
  entry CSE_MachineSetting1 wide "Security stamp 1"
end
table CPE_StringTYPE3_op
  entry CPE_MachineSetting1 wide "First"
  entry CPE_COPY wide "Copy"
end
table CopyProtect_op
  entry CP_RepeatableStamp wide "Repeat"
  entry CP_CopyGuard wide "Guard"
end
table CPE_CP_Pattern
  entry CPE_CP_Pattern5 wide "Five"
  entry CPE_CP_Pattern1 wide "One"
end
table CSE_CP_Color
  entry CSE_CP_Cyan wide "Cyan"
end
)";
  struct {
    const char* settings;
    std::vector<std::string> cpe;
    std::string cpeDraft, cseDraft;
  } cases[] = {
      {"pair CopyProtect Enable", {}, "Draft", ""},
      {"pair CopyProtect TYPE2", {}, "", "Security draft"},
      {"pair CopyProtect Enable\n  pair CopyProtect_DlgType TYPE3", {"CPE_MachineSetting1", "CPE_COPY"}, "", ""},
  };
  for (auto& c : cases) {
    TempDir dir;
    modeltest::Compile(dir, std::string("file model\ntable FeatureSetting pairs\n  ") + c.settings + "\nend\n" + tables,
                       "ZEMRAA_D.WRB");
    Attached a(dir.path());
    ASSERT_NE(g_pModelTable, nullptr);
    if (c.cpe.empty()) {
      ASSERT_EQ(Keys(g_CPEStringList).size(), 16u) << c.settings;
      EXPECT_EQ(N(g_CPEStringList[5]), c.cpeDraft) << c.settings;
    } else {
      EXPECT_EQ(Keys(g_CPEStringList), c.cpe) << c.settings;
      EXPECT_EQ(N(g_CPEStringList[0]), "First");
      EXPECT_TRUE(IsStampSlotRow(g_CPEStringList[0]));
      EXPECT_EQ(+g_CPEStringList[0].nValue, 1);
    }
    EXPECT_EQ(N(g_CSEStringList[5]), c.cseDraft) << c.settings;
    EXPECT_EQ(std::memcmp(g_CPEStringList, g_CPEStringListCopy, sizeof(g_CPEStringList)), 0);
    EXPECT_EQ(std::memcmp(g_CSEStringList, g_CSEStringListCopy, sizeof(g_CSEStringList)), 0);
    // Values and slot rows of the copy-security list.
    EXPECT_EQ(+g_CSEStringList[8].nValue, 101);
    EXPECT_TRUE(IsStampSlotRow(g_CSEStringList[8]));
    EXPECT_FALSE(IsStampSlotRow(g_CSEStringList[7]));
    // The ordered lists keep the file's order and only the options it names.
    EXPECT_EQ(Keys(g_CopyGuardList), (std::vector<std::string>{"CP_RepeatableStamp", "CP_CopyGuard"}));
    EXPECT_EQ(+g_CopyGuardList[0].nValue, 4);
    EXPECT_EQ(Keys(g_CPEPatternList), (std::vector<std::string>{"CPE_CP_Pattern5", "CPE_CP_Pattern1"}));
    EXPECT_EQ(Keys(g_CSEPatternList).size(), 8u);  // no table: the built-in rows stay
    // The colour lists of the dialogs take their texts by key.
    const auto* colours = static_cast<const FeatureOption*>(FindStaticOptionList("CSE_CP_Color")->list);
    EXPECT_STREQ(colours[2].szKey, "CSE_CP_Cyan");
    EXPECT_EQ(+colours[2].nValue, 7);
    EXPECT_EQ(N(colours[2]), "Cyan");
    EXPECT_EQ(N(colours[0]), "");
  }
}

}  // namespace
