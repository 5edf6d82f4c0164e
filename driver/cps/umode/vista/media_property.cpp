/*
 * Looks up a media type's property in the BeginPage table, falls back to a default word, and turns
 * doubled backslashes into line breaks within the length limit.
 */
#include "media_property.h"

namespace zemra::vista {

std::string FormatMediaProperty(const CommandFile& file, std::string_view option, std::string_view property) {
  std::string_view value = property == "Weight" ? "Undefined" : "None";
  if (const auto* sections = file.Table(CommandTableKind::kBeginPage)) {
    for (const CommandSection& s : *sections) {
      if (s.name != option) continue;
      for (const CommandEntry& e : s.commands)
        if (e.name == property) {
          value = e.text;
          break;
        }
      break;
    }
  }
  std::string out;
  for (size_t i = 0; i < value.size() && out.size() < kMediaPropertyCapacity; ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') {
      // CR LF goes in whole or not at all: with 126 bytes written, a pair would make 128.
      if (out.size() + 2 > kMediaPropertyCapacity) break;
      out += "\r\n";
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace zemra::vista
