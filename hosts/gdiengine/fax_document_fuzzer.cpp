// libFuzzer target: the documents `zemra fax` sends, replayed on a device
// context of the fax driver of the package. An input whose first byte is
// even is a page description, else a text file's bytes. Must end and never
// crash; a job the engine and the driver completed must be a PCL XL stream
// our strict reader parses to its end and finds nothing wrong in.
#include <sanitizer/lsan_interface.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "document.h"
#include "engine.h"
#include "pclxl_reader.h"
#include "plat/settings.h"
#include "plat/spooler.h"

namespace {

namespace fs = std::filesystem;

constexpr char16_t kPrinter[] = u"Fax";
std::string g_dir;
gdiengine::PrinterDc* g_dc = nullptr;
HANDLE g_printer = nullptr;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fax_document_fuzzer: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // libFuzzer keeps the coverage counters of every library it saw loaded.
  plat::settings::SetKeepLibrariesMapped(true);
  // What the set-up builds lives for the whole run; the model's tables hold
  // pointers in packed records, which the leak checker cannot see.
  __lsan_disable();
  const char* package = std::getenv("ZEMRA_FUZZ_PACKAGE");
  if (!package) Fail("ZEMRA_FUZZ_PACKAGE names no package folder");
  std::string tmpl = (fs::temp_directory_path() / "zemra-fax-fuzz-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) Fail("no temporary folder");
  g_dir = tmpl;
  plat::settings::SetStorePath(g_dir + "/store.db");
  plat::settings::SetAdministrator(true);
  const std::string dir(package);
  std::u16string path(dir.begin(), dir.end());
  DRIVER_INFO_3W di{};
  di.cVersion = 3;
  di.pName = const_cast<LPWSTR>(gdiengine::kFaxDriverName);
  di.pDriverPath = path.data();
  if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di))) Fail("cannot add the fax driver");
  PRINTER_INFO_2W pi{};
  std::u16string name = kPrinter, port = u"IP_192.0.2.20";
  pi.pPrinterName = name.data();
  pi.pDriverName = const_cast<LPWSTR>(gdiengine::kFaxDriverName);
  pi.pPortName = port.data();
  g_printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  if (!g_printer) Fail("cannot add the fax printer");
  std::string error;
  if (!gdiengine::InstallFaxDefaults(kPrinter, &error)) Fail(error);
  gdiengine::AnswerSendTo(gdiengine::SendToAnswer({u"5550100"}));
  // One device for the whole run.
  g_dc = new gdiengine::PrinterDc;
  if (!g_dc->Open(kPrinter, nullptr, &error)) Fail(error);
  std::atexit([] {
    delete g_dc;
    ClosePrinter(g_printer);
    std::error_code ec;
    fs::remove_all(g_dir, ec);
  });
  __lsan_enable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::u16string text;
  std::string error;
  const bool pageDescription = data[0] % 2 == 0;
  if (!pageDescription && !gdiengine::ReadText(bytes, &text, &error)) return 0;
  const DWORD job = g_dc->StartDoc(u"fuzz");
  if (!job) Fail("the fax job did not start");
  const bool replayed = pageDescription ? gdiengine::ReplayPageDescription(*g_dc, bytes, &error)
                                        : gdiengine::ReplayText(*g_dc, text, &error);
  const bool ended = g_dc->EndDoc(!replayed);
  if (replayed && ended) {
    std::ifstream in(plat::spooler::SpoolFilePath(kPrinter, job), std::ios::binary);
    const std::vector<uint8_t> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pclxl::Stream s;
    if (!pclxl::ParseJob(out.data(), out.size(), &s, &error)) Fail("the job does not parse: " + error);
    for (const std::string& p : pclxl::Check(s)) Fail("the job's stream: " + p);
    for (const std::string& p : pclxl::CheckStructure(s)) Fail("the job's structure: " + p);
  }
  SetJobW(g_printer, job, 0, nullptr, JOB_CONTROL_DELETE);
  return 0;
}
