// URL splitting: scheme, user, password, host, port, path and extra
// information, with the buffer rules of the internet library.
#include <cstring>
#include <string>
#include <string_view>

#include "core/text.h"
#include "plat/kernel.h"
#include "plat/wininet.h"

namespace {

struct Part {
  size_t pos = 0;
  size_t len = 0;
};

struct Cracked {
  Part scheme, user, password, host, path, extra;
  INTERNET_SCHEME nScheme = INTERNET_SCHEME_UNKNOWN;
  INTERNET_PORT port = 0;
};

bool IsAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

INTERNET_SCHEME SchemeOf(std::u16string_view s, INTERNET_PORT* port) {
  struct Known {
    const char16_t* name;
    INTERNET_SCHEME scheme;
    INTERNET_PORT port;
  };
  static const Known kKnown[] = {
      {u"ftp", INTERNET_SCHEME_FTP, INTERNET_DEFAULT_FTP_PORT},
      {u"gopher", INTERNET_SCHEME_GOPHER, INTERNET_DEFAULT_GOPHER_PORT},
      {u"http", INTERNET_SCHEME_HTTP, INTERNET_DEFAULT_HTTP_PORT},
      {u"https", INTERNET_SCHEME_HTTPS, INTERNET_DEFAULT_HTTPS_PORT},
      {u"file", INTERNET_SCHEME_FILE, 0},
      {u"news", INTERNET_SCHEME_NEWS, 0},
      {u"mailto", INTERNET_SCHEME_MAILTO, 0},
      {u"socks", INTERNET_SCHEME_SOCKS, 0},
      {u"javascript", INTERNET_SCHEME_JAVASCRIPT, 0},
      {u"vbscript", INTERNET_SCHEME_VBSCRIPT, 0},
      {u"res", INTERNET_SCHEME_RES, 0},
  };
  for (const Known& k : kKnown)
    if (plat::WEqualNoCase(s, k.name)) {
      *port = k.port;
      return k.scheme;
    }
  *port = 0;
  return INTERNET_SCHEME_UNKNOWN;
}

// Splits U into its parts; answers 0 or the error code.
DWORD Crack(std::u16string_view u, Cracked* c) {
  // Scheme: a letter, then letters, digits, '+', '-', '.', ended by ':'.
  size_t i = 0;
  if (u.empty() || !IsAlpha(u[0])) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
  while (i < u.size() && (IsAlpha(u[i]) || IsDigit(u[i]) || u[i] == u'+' || u[i] == u'-' || u[i] == u'.')) ++i;
  if (i >= u.size() || u[i] != u':') return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
  c->scheme = {0, i};
  c->nScheme = SchemeOf(u.substr(0, i), &c->port);
  ++i;
  bool hierarchical = u.substr(i, 2) == u"//";
  if (hierarchical) {
    i += 2;
    size_t end = i;
    while (end < u.size() && u[end] != u'/' && u[end] != u'?' && u[end] != u'#' && u[end] != u'\\') ++end;
    std::u16string_view auth = u.substr(i, end - i);
    size_t at = auth.rfind(u'@');
    size_t hostStart = i;
    if (at != std::u16string_view::npos) {
      size_t colon = auth.substr(0, at).find(u':');
      if (colon == std::u16string_view::npos) {
        c->user = {i, at};
      } else {
        c->user = {i, colon};
        c->password = {i + colon + 1, at - colon - 1};
      }
      hostStart = i + at + 1;
    }
    size_t portColon = std::u16string_view::npos;
    if (hostStart < end && u[hostStart] == u'[') {
      // An IPv6 literal: the host is inside the brackets.
      size_t close = u.find(u']', hostStart);
      if (close == std::u16string_view::npos || close >= end || close == hostStart + 1)
        return ERROR_INTERNET_INVALID_URL;
      c->host = {hostStart + 1, close - hostStart - 1};
      if (close + 1 < end) {
        if (u[close + 1] != u':') return ERROR_INTERNET_INVALID_URL;
        portColon = close + 1;
      }
    } else {
      size_t colon = u.substr(hostStart, end - hostStart).find(u':');
      if (colon == std::u16string_view::npos) {
        c->host = {hostStart, end - hostStart};
      } else {
        c->host = {hostStart, colon};
        portColon = hostStart + colon;
      }
      for (size_t k = c->host.pos; k < c->host.pos + c->host.len; ++k)
        if (u[k] == u'[' || u[k] == u']' || u[k] == u' ' || u[k] < 0x20) return ERROR_INTERNET_INVALID_URL;
    }
    if (portColon != std::u16string_view::npos) {
      size_t p = portColon + 1;
      if (p >= end) return ERROR_INTERNET_INVALID_URL;
      unsigned long v = 0;
      for (; p < end; ++p) {
        if (!IsDigit(u[p])) return ERROR_INTERNET_INVALID_URL;
        v = v * 10 + static_cast<unsigned long>(u[p] - u'0');
        if (v > 65535) return ERROR_INTERNET_INVALID_URL;
      }
      c->port = static_cast<INTERNET_PORT>(v);
    }
    bool needsHost = c->nScheme == INTERNET_SCHEME_HTTP || c->nScheme == INTERNET_SCHEME_HTTPS ||
                     c->nScheme == INTERNET_SCHEME_FTP || c->nScheme == INTERNET_SCHEME_GOPHER;
    if (needsHost && c->host.len == 0) return ERROR_INTERNET_INVALID_URL;
    i = end;
  }
  // Path up to '?' or '#', the rest is extra information.
  size_t q = i;
  while (q < u.size() && u[q] != u'?' && u[q] != u'#') ++q;
  c->path = {i, q - i};
  c->extra = {q, u.size() - q};
  return 0;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Turns %xx escapes back into characters: runs of escaped bytes that form
// UTF-8 become those characters, other escaped bytes stand for themselves.
// An incomplete escape stays as it is.
std::u16string Decode(std::u16string_view s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != u'%' || i + 2 >= s.size() || HexValue(s[i + 1]) < 0 || HexValue(s[i + 2]) < 0) {
      out.push_back(s[i++]);
      continue;
    }
    std::string bytes;
    while (i + 2 < s.size() && s[i] == u'%' && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
      i += 3;
    }
    std::u16string w = plat::Utf8ToUtf16(bytes);
    if (w.find(u'\xFFFD') != std::u16string::npos) {
      for (char b : bytes) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(b)));
    } else {
      out += w;
    }
  }
  return out;
}

