// Option texts and order, ranges, finishing positions, the fixed model
// tables, and the default settings that come from the option lists.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dproc.h"
#include "model/auth_messages.h"
#include "model/default_settings.h"
#include "model/fixed_tables.h"
#include "model/library_state.h"
#include "model/option_lists.h"
#include "model/option_texts.h"
#include "plat/settings.h"
#include "settings/settings_rules.h"
#include "settings/sheet_geometry.h"
#include "settings/user_key.h"
#include "constraints/list_constraints.h"
#include "testsupport.h"

namespace {

using modeltest::TempDir;

// Widens byte by byte, so the result is right only for plain ASCII text, which the fixture paths
// and names must therefore be.
std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }
// Texts of packed records may sit at odd addresses: read unit by unit.
std::string N(const void* p) {
  std::string r;
  // Each unit is put together from its low and high byte and then cut to a char, so only ASCII
  // texts compare correctly. A null pointer gives an empty string, and a zero unit ends the text.
  for (const BYTE* b = static_cast<const BYTE*>(p); b && (b[0] || b[1]); b += 2) r += char(b[0] | (b[1] << 8));
  return r;
}

// Keeps the library attached to one model directory for the length of a scope. Declare it after
// the TempDir it uses: locals are destroyed in reverse order, so the library is detached before
// the directory object goes.
struct Attached {
  explicit Attached(const std::filesystem::path& dir) {
    // The locale is set before the attach, so the model loads under the same locale on whatever
    // machine runs the tests.
    plat::settings::SetLocale(0x0407, 49, 0);
    AttachLibrary(W(dir.string() + "/").c_str());
  }
  // Detaches first and resets the settings afterwards, so the detach still sees the settings the
  // library ran with and the next test starts with none of them.
  ~Attached() {
    DetachLibrary();
    plat::settings::ResetAll();
  }
};

// unique_ptr calls the deleter only for a non-null pointer, so a failed open needs no check here.
struct FileCloser {
  void operator()(ModelDataFile* f) const { CloseModelDataFile(f); }
};
using File = std::unique_ptr<ModelDataFile, FileCloser>;

// Puts the "file model" header line in front, so callers pass only their tables. The result is
// null when the file cannot be opened, hence the ASSERT_TRUE(f) in the tests that use it.
File Open(const TempDir& dir, const std::string& text) {
  const auto path = modeltest::Compile(dir, "file model\n" + text);
  return File(OpenModelDataFile(modeltest::Wide(path).c_str()));
}

using KV = std::vector<std::pair<std::string, int>>;
// Flattens a list into key/value pairs, so one comparison checks members, order and values at
// once. No record size is passed, so it serves each record type that starts with the common option
// head. The walk stops at the end record, the one with an empty key.
KV KeysValues(const void* list) {
  KV r;
  for (int i = 0; const FeatureOptionHead* o = OptionListAt(list, i); ++i) r.emplace_back(o->szKey, o->nValue);
  return r;
}

// Builds one option with an empty name. With an empty key it makes the end record, which the test
// lists must have; that record carries its size too.
FeatureOption Opt(const char* key, INT32 value) {
  FeatureOption o{};
  o.cbSize = sizeof(o);
  std::strcpy(o.szKey, key);
  o.nValue = value;
  o.nIconId = kOptionIconId;
  return o;
}

// The list holds o1 to o8 with values 10 to 80. The table names o5 and then O2, so the six others
// go and o5 (50) comes before o2 (20). Keys match in any case, and the list's own spelling "o2"
// stays.
TEST(OptionTexts, OrderedListTakesTheFileOrderAndKeepsOnlyNamedOptions) {
  TempDir dir;
  File f = Open(dir, "table Eight\n  entry o5 wide \"Five\"\n  entry O2 wide \"Two\"\nend\n"
                     "table Many\n  entry o3\n  entry o1\n  entry o2\n  entry o4\nend\n");
  ASSERT_TRUE(f);
  std::vector<FeatureOption> list;
  for (int i = 1; i <= 8; ++i) list.push_back(Opt(("o" + std::to_string(i)).c_str(), i * 10));
  list.push_back(Opt("", 0));
  ASSERT_TRUE(ReadOrderedOptionList(f.get(), "Eight", list.data(), sizeof(FeatureOption)));
  EXPECT_EQ(KeysValues(list.data()), (KV{{"o5", 50}, {"o2", 20}}));
  EXPECT_EQ(N(list[0].szName), "Five");
  // Record 2 is now the end record. It must still carry its size of 144 bytes after the list has
  // been shortened.
  EXPECT_EQ(list[2].cbSize, 144);
  // A table with more entries than the list orders only as many as it holds.
  std::vector<FeatureOption> two = {Opt("o1", 1), Opt("o2", 2), Opt("", 0)};
  // The list has two options, so only the first two entries of "Many" count: o3 is not in the list
  // and is dropped, o1 is kept. o2 is the third entry and goes too, although the list had it.
  ASSERT_TRUE(ReadOrderedOptionList(f.get(), "Many", two.data(), sizeof(FeatureOption)));
  EXPECT_EQ(KeysValues(two.data()), (KV{{"o1", 1}}));
  // A missing table leaves the list as it was.
  EXPECT_FALSE(ReadOrderedOptionList(f.get(), "Missing", list.data(), sizeof(FeatureOption)));
  // Compared with the result of the first call, since the list was already reordered by then.
  EXPECT_EQ(KeysValues(list.data()), (KV{{"o5", 50}, {"o2", 20}}));
}

