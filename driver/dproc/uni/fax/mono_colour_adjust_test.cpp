// The fax sheet's colour adjustment dialog (template 197), opened as the
// Quality page opens it (its export through MyDialogBox with the fax
// sheet's context) and driven as a user drives it: the model's dialog type
// chooses and places the rows, the edits and sliders write the settings
// within the model's ranges, OK checks the shown rows, Cancel puts the
// settings back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "dproc.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "oemdev.h"
#include "pages/page_frame.h"
#include "plat/commctrl.h"
#include "plat/user.h"
#include "settings/sheet_context.h"
#include "sheet_layout.h"

ZEMRA_EXPORT INT_PTR MonoColorAdjustDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

namespace {

constexpr int kDensityEdit = 2360, kBrightnessEdit = 1453, kContrastEdit = 1459, kDensitySlider = 2363,
              kBrightnessSlider = 1733, kContrastSlider = 1734, kContrastZero = 2365,
              kOkButton = 1;

class MonoColourAdjust : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AttachLibrary((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/").c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }
  void SetUp() override {
    plat::ui::ClearMessageBoxes();
    savedType_ = g_pModelTable->nColorAdjustDlgType;
    // The fax UI core's sheet: its block, with the settings in its DEVMODE.
    block_.assign(sheet::kFaxTrayMedia + 2048, 0);
    devmode_.assign(sheet::kFaxDevmodeDevOptions + 4096, 0);  // the settings and the device options
    StoreField<INT32>(block_.data(), sheet::kFaxChangeAllowed, 1);
    StoreField<BYTE*>(block_.data(), sheet::kFaxDevmode, devmode_.data());
    psp_.dwSize = sizeof psp_;
    psp_.lParam = reinterpret_cast<LPARAM>(block_.data());
    Settings().nMonoDensity = 1;
    Settings().nMonoBrightness = 2;
    Settings().nMonoContrast = 3;
  }
  void TearDown() override {
    g_pModelTable->nColorAdjustDlgType = savedType_;
    plat::ui::OnModal({});
  }
  OEMDEV& Settings() { return *reinterpret_cast<OEMDEV*>(devmode_.data() + sheet::kFaxDevmodeSettings); }

  INT32 Run(std::function<void(HWND)> script) {
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) m.result = IDOK;
      else if (m.kind == plat::ui::ModalKind::Dialog && m.hwnd) script(m.hwnd);
    });
    const INT32 r = MyDialogBox(g_hDlgResInst, nullptr, 197, MonoColorAdjustDlgProc, reinterpret_cast<LPARAM>(&psp_));
    plat::ui::OnModal({});
    return r;
  }
  static std::u16string Text(HWND d, int id) {
    WCHAR t[64] = {};
    GetDlgItemTextW(d, id, t, 64);
    return t;
  }
  static bool Shown(HWND d, int id) { return IsWindowVisible(GetDlgItem(d, id)) != FALSE; }
  static RECT Place(HWND d, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(d, id), &r);
    MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  static std::vector<std::u16string> Boxes() {
    std::vector<std::u16string> texts;
    for (const auto& m : plat::ui::MessageBoxes()) texts.push_back(m.text);
    return texts;
  }

  std::vector<BYTE> block_, devmode_;
  PROPSHEETPAGEW psp_{};
  INT32 savedType_ = 0;
};

