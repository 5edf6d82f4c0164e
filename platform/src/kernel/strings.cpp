// String functions on UTF-16 (char16_t) and 8-bit text: the lstr* family,
// the CRT's wide and "secure" functions, strsafe's StringCch family, case
// mapping, CompareString and MulDiv.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "kernel/codepage.h"
#include "plat/kernel.h"

namespace plat {

// Maps one UTF-16 unit to one unit by ranges: Latin, Greek, Cyrillic and full-width letters.
// Whatever the ranges don't cover comes back unchanged, including surrogate halves and 0xDF, whose
// capital form would need two letters. Because the length never changes, callers can convert text
// in place.
char16_t ToUpperW(char16_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  // 0xF7 is the division sign in the middle of the letters. 0xFF is left out because its capital
  // lies outside Latin-1.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  // In this block capitals are even and the small letter follows: 0x101 becomes 0x100. The dotted
  // and dotless i at 0x130 and 0x131 are no such pair.
  if (c >= 0x100 && c <= 0x137 && c != 0x130 && c != 0x131) return (c & 1) ? c - 1 : c;
  // Here the parity is the other way round, capitals being odd: 0x13A becomes 0x139.
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : c - 1;
  if (c >= 0x14A && c <= 0x177) return (c & 1) ? c - 1 : c;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c : c - 1;
  // Final sigma 0x3C2 shares the capital 0x3A3 with 0x3C3, so going up and down again turns it
  // into 0x3C3.
  if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : c - 0x20;
  if (c == 0x3AC) return 0x386;
  // The accented Greek vowels don't follow the fixed distance of 0x20, so they have offsets of
  // their own: 0x3AD - 0x25 = 0x388.
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return (c & 1) ? c - 1 : c;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
  return c;
}

// The counterpart of ToUpperW; change the ranges of both together. The upper and lower case tests
// further down ask whether one of these mappings changes the character, so a one-sided edit would
// also alter them.
char16_t ToLowerW(char16_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x137 && c != 0x130 && c != 0x131) return (c & 1) ? c : c + 1;
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return (c & 1) ? c : c + 1;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
  // 0x3A2 is unassigned; adding 0x20 to it would produce the final sigma.
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 0x3F;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return (c & 1) ? c : c + 1;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
  return c;
}

}  // namespace plat

namespace {

using plat::ToLowerW;
using plat::ToUpperW;

// Decides by whole blocks instead of a character table. MakeWeights relies on it too, so a change
// here moves characters between the symbol and letter classes and alters the sort order.
bool IsAlphaW(char16_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c >= 0xC0 && c <= 0x24F) return c != 0xD7 && c != 0xF7;
  if (c == 0xAA || c == 0xB5 || c == 0xBA) return true;
  if (c >= 0x370 && c <= 0x52F) return true;
  if (c >= 0x3040 && c <= 0x30FF) return true;   // kana
  if (c >= 0x4E00 && c <= 0x9FFF) return true;   // CJK ideographs
  if (c >= 0xAC00 && c <= 0xD7A3) return true;   // Hangul
  if (c >= 0xFF21 && c <= 0xFF3A) return true;
  if (c >= 0xFF41 && c <= 0xFF5A) return true;
  if (c >= 0xFF66 && c <= 0xFF9F) return true;   // half-width kana
  return false;
}
// Accepts ASCII and full-width digits, whereas iswdigit below accepts ASCII only.
bool IsDigitW(char16_t c) { return (c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19); }

// Base letter of an accented Latin-1 letter (already lower case).
char16_t BaseLetter(char16_t c, uint32_t* accent) {
  // One entry for each code from 0xE0 on. The entries at 0xE6, 0xF0, 0xF7 and 0xFE only keep the
  // positions right, as the condition below excludes those codes.
  static const char kBase[] = "aaaaaaaceeeeiiii" "dnooooo/ouuuuyty";  // 0xE0..0xFF
  *accent = 0;
  // The excluded letters count as letters of their own and keep their code. An é (0xE9) becomes
  // 'e' with 0xE9 reported as its accent.
  if (c >= 0xE0 && c <= 0xFF && c != 0xF7 && c != 0xE6 && c != 0xF0 && c != 0xFE) {
    *accent = c;
    return static_cast<char16_t>(kBase[c - 0xE0]);
  }
  return c;
}

// The sort keys of one text. The three vectors run in step, one entry for each character kept;
// ignored counts the hyphens and apostrophes that got no entry.
struct Weights {
  std::vector<uint32_t> primary;
  std::vector<uint32_t> accent;
  std::vector<uint8_t> upper;
  size_t ignored = 0;
};

