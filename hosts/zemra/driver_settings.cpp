// The settings model's private record inside a driver DEVMODE, shared by the
// command groups that change a printer's settings (printer settings, print,
// ticket).
#include "driver_settings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "value_text.h"

namespace zemra {
namespace {

bool EqualNoCase(const char* a, const std::string& b) {
  if (std::strlen(a) != b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The capacity of a text field in characters.
size_t TextChars(const oemdev::Field& f) {
  if (f.chars) return f.chars;
  return f.type == oemdev::FieldType::Text16 ? f.width / 2 : f.width;
}

// The values a key may take beyond its type's range, for the keys whose
// meaning is fixed: switches are 0 or 1.
bool InDomain(const oemdev::Field& f, long long v) {
  const std::string key = f.key ? f.key : "";
  if (key == "nOrientation") return v == 1 || v == 2;
  if (key == "nDuplex") return v >= 1 && v <= 4;
  if (key == "nCopies") return v >= 1;
  if (key.size() > 1 && key[0] == 'b' && std::isupper(static_cast<unsigned char>(key[1]))) return v == 0 || v == 1;
  return true;
}

}  // namespace

OEMDEV* FindSettingsRecord(std::vector<BYTE>& dm) {
  if (dm.size() < sizeof(DEVMODEW)) return nullptr;
  auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
  if (size_t(d->dmSize) + d->dmDriverExtra > dm.size()) return nullptr;
  BYTE* area = dm.data() + d->dmSize;
  for (size_t at = 0; at + kOemDevSize <= d->dmDriverExtra; ++at)
    if (oemdev::HasHeader(area + at, kOemDevFrame)) return reinterpret_cast<OEMDEV*>(area + at);
  return nullptr;
}

const oemdev::Field* FindSettingKey(const std::string& key) {
  for (const auto& f : kOemDevFields)
    if (f.key && EqualNoCase(f.key, key)) return &f;
  return nullptr;
}

std::string ReadSettingField(const OEMDEV* s, const oemdev::Field& f) {
  const BYTE* p = reinterpret_cast<const BYTE*>(s) + f.offset;
  switch (f.type) {
    case oemdev::FieldType::U8: return std::to_string(unsigned(p[0]));
    case oemdev::FieldType::I8: return std::to_string(int(static_cast<int8_t>(p[0])));
    case oemdev::FieldType::U16: { uint16_t v; std::memcpy(&v, p, 2); return std::to_string(v); }
    case oemdev::FieldType::I16: { int16_t v; std::memcpy(&v, p, 2); return std::to_string(v); }
    case oemdev::FieldType::I32: { int32_t v; std::memcpy(&v, p, 4); return std::to_string(v); }
    case oemdev::FieldType::U32: { uint32_t v; std::memcpy(&v, p, 4); return std::to_string(v); }
    case oemdev::FieldType::Text8: {
      std::string t(reinterpret_cast<const char*>(p), TextChars(f));
      return t.substr(0, t.find('\0'));
    }
    case oemdev::FieldType::Text16: {
      std::u16string t(TextChars(f), u'\0');
      std::memcpy(t.data(), p, t.size() * 2);
      return Narrow(t.substr(0, t.find(u'\0')));
    }
  }
  return {};
}

bool WriteSettingField(OEMDEV* s, const oemdev::Field& f, const std::string& text, std::string* why) {
  BYTE* p = reinterpret_cast<BYTE*>(s) + f.offset;
  if (f.type == oemdev::FieldType::Text8 || f.type == oemdev::FieldType::Text16) {
    const std::u16string w = Wide(text);
    const size_t n = f.type == oemdev::FieldType::Text8 ? text.size() : w.size();
    const size_t cap = TextChars(f);
    if (n + 1 > cap) {
      *why = "is longer than " + std::to_string(cap - 1) + " characters";
      return false;
    }
    std::memset(p, 0, f.width);
    if (f.type == oemdev::FieldType::Text8) std::memcpy(p, text.data(), text.size());
    else std::memcpy(p, w.data(), w.size() * 2);
    return true;
  }
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end || errno) {
    *why = "is not a whole number";
    return false;
  }
  long long lo = 0, hi = 0;
  switch (f.type) {
    case oemdev::FieldType::U8: lo = 0, hi = 255; break;
    case oemdev::FieldType::I8: lo = -128, hi = 127; break;
    case oemdev::FieldType::U16: lo = 0, hi = 65535; break;
    case oemdev::FieldType::I16: lo = -32768, hi = 32767; break;
    case oemdev::FieldType::I32: lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max(); break;
    default: lo = 0, hi = std::numeric_limits<uint32_t>::max(); break;
  }
  if (v < lo || v > hi || !InDomain(f, v)) {
    *why = "is not a value this setting takes";
    return false;
  }
  std::memcpy(p, &v, f.width);  // little-endian: the low bytes
  return true;
}

void MirrorPublicFields(DEVMODEW* dm, const OEMDEV* s) {
  dm->dmOrientation = s->nOrientation;
  dm->dmPaperSize = s->nPaperSize;
  dm->dmPaperWidth = s->sizPaper.cx;
  dm->dmPaperLength = s->sizPaper.cy;
  dm->dmCopies = SHORT(s->nCopies);
  dm->dmDefaultSource = s->nDefaultSource;
  dm->dmPrintQuality = SHORT(s->nResoH);
  dm->dmYResolution = SHORT(s->nResoV);
  dm->dmDuplex = s->nDuplex == 1 ? 1 : s->nDuplex == 2 && dm->dmDuplex == 3 ? 3 : 2;
  dm->dmCollate = s->bCollate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
  dm->dmFields |= DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_COPIES | DM_DEFAULTSOURCE |
                  DM_PRINTQUALITY | DM_YRESOLUTION | DM_DUPLEX | DM_COLLATE;
}

}  // namespace zemra
