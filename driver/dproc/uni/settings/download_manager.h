// The colour-profile download manager, a program outside the driver: whether
// it is installed, found through its App Paths entry.
#pragma once

#include "plat/types.h"

inline constexpr DWORD kDLManagerPathUnits = 520;

// The download manager's full path: the "Path" value of its App Paths key, a
// backslash when the value does not end in one, and the program file name of
// the model ("VELTRIDO.EXE" when the model names none). The path is left
// empty when the key or value is missing or the whole does not fit the 520
// characters. Answers the result of opening, or else of closing, the key.
LONG GetDLManagerPath(LPWSTR path);

// 1 when the download manager's full path names an existing file, else 0.
ZEMRA_EXPORT BOOL IsInstalledDLManager();

// Starts the download manager: non-zero when it started, 0 when it is not
// installed or cannot start.
BOOL StartDLManager();
