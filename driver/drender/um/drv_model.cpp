// The model data that every render device of the process shares: the paper
// list, the default paper and the model's PCL XL class, read once from
// ZEMRAS_D.WRB beside the core and kept while a reference is held.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "drv_internal.h"
#include "model_data_file.h"
#include "model_vendor_name.h"
#include "template_expand.h"
#include "xl_compress.h"
#include "xl_pjl_model.h"

namespace {

// ---- Model data ------------------------------------------------------------

// The reference count and the data are touched at attach, detach, enable and
// disable; two printers may enable devices at once in one process, so they
// are guarded.
std::mutex g_modelLock;
int g_modelRefs = 0;
RenderModelData* g_model = nullptr;
WCHAR g_modelPath[MAX_PATH] = {};

DWORD ReadDword(const BYTE* p) { return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24); }

// The 884-byte entry of the model's paper table: id at 16, width and length
// at 24 and 28, margins at 136 to 148 (0.1 mm), the long-edge binding flag
// at 440.
constexpr DWORD kPaperEntrySize = 884;

// The cover-sheet size list. The table "FcsCoverSize" orders the nine
// built-in sizes: its item "Count" (decimal text) bounds the names its item
// "Order" (comma-separated) gives, each built-in name taking the next
// position from 1 (a name given again moves to the new position). Each of
// the ten entries holds the built-in size at its position; an entry no size
// holds stays empty and ends the list. Then each item named after a listed
// size gives its paper (8-bit value: a key of the model's paper list, taken
// with that paper's id when the list has it) and its display name.
void LoadCoverSizeList(ModelDataFile* f, RenderModelData* m) {
  struct BuiltIn {
    const char* key;
    INT16 paperId;
  };
  static constexpr BuiltIn kBuiltIn[] = {
      {"FcsMatchOutputSize", 0}, {"FcsA4Portrait", 9},     {"FcsA5Portrait", 11},
      {"FcsB4Portrait", 12},     {"FcsB5Portrait", 13},    {"FcsLetterPortrait", 1},
      {"Fcs11x17Portrait", 17},  {"Fcs8KPortrait", 281},   {"Fcs16KPortrait", 279},
  };
  constexpr int kBuiltInCount = sizeof(kBuiltIn) / sizeof(kBuiltIn[0]);
  constexpr int kEntries = 10;
  m->coverSizes.clear();
  if (!FindModelDataTable(f, "FcsCoverSize")) return;
  int position[kBuiltInCount] = {};
  int expected = -1, next = 0;
  WalkModelTableChain(f, "FcsCoverSize", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    CHAR text[kModelMaxText8] = {};
    if (ModelNameEquals(key, "Count")) {
      if (e.dwValue8 && ReadModelDataString(f, e.dwValue8, text, sizeof(text))) expected = ParseDecimalInt(text);
    } else if (ModelNameEquals(key, "Order") && expected >= 0) {
      if (e.dwValue8) ReadModelDataString(f, e.dwValue8, text, sizeof(text));
      std::string order(text);
      int taken = 0;
      for (size_t at = 0; at <= order.size() && taken < expected;) {
        size_t comma = order.find(',', at);
        if (comma == std::string::npos) comma = order.size();
        const std::string name = order.substr(at, comma - at);
        at = comma + 1;
        if (name.empty()) continue;
        ++taken;
        for (int i = 0; i < kBuiltInCount; ++i)
          if (ModelNameEquals(name.c_str(), kBuiltIn[i].key)) position[i] = ++next;
      }
    }
    return true;
  });
  m->coverSizes.assign(kEntries, RenderModelData::CoverSize{});
  for (int p = 1; p <= kEntries; ++p)
    for (int i = 0; i < kBuiltInCount; ++i)
      if (position[i] == p) {
        RenderModelData::CoverSize& c = m->coverSizes[p - 1];
        std::strncpy(c.key, kBuiltIn[i].key, sizeof(c.key) - 1);
        c.index = i;
        c.paperId = kBuiltIn[i].paperId;
      }
  WalkModelTableChain(f, "FcsCoverSize", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    for (RenderModelData::CoverSize& c : m->coverSizes) {
      if (!c.key[0] || !ModelNameEquals(key, c.key)) continue;
      CHAR paperKey[kModelMaxText8] = {};
      if (e.dwValue8 && ReadModelDataString(f, e.dwValue8, paperKey, sizeof(paperKey)))
        for (const RenderPaper& paper : m->papers)
          if (paperKey[0] && ModelNameEquals(paper.key, paperKey)) {
            std::memcpy(c.paperKey, paper.key, strnlen(paper.key, sizeof(c.paperKey) - 1));
            c.paperId = static_cast<INT16>(paper.id);
            break;
          }
      if (e.dwValue16) ReadModelDataWideString(f, e.dwValue16, c.name, 48);
    }
    return true;
  });
}

