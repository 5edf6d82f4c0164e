// The device-specific dialogs: the colour setting dialogs that the
// user-interface procedure library runs over its templates and hands to this
// library message by message, and the tray media dialog that the Configure
// page's media button opens. Both load the user-interface procedure library
// beside this library while they are open and call back into it for the
// display strings, the constraint pass, the hints and the stop icons.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

namespace devdlg {

using DoConstraintsFn = int (*)(int bindOnly, HWND dialog, void* tool, WORD controlId, int deviceOptionIndex);
using DispHintControlFn = void (*)(HWND dialog, void* context, INT32 templateId);

// The one device dialog open at a time: the user-interface library loaded
// for it and the entries bound from it (null where missing).
struct ColorDlgState {
  HMODULE ui;
  DoConstraintsFn doConstraints;
  DispHintControlFn dispHint;
  HWND tool;
  INT32 hintId;
};
extern ColorDlgState g_ColorDlgState;

// Loads the user-interface procedure library beside this library; null when
// it cannot be loaded.
HMODULE LoadUiLibrary();
// Frees the library of the state and forgets what was bound from it.
void ReleaseUiLibrary();
// The constraint pass and hint refresh of the open dialog, each when bound;
// the pass's result (0 when not bound).
int RunConstraints(HWND dialog, int controlId);
void RefreshHint(HWND dialog, INT32 templateId);

// Runs a colour setting dialog's message when ID is one of the family's
// templates; false (nothing done) for any other id.
bool ColorSettingMessage(INT32 id, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT32* handled,
                         INT_PTR* result);

}  // namespace devdlg

// Opens the tray media dialog of the model's kind over the Configure page;
// always 0, so that the page goes on with its own handling of the click.
INT_PTR OpenTrayMediaSettingDlg(HWND page, void* context, INT32* handled);
INT_PTR CALLBACK TrayMediaDlgProcType1(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK TrayMediaDlgProcType2(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK TrayMediaDlgProcType3(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
