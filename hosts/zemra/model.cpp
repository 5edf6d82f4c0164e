// zemra model: the model data files of the package.
//
//   zemra model dump [--kind model|command|constraint] FILE.WRB
//
// prints the tables and entries of a compiled file in the text form that
// wrbc reads (tools/wrbc/README.md); compiling the output gives the same
// bytes. The kind follows from the file name (*_C.WRB constraint, *_M.WRB
// command, else model) unless --kind names it.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "command.h"
#include "constraint_file.h"
#include "model_data_file.h"
#include "textform.h"

namespace {

// Turns a compiled file back into source text on standard output by following the offsets stored
// in its image. The registered command settles the kind, opens the file and calls DumpTables,
// which hands two special command layouts to DumpSections and DumpCommandPairs; DumpConstraints
// loads the path itself and reads the rules from a global array. Record bytes without a named
// meaning go through Fields, whose text has to compile to the same bytes. Table, section and pair
// counts are held against the image size before they drive a loop.
constexpr DWORD kFlagRange = 1, kFlagNoHead = 2, kFlagNoChain = 4, kFlagPairs = 8, kFlagExtra = 16;

std::u16string ToWide(const std::string& s) {
  std::u16string w;
  for (unsigned char c : s) w += static_cast<char16_t>(c);  // paths of the command line: ASCII is enough here
  return w;
}

// Tells whether a word can stand without quotes. A lone dash marks an entry without a key, #
// begins an index reference and @ a field offset, so a key that looks like one of these has to be
// quoted: the key #3 is printed as "#3".
bool IsBareWord(const std::string& s) {
  if (s.empty() || s == "-" || s[0] == '#' || s[0] == '@') return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '+' || c == '[' || c == ']' || c == ':' || c == '/' || c == '%'))
      return false;
  return true;
}

std::string Key8(const std::string& s) { return IsBareWord(s) ? s : wrbtext::Quote8(s); }

std::string ReadText8(ModelDataFile* f, DWORD offset) {
  char buf[kModelMaxText8] = {0};
  ReadModelDataString(f, offset, buf, sizeof buf);
  return buf;
}

std::u16string ReadText16(ModelDataFile* f, DWORD offset) {
  WCHAR buf[kModelMaxText16] = {0};
  ReadModelDataWideString(f, offset, buf, kModelMaxText16);
  return buf;
}

// The quote and the backslash end a run, so a record text that holds one of them is followed by a
// nonzero byte and comes out as dwords or hex.
bool Printable8(BYTE b) { return b >= 0x20 && b != 0x7F && b != '"' && b != '\\' && wrbtext::Cp1252ToUnicode(b) != 0; }

