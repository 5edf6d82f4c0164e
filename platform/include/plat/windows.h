// Everything the platform layer offers, in one include.
#pragma once

#if __has_include("plat/types.h")
#include "plat/types.h"
#endif
#if __has_include("plat/kernel.h")
#include "plat/kernel.h"
#endif
#if __has_include("plat/registry.h")
#include "plat/registry.h"
#endif
#if __has_include("plat/security.h")
#include "plat/security.h"
#endif
#if __has_include("plat/spooler.h")
#include "plat/spooler.h"
#endif
