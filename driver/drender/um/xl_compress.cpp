// Raster compression and the ink tests.
#include "xl_compress.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "plat/kernel.h"

namespace {

DWORD TooSmall() {
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return kCompressError;
}

inline uint64_t Load64(const BYTE* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// Index (0 to 7) of the lowest zero byte of v, or 8 when it has none. The
// bit trick may also flag bytes above a zero byte, never below one, so the
// lowest flag is exact.
inline DWORD FirstZeroByte(uint64_t v) {
  uint64_t t = (v - kOnes) & ~v & kHighs;
  return t ? static_cast<DWORD>(__builtin_ctzll(t)) / 8 : 8;
}

// Index of the lowest non-zero byte of v, or 8.
inline DWORD FirstNonZeroByte(uint64_t v) { return v ? static_cast<DWORD>(__builtin_ctzll(v)) / 8 : 8; }

// Bit i set where a[i] and b[i] differ, for the len (at most 64) bytes
// from a and b on: sixteen bytes a compare where the processor has it,
// else eight.
inline uint64_t DifferMask(const BYTE* a, const BYTE* b, DWORD len) {
  uint64_t mask = 0;
  DWORD i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= len; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
    mask |= uint64_t(~equal & 0xFFFFu) << i;
  }
#endif
  for (; i + 8 <= len; i += 8) {
    // The high bit of each byte that is not zero, gathered into eight bits.
    const uint64_t v = Load64(a + i) ^ Load64(b + i);
    const uint64_t high = (((v & ~kHighs) + ~kHighs) | v) & kHighs;
    mask |= ((high >> 7) * 0x0102040810204080ull >> 56) << i;
  }
  for (; i < len; ++i) mask |= uint64_t(a[i] != b[i]) << i;
  return mask;
}

// The same for a whole window of 64 bytes: fixed shifts, unrolled.
inline uint64_t DifferMask64(const BYTE* a, const BYTE* b) {
#if defined(__SSE2__)
  uint64_t equal = 0;
  for (DWORD i = 0; i < 64; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    equal |= uint64_t(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)))) << i;
  }
  return ~equal;
#else
  return DifferMask(a, b, 64);
#endif
}

// The end of the run of b that starts at i (exclusive), at most end.
inline DWORD RunEnd(const BYTE* s, DWORD i, DWORD end, BYTE b) {
  const uint64_t pattern = kOnes * b;
  while (i + 8 <= end) {
    DWORD k = FirstNonZeroByte(Load64(s + i) ^ pattern);
    i += k;
    if (k < 8) return i;
  }
  while (i < end && s[i] == b) ++i;
  return i;
}

// The first j from `from` (at least 1) below end with s[j] == s[j - 1], or end.
inline DWORD FirstRepeat(const BYTE* s, DWORD from, DWORD end) {
  DWORD j = from;
  while (j + 8 <= end) {
    DWORD k = FirstZeroByte(Load64(s + j) ^ Load64(s + j - 1));
    j += k;
    if (k < 8) return j;
  }
  while (j < end && s[j] != s[j - 1]) ++j;
  return j;
}

}  // namespace

DWORD PackBitsEncode(BYTE* destination, const BYTE* source, DWORD length, DWORD capacity) {
  if (!source || !destination || length == 0) return 0;
  DWORD out = 0;
  DWORD i = 0;
  while (i + 1 < length) {
    DWORD end = length < i + 128 ? length : i + 128;
    BYTE b = source[i];
    if (source[i + 1] == b) {
      DWORD j = RunEnd(source, i + 2, end, b);
      if (out + 2 > capacity) return TooSmall();
      destination[out++] = static_cast<BYTE>(1 - static_cast<int>(j - i));
      destination[out++] = b;
      i = j;
      continue;
    }
    // Literal: stop at the first byte that repeats the one before it; that
    // earlier byte stays in the literal and the run starts at the repeat.
    DWORD j = FirstRepeat(source, i + 1, end);
    DWORD count = j - i;
    if (out + 1 + count > capacity) return TooSmall();
    destination[out++] = static_cast<BYTE>(count - 1);
    std::memcpy(destination + out, source + i, count);
    out += count;
    i = j;
  }
  if (i + 1 == length) {
    if (out + 2 > capacity) return TooSmall();
    destination[out++] = 0;
    destination[out++] = source[i];
  }
  return out;
}

