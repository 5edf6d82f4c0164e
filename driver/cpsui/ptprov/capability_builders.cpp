// The print-capabilities builders of PrintSchemaDocument: the capability
// Feature with its selection type and options, the Feature with integer
// values, the string, integer and decimal parameter definitions, and the
// Property builders they share. Every builder hands back its element with
// one reference for the caller and attaches nothing to the document.
#include <cstdlib>
#include <cstring>
#include <string>

#include "cxd_string.h"
#include "print_schema_document.h"

namespace zemra::ptprov {
namespace {

bool Empty(const char* s) { return !s || !*s; }

// Null is taken as empty text. The result is a copy, so it outlives the Bstr it was converted
// through.
std::u16string Widen(const char* text) {
  Bstr b;
  *b.Out() = AnsiToBstr(text ? text : "");
  return std::u16string(b.Text());
}

// appendChild hands back a reference to the added node; the ComRef takes it and releases it here.
// The parent keeps its own reference to the child, so callers may let theirs go after a successful
// call.
HRESULT Append(IXMLDOMNode* parent, IXMLDOMNode* child) {
  ComRef<IXMLDOMNode> added;
  return parent->appendChild(child, added.Out());
}

// The number a text begins with, held to the 32-bit range.
int32_t LeadingNumber(const char* text) {
  int64_t n = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    // The test after each digit keeps the 64-bit sum from running over, however long the text is:
    // "2147483648" gives 2147483647. Reading stops at the first character that is no digit, so
    // "12pt" gives 12 and a text without a leading digit gives 0.
    if (n > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(n);
}

// The value of a decimal text.
float DecimalOf(const char* text) { return text ? std::strtof(text, nullptr) : 0.0f; }

}  // namespace

// The shared last step of the Property builders. A null value is allowed and gives a Property with
// no value in it. out is written only on success, so callers clear it beforehand; Detach passes
// the reference on to them.
HRESULT PrintSchemaDocument::PropertyWithValue(const WCHAR* name, IXMLDOMElement* value, IXMLDOMElement** out) {
  ComRef<IXMLDOMElement> property;
  HRESULT hr = CreateProperty(name, property.Out());
  if (FAILED(hr)) return hr;
  if (value) {
    hr = Append(property.Get(), value);
    if (FAILED(hr)) return hr;
  }
  *out = property.Detach();
  return S_OK;
}

HRESULT PrintSchemaDocument::PrefixedStringValue(const WCHAR* prefix, const WCHAR* text, IXMLDOMElement** out) {
  *out = nullptr;
  // Without a prefix there is no value but still S_OK, and PropertyWithValue then makes the
  // Property without one.
  if (!prefix || !*prefix) return S_OK;
  // Nothing is put between prefix and text, so any separator has to be part of the prefix.
  std::u16string full = std::u16string(prefix) + text;
  return CreateStringValue(full.c_str(), out);
}

// --- Property builders

HRESULT PrintSchemaDocument::CreateSelectionTypeProperty(const char* type, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // No selection type means PickOne, so a Feature with options gets one even when its caller names
  // none.
  std::u16string t = Empty(type) ? u"PickOne" : Widen(type);
  ComRef<IXMLDOMElement> value;
  HRESULT hr = PrefixedStringValue(KeywordsPrefix(), t.c_str(), value.Out());
  if (FAILED(hr)) return hr;
  return PropertyWithValue(u"SelectionType", value.Get(), out);
}

HRESULT PrintSchemaDocument::CreateDataTypeProperty(const WCHAR* type, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // A definition needs its data type, so an empty one is an error here, unlike the optional
  // display name, unit type and mandatory texts. The value takes the schema prefix, not the
  // keywords prefix that the selection type uses.
  if (!type || !*type) return E_INVALIDARG;
  ComRef<IXMLDOMElement> value;
  HRESULT hr = PrefixedStringValue(SchemaPrefix(), type, value.Out());
  if (FAILED(hr)) return hr;
  return PropertyWithValue(u"DataType", value.Get(), out);
}

HRESULT PrintSchemaDocument::CreateDisplayNameProperty(const char* text, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // S_OK with a null element means there is nothing to add. Callers have to test the element as
  // well as the result before they append it.
  if (Empty(text)) return S_OK;
  ComRef<IXMLDOMElement> value;
  std::u16string t = Widen(text);
  HRESULT hr = CreateStringValue(t.c_str(), value.Out());
  if (FAILED(hr)) return hr;
  return PropertyWithValue(u"DisplayName", value.Get(), out);
}

// Makes two overloads per name. The argument count tells them apart: a value, decimals and out
// write a decimal, a value and out write an integer. The macro is undefined after its last use
// because it serves only these four names.
#define ZEMRA_VALUE_PROPERTY(Method, Name)                                                        \
  HRESULT PrintSchemaDocument::Method(float v, int decimals, IXMLDOMElement** out) {             \
    if (!out) return E_POINTER;                                                                 \
    *out = nullptr;                                                                             \
    ComRef<IXMLDOMElement> value;                                                               \
    HRESULT hr = CreateDecimalValue(v, decimals, value.Out());                                  \
    if (FAILED(hr)) return hr;                                                                  \
    return PropertyWithValue(Name, value.Get(), out);                                           \
  }                                                                                             \
  HRESULT PrintSchemaDocument::Method(int32_t v, IXMLDOMElement** out) {                        \
    if (!out) return E_POINTER;                                                                 \
    *out = nullptr;                                                                             \
    ComRef<IXMLDOMElement> value;                                                               \
    HRESULT hr = CreateIntegerValue(v, value.Out());                                            \
    if (FAILED(hr)) return hr;                                                                  \
    return PropertyWithValue(Name, value.Get(), out);                                           \
  }
// DefaultValue gets a third overload below, which takes text. Calls with two arguments then go by
// the type of the value: int32_t writes an integer, const char* a string.
ZEMRA_VALUE_PROPERTY(CreateDefaultValueProperty, u"DefaultValue")
ZEMRA_VALUE_PROPERTY(CreateMaxValueProperty, u"MaxValue")
ZEMRA_VALUE_PROPERTY(CreateMinValueProperty, u"MinValue")
ZEMRA_VALUE_PROPERTY(CreateMultipleProperty, u"Multiple")
#undef ZEMRA_VALUE_PROPERTY

HRESULT PrintSchemaDocument::CreateDefaultValueProperty(const char* text, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Empty text is refused, not skipped, so BuildStringParameterDef tests for it before it calls.
  if (Empty(text)) return E_INVALIDARG;
  ComRef<IXMLDOMElement> value;
  std::u16string t = Widen(text);
  HRESULT hr = CreateStringValue(t.c_str(), value.Out());
  if (FAILED(hr)) return hr;
  return PropertyWithValue(u"DefaultValue", value.Get(), out);
}

// Used for string parameters only; it writes the number as given, so 0 is written too and does not
// mean "no limit given".
HRESULT PrintSchemaDocument::CreateMaxLengthProperty(int32_t v, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComRef<IXMLDOMElement> value;
  HRESULT hr = CreateIntegerValue(v, value.Out());
  if (FAILED(hr)) return hr;
  return PropertyWithValue(u"MaxLength", value.Get(), out);
}

HRESULT PrintSchemaDocument::CreateMinLengthProperty(int32_t v, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComRef<IXMLDOMElement> value;
  HRESULT hr = CreateIntegerValue(v, value.Out());
  if (FAILED(hr)) return hr;
  return PropertyWithValue(u"MinLength", value.Get(), out);
}

HRESULT PrintSchemaDocument::CreateUnitTypeProperty(const char* text, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Optional like the display name: empty text gives S_OK and no element.
  if (Empty(text)) return S_OK;
  ComRef<IXMLDOMElement> value;
  std::u16string t = Widen(text);
  HRESULT hr = CreateStringValue(t.c_str(), value.Out());
  if (FAILED(hr)) return hr;
  return PropertyWithValue(u"UnitType", value.Get(), out);
}

HRESULT PrintSchemaDocument::CreateMandatoryProperty(const char* text, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (Empty(text)) return S_OK;
  ComRef<IXMLDOMElement> value;
  std::u16string t = Widen(text);
  // The value is a schema keyword and not free text, so it gets the keywords prefix, where the
  // unit type is written as it stands.
  HRESULT hr = PrefixedStringValue(KeywordsPrefix(), t.c_str(), value.Out());
  if (FAILED(hr)) return hr;
  return PropertyWithValue(u"Mandatory", value.Get(), out);
}

// --- capability Feature

HRESULT PrintSchemaDocument::AddCapabilityFeature(const char* feature, const OptionItemList* options,
                                                  const OptionValueMap* values, const char* selectionType,
                                                  const char* displayName, IXMLDOMElement** out) {
  // Builds the Feature from the outside in: display name, selection type, then one Option per item
  // with its own properties. values is looked up by option key and supplies the scored properties;
  // it may be null when the options carry no values.
  if (!out) return E_POINTER;
  *out = nullptr;
  if (Empty(feature)) return E_INVALIDARG;
  try {
    const std::string n = feature;
    const std::u16string wideName = Widen(feature);
    ComRef<IXMLDOMElement> element;
    HRESULT hr = CreateFeature(wideName.c_str(), element.Out());
    if (FAILED(hr)) return hr;
    if (!Empty(displayName)) {
      ComRef<IXMLDOMElement> property;
      hr = CreateDisplayNameProperty(displayName, property.Out());
      if (FAILED(hr)) return hr;
      if (property) Append(element.Get(), property.Get());
    }
    // Without options the Feature goes back with at most its display name; a selection type is
    // written only when there is something to select from.
    if (!options || options->empty()) {
      *out = element.Detach();
      return S_OK;
    }
    {
      ComRef<IXMLDOMElement> property;
      hr = CreateSelectionTypeProperty(selectionType, property.Out());
      if (FAILED(hr)) return hr;
      hr = Append(element.Get(), property.Get());
      if (FAILED(hr)) return hr;
    }
    // These names choose how an option is filled. Font features carry the display text as a scored
    // value, the separate page takes texts in place of numbers, and the font colour's Custom
    // option refers to parameters. A per-page list element counts as a font feature only when its
    // name also contains FontName.
    const bool fontForm = n == "PageQZdmWatermarkTextFontName" ||
                          (n.find("JobQZdmPerPageSettingListElement") != std::string::npos &&
                           n.find("FontName") != std::string::npos);
    const bool separatePage = n == "JobQZdmSeparatePage";
    const bool customColour = n == "PageQZdmWatermarkTextFontColor";
    for (const OptionItem& item : *options) {
      // An item without a key cannot be named or looked up in values, so it gives no Option.
      if (Empty(item.optionKey)) continue;
      const std::string o = item.optionKey;
      const std::u16string wideOption = Widen(item.optionKey);
      ComRef<IXMLDOMElement> option;
      hr = CreateOption(wideOption.c_str(), option.Out());
      if (FAILED(hr)) continue;
      // The Option joins the Feature before it is filled. If a later step fails, the Option stays
      // with what it has by then and the loop goes on to the next item.
      hr = Append(element.Get(), option.Get());
      if (FAILED(hr)) continue;
      if (fontForm) {
        if (!item.displayText.empty()) {
          ComRef<IXMLDOMElement> scored, value;
          // The property is named after the feature, so the watermark font gives
          // PageQZdmWatermarkTextFontNameText with the display text as a string value. The
          // continue below skips the display name, the device name and the values for these
          // features.
          std::u16string scoredName = wideName + u"Text";
          std::u16string face = Widen(item.displayText.c_str());
          hr = CreateScoredProperty(scoredName.c_str(), scored.Out());
          if (SUCCEEDED(hr)) hr = CreateStringValue(face.c_str(), value.Out());
          if (SUCCEEDED(hr)) hr = Append(scored.Get(), value.Get());
          if (SUCCEEDED(hr)) hr = Append(option.Get(), scored.Get());
        }
        continue;
      }
      if (!item.displayText.empty()) {
        ComRef<IXMLDOMElement> property;
        hr = CreateDisplayNameProperty(item.displayText.c_str(), property.Out());
        if (SUCCEEDED(hr) && property) hr = Append(option.Get(), property.Get());
        if (FAILED(hr)) continue;
      }
      // The schema name may hold namespace placeholders, which must be expanded before it is
      // stored as the value. The chain of SUCCEEDED tests stops at the first failed step and keeps
      // that step's result.
      if (!Empty(item.schemaName)) {
        Bstr expanded;
        ComRef<IXMLDOMElement> scored, value;
        hr = ExpandNamespacePlaceholders(item.schemaName, expanded.Out());
        if (SUCCEEDED(hr)) hr = CreateScoredProperty(u"QZDevicePrintTicketName", scored.Out());
        if (SUCCEEDED(hr)) hr = CreateDeviceNameValue(expanded.Text(), value.Out());
        if (SUCCEEDED(hr)) hr = Append(scored.Get(), value.Get());
        if (SUCCEEDED(hr)) hr = Append(option.Get(), scored.Get());
        if (FAILED(hr)) continue;
      }
      if (!values || values->empty()) continue;
      // Looked up once for both forms below; the separate page reads the entry's texts, the other
      // features its values. A key that is not in the map leaves the Option as it is.
      auto entry = values->find(o);
      if (separatePage) {
        // An option without texts is passed over and the loop goes on; the first option that has
        // texts is the last one handled.
        if (entry == values->end() || entry->second.texts.empty()) continue;
        if (o == "ON") {
          for (const auto& [name, text] : entry->second.texts) {
            ComRef<IXMLDOMElement> scored, value;
            std::u16string scoredName = wideName + Widen(name.c_str());
            hr = CreateScoredProperty(scoredName.c_str(), scored.Out());
            if (FAILED(hr)) break;
            // The first character decides the type: "3" is written as the integer 3, while a text
            // that starts otherwise, or an empty one, is written as a string. A text such as "2nd"
            // counts as a number and gives 2.
            if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
              hr = CreateIntegerValue(LeadingNumber(text.c_str()), value.Out());
            } else {
              std::u16string wideText = Widen(text.c_str());
              hr = CreateStringValue(wideText.c_str(), value.Out());
            }
            if (SUCCEEDED(hr)) hr = Append(scored.Get(), value.Get());
            if (SUCCEEDED(hr)) hr = Append(option.Get(), scored.Get());
            if (FAILED(hr)) break;
          }
        }
        break;  // the options after the separate page's values are not added
      }
      if (entry == values->end() || entry->second.values.empty()) continue;
      for (const auto& [name, v] : entry->second.values) {
        ComRef<IXMLDOMElement> scored, child;
        // A custom colour has no fixed numbers, so each part refers to a parameter. A value named
        // Red would give the property PageQZdmWatermarkTextFontColorRedCustom and the reference
        // PageQZdmWatermarkTextFontColorRedCustomRef. The definition builders below also add Ref
        // to their name, so they must be given the property's name for the two to meet.
        if (customColour && o == "Custom") {
          std::u16string scoredName = wideName + Widen(name.c_str()) + wideOption;
          std::u16string ref = scoredName + u"Ref";
          hr = CreateScoredProperty(scoredName.c_str(), scored.Out());
          if (SUCCEEDED(hr)) hr = CreateParameterRef(ref.c_str(), child.Out());
        } else {
          std::u16string scoredName = wideName + Widen(name.c_str());
          hr = CreateScoredProperty(scoredName.c_str(), scored.Out());
          if (SUCCEEDED(hr)) hr = CreateIntegerValue(v, child.Out());
        }
        if (SUCCEEDED(hr)) hr = Append(scored.Get(), child.Get());
        if (SUCCEEDED(hr)) hr = Append(option.Get(), scored.Get());
        // Leaves only this option's values; those already appended stay, and the next option is
        // still built.
        if (FAILED(hr)) break;
      }
    }
    *out = element.Detach();
    // hr is the result of the last step tried, so it can be a failure although an element is
    // handed back. The caller has to release the element in either case.
    return hr;
  } catch (const CXDException& e) {
    // The local references are released as the exception leaves the block, and *out is still null
    // because it is set only just before a return.
    return e.hr;
  }
}

HRESULT PrintSchemaDocument::CreateFeatureWithValues(const char* feature, std::span<const NamedValue> values,
                                                     IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (Empty(feature)) return E_INVALIDARG;
  const std::u16string wideName = Widen(feature);
  ComRef<IXMLDOMElement> element, option;
  HRESULT hr = CreateFeature(wideName.c_str(), element.Out());
  // The Option gets no name, since the Feature holds numbers and offers no choice.
  if (SUCCEEDED(hr)) hr = CreateOption(nullptr, option.Out());
  if (SUCCEEDED(hr)) hr = Append(element.Get(), option.Get());
  // Up to here a failure hands back nothing, because a Feature without its Option has no place for
  // the values.
  if (FAILED(hr)) return hr;
  for (const NamedValue& e : values) {
    ComRef<IXMLDOMElement> scored, value;
    // Feature name and value name are joined: feature F with a value named X gives the scored
    // property FX.
    std::u16string scoredName = wideName + Widen(e.name);
    hr = CreateScoredProperty(scoredName.c_str(), scored.Out());
    if (SUCCEEDED(hr)) hr = CreateIntegerValue(e.value, value.Out());
    if (SUCCEEDED(hr)) hr = Append(scored.Get(), value.Get());
    if (SUCCEEDED(hr)) hr = Append(option.Get(), scored.Get());
    // Stops at the first value that fails. The element is still handed back with the values before
    // it, together with the failed result.
    if (FAILED(hr)) break;
  }
  *out = element.Detach();
  return hr;
}

// --- parameter definitions

namespace {

// Builds one Property and appends it when there is one; the result is the
// step's (a failed Property is left out and the definition goes on).
template <typename Build>
HRESULT AddProperty(IXMLDOMElement* def, Build build) {
  // Some builders give S_OK and no element for empty text, hence the test of property before the
  // append. The ComRef drops the local reference afterwards, and the definition keeps the child
  // alive.
  ComRef<IXMLDOMElement> property;
  HRESULT hr = build(property.Out());
  if (SUCCEEDED(hr) && property) hr = Append(def, property.Get());
  return hr;
}

}  // namespace

// Builds the definition that a parameter reference points to. Only a failure to make the
// ParameterDef itself ends the work early; after that the Properties are added one by one and the
// definition is handed back whatever the single steps gave. The order of the calls is the order of
// the Properties in the document.
HRESULT PrintSchemaDocument::BuildStringParameterDef(const char* name, const StringParameterDefRecord* r,
                                                     IXMLDOMElement** out) {
  if (!out || !r) return E_POINTER;
  *out = nullptr;
  if (Empty(name)) return E_INVALIDARG;
  // The definition's name must equal the one used in the reference, and both are formed by adding
  // Ref.
  std::u16string ref = Widen(name) + u"Ref";
  ComRef<IXMLDOMElement> def;
  HRESULT hr = CreateParameterDef(ref.c_str(), def.Out());
  if (FAILED(hr)) return hr;
  hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateDataTypeProperty(u"string", o); });
  if (!Empty(r->displayName)) hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateDisplayNameProperty(r->displayName, o); });
  // The test is needed: an empty default is an error to the text overload, while a string
  // parameter may well have none. Both length limits are plain numbers and are written without a
  // test.
  if (!Empty(r->defaultValue)) hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateDefaultValueProperty(r->defaultValue, o); });
  hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateMaxLengthProperty(r->maxLength, o); });
  hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateMinLengthProperty(r->minLength, o); });
  if (!Empty(r->unitType)) hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateUnitTypeProperty(r->unitType, o); });
  if (!Empty(r->mandatory)) hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateMandatoryProperty(r->mandatory, o); });
  *out = def.Detach();
  return hr;
}

