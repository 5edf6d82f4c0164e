/*
 * Prints a stored form on the pages of a job by adding the form's parts to a page and rewriting
 * its markup. ProcessFixedDocumentSequence reads the settings and creates the FormPage objects, so
 * it has to run before the pages arrive; ProcessFixedPage then counts pages, picks a form and has
 * AddFormParts attach its parts. FormPageHandler then parses the page and calls BuildFormMarkup,
 * which relies on the part list and flag AddFormParts left. Until that rewriting starts, E_FAIL
 * means the form is unusable and the page goes out without it.
 */
#include "form_print_filter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "page_markup.h"
#include "part_writer.h"
#include "plat/kernel.h"

using xpsfw::CXDException;
using xpsfw::CXDString;
using xpsfw::PrintTicketDocument;
using xpsforms::FormPartEntry;
using zemra::ComPtr;

namespace xpsfilters {

namespace {

// The position of a name is the value kept in the settings: IsPageSelected switches on the page
// index, and FormPageHandler takes placement 0 as behind the content.
const char16_t* const kPages[] = {u"AllPage", u"1stPageOnly", u"EvenPage", u"OddPage"};
const char16_t* const kPlacements[] = {u"Back", u"Front", u"FrontTransparent"};

std::u16string Fixed6(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return std::u16string(buf, buf + std::strlen(buf));
}

// strtod stops at the first character that cannot belong to the number; a non-ASCII character
// becomes a control character so that it ends the number too. Text without a leading number gives
// 0.
double Number(std::u16string_view v) {
  std::string n;
  for (char16_t c : v) n.push_back(c < 0x80 ? static_cast<char>(c) : '\x01');
  return std::strtod(n.c_str(), nullptr);
}

// An unlisted option counts as index 0, so an unknown page choice means all pages and an unknown
// placement means behind the content.
int IndexOf(const CXDString& option, const char16_t* const* list, int n) {
  for (int i = 0; i < n; ++i)
    if (std::u16string_view(option.c_str()) == list[i]) return i;
  return 0;
}

// Re-emits a page with the form's Canvas behind or over its content, and
// without the white background of a presentation-program page when asked.
class FormPageHandler final : public xpsfw::SaxMarkupWriter {
 public:
  FormPageHandler(IPrintWriteStream* out, FormPage* form) : out_(out), form_(form) {
    placement_ = form->Settings().placement;
    removeWhite_ = form->Settings().removeWhite != 0;
    version12_ = form->Settings().version12 != 0;
  }

