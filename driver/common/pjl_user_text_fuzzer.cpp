// libFuzzer target: user texts into PJL commands. Whatever a user or a
// document names (a job, a user, a host), the model's commands expanded with
// it stay one PJL line each: "@PJL" first, the command's own CR LF last, no
// control character between, and a quoted value never ends its quotes
// early. The first byte of the input picks the code set of every value
// (UTF-8 or the ANSI code page); the rest is the text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pjl_text.h"
#include "template_expand.h"

namespace {

// Commands as the model command file stores them.
constexpr const char* kCommands[] = {
    R"("@PJL SET USERNAME=\"%s{API(UserName),80,UTF8,}\"\r\n")",
    R"("@PJL SET JOBNAME=\"%s{API(JobName),80,,}\"\r\n")",
    R"("@PJL SET HOSTNAME=\"%s{SET(HostName),34,,}\"\r\n" /OMIT)",
    R"("@PJL SET DOCNAME=\"%s{API(DocName),255,UTF8,}\" USER=\"%s{API(UserName),32,,}\"\r\n")",
};

void Check(const std::string& line, bool quoted) {
  if (line.size() < 7 || line.compare(0, 5, "@PJL ") != 0 || line.compare(line.size() - 2, 2, "\r\n") != 0)
    std::abort();
  size_t quotes = 0;
  for (size_t i = 0; i + 2 < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7F) std::abort();
    quotes += c == '"';
  }
  if (quoted && quotes % 2) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const bool ansi = data[0] & 1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (const char* command : kCommands) {
    const auto value = [&](const PjlPlaceholder& p, std::string* v) { return PjlUserText(text, p.utf8 && !ansi, v); };
    std::string out;
    if (ExpandPjlCommand(command, value, &out) == ExpandResult::kWritten) Check(out, true);
  }
  return 0;
}
