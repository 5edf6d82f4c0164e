/*
 * Checks the raster row coders, the rule that picks a compression, the tests for ink on a page,
 * and the writing of one image as a single JPEG block. The fast coders are held to literal byte
 * strings, to slow byte-by-byte coders written here, and to a round trip in which the encoder's
 * stream is parsed and decoded by a separate reader. The JPEG tests load the encoder library from
 * the package folder and point the global g_hRenderModule at it for the length of the test. They
 * set that global back to null at the end, because a later test relies on the library not being
 * found.
 */
#include "xl_compress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "drv_internal.h"
#include "pclxl_reader.h"
#include "plat/kernel.h"
#include "test_pdev.h"
#include "xl_encoder.h"

namespace {

using Bytes = std::vector<BYTE>;

// Codings are compared as text so that a failed check prints readable bytes. The buffer of four
// holds two digits, a space and the terminator exactly.
std::string Hex(const Bytes& b) {
  std::string s;
  char t[4];
  for (BYTE v : b) {
    std::snprintf(t, sizeof(t), "%02X ", v);
    s += t;
  }
  return s;
}

// The destination is sized by PackBitsBound, the room for the longest possible coding, and then
// cut to the length the coder returns, so a comparison also checks that length.
Bytes Pack(const Bytes& row) {
  Bytes out(PackBitsBound(static_cast<DWORD>(row.size())));
  DWORD n = PackBitsEncode(out.data(), row.data(), static_cast<DWORD>(row.size()), static_cast<DWORD>(out.size()));
  out.resize(n);
  return out;
}

// The coding in a destination of the largest coding's size, or with room to
// spare (the road the image writer takes).
Bytes Delta(const Bytes& row, const Bytes* seed, size_t spare = 0) {
  Bytes out(DeltaRowBound(static_cast<DWORD>(row.size())) + spare);
  // A null seed selects the first-row coder, which has no row above to compare with.
  DWORD n = seed ? DeltaRowEncodeRow(row.data(), seed->data(), out.data(), static_cast<INT>(row.size()),
                                     static_cast<DWORD>(out.size()))
                 : DeltaRowEncodeFirstRow(row.data(), out.data(), static_cast<DWORD>(row.size()),
                                          static_cast<DWORD>(out.size()));
  out.resize(n);
  return out;
}

// A header byte h below 0x80 announces h + 1 literal bytes; a repeat of n bytes has the header 1 -
// n as a byte. Sixteen equal bytes give 1 - 16 = -15, or 0xF1. A run stops at 128 bytes, so 130
// equal bytes become 0x81 (1 - 128) for the first 128 and 0xFF (1 - 2) for the other two.
TEST(PackBits, Bytes) {
  struct Case {
    Bytes row, packed;
  } cases[] = {
      {Bytes(16, 7), {0xF1, 7}},
      {{1, 2, 3}, {0x02, 1, 2, 3}},
      {{5}, {0x00, 5}},
      {{1, 2, 2, 2}, {0x01, 1, 2, 0xFF, 2}},  // the repeat starts a run at its second byte
      {{9, 9, 4}, {0xFF, 9, 0x00, 4}},
      {Bytes(130, 1), {0x81, 1, 0xFF, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(Pack(c.row)), Hex(c.packed)) << Hex(c.row);
  BYTE out[4];
  // A null source, a null destination and a length of zero each give 0 bytes, not the error value
  // that a short destination gives.
  EXPECT_EQ(PackBitsEncode(out, nullptr, 3, 4), 0u);
  EXPECT_EQ(PackBitsEncode(nullptr, out, 3, 4), 0u);
  EXPECT_EQ(PackBitsEncode(out, out, 0, 4), 0u);
}

// A command byte holds the number of replaced bytes less one in its top three bits and the
// distance from the end of the previous command in its low five. A distance of 31 or more stores
// 31 there and continues in extra bytes: offset 40 gives 0x1F and then 40 - 31 = 9.
TEST(DeltaRow, Bytes) {
  Bytes zero(45, 0), row = zero;
  row[40] = 0xAB;
  EXPECT_EQ(Hex(Delta(row, &zero)), Hex({0x1F, 9, 0xAB}));
  Bytes r31 = zero;
  r31[31] = 1;
  // An offset of exactly 31 still needs its extension byte, here 0, because 31 in the low bits
  // says that one follows.
  EXPECT_EQ(Hex(Delta(r31, &zero)), Hex({0x1F, 0, 1}));
  Bytes seed(300, 0), r286 = seed;
  r286[286] = 2;
  // 286 - 31 = 255, and an extension byte of 255 says that another follows, so a closing 0 is
  // required.
  EXPECT_EQ(Hex(Delta(r286, &seed)), Hex({0x1F, 255, 0, 2}));
  // A row equal to its seed codes to no bytes at all.
  EXPECT_TRUE(Delta(row, &row).empty());
  // Nine differing bytes: a full command of eight, then one.
  Bytes nine = zero;
  for (int i = 2; i < 11; ++i) nine[i] = static_cast<BYTE>(i);
  // The first command is (8 - 1) * 32 + 2 = 0xE2. The second starts where the first ended, so its
  // offset is 0 and its count less one is 0.
  EXPECT_EQ(Hex(Delta(nine, &zero)), Hex({0xE2, 2, 3, 4, 5, 6, 7, 8, 9, 0x00, 10}));
  // The first row is coded without comparing, even when it is all zeros.
  Bytes first = Delta(Bytes(19, 0), nullptr);
  // Nineteen bytes split into 8 + 8 + 3: two commands of nine bytes each, then one header with
  // three bytes, 22 in all. The last header, at index 18, is (3 - 1) * 32 = 0x40.
  EXPECT_EQ(first.size(), 9u * 2 + 3 + 1);
  EXPECT_EQ(first[0], 0xE0);
  EXPECT_EQ(first[18], 0x40);
  BYTE out[4];
  EXPECT_EQ(DeltaRowEncodeRow(row.data(), zero.data(), out, 0, 4), 0u);
}

// The codings written out step by step, one byte at a time, to hold the fast
// word-wise coders to the same bytes.
Bytes PackBitsByteWise(const Bytes& s) {
  // Each turn emits one run of at most 128 bytes, a repeat or a literal, chosen by whether the
  // next two bytes are equal. The loop needs two bytes to look at, so a single byte left at the
  // end is handled after it.
  Bytes out;
  size_t i = 0, n = s.size();
  while (i + 1 < n) {
    size_t end = std::min(n, i + 128);
    if (s[i + 1] == s[i]) {
      size_t j = i + 1;
      while (j < end && s[j] == s[i]) ++j;
      out.push_back(static_cast<BYTE>(1 - static_cast<int>(j - i)));
      out.push_back(s[i]);
      i = j;
    } else {
      // The literal stops at the second byte of an equal pair and so keeps the first one. For 1,
      // 2, 2, 2 it takes 1, 2 and leaves 2, 2 as the repeat; the fast coder has to split at the
      // same place.
      size_t j = i + 1;
      while (j < end && s[j] != s[j - 1]) ++j;
      out.push_back(static_cast<BYTE>(j - i - 1));
      out.insert(out.end(), s.begin() + i, s.begin() + j);
      i = j;
    }
  }
  // One byte left over becomes a literal of length one, whose header is 0.
  if (i + 1 == n) out.insert(out.end(), {0, s[i]});
  return out;
}

// Collects differing bytes into a run and emits it when an equal byte follows, when it reaches the
// eight bytes a command can hold, or at the row's end. The seed must be at least as long as the
// row.
Bytes DeltaByteWise(const Bytes& row, const Bytes& seed) {
  Bytes out;
  size_t lastEnd = 0, runStart = 0, run = 0;
  // The end of a command is the position just past its replaced bytes, and the next offset is
  // counted from there. A run that fills up at byte i ends at i + 1, while one stopped by an equal
  // byte at i ends at i.
  auto emit = [&](size_t end) {
    size_t offset = runStart - lastEnd;
    out.push_back(static_cast<BYTE>((run - 1) * 32 + std::min<size_t>(offset, 31)));
    if (offset >= 31) {
      size_t rem = offset - 31;
      // The loop runs while rem is 255 or more, so the byte written after it is below 255 and
      // closes the chain, even when it is 0.
      for (; rem >= 255; rem -= 255) out.push_back(255);
      out.push_back(static_cast<BYTE>(rem));
    }
    out.insert(out.end(), row.begin() + runStart, row.begin() + runStart + run);
    lastEnd = end;
    run = 0;
  };
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] != seed[i]) {
      if (run == 0) runStart = i;
      if (++run == 8) emit(i + 1);
    } else if (run) {
      emit(i);
    }
  }
  if (run) emit(row.size());
  return out;
}

