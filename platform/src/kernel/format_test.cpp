#include <gtest/gtest.h>

#include "plat/kernel.h"
#include "plat/settings.h"

namespace {

std::u16string W(const char16_t* fmt, ...) {
  WCHAR buf[2048];
  va_list ap;
  va_start(ap, fmt);
  wvsprintfW(buf, fmt, ap);
  va_end(ap);
  return buf;
}

TEST(Format, WsprintfConversions) {
  EXPECT_EQ(W(u"%d|%5d|%-5d|%05d", -12, 34, 56, 78), u"-12|   34|56   |00078");
  EXPECT_EQ(W(u"%u %x %X %#x %o", 4294967295u, 255, 255, 255, 8), u"4294967295 ff FF 0xff 10");
  EXPECT_EQ(W(u"%s/%S/%ls/%hs", u"w", "a", u"l", "h"), u"w/a/l/h");
  EXPECT_EQ(W(u"%c%C%%", u'x', 'y'), u"xy%");
  EXPECT_EQ(W(u"%0*.*d", 6, 3, 7), u"   007");
  EXPECT_EQ(W(u"%I64d %lld", 1234567890123ll, -5ll), u"1234567890123 -5");
  EXPECT_EQ(W(u"%.3s|%8.2s|", u"abcdef", u"xyz"), u"abc|      xy|");
  EXPECT_EQ(W(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
  EXPECT_EQ(W(u"%d.%01d", 3, 5), u"3.5");
  // wsprintf has no floating point: the conversion letter is printed.
  EXPECT_EQ(W(u"%f"), u"f");
  // At most 1024 characters with the terminator.
  std::u16string big(3000, u'x');
  WCHAR out[1100];
  EXPECT_EQ(wsprintfW(out, u"%s", big.c_str()), 1023);
  char a[64];
  EXPECT_EQ(wsprintfA(a, "%s-%S-%d", "n", u"w", 9), 5);
  EXPECT_STREQ(a, "n-w-9");
}

TEST(Format, CrtStyleFloatsAndBounds) {
  WCHAR buf[64];
  EXPECT_EQ(swprintf_s(buf, 64, u"%0.2f %.6f %02X %ws %ld %lu %i", 3.14159, 1.0, 10, u"t", -1, 7u, 5), 25);
  EXPECT_EQ(std::u16string(buf), u"3.14 1.000000 0A t -1 7 5");
  EXPECT_EQ(swprintf_s(buf, 4, u"%s", u"toolong"), -1);
  EXPECT_EQ(buf[0], 0);
  char c[8];
  EXPECT_EQ(_snprintf(c, 3, "%s", "abc"), 3);  // fills exactly: no terminator
  EXPECT_EQ(_snprintf(c, 2, "%s", "abc"), -1);
  EXPECT_EQ(_snprintf_s(c, 8, _TRUNCATE, "%s", "abcdefghij"), -1);
  EXPECT_STREQ(c, "abcdefg");
  EXPECT_EQ(_scprintf("%5.1e", 12345.0), 7);
  char16_t s[32];
  EXPECT_EQ(swprintf(s, 32, u"%g|%s", 0.5, u"x"), 5);
  EXPECT_EQ(std::u16string(s), u"0.5|x");
}

TEST(Format, CheckedFormatterRefusesMismatch) {
  using plat::CheckedFormatW;
  EXPECT_EQ(CheckedFormatW(u"%d of %s", {3, u"five"}), u"3 of five");
  // A string argument under %d prints nothing (and is never read as a number).
  EXPECT_EQ(CheckedFormatW(u"[%d][%s]", {u"text", u"ok"}), u"[][ok]");
  // A number under %s prints nothing: it is never read as a pointer.
  EXPECT_EQ(CheckedFormatW(u"[%s][%d]", {42, 7}), u"[][7]");
  // Missing arguments are never read.
  EXPECT_EQ(CheckedFormatW(u"%d %d %s %f", {1}), u"1   ");
  // %n stores nothing; %f needs a double; %p needs a pointer.
  EXPECT_EQ(CheckedFormatW(u"%n%f|%.1f|%p", {5, 7, 2.25, 3}), u"|2.2|");
  // Width from '*' must be an integer too.
  EXPECT_EQ(CheckedFormatW(u"%*d|", {u"w", 5}), u"5|");
  EXPECT_EQ(CheckedFormatW(u"%*d|", {4, 5}), u"   5|");
  // Narrow text is accepted for %s (converted from the ANSI code page).
  EXPECT_EQ(CheckedFormatW(u"%s %hs", {"ab", "cd"}), u"ab cd");
  // A huge width from a data file is bounded.
  EXPECT_LE(CheckedFormatW(u"%999999999d", {1}).size(), 8192u);
  WCHAR buf[5];
  plat::FormatArg args[] = {12345678};
  EXPECT_EQ(plat::CheckedPrintfW(buf, 5, u"%d", args, 1), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buf), u"1234");
  char a[16];
  plat::FormatArg aargs[] = {u"x", 2};
  EXPECT_EQ(plat::CheckedPrintfA(a, 16, "%d-%d", aargs, 2), S_OK);
  EXPECT_STREQ(a, "-2");
}

}  // namespace
