/*
 * Exercises the two heap string classes and BstrAppend through their public methods, checking both
 * results and failure codes. Failures of the string classes arrive as exceptions, so those calls
 * run through Thrown, while BstrAppend answers its HRESULT directly. Many expectations edit one
 * object step after step, so their order matters.
 */
#include "cxd_string.h"

#include <gtest/gtest.h>

#include "plat/settings.h"

namespace zemra::ptprov {
namespace {

// Answers S_OK when nothing is thrown. Only CXDException is caught, so another exception type
// escapes and fails the test.
HRESULT Thrown(auto&& f) {
  try {
    f();
  } catch (const CXDException& e) {
    return e.hr;
  }
  return S_OK;
}

TEST(CXDString, NullTextHoldsNoBlockUntilRoomIsReserved) {
  CXDString s(nullptr);
  EXPECT_FALSE(s.HasBuffer());
  EXPECT_EQ(std::u16string(s.Text()), u"");
  EXPECT_EQ(s.Length(), 0u);
  EXPECT_TRUE(s.HasBuffer());  // Length makes the empty block
  CXDString t(u"abc");
  EXPECT_EQ(std::u16string(t.Text()), u"abc");
  EXPECT_EQ(t.Capacity(), 128u);
}

TEST(CXDString, BlocksStartAt128AndDouble) {
  struct Case {
    size_t reserve;
    // The terminator needs room too: 127 characters fill the first block of 128 exactly, while 128
    // characters need 129 places and double it to 256.
    size_t capacity;
  } cases[] = {{0, 128}, {127, 128}, {128, 256}, {255, 256}, {1000, 1024}, {5000, 8192}};
  for (const Case& c : cases) {
    CXDString s;
    s.Reserve(c.reserve);
    EXPECT_EQ(s.Capacity(), c.capacity) << c.reserve;
  }
  // Growth keeps the text.
  CXDString s(u"keep");
  s.Reserve(300);
  EXPECT_EQ(std::u16string(s.Text()), u"keep");
}

TEST(CXDString, SetAnsiOfTheSameTextLeavesTheBufferAlone) {
  CXDString s;
  s.SetAnsi("Caf\xe9");  // 1252: e acute
  EXPECT_EQ(std::u16string(s.Text()), u"Caf\u00e9");
  const WCHAR* before = s.Text();
  size_t cap = s.Capacity();
  s.SetAnsi("Caf\xe9");
  // Compares addresses, not texts, because a rewritten block could hold the same characters.
  EXPECT_EQ(s.Text(), before);
  EXPECT_EQ(s.Capacity(), cap);
  s.SetAnsi("Tea");
  EXPECT_EQ(std::u16string(s.Text()), u"Tea");
}

TEST(CXDString, AnsiConversionRefusesDoubleByteText) {
  UINT saved = plat::settings::AnsiCodePage();
  plat::settings::SetAnsiCodePage(932);
  CXDString s(u"old");
  EXPECT_EQ(Thrown([&] { s.AssignAnsi("\x82\xa0"); }), E_FAIL);  // one hiragana, two bytes
  // The code page outlives this test, so it is put back before the next conversion. The EXPECT
  // above does not end the test when it fails, so this line is still reached.
  plat::settings::SetAnsiCodePage(saved);
  CXDString u(u"keep");
  u.AssignAnsi("");
  u.AssignAnsi(nullptr);
  EXPECT_EQ(std::u16string(u.Text()), u"keep");
}

TEST(CXDString, EditsFindReplaceDeleteFormat) {
  CXDString s(u"ABCDEFG");
  EXPECT_EQ(s.Find(u"CD"), 2);
  EXPECT_EQ(s.Find(u"XY"), -1);
  EXPECT_EQ(s.Find(nullptr), -1);
  EXPECT_EQ(s.Delete(2, 3), 4u);
  EXPECT_EQ(std::u16string(s.Text()), u"ABFG");
  // Four characters are left, and 3 + 2 ends past them. The run is refused whole, not shortened.
  EXPECT_EQ(Thrown([&] { s.Delete(3, 2); }), E_INVALIDARG);
  EXPECT_EQ(std::u16string(s.Text()), u"ABFG");

  CXDString r(u"%s{NS(x)}a %s{NS(x)}b");
  EXPECT_EQ(r.Replace(u"%s{NS(x)}", u"psf:"), 2);
  EXPECT_EQ(std::u16string(r.Text()), u"psf:a psf:b");
  EXPECT_EQ(r.Replace(u"zz", u"y"), 0);

  CXDString f;
  f.Format(u"%d-%s-%.2f", 42, u"x", 1.5);
  EXPECT_EQ(std::u16string(f.Text()), u"42-x-1.50");
  EXPECT_EQ(Thrown([&] { f.Format(nullptr); }), E_INVALIDARG);
  f.Append(u"!");
  EXPECT_EQ(std::u16string(f.Text()), u"42-x-1.50!");
  EXPECT_EQ(Thrown([&] { f.Set(nullptr); }), E_FAIL);
}

TEST(CXDStringA, DeleteFindAssignSet) {
  struct Case {
    long start, count;
    const char* left;
    size_t length;
    HRESULT thrown;
  } cases[] = {
      {2, 3, "ABFG", 4, S_OK},
      {5, 3, "ABCDEFG", 0, E_INVALIDARG},
      {-4, 2, "CDEFG", 5, S_OK},  // negative start counts as 0
      {6, -1, "ABCDEFG", 7, S_OK},
      {7, 0, "ABCDEFG", 7, S_OK},
  };
  // Each row starts from a fresh seven-character string. The length is compared only when nothing
  // was thrown, since a throwing Delete never assigns it.
  for (const Case& c : cases) {
    CXDStringA s;
    s.Set("ABCDEFG");
    size_t len = 0;
    EXPECT_EQ(Thrown([&] { len = s.Delete(c.start, c.count); }), c.thrown) << c.start;
    EXPECT_STREQ(s.Text(), c.left);
    if (c.thrown == S_OK) {
      EXPECT_EQ(len, c.length);
    }
  }
  CXDStringA s;
  s.Set("ABCDEFG");
  EXPECT_EQ(s.Find("CD"), 2);
  EXPECT_EQ(s.Find("XY"), -1);
  EXPECT_EQ(s.Find(nullptr), -1);
  s.Assign("xyz", 2);
  EXPECT_STREQ(s.Text(), "xy");
  s.Assign("q", 10);  // stops at the terminator
  EXPECT_STREQ(s.Text(), "q");
  // The count itself is refused, although the text has only one character.
  EXPECT_EQ(Thrown([&] { s.Assign("q", 0x7FFFFFFF); }), E_INVALIDARG);
  EXPECT_EQ(Thrown([&] { s.Set(nullptr); }), E_FAIL);
  CXDStringA empty;
  EXPECT_EQ(empty.Length(), 0u);
  EXPECT_TRUE(empty.HasBuffer());
}

TEST(BstrAppend, JoinsAndChecksItsArguments) {
  BSTR b = nullptr;
  EXPECT_EQ(BstrAppend(&b, u"ab", 2), S_OK);
  EXPECT_EQ(BstrAppend(&b, u"cdef", 2), S_OK);
  // Built from SysStringLen, so the stored length is checked along with the characters.
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"abcd");
  EXPECT_EQ(BstrAppend(&b, nullptr, 0), S_OK);
  EXPECT_EQ(BstrAppend(&b, nullptr, 1), E_INVALIDARG);
  EXPECT_EQ(BstrAppend(&b, u"e", 99), S_OK);  // never past the terminator
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"abcde");
  EXPECT_EQ(BstrAppend(nullptr, u"x", 1), E_POINTER);
  SysFreeString(b);
}

}  // namespace
}  // namespace zemra::ptprov
