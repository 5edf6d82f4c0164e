// The line-keeping INI document.
#include "files/ini_document.h"

#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plat/kernel.h"

namespace {

using Text = std::u16string;

struct IniLine {
  Text raw;
  int kind = kIniOther;
  Text key;
  Text value;
};

// Hash of texts that also takes views, so a lookup builds no string.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
};
template <typename T>
using TextIndex = std::unordered_map<Text, T*, TextHash, std::equal_to<>>;

// A section's lines, and an index from each key to the first key line that
// holds it (later duplicates are never reached). Lines live in a list, so
// the index stays valid as lines are added or replaced in place.
struct IniSection {
  Text name;
  std::list<IniLine> lines;
  TextIndex<IniLine> keys;

  void Append(IniLine line) {
    lines.push_back(std::move(line));
    IniLine& l = lines.back();
    if (l.kind == kIniKeyLine) keys.try_emplace(l.key, &l);
  }
  // After a line changed its key (a line without "=" keeps its blanks in
  // the key; the line that replaces it has them trimmed).
  void Reindex() {
    keys.clear();
    for (IniLine& l : lines)
      if (l.kind == kIniKeyLine) keys.try_emplace(l.key, &l);
  }
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

Text IniTrimBlanks(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return Text(s.substr(b, e - b));
}

// The name of a section header line, or false when the line is no header.
bool IniParseSectionHeader(std::u16string_view line, Text* name) {
  Text t = IniTrimBlanks(line);
  if (t.size() < 3 || t[0] != u'[') return false;
  size_t close = t.find(u']', 1);
  if (close == Text::npos || close == 1) return false;
  *name = t.substr(1, close - 1).substr(0, kIniSectionNameUnits);
  return true;
}

void IniSplitKeyValue(std::u16string_view line, Text* key, Text* value) {
  size_t eq = line.find(u'=');
  if (eq == std::u16string_view::npos) {
    *key = Text(line);
    value->clear();
  } else {
    *key = IniTrimBlanks(line.substr(0, eq));
    *value = IniTrimBlanks(line.substr(eq + 1));
  }
  if (key->size() > kIniPartUnits) key->resize(kIniPartUnits);
  if (value->size() > kIniPartUnits) value->resize(kIniPartUnits);
}

IniLine IniLine_Create(std::u16string_view raw) {
  IniLine l;
  l.raw = Text(raw);
  Text t = IniTrimBlanks(raw);
  if (!t.empty() && t[0] == u';') {
    l.kind = kIniComment;
    return l;
  }
  IniSplitKeyValue(raw, &l.key, &l.value);
  l.kind = l.key.empty() ? kIniOther : kIniKeyLine;
  if (l.kind != kIniKeyLine) l.key.clear(), l.value.clear();
  return l;
}

size_t Length(LPCWSTR s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace

// The sections in order, and an index from each name to the first section
// of that name: lookups take constant time however long the document is.
struct IniDocument {
  std::list<IniSection> sections;
  TextIndex<IniSection> names;

  IniSection* Find(std::u16string_view name) {
    auto it = names.find(name);
    return it == names.end() ? nullptr : it->second;
  }
  const IniSection* Find(std::u16string_view name) const { return const_cast<IniDocument*>(this)->Find(name); }
  IniSection& AddSection(Text name) {
    sections.push_back(IniSection{std::move(name), {}, {}});
    IniSection& s = sections.back();
    names.try_emplace(s.name, &s);
    return s;
  }
  void AddTextLine(std::u16string_view line) {
    Text name;
    if (IniParseSectionHeader(line, &name)) {
      AddSection(std::move(name));
      return;
    }
    if (sections.empty()) AddSection(Text());
    sections.back().Append(IniLine_Create(line));
  }
};

namespace {

const IniLine* IniSection_FindKey(const IniSection* s, std::u16string_view key) {
  if (!s) return nullptr;
  auto it = s->keys.find(key);
  return it == s->keys.end() ? nullptr : it->second;
}

// The value of a key line with a non-empty value, or null.
const Text* FindValue(const IniDocument* doc, LPCWSTR section, LPCWSTR key) {
  const IniLine* l = IniSection_FindKey(doc->Find(section), key);
  return l && !l->value.empty() ? &l->value : nullptr;
}

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

bool WriteAllBytes(HANDLE h, const BYTE* p, size_t n) {
  while (n > 0) {
    DWORD chunk = n > 0x10000000 ? 0x10000000 : DWORD(n), written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    p += written;
    n -= written;
  }
  return true;
}

}  // namespace

IniDocument* IniDocument_Create() { return new (std::nothrow) IniDocument(); }

IniDocument* IniDocument_Parse(LPCWSTR text, DWORD length) {
  if (!text || length == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto doc = std::unique_ptr<IniDocument>(IniDocument_Create());
  if (!doc) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::u16string_view all(text, length);
  size_t start = 0;
  while (true) {
    size_t crlf = all.find(u"\r\n", start);
    if (crlf == std::u16string_view::npos) {
      if (start < all.size()) doc->AddTextLine(all.substr(start));
      break;
    }
    doc->AddTextLine(all.substr(start, crlf - start));
    start = crlf + 2;
  }
  return doc.release();
}

namespace {

// The text of a settings file: UTF-8 with or without byte-order mark, no
// NUL; when complete is set, ending with a line feed.
IniDocument* LoadText(LPCWSTR path, bool complete) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  DWORD high = 0, size = GetFileSize(h, &high);
  if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
    CloseHandle(h);
    return nullptr;
  }
  // Settings files are small; anything past 64 MiB is not one.
  if (high != 0 || size > (64u << 20)) {
    CloseHandle(h);
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  std::vector<char> bytes(size);
  DWORD got = 0;
  BOOL ok = size == 0 || ReadFile(h, bytes.data(), size, &got, nullptr);
  DWORD err = GetLastError();
  CloseHandle(h);
  if (!ok) {
    SetLastError(err);
    return nullptr;
  }
  bytes.resize(got);
  size_t skip = bytes.size() >= 3 && BYTE(bytes[0]) == 0xEF && BYTE(bytes[1]) == 0xBB && BYTE(bytes[2]) == 0xBF ? 3 : 0;
  int n = int(bytes.size() - skip);
  // Text that is not UTF-8 is refused rather than read with replacement
  // characters, so a damaged file never imports as something else.
  int units = n > 0 ? MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data() + skip, n, nullptr, 0) : 0;
  if (units <= 0) {
    if (n <= 0) SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return nullptr;
  }
  Text text(size_t(units), u'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data() + skip, n, text.data(), units);
  // A NUL, or (for a complete file) a text that does not end with its line
  // end, is damage: the file is refused whole rather than read up to it.
  // Only CR LF ends a line, but a text ending in LF alone was not cut.
  const bool cut = complete && text.back() != u'\n';
  if (text.find(u'\0') != Text::npos || cut) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return IniDocument_Parse(text.c_str(), DWORD(text.size()));
}

}  // namespace

IniDocument* IniDocument_LoadFile(LPCWSTR path) { return LoadText(path, false); }

IniDocument* IniDocument_LoadCompleteFile(LPCWSTR path) { return LoadText(path, true); }

static Text RenderText(const IniDocument* doc) {
  Text out;
  int lastKind = -1;
  bool first = true;
  for (const auto& s : doc->sections) {
    if (!first && lastKind == kIniKeyLine) out += u"\r\n";
    first = false;
    if (!s.name.empty()) {
      out += u"[";
      out += s.name;
      out += u"]\r\n";
    }
    for (const auto& l : s.lines) {
      out += l.raw;
      out += u"\r\n";
      lastKind = l.kind;
    }
  }
  return out;
}

LPWSTR IniDocument_ToText(const IniDocument* doc, DWORD* bytes) {
  if (!doc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Text t = RenderText(doc);
  size_t n = t.size() * sizeof(char16_t);
  LPWSTR out = static_cast<LPWSTR>(GlobalAlloc(GMEM_FIXED, n ? n : 2));
  if (!out) return nullptr;
  if (n) std::memcpy(out, t.data(), n);
  if (bytes) *bytes = DWORD(n);
  return out;
}

BOOL IniDocument_SaveFile(const IniDocument* doc, LPCWSTR path) {
  if (!doc || !path || !*path) return Fail(ERROR_INVALID_PARAMETER);
  Text t = RenderText(doc);
  if (t.empty()) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  int n = WideCharToMultiByte(CP_UTF8, 0, t.data(), int(t.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return FALSE;
  std::string utf8(3 + size_t(n), '\0');
  utf8[0] = char(0xEF), utf8[1] = char(0xBB), utf8[2] = char(0xBF);
  WideCharToMultiByte(CP_UTF8, 0, t.data(), int(t.size()), utf8.data() + 3, n, nullptr, nullptr);
  // Settings files can carry passwords: the text is written to a new file
  // of the owner only, under a unique name in the same folder, which then
  // replaces the path. A failed write leaves a file already there as it was.
  const std::u16string_view whole(path);
  const size_t slash = whole.find_last_of(u"\\/");
  const std::u16string folder = slash == std::u16string_view::npos ? u"." : Text(whole.substr(0, slash + 1));
  WCHAR temp[MAX_PATH] = {};
  if (!GetTempFileNameW(folder.c_str(), u"ini", 0, temp)) return FALSE;
  HANDLE h = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = h != INVALID_HANDLE_VALUE && WriteAllBytes(h, reinterpret_cast<const BYTE*>(utf8.data()), utf8.size());
  DWORD err = GetLastError();
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (ok && !MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING)) {
    ok = false;
    err = GetLastError();
  }
  if (!ok) {
    DeleteFileW(temp);
    return Fail(err);
  }
  return TRUE;
}

void IniDocument_Free(IniDocument* doc) { delete doc; }

BOOL IniDocument_HasKey(const IniDocument* doc, LPCWSTR section, LPCWSTR key) {
  if (!doc) return Fail(ERROR_INVALID_PARAMETER);
  if (!section || !*section || !key || !*key) return FALSE;
  return FindValue(doc, section, key) != nullptr;
}

BOOL IniDocument_HasSection(const IniDocument* doc, LPCWSTR section) {
  if (!doc) return Fail(ERROR_INVALID_PARAMETER);
  if (!section || !*section) return FALSE;
  return doc->Find(section) != nullptr;
}

BOOL IniDocument_GetString(const IniDocument* doc, LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR buffer,
                           DWORD capacity) {
  if (!doc || !section || !*section || !key || !*key || !buffer || capacity == 0)
    return Fail(ERROR_INVALID_PARAMETER);
  std::memset(buffer, 0, capacity * sizeof(WCHAR));
  const Text* v = FindValue(doc, section, key);
  if (v) {
    size_t n = std::min<size_t>(v->size(), capacity - 1);
    std::memcpy(buffer, v->data(), n * sizeof(WCHAR));
  } else if (def) {
    // The default is copied up to the capacity; the buffer stays terminated.
    size_t n = std::min<size_t>(Length(def), capacity - 1);
    std::memcpy(buffer, def, n * sizeof(WCHAR));
  }
  return TRUE;
}

BOOL IniDocument_SetString(IniDocument* doc, LPCWSTR section, LPCWSTR key, LPCWSTR value) {
  if (!doc || !section || !*section || !key || !*key || !value || !*value) return Fail(ERROR_INVALID_PARAMETER);
  Text raw = Text(key) + u"=" + Text(value);
  IniLine line = IniLine_Create(raw);
  IniSection* s = doc->Find(section);
  if (!s) s = &doc->AddSection(Text(section).substr(0, kIniSectionNameUnits));
  // The line of a key that is there is replaced in place; the index needs
  // no change unless the replacing line's key differs.
  if (IniLine* l = const_cast<IniLine*>(IniSection_FindKey(s, key))) {
    const bool sameKey = l->key == line.key;
    *l = std::move(line);
    if (!sameKey) s->Reindex();
    return TRUE;
  }
  s->Append(std::move(line));
  return TRUE;
}

// Converts like the C library's wide-string-to-integer conversion of a
// 32-bit long: blanks, a sign, digits up to the first other character; out
// of range clamps to the 32-bit limits.
static INT32 WideToInt32(LPCWSTR s) {
  while (*s == u' ' || *s == u'\t' || *s == u'\n' || *s == u'\r' || *s == u'\v' || *s == u'\f') ++s;
  bool neg = false;
  if (*s == u'+' || *s == u'-') neg = *s++ == u'-';
  long long v = 0;
  for (; *s >= u'0' && *s <= u'9'; ++s) {
    v = v * 10 + (*s - u'0');
    if (v > 2147483648LL) v = 2147483648LL;
  }
  if (neg) return v >= 2147483648LL ? INT32(-2147483647 - 1) : INT32(-v);
  return v > 2147483647LL ? 2147483647 : INT32(v);
}

BOOL IniDocument_GetInt(const IniDocument* doc, LPCWSTR section, LPCWSTR key, INT32* value) {
  if (!value) return Fail(ERROR_INVALID_PARAMETER);
  WCHAR buf[64];
  if (!IniDocument_GetString(doc, section, key, u"0", buf, 64)) return FALSE;
  *value = WideToInt32(buf);
  return TRUE;
}

BOOL IniDocument_SetInt(IniDocument* doc, LPCWSTR section, LPCWSTR key, INT32 value) {
  std::string d = std::to_string(value);
  Text t(d.begin(), d.end());
  return IniDocument_SetString(doc, section, key, t.c_str());
}

BOOL IniDocument_GetEscapedString(const IniDocument* doc, LPCWSTR section, LPCWSTR key, LPWSTR buffer,
                                  DWORD capacity) {
  if (!buffer || capacity == 0) return Fail(ERROR_INVALID_PARAMETER);
  WCHAR raw[1024];
  if (!IniDocument_GetString(doc, section, key, nullptr, raw, 1024)) return FALSE;
  std::u16string_view v(raw);
  if (v.empty()) return TRUE;
  // An opening quote is dropped; so is a closing one when the value is
  // longer than one character.
  size_t rawLength = v.size();
  if (v.front() == u'"') v.remove_prefix(1);
  if (rawLength > 1 && !v.empty() && v.back() == u'"') v.remove_suffix(1);
  std::memset(buffer, 0, capacity * sizeof(WCHAR));
  DWORD w = 0;
  for (size_t i = 0; i < v.size() && w < capacity - 1; ++i) {
    char16_t c = v[i];
    if (c != u'\\') {
      buffer[w++] = c;
      continue;
    }
    if (++i >= v.size()) break;
    switch (v[i]) {
      case u'n': buffer[w++] = u'\n'; break;
      case u'r': buffer[w++] = u'\r'; break;
      case u'"': buffer[w++] = u'"'; break;
      case u'\'': buffer[w++] = u'\''; break;
      case u'\\': buffer[w++] = u'\\'; break;
      default: break;
    }
  }
  buffer[capacity - 1] = 0;
  return TRUE;
}

BOOL IniDocument_SetEscapedString(IniDocument* doc, LPCWSTR section, LPCWSTR key, LPCWSTR text) {
  if (!text) return Fail(ERROR_INVALID_PARAMETER);
  Text out = u"\"";
  for (LPCWSTR p = text; *p; ++p) {
    switch (*p) {
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case u'"': out += u"\\\""; break;
      case u'\'': out += u"\\'"; break;
      case u'\\': out += u"\\\\"; break;
      default: out += *p;
    }
  }
  out += u'"';
  return IniDocument_SetString(doc, section, key, out.c_str());
}

BOOL IniDocument_GetEscapedStringA(const IniDocument* doc, LPCWSTR section, LPCWSTR key, LPSTR buffer,
                                   DWORD capacity) {
  if (!buffer || capacity == 0) return Fail(ERROR_INVALID_PARAMETER);
  WCHAR wide[1024] = {};
  if (!doc || !section || !key) return Fail(ERROR_INVALID_PARAMETER);
  if (!FindValue(doc, section, key)) return TRUE;  // missing: the field stays
  if (!IniDocument_GetEscapedString(doc, section, key, wide, 1024)) return FALSE;
  int len = int(Length(wide));
  if (len == 0) {
    std::memset(buffer, 0, capacity);
    return TRUE;
  }
  int n = WideCharToMultiByte(CP_ACP, 0, wide, len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return FALSE;
  // A text that does not fit leaves the field as it was (terminated).
  if (DWORD(n) >= capacity) {
    buffer[capacity - 1] = 0;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memset(buffer, 0, capacity);
  WideCharToMultiByte(CP_ACP, 0, wide, len, buffer, n, nullptr, nullptr);
  return TRUE;
}

BOOL IniDocument_SetEscapedStringA(IniDocument* doc, LPCWSTR section, LPCWSTR key, LPCSTR text) {
  if (!text) return Fail(ERROR_INVALID_PARAMETER);
  int len = int(std::strlen(text));
  Text wide;
  if (len > 0) {
    int n = MultiByteToWideChar(CP_ACP, 0, text, len, nullptr, 0);
    if (n <= 0) return FALSE;
    wide.resize(size_t(n));
    MultiByteToWideChar(CP_ACP, 0, text, len, wide.data(), n);
  }
  return IniDocument_SetEscapedString(doc, section, key, wide.c_str());
}

DWORD IniDocument_SectionCount(const IniDocument* doc) { return doc ? DWORD(doc->sections.size()) : 0; }

LPCWSTR IniDocument_SectionName(const IniDocument* doc, DWORD index) {
  if (!doc || index >= doc->sections.size()) return nullptr;
  auto it = doc->sections.begin();
  std::advance(it, index);
  return it->name.c_str();
}
