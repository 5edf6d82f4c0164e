// Entry rules of the edit controls whose content the model restricts (the
// records of model/text_box_limits.h): the length limit, the character
// filter while typing, the range label and spin range, the check when the
// dialog is confirmed, and the same check on texts that arrive from files or
// the device.
//
// Numbers are held in one of four units: 1 whole millimetres, 2 tenths of a
// millimetre, 3 hundredths of an inch, 4 thousandths of an inch. A record's
// range is in the field's storage unit; the dialog passes the display unit
// the user sees. Any other unit means a plain number.
//
// The page context argument is accepted for the callers' sake and not read.
#pragma once

#include "model/text_box_limits.h"
#include "plat/types.h"
#include "plat/user.h"

// EM_LIMITTEXT with the record's maximum length; the default maximum
// without a record; nothing for a record without a length limit.
BOOL SetTextBoxLimit(HWND dialog, const void* ctx, int ctrlId, int defaultMax);
// At EN_CHANGE: for a record that filters while typing, removes the
// characters its rules refuse and cuts the text to its length limit (the
// smaller of maxLength and the record's), keeping the caret in place.
// Always 1.
BOOL CheckTextBoxChange(HWND dialog, const void* ctx, int ctrlId, int maxLength);
BOOL CheckTextBoxChangeEx(HWND dialog, const void* ctx, int ctrlId, int spinId, int storageUnit, int displayUnit);
// The label "<unit>[<min>...<max>]", the spin range and the edit's length
// limit from the record's range in the display unit; 0 without a record.
BOOL SetTextBoxRangeText(HWND dialog, const void* ctx, int editId, int spinId, int labelId, int storageUnit,
                         int displayUnit);
// At confirmation: 1 when the text is accepted (a value out of range of a
// silently corrected field is replaced by the bound); 0 when it is refused,
// after one message box and with the focus moved to the control.
BOOL ValidateTextBox(HWND dialog, const void* ctx, int ctrlId, int spinId, int storageUnit, int displayUnit,
                     int maxLength);
// Whether text is acceptable for the limit of the named model table (name
// compared without case); any text is for a name without a record. Changes
// no control.
BOOL CheckTextAgainstLimit(LPCSTR table, LPCWSTR text, int maxLength);

// Bound modes of ConvertUnitValue.
enum UnitBound : int { kBoundNearest = 0, kBoundMinimum = 1, kBoundMaximum = 2 };
// Converts *value from one unit to another: a minimum rounds up, a maximum
// down, other modes to the nearest (halves away from zero); negative values
// keep that meaning. Units outside 1 to 4 leave the value unchanged.
void ConvertUnitValue(int fromUnit, int toUnit, int mode, INT32* value);
// The number a text gives in the display unit (decimals cut toward zero).
INT32 ParseTextInUnit(LPCWSTR text, int unit);
// Removes from text (in place) every character the record's rules refuse;
// the number removed.
int FilterTextByRules(const TextBoxLimit* limit, LPWSTR text);
