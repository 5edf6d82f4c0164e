/*
 * Checks the ticket builders, removers and readers on tickets held in memory, through counted
 * XPath matches, returned codes and output strings. Apart from the prefix test, a test loads a
 * ticket with LoadDoc, wraps it in a PrintTicketDocument and works on both, so it can compare what
 * the object says with what the DOM holds. The create methods only build elements, which is why
 * ToRoot has to run before a query on the document can see them. Reader tests start from markup
 * written by hand, and two of them change the DOM directly between reads to show that answers
 * follow the document and not earlier reads.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyword_map.h"
#include "print_schema_document.h"
#include "ptprov_test_util.h"

namespace zemra::ptprov {
namespace {

using testing::Attr;
using testing::Count;
using testing::LoadDoc;
using testing::TextOf;
using testing::Ticket;

// The step through unsigned char matters where char is signed: the byte 0xE9 would otherwise be
// extended to U+FFE9 instead of U+00E9. No code page is involved, unlike the widening in the code
// under test.
std::u16string Wide(const char* s) {
  std::u16string w;
  for (; *s; ++s) w += static_cast<char16_t>(static_cast<unsigned char>(*s));
  return w;
}

// Appends an element under the root; the test owns nothing afterwards.
void ToRoot(PrintSchemaDocument& t, IXMLDOMElement* e) { ASSERT_EQ(t.AppendToRoot(e, TRUE), S_OK); }

// The shape of a private feature with its option and values.
TEST(PrintTicketDocument, FeatureWithOptionAndValues) {
  auto doc = LoadDoc(Ticket(u""));
  PrintTicketDocument t(doc.Get());
  const NamedValue size[] = {{"Width", 21000}, {"Height", 29700}};
  ComRef<IXMLDOMElement> f;
  // The last argument holds a namespace placeholder, which has to come out as the prefix declared
  // in the ticket, here psk.
  ASSERT_EQ(t.CreateFeatureWithOption(u"PageQZdmPaperSize", u"ISOA4", size, f.Out(), nullptr,
                                      u"%s{NS(mspsk)}ISOA4"),
            S_OK);
  ToRoot(t, f.Get());
  const char16_t* base = u"/psf:PrintTicket/psf:Feature[@name='ns0000:PageQZdmPaperSize']/psf:Option[@name='ns0000:ISOA4']";
  // Three properties: one for the device name and one for each of the two values. The positions in
  // the queries below pin their order, with the device name first and the values as they stand in
  // the array.
  EXPECT_EQ(Count(doc.Get(), base + std::u16string(u"/psf:ScoredProperty")), 3);
  EXPECT_EQ(Count(doc.Get(), base + std::u16string(u"/psf:ScoredProperty[1][@name='ns0000:QZDevicePrintTicketName']"
                                                   u"/psf:Value[@xsi:type='xsd:QName'][.='psk:ISOA4']")),
            1);
  EXPECT_EQ(Count(doc.Get(), base + std::u16string(u"/psf:ScoredProperty[2][@name='ns0000:PageQZdmPaperSizeWidth']"
                                                   u"/psf:Value[@xsi:type='xsd:integer'][.='21000']")),
            1);
  EXPECT_EQ(Count(doc.Get(), base + std::u16string(u"/psf:ScoredProperty[3][@name='ns0000:PageQZdmPaperSizeHeight']"
                                                   u"/psf:Value[.='29700']")),
            1);

  // An empty option name: an Option without a name.
  ASSERT_EQ(t.CreateFeatureWithOption(u"JobQZdmCollate", u"", {}, f.Out(), nullptr, nullptr), S_OK);
  ToRoot(t, f.Get());
  EXPECT_EQ(Count(doc.Get(), u"//psf:Feature[@name='ns0000:JobQZdmCollate']/psf:Option[not(@name)]"), 1);

  // A pointer that is not null on entry shows that the method clears its output before it refuses
  // the empty name. With the null output pointer below, that check comes first and gives
  // E_POINTER.
  IXMLDOMElement* out = reinterpret_cast<IXMLDOMElement*>(1);
  EXPECT_EQ(t.CreateFeatureWithOption(u"", u"ON", {}, &out, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(t.CreateFeatureWithOption(u"X", u"ON", std::span<const NamedValue>(), nullptr, nullptr, nullptr),
            E_POINTER);
  testing::ExpectJudgedSound(doc.Get());
}

// Runs the three value forms one after another: parameter references for the custom colour, plain
// integers for another option of the same feature, and strings for font names.
TEST(PrintTicketDocument, CustomColourAndOtherValueForms) {
  auto doc = LoadDoc(Ticket(u""));
  PrintTicketDocument t(doc.Get());
  const NamedValue rgb[] = {{"R", 255}, {"G", 0}, {"B", 128}};
  ComRef<IXMLDOMElement> f;
  ElementList inits;
  ASSERT_EQ(t.CreateFeatureWithOption(u"PageQZdmWatermarkTextFontColor", u"Custom", rgb, f.Out(), &inits, nullptr),
            S_OK);
  ToRoot(t, f.Get());
  // One ParameterInit for each component, in the order of the input, so inits[i] can be compared
  // with expected[i].
  ASSERT_EQ(inits.size(), 3u);
  const char16_t* expected[][2] = {{u"R", u"255"}, {u"G", u"0"}, {u"B", u"128"}};
  for (size_t i = 0; i < 3; ++i) {
    std::u16string s = u"ns0000:PageQZdmWatermarkTextFontColor" + std::u16string(expected[i][0]) + u"Custom";
    // The ParameterRef inside the Option and the ParameterInit in the list must carry the same
    // name. For green that is ns0000:PageQZdmWatermarkTextFontColorGCustomRef, and the value 0 is
    // written like the others.
    EXPECT_EQ(Count(doc.Get(), u"//psf:Option[@name='ns0000:Custom']/psf:ScoredProperty[@name='" + s +
                                   u"']/psf:ParameterRef[@name='" + s + u"Ref']"),
              1);
    EXPECT_EQ(Attr(inits[i], u"name"), s + u"Ref");
    EXPECT_EQ(TextOf(inits[i]), expected[i][1]);
    ToRoot(t, inits[i]);
  }
  // Any other option of the colour feature: plain integer values.
  ASSERT_EQ(t.CreateFeatureWithOption(u"PageQZdmWatermarkTextFontColor", u"Red", rgb, f.Out(), &inits, nullptr), S_OK);
  // Still the three elements of the first call. They were also appended to the root above, which
  // is why the document holds exactly three.
  EXPECT_EQ(inits.size(), 3u);  // untouched by the other form
  EXPECT_EQ(Count(doc.Get(), u"//psf:ParameterInit"), 3);
  ComRef<IXMLDOMNodeList> sps;
  // The query is relative to the feature, because this second feature is never appended to the
  // document.
  Bstr q(u"psf:Option/psf:ScoredProperty");
  ASSERT_EQ(f->selectNodes(q.Get(), sps.Out()), S_OK);
  LONG n = 0;
  sps->get_length(&n);
  EXPECT_EQ(n, 3);
  ComRef<IXMLDOMNode> first;
  sps->get_item(0, first.Out());
  // Without the custom form the name is just the feature plus the entry's name, with neither
  // "Custom" nor "Ref" behind it.
  EXPECT_EQ(Attr(first.Get(), u"name"), u"ns0000:PageQZdmWatermarkTextFontColorR");

  // Font names: the entries' names are the face texts; empty ones add nothing.
  const NamedValue faces[] = {{"DejaVu Sans", 0}, {"", 0}, {"Caf\xe9 Serif", 0}};
  ASSERT_EQ(t.CreateFeatureWithOption(u"JobQZdmPerPageSettingListElement3TabTextFontName", u"Font0002", faces,
                                      f.Out(), nullptr, nullptr),
            S_OK);
  ToRoot(t, f.Get());
  // Two matches from three entries: the empty name is skipped, and both faces share one property
  // name.
  EXPECT_EQ(Count(doc.Get(), u"//psf:ScoredProperty[@name='ns0000:JobQZdmPerPageSettingListElement3TabTextFontNameText']"
                             u"/psf:Value[@xsi:type='xsd:string']"),
            2);
  // Holds where the ANSI code page maps the byte 0xE9 to U+00E9, as Windows-1252 does.
  EXPECT_EQ(Count(doc.Get(), u"//psf:Value[.='Caf\u00e9 Serif']"), 1);
  testing::ExpectJudgedSound(doc.Get());
}

TEST(PrintTicketDocument, SeparatePageTexts) {
  auto doc = LoadDoc(Ticket(u""));
  PrintTicketDocument t(doc.Get());
  // One entry for each branch of the number test: leading digits with a tail, a minus sign, no
  // digits, a number above the 32-bit range, and an empty text.
  const NamedText texts[] = {{"Digits", "12abc"}, {"Minus", "-5"}, {"Word", "abc"}, {"Huge", "99999999999"},
                             {"Empty", ""}};
  ComRef<IXMLDOMElement> f;
  ASSERT_EQ(t.CreateFeatureWithOption(u"JobQZdmSeparatePage", u"ON", texts, f.Out(), nullptr), S_OK);
  ToRoot(t, f.Get());
  // The expected type shows which branch was taken. "12abc" is cut to the integer 12,
  // "99999999999" is held at 2147483647, and "-5" stays a string because only a digit in first
  // place makes an integer.
  struct Case {
    const char16_t* name;
    const char16_t* type;
    const char16_t* text;
  } cases[] = {
      {u"Digits", u"xsd:integer", u"12"},      {u"Minus", u"xsd:string", u"-5"},
      {u"Word", u"xsd:string", u"abc"},        {u"Huge", u"xsd:integer", u"2147483647"},
      {u"Empty", u"xsd:string", u""},
  };
  for (const Case& c : cases) {
    ComRef<IXMLDOMNode> v;
    std::u16string q = u"//psf:ScoredProperty[@name='ns0000:JobQZdmSeparatePage" + std::u16string(c.name) +
                       u"']/psf:Value";
    ASSERT_EQ(t.SelectSingleNode(q.c_str(), v.Out()), S_OK) << testing::Utf8(c.name);
    EXPECT_EQ(Attr(v.Get(), u"xsi:type"), c.type);
    EXPECT_EQ(TextOf(v.Get()), c.text);
  }
  // Texts only travel with the separate page's ON option.
  ASSERT_EQ(t.CreateFeatureWithOption(u"JobQZdmSeparatePage", u"OFF", texts, f.Out(), nullptr), S_OK);
  EXPECT_EQ(Count(doc.Get(), u"//psf:Option[@name='ns0000:OFF']/psf:ScoredProperty"), 0);
}

// Writes a parameter of each kind, checks the chain of elements by query, then reads the value
// back through GetParameterValue, so writer and reader have to agree on the names.
TEST(PrintTicketDocument, ParametersOfEveryKind) {
  auto doc = LoadDoc(Ticket(u""));
  PrintTicketDocument t(doc.Get());
  int32_t number = 150;
  // Backslashes, spaces and quotes have to come through unchanged, as a file name may hold them.
  const char16_t* wide = u"C:\\forms\\a \"b\".zip";
  const char* narrow = "Caf\xe9";
  struct Case {
    const char16_t* name;
    int kind;
    const void* value;
    const char16_t* type;
    const char16_t* text;
  } cases[] = {
      {u"JobQZdmCopies", kKindInteger, &number, u"xsd:integer", u"150"},
      {u"JobQZdmScale", kKindDecimal, &number, u"xsd:integer", u"150"},  // a decimal is written as an integer
      {u"JobQZdmSigned", kKindSigned, &number, u"xsd:integer", u"150"},
      {u"JobQZdmUnsigned", kKindUnsigned, &number, u"xsd:integer", u"150"},
      {u"JobQZdmOverlayFileName", kKindString, wide, u"xsd:string", wide},
      {u"JobQZdmWide", kKindText16, wide, u"xsd:string", wide},
      {u"JobQZdmNarrow", kKindText8, narrow, u"xsd:string", u"Caf\u00e9"},
  };
  // Both elements go under the root. The feature only names the parameter, and the reader finds
  // the value by looking for the ParameterInit of that name.
  for (const Case& c : cases) {
    ComRef<IXMLDOMElement> feature, init;
    ASSERT_EQ(t.AddParameter(c.name, c.kind, c.value, feature.Out(), init.Out()), S_OK);
    ToRoot(t, feature.Get());
    ToRoot(t, init.Get());
    std::u16string n(c.name);
    // The Option has no name and the ScoredProperty is always called "Ref"; the feature's name
    // appears again only in the ParameterRef, such as JobQZdmCopiesRef.
    EXPECT_EQ(Count(doc.Get(), u"//psf:Feature[@name='ns0000:" + n + u"']/psf:Option[not(@name)]/psf:ScoredProperty"
                                   u"[@name='ns0000:Ref']/psf:ParameterRef[@name='ns0000:" + n + u"Ref']"),
              1);
    // The reader follows the same chain back.
    int kind = 0;
    Bstr text;
    ASSERT_EQ(t.GetParameterValue(u"PrintTicket", c.name, &kind, text.Out()), S_OK) << testing::Utf8(n);
    // The kind read back comes from the type in the document, so the finer input kind is lost. The
    // four numeric kinds return as kKindInteger and the three text kinds as kKindString.
    EXPECT_EQ(kind, c.type == std::u16string(u"xsd:integer") ? kKindInteger : kKindString);
    EXPECT_EQ(std::u16string(text.Text()), c.text);
  }
  // Values below the lowest kind. Both outputs start out non-null to show that they are cleared on
  // refusal.
  for (int bad : {-1, -9, 0}) {
    IXMLDOMElement* feature = reinterpret_cast<IXMLDOMElement*>(1);
    IXMLDOMElement* init = reinterpret_cast<IXMLDOMElement*>(1);
    EXPECT_EQ(t.AddParameter(u"X", bad, &number, &feature, &init), E_INVALIDARG);
    EXPECT_EQ(feature, nullptr);
    EXPECT_EQ(init, nullptr);
  }
  IXMLDOMElement* e = nullptr;
  // The pointer test comes before either output is written, so passing the same variable twice
  // does no harm here.
  EXPECT_EQ(t.AddParameter(u"X", kKindInteger, nullptr, &e, &e), E_POINTER);
  testing::ExpectJudgedSound(doc.Get());
}

TEST(PrintTicketDocument, RemovalAndProperties) {
  // The colour has parameters for R and B but none for G, so its removal must cope with a missing
  // one. The last feature has the psk prefix and must survive, since removal works only on private
  // names.
  auto doc = LoadDoc(Ticket(
      u"<psf:Feature name='ns0000:JobQZdmPerPageSettingListElements'><psf:Option/></psf:Feature>"
      u"<psf:Feature name='ns0000:JobQZdmPerPageSettingListElement1Mode'><psf:Option/></psf:Feature>"
      u"<psf:ParameterInit name='ns0000:JobQZdmPerPageSettingListElement1PageRef'/>"
      u"<psf:Feature name='ns0000:PageQZdmWatermarkTextFontColor'><psf:Option/></psf:Feature>"
      u"<psf:ParameterInit name='ns0000:PageQZdmWatermarkTextFontColorRCustomRef'/>"
      u"<psf:ParameterInit name='ns0000:PageQZdmWatermarkTextFontColorBCustomRef'/>"
      u"<psf:Feature name='ns0000:JobQZdmOverlayFileName'><psf:Option/></psf:Feature>"
      u"<psf:ParameterInit name='ns0000:JobQZdmOverlayFileNameRef'/>"
      u"<psf:Feature name='psk:JobCopiesAllDocuments'><psf:Option/></psf:Feature>"));
  PrintTicketDocument t(doc.Get());
  // The list is removed twice and "Absent" was never there. Both give S_OK, because removing
  // nothing is not an error.
  for (const char16_t* name : {u"JobQZdmPerPageSettingListElements", u"PageQZdmWatermarkTextFontColor",
                               u"JobQZdmOverlayFileName", u"JobQZdmPerPageSettingListElements", u"Absent"})
    EXPECT_EQ(t.RemoveFeature(name), S_OK);
  // Only psk:JobCopiesAllDocuments is left. The numbered element and its parameter went with the
  // plural name, although neither was named in the loop.
  EXPECT_EQ(Count(doc.Get(), u"//psf:Feature"), 1);
  EXPECT_EQ(Count(doc.Get(), u"//psf:ParameterInit"), 0);
  EXPECT_EQ(t.RemoveFeature(u""), E_INVALIDARG);
  EXPECT_EQ(t.RemoveCapabilityFeature(nullptr), E_INVALIDARG);

  // At most one of each property, under the root.
  EXPECT_EQ(t.SetDevmodeProperty(u"QZdmPrinterName", u"First"), S_OK);
  // The second call replaces the first. The two counts below show one property under the root and
  // that its value is the later text.
  EXPECT_EQ(t.SetDevmodeProperty(u"QZdmPrinterName", u"Second"), S_OK);
  EXPECT_EQ(Count(doc.Get(), u"/psf:PrintTicket/psf:Property[@name='ns0000:QZdmPrinterName']"), 1);
  EXPECT_EQ(Count(doc.Get(), u"//psf:Property/psf:Value[.='Second'][@xsi:type='xsd:string']"), 1);
  EXPECT_EQ(t.SetDevmodeProperty(u"", u"x"), E_INVALIDARG);
  EXPECT_EQ(t.SetDevmodeProperty(u"x", u""), E_INVALIDARG);
  EXPECT_EQ(t.SetPrinterName(nullptr), E_INVALIDARG);
  EXPECT_EQ(t.SetParentProcessName(u"winword.exe"), S_OK);
  EXPECT_EQ(t.SetParentProcessName(nullptr), S_OK);  // this process's own file name
  ComRef<IXMLDOMNode> v;
  ASSERT_EQ(t.SelectSingleNode(u"//psf:Property[@name='ns0000:QZdmParentProcessName']/psf:Value", v.Out()), S_OK);
  // The expected text is the file name of the test program, so renaming the program breaks this
  // check. It also shows that the call with null replaced "winword.exe".
  EXPECT_EQ(TextOf(v.Get()), u"zemra_ptprov_test");

  // Appending to a named private feature.
  ComRef<IXMLDOMElement> sub;
  // The element stays unattached through the failed append to "Absent", so the same one can be
  // appended to JobQZdmParent afterwards.
  ASSERT_EQ(t.CreateFeature(u"JobQZdmSub", sub.Out()), S_OK);
  EXPECT_EQ(t.AppendToFeature(sub.Get(), u"Absent"), E_FAIL);
  ComRef<IXMLDOMElement> f;
  ASSERT_EQ(t.CreateFeatureWithOption(u"JobQZdmParent", u"ON", {}, f.Out(), nullptr, nullptr), S_OK);
  ToRoot(t, f.Get());
  EXPECT_EQ(t.AppendToFeature(sub.Get(), u"JobQZdmParent"), S_OK);
  EXPECT_EQ(Count(doc.Get(), u"//psf:Feature[@name='ns0000:JobQZdmParent']/psf:Feature"), 1);
  EXPECT_EQ(t.AppendToFeature(nullptr, u"JobQZdmParent"), E_FAIL);
}

// ---------------------------------------------------------------------------
// Readers

TEST(PrintTicketReaders, OptionNames) {
  // The private prefix is removed from the option's name. If it is missing, or nothing follows it,
  // the result is E_FAIL and the output still receives the full name as it stands in the ticket.
  struct Case {
    const char16_t* option;  // the Option element's name attribute (null: none)
    HRESULT result;
    const char16_t* out;
  } cases[] = {
      {u"ns0000:ISOA4", S_OK, u"ISOA4"},
      {u"ISOA4", E_FAIL, u"ISOA4"},
      {u"ns0000:", E_FAIL, u"ns0000:"},
      {u"ns0000:a&quot;b", S_OK, u"a\"b"},
  };
  for (const Case& c : cases) {
    // The name attribute is set in double quotes, so a quote inside it has to be written as
    // &quot;. The parser turns it back, and the reader returns the plain character.
    auto doc = LoadDoc(Ticket(u"<psf:Feature name='ns0000:PageQZdmPaperSize'><psf:Option name=\"" +
                              std::u16string(c.option) + u"\"/></psf:Feature>"));
    PrintTicketDocument t(doc.Get());
    Bstr out;
    EXPECT_EQ(t.GetOptionName(u"PrintTicket", u"PageQZdmPaperSize", out.Out()), c.result) << testing::Utf8(c.option);
    EXPECT_EQ(std::u16string(out.Text()), c.out);
  }
  auto doc = LoadDoc(Ticket(u"<psf:Feature name='psk:PageMediaSize'><psf:Option name='psk:ISOA4'/></psf:Feature>"));
  PrintTicketDocument t(doc.Get());
  BSTR out = nullptr;
  // The lookup is for a private feature, so the psk feature in this ticket does not count. An
  // absent feature gives S_OK with a null string; callers must test the string and not only the
  // code.
  EXPECT_EQ(t.GetOptionName(u"PrintTicket", u"PageQZdmPaperSize", &out), S_OK);  // absent: nothing read
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(t.GetOptionName(nullptr, u"X", &out), E_INVALIDARG);
  // This reader takes the keyword feature and leaves the prefix on the option's name, in contrast
  // to GetOptionName.
  EXPECT_EQ(t.GetPrefixedOptionName(u"PrintTicket", u"PageMediaSize", u"psk:", &out), S_OK);
  EXPECT_EQ(std::u16string(out), u"psk:ISOA4");
  SysFreeString(out);
}

// Puts the same typed value in four places of one ticket and reads each with its own reader, so
// one table covers them all. The parameter readers and the scored property readers differ on an
// empty value and on an unhandled type, hence the two result columns.
TEST(PrintTicketReaders, TypedValues) {
  struct Case {
    const char16_t* type;
    const char16_t* text;
    int kind;
    HRESULT paramResult;    // GetParameterValue
    const char16_t* paramOut;
    // For a boolean both groups give S_OK with kind 0, but the parameter readers leave the old
    // text and the option reader returns none. For an empty integer the parameter readers succeed
    // and keep the old text, while the scored readers fail. A type that ends at its colon fails in
    // both groups.
    HRESULT scoredResult;   // GetOptionParameterValue
  } cases[] = {
      {u"xsd:integer", u"150", kKindInteger, S_OK, u"150", S_OK},
      {u"integer", u"150", kKindInteger, S_OK, u"150", S_OK},  // no colon in the type
      {u"xsd:decimal", u"1.5", kKindDecimal, S_OK, u"1.5", S_OK},
      {u"xsd:string", u"a b", kKindString, S_OK, u"a b", S_OK},
      {u"xsd:boolean", u"true", 0, S_OK, u"old", S_OK},
      {u"xsd:integer", u"", kKindInteger, S_OK, u"old", E_FAIL},
      {u"xsd:", u"1", 0, E_FAIL, u"old", E_FAIL},  // nothing after the colon
  };
  for (const Case& c : cases) {
    std::u16string value = u"<psf:Value xsi:type='" + std::u16string(c.type) + u"'>" + c.text + u"</psf:Value>";
    auto doc = LoadDoc(Ticket(
        u"<psf:Feature name='ns0000:PageQZdmScaling'><psf:Option name='ns0000:Manual'>"
        u"<psf:ScoredProperty name='ns0000:Ref'><psf:ParameterRef name='ns0000:PageQZdmScalingRef'/>"
        u"</psf:ScoredProperty><psf:ScoredProperty name='ns0000:PageQZdmScalingScale'>" + value +
        u"</psf:ScoredProperty></psf:Option></psf:Feature>"
        u"<psf:ParameterInit name='ns0000:PageQZdmScalingRef'>" + value + u"</psf:ParameterInit>"
        u"<psf:ParameterInit name='psk:JobCopiesAllDocuments'>" + value + u"</psf:ParameterInit>"
        u"<psf:Feature name='psk:PageMediaSize'><psf:ScoredProperty name='psk:MediaSizeWidth'>" + value +
        u"</psf:ScoredProperty></psf:Feature>"));
    PrintTicketDocument t(doc.Get());
    int kind = 99;
    // The string starts with a text and is passed by Holder(), so the check can tell an output
    // left alone from one that was written.
    Bstr out(u"old");
    EXPECT_EQ(t.GetParameterValue(u"PrintTicket", u"PageQZdmScaling", &kind, out.Holder()), c.paramResult)
        << testing::Utf8(c.type);
    if (c.paramResult == S_OK) {
      EXPECT_EQ(kind, c.kind);
    }
    EXPECT_EQ(std::u16string(out.Text()), c.paramOut);
    Bstr kw(u"old");
    EXPECT_EQ(t.GetKeywordParameterValue(u"PrintTicket", u"JobCopiesAllDocuments", &kind, kw.Holder()),
              c.paramResult);
    EXPECT_EQ(std::u16string(kw.Text()), c.paramOut);
    Bstr scored;
    // Reset to a number that is no expected kind, so a value left over from the reads above cannot
    // satisfy the check.
    kind = 99;
    EXPECT_EQ(t.GetOptionParameterValue(u"PageQZdmScaling", u"Manual", u"PageQZdmScalingScale", scored.Out(), &kind),
              c.scoredResult);
    if (c.scoredResult == S_OK) {
      EXPECT_EQ(kind, c.kind);
      // Kind 0 stands for the type the reader does not handle, here the boolean, and then no text
      // is returned.
      EXPECT_EQ(std::u16string(scored.Text()), c.kind ? c.text : u"");
    }
    Bstr keyword;
    EXPECT_EQ(t.GetKeywordScoredPropertyValue(u"PageMediaSize", u"MediaSizeWidth", keyword.Out(), &kind),
              c.scoredResult);
  }
}

// In an empty ticket the readers must report absence without touching kind or text. Both are set
// once and checked after five calls, so a write by any one of these would show.
TEST(PrintTicketReaders, AbsenceAndArguments) {
  auto doc = LoadDoc(Ticket(u""));
  PrintTicketDocument t(doc.Get());
  int kind = 7;
  Bstr out(u"old");
  EXPECT_EQ(t.GetParameterValue(u"PrintTicket", u"PageQZdmScaling", &kind, out.Holder()), S_FALSE);
  EXPECT_EQ(t.GetScoredParameterValue(u"JobQZdmX", &kind, out.Holder()), S_FALSE);
  EXPECT_EQ(t.GetOptionParameterValue(u"A", u"B", u"C", out.Holder(), &kind), S_FALSE);
  EXPECT_EQ(t.GetKeywordScoredPropertyValue(u"A", u"B", out.Holder(), &kind), S_FALSE);
  // The keyword parameter reader differs from the rest: an absent parameter gives E_POINTER and
  // not S_FALSE.
  EXPECT_EQ(t.GetKeywordParameterValue(u"PrintTicket", u"JobCopiesAllDocuments", &kind, out.Holder()), E_POINTER);
  EXPECT_EQ(kind, 7);
  EXPECT_EQ(std::u16string(out.Text()), u"old");
  EXPECT_EQ(t.GetParameterValue(u"PrintTicket", nullptr, &kind, out.Holder()), E_INVALIDARG);
  EXPECT_EQ(t.GetOptionParameterValue(u"A", u"", u"C", out.Holder(), &kind), E_INVALIDARG);
  // An empty keyword name gives E_FAIL, while the private readers above answer a missing name with
  // E_INVALIDARG.
  EXPECT_EQ(t.GetKeywordScoredPropertyValue(u"", u"B", out.Holder(), &kind), E_FAIL);
}

// With a prefix given, it must stand at the very start and leave something behind it. In the
// namespace form the cut is at the first colon, so "a:b:c" becomes "b:c", and a text without a
// colon passes unchanged. A refused text is left as it was.
TEST(PrintTicketReaders, StripPrefixes) {
  struct Case {
    const char16_t* text;
    const char16_t* prefix;  // null: the namespace form
    HRESULT result;
    const char16_t* left;
  } cases[] = {
      {u"ns0000:ISOA4", u"ns0000:", S_OK, u"ISOA4"},   {u"ISOA4", u"ns0000:", E_FAIL, u"ISOA4"},
      {u"ns0000:", u"ns0000:", E_FAIL, u"ns0000:"},    {u"xns0000:A", u"ns0000:", E_FAIL, u"xns0000:A"},
      {u"", u"ns0000:", E_INVALIDARG, u""},            {u"A", u"", E_INVALIDARG, u"A"},
      {u"xsd:integer", nullptr, S_OK, u"integer"},     {u"integer", nullptr, S_OK, u"integer"},
      {u"a:b:c", nullptr, S_OK, u"b:c"},               {u"xsd:", nullptr, E_FAIL, u"xsd:"},
  };
  for (const Case& c : cases) {
    BSTR b = SysAllocString(c.text);
    // The string is passed by address because the function may put another one in its place. The
    // test frees whatever b holds afterwards.
    HRESULT hr = c.prefix ? StripNamePrefix(&b, c.prefix) : StripNamespacePrefix(&b);
    EXPECT_EQ(hr, c.result) << testing::Utf8(c.text);
    EXPECT_EQ(std::u16string(b ? b : u""), c.left);
    SysFreeString(b);
  }
  EXPECT_EQ(StripNamespacePrefix(nullptr), E_INVALIDARG);
}

// ---------------------------------------------------------------------------
// Whole tickets and bad input

// Every feature of every keyword map with its first option, values, a
// custom colour and parameters: the written ticket passes both judges and
// reads back option for option.
TEST(PrintTicketDocument, FullTicketIsJudgedSoundAndReadsBack) {
  auto doc = LoadDoc(Ticket(u""));
  PrintTicketDocument t(doc.Get());
  std::vector<std::pair<std::u16string, std::u16string>> written;
  for (const KeywordSection& s : kKeywordSections) {
    // A section ends at its limit or at a row with an empty name, whichever comes first.
    for (size_t i = 0; i < s.limit && *s.rows[i].name; ++i) {
      if (!IsKeywordHeader(s.rows[i])) continue;
      std::u16string feature = Wide(s.rows[i].name);
      const KeywordMapRow& next = s.rows[i + 1];
      // The row after a header is its first option. If that row is another header or the end of
      // the table, the feature has no option and is written with a nameless Option.
      std::u16string option = *next.name && !IsKeywordHeader(next) ? Wide(next.name) : u"";
      const NamedValue values[] = {{"Value", next.value}};
      ComRef<IXMLDOMElement> f;
      // Each feature also gets a device name with a namespace placeholder, so the judges see that
      // form next to every feature of the maps.
      ASSERT_EQ(t.CreateFeatureWithOption(feature.c_str(), option.c_str(), values, f.Out(), nullptr,
                                          u"%s{NS(qzpsd)}Device"),
                S_OK);
      ToRoot(t, f.Get());
      // Kept for the second loop, which reads only after the whole ticket is written. Reading
      // takes the first feature of a name, so the check depends on names not repeating with
      // different options.
      written.emplace_back(feature, option);
    }
  }
  int32_t copies = 3;
  ComRef<IXMLDOMElement> pf, pi;
  ASSERT_EQ(t.AddParameter(u"JobQZdmCopies", kKindInteger, &copies, pf.Out(), pi.Out()), S_OK);
  ToRoot(t, pf.Get());
  ToRoot(t, pi.Get());
  ASSERT_EQ(t.SetDevmodeProperty(u"QZdmPrinterName", u"Office"), S_OK);
  testing::ExpectJudgedSound(doc.Get());
  for (const auto& [feature, option] : written) {
    Bstr out;
    HRESULT hr = t.GetOptionName(u"PrintTicket", feature.c_str(), out.Out());
    if (option.empty()) {
      // The feature is there, but its Option has no name to strip. This differs from an absent
      // feature, which gives S_OK and no string.
      EXPECT_EQ(hr, E_INVALIDARG) << testing::Utf8(feature);  // an Option without a name
    } else {
      EXPECT_EQ(hr, S_OK) << testing::Utf8(feature);
      EXPECT_EQ(std::u16string(out.Text()), option) << testing::Utf8(feature);
    }
  }
}

// Options read feature after feature follow the document, also when it is
// changed between the reads without this object: features removed, renamed,
// added, nested, repeated.
TEST(PrintTicketReaders, OptionNamesFollowTheDocument) {
  // The layout holds the hard cases. C sits inside B and before B's own Option, so B must answer
  // B1 and not C1. D occurs as a feature, nested in itself, and once more later; D0 is the first
  // Option in document order that belongs to a D. E has no Option.
  auto doc = LoadDoc(Ticket(
      u"<psf:Feature name='ns0000:A'><psf:Option name='ns0000:A1'/></psf:Feature>"
      u"<psf:Feature name='ns0000:B'><psf:Feature name='ns0000:C'><psf:Option name='ns0000:C1'/></psf:Feature>"
      u"<psf:Option name='ns0000:B1'/></psf:Feature>"
      u"<psf:Feature name='ns0000:D'><psf:Feature name='ns0000:D'><psf:Option name='ns0000:D0'/></psf:Feature>"
      u"<psf:Option name='ns0000:D1'/></psf:Feature>"
      u"<psf:Feature name='ns0000:D'><psf:Option name='ns0000:D2'/></psf:Feature>"
      u"<psf:Feature name='ns0000:E'/>"));
  PrintTicketDocument t(doc.Get());
  struct Case {
    const char16_t* feature;
    const char16_t* option;  // null: none found, the output untouched
  };
  auto readAll = [&](std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      // Out() drops the starting text, so the string is empty when the reader writes nothing. That
      // is why a null option is compared with an empty text.
      Bstr out(u"untouched");
      EXPECT_EQ(t.GetOptionName(u"PrintTicket", c.feature, out.Out()), S_OK) << testing::Utf8(c.feature);
      EXPECT_EQ(std::u16string(out.Text()), c.option ? c.option : u"") << testing::Utf8(c.feature);
    }
  };
  // Twice: the second round reads what the first one learned.
  for (int round = 0; round < 2; ++round)
    readAll({{u"A", u"A1"}, {u"B", u"B1"}, {u"C", u"C1"}, {u"D", u"D0"}, {u"E", nullptr}, {u"Z", nullptr}});

  // Changes made on the document itself.
  ComRef<IXMLDOMNode> a, b, e, root;
  ASSERT_EQ(t.SelectSingleNode(u"//psf:Feature[@name='ns0000:A']", a.Out()), S_OK);
  // Goes through the DOM and not through a method of t, so t gets no notice that the feature is
  // gone.
  ASSERT_EQ(RemoveNodeFromParent(a.Get()), S_OK);
  ASSERT_EQ(t.SelectSingleNode(u"//psf:Feature[@name='ns0000:B']", b.Out()), S_OK);
  ComRef<IXMLDOMElement> be;
  ASSERT_EQ(b.As(IID_IXMLDOMElement, &be), S_OK);
  VARIANT renamed;
  VariantInit(&renamed);
  renamed.vt = VT_BSTR;
  renamed.bstrVal = SysAllocString(u"ns0000:X");
  // Renaming B to X keeps its children. Afterwards B must not be found, X must answer B1, and the
  // nested C must still answer C1.
  ASSERT_EQ(be->setAttribute(Bstr(u"name").Get(), renamed), S_OK);
  // setAttribute does not take over the string in the VARIANT, so it has to be freed here.
  VariantClear(&renamed);
  ComRef<IXMLDOMElement> option;
  ASSERT_EQ(t.CreateOption(u"E1", option.Out()), S_OK);
  ASSERT_EQ(t.SelectSingleNode(u"//psf:Feature[@name='ns0000:E']", e.Out()), S_OK);
  ComRef<IXMLDOMNode> added;
  // E was read before as a feature without an Option. It must now answer E1, so an earlier empty
  // answer may not stick.
  ASSERT_EQ(e->appendChild(option.Get(), added.Out()), S_OK);
  ComRef<IXMLDOMElement> again;
  ASSERT_EQ(t.CreateFeatureWithOption(u"A", u"A9", {}, again.Out(), nullptr, nullptr), S_OK);
  ASSERT_EQ(t.SelectSingleNode(u"/psf:PrintTicket", root.Out()), S_OK);
  // The new A is appended with the plain DOM call instead of AppendToRoot. A was removed above, so
  // the expected A9 can only come from this new element.
  ASSERT_EQ(root->appendChild(again.Get(), added.Out()), S_OK);
  for (int round = 0; round < 2; ++round)
    readAll({{u"A", u"A9"}, {u"B", nullptr}, {u"X", u"B1"}, {u"C", u"C1"}, {u"E", u"E1"}});
}

// Parameter and scored values read after the option readers learned the
// features answer as a fresh reader does, also after the document changed
// without this object.
TEST(PrintTicketReaders, ValuesBelowLearnedFeaturesFollowTheDocument) {
  // Builds an Option with one string value under the fixed property name S, the name readAll asks
  // for.
  auto scored = [](const char16_t* option, const char16_t* text) {
    return u"<psf:Option name='ns0000:" + std::u16string(option) +
           u"'><psf:ScoredProperty name='ns0000:S'><psf:Value xsi:type='xsd:string'>" + text +
           u"</psf:Value></psf:ScoredProperty></psf:Option>";
  };
  auto doc = LoadDoc(Ticket(
      u"<psf:Feature name='ns0000:P'><psf:Option><psf:ScoredProperty name='ns0000:Ref'>"
      u"<psf:ParameterRef name='ns0000:PRef'/></psf:ScoredProperty></psf:Option></psf:Feature>"
      u"<psf:ParameterInit name='ns0000:PRef'><psf:Value xsi:type='xsd:integer'>7</psf:Value></psf:ParameterInit>"
      u"<psf:Feature name='ns0000:Q'>" + scored(u"O", u"q1") + scored(u"O2", u"q2") + u"</psf:Feature>"
      u"<psf:Feature name='ns0000:D'>" + scored(u"O", u"d1") + u"</psf:Feature>"
      u"<psf:Feature name='ns0000:D'>" + scored(u"O", u"d2") + u"</psf:Feature>"));
  PrintTicketDocument learned(doc.Get());
  Bstr option;
  // Reading one option first makes this object learn the features, so the value reads below start
  // from that state.
  ASSERT_EQ(learned.GetOptionName(u"PrintTicket", u"Q", option.Out()), S_OK);
  EXPECT_EQ(std::u16string(option.Text()), u"O");
  struct Case {
    const char16_t* feature;
    const char16_t* option;  // null: the parameter reader
    const char16_t* text;    // null: nothing found
  };
  auto readAll = [&](std::initializer_list<Case> cases) {
    // Made anew for each round, so it knows only the present document. Both objects run through
    // the same cases, and a difference between them points to something remembered too long.
    PrintTicketDocument fresh(doc.Get());
    for (const Case& c : cases) {
      for (PrintSchemaDocument* t : {static_cast<PrintSchemaDocument*>(&learned),
                                     static_cast<PrintSchemaDocument*>(&fresh)}) {
        int kind = 0;
        Bstr out;
        HRESULT hr = c.option ? t->GetOptionParameterValue(c.feature, c.option, u"S", out.Out(), &kind)
                              : t->GetParameterValue(u"PrintTicket", c.feature, &kind, out.Out());
        EXPECT_EQ(hr, c.text ? S_OK : S_FALSE) << testing::Utf8(c.feature);
        EXPECT_EQ(std::u16string(out.Text()), c.text ? c.text : u"") << testing::Utf8(c.feature);
      }
    }
  };
  // Both D features have an option O, and the first one in the document wins with d1. Z is asked
  // for while it does not exist yet, so its later appearance after the rename is tested against an
  // earlier miss.
  readAll({{u"P", nullptr, u"7"}, {u"Q", u"O", u"q1"}, {u"Q", u"O2", u"q2"}, {u"Q", u"none", nullptr},
           {u"D", u"O", u"d1"}, {u"Z", u"O2", nullptr}});
  // The reference removed and the feature renamed on the document itself.
  ComRef<IXMLDOMNode> ref, q;
  ASSERT_EQ(learned.SelectSingleNode(u"//psf:ParameterRef", ref.Out()), S_OK);
  // Without the ParameterRef the chain for P is broken. The value 7 still stands in the
  // ParameterInit, but the reader must report nothing found.
  ASSERT_EQ(RemoveNodeFromParent(ref.Get()), S_OK);
  ASSERT_EQ(learned.SelectSingleNode(u"//psf:Feature[@name='ns0000:Q']", q.Out()), S_OK);
  ComRef<IXMLDOMElement> qe;
  ASSERT_EQ(q.As(IID_IXMLDOMElement, &qe), S_OK);
  VARIANT renamed;
  VariantInit(&renamed);
  renamed.vt = VT_BSTR;
  renamed.bstrVal = SysAllocString(u"ns0000:Z");
  ASSERT_EQ(qe->setAttribute(Bstr(u"name").Get(), renamed), S_OK);
  VariantClear(&renamed);
  // What was read under Q is now found under Z, and Q gives nothing. D was not touched and has to
  // answer as before.
  readAll({{u"P", nullptr, nullptr}, {u"Q", u"O2", nullptr}, {u"Z", u"O2", u"q2"}, {u"D", u"O", u"d1"}});
}

// Tickets from outside: the private namespace under a foreign prefix, as
// the default namespace, option names with quotes, and a very large ticket.
TEST(PrintTicketReaders, TicketsFromOutside) {
  {
    // The ticket binds the private namespace to zz, so the reader has to take the prefix from the
    // declaration instead of assuming ns0000.
    auto doc = LoadDoc(Ticket(u"<psf:Feature name='zz:JobQZdmCollate'><psf:Option name='zz:ON'/></psf:Feature>",
                              u"xmlns:zz"));
    PrintTicketDocument t(doc.Get());
    Bstr out;
    EXPECT_EQ(t.GetOptionName(u"PrintTicket", u"JobQZdmCollate", out.Out()), S_OK);
    EXPECT_EQ(std::u16string(out.Text()), u"ON");
  }
  {
    // The default namespace cannot be read: the fallback prefix finds none
    // of the bare names, and nothing is read.
    auto doc = LoadDoc(Ticket(u"<psf:Feature name='JobQZdmCollate'><psf:Option name='ON'/></psf:Feature>", u"xmlns"));
    PrintTicketDocument t(doc.Get());
    EXPECT_EQ(std::u16string(t.DevmodePrefix()), u"ns0000:");
    BSTR out = nullptr;
    EXPECT_EQ(t.GetOptionName(u"PrintTicket", u"JobQZdmCollate", &out), S_OK);
    EXPECT_EQ(out, nullptr);
    // The namespace is already declared as the default one, and adding ns0000 for it is refused.
    EXPECT_EQ(t.DeclareNamespace(kDevmodeNamespace, u"ns0000"), E_FAIL);
  }
  {
    // Quotes in option names: the name is matched as text.
    auto doc = LoadDoc(Ticket(
        u"<psf:Feature name='ns0000:F'><psf:Option name='ns0000:a&quot;] | //*[@name=&quot;x'>"
        u"<psf:ScoredProperty name='ns0000:S'><psf:Value xsi:type='xsd:string'>hit</psf:Value></psf:ScoredProperty>"
        u"</psf:Option></psf:Feature>"
        u"<psf:Feature name='ns0000:G'><psf:Option name='ns0000:x'><psf:ScoredProperty name='ns0000:S'>"
        u"<psf:Value xsi:type='xsd:string'>wrong</psf:Value></psf:ScoredProperty></psf:Option></psf:Feature>"));
    PrintTicketDocument t(doc.Get());
    int kind = 0;
    Bstr out;
    // Pasted unescaped into a query, this name would close the predicate and select option x of
    // feature G as well. The text "hit" shows that it was compared as a name; "wrong" would mean
    // it ran as XPath.
    EXPECT_EQ(t.GetOptionParameterValue(u"F", u"a\"] | //*[@name=\"x", u"S", out.Out(), &kind), S_OK);
    EXPECT_EQ(std::u16string(out.Text()), u"hit");
    Bstr none;
    // One character shorter than the real name, so only an exact comparison gives S_FALSE.
    EXPECT_EQ(t.GetOptionParameterValue(u"F", u"a\"] | //*[@name=\"", u"S", none.Out(), &kind), S_FALSE);
    // Holds both kinds of quote, which a single XPath 1.0 string literal cannot express. The
    // reader must still answer that nothing was found instead of failing on the query.
    EXPECT_EQ(t.GetOptionParameterValue(u"F", u"it's \"odd\"", u"S", none.Out(), &kind), S_FALSE);
  }
  {
    // A large ticket: 20000 features, found and removed by name.
    std::u16string body;
    for (int i = 0; i < 20000; ++i)
      body += u"<psf:Feature name='ns0000:JobQZdmF" + Wide(std::to_string(i).c_str()) +
              u"'><psf:Option name='ns0000:ON'/></psf:Feature>";
    auto doc = LoadDoc(Ticket(body));
    PrintTicketDocument t(doc.Get());
    Bstr out;
    // The last of the 20000 features, so the lookup has to get through the whole ticket.
    EXPECT_EQ(t.GetOptionName(u"PrintTicket", u"JobQZdmF19999", out.Out()), S_OK);
    EXPECT_EQ(std::u16string(out.Text()), u"ON");
    EXPECT_EQ(t.RemoveFeaturesContaining(u"JobQZdmF1"), S_FALSE);
    // The text matches each number that begins with 1: 1 of one digit, 10 of two, 100 of three,
    // 1000 of four and 10000 of five, together 11111. That leaves 8889 features.
    EXPECT_EQ(Count(doc.Get(), u"//psf:Feature"), 20000 - 11111);
  }
}

}  // namespace
}  // namespace zemra::ptprov
