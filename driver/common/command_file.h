// A model command file (ZEMRAA_M.WRB of the PostScript rendering plug-in,
// ZEMRAS_M.WRB of the fax rendering core): the tables BeginPage, Macro,
// PJL_StartCommand and PJL_EndCommand, each a list of named
// sections of named command texts. The texts are templates, expanded when a
// job is written (template_expand.h).
//
// The file is read once; a table that is missing leaves its list absent, and
// a section whose records or texts do not lie whole inside the file is left
// out of its list and reported, so that the rest of the file still loads.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"

enum class CommandTableKind { kBeginPage = 0, kMacro, kPjlStart, kPjlEnd };
inline constexpr size_t kCommandTableKinds = 4;

// Capacity of a command's text field, terminator included: a longer stored
// text keeps its first capacity - 1 bytes.
DWORD CommandTextCapacity(CommandTableKind kind);

struct CommandEntry {
  std::string name;  // at most 31 characters
  std::string text;  // cut to the kind's capacity - 1 bytes
};

struct CommandSection {
  std::string name;  // at most 31 characters
  std::vector<CommandEntry> commands;
};

struct CommandFile {
  // One list per table kind; absent when the file has no such table.
  std::array<std::optional<std::vector<CommandSection>>, kCommandTableKinds> tables;
  // One line per damaged table or section that was left out.
  std::vector<std::string> problems;

  const std::vector<CommandSection>* Table(CommandTableKind kind) const {
    const auto& t = tables[static_cast<size_t>(kind)];
    return t ? &*t : nullptr;
  }
};

// Most sections read from one table.
inline constexpr DWORD kMaxCommandSections = 512;

// Reads the command file at path. FALSE when the file cannot be opened (every
// list absent); TRUE otherwise, with damaged parts reported in problems.
BOOL LoadCommandFile(LPCWSTR path, CommandFile* out);
// The same from a file already open.
struct ModelDataFile;
void ReadCommandFileTables(ModelDataFile* f, CommandFile* out);

// Index of the first command named exactly name (case matters); the number of
// commands when there is none.
size_t FindCommandIndex(const CommandSection& section, std::string_view name);
// The first command named exactly name, or null.
const CommandEntry* FindCommand(const CommandSection& section, std::string_view name);
// The first section named exactly name in a list, or null.
const CommandSection* FindSection(const std::vector<CommandSection>* list, std::string_view name);
