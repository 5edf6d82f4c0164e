// The sample printer's model (the package's 3/ZEMRAW_D.WRB): its settings
// record as a print ticket, and the ticket merged back into a record. The
// record holds the first option of every feature and the least value of
// every ranged parameter, so every feature and
// parameter of the vocabulary is written and read. The anchor parses the
// ticket's text into a new DOM, which the merge does too.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "com_ref.h"
#include "devmode_ticket.h"
#include "plat/msxml.h"

namespace zemra::ptprov {
namespace {

struct Sample {
  TicketVocabulary vocabulary;
  OEMDEV record{};
  std::string ticket;
  bool ok = false;
  Sample() {
    std::string p = std::string(ZEMRA_PACKAGE_DIR) + "/3/ZEMRAW_D.WRB";
    DeviceModel model(std::u16string(p.begin(), p.end()).c_str());
    if (!model.HasModelFile() || FAILED(vocabulary.Load(&model))) return;
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    for (const TicketVocabulary::Entry& e : vocabulary.Entries()) {
      // Parameters at their minimum, features at their first option.
      if (e.kind < 0 && (!e.ranged || e.conversion != TicketVocabulary::Entry::Conversion::kNone)) continue;
      if (e.kind >= 0 && e.items.empty()) continue;
      const uint32_t v = uint32_t(e.kind < 0 ? e.minimum : e.items.front().value);
      std::memcpy(bytes + e.offset, &v, e.size);
    }
    ok = SUCCEEDED(BuildTicketFromSettings(vocabulary, record, &ticket));
  }
};

const Sample& TheSample() {
  static const Sample s;
  return s;
}

void BM_DevmodeToTicket(benchmark::State& state) {
  const Sample& s = TheSample();
  if (!s.ok) state.SkipWithError("no sample model");
  for (auto _ : state) {
    std::string xml;
    if (FAILED(BuildTicketFromSettings(s.vocabulary, s.record, &xml))) state.SkipWithError("ticket failed");
    benchmark::DoNotOptimize(xml.data());
  }
}

void BM_TicketToDevmode(benchmark::State& state) {
  const Sample& s = TheSample();
  if (!s.ok) state.SkipWithError("no sample model");
  for (auto _ : state) {
    OEMDEV record = s.record;
    TicketMergeResult result;
    if (FAILED(MergeTicketIntoSettings(s.vocabulary, s.ticket, &record, &result))) state.SkipWithError("merge failed");
    benchmark::DoNotOptimize(record);
  }
}

void BM_Anchor_ParseTicketText(benchmark::State& state) {
  const Sample& s = TheSample();
  if (!s.ok) state.SkipWithError("no sample model");
  const std::u16string text(s.ticket.begin(), s.ticket.end());
  for (auto _ : state) {
    ComRef<IXMLDOMDocument2> doc;
    CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                     reinterpret_cast<void**>(doc.Out()));
    Bstr b(text.c_str());
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->loadXML(b.Get(), &ok);
    benchmark::DoNotOptimize(ok);
  }
}

BENCHMARK(BM_DevmodeToTicket)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TicketToDevmode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Anchor_ParseTicketText)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zemra::ptprov

BENCHMARK_MAIN();
