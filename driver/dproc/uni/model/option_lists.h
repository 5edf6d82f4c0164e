// The model's option lists: the records the pages fill their controls from,
// read from the model data file into the ModelTable, the built-in paper
// source and binding edge tables, and the lookups with which the default
// settings builder reads a table's default in them.
#pragma once

#include <cstddef>

#include "model/model_table.h"
#include "model_data_file.h"
#include "oemdev.h"
#include "plat/types.h"

inline constexpr INT16 kOptionIconId = 32515;  // drawn beside an option the rules forbid

#pragma pack(push, 1)

// The head that every option record of every list begins with.
#define FEATURE_OPTION_HEAD \
  INT32 cbSize;             \
  CHAR szKey[32];           \
  INT32 nValue;             \
  INT32 bUnavailable;       \
  INT16 nIconId;            \
  INT16 reserved46

struct FeatureOptionHead {
  FEATURE_OPTION_HEAD;
};
static_assert(sizeof(FeatureOptionHead) == 48);

struct FeatureOption {
  FEATURE_OPTION_HEAD;
  WCHAR szName[48];
};
static_assert(sizeof(FeatureOption) == 144);

// Options with a short name and the 8-bit text of the entry (media type,
// colour, pre-punched, combination, output order, per-page lists).
struct TextOption240 {
  FEATURE_OPTION_HEAD;
  WCHAR szName[32];
  CHAR szText[128];
};
static_assert(sizeof(TextOption240) == 240);

struct InTrayOption {
  FEATURE_OPTION_HEAD;
  WCHAR szName[32];
  CHAR szText[128];
  BYTE reserved240[16];
};
static_assert(sizeof(InTrayOption) == 256);

struct TextOption272 {
  FEATURE_OPTION_HEAD;
  WCHAR szName[48];
  CHAR szText[128];
};
static_assert(sizeof(TextOption272) == 272);

struct MediaWeightOption {
  FEATURE_OPTION_HEAD;
  WCHAR szName[736];
  CHAR szText[128];
};
static_assert(sizeof(MediaWeightOption) == 1648);

struct ResolutionOption {
  FEATURE_OPTION_HEAD;
  WCHAR szName[32];
  INT16 nResoH;
  INT16 nResoV;
  INT16 nResoHV;
  INT16 nBitsPixel;
};
static_assert(sizeof(ResolutionOption) == 120);

// Staple and punch options: 12 position values follow the text.
struct FinishingOption {
  FEATURE_OPTION_HEAD;
  WCHAR szName[32];
  CHAR szText[128];
  INT32 Position[12];
};
static_assert(sizeof(FinishingOption) == 288);

struct TabPaperOption {
  FEATURE_OPTION_HEAD;
  WCHAR szName[48];
  INT32 Values[3];
};
static_assert(sizeof(TabPaperOption) == 156);

struct CollateOption {
  FEATURE_OPTION_HEAD;
  INT32 bFlag;
  CHAR szText1[64];
  CHAR szText2[64];
};
static_assert(sizeof(CollateOption) == 180);

struct TrayMediaOption {
  FEATURE_OPTION_HEAD;
  WCHAR szName[32];
};
static_assert(sizeof(TrayMediaOption) == 112);

struct OutPaperSizeEntry {
  FEATURE_OPTION_HEAD;  // nValue is the paper size id
  WCHAR szName[48];
  WCHAR szName2[48];
  WCHAR szAltName2[48];
  WCHAR szAltName[48];
  INT32 Values[2];
};
static_assert(sizeof(OutPaperSizeEntry) == 440);

struct MachineInfoItem {
  CHAR szKey[32];
  CHAR szValue[128];
};
static_assert(sizeof(MachineInfoItem) == 160);

struct MachineInfoGroup {
  CHAR szName[32];
  INT32 nItems;  // item count plus one
  MachineInfoItem* pItems;
};
static_assert(sizeof(MachineInfoGroup) == 44);

// A row of the built-in paper source table: a tray key, its paper source
// value, its display text and its key in each of the seven tray-list tables.
inline constexpr int kTrayListTables = 7;
struct PaperSourceRow {
  CHAR szKey[32];
  INT16 nValue;
  CHAR szText[128];
  CHAR szAlias[kTrayListTables][32];
};
static_assert(sizeof(PaperSourceRow) == 386);

#pragma pack(pop)

inline constexpr int kPaperSourceRows = 12;  // eleven rows and the end row
extern PaperSourceRow g_PaperSourceTable[kPaperSourceRows];
extern const FeatureOption kBindingEdgeTable[5];

