// A full private print ticket: every feature of the keyword maps with its
// first option and a value, a parameter and a property. The three phases
// separately and the whole round: build into an empty ticket, serialise it,
// load the text into a new document and read every option back.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "com_ref.h"
#include "keyword_map.h"
#include "plat/msxml.h"
#include "print_schema_document.h"
#include "print_schema_ns.h"

namespace zemra::ptprov {
namespace {

// Collects one option for each feature in the keyword maps, writes them all into a ticket and
// looks them up again by name. Entries makes the list once per process, and Build and Reread both
// walk it, so the names written and the names sought agree. Load and Serialise carry the ticket
// between text and DOM. The benchmarks for a single phase prepare their input before the timed
// loop, while the round trip starts from an empty ticket at every iteration.
struct Entry {
  std::u16string feature, option;
  int32_t value;
};

// The step through unsigned char keeps a byte above 0x7F from being sign-extended where char is
// signed: 0xE9 becomes U+00E9, not U+FFE9.
std::u16string Wide(const char* s) {
  std::u16string w;
  for (; *s; ++s) w += static_cast<char16_t>(static_cast<unsigned char>(*s));
  return w;
}

const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries = [] {
    std::vector<Entry> v;
    for (const KeywordSection& s : kKeywordSections)
      for (size_t i = 0; i < s.limit && *s.rows[i].name; ++i) {
        if (!IsKeywordHeader(s.rows[i])) continue;
        const KeywordMapRow& next = s.rows[i + 1];
        // The row after a header is its first option, unless the name is empty (end of the rows)
        // or the row is itself a header. A feature without options gets "ON" with value 0, and
        // further option rows are passed over by the header test above.
        bool hasOption = *next.name && !IsKeywordHeader(next);
        v.push_back({Wide(s.rows[i].name), hasOption ? Wide(next.name) : u"ON", hasOption ? next.value : 0});
      }
    return v;
  }();
  return entries;
}

std::u16string EmptyTicket() {
  // The explicit std::u16string makes each + a string concatenation, since a literal and a pointer
  // cannot be added.
  return u"<psf:PrintTicket xmlns:psf='" + std::u16string(kPrintSchemaFrameworkNamespace) + u"' xmlns:psk='" +
         kPrintSchemaKeywordsNamespace + u"' xmlns:xsi='" + kXmlSchemaInstanceNamespace + u"' xmlns:xsd='" +
         kXmlSchemaNamespace + u"' xmlns:ns0000='" + kDevmodeNamespace + u"' version='1'/>";
}

ComRef<IXMLDOMDocument2> Load(const std::u16string& xml) {
  ComRef<IXMLDOMDocument2> doc;
  CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                   reinterpret_cast<void**>(doc.Out()));
  Bstr text(xml.c_str());
  VARIANT_BOOL ok = VARIANT_FALSE;
  doc->loadXML(text.Get(), &ok);
  return doc;
}

void Build(IXMLDOMDocument2* doc) {
  PrintTicketDocument t(doc);
  for (const Entry& e : Entries()) {
    const NamedValue values[] = {{"Value", e.value}};
    ComRef<IXMLDOMElement> f;
    t.CreateFeatureWithOption(e.feature.c_str(), e.option.c_str(), values, f.Out(), nullptr, nullptr);
    t.AppendToRoot(f.Get(), TRUE);
  }
  int32_t copies = 3;
  ComRef<IXMLDOMElement> pf, pi;
  t.AddParameter(u"JobQZdmCopies", kKindInteger, &copies, pf.Out(), pi.Out());
  t.AppendToRoot(pf.Get(), TRUE);
  t.AppendToRoot(pi.Get(), TRUE);
  t.SetDevmodeProperty(u"QZdmPrinterName", u"Office");
}

std::u16string Serialise(IXMLDOMDocument2* doc) {
  Bstr xml;
  doc->get_xml(xml.Out());
  return xml.Text();
}

// Counts what can be read back: one for each entry and one for the copies parameter, so a complete
// ticket gives Entries().size() + 1. Only the S_OK result counts. The option names and the number
// of copies are not compared, and the printer name property is not read.
size_t Reread(const std::u16string& xml) {
  auto doc = Load(xml);
  PrintTicketDocument t(doc.Get());
  size_t found = 0;
  for (const Entry& e : Entries()) {
    Bstr option;
    if (t.GetOptionName(u"PrintTicket", e.feature.c_str(), option.Out()) == S_OK) ++found;
  }
  int kind = 0;
  Bstr copies;
  if (t.GetParameterValue(u"PrintTicket", u"JobQZdmCopies", &kind, copies.Out()) == S_OK) ++found;
  return found;
}

void BM_BuildTicket(benchmark::State& state) {
  for (auto _ : state) {
    // Parsing the empty ticket is part of the measured time, because every build needs a fresh
    // root to append to.
    auto doc = Load(EmptyTicket());
    Build(doc.Get());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SerialiseTicket(benchmark::State& state) {
  auto doc = Load(EmptyTicket());
  Build(doc.Get());
  for (auto _ : state) benchmark::DoNotOptimize(Serialise(doc.Get()));
  state.SetItemsProcessed(state.iterations());
}

void BM_RereadTicket(benchmark::State& state) {
  auto doc = Load(EmptyTicket());
  Build(doc.Get());
  std::u16string xml = Serialise(doc.Get());
  for (auto _ : state) benchmark::DoNotOptimize(Reread(xml));
  state.SetItemsProcessed(state.iterations());
  state.counters["features"] = static_cast<double>(Entries().size());
  // This is the length in UTF-16 code units, so a text of 1000 units reports 1000 although it
  // fills 2000 bytes.
  state.counters["bytes"] = static_cast<double>(xml.size());
}

// The whole round trip: tickets per second is items_per_second.
void BM_BuildSerialiseReread(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = Load(EmptyTicket());
    Build(doc.Get());
    benchmark::DoNotOptimize(Reread(Serialise(doc.Get())));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BuildTicket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialiseTicket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RereadTicket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildSerialiseReread)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zemra::ptprov

BENCHMARK_MAIN();
