#include "black_filter.h"

#include <new>

#include "filter_entry.h"
#include "page_markup.h"
#include "part_writer.h"
#include "xps_color.h"

using xpsfw::CXDException;
using xpsfw::CXDString;
using xpsfw::PrintTicketDocument;
using zemra::ComPtr;

namespace xpsfilters {

namespace {

// The provider writes the features under these names; the filter's own
// spellings read as well.
const WCHAR* const kBlackFeatures[] = {u"JobQZdmPrintWithBlack", u"JobQZdmPrintWithBlackForFilter"};
const WCHAR* const kTargetFeatures[] = {u"JobQZdmPrintWithBlackTarget", u"JobQZdmPrintWithBlackTargetForFilter"};
const WCHAR* const kTargets[] = {u"Text", u"TextAndGraphics", u"All"};

// Re-emits page or dictionary markup with the colours of the chosen elements
// made black and the Source of each rewritten dictionary replaced by its new
// part name.
class BlackSaxHandler final : public xpsfw::SaxMarkupWriter {
 public:
  BlackSaxHandler(IPrintWriteStream* output, BlackPageConverter* converter, std::u16string partUri)
      : output_(output), converter_(converter), partUri_(std::move(partUri)), target_(converter->Target()) {}

  HRESULT STDMETHODCALLTYPE startDocument() override { return Write(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>", output_.Get()); }

  HRESULT STDMETHODCALLTYPE startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* qname, int cchQName,
                                         ISAXAttributes* attributes) override {
    std::u16string_view name(qname, static_cast<size_t>(cchQName));
    std::u16string text;
    if (tagOpen_) text += u'>';
    current_.assign(name);
    text += u'<';
    text += name;
    std::vector<xpspages::Attribute> attrs;
    HRESULT hr = xpspages::ReadAttributes(attributes, &attrs);
    if (FAILED(hr)) return hr;
    bool glyphs = name == u"Glyphs";
    // Text is every Glyphs element with the brush of its Glyphs.Fill.
    if (name == u"Glyphs.Fill") ++textBrushDepth_;
    else if (textBrushDepth_) ++textBrushDepth_;
    bool isText = glyphs || textBrushDepth_ > 0;
    bool convert = (isText && target_ >= 0 && target_ <= 2) || target_ == 1 || target_ == 2;
    for (const xpspages::Attribute& a : attrs) {
      if (name == u"ResourceDictionary" && a.name == u"Source") {
        CXDString resolved;
        std::u16string value(a.value);
        if (FAILED(hr = xpsfw::ResolvePartUri(partUri_.c_str(), value.c_str(), &resolved))) return hr;
        BSTR uri = nullptr;
        if (FAILED(hr = converter_->Rewritten().LookupUri(resolved.c_str(), &uri))) return hr;
        xpspages::AppendAttribute(&text, a.name, uri);
        SysFreeString(uri);
        break;  // nothing after the Source is written
      }
      std::u16string changedValue;
      int changed = 0;
      if (glyphs && target_ == 0 && a.name == u"Fill" && !a.value.empty() && a.value[0] == u'{') {
        // Text filled through a resource: the resource may paint graphics
        // too, so the text alone is given a black brush.
        changedValue = u"#FF000000";
        changed = 1;
      } else if (convert && FAILED(hr = xpspages::ConvertColorAttribute(a.name, a.value, &changedValue, &changed))) {
        return hr;
      }
      xpspages::AppendAttribute(&text, a.name, changed ? std::u16string_view(changedValue) : a.value);
    }
    tagOpen_ = true;
    if (name == u"FixedPage") {
      text += u'>';
      tagOpen_ = false;
    }
    return Write(text.c_str(), output_.Get());
  }

  HRESULT STDMETHODCALLTYPE endElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* qname,
                                       int cchQName) override {
    std::u16string_view name(qname, static_cast<size_t>(cchQName));
    if (textBrushDepth_) --textBrushDepth_;
    std::u16string text;
    if (name == current_ && tagOpen_) {
      text = u"/>";
    } else {
      text = u"</";
      text += name;
      text += u'>';
    }
    tagOpen_ = false;
    return Write(text.c_str(), output_.Get());
  }

