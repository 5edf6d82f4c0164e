// The drawing surface: a device-managed surface whose drawing calls are all
// hooked, its band layout, the job output block, and the measure of how much
// of a page the drawing covered.
#include <algorithm>
#include <cstring>

#include "drv_internal.h"
#include "spool_file.h"

namespace {

constexpr DWORD kMaxBands = 128;
constexpr DWORD kRowAlignment = 4;
constexpr DWORD kHeightAlignment = 1;
constexpr FLONG kSurfaceHooks = 0x225FB;
constexpr size_t kOutputBlockSize = 64 * 1024;

// Integer division drops the remainder after m - 1 is added, so 10 rounded to 4 gives 13 / 4 * 4 =
// 12; m must not be 0.
DWORD RoundUp(DWORD v, DWORD m) { return (v + m - 1) / m * m; }

// One band record: twelve 32-bit values.
struct BandRecord {
  LONG x, y;
  DWORD width, height;
  // The part of the band that lies on the page; it is smaller than width and height in the band
  // where the page ends.
  DWORD coverWidth, coverHeight;
  DWORD rowBytes;
  DWORD flags;
  DWORD zero[4];
};
// The records are written straight over the 48-byte rows of RenderPdev::bands, so the size must
// match exactly.
static_assert(sizeof(BandRecord) == 48);

}  // namespace

// Tries the device handle first, then the surface handle, because CreateBandingSurface hands the
// record itself to a device-managed surface as its DHSURF. Null means that neither handle leads to
// a valid record.
RenderPdev* PdevOfSurface(SURFOBJ* so) {
  if (!so) return nullptr;
  auto* pdev = reinterpret_cast<RenderPdev*>(so->dhpdev);
  if (IsValidRenderPdev(pdev)) return pdev;
  pdev = reinterpret_cast<RenderPdev*>(so->dhsurf);
  return IsValidRenderPdev(pdev) ? pdev : nullptr;
}

// Splits the printable area into rows of bands (odd direction) or columns (even), and rewrites the
// band list and bandCount on each call. The page must have a positive extent along the split, as
// the count is divided by the band size. The count follows from the rounded size and can differ
// from the request: 10 rows in 6 bands give a height of 2 and so 5 bands.
void ComputeBandLayout(RenderPdev* pdev, DWORD bands, SIZEL* bandSize, DWORD* rowBytes) {
  const DWORD W = static_cast<DWORD>(pdev->geometry[0].printableWidthDots);
  const DWORD H = static_cast<DWORD>(pdev->geometry[0].printableHeightDots);
  bands = std::clamp<DWORD>(bands, 1, kMaxBands);
  const bool horizontal = pdev->bandDirection & 1;
  DWORD bw, bh, count;
  if (horizontal) {
    bw = W;
    bh = RoundUp((H + bands - 1) / bands, kHeightAlignment);
    *rowBytes = RoundUp(W * 3, kRowAlignment);
    count = (H + bh - 1) / bh;
  } else {
    *rowBytes = RoundUp((W * 3 + bands - 1) / bands, kRowAlignment);
    // Here the row bytes are fixed first and the width follows: 100 dots in 3 bands give 100
    // bytes, 33 whole dots and a fourth band for the last dot.
    bw = *rowBytes / 3;
    bh = RoundUp(H, kHeightAlignment);
    count = (W + bw - 1) / bw;
  }
  // Keeps the loop below inside the 129 records of the list.
  count = std::clamp<DWORD>(count, 1, kMaxBands);
  bandSize->cx = static_cast<LONG>(bw);
  bandSize->cy = static_cast<LONG>(bh);
  pdev->bandCount = count;
  auto* list = reinterpret_cast<BandRecord*>(pdev->bands);
  for (DWORD i = 0; i < count; ++i) {
    // Listed from the top (17) or the bottom (other odd values), from the
    // left (18) or the right (other even values).
    bool reversed = horizontal ? pdev->bandDirection != 17 : pdev->bandDirection != 18;
    // i is the place in the list, k the place on the page: with 4 bands reversed, entry 0 is band
    // 3.
    DWORD k = reversed ? count - 1 - i : i;
    BandRecord& b = list[i];
    std::memset(&b, 0, sizeof(b));
    if (horizontal) {
      b.x = 0;
      b.y = static_cast<LONG>(k * bh);
      b.width = bw;
      b.height = bh;
      b.coverWidth = W;
      // The last band takes what is left: 10 rows in bands of 3 leave 1 row for band 3, though its
      // height stays 3.
      b.coverHeight = k + 1 == count ? H - k * bh : bh;
    } else {
      b.x = static_cast<LONG>(k * bw);
      b.y = 0;
      b.width = bw;
      b.height = bh;
      b.coverWidth = k + 1 == count ? W - k * bw : bw;
      b.coverHeight = H;
    }
    b.rowBytes = *rowBytes;
    b.flags = 1;
  }
}

