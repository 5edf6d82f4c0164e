// The printer's resident fonts: one record per font resource of the font
// resource library ZEMRAS_F (its metrics, glyph set, width table, PCL XL
// name, symbol set and simulated variants), the engine's font queries, and
// the TrueType-to-device-font substitution of the text output.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "drv_internal.h"
#include "xl_compress.h"
#include "xl_encoder.h"
#include "xl_font.h"

namespace {

// The two resource types looked up in the font module: a font record under its own id, and the
// glyph set that the Shift-JIS fonts share under id 1.
constexpr int kTypeFontResource = 259;
constexpr int kTypeGlyphSet = 260;
// Sizes in bytes of the header and of one run in a glyph set resource. CopyGlyphSet lays its
// structure straight over the resource bytes, so both must equal the in-memory layout; a
// static_assert there holds them together.
constexpr size_t kGlyphSetHeader = 16, kGlyphRun = 16;

// The settings bytes of the substitution table.
BYTE DeviceFontCountOf(const RenderPdev* pdev) { return PdevOemdev(pdev).nDeviceFontCount; }

// Builds the value byte by byte because offsets inside a resource need not be aligned. The top
// byte is widened to DWORD first so that its shift does not run into a sign bit.
DWORD LE32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | DWORD(p[3]) << 24; }

// Takes the resource id, which is the table index plus one, and not the index itself. Ids outside
// the listed ranges get the last value.
WORD SymbolSetOf(int id) {
  if (id >= 77 && id <= 84) return 621;
  if (id >= 101 && id <= 104) return 18540;
  if (id >= 109 && id <= 112) return 460;
  if (id >= 113 && id <= 128) return 619;
  return 629;
}

// A text of the metrics masked to the symbol range, within the copy.
void MaskName(BYTE* ifi, ULONG size, LONG offset) {
  // An offset of zero or one past the block means there is no text to mask.
  if (offset <= 0 || ULONG(offset) >= size) return;
  // Walks 16-bit units up to the terminator or the end of the block, so an unterminated name
  // cannot lead past the copy. A unit 0xF041 becomes 0x0041.
  for (ULONG at = ULONG(offset); at + 1 < size; at += 2) {
    WORD c = WORD(ifi[at] | ifi[at + 1] << 8);
    if (!c) break;
    c &= 0x0FFF;
    ifi[at] = BYTE(c);
    ifi[at + 1] = BYTE(c >> 8);
  }
}

// The Shift-JIS glyph set resource, with its run pointers set; null when
// its counts do not fit its size.
FD_GLYPHSET* CopyGlyphSet(const BYTE* res, ULONG size) {
  if (!res || size < kGlyphSetHeader) return nullptr;
  const DWORD runs = LE32(res + 12);
  // Dividing the remaining size, instead of multiplying the run count, keeps a huge count from
  // overflowing the test.
  if (runs == 0 || runs > (size - kGlyphSetHeader) / kGlyphRun) return nullptr;
  const size_t handlesAt = kGlyphSetHeader + size_t(runs) * kGlyphRun;
  size_t glyphs = 0;
  // Adds up the glyph count of each run, the 16-bit field at offset 2, to learn how many 4-byte
  // handles must follow the runs. Two runs of 3 and 5 glyphs put the handles at 16 + 2 * 16 = 48
  // and need 48 + 32 = 80 bytes.
  for (DWORD r = 0; r < runs; ++r) glyphs += res[kGlyphSetHeader + r * kGlyphRun + 2] | res[kGlyphSetHeader + r * kGlyphRun + 3] << 8;
  if (handlesAt + glyphs * 4 > size) return nullptr;
  static_assert(sizeof(WCRUN) == kGlyphRun && offsetof(FD_GLYPHSET, awcrun) == kGlyphSetHeader);
  auto* set = static_cast<FD_GLYPHSET*>(EngAllocMem(FL_ZERO_MEMORY, size, 0));
  if (!set) return nullptr;
  std::memcpy(set, res, size);
  set->cjThis = size;
  set->flAccel = 1;
  auto* handles = reinterpret_cast<HGLYPH*>(reinterpret_cast<BYTE*>(set) + handlesAt);
  size_t next = 0;
  // The pointers stored in the resource mean nothing in memory, so each run is pointed at its
  // share of the handle array. With runs of 3 and 5 glyphs the second starts at handle 3. The
  // handles lie in the same block, so one EngFreeMem releases the whole set.
  for (DWORD r = 0; r < runs; ++r) {
    set->awcrun[r].phg = handles + next;
    next += set->awcrun[r].cGlyphs;
  }
  return set;
}

}  // namespace

