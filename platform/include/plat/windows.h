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
#if __has_include("plat/user.h")
#include "plat/user.h"
#endif
#if __has_include("plat/resource.h")
#include "plat/resource.h"
#endif
#if __has_include("plat/commctrl.h")
#include "plat/commctrl.h"
#endif
#if __has_include("plat/prsht.h")
#include "plat/prsht.h"
#endif
#if __has_include("plat/commdlg.h")
#include "plat/commdlg.h"
#endif
#if __has_include("plat/shellapi.h")
#include "plat/shellapi.h"
#endif
#if __has_include("plat/htmlhelp.h")
#include "plat/htmlhelp.h"
#endif
#if __has_include("plat/wininet.h")
#include "plat/wininet.h"
#endif
#if __has_include("plat/gdi.h")
#include "plat/gdi.h"
#endif
