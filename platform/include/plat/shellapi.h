// The shell's "open a document" call. Headless: a request is recorded, never
// carried out (no program is started and no URL is opened); tests read the
// record.
#pragma once

#include <string>
#include <vector>

#include "plat/types.h"

// Results below 33 are errors.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

extern "C" {

// Records the request and answers a value above 32 (success); a null or
// empty file answers SE_ERR_FNF.
PLATAPI HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir,
                                       INT show);

}  // extern "C"

namespace plat::shell {

struct ExecuteRecord {
  HWND hwnd = nullptr;
  std::u16string verb;  // empty for a null verb
  std::u16string file;
  std::u16string params;
  std::u16string dir;
  int show = 0;
};
// Every request in order, and clearing the record.
PLATAPI std::vector<ExecuteRecord> Executed();
PLATAPI void ClearExecuted();

}  // namespace plat::shell
