/*
 * Turns UTF-8 text into a form that can stand between the quotes of a PJL value. The input is
 * validated first, then filtered byte by byte, and for the ANSI form converted through UTF-16; a
 * failure at any stage leaves the output empty.
 */
#include "pjl_text.h"

#include <vector>

#include "plat/kernel.h"

namespace {

// Empty text is valid here, though the conversion call itself fails on a zero length.
bool ValidUtf8(std::string_view s) {
  std::vector<WCHAR> wide(s.size() + 1);
  if (s.empty()) return true;
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), wide.data(),
                             static_cast<int>(wide.size())) > 0;
}

}  // namespace

bool PjlUserText(std::string_view text, bool utf8, std::string* out) {
  // The text must not point into *out, which is emptied before it is read.
  out->clear();
  if (!ValidUtf8(text)) return false;
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    // The bytes of a multi-byte UTF-8 character are all 0x80 or above, so this filter cannot split
    // one.
    if (b < 0x20 || b == 0x7F || b == '"') continue;
    kept.push_back(c);
  }
  if (utf8 || kept.empty()) {
    *out = std::move(kept);
    return true;
  }
  std::vector<WCHAR> wide(kept.size() + 1);
  const int n = MultiByteToWideChar(CP_UTF8, 0, kept.data(), static_cast<int>(kept.size()), wide.data(), static_cast<int>(wide.size()));
  if (n <= 0) return false;
  std::string ansi(static_cast<size_t>(n) * 2 + 1, '\0');
  BOOL usedDefault = FALSE;
  const int m = WideCharToMultiByte(CP_ACP, 0, wide.data(), n, ansi.data(), static_cast<int>(ansi.size()), nullptr, &usedDefault);
  if (m <= 0 || usedDefault) return false;
  ansi.resize(static_cast<size_t>(m));
  // A C1 control of the code page never reaches the device either.
  std::string clean;
  for (char c : ansi)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && c != '"') clean.push_back(c);
  *out = std::move(clean);
  return true;
}
