// xlfontgen FAMILIES.txt FONTDIR OUTDIR
//
// Builds the font resources of ZEMRAS_F from the family list in data/fonts
// and the outline fonts it names (read with FreeType): per member a printer
// font metrics resource (type 258) and an XLFontResource (type 259: header,
// IFIMETRICS, width table, name block), and the glyph set of the Shift-JIS
// device fonts (type 260), whose repertoire comes from the system's code page
// 932 converter. Writes each resource as a file into OUTDIR with the
// resource script OUTDIR/xlfonts.rc that names them, for tools/rescomp.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "xlfont_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void Die(const std::string& msg) {
  std::fprintf(stderr, "xlfontgen: error: %s\n", msg.c_str());
  std::exit(1);
}

struct Member {
  std::string pclName;
  std::string file;
};

struct Family {
  int number = 0;
  std::string name;
  int charset = 0;
  bool fixed = false;
  uint8_t familyBits = 0;
  std::vector<Member> members;
};

// Splits a line into words; "quoted text" is one word (no escapes needed).
std::vector<std::string> Words(const std::string& line, const std::string& where) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') { ++i; continue; }
    if (line[i] == '#') break;
    if (line[i] == '"') {
      const size_t end = line.find('"', i + 1);
      if (end == std::string::npos) Die(where + ": unterminated quote");
      out.push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
      out.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

std::vector<Family> ParseFamilies(const std::string& path) {
  std::ifstream in(path);
  if (!in) Die("cannot read " + path);
  std::vector<Family> families;
  Family* cur = nullptr;
  std::string line;
  for (int ln = 1; std::getline(in, line); ++ln) {
    const std::string where = path + ":" + std::to_string(ln);
    const auto w = Words(line, where);
    if (w.empty()) continue;
    if (w[0] == "family") {
      if (cur) Die(where + ": family inside a family");
      if (w.size() != 9 || w[3] != "charset" || w[5] != "pitch" || w[7] != "class") Die(where + ": bad family line");
      Family f;
      f.number = std::stoi(w[1]);
      f.name = w[2];
      f.charset = std::stoi(w[4]);
      if (f.charset != 0 && f.charset != 2 && f.charset != 128) Die(where + ": charset must be 0, 2 or 128");
      if (w[6] != "fixed" && w[6] != "variable") Die(where + ": pitch must be fixed or variable");
      f.fixed = w[6] == "fixed";
      static const std::map<std::string, uint8_t> classes = {
          {"roman", 0x10}, {"swiss", 0x20}, {"modern", 0x30}, {"script", 0x40}, {"decorative", 0x50}};
      auto c = classes.find(w[8]);
      if (c == classes.end()) Die(where + ": unknown class " + w[8]);
      f.familyBits = c->second;
      if (f.number != int(families.size()) + 1) Die(where + ": families must be numbered 1, 2, ... in order");
      if (f.name.empty() || f.name.size() > 31) Die(where + ": family name must have 1 to 31 characters");
      families.push_back(f);
      cur = &families.back();
    } else if (w[0] == "member") {
      if (!cur) Die(where + ": member outside a family");
      if (w.size() != 3) Die(where + ": bad member line");
      const std::string& n = w[1];
      const bool marked = n.size() > 16 && (n.substr(16) == " B" || n.substr(16) == "  I" || n.substr(16) == " BI");
      if (n.size() != 16 && !marked) Die(where + ": a PCL XL name is 16 bytes, or 16 and a simulation marker");
      cur->members.push_back({n, w[2]});
    } else if (w[0] == "end") {
      if (!cur || cur->members.size() != 4) Die(where + ": a family has exactly four members");
      cur = nullptr;
    } else {
      Die(where + ": unknown statement " + w[0]);
    }
  }
  if (cur) Die(path + ": missing end");
  if (int(families.size()) * 4 != xlfont::kFontCount) Die(path + ": expected 32 families");
  return families;
}

// ---- byte helpers ----------------------------------------------------------------

void Put8(Bytes& b, size_t at, uint8_t v) { b[at] = v; }
void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void Align4(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}
int16_t Clamp16(long v) { return int16_t(std::clamp<long>(v, -32768, 32767)); }

// ---- code pages ------------------------------------------------------------------

// Decodes one code of an 8-bit or double-byte code page to one code point;
// 0 when the code page has no character for it.
class Decoder {
 public:
  explicit Decoder(const char* cp) : cd_(iconv_open("UTF-32LE", cp)) {
    if (cd_ == iconv_t(-1)) Die(std::string("iconv cannot convert from ") + cp);
  }
  ~Decoder() { iconv_close(cd_); }
  uint32_t Decode(const uint8_t* in, size_t n) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char inbuf[2];
    std::memcpy(inbuf, in, n);
    char outbuf[16];
    char* ip = inbuf;
    char* op = outbuf;
    size_t il = n, ol = sizeof(outbuf);
    if (iconv(cd_, &ip, &il, &op, &ol) == size_t(-1) || il != 0 || op - outbuf != 4) return 0;
    uint32_t cp;
    std::memcpy(&cp, outbuf, 4);
    return cp;
  }

 private:
  iconv_t cd_;
};

