// libFuzzer target: the model data reader on arbitrary file images. Every
// find, walk and read must stay inside the image and end.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model_data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // An open file with its image, as OpenModelDataFile leaves it.
  ModelDataFile f{};
  f.pImage = static_cast<BYTE*>(std::malloc(size ? size : 1));
  std::memcpy(f.pImage, data, size);
  f.cbImage = static_cast<DWORD>(size);

  for (bool command : {false, true}) {
    std::vector<std::string> names;
    ForEachModelDataTable(&f, command, [&](DWORD off, const ModelTableHeader& h) {
      names.emplace_back(h.szName, strnlen(h.szName, sizeof h.szName));
      INT32 lo, hi, def;
      ReadModelRangeRecord(&f, off + kModelRangeOffset, &lo, &hi, &def);
      return names.size() < 64;
    });
    for (const std::string& n : names) {
      if (FindModelDataTable(&f, n.c_str()) == 0) continue;
      auto visit = [&](DWORD, DWORD off, const ModelTableEntry& e, LPCSTR key) {
        char s[kModelMaxText8];
        WCHAR w[kModelMaxText16];
        BYTE rec[884];
        ReadModelDataString(&f, e.dwValue8, s);
        ReadModelDataWideString(&f, e.dwValue16, w);
        ReadModelDataWideString(&f, e.dwValue16, w, 48);
        ReadModelDataRecord(&f, off, sizeof rec, rec);
        // The key a walk hands on is the text at the entry's key offset.
        char k[kModelMaxText8] = {0};
        if (e.dwKey) ReadModelDataString(&f, e.dwKey, k);
        if (std::strcmp(k, key) != 0) __builtin_trap();
        ParseDecimalInt(key);
        return true;
      };
      WalkModelTableChain(&f, n.c_str(), visit);
      WalkModelTableDisplayOrder(&f, n.c_str(), visit);
      char key[128];
      ReadTableDefaultKey(&f, n.c_str(), key, sizeof key);
      ReadTableDefaultKey(&f, n.c_str(), key, 32);
    }
  }
  FindModelDataTable(&f, "Version");
  // The indexed search finds what the walk along the chain finds.
  ModelDataFile walked{};
  walked.pImage = f.pImage;
  walked.cbImage = f.cbImage;
  walked.nTableIndexState = 2;  // overfull: searches walk the chain
  std::vector<std::string> names = {"Version", "version", "", "Copies"};
  ForEachModelDataTable(&f, false, [&](DWORD, const ModelTableHeader& h) {
    names.emplace_back(h.szName, strnlen(h.szName, sizeof h.szName));
    return names.size() < 128;
  });
  for (const std::string& n : names)
    if (FindModelDataTable(&f, n.c_str()) != FindModelDataTable(&walked, n.c_str())) __builtin_trap();
  // Texts at offsets taken from the data itself.
  for (size_t i = 0; i + 4 <= size && i < 64; i += 4) {
    DWORD off;
    std::memcpy(&off, data + i, 4);
    char s[kModelMaxText8];
    WCHAR w[kModelMaxText16];
    ReadModelDataString(&f, off, s);
    ReadModelDataWideString(&f, off, w);
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  ParseDecimalInt(text.c_str());
  std::free(f.pImage);
  return 0;
}
