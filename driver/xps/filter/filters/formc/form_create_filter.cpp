/*
 * Records the first page of a job as a form archive when the job ticket asks for it, and otherwise
 * passes the document through unchanged. The sequence handler reads the ticket into settings_,
 * which the later handlers follow: they either forward to the consumer or keep everything back.
 * The first page then goes through CapturePage to a FormCapture, which writes a temporary ZIP of
 * parts, rewritten markup and index, puts a header in front of it and moves the result over the
 * target. Table entries made while parts are collected drive the later rewriting of references, so
 * parts must come before markup. File work runs as the job's user, pipeline access as the filter.
 */
#include "form_create_filter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "page_markup.h"
#include "part_writer.h"
#include "plat/kernel.h"
#include "plat/security.h"

using xpsfw::CXDException;
using xpsfw::CXDString;
using xpsfw::PrintTicketDocument;
using xpsforms::FormArchiveWriter;
using zemra::ComPtr;

namespace xpsfilters {

namespace {

// A failure code, so a caller that tests FAILED() stops the job even though the form was recorded.
constexpr HRESULT kJobCancelled = static_cast<HRESULT>(0x8007003F);
const char16_t kXpsNamespace[] = u"http://schemas.microsoft.com/xps/2005/06";
const char16_t kKeyNamespace[] = u"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key";

// Gives a number with six decimals, so 816 becomes "816.000000" in the brush's Viewbox and
// Viewport.
std::u16string Fixed6(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return std::u16string(buf, buf + std::strlen(buf));
}

// Characters outside ASCII become \x01, at which strtod stops, so the number in front of them
// still counts. Text that does not start with a number gives 0.
double Number(std::u16string_view v) {
  std::string n;
  for (char16_t c : v) n.push_back(c < 0x80 ? static_cast<char>(c) : '\x01');
  return std::strtod(n.c_str(), nullptr);
}

// QZForm_GP_<seconds>_<ticks>_<counter>, sharing the counter of the
// temporary part names of that kind.
HRESULT MakeTempPartStem(std::u16string* stem) {
  CXDString name;
  HRESULT hr = xpsfw::MakeTempPartName(u"Form", xpsfw::kTempGP, &name);
  if (FAILED(hr)) return hr;
  std::u16string s(name.c_str());
  // The extension is cut because ClassifyPart appends the part's own, or a folder separator and
  // file name.
  if (s.size() > 4) s.resize(s.size() - 4);  // ".xml"
  *stem = std::move(s);
  return S_OK;
}

// The file name and extension of a part name.
void SplitName(const std::u16string& source, std::u16string* file, std::u16string* extension) {
  // The last slash and the last dot count: "/Resources/a.b.png" gives file "a.b" and extension
  // ".png". Without a dot the extension is empty.
  size_t slash = source.rfind(u'/');
  std::u16string leaf = slash == std::u16string::npos ? source : source.substr(slash + 1);
  size_t dot = leaf.rfind(u'.');
  *file = dot == std::u16string::npos ? leaf : leaf.substr(0, dot);
  *extension = dot == std::u16string::npos ? u"" : leaf.substr(dot);
}

// Finds the kind of a part by asking for one interface after the other, and fills the table entry
// with its source name, new archive name and content type. A part that offers none of them is no
// error: it returns S_OK with kind 5, and WriteArchive skips it.
HRESULT ClassifyPart(const std::u16string& uri, IUnknown* part, CapturedPartEntry* entry) {
  if (!part) return E_POINTER;
  if (uri.empty()) return E_INVALIDARG;
  // 5 lies outside FormPartKind and marks a part that is not put into the archive.
  entry->kind = 5;
  BSTR type = nullptr;
  ComPtr<IUnknown> p(part);
  ComPtr<IPartFont> font;
  ComPtr<IPartImage> image;
  ComPtr<IPartResourceDictionary> dictionary;
  ComPtr<IPartColorProfile> profile;
  if (SUCCEEDED(p.As(IID_IPartFont, &font)) && font) {
    EXpsFontOptions options = Font_Normal;
    if (FAILED(font->GetFontProperties(&type, &options))) return E_FAIL;
    entry->kind = options == Font_Obfusticate ? xpsforms::ObfuscatedFontPart : xpsforms::FontPart;
  } else if (SUCCEEDED(p.As(IID_IPartImage, &image)) && image) {
    if (FAILED(image->GetImageProperties(&type))) return E_FAIL;
    entry->kind = xpsforms::ImagePart;
  } else if (SUCCEEDED(p.As(IID_IPartResourceDictionary, &dictionary)) && dictionary) {
    entry->kind = xpsforms::DictionaryPart;
    entry->contentType = u"application/vnd.ms-package.xps-resourcedictionary+xml";
  } else if (SUCCEEDED(p.As(IID_IPartColorProfile, &profile)) && profile) {
    entry->kind = xpsforms::ColorProfilePart;
    entry->contentType = u"application/vnd.ms-color.iccprofile";
  } else {
    return S_OK;
  }
  // Only the font and image branches fetch a type; for dictionaries and profiles it is still null
  // and the constant set above stays.
  if (type) entry->contentType = type;
  SysFreeString(type);
  // The leading slash makes the name absolute, the form in which Move looks up resolved
  // references. "Resources/a.png" and "/Resources/a.png" thus share one table key.
  entry->sourceName = uri[0] == u'/' ? uri : u"/" + uri;
  std::u16string stem, file, extension;
  HRESULT hr = MakeTempPartStem(&stem);
  if (FAILED(hr)) return hr;
  SplitName(entry->sourceName, &file, &extension);
  // An obfuscated font keeps its file name: its key is taken from it.
  entry->entryName = entry->kind == xpsforms::ObfuscatedFontPart ? stem + u"/" + file + extension : stem + extension;
  return S_OK;
}

}  // namespace

// The identity of the capturing thread: the job's user while the capture
// lives, the filter's own while it takes parts from the pipeline.
class CaptureIdentity {
 public:
  // Only stores the token; the thread changes identity at the first Impersonate call.
  explicit CaptureIdentity(HANDLE token) : token_(token) {}
  ~CaptureIdentity() { Revert(); }
  CaptureIdentity(const CaptureIdentity&) = delete;
  CaptureIdentity& operator=(const CaptureIdentity&) = delete;
  // E_FAIL when the user cannot be impersonated (then the thread keeps its
  // own identity).
  HRESULT Impersonate() {
    // A repeated call does nothing while the user is in force, so callers may ask again at any
    // point. After a failure the flag stays false and the next call tries anew.
    if (!impersonating_) impersonating_ = ImpersonateLoggedOnUser(token_) != FALSE;
    return impersonating_ ? S_OK : E_FAIL;
  }
  void Revert() {
    // RevertToSelf runs only if this object impersonated, so an identity set by someone else is
    // not undone here.
    if (impersonating_) RevertToSelf();
    impersonating_ = false;
  }
  HANDLE Token() const { return token_; }

