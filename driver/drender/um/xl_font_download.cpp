// Font download: PCL XL font headers and characters, TrueType outlines
// taken from the font file ('glyf' with the tables its instructions need),
// bitmap characters from the engine's glyph bits, and the budget of the
// printer's font memory.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "drv_internal.h"
#include "xl_encoder.h"
#include "xl_font.h"

namespace {

constexpr BYTE kAttrFontFormat = 0xA9;

// Takes the low 16 bits of v and drops the rest, which PutBE32 relies on: 0x12345678 is split into
// 0x1234 and 0x5678 and stored as 12 34 56 78.
void PutBE16(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v >> 8);
  p[1] = static_cast<BYTE>(v);
}
void PutBE32(BYTE* p, DWORD v) {
  PutBE16(p, v >> 16);
  PutBE16(p + 2, v);
}

// Header bytes of a font header go out in pieces of at most this many
// bytes (the length of ReadFontHeader is 16 bits).
constexpr DWORD kMaxHeaderPiece = 0xFFF0;
// A zero n sends nothing. With n = 100000 the pieces are 65520 and 34480 bytes, so the cast to
// WORD below cannot cut a length.
void SendHeaderBytes(RenderPdev* pdev, const BYTE* p, DWORD n) {
  while (n) {
    const DWORD k = std::min(n, kMaxHeaderPiece);
    XL_ReadFontHeader(pdev, p, static_cast<WORD>(k));
    p += k;
    n -= k;
  }
}

// The six tables of the global TrueType segment, in their order.
constexpr char kGlobalTables[6][5] = {"cvt ", "fpgm", "gdir", "head", "maxp", "prep"};

// What the download keeps per engine font (in its consumer pointer).
struct TrueTypeState {
  // The two flags are separate because the tables behind them are read at different points of
  // DownloadTrueTypeFont. Both are set after one attempt, so a font that lacks a table is not
  // searched again for the next character.
  bool metricsRead = false;
  bool tablesKnown = false;
  std::vector<BYTE> cmap;  // the first format 4 subtable
  WORD encodingId = 0;
  WORD indexToLocFormat = 0;
  WORD numGlyphs = 0;
  WORD numberOfHMetrics = 0;
  // An offset into the font file, not a pointer: the file's bytes are passed in anew with every
  // call, while the cmap subtable above is a copy of its own.
  DWORD hmtx = 0;
  bool hasHmtx = false;
};

// The state is created at the first character, counted or sent, and belongs to the font object
// until DrvDestroyFont deletes it. Returns null when the allocation fails, and the caller then
// sends nothing.
TrueTypeState* StateOf(FONTOBJ* pfo) {
  if (!pfo->pvConsumer) pfo->pvConsumer = new (std::nothrow) TrueTypeState;
  return static_cast<TrueTypeState*>(pfo->pvConsumer);
}

// The character descriptor of XL_ReadChar: side bearing and advance as
// stored (big-endian), first-character flag, component flag, glyph id.
struct CharDescriptor {
  BYTE bytes[16] = {};
  // Both values are copied as they lie in the font, high byte first, whereas Glyph stores its
  // number low byte first. A second call replaces the first, which is how 'hmtx' values override
  // those of the glyph header.
  void Metrics(const BYTE* lsb, const BYTE* advance) {
    std::memcpy(bytes, lsb, 2);
    std::memcpy(bytes + 2, advance, 2);
  }
  void Flags(bool first, bool component) {
    bytes[4] = first ? 1 : 0;
    bytes[8] = component ? 1 : 0;
  }
  void Glyph(WORD g) {
    bytes[12] = static_cast<BYTE>(g);
    bytes[13] = static_cast<BYTE>(g >> 8);
  }
};

