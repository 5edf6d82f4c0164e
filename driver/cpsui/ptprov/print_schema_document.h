// The print-schema document layer: a wrapper around one print ticket or
// print capabilities DOM document for the length of one provider call. At
// construction it learns under which prefixes the document declares the
// print-schema namespaces; it then builds every element the provider adds
// with those prefixes, finds nodes by queries made with PTXPathQuery,
// declares and removes namespaces and named elements, writes the private
// features, parameters and properties of a ticket, and reads them back.
//
// Every element it creates lies in the framework namespace (psf:Feature);
// "name" attributes are unqualified, and the private namespaces appear only
// inside their values (ns0000:JobQZdmCollate).
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "capability_records.h"
#include "com_ref.h"
#include "cxd_string.h"
#include "plat/msxml.h"

namespace zemra::ptprov {

// One placeholder value of an option: becomes a ScoredProperty named
// feature name + entry name.
struct NamedValue {
  const char* name;
  int32_t value;
};

// One entry of the separate-page list: a name and a text.
struct NamedText {
  const char* name;
  const char* text;
};

// Value kinds of private parameters: the ticket's types and the record's.
enum ParameterKind : int {
  kKindInteger = -2,
  kKindString = -3,
  kKindDecimal = -4,
  kKindText8 = -5,
  kKindText16 = -6,
  kKindSigned = -7,
  kKindUnsigned = -8,
};

// ParameterInit elements handed to the caller, who puts them under the root;
// released with the list.
class ElementList {
 public:
  ElementList() = default;
  ElementList(const ElementList&) = delete;
  ElementList& operator=(const ElementList&) = delete;
  ~ElementList() { Clear(); }
  void Clear();
  void Take(std::vector<IXMLDOMElement*>* items);  // releases the old content
  size_t size() const { return items_.size(); }
  IXMLDOMElement* operator[](size_t i) const { return items_[i]; }

 private:
  std::vector<IXMLDOMElement*> items_;
};

class PrintSchemaDocument {
 public:
  // Throws CXDException: E_PENDING without a document, or the failure of
  // setting the selection properties or of a public prefix lookup.
  PrintSchemaDocument(const WCHAR* rootName, IXMLDOMDocument2* document);
  virtual ~PrintSchemaDocument();
  PrintSchemaDocument(const PrintSchemaDocument&) = delete;
  PrintSchemaDocument& operator=(const PrintSchemaDocument&) = delete;

  // --- element builders (the element is not yet attached)
  HRESULT CreateFeature(const WCHAR* name, IXMLDOMElement** out);
  HRESULT CreateOption(const WCHAR* name, IXMLDOMElement** out);
  HRESULT CreateParameterRef(const WCHAR* name, IXMLDOMElement** out);
  HRESULT CreateParameterInit(const WCHAR* name, IXMLDOMElement** out);
  HRESULT CreateParameterDef(const WCHAR* name, IXMLDOMElement** out);
  HRESULT CreateScoredProperty(const WCHAR* name, IXMLDOMElement** out);
  HRESULT CreateProperty(const WCHAR* name, IXMLDOMElement** out);
  HRESULT CreatePropertyInNamespace(const WCHAR* name, const WCHAR* ns, IXMLDOMElement** out);
  HRESULT CreateIntegerValue(int32_t value, IXMLDOMElement** out);
  HRESULT CreateStringValue(const WCHAR* text, IXMLDOMElement** out);
  HRESULT CreateDecimalValue(float value, int decimals, IXMLDOMElement** out);
  HRESULT CreateQNameValue(const WCHAR* text, IXMLDOMElement** out);
  // A device print-ticket name's value: a QName when the text is one whose
  // prefix names a namespace the document declares ("psk:ISOA4"), else the
  // same text as a string ("Tray 1", "ON"), which names no namespace.
  HRESULT CreateDeviceNameValue(const WCHAR* text, IXMLDOMElement** out);

