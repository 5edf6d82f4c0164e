// My Tab's values in printer data, in the per-user key and in settings
// files.
#include "files/mytab_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/vendor_name.h"
#include "model/model_table.h"
#include "model/number_text.h"
#include "model/library_state.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "settings/user_key.h"

namespace {

constexpr WCHAR kMyTabDataName[] = u"MyTabData";
constexpr WCHAR kMyTabInfoName[] = u"MyTabInfo";
constexpr WCHAR kManagementSection[] = u"MyTab_Management";
constexpr WCHAR kArrangementSection[] = u"MyTab_Arrangement";
// An arrangement holds at most one entry per control of the group list and
// its two marks.
constexpr size_t kMaxArrangementValues = mytab::kControlListValues;

// A zero-filled block holding the whole values of `bytes` stored bytes and a
// terminating 0 after them.
INT32* TerminatedCopy(const BYTE* data, DWORD bytes, DWORD* wholeBytes) {
  const DWORD whole = bytes / 4 * 4;
  auto* out = static_cast<INT32*>(GlobalAlloc(GPTR, whole + 4));
  if (!out) return nullptr;
  std::memcpy(out, data, whole);
  if (wholeBytes) *wholeBytes = whole;
  return out;
}

bool ModelManaged() { return g_pModelTable && g_pModelTable->bMyTabManagement; }

std::u16string Widen(const char* s) { return std::u16string(s, s + std::strlen(s)); }

void WriteProfileInt(LPCWSTR section, const char* key, int value, LPCWSTR path) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  WritePrivateProfileStringW(section, Widen(key).c_str(), Widen(text).c_str(), path);
}

// The column entries of a settings file: "<prefix>01", "<prefix>02" ... up
// to the first that is absent or 0. False for a damaged column: an entry
// that is no group id (a negative value would read as a column or page
// mark) or a column longer than an arrangement holds.
bool ReadColumn(const char* prefix, LPCWSTR path, std::vector<INT32>* ids) {
  for (size_t n = 1;; ++n) {
    char key[32];
    std::snprintf(key, sizeof key, "%s%.2zu", prefix, n);
    const INT32 id = static_cast<INT32>(GetPrivateProfileIntW(kArrangementSection, Widen(key).c_str(), 0, path));
    if (id == 0) return true;
    if (id < 0 || n > kMaxArrangementValues) return false;
    ids->push_back(id);
  }
}

}  // namespace

INT32* ReadPrinterMyTabData(HANDLE printer) {
  if (!printer) return nullptr;
  DWORD type = 0, needed = 0;
  const DWORD r = GetPrinterDataW(printer, kMyTabDataName, &type, nullptr, 0, &needed);
  if ((r != ERROR_MORE_DATA && r != ERROR_SUCCESS) || needed < 4) return nullptr;
  std::vector<BYTE> raw(needed);
  if (GetPrinterDataW(printer, kMyTabDataName, &type, raw.data(), needed, &needed) != ERROR_SUCCESS) return nullptr;
  return TerminatedCopy(raw.data(), std::min<DWORD>(needed, static_cast<DWORD>(raw.size())), nullptr);
}

