#include "form_create_filter.h"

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
using xpsforms::FormArchiveWriter;
using zemra::ComPtr;

namespace xpsfilters {

namespace {

constexpr HRESULT kJobCancelled = static_cast<HRESULT>(0x8007003F);
const char16_t kXpsNamespace[] = u"http://schemas.microsoft.com/xps/2005/06";
const char16_t kKeyNamespace[] = u"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key";

std::u16string Fixed6(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return std::u16string(buf, buf + std::strlen(buf));
}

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
  if (s.size() > 4) s.resize(s.size() - 4);  // ".xml"
  *stem = std::move(s);
  return S_OK;
}

// The file name and extension of a part name.
void SplitName(const std::u16string& source, std::u16string* file, std::u16string* extension) {
  size_t slash = source.rfind(u'/');
  std::u16string leaf = slash == std::u16string::npos ? source : source.substr(slash + 1);
  size_t dot = leaf.rfind(u'.');
  *file = dot == std::u16string::npos ? leaf : leaf.substr(0, dot);
  *extension = dot == std::u16string::npos ? u"" : leaf.substr(dot);
}

HRESULT ClassifyPart(const std::u16string& uri, IUnknown* part, CapturedPartEntry* entry) {
  if (!part) return E_POINTER;
  if (uri.empty()) return E_INVALIDARG;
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
  if (type) entry->contentType = type;
  SysFreeString(type);
  entry->sourceName = uri[0] == u'/' ? uri : u"/" + uri;
  std::u16string stem, file, extension;
  HRESULT hr = MakeTempPartStem(&stem);
  if (FAILED(hr)) return hr;
  SplitName(entry->sourceName, &file, &extension);
  // An obfuscated font keeps its file name: its key is taken from it.
  entry->entryName = entry->kind == xpsforms::ObfuscatedFontPart ? stem + u"/" + file + extension : stem + extension;
  return S_OK;
}

// The markup writers of a capture: the page becomes a resource dictionary
// with one visual brush, a dictionary is written again; both move every
// reference to a captured part under /Resource/Form/.
class FormMarkupWriter final : public xpsfw::SaxMarkupWriter {
 public:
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

  HRESULT STDMETHODCALLTYPE startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* qname, int cchQName,
                                         ISAXAttributes* attributes) override {
    std::u16string name(qname, static_cast<size_t>(cchQName));
    std::u16string text;
    HRESULT hr;
    if (tagOpen_) {
      text += u'>';
      tagOpen_ = false;
      if (pageMode_ && FAILED(hr = Write(text.c_str(), out_.Get()))) return hr;
      if (pageMode_) text.clear();
    }
    current_ = name;
    if (pageMode_ && name == u"FixedPage.Resources") name = u"Canvas.Resources";
    bool fixedPage = pageMode_ && name == u"FixedPage";
    if (!fixedPage) {
      text += u'<';
      text += name;
      tagOpen_ = true;
    }
    drop_ = false;
    std::vector<xpspages::Attribute> attrs;
    if (FAILED(hr = xpspages::ReadAttributes(attributes, &attrs))) return hr;
    bool candidate = false;
    if (pageMode_ && (leading_ || afterRemoval_)) {
      candidate = name == u"Path" && removeWhite_ && attrs.size() == 2;
      if (leading_) {
        if (name == u"Canvas" && !firstCanvas_) firstCanvas_ = true;
        else if (!((name == u"Canvas.Resources" || name == u"ResourceDictionary") && !firstCanvas_)) leading_ = false;
      }
    }
    std::u16string fill, data;
    for (const xpspages::Attribute& a : attrs) {
      if (fixedPage) {
        if (a.name == u"Width") pageWidth_ = Number(a.value);
        else if (a.name == u"Height") pageHeight_ = Number(a.value);
        continue;
      }
      if (firstCanvas_ && leading_ && a.name != u"RenderTransform") leading_ = false;
      // A link cannot act inside a brush, and renderers refuse a brush
      // that carries one: the form keeps the drawing without it.
      if (a.name == u"FixedPage.NavigateUri") continue;
      std::u16string value(a.value);
      if (candidate && a.name == u"Fill") fill = value;
      if (candidate && a.name == u"Data") data = value;
      if ((name == u"ImageBrush" && a.name == u"ImageSource") || (name == u"Glyphs" && a.name == u"FontUri") ||
          (pageMode_ && name == u"ResourceDictionary" && a.name == u"Source")) {
        Move(&value);
      } else if (a.name == u"Fill" || a.name == u"Stroke" || a.name == u"Color") {
        bool context = false;
        std::u16string profile;
        if (SUCCEEDED(xpsforms::GetContextColorProfileUri(value, &context, &profile)) && context) {
          std::u16string moved = profile;
          if (Move(&moved)) {
            for (size_t at = value.find(profile); at != std::u16string::npos; at = value.find(profile, at + moved.size())) {
              value.replace(at, profile.size(), moved);
            }
          }
        }
      }
      xpspages::AppendAttribute(&text, a.name, value);
    }
    if (candidate && !fill.empty() && !data.empty()) {
      int removed = 0;
      if (FAILED(hr = tracker_.TakeWhiteRectangle(fill, data, &removed))) return hr;
      if (removed) {
        drop_ = true;
        if (version12_) afterRemoval_ = true;
      }
    }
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

  HRESULT STDMETHODCALLTYPE endElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* qname,
                                       int cchQName) override {
    std::u16string name(qname, static_cast<size_t>(cchQName));
    std::u16string text;
    bool same = name == current_;
    if (pageMode_ && name == u"FixedPage.Resources") name = u"Canvas.Resources";
    if (pageMode_ && name == u"FixedPage") {
      text = u"</Canvas></VisualBrush.Visual></VisualBrush></ResourceDictionary>";
    } else if (same && tagOpen_) {
      text = u"/>";
    } else {
      text = u"</" + name + u">";
    }
    HRESULT hr = drop_ ? S_OK : Write(text.c_str(), out_.Get());
    drop_ = false;
    tagOpen_ = false;
    return hr;
  }

