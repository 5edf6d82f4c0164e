#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "counting_document.h"
#include "framework_strings.h"
#include "part_writer.h"
#include "print_schema.h"
#include "resource_cache.h"
#include "stream_adapters.h"

using namespace xpsfw;
using zemra::ComPtr;

namespace {

std::u16string S(const WCHAR* s) { return s ? s : u""; }

ComPtr<IXMLDOMDocument2> Load(const char16_t* xml) {
  ComPtr<IXMLDOMDocument2> d;
  EXPECT_EQ(NewDomDocument(d.Out()), S_OK);
  BSTR b = SysAllocString(xml);
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(d->loadXML(b, &ok), S_OK);
  SysFreeString(b);
  EXPECT_EQ(ok, VARIANT_TRUE);
  return d;
}

std::u16string Xml(IXMLDOMDocument2* d) {
  BstrHolder x;
  d->get_xml(x.Out());
  return x.c_str();
}

#define PSF u"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework"
#define PSK u"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords"

TEST(PartWriting, TextsNumbersAndNames) {
  CXDString t(u"a&b<c>\"'");
  EXPECT_EQ(EscapeXmlText(&t), S_OK);
  EXPECT_EQ(S(t.c_str()), u"a&amp;b&lt;c&gt;&quot;&apos;");

  BstrHolder num;
  EXPECT_EQ(AssignDoubleToBstr(num.Out(), 816), S_OK);
  EXPECT_EQ(S(num.c_str()), u"816.000000");

  CXDString n1, n2;
  EXPECT_EQ(MakeTempPartName(u"CleanUp", kTempPT, &n1), S_OK);
  EXPECT_EQ(MakeTempPartName(u"CleanUp", kTempPT, &n2), S_OK);
  EXPECT_NE(S(n1.c_str()), S(n2.c_str()));
  EXPECT_EQ(S(n1.c_str()).rfind(u"QZCleanUp_PT_", 0), 0u);
  EXPECT_EQ(MakeTempPartName(u"CleanUp", 5, &n1), E_INVALIDARG);

  CXDString rel(u"a/b.xml");
  EXPECT_EQ(MakeAbsolutePartName(&rel), S_OK);
  EXPECT_EQ(S(rel.c_str()), u"/a/b.xml");

  struct Case {
    const char16_t* ref;
    const char16_t* want;
  } cases[] = {
      {u"../Resources/a.png", u"/Documents/1/Resources/a.png"},
      {u"Resources/a.png", u"/Documents/1/Pages/Resources/a.png"},
      {u"/Resources/a.png", u"/Resources/a.png"},
      {u"./x/../y.png", u"/Documents/1/Pages/y.png"},
      {u"../../../../../z.png", u"/z.png"},
  };
  for (const Case& c : cases) {
    CXDString out;
    EXPECT_EQ(ResolvePartUri(u"/Documents/1/Pages/1.fpage", c.ref, &out), S_OK);
    EXPECT_EQ(S(out.c_str()), S(c.want)) << std::string(c.ref, c.ref + S(c.ref).size());
  }
  CXDString out;
  EXPECT_EQ(ResolvePartUri(u"/a.fpage", u"   ", &out), E_INVALIDARG);
}

// A pipeline stream over fixed bytes that counts its calls.
class CountingStream final : public IPrintReadStream {
 public:
  explicit CountingStream(std::string b) : bytes(std::move(b)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE Seek(LONGLONG move, DWORD origin, ULONGLONG* pos) override {
    ++seeks;
    LONGLONG base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? at : bytes.size();
    at = static_cast<size_t>(base + move);
    if (pos) *pos = at;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReadBytes(void* buf, ULONG n, ULONG* got, BOOL* eof) override {
    ++reads;
    size_t k = std::min<size_t>(n, bytes.size() - at);
    memcpy(buf, bytes.data() + at, k);
    at += k;
    *got = static_cast<ULONG>(k);
    if (eof) *eof = at >= bytes.size();
    return S_OK;
  }
  std::string bytes;
  size_t at = 0;
  int seeks = 0, reads = 0;
  ULONG refs = 1;
};

TEST(StreamAdapters, StatMeasuresOnceAndEmptyReadsDoNotReachThePipeline) {
  CountingStream s("0123456789");
  {
    auto a = ComPtr<IStream>::Adopt(new PrintReadStreamAdapter(&s));
    char buf[4];
    ULONG got = 7;
    EXPECT_EQ(a->Read(buf, 0, &got), S_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(s.reads, 0);
    EXPECT_EQ(a->Read(buf, 4, &got), S_OK);
    EXPECT_EQ(got, 4u);
    STATSTG st;
    EXPECT_EQ(a->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, 10u);
    EXPECT_EQ(S(st.pwcsName), u"PrintReadStream");
    EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STREAM));
    CoTaskMemFree(st.pwcsName);
    int seeks = s.seeks;
    EXPECT_EQ(a->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.pwcsName, nullptr);
    EXPECT_EQ(s.seeks, seeks);  // measured once
    EXPECT_EQ(s.at, 4u);        // the position is kept
    EXPECT_EQ(a->Write(buf, 1, &got), E_NOTIMPL);
  }
  EXPECT_EQ(s.refs, 1u);
}

// A write stream that records the size of every write.
class RecordingWriteStream final : public IPrintWriteStream {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE WriteBytes(const void*, ULONG cb, ULONG* written) override {
    writes.push_back(cb);
    if (written) *written = cb;
    return S_OK;
  }
  void STDMETHODCALLTYPE Close() override {}
  std::vector<ULONG> writes;
};

TEST(PartWriting, MarkupGoesOutThroughTheBuffer) {
  RecordingWriteStream out;
  auto w = ComPtr<SaxMarkupWriter>::Adopt(new SaxMarkupWriter);
  std::u16string full(SaxMarkupWriter::kBufferSize, u'a');
  // A text of exactly the buffer's size is buffered.
  EXPECT_EQ(w->Write(full.c_str(), &out), S_OK);
  EXPECT_TRUE(out.writes.empty());
  // With bytes held, the held ones go first.
  EXPECT_EQ(w->Write(u"<b/>", &out), S_OK);
  EXPECT_EQ(out.writes, (std::vector<ULONG>{65536}));
  // A text larger than the buffer goes straight out after the held bytes.
  std::u16string big(SaxMarkupWriter::kBufferSize + 1, u'c');
  EXPECT_EQ(w->Write(big.c_str(), &out), S_OK);
  EXPECT_EQ(out.writes, (std::vector<ULONG>{65536, 4, 65537}));
  EXPECT_EQ(w->Write(u"\u00e9", &out), S_OK);  // UTF-8: two bytes
  EXPECT_EQ(w->endDocument(), S_OK);
  EXPECT_EQ(out.writes.back(), 2u);
  EXPECT_EQ(w->Buffered(), 0u);
}

TEST(ResourceCacheMap, UnknownKeysHaveNoUri) {
  RewrittenResourceMap map;
  BSTR uri = nullptr;
  EXPECT_EQ(map.LookupUri(u"/Resources/a.dict", &uri), E_FAIL);
  EXPECT_TRUE(map.Has(u"/Resources/a.dict"));  // an empty entry is left
  map.Set(u"/Resources/a.dict", u"/QZBlack_RD_1.xml");
  EXPECT_EQ(map.LookupUri(u"/Resources/a.dict", &uri), S_OK);
  EXPECT_EQ(S(uri), u"/QZBlack_RD_1.xml");
  SysFreeString(uri);
  EXPECT_EQ(map.LookupUri(u"", &uri), E_INVALIDARG);
  ResourceCache cache;
  EXPECT_FALSE(cache.Contains(u"x"));
  EXPECT_EQ(cache.AddResourceDictionary(nullptr, u"x", u"/x.dict"), E_POINTER);
  EXPECT_EQ(cache.CommitPending(nullptr), E_POINTER);
}

TEST(PrintSchema, PrefixesDeclarationsAndQueries) {
  // A ticket with neither private namespace, framework under "ns0000".
  auto d = Load(u"<ns0000:PrintTicket xmlns:ns0000='" PSF "' xmlns:psk='" PSK "' version='1'>"
                u"<ns0000:Feature name='psk:PageMediaSize'><ns0000:Option name='psk:ISOA4'/></ns0000:Feature>"
                u"</ns0000:PrintTicket>");
  PrintTicketDocument t(d.Get());
  CXDString p;
  EXPECT_EQ(t.GetPrefix(kSlotVarnock, &p), S_OK);
  EXPECT_EQ(S(p.c_str()), u"qz:");
  EXPECT_EQ(t.GetPrefix(kSlotDevmode, &p), S_OK);
  EXPECT_EQ(S(p.c_str()), u"qzdm:");
  EXPECT_EQ(S(t.FrameworkPrefix()), u"ns0000:");
  EXPECT_EQ(t.GetPrefix(4, &p), E_FAIL);
  EXPECT_EQ(t.GetPrefix(5, &p), E_INVALIDARG);
  std::u16string xml = Xml(d.Get());
  EXPECT_NE(xml.find(u"xmlns:qz=\""), std::u16string::npos);
  EXPECT_NE(xml.find(u"xmlns:qzdm=\""), std::u16string::npos);
  CXDString opt;
  EXPECT_EQ(t.GetKeywordOptionName(u"PageMediaSize", &opt), S_OK);
  EXPECT_EQ(S(opt.c_str()), u"ISOA4");
  int slot = -1;
  EXPECT_EQ(t.ClassifyNamePrefix(u"other:Name", &slot), S_OK);
  EXPECT_EQ(slot, kSlotKeywords);
  EXPECT_EQ(t.ClassifyNamePrefix(u"qz:TRAY1", &slot), S_OK);
  EXPECT_EQ(slot, kSlotVarnock);

  PTXPathQuery q(u"psf:");
  EXPECT_EQ(q.AddFeature(u"qzdm:", u"JobX"), S_OK);
  EXPECT_EQ(q.AddOptionValue(u"qzdm:"), S_OK);
  EXPECT_EQ(S(q.Text()), u"//psf:Feature[@name = \"qzdm:JobX\"]/psf:Option | //psf:Feature[@name = "
                         u"\"qzdm:JobX\"]/psf:ScoredProperty[@name = \"qzdm:OptionName\"]/psf:Value");
  PTXPathQuery none(u"");
  EXPECT_EQ(none.AddFeature(u"", u"x"), E_FAIL);
  EXPECT_EQ(none.AddProperty(u"", u"x"), S_OK);
  EXPECT_EQ(S(none.Text()), u"");

  // The framework as the default namespace cannot be addressed.
  auto def = Load(u"<PrintTicket xmlns='" PSF "' version='1'/>");
  EXPECT_THROW(PrintTicketDocument bad(def.Get()), CXDException);
}

// Feature names that hold quotes of either kind are read and removed as
// text: each query finds its own feature and no other.
TEST(PrintSchema, NamesWithQuotesStayText) {
  auto d = Load(u"<psf:PrintTicket xmlns:psf='" PSF "' xmlns:psk='" PSK "' "
                u"xmlns:dm='http://schemas.orventa.com/windows/printing/printschema/Devmode' version='1'>"
                u"<psf:Feature name='dm:A&quot;B'><psf:Option name='dm:dq'/></psf:Feature>"
                u"<psf:Feature name=\"dm:A'B\"><psf:Option name='dm:ap'/></psf:Feature>"
                u"<psf:Feature name='dm:A&quot;&apos;B'><psf:Option name='dm:both'/></psf:Feature>"
                u"<psf:Feature name='dm:A'><psf:Option name='dm:plain'/></psf:Feature>"
                u"</psf:PrintTicket>");
  PrintTicketDocument t(d.Get());
  struct Case {
    const char16_t* feature;
    const char16_t* option;
  } cases[] = {{u"A\"B", u"dq"}, {u"A'B", u"ap"}, {u"A\"'B", u"both"}, {u"A", u"plain"}};
  for (const Case& c : cases) {
    CXDString o;
    ASSERT_EQ(t.GetOptionName(c.feature, &o), S_OK);
    EXPECT_EQ(S(o.c_str()), S(c.option));
  }
  EXPECT_EQ(t.RemoveFeature(t.DevmodePrefix(), u"A\"'B"), S_FALSE);
  CXDString o;
  EXPECT_EQ(t.GetOptionName(u"A\"'B", &o), E_ELEMENT_NOT_FOUND);
  for (const char16_t* kept : {u"A\"B", u"A'B", u"A"}) EXPECT_EQ(t.GetOptionName(kept, &o), S_OK);
  PTXPathQuery q(u"psf:");
  EXPECT_EQ(q.AddFeature(u"dm:", u"it's \"x\""), S_OK);
  EXPECT_EQ(S(q.Text()), u"//psf:Feature[@name = concat(\"dm:it's \", '\"', \"x\", '\"')]");
}

TEST(PrintSchema, TicketOperations) {
  auto d = Load(
      u"<psf:PrintTicket xmlns:psf='" PSF "' xmlns:psk='" PSK "' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
      u"xmlns:xsd='http://www.w3.org/2001/XMLSchema' xmlns:dm='http://schemas.orventa.com/windows/printing/printschema/Devmode' version='1'>"
      u"<psf:Feature name='dm:JobA'><psf:Option name='dm:ON'/></psf:Feature>"
      u"<psf:Feature name='dm:JobB'><psf:ScoredProperty name='dm:OptionName'><psf:Value xsi:type='xsd:string'>Fine</psf:Value>"
      u"</psf:ScoredProperty></psf:Feature>"
      u"<psf:Feature name='dm:JobC'><psf:Option name='dm:x'><psf:ScoredProperty name='dm:Ref'><psf:ParameterRef name='psk:P1'/>"
      u"</psf:ScoredProperty></psf:Option><psf:Feature name='dm:JobCSub'><psf:Option name='dm:dm:Twice'/></psf:Feature></psf:Feature>"
      u"<psf:ParameterInit name='psk:P1'><psf:Value xsi:type='xsd:string'>C:\\form.lvr</psf:Value></psf:ParameterInit>"
      u"<psf:Property name='dm:QZdmX'><psf:Value xsi:type='xsd:string'>Printer</psf:Value></psf:Property>"
      u"</psf:PrintTicket>");
  PrintTicketDocument t(d.Get());
  EXPECT_EQ(S(t.DevmodePrefix()), u"dm:");
  struct Case {
    const char16_t* feature;
    const char16_t* sub;
    HRESULT hr;
    const char16_t* option;
  } cases[] = {
      {u"JobA", nullptr, S_OK, u"ON"},
      {u"JobB", nullptr, S_OK, u"Fine"},       // option given as a scored property
      {u"JobZ", nullptr, E_ELEMENT_NOT_FOUND, u""},
      {u"JobC", u"JobCSub", S_OK, u"dm:Twice"},  // only the first prefix goes
  };
  for (const Case& c : cases) {
    CXDString o;
    HRESULT hr = c.sub ? t.GetSubFeatureOptionName(c.feature, c.sub, &o) : t.GetOptionName(c.feature, &o);
    EXPECT_EQ(hr, c.hr);
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(S(o.c_str()), S(c.option));
    }
  }
  CXDString v;
  EXPECT_EQ(t.GetScoredPropertyValue(u"JobC", u"Ref", &v), S_OK);
  EXPECT_EQ(S(v.c_str()), u"C:\\form.lvr");
  EXPECT_EQ(t.GetPropertyValue(u"QZdmX", &v), S_OK);
  EXPECT_EQ(S(v.c_str()), u"Printer");
  EXPECT_EQ(t.GetPropertyValue(u"QZdmY", &v), E_ELEMENT_NOT_FOUND);

