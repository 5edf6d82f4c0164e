// libFuzzer target: print tickets from an application into the print-ticket
// provider, as the print system hands them over. The provider comes from the
// Vista kit's UI plug-in through its class factory, bound to a printer of
// the sample driver in a store of its own; each input is parsed as a ticket,
// validated, merged into the printer's DEVMODE and converted back. Must end
// and never crash; a merge the provider reports done leaves a record whose
// checksum holds, and every ticket it writes parses again.
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "devmode_ticket.h"
#include "fuzz_target.h"
#include "oemdev.h"
#include "plat/com.h"
#include "plat/kernel.h"
#include "plat/msxml.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "print_schema_ns.h"
#include "print_ticket_provider.h"

namespace {

using zemra::ptprov::IPrintTicketProvider;

HANDLE g_printer = nullptr;
IPrintTicketProvider* g_provider = nullptr;
std::vector<BYTE> g_devmode;  // the printer's DEVMODE as its driver gives it
size_t g_recordAt = 0;        // where the private record sits in it

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

IXMLDOMDocument2* NewDocument() {
  IXMLDOMDocument2* doc = nullptr;
  if (CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                       reinterpret_cast<void**>(&doc)) != S_OK)
    fuzztarget::Fail("no XML document");
  return doc;
}

bool Load(IXMLDOMDocument2* doc, const std::u16string& xml) {
  BSTR text = SysAllocStringLen(xml.data(), UINT(xml.size()));
  VARIANT_BOOL ok = VARIANT_FALSE;
  const HRESULT hr = doc->loadXML(text, &ok);
  SysFreeString(text);
  return hr == S_OK && ok == VARIANT_TRUE;
}

// A ticket the provider wrote must be XML that parses again.
void CheckWritten(IXMLDOMDocument2* doc) {
  BSTR xml = nullptr;
  if (doc->get_xml(&xml) != S_OK || !xml) fuzztarget::Fail("a written ticket has no text");
  IXMLDOMDocument2* again = NewDocument();
  if (!Load(again, std::u16string(xml, SysStringLen(xml)))) fuzztarget::Fail("a written ticket does not parse");
  again->Release();
  SysFreeString(xml);
}

void Setup() {
  const std::string package = fuzztarget::PackageFolder();
  plat::settings::SetStorePath(fuzztarget::TempFolder("zemra-ticket-fuzz") + "/store.db");
  setenv("ZEMRA_DRIVER_DIR", package.c_str(), 1);
  std::u16string driver = u"ORVENTA Sample Color PS", dir = Wide(package), config = u"PSHOSTUI.DLL";
  std::u16string deps(u"ZEMRAW_C.DLL\0ZEMRAW_G.DLL\0", 26);
  DRIVER_INFO_3W di{};
  di.cVersion = 3;
  di.pName = driver.data();
  di.pDriverPath = dir.data();
  di.pConfigFile = config.data();
  di.pDependentFiles = deps.data();
  if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di))) fuzztarget::Fail("cannot add the driver");
  std::u16string name = u"Office", port = u"IP_127.0.0.1";
  PRINTER_INFO_2W pi{};
  pi.pPrinterName = name.data();
  pi.pDriverName = driver.data();
  pi.pPortName = port.data();
  g_printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  if (!g_printer) fuzztarget::Fail("cannot add the printer");
  HMODULE module = nullptr;
  if (plat::com::CreateInstanceFromLibrary((dir + u"/ZEMRAW_C.DLL").c_str(), zemra::ptprov::CLSID_PrintTicketProvider,
                                           zemra::ptprov::IID_IPrintTicketProvider,
                                           reinterpret_cast<void**>(&g_provider), &module) != S_OK)
    fuzztarget::Fail("no provider");
  DWORD options = 0;
  INT count = 0;
  BSTR* names = nullptr;
  if (g_provider->BindPrinter(g_printer, 1, &options, &count, &names) != S_OK)
    fuzztarget::Fail("cannot bind the printer");
  for (INT i = 0; i < count; ++i) SysFreeString(names[i]);
  CoTaskMemFree(names);
  const LONG size = DocumentPropertiesW(nullptr, g_printer, nullptr, nullptr, nullptr, 0);
  if (size <= 0) fuzztarget::Fail("no DEVMODE");
  g_devmode.resize(size_t(size));
  if (DocumentPropertiesW(nullptr, g_printer, nullptr, reinterpret_cast<DEVMODEW*>(g_devmode.data()), nullptr,
                          DM_OUT_BUFFER) != IDOK)
    fuzztarget::Fail("no DEVMODE");
  const auto* dm = reinterpret_cast<const DEVMODEW*>(g_devmode.data());
  for (size_t at = dm->dmSize; at + sizeof(OEMDEV) <= size_t(dm->dmSize) + dm->dmDriverExtra; ++at)
    if (oemdev::HasHeader(g_devmode.data() + at, kOemDevFrame)) {
      g_recordAt = at;
      break;
    }
  if (!g_recordAt) fuzztarget::Fail("no private record in the DEVMODE");
  std::atexit([] {
    g_provider->Release();
    ClosePrinter(g_printer);
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzztarget::Setup setup;
  Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  // The ticket's text as an application writes it, in UTF-8.
  std::u16string xml(size, u'\0');
  if (size) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<LPCSTR>(data), int(size), xml.data(), int(size));
    if (n <= 0) return 0;
    xml.resize(size_t(n));
  }
  IXMLDOMDocument2* ticket = NewDocument();
  if (!Load(ticket, xml)) {
    ticket->Release();
    return 0;
  }
  // Validation may rewrite the ticket in place.
  IXMLDOMDocument2* validated = NewDocument();
  if (Load(validated, xml)) {
    if (SUCCEEDED(g_provider->ValidatePrintTicket(validated))) CheckWritten(validated);
  }
  validated->Release();
  // Merged into the printer's settings, and back.
  std::vector<BYTE> dm = g_devmode;
  auto* devmode = reinterpret_cast<DEVMODEW*>(dm.data());
  auto* record = reinterpret_cast<OEMDEV*>(dm.data() + g_recordAt);
  if (g_provider->ConvertPrintTicketToDevMode(ticket, ULONG(dm.size()), devmode, sizeof(OEMDEV), record) == S_OK) {
    if (record->dwChecksum != ComputeSettingsChecksum(record))
      fuzztarget::Fail("a merged record's checksum does not hold");
    IXMLDOMDocument2* back = NewDocument();
    const std::u16string empty =
        u"<psf:PrintTicket xmlns:psf='" + std::u16string(zemra::kPrintSchemaFrameworkNamespace) + u"' version='1'/>";
    if (!Load(back, empty)) fuzztarget::Fail("the empty ticket does not parse");
    if (g_provider->ConvertDevModeToPrintTicket(ULONG(dm.size()), devmode, sizeof(OEMDEV), record, back) == S_OK)
      CheckWritten(back);
    back->Release();
  }
  ticket->Release();
  return 0;
}
