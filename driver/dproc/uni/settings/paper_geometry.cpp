#include "settings/paper_geometry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "model/device_options.h"
#include "model/paper_list.h"
#include "plat/kernel.h"
#include "settings/output_paper.h"
#include "settings/sheet_context.h"

INT32 g_CustomPaperSelection = -1;

bool IsRegisteredPaperId(INT32 id) {
  return (id >= 512 && id <= 521) || ((id & 0x1000) != 0 && id < kFirstRuleOptionValue);
}

bool IsCustomPaperId(INT32 id) { return id == kUserPaperId || IsRegisteredPaperId(id); }

const SheetPaperEntry* GetSheetPaperList(const BYTE* uiState, BOOL output, INT32* count) {
  if (count) *count = 0;
  if (!uiState) return nullptr;
  const BYTE* at = uiState + (output ? sheet::kUiOutPaperList : sheet::kUiInPaperList);
  const SheetPaperEntry* list = nullptr;
  INT32 n = 0;
  std::memcpy(&list, at, sizeof(list));
  std::memcpy(&n, at + sizeof(list), sizeof(n));
  if (!list || n <= 0) return nullptr;
  if (count) *count = n;
  return list;
}

const SheetPaperEntry* FindSheetPaper(const SheetPaperEntry* list, INT32 count, INT32 id) {
  for (INT32 i = 0; list && i < count && list[i].szKey[0]; ++i)
    if (list[i].nValue == id) return &list[i];
  return nullptr;
}

namespace {

void SetMargins(RECT* margins, const INT32* m) {
  if (margins) *margins = {m[0], m[1], m[2], m[3]};
}

// One lookup of the fit zoom: a size and its margins.
struct PaperBox {
  SIZE size{};
  RECT margins{};
};

bool FromBookletExtent(const OEMDEV* s, PaperBox* box) {
  HalfSheetExtent extent{};
  if (!GetBookletSheetExtent(g_pModelTable, s, nullptr, nullptr, &extent)) return false;
  INT32 m[4];
  std::memcpy(m, extent.Printable, sizeof(m));
  box->size = {extent.nWidth, extent.nLength};
  box->margins = {m[0], m[1], m[2], m[3]};
  return true;
}

bool InRange(INT32 v, WORD lo, WORD hi) { return v >= INT32(lo) && v <= INT32(hi); }

}  // namespace

int GetPaperDimensions(const void*, const OEMDEV* s, const void*, INT32 id, BOOL output, SIZE* size, RECT* margins) {
  const ModelTable* mt = g_pModelTable;
  if (IsRegisteredPaperId(id) || id == kUserPaperId) {
    if (!s || !mt) return 0;
    LONG cx, cy;
    if (id == kUserPaperId) {
      cx = output ? s->sizOutUserDefPaperMM.cx : s->sizInUserDefPaperMM.cx;
      cy = output ? s->sizOutUserDefPaperMM.cy : s->sizInUserDefPaperMM.cy;
    } else {
      cx = output ? s->sizOutPaper.cx : s->sizServerPaper.cx;
      cy = output ? s->sizOutPaper.cy : s->sizServerPaper.cy;
    }
    if (size) *size = {cx, cy};
    SetMargins(margins, mt->rcUserPaperPrintable);
    return 1;
  }
  const PaperSizeEntry* p = FindPaperRecord(mt, id);
  if (!p) return 0;
  if (size) *size = {p->nWidth, p->nLength};
  SetMargins(margins, p->rcPrintable);
  return 1;
}

