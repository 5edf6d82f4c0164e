// Graphics-driver interface: the engine objects and handles that a printer
// graphics driver receives from the engine, and the engine services it calls.
//
// Layouts follow the 64-bit driver interface: the objects are created by the
// engine (here: by the graphics-driver host) and read by the driver.
#pragma once

#include <vector>

#include "plat/gdi.h"
#include "plat/spooler.h"
#include "plat/types.h"

// Engine and driver handles.
ZEMRA_DECLARE_HANDLE(HDEV);
ZEMRA_DECLARE_HANDLE(HSURF);
ZEMRA_DECLARE_HANDLE(DHSURF);
ZEMRA_DECLARE_HANDLE(DHPDEV);

// Bitmap formats (SURFOBJ::iBitmapFormat).
#define BMF_1BPP 1L
#define BMF_4BPP 2L
#define BMF_8BPP 3L
#define BMF_16BPP 4L
#define BMF_24BPP 5L
#define BMF_32BPP 6L
#define BMF_4RLE 7L
#define BMF_8RLE 8L
#define BMF_JPEG 9L
#define BMF_PNG 10L

// SURFOBJ::fjBitmap.
#define BMF_TOPDOWN 0x0001
#define BMF_NOZEROINIT 0x0002
#define BMF_DONTCACHE 0x0004
#define BMF_USERMEM 0x0008
#define BMF_KMSECTION 0x0010

// Surface kinds (SURFOBJ::iType).
#define STYPE_BITMAP 0
#define STYPE_DEVICE 1
#define STYPE_DEVBITMAP 3

// A drawing surface. pvScan0 points at the first scan line as displayed; a
// negative lDelta means the rows are stored bottom-up.
typedef struct _SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  PVOID pvBits;
  PVOID pvScan0;
  LONG lDelta;
  ULONG iUniq;
  ULONG iBitmapFormat;
  USHORT iType;
  USHORT fjBitmap;
} SURFOBJ;
static_assert(sizeof(SURFOBJ) == 80);
static_assert(offsetof(SURFOBJ, sizlBitmap) == 32);
static_assert(offsetof(SURFOBJ, pvBits) == 48);
static_assert(offsetof(SURFOBJ, lDelta) == 64);

// Clip complexity (CLIPOBJ::iDComplexity).
#define DC_TRIVIAL 0
#define DC_RECT 1
#define DC_COMPLEX 3

// Clip shape complexity (CLIPOBJ::iFComplexity).
#define FC_RECT 1
#define FC_RECT4 2
#define FC_COMPLEX 3

// CLIPOBJ::iMode.
#define TC_RECTANGLES 0
#define TC_PATHOBJ 2

// CLIPOBJ::fjOptions.
#define OC_BANK_CLIP 1

// The clip region of a drawing call; rclBounds bounds it, exclusive on the
// right and bottom.
typedef struct _CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;
  BYTE iDComplexity;
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
} CLIPOBJ;
static_assert(sizeof(CLIPOBJ) == 24);

// The error of a function table request below the driver's level.
#ifndef ERROR_BAD_DRIVER_LEVEL
#define ERROR_BAD_DRIVER_LEVEL 119L
#endif

typedef ULONG FLONG;
typedef ULONG ROP4;
typedef ULONG MIX;
typedef LONG FIX;  // 28.4 fixed point
typedef void* PFN_DDI;

// A point in 28.4 fixed point and a rectangle of them.
typedef struct _POINTFIX {
  FIX x;
  FIX y;
} POINTFIX;
typedef struct _RECTFX {
  FIX xLeft;
  FIX yTop;
  FIX xRight;
  FIX yBottom;
} RECTFX;

// CLIPOBJ_cEnumStart: enumeration kinds and directions.
#define CT_RECTANGLES 0L
#define CD_RIGHTDOWN 0L
#define CD_ANY 4L
// A batch of clip rectangles (CLIPOBJ_bEnum).
typedef struct _ENUMRECTS {
  ULONG c;
  RECTL arcl[1];
} ENUMRECTS;

// The colour translation of a blit. With XO_TABLE, pulXlate holds cEntries
// device colours (red in the low byte) indexed by source colour.
#define XO_TRIVIAL 0x00000001
#define XO_TABLE 0x00000002
#define XO_TO_MONO 0x00000004
#define XO_FROM_CMYK 0x00000008
typedef struct _XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  USHORT iSrcType;
  USHORT iDstType;
  ULONG cEntries;
  ULONG* pulXlate;
} XLATEOBJ;
static_assert(sizeof(XLATEOBJ) == 24);
// XLATEOBJ_cGetPalette kinds.
#define XO_SRCPALETTE 1
#define XO_DESTPALETTE 2

