// Kernel services: errors, memory, strings, formatters, code pages, files,
// modules, threads and synchronisation, time, locale and version.
//
// Paths. The driver code handles Windows path text; the platform maps it to
// Linux paths with one rule, both ways:
//   - Windows text -> Linux: every backslash becomes a slash ("\a\b" -> "/a/b",
//     "dir\sub\F.DLL" -> "dir/sub/F.DLL"). When a component does not exist
//     with that exact spelling but exactly one entry of its folder matches it
//     ignoring case, that entry is used, as Windows names are case-insensitive.
//   - Linux -> Windows text (paths the platform reports: GetModuleFileNameW,
//     GetTempPathW, GetSystemDirectoryW ...): every slash becomes a backslash,
//     so "/opt/pkg/ZEMRAA_U.DLL" is reported as "\opt\pkg\ZEMRAA_U.DLL" and
//     code that cuts at the last backslash finds the folder.
// There are no drive letters; a path starting with a backslash is absolute.
#pragma once

#include <cstdarg>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"

// Error codes the kernel sets that types.h does not list.
#ifndef ERROR_GEN_FAILURE
#define ERROR_GEN_FAILURE 31L
#endif
#ifndef ERROR_CALL_NOT_IMPLEMENTED
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#endif
#ifndef ERROR_BUFFER_OVERFLOW
#define ERROR_BUFFER_OVERFLOW 111L
#endif
#ifndef ERROR_DISK_FULL
#define ERROR_DISK_FULL 112L
#endif
#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131L
#endif
#ifndef ERROR_NOT_LOCKED
#define ERROR_NOT_LOCKED 158L
#endif
#ifndef ERROR_INVALID_USER_BUFFER
#define ERROR_INVALID_USER_BUFFER 1784L
#endif
#ifndef ERROR_DIRECTORY
#define ERROR_DIRECTORY 267L
#endif
#ifndef ERROR_NOT_OWNER
#define ERROR_NOT_OWNER 288L
#endif
#ifndef ERROR_DLL_INIT_FAILED
#define ERROR_DLL_INIT_FAILED 1114L
#endif
#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193L
#endif
#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487L
#endif
#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif
#ifndef ERROR_RESOURCE_NOT_FOUND
#define ERROR_RESOURCE_NOT_FOUND 1169L
#endif
#ifndef ERROR_OLD_WIN_VERSION
#define ERROR_OLD_WIN_VERSION 1150L
#endif

extern "C" {

// ---------------------------------------------------------------------------
// Errors and handles
PLATAPI DWORD WINAPI GetLastError();
PLATAPI void WINAPI SetLastError(DWORD code);
PLATAPI BOOL WINAPI CloseHandle(HANDLE h);

// ---------------------------------------------------------------------------
// Memory. Every block is plain heap memory with a small header; "moveable"
// global and local blocks never move, so the handle is the block.
#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LMEM_MODIFY 0x0080
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

PLATAPI HANDLE WINAPI GetProcessHeap();
PLATAPI HANDLE WINAPI HeapCreate(DWORD options, SIZE_T initial, SIZE_T maximum);
PLATAPI BOOL WINAPI HeapDestroy(HANDLE heap);
PLATAPI LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
PLATAPI LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID mem, SIZE_T bytes);
PLATAPI BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID mem);
PLATAPI SIZE_T WINAPI HeapSize(HANDLE heap, DWORD flags, LPCVOID mem);

PLATAPI HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
PLATAPI HGLOBAL WINAPI GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
PLATAPI LPVOID WINAPI GlobalLock(HGLOBAL mem);
PLATAPI BOOL WINAPI GlobalUnlock(HGLOBAL mem);
PLATAPI HGLOBAL WINAPI GlobalFree(HGLOBAL mem);
PLATAPI SIZE_T WINAPI GlobalSize(HGLOBAL mem);
PLATAPI HGLOBAL WINAPI GlobalHandle(LPCVOID mem);

PLATAPI HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
PLATAPI HLOCAL WINAPI LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags);
PLATAPI LPVOID WINAPI LocalLock(HLOCAL mem);
PLATAPI BOOL WINAPI LocalUnlock(HLOCAL mem);
PLATAPI HLOCAL WINAPI LocalFree(HLOCAL mem);
PLATAPI SIZE_T WINAPI LocalSize(HLOCAL mem);

#define ZeroMemory(d, n) memset((d), 0, (n))
#define SecureZeroMemory(d, n) plat_SecureZeroMemory((d), (n))
#define CopyMemory(d, s, n) memcpy((d), (s), (n))
#define MoveMemory(d, s, n) memmove((d), (s), (n))
#define FillMemory(d, n, v) memset((d), (v), (n))
PLATAPI void* plat_SecureZeroMemory(void* dst, SIZE_T bytes);

// ---------------------------------------------------------------------------
// UTF-16 and 8-bit string functions (the lstr* family).
PLATAPI int WINAPI lstrlenW(LPCWSTR s);
PLATAPI LPWSTR WINAPI lstrcpyW(LPWSTR dst, LPCWSTR src);
PLATAPI LPWSTR WINAPI lstrcpynW(LPWSTR dst, LPCWSTR src, int max);
PLATAPI LPWSTR WINAPI lstrcatW(LPWSTR dst, LPCWSTR src);
PLATAPI int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b);
PLATAPI int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b);
PLATAPI int WINAPI lstrlenA(LPCSTR s);
PLATAPI LPSTR WINAPI lstrcpyA(LPSTR dst, LPCSTR src);
PLATAPI LPSTR WINAPI lstrcpynA(LPSTR dst, LPCSTR src, int max);
PLATAPI LPSTR WINAPI lstrcatA(LPSTR dst, LPCSTR src);
PLATAPI int WINAPI lstrcmpA(LPCSTR a, LPCSTR b);
PLATAPI int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b);

