// Basic types, constants and calling conventions of the platform layer.
//
// The names are the ones the driver code uses (DWORD, WCHAR, HANDLE ...), with
// the widths of the 64-bit Windows data model: LONG and DWORD are 32 bits,
// pointers and the *_PTR types 64 bits. WCHAR is char16_t: stored records
// hold UTF-16 text, and Linux wchar_t is never used.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE
// STDAPI supplies C linkage and the HRESULT return type but no visibility attribute, so under
// hidden visibility it does not export a function by itself; ZEMRA_EXPORT carries that attribute.
#define STDAPI extern "C" HRESULT
#define CONST const
#define VOID void
#ifndef IN
#define IN
#endif
#ifndef OUT
#define OUT
#endif
#ifndef OPTIONAL
#define OPTIONAL
#endif

// Marks a function a deliverable exports by name (the libraries are built
// with hidden visibility).
#define ZEMRA_EXPORT extern "C" __attribute__((visibility("default")))
// Marks a platform function (the platform library exports its whole API).
#define PLATAPI __attribute__((visibility("default")))

typedef uint8_t BYTE;
typedef uint8_t UCHAR;
// BOOLEAN is one byte while BOOL is four: storing a BOOL of 0x100 here keeps the low byte and
// turns a true value into 0, so compare with 0 before narrowing.
typedef uint8_t BOOLEAN;
typedef char CHAR;
typedef uint16_t WORD;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint32_t ULONG;
// LONG has to be int32_t: a plain long is 8 bytes on 64-bit Linux and would change the layout of
// the structures below.
typedef int32_t LONG;
typedef int32_t INT;
typedef int32_t BOOL;
typedef uint64_t ULONGLONG;
typedef int64_t LONGLONG;
typedef uint64_t DWORDLONG;
typedef uint64_t DWORD64;
typedef uint32_t DWORD32;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef int16_t INT16;
typedef uint16_t UINT16;
typedef int8_t INT8;
typedef uint8_t UINT8;
typedef float FLOAT;
typedef double DOUBLE;

// These integers can carry a pointer and give it back unchanged. Passing one through DWORD or LONG
// on the way drops its upper 32 bits.
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef intptr_t SSIZE_T;

// char16_t is a distinct type, so literals need the u prefix and the C library's wchar_t functions
// do not accept it. Lengths count 16-bit units: a character outside the basic plane takes two.
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;
typedef WCHAR* PWCHAR;
typedef CHAR* LPSTR;
typedef CHAR* PSTR;
typedef const CHAR* LPCSTR;
typedef const CHAR* PCSTR;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;
typedef WORD* PWORD;
typedef WORD* LPWORD;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef INT* PINT;
typedef INT* LPINT;
typedef UINT* PUINT;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef ULONG* PULONG;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef SIZE_T* PSIZE_T;

typedef int32_t HRESULT;
typedef DWORD LCID;
typedef WORD LANGID;
typedef DWORD ACCESS_MASK;
typedef DWORD REGSAM;
typedef DWORD COLORREF;
// NTSTATUS, HRESULT, LONG and BOOL are one and the same C++ type, so the compiler neither
// overloads on them nor notices when one is tested by the rules of another.
typedef LONG NTSTATUS;

typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;

// Handles are opaque pointers. Kernel objects (files, events, mutexes,
// threads, tokens) share one handle table and are closed with CloseHandle;
// the other kinds have their own tables and close functions.
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
// Gives each handle kind its own tag struct, so that passing an HDC where an HWND is expected
// fails to compile. The struct is just a tag: the handle value need not point at one.
#define ZEMRA_DECLARE_HANDLE(name) \
  struct name##__ { int unused; };  \
  typedef struct name##__* name
ZEMRA_DECLARE_HANDLE(HKEY);
ZEMRA_DECLARE_HANDLE(HINSTANCE);
ZEMRA_DECLARE_HANDLE(HWND);
ZEMRA_DECLARE_HANDLE(HDC);
ZEMRA_DECLARE_HANDLE(HBITMAP);
ZEMRA_DECLARE_HANDLE(HBRUSH);
ZEMRA_DECLARE_HANDLE(HPEN);
ZEMRA_DECLARE_HANDLE(HFONT);
ZEMRA_DECLARE_HANDLE(HRGN);
ZEMRA_DECLARE_HANDLE(HPALETTE);
ZEMRA_DECLARE_HANDLE(HICON);
ZEMRA_DECLARE_HANDLE(HMENU);
ZEMRA_DECLARE_HANDLE(HRSRC);
ZEMRA_DECLARE_HANDLE(HENHMETAFILE);
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;
// As void* this accepts an HBITMAP, HBRUSH, HPEN or HFONT without a cast, but C++ requires a cast
// to turn it back into the typed handle.
typedef void* HGDIOBJ;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HKEY* PHKEY;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu
// This is -1, not null, so a plain null test does not detect it; compare with the value the called
// function documents as its failure.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
// All bits set can also be the low half of a real 64-bit size or position, so by the Win32
// convention GetLastError decides whether this value means failure.
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define MAKEWORD(a, b) ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))
// The first argument is the low half: MAKELONG(0x1234, 0x5678) is 0x56781234. Each argument is cut
// to 16 bits, so a negative coordinate does not spill into the other half.
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
// The halves come out unsigned. A packed coordinate of -1 reads as 65535, so cast to SHORT before
// using it as a signed number.
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
// The DWORD step keeps the sign from spreading: MAKELPARAM(0, 0x8000) is 0x80000000, whereas
// widening the negative LONG directly would set the upper 32 bits too.
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
// Red sits in the lowest byte: RGB(1, 2, 3) is 0x00030201. Code that takes the usual RRGGBB
// notation has to swap red and blue.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))
#define UNREFERENCED_PARAMETER(p) ((void)(p))
// Works on real arrays alone. For a WCHAR pointer it yields 8 / 2 = 4 whatever the buffer's size.
#define ARRAYSIZE(a) (sizeof(a) / sizeof((a)[0]))
#define _countof(a) (sizeof(a) / sizeof((a)[0]))

