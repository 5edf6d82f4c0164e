// Display-string tables, label lists and the single texts the model data
// may replace.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "dproc.h"
#include "model/disp_strings.h"
#include "plat/settings.h"
#include "testsupport.h"

namespace {

using modeltest::TempDir;

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string N(const WCHAR* s) {
  std::string r;
  for (; s && *s; ++s) r += char(*s);
  return r;
}

struct Attached {
  explicit Attached(const std::filesystem::path& dir) { AttachLibrary(W(dir.string() + "/").c_str()); }
  ~Attached() { DetachLibrary(); }
};

TEST(DisplayStrings, BuiltInTextsWithoutModelFile) {
  TempDir dir;
  Attached a(dir.path());
  EXPECT_EQ(N(g_DispTexts.szEasySetDefaults), "Default");
  EXPECT_EQ(N(g_DispTexts.szEasySetUntitled), "Untitled");
  EXPECT_EQ(N(g_DispTexts.szOvlInfoLabels[0]), "Overlay Name:");
  EXPECT_EQ(N(g_DispTexts.szPrinterFontNotUse), "<Not use>");
  EXPECT_EQ(N(g_DispTexts.szPerPageTexts[0]), "");
  EXPECT_EQ(N(GetDispLabel("Dlg_ManageOvlForm", "OvlForm_FileNameList")), "");
  EXPECT_EQ(GetDispLabel("Dlg_ManageOvlForm", "NoSuchLabel"), nullptr);
}

TEST(DisplayStrings, TablesLabelsAndSingleTextsFromTheFile) {
  TempDir dir;
  modeltest::Compile(dir, R"(file model
table Property_0
  entry easysetdefaults wide "Factory"
  entry EasySetUntitled wide "No Name"
end
table Dlg_OverlayInfo
  entry OvlInfo_Paper wide "Paper:"
  entry OvlInfo_Color wide ""
end
table Dlg_PerPageSetting
  entry PerPageListStaple wide "Staple"
  entry PPView_PageNumber wide "Page %d"
  entry Unknown wide "Nobody reads this"
  entry perpagelistnum wide "No."
end
table Dlg_PaperSourceTraySetting
  entry MediaTypeList_Weight wide "Weight"
end
table Dlg_VersionInfo
  entry Version_Driver wide "Driver Version"
  entry Copyright2_extra wide "Line two"
  entry copyright1 wide "Line one"
end
table DPE_PN_Preview
  entry DPE_PN_Preview_PageNum wide "- 1 -"
end
)", "ZEMRAA_D.WRB");
  Attached a(dir.path());
  // Entry keys match the rows without regard to case; the preset names
  // then come from their rows.
  EXPECT_EQ(N(GetDispString("Property_0", "EasySetDefaults")), "Factory");
  EXPECT_EQ(N(g_DispTexts.szEasySetDefaults), "Factory");
  EXPECT_EQ(N(g_DispTexts.szEasySetUntitled), "No Name");
  EXPECT_EQ(N(g_DispTexts.szOvlInfoLabels[3]), "Paper:");
  EXPECT_EQ(N(g_DispTexts.szOvlInfoLabels[5]), "Color:");  // an empty text keeps the built-in one
  // A key in two label lists fills both; an unknown key changes nothing.
  EXPECT_EQ(N(GetDispLabel("Dlg_PerPageSetting", "PerPageListStaple")), "Staple");
  EXPECT_EQ(N(GetDispLabel("Dlg_PerPageSetting", "PerPageListNum")), "No.");
  EXPECT_EQ(N(g_DispTexts.szPerPageTexts[4]), "Page %d");
  EXPECT_EQ(N(GetDispLabel("Dlg_PaperSourceTraySetting", "MediaTypeList_Weight")), "Weight");
  EXPECT_EQ(N(g_DispTexts.szVersionDriver), "Driver Version");
  EXPECT_EQ(N(g_DispTexts.szCopyright[0]), "Line one");
  EXPECT_EQ(N(g_DispTexts.szCopyright[1]), "Line two");  // the first ten characters decide
  EXPECT_EQ(N(g_DispTexts.szPageNumPreview), "- 1 -");
}

TEST(DisplayStrings, ReaderFillsTheFirstRowOfAKey) {
  TempDir dir;
  const auto path = modeltest::Compile(dir, "file model\ntable S\n  entry k wide \"Text\"\n  entry missing wide \"x\"\nend\n");
  ModelDataFile* f = OpenModelDataFile(modeltest::Wide(path).c_str());
  ASSERT_NE(f, nullptr);
  DlgDispString rows[3] = {};
  rows[0].nCtrlId[0] = 100;
  std::strcpy(rows[0].szKey, "K");
  rows[1].nCtrlId[0] = 101;
  std::strcpy(rows[1].szKey, "k");
  EXPECT_TRUE(ReadDlgDispStrings(f, "S", rows));
  EXPECT_EQ(N(rows[0].szText), "Text");
  EXPECT_EQ(N(rows[1].szText), "");
  EXPECT_FALSE(ReadDlgDispStrings(f, "Absent", rows));
  CloseModelDataFile(f);
}

// The attach fills each row from the entry of its key as a scan of the rows
// from the top would: keys match in any case and whole (a key that only
// begins or runs past a row's key fills nothing), a later entry of a key
// writes its row again, and of two rows with one key only the first is
// filled.
TEST(DisplayStrings, EntriesFillTheFirstRowOfTheirKey) {
  TempDir dir;
  modeltest::Compile(dir, R"(file model
table FeatureSetting pairs
  pair DateTimePage_DlgType TYPE1
end
table Dlg_DateTimePageEdit
  entry DLG_DATETIMEPAGEEDIT wide "Date and page"
  entry dpe_datetime wide "first"
  entry DPE_DATETIME wide "second"
  entry DPE_DateTim wide "begins the key"
  entry DPE_DateTimeFormatX wide "runs past the key"
  entry NoSuchRow wide "nobody"
  entry DPE_DateTimeEdit wide "Edit..."
end
)", "ZEMRAA_D.WRB");
  Attached a(dir.path());
  const DlgDispString* rows = FindDispStringTable("Dlg_DateTimePageEdit");
  ASSERT_NE(rows, nullptr);
  const struct {
    const char* key;
    INT32 id;
    const char* text;
  } cases[] = {
      {"Dlg_DateTimePageEdit", 2055, "Date and page"},
      {"Dlg_DateTimePageEdit", 191, ""},
      {"DPE_DateTime", 2237, "second"},
      {"DPE_DateTimeFormat", 2058, ""},
      {"DPE_DateTimeEdit", 2060, "Edit..."},
      {"DPE_DateTimePagetoPrint", 1041, ""},
  };
  for (const auto& c : cases) {
    const DlgDispString* row = rows;
    while (row->szKey[0] && (std::strcmp(row->szKey, c.key) != 0 || row->nCtrlId[0] != c.id)) ++row;
    ASSERT_TRUE(row->szKey[0]) << c.key << " " << c.id;
    EXPECT_EQ(N(row->szText), c.text) << c.key << " " << c.id;
  }
}

// Both readers, with the table's keys indexed beforehand and without, fill
// the first row of a key only, and only rows whose key matches whole.
TEST(DisplayStrings, ReadersWithAndWithoutIndexedKeysFillTheFirstRowOfAKey) {
  TempDir dir;
  const auto path = modeltest::Compile(dir, R"(file model
table S
  entry key wide "one"
  entry Ke wide "two"
  entry KEYX wide "three"
  entry keyx wide "four"
  entry other wide "five"
  entry Nobody wide "six"
  entry OTHER_ wide "seven"
end
)");
  ModelDataFile* f = OpenModelDataFile(modeltest::Wide(path).c_str());
  ASSERT_NE(f, nullptr);
  const char* const keys[] = {"KEY", "Key", "KeyX", "Ke", "k", "Other", "KEYX", "Other_X"};
  const char* const expected[] = {"one", "", "four", "two", "", "five", "", ""};
  DlgDispString scanned[std::size(keys) + 1] = {};
  for (size_t i = 0; i < std::size(keys); ++i) {
    scanned[i].nCtrlId[0] = -1;
    std::strcpy(scanned[i].szKey, keys[i]);
  }
  DlgDispString indexed[std::size(keys) + 1];
  std::memcpy(indexed, scanned, sizeof scanned);
  EXPECT_TRUE(ReadDlgDispStrings(f, "S", scanned));
  EXPECT_TRUE(ReadDlgDispStrings(f, "S", indexed, IndexDispStringKeys(indexed)));
  EXPECT_FALSE(ReadDlgDispStrings(f, "Absent", indexed, IndexDispStringKeys(indexed)));
  for (size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_EQ(N(scanned[i].szText), expected[i]) << keys[i];
    EXPECT_EQ(N(indexed[i].szText), expected[i]) << keys[i];
  }
  CloseModelDataFile(f);
}

}  // namespace
