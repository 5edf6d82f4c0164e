// The XML document object model and SAX reader of the platform layer, in
// the shape the package calls them: IXMLDOMDocument2 and its nodes, XPath
// selection with a namespace mapping, the document as an IStream, and the
// SAX reader with its content handler. Built on libxml2. Document type
// declarations and external entities are refused: a document that has one
// does not load.
//
// Created with CoCreateInstance(CLSID_DOMDocument60 / CLSID_SAXXMLReader60).
#pragma once

#include <string>
#include <string_view>

#include "plat/com.h"

enum DOMNodeType {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12,
};

extern "C" {
PLATAPI extern const CLSID CLSID_DOMDocument60;
PLATAPI extern const CLSID CLSID_SAXXMLReader60;
PLATAPI extern const IID IID_IXMLDOMNode;
PLATAPI extern const IID IID_IXMLDOMDocument;
PLATAPI extern const IID IID_IXMLDOMDocument2;
PLATAPI extern const IID IID_IXMLDOMElement;
PLATAPI extern const IID IID_IXMLDOMAttribute;
PLATAPI extern const IID IID_IXMLDOMCharacterData;
PLATAPI extern const IID IID_IXMLDOMText;
PLATAPI extern const IID IID_IXMLDOMNodeList;
PLATAPI extern const IID IID_IXMLDOMNamedNodeMap;
PLATAPI extern const IID IID_IXMLDOMParseError;
PLATAPI extern const IID IID_ISAXXMLReader;
PLATAPI extern const IID IID_ISAXContentHandler;
PLATAPI extern const IID IID_ISAXAttributes;
PLATAPI extern const IID IID_ISAXLocator;
}

// Interfaces handed out only as pointers; the platform never creates them.
struct IXMLDOMDocumentType;
struct IXMLDOMImplementation;
struct IXMLDOMDocumentFragment;
struct IXMLDOMComment;
struct IXMLDOMCDATASection;
struct IXMLDOMProcessingInstruction;
struct IXMLDOMEntityReference;
struct IXMLDOMSchemaCollection;
struct ISAXEntityResolver;
struct ISAXDTDHandler;
struct ISAXErrorHandler;

struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMDocument;
struct IXMLDOMParseError;

