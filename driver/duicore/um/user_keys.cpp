// The calling user's registry root and the per-user job key of a printer.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "uicore.h"
// After the registry declarations, which define the standard rights first.
#include "plat/security.h"

namespace uicore {
namespace {

// The SID text of the thread's token, else the process's; empty when none.
std::u16string TokenUserSid() {
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return {};
  std::u16string text;
  DWORD needed = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  if (needed) {
    std::vector<BYTE> info(needed);
    LPWSTR sid = nullptr;
    if (GetTokenInformation(token, TokenUser, info.data(), needed, &needed) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid, &sid) && sid) {
      text = sid;
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return text;
}

}  // namespace

LONG OpenTokenUserRegistryKey(const std::u16string& path, HKEY* out) {
  *out = nullptr;
  const std::u16string sid = TokenUserSid();
  HKEY root = HKEY_CURRENT_USER;
  std::u16string full = path;
  if (!sid.empty()) {
    root = HKEY_USERS;
    full = sid + u"\\" + path;
  }
  return RegCreateKeyExW(root, full.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, out, nullptr);
}

std::u16string PrinterDriverName(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 1, nullptr, 0, &needed);
  if (!needed) return {};
  std::vector<BYTE> buf(needed);
  if (!GetPrinterDriverW(printer, nullptr, 1, buf.data(), needed, &needed)) return {};
  const auto* di = reinterpret_cast<const DRIVER_INFO_1W*>(buf.data());
  return di->pName ? std::u16string(di->pName) : std::u16string();
}

std::u16string PrinterName(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 1, nullptr, 0, &needed);
  if (!needed) return {};
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 1, buf.data(), needed, &needed)) return {};
  const auto* pi = reinterpret_cast<const PRINTER_INFO_1W*>(buf.data());
  return pi->pName ? std::u16string(pi->pName) : std::u16string();
}

std::u16string JobKeyPath(HANDLE printer, const std::u16string& maker) {
  const std::u16string driver = PrinterDriverName(printer);
  std::u16string name = PrinterName(printer);
  if (driver.empty() || name.empty() || maker.empty()) return {};
  // The printer key name: a path component, so without its leading
  // backslashes and with the others as commas.
  size_t start = name.find_first_not_of(u'\\');
  name = start == std::u16string::npos ? std::u16string() : name.substr(start);
  for (auto& c : name)
    if (c == u'\\') c = u',';
  return u"Software\\" + maker + u"\\" + driver + u"\\" + name;
}

std::u16string PrinterUserKeyPath(HANDLE printer, const std::u16string& maker) {
  const std::u16string driver = PrinterDriverName(printer), name = PrinterName(printer);
  if (driver.empty() || name.empty() || maker.empty()) return {};
  return u"Software\\" + maker + u"\\" + driver + u"\\" + name;
}

