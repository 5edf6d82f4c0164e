/*
 * Builds the model's list of fax cover sizes from its data file and hands out single entries. The
 * reader walks the same table twice: first to turn the "Count" and "Order" items into display
 * positions, then, once the new list is filled from the built-in sizes, to add display texts and
 * matching papers by entry name. The list belongs to the model table, and a later read replaces
 * it.
 */
#include "fax/cover_sizes.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "model/paper_list.h"
#include "plat/kernel.h"

namespace {

// The paper code is only a starting value: a matching paper of the model overrides it.
struct BuiltinCoverSize {
  const char* name;
  INT32 index;
  INT16 paperCode;
};
constexpr BuiltinCoverSize kBuiltin[] = {
    {"FcsMatchOutputSize", 0, 0}, {"FcsA4Portrait", 1, 9},      {"FcsA5Portrait", 2, 11},
    {"FcsB4Portrait", 3, 12},     {"FcsB5Portrait", 4, 13},     {"FcsLetterPortrait", 5, 1},
    {"Fcs11x17Portrait", 6, 17},  {"Fcs8KPortrait", 7, 281},    {"Fcs16KPortrait", 8, 279},
};
constexpr int kBuiltinCount = int(std::size(kBuiltin));
constexpr char kTable[] = "FcsCoverSize";
// The paper key of a size's item: an 8-bit text behind the item's head.
constexpr DWORD kItemPaperKey = 16;

// Copies at most 31 characters; the zero fill leaves the terminator.
void CopyKey(CHAR (&dst)[32], const char* src) {
  std::memset(dst, 0, sizeof dst);
  std::memcpy(dst, src, strnlen(src, sizeof dst - 1));
}

// The 8-bit value text of an item (its dword at 4), empty when it has none.
std::string ItemText(ModelDataFile* f, const ModelTableEntry& e) {
  CHAR text[kModelMaxText8 + 1] = {};
  if (!e.dwValue8 || !ReadModelDataString(f, e.dwValue8, text, sizeof text)) return {};
  return text;
}

}  // namespace

// Null covers a missing list, an index out of range and an unused slot, which is recognised by its
// empty name.
const CoverSizeEntry* CoverSizeAt(const ModelTable* mt, int i) {
  if (!mt || !mt->pFcsCoverSizeList || i < 0 || i >= kCoverSizeEntries) return nullptr;
  const auto* e = static_cast<const CoverSizeEntry*>(mt->pFcsCoverSizeList) + i;
  return e->szName[0] ? e : nullptr;
}

void ReadFcsCoverSizeList(ModelDataFile* f, ModelTable* mt) {
  if (!mt) return;
  // Display positions of the built-in sizes, counting from 1; 0 for none.
  int position[kBuiltinCount] = {};
  // While this is negative, "Order" is skipped.
  int expected = -1;  // names "Order" may give; "Count" must come first
  WalkModelTableChain(f, kTable, [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    if (ModelNameEquals(key, "Count")) {
      expected = ParseDecimalInt(ItemText(f, e).c_str());
    } else if (ModelNameEquals(key, "Order") && expected >= 0) {
      const std::string order = ItemText(f, e);
      // At most `expected` names; only a built-in name takes the next
      // position, and a name mentioned again takes a new one.
      int names = 0, next = 0;
      size_t at = 0;
      // An unknown name uses up the count but takes no position. With a count of 2,
      // "FcsA5Portrait,Other,FcsA4Portrait" gives A5 position 1 and never reaches A4. Empty names
      // between commas are not counted.
      while (at <= order.size() && names < expected) {
        size_t comma = order.find(',', at);
        if (comma == std::string::npos) comma = order.size();
        const std::string name = order.substr(at, comma - at);
        at = comma + 1;
        if (name.empty()) continue;
        ++names;
        for (int i = 0; i < kBuiltinCount; ++i)
          if (ModelNameEquals(name.c_str(), kBuiltin[i].name)) {
            position[i] = ++next;
            break;
          }
      }
    }
    return true;
  });

  auto* list = static_cast<CoverSizeEntry*>(
      HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kCoverSizeEntries * sizeof(CoverSizeEntry)));
  // The old list is freed only after this check, so a failed allocation leaves it in place.
  if (!list) return;
  if (mt->pFcsCoverSizeList) HeapFree(GetProcessHeap(), 0, mt->pFcsCoverSizeList);
  mt->pFcsCoverSizeList = list;
  // Position p fills slot p - 1, while nIndex keeps the built-in number whatever the display
  // order. Positions beyond the list's capacity are dropped.
  for (int p = 1; p <= kCoverSizeEntries; ++p) {
    for (int i = 0; i < kBuiltinCount; ++i) {
      if (position[i] != p) continue;
      CoverSizeEntry& e = list[p - 1];
      e.cbSize = sizeof(CoverSizeEntry);
      CopyKey(e.szName, kBuiltin[i].name);
      e.nIndex = kBuiltin[i].index;
      e.nTextNumber = kNoTextNumber;
      e.nPaperCode = kBuiltin[i].paperCode;
    }
  }

  // Display texts and the papers of the model that match.
  WalkModelTableChain(f, kTable, [&](DWORD, DWORD offset, const ModelTableEntry& item, LPCSTR key) {
    for (CoverSizeEntry* e = list; e < list + kCoverSizeEntries && e->szName[0]; ++e) {
      if (!ModelNameEquals(key, e->szName)) continue;
      // The extra byte terminates a key that fills all 32 bytes.
      CHAR paperKey[33] = {};
      if (ReadModelDataRecord(f, offset + kItemPaperKey, 32, paperKey) && paperKey[0]) {
        // Papers are looked up in the model table, so its paper list has to be there already; the
        // first exact, case-sensitive match wins.
        for (int i = 0; const PaperSizeEntry* paper = PaperListAt(mt, i); ++i) {
          CHAR k[33] = {};
          std::memcpy(k, paper->szKey, 32);
          if (std::strcmp(k, paperKey) != 0) continue;
          CopyKey(e->szPaperKey, k);
          e->nPaperCode = INT16(paper->nId);
          break;
        }
      }
      WCHAR text[kModelMaxText16 + 1] = {};
      if (item.dwValue16 && ReadModelDataWideString(f, item.dwValue16, text, kModelMaxText16 + 1)) {
        std::memset(e->szDisplay, 0, sizeof e->szDisplay);
        // The length is in 16-bit units, hence the doubling for bytes.
        std::memcpy(e->szDisplay, text, std::min<size_t>(47, std::char_traits<char16_t>::length(text)) * 2);
      }
    }
    return true;
  });
}
