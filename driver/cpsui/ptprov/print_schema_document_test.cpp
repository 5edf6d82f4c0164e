/*
 * Checks the print-schema wrapper against small tickets parsed from strings. A test loads a
 * document, puts a PrintTicketDocument on it and calls its methods; the effect is then judged by
 * the returned HRESULT, by the learned prefixes, and by querying or reading the DOM itself. The
 * wrapper learns its prefixes at construction, so a test that needs other declarations loads
 * another document and makes another wrapper. Several tests reuse one document, so their later
 * checks depend on what earlier calls changed in it. The exact success code matters here: S_FALSE
 * passes a SUCCEEDED test but can mean that nothing was found.
 */
#include "print_schema_document.h"

#include <gtest/gtest.h>

#include <functional>

#include "ptprov_test_util.h"

namespace zemra::ptprov {
namespace {

using testing::Attr;
using testing::Count;
using testing::LoadDoc;
using testing::TextOf;
using testing::Ticket;

// Turns the constructor's exception into a plain HRESULT, so that the tests can compare it like
// any other result. S_OK means that construction did not throw; the wrapper itself is gone again
// when the try block ends.
HRESULT ConstructionFailure(IXMLDOMDocument2* doc) {
  try {
    PrintTicketDocument t(doc);
  } catch (const CXDException& e) {
    return e.hr;
  }
  return S_OK;
}

TEST(PrintSchemaDocument, LearnsThePrefixesTheDocumentDeclares) {
  // An empty expected prefix stands for a namespace that the document does not declare under a
  // usable prefix. A learned prefix includes its colon, so the code can put it straight before a
  // local name.
  struct Case {
    std::u16string xml;
    const char16_t* framework;
    const char16_t* devmode;
    const char16_t* varnock;
  } cases[] = {
      {Ticket(u""), u"psf:", u"ns0000:", u""},
      {Ticket(u"", u"xmlns:ns0001"), u"psf:", u"ns0001:", u""},
      {Ticket(u"", u""), u"psf:", u"", u""},            // not declared: names go bare
      {Ticket(u"", u"xmlns"), u"psf:", u"ns0000:", u""},  // a default namespace cannot be read
      {u"<p:PrintTicket xmlns:p='" + std::u16string(kPrintSchemaFrameworkNamespace) + u"' xmlns:qz9='" +
           kVarnockNamespace + u"' xmlns:d='" + kDevmodeNamespace + u"'/>",
       u"p:", u"d:", u"qz9:"},
      // A document element of the root's name in another namespace is not
      // the root: the framework root inside it declares the prefixes.
      {u"<x:PrintTicket xmlns:x='urn:other'><psf:PrintTicket xmlns:psf='" +
           std::u16string(kPrintSchemaFrameworkNamespace) + u"' xmlns:ns0002='" + kDevmodeNamespace +
           u"'/></x:PrintTicket>",
       u"psf:", u"ns0002:", u""},
      // Nor is a framework element of another name; the inner root does not
      // declare the framework namespace itself.
      {u"<psf:PrintCapabilities xmlns:psf='" + std::u16string(kPrintSchemaFrameworkNamespace) +
           u"'><psf:PrintTicket xmlns:ns0003='" + kDevmodeNamespace + u"'/></psf:PrintCapabilities>",
       u"", u"ns0003:", u""},
  };
  for (const Case& c : cases) {
    // Each row needs its own document and wrapper, because the prefixes are learned while the
    // wrapper is constructed.
    auto doc = LoadDoc(c.xml);
    PrintTicketDocument t(doc.Get());
    EXPECT_EQ(std::u16string(t.FrameworkPrefix()), c.framework);
    EXPECT_EQ(std::u16string(t.DevmodePrefix()), c.devmode);
    EXPECT_EQ(std::u16string(t.VarnockPrefix()), c.varnock);
  }
  // The standard prefixes of a full ticket.
  auto doc = LoadDoc(Ticket(u""));
  PrintTicketDocument t(doc.Get());
  EXPECT_EQ(std::u16string(t.KeywordsPrefix()), u"psk:");
  EXPECT_EQ(std::u16string(t.SchemaPrefix()), u"xsd:");
  EXPECT_EQ(std::u16string(t.SchemaInstancePrefix()), u"xsi:");
  // The holder starts with a text, so the check after the call shows that the getter replaced it
  // and did not merely leave a prefix there.
  Bstr dm(u"stale");
  EXPECT_EQ(t.GetDevmodePrefix(dm.Holder()), S_OK);
  EXPECT_EQ(std::u16string(dm.Text()), u"ns0000:");
  EXPECT_EQ(t.GetKeywordsPrefix(nullptr), E_POINTER);

  EXPECT_EQ(ConstructionFailure(nullptr), E_PENDING);
  // A public namespace declared as the default namespace names no prefix:
  // the framework's elements are then written without one.
  auto odd = LoadDoc(u"<psf:PrintTicket xmlns:psf='" + std::u16string(kPrintSchemaFrameworkNamespace) +
                     u"' xmlns='" + kPrintSchemaKeywordsNamespace + u"'/>");
  EXPECT_EQ(ConstructionFailure(odd.Get()), S_OK);
  auto plain = LoadDoc(u"<PrintTicket xmlns='" + std::u16string(kPrintSchemaFrameworkNamespace) + u"'/>");
  // With the framework namespace as the default one, the learned prefix is empty, but a new
  // element must still lie in that namespace. The URI is read back because the bare element name
  // could not show the difference.
  PrintTicketDocument p(plain.Get());
  EXPECT_EQ(std::u16string(p.FrameworkPrefix()), u"");
  ComRef<IXMLDOMElement> feature;
  ASSERT_EQ(p.CreateFeature(u"X", feature.Out()), S_OK);
  Bstr ns;
  ASSERT_EQ(feature->get_namespaceURI(ns.Out()), S_OK);
  EXPECT_EQ(std::u16string(ns.Text()), kPrintSchemaFrameworkNamespace);
}

TEST(PrintSchemaDocument, BuildsElementsWithTheLearnedPrefixes) {
  auto doc = LoadDoc(Ticket(u"", u"xmlns:ns0001"));
  PrintTicketDocument t(doc.Get());
  // Pointers to members let builders of the same signature share one loop. The rows fix which
  // prefix goes into the name: the private one for most builders, while CreateProperty gives psk
  // to DisplayName and psf to SelectionType. An option may have an empty name and then gets no
  // name attribute at all, not a bare "ns0001:".
  struct Case {
    HRESULT (PrintSchemaDocument::*make)(const WCHAR*, IXMLDOMElement**);
    const char16_t* name;
    const char16_t* tag;
    const char16_t* nameAttr;
  } cases[] = {
      {&PrintSchemaDocument::CreateFeature, u"JobQZdmCollate", u"psf:Feature", u"ns0001:JobQZdmCollate"},
      {&PrintSchemaDocument::CreateOption, u"ON", u"psf:Option", u"ns0001:ON"},
      {&PrintSchemaDocument::CreateOption, u"", u"psf:Option", u"<null>"},
      {&PrintSchemaDocument::CreateParameterRef, u"XRef", u"psf:ParameterRef", u"ns0001:XRef"},
      {&PrintSchemaDocument::CreateParameterInit, u"XRef", u"psf:ParameterInit", u"ns0001:XRef"},
      {&PrintSchemaDocument::CreateParameterDef, u"XRef", u"psf:ParameterDef", u"ns0001:XRef"},
      {&PrintSchemaDocument::CreateScoredProperty, u"Ref", u"psf:ScoredProperty", u"ns0001:Ref"},
      {&PrintSchemaDocument::CreateProperty, u"DisplayName", u"psf:Property", u"psk:DisplayName"},
      {&PrintSchemaDocument::CreateProperty, u"SelectionType", u"psf:Property", u"psf:SelectionType"},
  };
  for (const Case& c : cases) {
    ComRef<IXMLDOMElement> e;
    // A failed build has to end the test here, since the following lines call through the element.
    ASSERT_EQ((t.*c.make)(c.name, e.Out()), S_OK) << testing::Utf8(c.name);
    Bstr tag;
    e->get_nodeName(tag.Out());
    EXPECT_EQ(std::u16string(tag.Text()), c.tag);
    EXPECT_EQ(Attr(e.Get(), u"name"), c.nameAttr);
    // The tag text alone does not prove the binding: "psf:Feature" could be the name of a node
    // that lies in no namespace.
    Bstr uri;
    e->get_namespaceURI(uri.Out());
    EXPECT_EQ(std::u16string(uri.Text()), kPrintSchemaFrameworkNamespace);
  }
  // Argument errors: a null output, an empty name.
  IXMLDOMElement* e = reinterpret_cast<IXMLDOMElement*>(1);
  EXPECT_EQ(t.CreateFeature(u"", &e), E_INVALIDARG);
  EXPECT_EQ(e, nullptr);
  // The code for a null output differs between builders: CreateFeature answers E_POINTER, while
  // CreateOption and CreateIntegerValue answer E_INVALIDARG. A caller that compares exact codes
  // depends on this difference.
  EXPECT_EQ(t.CreateFeature(u"X", nullptr), E_POINTER);
  EXPECT_EQ(t.CreateOption(u"X", nullptr), E_INVALIDARG);
  EXPECT_EQ(t.CreateScoredProperty(nullptr, &e), E_INVALIDARG);
  EXPECT_EQ(t.CreatePropertyInNamespace(u"X", u"", &e), E_INVALIDARG);
  EXPECT_EQ(t.CreateQNameValue(u"", &e), E_INVALIDARG);
  EXPECT_EQ(t.CreateDecimalValue(1.0f, -1, &e), E_INVALIDARG);
  EXPECT_EQ(t.CreateIntegerValue(1, nullptr), E_INVALIDARG);

  // A namespace the document declares names the property with its prefix;
  // one it does not falls back to the Devmode prefix.
  ComRef<IXMLDOMElement> p;
  ASSERT_EQ(t.CreatePropertyInNamespace(u"Width", kPrintSchemaKeywordsNamespace, p.Out()), S_OK);
  EXPECT_EQ(Attr(p.Get(), u"name"), u"psk:Width");
  ASSERT_EQ(t.CreatePropertyInNamespace(u"Width", u"urn:elsewhere", p.Out()), S_OK);
  EXPECT_EQ(Attr(p.Get(), u"name"), u"ns0001:Width");
}

TEST(PrintSchemaDocument, TypedValues) {
  auto doc = LoadDoc(Ticket(u""));
  PrintTicketDocument t(doc.Get());
  // The value builders take different arguments, so each row wraps its call in a function of the
  // output alone. For decimals the second argument is the number of digits after the point: 1.5
  // with 2 gives "1.50", and 2.25 with 0 gives "2" without a point. The string row has markup
  // characters that must come back as plain text.
  struct Case {
    std::function<HRESULT(IXMLDOMElement**)> make;
    const char16_t* type;
    const char16_t* text;
  } cases[] = {
      {[&](IXMLDOMElement** e) { return t.CreateIntegerValue(-21000, e); }, u"xsd:integer", u"-21000"},
      {[&](IXMLDOMElement** e) { return t.CreateStringValue(u"a<b&c", e); }, u"xsd:string", u"a<b&c"},
      {[&](IXMLDOMElement** e) { return t.CreateDecimalValue(1.5f, 2, e); }, u"xsd:decimal", u"1.50"},
      {[&](IXMLDOMElement** e) { return t.CreateDecimalValue(2.25f, 0, e); }, u"xsd:decimal", u"2"},
      {[&](IXMLDOMElement** e) { return t.CreateQNameValue(u"psk:ISOA4", e); }, u"xsd:QName", u"psk:ISOA4"},
  };
  for (const Case& c : cases) {
    ComRef<IXMLDOMElement> e;
    ASSERT_EQ(c.make(e.Out()), S_OK);
    EXPECT_EQ(Attr(e.Get(), u"xsi:type"), c.type);
    EXPECT_EQ(TextOf(e.Get()), c.text);
    Bstr name;
    e->get_nodeName(name.Out());
    EXPECT_EQ(std::u16string(name.Text()), u"psf:Value");
  }
}

TEST(PrintSchemaDocument, SelectsAndAppends) {
  auto doc = LoadDoc(Ticket(u"<psf:Feature name='ns0000:PageQZdm'/>"));
  PrintTicketDocument t(doc.Get());
  ComRef<IXMLDOMNode> node;
  // A match gives S_OK and no match gives S_FALSE, which is still a success code. Callers have to
  // compare with S_OK before they use the node.
  EXPECT_EQ(t.SelectSingleNode(u"//psf:Feature", node.Out()), S_OK);
  EXPECT_EQ(t.SelectSingleNode(u"//psf:Option", node.Out()), S_FALSE);
  EXPECT_EQ(t.SelectSingleNode(u"", node.Out()), E_INVALIDARG);
  EXPECT_EQ(t.SelectSingleNode(u"x", nullptr), E_POINTER);
  // A prefix unknown to the selection is a failure, not an empty result. Any failure code is
  // accepted here.
  EXPECT_TRUE(FAILED(t.SelectSingleNode(u"//undeclared:Feature", node.Out())));

  // The private container feature when there is one, else the root.
  ComRef<IXMLDOMElement> container;
  ASSERT_EQ(t.GetFeatureContainer(container.Out(), TRUE), S_OK);
  EXPECT_EQ(Attr(container.Get(), u"name"), u"ns0000:PageQZdm");
  auto plain = LoadDoc(Ticket(u""));
  PrintTicketDocument p(plain.Get());
  ASSERT_EQ(p.GetFeatureContainer(container.Out(), TRUE), S_OK);
  Bstr rootName;
  container->get_nodeName(rootName.Out());
  EXPECT_EQ(std::u16string(rootName.Text()), u"psf:PrintTicket");
  // The capabilities root is not in a ticket: nothing found, nothing added.
  EXPECT_EQ(p.GetFeatureContainer(container.Out(), FALSE), S_FALSE);
  ComRef<IXMLDOMElement> f;
  // The refused append below must leave this element usable, because the same one is appended
  // again with the right root form.
  ASSERT_EQ(p.CreateFeature(u"JobQZdmCollate", f.Out()), S_OK);
  EXPECT_EQ(p.AppendToRoot(f.Get(), FALSE), E_FAIL);
  EXPECT_EQ(Count(plain.Get(), u"//psf:Feature"), 0);
  EXPECT_EQ(p.AppendToRoot(f.Get(), TRUE), S_OK);
  // The absolute path proves that the feature became a direct child of the document element; a
  // "//" query would also accept a deeper place.
  EXPECT_EQ(Count(plain.Get(), u"/psf:PrintTicket/psf:Feature[@name='ns0000:JobQZdmCollate']"), 1);
  EXPECT_EQ(p.AppendToRoot(nullptr, TRUE), E_POINTER);
  // A framework root below a document element of another namespace is not
  // the document's root: nothing is appended.
  auto wrapped = LoadDoc(u"<x:PrintTicket xmlns:x='urn:other'>" + Ticket(u"") + u"</x:PrintTicket>");
  PrintTicketDocument w(wrapped.Get());
  // The feature is made anew through this wrapper, so that it comes from the document it is meant
  // for.
  ASSERT_EQ(w.CreateFeature(u"JobQZdmCollate", f.Out()), S_OK);
  // Appending is stricter than learning prefixes: the wrapper reads declarations from an inner
  // framework root, but it adds content only below the document element itself.
  EXPECT_EQ(w.AppendToRoot(f.Get(), TRUE), E_FAIL);
  EXPECT_EQ(Count(wrapped.Get(), u"//psf:Feature"), 0);
}

TEST(PrintSchemaDocument, NamespaceLookupAndDeclaration) {
  auto doc = LoadDoc(Ticket(u""));
  PrintTicketDocument t(doc.Get());
  Bstr prefix;
  EXPECT_EQ(t.GetNamespacePrefix(kPrintSchemaKeywordsNamespace, prefix.Out()), S_OK);
  EXPECT_EQ(std::u16string(prefix.Text()), u"psk:");
  // The absent namespace must leave the caller's text alone, so the prefix from the previous
  // lookup is still there to be checked. Only the return value tells the caller that the text is
  // not an answer.
  EXPECT_EQ(t.GetNamespacePrefix(u"urn:none", prefix.Holder()), S_FALSE);
  EXPECT_EQ(std::u16string(prefix.Text()), u"psk:");  // untouched
  EXPECT_EQ(t.GetNamespacePrefix(u"", prefix.Out()), E_INVALIDARG);
  EXPECT_EQ(t.GetNamespacePrefix(u"urn:x", nullptr), E_POINTER);

  // Already declared under the same prefix: nothing changes.
  EXPECT_EQ(t.DeclareNamespace(kDevmodeNamespace, u"ns0000"), S_OK);
  // Not declared: the root declares it.
  EXPECT_EQ(t.DeclareNamespace(kVarnockNamespace, u"qz"), S_OK);
  // The prefix is declared as "qz" without a colon, but lookups return it as "qz:".
  EXPECT_EQ(t.GetNamespacePrefix(kVarnockNamespace, prefix.Out()), S_OK);
  EXPECT_EQ(std::u16string(prefix.Text()), u"qz:");
  EXPECT_EQ(t.DeclareNamespace(nullptr, u"x"), E_POINTER);
  EXPECT_EQ(t.DeclareNamespace(u"", u""), E_INVALIDARG);
  testing::ExpectJudgedSound(doc.Get());
}

// A ticket that names the Devmode namespace under another prefix keeps its
// private features when the provider declares its own prefix: the names
// move to the new prefix instead of being dropped.
TEST(PrintSchemaDocument, RedeclaringThePrivateNamespaceKeepsTheFeatures) {
  // The private prefix occurs in name attributes and also in the text of a QName value, and both
  // have to move. "ns00010:Other" is there because it begins with the same characters as "ns0001":
  // a comparison without the colon would rename it wrongly. The psk feature must stay as it is.
  auto doc = LoadDoc(Ticket(
      u"<psf:Feature name='ns0001:JobQZdmCollate'><psf:Option name='ns0001:ON'>"
      u"<psf:ScoredProperty name='ns0001:QZDevicePrintTicketName'>"
      u"<psf:Value xsi:type='xsd:QName'>ns0001:Collated</psf:Value></psf:ScoredProperty></psf:Option></psf:Feature>"
      u"<psf:Feature name='ns00010:Other'><psf:Option name='psk:Keep'/></psf:Feature>"
      u"<psf:Feature name='psk:PageMediaSize'><psf:Option name='psk:ISOA4'/></psf:Feature>",
      u"xmlns:ns0001"));
  PrintTicketDocument t(doc.Get());
  EXPECT_EQ(std::u16string(t.DevmodePrefix()), u"ns0001:");
  ASSERT_EQ(t.DeclareNamespace(kDevmodeNamespace, u"ns0000"), S_OK);
  // The wrapper's own learned prefix changes along with the document; otherwise later builders and
  // readers would go on using the old one.
  EXPECT_EQ(std::u16string(t.DevmodePrefix()), u"ns0000:");
  EXPECT_EQ(Count(doc.Get(), u"//psf:Feature[@name='ns0000:JobQZdmCollate']/psf:Option[@name='ns0000:ON']"), 1);
  // Without this change in the text, the QName would refer to a prefix whose declaration is gone.
  EXPECT_EQ(Count(doc.Get(), u"//psf:Value[.='ns0000:Collated']"), 1);
  EXPECT_EQ(Count(doc.Get(), u"//psf:Feature[@name='ns00010:Other']"), 1);  // not the same prefix
  EXPECT_EQ(Count(doc.Get(), u"//psf:Feature"), 3);
  // The reader finds the feature under its new name and returns the option without its prefix,
  // "ON" from "ns0000:ON".
  Bstr option;
  EXPECT_EQ(t.GetOptionName(u"PrintTicket", u"JobQZdmCollate", option.Out()), S_OK);
  EXPECT_EQ(std::u16string(option.Text()), u"ON");
  std::string xml = testing::XmlOf(doc.Get());
  EXPECT_EQ(xml.find("xmlns:ns0001="), std::string::npos) << xml;
  testing::ExpectJudgedSound(doc.Get());
  // A new wrapper on the same document learns the new prefix.
  PrintTicketDocument again(doc.Get());
  EXPECT_EQ(std::u16string(again.DevmodePrefix()), u"ns0000:");
}

TEST(PrintSchemaDocument, RemovesByNameAndByPrefix) {
  auto doc = LoadDoc(Ticket(
      u"<psf:Feature name='ns0000:JobQZdmPerPageSettingListElements'/>"
      u"<psf:Feature name='ns0000:JobQZdmPerPageSettingListElement1'><psf:Option/></psf:Feature>"
      u"<psf:Feature name='ns0000:JobQZdmPerPageSettingListElement2Tab'><psf:Option/></psf:Feature>"
      u"<psf:Feature name='ns0000:JobQZdmCollate'><psf:Option name='ns0000:ON'/></psf:Feature>"
      u"<psf:ParameterInit name='ns0000:JobQZdmPerPageSettingListElement1Ref'/>"
      u"<psf:Property name='ns0000:QZdmPrinterName'/><psf:Property name='ns0000:QZdmPrinterName'/>"));
  PrintTicketDocument t(doc.Get());
  // S_FALSE is returned although three features go, so it does not tell whether anything was
  // removed; the count does. The names ending in "ListElements", "ListElement1" and
  // "ListElement2Tab" all contain the text, and only JobQZdmCollate remains.
  EXPECT_EQ(t.RemoveFeaturesContaining(u"JobQZdmPerPageSettingListElement"), S_FALSE);
  EXPECT_EQ(Count(doc.Get(), u"//psf:Feature"), 1);
  // Nothing left to match: S_FALSE and no change.
  EXPECT_EQ(t.RemoveFeaturesContaining(u"JobQZdmPerPageSettingListElement"), S_FALSE);
  // The ParameterInit has a matching name too, but removal works on one kind of element per call,
  // so it needs this separate one.
  EXPECT_EQ(t.RemoveParameterInitsContaining(u"JobQZdmPerPageSettingListElement"), S_FALSE);
  EXPECT_EQ(Count(doc.Get(), u"//psf:ParameterInit"), 0);
  // An empty text is contained in any name, so accepting it would match every element of the kind.
  // It is refused with E_FAIL, as null is.
  EXPECT_EQ(t.RemoveParameterDefsContaining(u""), E_FAIL);
  EXPECT_EQ(t.RemoveFeaturesContaining(nullptr), E_FAIL);

  // The ticket holds this property twice, and one call has to remove both.
  EXPECT_EQ(t.RemoveNamedNodes(kDevmodeNamespace, u"QZdmPrinterName", u"Property"), S_FALSE);
  EXPECT_EQ(Count(doc.Get(), u"//psf:Property"), 0);
  EXPECT_EQ(t.RemoveNamedNodes(u"urn:undeclared", u"JobQZdmCollate", u"Feature"), S_FALSE);
  EXPECT_EQ(t.RemoveNamedNodes(kDevmodeNamespace, u"", u"Feature"), E_INVALIDARG);

  ComRef<IXMLDOMElement> root;
  doc->get_documentElement(root.Out());
  // Here the text is compared with the whole attribute value, so it includes the namespace prefix,
  // unlike the texts given to the removers above. The feature left over from the earlier steps,
  // "ns0000:JobQZdmCollate", matches.
  EXPECT_EQ(t.RemoveElementsWithNamePrefix(root.Get(), u"ns0000:JobQZdm"), S_FALSE);
  EXPECT_EQ(Count(doc.Get(), u"//psf:Feature"), 0);
  EXPECT_EQ(t.RemoveElementsWithNamePrefix(nullptr, u"x"), E_POINTER);

  EXPECT_EQ(RemoveNodeFromParent(nullptr), E_POINTER);
  ComRef<IXMLDOMElement> loose;
  ASSERT_EQ(t.CreateFeature(u"X", loose.Out()), S_OK);
  // An element that was created but never attached has no parent, which counts as nothing to do
  // and not as an error.
  EXPECT_EQ(RemoveNodeFromParent(loose.Get()), S_FALSE);
}

TEST(PrintSchemaDocument, ExpandsTheFirstKindOfPlaceholder) {
  auto doc = LoadDoc(Ticket(u""));
  PrintTicketDocument t(doc.Get());
  // One call expands a single kind, at each place where it occurs, and the kind is not chosen by
  // its position in the text. In the first row mspsk stands first, yet both mspsf placeholders
  // become "psf:" and the mspsk one stays verbatim; likewise w3xsi wins over w3xs. The "%s" is
  // part of the placeholder and goes with it. The last row relies on an ANSI code page that maps
  // the byte E9 to é, as 1252 does.
  struct Case {
    const char* text;
    const char16_t* expanded;
  } cases[] = {
      {"%s{NS(mspsk)}A %s{NS(mspsf)}B %s{NS(mspsf)}C", u"%s{NS(mspsk)}A psf:B psf:C"},
      {"%s{NS(w3xs)}integer %s{NS(w3xsi)}type", u"%s{NS(w3xs)}integer xsi:type"},
      {"%s{NS(w3xs)}integer", u"xsd:integer"},
      {"%s{NS(qzpsd)}JobQZdmCollate", u"ns0000:JobQZdmCollate"},
      {"%s{NS(qzpse)}X", u"X"},  // Varnock not declared: no prefix at all
      {"no placeholder", u"no placeholder"},
      {"", u""},
      {"caf\xe9 %s{NS(mspsk)}x", u"caf\u00e9 psk:x"},
  };
  for (const Case& c : cases) {
    // The old text must be replaced in every row, also where the result is empty.
    Bstr out(u"old");
    ASSERT_EQ(t.ExpandNamespacePlaceholders(c.text, out.Holder()), S_OK) << c.text;
    EXPECT_EQ(std::u16string(out.Text()), c.expanded) << c.text;
  }
  Bstr wide;
  // The u"" literal selects the 16-bit overload, which must find the same placeholders as the
  // 8-bit one.
  ASSERT_EQ(t.ExpandNamespacePlaceholders(u"%s{NS(mspsk)}ISOA4", wide.Out()), S_OK);
  EXPECT_EQ(std::u16string(wide.Text()), u"psk:ISOA4");
  EXPECT_EQ(t.ExpandNamespacePlaceholders(u"x", nullptr), E_POINTER);
}

TEST(PrintSchemaDocument, NodeAttributeText) {
  auto doc = LoadDoc(Ticket(u"<psf:Feature name='ns0000:A'/>"));
  PrintTicketDocument t(doc.Get());
  ComRef<IXMLDOMNode> f;
  ASSERT_EQ(t.SelectSingleNode(u"//psf:Feature", f.Out()), S_OK);
  // A missing attribute must not disturb a value the caller already holds, so a default can be set
  // before the call.
  Bstr text(u"kept");
  EXPECT_EQ(GetNodeAttributeText(f.Get(), u"missing", text.Holder()), S_FALSE);
  EXPECT_EQ(std::u16string(text.Text()), u"kept");
  EXPECT_EQ(GetNodeAttributeText(f.Get(), u"name", text.Holder()), S_OK);
  // The attribute comes back whole, with its namespace prefix; removing that is left to the
  // caller.
  EXPECT_EQ(std::u16string(text.Text()), u"ns0000:A");
  EXPECT_EQ(GetNodeAttributeText(f.Get(), u"", text.Holder()), E_INVALIDARG);
  EXPECT_EQ(GetNodeAttributeText(nullptr, u"name", text.Holder()), E_POINTER);
}

}  // namespace
}  // namespace zemra::ptprov
