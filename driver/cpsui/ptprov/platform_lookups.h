// What the print-ticket provider fetches from the platform: the screen's
// TrueType font families as watermark font options, and the printing
// process's executable name. Names that do not fit their buffer are left
// out, never cut. (The printer's and its driver's names come from the
// settings' own lookups, settings/user_key.h.)
#pragma once

#include "capability_records.h"
#include "plat/gdi.h"
#include "plat/types.h"

namespace zemra::ptprov {

// Fills the list with the screen's TrueType families (device fonts and faces
// beginning with "@", "&" or "$" left out), keys "Font0001", "Font0002" ...
// in the order of enumeration. E_INVALIDARG for a null list.
HRESULT EnumerateTrueTypeFonts(DynamicOptionList* list);
// The enumeration callback: appends one family to the list (lParam); 1.
int CALLBACK CollectFontFace(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType, LPARAM list);
// The running executable as full path, or as file name with extension
// (nameOnly). E_INVALIDARG for a null buffer or capacity 0; E_FAIL when the
// path is unknown or does not fit; S_OK with the buffer untouched when the
// name or its extension is empty.
HRESULT GetProcessModuleName(WCHAR* buffer, DWORD capacity, BOOL nameOnly);
// The ProductVersion text of the file's version resource into a buffer of
// MAX_PATH characters: of each translation in the resource's order, the
// last one that has it wins. E_FAIL for a null argument, a file without
// version information or one without translations; S_OK with the buffer
// untouched when no translation has the text.
HRESULT GetFileProductVersion(const WCHAR* path, WCHAR* buffer);

}  // namespace zemra::ptprov