// Unlike the ordered read, this one only writes names: "x" adds no option, and C stays in the list
// although the table does not name it.
TEST(OptionTexts, TextsFillNamesByKeyWithoutChangingTheList) {
  TempDir dir;
  File f = Open(dir, "table T\n  entry B wide \"Bee\"\n  entry x wide \"Unknown\"\n  entry a wide \"Ay\"\n"
                     "  entry A wide \"Second A\"\nend\n");
  std::vector<FeatureOption> list = {Opt("A", 1), Opt("B", 2), Opt("C", 3), Opt("", 0)};
  ASSERT_TRUE(ReadOptionListTexts(f.get(), "T", list.data(), sizeof(FeatureOption)));
  EXPECT_EQ(KeysValues(list.data()), (KV{{"A", 1}, {"B", 2}, {"C", 3}}));
  // Both "a" and "A" match key A regardless of case, so "Ay" is written first and then replaced.
  EXPECT_EQ(N(list[0].szName), "Second A");  // a later entry of the same key wins
  EXPECT_EQ(N(list[1].szName), "Bee");
  EXPECT_EQ(N(list[2].szName), "");
  EXPECT_FALSE(ReadOptionListTexts(f.get(), "Missing", list.data(), sizeof(FeatureOption)));
}

// Limits scaled by their field's factor stay within 32 bits instead of
// wrapping round to the other sign.
TEST(OptionTexts, ScaledRangeLimitsSaturate) {
  TempDir dir;
  // The file name matters when the library itself loads the fixture: it is how the attached
  // library finds the model in the directory. Tests that open the file themselves leave the name
  // out.
  modeltest::Compile(dir, R"(file model
table ImgShiftMFP_FrontH
  range -1744830314 2000000000 0
end
)", "ZEMRAA_D.WRB");
  Attached a(dir.path());
  INT32 lo = 0, hi = 0;
  ASSERT_TRUE(GetOptionRange("ImgShiftMFP_FrontH", &lo, &hi));
  // This field's limits are multiplied by ten. The upper limit 2000000000 becomes 20000000000,
  // which would wrap to -1474836480 in 32 bits and put the maximum below zero; clamping keeps the
  // minimum below the maximum.
  EXPECT_EQ(lo, INT32_MIN);
  EXPECT_EQ(hi, INT32_MAX);
}

TEST(OptionTexts, BindingEdgePureBlackRangesAndPositions) {
  TempDir dir;
  modeltest::Compile(dir, R"(file model
table FeatureSetting pairs
  pair Dlg_ColorSetting TYPE3
end
table BindingEdge_PRN_Portrait
  entry ShortEdgeTop wide "Top"
  entry LongEdgeTop wide "Not portrait"
  entry LongEdgeLeft wide "Left"
end
table ColAdj_PureBlack
  entry OT_PureBlack_ON wide "On"
  entry OT_Auto wide "Auto"
  entry OT_PureBlack_OFF wide "Off"
  entry OT_Auto wide "Auto again"
end
table ImgShiftMFP_FrontH
  range -100 100 0
end
table PBSpinWidth
  range 10 50 20
end
table TABImageShiftValue
  range 0 30 0
end
table Staple record 148 nochain
  entry StapleOff value 1
  entry TwoStaplesLeft value 4
  entry twostaplestop value 5
end
table Text_Destination
  entry Other wide "Other"
  entry Text_DestAuto wide "Automatic"
end
)", "ZEMRAA_D.WRB");
  Attached a(dir.path());
  // The file decides order and members, and the built-in key map gives the values, since the
  // entries carry none. LongEdgeTop is not in the portrait map, so it is dropped even though the
  // file names it.
  EXPECT_EQ(KeysValues(g_BindingEdgePortraitList), (KV{{"ShortEdgeTop", 6}, {"LongEdgeLeft", 0}}));
  EXPECT_EQ(N(g_BindingEdgePortraitList[0].szName), "Top");
  // The values 2, 0 and 1 belong to the keys, not to the positions. The repeated OT_Auto adds no
  // fourth option; three options and the end record already fill the array of four.
  EXPECT_EQ(KeysValues(g_PureBlackList), (KV{{"OT_PureBlack_ON", 2}, {"OT_Auto", 0}, {"OT_PureBlack_OFF", 1}}));
  INT32 lo = 0, hi = 0;
  ASSERT_TRUE(GetOptionRange("ImgShiftMFP_FrontH", &lo, &hi));
  // The file's limits of -100 and 100 come out ten times as large for this field.
  EXPECT_EQ(lo, -1000);
  EXPECT_EQ(hi, 1000);
  // The spine width takes the limits of the table read after it.
  ASSERT_TRUE(GetOptionRange("PBSpinWidth", &lo, &hi));
  // These are the limits of TABImageShiftValue as they stand in the file, without the factor of
  // ten that the image shift gets.
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 30);
  EXPECT_FALSE(GetOptionRange("Copies", &lo, &hi));
  // Positions go to the option whose key matches with case.
  ASSERT_NE(g_pModelTable, nullptr);
  // List positions follow the Staple table: 0 is StapleOff, 1 is TwoStaplesLeft and 2 is
  // "twostaplestop".
  const auto* left = OptionAt<FinishingOption>(g_pModelTable->pStapleList, 1);
  const auto* top = OptionAt<FinishingOption>(g_pModelTable->pStapleList, 2);
  EXPECT_EQ(std::vector<INT32>(left->Position, left->Position + 12),
            (std::vector<INT32>{0, 0, 0, 0, 1, 112, 6, 112, 1, 112, 7, 113}));
  // The key is written in lower case in the fixture, so it finds no position data and the field
  // stays zero, although other key lookups in this test file ignore case.
  EXPECT_EQ(top->Position[0], 0);
  // The destination list is rebuilt by position; an unknown key leaves its
  // record empty, which ends the list.
  EXPECT_EQ(g_DestinationList[0][0].szKey[0], 0);
  // The first index 0 is the text object. "Other" uses up position 0 without filling it, so the
  // second entry still lands at 1. A walk of the list would stop at once, which is why the records
  // are read directly here.
  EXPECT_STREQ(g_DestinationList[0][1].szKey, "Text_DestAuto");
  EXPECT_EQ(N(g_DestinationList[0][1].szName), "Automatic");
}

