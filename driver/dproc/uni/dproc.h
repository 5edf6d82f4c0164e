// Attach and detach of the user-interface procedure library: every table
// of the library is built at process attach and freed at process detach.
#pragma once

#include "model/library_state.h"
#include "plat/types.h"

// Attach and detach against the files of dir (the library's own folder).
void AttachLibrary(LPCWSTR dir);
void DetachLibrary();

void LoadModelFile(LPCWSTR dir);