// Follows the string form but replaces the lengths by a value range. Default, maximum and minimum
// are numbers with no "not given" state, so they are written even when they are 0.
HRESULT PrintSchemaDocument::BuildIntegerParameterDef(const char* name, const IntegerParameterDefRecord* r,
                                                      IXMLDOMElement** out) {
  if (!out || !r) return E_POINTER;
  *out = nullptr;
  if (Empty(name)) return E_INVALIDARG;
  std::u16string ref = Widen(name) + u"Ref";
  ComRef<IXMLDOMElement> def;
  HRESULT hr = CreateParameterDef(ref.c_str(), def.Out());
  if (FAILED(hr)) return hr;
  hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateDataTypeProperty(u"integer", o); });
  if (!Empty(r->displayName)) hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateDisplayNameProperty(r->displayName, o); });
  // The two-argument call with a number picks the integer overload; the maximum and minimum below
  // work the same way.
  hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateDefaultValueProperty(r->defaultValue, o); });
  hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateMaxValueProperty(r->maximum, o); });
  hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateMinValueProperty(r->minimum, o); });
  if (!Empty(r->unitType)) hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateUnitTypeProperty(r->unitType, o); });
  if (!Empty(r->multiple)) {
    // The step is kept as text so that an empty one can mean "none"; "5" becomes the integer 5
    // here.
    hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateMultipleProperty(int32_t(std::atol(r->multiple)), o); });
  }
  if (!Empty(r->mandatory)) hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateMandatoryProperty(r->mandatory, o); });
  *out = def.Detach();
  return hr;
}

