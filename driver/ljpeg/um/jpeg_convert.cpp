// Colour conversion and sampling: reads the pixels of one MCU from the
// bottom-up source rows, replicates the edges, converts to Y/Cb/Cr and cuts
// the planes into the MCU's blocks.
#include <immintrin.h>

#include <cstring>

#include "jpegenc.h"

namespace jpeg {

const JpegStream* SourceStream(const JpegEncoder* ctx) {
  return static_cast<const JpegStream*>(ctx->source);
}

namespace {

struct McuGeometry {
  DWORD col0;      // first image column of the MCU
  DWORD row0;      // first image row of the MCU
  int realCols;
  int realRows;
};

McuGeometry Locate(const JpegEncoder* ctx) {
  DWORD r = ctx->mcuCounter / ctx->mcusPerRow;
  DWORD c = ctx->mcuCounter % ctx->mcusPerRow;
  McuGeometry g;
  g.col0 = c * DWORD(ctx->mcuWidth);
  g.row0 = r * DWORD(ctx->mcuHeight);
  g.realCols = int(ctx->width - g.col0 < DWORD(ctx->mcuWidth) ? ctx->width - g.col0 : DWORD(ctx->mcuWidth));
  g.realRows = int(ctx->height - g.row0 < DWORD(ctx->mcuHeight) ? ctx->height - g.row0 : DWORD(ctx->mcuHeight));
  return g;
}

// Offset of the first byte of image row y (rows are stored bottom-up).
inline int64_t RowStart(const JpegEncoder* ctx, DWORD y) {
  return ctx->startOffset + ctx->stride * int64_t(ctx->height - 1 - y);
}

inline BYTE Clamp255(int v) { return BYTE(v < 0 ? 0 : v > 255 ? 255 : v); }

// Fixed-point RGB -> YCbCr of one pixel (arithmetic shifts).
inline void ToYcc(int R, int G, int B, BYTE* y, BYTE* cb, BYTE* cr) {
  *y = Clamp255((77 * R + 150 * G + 29 * B + 128) >> 8);
  *cb = Clamp255(((128 * B - 43 * R - 85 * G + 128) >> 8) + 128);
  *cr = Clamp255(((128 * R - 107 * G - 21 * B + 128) >> 8) + 128);
}

enum class Layout { Rgb16, Rgb24, Rgb32, Bgr16, Bgr24, Bgr32 };

template <Layout L>
constexpr int BytesPerPixel() {
  return (L == Layout::Rgb16 || L == Layout::Bgr16) ? 2 : (L == Layout::Rgb24 || L == Layout::Bgr24) ? 3 : 4;
}

template <Layout L>
inline void ReadPixel(const BYTE* p, int* R, int* G, int* B) {
  if constexpr (L == Layout::Rgb16 || L == Layout::Bgr16) {
    unsigned w = unsigned(p[0]) | (unsigned(p[1]) << 8);
    int lo = int(w & 31) << 3, mid = int((w >> 5) & 31) << 3, hi = int((w >> 10) & 31) << 3;
    if constexpr (L == Layout::Rgb16) { *R = lo; *G = mid; *B = hi; }
    else { *B = lo; *G = mid; *R = hi; }
  } else if constexpr (L == Layout::Rgb24 || L == Layout::Rgb32) {
    *R = p[0]; *G = p[1]; *B = p[2];
  } else {
    *B = p[0]; *G = p[1]; *R = p[2];
  }
}

// ---- AVX2 row conversion (24 and 32 bits) -----------------------------------
//
// Eight pixels at a time, with the same fixed-point formulas: pmaddwd forms
// 77R + 150G and 29B + 128 (and the Cb, Cr pairs) in 32-bit lanes, the
// arithmetic shifts follow, and the saturating packs clamp to 0..255.

#define ZJ_AVX2 __attribute__((target("avx2")))

struct RowShuffles {
  __m128i rgLo, rgHi;  // bytes R,G of each pixel, from the first and second load
  __m128i bLo, bHi;    // byte B of each pixel
  int secondLoad;      // byte offset of the second 16-byte load
};

template <Layout L>
RowShuffles MakeShuffles() {
  constexpr int bpp = BytesPerPixel<L>();
  constexpr bool blueFirst = L == Layout::Bgr24 || L == Layout::Bgr32;
  const int rOff = blueFirst ? 2 : 0, gOff = 1, bOff = blueFirst ? 0 : 2;
  const int second = 8 * bpp - 16;  // the second load ends with the eighth pixel
  alignas(16) int8_t rgLo[16], rgHi[16], bLo[16], bHi[16];
  for (int i = 0; i < 16; ++i) rgLo[i] = rgHi[i] = bLo[i] = bHi[i] = int8_t(0x80);
  for (int px = 0; px < 8; ++px) {
    const int r = px * bpp + rOff, g = px * bpp + gOff, b = px * bpp + bOff;
    if (r < 16 && g < 16) { rgLo[2 * px] = int8_t(r); rgLo[2 * px + 1] = int8_t(g); }
    else { rgHi[2 * px] = int8_t(r - second); rgHi[2 * px + 1] = int8_t(g - second); }
    if (b < 16) bLo[px] = int8_t(b);
    else bHi[px] = int8_t(b - second);
  }
  RowShuffles s;
  s.rgLo = _mm_load_si128(reinterpret_cast<const __m128i*>(rgLo));
  s.rgHi = _mm_load_si128(reinterpret_cast<const __m128i*>(rgHi));
  s.bLo = _mm_load_si128(reinterpret_cast<const __m128i*>(bLo));
  s.bHi = _mm_load_si128(reinterpret_cast<const __m128i*>(bHi));
  s.secondLoad = second;
  return s;
}

// Two 16-bit factors for pmaddwd: lo applies to the first of a pair.
ZJ_AVX2 inline __m256i pair(int lo, int hi) {
  return _mm256_set1_epi32(int((uint32_t(uint16_t(hi)) << 16) | uint16_t(lo)));
}

// Eight pixels: Y in bytes 0-7 and Cb in bytes 8-15 of the low half, Cr in
// bytes 0-7 of the high half.
template <Layout L>
ZJ_AVX2 inline __m256i ConvertEight(const BYTE* p, const RowShuffles& s) {
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s.secondLoad));
  const __m128i rg8 = _mm_or_si128(_mm_shuffle_epi8(v0, s.rgLo), _mm_shuffle_epi8(v1, s.rgHi));
  const __m128i b8 = _mm_or_si128(_mm_shuffle_epi8(v0, s.bLo), _mm_shuffle_epi8(v1, s.bHi));
  const __m256i rg = _mm256_cvtepu8_epi16(rg8);                                         // R,G pairs
  const __m256i b1 = _mm256_or_si256(_mm256_cvtepu8_epi32(b8), _mm256_set1_epi32(0x10000));  // B,1 pairs
  const __m256i yv = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(rg, pair(77, 150)), _mm256_madd_epi16(b1, pair(29, 128))), 8);
  const __m256i c128 = _mm256_set1_epi32(128);
  const __m256i cbv = _mm256_add_epi32(
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, pair(-43, -85)), _mm256_madd_epi16(b1, pair(128, 128))), 8),
      c128);
  const __m256i crv = _mm256_add_epi32(
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, pair(128, -107)), _mm256_madd_epi16(b1, pair(-21, 128))), 8),
      c128);
  const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(yv, cbv), _mm256_packs_epi32(crv, crv));
  return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

