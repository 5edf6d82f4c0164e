// Which commands of a PJL_StartCommand section the job header writes: one
// rule per known section name, chosen from the job's settings, the model and
// the device options. The command file fixes the order of the sections and
// the text of each command; these rules fix only the names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pjl_values.h"

// The names of the commands the section writes for the job, in order. false
// when the section name is not one the header knows (the section is then
// skipped). languageCode is the model's language identifier.
bool PjlSectionCommands(std::string_view section, const PjlJobValues& job, DWORD languageCode,
                        std::vector<std::string>* names);

// The position and colour suffixes of the stamp sections: 2 "Top" ... 9
// "BottomRight", others "TopLeft"; 2 "Red" ... 7 "Cyan", others "Black".
const char* PjlPositionSuffix(int code);
const char* PjlColorSuffix(int code);
