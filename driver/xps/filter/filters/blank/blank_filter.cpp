/*
 * Removes pages that print nothing from an XPS job. Document-level parts are held back as they
 * arrive, and each page goes through a SAX scanner that starts from blank and clears the flag at
 * the first visible thing; the first page that shows something sends the held parts ahead of
 * itself. Resource references are answered from key tables: local dictionaries live in scopes by
 * nesting depth, remote ones in a per-document cache that has to be filled before the page itself
 * is scanned. A key that cannot be found counts as visible. With the option off, pages are passed
 * on without a scan.
 */
#include "blank_filter.h"

#include <cstdlib>
#include <new>

#include "page_markup.h"
#include "part_writer.h"
#include "xps_color.h"

using xpsfw::CXDException;
using xpsfw::CXDString;
using xpsfw::PrintTicketDocument;
using zemra::ComPtr;

namespace xpsfilters {

namespace {

// OnEndOfParts returns this for a job that sent no page. The top bit is set, so FAILED() holds for
// it and the job does not end as a success.
constexpr HRESULT kJobCancelled = static_cast<HRESULT>(0x8007003F);

// Matches the property elements, not the OpacityMask attribute. The scanner uses it to tell
// colours of a mask from colours that paint.
bool IsOpacityMask(std::u16string_view n) {
  return n == u"Canvas.OpacityMask" || n == u"Path.OpacityMask" || n == u"Glyphs.OpacityMask";
}

// Attributes whose resource reference paints: a reference anywhere else (a
// geometry in Data, a transform) does not decide whether the element shows.
bool IsPaintAttribute(std::u16string_view n) {
  return n == u"Fill" || n == u"Stroke" || n == u"Color" || n == u"OpacityMask";
}

// Scans a page, or a resource dictionary part, for anything visible.
class BlankPageScanner final : public xpsfw::SaxMarkupWriter {
 public:
  // Page mode.
  BlankPageScanner(int* blank, BlankCheckContext* context, RemoteDictionaryCache* cache, std::u16string baseUri)
      : blank_(blank), context_(context), cache_(cache), baseUri_(std::move(baseUri)) {}
  // Dictionary mode.
  BlankPageScanner(int* blank, RemoteDictionaryCache* cache, std::u16string baseUri, std::u16string dictionaryName)
      : blank_(blank), dictionaryMode_(true), cache_(cache), baseUri_(std::move(baseUri)),
        dictionaryName_(std::move(dictionaryName)) {}

  // Keeps depth and flags, and leaves the verdict to ScanAttributes. Once something visible was
  // found the attributes are no longer read, but FixedPage and Canvas still move depth_, because
  // endElement goes on lowering it.
  HRESULT STDMETHODCALLTYPE startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* qname, int cchQName,
                                         ISAXAttributes* attributes) override {
    // SAX passes names by pointer and length without a terminating null, so the length has to
    // bound the view.
    std::u16string_view name(qname, static_cast<size_t>(cchQName));
    if (name == u"FixedPage") {
      depth_ = 1;
    } else if (name == u"Canvas") {
      ++depth_;
    } else if (*blank_) {
      // A new dictionary starts with bit 1 alone: no entry is open in it yet.
      if (name == u"ResourceDictionary") resourceFlags_ = 1;
      else if (IsOpacityMask(name)) inOpacityMask_ = true;
    }
    if (!*blank_) return S_OK;
    return ScanAttributes(name, attributes);
  }

