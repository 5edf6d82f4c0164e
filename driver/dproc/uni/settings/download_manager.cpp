#include "settings/download_manager.h"

#include <string>

#include "model/fixed_tables.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/user.h"

LONG GetDLManagerPath(LPWSTR path) {
  if (!path) return ERROR_INVALID_PARAMETER;
  path[0] = 0;
  WCHAR program[256] = {};
  if (MultiByteToWideChar(CP_ACP, 0, g_szProfileDownloadProgram, -1, program, 256) <= 0) program[0] = 0;
  program[255] = 0;
  if (!program[0]) lstrcpynW(program, u"VELTRIDO.EXE", 256);
#if defined(KIT_W)
  std::u16string key = u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
#else
  std::u16string key = u"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
#endif
  key += program;
  HKEY k = nullptr;
  const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k);
  if (opened != ERROR_SUCCESS) return opened;
  // 1040 bytes of value and room for a terminator the stored value may lack.
  WCHAR folder[kDLManagerPathUnits + 1] = {};
  DWORD bytes = kDLManagerPathUnits * sizeof(WCHAR);
  DWORD type = 0;
  if (RegQueryValueExW(k, u"Path", nullptr, &type, reinterpret_cast<BYTE*>(folder), &bytes) == ERROR_SUCCESS) {
    std::u16string full(folder);
    if (full.empty() || full.back() != u'\\') full += u'\\';
    full += program;
    // A path longer than the buffer would name another file: it is not used.
    if (full.size() < kDLManagerPathUnits) lstrcpynW(path, full.c_str(), int(kDLManagerPathUnits));
  }
  return RegCloseKey(k);
}

BOOL IsInstalledDLManager() {
  WCHAR path[kDLManagerPathUnits] = {};
  GetDLManagerPath(path);
  if (!path[0]) return 0;
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileW(path, &found);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
}

BOOL StartDLManager() {
  if (!IsInstalledDLManager()) return 0;
  WCHAR path[kDLManagerPathUnits] = {};
  GetDLManagerPath(path);
  // The path names the program itself: it is never parsed as a command line.
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(path, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &started)) return 0;
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return 1;
}
