// wrbc: compiles the text form of the model data, common, command and
// constraint files (see README.md beside this file) into their binary
// layouts.
//
//   wrbc INPUT.txt OUTPUT.WRB
//
// Bad input is refused with "INPUT:LINE: message" and exit code 1; the output
// is written to a temporary file beside it and renamed only when complete, so
// a failed run never leaves a partial or stale output behind.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textform.h"

namespace {

// Carries a refusal from the statement that found it up to main, which puts the input path in
// front and exits with 1. Since main calls WriteWhole only after Compile has returned, a thrown
// Error means the output path has not been touched.
struct Error {
  int line;
  std::string msg;
};

// Being noreturn, it may stand as the last statement of a function with a result, as ParseField
// and Compile use it.
[[noreturn]] void Fail(int line, const std::string& msg) { throw Error{line, msg}; }

// ---------------------------------------------------------------------------
// Tokens

struct Piece {
  // Decides whether To8 maps the value through code page 1252. Written as \x80 the value becomes
  // byte 0x80 unchanged, while the character U+0080 is refused because the code page has no byte
  // for it.
  bool raw;       // \xHH: one byte / one unit as given
  uint32_t value; // code point or raw value
};

// Either word or text is filled, as quoted tells. A quoted token keeps word empty, so comparing
// word with a keyword can never match quoted text, and most option checks rely on that without
// testing quoted.
struct Token {
  bool quoted = false;
  std::string word;          // bare word
  std::vector<Piece> text;   // quoted text
};

// Reads one code point starting at s[i] and leaves i just behind it. For the bytes E2 82 AC the
// lead gives n = 2 and v = 2, the next byte makes v 130, and the last makes it 8364, which is
// U+20AC.
uint32_t DecodeUtf8(const std::string& s, size_t& i, int line) {
  unsigned char c = s[i];
  // n is the number of continuation bytes that must follow; -1 stands for a byte that cannot begin
  // a sequence.
  int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  if (n < 0) Fail(line, "invalid UTF-8");
  uint32_t v = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
  for (int k = 0; k < n; ++k) {
    if (i + 1 >= s.size() || (static_cast<unsigned char>(s[i + 1]) >> 6) != 2) Fail(line, "invalid UTF-8");
    v = (v << 6) | (static_cast<unsigned char>(s[++i]) & 0x3F);
  }
  // The loop leaves i on the last byte it used, so this step is needed for one-byte characters as
  // well as longer ones.
  ++i;
  return v;
}

// Returns -1 for anything but a hexadecimal digit; callers use that both to reject input and to
// find the end of a run of digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits one source line into tokens. A blank or comment line gives an empty result, which Compile
// drops, so later code may read the first token of a line without a check. A quote also ends a
// bare word: a"b" yields two tokens.
std::vector<Token> Tokenize(const std::string& s, int line) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#' && !(i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9')) {
      // A # followed by a digit is not a comment but an entry index such as #3, which becomes a
      // bare word for FindEntry. A # in the middle of a bare word is never tested here and stays
      // part of it.
      break;
    } else if (c == '"') {
      Token t;
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < s.size()) {
        char d = s[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        // A backslash that is the last character of the line skips this branch and is taken as
        // itself; the text then fails as unterminated.
        if (d == '\\' && i + 1 < s.size()) {
          char e = s[i + 1];
          if (e == '"' || e == '\\') {
            t.text.push_back({false, static_cast<uint32_t>(e)});
            i += 2;
            continue;
          }
          if (e == 'x') {
            int h1 = i + 2 < s.size() ? HexDigit(s[i + 2]) : -1;
            int h2 = i + 3 < s.size() ? HexDigit(s[i + 3]) : -1;
            if (h1 < 0 || h2 < 0) Fail(line, "\\x needs two hexadecimal digits");
            // Marked raw so that no code page mapping is applied: \x1F gives 1 * 16 + 15 = 31 in
            // either text width.
            t.text.push_back({true, static_cast<uint32_t>(h1 * 16 + h2)});
            i += 4;
            continue;
          }
          if (e == 'u') {
            if (i + 2 >= s.size() || s[i + 2] != '{') Fail(line, "\\u needs {hex}");
            size_t j = i + 3;
            uint32_t v = 0;
            // At most six digits are read, so v stays within 0xFFFFFF and cannot overflow. A
            // seventh digit is found where the closing brace must be and is refused below.
            int digits = 0;
            while (j < s.size() && HexDigit(s[j]) >= 0 && digits < 6) v = v * 16 + HexDigit(s[j++]), ++digits;
            if (!digits || j >= s.size() || s[j] != '}' || v > 0x10FFFF) Fail(line, "bad \\u{...} escape");
            // A surrogate is no character of its own, so it is kept as a raw unit. To16 stores it
            // as it is, and To8 refuses it because it exceeds 0xFF.
            if (v >= 0xD800 && v <= 0xDFFF)
              t.text.push_back({true, v});
            else
              t.text.push_back({false, v});
            i = j + 1;
            continue;
          }
          // Only the backslash is consumed here. The character after it is read on the next turn,
          // so \n ends up as two pieces, a backslash and an n.
          t.text.push_back({false, '\\'});
          ++i;
          continue;
        }
        t.text.push_back({false, DecodeUtf8(s, i, line)});
      }
      // Tokenize sees one line at a time, so a quoted text cannot run on to the next line.
      if (!closed) Fail(line, "unterminated text");
      out.push_back(std::move(t));
    } else {
      // The character at i is neither a blank nor a quote here, so the word takes at least one
      // character and the outer loop always moves on.
      Token t;
      while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '"') t.word += s[i++];
      out.push_back(std::move(t));
    }
  }
  return out;
}

// Gives the bytes to store for an 8-bit text. A bare word is copied byte for byte, without
// conversion from UTF-8: an é is the single byte E9 when quoted but the two bytes C3 A9 when bare.
// Non-ASCII text therefore has to be quoted to reach code page 1252.
std::string To8(const Token& t, int line) {
  if (!t.quoted) return t.word;
  std::string out;
  for (const Piece& p : t.text) {
    if (p.raw) {
      if (p.value > 0xFF) Fail(line, "raw value does not fit a byte");
      out += static_cast<char>(p.value);
      continue;
    }
    auto b = wrbtext::UnicodeToCp1252(p.value);
    if (!b) Fail(line, "character not in code page 1252");
    out += static_cast<char>(*b);
  }
  if (out.find('\0') != std::string::npos) Fail(line, "text contains a zero byte");
  return out;
}

