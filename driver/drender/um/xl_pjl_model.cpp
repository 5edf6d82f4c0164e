// The model lists of the fax job header.
#include "xl_pjl_model.h"

#include <cstring>

#include "byte_fields.h"
#include "model_data_file.h"

namespace {

// Most entries a list keeps: more than any model offers, a bound for a
// damaged count.
constexpr size_t kMaxListEntries = 1000;

std::string TextField(const BYTE* at, size_t n) {
  const char* s = reinterpret_cast<const char*>(at);
  return std::string(s, strnlen(s, n));
}

// A list of entries of form bytes: identifier at 12, PJL name (128 bytes)
// at textAt; offeredAt, when not 0, is a 32-bit flag whose 0 ends the list
// (a tray the model does not offer).
void ReadList(ModelDataFile* f, const char* table, DWORD form, DWORD textAt, DWORD offeredAt, FaxPjlList* out) {
  out->present = FindModelDataTable(f, table) != 0;
  if (!out->present) return;
  std::vector<BYTE> entry(form);
  WalkModelTableDisplayOrder(f, table, [&](DWORD, DWORD offset, const ModelTableEntry&, LPCSTR key) {
    if (!key[0] || !ReadModelDataRecord(f, offset, form, entry.data())) return false;
    if (offeredAt && !LoadField<DWORD>(entry.data(), offeredAt)) return false;
    out->entries.push_back({key, LoadField<INT32>(entry.data(), 12), TextField(entry.data() + textAt, 128)});
    return out->entries.size() < kMaxListEntries;
  });
}

}  // namespace

// The machine records: 40 bytes each (name, item count, file offset of the
// 160-byte {key, value} items). Counts larger than the file can hold are
// damage.
void ReadMachineItem(ModelDataFile* f, const char* item, std::vector<std::pair<std::string, std::string>>* out) {
  const DWORD at = FindModelDataTable(f, "MachineInfo");
  ModelTableInfo info{};
  if (!at || !ReadModelTableInfo(f, at + kModelTableInfoOffset, &info) || info.count > f->cbImage / 40) return;
  for (DWORD i = 0; i < info.count; ++i) {
    DWORD offset = 0;
    BYTE rec[40];
    if (!ReadModelDataDword(f, info.dwDisplayOrder + 4 * i, &offset) || !ReadModelDataRecord(f, offset, sizeof rec, rec))
      continue;
    const DWORD count = LoadField<DWORD>(rec, 32), items = LoadField<DWORD>(rec, 36);
    for (DWORD k = 0; k < count && k < f->cbImage / 160; ++k) {
      BYTE entry[160];
      if (!ReadModelDataRecord(f, items + 160 * k, sizeof entry, entry)) break;
      if (!ModelNameEquals(TextField(entry, 31).c_str(), item)) continue;
      out->emplace_back(TextField(rec, 31), TextField(entry + 32, 127));
      break;
    }
  }
}

const std::string* FaxPjlList::Find(INT32 id) const {
  for (const FaxPjlOption& o : entries)
    if (o.id == id) return &o.text;
  return nullptr;
}

FaxPjlModel::FaxPjlModel()
    : trayKeys{{"InTrayAuto", 7, {}},   {"SAMEASBODY", 32767, {}},  {"InTray1", 257, {}}, {"InTray2", 258, {}},
               {"InTray3", 259, {}},    {"InTray4", 260, {}},       {"InTray5", 261, {}}, {"InTrayManual", 4, {}},
               {"PITray1", 1001, {}},   {"PITray2", 1002, {}},      {"InTrayLCT", 1000, {}}} {}

const FaxTrayKey* FaxPjlModel::TrayKey(INT32 id) const {
  for (const FaxTrayKey& k : trayKeys)
    if (k.id == id) return &k;
  return nullptr;
}

bool LoadFaxPjlModel(LPCWSTR path, FaxPjlModel* m) {
  ModelDataFile* f = OpenModelDataFile(path);
  if (!f) return false;
  // Trays and media type: 156-byte entries, PJL name at 28, the tray's
  // offer flag at 24.
  ReadList(f, "InTray", 156, 28, 24, &m->inTrays);
  ReadList(f, "MediaType", 156, 28, 0, &m->mediaTypes);
  // The common 148-byte entries: PJL name at 16.
  ReadList(f, "MediaWeight", 148, 16, 0, &m->mediaWeights);
  ReadList(f, "MediaColor", 148, 16, 0, &m->mediaColors);
  ReadList(f, "OutputTray", 148, 16, 0, &m->outputTrays);
  ReadList(f, "PaperArrangement", 148, 16, 0, &m->paperArrangements);
  ReadList(f, "Staple", 148, 16, 0, &m->staples);
  // The tray key table: identifier and text of the rows the model lists.
  WalkModelTableDisplayOrder(f, "ALL_InTray", [&](DWORD, DWORD offset, const ModelTableEntry&, LPCSTR key) {
    BYTE p[156];
    if (!key[0] || !ReadModelDataRecord(f, offset, sizeof p, p)) return true;
    for (FaxTrayKey& row : m->trayKeys) {
      if (!ModelNameEquals(row.key, key)) continue;
      row.id = static_cast<INT16>(LoadField<INT32>(p, 12));
      row.text = TextField(p + 28, 127);
      break;
    }
    return true;
  });
  m->resolutionKeys.clear();
  WalkModelTableDisplayOrder(f, "Resolution", [&](DWORD, DWORD, const ModelTableEntry&, LPCSTR key) {
    m->resolutionKeys.emplace_back(key);
    return m->resolutionKeys.size() < 256;
  });
  m->passwords = cipher::ReadCipherConfig(f);
  m->machineFamilies.clear();
  ReadMachineItem(f, "EncryptionKey", &m->machineFamilies);
  CloseModelDataFile(f);
  return true;
}
