// Internals shared by the spooler's source files: printer handles, the
// registry layout of the spooler's state, and the packing of structures with
// their strings into a caller's buffer.
//
// A failure of the store under the registry (damaged, unreadable, busy past
// its time-out) is passed on as the registry's error code
// (ERROR_REGISTRY_CORRUPT, ERROR_REGISTRY_IO_FAILED ...): it is never taken
// for a missing printer, value or form, nor answered with defaults.
#pragma once

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "plat/registry.h"
#include "registry/registry_internal.h"
#include "plat/spooler.h"

namespace plat::spooler {

// ---------------------------------------------------------------------------
// Registry layout.

inline constexpr char16_t kPrintersKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
inline constexpr char16_t kDriversKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3";
inline constexpr char16_t kFormsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Forms";
inline constexpr char16_t kPortsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Ports";
inline constexpr char16_t kPerUserDevModeKey[] = u"Printers\\DevModePerUser";
inline constexpr char16_t kPrinterDataKey[] = u"PrinterDriverData";
inline constexpr char16_t kEnvironment[] = u"Windows x64";
// The longest printer name, in characters.
inline constexpr size_t kMaxPrinterName = 220;

// Value names of a printer's key.
inline constexpr char16_t kValName[] = u"Name";
inline constexpr char16_t kValDriver[] = u"Printer Driver";
inline constexpr char16_t kValPort[] = u"Port";
inline constexpr char16_t kValAttributes[] = u"Attributes";
inline constexpr char16_t kValStatus[] = u"Status";
inline constexpr char16_t kValPriority[] = u"Priority";
inline constexpr char16_t kValDefaultDevMode[] = u"Default DevMode";
inline constexpr char16_t kValPrintProcessor[] = u"Print Processor";
inline constexpr char16_t kValDatatype[] = u"Datatype";
inline constexpr char16_t kValShareName[] = u"Share Name";
inline constexpr char16_t kValComment[] = u"Description";
inline constexpr char16_t kValLocation[] = u"Location";

// An open registry key, closed on destruction.
class Key {
 public:
  Key() = default;
  explicit Key(HKEY h) : h_(h) {}
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  Key(Key&& o) noexcept : h_(o.h_), error_(o.error_) { o.h_ = nullptr; }
  Key& operator=(Key&& o) noexcept {
    if (this != &o) {
      Close();
      h_ = o.h_;
      error_ = o.error_;
      o.h_ = nullptr;
    }
    return *this;
  }
  ~Key() { Close(); }
  HKEY get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void Close() {
    if (h_) RegCloseKey(h_);
    h_ = nullptr;
  }

  // Opens (or creates) ROOT\PATH; the error code on failure.
  static LONG Open(HKEY root, std::u16string_view path, REGSAM sam, Key* out);
  static LONG Create(HKEY root, std::u16string_view path, Key* out);

  // Typed reads; nullopt when missing or of another type, or when the store
  // failed: error() then answers the first such failure (sticky), so callers
  // read what they need and check error() once.
  std::optional<std::u16string> Text(LPCWSTR name) const;
  std::optional<DWORD> Dword(LPCWSTR name) const;
  std::optional<std::vector<BYTE>> Binary(LPCWSTR name, DWORD* type = nullptr) const;
  LONG SetText(LPCWSTR name, std::u16string_view text) const;
  LONG SetDword(LPCWSTR name, DWORD v) const;
  LONG SetBinary(LPCWSTR name, const void* data, size_t size, DWORD type = REG_BINARY) const;
  // Names of the subkeys, in the registry's order (a failure of the store
  // is kept in error()).
  std::vector<std::u16string> SubkeyNames() const;
  // ERROR_SUCCESS, or the first failure of the store met by a read above.
  LONG error() const { return error_; }