// Case mapping. A pointer whose high bits are zero is a single character.
PLATAPI LPWSTR WINAPI CharUpperW(LPWSTR s);
PLATAPI LPWSTR WINAPI CharLowerW(LPWSTR s);
PLATAPI DWORD WINAPI CharUpperBuffW(LPWSTR s, DWORD count);
PLATAPI DWORD WINAPI CharLowerBuffW(LPWSTR s, DWORD count);
PLATAPI LPSTR WINAPI CharUpperA(LPSTR s);
PLATAPI LPSTR WINAPI CharLowerA(LPSTR s);
PLATAPI LPWSTR WINAPI CharNextW(LPCWSTR s);
PLATAPI LPWSTR WINAPI CharPrevW(LPCWSTR start, LPCWSTR s);
PLATAPI LPSTR WINAPI CharNextA(LPCSTR s);
PLATAPI BOOL WINAPI IsCharAlphaW(WCHAR c);
PLATAPI BOOL WINAPI IsCharAlphaNumericW(WCHAR c);
PLATAPI BOOL WINAPI IsCharUpperW(WCHAR c);
PLATAPI BOOL WINAPI IsCharLowerW(WCHAR c);

// CompareString: a linguistic comparison (punctuation, then digits, then
// letters; hyphen and apostrophe ignored unless SORT_STRINGSORT; accents and
// then case break ties, lower case first).
#define NORM_IGNORECASE 0x00000001
#define NORM_IGNORENONSPACE 0x00000002
#define NORM_IGNORESYMBOLS 0x00000004
#define NORM_IGNOREKANATYPE 0x00010000
#define NORM_IGNOREWIDTH 0x00020000
#define LINGUISTIC_IGNORECASE 0x00000010
#define SORT_STRINGSORT 0x00001000
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_INVARIANT 0x007F
#define LOCALE_NEUTRAL 0x0000
PLATAPI int WINAPI CompareStringW(LCID locale, DWORD flags, LPCWSTR a, int cchA, LPCWSTR b, int cchB);
PLATAPI int WINAPI CompareStringA(LCID locale, DWORD flags, LPCSTR a, int cchA, LPCSTR b, int cchB);
PLATAPI int WINAPI CompareStringOrdinal(LPCWSTR a, int cchA, LPCWSTR b, int cchB, BOOL ignoreCase);

// MulDiv: a*b/c in 64 bits, rounded half away from zero; -1 when c is zero or
// the result does not fit.
PLATAPI int WINAPI MulDiv(int a, int b, int c);

// ---------------------------------------------------------------------------
// strsafe: the StringCch and StringCb families. On truncation the destination
// holds as much as fits plus a terminator and the result is
// STRSAFE_E_INSUFFICIENT_BUFFER.
#define STRSAFE_MAX_CCH 2147483647
PLATAPI HRESULT StringCchCopyW(LPWSTR dst, size_t cchDst, LPCWSTR src);
PLATAPI HRESULT StringCchCopyNW(LPWSTR dst, size_t cchDst, LPCWSTR src, size_t cchToCopy);
PLATAPI HRESULT StringCchCatW(LPWSTR dst, size_t cchDst, LPCWSTR src);
PLATAPI HRESULT StringCchCatNW(LPWSTR dst, size_t cchDst, LPCWSTR src, size_t cchToAppend);
PLATAPI HRESULT StringCchLengthW(LPCWSTR s, size_t cchMax, size_t* cch);
PLATAPI HRESULT StringCchPrintfW(LPWSTR dst, size_t cchDst, LPCWSTR fmt, ...);
PLATAPI HRESULT StringCchVPrintfW(LPWSTR dst, size_t cchDst, LPCWSTR fmt, va_list ap);
PLATAPI HRESULT StringCbCopyW(LPWSTR dst, size_t cbDst, LPCWSTR src);
PLATAPI HRESULT StringCbCatW(LPWSTR dst, size_t cbDst, LPCWSTR src);
PLATAPI HRESULT StringCbLengthW(LPCWSTR s, size_t cbMax, size_t* cb);
PLATAPI HRESULT StringCbPrintfW(LPWSTR dst, size_t cbDst, LPCWSTR fmt, ...);
PLATAPI HRESULT StringCchCopyA(LPSTR dst, size_t cchDst, LPCSTR src);
PLATAPI HRESULT StringCchCopyNA(LPSTR dst, size_t cchDst, LPCSTR src, size_t cchToCopy);
PLATAPI HRESULT StringCchCatA(LPSTR dst, size_t cchDst, LPCSTR src);
PLATAPI HRESULT StringCchCatNA(LPSTR dst, size_t cchDst, LPCSTR src, size_t cchToAppend);
PLATAPI HRESULT StringCchLengthA(LPCSTR s, size_t cchMax, size_t* cch);
PLATAPI HRESULT StringCchPrintfA(LPSTR dst, size_t cchDst, LPCSTR fmt, ...);
PLATAPI HRESULT StringCchVPrintfA(LPSTR dst, size_t cchDst, LPCSTR fmt, va_list ap);
PLATAPI HRESULT StringCbCopyA(LPSTR dst, size_t cbDst, LPCSTR src);
PLATAPI HRESULT StringCbCatA(LPSTR dst, size_t cbDst, LPCSTR src);
PLATAPI HRESULT StringCbPrintfA(LPSTR dst, size_t cbDst, LPCSTR fmt, ...);

