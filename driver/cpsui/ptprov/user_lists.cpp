/*
 * Reads numbered values from the user's registry key and, for shared watermarks, from the
 * printer's data. The readers build a value name with Numbered, open the key, query and close
 * again; fixed-size records go through ReadRecord and texts through ReadText. WatermarkListReader
 * also keeps state between calls: IsOrderComplete must run before ReadInOrder, which needs the
 * total it stores. ReadInOrder counts shared records in sharedCursor_ while ReadAt keeps the
 * number of shared watermarks there, so one reader object should serve only one of the two.
 */
#include "user_lists.h"

#include <cstring>
#include <string>
#include <vector>

#include "plat/com.h"
#include "plat/kernel.h"
#include "plat/spooler.h"

namespace zemra::ptprov {
namespace {

// Appends n in decimal, so ("WMOrder", 3, true) gives "WMOrder03" and ("Form", 1) gives "Form1".
// The digits are ASCII, which is why widening them one by one is enough.
std::u16string Numbered(const char16_t* prefix, long n, bool twoDigits = false) {
  char digits[24];
  std::snprintf(digits, sizeof(digits), twoDigits ? "%02ld" : "%ld", n);
  std::u16string s(prefix);
  for (const char* p = digits; *p; ++p) s += char16_t(*p);
  return s;
}

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// A path on another machine ("\\host\share\..." or "//host/..."): its file is
// not opened, so a path from the registry cannot make the provider reach out
// to the network.
bool IsNetworkPath(const std::u16string& path) {
  // Either slash counts in either place, so a local path written with the "\\?\" prefix is also
  // taken as a network path.
  return path.size() >= 2 && (path[0] == u'\\' || path[0] == u'/') && (path[1] == u'\\' || path[1] == u'/');
}

}  // namespace

// --- RegistryKey

HRESULT RegistryKey::Open(const WCHAR* printerPath, const WCHAR* subkey) {
  // A reader opens many keys in turn; closing first keeps an earlier handle from leaking.
  Close();
  if (!printerPath || !*printerPath) return E_INVALIDARG;
  std::u16string vendor;
  if (vendor_ && *vendor_) {
    WCHAR wide[260] = {};
    // The length of 259 leaves the last element zero. A name that fails to convert leaves vendor
    // empty and so falls back to the default below.
    if (MultiByteToWideChar(CP_ACP, 0, vendor_, -1, wide, 259) > 0) vendor = wide;
  }
  if (vendor.empty()) vendor = u"ORVENTA";
  std::u16string path = u"Software\\" + vendor + u"\\" + printerPath;
  if (subkey && *subkey) path += std::u16string(u"\\") + subkey;
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
  // Success here leaves key_ null, and QueryValue then answers S_OK without touching its outputs.
  // Callers therefore set their outputs to a default before they query.
  if (rc == ERROR_FILE_NOT_FOUND) return S_OK;
  if (rc != ERROR_SUCCESS) return E_FAIL;
  key_ = key;
  return S_OK;
}

HRESULT RegistryKey::QueryValue(const WCHAR* name, void* buffer, DWORD* size, DWORD* type) {
  if (!name || !size) return E_INVALIDARG;
  if (!key_) return S_OK;
  DWORD valueType = 0, valueSize = 0;
  // The first query asks only for type and size, so the size can be compared with the caller's
  // buffer before data is read.
  LONG rc = RegQueryValueExW(key_, name, nullptr, &valueType, nullptr, &valueSize);
  if (rc == ERROR_FILE_NOT_FOUND) return S_OK;
  HRESULT hr = rc == ERROR_SUCCESS ? S_OK : E_FAIL;
  // An empty text returns before size and type are written, just like a missing value.
  if (IsTextType(valueType) && valueSize == 0) return hr;
  // A buffer that is too small is not an error: nothing is copied, the result stays S_OK and *size
  // tells the size needed. Callers must compare sizes to know whether they got data.
  if (buffer && *size >= valueSize) {
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(valueSize ? valueSize : 1));
    if (!block) return E_FAIL;
    std::memset(block, 0, valueSize ? valueSize : 1);
    // The value may change between the two queries. If it grew, the second one fails and the
    // caller's buffer stays untouched; if it shrank, got carries the new size.
    DWORD got = valueSize;
    rc = RegQueryValueExW(key_, name, nullptr, &valueType, block, &got);
    if (rc == ERROR_SUCCESS) {
      std::memcpy(buffer, block, got);
      valueSize = got;
    } else {
      hr = E_FAIL;
    }
    CoTaskMemFree(block);
  }
  *size = valueSize;
  if (type) *type = valueType;
  return hr;
}

