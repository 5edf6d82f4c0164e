// zemra: the command-line front end of the package and its platform hosts.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "command.h"

namespace zemra {
namespace {
struct Entry {
  std::string summary;
  CommandFn fn;
};
std::map<std::string, Entry>& commands() {
  static std::map<std::string, Entry> c;
  return c;
}
}  // namespace

Command::Command(const char* name, const char* summary, CommandFn fn) {
  commands()[name] = Entry{summary, std::move(fn)};
}

}  // namespace zemra

static void Usage() {
  std::fprintf(stderr, "usage: zemra <command> [arguments]\n\ncommands:\n");
  for (const auto& [name, e] : zemra::commands()) std::fprintf(stderr, "  %-10s %s\n", name.c_str(), e.summary.c_str());
}

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage();
    return 2;
  }
  std::string name = argv[1];
  if (name == "-h" || name == "--help" || name == "help") {
    Usage();
    return 0;
  }
  auto it = zemra::commands().find(name);
  if (it == zemra::commands().end()) {
    std::fprintf(stderr, "zemra: unknown command '%s'\n", name.c_str());
    Usage();
    return 2;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  return it->second.fn(args);
}
