#include "files/ini_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plat/kernel.h"
#include "testsupport.h"

namespace {

using modeltest::TempDir;

struct Doc {
  IniDocument* d;
  explicit Doc(IniDocument* doc) : d(doc) {}
  Doc(const Doc&) = delete;
  ~Doc() { IniDocument_Free(d); }
  operator IniDocument*() const { return d; }
};

IniDocument* Parse(const std::u16string& t) { return IniDocument_Parse(t.data(), DWORD(t.size())); }

std::u16string Text(const IniDocument* d) {
  DWORD bytes = 0;
  LPWSTR t = IniDocument_ToText(d, &bytes);
  std::u16string s(t, bytes / 2);
  GlobalFree(t);
  return s;
}

std::u16string Get(const IniDocument* d, const char16_t* sec, const char16_t* key) {
  WCHAR buf[1024];
  EXPECT_TRUE(IniDocument_GetString(d, sec, key, u"<none>", buf, 1024));
  return buf;
}

// Parsing rules: what sections and key values a text yields.
TEST(IniDocument, ParseTable) {
  struct Case {
    std::u16string text;
    const char16_t* section;
    const char16_t* key;
    std::u16string value;  // "<none>" when the key does not count
  } cases[] = {
      {u"[A]\r\nk = v", u"A", u"k", u"v"},
      {u"[A]\r\nk=", u"A", u"k", u"<none>"},
      {u"[A]\r\n=v", u"A", u"", u"<none>"},
      {u"[A] trailing\r\nk=1", u"A", u"k", u"1"},
      {u"  [ B ]  \r\nk=2", u" B ", u"k", u"2"},
      {u"[]\r\nk=3", u"B", u"k", u"<none>"},
      {u"k=4\r\n[A]\r\nk=5", u"A", u"k", u"5"},
      {u"[A]\r\nk=first\r\nk=second", u"A", u"k", u"first"},
      {u"[A]\r\nk=1\r\n[A]\r\nk=2\r\nj=3", u"A", u"j", u"<none>"},
      {u"[A]\r\nK=1", u"A", u"k", u"<none>"},
      {u"[a]\r\nk=1", u"A", u"k", u"<none>"},
      {u"[A]\r\n ;k=1", u"A", u"k", u"<none>"},
      {u"[A]\r\nk=a=b", u"A", u"k", u"a=b"},
      {u"[A]\nk=1\n", u"A", u"k", u"<none>"},          // LF alone ends no line
      {u"[A]\r\nk=x\ry\r\n", u"A", u"k", u"x\ry"},      // nor a CR alone
      {u"[A]\r\n\tk\t=\t v \t", u"A", u"k", u"v"},
  };
  for (const auto& c : cases) {
    Doc d(Parse(c.text));
    ASSERT_NE(d.d, nullptr);
    if (*c.key) {
      EXPECT_EQ(Get(d, c.section, c.key), c.value) << std::string(c.text.begin(), c.text.end());
      EXPECT_EQ(IniDocument_HasKey(d, c.section, c.key), c.value != u"<none>");
    }
  }
}

TEST(IniDocument, LfOnlyFileIsOneLine) {
  Doc hdr(Parse(u"[A]\nk=1\nj=2\n"));
  ASSERT_EQ(IniDocument_SectionCount(hdr), 1u);
  EXPECT_EQ(std::u16string(IniDocument_SectionName(hdr, 0)), u"A");
  Doc plain(Parse(u"k=1\nj=2"));
  ASSERT_EQ(IniDocument_SectionCount(plain), 1u);
  EXPECT_EQ(std::u16string(IniDocument_SectionName(plain, 0)), u"");
  EXPECT_EQ(Get(plain, u"x", u"k"), u"<none>");
}

TEST(IniDocument, SetKeepsOtherLinesAndPosition) {
  std::u16string src = u"; head\r\n[A]\r\nk = 1\r\n; note\r\n\r\nj=2\r\n[B]\r\nx=9";
  Doc d(Parse(src));
  ASSERT_TRUE(IniDocument_SetString(d, u"A", u"k", u"7"));
  ASSERT_TRUE(IniDocument_SetString(d, u"A", u"n", u"new"));
  ASSERT_TRUE(IniDocument_SetInt(d, u"C", u"i", -5));
  EXPECT_EQ(Text(d), u"; head\r\n[A]\r\nk=7\r\n; note\r\n\r\nj=2\r\nn=new\r\n\r\n[B]\r\nx=9\r\n\r\n[C]\r\ni=-5\r\n");
  INT32 v = 0;
  ASSERT_TRUE(IniDocument_GetInt(d, u"C", u"i", &v));
  EXPECT_EQ(v, -5);
}

TEST(IniDocument, ArgumentRules) {
  Doc d(IniDocument_Create());
  WCHAR buf[8];
  SetLastError(0);
  EXPECT_FALSE(IniDocument_SetString(d, u"A", u"k", u""));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(IniDocument_GetString(d, u"", u"k", nullptr, buf, 8));
  EXPECT_FALSE(IniDocument_GetString(d, u"A", u"k", nullptr, buf, 0));
  SetLastError(1234);
  EXPECT_FALSE(IniDocument_HasKey(d, u"A", u""));
  EXPECT_FALSE(IniDocument_HasKey(d, u"A", u"k"));
  EXPECT_EQ(GetLastError(), 1234u);  // a negative test keeps the last error
  EXPECT_EQ(IniDocument_Parse(u"x", 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(IniDocument, IntegerConversion) {
  Doc d(Parse(u"[A]\r\na=12abc\r\nb= -7\r\nc=x\r\nd=99999999999\r\ne=-99999999999\r\nf=70000"));
  struct {
    const char16_t* key;
    INT32 v;
  } cases[] = {{u"a", 12}, {u"b", -7}, {u"c", 0}, {u"d", 2147483647}, {u"e", INT32(-2147483647 - 1)},
               {u"f", 70000}, {u"missing", 0}};
  for (auto c : cases) {
    INT32 v = 99;
    ASSERT_TRUE(IniDocument_GetInt(d, u"A", c.key, &v));
    EXPECT_EQ(v, c.v);
  }
}

TEST(IniDocument, EscapedRoundTripAndLimits) {
  Doc d(IniDocument_Create());
  const std::u16string texts[] = {u"", u"line1\nline2\r", u"say \"hi\" it's C:\\dir\\", u"\u00e9\u4e2d=;[x]"};
  for (const auto& t : texts) {
    ASSERT_TRUE(IniDocument_SetEscapedString(d, u"S", u"k", t.c_str()));
    WCHAR buf[64] = u"old";
    ASSERT_TRUE(IniDocument_GetEscapedString(d, u"S", u"k", buf, 64));
    EXPECT_EQ(std::u16string(buf), t);
    Doc re(Parse(Text(d)));
    ASSERT_TRUE(IniDocument_GetEscapedString(re, u"S", u"k", buf, 64));
    EXPECT_EQ(std::u16string(buf), t);
  }
  EXPECT_EQ(Get(d, u"S", u"k").front(), u'"');
  Doc raw(Parse(u"[S]\r\nplain=a\\qb\\\r\ncut=\"abcdefgh\"\r\none=\""));
  WCHAR buf[5] = u"keep";
  ASSERT_TRUE(IniDocument_GetEscapedString(raw, u"S", u"missing", buf, 5));
  EXPECT_EQ(std::u16string(buf), u"keep");
  ASSERT_TRUE(IniDocument_GetEscapedString(raw, u"S", u"plain", buf, 5));
  EXPECT_EQ(std::u16string(buf), u"ab");
  ASSERT_TRUE(IniDocument_GetEscapedString(raw, u"S", u"cut", buf, 5));
  EXPECT_EQ(std::u16string(buf), u"abcd");
  ASSERT_TRUE(IniDocument_GetEscapedString(raw, u"S", u"one", buf, 5));
  EXPECT_EQ(std::u16string(buf), u"");
}

TEST(IniDocument, EightBitTextsFitOrFail) {
  Doc d(IniDocument_Create());
  ASSERT_TRUE(IniDocument_SetEscapedStringA(d, u"S", u"k", "caf\xe9"));  // 1252
  char buf[5] = "xxxx";
  ASSERT_TRUE(IniDocument_GetEscapedStringA(d, u"S", u"k", buf, 5));
  EXPECT_STREQ(buf, "caf\xe9");
  ASSERT_TRUE(IniDocument_SetEscapedStringA(d, u"S", u"long", "abcdefgh"));
  char small[4] = {'a', 'b', 'c', 'd'};
  SetLastError(0);
  EXPECT_FALSE(IniDocument_GetEscapedStringA(d, u"S", u"long", small, 4));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(small[3], 0);  // stays terminated
}

TEST(IniDocument, FileRoundTripKeepsLines) {
  TempDir dir;
  std::string src = "; c\r\n[A]\r\nk = v \r\n\r\n[B]\r\nx=\"\xc3\xa9\"\r\n[C]\r\ny=1";
  auto in = modeltest::WriteAll(dir, std::vector<BYTE>(src.begin(), src.end()), "in.ini");
  std::u16string inW = modeltest::Wide(in), outW = modeltest::Wide(dir.path() / "out.ini");
  Doc d(IniDocument_LoadFile(inW.c_str()));
  ASSERT_NE(d.d, nullptr);
  WCHAR buf[8];
  ASSERT_TRUE(IniDocument_GetEscapedString(d, u"B", u"x", buf, 8));
  EXPECT_EQ(std::u16string(buf), u"\u00e9");
  ASSERT_TRUE(IniDocument_SaveFile(d, outW.c_str()));
  auto out = modeltest::ReadAll(dir.path() / "out.ini");
  std::string expect = "\xEF\xBB\xBF; c\r\n[A]\r\nk = v \r\n\r\n[B]\r\nx=\"\xc3\xa9\"\r\n\r\n[C]\r\ny=1\r\n";
  EXPECT_EQ(std::string(out.begin(), out.end()), expect);
  // Loading the saved file (with its byte-order mark) gives the same text.
  Doc again(IniDocument_LoadFile(outW.c_str()));
  ASSERT_NE(again.d, nullptr);
  EXPECT_EQ(Text(again), Text(d));
}

TEST(IniDocument, BadFilesAreRefused) {
  TempDir dir;
  struct {
    std::vector<BYTE> bytes;
    const char* name;
  } cases[] = {
      {{}, "empty.ini"},
      {{0xEF, 0xBB, 0xBF}, "bomonly.ini"},
      {{'[', 'A', ']', '\r', '\n', 'k', '=', 0xE9, 'x'}, "latin1.ini"},
      {{'k', '=', 0xC3}, "truncated.ini"},
      {{'[', 'A', ']', '\r', '\n', 'k', '=', '1', 0, '2', '\r', '\n'}, "nul.ini"},
  };
  for (const auto& c : cases) {
    std::u16string p = modeltest::Wide(modeltest::WriteAll(dir, c.bytes, c.name));
    SetLastError(0);
    EXPECT_EQ(IniDocument_LoadFile(p.c_str()), nullptr) << c.name;
    EXPECT_NE(GetLastError(), 0u) << c.name;
  }
  std::u16string missing = modeltest::Wide(dir.path() / "none.ini");
  EXPECT_EQ(IniDocument_LoadFile(missing.c_str()), nullptr);
  EXPECT_EQ(IniDocument_LoadFile(u""), nullptr);
}

// A file that replaces stored settings must end with its line end: one that
// does not was cut short inside its last line. The plain loader takes such a
// line.
TEST(IniDocument, CompleteFileEndsItsLastLine) {
  TempDir dir;
  struct {
    std::string text;
    bool complete;
  } cases[] = {
      {"[A]\r\nk=12\r\n", true},
      {"\xEF\xBB\xBF[A]\r\nk=12\r\n\r\n", true},
      {"[A]\r\nk=1", false},
      {"[A]\r\nk=12\r", false},
      {"[A]\r\nk=12\n", true},  // one line, but not cut
      {std::string("[A]\r\nk=1\0\r\n", 11), false},
  };
  for (const auto& c : cases) {
    std::u16string p = modeltest::Wide(modeltest::WriteAll(dir, std::vector<BYTE>(c.text.begin(), c.text.end()), "c.ini"));
    SetLastError(0);
    Doc d(IniDocument_LoadCompleteFile(p.c_str()));
    EXPECT_EQ(d.d != nullptr, c.complete) << c.text;
    if (!c.complete) {
      EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA)) << c.text;
    }
    Doc plain(IniDocument_LoadFile(p.c_str()));
    EXPECT_EQ(plain.d != nullptr, c.text.find('\0') == std::string::npos) << c.text;
  }
}

// Lookups answer as a walk of the lines would: the first section of a name,
// its first key line of a key, a key line with an empty value as absent;
// also after values were set. The model keeps the lines of each section.
TEST(IniDocument, LookupsMatchAWalkOfTheLines) {
  struct Line {
    std::u16string key, value;
  };
  struct Section {
    std::u16string name;
    std::vector<Line> lines;
  };
  auto n = [](char16_t c, unsigned i) { return std::u16string(1, c) + char16_t(u'0' + i); };
  unsigned seed = 12345;
  auto next = [&](unsigned m) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % m;
  };
  std::vector<Section> model;
  std::u16string text;
  for (int i = 0; i < 400; ++i) {
    const unsigned r = next(10);
    if (r == 0 || model.empty()) {
      model.push_back({n(u'S', next(6)), {}});
      text += u"[" + model.back().name + u"]\r\n";
    } else if (r == 1) {
      text += u"; " + n(u'K', next(8)) + u"=x\r\n";
    } else if (r == 2) {
      const std::u16string key = n(u'K', next(8));
      text += u"  " + key + u" =\r\n";  // an empty value
      model.back().lines.push_back({key, u""});
    } else {
      const std::u16string key = n(u'K', next(8)), value = n(u'v', unsigned(i % 10));
      text += key + u" = " + value + u"\r\n";
      model.back().lines.push_back({key, value});
    }
  }
  Doc d(Parse(text));
  ASSERT_NE(d.d, nullptr);
  auto expect = [&](const std::u16string& sec, const std::u16string& key) -> std::u16string {
    for (const Section& s : model) {
      if (s.name != sec) continue;
      for (const Line& l : s.lines)
        if (l.key == key) return l.value.empty() ? u"<none>" : l.value;
      return u"<none>";
    }
    return u"<none>";
  };
  auto check = [&](const char* when) {
    for (unsigned si = 0; si < 7; ++si)
      for (unsigned ki = 0; ki < 9; ++ki) {
        const std::u16string sec = n(u'S', si), key = n(u'K', ki);
        EXPECT_EQ(Get(d, sec.c_str(), key.c_str()), expect(sec, key)) << when << " " << si << " " << ki;
      }
  };
  check("parsed");
  for (int i = 0; i < 200; ++i) {
    const std::u16string sec = n(u'S', next(7)), key = n(u'K', next(9)), value = n(u'w', unsigned(i % 10));
    ASSERT_TRUE(IniDocument_SetString(d, sec.c_str(), key.c_str(), value.c_str()));
    auto it = std::find_if(model.begin(), model.end(), [&](const Section& s) { return s.name == sec; });
    if (it == model.end()) it = model.insert(model.end(), Section{sec, {}});
    auto line = std::find_if(it->lines.begin(), it->lines.end(), [&](const Line& l) { return l.key == key; });
    if (line != it->lines.end()) line->value = value;
    else it->lines.push_back({key, value});
  }
  check("set");
  // A line without "=" keeps its blanks in its key; the line that replaces
  // it has them trimmed, and is found by the trimmed key.
  Doc blanks(Parse(u"[A]\r\n k\r\nk=2"));
  ASSERT_TRUE(IniDocument_SetString(blanks, u"A", u" k", u"1"));
  EXPECT_EQ(Get(blanks, u"A", u"k"), u"1");
  EXPECT_EQ(Text(blanks), u"[A]\r\n k=1\r\nk=2\r\n");
}

TEST(IniDocument, HasSection) {
  Doc d(Parse(u"k=0\r\n[A]\r\n[B]\r\nk=1"));
  EXPECT_TRUE(IniDocument_HasSection(d, u"A"));
  EXPECT_TRUE(IniDocument_HasSection(d, u"B"));
  EXPECT_FALSE(IniDocument_HasSection(d, u"C"));
  EXPECT_FALSE(IniDocument_HasSection(d, u""));
  EXPECT_FALSE(IniDocument_HasSection(d, nullptr));
  SetLastError(0);
  EXPECT_FALSE(IniDocument_HasSection(nullptr, u"A"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

}  // namespace
