// zemra xps: runs an XPS document through a chain of the package's filters.
//   zemra xps --filters addpt,cleanup [--ticket t.xml] [--printer NAME]
//             [--job ID] in.xps out.xps
// The filters are loaded from the driver directory. With --printer the job
// runs for that printer: without --job a spool job named after the input
// file is made for it, and without --ticket the printer's stored settings,
// as a print ticket, are the job's ticket wherever the document carries
// none of its own (so its N-up, booklet and other settings drive the
// filters). A --ticket is the job's ticket in the same way; with --printer
// it goes through the printer driver's print-ticket provider first, as the
// print system gives an application's ticket to a job.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "core/text.h"
// The provider's header first: its registry names define what the security
// header leaves alone when already defined.
#include "print_ticket_provider.h"

#include "com_ref.h"
#include "driver_settings.h"
#include "pipeline.h"
#include "plat/com.h"
#include "plat/msxml.h"
#include "plat/security.h"
#include "plat/spooler.h"
#include "printer_ticket.h"
#include "value_text.h"

namespace {

constexpr char kHelp[] =
    "usage: zemra xps --filters NAME[,NAME...] [--ticket TICKET.xml] [--printer NAME] [--job ID]\n"
    "                 IN.xps OUT.xps\n"
    "  --filters NAMES  the filters to run, in order: layout formc formp black blank pattern cleanup addpt\n"
    "  --ticket FILE    the job's print ticket (with --printer, read through the driver's provider)\n"
    "  --printer NAME   run the job for this printer (its stored settings when there is no ticket)\n"
    "  --job ID         the printer's spool job the filters run for\n"
    "example: zemra xps --printer p1 --filters layout in.xps out.xps\n";

int Usage() { return zemra::Usage("xps"); }
int MissingValue(const std::string& option) { return zemra::BadArguments("xps", option + " needs a value"); }

std::u16string DriverDirectory() {
  DWORD needed = 0;
  GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed + 2);
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf.data(), static_cast<DWORD>(buf.size()), &needed))
    return u"";
  return std::u16string(reinterpret_cast<const char16_t*>(buf.data()));
}

// The print-ticket provider's class in the driver's UI library.
constexpr CLSID kProviderClass = {0x91723892, 0x45D2, 0x48E2, {0x9E, 0xC9, 0x56, 0x23, 0x79, 0xDA, 0xF9, 0x92}};

std::string Hex(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  return code;
}

