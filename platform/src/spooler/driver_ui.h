// The printer driver's user interface as the spooler reaches it (see
// plat/drvui.h): the driver's configuration file, loaded from the driver
// directory by full path and kept for the process, and its entry points.
#pragma once

#include <string>

#include "spooler/internal.h"

namespace plat::spooler {

// Full path of the printer's driver configuration file; empty when the
// driver names none. ERROR_SUCCESS or the store's error.
LONG DriverUiPath(const std::u16string& printer, std::u16string* path);

// The entry point NAME of the printer's driver UI, or null when the driver
// names no configuration file, the file is not in the driver directory or
// it lacks the entry (*rc ERROR_SUCCESS), or when the store cannot be read
// or the file does not load (*rc the error).
void* DriverUiEntry(const std::u16string& printer, const char* name, LONG* rc);

}  // namespace plat::spooler
