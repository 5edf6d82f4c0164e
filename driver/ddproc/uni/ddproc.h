// Process-wide state of the device-dependent library, from process attach to
// process detach.
#pragma once

#include <string>

#include "plat/kernel.h"
#include "plat/types.h"

// This kit's file names.
#if defined(KIT_S)
#define ZEMRA_DD_KIT u"ZEMRAS"
#elif defined(KIT_A)
#define ZEMRA_DD_KIT u"ZEMRAA"
#else
#define ZEMRA_DD_KIT u"ZEMRAW"
#endif

extern HINSTANCE g_hDDInstance;
extern HMODULE g_hDlgTemplateLib;

// Attach and detach against the files of DIR (the library's own folder,
// ending with a separator).
void AttachDeviceLibrary(LPCWSTR dir);
void DetachDeviceLibrary();
