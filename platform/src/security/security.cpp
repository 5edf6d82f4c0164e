// Tokens, SIDs, impersonation and the identity settings.
#include "plat/security.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/handles.h"
#include "core/settings_reset.h"
#include "core/text.h"
#include "kernel/files.h"
#include "plat/kernel.h"
#include "plat/settings.h"
#include "security/identity.h"
#include "security/sid.h"

namespace plat::security {
namespace {

// The pseudo-handles of the current process and thread (GetCurrentProcess,
// GetCurrentThread).
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// Must stay parseable: UserSid falls back on it and uses the parsed result unchecked.
constexpr char16_t kDefaultSid[] = u"S-1-5-21-1000-1000-1000-1001";
constexpr char16_t kDefaultName[] = u"user";

// A snapshot of one user. Handles and the impersonating thread share it through shared_ptr, so it
// lives until the last of them lets go.
struct Token : KernelObject {
  std::vector<BYTE> sid;  // binary SID
  std::u16string name;
  bool admin = false;
};

// --- Identity settings -----------------------------------------------------

struct Identity {
  // Guards the fields below. It is not recursive, so UserSid, UserName and IsAdministrator, which
  // lock it, must not be called while it is held.
  std::mutex mu;
  // An empty optional means that no override is set and the environment decides at the time of the
  // read.
  std::optional<std::u16string> sid, name;
  std::optional<bool> admin;
  // The users tokens were made for: name and binary SID.
  std::vector<std::pair<std::u16string, std::vector<BYTE>>> accounts;
};
// Made on first use and not deleted, so that static constructors and destructors can use it in
// whatever order they run.
Identity& Id() {
  static Identity* i = new Identity;
  return *i;
}

// Drops the overrides and the remembered accounts. Existing tokens and a running impersonation
// keep their own copies and are not affected.
void ResetIdentity() {
  Identity& i = Id();
  std::lock_guard<std::mutex> l(i.mu);
  i.sid.reset();
  i.name.reset();
  i.admin.reset();
  i.accounts.clear();
}
plat::detail::ResetHook g_reset(&ResetIdentity);

std::u16string EnvText(const char* var, const char16_t* fallback) {
  const char* v = getenv(var);
  return v && *v ? Utf8ToUtf16(v) : std::u16string(fallback);
}

// Null means that the thread acts as the process user; a new thread starts that way.
thread_local std::shared_ptr<Token> t_impersonating;

// Builds a new token from the current settings; a later change of the settings does not reach it.
std::shared_ptr<Token> ProcessToken() {
  auto t = std::make_shared<Token>();
  t->sid = SidFromText(settings::UserSid()).value_or(std::vector<BYTE>());
  t->name = settings::UserName();
  t->admin = settings::IsAdministrator();
  return t;
}

}  // namespace

std::u16string EffectiveSidText() {
  if (t_impersonating) return SidToText(t_impersonating->sid.data());
  return settings::UserSid();
}

bool EffectiveIsAdministrator() {
  if (t_impersonating) return t_impersonating->admin;
  return settings::IsAdministrator();
}

// A malformed SID returns null before an account is recorded. Otherwise the name and SID are
// remembered for LookupAccountNameW and outlast the handle, until ResetIdentity clears them.
HANDLE CreateUserToken(const std::u16string& sid, const std::u16string& name, bool administrator) {
  auto bin = SidFromText(sid);
  if (!bin) return nullptr;
  auto t = std::make_shared<Token>();
  t->sid = std::move(*bin);
  t->name = name;
  t->admin = administrator;
  {
    Identity& i = Id();
    std::lock_guard<std::mutex> l(i.mu);
    i.accounts.emplace_back(name, t->sid);
  }
  return RegisterHandle(std::move(t));
}

}  // namespace plat::security

