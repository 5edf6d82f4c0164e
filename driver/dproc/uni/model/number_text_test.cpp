#include "model/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <string>

#include "core/text.h"
#include "model/model_table.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "testsupport.h"

namespace {

std::u16string U(const std::string& s) { return plat::Utf8ToUtf16(s); }

TEST(NumberText, ParseScaledDecimals) {
  struct Case {
    const char* text;
    INT32 hundredths, thousandths;
  } cases[] = {
      {"1.5", 150, 1500},     {"1.x5", 105, 1050},  {"1.234", 123, 1234}, {" -2.5", -250, -2500},
      {"+3", 300, 3000},      {"abc", 0, 0},        {"", 0, 0},           {"12", 1200, 12000},
      {"0.05", 5, 50},        {"-0.5", -50, -500},  {"7.", 700, 7000},    {"2.5cm", 250, 2500},
      // Far beyond the 32-bit range: held at its ends instead of overflowing.
      {"99999999999999999999", INT_MAX, INT_MAX}, {"-99999999999.9", INT_MIN, INT_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseFixed2(U(c.text).c_str()), c.hundredths) << c.text;
    EXPECT_EQ(ParseFixed3(U(c.text).c_str()), c.thousandths) << c.text;
  }
  EXPECT_EQ(ParseFixed2(nullptr), 0);
}

TEST(NumberText, FormatScaledDecimals) {
  struct Case {
    void (*format)(INT32, LPWSTR, DWORD);
    INT32 value;
    const char* want;
  } cases[] = {
      {FormatFixed2, -5, "-0.05"},   {FormatFixed2, 1005, "10.05"},   {FormatFixed1, -5, "-0.5"},
      {FormatFixed1, 0, "0.0"},      {FormatFixed3, 1234, "1.234"},   {FormatFixed3, -1, "-0.001"},
      {FormatFixed2, INT_MIN, "-21474836.48"}, {FormatFixed1, INT_MAX, "214748364.7"},
  };
  for (const Case& c : cases) {
    WCHAR text[32];
    c.format(c.value, text, 32);
    EXPECT_EQ(plat::Utf16ToUtf8(text), c.want) << c.value;
  }
  WCHAR small[4];
  FormatFixed2(1005, small, 4);
  EXPECT_EQ(plat::Utf16ToUtf8(small), "10.");
  EXPECT_EQ(GetMaxDigitCount(20, 100), 3);
  EXPECT_EQ(GetMaxDigitCount(-1000, 5), 5);
}

TEST(NumberText, ShortFileNames) {
  struct Case {
    const char* name;
    BOOL ok;
  } cases[] = {
      {"ABCDE.TXT", 1}, {"A.B", 1}, {"ABCDEFGH.LVR", 1}, {"ABCDEFGHI.LVR", 0}, {"NOEXT", 0}, {"TWO.PTS.X", 0},
      {"A+B.TXT", 0},   {".TXT", 0}, {"NAME.", 0},       {"NAME.ABCD", 0},     {"", 0},      {"A\"B.TXT", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidShortFileName(U(c.name).c_str()), c.ok) << c.name;
  EXPECT_FALSE(IsValidShortFileName(nullptr));
}

TEST(NumberText, WideStringsAndPairs) {
  WCHAR name[260], value[96];
  SplitCommaPair(u"Paper,A4", name, nullptr, value);
  EXPECT_EQ(std::u16string(name), u"Paper");
  EXPECT_EQ(std::u16string(value), u"A4");
  SplitCommaPair(u"NoComma", name, nullptr, value);
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(value[0], 0);
  const std::u16string longValue = u"k," + std::u16string(200, u'v');
  SplitCommaPair(longValue.c_str(), name, nullptr, value);
  EXPECT_EQ(std::u16string(value), std::u16string(95, u'v'));

  LPWSTR copy = DupWideString(u"abc");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::u16string(copy), u"abc");
  LPWSTR joined = ConcatWideStrings(copy, u"def");  // frees copy
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(std::u16string(joined), u"abcdef");
  EXPECT_EQ(ConcatWideStrings(joined, nullptr), nullptr);  // frees nothing
  LocalFree(joined);
  EXPECT_EQ(DupWideString(nullptr), nullptr);
}

TEST(NumberText, AnsiToUtf8) {
  char out[16];
  const char text[] = "caf\xe9 \x80";  // code page 1252: e acute, euro sign
  ASSERT_TRUE(AnsiToUtf8(sizeof(text), out, sizeof(out), text));
  EXPECT_STREQ(out, "caf\xc3\xa9 \xe2\x82\xac");
  char small[7];
  ASSERT_TRUE(AnsiToUtf8(sizeof(text), small, sizeof(small), text));
  EXPECT_STREQ(small, "caf\xc3\xa9 ");  // never cut inside a character
  std::strcpy(out, "keep");
  EXPECT_TRUE(AnsiToUtf8(0, out, sizeof(out), text));
  EXPECT_STREQ(out, "keep");
  EXPECT_FALSE(AnsiToUtf8(4, nullptr, 4, text));
  EXPECT_FALSE(AnsiToUtf8(4, out, 0, text));
}

TEST(NumberText, LanguageTags) {
  ModelTable mt{};
  ModelTable* saved = g_pModelTable;
  g_pModelTable = &mt;
  struct Case {
    INT32 id;
    const char* tag;
  } cases[] = {{0x409, "EN-US"}, {0x09, "EN"}, {0x804, "ZH-CN"}, {0x0F, "IS"}, {0x41A, "041A"}, {0xabc, "0ABC"}};
  for (const Case& c : cases) {
    mt.nModelLanguage = c.id;
    EXPECT_EQ(plat::Utf16ToUtf8(GetLanguageTagText()), c.tag) << c.id;
  }
  g_pModelTable = saved;
}

TEST(NumberText, MyTabManagementKey) {
  modeltest::TempDir dir;
  const std::string path = (dir.path() / "settings.ini").string();
  std::ofstream(path) << "[MyTab_Management]\nPresent=Default01\nOther=value\nEmpty=\n";
  const std::u16string file = U(path);
  EXPECT_TRUE(HasMyTabManagementKey(nullptr, u"Present", file.c_str()));
  EXPECT_TRUE(HasMyTabManagementKey(nullptr, u"Other", file.c_str()));
  EXPECT_TRUE(HasMyTabManagementKey(nullptr, u"Empty", file.c_str()));
  EXPECT_FALSE(HasMyTabManagementKey(nullptr, u"Missing", file.c_str()));
}

}  // namespace

