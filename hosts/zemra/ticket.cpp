// zemra ticket: the print-ticket provider's documents, asked for as the
// print system asks: the provider created by the class factory of the
// driver's Vista UI plug-in and bound to the printer, on the DEVMODE the
// driver keeps for it.
//   zemra ticket caps <printer>   prints the print capabilities document
//   zemra ticket get <printer>    prints the printer's settings as a print
//                                 ticket
//   zemra ticket set <printer> <ticket.xml>
//                                 validates a ticket, takes it into the
//                                 printer's settings through the provider
//                                 and the driver, stores them and reports
//                                 what of the ticket was taken; a ticket
//                                 that is no print ticket stores nothing
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "com_ref.h"
#include "command.h"
#include "core/text.h"
#include "driver_settings.h"
#include "plat/com.h"
#include "plat/spooler.h"
#include "print_schema_ns.h"
#include "printer_ticket.h"
#include "ticket_items.h"
#include "value_text.h"

namespace zemra {
namespace {

using ptprov::Bstr;
using ptprov::ComRef;
using ptprov::TicketItem;
using ptprov::TicketItems;

constexpr char kHelp[] =
    "usage: zemra ticket caps <printer>\n"
    "       zemra ticket get <printer>\n"
    "       zemra ticket set <printer> <ticket.xml>\n"
    "caps prints the print capabilities the printer's driver declares, get the printer's settings as\n"
    "a print ticket, set validates a ticket, takes it into the printer's settings and reports what\n"
    "was taken, what the validation resolved and what was not taken\n"
    "example: zemra ticket get p1 > ticket.xml && zemra ticket set p1 ticket.xml\n";

// The largest ticket `set` reads.
constexpr size_t kMaxTicketBytes = 1u << 20;

int Fail(const std::string& text) {
  std::fprintf(stderr, "zemra ticket: %s\n", text.c_str());
  return 1;
}

std::string Hex(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", unsigned(hr));
  return code;
}

struct Printer {
  HANDLE h = nullptr;
  ~Printer() {
    if (h) ClosePrinter(h);
  }
};

// The document's text as the platform serialises it.
std::string TextOf(IXMLDOMDocument2* doc) {
  Bstr text;
  if (FAILED(doc->get_xml(text.Out()))) return {};
  std::string xml = plat::Utf16ToUtf8(text.Text());
  if (xml.empty() || xml.back() != '\n') xml += '\n';
  return xml;
}

// Opens the printer and its provider; 0, or the exit code of the failure
// (its message printed).
int OpenProvider(const std::string& printerName, ACCESS_MASK access, Printer* p, PrinterTicketProvider* provider) {
  std::u16string name = plat::Utf8ToUtf16(printerName);
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
  if (!OpenPrinterW(name.data(), &p->h, &defaults)) return Fail(zemra::OpenPrinterFailure(printerName, GetLastError()));
  std::string why;
  if (!provider->Open(p->h, &why)) return Fail(why);
  return 0;
}

// The ticket of the settings in `dm`; 0, or the exit code of the failure.
int TicketOfSettings(PrinterTicketProvider& provider, std::vector<BYTE>& dm, OEMDEV* record, ComRef<IXMLDOMDocument2>* out) {
  HRESULT hr = NewPrintSchemaDocument(u"PrintTicket", out->Out());
  if (SUCCEEDED(hr))
    hr = provider->ConvertDevModeToPrintTicket(ULONG(dm.size()), reinterpret_cast<DEVMODEW*>(dm.data()),
                                               sizeof(OEMDEV), record, out->Get());
  if (FAILED(hr)) return Fail("the ticket could not be made (" + Hex(hr) + ")");
  return 0;
}

int Caps(const std::string& printerName) {
  Printer p;
  PrinterTicketProvider provider;
  if (int rc = OpenProvider(printerName, PRINTER_ACCESS_USE, &p, &provider)) return rc;
  ComRef<IXMLDOMDocument2> caps;
  HRESULT hr = NewPrintSchemaDocument(u"PrintCapabilities", caps.Out());
  if (SUCCEEDED(hr)) hr = provider->CompletePrintCapabilities(nullptr, caps.Get());
  if (FAILED(hr)) return Fail("the capabilities could not be built (" + Hex(hr) + ")");
  std::fputs(TextOf(caps.Get()).c_str(), stdout);
  return 0;
}

int Get(const std::string& printerName) {
  std::string xml, why;
  if (!PrinterTicket(printerName, &xml, &why)) return Fail(why);
  std::fputs(xml.c_str(), stdout);
  return 0;
}

// What an item of a ticket says: its option or its value.
std::string Said(const TicketItem& item) { return item.kind == TicketItem::Kind::kFeature ? item.option : item.value; }

const TicketItem* Counterpart(const TicketItems& in, const TicketItem& item) {
  return ptprov::FindTicketItem(in, item.kind, item.name);
}

int Set(const std::string& printerName, const std::string& path) {
  std::string xml;
  {
    std::ifstream f(path, std::ios::binary);
    if (!f) return Fail("cannot read " + path);
    // One byte past the limit: a larger ticket is refused without reading
    // all of it.
    std::vector<char> buf(kMaxTicketBytes + 1);
    f.read(buf.data(), std::streamsize(buf.size()));
    xml.assign(buf.data(), size_t(f.gcount()));
  }
  auto refuse = [](const std::string& why) { return Fail("ticket refused: " + why + "; nothing was stored"); };
  if (xml.size() > kMaxTicketBytes)
    return refuse("the ticket is larger than " + std::to_string(kMaxTicketBytes) + " bytes");
  // The ticket as the print system reads an application's: UTF-8, no DTD.
  ComRef<IXMLDOMDocument2> ticket;
  if (FAILED(NewPrintSchemaDocument(u"PrintTicket", ticket.Out()))) return Fail("no XML document");
  if (const size_t nul = xml.find('\0'); nul != std::string::npos) xml.resize(nul);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (FAILED(plat::xml::LoadXmlUtf8(ticket.Get(), xml, &loaded)) || loaded != VARIANT_TRUE) {
    std::string reason = "the ticket is not well-formed XML";
    ComRef<IXMLDOMParseError> error;
    Bstr why;
    if (SUCCEEDED(ticket->get_parseError(error.Out())) && error && SUCCEEDED(error->get_reason(why.Out())) &&
        why.Get() && *why.Get())
      reason += " (" + plat::Utf16ToUtf8(why.Text()) + ")";
    return refuse(reason);
  }
  TicketItems asked;
  if (FAILED(ptprov::ReadTicketItems(ticket.Get(), &asked))) return refuse(asked.error);

  Printer p;
  PrinterTicketProvider provider;
  if (int rc = OpenProvider(printerName, PRINTER_ALL_ACCESS, &p, &provider)) return rc;
  std::vector<BYTE> dm;
  OEMDEV* record = nullptr;
  std::string why;
  if (!ReadPrinterDevmode(p.h, &dm, &record, &why)) return Fail(why);
  // The printer's ticket as it stands: what of the given ticket asks for a
  // change, and what only carries a value along.
  ComRef<IXMLDOMDocument2> base;
  if (int rc = TicketOfSettings(provider, dm, record, &base)) return rc;
  TicketItems was;
  ptprov::ReadTicketItems(base.Get(), &was);

  // Validated first, as the print system merges and validates a ticket:
  // what the printer cannot take is resolved in the ticket itself.
  const HRESULT valid = provider->ValidatePrintTicket(ticket.Get());
  if (valid == ptprov::E_PRINTTICKET_FORMAT) return refuse("it is not a print ticket the printer can read");
  if (FAILED(valid)) return refuse("the printer's driver could not validate it (" + Hex(valid) + ")");
  TicketItems validated;
  ptprov::ReadTicketItems(ticket.Get(), &validated);
  HRESULT hr = provider->ConvertPrintTicketToDevMode(ticket.Get(), ULONG(dm.size()),
                                                     reinterpret_cast<DEVMODEW*>(dm.data()), sizeof(OEMDEV), record);
  if (FAILED(hr)) return Fail("the printer's driver could not take the ticket (" + Hex(hr) + ")");
  MirrorPublicFields(reinterpret_cast<DEVMODEW*>(dm.data()), record);
  // The driver merges the settings; what it changes is shown.
  std::vector<BYTE> merged(dm.size(), 0);
  if (DocumentPropertiesW(nullptr, p.h, nullptr, reinterpret_cast<DEVMODEW*>(merged.data()),
                          reinterpret_cast<DEVMODEW*>(dm.data()), DM_IN_BUFFER | DM_OUT_BUFFER) != IDOK)
    return Fail("the driver refused the settings; nothing was stored");
  OEMDEV* stored = FindSettingsRecord(merged);
  if (!stored) return Fail("the driver answered no settings of this model; nothing was stored");
  PRINTER_INFO_8W pi{reinterpret_cast<DEVMODEW*>(merged.data())};
  if (!SetPrinterW(p.h, 8, reinterpret_cast<LPBYTE>(&pi), 0)) return Fail("cannot store the settings");

  // What the stored settings say, as their ticket: the report compares the
  // ticket asked for, the validated one and this one, item by item.
  ComRef<IXMLDOMDocument2> after;
  if (int rc = TicketOfSettings(provider, merged, stored, &after)) return rc;
  TicketItems now;
  ptprov::ReadTicketItems(after.Get(), &now);
  int taken = 0;
  std::vector<std::string> resolved, notTaken;
  for (const TicketItem& item : asked.items) {
    if (item.reference) continue;  // a parameter's value is its ParameterInit's
    const TicketItem* v = Counterpart(validated, item);
    const TicketItem* n = Counterpart(now, item);
    const TicketItem* w = Counterpart(was, item);
    const bool asksForAChange = !w || Said(*w) != Said(item);
    if (!v || Said(*v) != Said(item)) {
      // What the ticket asked for, and what its validated form holds.
      std::string line = item.name + " (" + Said(item) + " -> " + (v ? Said(*v) : std::string("left out"));
      if (!item.problem.empty()) line += ": " + item.problem;
      resolved.push_back(line + ")");
    } else if (!asksForAChange) {
      // A value the printer's ticket holds already asks for nothing (a name
      // written from other settings follows them).
    } else if (n && Said(*n) == Said(item)) {
      ++taken;
    } else {
      notTaken.push_back(item.name + (n ? " (the settings hold " + Said(*n) + ")" : " (the printer does not offer it)"));
    }
  }
  std::printf("changed %d setting%s of \"%s\"\n", taken, taken == 1 ? "" : "s", printerName.c_str());
  for (const std::string& line : resolved) std::printf("conflict resolved: %s\n", line.c_str());
  for (const std::string& line : notTaken) std::printf("not taken: %s\n", line.c_str());
  const bool clean = valid == ptprov::S_PT_NO_CONFLICT && resolved.empty() && notTaken.empty();
  std::printf("validation: %s\n", clean ? "valid" : "conflicts resolved");
  return 0;
}

}  // namespace

PrinterTicketProvider::~PrinterTicketProvider() {
  if (provider_) provider_->Release();
  if (module_) FreeLibrary(module_);
}

bool PrinterTicketProvider::Open(HANDLE printer, std::string* why) {
  // The Vista kit's UI plug-in of the driver directory.
  WCHAR dir[MAX_PATH] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed)) {
    *why = "the spooler names no driver directory";
    return false;
  }
  std::u16string library(dir);
  if (!library.empty() && library.back() != u'/' && library.back() != u'\\') library += u'/';
  library += u"ZEMRAW_C.DLL";
  HRESULT hr = plat::com::CreateInstanceFromLibrary(library.c_str(), ptprov::CLSID_PrintTicketProvider,
                                                    ptprov::IID_IPrintTicketProvider,
                                                    reinterpret_cast<void**>(&provider_), &module_);
  if (FAILED(hr) || !provider_) {
    *why = "the printer's driver offers no print-ticket provider (" + Hex(hr) + ")";
    return false;
  }
  DWORD options = 0;
  INT count = 0;
  BSTR* namespaces = nullptr;
  hr = provider_->BindPrinter(printer, 1, &options, &count, &namespaces);
  if (namespaces) {
    for (INT i = 0; i < count; ++i) SysFreeString(namespaces[i]);
    CoTaskMemFree(namespaces);
  }
  if (FAILED(hr)) {
    *why = "the print-ticket provider refused the printer (" + Hex(hr) + ")";
    return false;
  }
  return true;
}

