/*
 * Shrinks the tiles of image brushes on XPS pages when the job's print ticket selects pattern
 * index 1. The ticket is read when the document sequence arrives, and the index kept from it
 * decides whether later pages are rewritten or passed straight on. For a rewritten page, the
 * resource dictionaries go first, because a dictionary's new name must be recorded before the page
 * markup that refers to it is rewritten. Both kinds of part run through the same SAX rewriter,
 * which looks into a tiled brush's image and divides the viewport size for two pixel formats.
 */
#include "pattern_filter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "page_markup.h"
#include "part_writer.h"
#include "print_schema.h"
#include "pt_features.h"

using xpsfw::CXDException;
using xpsfw::CXDString;
using zemra::ComPtr;

namespace xpsfilters {

namespace {

// The most of an image read to learn its pixel format: a TIFF keeps its
// directory anywhere in the file, and pattern tiles are small.
constexpr size_t kMaxImageBytes = 16u << 20;

// Copies markup through as SAX events arrive and changes two things on the way: the Viewport of a
// tiled ImageBrush and the Source of a ResourceDictionary that has a new name. RewriteMarkup makes
// a new instance for each part, since the open-tag state belongs to one output stream.
class PatternMarkupRewriter final : public xpsfw::SaxMarkupWriter {
 public:
  PatternMarkupRewriter(IFixedPage* page, IPrintWriteStream* output, xpsfw::RewrittenResourceMap map,
                        std::u16string pageUri)
      : page_(page), output_(output), map_(std::move(map)), pageUri_(std::move(pageUri)) {}

  HRESULT STDMETHODCALLTYPE startDocument() override {
    return Write(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>", output_.Get());
  }

  HRESULT STDMETHODCALLTYPE startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* qname, int cchQName,
                                         ISAXAttributes* attributes) override {
    std::u16string_view name(qname, static_cast<size_t>(cchQName));
    std::u16string text;
    // The previous start tag is left without its closing bracket until the next event shows
    // whether the element has children. A child arriving here proves that it has, so the bracket
    // is written first.
    if (tagOpen_) text += u'>';
    text += u'<';
    text += name;
    current_.assign(name);
    tagOpen_ = true;
    bool brush = name == u"ImageBrush", fixedPage = name == u"FixedPage";
    std::vector<xpspages::Attribute> attrs;
    HRESULT hr = xpspages::ReadAttributes(attributes, &attrs);
    if (FAILED(hr)) return hr;
    bool tiled = false, hasViewport = false;
    std::u16string viewport;
    ComPtr<IPartImage> image;
    for (const xpspages::Attribute& a : attrs) {
      std::u16string_view value = a.value;
      std::u16string replaced;
      // The viewport is held back because TileMode and ImageSource may come after it in the tag,
      // and both are needed to decide on scaling. It is therefore written as the last attribute.
      if (brush && a.name == u"Viewport") {
        viewport.assign(a.value);
        hasViewport = true;
        continue;
      }
      if (brush && a.name == u"TileMode" && a.value == u"Tile") tiled = true;
      if (brush && a.name == u"ImageSource") {
        std::u16string source(a.value);
        ComPtr<IUnknown> part;
        ComPtr<IPartImage> candidate;
        // Any failed step here leaves image empty, so the brush is still written, with its
        // viewport as it was.
        if (SUCCEEDED(page_->GetPagePart(source.c_str(), part.Out())) && part &&
            SUCCEEDED(part.As(IID_IPartImage, &candidate)) && candidate) {
          BSTR type = nullptr;
          if (SUCCEEDED(candidate->GetImageProperties(&type)) && type) {
            std::u16string_view t(type);
            if (t == u"image/tiff" || t == u"image/png") image = candidate;
          }
          SysFreeString(type);
        }
      }
      if (!brush && name == u"ResourceDictionary" && a.name == u"Source") {
        CXDString resolved;
        std::u16string source(a.value);
        BSTR uri = nullptr;
        if (SUCCEEDED(xpsfw::ResolvePartUri(pageUri_.c_str(), source.c_str(), &resolved)) &&
            SUCCEEDED(map_.LookupUri(resolved.c_str(), &uri))) {
          // The value is a view, so the new name is copied into a string that outlives the BSTR
          // freed below.
          replaced.assign(uri);
          value = replaced;
        }
        SysFreeString(uri);
        // A dictionary without a new name keeps its source: it stays on
        // the page.
      }
      xpspages::AppendAttribute(&text, a.name, value);
    }
    if (brush && hasViewport) {
      // The result is ignored on purpose: when the image or the numbers do not qualify, the text
      // is unchanged and is written as it came.
      if (tiled && image) PatternFilter::RescaleTileViewport(image.Get(), &viewport);
      xpspages::AppendAttribute(&text, u"Viewport", viewport);
    }
    if (fixedPage) {
      text += u'>';
      tagOpen_ = false;
    }
    return Write(text.c_str(), output_.Get());
  }