 private:
  HANDLE token_;
  bool impersonating_ = false;
};

namespace {

// The markup writers of a capture: the page becomes a resource dictionary
// with one visual brush, a dictionary is written again; both move every
// reference to a captured part under /Resource/Form/.
class FormMarkupWriter final : public xpsfw::SaxMarkupWriter {
 public:
  // White tiles are removed only from a page, not from a dictionary, and only for this exact
  // process name; the ticket reader has already turned the name into capitals.
  FormMarkupWriter(IPrintWriteStream* out, const FormPartTable* table, std::u16string baseUri, bool pageMode,
                   const FormCaptureParams* params)
      : out_(out), table_(table), baseUri_(std::move(baseUri)), pageMode_(pageMode) {
    if (params && pageMode) {
      removeWhite_ = params->settings.removeWhiteBackgrounds && params->settings.parentProcessName == u"POWERPNT.EXE";
      version12_ = params->settings.presentationVersion12 != 0;
    }
  }

  HRESULT STDMETHODCALLTYPE startDocument() override {
    return Write(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>", out_.Get());
  }

  // Writes a start tag without its closing ">", because only the next event shows whether the
  // element is empty: a child start adds ">", an immediate end turns it into "/>". On the way it
  // renames page elements, drops attributes a brush cannot carry, moves references and swallows
  // white background tiles.
  HRESULT STDMETHODCALLTYPE startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* qname, int cchQName,
                                         ISAXAttributes* attributes) override {
    std::u16string name(qname, static_cast<size_t>(cchQName));
    std::u16string text;
    HRESULT hr;
    if (tagOpen_) {
      text += u'>';
      tagOpen_ = false;
      // In page mode the parent's ">" goes out by itself, since the child may be dropped together
      // with its text. In a dictionary nothing is dropped, so it stays in front of the child's
      // tag.
      if (pageMode_ && FAILED(hr = Write(text.c_str(), out_.Get()))) return hr;
      if (pageMode_) text.clear();
    }
    // Keeps the name from before the renaming below, because endElement compares it with the
    // unrenamed name it receives.
    current_ = name;
    // The page's root is replaced by a Canvas, so its resources property must belong to Canvas
    // too.
    if (pageMode_ && name == u"FixedPage.Resources") name = u"Canvas.Resources";
    bool fixedPage = pageMode_ && name == u"FixedPage";
    // FixedPage gets no tag of its own, and tagOpen_ stays false so that its first child does not
    // add a stray ">". The wrapper that stands for it is written once its size is known.
    if (!fixedPage) {
      text += u'<';
      text += name;
      tagOpen_ = true;
    }
    drop_ = false;
    std::vector<xpspages::Attribute> attrs;
    if (FAILED(hr = xpspages::ReadAttributes(attributes, &attrs))) return hr;
    bool candidate = false;
    // A background tile is looked for only at the start of the drawing. FixedPage sets leading_;
    // resources before the first Canvas and that Canvas itself keep it, and other elements end it.
    // In FixedPage, Canvas, Path, Path the first Path is still examined, because candidate is set
    // before leading_ is cleared; the second is examined only if afterRemoval_ is set.
    if (pageMode_ && (leading_ || afterRemoval_)) {
      candidate = name == u"Path" && removeWhite_ && attrs.size() == 2;
      if (leading_) {
        if (name == u"Canvas" && !firstCanvas_) firstCanvas_ = true;
        else if (!((name == u"Canvas.Resources" || name == u"ResourceDictionary") && !firstCanvas_)) leading_ = false;
      }
    }
    std::u16string fill, data;
    for (const xpspages::Attribute& a : attrs) {
      // Of the page's own attributes only the size is used; none is copied to the output.
      if (fixedPage) {
        if (a.name == u"Width") pageWidth_ = Number(a.value);
        else if (a.name == u"Height") pageHeight_ = Number(a.value);
        continue;
      }
      // A first Canvas with an attribute other than RenderTransform, such as Clip or Opacity, ends
      // the search for a background.
      if (firstCanvas_ && leading_ && a.name != u"RenderTransform") leading_ = false;
      // A link cannot act inside a brush, and renderers refuse a brush
      // that carries one: the form keeps the drawing without it.
      if (a.name == u"FixedPage.NavigateUri") continue;
      // Nor may anything in a dictionary carry a Name.
      if (a.name == u"Name") continue;
      std::u16string value(a.value);
      if (candidate && a.name == u"Fill") fill = value;
      if (candidate && a.name == u"Data") data = value;
      // These attributes hold a plain part URI. A dictionary's Source is moved only in the page's
      // markup.
      if ((name == u"ImageBrush" && a.name == u"ImageSource") || (name == u"Glyphs" && a.name == u"FontUri") ||
          (pageMode_ && name == u"ResourceDictionary" && a.name == u"Source")) {
        Move(&value);
      } else if (a.name == u"Fill" || a.name == u"Stroke" || a.name == u"Color") {
        bool context = false;
        std::u16string profile;
        if (SUCCEEDED(xpsforms::GetContextColorProfileUri(value, &context, &profile)) && context) {
          // The profile URI is only a piece of the colour value, so a copy is moved and then put
          // in its place. If the profile was not captured, the value stays as it was.
          std::u16string moved = profile;
          if (Move(&moved)) {
            // The search goes on behind the inserted name; otherwise a new name that contains the
            // old URI would be replaced again without end.
            for (size_t at = value.find(profile); at != std::u16string::npos; at = value.find(profile, at + moved.size())) {
              value.replace(at, profile.size(), moved);
            }
          }
        }
      }
      xpspages::AppendAttribute(&text, a.name, value);
    }
    // With exactly two attributes present, both being non-empty means the Path has a Fill and Data
    // and nothing else, such as a transform or an opacity that would change what it paints.
    if (candidate && !fill.empty() && !data.empty()) {
      int removed = 0;
      if (FAILED(hr = tracker_.TakeWhiteRectangle(fill, data, &removed))) return hr;
      if (removed) {
        drop_ = true;
        // For version 12 the search stays open for the rest of the page, so further tiles of a
        // split background can be taken. Otherwise at most one Path is removed.
        if (version12_) afterRemoval_ = true;
      }
    }
    // Opens the dictionary, the brush and the Canvas that take the page's place. Viewbox and
    // Viewport are equal, so the drawing keeps its scale: a page of 816 by 1056 gives
    // "0,0,816.000000,1056.000000" for both. endElement closes these elements again.
    if (fixedPage) {
      leading_ = true;
      text += std::u16string(u"<ResourceDictionary xmlns = \"") + kXpsNamespace + u"\" xmlns:x=\"" + kKeyNamespace +
              u"\"> <VisualBrush x:Key=\"QZFormKey\" Viewbox=\"0,0," + Fixed6(pageWidth_) + u"," +
              Fixed6(pageHeight_) + u"\" Viewport=\"0,0," + Fixed6(pageWidth_) + u"," + Fixed6(pageHeight_) +
              u"\" ViewportUnits=\"Absolute\" ViewboxUnits=\"Absolute\" TileMode=\"None\"> <VisualBrush.Visual> "
              u"<Canvas>";
    }
    if (drop_) return S_OK;
    return Write(text.c_str(), out_.Get());
  }

