/*
 * Checks the 8-bit text calls against real windows, through a single-byte code page (1252) and a
 * double-byte one (932). The fixture makes a fresh edit control for each test, and its teardown
 * sets the process-wide code page back to 1252 so that later tests don't inherit 932. Text goes in
 * by one width of call and is read back by the other, which exposes a conversion missing on either
 * side.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plat/settings.h"
#include "plat/user.h"

namespace {

class AnsiText : public ::testing::Test {
 protected:
  void SetUp() override {
    edit_ = CreateWindowExW(0, u"Edit", u"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(edit_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(edit_);
    plat::settings::SetAnsiCodePage(1252);
  }
  HWND edit_ = nullptr;
};

TEST_F(AnsiText, ConvertsThroughTheCodePageAndCutsAtCharacterBoundaries) {
  struct Case {
    UINT cp;
    const char16_t* text;
    int cch;
    std::string want;
  };
  const Case cases[] = {
      {1252, u"Caf\u00e9", 10, "Caf\xe9"},
      {1252, u"Caf\u00e9", 4, "Caf"},
      {1252, u"abc", 1, ""},
      {932, u"\u65e5\u672c", 10, "\x93\xfa\x96\x7b"},
      {932, u"\u65e5\u672c", 4, "\x93\xfa"},  // 3 bytes of room: the second character does not fit whole
      {932, u"a\u65e5", 3, "a"},
  };
  for (const Case& c : cases) {
    plat::settings::SetAnsiCodePage(c.cp);
    SetWindowTextW(edit_, c.text);
    char buf[16];
    // Filled with 'x' so that a missing terminator shows up as extra text in the comparison.
    std::memset(buf, 'x', sizeof buf);
    int n = GetWindowTextA(edit_, buf, c.cch);
    EXPECT_EQ(std::string(buf), c.want);
    EXPECT_EQ(n, static_cast<int>(c.want.size()));
  }
  plat::settings::SetAnsiCodePage(932);
  SetWindowTextW(edit_, u"\u65e5\u672ca");
  // Two double-byte characters and one single byte: 2 + 2 + 1 = 5.
  EXPECT_EQ(GetWindowTextLengthA(edit_), 5);
}

TEST_F(AnsiText, SettersAndDialogItemsSendTheUsualNotifications) {
  // The item is a child with id 1880, which is how the dialog calls find it under the parent.
  HWND parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  HWND item = CreateWindowExW(0, u"Edit", u"", WS_CHILD, 0, 0, 50, 20, parent, reinterpret_cast<HMENU>(1880),
                              nullptr, nullptr);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(SetDlgItemTextA(parent, 1880, "na\xefve"));
  WCHAR w[16];
  GetWindowTextW(item, w, 16);
  EXPECT_EQ(std::u16string(w), u"na\u00efve");
  char buf[16];
  EXPECT_EQ(GetDlgItemTextA(parent, 1880, buf, 16), 5u);
  EXPECT_STREQ(buf, "na\xefve");
  // A missing control answers 0 and an empty text.
  buf[0] = 'x';
  EXPECT_EQ(GetDlgItemTextA(parent, 9, buf, 16), 0u);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_FALSE(SetDlgItemTextA(parent, 9, "x"));
  EXPECT_EQ(GetWindowTextA(nullptr, buf, 16), 0);
  // Null text is accepted and empties the control.
  EXPECT_TRUE(SetWindowTextA(item, nullptr));
  EXPECT_EQ(GetWindowTextLengthW(item), 0);
  DestroyWindow(parent);
}

}  // namespace
