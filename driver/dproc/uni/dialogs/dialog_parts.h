// Small pieces that the length and choice dialogs of the Layout, Finishing
// and Stamp pages share: radio and check state, numbers shown in edits,
// the range warning built from the model's messages, and a masked picture
// of the image library drawn at its own size.
#pragma once

#include <initializer_list>
#include <set>
#include <string>

#include "plat/types.h"
#include "plat/user.h"

namespace dialog_parts {

bool Checked(HWND dialog, int id);
void Check(HWND dialog, int id, bool on);
// Enables a control only when it is visible (a hidden one stays disabled).
void EnableVisible(HWND dialog, int id, bool on);
void ShowEnable(HWND dialog, int id, bool on);

// The edit's text (at most 63 characters).
std::u16string EditText(HWND dialog, int id);
// Writes the text into the edit without running the dialog's change handler.
void SetEditText(HWND dialog, int id, const std::u16string& text);
// A value as text: whole when decimals is 0, else with 1 to 3 decimals.
std::u16string FixedText(INT32 value, int decimals);

// The range warning: message 2 of the model's message table, the separator,
// then message n formatted with the numbers; the caption is message 1 and
// the icon the warning sign.
void ShowRangeWarning(HWND dialog, INT32 message, const char16_t* separator, std::initializer_list<long long> values);

// Moves the controls up by shift pixels and makes the dialog that much
// shorter (a part of the dialog the model does not offer is left out).
void MoveUpAndShorten(HWND dialog, std::initializer_list<int> ids, int shift);

// Rows of a report-style list view: their count, the first selected (-1
// for none), a row's item data (0 for no row), a cell's text (at most 259 characters) read and written, a
// row selected and focused alone and scrolled into view (-1 clears the
// selection); a text's width in the list's font and the header's bitmap
// margin.
int ListCount(HWND list);
int ListSelected(HWND list);
LPARAM ListData(HWND list, int row);
std::u16string ListText(HWND list, int row, int column);
void SetListText(HWND list, int row, int column, const std::u16string& text);
void SelectListRow(HWND list, int row);
int ListTextWidth(HWND list, const std::u16string& text);
int ListHeaderMargin(HWND list);

// Draws the masked pair (mask with AND, image with XOR) of the image library
// at the item's top-left corner, or at (x, y) of the device context; nothing
// unless both load.
void DrawMaskedPicture(const DRAWITEMSTRUCT* item, int image, int mask);
void DrawMaskedPicture(HDC dc, int x, int y, int image, int mask);

// The TrueType faces of the window's display that the font lists offer: no
// device fonts and no names starting with an at sign (the vertical forms),
// an ampersand or a dollar sign.
std::set<std::u16string> TrueTypeFaces(HWND window);

}  // namespace dialog_parts
