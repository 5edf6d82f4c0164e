// DocumentPropertiesW with DM_IN_BUFFER | DM_OUT_BUFFER on the sample
// printer (per call), and adding a printer whose driver stores its default
// DEVMODE (per printer). The anchors are the same calls for a driver without
// a user interface, where the spooler does the DEVMODE work itself.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/text.h"
#include "plat/spooler.h"
#include "store/temp_store.h"

namespace {

constexpr char16_t kDriver[] = u"ORVENTA Sample Color PS";
constexpr char16_t kBareDriver[] = u"Bare PS";

// The sample driver as zemra printer add installs it (with_ui), or a driver
// record without a user interface.
void AddDriver(bool withUi) {
  std::u16string dir = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR), config = u"PSHOSTUI.DLL";
  std::u16string deps = u"ZEMRAA_C.DLL";
  deps.push_back(u'\0');
  DRIVER_INFO_3W di{};
  di.cVersion = 3;
  di.pName = const_cast<LPWSTR>(withUi ? kDriver : kBareDriver);
  di.pDriverPath = dir.data();
  if (withUi) {
    di.pConfigFile = config.data();
    di.pDependentFiles = deps.data();
  }
  AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di));
}

HANDLE AddPrinter(const std::u16string& name, bool withUi) {
  std::u16string n = name, port = u"IP_192.0.2.1";
  PRINTER_INFO_2W pi{};
  pi.pPrinterName = n.data();
  pi.pDriverName = const_cast<LPWSTR>(withUi ? kDriver : kBareDriver);
  pi.pPortName = port.data();
  return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
}

void DocumentProperties(benchmark::State& state, bool withUi) {
  plat::testing::TempStore store;
  AddDriver(withUi);
  HANDLE h = AddPrinter(u"Bench Printer", withUi);
  if (!h) {
    state.SkipWithError("no printer");
    return;
  }
  const LONG size = DocumentPropertiesW(nullptr, h, nullptr, nullptr, nullptr, 0);
  std::vector<BYTE> in(size_t(size > 0 ? size : 0)), out(in.size());
  if (size <= 0 ||
      DocumentPropertiesW(nullptr, h, nullptr, reinterpret_cast<DEVMODEW*>(in.data()), nullptr, DM_OUT_BUFFER) != IDOK) {
    state.SkipWithError("no DEVMODE");
    return;
  }
  reinterpret_cast<DEVMODEW*>(in.data())->dmCopies = 2;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DocumentPropertiesW(nullptr, h, nullptr, reinterpret_cast<DEVMODEW*>(out.data()),
                                                 reinterpret_cast<DEVMODEW*>(in.data()), DM_IN_BUFFER | DM_OUT_BUFFER));
  }
  state.SetItemsProcessed(state.iterations());
  ClosePrinter(h);
}

void BM_DocumentPropertiesInOut(benchmark::State& state) { DocumentProperties(state, true); }
BENCHMARK(BM_DocumentPropertiesInOut);

void BM_DocumentPropertiesInOut_NoDriverUi(benchmark::State& state) { DocumentProperties(state, false); }
BENCHMARK(BM_DocumentPropertiesInOut_NoDriverUi);

void AddPrinters(benchmark::State& state, bool withUi) {
  plat::testing::TempStore store;
  AddDriver(withUi);
  // The plug-in is loaded once per process, as by the spooler: a first
  // printer brings it in before the timing.
  if (HANDLE first = AddPrinter(u"First", withUi)) ClosePrinter(first);
  int n = 0;
  for (auto _ : state) {
    HANDLE h = AddPrinter(u"Printer " + plat::Utf8ToUtf16(std::to_string(n++)), withUi);
    if (!h) {
      state.SkipWithError("AddPrinterW failed");
      break;
    }
    state.PauseTiming();
    DeletePrinter(h);
    ClosePrinter(h);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_AddPrinterWithDefaultDevmode(benchmark::State& state) { AddPrinters(state, true); }
BENCHMARK(BM_AddPrinterWithDefaultDevmode);

void BM_AddPrinter_NoDriverUi(benchmark::State& state) { AddPrinters(state, false); }
BENCHMARK(BM_AddPrinter_NoDriverUi);

}  // namespace
BENCHMARK_MAIN();
