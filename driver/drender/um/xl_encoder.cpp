// The PCL XL stream encoder: value and operator writers, and the state cache.
#include "xl_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "drv_internal.h"
#include "plat/kernel.h"
#include "xl_output.h"

const BYTE XLDataTypeTags[26] = {
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xE0, 0xE1, 0xE2,
    0xE3, 0xE4, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xFA, 0xFB, 0xF8, 0xF9, 0xC5, 0xD5,
};

namespace {

// Operator codes are looked up by their distance from this value; with 163 entries the table
// covers 0x41 to 0xE3.
constexpr BYTE kFirstOperatorCode = 0x41;

constexpr BYTE kOperatorCodes[] = {
    kOpBeginSession, kOpEndSession, kOpBeginPage, kOpEndPage, kOpVendorUnique, kOpComment,
    kOpOpenDataSource, kOpCloseDataSource, kOpEchoComment, kOpQuery, kOpDiagnostic3,
    kOpBeginFontHeader, kOpReadFontHeader, kOpEndFontHeader, kOpBeginChar, kOpReadChar, kOpEndChar,
    kOpRemoveFont, kOpBeginStream, kOpReadStream, kOpEndStream, kOpExecStream, kOpPopGS, kOpPushGS,
    kOpSetClipReplace, kOpSetBrushSource, kOpSetCharAngle, kOpSetCharScale, kOpSetCharAttributes,
    kOpSetCharShear, kOpSetClipIntersect, kOpSetClipRectangle, kOpSetClipToPage, kOpSetColorSpace,
    kOpSetCursor, kOpSetCursorRel, kOpSetHalftoneMethod, kOpSetFillMode, kOpSetFont, kOpSetLineDash,
    kOpSetLineCap, kOpSetLineJoin, kOpSetMiterLimit, kOpSetPageDefaultCTM, kOpSetPageOrigin,
    kOpSetPageRotation, kOpSetPageScale, kOpSetPaintTxMode, kOpSetPenSource, kOpSetPenWidth, kOpSetROP,
    kOpSetSourceTxMode, kOpSetCharBoldValue, kOpSetClipMode, kOpSetPathToClip, kOpSetCharSubMode,
    kOpCloseSubPath, kOpNewPath, kOpPaintPath, kOpArcPath, kOpBezierPath, kOpBezierRelPath, kOpChord,
    kOpChordPath, kOpEllipse, kOpEllipsePath, kOpLinePath, kOpLineRelPath, kOpPie, kOpPiePath,
    kOpRectangle, kOpRectanglePath, kOpRoundRectangle, kOpRoundRectanglePath, kOpText, kOpTextPath,
    kOpAA, kOpBeginImage, kOpReadImage, kOpEndImage, kOpBeginRastPattern, kOpReadRastPattern,
    kOpEndRastPattern, kOpBeginScan, kOpEndScan, kOpScanLineRel,
};
// Catches an entry dropped or added by mistake, which would otherwise show only as an operator
// sent as 0xFF.
static_assert(sizeof(kOperatorCodes) == 86);

// Starts with 0xFF everywhere and then puts each known code at its own place, so a lookup yields
// the code itself or 0xFF for an unknown one.
constexpr std::array<BYTE, 163> MakeOperatorTable() {
  std::array<BYTE, 163> t{};
  for (BYTE& e : t) e = 0xFF;
  for (BYTE code : kOperatorCodes) t[code - kFirstOperatorCode] = code;
  return t;
}

}  // namespace

const std::array<BYTE, 163> XLOperatorTable = MakeOperatorTable();

namespace {

// Declared early because XLOut::Op calls it, while its body needs the slot helpers defined further
// down.
void ForgetGraphicsState(RenderPdev* pdev);

// Passes bytes on; while a character download is open every byte counts
// towards the font bytes sent.
BOOL Emit(RenderPdev* pdev, const void* bytes, DWORD length) {
  // Counting depends on charDownloadOpen at the moment of the call, so the place where XL_ReadChar
  // and XL_EndChar change that flag decides which bytes are counted.
  if (pdev->charDownloadOpen) pdev->fontBytesSent += length;
  return XL_WriteBytes(pdev, bytes, length);
}

// The shared way to refuse an argument: it sets the error code and returns FALSE, so callers can
// return its result directly.
BOOL Invalid() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// One operator with its attributes, laid out in a small stack buffer and
// passed on in one call.
class XLOut {
 public:
  // Calls are chained in stream order, value first, then attribute id, operator last. Send does
  // not empty the buffer, so an object is meant for one Send; a second would repeat the bytes.
  explicit XLOut(RenderPdev* pdev) : pdev_(pdev) {}

  XLOut& Byte(BYTE v) {
    // A byte too many sets a flag instead of writing past the buffer, and Send then refuses the
    // whole piece, so no truncated operator reaches the stream. The start of a raster pattern, one
    // of the longer pieces, takes 35 of the 48 bytes.
    if (n_ < sizeof(buf_))
      buf_[n_++] = v;
    else
      overflow_ = true;
    return *this;
  }
  // Low byte first, so 0x1234 goes out as 34 12. U32 and Real build on this and keep the same
  // order.
  XLOut& U16(WORD v) { return Byte(static_cast<BYTE>(v)).Byte(static_cast<BYTE>(v >> 8)); }
  XLOut& U32(DWORD v) { return U16(static_cast<WORD>(v)).U16(static_cast<WORD>(v >> 16)); }
  XLOut& Real(FLOAT v) {
    DWORD bits;
    std::memcpy(&bits, &v, 4);
    return U32(bits);
  }
  // An attribute id follows its value in PCL XL, which is why the typed writers end with this
  // call.
  XLOut& Attr(BYTE id) { return Byte(kTagAttrUByte).Byte(id); }
  XLOut& UByte(BYTE v, BYTE id) { return Byte(kTagUByte).Byte(v).Attr(id); }
  XLOut& UInt16(WORD v, BYTE id) { return Byte(kTagUInt16).U16(v).Attr(id); }
  XLOut& UInt32(DWORD v, BYTE id) { return Byte(kTagUInt32).U32(v).Attr(id); }
  XLOut& SInt16(SHORT v, BYTE id) { return Byte(kTagSInt16).U16(static_cast<WORD>(v)).Attr(id); }
  XLOut& UInt16XY(WORD x, WORD y, BYTE id) { return Byte(kTagUInt16XY).U16(x).U16(y).Attr(id); }
  XLOut& SInt16XY(SHORT x, SHORT y, BYTE id) {
    return Byte(kTagSInt16XY).U16(static_cast<WORD>(x)).U16(static_cast<WORD>(y)).Attr(id);
  }
  XLOut& SInt16Box(SHORT l, SHORT t, SHORT r, SHORT b, BYTE id) {
    return Byte(kTagSInt16Box)
        .U16(static_cast<WORD>(l)).U16(static_cast<WORD>(t)).U16(static_cast<WORD>(r)).U16(static_cast<WORD>(b))
        .Attr(id);
  }
  XLOut& UInt16Box(WORD l, WORD t, WORD r, WORD b, BYTE id) {
    return Byte(kTagUInt16Box).U16(l).U16(t).U16(r).U16(b).Attr(id);
  }
  // Besides adding the byte, this keeps the cache honest. The cache is changed when the operator
  // is laid out, before Send, so building an operator and not sending it would still forget state.
  XLOut& Op(BYTE code) {
    // Any other clip operator, or PopGS, leaves the clip path written last
    // no longer in force.
    if (code == kOpSetClipToPage || code == kOpSetClipRectangle || code == kOpSetClipIntersect ||
        code == kOpSetClipReplace || code == kOpSetPathToClip || code == kOpPopGS || code == kOpBeginPage)
      ForgetClipPath(pdev_);
    if (code == kOpPopGS) ForgetGraphicsState(pdev_);
    // The range test comes first, so a code below 0x41 or past the table becomes 0xFF instead of
    // reading outside it.
    BYTE v = (code >= kFirstOperatorCode && code - kFirstOperatorCode < 163) ? XLOperatorTable[code - kFirstOperatorCode]
                                                                             : 0xFF;
    return Byte(v);
  }
  // Embedded data length: the one-byte form when allowed and below 256.
  XLOut& DataLength(DWORD length, bool oneByteAllowed) {
    if (oneByteAllowed && length < 256) return Byte(kTagDataLengthByte).Byte(static_cast<BYTE>(length));
    return Byte(kTagDataLength).U32(length);
  }
  // Hands the collected bytes to Emit in one call.
  BOOL Send() {
    if (overflow_) return Invalid();
    return Emit(pdev_, buf_, static_cast<DWORD>(n_));
  }

