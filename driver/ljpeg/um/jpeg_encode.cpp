// The encoder's entry point, the marker segments of the baseline JFIF stream
// and the Huffman coding of the scan.
#include <emmintrin.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "jpegenc.h"

namespace jpeg {

constexpr BYTE kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

namespace {

// Base quantisation tables (ITU-T T.81 Tables K.1 and K.2), natural order,
// each preceded by its DQT table byte.
const BYTE kBaseQuant[2][65] = {
    {0x00,
     16, 11, 10, 16, 24, 40, 51, 61,
     12, 12, 14, 19, 26, 58, 60, 55,
     14, 13, 16, 24, 40, 57, 69, 56,
     14, 17, 22, 29, 51, 87, 80, 62,
     18, 22, 37, 56, 68, 109, 103, 77,
     24, 35, 55, 64, 81, 104, 113, 92,
     49, 64, 78, 87, 103, 121, 120, 101,
     72, 92, 95, 98, 112, 100, 103, 99},
    {0x01,
     17, 18, 24, 47, 99, 99, 99, 99,
     18, 21, 26, 66, 99, 99, 99, 99,
     24, 26, 56, 99, 99, 99, 99, 99,
     47, 66, 99, 99, 99, 99, 99, 99,
     99, 99, 99, 99, 99, 99, 99, 99,
     99, 99, 99, 99, 99, 99, 99, 99,
     99, 99, 99, 99, 99, 99, 99, 99,
     99, 99, 99, 99, 99, 99, 99, 99},
};

// Typical Huffman tables (ITU-T T.81 Annex K.3 to K.6) as written in DHT:
// table byte, 16 counts per code length, symbol values.
struct BaseHuff {
  BYTE tableByte;
  BYTE counts[16];
  BYTE values[162];
  int valueCount;
};

const BaseHuff kDcLuma = {0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                          {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12};
const BaseHuff kDcChroma = {0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12};
const BaseHuff kAcLuma = {
    0x10,
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
     0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
     0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
     0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
     0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
     0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
     0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
     0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
     0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
     0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa},
    162};
const BaseHuff kAcChroma = {
    0x11,
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
     0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
     0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
     0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
     0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
     0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
     0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
     0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
     0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
     0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa},
    162};

// In the order the DHT segment holds them: DC0, AC0, DC1, AC1.
const BaseHuff* const kBaseHuff[4] = {&kDcLuma, &kAcLuma, &kDcChroma, &kAcChroma};

// ---- output helpers --------------------------------------------------------

inline bool W8(JpegEncoder* c, BYTE b) { return c->output->ops->writeByte(c->output, b); }
inline bool W16(JpegEncoder* c, WORD v) { return c->output->ops->write16(c->output, v); }

// Code table by the procedure of T.81 Annex C: code lengths in the order of
// the counts, codes counted up within a length and doubled when it grows.
void BuildCodeTable(const BaseHuff& base, HuffCodeTable* t) {
  std::memset(t, 0, sizeof(*t));
  unsigned code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < base.counts[len - 1] && k < base.valueCount; ++i, ++k) {
      t->length[base.values[k]] = BYTE(len);
      t->code[base.values[k]] = WORD(code++);
    }
    code <<= 1;
  }
}

bool WriteJfifHeader(JpegEncoder* c) {
  static const BYTE ident[5] = {0x4A, 0x46, 0x49, 0x46, 0x00};
  if (!W16(c, 0xFFE0) || !W16(c, 16)) return false;
  for (BYTE b : ident)
    if (!W8(c, b)) return false;
  return W8(c, 1) && W8(c, 1) && W8(c, 0) && W16(c, 1) && W16(c, 1) && W8(c, 0) && W8(c, 0);
}

