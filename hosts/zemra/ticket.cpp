// zemra ticket: the print-ticket provider's documents.
//   zemra ticket caps <printer>   prints the print capabilities document
//                                 that the provider builds from the model
//                                 data of the printer's driver
//   zemra ticket get <printer>    prints the printer's settings as a print
//                                 ticket
//   zemra ticket set <printer> <ticket.xml>
//                                 merges a ticket into the printer's
//                                 settings through its driver and stores
//                                 them; a refused ticket stores nothing
#include <cstdio>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "com_ref.h"
#include "command.h"
#include "device_model.h"
#include "devmode_ticket.h"
#include "driver_settings.h"
#include "model_capabilities.h"
#include "plat/spooler.h"
#include "core/text.h"
#include "print_schema_document.h"
#include "printer_ticket.h"
#include "value_text.h"

namespace {

using namespace zemra::ptprov;

constexpr char kHelp[] =
    "usage: zemra ticket caps <printer>\n"
    "       zemra ticket get <printer>\n"
    "       zemra ticket set <printer> <ticket.xml>\n"
    "caps prints the print capabilities the printer's model offers, get the printer's settings as\n"
    "a print ticket, set merges a ticket into the printer's settings and prints the validation\n"
    "example: zemra ticket get p1 > ticket.xml && zemra ticket set p1 ticket.xml\n";

int Usage() { return zemra::Usage("ticket"); }

int Caps(const std::string& printerName) {
  const std::u16string printer = plat::Utf8ToUtf16(printerName);
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) {
    std::fprintf(stderr, "zemra ticket: %s\n", zemra::OpenPrinterFailure(printerName, GetLastError()).c_str());
    return 1;
  }
  DeviceModel model;
  if (!model.HasModelFile()) {
    ClosePrinter(h);
    std::fprintf(stderr, "zemra ticket: the model data of %s cannot be read\n", printerName.c_str());
    return 1;
  }
  ComRef<IXMLDOMDocument2> doc;
  HRESULT hr = CreateEmptyCapabilities(doc.Out());
  std::string xml;
  if (SUCCEEDED(hr)) {
    try {
      PrintCapabilitiesDocument caps(doc.Get());
      const TicketPrinter printerLists{h, PrinterKeyPath(h)};
      hr = AddModelCapabilities(&model, &caps, nullptr, &printerLists);
    } catch (const zemra::CXDException& e) {
      hr = e.hr;
    }
  }
  ClosePrinter(h);
  if (SUCCEEDED(hr)) {
    Bstr text;
    hr = doc->get_xml(text.Out());
    if (SUCCEEDED(hr)) xml = plat::Utf16ToUtf8(text.Text());
  }
  if (FAILED(hr)) {
    std::fprintf(stderr, "zemra ticket: the capabilities could not be built (0x%08X)\n", unsigned(hr));
    return 1;
  }
  std::fputs(xml.c_str(), stdout);
  if (xml.empty() || xml.back() != '\n') std::fputc('\n', stdout);
  return 0;
}

struct Printer {
  HANDLE h = nullptr;
  ~Printer() {
    if (h) ClosePrinter(h);
  }
};

int Fail(const std::string& text) {
  std::fprintf(stderr, "zemra ticket: %s\n", text.c_str());
  return 1;
}

// Opens the printer, reads its settings through the driver and loads the
// vocabulary of its model. 0, or the exit code of the failure.
int OpenSettings(const std::string& printerName, bool write, Printer* p, std::vector<BYTE>* dm,
                 TicketVocabulary* vocabulary, PublicFeatureMap* publicMap = nullptr) {
  std::u16string name = plat::Utf8ToUtf16(printerName);
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, ACCESS_MASK(write ? PRINTER_ALL_ACCESS : PRINTER_ACCESS_USE)};
  if (!OpenPrinterW(name.data(), &p->h, &defaults)) return Fail(zemra::OpenPrinterFailure(printerName, GetLastError()));
  const LONG size = DocumentPropertiesW(nullptr, p->h, nullptr, nullptr, nullptr, 0);
  if (size <= 0) return Fail("the settings of " + printerName + " could not be read");
  dm->assign(size_t(size), 0);
  if (DocumentPropertiesW(nullptr, p->h, nullptr, reinterpret_cast<DEVMODEW*>(dm->data()), nullptr,
                          DM_OUT_BUFFER) != IDOK)
    return Fail("the settings of " + printerName + " could not be read");
  if (!zemra::FindSettingsRecord(*dm)) return Fail("the driver of " + printerName + " keeps no settings of this model");
  DeviceModel model;
  if (!model.HasModelFile()) return Fail("the model data of " + printerName + " cannot be read");
  if (FAILED(vocabulary->Load(&model))) return Fail("the model's vocabulary could not be read");
  if (publicMap) publicMap->Load(ModelCommandFilePath(), &model);
  return 0;
}