// The languages a member's family name may be written in for a character set.
bool LanguageFits(WORD language, BYTE charSet) {
  switch (language) {
    case 0x0409: case 0x0809: return charSet == 0;
    // These languages are accepted whatever the character set; the other cases tie a language to
    // the character sets that go with it.
    case 0x0407: case 0x0C0A: case 0x040C: case 0x0410: case 0x0405: case 0x040E: case 0x0415: case 0x0816:
    case 0x041B: case 0x0406: case 0x040B: case 0x0413: case 0x0814: case 0x0418: case 0x041D: return true;
    case 0x0411: return charSet == 128;
    case 0x0804: case 0x1004: return charSet == 134;
    case 0x0404: case 0x0C04: case 0x1404: return charSet == 136;
    case 0x0412: return charSet == 129 || charSet == 130;
    case 0x040D: return charSet == 177;
    case 0x0419: return charSet == 204;
    case 0x3801: return charSet == 178;
    default: return false;
  }
}

}  // namespace

// Reads the table directory at the member: the count at +4, then 16-byte records from +12. Table
// offsets count from the start of the file even in a collection, so member is not added to them.
// The outputs are written on success alone.
bool TrueTypeFile::Find(const char tag[4], DWORD* offset, DWORD* length) const {
  const WORD n = U16(member + 4);
  for (DWORD i = 0; i < n; ++i) {
    const DWORD rec = member + 12 + 16 * i;
    if (!Has(rec, 16)) return false;
    if (std::memcmp(bytes + rec, tag, 4) != 0) continue;
    const DWORD o = U32(rec + 8), l = U32(rec + 12);
    if (!Has(o, l)) return false;
    *offset = o;
    *length = l;
    return true;
  }
  return false;
}

// Tries the members in file order and compares one name record of each with the metrics' family
// name. A member without a usable 'name' table is passed over, and the first member is the answer
// when no comparison succeeds or there are no metrics.
DWORD FindCollectionFontOffset(const TrueTypeFile& file, const IFIMETRICS* ifi) {
  const DWORD count = file.U32(8);
  if (count == 0 || !file.Has(12, 4)) return 0;
  const DWORD first = file.U32(12);
  if (!ifi) return first;
  const auto* family = reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFamilyName;
  // The family name's bytes up to its terminating zero unit, 64 at most.
  DWORD familyBytes = 0;
  while (familyBytes + 1 < 64 && (family[familyBytes] || family[familyBytes + 1])) familyBytes += 2;
  for (DWORD m = 0; m < count && file.Has(12 + 4 * m, 4); ++m) {
    TrueTypeFile member = file;
    member.member = file.U32(12 + 4 * m);
    DWORD nameTable = 0, nameLength = 0;
    if (!member.Find("name", &nameTable, &nameLength) || nameLength < 6) continue;
    const WORD records = member.U16(nameTable + 2);
    const DWORD strings = nameTable + member.U16(nameTable + 4);
    for (WORD r = 0; r < records; ++r) {
      const DWORD rec = nameTable + 6 + 12 * r;
      // A record that runs past the end of the table ends the search in this member; the next
      // member is still tried.
      if (rec + 12 > nameTable + nameLength) break;
      if (member.U16(rec) != 3 || member.U16(rec + 2) != 1 || member.U16(rec + 6) != 1 ||
          !LanguageFits(member.U16(rec + 4), ifi->jWinCharSet))
        continue;
      const DWORD length = std::min<DWORD>(member.U16(rec + 8), 63) & ~1u;
      const DWORD at = strings + member.U16(rec + 10);
      if (!member.Has(at, length)) break;
      // UTF-16 big-endian in the font, little-endian in the metrics.
      bool same = length == familyBytes;
      // The two bytes of a unit are compared crosswise: 'A' is 00 41 in the font and 41 00 in the
      // metrics.
      for (DWORD i = 0; same && i < length; i += 2)
        same = member.bytes[at + i] == family[i + 1] && member.bytes[at + i + 1] == family[i];
      if (same) return member.member;
      break;  // the first fitting record decides for this member
    }
  }
  return first;
}