  HRESULT STDMETHODCALLTYPE endElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* qname,
                                       int cchQName) override {
    std::u16string_view name(qname, static_cast<size_t>(cchQName));
    std::u16string text;
    // An open tag with the same name means nothing was nested inside, so "<Path" ends as
    // "<Path/>". After a child has closed, tagOpen_ is false and a full end tag is written.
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
  ComPtr<IFixedPage> page_;
  ComPtr<IPrintWriteStream> output_;
  xpsfw::RewrittenResourceMap map_;
  std::u16string pageUri_;
  std::u16string current_;
  bool tagOpen_ = false;
};

// Reads a number of one to four bytes in either byte order: 2A 00 little-endian and 00 2A
// big-endian both give 42. It checks no bounds, so callers must do so first. The unsigned cast
// keeps bytes above 7F from being sign-extended.
uint32_t Get(const std::string& b, size_t at, int size, bool big) {
  uint32_t v = 0;
  for (int i = 0; i < size; ++i) {
    uint32_t byte = static_cast<unsigned char>(b[at + i]);
    v |= big ? byte << (8 * (size - 1 - i)) : byte << (8 * i);
  }
  return v;
}

}  // namespace

// Works from the header bytes alone, without decoding pixels. Returns 0 for anything but the two
// formats the filter scales, including data that is cut short.
int ImagePixelFormat(const std::string& bytes) {
  static const char kPng[] = "\x89PNG\r\n\x1a\n";
  // The 26 bytes reach just past the bit depth at offset 24 and the colour type at offset 25.
  if (bytes.size() >= 26 && bytes.compare(0, 8, kPng, 8) == 0 && bytes.compare(12, 4, "IHDR") == 0) {
    int depth = static_cast<unsigned char>(bytes[24]), type = static_cast<unsigned char>(bytes[25]);
    if (type == 3 && depth == 1) return kPixelFormat1bppIndexed;
    if ((type == 6 || type == 4) && depth == 8) return kPixelFormat32bppARGB;
    return 0;
  }
  if (bytes.size() < 8) return 0;
  bool big;
  if (bytes.compare(0, 2, "II") == 0) big = false;
  else if (bytes.compare(0, 2, "MM") == 0) big = true;
  else return 0;
  if (Get(bytes, 2, 2, big) != 42) return 0;
  size_t ifd = Get(bytes, 4, 4, big);
  // The offset is compared before it is subtracted, as the unsigned difference would otherwise
  // wrap and let a bad offset through.
  if (ifd > bytes.size() || bytes.size() - ifd < 2) return 0;
  size_t count = Get(bytes, ifd, 2, big);
  // Each directory entry takes 12 bytes after the two-byte count. With the directory at 8, four
  // entries need 8 + 2 + 48 = 58 bytes; a shorter file is rejected. Dividing the space left avoids
  // multiplying the count.
  if ((bytes.size() - ifd - 2) / 12 < count) return 0;
  // These are the values TIFF assumes for absent tags, so a file that names neither bits nor
  // samples counts as one bit per pixel.
  uint32_t bits = 1, samples = 1, extra = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t e = ifd + 2 + i * 12;
    uint32_t tag = Get(bytes, e, 2, big), type = Get(bytes, e + 2, 2, big), n = Get(bytes, e + 4, 4, big);
    // The first value of a SHORT entry: in the entry when it fits, else at
    // the offset it gives.
    auto first = [&]() -> uint32_t {
      if (type != 3) return type == 4 ? Get(bytes, e + 8, 4, big) : 0;
      // Two SHORT values fit in the entry's four-byte field. Four-channel bit depths such as
      // 8,8,8,8 do not, so the field then holds an offset.
      if (n <= 2) return Get(bytes, e + 8, 2, big);
      size_t at = Get(bytes, e + 8, 4, big);
      return at <= bytes.size() - 2 ? Get(bytes, at, 2, big) : 0;
    };
    if (tag == 258) bits = first();
    else if (tag == 277) samples = first();
    else if (tag == 338) extra = first();
  }
  if (samples == 1 && bits == 1) return kPixelFormat1bppIndexed;
  if (samples == 4 && bits == 8 && extra == 2) return kPixelFormat32bppARGB;
  return 0;
}