// The bytes of a record behind its head as @ fields: texts where the bytes
// look like zero-padded texts, dwords on aligned places, hex otherwise.
// Zero bytes are left out: the compiler zero-fills every record.
std::string Fields(const std::vector<BYTE>& r, size_t from) {
  // Printed offsets are positions in r itself, so behind a 16-byte head the first possible field
  // is @16. The tests for 2- and 4-byte places count from the parameter from instead.
  std::string out;
  size_t pos = from;
  const size_t end = r.size();
  auto zerosFrom = [&](size_t p) {
    while (p < end && r[p] == 0) ++p;
    return p;
  };
  // Where the run of printable bytes, and the run of UTF-16 units of
  // printable ASCII, that start at each place end: worked out once, so that
  // a long run that turns out to be no text is not scanned again from each
  // of its dwords (that made a record's dump quadratic in its size).
  std::vector<size_t> text8End(end + 1, end), text16End(end + 2, end);
  // Filled from the back, because a place takes its run's end from the place one byte later, or
  // two bytes later for UTF-16. For the bytes 41 00 42 00 00 00, text16End is 4 at place 4, then 4
  // at place 2 and 4 at place 0: two units.
  for (size_t i = end; i-- > from;) {
    text8End[i] = Printable8(r[i]) ? text8End[i + 1] : i;
    const bool unit = i + 1 < end && Printable8(r[i]) && r[i] < 0x80 && r[i + 1] == 0;
    text16End[i] = unit ? (i + 2 < end ? text16End[i + 2] : i + 2) : i;
  }
  // Each turn skips zeros, writes one field and moves pos behind it. The order of the attempts
  // matters: UTF-16 comes first, since its zero high bytes would cut an 8-bit run after one
  // character, and hex comes last because it takes whatever is left.
  while ((pos = zerosFrom(pos)) < end) {
    char buf[64];
    // UTF-16 text of ASCII units.
    size_t u = (pos - from) % 2 == 0 ? text16End[pos] : pos;
    size_t units = (u - pos) / 2;
    // A text needs two units and a zero unit inside the record. A single unit such as 41 00 00 00
    // is left to the dword form, as 65.
    if (units >= 2 && u + 1 < end && r[u] == 0 && r[u + 1] == 0) {
      size_t stop = zerosFrom(u);
      // The capacity takes in all zeros that follow, not the field's declared size. With pos at 36
      // in an 80-byte record, "None" and zeros to the end, u is 44, stop is 80 and the field is
      // str16[22]; the bytes are the same.
      size_t cap = (stop - pos) / 2;
      std::u16string s;
      for (size_t k = 0; k < units; ++k) s += static_cast<char16_t>(r[pos + 2 * k]);
      std::snprintf(buf, sizeof buf, " @%zu str16[%zu] ", pos, cap);
      out += buf + wrbtext::Quote16(s);
      pos += 2 * cap;
      continue;
    }
    // 8-bit text.
    size_t t = text8End[pos];
    // The text form is a guess that costs nothing when wrong: the dword 16705, stored as 41 41 00
    // 00, is written as the text "AA" and compiles to the same bytes. A run that reaches the
    // record's end has no terminator and is not taken as text.
    if (t - pos >= 2 && t < end && r[t] == 0) {
      size_t cap = std::min(zerosFrom(t), end) - pos;
      std::snprintf(buf, sizeof buf, " @%zu str8[%zu] ", pos, cap);
      out += buf + wrbtext::Quote8(std::string(r.begin() + static_cast<std::ptrdiff_t>(pos), r.begin() + static_cast<std::ptrdiff_t>(t)));
      pos += cap;
      continue;
    }
    if ((pos - from) % 4 == 0 && pos + 4 <= end) {
      DWORD v = DWORD(r[pos]) | (DWORD(r[pos + 1]) << 8) | (DWORD(r[pos + 2]) << 16) | (DWORD(r[pos + 3]) << 24);
      // Values with the top bit set are labelled i32 so that the label agrees with the signed
      // number: FF FF FF FF would be i32 -1, and 07 00 00 00 is u32 7.
      std::snprintf(buf, sizeof buf, " @%zu %s %d", pos, static_cast<INT32>(v) < 0 ? "i32" : "u32", static_cast<INT32>(v));
      out += buf;
      pos += 4;
      continue;
    }
    // Reached off the dword places or with fewer than four bytes left. The dword 256 is stored as
    // 00 01 00 00, so skipping zeros lands on its second byte and gives hex 01. The run passes
    // over a single zero and stops at two zeros or at a final one: 01 00 02 00 00 gives 010002.
    // The byte at pos is nonzero, so the loop always advances.
    size_t h = pos;
    while (h < end && (r[h] != 0 || (h + 1 < end && r[h + 1] != 0))) ++h;
    std::snprintf(buf, sizeof buf, " @%zu hex ", pos);
    out += buf;
    for (size_t k = pos; k < h; ++k) out += wrbtext::Hex2(r[k]);
    pos = h;
  }
  return out;
}

// A table's own record at +64 as "extra" fields, up to where the table's
// display-order array (or the next table) begins. The range record's
// @36 to @47 are left to the "range" line. The last dword is always written,
// so that the record keeps its size when compiled again.
std::string ExtraRecord(ModelDataFile* f, DWORD table, DWORD end, bool range) {
  const DWORD from = table + 64;
  // Comparing end with from first matters because both are unsigned and the difference would wrap.
  // Past this line r holds at least four bytes, which the split of the last dword needs.
  if (end <= from || end - from > 0x10000 || (end - from) % 4) return "  # damaged: extra record\n";
  std::vector<BYTE> r(end - from, 0);
  ReadModelDataBytes(f, r.data(), DWORD(r.size()), from);
  if (range) std::fill(r.begin() + 36, r.begin() + std::min<size_t>(48, r.size()), BYTE(0));
  std::string fields;
  if (range && r.size() <= 48) {
    fields = Fields(r, 0);
  } else {
    // The last dword is split off because Fields drops zeros and with them the record's length.
    // For 60 bytes last is 56, and a zero there is still written as "@56 u32 0".
    const size_t last = r.size() - 4;
    fields = Fields(std::vector<BYTE>(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(last)), 0);
    const DWORD v = DWORD(r[last]) | (DWORD(r[last + 1]) << 8) | (DWORD(r[last + 2]) << 16) | (DWORD(r[last + 3]) << 24);
    char buf[48];
    std::snprintf(buf, sizeof buf, " @%zu %s %d", last, static_cast<INT32>(v) < 0 ? "i32" : "u32", static_cast<INT32>(v));
    fields += buf;
  }
  // The record is written even when it is all zero, so that the table keeps it.
  if (fields.empty()) fields = " @0 u32 0";
  return "  extra" + fields + "\n";
}

