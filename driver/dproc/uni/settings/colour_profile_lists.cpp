/*
 * Stores and reads per-user lists of colour profiles in the registry, and turns a record into
 * display text. Reading and writing share the key path built by KeyOf and the value names from
 * NamesOf, so both sides must change together. A list is a count value plus numbered binary
 * values, and the count alone decides how many of those are read. The text functions take the
 * location's name from the loaded model table.
 */
#include "settings/colour_profile_lists.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/vendor_name.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "settings/user_key.h"

namespace {

struct ListNames {
  const char16_t* subkey;
  const char16_t* count;
  const char16_t* entry;  // followed by the entry's number from 0
};

// The number is appended without padding, so the fourth RGB source entry is the value RGBSc3.
ListNames NamesOf(ColourProfileKind kind) {
  switch (kind) {
    case ColourProfileKind::RgbSource: return {u"RGB Source Profiles", u"RGBScNum", u"RGBSc"};
    case ColourProfileKind::Simulation: return {u"Simulation Profiles", u"ICCSmNum", u"ICCSm"};
    default: return {u"Destination Profiles", u"DESTiNum", u"DESTi"};
  }
}

std::u16string Number(UINT32 n) {
  const std::string d = std::to_string(n);
  return std::u16string(d.begin(), d.end());
}

// "Software\<maker>\<driver>\<printer>\Printer Resident\<list>\", the
// printer's leading backslashes removed (further ones make subkeys).
std::u16string KeyOf(ColourProfileKind kind, HANDLE printer) {
  WCHAR driver[260] = {}, name[260] = {};
  GetPrinterDriverName(printer, driver, nullptr);
  ReadPrinterName(printer, name, 260);
  std::u16string p = name;
  // \\srv\Office becomes srv\Office, which puts the printer one key deeper, under srv. A name made
  // only of backslashes becomes empty.
  p.erase(0, p.find_first_not_of(u'\\') == std::u16string::npos ? p.size() : p.find_first_not_of(u'\\'));
  return u"Software\\" + std::u16string(g_szVendorName) + u"\\" + driver + u"\\" + p + u"\\Printer Resident\\" +
         NamesOf(kind).subkey + u"\\";
}

}  // namespace

DWORD ReadColourProfileList(ColourProfileKind kind, HANDLE printer, BYTE** list, UINT32* count) {
  if (!list || !count) return ERROR_INVALID_PARAMETER;
  *list = static_cast<BYTE*>(LocalAlloc(LPTR, kColourProfileListBytes));
  if (!*list) return 0;
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyExW(HKEY_CURRENT_USER, KeyOf(kind, printer).c_str(), 0, KEY_READ, &key);
  // From here on the caller has a buffer to free, even when an error code comes back.
  if (opened != ERROR_SUCCESS) return DWORD(opened);
  const ListNames names = NamesOf(kind);
  DWORD stored = 0, type = 0, bytes = sizeof stored;
  if (RegQueryValueExW(key, names.count, nullptr, &type, reinterpret_cast<BYTE*>(&stored), &bytes) == ERROR_SUCCESS &&
      bytes == sizeof stored) {
    // Checked before any copy: 12 records of 172 bytes fill the 2064-byte buffer, so a 13th would
    // be written past its end.
    if (stored > kColourProfileListCapacity) {
      RegCloseKey(key);
      return ERROR_INVALID_DATA;
    }
    *count = stored;
    for (UINT32 n = 0; n < stored; ++n) {
      // An entry that does not read (missing, or longer than a record)
      // stays zeroed; a shorter one fills the record as far as it goes.
      BYTE record[kColourProfileRecordBytes] = {};
      // Set again for each entry, because the query overwrites it with the size it found.
      DWORD got = sizeof record;
      if (RegQueryValueExW(key, (names.entry + Number(n)).c_str(), nullptr, &type, record, &got) == ERROR_SUCCESS)
        std::memcpy(*list + size_t(n) * kColourProfileRecordBytes, record, std::min<DWORD>(got, sizeof record));
    }
  }
  return DWORD(RegCloseKey(key));
}

DWORD WriteColourProfileList(ColourProfileKind kind, HANDLE printer, const BYTE* records, UINT32 count) {
  if (!records && count) return ERROR_INVALID_PARAMETER;
  if (count > kColourProfileListCapacity) count = kColourProfileListCapacity;
  HKEY key = nullptr;
  const LONG made = RegCreateKeyExW(HKEY_CURRENT_USER, KeyOf(kind, printer).c_str(), 0, nullptr, 0,
                                    KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key, nullptr);
  if (made != ERROR_SUCCESS) return DWORD(made);
  const ListNames names = NamesOf(kind);
  const DWORD stored = count;
  // The count goes first. After a shorter write, old entries stay in the registry above the new
  // count and are simply no longer read.
  DWORD result = DWORD(RegSetValueExW(key, names.count, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stored), 4));
  for (UINT32 n = 0; result == ERROR_SUCCESS && n < count; ++n)
    result = DWORD(RegSetValueExW(key, (names.entry + Number(n)).c_str(), 0, REG_BINARY,
                                  records + size_t(n) * kColourProfileRecordBytes, kColourProfileRecordBytes));
  const LONG closed = RegCloseKey(key);
  // A failed value write takes precedence over the result of closing the key.
  return result != ERROR_SUCCESS ? result : DWORD(closed);
}

void GetProfileLocationText(UINT32 location, LPWSTR out) {
  if (!out) return;
  // Emptied first, so a missing table or an unmatched location leaves an empty text.
  out[0] = 0;
  const void* list = g_pModelTable ? g_pModelTable->pProfLocationList : nullptr;
  for (int i = 0, n = OptionListCount(list); i < n; ++i) {
    const auto* row = OptionAt<TextOption272>(list, i);
    if (UINT32(row->nValue) != location) continue;
    // The zeroed copy supplies a terminator when the name fills its whole field.
    WCHAR name[49] = {};
    std::memcpy(name, static_cast<const void*>(row->szName), sizeof row->szName);
    lstrcpynW(out, name, int(kColourProfileTextUnits));
    return;
  }
}

BOOL FormatColorProfileText(const BYTE* record, LPWSTR out) {
  if (!record || !out) return 0;
  // The record's texts, each up to its terminator within its 41 characters.
  auto text = [&](size_t at) {
    std::u16string t;
    // Stops after 41 characters even without a terminator, so a full text does not run into the
    // next field. The bytes are copied out because the record need not be aligned.
    for (size_t i = 0; i < 41; ++i) {
      WCHAR c;
      std::memcpy(&c, record + at + 2 * i, 2);
      if (!c) break;
      t += c;
    }
    return t;
  };
  UINT32 location = 0;
  // Two texts of 41 characters take 82 bytes each, at 0 and 82, so the location number follows at
  // 164.
  std::memcpy(&location, record + 164, 4);
  WCHAR place[kColourProfileTextUnits] = {};
  GetProfileLocationText(location, place);
  // The text at 0 is the profile name and the one at 82 the file name: "sRGB" and "a.icc" at a
  // place called Disk give "a.icc (sRGB) Disk". With an unknown location the text ends in a space.
  const std::u16string profile = text(0);
  const std::u16string shown =
      profile.empty() ? text(82) + u" " + place : text(82) + u" (" + profile + u") " + place;
  lstrcpynW(out, shown.c_str(), int(kColourProfileTextUnits));
  return 1;
}
