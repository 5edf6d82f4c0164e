// GDI: device contexts, bitmaps, pens, brushes, regions, palettes, paths,
// text through FreeType with fonts found by fontconfig, glyph outlines and
// enhanced metafiles (kept as recorded display lists). Everything draws for
// real into DIB surfaces; any DC or bitmap can be written as a PNG.
#pragma once

#include <functional>
#include <string>

#include "plat/types.h"

// ---------------------------------------------------------------- structures
#pragma pack(push, 1)
typedef struct tagRGBQUAD {
  // Blue sits first in memory, the reverse of a COLORREF, which keeps red in its low byte. Bytes
  // 10 20 30 00 here mean blue 0x10 and red 0x30, but the same four bytes read as a COLORREF give
  // red 0x10, so a cast between the two swaps red and blue.
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;
// Three bytes with no padding, so an array of these matches the pixels of a 24-bit row. The row
// itself is padded to 4 bytes: 5 pixels take 15 bytes and the next row starts at 16, so rows must
// be stepped by stride and not by pixel count.
typedef struct tagRGBTRIPLE {
  BYTE rgbtBlue;
  BYTE rgbtGreen;
  BYTE rgbtRed;
} RGBTRIPLE;
// The packing matters here: bfSize follows a 2-byte field, and natural alignment would push it to
// offset 4 and grow the struct to 16 bytes, so a header read straight from a .bmp file would come
// out shifted.
typedef struct tagBITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  // Counted from the start of the file, not from the end of this header. An 8-bit image with a
  // 40-byte info header and a full colour table has its pixels at 14 + 40 + 256 * 4 = 1078.
  DWORD bfOffBits;
} BITMAPFILEHEADER;
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

typedef struct tagBITMAPINFOHEADER {
  // Set by the caller to the size of the header in use. It also tells a reader where the header
  // ends, so the data after it is found by adding biSize rather than a fixed 40.
  DWORD biSize;
  LONG biWidth;
  // The sign carries the row order: a positive height means the first row in memory is the bottom
  // one, a negative height means it is the top one. Take the absolute value before using it in a
  // size or a loop.
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  // May be 0 for BI_RGB, where the size follows from the other fields: a row is (width * bits +
  // 31) / 32 * 4 bytes. Ten pixels at 24 bits give 271 / 32 = 8 words, so 32 bytes a row, times
  // the absolute height.
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  // Zero stands for the full table at 8 bits a pixel or less, so 0 with biBitCount 8 means 256
  // entries. Code that sizes a table from this field has to handle that case first.
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// A header with a variable tail: the one declared colour is a placeholder for as many as the
// format has. Allocate by count, such as 40 + 256 * 4 = 1064 bytes for 8 bits a pixel; a plain
// local variable has room for a single entry.
typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  // The distance between rows in bytes, padding included. Use it to step through bmBits, since
  // bmWidth * bmBitsPixel / 8 falls short as soon as a row is padded.
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;
// The 32 bytes hold with 8-byte pointers: four LONGs and two WORDs end at 20, four bytes of
// padding follow, and bmBits starts at 24.
static_assert(sizeof(BITMAP) == 32);

// Starts with a BITMAP, so GetObjectW can fill either struct for a DIB section, and the byte count
// passed in selects how much is wanted. A returned size of sizeof(DIBSECTION) is how callers tell
// a DIB section from an ordinary bitmap.
typedef struct tagDIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
} DIBSECTION;

// Red comes first, unlike RGBQUAD. Turning a palette into a DIB colour table therefore needs a
// copy field by field; a memcpy would exchange red and blue.
typedef struct tagPALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY, *PPALETTEENTRY, *LPPALETTEENTRY;
// Another variable tail: palNumEntries says how many entries really follow the 4 bytes of header.
// A 256-colour palette needs 4 + 256 * 4 = 1028 bytes.
typedef struct tagLOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
} LOGPALETTE, *PLOGPALETTE, *LPLOGPALETTE;

typedef struct tagLOGPEN {
  UINT lopnStyle;
  // A POINT although a pen has a single width: x holds it and y is ignored.
  POINT lopnWidth;
  COLORREF lopnColor;
} LOGPEN;
typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  // What this holds depends on lbStyle: an HS_ value for BS_HATCHED, a bitmap handle for
  // BS_PATTERN, a pointer to a packed DIB for BS_DIBPATTERNPT. It is pointer-sized for that
  // reason, and storing it in a DWORD would cut handles and pointers short.
  ULONG_PTR lbHatch;
} LOGBRUSH;
typedef struct tagEXTLOGPEN {
  DWORD elpPenStyle;
  DWORD elpWidth;
  UINT elpBrushStyle;
  COLORREF elpColor;
  ULONG_PTR elpHatch;
  DWORD elpNumEntries;
  // Dash and gap lengths, elpNumEntries of them. The count is 0 for pens without a user style, so
  // the declared element must not be taken as present.
  DWORD elpStyleEntry[1];
} EXTLOGPEN;

// Counts the terminating null, so a face name has at most 31 characters. Longer names have to be
// cut when copied into lfFaceName.
#define LF_FACESIZE 32
#define LF_FULLFACESIZE 64
typedef struct tagLOGFONTW {
  // The sign selects what is measured: negative asks for the character height (the em), positive
  // for the cell height including internal leading, 0 for a default. For 10 points at 96 dpi the
  // usual value is -(10 * 96 / 72), which is -13.
  LONG lfHeight;
  LONG lfWidth;
  // In tenths of a degree, counter-clockwise from the x axis: 900 writes text upwards.
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  // Two values in one byte: the pitch in the low two bits and an FF_ family in the high four.
  // FF_MODERN | FIXED_PITCH is 0x31, so mask before comparing either part.
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
static_assert(sizeof(LOGFONTW) == 92);

// LOGFONTW has to stay the first member: a font enumeration callback is declared with a const
// LOGFONTW*, and callers of EnumFontFamiliesExW cast that pointer to this type to reach the full
// name, style and script.
typedef struct tagENUMLOGFONTEXW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[LF_FULLFACESIZE];
  WCHAR elfStyle[LF_FACESIZE];
  WCHAR elfScript[LF_FACESIZE];
} ENUMLOGFONTEXW, *LPENUMLOGFONTEXW;

