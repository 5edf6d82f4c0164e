// zemra ticket: the print-ticket provider's documents.
//   zemra ticket caps <printer>   prints the print capabilities document
//                                 that the provider builds from the model
//                                 data of the printer's driver
#include <cstdio>
#include <string>
#include <vector>

#include "com_ref.h"
#include "command.h"
#include "device_model.h"
#include "model_capabilities.h"
#include "plat/spooler.h"
#include "core/text.h"
#include "print_schema_document.h"

namespace {

using namespace zemra::ptprov;

int Usage() {
  std::fprintf(stderr, "usage: zemra ticket caps <printer>\n");
  return 2;
}

int Caps(const std::string& printerName) {
  const std::u16string printer = plat::Utf8ToUtf16(printerName);
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) {
    std::fprintf(stderr, "zemra ticket: no printer %s\n", printerName.c_str());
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
      hr = AddModelCapabilities(&model, &caps);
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

zemra::Command cmd("ticket", "the print-ticket provider's documents (caps)", [](const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "caps") return Caps(args[1]);
  return Usage();
});

}  // namespace
