// The fax cover sheet's size list: the document's output size and the fixed
// paper sizes the model offers for a cover sheet, in display order, read
// from the model's "FcsCoverSize" table at library load and kept in the
// model table. A cover sheet names its size by the entry's index.
#pragma once

#include <cstddef>

#include "model/model_table.h"
#include "model_data_file.h"
#include "plat/types.h"

inline constexpr int kCoverSizeEntries = 10;
inline constexpr INT16 kNoTextNumber = 32515;

#pragma pack(push, 1)
struct CoverSizeEntry {
  INT32 cbSize;      // 178
  CHAR szName[32];   // the built-in name, such as "FcsA4Portrait"
  INT32 nIndex;      // 0: the output paper size, 1 to 8: a fixed size
  INT32 reserved40;
  INT16 nTextNumber;  // kNoTextNumber
  INT16 reserved46;
  WCHAR szDisplay[48];
  CHAR szPaperKey[32];  // the matching paper of the model's paper list
  INT16 nPaperCode;
};
#pragma pack(pop)
static_assert(sizeof(CoverSizeEntry) == 178);
static_assert(offsetof(CoverSizeEntry, nIndex) == 36 && offsetof(CoverSizeEntry, nTextNumber) == 44);
static_assert(offsetof(CoverSizeEntry, szDisplay) == 48 && offsetof(CoverSizeEntry, szPaperKey) == 144);
static_assert(offsetof(CoverSizeEntry, nPaperCode) == 176);

// Builds the list (kCoverSizeEntries entries, the first with an empty name
// ends it) into mt->pFcsCoverSizeList. A model without the table, or whose
// "Count" does not come before "Order", gets an empty list.
void ReadFcsCoverSizeList(ModelDataFile* f, ModelTable* mt);

// Entry i of the list, or null past its end.
const CoverSizeEntry* CoverSizeAt(const ModelTable* mt, int i);
