// Fonts and text: logical fonts matched through fontconfig to installed
// TrueType/OpenType files (DejaVu families as the defaults, so metrics are the
// same on every machine), characters a face lacks drawn from another
// installed font that has them, metrics, glyph outlines and rendering through
// FreeType, text output, DrawTextW and font enumeration.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "core/text.h"
#include "gdi/gdi_internal.h"
#include "plat/kernel.h"

namespace plat::gdi {
namespace {

// Turns a handle into its DC for the API functions below. The error code is set here, so a caller
// that gets null only has to return its own failure value.
std::shared_ptr<Dc> Need(HDC hdc) {
  auto dc = DcOf(hdc);
  if (!dc) SetLastError(ERROR_INVALID_HANDLE);
  return dc;
}

// One FreeType library serves the process. It is made on first use and not released, so the faces
// and outlines created from it stay usable until exit.
FT_Library Lib() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return lib;
}

// Our own fontconfig configuration: the system font folders and the fonts
// added by AddFontResourceExW, without user configuration files, so that
// matching is the same on every machine (and no configuration parsing runs).
FcConfig* Fc() {
  static FcConfig* cfg = [] {
    FcConfig* c = FcConfigCreate();
    // The system's font caches are read (and never written) when they exist.
    static const char kConf[] =
        "<?xml version=\"1.0\"?><fontconfig>"
        "<dir>/usr/share/fonts</dir><dir>/usr/local/share/fonts</dir>"
        "<cachedir>/var/cache/fontconfig</cachedir>"
        "</fontconfig>";
    // The final argument turns off complaints about the configuration text. Parsing has to come
    // before the build step below, because that step scans the folders named in the text.
    FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(kConf), FcFalse);
    FcConfigBuildFonts(c);
    return c;
  }();
  return cfg;
}

// Paths hidden by RemoveFontResourceExW. Matching, the fallback lists and enumeration each compare
// a candidate's file name with this set, so a hidden font stays in the fontconfig set but is
// passed over. The set is allocated and not freed, so it outlives other static objects at exit.
std::set<std::string>& Removed() {
  static auto* s = new std::set<std::string>;
  return *s;
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes of UTF-8 sequences would be where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The outcome of a font match. An empty path means that no font was found. The two flags say that
// the file lacks the requested boldness or slant, so the outline has to be altered after loading.
struct Resolved {
  std::string path;
  int index = 0;
  std::string family;
  bool synthBold = false, synthItalic = false;
};

// The default families: stable metrics everywhere.
const char* DefaultFamily(BYTE pitchFamily) {
  // The low two bits hold the pitch and the high four the family. Fixed pitch is tested first and
  // so wins over a serif request: 0x11 (FIXED_PITCH with FF_ROMAN) gives the monospaced family,
  // while 0x10 gives the serif one.
  if ((pitchFamily & 0x03) == FIXED_PITCH || (pitchFamily & 0xF0) == FF_MODERN) return "DejaVu Sans Mono";
  if ((pitchFamily & 0xF0) == FF_ROMAN) return "DejaVu Serif";
  return "DejaVu Sans";
}

// Asks fontconfig for the best font for a family and style. Fontconfig answers with its nearest
// font even when the family is not installed, so with exact set the result counts only if one of
// its family names equals the requested one, ignoring case. On failure the result is false and out
// is left untouched.
bool FcMatchFamily(const std::string& family, int weight, bool italic, Resolved* out, bool exact) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // Weight 0 means "don't care" in a LOGFONT and is taken as 400. Windows weights follow the
  // OpenType scale, while fontconfig has its own, so 400 becomes 80 and 700 becomes 200.
  FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight <= 0 ? 400 : std::min(weight, 1000)));
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  // Both substitution steps must run before FcFontMatch: they fill in the configuration's rules
  // and the default values that matching relies on.
  FcConfigSubstitute(Fc(), pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* m = FcFontMatch(Fc(), pat, &res);
  FcPatternDestroy(pat);
  if (!m) return false;
  bool ok = false;
  FcChar8* file = nullptr;
  if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
    bool familyOk = !exact;
    std::string matched;
    FcChar8* fam = nullptr;
    // A font may list several family names, for instance in different languages. The name equal to
    // the request is kept; if none is equal, the first one listed is used.
    for (int i = 0; FcPatternGetString(m, FC_FAMILY, i, &fam) == FcResultMatch; ++i) {
      if (Lower(reinterpret_cast<char*>(fam)) == Lower(family)) {
        familyOk = true;
        matched = reinterpret_cast<char*>(fam);
      }
      if (matched.empty() && i == 0) matched = reinterpret_cast<char*>(fam);
    }
    FcChar8* fmt = nullptr;
    // A font that does not state its format is accepted. Formats other than TrueType and CFF are
    // refused, since the code below works on outlines from such files.
    bool outline = FcPatternGetString(m, FC_FONTFORMAT, 0, &fmt) != FcResultMatch ||
                   std::strcmp(reinterpret_cast<char*>(fmt), "TrueType") == 0 ||
                   std::strcmp(reinterpret_cast<char*>(fmt), "CFF") == 0;
    // If the best match is hidden, the call fails instead of trying the next best font; Resolve
    // then moves on to the default family.
    if (familyOk && outline && !Removed().count(reinterpret_cast<char*>(file))) {
      out->path = reinterpret_cast<char*>(file);
      int idx = 0;
      FcPatternGetInteger(m, FC_INDEX, 0, &idx);
      out->index = idx;
      out->family = matched;
      int w = 0, sl = 0;
      FcPatternGetInteger(m, FC_WEIGHT, 0, &w);
      FcPatternGetInteger(m, FC_SLANT, 0, &sl);
      // Bold is imitated only when at least 600 was asked for and the file is lighter than
      // demibold. Asking for 700 and getting a regular file (80) sets the flag; asking for 500
      // does not.
      out->synthBold = weight >= 600 && w < FC_WEIGHT_DEMIBOLD;
      out->synthItalic = italic && sl == FC_SLANT_ROMAN;
      ok = true;
    }
  }
  // The file and family strings point into this pattern, so it can be destroyed only after they
  // have been copied to out.
  FcPatternDestroy(m);
  return ok;
}

// Chooses the font file for a logical font: first the named face, which must match exactly, then
// the default family for its pitch and family bits. Size and rotation play no part and are
// therefore not in the cache key. An empty path in the result means that both attempts failed.
Resolved Resolve(const LOGFONTW& lf, bool* vertical) {
  // The search is bounded by LF_FACESIZE, so a name that fills the whole array without a
  // terminator is still read correctly.
  std::u16string face(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0'));
  *vertical = !face.empty() && face[0] == u'@';
  // A leading '@' asks for the vertical form of a face and is not part of the family name. The
  // flag is set before the cache is consulted because it is not stored there: "@X" and "X" share
  // one entry.
  if (*vertical) face.erase(0, 1);
  static std::map<std::tuple<std::u16string, int, bool, int>, Resolved>* cache =
      new std::map<std::tuple<std::u16string, int, bool, int>, Resolved>;
  auto key = std::make_tuple(face, static_cast<int>(lf.lfWeight), lf.lfItalic != 0, static_cast<int>(lf.lfPitchAndFamily));
  auto it = cache->find(key);
  if (it != cache->end()) return it->second;
  Resolved r;
  bool found = false;
  if (!face.empty()) found = FcMatchFamily(plat::Utf16ToUtf8(face), lf.lfWeight, lf.lfItalic != 0, &r, true);
  if (!found) found = FcMatchFamily(DefaultFamily(lf.lfPitchAndFamily), lf.lfWeight, lf.lfItalic != 0, &r, false);
  // The cache is emptied as a whole when it grows past its limit. Results are returned by value,
  // so a caller never holds a reference into it.
  if (cache->size() > 4096) cache->clear();
  // Failures are not stored, so a font that could not be found is looked up again on the next
  // call.
  if (found) (*cache)[key] = r;
  return r;
}

// Opens a font file once and keeps the face open for the rest of the process. The pointer can
// therefore serve as the identity of a font, as the glyph cache and Shape use it. The face is
// shared: its current size and glyph slot belong to whoever set them last, so set the size before
// loading glyphs.
FT_Face FaceFor(const std::string& path, int index) {
  static std::map<std::pair<std::string, int>, FT_Face>* faces = new std::map<std::pair<std::string, int>, FT_Face>;
  auto k = std::make_pair(path, index);
  auto it = faces->find(k);
  if (it != faces->end()) return it->second;
  FT_Face f = nullptr;
  // A file that cannot be opened gives null and is not remembered, so a later call tries again.
  if (FT_New_Face(Lib(), path.c_str(), index, &f) != 0) f = nullptr;
  if (f) (*faces)[k] = f;
  return f;
}

// The fonts that stand in for characters a face lacks: every installed
// outline font in fontconfig's order of preference for the requested family,
// weight and slant, each with the set of characters it has. Built once per
// family and style; rebuilt when fonts are added or removed.
struct Fallback {
  // The style flags are worked out for this font separately: a fallback may need imitated bold
  // even if the main font does not.
  Resolved res;
  const FcCharSet* chars = nullptr;  // owned by the font set of the list
};

uint64_t g_fontSetVersion = 1;  // bumped by AddFontResourceExW and RemoveFontResourceExW

// Returns the candidates for a family and style, best first. The reference stays valid only until
// a later call empties the table, so use it under Lock() and don't keep it. Adding another list
// does not move this one, because map entries stay in place.
const std::vector<Fallback>& FallbackFonts(const std::string& family, int weight, bool italic) {
  struct List {
    // Owns the patterns, and with them the character sets that the entries in fonts point to.
    FcFontSet* set = nullptr;
    std::vector<Fallback> fonts;
  };
  static auto* lists = new std::map<std::tuple<std::string, int, bool>, List>;
  static uint64_t version = 0;
  // The table is dropped when fonts were added or removed since it was built, or when it holds
  // more than 64 lists. The test comes before the lookup, so an outdated list is never returned.
  if (version != g_fontSetVersion || lists->size() > 64) {
    // The map does not own the font sets in a way its destructor knows about, so they must be
    // destroyed by hand before the entries go.
    for (auto& [k, l] : *lists)
      if (l.set) FcFontSetDestroy(l.set);
    lists->clear();
    version = g_fontSetVersion;
  }
  auto key = std::make_tuple(family, weight, italic);
  auto it = lists->find(key);
  if (it != lists->end()) return it->second.fonts;
  // The entry is created before the sort. If the sort yields nothing, an empty list stays cached
  // until the table is next emptied.
  List& l = (*lists)[key];
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight <= 0 ? 400 : std::min(weight, 1000)));
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(Fc(), pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  // Trimmed: a font that adds no character to those before it is left out.
  l.set = FcFontSort(Fc(), pat, FcTrue, nullptr, &res);
  FcPatternDestroy(pat);
  for (int i = 0; l.set && i < l.set->nfont; ++i) {
    FcPattern* m = l.set->fonts[i];
    FcChar8* file = nullptr;
    FcChar8* fmt = nullptr;
    FcCharSet* chars = nullptr;
    // Without a file the font cannot be opened, and without a character set it cannot be tested
    // cheaply, so such a pattern is skipped.
    if (FcPatternGetString(m, FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetCharSet(m, FC_CHARSET, 0, &chars) != FcResultMatch)
      continue;
    bool outline = FcPatternGetString(m, FC_FONTFORMAT, 0, &fmt) != FcResultMatch ||
                   std::strcmp(reinterpret_cast<char*>(fmt), "TrueType") == 0 ||
                   std::strcmp(reinterpret_cast<char*>(fmt), "CFF") == 0;
    if (!outline || Removed().count(reinterpret_cast<char*>(file))) continue;
    Fallback f;
    f.res.path = reinterpret_cast<char*>(file);
    FcPatternGetInteger(m, FC_INDEX, 0, &f.res.index);
    FcChar8* fam = nullptr;
    if (FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch) f.res.family = reinterpret_cast<char*>(fam);
    int w = 0, sl = 0;
    FcPatternGetInteger(m, FC_WEIGHT, 0, &w);
    FcPatternGetInteger(m, FC_SLANT, 0, &sl);
    f.res.synthBold = weight >= 600 && w < FC_WEIGHT_DEMIBOLD;
    f.res.synthItalic = italic && sl == FC_SLANT_ROMAN;
    // Borrowed, not copied: the pointer is good for as long as the list's font set exists.
    f.chars = chars;
    l.fonts.push_back(std::move(f));
  }
  return l.fonts;
}

}  // namespace

