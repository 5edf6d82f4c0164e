// Page nodes: the markup they write (a page's content wrapped in a Canvas
// with a RenderTransform and a Clip), the two SAX handlers that copy the
// application's page markup, sheet composition and the ticket edits.
#include <algorithm>
#include <cmath>
#include <cwctype>
#include <set>

#include "layout_filter.h"
#include "plat/xpspkg.h"
#include "stream_adapters.h"

using xpsfw::BstrHolder;
using xpsfw::CXDException;
using xpsfw::CXDString;
using xpsfw::PrintTicketDocument;
using zemra::ComPtr;

namespace xpsfilters {

namespace {

// Turns placed pages into page markup and sends them to the consumer. A source page is parsed
// through a SAX handler that copies its markup into a Canvas carrying the node's transform and
// clip, either as a complete page or as one piece of a composed sheet. Sheets are filled first;
// Emit then opens a new part, writes the head, places and writes the children, closes the stream,
// attaches the ticket and sends the page. Placing appends to the children's transforms, so a
// sheet's content can be written only once. Many pieces of markup leave their last tag without its
// closing bracket, and the next piece begins with it.
constexpr WCHAR kFilterName[] = u"Layout";
constexpr char16_t kXpsNamespace[] = u"http://schemas.microsoft.com/xps/2005/06";

// The fixed format never produces an exponent, whatever the size of the number: 0.32 becomes
// 0.320000.
std::u16string Num(double v) {
  char buf[400];  // the largest double has 309 digits before the point
  int n = std::snprintf(buf, sizeof buf, "%.6f", v);
  if (n < 0) return u"0.000000";
  return std::u16string(buf, buf + std::min<int>(n, sizeof buf - 1));
}

// Attribute values are written escaped: the reader hands them over with
// their entities resolved, and written back raw an ampersand, a quote or a
// less-than sign would break the page's markup.
void AppendEscaped(std::u16string* out, const WCHAR* s, int n) {
  for (int i = 0; i < n; ++i) {
    switch (s[i]) {
      case u'&': out->append(u"&amp;"); break;
      case u'<': out->append(u"&lt;"); break;
      case u'>': out->append(u"&gt;"); break;
      case u'"': out->append(u"&quot;"); break;
      case u'\'': out->append(u"&apos;"); break;
      default: out->push_back(s[i]);
    }
  }
}

// A null pointer gives an empty view, whatever length comes with it.
std::u16string_view View(const WCHAR* s, int n) { return s ? std::u16string_view(s, n) : std::u16string_view(); }

// References of markup that moves from its own part into a new one (an
// N-up sheet, a poster tile, a booklet side): a part name relative to the
// page becomes absolute, and a part the page does not have is an error, not
// a blank sheet. Absolute names, URIs with a scheme and fragments stay.
class MovedReferences {
 public:
  // `source`: the page the markup comes from.
  HRESULT Init(IFixedPage* source) {
    BstrHolder uri;
    HRESULT hr = source->GetUri(uri.Out());
    if (FAILED(hr)) return hr;
    base_ = uri.c_str();
    zemra::ComPtr<IXpsPartIterator> it;
    if (FAILED(hr = source->GetXpsPartIterator(it.Out()))) return hr;
    // The names are collected once, so that Part can check each reference without going back to
    // the page.
    for (it->Reset(); !it->IsDone(); it->Next()) {
      BstrHolder name;
      zemra::ComPtr<IUnknown> part;
      if (FAILED(hr = it->Current(name.Out(), part.Out()))) return hr;
      parts_.push_back(name.c_str());
    }
    return S_OK;
  }
  // Until Init has run the base is empty, and AppendMovedAttribute then copies values unchanged.
  // SinglePage relies on this, as its markup stays in its own part.
  bool Active() const { return !base_.empty(); }

  // The value of `name` as it must read in the new part.
  HRESULT Rewrite(std::u16string_view name, std::u16string_view value, std::u16string* out) {
    // The result starts as a plain copy, so an attribute that holds no reference passes through as
    // it is.
    out->assign(value);
    if (name == u"FontUri" || name == u"Source") return Part(value, true, out);
    // A link may lead to something that is not a part of this page, so it is made absolute without
    // the check for existence.
    if (name == u"NavigateUri" || name == u"FixedPage.NavigateUri") return Part(value, false, out);
    if (name == u"ImageSource") {
      // "{ColorConvertedBitmap image profile}" names two parts.
      if (value.substr(0, 22) != u"{ColorConvertedBitmap ") return Part(value, true, out);
      // Token 0 is the name of the markup extension; the tokens after it are references.
      return Tokens(value, 1, out);
    }
    // Any attribute may hold such a colour, so the value is tested and not the name. Only token 1,
    // the profile, is a reference; the numbers after it are copied.
    if (value.substr(0, 13) == u"ContextColor ") return Tokens(value, 1, out, 1);
    return S_OK;
  }

 private:
  static bool IsRelative(std::u16string_view v) {
    if (v.empty() || v[0] == u'/' || v[0] == u'#' || v[0] == u'{') return false;
    // A colon marks a scheme only when no slash, question mark or hash comes before it: "mailto:x"
    // is not relative, while "a/b:c" is.
    size_t colon = v.find(u':'), end = v.find_first_of(u"/?#");
    return colon == std::u16string_view::npos || (end != std::u16string_view::npos && end < colon);
  }
  // One reference: made absolute, and (`mustExist`) found among the page's
  // parts.
  HRESULT Part(std::u16string_view value, bool mustExist, std::u16string* out) {
    // The query or fragment is set aside while the path is resolved and looked up, then put back:
    // "../f.ttf#1" keeps its "#1" after the absolute name.
    std::u16string_view path = value.substr(0, value.find_first_of(u"?#"));
    std::u16string_view rest = value.substr(path.size());
    std::u16string absolute(path);
    if (IsRelative(path)) {
      CXDString resolved;
      std::u16string p(path);
      HRESULT hr = xpsfw::ResolvePartUri(base_.c_str(), p.c_str(), &resolved);
      // A name that cannot be resolved is reported in the same way as a part that is not there.
      if (FAILED(hr)) return XPS_E_MISSING_PART;
      absolute = resolved.c_str();
    } else if (path.empty() || path[0] != u'/') {
      return S_OK;  // a URI with a scheme, or a fragment of this document
    }
    // Part names are equivalent regardless of case, so an exact comparison would reject references
    // that are valid.
    if (mustExist && std::find_if(parts_.begin(), parts_.end(), [&](const std::u16string& p) {
                       return p.size() == absolute.size() &&
                              std::equal(p.begin(), p.end(), absolute.begin(), [](char16_t a, char16_t b) {
                                return std::towlower(a) == std::towlower(b);
                              });
                     }) == parts_.end())
      return XPS_E_MISSING_PART;
    *out = absolute + std::u16string(rest);
    return S_OK;
  }
  // The blank-separated tokens from `first` (up to `count` of them, or all
  // but the markup's closing brace) taken as references.
  HRESULT Tokens(std::u16string_view value, size_t first, std::u16string* out, size_t count = SIZE_MAX) {
    out->clear();
    size_t index = 0, at = 0;
    // The value is cut at single blanks and each blank is written back, so spacing survives. In
    // "{ColorConvertedBitmap a.jpg p.icc}" token 0 is copied, a.jpg and p.icc are rewritten, and
    // the brace is added again.
    while (at <= value.size()) {
      size_t end = value.find(u' ', at);
      if (end == std::u16string_view::npos) end = value.size();
      std::u16string_view token = value.substr(at, end - at);
      // The closing brace is taken off first, otherwise it would count as part of the last file
      // name.
      bool closing = !token.empty() && token.back() == u'}';
      if (closing) token.remove_suffix(1);
      // Testing index against first before subtracting keeps the unsigned difference from wrapping
      // round.
      if (index >= first && index - first < count && !token.empty()) {
        std::u16string moved;
        HRESULT hr = Part(token, true, &moved);
        if (FAILED(hr)) return hr;
        *out += moved;
      } else {
        *out += token;
      }
      if (closing) *out += u'}';
      if (end == value.size()) break;
      *out += u' ';
      at = end + 1;
      ++index;
    }
    return S_OK;
  }