 private:
  ComPtr<IPrintWriteStream> output_;
  BlackPageConverter* converter_;
  std::u16string partUri_;
  int target_;
  std::u16string current_;
  bool tagOpen_ = false;
  int textBrushDepth_ = 0;  // elements open inside a Glyphs.Fill, itself included
};

HRESULT FindAnyFeature(xpsfw::PrintTicketManager& tickets, const WCHAR* const (&names)[2], bool* found) {
  *found = false;
  for (const WCHAR* n : names) {
    HRESULT hr = tickets.FindFeature(n, xpsfw::kScopeJob, found);
    if (FAILED(hr)) return hr;
    if (*found) return S_OK;
  }
  return S_OK;
}

}  // namespace

HRESULT PTProperty_GetQZdmPrintWithBlack(PrintTicketDocument* ticket, CXDString* value) {
  if (!ticket || !value) return E_POINTER;
  HRESULT hr = ticket->GetPropertyValue(u"QZdmPrintWithBlack", value);
  if (hr == E_ELEMENT_NOT_FOUND) {
    value->Free();
    return S_OK;
  }
  return hr;
}

HRESULT PTFeature_GetJobQZdmPrintWithBlackForFilter(PrintTicketDocument* ticket, BlackFilterSettings* settings) {
  if (!ticket || !settings) return E_POINTER;
  CXDString option, target;
  HRESULT hr = E_ELEMENT_NOT_FOUND;
  const WCHAR* feature = nullptr;
  for (const WCHAR* f : kBlackFeatures) {
    hr = ticket->GetOptionName(f, &option);
    if (hr != E_ELEMENT_NOT_FOUND) {
      feature = f;
      break;
    }
  }
  if (SUCCEEDED(hr)) {
    // The target is a sub-feature of the switch; a ticket that carries it as
    // a feature of its own reads as well.
    for (const WCHAR* t : kTargetFeatures) {
      hr = ticket->GetSubFeatureOptionName(feature, t, &target);
      if (hr != E_ELEMENT_NOT_FOUND) break;
    }
    if (hr == E_ELEMENT_NOT_FOUND) {
      for (const WCHAR* t : kTargetFeatures) {
        hr = ticket->GetOptionName(t, &target);
        if (hr != E_ELEMENT_NOT_FOUND) break;
      }
    }
  }
  if (hr == E_ELEMENT_NOT_FOUND) {
    settings->enabled = 0;
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  settings->enabled = std::u16string_view(option.c_str()) == u"ON" ? 1 : 0;
  int index = -1;
  for (int i = 0; i < 3; ++i)
    if (std::u16string_view(target.c_str()) == kTargets[i]) index = i;
  if (index < 0) settings->enabled = 0;
  else settings->target = index;
  return S_OK;
}

BlackPageConverter::BlackPageConverter(const WCHAR* filterName, xpsfw::ResourceCache* cache,
                                       IXpsDocumentConsumer* consumer, const BlackFilterSettings& settings)
    : filterName_(filterName ? filterName : u""), cache_(cache), consumer_(consumer), settings_(settings) {
  if (!cache || !consumer) throw CXDException(E_POINTER);
}

HRESULT BlackPageConverter::ConvertResourceDictionary(IFixedPage* page, IPartResourceDictionary* dictionary,
                                                      const std::u16string& uri, const std::u16string& name) {
  HRESULT hr = cache_->AddResourceDictionary(consumer_.Get(), uri.c_str(), name.c_str());
  if (FAILED(hr)) return hr;
  IPrintWriteStream* out = cache_->PendingStream();
  if (!out) return E_FAIL;
  std::u16string pageUri;
  if (FAILED(hr = xpspages::PartUri(page, &pageUri))) return hr;
  {
    auto handler = ComPtr<BlackSaxHandler>::Adopt(new (std::nothrow) BlackSaxHandler(out, this, pageUri));
    if (!handler) return E_OUTOFMEMORY;
    if (FAILED(hr = xpspages::ParsePartMarkup(dictionary, handler.Get()))) return hr;
  }
  return cache_->CommitPending(page);
}

HRESULT BlackPageConverter::ConvertResourceDictionaries(IFixedPage* page) {
  std::vector<xpspages::PageDictionary> dictionaries;
  HRESULT hr = xpspages::ListPageDictionaries(page, &dictionaries);
  if (FAILED(hr)) return hr;
  for (const xpspages::PageDictionary& d : dictionaries) {
    if (rewritten_.Has(d.uri.c_str())) {
      BSTR name = nullptr;
      if (FAILED(hr = rewritten_.LookupUri(d.uri.c_str(), &name))) return hr;
      hr = cache_->AddResourceDictionary(consumer_.Get(), d.uri.c_str(), name);
      SysFreeString(name);
      if (FAILED(hr) || FAILED(hr = cache_->CommitPending(page))) return hr;
    } else {
      CXDString temp;
      if (FAILED(hr = xpsfw::MakeTempPartName(filterName_.c_str(), xpsfw::kTempRD, &temp))) return hr;
      std::u16string name = u"/" + std::u16string(temp.c_str());
      if (FAILED(hr = ConvertResourceDictionary(page, d.part.Get(), d.uri, name))) return hr;
      rewritten_.Set(d.uri.c_str(), name.c_str());
    }
    replaced_.push_back(d.uri);
  }
  return S_OK;
}

HRESULT BlackPageConverter::ConvertPageMarkup(IFixedPage* page) {
  std::u16string pageUri;
  HRESULT hr = xpspages::PartUri(page, &pageUri);
  if (FAILED(hr)) return hr;
  ComPtr<IPrintReadStream> in;
  if (FAILED(hr = page->GetStream(in.Out()))) return hr;
  ComPtr<IPrintWriteStream> out;
  if (FAILED(hr = page->GetWriteStream(out.Out()))) return hr;
  {
    auto handler = ComPtr<BlackSaxHandler>::Adopt(new (std::nothrow) BlackSaxHandler(out.Get(), this, pageUri));
    if (!handler) {
      out->Close();
      return E_OUTOFMEMORY;
    }
    hr = xpspages::ParseMarkup(in.Get(), handler.Get());
  }
  out->Close();
  return hr;
}

HRESULT BlackPageConverter::DeleteReplacedResources(IFixedPage* page) {
  while (!replaced_.empty()) {
    HRESULT hr = page->DeleteResource(replaced_.back().c_str());
    replaced_.pop_back();
    if (FAILED(hr)) {
      replaced_.clear();
      return hr;
    }
  }
  return S_OK;
}

HRESULT BlackFilter::ProcessFixedDocumentSequence(IFixedDocumentSequence* sequence) {
  if (!sequence) return E_POINTER;
  HRESULT hr = ticketManager.SetJobTicket(sequence);
  if (hr == E_ELEMENT_NOT_FOUND) return consumer->SendFixedDocumentSequence(sequence);
  if (FAILED(hr)) return hr;
  try {
    bool found = false;
    if (FAILED(hr = FindAnyFeature(ticketManager, kBlackFeatures, &found))) return hr;
    if (found) {
      IXMLDOMDocument2* merged = nullptr;
      if (FAILED(hr = ticketManager.GetMergedTicket(xpsfw::kScopeJob, &merged))) return hr;
      if (!merged) return E_FAIL;
      PrintTicketDocument job(merged);
      CXDString device;
      if (FAILED(hr = PTProperty_GetQZdmPrintWithBlack(&job, &device))) {
        settings_.enabled = 0;
        return hr;
      }
      if (std::u16string_view(device.c_str()) == u"Printer") {
        settings_.enabled = 0;
      } else if (FAILED(hr = PTFeature_GetJobQZdmPrintWithBlackForFilter(&job, &settings_))) {
        return hr;
      }
    }
  } catch (const CXDException& e) {
    return e.hr;
  }
  if (settings_.enabled == 1 && settings_.target >= 0 && settings_.target <= 2)
    Note(u"Print with black", settings_.target == 0 ? u"text prints in black" : u"text and graphics print in black");
  return consumer->SendFixedDocumentSequence(sequence);
}

HRESULT BlackFilter::ProcessFixedPage(IFixedPage* page) {
  if (!page) return E_POINTER;
  if (settings_.enabled == 1 && settings_.target >= 0 && settings_.target <= 2) {
    HRESULT hr = ticketManager.SetPageTicket(page);
    if (FAILED(hr) && hr != E_ELEMENT_NOT_FOUND) return hr;
    IXMLDOMDocument2* merged = nullptr;
    if (FAILED(ticketManager.GetMergedTicket(xpsfw::kScopePage, &merged)) || !merged) return E_FAIL;
    try {
      if (!converter_) {
        converter_.reset(new (std::nothrow) BlackPageConverter(u"Black", &resourceCache, consumer.Get(), settings_));
        if (!converter_) return E_OUTOFMEMORY;
      }
    } catch (const CXDException& e) {
      return e.hr;
    }
    if (FAILED(hr = converter_->ConvertResourceDictionaries(page))) return hr;
    if (FAILED(hr = converter_->ConvertPageMarkup(page))) return hr;
    if (FAILED(hr = converter_->DeleteReplacedResources(page))) return hr;
  }
  return consumer->SendFixedPage(page);
}

}  // namespace xpsfilters

ZEMRA_XPS_FILTER_ENTRY(xpsfilters::BlackFilter, xpsfilters::kBlackFilterClsid)
