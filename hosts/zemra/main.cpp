// zemra: the command-line front end of the package and its platform hosts.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "command.h"

namespace zemra {
namespace {
// Maps the first word of the command line to a function that was registered under that name.
// Command objects put their texts and function into one shared map while static objects are
// constructed, so the map is filled before main searches it. main prints a command's help itself
// or passes the remaining words to the function, whose result becomes the exit status.
struct Entry {
  std::string summary;
  std::string help;
  CommandFn fn;
};
// A local static is built at its first use, so a Command constructed during static initialization
// of another source file finds the map ready, whatever the order.
std::map<std::string, Entry>& commands() {
  static std::map<std::string, Entry> c;
  return c;
}
}  // namespace

Command::Command(const char* name, const char* summary, const char* help, CommandFn fn) {
  commands()[name] = Entry{summary, help, std::move(fn)};
}

int Usage(const char* name) {
  auto it = commands().find(name);
  if (it != commands().end()) std::fputs(it->second.help.c_str(), stderr);
  return 2;
}

int BadArguments(const char* name, const std::string& what) {
  std::fprintf(stderr, "zemra %s: %s\n", name, what.c_str());
  return Usage(name);
}

}  // namespace zemra

static void Usage() {
  std::fprintf(stderr, "usage: zemra <command> [arguments]\n\ncommands:\n");
  for (const auto& [name, e] : zemra::commands()) std::fprintf(stderr, "  %-10s %s\n", name.c_str(), e.summary.c_str());
  std::fprintf(stderr, "\n'zemra <command> --help' prints a command's options with an example.\n");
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
  // argc is at least 2 here, so argv + 2 is at most argv + argc and a command without arguments
  // gets an empty vector.
  std::vector<std::string> args(argv + 2, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(it->second.help.c_str(), stdout);
    return 0;
  }
  return it->second.fn(args);
}
