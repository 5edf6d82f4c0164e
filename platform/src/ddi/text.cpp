// The engine's text objects (FONTOBJ, STROBJ, XFORMOBJ and their glyph
// data): a logical font resolved and realised with the platform's GDI font
// machinery (fontconfig, FreeType), the string laid out with the same hinted
// advances as the DCs' text, glyph bits rendered on demand, the font's
// metrics as IFIMETRICS and the font file's bytes for drivers that download
// fonts.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "core/text.h"
#include "ddi/ddi_internal.h"
#include "gdi/gdi_internal.h"
#include "plat/ddi.h"
#include "plat/kernel.h"

using plat::ddi::detail::OwnerOf;

// Everything one Set call produces. Text owns it through a raw pointer and replaces it whole, so
// pointers handed to a driver (glyph positions, IFIMETRICS, glyph bits) last no longer than the
// next Set or the Text itself.
struct plat::ddi::Text::State {
  plat::gdi::FaceFile file;
  FT_Face face = nullptr;
  int upem = 2048;
  int ppemX = 0, ppemY = 0;
  double angle = 0;  // radians, counter-clockwise on the page
  bool outlineTrueType = true;
  std::vector<GLYPHPOS> positions;
  std::vector<WCHAR> chars;
  std::vector<BYTE> ifi;  // IFIMETRICS and its texts, built at the first request
  XFORML xf{};
  size_t enumNext = 0;
  // The glyph data handed out last.
  GLYPHDATA glyph{};
  // Its pgb points into bits, so the two must be refilled together. glyph.gdf carries a copy of it
  // when bits were asked for.
  GLYPHDEF def{};
  std::vector<BYTE> bits;
  std::shared_ptr<const std::vector<BYTE>> fileBytes;

  // At 72 dpi a point equals a pixel, so ppem times 64 in FreeType's 26.6 units gives exactly that
  // many pixels per em. The size lives in the FT_Face rather than here, hence the call before
  // glyphs are loaded.
  void Size() const { FT_Set_Char_Size(face, ppemX * 64, ppemY * 64, 72, 72); }
};

namespace {

// Guards the static caches below and the State of each Text. The helpers in this namespace expect
// the caller to hold it and must not take it themselves, since std::mutex is not recursive.
std::mutex g_textLock;

// One engine number per realisation (face, size, turn, simulations), the
// same for every run in it, as the engine gives a realised font.
ULONG RealisationNumber(const plat::ddi::Text::State& st, LONG escapement) {
  static auto* numbers = new std::map<std::tuple<std::string, int, int, int, LONG, bool, bool>, ULONG>;
  static ULONG next = 1;
  auto key = std::make_tuple(st.file.path, st.file.index, st.ppemX, st.ppemY, escapement, st.file.synthBold,
                             st.file.synthItalic);
  auto it = numbers->find(key);
  if (it != numbers->end()) return it->second;
  // Dropping the table bounds its memory, but next keeps counting, so a number already given out
  // is not reused for another font. The same realisation simply gets a new number afterwards.
  if (numbers->size() > 100000) numbers->clear();
  return (*numbers)[key] = next++;
}

ULONG FileNumber(const std::string& path) {
  static auto* numbers = new std::map<std::string, ULONG>;
  auto it = numbers->find(path);
  if (it != numbers->end()) return it->second;
  // The right side is evaluated before operator[] inserts the entry, so the first path gets 1, the
  // second 2. Entries are not removed, which keeps size() + 1 unique.
  return (*numbers)[path] = static_cast<ULONG>(numbers->size() + 1);
}

// The font files' bytes, read once; files over 256 MB are not handed out.
std::shared_ptr<const std::vector<BYTE>> FileBytes(const std::string& path) {
  // A null entry is cached too, so a file that could not be read or was too large is not tried
  // again while the entry stays.
  static auto* files = new std::map<std::string, std::shared_ptr<const std::vector<BYTE>>>;
  auto it = files->find(path);
  if (it != files->end()) return it->second;
  std::shared_ptr<const std::vector<BYTE>> bytes;
  // Opening at the end lets tellg give the size before anything is read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (in) {
    const std::streamoff size = in.tellg();
    if (size > 0 && size <= (std::streamoff(256) << 20)) {
      auto v = std::make_shared<std::vector<BYTE>>(static_cast<size_t>(size));
      in.seekg(0);
      if (in.read(reinterpret_cast<char*>(v->data()), size)) bytes = v;
    }
  }
  // Only the cache's references go. A State that holds the shared_ptr keeps its bytes alive, so
  // pointers already returned to a driver stay valid.
  if (files->size() > 64) files->clear();
  (*files)[path] = bytes;
  return bytes;
}