// A brush. iSolidColor is the device colour of a solid brush, 0xFFFFFFFF for
// a pattern or hatch, whose realisation the driver keeps in pvRbrush.
typedef struct _BRUSHOBJ {
  ULONG iSolidColor;
  PVOID pvRbrush;
  FLONG flColorType;
} BRUSHOBJ;

// A path as the engine hands it over: a flag word and the number of curves;
// the points come out of PATHOBJ_bEnum.
#define PO_BEZIERS 0x00000001
#define PO_ELLIPSE 0x00000002
typedef struct _PATHOBJ {
  FLONG fl;
  ULONG cCurves;
} PATHOBJ;
#define PD_BEGINSUBPATH 0x00000001
#define PD_ENDSUBPATH 0x00000002
#define PD_RESETSTYLE 0x00000004
#define PD_CLOSEFIGURE 0x00000008
#define PD_BEZIERS 0x00000010
typedef struct _PATHDATA {
  FLONG flags;
  ULONG count;
  POINTFIX* pptfx;
} PATHDATA;

// Objects of the text and transform entry points; the drawing core reads
// them only through accessors.
typedef struct _XFORMOBJ {
  ULONG ulReserved;
} XFORMOBJ;
// FONTOBJ::flFontType: the kind of font and the simulations the engine
// applies to it.
#define FO_TYPE_RASTER 0x00000001
#define FO_TYPE_DEVICE 0x00000002
#define FO_TYPE_TRUETYPE 0x00000004
#define FO_TYPE_OPENTYPE 0x00000008
#define FO_SIM_BOLD 0x00002000
#define FO_SIM_ITALIC 0x00004000
#define FO_POSTSCRIPT 0x00200000
typedef struct _FONTOBJ {
  ULONG iUniq;
  ULONG iFace;
  ULONG cxMax;
  FLONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZE sizLogResPpi;
  ULONG ulStyleSize;
  PVOID pvConsumer;
  PVOID pvProducer;
} FONTOBJ;
typedef struct _GLYPHPOS GLYPHPOS;
// STROBJ::flAccel.
#define SO_FLAG_DEFAULT_PLACEMENT 0x00000001
#define SO_HORIZONTAL 0x00000002
#define SO_VERTICAL 0x00000004
#define SO_REVERSED 0x00000008
#define SO_ZERO_BEARINGS 0x00000010
#define SO_CHAR_INC_EQUAL_BM_BASE 0x00000020
#define SO_MAXEXT_EQUAL_BM_SIDE 0x00000040
#define SO_GLYPHINDEX_TEXT 0x00004000
typedef struct _STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;
  ULONG ulCharInc;
  RECTL rclBkGround;
  GLYPHPOS* pgp;
  LPWSTR pwszOrg;
} STROBJ;
// The line attributes of a stroke: LA_GEOMETRIC lines have a floating
// width in device units (elWidth.e), cosmetic ones an integer width
// (elWidth.l); pstyle holds cstyle dash lengths in the same form.
typedef union _FLOAT_LONG {
  FLOAT e;
  LONG l;
} FLOAT_LONG;
#define LA_GEOMETRIC 0x00000001
#define LA_ALTERNATE 0x00000002
#define LA_STARTGAP 0x00000004
#define LA_STYLED 0x00000008
#define JOIN_ROUND 0L
#define JOIN_BEVEL 1L
#define JOIN_MITER 2L
#define ENDCAP_ROUND 0L
#define ENDCAP_SQUARE 1L
#define ENDCAP_BUTT 2L
typedef struct _LINEATTRS {
  FLONG fl;
  ULONG iJoin;
  ULONG iEndCap;
  FLOAT_LONG elWidth;
  FLOAT eMiterLimit;
  ULONG cstyle;
  FLOAT_LONG* pstyle;
  FLOAT_LONG elStyleState;
} LINEATTRS;
// Fill options of DrvFillPath.
#define FP_ALTERNATEMODE 1L
#define FP_WINDINGMODE 2L

// Colour adjustment of a stretch (24 bytes).
typedef struct _COLORADJUSTMENT {
  WORD caSize;
  WORD caFlags;
  WORD caIlluminantIndex;
  WORD caRedGamma;
  WORD caGreenGamma;
  WORD caBlueGamma;
  WORD caReferenceBlack;
  WORD caReferenceWhite;
  SHORT caContrast;
  SHORT caBrightness;
  SHORT caColorfulness;
  SHORT caRedGreenTint;
} COLORADJUSTMENT;
static_assert(sizeof(COLORADJUSTMENT) == 24);