DWORD DeltaRowEncodeFirstRow(const BYTE* row, BYTE* destination, DWORD length, DWORD capacity) {
  DWORD groups = length / 8, rest = length % 8;
  unsigned long long need = 9ull * groups + (rest ? rest + 1 : 0);
  if (need > capacity) return TooSmall();
  BYTE* d = destination;
  for (DWORD g = 0; g < groups; ++g) {
    *d++ = 0xE0;
    std::memcpy(d, row + 8 * g, 8);
    d += 8;
  }
  if (rest) {
    *d++ = static_cast<BYTE>((rest - 1) * 32);
    std::memcpy(d, row + 8 * groups, rest);
  }
  return static_cast<DWORD>(need);
}

namespace {

// Writes one delta-row command: count (1 to 8) bytes of the row from start,
// offset bytes after the end of the last command. Checked: false when it
// does not fit capacity, and then nothing was written; unchecked, the
// destination holds eight bytes past the largest coding (the common case
// stores the command's eight bytes at once).
template <bool Checked>
inline bool WriteDeltaCommand(BYTE* d, DWORD* at, DWORD capacity, const BYTE* row, DWORD n, DWORD start, DWORD count,
                              DWORD offset) {
  DWORD out = *at;
  if (offset < 31 && (!Checked || out + 9 <= capacity) && start + 8 <= n) {
    d[out] = static_cast<BYTE>((count - 1) * 32 + offset);
    std::memcpy(d + out + 1, row + start, 8);
    *at = out + 1 + count;
    return true;
  }
  const DWORD ext = offset >= 31 ? (offset - 31) / 255 + 1 : 0;
  if (Checked && out + 1 + ext + count > capacity) return false;
  d[out++] = static_cast<BYTE>((count - 1) * 32 + (offset < 31 ? offset : 31));
  if (offset >= 31) {
    DWORD rem = offset - 31;
    for (; rem >= 255; rem -= 255) d[out++] = 255;
    d[out++] = static_cast<BYTE>(rem);
  }
  std::memcpy(d + out, row + start, count);
  *at = out + count;
  return true;
}

// The row 64 bytes at a time: the bytes that differ from the seed as bits,
// the first and the last byte of each run of them found with the windows
// either side, and each run sent as commands of at most eight bytes.
template <bool Checked>
DWORD DeltaRowRuns(const BYTE* row, const BYTE* seed, BYTE* d, DWORD n, DWORD capacity) {
  auto window = [&](DWORD base) -> uint64_t {
    if (base + 64 <= n) return DifferMask64(row + base, seed + base);
    return base < n ? DifferMask(row + base, seed + base, n - base) : 0;
  };
  DWORD out = 0, lastEnd = 0;
  // A run from one window into the next: its first byte.
  DWORD openStart = 0;
  bool open = false;
  auto send = [&](DWORD first, DWORD last) {
    // Most runs are short and close to the last: one command of eight
    // bytes stored at once.
    const DWORD offset = first - lastEnd;
    if (!Checked && last - first < 8 && offset < 31 && first + 8 <= n) {
      d[out] = static_cast<BYTE>((last - first) * 32 + offset);
      std::memcpy(d + out + 1, row + first, 8);
      out += 2 + last - first;
      lastEnd = last + 1;
      return true;
    }
    for (; last - first >= 8; first += 8) {
      if (!WriteDeltaCommand<Checked>(d, &out, capacity, row, n, first, 8, first - lastEnd)) return false;
      lastEnd = first + 8;
    }
    if (!WriteDeltaCommand<Checked>(d, &out, capacity, row, n, first, last - first + 1, first - lastEnd)) return false;
    lastEnd = last + 1;
    return true;
  };
  uint64_t previous = 0, current = window(0);
  for (DWORD base = 0; base < n; base += 64) {
    const uint64_t next = window(base + 64);
    uint64_t starts = current & ~((current << 1) | (previous >> 63));
    uint64_t ends = current & ~((current >> 1) | (next << 63));
    if (open && ends) {
      const DWORD last = base + static_cast<DWORD>(__builtin_ctzll(ends));
      ends &= ends - 1;
      open = false;
      if (!send(openStart, last)) return TooSmall();
    }
    if (!open) {
      // Each end closes the run of the lowest start left; a start without
      // an end runs on into the next window.
      while (ends) {
        const DWORD first = base + static_cast<DWORD>(__builtin_ctzll(starts));
        const DWORD last = base + static_cast<DWORD>(__builtin_ctzll(ends));
        starts &= starts - 1;
        ends &= ends - 1;
        if (!send(first, last)) return TooSmall();
      }
      if (starts) openStart = base + static_cast<DWORD>(__builtin_ctzll(starts)), open = true;
    }
    previous = current;
    current = next;
  }
  return out;
}

}  // namespace