// Gives the UTF-16 units of a text. In a bare word each byte becomes one unit, so as in To8 only
// quoted text is decoded as UTF-8.
std::u16string To16(const Token& t, int line) {
  std::u16string out;
  if (!t.quoted) {
    for (unsigned char c : t.word) out += static_cast<char16_t>(c);
    return out;
  }
  for (const Piece& p : t.text) {
    if (p.raw || p.value < 0x10000) {
      out += static_cast<char16_t>(p.value);
    } else {
      // Splits a code point above U+FFFF into a surrogate pair. For U+1F600 v is 0xF600; its upper
      // bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
      uint32_t v = p.value - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    }
  }
  if (out.find(u'\0') != std::u16string::npos) Fail(line, "text contains a zero unit");
  return out;
}

// Reads a bare word as an integer, with lo and hi both allowed. Base 0 follows the C prefixes:
// 0x10 is 16 and 010 is 8, so a leading zero changes the value. The bounds are what make the
// narrowing casts in the callers keep the value.
int64_t Number(const Token& t, int line, int64_t lo, int64_t hi) {
  if (t.quoted || t.word.empty()) Fail(line, "expected a number");
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // otherwise be taken for a bad number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(t.word.c_str(), &end, 0);
  // A nonzero *end means characters were left over, as in 12k.
  if (errno || *end) Fail(line, "bad number '" + t.word + "'");
  if (v < lo || v > hi) Fail(line, "number out of range: " + t.word);
  return v;
}

// ---------------------------------------------------------------------------
// Binary image

struct Image {
  // The output file as it grows. Links in it are offsets from the start of the file, and callers
  // keep positions as indexes rather than pointers because any growth may move the vector.
  std::vector<uint8_t> b;
  size_t Size() const { return b.size(); }
  // The new bytes are zero, and the layout code depends on it: fields that are never written read
  // as 0, and names copied without a terminator are still ended by one.
  void Grow(size_t n) { b.resize(b.size() + n, 0); }
  // Pads with zeros up to a multiple of a; a size of 10 with a = 4 becomes 12.
  void Align(size_t a) {
    while (b.size() % a) b.push_back(0);
  }
  // Stores the value with its low byte first whatever the host's byte order. The four bytes must
  // already exist, so Grow comes before it.
  void Put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void PutN(size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  // Appends the text with its zero and returns its offset. In a call such as Put32(at, Add8(s))
  // the text is appended before Put32 runs, so Put32 indexes the vector in its grown state.
  uint32_t Add8(const std::string& s) {
    size_t at = b.size();
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return static_cast<uint32_t>(at);
  }
  // Units are kept on even offsets, so one padding byte may come before the text. The returned
  // offset is taken after that padding.
  uint32_t Add16(const std::u16string& s) {
    Align(2);
    size_t at = b.size();
    for (char16_t u : s) b.push_back(u & 0xFF), b.push_back(u >> 8);
    b.push_back(0), b.push_back(0);
    return static_cast<uint32_t>(at);
  }
};

// ---------------------------------------------------------------------------
// Model data, common and command files

struct Field {
  int line;
  // Counted from the start of the entry's record, or for an extra field from +64 of the table.
  uint32_t offset;
  // Equal to the size of bytes for each field type; the overlap and bounds checks use it.
  uint32_t width;
  std::vector<uint8_t> bytes;
  // A field whose dword is known only at layout: the entry's own offset
  // plus rel (rel32).
  enum Kind { kBytes, kRel } kind = kBytes;
  uint32_t rel = 0;
};

// The optional members keep "not given" apart from "empty". A missing key leaves its dword 0,
// while an empty one gets the offset of a lone zero byte.
struct Entry {
  int line;
  std::optional<std::string> key, ansi;
  std::optional<std::u16string> wide;
  std::optional<uint32_t> value;
  std::vector<Field> fields;
};

struct Table {
  int line;
  std::string name;
  // Sixteen bytes are just the entry head: the offsets of key, 8-bit text and UTF-16 text at 0, 4
  // and 8, and the link or value at 12.
  uint32_t record = 16;
  bool head = true;
  // Set only while head is also set, since the link lives in the head; every option that clears
  // head clears this too.
  bool chain = true;
  std::optional<std::array<int32_t, 3>> range;
  // Kept as a token because default may name an entry that is defined further down. A nonzero
  // defaultLine, not this vector, tells that the statement was given; orderRefs and orderLine work
  // the same way.
  std::vector<Token> defaultRef;
  int defaultLine = 0;
  std::vector<Token> orderRefs;
  int orderLine = 0;
  std::vector<Entry> entries;
  bool pairs = false;  // a pair table: one 12-byte entry pointing at the pairs
  std::vector<std::pair<std::string, std::string>> pairList;
  // A record of the table's own at +64 (in place of a range record).
  std::vector<Field> extra;
  // End of the furthest extra field, from which the header size is worked out.
  uint32_t extraSize = 0;
  // A section table of a command file: named sections of named texts.
  bool sections = false;
  struct Command {
    std::string name, text;
  };
  std::vector<std::pair<std::string, std::vector<Command>>> sectionList;
};

// The first-entry field of a section table's header, which the readers do
// not read, tells the dump that the table holds sections, or (in a command
// file) pairs.
constexpr uint32_t kSectionsMark = 0xFFFFFFFF;
constexpr uint32_t kCommandPairsMark = 0xFFFFFFFE;

// Layout notes kept in header fields that the readers do not read, so that
// the dump can print the table back in this form.
constexpr uint32_t kFlagRange = 1, kFlagNoHead = 2, kFlagNoChain = 4, kFlagPairs = 8, kFlagExtra = 16;

// Reads the three tokens from tk[i] and moves i past them, which is why the loops that call it
// have no step of their own. The caller must have checked that tk[i] is a bare word starting with
// @. Bad input throws, so the result is always true. For @16 u16 0x1234 the offset is 16 and the
// bytes are 34 12.
bool ParseField(const std::vector<Token>& tk, size_t& i, int line, Field& f) {
  // @OFFSET TYPE VALUE
  const std::string& at = tk[i].word;
  f.line = line;
  f.offset = static_cast<uint32_t>(Number(Token{false, at.substr(1), {}}, line, 0, 0xFFFFFF));
  if (i + 2 >= tk.size()) Fail(line, "field needs a type and a value");
  const Token& type = tk[i + 1];
  const Token& val = tk[i + 2];
  std::string t = type.word;
  i += 3;
  static const std::map<std::string, std::pair<int, std::pair<int64_t, int64_t>>> kNum = {
      {"u8", {1, {0, 0xFF}}},          {"i8", {1, {-128, 127}}},
      {"u16", {2, {0, 0xFFFF}}},       {"i16", {2, {-32768, 32767}}},
      {"u32", {4, {0, 0xFFFFFFFFLL}}}, {"i32", {4, {INT32_MIN, INT32_MAX}}}};
  auto n = kNum.find(t);
  if (n != kNum.end()) {
    int64_t v = Number(val, line, n->second.second.first, n->second.second.second);
    f.width = n->second.first;
    // The cast to unsigned keeps the two's complement bits, so an i16 of -2 is stored as FE FF.
    for (uint32_t k = 0; k < f.width; ++k) f.bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * k)));
    return true;
  }
  if (t == "rel32") {
    f.width = 4;
    // The zeros hold the place, so that width and overlap checks work as for other types.
    // CompileTables writes the real dword once the entry has an offset.
    f.bytes.assign(4, 0);
    f.kind = Field::kRel;
    f.rel = static_cast<uint32_t>(Number(val, line, 0, 0xFFFFFF));
    return true;
  }
  if (t == "hex") {
    if (val.quoted || val.word.size() % 2 || val.word.empty()) Fail(line, "hex needs an even number of digits");
    for (size_t k = 0; k < val.word.size(); k += 2) {
      int h = HexDigit(val.word[k]), l = HexDigit(val.word[k + 1]);
      if (h < 0 || l < 0) Fail(line, "bad hex digits");
      f.bytes.push_back(static_cast<uint8_t>(h * 16 + l));
    }
    f.width = static_cast<uint32_t>(f.bytes.size());
    return true;
  }
  unsigned cap = 0;
  char kind[8] = {0};
  // sscanf alone would accept str8[16 without its bracket, or trailing characters. Rebuilding the
  // type name from the parsed parts and comparing it with t admits only the exact spelling, so
  // str8[016] is refused too.
  if (std::sscanf(t.c_str(), "str%2[0-9][%u]", kind, &cap) == 2 && (std::strcmp(kind, "8") == 0 || std::strcmp(kind, "16") == 0) &&
      t == std::string("str") + kind + "[" + std::to_string(cap) + "]" && cap > 0 && cap <= 4096) {
    if (std::strcmp(kind, "8") == 0) {
      std::string s = To8(val, line);
      // A size equal to cap is refused as well, because one place is kept for the zero: str8[4]
      // takes up to 3 bytes.
      if (s.size() >= cap) Fail(line, "text does not fit " + t + " with its terminator");
      f.bytes.assign(s.begin(), s.end());
      f.bytes.resize(cap, 0);
      f.width = cap;
    } else {
      std::u16string s = To16(val, line);
      if (s.size() >= cap) Fail(line, "text does not fit " + t + " with its terminator");
      for (char16_t u : s) f.bytes.push_back(u & 0xFF), f.bytes.push_back(u >> 8);
      // cap counts units, not bytes, so str16[4] holds up to 3 units and fills 8 bytes of the
      // record.
      f.bytes.resize(2 * cap, 0);
      f.width = 2 * cap;
    }
    return true;
  }
  Fail(line, "unknown field type '" + t + "'");
}