void SynthesizeOutline(bool bold, bool italic, int ppemY, FT_Outline* o) {
  // Strength is in 1/64 pixel: one 24th of the em, but at least one pixel. At 48 pixels per em it
  // is 128, or two pixels; at 16 the formula gives 42, so 64 is used. Thickening comes before the
  // slant, so it works on the upright shape.
  if (bold) FT_Outline_Embolden(o, std::max<FT_Pos>(64, ppemY * 64 / 24));
  if (italic) {
    // The factor 0x366A / 0x10000 is about 0.2126, a slant of roughly 12 degrees. Points on the
    // baseline don't move; a point 100 units above it shifts right by about 21.
    FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
    FT_Outline_Transform(o, &shear);
  }
}

// Gives the font file and open face for a logical font. Unlike FallbackFamily it does not take
// Lock() itself, while the caches behind Resolve and FaceFor have no protection of their own, so
// the caller has to hold the lock.
bool ResolveFaceFile(const LOGFONTW& lf, FaceFile* out) {
  bool vertical = false;
  Resolved r = Resolve(lf, &vertical);
  if (r.path.empty()) return false;
  FT_Face face = FaceFor(r.path, r.index);
  if (!face) return false;
  *out = FaceFile{r.path, r.index, r.family, r.synthBold, r.synthItalic, vertical, face};
  return true;
}

// Names the installed family that would supply a character the font lacks. The result is empty
// when the font has the character, when it is a control character, or when no fallback has it. The
// tests are the same as in Shape, so the two must be changed together to keep naming the font that
// text output uses.
std::u16string FallbackFamily(const LOGFONTW& lf, char32_t c) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  bool vertical = false;
  Resolved r = Resolve(lf, &vertical);
  if (r.path.empty() || c < 0x20 || c == 0x7F) return {};
  FT_Face face = FaceFor(r.path, r.index);
  if (!face || FT_Get_Char_Index(face, c) != 0) return {};
  for (const Fallback& f : FallbackFonts(r.family, lf.lfWeight, lf.lfItalic != 0)) {
    // The character set is checked first because it needs no file access. The face itself is then
    // asked, and has the last word.
    if (!FcCharSetHasChar(f.chars, c)) continue;
    FT_Face other = FaceFor(f.res.path, f.res.index);
    if (other && other != face && FT_Get_Char_Index(other, c) != 0) return plat::Utf8ToUtf16(f.res.family);
  }
  return {};
}

namespace {

// A logical font realised for one DC: the face, its pixel size and rotation.
struct Real {
  // Shared through FaceFor and not owned. Null marks a font that could not be realised, which
  // callers detect with Ok().
  FT_Face face = nullptr;
  Resolved res;
  bool vertical = false;
  LOGFONTW lf{};
  int ppemY = 0, ppemX = 0;  // device pixels
  double angle = 0;          // escapement, radians counter-clockwise
  double sx = 1, sy = 1;     // device pixels per logical unit
  bool mono = false;
  // Font design units per em, the divisor that turns the metrics below into pixels.
  int upem = 2048;
  // In design units. winDescent is positive below the baseline, while hheaDesc keeps the sign
  // stored in the font, normally negative.
  int winAscent = 0, winDescent = 0, lineGap = 0, hheaAsc = 0, hheaDesc = 0, avgWidth = 0;
  bool Ok() const { return face != nullptr; }
  // At 72 dpi one point equals one pixel, so the pixel size times 64 is the size in the 26.6
  // format FreeType expects. Call this before loading glyphs, since the face may still have the
  // size of another logical font.
  void Size() const { FT_Set_Char_Size(face, ppemX * 64, ppemY * 64, 72, 72); }
  // Design units to vertical device pixels: with 2048 units per em at 16 pixels, 512 units are 4
  // pixels. ScX does the same with the horizontal size, which differs when lfWidth is set.
  double Sc(int v) const { return static_cast<double>(v) * ppemY / upem; }
  double ScX(int v) const { return static_cast<double>(v) * ppemX / upem; }
  int Asc() const { return static_cast<int>(std::lround(Sc(winAscent))); }
  int Desc() const { return static_cast<int>(std::lround(Sc(winDescent))); }
  // Device pixels back to logical units, rounded: at two pixels per unit, 9 pixels give 4.5 and so
  // 5. The scale cannot be zero because Realize replaces unusable values with 1.
  int LogX(double dev) const { return static_cast<int>(std::lround(dev / sx)); }
  int LogY(double dev) const { return static_cast<int>(std::lround(dev / sy)); }
};

// Combines the DC's font with its transform into a face, pixel sizes, scales and an angle. It does
// not set the size on the face; callers do that with Size(). If matching or opening fails, the
// returned value has a null face but may still hold lf and the match.
Real Realize(Dc* dc) {
  Real r;
  const LOGFONTW& lf = dc->s.font ? dc->s.font->lf : StockFont(SYSTEM_FONT)->lf;
  r.lf = lf;
  r.res = Resolve(lf, &r.vertical);
  if (r.res.path.empty()) return r;
  r.face = FaceFor(r.res.path, r.res.index);
  if (!r.face) return r;
  r.upem = r.face->units_per_EM ? r.face->units_per_EM : 2048;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(r.face, FT_SFNT_OS2));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(r.face, FT_SFNT_HHEA));
  // FreeType reports version 0xFFFF for a font without an OS/2 table; its general ascender and
  // descender are used then.
  if (os2 && os2->version != 0xFFFF) {
    r.winAscent = os2->usWinAscent;
    r.winDescent = os2->usWinDescent;
    r.avgWidth = os2->xAvgCharWidth;
  } else {
    r.winAscent = r.face->ascender;
    // FreeType's descender is negative below the baseline, while winDescent is a positive
    // distance, hence the sign change.
    r.winDescent = -r.face->descender;
  }
  if (hhea) {
    r.hheaAsc = hhea->Ascender;
    r.hheaDesc = hhea->Descender;
    r.lineGap = hhea->Line_Gap;
  }
  // Both repairs below keep divisors usable: a missing average width becomes half an em, and a
  // face that states no height gets an ascent of one em.
  if (r.avgWidth <= 0) r.avgWidth = r.upem / 2;
  if (r.winAscent + r.winDescent <= 0) r.winAscent = r.upem;
  Xf t = dc->Transform();
  // The scale is the length of one transformed logical unit along each axis, so it stays positive
  // when the transform mirrors. A collapsed or non-finite scale becomes 1, because LogX and LogY
  // divide by it.
  r.sx = std::hypot(t.m11, t.m12);
  r.sy = std::hypot(t.m21, t.m22);
  if (r.sx <= 0 || !std::isfinite(r.sx)) r.sx = 1;
  if (r.sy <= 0 || !std::isfinite(r.sy)) r.sy = 1;
  // A negative height is the em size, a positive one the whole cell, and zero asks for a 16-pixel
  // cell. With 2048 units per em and ascent plus descent of 2384, height -16 at scale 1 gives an
  // em of 16, while height 16 gives 16 * 2048 / 2384 = 13.7, rounded to 14.
  double em;
  if (lf.lfHeight < 0)
    em = -static_cast<double>(lf.lfHeight) * r.sy;
  else if (lf.lfHeight > 0)
    em = lf.lfHeight * r.sy * r.upem / (r.winAscent + r.winDescent);
  else
    em = 16.0 * r.upem / (r.winAscent + r.winDescent);
  // At least one pixel, so the face never gets a size of zero.
  r.ppemY = static_cast<int>(std::clamp(std::lround(em), 1L, 32767L));
  r.ppemX = r.ppemY;
  if (lf.lfWidth != 0) {
    // A width sets the average character width, independently of the height and with its sign
    // ignored. Width 8 at scale 1, with 2048 units per em and an average of 1024, gives a
    // horizontal size of 16 pixels.
    double w = std::fabs(static_cast<double>(lf.lfWidth)) * r.sx * r.upem / r.avgWidth;
    r.ppemX = static_cast<int>(std::clamp(std::lround(w), 1L, 32767L));
  }
  // Escapement is in tenths of a degree, so 900 becomes a quarter turn. The remainder keeps its
  // sign, so negative values turn clockwise.
  r.angle = (lf.lfEscapement % 3600) * M_PI / 1800.0;
  if (r.vertical) r.angle -= M_PI / 2;  // vertical faces run their glyphs down the line
  r.mono = lf.lfQuality == NONANTIALIASED_QUALITY;
  // Surfaces of 8 bits or fewer per pixel get no intermediate shades, so glyphs are rendered in
  // black and white for them.
  if (Surface* s = dc->Target(); s && s->bpp <= 8) r.mono = true;
  return r;
}

struct GlyphImg {
  // left and top place the image relative to the pen position on the baseline; top counts upwards,
  // so drawing subtracts it from the y coordinate.
  int left = 0, top = 0, w = 0, h = 0;
  std::vector<uint8_t> cov;  // 0..255
  int advance = 0;           // device pixels along the baseline (unrotated)
};

// Embedded bitmaps are refused because slanting, thickening and rotating need an outline.
FT_Int32 LoadFlags(bool hinted) { return FT_LOAD_NO_BITMAP | (hinted ? FT_LOAD_DEFAULT : FT_LOAD_NO_HINTING); }

void Synthesize(const Real& r, FT_Outline* o) { SynthesizeOutline(r.res.synthBold, r.res.synthItalic, r.ppemY, o); }

// Advance of a glyph in device pixels (unrotated, hinted).
int Advance(const Real& r, FT_UInt gi) {
  // Expects Size() to have been called on the font. A glyph that cannot be loaded has no width.
  if (FT_Load_Glyph(r.face, gi, LoadFlags(true)) != 0) return 0;
  // Rounds a 26.6 value to whole pixels: 618 (about 9.66) becomes 650 >> 6 = 10. The extra pixel
  // for imitated bold is also added in Render and GetCharABCWidthsW; keep them alike so that the
  // measurements agree.
  int a = static_cast<int>((r.face->glyph->advance.x + 32) >> 6);
  if (r.res.synthBold) a += 1;
  return a;
}

// A rendered glyph depends on the face, its size, the rotation (escapement,
// and a vertical face's quarter turn), the glyph, and the rendering options.
using GlyphKey = std::tuple<FT_Face, int, int, int, bool, FT_UInt, bool, bool, bool>;
// Keys contain face pointers, which works because FaceFor never closes a face and so no pointer is
// reused for another font. Access happens under Lock().
std::map<GlyphKey, GlyphImg>& GlyphCache() {
  static auto* c = new std::map<GlyphKey, GlyphImg>;
  return *c;
}

