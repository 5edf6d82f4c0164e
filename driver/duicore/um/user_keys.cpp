// The calling user's registry root and the per-user job key of a printer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "settings/user_key.h"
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

LONG OpenTokenUserRegistryKey(const std::u16string& path, HKEY* out, bool create) {
  *out = nullptr;
  const std::u16string sid = TokenUserSid();
  HKEY root = HKEY_CURRENT_USER;
  std::u16string full = path;
  if (!sid.empty()) {
    root = HKEY_USERS;
    full = sid + u"\\" + path;
  }
  if (!create) return RegOpenKeyExW(root, full.c_str(), 0, KEY_ALL_ACCESS, out);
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
  auto fn = UI_EXPORT(GetCompanyName);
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

// ---- Watermark lists ---------------------------------------------------------

namespace uicore {
namespace {

constexpr DWORD kStoredWatermarkMax = 4096;
constexpr size_t kJobPrinterWatermarks = 30, kJobUserWatermarks = 20, kJobWatermarkOrder = 50;

std::u16string Numbered(const char* format, unsigned n) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), format, n);
  return std::u16string(buf, buf + std::strlen(buf));
}

// A key of the user's root opened as it is (not created); null when absent.
HKEY OpenExistingUserKey(const std::u16string& path) {
  HKEY key = nullptr;
  return path.empty() || OpenTokenUserRegistryKey(path, &key, false) != ERROR_SUCCESS ? nullptr : key;
}

// "WMInfoCnt" and "WaterMark<n>" through `read` (name, record, size in,
// size read out); the whole list or none.
template <class Read>
std::vector<OemDev_WmkInfo> ReadWatermarkValues(Read read) {
  DWORD count = 0, size = 4;
  if (!read(u"WMInfoCnt", &count, &size) || size != 4 || count > kStoredWatermarkMax) return {};
  std::vector<OemDev_WmkInfo> list(count);
  for (DWORD n = 1; n <= count; ++n) {
    size = sizeof(OemDev_WmkInfo);
    if (!read(Numbered("WaterMark%u", n).c_str(), &list[n - 1], &size) || size != sizeof(OemDev_WmkInfo)) return {};
  }
  return list;
}

}  // namespace

bool SameWideText(const void* a, size_t na, const void* b, size_t nb) {
  // The records are packed: their texts are read unit by unit.
  auto unit = [](const void* p, size_t i) {
    char16_t c;
    std::memcpy(&c, static_cast<const BYTE*>(p) + 2 * i, 2);
    return c;
  };
  for (size_t i = 0;; ++i) {
    const char16_t ca = i < na ? unit(a, i) : 0, cb = i < nb ? unit(b, i) : 0;
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

namespace {

// An order entry names a watermark by its key, or, when it has none, by
// the title of a watermark without a key.
bool NamesWatermark(const WatermarkOrderEntry& e, const OemDev_WmkInfo& w) {
  if (e.key[0]) return std::strncmp(e.key, w.szKey, sizeof(e.key)) == 0;
  return !w.szKey[0] && SameWideText(e.title, 32, w.szWmkTitle, 32);
}

}  // namespace

std::vector<OemDev_WmkInfo> ReadPrinterWatermarks(HANDLE printer) {
  return ReadWatermarkValues([printer](const char16_t* name, void* data, DWORD* size) {
    DWORD type = 0, got = 0;
    if (GetPrinterDataW(printer, const_cast<LPWSTR>(name), &type, static_cast<BYTE*>(data), *size, &got) !=
        ERROR_SUCCESS)
      return false;
    *size = got;
    return true;
  });
}

std::vector<OemDev_WmkInfo> ReadUserWatermarks(HANDLE printer, const std::u16string& maker) {
  HKEY key = OpenExistingUserKey(JobKeyPath(printer, maker));
  if (!key) return {};
  auto list = ReadWatermarkValues([key](const char16_t* name, void* data, DWORD* size) {
    return RegQueryValueExW(key, name, nullptr, nullptr, static_cast<BYTE*>(data), size) == ERROR_SUCCESS;
  });
  RegCloseKey(key);
  return list;
}

std::vector<WatermarkOrderEntry> ReadWatermarkOrder(HANDLE printer, const std::u16string& maker,
                                                    const std::vector<OemDev_WmkInfo>& printerList,
                                                    const std::vector<OemDev_WmkInfo>& userList) {
  std::vector<WatermarkOrderEntry> order;
  const size_t total = printerList.size() + userList.size();
  auto listed = [&](const WatermarkOrderEntry& e) {
    for (const OemDev_WmkInfo& w : e.isPublic ? printerList : userList)
      if (NamesWatermark(e, w)) return true;
    return false;
  };
  const std::u16string base = JobKeyPath(printer, maker);
  if (HKEY key = base.empty() ? nullptr : OpenExistingUserKey(base + u"\\WMOrder")) {
    for (DWORD n = 0; order.size() < total && n < kStoredWatermarkMax; ++n) {
      WatermarkOrderEntry e{};
      DWORD size = sizeof(e);
      if (RegQueryValueExW(key, Numbered("WMOrder%02u", n).c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&e),
                           &size) != ERROR_SUCCESS)
        break;
      if (listed(e)) order.push_back(e);
    }
    RegCloseKey(key);
  }
  // Every watermark no entry names follows, the printer's first.
  auto rest = [&](const std::vector<OemDev_WmkInfo>& list, bool isPublic) {
    for (const OemDev_WmkInfo& w : list) {
      bool placed = false;
      for (const WatermarkOrderEntry& e : order) placed = placed || ((e.isPublic != 0) == isPublic && NamesWatermark(e, w));
      if (placed) continue;
      WatermarkOrderEntry e{};
      std::memcpy(e.key, w.szKey, std::min(sizeof(e.key) - 1, strnlen(w.szKey, sizeof(w.szKey))));
      std::memcpy(e.title, w.szWmkTitle, sizeof(e.title) - 2);
      e.isPublic = isPublic ? 1 : 0;
      order.push_back(e);
    }
  };
  rest(printerList, true);
  rest(userList, false);
  return order;
}

bool FindJobWatermark(HANDLE printer, const std::u16string& maker, OEMDEV_FAX* s, OemDev_WmkInfo* out) {
  if (!s) return false;
  std::vector<OemDev_WmkInfo> printerList = ReadPrinterWatermarks(printer), userList = ReadUserWatermarks(printer, maker);
  if (printerList.size() > kJobPrinterWatermarks) printerList.resize(kJobPrinterWatermarks);
  if (userList.size() > kJobUserWatermarks) userList.resize(kJobUserWatermarks);
  std::vector<WatermarkOrderEntry> order = ReadWatermarkOrder(printer, maker, printerList, userList);
  if (order.size() > kJobWatermarkOrder) order.resize(kJobWatermarkOrder);
  if (s->wWmkListPos >= printerList.size() + userList.size()) s->wWmkListPos = 0;
  if (s->wWmkListPos < order.size()) {
    const WatermarkOrderEntry& e = order[s->wWmkListPos];
    for (const OemDev_WmkInfo& w : e.isPublic ? printerList : userList)
      if (NamesWatermark(e, w)) {
        if (out) *out = w;
        break;
      }
  }
  return true;
}

}  // namespace uicore