// Owns the blocks its records point to. FreeDeviceFontTable releases them before the delete, since
// deleting the table alone would leak them.
struct DeviceFontTable {
  std::vector<DeviceFontRecord> records;
};

// Fills one record from resource index + 1. When a check on the resource fails, the record is left
// as it came in with no metrics, which is why users of a record test ifi for null.
bool LoadDeviceFontRecord(RenderPdev* pdev, DeviceFontRecord* rec, int index) {
  if (!pdev->hFontModule) return false;
  const int id = index + 1;
  ULONG size = 0;
  const auto* res = static_cast<const BYTE*>(EngFindResource(pdev->hFontModule, id, kTypeFontResource, &size));
  if (!res || size < 24) return false;
  // Offsets of the metrics, the name and the width table, counted from the start of the resource.
  // The last one read ends at byte 24, hence the minimum size above.
  const DWORD ifiAt = LE32(res + 8), nameAt = LE32(res + 12), widthAt = LE32(res + 20);
  if (ifiAt >= size || size - ifiAt < sizeof(IFIMETRICS)) return false;
  const ULONG ifiSize = LE32(res + ifiAt);
  // A metrics block that claims more than the resource holds is not taken.
  if (ifiSize < sizeof(IFIMETRICS) || ifiSize > size - ifiAt) return false;
  // The metrics are copied because the fields below are rewritten and the resource itself must
  // stay untouched.
  auto* ifi = static_cast<IFIMETRICS*>(EngAllocMem(0, ifiSize, 0));
  if (!ifi) return true;
  std::memcpy(ifi, res + ifiAt, ifiSize);
  ifi->cjThis = ifiSize;
  const bool fixed = (ifi->jWinPitchAndFamily & 0x0F) == 1;
  ifi->flInfo = !fixed ? 0x82038 : ifi->jWinCharSet == 128 ? 0x10482038 : 0x483038;
  if (ifi->fsSelection == 0) ifi->fsSelection = FM_SEL_REGULAR;
  ifi->fsType = 2;
  ifi->ulPanoseCulture = 0;
  if (ifi->jWinCharSet == 2) {
    // Symbol fonts lose their character bias, and their four names are masked in step with that.
    ifi->lCharBias = 0;
    for (LONG o : {ifi->dpwszFamilyName, ifi->dpwszStyleName, ifi->dpwszFaceName, ifi->dpwszUniqueName})
      MaskName(reinterpret_cast<BYTE*>(ifi), ifiSize, o);
  }
  // The PANOSE bytes are rebuilt from the family, weight and pitch already in the metrics. Weight
  // 400 gives 400 / 100 + 1 = 5 and weight 700 gives 8.
  std::memset(ifi->panose.bytes, 0, sizeof ifi->panose.bytes);
  ifi->panose.bytes[1] = (ifi->jWinPitchAndFamily & 0xF0) == 0x20 ? 11 : 0;
  ifi->panose.bytes[2] = static_cast<BYTE>(ifi->usWinWeight / 100 + 1);
  ifi->panose.bytes[3] = fixed ? 9 : 0;
  rec->ifi = ifi;

  // Single-byte and symbol fonts get a computed set of 256 glyphs starting at 0, Shift-JIS fonts a
  // copy of the shared resource. For other character sets no glyph set is made here.
  if (ifi->jWinCharSet == 0 || ifi->jWinCharSet == 2) {
    rec->glyphSet = EngComputeGlyphSet(0, 0, 256);
  } else if (ifi->jWinCharSet == 128) {
    ULONG setSize = 0;
    const auto* set = static_cast<const BYTE*>(EngFindResource(pdev->hFontModule, 1, kTypeGlyphSet, &setSize));
    rec->glyphSet = CopyGlyphSet(set, setSize);
  }
  if (!fixed && !rec->widths && ifi->chLastChar >= ifi->chFirstChar) {
    // One 16-bit width for each character from first to last, plus one extra entry: 0x20 to 0xFF
    // gives 225 entries or 450 bytes. The block starts zeroed, so widths missing from the resource
    // read as 0.
    const DWORD bytes = (DWORD(ifi->chLastChar) - ifi->chFirstChar + 2) * 2;
    rec->widths = static_cast<WORD*>(EngAllocMem(FL_ZERO_MEMORY, bytes, 0));
    if (rec->widths) {
      rec->widthBytes = static_cast<WORD>(bytes);
      if (widthAt && widthAt < size && size - widthAt >= bytes) std::memcpy(rec->widths, res + widthAt, bytes);
    }
  }
  std::memset(rec->name, 0, sizeof rec->name);
  // Bytes up to offset 24 of the name block are read below, so 25 must be present.
  if (nameAt && nameAt < size && size - nameAt >= 25) {
    std::memcpy(rec->name, res + nameAt + 6, 16);
    // Fonts come in groups of four: regular, bold, italic, bold italic. A simulated style needs
    // both the place in the group and the letter in the name block. SubstituteDeviceFont computes
    // its index in the same order.
    rec->bold = (index % 4 == 1 || index % 4 == 3) && res[nameAt + 23] == 'B';
    rec->italic = (index % 4 == 2 || index % 4 == 3) && res[nameAt + 24] == 'I';
  }
  rec->symbolSet = SymbolSetOf(id);
  return true;
}