bool ReadPrinterDevmode(HANDLE printer, std::vector<BYTE>* dm, OEMDEV** record, std::string* why) {
  const LONG size = DocumentPropertiesW(nullptr, printer, nullptr, nullptr, nullptr, 0);
  if (size <= 0) {
    *why = "the printer's settings could not be read";
    return false;
  }
  dm->assign(size_t(size), 0);
  if (DocumentPropertiesW(nullptr, printer, nullptr, reinterpret_cast<DEVMODEW*>(dm->data()), nullptr,
                          DM_OUT_BUFFER) != IDOK) {
    *why = "the printer's settings could not be read";
    return false;
  }
  *record = FindSettingsRecord(*dm);
  if (!*record) {
    *why = "the printer's driver keeps no settings of this model";
    return false;
  }
  return true;
}

HRESULT NewPrintSchemaDocument(const char16_t* root, IXMLDOMDocument2** out) {
  ComRef<IXMLDOMDocument2> doc;
  HRESULT hr = CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                                reinterpret_cast<void**>(doc.Out()));
  if (FAILED(hr)) return hr;
  const std::u16string xml = u"<psf:" + std::u16string(root) + u" xmlns:psf='" + kPrintSchemaFrameworkNamespace +
                             u"' xmlns:psk='" + kPrintSchemaKeywordsNamespace + u"' xmlns:xsd='" +
                             kXmlSchemaNamespace + u"' xmlns:xsi='" + kXmlSchemaInstanceNamespace +
                             u"' version='1'/>";
  Bstr text(xml.c_str());
  VARIANT_BOOL ok = VARIANT_FALSE;
  hr = doc->loadXML(text.Get(), &ok);
  if (FAILED(hr)) return hr;
  if (ok != VARIANT_TRUE) return E_FAIL;
  *out = doc.Detach();
  return S_OK;
}