 private:
  RenderPdev* pdev_;
  BYTE buf_[48];
  size_t n_ = 0;
  bool overflow_ = false;
};

bool StopBlankPaper(const RenderPdev* pdev) { return PdevOemdev(pdev).bStopBlankPaper != 0; }

// Records that the page carries something visible, when blank pages are to be held back. It judges
// by the brush and pen cached at this moment, so these must be set before the drawing call.
void MarkInk(RenderPdev* pdev, DWORD bit) {
  if (StopBlankPaper(pdev) && XL_DrawLeavesInk(pdev)) pdev->inkMarks |= bit;
}

// Maps a bitmap depth code to the XL colour depth; codes 3 and 5 share one value. Callers must
// look at ok, because the 0 returned for an unknown code is also a valid depth.
BYTE ColorDepthOf(DWORD depthCode, bool* ok) {
  *ok = true;
  switch (depthCode) {
    case 1: return 0;
    case 2: return 1;
    case 3:
    case 5: return 2;
    default: *ok = false; return 0;
  }
}

// Counts and sizes go out as 16-bit values; callers test here before the cast that would silently
// cut them.
bool FitsU16(DWORD v) { return v <= 0xFFFF; }

// A palette is 2, 16 or 256 entries of one byte (grey) or three (RGB);
// printers refuse any other size.
bool IsPaletteLength(BYTE space, DWORD length) {
  // Grey palettes may have 2, 16 or 256 bytes, RGB palettes 6, 48 or 768. Another colour space
  // gives 0 and is refused.
  const DWORD entryBytes = space == 1 ? 1 : space == 2 ? 3 : 0;
  return entryBytes && (length == 2 * entryBytes || length == 16 * entryBytes || length == 256 * entryBytes);
}

// Replaces a slot's copy; an allocation failure leaves the slot as it was.
BOOL Remember(XLAttrSlot* slot, BYTE kind, const BYTE* bytes, DWORD length) {
  // The slot keeps its length in a WORD, so a longer value could not be compared correctly later.
  if (length > 0xFFFF) return FALSE;
  BYTE* copy = nullptr;
  if (bytes && length) {
    // The new copy is made before the old one is freed, which keeps the slot intact on failure and
    // allows the source bytes to be the slot's own.
    copy = static_cast<BYTE*>(std::malloc(length));
    if (!copy) return FALSE;
    std::memcpy(copy, bytes, length);
  }
  std::free(slot->copy);
  slot->copy = copy;
  slot->kind = kind;
  // A kind without bytes, such as the null pen, is stored with length 0.
  slot->length = copy ? static_cast<WORD>(length) : 0;
  return TRUE;
}

// Decides whether a setting can be skipped. A null slot matches on kind alone, and an unknown slot
// matches nothing, so the next request is sent.
bool IsSame(const XLAttrSlot* slot, BYTE kind, const BYTE* bytes, DWORD length) {
  if (slot->kind != kind) return false;
  if (kind == kSlotNull) return true;
  if (kind == kSlotUnknown) return false;
  return slot->length == length && (length == 0 || (slot->copy && bytes && std::memcmp(slot->copy, bytes, length) == 0));
}

// Leaves the slot in the unknown state with no memory attached, so it can be called again on the
// same slot.
void ForgetSlot(XLAttrSlot* slot) {
  std::free(slot->copy);
  slot->copy = nullptr;
  slot->length = 0;
  slot->kind = kSlotUnknown;
}

// PopGS brings back the printer's graphics state of its PushGS, which need
// not be the one cached: the clip, the clip mode, the brush, the pen, the
// line attributes, the raster operation, the colour space and the text
// state are all sent again when next wanted.
void ForgetGraphicsState(RenderPdev* pdev) {
  // Each field gets a marker that the setters take as different from the value asked for. Pattern
  // numbering and the list of blank patterns are not graphics state and are kept.
  XLStateCache& c = pdev->xl;
  c.pageClipState = 0;
  c.clipMode = kClipModeUnknown;
  c.rop3 = 0xFFFFFFFF;
  c.penWidth = static_cast<SHORT>(0xFFFF);
  c.paintTxMode = c.sourceTxMode = 255;
  c.lineJoinSent = c.lineCapSent = 255;
  c.fillMode = 255;
  c.charScaleX = c.charScaleY = c.charShearX = c.charShearY = c.charBoldValue = -1.0f;
  c.charAngle = -1;
  c.fontSelection = 0;
  std::memset(c.fontName, 0, sizeof(c.fontName));
  ForgetSlot(&c.brush);
  ForgetSlot(&c.pen);
  ForgetSlot(&c.lineDash);
  XL_ForgetColorSpace(pdev);
  // The white flag belongs to the pen just forgotten; left set, it would make an unknown pen count
  // as blank.
  c.penIsWhite = 0;
}

void PutLE16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

// Writes an array of 16-bit values as little-endian bytes, in chunks. A
// failed write of any part stays in the device's job state (XL_WriteBytes),
// so the result is checked once, after the last chunk.
BOOL WriteWordArray(RenderPdev* pdev, BYTE tag, const WORD* values, DWORD n) {
  // The array header has a 16-bit count, so 65,535 values is the limit.
  if (!FitsU16(n)) return Invalid();
  XLOut(pdev).Byte(tag).Byte(kTagUInt16).U16(static_cast<WORD>(n)).Send();
  BYTE chunk[256];
  DWORD i = 0;
  while (i < n) {
    DWORD k = 0;
    // A chunk holds 128 values; 300 values go out as 128, 128 and 44.
    for (; k < sizeof(chunk) / 2 && i < n; ++k, ++i) PutLE16(chunk + 2 * k, values[i]);
    Emit(pdev, chunk, 2 * k);
  }
  return XL_OutputIntact(pdev);
}

// True when N-up is on and its setting lies outside 7 to 9. XL_ResetStateCache uses this to decide
// which character settings may be assumed at the start of a page.
bool IsPageImposedByNup(const RenderPdev* pdev) {
  BYTE nup = PdevOemdev(pdev).nNup;
  return PdevOemdev(pdev).bNup != 0 && (nup < 7 || nup > 9);
}

}  // namespace

// ---- Primitives -----------------------------------------------------------

BOOL XL_WriteAttrId(RenderPdev* pdev, BYTE id, BOOL attribute) {
  // The same two-byte form serves an attribute id and a plain ubyte value; the flag picks the tag.
  BYTE b[2] = {attribute ? BYTE{kTagAttrUByte} : BYTE{kTagUByte}, id};
  return Emit(pdev, b, 2);
}

// Writes a bare value without an attribute id. The caller must follow it with the id, or the value
// has no meaning in the stream.
BOOL XL_WriteUInt16(RenderPdev* pdev, WORD v) { return XLOut(pdev).Byte(kTagUInt16).U16(v).Send(); }

BOOL XL_WriteUInt16XY(RenderPdev* pdev, WORD x, WORD y) {
  return XLOut(pdev).Byte(kTagUInt16XY).U16(x).U16(y).Send();
}

// Both numbers are sent as the raw four bytes of the float, low byte first. XL_SetCharScale and
// XL_SetCharShear add the attribute and the operator.
BOOL XL_WriteReal32XY(RenderPdev* pdev, FLOAT x, FLOAT y) {
  return XLOut(pdev).Byte(kTagReal32XY).Real(x).Real(y).Send();
}

