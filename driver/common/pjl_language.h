// The PJL language commands of the job headers: the command a model's
// language identifier (the first value of its "Country" table) selects in
// the header's closing group.
#pragma once

#include "plat/types.h"

// The name of the language command of a model language code; null when the
// code has none.
const char* PjlLanguageCommand(DWORD languageCode);
