// Accurate integer forward DCT (Loeffler, Ligtenberg, Moschytz; 13-bit
// constants, two passes) and quantisation. The AVX2 versions compute exactly
// the same integers as the scalar ones: the same formulas in 32-bit lanes,
// with products regrouped into pairs of 16-bit multiplies, and division by
// multiplies that are exact over the coefficient range.
#include <immintrin.h>

#include <cstdlib>

#include "jpegenc.h"

namespace jpeg {
namespace {

constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;
constexpr int32_t FIX_0_298631336 = 2446;
constexpr int32_t FIX_0_390180644 = 3196;
constexpr int32_t FIX_0_541196100 = 4433;
constexpr int32_t FIX_0_765366865 = 6270;
constexpr int32_t FIX_0_899976223 = 7373;
constexpr int32_t FIX_1_175875602 = 9633;
constexpr int32_t FIX_1_501321110 = 12299;
constexpr int32_t FIX_1_847759065 = 15137;
constexpr int32_t FIX_1_961570560 = 16069;
constexpr int32_t FIX_2_053119869 = 16819;
constexpr int32_t FIX_2_562915447 = 20995;
constexpr int32_t FIX_3_072711026 = 25172;

inline int32_t Descale(int32_t x, int n) { return (x + (1 << (n - 1))) >> n; }

// One 1-D pass over eight values d[0..7] spaced by `step`, results in place.
// Pass 1 scales outputs 0 and 4 up by 4 and rounds the others by 11 bits;
// pass 2 rounds outputs 0 and 4 by 2 bits and the others by 15 bits.
template <int Pass>
inline void Fdct1D(int32_t* d, int step) {
  const int32_t tmp0 = d[0] + d[7 * step], tmp7 = d[0] - d[7 * step];
  const int32_t tmp1 = d[step] + d[6 * step], tmp6 = d[step] - d[6 * step];
  const int32_t tmp2 = d[2 * step] + d[5 * step], tmp5 = d[2 * step] - d[5 * step];
  const int32_t tmp3 = d[3 * step] + d[4 * step], tmp4 = d[3 * step] - d[4 * step];
  const int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
  const int32_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
  constexpr int odd = Pass == 1 ? kConstBits - kPass1Bits : kConstBits + kPass1Bits;
  if constexpr (Pass == 1) {
    d[0] = (tmp10 + tmp11) * (1 << kPass1Bits);
    d[4 * step] = (tmp10 - tmp11) * (1 << kPass1Bits);
  } else {
    d[0] = Descale(tmp10 + tmp11, kPass1Bits);
    d[4 * step] = Descale(tmp10 - tmp11, kPass1Bits);
  }
  const int32_t z1e = (tmp12 + tmp13) * FIX_0_541196100;
  d[2 * step] = Descale(z1e + tmp13 * FIX_0_765366865, odd);
  d[6 * step] = Descale(z1e - tmp12 * FIX_1_847759065, odd);

  const int32_t z1 = tmp4 + tmp7, z2 = tmp5 + tmp6, z3 = tmp4 + tmp6, z4 = tmp5 + tmp7;
  const int32_t z5 = (z3 + z4) * FIX_1_175875602;
  const int32_t t4 = tmp4 * FIX_0_298631336, t5 = tmp5 * FIX_2_053119869;
  const int32_t t6 = tmp6 * FIX_3_072711026, t7 = tmp7 * FIX_1_501321110;
  const int32_t m1 = -z1 * FIX_0_899976223, m2 = -z2 * FIX_2_562915447;
  const int32_t m3 = -z3 * FIX_1_961570560 + z5, m4 = -z4 * FIX_0_390180644 + z5;
  d[7 * step] = Descale(t4 + m1 + m3, odd);
  d[5 * step] = Descale(t5 + m2 + m4, odd);
  d[3 * step] = Descale(t6 + m2 + m3, odd);
  d[1 * step] = Descale(t7 + m1 + m4, odd);
}

// ---- AVX2 ------------------------------------------------------------------

#define ZJ_AVX2 __attribute__((target("avx2")))

ZJ_AVX2 inline void Transpose8(__m256i r[8]) {
  __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

ZJ_AVX2 inline __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
ZJ_AVX2 inline __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
template <int N>
ZJ_AVX2 inline __m256i descale(__m256i x) {
  return _mm256_srai_epi32(_mm256_add_epi32(x, _mm256_set1_epi32(1 << (N - 1))), N);
}

// Two 16-bit operands in each 32-bit lane, a in the low half, and their
// products with two constants summed (pmaddwd). Every operand of a
// multiplication lies within +-2^14 (+-4096 after pass 1, four such values
// summed in pass 2), so it fits 16 bits; each product pair is the same
// integer the 32-bit formulas give, regrouped:
//   z1e + tmp13 c1 = tmp12 c0 + tmp13 (c0 + c1), and so on.
ZJ_AVX2 inline __m256i pack2(__m256i a, __m256i b) { return _mm256_blend_epi16(a, _mm256_slli_epi32(b, 16), 0xAA); }
ZJ_AVX2 inline __m256i madd(__m256i ab, int32_t ca, int32_t cb) {
  return _mm256_madd_epi16(ab, _mm256_set1_epi32(int32_t((uint32_t(uint16_t(cb)) << 16) | uint16_t(ca))));
}

template <int Pass>
ZJ_AVX2 inline void Fdct1DAvx2(__m256i d[8]) {
  constexpr int odd = Pass == 1 ? kConstBits - kPass1Bits : kConstBits + kPass1Bits;
  const __m256i tmp0 = add(d[0], d[7]), tmp7 = sub(d[0], d[7]);
  const __m256i tmp1 = add(d[1], d[6]), tmp6 = sub(d[1], d[6]);
  const __m256i tmp2 = add(d[2], d[5]), tmp5 = sub(d[2], d[5]);
  const __m256i tmp3 = add(d[3], d[4]), tmp4 = sub(d[3], d[4]);
  const __m256i tmp10 = add(tmp0, tmp3), tmp13 = sub(tmp0, tmp3);
  const __m256i tmp11 = add(tmp1, tmp2), tmp12 = sub(tmp1, tmp2);
  if constexpr (Pass == 1) {
    d[0] = _mm256_slli_epi32(add(tmp10, tmp11), kPass1Bits);
    d[4] = _mm256_slli_epi32(sub(tmp10, tmp11), kPass1Bits);
  } else {
    d[0] = descale<kPass1Bits>(add(tmp10, tmp11));
    d[4] = descale<kPass1Bits>(sub(tmp10, tmp11));
  }
  // z1e = (tmp12 + tmp13) c; d2 = z1e + tmp13 c', d6 = z1e - tmp12 c''.
  const __m256i t1213 = pack2(tmp12, tmp13);
  d[2] = descale<odd>(madd(t1213, FIX_0_541196100, FIX_0_541196100 + FIX_0_765366865));
  d[6] = descale<odd>(madd(t1213, FIX_0_541196100 - FIX_1_847759065, FIX_0_541196100));

  // m3 = z5 - z3 c3, m4 = z5 - z4 c4 with z5 = (z3 + z4) c5; then each
  // output adds its two tmp products and the shared m1 or m2.
  const __m256i z34 = pack2(add(tmp4, tmp6), add(tmp5, tmp7));
  const __m256i m3 = madd(z34, FIX_1_175875602 - FIX_1_961570560, FIX_1_175875602);
  const __m256i m4 = madd(z34, FIX_1_175875602, FIX_1_175875602 - FIX_0_390180644);
  const __m256i t47 = pack2(tmp4, tmp7), t56 = pack2(tmp5, tmp6);
  d[7] = descale<odd>(add(madd(t47, FIX_0_298631336 - FIX_0_899976223, -FIX_0_899976223), m3));
  d[1] = descale<odd>(add(madd(t47, -FIX_0_899976223, FIX_1_501321110 - FIX_0_899976223), m4));
  d[5] = descale<odd>(add(madd(t56, FIX_2_053119869 - FIX_2_562915447, -FIX_2_562915447), m4));
  d[3] = descale<odd>(add(madd(t56, -FIX_2_562915447, FIX_3_072711026 - FIX_2_562915447), m3));
}

// The transform's output rows of a block: v[u] = output row u.
ZJ_AVX2 inline void ForwardDctRowsAvx2(__m256i v[8], const BYTE in[64]) {
  const __m256i centre = _mm256_set1_epi32(128);
  for (int i = 0; i < 8; ++i)
    v[i] = _mm256_sub_epi32(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8 * i))), centre);
  Transpose8(v);      // v[j] = column j, one lane per row
  Fdct1DAvx2<1>(v);   // v[k] = row coefficient k, one lane per row
  Transpose8(v);      // v[r] = row r, one lane per coefficient
  Fdct1DAvx2<2>(v);   // v[u] = output row u
}

