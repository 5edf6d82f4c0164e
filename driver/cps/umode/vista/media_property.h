// Media properties of a media-type option in print capabilities: the value
// the model command file's BeginPage table holds for the option (the section
// named after it) and the property (the entry named after it).
#pragma once

#include <string>
#include <string_view>

#include "command_file.h"

namespace zemra::vista {

// Most bytes of a media property value.
inline constexpr size_t kMediaPropertyCapacity = 127;

// The value with each pair of backslashes turned into CR LF, cut to
// kMediaPropertyCapacity bytes; "Undefined" for the property "Weight" and
// "None" for any other when the table has no such section or entry.
std::string FormatMediaProperty(const CommandFile& file, std::string_view option, std::string_view property);

}  // namespace zemra::vista
