#include "pjl_job.h"

#include <cstring>

#include "pjl_sections.h"

namespace {

void Write(const CommandSection& s, const char* name, const PjlJobValues& job, std::vector<std::string>* out) {
  const CommandEntry* e = FindCommand(s, name);
  if (!e) return;
  std::string text;
  const ExpandResult r =
      ExpandPjlCommand(e->text, [&](const PjlPlaceholder& p, std::string* v) { return ResolvePjlKeyword(job, p, v); }, &text);
  if (r == ExpandResult::kWritten) out->push_back(std::move(text));
}

}  // namespace

std::vector<std::string> BuildPjlJobHeader(const CommandFile& file, const PjlJobValues& job, DWORD languageCode) {
  std::vector<std::string> out;
  const auto* list = file.Table(CommandTableKind::kPjlStart);
  if (!list) return out;
  std::vector<std::string> names;
  for (const CommandSection& s : *list) {
    // "Embeded_1" to "Embeded_10" name the embedded-command handlers; the
    // per-page settings they would write are not built, so they write nothing.
    if (s.name.compare(0, 7, "Embeded") == 0) continue;
    names.clear();
    if (!PjlSectionCommands(s.name, job, languageCode, &names)) continue;
    for (const std::string& n : names) Write(s, n.c_str(), job, &out);
  }
  return out;
}

std::vector<std::string> BuildPjlJobTrailer(const CommandFile& file, const PjlJobValues& job) {
  std::vector<std::string> out;
  const auto* list = file.Table(CommandTableKind::kPjlEnd);
  if (!list) return out;
  for (const CommandSection& s : *list)
    if (s.name == "Trailer") Write(s, "EndJob", job, &out);
  return out;
}
