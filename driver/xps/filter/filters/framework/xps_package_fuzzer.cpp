// libFuzzer target: an application's XPS package through the package's
// filter chain, in the order the XPS print road runs it; the package's own
// tickets are the job's. Must end and never crash; a job the chain reports
// done has written a package.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_target.h"
#include "pipeline.h"
#include "plat/settings.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChain[] = {"layout", "formc", "formp", "black", "blank", "pattern", "addpt"};

xpspipe::JobOptions g_options;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzztarget::Setup setup;
  const std::string driverDir = fuzztarget::PackageFolder();
  const std::string dir = fuzztarget::TempFolder("zemra-xps-fuzz");
  for (const char* name : kChain) {
    xpspipe::FilterSpec spec;
    if (!xpspipe::PackageFilter(name, std::u16string(driverDir.begin(), driverDir.end()), &spec))
      fuzztarget::Fail(std::string("the package has no filter ") + name);
    g_options.filters.push_back(spec);
  }
  g_options.input = dir + "/in.xps";
  g_options.output = dir + "/out.xps";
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
  if (SUCCEEDED(hr) && !fs::exists(g_options.output)) fuzztarget::Fail("a job reported done wrote no package");
  return 0;
}
