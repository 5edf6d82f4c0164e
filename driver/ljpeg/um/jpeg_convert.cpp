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

template <Layout L>
ZJ_AVX2 inline void ConvertEightAvx2(const BYTE* p, const RowShuffles& s, BYTE* y, BYTE* cb, BYTE* cr) {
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
  const __m256i ordered = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  const __m128i lo = _mm256_castsi256_si128(ordered), hi = _mm256_extracti128_si256(ordered, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(y), lo);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(cb), _mm_unpackhi_epi64(lo, lo));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(cr), hi);
}

// The first n8 * 8 pixels of a row, eight at a time.
template <Layout L>
ZJ_AVX2 void ConvertRowAvx2(const BYTE* p, int n8, const RowShuffles& s, BYTE* y, BYTE* cb, BYTE* cr) {
  for (int k = 0; k < n8; ++k, p += 8 * BytesPerPixel<L>(), y += 8, cb += 8, cr += 8)
    ConvertEightAvx2<L>(p, s, y, cb, cr);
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
  for (int i = 0; i < ctx->mcuHeight; ++i) {
    BYTE* yr = yp + i * mw;
    BYTE* cbr = cb + i * mw;
    BYTE* crr = cr + i * mw;
    if (i < g.realRows) {
      const int64_t start = RowStart(ctx, g.row0 + DWORD(i)) + int64_t(g.col0) * bpp;
      const int64_t end = start + int64_t(g.realCols) * bpp;
      if (!src->buffer || end > int64_t(src->size)) {
        ctx->status |= JPEG_STATUS_STREAM_END;
        return false;
      }
      const BYTE* p = src->buffer + start;
      // The MCUs walk the rows side by side: ask early for the bytes this
      // row will need some ten MCUs on.
      __builtin_prefetch(p + 512);
      int j = 0;
      if constexpr (bpp >= 3) {
        static const RowShuffles shuffles = MakeShuffles<L>();
        if (UseAvx2()) {
          const int n8 = g.realCols / 8;
          ConvertRowAvx2<L>(p, n8, shuffles, yr, cbr, crr);
          j = 8 * n8;
          p += 8 * n8 * bpp;
        }
      }
      for (; j < g.realCols; ++j, p += bpp) {
        int R, G, B;
        ReadPixel<L>(p, &R, &G, &B);
        ToYcc(R, G, B, yr + j, cbr + j, crr + j);
      }
      for (int j = g.realCols; j < mw; ++j) {
        yr[j] = yr[g.realCols - 1];
        cbr[j] = cbr[g.realCols - 1];
        crr[j] = crr[g.realCols - 1];
      }
    } else {
      std::memcpy(yr, yr - mw, size_t(mw));
      std::memcpy(cbr, cbr - mw, size_t(mw));
      std::memcpy(crr, crr - mw, size_t(mw));
    }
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