  // --- lookups
  HRESULT SelectSingleNode(const WCHAR* query, IXMLDOMNode** out);
  HRESULT GetNamespacePrefix(const WCHAR* ns, BSTR* out);
  HRESULT GetKeywordsPrefix(BSTR* out);
  HRESULT GetDevmodePrefix(BSTR* out);
  HRESULT GetFeatureContainer(IXMLDOMElement** out, BOOL ticket);
  HRESULT SelectNamedNodes(const WCHAR* ns, const WCHAR* name, const WCHAR* elementName, IXMLDOMNodeList** out);

  // --- changes
  HRESULT AppendToRoot(IXMLDOMNode* node, BOOL ticket);
  HRESULT DeclareNamespace(const WCHAR* ns, const WCHAR* prefix);
  HRESULT RemoveElementsWithNamePrefix(IXMLDOMNode* node, const WCHAR* text);
  HRESULT RemoveNamedNodes(const WCHAR* ns, const WCHAR* name, const WCHAR* elementName);
  HRESULT RemoveFeaturesContaining(const WCHAR* text);
  HRESULT RemoveParameterInitsContaining(const WCHAR* text);
  HRESULT RemoveParameterDefsContaining(const WCHAR* text);
  // Replaces the first kind of namespace placeholder found in the text by
  // the document's prefix. The 8-bit form reads the ANSI code page.
  HRESULT ExpandNamespacePlaceholders(const char* text, BSTR* out);
  HRESULT ExpandNamespacePlaceholders(const WCHAR* text, BSTR* out);

  // --- private ticket content
  // One private Feature with one Option, a device ticket name and the
  // option's values; `inits` receives the ParameterInit elements of a custom
  // colour (to go under the root).
  HRESULT CreateFeatureWithOption(const WCHAR* feature, const WCHAR* option, std::span<const NamedValue> values,
                                  IXMLDOMElement** out, ElementList* inits, const WCHAR* deviceTicketName);
  // The separate page's form: integer values for texts that begin with a
  // digit, string values for the others.
  HRESULT CreateFeatureWithOption(const WCHAR* feature, const WCHAR* option, std::span<const NamedText> texts,
                                  IXMLDOMElement** out, const WCHAR* deviceTicketName);
  HRESULT AddParameter(const WCHAR* name, int kind, const void* value, IXMLDOMElement** feature,
                       IXMLDOMElement** init);
  HRESULT CreateParameterizedFeature(const WCHAR* name, IXMLDOMElement** out);
  HRESULT CreateIntegerParameterInit(const WCHAR* name, int32_t value, IXMLDOMElement** out);
  HRESULT CreateStringParameterInit(const WCHAR* name, const WCHAR* text, IXMLDOMElement** out);
  HRESULT RemoveFeature(const WCHAR* name);
  HRESULT RemoveCapabilityFeature(const WCHAR* name);
  HRESULT SetParentProcessName(const WCHAR* name);
  // QZdmParentProcessVersion: the ProductVersion of this process's
  // executable. E_FAIL when the executable's path is unknown; S_OK with
  // nothing added when its version cannot be read.
  HRESULT SetParentProcessVersion();
  HRESULT SetPrinterName(HANDLE printer);
  HRESULT SetDevmodeProperty(const WCHAR* name, const WCHAR* value);
  HRESULT AppendToFeature(IXMLDOMNode* node, const WCHAR* featureName);

