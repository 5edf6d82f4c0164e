// The print-ticket exports of the Vista kit's rendering plug-in: the print-
// ticket provider and the UI plug-in's XPS document event load the library
// for one call and hand it a ticket or a capabilities document.
//
// Every call works from what it is given and from the model read at attach:
// the namespace prefixes, the job's values, the per-user hand-offs and the
// job's per-page list live for the call only, so one job never sees
// another's credentials or prefixes.
#include "print_ticket.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "com_ptr.h"
#include "files/credential_store.h"
#include "base/vendor_name.h"
#include "capabilities.h"
#include "injection.h"
#include "inter_sheet_list.h"
#include "model/model_table.h"
#include "paper_lookup.h"
#include "pjl_output.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "render_plugin_exports.h"
#include "settings/output_paper.h"
#include "settings/user_key.h"
#include "ticket_commands.h"
#include "user_forms.h"

namespace zemra::vista {
namespace {

std::string Utf8(const char16_t* s, size_t n) {
  if (!s || !n) return {};
  std::string out(n * 3 + 1, '\0');
  const int m = WideCharToMultiByte(CP_UTF8, 0, s, int(n), out.data(), int(out.size()), nullptr, nullptr);
  out.resize(m > 0 ? size_t(m) : 0);
  return out;
}

DWORD LanguageCode() { return g_pModelTable ? DWORD(g_pModelTable->nModelLanguage) : 0; }

// Reads the document's text, lets `edit` change it, and writes it back
// with `content` appended before the closing root tag. S_FALSE when the
// document offers no stream (nothing written).
template <typename Content>
HRESULT AppendToDocument(IXMLDOMDocument2* doc, SchemaDocument& wrapper, std::string_view root,
                         const std::vector<RewritePattern>* patterns, Content content) {
  ComPtr<IStream> stream;
  if (FAILED(doc->QueryInterface(IID_IStream, stream.OutVoid())) || !stream) return S_FALSE;
  std::string text;
  HRESULT hr = ReadDocumentText(stream.Get(), &text);
  if (FAILED(hr)) return hr;
  if (patterns) text = RemovePatternElements(text, *patterns, wrapper.Prefixes());
  std::string head, closing;
  if (!OpenTextForAppend(text, wrapper.Prefixes(), root, &head, &closing)) return E_FAIL;
  head += content();
  head += closing;
  return WriteDocumentText(stream.Get(), head);
}

// The job's values for the ticket path: the job on the printer's queue, the
// per-page list and the user's stored credentials first, as the rendering
// side takes them at the start of a job. They go into a copy of the caller's
// settings record: the caller's record (an application's DEVMODE on the
// ticket path) is only read, and the copy, which then holds the user's
// enciphered passwords, is cleared when the call ends.
struct TicketJobScope {
  PrinterNamesOfCall names;  // the user's keys are opened again and again
  DEVOBJ device;
  PDEVOBJ dev;
  OEMDEV settings{};
  PjlJobCipher cipher;
  PjlInterimRecord interim;
  PjlJobValues values;
  UserFormList userForms;
  TicketPaper paper;
  TicketJob job;