// Same course as the integer form, but decimals is handed to each of the number Properties, so
// default, range and step are formatted alike. Passing it also selects the decimal overloads.
HRESULT PrintSchemaDocument::BuildDecimalParameterDef(const char* name, const DecimalParameterDefRecord* r,
                                                      int decimals, IXMLDOMElement** out) {
  if (!out || !r) return E_POINTER;
  *out = nullptr;
  if (Empty(name)) return E_INVALIDARG;
  std::u16string ref = Widen(name) + u"Ref";
  ComRef<IXMLDOMElement> def;
  HRESULT hr = CreateParameterDef(ref.c_str(), def.Out());
  if (FAILED(hr)) return hr;
  hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateDataTypeProperty(u"decimal", o); });
  if (!Empty(r->displayName)) hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateDisplayNameProperty(r->displayName, o); });
  hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateDefaultValueProperty(r->defaultValue, decimals, o); });
  hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateMaxValueProperty(r->maximum, decimals, o); });
  hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateMinValueProperty(r->minimum, decimals, o); });
  if (!Empty(r->unitType)) hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateUnitTypeProperty(r->unitType, o); });
  if (!Empty(r->multiple)) {
    // The step comes as text and goes through DecimalOf: "0.5" gives 0.5, and a text with no
    // number at its start gives 0.
    hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateMultipleProperty(DecimalOf(r->multiple), decimals, o); });
  }
  if (!Empty(r->mandatory)) hr = AddProperty(def.Get(), [&](IXMLDOMElement** o) { return CreateMandatoryProperty(r->mandatory, o); });
  *out = def.Detach();
  return hr;
}

