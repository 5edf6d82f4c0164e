#include <gtest/gtest.h>

#include <string>

#include "plat/kernel.h"
#include "plat/settings.h"

namespace {

std::u16string ToWide(UINT cp, const std::string& s, DWORD flags = 0) {
  int n = MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::u16string w(n, u'\0');
  if (n) MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string ToBytes(UINT cp, const std::u16string& w, BOOL* used = nullptr, const char* def = nullptr) {
  int n = WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, def, used);
  std::string s(n, '\0');
  if (n) WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), s.data(), n, def, used);
  return s;
}

class CodePage : public ::testing::Test {
 protected:
  void TearDown() override { plat::settings::ResetAll(); }
};

TEST_F(CodePage, RoundTrips932) {
  // "印刷テスト" (Shift-JIS double-byte) and half-width katakana "ｶﾅ".
  const std::string sjis = "\x88\xF3\x8D\xFC\x83\x65\x83\x58\x83\x67\xB6\xC5" "A";
  std::u16string w = ToWide(932, sjis);
  EXPECT_EQ(w, u"\u5370\u5237\u30C6\u30B9\u30C8\uFF76\uFF85A");
  EXPECT_EQ(ToBytes(932, w), sjis);
  // With the ANSI code page set to 932, CP_ACP is the same.
  plat::settings::SetAnsiCodePage(932);
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(GetOEMCP(), 932u);
  EXPECT_EQ(ToWide(CP_ACP, sjis), w);
  EXPECT_TRUE(IsDBCSLeadByte(0x88));
  EXPECT_FALSE(IsDBCSLeadByte(0xB6));
  EXPECT_TRUE(IsDBCSLeadByteEx(932, 0xE0));
  const char* dbcs = "\x88\xF3x";
  EXPECT_EQ(CharNextA(dbcs), dbcs + 2);
  // A lone lead byte is invalid: refused with MB_ERR_INVALID_CHARS.
  std::string bad = "\x88";
  EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bad.data(), 1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  // A character 932 lacks becomes the default character.
  BOOL used = FALSE;
  EXPECT_EQ(ToBytes(932, u"a\u00E9", &used), "a?");
  EXPECT_TRUE(used);
}

TEST_F(CodePage, Cp1252AndUtf8) {
  std::string b = "caf\xE9 \x80\x81";
  std::u16string w = ToWide(1252, b);
  EXPECT_EQ(w, u"caf\u00E9 \u20AC\u0081");
  EXPECT_EQ(ToBytes(1252, w), b);
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_FALSE(IsDBCSLeadByte(0x88));
  BOOL used = FALSE;
  EXPECT_EQ(ToBytes(CP_ACP, u"x\u5370", &used, "#"), "x#");
  EXPECT_TRUE(used);
  used = TRUE;
  ToBytes(CP_ACP, u"plain", &used);
  EXPECT_FALSE(used);
  std::u16string u = u"\u5370\U0001F600\u00E9";
  std::string u8 = ToBytes(CP_UTF8, u);
  EXPECT_EQ(u8, "\xE5\x8D\xB0\xF0\x9F\x98\x80\xC3\xA9");
  EXPECT_EQ(ToWide(CP_UTF8, u8), u);
  // UTF-8 takes no default character.
  BOOL dummy;
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, nullptr, 0, nullptr, &dummy), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  std::string invalid = "a\xFF" "b";
  EXPECT_EQ(ToWide(CP_UTF8, invalid), u"a\uFFFDb");
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, invalid.data(), 3, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST_F(CodePage, SizesAndTerminators) {
  // -1 counts the terminator; a short buffer fails with ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  WCHAR w[3];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char a[8];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"xyz", -1, a, 8, nullptr, nullptr), 4);
  EXPECT_STREQ(a, "xyz");
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, w, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