  // Writing a feature twice leaves one, as the last child of the root.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(t.RemoveFeature(t.DevmodePrefix(), u"JobA"), S_FALSE);
    ComPtr<IXMLDOMElement> f, o;
    EXPECT_EQ(t.NewPrivateFeature(u"JobA", i ? u"OFF" : u"ON", f.Out(), o.Out()), S_OK);
    EXPECT_EQ(t.AppendChildAt(u"PrintTicket", f.Get()), S_OK);
  }
  std::u16string xml = Xml(d.Get());
  EXPECT_EQ(xml.find(u"dm:JobA"), xml.rfind(u"dm:JobA"));
  EXPECT_LT(xml.find(u"dm:QZdmX"), xml.find(u"dm:JobA"));
  CXDString o;
  EXPECT_EQ(t.GetOptionName(u"JobA", &o), S_OK);
  EXPECT_EQ(S(o.c_str()), u"OFF");

  EXPECT_EQ(t.RemoveByNamePrefix(u"Feature", u"dm:"), S_OK);
  EXPECT_EQ(t.RemoveByNamePrefix(u"Feature", u"dm:"), S_FALSE);
  xml = Xml(d.Get());
  EXPECT_EQ(xml.find(u"Feature"), std::u16string::npos);
}

// The clean-up's removals search the document once per kind of element,
// however many items go: a ticket with thousands of private features costs
// three queries, not one for each feature.
TEST(PrintSchema, RemovalsCollectOnceAndRemoveOnce) {
  std::u16string body;
  for (int i = 0; i < 200; ++i) {
    std::u16string n(1, static_cast<char16_t>(u'A' + i % 26));
    n += static_cast<char16_t>(u'a' + i / 26);
    body += u"<psf:Feature name='dm:JobQZdm" + n + u"'><psf:Option name='dm:ON'/>"
            u"<psf:Feature name='dm:JobQZdm" + n + u"Sub'><psf:Option name='dm:OFF'/></psf:Feature></psf:Feature>";
    if (i % 10 == 0)
      body += u"<psf:ParameterInit name='dm:JobQZdm" + n + u"Text'><psf:Value xsi:type='xsd:string'>x</psf:Value>"
              u"</psf:ParameterInit>";
  }
  for (int i = 0; i < 5; ++i) body += u"<psf:Feature name='dm:JobQZdmTwice'><psf:Option name='dm:ON'/></psf:Feature>";
  auto d = Load((u"<psf:PrintTicket xmlns:psf='" PSF "' xmlns:psk='" PSK "' "
                u"xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xmlns:xsd='http://www.w3.org/2001/XMLSchema' "
                u"xmlns:dm='http://schemas.orventa.com/windows/printing/printschema/Devmode' version='1'>"
                u"<psf:Feature name='psk:PageMediaSize'><psf:Option name='psk:ISOA4'/>"
                u"<psf:Feature name='dm:PageQZdmInner'><psf:Option name='dm:ON'/></psf:Feature></psf:Feature>" +
                body +
                u"<psf:Property name='dm:QZdmPrinterName'><psf:Value xsi:type='xsd:string'>P</psf:Value></psf:Property>"
                u"</psf:PrintTicket>")
                   .c_str());
  auto* counting = new xpstest::CountingDocument(d.Get());
  auto doc = ComPtr<IXMLDOMDocument2>::Adopt(counting);
  PrintTicketDocument t(doc.Get());

  counting->queries = 0;
  EXPECT_EQ(t.RemoveFeature(t.DevmodePrefix(), u"JobQZdmTwice"), S_FALSE);
  EXPECT_EQ(counting->queries, 1);

  counting->queries = 0;
  struct Pass {
    const char16_t* element;
    HRESULT hr;
  } passes[] = {{u"Feature", S_OK}, {u"ParameterInit", S_OK}, {u"Property", S_OK}, {u"Feature", S_FALSE}};
  for (const Pass& p : passes) EXPECT_EQ(t.RemoveByNamePrefix(p.element, t.DevmodePrefix()), p.hr);
  EXPECT_EQ(counting->queries, 4);

  std::u16string x = Xml(d.Get());
  EXPECT_EQ(x.find(u"\"dm:"), std::u16string::npos) << std::string(x.begin(), x.end());
  EXPECT_NE(x.find(u"psk:ISOA4"), std::u16string::npos);
}

