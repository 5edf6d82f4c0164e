// The model's paper size list, read from the "PaperSize" table in display
// order; the list ends with a record that holds only the record size.
#pragma once

#include <cstddef>

#include "model/model_table.h"
#include "model_data_file.h"

#pragma pack(push, 1)
struct PaperSizeEntry {
  DWORD cbSize;
  CHAR szKey[32];
  INT32 nId;
  INT32 bUnavailable;
  INT16 nIconId;
  INT16 reserved46;
  WCHAR szName[48];
  WCHAR szName2[48];
  WCHAR szAltName2[48];
  WCHAR szAltName[48];
  CHAR szText8[128];
  INT32 nWidth;
  INT32 nLength;
  INT32 nItems1;
  BYTE Items1[72];
  INT32 bSwitch;
  INT32 SwitchValues[2];
  INT32 rcPrintable[4];
  BYTE Items20[120];
  INT32 Extra[4];
  INT32 Flags[3];
  INT32 BindingSwap[2];
  INT32 bDoubled;
  CHAR szDoubledKey[32];
  INT32 DoubledValues[3];
  CHAR szText8b[128];
  INT32 nItems2;
  BYTE Items2[72];
  INT32 Countries[47];
};
#pragma pack(pop)
static_assert(sizeof(PaperSizeEntry) == 1268);
static_assert(offsetof(PaperSizeEntry, nWidth) == 560 && offsetof(PaperSizeEntry, BindingSwap) == 820);

// Number of papers in the list (0 when there is none).
int PaperListCount(const ModelTable* mt);
const PaperSizeEntry* PaperListAt(const ModelTable* mt, int index);
void ReadPaperSizeList(ModelDataFile* f, ModelTable* mt);