// Replaces an existing table, so record pointers obtained earlier become invalid.
bool BuildDeviceFontTable(RenderPdev* pdev) {
  FreeDeviceFontTable(pdev);
  auto* table = new (std::nothrow) DeviceFontTable;
  if (!table) return false;
  table->records.resize(DeviceFontCountOf(pdev));
  // The result is ignored on purpose of position: a font that fails to load keeps its empty
  // record, so the indexes of the fonts after it do not shift.
  for (size_t i = 0; i < table->records.size(); ++i) LoadDeviceFontRecord(pdev, &table->records[i], int(i));
  pdev->deviceFonts = table;
  return true;
}

// Clearing the pointer makes a second call harmless and lets DeviceFont build the table afresh
// while the module is still loaded.
void FreeDeviceFontTable(RenderPdev* pdev) {
  DeviceFontTable* t = pdev->deviceFonts;
  if (!t) return;
  for (DeviceFontRecord& r : t->records) {
    EngFreeMem(r.widths);
    EngFreeMem(r.glyphSet);
    EngFreeMem(r.ifi);
  }
  delete t;
  pdev->deviceFonts = nullptr;
}

// Returns a record that stays owned by the table, or null when there is no table or the index is
// out of range. The pointer holds until the table is freed or rebuilt.
const DeviceFontRecord* DeviceFont(const RenderPdev* pdev, ULONG index) {
  // The table is built when a font is first asked for: a job whose pages
  // come as pictures never needs it.
  if (!pdev->deviceFonts && pdev->hFontModule) BuildDeviceFontTable(const_cast<RenderPdev*>(pdev));
  const DeviceFontTable* t = pdev->deviceFonts;
  // The count in the settings is compared as well, because it may have become smaller since the
  // table was built.
  return t && index < t->records.size() && index < DeviceFontCountOf(pdev) ? &t->records[index] : nullptr;
}

// Faces count from 1 and records from 0, so face 0 has no font and gives null. The metrics
// returned are the table's own block, not a copy.
IFIMETRICS* DrvQueryFont(DHPDEV dhpdev, ULONG_PTR, ULONG face, ULONG_PTR* id) {
  auto* pdev = reinterpret_cast<RenderPdev*>(dhpdev);
  if (!IsValidRenderPdev(pdev)) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  if (id) *id = 0;
  const DeviceFontRecord* r = face >= 1 ? DeviceFont(pdev, face - 1) : nullptr;
  return r ? r->ifi : nullptr;
}

