// Whole images as JPEG through the encoder library ZEMRAS_J.
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "jpeg_encode_params.h"
#include "plat/exports.h"
#include "plat/kernel.h"
#include "drv_internal.h"
#include "xl_compress.h"
#include "xl_encoder.h"

// Sends a window of a surface to the printer as one JPEG image, using an encoder library loaded
// from this module's own folder. The pixels are handed over bottom row first, either straight from
// the surface or through a temporary copy, and are checked for ink before encoding. The encoder is
// called twice, first for the output size and then for the data, and the image operators are
// written only after both succeed. The library handle lives in the device state only for the
// duration of a call.
HMODULE g_hRenderModule = nullptr;

// This module's folder (with its trailing backslash) followed by name.
bool CoreSiblingPath(const WCHAR* name, WCHAR path[MAX_PATH]) {
  // Without a stored handle, the module is found from this function's own address; its reference
  // count is unchanged, so nothing has to be released.
  HMODULE self = g_hRenderModule;
  if (!self &&
      !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&CoreSiblingPath), &self))
    return false;
  DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  // A result of MAX_PATH means the path was truncated.
  if (n == 0 || n >= MAX_PATH) return false;
  DWORD cut = 0;
  for (DWORD i = 0; i < n; ++i)
    if (path[i] == u'\\') cut = i + 1;
  // The name overwrites the file part; the copy fails if it does not fit in the remaining space.
  return SUCCEEDED(StringCchCopyW(path + cut, MAX_PATH - cut, name));
}

namespace {

void Unload(RenderPdev* pdev) {
  if (pdev->hJpegModule) FreeLibrary(pdev->hJpegModule);
  pdev->hJpegModule = nullptr;
}

}  // namespace