// The characters code page 932 decodes, less the controls, the user-defined
// area and U+F8F0..U+F8F3; each with its code (a character reachable both
// from the NEC-selected block 0xED40-0xEEFC and the IBM block 0xFA40-0xFC4B
// takes the latter).
std::map<uint32_t, uint16_t> Cp932Repertoire() {
  Decoder dec("CP932");
  std::map<uint32_t, uint16_t> rep;
  auto add = [&](uint16_t code, const uint8_t* bytes, size_t n) {
    const uint32_t u = dec.Decode(bytes, n);
    if (u == 0 || u < 0x20 || u == 0x7F || u == 0x80 || (u >= 0xE000 && u <= 0xE757) || (u >= 0xF8F0 && u <= 0xF8F3) ||
        u > 0xFFFF)
      return;
    auto it = rep.find(u);
    if (it == rep.end()) rep[u] = code;
    else if (it->second >= 0xED40 && it->second <= 0xEEFC && code >= 0xFA40 && code <= 0xFC4B) it->second = code;
  };
  for (int b = 0; b < 256; ++b) {
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    if (lead) continue;
    const uint8_t one = uint8_t(b);
    add(uint16_t(b), &one, 1);
  }
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const uint8_t two[2] = {uint8_t(lead), uint8_t(trail)};
      add(uint16_t(lead * 256 + trail), two, 2);
    }
  }
  return rep;
}

Bytes GlyphSet(const std::map<uint32_t, uint16_t>& rep) {
  struct Run {
    uint16_t first, count;
  };
  std::vector<Run> runs;
  for (const auto& [u, code] : rep) {
    if (!runs.empty() && uint32_t(runs.back().first) + runs.back().count == u) ++runs.back().count;
    else runs.push_back({uint16_t(u), 1});
  }
  Bytes b(xlfont::kGlyphSetHeaderSize + runs.size() * xlfont::kGlyphRunSize + rep.size() * 4, 0);
  Put32(b, 0, uint32_t(b.size()));
  Put32(b, 4, 0);
  Put32(b, 8, uint32_t(rep.size()));
  Put32(b, 12, uint32_t(runs.size()));
  for (size_t i = 0; i < runs.size(); ++i) {
    Put16(b, xlfont::kGlyphSetHeaderSize + i * xlfont::kGlyphRunSize, runs[i].first);
    Put16(b, xlfont::kGlyphSetHeaderSize + i * xlfont::kGlyphRunSize + 2, runs[i].count);
  }
  size_t at = xlfont::kGlyphSetHeaderSize + runs.size() * xlfont::kGlyphRunSize;
  for (const auto& [u, code] : rep) {
    Put32(b, at, code);
    at += 4;
  }
  return b;
}

// ---- font metrics ------------------------------------------------------------------

