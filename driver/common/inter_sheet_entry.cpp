#include "inter_sheet_entry.h"

#include <cstring>
#include <string>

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

}  // namespace intersheet
