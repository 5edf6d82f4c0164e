// The per-user credential store in the registry.
#include "files/credential_store.h"

#include <cstring>
#include <string>

#include "model/default_settings.h"
#include "model/device_options.h"
#include "password_cipher.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "settings/device_option.h"
#include "settings/user_key.h"

namespace {

constexpr DWORD kNameUnits = 260;
constexpr BYTE kOutputSecurePrint = 3;  // the output method "secure print"

BOOL OpenSubKey(HANDLE printer, LPCWSTR vendor, const char16_t* sub, HKEY* key) {
  if (!key) return FALSE;
  *key = nullptr;
  WCHAR path[kUserKeyPathUnits];
  if (!BuildPrinterUserKeyPath(printer, vendor, path)) return FALSE;
  std::u16string full = std::u16string(path) + u"\\" + sub;
  return OpenUserRegistryKey(nullptr, nullptr, full.c_str(), key) == ERROR_SUCCESS;
}

struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

bool ReadDword(HKEY k, LPCWSTR name, DWORD* out) {
  DWORD v = 0, size = 4, type = 0;
  if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS || size != 4)
    return false;
  *out = v;
  return true;
}

bool WriteDword(HKEY k, LPCWSTR name, DWORD v) {
  return RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) == ERROR_SUCCESS;
}

// A text of at most units - 1 characters (the field stays terminated).
bool ReadText(HKEY k, LPCWSTR name, WCHAR* field, DWORD units) {
  WCHAR buf[128] = {};
  DWORD size = units * 2;
  if (units > 128 || RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS)
    return false;
  buf[units - 1] = 0;
  std::memcpy(field, buf, units * 2);
  return true;
}

bool WriteText(HKEY k, LPCWSTR name, const WCHAR* field, DWORD units) {
  WCHAR buf[128] = {};
  std::memcpy(buf, field, std::min<DWORD>(units, 127) * 2);
  buf[std::min<DWORD>(units - 1, 127)] = 0;
  const DWORD n = DWORD(std::u16string_view(buf).size());
  return RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(buf), 2 * n + 2) == ERROR_SUCCESS;
}

// An enciphered value of at most max bytes; the byte count read is its length.
bool ReadCipher(HKEY k, LPCWSTR name, BYTE* field, DWORD max, INT16* length) {
  BYTE buf[96] = {};
  DWORD size = max;
  if (RegQueryValueExW(k, name, nullptr, nullptr, buf, &size) != ERROR_SUCCESS) return false;
  std::memcpy(field, buf, max);
  *length = INT16(size);
  cipher::Cleanse(buf, sizeof buf);
  return true;
}

bool WriteCipher(HKEY k, LPCWSTR name, const BYTE* field, DWORD max, INT16 length) {
  const DWORD n = length < 0 ? 0 : std::min<DWORD>(DWORD(length), max);
  return RegSetValueExW(k, name, 0, REG_BINARY, field, n) == ERROR_SUCCESS;
}

template <typename T>
void Put(OEMDEV* s, DWORD at, const T& v) {
  std::memcpy(reinterpret_cast<BYTE*>(s) + at, &v, sizeof v);
}
template <typename T>
void Take(T* v, const OEMDEV* s, DWORD at) {
  std::memcpy(v, reinterpret_cast<const BYTE*>(s) + at, sizeof *v);
}

}  // namespace

BOOL BuildPrinterUserKeyPath(HANDLE printer, LPCWSTR vendor, LPWSTR path) {
  if (!path) return FALSE;
  path[0] = 0;
  WCHAR driver[kNameUnits] = {}, name[kNameUnits] = {};
  if (!GetPrinterDriverName(printer, driver, nullptr)) return FALSE;
  if (!ReadPrinterName(printer, name, kNameUnits)) return FALSE;
  const std::u16string p = std::u16string(u"Software\\") + (vendor ? vendor : u"") + u"\\" + driver + u"\\" + name;
  if (p.size() >= kUserKeyPathUnits) return FALSE;
  std::memcpy(path, p.c_str(), (p.size() + 1) * 2);
  return TRUE;
}