// Structures below keep the natural alignment of the 64-bit Windows ABI.
typedef struct _FILETIME {
  // Two DWORDs need just 4-byte alignment, so do not read the pair through a ULONGLONG pointer.
  // Combine them as (high << 32) | low: high 1 with low 0 is 4294967296 units of 100 ns, about
  // 429.5 seconds.
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

typedef union _LARGE_INTEGER {
  struct {
    // The low half comes first to match little-endian storage, so both views agree: QuadPart -1
    // reads as LowPart 0xFFFFFFFF and HighPart -1.
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID, IID, CLSID, *LPGUID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
// Compares raw bytes, which is valid because the fields fill 4 + 2 + 2 + 8 = 16 bytes with no
// padding. The size assertion below guards the loop bound.
inline bool operator==(const GUID& a, const GUID& b) {
  const BYTE* x = reinterpret_cast<const BYTE*>(&a);
  const BYTE* y = reinterpret_cast<const BYTE*>(&b);
  for (int i = 0; i < 16; ++i)
    if (x[i] != y[i]) return false;
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
static_assert(sizeof(GUID) == 16);

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *PPOINT, *LPPOINT;
typedef struct tagPOINTL {
  LONG x;
  LONG y;
} POINTL, *PPOINTL;
typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZE, *PSIZE, *LPSIZE, SIZEL, *PSIZEL;
// Right and bottom lie just outside the area, so width is right - left: left 10 and right 30 cover
// 20 columns, 10 to 29.
typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;
typedef struct _RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECTL, *PRECTL, *LPRECTL;
typedef struct tagPOINTS {
  SHORT x;
  SHORT y;
} POINTS;

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// HRESULT helpers.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
// The mask also removes the sign bits that the shift of a negative HRESULT brings in: 0x80070005
// gives facility 7, and HRESULT_CODE gives 5.
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1fff)
#define FACILITY_WIN32 7
#define MAKE_HRESULT(sev, fac, code) \
  ((HRESULT)(((unsigned long)(sev) << 31) | ((unsigned long)(fac) << 16) | ((unsigned long)(code))))
// Zero and values that are already negative as an HRESULT pass through, so converting twice does
// no harm. Otherwise the low 16 bits are wrapped: 5 becomes 0x80070005, which equals
// E_ACCESSDENIED.
inline HRESULT HRESULT_FROM_WIN32(unsigned long x) {
  return (HRESULT)(x) <= 0 ? (HRESULT)(x) : (HRESULT)(((x) & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000);
}
#define S_OK ((HRESULT)0)
// S_FALSE is a success code, so SUCCEEDED accepts it while a comparison with S_OK does not.
#define S_FALSE ((HRESULT)1)
// The cast makes the code negative. As a bare 64-bit long, 0x80004001L is positive and FAILED's
// sign test would depend on a later narrowing.
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_ABORT ((HRESULT)0x80004004L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#define E_HANDLE ((HRESULT)0x80070006L)
// This wraps Win32 code 14, not 8: HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY) is 0x80070008 and
// does not compare equal to it.
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define E_PENDING ((HRESULT)0x8000000AL)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define STRSAFE_E_INSUFFICIENT_BUFFER ((HRESULT)0x8007007AL)
#define STRSAFE_E_INVALID_PARAMETER ((HRESULT)0x80070057L)
#define STRSAFE_E_END_OF_FILE ((HRESULT)0x80070026L)

// Win32 error codes (GetLastError).
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_ENVVAR_NOT_FOUND 203L
// By Win32 convention this means that part of the data was delivered and more remains, unlike
// ERROR_INSUFFICIENT_BUFFER, which asks for a larger buffer.
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_KEY_DELETED 1018L
#define ERROR_NO_TOKEN 1008L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_REGISTRY_CORRUPT 1015L
#define ERROR_REGISTRY_IO_FAILED 1016L
#define ERROR_NOT_FOUND 1168L
#define ERROR_CANCELLED 1223L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815L
#define ERROR_INVALID_PRINTER_NAME 1801L
#define ERROR_PRINTER_ALREADY_EXISTS 1802L
#define ERROR_INVALID_PRINTER_COMMAND 1803L
#define ERROR_INVALID_DATATYPE 1804L
#define ERROR_UNKNOWN_PRINTER_DRIVER 1797L
#define ERROR_BAD_DRIVER 2001L
#define ERROR_UNKNOWN_PRINTPROCESSOR 1798L
#define ERROR_INVALID_FORM_NAME 1902L
#define ERROR_INVALID_FORM_SIZE 1903L
#define ERROR_ALREADY_WAITING 1904L
#define ERROR_PRINTER_DELETED 1905L
#define ERROR_INVALID_PRINTER_STATE 1906L
#define ERROR_SPL_NO_STARTDOC 3003L
#define ERROR_SPL_NO_ADDJOB 3004L
#define ERROR_TIMEOUT 1460L
#define ERROR_INVALID_SID 1337L
#define ERROR_NONE_MAPPED 1332L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
// This is a result returned by the wait functions, a different value from ERROR_TIMEOUT (1460), so
// a test for one misses the other.
#define WAIT_TIMEOUT 258L