  std::u16string base_;
  // Compared with resolved names in Part, so these have to be absolute.
  std::vector<std::u16string> parts_;
};

// The start tag is left without its closing bracket, which the text from OpenCanvasText supplies.
std::u16string SheetHead(double w, double h) {
  return u"<?xml version=\"1.0\" encoding=\"utf-8\"?><FixedPage Width=\"" + Num(w) + u"\" Height=\"" + Num(h) +
         u"\" xmlns=\"" + kXpsNamespace + u"\" xml:lang=\"und\"";
}

// The common rules of both handlers: names, attributes, open start tags.
class PageHandlerBase : public xpsfw::SaxMarkupWriter {
 public:
  PageHandlerBase(IPrintWriteStream* stream, LayoutPage* node) : stream_(stream), node_(node) {}
  // The markup goes into another part than its own: its references follow
  // (see MovedReferences), and its Name values are kept unique among those
  // of `names` (the sheet's).
  HRESULT MoveFrom(IFixedPage* source, std::set<std::u16string>* names) {
    // The set is borrowed and must outlive the parse. With null, Name values are not made unique,
    // which suits poster tiles because each holds a single page.
    names_ = names;
    return moved_.Init(source);
  }

 protected:
  static std::u16string_view ElementName(const WCHAR* q, int n) {
    std::u16string_view name = View(q, n);
    // The page's content ends up inside a Canvas, so its resources have to belong to that Canvas.
    // Start and end tags both come through here and therefore still match.
    if (name == u"FixedPage.Resources") return u"Canvas.Resources";
    return name;
  }
  void CloseOpenTag() {
    // The bracket is held back until something follows, so that EndCommon can still turn the tag
    // into an empty element. The flag is left for the caller to update.
    if (open_) text_.push_back(u'>');
  }
  void AppendAttribute(std::u16string_view name, const WCHAR* v, int n) {
    text_.push_back(u' ');
    text_.append(name);
    text_.append(u"=\"");
    AppendEscaped(&text_, v, n);
    text_.push_back(u'"');
  }
  // An attribute of markup that may move: see MoveFrom.
  HRESULT AppendMovedAttribute(std::u16string_view name, const WCHAR* v, int n) {
    // Without a source page to resolve against, the value is copied as it stands, apart from
    // escaping.
    if (!moved_.Active()) {
      AppendAttribute(name, v, n);
      return S_OK;
    }
    std::u16string value;
    HRESULT hr = moved_.Rewrite(name, View(v, n), &value);
    if (FAILED(hr)) return hr;
    if (name == u"Name" && names_) {
      std::u16string unique = value;
      // Suffixes are tried until one is free: if the sheet already has Sig and Sig_2, a third Sig
      // becomes Sig_3. The name chosen is recorded for the pages that follow.
      for (int k = 2; names_->count(unique); ++k) {
        std::string digits = std::to_string(k);
        unique = value + u"_" + std::u16string(digits.begin(), digits.end());
      }
      names_->insert(unique);
      value = unique;
    }
    AppendAttribute(name, value.c_str(), static_cast<int>(value.size()));
    return S_OK;
  }
  HRESULT AppendAttributes(ISAXAttributes* attributes) {
    int count = 0;
    // An element whose attributes cannot be counted is written without them and is not treated as
    // an error.
    if (!attributes || FAILED(attributes->getLength(&count))) return S_OK;
    for (int i = 0; i < count; ++i) {
      const WCHAR *q = nullptr, *v = nullptr;
      int qn = 0, vn = 0;
      if (FAILED(attributes->getQName(i, &q, &qn)) || FAILED(attributes->getValue(i, &v, &vn))) continue;
      HRESULT hr = AppendMovedAttribute(View(q, qn), v, vn);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  HRESULT StartCommon(const WCHAR* q, int n, ISAXAttributes* attributes) {
    // A new element proves that its parent has content, so the parent's start tag is completed
    // first.
    CloseOpenTag();
    std::u16string_view name = ElementName(q, n);
    text_.push_back(u'<');
    text_.append(name);
    last_.assign(name);
    open_ = true;
    return AppendAttributes(attributes);
  }
  void EndCommon(const WCHAR* q, int n) {
    std::u16string_view name = ElementName(q, n);
    // The tag is still open only if nothing came between start and end, and then it is closed as
    // an empty element.
    if (open_ && name == last_) {
      text_.append(u"/>");
    } else {
      CloseOpenTag();
      text_.append(u"</");
      text_.append(name);
      text_.push_back(u'>');
    }
    // Clearing the flag here gives the parent a separate end tag, since it now has a child.
    open_ = false;
  }
  HRESULT Flush() {
    HRESULT hr = Write(text_.c_str(), stream_.Get());
    // The text is dropped even when the write fails, so no piece is sent twice.
    text_.clear();
    return hr;
  }

  ComPtr<IPrintWriteStream> stream_;
  // Borrowed from the caller, which must keep the node alive until parsing ends. OpenCanvasText
  // may change its clip.
  LayoutPage* node_;
  std::u16string text_;
  std::u16string last_;
  // True while the last start tag in the output lacks its closing bracket.
  bool open_ = false;
  MovedReferences moved_;
  // Not owned, and null when Name values need no check against other pages.
  std::set<std::u16string>* names_ = nullptr;
};

// A complete FixedPage: the page's own element with the node's size and
// box, its content inside the node's Canvas.
class PageRewriteHandler final : public PageHandlerBase {
 public:
  using PageHandlerBase::PageHandlerBase;
  HRESULT STDMETHODCALLTYPE startDocument() override {
    text_ = u"<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    return Flush();
  }
  HRESULT STDMETHODCALLTYPE startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* q, int n,
                                         ISAXAttributes* attributes) override {
    // Exceptions are turned into a result code here so that they do not travel through the COM
    // parser that makes the call.
    try {
      if (View(q, n) != u"FixedPage") {
        HRESULT hr = StartCommon(q, n, attributes);
        return FAILED(hr) ? hr : Flush();
      }
      CloseOpenTag();
      text_.append(u"<FixedPage");
      last_ = u"FixedPage";
      std::u16string boxText = node_->BoxText();
      bool hadBox = false, hadWidth = false, hadHeight = false;
      int count = 0;
      if (attributes) attributes->getLength(&count);
      for (int i = 0; i < count; ++i) {
        const WCHAR *an = nullptr, *v = nullptr;
        int ann = 0, vn = 0;
        if (FAILED(attributes->getQName(i, &an, &ann)) || FAILED(attributes->getValue(i, &v, &vn))) continue;
        std::u16string_view name = View(an, ann);
        // The node's size replaces the page's own, because turning the node may have exchanged
        // width and height.
        if (name == u"Width") {
          std::u16string w = node_->WidthText();
          AppendAttribute(name, w.c_str(), static_cast<int>(w.size()));
          hadWidth = true;
        } else if (name == u"Height") {
          std::u16string h = node_->HeightText();
          AppendAttribute(name, h.c_str(), static_cast<int>(h.size()));
          hadHeight = true;
        } else if (name == u"ContentBox" && !boxText.empty()) {
          AppendAttribute(name, boxText.c_str(), static_cast<int>(boxText.size()));
          hadBox = true;
        } else {
          if (name == u"ContentBox") hadBox = true;
          // The remaining attributes keep their place and value, except that references and names
          // are adjusted if the markup moves.
          HRESULT hr = AppendMovedAttribute(name, v, vn);
          if (FAILED(hr)) return hr;
        }
      }
      // A page without a size gets the node's: a FixedPage must have one.
      if (!hadWidth) AppendAttribute(u"Width", node_->WidthText().c_str(), static_cast<int>(node_->WidthText().size()));
      if (!hadHeight)
        AppendAttribute(u"Height", node_->HeightText().c_str(), static_cast<int>(node_->HeightText().size()));
      if (!hadBox && !boxText.empty()) AppendAttribute(u"ContentBox", boxText.c_str(), static_cast<int>(boxText.size()));
      // This text begins with the bracket that completes the FixedPage tag and leaves the Canvas
      // tag open, which is why open_ is set. It has to come after the last page attribute.
      text_.append(node_->OpenCanvasText(true));
      last_ = u"Canvas";
      open_ = true;
      return Flush();
    } catch (const CXDException& e) {
      return e.hr;
    }
  }
  HRESULT STDMETHODCALLTYPE endElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* q, int n) override {
    if (View(q, n) == u"FixedPage") {
      // A page without content still has its Canvas tag open at this point.
      CloseOpenTag();
      open_ = false;
      text_.append(node_->CloseCanvasText());
      // Written after the Canvas text is closed, so the extra markup lies in sheet coordinates and
      // the node's transform and clip do not touch it.
      text_.append(node_->ExtraMarkupText());
      text_.append(u"</FixedPage>");
    } else {
      EndCommon(q, n);
    }
    return Flush();
  }
};

// The page's content as one Canvas inside a composed sheet.
class PageEmbedHandler final : public PageHandlerBase {
 public:
  using PageHandlerBase::PageHandlerBase;
  // The sheet already has its XML declaration from SheetHead, and a second one inside it would be
  // malformed.
  HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* q, int n,
                                         ISAXAttributes* attributes) override {
    if (View(q, n) != u"FixedPage") {
      HRESULT hr = StartCommon(q, n, attributes);
      return FAILED(hr) ? hr : Flush();
    }
    CloseOpenTag();
    // The leading bracket of this text completes whatever the sheet left open: its own Canvas tag
    // or the end tag of the page before.
    text_.append(node_->OpenCanvasText(false));
    int count = 0;
    if (attributes) attributes->getLength(&count);
    for (int i = 0; i < count; ++i) {
      const WCHAR *an = nullptr, *v = nullptr;
      int ann = 0, vn = 0;
      if (FAILED(attributes->getQName(i, &an, &ann)) || FAILED(attributes->getValue(i, &v, &vn))) continue;
      std::u16string_view name = View(an, ann);
      // Content may use prefixes declared on the page element, so these declarations move to the
      // Canvas. Size and box are dropped, since a Canvas inside a sheet does not take them from
      // the page.
      if (name.substr(0, 6) == u"xmlns:") AppendAttribute(name, v, vn);
    }
    text_.push_back(u'>');
    last_ = u"FixedPage";
    // The bracket has just been written, so the first child must not add another.
    open_ = false;
    return Flush();
  }
  HRESULT STDMETHODCALLTYPE endElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* q, int n) override {
    if (View(q, n) == u"FixedPage") {
      CloseOpenTag();
      open_ = false;
      // The bracket is left out on purpose: the next page, the border path and the sheet's tail
      // all begin with one.
      text_.append(u"</Canvas");
    } else {
      EndCommon(q, n);
    }
    return Flush();
  }
};

