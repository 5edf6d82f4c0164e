// Quoting rules of the wrbc text form, shared by the compiler (tools/wrbc)
// and by the dump of `zemra model dump`, so that what the dump prints the
// compiler reads back to the same bytes.
//
// 8-bit texts of the data files are in code page 1252; the text form is
// UTF-8. Inside double quotes:
//   \"  a quote        \\  a backslash
//   \xHH               one raw byte (8-bit text) or one raw UTF-16 unit
//   \u{HHHH}           one code point (or, for U+D800..U+DFFF, one raw unit)
// Any other backslash stands for itself, so a line break written as the two
// characters backslash and n (the convention of model messages) is written
// as \n.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace wrbtext {

// Code page 1252, bytes 0x80..0x9F; 0 marks a byte that has no character.
inline constexpr char32_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

inline char32_t Cp1252ToUnicode(uint8_t b) {
  if (b >= 0x80 && b < 0xA0) return kCp1252High[b - 0x80];
  return b;
}

inline std::optional<uint8_t> UnicodeToCp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] && kCp1252High[i] == c) return static_cast<uint8_t>(0x80 + i);
  return std::nullopt;
}

inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

inline const char* Hex2(unsigned v) {
  static thread_local char buf[8];
  static const char d[] = "0123456789ABCDEF";
  buf[0] = d[(v >> 4) & 15];
  buf[1] = d[v & 15];
  buf[2] = 0;
  return buf;
}

// A backslash is escaped only where the compiler would otherwise read an
// escape: before ", \, x or u, and at the end of the text.
inline void AppendBackslash(std::string& out, bool escape) { out += escape ? "\\\\" : "\\"; }

// Quotes an 8-bit text (code page 1252) for the text form.
inline std::string Quote8(const std::string& bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    char next = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    if (b == '"') {
      out += "\\\"";
    } else if (b == '\\') {
      AppendBackslash(out, next == 0 || next == '"' || next == '\\' || next == 'x' || next == 'u');
    } else if (b < 0x20 || b == 0x7F || Cp1252ToUnicode(b) == 0) {
      out += "\\x";
      out += Hex2(b);
    } else {
      AppendUtf8(out, Cp1252ToUnicode(b));
    }
  }
  return out + "\"";
}

// Quotes a UTF-16 text for the text form.
inline std::string Quote16(const std::u16string& units) {
  std::string out = "\"";
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    char16_t next = i + 1 < units.size() ? units[i + 1] : 0;
    if (u == '"') {
      out += "\\\"";
    } else if (u == '\\') {
      AppendBackslash(out, next == 0 || next == '"' || next == '\\' || next == 'x' || next == 'u');
    } else if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += Hex2(u);
    } else if (u >= 0xD800 && u <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(next) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%X}", unsigned(u));
      out += buf;
    } else {
      AppendUtf8(out, u);
    }
  }
  return out + "\"";
}

}  // namespace wrbtext