 private:
  // Replaces a reference to a captured part by its name under /Resource/Form/.
  bool Move(std::u16string* value) {
    CXDString resolved;
    if (FAILED(xpsfw::ResolvePartUri(baseUri_.c_str(), value->c_str(), &resolved))) return false;
    auto it = table_->find(resolved.c_str());
    if (it == table_->end()) return false;
    *value = std::u16string(xpsforms::kFormPartFolder) + it->second.entryName;
    return true;
  }

  ComPtr<IPrintWriteStream> out_;
  const FormPartTable* table_;
  std::u16string baseUri_;
  bool pageMode_;
  bool removeWhite_ = false, version12_ = false;
  std::u16string current_;
  bool tagOpen_ = false, drop_ = false, leading_ = false, afterRemoval_ = false, firstCanvas_ = false;
  double pageWidth_ = 0, pageHeight_ = 0;
  xpsforms::WhiteTileTracker tracker_;
};

HRESULT WriteMarkupEntry(FormArchiveWriter* writer, const std::u16string& entry, IPartBase* part,
                         const FormPartTable& table, const std::u16string& baseUri, bool pageMode,
                         const FormCaptureParams& params) {
  HRESULT hr = writer->OpenEntry(entry);
  if (FAILED(hr)) return hr;
  auto stream = ComPtr<IPrintWriteStream>::Adopt(xpsforms::NewEntryWriteStream(writer));
  if (!stream) return E_OUTOFMEMORY;
  auto handler = ComPtr<FormMarkupWriter>::Adopt(new (std::nothrow)
                                                     FormMarkupWriter(stream.Get(), &table, baseUri, pageMode, &params));
  if (!handler) return E_OUTOFMEMORY;
  hr = xpspages::ParsePartMarkup(part, handler.Get());
  HRESULT closed = writer->CloseEntry();
  return FAILED(hr) ? hr : closed;
}

