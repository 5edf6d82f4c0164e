// A small library for the module loader tests. Built twice: KTESTLIB accepts
// the process attach, KTESTREF refuses it. Both report their DllMain calls
// through OutputDebugStringW.
#include "plat/kernel.h"

ZEMRA_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  WCHAR path[MAX_PATH];
  GetModuleFileNameW(instance, path, MAX_PATH);
  const WCHAR* file = wcsrchr(path, u'\\');
  WCHAR line[MAX_PATH + 32];
  wsprintfW(line, u"%s:%d;", file ? file + 1 : path, static_cast<int>(reason));
  OutputDebugStringW(line);
#ifdef KTEST_REFUSE
  return reason != DLL_PROCESS_ATTACH;
#else
  return TRUE;
#endif
}

ZEMRA_EXPORT int KTestAdd(int a, int b) { return a + b; }

ZEMRA_EXPORT HMODULE KTestSelf() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&KTestSelf), &self);
  return self;
}

// Loads a sibling by its bare name: found in this library's own folder.
// (Not a tail call: the loader tells the caller by its return address.)
ZEMRA_EXPORT HMODULE KTestLoadSibling(LPCWSTR name) {
  HMODULE h = LoadLibraryW(name);
  SetLastError(h ? NO_ERROR : GetLastError());
  return h;
}
