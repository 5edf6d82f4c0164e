// Blits and raster images: DrvBitBlt, DrvStretchBlt, DrvStretchBltROP,
// DrvCopyBits and DrvGradientFill turn their bitmaps into PCL XL images
// (BeginImage, ReadImage blocks, EndImage) or, for raster operations that do
// not read the source, into a Rectangle. Engine services only prepare
// temporary bitmaps; nothing is rasterised into the device surface.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "drv_internal.h"
#include "model_data_file.h"
#include "xl_compress.h"
#include "xl_encoder.h"

namespace {

constexpr BYTE kDirectPixel = 0;
constexpr BYTE kIndexedPixel = 1;
constexpr BYTE kSpaceGray = 1;
constexpr BYTE kSpaceRGB = 2;

// The sixteen ROP3 codes that do not read the source.
bool RopIgnoresSource(BYTE rop3) { return ((rop3 >> 2) & 0x33) == (rop3 & 0x33); }

int BitsOf(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

bool Monochrome(const RenderPdev* pdev) { return IsMonochromeJob(PdevOemdev(pdev)); }

RECTL Normalised(const RECTL& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
          std::max(r.top, r.bottom)};
}

bool Intersect(const RECTL& a, const RECTL& b, RECTL* out) {
  *out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return out->left < out->right && out->top < out->bottom;
}

void AddInkedDestination(RenderPdev* pdev, const RECTL& dest, CLIPOBJ* pco) {
  RECTL r = Normalised(dest);
  if (pco && pco->iDComplexity != DC_TRIVIAL && !Intersect(r, pco->rclBounds, &r)) return;
  AddInkedRect(pdev, r);
}

SHORT Clamp16(LONG v) { return static_cast<SHORT>(std::clamp<LONG>(v, -32768, 32767)); }

// A temporary top-down bitmap, deleted with its handle.
struct TempBitmap {
  HBITMAP handle = nullptr;
  SURFOBJ* so = nullptr;
  bool Make(SIZEL size, ULONG format) {
    handle = EngCreateBitmap(size, 0, format, BMF_TOPDOWN, nullptr);
    if (handle) so = EngLockSurface(reinterpret_cast<HSURF>(handle));
    return so != nullptr;
  }
  ~TempBitmap() {
    if (so) EngUnlockSurface(so);
    if (handle) EngDeleteSurface(reinterpret_cast<HSURF>(handle));
  }
};

// The source window clipped to the surface: a negative origin shortens the
// window, which ends at the surface's edge; false when nothing is left.
bool ClipWindow(const SURFOBJ* src, POINTL* origin, SIZEL* size) {
  if (origin->x < 0) size->cx += origin->x, origin->x = 0;
  if (origin->y < 0) size->cy += origin->y, origin->y = 0;
  size->cx = std::min<LONG>(size->cx, src->sizlBitmap.cx - origin->x);
  size->cy = std::min<LONG>(size->cy, src->sizlBitmap.cy - origin->y);
  return size->cx > 0 && size->cy > 0;
}

// An 8-bit grey copy of a 16-, 24- or 32-bit window of the source (the
// window clipped to the surface first): grey is (R x 30 + G x 59 + B x 11)
// / 100 of the device colour. A 24- or 32-bit source whose translation
// marks it blue-green-red holds blue in its first byte, as the image writer
// reads it. With print with black, 24- and 32-bit pixels go through the
// translation first and every grey but white becomes black.
bool ToGray(SURFOBJ* src, POINTL* origin, SIZEL* size, TempBitmap* out, bool printBlack = false,
            XLATEOBJ* pxlo = nullptr) {
  if (!ClipWindow(src, origin, size)) return false;
  if (!out->Make(*size, BMF_8BPP)) return false;
  const int bpp = BitsOf(src->iBitmapFormat);
  const bool blueFirst = pxlo && pxlo->iSrcType == PAL_BGR;
  const BYTE* base = static_cast<const BYTE*>(src->pvScan0);
  for (LONG y = 0; y < size->cy; ++y) {
    const BYTE* row = base + static_cast<ptrdiff_t>(src->lDelta) * (origin->y + y);
    BYTE* o = static_cast<BYTE*>(out->so->pvScan0) + static_cast<ptrdiff_t>(out->so->lDelta) * y;
    for (LONG x = 0; x < size->cx; ++x) {
      DWORD r, g, b;
      if (bpp == 16) {
        WORD p = static_cast<WORD>(row[(origin->x + x) * 2] | (row[(origin->x + x) * 2 + 1] << 8));
        r = ((p >> 10) & 31) * 255 / 31;
        g = ((p >> 5) & 31) * 255 / 31;
        b = (p & 31) * 255 / 31;
      } else {
        const BYTE* p = row + (origin->x + x) * (bpp / 8);
        r = p[0], g = p[1], b = p[2];
        if (printBlack && pxlo) {
          const ULONG c = XLATEOBJ_iXlate(pxlo, r | (g << 8) | (b << 16));
          r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        } else if (blueFirst) {
          std::swap(r, b);
        }
      }
      const BYTE grey = static_cast<BYTE>((r * 30 + g * 59 + b * 11) / 100);
      o[x] = printBlack && grey != 255 ? 0 : grey;
    }
  }
  return true;
}

// Print with black for the blits: the settings ask for it everywhere and
// the fax UI core is not drawing its own marks.
bool BlitPrintBlack(const RenderPdev* pdev) {
  const OEMDEV_FAX& s = PdevOemdev(pdev);
  return s.bPrintBlack && s.nPrintBlack == 1 && !pdev->ignoreInk;
}

// Writes an 8-bit grey bitmap as the image.
INT WriteGreyImage(RenderPdev* pdev, CLIPOBJ* pco, TempBitmap& grey, SIZEL size, const RECTL& dest, BOOL rop,
                   BOOL deviceBitmap) {
  // The grey bitmap's palette is the identity of grey levels.
  std::vector<ULONG> ramp(256);
  for (ULONG i = 0; i < 256; ++i) ramp[i] = i * 0x010101u;
  plat::ddi::Xlate identity;
  identity.SetTable(ramp);
  return WriteRasterImage(pdev, pco, grey.so, {0, 0}, size, dest, &identity.obj, rop, deviceBitmap);
}

// A presentation program's old versions paint a white page background
// first: with the settings' switch that drawing is left out.
bool IsPresentationWhiteBackground(const RenderPdev* pdev, BRUSHOBJ* pbo, ROP4 rop4) {
  const OEMDEV_FAX& s = PdevOemdev(pdev);
  const auto* bytes = reinterpret_cast<const BYTE*>(&s);
  constexpr size_t kHostName = 7592, kHostVersion = 7624, kRemoveWhite = 6800;
  static_assert(kHostVersion + 4 <= sizeof(OEMDEV_FAX));
  DWORD version, remove;
  std::memcpy(&version, bytes + kHostVersion, 4);
  std::memcpy(&remove, bytes + kRemoveWhite, 4);
  if (pdev->xl.pageDrawn || version >= 12 || !remove || !pbo || pbo->iSolidColor == 0xFFFFFFFFu) return false;
  static constexpr char16_t kProgram[] = u"POWERPNT.EXE";
  for (size_t i = 0; i < 15; ++i) {
    char16_t c;
    std::memcpy(&c, bytes + kHostName + 2 * i, 2);
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    const char16_t want = i < 12 ? kProgram[i] : 0;
    if (c != want) return false;
    if (!c) break;
  }
  const BYTE rop3 = static_cast<BYTE>(rop4 & 0xFF);
  const ULONG colour = pbo->iSolidColor & 0xFFFFFF;
  return (rop3 == 0x0F && colour == 0) || (rop3 == 0xF0 && colour == 0xFFFFFF) || rop3 == 0xFF;
}

}  // namespace