BOOL OpenAuthenticationKey(HANDLE p, LPCWSTR v, HKEY* k) { return OpenSubKey(p, v, u"Authentication", k); }
BOOL OpenAccountTrackKey(HANDLE p, LPCWSTR v, HKEY* k) { return OpenSubKey(p, v, u"AccountTrack", k); }
BOOL OpenSecurePrintKey(HANDLE p, LPCWSTR v, HKEY* k) { return OpenSubKey(p, v, u"SecurePrint", k); }
BOOL OpenOutputMethodKey(HANDLE p, LPCWSTR v, HKEY* k) { return OpenSubKey(p, v, u"OutputMethod", k); }
BOOL OpenBoxFileNameKey(HANDLE p, LPCWSTR v, HKEY* k) { return OpenSubKey(p, v, u"BoxFileName", k); }
BOOL OpenBoxNumberKey(HANDLE p, LPCWSTR v, HKEY* k) { return OpenSubKey(p, v, u"BoxNumber", k); }
BOOL OpenPassCopyKey(HANDLE p, LPCWSTR v, HKEY* k) { return OpenSubKey(p, v, u"PassCopy", k); }

BOOL WriteUserType(HANDLE printer, LPCWSTR vendor, BYTE type) {
  Key k;
  return OpenAuthenticationKey(printer, vendor, &k.h) && WriteDword(k.h, u"UserType", type);
}

BOOL ReadAuthType(HANDLE printer, LPCWSTR vendor, BYTE* type) {
  Key k;
  DWORD v = 0;
  if (!type || !OpenAuthenticationKey(printer, vendor, &k.h) || !ReadDword(k.h, u"AuthType", &v)) return FALSE;
  *type = BYTE(v);
  return TRUE;
}

BOOL WriteAuthType(HANDLE printer, LPCWSTR vendor, BYTE type) {
  Key k;
  return OpenAuthenticationKey(printer, vendor, &k.h) && WriteDword(k.h, u"AuthType", type);
}

BOOL ReadAuthenticationValues(HANDLE printer, LPCWSTR vendor, CredentialRecord* r, BOOL middleServer,
                              BOOL logonNameSwitch, BOOL* logonNameTaken) {
  if (logonNameTaken) *logonNameTaken = FALSE;
  Key k;
  if (!r || !OpenAuthenticationKey(printer, vendor, &k.h)) return FALSE;
  bool ok = true;
  DWORD v = 0;
  if (ReadDword(k.h, u"UserType", &v)) r->UserType = BYTE(v);
  else ok = false;
  ReadText(k.h, u"UserName", r->UserName, 81);  // a missing name is no failure
  ok &= ReadCipher(k.h, u"UserPass", r->UserPass, sizeof r->UserPass, &r->UserPassLength);
  if (ReadDword(k.h, u"UserServerSetting", &v)) r->UserServerSetting = INT16(v);
  else ok = false;
  if (!middleServer && logonNameSwitch && r->UserName[0] == 0) {
    WCHAR name[81] = {};
    DWORD n = 81;
    if (GetUserNameW(name, &n)) {
      name[80] = 0;
      std::memcpy(r->UserName, name, sizeof name);
      if (logonNameTaken) *logonNameTaken = TRUE;
    }
  }
  return ok;
}

BOOL WriteAuthenticationValues(HANDLE printer, LPCWSTR vendor, const CredentialRecord* r) {
  Key k;
  if (!r || !OpenAuthenticationKey(printer, vendor, &k.h)) return FALSE;
  bool ok = WriteDword(k.h, u"UserType", r->UserType);
  ok &= WriteText(k.h, u"UserName", r->UserName, 81);
  ok &= WriteCipher(k.h, u"UserPass", r->UserPass, sizeof r->UserPass, r->UserPassLength);
  ok &= WriteDword(k.h, u"UserServerSetting", DWORD(INT32(r->UserServerSetting)));
  return ok;
}

BOOL ReadAccountTrackValues(HANDLE printer, LPCWSTR vendor, CredentialRecord* r) {
  Key k;
  if (!r || !OpenAccountTrackKey(printer, vendor, &k.h)) return FALSE;
  bool ok = ReadText(k.h, u"DepartmentName", r->DepartmentName, 13);
  ok &= ReadCipher(k.h, u"DepartmentPass", r->DepartmentPass, sizeof r->DepartmentPass, &r->DepartmentPassLength);
  return ok;
}

