/*
 * Walks one table of a model data file into memory: an array of offsets in display order leads to
 * list records, and a list record leads to a run of name pairs. The output is emptied first, so a
 * missing table gives no lists.
 */
#include "color_setting_commands.h"

#include <cstring>

namespace {

std::string Text(const CHAR* field, size_t n) { return std::string(field, strnlen(field, n)); }

}  // namespace

void ReadColorSettingCommands(ModelDataFile* f, std::vector<ColorSettingList>* out) {
  out->clear();
  const DWORD table = FindModelDataTable(f, "ColorSettingCommand");
  ModelTableInfo info{};
  if (!table || !ReadModelTableInfo(f, table + kModelTableInfoOffset, &info)) return;
  for (DWORD i = 0; i < info.count && i < kMaxColorSettingLists; ++i) {
    DWORD at = 0;
    if (!ReadModelDataDword(f, info.dwDisplayOrder + 4 * i, &at)) break;
    struct {
      CHAR name[32];
      DWORD count;
      DWORD first;
    } rec{};
    static_assert(sizeof(rec) == 40);
    if (!ReadModelDataRecord(f, at, sizeof rec, &rec)) break;
    ColorSettingList list;
    list.name = Text(rec.name, 31);
    for (DWORD k = 0; k < rec.count && k < kMaxColorSettingPairs; ++k) {
      CHAR pair[64];
      // A pair that does not lie whole inside the file ends the list.
      if (!ReadModelDataRecord(f, rec.first + 64 * k, sizeof pair, pair)) break;
      // A pair is two 32-byte fields; with first = 1000, pair 2 is read from 1128.
      list.pairs.emplace_back(Text(pair, 31), Text(pair + 32, 31));
    }
    // A list cut short by an unreadable pair is still kept with the pairs before it.
    out->push_back(std::move(list));
  }
}