// Builds the keys in one pass over n units without looking for a terminator, so the caller fixes
// the length beforehand.
Weights MakeWeights(const char16_t* s, size_t n, DWORD flags) {
  Weights w;
  for (size_t i = 0; i < n; ++i) {
    char16_t c = s[i];
    // In the default word sort, hyphens and apostrophes carry no weight: "co-op" and "coop" get
    // the same three vectors and differ only in the ignored count. SORT_STRINGSORT makes them
    // ordinary symbols.
    if (!(flags & SORT_STRINGSORT) && (c == '-' || c == '\'')) {
      ++w.ignored;
      continue;
    }
    char16_t lower = ToLowerW(c);
    if (flags & NORM_IGNOREWIDTH) {
      // Full-width forms lie 0xFEE0 above ASCII. Lower-casing came first, so 0xFF21 goes through
      // 0xFF41 to 'a'.
      if (lower >= 0xFF01 && lower <= 0xFF5E) lower = static_cast<char16_t>(lower - 0xFEE0);
    }
    uint32_t cls;
    uint32_t accent = 0;
    char16_t base = lower;
    if (IsDigitW(lower)) {
      cls = 1;
      // Full-width digits get the weight of the ASCII digit whatever the flags: 0xFF15 counts as
      // '5'.
      if (lower >= 0xFF10) base = static_cast<char16_t>('0' + lower - 0xFF10);
    } else if (IsAlphaW(c)) {
      // Class 3 puts kana, ideographs and Hangul after the alphabetic scripts of class 2.
      cls = lower < 0x3000 ? 2 : 3;
      base = BaseLetter(lower, &accent);
    } else {
      cls = 0;
      // Skipping before the pushes below keeps the vectors in step. Such a symbol isn't added to
      // ignored either, so it leaves no trace in the comparison.
      if (flags & NORM_IGNORESYMBOLS) continue;
    }
    // The class sits above the 16 bits of the character and so decides first: '5' is 0x10035 and
    // 'a' is 0x20061, which sorts symbols, then digits, then letters.
    w.primary.push_back((cls << 16) | base);
    w.accent.push_back(accent);
    // A capital weighs 1, so of two otherwise equal texts the lower-case one comes first.
    w.upper.push_back(c != lower ? 1 : 0);
  }
  return w;
}