namespace {

// One value of a credential key read into its field: only a value of at
// most `max` bytes (exactly `max` with `exact`) is taken; its size read goes
// to `got`.
bool ReadCredentialValue(HKEY key, const char16_t* name, BYTE* field, DWORD max, bool exact, DWORD* got = nullptr) {
  std::vector<BYTE> buf(max, 0);
  DWORD size = max;
  if (RegQueryValueExW(key, name, nullptr, nullptr, buf.data(), &size) != ERROR_SUCCESS || size > max ||
      (exact && size != max))
    return false;
  std::memset(field, 0, max);
  std::memcpy(field, buf.data(), size);
  if (got) *got = size;
  return true;
}

class CredentialKey {
 public:
  CredentialKey(const std::u16string& base, const char16_t* sub) {
    if (!base.empty() && OpenTokenUserRegistryKey(base + u"\\" + sub, &h_) != ERROR_SUCCESS) h_ = nullptr;
  }
  ~CredentialKey() {
    if (h_) RegCloseKey(h_);
  }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

// A password and its length: the length is the size read.
bool ReadPassword(HKEY key, const char16_t* name, BYTE* record, DWORD at, DWORD max, DWORD lengthAt) {
  DWORD got = 0;
  if (!ReadCredentialValue(key, name, record + at, max, false, &got)) return false;
  const INT16 length = INT16(got);
  std::memcpy(record + lengthAt, &length, 2);
  return true;
}

}  // namespace

int ReadStoredCredentials(HANDLE printer, const std::u16string& maker, BYTE* record, bool interimRule,
                          bool loginNameSwitch) {
  const std::u16string base = PrinterUserKeyPath(printer, maker);
  bool all = !base.empty();
  {
    CredentialKey k(base, u"Authentication");
    BYTE type[4] = {}, server[4] = {};
    bool ok = k.get() && ReadCredentialValue(k.get(), u"UserType", type, 4, true);
    if (ok) record[0] = type[0];
    if (k.get()) ReadCredentialValue(k.get(), u"UserName", record + 2, 162, false);  // may be missing
    // Without a stored user name the Windows login name stands in, when the
    // model says so and no middle server decides the user.
    if (!interimRule && loginNameSwitch && record[2] == 0 && record[3] == 0) {
      WCHAR login[257] = {};
      DWORD size = 257;
      if (GetUserNameW(login, &size)) {
        size_t n = 0;
        while (n < 80 && login[n]) ++n;
        std::memcpy(record + 2, login, n * 2);
      }
    }
    ok = k.get() && ReadPassword(k.get(), u"UserPass", record, 164, 81, 246) && ok;
    if (k.get() && ReadCredentialValue(k.get(), u"UserServerSetting", server, 4, true)) std::memcpy(record + 350, server, 2);
    else ok = false;
    all = all && ok;
  }
  {
    CredentialKey k(base, u"AccountTrack");
    const bool name = k.get() && ReadCredentialValue(k.get(), u"DepartmentName", record + 248, 26, false);
    const bool pass = k.get() && ReadPassword(k.get(), u"DepartmentPass", record, 274, 73, 348);
    all = all && name && pass;
  }
  {
    CredentialKey k(base, u"SecurePrint");
    const bool id = k.get() && ReadCredentialValue(k.get(), u"ID", record + 352, 34, false);
    const bool pass = k.get() && ReadPassword(k.get(), u"Pass", record, 386, 73, 460);
    all = all && id && pass;
  }
  {
    CredentialKey box(base, u"BoxFileName"), number(base, u"BoxNumber"), method(base, u"OutputMethod");
    const bool a = box.get() && ReadCredentialValue(box.get(), u"BoxFileNameValue", record + 540, 62, false);
    const bool b = number.get() && ReadCredentialValue(number.get(), u"BoxNumberValue", record + 602, 34, false);
    const bool c = method.get() && ReadCredentialValue(method.get(), u"OutputMethodValue", record + 538, 1, true);
    all = all && a && b && c;
  }
  {
    CredentialKey k(base, u"PassCopy");
    all = k.get() && ReadPassword(k.get(), u"Pass", record, 462, 73, 536) && all;
  }
  return all ? 1 : 0;
}

std::u16string UiCompanyName() {
  using CompanyFn = void (*)(LPWSTR, DWORD);
  auto fn = UiProc<CompanyFn>("GetCompanyName");
  if (!fn) return {};
  WCHAR buf[128] = {};
  fn(buf, 128);
  buf[127] = 0;
  return buf;
}

}  // namespace uicore

namespace uicore {

std::vector<BYTE> ReadInterSheetList(HANDLE printer, const std::u16string& maker, int list) {
  using namespace intersheet;
  std::vector<BYTE> block(kBlockSize, 0);
  const std::u16string base = JobKeyPath(printer, maker);
  if (base.empty() || list < 0 || list > kInterSheetLists) return block;
  char16_t name[16];
  const std::string number = std::to_string(list);
  HKEY key = nullptr;
  if (OpenTokenUserRegistryKey(base + u"\\InterSheetList" + std::u16string(number.begin(), number.end()), &key) !=
      ERROR_SUCCESS)
    return block;
  auto read = [&](const char16_t* value, void* data, DWORD size) {
    DWORD got = size;
    return RegQueryValueExW(key, value, nullptr, nullptr, static_cast<BYTE*>(data), &got) == ERROR_SUCCESS &&
           got == size;
  };
  if (!read(u"InterSheetListName", block.data(), kBlockNameBytes))
    std::memset(block.data(), 0, kBlockNameBytes);
  block[kBlockNameBytes - 2] = block[kBlockNameBytes - 1] = 0;
  DWORD count = 0;
  if (!read(u"ISPageListNum", &count, 4)) count = 0;
  // A count beyond the rows a per-page list holds is damaged data: the list
  // reads as empty.
  if (count > kMaxEntries) count = 0;
  DWORD kept = 0;
  std::vector<BYTE> entry(kEntrySize);
  for (DWORD i = 1; i <= count; ++i) {
    const std::string n = "ISPageListData" + std::to_string(i);
    std::copy(n.begin(), n.end(), name);
    name[n.size()] = 0;
    if (!read(name, entry.data(), kEntrySize)) break;
    WORD skip;
    std::memcpy(&skip, entry.data() + kEntrySkip, 2);
    if (skip) continue;
    block.insert(block.end(), entry.begin(), entry.end());
    ++kept;
  }
  std::memcpy(block.data() + kBlockCount, &kept, 4);
  if (!read(u"TabSettingData", block.data() + kBlockTabSettings, kTabSettingsSize))
    std::memset(block.data() + kBlockTabSettings, 0, kTabSettingsSize);
  RegCloseKey(key);
  return block;
}

}  // namespace uicore