HRESULT RegistryKey::Close() {
  // Clearing the handle makes a second Close, such as the destructor's, do nothing.
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
  return S_OK;
}

HRESULT RegistryKey::ReadRecord(const WCHAR* subkey, const WCHAR* name, void* buffer, DWORD size) {
  std::memset(buffer, 0, size);
  HRESULT hr = Open(printerPath_, subkey);
  if (FAILED(hr)) return hr;
  // One byte more than the record, so a longer value is seen as such.
  std::vector<BYTE> value(size + 1);
  // Only got == size is accepted. For a 449-byte record got starts at 450: a missing value leaves
  // it at 450, a 600-byte value sets it to 600, and in both cases the buffer stays zero.
  DWORD got = size + 1;
  hr = QueryValue(name, value.data(), &got, nullptr);
  Close();
  if (SUCCEEDED(hr) && got == size) std::memcpy(buffer, value.data(), size);
  return hr;
}

// --- WatermarkListReader

HRESULT WatermarkListReader::GetCount(DWORD* count) {
  if (!count) return E_INVALIDARG;
  if (!Printer()) {
    *count = 11;
    return S_OK;
  }
  DWORD shared = 0, type = 0, needed = 0;
  // A failed read, including a value larger than a DWORD, counts as no shared watermarks.
  if (GetPrinterDataW(Printer(), u"WMInfoCnt", &type, reinterpret_cast<BYTE*>(&shared), sizeof(shared), &needed) !=
      ERROR_SUCCESS) {
    shared = 0;
  }
  if (shared > kMaxSharedWatermarks) shared = 0;  // more than the list holds: damaged
  if (FAILED(Open(PrinterPath(), nullptr))) {
    *count = 11;
    return S_OK;
  }
  DWORD own = 0, size = sizeof(own);
  // A missing value leaves own at 0 and size at 4, so a user without a list adds nothing.
  if (FAILED(QueryValue(u"WMInfoCnt", &own, &size, nullptr)) || size != sizeof(own)) own = 0;
  Close();
  // Checked before the addition, so the sum stays within 50 and cannot wrap: 31 shared and 1 own
  // give 1.
  if (own > kMaxUserWatermarks) own = 0;
  *count = shared + own;
  return S_OK;
}

HRESULT WatermarkListReader::ReadOrderRecord(int position, BYTE* buffer) {
  const std::u16string name = Numbered(u"WMOrder", position, true);
  // Without a buffer the call only tests whether the order key can be opened; a missing key
  // passes.
  if (!buffer) {
    HRESULT hr = Open(PrinterPath(), u"WMOrder");
    Close();
    return hr;
  }
  return ReadRecord(u"WMOrder", name.c_str(), buffer, kWatermarkOrderSize);
}

HRESULT WatermarkListReader::GetOrderFlag(int position, DWORD* flag) {
  if (!flag) return E_INVALIDARG;
  BYTE record[kWatermarkOrderSize] = {};
  *flag = 0;
  // An unreadable order record gives flag 0, which ReadInOrder takes as one of the user's own
  // watermarks.
  if (FAILED(ReadOrderRecord(position, record))) return S_OK;
  std::memcpy(flag, record + 32, sizeof(*flag));
  return S_OK;
}

