// libFuzzer target: the constraint file loader on arbitrary files. It must
// either load rules whose slices lie inside the arrays or fall back to the
// empty table.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "constraint_file.h"

namespace {
std::u16string Path() {
  static std::string p = [] {
    char tmpl[] = "/tmp/constraint_fuzz_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return std::string(tmpl);
  }();
  return std::u16string(p.begin(), p.end());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::u16string path = Path();
  std::string narrow(path.begin(), path.end());
  FILE* out = std::fopen(narrow.c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);

  ConstraintFileHeader h{};
  LoadConstraintFileFromPath(path.c_str(), &h);
  if (!g_pConstraintRules) std::abort();
  // Touch every slice: an out-of-range pointer shows as a sanitizer report.
  long sum = 0;
  for (INT32 i = 0; i < h.nRules; ++i) {
    const ConstraintRule& r = g_pConstraintRules[i];
    for (int k = 0; k < r.nConditions; ++k) sum += r.pConditions[k].nOperator + r.pConditions[k].szFeature[31];
    for (INT32 k = 0; k < r.nProgram; ++k) sum += r.pProgram[k];
    for (int k = 0; k < r.nActions; ++k) sum += r.pActions[k].nCode;
    sum += r.Subject.szFeature[31] + r.Target.szOption[31];
  }
  if (h.szVersionKey[63] || h.szVersionText[127]) std::abort();
  FreeConstraintFile(&h);
  return static_cast<int>(sum & 0);
}
