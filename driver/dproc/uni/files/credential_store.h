// The per-user credential store: user, department, secure-print and
// pass-copy credentials and the output method with its box, kept per user and
// per printer in the registry, and the CredentialRecord that carries them
// between the store and the private settings. Passwords stay enciphered.
#pragma once

#include <cstddef>

#include "dev_settings.h"
#include "model/model_table.h"
#include "oemdev.h"
#include "plat/registry.h"
#include "plat/types.h"

#pragma pack(push, 1)
struct CredentialRecord {
  BYTE UserType;
  BYTE reserved_1;
  WCHAR UserName[81];
  BYTE UserPass[81];
  BYTE reserved_245;
  INT16 UserPassLength;
  WCHAR DepartmentName[13];
  BYTE DepartmentPass[73];
  BYTE reserved_347;
  INT16 DepartmentPassLength;
  INT16 UserServerSetting;
  WCHAR SecurePrintId[17];
  BYTE SecurePrintPass[73];
  BYTE reserved_459;
  INT16 SecurePrintPassLength;
  BYTE PassCopyPass[73];
  BYTE reserved_535;
  INT16 PassCopyPassLength;
  BYTE OutputMethodValue;
  BYTE reserved_539;
  WCHAR BoxFileNameValue[31];
  WCHAR BoxNumberValue[17];
};
#pragma pack(pop)
static_assert(sizeof(CredentialRecord) == 636);
static_assert(offsetof(CredentialRecord, UserName) == 2 && offsetof(CredentialRecord, UserPass) == 164 &&
              offsetof(CredentialRecord, UserPassLength) == 246 && offsetof(CredentialRecord, DepartmentName) == 248 &&
              offsetof(CredentialRecord, DepartmentPass) == 274 &&
              offsetof(CredentialRecord, DepartmentPassLength) == 348 &&
              offsetof(CredentialRecord, UserServerSetting) == 350 && offsetof(CredentialRecord, SecurePrintId) == 352 &&
              offsetof(CredentialRecord, SecurePrintPass) == 386 &&
              offsetof(CredentialRecord, SecurePrintPassLength) == 460 &&
              offsetof(CredentialRecord, PassCopyPass) == 462 && offsetof(CredentialRecord, PassCopyPassLength) == 536 &&
              offsetof(CredentialRecord, OutputMethodValue) == 538 &&
              offsetof(CredentialRecord, BoxFileNameValue) == 540 && offsetof(CredentialRecord, BoxNumberValue) == 602);

// Where the record's fields live in the private settings.
namespace credential_offsets {
inline constexpr DWORD kUserType = 7070, kUserName = 7072, kUserPass = 7234, kUserPassLength = 7316;
inline constexpr DWORD kDepartmentName = 7318, kDepartmentPass = 7344, kDepartmentPassLength = 7418;
inline constexpr DWORD kUserServerSetting = 1108;
inline constexpr DWORD kSecurePrintId = 604, kSecurePrintPass = 638, kSecurePrintPassLength = 712;
inline constexpr DWORD kPassCopyPass = 3024, kPassCopyPassLength = 3098;
inline constexpr DWORD kOutputMethod = 603, kBoxFileName = 714, kBoxNumber = 776;
}  // namespace credential_offsets

inline constexpr DWORD kUserKeyPathUnits = 520;

BOOL BuildPrinterUserKeyPath(HANDLE printer, LPCWSTR vendor, LPWSTR path);
BOOL OpenAuthenticationKey(HANDLE printer, LPCWSTR vendor, HKEY* key);
BOOL OpenAccountTrackKey(HANDLE printer, LPCWSTR vendor, HKEY* key);
BOOL OpenSecurePrintKey(HANDLE printer, LPCWSTR vendor, HKEY* key);
BOOL OpenOutputMethodKey(HANDLE printer, LPCWSTR vendor, HKEY* key);
BOOL OpenBoxFileNameKey(HANDLE printer, LPCWSTR vendor, HKEY* key);
BOOL OpenBoxNumberKey(HANDLE printer, LPCWSTR vendor, HKEY* key);
BOOL OpenPassCopyKey(HANDLE printer, LPCWSTR vendor, HKEY* key);

BOOL WriteUserType(HANDLE printer, LPCWSTR vendor, BYTE type);
BOOL ReadAuthType(HANDLE printer, LPCWSTR vendor, BYTE* type);
BOOL WriteAuthType(HANDLE printer, LPCWSTR vendor, BYTE type);
BOOL ReadAuthenticationValues(HANDLE printer, LPCWSTR vendor, CredentialRecord* r, BOOL middleServer,
                              BOOL logonNameSwitch, BOOL* logonNameTaken);
BOOL WriteAuthenticationValues(HANDLE printer, LPCWSTR vendor, const CredentialRecord* r);
BOOL ReadAccountTrackValues(HANDLE printer, LPCWSTR vendor, CredentialRecord* r);
BOOL ReadSecurePrintValues(HANDLE printer, LPCWSTR vendor, CredentialRecord* r);
// Reads the box file name, the box number and the output method; then, when
// secure print is fixed for the printer (by the model table and the device
// options; mt may be null), sets the output method to secure print (3).
BOOL ReadOutputMethodValues(HANDLE printer, LPCWSTR vendor, CredentialRecord* r, const ModelTable* mt,
                            const DevOptionArea* area);
BOOL WriteOutputMethodValues(HANDLE printer, LPCWSTR vendor, const CredentialRecord* r);
BOOL ReadPassCopyValues(HANDLE printer, LPCWSTR vendor, CredentialRecord* r);
BOOL LoadUserCredentials(HANDLE printer, LPCWSTR vendor, OEMDEV* s, BOOL middleServer, BOOL logonNameSwitch,
                         BOOL* logonNameTaken, const ModelTable* mt, const DevOptionArea* area);
BOOL SaveUserCredentials(HANDLE printer, LPCWSTR vendor, const OEMDEV* s);
void ApplyCredentialsToSettings(OEMDEV* s, const CredentialRecord* r);
void CaptureCredentialsFromSettings(CredentialRecord* r, const OEMDEV* s);
