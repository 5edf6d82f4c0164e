#include <gtest/gtest.h>

#include <string>

#include "plat/htmlhelp.h"
#include "plat/kernel.h"
#include "plat/shellapi.h"
#include "plat/user.h"
#include "plat/wininet.h"

namespace {

struct UrlCase {
  const char16_t* url = u"";
  DWORD error = 0;  // 0: cracks
  INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
  const char16_t* host = u"";
  int port = 0;
  const char16_t* user = u"";
  const char16_t* password = u"";
  const char16_t* path = u"";
  const char16_t* extra = u"";
};

TEST(InternetCrackUrl, SplitsATableOfUrlsWithDecoding) {
  const UrlCase cases[] = {
      {u"http://example.com/index.html", 0, INTERNET_SCHEME_HTTP, u"example.com", 80, u"", u"", u"/index.html", u""},
      {u"HTTPS://Host:8443", 0, INTERNET_SCHEME_HTTPS, u"Host", 8443, u"", u"", u"", u""},
      {u"ftp://me:secret@files.example:2121/pub/a.txt", 0, INTERNET_SCHEME_FTP, u"files.example", 2121, u"me",
       u"secret", u"/pub/a.txt", u""},
      {u"http://user@h/p?q=1#frag", 0, INTERNET_SCHEME_HTTP, u"h", 80, u"user", u"", u"/p", u"?q=1#frag"},
      {u"http://[fe80::1%254]:80/ws/", 0, INTERNET_SCHEME_HTTP, u"fe80::1%4", 80, u"", u"", u"/ws/", u""},
      {u"http://[2001:db8::7]/", 0, INTERNET_SCHEME_HTTP, u"2001:db8::7", 80, u"", u"", u"/", u""},
      {u"http://[::1]:5357/a%20b", 0, INTERNET_SCHEME_HTTP, u"::1", 5357, u"", u"", u"/a b", u""},
      {u"http://h/%E2%82%AC%zz", 0, INTERNET_SCHEME_HTTP, u"h", 80, u"", u"", u"/\u20AC%zz", u""},
      {u"http://192.168.0.10?x", 0, INTERNET_SCHEME_HTTP, u"192.168.0.10", 80, u"", u"", u"", u"?x"},
      {u"mailto:someone@example.com", 0, INTERNET_SCHEME_MAILTO, u"", 0, u"", u"", u"someone@example.com", u""},
      {u"zz-x://host/p", 0, INTERNET_SCHEME_UNKNOWN, u"host", 0, u"", u"", u"/p", u""},
      {u"", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {u"www.example.com/x", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {u"://host/", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {u"http://", ERROR_INTERNET_INVALID_URL},
      {u"http://host:99999/", ERROR_INTERNET_INVALID_URL},
      {u"http://host:8x/", ERROR_INTERNET_INVALID_URL},
      {u"http://host:/", ERROR_INTERNET_INVALID_URL},
      {u"http://[::1/", ERROR_INTERNET_INVALID_URL},
      {u"http://[::1]x/", ERROR_INTERNET_INVALID_URL},
      {u"http://[]/", ERROR_INTERNET_INVALID_URL},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(std::string(c.url, c.url + std::char_traits<char16_t>::length(c.url)));
    WCHAR scheme[32], host[260], user[64], pass[64], path[260], extra[260];
    URL_COMPONENTSW uc{};
    uc.dwStructSize = sizeof uc;
    uc.lpszScheme = scheme;
    uc.dwSchemeLength = 32;
    uc.lpszHostName = host;
    uc.dwHostNameLength = 260;
    uc.lpszUserName = user;
    uc.dwUserNameLength = 64;
    uc.lpszPassword = pass;
    uc.dwPasswordLength = 64;
    uc.lpszUrlPath = path;
    uc.dwUrlPathLength = 260;
    uc.lpszExtraInfo = extra;
    uc.dwExtraInfoLength = 260;
    SetLastError(0);
    BOOL ok = InternetCrackUrlW(c.url, 0, ICU_DECODE, &uc);
    if (c.error) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), c.error);
      continue;
    }
    ASSERT_TRUE(ok) << GetLastError();
    EXPECT_EQ(uc.nScheme, c.scheme);
    EXPECT_EQ(std::u16string(host), c.host);
    EXPECT_EQ(uc.dwHostNameLength, std::char_traits<char16_t>::length(c.host));
    EXPECT_EQ(uc.nPort, c.port);
    EXPECT_EQ(std::u16string(user), c.user);
    EXPECT_EQ(std::u16string(pass), c.password);
    EXPECT_EQ(std::u16string(path), c.path);
    EXPECT_EQ(std::u16string(extra), c.extra);
  }
}

TEST(InternetCrackUrl, PointersIntoTheUrlSmallBuffersAndBadArguments) {
  const char16_t* url = u"http://a:b@printer.local:631/ipp/print?x=%41";
  // Null pointers with a nonzero length point into the URL, undecoded; a
  // zero length skips the part.
  URL_COMPONENTSW uc{};
  uc.dwStructSize = sizeof uc;
  uc.dwHostNameLength = 1;
  uc.dwUrlPathLength = 1;
  uc.dwExtraInfoLength = 1;
  ASSERT_TRUE(InternetCrackUrlW(url, 0, 0, &uc));
  EXPECT_EQ(std::u16string(uc.lpszHostName, uc.dwHostNameLength), u"printer.local");
  EXPECT_EQ(uc.lpszHostName, url + 11);
  EXPECT_EQ(std::u16string(uc.lpszUrlPath, uc.dwUrlPathLength), u"/ipp/print");
  EXPECT_EQ(std::u16string(uc.lpszExtraInfo, uc.dwExtraInfoLength), u"?x=%41");
  EXPECT_EQ(uc.lpszUserName, nullptr);
  EXPECT_EQ(uc.nPort, 631);

  // A length limits the URL read.
  URL_COMPONENTSW part{};
  part.dwStructSize = sizeof part;
  part.dwHostNameLength = 1;
  part.dwUrlPathLength = 1;
  ASSERT_TRUE(InternetCrackUrlW(url, 28, 0, &part));
  EXPECT_EQ(part.dwUrlPathLength, 0u);
  EXPECT_EQ(std::u16string(part.lpszHostName, part.dwHostNameLength), u"printer.local");

  // A buffer one short fails and names the size needed, terminator included;
  // an exact one fits.
  WCHAR host[14];
  URL_COMPONENTSW small{};
  small.dwStructSize = sizeof small;
  small.lpszHostName = host;
  small.dwHostNameLength = 13;
  SetLastError(0);
  EXPECT_FALSE(InternetCrackUrlW(url, 0, ICU_DECODE, &small));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(small.dwHostNameLength, 14u);
  ASSERT_TRUE(InternetCrackUrlW(url, 0, ICU_DECODE, &small));
  EXPECT_EQ(std::u16string(host), u"printer.local");
  EXPECT_EQ(small.dwHostNameLength, 13u);

  URL_COMPONENTSW bad{};
  bad.dwStructSize = sizeof bad - 4;
  SetLastError(0);
  EXPECT_FALSE(InternetCrackUrlW(url, 0, 0, &bad));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(InternetCrackUrlW(nullptr, 0, 0, &uc));
  EXPECT_FALSE(InternetCrackUrlW(url, 0, 0, nullptr));
}

TEST(InternetCrackUrl, FoundThroughTheSystemLibraryName) {
  HMODULE lib = LoadLibraryW(u"wininet.dll");
  ASSERT_NE(lib, nullptr);
  using Fn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPURL_COMPONENTSW);
  auto fn = reinterpret_cast<Fn>(GetProcAddress(lib, "InternetCrackUrlW"));
  EXPECT_EQ(fn, &InternetCrackUrlW);
  FreeLibrary(lib);
}

