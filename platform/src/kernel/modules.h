// Internal access to loaded modules for other platform services (resources).
#pragma once

#include <string>

#include "plat/types.h"

namespace plat {

// The dlopen handle of a module (loaded by LoadLibrary, the platform itself,
// the executable, or any other loaded ELF object given by its load address);
// null when HMODULE is no loaded module.
void* ModuleDlHandle(HMODULE module);

// The module's file as a Linux path (UTF-8); empty when unknown.
std::string ModulePath(HMODULE module);

// The platform library's own module handle (what system library names load).
HMODULE PlatformModule();

}  // namespace plat
