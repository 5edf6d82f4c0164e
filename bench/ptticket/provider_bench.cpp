// The print-ticket provider's calls as the print system makes them: the
// provider created by the class factory of the Vista UI plug-in
// (ZEMRAW_C.DLL), bound to a printer of the sample driver, asked again and
// again on the DEVMODE its driver gives for a ticket, for the settings of
// that ticket and for the print capabilities. The anchors are libxml2 (the
// platform's DOM) merely parsing and serialising the same ticket and the
// same capabilities, in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "com_ref.h"
#include "oemdev.h"
#include "plat/com.h"
#include "plat/msxml.h"
#include "plat/spooler.h"
#include "print_schema_ns.h"
#include "print_ticket_provider.h"
#include "store/temp_store.h"

namespace zemra::ptprov {
namespace {

// Sets up a sample printer with its provider and times the provider's conversions and capabilities
// calls on it. Each benchmark makes its own Road and must see Ok() before using it, since a setup
// that stopped early may have left the provider null. TicketText and CapabilitiesText run the
// provider once to get text, which the anchors then parse and serialise and BM_TicketToDevmode
// takes as input. The provider benchmarks prepare their documents with the clock paused, so the
// timed part is the provider call itself.
std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

ComRef<IXMLDOMDocument2> NewDoc() {
  ComRef<IXMLDOMDocument2> doc;
  CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                   reinterpret_cast<void**>(doc.Out()));
  return doc;
}

// Returns an empty reference both when no document could be created and when the text did not
// parse, because ok then stays VARIANT_FALSE. Callers need only the one test.
ComRef<IXMLDOMDocument2> Load(const std::u16string& xml) {
  ComRef<IXMLDOMDocument2> doc = NewDoc();
  Bstr text(xml.c_str());
  VARIANT_BOOL ok = VARIANT_FALSE;
  if (doc) doc->loadXML(text.Get(), &ok);
  if (ok != VARIANT_TRUE) return {};
  return doc;
}

std::u16string Empty(const char16_t* root) {
  return u"<psf:" + std::u16string(root) + u" xmlns:psf='" + kPrintSchemaFrameworkNamespace + u"' version='1'/>";
}

std::u16string TextOf(IXMLDOMDocument2* doc) {
  Bstr text;
  doc->get_xml(text.Out());
  // A BSTR may be null for an empty text, so the pointer is tested before the string is made from
  // it.
  return text.Get() ? std::u16string(text.Text()) : std::u16string();
}

// A printer of the sample driver in a store of its own, and its provider.
class Road {
 public:
  // Each step needs the one before, and the first failure returns with ok_ still false. Whatever
  // was obtained by then is kept in members, and the destructor gives it back.
  Road() {
    setenv("ZEMRA_DRIVER_DIR", ZEMRA_PACKAGE_DIR, 1);
    std::u16string driver = u"ORVENTA Sample Color PS", dir = W(ZEMRA_PACKAGE_DIR), config = u"PSHOSTUI.DLL";
    // The dependent files are a list of NUL-terminated names closed by an extra NUL. The length 26
    // is two names of 12 characters with a NUL each; without it the string would end at the first
    // NUL and lose the second name. The terminator that data() supplies closes the list.
    std::u16string deps(u"ZEMRAA_C.DLL\0ZEMRAA_G.DLL\0", 26);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = driver.data();
    di.pDriverPath = dir.data();
    di.pConfigFile = config.data();
    di.pDependentFiles = deps.data();
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di))) return;
    std::u16string name = u"Office", port = u"IP_127.0.0.1";
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    if (!printer_) return;
    if (plat::com::CreateInstanceFromLibrary(W(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAW_C.DLL").c_str(),
                                             CLSID_PrintTicketProvider, IID_IPrintTicketProvider,
                                             reinterpret_cast<void**>(&provider_), &module_) != S_OK)
      return;
    DWORD options = 0;
    INT count = 0;
    BSTR* names = nullptr;
    if (provider_->BindPrinter(printer_, 1, &options, &count, &names) != S_OK) return;
    // The caller owns both the strings and the array that holds them, so the strings go first,
    // while their pointers can still be read.
    for (INT i = 0; i < count; ++i) SysFreeString(names[i]);
    CoTaskMemFree(names);
    // With mode 0 the call only reports how many bytes the DEVMODE needs, the driver's private
    // part included. The second call then fills a buffer of that size.
    const LONG size = DocumentPropertiesW(nullptr, printer_, nullptr, nullptr, nullptr, 0);
    if (size <= 0) return;
    dm_.assign(size_t(size), 0);
    if (DocumentPropertiesW(nullptr, printer_, nullptr, Devmode(), nullptr, DM_OUT_BUFFER) != IDOK) return;
    record_ = FindRecord();
    ok_ = record_ != nullptr;
  }
  // The provider is released before its library is unloaded, since Release runs code from that
  // library. store_ is destroyed only after this body, so the printer is closed while its store
  // still exists.
  ~Road() {
    if (provider_) provider_->Release();
    if (module_) FreeLibrary(module_);
    if (printer_) ClosePrinter(printer_);
    unsetenv("ZEMRA_DRIVER_DIR");
  }
  bool Ok() const { return ok_; }
  IPrintTicketProvider* Provider() { return provider_; }
  HANDLE Printer() { return printer_; }
  DEVMODEW* Devmode() { return reinterpret_cast<DEVMODEW*>(dm_.data()); }
  ULONG Size() const { return ULONG(dm_.size()); }
  OEMDEV* Record() { return record_; }

 private:
  // Looks for the record in the private bytes that follow the dmSize public ones. It may begin at
  // any offset, so the search moves byte by byte and stops where a whole OEMDEV no longer fits:
  // with 1000 extra bytes and a record of 300, the last offset tried would be 700. If none is
  // found the result is null and the Road is not Ok.
  OEMDEV* FindRecord() {
    BYTE* area = dm_.data() + Devmode()->dmSize;
    for (size_t at = 0; at + sizeof(OEMDEV) <= Devmode()->dmDriverExtra; ++at)
      if (oemdev::HasHeader(area + at, kOemDevFrame)) return reinterpret_cast<OEMDEV*>(area + at);
    return nullptr;
  }
  // Declared first, so it is in place before the constructor body adds the driver and printer, and
  // it outlives the other members.
  plat::testing::TempStore store_;
  HANDLE printer_ = nullptr;
  HMODULE module_ = nullptr;
  IPrintTicketProvider* provider_ = nullptr;
  std::vector<BYTE> dm_;
  // Points into dm_ and owns nothing. Resizing dm_ after the constructor would leave it dangling.
  OEMDEV* record_ = nullptr;
  bool ok_ = false;
};

