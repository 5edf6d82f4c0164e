// The model table: the process-wide digest of what the device model offers
// (switches, limits, device facts and the option lists), built once at
// library load from the model data file and read-only afterwards.
#pragma once

#include <functional>

#include "model_data_file.h"
#include "plat/types.h"

struct ModelTable {
#define MT_FIELD(type, name) type name;
#define MT_FIELD_ARRAY(type, name, n) type name[n];
#define MT_RULE(...)
#define MT_SPECIAL(...)
#include "model/model_table_fields.inc"
#undef MT_FIELD
#undef MT_FIELD_ARRAY
#undef MT_RULE
#undef MT_SPECIAL
  // Read by the Vista and fax builds only; kept in every build so the
  // layout is one.
  INT32 bPrintWithBlackByDriver;
  INT32 bAddDevInfoToRec;
  INT32 bFtpIntTransMode;
  // The paper id of the model's default paper, set by the Vista build's
  // attach (-1 when the paper table lacks it).
  INT32 nDefaultPaperIndex;
};

extern ModelTable* g_pModelTable;

// A key and its value, 8-bit texts ending inside their fields: the records of
// the pair tables and of the fixed-setting list.
#pragma pack(push, 1)
struct FeatureSettingPair {
  CHAR key[32];
  CHAR value[32];
};
#pragma pack(pop)
static_assert(sizeof(FeatureSettingPair) == 64);

struct PaperSourceRow;

// The process's table (g_pModelTable is the caller's to set): the cover and
// insert tray lists take their tray values from the process's paper source
// table, which the build resets, with the built-in cover option lists, and
// fills with the model's tray texts. FreeModelTable() frees g_pModelTable.
ModelTable* BuildModelTable(ModelDataFile* f);
void FreeModelTable();

// A table of the caller's own, built the same way with no effect outside
// it: the tray values come from `paperSources` (kPaperSourceRows rows),
// which the build sets to the built-in rows and fills with the model's tray
// texts; the process's paper source table and option lists are left alone.
// Free it with FreeModelTable(table); null is ignored.
ModelTable* BuildOwnModelTable(ModelDataFile* f, PaperSourceRow* paperSources);
void FreeModelTable(ModelTable* mt);

// n when text is TYPEn for n in 1..255 (case-insensitive), else 0.
INT32 ParseTypeNumber(LPCSTR text);
BOOL ReadNamedRange(ModelDataFile* f, LPCSTR table, INT32* pMin, INT32* pMax, INT32* pDefault);

// Every {key, value} pair of a pair table (64-byte entries) in table order.
void ForEachModelPair(ModelDataFile* f, LPCSTR table, const std::function<void(LPCSTR, LPCSTR)>& fn);

void ReadFeatureSettingTable(ModelDataFile* f, ModelTable* mt);
void ReadFeatureSettingExtras(ModelDataFile* f, ModelTable* mt);
void ReadMyTabSwitches(ModelDataFile* f, ModelTable* mt);
void ReadCopiesRange(ModelDataFile* f, ModelTable* mt);
void ReadUserPaperRanges(ModelDataFile* f, ModelTable* mt);
void ReadLongPaperRanges(ModelDataFile* f, ModelTable* mt);
void ReadLargePaperRanges(ModelDataFile* f, ModelTable* mt);
void ReadNumberingStartRange(ModelDataFile* f, ModelTable* mt);
void ReadDevInfoTable(ModelDataFile* f, ModelTable* mt);
void ReadPaperSizeFigure(ModelDataFile* f, ModelTable* mt);
void ReadModelLanguage(ModelDataFile* f, ModelTable* mt);