// ---------------------------------------------------------------------------
// Formatters over char16_t and their 8-bit twins.
//   wsprintfW/wvsprintfW: at most 1024 characters with the terminator; no
//   floating point. In the W functions %s and %c take UTF-16 text and %S/%C
//   8-bit text (converted from the ANSI code page); in the A functions the
//   other way round; %ls %ws %lc always UTF-16, %hs %hc always 8-bit.
//   Sizes h, hh, l, ll, I, I32, I64, z, j, t; flags - + space # 0; width,
//   precision and '*'. The CRT-style ones (swprintf ...) add %f %e %g %E %G.
#define WSPRINTF_MAX 1024
PLATAPI int wsprintfW(LPWSTR dst, LPCWSTR fmt, ...);
PLATAPI int wvsprintfW(LPWSTR dst, LPCWSTR fmt, va_list ap);
PLATAPI int wsprintfA(LPSTR dst, LPCSTR fmt, ...);
PLATAPI int wvsprintfA(LPSTR dst, LPCSTR fmt, va_list ap);
// Count-bounded, always terminated; -1 when the text did not fit.
PLATAPI int swprintf_s(WCHAR* dst, size_t cch, const WCHAR* fmt, ...);
PLATAPI int vswprintf_s(WCHAR* dst, size_t cch, const WCHAR* fmt, va_list ap);
PLATAPI int _snwprintf(WCHAR* dst, size_t cch, const WCHAR* fmt, ...);
PLATAPI int _vsnwprintf(WCHAR* dst, size_t cch, const WCHAR* fmt, va_list ap);
PLATAPI int _snwprintf_s(WCHAR* dst, size_t cch, size_t maxCount, const WCHAR* fmt, ...);
PLATAPI int _scwprintf(const WCHAR* fmt, ...);
PLATAPI int _vscwprintf(const WCHAR* fmt, va_list ap);
PLATAPI int sprintf_s(char* dst, size_t cb, const char* fmt, ...);
PLATAPI int vsprintf_s(char* dst, size_t cb, const char* fmt, va_list ap);
PLATAPI int _snprintf(char* dst, size_t cb, const char* fmt, ...);
PLATAPI int _vsnprintf(char* dst, size_t cb, const char* fmt, va_list ap);
PLATAPI int _snprintf_s(char* dst, size_t cb, size_t maxCount, const char* fmt, ...);
PLATAPI int _scprintf(const char* fmt, ...);
PLATAPI int _vscprintf(const char* fmt, va_list ap);
#define _TRUNCATE ((size_t)-1)

// ---------------------------------------------------------------------------
// The CRT's wide functions on char16_t. Names that the C library has for
// wchar_t (wcslen, wcschr ...) are C++ overloads for char16_t, declared
// below outside extern "C"; the Microsoft-only names are plain C functions.
PLATAPI int wcscpy_s(WCHAR* dst, size_t cch, const WCHAR* src);
PLATAPI int wcsncpy_s(WCHAR* dst, size_t cch, const WCHAR* src, size_t count);
PLATAPI int wcscat_s(WCHAR* dst, size_t cch, const WCHAR* src);
PLATAPI int wcsncat_s(WCHAR* dst, size_t cch, const WCHAR* src, size_t count);
PLATAPI size_t wcsnlen_s(const WCHAR* s, size_t max);
PLATAPI int _wcsicmp(const WCHAR* a, const WCHAR* b);
PLATAPI int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n);
PLATAPI WCHAR* _wcsupr(WCHAR* s);
PLATAPI WCHAR* _wcslwr(WCHAR* s);
PLATAPI int _wcsupr_s(WCHAR* s, size_t cch);
PLATAPI int _wcslwr_s(WCHAR* s, size_t cch);
PLATAPI WCHAR* _wcsdup(const WCHAR* s);
PLATAPI int _wtoi(const WCHAR* s);
PLATAPI long _wtol(const WCHAR* s);
PLATAPI double _wtof(const WCHAR* s);
PLATAPI WCHAR* _itow(int value, WCHAR* dst, int radix);
PLATAPI WCHAR* _ltow(long value, WCHAR* dst, int radix);
PLATAPI WCHAR* _ultow(unsigned long value, WCHAR* dst, int radix);
PLATAPI int _itow_s(int value, WCHAR* dst, size_t cch, int radix);
PLATAPI int _ltow_s(long value, WCHAR* dst, size_t cch, int radix);
PLATAPI int _ultow_s(unsigned long value, WCHAR* dst, size_t cch, int radix);
PLATAPI int strcpy_s(char* dst, size_t cb, const char* src);
PLATAPI int strncpy_s(char* dst, size_t cb, const char* src, size_t count);
PLATAPI int strcat_s(char* dst, size_t cb, const char* src);
PLATAPI int strncat_s(char* dst, size_t cb, const char* src, size_t count);
PLATAPI int _stricmp(const char* a, const char* b);
PLATAPI int _strnicmp(const char* a, const char* b, size_t n);
PLATAPI char* _itoa(int value, char* dst, int radix);
PLATAPI int _itoa_s(int value, char* dst, size_t cb, int radix);
PLATAPI char* _strupr(char* s);
PLATAPI char* _strlwr(char* s);
// _wsplitpath_s: drive ("X:"), folder (up to the last separator), name and
// extension of a path; a part with a null buffer is skipped.
PLATAPI int _wsplitpath_s(const WCHAR* path, WCHAR* drive, size_t cchDrive, WCHAR* dir, size_t cchDir,
                          WCHAR* fname, size_t cchName, WCHAR* ext, size_t cchExt);