  HRESULT STDMETHODCALLTYPE startDocument() override {
    return Write(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>", out_.Get());
  }

  // Writes the start tag without its closing bracket and leaves tagOpen_ set, so that endElement
  // can still close an element without children as an empty one. The next start tag first supplies
  // the missing bracket.
  HRESULT STDMETHODCALLTYPE startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* qname, int cchQName,
                                         ISAXAttributes* attributes) override {
    std::u16string name(qname, static_cast<size_t>(cchQName));
    HRESULT hr;
    if (tagOpen_ && FAILED(hr = Write(u">", out_.Get()))) return hr;
    current_ = name;
    std::u16string text, markup;
    bool madeForm = false;
    // A form behind the content must follow the page's resources and precede its first drawn
    // element. On a page holding only a Path, FixedPage sets pending_, and the Path then gets the
    // form's Canvas put in front of it here. Inside FixedPage.Resources the form waits for
    // endElement.
    if (leading_) {
      if (name == u"FixedPage.Resources") inResources_ = true;
      if (!inResources_ && pending_) {
        pending_ = false;
        if (FAILED(hr = form_->BuildFormMarkup(pageWidth_, pageHeight_, &markup))) return hr;
        text += markup;
        madeForm = true;
      }
    }
    // Taken before leading_ is updated, because the Path that ends the leading run is itself the
    // one to test. With version12_, whiteFound_ keeps later Paths eligible once one white
    // rectangle was removed.
    bool gate = leading_ || whiteFound_;
    if (leading_) {
      // The leading run lasts through resource elements and one first Canvas. A second Canvas, or
      // resources inside the first one, already ends it.
      if (name == u"Canvas" && !firstCanvas_) firstCanvas_ = true;
      else if (!((name == u"Canvas.Resources" || name == u"ResourceDictionary" || name == u"FixedPage.Resources") &&
                 !firstCanvas_))
        leading_ = false;
    }
    std::vector<xpspages::Attribute> attrs;
    if (FAILED(hr = xpspages::ReadAttributes(attributes, &attrs))) return hr;
    bool candidate = gate && name == u"Path" && removeWhite_ && attrs.size() == 2;
    text += u'<';
    text += name;
    tagOpen_ = true;
    suppress_ = false;
    std::u16string fill, data;
    for (const xpspages::Attribute& a : attrs) {
      xpspages::AppendAttribute(&text, a.name, a.value);
      // Only the first Canvas itself can meet this test, since the next element has already
      // cleared leading_. A RenderTransform is tolerated; with another attribute, such as Clip, no
      // white rectangle is looked for inside.
      if (firstCanvas_ && leading_ && a.name != u"RenderTransform") leading_ = false;
      if (candidate && a.name == u"Fill") fill.assign(a.value);
      if (candidate && a.name == u"Data") data.assign(a.value);
      if (name == u"FixedPage" && a.name == u"Width") pageWidth_ = Number(a.value);
      if (name == u"FixedPage" && a.name == u"Height") pageHeight_ = Number(a.value);
    }
    if (candidate && !fill.empty() && !data.empty()) {
      int removed = 0;
      if (FAILED(hr = tracker_.TakeWhiteRectangle(fill, data, &removed))) return hr;
      if (removed) {
        suppress_ = true;
        if (version12_) whiteFound_ = true;
      }
    }
    // The bracket is written at once because a form may have to go inside a page that has no
    // children, so FixedPage must not be closed as an empty element.
    if (name == u"FixedPage") {
      text += u'>';
      tagOpen_ = false;
      leading_ = true;
      pending_ = placement_ == 0;
    }
    // A removed rectangle writes nothing, but a form built in this same call still goes out,
    // without the Path text appended after it. suppress_ stays set so that endElement drops the
    // matching end.
    if (suppress_) {
      if (!madeForm) return S_OK;
      tagOpen_ = false;
      return Write(markup.c_str(), out_.Get());
    }
    return Write(text.c_str(), out_.Get());
  }

  HRESULT STDMETHODCALLTYPE endElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* qname,
                                       int cchQName) override {
    std::u16string name(qname, static_cast<size_t>(cchQName));
    std::u16string text;
    HRESULT hr;
    // "FrontTransparent" draws the form over the content as "Front" does.
    if (name == u"FixedPage" && (placement_ != 0 || pending_)) {
      pending_ = false;
      if (FAILED(hr = form_->BuildFormMarkup(pageWidth_, pageHeight_, &text))) return hr;
    }
    if (name == current_ && tagOpen_) text += u"/>";
    else text += u"</" + name + u">";
    // A page's resources have to come first among its children, so a form behind the content
    // follows directly after their end tag.
    if (name == u"FixedPage.Resources") {
      inResources_ = false;
      if (pending_) {
        pending_ = false;
        std::u16string markup;
        if (FAILED(hr = form_->BuildFormMarkup(pageWidth_, pageHeight_, &markup))) return hr;
        text += markup;
      }
    }
    hr = suppress_ ? S_OK : Write(text.c_str(), out_.Get());
    suppress_ = false;
    tagOpen_ = false;
    return hr;
  }