bool WriteHuffmanTables(JpegEncoder* c) {
  const int tables = c->componentCount == 1 ? 2 : 4;
  if (!W16(c, 0xFFC4) || !W16(c, tables == 2 ? 210 : 418)) return false;
  for (int t = 0; t < tables; ++t) {
    const BaseHuff& b = *kBaseHuff[t];
    if (!W8(c, b.tableByte)) return false;
    for (BYTE n : b.counts)
      if (!W8(c, n)) return false;
    for (int i = 0; i < b.valueCount; ++i)
      if (!W8(c, b.values[i])) return false;
    BuildCodeTable(b, &c->huff[t]);
  }
  return true;
}

bool WriteQuantTables(JpegEncoder* c) {
  const int tables = c->componentCount == 1 ? 1 : 2;
  BYTE scaled[2][64];
  BuildQuantTables(c, scaled);
  if (!W16(c, 0xFFDB) || !W16(c, tables == 1 ? 67 : 132)) return false;
  for (int t = 0; t < tables; ++t) {
    if (!W8(c, kBaseQuant[t][0])) return false;
    for (int i = 0; i < 64; ++i)
      if (!W8(c, scaled[t][kZigzag[i]])) return false;
  }
  return true;
}

bool WriteFrameHeader(JpegEncoder* c) {
  const int n = c->componentCount;
  if (!W16(c, 0xFFC0) || !W16(c, WORD(8 + 3 * n)) || !W8(c, 8) || !W16(c, WORD(c->height)) ||
      !W16(c, WORD(c->width)) || !W8(c, BYTE(n)))
    return false;
  for (int i = 0; i < n; ++i) {
    const Component& k = c->comp[i];
    if (!W8(c, k.id) || !W8(c, BYTE(k.hSamp * 16 + k.vSamp)) || !W8(c, k.quantId)) return false;
  }
  return true;
}

// ---- entropy coding ---------------------------------------------------------

// Bit accumulator of the scan: codes go in most significant bit first; whole
// 32-bit groups are emitted as they complete, each 0xFF byte followed by 0x00.
struct BitWriter {
  uint64_t acc = 0;
  int nbits = 0;
  BYTE* p = nullptr;
};

inline void EmitByte(BitWriter& w, BYTE b) {
  *w.p++ = b;
  if (b == 0xFF) *w.p++ = 0x00;
}

inline void Emit32(BitWriter& w) {
  w.nbits -= 32;
  const uint32_t v = uint32_t(w.acc >> w.nbits);
  const uint32_t inv = ~v;
  if (((inv - 0x01010101u) & ~inv & 0x80808080u) == 0) {  // no 0xFF byte
    w.p[0] = BYTE(v >> 24);
    w.p[1] = BYTE(v >> 16);
    w.p[2] = BYTE(v >> 8);
    w.p[3] = BYTE(v);
    w.p += 4;
  } else {
    EmitByte(w, BYTE(v >> 24));
    EmitByte(w, BYTE(v >> 16));
    EmitByte(w, BYTE(v >> 8));
    EmitByte(w, BYTE(v));
  }
}

inline void PutBits(BitWriter& w, uint32_t bits, int len) {
  w.acc = (w.acc << len) | bits;
  w.nbits += len;
  if (w.nbits >= 32) Emit32(w);
}

inline int BitLength(unsigned v) { return v ? 32 - __builtin_clz(v) : 0; }

// Code and extra bits of one value of category k (v - 1 when negative).
inline uint32_t ExtraBits(int v, int k) { return uint32_t(v < 0 ? v - 1 : v) & ((1u << k) - 1); }

void EncodeDcDifference(BitWriter& w, int diff, const HuffCodeTable& t) {
  const int k = BitLength(unsigned(diff < 0 ? -diff : diff));
  PutBits(w, (uint32_t(t.code[k]) << k) | ExtraBits(diff, k), t.length[k] + k);
}

// Bit k set when coefficient k (natural order) is not zero; the block is
// compared with zero sixteen coefficients at a time.
inline uint64_t NonzeroMask(const int16_t q[64]) {
  const __m128i zero = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * i + 8));
    const __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    zeros |= uint64_t(uint32_t(_mm_movemask_epi8(z))) << (16 * i);
  }
  return ~zeros;
}

