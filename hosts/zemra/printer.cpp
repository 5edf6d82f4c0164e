// zemra printer: add, list and remove printers; read, write and list their
// printer data.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "document.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "printer_settings.h"
#include "value_text.h"

namespace zemra {
namespace {

constexpr char kGroup[] = "printer";
constexpr char kDefaultDriver[] = "ORVENTA Sample Color PS";
constexpr char kVistaKitDriver[] = "ORVENTA Sample Color PS XPS";
constexpr char kDefaultAddress[] = "127.0.0.1";

constexpr char kHelp[] =
    "usage: zemra printer add <name> [--driver NAME] [--port ADDRESS] [--driver-dir DIR]\n"
    "       zemra printer list\n"
    "       zemra printer remove <name>\n"
    "       zemra printer settings <printer> [--set KEY=VALUE]... [--show]\n"
    "       zemra printer data get <printer> <value>\n"
    "       zemra printer data set <printer> <value> <data> [--type sz|dword|binary]\n"
    "       zemra printer data list <printer>\n"
    "  --driver NAME     the printer's driver (default \"ORVENTA Sample Color PS\"; the fax driver is\n"
    "                    \"ORVENTA Sample Fax\", the XPS printing one \"ORVENTA Sample Color PS XPS\")\n"
    "  --port ADDRESS    the printer's address (default 127.0.0.1)\n"
    "  --driver-dir DIR  the driver directory (default: the spooler's)\n"
    "  --set KEY=VALUE   a document default by its key in a settings file's OEMDEV section\n"
    "  --show            print the document defaults (passwords are never shown)\n"
    "  --type TYPE       a printer data value's type: sz (text, the default), dword or binary (hex)\n"
    "example: zemra printer add p1 --port 192.0.2.20\n";

int Usage() { return zemra::Usage(kGroup); }

// Splits ARGS into words and "--option value" pairs; false, with *ERROR
// naming the option, on an option without its value or one not in ALLOWED.
bool SplitOptions(const std::vector<std::string>& args, size_t from, const std::vector<std::string>& allowed,
                  std::vector<std::string>* words, std::vector<std::pair<std::string, std::string>>* options,
                  std::string* error) {
  for (size_t i = from; i < args.size(); ++i) {
    if (args[i].rfind("--", 0) == 0) {
      bool known = false;
      for (const auto& a : allowed) known |= a == args[i];
      if (!known) {
        *error = "unknown option '" + args[i] + "'";
        return false;
      }
      if (i + 1 >= args.size()) {
        *error = args[i] + " needs a value";
        return false;
      }
      options->emplace_back(args[i], args[i + 1]);
      ++i;
    } else {
      words->push_back(args[i]);
    }
  }
  return true;
}

std::string Option(const std::vector<std::pair<std::string, std::string>>& options, const std::string& name,
                   const std::string& fallback) {
  for (const auto& [k, v] : options)
    if (k == name) return v;
  return fallback;
}

// An open printer handle, closed on destruction.
struct Printer {
  HANDLE h = nullptr;
  ~Printer() {
    if (h) ClosePrinter(h);
  }
  bool Open(const std::string& name, ACCESS_MASK access) {
    std::u16string w = Wide(name);
    PRINTER_DEFAULTSW d{nullptr, nullptr, access};
    return OpenPrinterW(w.c_str(), &h, &d) != FALSE;
  }
};

int Add(const std::vector<std::string>& words, const std::vector<std::pair<std::string, std::string>>& options) {
  if (words.size() != 1) return Usage();
  std::u16string name = Wide(words[0]);
  std::u16string driver = Wide(Option(options, "--driver", kDefaultDriver));
  std::u16string port = u"IP_" + Wide(Option(options, "--port", kDefaultAddress));
  std::u16string dir = Wide(Option(options, "--driver-dir", ""));

  // The driver is (re)installed when a directory is given or it is missing.
  // A PostScript driver is the PostScript driver host with the package's
  // plug-ins: its configuration file answers the driver's user interface
  // (document settings, printer events) and the plug-ins are among its
  // dependent files. The Vista kit's driver prints through XPS: its UI
  // plug-in is the only plug-in named, its rendering revision lives in the
  // folder "3". The fax driver's user interface is its printer-interface
  // library.
  const bool postscript = driver.find(u"Fax") == std::u16string::npos;
  const bool vistaKit = driver == Wide(kVistaKitDriver);
  std::u16string config = postscript ? u"PSHOSTUI.DLL" : u"ZEMRAS_C.DLL";
  std::u16string plugins = vistaKit     ? std::u16string(u"ZEMRAW_C.DLL\0", 13)
                           : postscript ? std::u16string(u"ZEMRAA_C.DLL\0ZEMRAA_G.DLL\0", 26)
                                        : std::u16string();
  auto addDriver = [&] {
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = driver.data();
    di.pDriverPath = dir.empty() ? nullptr : dir.data();
    di.pConfigFile = config.empty() ? nullptr : config.data();
    di.pDependentFiles = plugins.empty() ? nullptr : plugins.data();
    return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)) != FALSE;
  };
  if (!dir.empty() && !addDriver())
    return Fail(kGroup, "cannot add the driver \"" + Narrow(driver) + "\": " + ErrorText(GetLastError()));

