// Resources of loaded libraries. Each resource library exports
// `ZemraResourceBlob` (a pointer to the blob tools/rescomp built) and
// `ZemraResourceBlobSize`. The blob layout (little-endian):
//   header  "ZRES", u32 version (1), u32 entry count, u32 reserved
//   entries u32 type key, u32 name key, u16 language, u16 reserved,
//           u32 data offset, u32 data size        (20 bytes each)
//   keys    a key below 0x10000 is a number; with bit 31 set, the low bits
//           are the offset of a name: u16 length, then UTF-16 characters
//   data    each resource 4-byte aligned, in its Windows binary layout
#include "plat/resource.h"

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "core/text.h"
#include "gdi/images.h"
#include "plat/kernel.h"
#include "plat/user.h"
#if __has_include("kernel/modules.h")
#include "kernel/modules.h"
#define ZEMRA_HAVE_MODULES 1
#endif

namespace plat::res {
namespace {

constexpr size_t kHeader = 16;
constexpr size_t kEntry = 20;

struct Blob {
  const BYTE* data = nullptr;
  size_t size = 0;
};

void* DlHandle(HMODULE module) {
#ifdef ZEMRA_HAVE_MODULES
  return plat::ModuleDlHandle(module);
#else
  if (module) return reinterpret_cast<void*>(module);
  static void* self = dlopen(nullptr, RTLD_NOW);
  return self;
#endif
}

uint32_t U32(const BYTE* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t U16(const BYTE* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

bool GetBlob(HMODULE module, Blob* b) {
  void* h = DlHandle(module);
  if (!h) return false;
  auto* ptr = static_cast<const BYTE* const*>(dlsym(h, "ZemraResourceBlob"));
  auto* size = static_cast<const size_t*>(dlsym(h, "ZemraResourceBlobSize"));
  if (!ptr || !size || !*ptr) return false;
  b->data = *ptr;
  b->size = *size;
  if (b->size < kHeader || std::memcmp(b->data, "ZRES", 4) != 0 || U32(b->data + 4) != 1) return false;
  uint32_t count = U32(b->data + 8);
  if (count > (b->size - kHeader) / kEntry) return false;
  return true;
}

// Compares a key of the blob with a resource name or type argument.
bool KeyMatches(const Blob& b, uint32_t key, LPCWSTR want) {
  if (IS_INTRESOURCE(want)) return key < 0x10000 && key == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(want));
  std::u16string_view w = WView(want);
  // "#123" names a number.
  if (w.size() > 1 && w[0] == u'#') {
    uint32_t n = 0;
    for (size_t i = 1; i < w.size(); ++i) {
      if (w[i] < u'0' || w[i] > u'9' || n > 0xFFFF) return false;
      n = n * 10 + static_cast<uint32_t>(w[i] - u'0');
    }
    return key < 0x10000 && key == n;
  }
  if (!(key & 0x80000000u)) return false;
  size_t off = key & 0x7FFFFFFFu;
  if (off + 2 > b.size) return false;
  size_t len = U16(b.data + off);
  if (off + 2 + len * 2 > b.size || len != w.size()) return false;
  for (size_t i = 0; i < len; ++i)
    if (WFoldCase(static_cast<char16_t>(U16(b.data + off + 2 + i * 2))) != WFoldCase(w[i])) return false;
  return true;
}

const BYTE* Find(const Blob& b, LPCWSTR type, LPCWSTR name, int lang) {
  uint32_t count = U32(b.data + 8);
  const BYTE* any = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const BYTE* e = b.data + kHeader + i * kEntry;
    if (!KeyMatches(b, U32(e), type) || !KeyMatches(b, U32(e + 4), name)) continue;
    uint32_t off = U32(e + 12), size = U32(e + 16);
    if (off > b.size || size > b.size - off) continue;  // damaged entry: skipped
    if (lang < 0 || U16(e + 8) == lang) return e;
    if (!any) any = e;
  }
  // A language that is not there falls back to the first one, as the
  // neutral-language search does.
  return lang >= 0 && (lang & 0x3FF) == 0 ? any : nullptr;
}

bool EntryOf(HMODULE module, HRSRC res, Blob* b) {
  if (!res || !GetBlob(module, b)) return false;
  auto* e = reinterpret_cast<const BYTE*>(res);
  uint32_t count = U32(b->data + 8);
  if (e < b->data + kHeader || e >= b->data + kHeader + count * kEntry) return false;
  return (static_cast<size_t>(e - b->data) - kHeader) % kEntry == 0;
}

const BYTE* ResourceData(HMODULE module, LPCWSTR type, LPCWSTR name, size_t* size) {
  HRSRC r = FindResourceW(module, name, type);
  if (!r) return nullptr;
  *size = SizeofResource(module, r);
  return static_cast<const BYTE*>(LockResource(LoadResource(module, r)));
}

// An icon of a module: the image of its icon directory (RT_GROUP_ICON) that
// fits cx x cy best, at that size (its own size for 0).
HICON IconResource(HMODULE module, LPCWSTR name, int cx, int cy) {
  size_t size = 0;
  const BYTE* group = ResourceData(module, RT_GROUP_ICON, name, &size);
  int w = 0, h = 0;
  int i = plat::gdi::BestIconImage(group, size, 14, cx, cy, &w, &h);
  if (i < 0) return nullptr;
  // A directory entry ends in the u16 number of its RT_ICON image.
  WORD id = U16(group + 6 + 14 * static_cast<size_t>(i) + 12);
  size_t isize = 0;
  const BYTE* image = ResourceData(module, RT_ICON, MAKEINTRESOURCEW(id), &isize);
  return image ? plat::gdi::IconFromImage(image, isize, cx ? cx : w, cy ? cy : h) : nullptr;
}

}  // namespace

bool ModuleBlob(HMODULE module, const BYTE** data, size_t* size) {
  Blob b;
  if (!GetBlob(module, &b)) return false;
  if (data) *data = b.data;
  if (size) *size = b.size;
  return true;
}

}  // namespace plat::res

