// Tests of the JPEG encoder. libjpeg-turbo is the oracle: it decodes every
// stream we write, and where the arithmetic is the same (gray input, or the
// same Y/Cb/Cr planes fed in as raw data) its encoder must produce the same
// scan bytes and the same tables.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

// jpeglib.h declares its own INT32 unless told the platform has one.
#define XMD_H
#include <jpeglib.h>

#include "jpegenc.h"

using namespace jpeg;

namespace {

// ---- test images --------------------------------------------------------------

// A picture with smooth gradients, edges and a little noise (RGB, top-down).
std::vector<BYTE> MakeRgb(int w, int h, unsigned seed) {
  std::vector<BYTE> px(size_t(w) * h * 3);
  // A fixed seed makes the picture repeatable: the same w, h and seed give the same pixels. The
  // recorded digests further down depend on that, so changing anything in this function changes
  // them.
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      BYTE* p = &px[(size_t(y) * w + x) * 3];
      // Noise from -4 to 4, drawn once per pixel and shared by red and green. Both sums are
      // clamped because the noise can carry them past 0 or 255.
      int n = int(rng() % 9) - 4;
      p[0] = BYTE(std::clamp(int(128 + 100 * std::sin(x * 0.05) + n), 0, 255));
      p[1] = BYTE(std::clamp(int((x + y) * 255 / (w + h)) + n, 0, 255));
      // Cells of 13 x 7 pixels alternate between 220 and 30. Neither 13 nor 7 divides 8, so the
      // hard edges fall inside 8 x 8 blocks as well as between them.
      p[2] = BYTE(((x / 13 + y / 7) % 2) ? 220 : 30);
    }
  return px;
}

std::vector<BYTE> RgbToGray(const std::vector<BYTE>& rgb) {
  std::vector<BYTE> g(rgb.size() / 3);
  // The weights must stay those PackSource uses at 8 bits per pixel. The gray tests hand this
  // result to libjpeg and the packed one to our encoder, and compare the scans byte for byte.
  for (size_t i = 0; i < g.size(); ++i) g[i] = BYTE((rgb[3 * i] + 2 * rgb[3 * i + 1] + rgb[3 * i + 2]) / 4);
  return g;
}

// Rows are rounded up to a multiple of 4 bytes. For w = 17 at 24 bits: 408 + 31 = 439, / 8 = 54,
// and clearing the low two bits gives 52 for 51 bytes of pixels. The 64-bit type keeps the product
// with a height from overflowing.
int64_t Stride(int w, int bpp) { return ((int64_t(w) * bpp + 31) / 8) & ~int64_t(3); }

// Packs top-down RGB pixels into the encoder's bottom-up source layout.
std::vector<BYTE> PackSource(const std::vector<BYTE>& rgb, int w, int h, int bpp, bool blueFirst) {
  const int64_t stride = Stride(w, bpp);
  // Row padding keeps the 0xEE filler, so an encoder that took padding for pixels would produce a
  // stream unlike libjpeg's, which is fed the unpadded picture.
  std::vector<BYTE> src(size_t(stride * h), 0xEE);
  for (int y = 0; y < h; ++y) {
    // The last row of the buffer receives y = 0, the top of the picture, which gives the bottom-up
    // order.
    BYTE* row = &src[size_t(stride * (h - 1 - y))];
    for (int x = 0; x < w; ++x) {
      const BYTE* p = &rgb[(size_t(y) * w + x) * 3];
      const BYTE r = p[0], g = p[1], b = p[2];
      if (bpp == 8) {
        row[x] = BYTE((r + 2 * g + b) / 4);
      } else if (bpp == 16) {
        // Five bits per component: `lo` fills bits 0 to 4, green bits 5 to 9 and `hi` bits 10 to
        // 14, with bit 15 left clear. The low three bits of a component are lost, so 255 becomes
        // 31.
        const unsigned lo = blueFirst ? b >> 3 : r >> 3, hi = blueFirst ? r >> 3 : b >> 3;
        const unsigned word = lo | ((g >> 3) << 5) | (hi << 10);
        // The word is stored low byte first, whatever the byte order of the host.
        row[2 * x] = BYTE(word);
        row[2 * x + 1] = BYTE(word >> 8);
      } else {
        BYTE* q = row + x * (bpp / 8);
        q[0] = blueFirst ? b : r;
        q[1] = g;
        q[2] = blueFirst ? r : b;
        // The fourth byte is a nonzero filler. The 24-bit and 32-bit rows of the recorded digests
        // are equal, so it must have no effect on the stream.
        if (bpp == 32) q[3] = 0x5A;
      }
    }
  }
  return src;
}

// The record holds a bare pointer into `src`, so the vector must outlive the calls that use the
// record. Passing a temporary works only inside one full expression, as in
// Encode(Params(PackSource(...), ...)).
JpegEncodeParams Params(const std::vector<BYTE>& src, int w, int h, int bpp, int quality, int sampling,
                        int order) {
  // Value initialisation leaves the destination null and its size 0. Callers set both before they
  // encode.
  JpegEncodeParams p{};
  p.source = src.data();
  p.sourceSize = DWORD(src.size());
  p.width = DWORD(w);
  p.height = DWORD(h);
  p.rowStride = int32_t(Stride(w, bpp));
  p.bitsPerPixel = WORD(bpp);
  p.quality = BYTE(quality);
  p.samplingCode = BYTE(sampling);
  p.componentOrder = BYTE(order);
  return p;
}

// Drops the stream a measure on this thread kept: a call with an empty
// record is refused, and every call ends what a measure kept.
void DropKeptStream() {
  JpegEncodeParams none{};
  EXPECT_EQ(Jpeg_EncodeStart(&none, 0), 0x2030);
}

// Encodes with a buffer of the given size, running the whole pipeline (no
// measure is kept).
std::vector<BYTE> EncodeAfresh(JpegEncodeParams p, DWORD capacity) {
  // Without this, a stream kept by an earlier measure of the same band could answer the call
  // below, and the pipeline would not run.
  DropKeptStream();
  std::vector<BYTE> out(capacity);
  p.destination = out.data();
  p.destinationSize = capacity;
  const DWORD served = KeptStreamsServed();
  EXPECT_EQ(Jpeg_EncodeStart(&p, 1), 0);
  EXPECT_EQ(KeptStreamsServed(), served);
  // The size field goes in as the capacity and comes back as the number of bytes written, so the
  // vector shrinks to the stream itself.
  out.resize(p.destinationSize);
  return out;
}

// Measures, allocates exactly, encodes, as the rendering core does; checks
// that both passes agree, that the encoding call was served the measured
// stream, and that it is the stream the whole pipeline writes.
std::vector<BYTE> Encode(JpegEncodeParams p) {
  // Mode 0 only measures: it needs no destination and returns the stream length in
  // destinationSize. The record is taken by value, so the caller's copy stays untouched.
  p.destination = nullptr;
  p.destinationSize = 0;
  EXPECT_EQ(Jpeg_EncodeStart(&p, 0), 0);
  const DWORD measured = p.destinationSize;
  EXPECT_GT(measured, 0u);
  std::vector<BYTE> out(measured);
  p.destination = out.data();
  // The counter is compared as a difference, because it keeps the counts of calls made earlier on
  // this thread.
  const DWORD served = KeptStreamsServed();
  EXPECT_EQ(Jpeg_EncodeStart(&p, 1), 0);
  EXPECT_EQ(p.destinationSize, measured);
  EXPECT_EQ(KeptStreamsServed(), served + 1);
  // This comes last because EncodeAfresh drops what is kept. It also gets exactly the measured
  // size as capacity, so a pipeline that needed one byte more than it measured would fail here.
  EXPECT_TRUE(EncodeAfresh(p, measured) == out) << "the kept stream differs from a fresh encoding";
  return out;
}

