#include "settings/output_paper.h"

#include <cstring>

bool IsSpecialPaperId(INT32 id) {
  const WORD w = WORD(id);
  return w == WORD(kUserPaperId) || (w >= 512 && w <= 521) || (w & 0x1000);
}

const PaperSizeEntry* FindPaperRecord(const ModelTable* mt, INT32 id) {
  for (int i = 0; const PaperSizeEntry* p = PaperListAt(mt, i); ++i)
    if (p->nId == id) return p;
  return nullptr;
}

INT16 FindPaperSizeTwice(const ModelTable* mt, INT16 id) {
  if (IsSpecialPaperId(id)) return id;
  const PaperSizeEntry* paper = FindPaperRecord(mt, id);
  if (!paper) return 0;
  for (int i = 0; const PaperSizeEntry* p = PaperListAt(mt, i); ++i)
    if (p->bDoubled && ModelNameEquals(p->szDoubledKey, paper->szKey)) return INT16(p->nId);
  return 0;
}

INT16 GetEffectiveOutPaperSize(const ModelTable* mt, INT16 paper, INT16 outPaper) {
  if (outPaper == kOutPaperAuto || outPaper == kUsePaperSize) return paper;
  if (outPaper == kPaperSizeTwice) {
    const INT16 twice = FindPaperSizeTwice(mt, paper);
    return twice ? twice : paper;
  }
  return outPaper;
}

int GetOutPaperExtent(const ModelTable*, const OEMDEV* s, INT32* width, INT32* length) {
  if (!s || !width || !length) return 0;
  const INT16 id = GetEffectiveOutPaperSize(g_pModelTable, s->nPaperSize, s->nOutPaperSize);
  INT32 cx, cy;
  if ((WORD(id) & 0x1000) || (id >= 512 && id <= 521)) {
    if (id == s->nOutPaperSize) {
      cx = s->sizOutPaper.cx;
      cy = s->sizOutPaper.cy;
    } else {
      cx = s->sizServerPaper.cx;
      cy = s->sizServerPaper.cy;
    }
  } else if (id == kUserPaperId) {
    if (s->nOutPaperSize == kUserPaperId) {
      cx = s->sizOutUserDefPaperMM.cx;
      cy = s->sizOutUserDefPaperMM.cy;
    } else {
      cx = s->sizInUserDefPaperMM.cx;
      cy = s->sizInUserDefPaperMM.cy;
    }
  } else {
    // A model paper: its record's size, also for the doubled output paper.
    const PaperSizeEntry* p = FindPaperRecord(g_pModelTable, id);
    if (!p) return 0;
    *width = p->nWidth;
    *length = p->nLength;
    return 1;
  }
  if (s->nOutPaperSize == kPaperSizeTwice) {
    // The sheet that holds two such pages side by side.
    *width = cy;
    *length = 2 * cx;
  } else {
    *width = cx;
    *length = cy;
  }
  return 1;
}

int GetHalfSheetExtent(const ModelTable* mt, INT16 id, BOOL outputSize, const OEMDEV* s, const void*, const void*,
                       HalfSheetExtent* out) {
  if (out) std::memset(out, 0, sizeof(*out));
  const PaperSizeEntry* p;
  INT32 width, length;
  if (IsSpecialPaperId(id)) {
    if (!s) return 0;
    const INT32 cx = outputSize ? s->sizOutPaper.cx : s->sizPaper.cx;
    const INT32 cy = outputSize ? s->sizOutPaper.cy : s->sizPaper.cy;
    p = FindPaperRecord(mt, kUserPaperId);
    if (!p) return 0;
    width = cy / 2;
    length = cx;
  } else {
    p = FindPaperRecord(mt, id);
    if (!p || !p->bDoubled) return 0;
    width = p->DoubledValues[1];
    length = p->DoubledValues[2];
  }
  if (out) {
    out->nWidth = width;
    out->nLength = length;
    std::memcpy(out->Printable, &p->rcPrintable, sizeof(out->Printable));
  }
  return 1;
}

int GetBookletSheetExtent(const ModelTable*, const OEMDEV* s, const void*, const void*, HalfSheetExtent* out) {
  if (!s) return 0;
  const ModelTable* mt = g_pModelTable;
  const bool booklet = !(mt && mt->bBookletByDriver) && (s->nDuplex == 3 || s->nDuplex == 4);
  if (!booklet && !s->bLayout && !s->bMusenToji) return 0;
  const INT16 id = GetEffectiveOutPaperSize(mt, s->nPaperSize, s->nOutPaperSize);
  const INT16 o = s->nOutPaperSize;
  const BOOL outputSize = o != kOutPaperAuto && o != kUsePaperSize && o != kPaperSizeTwice;
  return GetHalfSheetExtent(mt, id, outputSize, s, nullptr, nullptr, out) ? 1 : 0;
}