typedef struct tagTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  // The part of tmHeight above the em. Ascent 15 and descent 4 give a height of 19; with an
  // internal leading of 3 the em is 16, the size that a LOGFONTW height of -16 asks for.
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;
// The fields add up to 57 bytes, 44 of LONGs, 8 of WCHARs and 5 of BYTEs; the other 3 are tail
// padding that brings the size back to a multiple of 4.
static_assert(sizeof(TEXTMETRICW) == 60);

typedef struct tagNEWTEXTMETRICW {
  TEXTMETRICW tm;
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
} NEWTEXTMETRICW;
typedef struct tagFONTSIGNATURE {
  // One bit string of 128 bits spread over four words, where bit n is in fsUsb[n / 32] at position
  // n % 32. Bit 33, for example, is bit 1 of fsUsb[1].
  DWORD fsUsb[4];
  DWORD fsCsb[2];
} FONTSIGNATURE;
typedef struct tagNEWTEXTMETRICEXW {
  NEWTEXTMETRICW ntmTm;
  FONTSIGNATURE ntmFontSig;
} NEWTEXTMETRICEXW;

typedef struct tagPANOSE {
  BYTE bFamilyType;
  BYTE bSerifStyle;
  BYTE bWeight;
  BYTE bProportion;
  BYTE bContrast;
  BYTE bStrokeVariation;
  BYTE bArmStyle;
  BYTE bLetterform;
  BYTE bMidline;
  BYTE bXHeight;
} PANOSE;

typedef struct _OUTLINETEXTMETRICW {
  UINT otmSize;
  TEXTMETRICW otmTextMetrics;
  BYTE otmFiller;
  PANOSE otmPanoseNumber;
  UINT otmfsSelection;
  UINT otmfsType;
  INT otmsCharSlopeRise;
  INT otmsCharSlopeRun;
  INT otmItalicAngle;
  UINT otmEMSquare;
  INT otmAscent;
  INT otmDescent;
  UINT otmLineGap;
  UINT otmsCapEmHeight;
  UINT otmsXHeight;
  RECT otmrcFontBox;
  INT otmMacAscent;
  INT otmMacDescent;
  UINT otmMacLineGap;
  UINT otmusMinimumPPEM;
  POINT otmptSubscriptSize;
  POINT otmptSubscriptOffset;
  POINT otmptSuperscriptSize;
  POINT otmptSuperscriptOffset;
  UINT otmsStrikeoutSize;
  INT otmsStrikeoutPosition;
  INT otmsUnderscoreSize;
  INT otmsUnderscorePosition;
  // Despite the type, this and the three names after it are byte offsets from the start of the
  // struct, and the strings they lead to are wide. Add the offset to the struct's address before
  // reading; the buffer must be otmSize bytes long, since the strings lie behind the fixed part.
  PSTR otmpFamilyName;
  PSTR otmpFaceName;
  PSTR otmpStyleName;
  PSTR otmpFullName;
} OUTLINETEXTMETRICW, *POUTLINETEXTMETRICW, *LPOUTLINETEXTMETRICW;

// The advance of a character is A + B + C. A and C are signed because a glyph may reach out of its
// cell: A = -1, B = 8, C = 1 advances by 8 while the ink starts one unit left of the origin.
typedef struct _ABC {
  INT abcA;
  UINT abcB;
  INT abcC;
} ABC, *LPABC;

// A signed 16.16 number equal to value + fract / 65536. The fraction is added even when the value
// is negative, so 1.25 is value 1 with fract 0x4000, and -0.5 is value -1 with fract 0x8000.
typedef struct _FIXED {
  WORD fract;
  SHORT value;
} FIXED;
// The identity has value 1 in eM11 and eM22 and zero elsewhere. A zero-filled MAT2 is not the
// identity: it collapses every point onto the origin.
typedef struct _MAT2 {
  FIXED eM11;
  FIXED eM12;
  FIXED eM21;
  FIXED eM22;
} MAT2, *LPMAT2;
typedef struct _GLYPHMETRICS {
  UINT gmBlackBoxX;
  UINT gmBlackBoxY;
  POINT gmptGlyphOrigin;
  SHORT gmCellIncX;
  SHORT gmCellIncY;
} GLYPHMETRICS, *LPGLYPHMETRICS;
typedef struct tagPOINTFX {
  FIXED x;
  FIXED y;
} POINTFX;
// One piece of a contour with cpfx points, so the next piece starts 4 + cpfx * 8 bytes further on.
// With three points that is 28, while sizeof gives 12 because it counts a single point.
typedef struct tagTTPOLYCURVE {
  WORD wType;
  WORD cpfx;
  POINTFX apfx[1];
} TTPOLYCURVE;
typedef struct tagTTPOLYGONHEADER {
  // The bytes of the whole contour, this header and its curves included. A walk over GGO_NATIVE
  // data reads curves until cb bytes are used up, then finds the next header there, until the size
  // GetGlyphOutlineW returned is reached.
  DWORD cb;
  DWORD dwType;
  POINTFX pfxStart;
} TTPOLYGONHEADER;
static_assert(sizeof(TTPOLYGONHEADER) == 16 && sizeof(TTPOLYCURVE) == 12);

// Points are row vectors: x' = x * eM11 + y * eM21 + eDx and y' = x * eM12 + y * eM22 + eDy. With
// eM11 = eM22 = 2, eDx = 10 and the rest 0, the point (3, 4) becomes (16, 8).
typedef struct tagXFORM {
  FLOAT eM11;
  FLOAT eM12;
  FLOAT eM21;
  FLOAT eM22;
  FLOAT eDx;
  FLOAT eDy;
} XFORM, *LPXFORM;

typedef struct _RGNDATAHEADER {
  DWORD dwSize;
  DWORD iType;
  DWORD nCount;
  DWORD nRgnSize;
  RECT rcBound;
} RGNDATAHEADER;
typedef struct _RGNDATA {
  RGNDATAHEADER rdh;
  // Holds nCount RECTs of 16 bytes, not text. Three rectangles need 32 + 48 = 80 bytes in all; ask
  // GetRegionData for the size first instead of working from sizeof(RGNDATA), which also includes
  // padding after this one byte.
  char Buffer[1];
} RGNDATA, *LPRGNDATA;

