// libFuzzer target: an application's XPS package through the package's
// filter chain, in the order the XPS print road runs it; the package's own
// tickets are the job's. Must end and never crash; a job the chain reports
// done has written a package.
#include <sanitizer/lsan_interface.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "pipeline.h"
#include "plat/settings.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChain[] = {"layout", "formc", "formp", "black", "blank", "pattern", "addpt"};

std::string g_dir;
xpspipe::JobOptions g_options;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "xps_package_fuzzer: %s\n", what.c_str());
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
  std::string tmpl = (fs::temp_directory_path() / "zemra-xps-fuzz-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) Fail("no temporary folder");
  g_dir = tmpl;
  const std::string driverDir(package);
  const std::u16string dir(driverDir.begin(), driverDir.end());
  for (const char* name : kChain) {
    xpspipe::FilterSpec spec;
    if (!xpspipe::PackageFilter(name, dir, &spec)) Fail(std::string("the package has no filter ") + name);
    g_options.filters.push_back(spec);
  }
  g_options.input = g_dir + "/in.xps";
  g_options.output = g_dir + "/out.xps";
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
  });
  __lsan_enable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  {
    std::ofstream in(g_options.input, std::ios::binary | std::ios::trunc);
    in.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  std::error_code ec;
  fs::remove(g_options.output, ec);
  xpspipe::JobReport report;
  HRESULT hr = E_FAIL;
  {
    xpspipe::Pipeline pipeline(g_options);
    hr = pipeline.Run(&report);
  }
  if (SUCCEEDED(hr) && !fs::exists(g_options.output)) Fail("a job reported done wrote no package");
  return 0;
}