// Compares element by element; when one sequence is the start of the other, the shorter ranks
// lower.
template <class V>
int CompareSeq(const V& a, const V& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

// Compares level by level over the whole text: base characters first, then accents, then case. A
// later level counts only if the earlier ones are fully equal. So "a" sorts before "B" although
// its code is higher, and "a" before "A" only through the case level.
int Collate(const char16_t* a, size_t na, const char16_t* b, size_t nb, DWORD flags) {
  Weights wa = MakeWeights(a, na, flags);
  Weights wb = MakeWeights(b, nb, flags);
  int r = CompareSeq(wa.primary, wb.primary);
  if (r) return r;
  if (!(flags & NORM_IGNORENONSPACE)) {
    r = CompareSeq(wa.accent, wb.accent);
    if (r) return r;
  }
  if (!(flags & (NORM_IGNORECASE | LINGUISTIC_IGNORECASE))) {
    r = CompareSeq(wa.upper, wb.upper);
    if (r) return r;
  }
  // The last tie-break: with all else equal, "coop" (0 ignored) sorts before "co-op" (1 ignored).
  if (wa.ignored != wb.ignored) return wa.ignored < wb.ignored ? -1 : 1;
  return 0;
}

// A null pointer has length 0, so callers can pass one without a test of their own.
template <class T>
size_t Len(const T* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

// Folds only A to Z, so É and é stay different. The unsigned conversion makes bytes from 0x80 up
// compare as larger than ASCII instead of negative. Passing SIZE_MAX as n leaves the terminator as
// the only stop.
template <class T>
int AsciiICmp(const T* a, const T* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned ca = static_cast<std::make_unsigned_t<T>>(a[i]);
    unsigned cb = static_cast<std::make_unsigned_t<T>>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca += 32;
    if (cb >= 'A' && cb <= 'Z') cb += 32;
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
    if (!ca) return 0;
  }
  return 0;
}

// strsafe helpers shared by both widths.
template <class T>
HRESULT CchCopy(T* dst, size_t cch, const T* src, size_t max) {
  // The upper bound also catches a negative size that was converted to size_t. Nothing is written
  // on this path.
  if (!dst || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  size_t i = 0;
  if (src)
    while (i < max && src[i] && i + 1 < cch) {
      dst[i] = src[i];
      ++i;
    }
  dst[i] = 0;
  // Reports a cut only if a wanted character was left over. "abc" into 3 characters stores "ab"
  // and fails; with max = 2 the same text is a success. Testing i < max first keeps the read
  // inside the max characters of a source that has no terminator.
  if (src && i < max && src[i]) return STRSAFE_E_INSUFFICIENT_BUFFER;
  return S_OK;
}

template <class T>
HRESULT CchCat(T* dst, size_t cch, const T* src, size_t max) {
  if (!dst || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  size_t len = 0;
  while (len < cch && dst[len]) ++len;
  // No terminator within cch means there is no known place to append, so the destination stays as
  // it was. Past this test at least one character is free, as CchCopy requires.
  if (len == cch) return STRSAFE_E_INVALID_PARAMETER;
  return CchCopy(dst + len, cch - len, src, max);
}

// The terminator itself must lie within max characters: "abc" succeeds with max 4 and fails with
// max 3. On failure *out is 0.
template <class T>
HRESULT CchLength(const T* s, size_t max, size_t* out) {
  if (out) *out = 0;
  if (!s || max > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  size_t n = 0;
  while (n < max && s[n]) ++n;
  if (n == max) return STRSAFE_E_INVALID_PARAMETER;
  if (out) *out = n;
  return S_OK;
}

// CRT "secure" copies: errno-style results; a destination that is too small
// is emptied (the CRT would raise its invalid-parameter handler).
template <class T>
int SecureCopy(T* dst, size_t cch, const T* src, size_t count) {
  if (!dst || cch == 0) return EINVAL;
  if (!src) {
    dst[0] = 0;
    return EINVAL;
  }
  size_t n = 0;
  // _TRUNCATE is a marker rather than a length: it means copy all that fits and cut the rest.
  size_t limit = count == _TRUNCATE ? SIZE_MAX : count;
  while (n < limit && src[n]) ++n;
  // For "hello" into 4 characters, _TRUNCATE stores "hel" and returns STRUNCATE; any other count
  // that reaches the whole word empties the destination and returns ERANGE.
  if (n + 1 > cch) {
    if (count == _TRUNCATE) {
      memcpy(dst, src, (cch - 1) * sizeof(T));
      dst[cch - 1] = 0;
      return STRUNCATE;
    }
    dst[0] = 0;
    return ERANGE;
  }
  memcpy(dst, src, n * sizeof(T));
  dst[n] = 0;
  return 0;
}

template <class T>
int SecureCat(T* dst, size_t cch, const T* src, size_t count) {
  if (!dst || cch == 0) return EINVAL;
  size_t len = 0;
  while (len < cch && dst[len]) ++len;
  // A destination without a terminator inside its size is emptied, so the caller gets a valid
  // string back even on failure.
  if (len == cch) {
    dst[0] = 0;
    return EINVAL;
  }
  int r = SecureCopy(dst + len, cch - len, src, count);
  // SecureCopy saw only the tail and cleared the text from the join onwards; this clears the
  // original part too. STRUNCATE isn't in the test because the cut result is meant to be kept.
  if (r == ERANGE || r == EINVAL) dst[0] = 0;
  return r;
}

// Integer parsing as the Windows CRT does it: 32-bit long.
template <class T>
unsigned long long ParseUnsigned(const T* s, T** end, int base, bool* neg, bool* overflow, unsigned long long limit) {
  // Returns the magnitude only. The sign and the overflow go out through the flags, and each
  // caller clamps or wraps them for its own type; limit is the largest magnitude accepted.
  const T* p = s;
  *neg = false;
  *overflow = false;
  while (*p == ' ' || (*p >= 9 && *p <= 13)) ++p;
  if (*p == '-' || *p == '+') {
    *neg = *p == '-';
    ++p;
  }
  // The prefix counts only if a hex digit follows it. "0xg" therefore parses as 0 and stops at the
  // x. The tests run left to right, so nothing beyond the terminator is read.
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    auto h = p[2];
    bool hex = (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
    if (hex) {
      p += 2;
      base = 16;
    }
  }
  // The leading 0 isn't consumed: it is parsed as a digit, so a plain "0" still counts as a
  // number.
  if (base == 0) base = (p[0] == '0') ? 8 : 10;
  if (base < 2 || base > 36) {
    if (end) *end = const_cast<T*>(s);
    return 0;
  }
  unsigned long long v = 0;
  const T* start = p;
  for (;; ++p) {
    unsigned c = static_cast<std::make_unsigned_t<T>>(*p);
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    else break;
    if (d >= base) break;
    // This is v * base + d > limit rearranged so that it can't wrap. With limit 4294967295, base
    // 10 and v = 429496729, a digit 5 passes and a 6 overflows. The loop keeps going after an
    // overflow so that end lands behind the last digit; v is then meaningless.
    if (v > (limit - d) / base) *overflow = true;
    else v = v * base + d;
  }
  // Without a single digit, end goes back to the very start, before any spaces and sign.
  if (end) *end = const_cast<T*>(p == start ? s : p);
  return v;
}

// Clamps to 32 bits even where long is wider: "3000000000" gives 2147483647.
template <class T>
long ParseLong(const T* s, T** end, int base) {
  if (!s) return 0;
  bool neg, ovf;
  unsigned long long v = ParseUnsigned(s, end, base, &neg, &ovf, 0xFFFFFFFFull);
  if (ovf) return neg ? INT32_MIN : INT32_MAX;
  if (neg) return v > 0x80000000ull ? INT32_MIN : -static_cast<long>(v);
  return v > 0x7FFFFFFFull ? INT32_MAX : static_cast<long>(v);
}

// A minus sign wraps modulo 2^32, so "-1" gives 4294967295. A magnitude beyond 32 bits gives
// 0xFFFFFFFF with either sign.
template <class T>
unsigned long ParseULong(const T* s, T** end, int base) {
  if (!s) return 0;
  bool neg, ovf;
  unsigned long long v = ParseUnsigned(s, end, base, &neg, &ovf, 0xFFFFFFFFull);
  if (ovf) return 0xFFFFFFFFul;
  return neg ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v)) : static_cast<unsigned long>(v);
}

// Collects the digits lowest first and then writes them out in reverse. The do loop runs at least
// once, so 0 gives "0". The result is the length without the terminator; out must have room for a
// sign, up to 64 digits in radix 2 and the null.
template <class T>
size_t FormatRadix(unsigned long long v, bool neg, T* out, int radix) {
  char tmp[72];
  size_t n = 0;
  do {
    int d = static_cast<int>(v % radix);
    tmp[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    v /= radix;
  } while (v);
  size_t k = 0;
  if (neg) out[k++] = '-';
  while (n) out[k++] = tmp[--n];
  out[k] = 0;
  return k;
}

template <class T>
int ItoSecure(long long value, bool isSigned, T* dst, size_t cch, int radix) {
  if (!dst || cch == 0) return EINVAL;
  if (radix < 2 || radix > 36) {
    dst[0] = 0;
    return EINVAL;
  }
  T tmp[72];
  // Only radix 10 shows a minus sign. In other radices a signed value appears as its 32-bit
  // pattern: -1 in radix 16 is "ffffffff".
  bool neg = isSigned && radix == 10 && value < 0;
  // Negating in unsigned arithmetic is defined for every value, including the smallest. The
  // uint32_t cast means that signed callers must pass values that fit 32 bits.
  unsigned long long mag = neg ? 0ull - static_cast<unsigned long long>(value)
                               : (isSigned ? static_cast<uint32_t>(value) : static_cast<unsigned long long>(value));
  size_t n = FormatRadix(mag, neg, tmp, radix);
  // The text is complete in tmp before dst is touched, so dst receives either the whole number or
  // an empty string.
  if (n + 1 > cch) {
    dst[0] = 0;
    return ERANGE;
  }
  memcpy(dst, tmp, (n + 1) * sizeof(T));
  return 0;
}

}  // namespace

extern "C" {

int WINAPI lstrlenW(LPCWSTR s) { return static_cast<int>(Len(s)); }
int WINAPI lstrlenA(LPCSTR s) { return static_cast<int>(Len(s)); }

LPWSTR WINAPI lstrcpyW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  size_t n = Len(src);
  // n + 1 takes the terminator along, and memmove allows the two strings to overlap. The caller
  // provides the room.
  memmove(dst, src, (n + 1) * sizeof(WCHAR));
  return dst;
}
LPSTR WINAPI lstrcpyA(LPSTR dst, LPCSTR src) {
  if (!dst || !src) return nullptr;
  memmove(dst, src, Len(src) + 1);
  return dst;
}

LPWSTR WINAPI lstrcpynW(LPWSTR dst, LPCWSTR src, int max) {
  // max counts the terminator, so 4 copies at most 3 characters. With max at 0 or below there is
  // no room even for that, and dst stays untouched.
  if (!dst || max <= 0) return dst;
  int i = 0;
  if (src)
    for (; i < max - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}
LPSTR WINAPI lstrcpynA(LPSTR dst, LPCSTR src, int max) {
  if (!dst || max <= 0) return dst;
  int i = 0;
  if (src)
    for (; i < max - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

LPWSTR WINAPI lstrcatW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  lstrcpyW(dst + Len(dst), src);
  return dst;
}
LPSTR WINAPI lstrcatA(LPSTR dst, LPCSTR src) {
  if (!dst || !src) return nullptr;
  lstrcpyA(dst + Len(dst), src);
  return dst;
}

int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) {
  // Null sorts before any string, and two nulls are equal. CompareStringW answers 1, 2 or 3, so
  // taking off 2 gives the usual -1, 0 or 1.
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  return CompareStringW(LOCALE_USER_DEFAULT, 0, a, -1, b, -1) - 2;
}
int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, -1, b, -1) - 2;
}
int WINAPI lstrcmpA(LPCSTR a, LPCSTR b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  return CompareStringA(LOCALE_USER_DEFAULT, 0, a, -1, b, -1) - 2;
}
int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, -1, b, -1) - 2;
}