using namespace plat;
using namespace plat::res;

extern "C" {

HRSRC WINAPI FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  Blob b;
  if (!type || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!GetBlob(module, &b)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const BYTE* e = Find(b, type, name, language);
  if (!e) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HRSRC>(const_cast<BYTE*>(e));
}

HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  Blob b;
  if (!type || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!GetBlob(module, &b)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const BYTE* e = Find(b, type, name, -1);
  if (!e) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HRSRC>(const_cast<BYTE*>(e));
}

HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC res) {
  Blob b;
  if (!EntryOf(module, res, &b)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  auto* e = reinterpret_cast<const BYTE*>(res);
  return const_cast<BYTE*>(b.data + U32(e + 12));
}

LPVOID WINAPI LockResource(HGLOBAL data) { return data; }

DWORD WINAPI SizeofResource(HMODULE module, HRSRC res) {
  Blob b;
  if (!EntryOf(module, res, &b)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return U32(reinterpret_cast<const BYTE*>(res) + 16);
}

BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }

int WINAPI LoadStringW(HINSTANCE inst, UINT id, LPWSTR buf, int cch) {
  if (!buf) return 0;
  if (cch > 0) buf[0] = 0;
  size_t size = 0;
  const BYTE* p = ResourceData(inst, RT_STRING, MAKEINTRESOURCEW((id >> 4) + 1), &size);
  if (!p) return 0;
  size_t pos = 0;
  for (UINT i = 0; i < 16; ++i) {
    if (pos + 2 > size) return 0;
    size_t len = U16(p + pos);
    pos += 2;
    if (len * 2 > size - pos) return 0;  // damaged block
    if (i == (id & 15)) {
      if (len == 0) return 0;
      if (cch == 0) {
        *reinterpret_cast<const WCHAR**>(buf) = reinterpret_cast<const WCHAR*>(p + pos);
        return static_cast<int>(len);
      }
      size_t n = std::min(len, static_cast<size_t>(cch - 1));
      std::memcpy(buf, p + pos, n * 2);
      buf[n] = 0;
      return static_cast<int>(n);
    }
    pos += len * 2;
  }
  return 0;
}

HBITMAP WINAPI LoadBitmapW(HINSTANCE inst, LPCWSTR name) {
  size_t size = 0;
  const BYTE* p = ResourceData(inst, RT_BITMAP, name, &size);
  return p ? plat::gdi::BitmapFromDib(p, size, LR_DEFAULTCOLOR) : nullptr;
}

HICON WINAPI LoadIconW(HINSTANCE inst, LPCWSTR name) {
  if (!name) return nullptr;
  if (!inst && IS_INTRESOURCE(name)) return plat::gdi::SystemIcon(reinterpret_cast<uintptr_t>(name));
  // The standard icon size, stretched to it when the resource has no image of that size.
  return IconResource(inst, name, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
}

HANDLE WINAPI LoadImageW(HINSTANCE inst, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  if (cx < 0 || cy < 0) return nullptr;
  if (type == IMAGE_ICON && (flags & LR_DEFAULTSIZE)) {
    if (!cx) cx = GetSystemMetrics(SM_CXICON);
    if (!cy) cy = GetSystemMetrics(SM_CYICON);
  }
  if (flags & LR_LOADFROMFILE) {
    if (!name || IS_INTRESOURCE(name)) return nullptr;
    std::ifstream f(Utf16ToUtf8(WView(name)), std::ios::binary);
    std::vector<BYTE> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (type == IMAGE_BITMAP) {
      // A .bmp file: a 14-byte file header, then the packed DIB.
      if (bytes.size() < 14 || bytes[0] != 'B' || bytes[1] != 'M') return nullptr;
      return plat::gdi::BitmapFromDib(bytes.data() + 14, bytes.size() - 14, flags, cx, cy);
    }
    if (type != IMAGE_ICON) return nullptr;
    // An .ico file: its directory's 16-byte entries end in the image's size and offset.
    int w = 0, h = 0;
    int i = plat::gdi::BestIconImage(bytes.data(), bytes.size(), 16, cx, cy, &w, &h);
    if (i < 0) return nullptr;
    const BYTE* e = bytes.data() + 6 + 16 * static_cast<size_t>(i);
    uint32_t size = U32(e + 8), off = U32(e + 12);
    if (off > bytes.size() || size > bytes.size() - off) return nullptr;
    return plat::gdi::IconFromImage(bytes.data() + off, size, cx ? cx : w, cy ? cy : h);
  }
  switch (type) {
    case IMAGE_BITMAP: {
      size_t size = 0;
      const BYTE* p = ResourceData(inst, RT_BITMAP, name, &size);
      return p ? plat::gdi::BitmapFromDib(p, size, flags, cx, cy) : nullptr;
    }
    case IMAGE_ICON:
      if (!inst && IS_INTRESOURCE(name)) return plat::gdi::SystemIcon(reinterpret_cast<uintptr_t>(name));
      return IconResource(inst, name, cx, cy);
    case IMAGE_CURSOR: return LoadCursorW(inst, name);
  }
  return nullptr;
}

}  // extern "C"
