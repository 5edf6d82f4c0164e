// libFuzzer target: a preset file a user imports, read as the preset bar
// reads it: the file taken into a preset record (its identity rewritten),
// the record's body checked and decoded over the model's default settings,
// and the record saved as a file again. Must end, never crash, and free
// everything it read; a record whose body parsed saves again.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "dproc.h"
#include "files/preset_sheet.h"
#include "files/preset_store.h"
#include "fuzz_target.h"
#include "model/default_settings.h"
#include "plat/settings.h"

namespace {

std::string g_dir;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzztarget::Setup setup;
  g_dir = fuzztarget::TempFolder("zemra-preset-fuzz");
  // The model's tables are built once and freed at exit (see the settings
  // import target).
  if (const char* p = std::getenv("ZEMRA_FUZZ_PACKAGE")) {
    AttachLibrary(Wide(std::string(p) + "/").c_str());
    std::atexit([] { DetachLibrary(); });
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string in = g_dir + "/in.xdv", out = g_dir + "/out.xdv";
  FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  PresetRecord* record = ReadPresetFile(Wide(in).c_str(), nullptr, nullptr);
  if (!record) return 0;
  PresetRecord* rewritten = RewritePresetIdentity(record);
  if (rewritten) record = rewritten;
  if (IsPresetBodyReadable(record)) {
    auto target = std::make_unique<OEMDEV>();
    std::memcpy(target.get(), &g_DefaultDocSettings, sizeof(OEMDEV));
    if (DecodedPreset* decoded = DecodePresetRecord(nullptr, record, target.get())) FreeDecodedPreset(decoded);
  }
  if (!SavePresetRecordFile(record, Wide(out).c_str()) && rewritten) {
    std::fprintf(stderr, "preset_file_fuzzer: a preset whose body parsed does not save again\n");
    std::abort();
  }
  FreePresetRecord(record);
  return 0;
}