// Scans the segments in order and takes the first that contains the code. Reads past length give
// 0, so a short subtable cannot lead outside its bytes.
WORD LookupCmapFormat4(const BYTE* t, DWORD length, WORD encodingId, WCHAR character) {
  auto u16 = [&](DWORD at) -> WORD { return at + 2 <= length ? WORD(t[at] << 8 | t[at + 1]) : 0; };
  DWORD code = character;
  if (code >= 0x7F && (encodingId == 2 || encodingId == 5)) {
    // Shift-JIS and Wansung subtables are indexed by the double-byte code.
    CHAR mb[4] = {};
    const UINT cp = encodingId == 2 ? 932 : CP_ACP;
    const int n = WideCharToMultiByte(cp, 0, &character, 1, mb, sizeof mb, nullptr, nullptr);
    // The lead byte becomes the high byte: U+3042 is 82 A0 in code page 932 and is looked up as
    // 0x82A0.
    if (n == 2) code = DWORD(BYTE(mb[0])) << 8 | BYTE(mb[1]);
    else if (n == 1) code = BYTE(mb[0]);
    else return 0;
  }
  const DWORD segments = u16(6) / 2;
  // Four parallel arrays of 16-bit values follow the 14-byte head, with two spare bytes after the
  // first. With 2 segments the ends start at 14, the starts at 20, the deltas at 24 and the ranges
  // at 28.
  const DWORD ends = 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
              ranges = deltas + 2 * segments;
  if (ranges + 2 * segments > length) return 0;
  for (DWORD s = 0; s < segments; ++s) {
    const WORD end = u16(ends + 2 * s), start = u16(starts + 2 * s);
    if (code < start || code > end) continue;
    const WORD delta = u16(deltas + 2 * s), range = u16(ranges + 2 * s);
    // The sum wraps at 16 bits on purpose: code 0x41 with delta 0xFFE3 gives glyph 0x24.
    if (range == 0) return static_cast<WORD>(code + delta);
    // The range value is a distance from its own place in the array, not from the start of the
    // subtable, so the position of that entry is part of the sum. A glyph of 0 found there means
    // no glyph and gets no delta.
    const DWORD at = ranges + 2 * s + range + 2 * (code - start);
    const WORD g = u16(at);
    return g == 0 ? 0 : static_cast<WORD>(g + delta);
  }
  return 0;
}

// A glyph's length is the distance to the next entry of 'loca', so the table must also hold entry
// glyph + 1. Equal entries give length 0 and still succeed: the glyph exists but has no outline.
bool LookupLoca(const TrueTypeFile& file, WORD indexToLocFormat, WORD numGlyphs, WORD glyph, DWORD* offset,
                DWORD* length) {
  DWORD loca = 0, locaLength = 0, glyf = 0, glyfLength = 0;
  if (glyph >= numGlyphs || !file.Find("loca", &loca, &locaLength) || !file.Find("glyf", &glyf, &glyfLength))
    return false;
  DWORD a, b;
  if (indexToLocFormat == 0) {
    // The short format stores half of the byte offset. Glyph 3 uses the bytes 6 to 9 of the table,
    // hence a length of at least 3 * 2 + 4 = 10.
    if (DWORD(glyph) * 2 + 4 > locaLength) return false;
    a = 2 * DWORD(file.U16(loca + 2 * glyph));
    b = 2 * DWORD(file.U16(loca + 2 * glyph + 2));
  } else {
    if (DWORD(glyph) * 4 + 8 > locaLength) return false;
    a = file.U32(loca + 4 * glyph);
    b = file.U32(loca + 4 * glyph + 4);
  }
  if (b < a || b > glyfLength) return false;
  *offset = glyf + a;
  *length = b - a;
  return true;
}

