// One query round of installed options and consumables against a local
// snmpd, through the device library's own SNMPv1 manager, against snmpget
// asking the same OIDs in one run. Prints the ratio ours / snmpget of the
// median (or single) times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mib_queries.h"
#include "snmp_api.h"
#include "snmpd_agent.h"

namespace {

SnmpdAgent* g_agent;
std::vector<std::string> g_oids;  // every OID one round asks

const char* const kOptionKeys[] = {"OpMachine", "OpMemory",  "OpMemoryCard1", "OpHDD",      "OpInTray2",
                                   "OpInTray3", "OpInTray4", "OpInTray5",     "OpDuplex",   "OpOutTray1",
                                   "OpOutTray2", "OpOutTray3", "OpOutTray4"};

void Round() {
  MibOptionItem options[std::size(kOptionKeys)] = {};
  for (size_t i = 0; i < std::size(kOptionKeys); ++i) std::strcpy(options[i].szKey, kOptionKeys[i]);
  MrkSupRequestItem sup[12] = {};
  for (int i = 0; i < 12; ++i) std::snprintf(sup[i].szKey, sizeof sup[i].szKey, "Consumable%d", i + 1);
  const std::string host = g_agent->host();
  if (!MIB_OptionRequest(host.c_str(), DWORD(std::size(options)), options) ||
      !MIB_MrkSupRequest(host.c_str(), 12, sup) || std::strcmp(options[0].szValue, "OpMachine2") != 0)
    std::abort();
}

// Records the OIDs of one round by wrapping the request entry.
PFN_SnmpMgrRequest g_realRequest;
INT WINAPI RecordingRequest(LPSNMP_MGR_SESSION s, BYTE pdu, SnmpVarBindList* list, LONG* st, LONG* ix) {
  std::string oid;
  for (UINT i = 0; i < list->list[0].name.idLength; ++i) (oid += '.') += std::to_string(list->list[0].name.ids[i]);
  g_oids.push_back(oid);
  return g_realRequest(s, pdu, list, st, ix);
}

void Setup() {
  if (g_agent) return;
  BindSnmpApi();
  g_agent = new SnmpdAgent(ZEMRA_SNMPD_CONF);
  if (!g_agent->ok()) {
    std::fprintf(stderr, "snmpd did not start\n");
    std::exit(1);
  }
  g_realRequest = g_SnmpApi.SnmpMgrRequest;
  g_SnmpApi.SnmpMgrRequest = RecordingRequest;
  Round();
  g_SnmpApi.SnmpMgrRequest = g_realRequest;
}

void Ours(benchmark::State& state) {
  Setup();
  for (auto _ : state) Round();
  state.counters["oids"] = double(g_oids.size());
}

void Snmpget(benchmark::State& state) {
  Setup();
  std::string cmd = "snmpget -v1 -c tessel -m '' -t 2 -r 1 -Oqvn " + g_agent->host();
  for (const std::string& o : g_oids) cmd += " " + o;
  cmd += " >/dev/null 2>&1";
  for (auto _ : state) {
    // Exit status 1 (a noSuchName in the PDU) is an answer too.
    int rc = std::system(cmd.c_str());
    if (rc == -1) std::abort();
  }
  state.counters["oids"] = double(g_oids.size());
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const double t = r.GetAdjustedRealTime();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") medians_[r.run_name.function_name] = t;
      else if (r.run_type == Run::RT_Iteration) times_[r.run_name.function_name] = t;
    }
  }
  void PrintRatio() const {
    const double ours = Get("Ours"), get = Get("Snmpget");
    std::printf("\nround of %zu OIDs: ours %.3f ms, snmpget %.3f ms, ratio ours/snmpget %.2f\n", g_oids.size(), ours,
                get, get > 0 ? ours / get : 0);
  }

 private:
  double Get(const std::string& name) const {
    for (const auto* m : {&medians_, &times_})
      if (auto it = m->find(name); it != m->end()) return it->second;
    return 0;
  }
  std::map<std::string, double> times_, medians_;
};

}  // namespace

BENCHMARK(Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Snmpget)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  delete g_agent;
  benchmark::Shutdown();
  return 0;
}