ZJ_AVX2 void ForwardDctAvx2(int32_t out[64], const BYTE in[64]) {
  __m256i v[8];
  ForwardDctRowsAvx2(v, in);
  for (int i = 0; i < 8; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * i), v[i]);
}

// Sixteen coefficients (two rows of the transform's output) at a time in
// 16-bit lanes: the transform's outputs lie within +-2^13, so |v| + half
// stays below 2^15, where the two high-half multiplies of MakeReciprocal
// divide exactly; the sign is put back after.
ZJ_AVX2 inline void QuantizeRowsAvx2(int16_t out[64], const __m256i v[8], const QuantTable& q) {
  for (int i = 0; i < 4; ++i) {
    const __m256i rows = _mm256_permute4x64_epi64(_mm256_packs_epi32(v[2 * i], v[2 * i + 1]), 0xD8);
    const __m256i half = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q.half + 16 * i));
    const __m256i mult = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q.multiplier + 16 * i));
    const __m256i scale = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q.scale + 16 * i));
    const __m256i n = _mm256_add_epi16(_mm256_abs_epi16(rows), half);
    const __m256i quotient = _mm256_mulhi_epu16(_mm256_mulhi_epu16(n, mult), scale);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * i), _mm256_sign_epi16(quotient, rows));
  }
}

