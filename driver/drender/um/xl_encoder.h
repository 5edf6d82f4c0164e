// The PCL XL stream encoder: the writers of tagged values and operators, and
// the state cache that keeps unchanged graphics state out of the stream.
//
// Every writer returns FALSE when a byte it wrote was lost, or when an
// earlier write to the same destination had already failed: XL_WriteBytes
// keeps a failure in the device's job state, so a writer of several parts
// checks once, after its last write (XL_OutputIntact), and the page
// sequencing sees the loss however the writers' results were used. A writer
// given arguments that cannot be encoded (a count that does not fit its
// field, a length that does not fit its form) writes nothing and returns
// FALSE with ERROR_INVALID_PARAMETER.
#pragma once

#include <array>

#include "render_pdev.h"

// Data-type tags, in table order.
extern const BYTE XLDataTypeTags[26];
enum XLTag : BYTE {
  kTagUByte = 0xC0,
  kTagUInt16 = 0xC1,
  kTagUInt32 = 0xC2,
  kTagSInt16 = 0xC3,
  kTagSInt32 = 0xC4,
  kTagReal32 = 0xC5,
  kTagUByteArray = 0xC8,
  kTagUInt16Array = 0xC9,
  kTagUInt32Array = 0xCA,
  kTagSInt16Array = 0xCB,
  kTagSInt32Array = 0xCC,
  kTagUByteXY = 0xD0,
  kTagUInt16XY = 0xD1,
  kTagUInt32XY = 0xD2,
  kTagSInt16XY = 0xD3,
  kTagSInt32XY = 0xD4,
  kTagReal32XY = 0xD5,
  kTagUByteBox = 0xE0,
  kTagUInt16Box = 0xE1,
  kTagUInt32Box = 0xE2,
  kTagSInt16Box = 0xE3,
  kTagSInt32Box = 0xE4,
  kTagAttrUByte = 0xF8,
  kTagAttrUInt16 = 0xF9,
  kTagDataLength = 0xFA,
  kTagDataLengthByte = 0xFB,
};

// Operator table: 163 entries for the codes 0x41 to 0xE3; an entry holds its
// code when that code is an operator, else 0xFF.
extern const std::array<BYTE, 163> XLOperatorTable;
enum XLOp : BYTE {
  kOpBeginSession = 0x41, kOpEndSession = 0x42, kOpBeginPage = 0x43, kOpEndPage = 0x44,
  kOpVendorUnique = 0x46, kOpComment = 0x47, kOpOpenDataSource = 0x48, kOpCloseDataSource = 0x49,
  kOpEchoComment = 0x4A, kOpQuery = 0x4B, kOpDiagnostic3 = 0x4C,
  kOpBeginFontHeader = 0x4F, kOpReadFontHeader = 0x50, kOpEndFontHeader = 0x51, kOpBeginChar = 0x52,
  kOpReadChar = 0x53, kOpEndChar = 0x54, kOpRemoveFont = 0x55, kOpSetCharAttributes = 0x56,
  kOpBeginStream = 0x5B, kOpReadStream = 0x5C, kOpEndStream = 0x5D, kOpExecStream = 0x5E,
  kOpPopGS = 0x60, kOpPushGS = 0x61, kOpSetClipReplace = 0x62, kOpSetBrushSource = 0x63,
  kOpSetCharAngle = 0x64, kOpSetCharScale = 0x65, kOpSetCharShear = 0x66, kOpSetClipIntersect = 0x67,
  kOpSetClipRectangle = 0x68, kOpSetClipToPage = 0x69, kOpSetColorSpace = 0x6A, kOpSetCursor = 0x6B,
  kOpSetCursorRel = 0x6C, kOpSetHalftoneMethod = 0x6D, kOpSetFillMode = 0x6E, kOpSetFont = 0x6F,
  kOpSetLineDash = 0x70, kOpSetLineCap = 0x71, kOpSetLineJoin = 0x72, kOpSetMiterLimit = 0x73,
  kOpSetPageDefaultCTM = 0x74, kOpSetPageOrigin = 0x75, kOpSetPageRotation = 0x76, kOpSetPageScale = 0x77,
  kOpSetPaintTxMode = 0x78, kOpSetPenSource = 0x79, kOpSetPenWidth = 0x7A, kOpSetROP = 0x7B,
  kOpSetSourceTxMode = 0x7C, kOpSetCharBoldValue = 0x7D, kOpSetClipMode = 0x7F, kOpSetPathToClip = 0x80,
  kOpSetCharSubMode = 0x81, kOpCloseSubPath = 0x84, kOpNewPath = 0x85, kOpPaintPath = 0x86,
  kOpArcPath = 0x91, kOpBezierPath = 0x93, kOpBezierRelPath = 0x95, kOpChord = 0x96, kOpChordPath = 0x97,
  kOpEllipse = 0x98, kOpEllipsePath = 0x99, kOpLinePath = 0x9B, kOpLineRelPath = 0x9D, kOpPie = 0x9E,
  kOpPiePath = 0x9F, kOpRectangle = 0xA0, kOpRectanglePath = 0xA1, kOpRoundRectangle = 0xA2,
  kOpRoundRectanglePath = 0xA3, kOpText = 0xA8, kOpTextPath = 0xA9, kOpAA = 0xAA,
  kOpBeginImage = 0xB0, kOpReadImage = 0xB1, kOpEndImage = 0xB2, kOpBeginRastPattern = 0xB3,
  kOpReadRastPattern = 0xB4, kOpEndRastPattern = 0xB5, kOpBeginScan = 0xB6, kOpEndScan = 0xB8,
  kOpScanLineRel = 0xB9,
};

