// Test helpers: DOM documents from text, their text, and the outside
// judges (xmllint and the structural checker in testdata/).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "com_ref.h"
#include "plat/kernel.h"
#include "plat/msxml.h"
#include "print_schema_ns.h"

namespace zemra::ptprov::testing {

inline std::string Utf8(std::u16string_view s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

inline ComRef<IXMLDOMDocument2> LoadDoc(const std::u16string& xml) {
  ComRef<IXMLDOMDocument2> doc;
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                             reinterpret_cast<void**>(doc.Out())),
            S_OK);
  VARIANT_BOOL ok = VARIANT_FALSE;
  Bstr text(xml.c_str());
  EXPECT_EQ(doc->loadXML(text.Get(), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  return doc;
}

// A print ticket root with the public namespaces, the Devmode namespace
// declared by `devmodeDecl` (e.g. u"xmlns:ns0000" or u"xmlns"; empty: not
// declared), and `body` inside.
inline std::u16string Ticket(const std::u16string& body, const std::u16string& devmodeDecl = u"xmlns:ns0000",
                             const std::u16string& root = u"PrintTicket") {
  std::u16string xml = u"<psf:" + root + u" xmlns:psf='" + kPrintSchemaFrameworkNamespace + u"' xmlns:psk='" +
                       kPrintSchemaKeywordsNamespace + u"' xmlns:xsi='" + kXmlSchemaInstanceNamespace +
                       u"' xmlns:xsd='" + kXmlSchemaNamespace + u"'";
  if (!devmodeDecl.empty()) xml += u" " + devmodeDecl + u"='" + kDevmodeNamespace + u"'";
  return xml + u" version='1'>" + body + u"</psf:" + root + u">";
}

inline std::string XmlOf(IXMLDOMNode* node) {
  Bstr xml;
  EXPECT_EQ(node->get_xml(xml.Out()), S_OK);
  return Utf8(xml.Text());
}

inline std::string WriteTemp(const std::string& text) {
  char path[] = "/tmp/zemra-ptprov-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  return path;
}

// Runs a command; its exit status and what it printed.
inline int Run(const std::string& cmd, std::string* out) {
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::array<char, 512> buf;
  while (fgets(buf.data(), buf.size(), p)) *out += buf.data();
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// xmllint's verdict and the structural checker's, on the document's text.
inline void ExpectJudgedSound(IXMLDOMNode* doc) {
  std::string path = WriteTemp(XmlOf(doc));
  std::string lint, check;
  EXPECT_EQ(Run("xmllint --noout --nonet " + path, &lint), 0) << lint;
  EXPECT_EQ(Run((std::string(ZEMRA_PYTHON) + " " + ZEMRA_TESTDATA_DIR + "/check_ticket.py ") + path + " " +
                    Utf8(kDevmodeNamespace),
                &check),
            0)
      << check;
  unlink(path.c_str());
}

inline std::u16string Attr(IXMLDOMNode* node, const char16_t* name) {
  ComRef<IXMLDOMElement> e;
  if (!node || FAILED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(e.Out())))) return u"<none>";
  VARIANT v;
  VariantInit(&v);
  Bstr n(name);
  e->getAttribute(n.Get(), &v);
  std::u16string s = v.vt == VT_BSTR ? std::u16string(v.bstrVal) : u"<null>";
  VariantClear(&v);
  return s;
}

inline std::u16string TextOf(IXMLDOMNode* node) {
  Bstr t;
  node->get_text(t.Out());
  return t.Text();
}

// Counts the nodes a query selects; the prefixes psf and xsi may be used.
inline LONG Count(IXMLDOMDocument2* doc, const std::u16string& query) {
  std::u16string ns = u"xmlns:psf='" + std::u16string(kPrintSchemaFrameworkNamespace) + u"' xmlns:xsi='" +
                      kXmlSchemaInstanceNamespace + u"'";
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(ns.c_str());
  Bstr prop(u"SelectionNamespaces");
  doc->setProperty(prop.Get(), v);
  VariantClear(&v);
  ComRef<IXMLDOMNodeList> list;
  Bstr q(query.c_str());
  if (FAILED(doc->selectNodes(q.Get(), list.Out()))) return -1;
  LONG n = 0;
  list->get_length(&n);
  return n;
}

}  // namespace zemra::ptprov::testing
