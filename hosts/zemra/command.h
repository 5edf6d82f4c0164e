// The command groups of the zemra front end. Each group lives in its own
// source file in this folder and registers itself at load time:
//
//   static zemra::Command cmd("printer", "add, list and remove printers; printer data",
//                             [](const std::vector<std::string>& args) { ... return 0; });
//
// args are the words after the group name; the function returns the exit code
// and prints its own usage on bad arguments (exit code 2).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zemra {

using CommandFn = std::function<int(const std::vector<std::string>& args)>;

struct Command {
  Command(const char* name, const char* summary, CommandFn fn);
};

}  // namespace zemra