HRESULT WriteArchive(IFixedPage* page, const FormCaptureParams& params, FormArchiveWriter* writer) {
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
    if (entry.kind == 5 || table.count(entry.sourceName)) continue;
    table.emplace(entry.sourceName, entry);
    ComPtr<IPartBase> base;
    if (FAILED(hr = part.As(IID_IPartBase, &base))) return hr;
    if (entry.kind == xpsforms::DictionaryPart) {
      dictionaries.emplace_back(entry, base);
      continue;
    }
    ComPtr<IPrintReadStream> stream;
    if (FAILED(hr = base->GetStream(stream.Out()))) return hr;
    if (FAILED(hr = writer->AddEntryFromStream(stream.Get(), entry.entryName))) return hr;
  }
  for (auto& [entry, part] : dictionaries)
    if (FAILED(hr = WriteMarkupEntry(writer, entry.entryName, part.Get(), table, entry.sourceName, false, params)))
      return hr;
  CXDString formEntry;
  if (FAILED(hr = xpsfw::MakeTempPartName(u"Form", xpsfw::kTempRD, &formEntry))) return hr;
  std::u16string pageUri;
  if (FAILED(hr = xpspages::PartUri(page, &pageUri))) return hr;
  if (FAILED(hr = WriteMarkupEntry(writer, formEntry.c_str(), page, table, pageUri, true, params))) return hr;
  // The index: the form page first, then the parts in the table's order.
  auto narrow = [](const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
  };
  std::string index = "Count=" + std::to_string(table.size() + 1) + "\r\n";
  index += "0=" + narrow(formEntry.c_str()) + ",3,application/vnd.ms-package.xps-resourcedictionary+xml\r\n";
  long n = 1;
  for (const auto& [source, e] : table)
    index += std::to_string(n++) + "=" + narrow(e.entryName) + "," + std::to_string(e.kind) + "," +
             narrow(e.contentType) + "\r\n";
  if (FAILED(hr = writer->OpenEntry(u"parts.txt"))) return hr;
  return writer->WriteText(index);
}

std::string TempFile(const std::u16string& folder) {
  WCHAR name[MAX_PATH];
  if (!GetTempFileNameW(folder.c_str(), u"", 0, name)) return {};
  return plat::ToLinuxPath(name);
}

}  // namespace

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
  std::u16string version;
  if (ok(hr) && SUCCEEDED(hr = ticket->GetPropertyValue(u"QZdmParentProcessVersion", &v))) version = v.c_str();
  if (ok(hr)) {
    hr = ticket->GetPropertyValue(u"QZdmParentProcessName", &v);
    if (SUCCEEDED(hr)) {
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
  return hr == E_ELEMENT_NOT_FOUND ? S_OK : hr;
}

HRESULT ReadFormPaperSizes(PrintTicketDocument* ticket, xpsfw::PaperSizeInfo* paper, xpsfw::PaperSizeInfo* output) {
  HRESULT hr = xpsfw::PTFeature_GetPageQZdmPaperSize(ticket, paper);
  if (FAILED(hr)) return hr;
  HRESULT r = xpsfw::PTFeature_GetPageQZdmOutputPaperSize(ticket, output);
  if (output->optionName == u"UsePaperSize") return r;
  if (output->optionName == u"PaperSizeTwice") return r == E_ELEMENT_NOT_FOUND ? S_OK : r;
  return r;
}

HRESULT MakeFormHeader(const FormCaptureParams& params, xpsforms::FormArchiveHeader* header) {
  if (!header) return E_POINTER;
  std::memset(header, 0, sizeof *header);
  std::memcpy(header->magic, "LVR3", 4);
  header->version = 2;
  header->value88 = 2;
  header->width = params.paperSize.Width / 10;
  header->height = params.paperSize.Height / 10;
  header->orientation = params.orientation == 1 ? 1 : params.orientation == 0 ? 2 : 0;
  const std::u16string& name = params.settings.formName;
  if (!name.empty()) {
    BOOL usedDefault = FALSE;
    char ansi[256] = {};
    int n = WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()), ansi, sizeof ansi - 1, "?",
                                &usedDefault);
    if (n > 0 && !usedDefault) {
      std::memcpy(header->ansiName, ansi, std::min(n, 63));
    } else {
      size_t count = std::min<size_t>(name.size(), 63);
      std::memcpy(header->wideName, name.data(), count * sizeof(char16_t));
    }
  }
  header->size = 224;
  return S_OK;
}