TEST(Compression, FastCodersMatchTheByteWiseCoding) {
  // The fixed seed makes every run use the same 400 rows, so the value of t printed with a failure
  // is enough to find the case again.
  std::mt19937 rng(5);
  for (int t = 0; t < 400; ++t) {
    size_t n = 1 + rng() % 700;
    Bytes row(n), seed(n);
    // Runs of random length from a small alphabet give runs, literals and
    // repeats at every alignment.
    for (size_t i = 0; i < n;) {
      // Odd rounds use runs of one to three bytes, which favour literals; even rounds go up to
      // 200, past the limit of 128 for one PackBits run.
      size_t len = 1 + rng() % (t % 2 ? 3 : 200);
      BYTE v = static_cast<BYTE>(rng() % 4);
      for (size_t k = 0; k < len && i < n; ++k, ++i) row[i] = v;
    }
    if (t % 3 < 2) {
      // About one byte in five is drawn anew from the same four values, so some of those still
      // equal the row and the differences stay scattered.
      for (size_t i = 0; i < n; ++i) seed[i] = (rng() % 5 == 0) ? static_cast<BYTE>(rng() % 4) : row[i];
    } else {
      // Spans of changed bytes (a stroke's edge or a whole glyph) between
      // stretches of equal ones, short and long: commands of every length,
      // offsets that need extension bytes, spans across 64-byte blocks.
      seed = row;
      for (size_t i = rng() % 90; i < n; i += rng() % (rng() % 2 ? 12 : 400)) {
        const size_t end = std::min(n, i + 1 + rng() % 20);
        // The value XORed in is between 1 and 255, never 0, so every byte of the span really
        // differs from the row.
        for (; i < end; ++i) seed[i] = static_cast<BYTE>(row[i] ^ (1 + rng() % 255));
      }
    }
    ASSERT_EQ(Hex(Pack(row)), Hex(PackBitsByteWise(row))) << t;
    const std::string expected = Hex(DeltaByteWise(row, seed));
    ASSERT_EQ(Hex(Delta(row, &seed)), expected) << t;
    // The same row is coded again with 64 bytes to spare, since the room left in the destination
    // must not change the result.
    ASSERT_EQ(Hex(Delta(row, &seed, 64)), expected) << t;
  }
  // A row that differs from its seed everywhere (a black bar on white), and
  // runs that end on either side of a 64-byte block's edge or span blocks.
  for (size_t n : {64u, 71u, 200u}) {
    const Bytes black(n, 0xFF), white(n, 0);
    ASSERT_EQ(Hex(Delta(black, &white)), Hex(DeltaByteWise(black, white))) << n;
    ASSERT_EQ(Hex(Delta(black, &white, 64)), Hex(DeltaByteWise(black, white))) << n;
  }
  for (size_t first : {0u, 1u, 56u, 62u, 63u, 64u, 65u, 127u}) {
    for (size_t len : {1u, 2u, 8u, 9u, 66u, 130u}) {
      Bytes seed(300, 0), row = seed;
      // The values start at first + 1 so that the bytes differ from the zero seed. In the longest
      // span, 127 to 256, the byte at 255 wraps to 0 and equals the seed, which breaks that span
      // in two.
      for (size_t i = first; i < first + len; ++i) row[i] = static_cast<BYTE>(i + 1);
      row[299] = 7;  // a last byte alone, too close to the end for a whole store
      ASSERT_EQ(Hex(Delta(row, &seed, 64)), Hex(DeltaByteWise(row, seed))) << first << " " << len;
      ASSERT_EQ(Hex(Delta(row, &seed)), Hex(DeltaByteWise(row, seed))) << first << " " << len;
    }
  }
}

