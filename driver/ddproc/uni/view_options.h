// Readers of the caller's model records that the device library receives:
// the model's input-tray list, its device option list and the option records
// of each device option, and the selections of a printer's DevOptionArea.
// Every walk is bounded and every text is read within its field.
#pragma once

#include "dev_settings.h"
#include "plat/types.h"

// Input-tray list entries (256 bytes, an empty key ends the list).
inline constexpr size_t kInTrayEntryBytes = 256;
// Device option list entries (152 bytes) and option records (144 bytes).
inline constexpr size_t kDeviceOptionEntryBytes = 152;
inline constexpr size_t kFeatureOptionBytes = 144;
// Bounds of the walks (lists come from data).
inline constexpr int kMaxListEntries = 256;

// The 8-bit key at byte 4 of an entry (at most 31 characters).
void ReadEntryKey(const BYTE* entry, char key[33]);

// The device option of KEY (without regard to case) in LIST; its position in
// *index. Null when absent or beyond the selections a DevOptionArea holds.
const BYTE* FindDeviceOption(const void* list, const char* key, int* index);

// The option record that AREA selects for the device option at INDEX; null
// when the selection is out of the option list or missing.
const BYTE* SelectedOption(const BYTE* deviceOption, int index, const DevOptionArea* area);

// The number of option records of a device option (up to the bound).
int OptionCount(const BYTE* deviceOption);

// The selected option's key of device option KEY, or false.
bool SelectedOptionKey(const void* list, const DevOptionArea* area, const char* key, char out[33]);
