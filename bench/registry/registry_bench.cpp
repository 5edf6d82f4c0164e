// RegQueryValueExW of a small value from the process cache, the same read
// right after another process wrote the key (the cache is refilled), and a
// RegSetValueExW write. items_per_second is reads (or writes) per second.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "plat/registry.h"
#include "store/temp_store.h"

namespace {

constexpr const char16_t* kPath = u"Software\\ORVENTA\\Bench\\Printer";

// A key with the few dozen values a property page reads when it opens.
HKEY MakeKey() {
  HKEY k = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, kPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  for (DWORD i = 0; i < 40; ++i) {
    std::u16string name = u"Value" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                          std::u16string(1, static_cast<char16_t>(u'0' + i / 26));
    RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4);
  }
  return k;
}

void BM_RegQueryValueExW_Cached(benchmark::State& state) {
  plat::testing::TempStore store;
  HKEY k = MakeKey();
  DWORD v = 0, cb = 4, type = 0;
  for (auto _ : state) {
    cb = 4;
    LONG rc = RegQueryValueExW(k, u"ValueK0", nullptr, &type, reinterpret_cast<BYTE*>(&v), &cb);
    benchmark::DoNotOptimize(rc);
  }
  state.SetItemsProcessed(state.iterations());
  RegCloseKey(k);
}
BENCHMARK(BM_RegQueryValueExW_Cached);

// The way the pages read: open the per-user key, read, close.
void BM_OpenQueryClose(benchmark::State& state) {
  plat::testing::TempStore store;
  RegCloseKey(MakeKey());
  DWORD v = 0, cb = 4;
  for (auto _ : state) {
    HKEY k = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, kPath, 0, KEY_READ, &k);
    cb = 4;
    benchmark::DoNotOptimize(RegQueryValueExW(k, u"ValueK0", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb));
    RegCloseKey(k);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenQueryClose);

// Each read follows a write by another process, so the cache is refilled
// from the store. The writer's round trip is not timed.
void BM_RegQueryValueExW_AfterOtherProcessWrite(benchmark::State& state) {
  plat::testing::TempStore store;
  HKEY k = MakeKey();
  int req[2], ack[2];
  if (pipe(req) != 0 || pipe(ack) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(req[1]);
    close(ack[0]);
    HKEY w = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, kPath, 0, KEY_ALL_ACCESS, &w);
    char c;
    for (DWORD n = 0; read(req[0], &c, 1) == 1; ++n) {
      RegSetValueExW(w, u"ValueA0", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4);
      if (write(ack[1], "k", 1) != 1) break;
    }
    _exit(0);
  }
  close(req[0]);
  close(ack[1]);
  DWORD v = 0, cb = 4;
  for (auto _ : state) {
    state.PauseTiming();
    char c;
    if (write(req[1], "w", 1) != 1 || read(ack[0], &c, 1) != 1) {
      state.SkipWithError("writer");
      break;
    }
    state.ResumeTiming();
    cb = 4;
    benchmark::DoNotOptimize(RegQueryValueExW(k, u"ValueK0", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb));
  }
  close(req[1]);
  close(ack[0]);
  waitpid(pid, nullptr, 0);
  state.SetItemsProcessed(state.iterations());
  RegCloseKey(k);
}
BENCHMARK(BM_RegQueryValueExW_AfterOtherProcessWrite);

void BM_RegSetValueExW(benchmark::State& state) {
  plat::testing::TempStore store;
  HKEY k = MakeKey();
  DWORD n = 0;
  for (auto _ : state) {
    ++n;
    benchmark::DoNotOptimize(RegSetValueExW(k, u"ValueB0", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4));
  }
  state.SetItemsProcessed(state.iterations());
  RegCloseKey(k);
}
BENCHMARK(BM_RegSetValueExW);

}  // namespace