// Answers mode 3, the query for the glyph set, and gives null for the other modes. The set belongs
// to the table.
PVOID DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR, ULONG face, ULONG mode, ULONG_PTR* id) {
  auto* pdev = reinterpret_cast<RenderPdev*>(dhpdev);
  if (!IsValidRenderPdev(pdev)) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  if (id) *id = 0;
  const DeviceFontRecord* r = mode == 3 && face >= 1 ? DeviceFont(pdev, face - 1) : nullptr;
  return r ? r->glyphSet : nullptr;
}

// Device fonts offer no outlines: a valid device gets 0, an invalid one -1.
LONG DrvQueryTrueTypeOutline(DHPDEV dhpdev, FONTOBJ*, ULONG_PTR, BOOL, PVOID, ULONG, PVOID) {
  if (!IsValidRenderPdev(reinterpret_cast<RenderPdev*>(dhpdev))) return SetLastError(ERROR_INVALID_PARAMETER), -1;
  return 0;
}

// ---- Substitution ----------------------------------------------------------------

INT SubstituteDeviceFont(RenderPdev* pdev, STROBJ* pstro, FONTOBJ* pfo, const IFIMETRICS* ifi, const char* family) {
  // The result is a zero-based index for DeviceFont, or -1 to keep the TrueType font. The tests
  // run from cheap to costly, so the text is scanned only once a pair has been found.
  const OEMDEV_FAX& s = PdevOemdev(pdev);
  const DWORD codePage = STROBJ_dwGetCodePage(pstro);
  // Text given as glyph indexes holds no character codes, so it could not be checked against the
  // device font below.
  if (s.nTTFont || s.SubFontEntryNum == 0 || (pstro->flAccel & SO_GLYPHINDEX_TEXT) ||
      !(codePage == 0 || codePage == 932 || codePage == 1252 || (ifi->flInfo & 0x40000)))
    return -1;
  // The family name's byte sum picks the pair.
  DWORD sum = 0;
  // The leading @ marks the vertical variant of a font and is left out, so both variants find the
  // same pair: "AB" and "@AB" both sum to 65 + 66 = 131.
  for (const char* c = family[0] == '@' ? family + 1 : family; *c; ++c) sum += static_cast<BYTE>(*c);
  const int entries = std::min<int>(s.SubFontEntryNum, 27);
  int pair = -1;
  for (int i = 0; i < entries && pair < 0; ++i)
    if (static_cast<DWORD>(s.SubTTFontNameNumber[i]) == sum) pair = i;
  // A font index of 0 in the table means that no device font is assigned to this name; real
  // entries start at 1.
  if (pair < 0 || s.bySubPrnFontIndex[pair] == 0) return -1;
  // Every character must be one the device font has.
  const WCHAR* text = pstro->pwszOrg;
  if (!text) return -1;
  for (ULONG i = 0; i < pstro->cGlyphs; ++i) {
    if (ifi->jWinCharSet == 128) {
      if (!Cp932Repertoire(text[i])) return -1;
    } else if (codePage != 1252 && text[i] > 0xFF) {
      return -1;
    }
  }
  // A style counts whether the engine simulates it or the chosen font has it by itself.
  const bool bold = (pfo->flFontType & FO_SIM_BOLD) || (ifi->fsSelection & FM_SEL_BOLD);
  const bool italic = (pfo->flFontType & FO_SIM_ITALIC) || (ifi->fsSelection & FM_SEL_ITALIC);
  // Entry 3 in bold italic gives (3 - 1) * 4 + 1 + 2 = 11, the fourth font of the third group.
  const INT index = (s.bySubPrnFontIndex[pair] - 1) * 4 + (bold ? 1 : 0) + (italic ? 2 : 0);
  const DeviceFontRecord* r = DeviceFont(pdev, static_cast<ULONG>(index));
  // The characters were checked against the character set of the TrueType font, so the check holds
  // for the device font only when both sets agree.
  if (!r || !r->ifi || r->ifi->jWinCharSet != ifi->jWinCharSet) return -1;
  return index;
}