// The per-page lists take the model's texts by key; a model without them
// leaves no text of the one attached before.
TEST(OptionTexts, PerPageListsTakeTheModelsTexts) {
  {
    TempDir dir;
    modeltest::Compile(dir, "file model\ntable PerPageSetting\n  entry PerPageList2 wide \"Chapters\"\nend\n",
                       "ZEMRAA_D.WRB");
    Attached a(dir.path());
    EXPECT_EQ(N(g_PerPageListOptions[1].szName), "Chapters");
    EXPECT_EQ(N(g_PerPageListOptions[0].szName), "");
  }
  TempDir dir;
  // The first library was detached at the end of the inner block. This model has no tables, so a
  // name still present after the second attach could only be left over from the first.
  modeltest::Compile(dir, "file model\n", "ZEMRAA_D.WRB");
  Attached a(dir.path());
  EXPECT_EQ(N(g_PerPageListOptions[1].szName), "");
}

// The Quality page's second-colour, pattern and compression lists keep their
// members and order and take the model's texts by key; a model without the
// tables leaves the names empty, not those of the model attached before.
TEST(OptionTexts, QualityListsTakeTheModelsTexts) {
  struct Case {
    const char* table;
    const FeatureOption* list;
    KV members;
    const char* key;
    const char* text;
  } cases[] = {
      {"TwoColors", g_TwoColorsList,
       {{"BlackRed", 0}, {"BlackGreen", 1}, {"BlackBlue", 2}, {"BlackCyan", 3}, {"BlackMagenta", 4}, {"BlackYellow", 5}},
       "BlackCyan", "Cyan too"},
      {"Pattern", g_PatternList, {{"Pattern_Fine", 0}, {"Pattern_Coarse", 1}}, "Pattern_Coarse", "Rough"},
      {"ImageCompression", g_ImageCompressionList, {{"Comp_DeltaRow", 3}, {"Comp_JPEG", 4}}, "Comp_JPEG", "Photo"},
  };
  // Each table names one key of its list and one key, "Other", that the list does not have. The
  // second must not turn up as a new member.
  std::string model = "file model\n";
  for (const Case& c : cases)
    model += std::string("table ") + c.table + "\n  entry " + c.key + " wide \"" + c.text + "\"\n  entry Other wide \"x\"\nend\n";
  // Returns a marker text for a key that is not in the list, so a lost member cannot pass for a
  // member whose name is empty.
  auto nameOf = [](const FeatureOption* list, const char* key) {
    for (int i = 0; const FeatureOptionHead* o = OptionListAt(list, i); ++i)
      if (std::strcmp(o->szKey, key) == 0) return N(reinterpret_cast<const FeatureOption*>(o)->szName);
    return std::string("<missing>");
  };
  {
    TempDir dir;
    modeltest::Compile(dir, model, "ZEMRAA_D.WRB");
    Attached a(dir.path());
    for (const Case& c : cases) {
      EXPECT_EQ(KeysValues(c.list), c.members) << c.table;
      EXPECT_EQ(nameOf(c.list, c.key), c.text) << c.table;
      // Picks a member the model gave no text. In the TwoColors case the named key is BlackCyan,
      // so the first member, BlackRed, is taken and must have an empty name.
      const std::string unnamed = c.members[0].first == c.key ? c.members[1].first : c.members[0].first;
      EXPECT_EQ(nameOf(c.list, unnamed.c_str()), "") << c.table << ": a key the model does not name";
    }
  }
  TempDir dir;
  modeltest::Compile(dir, "file model\n", "ZEMRAA_D.WRB");
  Attached a(dir.path());
  for (const Case& c : cases) {
    EXPECT_EQ(KeysValues(c.list), c.members) << c.table;
    EXPECT_EQ(nameOf(c.list, c.key), "") << c.table;
  }
}