 private:
  ComPtr<IPrintWriteStream> out_;
  FormPage* form_;
  int placement_ = 0;
  bool removeWhite_ = false, version12_ = false;
  std::u16string current_;
  // leading_ holds until drawn content is met; pending_ means a form behind the content is still
  // to be written. It is cleared wherever that form is written, so the form cannot appear twice.
  bool tagOpen_ = false, suppress_ = false, leading_ = false, pending_ = false, inResources_ = false;
  bool firstCanvas_ = false, whiteFound_ = false;
  double pageWidth_ = 0, pageHeight_ = 0;
  xpsforms::WhiteTileTracker tracker_;
};

}  // namespace

// Resets the settings first, so a ticket that lacks the feature or does not say ON succeeds with
// the defaults in place. A later failure can leave the fields partly filled; the caller then
// returns at once.
HRESULT PTFeature_GetJobQZdmOverlayPrint(PrintTicketDocument* ticket, FormPrintSettings* s) {
  if (!ticket || !s) return E_POINTER;
  *s = FormPrintSettings{};
  CXDString v;
  // Turns a missing ticket entry into success and reports it through present, which has to be
  // tested before v is used, as v is shared by the reads.
  auto read = [&](HRESULT hr, bool* present) {
    *present = SUCCEEDED(hr);
    return hr == E_ELEMENT_NOT_FOUND ? S_OK : hr;
  };
  bool present = false;
  HRESULT hr = read(ticket->GetOptionName(u"JobQZdmOverlayPrint", &v), &present);
  if (FAILED(hr) || !present) return hr;
  if (std::u16string_view(v.c_str()) != u"ON") return S_OK;
  s->enabled = 1;
  if (FAILED(hr = read(ticket->GetScoredPropertyValue(u"JobQZdmOverlayFileName", u"Ref", &v), &present))) return hr;
  if (present) s->archivePath = v.c_str();
  if (FAILED(hr = read(ticket->GetOptionName(u"JobQZdmOverlayPrintPages", &v), &present))) return hr;
  if (present) s->pages = IndexOf(v, kPages, 4);
  if (FAILED(hr = read(ticket->GetOptionName(u"JobQZdmOverlayPrintPlacement", &v), &present))) return hr;
  if (present) s->placement = IndexOf(v, kPlacements, 3);
  if (FAILED(hr = read(ticket->GetOptionName(u"JobQZdmOtherOverlayPrint", &v), &present))) return hr;
  if (present && std::u16string_view(v.c_str()) == u"ON") {
    s->otherForm = 1;
    if (FAILED(hr = read(ticket->GetScoredPropertyValue(u"JobQZdmOtherOverlayFileName", u"Ref", &v), &present)))
      return hr;
    if (present) s->otherArchivePath = v.c_str();
  }
  if (FAILED(hr = read(ticket->GetOptionName(u"JobQZdmOverlayRemoveWBGonPPT", &v), &present))) return hr;
  if (present && std::u16string_view(v.c_str()) == u"ON") {
    // White backgrounds are removed only for jobs from this one parent process. Only a to z is
    // upper-cased, so "powerpnt.exe" matches whatever the locale.
    if (FAILED(hr = read(ticket->GetPropertyValue(u"QZdmParentProcessName", &v), &present))) return hr;
    std::u16string name = present ? v.c_str() : u"";
    for (char16_t& c : name)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (name == u"POWERPNT.EXE") {
      s->removeWhite = 1;
      if (FAILED(hr = read(ticket->GetPropertyValue(u"QZdmParentProcessVersion", &v), &present))) return hr;
      s->version12 = present && xpsforms::IsPresentationVersion12(v.c_str()) ? 1 : 0;
    }
  }
  return S_OK;
}

