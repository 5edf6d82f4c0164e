// The private profile (INI) service: case-insensitive sections and keys,
// enumeration with a null section or key, and atomic rewrites that keep the
// rest of the file as it was.
#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/text.h"
#include "kernel/codepage.h"
#include "kernel/files.h"
#include "plat/kernel.h"

namespace {

// Each call reads the whole file into a list of lines and answers from that list; nothing is kept
// between calls. Load splits the text and notes its encoding and line ending, and Save uses both
// to write the lines back, so lines that a change does not touch keep their text. Queries hold the
// lock only while they read, and then search their own copy. Writes hold it from loading to
// saving. The ANSI query and the integer query both go through GetPrivateProfileStringW, which
// makes that the one place where lookup rules live.
constexpr size_t kMaxFile = 16 << 20;  // larger files are not profile files

enum class Encoding { kUtf8, kUtf16, kAnsi };

// The lines carry no terminators. The defaults describe a file that does not exist yet: UTF-8
// without a mark, with CR LF line ends.
struct Ini {
  std::vector<std::u16string> lines;
  std::u16string eol = u"\r\n";
  Encoding encoding = Encoding::kUtf8;
  bool utf8Mark = false;  // the file began with the UTF-8 byte-order mark
  bool exists = false;
};

// Allocated once and never destroyed, so that a profile call made by an exit-time destructor still
// finds a usable mutex.
std::mutex& mu() {
  static auto* m = new std::mutex;
  return *m;
}

// A bare name is placed in the Windows directory; a name with any separator is used as given. The
// file must not be null, which the callers check first.
std::string FilePath(LPCWSTR file) {
  std::u16string f(plat::WView(file));
  if (f.find_first_of(u"\\/") == std::u16string::npos) {
    WCHAR dir[MAX_PATH * 4];
    GetWindowsDirectoryW(dir, MAX_PATH * 4);
    f = std::u16string(dir) + u"\\" + f;
  }
  return plat::ToLinuxPath(f);
}

// Converts to UTF-16 and back: bytes that do not come back unchanged are not taken for UTF-8, and
// Load then reads them as ANSI.
bool ValidUtf8(const std::string& s) {
  std::u16string w = plat::Utf8ToUtf16(s);
  return plat::Utf16ToUtf8(w) == s;
}

// On failure the Ini keeps its defaults. The callers ignore the result, so a missing file reads as
// one without sections, and a write starts from an empty list.
bool Load(const std::string& path, Ini* ini) {
  std::string data;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxFile) return false;
  if (!plat::files::ReadWholeFile(path, &data)) return false;
  ini->exists = true;
  std::u16string text;
  if (data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0xFF && static_cast<unsigned char>(data[1]) == 0xFE) {
    ini->encoding = Encoding::kUtf16;
    // Units are stored low byte first, after the two bytes of the mark: 41 00 gives 0x0041. A lone
    // last byte has no partner and is left out.
    for (size_t i = 2; i + 1 < data.size(); i += 2)
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                           (static_cast<unsigned char>(data[i + 1]) << 8)));
  } else if (ValidUtf8(data)) {
    ini->encoding = Encoding::kUtf8;
    // The mark has to go before the text is split, or it would stand before the '[' of a header on
    // the first line and hide that section.
    if (data.size() >= 3 && data.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      data.erase(0, 3);
      ini->utf8Mark = true;
    }
    text = plat::Utf8ToUtf16(data);
  } else {
    ini->encoding = Encoding::kAnsi;
    text = plat::AnsiToWide(data);
  }
  // Only a file that has LF and no CR LF at all is written back with LF. One with mixed line ends
  // gets CR LF throughout on the next Save.
  if (text.find(u"\r\n") == std::u16string::npos && text.find(u'\n') != std::u16string::npos) ini->eol = u"\n";
  size_t pos = 0;
  // A final line end adds no empty line: "a\nb\n" and "a\nb" both give two lines.
  while (pos < text.size()) {
    size_t nl = text.find(u'\n', pos);
    std::u16string line = text.substr(pos, nl == std::u16string::npos ? std::u16string::npos : nl - pos);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    ini->lines.push_back(line);
    if (nl == std::u16string::npos) break;
    pos = nl + 1;
  }
  return true;
}

bool Save(const std::string& path, const Ini& ini) {
  std::u16string text;
  // The last line gets a line end too, even if the file had none there.
  for (const auto& l : ini.lines) text += l + ini.eol;
  std::string data;
  switch (ini.encoding) {
    case Encoding::kUtf16:
      data = "\xFF\xFE";
      for (char16_t c : text) {
        data.push_back(static_cast<char>(c & 0xFF));
        data.push_back(static_cast<char>(c >> 8));
      }
      break;
    case Encoding::kUtf8:
      // A file that began with the byte-order mark keeps it.
      data = (ini.utf8Mark ? "\xEF\xBB\xBF" : "") + plat::Utf16ToUtf8(text);
      break;
    case Encoding::kAnsi:
      data = plat::WideToAnsi(text);
      break;
  }
  return plat::files::WriteWholeFile(path, data, 0600);
}