template <Layout L>
ZJ_AVX2 inline void ConvertEightAvx2(const BYTE* p, const RowShuffles& s, BYTE* y, BYTE* cb, BYTE* cr) {
  const __m256i ordered = ConvertEight<L>(p, s);
  const __m128i lo = _mm256_castsi256_si128(ordered), hi = _mm256_extracti128_si256(ordered, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(y), lo);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(cb), _mm_unpackhi_epi64(lo, lo));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(cr), hi);
}

// The sums of the horizontal byte pairs of sixteen bytes, as eight 16-bit
// values.
ZJ_AVX2 inline __m128i PairSums16(__m128i v) {
  return _mm_add_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), _mm_srli_epi16(v, 8));
}

// Eight 16-bit values below 256 stored as eight bytes.
ZJ_AVX2 inline void StoreEightWords(BYTE* out, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
}

// Sixteen pixels at a time, eight in each 128-bit lane: two 16-byte windows
// per lane (pixels 0-3 and 4-7 of the lane) shuffled straight into R,G and
// B,1 pairs of 32-bit lanes, four pixels a register.
struct SixteenShuffles {
  __m256i rgA, bA;  // pixels 0-3 of a lane, from the first window
  __m256i rgB, bB;  // pixels 4-7 of a lane, from the second window
  int second;       // byte offset of the second window
};

