// zemra print on a printer of the Vista kit's driver: the job goes the XPS
// way. The document becomes an XPS package (Ghostscript's xpswrite), the
// job's print ticket comes from the driver's print-ticket provider (which
// has the Vista rendering plug-in write the job's values into it), the
// driver's document events run at print start on the XPS path (the
// authentication and secure-print prompts, and the rendering plug-in's
// rewrite of the job's values), the package's XPS filters lay the job out
// by that ticket, and the result is spooled.
#pragma once

#include <string>
#include <vector>

#include "plat/spooler.h"

namespace zemra {

struct XpsPrintJob {
  // The open printer; its handle's default DEVMODE is the job's.
  HANDLE printer = nullptr;
  std::u16string uiPlugin;    // full path of the driver's UI plug-in (its print-ticket provider)
  std::vector<BYTE> devmode;  // the job's whole DEVMODE
  std::string document;       // path of the PDF or PostScript document
  std::u16string documentName;
};

struct XpsPrintResult {
  bool ok = false;
  DWORD jobId = 0;
  int pages = 0;
  std::string error;
  std::vector<std::string> notes;  // what the filters told
};

XpsPrintResult PrintThroughXps(const XpsPrintJob& job);

// The driver's UI plug-in is the Vista kit's (it prints through XPS).
bool IsVistaKitPlugin(const std::u16string& uiPluginPath);

}  // namespace zemra
