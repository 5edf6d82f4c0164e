// Factory presets: the preset files that the model data names, installed
// once per printer as its shared presets.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/preset_sheet.h"
#include "model/default_settings.h"
#include "model/fixed_tables.h"
#include "model/library_state.h"
#include "model/number_text.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "settings/settings_rules.h"
#include "settings/user_key.h"

namespace {

constexpr DWORD kNameUnits = 260;
constexpr INT32 kMaxFactoryPresets = 50;
constexpr int kBuiltInWatermarkRows = 20;

struct DocPtr {
  IniDocument* d = nullptr;
  ~DocPtr() { IniDocument_Free(d); }
};

struct ModelFile {
  ModelDataFile* f = nullptr;
  ~ModelFile() {
    if (f) CloseModelDataFile(f);
  }
};

std::u16string_view Field(const WCHAR* field, size_t units) {
  size_t n = 0;
  while (n < units && field[n]) ++n;
  return {field, n};
}

// A comment of the model data: "\n" becomes CR LF, "\\" a backslash, "\r"
// is dropped, a backslash before any other character is dropped; at most
// 255 characters are kept.
void UnescapeComment(const WCHAR* in, WCHAR out[256]) {
  std::u16string t;
  for (size_t i = 0; in[i] && t.size() < 255; ++i) {
    if (in[i] != u'\\') {
      t += in[i];
      continue;
    }
    const WCHAR next = in[i + 1];
    if (!next) break;
    ++i;
    if (next == u'n') t += u"\r\n";
    else if (next == u'\\') t += u'\\';
    else if (next != u'r') t += next;
  }
  t.resize(std::min<size_t>(t.size(), 255));
  std::memset(out, 0, 256 * 2);
  std::memcpy(out, t.data(), t.size() * 2);
}

struct FactoryEntry {
  FactoryPresetKey key;
  std::u16string file;
};

// The table "EasySet" in table order, with the texts of "EasySetName_<key>".
std::vector<FactoryEntry> ReadFactoryKeyList(ModelDataFile* f) {
  std::vector<FactoryEntry> out;
  WalkModelTableChain(f, "EasySet", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    if (INT32(out.size()) >= kMaxFactoryPresets) return false;
    FactoryEntry entry{};
    std::strncpy(entry.key.szKey, key, sizeof(entry.key.szKey) - 1);
    WCHAR file[kNameUnits] = {};
    if (!ReadModelDataWideString(f, e.dwValue16, file, kNameUnits)) return true;
    file[kNameUnits - 1] = 0;
    entry.file = file;
    const std::string table = std::string("EasySetName_") + entry.key.szKey;
    WalkModelTableChain(f, table.c_str(), [&](DWORD, DWORD, const ModelTableEntry& t, LPCSTR name) {
      WCHAR text[kNameUnits] = {};
      if (!ReadModelDataWideString(f, t.dwValue16, text, kNameUnits)) return true;
      text[kNameUnits - 1] = 0;
      if (ModelNameEquals(name, "name") && !entry.key.szName[0]) {
        std::memcpy(entry.key.szName, text, std::min<size_t>(Field(text, 31).size(), 31) * 2);
      } else if (ModelNameEquals(name, "comment") && !entry.key.szComment[0]) {
        UnescapeComment(text, entry.key.szComment);
      }
      return true;
    });
    out.push_back(entry);
    return true;
  });
  return out;
}

// The folder of the library, with its trailing separator.
std::u16string LibraryFolder() {
  std::u16string p = LibraryFilePath(u"_D.WRB");
  const size_t cut = p.find_last_of(u"/\\");
  return cut == std::u16string::npos ? std::u16string() : p.substr(0, cut + 1);
}

// A factory file is a plain name in the library's folder.
bool IsPlainFileName(const std::u16string& name) {
  return !name.empty() && name.find_first_of(u"/\\") == std::u16string::npos && name != u"." && name != u"..";
}

// Whether the file's model fits the driver: a Mono driver takes the files of
// the colour driver whose name it extends with " Mono".
bool ModelFits(HANDLE printer, const PresetHeader& h) {
  WCHAR driver[kNameUnits] = {};
  GetPrinterDriverName(printer, driver, nullptr);
  const std::u16string_view model = Field(h.szModel, 32);
  std::u16string_view name(driver);
  if (IsMonoDriver(printer, nullptr)) {
    constexpr std::u16string_view kMono = u" Mono";
    if (name.size() >= kMono.size() && name.substr(name.size() - kMono.size()) == kMono)
      name.remove_suffix(kMono.size());
    return model.size() >= name.size() && model.substr(0, name.size()) == name;
  }
  return model == name.substr(0, std::min<size_t>(name.size(), 31));
}

}  // namespace

void LocalizeWatermarkTexts(OEMDEV* s) {
  if (!s || !s->WmkInfo.szKey[0]) return;
  CHAR key[32] = {};
  std::memcpy(key, s->WmkInfo.szKey, 31);
  for (int i = 0; i < kBuiltInWatermarkRows && i < kWatermarkCapacity; ++i) {
    const WMInfo& row = g_WatermarkList[i];
    if (!row.szKey[0]) break;
    CHAR rowKey[32] = {};
    std::memcpy(rowKey, row.szKey, 31);
    if (lstrcmpiA(key, rowKey) != 0) continue;
    BYTE* title = reinterpret_cast<BYTE*>(s->WmkInfo.szWmkTitle);
    BYTE* text = reinterpret_cast<BYTE*>(s->WmkInfo.szWmkStr);
    BYTE* font = reinterpret_cast<BYTE*>(s->WmkInfo.szFontName);
    std::memset(title, 0, sizeof(s->WmkInfo.szWmkTitle));
    std::memset(text, 0, sizeof(s->WmkInfo.szWmkStr));
    std::memset(font, 0, sizeof(s->WmkInfo.szFontName));
    std::memcpy(title, row.szWmkTitle, 31 * 2);
    std::memcpy(text, row.szWmkStr, 128 * 2);
    std::memcpy(font, row.szFontName, 31 * 2);
    return;
  }
}

