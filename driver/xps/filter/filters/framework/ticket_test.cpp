/*
 * Checks the ticket merge and the ticket manager against tickets written as XML text. The merge
 * tests pass base and delta text through StreamOf and Merge, then look at the result in two ways:
 * option lookups through PrintTicketDocument, and text searches in the serialized XML, which catch
 * duplicates and stray prefixes that a lookup would hide. One test generates random tickets and
 * compares the merge with a plain map overlay, using WriteModel and ReadModel to go between maps
 * and XML. The manager test needs print objects, so small fakes of a document, a ticket part and a
 * read stream supply them, and its calls build on each other in order.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework_strings.h"
#include "print_schema.h"
#include "ticket_manager.h"

using namespace xpsfw;
using zemra::ComPtr;

namespace {

#define PSF u"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework"
#define PSK u"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords"
#define DM u"http://schemas.orventa.com/windows/printing/printschema/Devmode"
// Builds the opening root tag by literal concatenation, so both arguments must be string literals,
// with u"" for no extra declarations. The root stays open: the caller appends the features and a
// closing tag with the same prefix. As psk, xsi and xsd are declared here, `extra` must not
// declare them again, because a repeated attribute makes the XML malformed.
#define HEAD(prefix, extra)                                                                                \
  u"<" prefix ":PrintTicket xmlns:" prefix "='" PSF "' xmlns:psk='" PSK                                    \
  "' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xmlns:xsd='http://www.w3.org/2001/XMLSchema' " \
  extra " version='1'>"

// Encodes the text as UTF-8 in one or two bytes per unit, which covers characters below U+0800.
// For example U+00E9 becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. The stream is returned with
// its position after the last byte written; nothing here rewinds it.
ComPtr<IStream> StreamOf(const std::u16string& xml) {
  std::string utf8;
  for (char16_t c : xml) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  ComPtr<IStream> s;
  // EXPECT rather than ASSERT, since the ASSERT macros return without a value and so cannot be
  // used in a function that returns one. TRUE ties the memory to the stream, which frees it on its
  // last release.
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.Out()), S_OK);
  ULONG n = 0;
  s->Write(utf8.data(), static_cast<ULONG>(utf8.size()), &n);
  return s;
}

// Merges and reads the result back as a document.
HRESULT Merge(const std::u16string& base, const std::u16string& delta, int scope, ComPtr<IXMLDOMDocument2>* out,
              std::u16string* error = nullptr) {
  ComPtr<IStream> result;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, result.Out()), S_OK);
  BstrHolder err;
  // The two input streams are temporaries that live until the end of this full expression, so the
  // raw pointers stay valid for the whole call.
  HRESULT hr = MergeAndValidatePrintTicket(StreamOf(base).Get(), StreamOf(delta).Get(), scope, result.Get(),
                                           err.Out());
  // Copied before the failure check, because a failed merge is the case in which the text matters.
  // On failure `out` is not written by this function.
  if (error) *error = err.c_str();
  if (FAILED(hr)) return hr;
  HRESULT load = PrintTicketManager::LoadTicketStream(result.Get(), out->Out());
  EXPECT_EQ(load, S_OK);
  // Returns the merge's own code, not that of the load, so that callers can compare it with
  // S_PT_NO_CONFLICT.
  return hr;
}

// The serializer writes attribute values in double quotes even where the input had single ones, so
// searches in this text must look for name="..." and not name='...'.
std::u16string Xml(IXMLDOMDocument2* d) {
  BstrHolder x;
  d->get_xml(x.Out());
  return x.c_str();
}

// Keeps a BSTR for the length of a scope. The DOM calls take a BSTR, which carries its length in
// front of the text, so a plain literal cannot be passed instead.
struct TempName {
  explicit TempName(const char16_t* s) : b(SysAllocString(s)) {}
  ~TempName() { SysFreeString(b); }
  BSTR b;
};

// Cuts each UTF-16 unit down to one char, which preserves ASCII only. It serves both failure
// messages and the bytes of the fake ticket parts, so those tickets must be ASCII.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Counts substring matches, overlapping ones included, since the search resumes one character
// after the last hit. An element's name attribute appears in its start tag alone, so one element
// counts once.
int Count(const std::u16string& s, const std::u16string& what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::u16string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The shared base holds one example of each case the tests need: names starting with Job and Page
// for the scope filter, standard and private namespaces, a parameter with a value, and
// PageQZdmScaling, a feature with a property but no option. Changing an entry affects several
// tests.
const std::u16string kBase = HEAD(u"psf", u"xmlns:qzdm='" DM "'")
    u"<psf:Feature name='psk:JobDuplexAllDocumentsContiguously'><psf:Option name='psk:OneSided'/></psf:Feature>"
    u"<psf:Feature name='psk:PageMediaSize'><psf:Option name='psk:ISOA4'/></psf:Feature>"
    u"<psf:Feature name='qzdm:JobQZdmJobNameMode'><psf:Option name='qzdm:Auto'/></psf:Feature>"
    u"<psf:ParameterInit name='psk:JobCopiesAllDocuments'><psf:Value xsi:type='xsd:integer'>1</psf:Value>"
    u"</psf:ParameterInit>"
    u"<psf:Feature name='qzdm:PageQZdmScaling'><psf:ScoredProperty name='qzdm:Ref'>"
    u"<psf:Value xsi:type='xsd:integer'>100</psf:Value></psf:ScoredProperty></psf:Feature>"
    u"</psf:PrintTicket>";

std::u16string Option(IXMLDOMDocument2* d, const char16_t* feature, bool keyword) {
  PrintTicketDocument t(d);
  CXDString o;
  HRESULT hr = keyword ? t.GetKeywordOptionName(feature, &o) : t.GetOptionName(feature, &o);
  return SUCCEEDED(hr) ? std::u16string(o.c_str()) : u"<none>";
}

TEST(TicketMerge, DeltaOverridesAndAdds) {
  ComPtr<IXMLDOMDocument2> m;
  // Another option for a feature, a new feature, a changed and an unchanged
  // value, with the private namespace under another prefix.
  std::u16string delta = HEAD(u"p", u"xmlns:other='" DM "'")
      u"<p:Feature name='psk:PageMediaSize'><p:Option name='psk:ISOA3'/></p:Feature>"
      u"<p:Feature name='other:JobQZdmJobNameMode'><p:Option name='other:Custom'/></p:Feature>"
      u"<p:Feature name='other:JobQZdmNew'><p:Option name='other:ON'/></p:Feature>"
      u"<p:ParameterInit name='psk:JobCopiesAllDocuments'><p:Value xsi:type='xsd:integer'>3</p:Value>"
      u"</p:ParameterInit>"
      u"</p:PrintTicket>";
  ASSERT_EQ(Merge(kBase, delta, kScopeJob, &m), S_PT_NO_CONFLICT);
  std::u16string x = Xml(m.Get());
  EXPECT_EQ(Option(m.Get(), u"PageMediaSize", true), u"ISOA3");
  // The delta's option must take the place of the base's; keeping both would leave the feature
  // with two selected options.
  EXPECT_EQ(Count(x, u"psk:ISOA4"), 0);
  EXPECT_EQ(Option(m.Get(), u"JobQZdmJobNameMode", false), u"Custom");
  EXPECT_EQ(Option(m.Get(), u"JobQZdmNew", false), u"ON");
  EXPECT_NE(x.find(u"qzdm:JobQZdmNew"), std::u16string::npos);  // the base's prefix
  EXPECT_EQ(x.find(u"other:"), std::u16string::npos);
  EXPECT_NE(x.find(u">3<"), std::u16string::npos);
  // The angle brackets limit the match to element text: neither version="1" nor the value 100
  // contains ">1<".
  EXPECT_EQ(x.find(u">1<"), std::u16string::npos);
  EXPECT_EQ(Count(x, u"JobCopiesAllDocuments"), 1);
  EXPECT_EQ(Option(m.Get(), u"JobDuplexAllDocumentsContiguously", true), u"OneSided");

  // The same value leaves the base as it is.
  std::u16string same = HEAD(u"psf", u"")
      u"<psf:ParameterInit name='psk:JobCopiesAllDocuments'><psf:Value xsi:type='xsd:integer'>1</psf:Value>"
      u"</psf:ParameterInit></psf:PrintTicket>";
  ASSERT_EQ(Merge(kBase, same, kScopeJob, &m), S_PT_NO_CONFLICT);
  EXPECT_EQ(Count(Xml(m.Get()), u"JobCopiesAllDocuments"), 1);
}

// The base's feature has no option to replace, so the merge has to insert one into the existing
// element, beside the property that is already there.
TEST(TicketMerge, FeatureWithoutOptionInTheBaseReceivesTheDeltasOption) {
  ComPtr<IXMLDOMDocument2> m;
  std::u16string delta = HEAD(u"psf", u"xmlns:qzdm='" DM "'")
      u"<psf:Feature name='qzdm:PageQZdmScaling'><psf:Option name='qzdm:Manual'/></psf:Feature></psf:PrintTicket>";
  ASSERT_EQ(Merge(kBase, delta, kScopeJob, &m), S_PT_NO_CONFLICT);
  std::u16string x = Xml(m.Get());
  // The closing quote in the pattern ties the match to the whole name.
  EXPECT_EQ(Count(x, u"name=\"qzdm:PageQZdmScaling\""), 1);  // one feature, not two
  EXPECT_EQ(Option(m.Get(), u"PageQZdmScaling", false), u"Manual");
  EXPECT_NE(x.find(u">100<"), std::u16string::npos);
}

// Names holding quotes are matched as text: the delta's option replaces
// the base's in the feature of that very name, and nothing else changes.
TEST(TicketMerge, NamesWithQuotesMergeAsText) {
  // The parser turns &quot; into a quote, so the first name is JobQZdmA"B. The plain JobQZdmA is a
  // decoy: matching that stopped at the quote would change it. The third name holds both kinds of
  // quote, which no single XPath literal can express, as XPath 1.0 has no escape inside literals.
  const std::u16string base = HEAD(u"psf", u"xmlns:qzdm='" DM "'")
      u"<psf:Feature name='qzdm:JobQZdmA&quot;B'><psf:Option name='qzdm:OFF'/></psf:Feature>"
      u"<psf:Feature name='qzdm:JobQZdmA'><psf:Option name='qzdm:OFF'/></psf:Feature>"
      u"<psf:Feature name=\"qzdm:JobQZdmIt's &quot;x&quot;\"><psf:Option name='qzdm:OFF'/></psf:Feature>"
      u"</psf:PrintTicket>";
  const std::u16string delta = HEAD(u"psf", u"xmlns:qzdm='" DM "'")
      u"<psf:Feature name='qzdm:JobQZdmA&quot;B'><psf:Option name='qzdm:ON'/></psf:Feature>"
      u"<psf:Feature name=\"qzdm:JobQZdmIt's &quot;x&quot;\"><psf:Option name='qzdm:ON'/></psf:Feature>"
      u"</psf:PrintTicket>";
  ComPtr<IXMLDOMDocument2> m;
  ASSERT_EQ(Merge(base, delta, kScopeJob, &m), S_PT_NO_CONFLICT);
  EXPECT_EQ(Option(m.Get(), u"JobQZdmA\"B", false), u"ON");
  EXPECT_EQ(Option(m.Get(), u"JobQZdmIt's \"x\"", false), u"ON");
  EXPECT_EQ(Option(m.Get(), u"JobQZdmA", false), u"OFF");
  // End tags begin with "</", so this counts start tags: three features in the base, three after
  // the merge, none added.
  EXPECT_EQ(Count(Xml(m.Get()), u"<psf:Feature"), 3);
}

TEST(TicketMerge, NamespacePrefixesAreAligned) {
  ComPtr<IXMLDOMDocument2> m;
  // The delta uses "qzdm" for a namespace of its own: it is renamed, and the
  // base's qzdm keeps meaning the private namespace.
  std::u16string delta = HEAD(u"psf", u"xmlns:qzdm='urn:foreign'")
      u"<psf:Feature name='qzdm:Foreign'><psf:Option name='qzdm:X'/></psf:Feature></psf:PrintTicket>";
  ASSERT_EQ(Merge(kBase, delta, kScopeJob, &m), S_PT_NO_CONFLICT);
  std::u16string x = Xml(m.Get());
  EXPECT_NE(x.find(u"xmlns:ns0000=\"urn:foreign\""), std::u16string::npos) << std::string(x.begin(), x.end());
  EXPECT_NE(x.find(u"ns0000:Foreign"), std::u16string::npos);
  EXPECT_EQ(Option(m.Get(), u"JobQZdmJobNameMode", false), u"Auto");

  // A ticket without the private namespace that uses "qzdm" itself keeps its
  // own namespace; the private one is declared under a fresh name.
  std::u16string base2 = HEAD(u"psf", u"xmlns:qzdm='urn:mine'")
      u"<psf:Feature name='qzdm:Mine'><psf:Option name='qzdm:Y'/></psf:Feature></psf:PrintTicket>";
  std::u16string delta2 = HEAD(u"psf", u"")
      u"<psf:Feature name='psk:PageOrientation'><psf:Option name='psk:Portrait'/></psf:Feature></psf:PrintTicket>";
  ASSERT_EQ(Merge(base2, delta2, kScopeJob, &m), S_PT_NO_CONFLICT);
  x = Xml(m.Get());
  EXPECT_NE(x.find(u"xmlns:qzdm=\"urn:mine\""), std::u16string::npos) << std::string(x.begin(), x.end());
  EXPECT_NE(x.find(u"qzdm:Mine"), std::u16string::npos);
  EXPECT_NE(x.find(u"Portrait"), std::u16string::npos);
  PrintTicketDocument t(m.Get());
  // rfind with position 0 can match only at the start, so this reads as "begins with ns". The
  // digits after it are left open.
  EXPECT_EQ(std::u16string(t.DevmodePrefix()).rfind(u"ns", 0), 0u);
}

TEST(TicketMerge, PrefixTheBaseUsesForThePrivateNamespaceIsFreedInTheDelta) {
  // The user's ticket names the private namespace "ns0000"; the job's ticket
  // uses "ns0000" for a namespace of its own and the private one under
  // "qzdm". Both features arrive, each in its own namespace.
  std::u16string base = HEAD(u"psf", u"xmlns:ns0000='" DM "'")
      u"<psf:Feature name='ns0000:PageQZdmNin1'><psf:Option name='ns0000:Nin1'/></psf:Feature>"
      u"<psf:Feature name='psk:PageOrientation'><psf:Option name='psk:Portrait'/></psf:Feature></psf:PrintTicket>";
  std::u16string delta = HEAD(u"psf", u"xmlns:ns0000='urn:other' xmlns:qzdm='" DM "'")
      u"<psf:Feature name='ns0000:Other'><psf:Option name='ns0000:X'/></psf:Feature>"
      u"<psf:Feature name='qzdm:PageQZdmNin1'><psf:Option name='qzdm:Nin4'/></psf:Feature></psf:PrintTicket>";
  ComPtr<IXMLDOMDocument2> m;
  // The names start with Page or with no scope word, so the filter keeps both features at each
  // scope and the same checks hold for all three.
  for (int scope : {kScopeJob, kScopeDocument, kScopePage}) {
    ASSERT_EQ(Merge(base, delta, scope, &m), S_PT_NO_CONFLICT) << scope;
    std::u16string x = Xml(m.Get());
    EXPECT_EQ(Option(m.Get(), u"PageQZdmNin1", false), u"Nin4") << Narrow(x);
    EXPECT_EQ(Count(x, u"PageQZdmNin1\""), 1) << Narrow(x);
    // The base already uses ns0000, so the delta's urn:other moves on to the next fresh name,
    // ns0001.
    EXPECT_NE(x.find(u"xmlns:ns0001=\"urn:other\""), std::u16string::npos) << Narrow(x);
    EXPECT_NE(x.find(u"ns0001:Other"), std::u16string::npos) << Narrow(x);
  }
}

// An independent model of a ticket: features by namespace URI and local
// name, each with its selected option (namespace URI and local name) and a
// parameter value; written with the prefixes a test chooses.
struct ModelTicket {
  // Keys are (namespace URI, local name), so two tickets compare equal whatever their prefixes or
  // element order. An option carries its own URI because it may come from a different namespace
  // than its feature.
  std::map<std::pair<std::u16string, std::u16string>, std::pair<std::u16string, std::u16string>> options;
  std::map<std::pair<std::u16string, std::u16string>, std::u16string> parameters;
};

// `prefixOf` maps URI to prefix. The prefixes must differ from each other and from psf, xsi and
// xsd, which the root declares itself. Names and values go in unescaped, so they must not hold
// quotes, "&" or "<".
std::u16string WriteModel(const ModelTicket& t, const std::map<std::u16string, std::u16string>& prefixOf) {
  std::u16string decls;
  for (auto& [uri, prefix] : prefixOf) decls += u" xmlns:" + prefix + u"='" + uri + u"'";
  std::u16string x = u"<psf:PrintTicket xmlns:psf='" PSF "' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
                     u"xmlns:xsd='http://www.w3.org/2001/XMLSchema'" + decls + u" version='1'>";
  // at() throws for a namespace that has no prefix, so an incomplete map fails at once instead of
  // writing an undeclared prefix.
  auto q = [&](const std::pair<std::u16string, std::u16string>& n) { return prefixOf.at(n.first) + u":" + n.second; };
  for (auto& [f, o] : t.options)
    x += u"<psf:Feature name='" + q(f) + u"'><psf:Option name='" + q(o) + u"'/></psf:Feature>";
  for (auto& [p, v] : t.parameters)
    x += u"<psf:ParameterInit name='" + q(p) + u"'><psf:Value xsi:type='xsd:integer'>" + v +
         u"</psf:Value></psf:ParameterInit>";
  return x + u"</psf:PrintTicket>";
}

// Reads a merged ticket back into the model, by namespace URI.
ModelTicket ReadModel(IXMLDOMDocument2* d) {
  ModelTicket t;
  std::map<std::u16string, std::u16string> uriOf;
  ComPtr<IXMLDOMElement> root;
  d->get_documentElement(root.Out());
  ComPtr<IXMLDOMNamedNodeMap> attrs;
  root->get_attributes(attrs.Out());
  LONG n = 0;
  attrs->get_length(&n);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IXMLDOMNode> a;
    attrs->get_item(i, a.Out());
    BstrHolder name, value;
    a->get_nodeName(name.Out());
    a->get_text(value.Out());
    std::u16string nm = name.c_str();
    // Collects the declarations on the root: "xmlns:qz" drops its first six characters and maps
    // "qz" to its URI. A prefix declared further down is not seen here.
    if (nm.rfind(u"xmlns:", 0) == 0) uriOf[nm.substr(6)] = value.c_str();
  }
  // Turns "ns0001:Fa" into the URI of ns0001 and "Fa". An unknown prefix gives an empty URI, which
  // no generated ticket contains, so it surfaces as a mismatch in the comparison.
  auto split = [&](const std::u16string& q) {
    size_t c = q.find(u':');
    return std::make_pair(uriOf[q.substr(0, c)], q.substr(c + 1));
  };
  ComPtr<IXMLDOMNode> f;
  root->get_firstChild(f.Out());
  // Each child of the root must be an element, as `fe` is used without a check; WriteModel puts no
  // text between the elements. The first child then decides the content: the option of a feature,
  // or the value of a parameter.
  while (f) {
    BstrHolder kind, text;
    f->get_baseName(kind.Out());
    ComPtr<IXMLDOMElement> fe;
    f->QueryInterface(IID_IXMLDOMElement, fe.OutVoid());
    VARIANT v;
    VariantInit(&v);
    TempName nameAttr(u"name");
    fe->getAttribute(nameAttr.b, &v);
    // A missing attribute comes back as a variant that is not a BSTR, so the type is tested before
    // the string is read.
    std::u16string fname = v.vt == VT_BSTR && v.bstrVal ? v.bstrVal : u"";
    // Frees the string before `v` is used again for the option's name, because getAttribute
    // overwrites its output without releasing what was there.
    VariantClear(&v);
    ComPtr<IXMLDOMNode> child;
    f->get_firstChild(child.Out());
    EXPECT_TRUE(child) << Narrow(fname);
    if (child && std::u16string(kind.c_str()) == u"Feature") {
      ComPtr<IXMLDOMElement> ce;
      child->QueryInterface(IID_IXMLDOMElement, ce.OutVoid());
      ce->getAttribute(nameAttr.b, &v);
      std::u16string oname = v.vt == VT_BSTR && v.bstrVal ? v.bstrVal : u"";
      VariantClear(&v);
      // emplace reports false for a key already present, so a feature that the merge left in the
      // ticket twice fails here instead of silently collapsing into one map entry.
      EXPECT_TRUE(t.options.emplace(split(fname), split(oname)).second) << "twice: " << Narrow(fname);
    } else if (child) {
      child->get_text(text.Out());
      EXPECT_TRUE(t.parameters.emplace(split(fname), text.c_str()).second) << "twice: " << Narrow(fname);
    }
    ComPtr<IXMLDOMNode> next;
    f->get_nextSibling(next.Out());
    f = next;
  }
  return t;
}

TEST(TicketMerge, AgreesWithAnIndependentMergeOfGeneratedTickets) {
  const std::u16string uris[] = {PSK, DM, u"http://schemas.orventa.com/windows/printing/printschema/Varnock",
                                 u"urn:other"};
  // ns0000 and ns0001 are among the choices so that input prefixes collide with the fresh names
  // the merge hands out. psk and qzdm may also land on any of the four namespaces.
  const std::u16string prefixes[] = {u"psk", u"qzdm", u"qz", u"ns0000", u"ns0001", u"p"};
  // A fixed seed makes each run produce the same tickets, so a failing round can be repeated.
  uint32_t seed = 12345;
  auto rnd = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // Takes the upper bits, since the low bits of such a generator repeat after very few steps.
    // `n` must not be zero.
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 60; ++round) {
    // Each ticket maps every namespace to a prefix of its own choice.
    auto choosePrefixes = [&] {
      std::map<std::u16string, std::u16string> m;
      std::vector<std::u16string> free(std::begin(prefixes), std::end(prefixes));
      for (const auto& u : uris) {
        // Draws without putting back: four namespaces take four different prefixes out of six,
        // which WriteModel relies on.
        size_t k = rnd(static_cast<uint32_t>(free.size()));
        m[u] = free[k];
        free.erase(free.begin() + static_cast<long>(k));
      }
      return m;
    };
    auto generate = [&](int features) {
      ModelTicket t;
      for (int i = 0; i < features; ++i) {
        // Four namespaces times twelve letters give 48 feature names, few enough that base and
        // delta often share some. A repeated draw overwrites the earlier entry, so a ticket may
        // hold fewer than `features` entries.
        auto ns = uris[rnd(4)];
        std::u16string local = u"F" + std::u16string(1, static_cast<char16_t>(u'a' + rnd(12)));
        // About one entry in four becomes a parameter. The leading P keeps its name apart from the
        // feature names.
        if (rnd(4) == 0) t.parameters[{ns, u"P" + local}] = std::u16string(1, static_cast<char16_t>(u'0' + rnd(10)));
        else t.options[{ns, local}] = {uris[rnd(4)], u"O" + std::u16string(1, static_cast<char16_t>(u'0' + rnd(5)))};
      }
      return t;
    };
    ModelTicket base = generate(1 + static_cast<int>(rnd(20))), delta = generate(1 + static_cast<int>(rnd(20)));
    ModelTicket expected = base;
    // The expected result is a simple overlay: entries of the delta replace those with the same
    // key and add the rest. Job scope is used for the merge because it drops nothing.
    for (auto& [f, o] : delta.options) expected.options[f] = o;
    for (auto& [p, v] : delta.parameters) expected.parameters[p] = v;
    std::u16string b = WriteModel(base, choosePrefixes()), d = WriteModel(delta, choosePrefixes());
    ComPtr<IXMLDOMDocument2> m;
    ASSERT_EQ(Merge(b, d, kScopeJob, &m), S_PT_NO_CONFLICT) << Narrow(b) << "\n" << Narrow(d);
    ModelTicket got = ReadModel(m.Get());
    EXPECT_TRUE(got.options == expected.options && got.parameters == expected.parameters)
        << "round " << round << "\nbase " << Narrow(b) << "\ndelta " << Narrow(d) << "\nmerged " << Narrow(Xml(m.Get()));
  }
}

TEST(TicketMerge, ScopesAndBadTickets) {
  ComPtr<IXMLDOMDocument2> m;
  std::u16string delta = HEAD(u"psf", u"")
      u"<psf:Feature name='psk:DocumentCollate'><psf:Option name='psk:Collated'/></psf:Feature></psf:PrintTicket>";
  // `job` and `document` say whether the features with those name prefixes survive. A scope keeps
  // its own features and those of narrower scopes, so Job features remain only at job scope,
  // Document features at job and document scope, and Page features at all three.
  struct Case {
    int scope;
    bool job, document;
  } cases[] = {{kScopeJob, true, true}, {kScopeDocument, false, true}, {kScopePage, false, false}};
  for (const Case& c : cases) {
    ASSERT_EQ(Merge(kBase, delta, c.scope, &m), S_PT_NO_CONFLICT);
    std::u16string x = Xml(m.Get());
    EXPECT_EQ(x.find(u"JobDuplexAllDocumentsContiguously") != std::u16string::npos, c.job) << c.scope;
    EXPECT_EQ(x.find(u"DocumentCollate") != std::u16string::npos, c.document) << c.scope;
    EXPECT_NE(x.find(u"PageMediaSize"), std::u16string::npos);
  }
  std::u16string empty = HEAD(u"psf", u"") u"</psf:PrintTicket>";
  // Two tickets without any features are valid input and merge without an error.
  ASSERT_EQ(Merge(empty, empty, kScopeDocument, &m), S_PT_NO_CONFLICT);

  std::u16string error;
  // One side at a time is damaged, so the code shows which ticket was at fault: here the base, and
  // in the next two checks the delta.
  EXPECT_EQ(Merge(u"<psf:PrintTicket", delta, kScopeJob, &m, &error), E_PRINTTICKET_FORMAT);
  EXPECT_NE(error.find(u"MergePrintTicket IXMLDOMParseError"), std::u16string::npos);
  EXPECT_EQ(Merge(kBase, u"<x><y></x>", kScopeJob, &m), E_DELTA_PRINTTICKET_FORMAT);
  // This markup is well formed; it is refused because it carries a DTD with an entity declaration.
  EXPECT_EQ(Merge(kBase, u"<!DOCTYPE x [<!ENTITY e 'z'>]><x>&e;</x>", kScopeJob, &m), E_DELTA_PRINTTICKET_FORMAT);
}

// A ticket part over fixed text.
class FakeTicketPart final : public IPartPrintTicket {
 public:
  explicit FakeTicketPart(std::string t) : text(std::move(t)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The part lives on the test's stack, so the counts are constants and Release deletes nothing.
  // It must outlive the calls that use it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetUri(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** s) override;
  HRESULT STDMETHODCALLTYPE GetPartCompression(EXpsCompression*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPartCompression(EXpsCompression) override { return E_NOTIMPL; }
  std::string text;
};

// Unlike the other fakes this one is really counted: it starts with the creator's reference and
// deletes itself at zero, so it must be made with new.
class FakeReadStream final : public IPrintReadStream {
 public:
  explicit FakeReadStream(std::string b) : bytes(std::move(b)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs;
    if (!n) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE Seek(LONGLONG move, DWORD origin, ULONGLONG* pos) override {
    // Moves are relative to the start, the current position or the end: with 100 bytes, -10 from
    // the end gives 90. The position may pass the end; ReadBytes then delivers nothing.
    at = static_cast<size_t>((origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? at : bytes.size()) + move);
    if (pos) *pos = at;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReadBytes(void* buf, ULONG n, ULONG* got, BOOL* eof) override {
    // The comparison comes before the subtraction because both are unsigned: a position past the
    // end would otherwise wrap to a huge remainder.
    size_t k = std::min<size_t>(n, at < bytes.size() ? bytes.size() - at : 0);
    memcpy(buf, bytes.data() + at, k);
    at += k;
    *got = static_cast<ULONG>(k);
    // The end is reported by the read that takes the last byte, not by a further empty one:
    // reading 10 of 10 bytes already sets it.
    if (eof) *eof = at >= bytes.size();
    return S_OK;
  }
  std::string bytes;
  size_t at = 0;
  ULONG refs = 1;
};

// Each call makes a new stream at position 0 with its own copy of the text, so the ticket can be
// read repeatedly. The caller takes over the one reference.
HRESULT FakeTicketPart::GetStream(IPrintReadStream** s) {
  *s = new FakeReadStream(text);
  return S_OK;
}

class FakeDocument final : public IFixedDocument {
 public:
  explicit FakeDocument(IPartPrintTicket* t) : ticket(t) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetUri(BSTR*) override { return E_NOTIMPL; }
  // A null ticket stands for a document without one and gives the not-found code, which the
  // manager test expects to see returned from SetDocumentTicket.
  HRESULT STDMETHODCALLTYPE GetPrintTicket(IPartPrintTicket** t) override {
    *t = ticket;
    return ticket ? S_OK : E_ELEMENT_NOT_FOUND;
  }
  HRESULT STDMETHODCALLTYPE SetPrintTicket(IPartPrintTicket*) override { return E_NOTIMPL; }
  IPartPrintTicket* ticket;
};

TEST(TicketManager, ScopesFollowTheParts) {
  PrintTicketManager tm;
  // Borrowed from the manager on each call, so it is overwritten and never released here.
  IXMLDOMDocument2* d = nullptr;
  // Before a user ticket is set there is nothing to merge over, and the manager answers E_PENDING.
  EXPECT_EQ(tm.GetMergedTicket(kScopeJob, &d), E_PENDING);
  auto* user = new FakeReadStream(Narrow(kBase));
  // An empty printer name is refused. The same stream goes into the next call, so the refusal must
  // leave it usable.
  EXPECT_EQ(tm.SetUserTicket(user, u""), E_INVALIDARG);
  EXPECT_EQ(tm.SetUserTicket(user, u"Printer"), S_OK);
  // Gives up the creator's reference; the test does not touch the stream after this.
  user->Release();

  FakeTicketPart docTicket(Narrow(HEAD(u"psf", u"") u"<psf:Feature name='psk:PageMediaSize'>"
                                  u"<psf:Option name='psk:ISOA5'/></psf:Feature></psf:PrintTicket>"));
  FakeDocument withTicket(&docTicket), without(nullptr);
  EXPECT_EQ(tm.SetDocumentTicket(&withTicket), S_OK);
  ASSERT_EQ(tm.GetMergedTicket(kScopeDocument, &d), S_OK);
  EXPECT_EQ(Option(d, u"PageMediaSize", true), u"ISOA5");
  // The document's ticket must not reach the wider scope: the job still has the user's ISOA4.
  ASSERT_EQ(tm.GetMergedTicket(kScopeJob, &d), S_OK);
  EXPECT_EQ(Option(d, u"PageMediaSize", true), u"ISOA4");
  // A document without a ticket after one with: the job's ticket again.
  EXPECT_EQ(tm.SetDocumentTicket(&without), E_ELEMENT_NOT_FOUND);
  ASSERT_EQ(tm.GetMergedTicket(kScopeDocument, &d), S_OK);
  EXPECT_EQ(Option(d, u"PageMediaSize", true), u"ISOA4");
  // No page ticket was set, so the page scope shows what the wider scopes give it.
  ASSERT_EQ(tm.GetMergedTicket(kScopePage, &d), S_OK);
  EXPECT_EQ(Option(d, u"PageMediaSize", true), u"ISOA4");

  // A damaged part ticket fails and leaves the merged ticket alone.
  FakeTicketPart broken("<psf:PrintTicket xmlns:psf='x'>");
  FakeDocument bad(&broken);
  EXPECT_TRUE(FAILED(tm.SetDocumentTicket(&bad)));
  ASSERT_EQ(tm.GetMergedTicket(kScopeDocument, &d), S_OK);
  EXPECT_EQ(Option(d, u"PageMediaSize", true), u"ISOA4");
  // The scopes run from 0 to 2, so 7 names none of them.
  EXPECT_EQ(tm.FindFeature(u"x", 7, nullptr), E_INVALIDARG);
}

}  // namespace