// Attribute ids.
enum XLAttr : BYTE {
  kAttrPaletteDepth = 0x02, kAttrColorSpace = 0x03, kAttrNullBrush = 0x04, kAttrNullPen = 0x05,
  kAttrPaletteData = 0x06, kAttrPatternSelectID = 0x08, kAttrGrayLevel = 0x09, kAttrRGBColor = 0x0B,
  kAttrROP3 = 0x2C, kAttrTxMode = 0x2D, kAttrBoundingBox = 0x42, kAttrDashOffset = 0x43,
  kAttrEndPoint = 0x45, kAttrFillMode = 0x46, kAttrLineDashStyle = 0x4A, kAttrPenWidth = 0x4B,
  kAttrPoint = 0x4C, kAttrNumberOfPoints = 0x4D, kAttrSolidLine = 0x4E, kAttrPointType = 0x50,
  kAttrClipRegion = 0x53, kAttrClipMode = 0x54, kAttrColorDepth = 0x62, kAttrBlockHeight = 0x63,
  kAttrColorMapping = 0x64, kAttrCompressMode = 0x65, kAttrDestinationSize = 0x67,
  kAttrPatternPersistence = 0x68, kAttrPatternDefineID = 0x69, kAttrSourceHeight = 0x6B,
  kAttrSourceWidth = 0x6C, kAttrStartLine = 0x6D, kAttrCharAngle = 0xA1, kAttrCharCode = 0xA2,
  kAttrCharDataSize = 0xA3, kAttrCharScale = 0xA4, kAttrCharShear = 0xA5, kAttrCharSize = 0xA6,
  kAttrFontHeaderLength = 0xA7, kAttrFontName = 0xA8, kAttrSymbolSet = 0xAA, kAttrTextData = 0xAB,
  kAttrXSpacingData = 0xAF, kAttrYSpacingData = 0xB0, kAttrCharBoldValue = 0xB1,
};

// Primitives.
BOOL XL_WriteAttrId(RenderPdev* pdev, BYTE id, BOOL attribute);
BOOL XL_WriteUInt16(RenderPdev* pdev, WORD v);
BOOL XL_WriteUInt16XY(RenderPdev* pdev, WORD x, WORD y);
BOOL XL_WriteReal32XY(RenderPdev* pdev, FLOAT x, FLOAT y);
BOOL XL_WriteUByteArray(RenderPdev* pdev, const BYTE* bytes, DWORD n);
BOOL XL_WriteUInt16Array(RenderPdev* pdev, const WORD* values, DWORD n);
BOOL XL_WriteSInt16Array(RenderPdev* pdev, const SHORT* values, DWORD n);

