/*
 * Turns the command tables of an open model file into lists of named sections held in memory. For
 * one table kind the path runs from the table's header to an array of section offsets, then to a
 * section record, and from there along a linked chain of command records to their texts. Damage is
 * contained where it is found: a bad section is dropped with a line in problems and the next one
 * is tried. The lookups at the end work on the loaded lists alone.
 */
#include "command_file.h"

#include <cstring>

#include "model_data_file.h"

namespace {

// A section record is a 32-byte name, the command count at 32 and the offset of the first command
// at 36. A command record is a 32-byte name, the text length at 32, the text offset at 36 and the
// next command's offset at 40.
constexpr DWORD kSectionRecordSize = 40;
constexpr DWORD kCommandRecordSize = 44;

// Indexed by CommandTableKind, so the order must match the enumerators.
constexpr const char* kTableNames[kCommandTableKinds] = {"BeginPage", "Macro", "PJL_StartCommand", "PJL_EndCommand"};

std::string Name32(const CHAR* field) { return std::string(field, strnlen(field, 31)); }

// Offset of the command table named name (without regard to case), 0 when
// absent or when its header lies past the end of the chain.
DWORD FindCommandTable(ModelDataFile* f, const char* name) {
  DWORD found = 0;
  ModelFileHeader fh{};
  if (!ReadModelDataRecord(f, 0, sizeof fh, &fh)) return 0;
  ForEachModelDataTable(f, true, [&](DWORD offset, const ModelTableHeader& h) {
    // One byte longer than the stored field and zeroed, so a name filling all 32 bytes still ends
    // in a terminator.
    CHAR n[33] = {};
    std::memcpy(n, h.szName, 32);
    if (!ModelNameEquals(n, name)) return true;
    // The first table of that name settles the search: if it starts at or past the chain end the
    // result stays 0, and no later table is tried.
    if (offset < fh.dwChainEnd) found = offset;
    return false;
  });
  return found;
}

// One section: its record, then count command records along their chain.
// Everything must lie whole inside the image; otherwise the section is
// damaged and nothing of it is kept.
bool ReadSection(ModelDataFile* f, DWORD at, DWORD capacity, CommandSection* out, std::string* why) {
  CHAR rec[kSectionRecordSize];
  if (!ReadModelDataRecord(f, at, sizeof rec, rec)) return *why = "section record outside the file", false;
  out->name = Name32(rec);
  DWORD count = 0, next = 0;
  std::memcpy(&count, rec + 32, 4);
  std::memcpy(&next, rec + 36, 4);
  // Bounds the reserve below by what the file could hold: 440 bytes have room for 10 command
  // records, so a count of 11 is refused.
  if (count > f->cbImage / kCommandRecordSize) return *why = "command count beyond the file", false;
  out->commands.reserve(count);
  // The count alone ends the walk, so a chain that loops back on itself still stops, and the last
  // record's next offset is not followed.
  for (DWORD i = 0; i < count; ++i) {
    CHAR cmd[kCommandRecordSize];
    if (!ReadModelDataRecord(f, next, sizeof cmd, cmd)) return *why = "command record outside the file", false;
    DWORD length = 0, text = 0;
    std::memcpy(&length, cmd + 32, 4);
    std::memcpy(&text, cmd + 36, 4);
    std::memcpy(&next, cmd + 40, 4);
    CommandEntry e;
    e.name = Name32(cmd);
    // The stored length counts the terminator; a text keeps what fits its
    // field with a terminator, and it must lie inside the file whole.
    const DWORD keep = length ? std::min(length, capacity) - 1 : 0;
    // Subtracting text from the file size, rather than adding keep to text, avoids a wrap with
    // large offsets. For a macro (capacity 256) a stored length of 300 gives keep 255; lengths 0
    // and 1 give keep 0, an empty text whose offset is not looked at.
    if (length > f->cbImage || (keep && !(text < f->cbImage && keep <= f->cbImage - text)))
      return *why = "text of command " + e.name + " outside the file", false;
    e.text.assign(keep, '\0');
    if (keep && !ReadModelDataBlock(f, text, keep, e.text.data())) return *why = "text of command " + e.name + " unreadable", false;
    // The text ends at its first zero byte, even when the stored length runs further.
    e.text.resize(strnlen(e.text.data(), e.text.size()));
    out->commands.push_back(std::move(e));
  }
  return true;
}

void ReadTable(ModelDataFile* f, CommandTableKind kind, CommandFile* out) {
  const char* tableName = kTableNames[static_cast<size_t>(kind)];
  const DWORD table = FindCommandTable(f, tableName);
  if (!table) return;
  // The list is created before its contents are read, so a table that is found but damaged is
  // present and empty, unlike a missing one.
  auto& list = out->tables[static_cast<size_t>(kind)].emplace();
  DWORD count = 0, array = 0;
  if (!ReadModelDataDword(f, table + kCommandTableCountOffset, &count) || !ReadModelDataDword(f, table + kCommandTableCountOffset + 4, &array)) {
    out->problems.push_back(std::string(tableName) + ": section list outside the file");
    return;
  }
  if (count > kMaxCommandSections) {
    out->problems.push_back(std::string(tableName) + ": " + std::to_string(count) + " sections, only the first " +
                            std::to_string(kMaxCommandSections) + " read");
    count = kMaxCommandSections;
  }
  const DWORD capacity = CommandTextCapacity(kind);
  for (DWORD i = 0; i < count; ++i) {
    DWORD at = 0;
    if (!ReadModelDataDword(f, array + 4 * i, &at)) {
      out->problems.push_back(std::string(tableName) + ": section offsets end at section " + std::to_string(i));
      break;
    }
    CommandSection s;
    std::string why;
    // ReadSection fills in the name before it can fail on a command, which lets the message below
    // name the section; the partly filled section itself is discarded.
    if (ReadSection(f, at, capacity, &s, &why))
      list.push_back(std::move(s));
    else
      out->problems.push_back(std::string(tableName) + ": section " + std::to_string(i) + (s.name.empty() ? "" : " (" + s.name + ")") +
                              " left out: " + why);
  }
}

}  // namespace