// Parses a page part through a handler.
HRESULT ParsePage(IFixedPage* page, ISAXContentHandler* handler) {
  ComPtr<ISAXXMLReader> reader;
  HRESULT hr =
      CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_INPROC_SERVER, IID_ISAXXMLReader, reader.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IPrintReadStream> rs;
  if (FAILED(hr = page->GetStream(rs.Out()))) return hr;
  // The parser reads from a sequential stream, so the print stream is wrapped to look like one.
  auto adapter = ComPtr<ISequentialStream>::Adopt(new xpsfw::SequentialStreamAdapter(rs.Get()));
  if (FAILED(hr = reader->putContentHandler(handler))) return hr;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  // The variant only borrows the adapter and is not cleared, so the reference is not released
  // twice. The adapter outlives the parse, which runs to its end within the call.
  v.punkVal = adapter.Get();
  hr = reader->parse(v);
  // The handler is detached only after the result has been stored, so an error it raised during
  // parsing still reaches the caller.
  reader->putContentHandler(nullptr);
  return hr;
}

// A plain writer for the sheet's own markup, with the Name values its pages
// brought so far.
class SheetWriter final : public xpsfw::SaxMarkupWriter {
 public:
  // Shared by the pages of one sheet: WriteContent finds it through the writer and hands it to
  // each handler.
  std::set<std::u16string> names;
};

