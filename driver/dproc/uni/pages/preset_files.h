// The preset file dialogs of the edit dialog: the platform's open and save
// file dialogs with the preset's name and comment below their own controls
// (template 169). Import checks the chosen file before the dialog ends;
// export shows the preset's name and comment read-only.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

struct PresetFileRequest {
  BOOL bImport;       // 1 the open dialog, 0 the save dialog
  HWND hOwner;        // the edit dialog (its list is checked for names)
  const void* page;   // the sheet
  WCHAR szPath[260];  // the chosen file
  WCHAR szName[32];   // export: shown; import: read from the file, editable
  WCHAR szComment[256];
};

// 1 when the user confirmed a file (the request then holds its path, and for
// an import the name and comment to give the preset), else 0.
BOOL RunPresetFileDialog(PresetFileRequest* request);
UINT_PTR CALLBACK EasySetFileDlgHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam);