PLATAPI void _wsplitpath(const WCHAR* path, WCHAR* drive, WCHAR* dir, WCHAR* fname, WCHAR* ext);
PLATAPI int _wmakepath_s(WCHAR* path, size_t cch, const WCHAR* drive, const WCHAR* dir, const WCHAR* fname,
                         const WCHAR* ext);
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256
#define _MAX_PATH 260
#ifndef EINVAL
#define EINVAL 22
#endif
#ifndef ERANGE
#define ERANGE 34
#endif
#define STRUNCATE 80

}  // extern "C"

// C++ overloads of the C library's wide names for char16_t text.
PLATAPI size_t wcslen(const char16_t* s);
PLATAPI size_t wcsnlen(const char16_t* s, size_t max);
PLATAPI char16_t* wcscpy(char16_t* dst, const char16_t* src);
PLATAPI char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n);
PLATAPI char16_t* wcscat(char16_t* dst, const char16_t* src);
PLATAPI char16_t* wcsncat(char16_t* dst, const char16_t* src, size_t n);
PLATAPI int wcscmp(const char16_t* a, const char16_t* b);
PLATAPI int wcsncmp(const char16_t* a, const char16_t* b, size_t n);
PLATAPI const char16_t* wcschr(const char16_t* s, char16_t c);
PLATAPI char16_t* wcschr(char16_t* s, char16_t c);
PLATAPI const char16_t* wcsrchr(const char16_t* s, char16_t c);
PLATAPI char16_t* wcsrchr(char16_t* s, char16_t c);
PLATAPI const char16_t* wcsstr(const char16_t* s, const char16_t* sub);
PLATAPI char16_t* wcsstr(char16_t* s, const char16_t* sub);
PLATAPI const char16_t* wcspbrk(const char16_t* s, const char16_t* set);
PLATAPI size_t wcsspn(const char16_t* s, const char16_t* set);
PLATAPI size_t wcscspn(const char16_t* s, const char16_t* set);
PLATAPI char16_t* wcstok_s(char16_t* s, const char16_t* delim, char16_t** context);
PLATAPI long wcstol(const char16_t* s, char16_t** end, int base);
PLATAPI unsigned long wcstoul(const char16_t* s, char16_t** end, int base);
PLATAPI long long wcstoll(const char16_t* s, char16_t** end, int base);
PLATAPI unsigned long long wcstoull(const char16_t* s, char16_t** end, int base);
PLATAPI double wcstod(const char16_t* s, char16_t** end);
PLATAPI int swprintf(char16_t* dst, size_t cch, const char16_t* fmt, ...);
PLATAPI int vswprintf(char16_t* dst, size_t cch, const char16_t* fmt, va_list ap);
PLATAPI int iswspace(char16_t c);
PLATAPI int iswdigit(char16_t c);
PLATAPI int iswalpha(char16_t c);
PLATAPI int iswalnum(char16_t c);
PLATAPI int iswxdigit(char16_t c);
PLATAPI int iswupper(char16_t c);
PLATAPI int iswlower(char16_t c);
PLATAPI char16_t towupper(char16_t c);
PLATAPI char16_t towlower(char16_t c);

namespace plat {

// Simple case mapping of one UTF-16 unit (Latin, Greek, Cyrillic, full-width
// Latin), the mapping of CharUpperW/CharLowerW and the case-insensitive
// comparisons.
PLATAPI char16_t ToUpperW(char16_t c);
PLATAPI char16_t ToLowerW(char16_t c);

// The checking formatter, for format strings that come from data files. The
// arguments carry their types; a conversion whose argument has another type
// prints nothing (and uses up that argument), a conversion without an
// argument prints nothing, and %n is never honoured. Integer conversions (d i
// u x X o c C) take the integer kinds, string conversions (s S ls hs ws) the
// text kinds, %e %f %g the double kind, %p the pointer kind; '*' takes an
// integer. The result is cut to the buffer with a terminator as
// StringCchPrintfW does.
struct FormatArg {
  enum Kind { kInt, kUInt, kDouble, kWText, kAText, kPointer };
  Kind kind;
  union {
    long long i;
    unsigned long long u;
    double d;
    const char16_t* ws;
    const char* as;
    const void* p;
  };
  FormatArg(int v) : kind(kInt), i(v) {}
  FormatArg(long v) : kind(kInt), i(v) {}
  FormatArg(long long v) : kind(kInt), i(v) {}
  FormatArg(short v) : kind(kInt), i(v) {}
  FormatArg(unsigned v) : kind(kUInt), u(v) {}
  FormatArg(unsigned long v) : kind(kUInt), u(v) {}
  FormatArg(unsigned long long v) : kind(kUInt), u(v) {}
  FormatArg(unsigned short v) : kind(kUInt), u(v) {}
  FormatArg(char16_t v) : kind(kUInt), u(v) {}
  FormatArg(double v) : kind(kDouble), d(v) {}
  FormatArg(const char16_t* v) : kind(kWText), ws(v) {}
  FormatArg(const char* v) : kind(kAText), as(v) {}
  FormatArg(const std::u16string& v) : kind(kWText), ws(v.c_str()) {}
  FormatArg(const void* v) : kind(kPointer), p(v) {}
};

PLATAPI HRESULT CheckedPrintfW(LPWSTR dst, size_t cchDst, LPCWSTR fmt, const FormatArg* args, size_t count);
PLATAPI HRESULT CheckedPrintfA(LPSTR dst, size_t cchDst, LPCSTR fmt, const FormatArg* args, size_t count);
PLATAPI std::u16string CheckedFormatW(std::u16string_view fmt, const FormatArg* args, size_t count);
inline std::u16string CheckedFormatW(std::u16string_view fmt, std::initializer_list<FormatArg> args) {
  return CheckedFormatW(fmt, args.begin(), args.size());
}

}  // namespace plat