// Each key of a table and the index of its entry (kKeyNotUnique when
// several entries have it), built once per table so that resolving a long
// order line stays linear.
using KeyIndex = std::unordered_map<std::string, int>;
constexpr int kKeyNotUnique = -1;

// A repeated key is not an error in itself. It is only marked here, and FindEntry refuses it if
// default or order uses it.
KeyIndex IndexKeys(const Table& t) {
  KeyIndex keys;
  keys.reserve(t.entries.size());
  for (size_t i = 0; i < t.entries.size(); ++i) {
    // Entries without a key can be referred to only by #index.
    if (!t.entries[i].key) continue;
    auto [it, added] = keys.emplace(*t.entries[i].key, static_cast<int>(i));
    if (!added) it->second = kKeyNotUnique;
  }
  return keys;
}

// Turns a reference into an index into t.entries. A bare #0 means the first entry, while a quoted
// "#0" is looked up as a key, so keys of that shape remain reachable.
int FindEntry(const Table& t, const KeyIndex& keys, const Token& ref, int line) {
  if (!ref.quoted && ref.word.size() > 1 && ref.word[0] == '#') {
    int64_t i = Number(Token{false, ref.word.substr(1), {}}, line, 0, INT32_MAX);
    if (i >= static_cast<int64_t>(t.entries.size())) Fail(line, "no entry " + ref.word + " in table " + t.name);
    return static_cast<int>(i);
  }
  std::string k = To8(ref, line);
  const auto found = keys.find(k);
  if (found == keys.end()) Fail(line, "no entry '" + k + "' in table " + t.name);
  if (found->second == kKeyNotUnique) Fail(line, "key '" + k + "' is not unique in table " + t.name + "; use #index");
  return found->second;
}

// Names go into 32-byte fields filled with zeros, and the limit of 31 leaves the last byte as
// terminator.
void CheckName(const std::string& name, int line) {
  if (name.empty() || name.size() > 31) Fail(line, "table names have 1 to 31 characters");
}

