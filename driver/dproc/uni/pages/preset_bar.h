// The preset bar of the document pages (label 1131, the owner-drawn list of
// the sheet's presets 1132, Save 1133 and Edit 1134) and the drawing of
// preset items that the bar and the preset dialogs share.
//
// Every page procedure hands each message to PresetBarProc before its own
// handling; all pages of a sheet share one PresetList, kept in the sheet's
// UI state, made at the first page init and freed when the first page is
// destroyed, together with the sheet lists the bar loaded.
#pragma once

#include "files/preset_store.h"
#include "oemdev.h"
#include "plat/types.h"
#include "plat/user.h"

inline constexpr int kPresetLabel = 1131, kPresetCombo = 1132, kPresetSave = 1133, kPresetEdit = 1134;
// Pictures of the image library: the icon strip (16 x 16 icons stacked
// downwards) and the shared / per-user marker strip, each with its mask.
inline constexpr int kPresetIconImage = 480, kPresetIconMask = 481, kPresetMarkImage = 482, kPresetMarkMask = 483;
// Room for presets: all presets of an administrator, a user's own ones, and
// the shared presets (the default one counted).
inline constexpr INT32 kPresetRoomAll = 50, kPresetRoomUser = 20, kPresetRoomShared = 30;

void PresetBarProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The sheet's preset list; null before the bar made it or without context.
PresetList* SheetPresetList(const void* ctx);

// Number of icons in the strip (its longer side / 16; 0 when it does not load).
INT32 GetPresetIconCount();
// Whether the model offers icon n: the staple icons need the model's staple
// feature, the punch icons its punch feature.
bool IsPresetIconOffered(INT32 n);
// Fills an icon combo with the offered icon numbers as "%03d" texts.
void FillPresetIconCombo(HWND combo);
// The combo position of icon n: the number of offered icons below it, or the
// last position when n is not offered.
INT32 PresetIconComboPosition(INT32 n);
// The icon number of the combo's selected entry; -1 without one.
INT32 SelectedPresetIcon(HWND combo);

// Draws an item of a preset list (the bar's combo, the edit dialog's list)
// or, for the icon combos, the icon its text names.
void DrawPresetItem(const DRAWITEMSTRUCT* item, const PresetRecord* record);
void DrawPresetIconItem(const DRAWITEMSTRUCT* item);

// The preset state and name of the settings from the list's selection;
// PSM_CHANGED to the sheet when either changed.
void SetPresetStateFromSelection(HWND page, const void* ctx);