// Sends tag, 16-bit count and then the bytes, without an attribute id. An empty array is valid and
// sends just the header, in which case the pointer may be null.
BOOL XL_WriteUByteArray(RenderPdev* pdev, const BYTE* bytes, DWORD n) {
  if (!FitsU16(n) || (n && !bytes)) return Invalid();
  XLOut(pdev).Byte(kTagUByteArray).Byte(kTagUInt16).U16(static_cast<WORD>(n)).Send();
  if (n) Emit(pdev, bytes, n);
  return XL_OutputIntact(pdev);
}

BOOL XL_WriteUInt16Array(RenderPdev* pdev, const WORD* values, DWORD n) {
  if (n && !values) return Invalid();
  return WriteWordArray(pdev, kTagUInt16Array, values, n);
}

// The signed values keep their bit pattern, so -1 goes out as FF FF; the tag tells the printer to
// read them as signed.
BOOL XL_WriteSInt16Array(RenderPdev* pdev, const SHORT* values, DWORD n) {
  if (n && !values) return Invalid();
  return WriteWordArray(pdev, kTagSInt16Array, reinterpret_cast<const WORD*>(values), n);
}

// Goes through XLOut::Op, so a clip operator or PopGS sent this way also updates the cache.
BOOL XL_WriteOperator(RenderPdev* pdev, BYTE op) { return XLOut(pdev).Op(op).Send(); }

// ---- Images and raster patterns ---------------------------------------------

BOOL XL_BeginImage(RenderPdev* pdev, DWORD sourceWidth, DWORD sourceHeight, DWORD depthCode, BYTE colorMapping,
                   const RECTL* destination) {
  bool ok;
  BYTE depth = ColorDepthOf(depthCode, &ok);
  // All arguments are checked before the first byte goes out, because a half-written operator
  // could not be taken back.
  if (!ok || !destination || sourceWidth == 0 || sourceHeight == 0 || !FitsU16(sourceWidth) ||
      !FitsU16(sourceHeight))
    return Invalid();
  // Starts an image of the source size, scaled by the printer to the destination rectangle. Just
  // the size of the rectangle is sent; its position comes from the cursor. XL_ReadImage must
  // follow for the rows and XL_EndImage to close.
  return XLOut(pdev)
      .UByte(colorMapping, kAttrColorMapping)
      .UByte(depth, kAttrColorDepth)
      .UInt16(static_cast<WORD>(sourceWidth), kAttrSourceWidth)
      .UInt16(static_cast<WORD>(sourceHeight), kAttrSourceHeight)
      .UInt16XY(static_cast<WORD>(destination->right - destination->left),
                static_cast<WORD>(destination->bottom - destination->top), kAttrDestinationSize)
      .Op(kOpBeginImage)
      .Send();
}

// Sends one block of rows. The length is that of the data as passed, after any compression, and
// stands directly between the operator and the data.
BOOL XL_ReadImage(RenderPdev* pdev, const BYTE* data, DWORD startLine, DWORD blockHeight, DWORD length,
                  BYTE compressMode) {
  if (blockHeight == 0 || !FitsU16(startLine) || !FitsU16(blockHeight) || (length && !data)) return Invalid();
  XLOut(pdev)
      .UInt16(static_cast<WORD>(startLine), kAttrStartLine)
      .UInt16(static_cast<WORD>(blockHeight), kAttrBlockHeight)
      .UByte(compressMode, kAttrCompressMode)
      .Op(kOpReadImage)
      .DataLength(length, true)
      .Send();
  if (length) Emit(pdev, data, length);
  return XL_OutputIntact(pdev);
}

BOOL XL_EndImage(RenderPdev* pdev) { return XL_WriteOperator(pdev, kOpEndImage); }

// Opens the definition of a pattern; the rows follow through XL_ReadRastPattern. The source size
// is in pattern pixels and the destination size in device units.
BOOL XL_BeginRastPattern(RenderPdev* pdev, SHORT patternId, DWORD sourceWidth, DWORD sourceHeight,
                         DWORD destWidth, DWORD destHeight, DWORD depthCode, BYTE colorMapping) {
  bool ok;
  BYTE depth = ColorDepthOf(depthCode, &ok);
  if (!ok || sourceWidth == 0 || sourceHeight == 0 || !FitsU16(sourceWidth) || !FitsU16(sourceHeight) ||
      !FitsU16(destWidth) || !FitsU16(destHeight))
    return Invalid();
  BOOL r = XLOut(pdev)
               .UByte(colorMapping, kAttrColorMapping)
               .UByte(depth, kAttrColorDepth)
               .UInt16(static_cast<WORD>(sourceWidth), kAttrSourceWidth)
               .UInt16(static_cast<WORD>(sourceHeight), kAttrSourceHeight)
               .UInt16XY(static_cast<WORD>(destWidth), static_cast<WORD>(destHeight), kAttrDestinationSize)
               .SInt16(patternId, kAttrPatternDefineID)
               .UByte(1, kAttrPatternPersistence)
               .Op(kOpBeginRastPattern)
               .Send();
  // The brush slot gets a kind without bytes, so a colour or pattern id remembered earlier no
  // longer matches and the next brush is sent. XL_DrawLeavesInk then judges the pattern by the
  // current patternId.
  Remember(&pdev->xl.brush, kSlotRasterPattern, nullptr, 0);
  return r;
}

// Uses the id currently held in the cache. With nColorPattern set, each pattern pixel covers 4 by
// 4 device units, so an 8 by 8 pattern is drawn as 32 by 32.
BOOL XL_BeginPatternForBrush(RenderPdev* pdev, DWORD width, DWORD height, DWORD depthCode, BYTE colorMapping) {
  DWORD scale = PdevOemdev(pdev).nColorPattern ? 4 : 1;
  return XL_BeginRastPattern(pdev, pdev->xl.patternId, width, height, width * scale, height * scale, depthCode,
                             colorMapping);
}

BOOL XL_ReadRastPattern(RenderPdev* pdev, const BYTE* data, DWORD startLine, DWORD blockHeight, DWORD length,
                        BYTE compressMode) {
  // The length field of a raster pattern block is 16 bits wide.
  if (blockHeight == 0 || !FitsU16(startLine) || !FitsU16(blockHeight) || !FitsU16(length) || (length && !data))
    return Invalid();
  XLOut o(pdev);
  // A compression mode of 0xFE is sent as 3; other modes pass unchanged.
  o.UInt16(static_cast<WORD>(startLine), kAttrStartLine)
      .UInt16(static_cast<WORD>(blockHeight), kAttrBlockHeight)
      .UByte(compressMode == 0xFE ? 3 : compressMode, kAttrCompressMode)
      .Op(kOpReadRastPattern);
  // A length of 300 takes the long form and goes out as 2C 01 00 00; the upper half is 0 because
  // the length was limited to 16 bits above.
  if (length < 256)
    o.Byte(kTagDataLengthByte).Byte(static_cast<BYTE>(length));
  else
    o.Byte(kTagDataLength).U16(static_cast<WORD>(length)).U16(0);
  o.Send();
  if (length) Emit(pdev, data, length);
  return XL_OutputIntact(pdev);
}

// Closes the definition and selects the pattern in one piece. The id must be the one used to begin
// it, as XL_BeginPatternForBrush ensures. The brush slot was already set when the pattern was
// begun.
BOOL XL_SetBrushCurrentPattern(RenderPdev* pdev) {
  return XLOut(pdev)
      .Op(kOpEndRastPattern)
      .SInt16(pdev->xl.patternId, kAttrPatternSelectID)
      .Op(kOpSetBrushSource)
      .Send();
}