// One entry of a driver's function table: the DDI index and the entry point.
typedef struct _DRVFN {
  ULONG iFunc;
  PFN_DDI pfn;
} DRVFN;
static_assert(sizeof(DRVFN) == 16);

// DDI indexes.
#define INDEX_DrvEnablePDEV 0L
#define INDEX_DrvCompletePDEV 1L
#define INDEX_DrvDisablePDEV 2L
#define INDEX_DrvEnableSurface 3L
#define INDEX_DrvDisableSurface 4L
#define INDEX_DrvResetPDEV 7L
#define INDEX_DrvDisableDriver 8L
#define INDEX_DrvRealizeBrush 12L
#define INDEX_DrvStrokePath 14L
#define INDEX_DrvFillPath 15L
#define INDEX_DrvStrokeAndFillPath 16L
#define INDEX_DrvPaint 17L
#define INDEX_DrvBitBlt 18L
#define INDEX_DrvCopyBits 19L
#define INDEX_DrvStretchBlt 20L
#define INDEX_DrvTextOut 23L
#define INDEX_DrvEscape 24L
#define INDEX_DrvQueryFont 26L
#define INDEX_DrvQueryFontTree 27L
#define INDEX_DrvQueryFontData 28L
#define INDEX_DrvLineTo 31L
#define INDEX_DrvSendPage 32L
#define INDEX_DrvStartPage 33L
#define INDEX_DrvEndDoc 34L
#define INDEX_DrvStartDoc 35L
#define INDEX_DrvGetGlyphMode 37L
#define INDEX_DrvDestroyFont 43L
#define INDEX_DrvQueryTrueTypeOutline 49L
#define INDEX_DrvStartBanding 57L
#define INDEX_DrvNextBand 58L
#define INDEX_DrvGradientFill 68L
#define INDEX_DrvStretchBltROP 69L

// DrvEndDoc flags.
#define ED_ABORTDOC 0x00000001

// Surface hooks (EngAssociateSurface).
#define HOOK_BITBLT 0x00000001
#define HOOK_STRETCHBLT 0x00000002
#define HOOK_PLGBLT 0x00000004
#define HOOK_TEXTOUT 0x00000008
#define HOOK_PAINT 0x00000010
#define HOOK_STROKEPATH 0x00000020
#define HOOK_FILLPATH 0x00000040
#define HOOK_STROKEANDFILLPATH 0x00000080
#define HOOK_LINETO 0x00000100
#define HOOK_COPYBITS 0x00000400
#define HOOK_STRETCHBLTROP 0x00002000
#define HOOK_GRADIENTFILL 0x00020000

// Palette modes (EngCreatePalette).
#define PAL_INDEXED 0x00000001
#define PAL_BITFIELDS 0x00000002
#define PAL_RGB 0x00000004
#define PAL_BGR 0x00000008

// The device capabilities a driver reports at DrvEnablePDEV (64-bit layout,
// 320 bytes up to ulPhysicalPixelGamma).
typedef struct _CIECHROMA {
  LONG x;
  LONG y;
  LONG Y;
} CIECHROMA;
typedef struct _COLORINFO {
  CIECHROMA Red, Green, Blue, Cyan, Magenta, Yellow, AlignmentWhite;
  LONG RedGamma, GreenGamma, BlueGamma;
  LONG MagentaInCyanDye, YellowInCyanDye, CyanInMagentaDye, YellowInMagentaDye, CyanInYellowDye,
      MagentaInYellowDye;
} COLORINFO;
static_assert(sizeof(COLORINFO) == 120);
typedef struct _GDIINFO {
  ULONG ulVersion;
  ULONG ulTechnology;
  ULONG ulHorzSize;
  ULONG ulVertSize;
  ULONG ulHorzRes;
  ULONG ulVertRes;
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulNumColors;
  ULONG flRaster;
  ULONG ulLogPixelsX;
  ULONG ulLogPixelsY;
  ULONG flTextCaps;
  ULONG ulDACRed;
  ULONG ulDACGreen;
  ULONG ulDACBlue;
  ULONG ulAspectX;
  ULONG ulAspectY;
  ULONG ulAspectXY;
  LONG xStyleStep;
  LONG yStyleStep;
  LONG denStyleStep;
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  ULONG ulNumPalReg;
  COLORINFO ciDevice;
  ULONG ulDevicePelsDPI;
  ULONG ulPrimaryOrder;
  ULONG ulHTPatternSize;
  ULONG ulHTOutputFormat;
  ULONG flHTFlags;
  ULONG ulVRefresh;
  ULONG ulBltAlignment;
  ULONG ulPanningHorzRes;
  ULONG ulPanningVertRes;
  ULONG xPanningAlignment;
  ULONG yPanningAlignment;
  ULONG cxHTPat;
  ULONG cyHTPat;
  LPBYTE pHTPatA;
  LPBYTE pHTPatB;
  LPBYTE pHTPatC;
  ULONG flShadeBlend;
  ULONG ulPhysicalPixelCharacteristics;
  ULONG ulPhysicalPixelGamma;
} GDIINFO;
static_assert(offsetof(GDIINFO, ciDevice) == 108);
static_assert(offsetof(GDIINFO, pHTPatA) == 280);
static_assert(sizeof(GDIINFO) == 320);

