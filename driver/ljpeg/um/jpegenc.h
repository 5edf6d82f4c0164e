// Baseline JPEG encoder of the fax kit: the caller's parameter record, the
// result codes, and the working context shared by the encoder's stages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/types.h"

#include "jpeg_encode_params.h"

// Modes of Jpeg_EncodeStart.
enum : BYTE { JPEG_MODE_MEASURE = 0, JPEG_MODE_ENCODE = 1 };

// Status word and result codes.
enum : WORD {
  JPEG_STATUS_BASE = 0x2000,
  JPEG_STATUS_STREAM_END = 0x0005,  // a stream ran past its end
  JPEG_STAGE_HUFFMAN = 0x0040,
  JPEG_STAGE_QUANT = 0x0050,
  JPEG_STAGE_FRAME = 0x0070,
  JPEG_STAGE_SCAN = 0x0080,
  JPEG_STAGE_JFIF = 0x0090,
  JPEG_ERR_SIZE = 0x2030,       // width or height 0 (or beyond 16 bits)
  JPEG_ERR_PARAM = 0x2F00,      // quality, sampling code or mode out of range
  JPEG_ERR_DEPTH = 0x21A0,      // bits per pixel not 8, 16, 24, 32
};

namespace jpeg {

// ---- streams -------------------------------------------------------------

struct StreamBase;

// Operation table shared by JpegStream and CountingSink (slots 1 to 14).
struct StreamOps {
  void (*setReadOrder)(StreamBase* s, int littleEndian);
  void (*setWriteOrder)(StreamBase* s, int littleEndian);
  int64_t (*tell)(StreamBase* s);
  bool (*seek)(StreamBase* s, int64_t offset, int origin);
  bool (*readBit)(StreamBase* s, int* bit);
  bool (*readByte)(StreamBase* s, BYTE* b);
  bool (*read16)(StreamBase* s, WORD* v);
  bool (*read32)(StreamBase* s, DWORD* v);
  bool (*writeBit)(StreamBase* s, int bit);
  bool (*writeByte)(StreamBase* s, BYTE b);
  bool (*write16)(StreamBase* s, WORD v);
  bool (*write32)(StreamBase* s, DWORD v);
  bool (*flushBits)(StreamBase* s);
  bool (*writeBits)(StreamBase* s, DWORD value, int n);
};

struct StreamBase {
  const StreamOps* ops;
  WORD* status;      // status word of the call (0x0005 is ORed into it)
  BYTE bitBuffer;    // pending bits, most significant first
  int bitCount;      // number of pending bits
  bool readLittle;   // current read byte order
  bool writeLittle;  // current write byte order
};

// A stream over a caller's buffer.
struct JpegStream : StreamBase {
  BYTE* buffer;
  DWORD size;        // capacity
  DWORD position;
};

// Measures: counts the bytes that would be written. While `kept` is set it
// also keeps them, in a buffer that grows as it goes (count is then the
// number of bytes kept); a growth that fails, or a seek, frees the buffer
// and counting goes on.
struct CountingSink : StreamBase {
  int64_t count;
  int64_t highWater;
  BYTE* kept;           // malloc'd, or null when not keeping
  size_t keptCapacity;
};

void Jpeg_InitMemoryStream(JpegStream* s, DWORD size, BYTE* buffer, WORD* status);
// A sink that only counts; KeepBytes makes it keep them as well.
void InitCountingSink(CountingSink* s, WORD* status);
// Starts keeping with room for `capacity` bytes; false when memory is short
// (the sink then only counts).
bool KeepBytes(CountingSink* s, size_t capacity);
// Room for `more` bytes after the count; false (and no longer keeping) when
// the buffer cannot grow.
bool ReserveKept(CountingSink* s, size_t more);
void StopKeeping(CountingSink* s);

// ---- encoder context -----------------------------------------------------

struct HuffCodeTable {
  BYTE length[256];   // 0 for a symbol that has no code
  WORD code[256];
};

struct QuantTable {
  WORD divisor[64];   // natural order, table entry x 8
  // Exact division by two high-half multiplies (see MakeReciprocal).
  WORD multiplier[64];
  WORD scale[64];
  WORD half[64];
};

struct Component {
  BYTE id;
  BYTE hSamp;
  BYTE vSamp;
  int16_t lastDc;
  const HuffCodeTable* dcTable;
  const HuffCodeTable* acTable;
  const QuantTable* quant;
  BYTE dcTableId, acTableId, quantId;
};

struct JpegEncoder;
using ConverterFn = bool (*)(JpegEncoder* ctx, BYTE blocks[6][64]);
using SamplerFn = void (*)(BYTE blocks[6][64], const BYTE* y, const BYTE* cb, const BYTE* cr);

struct JpegEncoder {
  int componentCount;
  DWORD width, height;        // low 16 bits of the caller's values
  int64_t startOffset;
  int quality;
  bool measuring;             // run mode
  int mcuWidth, mcuHeight;
  DWORD mcusPerRow, totalMcus, mcuCounter;
  int restartInterval;
  Component comp[3];
  int64_t stride;
  int bitsPerPixel;
  int samplingCode;
  StreamBase* source;         // a JpegStream on the caller's pixels
  StreamBase* output;         // a JpegStream on the destination, or a CountingSink
  ConverterFn converter;
  SamplerFn sampler;
  WORD status;
  HuffCodeTable huff[4];      // DC0, AC0, DC1, AC1
  QuantTable quant[2];
};

// Source access helpers for the converters.
const JpegStream* SourceStream(const JpegEncoder* ctx);

// Converters and samplers.
bool ConvertGrayMcu(JpegEncoder* ctx, BYTE blocks[6][64]);
bool ConvertRgb16Mcu(JpegEncoder* ctx, BYTE blocks[6][64]);
bool ConvertRgb24Mcu(JpegEncoder* ctx, BYTE blocks[6][64]);
bool ConvertRgb32Mcu(JpegEncoder* ctx, BYTE blocks[6][64]);
bool ConvertBgr16Mcu(JpegEncoder* ctx, BYTE blocks[6][64]);
bool ConvertBgr24Mcu(JpegEncoder* ctx, BYTE blocks[6][64]);
bool ConvertBgr32Mcu(JpegEncoder* ctx, BYTE blocks[6][64]);
void SampleMcu2x2(BYTE blocks[6][64], const BYTE* y, const BYTE* cb, const BYTE* cr);
void SampleMcu2x1(BYTE blocks[6][64], const BYTE* y, const BYTE* cb, const BYTE* cr);
void SampleMcu1x1(BYTE blocks[6][64], const BYTE* y, const BYTE* cb, const BYTE* cr);

// Stream, transform, quantisation and Huffman coding.
bool EncodeJpegStream(JpegEncoder* ctx);
void ForwardDct8x8(int32_t out[64], const BYTE in[64]);
void ForwardDct8x8Scalar(int32_t out[64], const BYTE in[64]);
void QuantizeBlock(int16_t out[64], const int32_t coef[64], const QuantTable& q);
// ForwardDct8x8 and QuantizeBlock over the n blocks of an MCU, block k with
// the quantiser quant[k].
void TransformBlocks(int16_t out[][64], const BYTE in[][64], int n, const QuantTable* const quant[]);
// For a divisor from 8 to 2040 (a table entry times 8): a multiplier and a
// power-of-two scale with ((n * multiplier) >> 16) * scale >> 16 == n / divisor
// for every n below 2^15.
void MakeReciprocal(WORD divisor, WORD* multiplier, WORD* scale);
void BuildQuantTables(JpegEncoder* ctx, BYTE scaled[2][64]);

extern const BYTE kZigzag[64];

// Encoding calls on this thread that were served the stream kept by the
// measure before them (for tests).
DWORD KeptStreamsServed();

}  // namespace jpeg
