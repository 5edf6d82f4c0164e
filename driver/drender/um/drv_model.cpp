// The model data that every render device of the process shares: the paper
// list, the default paper and the model's PCL XL class, read once from
// ZEMRAS_D.WRB beside the core and kept while a reference is held.
#include <cstring>
#include <mutex>
#include <new>

#include "drv_internal.h"
#include "model_data_file.h"
#include "xl_compress.h"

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

bool BuildModel(ModelDataFile* f, RenderModelData* m) {
  // The paper list. Its entries are fixed records reached through the
  // display order: the dword at 12 of an entry is not a chain.
  WalkModelTableDisplayOrder(f, "PaperSize", [&](DWORD, DWORD offset, const ModelTableEntry&, LPCSTR key) {
    BYTE e[kPaperEntrySize];
    if (!ReadModelDataRecord(f, offset, sizeof(e), e)) return false;
    RenderPaper p;
    std::strncpy(p.key, key, sizeof(p.key) - 1);
    p.id = static_cast<INT32>(ReadDword(e + 16));
    p.width = static_cast<LONG>(ReadDword(e + 24));
    p.length = static_cast<LONG>(ReadDword(e + 28));
    for (int i = 0; i < 4; ++i) p.margin[i] = static_cast<LONG>(ReadDword(e + 136 + 4 * i));
    p.longEdge = ReadDword(e + 440) != 0;
    if (p.width > 0 && p.length > 0) m->papers.push_back(p);
    return m->papers.size() < 1000;
  });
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

bool ModelSwitch(const char* key) {
  const char* v = g_model ? FindModelPair(*g_model, key) : nullptr;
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