FormPage::FormPage(const std::u16string& archivePath, const FormPrintSettings& settings, std::u16string tempFolder,
                   HANDLE userToken, int index)
    : settings_(settings), tempFolder_(std::move(tempFolder)), userToken_(userToken), path_(archivePath) {
  // An archive outside the forms folder, missing, not readable by the job's
  // user or with another header is not printed; the job goes on, and the
  // user is told why.
  bool resolved = false;
  if (archivePath.empty()) {
    Refuse(u"the ticket names no form archive");
  } else {
    xpsforms::UserImpersonation user(userToken_);
    if (user.Failed()) Refuse(u"the job's user cannot be impersonated to read it");
    else if (FAILED(xpsforms::ResolveFormArchivePath(archivePath, &archive_)))
      Refuse(u"it is not a file in the forms folder");
    else resolved = true;
  }
  if (!resolved) {
    archive_.clear();
    return;
  }
  try {
    xpsforms::FormFile file(archive_, userToken_);
    bool exists = false;
    if (FAILED(file.Exists(&exists)) || !exists) Refuse(u"the file does not exist");
    else if (FAILED(file.ReadHeader(&header_))) Refuse(u"its header cannot be read (the file is too short)");
    else if (!xpsforms::FormFile::CheckHeader(header_)) Refuse(u"it is not a form archive of a known version");
  } catch (const CXDException&) {
    Refuse(u"it cannot be read");
  }
}

// Gives the reason once for each form object: later calls, and calls on a usable form, return an
// empty string, so 50 pages do not produce 50 notes.
std::u16string FormPage::TakeFailure() {
  if (valid_ || failureTaken_) return u"";
  failureTaken_ = true;
  return u"the form \"" + path_ + u"\" was not printed: " + (why_.empty() ? u"it cannot be used" : why_);
}

FormPage::~FormPage() {
  zipReader_.reset();
  if (!zipCopy_.empty()) std::remove(zipCopy_.c_str());
}