TEST(Compression, TooSmallDestinationWritesNothingPastIt) {
  std::mt19937 rng(3);
  Bytes row(1000);
  for (BYTE& b : row) b = static_cast<BYTE>(rng());
  Bytes seed(1000, 0);
  // Random bytes hardly compress, and each coding adds headers: the first-row coding of 1000 bytes
  // takes 1000 + 125. Even a capacity of 1000 is therefore too small for all three coders.
  for (DWORD capacity : {0u, 1u, 10u, 900u, 1000u}) {
    // Sixteen guard bytes of 0xCD follow the stated capacity. They also keep the pointer non-null
    // when the capacity is 0, so that case tests the size and not a null destination.
    Bytes out(capacity + 16, 0xCD);
    SetLastError(0);
    EXPECT_EQ(PackBitsEncode(out.data(), row.data(), 1000, capacity), kCompressError);
    EXPECT_EQ(DeltaRowEncodeRow(row.data(), seed.data(), out.data(), 1000, capacity), kCompressError);
    EXPECT_EQ(DeltaRowEncodeFirstRow(row.data(), out.data(), 1000, capacity), kCompressError);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Bytes inside the capacity may hold a partial coding after an error; the check starts at the
    // first byte beyond it.
    for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCD) << capacity;
  }
}

// Rows of the kinds a fax page holds.
std::vector<Bytes> RowsOfKind(const std::string& kind, size_t width, size_t rows, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Bytes> out;
  Bytes prev(width, 255);
  for (size_t y = 0; y < rows; ++y) {
    Bytes r(width, 255);
    if (kind == "random") {
      for (BYTE& b : r) b = static_cast<BYTE>(rng());
    } else if (kind == "text") {
      // Short dark strokes on white, repeating with small changes.
      for (size_t x = 0; x < width; ++x)
        if ((x / 3 + y) % 11 < 2 && (x / 40) % 3 != 2) r[x] = 0;
    } else if (kind == "photo") {
      for (size_t x = 0; x < width; ++x)
        r[x] = static_cast<BYTE>((x * 255 / width + y * 3 + (rng() % 5)) & 0xFF);
    } else if (kind == "mostly-same") {
      // Starts from the row before and changes one or two bytes, so that delta coding yields
      // mostly equal bytes and long offsets. The row before the first one is white.
      r = prev;
      r[rng() % width] = static_cast<BYTE>(rng());
      if (y % 5 == 0) r[rng() % width] ^= 0xFF;
    }  // "blank" stays white
    prev = r;
    out.push_back(r);
  }
  return out;
}

