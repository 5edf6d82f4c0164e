// The rows of the page dialogs' lists that the constraint engine reads while
// a dialog is open: the watermark dialog's merged watermark list and the
// preset edit dialog's preset list, and the sheet's own preset list.
#pragma once

#include <cstddef>

#include "files/preset_store.h"
#include "files/settings_file.h"
#include "model/fixed_tables.h"
#include "plat/types.h"
#include "plat/user.h"

// The watermark dialog's list of public and private watermarks.
inline constexpr int kWatermarkListId = 1681;
// The preset edit dialog's list of presets.
inline constexpr int kPresetEditListId = 1907;

#pragma pack(push, 1)
// The item data of a row of the watermark list: the public flag (1 public,
// 0 private) and the watermark; allocated zero-filled, 456 bytes.
struct WatermarkListItem {
  INT32 bPublic;
  WMInfo Info;
  BYTE reserved[3];
};
#pragma pack(pop)
static_assert(sizeof(WatermarkListItem) == 456);

// The item data of a row of the preset edit list: the preset's record (a
// copy owned by the row), whether it was the sheet's selected preset, the
// preset decoded for display and the settings the decoding started from.
struct PresetDialogItem {
  PresetRecord* pRecord;
  INT32 bWasSelected;
  DecodedPreset* pDecoded;
  OEMDEV Settings;
};

// Rows of the dialog's watermark list whose public flag is set, and clear.
INT32 CountPublicWatermarks(HWND dialog);
INT32 CountPrivateWatermarks(HWND dialog);
// The item data of row i of the dialog's list, null when the list, the row
// or its data is missing.
const void* DialogListItem(HWND dialog, int listId, LRESULT row);
// The same for the selected row.
const void* SelectedDialogListItem(HWND dialog, int listId);

// Presets of a list by store: shared (the default preset counted) and per-user.
struct PresetCounts {
  INT32 nShared = 0;
  INT32 nUser = 0;
};
// Over the rows of the dialog's preset edit list.
PresetCounts CountDialogPresets(HWND dialog);
// Over the sheet's preset list; zero counts when the sheet has none.
PresetCounts CountSheetPresets(const void* page);