// The job's ticket as the print system makes it from an application's
// ticket: the printer driver's print-ticket provider reads the ticket into
// the printer's settings and writes them back into it, so the public
// keywords the application wrote (N-up, duplex, booklet, scaling) come with
// the private features the filters read. False with the reason in *why.
bool TicketThroughProvider(HANDLE printer, const std::u16string& driverDir, const std::string& appTicket,
                           std::string* jobTicket, std::string* why) {
  using zemra::ptprov::ComRef;
  using zemra::ptprov::IPrintTicketProvider;
  std::u16string library = driverDir;
  if (!library.empty() && library.back() != u'/') library += u'/';
  library += u"ZEMRAW_C.DLL";
  HMODULE module = nullptr;
  IPrintTicketProvider* raw = nullptr;
  HRESULT hr = plat::com::CreateInstanceFromLibrary(library.c_str(), kProviderClass,
                                                    zemra::ptprov::IID_IPrintTicketProvider,
                                                    reinterpret_cast<void**>(&raw), &module);
  if (FAILED(hr) || !raw) {
    *why = "the printer's driver offers no print-ticket provider (" + Hex(hr) + ")";
    return false;
  }
  bool ok = false;
  {
    ComRef<IPrintTicketProvider> provider;
    *provider.Out() = raw;
    DWORD options = 0;
    INT count = 0;
    BSTR* namespaces = nullptr;
    hr = provider->BindPrinter(printer, 1, &options, &count, &namespaces);
    if (namespaces) {
      for (INT i = 0; i < count; ++i) SysFreeString(namespaces[i]);
      CoTaskMemFree(namespaces);
    }
    std::vector<BYTE> dm;
    const LONG size = SUCCEEDED(hr) ? DocumentPropertiesW(nullptr, printer, nullptr, nullptr, nullptr, 0) : 0;
    if (size > 0) {
      dm.assign(size_t(size), 0);
      if (DocumentPropertiesW(nullptr, printer, nullptr, reinterpret_cast<DEVMODEW*>(dm.data()), nullptr,
                              DM_OUT_BUFFER) != IDOK)
        dm.clear();
    }
    OEMDEV* record = dm.empty() ? nullptr : zemra::FindSettingsRecord(dm);
    ComRef<IXMLDOMDocument2> doc;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (FAILED(hr)) {
      *why = "the provider refused the printer (" + Hex(hr) + ")";
    } else if (!record) {
      *why = "the printer's settings could not be read";
    } else if (FAILED(hr = CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                                            reinterpret_cast<void**>(doc.Out())))) {
      *why = "no XML document (" + Hex(hr) + ")";
    } else {
      std::u16string text = plat::Utf8ToUtf16(appTicket);
      BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      hr = doc->loadXML(b, &loaded);
      SysFreeString(b);
      if (FAILED(hr) || loaded != VARIANT_TRUE) {
        *why = "the ticket is not well-formed XML, or has a DTD";
      } else if (FAILED(hr = provider->ConvertPrintTicketToDevMode(doc.Get(), static_cast<ULONG>(dm.size()),
                                                                   reinterpret_cast<DEVMODEW*>(dm.data()),
                                                                   sizeof(OEMDEV), record))) {
        *why = "the provider refused the ticket (" + Hex(hr) + ")";
      } else if (FAILED(hr = provider->ConvertDevModeToPrintTicket(static_cast<ULONG>(dm.size()),
                                                                   reinterpret_cast<DEVMODEW*>(dm.data()),
                                                                   sizeof(OEMDEV), record, doc.Get()))) {
        *why = "the provider could not write the job's ticket (" + Hex(hr) + ")";
      } else {
        BSTR xml = nullptr;
        if (SUCCEEDED(hr = doc->get_xml(&xml)) && xml) {
          *jobTicket = plat::Utf16ToUtf8(plat::WView(xml));
          ok = true;
        } else {
          *why = "the job's ticket could not be written (" + Hex(hr) + ")";
        }
        SysFreeString(xml);
      }
    }
  }
  FreeLibrary(module);
  return ok;
}

