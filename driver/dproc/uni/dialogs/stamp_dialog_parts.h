// What the stamp dialogs' sources share: which kit they are built for and
// the rules' refusal of a change.
#pragma once

#include "constraints/constraints.h"

namespace stamp_dialogs {

// The fax kit shows densities where the others show colours.
#ifdef KIT_S
inline constexpr bool kFaxBuild = true;
#else
inline constexpr bool kFaxBuild = false;
#endif

// The rules refused the change (the user was told): its value goes back.
inline bool Refused(int result) { return result == kCstRefused || result == kCstConflict; }

// The number an edit holds, cut at its first character that is not a digit
// (the caret at the end); false when it holds none or more than nine digits.
bool ReadDigits(HWND dialog, int edit, INT64* value);

}  // namespace stamp_dialogs
