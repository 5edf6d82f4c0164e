// The Quality page driven as a user would: the colour mode as the sample
// model offers it (radio buttons), the colour matching with its ICM method,
// the resolution and the fields that go with it, the switches, what
// grayscale disables, the Default button, and the shared refreshers.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "model/library_state.h"
#include "model/model_table.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "constraints/constraints.h"
#include "settings/sheet_context.h"

namespace page_test {
namespace {

class QualityPage : public PageSheet {
 protected:
  void OpenQuality() {
    OpenSingle(105, Prc_DocQualityProc);
    ASSERT_EQ(GetWindowLongPtrW(Page(), GWLP_ID), 105);
  }
  bool Shown(int id) { return Ctl(id) && IsWindowVisible(Ctl(id)); }
  bool Enabled(int id) { return Ctl(id) && IsWindowEnabled(Ctl(id)); }
  int MatchSelection() { return static_cast<int>(SendMessageW(Ctl(1028), LB_GETCURSEL, 0, 0)); }
  void PickMatch(const char* key) {
    HWND list = Ctl(1028);
    const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      const auto* o = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(list, LB_GETITEMDATA, i, 0));
      if (o && std::string(o->szKey) == key) {
        plat::ui::Pick(list, static_cast<int>(i));
        Pump();
        return;
      }
    }
    ADD_FAILURE() << "no entry " << key;
  }
  const OEMDEV& Defaults() { return *GetSheetDefaultDocSettings(GetDlgUserData(Page())); }
};

TEST_F(QualityPage, InitShowsTheRadioButtonsAndActivationFillsTheLists) {
  OpenQuality();
  // The sample model chooses the colour mode with radio buttons.
  for (int id : {1292, 1060, 1061, 1028, 1013}) EXPECT_TRUE(Shown(id)) << id;
  for (int id : {1832, 1833, 1834, 1835, 1007, 1119, 1300, 1307, 1310, 2347, 2355}) EXPECT_FALSE(Shown(id)) << id;
  EXPECT_EQ(Checked(1060), s().nColorMode == 0);
  EXPECT_EQ(Checked(1061), s().nColorMode == 1);
  EXPECT_EQ(SendMessageW(Ctl(1013), CB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(SelectedKey(1013), "Reso600");
  EXPECT_GE(SendMessageW(Ctl(1028), LB_GETCOUNT, 0, 0), 1);
  EXPECT_GE(MatchSelection(), 0) << "the colour matching in force is selected";
  // The colour matching list ends where the hidden Setting button ended.
  RECT list{}, setting{};
  GetWindowRect(Ctl(1028), &list);
  GetWindowRect(Ctl(1007), &setting);
  EXPECT_EQ(list.bottom, setting.bottom);
}

TEST_F(QualityPage, TheResolutionCarriesItsDotsAndReachesTheDevmode) {
  OpenQuality();
  ASSERT_TRUE(PickKey(1013, "Reso1200"));
  EXPECT_EQ(s().byResolution, 1) << "the list value is the position";
  EXPECT_EQ(s().nResoH, 1200);
  EXPECT_EQ(s().nResoV, 1200);
  EXPECT_EQ(s().nBitsPixel, 24);
  EXPECT_EQ(dm.dmPrintQuality, 1200);
  EXPECT_EQ(dm.dmYResolution, 1200);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)));
}

TEST_F(QualityPage, GrayscaleTurnsOffWhatNeedsColour) {
  OpenQuality();
  Click(1061);
  EXPECT_EQ(s().nColorMode, 1);
  Click(1060);
  EXPECT_EQ(s().nColorMode, 0);
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 0);
}

// Choosing ICM colour matching keeps a method other than 1; any other
// matching puts the method back to 1.
TEST_F(QualityPage, ColourMatchingSetsTheIcmMethod) {
  struct Case {
    const char* key;
    BYTE before, after;
  } cases[] = {{"Color_ICM", 1, 2}, {"Color_ICM", 3, 3}, {"Color_Photo", 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " from method " + std::to_string(c.before));
    *settings = g_DefaultDocSettings;
    s().ColorICM.nMethod = c.before;
    if (sheet) DestroyWindow(sheet), sheet = nullptr;
    OpenQuality();
    PickMatch(c.key);
    EXPECT_EQ(s().ColorICM.nMethod, c.after);
  }
}

TEST_F(QualityPage, DefaultPutsTheDefaultsBack) {
  OpenQuality();
  ASSERT_TRUE(PickKey(1013, "Reso1200"));
  Click(1061);
  PickMatch("Color_Photo");
  Click(1032);
  const OEMDEV& d = Defaults();
  EXPECT_EQ(s().byResolution, d.byResolution);
  EXPECT_EQ(s().nResoH, d.nResoH);
  EXPECT_EQ(s().nColorMode, d.nColorMode);
  EXPECT_EQ(s().nColorMatch, d.nColorMatch);
  EXPECT_EQ(SelectedKey(1013), "Reso600");
}

