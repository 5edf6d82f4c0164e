// The window system's link to GDI. Until a GDI registers its window DCs here,
// GetDC and BeginPaint answer a null DC and painting messages carry it; a
// window procedure that draws must tolerate that (GDI calls fail on it).
#pragma once

#include "plat/types.h"

namespace plat::user {

using GetWindowDcFn = HDC (*)(HWND);
using ReleaseWindowDcFn = int (*)(HWND, HDC);

// Called by GDI once it can hand out DCs for windows.
PLATAPI void SetWindowDcProvider(GetWindowDcFn get, ReleaseWindowDcFn release);

HDC WindowDc(HWND hwnd);
int ReleaseWindowDc(HWND hwnd, HDC dc);

}  // namespace plat::user
