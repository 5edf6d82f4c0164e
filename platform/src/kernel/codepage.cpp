// MultiByteToWideChar / WideCharToMultiByte. Code page 1252 and UTF-8 are
// done here (1252 as Windows maps it, including the five bytes the standard
// leaves undefined, which Windows passes through as U+0081 ...); every other
// code page (932, 437 ...) goes through iconv, converting what it can and
// handling each unconvertible character the way Windows does.
#include "kernel/codepage.h"

#include "core/text.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "plat/kernel.h"
#include "plat/settings.h"

namespace {

// Converts text between byte code pages and UTF-16, both for the Windows entry points and for the
// AnsiToWide and WideToAnsi helpers. Pseudo code pages such as CP_ACP are first resolved to real
// numbers, then one decoder or encoder appends the whole result to a string, and the entry points
// copy that to the caller's buffer or report its length. The decoder and encoder return 1 for
// success, 0 for a strict failure and -1 for an unknown page, which the entry points turn into
// error codes and the helpers into a retry with 1252. Pages left to iconv share cached descriptors
// under one lock.
const char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Inverse of the 1252 decoding: U+20AC is found at index 0 and gives 0x80. The result is -1 for a
// character without a byte, which includes each half of a surrogate pair.
int Encode1252(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i)
    if (k1252High[i] == c) return 0x80 + i;
  return -1;
}

UINT Resolve(UINT cp) {
  switch (cp) {
    case CP_ACP:
    case CP_THREAD_ACP:
      return GetACP();
    case CP_OEMCP:
      return GetOEMCP();
    case CP_MACCP:
      return 10000;
    default:
      return cp;
  }
}