// The same bits in zigzag order, one table per row of the block: entry v of
// row r has bit k set for each column c set in v whose coefficient r*8 + c
// comes k-th in zigzag order.
using ZigzagBits = std::array<std::array<uint64_t, 256>, 8>;
constexpr ZigzagBits MakeZigzagBits() {
  BYTE position[64] = {};
  for (int k = 0; k < 64; ++k) position[kZigzag[k]] = BYTE(k);
  ZigzagBits t{};
  for (int r = 0; r < 8; ++r)
    for (int v = 0; v < 256; ++v)
      for (int c = 0; c < 8; ++c)
        if (v & (1 << c)) t[r][v] |= uint64_t(1) << position[r * 8 + c];
  return t;
}
constexpr ZigzagBits kZigzagBits = MakeZigzagBits();

inline uint64_t ZigzagNonzeroMask(const int16_t q[64]) {
  const uint64_t m = NonzeroMask(q);
  uint64_t z = 0;
  for (int r = 0; r < 8; ++r) z |= kZigzagBits[r][(m >> (8 * r)) & 0xFF];
  return z;
}

void EncodeAcCoefficients(BitWriter& w, const int16_t q[64], const HuffCodeTable& t) {
  uint64_t mask = ZigzagNonzeroMask(q) & ~uint64_t(1);  // the AC coefficients, in zigzag order
  int last = 0;
  while (mask) {
    const int k = __builtin_ctzll(mask);
    mask &= mask - 1;
    int run = k - last - 1;
    while (run >= 16) {
      PutBits(w, t.code[0xF0], t.length[0xF0]);
      run -= 16;
    }
    const int v = q[kZigzag[k]];
    const int bits = BitLength(unsigned(v < 0 ? -v : v));
    const int sym = run * 16 + bits;
    PutBits(w, (uint32_t(t.code[sym]) << bits) | ExtraBits(v, bits), t.length[sym] + bits);
    last = k;
  }
  if (last != 63) PutBits(w, t.code[0x00], t.length[0x00]);
}

void EncodeBlock(BitWriter& w, Component& comp, const int16_t q[64]) {
  const int diff = int(q[0]) - int(comp.lastDc);
  comp.lastDc = q[0];
  EncodeDcDifference(w, diff, *comp.dcTable);
  EncodeAcCoefficients(w, q, *comp.acTable);
}

// Room for the entropy-coded bytes of one MCU in the worst case (six blocks,
// every byte stuffed), plus the bytes that may still be pending.
constexpr size_t kMcuStaging = 4096;

// Adds n entropy-coded bytes to the output. They are already at the
// output's position when `direct` (in the destination, or in the bytes a
// measuring sink keeps), else they are copied from staging.
bool CommitBytes(JpegEncoder* c, const BYTE* from, size_t n, bool direct) {
  if (c->measuring) {
    CountingSink* s = static_cast<CountingSink*>(c->output);
    if (!direct && ReserveKept(s, n)) std::memcpy(s->kept + s->count, from, n);
    s->count += int64_t(n);
    if (s->count > s->highWater) s->highWater = s->count;
    return true;
  }
  JpegStream* s = static_cast<JpegStream*>(c->output);
  if (!direct) {
    if (uint64_t(s->position) + n > s->size) return false;  // no room: the block fails
    std::memcpy(s->buffer + s->position, from, n);
  }
  s->position += DWORD(n);
  return true;
}