// ---------------------------------------------------------------------------
// Code pages. CP_ACP is the ANSI code page setting (1252 unless set to 932),
// CP_OEMCP its OEM partner (437, or 932). 1252 and UTF-8 are converted here,
// the others (932, 437 ...) through iconv. Without WC_NO_BEST_FIT_CHARS a
// character the code page lacks still becomes the default character: there
// are no best-fit tables.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_SYMBOL 42
#define CP_UTF7 65000
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define MAX_DEFAULTCHAR 2
#define MAX_LEADBYTES 12

extern "C" {

typedef struct _cpinfo {
  UINT MaxCharSize;
  BYTE DefaultChar[MAX_DEFAULTCHAR];
  BYTE LeadByte[MAX_LEADBYTES];
} CPINFO, *LPCPINFO;

PLATAPI int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbSrc, LPWSTR dst, int cchDst);
PLATAPI int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchSrc, LPSTR dst, int cbDst,
                                       LPCSTR defaultChar, LPBOOL usedDefaultChar);
PLATAPI UINT WINAPI GetACP();
PLATAPI UINT WINAPI GetOEMCP();
PLATAPI BOOL WINAPI IsValidCodePage(UINT codePage);
PLATAPI BOOL WINAPI GetCPInfo(UINT codePage, LPCPINFO info);
PLATAPI BOOL WINAPI IsDBCSLeadByte(BYTE b);
PLATAPI BOOL WINAPI IsDBCSLeadByteEx(UINT codePage, BYTE b);

}  // extern "C"

// ---------------------------------------------------------------------------
// Files. File handles are kernel objects (closed with CloseHandle). Share
// modes are honoured between the handles of this process: an open that the
// share modes of an open handle forbid fails with ERROR_SHARING_VIOLATION, as
// do DeleteFileW and MoveFileExW of a file open without FILE_SHARE_DELETE.
//   GetTempPathW: a folder private to this process (created on first use,
//   owner-only, with an unguessable name), reported with a trailing backslash;
//   %TMP% and %TEMP% expand to it.
//   GetTempFileNameW: creates the file (owner-only, O_EXCL, never following a
//   link) under an unguessable name "<prefix><8 hex digits>.TMP".
//   GetSystemDirectoryW: the folder of the platform library; the system
//   libraries "found" there are the platform itself (see LoadLibraryW).
//   GetWindowsDirectoryW: $ZEMRA_WINDOWS_DIR, else $XDG_DATA_HOME/zemra/windows
//   (else ~/.local/share/zemra/windows), created owner-only on first use; INI
//   files named without a folder live there.
#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000L
#endif
#ifndef GENERIC_WRITE
#define GENERIC_WRITE 0x40000000L
#endif
#ifndef GENERIC_EXECUTE
#define GENERIC_EXECUTE 0x20000000L
#endif
#ifndef GENERIC_ALL
#define GENERIC_ALL 0x10000000L
#endif
#ifndef DELETE
#define DELETE 0x00010000L
#endif
#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000L
#endif
#define FILE_READ_DATA 0x0001
#define FILE_LIST_DIRECTORY 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_APPEND_DATA 0x0004
#define FILE_READ_ATTRIBUTES 0x0080
#define FILE_WRITE_ATTRIBUTES 0x0100
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define FILE_FLAG_WRITE_THROUGH 0x80000000
#define FILE_FLAG_OVERLAPPED 0x40000000
#define FILE_FLAG_NO_BUFFERING 0x20000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004
#define MOVEFILE_WRITE_THROUGH 0x00000008
#ifndef ERROR_FILENAME_EXCED_RANGE
#define ERROR_FILENAME_EXCED_RANGE 206L
#endif
#ifndef ERROR_DIR_NOT_EMPTY
#define ERROR_DIR_NOT_EMPTY 145L
#endif

extern "C" {

typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;
static_assert(sizeof(WIN32_FIND_DATAW) == 592, "WIN32_FIND_DATAW layout");

PLATAPI HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                  DWORD disposition, DWORD flags, HANDLE templateFile);
PLATAPI HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                  DWORD disposition, DWORD flags, HANDLE templateFile);
PLATAPI BOOL WINAPI ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED ovl);
PLATAPI BOOL WINAPI WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED ovl);
PLATAPI DWORD WINAPI SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method);
PLATAPI BOOL WINAPI SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER newPos, DWORD method);
PLATAPI DWORD WINAPI GetFileSize(HANDLE h, LPDWORD high);
PLATAPI BOOL WINAPI GetFileSizeEx(HANDLE h, PLARGE_INTEGER size);
PLATAPI BOOL WINAPI GetFileTime(HANDLE h, LPFILETIME creation, LPFILETIME access, LPFILETIME write);
PLATAPI BOOL WINAPI SetEndOfFile(HANDLE h);
PLATAPI BOOL WINAPI FlushFileBuffers(HANDLE h);
PLATAPI BOOL WINAPI DeleteFileW(LPCWSTR name);
PLATAPI BOOL WINAPI DeleteFileA(LPCSTR name);
PLATAPI BOOL WINAPI MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
PLATAPI BOOL WINAPI MoveFileW(LPCWSTR from, LPCWSTR to);
PLATAPI BOOL WINAPI CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
PLATAPI BOOL WINAPI CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES sa);
PLATAPI BOOL WINAPI RemoveDirectoryW(LPCWSTR name);
PLATAPI DWORD WINAPI GetFileAttributesW(LPCWSTR name);
PLATAPI DWORD WINAPI GetFileAttributesA(LPCSTR name);
PLATAPI BOOL WINAPI SetFileAttributesW(LPCWSTR name, DWORD attributes);
PLATAPI HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
PLATAPI BOOL WINAPI FindNextFileW(HANDLE h, LPWIN32_FIND_DATAW data);
PLATAPI BOOL WINAPI FindClose(HANDLE h);
PLATAPI DWORD WINAPI GetTempPathW(DWORD cch, LPWSTR buffer);
PLATAPI UINT WINAPI GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR name);
PLATAPI UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT cch);
PLATAPI UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT cch);
PLATAPI DWORD WINAPI GetCurrentDirectoryW(DWORD cch, LPWSTR buffer);
PLATAPI DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR src, LPWSTR dst, DWORD cch);
PLATAPI DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD cch);

}  // extern "C"