BOOL ReadSecurePrintValues(HANDLE printer, LPCWSTR vendor, CredentialRecord* r) {
  Key k;
  if (!r || !OpenSecurePrintKey(printer, vendor, &k.h)) return FALSE;
  bool ok = ReadText(k.h, u"ID", r->SecurePrintId, 17);
  ok &= ReadCipher(k.h, u"Pass", r->SecurePrintPass, sizeof r->SecurePrintPass, &r->SecurePrintPassLength);
  return ok;
}

BOOL ReadOutputMethodValues(HANDLE printer, LPCWSTR vendor, CredentialRecord* r, const ModelTable* mt,
                            const DevOptionArea* area) {
  if (!r) return FALSE;
  bool ok = true;
  {
    Key k;
    ok &= OpenBoxFileNameKey(printer, vendor, &k.h) && ReadText(k.h, u"BoxFileNameValue", r->BoxFileNameValue, 31);
  }
  {
    Key k;
    ok &= OpenBoxNumberKey(printer, vendor, &k.h) && ReadText(k.h, u"BoxNumberValue", r->BoxNumberValue, 17);
  }
  {
    Key k;
    BYTE v = 0;
    DWORD size = 1;
    const bool read = OpenOutputMethodKey(printer, vendor, &k.h) &&
                      RegQueryValueExW(k.h, u"OutputMethodValue", nullptr, nullptr, &v, &size) == ERROR_SUCCESS &&
                      size == 1;
    if (read) r->OutputMethodValue = v;
    ok &= read;
  }
  // Whatever the reads gave: a printer that fixes secure print prints
  // every job as a secure print job.
  if (IsSecurePrintFixedForPrinter(mt, area, g_pDeviceOptionTable, printer)) r->OutputMethodValue = kOutputSecurePrint;
  return ok;
}

BOOL WriteOutputMethodValues(HANDLE printer, LPCWSTR vendor, const CredentialRecord* r) {
  if (!r) return FALSE;
  bool ok = true;
  {
    Key k;
    ok &= OpenBoxFileNameKey(printer, vendor, &k.h) && WriteText(k.h, u"BoxFileNameValue", r->BoxFileNameValue, 31);
  }
  {
    Key k;
    ok &= OpenBoxNumberKey(printer, vendor, &k.h) && WriteText(k.h, u"BoxNumberValue", r->BoxNumberValue, 17);
  }
  {
    Key k;
    ok &= OpenOutputMethodKey(printer, vendor, &k.h) &&
          RegSetValueExW(k.h, u"OutputMethodValue", 0, REG_BINARY, &r->OutputMethodValue, 1) == ERROR_SUCCESS;
  }
  return ok;
}

BOOL ReadPassCopyValues(HANDLE printer, LPCWSTR vendor, CredentialRecord* r) {
  Key k;
  if (!r || !OpenPassCopyKey(printer, vendor, &k.h)) return FALSE;
  return ReadCipher(k.h, u"Pass", r->PassCopyPass, sizeof r->PassCopyPass, &r->PassCopyPassLength);
}

void ApplyCredentialsToSettings(OEMDEV* s, const CredentialRecord* r) {
  using namespace credential_offsets;
  BYTE* p = reinterpret_cast<BYTE*>(s);
  p[kUserType] = r->UserType;
  std::memcpy(p + kUserName, r->UserName, 162);
  std::memcpy(p + kUserPass, r->UserPass, 81);
  Put(s, kUserPassLength, r->UserPassLength);
  std::memcpy(p + kDepartmentName, r->DepartmentName, 26);
  std::memcpy(p + kDepartmentPass, r->DepartmentPass, 73);
  Put(s, kDepartmentPassLength, r->DepartmentPassLength);
  Put(s, kUserServerSetting, r->UserServerSetting);
  std::memcpy(p + kSecurePrintId, r->SecurePrintId, 34);
  std::memcpy(p + kSecurePrintPass, r->SecurePrintPass, 73);
  Put(s, kSecurePrintPassLength, r->SecurePrintPassLength);
  std::memcpy(p + kPassCopyPass, r->PassCopyPass, 73);
  Put(s, kPassCopyPassLength, r->PassCopyPassLength);
}