  HRESULT STDMETHODCALLTYPE endElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* qname,
                                       int cchQName) override {
    std::u16string_view name(qname, static_cast<size_t>(cchQName));
    // The element that carried Opacity, matched by name, is closed, so what follows is judged
    // again.
    if (opacitySeen_ && name == opacityElement_) {
      opacitySeen_ = false;
      zeroOpacity_ = true;
    }
    // The open entry ends and its verdict goes into a table: the dictionary's own in dictionary
    // mode, otherwise that of a local scope made at the first entry. emplace keeps the first
    // verdict when a key occurs twice.
    if ((resourceFlags_ & 2) && name == keyedElement_) {
      resourceFlags_ &= ~2;
      if (!key_.empty()) {
        ResourceKeyTable* table;
        if (dictionaryMode_) {
          if (!dictionaryTable_) dictionaryTable_ = std::make_unique<ResourceKeyTable>();
          table = dictionaryTable_.get();
        } else {
          if (!localScope_) {
            localScope_ = std::make_unique<ResourceScope>();
            localScope_->ownKeys = std::make_unique<ResourceKeyTable>();
            localScope_->keys = localScope_->ownKeys.get();
          }
          table = localScope_->ownKeys.get();
        }
        if (table) table->emplace(key_, keyedBlank_);
      }
    } else if ((resourceFlags_ & 1) && name == u"ResourceDictionary") {
      resourceFlags_ &= ~1;
      // The table enters the cache only at this end tag, even when it has no entries. A part whose
      // parse stops earlier leaves no table behind, so its keys are not found there.
      if (dictionaryMode_) {
        if (!dictionaryTable_) dictionaryTable_ = std::make_unique<ResourceKeyTable>();
        if (!cache_->Contains(dictionaryName_)) cache_->Add(dictionaryName_, std::move(dictionaryTable_));
        dictionaryTable_.reset();
      } else {
        // localScope_ is null for a dictionary without keyed entries, which PushScope ignores. The
        // scope becomes searchable only now, after its last entry.
        context_->PushScope(std::move(localScope_), depth_);
      }
    } else if (!dictionaryMode_ && (name == u"Canvas" || name == u"FixedPage")) {
      // Going from depth 2 to 1 drops the scope pushed at 2, so the resources of a closed Canvas
      // no longer answer lookups.
      --depth_;
      context_->PopScopesAbove(depth_);
    } else if (IsOpacityMask(name)) {
      inOpacityMask_ = false;
    }
    return S_OK;
  }

