// Helpers the device-specific dialogs share: unit converters and the path
// of the user-interface procedure library beside this library.
#pragma once

#include "plat/types.h"

// Lengths in tenths of a millimetre to hundredths and thousandths of an inch,
// rounded to the nearest.
INT32 ToHundredthsOfInch(INT32 v);
INT32 ToThousandthsOfInch(INT32 v);

// This library's path with its own file name (the last 12 characters)
// replaced by the kit's user-interface library; PATH is a zero-filled buffer
// of MAX_PATH characters. FALSE when the path cannot be had.
BOOL GetUiLibraryPath(LPWSTR path, void* unused1, void* unused2);