// Defines a complete one-bit pattern from rows in memory. It does not select it;
// XL_SetBrushPattern does that.
BOOL XL_WriteRastPattern(RenderPdev* pdev, SHORT patternId, const BYTE* rows, DWORD rowBytes, DWORD width,
                         DWORD height) {
  // Rows are padded to a multiple of 4 bytes. Eight rows of 1 byte become 8 * 4 = 32 bytes. The
  // total must stay below 256 because the length is sent in one byte and the rows are gathered in
  // a 256-byte buffer.
  DWORD padded = (rowBytes + 3) & ~DWORD{3};
  if (!rows || rowBytes == 0 || rowBytes > 252 || height == 0 || height > 255 || padded * height >= 256 ||
      !FitsU16(width) || width == 0)
    return Invalid();
  BYTE dest = PdevOemdev(pdev).nColorPattern ? 32 : 8;
  XLOut(pdev)
      .UByte(1, kAttrColorMapping)
      .UByte(0, kAttrColorDepth)
      .UInt16(static_cast<WORD>(width), kAttrSourceWidth)
      .UInt16(static_cast<WORD>(height), kAttrSourceHeight)
      .UInt16XY(dest, dest, kAttrDestinationSize)
      .SInt16(patternId, kAttrPatternDefineID)
      .UByte(1, kAttrPatternPersistence)
      .Op(kOpBeginRastPattern)
      .Send();
  XLOut(pdev)
      .UInt16(0, kAttrStartLine)
      .UInt16(static_cast<WORD>(height), kAttrBlockHeight)
      .UByte(0, kAttrCompressMode)
      .Op(kOpReadRastPattern)
      .Byte(kTagDataLengthByte)
      .Byte(static_cast<BYTE>(padded * height))
      .Send();
  // The buffer starts zeroed, so the padding after each copied row is already in place.
  BYTE data[256] = {};
  for (DWORD y = 0; y < height; ++y) std::memcpy(data + y * padded, rows + y * rowBytes, rowBytes);
  Emit(pdev, data, padded * height);
  XL_WriteOperator(pdev, kOpEndRastPattern);
  return XL_OutputIntact(pdev);
}

// Selects a pattern defined earlier. The id is stored as two bytes under its own kind, so it
// cannot be mistaken for a colour with the same bytes.
BOOL XL_SetBrushPattern(RenderPdev* pdev, SHORT patternId) {
  BYTE id[2];
  PutLE16(id, static_cast<WORD>(patternId));
  if (IsSame(&pdev->xl.brush, kSlotPattern, id, 2)) return TRUE;
  BOOL r = XLOut(pdev).SInt16(patternId, kAttrPatternSelectID).Op(kOpSetBrushSource).Send();
  Remember(&pdev->xl.brush, kSlotPattern, id, 2);
  return r;
}

// ---- Colour, brush, pen and line --------------------------------------------

BOOL XL_RememberBrush(RenderPdev* pdev, BYTE kind, const BYTE* bytes, DWORD length) {
  return Remember(&pdev->xl.brush, kind, bytes, length);
}
// Lets other code skip a brush that is already set. Code that sends the brush operator itself must
// call XL_RememberBrush afterwards, or later comparisons run against an old value.
bool XL_IsSameBrush(const RenderPdev* pdev, BYTE kind, const BYTE* bytes, DWORD length) {
  return IsSame(&pdev->xl.brush, kind, bytes, length);
}
// Updates just the slot. The flag penIsWhite is separate, and XL_SetPenColor sets it together with
// the slot.
BOOL XL_RememberPen(RenderPdev* pdev, BYTE kind, const BYTE* bytes, DWORD length) {
  return Remember(&pdev->xl.pen, kind, bytes, length);
}
bool XL_IsSamePen(const RenderPdev* pdev, BYTE kind, const BYTE* bytes, DWORD length) {
  return IsSame(&pdev->xl.pen, kind, bytes, length);
}
BOOL XL_RememberLineDash(RenderPdev* pdev, BYTE kind, const BYTE* bytes, DWORD length) {
  return Remember(&pdev->xl.lineDash, kind, bytes, length);
}
bool XL_IsSameLineDash(const RenderPdev* pdev, BYTE kind, const BYTE* bytes, DWORD length) {
  return IsSame(&pdev->xl.lineDash, kind, bytes, length);
}

BOOL XL_RememberColorSpace(RenderPdev* pdev, BYTE form, BYTE space, const BYTE* palette, DWORD length) {
  XLColorSpaceSlot& s = pdev->xl.colorSpace;
  // Both this test and the allocation come before any change, so a failure leaves the previous
  // colour space remembered.
  if (length > 0xFFFF) return FALSE;
  BYTE* copy = nullptr;
  if (palette && length) {
    copy = static_cast<BYTE*>(std::malloc(length));
    if (!copy) return FALSE;
    std::memcpy(copy, palette, length);
  }
  std::free(s.palette);
  s.palette = copy;
  s.length = copy ? static_cast<WORD>(length) : 0;
  s.form = form;
  s.space = space;
  s.allWhite = 0;
  if (copy) {
    // Grey entries are white at 0xFF, RGB entries at 0xFFFFFF: either way
    // every byte is 0xFF.
    bool white = true;
    // Stops at the first byte that is not 0xFF. A colour space without a palette is not called
    // white.
    for (DWORD i = 0; i < length && white; ++i) white = copy[i] == 0xFF;
    s.allWhite = white ? 1 : 0;
  }
  return TRUE;
}

bool XL_IsSameColorSpace(const RenderPdev* pdev, BYTE form, BYTE space, const BYTE* palette, DWORD length) {
  const XLColorSpaceSlot& s = pdev->xl.colorSpace;
  if (s.form != form || s.space != space) return false;
  // A plain colour space is fully described by its number, so there is no palette to compare. An
  // unknown form falls through to false.
  if (form == kColorSpacePlain) return true;
  if (form != kColorSpacePalette) return false;
  return s.length == length && (length == 0 || (s.palette && palette && std::memcmp(s.palette, palette, length) == 0));
}

// Frees the palette copy and makes the next XL_SetColorSpace send its operator.
// ForgetGraphicsState calls this after PopGS and at a reset.
void XL_ForgetColorSpace(RenderPdev* pdev) {
  XLColorSpaceSlot& s = pdev->xl.colorSpace;
  std::free(s.palette);
  s.palette = nullptr;
  s.length = 0;
  s.form = kColorSpaceUnknown;
  s.space = 0;
  s.allWhite = 0;
}

BOOL XL_SetColorSpace(RenderPdev* pdev, BYTE space, const BYTE* palette, DWORD paletteLength) {
  // With a palette three pieces make one operator: colour space and palette depth, then the byte
  // array, then the attribute id of the array with the operator. Nothing else may be written
  // between them.
  if (palette) {
    if (!IsPaletteLength(space, paletteLength)) return Invalid();
    if (XL_IsSameColorSpace(pdev, kColorSpacePalette, space, palette, paletteLength)) return TRUE;
    XLOut(pdev).UByte(space, kAttrColorSpace).UByte(2, kAttrPaletteDepth).Send();
    XL_WriteUByteArray(pdev, palette, paletteLength);
    XLOut(pdev).Attr(kAttrPaletteData).Op(kOpSetColorSpace).Send();
    XL_RememberColorSpace(pdev, kColorSpacePalette, space, palette, paletteLength);
    return XL_OutputIntact(pdev);
  }
  // The form is part of the comparison, so changing from a palette to the same space without one
  // is sent.
  if (XL_IsSameColorSpace(pdev, kColorSpacePlain, space, nullptr, 0)) return TRUE;
  BOOL r = XLOut(pdev).UByte(space, kAttrColorSpace).Op(kOpSetColorSpace).Send();
  XL_RememberColorSpace(pdev, kColorSpacePlain, space, nullptr, 0);
  return r;
}

