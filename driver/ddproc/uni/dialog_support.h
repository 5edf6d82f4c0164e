// Helpers the device-specific dialogs share: unit converters, the path of
// the user-interface procedure library beside this library, focus, help,
// model-data item texts and the permission to change settings. The paper
// records come from ReadPaperSizeRecord (paper_size_record.h).
#pragma once

#include "model/option_lists.h"
#include "model_data_file.h"
#include "paper_size_record.h"
#include "plat/types.h"

// Lengths in tenths of a millimetre to hundredths and thousandths of an inch,
// rounded to the nearest.
INT32 ToHundredthsOfInch(INT32 v);
INT32 ToThousandthsOfInch(INT32 v);

// This library's path with its own file name (the last 12 characters)
// replaced by the kit's user-interface library; PATH is a zero-filled buffer
// of MAX_PATH characters. FALSE when the path cannot be had.
BOOL GetUiLibraryPath(LPWSTR path, void* unused1, void* unused2);

// Moves the focus to the Defaults button (1032) unless it already has it.
void FocusDefaultsControl(HWND dialog);

// Shows this kit's help for a dialog: from the NT 6 family on, HELP_CONTEXT
// becomes a compiled-help context request and every other command shows
// nothing; before it the older help engine gets the command unless the
// cursor is over the window's caption.
void ShowContextHelp(HWND window, UINT command, DWORD_PTR data);

// The display text (at most 47 characters) of the item KEY (without regard
// to case) of TABLE in the model data; TRUE when it is not empty. TEXT holds
// 48 characters and is cleared first.
BOOL GetModelItemText(ModelDataFile* f, LPCSTR table, LPCSTR key, LPWSTR text);

// Fills a 144-byte option record from a row's key (at most 31 characters)
// and value and a display text (at most 47 characters), with the stop icon.
void MakeFeatureOption(FeatureOption* out, LPCSTR key, INT32 value, LPCWSTR text);

// 1 when the user may change the settings of the sheet whose page context is
// CONTEXT (the sheet's own permission, sheet_layout.h); 1 as well for a
// context of no known layout, which carries no permission to check.
BOOL IsSettingChangePermitted(const void* context);
