// Layouts of the font resources of ZEMRAS_F, shared by the library and by the
// build-time generator (tools/xlfontgen) that produces them:
//   type 258  printer font metrics, the PFM header from its dfType field on
//   type 259  XLFontResource: header, IFIMETRICS, width table, name block
//   type 260  the glyph set of the Shift-JIS device fonts (FD_GLYPHSET image)
// All values are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xlfont {

enum : uint16_t {
  kTypePrinterMetrics = 258,
  kTypeFontResource = 259,
  kTypeGlyphSet = 260,
  kResourceLanguage = 1033,
};

constexpr int kFontCount = 128;  // ids 1 to 128 of types 258 and 259

// IFIMETRICS as the graphics engine defines it: offsets (dp*) are relative
// to the start of the structure, the texts it points to follow it.
#pragma pack(push, 1)
struct PointL {
  int32_t x, y;
};
struct RectL {
  int32_t left, top, right, bottom;
};
struct IfiMetrics {
  uint32_t cjThis;
  uint32_t cjIfiExtra;
  int32_t dpwszFamilyName;
  int32_t dpwszStyleName;
  int32_t dpwszFaceName;
  int32_t dpwszUniqueName;
  int32_t dpFontSim;
  int32_t lEmbedId;
  int32_t lItalicAngle;
  int32_t lCharBias;
  int32_t dpCharSets;
  uint8_t jWinCharSet;
  uint8_t jWinPitchAndFamily;
  uint16_t usWinWeight;
  uint32_t flInfo;
  uint16_t fsSelection;
  uint16_t fsType;
  int16_t fwdUnitsPerEm;
  int16_t fwdLowestPPEm;
  int16_t fwdWinAscender;
  int16_t fwdWinDescender;
  int16_t fwdMacAscender;
  int16_t fwdMacDescender;
  int16_t fwdMacLineGap;
  int16_t fwdTypoAscender;
  int16_t fwdTypoDescender;
  int16_t fwdTypoLineGap;
  int16_t fwdAveCharWidth;
  int16_t fwdMaxCharInc;
  int16_t fwdCapHeight;
  int16_t fwdXHeight;
  int16_t fwdSubscriptXSize;
  int16_t fwdSubscriptYSize;
  int16_t fwdSubscriptXOffset;
  int16_t fwdSubscriptYOffset;
  int16_t fwdSuperscriptXSize;
  int16_t fwdSuperscriptYSize;
  int16_t fwdSuperscriptXOffset;
  int16_t fwdSuperscriptYOffset;
  int16_t fwdUnderscoreSize;
  int16_t fwdUnderscorePosition;
  int16_t fwdStrikeoutSize;
  int16_t fwdStrikeoutPosition;
  uint8_t chFirstChar;
  uint8_t chLastChar;
  uint8_t chDefaultChar;
  uint8_t chBreakChar;
  char16_t wcFirstChar;
  char16_t wcLastChar;
  char16_t wcDefaultChar;
  char16_t wcBreakChar;
  PointL ptlBaseline;
  PointL ptlAspect;
  PointL ptlCaret;
  RectL rclFontBox;
  uint8_t achVendId[4];
  uint32_t cKerningPairs;
  uint32_t ulPanoseCulture;
  uint8_t panose[10];
  uint8_t padding[2];
};
#pragma pack(pop)
static_assert(offsetof(IfiMetrics, dpwszFamilyName) == 8);
static_assert(offsetof(IfiMetrics, jWinCharSet) == 44);
static_assert(offsetof(IfiMetrics, usWinWeight) == 46);
static_assert(offsetof(IfiMetrics, flInfo) == 48);
static_assert(offsetof(IfiMetrics, fwdUnitsPerEm) == 56);
static_assert(offsetof(IfiMetrics, fwdAveCharWidth) == 76);
static_assert(offsetof(IfiMetrics, chFirstChar) == 108);
static_assert(offsetof(IfiMetrics, wcFirstChar) == 112);
static_assert(offsetof(IfiMetrics, ptlBaseline) == 120);
static_assert(offsetof(IfiMetrics, rclFontBox) == 144);
static_assert(offsetof(IfiMetrics, panose) == 172);
static_assert(sizeof(IfiMetrics) == 184);

// fsSelection bits and pitch values.
enum : uint16_t { kSelItalic = 0x0001, kSelBold = 0x0020, kSelRegular = 0x0040 };
enum : uint8_t { kFixedPitch = 1, kVariablePitch = 2 };

// XLFontResource header (type 259).
struct FontResourceHeader {
  uint32_t size;          // 0: bytes of the whole resource
  uint32_t reserved0;     // 4
  uint32_t ifiOffset;     // 8: offset of the IFIMETRICS
  uint32_t nameOffset;    // 12: offset of the name block (0 = none)
  uint32_t reserved1;     // 16
  uint32_t widthOffset;   // 20: offset of the width table (0 = none)
};
static_assert(sizeof(FontResourceHeader) == 24);
static_assert(offsetof(FontResourceHeader, ifiOffset) == 8);
static_assert(offsetof(FontResourceHeader, nameOffset) == 12);
static_assert(offsetof(FontResourceHeader, widthOffset) == 20);

// Name block: u32 block size, u16 name length (16, 18 or 19), the name from
// byte 6; byte 23 'B' and byte 24 'I' mark simulated bold and italic.
constexpr size_t kNameBlockLengthOffset = 4;
constexpr size_t kNameBlockNameOffset = 6;
constexpr size_t kNameBlockSize = 28;
constexpr size_t kNameBlockBoldMark = 23;
constexpr size_t kNameBlockItalicMark = 24;

// Printer font metrics (type 258), offsets from dfType.
constexpr size_t kPfmType = 0;
constexpr size_t kPfmPoints = 2;
constexpr size_t kPfmVertRes = 4;
constexpr size_t kPfmHorizRes = 6;
constexpr size_t kPfmAscent = 8;
constexpr size_t kPfmInternalLeading = 10;
constexpr size_t kPfmExternalLeading = 12;
constexpr size_t kPfmItalic = 14;
constexpr size_t kPfmUnderline = 15;
constexpr size_t kPfmStrikeOut = 16;
constexpr size_t kPfmWeight = 17;
constexpr size_t kPfmCharSet = 19;
constexpr size_t kPfmPixWidth = 20;
constexpr size_t kPfmPixHeight = 22;
constexpr size_t kPfmPitchAndFamily = 24;
constexpr size_t kPfmAvgWidth = 25;
constexpr size_t kPfmMaxWidth = 27;
constexpr size_t kPfmFirstChar = 29;
constexpr size_t kPfmLastChar = 30;
constexpr size_t kPfmDefaultChar = 31;
constexpr size_t kPfmBreakChar = 32;
constexpr size_t kPfmWidthBytes = 33;
constexpr size_t kPfmDevice = 35;
constexpr size_t kPfmFace = 39;
constexpr size_t kPfmHeaderSize = 51;

// Glyph set (type 260): 16-byte header {size, accelerators, glyphs, runs},
// 16-byte runs {u16 first code, u16 count, 4 bytes padding, 8-byte handle
// pointer (0 in the resource)}, then the u32 handles of all runs in order.
constexpr size_t kGlyphSetHeaderSize = 16;
constexpr size_t kGlyphRunSize = 16;
constexpr int kRepertoireGlyphs = 7484;
constexpr int kRepertoireRuns = 4247;

}  // namespace xlfont