int Run(const std::vector<std::string>& args) {
  xpspipe::JobOptions options;
  std::string filters, ticketPath, printer;
  long jobId = -1;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--filters") {
      if (!value(&filters)) return MissingValue(a);
    } else if (a == "--ticket") {
      if (!value(&ticketPath)) return MissingValue(a);
    } else if (a == "--printer") {
      if (!value(&printer)) return MissingValue(a);
    } else if (a == "--job") {
      if (!value(&v)) return MissingValue(a);
      char* end = nullptr;
      jobId = std::strtol(v.c_str(), &end, 10);
      if (!end || *end || jobId <= 0) return zemra::BadArguments("xps", "--job takes a job id, not '" + v + "'");
    } else if (!a.empty() && a[0] == '-') {
      return zemra::BadArguments("xps", "unknown option '" + a + "'");
    } else {
      files.push_back(a);
    }
  }
  if (filters.empty() && files.size() == 2) return zemra::BadArguments("xps", "--filters is missing: which filters to run");
  if (files.size() != 2) return Usage();
  options.input = files[0];
  options.output = files[1];

  std::u16string dir = DriverDirectory();
  std::stringstream names(filters);
  std::string name;
  while (std::getline(names, name, ',')) {
    xpspipe::FilterSpec spec;
    if (!xpspipe::PackageFilter(name, dir, &spec)) {
      std::fprintf(stderr, "zemra xps: unknown filter '%s'\n", name.c_str());
      return 2;
    }
    options.filters.push_back(spec);
  }
  if (!ticketPath.empty()) {
    std::ifstream f(ticketPath, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "zemra xps: cannot read %s\n", ticketPath.c_str());
      return 1;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    // The application's ticket is the job's: a document without a job
    // ticket of its own gets it (through the printer's provider below).
    options.jobTicket = ss.str();
  }

  HANDLE hPrinter = nullptr;
  bool ownJob = false;
  if (!printer.empty()) {
    std::u16string wname = plat::Utf8ToUtf16(printer);
    if (!OpenPrinterW(wname.c_str(), &hPrinter, nullptr)) {
      std::fprintf(stderr, "zemra xps: %s\n", zemra::OpenPrinterFailure(printer, GetLastError()).c_str());
      return 1;
    }
    options.printerName = wname;
    options.printerHandle = hPrinter;
    std::string why;
    if (ticketPath.empty() && !zemra::PrinterTicket(printer, &options.jobTicket, &why)) {
      std::fprintf(stderr, "zemra xps: %s\n", why.c_str());
      ClosePrinter(hPrinter);
      return 1;
    }
    if (!ticketPath.empty()) {
      std::string merged;
      if (!TicketThroughProvider(hPrinter, dir, options.jobTicket, &merged, &why)) {
        std::fprintf(stderr, "zemra xps: the ticket %s cannot be given to the job: %s\n", ticketPath.c_str(),
                     why.c_str());
        ClosePrinter(hPrinter);
        return 1;
      }
      options.jobTicket = std::move(merged);
    }
    if (jobId < 0) {
      std::u16string doc = plat::Utf8ToUtf16(std::filesystem::path(options.input).filename().string());
      std::u16string type = u"XPS_PASS";
      DOC_INFO_1W di{doc.data(), nullptr, type.data()};
      DWORD id = StartDocPrinterW(hPrinter, 1, reinterpret_cast<LPBYTE>(&di));
      if (!id) {
        std::fprintf(stderr, "zemra xps: cannot start a job on '%s': %s\n", printer.c_str(),
                     zemra::ErrorText(GetLastError()).c_str());
        ClosePrinter(hPrinter);
        return 1;
      }
      jobId = id;
      ownJob = true;
    }
  }
  if (jobId > 0) options.jobId = static_cast<DWORD>(jobId);
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, &token))
    options.userToken = token;

  xpspipe::Pipeline pipeline(options);
  xpspipe::JobReport report;
  HRESULT hr = pipeline.Run(&report);
  if (ownJob) {
    if (SUCCEEDED(hr)) EndDocPrinter(hPrinter);
    else AbortPrinter(hPrinter);
  }
  if (hPrinter) ClosePrinter(hPrinter);
  if (token) CloseHandle(token);
  // What the filters did or left undone, whether the job printed or not.
  for (const std::string& note : report.notes) std::fprintf(stderr, "zemra xps: %s\n", note.c_str());
  if (!ticketPath.empty() && report.notes.empty() && SUCCEEDED(hr))
    std::fprintf(stderr, "zemra xps: no filter acted on the ticket %s%s\n", ticketPath.c_str(),
                 printer.empty() ? " (without --printer its public keywords are not turned into the driver's "
                                   "features)"
                                 : "");
  if (FAILED(hr)) {
    std::fprintf(stderr, "zemra xps: %s to %s: %s\n", options.input.c_str(), options.output.c_str(),
                 xpspipe::DescribeResult(hr).c_str());
    return 1;
  }
  std::printf("%d pages\n", report.pagesWritten);
  return 0;
}

zemra::Command cmd("xps", "run an XPS document through the package's XPS filters", kHelp, Run);

}  // namespace
