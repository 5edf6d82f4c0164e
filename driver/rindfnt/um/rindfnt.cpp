// ZEMRAS_F: the PCL XL font resource library. Carries the font resources of
// the printer's resident fonts and lists their families for the settings
// user interface, filtered by the model data's "XLUserDeviceFont" table.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "plat/kernel.h"
#include "plat/resource.h"
#include "plat/types.h"
#include "xl_font_exports.h"
#include "xlfont_format.h"

// One listed family.
#pragma pack(push, 1)
struct XLFontEntry {
  WORD family;   // 1-based family number (its regular member is resource 4n - 3)
  BYTE name[64]; // UTF-16 family name (kind 0) or 8-bit face name (other kinds)
  WORD charSet;
};
#pragma pack(pop)
static_assert(sizeof(XLFontEntry) == 68);
static_assert(offsetof(XLFontEntry, name) == 2);
static_assert(offsetof(XLFontEntry, charSet) == 66);

// One entry of the model data's "XLUserDeviceFont" table.
#pragma pack(push, 1)
struct XLUserDeviceFontEntry {
  char name[32];  // 8-bit, zero-padded (not always terminated)
  DWORD flag;     // 0: the family is not listed
};
#pragma pack(pop)
static_assert(sizeof(XLUserDeviceFontEntry) == 36);


namespace {

// ---- resources of this module ------------------------------------------------------

// This library's module handle, kept at process attach. A library mapped
// without the module loader (no attach call) finds its handle by address.
HMODULE g_module = nullptr;

HMODULE OwnModule() {
  if (g_module) return g_module;
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&InitXLFontData), &self))
    return nullptr;
  return self;
}

// Finds, loads and locks a resource of this module (language 1033); null
// when there is none.
const BYTE* LoadOwnResource(WORD type, WORD id, DWORD* size) {
  const HMODULE self = OwnModule();
  if (!self) return nullptr;
  HRSRC res = FindResourceExW(self, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(id), xlfont::kResourceLanguage);
  if (!res) return nullptr;
  HGLOBAL data = LoadResource(self, res);
  const BYTE* p = data ? static_cast<const BYTE*>(LockResource(data)) : nullptr;
  if (!p) return nullptr;
  *size = SizeofResource(self, res);
  return p;
}

DWORD ReadU32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }
WORD ReadU16(const BYTE* p) { return WORD(p[0] | p[1] << 8); }

// ---- model data (this library's own reader: by 8-bit path, whole file) -------------

constexpr size_t kTableHeaderSize = 52;
constexpr size_t kMaxModelFile = 64u << 20;

struct ModelDataFile {
  std::vector<BYTE> image;

  bool Open(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(h, &size) && size.QuadPart >= 8 && uint64_t(size.QuadPart) <= kMaxModelFile;
    if (ok) {
      image.resize(size_t(size.QuadPart));
      DWORD read = 0;
      ok = ReadFile(h, image.data(), DWORD(image.size()), &read, nullptr) && read == image.size();
    }
    CloseHandle(h);
    if (!ok) image.clear();
    return ok;
  }
  bool Has(size_t offset, size_t n) const { return offset <= image.size() && n <= image.size() - offset; }
  bool U32(size_t offset, DWORD* v) const {
    if (!Has(offset, 4)) return false;
    *v = ReadU32(&image[offset]);
    return true;
  }
};

