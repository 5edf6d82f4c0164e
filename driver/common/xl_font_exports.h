// The exports of the PCL XL font resource library that other libraries of
// the fax kit bind by name: the list of its resident fonts.
#pragma once

#include "plat/types.h"

// Builds the font list (kind 0: the font resources; otherwise the printer
// metrics); nonzero when it was built.
ZEMRA_EXPORT BOOL InitXLFontData(int kind);
ZEMRA_EXPORT void TermXLFontData();
// Number of fonts in the list.
ZEMRA_EXPORT WORD GetXLFontCount();
// Font `index` of the list: its family number, its UTF-16 name (at most
// `length` bytes copied) and its character set; FALSE past the end.
ZEMRA_EXPORT BOOL GetXLFontData(WORD index, WORD* family, LPVOID name, WORD length, WORD* charSet);
