/*
 * Exercises the Windows-style string, arithmetic, CRT and memory calls from plat/kernel.h and pins
 * their edge results: truncation, error codes, rounding, sort order and zero fill. Most checks
 * inside a test build on the buffer or handle left by the one before, so their order matters. Text
 * is compared through std::u16string, which reads up to the terminator and so also proves that one
 * was written.
 */
#include <gtest/gtest.h>

#include "plat/kernel.h"

namespace {

TEST(Strings, StringCchTruncates) {
  WCHAR buf[6];
  EXPECT_EQ(StringCchCopyW(buf, 6, u"hello"), S_OK);
  EXPECT_EQ(std::u16string(buf), u"hello");
  // Six characters plus the terminator need seven units, so the call reports the shortage but
  // still leaves the five that fit.
  EXPECT_EQ(StringCchCopyW(buf, 6, u"hello!"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buf), u"hello");
  EXPECT_EQ(StringCchCopyW(buf, 0, u"x"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(StringCchCopyNW(buf, 6, u"abcdef", 3), S_OK);
  EXPECT_EQ(std::u16string(buf), u"abc");
  EXPECT_EQ(StringCchCatW(buf, 6, u"de"), S_OK);
  // The buffer now holds "abcde" and its terminator, all six units, so nothing of "fg" fits and
  // the text stays unchanged.
  EXPECT_EQ(StringCchCatW(buf, 6, u"fg"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buf), u"abcde");
  EXPECT_EQ(StringCchCatNW(buf, 6, u"zz", 1), STRSAFE_E_INSUFFICIENT_BUFFER);
  size_t n = 99;
  EXPECT_EQ(StringCchLengthW(buf, 6, &n), S_OK);
  EXPECT_EQ(n, 5u);
  // A limit of 5 covers the five characters but not the terminator; the call fails and also resets
  // n to 0.
  EXPECT_EQ(StringCchLengthW(buf, 5, &n), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(n, 0u);
  // An unterminated destination is refused rather than read past.
  WCHAR full[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(StringCchCatW(full, 3, u"x"), STRSAFE_E_INVALID_PARAMETER);
  char a[4];
  // Four units leave room for three digits and the terminator, hence "123".
  EXPECT_EQ(StringCchPrintfA(a, 4, "%d", 12345), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(a, "123");
  WCHAR w[8];
  EXPECT_EQ(StringCchPrintfW(w, 8, u"%s=%d", u"ab", 7), S_OK);
  EXPECT_EQ(std::u16string(w), u"ab=7");
}

TEST(Strings, MulDivRoundsHalfAwayFromZero) {
  // 3*1/2 is 1.5 and gives 2, while 72*254/600 is 30.48 and gives 30. A zero divisor or a result
  // beyond int gives -1, yet 0x7FFFFFFF*2/2 must succeed, so the product needs more than 32 bits.
  struct {
    int a, b, c, want;
  } cases[] = {
      {1, 1, 2, 1},    {3, 1, 2, 2},     {-3, 1, 2, -2},   {3, -1, 2, -2}, {-3, -1, 2, 2},
      {5, 1, 3, 2},    {4, 1, 3, 1},     {-4, 1, 3, -1},   {-5, 1, 3, -2}, {10, 10, 0, -1},
      {0x7FFFFFFF, 2, 1, -1}, {0x7FFFFFFF, 2, 2, 0x7FFFFFFF}, {72, 254, 600, 30}, {1, 1, -2, -1},
      {-2147483647 - 1, 1, 1, -1},
  };
  for (auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

TEST(Strings, CompareAndCase) {
  EXPECT_EQ(lstrcmpiW(u"Printer", u"PRINTER"), 0);
  EXPECT_LT(lstrcmpiW(u"abc", u"ABD"), 0);
  EXPECT_LT(lstrcmpW(u"a", u"A"), 0);  // lower case first
  EXPECT_LT(lstrcmpW(u"A", u"b"), 0);  // linguistic, not ordinal
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, u"\u00C9t\u00E9", -1, u"\u00E9T\u00C9", -1),
            CSTR_EQUAL);
  // The count 2 cuts "abc" to "ab"; -1 means that the string runs to its terminator.
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"abc", 2, u"ab", -1), CSTR_EQUAL);
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"co-op", -1, u"coop", -1), CSTR_GREATER_THAN);
  // By code unit '_' (0x5F) would follow '1' (0x31); here punctuation sorts before digits.
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"_x", -1, u"1", -1), CSTR_LESS_THAN);
  // 0 signals failure and is distinct from all three CSTR_ results.
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, nullptr, -1, u"1", -1), 0);
  // The conversion is in place and cannot grow the text, so the sharp s stays a single character.
  WCHAR s[] = u"stra\u00DFe \u00E4\u03B1\u0436";
  CharUpperW(s);
  EXPECT_EQ(std::u16string(s), u"STRA\u00DFE \u00C4\u0391\u0416");
  // A bare character passed in place of a pointer is converted and returned the same way.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(u'q')))),
            static_cast<uintptr_t>(u'Q'));
  EXPECT_EQ(_wcsicmp(u"ABC", u"abc"), 0);
  EXPECT_LT(_wcsnicmp(u"abX", u"ABy", 3), 0);
}