typedef struct _DEVINFO {
  FLONG flGraphicsCaps;
  LOGFONTW lfDefaultFont;
  LOGFONTW lfAnsiVarFont;
  LOGFONTW lfAnsiFixFont;
  ULONG cFonts;
  ULONG iDitherFormat;
  USHORT cxDither;
  USHORT cyDither;
  HPALETTE hpalDefault;
  FLONG flGraphicsCaps2;
} DEVINFO;
static_assert(offsetof(DEVINFO, hpalDefault) == 296);
static_assert(sizeof(DEVINFO) == 312);

// The entry points of a printer graphics driver, as the engine calls them.
typedef DHPDEV (*PFN_DrvEnablePDEV)(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                                    ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                                    LPWSTR pwszDeviceName, HANDLE hDriver);
typedef void (*PFN_DrvCompletePDEV)(DHPDEV dhpdev, HDEV hdev);
typedef void (*PFN_DrvDisablePDEV)(DHPDEV dhpdev);
typedef BOOL (*PFN_DrvResetPDEV)(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
typedef HSURF (*PFN_DrvEnableSurface)(DHPDEV dhpdev);
typedef void (*PFN_DrvDisableSurface)(DHPDEV dhpdev);
typedef void (*PFN_DrvDisableDriver)();
typedef BOOL (*PFN_DrvStartDoc)(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
typedef BOOL (*PFN_DrvEndDoc)(SURFOBJ* pso, FLONG fl);
typedef BOOL (*PFN_DrvStartPage)(SURFOBJ* pso);
typedef BOOL (*PFN_DrvSendPage)(SURFOBJ* pso);
typedef BOOL (*PFN_DrvStartBanding)(SURFOBJ* pso, POINTL* pptl);
typedef BOOL (*PFN_DrvNextBand)(SURFOBJ* pso, POINTL* pptl);
typedef ULONG (*PFN_DrvEscape)(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
typedef BOOL (*PFN_DrvBitBlt)(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                              RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                              ROP4 rop4);
typedef BOOL (*PFN_DrvCopyBits)(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                                POINTL* pptlSrc);
typedef BOOL (*PFN_DrvStretchBlt)(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                  XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                                  RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
typedef BOOL (*PFN_DrvStretchBltROP)(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                     XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                                     RECTL* prclSrc, POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4);
typedef BOOL (*PFN_DrvGradientFill)(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex,
                                    ULONG nVertex, PVOID pMesh, ULONG nMesh, RECTL* prclExtents,
                                    POINTL* pptlDitherOrg, ULONG ulMode);
typedef ULONG (*PFN_DrvGetGlyphMode)(DHPDEV dhpdev, FONTOBJ* pfo);
typedef ULONG (*PFN_QueryFunctionTblPtr)(DRVFN* pTable, ULONG cEntries);

// ---- Engine services -----------------------------------------------------

// Surfaces and bitmaps. EngCreateBitmap makes an engine bitmap of the format
// (BMF_1BPP to BMF_32BPP) with rows of lWidth bytes (0: the natural stride,
// rounded up to 4 bytes); with pvBits null the engine owns zero-filled bits
// (unless BMF_NOZEROINIT). EngCreateDeviceSurface makes a surface without
// bits that the driver draws on its own. Both fail with
// ERROR_INVALID_PARAMETER for an unknown format or a size that is zero,
// negative or too large (more than 2^31 bytes of bits), and with
// ERROR_NOT_ENOUGH_MEMORY when the bits cannot be allocated.
PLATAPI HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
PLATAPI HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
PLATAPI BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
PLATAPI BOOL EngMarkBandingSurface(HSURF hsurf);
// The surface object of a handle; null for an unknown handle. Every lock is
// paired with EngUnlockSurface.
PLATAPI SURFOBJ* EngLockSurface(HSURF hsurf);
PLATAPI void EngUnlockSurface(SURFOBJ* pso);
PLATAPI BOOL EngDeleteSurface(HSURF hsurf);
// Fills the rectangle of a bitmap surface with a device colour; FALSE for a
// device surface without bits.
PLATAPI BOOL EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor);
// The hooks and the banding mark that a surface was given (0 for an unknown
// handle), for the engine.
PLATAPI FLONG EngSurfaceHooks(HSURF hsurf);
PLATAPI BOOL EngIsBandingSurface(HSURF hsurf);

// Blits between bitmap surfaces with the platform's rasteriser: any ROP3 of
// the low byte of rop4 with the brush's solid colour, nearest-pixel
// stretching (COLORONCOLOR; HALFTONE is taken as COLORONCOLOR), the colour
// translation applied to indexed sources. A device surface without bits as
// the target or the source fails with ERROR_NOT_SUPPORTED.
PLATAPI BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                       ROP4 rop4);
PLATAPI BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                         POINTL* pptlSrc);
PLATAPI BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                           COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                           POINTL* pptlMask, ULONG iMode);
PLATAPI BOOL EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                              COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                              POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4);
// Gradient fill into a bitmap surface (rectangles across or down, or
// triangles), clipped to the clip's bounds.
PLATAPI BOOL EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                             PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode);

