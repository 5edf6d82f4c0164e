// libFuzzer target: a whole attach and detach of the library's tables on an
// arbitrary model data file. Attach must end, never crash and leave nothing
// behind after detach.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "dproc.h"

namespace {

const std::string& Folder() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/attach_fuzz_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp") + "/";
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string path = Folder() + "ZEMRAA_D.WRB";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  const std::u16string dir(Folder().begin(), Folder().end());
  AttachLibrary(dir.c_str());
  DetachLibrary();
  return 0;
}
