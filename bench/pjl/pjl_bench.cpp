// The rendering plug-in's PJL per job on the sample family: the job header
// and trailer from the sample command file, and the expansion of one
// template, against the anchor of copying the same header bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "begin_setup.h"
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

// A job with its private settings on the sample family: every section of the
// header chooses its commands, and the begin-setup sections theirs.
struct SettingsJob {
  OEMDEV s{};
  PjlModel m;
  PjlJobValues job = Job();
  SettingsJob() {
    s.nOrientation = 1, s.nDuplex = 2, s.nDefaultSource = 7, s.bStaple = 1, s.nStapleMode = 3, s.bPunch = 1, s.nPunchNum = 2;
    s.bNup = 1, s.nNup = 2, s.nColorMatch = 2, s.bCopyProtect = 1, s.bStamp = 1, s.bTimeDate = 1, s.bSerialNo = 1;
    s.bHeadFooter = 1, s.DateTimePageNo.bDateTime = 1, s.DateTimePageNo.bPageNo = 1;
    m.inTrays = {{"InTrayAuto", 7, "AUTO"}, {"InTray1", 257, "TRAY1"}};
    m.outputTrays = {{"OutBinAuto", 0, "AUTO"}};
    m.mediaTypes = {{"MediaPlain", 0, "PLAIN"}};
    m.resolutions = {{"Reso600", 0, ""}};
    m.trayNames = {{"InTrayAuto", 7, "AUTO"}};
    m.colorLists = {{"Color_Photo", {{"Img_RGBProf", "Img_sRGB"}, {"Text_Halftone", "Text_Detail"}}}};
    m.features = {{"EdgeType_op", "Enable"}, {"PrintPosition", "Enable"}, {"UserAuthentication_M", "Enable"}};
    job.settings = &s;
    job.model = &m;
    job.outPaperName = "A4", job.outPaperId = 9;
  }
};

void HeaderWithSettingsPerJob(benchmark::State& state) {
  const CommandFile& f = Sample();
  const SettingsJob j;
  for (auto _ : state) {
    auto h = BuildPjlJobHeader(f, j.job, 9);
    auto t = BuildPjlJobTrailer(f, j.job);
    benchmark::DoNotOptimize(h.data());
    benchmark::DoNotOptimize(t.data());
  }
}
BENCHMARK(HeaderWithSettingsPerJob)->Repetitions(9)->ReportAggregatesOnly(true);

// Anchor of the settings header: copying its bytes.
void CopySettingsHeaderBytes(benchmark::State& state) {
  const SettingsJob j;
  std::string header;
  for (const auto& s : BuildPjlJobHeader(Sample(), j.job, 9)) header += s;
  for (auto _ : state) {
    std::string copy = header;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(CopySettingsHeaderBytes)->Repetitions(9)->ReportAggregatesOnly(true);

void BeginSetupPerJob(benchmark::State& state) {
  const CommandFile& f = Sample();
  const SettingsJob j;
  BeginSetupJob b;
  b.settings = &j.s;
  b.model = &j.m;
  b.paperKey = "A4";
  const auto values = [&](std::string_view k, std::string* v) { return BeginPageKeyword(b, k, v); };
  for (auto _ : state) {
    auto out = BuildBeginSetup(f, b, values);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BeginSetupPerJob)->Repetitions(9)->ReportAggregatesOnly(true);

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
