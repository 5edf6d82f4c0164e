#include "pjl_job.h"

#include <cstring>
#include <initializer_list>

namespace {

void Write(const CommandSection& s, const char* name, const PjlJobValues& job, std::vector<std::string>* out) {
  const CommandEntry* e = FindCommand(s, name);
  if (!e) return;
  std::string text;
  const ExpandResult r =
      ExpandPjlCommand(e->text, [&](const PjlPlaceholder& p, std::string* v) { return ResolvePjlKeyword(job, p, v); }, &text);
  if (r == ExpandResult::kWritten) out->push_back(std::move(text));
}

void WriteAll(const CommandSection& s, std::initializer_list<const char*> names, const PjlJobValues& job, std::vector<std::string>* out) {
  for (const char* n : names) Write(s, n, job, out);
}

// The command of the "JobRetention" section for an output method code.
const char* JobRetentionCommand(int method) {
  static constexpr const char* kNames[] = {"NormalPrint", "StoreJob", "PrintHold", "SecurePrint", "ProofPrint", "SaveBox", "SaveBoxAndPrint"};
  return method >= 0 && method < 7 ? kNames[method] : nullptr;
}

// The commands of the "OutputMethod" section for an output method code.
std::vector<const char*> OutputMethodCommands(int method) {
  switch (method) {
    case 0: return {"NormalPrint"};
    case 3: return {"SecurePrint", "SecurePrintId", "SecPassword"};
    case 7: return {"SaveBox"};
    case 8: return {"SaveBoxAndPrint"};
    case 9: return {"WaitMode"};
    case 10: return {"ProofAndPrint"};
    case 11: return {"TouchAndPrint"};
    default: return {};
  }
}

}  // namespace

std::vector<std::string> BuildPjlJobHeader(const CommandFile& file, const PjlJobValues& job, DWORD languageCode) {
  std::vector<std::string> out;
  const auto* list = file.Table(CommandTableKind::kPjlStart);
  if (!list) return out;
  for (const CommandSection& s : *list) {
    if (s.name == "NonUI1") {
      WriteAll(s, {"StartJob", "Comment", "UserName", "QZCOE", "DriverJobId", "StringCodeSet", "DateStamp"}, job, &out);
    } else if (s.name == "NonUI2") {
      WriteAll(s, {"OsType64bit", "DrvVersion"}, job, &out);
      if (const char* lang = PjlLanguageCommand(languageCode)) Write(s, lang, job, &out);
      Write(s, "EnterLang", job, &out);
    } else if (s.name == "JobName") {
      Write(s, "JobNameAuto", job, &out);
    } else if (s.name == "HostName") {
      Write(s, "HostName", job, &out);
    } else if (s.name == "JobRetention") {
      if (const char* c = JobRetentionCommand(job.outputMethod)) Write(s, c, job, &out);
    } else if (s.name == "OutputMethod") {
      for (const char* c : OutputMethodCommands(job.outputMethod)) Write(s, c, job, &out);
    }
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