struct Face {
  FT_Face face = nullptr;
  const TT_OS2* os2 = nullptr;
  const TT_HoriHeader* hhea = nullptr;
  const TT_Postscript* post = nullptr;
};

class Fonts {
 public:
  explicit Fonts(std::string dir) : dir_(std::move(dir)) {
    if (FT_Init_FreeType(&lib_)) Die("FreeType does not start");
  }
  ~Fonts() {
    for (auto& [n, f] : faces_) FT_Done_Face(f.face);
    FT_Done_FreeType(lib_);
  }
  const Face& Get(const std::string& file) {
    auto it = faces_.find(file);
    if (it != faces_.end()) return it->second;
    Face f;
    const std::string path = dir_ + "/" + file;
    if (FT_New_Face(lib_, path.c_str(), 0, &f.face)) Die("cannot load font " + path);
    f.os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f.face, FT_SFNT_OS2));
    f.hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(f.face, FT_SFNT_HHEA));
    f.post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(f.face, FT_SFNT_POST));
    if (!f.os2 || !f.hhea || !f.post) Die(path + " lacks its OS/2, hhea or post table");
    return faces_[file] = f;
  }

 private:
  std::string dir_;
  FT_Library lib_ = nullptr;
  std::map<std::string, Face> faces_;
};

// Advance width in font units of the character a code of the family's
// character set stands for (the .notdef glyph when the font lacks it).
uint16_t Advance(const Face& f, uint32_t unicode) {
  const FT_UInt gid = unicode ? FT_Get_Char_Index(f.face, unicode) : 0;
  FT_Fixed adv = 0;
  if (FT_Get_Advance(f.face, gid, FT_LOAD_NO_SCALE, &adv)) Die("no advance for a glyph");
  return uint16_t(adv);
}

uint32_t CodeToUnicode(int charset, int code, Decoder& cp1252) {
  if (charset == 128) {
    if (code >= 0x20 && code <= 0x7E) return uint32_t(code);
    if (code >= 0xA1 && code <= 0xDF) return uint32_t(0xFF61 + code - 0xA1);
    return 0;
  }
  if (charset == 2) return uint32_t(code);  // symbol codes: the sample font's Latin-1 glyphs
  const uint8_t b = uint8_t(code);
  return cp1252.Decode(&b, 1);
}

std::u16string Utf16(const std::string& ascii, bool symbol) {
  std::u16string s;
  for (unsigned char c : ascii) s.push_back(char16_t(symbol ? 0xF000 | c : c));
  return s;
}

struct MemberInfo {
  const Family* family;
  int index;  // 0 regular, 1 bold, 2 italic, 3 bold italic
  const Face* face;
};

