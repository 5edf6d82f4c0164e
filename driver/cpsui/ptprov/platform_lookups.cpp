/*
 * Wraps Windows queries: the TrueType faces of the screen as numbered options, the running
 * process's module name, and a file's product version. The font lookup works in two steps, as the
 * callback gathers the faces and the keys are given once the list is complete.
 */
#include "platform_lookups.h"

#include <cstring>
#include <new>
#include <string>

#include "plat/com.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "plat/spooler.h"
#include "plat/user.h"

namespace zemra::ptprov {

// Returns 1 on each path, as 0 would end the enumeration. For the same reason a face that cannot
// be converted or stored is just skipped, and no exception may pass through the system's calling
// code.
int CALLBACK CollectFontFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD fontType, LPARAM param) {
  auto* list = reinterpret_cast<DynamicOptionList*>(param);
  if (!font || !list) return 1;
  if (!(fontType & TRUETYPE_FONTTYPE) || (fontType & DEVICE_FONTTYPE)) return 1;
  const WCHAR first = font->lfFaceName[0];
  if (first == u'@' || first == u'&' || first == u'$') return 1;
  WCHAR face[LF_FACESIZE + 1] = {};
  std::memcpy(face, font->lfFaceName, sizeof(font->lfFaceName));  // the field may lack a terminator
  // Leaves two bytes per character for double-byte code pages, plus the terminator.
  char text[LF_FACESIZE * 2 + 1] = {};
  if (WideCharToMultiByte(CP_ACP, 0, face, -1, text, sizeof(text), nullptr, nullptr) <= 0) return 1;
  try {
    list->push_back({"", text, ""});
  } catch (const std::exception&) {
  }
  return 1;
}

HRESULT EnumerateTrueTypeFonts(DynamicOptionList* list) {
  if (!list) return E_INVALIDARG;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesW(dc, nullptr, CollectFontFace, reinterpret_cast<LPARAM>(list));
  ReleaseDC(nullptr, dc);
  int n = 0;
  // Keys follow list order from "Font0001" and cover entries already present, so callers pass an
  // empty list.
  for (DynamicOptionEntry& e : *list) {
    char key[16];
    std::snprintf(key, sizeof(key), "Font%04d", ++n);
    e.optionKey = key;
  }
  return S_OK;
}

HRESULT GetProcessModuleName(WCHAR* buffer, DWORD capacity, BOOL nameOnly) {
  if (!buffer || capacity == 0) return E_INVALIDARG;
  WCHAR path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A result of MAX_PATH means the path was cut off.
  if (n == 0 || n >= MAX_PATH) return E_FAIL;
  if (!nameOnly) {
    if (n + 1 > capacity) return E_FAIL;
    std::memcpy(buffer, path, (n + 1) * sizeof(WCHAR));
    return S_OK;
  }
  WCHAR name[MAX_PATH] = {}, ext[MAX_PATH] = {};
  if (_wsplitpath_s(path, nullptr, 0, nullptr, 0, name, MAX_PATH, ext, MAX_PATH) != 0) return E_FAIL;
  // A module without an extension gives S_OK with the buffer untouched.
  if (!name[0] || !ext[0]) return S_OK;
  std::u16string joined = std::u16string(name) + ext;
  if (joined.size() + 1 > capacity) return E_FAIL;
  std::memcpy(buffer, joined.c_str(), (joined.size() + 1) * sizeof(WCHAR));
  return S_OK;
}

// `buffer` must hold MAX_PATH characters. It stays unchanged, still with S_OK, when no translation
// has a usable version.
HRESULT GetFileProductVersion(const WCHAR* path, WCHAR* buffer) {
  if (!path || !buffer) return E_FAIL;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeExW(0, path, &handle);
  if (size == 0) return E_FAIL;
  void* block = CoTaskMemAlloc(size);
  if (!block) return E_FAIL;
  struct Free {
    void* p;
    ~Free() { CoTaskMemFree(p); }
  } free{block};
  if (!GetFileVersionInfoExW(0, path, handle, size, block)) return E_FAIL;
  void* translations = nullptr;
  UINT bytes = 0;
  if (!VerQueryValueW(block, u"\\VarFileInfo\\Translation", &translations, &bytes) || !translations) return E_FAIL;
  // Each translation is four bytes, language then code page: 0x0409 and 0x04b0 give the key
  // "040904b0". The last usable one wins.
  for (UINT at = 0; at + 4 <= bytes; at += 4) {
    WORD language, codePage;
    std::memcpy(&language, static_cast<const BYTE*>(translations) + at, 2);
    std::memcpy(&codePage, static_cast<const BYTE*>(translations) + at + 2, 2);
    char key[64];
    std::snprintf(key, sizeof(key), "\\StringFileInfo\\%04x%04x\\ProductVersion", language, codePage);
    const std::u16string query(key, key + std::strlen(key));
    void* text = nullptr;
    UINT chars = 0;
    if (!VerQueryValueW(block, query.c_str(), &text, &chars) || !text) continue;
    if (chars >= 1 && chars <= MAX_PATH) {
      std::memcpy(buffer, text, chars * sizeof(WCHAR));
      buffer[chars - 1] = 0;  // the value's last character is its terminator
    }
  }
  return S_OK;
}

}  // namespace zemra::ptprov