// Renders a glyph rotated by the font's angle; the origin's sub-pixel part
// (fx, fy in device pixels, y down) is applied before rendering.
GlyphImg Render(const Real& r, FT_UInt gi, double fx, double fy) {
  // The sub-pixel offset is not part of the key, so only images rendered at a whole pixel position
  // may be stored or looked up.
  bool cacheable = fx == 0 && fy == 0;
  GlyphKey key{r.face, r.ppemX, r.ppemY, static_cast<int>(r.lf.lfEscapement % 3600), r.vertical, gi, r.mono,
               r.res.synthBold, r.res.synthItalic};
  if (cacheable) {
    auto it = GlyphCache().find(key);
    if (it != GlyphCache().end()) return it->second;
  }
  GlyphImg g;
  // A failed load yields an empty image, which Blend ignores. It is not cached.
  if (FT_Load_Glyph(r.face, gi, LoadFlags(true)) != 0) return g;
  g.advance = static_cast<int>((r.face->glyph->advance.x + 32) >> 6) + (r.res.synthBold ? 1 : 0);
  FT_Glyph glyph;
  // Takes a copy out of the face's slot, so the changes below don't touch the shared glyph.
  if (FT_Get_Glyph(r.face->glyph, &glyph) != 0) return g;
  if (glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline* o = &reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
    // The order matters: style changes are made on the upright glyph, then it is rotated, and last
    // it is shifted by the offset, which is given in unrotated device directions.
    Synthesize(r, o);
    if (r.angle != 0) {
      // A counter-clockwise rotation in 16.16 numbers, with y pointing up. For 90 degrees a point
      // (x, 0) goes to (0, x), so text runs up the page.
      FT_Matrix m{static_cast<FT_Fixed>(std::cos(r.angle) * 65536), static_cast<FT_Fixed>(-std::sin(r.angle) * 65536),
                  static_cast<FT_Fixed>(std::sin(r.angle) * 65536), static_cast<FT_Fixed>(std::cos(r.angle) * 65536)};
      FT_Outline_Transform(o, &m);
    }
    // Outline y grows upwards and device y downwards, so fy changes sign: 0.25 pixel down becomes
    // -16.
    FT_Outline_Translate(o, static_cast<FT_Pos>(std::lround(fx * 64)), static_cast<FT_Pos>(std::lround(-fy * 64)));
  }
  // The last argument makes FreeType destroy the outline glyph when it succeeds and put the bitmap
  // in its place. On failure the variable still holds the outline, so the single FT_Done_Glyph
  // below fits both cases.
  if (FT_Glyph_To_Bitmap(&glyph, r.mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
    auto* bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
    const FT_Bitmap& b = bg->bitmap;
    g.left = bg->left;
    g.top = bg->top;
    g.w = static_cast<int>(b.width);
    g.h = static_cast<int>(b.rows);
    g.cov.resize(static_cast<size_t>(g.w) * g.h);
    for (int y = 0; y < g.h; ++y) {
      // Rows are stepped by the bitmap's pitch, since they may be padded beyond the visible width.
      const uint8_t* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
      for (int x = 0; x < g.w; ++x) {
        // Monochrome rows pack eight pixels to a byte, leftmost in the highest bit: x = 10 is byte
        // 1, shifted right by 5. Both kinds end up as 0 to 255 so that Blend handles one format.
        uint8_t v = b.pixel_mode == FT_PIXEL_MODE_MONO ? (((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0) : row[x];
        g.cov[static_cast<size_t>(y) * g.w + x] = v;
      }
    }
  }
  FT_Done_Glyph(glyph);
  if (cacheable) {
    // Emptying the cache is harmless to callers, as they get copies of the images.
    if (GlyphCache().size() > 20000) GlyphCache().clear();
    GlyphCache()[key] = g;
  }
  return g;
}

// The glyphs of a text and the fonts they come from: the realised font
// first; a character it lacks comes from the first fallback font that has
// it, at the same size (its empty box when no installed font has it).
// Glyph indices given by the caller are the realised font's.
struct Shaped {
  std::vector<Real> fonts;                   // [0] is the realised font
  std::vector<std::pair<size_t, FT_UInt>> glyphs;  // (font, glyph index)
  const Real& Font(size_t i) const { return fonts[glyphs[i].first]; }
  FT_UInt Index(size_t i) const { return glyphs[i].second; }
};

// Turns text into glyphs with their fonts. A surrogate pair becomes one glyph, so the result can
// be shorter than n. The caller must have called Size() on r; fallback fonts are sized here when
// first used.
Shaped Shape(const Real& r, const WCHAR* s, size_t n, bool indices) {
  Shaped out;
  out.fonts.push_back(r);
  out.glyphs.reserve(n);
  const std::vector<Fallback>* fallbacks = nullptr;
  for (size_t i = 0; i < n; ++i) {
    if (indices) {
      out.glyphs.emplace_back(0, s[i]);
      continue;
    }
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
      // = 0x1F600. A surrogate without its partner is looked up as it stands.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    FT_UInt gi = FT_Get_Char_Index(r.face, c);
    size_t font = 0;
    // Control characters don't go through the fallback search; they keep glyph 0 of the main font.
    if (gi == 0 && c >= 0x20 && c != 0x7F) {
      // The list is fetched once per text, and only if some character is missing, because building
      // it sorts the installed fonts.
      if (!fallbacks) fallbacks = &FallbackFonts(r.res.family, r.lf.lfWeight, r.lf.lfItalic != 0);
      for (const Fallback& f : *fallbacks) {
        if (!FcCharSetHasChar(f.chars, c)) continue;
        FT_Face face = FaceFor(f.res.path, f.res.index);
        // The main face is left out, as it was already found to lack the character.
        FT_UInt fgi = face && face != r.face ? FT_Get_Char_Index(face, c) : 0;
        if (fgi == 0) continue;
        // Each fallback face appears once in fonts, however many characters it supplies. If it is
        // not there yet, the search result equals the size, which is the index it gets when
        // appended.
        font = std::find_if(out.fonts.begin(), out.fonts.end(), [&](const Real& x) { return x.face == face; }) -
               out.fonts.begin();
        if (font == out.fonts.size()) {
          // Copying the main font keeps its pixel size, angle and scale, so fallback glyphs share
          // its baseline. Only the face and its style flags are replaced. The vertical metrics
          // also stay those of the main font.
          Real fr = r;
          fr.face = face;
          fr.res = f.res;
          // The fallback face may have been used at another size before, so it has to be sized
          // before its glyphs are measured or drawn.
          fr.Size();
          out.fonts.push_back(fr);
        }
        gi = fgi;
        break;
      }
    }
    // If the search found nothing, this is glyph 0 of font 0, the face's mark for a missing
    // character.
    out.glyphs.emplace_back(font, gi);
  }
  return out;
}

// Logical widths (per character) of a text, as GetTextExtent measures them.
std::vector<int> Widths(Dc* dc, const Real& r, const WCHAR* s, size_t n, bool indices = false) {
  std::vector<int> w;
  if (!r.Ok()) return w;
  r.Size();
  Shaped sh = Shape(r, s, n, indices);
  // Each advance is rounded to logical units before the extra spacing, itself logical, is added. A
  // text's extent is the sum of these rounded widths.
  for (size_t i = 0; i < sh.glyphs.size(); ++i) w.push_back(r.LogX(Advance(sh.Font(i), sh.Index(i))) + dc->s.charExtra);
  return w;
}

// Fills the metrics from a realised font. The face is read directly, so r.Ok() must hold.
void FillTextMetrics(const Real& r, TEXTMETRICW* tm) {
  *tm = TEXTMETRICW{};
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(r.face, FT_SFNT_OS2));
  int asc = r.Asc(), desc = r.Desc();
  tm->tmAscent = r.LogY(asc);
  tm->tmDescent = r.LogY(desc);
  // Added from the rounded parts instead of being rounded separately, so height always equals
  // ascent plus descent.
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  // The part of the cell beyond the em: an ascent of 15 and a descent of 4 at 16 pixels per em
  // leave 3.
  tm->tmInternalLeading = r.LogY(asc + desc - r.ppemY);
  // The line gap less what the Windows cell already adds over the hhea height, and never below
  // zero. A gap of 100 with a Windows height of 2384 and an hhea height of 1900 + 450 = 2350
  // leaves 66 units.
  int ext = r.lineGap - ((r.winAscent + r.winDescent) - (r.hheaAsc - r.hheaDesc));
  tm->tmExternalLeading = ext > 0 ? r.LogY(r.Sc(ext)) : 0;
  tm->tmAveCharWidth = r.LogX(r.ScX(r.avgWidth));
  tm->tmMaxCharWidth = r.LogX(r.ScX(static_cast<int>(r.face->bbox.xMax - r.face->bbox.xMin)));
  // The requested weight is reported if there is one, even when the boldness is imitated.
  // Otherwise the font's own weight class is used, or 400 without an OS/2 table.
  int weight = r.lf.lfWeight ? static_cast<int>(r.lf.lfWeight) : (os2 ? os2->usWeightClass : 400);
  tm->tmWeight = weight;
  tm->tmOverhang = 0;
  tm->tmDigitizedAspectX = 96;
  tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFFFC;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = r.lf.lfItalic ? 255 : 0;
  tm->tmUnderlined = r.lf.lfUnderline ? 255 : 0;
  tm->tmStruckOut = r.lf.lfStrikeOut ? 255 : 0;
  bool fixed = FT_IS_FIXED_WIDTH(r.face);
  BYTE family = FF_SWISS;
  // PANOSE kind 2 is Latin text, where serif styles 11 to 13 are the sans-serif ones; other styles
  // are reported as roman. A fixed-width face overrides this and is reported as modern.
  if (os2 && os2->panose[0] == 2) family = os2->panose[1] >= 11 && os2->panose[1] <= 13 ? FF_SWISS : FF_ROMAN;
  if (fixed) family = FF_MODERN;
  // TMPF_FIXED_PITCH set means a variable-pitch font.
  tm->tmPitchAndFamily = static_cast<BYTE>(family | TMPF_VECTOR | TMPF_TRUETYPE | (fixed ? 0 : TMPF_FIXED_PITCH));
  tm->tmCharSet = r.lf.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : r.lf.lfCharSet;
}

// Draws a coverage image at (x0, y0) (device pixel of its top-left corner).
void Blend(Dc* dc, Surface* s, const Rgn& clip, const GlyphImg& g, int x0, int y0, COLORREF color, bool mono) {
  if (g.w == 0 || g.h == 0) return;
  RECT box = clip.Box();
  // Bounds are collected before the surface test, so a DC without a surface still records where
  // text would go. The rectangle is inclusive: an image 5 wide at x = 10 ends at 14.
  if (dc->accumBounds) {
    RECT gb{std::max<LONG>(x0, box.left), std::max<LONG>(y0, box.top), std::min<LONG>(x0 + g.w, box.right) - 1,
            std::min<LONG>(y0 + g.h, box.bottom) - 1};
    if (gb.right >= gb.left && gb.bottom >= gb.top) dc->AddBounds(gb);
  }
  if (!s) return;
  uint32_t trgb = RgbOf(color);
  uint32_t tnative = s->FromRgb(trgb);
  // With one bit per pixel the colour is reduced to its brightness. The weights add up to 100, so
  // 12750 is half of the maximum 25500: pure red gives 7650 and becomes 0, pure green gives 15045
  // and becomes 1.
  if (s->bpp == 1) tnative = (color & 0xFFFFFF) == 0xFFFFFF ? 1 : ((GetRValue(color) * 30 + GetGValue(color) * 59 + GetBValue(color) * 11) >= 12750);
  // For a clip of one rectangle, the test against its box is already exact, and the slower test
  // for each pixel can be left out.
  bool single = clip.rects.size() == 1;
  for (int y = 0; y < g.h; ++y) {
    int dy = y0 + y;
    if (dy < box.top || dy >= box.bottom) continue;
    for (int x = 0; x < g.w; ++x) {
      int a = g.cov[static_cast<size_t>(y) * g.w + x];
      if (a == 0) continue;
      int dx = x0 + x;
      if (dx < box.left || dx >= box.right) continue;
      if (!single && !clip.Contains(dx, dy)) continue;
      if (mono || s->bpp <= 8) {
        // No blending here: a pixel is set when at least half of it is covered.
        if (a >= 128) s->Set(dx, dy, tnative);
        continue;
      }
      if (a == 255) {
        s->Set(dx, dy, tnative);
        continue;
      }
      uint32_t d = s->ToRgb(s->Get(dx, dy)), o = 0;
      // Moves each 8-bit channel from the background towards the text colour in proportion to
      // coverage. Background 200, text 0 and coverage 128 give 200 - 100 = 100.
      for (int sh = 0; sh <= 16; sh += 8) {
        int dc8 = (d >> sh) & 0xFF, tc = (trgb >> sh) & 0xFF;
        o |= static_cast<uint32_t>(dc8 + (tc - dc8) * a / 255) << sh;
      }
      s->Set(dx, dy, s->FromRgb(o));
    }
  }
}

// Adds a glyph's outline to the DC's path at a device origin.
void GlyphToPath(Dc* dc, const Real& r, FT_UInt gi, double ox, double oy);

}  // namespace

// Declared in plat::gdi itself, because a declaration inside the unnamed namespace would name a
// different function with internal linkage.
void PathAddPoint(Dc* dc, double x, double y, BYTE type);

namespace {

// State handed to the FreeType callbacks through their user pointer. last is the current point in
// outline units, needed because the callback for a quadratic curve is not told where the curve
// starts.
struct PathCtx {
  Dc* dc;
  double ox, oy;
  FT_Vector last;
};

void GlyphToPath(Dc* dc, const Real& r, FT_UInt gi, double ox, double oy) {
  if (FT_Load_Glyph(r.face, gi, LoadFlags(true)) != 0 || r.face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return;
  FT_Outline o = r.face->glyph->outline;
  // The style changes and the rotation are made on a copy, since the slot's outline belongs to the
  // shared face.
  FT_Outline copy;
  if (FT_Outline_New(Lib(), o.n_points, o.n_contours, &copy) != 0) return;
  FT_Outline_Copy(&o, &copy);
  Synthesize(r, &copy);
  if (r.angle != 0) {
    FT_Matrix m{static_cast<FT_Fixed>(std::cos(r.angle) * 65536), static_cast<FT_Fixed>(-std::sin(r.angle) * 65536),
                static_cast<FT_Fixed>(std::sin(r.angle) * 65536), static_cast<FT_Fixed>(std::cos(r.angle) * 65536)};
    FT_Outline_Transform(&copy, &m);
  }
  PathCtx ctx{dc, ox, oy, {0, 0}};
  auto X = [](const PathCtx* c, const FT_Vector* v) { return c->ox + v->x / 64.0; };
  auto Y = [](const PathCtx* c, const FT_Vector* v) { return c->oy - v->y / 64.0; };
  // Zeroing also clears the shift and delta fields, so the callbacks receive the coordinates
  // unchanged.
  FT_Outline_Funcs f{};
  f.move_to = [](const FT_Vector* to, void* u) -> int {
    auto* c = static_cast<PathCtx*>(u);
    // FreeType reports no end of contour, so a new one closes the figure before it by flagging its
    // last point. A bare move is not a figure and is left alone.
    if (!c->dc->path.empty() && (c->dc->path.back().type & ~PT_CLOSEFIGURE) != PT_MOVETO)
      c->dc->path.back().type |= PT_CLOSEFIGURE;
    // Outline units are 1/64 pixel with y up; path points are device pixels with y down, measured
    // from the glyph's origin.
    PathAddPoint(c->dc, c->ox + to->x / 64.0, c->oy - to->y / 64.0, PT_MOVETO);
    c->last = *to;
    return 0;
  };
  f.line_to = [](const FT_Vector* to, void* u) -> int {
    auto* c = static_cast<PathCtx*>(u);
    PathAddPoint(c->dc, c->ox + to->x / 64.0, c->oy - to->y / 64.0, PT_LINETO);
    c->last = *to;
    return 0;
  };
  f.conic_to = [](const FT_Vector* ct, const FT_Vector* to, void* u) -> int {
    auto* c = static_cast<PathCtx*>(u);
    // A quadratic as a cubic: controls two thirds of the way to the control point.
    double x0 = c->last.x, y0 = c->last.y;
    double c1x = x0 + 2.0 / 3 * (ct->x - x0), c1y = y0 + 2.0 / 3 * (ct->y - y0);
    // Worked on one axis: from 0 to 60 with control point 30, the cubic controls are 20 and 40.
    double c2x = to->x + 2.0 / 3 * (ct->x - to->x), c2y = to->y + 2.0 / 3 * (ct->y - to->y);
    PathAddPoint(c->dc, c->ox + c1x / 64.0, c->oy - c1y / 64.0, PT_BEZIERTO);
    PathAddPoint(c->dc, c->ox + c2x / 64.0, c->oy - c2y / 64.0, PT_BEZIERTO);
    PathAddPoint(c->dc, c->ox + to->x / 64.0, c->oy - to->y / 64.0, PT_BEZIERTO);
    c->last = *to;
    return 0;
  };
  f.cubic_to = [](const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* u) -> int {
    auto* c = static_cast<PathCtx*>(u);
    PathAddPoint(c->dc, c->ox + a->x / 64.0, c->oy - a->y / 64.0, PT_BEZIERTO);
    PathAddPoint(c->dc, c->ox + b->x / 64.0, c->oy - b->y / 64.0, PT_BEZIERTO);
    PathAddPoint(c->dc, c->ox + to->x / 64.0, c->oy - to->y / 64.0, PT_BEZIERTO);
    c->last = *to;
    return 0;
  };
  (void)X;
  (void)Y;
  // A blank glyph such as a space adds no points. Comparing sizes keeps the closing flag from
  // landing on a point that was there before.
  size_t before = dc->path.size();
  FT_Outline_Decompose(&copy, &f, &ctx);
  if (dc->path.size() > before) dc->path.back().type |= PT_CLOSEFIGURE;
  FT_Outline_Done(Lib(), &copy);
}

}  // namespace
}  // namespace plat::gdi

using namespace plat::gdi;

extern "C" {

// Only stores the description. The search for a matching font happens when the font is used
// through a DC, so creation succeeds for a face that is not installed.
HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto f = std::make_shared<Font>();
  f->type = OBJ_FONT;
  f->lf = *lf;
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;  // a face name is always terminated
  return static_cast<HFONT>(Register(f));
}

HFONT WINAPI CreateFontW(int h, int w, int esc, int orient, int weight, DWORD italic, DWORD underline, DWORD strike,
                         DWORD charset, DWORD outPrec, DWORD clipPrec, DWORD quality, DWORD pitchFamily, LPCWSTR face) {
  LOGFONTW lf{};
  lf.lfHeight = h;
  lf.lfWidth = w;
  lf.lfEscapement = esc;
  lf.lfOrientation = orient;
  lf.lfWeight = weight;
  // Compared with zero before narrowing, because a plain cast to BYTE would turn a flag value such
  // as 0x100 into 0.
  lf.lfItalic = static_cast<BYTE>(italic != 0);
  lf.lfUnderline = static_cast<BYTE>(underline != 0);
  lf.lfStrikeOut = static_cast<BYTE>(strike != 0);
  lf.lfCharSet = static_cast<BYTE>(charset);
  lf.lfOutPrecision = static_cast<BYTE>(outPrec);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrec);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchFamily);
  // At most LF_FACESIZE - 1 characters are copied, and the structure starts zeroed, so a long name
  // is cut and still terminated.
  if (face)
    for (int i = 0; i < LF_FACESIZE - 1 && face[i]; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}

BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm) {
  auto dc = Need(hdc);
  if (!dc || !tm) return FALSE;
  std::lock_guard<std::recursive_mutex> g(Lock());
  // The font is realised again on each call, so the numbers reflect the font and transform
  // selected at this moment. The lock is recursive, which lets the API functions call one another.
  Real r = Realize(dc.get());
  if (!r.Ok()) return FALSE;
  FillTextMetrics(r, tm);
  return TRUE;
}

// Reports the family that was matched, not the name asked for. Without a buffer the result counts
// the terminator, with one it does not: "DejaVu Sans" gives 12 for a null pointer, and with n = 5
// four characters are copied and 4 is returned.
int WINAPI GetTextFaceW(HDC hdc, int n, LPWSTR face) {
  auto dc = Need(hdc);
  if (!dc) return 0;
  std::lock_guard<std::recursive_mutex> g(Lock());
  Real r = Realize(dc.get());
  std::u16string name = plat::Utf8ToUtf16(r.res.family);
  if (!face) return static_cast<int>(name.size() + 1);
  if (n <= 0) return 0;
  size_t k = std::min<size_t>(name.size(), static_cast<size_t>(n - 1));
  std::copy(name.begin(), name.begin() + k, face);
  face[k] = 0;
  return static_cast<int>(k);
}

BOOL WINAPI GetTextExtentExPointW(HDC hdc, LPCWSTR s, int n, int maxExtent, LPINT fit, LPINT dx, LPSIZE sz) {
  auto dc = Need(hdc);
  if (!dc || !sz || n < 0 || (!s && n > 0)) return FALSE;
  std::lock_guard<std::recursive_mutex> g(Lock());
  Real r = Realize(dc.get());
  if (!r.Ok()) return FALSE;
  std::vector<int> w = Widths(dc.get(), r, s, static_cast<size_t>(n));
  int total = 0, k = 0;
  // dx receives running totals, not single widths. fit is the last position whose total is still
  // within maxExtent: widths 5, 5, 5 with a limit of 12 give 2. A negative limit leaves it at 0.
  // The size covers the whole text in either case.
  for (size_t i = 0; i < w.size(); ++i) {
    total += w[i];
    if (dx) dx[i] = total;
    if (maxExtent >= 0 && total <= maxExtent) k = static_cast<int>(i + 1);
  }
  if (fit) *fit = k;
  TEXTMETRICW tm;
  FillTextMetrics(r, &tm);
  sz->cx = total;
  sz->cy = tm.tmHeight;
  return TRUE;
}

BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR s, int n, LPSIZE sz) {
  return GetTextExtentExPointW(hdc, s, n, -1, nullptr, nullptr, sz);
}

BOOL WINAPI GetTextExtentPointW(HDC hdc, LPCWSTR s, int n, LPSIZE sz) { return GetTextExtentPoint32W(hdc, s, n, sz); }

// Fills last - first + 1 widths from the realised font alone: extra character spacing is not
// added, and a character the face lacks gets the width of glyph 0 and not that of a fallback font.
BOOL WINAPI GetCharWidth32W(HDC hdc, UINT first, UINT last, LPINT widths) {
  auto dc = Need(hdc);
  if (!dc || !widths || last < first || last - first > 0x10FFFF) return FALSE;
  std::lock_guard<std::recursive_mutex> g(Lock());
  Real r = Realize(dc.get());
  if (!r.Ok()) return FALSE;
  r.Size();
  for (UINT c = first; c <= last; ++c) widths[c - first] = r.LogX(Advance(r, FT_Get_Char_Index(r.face, c)));
  return TRUE;
}

BOOL WINAPI GetCharWidthW(HDC hdc, UINT first, UINT last, LPINT widths) {
  return GetCharWidth32W(hdc, first, last, widths);
}

BOOL WINAPI GetCharABCWidthsW(HDC hdc, UINT first, UINT last, LPABC abc) {
  auto dc = Need(hdc);
  if (!dc || !abc || last < first || last - first > 0x10FFFF) return FALSE;
  std::lock_guard<std::recursive_mutex> g(Lock());
  Real r = Realize(dc.get());
  if (!r.Ok()) return FALSE;
  r.Size();
  for (UINT c = first; c <= last; ++c) {
    FT_UInt gi = FT_Get_Char_Index(r.face, c);
    ABC& out = abc[c - first];
    // Cleared first, so a glyph that fails to load leaves zeros instead of whatever the caller's
    // array held.
    out = ABC{0, 0, 0};
    if (FT_Load_Glyph(r.face, gi, LoadFlags(true)) != 0) continue;
    const FT_Glyph_Metrics& m = r.face->glyph->metrics;
    int adv = static_cast<int>((r.face->glyph->advance.x + 32) >> 6) + (r.res.synthBold ? 1 : 0);
    // The left edge is rounded down and the right edge up, so the box covers all the ink. A
    // bearing of 70 and a width of 500, in 1/64 pixel, give a = 1 and a right edge of 9, so b = 8.
    int a = static_cast<int>(std::floor(m.horiBearingX / 64.0));
    int b = static_cast<int>(std::ceil((m.horiBearingX + m.width) / 64.0)) - a;
    if (m.width == 0) b = 0;
    out.abcA = r.LogX(a);
    out.abcB = static_cast<UINT>(std::max(0, r.LogX(b)));
    // Taken as the remainder, so that A + B + C equals the rounded advance exactly. It is negative
    // when a glyph reaches past its advance.
    out.abcC = r.LogX(adv) - out.abcA - static_cast<int>(out.abcB);
  }
  return TRUE;
}

// Each UTF-16 unit is looked up on its own, in the realised font only, so one index is written per
// unit. A missing character gives 0, or 0xFFFF if the caller asked for it to be marked.
DWORD WINAPI GetGlyphIndicesW(HDC hdc, LPCWSTR s, int n, LPWORD idx, DWORD flags) {
  auto dc = Need(hdc);
  if (!dc || n < 0 || (!s && n > 0) || !idx) return GDI_ERROR;
  std::lock_guard<std::recursive_mutex> g(Lock());
  Real r = Realize(dc.get());
  if (!r.Ok()) return GDI_ERROR;
  for (int i = 0; i < n; ++i) {
    FT_UInt gi = FT_Get_Char_Index(r.face, s[i]);
    idx[i] = gi == 0 && (flags & GGI_MARK_NONEXISTING_GLYPHS) ? 0xFFFF : static_cast<WORD>(gi);
  }
  return static_cast<DWORD>(n);
}

