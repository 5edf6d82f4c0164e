/*
 * Prints a document by converting it to an XPS package, running that through the driver's filters
 * and writing the result to the spooler as one job. PrintThroughXps sets the order: the ticket is
 * built before the job starts, PrintStart then needs the job id, and the filters need the ticket
 * as the driver left it. Input and output packages live in a JobFolder that lasts for the call.
 * Once the job has started, failures go through one lambda that aborts a job the spooler still
 * holds.
 */
#include "print_xps.h"

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

// The provider's header first: its registry names define what the security
// header leaves alone when already defined.
#include "print_ticket_provider.h"

#include "com_ref.h"
#include "core/text.h"
#include "driver_settings.h"
#include "pipeline.h"
#include "plat/com.h"
#include "plat/drvui.h"
#include "plat/kernel.h"
#include "plat/msxml.h"
#include "plat/security.h"
#include "plugin_loader.h"
#include "render_host.h"

namespace zemra {
namespace {

using ptprov::ComRef;

// The filters of the Vista kit's print path, in its order. The private
// ticket content stays: it carries the job's values to the device.
constexpr const char* kFilters[] = {"layout", "formc", "formp", "black", "blank", "pattern", "addpt"};

// The XPS path's document events after the document sequence and after its
// ticket.
constexpr int kSequencePost = 6, kSequenceTicketPost = 12;

std::string Hex(HRESULT hr) {
  char code[16];
  // Two characters of prefix, eight digits and the terminator make 11, so 16 is enough; E_FAIL
  // prints as 0x80004005.
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  return code;
}

// A folder of this job's own, removed with everything in it.
class JobFolder {
 public:
  JobFolder() {
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / "zemra-xps-XXXXXX").string();
    // mkdtemp replaces the X's inside tmpl's own buffer, so tmpl holds the real name afterwards.
    // On failure path_ stays empty, which is the caller's only sign of it.
    if (!ec && mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~JobFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the folder while the other object still used it.
  JobFolder(const JobFolder&) = delete;
  JobFolder& operator=(const JobFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The job's print ticket: the job's settings written by the driver's
// print-ticket provider into an empty ticket, with the XML declaration the
// print system's ticket carries.
bool JobTicket(HANDLE printer, const std::u16string& uiPlugin, std::vector<BYTE> dm, std::string* ticket,
               std::string* why) {
  ptprov::IPrintTicketProvider* raw = nullptr;
  HMODULE module = nullptr;
  HRESULT hr = plat::com::CreateInstanceFromLibrary(uiPlugin.c_str(), ptprov::CLSID_PrintTicketProvider,
                                                    ptprov::IID_IPrintTicketProvider, reinterpret_cast<void**>(&raw),
                                                    &module);
  if (FAILED(hr) || !raw) {
    *why = "the printer's driver offers no print-ticket provider (" + Hex(hr) + ")";
    return false;
  }
  bool ok = false;
  {
    // The inner scope ends the provider's lifetime before FreeLibrary below, since releasing it
    // runs code inside that module.
    ComRef<ptprov::IPrintTicketProvider> provider;
    *provider.Out() = raw;
    DWORD options = 0;
    INT count = 0;
    BSTR* namespaces = nullptr;
    hr = provider->BindPrinter(printer, 1, &options, &count, &namespaces);
    // The names are not used, but the caller owns both the strings and the array. They are freed
    // before hr is looked at, so a failed bind is covered too.
    if (namespaces) {
      for (INT i = 0; i < count; ++i) SysFreeString(namespaces[i]);
      CoTaskMemFree(namespaces);
    }
    // dm is this function's own copy, so whatever the provider does through the mutable pointers
    // leaves the caller's devmode alone.
    OEMDEV* record = FindSettingsRecord(dm);
    ComRef<IXMLDOMDocument2> doc;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (FAILED(hr)) {
      *why = "the provider refused the printer (" + Hex(hr) + ")";
    } else if (!record) {
      *why = "the job's settings could not be read";
    } else if (FAILED(hr = CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                                            reinterpret_cast<void**>(doc.Out())))) {
      *why = "no XML document (" + Hex(hr) + ")";
    } else {
      BSTR empty = SysAllocString(
          u"<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
          u"version=\"1\"/>");
      // Malformed XML can come back as S_FALSE, which FAILED does not catch, so loaded is tested
      // as well.
      hr = doc->loadXML(empty, &loaded);
      SysFreeString(empty);
      BSTR xml = nullptr;
      if (FAILED(hr) || loaded != VARIANT_TRUE) {
        *why = "no empty ticket (" + Hex(hr) + ")";
      } else if (FAILED(hr = provider->ConvertDevModeToPrintTicket(ULONG(dm.size()), reinterpret_cast<DEVMODEW*>(dm.data()),
                                                                   sizeof(OEMDEV), record, doc.Get()))) {
        *why = "the provider could not write the job's ticket (" + Hex(hr) + ")";
      } else if (FAILED(hr = doc->get_xml(&xml)) || !xml) {
        *why = "the job's ticket could not be written (" + Hex(hr) + ")";
      } else {
        *ticket = plat::Utf16ToUtf8(plat::WView(xml));
        if (ticket->compare(0, 2, "<?") != 0) ticket->insert(0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
        ok = true;
      }
      // SysFreeString accepts null, so this one call serves the branches that never filled xml.
      SysFreeString(xml);
    }
  }
  FreeLibrary(module);
  return ok;
}

// Print start on the XPS path: the job's ticket goes to the driver with the
// job's id before the document sequence is added, and the driver's answer
// (its prompts taken, its values rewritten) is the job's ticket.
void PrintStart(psdriver::DocumentEvents& events, DWORD jobId, std::string* ticket) {
  static constexpr char16_t kJob[] = u"JobIdentifier", kTicket[] = u"PrintTicket";
  PrintNamedProperty properties[2] = {};
  properties[0].propertyName = const_cast<WCHAR*>(kJob);
  properties[0].propertyValue.ePropertyType = kPropertyTypeInt32;
  properties[0].propertyValue.value.propertyInt32 = LONG(jobId);
  properties[1].propertyName = const_cast<WCHAR*>(kTicket);
  properties[1].propertyValue.ePropertyType = kPropertyTypeBuffer;
  // The blob points straight into ticket's buffer, so ticket must not change until Fire has
  // returned.
  properties[1].propertyValue.value.propertyBlob.cbBuf = DWORD(ticket->size());
  properties[1].propertyValue.value.propertyBlob.pBuf = ticket->data();
  PrintPropertiesCollection in{2, properties};
  PrintPropertiesCollection* answer = nullptr;
  const HDC xps = reinterpret_cast<HDC>(-1);
  // The output buffer is the pointer itself, hence sizeof answer: the driver stores the address of
  // its collection there.
  events.Fire(xps, DOCUMENTEVENT_XPS_ADDFIXEDDOCUMENTSEQUENCEPRINTTICKETPRE, sizeof in, &in, sizeof answer, &answer);
  // With no answer the ticket stays as the provider wrote it.
  if (!answer) return;
  // The cap bounds the walk whatever count the driver reports: with 300, entries 0 to 255 are
  // read.
  for (ULONG i = 0; answer->propertiesCollection && i < answer->numberOfProperties && i < 256; ++i) {
    const PrintNamedProperty& p = answer->propertiesCollection[i];
    // The type is checked before the blob is read because the value is a union. If several entries
    // match, the last one wins.
    if (p.propertyName && std::u16string(p.propertyName) == kTicket &&
        p.propertyValue.ePropertyType == kPropertyTypeBuffer && p.propertyValue.value.propertyBlob.pBuf)
      ticket->assign(static_cast<const char*>(p.propertyValue.value.propertyBlob.pBuf),
                     p.propertyValue.value.propertyBlob.cbBuf);
  }
  GlobalFree(answer);
}

bool JobExists(HANDLE printer, DWORD id) {
  DWORD needed = 0;
  // The call is made with no buffer, so its result says nothing. An existing job sets needed to
  // the size it requires; an unknown id leaves it 0.
  GetJobW(printer, id, 1, nullptr, 0, &needed);
  return needed != 0;
}

}  // namespace

bool IsVistaKitPlugin(const std::u16string& uiPluginPath) {
  const std::u16string name = std::filesystem::path(uiPluginPath).filename().u16string();
  // Only the file name counts, without regard to case, so zemraw_c.dll in any folder matches.
  return lstrcmpiW(name.c_str(), u"ZEMRAW_C.DLL") == 0;
}

XpsPrintResult PrintThroughXps(const XpsPrintJob& job) {
  XpsPrintResult r;
  JobFolder folder;
  if (folder.path().empty()) {
    r.error = "cannot create a private temporary folder";
    return r;
  }
  std::string package;
  // Conversion and ticket come before StartDocPrinterW, so a failure in either leaves no job to
  // abort.
  if (!psdriver::ConvertToXpsWithGhostscript("gs", job.document, &package, &r.error)) return r;
  const std::string input = folder.path() + "/document.xps", output = folder.path() + "/job.xps";
  {
    std::ofstream out(input, std::ios::binary);
    out.write(package.data(), std::streamsize(package.size()));
    if (!out) {
      r.error = "cannot write the document's XPS package";
      return r;
    }
  }
  std::string ticket;
  if (!JobTicket(job.printer, job.uiPlugin, job.devmode, &ticket, &r.error)) return r;

  // DOC_INFO_1W takes mutable pointers, so both strings are local copies that must outlive the
  // StartDocPrinterW call.
  std::u16string name = job.documentName, type = u"XPS_PASS";
  DOC_INFO_1W di{name.data(), nullptr, type.data()};
  r.jobId = StartDocPrinterW(job.printer, 1, reinterpret_cast<LPBYTE>(&di));
  if (!r.jobId) {
    r.error = "the spooler did not start the job";
    return r;
  }
  auto fail = [&](const std::string& why) {
    // A job cancelled from outside is already gone, and then there is nothing to abort.
    if (JobExists(job.printer, r.jobId)) AbortPrinter(job.printer);
    r.error = why;
    return r;
  };
  const HDC xps = reinterpret_cast<HDC>(-1);
  psdriver::DocumentEvents events(job.printer, xps);
  PrintStart(events, r.jobId, &ticket);
  // A prompt that was refused, or a secure print nobody answered, cancels
  // the job at print start.
  if (!JobExists(job.printer, r.jobId)) return fail("the job was cancelled at print start");
  events.Fire(xps, kSequenceTicketPost);
  events.Fire(xps, DOCUMENTEVENT_XPS_ADDFIXEDDOCUMENTSEQUENCEPRE);

  xpspipe::JobOptions options;
  options.input = input;
  options.output = output;
  options.jobTicket = ticket;
  options.printerHandle = job.printer;
  options.printerName = psdriver::PrinterName(job.printer);
  options.jobId = r.jobId;
  // Filters are looked up in the folder that holds the UI plug-in.
  std::u16string dir = std::filesystem::path(job.uiPlugin).parent_path().u16string();
  for (const char* f : kFilters) {
    xpspipe::FilterSpec spec;
    // Specs are added in kFilters order, and one missing filter fails the job rather than being
    // skipped.
    if (!xpspipe::PackageFilter(f, dir, &spec)) return fail(std::string("the driver has no filter ") + f);
    options.filters.push_back(spec);
  }
  // If the token cannot be opened, the run goes ahead with the option's default. An opened one
  // must stay open until the pipeline is destroyed.
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, &token))
    options.userToken = token;
  xpspipe::JobReport report;
  HRESULT hr = E_FAIL;
  {
    xpspipe::Pipeline pipeline(options);
    hr = pipeline.Run(&report);
  }
  if (token) CloseHandle(token);
  // Notes are taken before the result is tested, so a failed run still reports them.
  r.notes = report.notes;
  if (FAILED(hr)) return fail(xpspipe::DescribeResult(hr));
  std::ifstream in(output, std::ios::binary);
  const std::string laidOut((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened also reads as empty, so this covers both cases.
  if (laidOut.empty()) return fail("the filters wrote no package");
  DWORD written = 0;
  // A short write counts as failure, even if the call itself succeeded.
  bool spooled = WritePrinter(job.printer, const_cast<char*>(laidOut.data()), DWORD(laidOut.size()), &written) &&
                 written == laidOut.size();
  // The job's pages, as the spooler counts them.
  for (int page = 0; spooled && page < report.pagesWritten; ++page)
    spooled = StartPagePrinter(job.printer) && EndPagePrinter(job.printer);
  if (!spooled) return fail("the job could not be written to the spooler");
  events.Fire(xps, kSequencePost);
  if (!EndDocPrinter(job.printer)) return fail("the spooler did not take the job");
  r.pages = report.pagesWritten;
  r.ok = true;
  return r;
}

}  // namespace zemra