// Works in two passes: the statements are first gathered into tables, then each table is laid out
// in source order. References and links need this, as an entry may be named before it is defined
// and offsets are known only during layout.
std::vector<uint8_t> CompileTables(const std::vector<std::pair<int, std::vector<Token>>>& lines, bool command) {
  uint32_t header0 = 0;
  std::vector<Table> tables;
  // Points into tables, which may move when it grows. That is sound because a table is added only
  // while cur is null, and end sets it back to null.
  Table* cur = nullptr;
  for (size_t li = 1; li < lines.size(); ++li) {
    int line = lines[li].first;
    const auto& tk = lines[li].second;
    // A quoted first token counts as an empty word, so a text can never act as a statement name.
    const std::string& w = tk[0].quoted ? std::string() : tk[0].word;
    if (w == "header") {
      if (cur || tk.size() != 2) Fail(line, "header N comes before the first table");
      header0 = static_cast<uint32_t>(Number(tk[1], line, 0, 0xFFFFFFFFLL));
    } else if (w == "table") {
      if (cur) Fail(line, "table inside table " + cur->name + " (missing end)");
      if (tk.size() < 2) Fail(line, "table needs a name");
      tables.push_back(Table{});
      cur = &tables.back();
      cur->line = line;
      cur->name = To8(tk[1], line);
      CheckName(cur->name, line);
      for (size_t i = 2; i < tk.size(); ++i) {
        if (tk[i].word == "record" && i + 1 < tk.size()) {
          cur->record = static_cast<uint32_t>(Number(tk[++i], line, 1, 65535));
        } else if (tk[i].word == "nohead") {
          cur->head = false, cur->chain = false;
        } else if (tk[i].word == "nochain") {
          cur->chain = false;
        } else if (tk[i].word == "pairs") {
          // A pair table has a fixed shape, so this option sets the record size and drops the
          // entry head and chain along with it.
          cur->pairs = true, cur->head = false, cur->chain = false, cur->record = 12;
        } else if (tk[i].word == "sections" && command) {
          cur->sections = true;
        } else {
          Fail(line, "unknown table option '" + tk[i].word + "'");
        }
      }
      // Tested after all options are read, so record 12 nohead and nohead 12-byte records written
      // in the other order are judged alike.
      if (cur->head && cur->record < 16) Fail(line, "records with an entry head have at least 16 bytes");
    } else if (w == "end") {
      if (!cur) Fail(line, "end without table");
      cur = nullptr;
    } else if (!cur) {
      Fail(line, "'" + w + "' outside a table");
    } else if (w == "extra") {
      if (command) Fail(line, "command files have no extra records");
      if (tk.size() < 4) Fail(line, "extra @OFFSET TYPE VALUE ...");
      for (size_t i = 1; i < tk.size();) {
        if (tk[i].quoted || tk[i].word.empty() || tk[i].word[0] != '@') Fail(line, "extra fields start with @OFFSET");
        Field f;
        ParseField(tk, i, line, f);
        // rel32 is relative to an entry, and an extra record belongs to the table, so there is no
        // entry offset to add.
        if (f.kind == Field::kRel) Fail(line, "extra records take no rel32 fields");
        // Treats fields as half-open byte ranges, so neighbours are allowed: @0 u32 ends at 4 and
        // @4 u32 starts there. The entry fields below use the same test.
        for (const Field& g : cur->extra)
          if (f.offset < g.offset + g.width && g.offset < f.offset + f.width) Fail(line, "extra fields overlap");
        // The range record and the extra fields share the area at +64, where the range uses bytes
        // 36 to 47. The range statement makes the same test against earlier extra fields, so the
        // two may come in either order.
        if (cur->range && f.offset < 48 && f.offset + f.width > 36) Fail(line, "extra fields leave @36 to @47 to the range record");
        cur->extraSize = std::max(cur->extraSize, f.offset + f.width);
        cur->extra.push_back(f);
      }
    } else if (w == "range") {
      if (command) Fail(line, "command files have no range records");
      if (tk.size() != 4) Fail(line, "range MIN MAX DEFAULT");
      for (const Field& g : cur->extra)
        if (g.offset < 48 && g.offset + g.width > 36) Fail(line, "extra fields leave @36 to @47 to the range record");
      cur->range = std::array<int32_t, 3>{static_cast<int32_t>(Number(tk[1], line, INT32_MIN, INT32_MAX)),
                                          static_cast<int32_t>(Number(tk[2], line, INT32_MIN, INT32_MAX)),
                                          static_cast<int32_t>(Number(tk[3], line, INT32_MIN, INT32_MAX))};
    } else if (w == "default") {
      if (command) Fail(line, "command files have no default entry");
      if (tk.size() != 2) Fail(line, "default KEY|#index");
      cur->defaultRef = {tk[1]};
      cur->defaultLine = line;
    } else if (w == "order") {
      if (command) Fail(line, "command files have no display order");
      cur->orderRefs.assign(tk.begin() + 1, tk.end());
      cur->orderLine = line;
    } else if (w == "pair") {
      if (!cur->pairs) Fail(line, "pair belongs in a table with the pairs option");
      if (tk.size() != 3) Fail(line, "pair KEY VALUE");
      std::string k = To8(tk[1], line), v = To8(tk[2], line);
      // Each pair is stored as two 32-byte fields, with the last byte of each left as its zero.
      if (k.size() > 31 || v.size() > 31) Fail(line, "pair keys and values have at most 31 characters");
      cur->pairList.push_back({k, v});
    } else if (w == "section") {
      if (!cur->sections) Fail(line, "section belongs in a table with the sections option");
      if (tk.size() != 2) Fail(line, "section NAME");
      std::string n = To8(tk[1], line);
      if (n.empty() || n.size() > 31) Fail(line, "section names have 1 to 31 characters");
      cur->sectionList.push_back({n, {}});
    } else if (w == "command") {
      if (!cur->sections) Fail(line, "command belongs in a table with the sections option");
      if (cur->sectionList.empty()) Fail(line, "command before the first section");
      if (tk.size() != 3) Fail(line, "command NAME TEXT");
      std::string n = To8(tk[1], line), text = To8(tk[2], line);
      if (n.empty() || n.size() > 31) Fail(line, "command names have 1 to 31 characters");
      if (text.size() > 4095) Fail(line, "command texts have at most 4095 bytes");
      cur->sectionList.back().second.push_back({n, text});
    } else if (w == "entry") {
      if (cur->sections) Fail(line, "a sections table holds section and command lines, not entries");
      if (cur->pairs) Fail(line, "a pairs table holds pair lines, not entries");
      Entry e;
      e.line = line;
      size_t i = 1;
      if (cur->head) {
        if (tk.size() < 2) Fail(line, "entry needs a key (or - for none)");
        // Only a bare - means no key; a quoted "-" is a key of one character.
        if (tk[1].quoted || tk[1].word != "-") {
          e.key = To8(tk[1], line);
          if (e.key->size() > 290) Fail(line, "keys have at most 290 characters");
        }
        i = 2;
      }
      while (i < tk.size()) {
        const std::string& a = tk[i].quoted ? std::string() : tk[i].word;
        if (cur->head && a == "ansi" && i + 1 < tk.size()) {
          e.ansi = To8(tk[i + 1], line);
          if (e.ansi->size() > 290) Fail(line, "8-bit texts have at most 290 characters");
          i += 2;
        } else if (cur->head && a == "wide" && i + 1 < tk.size()) {
          e.wide = To16(tk[i + 1], line);
          if (e.wide->size() > 289) Fail(line, "UTF-16 texts have at most 289 characters");
          i += 2;
        } else if (cur->head && a == "value" && i + 1 < tk.size()) {
          // In a chained table the layout writes the next entry's offset to this dword, so a value
          // there would be lost.
          if (cur->chain) Fail(line, "value needs a nochain table (the dword at 12 links the chain)");
          // The limits admit both signed and unsigned spellings: -1 and 0xFFFFFFFF store the same
          // dword.
          e.value = static_cast<uint32_t>(Number(tk[i + 1], line, INT32_MIN, 0xFFFFFFFFLL));
          i += 2;
        } else if (a.size() > 1 && a[0] == '@') {
          Field f;
          ParseField(tk, i, line, f);
          // Bytes 0 to 15 belong to the entry head when there is one, so the entry's own fields
          // start behind it.
          uint32_t first = cur->head ? 16 : 0;
          if (f.offset < first || f.offset + f.width > cur->record)
            Fail(line, "field @" + std::to_string(f.offset) + " lies outside the record (bytes " + std::to_string(first) + " to " +
                           std::to_string(cur->record - 1) + ")");
          for (const Field& g : e.fields)
            if (f.offset < g.offset + g.width && g.offset < f.offset + f.width) Fail(line, "fields overlap");
          e.fields.push_back(std::move(f));
        } else {
          Fail(line, "unknown entry attribute '" + (tk[i].quoted ? std::string("\"...\"") : a) + "'");
        }
      }
      cur->entries.push_back(std::move(e));
    } else {
      Fail(line, "unknown statement '" + w + "'");
    }
  }
  if (cur) Fail(cur->line, "table " + cur->name + " has no end");

  Image img;
  // Two dwords open the file: the header number, and the total size that is filled in at the very
  // end.
  img.Grow(8);
  img.Put32(0, header0);
  // Table offsets are collected so that the links from each table to the next can be written after
  // all of them are placed.
  std::vector<size_t> tableAt;
  for (Table& t : tables) {
    size_t T = img.Size();
    tableAt.push_back(T);
    if (t.sections) {
      // Header, {section count, offset array}, the offset array, the 40-byte
      // section records {name, command count, first command}, the 44-byte
      // command records {name, text length with its zero, text, next}, texts.
      const uint32_t n = static_cast<uint32_t>(t.sectionList.size());
      img.Grow(48);
      std::memcpy(&img.b[T], t.name.data(), t.name.size());
      img.Put32(T + 32, kSectionsMark);
      img.Put32(T + 40, n);
      size_t arrayAt = img.Size();
      img.Put32(T + 44, static_cast<uint32_t>(arrayAt));
      img.Grow(4 * n);
      std::vector<size_t> secAt;
      // All section records are reserved before any command, which keeps them next to each other.
      // Their contents follow in the second loop, once command offsets exist.
      for (uint32_t i = 0; i < n; ++i) {
        secAt.push_back(img.Size());
        img.Put32(arrayAt + 4 * i, static_cast<uint32_t>(img.Size()));
        img.Grow(40);
      }
      for (uint32_t i = 0; i < n; ++i) {
        const auto& sec = t.sectionList[i];
        std::memcpy(&img.b[secAt[i]], sec.first.data(), sec.first.size());
        img.Put32(secAt[i] + 32, static_cast<uint32_t>(sec.second.size()));
        std::vector<size_t> cmdAt;
        // The command records of a section are reserved together before its texts are added, so
        // the first record's offset and the links to the next are known while they are filled.
        for (size_t c = 0; c < sec.second.size(); ++c) {
          cmdAt.push_back(img.Size());
          img.Grow(44);
        }
        if (!cmdAt.empty()) img.Put32(secAt[i] + 36, static_cast<uint32_t>(cmdAt[0]));
        for (size_t c = 0; c < sec.second.size(); ++c) {
          const auto& cmd = sec.second[c];
          std::memcpy(&img.b[cmdAt[c]], cmd.name.data(), cmd.name.size());
          // Counts the terminating zero: a text of two bytes is stored with length 3.
          img.Put32(cmdAt[c] + 32, static_cast<uint32_t>(cmd.text.size() + 1));
          img.Put32(cmdAt[c] + 36, img.Add8(cmd.text));
          // The last command of a section keeps the 0 left by Grow, which ends the chain.
          if (c + 1 < cmdAt.size()) img.Put32(cmdAt[c] + 40, static_cast<uint32_t>(cmdAt[c + 1]));
        }
      }
      img.Align(4);
      continue;
    }
    if (t.pairs && command) {
      // A command file's pair table ("PJL_Encryption"): header, {1, offset of
      // a one-element offset array}, the array, the list head {pair count,
      // offset of the first pair}, the 64-byte pairs {name[32], value[32]}.
      const uint32_t n = static_cast<uint32_t>(t.pairList.size());
      img.Grow(48);
      std::memcpy(&img.b[T], t.name.data(), t.name.size());
      img.Put32(T + 32, kCommandPairsMark);
      img.Put32(T + 40, 1);
      const size_t arrayAt = img.Size();
      img.Put32(T + 44, static_cast<uint32_t>(arrayAt));
      img.Grow(4);
      // The offset array has one element, pointing at this list head. The pairs follow directly
      // behind the head.
      const size_t headAt = img.Size();
      img.Put32(arrayAt, static_cast<uint32_t>(headAt));
      img.Grow(8);
      const size_t pairsAt = img.Size();
      img.Put32(headAt, n);
      img.Put32(headAt + 4, static_cast<uint32_t>(pairsAt));
      img.Grow(64 * static_cast<size_t>(n));
      for (uint32_t i = 0; i < n; ++i) {
        std::memcpy(&img.b[pairsAt + 64 * i], t.pairList[i].first.data(), t.pairList[i].first.size());
        std::memcpy(&img.b[pairsAt + 64 * i + 32], t.pairList[i].second.data(), t.pairList[i].second.size());
      }
      img.Align(4);
      continue;
    }
    if (t.pairs) {
      // One 12-byte record {pair count, 0, offset of the pairs}, then the
      // 64-byte pairs {key[32], value[32]}.
      Entry e;
      e.line = t.line;
      // Adding an entry lets the general code below reserve and link the record. It is the only
      // one, since entry lines are refused in a pair table.
      t.entries.push_back(e);
    }
    uint32_t count = static_cast<uint32_t>(t.entries.size());
    std::vector<int> order;
    // The index is built only when an order or default statement needs it. Line numbers start at
    // 1, so 0 means the statement was absent.
    const KeyIndex keys = t.orderLine || t.defaultLine ? IndexKeys(t) : KeyIndex();
    if (t.orderLine) {
      for (const Token& r : t.orderRefs) order.push_back(FindEntry(t, keys, r, t.orderLine));
      if (order.size() != count) Fail(t.orderLine, "order lists " + std::to_string(order.size()) + " entries, the table has " + std::to_string(count));
    } else {
      for (uint32_t i = 0; i < count; ++i) order.push_back(static_cast<int>(i));
    }
    int def = t.defaultLine ? FindEntry(t, keys, t.defaultRef[0], t.defaultLine) : -1;

    // The area at +64 must hold both the range record and the extra fields, so the larger size
    // counts, with the extra size rounded up to a multiple of 4. With a range and an extraSize of
    // 50 this is max(48, 52) = 52, giving a header of 116 bytes.
    size_t headerSize = command ? 48 : 64 + std::max<size_t>(t.range ? 48 : 0, (t.extraSize + 3) & ~3u);
    img.Grow(headerSize);
    std::memcpy(&img.b[T], t.name.data(), t.name.size());
    size_t orderAt = img.Size();
    // The display order array sits between header and entries, and command files have none. It is
    // reserved now and filled near the end.
    if (!command) img.Grow(4 * count);
    size_t entriesAt = img.Size();
    img.Grow(static_cast<size_t>(t.record) * count);
    // Records lie one after another, so with entriesAt 100 and 20-byte records entry 2 is at 140.
    auto entryAt = [&](size_t i) { return static_cast<uint32_t>(entriesAt + i * t.record); };
    for (size_t i = 0; i < count; ++i) {
      const Entry& e = t.entries[i];
      size_t E = entryAt(i);
      for (const Field& f : e.fields) {
        std::memcpy(&img.b[E + f.offset], f.bytes.data(), f.bytes.size());
        // Replaces the placeholder zeros. For an entry at 200, a rel32 value of 8 stores 208.
        if (f.kind == Field::kRel) img.Put32(E + f.offset, static_cast<uint32_t>(E + f.rel));
      }
      // A record without a head has no key, texts or link; its bytes 0 to 15 may hold the entry's
      // own fields and must not be overwritten.
      if (!t.head) continue;
      if (e.key) img.Put32(E + 0, img.Add8(*e.key));
      if (e.ansi) img.Put32(E + 4, img.Add8(*e.ansi));
      if (e.wide) img.Put32(E + 8, img.Add16(*e.wide));
      if (t.chain)
        img.Put32(E + 12, i + 1 < count ? entryAt(i + 1) : 0);
      else if (e.value)
        img.Put32(E + 12, *e.value);
    }
    if (t.pairs) {
      img.Align(4);
      size_t P = img.Size();
      img.Grow(64 * t.pairList.size());
      for (size_t i = 0; i < t.pairList.size(); ++i) {
        std::memcpy(&img.b[P + 64 * i], t.pairList[i].first.data(), t.pairList[i].first.size());
        std::memcpy(&img.b[P + 64 * i + 32], t.pairList[i].second.data(), t.pairList[i].second.size());
      }
      img.Put32(entryAt(0), static_cast<uint32_t>(t.pairList.size()));
      img.Put32(entryAt(0) + 8, static_cast<uint32_t>(P));
    }
    img.Align(4);
    // An empty table stores 0 here instead of an offset to whatever comes after it.
    uint32_t first = count ? entryAt(0) : 0;
    img.Put32(T + 32, first);
    // For example, a pair table in a model file gets 2 + 4 + 8 = 14, because the pairs option also
    // turns off head and chain.
    uint32_t flags = (t.range ? kFlagRange : 0) | (t.head ? 0 : kFlagNoHead) | (t.chain ? 0 : kFlagNoChain) | (t.pairs ? kFlagPairs : 0) |
                     (t.extra.empty() ? 0 : kFlagExtra);
    for (const Field& f : t.extra) std::memcpy(&img.b[T + 64 + f.offset], f.bytes.data(), f.bytes.size());
    if (command) {
      img.Put32(T + 40, count);
      // The record size is at most 65535 and fits the low half, leaving the high half for the
      // flags. A 20-byte record with nochain gives 0x00040014.
      img.Put32(T + 44, t.record | (flags << 16));
    } else {
      img.Put32(T + 36, t.record);
      img.Put32(T + 40, flags);
      img.Put32(T + 52, count);
      // 0 means no default entry; def is -1 in that case.
      img.Put32(T + 56, def >= 0 ? entryAt(def) : 0);
      img.Put32(T + 60, count ? static_cast<uint32_t>(orderAt) : 0);
      // The array holds entry offsets in display order, while the entries themselves stay in
      // source order. Without an order statement both agree.
      for (uint32_t i = 0; i < count; ++i) img.Put32(orderAt + 4 * i, entryAt(order[i]));
      if (t.range) {
        img.Put32(T + 64 + 36, static_cast<uint32_t>((*t.range)[0]));
        img.Put32(T + 64 + 40, static_cast<uint32_t>((*t.range)[1]));
        img.Put32(T + 64 + 44, static_cast<uint32_t>((*t.range)[2]));
      }
    }
  }
  uint32_t end = static_cast<uint32_t>(img.Size());
  img.Put32(4, end);
  // Each table's header links to the next, at +36 in command files and +48 otherwise. The last one
  // points at the end of the file, the same value as the size at offset 4.
  for (size_t i = 0; i < tableAt.size(); ++i) img.Put32(tableAt[i] + (command ? 36 : 48), i + 1 < tableAt.size() ? tableAt[i + 1] : end);
  return img.b;
}