HRESULT WatermarkListReader::CountOrderRecords(DWORD* count) {
  if (!count) return E_INVALIDARG;
  *count = 0;
  HRESULT hr = Open(PrinterPath(), u"WMOrder");
  if (FAILED(hr)) return hr;
  // Consecutive records from WMOrder00, at most as many as the order holds.
  for (DWORD i = 0; i < kMaxWatermarkOrder; ++i) {
    const std::u16string name = Numbered(u"WMOrder", long(i), true);
    DWORD size = 0;
    // A missing value leaves size at 0, so the count ends at the first gap: records 00, 01 and 03
    // count as 2.
    if (FAILED(QueryValue(name.c_str(), nullptr, &size, nullptr)) || size == 0) break;
    ++*count;
  }
  Close();
  return S_OK;
}

HRESULT WatermarkListReader::IsOrderComplete(DWORD* complete) {
  if (!complete) return E_INVALIDARG;
  *complete = 0;
  DWORD total = 0, records = 0;
  HRESULT hr = GetCount(&total);
  if (FAILED(hr)) return hr;
  // Kept for ReadInOrder, which starts its cursors again at this total. While it is 0, they are
  // reset after every read.
  total_ = total;
  hr = CountOrderRecords(&records);
  if (FAILED(hr)) return hr;
  *complete = records == total ? 1 : 0;
  return S_OK;
}

HRESULT WatermarkListReader::ReadShared(DWORD number, BYTE* buffer, bool* found) {
  std::memset(buffer, 0, kWatermarkRecordSize);
  *found = false;
  const std::u16string name = Numbered(u"WaterMark", long(number));
  BYTE value[kWatermarkRecordSize + 1] = {};
  DWORD type = 0, needed = 0;
  // The spare byte lets a value one byte too long be read and then rejected by its size. Still
  // longer ones fail the call, as a missing one does.
  DWORD rc = GetPrinterDataW(Printer(), name.c_str(), &type, value, sizeof(value), &needed);
  if (rc != ERROR_SUCCESS) return E_FAIL;
  if (needed == kWatermarkRecordSize) {
    std::memcpy(buffer, value, kWatermarkRecordSize);
    *found = true;
  }
  return S_OK;
}

// The position only selects the flag; the record number comes from the cursor of the list the flag
// names. Positions must therefore be read in sequence from 0. Flags 1, 0, 1 give shared 1, own 1,
// shared 2, and then 2 + 1 reaches the total of 3 and both cursors restart.
HRESULT WatermarkListReader::ReadInOrder(int position, BYTE* buffer) {
  if (!buffer) return E_INVALIDARG;
  DWORD flag = 0;
  GetOrderFlag(position, &flag);
  if (flag == 1) {
    bool found = false;
    if (FAILED(ReadShared(sharedCursor_ + 1, buffer, &found))) return E_FAIL;
    // Advanced only after a successful read, so a failed position can be tried again.
    ++sharedCursor_;
  } else {
    const std::u16string name = Numbered(u"WaterMark", long(userCursor_ + 1));
    HRESULT hr = ReadRecord(nullptr, name.c_str(), buffer, kWatermarkRecordSize);
    if (FAILED(hr)) return hr;
    ++userCursor_;
  }
  if (sharedCursor_ + userCursor_ >= total_) sharedCursor_ = userCursor_ = 0;
  return S_OK;
}

HRESULT WatermarkListReader::ReadAt(int index, BYTE* buffer) {
  if (!buffer || index < 0) return E_INVALIDARG;
  bool found = false;
  if (SUCCEEDED(ReadShared(DWORD(index) + 1, buffer, &found)) && found) return S_OK;
  // The index belongs to the user's list. The number of shared watermarks
  // is the first index found there; a flag of its own tells "not yet known"
  // from "none", so with no shared watermarks every index reads its own
  // user watermark.
  if (!sharedCountKnown_) {
    // This holds only if indexes are read upwards from 0 on a fresh reader. With three shared
    // watermarks index 3 is the first miss, so it reads the user's number 1 and index 4 reads 4 -
    // 3 + 1 = 2.
    sharedCursor_ = DWORD(index);
    sharedCountKnown_ = true;
  }
  if (DWORD(index) < sharedCursor_) return S_OK;  // an index before the user's list that read as missing
  const std::u16string name = Numbered(u"WaterMark", long(DWORD(index) - sharedCursor_ + 1));
  return ReadRecord(nullptr, name.c_str(), buffer, kWatermarkRecordSize);
}

