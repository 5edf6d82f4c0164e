// The settings-file escapes 10000 to 10004 (export, import, personal
// information import, default settings, error text), which a rendering
// library answers through the user-interface procedure library of its kit.
#pragma once

#include "plat/types.h"

inline constexpr ULONG kSprinstEscapeFirst = 10000;
inline constexpr ULONG kSprinstEscapeLast = 10004;

// Serves one settings-file escape, or the support query (escape 8 with the
// queried code in the first 16 bits of the input), through the library
// `library` in the folder `dir` (which ends in a separator), loaded for this
// one call and freed again.
// - 10000 to 10003: the input holds an 8-bit file path at byte 0 and an
//   8-bit printer name at byte 4096, each ending inside its 4096 bytes (at
//   least 8192 input bytes); the entry point's 32-bit result goes to the
//   output (at least 4 bytes).
// - 10004: the 32-bit error number (at least 4 input bytes) gives the error
//   text in the ANSI code page, cut to the output size less one and ended.
// Returns 1 when the escape was served (the query: when the library exports
// the code's entry point); 0 when the library, the entry point or a buffer
// is missing, when a path or name is not terminated in its field, or when
// the library's path would not fit MAX_PATH.
ULONG HandleSprinstEscape(const WCHAR* dir, const WCHAR* library, ULONG esc, ULONG cjIn, PVOID in, ULONG cjOut,
                          PVOID out);
