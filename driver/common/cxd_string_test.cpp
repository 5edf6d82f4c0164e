#include "cxd_string.h"

#include <gtest/gtest.h>

#include <string>

#include "com_ptr.h"
#include "plat/msxml.h"
#include "plat/settings.h"
#include "print_schema_ns.h"

namespace zemra {
namespace {

HRESULT Thrown(auto&& f) {
  try {
    f();
  } catch (const CXDException& e) {
    return e.hr;
  }
  return S_OK;
}

std::u16string S(const WCHAR* s) { return s ? s : u""; }

// A case name for failure messages (ASCII; other characters as '?').
std::string N(const WCHAR* s) {
  std::string out;
  for (; s && *s; ++s) out += *s < 0x80 ? static_cast<char>(*s) : '?';
  return out;
}

TEST(CXDString, NullTextHoldsNoBlockUntilRoomIsReserved) {
  CXDString s(nullptr);
  EXPECT_EQ(s.Get(), nullptr);
  EXPECT_EQ(S(s.c_str()), u"");
  EXPECT_EQ(s.Length(), 0u);
  EXPECT_NE(s.Get(), nullptr);  // Length makes the empty block
  EXPECT_EQ(s.Capacity(), 128u);
  CXDString t(u"abc");
  EXPECT_EQ(S(t.c_str()), u"abc");
  EXPECT_EQ(t.Capacity(), 128u);
}

TEST(CXDString, BlocksStartAt128AndDouble) {
  struct Case {
    size_t start, reserve, want;
  } cases[] = {{0, 0, 128},   {0, 127, 128},  {0, 128, 256},     {0, 255, 256},
               {0, 1000, 1024}, {0, 5000, 8192}, {128, 300, 512}, {256, 255, 256}};
  for (const Case& c : cases) {
    CXDString s;
    if (c.start) s.Reserve(c.start - 1);
    s.Reserve(c.reserve);
    EXPECT_EQ(s.Capacity(), c.want) << c.start << " " << c.reserve;
  }
  // Growth keeps the text.
  CXDString s(u"keep");
  s.Reserve(300);
  EXPECT_EQ(S(s.c_str()), u"keep");
}

TEST(CXDString, ReplaceSizesOnceAndDoesNotSearchTheInsertedText) {
  struct Case {
    const char16_t* text;
    const char16_t* from;
    const char16_t* to;
    int count;
    const char16_t* want;
  } cases[] = {
      {u"a&b&", u"&", u"&amp;", 2, u"a&amp;b&amp;"},
      {u"xxAxxBxx", u"xx", u"-", 3, u"-A-B-"},
      {u"%s{NS(x)}a %s{NS(x)}b", u"%s{NS(x)}", u"psf:", 2, u"psf:a psf:b"},
      {u"abc", u"zz", u"y", 0, u"abc"},
      {u"abc", u"", u"y", 0, u"abc"},
      {u"aaa", u"a", nullptr, 3, u""},
  };
  for (const Case& c : cases) {
    CXDString s(c.text);
    EXPECT_EQ(s.Replace(c.from, c.to), c.count) << N(c.text);
    EXPECT_EQ(S(s.c_str()), c.want);
  }
  // A result longer than the block grows it once, text intact.
  CXDString big;
  big.Assign(std::u16string(100, u'&').c_str());
  EXPECT_EQ(big.Replace(u"&", u"&amp;"), 100);
  EXPECT_EQ(big.Capacity(), 512u);
  EXPECT_EQ(S(big.c_str()).substr(0, 10), u"&amp;&amp;");
}

TEST(CXDString, EditsFindDeleteAssignTrimFormat) {
  CXDString s(u"ABCDEFG");
  EXPECT_EQ(s.Find(u"CD"), 2);
  EXPECT_EQ(s.Find(u"XY"), -1);
  EXPECT_EQ(s.Find(nullptr), -1);
  EXPECT_EQ(s.Delete(2, 3), 4u);
  EXPECT_EQ(S(s.c_str()), u"ABFG");
  EXPECT_EQ(Thrown([&] { s.Delete(3, 2); }), E_INVALIDARG);
  EXPECT_EQ(S(s.c_str()), u"ABFG");
  EXPECT_EQ(s.Delete(-4, 1), 3u);  // negative start counts as 0
  EXPECT_EQ(S(s.c_str()), u"BFG");

  CXDString same(u"text");
  const WCHAR* before = same.Get();
  same.AssignIfDifferent(u"text");
  EXPECT_EQ(same.Get(), before);
  EXPECT_EQ(Thrown([&] { same.AssignIfDifferent(nullptr); }), E_FAIL);
  same.AssignIfDifferent(u"other");
  EXPECT_EQ(S(same.c_str()), u"other");
  same.Assign(nullptr);
  EXPECT_EQ(S(same.c_str()), u"other");

  CXDString trim(u"  a b \t");
  trim.Trim();
  EXPECT_EQ(S(trim.c_str()), u"a b");

  CXDString f;
  EXPECT_EQ(f.Format(u"%d-%s-%.2f", 42, u"x", 1.5), 9);
  EXPECT_EQ(S(f.c_str()), u"42-x-1.50");
  EXPECT_EQ(Thrown([&] { f.Format(nullptr); }), E_INVALIDARG);
  f.Append(u"!");
  f.Append(u"??", 1);
  EXPECT_EQ(S(f.c_str()), u"42-x-1.50!?");

  // Copies are independent; a move leaves the source empty.
  CXDString copy(f);
  copy.Append(u"+");
  EXPECT_EQ(S(f.c_str()), u"42-x-1.50!?");
  CXDString moved(std::move(copy));
  EXPECT_EQ(copy.Get(), nullptr);
  EXPECT_EQ(S(moved.c_str()), u"42-x-1.50!?+");
}

TEST(CXDString, AnsiConversionOneCharacterPerByte) {
  CXDString s;
  s.SetAnsi("Caf\xe9");  // 1252: e acute
  EXPECT_EQ(S(s.c_str()), u"Caf\u00e9");
  const WCHAR* before = s.Get();
  size_t cap = s.Capacity();
  s.SetAnsi("Caf\xe9");  // the same text leaves the block alone
  EXPECT_EQ(s.Get(), before);
  EXPECT_EQ(s.Capacity(), cap);
  s.SetAnsi("Tea");
  EXPECT_EQ(S(s.c_str()), u"Tea");

  CXDString u(u"keep");
  u.AssignAnsi("");
  u.AssignAnsi(nullptr);
  EXPECT_EQ(S(u.c_str()), u"keep");

  UINT saved = plat::settings::AnsiCodePage();
  plat::settings::SetAnsiCodePage(932);
  CXDString d(u"old");
  EXPECT_EQ(Thrown([&] { d.AssignAnsi("\x82\xa0"); }), E_FAIL);  // one hiragana, two bytes
  plat::settings::SetAnsiCodePage(saved);

  CXDStringA a;
  a.FromWide(u"Caf\u00e9");
  EXPECT_STREQ(a.c_str(), "Caf\xe9");
  EXPECT_EQ(Thrown([&] { a.FromWide(u"\u65e5\u672c"); }), E_FAIL);  // not in the ANSI code page
  a.FromWide(u"");
  EXPECT_EQ(a.Get(), nullptr);
}

TEST(CXDStringA, DeleteFindAssignFormat) {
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
  for (const Case& c : cases) {
    CXDStringA s;
    s.AssignIfDifferent("ABCDEFG");
    size_t len = 0;
    EXPECT_EQ(Thrown([&] { len = s.Delete(c.start, c.count); }), c.thrown) << c.start;
    EXPECT_STREQ(s.c_str(), c.left);
    if (c.thrown == S_OK) {
      EXPECT_EQ(len, c.length);
    }
  }
  CXDStringA s;
  s.AssignIfDifferent("ABCDEFG");
  EXPECT_EQ(s.Find("CD"), 2);
  EXPECT_EQ(s.Find("XY"), -1);
  EXPECT_EQ(s.Find(nullptr), -1);
  s.Assign("xyz", 2);
  EXPECT_STREQ(s.c_str(), "xy");
  s.Assign("q", 10);  // stops at the terminator
  EXPECT_STREQ(s.c_str(), "q");
  EXPECT_EQ(Thrown([&] { s.Assign("q", 0x7FFFFFFF); }), E_INVALIDARG);
  EXPECT_EQ(Thrown([&] { s.AssignIfDifferent(nullptr); }), E_FAIL);
  EXPECT_EQ(s.Format("%s-%d", "page", 7), 6);
  EXPECT_STREQ(s.c_str(), "page-7");
  CXDStringA empty;
  EXPECT_EQ(empty.Length(), 0u);
  EXPECT_NE(empty.Get(), nullptr);
}

TEST(BstrAppend, JoinsAndChecksItsArguments) {
  BSTR b = nullptr;
  EXPECT_EQ(BstrAppend(&b, u"ab", 2), S_OK);
  EXPECT_EQ(BstrAppend(&b, u"cdef", 2), S_OK);
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"abcd");
  EXPECT_EQ(BstrAppend(&b, nullptr, 0), S_OK);
  EXPECT_EQ(BstrAppend(&b, nullptr, 1), E_INVALIDARG);
  EXPECT_EQ(BstrAppend(&b, u"e", 99), S_OK);  // never past the terminator
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"abcde");
  EXPECT_EQ(BstrAppend(nullptr, u"x", 1), E_POINTER);
  SysFreeString(b);
}