// Writes an 8-bit grey image with the given rows and method, reads it back
// with the independent reader and returns the decoded rows.
Bytes RoundTrip(const std::vector<Bytes>& rows, BYTE method, size_t blockRows, std::vector<BYTE>* modes) {
  TestPdev p;
  const DWORD width = static_cast<DWORD>(rows[0].size());
  const DWORD stride = (width + 3) & ~3u;
  XL_SetColorSpace(p.get(), 1, nullptr, 0);
  RECTL dst = {0, 0, static_cast<LONG>(width), static_cast<LONG>(rows.size())};
  EXPECT_TRUE(XL_BeginImage(p.get(), width, static_cast<DWORD>(rows.size()), 3, 0, &dst));
  // The seed and the first-row flag live outside the block loop: the first row of a later block is
  // coded against the last row of the block before it. Resetting them for each block would test a
  // different format from the one written.
  Bytes seed(width, 0);
  bool firstRow = true;
  for (size_t y0 = 0; y0 < rows.size(); y0 += blockRows) {
    size_t n = std::min(blockRows, rows.size() - y0);
    if (method == kCompressRLE) {
      // One block per row: RLE, or raw when the coding is longer than the stride.
      for (size_t y = y0; y < y0 + n; ++y) {
        Bytes padded = rows[y];
        // RLE codes the row with its padding to a multiple of four bytes, so a width of 7 is coded
        // as 8 bytes. The delta branch codes the bare width.
        padded.resize(stride, 0);
        Bytes packed(PackBitsBound(stride));
        DWORD len = PackBitsEncode(packed.data(), padded.data(), stride, static_cast<DWORD>(packed.size()));
        // A coding exactly as long as the stride is still sent as RLE; only a longer one is
        // replaced by the raw row.
        if (len > stride)
          XL_ReadImage(p.get(), padded.data(), static_cast<DWORD>(y), 1, stride, kCompressNone);
        else
          XL_ReadImage(p.get(), packed.data(), static_cast<DWORD>(y), 1, len, kCompressRLE);
      }
      continue;
    }
    Bytes block;
    for (size_t y = y0; y < y0 + n; ++y) {
      Bytes coded(DeltaRowBound(width));
      DWORD len = firstRow ? DeltaRowEncodeFirstRow(rows[y].data(), coded.data(), width, static_cast<DWORD>(coded.size()))
                           : DeltaRowEncodeRow(rows[y].data(), seed.data(), coded.data(), static_cast<INT>(width),
                                               static_cast<DWORD>(coded.size()));
      EXPECT_NE(len, kCompressError);
      firstRow = false;
      // Each delta-coded row is preceded by its length in two bytes, low byte first. A row equal
      // to its seed has the length 0 and adds nothing else.
      block.push_back(static_cast<BYTE>(len));
      block.push_back(static_cast<BYTE>(len >> 8));
      block.insert(block.end(), coded.begin(), coded.begin() + len);
      seed = rows[y];
    }
    XL_ReadImage(p.get(), block.data(), static_cast<DWORD>(y0), static_cast<DWORD>(n),
                 static_cast<DWORD>(block.size()), kCompressDeltaRow);
  }
  XL_EndImage(p.get());
  Bytes stream = p.Take();
  pclxl::Stream s;
  std::string error;
  EXPECT_TRUE(pclxl::Parse(stream.data(), stream.size(), &s, &error, false)) << error;
  EXPECT_TRUE(pclxl::Check(s).empty());
  std::vector<pclxl::Raster> rasters;
  EXPECT_TRUE(pclxl::DecodeRasters(s, &rasters, &error)) << error;
  // Anything but one raster returns no pixels, so the caller's comparison fails instead of reading
  // a missing element.
  if (rasters.size() != 1) return {};
  if (modes) *modes = rasters[0].compressModes;
  return rasters[0].pixels;
}

TEST(Compression, EveryMethodRoundTripsThroughTheReader) {
  for (const char* kind : {"blank", "text", "photo", "random", "mostly-same"}) {
    // The widths lie around the eight-byte command limit and include sizes that need padding. The
    // 23 rows go out in blocks of five, which leaves a last block of three.
    for (size_t width : {1u, 7u, 8u, 9u, 300u, 1237u}) {
      std::vector<Bytes> rows = RowsOfKind(kind, width, 23, static_cast<uint32_t>(width));
      Bytes expected;
      for (const Bytes& r : rows) expected.insert(expected.end(), r.begin(), r.end());
      for (BYTE method : {kCompressRLE, kCompressDeltaRow}) {
        SCOPED_TRACE(std::string(kind) + " width " + std::to_string(width) + " method " + std::to_string(method));
        std::vector<BYTE> modes;
        EXPECT_EQ(RoundTrip(rows, method, 5, &modes), expected);
        // Width 1 is left out because its padded row FF 00 00 00 codes to 01 FF 00 FF 00, five
        // bytes against a stride of four, and is sent raw. At width 7 the row takes four bytes
        // against a stride of eight.
        if (method == kCompressRLE && std::string(kind) == "blank" && width >= 7) {
          for (BYTE m : modes) EXPECT_EQ(m, kCompressRLE);
        }
      }
    }
  }
}

TEST(Compression, RandomRowsFallBackToRawPerRow) {
  std::vector<Bytes> rows = RowsOfKind("random", 64, 4, 11);
  // A literal-heavy row codes longer than its stride.
  Bytes packed = Pack(rows[0]);
  // Sixty-four bytes without a useful repeat need a header as well, 65 bytes in all, which is over
  // the stride of 64.
  EXPECT_GT(packed.size(), rows[0].size());
  std::vector<BYTE> modes;
  RoundTrip(rows, kCompressRLE, 4, &modes);
  for (BYTE m : modes) EXPECT_EQ(m, kCompressNone);
}