// The provider's ticket of the printer's DEVMODE, as text.
std::u16string TicketText(Road& road) {
  ComRef<IXMLDOMDocument2> ticket = Load(Empty(u"PrintTicket"));
  if (!ticket || road.Provider()->ConvertDevModeToPrintTicket(road.Size(), road.Devmode(), sizeof(OEMDEV),
                                                              road.Record(), ticket.Get()) != S_OK)
    return {};
  return TextOf(ticket.Get());
}

std::u16string CapabilitiesText(Road& road) {
  ComRef<IXMLDOMDocument2> caps = Load(Empty(u"PrintCapabilities"));
  if (!caps || road.Provider()->CompletePrintCapabilities(nullptr, caps.Get()) != S_OK) return {};
  return TextOf(caps.Get());
}

void BM_DevmodeToTicket(benchmark::State& state) {
  Road road;
  if (!road.Ok()) return state.SkipWithError("no provider");
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The conversion writes into the ticket it is given, so each call gets a new empty one and
    // none meets the elements of an earlier call.
    ComRef<IXMLDOMDocument2> ticket = Load(Empty(u"PrintTicket"));
    state.ResumeTiming();
    road.Provider()->ConvertDevModeToPrintTicket(road.Size(), road.Devmode(), sizeof(OEMDEV), road.Record(),
                                                 ticket.Get());
    state.PauseTiming();
    bytes = TextOf(ticket.Get()).size();
    state.ResumeTiming();
  }
  state.counters["ticket_chars"] = double(bytes);
}

