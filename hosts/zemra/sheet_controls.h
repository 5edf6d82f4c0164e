// zemra sheet's hand and eye on a page or a dialog: a control set to a value
// as a user sets it (an entry picked in a list, a box ticked, a number
// typed), what a control shows, the texts of the hint pane and of the stop
// icons' tips, and a window's picture.
#pragma once

#include <string>
#include <vector>

#include "plat/user.h"

namespace zemra::sheet {

// The 8-bit key of a list entry's record (its item data, after the record's
// 32-bit size) and the entry's text.
std::string EntryKey(HWND combo, LRESULT index);
std::string EntryText(HWND combo, LRESULT index);

bool IsOn(const std::string& value);
bool IsOff(const std::string& value);

// How a combo box's entries are named: the pages' lists hold a record of the
// model behind each entry (named by its key, or by its text); a dialog's
// lists hold numbers or records of their own (named by their text only).
enum class Entries { Keyed, Texts };

// Sets CONTROL to VALUE as a user would: a combo box's entry by its record's
// key (keyed lists) or its text, a check box On or Off, a radio button On, a list box's
// entry by its text, a list view's row by its first column's text or its
// position ("#0"), an edit's text typed, a push button pressed ("Press"). False when the control is hidden
// or disabled or cannot take the value, with the reason ("NAME takes ...")
// in *WHY, or on stderr after "zemra sheet: " without WHY; an edit is then
// left untouched (a number field takes digits only, at most as many
// characters as its limit).
bool SetControl(HWND control, const std::string& name, const std::string& value, std::string* why = nullptr,
                Entries entries = Entries::Keyed);

// What CONTROL shows, in the form SetControl takes: the selected entry's key
// (its text when the entry has no record, or the list is not keyed), On or
// Off, the text.
std::string ShownValue(HWND control, Entries entries = Entries::Keyed);

// The hint pane's text (control 1016) and the tips of the stop and
// information icons of WINDOW, one line each, after LABEL ("basic hint: ...",
// "basic tip 1110: ...").
std::vector<std::string> TipLines(HWND window, const std::string& label);

// Writes what WINDOW shows (its controls painted by the window system, its
// owner-drawn ones by their owner) as a PNG; false when it cannot be written.
bool SaveWindowPicture(HWND window, const std::string& path);

}  // namespace zemra::sheet
