// Loading a system library: by its full path in the system directory, never
// through a search path, so that no library of the same name planted in the
// process's folder, the current folder or on PATH is taken instead. (The
// platform answers the names of system libraries itself.)
#pragma once

#include <string>
#include <string_view>

#include "plat/kernel.h"

namespace zemra {

// The library `file` (a file name, no folder) of the system directory; null
// when the name holds a folder, the system directory cannot be read or the
// library cannot be loaded. Freed with FreeLibrary.
inline HMODULE LoadSystemLibrary(const WCHAR* file) {
  if (!file || !*file || std::u16string_view(file).find_first_of(u"\\/") != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  WCHAR dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::u16string path(dir, n);
  if (path.back() != u'\\') path += u'\\';
  path += file;
  return LoadLibraryW(path.c_str());
}

}  // namespace zemra