bool EncodeScanMcus(JpegEncoder* c) {
  for (int i = 0; i < c->componentCount; ++i) c->comp[i].lastDc = 0;
  c->output->bitBuffer = 0;
  c->output->bitCount = 0;

  alignas(32) BYTE blocks[6][64];
  alignas(32) int16_t quant[6][64];
  alignas(32) BYTE staging[kMcuStaging];
  // The quantiser and the component of each block of an MCU, in coding order.
  const QuantTable* blockQuant[6];
  Component* blockComp[6];
  int blockCount = 0;
  for (int ci = 0; ci < c->componentCount; ++ci)
    for (int n = c->comp[ci].hSamp * c->comp[ci].vSamp; n > 0 && blockCount < 6; --n, ++blockCount) {
      blockQuant[blockCount] = c->comp[ci].quant;
      blockComp[blockCount] = &c->comp[ci];
    }
  BitWriter w;
  for (c->mcuCounter = 0; c->mcuCounter < c->totalMcus; ++c->mcuCounter) {
    if (!c->converter(c, blocks)) return false;
    bool direct = false;
    BYTE* start = staging;
    if (!c->measuring) {
      JpegStream* s = static_cast<JpegStream*>(c->output);
      if (s->size - s->position >= kMcuStaging) {
        start = s->buffer + s->position;
        direct = true;
      }
    } else {
      CountingSink* s = static_cast<CountingSink*>(c->output);
      if (s->kept && ReserveKept(s, kMcuStaging)) {
        start = s->kept + s->count;
        direct = true;
      }
    }
    w.p = start;
    TransformBlocks(quant, blocks, blockCount, blockQuant);
    for (int b = 0; b < blockCount; ++b) EncodeBlock(w, *blockComp[b], quant[b]);
    if (!CommitBytes(c, start, size_t(w.p - start), direct)) return false;
  }
  // The whole bytes still held by the accumulator are entropy-coded data.
  w.p = staging;
  while (w.nbits >= 8) {
    w.nbits -= 8;
    EmitByte(w, BYTE(w.acc >> w.nbits));
  }
  if (!CommitBytes(c, staging, size_t(w.p - staging), false)) return false;
  // The last partial byte goes through the output's flush: padded with 1-bits.
  c->output->bitBuffer = BYTE(w.acc & ((1u << w.nbits) - 1));
  c->output->bitCount = w.nbits;
  return c->output->ops->flushBits(c->output);
}

bool WriteScan(JpegEncoder* c) {
  const int n = c->componentCount;
  if (!W16(c, 0xFFDA) || !W16(c, WORD(6 + 2 * n)) || !W8(c, BYTE(n))) return false;
  for (int i = 0; i < n; ++i) {
    const Component& k = c->comp[i];
    if (!W8(c, k.id) || !W8(c, BYTE(k.dcTableId * 16 + k.acTableId))) return false;
  }
  if (!W8(c, 0) || !W8(c, 63) || !W8(c, 0)) return false;
  c->mcusPerRow = (c->width + DWORD(c->mcuWidth) - 1) / DWORD(c->mcuWidth);
  c->totalMcus = c->mcusPerRow * ((c->height + DWORD(c->mcuHeight) - 1) / DWORD(c->mcuHeight));
  c->mcuCounter = 0;
  return EncodeScanMcus(c);
}

// ---- set-up ------------------------------------------------------------------

bool Jpeg_EncodeImage(const JpegEncodeParams* p, JpegEncoder* c) {
  c->source->ops->setReadOrder(c->source, 1);
  c->output->ops->setWriteOrder(c->output, 0);
  c->startOffset = c->source->ops->tell(c->source);
  c->width = p->width & 0xFFFF;
  c->height = p->height & 0xFFFF;
  if (p->bitsPerPixel == 8) {
    c->componentCount = 1;
    c->mcuWidth = c->mcuHeight = 8;
    c->sampler = nullptr;
  } else {
    c->componentCount = 3;
    switch (c->samplingCode) {
      case 0: c->mcuWidth = 16; c->mcuHeight = 16; c->sampler = SampleMcu2x2; break;
      case 1: c->mcuWidth = 16; c->mcuHeight = 8; c->sampler = SampleMcu2x1; break;
      default: c->mcuWidth = 8; c->mcuHeight = 8; c->sampler = SampleMcu1x1; break;
    }
  }
  c->stride = ((int64_t(c->width) * p->bitsPerPixel + 31) / 8) & ~int64_t(3);
  return EncodeJpegStream(c);
}

