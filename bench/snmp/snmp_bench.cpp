// One query round of installed options and consumables against a local
// snmpd, through the device library's own SNMPv1 manager, against net-snmp's
// library asking the same OIDs in the same sessions, in this process. Prints
// the ratio ours / net-snmp of the median (or single) times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mib_queries.h"
#include "netsnmp_anchor.h"
#include "snmp_api.h"
#include "snmpd_agent.h"

namespace {

SnmpdAgent* g_agent;
std::vector<std::vector<std::string>> g_sessions;  // the OIDs one round asks, session by session
size_t g_oidCount;

const char* const kOptionKeys[] = {"OpMachine", "OpMemory",  "OpMemoryCard1", "OpHDD",      "OpInTray2",
                                   "OpInTray3", "OpInTray4", "OpInTray5",     "OpDuplex",   "OpOutTray1",
                                   "OpOutTray2", "OpOutTray3", "OpOutTray4"};

void Round() {
  MibOptionItem options[std::size(kOptionKeys)] = {};
  for (size_t i = 0; i < std::size(kOptionKeys); ++i) std::strcpy(options[i].szKey, kOptionKeys[i]);
  MrkSupRequestItem sup[12] = {};
  for (int i = 0; i < 12; ++i) std::snprintf(sup[i].szKey, sizeof sup[i].szKey, "Consumable%d", i + 1);
  const std::string host = g_agent->address();
  if (!MIB_OptionRequest(host.c_str(), DWORD(std::size(options)), options) ||
      !MIB_MrkSupRequest(host.c_str(), 12, sup) || std::strcmp(options[0].szValue, "OpMachine2") != 0)
    std::abort();
}

// Records the OIDs of one round, session by session, by wrapping the open
// and request entries.
PFN_SnmpMgrOpen g_realOpen;
PFN_SnmpMgrRequest g_realRequest;
LPSNMP_MGR_SESSION WINAPI RecordingOpen(LPCSTR agent, LPCSTR community, INT timeout, INT retries) {
  g_sessions.emplace_back();
  return g_realOpen(agent, community, timeout, retries);
}
INT WINAPI RecordingRequest(LPSNMP_MGR_SESSION s, BYTE pdu, SnmpVarBindList* list, LONG* st, LONG* ix) {
  std::string oid;
  for (UINT i = 0; i < list->list[0].name.idLength; ++i) (oid += '.') += std::to_string(list->list[0].name.ids[i]);
  g_sessions.back().push_back(oid);
  ++g_oidCount;
  return g_realRequest(s, pdu, list, st, ix);
}

void Setup() {
  if (g_agent) return;
  BindSnmpApi();
  g_agent = new SnmpdAgent(ZEMRA_SNMPD_CONF);
  if (!g_agent->ok() || !netsnmp_anchor::Init()) {
    std::fprintf(stderr, "snmpd or net-snmp's library did not start\n");
    std::exit(1);
  }
  g_realOpen = g_SnmpApi.SnmpMgrOpen;
  g_realRequest = g_SnmpApi.SnmpMgrRequest;
  g_SnmpApi.SnmpMgrOpen = RecordingOpen;
  g_SnmpApi.SnmpMgrRequest = RecordingRequest;
  Round();
  g_SnmpApi.SnmpMgrOpen = g_realOpen;
  g_SnmpApi.SnmpMgrRequest = g_realRequest;
}

void Ours(benchmark::State& state) {
  Setup();
  for (auto _ : state) Round();
  state.counters["oids"] = double(g_oidCount);
}

void NetSnmp(benchmark::State& state) {
  Setup();
  const std::string host = g_agent->host();
  for (auto _ : state) {
    if (netsnmp_anchor::Round(host, ZEMRA_SNMP_COMMUNITY, g_sessions) != int(g_oidCount)) std::abort();
  }
  state.counters["oids"] = double(g_oidCount);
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
    const double ours = Get("Ours"), anchor = Get("NetSnmp");
    std::printf("\nround of %zu OIDs in %zu sessions: ours %.3f ms, net-snmp %.3f ms, ratio ours/net-snmp %.2f\n",
                g_oidCount, g_sessions.size(), ours, anchor, anchor > 0 ? ours / anchor : 0);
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
BENCHMARK(NetSnmp)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  delete g_agent;
  benchmark::Shutdown();
  return 0;
}