PresetRecord* BuildFactoryPresetRecord(LPCWSTR path, const FactoryPresetKey* keys, INT32 keyCount, LPCSTR key) {
  if (!path) return nullptr;
  DocPtr doc;
  doc.d = IniDocument_LoadFile(path);
  if (!doc.d) return nullptr;
  const FactoryPresetKey* entry = nullptr;
  for (INT32 i = 0; keys && key && i < keyCount; ++i) {
    CHAR k[260] = {};
    std::memcpy(k, keys[i].szKey, 259);
    if (lstrcmpiA(k, key) == 0) {
      entry = &keys[i];
      break;
    }
  }
  PresetHeader h{};
  h.dwMagic = kPresetMagic;
  BOOL took = FALSE;
  if (!SerializeIdentitySections(0, doc.d, entry ? entry->szName : nullptr, &h, &took)) return nullptr;
  auto s = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  if (!SerializeOemDev(0, doc.d, 0, s.get(), nullptr, nullptr)) return nullptr;
  if (took) {
    std::memset(h.szLanguage, 0, sizeof h.szLanguage);
    lstrcpynW(h.szLanguage, GetLanguageTagText(), 8);
    LocalizeWatermarkTexts(s.get());
    NormalizeFontSubstitution(s.get());
  }
  DocPtr out;
  out.d = IniDocument_Create();
  if (!out.d || !SerializeIdentitySections(1, out.d, nullptr, &h, nullptr) ||
      !SerializeOemDev(1, out.d, 0, s.get(), nullptr, nullptr))
    return nullptr;
  return PresetRecordFromDocument(out.d);
}

BOOL StoreFirstPresetSettings(HANDLE printer, const PresetRecord* record) {
  if (!printer || !record || !record->pBody) return FALSE;
  const DWORD units = record->Header.dwBodyLength / 2;
  std::u16string text(units, u'\0');
  std::memcpy(text.data(), record->pBody, size_t(units) * 2);
  DocPtr doc;
  doc.d = IniDocument_Parse(text.c_str(), units);
  if (!doc.d) return FALSE;
  auto s = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  if (!SerializeOemDev(0, doc.d, 0, s.get(), record->Header.Category, nullptr)) return FALSE;
  s->nPresetState = kPresetStateShared;
  std::memset(s->szPresetName, 0, sizeof(s->szPresetName));
  std::memcpy(reinterpret_cast<BYTE*>(s->szPresetName), record->Header.szName, 31 * 2);
  s->dwChecksum = ComputeSettingsChecksum(s.get());
  return SetPrinterDataW(printer, u"EasySetFirstOEMDev", REG_BINARY, reinterpret_cast<BYTE*>(s.get()), kOemDevSize) ==
         ERROR_SUCCESS;
}

ZEMRA_EXPORT BOOL SetEasySetPresetByHandle(HANDLE printer) {
  if (!printer) return FALSE;
  DWORD marker = 0, type = 0, got = 0;
  if (GetPrinterDataW(printer, u"SetEasySetPreset", &type, reinterpret_cast<BYTE*>(&marker), 4, &got) == ERROR_SUCCESS &&
      got == 4 && marker != 0)
    return TRUE;
  ModelFile model;
  model.f = OpenModelDataFile(LibraryFilePath(u"_D.WRB").c_str());
  if (!model.f) return FALSE;
  const std::vector<FactoryEntry> entries = ReadFactoryKeyList(model.f);
  std::vector<FactoryPresetKey> keys;
  for (const FactoryEntry& e : entries) keys.push_back(e.key);
  const std::u16string folder = LibraryFolder();
  PresetList list;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!IsPlainFileName(entries[i].file)) continue;
    const std::u16string path = folder + entries[i].file;
    PresetHeader h{};
    if (!ReadPresetIdentity(path.c_str(), &h) || h.dwVersion != 1) continue;
    WCHAR language[9] = {};
    std::memcpy(language, h.szLanguage, sizeof h.szLanguage);
    if (language[0] && lstrcmpiW(language, GetLanguageTagText()) != 0) continue;
    if (!ModelFits(printer, h)) continue;
    PresetRecord* r = BuildFactoryPresetRecord(path.c_str(), keys.data(), INT32(keys.size()), entries[i].key.szKey);
    if (!r) continue;
    r->dwDefault = 0;
    std::memset(r->Header.Category, 0, kCategoryFlags);
    r->Header.wBuiltIn = 1;
    WCHAR name[32] = {};
    std::memcpy(name, r->Header.szName, 31 * 2);
    if (FindPreset(&list, name, kPresetStoreShared) || !AppendPresetRecord(&list, r, kPresetStoreShared)) {
      FreePresetRecord(r);
      continue;
    }
    if (i == 0) StoreFirstPresetSettings(printer, r);
  }
  BOOL ok = SaveSharedPresets(&list, printer);
  FreePresetList(&list);
  if (!ok) return FALSE;
  marker = 1;
  return SetPrinterDataW(printer, u"SetEasySetPreset", REG_DWORD, reinterpret_cast<BYTE*>(&marker), 4) == ERROR_SUCCESS;
}

ZEMRA_EXPORT BOOL SetEasySetPreset(LPCWSTR printerName) {
  if (!printerName) return FALSE;
  PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, &pd)) return FALSE;
  const BOOL ok = SetEasySetPresetByHandle(printer);
  ClosePrinter(printer);
  return ok;
}