// --- UserSettingsReader

HRESULT UserSettingsReader::ReadText(const WCHAR* subkey, const WCHAR* name, WCHAR* buffer, DWORD* size,
                                     DWORD capacity) {
  // One terminator more than the stored text can fill, so a value that fills
  // its field whole still reads terminated.
  std::vector<WCHAR> value(capacity / sizeof(WCHAR) + 1, 0);
  HRESULT hr = Open(PrinterPath(), subkey);
  if (FAILED(hr)) return hr;
  DWORD got = capacity;
  hr = QueryValue(name, value.data(), &got, nullptr);
  Close();
  if (FAILED(hr)) return hr;
  // A text too long for the field or the buffer is not copied, but *size still reports its bytes.
  // A missing value leaves got at capacity, so a large enough buffer is filled with zeros.
  if (got <= capacity && buffer && *size >= got) std::memcpy(buffer, value.data(), got);
  *size = got;
  return S_OK;
}

HRESULT UserSettingsReader::ReadInterSheetListName(int list, WCHAR* buffer, DWORD* size) {
  if (list <= 0 || !size) return E_INVALIDARG;
  const std::u16string subkey = Numbered(u"InterSheetList", list);
  return ReadText(subkey.c_str(), u"InterSheetListName", buffer, size, *size);
}

HRESULT UserSettingsReader::ReadInterSheetPageCount(int list, DWORD* count, DWORD* size) {
  if (list <= 0) return E_FAIL;
  if (!size) return E_INVALIDARG;
  const std::u16string subkey = Numbered(u"InterSheetList", list);
  HRESULT hr = Open(PrinterPath(), subkey.c_str());
  if (FAILED(hr)) return hr;
  DWORD value = 0, got = sizeof(value);
  hr = QueryValue(u"ISPageListNum", &value, &got, nullptr);
  Close();
  // A missing value leaves value at 0 and got at 4, so the count becomes 0; a value of another
  // size leaves *count alone.
  if (SUCCEEDED(hr) && count && got == sizeof(value)) *count = value;
  *size = got;
  return hr;
}

HRESULT UserSettingsReader::ReadInterSheetPageEntry(int list, int entry, BYTE* buffer, DWORD* size) {
  if (list <= 0 || entry <= 0) return E_FAIL;
  if (!size) return E_INVALIDARG;
  const std::u16string subkey = Numbered(u"InterSheetList", list);
  const std::u16string name = Numbered(u"ISPageListData", entry);
  BYTE record[kPageEntrySize];
  HRESULT hr = ReadRecord(subkey.c_str(), name.c_str(), record, kPageEntrySize);
  // A null or smaller buffer gets no data, but *size is set to the record size either way, so a
  // caller can ask for it first.
  if (SUCCEEDED(hr) && buffer && *size >= kPageEntrySize) std::memcpy(buffer, record, kPageEntrySize);
  *size = kPageEntrySize;
  return hr;
}

HRESULT UserSettingsReader::ReadInterSheetTabSetting(int list, BYTE* buffer, DWORD* size) {
  if (list <= 0 || !buffer || !size || *size == 0) return E_INVALIDARG;
  const std::u16string subkey = Numbered(u"InterSheetList", list);
  if (FAILED(Open(PrinterPath(), subkey.c_str()))) return S_OK;
  // Reads straight into the caller's buffer and ignores failure. The caller must zero the buffer
  // beforehand, as a missing setting leaves it unchanged.
  QueryValue(u"TabSettingData", buffer, size, nullptr);
  Close();
  return S_OK;
}