HRESULT NewSheetPage(double w, double h, IXpsDocumentConsumer* consumer, ComPtr<IFixedPage>* page,
                     ComPtr<IPrintWriteStream>* stream) {
  CXDString name;
  HRESULT hr = xpsfw::MakeTempPartName(kFilterName, xpsfw::kTempFP, &name);
  if (FAILED(hr)) return hr;
  // The factory reports some failures by exception, which become result codes here like the
  // others.
  try {
    xpsfw::XpsPartFactory factory(consumer);
    if (FAILED(hr = factory.NewFixedPage(w, h, name.c_str(), page->Out()))) return hr;
  } catch (const CXDException& e) {
    return e.hr;
  }
  return (*page)->GetWriteStream(stream->Out());
}

}  // namespace

// ---------------------------------------------------------------------------
// LayoutPage texts and content.

std::u16string LayoutPage::WidthText() const { return Num(width); }
std::u16string LayoutPage::HeightText() const { return Num(height); }
std::u16string LayoutPage::BoxText() const {
  return Num(box.x) + u"," + Num(box.y) + u"," + Num(box.w) + u"," + Num(box.h);
}

std::u16string LayoutPage::OpenCanvasText(bool withClip) {
  // This narrows the node's clip as a side effect, so it comes before the clip is written out
  // below.
  if (withClip) ClipToOwnBox();
  std::u16string t = u"><Canvas";
  // An identity transform is left out, as it would change nothing.
  if (!transform.IsIdentity()) {
    t += u" RenderTransform=\"" + Num(transform.m11) + u"," + Num(transform.m12) + u"," + Num(transform.m21) + u"," +
         Num(transform.m22) + u"," + Num(transform.dx) + u"," + Num(transform.dy) + u"\"";
  }
  // The clip is in the Canvas's own coordinates, because RenderTransform on the same element also
  // applies to it.
  t += u" Clip=\"M " + Num(clip[0].x) + u"," + Num(clip[0].y) + u" L " + Num(clip[1].x) + u"," + Num(clip[1].y) +
       u" L " + Num(clip[2].x) + u"," + Num(clip[2].y) + u" L " + Num(clip[3].x) + u"," + Num(clip[3].y) + u" z\"";
  return t;
}

HRESULT LayoutPage::WriteContent(xpsfw::SaxMarkupWriter* out, IPrintWriteStream* stream, IFixedPage* newPage, bool) {
  if (!sourcePage) return E_POINTER;
  // The handler writes to the stream directly, so text still held by the sheet's writer has to go
  // out first or the pieces would land in the wrong order.
  HRESULT hr = out->Flush();
  if (FAILED(hr)) return hr;
  auto handler = ComPtr<PageEmbedHandler>::Adopt(new PageEmbedHandler(stream, this));
  // Any other kind of writer yields null, and Name values are then copied without the check.
  auto* sheet = dynamic_cast<SheetWriter*>(out);
  if (FAILED(hr = handler->MoveFrom(sourcePage.Get(), sheet ? &sheet->names : nullptr))) return hr;
  if (FAILED(hr = ParsePage(sourcePage.Get(), handler.Get()))) return hr;
  // The references now name parts from another page, so those parts have to be attached to the new
  // page as well.
  return xpsfw::CopyPageResources(sourcePage.Get(), newPage);
}

HRESULT LayoutPage::AttachPageTicket(IFixedPage* source, IFixedPage* target, IXpsDocumentConsumer* consumer) {
  ComPtr<IPartPrintTicket> ticket;
  HRESULT hr = source->GetPrintTicket(ticket.Out());
  // Having no ticket is normal for a page; other failures end the call.
  if (hr == E_ELEMENT_NOT_FOUND) {
    ticket.Reset();
  } else if (FAILED(hr)) {
    return hr;
  }
  // A ticket without edits is still copied, since source and target may be different pages. Only
  // when both are missing is there nothing to do.
  if (!ticket && !edits) return S_OK;
  CXDString name;
  if (FAILED(hr = xpsfw::MakeTempPartNameWithExtension(kFilterName, u"xml", &name))) return hr;
  // Edits need a document to work on, so an empty ticket is attached to the target and read back.
  if (!ticket) {
    try {
      xpsfw::XpsPartFactory factory(consumer);
      if (FAILED(hr = factory.AttachEmptyPrintTicket(name.c_str(), target))) return hr;
    } catch (const CXDException& e) {
      return e.hr;
    }
    if (FAILED(hr = target->GetPrintTicket(ticket.Out()))) return hr;
  }
  ComPtr<IXMLDOMDocument2> dom;
  if (FAILED(hr = xpsfw::LoadXmlDocumentFromPart(ticket.Get(), dom.Out()))) return hr;
  PageTicketSettings s = GetTicketSettings();
  try {
    PrintTicketDocument t(dom.Get());
    hr = S_OK;
    // Each edit runs only while the earlier ones succeeded, so hr holds the first failure and no
    // partly edited ticket is attached.
    if ((edits & kEditOrientation) && SUCCEEDED(hr)) {
      hr = xpsfw::PTFeature_SetPageOrientation(&t, s.portrait ? 1 : 0);
      if (SUCCEEDED(hr)) hr = xpsfw::PTFeature_SetPageQZdmPaperOrientation(&t, s.portrait ? 1 : 0);
    }
    if ((edits & kEditMediaSize) && SUCCEEDED(hr)) hr = xpsfw::PTFeature_SetPageMediaSize(&t, s.mediaSize);
    if ((edits & kEditMediaType) && SUCCEEDED(hr)) hr = xpsfw::PTFeature_SetPageMediaType(&t, s.mediaType);
    if ((edits & kEditInputBin) && SUCCEEDED(hr)) hr = xpsfw::PTFeature_SetPageInputBin(&t, s.inputBin);
    if ((edits & kEditOutputBin) && SUCCEEDED(hr)) hr = xpsfw::PTFeature_SetPageOutputBin(&t, s.outputTray);
    if ((edits & kEditInsertedPage) && SUCCEEDED(hr)) hr = xpsfw::PTFeature_SetPageFilterInsertPageType(&t, 1);
    if ((edits & kEditOutputPaperSize) && SUCCEEDED(hr)) hr = xpsfw::PTFeature_SetPageQZdmOutputPaperSize(&t, s.paper);
    // Both duplex features are set together so that they agree. kEditClearDuplex, by contrast,
    // removes them.
    if ((edits & kEditOneSided) && SUCCEEDED(hr)) {
      hr = xpsfw::PTFeature_SetPageDuplex(&t, 0);
      if (SUCCEEDED(hr)) hr = xpsfw::PTFeature_SetPageQZdmDuplexType(&t, 0);
    }
    // Removal comes after the one-sided edit, so it wins if both flags are set.
    if ((edits & kEditClearDuplex) && SUCCEEDED(hr)) {
      hr = t.RemoveFeature(t.KeywordPrefix(), u"PageDuplex");
      if (SUCCEEDED(hr)) hr = t.RemoveFeature(t.VarnockPrefix(), u"PageDuplex");
      if (SUCCEEDED(hr)) hr = t.RemoveFeature(t.DevmodePrefix(), u"PageQZdmDuplexType");
    }
    if (FAILED(hr)) return hr;
  } catch (const CXDException& e) {
    return e.hr;
  }
  // The new ticket part.
  ComPtr<IPartPrintTicket> part;
  ComPtr<IPrintWriteStream> stream;
  if (FAILED(hr = consumer->GetNewEmptyPart(name.c_str(), IID_IPartPrintTicket, part.OutVoid(), stream.Out())))
    return hr;
  hr = xpsfw::WriteXmlDocumentToStream(dom.Get(), stream.Get());
  // The stream is closed before the result is checked, so a failed write does not leave it open.
  stream->Close();
  if (FAILED(hr)) return hr;
  return target->SetPrintTicket(part.Get());
}