// Divides width and height by one common divisor, which keeps their ratio, and copies the origin
// fields unchanged. "0,0,16,8" becomes "0,0,2.000000,1.000000". Returns S_FALSE and leaves the
// text alone unless there are exactly four non-empty fields separated by commas.
HRESULT ShrinkViewportText(std::u16string* viewport) {
  if (!viewport) return E_POINTER;
  std::vector<std::u16string> fields;
  std::u16string cur;
  // The added comma flushes the last field through the same branch as the others.
  for (char16_t c : *viewport + u",") {
    if (c == u',') {
      if (!cur.empty()) fields.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (fields.size() != 4) return S_FALSE;
  auto number = [](const std::u16string& s) {
    std::string n;
    // A non-ASCII character becomes a byte that strtod cannot parse, so the number ends there.
    // Text with no number gives 0 and is refused below.
    for (char16_t c : s) n.push_back(c < 0x80 ? static_cast<char>(c) : '\x01');
    return std::strtod(n.c_str(), nullptr);
  };
  double w = number(fields[2]), h = number(fields[3]);
  // A size that is zero, negative or not a number is left alone: dividing it
  // would write no usable viewport.
  if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) return S_FALSE;
  double m = std::min(w, h);
  // The smaller side is normally cut to an eighth but never ends below 0.001. A side of 0.004
  // would give 0.0005, so the divisor becomes 4 instead; without this floor, tiny sizes could
  // print as 0.000000.
  double divisor = m * 0.125 > 0.001 ? 8 : m / 0.001;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.6f,%.6f", w / divisor, h / divisor);
  std::u16string out = fields[0] + u"," + fields[1] + u",";
  for (const char* p = buf; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
  *viewport = std::move(out);
  return S_OK;
}

// Returns S_FALSE with the viewport untouched when the image cannot be read or has another pixel
// format. A TIFF whose directory lies beyond the bytes read ends the same way, because its offset
// fails the range check.
HRESULT PatternFilter::RescaleTileViewport(IPartImage* image, std::u16string* viewport) {
  if (!image || !viewport) return E_POINTER;
  ComPtr<IPrintReadStream> stream;
  if (FAILED(image->GetStream(stream.Out())) || !stream) return S_FALSE;
  std::string bytes;
  char buf[65536];
  while (bytes.size() < kMaxImageBytes) {
    ULONG got = 0;
    BOOL end = FALSE;
    if (FAILED(stream->ReadBytes(buf, sizeof buf, &got, &end))) return S_FALSE;
    bytes.append(buf, got);
    if (end || got == 0) break;
  }
  int format = ImagePixelFormat(bytes);
  if (format != kPixelFormat1bppIndexed && format != kPixelFormat32bppARGB) return S_FALSE;
  return ShrinkViewportText(viewport);
}

HRESULT PatternFilter::RewriteMarkup(IFixedPage* page, IPrintReadStream* in, IPrintWriteStream* out) {
  if (!page || !in || !out) return E_POINTER;
  std::u16string pageUri;
  HRESULT hr = xpspages::PartUri(page, &pageUri);
  if (SUCCEEDED(hr)) {
    auto rewriter = ComPtr<PatternMarkupRewriter>::Adopt(new (std::nothrow)
                                                             PatternMarkupRewriter(page, out, rewritten_, pageUri));
    hr = rewriter ? xpspages::ParseMarkup(in, rewriter.Get()) : E_OUTOFMEMORY;
  }
  // Closed on failure as well as success. For a dictionary this happens before RewritePage commits
  // the pending part.
  out->Close();
  return hr;
}

HRESULT PatternFilter::ProcessFixedDocumentSequence(IFixedDocumentSequence* sequence) {
  if (!sequence) return E_POINTER;
  HRESULT hr = ticketManager.SetJobTicket(sequence);
  // A job without a ticket is not an error: the index keeps its value and the sequence is still
  // forwarded. Other failures stop here.
  if (FAILED(hr) && hr != E_ELEMENT_NOT_FOUND) return hr;
  if (hr != E_ELEMENT_NOT_FOUND) {
    try {
      bool found = false;
      if (FAILED(hr = ticketManager.FindFeature(u"JobQZdmPrintQualityPattern", xpsfw::kScopeJob, &found))) return hr;
      if (found) {
        IXMLDOMDocument2* merged = nullptr;
        if (FAILED(ticketManager.GetMergedTicket(xpsfw::kScopeJob, &merged)) || !merged) return E_FAIL;
        xpsfw::PrintTicketDocument job(merged);
        // Starting from the current index means a failed read, or a value other than 0 and 1,
        // changes nothing.
        int index = patternIndex_;
        if (SUCCEEDED(xpsfw::PTFeature_GetJobQZdmPrintQualityPattern(&job, &index)) && (index == 0 || index == 1))
          patternIndex_ = index;
      }
    } catch (const CXDException& e) {
      return e.hr;
    }
  }
  return consumer->SendFixedDocumentSequence(sequence);
}

HRESULT PatternFilter::RewritePage(IFixedPage* page) {
  std::vector<xpspages::PageDictionary> dictionaries;
  HRESULT hr = xpspages::ListPageDictionaries(page, &dictionaries);
  if (SUCCEEDED(hr)) {
    for (const xpspages::PageDictionary& d : dictionaries) {
      // A dictionary shared between pages gets one temporary name for the job. If its rewrite
      // fails, the name stays in pending_ and the next page that uses it tries again.
      if (rewritten_.Has(d.uri.c_str()) || pending_.Has(d.uri.c_str())) continue;
      CXDString temp;
      if (FAILED(xpsfw::MakeTempPartName(u"Pattern", xpsfw::kTempRD, &temp))) continue;
      pending_.Set(d.uri.c_str(), (u"/" + std::u16string(temp.c_str())).c_str());
    }
    for (const xpspages::PageDictionary& d : dictionaries) {
      // A dictionary that cannot be rewritten stays on the page as it is.
      BSTR name = nullptr;
      // An earlier page already rewrote this dictionary, so it is added to this page under the
      // same name without parsing its markup again.
      if (rewritten_.Has(d.uri.c_str())) {
        if (FAILED(rewritten_.LookupUri(d.uri.c_str(), &name))) continue;
        bool ok = SUCCEEDED(resourceCache.AddResourceDictionary(consumer.Get(), d.uri.c_str(), name)) &&
                  SUCCEEDED(resourceCache.CommitPending(page));
        SysFreeString(name);
        if (ok) replaced_.push_back(d.uri);
        continue;
      }
      if (FAILED(pending_.LookupUri(d.uri.c_str(), &name))) continue;
      std::u16string newName(name);
      SysFreeString(name);
      if (FAILED(resourceCache.AddResourceDictionary(consumer.Get(), d.uri.c_str(), newName.c_str()))) continue;
      ComPtr<IPrintReadStream> in;
      IPrintWriteStream* out = resourceCache.PendingStream();
      if (!out || FAILED(d.part->GetStream(in.Out())) || FAILED(RewriteMarkup(page, in.Get(), out))) continue;
      if (FAILED(resourceCache.CommitPending(page))) continue;
      // Recorded only after the commit, so a dictionary whose first rewrite failed keeps its old
      // source in the page markup.
      rewritten_.Set(d.uri.c_str(), newName.c_str());
      replaced_.push_back(d.uri);
    }
  }
  ComPtr<IPrintReadStream> in;
  ComPtr<IPrintWriteStream> out;
  if (FAILED(hr = page->GetStream(in.Out()))) return hr;
  if (FAILED(hr = page->GetWriteStream(out.Out()))) return hr;
  if (FAILED(hr = RewriteMarkup(page, in.Get(), out.Get()))) return hr;
  // The old dictionaries go last, once the new page markup has been written.
  return DeleteReplacedResources(page);
}

// Stops at the first failed deletion but still empties the list, so no leftover name is tried
// against the next page.
HRESULT PatternFilter::DeleteReplacedResources(IFixedPage* page) {
  HRESULT hr = S_OK;
  while (!replaced_.empty() && SUCCEEDED(hr)) {
    hr = page->DeleteResource(replaced_.back().c_str());
    replaced_.pop_back();
  }
  replaced_.clear();
  return hr;
}

HRESULT PatternFilter::ProcessFixedPage(IFixedPage* page) {
  if (!page) return E_POINTER;
  // With any other index the page is forwarded without being opened.
  if (patternIndex_ == 1) {
    HRESULT hr = RewritePage(page);
    if (FAILED(hr)) return hr;
  }
  return consumer->SendFixedPage(page);
}

}  // namespace xpsfilters

ZEMRA_XPS_FILTER_ENTRY(xpsfilters::PatternFilter, xpsfilters::kPatternFilterClsid)
