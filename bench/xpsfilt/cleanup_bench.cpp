// The clean-up of a print ticket that carries many private features: the
// removal of the private items from a loaded ticket (what the clean-up filter
// does to every ticket of a job), and a whole job through ZEMRAX_C whose page
// ticket carries them. The anchor is the parse of the same ticket into a
// document: the clean-up should cost a small multiple of it, whatever the
// number of features.
//
// The ticket merge of every page that carries its own ticket: the print-ticket
// provider's ticket of the sample model (227 features, as `zemra ticket get`
// writes it) merged over itself with a few options changed, at page scope,
// and the same with the ticket doubled and quadrupled (its private names
// copied under new names). The anchor is libxml2 parsing the ticket once:
// a merge should cost a few times that, the same multiple at every size.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/text.h"
#include "pipeline.h"
#include "plat/xpspkg.h"
#include "print_schema.h"
#include "ticket_manager.h"

namespace fs = std::filesystem;

namespace {

const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
    "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:qzdm=\"http://schemas.orventa.com/windows/printing/printschema/Devmode\" version=\"1\">";

// `features` private features, each with an option and a value, one private
// parameter for every ten of them, three private properties, and twenty
// keyword features that stay.
std::string MakeTicket(int features) {
  std::string t = kHead;
  for (int i = 0; i < 20; ++i)
    t += "<psf:Feature name=\"psk:Keyword" + std::to_string(i) + "\"><psf:Option name=\"psk:On\"/></psf:Feature>";
  for (int i = 0; i < features; ++i) {
    std::string n = std::to_string(i);
    t += "<psf:Feature name=\"qzdm:JobQZdmPrivate" + n + "\"><psf:Option name=\"qzdm:ON\">"
         "<psf:ScoredProperty name=\"qzdm:JobQZdmPrivate" + n + "Value\"><psf:Value xsi:type=\"xsd:integer\">" + n +
         "</psf:Value></psf:ScoredProperty></psf:Option></psf:Feature>";
    if (i % 10 == 0)
      t += "<psf:ParameterInit name=\"qzdm:JobQZdmParameter" + n + "\"><psf:Value xsi:type=\"xsd:integer\">" + n +
           "</psf:Value></psf:ParameterInit>";
  }
  for (const char* p : {"QZdmPrinterName", "QZdmParentProcessName", "QZdmDeletePageQZdm"})
    t += std::string("<psf:Property name=\"qzdm:") + p + "\"><psf:Value xsi:type=\"xsd:string\">x</psf:Value>"
         "</psf:Property>";
  return t + "</psf:PrintTicket>";
}

zemra::ComPtr<IXMLDOMDocument2> Parse(const std::u16string& text) {
  zemra::ComPtr<IXMLDOMDocument2> doc;
  xpsfw::NewDomDocument(doc.Out());
  BSTR b = SysAllocString(text.c_str());
  VARIANT_BOOL ok = VARIANT_FALSE;
  doc->loadXML(b, &ok);
  SysFreeString(b);
  return ok == VARIANT_TRUE ? doc : zemra::ComPtr<IXMLDOMDocument2>();
}

// The anchor: the ticket parsed into a document.
void BM_ParseTicket(benchmark::State& state) {
  std::u16string text = plat::Utf8ToUtf16(MakeTicket(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto doc = Parse(text);
    if (!doc) {
      state.SkipWithError("ticket does not parse");
      break;
    }
  }
}

// The private items removed from a parsed ticket, as the clean-up filter
// removes them from each ticket (features, parameters, properties).
void BM_RemovePrivateItems(benchmark::State& state) {
  std::u16string text = plat::Utf8ToUtf16(MakeTicket(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = Parse(text);
    state.ResumeTiming();
    xpsfw::PrintTicketDocument ticket(doc.Get());
    for (const WCHAR* element : {u"Feature", u"ParameterInit", u"Property"}) {
      if (FAILED(ticket.RemoveByNamePrefix(element, ticket.DevmodePrefix()))) {
        state.SkipWithError("removal failed");
        return;
      }
    }
  }
}

// The provider's ticket with its features `copies` times over: each copy
// after the first renames the private names it declares ("ns0000:X" becomes
// "ns0000:X_2"), so every feature stays one of its own.
std::string ProviderTicket(int copies) {
  std::ifstream f(XPSFILT_PROVIDER_TICKET, std::ios::binary);
  std::string t((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t open = t.find('>', t.find("<psf:PrintTicket")) + 1, close = t.rfind("</psf:PrintTicket>");
  if (open == 0 || close == std::string::npos) return "";
  std::string body = t.substr(open, close - open), all = body;
  for (int c = 2; c <= copies; ++c) {
    std::string copy;
    for (size_t at = 0;;) {
      size_t name = body.find("name=\"ns0000:", at);
      if (name == std::string::npos) {
        copy += body.substr(at);
        break;
      }
      size_t end = body.find('"', name + 13);
      copy += body.substr(at, end - at) + "_" + std::to_string(c);
      at = end;
    }
    all += copy;
  }
  return t.substr(0, open) + all + t.substr(close);
}

// The page's ticket: the same ticket with every tenth option of a private
// feature changed, as an application's page ticket changes some.
std::string ChangedTicket(const std::string& t) {
  std::string out = t;
  int n = 0;
  for (size_t at = out.find("<psf:Option name=\"ns0000:"); at != std::string::npos;
       at = out.find("<psf:Option name=\"ns0000:", at + 1))
    if (n++ % 10 == 0) out.insert(out.find('"', at + 25), "X");
  return out;
}

zemra::ComPtr<IStream> StreamOf(const std::string& text) {
  zemra::ComPtr<IStream> s;
  CreateStreamOnHGlobal(nullptr, TRUE, s.Out());
  ULONG n = 0;
  s->Write(text.data(), static_cast<ULONG>(text.size()), &n);
  return s;
}

// The anchor: libxml2 parsing the ticket.
void BM_Libxml2ParseProviderTicket(benchmark::State& state) {
  std::string text = ProviderTicket(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "ticket.xml", nullptr, XML_PARSE_NONET);
    if (!doc) {
      state.SkipWithError("ticket does not parse");
      break;
    }
    xmlFreeDoc(doc);
  }
  state.counters["features"] = 227.0 * static_cast<double>(state.range(0));
}

// One page's merge: the page's ticket over the document's, at page scope.
void BM_MergeProviderTicket(benchmark::State& state) {
  std::string base = ProviderTicket(static_cast<int>(state.range(0))), delta = ChangedTicket(base);
  zemra::ComPtr<IStream> b = StreamOf(base), d = StreamOf(delta);
  for (auto _ : state) {
    zemra::ComPtr<IStream> result;
    CreateStreamOnHGlobal(nullptr, TRUE, result.Out());
    BSTR error = nullptr;
    HRESULT hr = xpsfw::MergeAndValidatePrintTicket(b.Get(), d.Get(), xpsfw::kScopePage, result.Get(), &error);
    SysFreeString(error);
    if (hr != S_PT_NO_CONFLICT) {
      state.SkipWithError("merge failed");
      break;
    }
  }
  state.counters["features"] = 227.0 * static_cast<double>(state.range(0));
}

fs::path Scratch() {
  // Never destroyed, so that the removal at exit still knows the folder.
  static const fs::path* dir = new fs::path([] {
    std::string tmpl = (fs::temp_directory_path() / "xpsfiltbench_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    fs::path made(mkdtemp(buf.data()));
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Scratch(), ec);
    });
    return made;
  }());
  return *dir;
}

// A one-page job whose page ticket carries the private features.
std::string MakeJob(int features) {
  std::string path = (Scratch() / ("job" + std::to_string(features) + ".xps")).string();
  if (fs::exists(path)) return path;
  using namespace plat::xps;
  const std::string small = std::string(kHead) + "</psf:PrintTicket>";
  PackageWriter w;
  w.Create(path);
  w.AddPart("/Documents/1/Pages/1.fpage", kTypeFixedPage,
            "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\">"
            "<Path Data=\"M 96,96 L 400,96 400,400 96,400 Z\" Fill=\"#FF202020\"/></FixedPage>");
  w.AddPart("/Documents/1/Pages/1_PT.xml", kTypePrintTicket, MakeTicket(features));
  w.AddRelationship("/Documents/1/Pages/1.fpage", "/Documents/1/Pages/1_PT.xml", kRelPrintTicket);
  w.AddPart("/Documents/1/FixedDocument.fdoc", kTypeFixedDocument,
            "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
            "<PageContent Source=\"/Documents/1/Pages/1.fpage\"/></FixedDocument>");
  w.AddPart("/FixedDocumentSequence.fdseq", kTypeFixedDocumentSequence,
            "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
            "<DocumentReference Source=\"/Documents/1/FixedDocument.fdoc\"/></FixedDocumentSequence>");
  w.AddPart("/Job_PT.xml", kTypePrintTicket, small);
  w.AddRelationship("/FixedDocumentSequence.fdseq", "/Job_PT.xml", kRelPrintTicket);
  w.AddRelationship("/", "/FixedDocumentSequence.fdseq", kRelFixedRepresentation);
  w.Close();
  return path;
}

// The job through the clean-up filter: read, cleaned, written.
void BM_CleanUpJob(benchmark::State& state) {
  xpspipe::JobOptions o;
  o.input = MakeJob(static_cast<int>(state.range(0)));
  o.output = (Scratch() / "out.xps").string();
  xpspipe::FilterSpec spec;
  xpspipe::PackageFilter("cleanup", plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR), &spec);
  o.filters.push_back(spec);
  for (auto _ : state) {
    xpspipe::JobReport rep;
    if (xpspipe::Pipeline(o).Run(&rep) != S_OK || rep.pagesWritten != 1) {
      state.SkipWithError("job failed");
      break;
    }
  }
}

BENCHMARK(BM_ParseTicket)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemovePrivateItems)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanUpJob)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Libxml2ParseProviderTicket)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MergeProviderTicket)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
