// The process-wide default document settings: built-in values, replaced at
// attach by the defaults that the model data file names.
#pragma once

#include "model/model_table.h"
#include "model_data_file.h"
#include "oemdev.h"
#include "paper_size_record.h"

extern OEMDEV g_DefaultDocSettings;

// What the per-page setting dialog starts a new page entry from.
struct PerPageListDefaults {
  WORD wStaple;
  INT32 nPaperSource;
  INT32 nPrintType;
  WORD wInsertPage;
};
extern PerPageListDefaults g_PerPageListDefaults;

void InitBuiltInDocSettings(OEMDEV* out);
void WriteFontSubstitutionTable(OEMDEV* s);
// Keeps, in order, the substitution entries whose TrueType font the model's
// substitution list holds (names compared without regard to case), each with
// the list's device font; clears the rest and sets the count.
void NormalizeFontSubstitution(OEMDEV* s);
BOOL ReadDefaultPaperSize(ModelDataFile* f, const ModelTable* mt, LPCSTR key, INT32* id, BYTE* record);
void LoadDefaultDocSettings(ModelDataFile* f, const ModelTable* mt, LPCSTR paperKey);