// With "BindingEdge 4Bind" the staple option gets no position data; for the same key without this
// pair, Position[4] is 1. Of the two binding tables only the portrait default reaches the document
// settings here: ShortEdgeBottom gives 7, while the landscape table leaves 0, as does having no
// table.
TEST(OptionTexts, FourBindingModelGetsNoPositionsAndItsBindingDefault) {
  struct Case {
    const char* tables;
    int orientation;
    int binding;
  } cases[] = {
      {"", 1, 0},
      {"table BindingEdge_PRN_Portrait\n  default ShortEdgeBottom\n  entry ShortEdgeBottom\nend\n", 1, 7},
      {"table BindingEdge_PRN_Landscape\n  default ShortEdgeRight\n  entry ShortEdgeRight\nend\n", 1, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    modeltest::Compile(dir,
                       std::string("file model\ntable FeatureSetting pairs\n  pair BindingEdge 4Bind\nend\n"
                                   "table Staple record 148 nochain\n  entry TwoStaplesLeft value 4\nend\n") +
                           c.tables,
                       "ZEMRAA_D.WRB");
    Attached a(dir.path());
    ASSERT_NE(g_pModelTable, nullptr);
    EXPECT_EQ(OptionAt<FinishingOption>(g_pModelTable->pStapleList, 0)->Position[4], 0);
    // The unary plus makes a temporary copy of the field. The test macros bind their arguments by
    // reference, which a field of a packed record does not allow, and a byte is then printed as a
    // number. The other settings checks use it for the same reason.
    EXPECT_EQ(+g_DefaultDocSettings.nBinding, c.binding) << c.tables;
  }
}

TEST(FixedTables, WatermarksCapacityNoneEntryAndColourRules) {
  // Builds a model with 25 watermarks, W0 to W24, and the none entry just before W3, so the file
  // has 26 entries. The argument adds lines to FeatureSetting and must end each with a line break.
  auto model = [](const char* pairs) {
    std::string s = std::string("file model\ntable FeatureSetting pairs\n") + pairs + "end\n";
    s += "table DevInfo pairs\n  pair ColorDevice TRUE\nend\n";
    s += "table Watermark record 128 nochain\n";
    for (int i = 0; i < 25; ++i) {
      if (i == 3) s += "  entry WM_None @20 rel32 80 @80 str16[24] \"(none)\"\n";
      s += "  entry W" + std::to_string(i) + " @20 rel32 80 @80 str16[24] \"T" + std::to_string(i) +
           "\" @56 u32 0x0000FF @76 u8 1 @78 u8 1\n";
    }
    return s + "end\n";
  };
  {
    TempDir dir;
    modeltest::Compile(dir, model(""), "ZEMRAA_D.WRB");
    Attached a(dir.path());
    EXPECT_STREQ(g_WatermarkList[2].szKey, "W2");
    EXPECT_STREQ(g_WatermarkList[3].szKey, "W3");  // the none entry took no record
    // Twenty entries are read: W0 to W2, the none entry, and W3 to W18. The none entry takes no
    // record, which leaves 19 watermarks at positions 0 to 18, and W19 to W24 are never reached.
    EXPECT_STREQ(g_WatermarkList[18].szKey, "W18");
    EXPECT_EQ(g_WatermarkList[19].szKey[0], 0);  // 20 entries read, one of them the none entry
    EXPECT_EQ(N(g_szWatermarkNoneTitle), "(none)");
    EXPECT_EQ(N(g_WatermarkList[0].szWmkTitle), "T0");
    EXPECT_EQ(+g_WatermarkList[0].crColor, 0x0000FF);
    EXPECT_EQ(+g_WatermarkList[0].bMultiStamp, 1);
    EXPECT_EQ(+g_WatermarkTemplate.crColor, 255);
  }
  {
    TempDir dir;
    // The device is still a colour one in this fixture. The WatermarkColor pair alone turns the
    // watermarks grey, in place of the colour 0x0000FF each entry brings.
    modeltest::Compile(dir, model("  pair WatermarkColor TypeMono\n"), "ZEMRAA_D.WRB");
    Attached a(dir.path());
    // Grey models give every watermark the default record's grey.
    EXPECT_EQ(+g_WatermarkList[4].crColor, INT32(g_DefaultDocSettings.WmkInfo.crColor));
    EXPECT_EQ(+g_WatermarkList[4].crColor, 0x808080);
    EXPECT_EQ(+g_WatermarkTemplate.crColor, 0x808080);
  }
}

// A model without a watermark table has the six built-in watermarks; on a
// black-and-white model they print in grey.
TEST(FixedTables, AModelWithoutWatermarksHasTheSixBuiltIns) {
  TempDir dir;
  modeltest::Compile(dir, "file model\ntable DevInfo pairs\n  pair ColorDevice Mono\nend\n", "ZEMRAA_D.WRB");
  Attached a(dir.path());
  struct Want {
    const char* key;
    const char* title;
    const char* text;
    INT16 style;
    WORD size;
    INT16 angle;
    INT32 x, y;
    WORD frame;
  } const want[] = {
      {"WM_001", "CONFIDENTIAL", "Confidential", 1, 200, 0, 0, 0, 2},
      {"WM_002", "TOP SECRET", "Top Secret", 3, 48, 0, 28, -36, 3},
      {"WM_003", "COPY", "Copy", 3, 48, 0, 28, -36, 3},
      {"WM_004", "DO NOT COPY", "Do Not Copy", 3, 48, -45, 50, -50, 3},
      {"WM_005", "DRAFT", "Draft", 1, 114, 45, 0, 0, 1},
      {"WM_006", "FINAL", "Final", 1, 88, 45, 0, 0, 1},
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    // Position i in the list must match row i of the expected table, so the order of the built-in
    // watermarks is checked along with their contents.
    const WMInfo& w = g_WatermarkList[i];
    SCOPED_TRACE(want[i].key);
    EXPECT_STREQ(w.szKey, want[i].key);
    EXPECT_EQ(N(w.szWmkTitle), want[i].title);
    EXPECT_EQ(N(w.szWmkStr), want[i].text);
    EXPECT_EQ(N(w.szFontName), "Arial");
    EXPECT_EQ(+w.nStyle, want[i].style);
    EXPECT_EQ(+w.wSize, want[i].size);
    EXPECT_EQ(+w.nAngle, want[i].angle);
    EXPECT_EQ(+w.ptWmkPos.x, want[i].x);
    EXPECT_EQ(+w.ptWmkPos.y, want[i].y);
    EXPECT_EQ(+w.wFrame, want[i].frame);
    EXPECT_EQ(+w.bBkGrnd, 1);
    EXPECT_EQ(+w.bFstPg, 0);
    EXPECT_EQ(+w.bMultiStamp, 0);
    EXPECT_EQ(+w.ptStrPOS.x, 0);
    // The fixture has no WatermarkColor pair; here the value Mono of ColorDevice is enough to make
    // the watermarks grey.
    EXPECT_EQ(+w.crColor, 0x808080) << "a black-and-white model prints its watermarks in grey";
  }
  EXPECT_EQ(g_WatermarkList[std::size(want)].szWmkTitle[0], 0) << "the list ends after them";
}

TEST(FixedTables, ColourListsTakeTheirValuesFromTheKeyTables) {
  TempDir dir;
  std::string s = R"(file model
table Text_RGBProf
  entry Text_AdobeRGB1998 wide "Adobe"
  entry Text_Unknown wide "Other"
  entry Text_BlueAdjust
end
table Img_RGBProf
  entry Text_sRGB
  entry Img_sRGB
end
table SimulationProf
  entry Simu_DIC wide "DIC"
  entry Bogus
  entry Simu_SWOP
end
table Graph_Halftone
  entry Graph_HalftoneImage
  entry Graph_Smooth
  entry Text_Smooth
end
table WM_Font
  entry F1 wide "Courier New"
end
table ColorSetting
)";
  // Twelve entries with the same key, to overfill the list.
  for (int i = 0; i < 12; ++i) s += "  entry Color_Web\n";
  s += "end\n";
  modeltest::Compile(dir, s, "ZEMRAA_D.WRB");
  Attached a(dir.path());
  // An unknown key is kept with the value 0 instead of being dropped. Text_BlueAdjust is in the
  // full list only; the short list leaves it out and is otherwise the same.
  EXPECT_EQ(KeysValues(g_RGBProfFullList[kTextObject]), (KV{{"Text_AdobeRGB1998", 128}, {"Text_Unknown", 0}, {"Text_BlueAdjust", 141}}));
  EXPECT_EQ(KeysValues(g_RGBProfShortList[kTextObject]), (KV{{"Text_AdobeRGB1998", 128}, {"Text_Unknown", 0}}));
  // Text_sRGB belongs to the text object's column, so in the image list it gets 0, while Img_sRGB
  // gets its own value 1.
  EXPECT_EQ(KeysValues(g_RGBProfFullList[kImageObject]), (KV{{"Text_sRGB", 0}, {"Img_sRGB", 1}}));
  // This list treats unknown keys differently from the RGB lists: "Bogus" is dropped, not kept
  // with 0.
  EXPECT_EQ(KeysValues(g_SimulationProfList), (KV{{"Simu_DIC", 5}, {"Simu_SWOP", 1}}));
  EXPECT_EQ(KeysValues(g_HalftoneList[kGraphicsObject]), (KV{{"Graph_HalftoneImage", 4}, {"Graph_Smooth", 2}, {"Text_Smooth", 0}}));
  EXPECT_EQ(N(g_WatermarkFontNames[0]), "Courier New");
  // The default font name is independent of the model's font list, whose first and only entry here
  // is Courier New.
  EXPECT_EQ(N(g_szDefaultWmkFontName), "Arial");
  // More entries than the list holds: the extra ones are ignored.
  EXPECT_EQ(KeysValues(g_ColorSettingList).size(), 9u);
  EXPECT_EQ(g_ColorSettingList[9].szKey[0], 0);
}