typedef struct _TRIVERTEX {
  LONG x;
  LONG y;
  // Channels are 16 bits wide with the 8-bit colour in the high byte, so 0x80 is written as
  // 0x8000. An unshifted 0x0080 comes out nearly black.
  USHORT Red;
  USHORT Green;
  USHORT Blue;
  USHORT Alpha;
} TRIVERTEX, *PTRIVERTEX;
// The corners are indexes into the TRIVERTEX array given to GradientFill, not coordinates, so each
// must be below the vertex count passed with it.
typedef struct _GRADIENT_RECT {
  ULONG UpperLeft;
  ULONG LowerRight;
} GRADIENT_RECT;
typedef struct _GRADIENT_TRIANGLE {
  ULONG Vertex1;
  ULONG Vertex2;
  ULONG Vertex3;
} GRADIENT_TRIANGLE;
typedef struct _BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
} BLENDFUNCTION;

typedef struct tagENHMETAHEADER {
  DWORD iType;
  DWORD nSize;
  RECTL rclBounds;
  // In hundredths of a millimetre, while rclBounds is in device units. A4 paper, 210 by 297 mm,
  // gives a frame of 21000 by 29700 whatever the resolution.
  RECTL rclFrame;
  DWORD dSignature;
  DWORD nVersion;
  DWORD nBytes;
  DWORD nRecords;
  WORD nHandles;
  WORD sReserved;
  DWORD nDescription;
  DWORD offDescription;
  DWORD nPalEntries;
  SIZEL szlDevice;
  SIZEL szlMillimeters;
  DWORD cbPixelFormat;
  DWORD offPixelFormat;
  DWORD bOpenGL;
  SIZEL szlMicrometers;
} ENHMETAHEADER, *LPENHMETAHEADER;
static_assert(sizeof(ENHMETAHEADER) == 108);

typedef struct tagDRAWTEXTPARAMS {
  // Filled in by the caller with sizeof(DRAWTEXTPARAMS) before the call.
  UINT cbSize;
  int iTabLength;
  int iLeftMargin;
  int iRightMargin;
  UINT uiLengthDrawn;
} DRAWTEXTPARAMS;

// ------------------------------------------------------------------ constants
#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu
// Goes through intptr_t so that -1 fills the whole pointer. GDI_ERROR is a 32-bit value, and
// widened to a 64-bit handle it would be 0x00000000FFFFFFFF, which does not compare equal to this.
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(-1)))

// Object types (GetObjectType).
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_METADC 4
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_METAFILE 9
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11
#define OBJ_ENHMETADC 12
#define OBJ_ENHMETAFILE 13

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
// The colour of this brush belongs to the DC, set with SetDCBrushColor, so one stock handle can
// paint in any solid colour without creating and deleting brushes. DC_PEN works the same way with
// SetDCPenColor.
#define DC_BRUSH 18
#define DC_PEN 19

// Raster operations.
#define SRCCOPY 0x00CC0020u
// Bits 16 to 23 of each code are a truth table, found by applying the operation to pattern 0xF0,
// source 0xCC and destination 0xAA. Here 0xCC | 0xAA = 0xEE; SRCAND gives 0x88 and SRCINVERT gives
// 0x66.
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u
// This and CAPTUREBLT are flags on top of a code, so SRCCOPY | CAPTUREBLT is 0x40CC0020 and fails
// a plain comparison with SRCCOPY. Mask them off before looking at the operation.
#define NOMIRRORBITMAP 0x80000000u
#define CAPTUREBLT 0x40000000u
// Builds the code for MaskBlt: fore applies where the mask is 1, back where it is 0. The shift
// moves the truth table of back from bits 16-23 to 24-31, so SRCCOPY over BLACKNESS stays
// 0x00CC0020, and PATCOPY as back gives 0xF0CC0020.
#define MAKEROP4(fore, back) (DWORD)((((back) << 8) & 0xFF000000) | (fore))

// Binary raster operations (SetROP2).
#define R2_BLACK 1
// Each code minus 1 is a four-bit truth table with the pen as 1100 and the destination as 1010.
// R2_COPYPEN is 13, and 12 is 1100, the pen itself; R2_XORPEN is 7, and 6 is 0110.
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// Background modes, fill modes, stretch modes, graphics modes.
#define TRANSPARENT 1
#define OPAQUE 2
#define ALTERNATE 1
#define WINDING 2
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE
#define GM_COMPATIBLE 1
#define GM_ADVANCED 2
#define MWT_IDENTITY 1
// The new matrix is applied before the current one; MWT_RIGHTMULTIPLY applies it after. The choice
// matters once scaling and translation mix: it decides whether an added offset is itself scaled.
#define MWT_LEFTMULTIPLY 2
#define MWT_RIGHTMULTIPLY 3

// Mapping modes.
#define MM_TEXT 1
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8

// Pens.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_USERSTYLE 7
#define PS_ALTERNATE 8
// Style, end cap, join and type are separate fields of one DWORD. The round cap, the round join,
// the solid style and the cosmetic type are 0, so they cannot be tested with &; mask the field and
// compare. A dashed geometric pen with flat caps and mitred joins is 0x12201.
#define PS_STYLE_MASK 0x0000000F
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_ENDCAP_MASK 0x00000F00
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_JOIN_MASK 0x0000F000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000
#define PS_TYPE_MASK 0x000F0000

// Brushes.
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERN 5
#define BS_DIBPATTERNPT 6
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5
#define DIB_RGB_COLORS 0
// The colour table then holds 16-bit indexes into the palette selected in the DC instead of
// RGBQUADs, so 256 entries take 512 bytes and the pixels of a packed DIB start earlier.
#define DIB_PAL_COLORS 1

// Bitmaps.
#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
// Three DWORD masks for red, green and blue follow the 40-byte header, and pixels are taken apart
// with them. Code that looks for pixels right behind the header has to skip those 12 bytes.
#define BI_BITFIELDS 3
#define CBM_INIT 4

// Regions.
#define ERROR 0
// An empty region is a success, distinct from ERROR, which is 0. A nonzero answer from a clipping
// or region call therefore does not mean that there is any area left to draw in.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
#define RDH_RECTANGLES 1

