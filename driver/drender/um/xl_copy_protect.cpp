// The copy-protect pattern: a 1-bit tile of the stamp text over background
// and fill patterns from the device-dependent library's bitmaps, recorded
// once per job as the user stream "CP0" and replayed tile by tile over the
// printable area of each page, before or after the page's own drawing.
#include <algorithm>
#include <cstring>
#include <string>

#include "drv_internal.h"
#include "face_lookup.h"
#include "model_data_file.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "xl_compress.h"
#include "xl_encoder.h"
#include "xl_marks.h"

namespace {

// Indexed 0 for black, 1 for magenta and 2 for cyan, the order that LoadFill relies on; kFillB
// follows the same order.
constexpr WORD kFillA[3] = {1001, 1002, 1003};  // black, magenta, cyan
constexpr WORD kFillB[3] = {1004, 1005, 1006};
constexpr WORD kBackgroundDefault = 1011;
// Red is in the low byte, so 0xFFFF00 is blue plus green, which is cyan.
constexpr ULONG kMagenta = 0xFF00FF, kCyan = 0xFFFF00, kBlack = 0, kWhite = 0xFFFFFF;

// The model draws the pattern in the driver ("CopyProtect" is "Driver").
bool DriverDrawsCopyProtect() {
  // Without model data, or without the entry, the answer is false and no pattern is drawn.
  const RenderModelData* m = RenderModel();
  const char* v = m ? FindModelPair(*m, "CopyProtect") : nullptr;
  return v && ModelNameEquals(v, "Driver");
}

ULONG InkOf(INT16 colour) { return colour == 6 ? kMagenta : colour == 7 ? kCyan : kBlack; }

// The fill bitmap of a colour: its own, else the other coloured one, else
// black.
void LoadFill(HMODULE module, const WORD ids[3], INT16 colour, MonoBitmap* out) {
  const int first = colour == 6 ? 1 : colour == 7 ? 2 : 0;
  // Colour 6 tries entries 1, 2, 0 and colour 7 tries 2, 1, 0; any other colour tries the black
  // one each time. A failed load leaves the bitmap empty, so when every try fails the caller gets
  // an empty fill, which OrPatternBits passes over.
  const int order[3] = {first, first == 1 ? 2 : first == 2 ? 1 : 0, 0};
  for (int i : order)
    if (LoadPatternBitmap(module, out, ids[i])) return;
}

// The stamp text: the custom text for 100, else the fixed text of that id;
// "Copy Protect" when it is missing or empty.
std::u16string StampText(const OEMDEV_FAX& s) {
  std::u16string text;
  if (s.nFixedStamp == 100) {
    // The buffer is zeroed first, so whatever the copy does not cover reads as the terminator.
    WCHAR t[33] = {};
    std::memcpy(t, s.szCPText, sizeof(s.szCPText));
    text = t;
  } else if (const RenderModelData* m = RenderModel()) {
    // A key such as "CPDE_String3" has eleven fixed characters and one digit from 1 to 8, which is
    // its id.
    for (const auto& e : m->copyProtectTexts) {
      int id = 0;
      if (ModelNameEquals(e.key, "CPDE_Custom")) id = 100;
      else if (std::strlen(e.key) == 12 && !std::strncmp(e.key, "CPDE_String", 11) && e.key[11] >= '1' &&
               e.key[11] <= '8')
        id = e.key[11] - '0';
      // An unrecognised key keeps the id 0 and must not match a setting of 0, hence the first
      // test.
      if (id && id == s.nFixedStamp) {
        WCHAR t[50] = {};
        std::memcpy(t, e.text, sizeof(e.text));
        text = t;
        break;
      }
    }
  }
  return text.empty() ? std::u16string(u"Copy Protect") : text;
}

// A font of the face for the stamp, when it has every glyph of the text.
HFONT StampFont(HDC dc, const WCHAR* face, const OEMDEV_FAX& s, const std::u16string& text) {
  if (!face || !face[0]) return nullptr;
  LOGFONTW lf{};
  if (!GetLogFontByFaceName(dc, nullptr, face, FALSE, &lf)) return nullptr;
  const LONG points = s.nPatternSize == 0 ? 48 : s.nPatternSize == 3 ? 78 : 63;
  const LONG reso = s.nResoV > 0 ? s.nResoV : 600;
  // A negative height asks for the size of the characters without internal leading. For 63 points
  // at 600 dots per inch it is -(63 * 600 / 72) = -525.
  lf.lfHeight = -(points * reso / 72);
  const LONG angle = s.nAngle == 0 ? 45 : s.nAngle == 2 ? -45 : 0;
  // GDI takes these angles in tenths of a degree, so 45 becomes 450.
  lf.lfEscapement = lf.lfOrientation = angle * 10;
  HFONT font = CreateFontIndirectW(&lf);
  if (!font) return nullptr;
  HGDIOBJ old = SelectObject(dc, font);
  std::vector<WORD> glyphs(text.size());
  const DWORD n = GetGlyphIndicesW(dc, text.c_str(), int(text.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
  // The font is taken out of the device context before it may be deleted below, since a selected
  // font must not be deleted.
  SelectObject(dc, old);
  const bool complete = n != GDI_ERROR && std::none_of(glyphs.begin(), glyphs.end(), [](WORD g) { return g == 0xFFFF; });
  if (!complete) {
    DeleteObject(font);
    return nullptr;
  }
  return font;
}

// Rounds up, so 13 bits need 2 bytes. A divisor of zero or less gives 0, which the callers see as
// an empty size.
LONG CeilDiv(LONG a, LONG b) { return b > 0 ? (a + b - 1) / b : 0; }

// The tile as a 1-bit engine bitmap.
struct TileSurface {
  HBITMAP handle = nullptr;
  SURFOBJ* so = nullptr;
  // Unlocks before deleting, the order the engine needs, and does so on every way out of
  // BuildCopyProtectStream.
  ~TileSurface() {
    if (so) EngUnlockSurface(so);
    if (handle) EngDeleteSurface(reinterpret_cast<HSURF>(handle));
  }
};

}  // namespace

// Returns the number of bytes stored, or 0 with an empty bitmap. The bits are copied out of the
// resource, so the module may be freed afterwards.
DWORD LoadPatternBitmap(HMODULE module, MonoBitmap* out, WORD id) {
  *out = MonoBitmap{};
  HRSRC res = module ? FindResourceW(module, MAKEINTRESOURCEW(id), RT_BITMAP) : nullptr;
  HGLOBAL data = res ? LoadResource(module, res) : nullptr;
  const BYTE* p = data ? static_cast<const BYTE*>(LockResource(data)) : nullptr;
  const DWORD size = res ? SizeofResource(module, res) : 0;
  if (!p || size < sizeof(BITMAPINFOHEADER)) return 0;
  BITMAPINFOHEADER h;
  std::memcpy(&h, p, sizeof h);
  const LONG height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (h.biSize < sizeof h || h.biBitCount != 1 || h.biCompression != 0 || h.biWidth <= 0 || h.biWidth > 4096 ||
      height <= 0 || height > 4096)
    return 0;
  const DWORD colours = h.biClrUsed ? std::min<DWORD>(h.biClrUsed, 2) : 2;
  const uint64_t offset = uint64_t(h.biSize) + colours * 4;
  // Rows in the resource are padded to four bytes, while the stored ones are padded to one: a
  // width of 100 takes 16 bytes there and 13 here.
  const DWORD stride = DWORD((h.biWidth + 31) / 32 * 4);
  // The sum is done in 64 bits and compared with the resource's size before any row is read.
  if (offset + uint64_t(stride) * height > size) return 0;
  out->width = h.biWidth;
  out->height = height;
  out->stride = LONG(CeilDiv(h.biWidth, 8));
  out->bits.assign(size_t(out->stride) * height, 0);
  // A set bit is ink: the bits are inverted when the table's first entry
  // is the darker one (the usual black-and-white table); rows are turned
  // top-down.
  const BYTE* table = p + h.biSize;
  const bool invert = colours == 2 && table[0] + table[1] + table[2] < table[4] + table[5] + table[6];
  for (LONG y = 0; y < height; ++y) {
    // A positive height means that the rows are stored bottom-up, so output row 0 comes from the
    // last one.
    const LONG src = h.biHeight > 0 ? height - 1 - y : y;
    const BYTE* row = p + offset + size_t(src) * stride;
    for (LONG x = 0; x < out->stride; ++x) out->bits[size_t(y) * out->stride + x] = BYTE(invert ? ~row[x] : row[x]);
  }
  return DWORD(out->bits.size());
}

// ORs a repeating pattern into every byte of the bitmap. A usable pattern takes precedence over
// the fill number, and with neither the bitmap stays as it is. Repetition is by whole bytes, so
// across the row the pattern repeats every stride * 8 dots, not after its width in dots.
void OrPatternBits(MonoBitmap* bitmap, const MonoBitmap* pattern, int fill) {
  static constexpr BYTE kFill1[16][2] = {{0x0F, 0xFF}, {0x0F, 0xFF}, {0x0F, 0xFF}, {0x0F, 0xFF}, {0xFF, 0xFF},
                                         {0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0x0F}, {0xFF, 0x0F},
                                         {0xFF, 0x0F}, {0xFF, 0x0F}, {0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF},
                                         {0xFF, 0xFF}};
  static constexpr BYTE kFill2[4] = {0x77, 0xFF, 0xDD, 0xFF};
  const bool havePattern = pattern && !pattern->bits.empty() && pattern->height > 0 && pattern->stride > 0;
  if (!havePattern && fill != 1 && fill != 2) return;
  for (LONG i = 0; i < bitmap->height; ++i) {
    BYTE* row = bitmap->bits.data() + size_t(i) * bitmap->stride;
    for (LONG j = 0; j < bitmap->stride; ++j) {
      if (havePattern)
        row[j] |= pattern->bits[size_t(i % pattern->height) * pattern->stride + size_t(j % pattern->stride)];
      else if (fill == 1)
        row[j] |= kFill1[i % 16][j % 2];
      else
        row[j] |= kFill2[i % 4];
    }
  }
}

// On success both bitmaps have the same size, a whole number of background patterns each way, so
// the background joins up where tiles meet. On failure they are left untouched. The background
// must have a positive width and height, or the size comes out as 0 and nothing is drawn.
int RenderCopyProtectText(RenderPdev* pdev, const MonoBitmap& background, MonoBitmap* text, MonoBitmap* inverse) {
  const OEMDEV_FAX& s = PdevOemdev(pdev);
  const std::u16string stamp = StampText(s);
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return 0;
  WCHAR face[33] = {};
  std::memcpy(face, s.szCPFontName, sizeof(s.szCPFontName));
  HFONT font = StampFont(dc, face, s, stamp);
  // The model's watermark font is the second choice when the chosen face fails.
  if (!font && RenderModel()) font = StampFont(dc, RenderModel()->watermarkFont, s, stamp);
  if (!font) {
    DeleteDC(dc);
    return 0;
  }
  HGDIOBJ old = SelectObject(dc, font);
  SIZE extent{};
  TEXTMETRICW tm{};
  GetTextExtentPoint32W(dc, stamp.c_str(), int(stamp.size()), &extent);
  GetTextMetricsW(dc, &tm);
  // One text height is added on each side of the text before rounding up. With a text of 1000 by
  // 100 dots and a background 64 wide, 1200 becomes 19 * 64 = 1216.
  const LONG width = background.width * CeilDiv(extent.cx + 2 * extent.cy, background.width);
  const LONG height = background.height * CeilDiv(extent.cy, background.height);
  int result = 0;
  if (width > 0 && height > 0 && width <= 32768 && height <= 32768) {
    for (MonoBitmap* b : {text, inverse}) {
      b->width = width, b->height = height, b->stride = CeilDiv(width, 8);
      b->bits.assign(size_t(b->stride) * height, 0);
    }
    static const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    LONG advanceX = 0, advanceY = 0;
    for (WCHAR c : stamp) {
      GLYPHMETRICS gm{};
      // The first call asks just for the size. A space needs no bitmap and gives 0, but its
      // metrics still move the position further down.
      const DWORD need = GetGlyphOutlineW(dc, c, GGO_BITMAP, &gm, 0, nullptr, &kIdentity);
      if (need != GDI_ERROR && need > 0 && need <= (1u << 24)) {
        std::vector<BYTE> glyph(need);
        if (GetGlyphOutlineW(dc, c, GGO_BITMAP, &gm, need, glyph.data(), &kIdentity) != GDI_ERROR) {
          const LONG rowBytes = LONG((gm.gmBlackBoxX + 31) / 32 * 4);
          // The division puts the glyph on a byte boundary, up to seven dots left of its true
          // place, so that rows can be ORed bytewise without shifting: dot 140 gives byte 17,
          // which is dot 136.
          const LONG x = (extent.cy + advanceX + gm.gmptGlyphOrigin.x) / 8;
          // Cell increments are y-up, the bitmap's rows run down.
          const LONG y = tm.tmAscent - advanceY - gm.gmptGlyphOrigin.y;
          for (LONG r = 0; r < LONG(gm.gmBlackBoxY) && size_t(r + 1) * rowBytes <= glyph.size(); ++r) {
            // Slanted text can leave the tile at the top or bottom, so rows outside it are
            // skipped; the columns are checked in the same way below. The OR keeps neighbouring
            // glyphs whose boxes overlap.
            if (y + r < 0 || y + r >= height) continue;
            BYTE* dst = text->bits.data() + size_t(y + r) * text->stride;
            for (LONG k = 0; k < CeilDiv(LONG(gm.gmBlackBoxX), 8); ++k)
              if (x + k >= 0 && x + k < text->stride) dst[x + k] |= glyph[size_t(r) * rowBytes + k];
          }
        }
      }
      advanceX += gm.gmCellIncX;
      // The vertical step is not zero when the font is slanted, and it carries the baseline from
      // one character to the next.
      advanceY += gm.gmCellIncY;
    }
    for (size_t i = 0; i < text->bits.size(); ++i) inverse->bits[i] = BYTE(~text->bits[i]);
    result = 1;
  }
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  return result;
}

// Returns 1 once the stream is defined and the tile's size is stored in the device. On failure the
// size is not set, so DrawCopyProtectTiles tries again on its next call.
int BuildCopyProtectStream(RenderPdev* pdev) {
  const OEMDEV_FAX& s = PdevOemdev(pdev);
  WCHAR path[MAX_PATH];
  if (!CoreSiblingPath(u"ZEMRAS_D.DLL", path)) return 0;
  // Loaded as data, since just its bitmaps are wanted and none of its code has to run.
  HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return 0;
  const bool composite = s.bCompositeMethod != 0;
  MonoBitmap fillA, fillB, background;
  if (composite) {
    LoadFill(module, kFillA, s.nCPE_CP_Color, &fillA);
    LoadFill(module, kFillB, s.nCPE_CP_Color, &fillB);
  }
  // Settings 2 to 8 select 1012 to 1018, and every other value the default 1011.
  const WORD backgroundId = s.nBackPattern == 2                             ? 1012
                            : s.nBackPattern >= 3 && s.nBackPattern <= 8 ? WORD(1010 + s.nBackPattern)
                                                                          : kBackgroundDefault;
  LoadPatternBitmap(module, &background, backgroundId);
  FreeLibrary(module);
  // The background is required because its size sets the size of the tile. A missing fill is
  // tolerated.
  if (background.bits.empty()) return 0;

  MonoBitmap text, inverse;
  if (!RenderCopyProtectText(pdev, background, &text, &inverse)) return 0;
  MonoBitmap tile;
  tile.width = text.width, tile.height = text.height, tile.stride = text.stride;
  tile.bits.assign(text.bits.size(), 0);
  ULONG palette[2];
  if (composite) {
    // Inside the letters the background and one fill, outside the
    // background and the other.
    const bool swap = s.nPattern == 1;
    OrPatternBits(&inverse, &background, 0);
    OrPatternBits(&inverse, swap ? &fillB : &fillA, 0);
    MonoBitmap back = background;
    OrPatternBits(&back, swap ? &fillA : &fillB, 0);
    for (LONG i = 0; i < tile.height; ++i)
      for (LONG j = 0; j < tile.stride; ++j) {
        const size_t at = size_t(i) * tile.stride + j;
        const BYTE b = back.bits[size_t(i % back.height) * back.stride + size_t(j % back.stride)];
        // Where the text bit is 1, the left side is 1 and the result is inverse, which holds the
        // background and the first fill. Where it is 0, inverse is 1 and the result is back, the
        // background with the other fill.
        tile.bits[at] = BYTE((b | text.bits[at]) & inverse.bits[at]);
      }
    palette[0] = InkOf(s.nCPE_CP_Color), palette[1] = kWhite;
  } else {
    tile.bits = text.bits;
    palette[0] = kWhite, palette[1] = InkOf(s.nCPE_SS_Color);
  }

  // Recorded into a capture of its own, then defined as the stream.
  TileSurface surface;
  // The engine wants a row length that is a multiple of four, so a stride of 13 becomes 16. The
  // rows are therefore copied one at a time, using the surface's own step.
  surface.handle = EngCreateBitmap(SIZEL{tile.width, tile.height}, tile.stride % 4 ? (tile.stride + 3) / 4 * 4 : tile.stride,
                                   BMF_1BPP, BMF_TOPDOWN, nullptr);
  if (surface.handle) surface.so = EngLockSurface(reinterpret_cast<HSURF>(surface.handle));
  if (!surface.so) return 0;
  for (LONG y = 0; y < tile.height; ++y)
    std::memcpy(static_cast<BYTE*>(surface.so->pvScan0) + y * surface.so->lDelta,
                tile.bits.data() + size_t(y) * tile.stride, size_t(tile.stride));
  SpoolBufferFile* capture = SpoolBufferFile_Create(pdev->jobId ? pdev->jobId : pdev->jobValue, kSpoolMemory);
  if (!capture) return 0;
  // Output is diverted into the capture between here and the restoring lines below. Both values
  // have to be put back before WriteUserStream, or the definition of the stream would itself go
  // into the capture.
  const DWORD savedRecording = pdev->recording;
  SpoolBufferFile* savedCapture = pdev->captureStream;
  pdev->recording = 1;
  pdev->captureStream = capture;
  XL_SetPageScale(pdev, 1000000, 1000000);
  XLATEOBJ xlate{};
  xlate.flXlate = XO_TABLE;
  xlate.cEntries = 2;
  xlate.pulXlate = palette;
  const RECTL dest{0, 0, tile.width, tile.height};
  // The clip, brush, raster operation and fill mode are set inside the recording, so that the
  // replay does not depend on what the page had selected.
  SelectClip(pdev, nullptr);
  XL_SelectBrush(pdev, nullptr);
  XL_SelectRop3(pdev, 0x88);  // source AND destination: white leaves the page alone
  XL_SetFillMode(pdev, 0);
  WriteRasterImage(pdev, nullptr, surface.so, POINTL{0, 0}, SIZEL{tile.width, tile.height}, dest, &xlate, TRUE, FALSE);
  const bool recorded = !(pdev->jobState & kJobCaptureLost);
  pdev->captureStream = savedCapture;
  pdev->recording = savedRecording;
  StoredStreamRecord record{};
  InitStoredStreamRecord(&record, 1, capture, pdev->pageSnapshot);
  std::vector<BYTE> buffer(kTransferSize);
  // A recording that lost data is not defined as a stream. The capture is freed only after this
  // call, as the record refers to it.
  const bool ok = recorded && WriteUserStream(pdev, record, "CP0", buffer.data());
  SpoolBufferFile_Free(capture);
  // The state written inside the stream is not the page's.
  XL_ResetStateCache(pdev);
  if (!ok) return 0;
  pdev->copyProtectTileWidth = DWORD(tile.width);
  pdev->copyProtectTileHeight = DWORD(tile.height);
  return 1;
}

// Returns 1 when tiles were drawn and 0 when there was nothing to do or the stream could not be
// made. The caller names the placement it has reached, and drawing happens just when that matches
// the setting of the active method.
int DrawCopyProtectTiles(RenderPdev* pdev, int placement) {
  const OEMDEV_FAX& s = PdevOemdev(pdev);
  if (!DriverDrawsCopyProtect() || !s.bCopyProtect) return 0;
  const int wanted = s.bCompositeMethod ? s.nCPE_CP_Placement : s.nCPE_SS_Placement;
  if (wanted != placement || pdev->noCopyProtect) return 0;
  // A size of zero means that the stream has not been recorded yet. The first call that draws
  // records it, and later pages reuse "CP0". The second test also keeps the loops below from
  // stepping by zero.
  if (!pdev->copyProtectTileWidth || !pdev->copyProtectTileHeight) BuildCopyProtectStream(pdev);
  if (!pdev->copyProtectTileWidth || !pdev->copyProtectTileHeight) return 0;
  PageGeometry g{};
  CalcPageGeometry(&g, s, s.nOrientation == 2 ? 2 : 1);
  const LONG w = LONG(pdev->copyProtectTileWidth), h = LONG(pdev->copyProtectTileHeight);
  // Coordinates go out as signed 16-bit values; larger ones are held at the limit instead of
  // wrapping to the other side of the page.
  auto s16 = [](LONG v) { return SHORT(std::clamp<LONG>(v, -32768, 32767)); };
  for (LONG y = g.printableTopDots; y < g.printableHeightDots; y += h)
    for (LONG x = g.printableLeftDots; x < g.printableWidthDots; x += w) {
      // Each tile is drawn between a push and a pop of the graphics state, so its origin, its clip
      // and whatever the stream sets do not carry over to the next tile or to the page.
      XL_WriteOperator(pdev, kOpPushGS);
      XL_WriteOperator(pdev, kOpSetPageDefaultCTM);
      XL_SetPageOrigin(pdev, s16(x), s16(y));
      XL_SetClipRectangle(pdev, 0, 0, s16(g.printableWidthDots), s16(g.printableHeightDots));
      XL_StreamNameOp(pdev, "CP0", kOpExecStream);
      XL_WriteOperator(pdev, kOpPopGS);
    }
  return 1;
}