namespace {

// A dialog stand-in: a top window with child controls by id.
struct Dialog {
  HWND window = CreateWindowExW(0, u"STATIC", u"", WS_OVERLAPPED, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  ~Dialog() { DestroyWindow(window); }
  HWND Add(const char16_t* cls, int id, DWORD style = 0) {
    return CreateWindowExW(0, cls, u"", WS_CHILD | style, 0, 0, 100, 20, window,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
};

void AddRow(HWND list, int row, const char16_t* name, const char16_t* place, bool selected = false) {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.pszText = const_cast<LPWSTR>(name);
  SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  LVITEMW sub{};
  sub.iSubItem = 2;
  sub.pszText = const_cast<LPWSTR>(place);
  SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&sub));
  if (selected) {
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED;
    state.state = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&state));
  }
}

TEST(NumberText, NumericEditFilter) {
  InitCommonControls();
  Dialog d;
  HWND edit = d.Add(u"EDIT", 1033);
  ASSERT_NE(edit, nullptr);
  struct Case {
    const char* text;
    BOOL minus, point;
    const char* want;
  } cases[] = {{"-12.5", 1, 0, "-12"}, {"-12.5", 0, 1, ""}, {"3.25mm", 0, 1, "3.25"}, {"42", 0, 0, "42"}};
  for (const Case& c : cases) {
    std::u16string text = U(c.text);
    const int caret = FilterNumericEditText(d.window, 1033, text.data(), c.minus, c.point);
    WCHAR shown[32];
    GetWindowTextW(edit, shown, 32);
    EXPECT_EQ(plat::Utf16ToUtf8(shown), c.want) << c.text;
    EXPECT_EQ(caret, int(std::strlen(c.want))) << c.text;
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(end, DWORD(caret)) << c.text;
  }
}

TEST(NumberText, FormFileNameUnique) {
  InitCommonControls();
  Dialog d;
  HWND own = d.Add(WC_LISTVIEWW, 1568, LVS_REPORT);
  HWND other = d.Add(WC_LISTVIEWW, 1563, LVS_REPORT);
  HWND edit = d.Add(u"EDIT", 1572);
  ASSERT_TRUE(own && other && edit);
  for (int c = 0; c < 3; ++c) {
    LVCOLUMNW col{};
    SendMessageW(own, LVM_INSERTCOLUMNW, WPARAM(c), reinterpret_cast<LPARAM>(&col));
    SendMessageW(other, LVM_INSERTCOLUMNW, WPARAM(c), reinterpret_cast<LPARAM>(&col));
  }
  EXPECT_TRUE(IsFormFileNameUnique(d.window));  // no row selected
  AddRow(own, 0, u"Letterhead", u"Driver", true);
  AddRow(own, 1, u"Invoice", u"Driver");
  AddRow(other, 0, u"Memo", u"Device");
  struct Case {
    const char16_t* typed;
    BOOL unique;
  } cases[] = {{u"Letterhead", 1}, {u"INVOICE", 0}, {u"memo", 1}, {u"New", 1}};
  for (const Case& c : cases) {
    SetWindowTextW(edit, c.typed);
    EXPECT_EQ(IsFormFileNameUnique(d.window), c.unique) << plat::Utf16ToUtf8(c.typed);
  }
  AddRow(other, 1, u"Memo", u"Driver");
  SetWindowTextW(edit, u"Memo");
  EXPECT_FALSE(IsFormFileNameUnique(d.window));
  EXPECT_TRUE(IsProfileFileNameUnique(d.window));  // other controls: nothing to compare
}

}  // namespace
