// zemra printer settings: a printer's document defaults, read and changed
// through DocumentPropertiesW (so through the printer's driver and its UI
// plug-in) by the settings model's own keys.
#include "printer_settings.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "command.h"
#include "driver_settings.h"
#include "oemdev.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "value_text.h"

namespace zemra {
namespace {

constexpr char kGroup[] = "printer settings";

int Usage() { return zemra::Usage("printer"); }

struct Printer {
  HANDLE h = nullptr;
  ~Printer() {
    if (h) ClosePrinter(h);
  }
};

}  // namespace

int PrinterSettings(const std::vector<std::string>& args) {
  std::string printer;
  std::vector<std::pair<std::string, std::string>> sets;
  bool show = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--show") {
      show = true;
    } else if (args[i] == "--set") {
      if (i + 1 >= args.size()) return BadArguments("printer", "--set needs KEY=VALUE");
      const std::string& kv = args[++i];
      const size_t eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) return Fail(kGroup, "--set needs KEY=VALUE, not \"" + kv + "\"");
      sets.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else if (args[i].rfind("--", 0) == 0) {
      return BadArguments("printer", "unknown option '" + args[i] + "'");
    } else if (!printer.empty()) {
      return Usage();
    } else {
      printer = args[i];
    }
  }
  if (printer.empty()) return Usage();
  if (sets.empty()) show = true;
  // Every key is known before anything is read or written.
  std::vector<const oemdev::Field*> fields;
  for (const auto& [k, v] : sets) {
    const oemdev::Field* f = FindSettingKey(k);
    if (!f) return Fail(kGroup, "unknown setting \"" + k + "\" (zemra printer settings " + printer + " --show lists them)");
    if (oemdev::IsKeyField(f->offset))
      return Fail(kGroup, std::string(f->key) + " is a password: a printer's settings never hold one; nothing was stored");
    fields.push_back(f);
  }
  Printer p;
  std::u16string name = Wide(printer);
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, ACCESS_MASK(sets.empty() ? PRINTER_ACCESS_USE : PRINTER_ALL_ACCESS)};
  if (!OpenPrinterW(name.data(), &p.h, &defaults))
    return Fail(kGroup, "cannot open \"" + printer + "\": " + ErrorText(GetLastError()));
  const LONG size = DocumentPropertiesW(nullptr, p.h, nullptr, nullptr, nullptr, 0);
  if (size <= 0) return Fail(kGroup, "the printer's settings could not be read: " + ErrorText(GetLastError()));
  std::vector<BYTE> dm(size_t(size), 0);
  if (DocumentPropertiesW(nullptr, p.h, nullptr, reinterpret_cast<DEVMODEW*>(dm.data()), nullptr, DM_OUT_BUFFER) != IDOK)
    return Fail(kGroup, "the printer's settings could not be read: " + ErrorText(GetLastError()));
  OEMDEV* s = FindSettingsRecord(dm);
  if (!s) return Fail(kGroup, "the printer's driver keeps no settings of this model");
  if (!sets.empty()) {
    for (size_t i = 0; i < sets.size(); ++i) {
      std::string why;
      if (!WriteSettingField(s, *fields[i], sets[i].second, &why))
        return Fail(kGroup, "\"" + sets[i].second + "\" for " + fields[i]->key + " " + why + "; nothing was stored");
    }
    s->dwChecksum = ComputeSettingsChecksum(s);
    MirrorPublicFields(reinterpret_cast<DEVMODEW*>(dm.data()), s);
    // The driver merges the changed settings; what it does not keep is refused.
    std::vector<BYTE> merged(dm.size(), 0);
    if (DocumentPropertiesW(nullptr, p.h, nullptr, reinterpret_cast<DEVMODEW*>(merged.data()),
                            reinterpret_cast<DEVMODEW*>(dm.data()), DM_IN_BUFFER | DM_OUT_BUFFER) != IDOK)
      return Fail(kGroup, "the driver refused the settings: " + ErrorText(GetLastError()));
    OEMDEV* m = FindSettingsRecord(merged);
    if (!m) return Fail(kGroup, "the driver answered no settings of this model; nothing was stored");
    for (size_t i = 0; i < sets.size(); ++i) {
      const std::string want = ReadSettingField(s, *fields[i]), got = ReadSettingField(m, *fields[i]);
      if (want != got)
        return Fail(kGroup, "the driver does not take " + std::string(fields[i]->key) + "=" + sets[i].second +
                                " (it keeps " + got + "); nothing was stored");
    }
    PRINTER_INFO_8W pi{reinterpret_cast<DEVMODEW*>(merged.data())};
    if (!SetPrinterW(p.h, 8, reinterpret_cast<LPBYTE>(&pi), 0))
      return Fail(kGroup, "cannot store the settings: " + ErrorText(GetLastError()));
    dm = std::move(merged);
    s = FindSettingsRecord(dm);
    std::printf("stored %zu setting%s of \"%s\"\n", sets.size(), sets.size() == 1 ? "" : "s", printer.c_str());
  }
  if (show) {
    for (const auto& f : kOemDevFields)
      if (f.key) std::printf("%s=%s\n", f.key, ReadSettingField(s, f).c_str());
  }
  return 0;
}

}  // namespace zemra