bool DrawingAllowed(RenderPdev* pdev) {
  pdev->xl.pageDrawn = 1;
  const DWORD* band = reinterpret_cast<const DWORD*>(pdev->bands[std::min<DWORD>(pdev->currentBand, 128)]);
  if (pdev->bandCount && !(band[7] & 1)) return false;
  return !pdev->suppressOutput && !pdev->dropJob;
}

namespace {

// A clip rectangle within the printable area, in even-odd clip mode after
// the page clip. The rectangle replaces the page clip, which must be set
// again before the next clip that relies on it.
BOOL SendClipRectangle(RenderPdev* pdev, const RECTL& r) {
  XL_SetPageClip(pdev);
  XL_SetClipMode(pdev, 1);
  XL_SetClipRectangle(pdev, Clamp16(r.left), Clamp16(r.top), Clamp16(r.right), Clamp16(r.bottom));
  const BOOL ok = XL_IntersectClipPrintable(pdev);
  pdev->xl.pageClipState = 0;
  return ok;
}

// The rectangles of a complex clip region (at most 100000), or its bounds
// when the region gives none.
std::vector<RECTL> ClipRectangles(CLIPOBJ* pco) {
  std::vector<RECTL> rects;
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
  struct {
    ULONG c;
    RECTL arcl[32];
  } batch;
  BOOL more;
  do {
    more = CLIPOBJ_bEnum(pco, sizeof(batch), reinterpret_cast<ULONG*>(&batch));
    for (ULONG i = 0; i < batch.c; ++i) rects.push_back(batch.arcl[i]);
  } while (more && rects.size() < 100000);
  if (rects.empty()) rects.push_back(pco->rclBounds);
  return rects;
}

}  // namespace