TEST(XPathLiteral, EachKindOfQuoteStaysText) {
  struct Case {
    const char16_t* text;
    const char16_t* literal;
  } cases[] = {
      {u"plain", u"\"plain\""},
      {u"", u"\"\""},
      {u"a\"b", u"'a\"b'"},
      {u"it's", u"\"it's\""},
      {u"it's \"x\"", u"concat(\"it's \", '\"', \"x\", '\"')"},
      {u"\"'", u"concat('\"', \"'\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(XPathLiteral(c.text), c.literal) << N(c.text);
}

// Every shape of literal selects exactly the element of that name, so a name
// read from a ticket cannot widen or break a query.
TEST(XPathLiteral, QuotedNamesSelectOnlyTheirOwnElement) {
  const char16_t* names[] = {u"plain", u"dq\"inside", u"ap'inside", u"both'\"kinds\"'", u"x\"] | //*[@name=\"",
                             u"\"", u"''\"\""};
  std::u16string xml = u"<psf:PrintTicket xmlns:psf='" + std::u16string(kPrintSchemaFrameworkNamespace) + u"'>";
  for (const char16_t* n : names) {
    std::u16string escaped;
    for (const char16_t* p = n; *p; ++p) escaped += *p == u'"' ? u"&quot;" : *p == u'\'' ? u"&apos;" : std::u16string(1, *p);
    xml += u"<psf:Feature name=\"" + escaped + u"\"/>";
  }
  xml += u"</psf:PrintTicket>";
  ComPtr<IXMLDOMDocument2> doc;
  ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                             reinterpret_cast<void**>(doc.Out())),
            S_OK);
  VARIANT_BOOL ok = VARIANT_FALSE;
  BstrHolder text(SysAllocString(xml.c_str()));
  ASSERT_EQ(doc->loadXML(text.Get(), &ok), S_OK);
  VariantHolder ns;
  ns.Get().vt = VT_BSTR;
  ns.Get().bstrVal = SysAllocString((u"xmlns:psf='" + std::u16string(kPrintSchemaFrameworkNamespace) + u"'").c_str());
  BstrHolder prop(SysAllocString(u"SelectionNamespaces"));
  ASSERT_EQ(doc->setProperty(prop.Get(), ns.Get()), S_OK);
  for (const char16_t* n : names) {
    BstrHolder query(SysAllocString((u"//psf:Feature[@name = " + XPathLiteral(n) + u"]").c_str()));
    ComPtr<IXMLDOMNodeList> list;
    ASSERT_EQ(doc->selectNodes(query.Get(), list.Out()), S_OK) << N(n);
    LONG length = 0;
    list->get_length(&length);
    EXPECT_EQ(length, 1) << N(n);
  }
}

}  // namespace
}  // namespace zemra