// Blanks between elements go, at every depth and of every kind (spaces,
// tabs, line ends); text content stays as written, blanks included.
TEST(PrintSchema, InsignificantWhiteSpaceIsDropped) {
  ComPtr<IXMLDOMDocument2> d;
  ASSERT_EQ(NewDomDocument(d.Out()), S_OK);
  ASSERT_EQ(d->put_preserveWhiteSpace(VARIANT_TRUE), S_OK);
  BstrHolder xml(SysAllocString(
      u"<psf:PrintTicket xmlns:psf='" PSF "' xmlns:psk='" PSK "' version='1'>\r\n\t "
      u"<psf:Feature name='psk:A'>\n  <psf:Option name='psk:B'>\t<psf:ScoredProperty name='psk:C'>  "
      u"<psf:Value>  </psf:Value>\n</psf:ScoredProperty></psf:Option>  \n</psf:Feature>\n\n"
      u"<psf:Property name='psk:D'><psf:Value> x  y </psf:Value></psf:Property>   "
      u"<!-- note -->\n</psf:PrintTicket>"));
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(d->loadXML(xml.Get(), &ok), S_OK);
  ASSERT_EQ(ok, VARIANT_TRUE);
  EXPECT_EQ(DropInsignificantWhitespace(d.Get()), S_OK);
  std::u16string x = Xml(d.Get());
  size_t root = x.find(u"<psf:PrintTicket");
  ASSERT_NE(root, std::u16string::npos);
  EXPECT_EQ(x.substr(x.find(u">", root) + 1),
            u"<psf:Feature name=\"psk:A\"><psf:Option name=\"psk:B\"><psf:ScoredProperty name=\"psk:C\">"
            u"<psf:Value>  </psf:Value></psf:ScoredProperty></psf:Option></psf:Feature>"
            u"<psf:Property name=\"psk:D\"><psf:Value> x  y </psf:Value></psf:Property><!-- note --></psf:PrintTicket>\n");
  EXPECT_EQ(DropInsignificantWhitespace(nullptr), E_POINTER);
}

}  // namespace
