// Printer data: the values of a printer's PrinterDriverData key and of the
// key paths below it.
#include "plat/kernel.h"
#include "spooler/internal.h"
#include "store/store.h"

namespace plat::spooler {
namespace {

// Reads, writes, deletes and enumerates registry values kept under a printer's key, for callers
// that hold a printer handle. The get, set and delete exports are thin shells whose plain and Ex
// forms differ in whether a key name is passed on; GetData, SetData and DeleteData do the work.
// Control takes the same path in these: resolve the handle with PrinterOf, build the path with
// DataKeyPath, open the key, then touch the value. Writing and deleting also demand administer
// access on the handle before switching to system rights. Errors come back as the return value.
constexpr size_t kMaxKeyPath = 1024;

// The registry path of the data key for KEYNAME (null or "PrinterDriverData"
// is the data key itself); nullopt for a malformed key path.
std::optional<std::u16string> DataKeyPath(const std::u16string& printer, LPCWSTR keyName, bool ex) {
  // Without ex the key name is ignored and the result always holds a path. EnumPrinterDataW relies
  // on this when it dereferences the result without a check.
  std::u16string path = PrinterPath(printer) + u"\\" + kPrinterDataKey;
  if (!ex) return path;
  std::u16string_view k = plat::WView(keyName);
  // With ex an empty key name is refused. The length is measured before the prefix is stripped, so
  // a leading "PrinterDriverData\" counts towards the 1024 characters.
  if (k.empty() || k.size() > kMaxKeyPath) return std::nullopt;
  constexpr std::u16string_view self = kPrinterDataKey;
  // The prefix counts only when the end or a separator follows it. "PrinterDriverData\Fonts" is
  // cut to "Fonts", "PrinterDriverData\" gives the data key itself, and "PrinterDriverDataX" stays
  // whole as the name of a subkey.
  if (k.size() >= self.size() && WEqualNoCase(k.substr(0, self.size()), self) &&
      (k.size() == self.size() || k[self.size()] == u'\\')) {
    k.remove_prefix(self.size());
    if (!k.empty()) k.remove_prefix(1);
    if (k.empty()) return path;
  }
  // Components must be non-empty: no leading, trailing or doubled separator.
  if (k.front() == u'\\' || k.back() == u'\\' || k.find(u"\\\\") != std::u16string_view::npos) return std::nullopt;
  path += u"\\";
  path += k;
  return path;
}

DWORD GetData(HANDLE h, LPCWSTR keyName, bool ex, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
              LPDWORD pcbNeeded) {
  auto ph = PrinterOf(h);
  if (!ph) return ERROR_INVALID_HANDLE;
  if (!pcbNeeded) return ERROR_INVALID_PARAMETER;
  auto path = DataKeyPath(ph->name, keyName, ex);
  if (!path) return ERROR_INVALID_PARAMETER;
  Key k;
  LONG rc = Key::Open(HKEY_LOCAL_MACHINE, *path, KEY_READ, &k);
  if (rc != ERROR_SUCCESS) return DWORD(rc);
  DWORD type = 0;
  auto data = k.Binary(pValueName ? pValueName : u"", &type);
  // A store failure is kept apart from a value that is simply absent, which becomes
  // ERROR_FILE_NOT_FOUND.
  if (!data) return k.error() ? DWORD(k.error()) : DWORD(ERROR_FILE_NOT_FOUND);
  // Type and size are handed out before the buffer is checked, so a caller can learn both from a
  // call that fails for want of room.
  if (pType) *pType = type;
  *pcbNeeded = DWORD(data->size());
  // A value of 10 bytes with nSize 4 gives ERROR_MORE_DATA and a needed size of 10, and nothing is
  // copied. An empty value succeeds even when pData is null.
  if (data->size() > nSize || (!data->empty() && !pData)) return ERROR_MORE_DATA;
  if (!data->empty()) std::memcpy(pData, data->data(), data->size());
  return ERROR_SUCCESS;
}

DWORD SetData(HANDLE h, LPCWSTR keyName, bool ex, LPCWSTR pValueName, DWORD Type, const BYTE* pData, DWORD cbData) {
  auto ph = PrinterOf(h);
  if (!ph) return ERROR_INVALID_HANDLE;
  if (!(ph->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
  if (cbData && !pData) return ERROR_INVALID_PARAMETER;
  auto path = DataKeyPath(ph->name, keyName, ex);
  if (!path) return ERROR_INVALID_PARAMETER;
  std::u16string stored;
  // Key::Create below makes a missing key, so the printer is looked up first. Without this step a
  // handle that outlived its printer would bring back a key for a deleted printer.
  if (LONG rc = FindPrinter(ph->name, &stored)) return DWORD(rc);
  plat::registry::AsSystem sys;  // the handle's rights were checked above
  Key k;
  LONG rc = Key::Create(HKEY_LOCAL_MACHINE, *path, &k);
  if (rc != ERROR_SUCCESS) return DWORD(rc);
  // Stands in for a null pData, which can reach this point only with a cbData of zero, so no byte
  // of it is stored.
  static const BYTE empty = 0;
  return DWORD(RegSetValueExW(k.get(), pValueName ? pValueName : u"", 0, Type, pData ? pData : &empty, cbData));
}

DWORD DeleteData(HANDLE h, LPCWSTR keyName, bool ex, LPCWSTR pValueName) {
  auto ph = PrinterOf(h);
  if (!ph) return ERROR_INVALID_HANDLE;
  if (!(ph->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
  auto path = DataKeyPath(ph->name, keyName, ex);
  if (!path) return ERROR_INVALID_PARAMETER;
  plat::registry::AsSystem sys;
  Key k;
  // The key is opened, not created: deleting from a key path that does not exist returns the
  // registry's error and leaves no new key behind.
  LONG rc = Key::Open(HKEY_LOCAL_MACHINE, *path, KEY_ALL_ACCESS, &k);
  if (rc != ERROR_SUCCESS) return DWORD(rc);
  return DWORD(RegDeleteValueW(k.get(), pValueName ? pValueName : u""));
}

struct Value {
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

// One value of an open key by index; the error code of the registry otherwise.
LONG ReadValueAt(const Key& k, DWORD index, Value* out) {
  DWORD maxName = 0, maxData = 0;
  LONG rc = RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName,
                             &maxData, nullptr, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // Another process may grow a value between the two calls: retry, bounded.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // The longest name is reported without its terminator, hence the extra character.
    // RegEnumValueW takes cch with the terminator counted and gives it back without, so the name
    // is later assigned by cch.
    std::vector<WCHAR> name(maxName + 1);
    std::vector<BYTE> data(maxData);
    DWORD cch = DWORD(name.size()), cb = DWORD(data.size()), type = 0;
    rc = RegEnumValueW(k.get(), index, name.data(), &cch, nullptr, &type, data.data(), &cb);
    if (rc == ERROR_MORE_DATA) {
      // The next size is the larger of a grown guess and what the call just reported: a maxName of
      // 10 becomes at least 36. After the eighth attempt the caller gets ERROR_MORE_DATA.
      maxName = std::max<DWORD>(maxName * 2 + 16, cch);
      maxData = std::max<DWORD>(maxData * 2 + 16, cb);
      continue;
    }
    if (rc != ERROR_SUCCESS) return rc;
    out->name.assign(name.data(), std::min<size_t>(cch, name.size()));
    out->type = type;
    data.resize(std::min<size_t>(cb, data.size()));
    out->data = std::move(data);
    return ERROR_SUCCESS;
  }
  return ERROR_MORE_DATA;
}

}  // namespace
}  // namespace plat::spooler

using namespace plat::spooler;
using plat::WEqualNoCase;

extern "C" {

DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                             LPDWORD pcbNeeded) {
  plat::store::CallScope call;  // one check of the store's change counter file
  return GetData(hPrinter, nullptr, false, pValueName, pType, pData, nSize, pcbNeeded);
}

DWORD WINAPI GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData,
                               DWORD nSize, LPDWORD pcbNeeded) {
  plat::store::CallScope call;  // one check of the store's change counter file
  return GetData(hPrinter, pKeyName, true, pValueName, pType, pData, nSize, pcbNeeded);
}

DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPCWSTR pValueName, DWORD Type, const BYTE* pData, DWORD cbData) {
  return SetData(hPrinter, nullptr, false, pValueName, Type, pData, cbData);
}

DWORD WINAPI SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, const BYTE* pData,
                               DWORD cbData) {
  return SetData(hPrinter, pKeyName, true, pValueName, Type, pData, cbData);
}

DWORD WINAPI DeletePrinterDataW(HANDLE hPrinter, LPCWSTR pValueName) {
  return DeleteData(hPrinter, nullptr, false, pValueName);
}

DWORD WINAPI DeletePrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName) {
  return DeleteData(hPrinter, pKeyName, true, pValueName);
}

