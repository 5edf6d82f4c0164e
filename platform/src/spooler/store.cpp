// The spooler's state in the registry, its handle table, and the helpers for
// packing answers and DEVMODEs.
#include <cstdlib>
#include <map>

#include "plat/kernel.h"
#include "plat/settings.h"
#include "spooler/internal.h"

namespace plat::spooler {

// ---------------------------------------------------------------------------
// Registry keys.

LONG Key::Open(HKEY root, std::u16string_view path, REGSAM sam, Key* out) {
  // The copy gives the path the terminator RegOpenKeyExW needs, since a string_view need not have
  // one.
  std::u16string p(path);
  HKEY h = nullptr;
  LONG rc = RegOpenKeyExW(root, p.c_str(), 0, sam, &h);
  if (rc == ERROR_SUCCESS) *out = Key(h);
  return rc;
}

// An existing key is opened rather than replaced, and the caller isn't told which happened because
// the disposition pointer is null.
LONG Key::Create(HKEY root, std::u16string_view path, Key* out) {
  std::u16string p(path);
  HKEY h = nullptr;
  LONG rc = RegCreateKeyExW(root, p.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &h,
                            nullptr);
  if (rc == ERROR_SUCCESS) *out = Key(h);
  return rc;
}

// No value comes back both when the value is missing and when the query fails. A failure other
// than missing also goes through Failed(), so callers such as FindPrinter check error() afterwards
// to tell the two apart.
std::optional<std::vector<BYTE>> Key::Binary(LPCWSTR name, DWORD* type) const {
  // Most values fit the first buffer: one query. A longer one is asked again
  // at its size, and again when another process lengthened it in between, a
  // bounded number of times.
  std::vector<BYTE> data(256);
  for (int attempt = 0; attempt < 8; ++attempt) {
    // The query overwrites cb, so it is set anew on each pass. For a 600-byte value the first pass
    // offers 256 and gets ERROR_MORE_DATA with cb at 600; the second offers 600 and succeeds.
    DWORD t = 0, cb = DWORD(data.size());
    LONG rc = RegQueryValueExW(h_, name, nullptr, &t, data.data(), &cb);
    if (rc == ERROR_MORE_DATA) {
      data.resize(cb);
      continue;
    }
    if (rc != ERROR_SUCCESS) {
      if (!IsMissing(rc)) Failed(rc);
      return std::nullopt;
    }
    // Trims the buffer to the bytes returned, because Text and Dword take the vector's size as the
    // value's length.
    data.resize(cb);
    if (type) *type = t;
    return data;
  }
  return std::nullopt;
}

std::optional<std::u16string> Key::Text(LPCWSTR name) const {
  DWORD type = 0;
  auto data = Binary(name, &type);
  if (!data || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
  // The division drops an odd last byte: 7 stored bytes give 3 characters.
  std::u16string s(data->size() / sizeof(WCHAR), u'\0');
  if (!s.empty()) std::memcpy(s.data(), data->data(), s.size() * sizeof(WCHAR));
  // Stored texts need not end with a terminator; never read past the value.
  auto nul = s.find(u'\0');
  if (nul != std::u16string::npos) s.resize(nul);
  return s;
}

std::optional<DWORD> Key::Dword(LPCWSTR name) const {
  DWORD type = 0;
  auto data = Binary(name, &type);
  // A value of another type or length counts as absent, so the copy below reads exactly four
  // bytes.
  if (!data || type != REG_DWORD || data->size() != sizeof(DWORD)) return std::nullopt;
  DWORD v;
  std::memcpy(&v, data->data(), sizeof v);
  return v;
}

LONG Key::SetText(LPCWSTR name, std::u16string_view text) const {
  std::u16string s(text);
  // The size counts the terminator, as REG_SZ expects: "abc" is stored as 8 bytes.
  return RegSetValueExW(h_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                        DWORD((s.size() + 1) * sizeof(WCHAR)));
}

LONG Key::SetDword(LPCWSTR name, DWORD v) const {
  return RegSetValueExW(h_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

LONG Key::SetBinary(LPCWSTR name, const void* data, size_t size, DWORD type) const {
  return RegSetValueExW(h_, name, 0, type, static_cast<const BYTE*>(data), DWORD(size));
}

std::vector<std::u16string> Key::SubkeyNames() const {
  std::vector<std::u16string> names;
  // Bounded: a key holds at most this many subkeys as far as we look.
  for (DWORD i = 0; i < 100000; ++i) {
    WCHAR buf[256];
    // In, the buffer's room with the terminator; out, the name's length without it. It must
    // therefore be reset for each index.
    DWORD cch = 256;
    LONG rc = RegEnumKeyExW(h_, i, buf, &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) continue;  // longer than any key name we write: not ours
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) {
      if (!IsMissing(rc)) Failed(rc);
      // The names gathered before a failure are still returned.
      break;
    }
    names.emplace_back(buf, cch);
  }
  return names;
}

std::u16string PrinterPath(std::u16string_view name) {
  std::u16string p(kPrintersKey);
  p += u"\\";
  p += name;
  return p;
}

std::u16string DriverPath(std::u16string_view driver) {
  std::u16string p(kDriversKey);
  p += u"\\";
  p += driver;
  return p;
}

LONG FindPrinter(std::u16string_view name, std::u16string* stored) {
  // A backslash would make PrinterPath lead to a deeper key, and an empty name would lead to the
  // printers key itself, so both are refused before the registry is touched.
  if (name.empty() || name.size() > kMaxPrinterName || name.find(u'\\') != std::u16string_view::npos)
    return ERROR_INVALID_PRINTER_NAME;
  Key k;
  LONG rc = Key::Open(HKEY_LOCAL_MACHINE, PrinterPath(name), KEY_READ, &k);
  if (IsMissing(rc)) return ERROR_INVALID_PRINTER_NAME;
  if (rc != ERROR_SUCCESS) return rc;
  // Key names match without regard to case, so the key may open under a different spelling from
  // the stored one. The stored text is handed back only if it differs from the given name in case
  // alone; otherwise the caller's spelling stands.
  auto text = k.Text(kValName);
  if (k.error()) return k.error();
  *stored = text && WEqualNoCase(*text, name) ? *text : std::u16string(name);
  return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------
// Printer handles: a table of their own, closed by ClosePrinter. A handle is
// a tagged index, never a pointer.

namespace {
constexpr uintptr_t kHandleTag = 0x5A500000;
// Guards both the table and g_next.
std::mutex g_handleMu;
std::map<uintptr_t, std::shared_ptr<PrinterHandle>>& handles() {
  // Allocated once and not destroyed at exit, so calls made during shutdown still find a live
  // table.
  static auto* m = new std::map<uintptr_t, std::shared_ptr<PrinterHandle>>;
  return *m;
}
uintptr_t g_next = 1;
}  // namespace

HANDLE NewPrinterHandle(std::shared_ptr<PrinterHandle> ph) {
  std::lock_guard<std::mutex> lock(g_handleMu);
  // The counter only rises, so a closed handle's value isn't soon given to another printer. The
  // first handles are 0x5A500004 and 0x5A500008.
  uintptr_t v = kHandleTag + (g_next++ << 2);
  handles()[v] = std::move(ph);
  return reinterpret_cast<HANDLE>(v);
}

// Finding and removing happen under one lock, so when two threads close the same handle only one
// gets the object and the other gets null.
std::shared_ptr<PrinterHandle> TakePrinterHandle(HANDLE h) {
  std::lock_guard<std::mutex> lock(g_handleMu);
  auto it = handles().find(reinterpret_cast<uintptr_t>(h));
  if (it == handles().end()) return nullptr;
  auto ph = std::move(it->second);
  handles().erase(it);
  return ph;
}

std::shared_ptr<PrinterHandle> LookupPrinterHandle(HANDLE h) {
  std::lock_guard<std::mutex> lock(g_handleMu);
  auto it = handles().find(reinterpret_cast<uintptr_t>(h));
  // The caller gets a share of its own, which keeps the object alive even if another thread takes
  // the handle out of the table meanwhile.
  return it == handles().end() ? nullptr : it->second;
}

std::shared_ptr<PrinterHandle> PrinterOf(HANDLE h) {
  auto ph = LookupPrinterHandle(h);
  if (!ph || ph->kind != HandleKind::Printer) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return ph;
}

// ---------------------------------------------------------------------------

bool FinishPack(const Packer& p, LPDWORD pcbNeeded) {
  // Set whether or not the answer fits, so that a caller with too small a buffer knows what size
  // to retry with.
  if (pcbNeeded) *pcbNeeded = DWORD(p.needed());
  if (!p.fits()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  return true;
}

bool IsSoundDevMode(const BYTE* data, size_t size) {
  // Both lengths read below lie before dmFields, so this many bytes is enough to read them.
  if (!data || size < offsetof(DEVMODEW, dmFields)) return false;
  WORD dmSize, extra;
  std::memcpy(&dmSize, data + offsetof(DEVMODEW, dmSize), sizeof dmSize);
  std::memcpy(&extra, data + offsetof(DEVMODEW, dmDriverExtra), sizeof extra);
  // The two lengths must account for the block exactly: a dmSize of 220 with 100 extra bytes
  // passes only when size is 320.
  return dmSize >= offsetof(DEVMODEW, dmFields) + sizeof(DWORD) && size_t(dmSize) + extra == size;
}

LONG GlobalDevMode(const std::u16string& printer, std::vector<BYTE>* out) {
  Key k;
  LONG rc = Key::Open(HKEY_LOCAL_MACHINE, PrinterPath(printer), KEY_READ, &k);
  // A missing key isn't an error here; it leads to the built-in defaults, as does a stored block
  // that fails IsSoundDevMode.
  if (rc != ERROR_SUCCESS && !IsMissing(rc)) return rc;
  if (rc == ERROR_SUCCESS) {
    auto stored = k.Binary(kValDefaultDevMode);
    if (k.error()) return k.error();
    if (stored && IsSoundDevMode(stored->data(), stored->size())) {
      *out = std::move(*stored);
      return ERROR_SUCCESS;
    }
  }
  // No driver has stored one yet: the public part with the locale's paper.
  DEVMODEW dm{};
  // Leaves room for the terminator already zeroed by dm{}: with CCHDEVICENAME at 32, a
  // 40-character name is cut to 31.
  size_t n = std::min<size_t>(printer.size(), CCHDEVICENAME - 1);
  std::memcpy(dm.dmDeviceName, printer.data(), n * sizeof(WCHAR));
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_COLLATE;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = plat::settings::Measure() == 1 ? DMPAPER_LETTER : DMPAPER_A4;
  dm.dmScale = 100;
  dm.dmCopies = 1;
  dm.dmCollate = DMCOLLATE_FALSE;
  out->resize(sizeof dm);
  std::memcpy(out->data(), &dm, sizeof dm);
  return ERROR_SUCCESS;
}

// Success with an empty result means the user has no usable DEVMODE; an unsound one is treated as
// absent.
LONG UserDevMode(const std::u16string& printer, std::optional<std::vector<BYTE>>* out) {
  out->reset();
  Key k;
  LONG rc = Key::Open(HKEY_CURRENT_USER, kPerUserDevModeKey, KEY_READ, &k);
  if (IsMissing(rc)) return ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) return rc;
  auto dm = k.Binary(printer.c_str());
  if (k.error()) return k.error();
  if (dm && IsSoundDevMode(dm->data(), dm->size())) *out = std::move(dm);
  return ERROR_SUCCESS;
}

LONG DevModeFor(const std::u16string& printer, std::vector<BYTE>* out) {
  std::optional<std::vector<BYTE>> user;
  // A failed read of the user's settings is returned, not hidden behind the printer's defaults.
  if (LONG rc = UserDevMode(printer, &user)) return rc;
  if (!user) return GlobalDevMode(printer, out);
  *out = std::move(*user);
  return ERROR_SUCCESS;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return v && *v ? std::string(v) : fallback;
}

}  // namespace plat::spooler
