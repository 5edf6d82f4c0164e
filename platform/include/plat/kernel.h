// Kernel services: errors, memory, strings, formatters, code pages, files,
// modules, threads and synchronisation, time, locale and version.
#pragma once

#include "plat/types.h"

extern "C" {

PLATAPI DWORD WINAPI GetLastError();
PLATAPI void WINAPI SetLastError(DWORD code);
PLATAPI BOOL WINAPI CloseHandle(HANDLE h);

}  // extern "C"