// Text alignment and output.
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define TA_RTLREADING 256
// The alignments are fields, not single bits: TA_CENTER (6) contains TA_RIGHT (2) and TA_BASELINE
// (24) contains TA_BOTTOM (8). Test with (align & TA_CENTER) == TA_CENTER, because align &
// TA_RIGHT is also true for centred text. The sum is 0x11F.
#define TA_MASK (TA_BASELINE + TA_CENTER + TA_UPDATECP + TA_RTLREADING)
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define ETO_GLYPH_INDEX 0x0010
#define ETO_RTLREADING 0x0080
#define ETO_IGNORELANGUAGE 0x1000
// The spacing array then holds a pair of x and y advances for each character, so it needs 2 * n
// entries instead of n.
#define ETO_PDY 0x2000

// DrawText formats.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
// The tab width travels in bits 8 to 15 of the same format word, where DT_NOCLIP to DT_EDITCONTROL
// also live. A width of 4 is 0x0400, the value of DT_CALCRECT, so those flags cannot be combined
// with this one.
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
// Lets DrawText write the shortened string back into the caller's buffer, which must then be
// writable and have room for the added ellipsis. String literals do not qualify.
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000
#define DT_NOFULLWIDTHCHARBREAK 0x00080000
#define DT_HIDEPREFIX 0x00100000
#define DT_PREFIXONLY 0x00200000

// Fonts.
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define HANGEUL_CHARSET 129
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define OEM_CHARSET 255
#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_RASTER_PRECIS 6
#define OUT_TT_ONLY_PRECIS 7
#define OUT_OUTLINE_PRECIS 8
#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS 2
#define CLIP_LH_ANGLES 16
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50
// The bit reads the other way round from its name: in tmPitchAndFamily it is set for a
// variable-pitch font and clear for a fixed-pitch one.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TMPF_DEVICE 0x08
#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004
#define NTM_REGULAR 0x00000040
#define NTM_BOLD 0x00000020
#define NTM_ITALIC 0x00000001
#define NTM_PS_OPENTYPE 0x00020000
#define NTM_TT_OPENTYPE 0x00040000
#define FR_PRIVATE 0x10
#define FR_NOT_ENUM 0x20

// Glyph outlines.
#define GGO_METRICS 0
#define GGO_BITMAP 1
#define GGO_NATIVE 2
#define GGO_BEZIER 3
// The grey formats hold one byte a pixel with rows padded to 4 bytes, but the range is not 0 to
// 255: this one runs from 0 to 4, GGO_GRAY4_BITMAP to 16 and GGO_GRAY8_BITMAP to 64. Scale before
// using the bytes as alpha.
#define GGO_GRAY2_BITMAP 4
#define GGO_GRAY4_BITMAP 5
#define GGO_GRAY8_BITMAP 6
#define GGO_GLYPH_INDEX 0x0080
#define GGO_UNHINTED 0x0100
#define TT_POLYGON_TYPE 24
#define TT_PRIM_LINE 1
// Quadratic pieces may list several control points in a row; the curve then passes through the
// midpoint of each neighbouring pair. Of points A, B and C the last is on the curve, which gives
// two arcs, one ending at (A + B) / 2 and one at C.
#define TT_PRIM_QSPLINE 2
#define TT_PRIM_CSPLINE 3
#define GGI_MARK_NONEXISTING_GLYPHS 0x0001
#define GDI_ERROR_GLYPH 0xFFFF

// Paths.
#define PT_CLOSEFIGURE 0x01
#define PT_LINETO 0x02
#define PT_BEZIERTO 0x04
// Equals PT_LINETO | PT_BEZIERTO, so the types are values to compare and not bits to test. Remove
// PT_CLOSEFIGURE first, as it can be added to the last point of a line or curve: 0x03 is a line
// that also closes its figure.
#define PT_MOVETO 0x06
#define AD_COUNTERCLOCKWISE 1
#define AD_CLOCKWISE 2

// DrawEdge / DrawIconEx.
#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define BDR_OUTER (BDR_RAISEDOUTER | BDR_SUNKENOUTER)
#define BDR_INNER (BDR_RAISEDINNER | BDR_SUNKENINNER)
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_TOPLEFT (BF_TOP | BF_LEFT)
#define BF_BOTTOMRIGHT (BF_BOTTOM | BF_RIGHT)
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_MIDDLE 0x0800
#define BF_SOFT 0x1000
// Shrinks the caller's rectangle to the area inside the drawn edge, which is why DrawEdge takes a
// non-const LPRECT. Pass a copy if the outer rectangle is needed later.
#define BF_ADJUST 0x2000
#define BF_FLAT 0x4000
#define BF_MONO 0x8000
#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003
#define DI_DEFAULTSIZE 0x0008

// Icons: a 1-bit AND mask (1 keeps the background) and a colour image that
// is XORed over it (or, with alpha, blended); a monochrome icon has no colour
// image and its mask holds the AND half above the XOR half.
typedef struct _ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  // For a monochrome icon this bitmap is twice the icon's height: a 32 by 32 icon has a 32 by 64
  // mask, so the height must be halved when hbmColor is null.
  HBITMAP hbmMask;
  HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

// Blending and gradients.
#define AC_SRC_OVER 0x00
// Source pixels must already be multiplied by their alpha. Half-transparent pure red is stored as
// red 0x80 with alpha 0x80; left at 0xFF it would come out too bright.
#define AC_SRC_ALPHA 0x01
#define GRADIENT_FILL_RECT_H 0x00
#define GRADIENT_FILL_RECT_V 0x01
#define GRADIENT_FILL_TRIANGLE 0x02

// Palettes.
#define PC_RESERVED 0x01
#define PC_EXPLICIT 0x02
#define PC_NOCOLLAPSE 0x04
// The top byte marks how a COLORREF is to be read: 1 for a palette index, 2 for PALETTERGB, 0 for
// a plain colour. PALETTEINDEX(5) is 0x01000005, and the WORD cast keeps a large index from
// spilling into the marker.
#define PALETTEINDEX(i) ((COLORREF)(0x01000000 | (DWORD)(WORD)(i)))
#define PALETTERGB(r, g, b) (0x02000000 | RGB(r, g, b))