// ---- the stream kept from a measure --------------------------------------------
//
// The caller measures a band, allocates exactly that many bytes and encodes
// the same band again: two runs of the whole pipeline for one stream. The
// measuring run therefore keeps the bytes it counts, and an encoding call
// that directly follows it on the same thread, for the same source (pointer
// and size) and the same parameters, is handed those bytes instead of
// running again. As the exact-size allocation already requires, the source
// must not change between the two calls. Any other call drops the kept
// stream, so at most one is held per thread, and only until the next call.

struct FreeBytes {
  void operator()(BYTE* p) const { std::free(p); }
};

struct KeptStream {
  JpegEncodeParams band{};  // what was measured; the destination fields are unused
  std::unique_ptr<BYTE, FreeBytes> bytes;
  DWORD length = 0;
};

thread_local KeptStream t_kept;
thread_local DWORD t_served = 0;

bool SameBand(const JpegEncodeParams& a, const JpegEncodeParams& b) {
  return a.source == b.source && a.sourceSize == b.sourceSize && a.width == b.width && a.height == b.height &&
         a.bitsPerPixel == b.bitsPerPixel && a.quality == b.quality && a.samplingCode == b.samplingCode &&
         a.componentOrder == b.componentOrder;
}

// A first guess at the stream's size, so that most pages grow the kept
// buffer once or not at all.
size_t KeptCapacityGuess(const JpegEncodeParams* p) { return p->sourceSize / 16 + 65536; }

// Measures; when `keep` is given and the run kept every byte it counted, the
// bytes go to `keep`.
DWORD Jpeg_MeasureEncodedSize(const JpegEncodeParams* p, JpegEncoder* c, KeptStream* keep) {
  JpegStream src;
  CountingSink sink;
  Jpeg_InitMemoryStream(&src, p->sourceSize, const_cast<BYTE*>(p->source), &c->status);
  InitCountingSink(&sink, &c->status);
  if (keep) KeepBytes(&sink, KeptCapacityGuess(p));  // without memory the run only counts
  c->source = &src;
  c->output = &sink;
  c->measuring = true;
  const bool ok = Jpeg_EncodeImage(p, c);
  c->source = c->output = nullptr;
  std::unique_ptr<BYTE, FreeBytes> kept(sink.kept);
  if (!ok) return 0;
  // A stream longer than the length field can carry cannot be delivered.
  if (sink.highWater > int64_t(0xFFFFFFFFu)) {
    c->status |= JPEG_STAGE_SCAN;
    return 0;
  }
  if (keep && kept && sink.count == sink.highWater) {
    keep->band = *p;
    keep->bytes = std::move(kept);
    keep->length = DWORD(sink.highWater);
  }
  return DWORD(sink.highWater);
}

}  // namespace

DWORD KeptStreamsServed() { return t_served; }

void BuildQuantTables(JpegEncoder* c, BYTE scaled[2][64]) {
  const int q = c->quality;
  const int s = q < 50 ? 5000 / q : 200 - 2 * q;
  for (int t = 0; t < 2; ++t) {
    QuantTable& qt = c->quant[t];
    for (int i = 0; i < 64; ++i) {
      int e = (s * kBaseQuant[t][1 + i] + 50) / 100;
      if (e == 0) e = 1;
      if (e > 255) e = 255;
      scaled[t][i] = BYTE(e);
      qt.divisor[i] = WORD(e * 8);
      qt.half[i] = WORD(e * 4);
      MakeReciprocal(qt.divisor[i], &qt.multiplier[i], &qt.scale[i]);
    }
  }
}