// The copy-protect texts and the default watermark font. The built-in table
// holds nine keys with empty texts; a model table "CPDE_String" keeps those
// of its first nine entries whose key is built in, with the model's texts,
// in the model's order.
void LoadCopyProtectAndWatermarkFont(ModelDataFile* f, RenderModelData* m) {
  static constexpr const char* kBuiltIn[] = {"CPDE_String1", "CPDE_String2", "CPDE_String3",
                                             "CPDE_String4", "CPDE_String5", "CPDE_String6",
                                             "CPDE_String7", "CPDE_String8", "CPDE_Custom"};
  constexpr DWORD kBuiltInCount = sizeof(kBuiltIn) / sizeof(kBuiltIn[0]);
  auto& list = m->copyProtectTexts;
  for (const char* key : kBuiltIn) {
    RenderModelData::CopyProtectText t{};
    std::strncpy(t.key, key, sizeof(t.key) - 1);
    list.push_back(t);
  }
  if (FindModelDataTable(f, "CPDE_String")) {
    std::vector<RenderModelData::CopyProtectText> kept;
    WalkModelTableDisplayOrder(f, "CPDE_String", [&](DWORD index, DWORD, const ModelTableEntry& e, LPCSTR key) {
      if (index >= kBuiltInCount) return false;
      for (const char* builtIn : kBuiltIn)
        if (ModelNameEquals(key, builtIn)) {
          RenderModelData::CopyProtectText t{};
          std::strncpy(t.key, builtIn, sizeof(t.key) - 1);
          if (e.dwValue16) ReadModelDataWideString(f, e.dwValue16, t.text, 49);
          kept.push_back(t);
          break;
        }
      return true;
    });
    list = std::move(kept);
  }
  // The default watermark font: the text of the "WM_Font" entry the table
  // names as its default (its first entry when it names none), looked for
  // among its first 32 entries.
  if (FindModelDataTable(f, "WM_Font")) {
    CHAR def[32] = {};
    if (!ReadTableDefaultKey(f, "WM_Font", def, sizeof(def)) || !def[0])
      WalkModelTableDisplayOrder(f, "WM_Font", [&](DWORD, DWORD, const ModelTableEntry&, LPCSTR key) {
        std::strncpy(def, key, sizeof(def) - 1);
        return false;
      });
    WalkModelTableDisplayOrder(f, "WM_Font", [&](DWORD index, DWORD, const ModelTableEntry& e, LPCSTR key) {
      if (index >= 32) return false;
      if (!ModelNameEquals(key, def)) return true;
      if (e.dwValue16) ReadModelDataWideString(f, e.dwValue16, m->watermarkFont, 32);
      return false;
    });
  }
}

