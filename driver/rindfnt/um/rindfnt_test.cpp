// Tests of the font resource library: the generated resources (layouts,
// names, the Shift-JIS glyph set, widths against FreeType) and the four
// exports, loaded with LoadLibrary from a private copy of ZEMRAS_F.DLL beside
// a model data file compiled by wrbc.
#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "plat/types.h"
#include "xlfont_format.h"
#include "plat/kernel.h"
#include "plat/resource.h"

namespace fs = std::filesystem;

namespace {

// The bytes stay inside the mapped module, which Find never unloads, so a Resource owns nothing
// and can be kept for the whole test run.
struct Resource {
  const unsigned char* data;
  uint32_t size;
};

// A resource of the package's ZEMRAS_F.DLL, read through the platform's
// resource functions as its other readers do; null when there is none.
const Resource* Find(uint16_t type, uint16_t id) {
  // Loaded once, on the first call. If that load fails the handle stays null, and every later call
  // returns null as well.
  static const HMODULE m = LoadLibraryA((std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAS_F.DLL").c_str());
  // Map nodes do not move when others are added, so a pointer returned for one id stays valid
  // while tests look up more.
  static std::map<std::pair<uint16_t, uint16_t>, Resource> cache;
  if (!m) return nullptr;
  const auto key = std::make_pair(type, id);
  auto it = cache.find(key);
  if (it != cache.end()) return &it->second;
  HRSRC res = FindResourceExW(m, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(id), 1033);
  if (!res) return nullptr;
  const Resource r{static_cast<const unsigned char*>(LockResource(LoadResource(m, res))), SizeofResource(m, res)};
  if (!r.data) return nullptr;
  // Only a resource that was found enters the cache; a missing id is looked up again on each call.
  return &(cache[key] = r);
}

// Reads byte by byte, so the value may sit at an odd address. Each byte is widened before its
// shift, so the top byte cannot run into the sign bit of an int.
uint32_t U32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// Follows the offset stored at byte 8 of the resource header. Copying gives an aligned structure
// wherever the resource places it; the caller must pass a resource that exists.
xlfont::IfiMetrics Ifi(const Resource* r) {
  xlfont::IfiMetrics m;
  std::memcpy(&m, r->data + U32(r->data + 8), sizeof(m));
  return m;
}

// The offset counts from the start of the metrics structure, not of the resource. The text runs up
// to its zero unit and is returned unmasked, so symbol font names keep their high bits.
std::u16string IfiText(const Resource* r, int32_t offset) {
  const unsigned char* p = r->data + U32(r->data + 8) + offset;
  std::u16string s;
  for (; U16(p) != 0; p += 2) s.push_back(char16_t(U16(p)));
  return s;
}

// The name has no terminator, so the length at byte 4 bounds it. It starts at byte 6, so character
// 17 is the bold marker at byte 23 and character 18 the italic marker at byte 24.
std::string PclName(const Resource* r) {
  const unsigned char* block = r->data + U32(r->data + 12);
  return std::string(reinterpret_cast<const char*>(block + 6), U16(block + 4));
}

struct FamilyRow {
  const char* name;
  int charset;
};
// Order matters: row n - 1 describes family n, whose members are resources 4n - 3 to 4n. Arial in
// row 4 is family 5, so its resources are 17 to 20.
const FamilyRow kFamilies[32] = {
    {"ITC AvantGarde Book", 0}, {"Albertus Extra", 0},    {"Albertus Medium", 0},   {"Antique Olive", 0},
    {"Arial", 0},               {"ITC Bookman Light", 0}, {"Clarendon Condensed", 0}, {"CG Omega", 0},
    {"CG Times", 0},            {"Coronet", 0},           {"Courier", 0},           {"Courier PS", 0},
    {"Garamond", 0},            {"Helvetica", 0},         {"Helvetica Narrow", 0},  {"Letter Gothic", 0},
    {"Marigold", 0},            {"New Century Schoolbook", 0}, {"Palatino", 0},     {"Symbol", 2},
    {"Symbol PS", 2},           {"Times", 0},             {"Times New Roman", 0},   {"Univers", 0},
    {"Univers Condensed", 0},   {"Wingdings", 2},         {"ITC Zapf Chancery", 0}, {"ITC Zapf Dingbats", 2},
    {"HGGothic-Bold", 128},     {"HGPGothic-Bold", 128},  {"HGMincho-Light", 128},  {"HGPMincho-Light", 128},
};

// Widens each char by value, which is right only for ASCII text such as the names in kFamilies.
std::u16string Wide(const char* s) { return std::u16string(s, s + std::strlen(s)); }

// ---- the resources ------------------------------------------------------------------

TEST(XLFontResources, EveryFontHasBothMetricResources) {
  // 32 families of four members give 128 ids. The library counts ids upward until the first gap,
  // so a hole here would shorten its list.
  for (uint16_t id = 1; id <= 128; ++id) {
    ASSERT_NE(Find(258, id), nullptr) << id;
    ASSERT_NE(Find(259, id), nullptr) << id;
  }
  // The missing id 129 is what ends the library's count: 128 resources give a capacity of (128 +
  // 1) / 4 = 32 families.
  EXPECT_EQ(Find(258, 129), nullptr);
  EXPECT_EQ(Find(259, 129), nullptr);
  EXPECT_EQ(Find(259, 0), nullptr);
  ASSERT_NE(Find(260, 1), nullptr);
  EXPECT_EQ(Find(260, 2), nullptr);
}

TEST(XLFontResources, FontResourceLayoutAndNames) {
  for (uint16_t id = 1; id <= 128; ++id) {
    SCOPED_TRACE(id);
    const auto* r = Find(259, id);
    // The fixed header takes 24 bytes; it must be present before the offsets at bytes 8, 12 and 20
    // mean anything.
    ASSERT_GE(r->size, 24u);
    EXPECT_EQ(U32(r->data), r->size);
    const uint32_t ifiAt = U32(r->data + 8), nameAt = U32(r->data + 12), widthAt = U32(r->data + 20);
    const xlfont::IfiMetrics m = Ifi(r);
    ASSERT_LE(ifiAt + m.cjThis, r->size);
    // The texts follow the structure and are counted in cjThis, so it may exceed the structure's
    // own size.
    EXPECT_GE(m.cjThis, sizeof(xlfont::IfiMetrics));
    // The name block: length 16, 18 or 19; markers at bytes 23 and 24.
    ASSERT_NE(nameAt, 0u);
    // 25 bytes reach just past the italic marker at byte 24, the last byte of the block read
    // below.
    ASSERT_LE(nameAt + 25, r->size);
    const unsigned char* block = r->data + nameAt;
    const uint16_t len = U16(block + 4);
    // Position within the family: 0 regular, 1 bold, 2 italic, 3 bold italic. Id 8 gives 7 % 4 =
    // 3.
    const int member = (id - 1) % 4;
    ASSERT_TRUE(len == 16 || len == 18 || len == 19) << len;
    // Checked in one direction only: a bold member whose name carries no marker is also valid, as
    // the marker stands for simulated bold.
    if (block[23] == 'B') {
      EXPECT_TRUE(member == 1 || member == 3) << PclName(r);
    }
    if (block[24] == 'I') {
      EXPECT_TRUE(member == 2 || member == 3) << PclName(r);
    }
    // Width table: proportional fonts only, one entry beyond the last character.
    const bool fixed = (m.jWinPitchAndFamily & 0x0F) == 1;
    if (fixed) {
      EXPECT_EQ(widthAt, 0u);
    } else {
      ASSERT_NE(widthAt, 0u);
      // Entries are two bytes each. Characters 0x20 to 0xFF, for example, would need 255 - 32 + 2
      // = 225 entries, or 450 bytes.
      EXPECT_LE(widthAt + (m.chLastChar - m.chFirstChar + 2) * 2u, r->size);
    }
    EXPECT_GT(m.fwdUnitsPerEm, 0);
    EXPECT_GT(m.rclFontBox.top, m.rclFontBox.bottom);
  }
  // The samples cover the three lengths: 16 without markers, 18 with 'B' as the last character,
  // and 19 with 'I' last. In the 19-character form a blank holds the bold place when only italic
  // is simulated.
  EXPECT_EQ(PclName(Find(259, 1)), "ITCAvantGard  Bk");
  EXPECT_EQ(PclName(Find(259, 8)), "Albertus      Xb BI");
  EXPECT_EQ(PclName(Find(259, 16)), "AntiqOlive    Bd BI");
  EXPECT_EQ(PclName(Find(259, 64)), "LetterGothic  It B");
  EXPECT_EQ(PclName(Find(259, 107)), "ZapfChanceryMdIt");
  EXPECT_EQ(PclName(Find(259, 127)), "HGPMinchoL        I");
  EXPECT_EQ(Find(259, 127)->data[U32(Find(259, 127)->data + 12) + 24], 'I');
}

TEST(XLFontResources, FamiliesAsListed) {
  for (int n = 1; n <= 32; ++n) {
    SCOPED_TRACE(n);
    for (int k = 0; k < 4; ++k) {
      const auto* r = Find(259, uint16_t(4 * n - 3 + k));
      const xlfont::IfiMetrics m = Ifi(r);
      // All four members must agree on character set and family name, because the library reads
      // only the regular member and lets it speak for the family.
      EXPECT_EQ(m.jWinCharSet, kFamilies[n - 1].charset);
      std::u16string fam = IfiText(r, m.dpwszFamilyName);
      if (m.jWinCharSet == 2)
        for (char16_t& c : fam) c = char16_t(c & 0x0FFF);
      EXPECT_EQ(fam, Wide(kFamilies[n - 1].name));
      const auto* pfm = Find(258, uint16_t(4 * n - 3 + k));
      // In the printer metrics the character set is byte 19, and bytes 39 to 42 hold the face
      // name's offset from the start of the resource. That name is 8-bit and needs no masking.
      EXPECT_EQ(pfm->data[19], kFamilies[n - 1].charset);
      EXPECT_STREQ(reinterpret_cast<const char*>(pfm->data + U32(pfm->data + 39)), kFamilies[n - 1].name);
    }
  }
  // Symbol fonts store their names in the symbol area (so masking matters).
  const auto* sym = Find(259, 77);
  // Resource 77 is 4 * 20 - 3, the regular member of family 20, Symbol. Its first unit is 0xF053,
  // which the 12-bit mask turns into 0x0053, 'S'.
  EXPECT_EQ(IfiText(sym, Ifi(sym).dpwszFamilyName)[0], char16_t(0xF000 | 'S'));
}

// Handle of a character in the glyph set, or -1.
int64_t GlyphHandle(char16_t c) {
  const auto* r = Find(260, 1);
  const uint32_t runs = U32(r->data + 12);
  // With 4247 runs the handles start at 16 + 4247 * 16 = 67968.
  size_t handle = 16 + size_t(runs) * 16;
  for (uint32_t i = 0; i < runs; ++i) {
    const unsigned char* run = r->data + 16 + size_t(i) * 16;
    const uint16_t first = U16(run), count = U16(run + 2);
    if (c >= first && c < first + count) return U32(r->data + handle + 4 * size_t(c - first));
    // Steps over this run's handles even though the character is not in it; otherwise later runs
    // would read the wrong ones.
    handle += 4 * size_t(count);
  }
  return -1;
}

TEST(XLFontResources, ShiftJisGlyphSet) {
  const auto* r = Find(260, 1);
  EXPECT_EQ(U32(r->data), r->size);
  EXPECT_EQ(U32(r->data + 8), 7484u);
  const uint32_t runs = U32(r->data + 12);
  EXPECT_EQ(runs, 4247u);
  uint32_t total = 0, next = 0;
  for (uint32_t i = 0; i < runs; ++i) {
    const unsigned char* run = r->data + 16 + size_t(i) * 16;
    // next is the first code after the previous run, so the strict comparison demands a gap of at
    // least one code. Runs that touched should have been a single run.
    ASSERT_GT(U16(run), next) << "runs ascend and do not touch";
    next = uint32_t(U16(run)) + U16(run + 2);
    total += U16(run + 2);
    EXPECT_EQ(U32(run + 8), 0u);
    EXPECT_EQ(U32(run + 12), 0u);
  }
  EXPECT_EQ(total, 7484u);
  // 16 + 4247 * 16 + 7484 * 4 = 97904 bytes, which leaves no room for anything after the handles.
  EXPECT_EQ(r->size, 16 + runs * 16 + total * 4);
  struct Case {
    char16_t c;
    int64_t handle;
  };
  // Handles are Shift-JIS codes, one byte or two. The pairs follow the Windows mapping: the wave
  // shape at 0x8160 belongs to 0xFF5E, so 0x301C has no glyph. The -1 rows probe control codes,
  // private use, a surrogate and other codes outside the set.
  const Case cases[] = {
      {0x0020, 0x20},   {0x007E, 0x7E},   {0xFF61, 0xA1},   {0xFF9F, 0xDF},   {0x3000, 0x8140},
      {0xFF5E, 0x8160}, {0x2170, 0xFA40}, {0x2160, 0x8754}, {0xFFE2, 0x81CA}, {0x4E00, 0x88EA},
      {0x001F, -1},     {0x007F, -1},     {0x0080, -1},     {0x00A0, -1},     {0x301C, -1},
      {0x2212, -1},     {0xE000, -1},     {0xE757, -1},     {0xF8F0, -1},     {0xD800, -1},
      {0xFFFF, -1},     {0x00A2, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(GlyphHandle(c.c), c.handle) << std::hex << int(c.c);
}

TEST(XLFontResources, WidthsAndGlyphsMatchFreeType) {
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  struct Case {
    uint16_t id;
    const char* file;
  };
  // The ids are the regular Arial (17), the bold CG Times (34) and the regular Courier (41), so
  // both proportional and fixed-pitch metrics are compared.
  for (const Case& c : {Case{17, "DejaVuSans.ttf"}, Case{34, "DejaVuSerif-Bold.ttf"}, Case{41, "DejaVuSansMono.ttf"}}) {
    SCOPED_TRACE(c.file);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, (std::string(ZEMRA_DEJAVU_DIR) + "/" + c.file).c_str(), 0, &face), 0);
    const auto* r = Find(259, c.id);
    const xlfont::IfiMetrics m = Ifi(r);
    EXPECT_EQ(m.fwdUnitsPerEm, face->units_per_EM);
    EXPECT_EQ(m.rclFontBox.top, face->bbox.yMax);
    EXPECT_EQ(m.rclFontBox.bottom, face->bbox.yMin);
    const uint32_t widthAt = U32(r->data + 20);
    for (int ch = 0x20; ch <= 0x7E; ++ch) {
      // Without scaling, FreeType returns advances in font units, the same unit as the stored
      // widths, so they can be compared exactly.
      FT_Fixed adv = 0;
      ASSERT_EQ(FT_Get_Advance(face, FT_Get_Char_Index(face, FT_ULong(ch)), FT_LOAD_NO_SCALE, &adv), 0);
      if (widthAt) {
        // The table starts at chFirstChar, not at code 0. If that is 0x20, 'A' (0x41) is entry 33,
        // at byte 66 of the table.
        EXPECT_EQ(U16(r->data + widthAt + 2 * (ch - m.chFirstChar)), adv) << char(ch);
      } else {
        EXPECT_EQ(m.fwdAveCharWidth, adv) << "fixed pitch: every advance is the average";
      }
    }
    // The advance of a rendered glyph at 12 points and 600 dpi equals the
    // stored width scaled to that size.
    ASSERT_EQ(FT_Set_Char_Size(face, 0, 12 * 64, 600, 600), 0);
    ASSERT_EQ(FT_Load_Char(face, 'W', FT_LOAD_RENDER | FT_LOAD_NO_HINTING), 0);
    EXPECT_GT(face->glyph->bitmap.width, 0u);
    const double stored = widthAt ? U16(r->data + widthAt + 2 * ('W' - m.chFirstChar)) : m.fwdAveCharWidth;
    // The advance is in 1/64 pixel, hence the division; the tolerance of one pixel allows for
    // rounding.
    EXPECT_NEAR(face->glyph->advance.x / 64.0, stored * 100.0 / m.fwdUnitsPerEm, 1.0);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
}

// ---- the exports ------------------------------------------------------------------

using InitFn = BOOL (*)(int);
using TermFn = void (*)();
using CountFn = WORD (*)();
using DataFn = BOOL (*)(WORD, WORD*, LPVOID, WORD, WORD*);

// A private folder holding a copy of the library and, when given, a model
// data file compiled from `model` by wrbc; the library loaded from there.
class FontLibrary {
 public:
  // The library looks for its model data beside its own module, so a private copy lets each test
  // choose that file. Only EXPECT checks are possible here, because the fatal ASSERT forms return
  // from the function and cannot be used in a constructor.
  explicit FontLibrary(const std::string& model, bool withModel = true) {
    // mkdtemp writes the final name into this buffer, so it must be a writable array.
    char tmpl[] = "/tmp/zemra-rindfnt-XXXXXX";
    dir_ = mkdtemp(tmpl);
    fs::copy_file(fs::path(ZEMRA_PACKAGE_DIR) / "ZEMRAS_F.DLL", dir_ / "ZEMRAS_F.DLL");
    if (withModel) {
      std::ofstream(dir_ / "model.txt") << model;
      const std::string cmd = std::string("'") + ZEMRA_TOOLS_DIR + "/wrbc' '" + (dir_ / "model.txt").string() + "' '" +
                              (dir_ / "ZEMRAS_D.WRB").string() + "'";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    handle_ = LoadLibraryA((dir_ / "ZEMRAS_F.DLL").c_str());
    EXPECT_NE(handle_, nullptr) << GetLastError();
    init = reinterpret_cast<InitFn>(GetProcAddress(handle_, "InitXLFontData"));
    term = reinterpret_cast<TermFn>(GetProcAddress(handle_, "TermXLFontData"));
    count = reinterpret_cast<CountFn>(GetProcAddress(handle_, "GetXLFontCount"));
    data = reinterpret_cast<DataFn>(GetProcAddress(handle_, "GetXLFontData"));
    EXPECT_TRUE(init && term && count && data);
  }
  // The order matters: term is code inside the library and must run before the unload, and the
  // folder goes last.
  ~FontLibrary() {
    if (handle_) {
      term();
      FreeLibrary(handle_);
    }
    fs::remove_all(dir_);
  }
  // Lets a test rewrite the model data after construction. That takes effect because the library
  // reads the file at its first init, not when it is loaded.
  fs::path Dir() const { return dir_; }
  // Meant for lists built with kind 0, whose names are UTF-16. A name of 32 units fills the field
  // without a terminator, so the scan is bounded; a bad index leaves the buffer zeroed and gives
  // an empty string.
  std::u16string Name(WORD index) {
    char16_t buf[32] = {};
    data(index, nullptr, buf, sizeof(buf), nullptr);
    size_t n = 0;
    while (n < 32 && buf[n]) ++n;
    return std::u16string(buf, n);
  }
  std::vector<WORD> Families() {
    std::vector<WORD> out;
    for (WORD i = 0; i < count(); ++i) {
      WORD f = 0;
      EXPECT_TRUE(data(i, &f, nullptr, 0, nullptr));
      out.push_back(f);
    }
    return out;
  }

  InitFn init = nullptr;
  TermFn term = nullptr;
  CountFn count = nullptr;
  DataFn data = nullptr;

 private:
  fs::path dir_;
  HMODULE handle_ = nullptr;
};

// A valid model file that has a table, but not the filter table; init succeeds with an empty
// filter.
const char kNoFilter[] = "file model\ntable Version\n  entry Ver_Basic wide \"6\"\nend\n";
// The first match decides, without regard to case: "ARIAL" with flag 0 hides Arial although a
// later "Arial" has flag 1. Whole names are compared, so "Symbol" leaves Symbol PS listed and
// "Times" does not touch Times New Roman.
const char kFilter[] =
    "file model\n"
    "table XLUserDeviceFont record 36 nohead\n"
    "  entry @0 str8[32] \"ARIAL\" @32 u32 0\n"
    "  entry @0 str8[32] \"courier\" @32 u32 0\n"
    "  entry @0 str8[32] \"Times\" @32 u32 1\n"
    "  entry @0 str8[32] \"Arial\" @32 u32 1\n"
    "  entry @0 str8[32] \"Symbol\" @32 u32 0\n"
    "end\n";

TEST(XLFontData, WithoutFilterTableEveryFamilyIsListed) {
  FontLibrary lib(kNoFilter);
  ASSERT_TRUE(lib.init(0));
  ASSERT_EQ(lib.count(), 32);
  for (WORD i = 0; i < 32; ++i) {
    WORD family = 0, charset = 0xFFFF;
    char16_t name[32];
    ASSERT_TRUE(lib.data(i, &family, name, sizeof(name), &charset));
    EXPECT_EQ(family, i + 1);
    EXPECT_EQ(charset, kFamilies[i].charset);
    EXPECT_EQ(lib.Name(i), Wide(kFamilies[i].name)) << "masked to 12 bits for the symbol families";
  }
}

TEST(XLFontData, FilterDropsFamiliesAndKeepsNumbers) {
  FontLibrary lib(kFilter);
  ASSERT_TRUE(lib.init(0));
  std::vector<WORD> expected;
  for (WORD n = 1; n <= 32; ++n)
    if (n != 5 && n != 11 && n != 20) expected.push_back(n);  // Arial, Courier, Symbol (masked name)
  // Families keep their resource numbers, so numbers and indexes drift apart: with Arial gone,
  // index 4 holds family 6. Symbol is dropped only if its name is masked before the filter sees
  // it.
  EXPECT_EQ(lib.Families(), expected);
  // Printer-metrics list: 8-bit face names, the same filter.
  ASSERT_TRUE(lib.init(1));
  // The second init replaces the list with one of the other kind, using the filter already in
  // memory.
  EXPECT_EQ(lib.Families(), expected);
  char face[64] = {};
  WORD charset = 0;
  ASSERT_TRUE(lib.data(0, nullptr, face, sizeof(face), &charset));
  EXPECT_STREQ(face, "ITC AvantGarde Book");
  // 32 families less three leave 29 entries, so this is index 28.
  ASSERT_TRUE(lib.data(WORD(expected.size() - 1), nullptr, face, sizeof(face), &charset));
  EXPECT_STREQ(face, "HGPMincho-Light");
  EXPECT_EQ(charset, 128);
}

TEST(XLFontData, CopiesAndBounds) {
  FontLibrary lib(kNoFilter);
  ASSERT_TRUE(lib.init(0));
  // A 10-byte buffer receives the first 10 bytes of the name, no terminator.
  unsigned char buf[16];
  std::memset(buf, 0xCC, sizeof(buf));
  ASSERT_TRUE(lib.data(17, nullptr, buf, 10, nullptr));  // family 18, "New Century Schoolbook"
  // Ten bytes hold five UTF-16 units.
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf), 5), u"New C");
  for (int i = 10; i < 16; ++i) EXPECT_EQ(buf[i], 0xCC);
  // A buffer longer than the field gets the 64 bytes and nothing more.
  unsigned char big[80];
  std::memset(big, 0xCC, sizeof(big));
  ASSERT_TRUE(lib.data(0, nullptr, big, sizeof(big), nullptr));
  for (size_t i = 64; i < sizeof(big); ++i) EXPECT_EQ(big[i], 0xCC);
  // An index at or above the count writes nothing.
  WORD family = 77, charset = 88;
  std::memset(buf, 0xCC, sizeof(buf));
  // 32 is the first index past the list and 0xFFFF the largest a WORD can hold; the preset values
  // show that no output is touched.
  EXPECT_FALSE(lib.data(32, &family, buf, sizeof(buf), &charset));
  EXPECT_FALSE(lib.data(0xFFFF, &family, buf, sizeof(buf), &charset));
  EXPECT_EQ(family, 77);
  EXPECT_EQ(charset, 88);
  EXPECT_EQ(buf[0], 0xCC);
  // Null outputs are skipped.
  EXPECT_TRUE(lib.data(3, nullptr, nullptr, 64, nullptr));
  // Term clears the list; Init builds it again.
  lib.term();
  EXPECT_EQ(lib.count(), 0);
  EXPECT_FALSE(lib.data(0, &family, nullptr, 0, nullptr));
  // Term also forgets the filter, so this init reads the model data file again.
  ASSERT_TRUE(lib.init(0));
  EXPECT_EQ(lib.count(), 32);
}

TEST(XLFontData, MissingOrDamagedModelData) {
  {
    FontLibrary lib("", /*withModel=*/false);
    // Unlike a missing table, a missing file makes init fail and leaves the list empty.
    EXPECT_FALSE(lib.init(0));
    EXPECT_EQ(lib.count(), 0);
  }
  {
    // A table whose entry count is far beyond the file counts as missing.
    FontLibrary lib(kFilter);
    const fs::path wrb = lib.Dir() / "ZEMRAS_D.WRB";
    std::string bytes;
    {
      std::ifstream in(wrb, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t at = bytes.find("XLUserDeviceFont");
    ASSERT_NE(at, std::string::npos);
    // The name opens the 52-byte table header and the entry count follows it. A count of
    // 0xFFFFFFFF would need an order list of almost 16 GiB, so the bounds check rejects it and the
    // filter stays empty.
    std::memset(&bytes[at + 52], 0xFF, 4);
    std::ofstream(wrb, std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_TRUE(lib.init(0));
    EXPECT_EQ(lib.count(), 32);
  }
  {
    // A table chain that points back to itself ends.
    FontLibrary lib(kFilter);
    const fs::path wrb = lib.Dir() / "ZEMRAS_D.WRB";
    std::string bytes;
    {
      std::ifstream in(wrb, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::memset(&bytes[8], 'x', 4);           // first table no longer matches
    // The first header starts at byte 8 and its link is at 48 within it. A link of 0 is not beyond
    // 8, so the search stops and reports no table.
    std::memset(&bytes[8 + 48], 0, 4);         // and its next link points backwards
    std::ofstream(wrb, std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_TRUE(lib.init(0));
    EXPECT_EQ(lib.count(), 32);
  }
  {
    // A truncated file cannot be opened.
    FontLibrary lib(kNoFilter);
    // Three bytes are fewer than the eight the reader requires, so init fails as it does for a
    // missing file.
    std::ofstream(lib.Dir() / "ZEMRAS_D.WRB", std::ios::binary | std::ios::trunc) << "abc";
    EXPECT_FALSE(lib.init(0));
  }
}

TEST(XLFontData, PackageCopyReadsTheFaxModel) {
  // Mapped without the module loader (no attach call): the library finds
  // its module by address.
  void* h = dlopen((std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAS_F.DLL").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto init = reinterpret_cast<InitFn>(dlsym(h, "InitXLFontData"));
  auto count = reinterpret_cast<CountFn>(dlsym(h, "GetXLFontCount"));
  auto term = reinterpret_cast<TermFn>(dlsym(h, "TermXLFontData"));
  // The model data is optional in the package. Without it the test still covers loading, symbol
  // lookup and a term call with no init before it.
  if (fs::exists(fs::path(ZEMRA_PACKAGE_DIR) / "ZEMRAS_D.WRB")) {
    ASSERT_TRUE(init(0));
    EXPECT_EQ(count(), 32);
  }
  term();
  dlclose(h);
}

}  // namespace