// Missing tables add nothing. With just a 'head' of 54 bytes and a 'maxp' of 32 the sum is 56 + 32
// = 88. The result must agree with the bytes that WriteGlobalTrueTypeSegment sends, since it
// becomes the segment's length.
DWORD SumTrueTypeTableSizes(const TrueTypeFile& file) {
  DWORD sum = 0;
  for (const char* tag : kGlobalTables) {
    DWORD o, l;
    if (file.Find(tag, &o, &l)) sum += (l + 3) & ~3u;
  }
  return sum;
}

void FormatDownloadFontName(DWORD identity, const char* family, CHAR out[64]) {
  std::memset(out, 0, 64);
  std::snprintf(out, 64, "BP%08lu%s", static_cast<unsigned long>(identity), family ? family : "");
}

// Writes the segment as a small font of its own: tag and length (6 bytes), offset table (12),
// directory (96), then the tables, 114 + sum in all. A sum of 88 gives 202. The caller must have
// checked that 12 bytes lie at file.member.
DWORD WriteGlobalTrueTypeSegment(RenderPdev* pdev, const TrueTypeFile& file, bool countOnly) {
  const DWORD sum = SumTrueTypeTableSizes(file);
  if (sum == 0) return 0;
  if (countOnly) return 114 + sum;
  BYTE head[6] = {'G', 'T'};
  // The length excludes the 6 bytes of tag and length themselves, which leaves 12 + 96 = 108
  // before the tables.
  PutBE32(head + 2, sum + 108);
  XL_ReadFontHeader(pdev, head, sizeof head);
  BYTE offsets[12];
  std::memcpy(offsets, file.bytes + file.member, 12);
  PutBE16(offsets + 4, 6);
  PutBE16(offsets + 6, 96);
  PutBE16(offsets + 10, 0);
  XL_ReadFontHeader(pdev, offsets, sizeof offsets);
  BYTE directory[96] = {};
  // Offsets count from the start of the offset table, so the first table lies at 108. After a
  // 'head' of 54 bytes the next one lies at 164; the record keeps the true length 54, while the
  // position moves on by the padded 56.
  DWORD at = 108;
  for (int i = 0; i < 6; ++i) {
    BYTE* rec = directory + 16 * i;
    std::memcpy(rec, kGlobalTables[i], 4);
    DWORD o, l;
    // A missing table keeps its tag with offset and length zero, so the directory has six records
    // as the offset table says.
    if (!file.Find(kGlobalTables[i], &o, &l)) continue;
    PutBE32(rec + 8, at);
    PutBE32(rec + 12, l);
    at += (l + 3) & ~3u;
  }
  XL_ReadFontHeader(pdev, directory, sizeof directory);
  // The order must be that of the directory loop, because the offsets written there assume it.
  for (const char* tag : kGlobalTables) {
    DWORD o, l;
    if (!file.Find(tag, &o, &l)) continue;
    const DWORD padded = (l + 3) & ~3u;
    // The padding comes from the bytes after the table; past the end of
    // the file it is zeros.
    const DWORD inFile = std::min(padded, file.size - o);
    SendHeaderBytes(pdev, file.bytes + o, inFile);
    if (inFile < padded) {
      const BYTE zeros[4] = {};
      XL_ReadFontHeader(pdev, zeros, static_cast<WORD>(padded - inFile));
    }
  }
  return 114 + sum;
}