// Creates only what is missing, so a repeated call keeps the surface and the output block and just
// resets the output fill.
bool CreateBandingSurface(RenderPdev* pdev) {
  if (!pdev->hsurf) {
    DWORD largest = std::min(std::max<DWORD>(pdev->maxBands, 1), kMaxBands);
    // Zero or contradictory limits still give one attempt: a minimum above the maximum is lowered
    // to it.
    DWORD first = std::clamp<DWORD>(pdev->minBands, 1, largest);
    HSURF surface = nullptr;
    SIZEL size{};
    DWORD rowBytes = 0;
    // Starts with the fewest, largest bands and asks for more only when creation fails. The layout
    // left in the record is that of the last attempt, hence that of the surface created.
    for (DWORD n = first; n <= largest && !surface; ++n) {
      ComputeBandLayout(pdev, n, &size, &rowBytes);
      if ((pdev->device.surfaceKind == 1 || pdev->device.surfaceKind == 2) &&
          (pdev->device.colorFormat == 2 || pdev->device.colorFormat == 3)) {
        surface = pdev->device.surfaceKind == 1
                      ? reinterpret_cast<HSURF>(EngCreateBitmap(size, static_cast<LONG>(rowBytes), BMF_24BPP,
                                                                BMF_TOPDOWN, nullptr))
                      : EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), size, BMF_24BPP);
      }
    }
    if (!surface) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), false;
    // Until the surface is stored in the record, DeleteBandingSurface cannot see it, so each
    // failure here deletes it directly.
    if (!EngAssociateSurface(surface, pdev->hdev, kSurfaceHooks)) {
      EngDeleteSurface(surface);
      return SetLastError(ERROR_INVALID_PARAMETER), false;
    }
    if (pdev->bandCount > 1 || pdev->forcedBanding) {
      if (!EngMarkBandingSurface(surface)) {
        EngDeleteSurface(surface);
        return SetLastError(ERROR_INVALID_PARAMETER), false;
      }
      pdev->banding = 1;
    } else {
      pdev->banding = 0;
    }
    // Stored only after association and marking succeeded: a non-null hsurf is a finished surface.
    pdev->hsurf = surface;
    pdev->bandSize = static_cast<DWORD>(size.cx) * static_cast<DWORD>(size.cy);
    pdev->bandRowBytes = rowBytes;
    pdev->surfaceFormat = BMF_24BPP;
  }
  if (!pdev->outputBlock) {
    pdev->outputBlock = static_cast<BYTE*>(std::calloc(1, kOutputBlockSize));
    if (!pdev->outputBlock) {
      DeleteBandingSurface(pdev);
      return SetLastError(ERROR_NOT_ENOUGH_MEMORY), false;
    }
  }
  // The usable capacity is the device's figure, not the size of the block allocated.
  pdev->outputCapacity = pdev->device.outputCapacity;
  pdev->outputFill = 0;
  return true;
}

// Works on a half-built state and can be called twice, since both pointers are cleared;
// DrvEnableSurface relies on this after a failed creation.
void DeleteBandingSurface(RenderPdev* pdev) {
  if (pdev->hsurf) EngDeleteSurface(pdev->hsurf);
  pdev->hsurf = nullptr;
  std::free(pdev->outputBlock);
  pdev->outputBlock = nullptr;
  pdev->outputCapacity = 0;
  pdev->outputFill = 0;
}

// Any creation failure is reported as ERROR_NOT_ENOUGH_MEMORY, replacing the code set deeper down.
HSURF DrvEnableSurface(DHPDEV dhpdev) {
  auto* pdev = reinterpret_cast<RenderPdev*>(dhpdev);
  if (!IsValidRenderPdev(pdev)) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  if (!CreateBandingSurface(pdev)) {
    DeleteBandingSurface(pdev);
    return SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr;
  }
  return pdev->hsurf;
}

void DrvDisableSurface(DHPDEV dhpdev) {
  auto* pdev = reinterpret_cast<RenderPdev*>(dhpdev);
  if (!IsValidRenderPdev(pdev)) return SetLastError(ERROR_INVALID_PARAMETER);
  DeleteBandingSurface(pdev);
}

