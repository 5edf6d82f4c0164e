// libFuzzer target: a form archive in the forms folder, printed over a page
// by the form-print filter of the package as a job's ticket asks for it.
// The input is the archive file (its header and ZIP part). Must end and
// never crash; a job the filter reports done has written a package.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_target.h"
#include "pipeline.h"
#include "plat/settings.h"

namespace {

namespace fs = std::filesystem;

std::string g_dir;
xpspipe::JobOptions g_options;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzztarget::Setup setup;
  const std::string driverDir = fuzztarget::PackageFolder();
  g_dir = fuzztarget::TempFolder("zemra-form-fuzz");
  fs::create_directories(g_dir + "/forms");
  setenv("ZEMRA_FORMS_DIR", (g_dir + "/forms").c_str(), 1);
  xpspipe::FilterSpec spec;
  if (!xpspipe::PackageFilter("formp", std::u16string(driverDir.begin(), driverDir.end()), &spec))
    fuzztarget::Fail("the package has no form-print filter");
  g_options.filters.push_back(spec);
  // One page whose job ticket prints the form "fuzz.lvr" over every page.
  g_options.input = ZEMRA_FORM_PRINT_JOB;
  g_options.output = g_dir + "/out.xps";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  {
    std::ofstream archive(g_dir + "/forms/fuzz.lvr", std::ios::binary | std::ios::trunc);
    archive.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  std::error_code ec;
  fs::remove(g_options.output, ec);
  HRESULT hr = E_FAIL;
  {
    xpspipe::Pipeline pipeline(g_options);
    hr = pipeline.Run();
  }
  if (SUCCEEDED(hr) && !fs::exists(g_options.output)) fuzztarget::Fail("a job reported done wrote no package");
  return 0;
}
