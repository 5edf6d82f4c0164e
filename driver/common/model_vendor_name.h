// The maker name a model's data gives for the per-user registry paths.
#pragma once

#include "model_data_file.h"

// The maker name that the model's "RegistryKeySetting" item "VendorName"
// (key without regard to case) gives for the per-user registry paths,
// converted from the ANSI code page and cut to 127 characters, into `out`
// (128 units, terminated). FALSE, `out` untouched, without such an item or
// when its text does not convert.
BOOL ReadModelVendorName(ModelDataFile* f, char16_t out[128]);
