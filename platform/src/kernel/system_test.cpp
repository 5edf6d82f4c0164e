/*
 * Runs Win32-style clock, version, locale, GUID, computer name, message and debug output functions
 * against values that the tests choose. The tests set a clock, system version or locale through
 * plat::settings, call the API function and compare what comes back, including the sizes and error
 * codes of refused calls. Those settings outlive the test that makes them, so the fixture resets
 * them all after each test. Within a test the order matters, because later expectations build on
 * earlier settings.
 */
#include <gtest/gtest.h>

#include <string>

#include "plat/kernel.h"
#include "plat/settings.h"

namespace {

// GoogleTest calls TearDown even after a failed ASSERT has left the test early, so a changed clock
// or version does not leak into the next test.
class System : public ::testing::Test {
 protected:
  void TearDown() override { plat::settings::ResetAll(); }
};

// The weekday and the milliseconds stay zero, so a test that reads a weekday back sees a computed
// value and not one it passed in.
SYSTEMTIME Make(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s) {
  SYSTEMTIME st{};
  st.wYear = y;
  st.wMonth = mo;
  st.wDay = d;
  st.wHour = h;
  st.wMinute = mi;
  st.wSecond = s;
  return st;
}

TEST_F(System, InjectableClockAndTimeArithmetic) {
  plat::settings::SetFixedUtcTime(Make(2024, 2, 28, 23, 30, 15));
  plat::settings::SetUtcOffsetMinutes(60);
  SYSTEMTIME st;
  GetSystemTime(&st);
  EXPECT_EQ(st.wYear, 2024);
  EXPECT_EQ(st.wHour, 23);
  EXPECT_EQ(st.wDayOfWeek, 3);  // a Wednesday
  GetLocalTime(&st);
  EXPECT_EQ(st.wDay, 29);  // leap day, one hour later
  EXPECT_EQ(st.wHour, 0);
  EXPECT_EQ(st.wMinute, 30);
  // The day after 2024-02-29 through FILETIME arithmetic.
  FILETIME ft;
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  ULARGE_INTEGER u;
  u.u.LowPart = ft.dwLowDateTime;
  u.u.HighPart = ft.dwHighDateTime;
  // One day in FILETIME units of 100 ns: 86400 s times 10,000,000. Adding to QuadPart lets a carry
  // out of the low half reach the high half, which two separate additions would lose.
  u.QuadPart += 864000000000ULL;
  ft.dwLowDateTime = u.u.LowPart;
  ft.dwHighDateTime = u.u.HighPart;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st.wMonth, 3);
  EXPECT_EQ(st.wDay, 1);
  EXPECT_EQ(st.wDayOfWeek, 5);
  // FILETIME counts from the start of 1601, so this date must convert to zero in both halves.
  SYSTEMTIME epoch = Make(1601, 1, 1, 0, 0, 0);
  ASSERT_TRUE(SystemTimeToFileTime(&epoch, &ft));
  EXPECT_EQ(ft.dwLowDateTime, 0u);
  EXPECT_EQ(ft.dwHighDateTime, 0u);
  // 2023 is no leap year, so February 29 must be refused and not rolled over to March 1.
  SYSTEMTIME bad = Make(2023, 2, 29, 0, 0, 0);
  EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  FILETIME utc, local;
  // The offset of 60 minutes is still set, so the local time is the later one and the comparison
  // gives -1.
  GetSystemTimeAsFileTime(&utc);
  FileTimeToLocalFileTime(&utc, &local);
  EXPECT_EQ(CompareFileTime(&utc, &local), -1);
  plat::settings::SetFixedUtcTime(std::nullopt);
  EXPECT_LE(GetTickCount64() - GetTickCount64(), 0u);
}