Bytes FontResource(const MemberInfo& m, Decoder& cp1252) {
  const Family& fam = *m.family;
  const Face& f = *m.face;
  const bool bold = m.index == 1 || m.index == 3, italic = m.index >= 2;
  const bool symbol = fam.charset == 2;
  const int first = 0x20, last = fam.charset == 128 ? 0xDF : 0xFF;

  static const char* const styles[4] = {"Regular", "Bold", "Italic", "Bold Italic"};
  const std::u16string family = Utf16(fam.name, symbol);
  const std::u16string style = Utf16(styles[m.index], symbol);
  const std::u16string face = Utf16(m.index == 0 ? fam.name : fam.name + " " + styles[m.index], symbol);
  const std::u16string unique = Utf16("Sample " + m.family->members[size_t(m.index)].pclName, symbol);

  std::vector<uint16_t> widths;
  for (int c = first; c <= last; ++c) widths.push_back(Advance(f, CodeToUnicode(fam.charset, c, cp1252)));
  const uint16_t defaultWidth = widths[0];  // the default character is the space
  widths.push_back(defaultWidth);           // readers take one entry beyond the last character
  uint16_t maxWidth = 0;
  for (uint16_t w : widths) maxWidth = std::max(maxWidth, w);

  xlfont::IfiMetrics ifi;
  std::memset(&ifi, 0, sizeof(ifi));
  size_t strings = sizeof(ifi);
  auto place = [&](const std::u16string& s) {
    const size_t at = strings;
    strings += (s.size() + 1) * 2;
    return int32_t(at);
  };
  ifi.dpwszFamilyName = place(family);
  ifi.dpwszStyleName = place(style);
  ifi.dpwszFaceName = place(face);
  ifi.dpwszUniqueName = place(unique);
  ifi.cjThis = uint32_t((strings + 3) & ~size_t(3));
  ifi.lItalicAngle = int32_t(std::lround(double(f.post->italicAngle) / 65536.0 * 10.0));
  ifi.jWinCharSet = uint8_t(fam.charset);
  ifi.jWinPitchAndFamily = uint8_t(fam.familyBits | (fam.fixed ? xlfont::kFixedPitch : xlfont::kVariablePitch));
  ifi.usWinWeight = bold ? std::max<uint16_t>(700, f.os2->usWeightClass) : f.os2->usWeightClass;
  ifi.fsSelection = uint16_t((bold ? xlfont::kSelBold : 0) | (italic ? xlfont::kSelItalic : 0));
  if (!bold && !italic) ifi.fsSelection = xlfont::kSelRegular;
  ifi.fsType = 2;
  ifi.fwdUnitsPerEm = Clamp16(f.face->units_per_EM);
  ifi.fwdLowestPPEm = Clamp16(8);
  ifi.fwdWinAscender = Clamp16(f.os2->usWinAscent);
  ifi.fwdWinDescender = Clamp16(f.os2->usWinDescent);
  ifi.fwdMacAscender = Clamp16(f.hhea->Ascender);
  ifi.fwdMacDescender = Clamp16(f.hhea->Descender);
  ifi.fwdMacLineGap = Clamp16(f.hhea->Line_Gap);
  ifi.fwdTypoAscender = Clamp16(f.os2->sTypoAscender);
  ifi.fwdTypoDescender = Clamp16(f.os2->sTypoDescender);
  ifi.fwdTypoLineGap = Clamp16(f.os2->sTypoLineGap);
  ifi.fwdAveCharWidth = fam.fixed ? Clamp16(widths[0]) : Clamp16(f.os2->xAvgCharWidth);
  ifi.fwdMaxCharInc = Clamp16(maxWidth);
  ifi.fwdCapHeight = Clamp16(f.os2->sCapHeight);
  ifi.fwdXHeight = Clamp16(f.os2->sxHeight);
  ifi.fwdSubscriptXSize = Clamp16(f.os2->ySubscriptXSize);
  ifi.fwdSubscriptYSize = Clamp16(f.os2->ySubscriptYSize);
  ifi.fwdSubscriptXOffset = Clamp16(f.os2->ySubscriptXOffset);
  ifi.fwdSubscriptYOffset = Clamp16(f.os2->ySubscriptYOffset);
  ifi.fwdSuperscriptXSize = Clamp16(f.os2->ySuperscriptXSize);
  ifi.fwdSuperscriptYSize = Clamp16(f.os2->ySuperscriptYSize);
  ifi.fwdSuperscriptXOffset = Clamp16(f.os2->ySuperscriptXOffset);
  ifi.fwdSuperscriptYOffset = Clamp16(f.os2->ySuperscriptYOffset);
  ifi.fwdUnderscoreSize = Clamp16(f.face->underline_thickness);
  ifi.fwdUnderscorePosition = Clamp16(f.face->underline_position);
  ifi.fwdStrikeoutSize = Clamp16(f.os2->yStrikeoutSize);
  ifi.fwdStrikeoutPosition = Clamp16(f.os2->yStrikeoutPosition);
  ifi.chFirstChar = uint8_t(first);
  ifi.chLastChar = uint8_t(last);
  ifi.chDefaultChar = 0x20;
  ifi.chBreakChar = 0x20;
  ifi.wcFirstChar = char16_t(CodeToUnicode(fam.charset, first, cp1252));
  ifi.wcLastChar = char16_t(CodeToUnicode(fam.charset, last, cp1252));
  ifi.wcDefaultChar = 0x20;
  ifi.wcBreakChar = 0x20;
  ifi.ptlBaseline = {1, 0};
  ifi.ptlAspect = {600, 600};
  ifi.ptlCaret = {italic ? int32_t(std::lround(-std::tan(double(f.post->italicAngle) / 65536.0 * M_PI / 180.0) * 1000.0)) : 0,
                  italic ? 1000 : 1};
  ifi.rclFontBox = {int32_t(f.face->bbox.xMin), int32_t(f.face->bbox.yMax), int32_t(f.face->bbox.xMax),
                    int32_t(f.face->bbox.yMin)};
  std::memcpy(ifi.achVendId, f.os2->achVendID, 4);
  std::memcpy(ifi.panose, f.os2->panose, 10);

  Bytes b(sizeof(xlfont::FontResourceHeader), 0);
  const size_t ifiAt = b.size();
  b.resize(b.size() + ifi.cjThis, 0);
  std::memcpy(&b[ifiAt], &ifi, sizeof(ifi));
  auto putText = [&](int32_t at, const std::u16string& s) {
    for (size_t i = 0; i < s.size(); ++i) Put16(b, ifiAt + size_t(at) + 2 * i, uint16_t(s[i]));
  };
  putText(ifi.dpwszFamilyName, family);
  putText(ifi.dpwszStyleName, style);
  putText(ifi.dpwszFaceName, face);
  putText(ifi.dpwszUniqueName, unique);
  Align4(b);
  size_t widthAt = 0;
  if (!fam.fixed) {
    widthAt = b.size();
    for (uint16_t w : widths) {
      b.push_back(uint8_t(w));
      b.push_back(uint8_t(w >> 8));
    }
    Align4(b);
  }
  const size_t nameAt = b.size();
  b.resize(b.size() + xlfont::kNameBlockSize, 0);
  const std::string& pcl = fam.members[size_t(m.index)].pclName;
  Put32(b, nameAt, uint32_t(xlfont::kNameBlockSize));
  Put16(b, nameAt + xlfont::kNameBlockLengthOffset, uint16_t(pcl.size()));
  std::memcpy(&b[nameAt + xlfont::kNameBlockNameOffset], pcl.data(), pcl.size());

  Put32(b, 0, uint32_t(b.size()));
  Put32(b, 8, uint32_t(ifiAt));
  Put32(b, 12, uint32_t(nameAt));
  Put32(b, 20, uint32_t(widthAt));
  return b;
}

