// libFuzzer target: the decoding half of a settings import on arbitrary file
// bytes: the UTF-8 file read into an INI document and every section read into
// a working block over the model's default settings. Must end, never crash,
// and free everything it read.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "dproc.h"
#include "files/ini_document.h"
#include "files/settings_file.h"
#include "model/default_settings.h"

namespace {

std::string g_path;

// The model's tables are built once, before the first input, and freed at
// exit: some of their records are packed, so a pointer at an odd offset is
// invisible to the leak checker while the tables are alive.
void AttachOnce() {
  char tmpl[] = "/tmp/settings_fuzz_XXXXXX";
  const char* d = mkdtemp(tmpl);
  g_path = std::string(d ? d : "/tmp") + "/import.ini";
  if (const char* p = std::getenv("ZEMRA_FUZZ_PACKAGE")) {
    std::string s = std::string(p) + "/";
    std::u16string pkg(s.begin(), s.end());
    AttachLibrary(pkg.c_str());
    std::atexit([] { DetachLibrary(); });
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  AttachOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string& path = g_path;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  const std::u16string wpath(path.begin(), path.end());
  IniDocument* doc = IniDocument_LoadFile(wpath.c_str());
  if (!doc) return 0;
  auto s = std::make_unique<OEMDEV>();
  std::memcpy(s.get(), &g_DefaultDocSettings, sizeof(OEMDEV));
  DecodedPreset block{};
  block.pSettings = s.get();
  block.DevOption = BuiltinDevOptionArea();
  SettingsFileSideData side{};
  SerializeSettingsFile(0, doc, nullptr, &block, &side);
  // And back: whatever was read must write out again.
  IniDocument* out = IniDocument_Create();
  if (out) {
    SerializeSettingsFile(1, out, nullptr, &block);
    DWORD bytes = 0;
    if (LPWSTR text = IniDocument_ToText(out, &bytes)) GlobalFree(text);
    IniDocument_Free(out);
  }
  FreeDecodedPresetLists(&block);
  IniDocument_Free(doc);
  return 0;
}
