// The theme library's process settings, found through
// LoadLibraryW("UxTheme.dll") as on Windows. Headless: the visual-style
// flags are kept and answered; nothing is drawn differently.
#pragma once

#include "plat/types.h"

#define STAP_ALLOW_NONCLIENT 0x1
#define STAP_ALLOW_CONTROLS 0x2
#define STAP_ALLOW_WEBCONTENT 0x4

extern "C" {
PLATAPI void WINAPI SetThemeAppProperties(DWORD flags);
PLATAPI DWORD WINAPI GetThemeAppProperties();
}  // extern "C"