bool BuildModel(ModelDataFile* f, RenderModelData* m) {
  // The paper list. Its entries are fixed records reached through the
  // display order: the dword at 12 of an entry is not a chain.
  WalkModelTableDisplayOrder(f, "PaperSize", [&](DWORD, DWORD offset, const ModelTableEntry& head, LPCSTR key) {
    BYTE e[kPaperEntrySize];
    if (!ReadModelDataRecord(f, offset, sizeof(e), e)) return false;
    RenderPaper p;
    std::strncpy(p.key, key, sizeof(p.key) - 1);
    if (head.dwValue16) ReadModelDataWideString(f, head.dwValue16, p.name, 32);
    p.id = static_cast<INT32>(ReadDword(e + 16));
    p.width = static_cast<LONG>(ReadDword(e + 24));
    p.length = static_cast<LONG>(ReadDword(e + 28));
    p.marginsGiven = ReadDword(e + 288) != 0;
    for (int i = 0; i < 4; ++i) p.margin[i] = static_cast<LONG>(ReadDword(e + 136 + 4 * i));
    p.longEdge = ReadDword(e + 440) != 0;
    p.resolutionSizeCount = static_cast<int>(std::min<DWORD>(ReadDword(e + 40), 6));
    for (int k = 0; k < p.resolutionSizeCount; ++k)
      for (int j = 0; j < 3; ++j) p.resolutionSizes[k][j] = static_cast<LONG>(ReadDword(e + 44 + 12 * k + 4 * j));
    p.resolutionMarginsGiven = ReadDword(e + 292) != 0;
    if (p.resolutionMarginsGiven)
      for (int k = 0; k < 6; ++k)
        for (int j = 0; j < 5; ++j) p.resolutionMargins[k][j] = static_cast<LONG>(ReadDword(e + 152 + 20 * k + 4 * j));
    // The doubled paper: its key, id and page size, and a schema text.
    std::memcpy(p.twiceKey, e + 448, 31);
    p.twiceId = static_cast<INT32>(ReadDword(e + 480));
    p.twiceWidth = static_cast<LONG>(ReadDword(e + 484));
    p.twiceLength = static_cast<LONG>(ReadDword(e + 488));
    p.twice = p.twiceKey[0] && p.twiceId && p.twiceWidth > 0 && p.twiceLength > 0 && e[492];
    // The custom-size entry gives the absolute user-size limits.
    if (ModelNameEquals(key, "UserPaper")) {
      m->absoluteMin[0] = static_cast<LONG>(ReadDword(e + 24));
      m->absoluteMin[1] = static_cast<LONG>(ReadDword(e + 28));
      m->absoluteMax[0] = static_cast<LONG>(ReadDword(e + 32));
      m->absoluteMax[1] = static_cast<LONG>(ReadDword(e + 36));
    }
    if (p.width > 0 && p.length > 0) m->papers.push_back(p);
    return m->papers.size() < 1000;
  });
  // The output paper list.
  WalkModelTableDisplayOrder(f, "OutPaperSize", [&](DWORD, DWORD offset, const ModelTableEntry&, LPCSTR) {
    DWORD id = 0;
    if (ReadModelDataDword(f, offset + 16, &id)) m->outPapers.push_back(static_cast<INT32>(id));
    return m->outPapers.size() < 1000;
  });
  // The user-size ranges: minimum and maximum of the range record; the
  // long-paper range takes the record's first two values.
  auto range = [&](const char* table, bool raw, LONG* lo, LONG* hi) {
    DWORD at = FindModelDataTable(f, table);
    if (!at) return false;
    if (raw) {
      DWORD v[2] = {};
      if (!ReadModelDataRecord(f, at + kModelRangeOffset, sizeof(v), v)) return false;
      *lo = static_cast<LONG>(v[0]), *hi = static_cast<LONG>(v[1]);
      return true;
    }
    INT32 a = 0, b = 0, d = 0;
    if (!ReadModelRangeRecord(f, at + kModelRangeOffset, &a, &b, &d)) return false;
    *lo = a, *hi = b;
    return true;
  };
  m->userRange = range("UserPaper_Width", false, &m->userMin[0], &m->userMax[0]) &&
                 range("UserPaper_Length", false, &m->userMin[1], &m->userMax[1]);
  // The default input paper: the table's default entry, else its first.
  CHAR def[32] = {};
  ReadTableDefaultKey(f, "PaperSize", def, sizeof(def));
  const RenderPaper* chosen = m->papers.empty() ? nullptr : &m->papers[0];
  for (const RenderPaper& p : m->papers)
    if (def[0] && ModelNameEquals(p.key, def)) chosen = &p;
  if (chosen) {
    m->defaultPaperId = m->defaultOutPaperId = chosen->id;
    m->defaultWidth = chosen->width;
    m->defaultLength = chosen->length;
    std::memcpy(m->defaultMargin, chosen->margin, sizeof(m->defaultMargin));
    if (chosen->resolutionMarginsGiven)
      std::memcpy(m->defaultResolutionMargins, chosen->resolutionMargins, sizeof(m->defaultResolutionMargins));
  }
  // The pair tables ({count, unused, offset} at the first display-order
  // offset, then 64-byte {key, value} pairs): the device information and the
  // feature switches, which the job header reads.
  for (const char* table : {"DevInfo", "FeatureSetting"}) {
    DWORD at = FindModelDataTable(f, table);
    if (!at) continue;
    ModelTableInfo info{};
    DWORD first = 0, head[3] = {};
    if (!ReadModelTableInfo(f, at + kModelTableInfoOffset, &info) || !info.count ||
        !ReadModelDataDword(f, info.dwDisplayOrder, &first) || !ReadModelDataRecord(f, first, sizeof(head), head))
      continue;
    for (DWORD i = 0; i < head[0] && i < f->cbImage / 64; ++i) {
      CHAR pair[64];
      if (!ReadModelDataRecord(f, head[2] + i * 64, sizeof(pair), pair)) break;
      pair[31] = pair[63] = 0;
      m->pairs.emplace_back(pair, pair + 32);
    }
  }
  // The device options and the options of each, from the option's own
  // table; a device option beyond the selections the DevOptionArea holds is
  // not read.
  WalkModelTableDisplayOrder(f, "DeviceOption", [&](DWORD index, DWORD, const ModelTableEntry&, LPCSTR key) {
    if (index >= DWORD(kMaxDeviceOptions)) return false;
    RenderModelData::DeviceOption option;
    option.key = key;
    WalkModelTableDisplayOrder(f, key, [&](DWORD, DWORD, const ModelTableEntry&, LPCSTR value) {
      option.options.emplace_back(value);
      return option.options.size() < 1000;
    });
    m->deviceOptions.push_back(std::move(option));
    return true;
  });
  // The large-paper range counts when the model takes large custom papers.
  m->largeRange = ModelSwitchIn(*m, "UseLargeCustomPaper") &&
                  range("UserLargePaper_Width", true, &m->largeMin[0], &m->largeMax[0]) &&
                  range("UserLargePaper_Length", true, &m->largeMin[1], &m->largeMax[1]);
  // The resolutions: {horizontal, vertical, pair value, bits per pixel} at
  // 20 to 32 of the 36-byte records.
  WalkModelTableDisplayOrder(f, "Resolution", [&](DWORD, DWORD offset, const ModelTableEntry&, LPCSTR) {
    DWORD r[4] = {};
    if (!ReadModelDataRecord(f, offset + 20, sizeof(r), r)) return false;
    m->resolutions.push_back({static_cast<LONG>(r[0]), static_cast<LONG>(r[1]), static_cast<LONG>(r[2]),
                              static_cast<LONG>(r[3])});
    return m->resolutions.size() < 64;
  });
  // The media types and paper sources: the values of their tables' entries.
  for (auto [table, list] : {std::pair{"MediaType", &m->mediaTypes}, std::pair{"InTray", &m->paperSources}})
    WalkModelTableDisplayOrder(f, table, [&, list = list](DWORD, DWORD, const ModelTableEntry& e, LPCSTR) {
      list->push_back(static_cast<INT32>(e.dwNext));
      return list->size() < 1000;
    });
  if (DWORD at = FindModelDataTable(f, "Copies")) {
    INT32 lo = 0, hi = 0, d = 0;
    if (ReadModelRangeRecord(f, at + kModelRangeOffset, &lo, &hi, &d) && hi >= 1 && hi <= 0x7FFF)
      m->maxCopies = static_cast<WORD>(hi);
  }
  if (const char* colour = FindModelPair(*m, "ColorDevice")) m->monochrome = ModelNameEquals(colour, "Mono");
  // The long-paper range counts when the model uses long papers.
  m->longRange = ModelSwitchIn(*m, "UseLongLengthPaper") &&
                 range("UserLongLengthPaper_Width", true, &m->longMin[0], &m->longMax[0]) &&
                 range("UserLongLengthPaper_Length", true, &m->longMin[1], &m->longMax[1]);
  LoadCopyProtectAndWatermarkFont(f, m);
  LoadCoverSizeList(f, m);
  ReadModelVendorName(f, m->vendorName);
  // The model's language identifier: the first value of table "Country".
  if (DWORD at = FindModelDataTable(f, "Country")) {
    ModelTableInfo info{};
    DWORD first = 0, v = 0;
    if (ReadModelTableInfo(f, at + kModelTableInfoOffset, &info) && info.count &&
        ReadModelDataDword(f, info.dwDisplayOrder, &first) && ReadModelDataDword(f, first, &v))
      m->languageCode = v;
  }
  // The PCL XL class and revision: the first two numbers of "PDLType".
  if (const char* pdl = FindModelPair(*m, "PDLType")) {
    int found = 0;
    for (const char* p = pdl; *p && found < 2;) {
      if (*p < '0' || *p > '9') {
        ++p;
        continue;
      }
      DWORD v = 0;
      while (*p >= '0' && *p <= '9' && v < 1000) v = v * 10 + DWORD(*p++ - '0');
      (found++ == 0 ? m->xlClass : m->xlRevision) = v;
    }
  }
  // A model that names no class of its own gets the smallest one.
  if (m->xlClass < 2) m->xlClass = 2, m->xlRevision = 0;
  if (const char* type = FindModelPair(*m, "Watermark_DrawType")) {
    const int n = std::strlen(type) > 4 && strncasecmp(type, "TYPE", 4) == 0 ? ParseDecimalInt(type + 4) : 0;
    m->watermarkDrawType = n >= 1 && n <= 255 ? n : 1;
  }
  // Long paper: the mode and the maximum printable width, the model's own
  // and those of its machines.
  if (const char* mode = FindModelPair(*m, "LongPaperMode")) m->longPaperMode = ParseDecimalInt(mode);
  if (const char* width = FindModelPair(*m, "PrintableWidth")) m->printableWidth = ParseDecimalInt(width);
  std::vector<std::pair<std::string, std::string>> widths;
  ReadMachineItem(f, "PrintableWidth", &widths);
  for (const auto& [machine, width] : widths)
    m->machinePrintableWidths.emplace_back(machine, ParseDecimalInt(width.c_str()));
  std::vector<std::pair<std::string, std::string>> memory;
  ReadMachineItem(f, "FontMemorySize", &memory);
  for (const auto& [machine, size] : memory) m->machineFontMemory.emplace_back(machine, ParseDecimalDigits(size));
  return true;
}

}  // namespace