// Sets a null, grey or RGB pen and skips the write when the same pen is in force. In a monochrome
// job one byte of color is read, otherwise three.
BOOL XL_SetPenColor(RenderPdev* pdev, const BYTE* color, BOOL null) {
  if (null) {
    if (XL_IsSamePen(pdev, kSlotNull, nullptr, 0)) return TRUE;
    BOOL r = XLOut(pdev).UByte(0, kAttrNullPen).Op(kOpSetPenSource).Send();
    XL_RememberPen(pdev, kSlotNull, nullptr, 0);
    // A null pen is recognised as blank by its slot kind, so the white flag is cleared.
    pdev->xl.penIsWhite = 0;
    return r;
  }
  if (!color) return Invalid();
  if (IsMonochromeJob(PdevOemdev(pdev))) {
    if (XL_IsSamePen(pdev, kSlotValue, color, 1)) return TRUE;
    BOOL r = XLOut(pdev).UByte(color[0], kAttrGrayLevel).Op(kOpSetPenSource).Send();
    XL_RememberPen(pdev, kSlotValue, color, 1);
    // Kept beside the slot so that XL_DrawLeavesInk can tell that a white pen leaves nothing on
    // the paper.
    pdev->xl.penIsWhite = color[0] == 255;
    return r;
  }
  if (XL_IsSamePen(pdev, kSlotRgb, color, 3)) return TRUE;
  BOOL r = XLOut(pdev)
               .Byte(kTagUByteArray).Byte(kTagUInt16).U16(3).Byte(color[0]).Byte(color[1]).Byte(color[2])
               .Attr(kAttrRGBColor)
               .Op(kOpSetPenSource)
               .Send();
  XL_RememberPen(pdev, kSlotRgb, color, 3);
  pdev->xl.penIsWhite = color[0] == 255 && color[1] == 255 && color[2] == 255;
  return r;
}

// The cached width is a signed SHORT, so it is compared as a WORD to keep widths above 32,767 from
// looking different.
BOOL XL_SetPenWidth(RenderPdev* pdev, WORD width) {
  if (static_cast<WORD>(pdev->xl.penWidth) == width) return TRUE;
  BOOL r = XLOut(pdev).UInt16(width, kAttrPenWidth).Op(kOpSetPenWidth).Send();
  pdev->xl.penWidth = static_cast<SHORT>(width);
  return r;
}

// A count of -1 asks for a solid line; a missing array or another count below 1 changes nothing
// and still succeeds.
BOOL XL_SetLineDash(RenderPdev* pdev, const WORD* values, INT count) {
  if (count == -1) {
    if (XL_IsSameLineDash(pdev, kSlotNull, nullptr, 0)) return TRUE;
    BOOL r = XLOut(pdev).UByte(0, kAttrSolidLine).Op(kOpSetLineDash).Send();
    XL_RememberLineDash(pdev, kSlotNull, nullptr, 0);
    return r;
  }
  if (!values || count <= 0) return TRUE;  // no dash given: nothing to send
  // Two bytes per value must fit the slot's 16-bit length: 32,767 values make 65,534 bytes.
  if (count > 0x7FFF) return Invalid();
  BYTE bytes[2 * 0x7FFF];
  // The comparison uses the byte form because the slots store bytes, while the array itself is
  // sent from the original values.
  for (INT i = 0; i < count; ++i) PutLE16(bytes + 2 * i, values[i]);
  DWORD n = 2 * static_cast<DWORD>(count);
  if (XL_IsSameLineDash(pdev, kSlotValue, bytes, n)) return TRUE;
  XL_WriteUInt16Array(pdev, values, static_cast<DWORD>(count));
  XLOut(pdev).Attr(kAttrLineDashStyle).UInt16(0, kAttrDashOffset).Op(kOpSetLineDash).Send();
  XL_RememberLineDash(pdev, kSlotValue, bytes, n);
  return XL_OutputIntact(pdev);
}

// An explicit array, or a count other than 0, takes precedence over the style. Styles 1 to 4 use
// the built-in patterns and the rest give a solid line.
BOOL XL_SetPenDashStyle(RenderPdev* pdev, DWORD style, const WORD* values, INT count) {
  if (values || count != 0) return XL_SetLineDash(pdev, values, count);
  static const WORD kDash[] = {60, 30};
  static const WORD kDot[] = {15, 30};
  static const WORD kDashDot[] = {15, 30, 60, 30};
  static const WORD kDashDotDot[] = {60, 30, 15, 30, 15, 30};
  const WORD* pattern = nullptr;
  INT n = 0;
  switch (style) {
    case 1: pattern = kDash; n = 2; break;
    case 2: pattern = kDot; n = 2; break;
    case 3: pattern = kDashDot; n = 4; break;
    case 4: pattern = kDashDotDot; n = 6; break;
    default: return XL_SetLineDash(pdev, nullptr, -1);
  }
  // Lengths are in 1/600 inch, scaled to the horizontal resolution.
  DWORD a = pdev->device.resolutionH * 100 / 600;
  WORD scaled[6];
  for (INT i = 0; i < n; ++i) scaled[i] = static_cast<WORD>(a * pattern[i] / 100);
  return XL_SetLineDash(pdev, scaled, n);
}

BOOL XL_SetFillMode(RenderPdev* pdev, BYTE mode) {
  if (pdev->xl.fillMode == mode) return TRUE;
  BOOL r = XLOut(pdev).UByte(mode, kAttrFillMode).Op(kOpSetFillMode).Send();
  pdev->xl.fillMode = mode;
  return r;
}

// Sends without looking at the cache or changing it, as do XL_SetSourceTxMode and XL_SetROP.
// XL_SelectRop3 does the bookkeeping, and code that calls these directly leaves the cached value
// behind.
BOOL XL_SetPaintTxMode(RenderPdev* pdev, BYTE mode) {
  return XLOut(pdev).UByte(mode, kAttrTxMode).Op(kOpSetPaintTxMode).Send();
}

BOOL XL_SetSourceTxMode(RenderPdev* pdev, BYTE mode) {
  return XLOut(pdev).UByte(mode, kAttrTxMode).Op(kOpSetSourceTxMode).Send();
}

BOOL XL_SetROP(RenderPdev* pdev, BYTE rop3) { return XLOut(pdev).UByte(rop3, kAttrROP3).Op(kOpSetROP).Send(); }

// Brings both transparency modes to 0 and then sets the raster operation, each sent only if the
// cache holds something else. After a PopGS all three count as unknown.
BOOL XL_SelectRop3(RenderPdev* pdev, DWORD rop3) {
  if (pdev->xl.paintTxMode != 0) {
    XL_SetPaintTxMode(pdev, 0);
    pdev->xl.paintTxMode = 0;
  }
  if (pdev->xl.sourceTxMode != 0) {
    XL_SetSourceTxMode(pdev, 0);
    pdev->xl.sourceTxMode = 0;
  }
  if (pdev->xl.rop3 != rop3) {
    XL_SetROP(pdev, static_cast<BYTE>(rop3));
    pdev->xl.rop3 = rop3;
  }
  return XL_OutputIntact(pdev);
}

// ---- Paths ---------------------------------------------------------------------

BOOL XL_NewPath(RenderPdev* pdev) { return XL_WriteOperator(pdev, kOpNewPath); }

// The ink mark is made from the brush and pen in force now, not from those at the later paint
// call.
BOOL XL_CloseSubPath(RenderPdev* pdev) {
  MarkInk(pdev, kInkCloseSubPath);
  return XL_WriteOperator(pdev, kOpCloseSubPath);
}

BOOL XL_PaintPath(RenderPdev* pdev) {
  MarkInk(pdev, kInkPaintPath);
  return XL_WriteOperator(pdev, kOpPaintPath);
}

BOOL XL_SetCursor(RenderPdev* pdev, LONG x, LONG y) {
  if (x >= -32768 && y >= -32768)
    return XLOut(pdev).SInt16XY(static_cast<SHORT>(x), static_cast<SHORT>(y), kAttrPoint).Op(kOpSetCursor).Send();
  // A coordinate below -32,768 does not fit a sint16, so the move is split into an absolute and a
  // relative step. For (-40000, 100) the cursor goes to (-32768, 0) and then moves by (-7232,
  // 100). Two steps reach down to -65,536.
  LONG x0 = x < -32768 ? -32768 : 0;
  LONG y0 = y < -32768 ? -32768 : 0;
  XLOut(pdev).SInt16XY(static_cast<SHORT>(x0), static_cast<SHORT>(y0), kAttrPoint).Op(kOpSetCursor).Send();
  XLOut(pdev)
      .SInt16XY(static_cast<SHORT>(x - x0), static_cast<SHORT>(y - y0), kAttrPoint)
      .Op(kOpSetCursorRel)
      .Send();
  return XL_OutputIntact(pdev);
}

