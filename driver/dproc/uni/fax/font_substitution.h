// The fax kit's substitution of TrueType faces by the device fonts of the
// PCL XL font library: up to 27 pairs, process-wide, read at library load
// from the model's "XLFontSubList" table and kept only for device fonts the
// font library has. Until then (and when the font library is missing or
// fails) the nine built-in pairs hold.
#pragma once

#include "model_data_file.h"
#include "plat/types.h"

inline constexpr int kXLFontSubstitutions = 27;

struct XLFontSubstitution {
  CHAR szTrueType[32];  // the face, system code page
  CHAR szDevice[32];    // the device font's name
  BYTE byFontNumber;    // the font library's number of the device font
  DWORD dwCheck;        // the sum of the 32 bytes of szTrueType, each unsigned
};

struct XLFontSubstitutionList {
  XLFontSubstitution pairs[kXLFontSubstitutions];
  WORD count;
};

const XLFontSubstitutionList& GetXLFontSubstitutionList();
// Puts the nine built-in pairs back.
void ResetXLFontSubstitutionList();

// Fills the list from the model data with the fonts of the font library
// `fontLibrary`, loaded from this library's folder and freed before the
// return. Keeps the list as it is when the library or one of its four
// exports is missing or its font list cannot be built.
void LoadXLFontSubstitutionList(HMODULE self, ModelDataFile* f, LPCWSTR fontLibrary);

// The standard recipient text of the default cover sheet, from the model's
// "FcsRStandard" table (its first item, or the item "FcsRAll"); at most 32
// characters, empty until read.
void ReadFcsRecipientStandard(ModelDataFile* f);
const WCHAR* GetFcsRecipientStandard();