std::u16string Trim(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
  while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
  return std::u16string(s.substr(b, e - b));
}

// The section name of a header line; false for other lines.
bool SectionOf(const std::u16string& line, std::u16string* name) {
  std::u16string t = Trim(line);
  if (t.empty() || t[0] != u'[') return false;
  // For "[ab]" the bracket is at 3, so two characters are taken from position 1. Without a closing
  // bracket the rest of the line is the name; text after the bracket is ignored.
  size_t close = t.find(u']');
  *name = Trim(std::u16string_view(t).substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
  return true;
}

// Key and value of an entry line; false for blank and comment lines.
bool EntryOf(const std::u16string& line, std::u16string* key, std::u16string* value) {
  std::u16string t = Trim(line);
  // Header lines are not refused here; callers pass only lines from inside a section's body.
  if (t.empty() || t[0] == u';') return false;
  // A line without '=' is a key with an empty value, since npos as a length takes the whole line.
  size_t eq = t.find(u'=');
  *key = Trim(std::u16string_view(t).substr(0, eq));
  *value = eq == std::u16string::npos ? u"" : Trim(std::u16string_view(t).substr(eq + 1));
  // One pair of matching quotes is removed, which lets a value keep blanks at its ends. The length
  // test stops a single quote character from matching itself.
  if (value->size() >= 2 && (value->front() == u'"' || value->front() == u'\'') && value->back() == value->front())
    *value = value->substr(1, value->size() - 2);
  return true;
}

// [first line of the section's body, end) or {npos, npos}.
std::pair<size_t, size_t> FindSection(const Ini& ini, std::u16string_view section) {
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    std::u16string name;
    if (SectionOf(ini.lines[i], &name) && plat::WEqualNoCase(name, section)) {
      size_t end = i + 1;
      std::u16string other;
      while (end < ini.lines.size() && !SectionOf(ini.lines[end], &other)) ++end;
      // The header is at begin - 1, and begin equals end for an empty section. Only the first
      // section of that name is found.
      return {i + 1, end};
    }
  }
  return {std::u16string::npos, std::u16string::npos};
}

// Copies a list of names as a double-terminated multi-string.
DWORD CopyList(const std::vector<std::u16string>& names, LPWSTR buf, DWORD size) {
  std::u16string all;
  for (const auto& n : names) {
    all += n;
    all += u'\0';
  }
  // The names "a" and "b" make 4 characters, so a size of 5 holds them with the closing null and 4
  // is returned. With a size of 4, "a" and its null are copied, two nulls follow and 2 is
  // returned.
  if (all.size() + 1 <= size) {
    memcpy(buf, all.data(), all.size() * sizeof(WCHAR));
    buf[all.size()] = 0;
    return static_cast<DWORD>(all.size());
  }
  // Below 2 the unsigned size - 2 would wrap round.
  if (size < 2) {
    if (size) buf[0] = 0;
    return 0;
  }
  memcpy(buf, all.data(), (size - 2) * sizeof(WCHAR));
  buf[size - 2] = 0;
  buf[size - 1] = 0;
  return size - 2;
}

