// zemra printer settings: a printer's document defaults, read and changed
// through DocumentPropertiesW (so through the printer's driver and its UI
// plug-in) by the settings model's own keys.
#include "printer_settings.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "oemdev.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "value_text.h"

namespace zemra {
namespace {

constexpr char kGroup[] = "printer settings";

int Usage() {
  std::fprintf(stderr, "usage: zemra printer settings <printer> [--set KEY=VALUE]... [--show]\n");
  return 2;
}

bool EqualNoCase(const char* a, const std::string& b) {
  if (std::strlen(a) != b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

const oemdev::Field* FindKey(const std::string& key) {
  for (const auto& f : kOemDevFields)
    if (f.key && EqualNoCase(f.key, key)) return &f;
  return nullptr;
}

// The private record inside a whole DEVMODE: the first place within its
// driver extra where the record's frame starts and all of it fits.
OEMDEV* FindRecord(std::vector<BYTE>& dm) {
  auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
  const size_t extra = d->dmDriverExtra;
  BYTE* area = dm.data() + d->dmSize;
  for (size_t at = 0; at + kOemDevSize <= extra; ++at)
    if (oemdev::HasHeader(area + at, kOemDevFrame)) return reinterpret_cast<OEMDEV*>(area + at);
  return nullptr;
}

std::string ReadField(const OEMDEV* s, const oemdev::Field& f) {
  const BYTE* p = reinterpret_cast<const BYTE*>(s) + f.offset;
  switch (f.type) {
    case oemdev::FieldType::U8: return std::to_string(unsigned(p[0]));
    case oemdev::FieldType::I8: return std::to_string(int(static_cast<int8_t>(p[0])));
    case oemdev::FieldType::U16: { uint16_t v; std::memcpy(&v, p, 2); return std::to_string(v); }
    case oemdev::FieldType::I16: { int16_t v; std::memcpy(&v, p, 2); return std::to_string(v); }
    case oemdev::FieldType::I32: { int32_t v; std::memcpy(&v, p, 4); return std::to_string(v); }
    case oemdev::FieldType::U32: { uint32_t v; std::memcpy(&v, p, 4); return std::to_string(v); }
    case oemdev::FieldType::Text8: {
      std::string t(reinterpret_cast<const char*>(p), f.chars);
      return t.substr(0, t.find('\0'));
    }
    case oemdev::FieldType::Text16: {
      std::u16string t(f.chars, u'\0');
      std::memcpy(t.data(), p, f.chars * 2);
      return Narrow(t.substr(0, t.find(u'\0')));
    }
  }
  return {};
}

// The values a key may take beyond its type's range, for the keys whose
// meaning is fixed: switches are 0 or 1.
bool InDomain(const oemdev::Field& f, long long v) {
  const std::string key = f.key;
  if (key == "nOrientation") return v == 1 || v == 2;
  if (key == "nDuplex") return v >= 1 && v <= 4;
  if (key == "nCopies") return v >= 1;
  if (key.size() > 1 && key[0] == 'b' && std::isupper(static_cast<unsigned char>(key[1]))) return v == 0 || v == 1;
  return true;
}

// Writes TEXT into the field; false with a reason when it does not fit the
// field's type and range.
bool WriteField(OEMDEV* s, const oemdev::Field& f, const std::string& text, std::string* why) {
  BYTE* p = reinterpret_cast<BYTE*>(s) + f.offset;
  if (f.type == oemdev::FieldType::Text8 || f.type == oemdev::FieldType::Text16) {
    const std::u16string w = Wide(text);
    const size_t n = f.type == oemdev::FieldType::Text8 ? text.size() : w.size();
    if (n + 1 > f.chars) {
      *why = "is longer than " + std::to_string(f.chars - 1) + " characters";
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

// The public fields that mirror private settings, so that the driver's
// merge keeps the private values the user set.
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
  dm->dmFields |= DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_COPIES | DM_DEFAULTSOURCE |
                  DM_PRINTQUALITY | DM_YRESOLUTION | DM_DUPLEX;
}

struct Printer {
  HANDLE h = nullptr;
  ~Printer() {
    if (h) ClosePrinter(h);
  }
};

}  // namespace

int PrinterSettings(const std::vector<std::string>& args) {
  std::string printer;
  std::vector<std::pair<std::string, std::string>> sets;
  bool show = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--show") {
      show = true;
    } else if (args[i] == "--set" && i + 1 < args.size()) {
      const std::string& kv = args[++i];
      const size_t eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) return Fail(kGroup, "--set needs KEY=VALUE, not \"" + kv + "\"");
      sets.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else if (args[i].rfind("--", 0) == 0 || !printer.empty()) {
      return Usage();
    } else {
      printer = args[i];
    }
  }
  if (printer.empty()) return Usage();
  if (sets.empty()) show = true;
  // Every key is known before anything is read or written.
  std::vector<const oemdev::Field*> fields;
  for (const auto& [k, v] : sets) {
    const oemdev::Field* f = FindKey(k);
    if (!f) return Fail(kGroup, "unknown setting \"" + k + "\" (zemra printer settings " + printer + " --show lists them)");
    fields.push_back(f);
  }
  Printer p;
  std::u16string name = Wide(printer);
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, ACCESS_MASK(sets.empty() ? PRINTER_ACCESS_USE : PRINTER_ALL_ACCESS)};
  if (!OpenPrinterW(name.data(), &p.h, &defaults))
    return Fail(kGroup, "cannot open \"" + printer + "\": " + ErrorText(GetLastError()));
  const LONG size = DocumentPropertiesW(nullptr, p.h, nullptr, nullptr, nullptr, 0);
  if (size <= 0) return Fail(kGroup, "the printer's settings could not be read: " + ErrorText(GetLastError()));
  std::vector<BYTE> dm(size_t(size), 0);
  if (DocumentPropertiesW(nullptr, p.h, nullptr, reinterpret_cast<DEVMODEW*>(dm.data()), nullptr, DM_OUT_BUFFER) != IDOK)
    return Fail(kGroup, "the printer's settings could not be read: " + ErrorText(GetLastError()));
  OEMDEV* s = FindRecord(dm);
  if (!s) return Fail(kGroup, "the printer's driver keeps no settings of this model");
  if (!sets.empty()) {
    for (size_t i = 0; i < sets.size(); ++i) {
      std::string why;
      if (!WriteField(s, *fields[i], sets[i].second, &why))
        return Fail(kGroup, "\"" + sets[i].second + "\" for " + fields[i]->key + " " + why + "; nothing was stored");
    }
    s->dwChecksum = ComputeSettingsChecksum(s);
    MirrorPublicFields(reinterpret_cast<DEVMODEW*>(dm.data()), s);
    // The driver merges the changed settings; what it does not keep is refused.
    std::vector<BYTE> merged(dm.size(), 0);
    if (DocumentPropertiesW(nullptr, p.h, nullptr, reinterpret_cast<DEVMODEW*>(merged.data()),
                            reinterpret_cast<DEVMODEW*>(dm.data()), DM_IN_BUFFER | DM_OUT_BUFFER) != IDOK)
      return Fail(kGroup, "the driver refused the settings: " + ErrorText(GetLastError()));
    OEMDEV* m = FindRecord(merged);
    if (!m) return Fail(kGroup, "the driver answered no settings of this model; nothing was stored");
    for (size_t i = 0; i < sets.size(); ++i) {
      const std::string want = ReadField(s, *fields[i]), got = ReadField(m, *fields[i]);
      if (want != got)
        return Fail(kGroup, "the driver does not take " + std::string(fields[i]->key) + "=" + sets[i].second +
                                " (it keeps " + got + "); nothing was stored");
    }
    PRINTER_INFO_8W pi{reinterpret_cast<DEVMODEW*>(merged.data())};
    if (!SetPrinterW(p.h, 8, reinterpret_cast<LPBYTE>(&pi), 0))
      return Fail(kGroup, "cannot store the settings: " + ErrorText(GetLastError()));
    dm = std::move(merged);
    s = FindRecord(dm);
    std::printf("stored %zu setting%s of \"%s\"\n", sets.size(), sets.size() == 1 ? "" : "s", printer.c_str());
  }
  if (show) {
    for (const auto& f : kOemDevFields)
      if (f.key) std::printf("%s=%s\n", f.key, ReadField(s, f).c_str());
  }
  return 0;
}

}  // namespace zemra