// ---------------------------------------------------------------------------
// Constraint files

struct Cond {
  std::u16string feature, option;
  int32_t op;
};
struct Rule {
  int line;
  int32_t kind;
  // Filled by the subject and target parts of the rule statement. A part that is not given stays
  // empty and is stored as zeros.
  std::u16string sf, so, tf, to;
  std::vector<Cond> conds;
  std::vector<int32_t> program;
  std::vector<std::pair<int32_t, int32_t>> actions;
};

// The key fields of rules and conditions are 64 bytes wide, so 31 units leave room for a zero
// unit.
std::u16string Key32(const Token& t, int line) {
  std::u16string s = To16(t, line);
  if (s.size() > 31) Fail(line, "feature and option keys have at most 31 characters");
  return s;
}

// Accepts one of the names or any number, so codes without a name can still be written. An unknown
// word falls through to Number and is refused there.
int32_t Operator(const Token& t, int line) {
  static const std::map<std::string, int32_t> kOps = {{"eq", 1005}, {"ne", 1006}, {"lt", 1009}, {"gt", 1010}, {"le", 1011},
                                                      {"le2", 1012}, {"ge", 1013}, {"ge2", 1014}};
  if (!t.quoted) {
    auto it = kOps.find(t.word);
    if (it != kOps.end()) return it->second;
  }
  return static_cast<int32_t>(Number(t, line, INT32_MIN, INT32_MAX));
}

