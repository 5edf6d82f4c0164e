// Process-wide state of the PostScript UI plug-in: its own module and folder,
// the model data digest, the default settings and the vendor name, built
// when the library is attached and freed when it is detached. Everything
// here is read-only between the two.
#pragma once

#include <string>
#include <vector>

#include "plat/types.h"

namespace oemui {

// The plug-in's own module handle (set at attach).
extern HMODULE g_hModule;
// The dialog-template library beside the plug-in (null when missing).
extern HMODULE g_hDlgResInst;
// The server lock count of the class factory.
extern LONG g_cServerLocks;

// The plug-in's folder, ending with a separator.
std::u16string PluginDir();
// Path of a library or file beside the plug-in: its folder and the name.
std::u16string SiblingPath(const char16_t* fileName);
// Path of one of this kit's files beside the plug-in (suffix such as u"_D.WRB").
std::u16string KitSiblingPath(const char16_t* suffix);

// Attach and detach against the files of dir (the plug-in's own folder).
void AttachPlugin(HMODULE self, LPCWSTR dir);
void DetachPlugin();

// Whether the model data could be read at attach.
bool HasModelData();

// Message 7 or 281 of the model's messages as read at attach; null when the
// model has none.
const WCHAR* GeneralMessage(INT32 n);
// The applications of the model's "NoCheckCreateDC" list.
const std::vector<std::u16string>& NoCheckCreateDCApps();

}  // namespace oemui
