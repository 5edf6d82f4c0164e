// Export and import of the full settings of the sample model: the settings
// file composed and read in memory, and the exports against a printer of a
// temporary store (the printer's DEVMODE, device options and user values).
// The import of a large file (about 10 MB: ten inter-sheet lists of 999
// pages with long texts) shows how import time grows with the file; its
// anchor is a plain read of the same file, so runs on other machines compare
// by the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
  std::string file, large;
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
    large = store.dir() + "/large.ini";
    WriteLargeFile(name.c_str());
  }
  // A settings file of this printer whose ten inter-sheet lists are full:
  // 999 pages each, every text at its longest (10 MB).
  void WriteLargeFile(LPCWSTR printer) {
    HANDLE h = nullptr;
    OpenPrinterW(printer, &h, nullptr);
    auto s = std::make_unique<OEMDEV>();
    std::memcpy(s.get(), &g_DefaultDocSettings, kOemDevSize);
    DecodedPreset b{};
    FillSettingsFileIdentity(h, &b.Header);
    b.pSettings = s.get();
    b.DevOption = BuiltinDevOptionArea();
    constexpr DWORD kPages = 999;
    auto fill = [](BYTE* at, DWORD units, char16_t c) {
      for (DWORD i = 0; i + 1 < units; ++i) std::memcpy(at + 2 * i, &c, 2);
    };
    for (auto*& list : b.pInterSheet) {
      list = static_cast<InterSheetListBlock*>(GlobalAlloc(GPTR, sizeof(InterSheetListBlock)));
      fill(reinterpret_cast<BYTE*>(list->szName), kInterSheetNameUnits, u'L');
      list->nRows = kPages;
      list->pRows = static_cast<BYTE*>(GlobalAlloc(GPTR, kPages * kInterSheetPageBytes));
      for (DWORD j = 0; j < kPages; ++j) {
        BYTE* row = list->pRows + j * kInterSheetPageBytes;
        fill(row, 33, u'\u00e9');    // szPageNumber, two bytes a character in UTF-8
        fill(row + 86, 193, u'\u00e9');  // TabText.szText
        fill(row + 488, 32, u'F');   // TabText.szFontName
      }
    }
    IniDocument* doc = IniDocument_Create();
    SerializeSettingsFile(1, doc, h, &b);
    IniDocument_SaveFile(doc, W(large).c_str());
    IniDocument_Free(doc);
    FreeDecodedPresetLists(&b);
    ClosePrinter(h);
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

// The anchor of the large import: the same file read whole into memory.
void BM_ReadLargeFile(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    std::ifstream in(f.large, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = double(std::filesystem::file_size(f.large));
}
BENCHMARK(BM_ReadLargeFile)->Unit(benchmark::kMillisecond);

void BM_SettingImportLarge(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state)
    if (SPRINST_SettingImport("Bench", f.large.c_str()) != 0) state.SkipWithError("import failed");
  state.counters["bytes"] = double(std::filesystem::file_size(f.large));
}
BENCHMARK(BM_SettingImportLarge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