// GetDeviceCaps.
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define CURVECAPS 28
#define LINECAPS 30
#define POLYGONALCAPS 32
#define TEXTCAPS 34
#define CLIPCAPS 36
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
// The whole sheet in device units, where HORZRES is the printable part. A sheet 5100 dots wide
// with 100 unprintable dots on each side reports HORZRES 4900 and PHYSICALOFFSETX 100, and drawing
// at x = 0 lands 100 dots in from the paper's edge.
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define SCALINGFACTORX 114
#define SCALINGFACTORY 115
#define VREFRESH 116
// The vertical index comes before the horizontal one here, the reverse of HORZRES and VERTRES.
#define DESKTOPVERTRES 117
#define DESKTOPHORZRES 118
#define SHADEBLENDCAPS 120
// Answers for TECHNOLOGY. They share the DT_ prefix with the DrawText formats but not their
// meaning: DT_RASPRINTER and DT_RIGHT are both 2.
#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2
#define RC_BITBLT 1
#define RC_BANDING 2
#define RC_SCALING 4
#define RC_BITMAP64 8
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000
#define TC_TT_ABLE 0x00002000

// Clip and DC flags.
#define DCX_WINDOW 0x00000001
#define DCX_CACHE 0x00000002
#define DCX_CLIPCHILDREN 0x00000008
#define DCX_CLIPSIBLINGS 0x00000010
#define DCX_PARENTCLIP 0x00000020

#define ENHMETA_SIGNATURE 0x464D4520
#define EMR_HEADER 1

// The callback returns nonzero to go on and 0 to stop, and the enumeration hands its last return
// value back to the caller. The pointers are to be used during the call; copy what is needed
// afterwards.
typedef int(CALLBACK* FONTENUMPROCW)(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM);
typedef BOOL(CALLBACK* ENHMFENUMPROC)(HDC, void*, const void*, int, LPARAM);

extern "C" {

// Objects.
PLATAPI HGDIOBJ WINAPI GetStockObject(int i);
// Returns the object that was selected before. Keep it and select it back before deleting the new
// one, since an object must not be deleted while a DC still uses it.
PLATAPI HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
PLATAPI BOOL WINAPI DeleteObject(HGDIOBJ h);
PLATAPI int WINAPI GetObjectW(HGDIOBJ h, int c, LPVOID pv);
PLATAPI DWORD WINAPI GetObjectType(HGDIOBJ h);
PLATAPI HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type);
PLATAPI HPEN WINAPI CreatePen(int style, int width, COLORREF color);
PLATAPI HPEN WINAPI CreatePenIndirect(const LOGPEN* lp);
PLATAPI HPEN WINAPI ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* lb, DWORD nStyle, const DWORD* pStyle);
PLATAPI HBRUSH WINAPI CreateSolidBrush(COLORREF color);
PLATAPI HBRUSH WINAPI CreateHatchBrush(int hatch, COLORREF color);
PLATAPI HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm);
PLATAPI HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* lb);
PLATAPI HBRUSH WINAPI CreateDIBPatternBrushPt(const void* packed, UINT usage);
PLATAPI HBRUSH WINAPI GetSysColorBrush(int index);
PLATAPI COLORREF WINAPI SetDCBrushColor(HDC hdc, COLORREF color);
PLATAPI COLORREF WINAPI SetDCPenColor(HDC hdc, COLORREF color);
PLATAPI BOOL WINAPI UnrealizeObject(HGDIOBJ h);

// Palettes.
PLATAPI HPALETTE WINAPI CreatePalette(const LOGPALETTE* lp);
PLATAPI HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE pal, BOOL background);
PLATAPI UINT WINAPI RealizePalette(HDC hdc);
PLATAPI UINT WINAPI GetPaletteEntries(HPALETTE pal, UINT start, UINT n, LPPALETTEENTRY pe);
PLATAPI UINT WINAPI SetPaletteEntries(HPALETTE pal, UINT start, UINT n, const PALETTEENTRY* pe);
PLATAPI UINT WINAPI GetSystemPaletteEntries(HDC hdc, UINT start, UINT n, LPPALETTEENTRY pe);
PLATAPI UINT WINAPI GetNearestPaletteIndex(HPALETTE pal, COLORREF color);
PLATAPI COLORREF WINAPI GetNearestColor(HDC hdc, COLORREF color);
PLATAPI UINT WINAPI GetDIBColorTable(HDC hdc, UINT start, UINT n, RGBQUAD* colors);
PLATAPI UINT WINAPI SetDIBColorTable(HDC hdc, UINT start, UINT n, const RGBQUAD* colors);

// Device contexts.
PLATAPI HDC WINAPI CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* devmode);
PLATAPI HDC WINAPI CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* devmode);
PLATAPI HDC WINAPI CreateCompatibleDC(HDC hdc);
PLATAPI BOOL WINAPI DeleteDC(HDC hdc);
PLATAPI int WINAPI GetDeviceCaps(HDC hdc, int index);
PLATAPI int WINAPI SaveDC(HDC hdc);
// A positive number is a level that SaveDC returned, a negative one counts back from the present:
// -1 undoes the latest save. Levels above the restored one are dropped with it.
PLATAPI BOOL WINAPI RestoreDC(HDC hdc, int saved);
PLATAPI int WINAPI SetMapMode(HDC hdc, int mode);
PLATAPI int WINAPI GetMapMode(HDC hdc);
PLATAPI BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old);
PLATAPI BOOL WINAPI GetWindowOrgEx(HDC hdc, LPPOINT pt);
// Origins and extents together map x to (x - window origin) * viewport extent / window extent +
// viewport origin. With origins 10 and 5 and extents 100 and 200, x = 50 gives 40 * 200 / 100 + 5
// = 85. Extents can be set in the isotropic and anisotropic modes.
PLATAPI BOOL WINAPI SetWindowExtEx(HDC hdc, int x, int y, LPSIZE old);
PLATAPI BOOL WINAPI GetWindowExtEx(HDC hdc, LPSIZE sz);
PLATAPI BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old);
PLATAPI BOOL WINAPI GetViewportOrgEx(HDC hdc, LPPOINT pt);
PLATAPI BOOL WINAPI SetViewportExtEx(HDC hdc, int x, int y, LPSIZE old);
PLATAPI BOOL WINAPI GetViewportExtEx(HDC hdc, LPSIZE sz);
PLATAPI BOOL WINAPI OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old);
PLATAPI BOOL WINAPI OffsetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old);
PLATAPI BOOL WINAPI ScaleViewportExtEx(HDC hdc, int xn, int xd, int yn, int yd, LPSIZE old);
PLATAPI BOOL WINAPI ScaleWindowExtEx(HDC hdc, int xn, int xd, int yn, int yd, LPSIZE old);
PLATAPI int WINAPI SetGraphicsMode(HDC hdc, int mode);
PLATAPI int WINAPI GetGraphicsMode(HDC hdc);
// Needs GM_ADVANCED set on the DC beforehand; the compatible mode has no world transform.
PLATAPI BOOL WINAPI SetWorldTransform(HDC hdc, const XFORM* xf);
PLATAPI BOOL WINAPI GetWorldTransform(HDC hdc, LPXFORM xf);
PLATAPI BOOL WINAPI ModifyWorldTransform(HDC hdc, const XFORM* xf, DWORD mode);
PLATAPI BOOL WINAPI CombineTransform(LPXFORM out, const XFORM* a, const XFORM* b);
PLATAPI BOOL WINAPI DPtoLP(HDC hdc, LPPOINT pts, int n);
PLATAPI BOOL WINAPI LPtoDP(HDC hdc, LPPOINT pts, int n);
PLATAPI COLORREF WINAPI SetTextColor(HDC hdc, COLORREF c);
PLATAPI COLORREF WINAPI GetTextColor(HDC hdc);
PLATAPI COLORREF WINAPI SetBkColor(HDC hdc, COLORREF c);
PLATAPI COLORREF WINAPI GetBkColor(HDC hdc);
PLATAPI int WINAPI SetBkMode(HDC hdc, int mode);
PLATAPI int WINAPI GetBkMode(HDC hdc);
PLATAPI int WINAPI SetROP2(HDC hdc, int rop2);
PLATAPI int WINAPI GetROP2(HDC hdc);
PLATAPI int WINAPI SetPolyFillMode(HDC hdc, int mode);
PLATAPI int WINAPI GetPolyFillMode(HDC hdc);
PLATAPI int WINAPI SetStretchBltMode(HDC hdc, int mode);
PLATAPI int WINAPI GetStretchBltMode(HDC hdc);
PLATAPI UINT WINAPI SetTextAlign(HDC hdc, UINT align);
PLATAPI UINT WINAPI GetTextAlign(HDC hdc);
PLATAPI int WINAPI SetTextCharacterExtra(HDC hdc, int extra);
PLATAPI BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old);
PLATAPI BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT pt);