int GetPaperDimensionsOfSheet(const void* page, const void*, const OEMDEV* s, INT32 id, BOOL output, SIZE* size) {
  INT32 count = 0;
  const SheetPaperEntry* list = GetSheetPaperList(GetSheetUiState(page), output, &count);
  if (!list) return 0;
  if (IsRegisteredPaperId(id)) {
    // A paper the lists do not hold is unknown: it gives no size.
    const SheetPaperEntry* e = FindSheetPaper(list, count, id);
    if (!e) return 0;
    if (size) *size = {e->nWidthUm ? e->nWidthUm : e->nWidth * 100, e->nLengthUm ? e->nLengthUm : e->nLength * 100};
    return 1;
  }
  if (id == kUserPaperId) {
    if (!s) return 0;
    const INT32 inW = output ? s->sizOutUserDefPaperIN.cx : s->sizInUserDefPaperIN.cx;
    const INT32 inL = output ? s->sizOutUserDefPaperIN.cy : s->sizInUserDefPaperIN.cy;
    const INT32 mmW = output ? s->sizOutUserDefPaperMM.cx : s->sizInUserDefPaperMM.cx;
    const INT32 mmL = output ? s->sizOutUserDefPaperMM.cy : s->sizInUserDefPaperMM.cy;
    // The inch size is exact when it agrees with the millimetre size; with
    // inches in hundredths the millimetre size always wins.
    LONG w = LONG((INT64(inW) * 254 + 5) / 10), l = LONG((INT64(inL) * 254 + 5) / 10);
    if ((w + 50) / 100 != mmW) w = mmW * 100;
    if ((l + 50) / 100 != mmL) l = mmL * 100;
    if (size) *size = {w, l};
    return 1;
  }
  const PaperSizeEntry* p = FindPaperRecord(g_pModelTable, id);
  if (!p) return 0;
  if (size) *size = {p->nWidth * 100, p->nLength * 100};
  return 1;
}

int ComputeFitZoom(const void*, const OEMDEV* s, const void*, const void*) {
  if (!s) return 100;
  PaperBox doc, out;
  if (!GetPaperDimensions(nullptr, s, nullptr, s->nPaperSize, FALSE, &doc.size, &doc.margins)) return 100;
  if (s->nOutPaperSize == kPaperSizeTwice) return 100;
  if (s->nOutPaperSize == kOutPaperAuto || s->nOutPaperSize == kUsePaperSize) {
    if (!FromBookletExtent(s, &out)) return 100;
  } else if (!FromBookletExtent(s, &out) &&
             !GetPaperDimensions(nullptr, s, nullptr, s->nOutPaperSize, TRUE, &out.size, &out.margins)) {
    return 100;
  }
  const LONG docW = doc.size.cx - doc.margins.left - doc.margins.right;
  const LONG docL = doc.size.cy - doc.margins.top - doc.margins.bottom;
  const LONG outW = out.size.cx - out.margins.left - out.margins.right;
  const LONG outL = out.size.cy - out.margins.top - out.margins.bottom;
  // A document paper without printable area cannot be fitted, nor can
  // anything be fitted onto an output paper whose margins leave none.
  if (docW <= 0 || docL <= 0 || outW <= 0 || outL <= 0) return 100;
  return std::min(MulDiv(outW, 100, docW), MulDiv(outL, 100, docL));
}

namespace {

void UserPaperSizeRange(const ModelTable* mt, bool withLarge, SIZE* minimum, SIZE* maximum) {
  *minimum = {0, 0};
  *maximum = {0, 0};
  if (!mt) return;
  LONG minW = mt->wUserPaperWidthMin, minL = mt->wUserPaperLengthMin;
  LONG maxW = mt->wUserPaperWidthMax, maxL = mt->wUserPaperLengthMax;
  auto join = [&](WORD w0, WORD w1, WORD l0, WORD l1) {
    if (!w1 || !l1) return;
    minW = std::min<LONG>(minW, w0);
    minL = std::min<LONG>(minL, l0);
    maxW = std::max<LONG>(maxW, w1);
    maxL = std::max<LONG>(maxL, l1);
  };
  if (mt->bUseLongLengthPaper)
    join(mt->wLongPaperWidthMin, mt->wLongPaperWidthMax, mt->wLongPaperLengthMin, mt->wLongPaperLengthMax);
  if (withLarge && mt->bUseLargeCustomPaper)
    join(mt->wLargePaperWidthMin, mt->wLargePaperWidthMax, mt->wLargePaperLengthMin, mt->wLargePaperLengthMax);
  // The overall limits only narrow the range, and only when the model gives them.
  if (mt->nUserPaperWidthMax > 0 && mt->nUserPaperLengthMax > 0) {
    minW = std::max<LONG>(minW, mt->nUserPaperWidthMin);
    minL = std::max<LONG>(minL, mt->nUserPaperLengthMin);
    maxW = std::min<LONG>(maxW, mt->nUserPaperWidthMax);
    maxL = std::min<LONG>(maxL, mt->nUserPaperLengthMax);
  }
  *minimum = {minW, minL};
  *maximum = {maxW, maxL};
}

}  // namespace