// Turns text into the codes the device font expects and fills one of the two vectors: bytes for
// 8-bit text, words for 16-bit text. Both are cleared first, and empty text returns false with
// both empty.
bool DeviceFontCodes(const IFIMETRICS* deviceIfi, const WCHAR* text, ULONG n, std::vector<BYTE>* bytes,
                     std::vector<WORD>* words, bool* doubleByte) {
  bytes->clear();
  words->clear();
  *doubleByte = false;
  if (!text || n == 0) return false;
  switch (deviceIfi->jWinCharSet) {
    case 0: {
      bytes->assign(n, 0);
      for (ULONG i = 0; i < n; ++i) {
        CHAR c = 0;
        // Characters are converted one at a time so that the output keeps one code per character
        // and advances still match by position.
        if (WideCharToMultiByte(1252, 0, text + i, 1, &c, 1, nullptr, nullptr) != 1) c = '?';
        (*bytes)[i] = static_cast<BYTE>(c);
      }
      return true;
    }
    case 2:
      for (ULONG i = 0; i < n; ++i) words->push_back(text[i] & 0x00FF);
      return true;
    case 128: {
      *doubleByte = true;
      // The whole run goes out as bytes only when each character has a one-byte code, that is
      // ASCII up to 0x7E or half-width katakana. A single wider character turns the entire run
      // into words.
      const bool single = std::all_of(text, text + n, [](WCHAR c) { return c <= 0x7E || (c >= 0xFF61 && c <= 0xFF9F); });
      for (ULONG i = 0; i < n; ++i) {
        CHAR mb[4] = {};
        const int k = WideCharToMultiByte(932, 0, text + i, 1, mb, sizeof mb, nullptr, nullptr);
        // A two-byte code is packed lead byte first, so U+3042 becomes 0x82A0. A failed conversion
        // becomes a question mark.
        const WORD code = k == 2 ? WORD(BYTE(mb[0]) << 8 | BYTE(mb[1])) : k == 1 ? BYTE(mb[0]) : WORD('?');
        if (single) bytes->push_back(static_cast<BYTE>(code));
        else words->push_back(code);
      }
      return true;
    }
    default:
      words->assign(text, text + n);
      return true;
  }
}

