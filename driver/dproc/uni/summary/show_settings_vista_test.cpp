// The settings summary as the Vista kit builds it: a seventh tab for the
// Other page with its lister, and the Layout tab's blank-page saving row.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dproc.h"
#include "files/settings_file.h"
#include "model/default_settings.h"
#include "model/model_table.h"
#include "plat/commctrl.h"
#include "summary/listers.h"
#include "summary/show_settings.h"
#include "summary/summary_list_fixture.h"

namespace {

// The tests change model switches; each gets the model table back as it was.
class VistaSummary : public SummaryListTest {
 protected:
  VistaSummary() { indentRows = false; }
  // The base SetUp runs before the copy is taken, so whatever it does to the model table is part
  // of the state that comes back later.
  void SetUp() override {
    SummaryListTest::SetUp();
    saved = *g_pModelTable;
  }
  // Undoes SetUp in reverse order: the table is put back before the base class tears down.
  void TearDown() override {
    *g_pModelTable = saved;
    SummaryListTest::TearDown();
  }

  ModelTable saved{};
};

using Rows = std::vector<std::u16string>;

TEST_F(VistaSummary, TheOtherPageIsTheSeventhTab) {
  HWND tabs = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD, 0, 0, 344, 14, parent, nullptr, nullptr, nullptr);
  ASSERT_NE(tabs, nullptr);
  InitShowSettingTabs(tabs);
  ASSERT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 7);
  WCHAR text[64] = {};
  TCITEMW item{};
  // TCIF_PARAM is needed beside the text, because the tab's identifier is kept in lParam and not
  // in its position.
  item.mask = TCIF_TEXT | TCIF_PARAM;
  item.pszText = text;
  item.cchTextMax = 64;
  SendMessageW(tabs, TCM_GETITEMW, 6, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::u16string(text), u"Other");
  EXPECT_EQ(item.lParam, kTabOther);
  SendMessageW(tabs, TCM_SETCURSEL, 6, 0);
  // The helper must answer with the identifier of the selected tab, not with its index 6.
  EXPECT_EQ(SelectedShowSettingTab(tabs), kTabOther);
}

TEST_F(VistaSummary, TheOtherTabShowsTheBlankPageCheckOnlyWhereTheModelHasIt) {
  auto s = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  s->bPPTRmvWhiteBkg = 1;
  s->bChkBlankRatio = 0;
  DecodedPreset preset{};
  preset.pSettings = s.get();
  // With the model switch off the row must be missing altogether, not just shown unchecked.
  g_pModelTable->bChkBlankRatio = 0;
  ListShowSettings(kTabOther, nullptr, list, &preset);
  EXPECT_EQ(Dump(), (Rows{u"[x]Overlay For PPT="}));

  g_pModelTable->bChkBlankRatio = 1;
  ListShowSettings(kTabOther, nullptr, list, &preset);
  const Rows rows = Dump();
  // An assertion and not an expectation, since rows[1] is read next.
  ASSERT_EQ(rows.size(), 2u);
  // 19 is the length of the literal, so the ratio text after the equals sign is left open here.
  EXPECT_EQ(rows[1].substr(0, 19), u"[ ]Chk Blank Ratio=");
  // A ratio the option list does not hold leaves the value empty.
  s->nChkBlankRatio = 99;
  ListShowSettings(kTabOther, nullptr, list, &preset);
  EXPECT_EQ(Dump().at(1), u"[ ]Chk Blank Ratio=");
}

TEST_F(VistaSummary, TheLayoutTabShowsBlankPageSavingAfterTheRotation) {
  auto s = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  s->bStopBlankPaper = 1;
  DecodedPreset preset{};
  preset.pSettings = s.get();
  // The setting stays on in both rounds; only the model switch decides whether the row appears.
  for (INT32 saving : {0, 1}) {
    g_pModelTable->bSaveBlankPaper = saving;
    ListShowSettings(kTabLayout, nullptr, list, &preset);
    const Rows rows = Dump();
    // Starts at the row count, meaning not found, which the assertion after the loop turns into a
    // failure.
    size_t rotate = rows.size();
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].find(u"Rotate") != std::u16string::npos) rotate = i;
    ASSERT_LT(rotate, rows.size());
    // The bound is tested first, so a Rotate row at the very end counts as not shown.
    const bool shown = rotate + 1 < rows.size() && rows[rotate + 1] == u"[x]Save Blank Paper=";
    EXPECT_EQ(shown, saving != 0) << saving;
  }
}

}  // namespace
