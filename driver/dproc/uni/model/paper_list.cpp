#include "model/paper_list.h"

#include <cstring>
#include <vector>

#include "plat/kernel.h"

namespace {

INT32 At32(const BYTE* p) {
  INT32 v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

int PaperListCount(const ModelTable* mt) {
  if (!mt || !mt->pPaperSizeList) return 0;
  const auto* p = static_cast<const PaperSizeEntry*>(mt->pPaperSizeList);
  int n = 0;
  while (p[n].szKey[0]) ++n;
  return n;
}

const PaperSizeEntry* PaperListAt(const ModelTable* mt, int index) {
  if (index < 0 || index >= PaperListCount(mt)) return nullptr;
  return static_cast<const PaperSizeEntry*>(mt->pPaperSizeList) + index;
}

void ReadPaperSizeList(ModelDataFile* f, ModelTable* mt) {
  std::vector<PaperSizeEntry> list;
  WalkModelTableDisplayOrder(f, "PaperSize", [&](DWORD, DWORD offset, const ModelTableEntry& e, LPCSTR key) {
    BYTE r[884];
    // An entry without a key would end the list early; it is left out.
    if (!key[0] || !ReadModelDataRecord(f, offset, sizeof(r), r)) return true;
    PaperSizeEntry p{};
    p.cbSize = sizeof(p);
    std::strncpy(p.szKey, key, sizeof(p.szKey) - 1);
    p.nId = At32(r + 16);
    p.nIconId = 32515;
    ReadModelDataWideString(f, e.dwValue16, p.szName, 48);
    std::memcpy(p.szName2, p.szName, sizeof(p.szName));
    ReadModelDataWideString(f, DWORD(At32(r + 308)), p.szAltName, 48);
    std::memcpy(p.szAltName2, p.szAltName, sizeof(p.szAltName));
    std::memcpy(p.szText8, r + 312, sizeof(p.szText8) - 1);
    p.nWidth = At32(r + 24);
    p.nLength = At32(r + 28);
    p.nItems1 = At32(r + 40);
    if (p.nItems1) std::memcpy(p.Items1, r + 44, sizeof(p.Items1));
    p.bSwitch = At32(r + 124);
    if (p.bSwitch) std::memcpy(p.SwitchValues, r + 128, sizeof(p.SwitchValues));
    for (int i = 0; i < 3; ++i) p.Flags[i] = At32(r + 288 + 4 * i);
    if (p.Flags[0]) std::memcpy(p.rcPrintable, r + 136, sizeof(p.rcPrintable));
    if (p.Flags[1]) std::memcpy(p.Items20, r + 152, sizeof(p.Items20));
    if (p.Flags[2]) std::memcpy(p.Extra, r + 272, sizeof(p.Extra));
    std::memcpy(p.BindingSwap, r + 440, sizeof(p.BindingSwap));
    std::memcpy(p.szDoubledKey, r + 448, sizeof(p.szDoubledKey) - 1);
    std::memcpy(p.DoubledValues, r + 480, sizeof(p.DoubledValues));
    std::memcpy(p.szText8b, r + 492, sizeof(p.szText8b) - 1);
    p.bDoubled = p.szDoubledKey[0] && p.DoubledValues[0] && p.DoubledValues[1] && p.DoubledValues[2] && p.szText8b[0];
    p.nItems2 = At32(r + 620);
    if (p.nItems2) std::memcpy(p.Items2, r + 624, sizeof(p.Items2));
    std::memcpy(p.Countries, r + 696, sizeof(p.Countries));
    if (ModelNameEquals(key, "UserPaper")) {
      mt->nUserPaperWidthMin = At32(r + 24);
      mt->nUserPaperLengthMin = At32(r + 28);
      mt->nUserPaperWidthMax = At32(r + 32);
      mt->nUserPaperLengthMax = At32(r + 36);
      if (p.Flags[0]) std::memcpy(mt->rcUserPaperPrintable, r + 136, sizeof(mt->rcUserPaperPrintable));
      if (p.Flags[1]) std::memcpy(mt->UserPaperItems, r + 152, sizeof(mt->UserPaperItems));
      if (p.Flags[2]) std::memcpy(mt->UserPaperExtra, r + 272, sizeof(mt->UserPaperExtra));
    }
    list.push_back(p);
    return true;
  });
  if (list.empty()) return;
  const size_t bytes = (list.size() + 1) * sizeof(PaperSizeEntry);
  auto* out = static_cast<PaperSizeEntry*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
  if (!out) return;
  std::memcpy(out, list.data(), list.size() * sizeof(PaperSizeEntry));
  out[list.size()].cbSize = sizeof(PaperSizeEntry);
  mt->pPaperSizeList = out;
}