  TicketJobScope(PDEVOBJ d, const SchemaPrefixes& prefixes) : names(d->hPrinter), device(*d), dev(&device) {
    if (const OEMDEV* given = SettingsOf(d)) {
      settings = *given;
      device.pOEMDM = &settings;
    }
    OemPdev* p = PdevOf(dev);
    OEMDEV* s = SettingsOf(dev);
    if (p && dev->hPrinter) {
      FindCurrentSpoolJob(p, dev->hPrinter);
      // The caller's state area is fresh for the call: the list read here
      // is this call's, and freed by it.
      p->pInterSheetList = nullptr;
      if (s) p->pInterSheetList = render::LoadJobInterSheetList(dev->hPrinter, p->dwJobId, s->CoverMFP.nPerPageList);
    }
    LoadUserAuthSettings(dev);
    values = RenderJobValues(dev, &cipher, &interim);
    job.job = &values;
    job.prefixes = &prefixes;
    job.deviceSettings = s;
    if (s) {
      LookupEffectivePaper(g_pModelTable, *s, dev->pPublicDM, &paper);
      job.paperId = paper.id;
      job.paper = &paper;
    }
    job.languageCode = LanguageCode();
    job.model = g_pModelTable;
    job.xpsJobId = dev->hPrinter ? ReadJobIdHandoff(dev->hPrinter) : std::string();
    job.dmCollate = dev->pPublicDM && dev->pPublicDM->dmCollate;
    if (dev->pPublicDM) {
      job.dmPaperWidth = dev->pPublicDM->dmPaperWidth;
      job.dmPaperLength = dev->pPublicDM->dmPaperLength;
    }
    if (s && g_pModelTable) GetOutPaperExtent(g_pModelTable, s, &job.outputPaperWidth, &job.outputPaperLength);
    // A user form's name and size come from the printer's forms; they are
    // read only for a job printed on one.
    if (s && (s->nPaperSize & 0x1000) && dev->hPrinter && SUCCEEDED(LoadUserFormList(dev->hPrinter, g_pModelTable, &userForms)))
      job.userForms = &userForms;
  }
  ~TicketJobScope() {
    CleanseJobValues(&values, &cipher);
    SecureZeroMemory(&settings, sizeof settings);
    if (OemPdev* p = PdevOf(dev); p && p->pInterSheetList) {
      LocalFree(p->pInterSheetList);
      p->pInterSheetList = nullptr;
    }
  }
  TicketJobScope(const TicketJobScope&) = delete;
  TicketJobScope& operator=(const TicketJobScope&) = delete;
};

}  // namespace

void FindCurrentSpoolJob(OemPdev* state, HANDLE printer) {
  if (!state || !printer) return;
  // A job the spooler does not give leaves no earlier name behind.
  std::memset(state->szDocName, 0, sizeof state->szDocName);
  DWORD needed = 0;
  DWORD count = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed) {
    std::vector<BYTE> info(needed);
    if (GetPrinterW(printer, 2, info.data(), needed, &needed)) count = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->cJobs;
  }
  // The print in hand is the last job of the queue.
  const DWORD first = count ? count - 1 : 0;
  DWORD returned = 0;
  needed = 0;
  EnumJobsW(printer, first, 1, 2, nullptr, 0, &needed, &returned);
  if (!needed) return;
  std::vector<BYTE> jobs(needed);
  if (!EnumJobsW(printer, first, 1, 2, jobs.data(), needed, &needed, &returned) || returned < 1) return;
  const auto* job = reinterpret_cast<const JOB_INFO_2W*>(jobs.data());
  state->dwJobId = job->JobId;
  std::memset(state->szDocName, 0, sizeof state->szDocName);
  if (job->pDocument) {
    const std::u16string_view name(job->pDocument);
    const size_t n = name.size() < 199 ? name.size() : 199;
    std::memcpy(state->szDocName, name.data(), n * sizeof(WCHAR));
  }
}

bool LookupEffectivePaper(const ModelTable* mt, const OEMDEV& settings, const DEVMODEW* publicDM, TicketPaper* out) {
  *out = TicketPaper{};
  const INT32 own = settings.nPaperSize;
  if (own & 0x1000) {
    out->id = own;
    return out->found = true;
  }
  INT32 candidate = publicDM ? publicDM->dmPaperSize : 0;
  if (own >= 512 && own <= 521) candidate = 256;
  if (!mt) return false;
  const PaperSizeEntry* entry = FindPaperRecord(mt, candidate);
  if (!entry) {
    entry = FindPaperRecord(mt, own);
    candidate = own;
  }
  if (!entry) return false;
  out->found = true;
  out->id = candidate;
  out->name.assign(entry->szKey, strnlen(entry->szKey, sizeof entry->szKey));
  out->text.assign(entry->szText8, strnlen(entry->szText8, sizeof entry->szText8));
  // The size and margins of the paper the job is printed on; the entry's
  // paper block and the seven values that follow it.
  SIZE size{};
  RECT margins{};
  GetPageExtentAndMargins(mt, &settings, &size, &margins);
  PageSheetInfo& r = out->record;
  r.nWidth = size.cx;
  r.nLength = size.cy;
  const INT32 m[4] = {margins.left, margins.top, margins.right, margins.bottom};
  BYTE* at = r.Printable;
  for (auto [from, bytes] : {std::pair<const void*, size_t>{m, sizeof m}, {entry->Items20, sizeof entry->Items20},
                             {entry->Extra, sizeof entry->Extra}, {entry->Flags, sizeof entry->Flags}}) {
    std::memcpy(at, from, bytes);
    at += bytes;
  }
  return true;
}

std::u16string PrinterKeyPathOf(std::u16string_view driver, std::u16string_view printer) {
  std::u16string path(driver);
  path += u'\\';
  printer.remove_prefix(std::min(printer.size(), printer.find_first_not_of(u'\\')));
  path += printer;
  return path;
}

std::string ReadJobIdHandoff(HANDLE printer) {
  // The names as the plug-in's call keeps them (PrinterNamesOfCall).
  char16_t driver[260] = {}, name[260] = {};
  if (!GetPrinterDriverName(printer, driver, nullptr)) driver[0] = 0;
  if (!ReadPrinterName(printer, name, 260)) name[0] = 0;
  const std::u16string path = std::u16string(u"Software\\") + g_szVendorName + u"\\" + PrinterKeyPathOf(driver, name);
  HKEY key = nullptr;
  if (OpenUserRegistryKey(nullptr, nullptr, path.c_str(), &key) != ERROR_SUCCESS) return {};
  WCHAR text[257] = {};
  DWORD type = 0, size = 512;
  const LONG r = RegQueryValueExW(key, u"JOBID", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || size == 0 || size > 512 || (type != REG_SZ && type != REG_BINARY)) return {};
  return Utf8(text, std::char_traits<char16_t>::length(text));
}