namespace plat::settings {

// The user SID in canonical form; an unset or malformed setting gives the default.
std::u16string UserSid() {
  using namespace plat::security;
  std::u16string s;
  {
    Identity& i = Id();
    std::lock_guard<std::mutex> l(i.mu);
    s = i.sid ? *i.sid : EnvText("ZEMRA_USER_SID", kDefaultSid);
  }
  auto bin = SidFromText(s);
  if (!bin) bin = SidFromText(kDefaultSid);
  return SidToText(bin->data());
}

// Stored unchecked: a malformed text still hides ZEMRA_USER_SID, and UserSid then gives
// kDefaultSid.
void SetUserSid(const std::u16string& sid) {
  auto& i = plat::security::Id();
  std::lock_guard<std::mutex> l(i.mu);
  i.sid = sid;
}

std::u16string UserName() {
  using namespace plat::security;
  Identity& i = Id();
  std::lock_guard<std::mutex> l(i.mu);
  return i.name ? *i.name : EnvText("ZEMRA_USER_NAME", kDefaultName);
}

void SetUserName(const std::u16string& name) {
  auto& i = plat::security::Id();
  std::lock_guard<std::mutex> l(i.mu);
  i.name = name;
}

bool IsAdministrator() {
  auto& i = plat::security::Id();
  {
    std::lock_guard<std::mutex> l(i.mu);
    if (i.admin) return *i.admin;
  }
  const char* v = getenv("ZEMRA_ADMIN");
  if (!v || !*v) return true;
  return !(strcmp(v, "0") == 0 || strcasecmp(v, "false") == 0 || strcasecmp(v, "no") == 0);
}

void SetAdministrator(bool admin) {
  auto& i = plat::security::Id();
  std::lock_guard<std::mutex> l(i.mu);
  i.admin = admin;
}

}  // namespace plat::settings

using namespace plat;
using namespace plat::security;

