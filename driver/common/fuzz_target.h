// What the fuzz targets share: their set-up, the package folder they load
// from and a temporary folder of their own.
#pragma once

#include <sanitizer/lsan_interface.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "plat/settings.h"

namespace fuzztarget {

// Ends the run on a broken invariant or a set-up that cannot be made.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz target: %s\n", what.c_str());
  std::abort();
}

// Brackets a target's set-up. The libraries it loads stay mapped (libFuzzer
// keeps the coverage counters of every library it has seen), and what the
// set-up builds lives for the whole run: the model's tables hold pointers in
// packed records, which the leak checker cannot see.
class Setup {
 public:
  Setup() {
    plat::settings::SetKeepLibrariesMapped(true);
    __lsan_disable();
  }
  ~Setup() { __lsan_enable(); }
  Setup(const Setup&) = delete;
  Setup& operator=(const Setup&) = delete;
};

// The package folder (ZEMRA_FUZZ_PACKAGE) the target loads the driver from,
// made absolute: a driver folder is installed by its full path, and the
// libraries a printer names are not looked for in the working folder.
inline std::string PackageFolder() {
  const char* p = std::getenv("ZEMRA_FUZZ_PACKAGE");
  if (!p || !*p) Fail("ZEMRA_FUZZ_PACKAGE names no package folder");
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::absolute(p, ec);
  if (ec) Fail("ZEMRA_FUZZ_PACKAGE names no usable folder");
  return folder.lexically_normal().string();
}

// A new temporary folder, removed at exit.
inline std::string TempFolder(const char* name) {
  static std::string dir;
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) Fail("no temporary folder");
  dir = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  return dir;
}

}  // namespace fuzztarget