namespace {

// Points as sint16 pairs, x then y, little-endian, in chunks.
void EmitPoints16(RenderPdev* pdev, const XLPoint16* points, DWORD count) {
  // Holds 128 points of four bytes, so long paths go out in several writes without an allocation.
  BYTE chunk[512];
  DWORD i = 0;
  while (i < count) {
    DWORD k = 0;
    for (; k < sizeof(chunk) / 4 && i < count; ++k, ++i) {
      PutLE16(chunk + 4 * k, static_cast<WORD>(points[i].x));
      PutLE16(chunk + 4 * k + 2, static_cast<WORD>(points[i].y));
    }
    Emit(pdev, chunk, 4 * k);
  }
}

// Points as sbyte pairs: the low bytes of the deltas.
void EmitPoints8(RenderPdev* pdev, const XLPoint16* points, DWORD count) {
  // Holds 256 points of two bytes. The caller must choose this form only for deltas from -128 to
  // 127, since the upper byte of each is dropped.
  BYTE chunk[512];
  DWORD i = 0;
  while (i < count) {
    DWORD k = 0;
    for (; k < sizeof(chunk) / 2 && i < count; ++k, ++i) {
      chunk[2 * k] = static_cast<BYTE>(points[i].x);
      chunk[2 * k + 1] = static_cast<BYTE>(points[i].y);
    }
    Emit(pdev, chunk, 2 * k);
  }
}

// The header gives the number of points, and the points follow as embedded data. With 63 points
// the data has 252 bytes and a one-byte length; 64 points make 256 and need the long form.
BOOL WriteAbsolutePath(RenderPdev* pdev, DWORD count, const XLPoint16* points, BYTE op) {
  if (!FitsU16(count) || count == 0) return Invalid();
  XLOut(pdev)
      .UInt16(static_cast<WORD>(count), kAttrNumberOfPoints)
      .UByte(3, kAttrPointType)
      .Op(op)
      .DataLength(4 * count, count < 64)
      .Send();
  EmitPoints16(pdev, points, count);
  return XL_OutputIntact(pdev);
}

BOOL WriteRelativePath(RenderPdev* pdev, DWORD count, const XLPoint16* points, BYTE pointType, BYTE op) {
  if (!FitsU16(count) || count == 0 || (pointType != 1 && pointType != 3)) return Invalid();
  // Point type 3 has 4 bytes per point and type 1 has 2, so the one-byte length reaches up to 63
  // or 127 points.
  DWORD perPoint = pointType == 3 ? 4 : 2;
  DWORD oneByteBelow = pointType == 3 ? 64 : 128;
  XLOut(pdev)
      .UInt16(static_cast<WORD>(count), kAttrNumberOfPoints)
      .UByte(pointType, kAttrPointType)
      .Op(op)
      .DataLength(perPoint * count, count < oneByteBelow)
      .Send();
  if (pointType == 3)
    EmitPoints16(pdev, points, count);
  else
    EmitPoints8(pdev, points, count);
  return XL_OutputIntact(pdev);
}

}  // namespace

BOOL XL_LinePath(RenderPdev* pdev, DWORD count, const XLPoint16* points) {
  MarkInk(pdev, kInkLinePath);
  // No points means there is nothing to send and counts as success, while an array with a count of
  // 0 is refused.
  if (!points) return TRUE;
  if (count == 0) return Invalid();
  // A single point is sent as an end point attribute inside the operator, which saves the embedded
  // data.
  if (count < 2)
    return XLOut(pdev).SInt16XY(points[0].x, points[0].y, kAttrEndPoint).Op(kOpLinePath).Send();
  return WriteAbsolutePath(pdev, count, points, kOpLinePath);
}

BOOL XL_BezierPath(RenderPdev* pdev, DWORD count, const XLPoint16* points) {
  MarkInk(pdev, kInkBezierPath);
  if (!points) return TRUE;
  return WriteAbsolutePath(pdev, count, points, kOpBezierPath);
}

// Each point is a delta and not a position. The point type decides between byte and 16-bit deltas
// and must suit the largest of them.
BOOL XL_LineRelPath(RenderPdev* pdev, DWORD count, const XLPoint16* points, BYTE pointType) {
  MarkInk(pdev, kInkLineRelPath);
  if (!points) return TRUE;
  if (count == 0) return Invalid();
  return WriteRelativePath(pdev, count < 2 ? 1 : count, points, pointType, kOpLineRelPath);
}

BOOL XL_BezierRelPath(RenderPdev* pdev, DWORD count, const XLPoint16* points, BYTE pointType) {
  MarkInk(pdev, kInkBezierRelPath);
  if (!points) return TRUE;
  return WriteRelativePath(pdev, count, points, pointType, kOpBezierRelPath);
}

BOOL XL_RectanglePath(RenderPdev* pdev, SHORT left, SHORT top, SHORT right, SHORT bottom) {
  MarkInk(pdev, kInkRectanglePath);
  return XLOut(pdev).SInt16Box(left, top, right, bottom, kAttrBoundingBox).Op(kOpRectanglePath).Send();
}

// For coordinates above the signed range. Unlike XL_RectanglePath it does not touch the ink marks.
BOOL XL_RectanglePathU16(RenderPdev* pdev, WORD left, WORD top, WORD right, WORD bottom) {
  return XLOut(pdev).UInt16Box(left, top, right, bottom, kAttrBoundingBox).Op(kOpRectanglePath).Send();
}

// Paints the rectangle at once with the current brush and pen, with no separate path and paint
// call.
BOOL XL_Rectangle(RenderPdev* pdev, SHORT left, SHORT top, SHORT right, SHORT bottom) {
  MarkInk(pdev, kInkRectangle);
  return XLOut(pdev).SInt16Box(left, top, right, bottom, kAttrBoundingBox).Op(kOpRectangle).Send();
}

// ---- Clip ----------------------------------------------------------------------

BOOL XL_SetClipMode(RenderPdev* pdev, BYTE mode) {
  // The mode stays valid across clip operators and is forgotten on PopGS.
  if (pdev->xl.clipMode == mode) return TRUE;
  BOOL r = XLOut(pdev).UByte(mode, kAttrClipMode).Op(kOpSetClipMode).Send();
  pdev->xl.clipMode = mode;
  return r;
}

// Intersects the clip with the current path. The operator also drops the cached clip path, because
// the clip in force is no longer that path alone.
BOOL XL_SetClipIntersect(RenderPdev* pdev) {
  return XLOut(pdev).UByte(0, kAttrClipRegion).Op(kOpSetClipIntersect).Send();
}

BOOL XL_SetClipRectangle(RenderPdev* pdev, SHORT left, SHORT top, SHORT right, SHORT bottom) {
  return XLOut(pdev)
      .SInt16Box(left, top, right, bottom, kAttrBoundingBox)
      .UByte(0, kAttrClipRegion)
      .Op(kOpSetClipRectangle)
      .Send();
}

// ---- Text and fonts ------------------------------------------------------------

BOOL XL_SetFont(RenderPdev* pdev, const XLFontRecord* font) {
  if (!font) return Invalid();
  // The name field need not end with a zero, so its length is bounded by the field size.
  DWORD len = static_cast<DWORD>(strnlen(font->name, sizeof(font->name)));
  XL_WriteUByteArray(pdev, reinterpret_cast<const BYTE*>(font->name), len);
  // Completes the array written just before with its attribute id, then adds size and symbol set.
  // The cached font name and selection are neither read nor changed here; that is left to the
  // caller.
  XLOut(pdev)
      .Attr(kAttrFontName)
      .UInt16(font->charSize, kAttrCharSize)
      .UInt16(font->symbolSet, kAttrSymbolSet)
      .Op(kOpSetFont)
      .Send();
  return XL_OutputIntact(pdev);
}