// Copies raw bytes of a font table, or of the whole file for table 0. The tag arrives with its
// first character in the lowest byte while FreeType wants it in the highest, so "head" is turned
// from 0x64616568 into 0x68656164. Without a buffer the number of bytes from offset onwards is
// returned.
DWORD WINAPI GetFontData(HDC hdc, DWORD table, DWORD offset, PVOID buf, DWORD cb) {
  auto dc = Need(hdc);
  if (!dc) return GDI_ERROR;
  std::lock_guard<std::recursive_mutex> g(Lock());
  Real r = Realize(dc.get());
  if (!r.Ok() || !FT_IS_SFNT(r.face)) return GDI_ERROR;
  // Table tags come as the four characters in memory order.
  FT_ULong tag = table == 0 ? 0
                            : ((table & 0xFF) << 24) | ((table & 0xFF00) << 8) | ((table >> 8) & 0xFF00) |
                                  ((table >> 24) & 0xFF);
  FT_ULong len = 0;
  // Called with a null buffer and a length of zero, FreeType only reports the table's size.
  if (FT_Load_Sfnt_Table(r.face, tag, 0, nullptr, &len) != 0) return GDI_ERROR;
  if (offset > len) return GDI_ERROR;
  FT_ULong avail = len - offset;
  if (!buf || cb == 0) return static_cast<DWORD>(avail);
  FT_ULong n = std::min<FT_ULong>(avail, cb);
  // Must return here: FreeType takes a length of zero as a question for the size, and would answer
  // with that instead of copying nothing.
  if (n == 0) return 0;
  // FT_Load_Sfnt_Table reads from an offset for a given length.
  if (FT_Load_Sfnt_Table(r.face, tag, offset, static_cast<FT_Byte*>(buf), &n) != 0) return GDI_ERROR;
  return static_cast<DWORD>(n);
}

// Builds the structure and the four names behind it in a private buffer, then copies as much as
// fits. A null otm asks for the size. A buffer smaller than the fixed structure fails; one that
// holds it but not all the names gets a cut-off copy.
UINT WINAPI GetOutlineTextMetricsW(HDC hdc, UINT cb, LPOUTLINETEXTMETRICW otm) {
  auto dc = Need(hdc);
  if (!dc) return 0;
  std::lock_guard<std::recursive_mutex> g(Lock());
  Real r = Realize(dc.get());
  if (!r.Ok()) return 0;
  std::u16string family = plat::Utf8ToUtf16(r.face->family_name ? r.face->family_name : "");
  std::u16string style = plat::Utf8ToUtf16(r.face->style_name ? r.face->style_name : "");
  // Plain styles are left out of the face name: "DejaVu Sans" with Book stays as it is, while Bold
  // makes "DejaVu Sans Bold".
  std::u16string face = family + (style == u"Regular" || style == u"Book" ? u"" : u" " + style);
  std::u16string full = face;
  // Two bytes for each UTF-16 unit, plus four terminators. The buffer starts zeroed, so the
  // terminators need no writing.
  size_t need = sizeof(OUTLINETEXTMETRICW) + 2 * (family.size() + face.size() + style.size() + full.size() + 4);
  if (!otm) return static_cast<UINT>(need);
  if (cb < sizeof(OUTLINETEXTMETRICW)) return 0;
  std::vector<uint8_t> buf(need, 0);
  OUTLINETEXTMETRICW o{};
  o.otmSize = static_cast<UINT>(need);
  FillTextMetrics(r, &o.otmTextMetrics);
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(r.face, FT_SFNT_OS2));
  auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(r.face, FT_SFNT_POST));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(r.face, FT_SFNT_HHEA));
  auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(r.face, FT_SFNT_HEAD));
  // Design units to pixels by the font size, then to logical units by the DC's scale; lx does the
  // same horizontally.
  auto ly = [&](double v) { return static_cast<int>(std::lround(r.Sc(static_cast<int>(v)) / r.sy)); };
  auto lx = [&](double v) { return static_cast<int>(std::lround(r.ScX(static_cast<int>(v)) / r.sx)); };
  if (os2) {
    std::memcpy(&o.otmPanoseNumber, os2->panose, 10);
    o.otmfsSelection = os2->fsSelection;
    o.otmfsType = os2->fsType;
    o.otmAscent = ly(os2->sTypoAscender);
    o.otmDescent = ly(os2->sTypoDescender);
    o.otmLineGap = static_cast<UINT>(std::max(0, ly(os2->sTypoLineGap)));
    o.otmsCapEmHeight = static_cast<UINT>(std::max(0, ly(os2->sCapHeight)));
    o.otmsXHeight = static_cast<UINT>(std::max(0, ly(os2->sxHeight)));
    o.otmptSubscriptSize = POINT{lx(os2->ySubscriptXSize), ly(os2->ySubscriptYSize)};
    o.otmptSubscriptOffset = POINT{lx(os2->ySubscriptXOffset), ly(os2->ySubscriptYOffset)};
    o.otmptSuperscriptSize = POINT{lx(os2->ySuperscriptXSize), ly(os2->ySuperscriptYSize)};
    o.otmptSuperscriptOffset = POINT{lx(os2->ySuperscriptXOffset), ly(os2->ySuperscriptYOffset)};
    o.otmsStrikeoutSize = static_cast<UINT>(std::max(0, ly(os2->yStrikeoutSize)));
    o.otmsStrikeoutPosition = ly(os2->yStrikeoutPosition);
  }
  if (hhea) {
    o.otmsCharSlopeRise = hhea->caret_Slope_Rise;
    o.otmsCharSlopeRun = hhea->caret_Slope_Run;
    o.otmMacAscent = ly(hhea->Ascender);
    o.otmMacDescent = ly(hhea->Descender);
    o.otmMacLineGap = static_cast<UINT>(std::max(0, ly(hhea->Line_Gap)));
  }
  if (post) {
    // The angle is stored in 16.16 degrees and reported in tenths. The shift keeps whole degrees:
    // -11 becomes -110.
    o.otmItalicAngle = static_cast<INT>((post->italicAngle >> 16) * 10);
    o.otmsUnderscoreSize = ly(post->underlineThickness);
    o.otmsUnderscorePosition = ly(post->underlinePosition);
  }
  o.otmEMSquare = static_cast<UINT>(r.upem);
  o.otmrcFontBox = RECT{lx(r.face->bbox.xMin), ly(r.face->bbox.yMax), lx(r.face->bbox.xMax), ly(r.face->bbox.yMin)};
  o.otmusMinimumPPEM = head ? head->Lowest_Rec_PPEM : 0;
  size_t off = sizeof(OUTLINETEXTMETRICW);
  // Appends a name and returns its distance from the start of the structure. The API defines these
  // pointer fields as such offsets, not as addresses.
  auto put = [&](const std::u16string& t) {
    size_t at = off;
    std::memcpy(buf.data() + off, t.data(), t.size() * 2);
    off += (t.size() + 1) * 2;
    return reinterpret_cast<PSTR>(static_cast<uintptr_t>(at));
  };
  o.otmpFamilyName = put(family);
  o.otmpFaceName = put(face);
  o.otmpStyleName = put(style);
  o.otmpFullName = put(full);
  // Copied after the names were placed, because put supplies the offsets stored in the structure.
  std::memcpy(buf.data(), &o, sizeof(o));
  UINT n = static_cast<UINT>(std::min<size_t>(cb, need));
  std::memcpy(otm, buf.data(), n);
  return n;
}