TEST(Compression, Choice) {
  // The rop flag is moved to the end with a default, so that most cases can leave it out; the
  // structure itself takes it before the bits per pixel.
  auto choose = [](INT preset, INT sampling, DWORD w, DWORD h, DWORD bpp, DWORD cls, DWORD rev, BOOL rop = FALSE) {
    return SelectRasterCompression({preset, sampling, w, h, rop, bpp, cls, rev});
  };
  using RC = RasterCompression;
  EXPECT_EQ(choose(2, 2, 2000, 3000, 24, 2, 1), RC::JPEG);
  EXPECT_EQ(choose(2, 2, 1279, 3000, 24, 3, 0), RC::DeltaRow);
  // The case of width 2000 further down differs from this one in the width alone and gives JPEG,
  // so these two hold the lower limit on width.
  EXPECT_EQ(choose(2, 2, 1279, 3000, 24, 2, 0), RC::RLE);
  // This case and the next differ only in the bits per pixel, 8 against 24, and that alone turns
  // the answer from RLE to delta row.
  EXPECT_EQ(choose(2, 0, 1280, 15, 8, 3, 0), RC::RLE);
  EXPECT_EQ(choose(2, 0, 1280, 15, 24, 3, 0), RC::DeltaRow);
  EXPECT_EQ(choose(2, 0, 1280, 16, 8, 2, 0), RC::DeltaRow);
  EXPECT_EQ(choose(2, 2, 2000, 3000, 24, 2, 0), RC::JPEG) << "rows in either order";
  EXPECT_EQ(choose(2, 5, 2000, 3000, 24, 2, 0), RC::RLE);
  EXPECT_EQ(choose(2, 2, 2000, 3000, 24, 2, 0, TRUE), RC::RLE) << "ROP images take the model rule";
  EXPECT_EQ(choose(-1, 0, 100, 100, 1, 3, 0), RC::RLE);
  EXPECT_EQ(choose(0, 0, 100, 100, 4, 2, 0), RC::DeltaRow);
  EXPECT_EQ(choose(0, 0, 100, 100, 32, 2, 0), RC::RLE);
  EXPECT_EQ(choose(3, 0, 100, 100, 8, 2, 1), RC::DeltaRow);
  EXPECT_EQ(CompressPresetFromSetting(4), 2);
  EXPECT_EQ(CompressPresetFromSetting(1), -1);
  // Only a first argument of 2 yields a sampling or a quality in these cases, and a second
  // argument out of range, such as 7, falls back to sampling 0.
  EXPECT_EQ(JpegSamplingFromSetting(2, 0), 2);
  EXPECT_EQ(JpegSamplingFromSetting(2, 7), 0);
  EXPECT_EQ(JpegSamplingFromSetting(1, 0), 0);
  EXPECT_EQ(JpegQualityFromSetting(2, 80), 80);
  EXPECT_EQ(JpegQualityFromSetting(0, 80), 0);
}

