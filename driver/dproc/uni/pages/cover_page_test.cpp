// The Cover Page page driven as a user would: what the sample model offers,
// the covers with their kinds and trays, the back cover tray following the
// front one in booklet printing, transparency interleave between uncollated
// copies, the Default button, and a page that is never refused when left.
#include <gtest/gtest.h>

#include <string>

#include "model/library_state.h"
#include "model/model_table.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "settings/sheet_context.h"

namespace page_test {
namespace {

class CoverPage : public PageSheet {
 protected:
  void OpenCover() {
    if (sheet) DestroyWindow(sheet), sheet = nullptr;
    OpenSingle(113, Prc_DocCoverPageProc_T2);
    ASSERT_EQ(GetWindowLongPtrW(Page(), GWLP_ID), 113);
  }
  bool Shown(int id) { return Ctl(id) && IsWindowVisible(Ctl(id)); }
  bool Enabled(int id) { return Ctl(id) && IsWindowEnabled(Ctl(id)); }
  int Count(int id) { return static_cast<int>(SendMessageW(Ctl(id), CB_GETCOUNT, 0, 0)); }
  INT32 ValueOf(int id, const char* key) {
    const int n = Count(id);
    for (int i = 0; i < n; ++i) {
      const auto* o = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(Ctl(id), CB_GETITEMDATA, i, 0));
      if (o && std::string(o->szKey) == key) return o->nValue;
    }
    ADD_FAILURE() << "no entry " << key;
    return -1;
  }
  const OEMDEV& Defaults() { return *GetSheetDefaultDocSettings(GetDlgUserData(Page())); }
};

TEST_F(CoverPage, InitShowsWhatTheModelOffersAndActivationFillsTheLists) {
  OpenCover();
  for (int id : {1148, 1305, 1311, 1150, 1314, 1316, 1214, 1320, 1322}) EXPECT_TRUE(Shown(id)) << id;
  for (int id : {1159, 1222, 1215, 1216, 1325, 1157, 1328}) EXPECT_FALSE(Shown(id)) << id;
  // The model's covers are printed by the device: its two kinds only.
  EXPECT_EQ(Count(1305), 2);
  EXPECT_EQ(Count(1314), 2);
  EXPECT_EQ(Count(1311), 3);
  EXPECT_EQ(Count(1322), 2);
  EXPECT_EQ(Count(1320), 2);
  EXPECT_EQ(SendMessageW(Ctl(1305), CB_GETITEMHEIGHT, 0, 0), 32);
  for (int id : {1305, 1311, 1314, 1316, 1320, 1322}) EXPECT_FALSE(Enabled(id)) << id << " follows its switch";
}

TEST_F(CoverPage, CoversTakeTheirKindsAndTrays) {
  OpenCover();
  Click(1148);
  EXPECT_EQ(s().bFrontCover, 1);
  EXPECT_TRUE(Enabled(1305));
  EXPECT_TRUE(Enabled(1311));
  ASSERT_TRUE(PickKey(1305, "Print_FCover_PJL"));
  EXPECT_EQ(s().nFrontCoverMode, 5);
  ASSERT_TRUE(PickKey(1311, "FCover_Tray2"));
  EXPECT_EQ(s().nFrontCoverTray, static_cast<INT16>(ValueOf(1311, "FCover_Tray2")));
  EXPECT_NE(s().nBackCoverTray, s().nFrontCoverTray) << "no booklet: the back tray stays";
  Click(1150);
  ASSERT_TRUE(PickKey(1316, "BCover_Tray1"));
  EXPECT_EQ(s().nBackCoverTray, static_cast<INT16>(ValueOf(1316, "BCover_Tray1")));
  Click(1214);
  EXPECT_EQ(s().bOHP, 1);
  EXPECT_TRUE(Enabled(1322));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)));
}

// In booklet printing a new front cover tray is also the back cover's.
TEST_F(CoverPage, InABookletTheBackCoverTakesTheFrontTray) {
  s().nDuplex = 3;
  s().bFrontCover = 1;
  OpenCover();
  ASSERT_TRUE(PickKey(1311, "FCover_Tray1"));
  EXPECT_EQ(s().nBackCoverTray, s().nFrontCoverTray);
  EXPECT_EQ(s().nFrontCoverTray, static_cast<INT16>(ValueOf(1311, "FCover_Tray1")));
}

// Interleave sheets go between uncollated copies only: with two copies and
// collation off the activation switches interleave off.
TEST_F(CoverPage, InterleaveNeedsCollatedCopies) {
  struct Case {
    WORD copies;
    BYTE collate;
    BYTE ohpAfter;
  } cases[] = {{2, 0, 0}, {2, 1, 1}, {1, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.copies) + " copies, collate " + std::to_string(c.collate));
    *settings = g_DefaultDocSettings;
    s().bOHP = 1;
    s().nCopies = c.copies;
    s().bCollate = c.collate;
    OpenCover();
    EXPECT_EQ(s().bOHP, c.ohpAfter);
    EXPECT_EQ(Checked(1214), c.ohpAfter != 0);
  }
}

TEST_F(CoverPage, DefaultPutsTheDefaultsBackAndLeavingIsNeverRefused) {
  OpenCover();
  Click(1148);
  ASSERT_TRUE(PickKey(1311, "FCover_Tray2"));
  Click(1214);
  s().nOHPMode = 99;  // no entry has it
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 0);
  Click(1032);
  const OEMDEV& d = Defaults();
  EXPECT_EQ(s().bFrontCover, d.bFrontCover);
  EXPECT_EQ(s().nFrontCoverTray, d.nFrontCoverTray);
  EXPECT_EQ(s().bOHP, d.bOHP);
  EXPECT_EQ(s().nOHPMode, d.nOHPMode);
  EXPECT_FALSE(Checked(1148));
  EXPECT_FALSE(Enabled(1311));
}

}  // namespace
}  // namespace page_test
