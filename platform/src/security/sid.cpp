#include "security/sid.h"

#include <cstdio>
#include <cstring>

#include "core/text.h"

namespace plat::security {

DWORD SidLength(const void* p) {
  const BYTE* b = static_cast<const BYTE*>(p);
  if (!b || b[0] != 1 || b[1] > 15) return 0;
  return 8 + 4 * static_cast<DWORD>(b[1]);
}

namespace {

// Parses an unsigned number (decimal, or hex after "0x") up to MAX; advances POS.
bool ParseNumber(std::u16string_view s, size_t* pos, uint64_t max, uint64_t* out) {
  size_t i = *pos;
  int base = 10;
  if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  uint64_t v = 0;
  size_t start = i;
  for (; i < s.size(); ++i) {
    char16_t c = s[i];
    int d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else
      break;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    if (v > max) return false;
  }
  if (i == start) return false;
  *pos = i;
  *out = v;
  return true;
}

}  // namespace

std::optional<std::vector<BYTE>> SidFromText(std::u16string_view s) {
  if (s.size() < 4 || (s[0] != u'S' && s[0] != u's') || s[1] != u'-') return std::nullopt;
  size_t pos = 2;
  uint64_t revision = 0, authority = 0;
  if (!ParseNumber(s, &pos, 0xff, &revision) || revision != 1) return std::nullopt;
  if (pos >= s.size() || s[pos] != u'-') return std::nullopt;
  ++pos;
  if (!ParseNumber(s, &pos, 0xffffffffffffULL, &authority)) return std::nullopt;
  std::vector<DWORD> subs;
  while (pos < s.size()) {
    if (s[pos] != u'-' || subs.size() == 15) return std::nullopt;
    ++pos;
    uint64_t v = 0;
    if (!ParseNumber(s, &pos, 0xffffffffULL, &v)) return std::nullopt;
    subs.push_back(static_cast<DWORD>(v));
  }
  std::vector<BYTE> out(8 + 4 * subs.size());
  out[0] = 1;
  out[1] = static_cast<BYTE>(subs.size());
  for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<BYTE>(authority >> (8 * (5 - i)));
  for (size_t i = 0; i < subs.size(); ++i) memcpy(&out[8 + 4 * i], &subs[i], 4);
  return out;
}

std::u16string SidToText(const void* sid) {
  DWORD len = SidLength(sid);
  if (!len) return std::u16string();
  const BYTE* b = static_cast<const BYTE*>(sid);
  char buf[32];
  std::string t = "S-1-";
  if (b[2] || b[3]) {
    snprintf(buf, sizeof buf, "0x%02X%02X%02X%02X%02X%02X", b[2], b[3], b[4], b[5], b[6], b[7]);
  } else {
    unsigned long v = (static_cast<unsigned long>(b[4]) << 24) | (static_cast<unsigned long>(b[5]) << 16) |
                      (static_cast<unsigned long>(b[6]) << 8) | b[7];
    snprintf(buf, sizeof buf, "%lu", v);
  }
  t += buf;
  for (DWORD i = 0; i < b[1]; ++i) {
    DWORD v;
    memcpy(&v, b + 8 + 4 * i, 4);
    snprintf(buf, sizeof buf, "-%u", v);
    t += buf;
  }
  return Utf8ToUtf16(t);
}

}  // namespace plat::security
