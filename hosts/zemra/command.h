// The command groups of the zemra front end. Each group lives in its own
// source file in this folder and registers itself at load time:
//
//   constexpr char kHelp[] =
//       "usage: zemra printer add <name> [--driver NAME]\n"
//       "...\n"
//       "example: zemra printer add p1 --port 192.0.2.20\n";
//   static zemra::Command cmd("printer", "add, list and remove printers; printer data", kHelp,
//                             [](const std::vector<std::string>& args) { ... return 0; });
//
// args are the words after the group name; the function returns the exit
// code. `zemra <group> --help` prints the group's help on stdout; on bad
// arguments the group says what was wrong (BadArguments) and prints its help
// on stderr (exit code 2).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zemra {

using CommandFn = std::function<int(const std::vector<std::string>& args)>;

struct Command {
  Command(const char* name, const char* summary, const char* help, CommandFn fn);
};

// Prints "zemra <name>: <what>" and the group's help on stderr; returns 2.
int BadArguments(const char* name, const std::string& what);

// Prints the group's help on stderr; returns 2 (arguments of the wrong shape
// where no single option is to blame).
int Usage(const char* name);

}  // namespace zemra