  // Closes what startElement left open: "/>" if nothing came between, otherwise a full end tag.
  // For <A><A/></A> the inner end finds tagOpen_ set and writes "/>"; it clears the flag, so the
  // outer end writes "</A>" although the names match.
  HRESULT STDMETHODCALLTYPE endElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* qname,
                                       int cchQName) override {
    std::u16string name(qname, static_cast<size_t>(cchQName));
    std::u16string text;
    bool same = name == current_;
    if (pageMode_ && name == u"FixedPage.Resources") name = u"Canvas.Resources";
    if (pageMode_ && name == u"FixedPage") {
      // Closes the wrapper in the reverse order of its opening in startElement.
      text = u"</Canvas></VisualBrush.Visual></VisualBrush></ResourceDictionary>";
    } else if (same && tagOpen_) {
      text = u"/>";
    } else {
      text = u"</" + name + u">";
    }
    // The end of a dropped element is swallowed as well, since its start tag was never written.
    HRESULT hr = drop_ ? S_OK : Write(text.c_str(), out_.Get());
    drop_ = false;
    tagOpen_ = false;
    return hr;
  }

 private:
  // Replaces a reference to a captured part by its name under /Resource/Form/.
  bool Move(std::u16string* value) {
    // References may be relative to the part that holds them, while the table is keyed by absolute
    // names. A reference that does not resolve or was not captured is left untouched, and false is
    // returned.
    CXDString resolved;
    if (FAILED(xpsfw::ResolvePartUri(baseUri_.c_str(), value->c_str(), &resolved))) return false;
    auto it = table_->find(resolved.c_str());
    if (it == table_->end()) return false;
    *value = std::u16string(xpsforms::kFormPartFolder) + it->second.entryName;
    return true;
  }

