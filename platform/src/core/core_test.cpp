/*
 * Checks that a registered object is found by its handle until the first CloseHandle, and that
 * text survives conversion between UTF-8 and UTF-16, with malformed input replaced by U+FFFD.
 */
#include "core/handles.h"

#include <gtest/gtest.h>

#include "plat/kernel.h"

namespace {

struct Dummy : plat::KernelObject {
  int value = 7;
};

TEST(Handles, RegisterLookupClose) {
  auto obj = std::make_shared<Dummy>();
  HANDLE h = plat::RegisterHandle(obj);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto back = plat::LookupHandleAs<Dummy>(h);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->value, 7);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(plat::LookupHandle(h), nullptr);
  // A second close of the same handle fails the way Windows does.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace

#include "core/text.h"

TEST(Text, Utf8RoundTripAndBadBytes) {
  // One character each of one, two, three and four bytes; the last needs a surrogate pair in
  // UTF-16.
  std::string s = "A\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80";
  std::u16string w = plat::Utf8ToUtf16(s);
  EXPECT_EQ(w, std::u16string(u"A\u00e9\u65e5\U0001F600"));
  EXPECT_EQ(plat::Utf16ToUtf8(w), s);
  // The literal is split because a hex escape would otherwise swallow the following a.
  EXPECT_EQ(plat::Utf8ToUtf16("\xFF" "a\xC3"), std::u16string(u"\uFFFDa\uFFFD"));
  // A long ASCII run before, between and after other characters.
  const std::string run(300, 'x');
  const std::u16string wrun(300, u'x');
  const struct {
    std::string utf8;
    std::u16string utf16;
  } mixed[] = {
      {run, wrun},
      {"", u""},
      {run + "\xC3\xA9" + run, wrun + u"\u00e9" + wrun},
      {run + "\xF0\x9F\x98\x80", wrun + u"\U0001F600"},
      {"\xE6\x97\xA5" + run, u"\u65e5" + wrun},
  };
  for (const auto& m : mixed) {
    EXPECT_EQ(plat::Utf8ToUtf16(m.utf8), m.utf16);
    EXPECT_EQ(plat::Utf16ToUtf8(m.utf16), m.utf8);
  }
  EXPECT_EQ(plat::Utf8ToUtf16(run + "\xC3"), wrun + u"\uFFFD");
  // A high surrogate with nothing after it becomes the three bytes of U+FFFD.
  EXPECT_EQ(plat::Utf16ToUtf8(wrun + u'\xD800'), run + "\xEF\xBF\xBD");
  EXPECT_TRUE(plat::WEqualNoCase(u"PrinterDriverData", u"printerdriverDATA"));
}