template <Layout L>
ZJ_AVX2 SixteenShuffles MakeSixteenShuffles() {
  constexpr int bpp = BytesPerPixel<L>();
  constexpr bool blueFirst = L == Layout::Bgr24 || L == Layout::Bgr32;
  const int rOff = blueFirst ? 2 : 0, gOff = 1, bOff = blueFirst ? 0 : 2;
  const int second = bpp == 3 ? 8 : 16;  // the window of pixels 4-7 ends with pixel 7
  alignas(32) int8_t m[4][32];
  for (auto& row : m)
    for (int8_t& b : row) b = int8_t(0x80);
  for (int lane = 0; lane < 2; ++lane)
    for (int px = 0; px < 4; ++px) {
      const int at = 16 * lane + 4 * px;
      m[0][at] = int8_t(px * bpp + rOff);
      m[0][at + 2] = int8_t(px * bpp + gOff);
      m[1][at] = int8_t(px * bpp + bOff);
      m[2][at] = int8_t((px + 4) * bpp + rOff - second);
      m[2][at + 2] = int8_t((px + 4) * bpp + gOff - second);
      m[3][at] = int8_t((px + 4) * bpp + bOff - second);
    }
  SixteenShuffles s;
  s.rgA = _mm256_load_si256(reinterpret_cast<const __m256i*>(m[0]));
  s.bA = _mm256_load_si256(reinterpret_cast<const __m256i*>(m[1]));
  s.rgB = _mm256_load_si256(reinterpret_cast<const __m256i*>(m[2]));
  s.bB = _mm256_load_si256(reinterpret_cast<const __m256i*>(m[3]));
  s.second = second;
  return s;
}

// Y, Cb or Cr of eight pixels as 32-bit values: the formula's two products
// summed over R,G and B,1 pairs, shifted, and the offset added.
ZJ_AVX2 inline __m256i Component(__m256i rg, __m256i b1, int r, int g, int b, int one, int offset) {
  const __m256i v = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, pair(r, g)), _mm256_madd_epi16(b1, pair(b, one))), 8);
  return offset ? _mm256_add_epi32(v, _mm256_set1_epi32(offset)) : v;
}

// The pixels of a 16-pixel source row: Y into two luminance block rows, Cb
// and Cr as sixteen bytes each. The same arithmetic as ConvertEight.
template <Layout L>
ZJ_AVX2 inline void ConvertSixteen(const BYTE* p, const SixteenShuffles& s, BYTE* yLeft, BYTE* yRight, __m128i* cb,
                                   __m128i* cr) {
  constexpr int half = 8 * BytesPerPixel<L>();
  const __m256i a = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + half)), 1);
  const __m256i b = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s.second))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + half + s.second)), 1);
  const __m256i one = _mm256_set1_epi32(0x10000);
  const __m256i rgA = _mm256_shuffle_epi8(a, s.rgA), b1A = _mm256_or_si256(_mm256_shuffle_epi8(a, s.bA), one);
  const __m256i rgB = _mm256_shuffle_epi8(b, s.rgB), b1B = _mm256_or_si256(_mm256_shuffle_epi8(b, s.bB), one);
  // Pixels 0-3 and 4-7 of each lane packed side by side: lane order.
  const __m256i y16 = _mm256_packs_epi32(Component(rgA, b1A, 77, 150, 29, 128, 0), Component(rgB, b1B, 77, 150, 29, 128, 0));
  const __m256i cb16 =
      _mm256_packs_epi32(Component(rgA, b1A, -43, -85, 128, 128, 128), Component(rgB, b1B, -43, -85, 128, 128, 128));
  const __m256i cr16 =
      _mm256_packs_epi32(Component(rgA, b1A, 128, -107, -21, 128, 128), Component(rgB, b1B, 128, -107, -21, 128, 128));
  const __m256i ycb = _mm256_packus_epi16(y16, cb16);  // per lane: eight Y, eight Cb
  const __m256i crcr = _mm256_packus_epi16(cr16, cr16);
  const __m128i lo = _mm256_castsi256_si128(ycb), hi = _mm256_extracti128_si256(ycb, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(yLeft), lo);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(yRight), hi);
  *cb = _mm_unpackhi_epi64(lo, hi);
  *cr = _mm256_castsi256_si128(_mm256_permute4x64_epi64(crcr, 0x08));
}