// 1 is FO_GLYPHBITS: the engine supplies glyphs as bitmaps.
ULONG DrvGetGlyphMode(DHPDEV, FONTOBJ*) { return 1; }

bool BlankRatioConditions(const RenderPdev* pdev) {
  const OEMDEV_FAX& s = PdevOemdev(pdev);
  WORD sw952;
  std::memcpy(&sw952, reinterpret_cast<const BYTE*>(&pdev->pSettings->devSettings.DevOption) + 952, 2);
  return sw952 == 0 && !s.bCreateForm && s.nOverlay_Switch_op != 1 && s.bChkBlankRatio != 0;
}

// Returns 1 when the rectangle was kept, else 0. It is stored unclipped; MeasurePageCoverage cuts
// it to the page.
INT AddInkedRect(RenderPdev* pdev, const RECTL& r) {
  if (!BlankRatioConditions(pdev)) return 0;
  // A page of more than a million drawing calls keeps the first million: the
  // coverage is then a lower bound.
  constexpr DWORD kMaxRects = 1u << 20;
  if (pdev->inkedRectCount == pdev->inkedRectCapacity) {
    if (pdev->inkedRectCapacity >= kMaxRects) return 0;
    // Doubling from 64 lands exactly on the limit of 1048576.
    DWORD grown = std::max<DWORD>(64, pdev->inkedRectCapacity * 2);
    // A separate pointer keeps the old list valid when realloc fails.
    auto* list = static_cast<RECTL*>(std::realloc(pdev->inkedRects, size_t(grown) * sizeof(RECTL)));
    if (!list) return 0;
    pdev->inkedRects = list;
    pdev->inkedRectCapacity = grown;
  }
  pdev->inkedRects[pdev->inkedRectCount++] = r;
  return 1;
}

// Marks the rectangles in a bitmap, so overlapping ink counts once: two equal 10 by 10 rectangles
// on a 100 by 100 page give 0.01, not 0.02. The page's stored record must already be the last one,
// as it receives the result.
void MeasurePageCoverage(RenderPdev* pdev) {
  const OEMDEV_FAX& s = PdevOemdev(pdev);
  if (!BlankRatioConditions(pdev) || pdev->storedPageCount == 0 || !pdev->storedPages) return;
  const LONG w = static_cast<LONG>(pdev->pageExtentX), h = static_cast<LONG>(pdev->pageExtentY);
  if (w > 0 && h > 0) {
    // One bit per dot of the page, each row padded to 32 bits.
    const size_t words = (size_t(w) + 31) / 32;
    std::vector<uint32_t> bits;
    bool made = true;
    try {
      bits.assign(words * size_t(h), 0);
    } catch (const std::bad_alloc&) {
      // Without memory for the bitmap the record keeps its old value, but the list is still
      // released below.
      made = false;
    }
    if (made) {
      for (DWORD i = 0; i < pdev->inkedRectCount; ++i) {
        const RECTL& r = pdev->inkedRects[i];
        LONG l = std::max<LONG>(r.left, 0), t = std::max<LONG>(r.top, 0);
        LONG rr = std::min<LONG>(r.right, w), b = std::min<LONG>(r.bottom, h);
        // Right and bottom are exclusive, and a rectangle off the page or inverted runs no loop.
        // Dot 70 of a row is bit 6 of its word 2.
        for (LONG y = t; y < b; ++y)
          for (LONG x = l; x < rr; ++x) bits[size_t(y) * words + size_t(x) / 32] |= 1u << (x % 32);
      }
      uint64_t ones = 0;
      for (uint32_t v : bits) ones += static_cast<uint64_t>(__builtin_popcount(v));
      FLOAT coverage = static_cast<FLOAT>(double(ones) / (double(w) * double(h)));
      const bool noInk = (pdev->inkMarks & kInkImage) == 0 && (pdev->inkMarks & ~kInkImage) == 0;
      // With bStopBlankPaper set, a page without ink marks leaves its record untouched.
      if (!(s.bStopBlankPaper && noInk)) {
        StoredStreamRecord& last = pdev->storedPages[pdev->storedPageCount - 1];
        std::memcpy(reinterpret_cast<BYTE*>(&last) + 540, &coverage, sizeof(coverage));
      }
    }
  }
  // Empties the list so that the next page starts from no rectangles.
  std::free(pdev->inkedRects);
  pdev->inkedRects = nullptr;
  pdev->inkedRectCount = pdev->inkedRectCapacity = 0;
  pdev->inkedArea = 0;
}