  // --- print-capabilities content (elements are returned, not attached)
  HRESULT AddCapabilityFeature(const char* feature, const OptionItemList* options, const OptionValueMap* values,
                               const char* selectionType, const char* displayName, IXMLDOMElement** out);
  HRESULT CreateFeatureWithValues(const char* feature, std::span<const NamedValue> values, IXMLDOMElement** out);
  HRESULT AddStringParameterDef(const char* name, const StringParameterDefRecord* record, IXMLDOMElement** feature,
                                IXMLDOMElement** def);
  HRESULT AddIntegerParameterDef(const char* name, const IntegerParameterDefRecord* record, IXMLDOMElement** feature,
                                 IXMLDOMElement** def);
  HRESULT AddDecimalParameterDef(const char* name, const DecimalParameterDefRecord* record, int decimals,
                                 IXMLDOMElement** feature, IXMLDOMElement** def);
  HRESULT BuildStringParameterDef(const char* name, const StringParameterDefRecord* record, IXMLDOMElement** out);
  HRESULT BuildIntegerParameterDef(const char* name, const IntegerParameterDefRecord* record, IXMLDOMElement** out);
  HRESULT BuildDecimalParameterDef(const char* name, const DecimalParameterDefRecord* record, int decimals,
                                   IXMLDOMElement** out);
  HRESULT CreateSelectionTypeProperty(const char* type, IXMLDOMElement** out);
  HRESULT CreateDataTypeProperty(const WCHAR* type, IXMLDOMElement** out);
  HRESULT CreateDisplayNameProperty(const char* text, IXMLDOMElement** out);
  HRESULT CreateDefaultValueProperty(float value, int decimals, IXMLDOMElement** out);
  HRESULT CreateDefaultValueProperty(const char* text, IXMLDOMElement** out);
  HRESULT CreateDefaultValueProperty(int32_t value, IXMLDOMElement** out);
  HRESULT CreateMaxValueProperty(float value, int decimals, IXMLDOMElement** out);
  HRESULT CreateMaxValueProperty(int32_t value, IXMLDOMElement** out);
  HRESULT CreateMinValueProperty(float value, int decimals, IXMLDOMElement** out);
  HRESULT CreateMinValueProperty(int32_t value, IXMLDOMElement** out);
  HRESULT CreateMaxLengthProperty(int32_t value, IXMLDOMElement** out);
  HRESULT CreateMinLengthProperty(int32_t value, IXMLDOMElement** out);
  HRESULT CreateMultipleProperty(float value, int decimals, IXMLDOMElement** out);
  HRESULT CreateMultipleProperty(int32_t value, IXMLDOMElement** out);
  HRESULT CreateUnitTypeProperty(const char* text, IXMLDOMElement** out);
  HRESULT CreateMandatoryProperty(const char* text, IXMLDOMElement** out);

  // --- readers
  HRESULT GetOptionName(const WCHAR* rootName, const WCHAR* feature, BSTR* out);
  HRESULT GetPrefixedOptionName(const WCHAR* rootName, const WCHAR* feature, const WCHAR* namePrefix, BSTR* out);
  HRESULT GetParameterValue(const WCHAR* rootName, const WCHAR* name, int* kind, BSTR* out);
  HRESULT GetScoredParameterValue(const WCHAR* name, int* kind, BSTR* out);
  HRESULT GetOptionParameterValue(const WCHAR* feature, const WCHAR* option, const WCHAR* scoredProperty, BSTR* out,
                                  int* kind);
  HRESULT GetKeywordParameterValue(const WCHAR* rootName, const WCHAR* name, int* kind, BSTR* out);
  HRESULT GetKeywordScoredPropertyValue(const WCHAR* feature, const WCHAR* scoredProperty, BSTR* out, int* kind);
  // The caller only reads the document through this object, and nothing
  // else changes it meanwhile: a Feature missing from the index is missing
  // from the document, and the option and keyword readers answer "absent"
  // for it without querying the whole document. Undone by any change made
  // through this object.
  void ReadOnlyFromNowOn() { unchanged_ = true; }

  // The learned prefixes ("psf:" ...; empty when not declared).
  const WCHAR* FrameworkPrefix() const { return Text(frameworkPrefix_); }
  const WCHAR* KeywordsPrefix() const { return Text(keywordsPrefix_); }
  const WCHAR* SchemaPrefix() const { return Text(schemaPrefix_); }
  const WCHAR* SchemaInstancePrefix() const { return Text(schemaInstancePrefix_); }
  const WCHAR* DevmodePrefix() const { return Text(devmodePrefix_); }
  const WCHAR* VarnockPrefix() const { return Text(varnockPrefix_); }
  IXMLDOMDocument2* Document() const { return document_; }