// A command file's section table (its header's first-entry field is all
// ones): sections of named texts, each text read whole by its stored length.
void DumpSections(ModelDataFile* f, DWORD t, const std::string& name) {
  // The table holds a count and the offset of an array of section offsets. A section record has
  // its name at 0, the number of commands at 32 and the first command's offset at 36. A command
  // record has its name at 0, the text's length at 32, the text's offset at 36 and the next
  // command's offset at 40.
  std::printf("\ntable %s sections\n", Key8(name).c_str());
  DWORD n = 0, array = 0;
  ReadModelDataDword(f, t + kCommandTableCountOffset, &n);
  ReadModelDataDword(f, t + kCommandTableCountOffset + 4, &array);
  // A section takes a 4-byte array slot and a 40-byte record, so 44 bytes of file for each is the
  // least a plausible count needs.
  if (n > f->cbImage / 44) n = 0, std::printf("  # damaged: section count beyond the file\n");
  for (DWORD i = 0; i < n; ++i) {
    DWORD sec = 0;
    CHAR rec[40] = {0};
    if (!ReadModelDataDword(f, array + 4 * i, &sec) || !ReadModelDataRecord(f, sec, sizeof rec, rec)) break;
    // Ends the name before it is used as a C string; the numbers from byte 32 on are untouched.
    rec[31] = 0;
    DWORD count = 0, at = 0;
    std::memcpy(&count, rec + 32, 4);
    std::memcpy(&at, rec + 36, 4);
    std::printf("  section %s\n", Key8(rec).c_str());
    // The chain ends at a zero offset or after count commands. The bound by file size also ends a
    // chain that loops back on itself under a huge count.
    for (DWORD c = 0; c < count && c < f->cbImage / 44 && at; ++c) {
      CHAR cmd[44] = {0};
      if (!ReadModelDataRecord(f, at, sizeof cmd, cmd)) break;
      cmd[31] = 0;
      DWORD len = 0, text = 0;
      std::memcpy(&len, cmd + 32, 4);
      std::memcpy(&text, cmd + 36, 4);
      // The stored length includes the terminator: 6 gives a body of 5 bytes. Lengths 0, 1 and
      // those above 4096 give an empty text.
      std::string body(len > 1 && len <= 4096 ? len - 1 : 0, '\0');
      if (!body.empty()) ReadModelDataBytes(f, body.data(), static_cast<DWORD>(body.size()), text);
      std::printf("    command %s %s\n", Key8(cmd).c_str(), wrbtext::Quote8(body).c_str());
      std::memcpy(&at, cmd + 40, 4);
    }
  }
  std::printf("end\n");
}

// A command file's pair table (its header's first-entry field is
// 0xFFFFFFFE): the list head that the first element of its offset array
// points at, then the 64-byte pairs.
void DumpCommandPairs(ModelDataFile* f, DWORD t, const std::string& name) {
  std::printf("\ntable %s pairs\n", Key8(name).c_str());
  DWORD array = 0, head = 0, n = 0, pairs = 0;
  // Three steps lead to the pairs: the table gives the offset array, its first element the list
  // head, and the head the count at 0 and the pairs' offset at 4. In a model file's pair table
  // that offset is at 8.
  ReadModelDataDword(f, t + kCommandTableCountOffset + 4, &array);
  ReadModelDataDword(f, array, &head);
  ReadModelDataDword(f, head, &n);
  ReadModelDataDword(f, head + 4, &pairs);
  if (n > f->cbImage / 64) n = 0, std::printf("  # damaged: pair count beyond the file\n");
  for (DWORD i = 0; i < n; ++i) {
    char pair[65] = {0};
    if (!ReadModelDataBlock(f, pairs + 64 * i, 64, pair)) break;
    // A pair is two 32-byte halves, each cut to 31 characters so that both can be read as C
    // strings.
    pair[31] = pair[63] = 0;
    std::printf("  pair %s %s\n", Key8(pair).c_str(), Key8(pair + 32).c_str());
  }
  std::printf("end\n");
}