// The return value counts when countOnly is set; a real write returns 0.
DWORD WriteDownloadFontHeader(RenderPdev* pdev, const char* name, const TrueTypeFile* file, bool bitmap,
                              bool countOnly) {
  // The fixed sizes add up the pieces below: 7 for the attributes, 8 for the header, 6 for the
  // closing segment and 1 for the operator, plus 10 for BR (32) or 12 for GC (34). The name is not
  // included, and a changed piece needs its number changed here.
  if (countOnly) return bitmap ? 32 : (file ? WriteGlobalTrueTypeSegment(pdev, *file, true) : 0) + 34;
  pdev->fontBytesSent += 7;
  XL_WriteUByteArray(pdev, reinterpret_cast<const BYTE*>(name), static_cast<DWORD>(strnlen(name, 63)));
  const BYTE format[] = {kTagAttrUByte, kAttrFontName, kTagUByte, 0, kTagAttrUByte, kAttrFontFormat,
                         kOpBeginFontHeader};
  XL_WriteBytes(pdev, format, sizeof format);
  const BYTE header[8] = {0, 0, 0, 0, static_cast<BYTE>(bitmap ? 254 : 1), 0, 0x04, 0x00};
  XL_ReadFontHeader(pdev, header, sizeof header);
  if (bitmap) {
    // Segments have a two-byte tag, a four-byte length and the data. Here the length 4 covers the
    // two resolutions filled in below.
    BYTE br[10] = {'B', 'R', 0, 0, 0, 4};
    PutBE16(br + 6, pdev->device.resolutionH);
    PutBE16(br + 8, pdev->device.resolutionV);
    XL_ReadFontHeader(pdev, br, sizeof br);
  } else {
    if (file) WriteGlobalTrueTypeSegment(pdev, *file, false);
    const BYTE gc[12] = {'G', 'C', 0, 0, 0, 6, 0, 0, 0xFF, 0xFF, 0, 0};
    XL_ReadFontHeader(pdev, gc, sizeof gc);
  }
  // A segment of length zero closes the list, so it has to be the last one.
  const BYTE null[6] = {0xFF, 0xFF, 0, 0, 0, 0};
  XL_ReadFontHeader(pdev, null, sizeof null);
  pdev->fontBytesSent += 1;
  XL_WriteOperator(pdev, kOpEndFontHeader);
  return 0;
}