bool LoadRenderModelDataFile(const WCHAR* path) {
  std::lock_guard<std::mutex> g(g_modelLock);
  if (g_model) {
    ++g_modelRefs;
    return true;
  }
  ModelDataFile* f = OpenModelDataFile(path);
  if (!f) return false;
  auto* m = new (std::nothrow) RenderModelData;
  bool ok = m && BuildModel(f, m);
  CloseModelDataFile(f);
  if (!ok || FAILED(StringCchCopyW(g_modelPath, MAX_PATH, path))) {
    delete m;
    return false;
  }
  g_model = m;
  g_modelRefs = 1;
  return true;
}

bool LoadRenderModelData() {
  WCHAR path[MAX_PATH];
  return CoreSiblingPath(u"ZEMRAS_D.WRB", path) && LoadRenderModelDataFile(path);
}

void ReleaseRenderModelData() {
  std::lock_guard<std::mutex> g(g_modelLock);
  if (g_modelRefs > 0 && --g_modelRefs == 0) {
    delete g_model;
    g_model = nullptr;
    g_modelPath[0] = 0;
  }
}

const WCHAR* RenderModelPath() { return g_model ? g_modelPath : nullptr; }

const RenderModelData* RenderModel() { return g_model; }

const char* FindModelPair(const RenderModelData& m, const char* key) {
  for (const auto& [k, v] : m.pairs)
    if (ModelNameEquals(k.c_str(), key)) return v.c_str();
  return nullptr;
}

