// Text output and the fonts it downloads into the printer: the text entry
// point, the registry of downloaded fonts with the codes each already holds,
// the download budget, PCL XL font headers and characters (TrueType outlines
// read from the font file, or the engine's glyph bitmaps), and the TrueType
// table reading behind them.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "render_pdev.h"

// ---- Registry of downloaded fonts ------------------------------------------

// One variant of a downloaded font: bitmap fonts are told apart by the
// run's font identity, outline fonts by style and glyph-index flag; the bit
// map says which character codes the printer already has.
struct DownloadedFontVariant {
  DWORD identity = 0;
  DWORD style = 0;
  DWORD glyphIndex = 0;
  DWORD codes[65536 / 32] = {};
};
struct DownloadedFontEntry {
  CHAR name[64] = {};
  std::vector<std::unique_ptr<DownloadedFontVariant>> variants;
};
// At most this many fonts stay registered; the next one replaces the oldest.
constexpr WORD kMaxDownloadedFonts = 200;
struct FontRegistry {
  std::vector<DownloadedFontEntry> entries;  // kMaxDownloadedFonts at most
  WORD count = 0;
  WORD nextSlot = 0;
  SHORT currentEntry = -1;
  SHORT currentVariant = -1;
};

// The registry of the device, made at its first use (with the budget's
// limit from the model); null when it cannot be made.
FontRegistry* DeviceFontRegistry(RenderPdev* pdev);
// Frees the registry (the render device ends); sends nothing.
void FreeFontRegistry(RenderPdev* pdev);
bool IsFontDownloaded(RenderPdev* pdev, const char* name, DWORD identity, DWORD style, DWORD glyphIndex, bool bitmap);
bool FindOrRegisterDownloadedFont(RenderPdev* pdev, const char* name, DWORD identity, DWORD style, DWORD glyphIndex,
                                  bool bitmap);
bool RegisterDownloadedFont(RenderPdev* pdev, const char* name, DWORD identity, DWORD style, DWORD glyphIndex,
                            INT entry, bool bitmap);
// Whether the current font already has the code; when not, and not only
// counting, marks it as sent.
bool TestAndMarkCharDownloaded(RenderPdev* pdev, WORD code, bool countOnly);

// ---- TrueType reading ------------------------------------------------------

// A font file's bytes; every read is checked against its size.
struct TrueTypeFile {
  const BYTE* bytes = nullptr;
  DWORD size = 0;
  DWORD member = 0;  // offset of the collection member's offset table (0 for a plain font)
  // A table of the member: offset and length within the file; false when
  // the table is missing or does not lie within the file.
  bool Find(const char tag[4], DWORD* offset, DWORD* length) const;
  bool Has(DWORD offset, DWORD length) const { return offset <= size && length <= size - offset; }
  WORD U16(DWORD at) const { return Has(at, 2) ? WORD(bytes[at] << 8 | bytes[at + 1]) : 0; }
  DWORD U32(DWORD at) const {
    return Has(at, 4) ? DWORD(bytes[at]) << 24 | DWORD(bytes[at + 1]) << 16 | DWORD(bytes[at + 2]) << 8 | bytes[at + 3]
                      : 0;
  }
};
// The member of a collection ("ttcf") whose family name (platform 3,
// encoding 1, a language of the character set) is the IFIMETRICS family
// name; the first member when none matches; 0 for a damaged collection.
DWORD FindCollectionFontOffset(const TrueTypeFile& file, const IFIMETRICS* ifi);
// The glyph of a character in a format 4 subtable (its bytes), 0 when none.
WORD LookupCmapFormat4(const BYTE* subtable, DWORD length, WORD encodingId, WCHAR character);
// The glyph's bytes in 'glyf': offset and length; false when out of range.
bool LookupLoca(const TrueTypeFile& file, WORD indexToLocFormat, WORD numGlyphs, WORD glyph, DWORD* offset,
                DWORD* length);
// The sum of the lengths, each rounded up to 4, of the six tables of the
// global TrueType segment.
DWORD SumTrueTypeTableSizes(const TrueTypeFile& file);

// ---- Download --------------------------------------------------------------

// "BP" + the identity in eight digits + the family name, at most 63 bytes.
void FormatDownloadFontName(DWORD identity, const char* family, CHAR out[64]);
DWORD WriteDownloadFontHeader(RenderPdev* pdev, const char* name, const TrueTypeFile* file, bool bitmap,
                              bool countOnly);
DWORD WriteGlobalTrueTypeSegment(RenderPdev* pdev, const TrueTypeFile& file, bool countOnly);
DWORD DownloadTrueTypeFont(RenderPdev* pdev, FONTOBJ* pfo, const char* name, WCHAR code, HGLYPH fallback,
                           bool firstChar, const TrueTypeFile& file, bool glyphIndex, bool countOnly);
