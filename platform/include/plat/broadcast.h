// Sending a message with a time-out, and broadcasting one to the process's
// top-level windows (HWND_BROADCAST), as a driver announces changed printer
// settings with WM_DEVMODECHANGE.
#pragma once

#include "plat/user.h"

typedef DWORD_PTR* PDWORD_PTR;

#define HWND_BROADCAST (reinterpret_cast<HWND>(0xffff))
#define WM_DEVMODECHANGE 0x001B
#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008

// HWND_BROADCAST sends to every top-level window of the process in z-order
// (not to child or message-only windows) and answers TRUE. Sends run on the
// caller's thread, so no window can be hung and no time-out passes.
extern "C" {
PLATAPI LRESULT WINAPI SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                                           UINT timeout, PDWORD_PTR result);
}  // extern "C"
