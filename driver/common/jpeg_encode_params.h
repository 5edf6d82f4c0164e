// The JPEG encoder library's one entry point and its parameter record. The
// encoder and the rendering core that calls it are separate libraries; both
// compile this one declaration.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/types.h"

// Parameter record filled by the caller (64-bit layout, natural alignment).
struct JpegEncodeParams {
  const BYTE* source;       // first byte of the bottom-up source rows
  DWORD sourceSize;         // bytes readable at source
  BYTE* destination;        // output buffer (encode mode only)
  DWORD destinationSize;    // in: capacity (encode mode); out: stream length, 0 on failure
  DWORD width;              // pixels per row (at most 65535)
  DWORD height;             // rows (at most 65535)
  int32_t rowStride;        // the caller's stride; not read: derived from width and depth
  WORD bitsPerPixel;        // 8 gray; 16, 24, 32 colour
  BYTE quality;             // 1 to 100
  BYTE samplingCode;        // 0: 2x2, 1: 2x1, 2: 1x1
  BYTE componentOrder;      // 1: blue first; other values: red first
};
static_assert(offsetof(JpegEncodeParams, source) == 0);
static_assert(offsetof(JpegEncodeParams, sourceSize) == 8);
static_assert(offsetof(JpegEncodeParams, destination) == 16);
static_assert(offsetof(JpegEncodeParams, destinationSize) == 24);
static_assert(offsetof(JpegEncodeParams, width) == 28);
static_assert(offsetof(JpegEncodeParams, height) == 32);
static_assert(offsetof(JpegEncodeParams, rowStride) == 36);
static_assert(offsetof(JpegEncodeParams, bitsPerPixel) == 40);
static_assert(offsetof(JpegEncodeParams, quality) == 42);
static_assert(offsetof(JpegEncodeParams, samplingCode) == 43);
static_assert(offsetof(JpegEncodeParams, componentOrder) == 44);
static_assert(sizeof(JpegEncodeParams) == 48);

// Measures (mode 0) or encodes (mode 1) one image. An encoding call that
// directly follows, on the same thread, a measure of the same source (pointer
// and size) with the same parameters is handed the bytes that measure kept,
// the very stream the whole pipeline writes: the source must not change in
// between, as the exact-size allocation between the two calls already
// requires.
ZEMRA_EXPORT WORD Jpeg_EncodeStart(JpegEncodeParams* params, BYTE mode);