// Measures one glyph of the realised font and returns it as metrics, a bitmap or curves, after the
// caller's matrix. gm is filled before the format is looked at. For image and curve formats a null
// buffer or a cb of 0 asks for the size, and a buffer that is too small gives GDI_ERROR.
DWORD WINAPI GetGlyphOutlineW(HDC hdc, UINT ch, UINT format, LPGLYPHMETRICS gm, DWORD cb, LPVOID buf,
                              const MAT2* mat) {
  auto dc = Need(hdc);
  if (!dc || !gm || !mat) return GDI_ERROR;
  std::lock_guard<std::recursive_mutex> g(Lock());
  Real r = Realize(dc.get());
  if (!r.Ok()) return GDI_ERROR;
  r.Size();
  // The two modifier bits are taken off, leaving the base format to choose between below.
  UINT kind = format & ~(GGO_GLYPH_INDEX | GGO_UNHINTED);
  FT_UInt gi = (format & GGO_GLYPH_INDEX) ? ch : FT_Get_Char_Index(r.face, ch);
  if (FT_Load_Glyph(r.face, gi, LoadFlags(!(format & GGO_UNHINTED))) != 0 ||
      r.face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return GDI_ERROR;
  // A private outline, as the slot's own one is shared. From here on the function has no early
  // return, so the release at the end is always reached.
  FT_Outline o;
  if (FT_Outline_New(Lib(), r.face->glyph->outline.n_points, r.face->glyph->outline.n_contours, &o) != 0)
    return GDI_ERROR;
  FT_Outline_Copy(&r.face->glyph->outline, &o);
  Synthesize(r, &o);
  // FIXED holds a signed whole part and an unsigned fraction; together they make a 16.16 number.
  // Value 1 with fraction 0x8000 is 98304, or 1.5.
  auto fx = [](const FIXED& f) { return static_cast<FT_Fixed>(static_cast<int32_t>(f.value) * 65536 + f.fract); };
  // MAT2 gives x' = eM11 * x + eM21 * y, while FT_Matrix lists xx, xy, yx, yy. That is why eM21
  // comes second here.
  FT_Matrix m{fx(mat->eM11), fx(mat->eM21), fx(mat->eM12), fx(mat->eM22)};
  if (r.angle != 0) {
    FT_Matrix rot{static_cast<FT_Fixed>(std::cos(r.angle) * 65536), static_cast<FT_Fixed>(-std::sin(r.angle) * 65536),
                  static_cast<FT_Fixed>(std::sin(r.angle) * 65536), static_cast<FT_Fixed>(std::cos(r.angle) * 65536)};
    FT_Matrix_Multiply(&rot, &m);  // m = m * rot: rotate first, then the caller's matrix
  }
  FT_Outline_Transform(&o, &m);
  // The advance goes through the same matrix as the outline, so the cell increments follow the
  // transformed baseline. Imitated bold adds 64 units, one pixel.
  FT_Vector adv{r.face->glyph->advance.x + (r.res.synthBold ? 64 : 0), 0};
  FT_Vector_Transform(&adv, &m);
  FT_BBox cb26;
  FT_Outline_Get_CBox(&o, &cb26);
  bool empty = o.n_points == 0;
  // The box is rounded outwards to whole pixels: 70 to 570 in 1/64 pixel becomes 1 to 9.
  int x0 = static_cast<int>(std::floor(cb26.xMin / 64.0)), x1 = static_cast<int>(std::ceil(cb26.xMax / 64.0));
  int y0 = static_cast<int>(std::floor(cb26.yMin / 64.0)), y1 = static_cast<int>(std::ceil(cb26.yMax / 64.0));
  // An outline without area, such as a space, is reported as a box of one pixel by one.
  if (empty || x1 <= x0 || y1 <= y0) {
    x0 = y0 = 0;
    x1 = y1 = 1;
    if (empty) y1 = 1, y0 = 0;
  }
  gm->gmBlackBoxX = static_cast<UINT>(x1 - x0);
  gm->gmBlackBoxY = static_cast<UINT>(y1 - y0);
  gm->gmptGlyphOrigin = POINT{x0, empty ? 0 : y1};
  gm->gmCellIncX = static_cast<SHORT>(std::lround(adv.x / 64.0));
  gm->gmCellIncY = static_cast<SHORT>(std::lround(adv.y / 64.0));
  // Stays in place for formats that none of the branches handles.
  DWORD result = GDI_ERROR;
  if (kind == GGO_METRICS) {
    result = 0;
  } else if (kind == GGO_BITMAP || kind == GGO_GRAY2_BITMAP || kind == GGO_GRAY4_BITMAP || kind == GGO_GRAY8_BITMAP) {
    int w = x1 - x0, h = y1 - y0;
    bool mono = kind == GGO_BITMAP;
    // Rows are padded to four bytes. For a width of 10, one bit per pixel takes 4 bytes a row and
    // one byte per pixel takes 12.
    int stride = mono ? ((w + 31) / 32) * 4 : ((w + 3) / 4) * 4;
    DWORD size = empty ? 0 : static_cast<DWORD>(stride) * static_cast<DWORD>(h);
    if (!buf || cb == 0) {
      result = size;
    } else if (cb < size) {
      result = GDI_ERROR;
    } else {
      std::memset(buf, 0, size);
      if (!empty) {
        std::vector<uint8_t> pix(static_cast<size_t>(stride) * h, 0);
        FT_Bitmap bm;
        std::memset(&bm, 0, sizeof(bm));
        bm.rows = static_cast<unsigned>(h);
        bm.width = static_cast<unsigned>(w);
        // A positive pitch makes FreeType store the top row first.
        bm.pitch = stride;
        bm.buffer = pix.data();
        bm.pixel_mode = mono ? FT_PIXEL_MODE_MONO : FT_PIXEL_MODE_GRAY;
        bm.num_grays = 256;
        // Moves the lower left corner of the box to the bitmap's origin, because FreeType draws
        // relative to that point and would cut off what lies outside.
        FT_Outline_Translate(&o, -x0 * 64, -y0 * 64);
        FT_Outline_Get_Bitmap(Lib(), &o, &bm);
        if (!mono) {
          // Grey formats have 5, 17 or 65 levels, with these values as the darkest. Coverage 255
          // at 64 levels stays 64, and 128 becomes (8192 + 127) / 255 = 32.
          int levels = kind == GGO_GRAY2_BITMAP ? 4 : kind == GGO_GRAY4_BITMAP ? 16 : 64;
          for (auto& v : pix) v = static_cast<uint8_t>((v * levels + 127) / 255);
        }
        std::memcpy(buf, pix.data(), size);
      }
      result = size;
    }
  } else if (kind == GGO_NATIVE || kind == GGO_BEZIER) {
    // Windows outline format: per contour a TTPOLYGONHEADER, then records of
    // lines, quadratic splines (native) or cubic splines (Bézier), in 16.16.
    struct Rec {
      WORD type;
      std::vector<FT_Vector> pts;
    };
    struct Contour {
      // Written in the contour's header, not in its records.
      FT_Vector start;
      std::vector<Rec> recs;
    };
    struct Ctx {
      std::vector<Contour> cs;
      FT_Vector last;
      bool bezier;
    } ctx{{}, {0, 0}, kind == GGO_BEZIER};
    FT_Outline_Funcs f{};
    f.move_to = [](const FT_Vector* to, void* u) -> int {
      auto* c = static_cast<Ctx*>(u);
      c->cs.push_back(Contour{*to, {}});
      c->last = *to;
      return 0;
    };
    f.line_to = [](const FT_Vector* to, void* u) -> int {
      auto* c = static_cast<Ctx*>(u);
      auto& recs = c->cs.back().recs;
      // Consecutive lines share one record; a new one begins only after a curve or at the start of
      // a contour.
      if (recs.empty() || recs.back().type != TT_PRIM_LINE) recs.push_back(Rec{TT_PRIM_LINE, {}});
      recs.back().pts.push_back(*to);
      c->last = *to;
      return 0;
    };
    f.conic_to = [](const FT_Vector* ct, const FT_Vector* to, void* u) -> int {
      auto* c = static_cast<Ctx*>(u);
      auto& recs = c->cs.back().recs;
      if (c->bezier) {
        // The same two-thirds rule as in GlyphToPath, here in whole 1/64 pixel units.
        FT_Vector c1{c->last.x + 2 * (ct->x - c->last.x) / 3, c->last.y + 2 * (ct->y - c->last.y) / 3};
        FT_Vector c2{to->x + 2 * (ct->x - to->x) / 3, to->y + 2 * (ct->y - to->y) / 3};
        if (recs.empty() || recs.back().type != TT_PRIM_CSPLINE) recs.push_back(Rec{TT_PRIM_CSPLINE, {}});
        recs.back().pts.insert(recs.back().pts.end(), {c1, c2, *to});
      } else {
        // Consecutive splines share a record when the on-curve point between
        // them is the implied midpoint of their control points.
        if (!recs.empty() && recs.back().type == TT_PRIM_QSPLINE && recs.back().pts.size() >= 2) {
          auto& p = recs.back().pts;
          const FT_Vector& prevCtl = p[p.size() - 2];
          const FT_Vector& prevEnd = p.back();
          if (prevEnd.x == (prevCtl.x + ct->x) / 2 && prevEnd.y == (prevCtl.y + ct->y) / 2) {
            p.back() = *ct;
            p.push_back(*to);
            c->last = *to;
            return 0;
          }
        }
        recs.push_back(Rec{TT_PRIM_QSPLINE, {*ct, *to}});
      }
      c->last = *to;
      return 0;
    };
    f.cubic_to = [](const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* u) -> int {
      auto* c = static_cast<Ctx*>(u);
      auto& recs = c->cs.back().recs;
      if (recs.empty() || recs.back().type != TT_PRIM_CSPLINE) recs.push_back(Rec{TT_PRIM_CSPLINE, {}});
      recs.back().pts.insert(recs.back().pts.end(), {*a, *b, *to});
      c->last = *to;
      return 0;
    };
    if (kind == GGO_BEZIER) {
      FT_Outline_Decompose(&o, &f, &ctx);
    } else {
      // Native form straight from the stored points: runs of on-curve points
      // are lines; off-curve points up to the next on-curve point form one
      // quadratic spline record (their midpoints are implied).
      int first = 0;
      for (int k = 0; k < o.n_contours; ++k) {
        // FreeType stores the index of each contour's last point, so the next contour starts right
        // after it.
        int last = o.contours[k];
        // Point indices that run backwards or past the end stop the loop before any point is read
        // through them.
        if (last < first || last >= o.n_points) break;
        auto on = [&](int i) { return FT_CURVE_TAG(o.tags[i]) == FT_CURVE_TAG_ON; };
        auto cubic = [&](int i) { return FT_CURVE_TAG(o.tags[i]) == FT_CURVE_TAG_CUBIC; };
        std::vector<int> order;
        FT_Vector start;
        // A contour has to start on the curve. That is the first point if it lies on the curve,
        // else the last one, else the midpoint between the two, which the quadratic form implies.
        // order holds the remaining points.
        if (on(first)) {
          start = o.points[first];
          for (int i = first + 1; i <= last; ++i) order.push_back(i);
        } else if (on(last)) {
          start = o.points[last];
          for (int i = first; i < last; ++i) order.push_back(i);
        } else {
          start = FT_Vector{(o.points[first].x + o.points[last].x) / 2, (o.points[first].y + o.points[last].y) / 2};
          for (int i = first; i <= last; ++i) order.push_back(i);
        }
        Contour c{start, {}};
        bool open = false;  // the last record waits for its on-curve end
        // Sorts points into records. After the start A, the points off B, off C, on D, on E give a
        // spline record B, C, D and a line record E. open tells an on-curve point whether to end a
        // spline or extend a line.
        auto add = [&](const FT_Vector& p, bool isOn, bool isCubic) {
          if (isOn) {
            if (open) {
              c.recs.back().pts.push_back(p);
              open = false;
            } else {
              if (c.recs.empty() || c.recs.back().type != TT_PRIM_LINE) c.recs.push_back(Rec{TT_PRIM_LINE, {}});
              c.recs.back().pts.push_back(p);
            }
          } else {
            WORD t = isCubic ? TT_PRIM_CSPLINE : TT_PRIM_QSPLINE;
            if (!open || c.recs.back().type != t) c.recs.push_back(Rec{t, {}});
            c.recs.back().pts.push_back(p);
            open = true;
          }
        };
        for (int i : order) add(o.points[i], on(i), cubic(i));
        if (open) c.recs.back().pts.push_back(start);  // the closing spline ends at the start
        ctx.cs.push_back(std::move(c));
        first = last + 1;
      }
    }
    // The closing line back to the start is implied.
    for (auto& c : ctx.cs) {
      // Applies when the last line ends exactly at the start. Lines that end elsewhere are kept,
      // and a record left without points is removed so that no empty one is written.
      if (!c.recs.empty() && c.recs.back().type == TT_PRIM_LINE && !c.recs.back().pts.empty() &&
          c.recs.back().pts.back().x == c.start.x && c.recs.back().pts.back().y == c.start.y) {
        c.recs.back().pts.pop_back();
        if (c.recs.back().pts.empty()) c.recs.pop_back();
      }
    }
    auto pfx = [](const FT_Vector& v) {
      POINTFX p;
      // From 1/64 pixel to 16.16 is a factor of 1024. 96 (1.5 pixels) becomes 98304: value 1,
      // fraction 0x8000. For -32 it is value -1 with fraction 0x8000, because the fraction always
      // counts upwards.
      int32_t x = static_cast<int32_t>(v.x * 1024), y = static_cast<int32_t>(v.y * 1024);
      p.x.value = static_cast<SHORT>(x >> 16);
      p.x.fract = static_cast<WORD>(x & 0xFFFF);
      p.y.value = static_cast<SHORT>(y >> 16);
      p.y.fract = static_cast<WORD>(y & 0xFFFF);
      return p;
    };
    std::vector<uint8_t> out;
    for (auto& c : ctx.cs) {
      size_t at = out.size();
      // Written as a placeholder first; its byte count is known only once the records follow it. A
      // contour with one line record of two points takes 16 + 4 + 16 = 36 bytes.
      TTPOLYGONHEADER h{0, TT_POLYGON_TYPE, pfx(c.start)};
      out.resize(at + sizeof(h));
      for (auto& rec : c.recs) {
        size_t ra = out.size();
        // Four bytes for the type and the point count, then the points.
        out.resize(ra + 4 + rec.pts.size() * sizeof(POINTFX));
        WORD hdr[2] = {rec.type, static_cast<WORD>(rec.pts.size())};
        std::memcpy(out.data() + ra, hdr, 4);
        for (size_t i = 0; i < rec.pts.size(); ++i) {
          POINTFX p = pfx(rec.pts[i]);
          std::memcpy(out.data() + ra + 4 + i * sizeof(POINTFX), &p, sizeof(p));
        }
      }
      h.cb = static_cast<DWORD>(out.size() - at);
      std::memcpy(out.data() + at, &h, sizeof(h));
    }
    if (!buf || cb == 0)
      result = static_cast<DWORD>(out.size());
    else if (cb < out.size())
      result = GDI_ERROR;
    else {
      std::memcpy(buf, out.data(), out.size());
      result = static_cast<DWORD>(out.size());
    }
  }
  FT_Outline_Done(Lib(), &o);
  return result;
}

// Draws a run of text, or adds it to the path. The order is: record the call, fill and clip the
// rectangle, shape the text, find the baseline start, move the current position, then emit
// outlines or paint background, glyphs and bars.
BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCWSTR s, UINT n, const INT* dx) {
  auto dc = Need(hdc);
  if (!dc || (!s && n > 0) || n > (1u << 20)) return FALSE;
  {
    std::u16string text(s ? s : u"", s ? s + n : nullptr);
    std::vector<INT> dxs;
    // With ETO_PDY the spacing array holds an x and y pair for each character, so twice as many
    // numbers are copied. The recorded call captures copies and so does not depend on the caller's
    // buffers.
    if (dx) dxs.assign(dx, dx + ((options & ETO_PDY) ? 2 * n : n));
    std::optional<RECT> r;
    if (rc) r = *rc;
    Record(dc.get(), [=](HDC h) {
      ExtTextOutW(h, x, y, options, r ? &*r : nullptr, text.data(), static_cast<UINT>(text.size()),
                  dxs.empty() ? nullptr : dxs.data());
    });
  }
  std::lock_guard<std::recursive_mutex> g(Lock());
  Real r = Realize(dc.get());
  Rgn clip = dc->EffectiveClip();
  // Opaque and clipping rectangles are logical; use their device box.
  RECT devRc{};
  if (rc) {
    double ax, ay, bx, by;
    dc->ToDevice(rc->left, rc->top, &ax, &ay);
    dc->ToDevice(rc->right, rc->bottom, &bx, &by);
    // Sorting the corners keeps the box upright when the transform mirrors an axis.
    devRc = RECT{static_cast<LONG>(std::lround(std::min(ax, bx))), static_cast<LONG>(std::lround(std::min(ay, by))),
                 static_cast<LONG>(std::lround(std::max(ax, bx))), static_cast<LONG>(std::lround(std::max(ay, by)))};
    // Done before the test for empty text, so a call without characters still fills the rectangle,
    // and before ETO_CLIPPED narrows the clip.
    if ((options & ETO_OPAQUE) && !dc->inPath) {
      Raster ras(dc.get());
      Paint p;
      p.kind = Paint::Color;
      p.native = ras.NativeOf(dc->s.bkColor);
      ras.FillRect(devRc, p);
    }
    // The narrowed clip applies to the text background, the glyphs and the bars alike.
    if (options & ETO_CLIPPED) clip = Rgn::Combine(clip, Rgn::FromRect(devRc), RGN_AND);
  }
  if (n == 0) return TRUE;
  if (!r.Ok()) return FALSE;
  r.Size();
  Shaped glyphs = Shape(r, s, n, (options & ETO_GLYPH_INDEX) != 0);
  size_t count = glyphs.glyphs.size();
  // Advances in device pixels along the baseline.
  std::vector<double> adv;
  adv.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Given spacing replaces the glyph's advance and the extra character spacing; it is logical
    // and has to be scaled. Glyph advances are already in pixels, so there only the extra spacing
    // is scaled.
    if (dx && i < n)
      adv.push_back(((options & ETO_PDY) ? dx[2 * i] : dx[i]) * r.sx);
    else
      adv.push_back(Advance(glyphs.Font(i), glyphs.Index(i)) + dc->s.charExtra * r.sx);
  }
  double total = 0;
  for (double a : adv) total += a;
  // Unit vectors for the rotated text. At an escapement of 900, along is (0, -1), up the page, and
  // across is (1, 0), to the right.
  double ux = std::cos(r.angle), uy = -std::sin(r.angle);   // along the baseline (device, y down)
  double vx = std::sin(r.angle), vy = std::cos(r.angle);    // down, across the baseline
  UINT align = dc->s.textAlign;
  double ox, oy;
  if (align & TA_UPDATECP)
    dc->ToDevice(dc->s.cur.x, dc->s.cur.y, &ox, &oy);
  else
    dc->ToDevice(x, y, &ox, &oy);
  // The alignment values overlap: TA_CENTER contains the bit of TA_RIGHT, and TA_BASELINE that of
  // TA_BOTTOM. The bits are therefore masked out and compared as a whole.
  UINT h = align & TA_CENTER;
  double shift = h == TA_CENTER ? -total / 2 : h == TA_RIGHT ? -total : 0;
  UINT v = align & TA_BASELINE;
  // Distance from the reference point to the baseline: the ascent below it for top alignment, the
  // descent above it for bottom alignment.
  double down = v == TA_BASELINE ? 0 : v == TA_BOTTOM ? -r.Desc() : r.Asc();
  // At (100, 50), unrotated, with an ascent of 15 and a total of 40, left and top alignment start
  // the baseline at (100, 65); centring moves it to (80, 65).
  double bx = ox + ux * shift + vx * down, by = oy + uy * shift + vy * down;  // baseline start
  if (align & TA_UPDATECP) {
    Xf inv;
    if (dc->Transform().Invert(&inv) && h != TA_CENTER) {
      // The new position is the far end for left-aligned text and the near end for right-aligned
      // text; centred text leaves it alone. The step across the baseline is taken back, so the
      // position stays on the reference line and a following call lines up.
      double ex = h == TA_RIGHT ? bx : bx + ux * total, ey = h == TA_RIGHT ? by : by + uy * total;
      ex -= vx * down;
      ey -= vy * down;
      double lx, ly;
      inv.Apply(ex, ey, &lx, &ly);
      dc->s.cur = {static_cast<LONG>(std::lround(lx)), static_cast<LONG>(std::lround(ly))};
    }
  }
  // Inside a path only the outlines are collected, without background or bars. The current
  // position has already moved by now.
  if (dc->inPath) {
    double pos = 0;
    for (size_t i = 0; i < count; ++i) {
      GlyphToPath(dc.get(), glyphs.Font(i), glyphs.Index(i), bx + ux * pos, by + uy * pos);
      pos += adv[i];
    }
    return TRUE;
  }
  Surface* surf = dc->Target();
  // Without a surface the work goes on only if bounds are being collected, which Blend does.
  if (!surf && !dc->accumBounds) return TRUE;
  // Skipped with ETO_OPAQUE, where the rectangle fill above has that role.
  if (dc->s.bkMode == OPAQUE && !(options & ETO_OPAQUE)) {
    // The text cell is filled with the background colour.
    double tx = bx - vx * r.Asc(), ty = by - vy * r.Asc();
    double hgt = r.Asc() + r.Desc();
    // The cell as a four-cornered shape, so the background turns with the text.
    std::vector<std::pair<double, double>> cell{{tx, ty},
                                                {tx + ux * total, ty + uy * total},
                                                {tx + ux * total + vx * hgt, ty + uy * total + vy * hgt},
                                                {tx + vx * hgt, ty + vy * hgt}};
    Raster ras(dc.get());
    Paint p;
    p.kind = Paint::Color;
    p.native = ras.NativeOf(dc->s.bkColor);
    // Each scanned span is cut against each clip rectangle, since the scan itself is limited only
    // by the box around them.
    ScanConvert({cell}, ALTERNATE, clip.Box(), [&](int yy, int a, int b) {
      for (const RECT& c : clip.rects)
        if (yy >= c.top && yy < c.bottom) ras.Span(yy, std::max<int>(a, c.left), std::min<int>(b, c.right), p);
    });
  }
  double pos = 0;
  // Runs after the whole background is painted, so a glyph that reaches into its neighbour's cell
  // is not erased.
  for (size_t i = 0; i < count; ++i) {
    double gx = bx + ux * pos, gy = by + uy * pos;
    double ix = std::floor(gx), iy = std::floor(gy);
    // Unrotated glyphs snap to whole pixels, which also lets Render use its cache. Rotated ones
    // keep the fraction so that they stay on the slanted line: 10.6 becomes 11 with no offset in
    // the first case, and 10 with 0.6 in the second.
    bool whole = r.angle == 0;
    if (whole) {
      ix = std::lround(gx);
      iy = std::lround(gy);
    }
    GlyphImg img = Render(glyphs.Font(i), glyphs.Index(i), whole ? 0 : gx - ix, whole ? 0 : gy - iy);
    Blend(dc.get(), surf, clip, img, static_cast<int>(ix) + img.left, static_cast<int>(iy) - img.top,
          dc->s.textColor, r.mono);
    pos += adv[i];
  }
  // Underline and strike-out as filled bars along the baseline.
  auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(r.face, FT_SFNT_POST));
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(r.face, FT_SFNT_OS2));
  auto bar = [&](double offsetDown, double thick) {
    // At least one pixel thick, so the bar doesn't vanish at small sizes.
    thick = std::max(1.0, thick);
    double ax = bx + vx * offsetDown, ay = by + vy * offsetDown;
    std::vector<std::pair<double, double>> q{{ax, ay},
                                             {ax + ux * total, ay + uy * total},
                                             {ax + ux * total + vx * thick, ay + uy * total + vy * thick},
                                             {ax + vx * thick, ay + vy * thick}};
    Raster ras(dc.get());
    Paint p;
    p.kind = Paint::Color;
    p.native = ras.NativeOf(dc->s.textColor);
    ScanConvert({q}, ALTERNATE, clip.Box(), [&](int yy, int a, int b) {
      for (const RECT& c : clip.rects)
        if (yy >= c.top && yy < c.bottom) ras.Span(yy, std::max<int>(a, c.left), std::min<int>(b, c.right), p);
    });
  };
  // Font positions count upwards from the baseline and bar expects a distance down, hence the
  // minus. An underline at -200 of 2048 units at 16 pixels lies 1.56 pixels below. Without the
  // table that gives the position, no bar is drawn.
  if (r.lf.lfUnderline && post) bar(-r.Sc(post->underlinePosition), r.Sc(post->underlineThickness));
  if (r.lf.lfStrikeOut && os2) bar(-r.Sc(os2->yStrikeoutPosition), r.Sc(os2->yStrikeoutSize));
  return TRUE;
}

BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR s, int n) {
  // A negative count would turn into a huge one in the cast below.
  if (n < 0) return FALSE;
  return ExtTextOutW(hdc, x, y, 0, nullptr, s, static_cast<UINT>(n), nullptr);
}

// Lays text out in a rectangle in stages, each working on the result of the one before: prefixes,
// tabs, lines, word wrap, ellipses, then measuring or drawing. It returns the height, or 0 on
// failure. Sizes are logical, as they come from the metric functions above.
int WINAPI DrawTextExW(HDC hdc, LPWSTR str, int n, LPRECT rc, UINT fmt, DRAWTEXTPARAMS* params) {
  auto dc = Need(hdc);
  if (!dc || !rc || (!str && n != 0)) return 0;
  (void)params;
  if (n < 0) n = static_cast<int>(plat::WLen(str));
  std::u16string text(str, str + n);
  // Prefix characters: "&&" is a literal '&', "&x" marks x.
  if (!(fmt & DT_NOPREFIX)) {
    std::u16string t;
    // "A&&B &Open" becomes "A&B Open". An '&' at the very end has nothing to mark and is kept.
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == u'&' && i + 1 < text.size()) {
        ++i;
        if (fmt & DT_PREFIXONLY) continue;
      }
      if (!(fmt & DT_PREFIXONLY)) t.push_back(text[i]);
    }
    text = t;
  }
  TEXTMETRICW tm{};
  if (!GetTextMetricsW(hdc, &tm)) return 0;
  int lineH = tm.tmHeight + ((fmt & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
  auto width = [&](const std::u16string& s) {
    SIZE sz{0, 0};
    GetTextExtentPoint32W(hdc, s.data(), static_cast<int>(s.size()), &sz);
    return static_cast<int>(sz.cx);
  };
  // A tab is filled with spaces up to the next stop, so it can pass the stop by part of a space.
  // With an average width of 7 and 8 characters, stops are 56 apart, and a text of width 60 is
  // filled to 112. DT_TABSTOP takes the character count from bits 8 to 15 of the format.
  if (fmt & DT_EXPANDTABS) {
    int tab = ((fmt & DT_TABSTOP) ? ((fmt >> 8) & 0xFF) : 8);
    std::u16string t;
    for (char16_t c : text) {
      if (c == u'\t') {
        int cur = width(t), stop = std::max(1, tab * tm.tmAveCharWidth);
        int target = (cur / stop + 1) * stop;
        while (width(t) < target) t.push_back(u' ');
      } else {
        t.push_back(c);
      }
    }
    text = t;
  }
  int maxW = rc->right - rc->left;
  std::vector<std::u16string> lines;
  if (fmt & DT_SINGLELINE) {
    std::u16string t;
    // A single line drops line breaks without putting a space in their place.
    for (char16_t c : text)
      if (c != u'\r' && c != u'\n') t.push_back(c);
    lines.push_back(t);
  } else {
    std::u16string cur;
    // Runs one step past the end so that the last line is stored too. CR, LF and the pair CR LF
    // each count as one break: "a\r\nb\n" gives "a", "b" and an empty line.
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == u'\n' || text[i] == u'\r') {
        lines.push_back(cur);
        cur.clear();
        if (i < text.size() && text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        continue;
      }
      cur.push_back(text[i]);
    }
    if (fmt & DT_WORDBREAK) {
      std::vector<std::u16string> wrapped;
      for (const auto& l : lines) {
        std::u16string line;
        size_t i = 0;
        // Keeps blank lines, for which the loop below would add nothing.
        if (l.empty()) wrapped.push_back(l);
        while (i < l.size()) {
          size_t j = i;
          while (j < l.size() && l[j] != u' ') ++j;
          std::u16string word = l.substr(i, j - i);
          std::u16string cand = line.empty() ? word : line + u" " + word;
          // A word is added as long as the line still fits. The test for an empty line lets a word
          // wider than the rectangle stand on its own line unbroken. Words are rejoined with a
          // single space, so runs of spaces shrink.
          if (!line.empty() && width(cand) > maxW) {
            wrapped.push_back(line);
            line = word;
          } else {
            line = cand;
          }
          i = j;
          while (i < l.size() && l[i] == u' ') ++i;
        }
        if (!line.empty()) wrapped.push_back(line);
      }
      lines = wrapped;
    }
  }
  // Ellipses shorten lines that do not fit.
  if (fmt & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) {
    for (auto& l : lines) {
      if (width(l) <= maxW) continue;
      if (fmt & DT_PATH_ELLIPSIS) {
        // The part from the last separator on is kept and the folder part is shortened from its
        // end, as in "C:\dir\file.txt" to "C:\d...\file.txt". Without a separator the whole text
        // counts as the kept part.
        size_t slash = l.find_last_of(u"\\/");
        std::u16string tail = slash == std::u16string::npos ? l : l.substr(slash);
        std::u16string head = slash == std::u16string::npos ? u"" : l.substr(0, slash);
        while (!head.empty() && width(head + u"..." + tail) > maxW) head.pop_back();
        l = head + u"..." + tail;
        while (l.size() > 3 && width(l) > maxW) l.erase(l.size() - 4, 1);
      } else {
        std::u16string t = l;
        while (!t.empty() && width(t + u"...") > maxW) t.pop_back();
        // If the cut fell inside a word, the text goes back to the last space: "hello world" cut
        // to "hello wo" becomes "hello...". A text without an earlier space is cut inside the
        // word.
        if ((fmt & DT_WORD_ELLIPSIS) && t.find(u' ') != std::u16string::npos && t.size() < l.size() &&
            l[t.size()] != u' ') {
          size_t sp = t.find_last_of(u' ');
          t = t.substr(0, sp);
        }
        l = t + u"...";
      }
      // Writes the shortened text back only if it is a single line. No more than n characters are
      // written, and a terminator is added only if there is room within them.
      if ((fmt & DT_MODIFYSTRING) && str && lines.size() == 1) {
        size_t k = std::min<size_t>(l.size(), static_cast<size_t>(n));
        std::copy(l.begin(), l.begin() + k, str);
        if (k < static_cast<size_t>(n)) str[k] = 0;
      }
    }
  }
  int total = static_cast<int>(lines.size()) * lineH;
  int widest = 0;
  for (auto& l : lines) widest = std::max(widest, width(l));
  if (fmt & DT_CALCRECT) {
    // Word-wrapped text with no width leaves the right edge as it was; in other cases the
    // rectangle shrinks or grows to the widest line.
    if (fmt & DT_SINGLELINE || !(fmt & DT_WORDBREAK) || widest > 0) rc->right = rc->left + widest;
    rc->bottom = rc->top + total;
    return total;
  }
  int top = rc->top;
  if (fmt & DT_SINGLELINE) {
    if (fmt & DT_VCENTER)
      top = rc->top + (rc->bottom - rc->top - lineH) / 2;
    else if (fmt & DT_BOTTOM)
      top = rc->bottom - lineH;
  }
  // The positions below are top left corners, so the caller's alignment must not act on them a
  // second time. It is restored after the loop.
  UINT oldAlign = SetTextAlign(hdc, TA_LEFT | TA_TOP);
  UINT opts = (fmt & DT_NOCLIP) ? 0 : ETO_CLIPPED;
  for (size_t i = 0; i < lines.size(); ++i) {
    int w = width(lines[i]);
    int x = rc->left;
    if (fmt & DT_CENTER)
      x = rc->left + (maxW - w) / 2;
    else if (fmt & DT_RIGHT)
      x = rc->right - w;
    ExtTextOutW(hdc, x, top + static_cast<int>(i) * lineH, opts, rc, lines[i].data(),
                static_cast<UINT>(lines[i].size()), nullptr);
  }
  SetTextAlign(hdc, oldAlign);
  // For these alignments the result runs from the top of the rectangle to the bottom of the text:
  // with the offset of 10 and the height of 20 it is 30.
  if (fmt & (DT_VCENTER | DT_BOTTOM)) return top - rc->top + total;
  return total;
}