BOOL WritePrinterMyTabData(HANDLE printer, const void* data, DWORD size) {
  if (!printer || !data || !size) return FALSE;
  return SetPrinterDataW(printer, kMyTabDataName, REG_BINARY, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

BOOL BuildMyTabUserKeyPath(HANDLE printer, LPWSTR out, DWORD capacity) {
  if (!out || !capacity) return FALSE;
  out[0] = 0;
  WCHAR driver[260] = {};
  if (!GetPrinterDriverName(printer, driver, nullptr) || !driver[0]) return FALSE;
  std::u16string name = PrinterNameOf(printer);
  const size_t skip = name.find_first_not_of(u'\\');
  if (skip == std::u16string::npos) return FALSE;
  name.erase(0, skip);
  std::u16string path = u"Software\\";
  path += g_szVendorName;
  path += u'\\';
  path += driver;
  path += u'\\';
  path += name;
  // A path that does not fit is refused, never cut into another key.
  if (path.size() >= capacity) return FALSE;
  std::copy(path.begin(), path.end(), out);
  out[path.size()] = 0;
  return TRUE;
}

void* ReadUserMyTabValue(HANDLE printer, DWORD* size, int selector) {
  if (size) *size = 0;
  WCHAR path[1024];
  if (!BuildMyTabUserKeyPath(printer, path, 1024)) return nullptr;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
  LPCWSTR name = selector == kMyTabInfo ? kMyTabInfoName : kMyTabDataName;
  DWORD type = 0, bytes = 0;
  INT32* out = nullptr;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && bytes >= 4) {
    std::vector<BYTE> raw(bytes);
    if (RegQueryValueExW(key, name, nullptr, &type, raw.data(), &bytes) == ERROR_SUCCESS)
      out = TerminatedCopy(raw.data(), std::min<DWORD>(bytes, static_cast<DWORD>(raw.size())), size);
  }
  RegCloseKey(key);
  return out;
}

BOOL WriteUserMyTabValue(HANDLE printer, const void* data, DWORD size, int selector) {
  if (!data) return FALSE;
  WCHAR path[1024];
  if (!BuildMyTabUserKeyPath(printer, path, 1024)) return FALSE;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return FALSE;
  const LONG r = RegSetValueExW(key, selector == kMyTabInfo ? kMyTabInfoName : kMyTabDataName, 0, REG_BINARY,
                                static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

BOOL ExportMyTabSettings(HANDLE printer, LPCWSTR printerName, LPCWSTR path, const DevOptionArea* area) {
  if (!printerName || !path || !area) return FALSE;
  if (!ModelManaged()) return TRUE;
  WriteProfileInt(kManagementSection, "Type", 2, path);
  WriteProfileInt(kManagementSection, "MT_MngOpen", area->MT_MngOpen, path);
  WriteProfileInt(kManagementSection, "MT_MngShare", area->MT_MngShare, path);
  WriteProfileInt(kManagementSection, "MT_MngEdit", area->MT_MngEdit, path);
  WriteProfileInt(kManagementSection, "MT_MngGuide", area->MT_MngGuide, path);
  WritePrivateProfileStringW(kArrangementSection, nullptr, nullptr, path);
  INT32* list = area->MT_MngShare ? ReadPrinterMyTabData(printer)
                                  : static_cast<INT32*>(ReadUserMyTabValue(printer, nullptr, kMyTabData));
  WriteProfileInt(kArrangementSection, "Is_MyTab_Arrangement", list ? 1 : 0, path);
  if (!list) return TRUE;
  int left = 0, right = 0;
  bool inRight = false;
  for (const INT32* at = list; *at != 0; ++at) {
    if (*at == mytab::kGroupEnd) {
      inRight = true;
      continue;
    }
    char key[32];
    std::snprintf(key, sizeof key, inRight ? "MyTab_Right%.2d" : "MyTab_Left%.2d", inRight ? ++right : ++left);
    WriteProfileInt(kArrangementSection, key, *at, path);
  }
  GlobalFree(list);
  return TRUE;
}

BOOL ImportMyTabSettings(HANDLE printer, LPCWSTR printerName, LPCWSTR path, DevOptionArea* area) {
  if (!printerName || !path || !area) return FALSE;
  if (!ModelManaged()) return TRUE;
  GetPrivateProfileIntW(kManagementSection, u"Type", 0, path);
  struct Key {
    const char16_t* name;
    BYTE DevOptionArea::*field;
  } keys[] = {{u"MT_MngOpen", &DevOptionArea::MT_MngOpen},
              {u"MT_MngShare", &DevOptionArea::MT_MngShare},
              {u"MT_MngEdit", &DevOptionArea::MT_MngEdit},
              {u"MT_MngGuide", &DevOptionArea::MT_MngGuide}};
  for (const Key& k : keys)
    if (HasMyTabManagementKey(nullptr, k.name, path))
      area->*k.field = static_cast<BYTE>(GetPrivateProfileIntW(kManagementSection, k.name, 0, path));
  const INT32 hidden = area->MT_MngGuide == 0 ? 1 : 0;
  WriteUserMyTabValue(printer, &hidden, 4, kMyTabInfo);
  if (GetPrivateProfileIntW(kArrangementSection, u"Is_MyTab_Arrangement", 0, path) == 0) return TRUE;
  std::vector<INT32> list, right;
  // A damaged section is refused whole: the stored arrangement stays.
  if (!ReadColumn("MyTab_Left", path, &list) || !ReadColumn("MyTab_Right", path, &right) ||
      list.size() + right.size() + 2 > kMaxArrangementValues)
    return FALSE;
  list.push_back(mytab::kGroupEnd);
  list.insert(list.end(), right.begin(), right.end());
  list.push_back(0);
  const DWORD bytes = static_cast<DWORD>(list.size() * 4);
  if (area->MT_MngShare)
    WritePrinterMyTabData(printer, list.data(), bytes);
  else
    WriteUserMyTabValue(printer, list.data(), bytes, kMyTabData);
  return TRUE;
}