// Prints each table as one block closed by "end". Every early return from the callback has to
// print that line first, or the next table would run into this one.
int DumpTables(ModelDataFile* f, bool command) {
  std::printf("file %s\n", command ? "command" : "model");
  DWORD header0 = 0;
  ReadModelDataDword(f, 0, &header0);
  if (header0) std::printf("header %u\n", header0);
  const DWORD limit = f->cbImage;
  ForEachModelDataTable(f, command, [&](DWORD t, const ModelTableHeader& h) {
    // The length is bounded by the field, since a name that fills it has no terminator.
    std::string name(h.szName, strnlen(h.szName, sizeof h.szName));
    // The two marker values are not entry offsets, so these tables must be turned aside before the
    // entry code follows dwFirstEntry.
    if (command && h.dwFirstEntry == 0xFFFFFFFF) {
      DumpSections(f, t, name);
      return true;
    }
    if (command && h.dwFirstEntry == 0xFFFFFFFE) {
      DumpCommandPairs(f, t, name);
      return true;
    }
    // A file that stores no record size keeps these defaults: 16 bytes, the bare head, and no
    // flags.
    DWORD record = 16, flags = 0, count = 0, def = 0, order = 0;
    if (command) {
      ReadModelDataDword(f, t + kCommandTableCountOffset, &count);
      DWORD meta = 0;
      ReadModelDataDword(f, t + kCommandTableCountOffset + 4, &meta);
      // The low half is the record size and the high half the flags: 0x00040010 gives a record of
      // 16 and flag 4, nochain.
      if (meta) record = meta & 0xFFFF, flags = meta >> 16;
    } else {
      if (h.dwUnused36) record = h.dwUnused36, flags = h.dwUnused40;
      ModelTableInfo info{};
      ReadModelTableInfo(f, t + kModelTableInfoOffset, &info);
      count = info.count, def = info.dwDefaultEntry, order = info.dwDisplayOrder;
    }
    // A size of 0 would divide by zero in the entry count check below.
    if (record == 0 || record > 0xFFFF) record = 16;
    // The link to the next entry is part of the head, at offset 12, so records without a head
    // cannot be chained either.
    bool head = !(flags & kFlagNoHead), chain = !(flags & (kFlagNoChain | kFlagNoHead));
    std::printf("\ntable %s", Key8(name).c_str());
    if (flags & kFlagPairs) {
      std::printf(" pairs\n");
      DWORD rec = 0, n = 0, pairs = 0;
      ReadModelDataDword(f, order, &rec);
      ReadModelDataDword(f, rec, &n);
      ReadModelDataDword(f, rec + 8, &pairs);
      if (n > limit / 64) n = 0, std::printf("  # damaged: pair count beyond the file\n");
      for (DWORD i = 0; i < n; ++i) {
        char pair[65] = {0};
        ReadModelDataBlock(f, pairs + 64 * i, 64, pair);
        pair[31] = pair[63] = 0;
        std::printf("  pair %s %s\n", Key8(pair).c_str(), Key8(pair + 32).c_str());
      }
      std::printf("end\n");
      return true;
    }
    if (record != 16) std::printf(" record %u", record);
    if (!head)
      std::printf(" nohead");
    else if (!chain)
      std::printf(" nochain");
    std::printf("\n");
    if (flags & kFlagRange) {
      INT32 lo = 0, hi = 0, d = 0;
      ReadModelRangeRecord(f, t + kModelRangeOffset, &lo, &hi, &d);
      std::printf("  range %d %d %d\n", lo, hi, d);
    }
    if (flags & kFlagExtra) std::printf("%s", ExtraRecord(f, t, count ? order : h.dwNextTable, flags & kFlagRange).c_str());
    // Dividing the limit avoids a 32-bit product that could wrap: 0x10000000 entries of 16 bytes
    // would multiply to 0 and pass.
    if (count > limit / record) {
      std::printf("  # damaged: %u entries do not fit the file\nend\n", count);
      return true;
    }
    // Entry offsets: along the chain, or one record after the other.
    std::vector<DWORD> at;
    DWORD off = h.dwFirstEntry;
    for (DWORD i = 0; i < count; ++i) {
      at.push_back(off);
      // The count ends the walk, not a zero link. Without a chain the records are contiguous,
      // record bytes apart.
      if (chain) {
        DWORD next = 0;
        ReadModelDataDword(f, off + 12, &next);
        off = next;
      } else {
        off += record;
      }
    }
    // Each entry offset's first index, for the default and order lines.
    std::unordered_map<DWORD, DWORD> indexAt;
    indexAt.reserve(count);
    // emplace keeps the first index when a damaged chain visits an offset twice.
    for (DWORD i = 0; i < count; ++i) indexAt.emplace(at[i], i);
    std::vector<std::string> keys(count);
    std::map<std::string, int> keyUse;
    for (DWORD i = 0; i < count && head; ++i) {
      DWORD k = 0;
      ReadModelDataDword(f, at[i], &k);
      if (k) keys[i] = ReadText8(f, k), ++keyUse[keys[i]];
    }
    // Names an entry for the default and order lines: by its key if exactly one entry has it, else
    // by # and its index from 0. Two entries with key A in places 0 and 1 become #0 and #1. An
    // offset that is no entry's start gives "#?".
    auto ref = [&](DWORD entryOffset) {
      const auto found = indexAt.find(entryOffset);
      if (found == indexAt.end()) return std::string("#?");
      const DWORD i = found->second;
      if (head && !keys[i].empty() && keyUse[keys[i]] == 1) return Key8(keys[i]);
      return "#" + std::to_string(i);
    };
    if (!command && def) std::printf("  default %s\n", ref(def).c_str());
    if (!command && count) {
      std::string list;
      bool identity = true;
      for (DWORD i = 0; i < count; ++i) {
        DWORD o = 0;
        ReadModelDataDword(f, order + 4 * i, &o);
        identity = identity && o == at[i];
        list += " " + ref(o);
      }
      // The order line is left out when the display order equals the entries' own order.
      if (!identity) std::printf("  order%s\n", list.c_str());
    }
    for (DWORD i = 0; i < count; ++i) {
      std::vector<BYTE> r(record, 0);
      ReadModelDataBytes(f, r.data(), record, at[i]);
      std::string line = "  entry";
      if (head) {
        ModelTableEntry e{};
        std::memcpy(&e, r.data(), sizeof e);
        // The test is on the key's offset, not its text, so an entry with an empty key prints ""
        // and one without a key prints a dash.
        line += " " + (e.dwKey ? Key8(keys[i]) : std::string("-"));
        if (e.dwValue8) line += " ansi " + wrbtext::Quote8(ReadText8(f, e.dwValue8));
        if (e.dwValue16) line += " wide " + wrbtext::Quote16(ReadText16(f, e.dwValue16));
        // Without a chain the head's last dword is no link, so it is kept as the entry's value.
        if (!chain && e.dwNext) line += " value " + std::to_string(e.dwNext);
      }
      line += Fields(r, head ? 16 : 0);
      std::printf("%s\n", line.c_str());
    }
    std::printf("end\n");
    return true;
  });
  return 0;
}