struct IXMLDOMNode : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_nodeName(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_nodeValue(VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_nodeValue(VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_nodeType(DOMNodeType* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode** parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_childNodes(IXMLDOMNodeList** children) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_firstChild(IXMLDOMNode** child) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_lastChild(IXMLDOMNode** child) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_previousSibling(IXMLDOMNode** node) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_nextSibling(IXMLDOMNode** node) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_attributes(IXMLDOMNamedNodeMap** attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild,
                                                 IXMLDOMNode** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE removeChild(IXMLDOMNode* child, IXMLDOMNode** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE appendChild(IXMLDOMNode* child, IXMLDOMNode** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE hasChildNodes(VARIANT_BOOL* has) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ownerDocument(IXMLDOMDocument** doc) = 0;
  virtual HRESULT STDMETHODCALLTYPE cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_nodeTypeString(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_text(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_text(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_specified(VARIANT_BOOL* specified) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_definition(IXMLDOMNode** node) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_nodeTypedValue(VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_nodeTypedValue(VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_dataType(VARIANT* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_dataType(BSTR type) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_xml(BSTR* xml) = 0;
  virtual HRESULT STDMETHODCALLTYPE transformNode(IXMLDOMNode* stylesheet, BSTR* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE selectNodes(BSTR query, IXMLDOMNodeList** list) = 0;
  virtual HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR query, IXMLDOMNode** node) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_parsed(VARIANT_BOOL* parsed) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_namespaceURI(BSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_prefix(BSTR* prefix) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_baseName(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE transformNodeToObject(IXMLDOMNode* stylesheet, VARIANT output) = 0;
};

struct IXMLDOMNodeList : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_length(LONG* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** next) = 0;
  virtual HRESULT STDMETHODCALLTYPE reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE get__newEnum(IUnknown** unk) = 0;
};

struct IXMLDOMNamedNodeMap : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE getNamedItem(BSTR name, IXMLDOMNode** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE setNamedItem(IXMLDOMNode* item, IXMLDOMNode** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE removeNamedItem(BSTR name, IXMLDOMNode** removed) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_length(LONG* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE getQualifiedItem(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE removeQualifiedItem(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** next) = 0;
  virtual HRESULT STDMETHODCALLTYPE reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE get__newEnum(IUnknown** unk) = 0;
};

struct IXMLDOMParseError : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_errorCode(LONG* code) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_url(BSTR* url) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_reason(BSTR* reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_srcText(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_line(LONG* line) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_linepos(LONG* pos) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_filepos(LONG* pos) = 0;
};

struct IXMLDOMAttribute : IXMLDOMNode {
  virtual HRESULT STDMETHODCALLTYPE get_name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_value(VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_value(VARIANT value) = 0;
};

struct IXMLDOMElement : IXMLDOMNode {
  virtual HRESULT STDMETHODCALLTYPE get_tagName(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE getAttribute(BSTR name, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE setAttribute(BSTR name, VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE removeAttribute(BSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE getAttributeNode(BSTR name, IXMLDOMAttribute** attr) = 0;
  virtual HRESULT STDMETHODCALLTYPE setAttributeNode(IXMLDOMAttribute* attr, IXMLDOMAttribute** old) = 0;
  virtual HRESULT STDMETHODCALLTYPE removeAttributeNode(IXMLDOMAttribute* attr, IXMLDOMAttribute** removed) = 0;
  virtual HRESULT STDMETHODCALLTYPE getElementsByTagName(BSTR name, IXMLDOMNodeList** list) = 0;
  virtual HRESULT STDMETHODCALLTYPE normalize() = 0;
};

struct IXMLDOMCharacterData : IXMLDOMNode {
  virtual HRESULT STDMETHODCALLTYPE get_data(BSTR* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_data(BSTR data) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_length(LONG* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE substringData(LONG offset, LONG count, BSTR* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE appendData(BSTR data) = 0;
  virtual HRESULT STDMETHODCALLTYPE insertData(LONG offset, BSTR data) = 0;
  virtual HRESULT STDMETHODCALLTYPE deleteData(LONG offset, LONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE replaceData(LONG offset, LONG count, BSTR data) = 0;
};

struct IXMLDOMText : IXMLDOMCharacterData {
  virtual HRESULT STDMETHODCALLTYPE splitText(LONG offset, IXMLDOMText** rightHandTextNode) = 0;
};

struct IXMLDOMDocument : IXMLDOMNode {
  virtual HRESULT STDMETHODCALLTYPE get_doctype(IXMLDOMDocumentType** type) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_implementation(IXMLDOMImplementation** impl) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_documentElement(IXMLDOMElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_documentElement(IXMLDOMElement* element) = 0;
  virtual HRESULT STDMETHODCALLTYPE createElement(BSTR tagName, IXMLDOMElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE createDocumentFragment(IXMLDOMDocumentFragment** fragment) = 0;
  virtual HRESULT STDMETHODCALLTYPE createTextNode(BSTR data, IXMLDOMText** text) = 0;
  virtual HRESULT STDMETHODCALLTYPE createComment(BSTR data, IXMLDOMComment** comment) = 0;
  virtual HRESULT STDMETHODCALLTYPE createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) = 0;
  virtual HRESULT STDMETHODCALLTYPE createProcessingInstruction(BSTR target, BSTR data,
                                                                IXMLDOMProcessingInstruction** pi) = 0;
  virtual HRESULT STDMETHODCALLTYPE createAttribute(BSTR name, IXMLDOMAttribute** attribute) = 0;
  virtual HRESULT STDMETHODCALLTYPE createEntityReference(BSTR name, IXMLDOMEntityReference** ref) = 0;
  virtual HRESULT STDMETHODCALLTYPE getElementsByTagName(BSTR tagName, IXMLDOMNodeList** list) = 0;
  virtual HRESULT STDMETHODCALLTYPE createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) = 0;
  virtual HRESULT STDMETHODCALLTYPE nodeFromID(BSTR id, IXMLDOMNode** node) = 0;
  virtual HRESULT STDMETHODCALLTYPE load(VARIANT source, VARIANT_BOOL* isSuccessful) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_readyState(LONG* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_parseError(IXMLDOMParseError** error) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_url(BSTR* url) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_async(VARIANT_BOOL* async) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_async(VARIANT_BOOL async) = 0;
  virtual HRESULT STDMETHODCALLTYPE abort() = 0;
  virtual HRESULT STDMETHODCALLTYPE loadXML(BSTR xml, VARIANT_BOOL* isSuccessful) = 0;
  virtual HRESULT STDMETHODCALLTYPE save(VARIANT destination) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_validateOnParse(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_validateOnParse(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_resolveExternals(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_resolveExternals(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_preserveWhiteSpace(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_preserveWhiteSpace(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_onreadystatechange(VARIANT handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ondataavailable(VARIANT handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ontransformnode(VARIANT handler) = 0;
};

// Properties: "SelectionLanguage" ("XPath"; "XSLPattern" is taken as
// XPath), "SelectionNamespaces" (a list of xmlns:prefix='uri'
// declarations), "ProhibitDTD" (DTDs stay refused whatever the value).
struct IXMLDOMDocument2 : IXMLDOMDocument {
  virtual HRESULT STDMETHODCALLTYPE get_namespaces(IXMLDOMSchemaCollection** namespaces) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_schemas(VARIANT* schemas) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_schemas(VARIANT schemas) = 0;
  virtual HRESULT STDMETHODCALLTYPE validate(IXMLDOMParseError** error) = 0;
  virtual HRESULT STDMETHODCALLTYPE setProperty(BSTR name, VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE getProperty(BSTR name, VARIANT* value) = 0;
};

// ---------------------------------------------------------------------------
// SAX.
struct ISAXLocator : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE getColumnNumber(int* column) = 0;
  virtual HRESULT STDMETHODCALLTYPE getLineNumber(int* line) = 0;
  virtual HRESULT STDMETHODCALLTYPE getPublicId(const WCHAR** publicId) = 0;
  virtual HRESULT STDMETHODCALLTYPE getSystemId(const WCHAR** systemId) = 0;
};

// Attributes of one element, namespace declarations included, in document
// order. Texts are not terminated: use the lengths.
struct ISAXAttributes : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE getLength(int* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE getURI(int index, const WCHAR** uri, int* cch) = 0;
  virtual HRESULT STDMETHODCALLTYPE getLocalName(int index, const WCHAR** localName, int* cch) = 0;
  virtual HRESULT STDMETHODCALLTYPE getQName(int index, const WCHAR** qName, int* cch) = 0;
  virtual HRESULT STDMETHODCALLTYPE getName(int index, const WCHAR** uri, int* cchUri, const WCHAR** localName,
                                            int* cchLocalName, const WCHAR** qName, int* cchQName) = 0;
  virtual HRESULT STDMETHODCALLTYPE getIndexFromName(const WCHAR* uri, int cchUri, const WCHAR* localName,
                                                     int cchLocalName, int* index) = 0;
  virtual HRESULT STDMETHODCALLTYPE getIndexFromQName(const WCHAR* qName, int cchQName, int* index) = 0;
  virtual HRESULT STDMETHODCALLTYPE getType(int index, const WCHAR** type, int* cch) = 0;
  virtual HRESULT STDMETHODCALLTYPE getTypeFromName(const WCHAR* uri, int cchUri, const WCHAR* localName,
                                                    int cchLocalName, const WCHAR** type, int* cch) = 0;
  virtual HRESULT STDMETHODCALLTYPE getTypeFromQName(const WCHAR* qName, int cchQName, const WCHAR** type,
                                                     int* cch) = 0;
  virtual HRESULT STDMETHODCALLTYPE getValue(int index, const WCHAR** value, int* cch) = 0;
  virtual HRESULT STDMETHODCALLTYPE getValueFromName(const WCHAR* uri, int cchUri, const WCHAR* localName,
                                                     int cchLocalName, const WCHAR** value, int* cch) = 0;
  virtual HRESULT STDMETHODCALLTYPE getValueFromQName(const WCHAR* qName, int cchQName, const WCHAR** value,
                                                      int* cch) = 0;
};

// A failing callback ends the parse; parse answers its HRESULT.
struct ISAXContentHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator* locator) = 0;
  virtual HRESULT STDMETHODCALLTYPE startDocument() = 0;
  virtual HRESULT STDMETHODCALLTYPE endDocument() = 0;
  virtual HRESULT STDMETHODCALLTYPE startPrefixMapping(const WCHAR* prefix, int cchPrefix, const WCHAR* uri,
                                                       int cchUri) = 0;
  virtual HRESULT STDMETHODCALLTYPE endPrefixMapping(const WCHAR* prefix, int cchPrefix) = 0;
  virtual HRESULT STDMETHODCALLTYPE startElement(const WCHAR* uri, int cchUri, const WCHAR* localName,
                                                 int cchLocalName, const WCHAR* qName, int cchQName,
                                                 ISAXAttributes* attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE endElement(const WCHAR* uri, int cchUri, const WCHAR* localName,
                                               int cchLocalName, const WCHAR* qName, int cchQName) = 0;
  virtual HRESULT STDMETHODCALLTYPE characters(const WCHAR* chars, int cch) = 0;
  virtual HRESULT STDMETHODCALLTYPE ignorableWhitespace(const WCHAR* chars, int cch) = 0;
  virtual HRESULT STDMETHODCALLTYPE processingInstruction(const WCHAR* target, int cchTarget, const WCHAR* data,
                                                          int cchData) = 0;
  virtual HRESULT STDMETHODCALLTYPE skippedEntity(const WCHAR* name, int cchName) = 0;
};

struct ISAXXMLReader : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE getFeature(const WCHAR* name, VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putFeature(const WCHAR* name, VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE getProperty(const WCHAR* name, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putProperty(const WCHAR* name, VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE getEntityResolver(ISAXEntityResolver** resolver) = 0;
  virtual HRESULT STDMETHODCALLTYPE putEntityResolver(ISAXEntityResolver* resolver) = 0;
  virtual HRESULT STDMETHODCALLTYPE getContentHandler(ISAXContentHandler** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE putContentHandler(ISAXContentHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE getDTDHandler(ISAXDTDHandler** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE putDTDHandler(ISAXDTDHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE getErrorHandler(ISAXErrorHandler** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE putErrorHandler(ISAXErrorHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE getBaseURL(const WCHAR** url) = 0;
  virtual HRESULT STDMETHODCALLTYPE putBaseURL(const WCHAR* url) = 0;
  virtual HRESULT STDMETHODCALLTYPE getSecureBaseURL(const WCHAR** url) = 0;
  virtual HRESULT STDMETHODCALLTYPE putSecureBaseURL(const WCHAR* url) = 0;
  // source: VT_BSTR (the XML text itself) or VT_UNKNOWN/VT_DISPATCH with
  // IStream or ISequentialStream.
  virtual HRESULT STDMETHODCALLTYPE parse(VARIANT source) = 0;
  virtual HRESULT STDMETHODCALLTYPE parseURL(const WCHAR* url) = 0;
};

namespace plat::xml {

// Loads UTF-8 text into a document of this platform as loadXML loads the
// same text in UTF-16 (a declaration's encoding is not read), without
// widening it first. E_INVALIDARG for any other object.
PLATAPI HRESULT LoadXmlUtf8(IXMLDOMDocument* doc, std::string_view text, VARIANT_BOOL* isSuccessful);

// Makes the contents of `to` a copy of those of `from`, both documents of
// this platform, as loading the text of `from` into `to` would (a cheaper
// way of handing out a kept document); the properties of `to` stay as they
// are. Node objects of `to` keep the nodes they had. E_INVALIDARG for any
// other object.
PLATAPI HRESULT CopyDocument(IXMLDOMDocument* from, IXMLDOMDocument* to);

// Read-only access to the elements of a document of this platform, for
// readers that visit many of them: no node objects, no BSTRs. Texts are
// UTF-8 views into the document, valid until it changes; a reference is
// valid while its element stays in the document and the document lives.
class PLATAPI ElementRef {
 public:
  ElementRef() = default;
  // The element behind a node object; empty for any other node or object.
  static ElementRef Of(IXMLDOMNode* node);
  explicit operator bool() const { return node_ != nullptr; }
  // The first element child, the next element sibling (empty: none).
  ElementRef FirstChild() const;
  ElementRef Next() const;
  // As get_baseName and get_namespaceURI read them.
  std::string_view BaseName() const;
  std::string_view NamespaceUri() const;
  // The attribute `qname` as getAttribute reads it; false when the element
  // has none.
  bool Attribute(std::string_view qname, std::string* value) const;
  // The attribute in namespace `uri` with local name `localName`, whatever
  // its prefix; false when the element has none.
  bool AttributeNS(std::string_view uri, std::string_view localName, std::string* value) const;
  // As get_text reads it.
  std::string Text() const;
  // The namespace URI a prefix stands for at this element, by the
  // declarations of the element and its ancestors (an empty prefix: the
  // default namespace); false when none in scope binds it (xmlns="" binds
  // none).
  bool LookupNamespace(std::string_view prefix, std::string_view* uri) const;

 private:
  explicit ElementRef(void* node) : node_(node) {}
  void* node_ = nullptr;
};

}  // namespace plat::xml
