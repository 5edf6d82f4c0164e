// A printer's print tickets as the print system makes them: through the
// printer driver's print-ticket provider, which the Vista kit's UI plug-in
// (ZEMRAW_C.DLL in the driver directory) hands out from its class factory,
// bound to the printer, on the DEVMODE the driver keeps for the printer.
#pragma once

#include <string>
#include <vector>

#include "oemdev.h"
#include "plat/msxml.h"
#include "plat/spooler.h"
#include "print_ticket_provider.h"

namespace zemra {

// The provider of one printer, for the life of the object.
class PrinterTicketProvider {
 public:
  PrinterTicketProvider() = default;
  PrinterTicketProvider(const PrinterTicketProvider&) = delete;
  PrinterTicketProvider& operator=(const PrinterTicketProvider&) = delete;
  ~PrinterTicketProvider();

  // Creates the provider and binds it to the open printer; false with the
  // reason.
  bool Open(HANDLE printer, std::string* why);
  ptprov::IPrintTicketProvider* operator->() const { return provider_; }
  ptprov::IPrintTicketProvider* get() const { return provider_; }

 private:
  HMODULE module_ = nullptr;
  ptprov::IPrintTicketProvider* provider_ = nullptr;
};

// The printer's DEVMODE as its driver gives it, with the private record in
// it; false with the reason.
bool ReadPrinterDevmode(HANDLE printer, std::vector<BYTE>* dm, OEMDEV** record, std::string* why);

// A new, empty print ticket or print capabilities document with the
// public namespaces declared on its root, as the print system hands one to
// the provider.
HRESULT NewPrintSchemaDocument(const char16_t* root, IXMLDOMDocument2** out);

// The printer's stored settings as the provider writes them into a print
// ticket (what `zemra ticket get` prints). True with the ticket's XML text;
// false with the reason in *error.
bool PrinterTicket(const std::string& printerName, std::string* xml, std::string* error);

}  // namespace zemra