LPWSTR WINAPI CharUpperW(LPWSTR s) {
  uintptr_t v = reinterpret_cast<uintptr_t>(s);
  // A value with nothing above its low 16 bits is a single character, not a pointer, and its
  // mapped form is returned the same way. Null takes this path too and comes back as null, so the
  // loop below never sees it.
  if (v >> 16 == 0) return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(ToUpperW(static_cast<char16_t>(v))));
  for (LPWSTR p = s; *p; ++p) *p = ToUpperW(*p);
  return s;
}
LPWSTR WINAPI CharLowerW(LPWSTR s) {
  uintptr_t v = reinterpret_cast<uintptr_t>(s);
  if (v >> 16 == 0) return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(ToLowerW(static_cast<char16_t>(v))));
  for (LPWSTR p = s; *p; ++p) *p = ToLowerW(*p);
  return s;
}
// Works on exactly count units; a null among them doesn't end the conversion.
DWORD WINAPI CharUpperBuffW(LPWSTR s, DWORD count) {
  if (!s) return 0;
  for (DWORD i = 0; i < count; ++i) s[i] = ToUpperW(s[i]);
  return count;
}
DWORD WINAPI CharLowerBuffW(LPWSTR s, DWORD count) {
  if (!s) return 0;
  for (DWORD i = 0; i < count; ++i) s[i] = ToLowerW(s[i]);
  return count;
}
LPSTR WINAPI CharUpperA(LPSTR s) {
  uintptr_t v = reinterpret_cast<uintptr_t>(s);
  if (v >> 16 == 0) {
    char c = static_cast<char>(v);
    if (c >= 'a' && c <= 'z') c -= 32;
    // Going through unsigned char keeps a byte from 0x80 up from being sign-extended into a large
    // pointer value.
    return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(c)));
  }
  for (LPSTR p = s; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p -= 32;
  return s;
}
LPSTR WINAPI CharLowerA(LPSTR s) {
  uintptr_t v = reinterpret_cast<uintptr_t>(s);
  if (v >> 16 == 0) {
    char c = static_cast<char>(v);
    if (c >= 'A' && c <= 'Z') c += 32;
    return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(c)));
  }
  for (LPSTR p = s; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p += 32;
  return s;
}
LPWSTR WINAPI CharNextW(LPCWSTR s) { return const_cast<LPWSTR>(s && *s ? s + 1 : s); }
LPWSTR WINAPI CharPrevW(LPCWSTR start, LPCWSTR s) { return const_cast<LPWSTR>(s > start ? s - 1 : start); }
LPSTR WINAPI CharNextA(LPCSTR s) {
  if (!s || !*s) return const_cast<LPSTR>(s);
  // A lead byte and its trail byte are one step. If the terminator follows the lead byte directly,
  // the step is a single byte, so the null isn't jumped over.
  if (IsDBCSLeadByte(static_cast<BYTE>(*s)) && s[1]) return const_cast<LPSTR>(s + 2);
  return const_cast<LPSTR>(s + 1);
}
BOOL WINAPI IsCharAlphaW(WCHAR c) { return IsAlphaW(c); }
BOOL WINAPI IsCharAlphaNumericW(WCHAR c) { return IsAlphaW(c) || IsDigitW(c); }
// Decided by the mapping: a character is upper case if lower-casing changes it. Digits and
// ideographs are therefore neither upper nor lower.
BOOL WINAPI IsCharUpperW(WCHAR c) { return ToLowerW(c) != c; }
BOOL WINAPI IsCharLowerW(WCHAR c) { return ToUpperW(c) != c; }

