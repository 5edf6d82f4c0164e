#include "settings/overlay_form_list.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "model/model_table.h"
#include "plat/kernel.h"

namespace {

// Each kit reads only its own form files.
#if defined(KIT_S)
constexpr char kFormMagic[4] = {'L', 'V', 'R', '1'};
#elif defined(KIT_W)
constexpr char kFormMagic[4] = {'L', 'V', 'R', '3'};
#else
constexpr char kFormMagic[4] = {'L', 'V', 'R', '2'};
#endif
constexpr DWORD kBaseHeaderBytes = 96, kBlockBytes = 128;

std::u16string FormName(UINT32 n) {
  const std::string digits = std::to_string(n);
  return u"Form" + std::u16string(digits.begin(), digits.end());
}

// Stored counts bound the loops that read or clean up numbered values.
constexpr DWORD kMaxStoredForms = 99999;

std::u16string KeyPath(LPCWSTR maker, LPCWSTR printer, LPCWSTR driver) {
  std::u16string name = printer ? printer : u"";
  name.erase(0, name.find_first_not_of(u'\\') == std::u16string::npos ? name.size() : name.find_first_not_of(u'\\'));
  return u"Software\\" + std::u16string(maker ? maker : u"") + u"\\" + std::u16string(driver ? driver : u"") + u"\\" +
         name;
}

HKEY CreateFormKey(LPCWSTR maker, LPCWSTR printer, LPCWSTR driver) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(maker, printer, driver).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

bool IsNt4() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  return GetVersionExW(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion == 4;
}

// A stored count: 0 when it does not read as a 32-bit value.
DWORD StoredCount(HKEY key) {
  DWORD n = 0, type = 0, bytes = sizeof n;
  if (RegQueryValueExW(key, u"FormCount", nullptr, &type, reinterpret_cast<BYTE*>(&n), &bytes) != ERROR_SUCCESS ||
      type != REG_DWORD || bytes != sizeof n)
    return 0;
  return std::min(n, kMaxStoredForms);
}

// A REG_SZ value read into UNITS characters (terminated); empty when it does
// not read.
std::u16string ReadText(HKEY key, const std::u16string& name, size_t units) {
  std::vector<WCHAR> text(units + 1, 0);
  DWORD type = 0, bytes = DWORD(units * sizeof(WCHAR));
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  text[units] = 0;
  return text.data();
}

std::string ToAnsi(const std::u16string& text, int bytes) {
  std::vector<char> out(size_t(bytes) + 1, 0);
  if (WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), bytes, nullptr, nullptr) <= 0) out[0] = 0;
  out[size_t(bytes)] = 0;
  return out.data();
}

UINT32 EntryCount(const OpenFormList* list) {
  UINT32 n = 0;
  for (const FormListEntry* e = list->pFirst; e; e = e->pNext) ++n;
  return n;
}

}  // namespace

BOOL IsFormFileFamily() {
  const INT32 kind = g_pModelTable ? g_pModelTable->nOverlayDlgType : 1;
  return kind == 1 || kind == 2;
}

BOOL ReadFormFileHeader(LPCWSTR path, BYTE header[kFormFileHeaderBytes]) {
  if (!header || !path) return FALSE;
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return FALSE;
  BOOL ok = FALSE;
  DWORD got = 0;
  if (ReadFile(f, header, kBaseHeaderBytes, &got, nullptr) && got == kBaseHeaderBytes &&
      std::memcmp(header, kFormMagic, sizeof kFormMagic) == 0) {
    std::memset(header + kBaseHeaderBytes, 0, kBlockBytes);
    UINT16 version = 0;
    std::memcpy(&version, header + 4, sizeof version);
    if (version == 1) {
      ok = TRUE;
    } else if (version == 2) {
      got = 0;
      ok = ReadFile(f, header + kBaseHeaderBytes, kBlockBytes, &got, nullptr) && got == kBlockBytes;
    }
  }
  CloseHandle(f);
  return ok;
}