namespace {

// The parameterised Feature and, when it is made, its ParameterDef.
template <typename Build>
HRESULT AddParameterDefWith(PrintSchemaDocument* doc, const char* name, const void* record, IXMLDOMElement** feature,
                            IXMLDOMElement** def, Build build) {
  // record comes as an untyped pointer because it is only tested for null here; the build callable
  // holds it with its real type. Both outputs are cleared before the name is tested, so an early
  // error leaves nothing behind in them.
  if (!record || !feature || !def) return E_POINTER;
  *feature = nullptr;
  *def = nullptr;
  if (Empty(name)) return E_INVALIDARG;
  std::u16string wide = Widen(name);
  HRESULT hr = doc->CreateParameterizedFeature(wide.c_str(), feature);
  // Without the Feature the definition would have no user, so build is not run.
  if (FAILED(hr)) return hr;
  // If build fails, *feature is already set and stays the caller's to release, even though the
  // result is a failure.
  return build();
}

}  // namespace

// Gives two separate elements, the Feature that uses the parameter and its definition; the caller
// places both in the document. The lambda captures by reference, which works because it runs
// before this call returns.
HRESULT PrintSchemaDocument::AddStringParameterDef(const char* name, const StringParameterDefRecord* record,
                                                   IXMLDOMElement** feature, IXMLDOMElement** def) {
  return AddParameterDefWith(this, name, record, feature, def, [&] { return BuildStringParameterDef(name, record, def); });
}

// name goes unchanged to both halves: the Feature is made from it directly, and the definition
// adds Ref to it.
HRESULT PrintSchemaDocument::AddIntegerParameterDef(const char* name, const IntegerParameterDefRecord* record,
                                                    IXMLDOMElement** feature, IXMLDOMElement** def) {
  return AddParameterDefWith(this, name, record, feature, def, [&] { return BuildIntegerParameterDef(name, record, def); });
}

// decimals is needed only by the definition, so it travels in the lambda and the shared helper
// does not have to know about it.
HRESULT PrintSchemaDocument::AddDecimalParameterDef(const char* name, const DecimalParameterDefRecord* record,
                                                    int decimals, IXMLDOMElement** feature, IXMLDOMElement** def) {
  return AddParameterDefWith(this, name, record, feature, def,
                             [&] { return BuildDecimalParameterDef(name, record, decimals, def); });
}

}  // namespace zemra::ptprov
