// UTF-8 <-> UTF-16 conversion for the platform's own use (paths, SQL text,
// messages). Invalid sequences become U+FFFD; nothing here depends on the
// ANSI code page (that is MultiByteToWideChar's job).
#pragma once

#include <string>
#include <string_view>

#include "plat/types.h"

namespace plat {

std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// Length of a null-terminated UTF-16 text; 0 for null.
inline size_t WLen(const WCHAR* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}
inline std::u16string_view WView(const WCHAR* s) { return s ? std::u16string_view(s, WLen(s)) : std::u16string_view(); }

// Case-insensitive comparison for ASCII letters, as the registry and the
// spooler compare names (keys, value names, printer and form names).
bool WEqualNoCase(std::u16string_view a, std::u16string_view b);
char16_t WFoldCase(char16_t c);

}  // namespace plat