// A whole MCU (no column or row beyond the image) straight into its blocks,
// with the sampling of the sampler it stands for: the same samples, the
// planes never stored. Rows of the source `stride` bytes apart, going down
// in memory.
template <Layout L>
ZJ_AVX2 void ConvertWholeMcuAvx2(const BYTE* p, int64_t stride, SamplerFn sampler, BYTE blocks[6][64]) {
  if (sampler == SampleMcu2x2 || sampler == SampleMcu2x1) {
    static const SixteenShuffles shuffles = MakeSixteenShuffles<L>();
    const SixteenShuffles s = shuffles;
    if (sampler == SampleMcu2x2) {
      // Rows 2i and 2i + 1 give row i of the chroma blocks: (a + b + c + d) >> 2.
      for (int i = 0; i < 8; ++i) {
        __m128i cb0, cr0, cb1, cr1;
        BYTE* y = blocks[(i / 4) * 2] + (2 * i % 8) * 8;
        __builtin_prefetch(p + 512);
        __builtin_prefetch(p - stride + 512);
        ConvertSixteen<L>(p, s, y, y + 64, &cb0, &cr0);
        ConvertSixteen<L>(p - stride, s, y + 8, y + 64 + 8, &cb1, &cr1);
        p -= 2 * stride;
        StoreEightWords(blocks[4] + 8 * i, _mm_srli_epi16(_mm_add_epi16(PairSums16(cb0), PairSums16(cb1)), 2));
        StoreEightWords(blocks[5] + 8 * i, _mm_srli_epi16(_mm_add_epi16(PairSums16(cr0), PairSums16(cr1)), 2));
      }
    } else {
      // Row i of the chroma blocks: (a + b) >> 1.
      for (int i = 0; i < 8; ++i, p -= stride) {
        __m128i cb, cr;
        __builtin_prefetch(p + 512);
        ConvertSixteen<L>(p, s, blocks[0] + 8 * i, blocks[1] + 8 * i, &cb, &cr);
        StoreEightWords(blocks[2] + 8 * i, _mm_srli_epi16(PairSums16(cb), 1));
        StoreEightWords(blocks[3] + 8 * i, _mm_srli_epi16(PairSums16(cr), 1));
      }
    }
  } else {
    static const RowShuffles shuffles = MakeShuffles<L>();
    const RowShuffles s = shuffles;
    for (int i = 0; i < 8; ++i, p -= stride) {
      __builtin_prefetch(p + 512);
      ConvertEightAvx2<L>(p, s, blocks[0] + 8 * i, blocks[1] + 8 * i, blocks[2] + 8 * i);
    }
  }
}

// The first n8 * 8 pixels of `rows` rows, eight at a time: source rows
// `stride` bytes apart, going down in memory; plane rows `mw` bytes apart.
// One function for the MCU, so that its constants stay in registers.
template <Layout L>
ZJ_AVX2 void ConvertRowsAvx2(const BYTE* p, int64_t stride, int rows, int n8, int mw, BYTE* y, BYTE* cb, BYTE* cr) {
  static const RowShuffles s = MakeShuffles<L>();
  const RowShuffles shuffles = s;
  for (int i = 0; i < rows; ++i, p -= stride, y += mw, cb += mw, cr += mw) {
    // The MCUs walk the rows side by side: ask early for the bytes this
    // row will need some ten MCUs on.
    __builtin_prefetch(p + 512);
    for (int k = 0; k < n8; ++k) ConvertEightAvx2<L>(p + 8 * k * BytesPerPixel<L>(), shuffles, y + 8 * k, cb + 8 * k, cr + 8 * k);
  }
}