// Default puts back every colour detail (per-object colour, ICM, the RGB
// and destination profiles, the simulation) without counting it as a change;
// the colour adjustments stay as they are.
TEST_F(QualityPage, DefaultPutsTheColourDetailsBackQuietly) {
  OpenQuality();
  Click(1032);
  ASSERT_FALSE(IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)));
  struct Span {
    const char* name;
    size_t at, size;
  } spans[] = {
      {"ColorImage", offsetof(OEMDEV, ColorImage), 4},
      {"ColorChar", offsetof(OEMDEV, ColorChar), 4},
      {"ColorGraphics", offsetof(OEMDEV, ColorGraphics), 4},
      {"nColorGraphics", offsetof(OEMDEV, nColorGraphics), 1},
      {"ColorICM", offsetof(OEMDEV, ColorICM), 2},
      {"nCommonRGBColor", offsetof(OEMDEV, nCommonRGBColor), 8},  // with image, char, graphics
      {"CharRGBSc", offsetof(OEMDEV, CharRGBSc), 172},
      {"ImageRGBSc", offsetof(OEMDEV, ImageRGBSc), 172},
      {"GraphRGBSc", offsetof(OEMDEV, GraphRGBSc), 172},
      {"nCharDestColor", offsetof(OEMDEV, nCharDestColor), 6},  // with image, graphics
      {"CharDestSc", offsetof(OEMDEV, CharDestSc), 172},
      {"ImageDestSc", offsetof(OEMDEV, ImageDestSc), 172},
      {"GraphDestSc", offsetof(OEMDEV, GraphDestSc), 172},
      {"nSimProfileMode", offsetof(OEMDEV, nSimProfileMode), 2},
      {"SimProfile", offsetof(OEMDEV, SimProfile), 172},
      {"nDestProfileMode", offsetof(OEMDEV, nDestProfileMode), 2},
      {"DestProfile", offsetof(OEMDEV, DestProfile), 172},
      {"bMatchPaperColor", offsetof(OEMDEV, bMatchPaperColor), 1},
      {"nSimCMYKGray", offsetof(OEMDEV, nSimCMYKGray), 2},
  };
  auto* bytes = reinterpret_cast<BYTE*>(&s());
  const auto* want = reinterpret_cast<const BYTE*>(&Defaults());
  for (const Span& sp : spans) {
    for (size_t i = 0; i < sp.size; ++i) bytes[sp.at + i] = BYTE(want[sp.at + i] ^ 0x5A);
  }
  s().ColorAdjustMFP.MatchAll.nBrightness = INT8(Defaults().ColorAdjustMFP.MatchAll.nBrightness + 1);
  Click(1032);
  for (const Span& sp : spans) EXPECT_EQ(std::memcmp(bytes + sp.at, want + sp.at, sp.size), 0) << sp.name;
  EXPECT_NE(s().ColorAdjustMFP.MatchAll.nBrightness, Defaults().ColorAdjustMFP.MatchAll.nBrightness);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW))) << "not a change";
}

// The shared refreshers and readers: a stored value no entry has shows no
// selection, and a list without a choice leaves its field alone.
TEST_F(QualityPage, RefreshersAndReadersOfTheSharedControls) {
  OpenQuality();
  const void* ctx = GetDlgUserData(Page());
  s().byResolution = 77;
  SetResolutionCombo(Page(), ctx);
  EXPECT_EQ(SendMessageW(Ctl(1013), CB_GETCURSEL, 0, 0), -1);
  const INT16 h = s().nResoH;
  EXPECT_FALSE(GetResolutionCombo(Page(), ctx));
  EXPECT_EQ(s().byResolution, 77);
  EXPECT_EQ(s().nResoH, h);
  // The compression and print-black lists exist, hidden: their refreshers
  // count along the built-in lists.
  s().nCompressMode = 0;
  SetCompressModeCombo(Page(), ctx);
  EXPECT_EQ(SendMessageW(Ctl(1300), CB_GETCURSEL, 0, 0), -1);
  s().nCompressMode = 4;
  SetCompressModeCombo(Page(), ctx);
  EXPECT_EQ(SelectedKey(1300), "Comp_JPEG");
  s().nPrintBlack = 0;
  SetPrintBlackCombo(Page(), ctx);
  EXPECT_EQ(SelectedKey(2356), "PrnBk_TextAndGraphics");
  s().bTonerSave = 1;
  SetTonerSaveCheck(Page(), ctx);
  EXPECT_TRUE(Checked(1009));
}

