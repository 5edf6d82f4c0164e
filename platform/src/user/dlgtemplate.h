// Dialog templates (DLGTEMPLATEEX and the older DLGTEMPLATE) parsed from
// their resource byte layout.
#pragma once

#include <string>
#include <vector>

#include "plat/user.h"

namespace plat::user {

// A name-or-ordinal field: a text, or a 16-bit number (ord != 0 when isOrd).
struct SzOrOrd {
  bool isOrd = false;
  WORD ord = 0;
  std::u16string text;
};

struct DlgItem {
  DWORD helpId = 0;
  DWORD exStyle = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  SzOrOrd cls;
  SzOrOrd title;
  std::vector<BYTE> extra;
};

struct DlgTemplate {
  bool ex = false;
  DWORD helpId = 0;
  DWORD exStyle = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  SzOrOrd menu;
  SzOrOrd cls;
  std::u16string title;
  bool hasFont = false;
  WORD pointSize = 0;
  WORD weight = 0;
  BYTE italic = 0;
  BYTE charset = 0;
  std::u16string face;
  std::vector<DlgItem> items;
};

// Parses SIZE bytes at P. False when the layout runs past SIZE or is
// malformed (count of items beyond what the bytes can hold, unterminated text).
bool ParseDialogTemplate(const BYTE* p, size_t size, DlgTemplate* out);

// Creates a modeless dialog from a parsed template (the property sheet
// builds its frame this way and adjusts its pages' templates before creation).
HWND CreateDialogFromParsed(HINSTANCE inst, const DlgTemplate& t, HWND parent, DLGPROC proc, LPARAM param,
                            int templateId);

// The class name of a predefined control ordinal (0x80 Button ... 0x85 ComboBox).
const char16_t* ClassOfOrdinal(WORD ord);

}  // namespace plat::user