bool UseAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

template <Layout L>
bool ConvertColourMcu(JpegEncoder* ctx, BYTE blocks[6][64]) {
  constexpr int bpp = BytesPerPixel<L>();
  alignas(32) BYTE planes[3][256];  // Cr, Cb, Y
  BYTE* cr = planes[0];
  BYTE* cb = planes[1];
  BYTE* yp = planes[2];
  const JpegStream* src = SourceStream(ctx);
  const McuGeometry g = Locate(ctx);
  const int mw = ctx->mcuWidth;
  // Row 0 of the MCU lies highest in the bottom-up source, so the end of its
  // real pixels is the furthest any row of the MCU reaches: when it is in
  // the source, so is every row below it.
  const int64_t start = RowStart(ctx, g.row0) + int64_t(g.col0) * bpp;
  if (!src->buffer || start + int64_t(g.realCols) * bpp > int64_t(src->size)) {
    ctx->status |= JPEG_STATUS_STREAM_END;
    return false;
  }
  const BYTE* first = src->buffer + start;
  int done = 0;  // columns converted eight at a time
  if constexpr (bpp >= 3) {
    const bool whole = g.realCols == mw && g.realRows == ctx->mcuHeight;
    const bool known = (ctx->sampler == SampleMcu2x2 && mw == 16 && ctx->mcuHeight == 16) ||
                       (ctx->sampler == SampleMcu2x1 && mw == 16 && ctx->mcuHeight == 8) ||
                       (ctx->sampler == SampleMcu1x1 && mw == 8 && ctx->mcuHeight == 8);
    if (whole && known && UseAvx2()) {
      ConvertWholeMcuAvx2<L>(first, ctx->stride, ctx->sampler, blocks);
      return true;
    }
    if (UseAvx2()) {
      done = g.realCols / 8 * 8;
      ConvertRowsAvx2<L>(first, ctx->stride, g.realRows, g.realCols / 8, mw, yp, cb, cr);
    }
  }
  const BYTE* row = first;
  for (int i = 0; i < g.realRows; ++i, row -= ctx->stride) {
    BYTE* yr = yp + i * mw;
    BYTE* cbr = cb + i * mw;
    BYTE* crr = cr + i * mw;
    const BYTE* p = row + done * bpp;
    for (int j = done; j < g.realCols; ++j, p += bpp) {
      int R, G, B;
      ReadPixel<L>(p, &R, &G, &B);
      ToYcc(R, G, B, yr + j, cbr + j, crr + j);
    }
    for (int j = g.realCols; j < mw; ++j) {
      yr[j] = yr[g.realCols - 1];
      cbr[j] = cbr[g.realCols - 1];
      crr[j] = crr[g.realCols - 1];
    }
  }
  for (int i = g.realRows; i < ctx->mcuHeight; ++i) {
    std::memcpy(yp + i * mw, yp + (i - 1) * mw, size_t(mw));
    std::memcpy(cb + i * mw, cb + (i - 1) * mw, size_t(mw));
    std::memcpy(cr + i * mw, cr + (i - 1) * mw, size_t(mw));
  }
  ctx->sampler(blocks, yp, cb, cr);
  return true;
}

}  // namespace

