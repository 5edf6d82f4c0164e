// The print-schema document layer of the filters: PrintSchemaDocument wraps
// the DOM of one print ticket (XPath selection, the prefixes under which the
// ticket declares the print-schema namespaces, declarations of the two
// private namespaces when it lacks them, node operations), PTXPathQuery
// builds the query texts, and PrintTicketDocument adds the ticket operations
// the feature accessors build on.
#pragma once

#include "com_ptr.h"
#include "framework_strings.h"
#include "plat/msxml.h"
#include "plat/xpsfilter.h"

namespace xpsfw {

inline constexpr WCHAR kFrameworkUri[] = u"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
inline constexpr WCHAR kKeywordsUri[] = u"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords";
inline constexpr WCHAR kXsdUri[] = u"http://www.w3.org/2001/XMLSchema";
inline constexpr WCHAR kXsiUri[] = u"http://www.w3.org/2001/XMLSchema-instance";

// The private namespaces (one setting of the package, shared with the
// print-ticket provider).
const WCHAR* DevmodeUri();
const WCHAR* VarnockUri();

enum NamespaceSlot { kSlotFramework = 0, kSlotKeywords = 1, kSlotDevmode = 2, kSlotVarnock = 3 };

// The seven print-schema element kinds; 0 for any other local name.
enum PrintSchemaElementKind {
  kKindOther = 0,
  kKindFeature = 1,
  kKindParameterInit = 2,
  kKindProperty = 3,
  kKindOption = 4,
  kKindValue = 5,
  kKindScoredProperty = 6,
  kKindParameterRef = 7,
};
PrintSchemaElementKind ClassifyElementName(const WCHAR* localName);

class PTXPathQuery {
 public:
  explicit PTXPathQuery(const WCHAR* frameworkPrefix);
  HRESULT GetQuery(CXDString* out) const;
  const WCHAR* Text() const { return query_.c_str(); }
  // "//%sFeature[@name = N]" and its siblings, N the XPath literal of the
  // name prefix followed by the name (so quotes in a name stay text); an
  // empty framework prefix fails (AddProperty answers S_OK and appends
  // nothing).
  HRESULT AddFeature(const WCHAR* namePrefix, const WCHAR* name);
  HRESULT AddScoredProperty(const WCHAR* namePrefix, const WCHAR* name);
  HRESULT AddParameterInit(const WCHAR* namePrefix, const WCHAR* name);
  HRESULT AddProperty(const WCHAR* namePrefix, const WCHAR* name);
  // Q/psf:Option | Q/psf:ScoredProperty[@name = "<prefix>OptionName"]/psf:Value
  HRESULT AddOptionValue(const WCHAR* namePrefix);
  // "//%s<element>[substring(@name, 1, N) = <prefix literal>]": every
  // element of the kind whose name begins with the prefix.
  HRESULT AddPrefixMatch(const WCHAR* element, const WCHAR* namePrefix);

 private:
  HRESULT AddStep(const WCHAR* element, const WCHAR* namePrefix, const WCHAR* name);
  CXDString prefix_;
  CXDString query_;
};

class PrintSchemaDocument {
 public:
  // Throws CXDException: E_PENDING for no document, E_FAIL for a ticket
  // whose framework namespace has no prefix.
  PrintSchemaDocument(const WCHAR* rootName, IXMLDOMDocument2* document);
  virtual ~PrintSchemaDocument() = default;
  PrintSchemaDocument(const PrintSchemaDocument&) = delete;
  PrintSchemaDocument& operator=(const PrintSchemaDocument&) = delete;

  IXMLDOMDocument2* Dom() const { return domDocument_.Get(); }
  const WCHAR* FrameworkPrefix() const { return psfPrefix_.c_str(); }
  const WCHAR* KeywordPrefix() const { return pskPrefix_.c_str(); }
  const WCHAR* DevmodePrefix() const { return devmodePrefix_.c_str(); }
  const WCHAR* VarnockPrefix() const { return varnockPrefix_.c_str(); }
  const WCHAR* XsiPrefix() const { return xsiPrefix_.c_str(); }
  const WCHAR* XsdPrefix() const { return xsdPrefix_.c_str(); }
  const WCHAR* RootName() const { return rootName_.c_str(); }

  HRESULT SelectSingleNode(const WCHAR* query, IXMLDOMNode** node);
  HRESULT SelectNodes(const WCHAR* name, IXMLDOMNodeList** list);
  HRESULT RemoveNodeFromParent(IXMLDOMNode* node);
  HRESULT GetNodeAttributeText(IXMLDOMNode* node, const WCHAR* name, BSTR* text);
  HRESULT CreateElement(const WCHAR* qualifiedName, const WCHAR* uri, IXMLDOMElement** element);
  HRESULT SetNodeAttribute(IXMLDOMElement* element, const WCHAR* qualifiedName, const WCHAR* uri,
                           const WCHAR* value);
  HRESULT DeclareNamespace(const WCHAR* prefix, const WCHAR* uri);
  HRESULT LookupNamespacePrefix(const WCHAR* uri, CXDString* prefix);
  HRESULT GetPrefix(int slot, CXDString* prefix) const;
  HRESULT ClassifyNamePrefix(const WCHAR* qualifiedName, int* slot) const;
  HRESULT CreateScoredProperty(const WCHAR* name, IXMLDOMElement** element);
  HRESULT CreateTypedScoredProperty(const WCHAR* name, const WCHAR* type, const WCHAR* text,
                                    IXMLDOMElement** element);
  HRESULT CreateIntegerScoredProperty(const WCHAR* name, int value, IXMLDOMElement** element);
  // The text of a query's node: its psf:Value child, or the ParameterInit
  // its psf:ParameterRef child names. S_FALSE and no text when nothing matches.
  HRESULT GetValueText(const WCHAR* query, BSTR* text);

