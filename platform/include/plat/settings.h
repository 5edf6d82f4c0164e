// The injectable facts of the platform: who the caller is, what time it is,
// which OS version, locale and ANSI code page it runs with, and where the
// store lives. Each starts from an environment variable (so the command line
// and subprocesses in tests can set it) and can be changed by a test.
//
//   ZEMRA_STORE       path of the store database (default
//                     $XDG_DATA_HOME/zemra/store.db, else ~/.local/share/zemra/store.db)
//   ZEMRA_USER_SID    the process token's user SID (default "S-1-5-21-1000-1000-1000-1001")
//   ZEMRA_ADMIN       "1" when the caller has administrator rights (default "1")
//   ZEMRA_ANSI_CP     the ANSI code page, 1252 (default) or 932
//   ZEMRA_OS_VERSION  "major.minor.build" (default "10.0.19045")
//   ZEMRA_LOCALE      "lcid:country:measure", e.g. "1033:1:1" (default) or "2057:44:0"
//   ZEMRA_TIME        a fixed UTC time "YYYY-MM-DDTHH:MM:SS" (default: the real clock)
#pragma once

#include <optional>
#include <string>

#include "plat/types.h"

namespace plat::settings {

// Store (implemented with the store).
PLATAPI std::string StorePath();
PLATAPI void SetStorePath(const std::string& path);

// Identity (implemented with security). The process token's user; a thread
// that impersonates another user carries that user's SID on its thread token.
PLATAPI std::u16string UserSid();
PLATAPI void SetUserSid(const std::u16string& sid);
PLATAPI std::u16string UserName();  // for GetUserNameW; default "user"
PLATAPI void SetUserName(const std::u16string& name);
PLATAPI bool IsAdministrator();
PLATAPI void SetAdministrator(bool admin);

// Clock (implemented with the kernel). Unset means the real clock.
PLATAPI void SetFixedUtcTime(std::optional<SYSTEMTIME> utc);
PLATAPI std::optional<SYSTEMTIME> FixedUtcTime();
// Minutes added to UTC to give local time (default: the machine's zone).
PLATAPI void SetUtcOffsetMinutes(std::optional<int> minutes);

// OS version (kernel).
PLATAPI void SetOsVersion(DWORD major, DWORD minor, DWORD build);
PLATAPI DWORD OsMajor();
PLATAPI DWORD OsMinor();
PLATAPI DWORD OsBuild();
// The platform id GetVersionEx reports: VER_PLATFORM_WIN32_NT (2, the
// default) or VER_PLATFORM_WIN32_WINDOWS (1, the Windows 9x family).
PLATAPI void SetOsPlatform(DWORD platformId);
PLATAPI DWORD OsPlatform();

// Locale (kernel): the user default LCID, LOCALE_ICOUNTRY and LOCALE_IMEASURE
// (0 metric, 1 US).
PLATAPI void SetLocale(LCID lcid, DWORD country, DWORD measure);
PLATAPI LCID UserLcid();
PLATAPI DWORD Country();
PLATAPI DWORD Measure();

// ANSI code page (kernel): 1252 or 932.
PLATAPI void SetAnsiCodePage(UINT cp);
PLATAPI UINT AnsiCodePage();

// Libraries stay mapped once loaded (kernel; off by default, and ResetAll
// leaves it): a freed library is detached and forgotten as ever, but its
// code and data stay in the process, and a second load finds them as they
// were. For fuzz targets: libFuzzer keeps the coverage counters of every
// library it has seen loaded.
PLATAPI void SetKeepLibrariesMapped(bool keep);
PLATAPI bool KeepLibrariesMapped();

// Puts every setting back to its environment value (tests call it between cases).
PLATAPI void ResetAll();

}  // namespace plat::settings
