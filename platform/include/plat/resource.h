// Resources of loaded libraries: find, load and lock them, and the loaders of
// strings, bitmaps, icons and images.
//
// A resource library carries one blob built by tools/rescomp (see its
// README): the exported symbol `ZemraResourceBlob` points to it and
// `ZemraResourceBlobSize` holds its length. The blob holds every resource in
// its Windows binary layout (DLGTEMPLATEEX, string blocks of 16, DIBs,
// icons, raw data), found by type, name and language.
#pragma once

#include "plat/types.h"

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_FONTDIR MAKEINTRESOURCEW(7)
#define RT_FONT MAKEINTRESOURCEW(8)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEW(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_HTML MAKEINTRESOURCEW(23)
#define RT_MANIFEST MAKEINTRESOURCEW(24)

#ifndef MAKEINTRESOURCEW
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#endif
#ifndef IS_INTRESOURCE
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
#endif

#define LANG_NEUTRAL 0x00
#define SUBLANG_NEUTRAL 0x00
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))

#define LR_DEFAULTCOLOR 0x00000000
#define LR_MONOCHROME 0x00000001
#define LR_LOADFROMFILE 0x00000010
#define LR_LOADTRANSPARENT 0x00000020
#define LR_DEFAULTSIZE 0x00000040
#define LR_CREATEDIBSECTION 0x00002000
#define LR_SHARED 0x00008000

extern "C" {

PLATAPI HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
PLATAPI HRSRC WINAPI FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
PLATAPI HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC res);
PLATAPI LPVOID WINAPI LockResource(HGLOBAL data);
PLATAPI DWORD WINAPI SizeofResource(HMODULE module, HRSRC res);
PLATAPI BOOL WINAPI FreeResource(HGLOBAL data);
// Copies string ID into BUF (cut to CCH-1 and terminated); with CCH 0, stores
// a read-only pointer to the text in *BUF and answers its length.
PLATAPI int WINAPI LoadStringW(HINSTANCE inst, UINT id, LPWSTR buf, int cch);
PLATAPI HBITMAP WINAPI LoadBitmapW(HINSTANCE inst, LPCWSTR name);
PLATAPI HICON WINAPI LoadIconW(HINSTANCE inst, LPCWSTR name);
PLATAPI HANDLE WINAPI LoadImageW(HINSTANCE inst, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
PLATAPI BOOL WINAPI DestroyIcon(HICON icon);

// File version information: the version resource (RT_VERSION, number 1) of
// a library, or of the running program when FILE names its executable.
// The size of the block, 0 (ERROR_RESOURCE_TYPE_NOT_FOUND, or
// ERROR_FILE_NOT_FOUND) when the file has none; HANDLE is set to 0.
PLATAPI DWORD WINAPI GetFileVersionInfoSizeExW(DWORD flags, LPCWSTR file, LPDWORD handle);
// Copies at most LEN bytes of the block into DATA.
PLATAPI BOOL WINAPI GetFileVersionInfoExW(DWORD flags, LPCWSTR file, DWORD handle, DWORD len, LPVOID data);
// A value of the block by its path: "\" the fixed part,
// "\VarFileInfo\Translation" the translation pairs (LEN in bytes),
// "\StringFileInfo\<lang><cp>\<name>" a text (LEN in characters with the terminator). Keys compare without
// case. FALSE when the path names nothing or the block is damaged.
PLATAPI BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT len);

}  // extern "C"

namespace plat::res {

// The resource blob of a module (null/0 when it has none). A null module is
// the main program.
PLATAPI bool ModuleBlob(HMODULE module, const BYTE** data, size_t* size);

}  // namespace plat::res
