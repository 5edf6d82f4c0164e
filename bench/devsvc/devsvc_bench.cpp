#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "byte_fields.h"
#include "device_sim.h"
#include "devsvc_api.h"
#include "devtalk/bidi_exports.h"
#include "dproc.h"
#include "files/cipher.h"
#include "files/credential_store.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "store/temp_store.h"

namespace {

struct Lib {
  Lib() {
    module = dlopen((std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAA_O.DLL").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) std::abort();
    check = reinterpret_cast<PFN_PVRAConfigurationCheck>(dlsym(module, "PVRAConfigurationCheck"));
    init = reinterpret_cast<PFN_PVRAAccessInit>(dlsym(module, "PVRAAccessInit"));
    end = reinterpret_cast<PFN_PVRAAccessEnd>(dlsym(module, "PVRAAccessEnd"));
    login = reinterpret_cast<PFN_PVRALogin>(dlsym(module, "PVRALogin"));
    encryption = reinterpret_cast<PFN_PVRAGetPrinterEncryptionSetting>(dlsym(module, "PVRAGetPrinterEncryptionSetting"));
    warmUp = reinterpret_cast<PFN_PVRAAccessWarmUp>(dlsym(module, "PVRAAccessWarmUp"));
    warmUp();
  }
  void* module;
  PFN_PVRAConfigurationCheck check;
  PFN_PVRAAccessInit init;
  PFN_PVRAAccessEnd end;
  PFN_PVRALogin login;
  PFN_PVRAGetPrinterEncryptionSetting encryption;
  PFN_PVRAAccessWarmUp warmUp;
};

Lib& L() {
  static Lib lib;
  return lib;
}

// One round; false when any step fails.
bool Round(devsim::DeviceSim& sim) {
  Lib& l = L();
  BYTE cfg[kDevsvcConfigBytes] = {};
  if (l.check(4.2, 42.06, sim.address().c_str(), cfg) != 0) return false;
  void* h = l.init(4.2, 0, 0, "127.0.0.1", LoadField<uint16_t>(cfg, kCfgPort), cfg[kCfgAccessMode]);
  if (!h) return false;
  BYTE params[kDevsvcLoginBytes] = {};
  StoreField<const char*>(params, kLoginUser, "alice");
  StoreField<const char*>(params, kLoginPassword, "s3cret");
  BYTE enc[kDevsvcEncryptionBytes];
  bool ok = l.login(h, params, nullptr, nullptr) == 0 && l.encryption(h, enc) == 0;
  return l.end(h) == 0 && ok;
}

void BM_DeviceRound(benchmark::State& state) {
  devsim::DeviceSim sim;
  for (auto _ : state) {
    if (!Round(sim)) state.SkipWithError("round failed");
    sim.ClearLog();
  }
}
BENCHMARK(BM_DeviceRound)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// The device takes the connection and never answers: the round ends at the
// configuration check's time-out (ZEMRA_DEVSVC_TIMEOUT_MS, 200 ms here).
void BM_DeviceRoundSilent(benchmark::State& state) {
  setenv("ZEMRA_DEVSVC_TIMEOUT_MS", "200", 1);
  devsim::DeviceSim sim;
  sim.SetSilent(true);
  for (auto _ : state) {
    if (Round(sim)) state.SkipWithError("a silent device answered");
    sim.ClearLog();
  }
  unsetenv("ZEMRA_DEVSVC_TIMEOUT_MS");
}
BENCHMARK(BM_DeviceRoundSilent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

size_t Sink(char*, size_t size, size_t count, void*) { return size * count; }

// The client's print-start verification against the simulator, as the UI
// plug-in runs it for a job with user authentication on a driver-account
// device: configuration check, access, capability, login with the stored
// credentials (deciphered), logout, the key with the driver user password,
// end; a fresh communication block each time, as each job has its own.
void BM_PrintStartVerify(benchmark::State& state) {
  plat::testing::TempStore store;
  plat::settings::SetAdministrator(true);
  AttachLibrary((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/").c_str());
  devsim::DeviceSim sim;
  std::u16string driver = u"ORVENTA Sample Color PS", path = ZEMRA_PACKAGE_DIR_U16;
  DRIVER_INFO_3W di{};
  di.cVersion = 3;
  di.pName = driver.data();
  di.pDriverPath = path.data();
  AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di));
  std::u16string name = u"Bench", port = u"LPT1:";
  PRINTER_INFO_2W pi{};
  pi.pPrinterName = name.data();
  pi.pDriverName = driver.data();
  pi.pPortName = port.data();
  HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  if (!printer || !g_pModelTable) {
    state.SkipWithError("no printer");
    return;
  }
  g_pModelTable->bUserAuthentication = 1;
  BYTE stored[76] = "drv-pw";
  StoreField<INT16>(stored, 74, INT16(EncryptPassword(printer, stored, 73)));
  SetPrinterDataW(printer, u"PivotraDrvUserPass", REG_BINARY, stored, sizeof stored);
  OEMDEV settings{};
  BYTE* p = reinterpret_cast<BYTE*>(&settings);
  p[credential_offsets::kUserType] = 1;
  std::memcpy(p + credential_offsets::kUserName, u"alice", 10);
  BYTE pw[82] = "s3cret";
  const DWORD n = EncryptPassword(printer, pw, 81);
  std::memcpy(p + credential_offsets::kUserPass, pw, 81);
  StoreField<INT16>(p, credential_offsets::kUserPassLength, INT16(n));
  DevOptionArea area = g_DefaultDevOption;
  area.AutoAcquisition = 1;
  for (auto _ : state) {
    DeviceServiceComBlock* block = PVRACom_Create();
    CHAR detail[260];
    if (Bidi_PrintStart_VerifyAndEncryptKey(printer, sim.address().c_str(), block, &settings, &area, detail,
                                            sizeof detail, 0) != 0 ||
        area.EncryptionKey != 1)
      state.SkipWithError("verification failed");
    PVRACom_Delete(block);
    sim.ClearLog();
  }
  ClosePrinter(printer);
  DetachLibrary();
}
BENCHMARK(BM_PrintStartVerify)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// Anchor: one bare libcurl POST of a configuration check to the simulator.
void BM_AnchorBareRequest(benchmark::State& state) {
  devsim::DeviceSim sim;
  std::string url = "http://" + sim.address() + "/devsvc/configurationCheck";
  const char body[] = "{\"interfaceVersion\":4.2,\"driverVersion\":42.06}";
  for (auto _ : state) {
    CURL* c = curl_easy_init();
    curl_slist* h = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Sink);
    if (curl_easy_perform(c) != CURLE_OK) state.SkipWithError("request failed");
    curl_slist_free_all(h);
    curl_easy_cleanup(c);
    sim.ClearLog();
  }
}
BENCHMARK(BM_AnchorBareRequest)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