BOOL XL_Text(RenderPdev* pdev, BOOL sixteenBit, DWORD blankFlags, const void* chars, DWORD count,
             const SHORT* xAdvances, const SHORT* yAdvances) {
  if (!FitsU16(count) || (count && !chars)) return Invalid();
  // The text is scanned for visible characters only until the mark is set once, so later strings
  // cost nothing extra. A white brush leaves no mark.
  if (StopBlankPaper(pdev) && !(pdev->inkMarks & kInkText) && !pdev->ignoreInk &&
      TextHasInk(sixteenBit, (blankFlags & kTextGlyphIndex) != 0, (blankFlags & kTextDoubleByteBlank) != 0, chars,
                 count) &&
      !pdev->brushIsWhite)
    pdev->inkMarks |= kInkText;
  if (sixteenBit)
    XL_WriteUInt16Array(pdev, static_cast<const WORD*>(chars), count);
  else
    XL_WriteUByteArray(pdev, static_cast<const BYTE*>(chars), count);
  XLOut(pdev).Attr(kAttrTextData).Send();
  // Spacing applies between characters, so a single character goes without it. An array of zeros
  // is left out too, which shortens the stream. Each array given must hold count entries.
  if (count > 1) {
    auto anyNonZero = [count](const SHORT* v) {
      if (!v) return false;
      for (DWORD i = 0; i < count; ++i)
        if (v[i]) return true;
      return false;
    };
    if (anyNonZero(xAdvances)) {
      XL_WriteSInt16Array(pdev, xAdvances, count);
      XLOut(pdev).Attr(kAttrXSpacingData).Send();
    }
    if (anyNonZero(yAdvances)) {
      XL_WriteSInt16Array(pdev, yAdvances, count);
      XLOut(pdev).Attr(kAttrYSpacingData).Send();
    }
  }
  XL_WriteOperator(pdev, kOpText);
  return XL_OutputIntact(pdev);
}

// Angle requests should come after XL_SetCharScale, which marks the angle as unknown and so causes
// it to be sent again.
BOOL XL_SetCharAngle(RenderPdev* pdev, SHORT angle) {
  BOOL r = TRUE;
  if (pdev->xl.charAngle != angle) r = XLOut(pdev).SInt16(angle, kAttrCharAngle).Op(kOpSetCharAngle).Send();
  pdev->xl.charAngle = angle;
  return r;
}

BOOL XL_SetCharScale(RenderPdev* pdev, FLOAT x, FLOAT y) {
  // Compared exactly, as the cache holds the very values sent. The marker -1 set by
  // ForgetGraphicsState makes a normal scale count as changed.
  if (pdev->xl.charScaleX == x && pdev->xl.charScaleY == y) return TRUE;
  XL_WriteReal32XY(pdev, x, y);
  XLOut(pdev).Attr(kAttrCharScale).Op(kOpSetCharScale).Send();
  pdev->xl.charScaleX = x;
  pdev->xl.charScaleY = y;
  pdev->xl.charAngle = -1;  // the angle must be sent again
  return XL_OutputIntact(pdev);
}

BOOL XL_SetCharShear(RenderPdev* pdev, FLOAT x, FLOAT y) {
  if (pdev->xl.charShearX == x && pdev->xl.charShearY == y) return TRUE;
  XL_WriteReal32XY(pdev, x, y);
  XLOut(pdev).Attr(kAttrCharShear).Op(kOpSetCharShear).Send();
  pdev->xl.charShearX = x;
  pdev->xl.charShearY = y;
  return XL_OutputIntact(pdev);
}

BOOL XL_SetCharBoldValue(RenderPdev* pdev, FLOAT v) {
  if (pdev->xl.charBoldValue == v) return TRUE;
  BOOL r = XLOut(pdev).Byte(kTagReal32).Real(v).Attr(kAttrCharBoldValue).Op(kOpSetCharBoldValue).Send();
  pdev->xl.charBoldValue = v;
  return r;
}

// Sends one piece of a font header. The length is always written in the four-byte form, even for
// short pieces.
BOOL XL_ReadFontHeader(RenderPdev* pdev, const BYTE* bytes, WORD length) {
  if (length && !bytes) return Invalid();
  XLOut(pdev).UInt16(length, kAttrFontHeaderLength).Op(kOpReadFontHeader).DataLength(length, false).Send();
  if (length) Emit(pdev, bytes, length);
  return XL_OutputIntact(pdev);
}

namespace {

// The glyph headers are in big-endian order, the order of font data, while the XL values around
// them are little-endian.
void PutBE16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v >> 8);
  p[1] = static_cast<BYTE>(v);
}

DWORD LE32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (DWORD{p[3]} << 24); }

}  // namespace

// Downloads one glyph: a bitmap described by glyph, or outline data described by metrics. The
// first call opens the character download, later calls add to it, and XL_EndChar closes it. The
// font name is used only by the call that opens, so a change of font needs XL_EndChar first.
BOOL XL_ReadChar(RenderPdev* pdev, const char* fontName, const BYTE* data, DWORD length, WORD charCode,
                 const BYTE* metrics, const XLGlyphHeader* glyph, BOOL bitmap) {
  // Check everything before the first byte goes out.
  if (!fontName || (length && !data) || length > 0xFFFFFFFFu - 10) return Invalid();
  DWORD rowBytes = 0, pad = 0;
  if (bitmap) {
    if (!glyph || glyph->drawnWidth > glyph->width) return Invalid();
    // A printer takes exactly ceil(width / 8) bytes for each row of the
    // declared width: rows of the drawn width are padded with zero bytes up
    // to that (for a declared width that is a multiple of 8 this is
    // (declared - drawn) / 8 bytes).
    const DWORD declaredBytes = (glyph->width + 7u) / 8u;
    if (glyph->drawnWidth != glyph->width) {
      rowBytes = (glyph->drawnWidth + 7u) / 8u;
      pad = declaredBytes - rowBytes;
    }
    // For a declared width of 24, a drawn width of 13 and 10 rows, a row has 2 bytes plus 1 of
    // padding. Length must then be 30, the padded size, although just 20 bytes are read from data.
    if (DWORD{glyph->height} * declaredBytes != length) return Invalid();
  } else {
    if (!metrics || length + 8 > 0xFFFF) return Invalid();  // the header's size field is 16 bits
  }

  pdev->fontBytesSent += 3;
  // The flag is set after BeginChar has gone out, so Emit does not count the name and that
  // operator among the font bytes.
  if (!pdev->charDownloadOpen) {
    DWORD nameLen = static_cast<DWORD>(strnlen(fontName, 255));
    XL_WriteUByteArray(pdev, reinterpret_cast<const BYTE*>(fontName), nameLen);
    XLOut(pdev).Attr(kAttrFontName).Op(kOpBeginChar).Send();
    pdev->charDownloadOpen = 1;
  }
  BYTE header[10];
  if (bitmap) {
    // The announced size covers the 10-byte glyph header and the padded rows, so exactly that many
    // bytes must follow.
    XLOut(pdev)
        .UInt16(charCode, kAttrCharCode)
        .UInt32(length + 10, kAttrCharDataSize)
        .Op(kOpReadChar)
        .DataLength(length + 10, true)
        .Send();
    header[0] = 0;
    header[1] = 0;
    PutBE16(header + 2, static_cast<WORD>(glyph->left));
    PutBE16(header + 4, static_cast<WORD>(glyph->top));
    PutBE16(header + 6, glyph->width);
    PutBE16(header + 8, glyph->height);
    Emit(pdev, header, 10);
    if (glyph->drawnWidth != glyph->width) {
      BYTE row[8192];  // ceil(65535 / 8) bytes at most
      // The buffer is cleared once, and each row overwrites the same first rowBytes bytes, so the
      // padding behind them stays zero.
      std::memset(row, 0, sizeof(row));
      const BYTE* src = data;
      for (DWORD y = 0; y < glyph->height; ++y) {
        std::memcpy(row, src, rowBytes);
        src += rowBytes;
        Emit(pdev, row, rowBytes + pad);
      }
    } else if (length) {
      Emit(pdev, data, length);
    }
    return XL_OutputIntact(pdev);
  }
  // Bytes 4 to 11 of the metrics decide how the glyph is labelled: if any of them is set, the
  // character code is replaced by 0xFFFF. At least 14 bytes must be readable, since the glyph
  // index lies at offset 12.
  DWORD second = LE32(metrics + 4), third = LE32(metrics + 8);
  if (second || third) charCode = 0xFFFF;
  XLOut(pdev)
      .UInt16(charCode, kAttrCharCode)
      .UInt32(length + 10, kAttrCharDataSize)
      .Op(kOpReadChar)
      .DataLength(length + 10, false)
      .Send();
  header[0] = 1;
  header[1] = 1;
  // The size field counts itself and what follows: the 10 header bytes less the first two, plus
  // the data. For 100 bytes of data it is 108.
  PutBE16(header + 2, static_cast<WORD>(length + 8));
  std::memcpy(header + 4, metrics, 4);
  // Read low byte first from the metrics and written high byte first into the header. When the
  // second metrics word is set, index 0 is sent instead.
  WORD glyphIndex = second == 0 ? static_cast<WORD>(metrics[12] | (metrics[13] << 8)) : 0;
  PutBE16(header + 8, glyphIndex);
  Emit(pdev, header, 10);
  if (length) Emit(pdev, data, length);
  return XL_OutputIntact(pdev);
}