// The locale parameter is unnamed and unused, so the order is the same for every LCID. A length of
// -1 means null-terminated. The failure result 0 differs from all three comparison results.
int WINAPI CompareStringW(LCID, DWORD flags, LPCWSTR a, int cchA, LPCWSTR b, int cchB) {
  if (!a || !b || cchA < -1 || cchB < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t na = cchA < 0 ? Len(a) : static_cast<size_t>(cchA);
  size_t nb = cchB < 0 ? Len(b) : static_cast<size_t>(cchB);
  // A counted text ends at an embedded terminator, as on Windows.
  for (size_t i = 0; i < na; ++i)
    if (!a[i]) na = i;
  // Lowering nb also ends the loop, as i is then no longer below it.
  for (size_t i = 0; i < nb; ++i)
    if (!b[i]) nb = i;
  int r = Collate(a, na, b, nb, flags);
  return r < 0 ? CSTR_LESS_THAN : (r > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL);
}

int WINAPI CompareStringA(LCID locale, DWORD flags, LPCSTR a, int cchA, LPCSTR b, int cchB) {
  if (!a || !b || cchA < -1 || cchB < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The counts are in bytes here, but a two-byte character becomes one unit, so the lengths handed
  // on are those of the converted texts.
  std::u16string wa = plat::AnsiToWide(cchA < 0 ? std::string_view(a) : std::string_view(a, cchA));
  std::u16string wb = plat::AnsiToWide(cchB < 0 ? std::string_view(b) : std::string_view(b, cchB));
  return CompareStringW(locale, flags, wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                        static_cast<int>(wb.size()));
}

// Compares raw code units with no weights, so hyphens count and 'a' sorts after 'B' unless case is
// ignored. Folding goes to upper case, which puts '_' (0x5F) after the letters; _wcsicmp folds to
// lower case and puts it before them.
int WINAPI CompareStringOrdinal(LPCWSTR a, int cchA, LPCWSTR b, int cchB, BOOL ignoreCase) {
  if (!a || !b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t na = cchA < 0 ? Len(a) : static_cast<size_t>(cchA);
  size_t nb = cchB < 0 ? Len(b) : static_cast<size_t>(cchB);
  size_t n = std::min(na, nb);
  for (size_t i = 0; i < n; ++i) {
    char16_t x = ignoreCase ? ToUpperW(a[i]) : a[i];
    char16_t y = ignoreCase ? ToUpperW(b[i]) : b[i];
    if (x != y) return x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
  return na == nb ? CSTR_EQUAL : (na < nb ? CSTR_LESS_THAN : CSTR_GREATER_THAN);
}

// The product of two ints fits in 64 bits. Sign and magnitude are handled apart so that rounding
// is symmetric: for -5 * 1 / 2 the quotient is 2 with remainder 1, rounded up to 3 and returned as
// -3. The error value -1 can also be a genuine result.
int WINAPI MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long n = static_cast<long long>(a) * b;
  bool neg = (n < 0) != (c < 0);
  unsigned long long un = n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  unsigned long long ud = c < 0 ? 0ull - static_cast<unsigned long long>(static_cast<long long>(c))
                                : static_cast<unsigned long long>(c);
  unsigned long long q = un / ud;
  unsigned long long r = un % ud;
  if (2 * r >= ud) ++q;  // half away from zero
  // A magnitude of 2^31 counts as too large with either sign.
  if (q > 0x7FFFFFFFull) return -1;
  return neg ? -static_cast<int>(q) : static_cast<int>(q);
}

HRESULT StringCchCopyW(LPWSTR dst, size_t cch, LPCWSTR src) { return CchCopy(dst, cch, src, SIZE_MAX); }
HRESULT StringCchCopyNW(LPWSTR dst, size_t cch, LPCWSTR src, size_t n) {
  // A limit that is out of range is refused before the destination is touched, so it isn't emptied
  // either.
  if (n > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  return CchCopy(dst, cch, src, n);
}
HRESULT StringCchCatW(LPWSTR dst, size_t cch, LPCWSTR src) { return CchCat(dst, cch, src, SIZE_MAX); }
HRESULT StringCchCatNW(LPWSTR dst, size_t cch, LPCWSTR src, size_t n) {
  if (n > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  return CchCat(dst, cch, src, n);
}
HRESULT StringCchLengthW(LPCWSTR s, size_t max, size_t* cch) { return CchLength(s, max, cch); }
// The size is in bytes. The division drops an odd one: 7 bytes hold 3 characters, and 1 byte
// becomes size 0, which CchCopy rejects.
HRESULT StringCbCopyW(LPWSTR dst, size_t cb, LPCWSTR src) { return CchCopy(dst, cb / sizeof(WCHAR), src, SIZE_MAX); }
HRESULT StringCbCatW(LPWSTR dst, size_t cb, LPCWSTR src) { return CchCat(dst, cb / sizeof(WCHAR), src, SIZE_MAX); }
HRESULT StringCbLengthW(LPCWSTR s, size_t cbMax, size_t* cb) {
  size_t cch = 0;
  HRESULT hr = CchLength(s, cbMax / sizeof(WCHAR), &cch);
  if (cb) *cb = cch * sizeof(WCHAR);
  return hr;
}
HRESULT StringCchCopyA(LPSTR dst, size_t cch, LPCSTR src) { return CchCopy(dst, cch, src, SIZE_MAX); }
HRESULT StringCchCopyNA(LPSTR dst, size_t cch, LPCSTR src, size_t n) {
  if (n > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  return CchCopy(dst, cch, src, n);
}
HRESULT StringCchCatA(LPSTR dst, size_t cch, LPCSTR src) { return CchCat(dst, cch, src, SIZE_MAX); }
HRESULT StringCchCatNA(LPSTR dst, size_t cch, LPCSTR src, size_t n) {
  if (n > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  return CchCat(dst, cch, src, n);
}
HRESULT StringCchLengthA(LPCSTR s, size_t max, size_t* cch) { return CchLength(s, max, cch); }
HRESULT StringCbCopyA(LPSTR dst, size_t cb, LPCSTR src) { return CchCopy(dst, cb, src, SIZE_MAX); }
HRESULT StringCbCatA(LPSTR dst, size_t cb, LPCSTR src) { return CchCat(dst, cb, src, SIZE_MAX); }

// SIZE_MAX - 1 sets no practical limit yet is not _TRUNCATE, so a source that is too long gives
// ERANGE and an empty destination instead of a cut copy.
int wcscpy_s(WCHAR* dst, size_t cch, const WCHAR* src) { return SecureCopy(dst, cch, src, SIZE_MAX - 1); }
int wcsncpy_s(WCHAR* dst, size_t cch, const WCHAR* src, size_t count) { return SecureCopy(dst, cch, src, count); }
int wcscat_s(WCHAR* dst, size_t cch, const WCHAR* src) { return SecureCat(dst, cch, src, SIZE_MAX - 1); }
int wcsncat_s(WCHAR* dst, size_t cch, const WCHAR* src, size_t count) { return SecureCat(dst, cch, src, count); }
// Returns max when no terminator is found within max; the _s case functions below use that to
// detect unterminated text.
size_t wcsnlen_s(const WCHAR* s, size_t max) {
  if (!s) return 0;
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}
int strcpy_s(char* dst, size_t cb, const char* src) { return SecureCopy(dst, cb, src, SIZE_MAX - 1); }
int strncpy_s(char* dst, size_t cb, const char* src, size_t count) { return SecureCopy(dst, cb, src, count); }
int strcat_s(char* dst, size_t cb, const char* src) { return SecureCat(dst, cb, src, SIZE_MAX - 1); }
int strncat_s(char* dst, size_t cb, const char* src, size_t count) { return SecureCat(dst, cb, src, count); }

// Folds ASCII letters only, while _wcsupr and _wcslwr map through the full ToUpperW and ToLowerW
// ranges.
int _wcsicmp(const WCHAR* a, const WCHAR* b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  return AsciiICmp(a, b, SIZE_MAX);
}
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  return AsciiICmp(a, b, n);
}
int _stricmp(const char* a, const char* b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  return AsciiICmp(a, b, SIZE_MAX);
}
int _strnicmp(const char* a, const char* b, size_t n) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  return AsciiICmp(a, b, n);
}
WCHAR* _wcsupr(WCHAR* s) {
  if (s)
    for (WCHAR* p = s; *p; ++p) *p = ToUpperW(*p);
  return s;
}
WCHAR* _wcslwr(WCHAR* s) {
  if (s)
    for (WCHAR* p = s; *p; ++p) *p = ToLowerW(*p);
  return s;
}
int _wcsupr_s(WCHAR* s, size_t cch) {
  // A size of 0 also ends up here, since the length found is then 0 too. The text is not changed
  // on this path.
  if (!s || wcsnlen_s(s, cch) == cch) return EINVAL;
  _wcsupr(s);
  return 0;
}
int _wcslwr_s(WCHAR* s, size_t cch) {
  if (!s || wcsnlen_s(s, cch) == cch) return EINVAL;
  _wcslwr(s);
  return 0;
}
char* _strupr(char* s) { return CharUpperA(s); }
char* _strlwr(char* s) { return CharLowerA(s); }
// The copy comes from malloc, so the caller releases it with free. Null means a null argument or
// no memory.
WCHAR* _wcsdup(const WCHAR* s) {
  if (!s) return nullptr;
  size_t n = Len(s);
  WCHAR* d = static_cast<WCHAR*>(malloc((n + 1) * sizeof(WCHAR)));
  if (d) memcpy(d, s, (n + 1) * sizeof(WCHAR));
  return d;
}

int _wtoi(const WCHAR* s) { return static_cast<int>(ParseLong<WCHAR>(s, nullptr, 10)); }
long _wtol(const WCHAR* s) { return ParseLong<WCHAR>(s, nullptr, 10); }
double _wtof(const WCHAR* s) { return wcstod(s, nullptr); }

WCHAR* _itow(int value, WCHAR* dst, int radix) {
  // 34 covers the longest case, 32 binary digits and the null. The function has no size parameter,
  // so dst must have room for the digits of its radix. With a radix outside 2 to 36, dst becomes
  // an empty string.
  ItoSecure<WCHAR>(value, true, dst, 34, radix);
  return dst;
}
WCHAR* _ltow(long value, WCHAR* dst, int radix) {
  // Keeps the low 32 bits where long is wider, matching the 32-bit long of Windows.
  ItoSecure<WCHAR>(static_cast<int32_t>(value), true, dst, 34, radix);
  return dst;
}
WCHAR* _ultow(unsigned long value, WCHAR* dst, int radix) {
  ItoSecure<WCHAR>(static_cast<uint32_t>(value), false, dst, 34, radix);
  return dst;
}
int _itow_s(int value, WCHAR* dst, size_t cch, int radix) { return ItoSecure<WCHAR>(value, true, dst, cch, radix); }
int _ltow_s(long value, WCHAR* dst, size_t cch, int radix) {
  return ItoSecure<WCHAR>(static_cast<int32_t>(value), true, dst, cch, radix);
}
int _ultow_s(unsigned long value, WCHAR* dst, size_t cch, int radix) {
  return ItoSecure<WCHAR>(static_cast<uint32_t>(value), false, dst, cch, radix);
}
char* _itoa(int value, char* dst, int radix) {
  ItoSecure<char>(value, true, dst, 34, radix);
  return dst;
}
int _itoa_s(int value, char* dst, size_t cb, int radix) { return ItoSecure<char>(value, true, dst, cb, radix); }

int _wsplitpath_s(const WCHAR* path, WCHAR* drive, size_t cchDrive, WCHAR* dir, size_t cchDir, WCHAR* fname,
                  size_t cchName, WCHAR* ext, size_t cchExt) {
  auto clear = [&] {
    if (drive && cchDrive) drive[0] = 0;
    if (dir && cchDir) dir[0] = 0;
    if (fname && cchName) fname[0] = 0;
    if (ext && cchExt) ext[0] = 0;
  };
  // Each part is optional, but its pointer and size must agree: both given or both absent.
  if (!path || (!drive) != (cchDrive == 0) || (!dir) != (cchDir == 0) || (!fname) != (cchName == 0) ||
      (!ext) != (cchExt == 0)) {
    clear();
    return EINVAL;
  }
  // The parts are views into path, and nothing is written until all are known. "C:\dir\a.tar.gz"
  // splits into "C:", "\dir\", "a.tar" and ".gz".
  std::u16string_view p(path, Len(path));
  size_t pos = 0;
  std::u16string_view dv, dirv, namev, extv;
  if (p.size() >= 2 && p[1] == ':') {
    dv = p.substr(0, 2);
    pos = 2;
  }
  size_t lastSep = std::u16string_view::npos;
  for (size_t i = pos; i < p.size(); ++i)
    if (p[i] == '\\' || p[i] == '/') lastSep = i;
  size_t nameStart = pos;
  if (lastSep != std::u16string_view::npos) {
    dirv = p.substr(pos, lastSep + 1 - pos);
    nameStart = lastSep + 1;
  }
  std::u16string_view rest = p.substr(nameStart);
  // Searching only behind the last separator keeps a dot in a directory name from starting an
  // extension. A name such as ".ini" is all extension with an empty name.
  size_t dot = rest.rfind(u'.');
  if (dot != std::u16string_view::npos) {
    namev = rest.substr(0, dot);
    extv = rest.substr(dot);
  } else {
    namev = rest;
  }
  // A part that the caller doesn't want counts as success; false means that the text and its null
  // don't fit.
  auto put = [](WCHAR* d, size_t cch, std::u16string_view v) {
    if (!d) return true;
    if (v.size() + 1 > cch) return false;
    // An absent part has no characters (and may have no data pointer).
    if (!v.empty()) memcpy(d, v.data(), v.size() * sizeof(WCHAR));
    d[v.size()] = 0;
    return true;
  };
  // The chain stops at the first part that doesn't fit, and clear then also empties the parts
  // already written, so there is no partial result.
  if (!put(drive, cchDrive, dv) || !put(dir, cchDir, dirv) || !put(fname, cchName, namev) ||
      !put(ext, cchExt, extv)) {
    clear();
    return ERANGE;
  }
  return 0;
}

void _wsplitpath(const WCHAR* path, WCHAR* drive, WCHAR* dir, WCHAR* fname, WCHAR* ext) {
  // Assumes buffers of the _MAX_* sizes. A null buffer gets size 0 to satisfy the pairing rule.
  // The error code is dropped, so a part that is too long simply leaves all the strings empty.
  _wsplitpath_s(path, drive, drive ? _MAX_DRIVE : 0, dir, dir ? _MAX_DIR : 0, fname, fname ? _MAX_FNAME : 0, ext,
                ext ? _MAX_EXT : 0);
}

// Builds the path in a string first, so the destination gets the complete result or an empty
// string. "C", "dir", "a" and "txt" give "C:dir\a.txt".
int _wmakepath_s(WCHAR* path, size_t cch, const WCHAR* drive, const WCHAR* dir, const WCHAR* fname,
                 const WCHAR* ext) {
  if (!path || cch == 0) return EINVAL;
  std::u16string out;
  if (drive && *drive) {
    // Only the first character is used, so "C" and "C:" have the same effect.
    out += drive[0];
    out += u':';
  }
  if (dir && *dir) {
    out += plat::WView(dir);
    // The directory isn't empty here, so back() is its last character; either slash saves adding
    // another.
    if (out.back() != u'\\' && out.back() != u'/') out += u'\\';
  }
  if (fname) out += plat::WView(fname);
  if (ext && *ext) {
    if (ext[0] != u'.') out += u'.';
    out += plat::WView(ext);
  }
  if (out.size() + 1 > cch) {
    path[0] = 0;
    return ERANGE;
  }
  memcpy(path, out.c_str(), (out.size() + 1) * sizeof(WCHAR));
  return 0;
}

}  // extern "C"

// C++ overloads of the C library's wide functions.
size_t wcslen(const char16_t* s) { return Len(s); }
size_t wcsnlen(const char16_t* s, size_t max) { return wcsnlen_s(s, max); }
char16_t* wcscpy(char16_t* dst, const char16_t* src) {
  memmove(dst, src, (Len(src) + 1) * sizeof(char16_t));
  return dst;
}
// Fills the rest up to n with nulls. If src has n or more characters, no terminator is written.
char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}
char16_t* wcscat(char16_t* dst, const char16_t* src) {
  wcscpy(dst + Len(dst), src);
  return dst;
}
// Unlike wcsncpy this always terminates, so dst needs room for up to n characters and a null
// behind its present text.
char16_t* wcsncat(char16_t* dst, const char16_t* src, size_t n) {
  char16_t* d = dst + Len(dst);
  size_t i = 0;
  for (; i < n && src[i]; ++i) d[i] = src[i];
  d[i] = 0;
  return dst;
}
int wcscmp(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}
int wcsncmp(const char16_t* a, const char16_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (!a[i]) return 0;
  }
  return 0;
}
const char16_t* wcschr(const char16_t* s, char16_t c) {
  for (;; ++s) {
    // Testing for c before the end means that a search for 0 finds the terminator.
    if (*s == c) return s;
    if (!*s) return nullptr;
  }
}
// The cast selects the const overload; without it the function would call itself.
char16_t* wcschr(char16_t* s, char16_t c) { return const_cast<char16_t*>(wcschr(static_cast<const char16_t*>(s), c)); }
const char16_t* wcsrchr(const char16_t* s, char16_t c) {
  const char16_t* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (!*s) return found;
  }
}
char16_t* wcsrchr(char16_t* s, char16_t c) {
  return const_cast<char16_t*>(wcsrchr(static_cast<const char16_t*>(s), c));
}
const char16_t* wcsstr(const char16_t* s, const char16_t* sub) {
  size_t n = Len(sub);
  // An empty search text matches at the start.
  if (!n) return s;
  for (; *s; ++s)
    if (*s == *sub && wcsncmp(s, sub, n) == 0) return s;
  return nullptr;
}
char16_t* wcsstr(char16_t* s, const char16_t* sub) {
  return const_cast<char16_t*>(wcsstr(static_cast<const char16_t*>(s), sub));
}
const char16_t* wcspbrk(const char16_t* s, const char16_t* set) {
  for (; *s; ++s)
    if (wcschr(set, *s)) return s;
  return nullptr;
}
// The test of s[n] has to come first: wcschr finds the terminator of set when asked for 0, so the
// count would otherwise run past the end.
size_t wcsspn(const char16_t* s, const char16_t* set) {
  size_t n = 0;
  while (s[n] && wcschr(set, s[n])) ++n;
  return n;
}
size_t wcscspn(const char16_t* s, const char16_t* set) {
  size_t n = 0;
  while (s[n] && !wcschr(set, s[n])) ++n;
  return n;
}
char16_t* wcstok_s(char16_t* s, const char16_t* delim, char16_t** context) {
  if (!context || !delim) return nullptr;
  char16_t* p = s ? s : *context;
  if (!p) return nullptr;
  // Skipping leading delimiters means that empty fields are never returned: "a,,b" yields "a" and
  // "b".
  p += wcsspn(p, delim);
  if (!*p) {
    *context = p;
    return nullptr;
  }
  char16_t* e = p + wcscspn(p, delim);
  // Cuts the token off inside the caller's text and moves past the cut. At the end of the text e
  // stays on the terminator, so the next call with a null s returns null.
  if (*e) *e++ = 0;
  *context = e;
  return p;
}
long wcstol(const char16_t* s, char16_t** end, int base) { return ParseLong(s, end, base); }
unsigned long wcstoul(const char16_t* s, char16_t** end, int base) { return ParseULong(s, end, base); }
long long wcstoll(const char16_t* s, char16_t** end, int base) {
  if (!s) return 0;
  bool neg, ovf;
  unsigned long long v = ParseUnsigned(s, end, base, &neg, &ovf, ULLONG_MAX);
  if (ovf || (!neg && v > static_cast<unsigned long long>(LLONG_MAX))) return neg ? LLONG_MIN : LLONG_MAX;
  // A magnitude of 2^63 with a minus is LLONG_MIN itself; it takes the clamp because it can't be
  // held as a positive long long to negate.
  if (neg) return v > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MIN : -static_cast<long long>(v);
  return static_cast<long long>(v);
}
unsigned long long wcstoull(const char16_t* s, char16_t** end, int base) {
  if (!s) return 0;
  bool neg, ovf;
  unsigned long long v = ParseUnsigned(s, end, base, &neg, &ovf, ULLONG_MAX);
  if (ovf) return ULLONG_MAX;
  // A minus wraps modulo 2^64, so "-1" gives ULLONG_MAX.
  return neg ? 0ull - v : v;
}
double wcstod(const char16_t* s, char16_t** end) {
  if (!s) return 0;
  // Only ASCII can be part of a number: copy the leading ASCII run.
  std::string a;
  // At most 512 characters are handed to strtod.
  size_t i = 0;
  while (s[i] && s[i] < 0x80 && i < 512) a.push_back(static_cast<char>(s[i++]));
  char* e = nullptr;
  double v = strtod(a.c_str(), &e);
  // Each byte in a stands for one unit of s, so the offset strtod reached applies to s unchanged.
  // If nothing was converted, end is s.
  if (end) *end = const_cast<char16_t*>(s + (e - a.c_str()));
  return v;
}
// Includes the no-break and the ideographic space, which the integer parser above doesn't skip.
int iswspace(char16_t c) { return c == ' ' || (c >= 9 && c <= 13) || c == 0xA0 || c == 0x3000 || c == 0x2028; }
int iswdigit(char16_t c) { return c >= '0' && c <= '9'; }
int iswalpha(char16_t c) { return IsAlphaW(c); }
// Uses the ASCII-only digit test, so a full-width digit is not alphanumeric here although
// IsCharAlphaNumericW accepts it.
int iswalnum(char16_t c) { return IsAlphaW(c) || iswdigit(c); }
int iswxdigit(char16_t c) { return iswdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int iswupper(char16_t c) { return ToLowerW(c) != c; }
int iswlower(char16_t c) { return ToUpperW(c) != c; }
char16_t towupper(char16_t c) { return ToUpperW(c); }
char16_t towlower(char16_t c) { return ToLowerW(c); }