// Glyph metrics of a device font (mode 1): the advance from the width
// table, the ink's top and bottom from the font box, through the font's
// transform. The maximum extents (mode 3) are not answered: the engine is
// told of no device fonts, so no device font object reaches the core.
namespace {

// A vector of font units through the font's transform.
struct Vec {
  double x, y;
  double Length() const { return std::hypot(x, y); }
};
Vec Through(const XFORML& xf, double x, double y) { return Vec{x * xf.eM11 + y * xf.eM21, x * xf.eM12 + y * xf.eM22}; }
// Rounds a 28.4 value to whole pixels: 100 is 6.25 pixels and becomes 96.
FIX Round16(double fix) { return static_cast<FIX>(std::lround(fix / 16.0) * 16); }
POINTL ToPoint(const Vec& v) { return POINTL{static_cast<LONG>(std::lround(v.x)), static_cast<LONG>(std::lround(v.y))}; }

// The largest extents of a device font at the transform (the device metrics
// record of QFD_MAXEXTENTS).
void FillDeviceMetrics(const IFIMETRICS& m, const XFORML& xf, LONG resoV, FD_DEVICEMETRICS* out) {
  *out = FD_DEVICEMETRICS{};
  const double em = m.fwdUnitsPerEm;
  const bool sjis = m.jWinCharSet == 128;
  const bool dbcsFixed = sjis && (m.flInfo & 0x10000000);
  // The pitch of Shift-JIS fonts is taken from the flags, that of the others from the pitch bits.
  const bool fixedPitch = sjis ? (m.flInfo & 0x1000) != 0 : (m.jWinPitchAndFamily & 0x03) == 1;
  // E: the em height in pixels; P: the same in points.
  const LONG e = static_cast<LONG>(std::lround(Through(xf, 0, -em).Length() * 16.0)) >> 4;
  // An em of 100 pixels at 600 dpi gives 100 * 72 / 600 = 12 points.
  const LONG p = resoV > 0 ? e * 72 / resoV : 0;
  out->flRealizedType = 0;
  const Vec base = Through(xf, em, 0), side = Through(xf, 0, -em);
  // Unit vectors along the baseline and up from it; a transform that collapses an axis leaves its
  // vector at zero instead of dividing by zero.
  if (base.Length() > 0) out->pteBase = POINTE{FLOATL(base.x / base.Length()), FLOATL(base.y / base.Length())};
  if (side.Length() > 0) out->pteSide = POINTE{FLOATL(side.x / side.Length()), FLOATL(side.y / side.Length())};
  const double maxAdvance = Through(xf, m.fwdMaxCharInc, 0).Length();
  out->cxMax = static_cast<ULONG>(std::lround(maxAdvance));
  out->lD = fixedPitch ? static_cast<LONG>(std::lround(maxAdvance)) : 0;
  const LONG top = m.rclFontBox.top, bottom = m.rclFontBox.bottom;
  LONG descender = std::labs(bottom);
  // For a bottom below the baseline this comes to 1000 - top, so ascender and descender together
  // fill an em of 1000 units: top 850 and bottom -200 give 150.
  if (fixedPitch && !dbcsFixed) descender = std::max<LONG>(0, std::labs(bottom) + 1000 + bottom - top);
  out->fxMaxAscender = Round16(Through(xf, 0, top).Length() * 16.0);
  out->fxMaxDescender = Round16(Through(xf, 0, descender).Length() * 16.0);
  // Font positions grow upward and device positions downward, hence the sign change.
  out->ptlUnderline1 = ToPoint(Through(xf, 0, -m.fwdUnderscorePosition));
  out->ptlStrikeOut = ToPoint(Through(xf, 0, -m.fwdStrikeoutPosition));
  out->ptlULThickness = ToPoint(Through(xf, 0, m.fwdUnderscoreSize));
  out->ptlSOThickness = ToPoint(Through(xf, 0, m.fwdUnderscoreSize));
  // External leading: 2 points for bit 0x10 of the pitch and family; for
  // bit 0x20, 2 points up to 12 points, 3 at 13 and 4 from 14; otherwise
  // 19.6 % of the size; less what the font box already holds beyond the em.
  LONG leading16;
  if (m.jWinPitchAndFamily & 0x10)
    leading16 = 2 * 16;
  else if (m.jWinPitchAndFamily & 0x20)
    leading16 = (p <= 12 ? 2 : p == 13 ? 3 : 4) * 16;
  else
    leading16 = p * 196 * 16 / 1000;
  // Values are in sixteenths of a pixel, cut to whole pixels. Two points at 600 dpi give 32 * 600
  // / 72 = 266, cut to 256.
  LONG external = resoV > 0 ? (leading16 * resoV / 72) / 16 * 16 : 0;
  // With top 850, bottom -200 and an em of 100 pixels the box exceeds the em by 5 pixels, so 80 is
  // taken off and 176 remains.
  external -= 16 * ((top - bottom - 1000) * e / 1000);
  if (external < 0 || fixedPitch || dbcsFixed) external = 0;
  out->lNonLinearExtLeading = external;
  out->lNonLinearIntLeading = 0;
}

}  // namespace

// Called without a buffer it returns the size needed, so a caller can ask first and fetch
// afterwards.
LONG QueryDeviceFontMaxExtents(const IFIMETRICS& ifi, const XFORML& xf, LONG resoV, PVOID pv, ULONG cjSize) {
  if (!pv) return sizeof(FD_DEVICEMETRICS);
  // The record is written only into a buffer that holds it.
  if (cjSize < sizeof(FD_DEVICEMETRICS)) return SetLastError(ERROR_INSUFFICIENT_BUFFER), -1;
  FD_DEVICEMETRICS metrics;
  FillDeviceMetrics(ifi, xf, resoV, &metrics);
  std::memcpy(pv, &metrics, sizeof metrics);
  return sizeof(FD_DEVICEMETRICS);
}