// The rows each dialog type shows: type 1 moves brightness and contrast up
// into the first two rows and makes the dialog shorter, type 2 shows
// density alone, type 3 all three; each shows the settings and the model's
// range.
TEST_F(MonoColourAdjust, TheModelsTypeChoosesAndPlacesTheRows) {
  for (const INT32 type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    g_pModelTable->nColorAdjustDlgType = type;
    bool density = false, brightness = false, contrast = false;
    LONG brightnessTop = 0, densityTopBefore = 0, contrastTop = 0;
    std::u16string shown, minLabel, maxLabel;
    Run([&](HWND d) {
      density = Shown(d, kDensityEdit);
      brightness = Shown(d, kBrightnessEdit);
      contrast = Shown(d, kContrastEdit);
      brightnessTop = Place(d, kBrightnessEdit).top;
      contrastTop = Place(d, kContrastEdit).top;
      densityTopBefore = Place(d, kDensityEdit).top;
      shown = Text(d, type == 2 ? kDensityEdit : kBrightnessEdit);
      minLabel = Text(d, type == 2 ? 2358 : 1456);
      maxLabel = Text(d, type == 2 ? 2359 : 1457);
      plat::ui::Click(GetDlgItem(d, IDCANCEL));
    });
    EXPECT_EQ(density, type != 1);
    EXPECT_EQ(brightness, type != 2);
    EXPECT_EQ(contrast, type != 2);
    if (type == 1) {
      EXPECT_EQ(brightnessTop, densityTopBefore) << "brightness in the first row";
      EXPECT_LT(contrastTop, densityTopBefore + 2 * (contrastTop - brightnessTop) + 1) << "contrast in the second row";
      EXPECT_EQ(shown, u"2");
      EXPECT_EQ(minLabel, u"-15");
      EXPECT_EQ(maxLabel, u"+15");
    }
    if (type == 2) {
      EXPECT_EQ(shown, u"1");
      EXPECT_EQ(minLabel, u"-3");
      EXPECT_EQ(maxLabel, u"+3");
    }
  }
  // Type 1 is a row shorter than type 3.
  LONG heights[2] = {};
  for (const INT32 type : {1, 3}) {
    g_pModelTable->nColorAdjustDlgType = type;
    Run([&](HWND d) {
      RECT w{};
      GetWindowRect(d, &w);
      heights[type == 1 ? 0 : 1] = w.bottom - w.top;
      EXPECT_LT(Place(d, kContrastZero).top, Place(d, IDOK).top);
      plat::ui::Click(GetDlgItem(d, IDCANCEL));
    });
  }
  EXPECT_LT(heights[0], heights[1]);
}

// Typing and sliding: "-7x" stores -7 and moves the slider; a value outside
// the range is not stored; the slider writes its value into the edit and the
// setting. OK with an invalid density keeps the dialog open with its range
// message; Cancel puts every setting back.
TEST_F(MonoColourAdjust, EditsAndSlidersStoreValidValuesOnly) {
  g_pModelTable->nColorAdjustDlgType = 3;
  LRESULT sliderAfterTyping = 0;
  INT8 brightnessAfterTyping = 0, densityAfterBadValue = 0, contrastAfterSlide = 0;
  bool stayedOpen = false;
  const INT32 r = Run([&](HWND d) {
    plat::ui::Type(GetDlgItem(d, kBrightnessEdit), u"-7x");
    brightnessAfterTyping = Settings().nMonoBrightness;
    sliderAfterTyping = SendDlgItemMessageW(d, kBrightnessSlider, TBM_GETPOS, 0, 0);
    plat::ui::Type(GetDlgItem(d, kDensityEdit), u"9");
    densityAfterBadValue = Settings().nMonoDensity;
    plat::ui::Slide(GetDlgItem(d, kContrastSlider), -12);
    contrastAfterSlide = Settings().nMonoContrast;
    plat::ui::Click(GetDlgItem(d, kOkButton));
    stayedOpen = !plat::ui::DialogEnded(d, nullptr);
    plat::ui::Click(GetDlgItem(d, IDCANCEL));
  });
  EXPECT_EQ(r, 2);
  EXPECT_EQ(brightnessAfterTyping, -7);
  EXPECT_EQ(sliderAfterTyping, -7);
  EXPECT_EQ(densityAfterBadValue, 1) << "the last valid density stays";
  EXPECT_EQ(contrastAfterSlide, -12);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"The value is outside the range. Enter a density from -3 to 3."}));
  EXPECT_EQ(Settings().nMonoDensity, 1);
  EXPECT_EQ(Settings().nMonoBrightness, 2);
  EXPECT_EQ(Settings().nMonoContrast, 3);

  // OK keeps what was set.
  EXPECT_EQ(Run([&](HWND d) {
              plat::ui::Slide(GetDlgItem(d, kDensitySlider), -3);
              plat::ui::Click(GetDlgItem(d, kOkButton));
            }),
            1);
  EXPECT_EQ(Settings().nMonoDensity, -3);
}

// A sheet that may not be changed: every row is off, OK and Cancel work.
TEST_F(MonoColourAdjust, AShownOnlySheetDisablesTheRows) {
  StoreField<INT32>(block_.data(), sheet::kFaxChangeAllowed, 0);
  bool anyOn = false, okOn = false;
  EXPECT_EQ(Run([&](HWND d) {
              for (int id : {kDensityEdit, kBrightnessEdit, kContrastEdit, kDensitySlider, kBrightnessSlider})
                anyOn = anyOn || IsWindowEnabled(GetDlgItem(d, id));
              okOn = IsWindowEnabled(GetDlgItem(d, kOkButton));
              plat::ui::Click(GetDlgItem(d, kOkButton));
            }),
            1);
  EXPECT_FALSE(anyOn);
  EXPECT_TRUE(okOn);
}

}  // namespace
