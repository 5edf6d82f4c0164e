#include "inter_sheet_entry.h"

#include <cstring>
#include <string>
#include <vector>

#include "plat/kernel.h"

namespace intersheet {

int PageListHolds(const BYTE* entry, DWORD page) {
  char16_t text[kEntryPageListUnits + 1] = {};
  std::memcpy(text, entry + kEntryPageList, kEntryPageListUnits * sizeof(char16_t));
  std::u16string list(text);
  size_t at = 0;
  while (at <= list.size()) {
    size_t comma = list.find(u',', at);
    if (comma == std::u16string::npos) comma = list.size();
    const std::u16string item = list.substr(at, comma - at);
    at = comma + 1;
    // Numbers of the item and the dashes between them; blanks are ignored.
    unsigned long numbers[2] = {0, 0};
    bool have[2] = {false, false};
    int dashes = 0;
    bool bad = false;
    for (char16_t c : item) {
      if (c == u' ') continue;
      if (c == u'-') {
        if (++dashes > 1) return -1;
        continue;
      }
      if (c < u'0' || c > u'9') {
        bad = true;
        break;
      }
      unsigned long& n = numbers[dashes];
      if (n > 100000000) {  // past any page count
        bad = true;
        break;
      }
      n = n * 10 + unsigned(c - u'0');
      have[dashes] = true;
    }
    if (bad || !have[0]) continue;
    if (dashes == 0 ? page == numbers[0] : have[1] && page >= numbers[0] && page <= numbers[1]) return 1;
  }
  return 0;
}

namespace {

// Reads a value of exactly `cb` bytes; false when it is missing or of another size.
bool ReadExactValue(HKEY key, LPCWSTR name, void* data, DWORD cb) {
  DWORD size = cb, type = 0;
  return RegQueryValueExW(key, name, nullptr, &type, static_cast<BYTE*>(data), &size) == ERROR_SUCCESS && size == cb;
}

std::u16string Decimal(unsigned long v) {
  const std::string n = std::to_string(v);
  return std::u16string(n.begin(), n.end());
}

// The entries of a list and their count.
const BYTE* Entries(const BYTE* list, DWORD* count) {
  std::memcpy(count, list + kBlockCount, sizeof *count);
  const BYTE* entries = nullptr;
  std::memcpy(&entries, list + kBlockEntries, sizeof entries);
  if (!entries) *count = 0;
  return entries;
}

}  // namespace

BYTE* ReadListFromKey(HKEY key) {
  constexpr DWORD kNameUnits = kBlockNameBytes / 2;
  char16_t name[kNameUnits] = {};
  BYTE tabs[kTabSettingsSize] = {};
  DWORD count = 0;
  if (key) {
    DWORD cb = 0;
    if (RegQueryValueExW(key, u"InterSheetListName", nullptr, nullptr, nullptr, &cb) == ERROR_SUCCESS && cb) {
      std::vector<char16_t> stored(cb / 2 + 1, u'\0');
      if (RegQueryValueExW(key, u"InterSheetListName", nullptr, nullptr, reinterpret_cast<BYTE*>(stored.data()), &cb) ==
          ERROR_SUCCESS)
        lstrcpynW(name, stored.data(), int(kNameUnits));
    }
    if (!ReadExactValue(key, u"ISPageListNum", &count, sizeof count) || count > kMaxEntries) count = 0;
    if (!ReadExactValue(key, u"TabSettingData", tabs, kTabSettingsSize)) std::memset(tabs, 0, kTabSettingsSize);
  }
  auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, kBlockSize + SIZE_T(count) * kEntrySize));
  if (!block) return nullptr;
  BYTE* entries = block + kBlockSize;
  DWORD kept = 0;
  for (DWORD i = 0; key && i < count; ++i) {
    BYTE* entry = entries + SIZE_T(kept) * kEntrySize;
    const std::u16string value = u"ISPageListData" + Decimal(i + 1);
    if (!ReadExactValue(key, value.c_str(), entry, kEntrySize)) {
      std::memset(entry, 0, kEntrySize);
      break;
    }
    WORD skip = 0;
    std::memcpy(&skip, entry + kEntrySkip, sizeof skip);
    if (skip) std::memset(entry, 0, kEntrySize);
    else ++kept;
  }
  std::memcpy(block, name, kBlockNameBytes);
  std::memcpy(block + kBlockCount, &kept, sizeof kept);
  BYTE* first = kept ? entries : nullptr;
  std::memcpy(block + kBlockEntries, &first, sizeof first);
  std::memcpy(block + kBlockTabSettings, tabs, kTabSettingsSize);
  return block;
}

bool ListHasTabText(const BYTE* list) {
  if (!list) return false;
  DWORD count = 0;
  const BYTE* entries = Entries(list, &count);
  for (DWORD i = 0; i < count; ++i) {
    const BYTE* entry = entries + SIZE_T(i) * kEntrySize;
    INT32 flag = 0;
    char16_t first = 0;
    std::memcpy(&flag, entry + kEntryTabFlag, sizeof flag);
    std::memcpy(&first, entry + kEntryTabText, sizeof first);
    if (flag && first) return true;
  }
  static_assert(kEntryTabText + kEntryTabTextUnits * 2 <= kEntrySize);
  return false;
}

}  // namespace intersheet