// Returns 1 when the image was written and 0 when nothing was, so the caller can tell whether the
// window still has to be drawn.
INT CompressBandJpeg(RenderPdev* pdev, const SURFOBJ* source, POINTL origin, SIZEL size, DWORD bitsPerPixel,
                     DWORD depthCode, BYTE colorMapping, const RECTL* destination, DWORD rowFlags, INT quality,
                     INT samplingCode, const CLIPOBJ* clip) {
  (void)depthCode;
  (void)colorMapping;
  // The window must lie wholly inside the surface, because the row copies below do no clipping.
  if (!source || !source->pvScan0 || !destination || size.cx <= 0 || size.cy <= 0 || size.cx > 0xFFFF ||
      size.cy > 0xFFFF || origin.x < 0 || origin.y < 0 || origin.x + size.cx > source->sizlBitmap.cx ||
      origin.y + size.cy > source->sizlBitmap.cy || (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32))
    return 0;

  if (!pdev->hJpegModule) {
    WCHAR path[MAX_PATH];
    if (!CoreSiblingPath(u"ZEMRAS_J.DLL", path)) return 0;
    pdev->hJpegModule = LoadLibraryW(path);
    if (!pdev->hJpegModule) return 0;
  }
  auto encode = GET_EXPORT(pdev->hJpegModule, Jpeg_EncodeStart);
  if (!encode) {
    Unload(pdev);
    return 0;
  }

  const DWORD width = static_cast<DWORD>(size.cx), height = static_cast<DWORD>(size.cy);
  JpegEncodeParams params{};
  BYTE* buffer = nullptr;
  const BYTE* scan0 = static_cast<const BYTE*>(source->pvScan0);
  if (origin.x == 0 && origin.y == 0 && size.cx == source->sizlBitmap.cx && size.cy == source->sizlBitmap.cy &&
      source->lDelta < 0) {
    // The surface's own bits: the lowest-addressed row is the bottom row.
    params.source = scan0 + static_cast<ptrdiff_t>(height - 1) * source->lDelta;
    params.rowStride = source->lDelta;
    params.sourceSize = static_cast<DWORD>(height * static_cast<DWORD>(-source->lDelta));
  } else {
    // Rows are padded to four bytes: 5 pixels of 24 bits are 15 bytes, giving a stride of 16.
    const DWORD stride = ((bitsPerPixel * width + 31) / 32) * 4;
    // Computed in 64 bits because the largest allowed window at 32 bits per pixel needs about 17
    // GB, while the size field holds 32 bits.
    unsigned long long total = static_cast<unsigned long long>(stride) * height;
    if (total > 0xFFFFFFFFull) {
      Unload(pdev);
      return 0;
    }
    buffer = static_cast<BYTE*>(std::calloc(1, static_cast<size_t>(total)));
    if (!buffer) {
      Unload(pdev);
      return 0;
    }
    // Bottom-up: the window's top row becomes the buffer's last row.
    const DWORD rowBytes = bitsPerPixel * width / 8;
    for (DWORD r = 0; r < height; ++r) {
      // The signed stride steps down the surface in either memory order; an origin.x of 10 at 24
      // bits skips 30 bytes.
      const BYTE* from = scan0 + static_cast<ptrdiff_t>(origin.y + r) * source->lDelta + origin.x * bitsPerPixel / 8;
      std::memcpy(buffer + static_cast<size_t>(height - 1 - r) * stride, from, rowBytes);
    }
    params.source = buffer;
    params.rowStride = static_cast<INT>(stride);
    params.sourceSize = static_cast<DWORD>(total);
  }
  params.width = width;
  params.height = height;
  params.bitsPerPixel = static_cast<WORD>(bitsPerPixel);
  params.quality = static_cast<BYTE>(quality);
  params.samplingCode = static_cast<BYTE>(samplingCode);
  // The row flags carry other bits beside the swap (conversion, shift, drop).
  params.componentOrder = (bitsPerPixel == 16 || (rowFlags & kRowSwapRedBlue)) ? 1 : 0;

  // The image counts as ink, for the blank-page check and for the page's
  // coverage, only when it holds a dot that is not white.
  int inked = -1;  // not tested yet
  // The raster is scanned at most once for both checks below, and not at all when neither asks.
  auto hasInk = [&] {
    if (inked < 0) inked = RasterHasInk(&params, bitsPerPixel) ? 1 : 0;
    return inked == 1;
  };
  if (PdevOemdev(pdev).bStopBlankPaper && !(pdev->inkMarks & kInkImage) && hasInk()) pdev->inkMarks |= kInkImage;
  if (BlankRatioConditions(pdev) && hasInk()) {
    // The destination's corners may come in either order, so they are sorted before clipping.
    RECTL r{std::min(destination->left, destination->right), std::min(destination->top, destination->bottom),
            std::max(destination->left, destination->right), std::max(destination->top, destination->bottom)};
    bool keep = true;
    if (clip && clip->iDComplexity != DC_TRIVIAL) {
      const RECTL& c = clip->rclBounds;
      // Only the clip's bounding box is applied; a box that misses the image leaves an empty
      // rectangle, which is not added.
      r = {std::max(r.left, c.left), std::max(r.top, c.top), std::min(r.right, c.right), std::min(r.bottom, c.bottom)};
      keep = r.left < r.right && r.top < r.bottom;
    }
    if (keep) AddInkedRect(pdev, r);
  }

  INT result = 0;
  BYTE* jpeg = nullptr;
  // The first pass runs without a destination and supplies the size to allocate; the second fills
  // the buffer, and the size read after it is the length sent.
  if (encode(&params, 0) == 0 && params.destinationSize > 0) {
    jpeg = static_cast<BYTE*>(std::calloc(1, params.destinationSize));
    if (jpeg) {
      params.destination = jpeg;
      if (encode(&params, 1) == 0 && params.destinationSize > 0) {
        XL_BeginImage(pdev, width, height, 3, 0, destination);
        XL_ReadImage(pdev, jpeg, 0, height, params.destinationSize, 2);
        XL_EndImage(pdev);
        result = 1;
      }
    }
  }
  std::free(jpeg);
  // Freed only now because params.source points into it during both passes; it is null when the
  // surface's own bits were used.
  std::free(buffer);
  Unload(pdev);
  return result;
}