// ---------------------------------------------------------------------------

HRESULT SinglePage::Emit(IXpsDocumentConsumer* consumer) {
  if (!sourcePage) return E_POINTER;
  ComPtr<IPrintWriteStream> stream;
  HRESULT hr = sourcePage->GetWriteStream(stream.Out());
  // The page is read from and written back to the same part, so its relative references stay valid
  // and MoveFrom is not needed.
  if (FAILED(hr)) return hr;
  auto handler = ComPtr<PageRewriteHandler>::Adopt(new PageRewriteHandler(stream.Get(), this));
  hr = ParsePage(sourcePage.Get(), handler.Get());
  stream->Close();
  // A page that cannot be rewritten ends the job: sending it unchanged
  // would print it at the wrong size and place.
  if (FAILED(hr)) return hr;
  if (FAILED(hr = AttachPageTicket(sourcePage.Get(), sourcePage.Get(), consumer))) return hr;
  return consumer->SendFixedPage(sourcePage.Get());
}

HRESULT InsertedSheet::Emit(IXpsDocumentConsumer* consumer) {
  CXDString name;
  HRESULT hr = xpsfw::MakeTempPartName(kFilterName, xpsfw::kTempFP, &name);
  if (FAILED(hr)) return hr;
  ComPtr<IFixedPage> page;
  try {
    xpsfw::XpsPartFactory factory(consumer);
    if (FAILED(hr = factory.NewFixedPage(width, height, name.c_str(), page.Out()))) return hr;
  } catch (const CXDException& e) {
    return e.hr;
  }
  // The page is new and serves as its own ticket source, so the ticket comes from this node's
  // edits and not from a neighbouring page.
  if (FAILED(hr = AttachPageTicket(page.Get(), page.Get(), consumer))) return hr;
  return consumer->SendFixedPage(page.Get());
}

// ---------------------------------------------------------------------------
// N-up sheets.

HRESULT NupSheet::AddPage(std::unique_ptr<LayoutPage> page, const LayoutSettings& s) {
  if (!RealNup(s)) return E_FAIL;
  if (!page) return E_POINTER;
  // The first page settles the sheet's size, orientation, grid and order. Later pages are turned
  // to match it.
  if (count_ == 0) {
    settings_ = s;
    nup_ = s.nup;
    if (fromFirstPage_) {
      orientation_ = s.orientation;
    } else {
      orientation_ = TurnsPages(s) ? 1 - inherited_ : inherited_;
    }
    // The order depends on whether the two cells lie side by side or stacked, so the orientation
    // must be known first.
    nup_.order = NormaliseNupOrder(nup_.type, orientation_, nup_.order);
    NupGrid(nup_.type, orientation_, &columns_, &rows_);
    width = page->width;
    height = page->height;
    box = page->box;
    bool turn = fromFirstPage_ ? TurnsPages(s) : s.orientation != inherited_;
    if (turn) {
      std::swap(width, height);
      std::swap(box.x, box.y);
      std::swap(box.w, box.h);
      // The stored settings follow the turned sheet, because GetTicketSettings builds the ticket
      // from them.
      settings_.orientation = 1 - settings_.orientation;
    }
    SetClip(box);
  }
  if (IsFull()) return E_FAIL;
  HRESULT hr;
  // The turn is made before the page is scaled into a cell, as Layout relies on all pages having
  // the first one's proportions.
  if (s.orientation != orientation_ && FAILED(hr = page->RotateQuarter(s.orientation == kLandscape ? 1 : 0)))
    return hr;
  // The first page's setting is the reference, so only a page that differs from it is turned over.
  if (s.rotate180 != settings_.rotate180 && FAILED(hr = page->Rotate180())) return hr;
  children_.push_back(std::move(page));
  // Kept for each page, in step with children_, because borders are decided cell by cell.
  childNup_.push_back(s.nup);
  ++count_;
  return S_OK;
}

HRESULT NupSheet::RotateQuarter(int k) {
  HRESULT hr = LayoutPage::RotateQuarter(k);
  // The base class has exchanged width and height, so the orientation follows, but only after a
  // successful turn.
  if (SUCCEEDED(hr)) orientation_ = 1 - orientation_;
  return hr;
}

PageTicketSettings NupSheet::GetTicketSettings() const {
  PageTicketSettings t = ticketSettings;
  MakePageTicketSettings(settings_, &t);
  return t;
}

HRESULT NupSheet::Layout() {
  if (children_.empty()) return S_OK;
  std::vector<int> order = NupCellOrder(nup_.order, columns_, rows_);
  // An unknown order gives an empty list, and the cell lookups below would read past its end.
  if (static_cast<int>(order.size()) != columns_ * rows_) return E_FAIL;
  double SW = width, SH = height, bx = box.x, by = box.y;
  double PW = children_[0]->width, PH = children_[0]->height;
  double m = std::max(bx, by);
  if (PW <= 0 || PH <= 0) return E_FAIL;
  // One scale serves all cells and is taken from the first page. With a 1056 by 816 sheet, margins
  // of 16, two columns and 816 by 1056 pages, e is min(1024 / 1632, 784 / 1056), about 0.627.
  double e = std::min((SW - 2 * m) / (columns_ * PW), (SH - 2 * m) / (rows_ * PH));
  double CW = (SW - 2 * bx) / columns_, CH = (SH - 2 * bx) / rows_;
  // The size of the scaled page without its margins, used to centre it in the cell. In the same
  // example u is 784 * 0.627, about 492, in a cell 512 wide, so 10 is left on each side.
  double u = (PW - 2 * bx) * e, v = (PH - 2 * bx) * e;
  for (int r = 0; r < rows_; ++r)
    for (int c = 0; c < columns_; ++c) {
      int k = order[r * columns_ + c];
      // Cells beyond the last page stay empty, as on a sheet that is only partly filled.
      if (k < 1 || k > static_cast<int>(children_.size())) continue;
      LayoutPage* child = children_[k - 1].get();
      // Scaling keeps the printable corner in place, so the translation below only needs the
      // cell's offset and half of the spare room.
      HRESULT hr = child->ScaleAboutBoxOrigin(e);
      if (FAILED(hr)) return hr;
      child->Translate(c * CW + (CW - u) / 2, r * CH + (CH - v) / 2);
    }
  return S_OK;
}

