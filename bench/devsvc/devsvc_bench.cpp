// Device talk against the device simulator on loopback, over TLS with the
// device's own certificate pinned:
// - the device round of the printer pages' opening (Bidi_DevicePropertySheets_Init:
//   configuration check, access, capability, login, key, logout, end), and,
//   as its anchor in the same run, libcurl making the same requests one
//   connection each;
// - the same opening against a silent device and against a slow one (every
//   answer 300 ms late): it ends at the talk's deadline (1 s here), not at
//   the sum of the requests' time-outs.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "core/text.h"
#include "device_sim.h"
#include "devsvc_api.h"
#include "devtalk/bidi_exports.h"
#include "dproc.h"
#include "files/cipher.h"
#include "files/credential_store.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "settings/sheet_context.h"
#include "store/temp_store.h"

namespace {

// A printer of the sample driver whose device is the simulator, trusted by
// its certificate, with a registered user's stored credentials.
struct PrinterPages {
  plat::testing::TempStore store;
  HANDLE printer = nullptr;
  DevOptionArea area{};
  OEMDEV settings{};
  std::vector<BYTE> ui = std::vector<BYTE>(sheet::kUiStateBytes, 0);

  explicit PrinterPages(const devsim::DeviceSim& sim) {
    plat::settings::SetAdministrator(true);
    AttachLibrary((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/").c_str());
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
    printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    if (!printer || !g_pModelTable) return;
    const std::u16string pin = plat::Utf8ToUtf16(sim.fingerprint());
    SetPrinterDataW(printer, u"DeviceServiceCertificate", REG_SZ, reinterpret_cast<const BYTE*>(pin.c_str()),
                    DWORD(pin.size() + 1) * 2);
    g_pModelTable->bPVRADriverUserPassword = 0;  // the user's own login, then the key
    BYTE* p = reinterpret_cast<BYTE*>(&settings);
    p[credential_offsets::kUserType] = 1;
    std::memcpy(p + credential_offsets::kUserName, u"alice", 10);
    BYTE pw[82] = "s3cret";
    const DWORD n = EncryptPassword(printer, pw, 81);
    std::memcpy(p + credential_offsets::kUserPass, pw, 81);
    StoreField<INT16>(p, credential_offsets::kUserPassLength, INT16(n));
    area = g_DefaultDevOption;
    area.CustomAcquisition = 2;  // the manual address: the simulator's
    const std::u16string address = plat::Utf8ToUtf16(sim.address());
    std::memcpy(area.IPAddress, address.data(), address.size() * 2);
  }
  ~PrinterPages() {
    if (printer) ClosePrinter(printer);
    DetachLibrary();
  }
  // One opening of the printer pages; false when the device was not talked to.
  bool Open() {
    DeviceServiceComBlock* block = PVRACom_Create();
    BOOL options = 0, trays = 0, key = 0;
    SheetDeviceTalk* talk = SheetDeviceTalkOf(ui.data());
    std::memset(talk, 0, sizeof(SheetDeviceTalk));
    talk->bCredentialsLoaded = 1;  // the sheet holds the user's credentials
    const DWORD rc = Bidi_DevicePropertySheets_Init(printer, u"Bench", block, &area, ui.data(), &settings, &options,
                                                    &trays, &key);
    PVRACom_Delete(block);
    return rc == 0 && key;
  }
};

void BM_PrinterPagesRound(benchmark::State& state) {
  devsim::DeviceSim sim;
  PrinterPages pages(sim);
  if (!pages.printer) return state.SkipWithError("no printer");
  size_t requests = 0;
  for (auto _ : state) {
    if (!pages.Open()) state.SkipWithError("the device round failed");
    requests = sim.Ops().size();
    sim.ClearLog();
  }
  state.counters["requests"] = double(requests);
}
BENCHMARK(BM_PrinterPagesRound)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

size_t Sink(char*, size_t size, size_t count, void*) { return size * count; }

// Anchor: the same requests with libcurl, one connection each over TLS with
// the peer's certificate not checked (the least a client can do).
void BM_AnchorCurlRound(benchmark::State& state) {
  devsim::DeviceSim sim;
  const std::string base = "https://127.0.0.1:" + std::to_string(sim.port()) + "/devsvc/";
  const std::vector<std::pair<std::string, std::string>> round = {
      {"configurationCheck", R"({"interfaceVersion":3.3,"driverVersion":42.06})"},
      {"accessInit", R"({"interfaceVersion":3.3})"},
      {"authCapability", R"({"session":"S1"})"},
      {"login", R"({"session":"S1","kind":0,"user":"alice","password":"s3cret"})"},
      {"encryptionSetting", R"({"session":"S1"})"},
      {"logout", R"({"session":"S1"})"},
      {"accessEnd", R"({"session":"S1"})"}};
  for (auto _ : state) {
    for (const auto& [op, body] : round) {
      CURL* c = curl_easy_init();
      curl_slist* h = curl_slist_append(nullptr, "Content-Type: application/json");
      const std::string url = base + op;
      curl_easy_setopt(c, CURLOPT_URL, url.c_str());
      curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
      curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Sink);
      if (curl_easy_perform(c) != CURLE_OK) state.SkipWithError("request failed");
      curl_slist_free_all(h);
      curl_easy_cleanup(c);
    }
    sim.ClearLog();
  }
  state.counters["requests"] = double(round.size());
}
BENCHMARK(BM_AnchorCurlRound)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// The printer pages' opening against a device that takes every connection
// and never answers, and against one that answers every request 300 ms late:
// the talk ends at its deadline (1 s), whatever each request's time-out
// (10 s).
void SheetAgainst(benchmark::State& state, bool silent) {
  setenv("ZEMRA_DEVICE_DEADLINE_MS", "1000", 1);
  devsim::DeviceSim sim;
  PrinterPages pages(sim);
  if (!pages.printer) return state.SkipWithError("no printer");
  if (silent) {
    sim.SetSilent(true);
  } else {
    devsim::Script late;
    late.delayMs = 300;
    for (const char* op : {"configurationCheck", "accessInit", "authCapability", "login", "encryptionSetting",
                           "logout", "accessEnd"})
      sim.SetScript(op, late);
  }
  for (auto _ : state) {
    pages.Open();
    sim.ClearLog();
  }
  unsetenv("ZEMRA_DEVICE_DEADLINE_MS");
}
void BM_SheetOpenSilentDevice(benchmark::State& state) { SheetAgainst(state, true); }
void BM_SheetOpenSlowDevice(benchmark::State& state) { SheetAgainst(state, false); }
BENCHMARK(BM_SheetOpenSilentDevice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_SheetOpenSlowDevice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
