// The watermark size check per resolution: the watermark text is measured
// at every resolution the model offers, from its own size downwards, until
// the pattern check passes; the first resolution in force whose size had to
// shrink gives the note that the constraint engine shows beside the
// watermark.
#include <algorithm>
#include <cstring>

#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "pages/pages.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "settings/sheet_context.h"
#include "settings/stamp_texts.h"
#include "settings/watermark_lists.h"

namespace {

// The accepted size per resolution entry in the UI state: one 16-bit word
// per entry, up to the next field of the state.
constexpr size_t kUiWmkSizes = 136, kUiWmkSizesEnd = 200;
constexpr int kSizeSlots = static_cast<int>((kUiWmkSizesEnd - kUiWmkSizes) / 2);
// Entries tested at most (the model's list is bounded the same way).
constexpr int kMostResolutions = 64;

struct Resolution {
  INT16 dpiV;
};

int Resolutions(Resolution* out, int capacity) {
  int n = 0;
  if (!g_pModelTable) return 0;
  for (int i = 0; n < capacity; ++i) {
    const FeatureOptionHead* o = OptionListAt(g_pModelTable->pResolutionList, i);
    if (!o) break;
    out[n++].dpiV = reinterpret_cast<const ResolutionOption*>(o)->nResoV;
  }
  return n;
}

// The font box of the font the DC holds; false when it cannot be read.
bool FontBox(HDC dc, RECT* box) {
  const UINT need = GetOutlineTextMetricsW(dc, 0, nullptr);
  if (!need) return false;
  auto* otm = static_cast<OUTLINETEXTMETRICW*>(LocalAlloc(LPTR, need));
  if (!otm) return false;
  const bool ok = GetOutlineTextMetricsW(dc, need, otm) != 0;
  if (ok) *box = otm->otmrcFontBox;
  LocalFree(otm);
  return ok;
}

// Whether a bold face of its own exists: the weight-700 font's box differs
// from the regular one's. When it does, the bold font is left selected
// (returned; the caller restores and deletes it); otherwise null.
HFONT SelectRealBold(HDC dc, LOGFONTW lf, HFONT* previous) {
  HFONT regular = CreateFontIndirectW(&lf);
  if (!regular) return nullptr;
  HGDIOBJ before = SelectObject(dc, regular);
  RECT a{}, b{};
  const bool haveA = before && FontBox(dc, &a);
  if (before) SelectObject(dc, before);
  DeleteObject(regular);
  if (!haveA) return nullptr;
  lf.lfWeight = FW_BOLD;
  HFONT bold = CreateFontIndirectW(&lf);
  if (!bold) return nullptr;
  before = SelectObject(dc, bold);
  if (!before || !FontBox(dc, &b) || std::memcmp(&a, &b, sizeof a) == 0) {
    if (before) SelectObject(dc, before);
    DeleteObject(bold);
    return nullptr;
  }
  *previous = static_cast<HFONT>(before);
  return bold;
}

// One pattern check of the text in the font selected into the DC.
bool TextFits(HDC dc, const OEMDEV* s, const WCHAR* text, const TEXTMETRICW& tm, bool synthesized) {
  const int length = static_cast<int>(std::char_traits<char16_t>::length(text));
  SIZE extent{};
  if (!GetTextExtentPointW(dc, text, length, &extent)) return false;
  const int width = s->sizPaper.cx - s->rcMargin.left - s->rcMargin.right;
  const int height = s->sizPaper.cy - s->rcMargin.top - s->rcMargin.bottom;
  const auto& w = s->WmkInfo;
  if (w.bMultiStamp) {
    const int allowance = static_cast<int>(s->nResoH * 0.00167 * w.wSize + 0.5);
    return DrawRotatedTextPattern(dc, s->nResoH, s->nResoV, &tm, extent.cx, synthesized, 0, text, w.nStyle, w.nAngle,
                                  w.wFrame, allowance, w.ptWmkPos.x, w.ptWmkPos.y, width, height) != 0;
  }
  const int hw = width / 2, hh = height / 2;
  const int x = hw + w.ptWmkPos.x * hw / 100, y = hh - w.ptWmkPos.y * hh / 100;
  return DrawPatternTextLine(dc, x, y, &tm, extent.cx, synthesized, 0, text, w.nStyle) != 0;
}

// The accepted size per resolution; the sizes of entries not reached keep
// the watermark's size. Sizes never go below 1.
void SearchSizes(const OEMDEV* s, const Resolution* reso, int n, UINT16* sizes) {
  for (int i = 0; i < n; ++i) sizes[i] = s->WmkInfo.wSize;
  HDC dc = GetDC(nullptr);
  if (!dc) return;
  WCHAR text[130] = {};
  std::memcpy(text, s->WmkInfo.szWmkStr, 129 * sizeof(WCHAR));
  WCHAR face[33] = {};
  std::memcpy(face, s->WmkInfo.szFontName, 32 * sizeof(WCHAR));
  const bool italic = s->WmkInfo.nStyle == 2 || s->WmkInfo.nStyle == 4;
  const bool bold = s->WmkInfo.nStyle == 3 || s->WmkInfo.nStyle == 4;
  LOGFONTW base{};
  if (!GetLogFontByFaceName(dc, nullptr, face, italic, &base)) {
    ReleaseDC(nullptr, dc);
    return;
  }
  for (int i = 0; i < n; ++i) {
    UINT16 size = s->WmkInfo.wSize;
    for (;;) {
      LOGFONTW lf = base;
      lf.lfHeight = -MulDiv(size, reso[i].dpiV, 72);
      lf.lfEscapement = lf.lfOrientation = s->WmkInfo.nAngle * 10;
      bool synthesized = false;
      HFONT previous = nullptr, font = nullptr;
      if (bold) {
        font = SelectRealBold(dc, lf, &previous);
        if (!font) synthesized = true, lf.lfWeight = FW_NORMAL;
      }
      if (!font) {
        font = CreateFontIndirectW(&lf);
        if (!font) {
          ReleaseDC(nullptr, dc);
          return;
        }
        previous = static_cast<HFONT>(SelectObject(dc, font));
        if (!previous) {
          DeleteObject(font);
          break;
        }
      }
      const UINT align = GetTextAlign(dc);
      bool fits = true;  // a step that cannot be taken keeps the size reached
      if (SetTextAlign(dc, (align & ~(TA_CENTER | TA_RIGHT)) | TA_BASELINE) != GDI_ERROR) {
        TEXTMETRICW tm{};
        if (GetTextMetricsW(dc, &tm)) fits = TextFits(dc, s, text, tm, synthesized);
        SetTextAlign(dc, align);
      }
      SelectObject(dc, previous);
      DeleteObject(font);
      if (fits || size <= 1) break;
      --size;
    }
    sizes[i] = size;
  }
  ReleaseDC(nullptr, dc);
}

// The note: the first entry at the resolution in force whose size shrank.
void WriteNote(const OEMDEV* s, const Resolution* reso, int n, const UINT16* sizes) {
  for (int i = 0; i < n; ++i)
    if (sizes[i] != s->WmkInfo.wSize && reso[i].dpiV == s->nResoV) {
      g_pModelTable->nWmkResolutionV = s->nResoV;
      g_pModelTable->nWmkResolutionValue = sizes[i];
      return;
    }
}

}  // namespace

