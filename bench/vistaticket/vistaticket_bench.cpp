// The Vista kit's rendering plug-in: the job's PJL content for a print
// ticket, from the packaged command file (3/ZEMRAW_M.WRB), with every private
// feature of the job set (secure print with its id, user authentication,
// account track, a two-sided stapled and collated landscape job with
// copies, the per-page list left out). One iteration builds the content,
// appends it to the ticket's text and writes the text into the ticket's
// DOM through its stream, which parses it, as OutputPJL_StartCommand does.
// The anchor parses the same written ticket text into a new DOM.
//
// The capabilities case builds the device's private capabilities from the
// same command file with the device feature model read for the call (as
// OutputPC_StartCommand does), written into an empty capabilities
// document; its anchor parses the written capabilities text.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "capabilities.h"
#include "com_ptr.h"
#include "command_file.h"
#include "oemdev.h"
#include "pjl_values.h"
#include "plat/kernel.h"
#include "plat/msxml.h"
#include "print_schema_ns.h"
#include "schema_document.h"
#include "ticket_commands.h"

namespace zemra::vista {
namespace {

std::string Utf8(std::u16string_view s) {
  std::string out(s.size() * 3 + 1, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), out.data(), int(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? size_t(n) : 0);
  return out;
}

ComPtr<IXMLDOMDocument2> Parse(const std::string& text) {
  ComPtr<IXMLDOMDocument2> doc;
  CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2, doc.OutVoid());
  std::u16string w(text.size() + 1, u'\0');
  w.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), w.data(), int(w.size()))));
  BSTR b = SysAllocStringLen(w.data(), UINT(w.size()));
  VARIANT_BOOL ok = VARIANT_FALSE;
  doc->loadXML(b, &ok);
  SysFreeString(b);
  return ok == VARIANT_TRUE ? doc : ComPtr<IXMLDOMDocument2>();
}

struct Sample {
  CommandFile file;
  OEMDEV settings{};
  PjlModel model;
  PjlJobValues job;
  std::string ticket, written;
  bool ok = false;
  Sample() {
    const std::string path = std::string(ZEMRA_PACKAGE_DIR) + "/3/ZEMRAW_M.WRB";
    if (!LoadCommandFile(std::u16string(path.begin(), path.end()).c_str(), &file)) return;
    OEMDEV& s = settings;
    s.nOutputMethod = 3;
    s.nCopies = 5;
    s.bCollate = 1;
    s.nDuplex = 2;
    s.nOrientation = 2;
    s.bStaple = 1;
    s.nStapleMode = 4;
    model.features = {{"UserAuthentication_M", "Enable"}, {"AccountTrackSetting", "Enable"}};
    model.staples = {{"TwoStaplesLeft", 4, "LEFT2"}};
    job.settings = &settings;
    job.model = &model;
    job.userName = "Ann Lee";
    job.jobName = "Quarterly report <draft> & notes";
    job.date = "20261217";
    job.hostName = "host-17";
    job.securePrintId = "4711";
    job.departmentName = "Sales";
    job.recipientUserName = "ann";
    job.copies = 5;
    job.outputMethod = 3;
    job.registeredUser = true;
    job.devOptions = {{"DevUserAuthentication", "DevUserAuthentic_GeneralSV"}};
    ticket = "<psf:PrintTicket xmlns:psf='" + Utf8(kPrintSchemaFrameworkNamespace) + "' xmlns:psk='" +
             Utf8(kPrintSchemaKeywordsNamespace) + "' xmlns:xsi='" + Utf8(kXmlSchemaInstanceNamespace) +
             "' xmlns:xsd='" + Utf8(kXmlSchemaNamespace) + "' xmlns:ns0000='" + Utf8(kDevmodeNamespace) +
             "' version='1'>";
    for (int i = 0; i < 60; ++i)
      ticket += "<psf:Feature name='ns0000:JobQZdmFeature" + std::to_string(i) + "'><psf:Option name='ns0000:ON'/></psf:Feature>";
    ticket += "</psf:PrintTicket>";
    ok = Parse(ticket) && Write(&written) == S_OK && !written.empty();
  }
  // Content, append and the write into a fresh ticket DOM; the text written.
  HRESULT Write(std::string* out) const {
    ComPtr<IXMLDOMDocument2> doc = Parse(ticket);
    if (!doc) return E_FAIL;
    SchemaDocument wrapper(doc.Get(), u"PrintTicket");
    TicketJob t;
    t.job = &job;
    t.prefixes = &wrapper.Prefixes();
    t.xpsJobId = "00112233445566-20261217";
    ComPtr<IStream> stream;
    if (FAILED(doc->QueryInterface(IID_IStream, stream.OutVoid()))) return E_FAIL;
    std::string text, head, closing;
    if (FAILED(ReadDocumentText(stream.Get(), &text)) ||
        !OpenTextForAppend(text, wrapper.Prefixes(), "PrintTicket", &head, &closing))
      return E_FAIL;
    head += BuildTicketJobContent(file, t);
    head += closing;
    const HRESULT hr = WriteDocumentText(stream.Get(), head);
    if (out) *out = std::move(head);
    return hr;
  }
};

