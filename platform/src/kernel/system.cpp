// Time on the injectable clock, the OS version, locale information, the
// computer name, GUIDs and system error texts.
#include <time.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/text.h"
#include "kernel/codepage.h"
#include "kernel/files.h"
#include "plat/kernel.h"
#include "plat/settings.h"

namespace plat::settings {
// Minutes to add to UTC to get local time. When empty, LocalOffsetTicks uses the host's time zone.
std::optional<int> UtcOffsetMinutes();  // kernel/settings.cpp
}

namespace {

// A FILETIME tick is 100 ns.
constexpr long long kTicksPerSecond = 10000000LL;
// An exact multiple of 86400 (134774 days), so the date conversions can divide it into whole days
// without a remainder.
constexpr long long kEpochDiff = 11644473600LL;  // seconds from 1601 to 1970

// Days from 1970-01-01 to Y-M-D (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Counts years from March, so January and February belong to the year before and a leap day
  // falls at the very end of a year.
  y -= m <= 2;
  // An era is 400 years, after which the Gregorian calendar repeats. Subtracting 399 first makes
  // the division round down for negative years too.
  long long era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, from 0. The factor 153 is the length of the five months March to
  // July, and the rounding reproduces the 31 and 30 day pattern: 1 March gives 0, 1 January gives
  // 1532 / 5 = 306 and 29 February gives 337 + 28 = 365.
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01. For
  // 1970-01-01 the era is 4 and doe is 135080, so 584388 + 135080 - 719468 gives 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of DaysFromCivil, using the same March-based years and 400-year eras.
void CivilFromDays(long long z, int* y, unsigned* m, unsigned* d) {
  z += 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. On the last day of an era, 146096 - 100 + 4 -
  // 1 = 145999 yields year 399, where a plain division would yield 400.
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long yy = static_cast<long long>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March as 0. Values 10 and 11 are January and February, for which the year
  // is raised by one again at the end.
  unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int>(yy + (*m <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned long long Ticks(const FILETIME& ft) {
  // The cast has to come before the shift, since shifting a 32-bit value by 32 is undefined.
  return (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
FILETIME FromTicks(unsigned long long t) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return ft;
}

// Now, in FILETIME ticks (UTC).
unsigned long long NowTicks() {
  // A configured fixed time takes the place of the real clock for everything built on NowTicks. If
  // it is not a valid date, the conversion fails and the real clock is used.
  if (auto fixed = plat::settings::FixedUtcTime()) {
    FILETIME ft;
    if (SystemTimeToFileTime(&*fixed, &ft)) return Ticks(ft);
  }
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<unsigned long long>(ts.tv_sec + kEpochDiff) * kTicksPerSecond + ts.tv_nsec / 100;
}

// Offset of local time from UTC at UTC tick T, in ticks.
long long LocalOffsetTicks(unsigned long long t) {
  // A configured offset applies to every instant alike, with no daylight saving changes.
  if (auto minutes = plat::settings::UtcOffsetMinutes()) return static_cast<long long>(*minutes) * 60 * kTicksPerSecond;
  // localtime_r wants Unix seconds, so the tick count is scaled down and moved from 1601 to 1970.
  time_t secs = static_cast<time_t>(static_cast<long long>(t / kTicksPerSecond) - kEpochDiff);
  tm local{};
  localtime_r(&secs, &local);
  // tm_gmtoff includes daylight saving as in force at that instant, which is why the offset
  // depends on t.
  return static_cast<long long>(local.tm_gmtoff) * kTicksPerSecond;
}

struct LocaleInfo {
  LCID lcid;
  DWORD country;
  // 0 is metric and 1 is the US system, the values LOCALE_IMEASURE reports.
  DWORD measure;
  DWORD paper;  // DMPAPER_LETTER 1, DMPAPER_A4 9
  const char16_t* language;    // English language name
  const char16_t* native;      // native language name
  const char16_t* countryName;  // English country name
  const char16_t* nativeCountry;
  const char16_t* iso639;
  const char16_t* iso3166;
  const char16_t* decimal;
  const char16_t* thousand;
  const char16_t* list;
  // Code pages, reported as LOCALE_IDEFAULTANSICODEPAGE and, for the next field,
  // LOCALE_IDEFAULTCODEPAGE.
  UINT ansi;
  UINT oem;
};

// The row for 1033 has to stay: GetLocaleInfoW uses it for the invariant locale and as the
// fallback for a user locale not listed here, and does not check that second lookup for null.
const LocaleInfo kLocales[] = {
    {1033, 1, 1, 1, u"English", u"English", u"United States", u"United States", u"en", u"US", u".", u",", u",", 1252, 437},
    {2057, 44, 0, 9, u"English", u"English", u"United Kingdom", u"United Kingdom", u"en", u"GB", u".", u",", u",", 1252, 850},
    {4105, 2, 0, 1, u"English", u"English", u"Canada", u"Canada", u"en", u"CA", u".", u",", u",", 1252, 850},
    {3081, 61, 0, 9, u"English", u"English", u"Australia", u"Australia", u"en", u"AU", u".", u",", u",", 1252, 850},
    {1041, 81, 0, 9, u"Japanese", u"\u65E5\u672C\u8A9E", u"Japan", u"\u65E5\u672C", u"ja", u"JP", u".", u",", u",", 932, 932},
    {1031, 49, 0, 9, u"German", u"Deutsch", u"Germany", u"Deutschland", u"de", u"DE", u",", u".", u";", 1252, 850},
    {1036, 33, 0, 9, u"French", u"fran\u00E7ais", u"France", u"France", u"fr", u"FR", u",", u"\u00A0", u";", 1252, 850},
    {1040, 39, 0, 9, u"Italian", u"italiano", u"Italy", u"Italia", u"it", u"IT", u",", u".", u";", 1252, 850},
    {3082, 34, 0, 9, u"Spanish", u"espa\u00F1ol", u"Spain", u"Espa\u00F1a", u"es", u"ES", u",", u".", u";", 1252, 850},
    {1043, 31, 0, 9, u"Dutch", u"Nederlands", u"Netherlands", u"Nederland", u"nl", u"NL", u",", u".", u";", 1252, 850},
    {1046, 55, 0, 9, u"Portuguese", u"portugu\u00EAs", u"Brazil", u"Brasil", u"pt", u"BR", u",", u".", u";", 1252, 850},
    {1049, 7, 0, 9, u"Russian", u"\u0440\u0443\u0441\u0441\u043A\u0438\u0439", u"Russia", u"\u0420\u043E\u0441\u0441\u0438\u044F", u"ru", u"RU", u",", u"\u00A0", u";", 1251, 866},
    {2052, 86, 0, 9, u"Chinese", u"\u4E2D\u6587", u"China", u"\u4E2D\u56FD", u"zh", u"CN", u".", u",", u",", 936, 936},
    {1028, 886, 0, 9, u"Chinese", u"\u4E2D\u6587", u"Taiwan", u"\u53F0\u7063", u"zh", u"TW", u".", u",", u",", 950, 950},
    {1042, 82, 0, 9, u"Korean", u"\uD55C\uAD6D\uC5B4", u"Korea", u"\uB300\uD55C\uBBFC\uAD6D", u"ko", u"KR", u".", u",", u",", 949, 949},
};

// Returns null for a locale that has no row, and the caller decides between an error and a
// fallback.
const LocaleInfo* FindLocale(LCID lcid) {
  for (const LocaleInfo& l : kLocales)
    if (l.lcid == lcid) return &l;
  return nullptr;
}

std::u16string Hex4(DWORD v) {
  char buf[8];
  // The mask limits the output to four digits, so it fits the buffer: 1033 becomes "0409".
  snprintf(buf, sizeof buf, "%04x", v & 0xFFFF);
  return plat::Utf8ToUtf16(buf);
}

struct SystemMessage {
  DWORD id;
  const char16_t* text;
};
// Texts are stored without a line break, because FormatMessageW appends one. Its search runs to
// the end of the table, so with a repeated id the later row would win.
const SystemMessage kMessages[] = {
    {0, u"The operation completed successfully."},
    {1, u"Incorrect function."},
    {2, u"The system cannot find the file specified."},
    {3, u"The system cannot find the path specified."},
    {5, u"Access is denied."},
    {6, u"The handle is invalid."},
    {8, u"Not enough memory resources are available to process this command."},
    {14, u"Not enough memory resources are available to complete this operation."},
    {32, u"The process cannot access the file because it is being used by another process."},
    {80, u"The file exists."},
    {87, u"The parameter is incorrect."},
    {122, u"The data area passed to a system call is too small."},
    {126, u"The specified module could not be found."},
    {127, u"The specified procedure could not be found."},
    {183, u"Cannot create a file when that file already exists."},
    {234, u"More data is available."},
    {259, u"No more data is available."},
    {1114, u"A dynamic link library (DLL) initialization routine failed."},
    {1223, u"The operation was canceled by the user."},
    {1460, u"This operation returned because the timeout period expired."},
    {1801, u"The printer name is invalid."},
    {1804, u"The specified datatype is invalid."},
    {1902, u"The specified form name is invalid."},
    {1905, u"The printer has been deleted."},
};

}  // namespace

extern "C" {

BOOL WINAPI FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
  // Times with the top bit set are refused, which also keeps the year small enough for the 16-bit
  // wYear.
  if (!ft || !st || (ft->dwHighDateTime & 0x80000000u)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  unsigned long long t = Ticks(*ft);
  long long secs = static_cast<long long>(t / kTicksPerSecond);
  // Shifts the day count from 1601 to 1970, as CivilFromDays expects. It is negative for dates
  // before 1970.
  long long days = secs / 86400 - kEpochDiff / 86400;
  long long rem = secs % 86400;
  int y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  // The remainder lies between -6 and 6, so adding 11 keeps it positive and places day 0 at 11 % 7
  // = 4, with Sunday as 0. Day -1 gives 10 % 7 = 3, a Wednesday.
  st->wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  st->wHour = static_cast<WORD>(rem / 3600);
  st->wMinute = static_cast<WORD>(rem / 60 % 60);
  st->wSecond = static_cast<WORD>(rem % 60);
  // 10000 ticks make a millisecond, and what is left below that is dropped.
  st->wMilliseconds = static_cast<WORD>(t / 10000 % 1000);
  return TRUE;
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes kDays, so this order matters. Year 30827 is the last
  // one that lies wholly below the top bit FileTimeToSystemTime refuses. wDayOfWeek is not looked
  // at.
  if (!st || !ft || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wDay > kDays[st->wMonth - 1] + (st->wMonth == 2 && IsLeap(st->wYear) ? 1 : 0) || st->wHour > 23 ||
      st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Since years before 1601 were refused, the result is at least 0 (1601-01-01 gives -134774 +
  // 134774), so the unsigned cast below cannot wrap.
  long long days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kEpochDiff / 86400;
  unsigned long long secs = static_cast<unsigned long long>(days) * 86400 + st->wHour * 3600 + st->wMinute * 60 + st->wSecond;
  *ft = FromTicks(secs * kTicksPerSecond + st->wMilliseconds * 10000ULL);
  return TRUE;
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME ft) {
  if (ft) *ft = FromTicks(NowTicks());
}

void WINAPI GetSystemTime(LPSYSTEMTIME st) {
  if (!st) return;
  FILETIME ft = FromTicks(NowTicks());
  FileTimeToSystemTime(&ft, st);
}

void WINAPI GetLocalTime(LPSYSTEMTIME st) {
  if (!st) return;
  // Read once, so that the time and the offset applied to it belong to the same instant.
  unsigned long long t = NowTicks();
  // A negative offset converts to unsigned and wraps, which gives the right subtraction.
  FILETIME ft = FromTicks(t + LocalOffsetTicks(t));
  FileTimeToSystemTime(&ft, st);
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local) {
  if (!utc || !local) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The offset is the one in force at the given time, not the current one, so a winter timestamp
  // converted in summer keeps its winter offset when the host's zone is used.
  unsigned long long t = Ticks(*utc);
  *local = FromTicks(t + LocalOffsetTicks(t));
  return TRUE;
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc) {
  if (!local || !utc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  unsigned long long t = Ticks(*local);
  *utc = FromTicks(t - LocalOffsetTicks(t));
  return TRUE;
}

LONG WINAPI CompareFileTime(const FILETIME* a, const FILETIME* b) {
  unsigned long long x = Ticks(*a), y = Ticks(*b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Uses the monotonic clock, so neither a configured fixed time nor a change of the system clock
// affects measured intervals.
ULONGLONG WINAPI GetTickCount64() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
// Keeps the low 32 bits, so the value wraps to 0 after about 49.7 days. Intervals stay right
// across the wrap when computed by unsigned subtraction.
DWORD WINAPI GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* f) {
  if (!f) return FALSE;
  // Must match QueryPerformanceCounter, which counts nanoseconds.
  f->QuadPart = 1000000000LL;
  return TRUE;
}
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* c) {
  if (!c) return FALSE;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  c->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  return TRUE;
}

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) {
  // The caller sets the size field beforehand, and it tells which of the two structures was
  // passed. Any other size is refused before anything is written.
  if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  DWORD size = info->dwOSVersionInfoSize;
  // Clears everything after the size field, so the caller's size survives and members not set
  // below, such as the service pack text, read as empty or zero.
  memset(reinterpret_cast<BYTE*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
  info->dwMajorVersion = plat::settings::OsMajor();
  info->dwMinorVersion = plat::settings::OsMinor();
  info->dwBuildNumber = plat::settings::OsBuild();
  info->dwPlatformId = plat::settings::OsPlatform();
  // wProductType exists only in the longer structure, so writing it for the shorter one would run
  // past the caller's memory.
  if (size == sizeof(OSVERSIONINFOEXW)) reinterpret_cast<OSVERSIONINFOEXW*>(info)->wProductType = VER_NT_WORKSTATION;
  return TRUE;
}

// Same steps as GetVersionExW, but the accepted sizes are those of the ANSI structures, whose text
// member is narrower.
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  DWORD size = info->dwOSVersionInfoSize;
  memset(reinterpret_cast<BYTE*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
  info->dwMajorVersion = plat::settings::OsMajor();
  info->dwMinorVersion = plat::settings::OsMinor();
  info->dwBuildNumber = plat::settings::OsBuild();
  info->dwPlatformId = plat::settings::OsPlatform();
  if (size == sizeof(OSVERSIONINFOEXA)) reinterpret_cast<OSVERSIONINFOEXA*>(info)->wProductType = VER_NT_WORKSTATION;
  return TRUE;
}

DWORD WINAPI GetVersion() {
  // The top bit marks the Windows 9x family.
  const DWORD family = plat::settings::OsPlatform() == VER_PLATFORM_WIN32_NT ? 0 : 0x80000000u;
  // Major version in the low byte, minor in the next, build in the high word. Version 5.1 build
  // 2600 on the NT platform gives 0x0A280105. The build is cut to 15 bits so that it cannot touch
  // the family bit.
  return (plat::settings::OsMajor() & 0xFF) | ((plat::settings::OsMinor() & 0xFF) << 8) |
         ((plat::settings::OsBuild() & 0x7FFF) << 16) | family;
}

// User, system and thread locale, and the language ids below, come from the one configured locale,
// so they cannot disagree.
LCID WINAPI GetUserDefaultLCID() { return plat::settings::UserLcid(); }
LCID WINAPI GetSystemDefaultLCID() { return plat::settings::UserLcid(); }
LCID WINAPI GetThreadLocale() { return plat::settings::UserLcid(); }
LANGID WINAPI GetUserDefaultLangID() { return LANGIDFROMLCID(plat::settings::UserLcid()); }
LANGID WINAPI GetSystemDefaultLangID() { return LANGIDFROMLCID(plat::settings::UserLcid()); }
LANGID WINAPI GetUserDefaultUILanguage() { return LANGIDFROMLCID(plat::settings::UserLcid()); }
LANGID WINAPI GetSystemDefaultUILanguage() { return LANGIDFROMLCID(plat::settings::UserLcid()); }

// Resolves the locale to a table row, works out the requested item as a number or a text, then
// writes it in the form asked for. Returns the count of characters written or, for cch 0, needed,
// and 0 on failure with the last error set.
int WINAPI GetLocaleInfoW(LCID locale, DWORD type, LPWSTR data, int cch) {
  if (cch < 0 || (cch > 0 && !data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Naming the configured locale by its id counts as the user locale too, so it gets the same
  // configured country and measure as the default ids.
  bool user = locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT || locale == 0 ||
              locale == plat::settings::UserLcid();
  LCID lcid = user ? plat::settings::UserLcid() : locale;
  if (locale == LOCALE_INVARIANT) lcid = 1033;
  const LocaleInfo* info = FindLocale(lcid);
  // An unknown locale is an error only if the caller named it. For the user's own locale the 1033
  // row fills in the texts, while lcid keeps the configured id, so the language id reported is
  // still the real one.
  if (!info) {
    if (!user) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    info = FindLocale(1033);
  }
  DWORD country = user ? plat::settings::Country() : info->country;
  DWORD measure = user ? plat::settings::Measure() : info->measure;
  bool number = type & LOCALE_RETURN_NUMBER;
  // Modifier bits are removed so that the remaining value matches the bare case labels below.
  DWORD base = type & ~static_cast<DWORD>(LOCALE_RETURN_NUMBER | LOCALE_NOUSEROVERRIDE);
  std::u16string text;
  DWORD value = 0;
  bool isNumber = true;
  // This first switch handles items with a numeric value. Anything else clears isNumber and goes
  // on to the second switch, which also rejects unknown types.
  switch (base) {
    case LOCALE_ILANGUAGE:
      value = LANGIDFROMLCID(lcid);
      text = Hex4(value);
      break;
    case LOCALE_IDEFAULTLANGUAGE:
      value = LANGIDFROMLCID(lcid);
      text = Hex4(value);
      break;
    case LOCALE_ICOUNTRY:
    case LOCALE_IDEFAULTCOUNTRY:
      value = country;
      break;
    case LOCALE_IMEASURE:
      value = measure;
      break;
    case LOCALE_IPAPERSIZE:
      value = measure == 1 ? 1 : 9;
      break;
    case LOCALE_IDEFAULTCODEPAGE:
      value = info->oem;
      break;
    case LOCALE_IDEFAULTANSICODEPAGE:
      value = info->ansi;
      break;
    default:
      isNumber = false;
      break;
  }
  if (isNumber) {
    // Language ids already have their text in hexadecimal. The other numbers are written in
    // decimal, so code page 1252 becomes "1252".
    if (text.empty()) text = plat::Utf8ToUtf16(std::to_string(value));
  } else {
    switch (base) {
      case LOCALE_SLANGUAGE:
        text = std::u16string(info->language) + u" (" + info->countryName + u")";
        break;
      case LOCALE_SENGLANGUAGE:
        text = info->language;
        break;
      case LOCALE_SNATIVELANGNAME:
        text = info->native;
        break;
      case LOCALE_SCOUNTRY:
      case LOCALE_SENGCOUNTRY:
        text = info->countryName;
        break;
      case LOCALE_SNATIVECTRYNAME:
        text = info->nativeCountry;
        break;
      case LOCALE_SDECIMAL:
        text = info->decimal;
        break;
      case LOCALE_STHOUSAND:
        text = info->thousand;
        break;
      case LOCALE_SLIST:
        text = info->list;
        break;
      case LOCALE_SISO639LANGNAME:
        text = info->iso639;
        break;
      case LOCALE_SISO3166CTRYNAME:
        text = info->iso3166;
        break;
      case LOCALE_SNAME:
        text = std::u16string(info->iso639) + u"-" + info->iso3166;
        break;
      default:
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
  }
  if (number) {
    // Only items from the first switch have a value that can be returned in binary.
    if (!isNumber) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    // The DWORD takes the place of two 16-bit characters, and sizes here are counted in
    // characters.
    if (cch == 0) return 2;
    if (cch < 2) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    memcpy(data, &value, sizeof value);
    return 2;
  }
  // Counts the terminating null, in both the size query and the result of a successful copy.
  int need = static_cast<int>(text.size() + 1);
  if (cch == 0) return need;
  if (cch < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(data, text.c_str(), need * sizeof(WCHAR));
  return need;
}

int WINAPI GetLocaleInfoA(LCID locale, DWORD type, LPSTR data, int cch) {
  // The wide version counts in 16-bit units and this one in bytes, hence the halving and doubling:
  // a 4-byte buffer is passed as 2 and the result 2 comes back as 4. A failure stays 0.
  if (type & LOCALE_RETURN_NUMBER) return GetLocaleInfoW(locale, type, reinterpret_cast<LPWSTR>(data), cch / 2) * 2;
  WCHAR buf[128];
  int n = GetLocaleInfoW(locale, type, buf, 128);
  if (!n) return 0;
  // n includes the terminating null, which is left out of the conversion. The size needed is taken
  // afterwards, as a character can become more than one byte in an ANSI code page.
  std::string a = plat::WideToAnsi(std::u16string_view(buf, n - 1));
  int need = static_cast<int>(a.size() + 1);
  if (cch == 0) return need;
  if (!data || cch < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(data, a.c_str(), need);
  return need;
}

BOOL WINAPI GetComputerNameW(LPWSTR buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Zeroed and passed as one byte shorter, so the name stays terminated even if gethostname cuts
  // it off.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) strcpy(host, "LOCALHOST");
  std::string h = host;
  // Keeps only the first label of a full host name: "build7.lan" becomes "build7". Without a dot,
  // find returns npos and the whole name is kept.
  h = h.substr(0, h.find('.'));
  if (h.size() > MAX_COMPUTERNAME_LENGTH) h.resize(MAX_COMPUTERNAME_LENGTH);
  std::u16string name = plat::Utf8ToUtf16(h);
  for (char16_t& c : name) c = plat::ToUpperW(c);
  DWORD need = static_cast<DWORD>(name.size() + 1);
  // The size has two meanings: when the buffer is missing or too small it is set to the length
  // needed including the null, on success to the length without it.
  if (!buffer || *size < need) {
    *size = need;
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  memcpy(buffer, name.c_str(), need * sizeof(WCHAR));
  *size = need - 1;
  return TRUE;
}

HRESULT WINAPI CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  plat::files::RandomBytes(guid, sizeof(GUID));
  // Sets the top four bits to version 4, the mark of a random GUID, and leaves the rest random:
  // 0xABCD becomes 0x4BCD.
  guid->Data3 = static_cast<WORD>((guid->Data3 & 0x0FFF) | 0x4000);
  // Sets the top two bits to binary 10, the standard variant, so the byte lies between 0x80 and
  // 0xBF.
  guid->Data4[0] = static_cast<BYTE>((guid->Data4[0] & 0x3F) | 0x80);
  return S_OK;
}

// Looks up system messages only. The unnamed parameters for source, language and inserts are
// ignored, so the same English text comes back whatever language is asked for.
DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID, DWORD id, DWORD, LPWSTR buffer, DWORD size, va_list*) {
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char16_t* found = nullptr;
  for (const SystemMessage& m : kMessages)
    if (m.id == id) found = m.text;
  if (!found) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  // The line break counts in the result: "Access is denied." has 17 characters, so error 5 returns
  // 19 and needs room for 20.
  std::u16string text = std::u16string(found) + u"\r\n";
  DWORD need = static_cast<DWORD>(text.size() + 1);
  // With this flag, buffer is really the address of a pointer that receives the new block, and
  // size is only a minimum for the allocation. The caller owns the block and releases it with
  // LocalFree.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    auto* p = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, std::max(need, size) * sizeof(WCHAR)));
    if (!p) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    memcpy(p, text.c_str(), need * sizeof(WCHAR));
    *reinterpret_cast<LPWSTR*>(buffer) = p;
    return need - 1;
  }
  if (size < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(buffer, text.c_str(), need * sizeof(WCHAR));
  return need - 1;
}

}  // extern "C"

namespace {
// Guards the list returned by StartLog. Take it before calling StartLog and hold it for as long as
// the reference is used.
std::mutex g_startMu;
std::vector<plat::process::StartRecord>& StartLog() {
  // A function-local static is built on first use, so the list is ready even if another static
  // initialiser gets here first.
  static std::vector<plat::process::StartRecord> log;
  return log;
}
}  // namespace

extern "C" {

// Starts no process. It checks that the program exists and may be executed, records the request
// for Started to return, and hands back handles that look like those of a process that has already
// ended.
BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                           BOOL inheritHandles, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW startupInfo,
                           LPPROCESS_INFORMATION processInformation) {
  if ((!applicationName || !*applicationName) && (!commandLine || !*commandLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!startupInfo || !processInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The program: the application name, else the command line's first word.
  std::u16string program(plat::WView(applicationName));
  if (program.empty()) {
    std::u16string line(plat::WView(commandLine));
    // A quoted program may contain spaces. With the opening quote at 0 and the closing one at end,
    // the name has end - 1 characters. If the closing quote is absent, the rest of the line is
    // taken.
    if (!line.empty() && line[0] == u'"') {
      const size_t end = line.find(u'"', 1);
      program = line.substr(1, end == std::u16string::npos ? std::u16string::npos : end - 1);
    } else {
      program = line.substr(0, line.find(u' '));
    }
  }
  const std::string path = plat::ToLinuxPath(program);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    // errno is passed on at once, before another call can change it.
    plat::files::SetErrorFromErrno(errno, path);
    return FALSE;
  }
  // Directories usually carry execute permission as well, so the file type is checked separately.
  if (!S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  plat::process::StartRecord r;
  // Both strings are copied as given, not as the resolved path, so a reader of the log sees just
  // what the caller passed.
  r.application = std::u16string(plat::WView(applicationName));
  r.commandLine = std::u16string(plat::WView(commandLine));
  r.inheritHandles = inheritHandles;
  r.startupInfoSize = startupInfo->cb;
  {
    std::lock_guard<std::mutex> lock(g_startMu);
    StartLog().push_back(std::move(r));
  }
  // Manual-reset events created as set, so each wait on them returns at once, however often it is
  // repeated. They are two separate objects because callers close the process and thread handles
  // one by one.
  processInformation->hProcess = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  processInformation->hThread = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  processInformation->dwProcessId = 0;
  processInformation->dwThreadId = 0;
  return TRUE;
}

}  // extern "C"

namespace plat::process {
// Returns a copy made under the lock, so the caller can go through it while other threads add
// records, and a later ClearStarted does not affect it.
std::vector<StartRecord> Started() {
  std::lock_guard<std::mutex> lock(g_startMu);
  return StartLog();
}
void ClearStarted() {
  std::lock_guard<std::mutex> lock(g_startMu);
  StartLog().clear();
}
}  // namespace plat::process