BOOL SaveFormList(OpenFormList* list) {
  if (!list) return FALSE;
  const UINT32 count = EntryCount(list);
  if (list->bIniFile) {
    const UINT32 old = GetPrivateProfileIntW(list->szIniSection, u"FormCount", 0, list->szIniPath);
    UINT32 n = 0;
    for (const FormListEntry* e = list->pFirst; e; e = e->pNext)
      WritePrivateProfileStringW(list->szIniSection, FormName(++n).c_str(), e->pszPath, list->szIniPath);
    WritePrivateProfileStringW(list->szIniSection, u"FormCount", nullptr, list->szIniPath);
    const std::string digits = std::to_string(count);
    WritePrivateProfileStringW(list->szIniSection, u"FormCount", std::u16string(digits.begin(), digits.end()).c_str(),
                               list->szIniPath);
    for (UINT32 i = count + 1; i <= old && i < 100000; ++i)
      WritePrivateProfileStringW(list->szIniSection, FormName(i).c_str(), nullptr, list->szIniPath);
    return TRUE;
  }
  if (!list->hKey) return FALSE;
  DWORD old = 0, type = 0, bytes = sizeof old;
  if (RegQueryValueExW(list->hKey, u"FormCount", nullptr, &type, reinterpret_cast<BYTE*>(&old), &bytes) !=
          ERROR_SUCCESS ||
      type != REG_DWORD)
    old = 0;
  UINT32 n = 0;
  for (const FormListEntry* e = list->pFirst; e; e = e->pNext) {
    const std::u16string path = e->pszPath ? e->pszPath : u"";
    if (RegSetValueExW(list->hKey, FormName(++n).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       DWORD((path.size() + 1) * sizeof(WCHAR))) != ERROR_SUCCESS)
      return FALSE;
  }
  const DWORD stored = count;
  if (RegSetValueExW(list->hKey, u"FormCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stored), sizeof stored) !=
      ERROR_SUCCESS)
    return FALSE;
  // A count read from storage bounds the clean-up.
  for (DWORD i = count + 1; i <= old && i < 100000; ++i) RegDeleteValueW(list->hKey, FormName(i).c_str());
  return TRUE;
}

OpenFormList* OpenFormFileList(LPCWSTR maker, LPCWSTR printer, LPCWSTR driver) {
  auto* list = new (std::nothrow) OpenFormList();
  if (!list) return nullptr;
  if (IsNt4()) {
    list->bIniFile = 1;
    WCHAR dir[kFormListPathUnits] = {};
    const UINT n = GetWindowsDirectoryW(dir, kFormListPathUnits);
    std::u16string path = n && n < kFormListPathUnits ? std::u16string(dir) : std::u16string();
    if (path.empty() || path.back() != u'\\') path += u'\\';
    path += u"QZFORM.INI";
    std::u16string section = printer ? printer : u"";
    std::memcpy(list->szIniPath, path.c_str(), std::min(path.size(), kFormListPathUnits - 1) * sizeof(WCHAR));
    std::memcpy(list->szIniSection, section.c_str(),
                std::min(section.size(), kFormListPathUnits - 1) * sizeof(WCHAR));
    const UINT count = std::min<UINT>(GetPrivateProfileIntW(list->szIniSection, u"FormCount", 0, list->szIniPath),
                                      kMaxStoredForms);
    for (UINT i = 1; i <= count; ++i) {
      WCHAR value[kFormListPathUnits] = {};
      GetPrivateProfileStringW(list->szIniSection, FormName(i).c_str(), u"", value, kFormListPathUnits,
                               list->szIniPath);
      if (value[0]) AddFormListEntry(value, list);
    }
    return list;
  }
  list->hKey = CreateFormKey(maker, printer, driver);
  if (!list->hKey) {
    delete list;
    return nullptr;
  }
  const DWORD count = StoredCount(list->hKey);
  for (DWORD i = 1; i <= count; ++i) {
    const std::u16string path = ReadText(list->hKey, FormName(i), 520);
    if (!path.empty()) AddFormListEntry(path.c_str(), list);
  }
  return list;
}

BOOL CloseFormList(OpenFormList* list) {
  if (!list) return TRUE;
  while (list->pFirst) RemoveFormListEntry(list, list->pFirst);
  if (list->hKey) RegCloseKey(list->hKey);
  delete list;
  return TRUE;
}

FormListEntry* AddFormListEntry(LPCWSTR path, OpenFormList* list) {
  if (!path || !list) return nullptr;
  BYTE header[kFormFileHeaderBytes];
  if (!ReadFormFileHeader(path, header)) return nullptr;
  const size_t units = std::char_traits<char16_t>::length(path) + 1;
  // The path lives in the entry's own allocation, after the entry.
  void* block = ::operator new(sizeof(FormListEntry) + units * sizeof(WCHAR), std::nothrow);
  if (!block) return nullptr;
  auto* e = new (block) FormListEntry();
  e->pszPath = reinterpret_cast<LPWSTR>(static_cast<BYTE*>(block) + sizeof(FormListEntry));
  std::memcpy(e->pszPath, path, units * sizeof(WCHAR));
  std::memcpy(e->Header, header, sizeof header);
  e->pPrev = list->pLast;
  if (list->pLast) list->pLast->pNext = e;
  else list->pFirst = e;
  list->pLast = e;
  return e;
}

BOOL RemoveFormListEntry(OpenFormList* list, FormListEntry* entry) {
  if (!list || !entry) return FALSE;
  (entry->pPrev ? entry->pPrev->pNext : list->pFirst) = entry->pNext;
  (entry->pNext ? entry->pNext->pPrev : list->pLast) = entry->pPrev;
  entry->~FormListEntry();
  ::operator delete(entry);
  return TRUE;
}

INT32 SplitFormEntryField(LPCWSTR text, WCHAR field[260]) {
  std::memset(field, 0, 260 * sizeof(WCHAR));
  INT32 n = 0;
  while (text && n < 259 && text[n] && text[n] != u',') {
    field[n] = text[n];
    ++n;
  }
  return n;
}

OpenFormNumberList* OpenFormNumbers(LPCWSTR maker, LPCWSTR printer, LPCWSTR driver) {
  auto* list = new (std::nothrow) OpenFormNumberList();
  if (!list) return nullptr;
  list->hKey = CreateFormKey(maker, printer, driver);
  if (!list->hKey) {
    delete list;
    return nullptr;
  }
  const DWORD count = StoredCount(list->hKey);
  for (DWORD i = 1; i <= count; ++i) {
    const std::u16string value = ReadText(list->hKey, FormName(i), 260);
    if (value.empty()) continue;
    // key, name and location text, each up to the next comma.
    WCHAR key[260], name[260], location[260];
    const INT32 k = SplitFormEntryField(value.c_str(), key);
    const std::u16string afterKey = size_t(k) < value.size() ? value.substr(size_t(k) + 1) : std::u16string();
    const INT32 m = SplitFormEntryField(afterKey.c_str(), name);
    const std::u16string afterName =
        size_t(m) < afterKey.size() ? afterKey.substr(size_t(m) + 1) : std::u16string();
    SplitFormEntryField(afterName.c_str(), location);
    const std::string ansiKey = ToAnsi(key, 260);
    const std::string ansiLocation = ToAnsi(location, 7);
    const bool letter = !ansiLocation.empty() && std::isalpha(static_cast<unsigned char>(ansiLocation[0]));
    const INT32 code = letter ? 0 : INT32(std::strtol(ansiLocation.c_str(), nullptr, 10));
    if (FindFormNumberEntry(list, ansiKey.c_str(), code)) continue;
    FormNumberRecord* r = AddFormNumberEntry(list, ansiKey.c_str(), code);
    if (!r) continue;
    r->bListed = 1;
    const std::string ansiName = ToAnsi(name, 63);
    std::memcpy(r->szFormName, ansiName.c_str(), std::min<size_t>(ansiName.size(), 63));
  }
  return list;
}

BOOL SaveFormNumberList(OpenFormNumberList* list) {
  if (!list || !list->hKey) return FALSE;
  const DWORD old = StoredCount(list->hKey);
  DWORD n = 0;
  for (const FormNumberRecord* r = list->pFirst; r; r = r->pNext) {
    if (!r->bListed) continue;
    const std::string text = std::string(r->szKey, strnlen(r->szKey, 40)) + "," +
                             std::string(r->szFormName, strnlen(r->szFormName, 63)) + "," +
                             std::to_string(r->nLocation);
    WCHAR wide[261] = {};
    if (MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, 260) <= 0) wide[0] = 0;
    wide[260] = 0;
    const std::u16string value = wide;
    if (RegSetValueExW(list->hKey, FormName(++n).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(WCHAR))) != ERROR_SUCCESS)
      return FALSE;
  }
  if (RegSetValueExW(list->hKey, u"FormCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n) !=
      ERROR_SUCCESS)
    return FALSE;
  for (DWORD i = n + 1; i <= old; ++i) RegDeleteValueW(list->hKey, FormName(i).c_str());
  return TRUE;
}