DWORD CommandTextCapacity(CommandTableKind kind) {
  switch (kind) {
    case CommandTableKind::kBeginPage: return 512;
    case CommandTableKind::kMacro: return 256;
    case CommandTableKind::kPjlStart:
    case CommandTableKind::kPjlEnd: return 1024;
  }
  return 0;
}

void ReadCommandFileTables(ModelDataFile* f, CommandFile* out) {
  *out = CommandFile{};
  for (size_t k = 0; k < kCommandTableKinds; ++k) ReadTable(f, static_cast<CommandTableKind>(k), out);
}

BOOL LoadCommandFile(LPCWSTR path, CommandFile* out) {
  *out = CommandFile{};
  ModelDataFile* f = OpenModelDataFile(path);
  if (!f) return FALSE;
  ReadCommandFileTables(f, out);
  // Names and texts were copied into strings, so the result does not depend on the file staying
  // open.
  CloseModelDataFile(f);
  return TRUE;
}

size_t FindCommandIndex(const CommandSection& section, std::string_view name) {
  for (size_t i = 0; i < section.commands.size(); ++i)
    if (section.commands[i].name == name) return i;
  return section.commands.size();
}

const CommandEntry* FindCommand(const CommandSection& section, std::string_view name) {
  const size_t i = FindCommandIndex(section, name);
  return i < section.commands.size() ? &section.commands[i] : nullptr;
}

const CommandSection* FindSection(const std::vector<CommandSection>* list, std::string_view name) {
  // Accepts null so that the result of CommandFile::Table can be passed on unchecked.
  if (!list) return nullptr;
  for (const CommandSection& s : *list)
    if (s.name == name) return &s;
  return nullptr;
}
