/*
 * Finds the registry keys that hold a user's settings for one printer and reads and writes the
 * values there: the inter-sheet lists and the ExcelJobCtrl number. List keys are rooted at the SID
 * of the calling token, so an impersonating thread reaches the hive of the user it acts for.
 * Printer and driver names come from the spooler and can be kept for the length of one call in a
 * per-thread chain of scopes. The per-page message slots are process-wide tables whose recorded
 * row count must match their allocation until they are freed.
 */
#include "settings/user_key.h"

#include <cstring>
#include <string>
#include <vector>

#include "model/library_state.h"
#include "model/model_table.h"
#include "plat/exports.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "system_library.h"

// One table per list; the two counts below describe all of them and are set together with the
// tables.
PerPageMessageSlot* g_pPerPageMessageSlots[kInterSheetLists];
INT32 g_nPerPageMessageSlotRows;
INT32 g_nPerPageMessageSlotNumbers;

namespace {

// The buffer size, in WCHARs, that the functions here without a size argument expect from their
// callers.
constexpr DWORD kPathUnits = 260;
// The per-page list never has more rows than this (the model's row count is
// clamped to it); it bounds the rows read back from the registry.
constexpr INT32 kMaxPerPageRows = 256;
constexpr INT32 kBuiltInPerPageRows = 20;

// Turns \\server\printer into server\printer, since leading backslashes would give empty parts in
// a key path. The result points into the caller's string.
LPCWSTR SkipBackslashes(LPCWSTR s) {
  while (*s == u'\\') ++s;
  return s;
}

std::u16string Number(unsigned long v) {
  WCHAR b[24];
  wsprintfW(b, u"%lu", v);
  return b;
}

// Rows of the per-page list the model has (the built-in count without one).
INT32 PerPageRows() {
  // A count outside 1 to 256 is replaced, not cut to the nearest bound: 300 rows in the model give
  // 20, not 256.
  const INT32 n = g_pModelTable ? g_pModelTable->nPPSLVEditLines : kBuiltInPerPageRows;
  return n > 0 && n <= kMaxPerPageRows ? n : kBuiltInPerPageRows;
}

// "Software\<vendor>\<driver>\<printer path>" of the per-user key; empty when
// the printer path cannot be formed.
std::u16string UserPrinterKey(LPCWSTR printer, LPCWSTR driver) {
  WCHAR path[kPathUnits] = {};
  if (GetUserPrinterKeyPath(printer, nullptr, path, nullptr) != ERROR_SUCCESS) return {};
  // For vendor V, driver D and printer \\srv\P this gives Software\V\D\srv\P.
  return std::u16string(u"Software\\") + g_szVendorName + u"\\" + (driver ? driver : u"") + u"\\" + path;
}

// Prefers the thread's token, so that an impersonated user counts before the process's own. The
// caller closes the handle.
HANDLE OpenTokenForQuery() {
  HANDLE token = nullptr;
  if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token)) return token;
#if defined(KIT_W)
  // The Vista build asks the thread only.
  return nullptr;
#else
  // The process token stands in only when the thread has no token at all; with any other error the
  // caller gets none.
  if (GetLastError() != ERROR_NO_TOKEN) return nullptr;
  return OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) ? token : nullptr;
#endif
}

// Reads a value of exactly cb bytes; false for a missing value or any other size.
bool ReadExact(HKEY key, LPCWSTR name, void* data, DWORD cb) {
  // A larger value fails with ERROR_MORE_DATA, and a smaller one has already overwritten part of
  // data when false is returned, so callers must reset their buffer. The value's type is not
  // checked.
  DWORD size = cb;
  if (RegQueryValueExW(key, name, nullptr, nullptr, static_cast<BYTE*>(data), &size) != ERROR_SUCCESS) return false;
  return size == cb;
}

}  // namespace

ZEMRA_EXPORT void GetCompanyName(LPWSTR buffer, DWORD size) {
  if (!buffer || !size) return;
  std::memset(buffer, 0, size * sizeof(WCHAR));
  // An empty vendor name is reset only while the library is not attached; afterwards it is
  // returned as it stands.
  if (!g_szVendorName[0] && !IsLibraryAttached()) ResetVendorName();
  lstrcpynW(buffer, g_szVendorName, int(size));
}