// The gap between the two ranges matters: 0xA1 to 0xDF are single-byte katakana in this code page.
bool Is932Lead(BYTE b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The number is not checked here; a made-up one yields a name that iconv_open rejects, and that is
// how an unknown page is noticed.
std::string IconvName(UINT cp) {
  if (cp == 10000) return "MACINTOSH";
  if (cp == 20127) return "ASCII";
  if (cp == 28591) return "ISO-8859-1";
  return "CP" + std::to_string(cp);
}

// One iconv descriptor per direction and code page, shared under a lock.
struct IconvCache {
  std::mutex mu;
  std::map<std::pair<UINT, bool>, iconv_t> open;
};
IconvCache& cache() {
  // Never destroyed, so conversions still work while other static objects are being torn down at
  // exit.
  static IconvCache* c = new IconvCache;
  return *c;
}

// Runs FN with the descriptor for CP (toWide: CP -> UTF-16LE); false when
// iconv does not know the code page.
template <class Fn>
bool WithIconv(UINT cp, bool toWide, Fn fn) {
  IconvCache& c = cache();
  // Held while fn runs, because a descriptor carries conversion state and cannot serve two threads
  // at once. The mutex is not recursive, so fn must not start another conversion that reaches
  // WithIconv.
  std::lock_guard<std::mutex> lock(c.mu);
  auto key = std::make_pair(cp, toWide);
  auto it = c.open.find(key);
  if (it == c.open.end()) {
    std::string name = IconvName(cp);
    iconv_t cd = toWide ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    it = c.open.emplace(key, cd).first;
  }
  // Clears the state left by the previous user, whose conversion may have stopped in the middle of
  // a sequence.
  iconv(it->second, nullptr, nullptr, nullptr, nullptr);
  fn(it->second);
  return true;
}

// Decodes BYTES; false (with nothing decoded) when STRICT and a sequence is
// invalid; -1 code page unknown.
int Decode(UINT cp, const BYTE* s, size_t n, bool strict, std::u16string* out) {
  // Text is appended to out. When 0 is returned, out may already hold the characters before the
  // bad sequence, so the caller has to discard it.
  if (cp == 1252) {
    for (size_t i = 0; i < n; ++i) out->push_back(s[i] >= 0x80 && s[i] < 0xA0 ? k1252High[s[i] - 0x80] : s[i]);
    return 1;
  }
  if (cp == CP_UTF8) {
    size_t i = 0;
    while (i < n) {
      BYTE c = s[i];
      if (c < 0x80) {
        out->push_back(c);
        ++i;
        continue;
      }
      size_t need = 0;
      char32_t cp32 = 0;
      // 0xC0 and 0xC1 could only start overlong forms and bytes above 0xF4 only values past
      // U+10FFFF. These and stray continuation bytes leave need at 0 and are replaced one at a
      // time.
      if (c >= 0xC2 && c <= 0xDF) need = 1, cp32 = c & 0x1F;
      else if (c >= 0xE0 && c <= 0xEF) need = 2, cp32 = c & 0x0F;
      else if (c >= 0xF0 && c <= 0xF4) need = 3, cp32 = c & 0x07;
      bool ok = need > 0;
      size_t k = 1;
      if (ok) {
        for (; k <= need; ++k) {
          // On a break k counts the good bytes so far, and decoding resumes at the offending one:
          // E2 82 41 gives one U+FFFD and then 'A'.
          if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
            ok = false;
            break;
          }
          cp32 = (cp32 << 6) | (s[i + k] & 0x3F);
        }
      }
      if (ok) {
        static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values past U+10FFFF and encoded surrogates. Only the lead byte
        // is consumed, so ED A0 80 gives three U+FFFD.
        if (cp32 < kMin[need] || cp32 > 0x10FFFF || (cp32 >= 0xD800 && cp32 <= 0xDFFF)) {
          ok = false;
          k = 1;
        }
      }
      if (!ok) {
        // Each maximal invalid part becomes one U+FFFD.
        if (strict) return 0;
        out->push_back(0xFFFD);
        i += k;
        continue;
      }
      if (cp32 >= 0x10000) {
        // U+1F600 leaves 0xF600 here, whose upper and lower ten bits give the pair D83D DE00.
        cp32 -= 0x10000;
        out->push_back(static_cast<char16_t>(0xD800 + (cp32 >> 10)));
        out->push_back(static_cast<char16_t>(0xDC00 + (cp32 & 0x3FF)));
      } else {
        out->push_back(static_cast<char16_t>(cp32));
      }
      i += need + 1;
    }
    return 1;
  }
  int result = 1;
  bool known = WithIconv(cp, true, [&](iconv_t cd) {
    std::vector<char> buf(n * 4 + 16);
    char* in = reinterpret_cast<char*>(const_cast<BYTE*>(s));
    size_t inLeft = n;
    while (inLeft > 0) {
      char* o = buf.data();
      size_t oLeft = buf.size();
      size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
      size_t produced = (buf.size() - oLeft) / 2;
      for (size_t k = 0; k < produced; ++k)
        out->push_back(static_cast<char16_t>(static_cast<BYTE>(buf[2 * k]) | (static_cast<BYTE>(buf[2 * k + 1]) << 8)));
      if (r != static_cast<size_t>(-1)) break;
      // The buffer was full, not the input bad. iconv has advanced in and inLeft, so the next
      // round continues there with the buffer emptied.
      if (errno == E2BIG) continue;
      // An invalid or incomplete sequence: Windows gives the code page's
      // default Unicode character (U+30FB for 932, '?' otherwise) for it.
      if (strict) {
        result = 0;
        return;
      }
      BYTE b = static_cast<BYTE>(*in);
      // For 932 a lead byte takes its trail byte with it and the two become one U+30FB. A single
      // bad byte, or a lead byte at the very end, becomes '?'.
      size_t skip = (cp == 932 && Is932Lead(b) && inLeft >= 2) ? 2 : 1;
      out->push_back(cp == 932 && skip == 2 ? 0x30FB : u'?');
      in += skip;
      inLeft -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  });
  return known ? result : -1;
}

// Encodes TEXT; DEF is the default character; *used set when it was needed.
// Returns 0 when STRICT and a character cannot be converted; -1 unknown page.
int EncodeText(UINT cp, const char16_t* s, size_t n, const std::string& def, bool strict, bool* used,
               std::string* out) {
  if (cp == 1252) {
    for (size_t i = 0; i < n; ++i) {
      int b = Encode1252(s[i]);
      if (b < 0) {
        if (strict) return 0;
        *used = true;
        *out += def;
        // A surrogate pair is one character, so its second half is skipped and only one default is
        // written.
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
      } else {
        out->push_back(static_cast<char>(b));
      }
    }
    return 1;
  }
  if (cp == CP_UTF8) {
    for (size_t i = 0; i < n; ++i) {
      char32_t c = s[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        // A surrogate without its partner has no UTF-8 form. When not strict it becomes U+FFFD,
        // and neither def nor used is touched.
        if (strict) return 0;
        c = 0xFFFD;
      }
      if (c < 0x80) {
        out->push_back(static_cast<char>(c));
      } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
      } else if (c < 0x10000) {
        // Three-byte example: U+20AC becomes E2 82 AC.
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
      } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
    return 1;
  }
  int result = 1;
  bool known = WithIconv(cp, false, [&](iconv_t cd) {
    std::vector<char> buf(n * 4 + 16);
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(s));
    // iconv counts bytes, so lengths and skips below are in twos per UTF-16 unit.
    size_t inLeft = n * 2;
    while (inLeft > 0) {
      char* o = buf.data();
      size_t oLeft = buf.size();
      size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
      // Appended before the result is examined, since the characters converted ahead of an error
      // must precede the default that replaces the bad one.
      out->append(buf.data(), buf.size() - oLeft);
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) continue;
      if (strict) {
        result = 0;
        return;
      }
      *used = true;
      *out += def;
      char16_t c = *reinterpret_cast<const char16_t*>(in);
      size_t skip = (c >= 0xD800 && c <= 0xDBFF && inLeft >= 4) ? 4 : 2;
      in += skip;
      inLeft -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  });
  return known ? result : -1;
}

}  // namespace

