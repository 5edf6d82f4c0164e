// The print ticket of a printer's stored settings: the driver's settings
// record of the printer written as the print-ticket provider writes it (what
// `zemra ticket get` prints).
#pragma once

#include <string>

namespace zemra {

// True with the ticket's XML text; false with the reason in *error.
bool PrinterTicket(const std::string& printerName, std::string* xml, std::string* error);

}  // namespace zemra