// A colour list's entry takes the value of its key in its object's column
// of the key table: keys match in any case and whole, never as the start or
// the extension of a key, and a key of another column (or one the graphics
// column alone has) gives 0.
TEST(FixedTables, ColourKeysMatchAsTheModelsNamesCompare) {
  TempDir dir;
  modeltest::Compile(dir, R"(file model
table Img_RGBProf
  entry img_ADOBERGB1998
  entry Img_AdobeRGB199
  entry Img_AdobeRGB1998x
  entry Text_sRGB
  entry IMG_SRGB_STANDARD
end
table Text_Halftone
  entry Text_Detail
  entry Graph_HalftoneText
  entry text_smooth
end
table Graph_Halftone
  entry GRAPH_HALFTONETEXT
  entry Graph_Detail
  entry Graph_HalftoneImag
end
table Graph_RGBGray
  entry graph_blackonly
  entry Graph_4Color
end
)", "ZEMRAA_D.WRB");
  Attached a(dir.path());
  // The list keeps the spelling of the file, as in img_ADOBERGB1998, even though the match ignores
  // case. One character less (Img_AdobeRGB199) or more (Img_AdobeRGB1998x) is no match and gives
  // 0.
  EXPECT_EQ(KeysValues(g_RGBProfFullList[kImageObject]), (KV{{"img_ADOBERGB1998", 128}, {"Img_AdobeRGB199", 0},
                                                             {"Img_AdobeRGB1998x", 0}, {"Text_sRGB", 0},
                                                             {"IMG_SRGB_STANDARD", 139}}));
  // Graph_HalftoneText gives 0 in the text object's list, but 3 in the graphics list below,
  // because each object looks only in its own column.
  EXPECT_EQ(KeysValues(g_HalftoneList[kTextObject]), (KV{{"Text_Detail", 1}, {"Graph_HalftoneText", 0}, {"text_smooth", 2}}));
  EXPECT_EQ(KeysValues(g_HalftoneList[kGraphicsObject]),
            (KV{{"GRAPH_HALFTONETEXT", 3}, {"Graph_Detail", 1}, {"Graph_HalftoneImag", 0}}));
  // A 0 in a list may be a key's real value or the sign of an unknown key, and the list alone
  // cannot tell them apart. The column checks below and the return value of FindColourKeyValue
  // can.
  EXPECT_EQ(KeysValues(g_GrayList[kGraphicsObject]), (KV{{"graph_blackonly", 2}, {"Graph_4Color", 0}}));
  // The columns themselves, in table order.
  using Column = std::vector<std::pair<std::string, INT32>>;
  EXPECT_EQ(ColourKeyColumn("halftone", kGraphicsObject),
            (Column{{"Graph_UltraDetail", 0}, {"Graph_Detail", 1}, {"Graph_Smooth", 2}, {"Graph_HalftoneText", 3},
                    {"Graph_HalftoneImage", 4}}));
  EXPECT_EQ(ColourKeyColumn("Halftone", kImageObject), (Column{{"Img_UltraDetail", 0}, {"Img_Detail", 1}, {"Img_Smooth", 2}}));
  EXPECT_EQ(ColourKeyColumn("Gray", kTextObject), (Column{{"Text_4Color", 0}, {"Text_BandG", 1}, {"Text_BlackOnly", 2}}));
  EXPECT_TRUE(ColourKeyColumn("Grey", kTextObject).empty());
  EXPECT_TRUE(ColourKeyColumn(nullptr, kTextObject).empty());
  INT32 v = -5;
  // A failed lookup returns FALSE and leaves the output alone, so v keeps its -5. That holds for a
  // null key and for an object number past the three known ones.
  EXPECT_FALSE(FindColourKeyValue("Gray", kTextObject, nullptr, &v));
  EXPECT_FALSE(FindColourKeyValue("Gray", ColourObject(3), "Text_4Color", &v));
  EXPECT_EQ(v, -5);
}