bool EncodeJpegStream(JpegEncoder* c) {
  // Sampling factors and table assignment.
  for (int i = 0; i < c->componentCount; ++i) {
    Component& k = c->comp[i];
    k.id = BYTE(i + 1);
    k.hSamp = k.vSamp = 1;
    const int t = i == 0 ? 0 : 1;
    k.quantId = k.dcTableId = k.acTableId = BYTE(t);
    k.dcTable = &c->huff[2 * t];
    k.acTable = &c->huff[2 * t + 1];
    k.quant = &c->quant[t];
    k.lastDc = 0;
  }
  if (c->componentCount == 3) {
    c->comp[0].hSamp = BYTE(c->samplingCode == 2 ? 1 : 2);
    c->comp[0].vSamp = BYTE(c->samplingCode == 0 ? 2 : 1);
  }
  if (!W16(c, 0xFFD8)) return false;
  struct Stage {
    bool (*run)(JpegEncoder*);
    WORD value;
  };
  static const Stage stages[] = {
      {WriteJfifHeader, JPEG_STAGE_JFIF},   {WriteHuffmanTables, JPEG_STAGE_HUFFMAN},
      {WriteQuantTables, JPEG_STAGE_QUANT}, {WriteFrameHeader, JPEG_STAGE_FRAME},
      {WriteScan, JPEG_STAGE_SCAN},
  };
  for (const Stage& s : stages) {
    if (!s.run(c)) {
      c->status |= s.value;
      return false;
    }
  }
  return W16(c, 0xFFD9);
}

}  // namespace jpeg

using namespace jpeg;

ZEMRA_EXPORT WORD Jpeg_EncodeStart(JpegEncodeParams* params, BYTE mode) {
  // A missing record is a parameter error (nothing to report the length in).
  if (!params) return JPEG_ERR_PARAM;
  // Whatever this call is, the stream kept by the measure before it serves
  // at most this call.
  KeptStream kept = std::move(t_kept);
  t_kept = KeptStream{};
  JpegEncoder ctx;
  std::memset(&ctx, 0, sizeof(ctx));
  ctx.status = JPEG_STATUS_BASE;
  // Only 16 bits of the width and height reach the frame header: larger
  // values are refused rather than encoded into a corrupt stream.
  if (params->width == 0 || params->height == 0 || params->width > 0xFFFF || params->height > 0xFFFF)
    return ctx.status = JPEG_ERR_SIZE;
  if (params->quality == 0 || params->quality > 100) return ctx.status = JPEG_ERR_PARAM;
  if (params->samplingCode > 2) return ctx.status = JPEG_ERR_PARAM;
  const WORD bpp = params->bitsPerPixel;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return ctx.status = JPEG_ERR_DEPTH;

  if (bpp == 8) ctx.converter = ConvertGrayMcu;
  else if (params->componentOrder == 1)
    ctx.converter = bpp == 16 ? ConvertBgr16Mcu : bpp == 24 ? ConvertBgr24Mcu : ConvertBgr32Mcu;
  else
    ctx.converter = bpp == 16 ? ConvertRgb16Mcu : bpp == 24 ? ConvertRgb24Mcu : ConvertRgb32Mcu;
  ctx.quality = params->quality;
  ctx.samplingCode = params->samplingCode;
  ctx.bitsPerPixel = bpp;
  ctx.restartInterval = 0;

  DWORD length = 0;
  if (mode == JPEG_MODE_MEASURE) {
    length = Jpeg_MeasureEncodedSize(params, &ctx, &t_kept);
  } else if (mode == JPEG_MODE_ENCODE && kept.bytes && SameBand(kept.band, *params) && params->destination &&
             params->destinationSize >= kept.length) {
    std::memcpy(params->destination, kept.bytes.get(), kept.length);
    length = kept.length;
    ++t_served;
  } else if (mode == JPEG_MODE_ENCODE) {
    JpegStream src, dst;
    Jpeg_InitMemoryStream(&src, params->sourceSize, const_cast<BYTE*>(params->source), &ctx.status);
    Jpeg_InitMemoryStream(&dst, params->destinationSize, params->destination, &ctx.status);
    ctx.source = &src;
    ctx.output = &dst;
    ctx.measuring = false;
    if (Jpeg_EncodeImage(params, &ctx)) length = dst.position;
  } else {
    return ctx.status = JPEG_ERR_PARAM;
  }
  params->destinationSize = length;
  return length != 0 ? 0 : ctx.status;
}