DWORD DeltaRowEncodeRow(const BYTE* row, const BYTE* seed, BYTE* destination, INT length, DWORD capacity) {
  if (length <= 0) return 0;
  const DWORD n = static_cast<DWORD>(length);
  // With room for the largest coding (DeltaRowBound) and a store of eight
  // bytes past it, no command checks its room.
  if (capacity >= uint64_t(n) + n / 2 + 10) return DeltaRowRuns<false>(row, seed, destination, n, capacity);
  return DeltaRowRuns<true>(row, seed, destination, n, capacity);
}

// ---- Compression choice -------------------------------------------------------------

namespace {

RasterCompression ModelRule(const RasterCompressionInputs& in) {
  return (in.xlClass > 2 || in.xlRevision != 0) ? RasterCompression::DeltaRow : RasterCompression::RLE;
}

}  // namespace

RasterCompression SelectRasterCompression(const RasterCompressionInputs& in) {
  if (in.rop) return ModelRule(in);
  const bool lowDepth = in.bitsPerPixel <= 8;
  switch (in.preset) {
    case -1:
    case 1:
      return lowDepth ? RasterCompression::RLE : ModelRule(in);
    case 0:
      return lowDepth ? RasterCompression::DeltaRow : ModelRule(in);
    case 2: {
      if (in.samplingCode < 0 || in.samplingCode > 2) return ModelRule(in);
      if (in.width < 1280) return ModelRule(in);
      DWORD mcuWidth = in.samplingCode == 2 ? 8 : 16;
      DWORD mcuHeight = in.samplingCode == 0 ? 16 : 8;
      if (in.height < mcuHeight || in.width < mcuWidth)
        return lowDepth ? RasterCompression::RLE : ModelRule(in);
      // Pictures of colour pixels, top-down rows as well as bottom-up ones
      // (the encoder takes either order).
      if (lowDepth) return RasterCompression::DeltaRow;
      return RasterCompression::JPEG;
    }
    default:
      return ModelRule(in);
  }
}

INT CompressPresetFromSetting(BYTE nCompressMode) {
  switch (nCompressMode) {
    case 0: return 0;
    case 2: return 1;
    case 3: return 3;
    case 4: return 2;
    default: return -1;
  }
}

INT JpegSamplingFromSetting(INT preset, BYTE nJpegSamplingRate) {
  if (preset != 2) return 0;
  if (nJpegSamplingRate == 0) return 2;
  if (nJpegSamplingRate == 1) return 1;
  return 0;
}

INT JpegQualityFromSetting(INT preset, BYTE nJpegCompressRatio) { return preset == 2 ? nJpegCompressRatio : 0; }

// ---- Ink tests ---------------------------------------------------------------------------