ZJ_AVX2 void QuantizeAvx2(int16_t out[64], const int32_t coef[64], const QuantTable& q) {
  __m256i v[8];
  for (int i = 0; i < 8; ++i) v[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coef + 8 * i));
  QuantizeRowsAvx2(out, v, q);
}

// The blocks of an MCU, each kept in registers from the transform to the
// quantiser.
ZJ_AVX2 void TransformBlocksAvx2(int16_t out[][64], const BYTE in[][64], int n, const QuantTable* const quant[]) {
  for (int b = 0; b < n; ++b) {
    __m256i v[8];
    ForwardDctRowsAvx2(v, in[b]);
    QuantizeRowsAvx2(out[b], v, *quant[b]);
  }
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

}  // namespace

void ForwardDct8x8Scalar(int32_t out[64], const BYTE in[64]) {
  for (int i = 0; i < 64; ++i) out[i] = int32_t(in[i]) - 128;
  for (int r = 0; r < 8; ++r) Fdct1D<1>(out + 8 * r, 1);
  for (int c = 0; c < 8; ++c) Fdct1D<2>(out + c, 8);
}

void ForwardDct8x8(int32_t out[64], const BYTE in[64]) {
  if (HasAvx2()) ForwardDctAvx2(out, in);
  else ForwardDct8x8Scalar(out, in);
}

// Granlund and Montgomery: with l = ceil(log2 d), (n * m) >> (15 + l) ==
// n / d for every n below 2^15 when m = floor(2^(15 + l) / d) + 1, which is
// below 2^16 for these divisors. The shift is taken as >> 16 (the high half)
// and then >> (l - 1), a high-half multiply by 2^(17 - l).
void MakeReciprocal(WORD divisor, WORD* multiplier, WORD* scale) {
  int l = 0;
  while ((1u << l) < divisor) ++l;
  *multiplier = WORD((uint64_t(1) << (15 + l)) / divisor + 1);
  *scale = WORD(1u << (17 - l));
}

void TransformBlocks(int16_t out[][64], const BYTE in[][64], int n, const QuantTable* const quant[]) {
  if (HasAvx2()) {
    TransformBlocksAvx2(out, in, n, quant);
    return;
  }
  for (int b = 0; b < n; ++b) {
    int32_t coef[64];
    ForwardDct8x8Scalar(coef, in[b]);
    QuantizeBlock(out[b], coef, *quant[b]);
  }
}

void QuantizeBlock(int16_t out[64], const int32_t coef[64], const QuantTable& q) {
  if (HasAvx2()) {
    QuantizeAvx2(out, coef, q);
    return;
  }
  for (int i = 0; i < 64; ++i) {
    const int32_t v = coef[i];
    const int32_t d = q.divisor[i], h = q.half[i];
    out[i] = int16_t(v >= 0 ? (v + h) / d : -((h - v) / d));
  }
}

}  // namespace jpeg