// Regions and clipping.
PLATAPI HRGN WINAPI CreateRectRgn(int l, int t, int r, int b);
PLATAPI HRGN WINAPI CreateRectRgnIndirect(const RECT* rc);
PLATAPI HRGN WINAPI CreateEllipticRgn(int l, int t, int r, int b);
PLATAPI HRGN WINAPI CreateRoundRectRgn(int l, int t, int r, int b, int w, int h);
PLATAPI HRGN WINAPI CreatePolygonRgn(const POINT* pts, int n, int mode);
PLATAPI HRGN WINAPI CreatePolyPolygonRgn(const POINT* pts, const INT* counts, int n, int mode);
// dst must be an existing region, whose old content is replaced; it may be the same handle as a or
// b. With RGN_COPY b is not used.
PLATAPI int WINAPI CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
PLATAPI BOOL WINAPI SetRectRgn(HRGN rgn, int l, int t, int r, int b);
PLATAPI int WINAPI OffsetRgn(HRGN rgn, int x, int y);
PLATAPI int WINAPI GetRgnBox(HRGN rgn, LPRECT rc);
PLATAPI BOOL WINAPI PtInRegion(HRGN rgn, int x, int y);
PLATAPI BOOL WINAPI RectInRegion(HRGN rgn, const RECT* rc);
PLATAPI BOOL WINAPI EqualRgn(HRGN a, HRGN b);
PLATAPI DWORD WINAPI GetRegionData(HRGN rgn, DWORD size, LPRGNDATA data);
PLATAPI BOOL WINAPI FillRgn(HDC hdc, HRGN rgn, HBRUSH br);
PLATAPI BOOL WINAPI FrameRgn(HDC hdc, HRGN rgn, HBRUSH br, int w, int h);
PLATAPI BOOL WINAPI PaintRgn(HDC hdc, HRGN rgn);
PLATAPI BOOL WINAPI InvertRgn(HDC hdc, HRGN rgn);
// Works on a copy, so the caller still owns rgn and may delete it right away. The coordinates are
// device units, unlike IntersectClipRect, which takes logical ones.
PLATAPI int WINAPI SelectClipRgn(HDC hdc, HRGN rgn);
PLATAPI int WINAPI ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode);
PLATAPI int WINAPI IntersectClipRect(HDC hdc, int l, int t, int r, int b);
PLATAPI int WINAPI ExcludeClipRect(HDC hdc, int l, int t, int r, int b);
PLATAPI int WINAPI OffsetClipRgn(HDC hdc, int x, int y);
PLATAPI int WINAPI GetClipBox(HDC hdc, LPRECT rc);
// Answers 1 when the DC has a clip region, 0 when it has none and -1 on failure, not the region
// kinds of the calls around it. The region passed in must already exist.
PLATAPI int WINAPI GetClipRgn(HDC hdc, HRGN rgn);
PLATAPI BOOL WINAPI PtVisible(HDC hdc, int x, int y);
PLATAPI BOOL WINAPI RectVisible(HDC hdc, const RECT* rc);
PLATAPI BOOL WINAPI SelectClipPath(HDC hdc, int mode);
PLATAPI HRGN WINAPI PathToRegion(HDC hdc);