HRESULT RecordFormPage(IFixedPage* page, const FormCaptureParams& params, const std::string& target) {
  if (!page) return E_POINTER;
  WCHAR folder[246];
  DWORD n = GetTempPathW(246, folder);
  if (n == 0 || n >= 246) return E_FAIL;
  std::string zipName = TempFile(folder), formName = TempFile(folder);
  HRESULT hr = zipName.empty() || formName.empty() ? E_FAIL : S_OK;
  if (SUCCEEDED(hr)) {
    try {
      FormArchiveWriter writer(zipName);
      hr = writer.Open(1);
      if (SUCCEEDED(hr)) {
        hr = WriteArchive(page, params, &writer);
        HRESULT closed = writer.Close();
        if (SUCCEEDED(hr)) hr = closed;
      }
      xpsforms::FormArchiveHeader header;
      if (SUCCEEDED(hr)) hr = MakeFormHeader(params, &header);
      if (SUCCEEDED(hr)) hr = xpsforms::FormFile(formName).Create(header, writer);
    } catch (const CXDException& e) {
      hr = e.hr;
    }
  }
  // The temporary files go in every case; the target is replaced only by a
  // complete archive.
  if (!zipName.empty()) std::remove(zipName.c_str());
  if (SUCCEEDED(hr)) {
    std::u16string from = plat::ToWindowsPath(formName), to = plat::ToWindowsPath(target);
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
      hr = E_FAIL;
  }
  if (!formName.empty()) std::remove(formName.c_str());
  return hr;
}

HRESULT FormCreateFilter::AdjustResult(HRESULT result) const {
  if (settings_.captureOn) return kJobCancelled;
  return result;
}

HRESULT FormCreateFilter::ProcessXpsDocument(IXpsDocument* document) {
  if (!document) return E_POINTER;
  heldXpsDocument_ = ComPtr<IXpsDocument>(document);
  return S_OK;
}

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
      hr = job.GetPropertyValue(u"QZdmOverlay", &device);
      if (SUCCEEDED(hr) && std::u16string_view(device.c_str()) == u"Printer") {
        settings_.captureOn = 0;
      } else {
        hr = PTFeature_GetJobQZdmOverlayCreate(&job, &settings_);
        if (FAILED(hr)) return AdjustResult(hr);
        if (settings_.captureOn && settings_.archiveFileName.empty()) return AdjustResult(E_FAIL);
      }
    }
  } catch (const CXDException& e) {
    return AdjustResult(e.hr);
  }
  if (settings_.captureOn) {
    heldXpsDocument_.Reset();
    return S_OK;
  }
  if (heldXpsDocument_) {
    hr = consumer->SendXpsDocument(heldXpsDocument_.Get());
    heldXpsDocument_.Reset();
    if (FAILED(hr)) return hr;
  }
  return consumer->SendFixedDocumentSequence(sequence);
}

HRESULT FormCreateFilter::ProcessFixedDocument(IFixedDocument* document) {
  if (!document) return E_POINTER;
  HRESULT hr = ticketManager.SetDocumentTicket(document);
  if (FAILED(hr) && hr != E_ELEMENT_NOT_FOUND) return AdjustResult(hr);
  if (settings_.captureOn) return S_OK;
  return consumer->SendFixedDocument(document);
}

HRESULT FormCreateFilter::CapturePage(IFixedPage* page) {
  HRESULT hr = ticketManager.SetPageTicket(page);
  if (FAILED(hr) && hr != E_ELEMENT_NOT_FOUND) return hr;
  IXMLDOMDocument2* merged = nullptr;
  if (FAILED(ticketManager.GetMergedTicket(xpsfw::kScopePage, &merged)) || !merged) return E_FAIL;
  FormCaptureParams params;
  params.settings = settings_;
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
  std::string target;
  if (FAILED(hr = xpsforms::ResolveFormArchivePath(settings_.archiveFileName, &target))) return hr;
  return RecordFormPage(page, params, target);
}

HRESULT FormCreateFilter::ProcessFixedPage(IFixedPage* page) {
  if (!page) return E_POINTER;
  if (!settings_.captureOn) return consumer->SendFixedPage(page);
  // Only the job's first page becomes the form; the job ends with it.
  if (!recorded_) {
    recorded_ = true;
    CapturePage(page);
  }
  return kJobCancelled;
}

}  // namespace xpsfilters

ZEMRA_XPS_FILTER_ENTRY(xpsfilters::FormCreateFilter, xpsfilters::kFormCreateFilterClsid)
