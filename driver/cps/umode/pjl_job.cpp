#include "pjl_job.h"

#include <cstring>

#include "pjl_cipher.h"
#include "pjl_interim.h"
#include "pjl_per_page.h"
#include "pjl_sections.h"

namespace {

// Where the header stands while a command is written: the per-page entry
// and the interim input control, for the keywords that read them.
struct Cursor {
  const PjlPerPageState* perPage = nullptr;
  int control = 0;
};

bool Resolve(const PjlJobValues& job, const Cursor& at, const PjlPlaceholder& p, std::string* v) {
  bool ok = true;
  if (ResolvePerPageKeyword(job, at.perPage, p, v, &ok) || ResolveInterimKeyword(job.interim, at.control, p, v, &ok)) {
    // Settings-family keywords: the system form gives no value. A value
    // whose placeholder asks for a cipher goes out enciphered, as the
    // shared keywords' values do; one that cannot be is not sent at all.
    if (p.system || !ok) return false;
    if (p.cipher == PjlCipher::kNone) return true;
    if (!job.cipher) {
      v->clear();
      return false;
    }
    return EncipherPjlValue(*job.cipher, false, p.maxLength, v);
  }
  return ResolvePjlKeyword(job, p, v);
}

void Write(const CommandSection& s, const char* name, const PjlJobValues& job, const Cursor& at, std::vector<std::string>* out) {
  const CommandEntry* e = FindCommand(s, name);
  if (!e) return;
  std::string text;
  const ExpandResult r = ExpandPjlCommand(e->text, [&](const PjlPlaceholder& p, std::string* v) { return Resolve(job, at, p, v); }, &text);
  if (r == ExpandResult::kWritten) out->push_back(std::move(text));
}

// The handler number of an "Embeded" section: the decimal number after the
// first "_" of its name ("Embeded_2", "Embeded_01"); 0 without one.
int EmbeddedHandlerNumber(const std::string& name) {
  const size_t underscore = name.find('_');
  if (underscore == std::string::npos) return 0;
  int n = 0;
  for (size_t i = underscore + 1; i < name.size() && name[i] >= '0' && name[i] <= '9' && n <= 100; ++i) n = n * 10 + (name[i] - '0');
  return n;
}

// The per-page handler: one "PerPageSet" command of the section per entry of
// the job's per-page list, when the job uses the list.
void WritePerPageSet(const CommandSection& s, const PjlJobValues& job, std::vector<std::string>* out) {
  if (!job.settings || !job.settings->CoverMFP.bUsePerPageSet) return;
  PjlPerPageState state;
  if (!BuildPerPageState(ReadPerPageList(job.interSheetList), job.model ? job.model->insertCountingMode : 0, &state)) return;
  Cursor at;
  at.perPage = &state;
  for (state.current = 0; state.current < state.count; ++state.current) Write(s, "PerPageSet", job, at, out);
}

}  // namespace

std::vector<std::string> BuildPjlJobHeader(const CommandFile& file, const PjlJobValues& job, DWORD languageCode) {
  std::vector<std::string> out;
  const auto* list = file.Table(CommandTableKind::kPjlStart);
  if (!list) return out;
  std::vector<std::string> names;
  for (const CommandSection& s : *list) {
    // "Embeded_1" to "Embeded_10" name the embedded-command handlers: the
    // first two write the per-page settings, the others nothing.
    if (s.name.compare(0, 7, "Embeded") == 0) {
      const int handler = EmbeddedHandlerNumber(s.name);
      if (handler == 1 || handler == 2) WritePerPageSet(s, job, &out);
      continue;
    }
    names.clear();
    if (!PjlSectionCommands(s.name, job, languageCode, &names)) continue;
    // The interim input controls: each "Interim_ControlID" starts the
    // commands of the next control.
    Cursor at;
    int controls = 0;
    for (const std::string& n : names) {
      if (n == "Interim_ControlID") at.control = controls++;
      Write(s, n.c_str(), job, at, &out);
    }
  }
  return out;
}

std::vector<std::string> BuildPjlJobTrailer(const CommandFile& file, const PjlJobValues& job) {
  std::vector<std::string> out;
  const auto* list = file.Table(CommandTableKind::kPjlEnd);
  if (!list) return out;
  for (const CommandSection& s : *list)
    if (s.name == "Trailer") Write(s, "EndJob", job, Cursor{}, &out);
  return out;
}
