// The rendering plug-in's PJL per job on the sample family: the job header
// and trailer from the sample command file, and the expansion of one
// template, against the anchor of copying the same header bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "command_file.h"
#include "pjl_job.h"
#include "template_expand.h"

namespace {

const CommandFile& Sample() {
  static const CommandFile f = [] {
    const std::string p = std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAA_M.WRB";
    CommandFile c;
    LoadCommandFile(std::u16string(p.begin(), p.end()).c_str(), &c);
    return c;
  }();
  return f;
}

PjlJobValues Job() {
  PjlJobValues j;
  j.userName = "alice";
  j.jobName = "quarterly report \"final\".pdf";
  j.date = "20261216";
  j.hostName = "ws-17";
  return j;
}

// Anchor: copying a header of the same size.
void CopyHeaderBytes(benchmark::State& state) {
  std::string header;
  for (const auto& s : BuildPjlJobHeader(Sample(), Job(), 9)) header += s;
  for (auto _ : state) {
    std::string copy = header;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(CopyHeaderBytes)->Repetitions(9)->ReportAggregatesOnly(true);

void HeaderAndTrailerPerJob(benchmark::State& state) {
  const CommandFile& f = Sample();
  const PjlJobValues job = Job();
  for (auto _ : state) {
    auto h = BuildPjlJobHeader(f, job, 9);
    auto t = BuildPjlJobTrailer(f, job);
    benchmark::DoNotOptimize(h.data());
    benchmark::DoNotOptimize(t.data());
  }
}
BENCHMARK(HeaderAndTrailerPerJob)->Repetitions(9)->ReportAggregatesOnly(true);

void ExpandOneTemplate(benchmark::State& state) {
  const CommandEntry* e = FindCommand(*FindSection(Sample().Table(CommandTableKind::kPjlStart), "JobName"), "JobNameAuto");
  const PjlJobValues job = Job();
  std::string out;
  for (auto _ : state) {
    ExpandPjlCommand(e->text, [&](const PjlPlaceholder& p, std::string* v) { return ResolvePjlKeyword(job, p, v); }, &out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(ExpandOneTemplate)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
BENCHMARK_MAIN();