bool PrinterTicket(const std::string& printerName, std::string* xml, std::string* error) {
  Printer p;
  std::u16string name = plat::Utf8ToUtf16(printerName);
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  if (!OpenPrinterW(name.data(), &p.h, &defaults)) {
    *error = zemra::OpenPrinterFailure(printerName, GetLastError());
    return false;
  }
  PrinterTicketProvider provider;
  std::vector<BYTE> dm;
  OEMDEV* record = nullptr;
  if (!provider.Open(p.h, error) || !ReadPrinterDevmode(p.h, &dm, &record, error)) return false;
  ComRef<IXMLDOMDocument2> ticket;
  HRESULT hr = NewPrintSchemaDocument(u"PrintTicket", ticket.Out());
  if (SUCCEEDED(hr))
    hr = provider->ConvertDevModeToPrintTicket(ULONG(dm.size()), reinterpret_cast<DEVMODEW*>(dm.data()),
                                               sizeof(OEMDEV), record, ticket.Get());
  if (FAILED(hr)) {
    *error = "the ticket of " + printerName + " could not be made (" + Hex(hr) + ")";
    return false;
  }
  *xml = TextOf(ticket.Get());
  return true;
}

namespace {

Command cmd("ticket", "the print-ticket provider's documents (caps, get, set)", kHelp,
            [](const std::vector<std::string>& args) {
              if (args.size() == 2 && args[0] == "caps") return Caps(args[1]);
              if (args.size() == 2 && args[0] == "get") return Get(args[1]);
              if (args.size() == 3 && args[0] == "set") return Set(args[1], args[2]);
              for (const std::string& a : args)
                if (a.rfind("--", 0) == 0) return BadArguments("ticket", "unknown option '" + a + "'");
              if (!args.empty() && args[0] != "caps" && args[0] != "get" && args[0] != "set")
                return BadArguments("ticket", "unknown action '" + args[0] + "' (caps, get or set)");
              return Usage("ticket");
            });

}  // namespace
}  // namespace zemra