HRESULT UserSettingsReader::ReadFormPath(int index, WCHAR* buffer, DWORD* size) {
  if (!size || *size == 0) return E_INVALIDARG;
  if (index < 0) return S_OK;
  // Indexes start at 0 and stored names at 1, so index 0 reads "Form1".
  const std::u16string name = Numbered(u"Form", index + 1);
  return ReadText(nullptr, name.c_str(), buffer, size, kFormPathSize);
}

HRESULT UserSettingsReader::ReadCreateFormPath(WCHAR* buffer, DWORD* size) {
  if (!size || *size == 0) return E_INVALIDARG;
  return ReadText(nullptr, u"CreateFormPath_XPS", buffer, size, kFormPathSize);
}

HRESULT UserSettingsReader::ReadCreateFormName(WCHAR* buffer, DWORD* size) {
  if (!size || *size == 0) return E_INVALIDARG;
  return ReadText(nullptr, u"CreateFormName_XPS", buffer, size, kFormPathSize);
}

HRESULT UserSettingsReader::GetFormDisplayName(int index, char* out, DWORD outSize) {
  if (!out || outSize == 0 || index < 0) return E_INVALIDARG;
  // ReadFormPath copies at most 520 bytes, or 260 characters, so the extra element keeps the path
  // terminated.
  WCHAR path[kFormPathSize / sizeof(WCHAR) + 1] = {};
  DWORD size = kFormPathSize;
  HRESULT hr = ReadFormPath(index, path, &size);
  // With no path stored, out is left untouched and the result is S_OK, so callers should clear it
  // first.
  if (FAILED(hr) || !path[0]) return hr;
  WCHAR name[MAX_PATH] = {}, ext[MAX_PATH] = {};
  if (_wsplitpath_s(path, nullptr, 0, nullptr, 0, name, MAX_PATH, ext, MAX_PATH) != 0) return S_OK;
  const std::u16string fileName = std::u16string(name) + ext;
  BYTE header[kFormHeaderSize] = {};
  // The header stays zero for a network path or a file that does not open, and the file name is
  // then shown alone.
  if (!IsNetworkPath(path)) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD read = 0;
      if (!ReadFile(file, header, sizeof(header), &read, nullptr) || read != sizeof(header)) {
        std::memset(header, 0, sizeof(header));  // a short header is no header
      }
      CloseHandle(file);
    }
  }
  char file8[MAX_PATH * 2] = {};
  if (WideCharToMultiByte(CP_ACP, 0, fileName.c_str(), -1, file8, sizeof(file8), nullptr, nullptr) <= 0) return E_FAIL;
  char form[81] = {};
  std::memcpy(form, header + 16, 80);  // the 8-bit form name of the 96-byte header, kept terminated
  if (form[0]) {
    // A text longer than outSize is cut and terminated, and still returns S_OK.
    std::snprintf(out, outSize, "%s (%s)", file8, form);
  } else {
    std::snprintf(out, outSize, "%s", file8);
  }
  return S_OK;
}

HRESULT UserSettingsReader::ReadProfile(const WCHAR* subkey, const WCHAR* prefix, int index, BYTE* buffer) {
  if (index < 0 || !buffer) return E_INVALIDARG;
  const std::u16string name = Numbered(prefix, index);
  // The index goes into the name unchanged, so index 0 reads the value ending in 0. The buffer
  // must hold a whole profile record.
  return ReadRecord(subkey, name.c_str(), buffer, kProfileRecordSize);
}

HRESULT UserSettingsReader::ReadDestinationProfile(int index, BYTE* buffer) {
  return ReadProfile(u"Printer Resident\\Destination Profiles", u"DESTi", index, buffer);
}

HRESULT UserSettingsReader::ReadRGBSourceProfile(int index, BYTE* buffer) {
  return ReadProfile(u"Printer Resident\\RGB Source Profiles", u"RGBSc", index, buffer);
}

HRESULT UserSettingsReader::ReadSimulationProfile(int index, BYTE* buffer) {
  return ReadProfile(u"Printer Resident\\Simulation Profiles", u"ICCSm", index, buffer);
}

}  // namespace zemra::ptprov