// Yields null for an unknown FONTOBJ and also for a Text whose last Set failed or that was never
// set, so callers may use state unchecked after a non-null result.
plat::ddi::Text* TextOfFont(FONTOBJ* pfo) {
  auto* t = OwnerOf<plat::ddi::Text>(pfo);
  return t && t->state ? t : nullptr;
}

void AppendText(std::vector<BYTE>* out, const std::u16string& s) {
  const size_t at = out->size();
  // The resize fills with zeros, which supplies the terminating null character: "Arial" takes 12
  // bytes.
  out->resize(at + (s.size() + 1) * 2, 0);
  std::memcpy(out->data() + at, s.data(), s.size() * 2);
}

// Collects the texts in a growing buffer behind room for the structure, while the structure itself
// is filled as a local and copied in last. A pointer into the buffer would dangle as soon as an
// append reallocated it.
void BuildIfiMetrics(plat::ddi::Text::State& st, BYTE charSet) {
  FT_Face f = st.face;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA));
  auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(f, FT_SFNT_POST));
  // FreeType marks an absent OS/2 table with version 0xFFFF. Treating it as null lets each field
  // below fall back to the face's general metrics.
  if (os2 && os2->version == 0xFFFF) os2 = nullptr;
  std::vector<BYTE> out(sizeof(IFIMETRICS), 0);
  IFIMETRICS m{};
  m.cjThis = sizeof(IFIMETRICS);
  const std::u16string family = plat::Utf8ToUtf16(f->family_name ? f->family_name : st.file.family);
  const std::u16string style = plat::Utf8ToUtf16(f->style_name ? f->style_name : "Regular");
  const std::u16string faceName = style == u"Regular" || style == u"Book" ? family : family + u" " + style;
  // The name fields are byte offsets from the start of the block, so each is taken from the
  // buffer's size just before its text is appended. The first one equals sizeof(IFIMETRICS).
  m.dpwszFamilyName = static_cast<LONG>(out.size());
  AppendText(&out, (st.file.vertical ? u"@" : u"") + family);
  m.dpwszStyleName = static_cast<LONG>(out.size());
  AppendText(&out, style);
  m.dpwszFaceName = static_cast<LONG>(out.size());
  AppendText(&out, (st.file.vertical ? u"@" : u"") + faceName);
  m.dpwszUniqueName = static_cast<LONG>(out.size());
  AppendText(&out, faceName);
  m.jWinCharSet = charSet == DEFAULT_CHARSET ? ANSI_CHARSET : charSet;
  const bool fixed = FT_IS_FIXED_WIDTH(f);
  BYTE familyBits = FF_SWISS;
  // PANOSE family kind 2 is Latin text, where serif styles 11 to 13 are the sans serif ones. Other
  // kinds keep FF_SWISS, and a fixed-width face overrides both with FF_MODERN.
  if (os2 && os2->panose[0] == 2) familyBits = os2->panose[1] >= 11 && os2->panose[1] <= 13 ? FF_SWISS : FF_ROMAN;
  if (fixed) familyBits = FF_MODERN;
  m.jWinPitchAndFamily = static_cast<BYTE>(familyBits | (fixed ? FIXED_PITCH : VARIABLE_PITCH));
  m.usWinWeight = os2 ? os2->usWeightClass : 400;
  m.flInfo = (st.outlineTrueType ? FM_INFO_TECH_TRUETYPE : FM_INFO_TECH_TYPE1) | FM_INFO_1BPP | FM_INFO_RIGHT_HANDED;
  m.fsSelection = os2 ? static_cast<USHORT>(os2->fsSelection & (FM_SEL_ITALIC | FM_SEL_BOLD | FM_SEL_REGULAR)) : 0;
  if (!m.fsSelection) m.fsSelection = FM_SEL_REGULAR;
  m.fsType = os2 ? os2->fsType : 0;
  m.fwdUnitsPerEm = static_cast<FWORD>(st.upem);
  m.fwdLowestPPEm = 8;
  m.fwdWinAscender = static_cast<FWORD>(os2 ? os2->usWinAscent : f->ascender);
  // usWinDescent counts downwards as a positive number while FreeType's descender is negative
  // below the baseline, so only the fallback is negated. The Mac and typographic descenders keep
  // their sign.
  m.fwdWinDescender = static_cast<FWORD>(os2 ? os2->usWinDescent : -f->descender);
  m.fwdMacAscender = static_cast<FWORD>(hhea ? hhea->Ascender : f->ascender);
  m.fwdMacDescender = static_cast<FWORD>(hhea ? hhea->Descender : f->descender);
  m.fwdMacLineGap = static_cast<FWORD>(hhea ? hhea->Line_Gap : 0);
  m.fwdTypoAscender = static_cast<FWORD>(os2 ? os2->sTypoAscender : f->ascender);
  m.fwdTypoDescender = static_cast<FWORD>(os2 ? os2->sTypoDescender : f->descender);
  m.fwdTypoLineGap = static_cast<FWORD>(os2 ? os2->sTypoLineGap : 0);
  m.fwdAveCharWidth = static_cast<FWORD>(os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : st.upem / 2);
  m.fwdMaxCharInc = static_cast<FWORD>(hhea ? hhea->advance_Width_Max : f->max_advance_width);
  // Cap height, x-height and the default and break characters exist in the OS/2 table only from
  // version 2 on.
  m.fwdCapHeight = static_cast<FWORD>(os2 && os2->version >= 2 ? os2->sCapHeight : 0);
  m.fwdXHeight = static_cast<FWORD>(os2 && os2->version >= 2 ? os2->sxHeight : 0);
  if (os2) {
    m.fwdSubscriptXSize = os2->ySubscriptXSize;
    m.fwdSubscriptYSize = os2->ySubscriptYSize;
    m.fwdSubscriptXOffset = os2->ySubscriptXOffset;
    m.fwdSubscriptYOffset = os2->ySubscriptYOffset;
    m.fwdSuperscriptXSize = os2->ySuperscriptXSize;
    m.fwdSuperscriptYSize = os2->ySuperscriptYSize;
    m.fwdSuperscriptXOffset = os2->ySuperscriptXOffset;
    m.fwdSuperscriptYOffset = os2->ySuperscriptYOffset;
    m.fwdStrikeoutSize = os2->yStrikeoutSize;
    m.fwdStrikeoutPosition = os2->yStrikeoutPosition;
  }
  m.fwdUnderscoreSize = static_cast<FWORD>(post ? post->underlineThickness : f->underline_thickness);
  m.fwdUnderscorePosition = static_cast<FWORD>(post ? post->underlinePosition : f->underline_position);
  m.chFirstChar = 0x20;
  m.chLastChar = 0xFF;
  m.chDefaultChar = 0x1F;
  m.chBreakChar = 0x20;
  m.wcFirstChar = os2 ? os2->usFirstCharIndex : 0x20;
  m.wcLastChar = os2 ? os2->usLastCharIndex : 0xFFFF;
  m.wcDefaultChar = os2 && os2->version >= 2 ? os2->usDefaultChar : 0;
  m.wcBreakChar = os2 && os2->version >= 2 ? os2->usBreakChar : 0x20;
  m.ptlBaseline = {1, 0};
  m.ptlAspect = {1, 1};
  m.ptlCaret = {0, 1};
  // Font units with y upwards, so top takes yMax and bottom yMin.
  m.rclFontBox = {static_cast<LONG>(f->bbox.xMin), static_cast<LONG>(f->bbox.yMax), static_cast<LONG>(f->bbox.xMax),
                  static_cast<LONG>(f->bbox.yMin)};
  if (os2) std::memcpy(m.achVendId, os2->achVendID, 4);
  if (os2) std::memcpy(m.panose.bytes, os2->panose, 10);
  m.cjIfiExtra = 0;
  // The texts follow the structure; the whole block is rounded to 4 bytes.
  out.resize((out.size() + 3) & ~size_t(3), 0);
  std::memcpy(out.data(), &m, sizeof m);
  st.ifi = std::move(out);
}

