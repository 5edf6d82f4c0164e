/*
 * Exercises the XML DOM, the in-place element reader and the SAX reader through their public
 * COM-style interfaces, with xmllint and libxml2's own dump as outside judges of the text written.
 * Small helpers own the strings, variants and documents, and the tests pass references by hand:
 * whatever a call hands out is released before the document it came from, except where a test
 * checks that nodes outlive it. A DOM test loads a document, sets the selection prefixes where its
 * queries need them, edits or queries, and compares the results with exact text. The SAX tests run
 * a fresh reader over a memory stream and compare a handler's log. Running them needs xmllint on
 * the path and a writable /tmp.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/text.h"
#include "plat/msxml.h"
#include "plat/xpspkg.h"

namespace {

// Owns a BSTR made from a literal.
struct B {
  BSTR b;
  // Meant as a temporary in an argument list: it is freed at the end of the full expression, so
  // the callee may use the string only during the call.
  explicit B(const char16_t* s) : b(SysAllocString(s)) {}
  ~B() { SysFreeString(b); }
  operator BSTR() const { return b; }
};

// Takes ownership: the BSTR is freed here and must not be used again. Null gives an empty string,
// and the length comes from the BSTR itself, so embedded NULs survive.
std::u16string Take(BSTR b) {
  std::u16string s = b ? std::u16string(b, SysStringLen(b)) : u"";
  SysFreeString(b);
  return s;
}

// The variant owns the string, and the caller has to pass it to VariantClear.
VARIANT Str(const char16_t* s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(s);
  return v;
}

// Borrows the pointer without an AddRef. Such a variant must not go to VariantClear, which would
// release a reference it does not hold.
VARIANT Unk(IUnknown* u) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = u;
  return v;
}

// The caller owns the returned reference. The check is an EXPECT because an ASSERT cannot be used
// in a function that returns a value.
IXMLDOMDocument2* NewDoc() {
  IXMLDOMDocument2* d = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                             reinterpret_cast<void**>(&d)),
            S_OK);
  return d;
}

// Both results count: a refused text comes back as S_FALSE, which the SUCCEEDED macro would let
// pass.
bool Load(IXMLDOMDocument2* d, const char16_t* xml) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  HRESULT hr = d->loadXML(B(xml), &ok);
  return hr == S_OK && ok == VARIANT_TRUE;
}

// Replaces the whole mapping, so prefixes of an earlier call are no longer known to queries.
void SetNs(IXMLDOMDocument2* d, const char16_t* ns) {
  VARIANT v = Str(ns);
  EXPECT_EQ(d->setProperty(B(u"SelectionNamespaces"), v), S_OK);
  VariantClear(&v);
}

// Gives markers in place of a value, so a test can tell a missing attribute ("<null>") and a node
// that is no element ("<no element>") from an empty attribute.
std::u16string Attr(IXMLDOMNode* n, const char16_t* name) {
  IXMLDOMElement* e = nullptr;
  if (n->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&e)) != S_OK) return u"<no element>";
  VARIANT v;
  VariantInit(&v);
  e->getAttribute(B(name), &v);
  e->Release();
  std::u16string s = v.vt == VT_BSTR ? std::u16string(v.bstrVal) : u"<null>";
  VariantClear(&v);
  return s;
}

// Runs xmllint on the text; true when it is well-formed.
bool XmllintAccepts(const std::string& text) {
  // mkstemp needs a writable array, as it replaces the six X's in place with a unique ending.
  char path[] = "/tmp/zemra-xml-XXXXXX";
  int fd = mkstemp(path);
  // A temporary file that cannot be made, and a missing xmllint, both answer false, so the calling
  // test fails instead of passing unchecked.
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  std::string cmd = std::string("xmllint --noout --nonet ") + path + " 2>/dev/null";
  // xmllint is run only if the whole text was written; a cut file could give a misleading answer.
  // The file is removed either way.
  ok = ok && std::system(cmd.c_str()) == 0;
  unlink(path);
  return ok;
}

// Saves into a memory stream that frees its memory with the last release, then reads it back at
// the size Stat reports.
std::string SaveToBytes(IXMLDOMDocument2* d) {
  IStream* s = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &s);
  EXPECT_EQ(d->save(Unk(s)), S_OK);
  STATSTG st;
  s->Stat(&st, STATFLAG_NONAME);
  std::string out(st.cbSize.QuadPart, '\0');
  LARGE_INTEGER zero{};
  // Saving leaves the position at the end of the data; without the rewind the read would give
  // nothing.
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG n = 0;
  s->Read(out.data(), static_cast<ULONG>(out.size()), &n);
  s->Release();
  return out;
}

// Three features in a known order, an escaped ampersand in one option name and a nested value. The
// queries below rely on this order and on these names.
const char16_t kTicket[] =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    u"<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
    u"xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" version=\"1\">"
    u"<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:ISOA4\">"
    u"<psf:ScoredProperty name=\"psk:MediaSizeWidth\"><psf:Value>210000</psf:Value></psf:ScoredProperty>"
    u"</psf:Option></psf:Feature>"
    u"<psf:Feature name=\"psk:JobCopiesAllDocuments\"><psf:Option name=\"psk:One &amp; only\"/></psf:Feature>"
    u"<psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:Portrait\"/></psf:Feature>"
    u"</psf:PrintTicket>";
// Gives the ticket's namespaces prefixes other than its own (p for psf, k for psk), so a query
// that matches must have gone by URI. One value is in single quotes and one in double, as both
// forms have to be read.
const char16_t kPsfNs[] =
    u"xmlns:p='http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework' "
    u"xmlns:k=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\"";

// Covers node lists, unions, single nodes, relative queries and the three outcomes of a query:
// found, nothing found (S_FALSE) and invalid (a failure code).
TEST(Dom, SelectionWithOwnPrefixesInDocumentOrder) {
  IXMLDOMDocument2* d = NewDoc();
  ASSERT_TRUE(Load(d, kTicket));
  SetNs(d, kPsfNs);
  IXMLDOMNodeList* list = nullptr;
  ASSERT_EQ(d->selectNodes(B(u"//p:Feature"), &list), S_OK);
  LONG n = 0;
  list->get_length(&n);
  ASSERT_EQ(n, 3);
  std::vector<std::u16string> names;
  IXMLDOMNode* node = nullptr;
  // nextNode hands out a reference for each item. At the end it answers something other than S_OK
  // and sets the pointer to null, which the check after the loop confirms.
  while (list->nextNode(&node) == S_OK) {
    names.push_back(Attr(node, u"name"));
    node->Release();
  }
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"psk:PageMediaSize", u"psk:JobCopiesAllDocuments",
                                                u"psk:PageOrientation"}));
  // Released here because the same variable receives the next list.
  list->Release();

  // Union: results come in document order, whatever the order of the terms.
  ASSERT_EQ(d->selectNodes(B(u"//p:Feature[@name='psk:PageOrientation']/p:Option | "
                             u"//p:Feature[@name = \"psk:PageMediaSize\"]/p:Option/p:ScoredProperty/p:Value"),
                           &list),
            S_OK);
  list->get_length(&n);
  // One p:Option from the first term and one p:Value from the second. The value belongs to the
  // first feature of the ticket, so it is item 0 although its term is written last.
  ASSERT_EQ(n, 2);
  list->get_item(0, &node);
  BSTR name = nullptr;
  node->get_nodeName(&name);
  EXPECT_EQ(Take(name), u"psf:Value");
  BSTR text = nullptr;
  node->get_text(&text);
  EXPECT_EQ(Take(text), u"210000");
  node->Release();
  // Indexes start at 0, so with two items index 2 is just past the end: S_FALSE rather than an
  // error.
  EXPECT_EQ(list->get_item(2, &node), S_FALSE);
  list->Release();

  // First match; nothing found is S_FALSE; a prefix the mapping lacks fails.
  ASSERT_EQ(d->selectSingleNode(B(u"//p:Feature[substring(@name, 1, 8) = 'psk:Page']"), &node), S_OK);
  // The first eight characters of both psk:PageMediaSize and psk:PageOrientation are "psk:Page".
  // Two features match, and the one earlier in the document is returned.
  EXPECT_EQ(Attr(node, u"name"), u"psk:PageMediaSize");
  // Relative to a node.
  IXMLDOMNode* opt = nullptr;
  // A path without a leading slash starts at the node it is called on, so only this feature's own
  // option can match.
  ASSERT_EQ(node->selectSingleNode(B(u"p:Option"), &opt), S_OK);
  EXPECT_EQ(Attr(opt, u"name"), u"psk:ISOA4");
  opt->Release();
  node->Release();
  EXPECT_EQ(d->selectSingleNode(B(u"//p:Feature[@name='none']"), &node), S_FALSE);
  // A miss also clears the output pointer, which still held the node released above.
  EXPECT_EQ(node, nullptr);
  // psf is declared in the document but not in the selection mapping. Queries see only the
  // mapping, so this is an error and not an empty result.
  EXPECT_TRUE(FAILED(d->selectSingleNode(B(u"//psf:Feature"), &node)));
  EXPECT_TRUE(FAILED(d->selectNodes(B(u"//p:Feature[["), &list)));
  ASSERT_EQ(d->selectSingleNode(B(u"//p:Feature[@name='psk:JobCopiesAllDocuments']/p:Option"), &node), S_OK);
  // The source has "&amp;"; the attribute is read with the entity resolved.
  EXPECT_EQ(Attr(node, u"name"), u"psk:One & only");
  node->Release();
  // A declaration without quotes is refused when the property is set, not at the next query.
  VARIANT bad = Str(u"xmlns:p=unquoted");
  EXPECT_TRUE(FAILED(d->setProperty(B(u"SelectionNamespaces"), bad)));
  VariantClear(&bad);
  d->Release();
}

// Queries are kept compiled between calls: each answer still follows the
// mapping and the document of the moment it runs.
TEST(Dom, SelectionFollowsNamespaceChangesReloadsAndEdits) {
  IXMLDOMDocument2* d = NewDoc();
  ASSERT_TRUE(Load(d, kTicket));
  SetNs(d, kPsfNs);
  IXMLDOMNode* node = nullptr;
  // The text of the query stays the same throughout the test, so an answer remembered from an
  // earlier mapping or tree would show up as a wrong result.
  const char16_t* kQuery = u"//p:Feature[@name='psk:PageOrientation']/p:Option";
  ASSERT_EQ(d->selectSingleNode(B(kQuery), &node), S_OK);
  EXPECT_EQ(Attr(node, u"name"), u"psk:Portrait");
  node->Release();
  // The same prefix mapped to another namespace finds nothing; unmapped, the
  // query fails; mapped back, it finds the option again.
  SetNs(d, u"xmlns:p='urn:other'");
  EXPECT_EQ(d->selectSingleNode(B(kQuery), &node), S_FALSE);
  SetNs(d, u"xmlns:q='urn:other'");
  EXPECT_TRUE(FAILED(d->selectSingleNode(B(kQuery), &node)));
  SetNs(d, kPsfNs);
  ASSERT_EQ(d->selectSingleNode(B(kQuery), &node), S_OK);
  node->Release();
  // More distinct queries than are kept compiled, then the first again.
  for (int i = 0; i < 100; ++i) {
    std::u16string q = u"//p:Feature[@name='psk:Missing" + plat::Utf8ToUtf16(std::to_string(i)) + u"']";
    EXPECT_EQ(d->selectSingleNode(B(q.c_str()), &node), S_FALSE);
  }
  // The node found here is the one removed below, so its reference is kept until then.
  ASSERT_EQ(d->selectSingleNode(B(kQuery), &node), S_OK);
  // An edit is seen by the next run of the same query.
  IXMLDOMNode* feature = nullptr;
  ASSERT_EQ(node->get_parentNode(&feature), S_OK);
  IXMLDOMNode* removed = nullptr;
  // The removed node comes back with a reference of its own, next to the one the test already
  // holds; both are released.
  ASSERT_EQ(feature->removeChild(node, &removed), S_OK);
  removed->Release();
  node->Release();
  feature->Release();
  EXPECT_EQ(d->selectSingleNode(B(kQuery), &node), S_FALSE);
  // A new document: the query runs on it, not on the old one.
  ASSERT_TRUE(Load(d, u"<psf:PrintTicket xmlns:psf='http://schemas.microsoft.com/windows/2003/08/printing/"
                      u"printschemaframework'><psf:Feature name='psk:PageOrientation'><psf:Option "
                      u"name='psk:Landscape'/></psf:Feature></psf:PrintTicket>"));
  ASSERT_EQ(d->selectSingleNode(B(kQuery), &node), S_OK);
  // The old tree no longer has this option, so finding psk:Landscape shows that the query ran on
  // the new document.
  EXPECT_EQ(Attr(node, u"name"), u"psk:Landscape");
  node->Release();
  d->Release();
}

// Attributes and declarations are found by their exact qualified name.
TEST(Dom, AttributesByQualifiedName) {
  IXMLDOMDocument2* d = NewDoc();
  // Names chosen to be confused by a careless comparison: p and pp as prefixes, and the local name
  // a three times, under p, under pp and without a prefix.
  ASSERT_TRUE(Load(d, u"<r xmlns='urn:d' xmlns:p='urn:p' xmlns:pp='urn:pp' p:a='1' a='2' name='3' pp:a='4'/>"));
  IXMLDOMElement* root = nullptr;
  ASSERT_EQ(d->get_documentElement(&root), S_OK);
  IXMLDOMNamedNodeMap* attrs = nullptr;
  ASSERT_EQ(root->get_attributes(&attrs), S_OK);
  const struct {
    // The names without a value are near misses: a prefix with nothing after it ("p:"), a name cut
    // short ("nam"), one too long ("p:ab"), one with the colon left out ("pa") and the empty name.
    const char16_t* name;
    const char16_t* value;  // null: not there
  } cases[] = {
      {u"xmlns", u"urn:d"}, {u"xmlns:p", u"urn:p"}, {u"xmlns:pp", u"urn:pp"}, {u"p:a", u"1"},
      {u"a", u"2"},         {u"name", u"3"},        {u"pp:a", u"4"},          {u"xmlns:", nullptr},
      {u"xmlns:q", nullptr}, {u"p:", nullptr},      {u":a", nullptr},         {u"p:ab", nullptr},
      {u"pa", nullptr},     {u"p", nullptr},        {u"nam", nullptr},        {u"", nullptr},
  };
  // Asks for each name in two ways, through the attribute map and through the element, which must
  // agree on hits and misses.
  for (const auto& c : cases) {
    IXMLDOMNode* item = nullptr;
    HRESULT hr = attrs->getNamedItem(B(c.name), &item);
    VARIANT v;
    VariantInit(&v);
    HRESULT got = root->getAttribute(B(c.name), &v);
    if (!c.value) {
      // A missing attribute is S_FALSE in both ways, with no item handed out, so there is nothing
      // to release before continuing.
      EXPECT_EQ(hr, S_FALSE) << plat::Utf16ToUtf8(c.name);
      EXPECT_EQ(got, S_FALSE) << plat::Utf16ToUtf8(c.name);
      continue;
    }
    ASSERT_EQ(hr, S_OK) << plat::Utf16ToUtf8(c.name);
    BSTR text = nullptr;
    item->get_text(&text);
    EXPECT_EQ(Take(text), c.value);
    item->Release();
    ASSERT_EQ(got, S_OK);
    EXPECT_EQ(std::u16string(v.bstrVal), c.value);
    VariantClear(&v);
  }
  attrs->Release();
  root->Release();
  d->Release();
}

// Nodes created one after another in changing namespaces each keep their own.
TEST(Dom, CreatedNodesInChangingNamespaces) {
  IXMLDOMDocument2* d = NewDoc();
  // DocState::Utf8Uri keeps the last two URIs. The order covers a third one arriving (urn:c), an
  // old one returning after two others (urn:a), the same one twice in a row (urn:b) and no
  // namespace at all.
  const char16_t* uris[] = {u"urn:a", u"urn:b", u"urn:c", u"urn:a", u"", u"urn:c", u"urn:b", u"urn:b", u"urn:a"};
  // Both kinds use the same document, so the attributes start with whatever URIs the elements left
  // behind.
  for (int kind : {NODE_ELEMENT, NODE_ATTRIBUTE}) {
    for (const char16_t* uri : uris) {
      VARIANT type;
      VariantInit(&type);
      type.vt = VT_I4;
      type.lVal = kind;
      IXMLDOMNode* node = nullptr;
      // A prefixed name needs a namespace, so the case with the empty URI creates a plain "n"
      // instead of "p:n".
      ASSERT_EQ(d->createNode(type, B(*uri ? u"p:n" : u"n"), B(uri), &node), S_OK);
      BSTR got = nullptr;
      ASSERT_EQ(node->get_namespaceURI(&got), S_OK);
      EXPECT_EQ(Take(got), uri);
      node->Release();
    }
  }
  d->Release();
}

// Builds a feature out of created nodes, inserts it, moves existing nodes about and checks that
// the text is well-formed each way it can be obtained: the whole document, the saved bytes and a
// single subtree.
TEST(Dom, BuildsNodesThatSerialiseWellFormed) {
  IXMLDOMDocument2* d = NewDoc();
  ASSERT_TRUE(Load(d, kTicket));
  SetNs(d, kPsfNs);
  IXMLDOMElement* root = nullptr;
  ASSERT_EQ(d->get_documentElement(&root), S_OK);
  // Declare a namespace on the root as an attribute.
  VARIANT uri = Str(u"http://schemas.orventa.com/windows/printing/printschema/Devmode");
  // Setting an attribute named xmlns:ns0000 has to create a real namespace declaration. The
  // attribute count further down includes it.
  ASSERT_EQ(root->setAttribute(B(u"xmlns:ns0000"), uri), S_OK);
  VariantClear(&uri);
  VARIANT type;
  VariantInit(&type);
  type.vt = VT_I4;
  type.lVal = NODE_ELEMENT;
  IXMLDOMNode* feature = nullptr;
  ASSERT_EQ(d->createNode(type, B(u"psf:Feature"),
                          B(u"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework"), &feature),
            S_OK);
  IXMLDOMElement* fe = nullptr;
  ASSERT_EQ(feature->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&fe)), S_OK);
  // Holds the characters that need escaping in an attribute, so writing it out unescaped would
  // break the document.
  VARIANT name = Str(u"ns0000:Stapling <&> \"x\"");
  ASSERT_EQ(fe->setAttribute(B(u"name"), name), S_OK);
  VariantClear(&name);
  type.lVal = NODE_ATTRIBUTE;
  IXMLDOMNode* typeAttr = nullptr;
  // The loaded ticket does not declare xsi. The declaration has to come with the attribute, or the
  // text written later would use an unknown prefix.
  ASSERT_EQ(d->createNode(type, B(u"xsi:type"), B(u"http://www.w3.org/2001/XMLSchema-instance"), &typeAttr), S_OK);
  VARIANT tv = Str(u"xsd:string");
  typeAttr->put_nodeValue(tv);
  VariantClear(&tv);
  // The node was created as an attribute, which is what makes the downcast valid. Null for the
  // second argument means the caller does not want a replaced attribute.
  ASSERT_EQ(fe->setAttributeNode(static_cast<IXMLDOMAttribute*>(typeAttr), nullptr), S_OK);
  IXMLDOMText* t = nullptr;
  ASSERT_EQ(d->createTextNode(B(u"a"), &t), S_OK);
  ASSERT_EQ(feature->appendChild(t, nullptr), S_OK);
  IXMLDOMText* t2 = nullptr;
  ASSERT_EQ(d->createTextNode(B(u"b"), &t2), S_OK);
  ASSERT_EQ(feature->appendChild(t2, nullptr), S_OK);  // two text nodes side by side stay two
  IXMLDOMNode* added = nullptr;
  ASSERT_EQ(root->appendChild(feature, &added), S_OK);
  // The object handed back is the very one passed in, with one more reference, so callers may
  // compare pointers.
  EXPECT_EQ(added, feature);
  added->Release();
  BSTR data = nullptr;
  // libxml2's own xmlAddChild merges neighbouring text nodes and frees the added one. Reading "a"
  // here shows that the first text did not take up the second and is still alive.
  t->get_data(&data);
  EXPECT_EQ(Take(data), u"a");

  // A node cannot become its own descendant.
  IXMLDOMNode* rootNode = root;
  // The feature is already below the root at this point, so accepting this would close a loop in
  // the tree.
  EXPECT_EQ(feature->appendChild(rootNode, nullptr), E_INVALIDARG);

  // Move an existing feature under the new one, remove another, keep using it.
  IXMLDOMNode* orient = nullptr;
  ASSERT_EQ(d->selectSingleNode(B(u"//p:Feature[@name='psk:PageOrientation']"), &orient), S_OK);
  IXMLDOMNode* removed = nullptr;
  // The node is now outside the tree but still held by orient, so its attributes stay readable and
  // it can be inserted again.
  ASSERT_EQ(root->removeChild(orient, &removed), S_OK);
  removed->Release();
  EXPECT_EQ(d->selectSingleNode(B(u"//p:Feature[@name='psk:PageOrientation']"), &removed), S_FALSE);
  EXPECT_EQ(Attr(orient, u"name"), u"psk:PageOrientation");
  IXMLDOMNode* parent = nullptr;
  // A detached node has no parent: S_FALSE, not the former parent.
  EXPECT_EQ(orient->get_parentNode(&parent), S_FALSE);
  IXMLDOMNode* media = nullptr;
  ASSERT_EQ(d->selectSingleNode(B(u"//p:Feature[@name='psk:PageMediaSize']"), &media), S_OK);
  // Inserts the removed feature in another place; the same object goes on standing for it.
  ASSERT_EQ(media->appendChild(orient, nullptr), S_OK);

  IXMLDOMNode* found = nullptr;
  // The value contains double quotes, so the XPath literal has to be in single quotes. The match
  // also shows that queries compare unescaped values.
  ASSERT_EQ(d->selectSingleNode(B(u"//p:Feature[@name='ns0000:Stapling <&> \"x\"']"), &found), S_OK);
  found->Release();

  BSTR xml = nullptr;
  ASSERT_EQ(d->get_xml(&xml), S_OK);
  std::string text = plat::Utf16ToUtf8(Take(xml));
  EXPECT_NE(text.find("xmlns:ns0000=\"http://schemas.orventa.com/windows/printing/printschema/Devmode\""),
            std::string::npos);
  EXPECT_NE(text.find("xsi:type=\"xsd:string\""), std::string::npos) << text;
  // The part "<&>" of the feature's name as it must be written.
  EXPECT_NE(text.find("&lt;&amp;&gt;"), std::string::npos);
  EXPECT_TRUE(XmllintAccepts(text)) << text;
  std::string saved = SaveToBytes(d);
  // rfind with position 0 tests for a beginning. The saved form names its encoding because it is
  // bytes, while get_xml returns UTF-16 text.
  EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
  EXPECT_TRUE(XmllintAccepts(saved)) << saved;

  // A subtree's xml carries the namespace declarations it needs.
  BSTR sub = nullptr;
  // This element uses psf, which is declared on the root. Its text is well-formed on its own only
  // if the declaration is written again on it.
  ASSERT_EQ(media->get_xml(&sub), S_OK);
  EXPECT_TRUE(XmllintAccepts(plat::Utf16ToUtf8(Take(sub))));

  // Named node map: namespace declarations come as attributes.
  IXMLDOMNamedNodeMap* attrs = nullptr;
  ASSERT_EQ(root->get_attributes(&attrs), S_OK);
  IXMLDOMNode* decl = nullptr;
  ASSERT_EQ(attrs->getNamedItem(B(u"xmlns:psk"), &decl), S_OK);
  // get_nodeValue fills the variant and the string belongs to the test, hence the VariantClear
  // after the comparison.
  VARIANT dv;
  decl->get_nodeValue(&dv);
  EXPECT_EQ(std::u16string(dv.bstrVal), u"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords");
  VariantClear(&dv);
  decl->Release();
  LONG count = 0;
  attrs->get_length(&count);
  EXPECT_EQ(count, 4);  // xmlns:psf, xmlns:psk, xmlns:ns0000, version
  EXPECT_EQ(attrs->getNamedItem(B(u"missing"), &decl), S_FALSE);
  attrs->Release();

  media->Release();
  orient->Release();
  t->Release();
  t2->Release();
  typeAttr->Release();
  fe->Release();
  feature->Release();
  root->Release();
  d->Release();
}

// A namespace declaration walked as an attribute can be removed; an element
// that still uses the namespace keeps it, declared where it is needed.
// The document's own writer gives what libxml2's dump gives, for the shapes
// it writes itself (elements, declarations, attributes, text with every
// character that is escaped) and for those it leaves to libxml2 (comments,
// CDATA, processing instructions, 8-bit attribute text, whose form depends
// on the declared encoding).
TEST(Dom, WritesDocumentsAsLibxml2Does) {
  const char* const docs[] = {
      "<a/>",
      "<a><b/><c>text</c><d x=\"1\" y=\"\"/></a>",
      "<p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\" xmlns:q=\"urn:q\"><b q:k=\"v\"><p:c/></b><q:d/></p:a>",
      "<a t=\"&lt;&gt;&amp;&quot;'&#9;&#10;&#13;x\">&lt;&gt;&amp;\"'&#9;&#10;&#13;y</a>",
      "<a>caf\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x98\x80</a>",
      "<a t=\"caf\xc3\xa9\"/>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a t=\"caf\xc3\xa9\">caf\xc3\xa9</a>",
      "<a xml:lang=\"en\" xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"><b xml:space=\"preserve\"> </b></a>",
      "<a><!--note--><b/><![CDATA[x<y]]><?pi data?></a>",
      "<a xmlns:q='urn:\"q\"'><q:b/></a>",
      "<a>one<b>two</b>three<c/>four</a>",
      "<psf:PrintTicket xmlns:psf=\"urn:psf\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" version=\"1\"><psf:Feature name=\"ns:F\">"
      "<psf:Option><psf:ScoredProperty name=\"ns:S\"><psf:Value xsi:type=\"xsd:integer\">-5</psf:Value>"
      "</psf:ScoredProperty></psf:Option></psf:Feature></psf:PrintTicket>",
  };
  // Each sample is parsed by libxml2 directly and by the DOM, and the two outputs are compared
  // byte for byte.
  for (const char* text : docs) {
    // Loaded as text (read as UTF-8) and as bytes (their declaration tells).
    for (bool asText : {true, false}) {
      SCOPED_TRACE(std::string(asText ? "text: " : "bytes: ") + text);
      // Blank text is dropped here because the DOM does so by default; otherwise the trees could
      // differ before anything is written.
      xmlDocPtr direct = xmlReadMemory(text, static_cast<int>(std::strlen(text)), nullptr,
                                       asText ? "UTF-8" : nullptr,
                                       XML_PARSE_NONET | XML_PARSE_NODICT | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR |
                                           XML_PARSE_NOWARNING);
      ASSERT_NE(direct, nullptr);
      std::string expected;
      // Dumps each top-level node without indentation and ends it with a line feed, the layout
      // expected of the saved document. The XML declaration is no node and is compared separately.
      for (xmlNodePtr n = direct->children; n; n = n->next) {
        xmlBufferPtr buf = xmlBufferCreate();
        xmlNodeDump(buf, direct, n, 0, 0);
        expected.append(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
        expected += '\n';
        xmlBufferFree(buf);
      }
      xmlFreeDoc(direct);

      IXMLDOMDocument2* d = NewDoc();
      VARIANT_BOOL ok = VARIANT_FALSE;
      if (asText) {
        // The wide string has to outlive the BSTR made from its buffer and length.
        const std::u16string wide = plat::Utf8ToUtf16(text);
        BSTR b = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        ASSERT_EQ(d->loadXML(b, &ok), S_OK);
        SysFreeString(b);
      } else {
        IStream* s = nullptr;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
        s->Write(text, static_cast<ULONG>(std::strlen(text)), nullptr);
        LARGE_INTEGER zero{};
        // Writing moved the position to the end, and load reads from the current position.
        s->Seek(zero, STREAM_SEEK_SET, nullptr);
        ASSERT_EQ(d->load(Unk(s), &ok), S_OK);
        s->Release();
      }
      std::string saved = SaveToBytes(d);
      // Written to every saved document here, including samples that have no declaration or do not
      // name an encoding.
      const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
      ASSERT_EQ(saved.compare(0, declaration.size(), declaration), 0);
      EXPECT_EQ(saved.substr(declaration.size()), expected);
      // An element inside the document writes as libxml2 writes it too.
      IXMLDOMElement* root = nullptr;
      ASSERT_EQ(d->get_documentElement(&root), S_OK);
      BSTR x = nullptr;
      ASSERT_EQ(root->get_xml(&x), S_OK);
      std::string rootText = plat::Utf16ToUtf8(Take(x));
      // The root's text is searched for rather than compared, because the whole document also has
      // line feeds and may have other nodes around the root.
      EXPECT_NE(expected.find(rootText), std::string::npos);
      root->Release();
      d->Release();
    }
  }
}

// Removing a declaration has two outcomes. An unused one disappears from the text, while one that
// an element name still needs stops being listed as an attribute yet remains in the text, so the
// document keeps its meaning.
TEST(Dom, RemovesNamespaceDeclarations) {
  IXMLDOMDocument2* d = NewDoc();
  ASSERT_TRUE(Load(d,
                   u"<r xmlns:a='urn:a' xmlns:b='urn:b' xmlns:c='urn:c'><a:x/><y name='b:z'/></r>"));
  IXMLDOMElement* root = nullptr;
  ASSERT_EQ(d->get_documentElement(&root), S_OK);
  // b is named only inside an attribute value ('b:z'), which is plain text to XML and does not
  // count as a use. a is the prefix of a:x and does.
  for (const char16_t* name : {u"xmlns:b", u"xmlns:a"}) {
    IXMLDOMAttribute* decl = nullptr;
    ASSERT_EQ(root->getAttributeNode(B(name), &decl), S_OK);
    IXMLDOMAttribute* removed = nullptr;
    EXPECT_EQ(root->removeAttributeNode(decl, &removed), S_OK);
    // Holds for both declarations, in use or not: the object handed back is the one passed in.
    EXPECT_EQ(removed, decl);
    removed->Release();
    // The wrapper still reads its name after the removal.
    EXPECT_EQ(Attr(root, name), u"<null>");
    decl->Release();
  }
  // A declaration of another element is not this element's to remove.
  IXMLDOMNode* y = nullptr;
  ASSERT_EQ(d->selectSingleNode(B(u"//y"), &y), S_OK);
  IXMLDOMElement* ye = nullptr;
  ASSERT_EQ(y->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&ye)), S_OK);
  IXMLDOMAttribute* c = nullptr;
  ASSERT_EQ(root->getAttributeNode(B(u"xmlns:c"), &c), S_OK);
  // c is declared on the root, so y refuses it, although the declaration is in scope there.
  EXPECT_EQ(ye->removeAttributeNode(c, nullptr), E_INVALIDARG);
  c->Release();
  ye->Release();
  y->Release();

  BSTR xml = nullptr;
  ASSERT_EQ(d->get_xml(&xml), S_OK);
  std::string text = plat::Utf16ToUtf8(Take(xml));
  EXPECT_EQ(text.find("xmlns:b"), std::string::npos) << text;
  EXPECT_NE(text.find("xmlns:a=\"urn:a\""), std::string::npos) << text;  // still used by a:x
  EXPECT_TRUE(XmllintAccepts(text)) << text;
  SetNs(d, u"xmlns:q='urn:a'");
  IXMLDOMNode* x = nullptr;
  // The element still belongs to urn:a after the removal, so the query by namespace finds it.
  EXPECT_EQ(d->selectSingleNode(B(u"//q:x"), &x), S_OK);
  if (x) x->Release();
  root->Release();
  d->Release();
}

// The caller owns the node, which is attached to no parent yet. On failure the EXPECT reports it
// and null is returned.
IXMLDOMNode* NewElement(IXMLDOMDocument2* d, const char16_t* name, const char16_t* uri) {
  VARIANT type;
  VariantInit(&type);
  type.vt = VT_I4;
  type.lVal = NODE_ELEMENT;
  IXMLDOMNode* n = nullptr;
  EXPECT_EQ(d->createNode(type, B(name), B(uri), &n), S_OK);
  return n;
}

// Inserted elements leave out the declarations their new place already
// makes with the same prefix and URI, and keep any other.
TEST(Dom, InsertedElementsShareDeclarationsInScope) {
  // The three calls that can put a node into a tree; each must treat declarations in the same way.
  enum How { kAppend, kInsertBefore, kReplace };
  struct Case {
    const char16_t* parent;  // XPath of the new parent
    const char16_t* name;
    const char16_t* uri;
    How how;
    const char* expected;  // the document's xml afterwards
  };
  // The root binds a to urn:a and the default to urn:d, and o:m binds a again, to urn:o. A
  // declaration is dropped only when both prefix and URI match: b:x in urn:a keeps its own
  // although the root already has that URI, because the root calls it a.
  const Case cases[] = {
      {u"/d:r", u"a:x", u"urn:a", kAppend, "<r xmlns:a=\"urn:a\" xmlns=\"urn:d\"><o:m xmlns:o=\"urn:o\" xmlns:a=\"urn:o\"/><a:x/></r>"},
      {u"/d:r", u"x", u"urn:d", kInsertBefore, "<r xmlns:a=\"urn:a\" xmlns=\"urn:d\"><x/><o:m xmlns:o=\"urn:o\" xmlns:a=\"urn:o\"/></r>"},
      {u"/d:r", u"a:x", u"urn:b", kAppend,
       "<r xmlns:a=\"urn:a\" xmlns=\"urn:d\"><o:m xmlns:o=\"urn:o\" xmlns:a=\"urn:o\"/><a:x xmlns:a=\"urn:b\"/></r>"},
      {u"/d:r", u"b:x", u"urn:a", kReplace, "<r xmlns:a=\"urn:a\" xmlns=\"urn:d\"><b:x xmlns:b=\"urn:a\"/></r>"},
      {u"/d:r", u"x", u"urn:e", kAppend,
       "<r xmlns:a=\"urn:a\" xmlns=\"urn:d\"><o:m xmlns:o=\"urn:o\" xmlns:a=\"urn:o\"/><x xmlns=\"urn:e\"/></r>"},
      // The nearer declaration of the prefix counts.
      {u"//o:m", u"a:x", u"urn:a", kAppend,
       "<r xmlns:a=\"urn:a\" xmlns=\"urn:d\"><o:m xmlns:o=\"urn:o\" xmlns:a=\"urn:o\"><a:x xmlns:a=\"urn:a\"/></o:m></r>"},
      {u"//o:m", u"a:x", u"urn:o", kAppend,
       "<r xmlns:a=\"urn:a\" xmlns=\"urn:d\"><o:m xmlns:o=\"urn:o\" xmlns:a=\"urn:o\"><a:x/></o:m></r>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(std::u16string(c.parent) + u" " + c.name + u" " + c.uri));
    IXMLDOMDocument2* d = NewDoc();
    ASSERT_TRUE(Load(d, u"<r xmlns:a='urn:a' xmlns='urn:d'><o:m xmlns:o='urn:o' xmlns:a='urn:o'/></r>"));
    // XPath has no default namespace, so the root, which is in urn:d without a prefix, can be
    // reached only through the added prefix d.
    SetNs(d, u"xmlns:o='urn:o' xmlns:d='urn:d'");
    IXMLDOMNode* parent = nullptr;
    ASSERT_EQ(d->selectSingleNode(B(c.parent), &parent), S_OK);
    IXMLDOMNode* el = NewElement(d, c.name, c.uri);
    // A child of its own, made with the same declaration, and an attribute in it.
    IXMLDOMNode* child = NewElement(d, c.name, c.uri);
    // The inserted element then has a descendant that needs the same namespace, so the dropping
    // has to reach further than the element itself.
    ASSERT_EQ(el->appendChild(child, nullptr), S_OK);
    // A node object for the element's declaration stays readable after the insertion.
    IXMLDOMNamedNodeMap* attrs = nullptr;
    ASSERT_EQ(el->get_attributes(&attrs), S_OK);
    IXMLDOMNode* decl = nullptr;
    // A freshly created element has nothing but its declaration, so item 0 is that one.
    ASSERT_EQ(attrs->get_item(0, &decl), S_OK);
    attrs->Release();
    IXMLDOMNode* first = nullptr;
    // Null when the parent is o:m, which is empty; those cases append and do not need it. Under
    // the root it is o:m, the reference for insertBefore and the node that is replaced.
    parent->get_firstChild(&first);
    if (c.how == kAppend) {
      ASSERT_EQ(parent->appendChild(el, nullptr), S_OK);
    } else if (c.how == kInsertBefore) {
      // A borrowed variant, so it is not cleared; the release of first below is the only one.
      VARIANT ref = Unk(first);
      ASSERT_EQ(parent->insertBefore(el, ref, nullptr), S_OK);
    } else {
      IXMLDOMNode* old = nullptr;
      ASSERT_EQ(parent->replaceChild(el, first, &old), S_OK);
      old->Release();
    }
    if (first) first->Release();
    VARIANT dv;
    VariantInit(&dv);
    EXPECT_EQ(decl->get_nodeValue(&dv), S_OK);
    // This has to hold in the cases too where the insertion dropped the declaration: the object
    // still stands for it.
    EXPECT_EQ(std::u16string(dv.bstrVal), c.uri);
    VariantClear(&dv);
    decl->Release();
    // The child repeats no declaration that its parent makes.
    BSTR xml = nullptr;
    ASSERT_EQ(el->get_xml(&xml), S_OK);
    std::string elText = plat::Utf16ToUtf8(Take(xml));
    // The first '>' closes the element's own start tag, so whatever comes after it belongs to the
    // child.
    size_t open = elText.find('>');
    ASSERT_NE(open, std::string::npos);
    EXPECT_EQ(elText.find("xmlns", open), std::string::npos) << elText;
    // The expected texts show the element empty, so the child is taken out before comparing.
    ASSERT_EQ(el->removeChild(child, nullptr), S_OK);
    ASSERT_EQ(d->get_xml(&xml), S_OK);
    std::string text = plat::Utf16ToUtf8(Take(xml));
    // get_xml writes the XML declaration without an encoding and ends the document with a line
    // feed, so both are added to the expected text.
    EXPECT_EQ(text, std::string("<?xml version=\"1.0\"?>\n") + c.expected + "\n");
    EXPECT_TRUE(XmllintAccepts(text)) << text;
    child->Release();
    el->Release();
    parent->Release();
    d->Release();
  }
}

// A declaration an insertion drops serves a later element of the same
// prefix and URI; a detached node still pointing at it reads as before and
// is written in its new place, and one of another URI keeps a declaration of
// its own.
TEST(Dom, DroppedDeclarationsServeNewElements) {
  IXMLDOMDocument2* d = NewDoc();
  ASSERT_TRUE(Load(d, u"<r xmlns:a='urn:a'/>"));
  IXMLDOMElement* root = nullptr;
  ASSERT_EQ(d->get_documentElement(&root), S_OK);
  // Returns the node's text as UTF-8, for plain string comparisons.
  auto xmlOf = [](IXMLDOMNode* n) {
    BSTR x = nullptr;
    EXPECT_EQ(n->get_xml(&x), S_OK);
    return plat::Utf16ToUtf8(Take(x));
  };
  // Two separate elements with the same prefix and URI, each created with the declaration it
  // needs.
  IXMLDOMNode* y = NewElement(d, u"a:y", u"urn:a");
  IXMLDOMNode* z = NewElement(d, u"a:z", u"urn:a");
  ASSERT_EQ(y->appendChild(z, nullptr), S_OK);
  ASSERT_EQ(y->removeChild(z, nullptr), S_OK);  // z keeps pointing at y's declaration
  ASSERT_EQ(root->appendChild(y, nullptr), S_OK);  // which y drops
  IXMLDOMNode* w = NewElement(d, u"a:w", u"urn:a");
  IXMLDOMNode* v = NewElement(d, u"a:v", u"urn:v");
  // w is created after y's declaration was dropped. It reads as having a declaration of its own,
  // wherever that one came from.
  EXPECT_EQ(xmlOf(w), "<a:w xmlns:a=\"urn:a\"/>");
  EXPECT_EQ(Attr(w, u"xmlns:a"), u"urn:a");
  BSTR uri = nullptr;
  // z was detached before the drop and has not been touched since, so its namespace must still
  // read as urn:a.
  ASSERT_EQ(z->get_namespaceURI(&uri), S_OK);
  EXPECT_EQ(Take(uri), u"urn:a");
  for (IXMLDOMNode* n : {z, w, v}) ASSERT_EQ(root->appendChild(n, nullptr), S_OK);
  const std::string text = xmlOf(d);
  // y, z and w rely on the root's declaration. v has the same prefix with another URI, so it must
  // keep its own or it would change its namespace.
  EXPECT_EQ(text, "<?xml version=\"1.0\"?>\n<r xmlns:a=\"urn:a\"><a:y/><a:z/><a:w/><a:v xmlns:a=\"urn:v\"/></r>\n");
  EXPECT_TRUE(XmllintAccepts(text)) << text;
  for (IXMLDOMNode* n : {y, z, w, v}) n->Release();
  root->Release();
  d->Release();
}

// Covers malformed text, empty text and document type declarations with internal, external and
// nested entities. For the latter the reason must name the DTD, so the refusal is not due to some
// other error in the text.
TEST(Dom, RefusesBadDocuments) {
  struct Case {
    const char16_t* xml;
    bool dtd;
  } cases[] = {
      {u"<a><b></a>", false},
      {u"", false},
      {u"<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>", true},
      {u"<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>", true},
      {u"<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>", true},
      {u"<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><l>&b;</l>", true},
      {u"<a>&undeclared;</a>", false},
  };
  for (const Case& c : cases) {
    IXMLDOMDocument2* d = NewDoc();
    // A document is loaded first, so the check on the root below can tell an emptied document from
    // one that was never filled.
    ASSERT_TRUE(Load(d, u"<old/>"));
    // Starts as true, so the false checked afterwards must have been written by the failing load.
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(d->loadXML(B(c.xml), &ok), S_FALSE) << plat::Utf16ToUtf8(c.xml);
    EXPECT_EQ(ok, VARIANT_FALSE);
    IXMLDOMElement* root = nullptr;
    EXPECT_EQ(d->get_documentElement(&root), S_FALSE);  // a failed load leaves an empty document
    IXMLDOMParseError* err = nullptr;
    ASSERT_EQ(d->get_parseError(&err), S_OK);
    LONG code = 0;
    err->get_errorCode(&code);
    // The parse error object describes the last load, so it must carry a code and a reason now.
    EXPECT_NE(code, 0);
    BSTR reason = nullptr;
    err->get_reason(&reason);
    std::u16string r = Take(reason);
    EXPECT_FALSE(r.empty());
    if (c.dtd) {
      EXPECT_EQ(r, u"DTD is prohibited.");
    }
    err->Release();
    d->Release();
  }
}

// What a load leaves: the result, the document's text and the parse error.
struct Loaded {
  HRESULT hr;
  VARIANT_BOOL ok;
  std::u16string xml, reason;
  LONG code, line, column;
  // The defaulted comparison covers all members, so a field added here is compared without further
  // changes.
  bool operator==(const Loaded&) const = default;
};
// Collects what a caller can observe after a load. The load's own result and flag are passed in
// because the document does not keep them in that form.
Loaded Outcome(IXMLDOMDocument2* d, HRESULT hr, VARIANT_BOOL ok) {
  // Code, line and column start at 0 and stay so if no parse error object can be had.
  Loaded l{hr, ok, {}, {}, 0, 0, 0};
  BSTR xml = nullptr;
  d->get_xml(&xml);
  l.xml = Take(xml);
  IXMLDOMParseError* err = nullptr;
  if (d->get_parseError(&err) == S_OK) {
    BSTR reason = nullptr;
    err->get_reason(&reason);
    l.reason = Take(reason);
    err->get_errorCode(&l.code);
    err->get_line(&l.line);
    err->get_linepos(&l.column);
    err->Release();
  }
  return l;
}

// UTF-8 text loads as loadXML loads its UTF-16 form, bad bytes included:
// they become replacement characters on the way through UTF-16, never a
// refusal of their own.
TEST(Dom, Utf8TextLoadsAsItsWideForm) {
  // Mixes valid text with declarations naming another encoding than UTF-8, stray, overlong,
  // surrogate and out-of-range bytes, a character cut off at the end, a bad byte in a name, and
  // plain syntax errors. The two ways of loading must agree on each, whatever the outcome.
  const std::string cases[] = {
      "<a x='1'>plain</a>",
      "<?xml version='1.0'?><a>caf\xc3\xa9 \xe6\xbc\xa2\xe5\xad\x97 \xf0\x9f\x98\x80</a>",
      "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xc3\xa4</a>",
      "<?xml version='1.0' encoding='UTF-16'?><a>b</a>",
      "<a>stray \x80 continuation</a>",
      "<a>overlong \xc0\x80 and \xe0\x80\x80</a>",
      "<a>surrogate \xed\xa0\x80 alone</a>",
      "<a b='beyond \xf4\x90\x80\x80 and \xf5\x80\x80\x80'/>",
      "<a>\xff\xfe</a>",
      "<a>cut at the end</a>\xe6",
      "<a\xe6>name</a\xe6>",
      "<a><b></a>",
      "",
      "<!DOCTYPE a [<!ENTITY x 'y'>]><a>&x;</a>",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    IXMLDOMDocument2* wide = NewDoc();
    IXMLDOMDocument2* narrow = NewDoc();
    // The same conversion a caller would have to do for loadXML. It replaces bad bytes, so the
    // wide document shows what the narrow one must come to.
    const std::u16string w = plat::Utf8ToUtf16(text);
    BSTR b = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    VARIANT_BOOL okWide = VARIANT_TRUE, okNarrow = VARIANT_TRUE;
    const HRESULT hrWide = wide->loadXML(b, &okWide);
    SysFreeString(b);
    const HRESULT hrNarrow = plat::xml::LoadXmlUtf8(narrow, text, &okNarrow);
    // Compares text, flags, reason, code, line and column together, so an error has to be reported
    // at the same place as well.
    EXPECT_EQ(Outcome(narrow, hrNarrow, okNarrow), Outcome(wide, hrWide, okWide))
        << plat::Utf16ToUtf8(Outcome(narrow, hrNarrow, okNarrow).reason);
    wide->Release();
    narrow->Release();
  }
  // Only a document of this platform loads.
  IXMLDOMDocument2* d = NewDoc();
  ASSERT_TRUE(Load(d, u"<a><b/></a>"));
  IXMLDOMElement* root = nullptr;
  ASSERT_EQ(d->get_documentElement(&root), S_OK);
  VARIANT_BOOL ok = VARIANT_TRUE;
  // The cast passes an element where a document is expected. The loader must recognise that the
  // object is none of its documents, and clear the flag as well.
  EXPECT_EQ(plat::xml::LoadXmlUtf8(reinterpret_cast<IXMLDOMDocument*>(root), "<c/>", &ok), E_INVALIDARG);
  EXPECT_EQ(ok, VARIANT_FALSE);
  EXPECT_EQ(plat::xml::LoadXmlUtf8(nullptr, "<c/>", &ok), E_INVALIDARG);
  root->Release();
  d->Release();
}

// Reads every element below `node` both through node objects and in place
// and compares what the two give.
void CompareElementReads(IXMLDOMNode* node, plat::xml::ElementRef ref, int* seen) {
  // Only elements are kept, since the in-place reader steps from element to element. Other nodes
  // are released at once, after their next sibling has been fetched.
  std::vector<IXMLDOMNode*> elements;
  IXMLDOMNode* child = nullptr;
  node->get_firstChild(&child);
  while (child) {
    DOMNodeType type = NODE_INVALID;
    child->get_nodeType(&type);
    IXMLDOMNode* next = nullptr;
    child->get_nextSibling(&next);
    if (type == NODE_ELEMENT) elements.push_back(child);
    else child->Release();
    child = next;
  }
  plat::xml::ElementRef in = ref.FirstChild();
  for (IXMLDOMNode* e : elements) {
    ++*seen;
    BSTR name = nullptr;
    e->get_nodeName(&name);
    const std::string what = plat::Utf16ToUtf8(Take(name));
    SCOPED_TRACE(what);
    // Fails if the in-place reader runs out of elements before the node objects do; the check
    // after the loop covers the opposite case.
    ASSERT_TRUE(in);
    BSTR base = nullptr, uri = nullptr, text = nullptr;
    e->get_baseName(&base);
    e->get_namespaceURI(&uri);
    e->get_text(&text);
    EXPECT_EQ(in.BaseName(), plat::Utf16ToUtf8(Take(base)));
    EXPECT_EQ(in.NamespaceUri(), plat::Utf16ToUtf8(Take(uri)));
    EXPECT_EQ(in.Text(), plat::Utf16ToUtf8(Take(text)));
    // Covers a plain and a prefixed attribute, both forms of declaration and a name found nowhere.
    for (const char16_t* q : {u"name", u"p:name", u"xmlns", u"xmlns:p", u"x", u"missing"}) {
      // A miss must return false and leave the output alone, so it still says "unset" afterwards.
      std::string value = "unset";
      const std::u16string expected = Attr(e, q);
      EXPECT_EQ(in.Attribute(plat::Utf16ToUtf8(q), &value), expected != u"<null>") << plat::Utf16ToUtf8(q);
      EXPECT_EQ(value, expected == u"<null>" ? "unset" : plat::Utf16ToUtf8(expected)) << plat::Utf16ToUtf8(q);
    }
    CompareElementReads(e, in, seen);
    e->Release();
    in = in.Next();
  }
  EXPECT_FALSE(in) << "an element the node objects do not see";
}

// An element read in place gives what its node object gives: names of
// parsed and of created elements, declarations and attributes by qualified
// name, text, the element children among other nodes.
TEST(Dom, ElementsReadInPlaceAsTheirNodeObjects) {
  IXMLDOMDocument2* d = NewDoc();
  // Elements lie among text, a comment, a processing instruction and CDATA. The prefix p is bound
  // again further in, and the default namespace is switched off twice with xmlns=''.
  ASSERT_TRUE(Load(d,
                   u"<r xmlns='urn:default' xmlns:p='urn:p'>text <!--c--><?pi x?>"
                   u"<p:a name='n1' p:name='n2' x='a&amp;b&#65;&lt;'>one<![CDATA[ two ]]><b/>three</p:a>"
                   u"<c xmlns:p='urn:other' p:name='inner' name=''><p:d/>  <e xmlns=''>\u00e9\u6f22</e></c>"
                   u"<f xmlns='' name='caf\u00e9'/></r>"));
  IXMLDOMElement* root = nullptr;
  ASSERT_EQ(d->get_documentElement(&root), S_OK);
  // Created elements: a qualified name in a namespace, a qualified name
  // without one (createElement keeps it whole), attributes set through the
  // DOM.
  VARIANT type;
  VariantInit(&type);
  type.vt = VT_I4;
  type.lVal = NODE_ELEMENT;
  IXMLDOMNode* made = nullptr;
  ASSERT_EQ(d->createNode(type, B(u"q:made"), B(u"urn:q"), &made), S_OK);
  IXMLDOMElement* plain = nullptr;
  ASSERT_EQ(d->createElement(B(u"k:plain"), &plain), S_OK);
  VARIANT v = Str(u"set & made");
  EXPECT_EQ(plain->setAttribute(B(u"name"), v), S_OK);
  VariantClear(&v);
  // Makes a declaration through the DOM, which both ways of reading must list as the attribute
  // xmlns:p.
  v = Str(u"urn:declared");
  EXPECT_EQ(plain->setAttribute(B(u"xmlns:p"), v), S_OK);
  VariantClear(&v);
  EXPECT_EQ(made->appendChild(plain, nullptr), S_OK);
  EXPECT_EQ(root->appendChild(made, nullptr), S_OK);
  EXPECT_FALSE(plat::xml::ElementRef::Of(d)) << "the document is no element";
  // From the root down.
  IXMLDOMNode* top = nullptr;
  ASSERT_EQ(root->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(&top)), S_OK);
  const plat::xml::ElementRef ref = plat::xml::ElementRef::Of(top);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref.BaseName(), "r");
  EXPECT_EQ(ref.NamespaceUri(), "urn:default");
  // The root has no element after it, so the step yields an empty reference, which tests as false.
  EXPECT_FALSE(ref.Next());
  int seen = 0;
  CompareElementReads(top, ref, &seen);
  // p:a, b, c, p:d, e and f from the text, then q:made and k:plain from the DOM. The root is the
  // starting point and is not counted.
  EXPECT_EQ(seen, 8);
  // Nodes that are no element, and objects of nobody's.
  IXMLDOMNode* text = nullptr;
  ASSERT_EQ(top->get_firstChild(&text), S_OK);
  EXPECT_FALSE(plat::xml::ElementRef::Of(text));
  EXPECT_FALSE(plat::xml::ElementRef::Of(nullptr));
  // An empty reference may be used: it has no child and an empty name. Callers can thus chain
  // steps and test only the last one.
  EXPECT_FALSE(plat::xml::ElementRef().FirstChild());
  EXPECT_EQ(plat::xml::ElementRef().BaseName(), "");
  text->Release();
  top->Release();
  plain->Release();
  made->Release();
  root->Release();
  d->Release();
}

// A prefix in an attribute's value resolves by the declarations in scope at
// the element: its own, then its ancestors', the nearest winning; the
// default namespace for no prefix; none for an undeclared prefix or after
// xmlns="". Declarations set through the DOM count too.
TEST(Dom, ElementsResolvePrefixesInScope) {
  IXMLDOMDocument2* d = NewDoc();
  ASSERT_TRUE(Load(d, u"<r xmlns='urn:default' xmlns:p='urn:p'><a xmlns:p='urn:inner' xmlns:q='urn:q'><b p:t='x' plain='y'/></a>"
                      u"<c xmlns=''/></r>"));
  IXMLDOMElement* root = nullptr;
  ASSERT_EQ(d->get_documentElement(&root), S_OK);
  IXMLDOMElement* made = nullptr;
  ASSERT_EQ(d->createElement(B(u"m"), &made), S_OK);
  // Given to the element before it is inserted, so the lookup at m later uses a declaration that
  // did not come from parsed text.
  VARIANT v = Str(u"urn:made");
  EXPECT_EQ(made->setAttribute(B(u"xmlns:k"), v), S_OK);
  VariantClear(&v);
  EXPECT_EQ(root->appendChild(made, nullptr), S_OK);
  IXMLDOMNode* top = nullptr;
  ASSERT_EQ(root->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(&top)), S_OK);
  const plat::xml::ElementRef r = plat::xml::ElementRef::Of(top);
  // The root's element children in order are a, c and the inserted m; b is inside a.
  const plat::xml::ElementRef a = r.FirstChild(), b = a.FirstChild(), c = a.Next(), m = c.Next();
  ASSERT_TRUE(a && b && c && m);
  struct Case {
    const char* where;
    // The same prefix asked at different places: p is urn:p at the root but urn:inner at b,
    // because a declares it again. q is known inside a but not at its sibling c, and m sees both
    // its own k and the root's p.
    plat::xml::ElementRef at;
    const char* prefix;
    const char* uri;  // null: none
  } cases[] = {
      {"root p", r, "p", "urn:p"},       {"root default", r, "", "urn:default"}, {"root q", r, "q", nullptr},
      {"inner p", b, "p", "urn:inner"},  {"inner q", b, "q", "urn:q"},           {"inner default", b, "", "urn:default"},
      {"undeclared default", c, "", nullptr}, {"sibling q", c, "q", nullptr},   {"made k", m, "k", "urn:made"},
      {"made p", m, "p", "urn:p"},
  };
  for (const Case& k : cases) {
    // Checked only for hits; for a miss the test makes no demand on what is left here.
    std::string_view uri = "unset";
    EXPECT_EQ(k.at.LookupNamespace(k.prefix, &uri), k.uri != nullptr) << k.where;
    if (k.uri) {
      EXPECT_EQ(uri, k.uri) << k.where;
    }
  }
  std::string_view uri;
  // Two characters, p and NUL. Compared as a C string it would pass for "p" and be found, so the
  // full length has to count.
  EXPECT_FALSE(r.LookupNamespace(std::string_view("p\0", 2), &uri)) << "a prefix with a NUL in it";
  // Attributes found by their namespace, whatever prefix names it.
  std::string value;
  // Looks for the URI, not the prefix. On b the prefix p means urn:inner, so asking for the root's
  // urn:p just below must fail.
  EXPECT_TRUE(b.AttributeNS("urn:inner", "t", &value)) << "b carries p:t";
  EXPECT_EQ(value, "x");
  EXPECT_FALSE(b.AttributeNS("urn:p", "t", &value)) << "p there is urn:inner";
  // An unprefixed attribute is in no namespace, and an empty URI does not select it here.
  EXPECT_FALSE(b.AttributeNS("", "plain", &value)) << "an attribute without a namespace";
  EXPECT_FALSE(plat::xml::ElementRef().LookupNamespace("p", &uri));
  top->Release();
  made->Release();
  root->Release();
  d->Release();
}

// The document object also serves as a stream. Writes collect text that becomes the document,
// reads return its text, and save and load go through a separate memory stream.
TEST(Dom, DocumentAsStream) {
  IXMLDOMDocument2* d = NewDoc();
  IStream* s = nullptr;
  ASSERT_EQ(d->QueryInterface(IID_IStream, reinterpret_cast<void**>(&s)), S_OK);
  // Written in pieces, parsed at the next use.
  const char* pieces[] = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r xmlns=\"urn:x\">", "<c>\xC3\xA9</c>",
                          "</r>"};
  for (const char* p : pieces) ASSERT_EQ(s->Write(p, static_cast<ULONG>(strlen(p)), nullptr), S_OK);
  // The stream is released before the document is used, so the bytes written must be held by the
  // document and not by the stream object.
  s->Release();
  IXMLDOMElement* root = nullptr;
  // The first use after the writes. It can find a root only if the three pieces have been joined
  // and parsed by now.
  ASSERT_EQ(d->get_documentElement(&root), S_OK);
  BSTR text = nullptr;
  root->get_text(&text);
  EXPECT_EQ(Take(text), u"\u00e9");
  root->Release();
  // Read back as UTF-8 text.
  ASSERT_EQ(d->QueryInterface(IID_IStream, reinterpret_cast<void**>(&s)), S_OK);
  std::string all;
  // Small on purpose: the text comes in many reads, and a two-byte character can be split between
  // two of them without harm once the pieces are joined.
  char buf[7];
  // The count ends the loop below and not the result code, as a read at the end may well report
  // success.
  ULONG n = 0;
  while (s->Read(buf, sizeof buf, &n), n > 0) all.append(buf, n);
  EXPECT_NE(all.find("<c>\xC3\xA9</c>"), std::string::npos) << all;
  EXPECT_TRUE(XmllintAccepts(all));
  s->Release();

  // load from a stream; a copy through save and load gives the same text.
  IXMLDOMDocument2* e = NewDoc();
  IStream* mem = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &mem);
  ASSERT_EQ(d->save(Unk(mem)), S_OK);
  LARGE_INTEGER zero{};
  // Back to the start, so that load sees what save has just written.
  mem->Seek(zero, STREAM_SEEK_SET, nullptr);
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(e->load(Unk(mem), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  BSTR x1 = nullptr, x2 = nullptr;
  d->get_xml(&x1);
  e->get_xml(&x2);
  EXPECT_EQ(Take(x1), Take(x2));
  mem->Release();
  e->Release();
  d->Release();
}

// Checks the white space option, and that a node object survives both a reload and the release of
// its document. The root obtained after the first load is used to the end and belongs to that
// first tree.
TEST(Dom, WhiteSpaceAndNodesOutliveTheirDocument) {
  IXMLDOMDocument2* d = NewDoc();
  ASSERT_EQ(d->put_preserveWhiteSpace(VARIANT_TRUE), S_OK);
  ASSERT_TRUE(Load(d, u"<a>\n  <b>x</b>\n</a>"));
  IXMLDOMElement* root = nullptr;
  d->get_documentElement(&root);
  IXMLDOMNodeList* kids = nullptr;
  root->get_childNodes(&kids);
  LONG n = 0;
  kids->get_length(&n);
  // The line break and indent before b, b itself, and the line break after it.
  EXPECT_EQ(n, 3);
  kids->Release();
  ASSERT_EQ(d->put_preserveWhiteSpace(VARIANT_FALSE), S_OK);
  // This load replaces the document while root still points into the old tree, which therefore
  // must not be freed.
  ASSERT_TRUE(Load(d, u"<a>\n  <b>x</b>\n</a>"));
  d->Release();  // the old root's node object keeps its tree alive
  BSTR text = nullptr;
  root->get_text(&text);
  EXPECT_NE(Take(text).find(u"x"), std::u16string::npos);
  root->get_childNodes(&kids);
  kids->get_length(&n);
  // Still three children. A tree parsed with the option off would have only b, so the object has
  // stayed with the old tree and the new setting did not touch it.
  EXPECT_EQ(n, 3);
  kids->Release();
  root->Release();
}

// Records the SAX events as text.
class Recorder final : public ISAXContentHandler {
 public:
  // One string for all events, so the expected order is checked with a single comparison.
  std::u16string log;
  // Returned by startElement for the element named failElement. The defaults never signal a
  // failure.
  HRESULT failOn = S_OK;
  std::u16string failElement;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_ISAXContentHandler) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The recorder lives on the test's stack and outlasts the reader, so the count is a constant and
  // nothing is deleted.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startDocument() override {
    // "[" and "]" stand for startDocument and endDocument, so a log without "]" belongs to a parse
    // that was not completed.
    log += u"[";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endDocument() override {
    log += u"]";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const WCHAR* p, int cp, const WCHAR*, int) override {
    // "+p;" for a mapping that begins and "-p;" for one that ends; the default namespace has an
    // empty name and shows as "+;". The URI is left out because the declaration appears among the
    // attributes too.
    log += u"+" + std::u16string(p, cp) + u";";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const WCHAR* p, int cp) override {
    log += u"-" + std::u16string(p, cp) + u";";
    return S_OK;
  }
  // Logs the qualified name, the URI in braces and each attribute as name=value. Everything is
  // copied into the log, since the pointers are lent for this call only.
  HRESULT STDMETHODCALLTYPE startElement(const WCHAR* uri, int cu, const WCHAR*, int, const WCHAR* q, int cq,
                                         ISAXAttributes* attrs) override {
    std::u16string qn(q, cq);
    log += u"<" + qn + u"{" + std::u16string(uri, cu) + u"}";
    int n = 0;
    attrs->getLength(&n);
    for (int i = 0; i < n; ++i) {
      const WCHAR *aq, *av;
      int caq, cav;
      attrs->getQName(i, &aq, &caq);
      attrs->getValue(i, &av, &cav);
      log += u" " + std::u16string(aq, caq) + u"=" + std::u16string(av, cav);
    }
    log += u">";
    // Fails only after logging, so the log shows the failing element as the last one reported.
    return qn == failElement ? failOn : S_OK;
  }
  HRESULT STDMETHODCALLTYPE endElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* q, int cq) override {
    log += u"</" + std::u16string(q, cq) + u">";
    return S_OK;
  }
  // Adds no mark, so text that arrives in several calls reads the same in the log as text from
  // one.
  HRESULT STDMETHODCALLTYPE characters(const WCHAR* c, int n) override {
    log += std::u16string(c, n);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const WCHAR*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE processingInstruction(const WCHAR*, int, const WCHAR*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE skippedEntity(const WCHAR*, int) override { return S_OK; }
};

// Makes a new reader for each call, so no state passes between parses. The recorder is only lent
// and must outlive the call.
HRESULT SaxParse(const std::string& bytes, Recorder* rec) {
  ISAXXMLReader* r = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader,
                             reinterpret_cast<void**>(&r)),
            S_OK);
  r->putContentHandler(rec);
  IStream* s = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &s);
  s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  LARGE_INTEGER zero{};
  // parse reads from the current position, which is at the end after writing.
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  HRESULT hr = r->parse(Unk(s));
  s->Release();
  r->Release();
  return hr;
}

// The exact log fixes the order of events: mappings before the element that declares them,
// declarations before other attributes, and the mappings ended after the end tag.
TEST(Sax, ReportsNamespacesAmongAttributesAndResolvesEntities) {
  Recorder rec;
  ASSERT_EQ(SaxParse("<?xml version=\"1.0\"?><p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\" k=\"1&amp;2&#65;\">"
                     "<b p:z=\"&lt;\">t&gt;</b></p:a>",
                     &rec),
            S_OK);
  // k="1&amp;2&#65;" arrives as 1&2A. The element b has no prefix and takes urn:d from the default
  // declaration, which it does not repeat among its own attributes.
  EXPECT_EQ(rec.log,
            u"[+p;+;<p:a{urn:p} xmlns:p=urn:p xmlns=urn:d k=1&2A><b{urn:d} p:z=<>t></b></p:a>-p;-;]");
  // A large document goes through in chunks.
  std::string big = "<r>";
  // Comes to 268897 bytes, more than four of the reader's 65536-byte chunks, so some tags are
  // bound to be cut between two reads.
  for (int i = 0; i < 20000; ++i) big += "<i n=\"" + std::to_string(i) + "\"/>";
  big += "</r>";
  Recorder many;
  EXPECT_EQ(SaxParse(big, &many), S_OK);
  // The last element is intact, so nothing was lost or split where chunks meet.
  EXPECT_NE(many.log.find(u"<i{} n=19999>"), std::u16string::npos);
}

// Markup within the bounds of the XPS package checker parses: nesting far
// deeper than libxml2's default of 256 and an attribute longer than its 10 MB;
// nesting past the bound does not.
TEST(Sax, BoundsOfThePackageChecker) {
  // Gives that many elements inside one another, with no text between them, so the nesting depth
  // equals the argument.
  auto nest = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<c>";
    for (int i = 0; i < depth; ++i) s += "</c>";
    return s;
  };
  Recorder deep;
  EXPECT_EQ(SaxParse(nest(5000), &deep), S_OK);
  Recorder tooDeep;
  // One level more than is allowed. The result must be the code for oversized markup and not the
  // general parse error that follows from stopping libxml2.
  EXPECT_EQ(SaxParse(nest(plat::xps::kMaxNesting + 1), &tooDeep), XPS_E_MARKUP_TOO_LARGE);
  // 11 times 2^20 bytes, that is 11534336, in a single value: beyond libxml2's own limit but well
  // within the 64 MiB allowed for a start tag.
  std::string data = "<p d=\"" + std::string(11u << 20, 'x') + "\"/>";
  Recorder big;
  EXPECT_EQ(SaxParse(data, &big), S_OK);
  // Shows that the value arrived in full, not merely that the parse succeeded.
  EXPECT_GT(big.log.size(), 11u << 20);
}

// Covers both origins of a failure: the handler, whose own code must come back unchanged, and the
// document, for which any failure code will do.
TEST(Sax, ErrorsEndTheParse) {
  Recorder failing;
  failing.failElement = u"b";
  failing.failOn = E_ABORT;
  EXPECT_EQ(SaxParse("<a><b/><c/></a>", &failing), E_ABORT);
  // c follows the failing element directly, so its absence shows that no further element was
  // reported after the error.
  EXPECT_EQ(failing.log.find(u"<c"), std::u16string::npos);
  for (const char* bad : {"<a><b></a>", "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>",
                          "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>", "<a>&nope;</a>", ""}) {
    // A fresh log for each case, so events of one bad document cannot hide in the next.
    Recorder rec;
    HRESULT hr = SaxParse(bad, &rec);
    EXPECT_TRUE(FAILED(hr)) << bad;
    // "y" is the text of the entity declared in the second sample. It would appear in the log only
    // if the entity had been expanded.
    EXPECT_EQ(rec.log.find(u"y"), std::u16string::npos) << bad;
    EXPECT_EQ(rec.log.find(u"]"), std::u16string::npos) << bad;  // no endDocument
  }
}

}  // namespace
