// Compiled HTML help and the older WinHelp (declared in plat/user.h).
// Headless: every request is recorded (window, help file, command, data) and
// answered as a shown help answers; nothing is displayed.
#pragma once

#include <string>
#include <vector>

#include "plat/types.h"

#define HH_DISPLAY_TOPIC 0x0000
#define HH_DISPLAY_TOC 0x0001
#define HH_DISPLAY_INDEX 0x0002
#define HH_DISPLAY_SEARCH 0x0003
#define HH_HELP_CONTEXT 0x000F
#define HH_TP_HELP_CONTEXTMENU 0x0010
#define HH_TP_HELP_WM_HELP 0x0011
#define HH_CLOSE_ALL 0x0012

extern "C" {

// Answers the help window for the display commands (a stand-in handle that
// is no live window), null for HH_CLOSE_ALL and for a null or empty file.
PLATAPI HWND WINAPI HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data);

}  // extern "C"

namespace plat::help {

enum class Kind { HtmlHelp, WinHelp };
struct Request {
  Kind kind = Kind::HtmlHelp;
  HWND hwnd = nullptr;
  std::u16string file;
  UINT command = 0;
  DWORD_PTR data = 0;
  // For the commands whose data is a control-to-context table (pairs of
  // DWORDs ended by 0): the pairs, read when the request is made.
  std::vector<std::pair<DWORD, DWORD>> table;
};
PLATAPI std::vector<Request> Requests();
PLATAPI void ClearRequests();

}  // namespace plat::help