// Renders one glyph as one-bit rows (the same outline, simulations and
// turn as the DCs' text) into st.glyph and st.bits.
bool RenderGlyph(plat::ddi::Text::State& st, HGLYPH hg, bool withBits) {
  // Must precede the load, because the face may have been left at another size.
  st.Size();
  st.glyph = GLYPHDATA{};
  st.glyph.hg = hg;
  st.bits.clear();
  // Same load flags and rounding as in Text::Set, so the advance reported here agrees with the
  // spacing of the positions. An advance of 600 in 26.6 units becomes (600 + 32) >> 6 = 9 pixels,
  // and synthetic bold adds one.
  if (FT_Load_Glyph(st.face, hg, FT_LOAD_NO_BITMAP | FT_LOAD_DEFAULT) != 0) return false;
  const int advance = static_cast<int>((st.face->glyph->advance.x + 32) >> 6) + (st.file.synthBold ? 1 : 0);
  // The fx fields are 28.4 fixed point, hence the factor 16: 9 pixels become 144.
  st.glyph.fxD = advance * 16;
  st.glyph.fxA = 0;
  st.glyph.fxAB = st.glyph.fxD;
  // The advance vector in device space, where y grows downwards. With a quarter turn
  // counter-clockwise, 9 pixels give {0, -144}.
  st.glyph.ptqD = {static_cast<FIX>(std::lround(advance * 16 * std::cos(st.angle))),
                   static_cast<FIX>(std::lround(-advance * 16 * std::sin(st.angle)))};
  FT_Glyph g;
  if (FT_Get_Glyph(st.face->glyph, &g) != 0) return false;
  if (g->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline* o = &reinterpret_cast<FT_OutlineGlyph>(g)->outline;
    // The simulations come before the rotation, so the slant and weight are applied to the upright
    // glyph and then turn with it.
    plat::gdi::SynthesizeOutline(st.file.synthBold, st.file.synthItalic, st.ppemY, o);
    if (st.angle != 0) {
      // FreeType's 16.16 matrix works with y upwards, so a positive angle turns counter-clockwise
      // without the sign change the device coordinates need.
      FT_Matrix m{static_cast<FT_Fixed>(std::cos(st.angle) * 65536), static_cast<FT_Fixed>(-std::sin(st.angle) * 65536),
                  static_cast<FT_Fixed>(std::sin(st.angle) * 65536), static_cast<FT_Fixed>(std::cos(st.angle) * 65536)};
      FT_Outline_Transform(o, &m);
    }
  }
  int left = 0, top = 0, w = 0, h = 0;
  std::vector<BYTE> rows;
  // The last argument lets FreeType free the outline glyph once g has been replaced by the bitmap.
  // On failure g is still the outline, so the FT_Done_Glyph below is right in both cases.
  if (FT_Glyph_To_Bitmap(&g, FT_RENDER_MODE_MONO, nullptr, 1) == 0) {
    auto* bg = reinterpret_cast<FT_BitmapGlyph>(g);
    const FT_Bitmap& b = bg->bitmap;
    left = bg->left;
    top = bg->top;
    w = static_cast<int>(b.width);
    h = static_cast<int>(b.rows);
    const int rowBytes = (w + 7) / 8;
    rows.assign(static_cast<size_t>(rowBytes) * h, 0);
    for (int y = 0; y < h; ++y) {
      // FreeType's pitch may differ from the packed rowBytes, so rows are copied one at a time.
      const uint8_t* src = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
      if (b.pixel_mode == FT_PIXEL_MODE_MONO) {
        std::memcpy(rows.data() + static_cast<size_t>(y) * rowBytes, src, static_cast<size_t>(rowBytes));
      } else {
        for (int x = 0; x < w; ++x)
          if (src[x] >= 128) rows[static_cast<size_t>(y) * rowBytes + x / 8] |= static_cast<BYTE>(0x80 >> (x & 7));
      }
    }
  }
  FT_Done_Glyph(g);
  // A glyph without ink (a space) is one blank pixel at the origin.
  if (w <= 0 || h <= 0) {
    left = 0;
    top = 0;
    w = h = 1;
    rows.assign(1, 0);
  }
  // top counts upwards from the baseline, while rclInk has y downwards. With top = 10 and h = 12,
  // fxInkTop is 160, fxInkBottom is -32 and rclInk runs from -10 to 2.
  st.glyph.fxInkTop = top * 16;
  st.glyph.fxInkBottom = (top - h) * 16;
  st.glyph.rclInk = {left, -top, left + w, -top + h};
  if (withBits) {
    // GLYPHBITS ends in a variable array, so the buffer is its header up to aj plus the rows.
    st.bits.assign(offsetof(GLYPHBITS, aj) + std::max<size_t>(rows.size(), 1), 0);
    auto* gb = reinterpret_cast<GLYPHBITS*>(st.bits.data());
    gb->ptlOrigin = {left, -top};
    gb->sizlBitmap = {w, h};
    std::memcpy(gb->aj, rows.data(), rows.size());
    st.def.pgb = gb;
    st.glyph.gdf = st.def;
  }
  return true;
}

}  // namespace