// Finds the glyph of a code, then sends or counts its outline and those of its components. Returns
// the outline bytes, without descriptors or operators, and 0 when there is nothing to send.
// Counting fills the same cached state as sending, so either may come first.
DWORD DownloadTrueTypeFont(RenderPdev* pdev, FONTOBJ* pfo, const char* name, WCHAR code, HGLYPH fallback,
                           bool firstChar, const TrueTypeFile& file, bool glyphIndex, bool countOnly) {
  if (!file.bytes) return 0;
  TrueTypeState* st = StateOf(pfo);
  if (!st) return 0;
  if (!st->metricsRead) st->encodingId = 0;
  if (!st->tablesKnown) {
    st->tablesKnown = true;
    DWORD o, l;
    if (file.Find("hhea", &o, &l) && l >= 36) st->numberOfHMetrics = file.U16(o + 34);
    if (file.Find("hmtx", &o, &l)) st->hmtx = o, st->hasHmtx = true;
    // The first format 4 subtable of 'cmap'.
    DWORD cmap, cmapLength;
    if (file.Find("cmap", &cmap, &cmapLength)) {
      const WORD records = file.U16(cmap + 2);
      for (WORD r = 0; r < records && DWORD(4 + 8 * r + 8) <= cmapLength; ++r) {
        const DWORD sub = cmap + file.U32(cmap + 4 + 8 * r + 4);
        // The platform of the record is not looked at: the first subtable in format 4 is taken,
        // and the encoding number saved with it tells LookupCmapFormat4 how to form the code.
        if (!file.Has(sub, 4) || file.U16(sub) != 4) continue;
        const WORD length = file.U16(sub + 2);
        // A subtable that overruns the file leaves the cmap empty, and the glyph then comes from
        // the fallback handle.
        if (!file.Has(sub, length)) break;
        st->cmap.assign(file.bytes + sub, file.bytes + sub + length);
        st->encodingId = file.U16(cmap + 4 + 8 * r + 2);
        break;
      }
    }
  }
  // In a glyph-index run the code already is the glyph number and must not go through the cmap.
  WORD glyph = glyphIndex ? code : (st->cmap.empty() ? 0 : LookupCmapFormat4(st->cmap.data(), DWORD(st->cmap.size()), st->encodingId, code));
  // The low 16 bits of the engine's glyph handle serve as the glyph number when the lookup finds
  // none. For the default character the caller passes 0, which leaves glyph 0.
  if (glyph == 0) glyph = static_cast<WORD>(fallback);
  if (!st->metricsRead) {
    DWORD o, l;
    if (file.Find("head", &o, &l) && l >= 54) st->indexToLocFormat = file.U16(o + 50);
    if (file.Find("maxp", &o, &l) && l >= 6) st->numGlyphs = file.U16(o + 4);
    st->metricsRead = true;
  }
  DWORD total = 0;
  DWORD offset = 0, length = 0;
  if (glyph >= st->numGlyphs || !LookupLoca(file, st->indexToLocFormat, st->numGlyphs, glyph, &offset, &length))
    return 0;
  CharDescriptor d;
  if (length == 0) {
    // A glyph without an outline (a space).
    d.Glyph(glyph);
    // It is still sent, with no data and with zero metrics, so that the code is defined in the
    // printer's font.
    if (!countOnly) XL_ReadChar(pdev, name, nullptr, 0, code, d.bytes, nullptr, FALSE);
    return 0;
  }
  // The glyph header takes 10 bytes, and the metrics and the component records below are read
  // relative to it.
  if (length < 10) return 0;
  // The xMin and xMax of the glyph header stand in for bearing and advance until a full 'hmtx'
  // entry replaces them. Such an entry holds the advance first and the bearing at +2, hence the
  // swapped order in the second call.
  d.Metrics(file.bytes + offset + 2, file.bytes + offset + 6);
  if (st->hasHmtx && glyph < st->numberOfHMetrics && file.Has(st->hmtx + 4 * DWORD(glyph), 4))
    d.Metrics(file.bytes + st->hmtx + 4 * glyph + 2, file.bytes + st->hmtx + 4 * glyph);
  d.Flags(firstChar, false);
  d.Glyph(glyph);
  if (!countOnly) XL_ReadChar(pdev, name, file.bytes + offset, length, code, d.bytes, nullptr, FALSE);
  total += length;
  // A composite glyph: its components go as characters of their own.
  if (static_cast<SHORT>(file.U16(offset)) < 0) {
    DWORD at = offset + 10;
    const DWORD end = offset + length;
    WORD flags = 0;
    do {
      if (at + 4 > end) break;
      flags = file.U16(at);
      const WORD component = file.U16(at + 2);
      // The record's length depends on its flags, and at must move past it before any continue.
      // Flags 0x0029 mean word arguments, one scale and more to come: 4 + 4 + 2 = 10 bytes.
      at += 4 + ((flags & 0x0001) ? 4 : 2);
      if (flags & 0x0008) at += 2;
      else if (flags & 0x0040) at += 4;
      else if (flags & 0x0080) at += 8;
      DWORD co = 0, cl = 0;
      if (component >= st->numGlyphs || !LookupLoca(file, st->indexToLocFormat, st->numGlyphs, component, &co, &cl) ||
          cl < 10)
        continue;
      CharDescriptor c;
      c.Metrics(file.bytes + co + 2, file.bytes + co + 6);
      c.Flags(false, true);
      c.Glyph(component);
      // A component has no character code of its own; it goes under 0xFFFF and is told apart by
      // the glyph number in its descriptor.
      if (!countOnly) XL_ReadChar(pdev, name, file.bytes + co, cl, 0xFFFF, c.bytes, nullptr, FALSE);
      total += cl;
    } while (flags & 0x0020);
  }
  return total;
}

