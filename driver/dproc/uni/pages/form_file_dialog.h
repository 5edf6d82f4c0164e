// The overlay form file chooser that the UI plug-ins and the fax UI core
// call by name when a job creates a form or the user imports one.
#pragma once

#include <cstddef>

#include "plat/types.h"

#pragma pack(push, 1)
// The request of GetFormFileName (zero-filled by the caller).
struct FormFileRequest {
  INT32 mode;            // non-zero: choose an existing form file; 0: name a new one
  const WCHAR* maker;    // the maker name of the per-user key
  const WCHAR* printer;
  const WCHAR* driver;
  HWND owner;            // or null
  WCHAR path[260];       // in: the current form file or empty; out: the chosen file
  WCHAR formName[64];    // out in create mode: the name the user typed
};
#pragma pack(pop)
static_assert(sizeof(FormFileRequest) == 684);
static_assert(offsetof(FormFileRequest, maker) == 4 && offsetof(FormFileRequest, owner) == 28 &&
              offsetof(FormFileRequest, path) == 36 && offsetof(FormFileRequest, formName) == 556);

// The folder the chooser opens in when the request names no file: the one
// kept for the user and printer, else the root of the Windows folder's drive.
void ReadFormInitialDir(const WCHAR* maker, const WCHAR* printer, const WCHAR* driver, WCHAR folder[260]);
BOOL WriteFormInitialDir(const WCHAR* maker, const WCHAR* printer, const WCHAR* driver, const WCHAR* folder);

// Shows the file dialog; 1 when the user chose a file and pressed OK, 0 when
// cancelled or the request is null ("FormInitialDir" then untouched).
ZEMRA_EXPORT INT32 GetFormFileName(FormFileRequest* request);