TEST(HelpAndShell, RequestsAreRecordedNotCarriedOut) {
  plat::help::ClearRequests();
  plat::shell::ClearExecuted();
  const DWORD table[] = {1130, 22001, 1201, 22002, 0, 0};
  EXPECT_NE(HtmlHelpW(nullptr, u"C:\\drv\\ZEMRAA__.CHM", HH_HELP_CONTEXT, 22200), nullptr);
  EXPECT_NE(HtmlHelpW(nullptr, u"C:\\drv\\ZEMRAA__.CHM", HH_TP_HELP_WM_HELP, reinterpret_cast<DWORD_PTR>(table)),
            nullptr);
  EXPECT_EQ(HtmlHelpW(nullptr, nullptr, HH_HELP_CONTEXT, 1), nullptr);
  EXPECT_TRUE(WinHelpW(nullptr, u"C:\\drv\\ZEMRAA__.HLP", HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(table)));
  auto help = plat::help::Requests();
  ASSERT_EQ(help.size(), 4u);
  EXPECT_EQ(help[0].kind, plat::help::Kind::HtmlHelp);
  EXPECT_EQ(help[0].command, static_cast<UINT>(HH_HELP_CONTEXT));
  EXPECT_EQ(help[0].data, 22200u);
  EXPECT_TRUE(help[0].table.empty());
  EXPECT_EQ(help[1].table, (std::vector<std::pair<DWORD, DWORD>>{{1130, 22001}, {1201, 22002}}));
  EXPECT_EQ(help[3].kind, plat::help::Kind::WinHelp);
  EXPECT_EQ(help[3].file, u"C:\\drv\\ZEMRAA__.HLP");
  EXPECT_EQ(help[3].table.size(), 2u);

  HINSTANCE r = ShellExecuteW(nullptr, u"open", u"http://[fe80::1]/", nullptr, u"C:\\", SW_SHOWNORMAL);
  EXPECT_GT(reinterpret_cast<uintptr_t>(r), 32u);
  EXPECT_LE(reinterpret_cast<uintptr_t>(ShellExecuteW(nullptr, u"open", u"", nullptr, nullptr, SW_SHOW)), 32u);
  auto shell = plat::shell::Executed();
  ASSERT_EQ(shell.size(), 2u);
  EXPECT_EQ(shell[0].verb, u"open");
  EXPECT_EQ(shell[0].file, u"http://[fe80::1]/");
  EXPECT_EQ(shell[0].dir, u"C:\\");
  EXPECT_EQ(shell[0].show, SW_SHOWNORMAL);
  plat::shell::ClearExecuted();
  EXPECT_TRUE(plat::shell::Executed().empty());
}

}  // namespace