TEST_F(System, VersionFromTheSetting) {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExW(&v));
  EXPECT_EQ(v.dwMajorVersion, 10u);
  EXPECT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  plat::settings::SetOsVersion(5, 1, 2600);
  OSVERSIONINFOEXW ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 5u);
  EXPECT_EQ(ex.dwMinorVersion, 1u);
  EXPECT_EQ(ex.dwBuildNumber, 2600u);
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
  // The low byte is the major version 5, the next byte the minor version 1, and the high word
  // 0x0A28 is the build 2600.
  EXPECT_EQ(GetVersion(), 0x0A280105u);
  // The size field tells the function which structure it was given; 100 matches neither of the
  // two, so the call must fail.
  v.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExW(&v));
  // The Windows 9x family: its platform id, and the top bit of GetVersion.
  plat::settings::SetOsVersion(4, 10, 1998);
  plat::settings::SetOsPlatform(VER_PLATFORM_WIN32_WINDOWS);
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExW(&v));
  EXPECT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS));
  EXPECT_EQ(v.dwMinorVersion, 10u);
  // The mask drops the build bits and keeps the top bit and the low word: minor 10 is 0x0A and
  // major 4 is 0x04, giving 0x0A04.
  EXPECT_EQ(GetVersion() & 0x8000FFFFu, 0x80000A04u);
  plat::settings::ResetAll();
  ASSERT_TRUE(GetVersionExW(&v));
  EXPECT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT)) << "reset to the NT family";
}

TEST_F(System, LocaleInformation) {
  WCHAR buf[64];
  // The returned count includes the terminating null, so "1" gives 2. With a null buffer and size
  // 0, as used below, the call only reports the room needed: 3 for "44".
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 64), 2);
  EXPECT_EQ(std::u16string(buf), u"1");
  plat::settings::SetLocale(2057, 44, 0);
  EXPECT_EQ(GetUserDefaultLCID(), 2057u);
  EXPECT_EQ(GetUserDefaultLangID(), 2057);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, nullptr, 0), 3);
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 64);
  EXPECT_EQ(std::u16string(buf), u"44");
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, buf, 64);
  EXPECT_EQ(std::u16string(buf), u"0");
  DWORD n = 0;
  // With LOCALE_RETURN_NUMBER the buffer receives a binary DWORD, but its size is still counted in
  // WCHARs: 4 bytes / 2 = 2.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY | LOCALE_RETURN_NUMBER,
                           reinterpret_cast<LPWSTR>(&n), sizeof n / sizeof(WCHAR)),
            2);
  EXPECT_EQ(n, 44u);
  GetLocaleInfoW(1031, LOCALE_SDECIMAL, buf, 64);
  EXPECT_EQ(std::u16string(buf), u",");
  GetLocaleInfoW(1041, LOCALE_ICOUNTRY, buf, 64);
  EXPECT_EQ(std::u16string(buf), u"81");
  EXPECT_EQ(GetLocaleInfoW(1033, LOCALE_SENGLANGUAGE, buf, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char a[16];
  EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME, a, 16), 3);
  EXPECT_STREQ(a, "GB");
}

TEST_F(System, GuidsNamesAndMessages) {
  GUID a, b;
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_NE(a, b);
  // The top four bits of Data3 hold the GUID version, 4 for random ones, and the top two bits of
  // Data4[0] hold the variant, binary 10.
  EXPECT_EQ(a.Data3 >> 12, 4);
  EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
  DWORD size = 1;
  WCHAR name[MAX_COMPUTERNAME_LENGTH + 1];
  EXPECT_FALSE(GetComputerNameW(name, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  // The failed call stored the size needed including the terminating null; the successful one
  // stores the length without it, hence one less.
  DWORD need = size;
  EXPECT_TRUE(GetComputerNameW(name, &size));
  EXPECT_EQ(size, need - 1);
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores a new buffer's address in msg, which
  // is why the pointer's own address is passed and LocalFree must release it.
  LPWSTR msg = nullptr;
  DWORD len = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, ERROR_ACCESS_DENIED, 0, reinterpret_cast<LPWSTR>(&msg), 0, nullptr);
  ASSERT_GT(len, 0u);
  EXPECT_EQ(std::u16string(msg), u"Access is denied.\r\n");
  LocalFree(msg);
  OutputDebugStringA("a");
  OutputDebugStringW(u"\u00E9");
  // Taking the output also empties it: the first call returns both strings joined in call order,
  // the second nothing.
  EXPECT_EQ(plat::debug::TakeOutput(), u"a\u00E9");
  EXPECT_EQ(plat::debug::TakeOutput(), u"");
}

}  // namespace
