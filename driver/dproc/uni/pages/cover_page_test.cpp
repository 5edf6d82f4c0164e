// The Cover Page page driven as a user would: what the sample model offers,
// the covers with their kinds and trays, the back cover tray following the
// front one in booklet printing, transparency interleave between uncollated
// copies, the Default button, and a page that is never refused when left.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "constraints/list_constraints.h"
#include "settings/user_key.h"
#include "mytab/mytab_context.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "settings/sheet_context.h"

namespace page_test {
namespace {

// Changes to the loaded model for one test, put back after it.
class ModelOverride {
 public:
  ModelOverride() : saved_(*g_pModelTable) {}
  ~ModelOverride() { *g_pModelTable = saved_; }
  ModelTable* operator->() { return g_pModelTable; }

 private:
  ModelTable saved_;
};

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
  std::u16string ItemText(int id, int i) {
    WCHAR t[64] = {};
    SendMessageW(Ctl(id), CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t));
    return t;
  }
  // The sheet's per-page list records (ten places in the UI state).
  BYTE* ListSlot(int i) {
    return GetSheetUiState(GetDlgUserData(Page())) + sheet::kUiInterSheetLists + sizeof(void*) * size_t(i);
  }
};

TEST_F(CoverPage, InitShowsWhatTheModelOffersAndActivationFillsTheLists) {
  OpenCover();
  for (int id : {1148, 1305, 1311, 1150, 1314, 1316, 1214, 1320, 1322, 1159, 1222, 1215}) EXPECT_TRUE(Shown(id)) << id;
  for (int id : {1216, 1325, 1157, 1328}) EXPECT_FALSE(Shown(id)) << id;
  // The model's covers are printed by the device: its two kinds only.
  EXPECT_EQ(Count(1305), 2);
  EXPECT_EQ(Count(1314), 2);
  EXPECT_EQ(Count(1311), 3);
  EXPECT_EQ(Count(1322), 2);
  EXPECT_EQ(Count(1320), 2);
  EXPECT_EQ(SendMessageW(Ctl(1305), CB_GETITEMHEIGHT, 0, 0), 32);
  // Each kind reads as the model names it.
  for (int id : {1305, 1314}) {
    std::vector<std::u16string> texts;
    for (LRESULT i = 0; i < Count(id); ++i) {
      WCHAR t[64] = {};
      SendMessageW(Ctl(id), CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(t));
      texts.push_back(t);
    }
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Blank", u"Printed"})) << id;
  }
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


// When the driver prints the interleave sheets, the interleave box follows
// the constraint engine's verdict: transparencies between uncollated copies
// may not be interleaved.
TEST_F(CoverPage, TheInterleaveBoxFollowsTheEnginesVerdict) {
  ModelOverride model;
  // The sample model has no transparency: its thick paper plays the part.
  FeatureOptionHead* thick = nullptr;
  for (int i = 0; const FeatureOptionHead* o = OptionListAt(model->pMediaTypeList, i); ++i)
    if (std::string(o->szKey) == "MediaThick") thick = const_cast<FeatureOptionHead*>(o);
  ASSERT_NE(thick, nullptr);
  std::strcpy(thick->szKey, "OHP");
  struct Case {
    BYTE byDriver;
    bool transparency;
    bool enabled;
  } cases[] = {{1, true, false}, {1, false, true}, {0, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.byDriver) + (c.transparency ? " transparency" : " plain"));
    model->bOHPByDriver = c.byDriver;
    *settings = g_DefaultDocSettings;
    s().nDefaultSource = 7;  // the automatic tray: the media type of the settings
    s().PTInfoAuto.nPaperType2 = c.transparency ? INT16(thick->nValue) : 257;
    s().nMediaType = s().PTInfoAuto.nPaperType2;
    s().nCopies = 2;
    s().bCollate = 0;
    OpenCover();
    EXPECT_EQ(Enabled(1214), c.enabled);
  }
  std::strcpy(thick->szKey, "MediaThick");
}