// Stops at a zero or at cap, as a full field has no terminator. Narrowing to bytes loses other
// characters, but that copy is returned only when all of them are ASCII.
std::string Wide16(const WCHAR* s, size_t cap) {
  std::u16string w;
  for (size_t i = 0; i < cap && s[i]; ++i) w += s[i];
  std::string bare(w.begin(), w.end());
  bool ascii = std::all_of(w.begin(), w.end(), [](char16_t c) { return c < 0x80; });
  return ascii && IsBareWord(bare) ? bare : wrbtext::Quote16(w);
}

// A code outside the table is printed as its number. The names le2 and ge2 keep 1012 and 1014
// apart from 1011 and 1013, so the text still tells which code was stored.
std::string Operator(INT32 op) {
  static const std::map<INT32, const char*> kOps = {{1005, "eq"}, {1006, "ne"}, {1009, "lt"}, {1010, "gt"},
                                                    {1011, "le"}, {1012, "le2"}, {1013, "ge"}, {1014, "ge2"}};
  auto it = kOps.find(op);
  return it != kOps.end() ? it->second : std::to_string(op);
}

// The rules are read through the global array that the load fills, so FreeConstraintFile has to
// come after the last line is printed.
int DumpConstraints(const std::string& path) {
  ConstraintFileHeader h{};
  LoadConstraintFileFromPath(ToWide(path).c_str(), &h);
  std::printf("file constraint\n");
  if (h.szVersionKey[0] || h.szVersionText[0]) std::printf("version %s %s\n", Key8(h.szVersionKey).c_str(), wrbtext::Quote8(h.szVersionText).c_str());
  for (INT32 i = 0; i < h.nRules; ++i) {
    const ConstraintRule& r = g_pConstraintRules[i];
    std::printf("\nrule %d", r.nKind);
    if (r.Subject.szFeature[0] || r.Subject.szOption[0])
      std::printf(" subject %s %s", Wide16(r.Subject.szFeature, 32).c_str(), Wide16(r.Subject.szOption, 32).c_str());
    if (r.Target.szFeature[0] || r.Target.szOption[0])
      std::printf(" target %s %s", Wide16(r.Target.szFeature, 32).c_str(), Wide16(r.Target.szOption, 32).c_str());
    std::printf("\n");
    for (int k = 0; k < r.nConditions; ++k) {
      const ConstraintCondition& c = r.pConditions[k];
      std::printf("  cond %s %s %s\n", Wide16(c.szFeature, 32).c_str(), Wide16(c.szOption, 32).c_str(), Operator(c.nOperator).c_str());
    }
    if (r.nProgram > 0) {
      std::printf("  program");
      for (INT32 k = 0; k < r.nProgram; ++k) {
        INT32 v = r.pProgram[k];
        // The string from to_string lives until the printf call ends, so its c_str is still valid
        // inside the call.
        std::printf(" %s", v == kProgramAnd ? "and" : v == kProgramOr ? "or" : v == kProgramEnd ? "end" : std::to_string(v).c_str());
      }
      std::printf("\n");
    }
    for (int k = 0; k < r.nActions; ++k) std::printf("  action %d %d\n", r.pActions[k].nCode, r.pActions[k].nArgument);
    std::printf("end\n");
  }
  FreeConstraintFile(&h);
  return 0;
}