namespace plat {

// The path rule described at the top of this header.
PLATAPI std::string ToLinuxPath(std::u16string_view windowsPath);
PLATAPI std::u16string ToWindowsPath(std::string_view linuxPath);
// What tells one version of a file from another: the file itself (device
// and inode), its size and the times of its last write and last change.
// `settled` says the file has not changed since before the clock's present
// tick, so any later change gives another stamp; a file written in the same
// tick as it is read may be written again without a new time, and must not
// be trusted. Equal stamps mean the same contents only when both settled.
struct FileStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t written = 0, changed = 0;  // nanoseconds since 1970
  bool settled = false;
  bool operator==(const FileStamp&) const = default;
};
// False when the file cannot be found or read.
PLATAPI bool ReadFileStamp(std::u16string_view windowsPath, FileStamp* out);

// The private temporary folder of GetTempPathW, as a Linux path (no trailing
// slash); empty when it cannot be created.
PLATAPI std::string PrivateTempDir();

// Full disks. A write that fails for want of space notes the file or folder
// it wrote to (the platform's own writes do so themselves: files, the spool,
// the store); FullDiskText() then says which disk is full, for a failure's
// message: "the disk holding <folder> is full", or "the disk is full" when
// none was noted in this process.
PLATAPI void NoteFullDisk(const std::string& path);
PLATAPI std::string FullDiskText();

}  // namespace plat

// ---------------------------------------------------------------------------
// Modules. LoadLibraryW takes a full path, or a bare package name ("ZEMRAA_R"
// or "ZEMRAA_R.DLL"), which is looked for only in the calling module's folder
// and then in the driver directory ($ZEMRA_PACKAGE_DIR, else the package
// folder beside the platform library), never through a search path. (The
// caller is known by its return address: a library that tail-calls
// LoadLibraryW is seen as its own caller's caller.) The
// names of system libraries ("KERNEL32.DLL", "WINSPOOL.DRV", "GDIPLUS.DLL"
// ...) give the platform's own module, whose GetProcAddress finds the
// platform's exported functions. The first load of a library calls its
// exported DllMain with DLL_PROCESS_ATTACH (a FALSE answer fails the load with
// ERROR_DLL_INIT_FAILED); the last FreeLibrary calls it with
// DLL_PROCESS_DETACH and unloads it. An HMODULE is the module's load address.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_IGNORE_CODE_AUTHZ_LEVEL 0x00000010
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

extern "C" {

// FARPROC is void(*)(): the one function type that casts to any other without
// a -Wcast-function-type warning (callers always cast it to the real type).
typedef void(WINAPI* FARPROC)();
typedef BOOL(WINAPI* PDLLMAIN)(HINSTANCE, DWORD, LPVOID);

PLATAPI HMODULE WINAPI LoadLibraryW(LPCWSTR name);
PLATAPI HMODULE WINAPI LoadLibraryA(LPCSTR name);
PLATAPI HMODULE WINAPI LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags);
PLATAPI FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
PLATAPI BOOL WINAPI FreeLibrary(HMODULE module);
PLATAPI DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD cch);
PLATAPI DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD cch);
PLATAPI HMODULE WINAPI GetModuleHandleW(LPCWSTR name);
PLATAPI HMODULE WINAPI GetModuleHandleA(LPCSTR name);
PLATAPI BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module);
PLATAPI BOOL WINAPI DisableThreadLibraryCalls(HMODULE module);

// ---------------------------------------------------------------------------
// Debug output: kept for tests (plat::debug::TakeOutput) and copied to
// stderr when ZEMRA_DEBUG_OUTPUT=1.
PLATAPI void WINAPI OutputDebugStringW(LPCWSTR text);
PLATAPI void WINAPI OutputDebugStringA(LPCSTR text);

}  // extern "C"

namespace plat::debug {
// Returns what OutputDebugString received since the last call, and clears it.
PLATAPI std::u16string TakeOutput();
}  // namespace plat::debug

// ---------------------------------------------------------------------------
// Threads and synchronisation. Threads, events and mutexes are kernel objects
// and waitable. Named events are shared within the process; named mutexes
// are shared between processes of the same user (a lock file per name in a
// private runtime folder, held with flock while a thread of the process owns
// the mutex). A mutex whose owning thread ends is abandoned: the next wait
// answers WAIT_ABANDONED. There is no ExitThread: a thread ends by returning.
#define CREATE_SUSPENDED 0x00000004
#define STILL_ACTIVE 259
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_ABANDONED_0 0x00000080L
#define WAIT_IO_COMPLETION 0x000000C0L
#define WAIT_FAILED 0xFFFFFFFF
#define MAXIMUM_WAIT_OBJECTS 64
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF
#define THREAD_TERMINATE 0x0001
#define MUTEX_ALL_ACCESS 0x001F0001
#define EVENT_ALL_ACCESS 0x001F0003
#define EVENT_MODIFY_STATE 0x0002
#ifndef ERROR_NOT_OWNER
#define ERROR_NOT_OWNER 288L
#endif