  ComPtr<IPrintWriteStream> out_;
  // Borrowed from WriteArchive, whose table must outlive the writer.
  const FormPartTable* table_;
  std::u16string baseUri_;
  bool pageMode_;
  bool removeWhite_ = false, version12_ = false;
  std::u16string current_;
  // tagOpen_: a start tag still lacks its ">". drop_: the current element is left out. leading_:
  // nothing has been drawn yet. afterRemoval_: a tile was removed and more may follow.
  // firstCanvas_: the page's first Canvas has been met.
  bool tagOpen_ = false, drop_ = false, leading_ = false, afterRemoval_ = false, firstCanvas_ = false;
  double pageWidth_ = 0, pageHeight_ = 0;
  xpsforms::WhiteTileTracker tracker_;
};

// Rewrites the markup of one part into an archive entry. It is called as the user and returns as
// the user, unless impersonating again fails, which makes the call fail.
HRESULT WriteMarkupEntry(FormArchiveWriter* writer, const std::u16string& entry, IPartBase* part,
                         const FormPartTable& table, const std::u16string& baseUri, bool pageMode,
                         const FormCaptureParams& params, CaptureIdentity* user) {
  HRESULT hr = writer->OpenEntry(entry);
  if (FAILED(hr)) return hr;
  // The markup is taken from the pipeline and parsed with the filter's own
  // identity; its rewritten text goes into the entry already open.
  user->Revert();
  auto stream = ComPtr<IPrintWriteStream>::Adopt(xpsforms::NewEntryWriteStream(writer));
  auto handler = stream ? ComPtr<FormMarkupWriter>::Adopt(new (std::nothrow) FormMarkupWriter(
                              stream.Get(), &table, baseUri, pageMode, &params))
                        : ComPtr<FormMarkupWriter>();
  hr = handler ? xpspages::ParsePartMarkup(part, handler.Get()) : E_OUTOFMEMORY;
  HRESULT again = user->Impersonate();
  if (SUCCEEDED(hr)) hr = again;
  // The entry is closed after a failed parse too, but the earlier error is the one returned.
  HRESULT closed = writer->CloseEntry();
  return FAILED(hr) ? hr : closed;
}

// Works in passes: fonts, images and profiles are copied as the iterator yields them, while
// dictionaries wait until the table is complete, since their markup may refer to parts met later.
// The page follows, then the index. The first failure ends the whole archive.
HRESULT WriteArchive(IFixedPage* page, const FormCaptureParams& params, FormArchiveWriter* writer,
                     CaptureIdentity* user) {
  FormPartTable table;
  std::vector<std::pair<CapturedPartEntry, ComPtr<IPartBase>>> dictionaries;
  ComPtr<IXpsPartIterator> it;
  HRESULT hr = page->GetXpsPartIterator(it.Out());
  if (FAILED(hr)) return hr;
  for (it->Reset(); it && !it->IsDone(); it->Next()) {
    BSTR uri = nullptr;
    ComPtr<IUnknown> part;
    if (FAILED(hr = it->Current(&uri, part.Out()))) return hr;
    std::u16string name(uri ? uri : u"");
    SysFreeString(uri);
    CapturedPartEntry entry;
    if (FAILED(hr = ClassifyPart(name, part.Get(), &entry))) return hr;
    // The first part with a given source name wins; a repeated one is not stored again.
    if (entry.kind == 5 || table.count(entry.sourceName)) continue;
    // Dictionaries are entered too, so the page's Source references to them can be moved.
    table.emplace(entry.sourceName, entry);
    ComPtr<IPartBase> base;
    if (FAILED(hr = part.As(IID_IPartBase, &base))) return hr;
    if (entry.kind == xpsforms::DictionaryPart) {
      dictionaries.emplace_back(entry, base);
      continue;
    }
    // The part's stream is taken with the filter's own identity, copied as
    // the user.
    ComPtr<IPrintReadStream> stream;
    user->Revert();
    hr = base->GetStream(stream.Out());
    HRESULT again = user->Impersonate();
    // An error from GetStream takes precedence, but a failed return to the user also stops the
    // copy, so the entry is not written under the filter's identity.
    if (FAILED(hr) || FAILED(hr = again)) return hr;
    if (FAILED(hr = writer->AddEntryFromStream(stream.Get(), entry.entryName))) return hr;
  }
  for (auto& [entry, part] : dictionaries)
    if (FAILED(hr = WriteMarkupEntry(writer, entry.entryName, part.Get(), table, entry.sourceName, false, params,
                                     user)))
      return hr;
  // The form page's entry name is not in the table, as no other part is expected to refer to it;
  // the index names it separately below.
  CXDString formEntry;
  if (FAILED(hr = xpsfw::MakeTempPartName(u"Form", xpsfw::kTempRD, &formEntry))) return hr;
  std::u16string pageUri;
  if (FAILED(hr = xpspages::PartUri(page, &pageUri))) return hr;
  if (FAILED(hr = WriteMarkupEntry(writer, formEntry.c_str(), page, table, pageUri, true, params, user))) return hr;
  // The index: the form page first, then the parts in the table's order.
  auto narrow = [](const std::u16string& s) {
    std::string out;
    // The index is plain ASCII; other characters become "?".
    for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
  };
  std::string index = "Count=" + std::to_string(table.size() + 1) + "\r\n";
  // The 3 is DictionaryPart, because the page is stored as a resource dictionary.
  index += "0=" + narrow(formEntry.c_str()) + ",3,application/vnd.ms-package.xps-resourcedictionary+xml\r\n";
  long n = 1;
  for (const auto& [source, e] : table)
    index += std::to_string(n++) + "=" + narrow(e.entryName) + "," + std::to_string(e.kind) + "," +
             narrow(e.contentType) + "\r\n";
  if (FAILED(hr = writer->OpenEntry(u"parts.txt"))) return hr;
  return writer->WriteText(index);
}

}  // namespace

