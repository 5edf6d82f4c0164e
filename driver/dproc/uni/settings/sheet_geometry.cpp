#include "settings/sheet_geometry.h"

#include "model/paper_list.h"

namespace {

bool BookletByDriver(const ModelTable* mt) { return mt && mt->bBookletByDriver; }

}  // namespace

// In 64 bits: a value from the model data may be far outside a paper size.
int EffectiveNup(const OEMDEV* s) {
  const int n = s->bNup ? s->nNup : 0;
  return n >= 7 && n <= 9 ? 0 : n;
}

BYTE GetSheetOrientation(const ModelTable* mt, INT16 orientation, const OEMDEV* s) {
  if ((s->nDuplex == 3 || s->nDuplex == 4) && BookletByDriver(mt)) return orientation == 1 ? 2 : 1;
  const int n = EffectiveNup(s);
  BYTE r;
  if (n == 1 || n == 3) {
    r = orientation == 1 ? 2 : 1;
  } else if (n == 0 || n == 2 || n == 4 || n == 5) {
    r = orientation == 1 ? 1 : 2;
  } else {
    return BYTE(orientation);
  }
  const bool poster = s->bNup && s->nNup >= 7 && s->nNup <= 9;
  if (s->bLayout && !poster) r = r == 1 ? 2 : 1;
  return r;
}

BYTE GetDefaultBindingEdge(const ModelTable* mt, INT16 paper, BYTE sheet, const OEMDEV* s) {
  const WORD id = WORD(paper);
  if ((id & 0x1000) || WORD(id - 512) <= 9) paper = 256;
  if ((s->nDuplex == 3 || s->nDuplex == 4) && !BookletByDriver(mt)) return sheet == 1 ? kLeftBinding : kTopBinding;
  for (int i = 0; const PaperSizeEntry* p = PaperListAt(mt, i); ++i) {
    if (p->nId != INT32(paper)) continue;
    if (!p->BindingSwap[0]) return sheet == 1 ? kLeftBinding : kTopBinding;
    return sheet == 1 ? kTopBinding : kLeftBinding;
  }
  return kLeftBinding;
}

BYTE GetBindingEdge(const ModelTable* mt, INT16 orientation, const OEMDEV* s) {
  if (s->nBinding != kAutoBinding) return s->nBinding;
  const BYTE sheet = GetSheetOrientation(mt, orientation, s);
  const INT16 paper = GetEffectiveOutPaperSize(mt, s->nPaperSize, s->nOutPaperSize);
  return GetDefaultBindingEdge(mt, paper, sheet, s);
}

int IsDuplexNoTumble(const ModelTable* mt, INT16 orientation, const OEMDEV* s) {
  const BYTE sheet = GetSheetOrientation(mt, orientation, s);
  const BYTE edge = GetBindingEdge(mt, orientation, s);
  switch (edge) {
    case 0: case 1: case 2: case 3: case 10: case 12:
      return 1;
    case 15: case 16:
      return sheet == 1 ? 1 : 0;
    case 17:
      return sheet != 1 ? 1 : 0;
    default:
      return 0;
  }
}

INT16 GetMediaTypeOfTray(const void*, INT32 source, const OEMDEV* s) {
  if (source == kSameAsBodySource) source = s->nDefaultSource;
  if (source == kAutoTraySource)
    return g_pModelTable && g_pModelTable->bMediaTypeDetail ? s->PTInfoAuto.nPaperType2 : s->nMediaType;
  for (int i = 0; i < 10; ++i)
    if (s->PTInfoEach[i].nValue == source) return s->PTInfoEach[i].nPaperType2;
  return 0;
}

BYTE GetTraySlotIndex(const void*, INT32 source, const OEMDEV* s) {
  if (source == kAutoTraySource) return 10;
  for (int i = 0; i < 10; ++i)
    if (s->PTInfoEach[i].nValue == source) return BYTE(i);
  return 10;
}

int IsSheetLandscape(const OEMDEV* s) {
  const int n = EffectiveNup(s);
  const bool rot = n == 1 || n == 3;
  const bool plain = n == 0 || n == 2 || n == 4 || n == 5;
  if (!rot && !plain) return -1;
  if (s->nOrientation == 1) return rot ? 1 : 0;
  return rot ? 0 : 1;
}