// Drawing.
PLATAPI BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT old);
PLATAPI BOOL WINAPI LineTo(HDC hdc, int x, int y);
PLATAPI BOOL WINAPI Polyline(HDC hdc, const POINT* pts, int n);
PLATAPI BOOL WINAPI PolylineTo(HDC hdc, const POINT* pts, DWORD n);
PLATAPI BOOL WINAPI PolyPolyline(HDC hdc, const POINT* pts, const DWORD* counts, DWORD n);
PLATAPI BOOL WINAPI Polygon(HDC hdc, const POINT* pts, int n);
PLATAPI BOOL WINAPI PolyPolygon(HDC hdc, const POINT* pts, const INT* counts, int n);
// Takes a start point and then three points for each curve, so n is 3 * k + 1: 7 points make two
// curves. PolyBezierTo starts at the current position and takes 3 * k.
PLATAPI BOOL WINAPI PolyBezier(HDC hdc, const POINT* pts, DWORD n);
PLATAPI BOOL WINAPI PolyBezierTo(HDC hdc, const POINT* pts, DWORD n);
PLATAPI BOOL WINAPI Rectangle(HDC hdc, int l, int t, int r, int b);
PLATAPI BOOL WINAPI RoundRect(HDC hdc, int l, int t, int r, int b, int w, int h);
PLATAPI BOOL WINAPI Ellipse(HDC hdc, int l, int t, int r, int b);
PLATAPI BOOL WINAPI Arc(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
PLATAPI BOOL WINAPI ArcTo(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
PLATAPI BOOL WINAPI Chord(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
PLATAPI BOOL WINAPI Pie(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
PLATAPI int WINAPI SetArcDirection(HDC hdc, int dir);
PLATAPI int WINAPI GetArcDirection(HDC hdc);
PLATAPI COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF c);
PLATAPI BOOL WINAPI SetPixelV(HDC hdc, int x, int y, COLORREF c);
PLATAPI COLORREF WINAPI GetPixel(HDC hdc, int x, int y);
PLATAPI int WINAPI FillRect(HDC hdc, const RECT* rc, HBRUSH br);
PLATAPI int WINAPI FrameRect(HDC hdc, const RECT* rc, HBRUSH br);
PLATAPI BOOL WINAPI InvertRect(HDC hdc, const RECT* rc);
PLATAPI BOOL WINAPI DrawEdge(HDC hdc, LPRECT rc, UINT edge, UINT flags);
// The classic frames of the standard buttons in rc: a push button (raised,
// sunken while pushed, flat or mono as asked), a check box's square with
// its mark, a radio button's circle with its dot; greyed when inactive.
// Other kinds (captions, menus, scroll bars) are not drawn: FALSE.
#define DFC_CAPTION 1
#define DFC_MENU 2
#define DFC_SCROLL 3
#define DFC_BUTTON 4
#define DFCS_BUTTONCHECK 0x0000
#define DFCS_BUTTONRADIO 0x0004
#define DFCS_BUTTON3STATE 0x0008
#define DFCS_BUTTONPUSH 0x0010
#define DFCS_INACTIVE 0x0100
#define DFCS_PUSHED 0x0200
#define DFCS_CHECKED 0x0400
#define DFCS_FLAT 0x4000
#define DFCS_MONO 0x8000
PLATAPI BOOL WINAPI DrawFrameControl(HDC hdc, LPRECT rc, UINT type, UINT state);
// Drawn with XOR, so a second call with the same rectangle removes it. Calls must come in pairs
// with unchanged coordinates, or remains stay on the surface.
PLATAPI BOOL WINAPI DrawFocusRect(HDC hdc, const RECT* rc);
PLATAPI BOOL WINAPI DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker, UINT flags);
// The icon keeps copies of the bitmaps; GetIconInfo hands out copies that the
// caller deletes. DestroyIcon is declared with the resource loaders.
PLATAPI HICON WINAPI CreateIconIndirect(PICONINFO info);
PLATAPI BOOL WINAPI GetIconInfo(HICON icon, PICONINFO info);
// Call it before touching the pixels of a DIB section directly, so that drawing still queued by
// GDI is in memory first.
PLATAPI BOOL WINAPI GdiFlush();

// Paths.
PLATAPI BOOL WINAPI BeginPath(HDC hdc);
PLATAPI BOOL WINAPI EndPath(HDC hdc);
PLATAPI BOOL WINAPI AbortPath(HDC hdc);
PLATAPI BOOL WINAPI CloseFigure(HDC hdc);
PLATAPI BOOL WINAPI StrokePath(HDC hdc);
PLATAPI BOOL WINAPI FillPath(HDC hdc);
PLATAPI BOOL WINAPI StrokeAndFillPath(HDC hdc);
PLATAPI BOOL WINAPI FlattenPath(HDC hdc);
PLATAPI BOOL WINAPI WidenPath(HDC hdc);
// With n = 0 the answer is the number of points, which sizes both arrays for the second call. The
// path must have been closed off with EndPath.
PLATAPI int WINAPI GetPath(HDC hdc, LPPOINT pts, LPBYTE types, int n);

// Bitmaps and blits.
PLATAPI HBITMAP WINAPI CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits);
PLATAPI HBITMAP WINAPI CreateBitmapIndirect(const BITMAP* bm);
// Takes its format from the bitmap selected in hdc. A fresh memory DC holds a monochrome one, so
// pass the window or screen DC to get a colour bitmap.
PLATAPI HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int w, int h);
// The pixel memory handed out through bits belongs to the bitmap when no section is given, and is
// gone once the bitmap is deleted.
PLATAPI HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section, DWORD offset);
PLATAPI HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* bih, DWORD init, const void* bits, const BITMAPINFO* bmi, UINT usage);
PLATAPI int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO bmi, UINT usage);
PLATAPI int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi, UINT usage);
PLATAPI int WINAPI SetDIBitsToDevice(HDC hdc, int xd, int yd, DWORD w, DWORD h, int xs, int ys, UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi, UINT usage);
PLATAPI int WINAPI StretchDIBits(HDC hdc, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs, const void* bits, const BITMAPINFO* bmi, UINT usage, DWORD rop);
PLATAPI LONG WINAPI GetBitmapBits(HBITMAP hbm, LONG cb, LPVOID bits);
PLATAPI LONG WINAPI SetBitmapBits(HBITMAP hbm, DWORD cb, const void* bits);
PLATAPI BOOL WINAPI GetBitmapDimensionEx(HBITMAP hbm, LPSIZE sz);
PLATAPI BOOL WINAPI BitBlt(HDC hdc, int x, int y, int w, int h, HDC src, int xs, int ys, DWORD rop);
PLATAPI BOOL WINAPI StretchBlt(HDC hdc, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, DWORD rop);
PLATAPI BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
PLATAPI BOOL WINAPI MaskBlt(HDC hdc, int x, int y, int w, int h, HDC src, int xs, int ys, HBITMAP mask, int xm, int ym, DWORD rop);
PLATAPI BOOL WINAPI TransparentBlt(HDC hdc, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, UINT transparent);
PLATAPI BOOL WINAPI AlphaBlend(HDC hdc, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, BLENDFUNCTION bf);
PLATAPI BOOL WINAPI GradientFill(HDC hdc, PTRIVERTEX v, ULONG nv, PVOID mesh, ULONG nm, ULONG mode);

