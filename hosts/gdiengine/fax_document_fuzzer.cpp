// libFuzzer target: the documents `zemra fax` sends, replayed on a device
// context of the fax driver of the package. An input whose first byte is
// even is a page description, else a text file's bytes. Must end and never
// crash; a job the engine and the driver completed must be a PCL XL stream
// our strict reader parses to its end and finds nothing wrong in.
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "document.h"
#include "engine.h"
#include "fuzz_target.h"
#include "pclxl_reader.h"
#include "plat/settings.h"
#include "plat/spooler.h"

namespace {

constexpr char16_t kPrinter[] = u"Fax";
gdiengine::PrinterDc* g_dc = nullptr;
HANDLE g_printer = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzztarget::Setup setup;
  const std::string dir = fuzztarget::PackageFolder();
  plat::settings::SetStorePath(fuzztarget::TempFolder("zemra-fax-fuzz") + "/store.db");
  plat::settings::SetAdministrator(true);
  std::u16string path(dir.begin(), dir.end());
  DRIVER_INFO_3W di{};
  di.cVersion = 3;
  di.pName = const_cast<LPWSTR>(gdiengine::kFaxDriverName);
  di.pDriverPath = path.data();
  if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di))) fuzztarget::Fail("cannot add the fax driver");
  PRINTER_INFO_2W pi{};
  std::u16string name = kPrinter, port = u"IP_192.0.2.20";
  pi.pPrinterName = name.data();
  pi.pDriverName = const_cast<LPWSTR>(gdiengine::kFaxDriverName);
  pi.pPortName = port.data();
  g_printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  if (!g_printer) fuzztarget::Fail("cannot add the fax printer");
  std::string error;
  if (!gdiengine::InstallFaxDefaults(kPrinter, &error)) fuzztarget::Fail(error);
  gdiengine::AnswerSendTo(gdiengine::SendToAnswer({u"5550100"}));
  // One device for the whole run.
  g_dc = new gdiengine::PrinterDc;
  if (!g_dc->Open(kPrinter, nullptr, &error)) fuzztarget::Fail(error);
  std::atexit([] {
    delete g_dc;
    ClosePrinter(g_printer);
  });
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
  if (!job) fuzztarget::Fail("the fax job did not start");
  const bool replayed = pageDescription ? gdiengine::ReplayPageDescription(*g_dc, bytes, &error)
                                        : gdiengine::ReplayText(*g_dc, text, &error);
  const bool ended = g_dc->EndDoc(!replayed);
  if (replayed && ended) {
    std::ifstream in(plat::spooler::SpoolFilePath(kPrinter, job), std::ios::binary);
    const std::vector<uint8_t> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pclxl::Stream s;
    if (!pclxl::ParseJob(out.data(), out.size(), &s, &error)) fuzztarget::Fail("the job does not parse: " + error);
    for (const std::string& p : pclxl::Check(s)) fuzztarget::Fail("the job's stream: " + p);
    for (const std::string& p : pclxl::CheckStructure(s)) fuzztarget::Fail("the job's structure: " + p);
  }
  SetJobW(g_printer, job, 0, nullptr, JOB_CONTROL_DELETE);
  return 0;
}
