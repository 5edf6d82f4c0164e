#include "settings/overlay_form_list.h"

#include <cstring>
#include <string>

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

UINT32 EntryCount(const OpenFormList* list) {
  UINT32 n = 0;
  for (const FormListEntry* e = list->pFirst; e; e = e->pNext) ++n;
  return n;
}

}  // namespace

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
