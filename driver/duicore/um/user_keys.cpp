// The calling user's registry root and the per-user job key of a printer.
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