bool ModelSupport(int index) {
  static constexpr const char* kKeys[] = {"BookletPrint", "ImageShiftPrint", "FCoverPrint", "BCoverPrint", "OHPPrint"};
  return index >= 0 && index < 5 && ModelSwitch(kKeys[index]);
}

bool ModelFourEdgeBinding() {
  const char* v = g_model ? FindModelPair(*g_model, "BindingEdge") : nullptr;
  return v && ModelNameEquals(v, "4Bind");
}

bool ModelSwitch(const char* key) { return g_model && ModelSwitchIn(*g_model, key); }

bool ModelSwitchIn(const RenderModelData& m, const char* key) {
  const char* v = FindModelPair(m, key);
  if (!v || !*v || ModelNameEquals(v, "Disable")) return false;
  if (ModelNameEquals(v, "Enable")) return true;
  for (const char* p = v; *p; ++p)
    if (*p >= '1' && *p <= '9') return true;
  return false;
}

const RenderPaper* FindRenderPaper(INT32 id) {
  if (!g_model) return nullptr;
  for (const RenderPaper& p : g_model->papers)
    if (p.id == id) return &p;
  return nullptr;
}


bool IsFeatureOptionSelected(const DevOptionArea& area, const char* feature, const char* option) {
  if (!g_model) return false;
  const auto& list = g_model->deviceOptions;
  for (size_t j = 0; j < list.size() && j < size_t(kMaxDeviceOptions); ++j) {
    if (!ModelNameEquals(list[j].key.c_str(), feature)) continue;
    const INT32 selected = area.DevOptionSel[j];
    if (selected >= 0 && size_t(selected) < list[j].options.size() &&
        ModelNameEquals(list[j].options[size_t(selected)].c_str(), option))
      return true;
  }
  return false;
}

