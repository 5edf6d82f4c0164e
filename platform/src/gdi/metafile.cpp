// Enhanced metafiles as recorded display lists: a metafile DC keeps its full
// state (so queries and bounds work) and appends every call as a step; playing
// replays the steps into any DC with the frame mapped onto a rectangle.
#include <algorithm>
#include <cstring>

#include "gdi/gdi_internal.h"
#include "plat/kernel.h"

namespace plat::gdi {

struct EnhMeta : GdiObject {
  std::shared_ptr<MetaRecorder> rec;
  ENHMETAHEADER hdr{};
};

namespace {
// Objects created by steps during the playbacks in progress (innermost last).
std::vector<std::vector<HGDIOBJ>>& PlaybackTemps() {
  thread_local std::vector<std::vector<HGDIOBJ>> t;
  return t;
}
}  // namespace

void Record(Dc* dc, std::function<void(HDC)> step) {
  if (!dc->meta || dc->recordSuppressed) return;
  if (dc->meta->steps.size() >= (1u << 24)) return;  // bound the display list
  dc->meta->steps.push_back(std::move(step));
}

HGDIOBJ RegisterTemp(std::shared_ptr<GdiObject> obj) {
  HGDIOBJ h = Register(std::move(obj));
  if (!PlaybackTemps().empty()) PlaybackTemps().back().push_back(h);
  return h;
}

}  // namespace plat::gdi

using namespace plat::gdi;

extern "C" {

HDC WINAPI CreateEnhMetaFileW(HDC ref, LPCWSTR file, const RECT* frame, LPCWSTR desc) {
  // The picture stays in memory: callers play it in the same process.
  (void)file;
  std::shared_ptr<Dc> r;
  if (ref) {
    r = DcOf(ref);
    if (!r) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
  } else {
    r = NewDc(DcKind::Info);
    r->windowSurf.reset();
  }
  auto dc = NewDc(DcKind::Meta);
  dc->accumBounds = true;
  dc->dpiX = r->dpiX;
  dc->dpiY = r->dpiY;
  dc->horzRes = r->horzRes;
  dc->vertRes = r->vertRes;
  dc->meta = std::make_shared<MetaRecorder>();
  dc->meta->ref = r;
  if (frame) {
    dc->meta->haveFrame = true;
    dc->meta->frame = *frame;
  }
  if (desc) {
    // The description is two texts each ending in a null, then a final null.
    size_t n = 0;
    while (n < 4096 && !(desc[n] == 0 && n > 0 && desc[n - 1] == 0)) ++n;
    dc->meta->desc.assign(desc, desc + std::min<size_t>(n + 1, 4096));
  }
  return static_cast<HDC>(Register(dc));
}

HENHMETAFILE WINAPI CloseEnhMetaFile(HDC hdc) {
  auto dc = DcOf(hdc);
  if (!dc || !dc->meta) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto m = std::make_shared<EnhMeta>();
  m->type = OBJ_ENHMETAFILE;
  m->rec = dc->meta;
  ENHMETAHEADER& h = m->hdr;
  h.iType = EMR_HEADER;
  h.nSize = sizeof(ENHMETAHEADER);
  bool empty = dc->bounds.right < dc->bounds.left;
  h.rclBounds = empty ? RECTL{0, 0, -1, -1}
                      : RECTL{dc->bounds.left, dc->bounds.top, dc->bounds.right, dc->bounds.bottom};
  if (dc->meta->haveFrame) {
    const RECT& f = dc->meta->frame;
    h.rclFrame = RECTL{f.left, f.top, f.right, f.bottom};
  } else if (!empty) {
    // The frame of the drawn picture, in 0.01 mm.
    h.rclFrame = RECTL{MulDiv(h.rclBounds.left, 2540, dc->dpiX), MulDiv(h.rclBounds.top, 2540, dc->dpiY),
                       MulDiv(h.rclBounds.right + 1, 2540, dc->dpiX),
                       MulDiv(h.rclBounds.bottom + 1, 2540, dc->dpiY)};
  }
  h.dSignature = ENHMETA_SIGNATURE;
  h.nVersion = 0x10000;
  h.nRecords = static_cast<DWORD>(dc->meta->steps.size() + 2);
  h.nDescription = static_cast<DWORD>(dc->meta->desc.size());
  h.offDescription = h.nDescription ? sizeof(ENHMETAHEADER) : 0;
  h.nBytes = static_cast<DWORD>(sizeof(ENHMETAHEADER) + h.nDescription * 2 + dc->meta->steps.size() * 16 + 20);
  h.nHandles = 1;
  h.szlDevice = SIZEL{dc->horzRes, dc->vertRes};
  h.szlMillimeters = SIZEL{MulDiv(dc->horzRes, 254, dc->dpiX * 10), MulDiv(dc->vertRes, 254, dc->dpiY * 10)};
  h.szlMicrometers = SIZEL{h.szlMillimeters.cx * 1000, h.szlMillimeters.cy * 1000};
  dc->meta.reset();
  Unregister(hdc);
  return static_cast<HENHMETAFILE>(Register(m));
}

UINT WINAPI GetEnhMetaFileHeader(HENHMETAFILE emf, UINT cb, LPENHMETAHEADER hdr) {
  auto m = LookupAs<EnhMeta>(emf);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!hdr) return sizeof(ENHMETAHEADER);
  UINT n = std::min<UINT>(cb, sizeof(ENHMETAHEADER));
  std::memcpy(hdr, &m->hdr, n);
  return n;
}