// Returns the size of the character's bits, or 0 when the engine gives no bitmap or an empty one,
// in which case nothing is sent.
DWORD DownloadBitmapChar(RenderPdev* pdev, const GLYPHPOS& pos, FONTOBJ* pfo, const char* name, WORD code,
                         bool countOnly) {
  HGLYPH hg = pos.hg;
  GLYPHDATA* gd = nullptr;
  if (FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)) != 1 || !gd || !gd->gdf.pgb)
    return 0;
  const GLYPHBITS* gb = gd->gdf.pgb;
  const LONG w = gb->sizlBitmap.cx, h = gb->sizlBitmap.cy;
  // 0xFFE0 is the largest multiple of 32 that fits 16 bits; a wider glyph would round up to 65536
  // and the padded width would become 0 in its WORD.
  if (w <= 0 || h <= 0 || w > 0xFFE0 || h > 0xFFFF) return 0;
  // Rows are counted in whole 32-pixel units: 33 by 10 pixels give a padded width of 64, so 8
  // bytes a row and 80 in all.
  const DWORD padded = (DWORD(w) + 31) / 32 * 32;
  const DWORD size = DWORD(h) * (padded / 8);
  if (!countOnly) {
    // The engine's y axis points down, so the origin's y changes sign for the printer.
    const XLGlyphHeader glyph{static_cast<SHORT>(gb->ptlOrigin.x), static_cast<SHORT>(-gb->ptlOrigin.y),
                              static_cast<WORD>(padded), static_cast<WORD>(h), static_cast<WORD>(w)};
    XL_ReadChar(pdev, name, gb->aj, size, code, nullptr, &glyph, TRUE);
  }
  return size;
}

// Frees what StateOf attached. The pointer is cleared so that a later download would build a new
// state instead of using the freed one.
void DrvDestroyFont(FONTOBJ* pfo) {
  if (!pfo || !pfo->pvConsumer) return;
  delete static_cast<TrueTypeState*>(pfo->pvConsumer);
  pfo->pvConsumer = nullptr;
}

