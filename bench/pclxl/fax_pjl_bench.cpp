// The fax job's PJL header from the sample command file, for a job to 100
// recipients (one FAXNUMBER line each, the most a fax job holds); headers
// per second. The anchor is a memcpy of the same number of bytes as the
// header, in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "fax_job.h"
#include "test_pdev.h"
#include "xl_pjl.h"

namespace {

struct FaxJob {
  TestPdev p;
  std::vector<BYTE> block = std::vector<BYTE>(faxjob::kFaxBlockSize, 0);
  std::vector<BYTE> recipients = std::vector<BYTE>(faxjob::kRecipientArraySize, 0);
  FaxJob() {
    p->commands = new FaxCommandState;
    const std::string path = std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAS_M.WRB";
    LoadCommandFile(std::u16string(path.begin(), path.end()).c_str(), &p->commands->file);
    for (DWORD r = 0; r < faxjob::kMaxRecipients; ++r) {
      const std::u16string number = u"0301234" + std::u16string(1, char16_t(u'0' + r / 100)) +
                                    std::u16string(1, char16_t(u'0' + r / 10 % 10)) +
                                    std::u16string(1, char16_t(u'0' + r % 10));
      BYTE* at = recipients.data() + r * faxjob::kRecipientSize + faxjob::kRecipientNumber;
      for (size_t i = 0; i < number.size(); ++i) StoreField<char16_t>(at, 2 * i, number[i]);
    }
    p->faxJobBlock = block.data();
    p->recipients = recipients.data();
    p->recipientCount = faxjob::kMaxRecipients;
    const std::u16string doc = u"quarterly report.pdf";
    std::memcpy(p->documentName, doc.c_str(), 2 * (doc.size() + 1));
  }
  ~FaxJob() {
    p->faxJobBlock = p->recipients = nullptr;
    p->recipientCount = 0;
  }
  size_t Header() {
    OutputPJL_StartCommandXL(p.get());
    return p.Take().size();
  }
};

void BM_FaxJobHeader(benchmark::State& state) {
  FaxJob job;
  size_t bytes = 0;
  for (auto _ : state) bytes = job.Header();
  state.counters["headers/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["header bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FaxJobHeader)->Unit(benchmark::kMicrosecond);

// The anchor: memcpy of a header's size.
void BM_FaxHeaderMemcpyAnchor(benchmark::State& state) {
  FaxJob job;
  const size_t n = job.Header();
  std::vector<BYTE> a(n, 1), b(n);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), n);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.counters["headers/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FaxHeaderMemcpyAnchor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
