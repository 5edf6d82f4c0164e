// Conversions between the ANSI code page and UTF-16 for the kernel's own use
// (the A functions, %S in formats). Characters the code page lacks become '?'.
#pragma once

#include <string>
#include <string_view>

namespace plat {

std::u16string AnsiToWide(std::string_view s);
std::string WideToAnsi(std::u16string_view s);

}  // namespace plat