TEST(InkTests, NearWhite) {
  // The bits field is the row's length in bits, not its pixel count: 20 bytes at 8 bits per pixel
  // are 160. Bytes are in memory order, so the 16-bit value 0x7FFF is written 0xFF, 0x7F and is
  // white, while 0xFFFF, with its top bit set, counts as ink. In 24 and 32 bits the position of a
  // 254 matters: (254,255,255) is ink but (255,254,255) is not, and the fourth byte of a 32-bit
  // pixel is ignored.
  struct Case {
    Bytes row;
    DWORD bpp, bits;
    INT ink;
  } cases[] = {
      {Bytes(20, 255), 8, 160, 0},
      {{255, 254, 253}, 8, 24, 1},
      {{255, 254, 253}, 8, 16, 0},  // only the row's bits count
      {{0xFF, 0x7F, 0xFF, 0x7F}, 16, 32, 0},
      {{0xFF, 0xFF}, 16, 16, 1},
      {{254, 255, 255}, 24, 24, 1},
      {{255, 254, 255, 254, 254, 255}, 24, 48, 0},
      {{254, 255, 254, 0}, 32, 32, 0},
      {Bytes(30, 255), 24, 240, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(RowHasInk(c.row.data(), c.bpp, c.bits), c.ink) << Hex(c.row);
  // A hundred pixels with the changes in the last three, so a check that stops short of the row's
  // end would miss them. Changes pile up from one expectation to the next: pixels 97 and 98 must
  // still pass as white when pixel 99 is judged.
  Bytes longRow(3 * 100, 255);
  longRow[3 * 97 + 1] = 254;
  longRow[3 * 97] = 254;  // (254,254,255): still near-white
  EXPECT_EQ(RowHasInk(longRow.data(), 24, 2400), 0);
  longRow[3 * 98 + 2] = 254;
  longRow[3 * 98 + 1] = 255;
  longRow[3 * 98] = 254;  // (254,255,254)
  EXPECT_EQ(RowHasInk(longRow.data(), 24, 2400), 0);
  longRow[3 * 99] = 254;  // (254,255,255)
  EXPECT_EQ(RowHasInk(longRow.data(), 24, 2400), 1);
}

TEST(InkTests, Palette) {
  TestPdev p;
  // A palette entry of 254 passes for white here, although a 254 in a direct 8-bit row counts as
  // ink.
  static const BYTE allWhite[2] = {255, 254}, oneBlack[2] = {255, 0};
  static const BYTE row[2] = {0x00, 0x00};  // every pixel uses entry 0
  // The set bit is the lowest of the first byte, so of the sixteen 1-bit pixels just the eighth
  // uses entry 1.
  static const BYTE rowUsingBlack[2] = {0x01, 0x00};
  EXPECT_EQ(PaletteRowHasInk(p.get(), rowUsingBlack, 2, 1, allWhite, 2, 0, 16), 0);
  EXPECT_EQ(PaletteRowHasInk(p.get(), row, 2, 1, oneBlack, 2, 0, 16), 0);
  EXPECT_EQ(PaletteRowHasInk(p.get(), rowUsingBlack, 2, 1, oneBlack, 2, 0, 16), 1);
  // 8-bit indices past the palette count as ink.
  static const BYTE rowIndex5[1] = {5};
  EXPECT_EQ(PaletteRowHasInk(p.get(), rowIndex5, 1, 1, oneBlack, 2, 2, 8), 1);
  // Once the page is marked as holding image ink the answer is 1 for any row, even a white one.
  p->inkMarks = kInkImage;
  EXPECT_EQ(PaletteRowHasInk(p.get(), row, 2, 1, allWhite, 2, 0, 16), 1);
}

TEST(InkTests, Raster) {
  Bytes img(3 * 4 * 2, 255);
  JpegEncodeParams params{};
  params.source = img.data();
  params.width = 4;
  params.height = 2;
  // The stride is negative, yet source is the lowest address of the buffer: the byte changed below
  // lies 12 bytes above it, in the second stored row, and has to be found.
  params.rowStride = -12;
  EXPECT_EQ(RasterHasInk(&params, 24), 0);
  img[12 + 4] = 0;
  EXPECT_EQ(RasterHasInk(&params, 24), 1);
}

}  // namespace

namespace {

// Red grows from left to right, green from top to bottom, and blue stays at 90, a picture JPEG
// keeps well. Rows carry no padding, so the width should be a multiple of four to match a bitmap's
// row alignment. The surface points into the fixture's own bits, so a copied fixture would still
// refer to the original's memory.
struct JpegFixture {
  // A 24-bit RGB surface, stored bottom-up, with a smooth picture.
  JpegFixture(int w, int h) : width(w), height(h), bits(static_cast<size_t>(w) * 3 * h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        BYTE* p = Row(y) + 3 * x;
        p[0] = static_cast<BYTE>(x * 255 / w);
        p[1] = static_cast<BYTE>(y * 255 / h);
        p[2] = 90;
      }
    surface.sizlBitmap = {w, h};
    surface.lDelta = -w * 3;
    surface.pvScan0 = bits.data() + static_cast<size_t>(h - 1) * w * 3;
    surface.pvBits = bits.data();
    surface.iBitmapFormat = BMF_24BPP;
  }
  // Row 0 is the top of the picture and the last row in memory, the same address as pvScan0;
  // lDelta then steps down through the buffer.
  BYTE* Row(int y) { return bits.data() + static_cast<size_t>(height - 1 - y) * width * 3; }
  int width, height;
  Bytes bits;
  SURFOBJ surface{};
};

// Both arrays must have the same length and must not be empty. The floor of 1e-9 avoids a division
// by zero for identical pictures, which come out near 138 dB. The limit of 30 dB used below allows
// a mean squared error of about 65, or eight levels per sample.
double Psnr(const Bytes& a, const Bytes& b) {
  double mse = 0;
  for (size_t i = 0; i < a.size(); ++i) mse += (a[i] - b[i]) * (a[i] - b[i]);
  mse /= a.size();
  return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

// The folder is widened one byte at a time, so the path has to be plain ASCII. The caller owns the
// handle and frees it.
HMODULE LoadFromPackage(const char16_t* name) {
  std::string dir = ZEMRA_PACKAGE_DIR;
  std::u16string path(dir.begin(), dir.end());
  path += u"/";
  path += name;
  return LoadLibraryW(path.c_str());
}

TEST(CompressBandJpeg, WholeImageAsOneJpegBlock) {
  // The encoder library is found beside the rendering core's own module.
  HMODULE sibling = LoadFromPackage(u"ZEMRAS_J.DLL");
  ASSERT_TRUE(sibling);
  g_hRenderModule = sibling;
  for (bool window : {false, true}) {
    SCOPED_TRACE(window ? "window of the surface" : "whole surface");
    JpegFixture f(96, 40);
    TestPdev p;
    p->settings.devmode.oemdev.bStopBlankPaper = 1;
    // The window, 64 by 24 dots from (16, 8), touches no edge of the 96 by 40 surface, so a
    // mistake in the origin or the row step shows up as a wrong picture.
    POINTL origin = window ? POINTL{16, 8} : POINTL{0, 0};
    SIZEL size = window ? SIZEL{64, 24} : SIZEL{96, 40};
    RECTL dst = {0, 0, size.cx * 2, size.cy * 2};
    ASSERT_EQ(CompressBandJpeg(p.get(), &f.surface, origin, size, 24, 5, 0, &dst, 0, 90, 2, nullptr), 1);
    EXPECT_EQ(p->hJpegModule, nullptr) << "unloaded after every image";
    EXPECT_TRUE(p->inkMarks & kInkImage);
    Bytes stream = p.Take();
    pclxl::Stream s;
    std::string error;
    ASSERT_TRUE(pclxl::Parse(stream.data(), stream.size(), &s, &error, false)) << error;
    EXPECT_TRUE(pclxl::Check(s).empty());
    // One operator to begin the image, one to read its data and one to end it; index 1 is the
    // data, whose attributes are checked next.
    ASSERT_EQ(s.operations.size(), 3u);
    EXPECT_EQ(s.operations[1].Find(0x63)->value.Int(), size.cy) << "BlockHeight is the whole image";
    EXPECT_EQ(s.operations[1].Find(0x65)->value.Int(), 2);
    std::vector<pclxl::Raster> rasters;
    ASSERT_TRUE(pclxl::DecodeRasters(s, &rasters, &error)) << error;
    ASSERT_EQ(rasters.size(), 1u);
    Bytes expected;
    // The expected pixels are gathered top row first through Row, because the surface is stored
    // bottom-up and the reader returns rows from the top.
    for (int y = 0; y < size.cy; ++y) {
      BYTE* row = f.Row(origin.y + y) + 3 * origin.x;
      expected.insert(expected.end(), row, row + 3 * size.cx);
    }
    ASSERT_EQ(rasters[0].pixels.size(), expected.size());
    EXPECT_GT(Psnr(rasters[0].pixels, expected), 30.0);
  }
  // The global outlives the test. Left set, it would let FailuresWriteNothing find the library
  // where it expects none.
  g_hRenderModule = nullptr;
  FreeLibrary(sibling);
}

// An image sent as one JPEG block counts as ink, for the blank-page check and
// for the page's coverage, only when it holds a dot that is not white; its
// inked area is its destination within the clip.
TEST(CompressBandJpeg, OnlyImagesWithInkCountAsInk) {
  HMODULE sibling = LoadFromPackage(u"ZEMRAS_J.DLL");
  ASSERT_TRUE(sibling);
  g_hRenderModule = sibling;
  // The destination is 1280 by 16 dots. The first clip cuts it to 100..500 across and 60..66 down.
  // The second ends at 90 and 40, left of and above the destination, so nothing remains.
  const RECTL dest = {100, 50, 1380, 66}, inClip = {0, 60, 500, 500}, outClip = {0, 0, 90, 40};
  const struct {
    const char* name;
    bool white;
    const RECTL* clip;
    bool ink;
    std::vector<RECTL> rects;
  } cases[] = {
      {"white image", true, nullptr, false, {}},
      {"picture", false, nullptr, true, {dest}},
      {"picture in a clip", false, &inClip, true, {RECTL{100, 60, 500, 66}}},
      {"picture outside the clip", false, &outClip, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JpegFixture f(1280, 16);
    if (c.white) std::fill(f.bits.begin(), f.bits.end(), BYTE{0xFF});
    TestPdev p;
    p->settings.devmode.oemdev.bStopBlankPaper = 1;
    p->settings.devmode.oemdev.bChkBlankRatio = 1;
    p->compressPreset = 2;
    p->jpegSampling = 2;
    p->jpegQuality = 90;
    CLIPOBJ clip{};
    if (c.clip) clip.iDComplexity = DC_RECT, clip.rclBounds = *c.clip;
    ASSERT_EQ(WriteRasterImage(p.get(), c.clip ? &clip : nullptr, &f.surface, {0, 0}, {1280, 16}, dest, nullptr, FALSE,
                               FALSE),
              1);
    pclxl::Stream s;
    std::string error;
    const Bytes stream = p.Take();
    ASSERT_TRUE(pclxl::Parse(stream.data(), stream.size(), &s, &error, false)) << error;
    bool jpeg = false;
    for (const auto& o : s.operations)
      if (const auto* mode = o.Find(0x65)) jpeg = jpeg || mode->value.Int() == 2;
    EXPECT_TRUE(jpeg) << "sent as JPEG";
    // The ink mark and the rectangles are separate results: a picture wholly outside the clip
    // still sets the mark but adds no rectangle.
    EXPECT_EQ((p->inkMarks & kInkImage) != 0, c.ink);
    std::vector<RECTL> rects(p->inkedRects, p->inkedRects + p->inkedRectCount);
    ASSERT_EQ(rects.size(), c.rects.size());
    for (size_t i = 0; i < rects.size(); ++i)
      EXPECT_TRUE(rects[i].left == c.rects[i].left && rects[i].top == c.rects[i].top &&
                  rects[i].right == c.rects[i].right && rects[i].bottom == c.rects[i].bottom);
    // The list is released here, after its copy has been compared, and the pointer is cleared so
    // that nothing reaches the freed memory through the device.
    std::free(p->inkedRects);
    p->inkedRects = nullptr;
  }
  g_hRenderModule = nullptr;
  FreeLibrary(sibling);
}

TEST(CompressBandJpeg, FailuresWriteNothing) {
  JpegFixture f(32, 16);
  RECTL dst = {0, 0, 32, 16};
  TestPdev p;
  // The test program's own folder holds no encoder library.
  EXPECT_EQ(CompressBandJpeg(p.get(), &f.surface, {0, 0}, {32, 16}, 24, 5, 0, &dst, 0, 90, 2, nullptr), 0);
  HMODULE sibling = LoadFromPackage(u"ZEMRAS_J.DLL");
  ASSERT_TRUE(sibling);
  g_hRenderModule = sibling;
  // The encoder refuses quality 0; a window outside the surface is refused
  // before anything is loaded.
  EXPECT_EQ(CompressBandJpeg(p.get(), &f.surface, {0, 0}, {32, 16}, 24, 5, 0, &dst, 0, 0, 2, nullptr), 0);
  // Columns 8 to 40 are asked of a surface 32 wide.
  EXPECT_EQ(CompressBandJpeg(p.get(), &f.surface, {8, 0}, {32, 16}, 24, 5, 0, &dst, 0, 90, 2, nullptr), 0);
  EXPECT_EQ(p->hJpegModule, nullptr);
  EXPECT_TRUE(p.Take().empty());
  g_hRenderModule = nullptr;
  FreeLibrary(sibling);
}

// A bottom-up surface of one colour, given as the bytes of a pixel in memory
// order (a fourth byte for 32 bits).
struct FlatSurface {
  FlatSurface(int w, int h, DWORD bitsPerPixel, const BYTE pixel[3]) {
    const int bytes = static_cast<int>(bitsPerPixel / 8);
    // Rows are padded to four bytes, as bitmap rows must be.
    const int stride = (w * bytes + 3) & ~3;
    // The zero fill also sets the fourth byte of 32-bit pixels, since just three bytes are copied
    // into each pixel.
    bits.assign(static_cast<size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) std::memcpy(&bits[static_cast<size_t>(y) * stride + x * bytes], pixel, 3);
    surface.sizlBitmap = {w, h};
    surface.lDelta = -stride;
    surface.pvScan0 = bits.data() + static_cast<size_t>(h - 1) * stride;
    surface.pvBits = bits.data();
    surface.iBitmapFormat = bitsPerPixel == 24 ? BMF_24BPP : BMF_32BPP;
  }
  Bytes bits;
  SURFOBJ surface{};
};

TEST(CompressBandJpeg, RowFlagsWithTheSwapBitDecodeWithRedAndBlueExchanged) {
  HMODULE sibling = LoadFromPackage(u"ZEMRAS_J.DLL");
  ASSERT_TRUE(sibling);
  g_hRenderModule = sibling;
  // The row flags of the colour translation: bit 2 asks for the red-blue
  // swap, whatever the conversion (bit 1), shift (bit 0) and drop (bit 3)
  // bits beside it.
  struct Case {
    DWORD bitsPerPixel;
    DWORD rowFlags;
    bool swapped;
  } cases[] = {
      {24, 0, false}, {24, 1, false}, {24, 4, true},  {24, 6, true},  {24, 7, true},
      {32, 2, false}, {32, 10, false}, {32, 6, true}, {32, 7, true},
  };
  // Three clearly different values, so an exchange of the outer two cannot hide within the
  // tolerance of 4.
  static const BYTE pixel[3] = {200, 120, 30};  // in memory order
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bitsPerPixel << " bits, row flags " << c.rowFlags);
    FlatSurface f(32, 16, c.bitsPerPixel, pixel);
    TestPdev p;
    RECTL dst = {0, 0, 32, 16};
    ASSERT_EQ(CompressBandJpeg(p.get(), &f.surface, {0, 0}, {32, 16}, c.bitsPerPixel, 5, 0, &dst, c.rowFlags, 90, 2,
                               nullptr),
              1);
    Bytes stream = p.Take();
    pclxl::Stream s;
    std::string error;
    ASSERT_TRUE(pclxl::Parse(stream.data(), stream.size(), &s, &error, false)) << error;
    EXPECT_TRUE(pclxl::Check(s).empty());
    std::vector<pclxl::Raster> rasters;
    ASSERT_TRUE(pclxl::DecodeRasters(s, &rasters, &error)) << error;
    ASSERT_EQ(rasters.size(), 1u);
    ASSERT_EQ(rasters[0].pixels.size(), 32u * 16 * 3);
    const BYTE expected[3] = {c.swapped ? pixel[2] : pixel[0], pixel[1], c.swapped ? pixel[0] : pixel[2]};
    // Every decoded pixel is the colour, red first, within the rounding of
    // the colour conversion.
    int worst = 0;
    // The index modulo 3 picks the channel. A flat colour has no detail for JPEG to blur, which is
    // why so tight a limit can hold for every sample.
    for (size_t i = 0; i < rasters[0].pixels.size(); ++i)
      worst = std::max(worst, std::abs(rasters[0].pixels[i] - expected[i % 3]));
    EXPECT_LE(worst, 4) << "first pixel " << int(rasters[0].pixels[0]) << "," << int(rasters[0].pixels[1]) << ","
                        << int(rasters[0].pixels[2]);
  }
  g_hRenderModule = nullptr;
  FreeLibrary(sibling);
}

}  // namespace