BOOL SelectClip(RenderPdev* pdev, CLIPOBJ* pco) {
  // The core's own inserted drawing keeps the clip in force.
  if (pdev->inserting) return XL_OutputIntact(pdev);
  if (!pco || pco->iDComplexity == DC_TRIVIAL) {
    // Back to the page clip (nothing is sent while it is in force).
    XL_SetPageClip(pdev);
    XL_SetClipMode(pdev, 0);
    ForgetClipPath(pdev);
    return XL_OutputIntact(pdev);
  }
  // The engine's clip of the last call, still in force: nothing to send. The
  // engine gives a clip region one id for as long as it is unchanged.
  if (IsClipInForce(pdev, pco)) return XL_OutputIntact(pdev);
  if (pco->iDComplexity == DC_RECT) {
    ForgetClipPath(pdev);
    // The driver's own drawing (ignore-ink flag) on a zoomed page is held by
    // the page clip alone. The rectangle was not sent, so it is not kept as
    // the clip in force.
    if (pdev->ignoreInk && !PdevOemdev(pdev).bScaleAuto) {
      XL_SetPageClip(pdev);
      XL_SetClipMode(pdev, 1);
      return XL_OutputIntact(pdev);
    }
    const BOOL ok = SendClipRectangle(pdev, pco->rclBounds);
    KeepClipRect(pdev, pco);
    return ok;
  }
  // A complex clip: the region as a path, written as the clip unless it is
  // the clip path in force; without a path (or with an empty one) its
  // rectangles below.
  if (PATHOBJ* ppo = CLIPOBJ_ppoGetPath(pco)) {
    const bool any = ppo->cCurves != 0;
    const BOOL ok = any ? XL_WritePath(pdev, ppo, true) : TRUE;
    EngDeletePath(ppo);
    if (any) {
      if (pdev->clipPathCache) pdev->clipPathCache->uniq = pco->iUniq;
      return ok;
    }
  }
  ForgetClipPath(pdev);
  const std::vector<RECTL> rects = ClipRectangles(pco);
  if (rects.size() == 1) return SendClipRectangle(pdev, rects[0]);
  // The rectangles replace the clip as one path. They may overlap, so they
  // are joined by the non-zero winding rule.
  XL_SetPageClip(pdev);
  XL_SetClipMode(pdev, 0);
  XL_NewPath(pdev);
  for (const RECTL& r : rects)
    XL_RectanglePathU16(pdev, static_cast<WORD>(std::clamp<LONG>(r.left, 0, 0x7FFF)),
                        static_cast<WORD>(std::clamp<LONG>(r.top, 0, 0x7FFF)),
                        static_cast<WORD>(std::clamp<LONG>(r.right, 0, 0x7FFF)),
                        static_cast<WORD>(std::clamp<LONG>(r.bottom, 0, 0x7FFF)));
  return XL_ReplaceClip(pdev);
}

BOOL SelectSolidBrush(RenderPdev* pdev, BRUSHOBJ* pbo, bool printBlack) {
  if (!pbo || pbo->iSolidColor == 0xFFFFFFFFu) {
    if (XL_IsSameBrush(pdev, kSlotNull, nullptr, 0)) return TRUE;
    const BYTE b[] = {kTagUByte, 0, kTagAttrUByte, kAttrNullBrush, kOpSetBrushSource};
    XL_WriteBytes(pdev, b, sizeof(b));
    return XL_RememberBrush(pdev, kSlotNull, nullptr, 0);
  }
  const ULONG c = pbo->iSolidColor;
  if (Monochrome(pdev)) {
    BYTE grey = static_cast<BYTE>(((c & 0xFF) * 30 + ((c >> 8) & 0xFF) * 59 + ((c >> 16) & 0xFF) * 11) / 100);
    if (printBlack && grey != 255) grey = 0;
    XL_SetColorSpace(pdev, kSpaceGray, nullptr, 0);
    if (XL_IsSameBrush(pdev, kSlotValue, &grey, 1)) return TRUE;
    const BYTE b[] = {kTagUByte, grey, kTagAttrUByte, kAttrGrayLevel, kOpSetBrushSource};
    XL_WriteBytes(pdev, b, sizeof(b));
    return XL_RememberBrush(pdev, kSlotValue, &grey, 1);
  }
  const BYTE rgb[3] = {static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16)};
  XL_SetColorSpace(pdev, kSpaceRGB, nullptr, 0);
  if (XL_IsSameBrush(pdev, kSlotRgb, rgb, 3)) return TRUE;
  XL_WriteUByteArray(pdev, rgb, 3);
  const BYTE b[] = {kTagAttrUByte, kAttrRGBColor, kOpSetBrushSource};
  XL_WriteBytes(pdev, b, sizeof(b));
  return XL_RememberBrush(pdev, kSlotRgb, rgb, 3);
}