DWORD DownloadBitmapChar(RenderPdev* pdev, const GLYPHPOS& pos, FONTOBJ* pfo, const char* name, WORD code,
                         bool countOnly);
// The download of one run (the font's header when the printer lacks the
// font, then every character it does not have yet): the codes XL_Text sends
// for the run in codes, the font's name in name; false when the string has
// no glyphs. An outline font whose file is missing or lacks the tables of
// its outlines goes as a bitmap font instead (bitmap is set).
bool DownloadRunFont(RenderPdev* pdev, STROBJ* pstro, FONTOBJ* pfo, const char* family, DWORD identity, DWORD style,
                     bool* bitmap, std::vector<WORD>* codes, CHAR name[64]);

// ---- Device fonts ----------------------------------------------------------

// One resident font of the printer, read from the font resource of id
// index + 1 of ZEMRAS_F.
struct DeviceFontRecord {
  IFIMETRICS* ifi = nullptr;        // a private copy, adjusted; null: no such font
  FD_GLYPHSET* glyphSet = nullptr;  // or null
  XFORML lastXform{};               // the last transform DrvQueryFontData received
  WORD widthBytes = 0;              // proportional fonts: one advance a code from chFirstChar
  WORD* widths = nullptr;
  CHAR name[17] = {};               // the PCL XL font name
  WORD symbolSet = 0;
  BYTE bold = 0, italic = 0;        // the variant is simulated on the printer
};
// The font resource library ZEMRAS_F beside the core, loaded as the render
// device's font module (the table of its fonts is built by the first
// DeviceFont); false when the library cannot be loaded.
bool LoadDeviceFontModule(RenderPdev* pdev);
void FreeDeviceFontModule(RenderPdev* pdev);
// The table of the render device: OEMDEV byte 7526 records (0: none).
bool BuildDeviceFontTable(RenderPdev* pdev);
bool LoadDeviceFontRecord(RenderPdev* pdev, DeviceFontRecord* rec, int index);
void FreeDeviceFontTable(RenderPdev* pdev);
// The record of a device font index, or null; builds the table when the
// device has none yet.
const DeviceFontRecord* DeviceFont(const RenderPdev* pdev, ULONG index);
IFIMETRICS* DrvQueryFont(DHPDEV dhpdev, ULONG_PTR file, ULONG face, ULONG_PTR* id);
PVOID DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR* id);
LONG DrvQueryFontData(DHPDEV dhpdev, FONTOBJ* pfo, ULONG mode, HGLYPH hg, GLYPHDATA* gd, PVOID pv, ULONG cj);
// The device metrics (QFD_MAXEXTENTS) of a device font at a transform into
// pv: the record's size (124) when written or when pv is null; -1 when the
// buffer is smaller than the record.
LONG QueryDeviceFontMaxExtents(const IFIMETRICS& ifi, const XFORML& xf, LONG resoV, PVOID pv, ULONG cjSize);
LONG DrvQueryTrueTypeOutline(DHPDEV dhpdev, FONTOBJ* pfo, ULONG_PTR hg, BOOL metricsOnly, PVOID gm, ULONG cj,
                             PVOID out);
// The device font that replaces a TrueType run through the settings'
// substitution table, or -1.
INT SubstituteDeviceFont(RenderPdev* pdev, STROBJ* pstro, FONTOBJ* pfo, const IFIMETRICS* ifi, const char* family);
// The codes of a text for a device font of the metrics' character set: one
// byte a character (bytes) or 16-bit codes (words); doubleByte for
// Shift-JIS fonts.
bool DeviceFontCodes(const IFIMETRICS* deviceIfi, const WCHAR* text, ULONG n, std::vector<BYTE>* bytes,
                     std::vector<WORD>* words, bool* doubleByte);

// ---- Text output -----------------------------------------------------------

// 1 when a Shift-JIS device font can print the character (the decodings of
// code page 932 but control characters, the user-defined area and
// U+F8F0 to U+F8F3), else 0.
int Cp932Repertoire(WORD code);

// The em height in device pixels of a font transform.
WORD GetCharSizeFromXform(const XFORML& xf, LONG unitsPerEm);
// The angle of the characters' up vector, in whole degrees (0 to 359).
WORD GetTextAngleFromXform(const XFORML& xf, LONG unitsPerEm);
// X spacings then Y spacings of the glyphs (the last of each 0); empty when
// the string has no glyphs.
std::vector<SHORT> BuildTextSpacing(FONTOBJ* pfo, STROBJ* pstro, WORD angle);
BOOL RenderTextOut(RenderPdev* pdev, SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* extra,
                   RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* origin, MIX mix);
BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* extra, RECTL* opaque, BRUSHOBJ* fore,
                BRUSHOBJ* back, POINTL* origin, MIX mix);
void DrvDestroyFont(FONTOBJ* pfo);