TEST(Strings, CrtWideFunctions) {
  EXPECT_EQ(wcslen(u"abc"), 3u);
  EXPECT_EQ(wcstol(u"  -42xyz", nullptr, 10), -42);
  char16_t* end = nullptr;
  EXPECT_EQ(wcstol(u"0x1F", &end, 16), 31);
  EXPECT_EQ(*end, 0);
  EXPECT_EQ(wcstol(u"99999999999", nullptr, 10), 2147483647);  // 32-bit long
  EXPECT_EQ(wcstoul(u"4294967295", nullptr, 10), 4294967295ul);
  EXPECT_EQ(_wtoi(u"12abc"), 12);
  WCHAR buf[40];
  EXPECT_EQ(std::u16string(_itow(-255, buf, 10)), u"-255");
  EXPECT_EQ(std::u16string(_itow(255, buf, 16)), u"ff");
  EXPECT_EQ(_itow_s(12345, buf, 3, 10), ERANGE);
  WCHAR small[4];
  // Unlike the StringCch calls, wcscpy_s empties the destination when the text does not fit;
  // _TRUNCATE below asks for the part that fits.
  EXPECT_EQ(wcscpy_s(small, 4, u"abcd"), ERANGE);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(wcsncpy_s(small, 4, u"abcd", _TRUNCATE), STRUNCATE);
  EXPECT_EQ(std::u16string(small), u"abc");
  const char16_t* path = u"\\a\\b\\ZEMRAA_U.DLL";
  EXPECT_EQ(std::u16string(wcsrchr(path, u'\\') + 1), u"ZEMRAA_U.DLL");
  EXPECT_NE(wcsstr(path, u"RAA"), nullptr);
  WCHAR drive[4], dir[64], name[64], ext[16];
  // Only the last dot starts the extension, so "f.name" keeps its own.
  EXPECT_EQ(_wsplitpath_s(u"C:\\x\\y\\f.name.txt", drive, 4, dir, 64, name, 64, ext, 16), 0);
  EXPECT_EQ(std::u16string(drive), u"C:");
  EXPECT_EQ(std::u16string(dir), u"\\x\\y\\");
  EXPECT_EQ(std::u16string(name), u"f.name");
  EXPECT_EQ(std::u16string(ext), u".txt");
  // Absent parts come back empty.
  EXPECT_EQ(_wsplitpath_s(u"program", drive, 4, dir, 64, name, 64, ext, 16), 0);
  EXPECT_EQ(std::u16string(drive) + dir + u"|" + name + u"|" + ext, u"|program|");
  WCHAR cp[5];
  lstrcpynW(cp, u"abcdefgh", 5);
  EXPECT_EQ(std::u16string(cp), u"abcd");
}

TEST(Memory, ZeroFillAndSizes) {
  // GHND asks for movable, zeroed memory, so the bytes are reached through GlobalLock.
  HGLOBAL g = GlobalAlloc(GHND, 64);
  ASSERT_NE(g, nullptr);
  BYTE* p = static_cast<BYTE*>(GlobalLock(g));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(GlobalSize(g), 64u);
  // FALSE with NO_ERROR means the last lock is gone, not that the call failed.
  EXPECT_FALSE(GlobalUnlock(g));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  // The call may return another handle, so g is replaced; byte 127 lies in the added half.
  g = GlobalReAlloc(g, 128, GMEM_MOVEABLE | GMEM_ZEROINIT);
  p = static_cast<BYTE*>(GlobalLock(g));
  EXPECT_EQ(p[127], 0);
  GlobalUnlock(g);
  EXPECT_EQ(GlobalFree(g), nullptr);
  void* h = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 10);
  EXPECT_EQ(static_cast<BYTE*>(h)[9], 0);
  h = HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, h, 100);
  EXPECT_EQ(static_cast<BYTE*>(h)[99], 0);
  EXPECT_EQ(HeapSize(GetProcessHeap(), 0, h), 100u);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, h));
  HLOCAL l = LocalAlloc(LPTR, 8);
  EXPECT_EQ(static_cast<BYTE*>(l)[7], 0);
  EXPECT_EQ(LocalFree(l), nullptr);
  // A private heap frees what it still holds when destroyed.
  HANDLE heap = HeapCreate(0, 0, 0);
  HeapAlloc(heap, 0, 1000);
  EXPECT_TRUE(HeapDestroy(heap));
}

}  // namespace