extern "C" {

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID);
typedef LPTHREAD_START_ROUTINE PTHREAD_START_ROUTINE;

// Same size as on 64-bit Windows; the lock itself lives inside.
typedef struct _RTL_CRITICAL_SECTION {
  void* DebugInfo;
  LONG LockCount;
  LONG RecursionCount;
  HANDLE OwningThread;
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
} CRITICAL_SECTION, *LPCRITICAL_SECTION, *PCRITICAL_SECTION, RTL_CRITICAL_SECTION;
static_assert(sizeof(CRITICAL_SECTION) == 40, "CRITICAL_SECTION size");

PLATAPI HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stack, LPTHREAD_START_ROUTINE start, LPVOID param,
                                   DWORD flags, LPDWORD threadId);
PLATAPI DWORD WINAPI ResumeThread(HANDLE thread);
PLATAPI BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD code);
PLATAPI HANDLE WINAPI GetCurrentThread();
PLATAPI HANDLE WINAPI GetCurrentProcess();
PLATAPI DWORD WINAPI GetCurrentThreadId();
PLATAPI DWORD WINAPI GetCurrentProcessId();
PLATAPI DWORD WINAPI GetThreadId(HANDLE thread);
// A handle of the thread with that id (any thread of the process); its
// other uses are GetThreadId and CancelSynchronousIo.
PLATAPI HANDLE WINAPI OpenThread(DWORD access, BOOL inherit, DWORD threadId);
// Ends the network waits the thread is in or will start inside its current
// wait budget (plat::net::WaitBudget): they answer at once as cancelled.
// FALSE with ERROR_NOT_FOUND when the thread waits on nothing cancellable.
PLATAPI BOOL WINAPI CancelSynchronousIo(HANDLE thread);
PLATAPI int WINAPI GetThreadPriority(HANDLE thread);
PLATAPI BOOL WINAPI SetThreadPriority(HANDLE thread, int priority);

PLATAPI void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs);
PLATAPI BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spin);
PLATAPI BOOL WINAPI InitializeCriticalSectionEx(LPCRITICAL_SECTION cs, DWORD spin, DWORD flags);
PLATAPI void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs);
PLATAPI BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs);
PLATAPI void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs);
PLATAPI void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs);

PLATAPI HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCWSTR name);
PLATAPI HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCSTR name);
PLATAPI HANDLE WINAPI OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name);
PLATAPI BOOL WINAPI ReleaseMutex(HANDLE mutex);
PLATAPI HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCWSTR name);
PLATAPI HANDLE WINAPI OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
PLATAPI BOOL WINAPI SetEvent(HANDLE event);
PLATAPI BOOL WINAPI ResetEvent(HANDLE event);
PLATAPI DWORD WINAPI WaitForSingleObject(HANDLE h, DWORD milliseconds);
PLATAPI DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
PLATAPI DWORD WINAPI WaitForSingleObjectEx(HANDLE h, DWORD milliseconds, BOOL alertable);
PLATAPI void WINAPI Sleep(DWORD milliseconds);
PLATAPI DWORD WINAPI SleepEx(DWORD milliseconds, BOOL alertable);

// Starting a program. Headless: the program file is checked (it must exist,
// be a regular file and executable) and the request recorded, but nothing
// is run; the handles answered are signalled and are closed with
// CloseHandle. A missing file answers ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND, a folder or a file that may not run
// ERROR_ACCESS_DENIED.
typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;
PLATAPI BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                   LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                                   LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                                   LPPROCESS_INFORMATION processInformation);

}  // extern "C"

namespace plat::process {
struct StartRecord {
  std::u16string application;  // empty for a null name
  std::u16string commandLine;  // empty for a null command line
  BOOL inheritHandles = FALSE;
  DWORD startupInfoSize = 0;
};
// Every program started, in order, and clearing the record.
PLATAPI std::vector<StartRecord> Started();
PLATAPI void ClearStarted();
}  // namespace plat::process