// Images and raster patterns. Depth codes: 1 (1 bit), 2 (4 bits), 3 and 5
// (8 bits).
BOOL XL_BeginImage(RenderPdev* pdev, DWORD sourceWidth, DWORD sourceHeight, DWORD depthCode, BYTE colorMapping,
                   const RECTL* destination);
BOOL XL_ReadImage(RenderPdev* pdev, const BYTE* data, DWORD startLine, DWORD blockHeight, DWORD length,
                  BYTE compressMode);
BOOL XL_EndImage(RenderPdev* pdev);
BOOL XL_BeginRastPattern(RenderPdev* pdev, SHORT patternId, DWORD sourceWidth, DWORD sourceHeight,
                         DWORD destWidth, DWORD destHeight, DWORD depthCode, BYTE colorMapping);
BOOL XL_BeginPatternForBrush(RenderPdev* pdev, DWORD width, DWORD height, DWORD depthCode, BYTE colorMapping);
BOOL XL_ReadRastPattern(RenderPdev* pdev, const BYTE* data, DWORD startLine, DWORD blockHeight, DWORD length,
                        BYTE compressMode);
BOOL XL_SetBrushCurrentPattern(RenderPdev* pdev);
BOOL XL_WriteRastPattern(RenderPdev* pdev, SHORT patternId, const BYTE* rows, DWORD rowBytes, DWORD width,
                         DWORD height);
BOOL XL_SetBrushPattern(RenderPdev* pdev, SHORT patternId);

// Colour, brush, pen and line.
// Space 1 grey, 2 RGB. A palette holds 2, 16 or 256 entries of one byte
// (grey) or three (RGB); any other length is refused.
BOOL XL_SetColorSpace(RenderPdev* pdev, BYTE space, const BYTE* palette, DWORD paletteLength);
BOOL XL_SetPenColor(RenderPdev* pdev, const BYTE* color, BOOL null);
BOOL XL_SetPenWidth(RenderPdev* pdev, WORD width);
BOOL XL_SetLineDash(RenderPdev* pdev, const WORD* values, INT count);
BOOL XL_SetPenDashStyle(RenderPdev* pdev, DWORD style, const WORD* values, INT count);
BOOL XL_SetFillMode(RenderPdev* pdev, BYTE mode);
BOOL XL_SetPaintTxMode(RenderPdev* pdev, BYTE mode);
BOOL XL_SetSourceTxMode(RenderPdev* pdev, BYTE mode);
BOOL XL_SetROP(RenderPdev* pdev, BYTE rop3);
BOOL XL_SelectRop3(RenderPdev* pdev, DWORD rop3);

// The remembered brush, pen, colour space and line dash.
BOOL XL_RememberBrush(RenderPdev* pdev, BYTE kind, const BYTE* bytes, DWORD length);
bool XL_IsSameBrush(const RenderPdev* pdev, BYTE kind, const BYTE* bytes, DWORD length);
BOOL XL_RememberPen(RenderPdev* pdev, BYTE kind, const BYTE* bytes, DWORD length);
bool XL_IsSamePen(const RenderPdev* pdev, BYTE kind, const BYTE* bytes, DWORD length);
BOOL XL_RememberLineDash(RenderPdev* pdev, BYTE kind, const BYTE* bytes, DWORD length);
bool XL_IsSameLineDash(const RenderPdev* pdev, BYTE kind, const BYTE* bytes, DWORD length);
BOOL XL_RememberColorSpace(RenderPdev* pdev, BYTE form, BYTE space, const BYTE* palette, DWORD length);
bool XL_IsSameColorSpace(const RenderPdev* pdev, BYTE form, BYTE space, const BYTE* palette, DWORD length);
void XL_ForgetColorSpace(RenderPdev* pdev);

