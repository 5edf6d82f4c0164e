// An independent reader of PCL XL streams, for tests and for dumping jobs:
// it parses a stream into operators with their attributes and embedded data,
// checks each operator against the attributes the format requires, decodes
// raster blocks (uncompressed, run-length, JPEG and delta-row), and prints a
// stream as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pclxl {

// Data-type tags of the format.
enum Tag : uint8_t {
  kUByte = 0xC0, kUInt16 = 0xC1, kUInt32 = 0xC2, kSInt16 = 0xC3, kSInt32 = 0xC4, kReal32 = 0xC5,
  kUByteArray = 0xC8, kUInt16Array = 0xC9, kUInt32Array = 0xCA, kSInt16Array = 0xCB, kSInt32Array = 0xCC,
  kReal32Array = 0xCD,
  kUByteXY = 0xD0, kUInt16XY = 0xD1, kUInt32XY = 0xD2, kSInt16XY = 0xD3, kSInt32XY = 0xD4, kReal32XY = 0xD5,
  kUByteBox = 0xE0, kUInt16Box = 0xE1, kUInt32Box = 0xE2, kSInt16Box = 0xE3, kSInt32Box = 0xE4, kReal32Box = 0xE5,
  kAttrUByte = 0xF8, kAttrUInt16 = 0xF9, kDataLength = 0xFA, kDataLengthByte = 0xFB,
};

// A tagged value: a scalar, an xy pair, a box (4 values) or an array.
struct Value {
  uint8_t tag = 0;
  std::vector<double> numbers;  // every element, in order
  std::vector<uint8_t> bytes;   // ubyte arrays as they stand

  bool IsArray() const { return tag >= kUByteArray && tag <= kReal32Array; }
  // An element as a whole number: a real is cut to its integer part, and one
  // past the 64-bit range (or not a number) reads as 0.
  int64_t Int(size_t i = 0) const {
    const double v = i < numbers.size() ? numbers[i] : 0;
    return v > -9.2e18 && v < 9.2e18 ? static_cast<int64_t>(v) : 0;
  }
  double Real(size_t i = 0) const { return i < numbers.size() ? numbers[i] : 0; }
};

struct Attribute {
  uint16_t id = 0;
  Value value;
};

struct Operation {
  size_t offset = 0;  // of the operator byte in the input
  uint8_t op = 0;
  std::vector<Attribute> attributes;
  bool hasData = false;
  uint8_t dataForm = 0;  // kDataLength or kDataLengthByte
  std::vector<uint8_t> data;

  const Attribute* Find(uint16_t id) const;
};

struct Stream {
  char binding = 0;  // ')' low byte first, '(' high byte first
  std::string headerText;  // the header line after the binding byte and space, without the line feed
  int protocolClass = -1;
  int protocolRevision = -1;
  std::vector<Operation> operations;
  size_t end = 0;  // offset after the last operation parsed
};

// Parses a stream starting with its header line. When expectHeader is false
// the input is a bare sequence of operators (low byte first). Parsing stops
// at the end of the input or at an escape byte where an operator would start
// (the job language that follows the stream). Returns false with a message
// naming the offset on malformed input.
bool Parse(const uint8_t* p, size_t n, Stream* out, std::string* error, bool expectHeader = true);

// Finds the PCL XL stream in a job (skipping a job-language header) and
// parses it.
bool ParseJob(const uint8_t* p, size_t n, Stream* out, std::string* error);

// Checks each operator as a printer of the protocol class does: it carries
// the attributes it requires and no attribute it does not take, none twice,
// each of a data type it allows and, for enumerated attributes, one of
// their values (a MediaSize one of MediaSizeOf's papers); embedded data
// appears where an operator takes it and has the size its attributes give.
// Returns the problems found, one per line.
std::vector<std::string> Check(const Stream& s);

// Checks the operator sequences of a whole job: session, data source,
// pages, images, raster patterns, font headers, characters and stream
// definitions open and close in order, and nothing interrupts them; every
// operator but the session's and the data source's is read from an open
// data source whose DataOrg is the stream's binding; drawing, ExecStream,
// RemoveStream and the graphics state stack (no PopGS without its PushGS)
// belong inside a page; a stream is defined once, run and removed only
// while defined, and what it holds is checked where it runs; a raster's
// blocks cover its height; text follows a SetFont of its page; a brush or
// pen pattern is one defined before. Returns the problems found.
std::vector<std::string> CheckStructure(const Stream& s);

// The portrait size in millimetres of a MediaSize code; false for a code
// outside the enumeration (the protocol class's 0 to 21 and the further
// papers this device family knows).
bool MediaSizeOf(int code, double* widthMm, double* lengthMm);