 private:
  void Failed(LONG rc) const {
    if (error_ == ERROR_SUCCESS) error_ = rc;
  }
  HKEY h_ = nullptr;
  mutable LONG error_ = ERROR_SUCCESS;
};

// True when a registry answer means "no such key or value" rather than a
// failure of the store.
inline bool IsMissing(LONG rc) { return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_KEY_DELETED; }

// The registry path of a printer (its stored name), of its data key and of a driver.
std::u16string PrinterPath(std::u16string_view name);
std::u16string DriverPath(std::u16string_view driver);

// Looks a printer up by name without regard to case: ERROR_SUCCESS with its
// stored name in *stored, ERROR_INVALID_PRINTER_NAME when there is no such
// printer, or the store's error.
LONG FindPrinter(std::u16string_view name, std::u16string* stored);

// ---------------------------------------------------------------------------
// Handles.

enum class HandleKind { Server, Printer, XcvPort };

struct Job;  // jobs.cpp

struct PrinterHandle {
  HandleKind kind = HandleKind::Printer;
  std::u16string name;  // printer's stored name, or the port name for XcvPort
  ACCESS_MASK access = 0;
  std::u16string datatype;
  std::vector<BYTE> devmode;  // the DEVMODE given at open: the jobs it prints carry it
  std::mutex mu;           // guards the current job
  std::shared_ptr<Job> job;  // the document being written, if any
};

HANDLE NewPrinterHandle(std::shared_ptr<PrinterHandle> ph);
// Removes a handle from the table; null when it was not open.
std::shared_ptr<PrinterHandle> TakePrinterHandle(HANDLE h);
std::shared_ptr<PrinterHandle> LookupPrinterHandle(HANDLE h);
// The handle of an open printer (not a server or port handle); sets
// ERROR_INVALID_HANDLE and answers null otherwise.
std::shared_ptr<PrinterHandle> PrinterOf(HANDLE h);

// ---------------------------------------------------------------------------
// Packing structures and their strings into a caller's buffer: the
// structures come first, the strings (and DEVMODEs) after them. With a
// buffer too small nothing is written but the needed size is counted, so
// callers pack twice the same way: once to learn the size, once to fill.

class Packer {
 public:
  // BUF may be null; FIXED is the size taken by the structures.
  Packer(BYTE* buf, size_t cap, size_t fixed) : buf_(buf), cap_(cap), used_(fixed) {
    // An empty answer fits any buffer, even none.
    fits_ = (buf_ != nullptr || cap_ == 0) && fixed <= cap_;
  }
  bool fits() const { return fits_ && used_ <= cap_; }
  size_t needed() const { return used_; }
  // Where a structure goes (valid only when fits()).
  BYTE* at(size_t offset) const { return fits_ ? buf_ + offset : nullptr; }

  LPWSTR Str(std::u16string_view s) {
    Align(2);
    size_t bytes = (s.size() + 1) * sizeof(WCHAR);
    BYTE* p = Reserve(bytes);
    if (!p) return nullptr;
    std::memcpy(p, s.data(), s.size() * sizeof(WCHAR));
    std::memset(p + s.size() * sizeof(WCHAR), 0, sizeof(WCHAR));
    return reinterpret_cast<LPWSTR>(p);
  }
  // A null pointer for an empty optional text.
  LPWSTR OptStr(const std::optional<std::u16string>& s) { return s ? Str(*s) : nullptr; }
  BYTE* Bytes(const void* data, size_t n, size_t align = 8) {
    Align(align);
    BYTE* p = Reserve(n);
    if (p && n) std::memcpy(p, data, n);
    return p;
  }

 private:
  void Align(size_t a) { used_ = (used_ + a - 1) / a * a; }
  BYTE* Reserve(size_t n) {
    size_t at = used_;
    used_ += n;
    if (!fits_ || used_ > cap_ || !buf_) return nullptr;
    return buf_ + at;
  }
  BYTE* buf_;
  size_t cap_;
  size_t used_;
  bool fits_;
};

// Finishes a two-call answer: sets *pcbNeeded; ERROR_INSUFFICIENT_BUFFER when
// the buffer was too small.
bool FinishPack(const Packer& p, LPDWORD pcbNeeded);

// ---------------------------------------------------------------------------
// DEVMODE helpers.

// A stored DEVMODE is used only when its sizes agree with its length.
bool IsSoundDevMode(const BYTE* data, size_t size);
inline size_t DevModeSize(const DEVMODEW* dm) { return size_t(dm->dmSize) + dm->dmDriverExtra; }
// The printer's global default DEVMODE (a public one made up when none, or
// an unsound one, is stored). ERROR_SUCCESS or the store's error.
LONG GlobalDevMode(const std::u16string& printer, std::vector<BYTE>* out);
// The calling user's default DEVMODE, nullopt when the user has set none (or
// an unsound one). ERROR_SUCCESS or the store's error.
LONG UserDevMode(const std::u16string& printer, std::optional<std::vector<BYTE>>* out);
// The user's default DEVMODE, else the printer's global one.
LONG DevModeFor(const std::u16string& printer, std::vector<BYTE>* out);

// ---------------------------------------------------------------------------
// Jobs (jobs.cpp).
DWORD CountJobs(const std::u16string& printer);
// Ends the document a closing handle left open.
void EndOpenJob(PrinterHandle& ph);
void DeleteAllJobs(const std::u16string& printer);

// Reads a UTF-8 environment variable as UTF-16 (empty when unset).
std::string EnvOr(const char* name, const std::string& fallback);

}  // namespace plat::spooler