std::u16string NupSheet::BorderPath() const {
  std::vector<int> order = NupCellOrder(nup_.order, columns_, rows_);
  if (static_cast<int>(order.size()) != columns_ * rows_) return u"";
  // The frame is drawn two dots inside the box to keep the whole width of its line printable.
  double d = DotsToUnits(2, resolutionIndex_);
  LayoutBox b{box.x + d, box.y + d, box.w - 2 * d, box.h - 2 * d};
  double cw = b.w / columns_, ch = b.h / rows_;
  struct Edge {
    double x1, y1, x2, y2;
    bool operator==(const Edge& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
  };
  std::vector<Edge> edges;
  for (int c = 0; c < columns_; ++c)
    for (int r = 0; r < rows_; ++r) {
      int k = order[r * columns_ + c];
      // A cell draws lines only if it holds a page whose own settings ask for a border.
      if (k < 1 || k > static_cast<int>(childNup_.size()) || !childNup_[k - 1].border) continue;
      bool line = childNup_[k - 1].borderType == 1;
      double x0 = b.x + c * cw, y0 = b.y + r * ch, x1 = x0 + cw, y1 = y0 + ch;
      // Top, right, bottom, left, in the same order as the flags in outer. Edges run left to right
      // or top to bottom, so neighbouring cells describe a shared edge in the same direction.
      Edge cell[4] = {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x0, y1, x1, y1}, {x0, y0, x0, y1}};
      bool outer[4] = {r == 0, c == columns_ - 1, r == rows_ - 1, c == 0};
      for (int i = 0; i < 4; ++i) {
        // Border type 1 draws only the lines between cells and leaves out the sheet's outer edges.
        if (line && outer[i]) continue;
        // An edge that equals one already listed is not drawn a second time.
        if (std::find(edges.begin(), edges.end(), cell[i]) == edges.end()) edges.push_back(cell[i]);
      }
    }
  if (edges.empty()) return u"";
  std::u16string data;
  for (const Edge& e : edges)
    data += u"M " + Num(e.x1) + u"," + Num(e.y1) + u" L " + Num(e.x2) + u"," + Num(e.y2) + u" ";
  return u"><Path Stroke=\"#000000\" StrokeThickness=\"" + Num(0.32) + u"\" Data=\"" + data + u"\"/";
}

HRESULT NupSheet::WriteContent(xpsfw::SaxMarkupWriter* out, IPrintWriteStream* stream, IFixedPage* newPage,
                               bool clip) {
  // The children are nested in this Canvas, so their transforms are relative to the sheet and
  // follow if the sheet itself is turned or scaled.
  HRESULT hr = out->Write(OpenCanvasText(clip).c_str(), stream);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = Layout())) return hr;
  for (auto& child : children_)
    if (FAILED(hr = child->WriteContent(out, stream, newPage, true))) return hr;
  // The borders come after the pages and so lie on top of them. The first bracket completes the
  // last page's end tag, or this Canvas's own start tag if there is no page.
  std::u16string tail = BorderPath() + u"></Canvas";
  return out->Write(tail.c_str(), stream);
}

HRESULT NupSheet::Emit(IXpsDocumentConsumer* consumer) {
  ComPtr<IFixedPage> page;
  ComPtr<IPrintWriteStream> stream;
  HRESULT hr = NewSheetPage(width, height, consumer, &page, &stream);
  if (FAILED(hr)) return hr;
  sourcePage = page;
  auto out = ComPtr<SheetWriter>::Adopt(new SheetWriter());
  hr = out->Write(SheetHead(width, height).c_str(), stream.Get());
  if (SUCCEEDED(hr)) hr = WriteContent(out.Get(), stream.Get(), page.Get(), true);
  if (SUCCEEDED(hr)) hr = out->Write(u"></FixedPage>", stream.Get());
  // Text may still be held by the writer, so it must go out before the stream is closed.
  if (SUCCEEDED(hr)) hr = out->Flush();
  stream->Close();
  if (FAILED(hr)) return hr;
  // The sheet takes over the ticket of its first page, with the sheet's edits applied; an empty
  // sheet starts from its own.
  IFixedPage* ticketSource = children_.empty() ? page.Get() : children_[0]->sourcePage.Get();
  if (FAILED(hr = AttachPageTicket(ticketSource, page.Get(), consumer))) return hr;
  return consumer->SendFixedPage(page.Get());
}

// ---------------------------------------------------------------------------
// Posters.

PosterSheet::PosterSheet(std::unique_ptr<LayoutPage> page, int k, int marginLine, int resolutionIndex)
    : page_(std::move(page)), k_(k), marginLine_(marginLine), resolutionIndex_(resolutionIndex) {
  // The page's geometry is copied so that the poster can be handled like any other page, which
  // means page must not be null. The page's transform stays with page_ and is combined with the
  // poster's own in Emit.
  width = page_->width;
  height = page_->height;
  box = page_->box;
  std::copy(page_->clip, page_->clip + 4, clip);
  sourcePage = page_->sourcePage;
  ticketSettings = page_->ticketSettings;
  edits = page_->edits;
}