// Names of operators and attributes ("?" for unknown codes).
const char* OperatorName(uint8_t op);
const char* AttributeName(uint16_t id);

// Decompressions.
// Run-length (method 1): decodes until `expected` bytes are produced; false
// on malformed or short input.
bool DecodeRLE(const uint8_t* p, size_t n, size_t expected, std::vector<uint8_t>* out, size_t* used = nullptr);
// Delta row (method 3): `rows` rows of `rowBytes` bytes each, every row a
// 16-bit byte count (low byte first) and its commands, applied to `seed`,
// which is updated to the last row.
bool DecodeDeltaRows(const uint8_t* p, size_t n, size_t rows, size_t rowBytes, std::vector<uint8_t>* seed,
                     std::vector<uint8_t>* out, std::string* error);
// JPEG (method 2): decodes with libjpeg into packed rows.
bool DecodeJPEG(const uint8_t* p, size_t n, int* width, int* height, int* components, std::vector<uint8_t>* out,
                std::string* error);

// The decoded rows of every image and raster pattern in a stream, each row
// as its unpadded bytes. Checks that each block decodes to exactly
// BlockHeight rows and that the blocks cover SourceHeight.
struct Raster {
  bool pattern = false;
  uint32_t width = 0, height = 0;
  uint32_t bitsPerPixel = 0;
  size_t rowBytes = 0;
  std::vector<uint8_t> compressModes;  // of each block, in order
  std::vector<uint8_t> pixels;         // height * rowBytes
};
bool DecodeRasters(const Stream& s, std::vector<Raster>* out, std::string* error);
// The rows of one ReadImage or ReadRastPattern block of a raster of the
// given shape (width, bits a pixel, row bytes), by its CompressMode; a
// delta-row block works on seed, which it leaves at its last row.
bool DecodeRasterBlock(const Operation& op, const Raster& shape, uint32_t rows, std::vector<uint8_t>* seed,
                       std::vector<uint8_t>* block, std::string* error);

// The clip in force just before operation `upTo` of a stream, sampled at
// the pixel centres of a window of the page (device pixels; x from left,
// y from top): one byte a pixel, 1 inside the clip, row by row. It follows
// BeginPage (the page clip, non-zero winding), SetClipToPage,
// SetClipRectangle (which replaces the clip), SetClipReplace and
// SetClipIntersect with the current path filled by the clip mode of
// SetClipMode, PushGS and PopGS, and the current path of NewPath,
// SetCursor, SetCursorRel, LinePath, LineRelPath, RectanglePath and
// CloseSubPath (every subpath counts as closed). A path is used once:
// PaintPath, SetClipReplace and SetClipIntersect end it. User units are
// taken as device pixels, moved by SetPageOrigin (SetPageDefaultCTM brings
// them back to the page's corner). Returns false with a message for what it
// cannot follow: exterior clip regions, curves, arcs and text paths, page
// rotation, a page scale other than 1.
struct Window {
  int32_t left = 0, top = 0, width = 0, height = 0;
};
bool ClipInForce(const Stream& s, size_t upTo, const Window& window, std::vector<uint8_t>* inside,
                 std::string* error);

// The stream as text, one operator a line.
std::string Dump(const Stream& s);

// Each sheet side of a job drawn as a printer draws it, at a fraction of
// the device resolution: one grey byte a pixel (0 black, 255 white), rows
// from the top of the side as it lies (its Orientation turns the paper).
// Followed: the paper of BeginPage; the page transform (SetPageOrigin,
// SetPageRotation, SetPageScale, SetPageDefaultCTM); PushGS and PopGS; the
// clip (rectangles, paths by the clip mode, the page); paths of lines,
// relative lines, Béziers and rectangles and ellipses, filled by the brush
// and stroked by the pen; images and raster patterns with their palettes
// and compressions; the ROP3 and the source and paint transparency; user
// streams where they are run; colours taken as grey (30 R + 59 G + 11 B) /
// 100. Text is drawn as a bar a third of the character size tall across
// each character's advance above the baseline (the reader draws no
// glyphs). What it cannot follow (arcs, chords, pies, rounded rectangles,
// a paper outside the enumeration) fails with a message.
struct Sheet {
  int32_t width = 0, height = 0;  // pixels, each `divisor` device dots a side
  int divisor = 1;
  std::vector<uint8_t> grey;
  uint8_t At(int32_t x, int32_t y) const { return grey[size_t(y) * size_t(width) + size_t(x)]; }
};
bool RenderSheets(const Stream& s, int divisor, std::vector<Sheet>* out, std::string* error);

}  // namespace pclxl
