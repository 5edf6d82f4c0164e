#include "base/text_lines.h"

#include <algorithm>
#include <string>

namespace {

size_t Length(LPCWSTR s) { return std::char_traits<char16_t>::length(s); }

}  // namespace

void ExpandLineBreaks(LPWSTR text) {
  if (!text) return;
  for (LPWSTR p = text; *p; ++p)
    if (p[0] == u'\\' && p[1] == u'n') {
      p[0] = u' ';
      p[1] = u'\n';
      ++p;
    }
}

void AppendTextLineBounded(LPWSTR buffer, size_t capacity, LPCWSTR text) {
  if (!buffer || capacity == 0) return;
  buffer[capacity - 1] = 0;
  if (!text) text = u"";
  size_t used = Length(buffer);
  auto put = [&](LPCWSTR s, size_t n) {
    const size_t room = capacity - 1 - used;
    n = std::min(n, room);
    std::copy(s, s + n, buffer + used);
    used += n;
    buffer[used] = 0;
  };
  if (used == 0) {
    put(text, Length(text));
    return;
  }
  put(u"\r\n", 2);
  put(text, Length(text));
}