HRESULT PosterSheet::Emit(IXpsDocumentConsumer* consumer) {
  // Tiles are sent row by row, from left to right, each as a page of its own with the full sheet
  // size.
  for (int i = 0; i < k_; ++i)
    for (int j = 0; j < k_; ++j) {
      SinglePage tile;
      tile.width = width;
      tile.height = height;
      tile.box = box;
      std::copy(page_->clip, page_->clip + 4, tile.clip);
      tile.transform = page_->transform;
      // The page's own transform acts first, then what was applied to the poster as a whole.
      tile.AppendTransform(transform);
      tile.sourcePage = sourcePage;
      tile.edits = edits;
      tile.ticketSettings = ticketSettings;
      HRESULT hr = tile.ScaleAboutBoxOrigin(k_);
      if (FAILED(hr)) return hr;
      // Enlarged k_ times about the corner of the box, the content is moved back by whole boxes.
      // With k_ 2 and a box 784 wide, j 1 moves it by -784, which brings the right half into the
      // box.
      tile.Translate(-j * box.w, -i * box.h);
      if (marginLine_) {
        double d = DotsToUnits(2, resolutionIndex_);
        double x = box.x + d, y = box.y + d, w = box.w - 2 * d, h = box.h - 2 * d;
        // This path is a complete element, unlike the one from BorderPath, because
        // PageRewriteHandler inserts it between finished tags.
        tile.extraMarkup = u"<Path Stroke=\"#000000\" StrokeThickness=\"" + Num(0.16) + u"\" StrokeDashArray=\"" +
                           Num(DotsToUnits(15, resolutionIndex_)) + u" " + Num(DotsToUnits(30, resolutionIndex_)) +
                           u"\" Data=\"M " + Num(x) + u"," + Num(y) + u" L " + Num(x + w) + u"," + Num(y) + u" L " +
                           Num(x + w) + u"," + Num(y + h) + u" L " + Num(x) + u"," + Num(y + h) + u" z\"/>";
      }
      ComPtr<IFixedPage> page;
      ComPtr<IPrintWriteStream> stream;
      if (FAILED(hr = NewSheetPage(width, height, consumer, &page, &stream))) return hr;
      // The handler keeps a plain pointer to the tile, which lives until the end of this pass.
      auto handler = ComPtr<PageRewriteHandler>::Adopt(new PageRewriteHandler(stream.Get(), &tile));
      hr = handler->MoveFrom(sourcePage.Get(), nullptr);
      if (SUCCEEDED(hr)) hr = ParsePage(sourcePage.Get(), handler.Get());
      stream->Close();
      if (FAILED(hr)) return hr;
      if (FAILED(hr = xpsfw::CopyPageResources(sourcePage.Get(), page.Get()))) return hr;
      if (FAILED(hr = tile.AttachPageTicket(sourcePage.Get(), page.Get(), consumer))) return hr;
      if (FAILED(hr = consumer->SendFixedPage(page.Get()))) return hr;
    }
  return S_OK;
}

// ---------------------------------------------------------------------------
// Booklet sides.

HRESULT BookletSheet::Init(const LayoutSettings& job, int parity, BindingPosition bookletBinding, int r) {
  settings_ = job;
  parity_ = parity;
  resolutionIndex_ = r;
  // Only this copy is swapped, so settings_ keeps the papers as the job gave them.
  LayoutSettings s = job;
  SwapForOrientation(&s);
  double W = DotsToUnits(s.outputPaper.WidthDot, r), H = DotsToUnits(s.outputPaper.HeightDot, r);
  LayoutBox b{DotsToUnits(s.outputPaper.MarginDot, r), DotsToUnits(s.outputPaper.MarginDot, r),
              DotsToUnits(s.outputPaper.PrintableWidthDot, r), DotsToUnits(s.outputPaper.PrintableHeightDot, r)};
  int o = job.orientation;
  // pageW_ and pageH_ describe a page whose sides are exchanged against the side's. On unturned
  // 816 by 1056 paper the side becomes 1056 by 816 and holds two 816 by 1056 pages next to each
  // other.
  if (TurnsPages(job)) {
    width = W;
    height = H;
    pageW_ = H;
    pageH_ = W;
  } else {
    width = H;
    height = W;
    std::swap(b.x, b.y);
    std::swap(b.w, b.h);
    o = 1 - o;
    // The side lies across the job's orientation here, so its settings are changed to match.
    settings_.orientation = 1 - settings_.orientation;
    pageW_ = W;
    pageH_ = H;
  }
  box = b;
  SetClip(box);
  // The halves: side by side on a landscape-valued side, stacked otherwise.
  int placementOrientation = 1 - o;
  NupGrid(kNup2, placementOrientation == 1 ? 1 : 0, &columns_, &rows_);
  if (width > height) {
    columns_ = 2;
    rows_ = 1;
  } else {
    columns_ = 1;
    rows_ = 2;
  }
  int side = bookletBinding.side;  // 1 left, 2 right, 3 top, 4 bottom
  int order;
  // The two parities use opposite orders for the same binding: bound on the left, parity 1 puts
  // its first page on the left and the other parity puts it on the right.
  if (parity == 1) {
    order = side == 1 ? kLeftToRight : side == 2 ? kRightToLeft : side == 3 ? kTopToBottom : side == 4 ? kBottomToTop
                                                                                                       : kLeftToRight;
  } else {
    order = side == 1 ? kRightToLeft : side == 2 ? kLeftToRight : side == 3 ? kBottomToTop : side == 4 ? kTopToBottom
                                                                                                       : kRightToLeft;
  }
  // A side-by-side grid reads the horizontal orders, a stacked one the
  // vertical ones.
  if (columns_ == 2) {
    if (order == kTopToBottom) order = kLeftToRight;
    if (order == kBottomToTop) order = kRightToLeft;
  } else {
    if (order == kLeftToRight) order = kTopToBottom;
    if (order == kRightToLeft) order = kBottomToTop;
  }
  // Indexed by cell, this gives the page number counted from 1; Place and BorderLines subtract 1
  // to reach the slot.
  order_ = NupCellOrder(order, columns_, rows_);
  if (columns_ * rows_ != 2 || order_.size() != 2) return E_INVALIDARG;
  // Mode 1 makes the pages smaller to leave room for the shift at the fold; mode 0 keeps their
  // size and moves them outwards.
  mode_ = job.bindShift.mode == 1 ? 0 : 1;
  return S_OK;
}

HRESULT BookletSheet::AddPage(std::unique_ptr<LayoutPage> page, double shift) {
  if (IsFull()) return E_FAIL;
  if (!page) return E_POINTER;
  // Slots are filled in order of arrival, and order_ decides which half each one lands in.
  int p = added_;
  children_[p] = std::move(page);
  shift_[p] = shift;
  holds_[p] = true;
  allBlank_ = false;
  ++added_;
  return S_OK;
}

HRESULT BookletSheet::AddBlank() {
  if (IsFull()) return E_FAIL;
  // A blank uses up a slot without storing a page, so the next page still gets its proper half,
  // and no border is drawn for the blank.
  ++added_;
  return S_OK;
}

void BookletSheet::Half(int p, const LayoutBox& b, double shift, bool withShift, double* w, double* h) const {
  // The half is what lies inside the larger margin, divided along the longer direction. For a
  // width of 1056 and a margin of 16 it is 512, and in mode 1 a shift of 12 leaves 500. A shift
  // larger than the half is ignored, so the size cannot become negative.
  double m = std::max(b.x, b.y);
  if (columns_ > rows_) {
    *w = (width - 2 * m) / 2;
    *h = height - 2 * m;
    if (withShift && mode_ == 1 && shift <= *w) *w -= shift;
  } else {
    *w = width - 2 * m;
    *h = (height - 2 * m) / 2;
    if (withShift && mode_ == 1 && shift <= *h) *h -= shift;
  }
  (void)p;
}