// Reads the capture options one after the other into freshly reset settings. An option that is
// absent (E_ELEMENT_NOT_FOUND) keeps its default and reading goes on; any other error skips the
// remaining reads and is returned, with the settings filled up to that point.
HRESULT PTFeature_GetJobQZdmOverlayCreate(PrintTicketDocument* ticket, FormCreateSettings* settings) {
  if (!ticket || !settings) return E_POINTER;
  *settings = FormCreateSettings{};
  CXDString v;
  auto ok = [](HRESULT hr) { return SUCCEEDED(hr) || hr == E_ELEMENT_NOT_FOUND; };
  HRESULT hr = ticket->GetOptionName(u"JobQZdmOverlayCreate", &v);
  if (SUCCEEDED(hr) && std::u16string_view(v.c_str()) == u"ON") settings->captureOn = 1;
  if (ok(hr) && SUCCEEDED(hr = ticket->GetScoredPropertyValue(u"JobQZdmOverlayFileName", u"Ref", &v)))
    settings->archiveFileName = v.c_str();
  if (ok(hr) && SUCCEEDED(hr = ticket->GetOptionName(u"JobQZdmOverlayRemoveWBGonPPT", &v)) &&
      std::u16string_view(v.c_str()) == u"ON")
    settings->removeWhiteBackgrounds = 1;
  // Held back until the process name is known, since the version matters for one program only.
  std::u16string version;
  if (ok(hr) && SUCCEEDED(hr = ticket->GetPropertyValue(u"QZdmParentProcessVersion", &v))) version = v.c_str();
  if (ok(hr)) {
    hr = ticket->GetPropertyValue(u"QZdmParentProcessName", &v);
    if (SUCCEEDED(hr)) {
      // Only a to z are raised, by 32, which is enough for the comparison below: "powerpnt.exe"
      // becomes "POWERPNT.EXE".
      std::u16string name(v.c_str());
      for (char16_t& c : name)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
      settings->parentProcessName = name;
      hr = S_OK;
    }
  }
  if (settings->parentProcessName == u"POWERPNT.EXE")
    settings->presentationVersion12 = xpsforms::IsPresentationVersion12(version) ? 1 : 0;
  if (ok(hr) && SUCCEEDED(hr = ticket->GetScoredPropertyValue(u"JobQZdmOverlayOverlayName", u"Ref", &v)))
    settings->formName = v.c_str();
  // hr is that of the last read, so an absent last option must not look like a failure.
  return hr == E_ELEMENT_NOT_FOUND ? S_OK : hr;
}

