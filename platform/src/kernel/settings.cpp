// The kernel's injectable facts: clock, OS version, locale and ANSI code
// page. Each starts from its environment variable (see plat/settings.h) and
// goes back to it when the settings are reset.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/settings_reset.h"
#include "plat/settings.h"

namespace {

// The initial values hold wherever a variable is absent or rejected. An empty optional means that
// nothing was fixed. The UTC offset and the platform id have no environment variable, so a reset
// always brings them back to these defaults.
struct KernelSettings {
  std::optional<SYSTEMTIME> fixedUtc;
  std::optional<int> utcOffset;
  DWORD major = 10, minor = 0, build = 19045;
  DWORD platformId = 2;  // VER_PLATFORM_WIN32_NT
  LCID lcid = 1033;
  DWORD country = 1, measure = 1;
  UINT acp = 1252;
};

// A function-local static is built on first use, so code that runs during static initialisation
// can already lock it.
std::mutex& mu() {
  static std::mutex m;
  return m;
}

// Parses "YYYY-MM-DDTHH:MM:SS" (also with a space or a trailing Z).
std::optional<SYSTEMTIME> ParseTime(const char* s) {
  int y, mo, d, h, mi, se;
  // %*1[T ] consumes one separator without counting as a conversion, so a full match yields 6.
  // Text after the seconds is not examined, which is how a trailing Z passes. An unset variable
  // arrives as null and gives nullopt.
  if (!s || sscanf(s, "%d-%d-%d%*1[T ]%d:%d:%d", &y, &mo, &d, &h, &mi, &se) != 6) return std::nullopt;
  if (y < 1601 || y > 30827 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
      se < 0 || se > 59)
    return std::nullopt;
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(se);
  // Day of the week (Sakamoto's method), 0 = Sunday.
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as part of the previous year, which puts the leap day at the year's
  // end. For 2024-02-29, yy is 2023 and the sum 2023 + 505 - 20 + 5 + 3 + 29 = 2545 leaves 4, a
  // Thursday.
  int yy = y - (mo < 3);
  st.wDayOfWeek = static_cast<WORD>((yy + yy / 4 - yy / 100 + yy / 400 + t[mo - 1] + d) % 7);
  return st;
}

KernelSettings FromEnvironment() {
  KernelSettings k;
  if (const char* v = getenv("ZEMRA_ANSI_CP")) {
    // Text that is no number becomes 0 and fails the test below, so the default stays.
    unsigned cp = static_cast<unsigned>(atoi(v));
    if (cp == 932 || cp == 1252) k.acp = cp;
  }
  if (const char* v = getenv("ZEMRA_OS_VERSION")) {
    unsigned a = 0, b = 0, c = 0;
    // Major and minor are required, the build is not: "6.1" sets the build to 0 rather than
    // keeping 19045.
    if (sscanf(v, "%u.%u.%u", &a, &b, &c) >= 2 && a > 0) {
      k.major = a;
      k.minor = b;
      k.build = c;
    }
  }
  if (const char* v = getenv("ZEMRA_LOCALE")) {
    unsigned l = 0, c = 0, m = 0;
    // The three fields are taken together or not at all, so a bad one never leaves a mixed locale.
    if (sscanf(v, "%u:%u:%u", &l, &c, &m) == 3 && l > 0 && l <= 0xFFFF && m <= 1) {
      k.lcid = l;
      k.country = c;
      k.measure = m;
    }
  }
  k.fixedUtc = ParseTime(getenv("ZEMRA_TIME"));
  return k;
}

// The environment is read on the first call and after that only by a reset. Callers hold mu(),
// since the reference gives unguarded access to the fields.
KernelSettings& state() {
  static KernelSettings s = FromEnvironment();
  return s;
}

// Replaces the whole struct, so everything stored by the setters that write to it is dropped at
// once.
void ResetKernelSettings() {
  std::lock_guard<std::mutex> lock(mu());
  state() = FromEnvironment();
}

plat::detail::ResetHook g_reset(&ResetKernelSettings);

}  // namespace

namespace plat::settings {

void SetFixedUtcTime(std::optional<SYSTEMTIME> utc) {
  std::lock_guard<std::mutex> lock(mu());
  state().fixedUtc = utc;
}
std::optional<SYSTEMTIME> FixedUtcTime() {
  std::lock_guard<std::mutex> lock(mu());
  return state().fixedUtc;
}
void SetUtcOffsetMinutes(std::optional<int> minutes) {
  std::lock_guard<std::mutex> lock(mu());
  state().utcOffset = minutes;
}
// Not in the public header: the time functions read the offset through it.
PLATAPI std::optional<int> UtcOffsetMinutes();
// An empty result means that no offset was set, which is not the same as an offset of 0.
std::optional<int> UtcOffsetMinutes() {
  std::lock_guard<std::mutex> lock(mu());
  return state().utcOffset;
}

void SetOsVersion(DWORD major, DWORD minor, DWORD build) {
  std::lock_guard<std::mutex> lock(mu());
  state().major = major;
  state().minor = minor;
  state().build = build;
}
void SetOsPlatform(DWORD platformId) {
  std::lock_guard<std::mutex> lock(mu());
  state().platformId = platformId;
}
DWORD OsPlatform() {
  std::lock_guard<std::mutex> lock(mu());
  return state().platformId;
}
DWORD OsMajor() {
  std::lock_guard<std::mutex> lock(mu());
  return state().major;
}
DWORD OsMinor() {
  std::lock_guard<std::mutex> lock(mu());
  return state().minor;
}
DWORD OsBuild() {
  std::lock_guard<std::mutex> lock(mu());
  return state().build;
}

void SetLocale(LCID lcid, DWORD country, DWORD measure) {
  std::lock_guard<std::mutex> lock(mu());
  state().lcid = lcid;
  state().country = country;
  state().measure = measure;
}
LCID UserLcid() {
  std::lock_guard<std::mutex> lock(mu());
  return state().lcid;
}
DWORD Country() {
  std::lock_guard<std::mutex> lock(mu());
  return state().country;
}
DWORD Measure() {
  std::lock_guard<std::mutex> lock(mu());
  return state().measure;
}

void SetAnsiCodePage(UINT cp) {
  std::lock_guard<std::mutex> lock(mu());
  state().acp = cp;
}
UINT AnsiCodePage() {
  std::lock_guard<std::mutex> lock(mu());
  return state().acp;
}

namespace {
// Kept outside KernelSettings: it is read without the mutex, and ResetKernelSettings leaves it
// alone.
std::atomic<bool> g_keepLibrariesMapped{false};
}  // namespace
void SetKeepLibrariesMapped(bool keep) { g_keepLibrariesMapped = keep; }
bool KeepLibrariesMapped() { return g_keepLibrariesMapped; }

}  // namespace plat::settings