// Text and fonts.
PLATAPI HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lf);
PLATAPI HFONT WINAPI CreateFontW(int h, int w, int esc, int orient, int weight, DWORD italic, DWORD underline, DWORD strike,
                                 DWORD charset, DWORD outPrec, DWORD clipPrec, DWORD quality, DWORD pitchFamily, LPCWSTR face);
PLATAPI BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR s, int n);
PLATAPI BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCWSTR s, UINT n, const INT* dx);
PLATAPI int WINAPI DrawTextW(HDC hdc, LPCWSTR s, int n, LPRECT rc, UINT format);
PLATAPI int WINAPI DrawTextExW(HDC hdc, LPWSTR s, int n, LPRECT rc, UINT format, DRAWTEXTPARAMS* params);
PLATAPI BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR s, int n, LPSIZE sz);
PLATAPI BOOL WINAPI GetTextExtentPointW(HDC hdc, LPCWSTR s, int n, LPSIZE sz);
// dx receives running totals, not single widths. Advances of 7, 5 and 6 give 7, 12 and 18, and
// with maxExtent 13 the count in fit is 2.
PLATAPI BOOL WINAPI GetTextExtentExPointW(HDC hdc, LPCWSTR s, int n, int maxExtent, LPINT fit, LPINT dx, LPSIZE sz);
PLATAPI BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm);
PLATAPI UINT WINAPI GetOutlineTextMetricsW(HDC hdc, UINT cb, LPOUTLINETEXTMETRICW otm);
PLATAPI int WINAPI GetTextFaceW(HDC hdc, int n, LPWSTR face);
PLATAPI BOOL WINAPI GetCharWidth32W(HDC hdc, UINT first, UINT last, LPINT widths);
PLATAPI BOOL WINAPI GetCharWidthW(HDC hdc, UINT first, UINT last, LPINT widths);
PLATAPI BOOL WINAPI GetCharABCWidthsW(HDC hdc, UINT first, UINT last, LPABC abc);
PLATAPI DWORD WINAPI GetGlyphIndicesW(HDC hdc, LPCWSTR s, int n, LPWORD idx, DWORD flags);
// Called first without a buffer to learn the size, then with one of that size. GDI_ERROR marks
// failure; 0 can be a valid size, as for a space, which has no outline. mat has to be supplied
// even when no transformation is wanted.
PLATAPI DWORD WINAPI GetGlyphOutlineW(HDC hdc, UINT ch, UINT format, LPGLYPHMETRICS gm, DWORD cb, LPVOID buf, const MAT2* mat);
PLATAPI DWORD WINAPI GetFontData(HDC hdc, DWORD table, DWORD offset, PVOID buf, DWORD cb);
PLATAPI int WINAPI EnumFontFamiliesExW(HDC hdc, LPLOGFONTW lf, FONTENUMPROCW proc, LPARAM lp, DWORD flags);
PLATAPI int WINAPI EnumFontFamiliesW(HDC hdc, LPCWSTR family, FONTENUMPROCW proc, LPARAM lp);
PLATAPI int WINAPI AddFontResourceExW(LPCWSTR name, DWORD fl, PVOID res);
// The flags must be the ones the font was added with; a font added as FR_PRIVATE is not found
// without that flag.
PLATAPI BOOL WINAPI RemoveFontResourceExW(LPCWSTR name, DWORD fl, PVOID res);

// Enhanced metafiles.
PLATAPI HDC WINAPI CreateEnhMetaFileW(HDC ref, LPCWSTR file, const RECT* frame, LPCWSTR desc);
// Ends the recording and uses up the DC, which must not be passed to DeleteDC afterwards. The
// returned metafile is the caller's to release with DeleteEnhMetaFile.
PLATAPI HENHMETAFILE WINAPI CloseEnhMetaFile(HDC hdc);
PLATAPI BOOL WINAPI PlayEnhMetaFile(HDC hdc, HENHMETAFILE emf, const RECT* rc);
PLATAPI UINT WINAPI GetEnhMetaFileHeader(HENHMETAFILE emf, UINT cb, LPENHMETAHEADER hdr);
PLATAPI BOOL WINAPI DeleteEnhMetaFile(HENHMETAFILE emf);
PLATAPI HENHMETAFILE WINAPI CopyEnhMetaFileW(HENHMETAFILE emf, LPCWSTR file);

// Printer escapes: reach the graphics driver of a DC that a graphics engine
// drives (plat::gdi::SetEscapeHandler); 0 on any other DC.
PLATAPI int WINAPI ExtEscape(HDC hdc, int escape, int cjIn, LPCSTR in, int cjOut, LPSTR out);

}  // extern "C"

// ------------------------------------------------------ platform-only helpers
namespace plat::gdi {

// Writes the picture of a DC (its selected bitmap or window surface) or of a
// bitmap as a PNG file. False when there is no picture or the file cannot be
// written.
PLATAPI bool SavePng(HDC hdc, const char* path);
PLATAPI bool SaveBitmapPng(HBITMAP hbm, const char* path);

// Environment variable naming a folder: when set, every DC that is released
// or deleted with a picture (window, screen and memory DCs) is also written
// there as NNNN-<kind>.png, so a drawing tool's output can be looked at.
inline constexpr const char* kPngDumpEnv = "ZEMRA_GDI_PNG_DIR";

// Window DCs (GetDC, BeginPaint of the window system) draw into a surface
// the size of the window's client area, kept for the window so that what was
// painted can be read back; GetDC(NULL) is the screen. Drops a window's
// surface (when the window is destroyed).
PLATAPI void ForgetWindowSurface(HWND hwnd);
// Writes a window's surface as PNG.
PLATAPI bool SaveWindowPng(HWND hwnd, const char* path);

// The escapes of a DC a graphics engine drives: ExtEscape on it calls the
// handler (escape, input size, input, output size, output) and returns its
// answer. An empty handler removes it.
using EscapeHandler = std::function<int(int, int, const void*, int, void*)>;
// The handler's arguments are those of ExtEscape without the DC, in the same order. Anything it
// captures by reference has to outlive its registration on the DC.
PLATAPI void SetEscapeHandler(HDC hdc, EscapeHandler handler);

// The family of the installed font that draws a character the logical font's
// face lacks, as the DCs' text picks it (fontconfig's order of preference for
// the font's family and style); empty when the face has the character or no
// installed font has it.
PLATAPI std::u16string FallbackFamily(const LOGFONTW& lf, char32_t c);

}  // namespace plat::gdi
