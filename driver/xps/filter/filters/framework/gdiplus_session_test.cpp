// The GDI+ session loads its library by the full path in the system
// directory. This program stands in front of the platform's loader (its own
// LoadLibrary and GetModuleHandle come before the platform's, and hand the
// call on) to see every name the session asks for.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter_entry.h"
#include "plat/kernel.h"
#include "system_library.h"

namespace {

struct Calls {
  bool recording = false;
  std::vector<std::u16string> names;  // every library named to a load or a lookup
  std::vector<HMODULE> loaded, freed;
};
Calls& calls() {
  static Calls c;
  return c;
}

template <class Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void Named(LPCWSTR name) {
  if (calls().recording) calls().names.push_back(name ? name : u"<null>");
}

}  // namespace

extern "C" {

HMODULE WINAPI LoadLibraryW(LPCWSTR name) {
  Named(name);
  HMODULE h = Next<HMODULE(WINAPI*)(LPCWSTR)>("LoadLibraryW")(name);
  if (calls().recording && h) calls().loaded.push_back(h);
  return h;
}

HMODULE WINAPI LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
  Named(name);
  HMODULE h = Next<HMODULE(WINAPI*)(LPCWSTR, HANDLE, DWORD)>("LoadLibraryExW")(name, file, flags);
  if (calls().recording && h) calls().loaded.push_back(h);
  return h;
}

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
  if (calls().recording) calls().names.push_back(name ? std::u16string(name, name + strlen(name)) : u"<null>");
  HMODULE h = Next<HMODULE(WINAPI*)(LPCSTR)>("LoadLibraryA")(name);
  if (calls().recording && h) calls().loaded.push_back(h);
  return h;
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR name) {
  if (name) Named(name);
  return Next<HMODULE(WINAPI*)(LPCWSTR)>("GetModuleHandleW")(name);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  if (calls().recording) calls().freed.push_back(module);
  return Next<BOOL(WINAPI*)(HMODULE)>("FreeLibrary")(module);
}

}  // extern "C"

namespace {

TEST(GdiplusSession, LoadsGdiplusByItsFullPathAndFreesIt) {
  WCHAR dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::u16string want = std::u16string(dir, n) + u"\\GDIPLUS.DLL";
  calls() = Calls{};
  calls().recording = true;
  {
    xpsfw::GdiplusSession session;
    // The platform offers no GdiplusStartup: the session is not started,
    // and the filter goes on without it.
    EXPECT_EQ(session.status, 18);
    EXPECT_EQ(session.token, 0u);
  }
  calls().recording = false;
  ASSERT_FALSE(calls().names.empty());
  for (const std::u16string& name : calls().names)
    EXPECT_EQ(name, want) << std::string(name.begin(), name.end());
  EXPECT_EQ(calls().loaded.size(), 1u);
  EXPECT_EQ(calls().freed, calls().loaded);
}

TEST(GdiplusSession, SystemLibrariesAreNamedWithoutAFolder) {
  for (const WCHAR* bad : {u"..\\GDIPLUS.DLL", u"sub/GDIPLUS.DLL", u""}) {
    SetLastError(0);
    EXPECT_EQ(zemra::LoadSystemLibrary(bad), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

}  // namespace