// The per-page lists show the name the user gave a list, else the model's
// text, else the key; choosing a list tells the constraint engine which
// list's rows to check; the sheet's list records end with the page.
TEST_F(CoverPage, PerPageListsShowTheirNamesAndEndWithThePage) {
  ModelOverride model;
  model->bPerPageSetting = 1;
  const std::u16string modelText = u"Model three";
  std::memcpy(g_PerPageListOptions[2].szName, modelText.c_str(), modelText.size() * 2);
  s().CoverMFP.bUsePerPageSet = 1;
  s().CoverMFP.nPerPageList = 1;
  OpenCover();
  InterSheetListBlock named{};
  const std::u16string mine = u"Mine";
  std::memcpy(named.szName, mine.c_str(), mine.size() * 2);
  InterSheetListBlock unnamed{};
  InterSheetListBlock* lists[2] = {CloneInterSheetList(&named), CloneInterSheetList(&unnamed)};
  std::memcpy(ListSlot(0), &lists[0], sizeof(void*));
  std::memcpy(ListSlot(1), &lists[1], sizeof(void*));
  Notify(PSN_SETACTIVE);
  std::memset(g_PerPageListOptions[2].szName, 0, sizeof g_PerPageListOptions[2].szName);
  ASSERT_EQ(Count(1222), 10);
  EXPECT_EQ(ItemText(1222, 0), u"Mine");
  EXPECT_EQ(ItemText(1222, 1), u"List 2") << "a list without a name: the model's name";
  EXPECT_EQ(ItemText(1222, 2), u"Model three");
  EXPECT_EQ(reinterpret_cast<const FeatureOption*>(SendMessageW(Ctl(1222), CB_GETITEMDATA, 0, 0)),
            &g_PerPageListOptions[0])
      << "the engine's records, which carry its marks";

  g_CurrentPerPageList = 7;
  ASSERT_TRUE(PickKey(1222, "PerPageList3"));
  EXPECT_EQ(INT16(s().CoverMFP.nPerPageList), 3);
  EXPECT_EQ(g_CurrentPerPageList, 2);

  BYTE* slots = ListSlot(0);
  DestroyWindow(sheet), sheet = nullptr;
  for (int i = 0; i < 2; ++i) {
    void* left = nullptr;
    std::memcpy(&left, slots + sizeof(void*) * size_t(i), sizeof left);
    EXPECT_EQ(left, nullptr) << i;  // freed: the leak check sees the rest
  }
}


// The per-page list editor starts on no row.
TEST_F(CoverPage, TheListEditorStartsOnNoRow) {
  ModelOverride model;
  model->bPerPageSetting = 1;
  s().CoverMFP.bUsePerPageSet = 1;
  OpenCover();
  g_CurrentPerPageRow = 5;
  SendMessageW(Page(), WM_COMMAND, MAKEWPARAM(1215, BN_CLICKED), reinterpret_cast<LPARAM>(Ctl(1215)));
  EXPECT_EQ(g_CurrentPerPageRow, 0);
}

// Without the interleave kind list the tray group moves up into its row, but
// not in My Tab's hosted copy, where My Tab finds the group at its template
// place.
TEST_F(CoverPage, TheInterleaveTrayKeepsItsPlaceInMyTab) {
  ModelOverride model;
  model->bOHPInterleaveOp = 0;
  auto trayTop = [&] {
    RECT r{};
    GetWindowRect(Ctl(1322), &r);
    MapWindowPoints(nullptr, Page(), reinterpret_cast<POINT*>(&r), 2);
    return r.top;
  };
  OpenCover();
  const LONG moved = trayTop();
  DestroyWindow(sheet), sheet = nullptr;
  PROPSHEETPAGEW psp{};
  psp.dwSize = sizeof psp;
  psp.lParam = reinterpret_cast<LPARAM>(doc.data());
  BYTE* ui = GetSheetUiState(&psp);
  ASSERT_NE(ui, nullptr);
  mytab::Context context{};
  context.magic = 1;
  mytab::Context* c = &context;
  std::memcpy(ui + sheet::kUiMyTabContext, &c, sizeof c);
  OpenCover();
  EXPECT_GT(trayTop(), moved);
  std::memset(ui + sheet::kUiMyTabContext, 0, sizeof c);
}

}  // namespace
}  // namespace page_test
