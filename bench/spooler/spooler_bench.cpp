// GetPrinterDataW reads of a small value (the pages read dozens of them each
// time they open) and a SetPrinterDataW write, on a printer in a fresh store.
// items_per_second is reads (or writes) per second.
#include <benchmark/benchmark.h>

#include <string>

#include "plat/registry.h"
#include "plat/spooler.h"
#include "store/temp_store.h"

namespace {

constexpr char16_t kDriver[] = u"ORVENTA Sample Color PS";
constexpr char16_t kPrinter[] = u"Bench Printer";

// A printer with the few dozen values a property page reads; its handle.
HANDLE MakePrinter() {
  DRIVER_INFO_3W di{};
  di.cVersion = 3;
  di.pName = const_cast<LPWSTR>(kDriver);
  AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di));
  PRINTER_INFO_2W pi{};
  pi.pPrinterName = const_cast<LPWSTR>(kPrinter);
  pi.pDriverName = const_cast<LPWSTR>(kDriver);
  pi.pPortName = const_cast<LPWSTR>(u"IP_192.0.2.1");
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  for (DWORD i = 0; h && i < 40; ++i) {
    std::u16string name = u"Value" + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(1, char16_t(u'0' + i / 26));
    SetPrinterDataW(h, name.c_str(), REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4);
  }
  return h;
}

void BM_GetPrinterDataW(benchmark::State& state) {
  plat::testing::TempStore store;
  HANDLE h = MakePrinter();
  if (!h) {
    state.SkipWithError("no printer");
    return;
  }
  DWORD v = 0, type = 0, needed = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(GetPrinterDataW(h, u"ValueK0", &type, reinterpret_cast<BYTE*>(&v), 4, &needed));
  state.SetItemsProcessed(state.iterations());
  ClosePrinter(h);
}
BENCHMARK(BM_GetPrinterDataW);

// The way a page reads: open the printer, read, close.
void BM_OpenGetClose(benchmark::State& state) {
  plat::testing::TempStore store;
  HANDLE made = MakePrinter();
  if (!made) {
    state.SkipWithError("no printer");
    return;
  }
  ClosePrinter(made);
  DWORD v = 0, type = 0, needed = 0;
  for (auto _ : state) {
    HANDLE h = nullptr;
    OpenPrinterW(kPrinter, &h, nullptr);
    benchmark::DoNotOptimize(GetPrinterDataW(h, u"ValueK0", &type, reinterpret_cast<BYTE*>(&v), 4, &needed));
    ClosePrinter(h);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenGetClose);

void BM_SetPrinterDataW(benchmark::State& state) {
  plat::testing::TempStore store;
  HANDLE h = MakePrinter();
  if (!h) {
    state.SkipWithError("no printer");
    return;
  }
  DWORD n = 0;
  for (auto _ : state) {
    ++n;
    benchmark::DoNotOptimize(SetPrinterDataW(h, u"ValueB0", REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4));
  }
  state.SetItemsProcessed(state.iterations());
  ClosePrinter(h);
}
BENCHMARK(BM_SetPrinterDataW);

}  // namespace

BENCHMARK_MAIN();
