// zemra device: what the device behind a printer answers, through the
// printer's user-interface library (its device talk, as the sheets and print
// start use it).
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "core/text.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "value_text.h"

namespace zemra {
namespace {

constexpr char kHelp[] =
    "usage: zemra device <printer> check|login|options\n"
    "asks the device behind the printer, at the printer's address, and prints what it answered:\n"
    "  check     the device's web service: its port, whether it is reached over TLS, how it\n"
    "            authenticates users and keeps account track\n"
    "  login     the user's stored credentials for the printer, checked by the device\n"
    "  options   the options installed on the device, taken into the printer's device\n"
    "            settings (stored when you may change the printer)\n"
    "a device that is not trusted, refuses the driver or does not answer in time is said so;\n"
    "no password is ever printed\n"
    "example: zemra device p1 check\n";

using ReportFn = DWORD (*)(HANDLE, LPCWSTR, DWORD, LPWSTR, DWORD);

int Run(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("device");
  static const char* const kWhat[] = {"check", "login", "options"};
  DWORD what = 0;
  while (what < 3 && args[1] != kWhat[what]) ++what;
  if (what == 3) return BadArguments("device", "unknown question '" + args[1] + "' (check, login or options)");
  const std::u16string name = plat::Utf8ToUtf16(args[0]);
  // The printer's administrator may store what the device reports.
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(name.c_str(), &printer, &all) && !OpenPrinterW(name.c_str(), &printer, nullptr)) {
    std::fprintf(stderr, "zemra device: %s\n", OpenPrinterFailure(args[0], GetLastError()).c_str());
    return 1;
  }
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  std::u16string driver;
  if (needed && GetPrinterW(printer, 2, info.data(), needed, &needed))
    if (auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(info.data()); pi->pDriverName) driver = pi->pDriverName;
  // The fax driver's device talk is that of its own kit.
  const bool fax = driver.find(u"Fax") != std::u16string::npos;
  std::u16string dir = DriverDirectory();
  if (!dir.empty() && dir.back() != u'\\' && dir.back() != u'/') dir += u'\\';
  const std::u16string path = dir + (fax ? u"ZEMRAS_U.DLL" : u"ZEMRAA_U.DLL");
  HMODULE lib = LoadLibraryW(path.c_str());
  auto report = lib ? reinterpret_cast<ReportFn>(GetProcAddress(lib, "Bidi_DeviceReport")) : nullptr;
  if (!report) {
    std::fprintf(stderr, "zemra device: cannot load the device talk of %s\n", plat::Utf16ToUtf8(path).c_str());
    if (lib) FreeLibrary(lib);
    ClosePrinter(printer);
    return 1;
  }
  std::vector<WCHAR> text(16384, 0);
  const DWORD rc = report(printer, name.c_str(), what, text.data(), DWORD(text.size()));
  FreeLibrary(lib);
  ClosePrinter(printer);
  std::fputs(plat::Utf16ToUtf8(text.data()).c_str(), rc == 0 ? stdout : stderr);
  return rc == 0 ? 0 : 1;
}

Command cmd("device", "ask the device behind a printer: its web service, the user's login, its options", kHelp, Run);

}  // namespace
}  // namespace zemra