HRESULT ReadFormPaperSizes(PrintTicketDocument* ticket, xpsfw::PaperSizeInfo* paper, xpsfw::PaperSizeInfo* output) {
  HRESULT hr = xpsfw::PTFeature_GetPageQZdmPaperSize(ticket, paper);
  if (FAILED(hr)) return hr;
  // The option name is examined even if this call failed, because with "PaperSizeTwice" a missing
  // element is accepted.
  HRESULT r = xpsfw::PTFeature_GetPageQZdmOutputPaperSize(ticket, output);
  if (output->optionName == u"UsePaperSize") return r;
  if (output->optionName == u"PaperSizeTwice") return r == E_ELEMENT_NOT_FOUND ? S_OK : r;
  return r;
}

// Fills the fixed header that FormFile::Create puts in front of the ZIP part. Zeroing it first
// supplies the reserved bytes, the unused name field and the terminators of the names.
HRESULT MakeFormHeader(const FormCaptureParams& params, xpsforms::FormArchiveHeader* header) {
  if (!header) return E_POINTER;
  std::memset(header, 0, sizeof *header);
  std::memcpy(header->magic, "LVR3", 4);
  header->version = 2;
  header->value88 = 2;
  // Converts hundredths of a millimetre to tenths: A4, 21000 by 29700, becomes 2100 by 2970. A
  // remainder is cut off.
  header->width = params.paperSize.Width / 10;
  header->height = params.paperSize.Height / 10;
  // The ticket's values are mapped to the header's: 1 stays 1 (portrait), 0 becomes 2 (landscape),
  // anything else 0.
  header->orientation = params.orientation == 1 ? 1 : params.orientation == 0 ? 2 : 0;
  const std::u16string& name = params.settings.formName;
  if (!name.empty()) {
    BOOL usedDefault = FALSE;
    char ansi[256] = {};
    int n = WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()), ansi, sizeof ansi - 1, "?",
                                &usedDefault);
    // The ANSI name is used only if no character had to be replaced by "?". A name that needs more
    // than 255 bytes makes the conversion return 0 and also goes to wideName.
    if (n > 0 && !usedDefault) {
      // At most 63 of the 64 bytes are filled, so a terminating zero remains.
      std::memcpy(header->ansiName, ansi, std::min(n, 63));
    } else {
      size_t count = std::min<size_t>(name.size(), 63);
      std::memcpy(header->wideName, name.data(), count * sizeof(char16_t));
    }
  }
  header->size = 224;
  return S_OK;
}

// Expands the user's temporary folder, with a trailing backslash, from the environment of the
// token's user instead of the filter's process. `size` counts characters including the terminator
// and may not exceed MAX_PATH.
HRESULT GetUserTempFolder(HANDLE userToken, size_t size, std::u16string* folder) {
  if (!folder) return E_POINTER;
  folder->clear();
  if (size > MAX_PATH) return E_FAIL;
  std::vector<WCHAR> buf(size);
  if (!ExpandEnvironmentStringsForUserW(userToken, u"%TMP%\\", buf.data(), static_cast<DWORD>(size))) return E_FAIL;
  // An undefined variable is left in the text as it stands, so an unchanged result means TMP is
  // not set and the profile folder is tried.
  if (std::u16string_view(buf.data()) == u"%TMP%\\") {
    if (!ExpandEnvironmentStringsForUserW(userToken, u"%USERPROFILE%\\", buf.data(), static_cast<DWORD>(size)) ||
        std::u16string_view(buf.data()) == u"%USERPROFILE%\\")
      return E_FAIL;
  }
  *folder = std::u16string(buf.data()).substr(0, size - 1);
  return S_OK;
}

FormCapture::FormCapture(const FormCaptureParams& params, std::u16string tempPath, HANDLE userToken)
    : params_(params), folder_(std::move(tempPath)), user_(std::make_unique<CaptureIdentity>(userToken)) {
  // The work files go to the user's own temporary folder, made as that
  // user; without the user nothing is written.
  if (FAILED(user_->Impersonate())) throw CXDException(E_FAIL);
  // A size of 246 allows 245 characters and the terminator, the limit MakeTempFileName checks. If
  // the constructor throws from here on, user_ is already built and its destructor puts the thread
  // back.
  std::u16string userFolder;
  if (FAILED(GetUserTempFolder(userToken, 246, &userFolder))) throw CXDException(E_FAIL);
  folder_ = std::move(userFolder);
  HRESULT hr = MakeTempFileName(&zipName_);
  if (FAILED(hr)) throw CXDException(hr);
  writer_ = std::make_unique<FormArchiveWriter>(zipName_);
}

