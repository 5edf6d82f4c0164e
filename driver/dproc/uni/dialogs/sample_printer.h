// Test support of the page dialogs: a printer of the sample PostScript
// driver in the test's temporary store, administered by the user.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "plat/settings.h"
#include "plat/spooler.h"

namespace dialog_test {

// Adds the printer; null (with a test failure) when the store refuses it.
inline HANDLE AddSamplePrinter(std::u16string name) {
  std::u16string driver = u"ORVENTA Sample Color PS", path = ZEMRA_PACKAGE_DIR_U16, port = u"LPT1:";
  DRIVER_INFO_3W di{};
  di.cVersion = 3;
  di.pName = driver.data();
  di.pDriverPath = path.data();
  plat::settings::SetAdministrator(true);
  EXPECT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
  PRINTER_INFO_2W pi{};
  pi.pPrinterName = name.data();
  pi.pDriverName = driver.data();
  pi.pPortName = port.data();
  HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  EXPECT_NE(printer, nullptr);
  return printer;
}

}  // namespace dialog_test
