// The text-fit diagnostic's switch, report lines and control walk, and the
// wait cursor.
#include "settings/sheet_diagnostics.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "store/temp_store.h"

namespace {

constexpr char16_t kDriver[] = u"ORVENTA Sample Color PS";

void HoldKeys(bool shift, bool control, bool alt) {
  plat::ui::SetKeyDown(VK_LSHIFT, shift);
  plat::ui::SetKeyDown(VK_LCONTROL, control);
  plat::ui::SetKeyDown(VK_LMENU, alt);
}

class ClipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = const_cast<LPWSTR>(kDriver);
    std::u16string path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string name = u"Lab", port = u"IP_192.0.2.11";
    pi.pPrinterName = name.data();
    pi.pDriverName = const_cast<LPWSTR>(kDriver);
    pi.pPortName = port.data();
    printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer_, nullptr);
    plat::debug::TakeOutput();
  }
  void TearDown() override {
    HoldKeys(false, false, false);
    if (printer_) ClosePrinter(printer_);
  }
  void SetMode(DWORD mode) {
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"ClipTest"), REG_DWORD, reinterpret_cast<LPBYTE>(&mode),
                              sizeof mode),
              DWORD(ERROR_SUCCESS));
  }

  plat::testing::TempStore store_;
  HANDLE printer_ = nullptr;
};

TEST_F(ClipTest, OnlyWithTheThreeLeftKeysHeldAndTheValueSet) {
  EXPECT_EQ(IsClipTestOn(printer_), 0u) << "no value";
  HoldKeys(true, true, true);
  EXPECT_EQ(IsClipTestOn(printer_), 0u) << "keys held, no value";
  SetMode(2);
  EXPECT_EQ(IsClipTestOn(printer_), 2u);
  HoldKeys(true, true, false);
  EXPECT_EQ(IsClipTestOn(printer_), 0u) << "Shift and Ctrl alone";
  HoldKeys(false, true, true);
  EXPECT_EQ(IsClipTestOn(printer_), 0u);
}

TEST(ClipTestReport, LinesByModeAndForm) {
  plat::debug::TakeOutput();
  // Width 100, margin 10: 90 available, 85 displayed (95 %, and at least 4 less).
  struct Case {
    const char* name;
    int type, textWidth;
    DWORD mode;
    bool clipped;
    const char16_t* line;
  } cases[] = {
      {"fits, short", kClipText, 85, 1, false, u"Ok      \"Paper\"\n"},
      {"clipped, short", kClipText, 86, 1, true, u"Check!! \"Paper\"\n"},
      {"fits, clipped only", kClipText, 85, 2, false, u""},
      {"clipped, clipped only", kClipText, 86, 2, true, u"Check!! \"Paper\"\n"},
      {"fits, long", kClipText, 40, 3, false,
       u"Ok      \"Paper\"        #[DisplayWidth: 85, CharWidth: 40, Ctrl: 100, Mrgn: 10, MrgnAdd: 0]#\n"},
      {"fits, long clipped only", kClipText, 40, 4, false, u""},
      {"item, short", kClipComboItem, 200, 1, true, u"Check!!   Size -- \"Paper\"\n"},
      {"item, long", kClipListItem, 10, 3, false,
       u"Ok        Size -- \"Paper\"        #[DisplayWidth: 73, CharWidth: 10, Ctrl: 100, Mrgn: 23, MrgnAdd: 0]#\n"},
  };
  for (const Case& c : cases) {
    const int margin = c.type == kClipText ? 10 : 23;
    EXPECT_EQ(ClipTestReport(c.type, u"Size", 100, c.textWidth, margin, 0, u"Paper", c.mode), c.clipped) << c.name;
    EXPECT_EQ(plat::debug::TakeOutput(), c.line) << c.name;
  }
  // A narrow control: 95 % of 20 is 19, but the display keeps 4 pixels free.
  EXPECT_TRUE(ClipTestReport(kClipText, nullptr, 30, 17, 10, 0, u"x", 2));
  plat::debug::TakeOutput();
}

TEST(ClipTestControls, MeasuresVisibleTextsWithoutMnemonicsAndSkipsHiddenOnes) {
  HWND dialog = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 200, nullptr, nullptr, nullptr,
                                nullptr);
  auto child = [&](const char16_t* cls, const char16_t* text, int id, int width, DWORD style) {
    return CreateWindowExW(0, cls, text, WS_CHILD | style, 0, 0, width, 20, dialog,
                           reinterpret_cast<HMENU>(INT_PTR(id)), nullptr, nullptr);
  };
  child(u"Static", u"&Wide && fits", 10, 390, WS_VISIBLE);
  child(u"Static", u"A label far too long for its control", 11, 30, WS_VISIBLE);
  child(u"Static", u"Hidden and far too long for its control", 12, 30, 0);
  HWND combo = child(u"ComboBox", u"", 13, 60, WS_VISIBLE | CBS_DROPDOWNLIST);
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A"));
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"An item far too long for the list"));
  plat::debug::TakeOutput();

  ClipTestBanner(u"Layout Tab", TRUE);
  for (int id : {10, 11, 12}) ClipTestControl(dialog, id, kClipText, 1);
  ClipTestComboItems(dialog, 13, u"Size", 0, 2);
  ClipTestBanner(u"Layout Tab", FALSE);
  EXPECT_EQ(plat::debug::TakeOutput(),
            u"********** Layout Tab Start  ********************\n"
            u"Ok      \"Wide & fits\"\n"
            u"Check!! \"A label far too long for its control\"\n"
            u"Check!!   Size -- \"An item far too long for the list\"\n"
            u"********** Layout Tab Finish ********************\n");
  DestroyWindow(dialog);
}

// The platform draws no cursor and keeps none; what is left to see is the
// holder's own state.
TEST(WaitCursor, ActiveUntilRestored) {
  CWaitCursor w;
  EXPECT_TRUE(w.IsActive());
  w.Restore();
  EXPECT_FALSE(w.IsActive());
}

}  // namespace