  PRINTER_INFO_2W pi{};
  pi.pPrinterName = name.data();
  pi.pDriverName = driver.data();
  pi.pPortName = port.data();
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  if (!h && GetLastError() == ERROR_UNKNOWN_PRINTER_DRIVER) {
    if (!addDriver())
      return Fail(kGroup, "cannot add the driver \"" + Narrow(driver) + "\": " + ErrorText(GetLastError()));
    h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  }
  if (!h && GetLastError() == ERROR_INVALID_PRINTER_NAME)
    return Fail(kGroup, "\"" + words[0] + "\" is not a valid printer name (no \\ or , and at most 220 characters)");
  if (!h) return Fail(kGroup, "cannot add \"" + words[0] + "\": " + ErrorText(GetLastError()));
  ClosePrinter(h);
  // A printer of the fax driver gets the fax kit's default settings.
  std::string error;
  if (driver == gdiengine::kFaxDriverName && !gdiengine::InstallFaxDefaults(name, &error)) {
    Printer p;
    if (p.Open(words[0], PRINTER_ALL_ACCESS)) DeletePrinter(p.h);
    return Fail(kGroup, "cannot add \"" + words[0] + "\": " + error);
  }
  std::printf("added printer \"%s\" (driver \"%s\", port %s)\n", words[0].c_str(), Narrow(driver).c_str(),
              Narrow(port).c_str());
  return 0;
}

int List() {
  DWORD needed = 0, count = 0;
  std::vector<BYTE> buf;
  // The list may grow between the two calls: ask again, a few times.
  BOOL ok = FALSE;
  for (int attempt = 0; attempt < 4 && !ok; ++attempt) {
    ok = EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), DWORD(buf.size()), &needed, &count);
    if (!ok && GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    if (!ok) buf.resize(needed);
  }
  if (!ok) return Fail(kGroup, "cannot list printers: " + ErrorText(GetLastError()));
  if (count == 0) {
    std::printf("no printers\n");
    return 0;
  }
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  for (DWORD i = 0; i < count; ++i) {
    std::printf("%s\n  driver: %s\n  port:   %s\n  jobs:   %u\n", Narrow(pi[i].pPrinterName).c_str(),
                Narrow(pi[i].pDriverName).c_str(), Narrow(pi[i].pPortName).c_str(), pi[i].cJobs);
  }
  return 0;
}

int Remove(const std::vector<std::string>& words) {
  if (words.size() != 1) return Usage();
  Printer p;
  if (!p.Open(words[0], PRINTER_ALL_ACCESS))
    return Fail(kGroup, "cannot open \"" + words[0] + "\": " + ErrorText(GetLastError()));
  if (!DeletePrinter(p.h)) return Fail(kGroup, "cannot remove \"" + words[0] + "\": " + ErrorText(GetLastError()));
  std::printf("removed printer \"%s\"\n", words[0].c_str());
  return 0;
}

int DataGet(const std::vector<std::string>& words) {
  if (words.size() != 2) return Usage();
  Printer p;
  if (!p.Open(words[0], PRINTER_ACCESS_USE))
    return Fail(kGroup, "cannot open \"" + words[0] + "\": " + ErrorText(GetLastError()));
  std::u16string value = Wide(words[1]);
  DWORD type = 0, needed = 0;
  std::vector<BYTE> data;
  DWORD rc = ERROR_MORE_DATA;
  for (int attempt = 0; attempt < 4 && rc == ERROR_MORE_DATA; ++attempt) {
    rc = GetPrinterDataW(p.h, value.c_str(), &type, data.data(), DWORD(data.size()), &needed);
    if (rc == ERROR_MORE_DATA) data.resize(needed);
  }
  if (rc == ERROR_FILE_NOT_FOUND) return Fail(kGroup, "\"" + words[0] + "\" has no value \"" + words[1] + "\"");
  if (rc != ERROR_SUCCESS) return Fail(kGroup, "cannot read \"" + words[1] + "\": " + ErrorText(rc));
  data.resize(needed);
  std::printf("%s\n", FormatValue(type, data).c_str());
  return 0;
}