// The second-colour, pattern and compression lists show the model's texts
// (the pattern and compression lists exist hidden on this sheet).
TEST_F(QualityPage, TheListsShowTheModelsTexts) {
  ASSERT_TRUE(g_pModelTable->bSelectColor2Color) << "the sample model offers two colours";
  OpenQuality();
  auto texts = [&](int id) {
    std::vector<std::u16string> out;
    const LRESULT n = SendMessageW(Ctl(id), CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      WCHAR t[64] = {};
      SendMessageW(Ctl(id), CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t));
      out.push_back(t);
    }
    return out;
  };
  using Texts = std::vector<std::u16string>;
  EXPECT_EQ(texts(1300), (Texts{u"Delta Row (lossless)", u"JPEG (smaller)"}));
  EXPECT_EQ(texts(1307), (Texts{u"Fine screen", u"Coarse screen"}));
  EXPECT_EQ(texts(1835), (Texts{u"Black/Red", u"Black/Green", u"Black/Blue", u"Black/Cyan", u"Black/Magenta",
                                u"Black/Yellow"}));
}

// The watermark size check per resolution, in the Quality page's form (run
// by the resolution change) and the Stamp page's form.
TEST_F(QualityPage, WatermarkSizesPerResolution) {
  struct Case {
    const char* name;
    bool on;
    const char16_t* face;
    const char16_t* text;
    bool stampForm;
    INT32 noteAfter;  // the note's resolution afterwards (the size is 0 with it)
  } cases[] = {
      {"off, Quality form: sizes filled, note kept", false, u"DejaVu Sans", u"DRAFT", false, 7},
      {"off, Stamp form: note reset", false, u"DejaVu Sans", u"DRAFT", true, 0},
      {"a TrueType face: every size passes", true, u"DejaVu Sans", u"DRAFT", false, 0},
      {"a face that is not installed: no search", true, u"No Such Face", u"DRAFT", false, 0},
      {"bold italic in a TrueType face", true, u"DejaVu Sans", u"DRAFT", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *settings = g_DefaultDocSettings;
    s().bWmk = c.on ? 1 : 0;
    s().WmkInfo.wSize = 48;
    s().WmkInfo.nStyle = c.stampForm ? 4 : 1;
    std::memset(s().WmkInfo.szFontName, 0, sizeof s().WmkInfo.szFontName);
    std::memcpy(s().WmkInfo.szFontName, c.face, std::char_traits<char16_t>::length(c.face) * 2);
    std::memset(s().WmkInfo.szWmkStr, 0, sizeof s().WmkInfo.szWmkStr);
    std::memcpy(s().WmkInfo.szWmkStr, c.text, std::char_traits<char16_t>::length(c.text) * 2);
    if (sheet) DestroyWindow(sheet), sheet = nullptr;
    OpenQuality();
    const void* ctx = GetDlgUserData(Page());
    BYTE* ui = GetSheetUiState(ctx);
    std::memset(ui + 136, 0, 64);
    g_pModelTable->nWmkResolutionV = 7;
    g_pModelTable->nWmkResolutionValue = 7;
    if (c.stampForm) {
      CheckWatermarkSizes(ctx, &s());
    } else {
      ASSERT_TRUE(PickKey(1013, "Reso1200"));
      UINT16 sizes[3] = {};
      std::memcpy(sizes, ui + 136, sizeof sizes);
      EXPECT_EQ(sizes[0], 48);
      EXPECT_EQ(sizes[1], 48);
      EXPECT_EQ(sizes[2], 0) << "the model offers two resolutions";
    }
    EXPECT_EQ(g_pModelTable->nWmkResolutionV, c.noteAfter);
    EXPECT_EQ(g_pModelTable->nWmkResolutionValue, c.noteAfter);
  }
}

// The layout availability tests follow the rules' marks on the poster
// entries of the N-up list and on the booklet entry of the duplex list.
TEST_F(QualityPage, PosterAndBookletAvailabilityFollowTheMarks) {
  struct Case {
    const char* feature;
    const char* option;
    bool poster, booklet;
  } cases[] = {
      {"Nup_op", "3x3", false, true},
      {"Nup_op", "4up", true, true},
      {"DoubleSides", "Booklet", true, false},
      {"DoubleSides", "Duplex", true, true},
  };
  OpenQuality();
  ASSERT_TRUE(IsPosterUnconstrained());
  ASSERT_TRUE(IsBookletUnconstrained());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.feature) + " " + c.option);
    FeatureOption* record = FindItemOption(c.feature, c.option);
    ASSERT_NE(record, nullptr);
    record->bUnavailable = 1;
    EXPECT_EQ(IsPosterUnconstrained(), c.poster);
    EXPECT_EQ(IsBookletUnconstrained(), c.booklet);
    record->bUnavailable = 0;
  }
}

}  // namespace
}  // namespace page_test