// The writer goes first, so that the ZIP file is no longer in use when it is deleted. Names that
// Record has cleared are skipped.
FormCapture::~FormCapture() {
  writer_.reset();
  // Work files left by a failed capture go as well, as the user when the
  // user can still be impersonated.
  if (!zipName_.empty() || !formName_.empty()) {
    xpsforms::UserImpersonation user(user_->Token());
    if (!zipName_.empty()) std::remove(zipName_.c_str());
    if (!formName_.empty()) std::remove(formName_.c_str());
  }
}

HRESULT FormCapture::MakeTempFileName(std::string* name) const {
  // GetTempFileNameW appends a file name of its own, and the whole path must fit MAX_PATH.
  if (folder_.size() > 245) return E_FAIL;
  WCHAR made[MAX_PATH];
  // With 0 as the number the function picks an unused name and creates the empty file, which
  // reserves it.
  if (!GetTempFileNameW(folder_.c_str(), u"", 0, made)) return E_FAIL;
  *name = plat::ToLinuxPath(made);
  return S_OK;
}

// The constructor left the thread as the user, so it is reverted here whether Record succeeded or
// not. If an exception passes through, the destructor of user_ does it.
HRESULT FormCapture::RecordPage(IFixedPage* page) {
  HRESULT hr = page ? Record(page) : E_POINTER;
  user_->Revert();
  return hr;
}

// Builds the archive in two temporary files: the ZIP part first, then the form file made of the
// header and that ZIP. The target is resolved before either is written, so a refused path costs no
// work.
HRESULT FormCapture::Record(IFixedPage* page) {
  // The target is checked as the user: a ticket names a file in the forms
  // folder only.
  std::string target;
  HRESULT hr = xpsforms::ResolveFormArchivePath(params_.settings.archiveFileName, &target);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = MakeTempFileName(&formName_))) return hr;
  try {
    hr = writer_->Open(1);
    if (SUCCEEDED(hr)) {
      hr = WriteArchive(page, params_, writer_.get(), user_.get());
      // Closed even after a failure, and before Create, which appends the finished ZIP file. The
      // earlier error wins.
      HRESULT closed = writer_->Close();
      if (SUCCEEDED(hr)) hr = closed;
    }
    xpsforms::FormArchiveHeader header;
    if (SUCCEEDED(hr)) hr = MakeFormHeader(params_, &header);
    // The thread is the user's already: the form file takes no token.
    if (SUCCEEDED(hr)) hr = xpsforms::FormFile(formName_).Create(header, *writer_);
  } catch (const CXDException& e) {
    hr = e.hr;
  }
  // A failure while parts were taken from the pipeline may have left the
  // thread with its own identity: nothing more is written then.
  if (SUCCEEDED(hr)) hr = user_->Impersonate();
  if (FAILED(hr)) return hr;
  // The form file now holds a copy of the ZIP. Clearing the name tells the destructor that nothing
  // is left to delete.
  std::remove(zipName_.c_str());
  zipName_.clear();
  // The target is replaced only by a complete archive.
  std::u16string from = plat::ToWindowsPath(formName_), to = plat::ToWindowsPath(target);
  // Copying is allowed because the temporary folder and the forms folder may be on different
  // volumes. If the move fails, formName_ is still set and the destructor deletes the file.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
    return E_FAIL;
  formName_.clear();
  return S_OK;
}

// A capture that fails says so: only a recorded form cancels the job.
HRESULT FormCreateFilter::AdjustResult(HRESULT result) const { return result; }

HRESULT FormCreateFilter::ProcessXpsDocument(IXpsDocument* document) {
  if (!document) return E_POINTER;
  // The document is held back, because whether the job is captured is known only when the sequence
  // brings the job ticket.
  heldXpsDocument_ = ComPtr<IXpsDocument>(document);
  return S_OK;
}