namespace plat {

std::u16string AnsiToWide(std::string_view s) {
  std::u16string out;
  // A negative result means the page was unknown and nothing was appended, so the retry starts
  // with an empty string. Bad bytes are replaced and do not fail.
  if (Decode(GetACP(), reinterpret_cast<const BYTE*>(s.data()), s.size(), false, &out) < 0)
    Decode(1252, reinterpret_cast<const BYTE*>(s.data()), s.size(), false, &out);
  return out;
}

std::string WideToAnsi(std::u16string_view s) {
  std::string out;
  bool used = false;
  // Same fallback as AnsiToWide. Characters that cannot be converted turn into '?' and the caller
  // is not told.
  if (EncodeText(GetACP(), s.data(), s.size(), "?", false, &used, &out) < 0)
    EncodeText(1252, s.data(), s.size(), "?", false, &used, &out);
  return out;
}

}  // namespace plat

extern "C" {

UINT WINAPI GetACP() { return plat::settings::AnsiCodePage(); }
// Japanese uses 932 for both roles; every other ANSI page is paired with 437.
UINT WINAPI GetOEMCP() { return GetACP() == 932 ? 932 : 437; }

BOOL WINAPI IsValidCodePage(UINT cp) {
  if (cp == 1252 || cp == CP_UTF8) return TRUE;
  // The pseudo values are refused because they name a setting and not a page. GetCPInfo resolves
  // them first and therefore accepts them.
  if (cp == CP_ACP || cp == CP_OEMCP || cp == CP_MACCP || cp == CP_THREAD_ACP) return FALSE;
  return WithIconv(cp, true, [](iconv_t) {});
}

// 932 is the one page treated as having lead bytes; for any other the answer is FALSE.
BOOL WINAPI IsDBCSLeadByteEx(UINT cp, BYTE b) { return Resolve(cp) == 932 && Is932Lead(b); }
BOOL WINAPI IsDBCSLeadByte(BYTE b) { return IsDBCSLeadByteEx(CP_ACP, b); }

BOOL WINAPI GetCPInfo(UINT cp, LPCPINFO info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  UINT real = Resolve(cp);
  if (!IsValidCodePage(real)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // LeadByte is a list of ranges closed by a zero pair, and this clearing supplies that end.
  memset(info, 0, sizeof(*info));
  info->DefaultChar[0] = '?';
  info->MaxCharSize = real == CP_UTF8 ? 4 : (real == 932 ? 2 : 1);
  if (real == 932) {
    info->LeadByte[0] = 0x81;
    info->LeadByte[1] = 0x9F;
    info->LeadByte[2] = 0xE0;
    info->LeadByte[3] = 0xFC;
  }
  return TRUE;
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbSrc, LPWSTR dst, int cchDst) {
  if (!src || cbSrc == 0 || cbSrc < -1 || cchDst < 0 || (cchDst > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UINT cp = Resolve(codePage);
  // UTF-8 accepts no flag but MB_ERR_INVALID_CHARS; for other pages extra flags are ignored.
  if (cp == CP_UTF8 && (flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS))) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // A length of -1 takes in the terminator, so "AB" is converted and counted as 3. With an
  // explicit length no terminator is added.
  size_t n = cbSrc < 0 ? strlen(src) + 1 : static_cast<size_t>(cbSrc);
  std::u16string out;
  int r = Decode(cp, reinterpret_cast<const BYTE*>(src), n, flags & MB_ERR_INVALID_CHARS, &out);
  if (r < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (r == 0) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (out.size() > INT32_MAX) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A zero-sized buffer asks for the needed length, known because the full conversion has already
  // been done.
  if (cchDst == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(cchDst)) {
    // A short buffer is filled as far as it goes, without a terminator, although the call fails.
    memcpy(dst, out.data(), cchDst * sizeof(WCHAR));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(dst, out.data(), out.size() * sizeof(WCHAR));
  return static_cast<int>(out.size());
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchSrc, LPSTR dst, int cbDst,
                               LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (!src || cchSrc == 0 || cchSrc < -1 || cbDst < 0 || (cbDst > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UINT cp = Resolve(codePage);
  if (cp == CP_UTF8 || cp == CP_UTF7) {
    // A default character has no meaning for these pages, so even asking whether one was used is
    // an error.
    if (defaultChar || usedDefaultChar) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
  }
  size_t n = cchSrc < 0 ? plat::WLen(src) + 1 : static_cast<size_t>(cchSrc);
  std::string def = "?";
  // A null or empty defaultChar leaves '?'. For 932 the default may be a two-byte character,
  // recognised by its lead byte.
  if (defaultChar && *defaultChar) {
    def.assign(1, defaultChar[0]);
    if (cp == 932 && Is932Lead(static_cast<BYTE>(defaultChar[0])) && defaultChar[1]) def += defaultChar[1];
  }
  bool used = false;
  std::string out;
  // Strictness applies to UTF-8 alone; with other pages WC_ERR_INVALID_CHARS has no effect and
  // defaults are substituted.
  bool strict = (flags & WC_ERR_INVALID_CHARS) && cp == CP_UTF8;
  int r = EncodeText(cp, src, n, def, strict, &used, &out);
  if (r < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (r == 0) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // Set before the size checks, so a length query or a short buffer also reports it.
  if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
  if (cbDst == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(cbDst)) {
    // The cut is made by bytes, so the copied part can end inside a multi-byte character.
    memcpy(dst, out.data(), cbDst);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(dst, out.data(), out.size());
  return static_cast<int>(out.size());
}

}  // extern "C"