DWORD WINAPI EnumPrinterDataW(HANDLE hPrinter, DWORD dwIndex, LPWSTR pValueName, DWORD cbValueName,
                              LPDWORD pcbValueName, LPDWORD pType, LPBYTE pData, DWORD cbData, LPDWORD pcbData) {
  plat::store::CallScope call;  // one check of the store's change counter file
  auto ph = PrinterOf(hPrinter);
  if (!ph) return ERROR_INVALID_HANDLE;
  if (!pcbValueName || !pcbData) return ERROR_INVALID_PARAMETER;
  Key k;
  LONG rc = Key::Open(HKEY_LOCAL_MACHINE, *DataKeyPath(ph->name, nullptr, false), KEY_READ, &k);
  // A missing data key is treated as an empty list, so an enumeration ends normally.
  // EnumPrinterDataExW returns the registry's error in that case.
  if (rc != ERROR_SUCCESS) return rc == ERROR_FILE_NOT_FOUND ? ERROR_NO_MORE_ITEMS : DWORD(rc);
  if (cbValueName == 0 && cbData == 0) {
    // The sizing call: the largest name (in bytes, with its terminator) and data.
    DWORD count = 0, maxName = 0, maxData = 0;
    rc = RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxName, &maxData,
                          nullptr, nullptr);
    if (rc != ERROR_SUCCESS) return DWORD(rc);
    if (dwIndex >= count) return ERROR_NO_MORE_ITEMS;
    *pcbValueName = (maxName + 1) * sizeof(WCHAR);
    *pcbData = maxData;
    return ERROR_SUCCESS;
  }
  Value v;
  rc = ReadValueAt(k, dwIndex, &v);
  if (rc != ERROR_SUCCESS) return DWORD(rc);
  // Counted in bytes with the terminator: the name "Abc" needs 8. If either the name or the data
  // does not fit, neither is copied, but both sizes are already set.
  DWORD needName = DWORD((v.name.size() + 1) * sizeof(WCHAR));
  *pcbValueName = needName;
  *pcbData = DWORD(v.data.size());
  if (pType) *pType = v.type;
  if (needName > cbValueName || !pValueName || v.data.size() > cbData || (!v.data.empty() && !pData))
    return ERROR_MORE_DATA;
  std::memcpy(pValueName, v.name.c_str(), needName);
  if (!v.data.empty()) std::memcpy(pData, v.data.data(), v.data.size());
  return ERROR_SUCCESS;
}