bool NamesEqualNoCase(const char* a, size_t alen, const char* b, size_t blen) {
  if (alen != blen) return false;
  for (size_t i = 0; i < alen; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Offset of the table header named `name`, or 0. The chain starts at 8 and
// ends at the file header's end-of-chain value; a link that does not move
// forward ends it too, so a damaged chain cannot loop.
size_t FindModelTable(const ModelDataFile& f, const char* name) {
  DWORD end = 0;
  if (!f.U32(4, &end)) return 0;
  size_t offset = 8;
  while (offset < end && f.Has(offset, kTableHeaderSize)) {
    const char* tname = reinterpret_cast<const char*>(&f.image[offset]);
    if (NamesEqualNoCase(tname, strnlen(tname, 32), name, std::strlen(name))) return offset;
    DWORD next = 0;
    f.U32(offset + 48, &next);
    if (next <= offset) break;
    offset = next;
  }
  return 0;
}

// ---- library state -------------------------------------------------------------------

struct Library {
  std::mutex lock;
  bool filterLoaded = false;
  std::vector<XLUserDeviceFontEntry> filter;
  std::vector<XLFontEntry> entries;
};

Library& State() {
  static Library lib;
  return lib;
}

// The module's 8-bit path up to and with its last backslash.
std::string OwnDirectory() {
  char path[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(OwnModule(), path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  const std::string p(path, n);
  const size_t cut = p.find_last_of('\\');
  return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}

// Reads the filter list from ZEMRAS_D.WRB beside the library. A missing
// table leaves the list empty (every family is listed); entries whose offset
// lies outside the file are treated as absent.
bool LoadFilterList(Library& lib) {
  const std::string dir = OwnDirectory();
  if (dir.empty()) return false;
  ModelDataFile f;
  if (!f.Open(dir + "ZEMRAS_D.WRB")) return false;
  lib.filter.clear();
  const size_t table = FindModelTable(f, "XLUserDeviceFont");
  if (table != 0) {
    DWORD count = 0, order = 0;
    if (f.U32(table + kTableHeaderSize, &count) && f.U32(table + kTableHeaderSize + 8, &order) &&
        f.Has(order, size_t(count) * 4)) {
      lib.filter.reserve(count);
      for (DWORD i = 0; i < count; ++i) {
        DWORD at = 0;
        f.U32(order + 4 * size_t(i), &at);
        if (!f.Has(at, sizeof(XLUserDeviceFontEntry))) continue;
        XLUserDeviceFontEntry e;
        std::memcpy(&e, &f.image[at], sizeof(e));
        lib.filter.push_back(e);
      }
    }
  }
  lib.filterLoaded = true;
  return true;
}

// True when the family of this 8-bit name is to be listed: the first filter
// entry with the same name (without regard to case) decides.
bool IsListed(const Library& lib, const char* name) {
  const size_t len = strnlen(name, 32);
  for (const XLUserDeviceFontEntry& e : lib.filter)
    if (NamesEqualNoCase(e.name, strnlen(e.name, sizeof(e.name)), name, len)) return e.flag != 0;
  return true;
}

// UTF-16 family name to 8-bit text of the ANSI code page, cut to at most
// 31 bytes (never inside a double-byte character) and terminated.
void FamilyNameToAnsi(const char16_t* name, size_t units, char out[32]) {
  char buf[3 * 32 + 1] = {};
  const int n = units ? WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(name), int(units), buf,
                                            int(sizeof(buf) - 1), nullptr, nullptr)
                      : 0;
  size_t keep = 0;
  while (keep < size_t(n > 0 ? n : 0)) {
    const size_t step = IsDBCSLeadByte(BYTE(buf[keep])) ? 2 : 1;
    if (keep + step > 31) break;
    keep += step;
  }
  std::memset(out, 0, 32);
  std::memcpy(out, buf, keep);
}

int CountResources(WORD type) {
  int n = 0;
  DWORD size;
  while (n < 0xFFFF && LoadOwnResource(type, WORD(n + 1), &size)) ++n;
  return n;
}

// Entry of family n from its regular member's XLFontResource; false when
// the resource is damaged.
bool EntryFromFontResource(const BYTE* res, DWORD size, WORD n, XLFontEntry* e, char ansi[32]) {
  if (size < sizeof(xlfont::FontResourceHeader)) return false;
  const DWORD ifi = ReadU32(res + 8);
  if (ifi > size || size - ifi < sizeof(xlfont::IfiMetrics)) return false;
  xlfont::IfiMetrics m;
  std::memcpy(&m, res + ifi, sizeof(m));
  const size_t limit = std::min<size_t>(m.cjThis, size - ifi);
  if (m.dpwszFamilyName < 0 || size_t(m.dpwszFamilyName) >= limit) return false;
  char16_t name[32];
  size_t units = 0;
  for (size_t at = size_t(m.dpwszFamilyName); units < 32 && at + 2 <= limit; at += 2) {
    char16_t c = char16_t(ReadU16(res + ifi + at));
    if (c == 0) break;
    if (m.jWinCharSet == 2) c = char16_t(c & 0x0FFF);  // symbol fonts: mask to 12 bits
    name[units++] = c;
  }
  std::memset(e, 0, sizeof(*e));
  e->family = n;
  std::memcpy(e->name, name, units * 2);
  e->charSet = m.jWinCharSet;
  FamilyNameToAnsi(name, units, ansi);
  return true;
}

// Entry of family n from its regular member's printer font metrics.
bool EntryFromPrinterMetrics(const BYTE* res, DWORD size, WORD n, XLFontEntry* e, char face[32]) {
  if (size < xlfont::kPfmHeaderSize) return false;
  const DWORD at = ReadU32(res + xlfont::kPfmFace);
  if (at >= size) return false;
  size_t len = 0;
  while (len < 32 && at + len < size && res[at + len] != 0) ++len;
  std::memset(e, 0, sizeof(*e));
  e->family = n;
  std::memcpy(e->name, res + at, len);
  e->charSet = res[xlfont::kPfmCharSet];
  // The filter compares the first 31 bytes of the face name.
  std::memset(face, 0, 32);
  std::memcpy(face, res + at, std::min<size_t>(len, 31));
  return true;
}

}  // namespace

// Library entry: keeps the module handle at process attach.
ZEMRA_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  return TRUE;
}

ZEMRA_EXPORT BOOL InitXLFontData(int kind) {
  Library& lib = State();
  std::lock_guard<std::mutex> guard(lib.lock);
  if (!lib.filterLoaded && !LoadFilterList(lib)) {
    lib.entries.clear();
    return FALSE;
  }
  const WORD type = kind == 0 ? xlfont::kTypeFontResource : xlfont::kTypePrinterMetrics;
  const int resources = CountResources(type);
  const size_t capacity = size_t(resources + 1) / 4;
  std::vector<XLFontEntry> list;
  list.reserve(capacity);
  for (int n = 1; list.size() < capacity; ++n) {
    DWORD size = 0;
    const BYTE* res = LoadOwnResource(type, WORD(4 * n - 3), &size);
    if (!res) break;
    XLFontEntry e;
    char name8[32];
    const bool ok = kind == 0 ? EntryFromFontResource(res, size, WORD(n), &e, name8)
                              : EntryFromPrinterMetrics(res, size, WORD(n), &e, name8);
    if (!ok) {
      lib.entries.clear();
      return FALSE;
    }
    if (IsListed(lib, name8)) list.push_back(e);
  }
  lib.entries = std::move(list);
  return TRUE;
}

ZEMRA_EXPORT void TermXLFontData() {
  Library& lib = State();
  std::lock_guard<std::mutex> guard(lib.lock);
  lib.filter.clear();
  lib.filterLoaded = false;
  lib.entries.clear();
}

ZEMRA_EXPORT WORD GetXLFontCount() {
  Library& lib = State();
  std::lock_guard<std::mutex> guard(lib.lock);
  return WORD(lib.entries.size());
}

ZEMRA_EXPORT BOOL GetXLFontData(WORD index, WORD* family, LPVOID name, WORD length, WORD* charSet) {
  Library& lib = State();
  std::lock_guard<std::mutex> guard(lib.lock);
  if (index >= lib.entries.size()) return FALSE;
  const XLFontEntry& e = lib.entries[index];
  if (family) *family = e.family;
  if (name && length != 0) std::memcpy(name, e.name, std::min<size_t>(length, sizeof(e.name)));
  if (charSet) *charSet = e.charSet;
  return TRUE;
}