// Decides for the whole job whether it is captured or passed on. A job without a ticket, or
// without the overlay feature, leaves settings_ alone and goes on to the consumer if capture is
// off.
HRESULT FormCreateFilter::ProcessFixedDocumentSequence(IFixedDocumentSequence* sequence) {
  if (!sequence) return E_POINTER;
  HRESULT hr = ticketManager.SetJobTicket(sequence);
  if (FAILED(hr) && hr != E_ELEMENT_NOT_FOUND) return AdjustResult(hr);
  try {
    bool found = false;
    if (hr != E_ELEMENT_NOT_FOUND &&
        FAILED(hr = ticketManager.FindFeature(u"JobQZdmOverlayCreate", xpsfw::kScopeJob, &found)))
      return AdjustResult(hr);
    if (found) {
      IXMLDOMDocument2* merged = nullptr;
      if (FAILED(hr = ticketManager.GetMergedTicket(xpsfw::kScopeJob, &merged)) || !merged)
        return AdjustResult(FAILED(hr) ? hr : E_FAIL);
      PrintTicketDocument job(merged);
      CXDString device;
      // The value "Printer" switches capture off here. A missing property is no error and leads to
      // the normal reading of the options.
      hr = job.GetPropertyValue(u"QZdmOverlay", &device);
      if (SUCCEEDED(hr) && std::u16string_view(device.c_str()) == u"Printer") {
        settings_.captureOn = 0;
      } else {
        hr = PTFeature_GetJobQZdmOverlayCreate(&job, &settings_);
        if (FAILED(hr)) return AdjustResult(hr);
        // A capture without a target name fails now, before a page is taken.
        if (settings_.captureOn && settings_.archiveFileName.empty()) return AdjustResult(E_FAIL);
      }
    }
  } catch (const CXDException& e) {
    return AdjustResult(e.hr);
  }
  if (settings_.captureOn) {
    // Nothing of a captured job reaches the consumer, so the held document is released unsent.
    heldXpsDocument_.Reset();
    return S_OK;
  }
  // The consumer must get the document before its sequence, the order in which they arrived.
  if (heldXpsDocument_) {
    hr = consumer->SendXpsDocument(heldXpsDocument_.Get());
    heldXpsDocument_.Reset();
    if (FAILED(hr)) return hr;
  }
  return consumer->SendFixedDocumentSequence(sequence);
}

HRESULT FormCreateFilter::ProcessFixedDocument(IFixedDocument* document) {
  if (!document) return E_POINTER;
  // The ticket is handed over during a capture too, because CapturePage asks the same manager for
  // the merged page ticket.
  HRESULT hr = ticketManager.SetDocumentTicket(document);
  if (FAILED(hr) && hr != E_ELEMENT_NOT_FOUND) return AdjustResult(hr);
  if (settings_.captureOn) return S_OK;
  return consumer->SendFixedDocument(document);
}

// Gathers what FormCapture needs, namely settings, paper sizes, orientation and the user's token,
// and turns the exceptions of the capture into result codes.
HRESULT FormCreateFilter::CapturePage(IFixedPage* page) {
  HRESULT hr = ticketManager.SetPageTicket(page);
  if (FAILED(hr) && hr != E_ELEMENT_NOT_FOUND) return hr;
  IXMLDOMDocument2* merged = nullptr;
  if (FAILED(ticketManager.GetMergedTicket(xpsfw::kScopePage, &merged)) || !merged) return E_FAIL;
  FormCaptureParams params;
  params.settings = settings_;
  // A4 in hundredths of a millimetre, 210 by 297 mm, set before the ticket is read.
  params.paperSize.optionName = u"ISOA4";
  params.paperSize.Width = 21000;
  params.paperSize.Height = 29700;
  try {
    PrintTicketDocument ticket(merged);
    if (FAILED(hr = ReadFormPaperSizes(&ticket, &params.paperSize, &params.outputPaperSize))) return hr;
    if (FAILED(hr = xpsfw::PTFeature_GetPageQZdmPaperOrientation(&ticket, &params.orientation))) return hr;
  } catch (const CXDException& e) {
    return e.hr;
  }
  WCHAR tempPath[246];
  DWORD n = GetTempPathW(246, tempPath);
  // GetTempPathW returns 0 on failure and the needed length when the buffer is too small, so both
  // ends are checked.
  if (n == 0 || n >= 246) return E_FAIL;
  // The job's user: an unreadable token is an invalid handle, which the
  // capture refuses.
  xpsfw::VariantHolder token;
  // Without a property bag or token this value stays, impersonation fails and the capture ends
  // with E_FAIL.
  HANDLE userToken = INVALID_HANDLE_VALUE;
  if (propertyBag && SUCCEEDED(propertyBag->GetProperty(XPS_FP_USER_TOKEN, token.Out())))
    userToken = reinterpret_cast<HANDLE>(token.Get().ullVal);
  try {
    FormCapture capture(params, std::u16string(tempPath, n), userToken);
    return capture.RecordPage(page);
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT FormCreateFilter::ProcessFixedPage(IFixedPage* page) {
  if (!page) return E_POINTER;
  if (!settings_.captureOn) return consumer->SendFixedPage(page);
  // Only the job's first page becomes the form; the job ends with it.
  if (!recorded_) {
    // Set before the capture, so a failed first page is not followed by an attempt on the next
    // one.
    recorded_ = true;
    HRESULT hr = CapturePage(page);
    if (FAILED(hr)) return hr;
    Note(u"Form create", u"the first page was recorded as the form \"" + settings_.archiveFileName +
                             u"\"; the job itself is not printed");
  }
  return kJobCancelled;
}

}  // namespace xpsfilters

ZEMRA_XPS_FILTER_ENTRY(xpsfilters::FormCreateFilter, xpsfilters::kFormCreateFilterClsid)