DWORD WINAPI EnumPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPBYTE pEnumValues, DWORD cbEnumValues,
                                LPDWORD pcbEnumValues, LPDWORD pnEnumValues) {
  plat::store::CallScope call;  // one check of the store's change counter file
  auto ph = PrinterOf(hPrinter);
  if (!ph) return ERROR_INVALID_HANDLE;
  if (!pcbEnumValues || !pnEnumValues) return ERROR_INVALID_PARAMETER;
  *pnEnumValues = 0;
  auto path = DataKeyPath(ph->name, pKeyName, true);
  if (!path) return ERROR_INVALID_PARAMETER;
  Key k;
  LONG rc = Key::Open(HKEY_LOCAL_MACHINE, *path, KEY_READ, &k);
  if (rc != ERROR_SUCCESS) return DWORD(rc);
  std::vector<Value> values;
  // Values are gathered in full before packing, because the size of the leading array depends on
  // their number. An error other than the end of the list drops what was gathered.
  for (DWORD i = 0; i < 100000; ++i) {
    Value v;
    rc = ReadValueAt(k, i, &v);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return DWORD(rc);
    values.push_back(std::move(v));
  }
  Packer p(pEnumValues, cbEnumValues, values.size() * sizeof(PRINTER_ENUM_VALUESW));
  for (size_t i = 0; i < values.size(); ++i) {
    PRINTER_ENUM_VALUESW e{};
    // Names and data are packed even when the buffer is too small, so that needed() covers the
    // whole list. Only the copy of the structure itself depends on fits().
    e.pValueName = p.Str(values[i].name);
    e.cbValueName = DWORD((values[i].name.size() + 1) * sizeof(WCHAR));
    e.dwType = values[i].type;
    e.pData = values[i].data.empty() ? nullptr : p.Bytes(values[i].data.data(), values[i].data.size());
    e.cbData = DWORD(values[i].data.size());
    if (p.fits()) std::memcpy(p.at(i * sizeof e), &e, sizeof e);
  }
  *pcbEnumValues = DWORD(p.needed());
  if (!p.fits()) return ERROR_MORE_DATA;
  *pnEnumValues = DWORD(values.size());
  return ERROR_SUCCESS;
}

}  // extern "C"