void GetUserPaperSizeRange(const ModelTable* mt, SIZE* minimum, SIZE* maximum) {
  UserPaperSizeRange(mt, false, minimum, maximum);
}

void GetUserPaperSizeRangeWithLarge(const ModelTable* mt, SIZE* minimum, SIZE* maximum) {
  UserPaperSizeRange(mt, true, minimum, maximum);
}

int ClassifyUserPaperSize(const ModelTable* mt, INT32 width, INT32 length) {
  if (!mt) return 0;
  if (mt->nUserPaperWidthMax > 0 && mt->nUserPaperLengthMax > 0 &&
      (width < mt->nUserPaperWidthMin || width > mt->nUserPaperWidthMax || length < mt->nUserPaperLengthMin ||
       length > mt->nUserPaperLengthMax))
    return 0;
  if (mt->bUseLongLengthPaper && InRange(width, mt->wLongPaperWidthMin, mt->wLongPaperWidthMax) &&
      InRange(length, mt->wLongPaperLengthMin, mt->wLongPaperLengthMax))
    return 2;
  const bool user = InRange(width, mt->wUserPaperWidthMin, mt->wUserPaperWidthMax) &&
                    InRange(length, mt->wUserPaperLengthMin, mt->wUserPaperLengthMax);
  if (mt->bUseLargeCustomPaper && !user && InRange(width, mt->wLargePaperWidthMin, mt->wLargePaperWidthMax) &&
      InRange(length, mt->wLargePaperLengthMin, mt->wLargePaperLengthMax))
    return 3;
  return user ? 1 : 0;
}

const char* GetSelectedMachineKey(const DevOptionArea* area) {
  const DeviceOptionEntry* options = g_pDeviceOptionTable;
  if (!area || !options) return nullptr;
  const int count = std::min(DeviceOptionCount(options), kMaxDeviceOptions);
  for (int i = 0; i < count; ++i) {
    if (!ModelNameEquals(options[i].szKey, "OpMachine")) continue;
    const INT32 selected = area->DevOptionSel[i];
    const FeatureOption* values = options[i].pValues;
    for (INT32 j = 0; values && j < 4096 && values[j].szKey[0]; ++j)
      if (j == selected) return values[j].szKey;
    return nullptr;
  }
  return nullptr;
}

// A group answers for the machine whose key is its name, compared without
// regard to case over the whole name (a group named after the start of
// another machine's key does not answer for that machine).
bool MachineGroupMatches(const MachineInfoGroup& group, const char* machine) {
  return machine && group.szName[0] && ModelNameEquals(group.szName, machine);
}

const MachineInfoItem* FindMachineItem(const MachineInfoGroup& group, const char* key) {
  for (INT32 k = 0; group.pItems && k < group.nItems; ++k)
    if (ModelNameEquals(group.pItems[k].szKey, key)) return &group.pItems[k];
  return nullptr;
}

void GetPrintableWidthByMachine(const DevOptionArea* area, const void*) {
  ModelTable* mt = g_pModelTable;
  const char* machine = GetSelectedMachineKey(area);
  if (!mt || !machine || !mt->pMachineInfo) return;
  const auto* groups = static_cast<const MachineInfoGroup*>(mt->pMachineInfo);
  for (INT32 g = 0; g < mt->nMachineInfoCount; ++g) {
    if (!MachineGroupMatches(groups[g], machine)) continue;
    if (const MachineInfoItem* item = FindMachineItem(groups[g], "PrintableWidth")) {
      mt->nPrintableWidth = INT32(std::strtol(item->szValue, nullptr, 10));
      return;
    }
  }
}

void* GetSelectedCustomPaper(HWND dialog) {
  HWND list = dialog ? GetDlgItem(dialog, kCustomPaperListBox) : nullptr;
  if (!list || g_CustomPaperSelection < 0) return nullptr;
  const LRESULT data = SendMessageW(list, LB_GETITEMDATA, WPARAM(g_CustomPaperSelection), 0);
  if (data == LB_ERR) return nullptr;
  return reinterpret_cast<void*>(data);
}
