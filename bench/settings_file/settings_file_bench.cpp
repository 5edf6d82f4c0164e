// Export and import of the full settings of the sample model: the settings
// file composed and read in memory, and the exports against a printer of a
// temporary store (the printer's DEVMODE, device options and user values).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dproc.h"
#include "files/ini_document.h"
#include "files/settings_exports.h"
#include "files/settings_file.h"
#include "model/default_settings.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "store/temp_store.h"

namespace {

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct Fixture {
  plat::testing::TempStore store;
  std::string file;
  Fixture() {
    plat::settings::SetAdministrator(true);
    AttachLibrary(W(std::string(ZEMRA_PACKAGE_DIR) + "/").c_str());
    std::u16string driver = u"ORVENTA Sample Color PS", dir = W(ZEMRA_PACKAGE_DIR), name = u"Bench", port = u"LPT1:";
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = driver.data();
    di.pDriverPath = dir.data();
    AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di));
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    if (HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi))) ClosePrinter(h);
    std::vector<BYTE> dm(sizeof(DEVMODEW) + kOemDevSize);
    auto* pub = reinterpret_cast<DEVMODEW*>(dm.data());
    pub->dmSize = sizeof(DEVMODEW);
    pub->dmDriverExtra = WORD(kOemDevSize);
    auto* s = reinterpret_cast<OEMDEV*>(dm.data() + sizeof(DEVMODEW));
    std::memcpy(s, &g_DefaultDocSettings, kOemDevSize);
    s->dwChecksum = ComputeSettingsChecksum(s);
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
    OpenPrinterW(name.c_str(), &h, &pd);
    PRINTER_INFO_8W p8{pub};
    SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&p8), 0);
    ClosePrinter(h);
    file = store.dir() + "/bench.ini";
  }
  ~Fixture() { DetachLibrary(); }
};

Fixture& F() {
  static Fixture f;
  return f;
}

void BM_ComposeSettingsFile(benchmark::State& state) {
  F();
  auto s = std::make_unique<OEMDEV>();
  std::memcpy(s.get(), &g_DefaultDocSettings, kOemDevSize);
  DecodedPreset b{};
  b.pSettings = s.get();
  b.DevOption = BuiltinDevOptionArea();
  for (auto _ : state) {
    IniDocument* doc = IniDocument_Create();
    SerializeSettingsFile(1, doc, nullptr, &b);
    DWORD bytes = 0;
    LPWSTR text = IniDocument_ToText(doc, &bytes);
    benchmark::DoNotOptimize(text);
    GlobalFree(text);
    IniDocument_Free(doc);
  }
}
BENCHMARK(BM_ComposeSettingsFile);

void BM_DecodeSettingsFile(benchmark::State& state) {
  F();
  auto s = std::make_unique<OEMDEV>();
  std::memcpy(s.get(), &g_DefaultDocSettings, kOemDevSize);
  DecodedPreset b{};
  b.pSettings = s.get();
  b.DevOption = BuiltinDevOptionArea();
  IniDocument* doc = IniDocument_Create();
  SerializeSettingsFile(1, doc, nullptr, &b);
  DWORD bytes = 0;
  LPWSTR text = IniDocument_ToText(doc, &bytes);
  IniDocument_Free(doc);
  for (auto _ : state) {
    IniDocument* d = IniDocument_Parse(text, bytes / 2);
    SettingsFileSideData side{};
    SerializeSettingsFile(0, d, nullptr, &b, &side);
    FreeDecodedPresetLists(&b);
    IniDocument_Free(d);
  }
  GlobalFree(text);
}
BENCHMARK(BM_DecodeSettingsFile);

void BM_SettingExport(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state)
    if (SPRINST_SettingExport("Bench", f.file.c_str()) != 0) state.SkipWithError("export failed");
}
BENCHMARK(BM_SettingExport);

void BM_SettingImport(benchmark::State& state) {
  Fixture& f = F();
  if (SPRINST_SettingExport("Bench", f.file.c_str()) != 0) state.SkipWithError("export failed");
  for (auto _ : state)
    if (SPRINST_SettingImport("Bench", f.file.c_str()) != 0) state.SkipWithError("import failed");
}
BENCHMARK(BM_SettingImport);

}  // namespace

BENCHMARK_MAIN();
