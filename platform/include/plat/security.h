// Security and identity: access tokens (kernel objects, closed with
// CloseHandle), SIDs, impersonation and the user's name.
//
// The process token's user, its name and its administrator rights are
// platform settings (plat::settings::UserSid / UserName / IsAdministrator,
// from ZEMRA_USER_SID, ZEMRA_USER_NAME (default "user") and ZEMRA_ADMIN). A thread that impersonates a
// token acts as that token's user: HKEY_CURRENT_USER is then that user's hive
// and OpenThreadToken returns the token. Tests make tokens for other users
// with plat::security::CreateUserToken.
#pragma once

#include <string>

#include "plat/types.h"

typedef PVOID PSID;

typedef struct _SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;

typedef struct _SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  DWORD SubAuthority[1];
} SID, *PISID;

typedef enum _SID_NAME_USE {
  SidTypeUser = 1,
  SidTypeGroup,
  SidTypeDomain,
  SidTypeAlias,
  SidTypeWellKnownGroup,
  SidTypeDeletedAccount,
  SidTypeInvalid,
  SidTypeUnknown,
  SidTypeComputer,
} SID_NAME_USE, *PSID_NAME_USE;

#ifndef RPC_S_SERVER_UNAVAILABLE
#define RPC_S_SERVER_UNAVAILABLE 1722L
#endif

#define SID_REVISION 1
#define SID_MAX_SUB_AUTHORITIES 15
#define SECURITY_MAX_SID_SIZE 68

typedef struct _SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
} SID_AND_ATTRIBUTES, *PSID_AND_ATTRIBUTES;

typedef struct _TOKEN_USER {
  SID_AND_ATTRIBUTES User;
} TOKEN_USER, *PTOKEN_USER;

typedef enum _TOKEN_INFORMATION_CLASS {
  TokenUser = 1,
  TokenGroups,
  TokenPrivileges,
  TokenOwner,
  TokenPrimaryGroup,
  TokenDefaultDacl,
  TokenSource,
  TokenType,
} TOKEN_INFORMATION_CLASS;

#ifndef STANDARD_RIGHTS_REQUIRED
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#endif
#ifndef STANDARD_RIGHTS_READ
#define STANDARD_RIGHTS_READ 0x00020000L
#endif
#define TOKEN_ASSIGN_PRIMARY 0x0001
#define TOKEN_DUPLICATE 0x0002
#define TOKEN_IMPERSONATE 0x0004
#define TOKEN_QUERY 0x0008
#define TOKEN_QUERY_SOURCE 0x0010
#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define TOKEN_ADJUST_GROUPS 0x0040
#define TOKEN_ADJUST_DEFAULT 0x0080
#define TOKEN_ADJUST_SESSIONID 0x0100
#define TOKEN_READ (STANDARD_RIGHTS_READ | TOKEN_QUERY)
#define TOKEN_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | 0x01FF)

extern "C" {

// Tokens. PROCESS must be the current process (GetCurrentProcess()); THREAD
// the current thread (GetCurrentThread()). OpenThreadToken fails with
// ERROR_NO_TOKEN when the thread does not impersonate.
PLATAPI BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle);
PLATAPI BOOL WINAPI OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf, PHANDLE TokenHandle);
// TokenUser only: a TOKEN_USER followed by its SID. Two-call size protocol:
// too small a buffer gives ERROR_INSUFFICIENT_BUFFER and the size needed.
PLATAPI BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                        LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength);

// SIDs.
PLATAPI BOOL WINAPI IsValidSid(PSID pSid);
PLATAPI DWORD WINAPI GetLengthSid(PSID pSid);
PLATAPI PSID_IDENTIFIER_AUTHORITY WINAPI GetSidIdentifierAuthority(PSID pSid);
PLATAPI UCHAR* WINAPI GetSidSubAuthorityCount(PSID pSid);
PLATAPI PDWORD WINAPI GetSidSubAuthority(PSID pSid, DWORD nSubAuthority);
PLATAPI BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2);
PLATAPI BOOL WINAPI CopySid(DWORD nDestinationSidLength, PSID pDestinationSid, PSID pSourceSid);
// "S-1-5-21-..." text of a SID and back; the result is LocalAlloc'd (free
// it with LocalFree). ERROR_INVALID_SID for a malformed SID or text.
PLATAPI BOOL WINAPI ConvertSidToStringSidW(PSID Sid, LPWSTR* StringSid);
PLATAPI BOOL WINAPI ConvertStringSidToSidW(LPCWSTR StringSid, PSID* Sid);

// Accounts by name. The machine knows the process user and every user a
// token was made for (plat::security::CreateUserToken), all of this
// computer (GetComputerNameW's name): ACCOUNTNAME is "user" or
// "COMPUTER\user", SYSTEMNAME null, empty or this computer's name (leading
// backslashes allowed), both without regard to case. Two-call size protocol:
// too small a SID or domain buffer gives ERROR_INSUFFICIENT_BUFFER with both
// sizes (the domain's with its terminator); on success *CCHREFERENCEDDOMAINNAME
// is the domain's length without it. ERROR_NONE_MAPPED for an unknown name,
// RPC_S_SERVER_UNAVAILABLE for another computer, ERROR_INVALID_PARAMETER
// without a name or the size pointers.
PLATAPI BOOL WINAPI LookupAccountNameW(LPCWSTR lpSystemName, LPCWSTR lpAccountName, PSID Sid, LPDWORD cbSid,
                                       LPWSTR ReferencedDomainName, LPDWORD cchReferencedDomainName,
                                       PSID_NAME_USE peUse);

// Impersonation of the calling thread.
PLATAPI BOOL WINAPI ImpersonateLoggedOnUser(HANDLE hToken);
PLATAPI BOOL WINAPI RevertToSelf();
// The spooler's pair: RevertToPrinterSelf returns the token the thread was
// impersonating (the process token when it was not) and reverts;
// ImpersonatePrinterClient impersonates that token again and closes it.
PLATAPI HANDLE WINAPI RevertToPrinterSelf();
PLATAPI BOOL WINAPI ImpersonatePrinterClient(HANDLE hToken);

// Expands the %NAME% references of SRC in the environment of the token's
// user; DWSIZE is in characters with the terminator. The process user's
// environment is the process's own (a null token gives it too). Another user
// has a temporary folder of its own (TMP and TEMP: a folder for that user's
// SID inside the private temporary folder, created owner-only), USERNAME is
// the token's user name, and the profile variables (USERPROFILE, HOMEDRIVE,
// HOMEPATH, APPDATA, LOCALAPPDATA) stay as written, since such a user has no
// profile here; every other name comes from the process environment. FALSE
// with ERROR_INVALID_HANDLE for a handle that is not a token,
// ERROR_INSUFFICIENT_BUFFER when the expansion does not fit (nothing is
// written), ERROR_INVALID_PARAMETER without SRC or DEST.
PLATAPI BOOL WINAPI ExpandEnvironmentStringsForUserW(HANDLE hToken, LPCWSTR lpSrc, LPWSTR lpDest, DWORD dwSize);

// The effective user's name; *pcbBuffer is in characters with the
// terminator. Too small a buffer: ERROR_INSUFFICIENT_BUFFER and the size.
PLATAPI BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer);

}  // extern "C"

namespace plat::security {

// A new token for the user SID (text form, "S-1-5-21-..."), for tests and
// hosts that act for another user; null when the text is not a valid SID.
// Close it with CloseHandle.
PLATAPI HANDLE CreateUserToken(const std::u16string& sid, const std::u16string& name = u"user",
                               bool administrator = false);

}  // namespace plat::security
