/*
 * Keeps two process-wide values taken from the model data: the list of TrueType faces with their
 * device fonts, and the default recipient text. The list starts with built-in pairs, set during
 * static initialisation. A load puts those back first, then opens the font library, collects its
 * font names and numbers, and walks the model's table, keeping an item when its device font is
 * among those names. Readers get a reference or pointer to the shared storage, so a later load
 * changes what they see.
 */
#include "fax/font_substitution.h"

#include <strings.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "plat/exports.h"
#include "plat/kernel.h"
#include "xl_font_exports.h"

namespace {

// The font number is fixed here, so these pairs need no font library.
struct BuiltinPair {
  const char* trueType;
  const char* device;
  BYTE number;
};
// The Japanese faces are their names in code page 932.
constexpr BuiltinPair kBuiltin[] = {
    {"Arial", "Arial", 5},
    {"Courier New", "Courier", 11},
    {"Times New Roman", "Times New Roman", 23},
    {"Symbol", "Symbol", 20},
    {"Wingdings", "Wingdings", 26},
    {"\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e", "HGGothic-Bold", 29},
    {"\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e", "HGPGothic-Bold", 30},
    {"\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9", "HGMincho-Light", 31},
    {"\x82\x6c\x82\x72\x20\x82\x6f\x96\xbe\x92\xa9", "HGPMincho-Light", 32},
};

// Each item of the model's table carries a 64-byte record behind its
// 16-byte head: the face (bytes 0 to 31) and the device font (32 to 63).
constexpr DWORD kItemRecord = 16;

XLFontSubstitutionList g_list;
// Room for 32 characters and the terminating zero.
WCHAR g_recipientStandard[33];

void CopyName(CHAR (&dst)[32], const char* src, size_t n) {
  // The whole field is cleared first, so no bytes of an earlier name remain to disturb the check
  // value; a 32-byte name fills the field with no terminator.
  std::memset(dst, 0, sizeof dst);
  std::memcpy(dst, src, n < sizeof dst ? n : sizeof dst);
}

DWORD CheckValue(const CHAR (&face)[32]) {
  DWORD sum = 0;
  // Bytes count as 0 to 255, so 0x82 adds 130 whatever the sign of CHAR; "Arial" gives 65 + 114 +
  // 105 + 97 + 108 = 489.
  for (CHAR c : face) sum += BYTE(c);
  return sum;
}

void Keep(const char* face, size_t faceLen, const char* device, size_t deviceLen, BYTE number) {
  // No bound is checked here: the caller must make sure that count is below kXLFontSubstitutions.
  XLFontSubstitution& p = g_list.pairs[g_list.count++];
  CopyName(p.szTrueType, face, faceLen);
  CopyName(p.szDevice, device, deviceLen);
  p.byFontNumber = number;
  p.dwCheck = CheckValue(p.szTrueType);
}

// Frees the library on every way out of the loader, early returns included.
struct FontLibrary {
  HMODULE module = nullptr;
  ~FontLibrary() {
    if (module) FreeLibrary(module);
  }
};

// The font library beside this library: this library's path with its file
// name replaced.
HMODULE LoadBeside(HMODULE self, LPCWSTR file) {
  WCHAR path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::u16string full(path, n);
  const size_t cut = full.find_last_of(u"/\\");
  if (cut == std::u16string::npos) return nullptr;
  full = full.substr(0, cut + 1) + file;
  return LoadLibraryW(full.c_str());
}

// The built-in pairs hold from the start.
[[maybe_unused]] const bool g_builtIn = (ResetXLFontSubstitutionList(), true);

}  // namespace

const XLFontSubstitutionList& GetXLFontSubstitutionList() { return g_list; }

void ResetXLFontSubstitutionList() {
  // Clearing also sets count to 0, which is where Keep starts to fill.
  std::memset(&g_list, 0, sizeof g_list);
  for (const BuiltinPair& b : kBuiltin)
    Keep(b.trueType, std::strlen(b.trueType), b.device, std::strlen(b.device), b.number);
}

void LoadXLFontSubstitutionList(HMODULE self, ModelDataFile* f, LPCWSTR fontLibrary) {
  // Done before anything can fail, so each early return below leaves the built-in pairs in force.
  ResetXLFontSubstitutionList();
  if (!fontLibrary) return;
  FontLibrary lib;
  lib.module = LoadBeside(self, fontLibrary);
  if (!lib.module) return;
  auto init = GET_EXPORT(lib.module, InitXLFontData);
  auto count = GET_EXPORT(lib.module, GetXLFontCount);
  auto data = GET_EXPORT(lib.module, GetXLFontData);
  auto term = GET_EXPORT(lib.module, TermXLFontData);
  if (!init || !count || !data || !term || !init(0)) return;
  const WORD fonts = count();
  // From here on the font library works, and the built-in pairs give way even if the model has no
  // table; the list is then empty.
  std::memset(&g_list, 0, sizeof g_list);
  // The fonts' names in the system code page, read once.
  struct Font {
    char name[33];
    BYTE number;
  };
  std::vector<Font> names;
  for (WORD i = 0; i < fonts; ++i) {
    WORD number = 0;
    char16_t wide[33] = {};
    if (!data(i, &number, wide, 64, nullptr)) continue;
    Font font{};
    font.number = BYTE(number);
    // At most 32 bytes are written, and the 33rd is kept as terminator.
    WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(wide), -1, font.name, 32, nullptr, nullptr);
    font.name[32] = 0;
    names.push_back(font);
  }
  WalkModelTableChain(f, "XLFontSubList", [&](DWORD, DWORD offset, const ModelTableEntry&, LPCSTR) {
    // Returning false ends the walk, so items past the 27th pair are not read.
    if (g_list.count >= kXLFontSubstitutions) return false;
    char record[64] = {};
    if (!ReadModelDataRecord(f, offset + kItemRecord, sizeof record, record)) return true;
    const size_t faceLen = strnlen(record, 32), deviceLen = strnlen(record + 32, 32);
    const std::string device(record + 32, deviceLen);
    // Letter case is ignored in the match, but the pair keeps the model's spelling: COURIER is
    // stored as written, with the number of Courier.
    for (const Font& font : names)
      if (strcasecmp(font.name, device.c_str()) == 0) {
        Keep(record, faceLen, record + 32, deviceLen, font.number);
        break;
      }
    return true;
  });
  // Must run while the library is still loaded; lib frees it when the function returns.
  term();
}

void ReadFcsRecipientStandard(ModelDataFile* f) {
  bool first = true;
  WalkModelTableChain(f, "FcsRStandard", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    const bool all = ModelNameEquals(key, "FcsRAll");
    // The first item is taken provisionally and FcsRAll replaces it, wherever it stands. With no
    // item at all the earlier text stays, because clearing happens only here.
    if (first || all) {
      WCHAR text[kModelMaxText16 + 1] = {};
      std::memset(g_recipientStandard, 0, sizeof g_recipientStandard);
      if (e.dwValue16 && ReadModelDataWideString(f, e.dwValue16, text, kModelMaxText16 + 1))
        for (size_t i = 0; i < 32 && text[i]; ++i) g_recipientStandard[i] = text[i];
    }
    first = false;
    // Once FcsRAll has been taken, the walk stops, so later items cannot change the text.
    return !all;
  });
}

const WCHAR* GetFcsRecipientStandard() { return g_recipientStandard; }