void FitWatermarkToResolutions(const void* ctx) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  BYTE* ui = GetSheetUiState(ctx);
  if (!s || !ui || !g_pModelTable || GetSheetKind(ctx) == SheetKind::Fax) return;
  Resolution reso[kMostResolutions];
  const int n = Resolutions(reso, kMostResolutions);
  UINT16 sizes[kMostResolutions] = {};
  if (!s->bWmk) {
    for (int i = 0; i < n; ++i) sizes[i] = s->WmkInfo.wSize;
  } else {
    g_pModelTable->nWmkResolutionV = 0;
    g_pModelTable->nWmkResolutionValue = 0;
    SearchSizes(s, reso, n, sizes);
    WriteNote(s, reso, n, sizes);
  }
  std::memcpy(ui + kUiWmkSizes, sizes, static_cast<size_t>(std::min(n, kSizeSlots)) * sizeof(UINT16));
}

int CheckWatermarkSizes(const void* ctx, const OEMDEV* s) {
  if (!s || !g_pModelTable || GetSheetKind(ctx) == SheetKind::Fax) return 0;
  g_pModelTable->nWmkResolutionV = 0;
  g_pModelTable->nWmkResolutionValue = 0;
  if (!s->bWmk) return 0;
  Resolution reso[kMostResolutions];
  const int n = Resolutions(reso, kMostResolutions);
  UINT16 sizes[kMostResolutions] = {};
  SearchSizes(s, reso, n, sizes);
  WriteNote(s, reso, n, sizes);
  return 1;
}