// Gathers the rules first, then writes four arrays of fixed-size records behind a 240-byte header.
// There are no appended texts, so every offset can be computed from the counts alone.
std::vector<uint8_t> CompileConstraints(const std::vector<std::pair<int, std::vector<Token>>>& lines) {
  std::string verKey, verText;
  std::vector<Rule> rules;
  Rule* cur = nullptr;
  for (size_t li = 1; li < lines.size(); ++li) {
    int line = lines[li].first;
    const auto& tk = lines[li].second;
    const std::string w = tk[0].quoted ? std::string() : tk[0].word;
    if (w == "version") {
      if (cur || tk.size() != 3) Fail(line, "version KEY TEXT comes before the first rule");
      verKey = To8(tk[1], line);
      verText = To8(tk[2], line);
      // The version key has 64 bytes at 48 and the version text 128 bytes at 112, ending where the
      // rules begin at 240. Both limits keep one byte for the zero.
      if (verKey.size() > 63) Fail(line, "the version key has at most 63 characters");
      if (verText.size() > 127) Fail(line, "the version text has at most 127 characters");
    } else if (w == "rule") {
      if (cur) Fail(line, "rule inside a rule (missing end)");
      if (tk.size() < 2) Fail(line, "rule KIND [subject FEATURE OPTION] [target FEATURE OPTION]");
      rules.push_back(Rule{});
      cur = &rules.back();
      cur->line = line;
      cur->kind = static_cast<int32_t>(Number(tk[1], line, INT32_MIN, INT32_MAX));
      // Subject and target may come in either order, each taking three tokens.
      for (size_t i = 2; i < tk.size();) {
        if (i + 2 >= tk.size() || tk[i].quoted || (tk[i].word != "subject" && tk[i].word != "target"))
          Fail(line, "expected subject FEATURE OPTION or target FEATURE OPTION");
        std::u16string& f = tk[i].word == "subject" ? cur->sf : cur->tf;
        std::u16string& o = tk[i].word == "subject" ? cur->so : cur->to;
        f = Key32(tk[i + 1], line);
        o = Key32(tk[i + 2], line);
        i += 3;
      }
    } else if (w == "end") {
      if (!cur) Fail(line, "end without rule");
      cur = nullptr;
    } else if (!cur) {
      Fail(line, "'" + w + "' outside a rule");
    } else if (w == "cond") {
      if (tk.size() != 4) Fail(line, "cond FEATURE OPTION OPERATOR");
      // The count is stored in a single byte of the rule record, so a 256th condition would wrap
      // it to 0. The limit on actions has the same reason.
      if (cur->conds.size() == 255) Fail(line, "a rule has at most 255 conditions");
      cur->conds.push_back(Cond{Key32(tk[1], line), Key32(tk[2], line), Operator(tk[3], line)});
    } else if (w == "program") {
      // Several program lines in one rule add up to one program. Here end is a program code; it
      // closes the rule only as the first word of a line.
      for (size_t i = 1; i < tk.size(); ++i) {
        if (!tk[i].quoted && tk[i].word == "and")
          cur->program.push_back(1003);
        else if (!tk[i].quoted && tk[i].word == "or")
          cur->program.push_back(1004);
        else if (!tk[i].quoted && tk[i].word == "end")
          cur->program.push_back(1017);
        else
          cur->program.push_back(static_cast<int32_t>(Number(tk[i], line, INT32_MIN, INT32_MAX)));
      }
    } else if (w == "action") {
      if (tk.size() != 3) Fail(line, "action CODE ARGUMENT");
      if (cur->actions.size() == 255) Fail(line, "a rule has at most 255 actions");
      cur->actions.push_back({static_cast<int32_t>(Number(tk[1], line, INT32_MIN, INT32_MAX)),
                              static_cast<int32_t>(Number(tk[2], line, INT32_MIN, INT32_MAX))});
    } else {
      Fail(line, "unknown statement '" + w + "'");
    }
  }
  if (cur) Fail(cur->line, "rule has no end");

  size_t nc = 0, np = 0, na = 0;
  // The totals fix where each array starts. Two rules, 3 conditions, 4 program values and 1 action
  // put the conditions at 240 + 584 = 824, the program at 1220, the actions at 1236 and the end at
  // 1244.
  for (const Rule& r : rules) nc += r.conds.size(), np += r.program.size(), na += r.actions.size();
  Image img;
  img.Grow(240);
  size_t ruleAt = 240, condAt = ruleAt + 292 * rules.size(), progAt = condAt + 132 * nc, actAt = progAt + 4 * np;
  img.Grow(actAt + 8 * na - 240);
  img.Put32(0, static_cast<uint32_t>(rules.size()));
  img.Put32(4, static_cast<uint32_t>(ruleAt));
  img.Put32(12, static_cast<uint32_t>(nc));
  img.Put32(16, static_cast<uint32_t>(condAt));
  img.Put32(24, static_cast<uint32_t>(np));
  img.Put32(28, static_cast<uint32_t>(progAt));
  img.Put32(36, static_cast<uint32_t>(na));
  img.Put32(40, static_cast<uint32_t>(actAt));
  std::memcpy(&img.b[48], verKey.data(), verKey.size());
  std::memcpy(&img.b[112], verText.data(), verText.size());
  // Writes only the units of the key; the zeros behind them are already there from Grow.
  auto putKey = [&](size_t at, const std::u16string& s) {
    for (size_t i = 0; i < s.size(); ++i) img.PutN(at + 2 * i, s[i], 2);
  };
  // These run on across all rules. A rule record stores only how many items it has, not where they
  // start, so the shared arrays must be filled in rule order for the counts to lead to the right
  // items.
  size_t c = 0, p = 0, a = 0;
  for (size_t i = 0; i < rules.size(); ++i) {
    const Rule& r = rules[i];
    size_t R = ruleAt + 292 * i;
    img.Put32(R + 0, static_cast<uint32_t>(r.kind));
    img.b[R + 4] = static_cast<uint8_t>(r.conds.size());
    img.Put32(R + 12, static_cast<uint32_t>(r.program.size()));
    putKey(R + 20, r.sf);
    putKey(R + 84, r.so);
    putKey(R + 152, r.tf);
    putKey(R + 216, r.to);
    img.b[R + 284] = static_cast<uint8_t>(r.actions.size());
    for (const Cond& k : r.conds) {
      size_t C = condAt + 132 * c++;
      putKey(C, k.feature);
      putKey(C + 64, k.option);
      img.Put32(C + 128, static_cast<uint32_t>(k.op));
    }
    for (int32_t v : r.program) img.Put32(progAt + 4 * p++, static_cast<uint32_t>(v));
    for (auto [code, arg] : r.actions) {
      size_t A = actAt + 8 * a++;
      img.Put32(A, static_cast<uint32_t>(code));
      img.Put32(A + 4, static_cast<uint32_t>(arg));
    }
  }
  return img.b;
}