// Makes the copy of the archive that zipReader_ works on. Damaged contents refuse the form but
// return S_OK, so AddFormParts has to look at valid_ as well as at the result.
HRESULT FormPage::OpenArchive() {
  WCHAR name[MAX_PATH];
  // GetTempFileNameW takes a folder of at most MAX_PATH less 14 characters, which is 246. With 0
  // as its number it creates the file, which the destructor removes.
  if (tempFolder_.empty() || tempFolder_.size() >= 246 || !GetTempFileNameW(tempFolder_.c_str(), u"", 0, name))
    return E_FAIL;
  zipCopy_ = plat::ToLinuxPath(name);
  try {
    if (FAILED(xpsforms::FormFile(archive_, userToken_).ExtractArchive(zipCopy_))) {
      Refuse(u"its contents cannot be read (the file is damaged or truncated)");
      return S_OK;
    }
    zipReader_ = std::make_unique<xpsforms::FormArchiveReader>(zipCopy_);
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT FormPage::ReadPartIndex() {
  bool listed = false;
  bool ok = SUCCEEDED(zipReader_->Open()) && SUCCEEDED(xpsforms::ReadPartIndex(zipReader_.get(), &parts_, &listed));
  // Without a list the first entry gets a newly made name. It is set once, here, because
  // AddFormParts builds the part's URI from it and BuildFormMarkup the dictionary's Source, and
  // the two must agree.
  if (ok && !listed && !parts_.empty()) {
    CXDString name;
    if (SUCCEEDED(xpsfw::MakeTempPartName(u"Form", xpsfw::kTempRD, &name))) parts_[0].outputName = name.c_str();
    else ok = false;
  }
  zipReader_->Close();
  if (!ok) Refuse(u"its list of parts cannot be read (the archive is damaged or truncated)");
  return S_OK;
}

HRESULT FormPage::AddFormParts(IXpsDocumentConsumer* consumer, IFixedPage* page) {
  if (!consumer || !page) return E_POINTER;
  HRESULT hr;
  if (!partsLoaded_) {
    if (FAILED(hr = OpenArchive())) return hr;
    if (valid_) ReadPartIndex();
    partsLoaded_ = true;
  }
  int dictionaries = 0;
  for (const FormPartEntry& e : parts_) dictionaries += e.kind == xpsforms::DictionaryPart;
  multiDictionary_ = dictionaries > 1;
  for (const FormPartEntry& e : parts_) {
    const IID* iid = e.kind == xpsforms::ImagePart                                      ? &IID_IPartImage
                     : e.kind == xpsforms::FontPart || e.kind == xpsforms::ObfuscatedFontPart ? &IID_IPartFont
                     : e.kind == xpsforms::DictionaryPart                                ? &IID_IPartResourceDictionary
                     : e.kind == xpsforms::ColorProfilePart                              ? &IID_IPartColorProfile
                                                                                         : nullptr;
    if (!iid) continue;
    // With several dictionaries, those with this prefix get no part of their own; BuildFormMarkup
    // puts the first entry into the page markup instead.
    if (multiDictionary_ && e.kind == xpsforms::DictionaryPart && e.entryName.compare(0, 10, u"QZForm_RD_") == 0)
      continue;
    // The key joins output name and kind, so one name used for two kinds gives two parts: "a" with
    // kind 2 becomes "Form_a_2". A part found in written_ is only attached to the page, not
    // written again.
    std::u16string key = u"Form_" + e.outputName + u"_" + std::u16string(1, static_cast<char16_t>(u'0' + e.kind));
    auto cached = written_.find(key);
    if (cached == written_.end()) {
      std::u16string uri = std::u16string(xpsforms::kFormPartFolder) + e.outputName;
      ComPtr<IUnknown> part;
      ComPtr<IPrintWriteStream> stream;
      // A failure here keeps its own code. The later ones, up to the entry in written_, become
      // E_FAIL, which ProcessFixedPage answers by printing the page without the form.
      if (FAILED(hr = consumer->GetNewEmptyPart(uri.c_str(), *iid, part.OutVoid(), stream.Out()))) return hr;
      hr = S_OK;
      if (e.kind == xpsforms::ImagePart) {
        ComPtr<IPartImage> image;
        BSTR type = SysAllocString(e.contentType.c_str());
        if (SUCCEEDED(hr = part.As(IID_IPartImage, &image))) hr = image->SetImageContent(type);
        SysFreeString(type);
      } else if (e.kind == xpsforms::FontPart || e.kind == xpsforms::ObfuscatedFontPart) {
        ComPtr<IPartFont> font;
        if (SUCCEEDED(hr = part.As(IID_IPartFont, &font)))
          hr = font->SetFontOptions(e.kind == xpsforms::FontPart ? Font_Normal : Font_Obfusticate);
      }
      // A part the archive cannot give whole (missing, damaged, past the
      // size bound) makes the form unusable; the page stays as it is.
      if (SUCCEEDED(hr) && (FAILED(zipReader_->Open()) || FAILED(zipReader_->ExtractEntry(e.entryName, stream.Get()))))
        hr = E_FAIL;
      zipReader_->Close();
      stream->Close();
      ComPtr<IPartBase> base;
      if (SUCCEEDED(hr)) hr = part.As(IID_IPartBase, &base);
      if (FAILED(hr)) {
        Refuse(u"its part \"" + e.entryName + u"\" cannot be read whole (missing, damaged or past the size bound)");
        return E_FAIL;
      }
      cached = written_.emplace(key, base).first;
    }
    if (FAILED(hr = page->SetPagePart(cached->second.Get()))) return hr;
  }
  return valid_ ? S_OK : E_FAIL;
}

HRESULT FormPage::BuildFormMarkup(double pageWidth, double pageHeight, std::u16string* markup) {
  if (!markup) return E_POINTER;
  markup->clear();
  if (parts_.empty()) return E_FAIL;
  // Converts tenths of a millimetre to the page's units of 1/96 inch: a width of 2100 (210 mm)
  // gives 2100 * 10 * 96 / 2540 = 793.70, and a height of 2970 gives 1122.52. The swap for
  // orientation 2 comes before the limits, so that each side is held against the page side it lies
  // along.
  double w = header_.width * 10.0 * 96.0 / 2540.0, h = header_.height * 10.0 * 96.0 / 2540.0;
  if (header_.orientation == 2) std::swap(w, h);
  // Keeps the form within the page: on a page 700 wide, 793.70 becomes 700. If the page gave no
  // readable size, the limit is 0 and the rectangle is empty.
  w = std::max(0.0, std::min(w, pageWidth));
  h = std::max(0.0, std::min(h, pageHeight));
  std::u16string resources;
  if (!multiDictionary_) {
    resources = u"<ResourceDictionary Source=\"" + std::u16string(xpsforms::kFormPartFolder) + parts_[0].outputName +
                u"\"/>";
  } else {
    // The first dictionary goes inline, read by its name in the archive.
    std::u16string text;
    if (FAILED(zipReader_->Open())) return E_FAIL;
    HRESULT hr = zipReader_->ReadEntryText(parts_[0].entryName, &text);
    zipReader_->Close();
    if (FAILED(hr)) return E_FAIL;
    ComPtr<IXMLDOMDocument2> dom;
    if (FAILED(xpsfw::NewDomDocument(dom.Out()))) return E_FAIL;
    // Only the root element's text is taken, because an XML declaration in the entry would not be
    // allowed in the middle of the page markup. Parsing also rejects an entry that is not well
    // formed.
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    VARIANT_BOOL ok = VARIANT_FALSE;
    hr = dom->loadXML(b, &ok);
    SysFreeString(b);
    ComPtr<IXMLDOMElement> root;
    if (FAILED(hr) || ok != VARIANT_TRUE || FAILED(dom->get_documentElement(root.Out())) || !root) return E_FAIL;
    BSTR xml = nullptr;
    if (FAILED(root->get_xml(&xml)) || !xml) return E_FAIL;
    resources = xml;
    SysFreeString(xml);
  }
  *markup = u"<Canvas xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\"><Canvas.Resources>" +
            resources + u"</Canvas.Resources><Path Data=\"M 0,0 L 0," + Fixed6(h) + u" " + Fixed6(w) + u"," +
            Fixed6(h) + u" " + Fixed6(w) + u",0 z\" Fill=\"{StaticResource QZFormKey}\"/></Canvas>";
  return S_OK;
}

FormPrintFilter::~FormPrintFilter() = default;

// pageCounter_ is 1 on the first page, as ProcessFixedPage increments it before asking. On page 4,
// setting 2 prints because 4 % 2 is 0, while settings 1 and 3 do not.
bool FormPrintFilter::IsPageSelected() const {
  switch (settings_.pages) {
    case 1: return pageCounter_ == 1;
    case 2: return pageCounter_ % 2 == 0;
    case 3: return pageCounter_ % 2 == 1;
    default: return true;
  }
}

// The first page takes the main form even when the ticket names a second one, which serves from
// page 2 on. With the first page alone selected, the second form is not printed.
FormPage* FormPrintFilter::SelectForm() const {
  return pageCounter_ != 1 && settings_.otherForm == 1 ? secondForm_.get() : mainForm_.get();
}

HRESULT FormPrintFilter::ProcessFixedDocumentSequence(IFixedDocumentSequence* sequence) {
  if (!sequence) return E_POINTER;
  HRESULT hr = ticketManager.SetJobTicket(sequence);
  if (FAILED(hr) && hr != E_ELEMENT_NOT_FOUND) return hr;
  try {
    bool found = false;
    if (hr != E_ELEMENT_NOT_FOUND &&
        FAILED(hr = ticketManager.FindFeature(u"JobQZdmOverlayPrint", xpsfw::kScopeJob, &found)))
      return hr;
    if (found) {
      IXMLDOMDocument2* merged = nullptr;
      if (FAILED(hr = ticketManager.GetMergedTicket(xpsfw::kScopeJob, &merged))) return hr;
      if (!merged) return E_FAIL;
      PrintTicketDocument job(merged);
      CXDString device;
      hr = job.GetPropertyValue(u"QZdmOverlay", &device);
      if (FAILED(hr) && hr != E_ELEMENT_NOT_FOUND) return hr;
      std::u16string deviceText = SUCCEEDED(hr) ? device.c_str() : u"";
      if (FAILED(hr = PTFeature_GetJobQZdmOverlayPrint(&job, &settings_))) return hr;
      // Has to follow the read above, which resets the whole structure. The pages then pass
      // through unchanged.
      if (deviceText == u"Printer") settings_.enabled = 0;
      haveSettings_ = true;
      if (settings_.enabled) {
        // Form archives are read only as the job's user: a job without a
        // user token fails, and a null token counts as none (it would read
        // the archive with the filter's own rights).
        if (!propertyBag) return E_PENDING;
        if (FAILED(hr = propertyBag->GetProperty(XPS_FP_USER_TOKEN, userToken_.Out()))) return hr;
        // The forms keep this raw handle and use it again when pages arrive, so userToken_ has to
        // be held beyond this call.
        HANDLE token = reinterpret_cast<HANDLE>(userToken_.Get().ullVal);
        if (!token || token == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
        WCHAR folder[246];
        // GetTempPathW returns the size it needs when the buffer is too small, so 246 or more
        // means no usable folder. An empty folder does not stop the job: OpenArchive returns
        // E_FAIL and pages print without the form.
        DWORD n = GetTempPathW(246, folder);
        std::u16string temp = n > 0 && n < 246 ? std::u16string(folder, n) : u"";
        mainForm_ = std::make_unique<FormPage>(settings_.archivePath, settings_, temp, token, 0);
        if (settings_.otherForm)
          secondForm_ = std::make_unique<FormPage>(settings_.otherArchivePath, settings_, temp, token, 1);
      }
    }
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return consumer->SendFixedDocumentSequence(sequence);
}

HRESULT FormPrintFilter::ProcessFixedPage(IFixedPage* page) {
  if (!page) return E_POINTER;
  // Counted before the early returns below, so pages that pass unchanged still advance the odd and
  // even choice.
  ++pageCounter_;
  if (!haveSettings_ || !settings_.enabled) return consumer->SendFixedPage(page);
  FormPage* form = SelectForm();
  if (!form) return E_POINTER;
  if (!IsPageSelected()) return consumer->SendFixedPage(page);
  HRESULT hr = form->Valid() ? form->AddFormParts(consumer.Get(), page) : E_FAIL;
  if (hr == E_FAIL) {
    // The form cannot be used: the page prints without it, and the user
    // learns why once.
    std::u16string why = form->TakeFailure();
    if (!why.empty()) Note(u"Form print", why);
    return consumer->SendFixedPage(page);
  }
  if (FAILED(hr)) return hr;
  ComPtr<IPrintReadStream> in;
  ComPtr<IPrintWriteStream> out;
  // The form's parts are attached by now, so the new markup can refer to them. From here E_FAIL is
  // returned like other failures, since the page's markup may already be partly rewritten and can
  // no longer be sent as it was.
  if (FAILED(hr = page->GetStream(in.Out())) || FAILED(hr = page->GetWriteStream(out.Out()))) return hr;
  auto handler = ComPtr<FormPageHandler>::Adopt(new (std::nothrow) FormPageHandler(out.Get(), form));
  hr = handler ? xpspages::ParseMarkup(in.Get(), handler.Get()) : E_OUTOFMEMORY;
  out->Close();
  // A page rewritten only in part is not sent as if it were whole.
  if (FAILED(hr)) return hr;
  return consumer->SendFixedPage(page);
}

}  // namespace xpsfilters

ZEMRA_XPS_FILTER_ENTRY(xpsfilters::FormPrintFilter, xpsfilters::kFormPrintFilterClsid)
