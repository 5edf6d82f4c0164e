// The font description of an installed TrueType face, for the watermark and
// tab-text fonts of every kit.
#pragma once

#include "plat/gdi.h"

// Fills `out` with the description of the TrueType face `face` as the DC's
// font enumeration reports it, width and weight cleared and the italic flag
// as asked. A face with the asked italic value is preferred; FALSE when the
// face is not installed.
BOOL GetLogFontByFaceName(HDC dc, void*, LPCWSTR face, BOOL italic, LOGFONTW* out);