namespace {

inline bool NearWhiteByte(BYTE b) { return b >= 254; }

// The six near-white triples, in memory order.
inline bool NearWhiteTriple(const BYTE* p) {
  BYTE a = p[0], b = p[1], c = p[2];
  if (a < 254 || b < 254 || c < 254) return false;
  unsigned key = (a == 255) << 2 | (b == 255) << 1 | (c == 255);
  // 255,255,255; 254,254,254; 255,254,255; 254,254,255; 255,255,254; 254,255,254
  return key == 7 || key == 0 || key == 5 || key == 1 || key == 6 || key == 2;
}

inline bool NearWhite16(const BYTE* p) { return p[0] == 0xFF && p[1] == 0x7F; }

bool PixelsNearWhite(const BYTE* p, DWORD pixels, DWORD bitsPerPixel) {
  switch (bitsPerPixel) {
    case 16:
      for (DWORD i = 0; i < pixels; ++i)
        if (!NearWhite16(p + 2 * i)) return false;
      return true;
    case 24: {
      DWORD i = 0;
      // Fast path: eight pure-white pixels at a time.
      for (; i + 8 <= pixels; i += 8) {
        const BYTE* q = p + 3 * i;
        if (Load64(q) == ~0ull && Load64(q + 8) == ~0ull && Load64(q + 16) == ~0ull) continue;
        for (DWORD k = 0; k < 8; ++k)
          if (!NearWhiteTriple(q + 3 * k)) return false;
      }
      for (; i < pixels; ++i)
        if (!NearWhiteTriple(p + 3 * i)) return false;
      return true;
    }
    case 32:
      for (DWORD i = 0; i < pixels; ++i)
        if (!NearWhiteTriple(p + 4 * i)) return false;
      return true;
    default:
      return false;
  }
}

}  // namespace

INT RowHasInk(const BYTE* row, DWORD bitsPerPixel, DWORD rowBits) {
  if (!row) return 0;
  if (bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8) {
    DWORD bytes = (rowBits + 7) / 8;
    DWORD i = 0;
    for (; i + 8 <= bytes; i += 8)
      if (Load64(row + i) != ~0ull) break;
    for (; i < bytes; ++i)
      if (!NearWhiteByte(row[i])) return 1;
    return 0;
  }
  if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) return 1;
  return PixelsNearWhite(row, rowBits / bitsPerPixel, bitsPerPixel) ? 0 : 1;
}

INT PaletteRowHasInk(const RenderPdev* pdev, const BYTE* row, DWORD rowBytes, BYTE colorSpace, const BYTE* palette,
                     DWORD paletteBytes, BYTE colorDepthCode, DWORD rowBits) {
  if (pdev->inkMarks & kInkImage) return 1;
  if (!palette) return 1;
  const DWORD entrySize = colorSpace == 1 ? 1 : 3;
  const DWORD entries = paletteBytes / entrySize;
  if (entries == 0) return 1;
  bool white[256];
  DWORD nearWhite = 0;
  for (DWORD e = 0; e < entries && e < 256; ++e) {
    const BYTE* p = palette + e * entrySize;
    white[e] = entrySize == 1 ? NearWhiteByte(p[0]) : NearWhiteTriple(p);
    nearWhite += white[e];
  }
  for (DWORD e = entries; e < 256; ++e) white[e] = false;  // an index without an entry counts as ink
  if (nearWhite == entries) return 0;
  if (nearWhite == 0) return 1;
  if (!row) return 1;
  DWORD pixels;
  switch (colorDepthCode) {
    case 0: pixels = rowBits; break;
    case 1: pixels = rowBits / 4; break;
    case 2: pixels = rowBits / 8; break;
    default: return 1;
  }
  for (DWORD i = 0; i < pixels; ++i) {
    DWORD index;
    if (colorDepthCode == 0) {
      if (i / 8 >= rowBytes) break;
      index = (row[i / 8] >> (7 - i % 8)) & 1;
    } else if (colorDepthCode == 1) {
      if (i / 2 >= rowBytes) break;
      index = (i % 2 == 0) ? row[i / 2] >> 4 : row[i / 2] & 0xF;
    } else {
      if (i >= rowBytes) break;
      index = row[i];
    }
    if (!white[index]) return 1;
  }
  return 0;
}

INT RasterHasInk(const JpegEncodeParams* params, DWORD bitsPerPixel) {
  if (!params || !params->source) return 0;
  const long long stride = params->rowStride < 0 ? -static_cast<long long>(params->rowStride) : params->rowStride;
  for (DWORD y = 0; y < params->height; ++y) {
    const BYTE* row = params->source + stride * y;
    if (!PixelsNearWhite(row, params->width, bitsPerPixel)) return 1;
  }
  return 0;
}
