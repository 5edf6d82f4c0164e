// The Vista kit's print-ticket side works on the print tickets and print
// capabilities that the print-ticket provider hands over as DOM documents
// which answer IStream. This unit holds the document wrapper (the prefixes
// the document declares for the six print-schema namespaces, element
// removal by name), the placeholder and text routines of the command
// templates, and the text surgery that reopens a document so that private
// content can be appended before its closing root tag.
//
// A document is rewritten only with text that parses: every rewrite is
// parsed into a scratch document first, and a text that does not parse
// leaves the caller's document as it was (E_FAIL).
#pragma once

#include <string>
#include <vector>
#include <string_view>

#include "plat/msxml.h"
#include "plat/types.h"

namespace zemra::vista {

// The prefix texts of the six namespaces, each with its colon ("psf:"), or
// empty for the default namespace or an undeclared one. The two private
// texts fall back to "ns0000:" (device settings) and "qz:" (print schema)
// when the document does not declare them; the append then declares them.
struct SchemaPrefixes {
  std::string xs, xsi, psf, psk, qzpsd, qzpse;
  // The private namespaces the document lacked: the append declares them
  // on the root under these prefixes (without colon; empty: declared).
  std::string declareQzpsd, declareQzpse;
};

// The document wrapper for one operation. rootName: "PrintTicket" or
// "PrintCapabilities". Status() is the construction's result: E_PENDING
// without a document, the failing lookup's code otherwise. The caller's
// selection namespaces are put back when the wrapper ends.
class SchemaDocument {
 public:
  SchemaDocument(IXMLDOMDocument2* doc, const char16_t* rootName);
  ~SchemaDocument();
  SchemaDocument(const SchemaDocument&) = delete;
  SchemaDocument& operator=(const SchemaDocument&) = delete;

  HRESULT Status() const { return status_; }
  const SchemaPrefixes& Prefixes() const { return prefixes_; }

  // S_OK with the declared prefix and its colon (empty for the default
  // namespace); S_FALSE when the root declares no prefix for the URI (the
  // text is unchanged); E_INVALIDARG for an empty URI, E_POINTER without an
  // output.
  HRESULT LookupPrefix(const char16_t* uri, std::string* prefixText) const;
  // One kind of element to remove: every framework element `element`
  // anywhere in the document whose "name" attribute begins with the
  // document's prefix of `uri` followed by `local` (without a prefix when
  // the document does not declare the URI).
  struct ElementName {
    const char16_t* uri;
    std::string local;
    std::u16string element;
  };
  // Removes the elements of every entry, walking the document once per
  // element kind. S_OK, or the last failure (an entry whose prefix cannot
  // be looked up is passed over).
  HRESULT RemoveElementsByName(const std::vector<ElementName>& names);

 private:
  IXMLDOMDocument2* doc_ = nullptr;
  std::u16string root_;
  HRESULT status_ = S_OK;
  SchemaPrefixes prefixes_;
  VARIANT savedNamespaces_{};
  bool restore_ = false;
};

// Replaces the six "%s{NS(name)}" placeholders (qzpse, mspsk, mspsf, w3xsi,
// w3xs, qzpsd) with the prefix texts.
std::string ExpandNamespacePlaceholders(std::string text, const SchemaPrefixes& prefixes);
// Removes every other "%s{NS(...)...}" placeholder up to its closing brace
// (all of the rest of the text when it has none): such parameter
// placeholders give no value on the ticket path.
std::string DropParameterPlaceholders(std::string text);
// Escapes a value for XML text and attribute values: & < > and the double
// quote the templates put their attribute values in.
void EscapeXmlText(std::string* text);

// The document's text as it reads through its stream (at most
// kMaxDocumentText bytes: a larger document is refused with E_FAIL).
inline constexpr size_t kMaxDocumentText = 16u << 20;
HRESULT ReadDocumentText(IStream* stream, std::string* text);
// Writes text into the document through its stream from the start, after
// checking that it parses; the document is unchanged otherwise.
HRESULT WriteDocumentText(IStream* stream, const std::string& text);

// The document text up to its closing root tag, with the private
// namespaces the document lacks declared on the root's start tag, and the
// closing root tag under the document's own framework prefix. false when
// the text has no root element of that name.
bool OpenTextForAppend(const std::string& text, const SchemaPrefixes& prefixes, std::string_view rootName,
                       std::string* head, std::string* closing);

}  // namespace zemra::vista