namespace plat::ddi {

Text::Text() {
  // Registering all three objects lets OwnerOf lead back to this Text from whichever pointer a
  // driver passes in.
  detail::Register(&font, this);
  detail::Register(&str, this);
  detail::Register(&xform, this);
}

Text::~Text() {
  detail::Unregister(&font);
  detail::Unregister(&str);
  detail::Unregister(&xform);
  delete state;
}

bool Text::Set(const LOGFONTW& lf, const WCHAR* s, ULONG n, LONG x, LONG y, bool glyphIndices) {
  std::lock_guard<std::mutex> g(g_textLock);
  // The old state goes first, so a failed Set leaves no state and the entry points below answer
  // with null or zero.
  delete state;
  state = nullptr;
  font = FONTOBJ{};
  str = STROBJ{};
  if (!s || n == 0 || n > (1u << 20)) return SetLastError(ERROR_INVALID_PARAMETER), false;
  auto st = std::make_unique<State>();
  if (!plat::gdi::ResolveFaceFile(lf, &st->file)) return SetLastError(ERROR_NOT_FOUND), false;
  st->face = st->file.face;
  FT_Face f = st->face;
  st->upem = f->units_per_EM ? f->units_per_EM : 2048;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
  int winAscent = f->ascender, winDescent = -f->descender, avgWidth = st->upem / 2;
  if (os2 && os2->version != 0xFFFF) {
    winAscent = os2->usWinAscent;
    winDescent = os2->usWinDescent;
    if (os2->xAvgCharWidth > 0) avgWidth = os2->xAvgCharWidth;
  }
  // Keeps the divisions below from having a zero or negative divisor.
  if (winAscent + winDescent <= 0) winAscent = st->upem;
  // The em in pixels as the DCs' text takes it from the logical font.
  double em = lf.lfHeight < 0   ? -static_cast<double>(lf.lfHeight)
              : lf.lfHeight > 0 ? static_cast<double>(lf.lfHeight) * st->upem / (winAscent + winDescent)
                                : 16.0 * st->upem / (winAscent + winDescent);
  st->ppemY = static_cast<int>(std::clamp(std::lround(em), 1L, 32767L));
  st->ppemX = st->ppemY;
  // lfWidth asks for an average character width. For 2048 units per em and an average of 1024, a
  // width of 8 gives 16 pixels per em horizontally.
  if (lf.lfWidth != 0)
    st->ppemX = static_cast<int>(
        std::clamp(std::lround(std::fabs(static_cast<double>(lf.lfWidth)) * st->upem / avgWidth), 1L, 32767L));
  // Escapement is in tenths of a degree. A vertical face is turned a further quarter clockwise.
  st->angle = (lf.lfEscapement % 3600) * M_PI / 1800.0;
  if (st->file.vertical) st->angle -= M_PI / 2;
  FT_ULong glyfLength = 0;
  // With a null buffer and zero length FreeType only reports the table's length, so this tests
  // whether a glyf table exists without reading it.
  st->outlineTrueType = FT_IS_SFNT(f) && FT_Load_Sfnt_Table(f, TTAG_glyf, 0, nullptr, &glyfLength) == 0;
  st->Size();

  // Glyphs and their origins along the baseline.
  const double c = std::cos(st->angle), sn = std::sin(st->angle);
  st->chars.assign(s, s + n);
  st->chars.push_back(0);
  st->positions.resize(n);
  double along = 0;
  for (ULONG i = 0; i < n; ++i) {
    const FT_UInt gi = glyphIndices ? s[i] : FT_Get_Char_Index(f, s[i]);
    GLYPHPOS& p = st->positions[i];
    p.hg = gi;
    p.pgdf = nullptr;
    // Each origin is computed from the running total, not from the previous rounded point, so
    // errors do not add up in turned text. At 90 degrees and along = 10 the origin is {x, y - 10}.
    // A glyph that fails to load adds no advance.
    p.ptl = {x + static_cast<LONG>(std::lround(along * c)), y - static_cast<LONG>(std::lround(along * sn))};
    if (FT_Load_Glyph(f, gi, FT_LOAD_NO_BITMAP | FT_LOAD_DEFAULT) == 0)
      along += static_cast<double>((f->glyph->advance.x + 32) >> 6) + (st->file.synthBold ? 1 : 0);
  }
  // The background box: the run's advance by the face's ascent and descent,
  // turned with the run.
  const double asc = double(winAscent) * st->ppemY / st->upem, desc = double(winDescent) * st->ppemY / st->upem;
  const double corners[4][2] = {{0, -asc}, {along, -asc}, {along, desc}, {0, desc}};
  double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
  // Each corner is given as distance along the run and distance below the baseline. The rectangle
  // must enclose the turned box, hence the minimum and maximum here and the floor and ceil when it
  // is stored.
  for (const auto& k : corners) {
    const double px = x + k[0] * c + k[1] * sn, py = y - k[0] * sn + k[1] * c;
    x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
  }
  // Font units to device pixels, y down in both.
  const double sx = double(st->ppemX) / st->upem, sy = double(st->ppemY) / st->upem;
  st->xf = {static_cast<FLOATL>(sx * c), static_cast<FLOATL>(-sx * sn), static_cast<FLOATL>(sy * sn),
            static_cast<FLOATL>(sy * c), 0, 0};

  // The escapement is reduced to less than a full turn, so 0 and 3600 share one number.
  font.iUniq = RealisationNumber(*st, lf.lfEscapement % 3600);
  font.iFace = 0;
  font.cxMax = static_cast<ULONG>(std::lround(double(f->max_advance_width) * st->ppemX / st->upem));
  font.flFontType = (st->outlineTrueType ? FO_TYPE_TRUETYPE : FO_TYPE_OPENTYPE | FO_POSTSCRIPT) |
                    (st->file.synthBold ? FO_SIM_BOLD : 0) | (st->file.synthItalic ? FO_SIM_ITALIC : 0);
  font.iTTUniq = FileNumber(st->file.path);
  font.iFile = font.iTTUniq;
  font.ulStyleSize = static_cast<ULONG>(st->ppemY);
  str.cGlyphs = n;
  str.flAccel = SO_FLAG_DEFAULT_PLACEMENT | (st->angle == 0 ? SO_HORIZONTAL : 0) | (glyphIndices ? SO_GLYPHINDEX_TEXT : 0);
  str.ulCharInc = 0;
  str.rclBkGround = {static_cast<LONG>(std::floor(x0)), static_cast<LONG>(std::floor(y0)),
                     static_cast<LONG>(std::ceil(x1)), static_cast<LONG>(std::ceil(y1))};
  // These point into vectors inside the heap-allocated State. They survive the release below, but
  // the vectors must not be resized afterwards.
  str.pgp = st->positions.data();
  str.pwszOrg = st->chars.data();
  // The metrics are built here, so FONTOBJ_pifi only has to return them.
  BuildIfiMetrics(*st, lf.lfCharSet);
  state = st.release();
  return true;
}

}  // namespace plat::ddi