// The size must be at least 1, or size - 1 would wrap. "abcd" with a size of 4 is cut to "abc" and
// returns 3.
DWORD CopyValue(const std::u16string& v, LPWSTR buf, DWORD size) {
  if (v.size() < size) {
    memcpy(buf, v.c_str(), (v.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(v.size());
  }
  memcpy(buf, v.data(), (size - 1) * sizeof(WCHAR));
  buf[size - 1] = 0;
  return size - 1;
}

}  // namespace

extern "C" {

DWORD WINAPI GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                                      LPCWSTR file) {
  if (!buffer || size == 0) return 0;
  if (!file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    buffer[0] = 0;
    return 0;
  }
  Ini ini;
  {
    std::lock_guard<std::mutex> lock(mu());
    Load(FilePath(file), &ini);
  }
  if (!section) {
    std::vector<std::u16string> names;
    std::u16string name;
    for (const auto& l : ini.lines)
      if (SectionOf(l, &name)) names.push_back(name);
    return CopyList(names, buffer, size);
  }
  auto [begin, end] = FindSection(ini, plat::WView(section));
  if (!key) {
    std::vector<std::u16string> names;
    std::u16string k, v;
    // An absent section has npos for begin, which skips the loop and yields an empty list.
    for (size_t i = begin; begin != std::u16string::npos && i < end; ++i)
      if (EntryOf(ini.lines[i], &k, &v)) names.push_back(k);
    return CopyList(names, buffer, size);
  }
  std::u16string k, v;
  for (size_t i = begin; begin != std::u16string::npos && i < end; ++i)
    if (EntryOf(ini.lines[i], &k, &v) && plat::WEqualNoCase(k, plat::WView(key))) return CopyValue(v, buffer, size);
  std::u16string def(defaultValue ? plat::WView(defaultValue) : u"");
  while (!def.empty() && def.back() == u' ') def.pop_back();
  // Set although the default is returned, so that a caller can learn that the key was not found.
  SetLastError(ERROR_FILE_NOT_FOUND);
  return CopyValue(def, buffer, size);
}

DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                                      LPCSTR file) {
  if (!buffer || size == 0) return 0;
  std::u16string s = section ? plat::AnsiToWide(section) : u"", k = key ? plat::AnsiToWide(key) : u"";
  std::u16string d = defaultValue ? plat::AnsiToWide(defaultValue) : u"", f = file ? plat::AnsiToWide(file) : u"";
  // Larger than the caller's buffer, so that text is measured against size after conversion, in
  // bytes.
  std::vector<WCHAR> wide(static_cast<size_t>(size) * 2 + 2);
  // Null arguments must stay null: they ask for a list or report a missing file, which an empty
  // string would not.
  DWORD n = GetPrivateProfileStringW(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr,
                                     defaultValue ? d.c_str() : nullptr, wide.data(), static_cast<DWORD>(wide.size()),
                                     file ? f.c_str() : nullptr);
  // Lists keep their inner terminators through the conversion.
  std::string a = plat::WideToAnsi(std::u16string_view(wide.data(), n));
  bool list = !section || !key;
  if (a.size() + (list ? 1 : 0) < size) {
    memcpy(buffer, a.data(), a.size());
    buffer[a.size()] = 0;
    if (list) buffer[a.size() + 1 < size ? a.size() + 1 : a.size()] = 0;
    return static_cast<DWORD>(a.size());
  }
  // A cut list still ends in two nulls, so that a reader walking through the names stops inside
  // the buffer.
  if (list && size >= 2) {
    memcpy(buffer, a.data(), size - 2);
    buffer[size - 2] = buffer[size - 1] = 0;
    return size - 2;
  }
  memcpy(buffer, a.data(), size - 1);
  buffer[size - 1] = 0;
  return size - 1;
}

UINT WINAPI GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR file) {
  if (!section || !key) return static_cast<UINT>(defaultValue);
  WCHAR buf[64];
  // The default is a marker character, which tells a missing key from one whose value is empty or
  // 0.
  DWORD n = GetPrivateProfileStringW(section, key, u"\x1", buf, 64, file);
  if (n == 1 && buf[0] == 1) return static_cast<UINT>(defaultValue);
  return static_cast<UINT>(wcstol(buf, nullptr, 10));
}

BOOL WINAPI WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file) {
  if (!file || !section) {
    // A call with everything null only flushes a cache there is none of.
    if (!section && !key && !value) return TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Held until the save is done; otherwise two threads could load the same text and the later save
  // would drop the other's change.
  std::lock_guard<std::mutex> lock(mu());
  std::string path = FilePath(file);
  Ini ini;
  Load(path, &ini);
  auto [begin, end] = FindSection(ini, plat::WView(section));
  bool found = begin != std::u16string::npos;
  if (!key) {
    if (!found) return TRUE;
    // Removes the header as well as the body, with any comments in it: a header at index 3 with
    // body 4 to 5 gives begin 4 and end 6, and 3 to 5 are erased.
    ini.lines.erase(ini.lines.begin() + static_cast<long>(begin - 1), ini.lines.begin() + static_cast<long>(end));
    return Save(path, ini);
  }
  std::u16string k(plat::WView(key));
  std::u16string line;
  size_t at = std::u16string::npos;
  std::u16string ek, ev, spelled;  // the key as the file spells it
  for (size_t i = begin; found && i < end; ++i)
    if (EntryOf(ini.lines[i], &ek, &ev) && plat::WEqualNoCase(ek, k)) at = i, spelled = ek;
  if (!value) {
    // Deleting what is not there succeeds without rewriting the file.
    if (at == std::u16string::npos) return TRUE;
    ini.lines.erase(ini.lines.begin() + static_cast<long>(at));
    return Save(path, ini);
  }
  if (at != std::u16string::npos) {
    // The whole line is replaced, so "Port = 5" set to 7 under the key "PORT" becomes "Port=7".
    ini.lines[at] = spelled + u"=" + std::u16string(plat::WView(value));
  } else if (found) {
    // After the section's last entry, before trailing blank lines.
    size_t pos = end;
    while (pos > begin && Trim(ini.lines[pos - 1]).empty()) --pos;
    // With begin 4, end 7 and index 6 blank, pos is 6 and the blank line moves below the new
    // entry.
    ini.lines.insert(ini.lines.begin() + static_cast<long>(pos), k + u"=" + std::u16string(plat::WView(value)));
  } else {
    ini.lines.push_back(u"[" + std::u16string(plat::WView(section)) + u"]");
    ini.lines.push_back(k + u"=" + std::u16string(plat::WView(value)));
  }
  return Save(path, ini);
}

}  // extern "C"