TEST(FixedTables, ServiceSettingsAndTheTabPaperDefault) {
  TempDir dir;
  // The key/value records have a count at 0 and their items from offset 12, each with a 32-byte
  // key and a 256-byte value. Two items therefore end at 12 + 2 * 288 = 588 and one at 300, the
  // record sizes given. A changed item count needs a new record size.
  modeltest::Compile(dir, R"(file model
table QShop record 20 nohead
  entry @16 u8 0
end
table DLManagerSetting record 588 nohead
  entry @0 u32 2 @8 rel32 12 @12 str8[32] "dlfilename" @44 str8[256] "FIRST.EXE" @300 str8[32] "DLFileName" @332 str8[256] "SECOND.EXE"
end
table RegistryKeySetting record 300 nohead
  entry @0 u32 1 @8 rel32 12 @12 str8[32] "VendorName" @44 str8[256] ")" + std::string(255, 'V') + R"("
end
table TabPaperPaperSize record 28 nochain
  entry TabLetter value 1 @16 i32 2286 @20 i32 2794 @24 i32 1930
end
table PaperSize record 884 nochain
  default Letter
  entry Letter @16 i32 1 @24 i32 2159 @28 i32 2794
end
)", "ZEMRAA_D.WRB");
  Attached a(dir.path());
  EXPECT_EQ(g_bWebShopSwitch, 0);
  // "dlfilename" and "DLFileName" count as the same key, so the second item replaces the first.
  EXPECT_STREQ(g_szProfileDownloadProgram, "SECOND.EXE");  // later items win
  // 255 characters are the longest value that fits the 256-byte field with its closing zero; the
  // name must arrive uncut.
  EXPECT_EQ(N(g_szVendorName), std::string(255, 'V'));
  EXPECT_EQ(g_TabPaperDefault.nPaperId, 1);
  EXPECT_EQ(std::vector<INT32>(g_TabPaperDefault.Values, g_TabPaperDefault.Values + 3), (std::vector<INT32>{2286, 2794, 1930}));
  // None of these numbers stands in the fixture's tab paper entry: the library supplies them. They
  // differ with the paper chosen, as the second one is 15 here and 34 for the built-in default.
  EXPECT_EQ(std::vector<INT32>(g_TabPaperDefault.Extra, g_TabPaperDefault.Extra + 5), (std::vector<INT32>{5, 15, 15, 5, 0}));
  EXPECT_EQ(N(g_szTabCaptionFont), "Arial");
}

// The static lists are found by their table's name in any case: the first,
// the last and lists in between (one name the start of another), and no
// list for a name that only begins or extends one.
TEST(OptionTexts, StaticListsAreFoundByNameWithoutRegardToCase) {
  struct Case {
    const char* name;
    const char* table;  // the list found, by its table's own name
  } cases[] = {{"EdgeType_op", "EdgeType_op"},
               {"edgetype_OP", "EdgeType_op"},
               {"Graph_Destination", "Graph_Destination"},
               {"TwoColors", "TwoColors"},
               {"BindingEdge_PRN_Landscape", "BindingEdge_PRN_Landscape"},
               {"bindingedge_prn_portrait", "BindingEdge_PRN_Portrait"},
               {"WM_Style", "WM_Style"},
               {"wm_style", "WM_Style"},
               {"ColAdj_Screen", "ColAdj_Screen"},
               {"COLADJ_SCREENSMOOTH", "ColAdj_ScreenSmooth"},
               {"ColAdj_ScreenS", nullptr},
               {"ColAdj_Scree", nullptr},
               {"WM_Style ", nullptr},
               {"WM_Styl", nullptr},
               {"", nullptr},
               {"AAA", nullptr},
               {"zzz", nullptr}};
  for (const Case& c : cases) {
    const StaticOptionList* l = FindStaticOptionList(c.name);
    // EXPECT_STREQ takes two null pointers as equal, so the rows that expect no list need no
    // branch of their own.
    EXPECT_STREQ(l ? l->table : nullptr, c.table) << c.name;
  }
  // The entry points at the global array itself, not at a copy, so what is written through it
  // shows in the global list.
  EXPECT_EQ(FindStaticOptionList("ColAdj_Screen")->list, static_cast<void*>(g_ColAdjScreenList));
  EXPECT_EQ(FindStaticOptionList("bindingedge_prn_landscape")->list, static_cast<void*>(g_BindingEdgeLandscapeList));
  EXPECT_EQ(FindStaticOptionList(nullptr), nullptr);
}

TEST(FixedTables, BuiltInValuesWithoutModelFile) {
  // The directory stays empty. Attaching must work without a model file and leave the built-in
  // values in place.
  TempDir dir;
  Attached a(dir.path());
  EXPECT_EQ(N(g_szVendorName), "ORVENTA");
  EXPECT_STREQ(g_szProfileDownloadProgram, "VELTRIDO.EXE");
  EXPECT_EQ(g_bWebShopSwitch, 1);
  EXPECT_EQ(g_TabPaperDefault.nPaperId, 9);
  EXPECT_EQ(g_TabPaperDefault.Extra[1], 34);
  EXPECT_EQ(KeysValues(FindStaticOptionList("WM_Box")->list), (KV{{"WM_NoBox", 1}, {"WM_Circle", 2}, {"WM_Square", 3}}));
}

