/*
 * Checks the built keyword maps against fixed figures and known rows, so that a change in the
 * generated tables shows up as a failing count or lookup. Walk counts a section the way readers
 * step through it, and the first two tests look at section bounds and row contents directly. The
 * lookup test lets Section pick the section by map and feature name, then searches it by value
 * and, where the case names an option, by name. The last test holds the queries that must come
 * back null. Nothing is shared between the tests but the constant tables.
 */
#include "keyword_map.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zemra::ptprov {
namespace {

// closing keeps its 0 when no empty name turns up within the limit. The expected closing index is
// limit - 1, which is 9 or more in the cases below, so a lost closing row cannot pass for a
// correct one.
struct Counts {
  size_t rows = 0, headers = 0, closing = 0;
};

// Counts a section the way readers walk it: up to the limit or the first
// row with an empty name.
Counts Walk(const KeywordSection& s) {
  Counts c;
  // The limit bounds the read even without a closing row; otherwise the first
  // PrintTicketKeywordMap section would run on into the second, which lies right behind it in the
  // same array.
  for (size_t i = 0; i < s.limit; ++i) {
    if (!*s.rows[i].name) {
      c.closing = i;
      break;
    }
    // Header rows count as rows too: the 9 rows of OtherKeywordMap are 3 headers and 6 options.
    ++c.rows;
    if (IsKeywordHeader(s.rows[i])) ++c.headers;
  }
  return c;
}

TEST(KeywordMaps, RowCountsAndSectionBounds) {
  // The paper and cover map: rows 0-798 and its closing row at 799, the
  // second section from 800 with 190 rows and its closing row at 990.
  EXPECT_EQ(kPrintTicketKeywordMapSize, 991u);
  // The headers of both sections together, 59 + 33 in the cases below.
  EXPECT_EQ(kPrintTicketKeywordMapHeaders, 92u);
  EXPECT_EQ(kPrintTicketKeywordMapSection2, 800u);
  const KeywordMapRow& closing1 = PrintTicketKeywordMap[799];
  const KeywordMapRow& closing2 = PrintTicketKeywordMap[990];
  // The value matters as much as the empty texts: with kKeywordHeader in it, a closing row would
  // count as a header for IsKeywordHeader.
  for (const KeywordMapRow* r : {&closing1, &closing2}) {
    EXPECT_STREQ(r->name, "");
    EXPECT_EQ(r->value, 0);
    EXPECT_STREQ(r->key, "");
  }
  // limit is rows + 1 in each case, for the closing row. The two print-ticket limits, 800 and 191,
  // add up to the array size of 991.
  struct Case {
    int section;
    size_t rows, headers, limit;
  } cases[] = {
      {0, 799, 59, 800},  // PrintTicketKeywordMap, section 1
      {1, 190, 33, 191},  // PrintTicketKeywordMap, section 2
      {2, 96, 24, 97},    // LayoutKeywordMap
      {3, 120, 22, 121},  // FinishingKeywordMap
      {4, 551, 82, 552},  // StampKeywordMap
      {5, 338, 70, 339},  // QualityKeywordMap
      {6, 9, 3, 10},      // OtherKeywordMap
  };
  for (const Case& c : cases) {
    const KeywordSection& s = kKeywordSections[c.section];
    Counts n = Walk(s);
    EXPECT_EQ(s.limit, c.limit) << s.map << " " << c.section;
    EXPECT_EQ(n.rows, c.rows) << s.map << " " << c.section;
    EXPECT_EQ(n.headers, c.headers) << s.map << " " << c.section;
    // An empty name in the middle of a section stops Walk early, so closing then falls short of
    // limit - 1.
    EXPECT_EQ(n.closing, c.limit - 1) << s.map << " " << c.section;
  }
}

TEST(KeywordMaps, EveryRowIsUsable) {
  // No option uses the header marker, every text is there, and a feature
  // name stands once per map (the ticket has one Feature per name).
  for (const KeywordSection& s : kKeywordSections) {
    // Made anew for each section. A repeated header would be lost to IndexHeaders in
    // model_capabilities.cpp, which keeps the first row of a name.
    std::set<std::string> features;
    for (size_t i = 0; i < s.limit && *s.rows[i].name; ++i) {
      // FeatureItems reads key[0] without a null check, so a row without a key text has to be an
      // empty string.
      ASSERT_NE(s.rows[i].key, nullptr);
      if (IsKeywordHeader(s.rows[i])) {
        EXPECT_TRUE(features.insert(s.rows[i].name).second) << s.rows[i].name;
      }
    }
    // Option rows ahead of the first header would belong to no feature, and a search that starts
    // from a header would not reach them.
    EXPECT_TRUE(IsKeywordHeader(s.rows[0])) << s.map;
  }
}

// The map name alone does not settle the section, as PrintTicketKeywordMap names two of them; the
// feature decides.
const KeywordSection& Section(std::string_view map, std::string_view feature) {
  for (const KeywordSection& s : kKeywordSections)
    if (map == s.map && FindKeywordFeature(s, feature)) return s;
  // ADD_FAILURE marks the test as failed but lets it run on, so a valid reference still has to be
  // returned.
  ADD_FAILURE() << "no feature " << feature;
  return kKeywordSections[0];
}

TEST(KeywordMaps, NameAndValueLookups) {
  // value and key belong to the row that option names, nameForValue to the row a value lookup
  // meets first. They differ where several options hold one value: P8HALFX11 holds 1, yet looking
  // up 1 gives NorthAmericaLetter.
  struct Case {
    const char* map;
    const char* feature;
    const char* option;  // null: the option must not be found by name
    int32_t value;
    const char* nameForValue;  // first option holding the value
    const char* key;
  } cases[] = {
      {"PrintTicketKeywordMap", "PageQZdmPaperSize", "P8HALFX11", 1, "NorthAmericaLetter", "8half11"},
      {"PrintTicketKeywordMap", "PageQZdmPaperSize", "FBA4TAB", 9, "ISOA4", "A4Tab"},
      {"PrintTicketKeywordMap", "PageQZdmPaperSize", "WIDEA3", 266, "A3Wide", "A3W"},
      {"PrintTicketKeywordMap", "PageQZdmOutputPaperSize", "UserPaper", 256, "UserPaper", "OutUserPaper"},
      {"PrintTicketKeywordMap", "PageQZdmOutputPaperSize", "NearyPaperSize", 356, "NearyPaperSize", "OutPaperAuto"},
      {"PrintTicketKeywordMap", "JobQZdmTray0007_MediaType", "Nosetting", 256, "Auto", "Nosetting"},
      {"PrintTicketKeywordMap", "PageQZdmMediaType", "Thick1", 258, "Recycled", "Thick1"},
      {"PrintTicketKeywordMap", "JobQZdmFrontCoverMode", "Blank", 1, "Blank", "Blank_FCover"},
      {"PrintTicketKeywordMap", "JobQZdmBackCoverMode", "Print", 5, "Print", "Print_BCover_PJL"},
      {"PrintTicketKeywordMap", "JobQZdmPerPageSettingListElement", "ON", 0, "ON", ""},
      {"PrintTicketKeywordMap", "JobQZdmPerPageSettingListElementTray", "AutoSelect", 32767, "AutoSelect",
       "PPSTraySameAsBody"},
      {"PrintTicketKeywordMap", "JobQZdmPerPageSettingListElementStaple", "Auto", 255, "Auto",
       "PPSStapleSameAsBody"},
      {"PrintTicketKeywordMap", "JobQZdmPerPageSettingListElementTabTextOrientation", "Normal ", 0, "Normal ",
       "TabNormal"},
      {"PrintTicketKeywordMap", "JobQZdmPerPageSettingListElementTabTextOrientation", "Vertical", 2, "Vertical",
       "Tabvertical"},
      {"PrintTicketKeywordMap", "PageQZdmInputTray", "LCT", 1000, "LCT", "InTrayLCT"},
      {"PrintTicketKeywordMap", "JobQZdmPIBackCoverTray", "PITray2", 1002, "PITray2", "PIBTray2"},
      {"PrintTicketKeywordMap", "JobQZdmFrontCoverTray", "Manual", 4, "Manual", "FCover_Manual"},
      {"LayoutKeywordMap", "PageQZdmNin1Type", nullptr, 9, "Poster44", "4x4"},
      {"LayoutKeywordMap", "PageQZdmBinding", "ShortedgeBottom", 7, "ShortedgeBottom", "ShortEdgeBottom"},
      {"LayoutKeywordMap", "PageQZdmBinding", "Auto", 14, "Auto", "AutoBinding"},
      {"LayoutKeywordMap", "PageQZdmNin1OrderType", "UpperLeft_Columns", 5, "UpperLeft_Columns", "UpperLeft_Colum"},
      {"LayoutKeywordMap", "PageQZdmDuplexType", "BookletNoreduction", 4, "Bookletreduction", "Booklet_Noreduction"},
      {"StampKeywordMap", "PageQZdmWatermarkTextFontColor", "Custom", -1, "Custom", "WM_ColorSetting"},
      {"StampKeywordMap", "PageQZdmWatermarkTextFontColor", "Blue", 16711680, "Blue", "WM_Blue"},
      {"StampKeywordMap", "PageQZdmWatermarkTextFontBox", "ON", 2, "ON", "WM_Circle"},
      {"StampKeywordMap", "PageQZdmWatermarkSharing", "OFF", 1, "OFF", "WM_Private"},
      {"StampKeywordMap", "JobQZdmOverlayPrintPages", "1stPageOnly", 3, "1stPageOnly", "Ovl_FirstPage"},
      {"StampKeywordMap", "JobQZdmCopyProtectTextAngle", "None", 1, "None", "CPE_TextAngle_0"},
      {"StampKeywordMap", "JobQZdmOverlayDevOvlBackSelName", "DevSetting100", 100, "DevSetting100",
       "DevOvlDevSetting100"},
      {"StampKeywordMap", "PageQZdmNumberPageNumFormat", "-n-", 3, "-n-", "DPE_PN_PageNum_-n-"},
      {"QualityKeywordMap", "JobQZdmPrintQualityColoradjustSmoothingForGraph", "Light", 4, "Light",
       "OT_SmoothLight"},
      {"QualityKeywordMap", "JobQZdmPrintQualityColoradjustRGBColorProfileModeForText", "BlueAdjust", 141,
       "BlueAdjust", "Text_BlueAdjust"},
      {"OtherKeywordMap", "JobQZdmEmailNotify", "ON", 1, "ON", "EmailNotifyON"},
  };
  for (const Case& c : cases) {
    const KeywordSection& s = Section(c.map, c.feature);
    // Runs for the case without an option name as well: value 9 of PageQZdmNin1Type has to lead to
    // Poster44.
    const KeywordMapRow* byValue = FindKeywordOptionByValue(s, c.feature, c.value);
    ASSERT_NE(byValue, nullptr) << c.feature << " " << c.value;
    EXPECT_STREQ(byValue->name, c.nameForValue) << c.feature;
    if (c.option) {
      const KeywordMapRow* byName = FindKeywordOptionByName(s, c.feature, c.option);
      // ASSERT and not EXPECT, because the next lines read through the pointer.
      ASSERT_NE(byName, nullptr) << c.feature << " " << c.option;
      EXPECT_EQ(byName->value, c.value) << c.feature << " " << c.option;
      EXPECT_STREQ(byName->key, c.key) << c.feature << " " << c.option;
    }
  }
}

TEST(KeywordMaps, WhatIsNotThere) {
  const KeywordSection& layout = kKeywordSections[2];
  // "Booklet" is a header row that ends the options of PageQZdmNin1Type.
  EXPECT_EQ(FindKeywordOptionByName(layout, "PageQZdmNin1Type", "Booklet"), nullptr);
  // The header does exist, so the null above shows that the option search stops at it, not that
  // the row is missing.
  ASSERT_NE(FindKeywordFeature(layout, "Booklet"), nullptr);
  EXPECT_STREQ(FindKeywordFeature(layout, "Booklet")->key, "Booklet");
  // Names are case-sensitive, trailing spaces included; the second spelling
  // belongs to its own feature only.
  const KeywordSection& paper = kKeywordSections[1];
  // The row is named "Normal " with a space at its end, and NameAndValueLookups finds it under
  // that spelling.
  EXPECT_EQ(FindKeywordOptionByName(paper, "JobQZdmPerPageSettingListElementTabTextOrientation", "Normal"), nullptr);
  EXPECT_EQ(FindKeywordOptionByName(layout, "PageQZdmDuplexType", "bookletreduction"), nullptr);
  EXPECT_EQ(FindKeywordOptionByName(layout, "PageQZdmNin1Type", "BookletNoreduction"), nullptr);
  // Header rows without options, and features of another section.
  EXPECT_EQ(FindKeywordOptionByValue(kKeywordSections[0], "PageQZdmOutputHalfPaperSize", 0), nullptr);
  EXPECT_EQ(FindKeywordFeature(kKeywordSections[0], "JobQZdmFrontCover"), nullptr);
  // An unknown feature gives null even for 0, the value the closing row holds.
  EXPECT_EQ(FindKeywordOptionByValue(layout, "NoSuchFeature", 0), nullptr);
}

}  // namespace
}  // namespace zemra::ptprov
