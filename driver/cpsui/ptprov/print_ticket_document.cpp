// The private content of print tickets: a private Feature with its chosen
// Option and the values that travel with it, the parameterised private
// feature with its ParameterInit, the removal of a private feature with its
// parameter elements, and the private Property elements under the root. The
// XPS filters and the rendering plug-in read these shapes back by name.
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "com_ref.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "platform_lookups.h"
#include "settings/user_key.h"
#include "print_schema_document.h"
#include "print_schema_ns.h"
#include "pt_xpath_query.h"

namespace zemra::ptprov {
namespace {

// A null string is read as an empty view, so names can be compared and joined below without a null
// test at each use.
std::u16string_view View(const WCHAR* s) { return s ? std::u16string_view(s) : std::u16string_view(); }
bool Empty(const WCHAR* s) { return !s || !*s; }

// 8-bit names of value entries, widened from the ANSI code page.
std::u16string Widen(const char* text) {
  // Null text is widened as an empty string, so an entry without a name adds nothing to the
  // property name built from it.
  Bstr b(nullptr);
  *b.Out() = AnsiToBstr(text ? text : "");
  return std::u16string(b.Text());
}

HRESULT Append(IXMLDOMNode* parent, IXMLDOMNode* child) {
  // appendChild hands back a counted reference to the added node. It has to be received and
  // released here, although no caller needs it.
  ComRef<IXMLDOMNode> added;
  return parent->appendChild(child, added.Out());
}

// The number a text begins with (decimal digits up to the first other
// character), held to the 32-bit range.
int32_t LeadingNumber(const char* text) {
  int64_t n = 0;
  // "12abc" gives 12 and a text that starts with another character gives 0. A minus sign is such a
  // character.
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    // Checked after each digit, so n is at most INT32_MAX before the next multiplication and the
    // 64-bit sum cannot overflow. "99999999999" therefore ends as 2147483647.
    if (n > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(n);
}

}  // namespace

// ---------------------------------------------------------------------------
// Feature with option

HRESULT PrintSchemaDocument::AppendValue(IXMLDOMElement* parent, const WCHAR* scoredName, IXMLDOMElement* value) {
  // The ScoredProperty is attached to the parent before the value goes into it. If the last append
  // fails, the parent keeps a ScoredProperty without a value.
  ComRef<IXMLDOMElement> scored;
  HRESULT hr = CreateScoredProperty(scoredName, scored.Out());
  if (FAILED(hr)) return hr;
  hr = Append(parent, scored.Get());
  if (FAILED(hr)) return hr;
  return Append(scored.Get(), value);
}

// Reports two outcomes. The return value says whether the caller may go on and add values, while
// *result carries the outcome of the optional device name. On an early failure *result is not
// written, so callers must look at the return value first. The Option handed out is a counted
// reference the caller has to release.
HRESULT PrintSchemaDocument::BeginFeatureWithOption(const WCHAR* feature, const WCHAR* option, IXMLDOMElement** out,
                                                    IXMLDOMElement** optionElement, const WCHAR* deviceTicketName,
                                                    HRESULT* result) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (Empty(feature)) return E_INVALIDARG;
  HRESULT hr = CreateFeature(feature, out);
  if (FAILED(hr)) return hr;
  ComRef<IXMLDOMElement> opt;
  // An empty option name is passed on as null, which yields an Option element with no name
  // attribute.
  hr = CreateOption(Empty(option) ? nullptr : option, opt.Out());
  if (FAILED(hr)) return hr;
  hr = Append(*out, opt.Get());
  if (FAILED(hr)) return hr;  // the Option goes, the output keeps the Feature
  *result = hr;
  if (!Empty(deviceTicketName)) {
    // A failure here becomes the result but does not stop the build.
    try {
      Bstr expanded;
      // The name may hold a namespace placeholder: "%s{NS(mspsk)}ISOA4" ends up as the value
      // psk:ISOA4. Each step runs only if the one before succeeded, and the property is appended
      // before the caller adds its values, so it comes first in the Option.
      HRESULT step = ExpandNamespacePlaceholders(deviceTicketName, expanded.Out());
      ComRef<IXMLDOMElement> value;
      if (SUCCEEDED(step)) step = CreateDeviceNameValue(expanded.Get(), value.Out());
      if (SUCCEEDED(step)) step = AppendValue(opt.Get(), u"QZDevicePrintTicketName", value.Get());
      *result = step;
    } catch (const CXDException& e) {
      *result = e.hr;
    }
  }
  *optionElement = opt.Detach();
  return S_OK;
}

// Builds the Feature and Option, then writes the values in one of three forms picked by name:
// parameter references for the custom colour, strings for font names, integers for the rest.
// Nothing is attached to the document; the caller does that. When an entry fails, *out still holds
// the Feature as far as it was built.
HRESULT PrintSchemaDocument::CreateFeatureWithOption(const WCHAR* feature, const WCHAR* option,
                                                     std::span<const NamedValue> values, IXMLDOMElement** out,
                                                     ElementList* inits, const WCHAR* deviceTicketName) {
  HRESULT hr = S_OK;
  ComRef<IXMLDOMElement> opt;
  HRESULT begun = BeginFeatureWithOption(feature, option, out, opt.Out(), deviceTicketName, &hr);
  if (FAILED(begun)) return begun;
  // Without values the outcome of the device name step is the answer. The first entry written
  // below replaces it.
  if (values.empty()) return hr;
  try {
    std::u16string_view n = View(feature), o = View(option);
    // Both names must match. The same feature with another option, such as "Red", falls through to
    // the plain integer form.
    if (n == u"PageQZdmWatermarkTextFontColor" && o == u"Custom") {
      // Each colour component: a ScoredProperty holding a ParameterRef, and
      // the ParameterInit that the reference names.
      std::vector<IXMLDOMElement*> made;
      for (const NamedValue& e : values) {
        // For "R" this gives PageQZdmWatermarkTextFontColorRCustom, and with the suffix below the
        // parameter name ...RCustomRef. RemoveFeatureAndParameters spells out the same names, so
        // the two must change together.
        std::u16string s = std::u16string(n) + Widen(e.name) + u"Custom";
        std::u16string ref = s + u"Ref";
        ComRef<IXMLDOMElement> scored, paramRef, init, value;
        hr = CreateScoredProperty(s.c_str(), scored.Out());
        if (SUCCEEDED(hr)) hr = Append(opt.Get(), scored.Get());
        if (SUCCEEDED(hr)) hr = CreateParameterRef(ref.c_str(), paramRef.Out());
        if (SUCCEEDED(hr)) hr = Append(scored.Get(), paramRef.Get());
        // The ParameterInit takes exactly the name of the ParameterRef, since that name is the
        // only link between the two. It is not appended to the Option but collected for the caller
        // to place under the root.
        if (SUCCEEDED(hr)) hr = CreateParameterInit(ref.c_str(), init.Out());
        if (SUCCEEDED(hr)) hr = CreateIntegerValue(e.value, value.Out());
        if (SUCCEEDED(hr)) hr = Append(init.Get(), value.Get());
        // Leaves the loop instead of the method, so the elements collected so far still reach the
        // hand-over or release below.
        if (FAILED(hr)) break;
        made.push_back(init.Detach());
      }
      // The vector holds counted references. They go to the caller's list if there is one;
      // otherwise they are released here and only the references inside the Option remain.
      if (inits) {
        inits->Take(&made);
      } else {
        for (IXMLDOMElement* e : made) e->Release();
      }
      return hr;
    }
    // The second form matches anywhere in the name, because list elements carry an index in the
    // middle, as in JobQZdmPerPageSettingListElement3TabTextFontName.
    bool fontName = n == u"PageQZdmWatermarkTextFontName" ||
                    (n.find(u"JobQZdmPerPageSettingListElement") != std::u16string_view::npos &&
                     n.find(u"FontName") != std::u16string_view::npos);
    if (fontName) {
      // The entries' names carry the face texts.
      std::u16string s = std::u16string(n) + u"Text";
      // The entry's number is ignored here. Every face goes into its own ScoredProperty, all under
      // the same name, so two faces give two properties ending in FontNameText.
      for (const NamedValue& e : values) {
        if (!e.name || !*e.name) continue;
        ComRef<IXMLDOMElement> value;
        std::u16string face = Widen(e.name);
        hr = CreateStringValue(face.c_str(), value.Out());
        if (SUCCEEDED(hr)) hr = AppendValue(opt.Get(), s.c_str(), value.Get());
        if (FAILED(hr)) return hr;
      }
      return hr;
    }
    for (const NamedValue& e : values) {
      // PageQZdmPaperSize with the entry "Width" and 21000 becomes the property
      // PageQZdmPaperSizeWidth holding the integer 21000.
      std::u16string s = std::u16string(n) + Widen(e.name);
      ComRef<IXMLDOMElement> value;
      hr = CreateIntegerValue(e.value, value.Out());
      if (SUCCEEDED(hr)) hr = AppendValue(opt.Get(), s.c_str(), value.Get());
      if (FAILED(hr)) return hr;
    }
    return hr;
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT PrintSchemaDocument::CreateFeatureWithOption(const WCHAR* feature, const WCHAR* option,
                                                     std::span<const NamedText> texts, IXMLDOMElement** out,
                                                     const WCHAR* deviceTicketName) {
  HRESULT hr = S_OK;
  ComRef<IXMLDOMElement> opt;
  HRESULT begun = BeginFeatureWithOption(feature, option, out, opt.Out(), deviceTicketName, &hr);
  if (FAILED(begun)) return begun;
  // Only the separate page carries texts.
  if (texts.empty() || View(feature) != u"JobQZdmSeparatePage" || View(option) != u"ON") return hr;
  try {
    for (const NamedText& e : texts) {
      std::u16string s = std::u16string(View(feature)) + Widen(e.name);
      const char* text = e.text ? e.text : "";
      ComRef<IXMLDOMElement> value;
      // The first character alone picks the type: "12abc" is written as the integer 12, while
      // "-5", "abc" and an empty text are written as strings.
      if (*text >= '0' && *text <= '9') {
        hr = CreateIntegerValue(LeadingNumber(text), value.Out());
      } else {
        std::u16string wide = Widen(text);
        hr = CreateStringValue(wide.c_str(), value.Out());
      }
      // A failing entry is skipped; the result is the last entry's.
      if (SUCCEEDED(hr)) hr = AppendValue(opt.Get(), s.c_str(), value.Get());
    }
    return hr;
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// ---------------------------------------------------------------------------
// Parameters

HRESULT PrintSchemaDocument::CreateParameterizedFeature(const WCHAR* name, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (Empty(name)) return E_INVALIDARG;
  try {
    std::u16string ref = std::u16string(name) + u"Ref";
    HRESULT hr = CreateFeature(name, out);
    if (FAILED(hr)) return hr;
    ComRef<IXMLDOMElement> opt, scored, paramRef;
    hr = CreateOption(nullptr, opt.Out());
    if (SUCCEEDED(hr)) hr = Append(*out, opt.Get());
    if (SUCCEEDED(hr)) hr = CreateScoredProperty(u"Ref", scored.Out());
    if (SUCCEEDED(hr)) hr = Append(opt.Get(), scored.Get());
    if (SUCCEEDED(hr)) hr = CreateParameterRef(ref.c_str(), paramRef.Out());
    if (SUCCEEDED(hr)) hr = Append(scored.Get(), paramRef.Get());
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Appends the same "Ref" suffix as CreateParameterizedFeature. Passing both methods the same name
// is what ties the value to its feature.
HRESULT PrintSchemaDocument::CreateIntegerParameterInit(const WCHAR* name, int32_t value, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (Empty(name)) return E_INVALIDARG;
  try {
    std::u16string ref = std::u16string(name) + u"Ref";
    HRESULT hr = CreateParameterInit(ref.c_str(), out);
    ComRef<IXMLDOMElement> v;
    if (SUCCEEDED(hr)) hr = CreateIntegerValue(value, v.Out());
    if (SUCCEEDED(hr)) hr = Append(*out, v.Get());
    return hr;
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT PrintSchemaDocument::CreateStringParameterInit(const WCHAR* name, const WCHAR* text, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (Empty(name)) return E_INVALIDARG;
  try {
    std::u16string ref = std::u16string(name) + u"Ref";
    HRESULT hr = CreateParameterInit(ref.c_str(), out);
    ComRef<IXMLDOMElement> v;
    if (SUCCEEDED(hr)) hr = CreateStringValue(text, v.Out());
    if (SUCCEEDED(hr)) hr = Append(*out, v.Get());
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Creates the feature and its matching ParameterInit, and leaves it to the caller to append both
// to the root. The kind decides how value is read: an int32_t for the numeric kinds, wide text for
// kKindText16 and kKindString, 8-bit text for kKindText8. A kind that does not fit the pointer
// makes this read the wrong type.
HRESULT PrintSchemaDocument::AddParameter(const WCHAR* name, int kind, const void* value, IXMLDOMElement** feature,
                                          IXMLDOMElement** init) {
  if (!value || !feature || !init) return E_POINTER;
  // The range test relies on kKindUnsigned being the lowest kind and kKindInteger the highest. A
  // new kind outside these ends would be refused here.
  if (Empty(name) || kind < kKindUnsigned || kind > kKindInteger) {
    *feature = nullptr;
    *init = nullptr;
    return E_INVALIDARG;
  }
  *init = nullptr;
  // If the ParameterInit fails afterwards, *feature still holds the finished feature and the
  // caller must release it.
  HRESULT hr = CreateParameterizedFeature(name, feature);
  if (FAILED(hr)) return hr;
  switch (kind) {
    case kKindUnsigned:
    case kKindSigned:
    case kKindDecimal:  // a decimal is written as an integer too
    case kKindInteger: return CreateIntegerParameterInit(name, *static_cast<const int32_t*>(value), init);
    case kKindText16:
    case kKindString: return CreateStringParameterInit(name, static_cast<const WCHAR*>(value), init);
    default: {  // kKindText8
      Bstr wide;
      *wide.Out() = AnsiToBstr(static_cast<const char*>(value));
      if (!wide.Get()) return E_OUTOFMEMORY;
      return CreateStringParameterInit(name, wide.Get(), init);
    }
  }
}

// ---------------------------------------------------------------------------
// Removal

HRESULT PrintSchemaDocument::RemoveFeatureAndParameters(const WCHAR* name, Containing parameters,
                                                        const WCHAR* localName) {
  if (Empty(name)) return E_INVALIDARG;
  std::u16string_view n = View(name);
  // The plural name stands for the whole list. Matching on the singular text removes the numbered
  // elements and the plural feature too, because its name contains the singular one.
  if (n == u"JobQZdmPerPageSettingListElements") {
    RemoveFeaturesContaining(u"JobQZdmPerPageSettingListElement");
    RemoveContaining(parameters, u"JobQZdmPerPageSettingListElement");
    return S_OK;
  }
  // The outcome of the removals is not passed on, so a feature that is absent also gives S_OK.
  RemoveNamedNodes(kDevmodeNamespace, name, u"Feature");
  if (n == u"PageQZdmWatermarkTextFontColor") {
    // The custom colour has three parameters instead of one, named as CreateFeatureWithOption
    // writes them, for example PageQZdmWatermarkTextFontColorGCustomRef.
    for (const char16_t* c : {u"R", u"G", u"B"}) {
      std::u16string ref = std::u16string(n) + c + u"CustomRef";
      RemoveNamedNodes(kDevmodeNamespace, ref.c_str(), localName);
    }
    return S_OK;
  }
  std::u16string ref = std::u16string(n) + u"Ref";
  RemoveNamedNodes(kDevmodeNamespace, ref.c_str(), localName);
  return S_OK;
}

HRESULT PrintSchemaDocument::RemoveFeature(const WCHAR* name) {
  return RemoveFeatureAndParameters(name, Containing::kParameterInit, u"ParameterInit");
}

HRESULT PrintSchemaDocument::RemoveCapabilityFeature(const WCHAR* name) {
  return RemoveFeatureAndParameters(name, Containing::kParameterDef, u"ParameterDef");
}

// ---------------------------------------------------------------------------
// Private properties

HRESULT PrintSchemaDocument::SetPrivateProperty(const WCHAR* name, const WCHAR* text) {
  // The new property is complete before the old ones are removed, so a failure while building it
  // leaves the document as it was.
  ComRef<IXMLDOMElement> property, value;
  HRESULT hr = CreatePropertyInNamespace(name, kDevmodeNamespace, property.Out());
  if (SUCCEEDED(hr)) hr = CreateStringValue(text, value.Out());
  if (SUCCEEDED(hr)) hr = Append(property.Get(), value.Get());
  if (FAILED(hr)) return hr;
  // At most one of each: the old ones go before the new one is added.
  RemoveNamedNodes(kDevmodeNamespace, name, u"Property");
  return AppendToRoot(property.Get(), TRUE);
}

HRESULT PrintSchemaDocument::SetParentProcessName(const WCHAR* name) {
  std::u16string text(View(name));
  if (text.empty()) {
    // The file name and extension of this process's executable.
    WCHAR path[MAX_PATH + 1] = {};
    // GetModuleFileNameW returns the buffer size when it cuts the path off, hence the limit on the
    // view's length below.
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::u16string_view full(path, n < MAX_PATH ? n : MAX_PATH);
    // "C:\app\winword.exe" gives "winword.exe"; a path without a separator is taken whole.
    size_t cut = full.find_last_of(u"\\/");
    text = full.substr(cut == std::u16string_view::npos ? 0 : cut + 1);
  }
  if (text.empty()) return E_FAIL;
  return SetPrivateProperty(u"QZdmParentProcessName", text.c_str());
}

HRESULT PrintSchemaDocument::SetParentProcessVersion() {
  WCHAR path[MAX_PATH] = {};
  if (FAILED(GetProcessModuleName(path, MAX_PATH, FALSE)) || !path[0]) return E_FAIL;
  WCHAR version[MAX_PATH] = {};
  // An executable without a readable product version counts as success. No property is written,
  // and one set earlier stays.
  if (FAILED(GetFileProductVersion(path, version))) return S_OK;
  return SetPrivateProperty(u"QZdmParentProcessVersion", version);
}

HRESULT PrintSchemaDocument::SetPrinterName(HANDLE printer) {
  if (!printer) return E_INVALIDARG;
  std::u16string name;
  if (!LookUpPrinterName(printer, &name)) {
    // Read at once, before another call can replace the thread's error code. A code of 0 would
    // turn into S_OK, so it is reported as E_FAIL instead.
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  if (name.empty()) return S_OK;
  return SetPrivateProperty(u"QZdmPrinterName", name.c_str());
}

HRESULT PrintSchemaDocument::SetDevmodeProperty(const WCHAR* name, const WCHAR* value) {
  if (Empty(name) || Empty(value)) return E_INVALIDARG;
  return SetPrivateProperty(name, value);
}

HRESULT PrintSchemaDocument::AppendToFeature(IXMLDOMNode* node, const WCHAR* featureName) {
  if (!node) return E_FAIL;
  ForgetFeatures();
  PTXPathQuery query(FrameworkPrefix());
  Bstr q;
  if (FAILED(query.AddFeature(DevmodePrefix(), featureName)) || FAILED(query.GetQuery(q.Out()))) return E_FAIL;
  ComRef<IXMLDOMNode> found;
  // Tested against S_OK because no match comes back as S_FALSE, which SUCCEEDED would accept, and
  // then there would be no node to append to.
  if (SelectSingleNode(q.Text(), found.Out()) != S_OK) return E_FAIL;
  return SUCCEEDED(Append(found.Get(), node)) ? S_OK : E_FAIL;
}

}  // namespace zemra::ptprov