// The ticket of the printer's settings; 0, or the exit code of the failure
// (its message printed).
int BuildPrinterTicket(const std::string& printerName, std::string* xml) {
  Printer p;
  std::vector<BYTE> dm;
  TicketVocabulary vocabulary;
  if (int rc = OpenSettings(printerName, false, &p, &dm, &vocabulary)) return rc;
  const TicketPrinter printer{p.h, PrinterKeyPath(p.h)};
  HRESULT hr = BuildTicketFromSettings(vocabulary, *zemra::FindSettingsRecord(dm), xml, &printer,
                                       reinterpret_cast<const DEVMODEW*>(dm.data()));
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", unsigned(hr));
    return Fail(std::string("the ticket could not be built (") + code + ")");
  }
  return 0;
}

int Get(const std::string& printerName) {
  std::string xml;
  if (int rc = BuildPrinterTicket(printerName, &xml)) return rc;
  std::fputs(xml.c_str(), stdout);
  if (xml.empty() || xml.back() != '\n') std::fputc('\n', stdout);
  return 0;
}

int Set(const std::string& printerName, const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return Fail("cannot read " + path);
  std::string xml;
  {
    // Read one byte past the limit so that a larger ticket is refused
    // without reading all of it.
    std::vector<char> buf(kMaxTicketBytes + 1);
    f.read(buf.data(), std::streamsize(buf.size()));
    xml.assign(buf.data(), size_t(f.gcount()));
  }
  Printer p;
  std::vector<BYTE> dm;
  TicketVocabulary vocabulary;
  PublicFeatureMap publicMap;
  if (int rc = OpenSettings(printerName, true, &p, &dm, &vocabulary, &publicMap)) return rc;
  OEMDEV* s = zemra::FindSettingsRecord(dm);
  TicketMergeResult result;
  HRESULT hr = MergeTicketIntoSettings(vocabulary, xml, s, &result, &publicMap);
  if (FAILED(hr)) return Fail("ticket refused: " + (result.error.empty() ? std::string("it cannot be read") : result.error) +
                              "; nothing was stored");
  s->dwChecksum = ComputeSettingsChecksum(s);
  zemra::MirrorPublicFields(reinterpret_cast<DEVMODEW*>(dm.data()), s);
  // The driver merges and validates the settings; what it changes is shown.
  std::vector<BYTE> merged(dm.size(), 0);
  if (DocumentPropertiesW(nullptr, p.h, nullptr, reinterpret_cast<DEVMODEW*>(merged.data()),
                          reinterpret_cast<DEVMODEW*>(dm.data()), DM_IN_BUFFER | DM_OUT_BUFFER) != IDOK)
    return Fail("the driver refused the settings; nothing was stored");
  OEMDEV* m = zemra::FindSettingsRecord(merged);
  if (!m) return Fail("the driver answered no settings of this model; nothing was stored");
  // The driver's validation: every name whose value it changed.
  std::vector<std::string> changed;
  for (const TicketVocabulary::Entry& e : vocabulary.Entries()) {
    if (std::memcmp(reinterpret_cast<const BYTE*>(s) + e.offset, reinterpret_cast<const BYTE*>(m) + e.offset,
                    e.size) != 0)
      changed.push_back(e.name);
  }
  PRINTER_INFO_8W pi{reinterpret_cast<DEVMODEW*>(merged.data())};
  if (!SetPrinterW(p.h, 8, reinterpret_cast<LPBYTE>(&pi), 0)) return Fail("cannot store the settings");
  std::printf("stored %d setting%s of \"%s\"\n", result.applied, result.applied == 1 ? "" : "s",
              printerName.c_str());
  for (const std::string& n : result.ignored) std::printf("ignored: %s (the model does not offer it)\n", n.c_str());
  for (const std::string& n : result.mapped) std::printf("from the public features: %s\n", n.c_str());
  for (const std::string& n : result.conflicts)
    std::printf("conflict resolved: %s (the public choice is taken)\n", n.c_str());
  for (const std::string& n : changed) std::printf("adjusted by the driver: %s\n", n.c_str());
  std::printf("validation: %s\n", changed.empty() && result.conflicts.empty() ? "valid" : "conflicts resolved");
  return 0;
}

}  // namespace

bool zemra::PrinterTicket(const std::string& printerName, std::string* xml, std::string* error) {
  // The failure's message is printed where it happens.
  if (BuildPrinterTicket(printerName, xml) == 0) return true;
  if (error) *error = "the ticket of " + printerName + " could not be made";
  return false;
}

namespace {

zemra::Command cmd("ticket", "the print-ticket provider's documents (caps, get, set)", kHelp, [](const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "caps") return Caps(args[1]);
  if (args.size() == 2 && args[0] == "get") return Get(args[1]);
  if (args.size() == 3 && args[0] == "set") return Set(args[1], args[2]);
  for (const std::string& a : args)
    if (a.rfind("--", 0) == 0) return zemra::BadArguments("ticket", "unknown option '" + a + "'");
  if (!args.empty() && args[0] != "caps" && args[0] != "get" && args[0] != "set")
    return zemra::BadArguments("ticket", "unknown action '" + args[0] + "' (caps, get or set)");
  return Usage();
});

}  // namespace