BOOL XL_EndChar(RenderPdev* pdev) {
  // May be called without an open download, so callers need not track whether a glyph was sent.
  // The flag is cleared after the operator, so that byte still counts as font data.
  if (!pdev->charDownloadOpen) return TRUE;
  BOOL r = XL_WriteOperator(pdev, kOpEndChar);
  pdev->charDownloadOpen = 0;
  return r;
}

BOOL XL_RemoveFont(RenderPdev* pdev, const char* fontName) {
  if (!fontName) return Invalid();
  DWORD len = static_cast<DWORD>(strnlen(fontName, 255));
  XL_WriteUByteArray(pdev, reinterpret_cast<const BYTE*>(fontName), len);
  XLOut(pdev).Attr(kAttrFontName).Op(kOpRemoveFont).Send();
  return XL_OutputIntact(pdev);
}

// ---- Support operations ----------------------------------------------------------

bool XL_DrawLeavesInk(const RenderPdev* pdev) {
  // With ignoreInk set, drawing is not counted as ink whatever the brush and pen are.
  if (pdev->ignoreInk) return false;
  const XLStateCache& c = pdev->xl;
  // The white brush flag lives in the device and the white pen flag in the cache; either counts
  // like a null source.
  bool brushBlank = c.brush.kind == kSlotNull || pdev->brushIsWhite;
  bool penBlank = c.pen.kind == kSlotNull || c.penIsWhite;
  // An unknown brush or pen does not count as ink by itself; the other one must be known to show.
  // An unknown brush with a black pen gives true.
  if (c.brush.kind == kSlotUnknown && (c.pen.kind == kSlotUnknown || penBlank)) return false;
  if (c.pen.kind == kSlotUnknown && brushBlank) return false;
  if (brushBlank && penBlank) return false;
  // What remains below is a pattern brush with a blank pen, where the answer depends on the
  // pattern itself.
  if ((c.brush.kind != kSlotPattern && c.brush.kind != kSlotRasterPattern) || !penBlank) return true;
  // Looks for the current pattern among those recorded as blank; a pattern not in the list is
  // taken to leave ink.
  for (DWORD i = 0; i < c.blankPatternCount && c.blankPatterns; ++i)
    if (c.blankPatterns[i] == c.patternId) return false;
  return true;
}

bool TextHasInk(BOOL sixteenBit, BOOL glyphIndex, BOOL doubleByteBlank, const void* chars, DWORD count) {
  // Glyph indexes do not reveal which glyph is a blank, so such text is taken to have ink.
  if (glyphIndex) return true;
  if (!chars) return false;
  if (sixteenBit) {
    const WORD* c = static_cast<const WORD*>(chars);
    for (DWORD i = 0; i < count; ++i) {
      WORD v = c[i];
      // Only carriage return and space are blank here, whereas the byte form below also skips 9 to
      // 12. With doubleByteBlank, the Shift-JIS wide space 0x8140 counts as blank too. Empty text
      // has no ink.
      if (v == 13 || v == 32) continue;
      if (doubleByteBlank && (v == 0x8140 || v == 0x0D0A)) continue;
      return true;
    }
    return false;
  }
  const BYTE* c = static_cast<const BYTE*>(chars);
  for (DWORD i = 0; i < count; ++i)
    if (!((c[i] >= 9 && c[i] <= 13) || c[i] == 32)) return true;
  return false;
}

// Binary raster operations count from 1, so 13, the plain copy, reads entry 12 and gives
// 0x00F00021. Values outside 1 to 16 give 0xFFFFFFFF.
DWORD Rop2ToRop3(DWORD rop2) {
  static const DWORD kRop3[16] = {
      0x00000042, 0x000500A9, 0x000A0329, 0x000F0001, 0x00500325, 0x00550009, 0x005A0049, 0x005F00E9,
      0x00A000C9, 0x00A50065, 0x00AA0029, 0x00AF0229, 0x00F00021, 0x00F50225, 0x00FA0089, 0x00FF0062,
  };
  if (rop2 < 1 || rop2 > 16) return 0xFFFFFFFF;
  return kRop3[rop2 - 1];
}

LONG IntHypot(LONG a, LONG b) {
  // Widened before the sign change, because the most negative LONG has no positive counterpart in
  // its own type.
  long long x = a < 0 ? -static_cast<long long>(a) : a;
  long long y = b < 0 ? -static_cast<long long>(b) : b;
  if (y == 0) return static_cast<LONG>(x);
  if (x == 0) return static_cast<LONG>(y);
  // The smallest r not below the larger component with r*r >= a*a + b*b.
  unsigned __int128 sum = static_cast<unsigned __int128>(x * x) + static_cast<unsigned __int128>(y * y);
  // The floating-point root is an estimate, and the loops after it settle the exact integer. For 3
  // and 4 the result is 5; for 1 and 1 the estimate 1 is raised to 2, as the result is rounded up.
  long long r = static_cast<long long>(std::sqrt(static_cast<double>(sum)));
  if (r < std::max(x, y)) r = std::max(x, y);
  while (r > std::max(x, y) && static_cast<unsigned __int128>((r - 1) * (r - 1)) >= sum) --r;
  while (static_cast<unsigned __int128>(r) * static_cast<unsigned __int128>(r) < sum) ++r;
  return static_cast<LONG>(r);
}

// Reverses the byte order: 0x11223344 becomes 0x44332211.
DWORD SwapBytes32(DWORD v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

void XL_ResetStateCache(RenderPdev* pdev) {
  // Done first, while the cache still describes the stream that the removal is written to.
  if (PdevOemdev(pdev).nFontDownLoad == 2) XL_RemoveDownloadedFonts(pdev);
  // Nothing of the graphics state is known to be set, and a new page or
  // stream starts without the clip path of the last one; then what a page
  // starts with.
  ForgetGraphicsState(pdev);
  ForgetClipPath(pdev);
  XLStateCache& c = pdev->xl;
  // These assignments must follow ForgetGraphicsState, which sets the same fields to unknown. With
  // fill mode and clip mode at 0, a request for 0 at the start of a page sends nothing.
  c.fillMode = 0;
  c.pageClipState = 0xFFFF;
  c.clipMode = 0;
  c.patternId = 1;
  c.patternChanged = 1;
  c.patternForeground = 0xFFFFFF;
  c.patternBackground = 0xFFFFFF;
  // On an ordinary page angle, shear and bold value are taken as 0, so asking for 0 sends nothing,
  // while a scale of 1 differs from the cached 0 and is sent. On an imposed page they stay unknown
  // and the first request for each goes out.
  if (!IsPageImposedByNup(pdev)) {
    c.charScaleX = c.charScaleY = c.charShearX = c.charShearY = c.charBoldValue = 0.0f;
    c.charAngle = 0;
  }
  // Pattern numbering starts again at 1, so the old list of blank patterns would wrongly match new
  // patterns with the same ids.
  std::free(c.blankPatterns);
  c.blankPatterns = nullptr;
  c.blankPatternCount = 0;
  c.pageDrawn = 0;
}