// Splits the source into numbered token lines and picks the compiler by the file kind. The number
// counts blank and comment lines too, so messages match the source. A carriage return left by
// getline is skipped as a blank between tokens.
std::vector<uint8_t> Compile(const std::string& src) {
  std::vector<std::pair<int, std::vector<Token>>> lines;
  std::istringstream in(src);
  std::string s;
  int line = 0;
  while (std::getline(in, s)) {
    ++line;
    auto tk = Tokenize(s, line);
    if (!tk.empty()) lines.push_back({line, std::move(tk)});
  }
  if (lines.empty()) Fail(line ? line : 1, "empty input: expected 'file model', 'file command' or 'file constraint'");
  const auto& first = lines[0].second;
  int l0 = lines[0].first;
  // Quoted tokens have an empty word, so a quoted "file" is refused as well.
  if (first.size() != 2 || first[0].word != "file") Fail(l0, "the first statement is 'file model', 'file command' or 'file constraint'");
  if (first[1].word == "model") return CompileTables(lines, false);
  if (first[1].word == "command") return CompileTables(lines, true);
  if (first[1].word == "constraint") return CompileConstraints(lines);
  Fail(l0, "unknown file kind '" + first[1].word + "'");
}

// Returns false with the system's message in err when a step fails, and removes the temporary file
// in that case.
bool WriteWhole(const std::string& out, const std::vector<uint8_t>& bytes, std::string& err) {
  // Built from the output path so that both files are in the same directory, which lets rename
  // replace the output in one step. mkstemp writes the final name over the six X, hence the
  // modifiable copy.
  std::string tmp = out + ".tmpXXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd < 0) {
    err = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from done until all are written.
    // An interrupted call is simply repeated.
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp creates the file readable by its owner alone; this gives the output ordinary read
  // permissions for others.
  if (ok && fchmod(fd, 0644) != 0) ok = false;
  // Forces the contents to disk before the rename, so that the output name does not come to stand
  // for data that is not yet stored.
  if (ok && fsync(fd) != 0) ok = false;
  // Runs after an earlier failure too, so the descriptor is released on each path; an error
  // reported by close also prevents the rename.
  if (close(fd) != 0) ok = false;
  if (ok && std::rename(name.data(), out.c_str()) != 0) ok = false;
  if (!ok) {
    // The message is taken before unlink, which could change errno.
    err = std::strerror(errno);
    unlink(name.data());
  }
  return ok;
}

}  // namespace

// Exits with 2 for wrong usage, 1 when reading, compiling or writing fails, and 0 once the output
// is in place.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: wrbc INPUT OUTPUT.WRB\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::vector<uint8_t> bytes;
  try {
    bytes = Compile(ss.str());
  } catch (const Error& e) {
    std::fprintf(stderr, "%s:%d: error: %s\n", argv[1], e.line, e.msg.c_str());
    return 1;
  }
  std::string err;
  if (!WriteWhole(argv[2], bytes, err)) {
    std::fprintf(stderr, "%s: cannot write: %s\n", argv[2], err.c_str());
    return 1;
  }
  return 0;
}