// Works in a fixed order: settle outline or bitmap, gather the glyphs, make room in the printer,
// register the font and send its header if new, then send the missing characters. The name is
// filled in even when the result is false.
bool DownloadRunFont(RenderPdev* pdev, STROBJ* pstro, FONTOBJ* pfo, const char* family, DWORD identity, DWORD style,
                     bool* bitmapMode, std::vector<WORD>* codes, CHAR name[64]) {
  codes->clear();
  const bool glyphIndex = (pstro->flAccel & SO_GLYPHINDEX_TEXT) != 0;
  IFIMETRICS* ifi = FONTOBJ_pifi(pfo);
  TrueTypeFile file;
  if (!*bitmapMode) {
    ULONG size = 0;
    file.bytes = static_cast<const BYTE*>(FONTOBJ_pvTrueTypeFontFile(pfo, &size));
    file.size = file.bytes ? size : 0;
    if (file.size >= 12 && std::memcmp(file.bytes, "ttcf", 4) == 0) file.member = FindCollectionFontOffset(file, ifi);
    // Without the tables that hold the outlines the font cannot go as
    // outlines: the engine's glyph bitmaps are sent instead.
    DWORD o, l;
    if (file.size < 12 || !file.Has(file.member, 12) || !file.Find("head", &o, &l) || l < 54 ||
        !file.Find("maxp", &o, &l) || l < 6 || !file.Find("loca", &o, &l) || !file.Find("glyf", &o, &l)) {
      // The emptied file keeps later steps from using a partly valid font, and the caller learns
      // of the change through bitmapMode.
      file = TrueTypeFile{};
      *bitmapMode = true;
    }
  }
  const bool bitmap = *bitmapMode;
  FormatDownloadFontName(identity, family, name);

  // The glyphs of the string, in order.
  std::vector<GLYPHPOS> glyphs;
  // The engine either supplies the whole array at once or hands it out in batches. The batches are
  // joined in string order because codeOf uses one index for both the glyphs and the characters.
  if (pstro->pgp) {
    glyphs.assign(pstro->pgp, pstro->pgp + pstro->cGlyphs);
  } else {
    STROBJ_vEnumStart(pstro);
    bool more = true;
    while (more) {
      ULONG c = 0;
      GLYPHPOS* p = nullptr;
      more = STROBJ_bEnum(pstro, &c, &p) != FALSE;
      if (!p) break;
      glyphs.insert(glyphs.end(), p, p + c);
    }
  }
  if (glyphs.empty()) return false;
  auto codeOf = [&](size_t i) -> WORD {
    return pstro->pwszOrg && i < pstro->cGlyphs ? static_cast<WORD>(pstro->pwszOrg[i]) : static_cast<WORD>(glyphs[i].hg);
  };
  const WCHAR defaultChar = ifi ? ifi->wcDefaultChar : 0;

  // The budget: when the font and the characters still to come would fill
  // the printer's font memory, everything downloaded leaves it first.
  if (pdev->fontMemoryLimit) {
    DWORD e = 0;
    // An absent font also costs its header and, for outlines, the default character that is sent
    // along with it.
    if (!IsFontDownloaded(pdev, name, identity, style, glyphIndex, bitmap)) {
      e = WriteDownloadFontHeader(pdev, name, file.bytes ? &file : nullptr, bitmap, true) + 3;
      if (!bitmap) e += DownloadTrueTypeFont(pdev, pfo, name, defaultChar, 0, true, file, false, true) + 1;
      if (e + pdev->fontBytesSent >= pdev->fontMemoryLimit) {
        XL_RemoveDownloadedFonts(pdev);
        pdev->fontBytesSent = 0;
        e = 0;
      }
    }
    e += 3;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      // Counting does not mark the code, so a character that occurs twice and is not yet in the
      // printer is counted twice; the estimate errs on the high side.
      if (TestAndMarkCharDownloaded(pdev, codeOf(i), true)) continue;
      e += bitmap ? DownloadBitmapChar(pdev, glyphs[i], pfo, name, codeOf(i), true)
                  : DownloadTrueTypeFont(pdev, pfo, name, codeOf(i), glyphs[i].hg, false, file, glyphIndex, true);
    }
    // Reaching the limit exactly already empties the printer: with a limit of 1000, 900 bytes sent
    // and an estimate of 99, the sum is 1000 and the fonts are removed.
    if (pdev->fontBytesSent + e + 1 >= pdev->fontMemoryLimit) {
      XL_RemoveDownloadedFonts(pdev);
      pdev->fontBytesSent = 0;
    }
  } else {
    pdev->fontBytesSent = 0;
  }

  // This must follow the budget step, since a removal there takes away the font that an earlier
  // lookup may have found. It also comes before the loop below, which tests and marks codes in the
  // current font.
  if (!FindOrRegisterDownloadedFont(pdev, name, identity, style, glyphIndex, bitmap)) {
    WriteDownloadFontHeader(pdev, name, file.bytes ? &file : nullptr, bitmap, false);
    // The default character is a character code even in a glyph-index run, so it is looked up
    // through the cmap with glyphIndex false. It alone carries the first-character flag.
    if (!bitmap) DownloadTrueTypeFont(pdev, pfo, name, defaultChar, 0, true, file, false, false);
    XL_EndChar(pdev);
  }
  codes->reserve(glyphs.size());
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const WORD code = codeOf(i);
    // The test marks the code as well, so a repeat within the run is not sent again: \"ABA\" sends
    // two characters but still yields three codes, one for each glyph.
    if (!TestAndMarkCharDownloaded(pdev, code, false)) {
      if (bitmap) DownloadBitmapChar(pdev, glyphs[i], pfo, name, code, false);
      else DownloadTrueTypeFont(pdev, pfo, name, code, glyphs[i].hg, false, file, glyphIndex, false);
    }
    codes->push_back(code);
  }
  XL_EndChar(pdev);
  return true;
}