void CaptureCredentialsFromSettings(CredentialRecord* r, const OEMDEV* s) {
  using namespace credential_offsets;
  const BYTE* p = reinterpret_cast<const BYTE*>(s);
  r->UserType = p[kUserType];
  std::memcpy(r->UserName, p + kUserName, 162);
  std::memcpy(r->UserPass, p + kUserPass, 81);
  Take(&r->UserPassLength, s, kUserPassLength);
  std::memcpy(r->DepartmentName, p + kDepartmentName, 26);
  std::memcpy(r->DepartmentPass, p + kDepartmentPass, 73);
  Take(&r->DepartmentPassLength, s, kDepartmentPassLength);
  Take(&r->UserServerSetting, s, kUserServerSetting);
  std::memcpy(r->SecurePrintId, p + kSecurePrintId, 34);
  std::memcpy(r->SecurePrintPass, p + kSecurePrintPass, 73);
  Take(&r->SecurePrintPassLength, s, kSecurePrintPassLength);
  std::memcpy(r->PassCopyPass, p + kPassCopyPass, 73);
  Take(&r->PassCopyPassLength, s, kPassCopyPassLength);
}

BOOL LoadUserCredentials(HANDLE printer, LPCWSTR vendor, OEMDEV* s, BOOL middleServer, BOOL logonNameSwitch,
                         BOOL* logonNameTaken, const ModelTable* mt, const DevOptionArea* area) {
  if (!s) return FALSE;
  using namespace credential_offsets;
  CredentialRecord r{};
  r.UserType = 0;
  r.UserServerSetting = 1;
  r.OutputMethodValue = g_DefaultDocSettings.nOutputMethod;
  bool ok = ReadAuthenticationValues(printer, vendor, &r, middleServer, logonNameSwitch, logonNameTaken) != FALSE;
  ok &= ReadAccountTrackValues(printer, vendor, &r) != FALSE;
  ok &= ReadSecurePrintValues(printer, vendor, &r) != FALSE;
  ok &= ReadOutputMethodValues(printer, vendor, &r, mt, area) != FALSE;
  ok &= ReadPassCopyValues(printer, vendor, &r) != FALSE;
  ApplyCredentialsToSettings(s, &r);
  BYTE* p = reinterpret_cast<BYTE*>(s);
  p[kOutputMethod] = r.OutputMethodValue;
  std::memcpy(p + kBoxFileName, r.BoxFileNameValue, 62);
  std::memcpy(p + kBoxNumber, r.BoxNumberValue, 34);
  cipher::Cleanse(&r, sizeof r);
  return ok;
}

BOOL SaveUserCredentials(HANDLE printer, LPCWSTR vendor, const OEMDEV* s) {
  if (!s) return FALSE;
  using namespace credential_offsets;
  CredentialRecord r{};
  CaptureCredentialsFromSettings(&r, s);
  const BYTE* p = reinterpret_cast<const BYTE*>(s);
  r.OutputMethodValue = p[kOutputMethod];
  std::memcpy(r.BoxFileNameValue, p + kBoxFileName, 62);
  std::memcpy(r.BoxNumberValue, p + kBoxNumber, 34);
  bool ok = WriteAuthenticationValues(printer, vendor, &r) != FALSE;
  {
    Key k;
    ok &= OpenAccountTrackKey(printer, vendor, &k.h) && WriteText(k.h, u"DepartmentName", r.DepartmentName, 13) &&
          WriteCipher(k.h, u"DepartmentPass", r.DepartmentPass, sizeof r.DepartmentPass, r.DepartmentPassLength);
  }
  {
    Key k;
    ok &= OpenSecurePrintKey(printer, vendor, &k.h) && WriteText(k.h, u"ID", r.SecurePrintId, 17) &&
          WriteCipher(k.h, u"Pass", r.SecurePrintPass, sizeof r.SecurePrintPass, r.SecurePrintPassLength);
  }
  ok &= WriteOutputMethodValues(printer, vendor, &r) != FALSE;
  {
    Key k;
    ok &= OpenPassCopyKey(printer, vendor, &k.h) &&
          WriteCipher(k.h, u"Pass", r.PassCopyPass, sizeof r.PassCopyPass, r.PassCopyPassLength);
  }
  cipher::Cleanse(&r, sizeof r);
  return ok;
}