// Applies the buffer rules to one part; false with the error set when a
// buffer is too small.
bool Deliver(LPCWSTR url, std::u16string_view u, Part p, bool decode, LPWSTR* ptr, DWORD* len) {
  if (*len == 0) return true;
  if (!*ptr) {
    *ptr = const_cast<LPWSTR>(url) + p.pos;
    *len = static_cast<DWORD>(p.len);
    return true;
  }
  std::u16string text(u.substr(p.pos, p.len));
  if (decode) text = Decode(text);
  if (text.size() + 1 > *len) {
    *len = static_cast<DWORD>(text.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::memcpy(*ptr, text.data(), text.size() * sizeof(WCHAR));
  (*ptr)[text.size()] = 0;
  *len = static_cast<DWORD>(text.size());
  return true;
}

}  // namespace

extern "C" {

BOOL WINAPI InternetCrackUrlW(LPCWSTR url, DWORD length, DWORD flags, LPURL_COMPONENTSW uc) {
  if (!url || !uc || uc->dwStructSize != sizeof(URL_COMPONENTSW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string_view u = length ? std::u16string_view(url, length) : plat::WView(url);
  Cracked c;
  if (DWORD err = Crack(u, &c)) {
    SetLastError(err);
    return FALSE;
  }
  bool decode = (flags & (ICU_DECODE | ICU_ESCAPE)) != 0;
  uc->nScheme = c.nScheme;
  uc->nPort = c.port;
  bool ok = Deliver(url, u, c.scheme, false, &uc->lpszScheme, &uc->dwSchemeLength);
  ok = Deliver(url, u, c.host, decode, &uc->lpszHostName, &uc->dwHostNameLength) && ok;
  ok = Deliver(url, u, c.user, decode, &uc->lpszUserName, &uc->dwUserNameLength) && ok;
  ok = Deliver(url, u, c.password, decode, &uc->lpszPassword, &uc->dwPasswordLength) && ok;
  ok = Deliver(url, u, c.path, decode, &uc->lpszUrlPath, &uc->dwUrlPathLength) && ok;
  ok = Deliver(url, u, c.extra, decode, &uc->lpszExtraInfo, &uc->dwExtraInfoLength) && ok;
  if (!ok) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
