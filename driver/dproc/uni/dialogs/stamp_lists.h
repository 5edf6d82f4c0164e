// What the copy-protect and copy-security dialogs and the Stamp page share:
// the stamp string and back-pattern combo boxes, the names the device gives
// its registered stamps, the copy-guard kind combo box and the stored copy
// password.
#pragma once

#include <cstddef>
#include <string>

#include "model/option_texts.h"
#include "plat/types.h"
#include "plat/user.h"

namespace stamp_lists {
inline constexpr int kStringCombo = 2129, kPatternCombo = 2155, kCopyGuardCombo = 3175;
// The device's registered stamps: i16 entry count, then eight entries of 48
// bytes (registration number u32 at +4, in-use byte at +8, UTF-8 name of at
// most 39 bytes from +9; entry 0's first four bytes hold the count).
inline constexpr size_t kDeviceListBytes = 388, kDeviceEntryBytes = 48, kDeviceEntries = 8;
// The rows of a string list, its end row included.
inline constexpr size_t kStringRows = 17;
// The longest copy password the settings hold: enciphered, the 73-byte
// field takes at most 63 characters.
inline constexpr int kCopyPasswordMaxChars = 63;
}  // namespace stamp_lists

// How a stamp row shows in a list: "*" and the name for a slot row the
// device named, else the row's text, at most 47 characters; false for a
// slot row the device named with an empty name, which is left out.
bool StampRowText(const FeatureOption146& row, std::u16string* text);
// Fills a combo box from a stamp string or pattern list: a slot row the
// device named with an empty name is left out, a slot row the device named
// shows "*" and the name; each entry carries its row.
void FillStampCombo(HWND combo, const FeatureOption146* list, size_t capacity);
// Combo 2129 from the copy-protect string list and combo 2155 from the
// copy-protect pattern list (the driver's own lists on models whose copy
// protection the driver draws).
void FillStampStringCombo(HWND window);
void FillStampPatternCombo(HWND window);
// Select the entry of the settings' stamp string (the registered stamp
// when nStampType is set, else the fixed string) and of the back pattern;
// a stored value no row carries leaves the combo without selection.
void SetStampStringCombo(HWND window, const void* ctx);
void SetStampPatternCombo(HWND window, const void* ctx);
// Store the selected entry into the settings; 0 when nothing is selected.
BOOL GetStampStringCombo(HWND window, const void* ctx);
BOOL GetStampPatternCombo(HWND window, const void* ctx);

// Asks the device for the names of its registered stamps and merges them
// into the copy-protect and copy-security string lists (a failed fetch
// brings the model's texts back). The fetch result: 1 when the device
// answered; the fetch shows its own message when it fails.
BOOL RefreshStampNamesFromDevice(HWND window, const void* ctx);
// The model's texts of LIST back from UNTOUCHED (both kStringRows rows),
// then each entry of the device list in use names the slot row whose
// position among the slot rows is its registration number.
void MergeDeviceStampNames(const BYTE* deviceList, FeatureOption146* list, const FeatureOption146* untouched);

// The UTF-8 text of a field of the device's lists (up to its end mark, at
// most FIELDBYTES) into OUT, at most MAXUNITS characters without splitting
// a surrogate pair, and the end mark (OUT holds MAXUNITS + 1); a text that
// is not UTF-8 gives an empty one. The number of characters.
int Utf8FieldToWide(const BYTE* field, size_t fieldBytes, WCHAR* out, int maxUnits);

// Owner draw of a colour list item: the 16x16 swatch of the colour value
// (1 black, 2 red, 3 green, 4 blue, 5 yellow, 6 magenta, 7 cyan; black for
// any other, greyed when the list is disabled) and the text.
BOOL DrawColourSwatchItem(const DRAWITEMSTRUCT* item, INT32 colour, const WCHAR* text);

// WM_MEASUREITEM of a stamp dialog's owner-drawn combo boxes: every item
// HEIGHT pixels high (TRUE), nothing for other controls (FALSE).
BOOL MeasureStampItem(LPARAM measure, UINT height);

// The selected copy-guard kind of combo 3175 into nCSE_CopyProtectOp (the
// id argument is not used): 1 when the window has no such combo or the
// kind was stored, 0 when nothing is selected.
BOOL GetCopyGuardCombo(HWND window, const void* ctx, int id);

// The copy-guard kind combo 3175 (the id argument is not used): filled
// from the model's kinds in list order, each item 32 pixels high and
// carrying its row; the kind of the settings selected (none when no row
// carries it).
void FillCopyGuardCombo(HWND window, const void* ctx, int id);
void SetCopyGuardCombo(HWND window, const void* ctx, int id);
// Owner draw of a copy-guard kind: the kind's picture (the stopped form
// when the rules stop the kind) and its text.
BOOL DrawCopyProtectItem(HWND window, const DRAWITEMSTRUCT* item);

// The date/time sample of a stamp from its date/time format record: the
// date row's text without its brackets, a space, the time row's text
// without its opening bracket when the time prints, the last character
// dropped. False (OUT untouched) when no row carries the date or the time
// format.
bool StampDateTimeSample(WORD dateFormat, DWORD timeOn, WORD timeFormat, std::u16string* out);

// A password as the settings keep it: through code page 1252 (at most
// MAXBYTES bytes), enciphered with the printer's key in a buffer of
// BUFFERBYTES, copied into the cleared field of WIDTH bytes only when the
// cipher answers a length. The enciphered length (0: the field is left as
// it was); the clear bytes are wiped.
DWORD StoreEncipheredPassword(HANDLE printer, const WCHAR* password, int maxBytes, DWORD bufferBytes, BYTE* field,
                              size_t width);

// The stored copy password (SIZE enciphered bytes, LENGTH of them in use)
// deciphered with the printer's key into OUT (SIZE wide characters, the
// end mark included); the number of characters, 0 for none or a length
// past the field. The clear bytes are wiped.
DWORD DecryptCopyPassword(HANDLE printer, const BYTE* encrypted, INT32 length, DWORD size, WCHAR* out);