// Only s is raised to upper case, so tail must be given in upper case: "x_c.wrb" matches "_C.WRB".
bool EndsWithNoCase(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
  return true;
}

constexpr char kHelp[] =
    "usage: zemra model dump [--kind model|command|constraint] FILE.WRB\n"
    "prints a compiled model data, command or constraint file in the wrbc text form\n"
    "  --kind KIND  the file's kind (default: by its name, *_C.WRB constraint, *_M.WRB command)\n"
    "example: zemra model dump build/package/ZEMRAA_D.WRB\n";

int Usage() { return zemra::Usage("model"); }

// Returns 2 for bad arguments and 1 for a file that cannot be read. A repeated --kind replaces the
// earlier one, while a second path is refused.
zemra::Command cmd("model", "model data files: dump a compiled file in the wrbc text form", kHelp, [](const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "dump") return Usage();
  std::string kind, path;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--kind") {
      if (i + 1 >= args.size()) return zemra::BadArguments("model", "--kind needs model, command or constraint");
      kind = args[++i];
    } else if (args[i].rfind("--", 0) == 0) {
      return zemra::BadArguments("model", "unknown option '" + args[i] + "'");
    } else if (path.empty()) {
      path = args[i];
    } else {
      return Usage();
    }
  }
  if (path.empty()) return Usage();
  if (kind.empty()) kind = EndsWithNoCase(path, "_C.WRB") ? "constraint" : EndsWithNoCase(path, "_M.WRB") ? "command" : "model";
  if (kind != "model" && kind != "command" && kind != "constraint")
    return zemra::BadArguments("model", "--kind takes model, command or constraint, not '" + kind + "'");
  // Opened for a constraint file too, although DumpConstraints loads the path again: an unreadable
  // file is then refused before any output.
  ModelDataFile* f = OpenModelDataFile(ToWide(path).c_str());
  if (!f || !f->pImage) {
    std::fprintf(stderr, "zemra model dump: cannot read %s\n", path.c_str());
    CloseModelDataFile(f);
    return 1;
  }
  int rc = kind == "constraint" ? DumpConstraints(path) : DumpTables(f, kind == "command");
  CloseModelDataFile(f);
  return rc;
});

}  // namespace
