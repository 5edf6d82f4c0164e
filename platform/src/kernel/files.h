// Kernel-internal file helpers shared by the file, profile and module code.
#pragma once

#include <string>

#include "plat/types.h"

namespace plat::files {

// Sets the Win32 error that matches errno value ERR for an operation on PATH
// (ENOENT becomes ERROR_PATH_NOT_FOUND when the folder itself is missing).
void SetErrorFromErrno(int err, const std::string& path);

// Reads a whole file; false with the Win32 error set on failure.
bool ReadWholeFile(const std::string& path, std::string* data);

// Replaces PATH's contents atomically (temporary file beside it, then rename)
// with the given mode for a new file.
bool WriteWholeFile(const std::string& path, const std::string& data, unsigned mode);

// Random bytes from the kernel.
void RandomBytes(void* buf, size_t n);

// Windows time from Unix seconds and nanoseconds.
FILETIME UnixToFileTime(long long sec, long nsec);

}  // namespace plat::files