HRESULT BookletSheet::Place() {
  bool sideBySide = columns_ > rows_;
  for (int r = 0; r < rows_; ++r)
    for (int c = 0; c < columns_; ++c) {
      int cell = r * columns_ + c;
      int p = order_[cell] - 1;
      // A half without a page is skipped.
      if (p < 0 || p > 1 || !children_[p]) continue;
      LayoutPage* child = children_[p].get();
      double hw = 0, hh = 0;
      Half(p, box, shift_[p], true, &hw, &hh);
      if (pageW_ <= 0 || pageH_ <= 0) return E_FAIL;
      // Taking the smaller ratio keeps the page's proportions and makes it fit the half in both
      // directions.
      double s = std::min(hw / pageW_, hh / pageH_);
      scale_[p] = s;
      HRESULT hr = child->ScaleAboutBoxOrigin(s);
      if (FAILED(hr)) return hr;
      double bx = (hw - (pageW_ - 2 * box.x) * s) / 2;
      double by = (hh - (pageH_ - 2 * box.x) * s) / 2;
      double a = mode_ == 1 ? shift_[p] : 0;
      // The first cell starts at the outer edge, so in mode 1 the room left by the shift lies next
      // to the fold.
      if (cell == 0) {
        child->Translate(bx, by);
        // Without shrinking, both pages move away from the fold: the first one left or up, the
        // second one right or down.
        if (mode_ == 0) {
          if (sideBySide) child->Translate(-shift_[p], 0);
          else child->Translate(0, -shift_[p]);
        }
      } else {
        // The second cell starts beyond the middle plus the shift. With a box 1024 wide and a
        // shift of 12, the halves cover 0 to 500 and 524 to 1024 from the box's edge.
        if (sideBySide) child->Translate(box.w / 2 + a + bx, by);
        else child->Translate(bx, box.h / 2 + a + by);
        if (mode_ == 0) {
          if (sideBySide) child->Translate(shift_[p], 0);
          else child->Translate(0, shift_[p]);
        }
      }
    }
  return S_OK;
}

std::u16string BookletSheet::BorderLines() const {
  if (!settings_.duplex.bookletBorder) return u"";
  double d = DotsToUnits(2, resolutionIndex_);
  LayoutBox b{box.x + d, box.y + d, box.w - 2 * d, box.h - 2 * d};
  bool sideBySide = columns_ > rows_;
  std::u16string out;
  for (int cell = 0; cell < 2; ++cell) {
    int p = order_[cell] - 1;
    // holds_ is set by AddPage alone, so blank halves get no frame.
    if (p < 0 || p > 1 || !holds_[p]) continue;
    double hw = 0, hh = 0, hw1 = 0, hh1 = 0;
    Half(p, b, shift_[p], true, &hw, &hh);
    Half(p, b, shift_[p], false, &hw1, &hh1);
    double s0 = std::min(hw / pageW_, hh / pageH_), s1 = std::min(hw1 / pageW_, hh1 / pageH_);
    // The shift narrows a half in one direction only. This ratio of the scales with and without it
    // reduces the other side of the frame in step with the page.
    double ratio = s1 > 0 ? s0 / s1 : 1;
    double x, y, w, h;
    if (sideBySide) {
      w = mode_ == 1 ? hw : b.w / 2;
      h = mode_ == 1 ? b.h * ratio : b.h;
      // In mode 0 the frames move outwards like the pages in Place; in mode 1 the second frame is
      // measured back from the outer edge, leaving the gap at the fold.
      x = cell == 0 ? b.x - (mode_ == 0 ? shift_[p] : 0) : b.x + b.w - w + (mode_ == 0 ? shift_[p] : 0);
      y = b.y + (b.h - h) / 2;
    } else {
      h = mode_ == 1 ? hh : b.h / 2;
      w = mode_ == 1 ? b.w * ratio : b.w;
      y = cell == 0 ? b.y - (mode_ == 0 ? shift_[p] : 0) : b.y + b.h - h + (mode_ == 0 ? shift_[p] : 0);
      x = b.x + (b.w - w) / 2;
    }
    out += u"><Path Stroke=\"#FF000000\" StrokeThickness=\"" + Num(0.32) + u"\" Data=\"M " + Num(x) + u"," + Num(y) +
           u" L " + Num(x + w) + u"," + Num(y) + u" L " + Num(x + w) + u"," + Num(y + h) + u" L " + Num(x) + u"," +
           Num(y + h) + u" z\"/";
  }
  return out;
}

HRESULT BookletSheet::WriteContent(xpsfw::SaxMarkupWriter* out, IPrintWriteStream* stream, IFixedPage* newPage,
                                   bool clip) {
  HRESULT hr = out->Write(OpenCanvasText(clip).c_str(), stream);
  if (FAILED(hr)) return hr;
  // Placing changes the children's transforms, so it must come before their content is written.
  if (FAILED(hr = Place())) return hr;
  // An N-up sheet in a half is clipped by its own clip only: its box lies in
  // its own coordinates, not in the side's.
  for (auto& child : children_)
    if (child && FAILED(hr = child->WriteContent(out, stream, newPage, false))) return hr;
  // The frames follow the pages inside the side's Canvas and are therefore drawn over them.
  std::u16string tail = BorderLines() + u"></Canvas";
  return out->Write(tail.c_str(), stream);
}

HRESULT BookletSheet::Emit(IXpsDocumentConsumer* consumer) {
  ComPtr<IFixedPage> page;
  ComPtr<IPrintWriteStream> stream;
  HRESULT hr = NewSheetPage(width, height, consumer, &page, &stream);
  if (FAILED(hr)) return hr;
  sourcePage = page;
  auto out = ComPtr<SheetWriter>::Adopt(new SheetWriter());
  hr = out->Write(SheetHead(width, height).c_str(), stream.Get());
  if (SUCCEEDED(hr)) hr = WriteContent(out.Get(), stream.Get(), page.Get(), true);
  if (SUCCEEDED(hr)) hr = out->Write(u"></FixedPage>", stream.Get());
  if (SUCCEEDED(hr)) hr = out->Flush();
  stream->Close();
  if (FAILED(hr)) return hr;
  // The ticket starts from the new page itself and not from either of the two pages placed on it.
  if (FAILED(hr = AttachPageTicket(page.Get(), page.Get(), consumer))) return hr;
  return consumer->SendFixedPage(page.Get());
}

}  // namespace xpsfilters