extern "C" {

BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
  if (!TokenHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *TokenHandle = nullptr;
  if (ProcessHandle != kCurrentProcess) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *TokenHandle = RegisterHandle(ProcessToken());
  return TRUE;
}

BOOL WINAPI OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf, PHANDLE TokenHandle) {
  if (!TokenHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *TokenHandle = nullptr;
  if (ThreadHandle != kCurrentThread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The handle made below refers to the same Token object as the thread, so it stays usable after
  // RevertToSelf.
  if (!t_impersonating) {
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
  }
  *TokenHandle = RegisterHandle(t_impersonating);
  return TRUE;
}

// Writes one block: the TOKEN_USER, then the SID bytes it points to. The pointer leads into the
// caller's buffer, so a copy of that buffer still points to the first one.
BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength) {
  auto token = LookupHandleAs<Token>(TokenHandle);
  if (!token) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (TokenInformationClass != TokenUser) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ReturnLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The default SID has 5 sub-authorities and so 8 + 4 * 5 = 28 bytes; with a 16-byte TOKEN_USER
  // the need is 44. It is reported before the buffer is checked, as a size query requires.
  DWORD need = static_cast<DWORD>(sizeof(TOKEN_USER) + token->sid.size());
  *ReturnLength = need;
  if (!TokenInformation || TokenInformationLength < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  BYTE* out = static_cast<BYTE*>(TokenInformation);
  memcpy(out + sizeof(TOKEN_USER), token->sid.data(), token->sid.size());
  // Built in a local and copied, since the caller's buffer need not be aligned for a TOKEN_USER.
  TOKEN_USER user{};
  user.User.Sid = out + sizeof(TOKEN_USER);
  user.User.Attributes = 0;
  memcpy(out, &user, sizeof(user));
  return TRUE;
}

BOOL WINAPI IsValidSid(PSID pSid) { return pSid && SidLength(pSid) != 0 ? TRUE : FALSE; }

DWORD WINAPI GetLengthSid(PSID pSid) { return pSid ? SidLength(pSid) : 0; }

PSID_IDENTIFIER_AUTHORITY WINAPI GetSidIdentifierAuthority(PSID pSid) {
  SetLastError(ERROR_SUCCESS);
  return pSid ? &static_cast<SID*>(pSid)->IdentifierAuthority : nullptr;
}

UCHAR* WINAPI GetSidSubAuthorityCount(PSID pSid) {
  SetLastError(ERROR_SUCCESS);
  return pSid ? &static_cast<SID*>(pSid)->SubAuthorityCount : nullptr;
}

// Sub-authorities follow the 8-byte head, 4 bytes each: index 4 is at offset 24. The caller keeps
// the index below the SID's count.
PDWORD WINAPI GetSidSubAuthority(PSID pSid, DWORD nSubAuthority) {
  SetLastError(ERROR_SUCCESS);
  if (!pSid) return nullptr;
  // The SID's own array runs past the declared single element.
  BYTE* base = static_cast<BYTE*>(pSid) + 8 + 4 * static_cast<size_t>(nSubAuthority);
  return reinterpret_cast<PDWORD>(base);
}

// FALSE has two meanings that the last error tells apart: ERROR_SUCCESS for two valid SIDs that
// differ, ERROR_INVALID_SID when one is null or malformed. Comparing the lengths first keeps
// memcmp within both.
BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2) {
  DWORD a = pSid1 ? SidLength(pSid1) : 0;
  DWORD b = pSid2 ? SidLength(pSid2) : 0;
  SetLastError(ERROR_SUCCESS);
  if (!a || !b) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  return a == b && memcmp(pSid1, pSid2, a) == 0;
}

BOOL WINAPI CopySid(DWORD nDestinationSidLength, PSID pDestinationSid, PSID pSourceSid) {
  DWORD n = pSourceSid ? SidLength(pSourceSid) : 0;
  if (!n) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  if (!pDestinationSid || nDestinationSidLength < n) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memmove(pDestinationSid, pSourceSid, n);
  return TRUE;
}

// The caller frees the text with LocalFree. Failures after the first check leave the output null.
BOOL WINAPI ConvertSidToStringSidW(PSID Sid, LPWSTR* StringSid) {
  if (!StringSid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *StringSid = nullptr;
  if (!Sid || !SidLength(Sid)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  std::u16string text = SidToText(Sid);
  auto* out = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(WCHAR)));
  if (!out) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  *StringSid = out;
  return TRUE;
}

BOOL WINAPI ConvertStringSidToSidW(LPCWSTR StringSid, PSID* Sid) {
  if (!StringSid || !Sid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *Sid = nullptr;
  auto bin = SidFromText(WView(StringSid));
  if (!bin) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  void* out = LocalAlloc(LMEM_FIXED, bin->size());
  if (!out) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  memcpy(out, bin->data(), bin->size());
  *Sid = out;
  return TRUE;
}

// A bad handle leaves the current impersonation as it was. Success replaces it without keeping the
// earlier one, and the thread's own reference lets the caller close hToken.
BOOL WINAPI ImpersonateLoggedOnUser(HANDLE hToken) {
  auto token = LookupHandleAs<Token>(hToken);
  if (!token) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  t_impersonating = std::move(token);
  return TRUE;
}

BOOL WINAPI RevertToSelf() {
  t_impersonating.reset();
  return TRUE;
}

// Hands back the identity in effect, for ImpersonatePrinterClient to restore. Without
// impersonation that is a new process token, so restoring it leaves the thread impersonating the
// process user rather than holding no token.
HANDLE WINAPI RevertToPrinterSelf() {
  std::shared_ptr<Token> was = t_impersonating ? t_impersonating : ProcessToken();
  t_impersonating.reset();
  return RegisterHandle(std::move(was));
}

// Takes over the handle on success; after a failure the caller still owns it.
BOOL WINAPI ImpersonatePrinterClient(HANDLE hToken) {
  if (!ImpersonateLoggedOnUser(hToken)) return FALSE;
  CloseHandle(hToken);
  return TRUE;
}

BOOL WINAPI ExpandEnvironmentStringsForUserW(HANDLE hToken, LPCWSTR lpSrc, LPWSTR lpDest, DWORD dwSize) {
  if (!lpSrc || !lpDest) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<Token> token;
  if (hToken) {
    token = LookupHandleAs<Token>(hToken);
    if (!token) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  // Without a token the process user is meant, even while the thread impersonates.
  std::u16string sid = token ? SidToText(token->sid.data()) : settings::UserSid();
  std::u16string out;
  // The SID decides, not the name: a token with the process user's SID expands from the process
  // environment.
  if (sid == settings::UserSid()) {
    out = files::ExpandEnvironment(WView(lpSrc), files::EnvValue);
  } else {
    std::string temp = files::UserTempDir(sid);
    if (temp.empty()) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    std::u16string name = token->name;
    // Overrides what belongs to the user and passes the rest to the process environment. Clearing
    // found for the profile variables leaves them in the text as written.
    out = files::ExpandEnvironment(WView(lpSrc), [&](std::u16string_view var, bool* found) -> std::u16string {
      *found = true;
      if (WEqualNoCase(var, u"TMP") || WEqualNoCase(var, u"TEMP")) return ToWindowsPath(temp);
      if (WEqualNoCase(var, u"USERNAME")) return name;
      for (const char16_t* profile : {u"USERPROFILE", u"HOMEDRIVE", u"HOMEPATH", u"APPDATA", u"LOCALAPPDATA"}) {
        if (WEqualNoCase(var, profile)) {
          *found = false;
          return {};
        }
      }
      return files::EnvValue(var, found);
    });
  }
  // Sizes are in characters with the terminator. The expansion is finished before this check, so a
  // failure leaves lpDest untouched.
  if (out.size() + 1 > dwSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(lpDest, out.c_str(), (out.size() + 1) * sizeof(WCHAR));
  return TRUE;
}

BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer) {
  if (!pcbBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The thread's token comes first. Counts are characters with the terminator, so "other" needs 6,
  // on failure and success alike.
  std::u16string name = t_impersonating ? t_impersonating->name : settings::UserName();
  DWORD need = static_cast<DWORD>(name.size() + 1);
  if (!lpBuffer || *pcbBuffer < need) {
    *pcbBuffer = need;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(lpBuffer, name.c_str(), need * sizeof(char16_t));
  *pcbBuffer = need;
  return TRUE;
}

}  // extern "C"

// The system must be this computer, a domain prefix must name it too, and then the user is looked
// up. Buffer sizes are checked last, so a size query already learns of an unknown name.
extern "C" BOOL WINAPI LookupAccountNameW(LPCWSTR lpSystemName, LPCWSTR lpAccountName, PSID Sid, LPDWORD cbSid,
                                          LPWSTR ReferencedDomainName, LPDWORD cchReferencedDomainName,
                                          PSID_NAME_USE peUse) {
  using namespace plat::security;
  if (!lpAccountName || !*lpAccountName || !cbSid || !cchReferencedDomainName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(computer, &size)) return FALSE;
  if (lpSystemName && *lpSystemName) {
    LPCWSTR system = lpSystemName;
    while (*system == u'\\') ++system;
    if (lstrcmpiW(system, computer) != 0) {
      SetLastError(RPC_S_SERVER_UNAVAILABLE);
      return FALSE;
    }
  }
  std::u16string user(WView(lpAccountName));
  // HOST\other is split at the first backslash; a plain name skips the domain check.
  if (const size_t slash = user.find(u'\\'); slash != std::u16string::npos) {
    if (lstrcmpiW(user.substr(0, slash).c_str(), computer) != 0) {
      SetLastError(ERROR_NONE_MAPPED);
      return FALSE;
    }
    user.erase(0, slash + 1);
  }
  std::optional<std::vector<BYTE>> sid;
  // The process user wins over a token's account of the same name. Both getters lock Id().mu
  // themselves, so they run before the lock below is taken.
  if (!user.empty() && lstrcmpiW(user.c_str(), settings::UserName().c_str()) == 0) {
    sid = SidFromText(settings::UserSid());
  } else if (!user.empty()) {
    Identity& i = Id();
    std::lock_guard<std::mutex> l(i.mu);
    // There is no break at a match: the last account made under a name gives the SID, which is
    // copied before the lock ends.
    for (const auto& [name, bin] : i.accounts)
      if (lstrcmpiW(user.c_str(), name.c_str()) == 0) sid = bin;
  }
  if (!sid) {
    SetLastError(ERROR_NONE_MAPPED);
    return FALSE;
  }
  // For a computer called HOST the domain needs 5 units with the terminator; success reports 4,
  // without it.
  const DWORD sidBytes = static_cast<DWORD>(sid->size()), domainUnits = static_cast<DWORD>(WView(computer).size());
  // One short buffer is enough to refuse; both sizes are then reported and neither buffer is
  // written.
  if (!Sid || *cbSid < sidBytes || !ReferencedDomainName || *cchReferencedDomainName < domainUnits + 1) {
    *cbSid = sidBytes;
    *cchReferencedDomainName = domainUnits + 1;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(Sid, sid->data(), sidBytes);
  memcpy(ReferencedDomainName, computer, (domainUnits + 1) * sizeof(WCHAR));
  *cbSid = sidBytes;
  *cchReferencedDomainName = domainUnits;
  if (peUse) *peUse = SidTypeUser;
  return TRUE;
}
