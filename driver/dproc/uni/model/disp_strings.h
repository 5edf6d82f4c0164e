// The display texts of the pages and dialogs: one table of rows (control
// ids, key, text) per page or dialog, filled from the model data section of
// the same name at attach, the label lists of the list columns and drawn
// views, and the single texts that the model data may replace.
#pragma once

#include "model/model_table.h"
#include "model_data_file.h"
#include "model_name_index.h"
#include "plat/types.h"

#pragma pack(push, 1)
struct DlgDispString {
  INT32 nCtrlId[15];  // ends at the first 0; -1: a text read by key, bound to no control
  WCHAR szText[48];
  CHAR szKey[32];
};
#pragma pack(pop)
static_assert(sizeof(DlgDispString) == 188);

// A label of a list column or a drawn view, filled by key.
struct DispLabel {
  const char* key;
  WCHAR text[48];
};

// The single texts, with their built-in values until the file replaces them.
struct DispSingleTexts {
  WCHAR szEasySetDefaults[32];
  WCHAR szEasySetUntitled[32];
  WCHAR szCreateOvlFormTitle[48];
  WCHAR szImportOvlFormTitle[48];
  WCHAR szOvlInfoLabels[9][48];
  WCHAR szPrinterFontNotUse[48];
  WCHAR szVersionDriver[48];
  WCHAR szPerPageTexts[5][48];  // PPList_PrintTypeStart, PPList_PrintTypeEnd, PPView_PrintType, PPView_TabPosition, PPView_PageNumber
  WCHAR szTabPositionNum[48];
  WCHAR szPageNumPreview[48];
  WCHAR szCopyright[3][91];
};
extern DispSingleTexts g_DispTexts;

// The table of a section (the first when a section fills several), or null.
DlgDispString* FindDispStringTable(LPCSTR section);
// The text of a row of a section's table by key; null when none.
const WCHAR* GetDispString(LPCSTR section, LPCSTR key);
// The label of a key in a dialog's label lists (empty when not loaded);
// null when the dialog has no such label.
const WCHAR* GetDispLabel(LPCSTR section, LPCSTR key);

// Fills the texts of the table's rows from the section: each entry's text
// goes to the first row of its key (keys compared as the model's names
// compare); later rows of that key and entries of no row are passed over.
// FALSE when the section is missing.
BOOL ReadDlgDispStrings(ModelDataFile* f, LPCSTR section, DlgDispString* table);
// The same with the keys of the table indexed beforehand
// (IndexDispStringKeys), for a table filled more than once.
BOOL ReadDlgDispStrings(ModelDataFile* f, LPCSTR section, DlgDispString* table, const ModelNameIndex& keys);
// The keys of a table's rows up to its end row (the first with an empty key).
ModelNameIndex IndexDispStringKeys(const DlgDispString* table);
BOOL ReadPageNumberPreviewText(ModelDataFile* f);
void ReadVersionDialogLines(ModelDataFile* f);

// Clears every text and puts the built-in single texts back.
void ResetDisplayStrings();
// Every section in the order of the model pass, with its special rules.
void LoadDisplayStrings(ModelDataFile* f, const ModelTable* mt);
// The text of KEY in SECTION of the model data beside MODULE, read into
// DST (a message slot); FALSE when it has none.
ZEMRA_EXPORT BOOL SetDispStringSingle(HMODULE module, LPCSTR section, LPCSTR key, LPWSTR dst);