// Palettes.
PLATAPI HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen,
                                  FLONG flBlue);
PLATAPI BOOL EngDeletePalette(HPALETTE hpal);

// Modules and their resources. EngLoadModule maps a library by full path as
// a data module; EngFindResource finds a resource by numeric id and type
// and answers its bytes and size (null when missing).
PLATAPI HANDLE EngLoadModule(LPWSTR pwsz);
PLATAPI void EngFreeModule(HANDLE h);
PLATAPI PVOID EngFindResource(HANDLE h, int iName, int iType, ULONG* pulSize);

// Glyph sets: the characters of a single-byte code page as runs of UTF-16
// values, each glyph handle the character code it came from.
typedef ULONG HGLYPH;
typedef struct _WCRUN {
  WCHAR wcLow;
  USHORT cGlyphs;
  HGLYPH* phg;
} WCRUN;
typedef struct _FD_GLYPHSET {
  ULONG cjThis;
  FLONG flAccel;
  ULONG cGlyphsSupported;
  ULONG cRuns;
  WCRUN awcrun[1];
} FD_GLYPHSET;
// The glyph set of cChars characters from nFirstChar of the code page (0:
// the ANSI code page); one allocation, freed with EngFreeMem. Characters the
// code page does not map are left out. Null for a range outside 0 to 255.
PLATAPI FD_GLYPHSET* EngComputeGlyphSet(INT nCodePage, INT nFirstChar, INT cChars);
PLATAPI PVOID EngAllocMem(ULONG flags, ULONG cj, ULONG tag);
PLATAPI void EngFreeMem(PVOID pv);
#define FL_ZERO_MEMORY 0x00000001

// ---- Text ------------------------------------------------------------------

typedef struct _IFIMETRICS IFIMETRICS;
typedef struct _GLYPHDATA GLYPHDATA;

// The bits of one glyph: 1 bit a pixel, high bit leftmost, each row padded
// to a whole byte. ptlOrigin is the top-left pixel's offset from the glyph's
// origin on the baseline (y down).
typedef struct _GLYPHBITS {
  POINTL ptlOrigin;
  SIZEL sizlBitmap;
  BYTE aj[1];
} GLYPHBITS;
typedef union _GLYPHDEF {
  GLYPHBITS* pgb;
  PATHOBJ* ppo;
} GLYPHDEF;
// One glyph of a string: its handle (for fonts of the engine, the glyph
// index in the font file) and its origin in device pixels.
struct _GLYPHPOS {
  HGLYPH hg;
  GLYPHDEF* pgdf;
  POINTL ptl;
};
// What the engine knows of a glyph: fxD is the advance along the baseline,
// fxInkTop and fxInkBottom the ink's extent above and below it (28.4), rclInk
// the ink box relative to the origin (pixels, y down).
struct _GLYPHDATA {
  GLYPHDEF gdf;
  HGLYPH hg;
  FIX fxD;
  FIX fxA;
  FIX fxAB;
  FIX fxInkTop;
  FIX fxInkBottom;
  RECTL rclInk;
  POINTFIX ptqD;
};
// FONTOBJ_cGetGlyphs modes.
#define FO_HGLYPHS 0L
#define FO_GLYPHBITS 1L
#define FO_PATHOBJ 2L