const Sample& TheSample() {
  static const Sample s;
  return s;
}

void BM_TicketJobHeader(benchmark::State& state) {
  const Sample& s = TheSample();
  if (!s.ok) state.SkipWithError("no sample command file");
  for (auto _ : state) {
    if (s.Write(nullptr) != S_OK) state.SkipWithError("header failed");
  }
}

void BM_Anchor_ParseWrittenTicket(benchmark::State& state) {
  const Sample& s = TheSample();
  if (!s.ok) state.SkipWithError("no sample command file");
  for (auto _ : state) benchmark::DoNotOptimize(Parse(s.written).Get());
}

struct CapsSample {
  std::string caps, written;
  bool ok = false;
  CapsSample() {
    caps = "<psf:PrintCapabilities xmlns:psf='" + Utf8(kPrintSchemaFrameworkNamespace) + "' xmlns:psk='" +
           Utf8(kPrintSchemaKeywordsNamespace) + "' xmlns:xsi='" + Utf8(kXmlSchemaInstanceNamespace) +
           "' xmlns:xsd='" + Utf8(kXmlSchemaNamespace) + "' version='1'></psf:PrintCapabilities>";
    ok = TheSample().ok && Write(&written) == S_OK && written.find("PageQZdmDeviceMediaSize") != std::string::npos;
  }
  HRESULT Write(std::string* out) const {
    ComPtr<IXMLDOMDocument2> doc = Parse(caps);
    if (!doc) return E_FAIL;
    SchemaDocument wrapper(doc.Get(), u"PrintCapabilities");
    ComPtr<IStream> stream;
    if (FAILED(doc->QueryInterface(IID_IStream, stream.OutVoid()))) return E_FAIL;
    std::string text, head, closing;
    if (FAILED(ReadDocumentText(stream.Get(), &text)) ||
        !OpenTextForAppend(text, wrapper.Prefixes(), "PrintCapabilities", &head, &closing))
      return E_FAIL;
    const std::string model = std::string(ZEMRA_PACKAGE_DIR) + "/3/ZEMRAW_D.WRB";
    ptprov::DeviceModel device(std::u16string(model.begin(), model.end()).c_str());
    CapabilityResolver resolver(wrapper.Prefixes(), TheSample().file, &device);
    head += BuildCapabilitiesContent(TheSample().file, resolver, 0);
    head += closing;
    const HRESULT hr = WriteDocumentText(stream.Get(), head);
    if (out) *out = std::move(head);
    return hr;
  }
};

const CapsSample& TheCapsSample() {
  static const CapsSample s;
  return s;
}

void BM_Capabilities(benchmark::State& state) {
  const CapsSample& s = TheCapsSample();
  if (!s.ok) state.SkipWithError("no sample capabilities");
  for (auto _ : state) {
    if (s.Write(nullptr) != S_OK) state.SkipWithError("capabilities failed");
  }
}

void BM_Anchor_ParseWrittenCapabilities(benchmark::State& state) {
  const CapsSample& s = TheCapsSample();
  if (!s.ok) state.SkipWithError("no sample capabilities");
  for (auto _ : state) benchmark::DoNotOptimize(Parse(s.written).Get());
}

BENCHMARK(BM_TicketJobHeader)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Capabilities)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Anchor_ParseWrittenCapabilities)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Anchor_ParseWrittenTicket)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zemra::vista

BENCHMARK_MAIN();
