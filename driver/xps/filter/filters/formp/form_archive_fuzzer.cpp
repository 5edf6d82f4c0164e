// libFuzzer target: a form archive in the forms folder, printed over a page
// by the form-print filter of the package as a job's ticket asks for it.
// The input is the archive file (its header and ZIP part). Must end and
// never crash; a job the filter reports done has written a package.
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

std::string g_dir;
xpspipe::JobOptions g_options;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "form_archive_fuzzer: %s\n", what.c_str());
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
  std::string tmpl = (fs::temp_directory_path() / "zemra-form-fuzz-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) Fail("no temporary folder");
  g_dir = tmpl;
  fs::create_directories(g_dir + "/forms");
  setenv("ZEMRA_FORMS_DIR", (g_dir + "/forms").c_str(), 1);
  const std::string driverDir(package);
  xpspipe::FilterSpec spec;
  if (!xpspipe::PackageFilter("formp", std::u16string(driverDir.begin(), driverDir.end()), &spec))
    Fail("the package has no form-print filter");
  g_options.filters.push_back(spec);
  // One page whose job ticket prints the form "fuzz.lvr" over every page.
  g_options.input = ZEMRA_FORM_PRINT_JOB;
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
  if (SUCCEEDED(hr) && !fs::exists(g_options.output)) Fail("a job reported done wrote no package");
  return 0;
}
