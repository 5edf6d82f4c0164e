// The default paper of the user's country and its use in the defaults.
#pragma once

#include <string>

#include "model/model_table.h"
#include "model_data_file.h"

extern INT16 g_nDefaultPaperId;

INT32 GetUserCountryCode();
BOOL IsInchLocale();
INT32 ReadPaperSizeTableDefault(ModelDataFile* f);
std::string GetLocaleDefaultPaperKey(const ModelTable* mt, ModelDataFile* f);
INT16 ApplyLocaleDefaultPaper(const ModelTable* mt, const void* ignored, ModelDataFile* f);
void ApplyLocaleDefaultPaperFromModelFile();