HRESULT RemovePrivateTicketFeatures(IXMLDOMDocument2* ticket) {
  SchemaDocument doc(ticket, u"PrintTicket");
  return RemovePrivateElements(ModelCommandFile(), &doc, g_pModelTable ? g_pModelTable->nPPSLVEditLines : 0);
}

HRESULT RemovePrivateCapabilityFeatures(IXMLDOMDocument2* capabilities) {
  SchemaDocument doc(capabilities, u"PrintCapabilities");
  return RemovePrivateElements(ModelCommandFile(), &doc, g_pModelTable ? g_pModelTable->nPPSLVEditLines : 0);
}

HRESULT WriteTicketJobContent(PDEVOBJ dev, IXMLDOMDocument2* ticket) {
  if (!dev || !ticket) return E_POINTER;
  SchemaDocument doc(ticket, u"PrintTicket");
  if (FAILED(doc.Status())) return doc.Status();
  TicketJobScope scope(dev, doc.Prefixes());
  return AppendToDocument(ticket, doc, "PrintTicket", nullptr,
                          [&] { return BuildTicketJobContent(ModelCommandFile(), scope.job); });
}

HRESULT RewriteTicketJobValues(IXMLDOMDocument2* ticket, PDEVOBJ dev, DWORD flags) {
  if (!dev || !ticket) return E_POINTER;
  SchemaDocument doc(ticket, u"PrintTicket");
  if (FAILED(doc.Status())) return doc.Status();
  const std::vector<RewritePattern> patterns = CollectRewritePatterns(ModelCommandFile(), doc.Prefixes(), flags);
  // The document event works on the job the UI plug-in is starting: its
  // identity and credentials, not the per-page list.
  PrinterNamesOfCall names(dev->hPrinter);
  OemPdev* p = PdevOf(dev);
  if (p && dev->hPrinter) FindCurrentSpoolJob(p, dev->hPrinter);
  PjlJobCipher cipher;
  PjlInterimRecord interim;
  PjlJobValues values = RenderJobValues(dev, &cipher, &interim, true);
  TicketJob job;
  job.job = &values;
  job.prefixes = &doc.Prefixes();
  job.languageCode = LanguageCode();
  job.xpsJobId = dev->hPrinter ? ReadJobIdHandoff(dev->hPrinter) : std::string();
  const HRESULT hr = AppendToDocument(ticket, doc, "PrintTicket", &patterns,
                                      [&] { return BuildDocEventContent(ModelCommandFile(), job, flags); });
  CleanseJobValues(&values, &cipher);
  return hr;
}

HRESULT BuildPrintCapabilities(IXMLDOMDocument2* capabilities, HANDLE printer) {
  if (!capabilities) return E_POINTER;
  SchemaDocument doc(capabilities, u"PrintCapabilities");
  if (FAILED(doc.Status())) return doc.Status();
  // The device feature model of this call, read from the driver
  // directory's model file.
  ptprov::DeviceModel model;
  CapabilityResolver resolver(doc.Prefixes(), ModelCommandFile(), &model, printer, g_pModelTable);
  const int editLines = g_pModelTable ? g_pModelTable->nPPSLVEditLines : 0;
  return AppendToDocument(capabilities, doc, "PrintCapabilities", nullptr,
                          [&] { return BuildCapabilitiesContent(ModelCommandFile(), resolver, editLines); });
}

}  // namespace zemra::vista

using namespace zemra::vista;

ZEMRA_EXPORT HRESULT DeletePrintTicket(IXMLDOMDocument2* ticket) { return RemovePrivateTicketFeatures(ticket); }

ZEMRA_EXPORT HRESULT DeleteCapabilities(IXMLDOMDocument2* capabilities) {
  return RemovePrivateCapabilityFeatures(capabilities);
}

ZEMRA_EXPORT int OutputPJL_StartCommand(PDEVOBJ dev, DWORD_PTR, IXMLDOMDocument2* ticket) {
  return SUCCEEDED(WriteTicketJobContent(dev, ticket)) ? 1 : 0;
}

ZEMRA_EXPORT HRESULT OutputPJL_WPFDocEvent(IXMLDOMDocument2* ticket, PDEVOBJ dev, DWORD flags) {
  return RewriteTicketJobValues(ticket, dev, flags);
}

ZEMRA_EXPORT HRESULT OutputPC_StartCommand(IXMLDOMDocument2* capabilities, HANDLE printer) {
  return BuildPrintCapabilities(capabilities, printer);
}