 protected:
  HRESULT CreateElement(const WCHAR* localName, IXMLDOMElement** out);
  HRESULT SetNodeAttribute(IXMLDOMElement* element, const WCHAR* name, const WCHAR* ns, const WCHAR* value);
  // An attribute through an attribute node (a namespace or a prefixed
  // name); the texts stay the caller's.
  HRESULT SetAttributeNode(IXMLDOMElement* element, BSTR name, BSTR ns, BSTR value);
  // The BSTR of head + tail, made once per wrapper and freed with it.
  BSTR Interned(std::u16string_view head, std::u16string_view tail);
  // An element named with the Devmode prefix + name.
  HRESULT CreateNamedElement(const WCHAR* localName, const WCHAR* name, IXMLDOMElement** out);
  HRESULT CreateTypedValue(const WCHAR* typeName, const WCHAR* text, IXMLDOMElement** out);
  HRESULT SetPrivateProperty(const WCHAR* name, const WCHAR* value);
  enum class Containing { kFeature, kParameterInit, kParameterDef };
  HRESULT RemoveContaining(Containing what, const WCHAR* text);
  // Removes a private Feature and the parameter elements (localName, of the
  // kind parameters) that belong to it.
  HRESULT RemoveFeatureAndParameters(const WCHAR* name, Containing parameters, const WCHAR* localName);
  HRESULT SelectRoot(IXMLDOMElement** out);
  // The document element, when it lies in the framework namespace under this
  // local name.
  bool DocumentElementIs(const WCHAR* localName, IXMLDOMElement** out);
  // Kind and text of a typed Value (the parameter readers' steps).
  HRESULT ReadTypedValue(IXMLDOMNode* value, int* kind, BSTR* out, bool scored);
  HRESULT GetScoredParameterValueFromInit(const WCHAR* ref, int* kind, BSTR* out);
  HRESULT BeginFeatureWithOption(const WCHAR* feature, const WCHAR* option, IXMLDOMElement** out,
                                 IXMLDOMElement** optionElement, const WCHAR* deviceTicketName, HRESULT* result);
  HRESULT AppendValue(IXMLDOMElement* parent, const WCHAR* scoredName, IXMLDOMElement* value);
  HRESULT RenameNamePrefix(IXMLDOMNode* node, const std::u16string& oldPrefix, const std::u16string& newPrefix);
  static const WCHAR* Text(BSTR b) { return b ? b : u""; }
  // A Property holding one Value (none when value is null).
  HRESULT PropertyWithValue(const WCHAR* name, IXMLDOMElement* value, IXMLDOMElement** out);
  // A typed string Value whose text is the keywords (or schema) prefix
  // followed by `text`; null when the document declares no such prefix.
  HRESULT PrefixedStringValue(const WCHAR* prefix, const WCHAR* text, IXMLDOMElement** out);