TEST(DefaultSettings, StepsThatReadTheOptionLists) {
  // Runs on the model data of the package and not on a small fixture, so the values expected below
  // hold for that data and change with it.
  Attached a(ZEMRA_PACKAGE_DIR);
  const OEMDEV& d = g_DefaultDocSettings;
  EXPECT_EQ(+d.nFrontCoverTray, 32767);
  EXPECT_EQ(+d.CoverMFP.nPIBCoverTray, 1002);
  EXPECT_EQ(+d.nOHPTray, 257);
  EXPECT_EQ(g_PerPageListDefaults.nPaperSource, 32767);
  EXPECT_EQ(+d.dwOvlSrcType, 1);
  EXPECT_EQ(+d.dwProfSrcType, 1);
  EXPECT_EQ(+d.SimProfile.dwSrcType, 1);
  // "WM_None": the watermark is off and the record holds the first
  // watermark of the list, the one position 0 names.
  EXPECT_EQ(+d.wWmkListPos, 0);
  EXPECT_EQ(+d.bWmk, 0);
  EXPECT_EQ(N(d.WmkInfo.szWmkTitle), N(g_WatermarkList[0].szWmkTitle));
  // Text and size come from the model's own watermark table. The built-in first watermark would
  // give "Confidential" and 200.
  EXPECT_EQ(N(d.WmkInfo.szWmkStr), "CONFIDENTIAL");
  EXPECT_EQ(+d.WmkInfo.wSize, 72);
  EXPECT_EQ(+d.byResolution, 0);
  EXPECT_EQ(+d.nResoH, 600);
  EXPECT_EQ(+d.nColorMatch, 0);
  EXPECT_EQ(+d.ColorChar.nMkBlack, 2);      // Text_BlackOnly
  EXPECT_EQ(+d.ColorImage.nColorChg, 1);    // Img_Photographic
  EXPECT_EQ(+d.ColorGraphics.nScreen, 2);   // Graph_Smooth
  EXPECT_EQ(+d.ColorGraphics.nMkBlack, 1);  // Graph_BandG
  EXPECT_EQ(+d.nColorGraphics, 1);
  EXPECT_EQ(+d.nCommonRGBColor, 1);         // the position of RGBProf_Custom
  EXPECT_EQ(+d.nImageRGBColor, 128);
  EXPECT_EQ(N(d.ImageRGBSc.szProfileName), "Adobe RGB (1998)");
  EXPECT_EQ(+d.nSmoothing, 1);
  EXPECT_EQ(+d.nEdgeType, 1);
  EXPECT_EQ(+d.ColorAdjustMFP.EachPhoto.Others.nPureBlack, 0);
  EXPECT_EQ(+d.nBinding, 14);
  // The tray slots hold every tray but the automatic one.
  EXPECT_STREQ(d.PTInfoEach[0].szKey, "InTray1");
  EXPECT_EQ(+d.PTInfoEach[2].nValue, 4);
  EXPECT_EQ(+d.PTInfoEach[2].nPaperType2, 257);
  // Three trays fill slots 0 to 2, and the empty key in slot 3 ends them.
  EXPECT_EQ(d.PTInfoEach[3].szKey[0], 0);
  EXPECT_EQ(+d.nFrontCoverMode, 4);
}

TEST(DefaultSettings, WatermarkAndColourDefaultsOfAFixture) {
  TempDir dir;
  // The watermark record holds three texts of 24 units, 48 bytes each, at 80, 128 and 176, so it
  // ends at 224. The three rel32 fields lead to those texts; when a text moves, its reference and
  // the record size must follow.
  modeltest::Compile(dir, R"(file model
table DevInfo pairs
  pair ColorDevice TRUE
end
table Watermark record 224 nochain
  default WM_Copy
  entry WM_None @20 rel32 80 @80 str16[24] "<None>"
  entry WM_Copy @20 rel32 80 @32 rel32 128 @44 rel32 176 @48 i16 2 @52 u16 64 @56 u32 0xFF0000 @60 i16 30 @64 i32 5 @68 i32 -7 @72 u16 2 @80 str16[24] "Copy" @128 str16[24] "COPY" @176 str16[24] "Arial"
end
table ColorSetting
  default Color_Photo
  entry Color_Photo
end
table MatchPaperColor
  default MatchPaperColorON
  entry MatchPaperColorON
end
table ColAdj_PureBlack
  default OT_PureBlack_ON
  entry OT_PureBlack_ON
end
table Text_RGBProf
  default Text_AdobeRGB1998
  entry Text_AdobeRGB1998 wide "Adobe RGB (1998) with a name longer than forty characters"
end
)", "ZEMRAA_D.WRB");
  Attached a(dir.path());
  const OEMDEV& d = g_DefaultDocSettings;
  EXPECT_EQ(+d.wWmkListPos, 0) << "the position in the list, which has no \"WM_None\"";
  EXPECT_EQ(N(d.WmkInfo.szWmkTitle), "Copy");
  EXPECT_EQ(N(d.WmkInfo.szWmkStr), "COPY");
  EXPECT_EQ(+d.WmkInfo.wSize, 64);
  EXPECT_EQ(+d.WmkInfo.crColor, 0xFF0000);
  EXPECT_EQ(+d.WmkInfo.nAngle, 30);
  EXPECT_EQ(+d.WmkInfo.ptWmkPos.y, -7);
  EXPECT_EQ(+d.nColorMatch, 2);
  EXPECT_EQ(+d.bMatchPaperColor, 1);
  // One default of the pure-black table reaches several places of the colour adjustment: the
  // setting for all objects and, in the next check, one of the separate objects.
  EXPECT_EQ(+d.ColorAdjustMFP.OthersAll.nPureBlack, 2);
  EXPECT_EQ(+d.ColorAdjustMFP.EachEtcType2.Others.nPureBlack, 2);
  EXPECT_EQ(+d.nCharRGBColor, 128);
  // The profile name field takes 40 characters, so the longer name of the fixture arrives cut.
  EXPECT_EQ(N(d.CharRGBSc.szProfileName).size(), 40u);
}

}  // namespace


namespace {

// A right or top binding replaces the left staple and punch options by those of its own edge. A
// left binding needs no change, and a value that no option has is passed through, so it is not
// forced to a default.
TEST(FinishingRules, StapleAndPunchFollowTheBindingEdge) {
  Attached a(ZEMRA_PACKAGE_DIR);
  struct Case {
    BYTE binding, staple, punch;
    int result;
    BYTE wantStaple, wantPunch;
  } cases[] = {
      {16, 5, 4, 1, 6, 5},  // right binding: TwoStaplesLeft -> 6, TwoHolesLeft -> 5
      {17, 5, 4, 1, 7, 6},  // top binding
      {15, 5, 4, 0, 5, 4},  // left binding: no replacement for a left option
      {14, 9, 9, 0, 9, 9},  // values no option has
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, because the two calls change the settings they are
    // given.
    OEMDEV s = g_DefaultDocSettings;
    s.nOrientation = 1;
    s.nBinding = c.binding;
    s.nStapleMode = c.staple;
    s.nPunchNum = c.punch;
    // The bitwise or makes both calls run in any case; a logical or would skip the punch rule as
    // soon as the staple rule returned 1. The result is 0 only when neither call changed anything.
    EXPECT_EQ(NormalizeStapleMode(&s) | NormalizePunchNum(&s), c.result) << int(c.binding);
    EXPECT_EQ(+s.nStapleMode, c.wantStaple) << int(c.binding);
    EXPECT_EQ(+s.nPunchNum, c.wantPunch) << int(c.binding);
  }
}

}  // namespace

