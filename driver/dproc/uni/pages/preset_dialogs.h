// The preset dialogs of the preset bar: save (template 167, or 220 with the
// restore items), edit (168) with its show-settings area, and the
// restore-items dialog (170). They run modally through MyDialogBox with the
// page context as their creation parameter (the restore-items dialog: a
// PresetOptionRequest); nothing is stored before OK.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

inline constexpr INT32 kSaveTemplate = 167, kEditTemplate = 168, kFileTemplate = 169, kOptionTemplate = 170,
                       kSaveRestoreTemplate = 220;
// The edit dialog's private message: commit the current item and take the
// one the list now selects.
inline constexpr UINT kPresetSwitchMessage = WM_USER + 0x300;

// What the restore-items dialog edits: the sheet and eight category flags.
struct PresetOptionRequest {
  const void* page;  // first, as MyDialogBox reads the page context of template 170
  BYTE* flags;
};

INT_PTR CALLBACK SaveEasySetDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK EditEasySetDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK EasySetOptionDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