 private:
  IXMLDOMDocument2* document_ = nullptr;
  BSTR rootName_ = nullptr;
  // The namespace of every element the layer creates, made once.
  Bstr frameworkNamespace_;
  BSTR schemaPrefix_ = nullptr;
  BSTR schemaInstancePrefix_ = nullptr;
  BSTR frameworkPrefix_ = nullptr;
  BSTR keywordsPrefix_ = nullptr;
  BSTR devmodePrefix_ = nullptr;
  BSTR varnockPrefix_ = nullptr;
  // The prefix that the selection namespaces map to the framework namespace:
  // "psf" until the document's own framework prefix is known.
  std::u16string selectionPrefix_ = u"psf";
  // The root element AppendToRoot found, ticket form [1] and capabilities
  // form [0]: a wrapper lives for one call, in which the document keeps
  // its root.
  ComRef<IXMLDOMElement> appendRoot_[2];
  // The texts made once per wrapper: the qualified names of the elements
  // made so far (framework prefix and local name), the attribute names and
  // the value types.
  std::deque<std::pair<std::u16string, BSTR>> interned_;
  // Where texts were asked for from (the views' data), with their entries,
  // by a hash of the place: the next ask from the same place checks one
  // entry.
  struct InternedPlace {
    const char16_t* head = nullptr;
    const char16_t* tail = nullptr;
    const std::u16string* text = nullptr;
    BSTR made = nullptr;
  };
  InternedPlace places_[61];
  BSTR InternedByText(std::u16string_view head, std::u16string_view tail);
  void FreeAll();

  // The Features of the document by name, learned by one query when the
  // option readers look up their first feature since the last change made
  // through this object (learning them costs about what one query for one
  // feature does); a reader of many features then asks the document once
  // instead of once a feature. A feature is taken from here only while
  // it is the one Feature of that name, still carries the name and still
  // lies in the document, and has an Option; any other lookup asks the
  // document as before.
  struct IndexedFeature {
    ComRef<IXMLDOMNode> node;
    bool unique = true;
  };
  std::unordered_map<std::u16string, IndexedFeature> features_;
  int featureLookups_ = 0;
  void IndexFeatures();
  void ForgetFeatures();
  // S_OK with the first Option of the named Feature found by the index,
  // S_FALSE when the document must be asked.
  HRESULT FindIndexedOption(const std::u16string& featureName, IXMLDOMNode** option);
  // The Feature of that name from the index while it is the one of its
  // name, carries it and lies in the document; S_FALSE otherwise, also
  // when the index is not learned (this does not learn it).
  HRESULT IndexedFeature(const std::u16string& featureName, IXMLDOMNode** feature);
  bool unchanged_ = false;  // ReadOnlyFromNowOn
  // True when the reader promised no changes and the index (learned here
  // when it is not yet) holds no Feature of that name.
  bool KnownAbsent(const std::u16string& featureName);
  // The first node that `steps` (the steps after a Feature step) select
  // below the indexed Feature of that name, else the first node of the
  // whole query (the Feature step, then `steps`). E_FAIL when the whole
  // query cannot be built.
  template <typename Build>
  HRESULT SelectFromFeature(const WCHAR* namePrefix, const WCHAR* featureName, Build steps, IXMLDOMNode** out);
};

class PrintTicketDocument : public PrintSchemaDocument {
 public:
  explicit PrintTicketDocument(IXMLDOMDocument2* document) : PrintSchemaDocument(u"PrintTicket", document) {}
  ~PrintTicketDocument() override = default;
};

class PrintCapabilitiesDocument : public PrintSchemaDocument {
 public:
  explicit PrintCapabilitiesDocument(IXMLDOMDocument2* document)
      : PrintSchemaDocument(u"PrintCapabilities", document) {}
  ~PrintCapabilitiesDocument() override = default;
};

// The text of a node's attribute: S_FALSE with *out untouched when the node
// has none.
HRESULT GetNodeAttributeText(IXMLDOMNode* node, const WCHAR* attribute, BSTR* out);
// S_FALSE when the node has no parent.
HRESULT RemoveNodeFromParent(IXMLDOMNode* node);
template <typename T>
void ReleaseInterface(T** holder) {
  if (holder && *holder) (*holder)->Release();
}
// The text without `prefix` at its start (E_FAIL when it does not start with
// it or nothing would remain), and without everything up to its first colon.
HRESULT StripNamePrefix(BSTR* holder, const WCHAR* prefix);
HRESULT StripNamespacePrefix(BSTR* holder);
// A new BSTR of 8-bit text in the ANSI code page; null for null or failure.
BSTR AnsiToBstr(const char* text);

}  // namespace zemra::ptprov