void BM_TicketToDevmode(benchmark::State& state) {
  Road road;
  const std::u16string text = road.Ok() ? TicketText(road) : std::u16string();
  if (text.empty()) return state.SkipWithError("no ticket");
  std::vector<BYTE> dm(road.Size());
  for (auto _ : state) {
    state.PauseTiming();
    ComRef<IXMLDOMDocument2> ticket = Load(text);
    // Every conversion starts from the same DEVMODE, as the one before may have changed the copy.
    std::memcpy(dm.data(), road.Devmode(), dm.size());
    // The record pointer must lie in the copy, not in the Road's own buffer, so its offset is
    // carried over: a record 500 bytes into the original is taken at dm.data() + 500.
    auto* record = reinterpret_cast<OEMDEV*>(dm.data() + (reinterpret_cast<BYTE*>(road.Record()) -
                                                           reinterpret_cast<BYTE*>(road.Devmode())));
    state.ResumeTiming();
    road.Provider()->ConvertPrintTicketToDevMode(ticket.Get(), ULONG(dm.size()), reinterpret_cast<DEVMODEW*>(dm.data()),
                                                 sizeof(OEMDEV), record);
  }
}

// Nothing here changes the printer's data between calls, so calls after the first may be answered
// from kept capabilities.
void BM_Capabilities(benchmark::State& state) {
  Road road;
  if (!road.Ok()) return state.SkipWithError("no provider");
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ComRef<IXMLDOMDocument2> caps = Load(Empty(u"PrintCapabilities"));
    state.ResumeTiming();
    road.Provider()->CompletePrintCapabilities(nullptr, caps.Get());
    state.PauseTiming();
    bytes = TextOf(caps.Get()).size();
    state.ResumeTiming();
  }
  state.counters["caps_chars"] = double(bytes);
}

// The capabilities asked for after each change of the printer's data: built
// anew at every call (kept capabilities are handed out only while nothing
// they are made of changed).
void BM_CapabilitiesAfterAChange(benchmark::State& state) {
  Road road;
  if (!road.Ok()) return state.SkipWithError("no provider");
  DWORD tick = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The value differs from the last one written, so each write really changes the printer's
    // data.
    ++tick;
    SetPrinterDataW(road.Printer(), u"BenchTick", REG_DWORD, reinterpret_cast<const BYTE*>(&tick), sizeof tick);
    ComRef<IXMLDOMDocument2> caps = Load(Empty(u"PrintCapabilities"));
    state.ResumeTiming();
    road.Provider()->CompletePrintCapabilities(nullptr, caps.Get());
  }
}

// Parsing a document's text into a DOM and serialising it again.
void ParseAndSerialise(benchmark::State& state, const std::u16string& text) {
  if (text.empty()) return state.SkipWithError("no document");
  for (auto _ : state) {
    ComRef<IXMLDOMDocument2> doc = Load(text);
    Bstr out;
    if (doc) doc->get_xml(out.Out());
    benchmark::DoNotOptimize(out.Get());
  }
}

void BM_Anchor_Ticket(benchmark::State& state) {
  Road road;
  // The provider makes the text once, before the loop starts, so none of its work is in the
  // anchor's time.
  ParseAndSerialise(state, road.Ok() ? TicketText(road) : std::u16string());
}

void BM_Anchor_Capabilities(benchmark::State& state) {
  Road road;
  ParseAndSerialise(state, road.Ok() ? CapabilitiesText(road) : std::u16string());
}

BENCHMARK(BM_DevmodeToTicket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TicketToDevmode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Anchor_Ticket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Capabilities)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CapabilitiesAfterAChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Anchor_Capabilities)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zemra::ptprov

BENCHMARK_MAIN();
