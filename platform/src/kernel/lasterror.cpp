/*
 * Keeps one last-error code per thread; CloseHandle sets it to ERROR_INVALID_HANDLE when a handle
 * cannot be unregistered.
 */
#include "core/handles.h"
#include "plat/kernel.h"

namespace {
thread_local DWORD t_lastError = 0;
}

extern "C" {

DWORD WINAPI GetLastError() { return t_lastError; }

void WINAPI SetLastError(DWORD code) { t_lastError = code; }

BOOL WINAPI CloseHandle(HANDLE h) {
  if (!plat::UnregisterHandle(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