 private:
  // Gathers what the attributes of one element say and decides after the loop, so an x:Key written
  // behind Color still directs the verdict to its dictionary entry. Returning without touching a
  // flag means that the element adds nothing visible.
  HRESULT ScanAttributes(std::u16string_view element, ISAXAttributes* attributes) {
    std::vector<xpspages::Attribute> attrs;
    HRESULT hr = xpspages::ReadAttributes(attributes, &attrs);
    if (FAILED(hr)) return hr;
    bool colourSeen = false, textSeen = false, referenceSeen = false, imageSeen = false;
    int coloursBlank = 1, textBlank = 1, referenceBlank = 1;
    bool failed = false;
    for (const xpspages::Attribute& a : attrs) {
      std::u16string_view n = a.name, v = a.value;
      if (!v.empty() && v[0] == u'{') {
        // A resource reference is looked up, not read as a colour.
        size_t blank = v.find(u' ');
        // For "{StaticResource b}" the blank is at index 15 and the brace at 17, so the key is the
        // one character from index 16, "b".
        if (blank != std::u16string_view::npos && v.substr(0, blank) == u"{StaticResource" && IsPaintAttribute(n)) {
          size_t close = v.find(u'}', blank + 1);
          if (close != std::u16string_view::npos) {
            std::u16string key(v.substr(blank + 1, close - blank - 1));
            referenceSeen = true;
            referenceBlank = dictionaryMode_ ? LookupOwnKey(key) : context_->LookupKey(key);
          }
        }
        if (n == u"x:Key" && (resourceFlags_ & 1) && !(resourceFlags_ & 2)) MarkKeyed(element, v);
        continue;
      }
      if (n == u"Opacity") {
        // The state outlives this element: with Opacity="0" on a Canvas, its children also stop at
        // the test after the loop until the end tag clears opacitySeen_. With 0.5 zeroOpacity_ is
        // false and the children are judged as usual.
        opacityElement_.assign(element);
        opacitySeen_ = true;
        int zero = 0;
        if (FAILED(IsZeroOpacity(element, n, v, &zero))) failed = true;
        zeroOpacity_ = zero == 1;
        if (zeroOpacity_) break;
      } else if (n == u"Fill" || n == u"Stroke" || n == u"Color") {
        int invisible = 0;
        IsInvisibleColor(element, n, v, &invisible);
        // Colours inside an opacity mask never set colourSeen, so they do not make the page
        // visible by themselves.
        if (inOpacityMask_) {
          coloursBlank = invisible;
          if (invisible) break;
        } else if (!colourSeen) {
          // Only an element whose colours are all invisible keeps 1. A white Fill with a black
          // Stroke goes from 1 to 0; a black Fill with a white Stroke is 0 at once and stays
          // there.
          colourSeen = true;
          coloursBlank = invisible;
        } else if (coloursBlank == 1) {
          coloursBlank = invisible;
        }
      } else if (n == u"UnicodeString") {
        textSeen = true;
        int blankText = 0;
        if (FAILED(IsBlankText(element, n, v, &blankText))) failed = true;
        textBlank = blankText;
        if (blankText) break;
      } else if (n == u"x:Key") {
        // Only an element inside a dictionary and outside an open entry starts a new entry; keys
        // nested deeper are ignored.
        if ((resourceFlags_ & 1) && !(resourceFlags_ & 2)) MarkKeyed(element, v);
      } else if (n == u"Source" && !dictionaryMode_) {
        CXDString resolved;
        std::u16string value(v);
        // A remote dictionary is pushed at once, and the flags are cleared so that the end tag
        // does not push a local scope as well. Find needs the resolved absolute name, the form the
        // cache is keyed by. Its result may be null, which LookupKey skips.
        if (SUCCEEDED(xpsfw::ResolvePartUri(baseUri_.c_str(), value.c_str(), &resolved))) {
          resourceFlags_ = 0;
          auto scope = std::make_unique<ResourceScope>();
          scope->remote = 1;
          scope->keys = cache_->Find(std::u16string(resolved.c_str()));
          scope->source = value;
          localScope_.reset();
          context_->PushScope(std::move(scope), depth_);
        }
      } else if (n == u"ImageSource") {
        imageSeen = true;
      }
    }
    if (failed || (opacitySeen_ && zeroOpacity_)) return S_OK;
    bool blank;
    // Visible colour does not help text of white space only: black Glyphs holding three blanks
    // have coloursBlank 0 and textBlank 1, and are blank.
    if (colourSeen) {
      blank = coloursBlank == 1 || (textSeen ? textBlank == 1 : (referenceSeen && referenceBlank == 1));
    } else if (textSeen) {
      // Text without a literal colour is judged by its characters alone; a brush reference in Fill
      // is not consulted here.
      blank = textBlank == 1;
    } else {
      // An element with neither colour nor text, such as a Path with only Data, is blank by
      // itself. Brushes written as child elements get their own call.
      blank = !imageSeen && (!referenceSeen || referenceBlank == 1);
    }
    if (blank) return S_OK;
    // Content of a dictionary entry prints only where it is referenced, so it marks the entry and
    // not the page. An image brush that no element uses leaves the page blank.
    if (resourceFlags_ & 2) keyedBlank_ = 0;
    else *blank_ = 0;
    return S_OK;
  }

  // A key of the dictionary being scanned, from the entries before it; one
  // the dictionary does not hold (yet) may show something.
  int LookupOwnKey(const std::u16string& key) const {
    if (!dictionaryTable_) return 0;
    auto found = dictionaryTable_->find(key);
    return found == dictionaryTable_->end() ? 0 : found->second;
  }

