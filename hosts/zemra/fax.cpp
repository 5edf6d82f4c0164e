// zemra fax: renders a document through the fax driver and spools the job
// (PJL and PCL XL) on the printer.
//   zemra fax <printer> <document.pdf|.txt|.zpd> [--set KEY=VALUE]...
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "document.h"
#include "value_text.h"

namespace zemra {
namespace {

constexpr char kGroup[] = "fax";

int Usage() {
  std::fprintf(stderr,
               "usage: zemra fax <printer> <document> [--set KEY=VALUE]...\n"
               "the document is a PDF, a page description (zpd 1) or plain text; KEY is a key of the\n"
               "fax settings record (for example nCopies, nOrientation, nCompressMode)\n");
  return 2;
}

int Run(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  gdiengine::Settings settings;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--set") {
      if (i + 1 >= args.size()) return Usage();
      const std::string& kv = args[++i];
      size_t eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) return Usage();
      settings.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else {
      words.push_back(args[i]);
    }
  }
  if (words.size() != 2) return Usage();
  std::string error;
  DWORD job = gdiengine::PrintDocument(Wide(words[0]), words[1], settings, &error);
  if (!job) return Fail(kGroup, error);
  std::printf("spooled job %u on \"%s\"\n", job, words[0].c_str());
  return 0;
}

}  // namespace

static Command cmd("fax", "render a document through the fax driver and spool the job", Run);

}  // namespace zemra