// Printer font metrics at 12 points and 600 dpi.
Bytes PrinterMetrics(const MemberInfo& m) {
  const Family& fam = *m.family;
  const Face& f = *m.face;
  const bool bold = m.index == 1 || m.index == 3, italic = m.index >= 2;
  const double pixHeight = 100.0;
  const double scale = pixHeight / f.face->units_per_EM;
  auto px = [&](double units) { return uint16_t(std::lround(units * scale)); };
  const std::string device = "PCL XL";
  Bytes b(xlfont::kPfmHeaderSize, 0);
  Put16(b, xlfont::kPfmType, 0x0080);
  Put16(b, xlfont::kPfmPoints, 12);
  Put16(b, xlfont::kPfmVertRes, 600);
  Put16(b, xlfont::kPfmHorizRes, 600);
  Put16(b, xlfont::kPfmAscent, px(f.os2->usWinAscent));
  Put16(b, xlfont::kPfmInternalLeading,
        px(std::max(0, int(f.os2->usWinAscent) + int(f.os2->usWinDescent) - int(f.face->units_per_EM))));
  Put16(b, xlfont::kPfmExternalLeading, 0);
  Put8(b, xlfont::kPfmItalic, italic ? 1 : 0);
  Put8(b, xlfont::kPfmUnderline, 0);
  Put8(b, xlfont::kPfmStrikeOut, 0);
  Put16(b, xlfont::kPfmWeight, bold ? 700 : 400);
  Put8(b, xlfont::kPfmCharSet, uint8_t(fam.charset));
  Put16(b, xlfont::kPfmPixWidth, fam.fixed ? px(f.face->max_advance_width) : 0);
  Put16(b, xlfont::kPfmPixHeight, uint16_t(pixHeight));
  // In the PFM header bit 0 of the pitch byte marks a variable pitch.
  Put8(b, xlfont::kPfmPitchAndFamily, uint8_t(fam.familyBits | (fam.fixed ? 0 : 1)));
  Put16(b, xlfont::kPfmAvgWidth, px(f.os2->xAvgCharWidth));
  Put16(b, xlfont::kPfmMaxWidth, px(f.face->max_advance_width));
  Put8(b, xlfont::kPfmFirstChar, 0x20);
  Put8(b, xlfont::kPfmLastChar, fam.charset == 128 ? 0xDF : 0xFF);
  Put8(b, xlfont::kPfmDefaultChar, 0);
  Put8(b, xlfont::kPfmBreakChar, 0);
  Put16(b, xlfont::kPfmWidthBytes, 0);
  Put32(b, xlfont::kPfmDevice, uint32_t(b.size()));
  b.insert(b.end(), device.begin(), device.end());
  b.push_back(0);
  Put32(b, xlfont::kPfmFace, uint32_t(b.size()));
  b.insert(b.end(), fam.name.begin(), fam.name.end());
  b.push_back(0);
  Align4(b);
  return b;
}

