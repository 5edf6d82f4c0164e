// Kernel-internal file helpers shared by the file, profile and module code.
#pragma once

#include <functional>
#include <string>
#include <string_view>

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

// A variable of the process environment (names compared without case; TMP
// and TEMP name the private temporary folder); *found false when unset.
std::u16string EnvValue(std::u16string_view name, bool* found);

// Expands the %NAME% references of IN through LOOKUP, as
// ExpandEnvironmentStringsW does: an unknown name stays as written, and the
// result stops growing at 32768 characters.
using EnvLookup = std::function<std::u16string(std::u16string_view name, bool* found)>;
std::u16string ExpandEnvironment(std::u16string_view in, const EnvLookup& lookup);

// The temporary folder of another user than the process's: a folder named
// after the user's SID text inside the private temporary folder, created
// owner-only on first use (an empty one goes with the private folder at
// exit). Empty when it cannot be made or the SID text is not one.
std::string UserTempDir(const std::u16string& sidText);

}  // namespace plat::files
