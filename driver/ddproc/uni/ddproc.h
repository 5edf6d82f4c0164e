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

// Exports that answer a constant whatever they are given.
ZEMRA_EXPORT INT DDProc_CheckPPSSettingChangeCBTray();
ZEMRA_EXPORT INT DDProc_CheckStopEntryPaper();
ZEMRA_EXPORT INT DDProc_CheckStopPBCoverTray();
ZEMRA_EXPORT INT_PTR DDProc_FeatureNameItemTable();
ZEMRA_EXPORT INT_PTR DDProc_FeatureNameValuePtr();
ZEMRA_EXPORT INT DDProc_lGetMaxCheckValue();
ZEMRA_EXPORT INT DDProc_InfinitePaperStatus();
ZEMRA_EXPORT INT DDProc_EntryPaperNameStatus();
ZEMRA_EXPORT INT SetChildInfo();

// Attach and detach against the files of DIR (the library's own folder,
// ending with a separator).
void AttachDeviceLibrary(LPCWSTR dir);
void DetachDeviceLibrary();