LONG DrvQueryFontData(DHPDEV dhpdev, FONTOBJ* pfo, ULONG mode, HGLYPH hg, GLYPHDATA* gd, PVOID pv, ULONG cjSize) {
  auto* pdev = reinterpret_cast<RenderPdev*>(dhpdev);
  if (!IsValidRenderPdev(pdev)) return SetLastError(ERROR_INVALID_PARAMETER), -1;
  if (!pfo || pfo->iFace < 1) return -1;
  // The constness is cast away because the transform of the latest query is stored in the record
  // further down.
  auto* rec = const_cast<DeviceFontRecord*>(DeviceFont(pdev, pfo->iFace - 1));
  XFORMOBJ* pxo = FONTOBJ_pxoGetXform(pfo);
  const IFIMETRICS* ifi = FONTOBJ_pifi(pfo);
  XFORML xf{};
  if (!rec || !rec->ifi || !pxo || !ifi || XFORMOBJ_iGetXform(pxo, &xf) == 0xFFFFFFFFu) return -1;
  auto familyOf = [](const IFIMETRICS* m) {
    return reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(m) + m->dpwszFamilyName);
  };
  // The face number alone does not prove that the font object is one of these fonts, so the family
  // names must agree too.
  if (std::u16string(familyOf(ifi)) != std::u16string(familyOf(rec->ifi))) return -1;
  rec->lastXform = xf;
  if (mode == QFD_MAXEXTENTS) return QueryDeviceFontMaxExtents(*rec->ifi, xf, PdevOemdev(pdev).nResoV, pv, cjSize);
  if (mode != QFD_GLYPHANDBITMAP) return -1;
  if (!gd) return 0;
  const IFIMETRICS& m = *rec->ifi;
  // Starting value for glyphs without a width entry; double-byte fonts with the flag below use the
  // full maximum advance instead.
  LONG advance = m.fwdAveCharWidth;
  if (m.jWinCharSet == 128 && (m.flInfo & 0x10000000)) advance = m.fwdMaxCharInc;
  if (hg < 256 && rec->widths) {
    const ULONG entries = rec->widthBytes / 2;
    // A handle outside the range takes the width of the default character. With a first character
    // of 0x20, handle 0x41 reads entry 33.
    const ULONG at = hg >= m.chFirstChar && hg <= m.chLastChar ? hg - m.chFirstChar : ULONG(m.chDefaultChar - m.chFirstChar);
    advance = at < entries ? rec->widths[at] : 0;
  }
  auto round16 = [](double v) { return static_cast<FIX>(std::lround(v / 16.0) * 16); };
  // Font units (y up in the box) to device 28.4 (y down).
  const double top = -m.rclFontBox.top * xf.eM22 * 16.0, bottom = -m.rclFontBox.bottom * xf.eM22 * 16.0;
  // The length of the transformed horizontal unit keeps the advance right for rotated text.
  const double unitX = std::hypot(double(xf.eM11), double(xf.eM12));
  *gd = GLYPHDATA{};
  gd->hg = hg;
  gd->fxD = round16(advance * unitX * 16.0);
  gd->fxA = 0;
  gd->fxAB = gd->fxD;
  gd->fxInkTop = round16(-top);
  gd->fxInkBottom = round16(-bottom);
  gd->ptqD = {gd->fxD, 0};
  return 0;
}

// Returns false when the path cannot be formed or the module does not load. The table then cannot
// be built, and DeviceFont answers null.
bool LoadDeviceFontModule(RenderPdev* pdev) {
  WCHAR path[MAX_PATH] = {};
  if (!CoreSiblingPath(u"ZEMRAS_F.DLL", path)) return false;
  pdev->hFontModule = static_cast<HMODULE>(EngLoadModule(path));
  return pdev->hFontModule != nullptr;
}

// The handle is cleared after the unload, since DeviceFont would otherwise try to build a new
// table from a module that is gone.
void FreeDeviceFontModule(RenderPdev* pdev) {
  FreeDeviceFontTable(pdev);
  if (pdev->hFontModule) EngFreeModule(pdev->hFontModule);
  pdev->hFontModule = nullptr;
}