// Casting away const is sound because the only code in DrawTextExW that writes to the text is
// guarded by DT_MODIFYSTRING, which is removed here.
int WINAPI DrawTextW(HDC hdc, LPCWSTR s, int n, LPRECT rc, UINT fmt) {
  // DrawTextW never changes the caller's text.
  return DrawTextExW(hdc, const_cast<LPWSTR>(s), n, rc, fmt & ~DT_MODIFYSTRING, nullptr);
}

// Reports installed fonts to a callback: one entry per family if no face name is given, or one per
// style of the named family. The result is the callback's last value, or 1 if it was never called.
int WINAPI EnumFontFamiliesExW(HDC hdc, LPLOGFONTW lf, FONTENUMPROCW proc, LPARAM lp, DWORD flags) {
  (void)flags;
  auto dc = Need(hdc);
  if (!dc || !lf || !proc) return 0;
  std::u16string want(lf->lfFaceName, std::find(lf->lfFaceName, lf->lfFaceName + LF_FACESIZE, u'\0'));
  struct Entry {
    std::string family, style, file;
    int weight, slant, index;
  };
  // Collected under the lock and reported after it is released, so the caller's callback does not
  // run while the lock is held.
  std::vector<Entry> entries;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    FcPattern* pat = FcPatternCreate();
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // Fontconfig returns only the properties listed here, so one that is read below must be in
    // this list.
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_WEIGHT, FC_SLANT, FC_INDEX, FC_FONTFORMAT,
                                       static_cast<char*>(nullptr));
    FcFontSet* fs = FcFontList(Fc(), pat, os);
    for (int i = 0; fs && i < fs->nfont; ++i) {
      FcPattern* p = fs->fonts[i];
      FcChar8 *fam = nullptr, *style = nullptr, *file = nullptr, *fmt = nullptr;
      if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
      if (FcPatternGetString(p, FC_FONTFORMAT, 0, &fmt) == FcResultMatch &&
          std::strcmp(reinterpret_cast<char*>(fmt), "TrueType") != 0 &&
          std::strcmp(reinterpret_cast<char*>(fmt), "CFF") != 0)
        continue;
      if (Removed().count(reinterpret_cast<char*>(file))) continue;
      // The most specific family name is the last one listed.
      std::string family;
      for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &fam) == FcResultMatch; ++k) family = reinterpret_cast<char*>(fam);
      if (family.empty()) continue;
      // Weight 80 is fontconfig's regular; together with slant 0 and index 0 it stands in for
      // properties a font doesn't state.
      Entry e{family, "", reinterpret_cast<char*>(file), 80, 0, 0};
      if (FcPatternGetString(p, FC_STYLE, 0, &style) == FcResultMatch) e.style = reinterpret_cast<char*>(style);
      FcPatternGetInteger(p, FC_WEIGHT, 0, &e.weight);
      FcPatternGetInteger(p, FC_SLANT, 0, &e.slant);
      FcPatternGetInteger(p, FC_INDEX, 0, &e.index);
      entries.push_back(e);
    }
    // The strings were copied into the entries, so the set can go.
    if (fs) FcFontSetDestroy(fs);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
  }
  // Makes the order independent of how the folders were scanned. It also decides which font
  // represents a family, since only the first entry is reported: the one with the lowest weight,
  // then the lowest slant.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.family, a.weight, a.slant, a.style) < std::tie(b.family, b.weight, b.slant, b.style);
  });
  int ret = 1;
  std::set<std::string> seen;
  std::string wantUtf8 = Lower(plat::Utf16ToUtf8(want));
  for (const Entry& e : entries) {
    if (!want.empty() && Lower(e.family) != wantUtf8) continue;
    // One entry per family, or per style when a family is named.
    std::string key = want.empty() ? e.family : e.family + "\n" + e.style;
    if (!seen.insert(key).second) continue;
    ENUMLOGFONTEXW elf{};
    LOGFONTW& l = elf.elfLogFont;
    std::u16string fam16 = plat::Utf8ToUtf16(e.family), style16 = plat::Utf8ToUtf16(e.style);
    // Names are cut to the size of their field. The structure starts zeroed, so they are
    // terminated.
    for (size_t i = 0; i < fam16.size() && i < LF_FACESIZE - 1; ++i) l.lfFaceName[i] = fam16[i];
    std::u16string full = fam16 + (style16.empty() ? u"" : u" " + style16);
    for (size_t i = 0; i < full.size() && i < LF_FULLFACESIZE - 1; ++i) elf.elfFullName[i] = full[i];
    for (size_t i = 0; i < style16.size() && i < LF_FACESIZE - 1; ++i) elf.elfStyle[i] = style16[i];
    const char16_t western[] = u"Western";
    std::copy(western, western + 7, elf.elfScript);
    l.lfWeight = FcWeightToOpenType(e.weight);
    // Oblique fonts count as italic too.
    l.lfItalic = e.slant != FC_SLANT_ROMAN ? 1 : 0;
    l.lfCharSet = ANSI_CHARSET;
    l.lfOutPrecision = OUT_STROKE_PRECIS;
    l.lfClipPrecision = CLIP_STROKE_PRECIS;
    l.lfQuality = DRAFT_QUALITY;
    l.lfHeight = -16;
    NEWTEXTMETRICEXW ntm{};
    {
      std::lock_guard<std::recursive_mutex> g(Lock());
      FT_Face f = FaceFor(e.file, e.index);
      // If the file cannot be opened, the entry is still reported, with the pitch and em size left
      // at zero.
      if (f) {
        bool fixed = FT_IS_FIXED_WIDTH(f);
        l.lfPitchAndFamily = static_cast<BYTE>((fixed ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | FF_SWISS));
        ntm.ntmTm.ntmSizeEM = f->units_per_EM;
        ntm.ntmTm.tm.tmPitchAndFamily =
            static_cast<BYTE>((fixed ? FF_MODERN : FF_SWISS) | TMPF_VECTOR | TMPF_TRUETYPE | (fixed ? 0 : TMPF_FIXED_PITCH));
      }
    }
    ntm.ntmTm.tm.tmWeight = l.lfWeight;
    ntm.ntmTm.tm.tmItalic = l.lfItalic ? 255 : 0;
    ntm.ntmTm.tm.tmCharSet = ANSI_CHARSET;
    // Regular is set only for a font that is neither bold nor italic.
    ntm.ntmTm.ntmFlags = (l.lfWeight >= 700 ? NTM_BOLD : 0) | (l.lfItalic ? NTM_ITALIC : 0) |
                         (l.lfWeight < 700 && !l.lfItalic ? NTM_REGULAR : 0) | NTM_TT_OPENTYPE;
    // elfLogFont is the first member of its structure, so the callback can cast the pointer to
    // reach the full name, style and script.
    ret = proc(&elf.elfLogFont, &ntm.ntmTm.tm, TRUETYPE_FONTTYPE, lp);
    if (ret == 0) break;
  }
  return ret;
}

int WINAPI EnumFontFamiliesW(HDC hdc, LPCWSTR family, FONTENUMPROCW proc, LPARAM lp) {
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  // A null family leaves the name empty, which asks for one entry per family.
  if (family)
    for (int i = 0; i < LF_FACESIZE - 1 && family[i]; ++i) lf.lfFaceName[i] = family[i];
  return EnumFontFamiliesExW(hdc, &lf, proc, lp, 0);
}

// Makes a font file available to matching and returns the number of faces in it, or 0 if it can't
// be used. A path hidden earlier by RemoveFontResourceExW becomes visible again.
int WINAPI AddFontResourceExW(LPCWSTR name, DWORD fl, PVOID res) {
  (void)fl;
  (void)res;
  if (!name) return 0;
  std::string path = plat::Utf16ToUtf8(plat::WView(name));
  std::lock_guard<std::recursive_mutex> g(Lock());
  FT_Face f = nullptr;
  // Face index -1 makes FreeType check the format and count the faces without loading one for use.
  if (FT_New_Face(Lib(), path.c_str(), -1, &f) != 0 || !f) return 0;
  int faces = static_cast<int>(f->num_faces);
  FT_Done_Face(f);
  Removed().erase(path);
  // Tells FallbackFonts to rebuild its lists on the next call.
  ++g_fontSetVersion;
  if (!FcConfigAppFontAddFile(Fc(), reinterpret_cast<const FcChar8*>(path.c_str()))) return 0;
  return faces;
}

// Hides the path from later searches instead of unloading the file. Faces that are already open
// stay open, so the pointers held in the caches remain valid.
BOOL WINAPI RemoveFontResourceExW(LPCWSTR name, DWORD fl, PVOID res) {
  (void)fl;
  (void)res;
  if (!name) return FALSE;
  std::lock_guard<std::recursive_mutex> g(Lock());
  Removed().insert(plat::Utf16ToUtf8(plat::WView(name)));
  ++g_fontSetVersion;
  return TRUE;
}

}  // extern "C"