  // Ticket operations (0x80070490 when the feature or property is absent).
  HRESULT GetOptionName(const WCHAR* feature, CXDString* option);
  HRESULT GetKeywordOptionName(const WCHAR* feature, CXDString* option);
  HRESULT GetSubFeatureOptionName(const WCHAR* feature, const WCHAR* subFeature, CXDString* option);
  HRESULT GetScoredPropertyValue(const WCHAR* feature, const WCHAR* property, CXDString* value);
  HRESULT GetScoredPropertyInt(const WCHAR* feature, const WCHAR* property, int* value);
  HRESULT GetPropertyValue(const WCHAR* name, CXDString* value);
  HRESULT FindPropertyValue(const WCHAR* name, CXDString* value);
  // Removes every feature of that name (S_FALSE, also when there was none).
  HRESULT RemoveFeature(const WCHAR* prefix, const WCHAR* feature);
  HRESULT RemoveParameterInit(const WCHAR* name);
  // Removes every element of the kind whose name begins with `prefix`, at
  // any depth; S_OK when something was removed, S_FALSE when nothing.
  HRESULT RemoveByNamePrefix(const WCHAR* element, const WCHAR* prefix);
  // Removes every node that one run of the query selects; S_OK when
  // something was removed, S_FALSE when nothing. The document is searched
  // once, however many nodes go.
  HRESULT RemoveEverySelected(const WCHAR* query);

  // Builders of unattached elements in the framework namespace.
  HRESULT NewPrivateFeature(const WCHAR* feature, const WCHAR* option, IXMLDOMElement** featureOut,
                            IXMLDOMElement** optionOut);
  HRESULT NewVarnockFeature(const WCHAR* feature, const WCHAR* option, IXMLDOMElement** featureOut,
                            IXMLDOMElement** optionOut);
  HRESULT NewKeywordFeature(const WCHAR* feature, const WCHAR* option, int optionSlot, IXMLDOMElement** featureOut,
                            IXMLDOMElement** optionOut);
  HRESULT NewScoredProperty(const WCHAR* name, IXMLDOMElement** element);
  HRESULT NewTypedScoredProperty(const WCHAR* name, const WCHAR* type, const WCHAR* text, IXMLDOMElement** element);
  HRESULT NewIntegerScoredProperty(const WCHAR* name, int value, IXMLDOMElement** element);
  HRESULT NewParameterRef(const WCHAR* name, IXMLDOMElement** element);
  HRESULT NewParameterInit(const WCHAR* name, const WCHAR* type, const WCHAR* text, IXMLDOMElement** element);
  HRESULT NewIntegerParameterInit(const WCHAR* name, int value, IXMLDOMElement** element);
  // A keyword Property holding a typed Value.
  HRESULT NewKeywordProperty(const WCHAR* name, const WCHAR* type, const WCHAR* text, IXMLDOMElement** element);
  HRESULT AppendChildAt(const WCHAR* root, IXMLDOMNode* node);

 protected:
  bool PrefixDeclared(const WCHAR* prefix);
  HRESULT ReadOptionNode(const WCHAR* query, bool nameOnly, CXDString* option);
  HRESULT NewTypedElement(const WCHAR* element, const WCHAR* namePrefix, const WCHAR* name, const WCHAR* type,
                          const WCHAR* text, IXMLDOMElement** out);

  zemra::ComPtr<IXMLDOMDocument2> domDocument_;
  CXDString rootName_;
  CXDString xsdPrefix_, xsiPrefix_, psfPrefix_, devmodePrefix_, pskPrefix_, varnockPrefix_;
};

// A print ticket: root PrintTicket, plus the element counter of the
// per-page list reader.
class PrintTicketDocument : public PrintSchemaDocument {
 public:
  explicit PrintTicketDocument(IXMLDOMDocument2* document) : PrintSchemaDocument(u"PrintTicket", document) {}
  int perPageElement = 0;
};

// Removes the first occurrence of the private prefix text.
HRESULT PTFeature_StripOwnPrefix(const WCHAR* prefix, CXDString* text);
// Removes everything up to and including the first ':'.
HRESULT StripQNamePrefix(CXDString* text);

// A new DOM document of the platform's MSXML 6 class.
HRESULT NewDomDocument(IXMLDOMDocument2** document);

// Removes the white space between the elements of a document: every text
// node of XML blanks only whose parent also holds elements. Text that is an
// element's whole content (a Value of blanks) stays. Tickets loaded from
// parts go through this, so that white space a ticket was written with is
// not copied into every ticket made from it.
HRESULT DropInsignificantWhitespace(IXMLDOMNode* node);

}  // namespace xpsfw
