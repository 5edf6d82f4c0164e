// The applications a model names in its "NoCheckCreateDC" table: programs
// for which a device context is created without the settings check.
#pragma once

#include <string>
#include <vector>

#include "model_data_file.h"

// The applications named by "AppFileName" of table "NoCheckCreateDC" (the
// last such item wins), appended to *names: the value is split at commas,
// a name that starts with a double quote runs to the closing quote, leading
// blanks are skipped, empty names dropped and each name cut to 15
// characters; a name already in the list (without regard to case) is not
// added again.
void ReadNoCheckCreateDCList(ModelDataFile* f, std::vector<std::u16string>* names);
