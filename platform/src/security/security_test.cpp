/*
 * Checks the identity settings, tokens, impersonation, SID conversions and account lookup through
 * the public calls. Settings, remembered accounts and the thread's impersonation would outlast a
 * test body, so each test first declares a Reset, whose destructor undoes them. The users come
 * from CreateUserToken with made-up SIDs, from the setters or from ZEMRA_ variables, which the
 * test that sets them also unsets. Buffers are tried just too small as well as at the exact size,
 * with the last error checked after a refusal.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plat/kernel.h"
#include "plat/security.h"
#include "plat/settings.h"

namespace {

const HANDLE kProcess = GetCurrentProcess();
// A pseudo-handle that stands for whichever thread uses it, so the lambda on another thread can
// use this constant too.
const HANDLE kThread = GetCurrentThread();

// Runs even when an ASSERT leaves the test early. RevertToSelf acts on the thread that ran the
// test.
struct Reset {
  ~Reset() {
    RevertToSelf();
    plat::settings::ResetAll();
  }
};

// The token user's SID bytes, read with the two-call size protocol.
std::vector<BYTE> TokenUserBytes(HANDLE token) {
  DWORD need = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_GT(need, sizeof(TOKEN_USER));
  // One byte short, to fix the exact boundary.
  std::vector<BYTE> small(need - 1);
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, small.data(), need - 1, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buf(need);
  DWORD got = 0;
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buf.data(), need, &got));
  EXPECT_EQ(got, need);
  auto* user = reinterpret_cast<TOKEN_USER*>(buf.data());
  EXPECT_TRUE(IsValidSid(user->User.Sid));
  const BYTE* sid = static_cast<const BYTE*>(user->User.Sid);
  // Copied out, because the SID lies inside buf, which ends with the function.
  return std::vector<BYTE>(sid, sid + GetLengthSid(user->User.Sid));
}

TEST(Security, ProcessTokenCarriesTheUserSid) {
  Reset reset;
  // Set before the token is opened, since the token copies the settings at that moment.
  plat::settings::SetUserSid(u"S-1-5-21-11-22-33-1005");
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(kProcess, TOKEN_QUERY, &token));
  std::vector<BYTE> sid = TokenUserBytes(token);
  PSID p = sid.data();
  // 21, 11, 22, 33 and 1005 make five sub-authorities. The authority is six bytes with the highest
  // first, so 5 stands in Value[5].
  EXPECT_EQ(*GetSidSubAuthorityCount(p), 5);
  EXPECT_EQ(GetSidIdentifierAuthority(p)->Value[5], 5);
  EXPECT_EQ(*GetSidSubAuthority(p, 0), 21u);
  EXPECT_EQ(*GetSidSubAuthority(p, 4), 1005u);
  std::vector<BYTE> copy(sid.size());
  EXPECT_FALSE(CopySid(static_cast<DWORD>(sid.size() - 1), copy.data(), p));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_TRUE(CopySid(static_cast<DWORD>(copy.size()), copy.data(), p));
  EXPECT_TRUE(EqualSid(copy.data(), p));
  EXPECT_TRUE(CloseHandle(token));
  // Without impersonation there is no thread token.
  HANDLE none = reinterpret_cast<HANDLE>(1);
  // The output starts as a non-null value to prove that the failing call clears it.
  EXPECT_FALSE(OpenThreadToken(kThread, TOKEN_QUERY, FALSE, &none));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
  EXPECT_EQ(none, nullptr);
  DWORD need = 0;
  // The handle is checked before the class and the buffer, so the error is about the handle.
  EXPECT_FALSE(GetTokenInformation(reinterpret_cast<HANDLE>(0x4444), TokenUser, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Security, ImpersonationIsPerThread) {
  Reset reset;
  HANDLE other = plat::security::CreateUserToken(u"S-1-5-21-7-7-7-2001", u"other");
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(ImpersonateLoggedOnUser(other));
  HANDLE t = nullptr;
  ASSERT_TRUE(OpenThreadToken(kThread, TOKEN_QUERY, TRUE, &t));
  std::vector<BYTE> sid = TokenUserBytes(t);
  EXPECT_EQ(*GetSidSubAuthority(sid.data(), 4), 2001u);
  WCHAR name[16];
  // Too small for "other" and its terminator. The failing call puts 6 in cch, which the next call
  // passes on as the size.
  DWORD cch = 3;
  EXPECT_FALSE(GetUserNameW(name, &cch));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(cch, 6u);
  ASSERT_TRUE(GetUserNameW(name, &cch));
  EXPECT_EQ(std::u16string(name), u"other");
  // Another thread is not impersonating.
  std::thread([] {
    // t_impersonating is thread_local, so it is null here although the parent thread impersonates.
    HANDLE x = nullptr;
    EXPECT_FALSE(OpenThreadToken(kThread, TOKEN_QUERY, FALSE, &x));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
  }).join();
  // The spooler's pair: revert, then restore the client.
  HANDLE saved = RevertToPrinterSelf();
  ASSERT_NE(saved, nullptr);
  HANDLE x = nullptr;
  EXPECT_FALSE(OpenThreadToken(kThread, TOKEN_QUERY, FALSE, &x));
  ASSERT_TRUE(ImpersonatePrinterClient(saved));
  EXPECT_FALSE(CloseHandle(saved));  // ImpersonatePrinterClient closed it
  ASSERT_TRUE(OpenThreadToken(kThread, TOKEN_QUERY, FALSE, &x));
  EXPECT_EQ(TokenUserBytes(x), sid);
  EXPECT_TRUE(RevertToSelf());
  EXPECT_FALSE(ImpersonateLoggedOnUser(INVALID_HANDLE_VALUE));
  for (HANDLE h : {other, t, x}) CloseHandle(h);
}

// The user's environment: the process user's is the process's own; another
// user gets a temporary folder of its own and no profile.
TEST(Security, ExpandEnvironmentStringsForUser) {
  Reset reset;
  HANDLE self = nullptr;
  ASSERT_TRUE(OpenProcessToken(kProcess, TOKEN_QUERY | TOKEN_IMPERSONATE, &self));
  HANDLE other = plat::security::CreateUserToken(u"S-1-5-21-7-7-7-2002", u"other");
  ASSERT_NE(other, nullptr);
  WCHAR processTemp[MAX_PATH];
  // Ends with a backslash, so the other user's folder name can be appended to it below.
  ASSERT_GT(ExpandEnvironmentStringsW(u"%TMP%\\", processTemp, MAX_PATH), 0u);
  // A name the expansion does not treat specially: it reaches another user from the process
  // environment.
  setenv("ZEMRA_TEST_VARIABLE", "v", 1);
  WCHAR out[MAX_PATH];
  struct Case {
    const char* name;
    HANDLE token;
    const char16_t* src;
    std::u16string want;  // empty: compared below
  } cases[] = {
      {"own temp", self, u"%TMP%\\", processTemp},
      {"null token", nullptr, u"%TEMP%\\", processTemp},
      {"other's name", other, u"[%USERNAME%]", u"[other]"},
      {"other's profile", other, u"%USERPROFILE%\\", u"%USERPROFILE%\\"},
      {"other's system variable", other, u"%ZEMRA_TEST_VARIABLE%", u"v"},
  };
  // The process token and the null token both give the process user's folder. The profile variable
  // comes back unexpanded, percent signs included.
  for (const Case& c : cases) {
    ASSERT_TRUE(ExpandEnvironmentStringsForUserW(c.token, c.src, out, MAX_PATH)) << c.name;
    EXPECT_EQ(std::u16string(out), c.want) << c.name;
  }
  unsetenv("ZEMRA_TEST_VARIABLE");

  // Another user's temporary folder: inside the private one, owner-only, the
  // same at every call, and not the process user's.
  ASSERT_TRUE(ExpandEnvironmentStringsForUserW(other, u"%TMP%", out, MAX_PATH));
  std::u16string otherTemp(out);
  // The folder is named by the SID text, which keeps users apart even when their names are equal.
  EXPECT_EQ(otherTemp, std::u16string(processTemp) + u"S-1-5-21-7-7-7-2002");
  struct stat st;
  ASSERT_EQ(stat(plat::ToLinuxPath(otherTemp).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(ExpandEnvironmentStringsForUserW(other, u"%TEMP%", out, MAX_PATH));
  EXPECT_EQ(std::u16string(out), otherTemp);

  // Failures write nothing.
  out[0] = u'#';
  // A marker text; finding it unchanged shows that nothing was written.
  out[1] = 0;
  // The smallest size that works: the characters and the terminator. One less must fail.
  DWORD need = static_cast<DWORD>(otherTemp.size() + 1);
  EXPECT_FALSE(ExpandEnvironmentStringsForUserW(other, u"%TMP%", out, need - 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(out), u"#");
  EXPECT_TRUE(ExpandEnvironmentStringsForUserW(other, u"%TMP%", out, need));
  // A live handle of another kind, so the lookup has to check the type and not just the existence.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (HANDLE bad : {INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x4444), event}) {
    out[0] = u'#';
    out[1] = 0;
    EXPECT_FALSE(ExpandEnvironmentStringsForUserW(bad, u"%TMP%", out, MAX_PATH));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(std::u16string(out), u"#");
  }
  EXPECT_FALSE(ExpandEnvironmentStringsForUserW(other, nullptr, out, MAX_PATH));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(ExpandEnvironmentStringsForUserW(other, u"%TMP%", nullptr, MAX_PATH));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  for (HANDLE h : {self, other, event}) CloseHandle(h);
}

TEST(Security, SidTextsAndSettings) {
  Reset reset;
  // Malformed SIDs make no token.
  for (const char16_t* bad : {u"", u"S-1", u"S-2-5-21", u"S-1-5-", u"S-1-5-21-x", u"S-1-5-4294967296",
                              u"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16", u"X-1-5-21"})
    EXPECT_EQ(plat::security::CreateUserToken(bad), nullptr) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
  // Text and back, LocalAlloc'd.
  PSID bin = nullptr;
  // The lower-case s is accepted and comes back as S in the canonical text.
  ASSERT_TRUE(ConvertStringSidToSidW(u"s-1-5-21-100-200-300-1001", &bin));
  EXPECT_EQ(*GetSidSubAuthority(bin, 3), 300u);
  LPWSTR text = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(bin, &text));
  EXPECT_EQ(std::u16string(text), u"S-1-5-21-100-200-300-1001");
  LocalFree(text);
  // Byte 1 holds the count. A SID has at most 15 sub-authorities, so 16 makes it invalid without
  // another change.
  static_cast<BYTE*>(bin)[1] = 16;  // too many sub-authorities
  EXPECT_FALSE(IsValidSid(bin));
  // Here text still holds a freed pointer; the call overwrites it with null before it checks the
  // SID.
  EXPECT_FALSE(ConvertSidToStringSidW(bin, &text));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
  LocalFree(bin);
  EXPECT_FALSE(ConvertStringSidToSidW(u"S-1-5-", &bin));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
  // A large identifier authority in hex.
  HANDLE t = plat::security::CreateUserToken(u"s-1-0x123456789ABC-1");
  ASSERT_NE(t, nullptr);
  std::vector<BYTE> sid = TokenUserBytes(t);
  // The 48-bit authority is stored highest byte first: 0x12 in Value[0], 0xBC in Value[5].
  EXPECT_EQ(GetSidIdentifierAuthority(sid.data())->Value[0], 0x12);
  EXPECT_EQ(GetSidIdentifierAuthority(sid.data())->Value[5], 0xBC);
  ASSERT_TRUE(ConvertSidToStringSidW(sid.data(), &text));
  EXPECT_EQ(std::u16string(text), u"S-1-0x123456789ABC-1");
  LocalFree(text);
  CloseHandle(t);

  // Settings from the environment, with the default for a malformed SID.
  setenv("ZEMRA_USER_SID", "S-1-5-21-5-6-7-1234", 1);
  setenv("ZEMRA_ADMIN", "0", 1);
  setenv("ZEMRA_USER_NAME", "alice", 1);
  plat::settings::ResetAll();
  EXPECT_EQ(plat::settings::UserSid(), u"S-1-5-21-5-6-7-1234");
  EXPECT_FALSE(plat::settings::IsAdministrator());
  EXPECT_EQ(plat::settings::UserName(), u"alice");
  // No reset is needed after this: without an override the variable is read again at each call.
  setenv("ZEMRA_USER_SID", "not a sid", 1);
  EXPECT_EQ(plat::settings::UserSid(), u"S-1-5-21-1000-1000-1000-1001");
  // The override wins over ZEMRA_ADMIN, which is still 0.
  plat::settings::SetAdministrator(true);
  EXPECT_TRUE(plat::settings::IsAdministrator());
  unsetenv("ZEMRA_USER_SID");
  unsetenv("ZEMRA_ADMIN");
  unsetenv("ZEMRA_USER_NAME");
  // With the variables gone and the override cleared, the built-in defaults show.
  plat::settings::ResetAll();
  EXPECT_TRUE(plat::settings::IsAdministrator());
  EXPECT_EQ(plat::settings::UserName(), u"user");
}

// Accounts are found by name, plain or qualified with this computer's name,
// without regard to case: the process user and the users tokens were made
// for. The sizes come first; other names and other computers are refused.
TEST(Security, LookupAccountNameFindsTheMachinesUsers) {
  Reset reset;
  HANDLE t = plat::security::CreateUserToken(u"S-1-5-21-7-7-7-2001", u"other");
  ASSERT_NE(t, nullptr);
  // Closed at once: the lookup below must still find the account without a live token.
  CloseHandle(t);
  WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(computer, &n));
  // The copy is lowered for ASCII letters, to show that the lookup ignores case.
  const std::u16string here(computer), lower = [&] {
    std::u16string l = here;
    for (char16_t& c : l) c = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    return l;
  }();
  struct Case {
    std::u16string system, account, sid;
    DWORD error;
  } cases[] = {
      {u"", u"USER", u"S-1-5-21-1000-1000-1000-1001", 0},
      {u"\\\\" + lower, lower + u"\\Other", u"S-1-5-21-7-7-7-2001", 0},
      {here, u"other", u"S-1-5-21-7-7-7-2001", 0},
      {u"", u"nobody", u"", ERROR_NONE_MAPPED},
      {u"", u"ELSEWHERE\\user", u"", ERROR_NONE_MAPPED},
      {u"ELSEWHERE", u"user", u"", RPC_S_SERVER_UNAVAILABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.account.begin(), c.account.end()));
    DWORD sidBytes = 0, domainUnits = 0;
    SID_NAME_USE use = SidTypeUnknown;
    LPCWSTR system = c.system.empty() ? nullptr : c.system.c_str();
    // Asks for the sizes. Unknown names and systems are refused before the sizes are looked at, so
    // this one call covers those cases.
    EXPECT_FALSE(LookupAccountNameW(system, c.account.c_str(), nullptr, &sidBytes, nullptr, &domainUnits, &use));
    if (c.error) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
      continue;
    }
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The query counts the terminator; the successful call below does not.
    EXPECT_EQ(domainUnits, here.size() + 1);
    std::vector<BYTE> sid(sidBytes);
    std::u16string domain(domainUnits, u'\0');
    ASSERT_TRUE(LookupAccountNameW(system, c.account.c_str(), sid.data(), &sidBytes, domain.data(), &domainUnits, &use));
    EXPECT_EQ(domainUnits, here.size());
    // c_str() cuts the text at the terminator, since domain has one unit more than the name.
    EXPECT_EQ(std::u16string(domain.c_str()), here);
    EXPECT_EQ(use, SidTypeUser);
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(sid.data(), &text));
    EXPECT_EQ(std::u16string(text), c.sid);
    LocalFree(text);
  }
  DWORD a = 0, b = 0;
  // An empty account name is a bad parameter, not an unknown account.
  EXPECT_FALSE(LookupAccountNameW(nullptr, u"", nullptr, &a, nullptr, &b, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