void STROBJ_vEnumStart(STROBJ* pstro) {
  std::lock_guard<std::mutex> g(g_textLock);
  if (auto* t = OwnerOf<plat::ddi::Text>(pstro); t && t->state) t->state->enumNext = 0;
}

BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos) {
  std::lock_guard<std::mutex> g(g_textLock);
  if (pc) *pc = 0;
  if (ppgpos) *ppgpos = nullptr;
  auto* t = OwnerOf<plat::ddi::Text>(pstro);
  if (!t || !t->state || !pc || !ppgpos) return FALSE;
  // The whole string in one batch.
  auto& st = *t->state;
  // Once the batch has been taken, further calls give a count of 0 until STROBJ_vEnumStart resets
  // enumNext.
  if (st.enumNext >= st.positions.size()) return FALSE;
  *pc = static_cast<ULONG>(st.positions.size() - st.enumNext);
  *ppgpos = st.positions.data() + st.enumNext;
  st.enumNext = st.positions.size();
  // FALSE means that no more batches follow, not that nothing was returned: the caller must still
  // draw the *pc glyphs.
  return FALSE;
}

// Strings reach the driver as UTF-16 text: no code page.
DWORD STROBJ_dwGetCodePage(STROBJ*) { return 0; }

// Serves one glyph per call, phg[0], even if cGlyph is larger. The result points into the Text's
// state and is overwritten by the next call for the same font, so a driver has to use or copy it
// first.
ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph) {
  std::lock_guard<std::mutex> g(g_textLock);
  if (ppvGlyph) *ppvGlyph = nullptr;
  plat::ddi::Text* t = TextOfFont(pfo);
  if (!t || !phg || !ppvGlyph || cGlyph < 1 || (iMode != FO_GLYPHBITS && iMode != FO_HGLYPHS)) return 0;
  auto& st = *t->state;
  // Rejects handles beyond the face's glyph count before FreeType sees them.
  if (phg[0] >= static_cast<HGLYPH>(st.face->num_glyphs)) return 0;
  if (!RenderGlyph(st, phg[0], iMode == FO_GLYPHBITS)) return 0;
  *ppvGlyph = &st.glyph;
  return 1;
}

IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo) {
  std::lock_guard<std::mutex> g(g_textLock);
  plat::ddi::Text* t = TextOfFont(pfo);
  return t && !t->state->ifi.empty() ? reinterpret_cast<IFIMETRICS*>(t->state->ifi.data()) : nullptr;
}

PVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ* pfo, ULONG* pcjFile) {
  std::lock_guard<std::mutex> g(g_textLock);
  if (pcjFile) *pcjFile = 0;
  plat::ddi::Text* t = TextOfFont(pfo);
  if (!t || !t->state->outlineTrueType) return nullptr;
  auto& st = *t->state;
  // The state keeps its own reference, so the returned pointer outlives a clearing of the cache.
  if (!st.fileBytes) st.fileBytes = FileBytes(st.file.path);
  if (!st.fileBytes || st.fileBytes->empty()) return nullptr;
  if (pcjFile) *pcjFile = static_cast<ULONG>(st.fileBytes->size());
  return const_cast<BYTE*>(st.fileBytes->data());
}

XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo) {
  std::lock_guard<std::mutex> g(g_textLock);
  plat::ddi::Text* t = TextOfFont(pfo);
  // The object holds no matrix itself; XFORMOBJ_iGetXform finds the Text through it and reads
  // state->xf.
  return t ? &t->xform : nullptr;
}

ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
  std::lock_guard<std::mutex> g(g_textLock);
  auto* t = OwnerOf<plat::ddi::Text>(pxo);
  if (!t || !t->state || !pxform) return SetLastError(ERROR_INVALID_PARAMETER), 0xFFFFFFFFu;
  *pxform = t->state->xf;
  const XFORML& x = *pxform;
  // An unturned font with 16 pixels and 2048 units per em has both diagonal terms at 0.0078125, so
  // it is GX_SCALE. Identity needs as many pixels per em as units.
  if (x.eM12 == 0 && x.eM21 == 0) return x.eM11 == 1 && x.eM22 == 1 ? GX_IDENTITY : GX_SCALE;
  return GX_GENERAL;
}