bool ConvertGrayMcu(JpegEncoder* ctx, BYTE blocks[6][64]) {
  if (ctx->mcuWidth != 8 || ctx->mcuHeight != 8) return false;
  JpegStream* src = static_cast<JpegStream*>(ctx->source);
  const McuGeometry g = Locate(ctx);
  BYTE* out = blocks[0];
  for (int i = 0; i < 8; ++i) {
    BYTE* row = out + i * 8;
    if (i < g.realRows) {
      const int64_t start = RowStart(ctx, g.row0 + DWORD(i)) + int64_t(g.col0);
      if (start >= int64_t(src->size)) return false;
      src->position = DWORD(start);
      // The stream's byte reads, taken a row slice at a time: bytes past the
      // end of the source fail the read with the stream-end status.
      if (start + g.realCols > int64_t(src->size)) {
        ctx->status |= JPEG_STATUS_STREAM_END;
        src->position = src->size;
        return false;
      }
      const BYTE* p = src->buffer + start;
      __builtin_prefetch(p + 512);  // the bytes of this row some 64 MCUs on
      if (g.realCols == 8)
        std::memcpy(row, p, 8);  // a whole slice: one 8-byte move rather than a call
      else
        std::memcpy(row, p, size_t(g.realCols));
      src->position += DWORD(g.realCols);
      for (int j = g.realCols; j < 8; ++j) row[j] = row[j - 1];
    } else {
      std::memcpy(row, row - 8, 8);
    }
  }
  return true;
}

bool ConvertRgb16Mcu(JpegEncoder* ctx, BYTE b[6][64]) { return ConvertColourMcu<Layout::Rgb16>(ctx, b); }
bool ConvertRgb24Mcu(JpegEncoder* ctx, BYTE b[6][64]) { return ConvertColourMcu<Layout::Rgb24>(ctx, b); }
bool ConvertRgb32Mcu(JpegEncoder* ctx, BYTE b[6][64]) { return ConvertColourMcu<Layout::Rgb32>(ctx, b); }
bool ConvertBgr16Mcu(JpegEncoder* ctx, BYTE b[6][64]) { return ConvertColourMcu<Layout::Bgr16>(ctx, b); }
bool ConvertBgr24Mcu(JpegEncoder* ctx, BYTE b[6][64]) { return ConvertColourMcu<Layout::Bgr24>(ctx, b); }
bool ConvertBgr32Mcu(JpegEncoder* ctx, BYTE b[6][64]) { return ConvertColourMcu<Layout::Bgr32>(ctx, b); }

namespace {

// The sums of the horizontal byte pairs of a 16-byte plane row, as eight
// 16-bit values.
inline __m128i PairSums(const BYTE* row) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
  return _mm_add_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), _mm_srli_epi16(v, 8));
}

// Eight 16-bit values below 256 stored as eight bytes.
inline void StoreEight(BYTE* out, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v)); }

}  // namespace

void SampleMcu2x2(BYTE blocks[6][64], const BYTE* y, const BYTE* cb, const BYTE* cr) {
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 8; ++i)
      std::memcpy(blocks[k] + i * 8, y + ((k / 2) * 8 + i) * 16 + (k % 2) * 8, 8);
  // (a + b + c + d) >> 2 over each 2 x 2 square, eight squares at a time.
  for (int i = 0; i < 8; ++i) {
    const BYTE* cbRow = cb + 2 * i * 16;
    const BYTE* crRow = cr + 2 * i * 16;
    StoreEight(blocks[4] + i * 8, _mm_srli_epi16(_mm_add_epi16(PairSums(cbRow), PairSums(cbRow + 16)), 2));
    StoreEight(blocks[5] + i * 8, _mm_srli_epi16(_mm_add_epi16(PairSums(crRow), PairSums(crRow + 16)), 2));
  }
}

void SampleMcu2x1(BYTE blocks[6][64], const BYTE* y, const BYTE* cb, const BYTE* cr) {
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 8; ++i) std::memcpy(blocks[k] + i * 8, y + i * 16 + k * 8, 8);
  // (a + b) >> 1 over each horizontal pair.
  for (int i = 0; i < 8; ++i) {
    StoreEight(blocks[2] + i * 8, _mm_srli_epi16(PairSums(cb + i * 16), 1));
    StoreEight(blocks[3] + i * 8, _mm_srli_epi16(PairSums(cr + i * 16), 1));
  }
}

void SampleMcu1x1(BYTE blocks[6][64], const BYTE* y, const BYTE* cb, const BYTE* cr) {
  std::memcpy(blocks[0], y, 64);
  std::memcpy(blocks[1], cb, 64);
  std::memcpy(blocks[2], cr, 64);
}

}  // namespace jpeg