struct Res {
  uint16_t type, id;
  std::string file;
  Bytes data;
};

void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  if (!out) Die("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: xlfontgen FAMILIES.txt FONTDIR OUTDIR\n");
    return 2;
  }
  const auto families = ParseFamilies(argv[1]);
  Fonts fonts(argv[2]);
  Decoder cp1252("CP1252");

  std::vector<Res> res;
  for (const Family& fam : families)
    for (int i = 0; i < 4; ++i) {
      const int id = (fam.number - 1) * 4 + i + 1;
      const MemberInfo m{&fam, i, &fonts.Get(fam.members[size_t(i)].file)};
      res.push_back({xlfont::kTypePrinterMetrics, uint16_t(id), "pfm_" + std::to_string(id) + ".bin", PrinterMetrics(m)});
      res.push_back({xlfont::kTypeFontResource, uint16_t(id), "xlf_" + std::to_string(id) + ".bin", FontResource(m, cp1252)});
    }
  const auto rep = Cp932Repertoire();
  Bytes glyphs = GlyphSet(rep);
  uint32_t runs;
  std::memcpy(&runs, &glyphs[12], 4);
  if (rep.size() != size_t(xlfont::kRepertoireGlyphs) || runs != uint32_t(xlfont::kRepertoireRuns))
    Die("the code page 932 repertoire has " + std::to_string(rep.size()) + " characters in " + std::to_string(runs) +
        " runs, expected 7484 in 4247");
  res.push_back({xlfont::kTypeGlyphSet, 1, "glyphset_1.bin", std::move(glyphs)});

  // The resource files, then the script that names them (renamed into
  // place last, so a complete script always has its files).
  const std::string outdir = argv[3];
  for (const Res& r : res) WriteFile(outdir + "/" + r.file, r.data);
  const std::string script = outdir + "/xlfonts.rc";
  const std::string tmp = script + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << "# Generated by xlfontgen from data/fonts/xlfonts.txt and the DejaVu fonts:\n"
           "# sample resident-font data. Do not edit.\n"
           "language " << xlfont::kResourceLanguage << "\n";
    for (const Res& r : res) out << "resource " << r.type << " " << r.id << " \"" << r.file << "\"\n";
    if (!out) Die("cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), script.c_str()) != 0) Die("cannot rename " + tmp);
  return 0;
}