// The metrics of a font face (184 bytes). The dp* fields are byte offsets
// from the start of the structure to zero-terminated UTF-16 texts that
// follow it; the fwd* values are in font units (fwdUnitsPerEm to the em),
// rclFontBox with y up.
typedef SHORT FWORD;
typedef struct _PANOSE10 {
  BYTE bytes[10];
} PANOSE10;
struct _IFIMETRICS {
  ULONG cjThis;
  ULONG cjIfiExtra;
  LONG dpwszFamilyName;
  LONG dpwszStyleName;
  LONG dpwszFaceName;
  LONG dpwszUniqueName;
  LONG dpFontSim;
  LONG lEmbedId;
  LONG lItalicAngle;
  LONG lCharBias;
  LONG dpCharSets;
  BYTE jWinCharSet;
  BYTE jWinPitchAndFamily;
  USHORT usWinWeight;
  ULONG flInfo;
  USHORT fsSelection;
  USHORT fsType;
  FWORD fwdUnitsPerEm;
  FWORD fwdLowestPPEm;
  FWORD fwdWinAscender;
  FWORD fwdWinDescender;
  FWORD fwdMacAscender;
  FWORD fwdMacDescender;
  FWORD fwdMacLineGap;
  FWORD fwdTypoAscender;
  FWORD fwdTypoDescender;
  FWORD fwdTypoLineGap;
  FWORD fwdAveCharWidth;
  FWORD fwdMaxCharInc;
  FWORD fwdCapHeight;
  FWORD fwdXHeight;
  FWORD fwdSubscriptXSize;
  FWORD fwdSubscriptYSize;
  FWORD fwdSubscriptXOffset;
  FWORD fwdSubscriptYOffset;
  FWORD fwdSuperscriptXSize;
  FWORD fwdSuperscriptYSize;
  FWORD fwdSuperscriptXOffset;
  FWORD fwdSuperscriptYOffset;
  FWORD fwdUnderscoreSize;
  FWORD fwdUnderscorePosition;
  FWORD fwdStrikeoutSize;
  FWORD fwdStrikeoutPosition;
  BYTE chFirstChar;
  BYTE chLastChar;
  BYTE chDefaultChar;
  BYTE chBreakChar;
  WCHAR wcFirstChar;
  WCHAR wcLastChar;
  WCHAR wcDefaultChar;
  WCHAR wcBreakChar;
  POINTL ptlBaseline;
  POINTL ptlAspect;
  POINTL ptlCaret;
  RECTL rclFontBox;
  BYTE achVendId[4];
  ULONG cKerningPairs;
  ULONG ulPanoseCulture;
  PANOSE10 panose;
  BYTE reserved182[2];
};
static_assert(offsetof(IFIMETRICS, jWinCharSet) == 44);
static_assert(offsetof(IFIMETRICS, flInfo) == 48);
static_assert(offsetof(IFIMETRICS, fwdUnitsPerEm) == 56);
static_assert(offsetof(IFIMETRICS, chFirstChar) == 108);
static_assert(offsetof(IFIMETRICS, rclFontBox) == 144);
static_assert(sizeof(IFIMETRICS) == 184);
// IFIMETRICS::fsSelection and ::flInfo bits.
#define FM_SEL_ITALIC 0x0001
#define FM_SEL_BOLD 0x0020
#define FM_SEL_REGULAR 0x0040
#define FM_INFO_TECH_TRUETYPE 0x00000001
#define FM_INFO_1BPP 0x00000020
#define FM_INFO_RIGHT_HANDED 0x00080000
#define FM_INFO_TECH_TYPE1 0x80000000