// A feature's built-in option list (the rows that the constraint items take
// their options from when the model data has no list of its own).
struct BuiltInOptionListRow {
  const char* feature;
  const FeatureOption* list;
};
extern BuiltInOptionListRow g_BuiltInOptionListTable[];
// Gives the cover kind lists of that table the model's texts ("FrontCover"
// and "BackCover", by key); a key the model names nothing keeps no text.
void ReadCoverKindTexts(ModelDataFile* f);

// Records of a list: the size of each is the list's first cbSize; a list
// ends at the first record with an empty key.
int OptionListCount(const void* list);
const FeatureOptionHead* OptionListAt(const void* list, int index);
template <typename R>
const R* OptionAt(const void* list, int index) {
  return reinterpret_cast<const R*>(OptionListAt(list, index));
}
// The first record whose key equals key (case-insensitive, whole), or null.
const FeatureOptionHead* FindOptionByKey(const void* list, LPCSTR key);

// Restores the built-in texts and values of the paper source table and the
// cover option lists of the built-in option list table.
void ResetPaperSourceTable();
// Sets kPaperSourceRows rows of the caller's to the built-in paper sources.
void ResetPaperSourceRows(PaperSourceRow* rows);

void ReadNumberingDensityList(ModelDataFile* f, ModelTable* mt);
void ReadMachineInfoTable(ModelDataFile* f, ModelTable* mt);
void FreeMachineInfoTable(ModelTable* mt);
void ReadOutPaperSizeList(ModelDataFile* f, ModelTable* mt);
void ReadMediaTypeList(ModelDataFile* f, ModelTable* mt);
void ReadInTrayList(ModelDataFile* f, ModelTable* mt);
// The tray texts and values of "ALL_InTray" into the paper source rows
// (the process's table unless rows are given).
void ReadAllInTrayTexts(ModelDataFile* f, ModelTable* mt, PaperSourceRow* rows = g_PaperSourceTable);
void ReadTrayMediaTypeList(ModelDataFile* f, ModelTable* mt);
void ReadOutputTrayList(ModelDataFile* f, ModelTable* mt);
void ReadMediaWeightList(ModelDataFile* f, ModelTable* mt);
void ReadMediaColorList(ModelDataFile* f, ModelTable* mt);
void ReadResolutionList(ModelDataFile* f, ModelTable* mt);
void ReadTextOptionList(ModelDataFile* f, ModelTable* mt, LPCSTR table, DWORD recordSize, void** field);
void ReadJobRetentionList(ModelDataFile* f, ModelTable* mt);
void ReadPaperSourceList(ModelDataFile* f, ModelTable* mt, LPCSTR table, int selector,
                         const PaperSourceRow* rows = g_PaperSourceTable);
void ReadTabPaperSizeList(ModelDataFile* f, ModelTable* mt);
void ReadCollateList(ModelDataFile* f, ModelTable* mt);
void ReadNumberedOptionList(ModelDataFile* f, ModelTable* mt, LPCSTR table);
void ReadBindingEdgeMFPList(ModelDataFile* f, ModelTable* mt);
void ReadDoubleSidesList(ModelDataFile* f, ModelTable* mt);
void ReadSelectColorList(ModelDataFile* f, ModelTable* mt);

BOOL FindPaperSourceValue(LPCSTR table, LPCSTR key, INT16* value, const PaperSourceRow* rows = g_PaperSourceTable);

BOOL ReadDefaultPaperSource(ModelDataFile* f, LPCSTR table, INT16* value);
BOOL ReadDefaultOptionByte(ModelDataFile* f, LPCSTR table, const void* list, BYTE* value);
BOOL ReadDefaultOptionValue(ModelDataFile* f, LPCSTR table, const void* list, INT16* value, WCHAR* name40 = nullptr);
BOOL ReadDefaultLocationType(ModelDataFile* f, LPCSTR table, const void* list, OEMDEV* s);
BOOL ReadTableDefaultNumber(ModelDataFile* f, LPCSTR table, INT32* value);
void InitTrayMediaSlots(const ModelTable* mt, OEMDEV* s);
void ApplyCoverPrintDefaults(const ModelTable* mt, OEMDEV* s);
void ReadPaperArrangementDefault(ModelDataFile* f, const ModelTable* mt, OEMDEV* s);
const FeatureOption* GetBuiltInOptionList(LPCSTR feature);
