// The print capabilities document of the sample printer (the package's
// 3/ZEMRAW_D.WRB): the device model's load, the capabilities pass on a
// loaded model, and the whole (load, pass, text) as the provider's first
// capabilities call makes it. The anchor parses the finished document's
// text into a new DOM, a cost the pass does not change.
#include <benchmark/benchmark.h>

#include <string>

#include "com_ref.h"
#include "device_model.h"
#include "devmode_ticket.h"
#include "model_capabilities.h"
#include "plat/msxml.h"
#include "print_schema_document.h"

namespace zemra::ptprov {
namespace {

std::u16string ModelPath() {
  std::string p = std::string(ZEMRA_PACKAGE_DIR) + "/3/ZEMRAW_D.WRB";
  return std::u16string(p.begin(), p.end());
}

// Builds the document; its text in *xml when asked.
bool BuildCaps(DeviceModel* model, Bstr* xml) {
  ComRef<IXMLDOMDocument2> doc;
  if (FAILED(CreateEmptyCapabilities(doc.Out()))) return false;
  TicketVocabulary vocabulary;
  if (FAILED(vocabulary.Load(model))) return false;
  if (FAILED(AddTicketCapabilities(vocabulary, doc.Get(), nullptr))) return false;
  return !xml || SUCCEEDED(doc->get_xml(xml->Out()));
}

void BM_ModelLoad(benchmark::State& state) {
  const std::u16string path = ModelPath();
  for (auto _ : state) {
    DeviceModel model(path.c_str());
    if (!model.HasModelFile()) state.SkipWithError("no sample model");
    benchmark::DoNotOptimize(model.PaperTable().size());
  }
}

void BM_CapsPass(benchmark::State& state) {
  const std::u16string path = ModelPath();
  DeviceModel model(path.c_str());
  for (auto _ : state) {
    if (!BuildCaps(&model, nullptr)) state.SkipWithError("capabilities failed");
  }
}

void BM_CapsWhole(benchmark::State& state) {
  const std::u16string path = ModelPath();
  for (auto _ : state) {
    DeviceModel model(path.c_str());
    Bstr xml;
    if (!BuildCaps(&model, &xml)) state.SkipWithError("capabilities failed");
    benchmark::DoNotOptimize(xml.Get());
  }
}

void BM_Anchor_ParseCapsText(benchmark::State& state) {
  const std::u16string path = ModelPath();
  DeviceModel model(path.c_str());
  Bstr xml;
  if (!BuildCaps(&model, &xml)) {
    state.SkipWithError("capabilities failed");
    return;
  }
  for (auto _ : state) {
    ComRef<IXMLDOMDocument2> doc;
    CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                     reinterpret_cast<void**>(doc.Out()));
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->loadXML(xml.Get(), &ok);
    benchmark::DoNotOptimize(ok);
  }
}

BENCHMARK(BM_ModelLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CapsPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CapsWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Anchor_ParseCapsText)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zemra::ptprov

BENCHMARK_MAIN();
