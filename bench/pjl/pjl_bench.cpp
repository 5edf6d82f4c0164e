// The rendering plug-in's PJL per job on the sample family: the job header
// and trailer from the sample command file, and the expansion of one
// template, against the anchor of copying the same header bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "begin_setup.h"
#include "files/cipher.h"
#include "pjl_cipher.h"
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

// A job with a per-page list of 20 entries (tab sheets every fourth page,
// page ranges on tray 1 in between) and a chapter list: the header writes
// two commands per entry and renumbers the pages for the inserted sheets.
struct PerPageJob : SettingsJob {
  std::vector<BYTE> block;
  PerPageJob() {
    constexpr size_t kEntries = 20, kEntry = 574;
    block.assign(82 + kEntries * kEntry, 0);
    const DWORD count = kEntries;
    std::memcpy(&block[34], &count, 4);
    BYTE* rows = block.data() + 82;
    std::memcpy(&block[38], &rows, sizeof rows);
    const INT32 tabKind = 9, tabs = 5;
    std::memcpy(&block[46], &tabKind, 4);
    std::memcpy(&block[46 + 16], &tabs, 4);
    for (size_t i = 0; i < kEntries; ++i) {
      BYTE* e = rows + i * kEntry;
      const std::string pages = i % 2 ? std::to_string(4 * i + 1) + "-" + std::to_string(4 * i + 3) : std::to_string(4 * i + 4);
      for (size_t k = 0; k < pages.size(); ++k) e[2 * k] = BYTE(pages[k]);
      const INT32 kind = i % 2 ? 1 : 0, tray = i % 2 ? 257 : 0x7FFF, tab = i % 2 ? 0 : 1;
      std::memcpy(e + 66, &kind, 4);
      std::memcpy(e + 70, &tray, 4);
      std::memcpy(e + 82, &tab, 4);
      if (tab) e[86] = 'T';
    }
    s.CoverMFP.bUsePerPageSet = 1;
    s.bChapterMode = 1;
    const std::u16string chapter = u"1,9,17-19,33,61";
    std::memcpy(s.szChapterPage, chapter.data(), chapter.size() * 2);
    m.trayNames.push_back({"InTray1", 257, "TRAY1"});
    job.interSheetList = block.data();
  }
};

void HeaderWithPerPageListPerJob(benchmark::State& state) {
  const CommandFile& f = Sample();
  const PerPageJob j;
  for (auto _ : state) {
    auto h = BuildPjlJobHeader(f, j.job, 9);
    benchmark::DoNotOptimize(h.data());
  }
}
BENCHMARK(HeaderWithPerPageListPerJob)->Repetitions(9)->ReportAggregatesOnly(true);

// Anchor of the per-page header: copying its bytes.
void CopyPerPageHeaderBytes(benchmark::State& state) {
  const PerPageJob j;
  std::string header;
  for (const auto& s : BuildPjlJobHeader(Sample(), j.job, 9)) header += s;
  for (auto _ : state) {
    std::string copy = header;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(CopyPerPageHeaderBytes)->Repetitions(9)->ReportAggregatesOnly(true);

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

// One ciphered password command (the secure-print password of the sample
// command file): the stored password deciphered, enciphered for the device
// on the DES path (the sample model's) and on the AES path, and written as
// hexadecimal text. The anchor is ExpandOneTemplate.
void ExpandCipheredPassword(benchmark::State& state) {
  const CommandEntry* e = FindCommand(*FindSection(Sample().Table(CommandTableKind::kPjlStart), "OutputMethod"), "SecPassword");
  PjlCipherModel model;
  model.kind = BYTE(state.range(0));
  PjlJobCipher cipher;
  cipher.model = &model;
  OEMDEV s{};
  PjlJobValues job = Job();
  job.settings = &s;
  job.cipher = &cipher;
  // The settings cipher of the sample model.
  g_CipherConfig = {kCipherAes, 1, 0};
  BYTE stored[81] = "secure-1234";
  const DWORD n = EncryptPassword(nullptr, stored, 73);
  std::memcpy(job.secPassword.bytes, stored, 73);
  job.secPassword.width = 73;
  job.secPassword.length = INT32(n);
  std::string out;
  for (auto _ : state) {
    ExpandPjlCommand(e->text, [&](const PjlPlaceholder& p, std::string* v) { return ResolvePjlKeyword(job, p, v); }, &out);
    benchmark::DoNotOptimize(out.data());
  }
  if (out.empty()) state.SkipWithError("the password command was not written");
}
BENCHMARK(ExpandCipheredPassword)->Arg(kPjlCipherKindDes)->Arg(kPjlCipherKindAes)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
BENCHMARK_MAIN();