bool SelectDevOptionByKey(DevOptionArea* area, const char* feature, const char* option) {
  if (!g_model) return false;
  bool set = false;
  const auto& list = g_model->deviceOptions;
  for (size_t j = 0; j < list.size() && j < size_t(kMaxDeviceOptions); ++j) {
    if (!ModelNameEquals(list[j].key.c_str(), feature)) continue;
    for (size_t k = 0; k < list[j].options.size(); ++k)
      if (ModelNameEquals(list[j].options[k].c_str(), option)) {
        area->DevOptionSel[j] = static_cast<INT32>(k);
        set = true;
      }
  }
  return set;
}

std::string InstalledMachine(const DevOptionArea& area) {
  if (!g_model) return {};
  const auto& list = g_model->deviceOptions;
  for (size_t j = 0; j < list.size() && j < size_t(kMaxDeviceOptions); ++j) {
    if (!ModelNameEquals(list[j].key.c_str(), "OpMachine")) continue;
    const INT32 selected = area.DevOptionSel[j];
    const auto& options = list[j].options;
    return selected >= 0 && size_t(selected) < options.size() ? options[size_t(selected)] : std::string();
  }
  return {};
}

DWORD FontMemoryByMachine(const DevOptionArea& area) {
  if (!g_model) return 0;
  const std::string machine = InstalledMachine(area);
  if (machine.empty()) return 0;
  DWORD budget = 0;
  for (const auto& [name, size] : g_model->machineFontMemory) {
    const size_t n = std::min(name.size(), machine.size());
    if (ModelNameEquals(name.substr(0, n).c_str(), machine.substr(0, n).c_str())) budget = size;
  }
  return budget;
}

LONG GetPrintableWidthByMachine(const DevOptionArea& area) {
  if (!g_model) return 0;
  const std::string machine = InstalledMachine(area);
  if (!machine.empty())
    for (const auto& [name, width] : g_model->machinePrintableWidths)
      if (ModelNameEquals(name.c_str(), machine.c_str())) return width;
  return g_model->printableWidth;
}
