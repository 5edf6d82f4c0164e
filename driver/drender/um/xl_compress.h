// Raster compression: the choice of compression per image, run-length
// (PackBits) and delta-row coding of rows, and the near-white ink tests.
#pragma once

#include "render_pdev.h"
#include "jpeg_encode_params.h"

// CompressMode values of ReadImage and ReadRastPattern.
constexpr BYTE kCompressNone = 0;
constexpr BYTE kCompressRLE = 1;
constexpr BYTE kCompressJPEG = 2;
constexpr BYTE kCompressDeltaRow = 3;

// Result of an encoder whose destination is too small; nothing was written
// past the destination's capacity.
constexpr DWORD kCompressError = 0xFFFFFFFF;

// The largest coding of a row of n bytes, for sizing destinations.
constexpr DWORD PackBitsBound(DWORD n) { return n + n / 2 + 2; }
constexpr DWORD DeltaRowBound(DWORD n) { return n + n / 2 + 2; }

// PackBits coding of length bytes. 0 for no source, no destination or a
// length of 0; kCompressError when the coding does not fit capacity bytes.
DWORD PackBitsEncode(BYTE* destination, const BYTE* source, DWORD length, DWORD capacity);
// Delta-row coding of the first row of an image, against the all-zero seed,
// without comparing.
DWORD DeltaRowEncodeFirstRow(const BYTE* row, BYTE* destination, DWORD length, DWORD capacity);
// Delta-row coding against the seed row; 0 when the row equals the seed.
DWORD DeltaRowEncodeRow(const BYTE* row, const BYTE* seed, BYTE* destination, INT length, DWORD capacity);

// What an image is written with.
enum class RasterCompression { RLE, JPEG, DeltaRow };

struct RasterCompressionInputs {
  INT preset;          // -1, 0 (delta row), 1 (RLE), 2 (JPEG), 3
  INT samplingCode;    // JPEG sampling: 0 2x2, 1 2x1, 2 1x1
  DWORD width;         // image window after clipping to the source
  DWORD height;
  BOOL rop;            // image of a ROP blit
  DWORD bitsPerPixel;  // source depth
  DWORD xlClass;       // the model's PCL XL class and revision
  DWORD xlRevision;
};
RasterCompression SelectRasterCompression(const RasterCompressionInputs& in);

// The compression preset, JPEG sampling code and quality from the job's
// settings.
INT CompressPresetFromSetting(BYTE nCompressMode);
INT JpegSamplingFromSetting(INT preset, BYTE nJpegSamplingRate);
INT JpegQualityFromSetting(INT preset, BYTE nJpegCompressRatio);


// The bit of the row flags asking for a red-blue swap of 24- and 32-bit
// pixels; the flags carry other bits beside it.
constexpr DWORD kRowSwapRedBlue = 4;

// Writes the whole image window of the surface as one JPEG block (BeginImage,
// one ReadImage with CompressMode 2, EndImage) through the JPEG encoder
// library ZEMRAS_J found beside this module. 1 when written; 0 when the
// library, its entry point or memory is missing or the encoder refuses the
// image, and then nothing of the image is written.
INT CompressBandJpeg(RenderPdev* pdev, const SURFOBJ* source, POINTL origin, SIZEL size, DWORD bitsPerPixel,
                     DWORD depthCode, BYTE colorMapping, const RECTL* destination, DWORD rowFlags, INT quality,
                     INT samplingCode, const CLIPOBJ* clip);

// The module handle of the rendering core, kept at process attach; its folder
// is where the sibling libraries are loaded from.
extern HMODULE g_hRenderModule;
// The path of a file in the rendering core's own folder; false when it does
// not fit MAX_PATH.
bool CoreSiblingPath(const WCHAR* name, WCHAR path[MAX_PATH]);

// Ink tests: 1 when the row or block marks the paper.
INT RowHasInk(const BYTE* row, DWORD bitsPerPixel, DWORD rowBits);
INT PaletteRowHasInk(const RenderPdev* pdev, const BYTE* row, DWORD rowBytes, BYTE colorSpace, const BYTE* palette,
                     DWORD paletteBytes, BYTE colorDepthCode, DWORD rowBits);
INT RasterHasInk(const JpegEncodeParams* params, DWORD bitsPerPixel);
