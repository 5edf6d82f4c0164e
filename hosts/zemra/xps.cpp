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
#include <map>
#include <set>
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

// Public layout keywords of an application's ticket that the driver's
// provider leaves alone: pages per sheet (with their order), duplex, booklet
// binding and custom scaling. Each is written as the private feature the
// filters read, in place of a private one it contradicts, before the
// provider reads the ticket. The ticket's text comes back in *text; false
// when the ticket has none of them (or is no ticket).
bool MapPublicLayout(IXMLDOMDocument2* doc, std::string* text) {
  using zemra::ptprov::ComRef;
  constexpr char16_t kFramework[] = u"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
  constexpr char16_t kKeywords[] = u"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords";
  constexpr char16_t kDevmode[] = u"http://schemas.orventa.com/windows/printing/printschema/Devmode";
  auto bstr = [](const std::u16string& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); };
  auto textOf = [](IXMLDOMNode* n) {
    BSTR t = nullptr;
    std::u16string s;
    if (n && SUCCEEDED(n->get_text(&t)) && t) s = plat::WView(t);
    SysFreeString(t);
    return s;
  };
  ComRef<IXMLDOMElement> root;
  if (FAILED(doc->get_documentElement(root.Out())) || !root) return false;
  // The prefixes the root declares, by namespace.
  std::map<std::u16string, std::u16string> prefixOf;
  std::set<std::u16string> prefixes;
  {
    ComRef<IXMLDOMNamedNodeMap> attrs;
    LONG count = 0;
    if (SUCCEEDED(root->get_attributes(attrs.Out())) && attrs) attrs->get_length(&count);
    for (LONG i = 0; i < count; ++i) {
      ComRef<IXMLDOMNode> a;
      BSTR name = nullptr;
      if (FAILED(attrs->get_item(i, a.Out())) || !a || FAILED(a->get_nodeName(&name)) || !name) continue;
      std::u16string n(plat::WView(name));
      SysFreeString(name);
      if (n.rfind(u"xmlns:", 0) != 0) continue;
      prefixes.insert(n.substr(6));
      prefixOf.emplace(textOf(a.Get()), n.substr(6));
    }
  }
  if (!prefixOf.count(kFramework) || !prefixOf.count(kKeywords)) return false;
  const std::u16string f = prefixOf[kFramework], k = prefixOf[kKeywords];
  std::u16string d = prefixOf.count(kDevmode) ? prefixOf[kDevmode] : u"";
  const bool declareDevmode = d.empty();
  if (declareDevmode) {
    d = u"qzdm";
    for (unsigned n = 0; prefixes.count(d) && n <= 0xFFFF; ++n) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "ns%04X", n);
      d = plat::Utf8ToUtf16(buf);
    }
  }
  auto setProperty = [&](const char16_t* name, const std::u16string& value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = bstr(value);
    BSTR n = bstr(name);
    doc->setProperty(n, v);
    SysFreeString(n);
    VariantClear(&v);
  };
  setProperty(u"SelectionLanguage", u"XPath");
  setProperty(u"SelectionNamespaces", std::u16string(u"xmlns:f='") + kFramework + u"'");
  auto find = [&](const std::u16string& query) {
    ComRef<IXMLDOMNode> n;
    BSTR q = bstr(query);
    doc->selectSingleNode(q, n.Out());
    SysFreeString(q);
    return n;
  };
  auto top = [&](const char16_t* element, const std::u16string& name) {
    return u"/f:PrintTicket/f:" + std::u16string(element) + u"[@name='" + name + u"']";
  };
  auto optionOf = [&](const std::u16string& feature) {
    ComRef<IXMLDOMNode> o = find(feature + u"/f:Option/@name");
    std::u16string v = textOf(o.Get());
    return v.rfind(k + u":", 0) == 0 ? v.substr(k.size() + 1) : std::u16string();
  };
  auto drop = [&](const char16_t* element, const std::u16string& name) {
    ComRef<IXMLDOMNode> n = find(top(element, d + u":" + name));
    ComRef<IXMLDOMNode> parent, removed;
    if (n && SUCCEEDED(n->get_parentNode(parent.Out())) && parent) parent->removeChild(n.Get(), removed.Out());
  };
  auto feature = [&](const std::u16string& name, const std::u16string& option, const std::u16string& inner = u"") {
    return u"<" + f + u":Feature name=\"" + d + u":" + name + u"\"><" + f + u":Option name=\"" + d + u":" + option +
           u"\"/>" + inner + u"</" + f + u":Feature>";
  };
  std::u16string added;
  // Pages per sheet, and the direction the pages take on the sheet.
  for (const char16_t* name : {u"JobNUpAllDocumentsContiguously", u"DocumentNUp"}) {
    std::u16string nup = top(u"Feature", k + u":" + name);
    ComRef<IXMLDOMNode> pages = find(nup + u"/f:Option/f:ScoredProperty[@name='" + k + u":PagesPerSheet']/f:Value");
    if (!pages) continue;
    const std::u16string n = textOf(pages.Get());
    static const char16_t* const kTypes[] = {u"2", u"4", u"6", u"9", u"16"};
    bool known = n == u"1";
    for (const char16_t* t : kTypes) known = known || n == t;
    if (!known) break;  // a count the device has no layout for
    drop(u"Feature", u"PageQZdmNin1");
    if (n == u"1") {
      added += feature(u"PageQZdmNin1", u"OFF");
      break;
    }
    const std::u16string direction = optionOf(nup + u"/f:Feature[@name='" + k + u":PresentationDirection']");
    const bool fromRight = direction == u"LeftBottom" || direction == u"BottomLeft";
    const bool byColumns = direction == u"BottomRight" || direction == u"BottomLeft";
    std::u16string order = n == u"2" ? (fromRight ? u"RightToLeft" : u"LeftToRight")
                                      : std::u16string(fromRight ? u"UpperRight_" : u"UpperLeft_") +
                                            (byColumns ? u"Columns" : u"Rows");
    added += feature(u"PageQZdmNin1", u"ON",
                     feature(u"PageQZdmNin1Type", n + u"in1") + feature(u"PageQZdmNin1OrderType", order));
    break;
  }
  // Booklet binding, else two-sided or one-sided printing.
  std::u16string sides;
  for (const char16_t* name : {u"JobBindAllDocuments", u"DocumentBinding"})
    if (optionOf(top(u"Feature", k + u":" + name)) == u"Booklet") sides = u"Booklet";
  for (const char16_t* name : {u"JobDuplexAllDocumentsContiguously", u"DocumentDuplex"}) {
    std::u16string o = optionOf(top(u"Feature", k + u":" + name));
    if (sides.empty() && (o == u"TwoSidedLongEdge" || o == u"TwoSidedShortEdge")) sides = u"Duplex";
    if (sides.empty() && o == u"OneSided") sides = u"Simplex";
  }
  if (!sides.empty()) {
    drop(u"Feature", u"PageQZdmDuplexType");
    added += feature(u"PageQZdmDuplexType", sides);
  }
  // A scale the same across and down.
  if (optionOf(top(u"Feature", k + u":PageScaling")) == u"CustomSquare") {
    const std::u16string percent = textOf(find(top(u"ParameterInit", k + u":PageScalingScale") + u"/f:Value").Get());
    if (!percent.empty() && percent.find_first_not_of(u"0123456789") == std::u16string::npos && percent.size() <= 4) {
      drop(u"Feature", u"PageQZdmScaling");
      drop(u"ParameterInit", u"PageQZdmScalingScaleRef");
      added += feature(u"PageQZdmScaling", u"Manual",
                       u"<" + f + u":Feature name=\"" + d + u":PageQZdmScalingScale\"><" + f + u":Option><" + f +
                           u":ScoredProperty name=\"" + d + u":Ref\"><" + f + u":ParameterRef name=\"" + d +
                           u":PageQZdmScalingScaleRef\"/></" + f + u":ScoredProperty></" + f + u":Option></" + f +
                           u":Feature>") +
               u"<" + f + u":ParameterInit name=\"" + d + u":PageQZdmScalingScaleRef\"><" + f +
               u":Value xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               u"xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xsi:type=\"xsd:integer\">" +
               percent + u"</" + f + u":Value></" + f + u":ParameterInit>";
    }
  }
  if (added.empty()) return false;
  BSTR xml = nullptr;
  if (FAILED(doc->get_xml(&xml)) || !xml) return false;
  std::u16string t(plat::WView(xml));
  SysFreeString(xml);
  const std::u16string close = u"</" + f + u":PrintTicket>";
  const size_t start = t.find(u"<" + f + u":PrintTicket"), end = t.rfind(close);
  const size_t tagEnd = start == std::u16string::npos ? start : t.find(u'>', start);
  if (tagEnd == std::u16string::npos || end == std::u16string::npos || end < tagEnd) return false;
  t.insert(end, added);
  if (declareDevmode) t.insert(tagEnd, u" xmlns:" + d + u"=\"" + kDevmode + u"\"");
  *text = plat::Utf16ToUtf8(t);
  return true;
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
      std::string mapped;
      if (SUCCEEDED(hr) && loaded == VARIANT_TRUE && MapPublicLayout(doc.Get(), &mapped)) {
        text = plat::Utf8ToUtf16(mapped);
        b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        hr = doc->loadXML(b, &loaded);
        SysFreeString(b);
      }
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
