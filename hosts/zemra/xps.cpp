// zemra xps: runs an XPS document through a chain of the package's filters.
//   zemra xps --filters addpt,cleanup [--ticket t.xml] [--printer NAME]
//             [--job ID] in.xps out.xps
// The filters are loaded from the driver directory. With --printer the job
// runs for that printer: without --job a spool job named after the input
// file is made for it, and without --ticket the printer's stored settings,
// as a print ticket, are the job's ticket wherever the document carries
// none of its own (so its N-up, booklet and other settings drive the
// filters).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "core/text.h"
#include "pipeline.h"
#include "plat/security.h"
#include "plat/spooler.h"
#include "printer_ticket.h"

namespace {

constexpr char kHelp[] =
    "usage: zemra xps --filters NAME[,NAME...] [--ticket TICKET.xml] [--printer NAME] [--job ID]\n"
    "                 IN.xps OUT.xps\n"
    "  --filters NAMES  the filters to run, in order: layout formc formp black blank pattern cleanup addpt\n"
    "  --ticket FILE    the job's print ticket\n"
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
    options.userTicket = ss.str();
  }

  HANDLE hPrinter = nullptr;
  bool ownJob = false;
  if (!printer.empty()) {
    std::u16string wname = plat::Utf8ToUtf16(printer);
    if (!OpenPrinterW(wname.c_str(), &hPrinter, nullptr)) {
      std::fprintf(stderr, "zemra xps: no printer '%s'\n", printer.c_str());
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
    if (jobId < 0) {
      std::u16string doc = plat::Utf8ToUtf16(std::filesystem::path(options.input).filename().string());
      std::u16string type = u"XPS_PASS";
      DOC_INFO_1W di{doc.data(), nullptr, type.data()};
      DWORD id = StartDocPrinterW(hPrinter, 1, reinterpret_cast<LPBYTE>(&di));
      if (!id) {
        std::fprintf(stderr, "zemra xps: cannot start a job on '%s'\n", printer.c_str());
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