namespace {

// A shift default far outside any paper converts to inches without
// overflowing (the inch value is cut to its 16-bit field like the value).
TEST(DefaultSettings, HugeShiftDefaultsConvertWithoutOverflow) {
  TempDir dir;
  modeltest::Compile(dir, "file model\ntable ImgShiftMFP_FrontH\n  range -100 100 4211200\nend\n"
                          "table BindShift_Front\n  range 0 10 2147483647\nend\n",
                     "ZEMRAA_D.WRB");
  Attached a(dir.path());
  const OEMDEV& d = g_DefaultDocSettings;
  // The third number of a range is the default. It is not multiplied by ten as the limits are, and
  // only its low 16 bits stay: 4211200 becomes 16896.
  EXPECT_EQ(+d.ImgShiftFronSide.nX, INT16(4211200));
  // 4211200 * 1000 does not fit in 32 bits, so the product must be formed in 64 bits. The full
  // inch value is 16579528, and cutting it to 16 bits leaves -1080.
  EXPECT_EQ(+d.ImgShiftFronSide.nX_Inch, INT16((INT64(4211200) * 1000 + 127) / 254));
  // Adding 127, half of 254, rounds to the nearest value: 20127 / 254 gives 79, where 20000 / 254
  // would give 78.
  EXPECT_EQ(MmTenthsToInchThousandths(20), 79);
}

}  // namespace

namespace {

// Compiles one record from the given items and returns the names read from it. The file is closed
// before the directory object goes out of scope.
std::vector<std::u16string> NoCheckNames(const std::string& items) {
  TempDir dir;
  const auto path = modeltest::Compile(dir, "file model\ntable NoCheckCreateDC record 300 nohead\n  entry " + items + "\nend\n");
  ModelDataFile* f = OpenModelDataFile(modeltest::Wide(path).c_str());
  // A function that returns a value cannot use ASSERT_NE, so a failed open is reported here and
  // the check below skips the read. The caller then gets an empty list.
  EXPECT_NE(f, nullptr);
  std::vector<std::u16string> names;
  if (f) {
    ReadNoCheckCreateDCList(f, &names);
    CloseModelDataFile(f);
  }
  return names;
}

// One key/value item; quotes in the value are escaped for the compiler.
std::string Item(const std::string& key, const std::string& value) {
  std::string v;
  for (char c : value) {
    if (c == '"' || c == '\\') v.push_back('\\');
    v.push_back(c);
  }
  return "@0 u32 1 @8 rel32 12 @12 str8[32] \"" + key + "\" @44 str8[256] \"" + v + "\"";
}

}  // namespace

// The application list of "NoCheckCreateDC": quoted names keep their commas
// and blanks, plain names end at a comma, blanks before a name and empty
// names go, names are cut to 15 characters and a name is kept once whatever
// its case.
TEST(FixedTables, NoCheckCreateDCApplicationList) {
  struct Case {
    const char* name;
    std::string items;
    std::vector<std::u16string> want;
  } cases[] = {
      {"plain and quoted", Item("AppFileName", "  EXCEL.EXE,\"MY, APP.EXE\", WINWORD.EXE"),
       {u"EXCEL.EXE", u"MY, APP.EXE", u"WINWORD.EXE"}},
      {"empty names and duplicates", Item("AppFileName", ",, A.EXE,,a.exe,\"\",B.EXE"), {u"A.EXE", u"B.EXE"}},
      {"long name cut", Item("AppFileName", "ABCDEFGHIJKLMNOPQRST.EXE"), {u"ABCDEFGHIJKLMNO"}},
      {"unterminated quote", Item("AppFileName", "X.EXE,\"Y Z"), {u"X.EXE", u"Y Z"}},
      {"other keys only", Item("Other", "X.EXE"), {}},
  };
  // In the duplicates row, a.exe is dropped because A.EXE came first, and the first spelling
  // stays. In the unterminated row, the name runs to the end of the value, blank included. A key
  // other than AppFileName adds nothing.
  for (const Case& c : cases) EXPECT_EQ(NoCheckNames(c.items), c.want) << c.name;
}

// Messages 7 and 281 are found by the number in their keys, in any order;
// a missing one leaves its slot empty.
TEST(AuthMessages, MessagePairByNumber) {
  TempDir dir;
  // Msg070 stands between the two wanted messages to show that the whole number counts: its digits
  // contain "07", but it is not message 7.
  const auto path = modeltest::Compile(dir, R"(file model
table MessageStr
  entry Msg281 wide "Two eighty-one"
  entry Msg070 wide "Seventy"
  entry Msg007 wide "Seven"
end
)");
  ModelDataFile* f = OpenModelDataFile(modeltest::Wide(path).c_str());
  ASSERT_NE(f, nullptr);
  WCHAR a[kMessageSlotUnits], b[kMessageSlotUnits];
  EXPECT_TRUE(ReadMessagePair(f, 7, 281, a, b));
  EXPECT_EQ(std::u16string(a), u"Seven");
  EXPECT_EQ(std::u16string(b), u"Two eighty-one");
  // One message found is enough for TRUE. The slot of the missing one is emptied, so b no longer
  // holds the text of the call before.
  EXPECT_TRUE(ReadMessagePair(f, 7, 999, a, b));
  EXPECT_EQ(std::u16string(a), u"Seven");
  EXPECT_EQ(std::u16string(b), u"");
  // The checks above do not stop the test when they fail, so the file is closed in that case as
  // well.
  CloseModelDataFile(f);
}