// A font's transform from its notional space (font units, y down) to device
// pixels: x' = x eM11 + y eM21, y' = x eM12 + y eM22.
typedef FLOAT FLOATL;
typedef struct _XFORML {
  FLOATL eM11;
  FLOATL eM12;
  FLOATL eM21;
  FLOATL eM22;
  FLOATL eDx;
  FLOATL eDy;
} XFORML;
// DrvQueryFontData modes.
#define QFD_GLYPHANDBITMAP 1L
#define QFD_GLYPHANDOUTLINE 2L
#define QFD_MAXEXTENTS 3L
// A vector of floats, and a font's 2 x 2 transform.
typedef struct _POINTE {
  FLOATL x;
  FLOATL y;
} POINTE;
typedef struct _FD_XFORM {
  FLOATL eXX;
  FLOATL eXY;
  FLOATL eYX;
  FLOATL eYY;
} FD_XFORM;
// The device metrics of a realized font (DrvQueryFontData QFD_MAXEXTENTS):
// the unit base and side vectors of its transform, the fixed advance (0
// for variable pitch), the largest ascender and descender (28.4), the
// underline and strike-out positions and thicknesses (pixels), the largest
// glyph cell and leadings (28.4).
typedef struct _FD_DEVICEMETRICS {
  FLONG flRealizedType;
  POINTE pteBase;
  POINTE pteSide;
  LONG lD;
  FIX fxMaxAscender;
  FIX fxMaxDescender;
  POINTL ptlUnderline1;
  POINTL ptlStrikeOut;
  POINTL ptlULThickness;
  POINTL ptlSOThickness;
  ULONG cxMax;
  ULONG cyMax;
  ULONG cjGlyphMax;
  FD_XFORM fdxQuantized;
  LONG lNonLinearExtLeading;
  LONG lNonLinearIntLeading;
  LONG lNonLinearMaxCharWidth;
  LONG lNonLinearAvgCharWidth;
  LONG lMinA;
  LONG lMinC;
  LONG lMinD;
  LONG alReserved[1];
} FD_DEVICEMETRICS;
static_assert(sizeof(FD_DEVICEMETRICS) == 124);
// XFORMOBJ_iGetXform kinds.
#define GX_IDENTITY 0L
#define GX_OFFSET 1L
#define GX_SCALE 2L
#define GX_GENERAL 3L

// Accessors of the engine objects.
PLATAPI ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit);
PLATAPI BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul);
PLATAPI ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);
PLATAPI ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal);
PLATAPI PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);
PLATAPI PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);
PLATAPI ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo);
PLATAPI void PATHOBJ_vEnumStart(PATHOBJ* ppo);
PLATAPI BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);
PLATAPI void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* prectfx);
// The region of a rectangular or complex clip as a path: one closed figure
// of four points for each rectangle of the region cut into bands, no two
// of them overlapping, so that the path encloses the same pixels under the
// even-odd and the winding rule (rectangles the clip gives twice count
// once). Points are the rectangles' corners in 28.4 fixed point, the right
// and bottom edges exclusive as in rclBounds. The path is the caller's
// until EngDeletePath. Null with the last error set for a trivial clip or a
// clip the engine did not make (ERROR_INVALID_PARAMETER) and for a region
// of more than 1,024 rectangles (ERROR_NOT_ENOUGH_MEMORY): the
// caller then takes the clip's rectangles from CLIPOBJ_bEnum.
PLATAPI PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* pco);
// Releases a path of CLIPOBJ_ppoGetPath; anything else is left alone.
PLATAPI void EngDeletePath(PATHOBJ* ppo);
// Text. STROBJ_bEnum hands out the glyph positions of the string in
// batches (TRUE while more follow); STROBJ_vEnumStart starts over.
// FONTOBJ_cGetGlyphs answers, for one glyph handle in the modes FO_GLYPHBITS
// and FO_HGLYPHS, the engine's glyph data (valid until the next call on the
// font) and 1, or 0. FONTOBJ_pvTrueTypeFontFile gives the font file's
// bytes (a whole collection for a collection's member), null for a font
// without one. All of them fail (0, null, FALSE) for objects the engine did
// not make.
PLATAPI void STROBJ_vEnumStart(STROBJ* pstro);
PLATAPI BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos);
PLATAPI DWORD STROBJ_dwGetCodePage(STROBJ* pstro);
PLATAPI ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph);
PLATAPI IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo);
PLATAPI PVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ* pfo, ULONG* pcjFile);
PLATAPI XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo);
PLATAPI ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform);
// Draws a string's glyph bits in the foreground brush's solid colour on a
// bitmap surface, within the clip (the opaque rectangle first, in the
// opaque brush's colour); a device surface without bits fails with
// ERROR_NOT_SUPPORTED.
PLATAPI BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                        RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