// Path construction; points are device pixels.
struct XLPoint16 {
  SHORT x;
  SHORT y;
};
BOOL XL_NewPath(RenderPdev* pdev);
BOOL XL_CloseSubPath(RenderPdev* pdev);
BOOL XL_PaintPath(RenderPdev* pdev);
BOOL XL_SetCursor(RenderPdev* pdev, LONG x, LONG y);
BOOL XL_LinePath(RenderPdev* pdev, DWORD count, const XLPoint16* points);
BOOL XL_BezierPath(RenderPdev* pdev, DWORD count, const XLPoint16* points);
BOOL XL_LineRelPath(RenderPdev* pdev, DWORD count, const XLPoint16* points, BYTE pointType);
BOOL XL_BezierRelPath(RenderPdev* pdev, DWORD count, const XLPoint16* points, BYTE pointType);
BOOL XL_RectanglePath(RenderPdev* pdev, SHORT left, SHORT top, SHORT right, SHORT bottom);
BOOL XL_RectanglePathU16(RenderPdev* pdev, WORD left, WORD top, WORD right, WORD bottom);
BOOL XL_Rectangle(RenderPdev* pdev, SHORT left, SHORT top, SHORT right, SHORT bottom);

// Clip.
BOOL XL_SetClipMode(RenderPdev* pdev, BYTE mode);
BOOL XL_SetClipIntersect(RenderPdev* pdev);
BOOL XL_SetClipRectangle(RenderPdev* pdev, SHORT left, SHORT top, SHORT right, SHORT bottom);
// These two finish with the printable-area intersection that the drawing
// code chooses (XL_IntersectClipPrintable).
BOOL XL_ReplaceClip(RenderPdev* pdev);
BOOL XL_SetClipRectThenPrintable(RenderPdev* pdev, WORD right, WORD bottom);
BOOL XL_IntersectClipPrintable(RenderPdev* pdev);

// Text and downloaded fonts.
// Font record: an 8-bit name ending in a zero byte within its first 64 bytes,
// then the character size (u16) at byte 64 and the symbol set (u16) at 66.
struct XLFontRecord {
  CHAR name[64];
  WORD charSize;
  WORD symbolSet;
};
static_assert(sizeof(XLFontRecord) == 68);
// Blank flags of XL_Text and TextHasInk.
constexpr DWORD kTextGlyphIndex = 0x1;
constexpr DWORD kTextDoubleByteBlank = 0x2;
BOOL XL_SetFont(RenderPdev* pdev, const XLFontRecord* font);
BOOL XL_Text(RenderPdev* pdev, BOOL sixteenBit, DWORD blankFlags, const void* chars, DWORD count,
             const SHORT* xAdvances, const SHORT* yAdvances);
BOOL XL_SetCharAngle(RenderPdev* pdev, SHORT angle);
BOOL XL_SetCharScale(RenderPdev* pdev, FLOAT x, FLOAT y);
BOOL XL_SetCharShear(RenderPdev* pdev, FLOAT x, FLOAT y);
BOOL XL_SetCharBoldValue(RenderPdev* pdev, FLOAT v);
BOOL XL_ReadFontHeader(RenderPdev* pdev, const BYTE* bytes, WORD length);
// The glyph header of a bitmap character: offsets and sizes in pixels.
struct XLGlyphHeader {
  SHORT left;
  SHORT top;
  WORD width;       // declared width
  WORD height;
  WORD drawnWidth;  // width of the rows as given
};
// A bitmap character's length is height x ceil(width / 8), the bytes of its
// rows as sent; when the drawn width differs from the declared width, data
// holds rows of ceil(drawnWidth / 8) bytes, which are padded with zero bytes.
BOOL XL_ReadChar(RenderPdev* pdev, const char* fontName, const BYTE* data, DWORD length, WORD charCode,
                 const BYTE* metrics, const XLGlyphHeader* glyph, BOOL bitmap);
BOOL XL_EndChar(RenderPdev* pdev);
BOOL XL_RemoveFont(RenderPdev* pdev, const char* fontName);
// Removes every downloaded font from the printer.
void XL_RemoveDownloadedFonts(RenderPdev* pdev);

// Operators written bare.
BOOL XL_WriteOperator(RenderPdev* pdev, BYTE op);

// Support operations.
bool XL_DrawLeavesInk(const RenderPdev* pdev);
bool TextHasInk(BOOL sixteenBit, BOOL glyphIndex, BOOL doubleByteBlank, const void* chars, DWORD count);
DWORD Rop2ToRop3(DWORD rop2);
LONG IntHypot(LONG a, LONG b);
DWORD SwapBytes32(DWORD v);
void XL_ResetStateCache(RenderPdev* pdev);
