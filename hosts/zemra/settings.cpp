// zemra settings: a printer's settings to and from a settings file, through
// the user-interface library's exports.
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
    "usage: zemra settings export <printer> <file.ini>\n"
    "       zemra settings import <printer> <file.ini>\n"
    "writes a printer's settings as a settings file, or reads one back through the driver\n"
    "example: zemra settings export p1 settings.ini\n";

int Usage() { return zemra::Usage("settings"); }

// The printer's driver name; empty, with the reason in *error, when the
// printer cannot be opened or read.
std::u16string DriverOf(const std::u16string& printer, DWORD* error) {
  HANDLE h = nullptr;
  *error = ERROR_SUCCESS;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) {
    *error = GetLastError();
    return {};
  }
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  std::u16string driver;
  if (needed && GetPrinterW(h, 2, buf.data(), needed, &needed)) {
    auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    if (pi->pDriverName) driver = pi->pDriverName;
  } else {
    *error = GetLastError();
  }
  ClosePrinter(h);
  return driver;
}

// The exports take a printer name and a file path of at most this many
// characters.
constexpr size_t kMaxNameChars = 260;

// The name or path in the ANSI code page, as the exports take it. Text that
// does not fit, or that the code page cannot carry, is refused with the
// reason: passed on cut, or with "?" for a character, it would name another
// printer or file.
bool ToAnsi(const char* what, const std::string& utf8, std::string* out) {
  const std::u16string w = plat::Utf8ToUtf16(utf8);
  if (plat::Utf16ToUtf8(w) != utf8) {
    std::fprintf(stderr, "zemra settings: the %s is not UTF-8 text\n", what);
    return false;
  }
  if (w.size() > kMaxNameChars) {
    std::fprintf(stderr, "zemra settings: the %s is longer than %zu characters: %s\n", what, kMaxNameChars,
                 utf8.c_str());
    return false;
  }
  BOOL lost = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.c_str(), -1, nullptr, 0, nullptr, &lost);
  if (n <= 0 || lost) {
    std::fprintf(stderr, "zemra settings: the %s holds characters that the ANSI code page (%u) cannot represent: %s\n",
                 what, GetACP(), utf8.c_str());
    return false;
  }
  out->assign(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.c_str(), -1, out->data(), n, nullptr, nullptr);
  out->resize(size_t(n - 1));
  return true;
}

int Run(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a.rfind("--", 0) == 0) return BadArguments("settings", "unknown option '" + a + "'");
  if (!args.empty() && args[0] != "export" && args[0] != "import")
    return BadArguments("settings", "unknown action '" + args[0] + "' (export or import)");
  if (args.size() != 3) return Usage();
  std::string name, path;
  if (!ToAnsi("printer name", args[1], &name) || !ToAnsi("file path", args[2], &path)) return 1;
  const std::u16string printer = plat::Utf8ToUtf16(args[1]);
  DWORD error = ERROR_SUCCESS;
  const std::u16string driver = DriverOf(printer, &error);
  if (driver.empty()) {
    std::fprintf(stderr, "zemra settings: %s\n",
                 OpenPrinterFailure(args[1], error ? error : DWORD(ERROR_INVALID_PRINTER_NAME)).c_str());
    return 1;
  }
  // The fax driver's settings are those of its own kit.
  const bool fax = driver.find(u"Fax") != std::u16string::npos;
  std::u16string dir = DriverDirectory();
  if (!dir.empty() && dir.back() != u'\\' && dir.back() != u'/') dir += u'\\';
  const std::u16string lib = dir + (fax ? u"ZEMRAS_U.DLL" : u"ZEMRAA_U.DLL");
  HMODULE h = LoadLibraryW(lib.c_str());
  if (!h) {
    std::fprintf(stderr, "zemra settings: cannot load %s\n", plat::Utf16ToUtf8(lib).c_str());
    return 1;
  }
  using Fn = DWORD (*)(LPCSTR, LPCSTR);
  using MsgFn = LPCWSTR (*)(DWORD);
  auto fn = reinterpret_cast<Fn>(GetProcAddress(h, args[0] == "export" ? "SPRINST_SettingExport" : "SPRINST_SettingImport"));
  auto msg = reinterpret_cast<MsgFn>(GetProcAddress(h, "SPRINST_GetErrorMsg"));
  if (!fn || !msg) {
    FreeLibrary(h);
    std::fprintf(stderr, "zemra settings: the library lacks the settings exports\n");
    return 1;
  }
  const DWORD rc = fn(name.c_str(), path.c_str());
  const std::string text = plat::Utf16ToUtf8(msg(rc));
  FreeLibrary(h);
  if (rc != 0) {
    std::fprintf(stderr, "zemra settings: %s failed with %u: %s\n", args[0].c_str(), unsigned(rc), text.c_str());
    return 1;
  }
  std::printf("%s: %s\n", args[0].c_str(), text.c_str());
  return 0;
}

Command cmd("settings", "export and import a printer's settings files", kHelp, Run);

}  // namespace
}  // namespace zemra