INT WriteRasterImage(RenderPdev* pdev, CLIPOBJ* pco, SURFOBJ* source, POINTL origin, SIZEL size,
                     const RECTL& destination, XLATEOBJ* pxlo, BOOL rop, BOOL deviceBitmap) {
  const int bpp = BitsOf(source->iBitmapFormat);
  if (!bpp || !source->pvScan0) return 0;
  // The window clipped to the surface.
  if (origin.x < 0) size.cx += origin.x, origin.x = 0;
  if (origin.y < 0) size.cy += origin.y, origin.y = 0;
  size.cx = std::min(size.cx, source->sizlBitmap.cx - origin.x);
  size.cy = std::min(size.cy, source->sizlBitmap.cy - origin.y);
  if (size.cx < 1 || size.cy < 1) return 1;
  const RECTL dest = Normalised(destination);
  if (dest.right - dest.left < 1 || dest.bottom - dest.top < 1) return 1;

  const RenderModelData* m = RenderModel();
  RasterCompressionInputs in{};
  in.preset = pdev->compressPreset;
  in.samplingCode = pdev->jpegSampling;
  in.width = static_cast<DWORD>(size.cx);
  in.height = static_cast<DWORD>(size.cy);
  in.rop = rop;
  in.bitsPerPixel = static_cast<DWORD>(bpp);
  in.xlClass = m ? m->xlClass : 2;
  in.xlRevision = m ? m->xlRevision : 0;
  const RasterCompression mode = SelectRasterCompression(in);

  const bool indexed = bpp <= 8;
  const DWORD outBpp = indexed ? static_cast<DWORD>(bpp) : 24;
  const DWORD depthCode = bpp == 1 ? 1 : bpp == 4 ? 2 : 3;
  const bool paletteFlag = indexed && (!pxlo || (pxlo->flXlate & XO_TABLE));
  const bool mono = Monochrome(pdev);
  const DWORD rowFlags = (pxlo && pxlo->iSrcType == PAL_BGR) ? kRowSwapRedBlue : 0;

  // The cursor: the destination's corner. The image's rows start there
  // whatever the clip; the clip in force cuts them on the page.
  const LONG cx = dest.left, cy = dest.top;

  // Colour space and palette.
  std::vector<BYTE> palette;
  BYTE space = mono ? kSpaceGray : kSpaceRGB;
  if (indexed) {
    if (paletteFlag) {
      const DWORD entries = 1u << bpp;
      for (DWORD i = 0; i < entries; ++i) {
        ULONG c = 0;
        if (pxlo && (pxlo->flXlate & XO_TABLE)) c = i < pxlo->cEntries ? pxlo->pulXlate[i] : 0;
        else c = bpp == 1 ? (i ? 0xFFFFFF : 0) : i * 0x010101u * (255 / (entries - 1));
        if (mono) palette.push_back(static_cast<BYTE>(((c & 0xFF) * 30 + ((c >> 8) & 0xFF) * 59 + ((c >> 16) & 0xFF) * 11) / 100));
        else palette.insert(palette.end(), {static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16)});
      }
      XL_SetColorSpace(pdev, space, palette.data(), static_cast<DWORD>(palette.size()));
    } else {
      XL_SetColorSpace(pdev, space, nullptr, 0);
    }
  } else {
    XL_SetColorSpace(pdev, kSpaceRGB, nullptr, 0);
    space = kSpaceRGB;
    if (mode == RasterCompression::JPEG) {
      XL_SetCursor(pdev, cx, cy);
      if (CompressBandJpeg(pdev, source, origin, size, static_cast<DWORD>(bpp), 3, kDirectPixel, &dest, rowFlags,
                           pdev->jpegQuality, pdev->jpegSampling, pco))
        return 1;  // the encoder marks the ink of what it wrote
    }
  }
  const bool useDeltaRow = mode != RasterCompression::RLE;
  const DWORD rowBytesUnpadded = (static_cast<DWORD>(size.cx) * outBpp + 7) / 8;
  const DWORD stride = ((static_cast<DWORD>(size.cx) * outBpp + 31) / 32) * 4;
  const DWORD rowsPerBlock = stride > 32766 ? 1 : std::max<DWORD>(1, (65532 / stride) / 2);

  // A block's rows are coded straight into it: each row's room is the
  // largest coding of either mode (delta rows with their length and a store
  // of eight bytes past the coding).
  const size_t rowRoom = std::max<size_t>(stride, 2 + size_t(DeltaRowBound(rowBytesUnpadded)) + 8);
  std::vector<BYTE> work, encoded, seed;
  std::unique_ptr<BYTE[]> block;
  try {
    work.assign(stride, 0);
    block = std::make_unique_for_overwrite<BYTE[]>(rowsPerBlock * rowRoom);
    if (!useDeltaRow) encoded.assign(PackBitsBound(stride), 0);
    seed.assign(stride, 0);
  } catch (const std::bad_alloc&) {
    return 0;  // nothing of the image was written
  }

  XL_SetCursor(pdev, cx, cy);
  if (!XL_BeginImage(pdev, static_cast<DWORD>(size.cx), static_cast<DWORD>(size.cy), depthCode,
                     paletteFlag ? kIndexedPixel : kDirectPixel, &dest))
    return 0;

  const BYTE* base = static_cast<const BYTE*>(source->pvScan0);
  const DWORD bitOffset = static_cast<DWORD>(origin.x) * static_cast<DWORD>(bpp) % 8;
  bool inked = false;
  const bool blankRatio = BlankRatioConditions(pdev);
  const bool stopBlank = PdevOemdev(pdev).bStopBlankPaper;
  const BYTE* previous = seed.data();
  DWORD blockStart = 0, blockRows = 0;
  size_t blockBytes = 0;
  BYTE blockMode = 0xFF;
  auto sendBlock = [&] {
    if (blockRows) XL_ReadImage(pdev, block.get(), blockStart, blockRows, static_cast<DWORD>(blockBytes), blockMode);
    blockBytes = 0;
    blockRows = 0;
  };
  for (LONG y = 0; y < size.cy; ++y) {
    const BYTE* row = base + static_cast<ptrdiff_t>(source->lDelta) * (origin.y + y);
    // The work buffer's padding stays zero: every row writes only its own
    // bytes. Byte-aligned indexed rows that delta-row coding reads only up to
    // their last pixel are used in place.
    const BYTE* rowData = work.data();
    const DWORD tailBits = (static_cast<DWORD>(size.cx) * outBpp) % 8;
    if (indexed && bitOffset == 0 && tailBits == 0 && useDeltaRow) {
      rowData = row + static_cast<size_t>(origin.x) * bpp / 8;
    } else if (indexed) {
      const BYTE* p = row + static_cast<size_t>(origin.x) * bpp / 8;
      if (bitOffset == 0) {
        std::memcpy(work.data(), p, rowBytesUnpadded);
      } else {
        for (DWORD i = 0; i < rowBytesUnpadded; ++i)
          work[i] = static_cast<BYTE>((p[i] << bitOffset) | (p[i + 1] >> (8 - bitOffset)));
      }
      // Bits past the window's last pixel are cleared.
      if (tailBits) work[rowBytesUnpadded - 1] &= static_cast<BYTE>(0xFF << (8 - tailBits));
    } else {
      const int in = bpp / 8;
      const BYTE* p = row + static_cast<size_t>(origin.x) * in;
      for (LONG x = 0; x < size.cx; ++x) {
        BYTE r, g, b;
        if (bpp == 16) {
          WORD v = static_cast<WORD>(p[x * 2] | (p[x * 2 + 1] << 8));
          r = static_cast<BYTE>(((v >> 10) & 31) * 255 / 31);
          g = static_cast<BYTE>(((v >> 5) & 31) * 255 / 31);
          b = static_cast<BYTE>((v & 31) * 255 / 31);
        } else {
          r = p[x * in], g = p[x * in + 1], b = p[x * in + 2];
          if (rowFlags & kRowSwapRedBlue) std::swap(r, b);
        }
        work[x * 3] = r, work[x * 3 + 1] = g, work[x * 3 + 2] = b;
      }
    }
    // Ink of the blank-page and blank-ratio checks.
    if ((stopBlank && !(pdev->inkMarks & kInkImage)) || (!inked && blankRatio)) {
      INT ink = indexed && paletteFlag
                    ? PaletteRowHasInk(pdev, rowData, rowBytesUnpadded, space, palette.data(),
                                       static_cast<DWORD>(palette.size()), static_cast<BYTE>(depthCode),
                                       static_cast<DWORD>(size.cx) * outBpp)
                    : RowHasInk(rowData, outBpp, static_cast<DWORD>(size.cx) * outBpp);
      if (ink) {
        pdev->inkMarks |= kInkImage;
        inked = true;
      }
    }
    // The row in the chosen mode, at the end of the block.
    if (blockRows == rowsPerBlock) sendBlock();
    if (!useDeltaRow) {
      DWORD n = PackBitsEncode(encoded.data(), work.data(), stride, static_cast<DWORD>(encoded.size()));
      const bool raw = n == 0 || n == kCompressError || n > stride;
      // A raw row and a coded one do not share a block.
      if (blockRows && (raw ? kCompressNone : kCompressRLE) != blockMode) sendBlock();
      if (blockRows == 0) blockStart = static_cast<DWORD>(y), blockMode = raw ? kCompressNone : kCompressRLE;
      std::memcpy(block.get() + blockBytes, raw ? work.data() : encoded.data(), raw ? stride : n);
      blockBytes += raw ? stride : n;
    } else {
      if (blockRows == 0) blockStart = static_cast<DWORD>(y), blockMode = kCompressDeltaRow;
      BYTE* at = block.get() + blockBytes;
      const DWORD room = static_cast<DWORD>(rowRoom - 2);
      DWORD n = y == 0 ? DeltaRowEncodeFirstRow(rowData, at + 2, rowBytesUnpadded, room)
                       : DeltaRowEncodeRow(rowData, previous, at + 2, static_cast<INT>(rowBytesUnpadded), room);
      if (n == kCompressError) n = 0;
      at[0] = static_cast<BYTE>(n);
      at[1] = static_cast<BYTE>(n >> 8);
      blockBytes += 2 + n;
      // The seed of the next row: the row itself when it is read in place
      // (it stays put), else a copy of the work buffer.
      if (rowData == work.data()) {
        std::memcpy(seed.data(), work.data(), rowBytesUnpadded);
        previous = seed.data();
      } else {
        previous = rowData;
      }
    }
    ++blockRows;
  }
  sendBlock();
  XL_EndImage(pdev);
  if (inked) AddInkedDestination(pdev, dest, pco);
  (void)deviceBitmap;
  return 1;
}

