// Clip writers that end with the printable-area intersection, and the cache
// of the clip path written last.
#include <algorithm>
#include <new>
#include <vector>

#include "drv_internal.h"
#include "xl_encoder.h"
#include "xl_output.h"

// The cached path is walked alongside ppo first, so a match costs no allocation and returns true
// with read left empty. On false, read holds a copy of the path's records, while its uniq,
// complexity and bounds are not set here.
bool IsSameClipPath(const RenderPdev* pdev, PATHOBJ* ppo, ClipPathCache* read) {
  read->records.clear();
  PATHDATA pd;
  BOOL more;
  // First compared record by record with the cached path, without copies.
  if (const ClipPathCache* cached = pdev->clipPathCache; cached && cached->complexity == DC_COMPLEX) {
    size_t at = 0;
    bool same = true;
    PATHOBJ_vEnumStart(ppo);
    do {
      more = PATHOBJ_bEnum(ppo, &pd);
      // Empty batches are skipped in both passes, so they never count as records; continue still
      // evaluates the loop condition, so the enumeration ends normally.
      if (!pd.pptfx || pd.count == 0) continue;
      if (at >= cached->records.size()) {
        same = false;
        break;
      }
      const ClipPathCache::Record& r = cached->records[at++];
      same = r.flags == pd.flags && r.points.size() == pd.count &&
             std::equal(r.points.begin(), r.points.end(), pd.pptfx,
                        [](const POINTFIX& p, const POINTFIX& q) { return p.x == q.x && p.y == q.y; });
    } while (more && same);
    // The count check rejects a path that is only a prefix of the cached one: 2 matching records
    // against 3 cached leave at == 2.
    if (same && at == cached->records.size()) return true;
  }
  // The first pass may have stopped midway, so the enumeration restarts to copy from the first
  // record.
  PATHOBJ_vEnumStart(ppo);
  do {
    more = PATHOBJ_bEnum(ppo, &pd);
    if (!pd.pptfx || pd.count == 0) continue;
    read->records.push_back({pd.flags, std::vector<POINTFIX>(pd.pptfx, pd.pptfx + pd.count)});
  } while (more);
  return false;
}

void KeepClipPath(RenderPdev* pdev, ClipPathCache&& path) {
  ForgetClipPath(pdev);
  // If the allocation fails the cache stays null, and IsClipInForce then answers false.
  pdev->clipPathCache = new (std::nothrow) ClipPathCache(std::move(path));
}

bool IsClipInForce(const RenderPdev* pdev, const CLIPOBJ* pco) {
  const ClipPathCache* c = pdev->clipPathCache;
  if (!c || !pco || !pco->iUniq || c->uniq != pco->iUniq || c->complexity != pco->iDComplexity) return false;
  const RECTL& a = c->bounds;
  const RECTL& b = pco->rclBounds;
  // Rectangles must also match in bounds; for other complexities, equal iUniq and iDComplexity
  // suffice.
  return c->complexity != DC_RECT || (a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom);
}

void KeepClipRect(RenderPdev* pdev, const CLIPOBJ* pco) {
  ForgetClipPath(pdev);
  // An iUniq of 0 can't identify a clip later, so nothing is kept, and the previous entry is
  // already gone.
  if (!pco->iUniq) return;
  pdev->clipPathCache = new (std::nothrow) ClipPathCache;
  if (!pdev->clipPathCache) return;
  pdev->clipPathCache->uniq = pco->iUniq;
  pdev->clipPathCache->complexity = DC_RECT;
  pdev->clipPathCache->bounds = pco->rclBounds;
}

void ForgetClipPath(RenderPdev* pdev) {
  delete pdev->clipPathCache;
  pdev->clipPathCache = nullptr;
}

BOOL XL_ReplaceClip(RenderPdev* pdev) {
  BYTE b[] = {kTagUByte, 0, kTagAttrUByte, kAttrClipRegion, kOpSetClipReplace};
  XL_WriteBytes(pdev, b, sizeof(b));
  pdev->xl.pageClipState = 0;
  return XL_IntersectClipPrintable(pdev);
}

BOOL XL_SetClipRectThenPrintable(RenderPdev* pdev, WORD right, WORD bottom) {
  // Left and top are zero; right and bottom go low byte first, so 0x1234 is written as 34 12.
  BYTE b[] = {kTagUInt16Box, 0, 0, 0, 0,
              static_cast<BYTE>(right), static_cast<BYTE>(right >> 8),
              static_cast<BYTE>(bottom), static_cast<BYTE>(bottom >> 8),
              kTagAttrUByte, kAttrBoundingBox,
              kTagUByte, 0, kTagAttrUByte, kAttrClipRegion, kOpSetClipRectangle};
  ForgetClipPath(pdev);
  XL_WriteBytes(pdev, b, sizeof(b));
  pdev->xl.pageClipState = 0;
  return XL_IntersectClipPrintable(pdev);
}