namespace plat::ddi {

// The engine's side of the objects above: a host builds them here and hands
// the plain objects to the driver; the accessors find their state.

// A clip of rectangles (none: trivial). The rectangles are enumerated in the
// order given; bounds is their union.
struct Clip {
  Clip();
  ~Clip();
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;
  CLIPOBJ obj{};
  std::vector<RECTL> rects;
  size_t next = 0;
  void Set(const std::vector<RECTL>& r);
};

// A brush: solid (a device colour), or 0xFFFFFFFF with the realisation the
// driver allocated through BRUSHOBJ_pvAllocRbrush.
struct Brush {
  Brush();
  ~Brush();
  Brush(const Brush&) = delete;
  Brush& operator=(const Brush&) = delete;
  BRUSHOBJ obj{};
  std::vector<BYTE> realized;
};

// A path of subpaths, each a point list; closed subpaths get PD_CLOSEFIGURE.
struct Path {
  Path();
  ~Path();
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;
  PATHOBJ obj{};
  struct Sub {
    std::vector<POINTFIX> points;
    bool closed = false;
    bool beziers = false;
  };
  std::vector<Sub> subs;
  size_t next = 0;
  void Finish();  // sets cCurves and the flags from subs
};

// A text run as the engine hands it to a driver: the font a logical font
// resolves to (the platform's GDI matching, its size in device pixels as
// lfHeight gives it, turned by lfEscapement), realised at that size, and
// the string laid out from its origin on the baseline at (x, y) with the
// font's hinted advances. With glyphIndices the string holds glyph indices
// of the font. Set fails (false) when no installed outline font matches or
// the string is empty.
struct Text {
  Text();
  ~Text();
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  bool Set(const LOGFONTW& lf, const WCHAR* s, ULONG n, LONG x, LONG y, bool glyphIndices = false);
  FONTOBJ font{};
  STROBJ str{};
  XFORMOBJ xform{};
  // The engine's side: the face, the glyphs and their bits.
  struct State;
  State* state = nullptr;
};

// A colour translation: trivial, or a table of device colours.
struct Xlate {
  Xlate();
  ~Xlate();
  Xlate(const Xlate&) = delete;
  Xlate& operator=(const Xlate&) = delete;
  XLATEOBJ obj{};
  std::vector<ULONG> table;
  void SetTable(const std::vector<ULONG>& t);
};

}  // namespace plat::ddi

// ---------------------------------------------------------------------------
// What a driver plug-in of the PostScript driver needs besides: the table it
// gives the host at EnableDriver, the DDI indexes of the hooks it installs,
// and the entry points it passes through to the host unchanged.

typedef struct _DRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;
  DRVFN* pdrvfn;
} DRVENABLEDATA, *PDRVENABLEDATA;

#define INDEX_DrvFontManagement 47L
#define INDEX_DrvQueryAdvanceWidths 53L
#define INDEX_DrvIcmCreateColorTransform 64L
#define INDEX_DrvIcmDeleteColorTransform 65L
#define INDEX_DrvPlgBlt 70L
#define INDEX_DrvAlphaBlend 71L
#define INDEX_DrvTransparentBlt 74L
#define INDEX_DrvQueryDeviceSupport 76L

#define DDI_DRIVER_VERSION_NT5 0x00030000
#define HT_FORMAT_24BPP 6
#define GCAPS_DONTJOURNAL 0x00002000
#define GCAPS2_JPEGSRC 0x00000001

typedef struct _BLENDOBJ BLENDOBJ;
typedef struct _IFIMETRICS IFIMETRICS;
typedef struct _GLYPHDATA GLYPHDATA;

typedef BOOL (*PFN_DrvRealizeBrush)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);
typedef BOOL (*PFN_DrvPlgBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                              POINTFIX*, RECTL*, POINTL*, ULONG);
typedef BOOL (*PFN_DrvTransparentBlt)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, ULONG, ULONG);
typedef BOOL (*PFN_DrvAlphaBlend)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, BLENDOBJ*);
typedef BOOL (*PFN_DrvTextOut)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
                               MIX);
typedef BOOL (*PFN_DrvStrokePath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX);
typedef BOOL (*PFN_DrvFillPath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
typedef BOOL (*PFN_DrvStrokeAndFillPath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*,
                                         POINTL*, MIX, FLONG);
typedef IFIMETRICS* (*PFN_DrvQueryFont)(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR*);
typedef PVOID (*PFN_DrvQueryFontTree)(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR*);
typedef LONG (*PFN_DrvQueryFontData)(DHPDEV, FONTOBJ*, ULONG, HGLYPH, GLYPHDATA*, PVOID, ULONG);
typedef BOOL (*PFN_DrvQueryAdvanceWidths)(DHPDEV, FONTOBJ*, ULONG, HGLYPH*, PVOID, ULONG);
typedef ULONG (*PFN_DrvFontManagement)(SURFOBJ*, FONTOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);
typedef HANDLE (*PFN_DrvIcmCreateColorTransform)(DHPDEV, PVOID, PVOID, ULONG, PVOID, ULONG, PVOID, ULONG, DWORD);
typedef BOOL (*PFN_DrvIcmDeleteColorTransform)(DHPDEV, HANDLE);
typedef BOOL (*PFN_DrvQueryDeviceSupport)(SURFOBJ*, XLATEOBJ*, XFORMOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);