// The Interlocked functions (full barriers, as on Windows).
inline LONG InterlockedIncrement(LONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchangeAdd(LONG volatile* p, LONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedAdd(LONG volatile* p, LONG v) { return __atomic_add_fetch(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedOr(LONG volatile* p, LONG v) { return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedAnd(LONG volatile* p, LONG v) { return __atomic_fetch_and(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline ULONG InterlockedIncrement(ULONG volatile* p) { return __atomic_add_fetch(p, 1u, __ATOMIC_SEQ_CST); }
inline ULONG InterlockedDecrement(ULONG volatile* p) { return __atomic_sub_fetch(p, 1u, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedIncrement64(LONGLONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedDecrement64(LONGLONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedExchange64(LONGLONG volatile* p, LONGLONG v) {
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedExchangeAdd64(LONGLONG volatile* p, LONGLONG v) {
  return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedCompareExchange64(LONGLONG volatile* p, LONGLONG exchange, LONGLONG comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

// ---------------------------------------------------------------------------
// Time, through the injectable clock of plat/settings.h: a fixed UTC time
// when one is set, and local time as UTC plus the offset setting (else the
// machine's zone). GetTickCount is the monotonic clock.
extern "C" {

PLATAPI void WINAPI GetSystemTime(LPSYSTEMTIME st);
PLATAPI void WINAPI GetLocalTime(LPSYSTEMTIME st);
PLATAPI void WINAPI GetSystemTimeAsFileTime(LPFILETIME ft);
PLATAPI DWORD WINAPI GetTickCount();
PLATAPI ULONGLONG WINAPI GetTickCount64();
PLATAPI BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
PLATAPI BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);
PLATAPI BOOL WINAPI FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st);
PLATAPI BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft);
PLATAPI BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local);
PLATAPI BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc);
PLATAPI LONG WINAPI CompareFileTime(const FILETIME* a, const FILETIME* b);

// ---------------------------------------------------------------------------
// OS version (the setting; platform VER_PLATFORM_WIN32_NT, no service pack).
#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 1

typedef struct _OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW;
typedef struct _OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXW, *POSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;
typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;
typedef struct _OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXA, *POSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;
static_assert(sizeof(OSVERSIONINFOW) == 276, "OSVERSIONINFOW size");
static_assert(sizeof(OSVERSIONINFOEXW) == 284, "OSVERSIONINFOEXW size");
static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA size");

PLATAPI BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info);
PLATAPI BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info);
PLATAPI DWORD WINAPI GetVersion();

// ---------------------------------------------------------------------------
// Locale: the user default LCID, country and measurement system are the
// settings; the other facts come from a table of the usual locales.
#define LOCALE_NOUSEROVERRIDE 0x80000000
#define LOCALE_RETURN_NUMBER 0x20000000
#define LOCALE_ILANGUAGE 0x00000001
#define LOCALE_SLANGUAGE 0x00000002
#define LOCALE_SNATIVELANGNAME 0x00000004
#define LOCALE_ICOUNTRY 0x00000005
#define LOCALE_SCOUNTRY 0x00000006
#define LOCALE_SNATIVECTRYNAME 0x00000008
#define LOCALE_IDEFAULTLANGUAGE 0x00000009
#define LOCALE_IDEFAULTCOUNTRY 0x0000000A
#define LOCALE_IDEFAULTCODEPAGE 0x0000000B
#define LOCALE_SLIST 0x0000000C
#define LOCALE_IMEASURE 0x0000000D
#define LOCALE_SDECIMAL 0x0000000E
#define LOCALE_STHOUSAND 0x0000000F
#define LOCALE_SENGLANGUAGE 0x00001001
#define LOCALE_SENGCOUNTRY 0x00001002
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004
#define LOCALE_IPAPERSIZE 0x0000100A
#define LOCALE_SISO639LANGNAME 0x00000059
#define LOCALE_SISO3166CTRYNAME 0x0000005A
#define LOCALE_SNAME 0x0000005C
#define LANGIDFROMLCID(l) ((WORD)(l))
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(l) ((WORD)(l) & 0x3ff)
#define SUBLANGID(l) ((WORD)(l) >> 10)
#define MAKELCID(l, s) ((DWORD)((((DWORD)((WORD)(s))) << 16) | ((DWORD)((WORD)(l)))))
#define SORT_DEFAULT 0x0
#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define LANG_JAPANESE 0x11
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_ENGLISH_US 0x01
#define SUBLANG_ENGLISH_UK 0x02

PLATAPI int WINAPI GetLocaleInfoW(LCID locale, DWORD type, LPWSTR data, int cch);
PLATAPI int WINAPI GetLocaleInfoA(LCID locale, DWORD type, LPSTR data, int cch);
PLATAPI LCID WINAPI GetUserDefaultLCID();
PLATAPI LCID WINAPI GetSystemDefaultLCID();
PLATAPI LCID WINAPI GetThreadLocale();
PLATAPI LANGID WINAPI GetUserDefaultLangID();
PLATAPI LANGID WINAPI GetSystemDefaultLangID();
PLATAPI LANGID WINAPI GetUserDefaultUILanguage();
PLATAPI LANGID WINAPI GetSystemDefaultUILanguage();

// ---------------------------------------------------------------------------
// Identity of the machine, GUIDs, system messages.
#define MAX_COMPUTERNAME_LENGTH 15
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF
#ifndef ERROR_MR_MID_NOT_FOUND
#define ERROR_MR_MID_NOT_FOUND 317L
#endif

// The host name, up to the first dot, in capitals, at most 15 characters.
PLATAPI BOOL WINAPI GetComputerNameW(LPWSTR buffer, LPDWORD size);
// A random (version 4) GUID.
PLATAPI HRESULT WINAPI CoCreateGuid(GUID* guid);
// System error texts (FORMAT_MESSAGE_FROM_SYSTEM, with or without
// ALLOCATE_BUFFER, which LocalAlloc's the text); inserts are not expanded.
PLATAPI DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                                    DWORD size, va_list* args);

}  // extern "C"

// ---------------------------------------------------------------------------
// Private profile (INI) files: sections and keys compared ignoring case; a
// file named without a folder lives in the Windows directory. A file is read
// as UTF-16 when it starts with a UTF-16 byte-order mark, as UTF-8 when it is
// valid UTF-8, else in the ANSI code page; it is written back in the same
// form (new files as UTF-8), replaced atomically. A null section lists the
// section names, a null key the keys of the section (each terminated, with a
// final terminator; cut to the buffer with a size - 2 answer).
extern "C" {

PLATAPI DWORD WINAPI GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer,
                                              DWORD size, LPCWSTR file);
PLATAPI DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                                              DWORD size, LPCSTR file);
PLATAPI UINT WINAPI GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR file);
PLATAPI BOOL WINAPI WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file);

}  // extern "C"