BOOL CloseFormNumberList(OpenFormNumberList* list) {
  if (!list) return TRUE;
  while (list->pFirst) RemoveFormNumberEntry(list, list->pFirst);
  if (list->hKey) RegCloseKey(list->hKey);
  delete list;
  return TRUE;
}

FormNumberRecord* AddFormNumberEntry(OpenFormNumberList* list, LPCSTR key, INT32 location) {
  if (!list || !key || FindFormNumberEntry(list, key, location)) return nullptr;
  auto* r = new (std::nothrow) FormNumberRecord();
  if (!r) return nullptr;
  std::memcpy(r->szKey, key, strnlen(key, 40));
  r->nLocation = location;
  r->pPrev = list->pLast;
  if (list->pLast) list->pLast->pNext = r;
  else list->pFirst = r;
  list->pLast = r;
  return r;
}

FormNumberRecord* FindFormNumberEntry(const OpenFormNumberList* list, LPCSTR key, INT32 location) {
  if (!list || !key) return nullptr;
  for (FormNumberRecord* r = list->pFirst; r; r = r->pNext)
    if (r->nLocation == location && lstrcmpiA(r->szKey, key) == 0) return r;
  return nullptr;
}

BOOL RemoveFormNumberEntry(OpenFormNumberList* list, FormNumberRecord* record) {
  if (!list || !record) return FALSE;
  (record->pPrev ? record->pPrev->pNext : list->pFirst) = record->pNext;
  (record->pNext ? record->pNext->pPrev : list->pLast) = record->pPrev;
  delete record;
  return TRUE;
}