  // Opens an entry that counts as blank until something visible turns up in it or in its children.
  // endElement stores the verdict under key_.
  void MarkKeyed(std::u16string_view element, std::u16string_view key) {
    resourceFlags_ |= 2;
    keyedElement_.assign(element);
    key_.assign(key);
    keyedBlank_ = 1;
  }

  // Belongs to the caller, who sets it to 1 before the parse; the scanner only ever clears it.
  int* blank_;
  bool dictionaryMode_ = false;
  // Null in dictionary mode, so each use has to stay behind a test of dictionaryMode_.
  BlankCheckContext* context_ = nullptr;
  RemoteDictionaryCache* cache_;
  std::u16string baseUri_;
  std::u16string dictionaryName_;
  std::unique_ptr<ResourceKeyTable> dictionaryTable_;
  std::unique_ptr<ResourceScope> localScope_;
  // Content is hidden only while both opacitySeen_ and zeroOpacity_ are true; the initial true of
  // zeroOpacity_ has no effect alone.
  bool opacitySeen_ = false, zeroOpacity_ = true, inOpacityMask_ = false;
  std::u16string opacityElement_;
  int depth_ = 0;
  // Bit 1: inside a ResourceDictionary. Bit 2: inside one of its keyed entries.
  int resourceFlags_ = 0;
  std::u16string keyedElement_, key_;
  int keyedBlank_ = 1;
};

}  // namespace

// The table stays owned by the cache, so the pointer must not outlive it. Scopes hold such
// pointers only for the scan of one page.
const ResourceKeyTable* RemoteDictionaryCache::Find(const std::u16string& name) const {
  auto it = tables_.find(name);
  return it == tables_.end() ? nullptr : it->second.get();
}

// Refuses a name it already holds; the table passed in is then destroyed with the parameter.
HRESULT RemoteDictionaryCache::Add(const std::u16string& name, std::unique_ptr<ResourceKeyTable> table) {
  if (Contains(name)) return E_INVALIDARG;
  tables_.emplace(name, std::move(table));
  return S_OK;
}

int BlankCheckContext::LookupKey(const std::u16string& key) const {
  // The map is ordered by depth, so walking it backwards lets the innermost scope that knows the
  // key win. Scopes without a table are passed over.
  for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
    const ResourceKeyTable* keys = it->second->keys;
    if (!keys) continue;
    auto found = keys->find(key);
    if (found != keys->end()) return found->second;
  }
  // A resource that cannot be found (a dictionary the page does not list,
  // one that could not be read) may show something: a filter that saves
  // paper never drops a page it cannot prove blank.
  return 0;
}

void BlankCheckContext::PushScope(std::unique_ptr<ResourceScope> scope, int depth) {
  if (!scope) return;
  scopes_.emplace(depth, std::move(scope));
}

// Removes one scope at most. That suffices for a caller that lowers the depth one step at a time,
// since a depth holds a single scope.
void BlankCheckContext::PopScopesAbove(int depth) {
  if (!scopes_.empty() && scopes_.rbegin()->first > depth) scopes_.erase(std::prev(scopes_.end()));
}

// Sets the flag only for a listed element whose Opacity reads as zero. Other elements and
// attributes give S_OK with 0, and an empty argument is an error.
HRESULT IsZeroOpacity(std::u16string_view element, std::u16string_view attribute, std::u16string_view value,
                      int* flag) {
  if (!flag) return E_POINTER;
  *flag = 0;
  if (element.empty() || attribute.empty() || value.empty()) return E_INVALIDARG;
  static const char16_t* const kElements[] = {u"Canvas",       u"Path",        u"Glyphs",
                                              u"SolidColorBrush", u"ImageBrush", u"VisualBrush",
                                              u"LinearGradientBrush", u"RadialGradientBrush"};
  bool known = false;
  for (const char16_t* e : kElements) known = known || element == e;
  if (!known || attribute != u"Opacity") return S_OK;
  std::string n;
  // Characters beyond ASCII become a control character, at which strtod stops. Cut to one byte,
  // U+0135 would turn into the digit 5. Text without a number yields 0 and so counts as zero
  // opacity.
  for (char16_t c : value) n.push_back(c < 0x80 ? static_cast<char>(c) : '\x01');
  *flag = std::strtod(n.c_str(), nullptr) == 0 ? 1 : 0;
  return S_OK;
}