// Works in two calls: a null or short buffer returns ERROR_INSUFFICIENT_BUFFER and puts the needed
// length into *size, in WCHARs and with the terminator. On success *size is left as it was.
DWORD GetTokenUserSidText(HANDLE token, LPWSTR buffer, LPDWORD size) {
  if (!size) return ERROR_INVALID_PARAMETER;
  DWORD needed = 0;
  // This call is meant to fail, as it only asks for the size; any error but the short buffer is a
  // real one.
  if (!GetTokenInformation(token, TokenUser, nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return GetLastError();
  std::string info(needed, '\0');
  if (!GetTokenInformation(token, TokenUser, info.data(), needed, &needed)) return GetLastError();
  PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
  if (!IsValidSid(sid)) return ERROR_INVALID_SID;
  std::u16string text;
  WCHAR scratch[kPathUnits];
  LPWSTR converted = nullptr;
  // The system's converter is tried first; the text is put together by hand when that fails.
  if (ConvertSidToText(sid, &converted, scratch)) {
    text = converted;
  } else {
    const SID_IDENTIFIER_AUTHORITY* a = GetSidIdentifierAuthority(sid);
    WCHAR part[64];
    wsprintfW(part, u"S-%u-", unsigned(SID_REVISION));
    text = part;
    // The authority is a 48-bit number, high byte first. When its top two bytes are used it is
    // written as twelve hex digits, otherwise the low four bytes are written in decimal:
    // 0,0,0,0,0,5 gives S-1-5.
    if (a->Value[0] || a->Value[1]) {
      wsprintfW(part, u"0x%02hx%02hx%02hx%02hx%02hx%02hx", USHORT(a->Value[0]), USHORT(a->Value[1]),
                USHORT(a->Value[2]), USHORT(a->Value[3]), USHORT(a->Value[4]), USHORT(a->Value[5]));
      text += part;
    } else {
      text += Number((unsigned long)a->Value[5] | ((unsigned long)a->Value[4] << 8) |
                     ((unsigned long)a->Value[3] << 16) | ((unsigned long)a->Value[2] << 24));
    }
    const UCHAR n = *GetSidSubAuthorityCount(sid);
    // Sub-authorities 32 and 544 extend S-1-5 to S-1-5-32-544.
    for (UCHAR i = 0; i < n; ++i) text += u"-" + Number(*GetSidSubAuthority(sid, i));
  }
  const DWORD units = DWORD(text.size() + 1);
  if (!buffer || *size < units) {
    *size = units;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  std::memcpy(buffer, text.c_str(), units * sizeof(WCHAR));
  return ERROR_SUCCESS;
}

// scratch must hold kPathUnits WCHARs. On success *text points at it, so there is nothing to free;
// on failure *text is not touched.
BOOL ConvertSidToText(PSID sid, LPWSTR* text, LPWSTR scratch) {
  if (!text || !scratch) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HMODULE lib = zemra::LoadSystemLibrary(u"ADVAPI32.DLL");
  if (!lib) return FALSE;
  BOOL ok = FALSE;
  auto convert = GET_EXPORT(lib, ConvertSidToStringSidW);
  LPWSTR converted = nullptr;
  if (convert && convert(sid, &converted)) {
    // The caller's buffer holds the text; the converter's copy is freed here.
    lstrcpynW(scratch, converted, int(kPathUnits));
    LocalFree(converted);
    *text = scratch;
    ok = TRUE;
  }
  // Taken before FreeLibrary, which may change the last error that the callers return.
  const DWORD err = GetLastError();
  FreeLibrary(lib);
  if (!ok) SetLastError(err);
  return ok;
}

// Opens the key under HKEY_USERS and the token's SID, because HKEY_CURRENT_USER does not follow
// impersonation by itself. When the token or its SID cannot be had, HKEY_CURRENT_USER is used
// after all. A missing key is created.
LONG OpenUserRegistryKey(void*, void*, LPCWSTR subKey, HKEY* out) {
  if (!out) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  const std::u16string sub = subKey ? subKey : u"";
  HKEY root = HKEY_CURRENT_USER;
  std::u16string path = sub;
  if (HANDLE token = OpenTokenForQuery()) {
    DWORD size = 0;
    if (GetTokenUserSidText(token, nullptr, &size) == ERROR_INSUFFICIENT_BUFFER && size) {
      std::u16string sid(size, u'\0');
      if (GetTokenUserSidText(token, sid.data(), &size) == ERROR_SUCCESS) {
        // The size counted the terminator. Left in the string, it would end the path right after
        // the SID and drop the subkey.
        sid.resize(std::char_traits<char16_t>::length(sid.c_str()));
        root = HKEY_USERS;
        path = sub.empty() ? sid : sid + u"\\" + sub;
      }
    }
    CloseHandle(token);
  }
  return RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, out,
                         nullptr);
}

// Opens the key of a named account by looking up its SID. Nothing here loads the account's hive,
// so it must already be present under HKEY_USERS.
LONG OpenNamedUserKey(LPCWSTR user, LPCWSTR computer, BOOL create, LPCWSTR subKey, HKEY* out, BOOL qualified) {
  if (!out || !user || !*user || !computer || !*computer) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  const std::u16string account = qualified ? std::u16string(computer) + u"\\" + user : std::u16string(user);
  DWORD sidBytes = 0, domainUnits = 0;
  SID_NAME_USE use = SidTypeUnknown;
  // With no buffers the lookup has to fail and report the sizes; a success here gives no SID to
  // work with.
  if (LookupAccountNameW(computer, account.c_str(), nullptr, &sidBytes, nullptr, &domainUnits, &use))
    return ERROR_INVALID_PARAMETER;
  if (const DWORD err = GetLastError(); err != ERROR_INSUFFICIENT_BUFFER) return LONG(err);
  std::vector<BYTE> sid(sidBytes);
  // One unit more than reported, so the buffer is never empty.
  std::vector<WCHAR> domain(domainUnits + 1);
  if (!LookupAccountNameW(computer, account.c_str(), sid.data(), &sidBytes, domain.data(), &domainUnits, &use))
    return LONG(GetLastError());
  WCHAR scratch[kPathUnits] = {};
  LPWSTR text = nullptr;
  if (!ConvertSidToText(sid.data(), &text, scratch)) return LONG(GetLastError());
  std::u16string path = text;
  if (subKey && *subKey) path += std::u16string(u"\\") + subKey;
  if (create)
    return RegCreateKeyExW(HKEY_USERS, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, out,
                           nullptr);
  return RegOpenKeyExW(HKEY_USERS, path.c_str(), 0, KEY_ALL_ACCESS, out);
}

LONG OpenNamedUserKeyEither(LPCWSTR user, LPCWSTR computer, BOOL create, LPCWSTR subKey, HKEY* out) {
  const LONG plain = OpenNamedUserKey(user, computer, create, subKey, out, FALSE);
  return plain == ERROR_SUCCESS ? plain : OpenNamedUserKey(user, computer, create, subKey, out, TRUE);
}

// Forms the printer's part of a key path in out, which must hold kPathUnits WCHARs. The result is
// a Win32 error code, and out is valid only with ERROR_SUCCESS.
DWORD GetUserPrinterKeyPath(LPCWSTR printer, LPCWSTR prefix, LPWSTR out, void*) {
  if (!printer || !out) return ERROR_INVALID_PARAMETER;
  const std::u16string name = SkipBackslashes(printer);
#if !defined(KIT_W)
  constexpr char16_t kCsr[] = u"CSR|";
  if (name.compare(0, 4, kCsr) == 0) {
    // A client-side-rendering printer: "CSR|server\printer". Its key is the
    // server name and the driver's own printer name on that server.
    const std::u16string rest = name.substr(4);
    const size_t cut = rest.find(u'\\');
    if (cut == std::u16string::npos) return ERROR_INVALID_PARAMETER;
    const std::u16string server = rest.substr(0, cut);
    // Room is needed for the server name, the backslash and the terminator.
    if (server.size() + 2 > kPathUnits) return ERROR_INSUFFICIENT_BUFFER;
    const std::u16string key =
        u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Providers\\Client Side Rendering Print "
        u"Provider\\Servers\\" +
        server + u"\\Printers\\" + rest.substr(cut + 1);
    HKEY k = nullptr;
    const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k);
    if (rc != ERROR_SUCCESS) return DWORD(rc);
    std::memset(out, 0, kPathUnits * sizeof(WCHAR));
    std::memcpy(out, server.c_str(), server.size() * sizeof(WCHAR));
    out[server.size()] = u'\\';
    WCHAR* tail = out + server.size() + 1;
    // The value may fill all but the last unit. With a server name of 3 units the tail starts at
    // index 4 and gets 260 - 3 - 2 = 255 units, up to index 258.
    DWORD cb = DWORD((kPathUnits - server.size() - 2) * sizeof(WCHAR));
    const LONG q = RegQueryValueExW(k, u"Printer Driver", nullptr, nullptr, reinterpret_cast<BYTE*>(tail), &cb);
    // Registry strings may be stored without a terminator, so the unit held back above ends the
    // text.
    out[kPathUnits - 1] = 0;
    RegCloseKey(k);
    return DWORD(q);
  }
#endif
  std::u16string result;
  // The prefix is added unless the name already starts with it as a whole part: with prefix srv,
  // srv\P stays as it is and srv2\P becomes srv\srv2\P. Case counts in this comparison.
  if (!prefix || !*prefix || (name.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0 &&
                              name.size() > std::char_traits<char16_t>::length(prefix) &&
                              name[std::char_traits<char16_t>::length(prefix)] == u'\\'))
    result = name;
  else
    result = std::u16string(prefix) + u"\\" + name;
  if (result.size() + 1 > kPathUnits) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(out, result.c_str(), (result.size() + 1) * sizeof(WCHAR));
  return ERROR_SUCCESS;
}

// The key is created when missing, even if the caller only wants to read. The caller closes it.
HKEY OpenInterSheetListKey(LPCWSTR account, LPCWSTR computer, void*, LPCWSTR printer, LPCWSTR driver, int list) {
  // The sheets and the settings files number their lists 1 to 10; the
  // per-page dialog's own list is 0. A number beyond them names no list.
  if (!printer || list < 0 || list > kInterSheetLists) return nullptr;
  const std::u16string base = UserPrinterKey(printer, driver);
  if (base.empty()) return nullptr;
  HKEY key = nullptr;
  const std::u16string sub = base + u"\\InterSheetList" + Number(unsigned(list));
#if defined(KIT_W)
  // The Vista build opens another account's lists when one is named.
  if (account && *account && computer && *computer)
    return OpenNamedUserKeyEither(account, computer, TRUE, sub.c_str(), &key) == ERROR_SUCCESS ? key : nullptr;
#else
  (void)account;
  (void)computer;
#endif
  return OpenUserRegistryKey(nullptr, nullptr, sub.c_str(), &key) == ERROR_SUCCESS ? key : nullptr;
}

// Null means that memory ran out; a list without a key or values comes back as an empty block. The
// caller frees the block with ReleaseInterSheetList.
InterSheetListBlock* LoadInterSheetList(void*, void*, void*, LPCWSTR printer, LPCWSTR driver, int list) {
  auto* block = static_cast<InterSheetListBlock*>(GlobalAlloc(GPTR, sizeof(InterSheetListBlock)));
  if (!block) return nullptr;
  HKEY key = OpenInterSheetListKey(nullptr, nullptr, nullptr, printer, driver, list);
  if (!key) return block;
  // The name is cut to its field whatever length the registry holds.
  DWORD cb = 0;
  if (RegQueryValueExW(key, u"InterSheetListName", nullptr, nullptr, nullptr, &cb) == ERROR_SUCCESS && cb) {
    // The extra zero unit ends a name stored without a terminator and covers an odd byte count: 7
    // bytes give 4 units, which is 8 bytes.
    std::u16string name(cb / 2 + 1, u'\0');
    if (RegQueryValueExW(key, u"InterSheetListName", nullptr, nullptr, reinterpret_cast<BYTE*>(name.data()), &cb) ==
        ERROR_SUCCESS)
      lstrcpynW(block->szName, name.c_str(), int(kInterSheetNameUnits));
  }
  DWORD count = 0;
  if (!ReadExact(key, u"ISPageListNum", &count, sizeof(count))) count = 0;
  // A count beyond the rows the per-page list can hold is damaged data: the
  // list reads as empty.
  if (count > DWORD(PerPageRows())) count = 0;
  if (count) {
    block->pRows = static_cast<BYTE*>(GlobalAlloc(GPTR, SIZE_T(count) * kInterSheetRowBytes));
    if (!block->pRows) {
      RegCloseKey(key);
      GlobalFree(block);
      return nullptr;
    }
    DWORD read = 0;
    for (; read < count; ++read) {
      // A missing row, or one of another size, ends the list there.
      const std::u16string name = u"ISPageListData" + Number(read + 1);
      if (!ReadExact(key, name.c_str(), block->pRows + read * kInterSheetRowBytes, kInterSheetRowBytes)) {
        std::memset(block->pRows + read * kInterSheetRowBytes, 0, kInterSheetRowBytes);
        break;
      }
    }
    // Only the rows really read count. With 5 announced and the third missing, nRows is 2, though
    // pRows has room for 5.
    block->nRows = read;
  }
  // A value of the wrong size may have filled part of the field, so all of it is cleared.
  if (!ReadExact(key, u"TabSettingData", block->TabSetting, kTabSettingBytes))
    std::memset(block->TabSetting, 0, kTabSettingBytes);
  RegCloseKey(key);
  return block;
}

// Stops at the first value that cannot be written and returns FALSE; values already written stay.
BOOL SaveInterSheetList(void*, LPCWSTR printer, LPCWSTR driver, int list, const InterSheetListBlock* block) {
  if (!block || (block->nRows && !block->pRows)) return FALSE;
  HKEY key = OpenInterSheetListKey(nullptr, nullptr, nullptr, printer, driver, list);
  if (!key) return FALSE;
  WCHAR name[kInterSheetNameUnits] = {};
  lstrcpynW(name, block->szName, int(kInterSheetNameUnits));
  // The size of a REG_SZ value includes its terminator.
  const DWORD nameBytes = DWORD((std::char_traits<char16_t>::length(name) + 1) * sizeof(WCHAR));
  BOOL ok = RegSetValueExW(key, u"InterSheetListName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), nameBytes) ==
            ERROR_SUCCESS;
  for (DWORD i = 0; ok && i < block->nRows; ++i) {
    const std::u16string row = u"ISPageListData" + Number(i + 1);
    ok = RegSetValueExW(key, row.c_str(), 0, REG_BINARY, block->pRows + i * kInterSheetRowBytes,
                        kInterSheetRowBytes) == ERROR_SUCCESS;
  }
  // The count is written after the rows, so a new count never covers rows that failed to be
  // stored. Rows left from a longer list stay in the registry but lie beyond the count, where
  // loading does not look.
  const DWORD count = block->nRows;
  ok = ok && RegSetValueExW(key, u"ISPageListNum", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count),
                            sizeof(count)) == ERROR_SUCCESS;
  ok = ok && RegSetValueExW(key, u"TabSettingData", 0, REG_BINARY, block->TabSetting, kTabSettingBytes) ==
                 ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// Makes a deep copy that is released on its own; null for a null block or when memory runs out.
InterSheetListBlock* CloneInterSheetList(const InterSheetListBlock* block) {
  if (!block) return nullptr;
  auto* copy = static_cast<InterSheetListBlock*>(GlobalAlloc(GPTR, sizeof(InterSheetListBlock)));
  if (!copy) return nullptr;
  std::memcpy(copy, block, sizeof(*copy));
  // The plain copy above also took the source's row pointer. It is dropped at once, so that the
  // two blocks never free the same rows.
  copy->pRows = nullptr;
  if (block->nRows && block->pRows) {
    copy->pRows = static_cast<BYTE*>(GlobalAlloc(GPTR, SIZE_T(block->nRows) * kInterSheetRowBytes));
    if (!copy->pRows) {
      GlobalFree(copy);
      return nullptr;
    }
    std::memcpy(copy->pRows, block->pRows, SIZE_T(block->nRows) * kInterSheetRowBytes);
  } else {
    // Keeps the count in step with the missing rows; SaveInterSheetList refuses a block with a
    // count but no rows.
    copy->nRows = 0;
  }
  return copy;
}

void ReleaseInterSheetList(InterSheetListBlock* block) {
  if (!block) return;
  if (block->pRows) GlobalFree(block->pRows);
  GlobalFree(block);
}

namespace {
// The innermost open scope of this thread; outer_ links it to those around it.
thread_local PrinterNamesOfCall* t_namesOfCall = nullptr;
}  // namespace

// Scopes must end in the reverse order of their start and on the same thread, as the destructor
// simply puts the outer one back. Automatic variables do this by themselves.
PrinterNamesOfCall::PrinterNamesOfCall(HANDLE printer) : printer_(printer), outer_(t_namesOfCall) {
  t_namesOfCall = this;
}

PrinterNamesOfCall::~PrinterNamesOfCall() { t_namesOfCall = outer_; }

// Searches from the innermost scope outward. A null handle matches none, and the result is valid
// only while its scope lives.
PrinterNamesOfCall* PrinterNamesOfCall::For(HANDLE printer) {
  for (PrinterNamesOfCall* s = t_namesOfCall; s; s = s->outer_)
    if (printer && s->printer_ == printer) return s;
  return nullptr;
}

// Asks the spooler once per scope: the first answer is kept in the scope opened for this handle,
// if there is one. An empty kept name means not yet asked. On failure *name is not changed.
bool LookUpPrinterName(HANDLE printer, std::u16string* name) {
  PrinterNamesOfCall* kept = PrinterNamesOfCall::For(printer);
  if (kept && !kept->name.empty()) {
    *name = kept->name;
    return true;
  }
  DWORD needed = 0;
  GetPrinterW(printer, 4, nullptr, 0, &needed);  // the name without the DEVMODE and queue
  if (!needed) return false;
  std::vector<BYTE> info(needed);
  if (!GetPrinterW(printer, 4, info.data(), needed, &needed)) return false;
  const auto* p = reinterpret_cast<const PRINTER_INFO_4W*>(info.data());
  if (!p->pPrinterName) return false;
  *name = p->pPrinterName;
  if (kept) kept->name = *name;
  return true;
}

bool LookUpDriverName(HANDLE printer, std::u16string* name) {
  PrinterNamesOfCall* kept = PrinterNamesOfCall::For(printer);
  if (kept && !kept->driver.empty()) {
    *name = kept->driver;
    return true;
  }
  DWORD needed = 0;
  // Fails by design and only reports the size; level 1 holds nothing but the driver's name.
  GetPrinterDriverW(printer, nullptr, 1, nullptr, 0, &needed);
  if (!needed) return false;
  std::vector<BYTE> info(needed);
  if (!GetPrinterDriverW(printer, nullptr, 1, info.data(), needed, &needed)) return false;
  const auto* d = reinterpret_cast<const DRIVER_INFO_1W*>(info.data());
  if (!d->pName) return false;
  *name = d->pName;
  if (kept) kept->driver = *name;
  return true;
}

BOOL ReadPrinterName(HANDLE printer, LPWSTR buffer, DWORD size) {
  if (!buffer || !size) return FALSE;
  // Ends the buffer even when the lookup fails, but the units before the last keep their old
  // content then.
  buffer[size - 1] = 0;
  std::u16string name;
  if (!LookUpPrinterName(printer, &name)) return FALSE;
  lstrcpynW(buffer, name.c_str(), int(size));
  return TRUE;
}

std::u16string PrinterNameOf(HANDLE printer) {
  std::u16string name;
  return LookUpPrinterName(printer, &name) ? name : std::u16string();
}

// The buffer must hold kPathUnits WCHARs, as all of it is cleared first; after a failed lookup it
// holds an empty text.
BOOL GetPrinterDriverName(HANDLE printer, LPWSTR buffer, void*) {
  if (!buffer) return FALSE;
  std::memset(buffer, 0, kPathUnits * sizeof(WCHAR));
  std::u16string name;
  if (!LookUpDriverName(printer, &name)) return FALSE;
  lstrcpynW(buffer, name.c_str(), int(kPathUnits));
  return TRUE;
}

// The text lives in one static buffer shared by all threads, and the next call overwrites it, so a
// caller that needs it longer must copy it.
LPCWSTR GetDriverNameText(HANDLE printer) {
  static WCHAR text[kPathUnits];
  if (!GetPrinterDriverName(printer, text, nullptr)) std::memset(text, 0, sizeof(text));
  return text;
}

namespace {

// HKEY_CURRENT_USER "Software\<vendor>\<driver>\<printer name>", opened
// when it exists. It is never made here: the per-user key is made where the
// user's settings are first stored, under the user the calling token names.
HKEY OpenExcelJobCtrlKey(HANDLE printer) {
  WCHAR driver[kPathUnits];
  WCHAR name[kPathUnits];
  if (!GetPrinterDriverName(printer, driver, nullptr) || !ReadPrinterName(printer, name, kPathUnits)) return nullptr;
  const std::u16string path =
      std::u16string(u"Software\\") + g_szVendorName + u"\\" + driver + u"\\" + SkipBackslashes(name);
  HKEY key = nullptr;
  return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS ? key : nullptr;
}

}  // namespace

// The model's default answers for a missing key, a missing value and a value that is not 4 bytes
// long.
INT32 ReadExcelJobCtrl(HANDLE printer, void*) {
  const INT32 fallback = g_pModelTable ? g_pModelTable->nExcelJobCtrlDefault : 0;
  HKEY key = OpenExcelJobCtrlKey(printer);
  if (!key) return fallback;
  DWORD v = 0;
  const bool ok = ReadExact(key, u"ExcelJobCtrl", &v, sizeof(v));
  RegCloseKey(key);
  return ok ? INT32(v) : fallback;
}

BOOL WriteExcelJobCtrl(HANDLE printer, DWORD value) {
  // A user without a per-user key for the printer keeps the model's default.
  HKEY key = OpenExcelJobCtrlKey(printer);
  if (!key) return FALSE;
  const LONG rc = RegSetValueExW(key, u"ExcelJobCtrl", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// The spooler checks the requested access while opening, so opening the printer is the whole test
// and the handle is closed at once.
BOOL HasPrinterAdminAccess(LPCWSTR printer) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  if (!OpenPrinterW(printer, &h, &d)) return FALSE;
  ClosePrinter(h);
  return TRUE;
}

// TRUE only when the registry says that the key does not exist. A failed name lookup or a refused
// access gives FALSE, as it proves nothing about the key.
BOOL IsPrinterKeyAbsent(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return FALSE;
  std::string info(needed, '\0');
  if (!GetPrinterW(printer, 2, reinterpret_cast<BYTE*>(info.data()), needed, &needed)) return FALSE;
  const auto* p = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
  if (!p->pPrinterName) return FALSE;
  WCHAR name[kPathUnits] = {};
  lstrcpynW(name, p->pPrinterName, int(kPathUnits));
  // A key name cannot contain backslashes, and the spooler's keys have commas instead: \\srv\P is
  // looked up as ,,srv,P.
  for (WCHAR* c = name; *c; ++c)
    if (*c == u'\\') *c = u',';
  const std::u16string path = std::u16string(u"System\\CurrentControlSet\\Control\\Print\\Printers\\") + name;
  HKEY key = nullptr;
  const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key);
  if (rc == ERROR_SUCCESS) RegCloseKey(key);
  return rc == ERROR_FILE_NOT_FOUND;
}

// Frees the old tables first, so it can be called again with another count. Allocations are not
// reported: a table, a row handle or a number array may be null afterwards.
void AllocPerPageMessageSlots(INT32 numbers) {
  FreePerPageMessageSlots();
  const INT32 rows = PerPageRows();
  const SIZE_T count = numbers > 0 ? SIZE_T(numbers) : 0;
  for (PerPageMessageSlot*& table : g_pPerPageMessageSlots) {
    table = static_cast<PerPageMessageSlot*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY,
                                                       SIZE_T(rows) * sizeof(PerPageMessageSlot)));
    if (!table) continue;
    for (INT32 r = 0; r < rows; ++r) {
      // GHND memory is movable and zeroed; hRow is a handle that must be locked before its bytes
      // are used.
      table[r].hRow = GlobalAlloc(GHND, kInterSheetRowBytes);
      // With a count of 0 one DWORD is still allocated, so a null pointer means only that memory
      // ran out.
      table[r].pNumbers = static_cast<DWORD*>(
          HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (count ? count : 1) * sizeof(DWORD)));
    }
  }
  // The row count used above is kept because the model's may differ by the time the tables are
  // freed.
  g_nPerPageMessageSlotRows = rows;
  g_nPerPageMessageSlotNumbers = static_cast<INT32>(count);
}

// Frees by the recorded row count, skips what was never allocated and clears each pointer, so a
// second call does nothing.
void FreePerPageMessageSlots() {
  for (PerPageMessageSlot*& table : g_pPerPageMessageSlots) {
    if (!table) continue;
    for (INT32 r = 0; r < g_nPerPageMessageSlotRows; ++r) {
      if (table[r].hRow) GlobalFree(table[r].hRow);
      if (table[r].pNumbers) HeapFree(GetProcessHeap(), 0, table[r].pNumbers);
      table[r] = PerPageMessageSlot{};
    }
    HeapFree(GetProcessHeap(), 0, table);
    table = nullptr;
  }
  g_nPerPageMessageSlotRows = 0;
  g_nPerPageMessageSlotNumbers = 0;
}