namespace {

// Prepares the source (pre-scaling, grey conversion) and writes the image.
BOOL WriteSurfaceImage(RenderPdev* pdev, CLIPOBJ* pco, SURFOBJ* source, SIZEL size, POINTL origin,
                       const RECTL& destination, XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* htOrigin,
                       BRUSHOBJ* pbo, ROP4 rop4, bool clipSet, bool deviceBitmap) {
  if (!clipSet) SelectClip(pdev, pco);
  SelectSolidBrush(pdev, pbo);
  XL_SelectRop3(pdev, rop4 & 0xFF);
  const BYTE nullPen[1] = {0};
  XL_SetPenColor(pdev, nullPen, TRUE);
  XL_SetFillMode(pdev, 0);
  RECTL dest = destination;
  SURFOBJ flipped{};
  bool flippedRows = false;
  if (dest.right < dest.left) std::swap(dest.left, dest.right);
  if (dest.bottom < dest.top) {
    std::swap(dest.top, dest.bottom);
    // Read the source rows the other way round.
    flipped = *source;
    flipped.pvScan0 = static_cast<BYTE*>(source->pvScan0) + static_cast<ptrdiff_t>(source->lDelta) * (source->sizlBitmap.cy - 1);
    flipped.lDelta = -source->lDelta;
    origin.y = source->sizlBitmap.cy - origin.y - size.cy;
    source = &flipped;
    flippedRows = true;
  }
  const int64_t destArea = int64_t(dest.right - dest.left) * (dest.bottom - dest.top);
  TempBitmap scaled, grey;
  if (destArea < int64_t(size.cx) * size.cy && !flippedRows) {
    SIZEL ds{dest.right - dest.left, dest.bottom - dest.top};
    if (!scaled.Make(ds, source->iBitmapFormat)) return FALSE;
    RECTL to{0, 0, ds.cx, ds.cy};
    RECTL from{origin.x, origin.y, origin.x + size.cx, origin.y + size.cy};
    if (!EngStretchBlt(scaled.so, source, nullptr, nullptr, nullptr, pca, htOrigin, &to, &from, nullptr, COLORONCOLOR))
      return FALSE;
    source = scaled.so;
    origin = {0, 0};
    size = ds;
  }
  if (Monochrome(pdev) && BitsOf(source->iBitmapFormat) >= 16) {
    // The driver's own bitmaps print with black unless they carry a form
    // being made or the overlay.
    bool printBlack = BlitPrintBlack(pdev);
    if (deviceBitmap) {
      const OEMDEV_FAX& s = PdevOemdev(pdev);
      const char* overlay = RenderModel() ? FindModelPair(*RenderModel(), "Overlay_DlgType") : nullptr;
      const int family = overlay && ModelNameEquals(overlay, "SoftAndPrinter2Overlay") ? 2 : 1;
      printBlack = s.bPrintBlack && !pdev->ignoreInk &&
                   !(family == 1 && (s.bCreateForm || s.bOverlay)) &&
                   !(family == 2 && (s.nOverlay_Switch_op == 1 || s.nOverlay_Switch_op == 2));
    }
    if (ToGray(source, &origin, &size, &grey, printBlack, pxlo))
      WriteGreyImage(pdev, pco, grey, size, dest, FALSE, deviceBitmap);
    return TRUE;
  }
  WriteRasterImage(pdev, pco, source, origin, size, dest, pxlo, FALSE, deviceBitmap);
  return TRUE;
}

BOOL BltRopToDevice(RenderPdev* pdev, SURFOBJ* source, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* dest, POINTL* srcOrigin,
                    BRUSHOBJ* pbo, ROP4 rop4) {
  const BYTE rop3 = static_cast<BYTE>(rop4 & 0xFF);
  const bool printBlack = BlitPrintBlack(pdev);
  SelectClip(pdev, pco);
  // Print with black applies to the brush only where the source is not read.
  XL_SelectBrush(pdev, IsBrushUsable(pbo) ? pbo : nullptr, RopIgnoresSource(rop3) && dest && printBlack ? 1 : 0);
  XL_SelectRop3(pdev, rop3);
  XL_SetFillMode(pdev, 0);
  if (RopIgnoresSource(rop3)) {
    if (!dest) return TRUE;
    const BYTE nullPen[1] = {0};
    XL_SetPenColor(pdev, nullPen, TRUE);
    RECTL r = Normalised(*dest);
    XL_Rectangle(pdev, Clamp16(r.left), Clamp16(r.top), Clamp16(r.right), Clamp16(r.bottom));
    if (BlankRatioConditions(pdev) && XL_DrawLeavesInk(pdev)) AddInkedDestination(pdev, r, pco);
    return TRUE;
  }
  if (!source || !dest) return TRUE;
  RECTL r = Normalised(*dest);
  SIZEL size{r.right - r.left, r.bottom - r.top};
  POINTL origin = srcOrigin ? *srcOrigin : POINTL{0, 0};
  const int bpp = BitsOf(source->iBitmapFormat);
  if (Monochrome(pdev) && bpp >= 16) {
    TempBitmap grey;
    if (!ClipWindow(source, &origin, &size)) return TRUE;
    if (!ToGray(source, &origin, &size, &grey, printBlack, pxlo)) return grey.handle ? TRUE : FALSE;
    WriteGreyImage(pdev, pco, grey, size, r, TRUE, FALSE);
    return TRUE;
  }
  WriteRasterImage(pdev, pco, source, origin, size, r, pxlo, TRUE, FALSE);
  return TRUE;
}

}  // namespace

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  RenderPdev* pdev = PdevOfSurface(psoTrg);
  if (!pdev) return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  if (IsPresentationWhiteBackground(pdev, pbo, rop4)) return TRUE;
  if (!DrawingAllowed(pdev)) return TRUE;
  return BltRopToDevice(pdev, psoSrc, pco, pxlo, prclTrg, pptlSrc, pbo, rop4);
}

BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) {
  if (psoSrc && psoSrc->iType != STYPE_BITMAP) {
    ULONG white = pxlo ? XLATEOBJ_iXlate(pxlo, 0xFFFFFF) : 0xFFFFFF;
    return EngEraseSurface(psoDest, prclDest, white);
  }
  RenderPdev* pdev = PdevOfSurface(psoDest);
  if (!pdev) return EngCopyBits(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
  if (psoDest->hsurf != pdev->hsurf) return FALSE;
  if (!DrawingAllowed(pdev)) return TRUE;
  if (!prclDest || !pptlSrc || !psoSrc) return TRUE;
  RECTL d = Normalised(*prclDest);
  SIZEL size{d.right - d.left, d.bottom - d.top};
  if (int64_t(size.cx) * size.cy == int64_t(psoSrc->sizlBitmap.cx) * psoSrc->sizlBitmap.cy) size = psoSrc->sizlBitmap;
  return WriteSurfaceImage(pdev, pco, psoSrc, size, *pptlSrc, *prclDest, pxlo, nullptr, nullptr, nullptr, 0xCCCC,
                           false, false);
}

namespace {

// A mirrored copy of a surface: horizontally and/or vertically.
bool MirrorSurface(SURFOBJ* src, bool horizontal, bool vertical, TempBitmap* out) {
  if (!out->Make(src->sizlBitmap, src->iBitmapFormat)) return false;
  const int bpp = BitsOf(src->iBitmapFormat);
  const LONG w = src->sizlBitmap.cx, h = src->sizlBitmap.cy;
  for (LONG y = 0; y < h; ++y) {
    const BYTE* s = static_cast<const BYTE*>(src->pvScan0) + static_cast<ptrdiff_t>(src->lDelta) * (vertical ? h - 1 - y : y);
    BYTE* d = static_cast<BYTE*>(out->so->pvScan0) + static_cast<ptrdiff_t>(out->so->lDelta) * y;
    if (!horizontal) {
      std::memcpy(d, s, (size_t(w) * bpp + 7) / 8);
      continue;
    }
    for (LONG x = 0; x < w; ++x) {
      LONG sx = w - 1 - x;
      if (bpp >= 8) {
        std::memcpy(d + size_t(x) * (bpp / 8), s + size_t(sx) * (bpp / 8), bpp / 8);
      } else {
        DWORD bit = static_cast<DWORD>(sx) * bpp, dbit = static_cast<DWORD>(x) * bpp;
        DWORD v = (s[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        d[dbit / 8] = static_cast<BYTE>((d[dbit / 8] & ~(((1u << bpp) - 1) << (8 - bpp - dbit % 8))) |
                                        (v << (8 - bpp - dbit % 8)));
      }
    }
  }
  return true;
}

BOOL StretchBody(RenderPdev* pdev, SURFOBJ* source, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
                 POINTL* htOrigin, RECTL* prclDest, RECTL* prclSrc, BRUSHOBJ* pbo, ROP4 rop4, bool allowVertical) {
  if (!prclDest || !prclSrc || !source) return TRUE;
  RECTL d = *prclDest;
  RECTL s = Normalised(*prclSrc);
  bool mirrorH = false, mirrorV = false;
  if (d.right < d.left) std::swap(d.left, d.right), mirrorH = true;
  if (d.bottom < d.top) {
    std::swap(d.top, d.bottom);
    mirrorV = allowVertical || (s.bottom - s.top) > 1;
  }
  TempBitmap mirrored;
  if (mirrorH || mirrorV) {
    if (!MirrorSurface(source, mirrorH, mirrorV, &mirrored)) return FALSE;
    const LONG w = source->sizlBitmap.cx, h = source->sizlBitmap.cy;
    if (mirrorV) s = {s.left, h - s.bottom, s.right, h - s.top};
    if (mirrorH) s = {w - s.right, s.top, w - s.left, s.bottom};
    source = mirrored.so;
  }
  return WriteSurfaceImage(pdev, pco, source, {s.right - s.left, s.bottom - s.top}, {s.left, s.top}, d, pxlo, pca,
                           htOrigin, pbo, rop4, false, false);
}

}  // namespace

BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  RenderPdev* pdev = PdevOfSurface(psoDest);
  if (!pdev)
    return EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
  if (!DrawingAllowed(pdev)) return TRUE;
  return StretchBody(pdev, psoSrc, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, nullptr, 0xCCCC, true);
}

BOOL DrvStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                      ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
  RenderPdev* pdev = PdevOfSurface(psoDest);
  if (!pdev)
    return EngStretchBltROP(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode,
                            pbo, rop4);
  if (!DrawingAllowed(pdev)) return TRUE;
  if (psoMask && prclDest) {
    // Masked: the engine stretches into a 24-bit bitmap of the destination's
    // size, which is then written whole.
    RECTL d = Normalised(*prclDest);
    TempBitmap t;
    if (!t.Make({d.right - d.left, d.bottom - d.top}, BMF_24BPP)) return FALSE;
    RECTL to{0, 0, d.right - d.left, d.bottom - d.top};
    BOOL ok = EngStretchBltROP(t.so, psoSrc, psoMask, nullptr, pxlo, pca, pptlHTOrg, &to, prclSrc, pptlMask, HALFTONE,
                               pbo, rop4);
    if (ok)
      WriteSurfaceImage(pdev, pco, t.so, t.so->sizlBitmap, {0, 0}, d, nullptr, nullptr, nullptr, nullptr, 0xCCCC,
                        false, false);
    return ok;
  }
  return StretchBody(pdev, psoSrc, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pbo, rop4, false);
}

namespace {

int64_t Area(const RECTL& r) { return int64_t(r.right - r.left) * (r.bottom - r.top); }

// Whether every vertex index of a mesh element lies in the vertex array.
bool MeshElementValid(ULONG mode, const void* mesh, ULONG m, ULONG nVertex) {
  if (mode == GRADIENT_FILL_TRIANGLE) {
    const GRADIENT_TRIANGLE& t = static_cast<const GRADIENT_TRIANGLE*>(mesh)[m];
    return t.Vertex1 < nVertex && t.Vertex2 < nVertex && t.Vertex3 < nVertex;
  }
  const GRADIENT_RECT& r = static_cast<const GRADIENT_RECT*>(mesh)[m];
  return r.UpperLeft < nVertex && r.LowerRight < nVertex;
}

// The mesh as the clip path, within the page clip and the printable area:
// each triangle as a closed figure, each rectangle from its upper-left to its
// lower-right vertex.
void WriteMeshClip(RenderPdev* pdev, const TRIVERTEX* v, ULONG nVertex, const void* mesh, ULONG nMesh, ULONG mode) {
  XL_SetPageClip(pdev);
  XL_SetClipMode(pdev, 1);
  XL_NewPath(pdev);
  for (ULONG m = 0; m < nMesh; ++m) {
    if (!MeshElementValid(mode, mesh, m, nVertex)) continue;
    if (mode == GRADIENT_FILL_TRIANGLE) {
      const GRADIENT_TRIANGLE& t = static_cast<const GRADIENT_TRIANGLE*>(mesh)[m];
      XL_SetCursor(pdev, v[t.Vertex1].x, v[t.Vertex1].y);
      const XLPoint16 pts[2] = {{Clamp16(v[t.Vertex2].x), Clamp16(v[t.Vertex2].y)},
                                {Clamp16(v[t.Vertex3].x), Clamp16(v[t.Vertex3].y)}};
      XL_LinePath(pdev, 2, pts);
      XL_CloseSubPath(pdev);
    } else {
      const GRADIENT_RECT& g = static_cast<const GRADIENT_RECT*>(mesh)[m];
      const RECTL r = Normalised({v[g.UpperLeft].x, v[g.UpperLeft].y, v[g.LowerRight].x, v[g.LowerRight].y});
      XL_RectanglePath(pdev, Clamp16(r.left), Clamp16(r.top), Clamp16(r.right), Clamp16(r.bottom));
    }
  }
  XL_ReplaceClip(pdev);
}

// The engine's clip where it cuts into the extents: the image covers the
// extents, and the bitmap is white wherever the engine's clip kept the
// gradient out, so the printer must not paint there. A rectangle holding the
// extents cuts nothing.
void IntersectEngineClip(RenderPdev* pdev, CLIPOBJ* pco, const RECTL& e) {
  if (!pco || pco->iDComplexity == DC_TRIVIAL) return;
  const RECTL& b = pco->rclBounds;
  if (pco->iDComplexity == DC_RECT && b.left <= e.left && b.top <= e.top && b.right >= e.right && b.bottom >= e.bottom)
    return;
  const std::vector<RECTL> rects = pco->iDComplexity == DC_RECT ? std::vector<RECTL>{b} : ClipRectangles(pco);
  // The region's rectangles may overlap: joined by the non-zero winding rule.
  XL_SetClipMode(pdev, 0);
  XL_NewPath(pdev);
  for (const RECTL& r : rects)
    XL_RectanglePath(pdev, Clamp16(r.left), Clamp16(r.top), Clamp16(r.right), Clamp16(r.bottom));
  XL_SetClipIntersect(pdev);
}

}  // namespace

BOOL DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                     ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
  RenderPdev* pdev = PdevOfSurface(psoDest);
  if (!pdev)
    return EngGradientFill(psoDest, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode);
  if (!DrawingAllowed(pdev)) return TRUE;
  // Without a dither origin, and for a clip region of many pieces that does
  // not cover the extents, the engine renders the gradient its own way.
  if (!pptlDitherOrg)
    return EngGradientFill(psoDest, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode);
  if (!prclExtents || !pVertex || !pMesh) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  const RECTL e = Normalised(*prclExtents);
  if (pco && pco->iDComplexity == DC_COMPLEX && pco->iFComplexity == FC_COMPLEX && Area(pco->rclBounds) != Area(e))
    return EngGradientFill(psoDest, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode);
  const SIZEL size{e.right - e.left, e.bottom - e.top};
  if (size.cx < 1 || size.cy < 1) return TRUE;
  // A mesh none of whose elements has its vertices draws nothing.
  bool any = false;
  for (ULONG m = 0; m < nMesh && !any; ++m) any = MeshElementValid(ulMode, pMesh, m, nVertex);
  if (!any) return TRUE;

  // The gradient drawn by the engine into a white 32-bit bitmap of the
  // extents, in the bitmap's coordinates: the vertices, the extents, the
  // clip's bounds and the dither origin (moved by the band's origin) are
  // shifted to its corner. Only a rectangular clip is described by its
  // bounds alone; a region is applied by the printer below.
  TempBitmap t;
  if (!t.Make(size, BMF_32BPP)) return FALSE;
  RECTL all{0, 0, size.cx, size.cy};
  EngEraseSurface(t.so, &all, 0xFFFFFF);
  std::vector<TRIVERTEX> shifted(pVertex, pVertex + nVertex);
  for (TRIVERTEX& v : shifted) v.x -= e.left, v.y -= e.top;
  POINTL dither = *pptlDitherOrg;
  if (dither.x >= 0 && dither.y >= 0) dither.x += pdev->bandOrigin.x, dither.y += pdev->bandOrigin.y;
  dither.x -= e.left, dither.y -= e.top;
  CLIPOBJ* bitmapClip = pco && pco->iDComplexity == DC_RECT ? pco : nullptr;
  if (bitmapClip) {
    RECTL& b = bitmapClip->rclBounds;
    b.left -= e.left, b.top -= e.top, b.right -= e.left, b.bottom -= e.top;
  }
  const BOOL ok = EngGradientFill(t.so, bitmapClip, nullptr, shifted.data(), nVertex, pMesh, nMesh, &all, &dither,
                                  ulMode);
  if (bitmapClip) {
    RECTL& b = bitmapClip->rclBounds;
    b.left += e.left, b.top += e.top, b.right += e.left, b.bottom += e.top;
  }
  if (!ok) return ok;
  // The mesh becomes the clip, and the bitmap is written over the extents
  // through it. The image goes at the extents' corner whatever the engine's
  // clip, so the clip is not handed to the image writer.
  WriteMeshClip(pdev, pVertex, nVertex, pMesh, nMesh, ulMode);
  IntersectEngineClip(pdev, pco, e);
  WriteSurfaceImage(pdev, nullptr, t.so, size, {0, 0}, e, nullptr, nullptr, nullptr, nullptr, 0xCCCC, true, true);
  // The clip in force is the mesh's: the next drawing call sets its own.
  ForgetClipPath(pdev);
  return ok;
}