BOOL WINAPI DeleteEnhMetaFile(HENHMETAFILE emf) {
  if (!LookupAs<EnhMeta>(emf)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return Unregister(emf) ? TRUE : FALSE;
}

HENHMETAFILE WINAPI CopyEnhMetaFileW(HENHMETAFILE emf, LPCWSTR file) {
  (void)file;
  auto m = LookupAs<EnhMeta>(emf);
  if (!m) return nullptr;
  return static_cast<HENHMETAFILE>(Register(std::make_shared<EnhMeta>(*m)));
}

BOOL WINAPI PlayEnhMetaFile(HDC hdc, HENHMETAFILE emf, const RECT* rc) {
  auto dc = DcOf(hdc);
  auto m = LookupAs<EnhMeta>(emf);
  if (!dc || !m || !rc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Playing into a metafile DC records the whole playback as one step.
  if (dc->meta) {
    RECT r = *rc;
    Record(dc.get(), [m, r](HDC h) {
      HENHMETAFILE t = static_cast<HENHMETAFILE>(RegisterTemp(m));
      PlayEnhMetaFile(h, t, &r);
    });
  }
  const ENHMETAHEADER& h = m->hdr;
  const auto& ref = m->rec->ref;
  int dpiX = ref ? ref->dpiX : 96, dpiY = ref ? ref->dpiY : 96;
  // The frame in the reference device's pixels, mapped onto the rectangle.
  double fx0 = h.rclFrame.left * dpiX / 2540.0, fy0 = h.rclFrame.top * dpiY / 2540.0;
  double fx1 = h.rclFrame.right * dpiX / 2540.0, fy1 = h.rclFrame.bottom * dpiY / 2540.0;
  double fw = fx1 - fx0, fh = fy1 - fy0;
  if (fw <= 0 || fh <= 0) {
    // An empty frame: map the bounds instead.
    fx0 = h.rclBounds.left;
    fy0 = h.rclBounds.top;
    fw = h.rclBounds.right - h.rclBounds.left + 1;
    fh = h.rclBounds.bottom - h.rclBounds.top + 1;
    if (fw <= 0 || fh <= 0) return TRUE;
  }
  Xf map;
  map.m11 = (rc->right - rc->left) / fw;
  map.m22 = (rc->bottom - rc->top) / fh;
  map.dx = rc->left - fx0 * map.m11;
  map.dy = rc->top - fy0 * map.m22;
  Xf outer = map.Then(dc->Transform());

  DcState savedState = dc->s;
  auto savedStack = dc->saved;
  bool savedInPath = dc->inPath, savedClosed = dc->pathClosed;
  auto savedPath = dc->path;
  // Steps start from a default state, with the target's clip and the mapping.
  DcState fresh;
  fresh.pen = StockPen(BLACK_PEN);
  fresh.penH = StockHandle(BLACK_PEN);
  fresh.brush = StockBrush(WHITE_BRUSH);
  fresh.brushH = StockHandle(WHITE_BRUSH);
  fresh.font = StockFont(SYSTEM_FONT);
  fresh.fontH = StockHandle(SYSTEM_FONT);
  fresh.bitmap = savedState.bitmap;
  fresh.bitmapH = savedState.bitmapH;
  fresh.hasClip = savedState.hasClip;
  fresh.clip = savedState.clip;
  fresh.outer = outer;
  dc->s = fresh;
  dc->saved.clear();
  dc->inPath = false;
  dc->pathClosed = false;
  dc->path.clear();
  dc->recordSuppressed++;
  PlaybackTemps().emplace_back();
  auto steps = m->rec;  // keeps the list alive while playing
  for (auto& step : steps->steps) step(hdc);
  // Restore; the steps may have left objects selected.
  dc->s = savedState;
  dc->saved = savedStack;
  dc->inPath = savedInPath;
  dc->pathClosed = savedClosed;
  dc->path = savedPath;
  dc->recordSuppressed--;
  std::vector<HGDIOBJ> temps = std::move(PlaybackTemps().back());
  PlaybackTemps().pop_back();
  for (HGDIOBJ t : temps) Unregister(t);
  return TRUE;
}

}  // extern "C"