// ---- decoding with libjpeg ---------------------------------------------------

struct ErrorJump {
  // Must stay the first member: OnError is given a pointer to this field and casts it to the
  // enclosing ErrorJump.
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's error_exit, which would end the process. libjpeg does not expect this
// function to return, so it formats the message while the object is still intact and then jumps
// back into Decode.
void OnError(j_common_ptr c) {
  ErrorJump* e = reinterpret_cast<ErrorJump*>(c->err);
  (*c->err->format_message)(c, e->message);
  longjmp(e->jump, 1);
}

struct Decoded {
  bool ok = false;
  int width = 0, height = 0, components = 0;
  // Starts as true so that a check for a baseline stream passes only if a header was really read
  // and said so.
  bool progressive = true;
  std::vector<BYTE> pixels;  // top-down, RGB or gray
  std::string error;
};

Decoded Decode(const std::vector<BYTE>& jpg) {
  Decoded d;
  jpeg_decompress_struct c;
  ErrorJump err;
  // jpeg_std_error fills in the default handlers and returns the address of `mgr`. The override on
  // the next line has to come after it, or it would be overwritten.
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnError;
  // The jump target is set before the decompressor is created, so an error raised during creation
  // lands here too. `ok` is still false on this path, and the message tells the test why.
  if (setjmp(err.jump)) {
    d.error = err.message;
    jpeg_destroy_decompress(&c);
    return d;
  }
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, jpg.data(), (unsigned long)jpg.size());
  jpeg_read_header(&c, TRUE);
  d.progressive = c.progressive_mode;
  // One-component streams stay gray so that their pixels can be compared directly with RgbToGray.
  // Three-component streams are converted back to RGB.
  c.out_color_space = c.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&c);
  d.width = int(c.output_width);
  d.height = int(c.output_height);
  d.components = c.output_components;
  d.pixels.resize(size_t(d.width) * d.height * d.components);
  // jpeg_read_scanlines advances output_scanline itself, which is what ends this loop and picks
  // the next row of `pixels`.
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = &d.pixels[size_t(c.output_scanline) * d.width * d.components];
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  d.ok = true;
  return d;
}