// Tests only the element and attribute pairs that paint; for others the flag stays 0, which the
// scan takes as visible.
HRESULT IsInvisibleColor(std::u16string_view element, std::u16string_view attribute, std::u16string_view value,
                         int* flag) {
  if (!flag) return E_POINTER;
  *flag = 0;
  bool tested = (element == u"Path" && (attribute == u"Fill" || attribute == u"Stroke")) ||
                (element == u"Glyphs" && attribute == u"Fill") ||
                (element == u"SolidColorBrush" && attribute == u"Color") ||
                (element == u"GradientStop" && attribute == u"Color");
  if (!tested || value.empty()) return S_OK;
  std::unique_ptr<xpspages::XpsColor> color;
  // A colour that cannot be read is no error but leaves the flag at 0, so "#12345" keeps its page.
  // "#00FF0000" has alpha 0 and is invisible although it is red.
  if (FAILED(xpspages::CreateXpsColor(value, &color)) || !color || FAILED(color->Parse(value))) return S_OK;
  *flag = color->IsWhite() || color->IsTransparent() ? 1 : 0;
  return S_OK;
}

HRESULT IsBlankText(std::u16string_view element, std::u16string_view attribute, std::u16string_view value,
                    int* flag) {
  if (!flag) return E_POINTER;
  *flag = 0;
  if (element.empty() || attribute.empty() || value.empty()) return E_INVALIDARG;
  if (element != u"Glyphs" || attribute != u"UnicodeString") return S_OK;
  // U+00A0, U+2007, U+200B and U+0085 are not in these ranges, so a text holding one of them
  // counts as visible.
  auto space = [](char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x1680 || (c >= 0x2000 && c <= 0x2006) ||
           (c >= 0x2008 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000;
  };
  for (char16_t c : value)
    if (!space(c)) return S_OK;
  *flag = 1;
  return S_OK;
}

// A ticket without the feature means off, not failure. Only the exact option name ON switches it
// on.
HRESULT PTFeature_GetJobQZdmDeleteBlankPaper(PrintTicketDocument* ticket, int* on) {
  if (!ticket || !on) return E_POINTER;
  *on = 0;
  CXDString option;
  HRESULT hr = ticket->GetOptionName(u"JobQZdmDeleteBlankPaper", &option);
  if (hr == E_ELEMENT_NOT_FOUND) return S_OK;
  if (FAILED(hr)) return hr;
  *on = std::u16string_view(option.c_str()) == u"ON" ? 1 : 0;
  return S_OK;
}

BlankPaperFilter::~BlankPaperFilter() = default;

// Held in both modes: ProcessFixedDocumentSequence, which reads the ticket, decides whether it
// goes on at once or waits for a page.
HRESULT BlankPaperFilter::ProcessXpsDocument(IXpsDocument* document) {
  if (!document) return E_POINTER;
  heldXpsDocument_ = ComPtr<IXpsDocument>(document);
  return S_OK;
}

// Settles deleting_ for the whole job, so it has to run before the documents and pages. A job
// without a ticket leaves it unchanged at its initial 0.
HRESULT BlankPaperFilter::ProcessFixedDocumentSequence(IFixedDocumentSequence* sequence) {
  if (!sequence) return E_POINTER;
  HRESULT hr = ticketManager.SetJobTicket(sequence);
  if (FAILED(hr) && hr != E_ELEMENT_NOT_FOUND) return hr;
  try {
    bool found = false;
    if (hr != E_ELEMENT_NOT_FOUND && FAILED(hr = ticketManager.FindFeature(u"JobQZdmDeleteBlankPaper", xpsfw::kScopeJob, &found)))
      return hr;
    if (found) {
      IXMLDOMDocument2* merged = nullptr;
      if (FAILED(hr = ticketManager.GetMergedTicket(xpsfw::kScopeJob, &merged))) return hr;
      if (!merged) return E_FAIL;
      PrintTicketDocument job(merged);
      CXDString device;
      // The value "Printer" overrides the job's feature and turns the filter off. A missing
      // property is no error; the feature then decides.
      hr = job.GetPropertyValue(u"QZdmSaveBlankPaper", &device);
      if (FAILED(hr) && hr != E_ELEMENT_NOT_FOUND) return hr;
      if (SUCCEEDED(hr) && std::u16string_view(device.c_str()) == u"Printer") {
        deleting_ = 0;
      } else if (FAILED(hr = PTFeature_GetJobQZdmDeleteBlankPaper(&job, &deleting_))) {
        return hr;
      }
    }
  } catch (const CXDException& e) {
    return e.hr;
  }
  if (deleting_) {
    Note(u"Save blank paper", u"pages that print nothing are left out");
    heldSequence_ = ComPtr<IFixedDocumentSequence>(sequence);
    return S_OK;
  }
  // Not deleting: the held document part still has to go out ahead of the sequence.
  if (heldXpsDocument_) {
    hr = consumer->SendXpsDocument(heldXpsDocument_.Get());
    heldXpsDocument_.Reset();
    if (FAILED(hr)) return hr;
  }
  return consumer->SendFixedDocumentSequence(sequence);
}

HRESULT BlankPaperFilter::ProcessFixedDocument(IFixedDocument* document) {
  if (!document) return E_POINTER;
  HRESULT hr = ticketManager.SetDocumentTicket(document);
  if (FAILED(hr) && hr != E_ELEMENT_NOT_FOUND) return hr;
  // Each document starts with an empty cache, so tables are shared by the pages of one document
  // only.
  cache_.reset(new (std::nothrow) RemoteDictionaryCache);
  if (!cache_) return E_OUTOFMEMORY;
  if (!deleting_) return consumer->SendFixedDocument(document);
  // A document still held had no page to send: it is left out.
  heldDocument_ = ComPtr<IFixedDocument>(document);
  return S_OK;
}

// Sends what is still held from the outside in: XPS document, sequence, fixed document. Each part
// is released once tried, so the first kept page of a second document sends only that document.
HRESULT BlankPaperFilter::SendHeldParts() {
  HRESULT hr = S_OK;
  if (heldXpsDocument_) {
    hr = consumer->SendXpsDocument(heldXpsDocument_.Get());
    heldXpsDocument_.Reset();
    if (FAILED(hr)) return hr;
  }
  if (heldSequence_) {
    hr = consumer->SendFixedDocumentSequence(heldSequence_.Get());
    heldSequence_.Reset();
    if (FAILED(hr)) return hr;
  }
  if (heldDocument_) {
    hr = consumer->SendFixedDocument(heldDocument_.Get());
    heldDocument_.Reset();
  }
  return hr;
}

namespace {
std::u16string DecimalText(int n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}
}  // namespace

HRESULT BlankPaperFilter::ProcessFixedPage(IFixedPage* page) {
  if (!page) return E_POINTER;
  HRESULT hr;
  if (deleting_) {
    if (!cache_) {
      cache_.reset(new (std::nothrow) RemoteDictionaryCache);
      if (!cache_) return E_OUTOFMEMORY;
    }
    // The result is not checked: a dictionary that could not be read is simply missing from the
    // cache, and a brush found nowhere keeps the page.
    ScanPageDictionaries(page, cache_.get());
    hr = ticketManager.SetPageTicket(page);
    if (FAILED(hr) && hr != E_ELEMENT_NOT_FOUND) return hr;
    IXMLDOMDocument2* merged = nullptr;
    if (FAILED(ticketManager.GetMergedTicket(xpsfw::kScopePage, &merged)) || !merged) return E_FAIL;
    int blank = 0;
    if (FAILED(hr = IsBlankPage(page, &blank))) return hr;
    // Counted before the verdict and never reset between documents, so the number in the note is
    // the page's position in the whole job.
    ++pagesSeen_;
    if (blank) {
      std::u16string uri;
      xpspages::PartUri(page, &uri);
      Note(u"Save blank paper", u"page " + DecimalText(pagesSeen_) + u" (" + uri +
                                    u") was left out: it prints nothing");
      return S_OK;
    }
    // A held part that cannot be sent fails the page: a page without its
    // document would be written into the wrong one.
    if (FAILED(hr = SendHeldParts())) return hr;
  }
  hr = consumer->SendFixedPage(page);
  if (SUCCEEDED(hr)) pageSent_ = true;
  return hr;
}

HRESULT BlankPaperFilter::OnEndOfParts() {
  // A last document with no page to send is left out. Only a job that sent
  // no page at all is cancelled: the documents sent before stay printed.
  if (heldDocument_ || heldSequence_) {
    heldDocument_.Reset();
    if (!pageSent_) return kJobCancelled;
  }
  return S_OK;
}

HRESULT BlankPaperFilter::ScanPageDictionaries(IFixedPage* page, RemoteDictionaryCache* cache) {
  if (!page || !cache) return E_POINTER;
  std::vector<xpspages::PageDictionary> dictionaries;
  HRESULT hr = xpspages::ListPageDictionaries(page, &dictionaries);
  if (FAILED(hr)) return hr;
  // A dictionary used by several pages is parsed once per document. The first failure ends the
  // loop and leaves the later ones out of the cache.
  for (const xpspages::PageDictionary& d : dictionaries)
    if (!cache->Contains(d.uri) && FAILED(hr = ScanDictionary(page, d.part.Get(), d.uri, cache))) return hr;
  return S_OK;
}

HRESULT BlankPaperFilter::ScanDictionary(IFixedPage* page, IPartResourceDictionary* dictionary,
                                         const std::u16string& name, RemoteDictionaryCache* cache) {
  std::u16string pageUri;
  HRESULT hr = xpspages::PartUri(page, &pageUri);
  if (FAILED(hr)) return hr;
  // The scanner needs a flag to clear, but the result of this scan is the table it adds to the
  // cache under `name`.
  int ownBlank = 1;
  auto scanner = ComPtr<BlankPageScanner>::Adopt(new (std::nothrow) BlankPageScanner(&ownBlank, cache, pageUri, name));
  if (!scanner) return E_OUTOFMEMORY;
  return xpspages::ParsePartMarkup(dictionary, scanner.Get());
}

// Starts from 1 and lets the scanner clear it. The flag counts only on success: a page whose
// markup fails to parse returns the error. cache_ should already hold the page's remote
// dictionaries.
HRESULT BlankPaperFilter::IsBlankPage(IFixedPage* page, int* blank) {
  if (!page || !blank) return E_POINTER;
  *blank = 1;
  std::u16string pageUri;
  HRESULT hr = xpspages::PartUri(page, &pageUri);
  if (FAILED(hr)) return hr;
  BlankCheckContext context;
  auto scanner = ComPtr<BlankPageScanner>::Adopt(new (std::nothrow) BlankPageScanner(blank, &context, cache_.get(), pageUri));
  if (!scanner) return E_OUTOFMEMORY;
  return xpspages::ParsePartMarkup(page, scanner.Get());
}

}  // namespace xpsfilters

ZEMRA_XPS_FILTER_ENTRY(xpsfilters::BlankPaperFilter, xpsfilters::kBlankPaperFilterClsid)