int DataSet(const std::vector<std::string>& words, const std::vector<std::pair<std::string, std::string>>& options) {
  if (words.size() != 3) return Usage();
  DWORD type = 0;
  std::vector<BYTE> data;
  std::string error;
  if (!ParseValue(Option(options, "--type", "sz"), words[2], &type, &data, &error)) return Fail(kGroup, error);
  Printer p;
  if (!p.Open(words[0], PRINTER_ALL_ACCESS))
    return Fail(kGroup, "cannot open \"" + words[0] + "\": " + ErrorText(GetLastError()));
  std::u16string value = Wide(words[1]);
  DWORD rc = SetPrinterDataW(p.h, value.c_str(), type, data.data(), DWORD(data.size()));
  if (rc != ERROR_SUCCESS) return Fail(kGroup, "cannot write \"" + words[1] + "\": " + ErrorText(rc));
  std::printf("%s: %s = %s (%s)\n", words[0].c_str(), words[1].c_str(), FormatValue(type, data).c_str(),
              TypeName(type).c_str());
  return 0;
}

int DataList(const std::vector<std::string>& words) {
  if (words.size() != 1) return Usage();
  Printer p;
  if (!p.Open(words[0], PRINTER_ACCESS_USE))
    return Fail(kGroup, "cannot open \"" + words[0] + "\": " + ErrorText(GetLastError()));
  DWORD cbEnum = 0, count = 0;
  std::vector<BYTE> buf;
  DWORD rc = ERROR_MORE_DATA;
  for (int attempt = 0; attempt < 4 && rc == ERROR_MORE_DATA; ++attempt) {
    rc = EnumPrinterDataExW(p.h, u"PrinterDriverData", buf.data(), DWORD(buf.size()), &cbEnum, &count);
    if (rc == ERROR_MORE_DATA) buf.resize(cbEnum);
  }
  if (rc != ERROR_SUCCESS) return Fail(kGroup, "cannot list the data of \"" + words[0] + "\": " + ErrorText(rc));
  if (count == 0) std::printf("%s has no printer data\n", words[0].c_str());
  const auto* v = reinterpret_cast<const PRINTER_ENUM_VALUESW*>(buf.data());
  for (DWORD i = 0; i < count; ++i) {
    std::vector<BYTE> data(v[i].pData, v[i].pData + v[i].cbData);
    std::printf("%-24s %-12s %s\n", Narrow(v[i].pValueName).c_str(), TypeName(v[i].dwType).c_str(),
                FormatValue(v[i].dwType, data).c_str());
  }
  return 0;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::string>> options;
  const std::string& sub = args[0];
  std::string error;
  if (sub == "add") {
    if (!SplitOptions(args, 1, {"--driver", "--port", "--driver-dir"}, &words, &options, &error))
      return BadArguments(kGroup, error);
    return Add(words, options);
  }
  if (sub == "list") return args.size() == 1 ? List() : Usage();
  if (sub == "settings") return PrinterSettings(std::vector<std::string>(args.begin() + 1, args.end()));
  if (sub == "remove") {
    if (!SplitOptions(args, 1, {}, &words, &options, &error)) return BadArguments(kGroup, error);
    return Remove(words);
  }
  if (sub == "data" && args.size() >= 2) {
    const std::string& op = args[1];
    if (!SplitOptions(args, 2, op == "set" ? std::vector<std::string>{"--type"} : std::vector<std::string>{}, &words,
                      &options, &error))
      return BadArguments(kGroup, error);
    if (op == "get") return DataGet(words);
    if (op == "set") return DataSet(words, options);
    if (op == "list") return DataList(words);
    return BadArguments(kGroup, "unknown action 'data " + op + "' (get, set or list)");
  }
  if (sub != "data") return BadArguments(kGroup, "unknown action '" + sub + "' (add, list, remove, settings or data)");
  return Usage();
}

}  // namespace

static Command cmd("printer", "add, list and remove printers; their document settings; get, set and list printer data",
                   kHelp, Run);

}  // namespace zemra