// Peak signal-to-noise ratio in dB; higher is closer. An error of 1 in every sample gives 10 *
// log10(65025), about 48.1. The loop runs over `a`, so `b` must hold at least as many samples.
double Psnr(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += double(a[i] - b[i]) * (a[i] - b[i]);
  // Identical pictures would divide by zero, so they get 99, which is above the bounds the tests
  // compare with.
  if (se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

// ---- marker parsing ------------------------------------------------------------

struct Segment {
  int marker;
  std::vector<BYTE> body;  // without the length field
  size_t offset;
};

// Splits a stream into its marker segments up to SOS; `scan` receives
// everything from the SOS marker to the end.
std::vector<Segment> Segments(const std::vector<BYTE>& j, std::vector<BYTE>* scan) {
  std::vector<Segment> out;
  size_t i = 0;
  while (i + 1 < j.size()) {
    if (j[i] != 0xFF) break;
    const int m = j[i + 1];
    // SOI is a bare marker with no length field, so it is recorded with an empty body and only its
    // two bytes are skipped.
    if (m == 0xD8) {
      out.push_back({m, {}, i});
      i += 2;
      continue;
    }
    // The length is big-endian and counts its own two bytes but not the marker. A table segment
    // with length 67 has a body of 65 bytes, from i + 4 up to i + 2 + 67, where the next marker
    // starts.
    const size_t len = (size_t(j[i + 2]) << 8) | j[i + 3];
    out.push_back({m, std::vector<BYTE>(j.begin() + long(i + 4), j.begin() + long(i + 2 + len)), i});
    if (m == 0xDA) {
      // The copy begins at the SOS marker, so comparing two scans also compares their component
      // and table selectors. `scan` may be null when a test needs only the segments.
      if (scan) scan->assign(j.begin() + long(i), j.end());
      break;
    }
    i += 2 + len;
  }
  return out;
}

// The tables of a stream, keyed by table byte, whatever segments hold them.
std::map<int, std::vector<BYTE>> QuantTables(const std::vector<Segment>& segs) {
  std::map<int, std::vector<BYTE>> t;
  // One record is 65 bytes: the table byte and 64 entries in zigzag order. A 130-byte body
  // therefore yields two tables, and two separate 65-byte segments yield the same map, so
  // different grouping does not count as a difference.
  for (const Segment& s : segs)
    if (s.marker == 0xDB)
      for (size_t i = 0; i + 65 <= s.body.size(); i += 65) t[s.body[i]].assign(s.body.begin() + long(i + 1), s.body.begin() + long(i + 65));
  return t;
}

std::map<int, std::vector<BYTE>> HuffTables(const std::vector<Segment>& segs) {
  std::map<int, std::vector<BYTE>> t;
  for (const Segment& s : segs)
    if (s.marker == 0xC4)
      for (size_t i = 0; i + 17 <= s.body.size();) {
        // The 16 bytes after the table byte count the codes of each length, and their sum is the
        // number of symbols that follow. A DC table with 12 symbols takes 1 + 16 + 12 = 29 bytes,
        // an AC table with 162 takes 179. The counts are stored along with the symbols, so both
        // are compared.
        size_t n = 0;
        for (int k = 0; k < 16; ++k) n += s.body[i + 1 + k];
        t[s.body[i]].assign(s.body.begin() + long(i + 1), s.body.begin() + long(i + 17 + n));
        i += 17 + n;
      }
  return t;
}

// ---- libjpeg's encoder at the same settings ---------------------------------

void CommonSettings(jpeg_compress_struct* c, int quality) {
  // Call this after jpeg_set_defaults, which would overwrite these settings. TRUE limits quantiser
  // entries to 255, as a baseline stream needs.
  jpeg_set_quality(c, quality, TRUE);
  // The scan bytes can match only with this integer transform, the standard Huffman tables (no
  // optimised ones) and no restart markers, so the next lines pin those choices down.
  c->dct_method = JDCT_ISLOW;
  c->optimize_coding = FALSE;
  c->restart_interval = 0;
  c->write_JFIF_header = TRUE;
}

std::vector<BYTE> LibjpegGray(const std::vector<BYTE>& gray, int w, int h, int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 libjpeg allocates the output itself and enlarges it as needed.
  // The caller owns it afterwards and releases it with free().
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  CommonSettings(&c, quality);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // The libjpeg row type is not const, but the compressor only reads its input. Rows here are
    // top-down and unpadded, unlike the encoder's source.
    JSAMPROW row = const_cast<BYTE*>(&gray[size_t(c.next_scanline) * w]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // `buf` and `size` are final only after jpeg_finish_compress, and the bytes must be copied out
  // before the buffer is freed.
  std::vector<BYTE> out(buf, buf + size);
  free(buf);
  jpeg_destroy_compress(&c);
  return out;
}

// Y/Cb/Cr planes computed from the fixed-point formulas with edge
// replication to whole MCUs and truncating chroma means.
struct Planes {
  int h, v;                   // luma sampling factors
  int width[3], height[3];    // plane sizes (whole MCUs)
  std::vector<BYTE> p[3];
};

Planes SpecPlanes(const std::vector<BYTE>& rgb, int w, int h, int sampling) {
  Planes pl;
  // Sampling code 0 means 2 x 2 luminance blocks per MCU, 1 means 2 x 1 and 2 means 1 x 1. The
  // marker layout test sees the same mapping in the frame header as 0x22, 0x21 and 0x11.
  pl.h = sampling == 2 ? 1 : 2;
  pl.v = sampling == 0 ? 2 : 1;
  const int mw = 8 * pl.h, mh = 8 * pl.v;
  // Rounds up to whole MCUs: for w = 17 and code 0, (17 + 15) / 16 * 16 = 32.
  const int W = (w + mw - 1) / mw * mw, H = (h + mh - 1) / mh * mh;
  std::vector<BYTE> full[3];
  for (auto& f : full) f.resize(size_t(W) * H);
  auto clamp = [](int v) { return BYTE(std::clamp(v, 0, 255)); };
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Positions beyond the picture take the nearest edge pixel, so the last column and row are
      // repeated to the end of the MCU.
      const int sx = std::min(x, w - 1), sy = std::min(y, h - 1);
      const BYTE* q = &rgb[(size_t(sy) * w + sx) * 3];
      const int R = q[0], G = q[1], B = q[2];
      // The weights 77, 150 and 29 add up to 256, so white stays (256 * 255 + 128) >> 8 = 255.
      full[0][size_t(y) * W + x] = clamp((77 * R + 150 * G + 29 * B + 128) >> 8);
      // Pure blue gives (32640 + 128) >> 8 = 128, and 128 more makes 256, which the clamp brings
      // to 255. For its Cr, (-5355 + 128) >> 8 rounds down to -21, giving 107.
      // ColourConversionOfOnePixel expects these two values of the encoder.
      full[1][size_t(y) * W + x] = clamp(((128 * B - 43 * R - 85 * G + 128) >> 8) + 128);
      full[2][size_t(y) * W + x] = clamp(((128 * R - 107 * G - 21 * B + 128) >> 8) + 128);
    }
  pl.width[0] = W;
  pl.height[0] = H;
  pl.p[0] = full[0];
  for (int c = 1; c < 3; ++c) {
    const int cw = W / pl.h, ch = H / pl.v;
    pl.width[c] = cw;
    pl.height[c] = ch;
    pl.p[c].resize(size_t(cw) * ch);
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) {
        int sum = 0;
        for (int dy = 0; dy < pl.v; ++dy)
          for (int dx = 0; dx < pl.h; ++dx) sum += full[c][size_t(y * pl.v + dy) * W + x * pl.h + dx];
        // Integer division drops the fraction: samples 1, 2, 2, 2 add up to 7 and give 1. With 1 x
        // 1 sampling the sum is a single sample and the plane is a plain copy.
        pl.p[c][size_t(y) * cw + x] = BYTE(sum / (pl.h * pl.v));
      }
  }
  return pl;
}

// Feeds finished planes to libjpeg, skipping its colour conversion and downsampling. What remains
// is the transform, quantisation and entropy coding, where the two encoders must agree exactly.
std::vector<BYTE> LibjpegRaw(const Planes& pl, int w, int h, int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&c);
  // Has to come before the sampling factors are set, because choosing the colour space resets the
  // factors of the components.
  jpeg_set_colorspace(&c, JCS_YCbCr);
  CommonSettings(&c, quality);
  c.raw_data_in = TRUE;
  c.comp_info[0].h_samp_factor = pl.h;
  c.comp_info[0].v_samp_factor = pl.v;
  for (int i = 1; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  // jpeg_write_raw_data takes one row of MCUs per call: 16 luminance lines with vertical factor 2,
  // otherwise 8. next_scanline advances by the same amount, so `y0` keeps step with it.
  const int rowsPerCall = 8 * pl.v;
  std::vector<JSAMPROW> rows[3];
  for (int y0 = 0; c.next_scanline < c.image_height; y0 += rowsPerCall) {
    JSAMPARRAY arrays[3];
    for (int ci = 0; ci < 3; ++ci) {
      const int v = ci == 0 ? pl.v : 1;
      rows[ci].resize(size_t(8 * v));
      for (int r = 0; r < 8 * v; ++r) {
        // For luminance the divisor is 1; for chroma it is the vertical factor, so y0 = 16 with
        // pl.v = 2 starts at chroma row 8. The min keeps the row inside the plane.
        const int py = std::min(y0 / (pl.v / v) + r, pl.height[ci] - 1);
        rows[ci][size_t(r)] = const_cast<BYTE*>(&pl.p[ci][size_t(py) * pl.width[ci]]);
      }
      arrays[ci] = rows[ci].data();
    }
    jpeg_write_raw_data(&c, arrays, JDIMENSION(rowsPerCall));
  }
  jpeg_finish_compress(&c);
  std::vector<BYTE> out(buf, buf + size);
  free(buf);
  jpeg_destroy_compress(&c);
  return out;
}

// Unlike LibjpegRaw, this lets libjpeg do its own colour conversion and chroma downsampling. The
// bytes may therefore differ from ours, and the result only serves as a quality reference.
std::vector<BYTE> LibjpegRgb(const std::vector<BYTE>& rgb, int w, int h, int quality, int sampling) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  CommonSettings(&c, quality);
  // Only luminance is set. The defaults already leave both chroma components at 1 x 1.
  c.comp_info[0].h_samp_factor = sampling == 2 ? 1 : 2;
  c.comp_info[0].v_samp_factor = sampling == 0 ? 2 : 1;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<BYTE*>(&rgb[size_t(c.next_scanline) * w * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<BYTE> out(buf, buf + size);
  free(buf);
  jpeg_destroy_compress(&c);
  return out;
}

// Compares the quantiser tables, the Huffman tables and everything from SOS on. The order and
// grouping of the header segments, the JFIF data and the frame header are not compared.
void ExpectSameCoding(const std::vector<BYTE>& ours, const std::vector<BYTE>& theirs) {
  std::vector<BYTE> scanOurs, scanTheirs;
  const auto a = Segments(ours, &scanOurs);
  const auto b = Segments(theirs, &scanTheirs);
  EXPECT_EQ(QuantTables(a), QuantTables(b));
  EXPECT_EQ(HuffTables(a), HuffTables(b));
  // ASSERT leaves only this helper, not the calling test, which goes on to its next case.
  ASSERT_EQ(scanOurs.size(), scanTheirs.size());
  EXPECT_TRUE(scanOurs == scanTheirs) << "scan data differs";
}

// ---- parameter checks -----------------------------------------------------------

TEST(JpegEncoder, ParameterErrors) {
  const auto rgb = MakeRgb(16, 16, 1);
  const auto src = PackSource(rgb, 16, 16, 24, false);
  struct Case {
    const char* name;
    void (*change)(JpegEncodeParams&);
    BYTE mode;
    WORD expected;
  };
  // The two oversized dimensions are both 65536 + 16. Cut to 16 bits they would become 16, a valid
  // size that fits this source, so the check has to look at the full value.
  const Case cases[] = {
      {"width 0", [](JpegEncodeParams& p) { p.width = 0; }, 1, 0x2030},
      {"height 0", [](JpegEncodeParams& p) { p.height = 0; }, 0, 0x2030},
      {"width beyond 16 bits", [](JpegEncodeParams& p) { p.width = 65536 + 16; }, 0, 0x2030},
      {"height beyond 16 bits", [](JpegEncodeParams& p) { p.height = 0x10010; }, 1, 0x2030},
      {"quality 0", [](JpegEncodeParams& p) { p.quality = 0; }, 0, 0x2F00},
      {"quality 101", [](JpegEncodeParams& p) { p.quality = 101; }, 1, 0x2F00},
      {"sampling 3", [](JpegEncodeParams& p) { p.samplingCode = 3; }, 0, 0x2F00},
      {"sampling 3 gray", [](JpegEncodeParams& p) { p.samplingCode = 3; p.bitsPerPixel = 8; }, 0, 0x2F00},
      {"12 bits per pixel", [](JpegEncodeParams& p) { p.bitsPerPixel = 12; }, 0, 0x21A0},
      {"mode 2", [](JpegEncodeParams&) {}, 2, 0x2F00},
  };
  for (const Case& c : cases) {
    // The starting record is valid, so the status can only come from the change or from the mode.
    JpegEncodeParams p = Params(src, 16, 16, 24, 75, 0, 0);
    std::vector<BYTE> out(100000);
    p.destination = out.data();
    // An arbitrary marker value. Parameter errors must leave the field alone, while failures later
    // in the encoding set it to 0.
    p.destinationSize = 12345;
    c.change(p);
    EXPECT_EQ(Jpeg_EncodeStart(&p, c.mode), c.expected) << c.name;
    EXPECT_EQ(p.destinationSize, 12345u) << c.name << ": length field written on a parameter error";
  }
  EXPECT_EQ(Jpeg_EncodeStart(nullptr, 0), 0x2F00);
}

TEST(JpegEncoder, MeasureThenExactBufferAndOneByteShort) {
  for (int bpp : {8, 24}) {
    const auto rgb = MakeRgb(37, 29, 2);
    const auto src = PackSource(rgb, 37, 29, bpp, false);
    JpegEncodeParams p = Params(src, 37, 29, bpp, 80, 0, 0);
    const auto jpg = Encode(p);
    ASSERT_FALSE(jpg.empty());
    EXPECT_EQ(jpg[jpg.size() - 2], 0xFF);
    EXPECT_EQ(jpg[jpg.size() - 1], 0xD9);
    // Every buffer shorter than the stream fails with length 0 and never
    // writes past its end (the canary after it stays).
    for (size_t cut : {size_t(1), size_t(2), size_t(3), jpg.size() / 2, jpg.size() - 20, jpg.size() - 1,
                       size_t(0)}) {
      // The buffer is 16 bytes larger than the size the encoder is told, so a write past the end
      // hits canary bytes inside the vector. At cut 0 the pointer is still valid, only the size is
      // 0.
      std::vector<BYTE> out(cut + 16, 0xA5);
      p.destination = out.data();
      p.destinationSize = DWORD(cut);
      const WORD r = Jpeg_EncodeStart(&p, 1);
      EXPECT_NE(r, 0) << cut;
      EXPECT_EQ(p.destinationSize, 0u) << cut;
      for (size_t i = cut; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << "overrun at cut " << cut;
    }
    // Where the space ran out decides the status.
    std::vector<BYTE> out(jpg.size());
    p.destination = out.data();
    // One byte short leaves room for everything but the second byte of EOI. The size has to be set
    // again before each of these calls, since a failed call resets it to 0.
    p.destinationSize = DWORD(jpg.size() - 1);
    EXPECT_EQ(Jpeg_EncodeStart(&p, 1), 0x2005) << "end marker without room";
    // SOI takes 2 of the 10 bytes. The JFIF segment needs 18 (marker, length and a 14-byte body),
    // so it is the first thing that does not fit.
    p.destinationSize = 10;
    EXPECT_EQ(Jpeg_EncodeStart(&p, 1), 0x2095) << "JFIF segment without room";
    // EOI accounts for the last 2 bytes, so the space ends 38 bytes before the end of the coded
    // data, well after the tables.
    p.destinationSize = DWORD(jpg.size() - 40);
    EXPECT_EQ(Jpeg_EncodeStart(&p, 1), 0x2080) << "entropy-coded data without room";
  }
}

TEST(JpegEncoder, NullBuffersAndShortSources) {
  const int w = 24, h = 20;
  const auto rgb = MakeRgb(w, h, 3);
  for (int bpp : {8, 16, 24, 32}) {
    const auto src = PackSource(rgb, w, h, bpp, false);
    const int64_t stride = Stride(w, bpp);
    for (BYTE mode : {BYTE(0), BYTE(1)}) {
      std::vector<BYTE> out(1 << 16);
      JpegEncodeParams p = Params(src, w, h, bpp, 75, 1, 0);
      p.destination = out.data();
      p.destinationSize = DWORD(out.size());
      // The top row is stored last: a source one byte short misses bytes the
      // first MCU needs.
      p.sourceSize = DWORD(src.size() - 1 - (stride - (int64_t(w) * bpp / 8)));
      EXPECT_EQ(Jpeg_EncodeStart(&p, mode), 0x2085) << bpp << " mode " << int(mode);
      EXPECT_EQ(p.destinationSize, 0u);
      // No source at all.
      p = Params(src, w, h, bpp, 75, 1, 0);
      p.destination = out.data();
      p.destinationSize = DWORD(out.size());
      p.source = nullptr;
      const WORD r = Jpeg_EncodeStart(&p, mode);
      // Without a source, gray reports 0x2080 and the colour depths 0x2085. A gray source that is
      // merely short still gives 0x2085, as checked above.
      EXPECT_EQ(r, bpp == 8 ? 0x2080 : 0x2085) << bpp;
      EXPECT_EQ(p.destinationSize, 0u);
    }
    // No destination in mode 1: nothing is written, SOI fails.
    JpegEncodeParams p = Params(src, w, h, bpp, 75, 1, 0);
    p.destination = nullptr;
    p.destinationSize = 100000;
    EXPECT_EQ(Jpeg_EncodeStart(&p, 1), 0x2005);
    EXPECT_EQ(p.destinationSize, 0u);
  }
}

TEST(JpegEncoder, HugeSizesWithShortSourcesFailCleanly) {
  // The largest frame the 16-bit header can carry, with a source far too
  // short for it: the first MCU row already lies beyond the source.
  std::vector<BYTE> src(4096, 0x80);
  for (int bpp : {8, 16, 24, 32})
    for (BYTE mode : {BYTE(0), BYTE(1)}) {
      std::vector<BYTE> out(1 << 16);
      // At 32 bits per pixel the picture would take 262140 * 65535 bytes, over 17 billion. A row
      // offset calculated in 32 bits would wrap and could land back inside the 4096 bytes, so that
      // the error would go unnoticed.
      JpegEncodeParams p = Params(src, 65535, 65535, bpp, 75, 0, 0);
      p.destination = out.data();
      p.destinationSize = DWORD(out.size());
      EXPECT_EQ(Jpeg_EncodeStart(&p, mode), bpp == 8 ? 0x2080 : 0x2085) << bpp;
      EXPECT_EQ(p.destinationSize, 0u);
    }
}

TEST(JpegEncoder, WidestFrameEncodes) {
  // 65500 is the widest frame libjpeg accepts.
  const int w = 65500, h = 3;
  std::vector<BYTE> gray(size_t(w) * h);
  // The conversion to BYTE wraps, which makes a sawtooth: slow ramps with a sharp drop from 255 to
  // 0.
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = BYTE((i * 7) >> 4);
  const auto rgb = [&] {
    std::vector<BYTE> v(gray.size() * 3);
    // With equal channels (g + 2g + g) / 4 is exactly g, so both PackSource and RgbToGray give
    // back the original samples.
    for (size_t i = 0; i < gray.size(); ++i) v[3 * i] = v[3 * i + 1] = v[3 * i + 2] = gray[i];
    return v;
  }();
  const auto ours = Encode(Params(PackSource(rgb, w, h, 8, false), w, h, 8, 90, 0, 0));
  const Decoded d = Decode(ours);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.width, w);
  EXPECT_EQ(d.height, h);
  ExpectSameCoding(ours, LibjpegGray(RgbToGray(rgb), w, h, 90));
}

// ---- stream layout ------------------------------------------------------------------

TEST(JpegEncoder, MarkerLayoutGrayAndColour) {
  const auto rgb = MakeRgb(17, 9, 4);
  {
    const auto src = PackSource(rgb, 17, 9, 8, false);
    std::vector<BYTE> scan;
    const auto segs = Segments(Encode(Params(src, 17, 9, 8, 75, 0, 0)), &scan);
    ASSERT_EQ(segs.size(), 6u);
    const int markers[] = {0xD8, 0xE0, 0xC4, 0xDB, 0xC0, 0xDA};
    // Body sizes without the two length bytes: 208 is a DC table of 29 and an AC table of 179, 65
    // is one quantiser table, 9 is 6 frame bytes plus 3 for one component, and 6 is the scan
    // header of one component.
    const size_t lengths[] = {0, 14, 208, 65, 9, 6};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(segs[i].marker, markers[i]);
      EXPECT_EQ(segs[i].body.size(), lengths[i]) << i;
    }
    // The identifier with its closing zero, version 1.1, no density unit, density 1 x 1 and no
    // thumbnail.
    EXPECT_EQ(segs[1].body, (std::vector<BYTE>{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
    // Sample precision 8, height 9 and then width 17 as big-endian words, followed by one
    // component with id 1, sampling 1 x 1 and table 0.
    EXPECT_EQ(segs[4].body, (std::vector<BYTE>{8, 0, 9, 0, 17, 1, 1, 0x11, 0}));
    EXPECT_EQ(segs[5].body, (std::vector<BYTE>{1, 1, 0x00, 0, 63, 0}));
  }
  {
    const auto src = PackSource(rgb, 17, 9, 24, false);
    const auto segs = Segments(Encode(Params(src, 17, 9, 24, 75, 0, 0)), nullptr);
    ASSERT_EQ(segs.size(), 6u);
    // Colour doubles both table segments, 2 * 208 and 2 * 65, with the luminance and chroma tables
    // together in one segment of each kind.
    EXPECT_EQ(segs[2].body.size(), 416u);
    EXPECT_EQ(segs[3].body.size(), 130u);
    EXPECT_EQ(segs[4].body, (std::vector<BYTE>{8, 0, 9, 0, 17, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
    EXPECT_EQ(segs[5].body, (std::vector<BYTE>{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
    const auto segs1 = Segments(Encode(Params(src, 17, 9, 24, 75, 1, 0)), nullptr);
    // Byte 7 of the frame header is the luminance sampling byte, with the horizontal factor in the
    // high half.
    EXPECT_EQ(segs1[4].body[7], 0x21);
    const auto segs2 = Segments(Encode(Params(src, 17, 9, 24, 75, 2, 0)), nullptr);
    EXPECT_EQ(segs2[4].body[7], 0x11);
  }
}

TEST(JpegEncoder, QuantTablesByQuality) {
  const auto rgb = MakeRgb(8, 8, 5);
  const auto src = PackSource(rgb, 8, 8, 24, false);
  auto tables = [&](int q) { return QuantTables(Segments(Encode(Params(src, 8, 8, 24, q, 2, 0)), nullptr)); };
  // Quality 50 scales by 100 percent, so the standard tables appear unchanged.
  const auto q50 = tables(50);
  // Zigzag order: the first entries of the luminance table are 16 11 12 14 12 10.
  EXPECT_EQ(std::vector<BYTE>(q50.at(0).begin(), q50.at(0).begin() + 6), (std::vector<BYTE>{16, 11, 12, 14, 12, 10}));
  EXPECT_EQ(q50.at(1)[0], 17);
  EXPECT_EQ(q50.at(1)[63], 99);
  const auto q100 = tables(100);
  // Quality 100 scales by 0, and the lower limit of 1 then applies to every entry.
  for (BYTE v : q100.at(0)) EXPECT_EQ(v, 1);
  const auto q1 = tables(1);
  // Quality 1 scales by 5000 percent: 16 becomes 800 and is limited to 255.
  EXPECT_EQ(q1.at(0)[0], 255);
  EXPECT_EQ(q1.at(1)[63], 255);
  const auto q75 = tables(75);
  // Quality 75 scales by 50 percent with rounding: (16 * 50 + 50) / 100 = 8 and (11 * 50 + 50) /
  // 100 = 6.
  EXPECT_EQ(q75.at(0)[0], 8);
  EXPECT_EQ(q75.at(0)[1], 6);
}

TEST(JpegEncoder, FlatBlockCodesDcZeroAndEob) {
  // Subtracting the level shift of 128 makes each sample 0, so the DC difference and the AC
  // coefficients are all 0 and the block takes the shortest form.
  std::vector<BYTE> src(8 * 8, 128);
  std::vector<BYTE> scan;
  Segments(Encode(Params(src, 8, 8, 8, 75, 0, 0)), &scan);
  // SOS segment (2 + 8 bytes), then "00" (DC category 0) "1010" (EOB) and two
  // 1-bits of padding = 0x2B, then EOI.
  ASSERT_EQ(scan.size(), 10u + 1 + 2);
  EXPECT_EQ(scan[10], 0x2B);
  EXPECT_EQ(scan[11], 0xFF);
  EXPECT_EQ(scan[12], 0xD9);
}

// ---- conversion ---------------------------------------------------------------------

struct PixelCase {
  const char* name;
  std::vector<BYTE> pixel;  // one source pixel
  int bpp;
  int order;
  // Expected samples. At 16 bits a full component is 31 << 3 = 248, not 255. Red at that depth
  // gives Y = (77 * 248 + 128) >> 8 = 75.
  BYTE y, cb, cr;
};

TEST(JpegEncoder, ColourConversionOfOnePixel) {
  const PixelCase cases[] = {
      {"white 24", {255, 255, 255}, 24, 0, 255, 128, 128},
      {"blue 24 red first", {0, 0, 255}, 24, 0, 29, 255, 107},
      {"blue 24 blue first", {255, 0, 0}, 24, 1, 29, 255, 107},
      {"blue 32", {0, 0, 255, 7}, 32, 0, 29, 255, 107},
      {"0x7FFF 16", {0xFF, 0x7F}, 16, 0, 248, 128, 128},
      {"0xFFFF 16 ignores bit 15", {0xFF, 0xFF}, 16, 1, 248, 128, 128},
      {"red 16 blue first", {0x00, 0x7C}, 16, 1, 75, 86, 252},
  };
  for (const PixelCase& c : cases) {
    // Four bytes hold the largest pixel and also equal one padded row at these depths, which is
    // why ctx.stride is 4 below.
    std::vector<BYTE> src(4, 0);
    std::memcpy(src.data(), c.pixel.data(), c.pixel.size());
    // The context is filled in by hand, without Jpeg_EncodeStart, so the samples can be checked
    // before the transform. It describes one 8 x 8 MCU of a 1 x 1 picture.
    JpegEncoder ctx{};
    JpegStream s;
    Jpeg_InitMemoryStream(&s, DWORD(src.size()), src.data(), &ctx.status);
    ctx.source = &s;
    ctx.width = ctx.height = 1;
    ctx.mcuWidth = ctx.mcuHeight = 8;
    ctx.mcusPerRow = ctx.totalMcus = 1;
    ctx.stride = 4;
    // With 1 x 1 sampling the MCU is just three blocks, so blocks 0, 1 and 2 are Y, Cb and Cr. The
    // other three of the array are not looked at.
    ctx.sampler = SampleMcu1x1;
    BYTE blocks[6][64];
    // Starts false so that a case whose depth matches none of the branches fails instead of
    // checking unset blocks.
    bool ok = false;
    if (c.bpp == 24) ok = c.order ? ConvertBgr24Mcu(&ctx, blocks) : ConvertRgb24Mcu(&ctx, blocks);
    if (c.bpp == 32) ok = c.order ? ConvertBgr32Mcu(&ctx, blocks) : ConvertRgb32Mcu(&ctx, blocks);
    if (c.bpp == 16) ok = c.order ? ConvertBgr16Mcu(&ctx, blocks) : ConvertRgb16Mcu(&ctx, blocks);
    ASSERT_TRUE(ok) << c.name;
    // 1 x 1 image: every sample of the MCU is a replica of the pixel.
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(blocks[0][i], c.y) << c.name;
      ASSERT_EQ(blocks[1][i], c.cb) << c.name;
      ASSERT_EQ(blocks[2][i], c.cr) << c.name;
    }
  }
}

TEST(JpegEncoder, ComponentOrderGivesIdenticalStreams) {
  const auto rgb = MakeRgb(45, 23, 6);
  for (int bpp : {16, 24, 32}) {
    // Both sources show the same picture with red and blue swapped, and componentOrder undoes the
    // swap, so the streams must be equal.
    const auto a = PackSource(rgb, 45, 23, bpp, false);
    const auto b = PackSource(rgb, 45, 23, bpp, true);
    EXPECT_EQ(Encode(Params(a, 45, 23, bpp, 70, 0, 0)), Encode(Params(b, 45, 23, bpp, 70, 0, 1))) << bpp;
  }
  // Gray ignores the sampling code and the component order.
  const auto g = PackSource(rgb, 45, 23, 8, false);
  EXPECT_EQ(Encode(Params(g, 45, 23, 8, 70, 0, 0)), Encode(Params(g, 45, 23, 8, 70, 2, 1)));
}

// ---- recorded streams ----------------------------------------------------------

// FNV-1a over a stream's bytes, chained over several streams.
uint64_t Digest(const std::vector<BYTE>& bytes, uint64_t h = 0xcbf29ce484222325ull) {
  for (BYTE b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// Every depth, sampling code and component order, at sizes that cut MCUs on
// both edges, over a picture with gradients, edges, noise and a patch of
// extremes (0xFF bytes in the scan, the largest coefficients): the streams
// are byte for byte those the encoder wrote when they were recorded. A
// faster encoder must write the same bytes.
TEST(JpegEncoder, StreamsAreTheRecordedOnes) {
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{1, 1}, {7, 3}, {17, 9}, {33, 31}, {64, 48}, {250, 37}, {1301, 67}};
  struct Recorded {
    int bpp, sampling;
    uint64_t digest;
  };
  // The digests for 24 and 32 bits are the same, since both depths carry the same 8-bit
  // components. Those for 16 bits differ because the low three bits are gone.
  const Recorded recorded[] = {
      {8, 0, 0xbb62d14c491447f1},  {16, 0, 0x48c478c8494f5473}, {16, 1, 0x0c92207738cfa65b},
      {16, 2, 0xe44b070fa87ec2d5}, {24, 0, 0xab153872768ff7d1}, {24, 1, 0xf0117f8873125df3},
      {24, 2, 0x741d244377b835e5}, {32, 0, 0xab153872768ff7d1}, {32, 1, 0xf0117f8873125df3},
      {32, 2, 0x741d244377b835e5},
  };
  for (const Recorded& r : recorded) {
    // One digest covers 7 sizes, 4 qualities and, for colour, both component orders: 56 streams,
    // or 28 for gray. Changing a list or the nesting of the loops changes the digest even if the
    // encoder stays the same.
    uint64_t h = 0xcbf29ce484222325ull;
    for (const Size& s : sizes) {
      std::vector<BYTE> rgb = MakeRgb(s.w, s.h, unsigned(s.w * 7 + s.h));
      // Extremes: a checkerboard of black and white over the top left.
      for (int y = 0; y < std::min(s.h, 16); ++y)
        for (int x = 0; x < std::min(s.w, 24); ++x)
          for (int c = 0; c < 3; ++c) rgb[(size_t(y) * s.w + x) * 3 + c] = ((x + y) % 2) ? 255 : 0;
      for (int order : {0, 1}) {
        if (r.bpp == 8 && order == 1) continue;
        const auto src = PackSource(rgb, s.w, s.h, r.bpp, order == 1);
        for (int q : {1, 50, 75, 100}) h = Digest(Encode(Params(src, s.w, s.h, r.bpp, q, r.sampling, order)), h);
      }
    }
    // On a mismatch the digest that was calculated is printed in hex, in the form the table uses.
    EXPECT_EQ(h, r.digest) << "bpp " << r.bpp << " sampling " << r.sampling << std::hex << " digest 0x" << h;
  }
}

// ---- libjpeg as the oracle ----------------------------------------------------------

struct SizeCase {
  int w, h;
};
const SizeCase kSizes[] = {{1, 1}, {7, 3}, {8, 8}, {17, 9}, {33, 31}, {64, 48}, {8000, 16}};

TEST(JpegEncoder, GrayMatchesLibjpegByteForByte) {
  for (const SizeCase& s : kSizes)
    for (int q : {1, 25, 50, 75, 95, 100}) {
      // The wide picture runs at one quality only, which keeps the test short.
      if (s.w == 8000 && q != 75) continue;
      const auto rgb = MakeRgb(s.w, s.h, unsigned(s.w * 31 + q));
      const auto gray = RgbToGray(rgb);
      const auto ours = Encode(Params(PackSource(rgb, s.w, s.h, 8, false), s.w, s.h, 8, q, 0, 0));
      ExpectSameCoding(ours, LibjpegGray(gray, s.w, s.h, q));
      const Decoded d = Decode(ours);
      ASSERT_TRUE(d.ok) << d.error;
      EXPECT_EQ(d.width, s.w);
      EXPECT_EQ(d.height, s.h);
      EXPECT_FALSE(d.progressive);
      // Below quality 75 coarse quantisation can miss the bound, so only the exact comparison with
      // libjpeg applies there.
      if (q >= 75) {
        EXPECT_GT(Psnr(d.pixels, gray), 30.0) << s.w << "x" << s.h << " q" << q;
      }
    }
}

TEST(JpegEncoder, ColourMatchesLibjpegFedTheSamePlanes) {
  // Sizes whose luminance blocks fill the last MCU, so that libjpeg has no
  // padding blocks of its own to add.
  struct Case {
    int w, h, sampling;
  };
  // For 31 x 31 with code 0 the luminance is 4 blocks wide and 4 high, which fills the 2 x 2 MCUs.
  // A width of 17 would give 3 blocks, and libjpeg would fill the fourth by its own rule instead
  // of repeating the edge.
  const Case cases[] = {{16, 16, 0}, {31, 31, 0}, {64, 48, 0}, {31, 9, 1}, {31, 5, 1},
                        {1, 1, 2},   {17, 9, 2},  {33, 31, 2}, {8000, 16, 0}};
  for (const Case& c : cases)
    for (int q : {10, 50, 75, 100}) {
      if (c.w == 8000 && q != 75) continue;
      const auto rgb = MakeRgb(c.w, c.h, unsigned(c.h * 7 + q));
      // Calculated once per size and quality, then compared with all four combinations of depth
      // and component order.
      const auto theirs = LibjpegRaw(SpecPlanes(rgb, c.w, c.h, c.sampling), c.w, c.h, q);
      for (int bpp : {24, 32})
        for (int order : {0, 1}) {
          SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " s" << c.sampling << " q" << q << " bpp " << bpp
                                          << " order " << order);
          const auto src = PackSource(rgb, c.w, c.h, bpp, order == 1);
          ExpectSameCoding(Encode(Params(src, c.w, c.h, bpp, q, c.sampling, order)), theirs);
        }
    }
}

TEST(JpegEncoder, EveryStreamDecodesWithinPsnrBound) {
  for (const SizeCase& s : kSizes)
    for (int bpp : {16, 24, 32})
      for (int sampling : {0, 1, 2})
        for (int q : {1, 75, 100}) {
          if (s.w == 8000 && (q != 75 || bpp != 24)) continue;
          const auto rgb = MakeRgb(s.w, s.h, unsigned(bpp + sampling + q));
          const auto jpg = Encode(Params(PackSource(rgb, s.w, s.h, bpp, bpp == 16), s.w, s.h, bpp, q, sampling,
                                         bpp == 16 ? 1 : 0));
          const Decoded d = Decode(jpg);
          ASSERT_TRUE(d.ok) << d.error;
          ASSERT_EQ(d.width, s.w);
          ASSERT_EQ(d.height, s.h);
          ASSERT_EQ(d.components, 3);
          // Quality 1 and pictures smaller than a block are only required to decode with the right
          // size and component count.
          if (q < 75 || s.w < 8 || s.h < 8) continue;
          // The reference is the source as the encoder saw it (5-bit
          // components at 16 bits per pixel).
          std::vector<BYTE> ref = rgb;
          if (bpp == 16)
            for (BYTE& v : ref) v = BYTE(v & 0xF8);
          // libjpeg-turbo's own encoder at the same quality and sampling sets
          // the bar: our colour conversion may cost a little, not more.
          const Decoded theirs = Decode(LibjpegRgb(ref, s.w, s.h, q, sampling));
          ASSERT_TRUE(theirs.ok);
          const double bar = Psnr(theirs.pixels, ref);
          // The bound is at most 30 dB. If libjpeg reaches 35 the limit is 30; if it manages only
          // 28 the limit is 27.5.
          EXPECT_GT(Psnr(d.pixels, ref), std::min(bar - 0.5, 30.0))
              << s.w << "x" << s.h << " bpp " << bpp << " s" << sampling << " libjpeg " << bar;
        }
}

TEST(JpegEncoder, StuffedBytesAreCountedWhenMeasuring) {
  // Noise produces many 0xFF bytes in the entropy-coded data.
  const int w = 64, h = 64;
  // The rows are 64 bytes, already a multiple of 4, so this buffer is a valid source without
  // PackSource.
  std::vector<BYTE> src(size_t(w) * h);
  std::mt19937 rng(9);
  for (BYTE& b : src) b = BYTE(rng());
  const auto jpg = Encode(Params(src, w, h, 8, 100, 0, 0));
  std::vector<BYTE> scan;
  Segments(jpg, &scan);
  size_t stuffed = 0;
  // Starts after the 10 bytes of the SOS segment and stops before the two bytes of EOI. There are
  // no restart markers, so inside this range 0xFF must be followed by a stuffed zero.
  for (size_t i = 10; i + 2 < scan.size(); ++i)
    if (scan[i] == 0xFF) {
      ASSERT_EQ(scan[i + 1], 0x00);
      ++stuffed;
    }
  EXPECT_GT(stuffed, 0u);
  ASSERT_TRUE(Decode(jpg).ok);
}

// ---- transform and quantisation ----------------------------------------------------

TEST(JpegEncoder, SimdTransformAndQuantisationEqualScalar) {
  std::mt19937 rng(11);
  BYTE scaled[2][64];
  JpegEncoder ctx{};
  alignas(32) BYTE mcu[6][64];
  const QuantTable* mcuQuant[6];
  int16_t want[6][64];
  for (int q : {1, 50, 100}) {
    ctx.quality = q;
    BuildQuantTables(&ctx, scaled);
    // n picks the pattern (n % 5), the quantiser (n % 2) and the place in the MCU (n % 6). Since 5
    // and 6 share no factor, each pattern reaches each place. 3000 is a multiple of 6, so no
    // partly filled MCU carries over to the next quality.
    for (int n = 0; n < 3000; ++n) {
      BYTE block[64];
      // Random, checkerboard, flat extremes, gradient, and random extremes
      // (the largest sums the transform's intermediate values reach).
      const int kind = n % 5;
      for (int i = 0; i < 64; ++i)
        block[i] = kind == 0   ? BYTE(rng())
                   : kind == 1 ? BYTE((i + n) % 2 ? 255 : 0)
                   : kind == 2 ? BYTE(n & 1 ? 255 : 0)
                   : kind == 3 ? BYTE(i * 4)
                               : BYTE(rng() & 1 ? 255 : 0);
      int32_t a[64], b[64];
      ForwardDct8x8(a, block);
      ForwardDct8x8Scalar(b, block);
      ASSERT_EQ(0, std::memcmp(a, b, sizeof(a)));
      int16_t qa[64];
      QuantizeBlock(qa, a, ctx.quant[n % 2]);
      for (int i = 0; i < 64; ++i) {
        const int32_t v = b[i], d = ctx.quant[n % 2].divisor[i], h = d / 2;
        // Rounds to nearest with halves away from zero. With d = 10 and h = 5, 17 gives 22 / 10 =
        // 2 and -17 gives -(22 / 10) = -2. The negative side needs its own branch because division
        // truncates towards zero: (-17 + 5) / 10 would be -1.
        ASSERT_EQ(qa[i], v >= 0 ? (v + h) / d : -((h - v) / d));
      }
      // The MCU's blocks at once, each with its own quantiser, give the
      // same values as one at a time.
      std::memcpy(mcu[n % 6], block, 64);
      mcuQuant[n % 6] = &ctx.quant[n % 2];
      std::memcpy(want[n % 6], qa, sizeof(qa));
      // The sixth block completes the MCU. By then `mcu`, `mcuQuant` and `want` have been filled
      // by the last six rounds, each using its own slot.
      if (n % 6 == 5) {
        alignas(32) int16_t got[6][64];
        TransformBlocks(got, mcu, 6, mcuQuant);
        ASSERT_EQ(0, std::memcmp(got, want, sizeof(got))) << "q " << q << " n " << n;
      }
    }
  }
}

TEST(JpegEncoder, SamplersTakeTruncatedMeans) {
  std::mt19937 rng(13);
  for (int n = 0; n < 200; ++n) {
    // Full-resolution planes of one 16 x 16 MCU, 16 samples per row.
    alignas(16) BYTE y[256], cb[256], cr[256];
    for (int i = 0; i < 256; ++i) {
      y[i] = BYTE(rng());
      cb[i] = n % 4 == 0 ? 255 : BYTE(rng());  // all 255: the largest sums
      cr[i] = n % 4 == 1 ? 0 : BYTE(rng());
    }
    BYTE got[6][64];
    SampleMcu2x2(got, y, cb, cr);
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) {
        // `a` is the top left sample of the 2 x 2 group and `b` the one below it. For i = 1 and j
        // = 2, a = 36 and b = 52.
        const int a = 2 * i * 16 + 2 * j, b = a + 16;
        // Four samples of 255 add up to 1020, which no longer fits a byte, and the shift must
        // bring that back to 255. Blocks 0 to 3 are luminance, 4 is Cb and 5 is Cr.
        ASSERT_EQ(got[4][i * 8 + j], (cb[a] + cb[a + 1] + cb[b] + cb[b + 1]) >> 2);
        ASSERT_EQ(got[5][i * 8 + j], (cr[a] + cr[a + 1] + cr[b] + cr[b + 1]) >> 2);
        ASSERT_EQ(got[3][i * 8 + j], y[(8 + i) * 16 + 8 + j]) << "bottom-right luminance block";
      }
    // Here the MCU is 16 x 8: two luminance blocks, then Cb and Cr, taken from the first 8 rows of
    // the planes.
    SampleMcu2x1(got, y, cb, cr);
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) {
        const int a = i * 16 + 2 * j;
        ASSERT_EQ(got[2][i * 8 + j], (cb[a] + cb[a + 1]) >> 1);
        ASSERT_EQ(got[3][i * 8 + j], (cr[a] + cr[a + 1]) >> 1);
        ASSERT_EQ(got[1][i * 8 + j], y[i * 16 + 8 + j]) << "right luminance block";
      }
  }
}

TEST(JpegEncoder, ReciprocalDivisionIsExact) {
  // Covers the divisors 8 to 2040, eight times each possible quantiser entry, with every dividend
  // below 32768.
  for (int e = 1; e <= 255; ++e) {
    const WORD d = WORD(e * 8);
    WORD m, s;
    MakeReciprocal(d, &m, &s);
    // Two multiplications that each keep the high 16 bits replace the division. n is below 2^15
    // and the factors fit 16 bits, so neither product overflows 32 bits.
    for (uint32_t n = 0; n < (1u << 15); ++n) ASSERT_EQ((((n * m) >> 16) * s) >> 16, n / d) << "d " << d << " n " << n;
  }
}

// ---- the stream kept from a measure ------------------------------------------------

TEST(JpegEncoder, OnlyTheSameBandWithTheSameParametersIsServedTheMeasuredStream) {
  const int w = 40, h = 24;
  const auto rgb = MakeRgb(w, h, 21), other = MakeRgb(w, h, 22);
  // Slack after the rows, so that a larger source size is still readable.
  auto withSlack = [](std::vector<BYTE> v) {
    v.resize(v.size() + 64, 0);
    return v;
  };
  const auto src = withSlack(PackSource(rgb, w, h, 24, true));
  const auto copy = src;  // the same bytes at another address
  const auto otherSrc = withSlack(PackSource(other, w, h, 24, true));
  const JpegEncodeParams band = Params(src, w, h, 24, 80, 0, 1);
  struct Case {
    const char* name;
    std::function<void(JpegEncodeParams*)> change;
  };
  // Each entry changes one field of the measured band. rowStride is left alone, so a smaller width
  // or depth still steps through the same rows and simply uses less of each.
  const std::vector<Case> cases = {
      {"another band of the same size", [&](JpegEncodeParams* p) { p->source = otherSrc.data(); }},
      {"the same bytes at another address", [&](JpegEncodeParams* p) { p->source = copy.data(); }},
      {"another source size", [](JpegEncodeParams* p) { p->sourceSize += 4; }},
      {"another width", [](JpegEncodeParams* p) { p->width -= 8; }},
      {"another height", [](JpegEncodeParams* p) { p->height -= 1; }},
      {"another quality", [](JpegEncodeParams* p) { p->quality = 81; }},
      {"another sampling", [](JpegEncodeParams* p) { p->samplingCode = 2; }},
      {"another component order", [](JpegEncodeParams* p) { p->componentOrder = 0; }},
      {"another depth", [](JpegEncodeParams* p) { p->bitsPerPixel = 16; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JpegEncodeParams asked = band;
    c.change(&asked);
    JpegEncodeParams m = asked;
    ASSERT_EQ(Jpeg_EncodeStart(&m, 0), 0);
    // The expected bytes are produced before the band is measured, because EncodeAfresh ends
    // whatever a measure has kept.
    const std::vector<BYTE> expected = EncodeAfresh(asked, m.destinationSize);
    // Measure the band, then encode the changed one into a roomy buffer.
    m = band;
    ASSERT_EQ(Jpeg_EncodeStart(&m, 0), 0);
    std::vector<BYTE> out(1 << 16);
    asked.destination = out.data();
    asked.destinationSize = DWORD(out.size());
    const DWORD served = KeptStreamsServed();
    ASSERT_EQ(Jpeg_EncodeStart(&asked, 1), 0);
    EXPECT_EQ(KeptStreamsServed(), served) << "served the measured band";
    out.resize(asked.destinationSize);
    EXPECT_TRUE(out == expected);
  }

  // A kept stream serves one call: a second encoding runs the pipeline.
  const std::vector<BYTE> first = Encode(band);
  // A fresh measure is needed here, since Encode has already used up the stream it measured.
  JpegEncodeParams again = band;
  ASSERT_EQ(Jpeg_EncodeStart(&again, 0), 0);
  std::vector<BYTE> out(again.destinationSize);
  again.destination = out.data();
  ASSERT_EQ(Jpeg_EncodeStart(&again, 1), 0);
  const DWORD served = KeptStreamsServed();
  // The call before left the stream length in this field; setting it again states the full buffer
  // as capacity for the second run.
  again.destinationSize = DWORD(out.size());
  ASSERT_EQ(Jpeg_EncodeStart(&again, 1), 0);
  EXPECT_EQ(KeptStreamsServed(), served);
  EXPECT_TRUE(out == first);

  // A buffer too short for the kept stream fails as the pipeline fails.
  JpegEncodeParams shortBuffer = band;
  ASSERT_EQ(Jpeg_EncodeStart(&shortBuffer, 0), 0);
  std::vector<BYTE> cut(shortBuffer.destinationSize);
  shortBuffer.destination = cut.data();
  shortBuffer.destinationSize = DWORD(cut.size() - 1);
  // One byte short is reported as the end marker without room, the same status the pipeline gives
  // in MeasureThenExactBufferAndOneByteShort, and the serving counter does not move.
  EXPECT_EQ(Jpeg_EncodeStart(&shortBuffer, 1), 0x2005);
  EXPECT_EQ(shortBuffer.destinationSize, 0u);
  EXPECT_EQ(KeptStreamsServed(), served);
}

TEST(JpegEncoder, AMeasureServesOnlyItsOwnThread) {
  const auto rgb = MakeRgb(33, 17, 23);
  const auto src = PackSource(rgb, 33, 17, 8, false);
  const JpegEncodeParams band = Params(src, 33, 17, 8, 70, 0, 0);
  JpegEncodeParams m = band;
  ASSERT_EQ(Jpeg_EncodeStart(&m, 0), 0);
  const DWORD length = m.destinationSize;
  std::vector<BYTE> fromThread;
  // Starts at 1 so that a 0 proves the thread stored its own counter. The count is per thread: a
  // new thread reads 0 even if this one has been served before.
  DWORD servedThere = 1;
  std::thread([&] {
    std::vector<BYTE> out(length);
    JpegEncodeParams p = band;
    p.destination = out.data();
    p.destinationSize = length;
    // The thread has measured nothing, so this call runs the whole pipeline, although the
    // parameters equal those measured outside.
    EXPECT_EQ(Jpeg_EncodeStart(&p, 1), 0);
    servedThere = KeptStreamsServed();
    fromThread = out;
  }).join();
  EXPECT_EQ(servedThere, 0u);
  // The measure's own thread is still served, with the same bytes.
  std::vector<BYTE> out(length);
  JpegEncodeParams p = band;
  p.destination = out.data();
  p.destinationSize = length;
  // The encoding in the other thread must not have used up what this thread kept, so the counter
  // here still has to rise by one.
  const DWORD served = KeptStreamsServed();
  ASSERT_EQ(Jpeg_EncodeStart(&p, 1), 0);
  EXPECT_EQ(KeptStreamsServed(), served + 1);
  EXPECT_TRUE(out == fromThread);
}

// ---- the deliverable ---------------------------------------------------------------

TEST(JpegEncoder, DeliverableExportsTheEntryPoint) {
  const std::string path = std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAS_J.DLL";
  // RTLD_NOW resolves the symbols at load time, so an unresolved one fails here and not in the
  // middle of a call. RTLD_LOCAL keeps the library's names from being offered to libraries loaded
  // later.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using Fn = WORD (*)(JpegEncodeParams*, BYTE);
  Fn fn = reinterpret_cast<Fn>(dlsym(lib, "Jpeg_EncodeStart"));
  ASSERT_NE(fn, nullptr);
  // The internal function must stay hidden: dlsym has to find the entry point but not this name.
  EXPECT_EQ(dlsym(lib, "EncodeJpegStream"), nullptr);
  const auto rgb = MakeRgb(20, 20, 12);
  const auto src = PackSource(rgb, 20, 20, 24, true);
  JpegEncodeParams p = Params(src, 20, 20, 24, 75, 0, 1);
  ASSERT_EQ(fn(&p, 0), 0);
  std::vector<BYTE> out(p.destinationSize);
  p.destination = out.data();
  ASSERT_EQ(fn(&p, 1), 0);
  // Compares the stream from the loaded library with the one from the encoder linked into this
  // test, so a library built from different code would show up here.
  EXPECT_EQ(out, Encode(Params(src, 20, 20, 24, 75, 0, 1)));
  dlclose(lib);
}

}  // namespace
