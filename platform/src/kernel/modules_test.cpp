#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core/text.h"
#include "kernel/modules.h"
#include "plat/kernel.h"

namespace {

class Modules : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("ZEMRA_PACKAGE_DIR");
    saved_ = old ? old : "";
    setenv("ZEMRA_PACKAGE_DIR", ZEMRA_KERNEL_TESTLIB_DIR, 1);
    plat::debug::TakeOutput();
  }
  void TearDown() override { setenv("ZEMRA_PACKAGE_DIR", saved_.c_str(), 1); }
  std::string saved_;
};

// netapi32 is held only while loaded: the process does not have it until it
// loads it and no longer after the last free, and its functions are the
// platform's.
TEST_F(Modules, OnDemandSystemLibraryIsFoundOnlyWhileLoaded) {
  EXPECT_EQ(GetModuleHandleW(u"netapi32.dll"), nullptr);
  HMODULE net = LoadLibraryW(u"NETAPI32.DLL");
  ASSERT_NE(net, nullptr);
  EXPECT_NE(net, plat::PlatformModule());
  EXPECT_EQ(LoadLibraryW(u"netapi32"), net);
  EXPECT_EQ(GetModuleHandleW(u"Netapi32.dll"), net);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(net, "GetLastError")), reinterpret_cast<void*>(&GetLastError));
  EXPECT_EQ(GetProcAddress(net, "malloc"), nullptr);
  EXPECT_EQ(plat::ModulePath(net), plat::ModulePath(plat::PlatformModule()));
  EXPECT_TRUE(FreeLibrary(net));
  EXPECT_EQ(GetModuleHandleW(u"netapi32.dll"), net);  // one load is left
  EXPECT_TRUE(FreeLibrary(net));
  EXPECT_EQ(GetModuleHandleW(u"netapi32.dll"), nullptr);
  EXPECT_EQ(GetProcAddress(net, "GetLastError"), nullptr);
  EXPECT_FALSE(FreeLibrary(net));
  EXPECT_NE(GetModuleHandleW(u"kernel32.dll"), nullptr);  // the others are always there
}

TEST_F(Modules, LoadByPackageNameWithMissingExport) {
  HMODULE h = LoadLibraryW(u"ktestlib");  // any case; ".DLL" appended
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(plat::debug::TakeOutput(), u"KTESTLIB.DLL:1;");
  auto add = reinterpret_cast<int (*)(int, int)>(GetProcAddress(h, "KTestAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  EXPECT_EQ(GetProcAddress(h, "KTestMissing"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // A platform function the library links against is not its export.
  EXPECT_EQ(GetProcAddress(h, "GetLastError"), nullptr);
  // The library finds its own module from an address.
  auto self = reinterpret_cast<HMODULE (*)()>(GetProcAddress(h, "KTestSelf"));
  EXPECT_EQ(self(), h);
  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(h, path, MAX_PATH);
  ASSERT_GT(n, 12u);
  EXPECT_EQ(std::u16string(path + n - 13), u"\\KTESTLIB.DLL");
  WCHAR small[5];
  EXPECT_EQ(GetModuleFileNameW(h, small, 5), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(small[4], 0);
  EXPECT_EQ(GetModuleHandleW(u"KTestLib.dll"), h);
  EXPECT_NE(plat::ModuleDlHandle(h), nullptr);
  EXPECT_EQ(plat::ModulePath(h), plat::ToLinuxPath(path));
  // The same library by full path is the same module: counted, attached once.
  HMODULE again = LoadLibraryW(path);
  EXPECT_EQ(again, h);
  EXPECT_EQ(plat::debug::TakeOutput(), u"");
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(plat::debug::TakeOutput(), u"");
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(plat::debug::TakeOutput(), u"KTESTLIB.DLL:0;");
  EXPECT_FALSE(FreeLibrary(h));
  EXPECT_EQ(GetModuleHandleW(u"KTESTLIB.DLL"), nullptr);
}

TEST_F(Modules, RefusedAttachAndMissingLibrary) {
  EXPECT_EQ(LoadLibraryW(u"KTESTREF.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_EQ(plat::debug::TakeOutput(), u"KTESTREF.DLL:1;KTESTREF.DLL:0;");
  EXPECT_EQ(GetModuleHandleW(u"KTESTREF.DLL"), nullptr);
  // A library opened with dlopen directly: its handle is accepted as a module.
  void* dl = dlopen((std::string(ZEMRA_KERNEL_TESTLIB_DIR) + "/KTESTLIB.DLL").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(dl, nullptr);
  EXPECT_NE(GetProcAddress(static_cast<HMODULE>(dl), "KTestAdd"), nullptr);
  EXPECT_EQ(plat::ModulePath(static_cast<HMODULE>(dl)), (std::string(ZEMRA_KERNEL_TESTLIB_DIR) + "/KTESTLIB.DLL"));
  EXPECT_NE(plat::ModuleDlHandle(static_cast<HMODULE>(dl)), nullptr);
  dlclose(dl);
  EXPECT_EQ(LoadLibraryW(u"NOSUCHLIB.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // Not through a search path: without the driver directory a bare name is
  // only looked for beside the caller.
  setenv("ZEMRA_PACKAGE_DIR", "/nonexistent-zemra", 1);
  EXPECT_EQ(LoadLibraryW(u"KTESTLIB.DLL"), nullptr);
  std::u16string full = plat::ToWindowsPath((std::string(ZEMRA_KERNEL_TESTLIB_DIR) + "/KTESTLIB.DLL"));
  HMODULE h = LoadLibraryW(full.c_str());
  ASSERT_NE(h, nullptr);
  auto sibling = reinterpret_cast<HMODULE (*)(LPCWSTR)>(GetProcAddress(h, "KTestLoadSibling"));
  HMODULE same = sibling(u"KTESTLIB");
  EXPECT_EQ(same, h);
  FreeLibrary(same);
  FreeLibrary(h);
  plat::debug::TakeOutput();
}

// A file that is not a whole shared object of this machine is refused with
// ERROR_BAD_EXE_FORMAT before the loader maps it: empty, text, cut short
// inside its header or its program headers; the
// whole copy loads.
TEST_F(Modules, AFileThatIsNoWholeLibraryIsRefused) {
  char dirTemplate[] = "/tmp/zemra-modules-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  std::ifstream in(std::string(ZEMRA_KERNEL_TESTLIB_DIR) + "/KTESTLIB.DLL", std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(whole.size(), 4096u);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"EMPTY.DLL", ""},
      {"TEXT.DLL", "This is not a library.\n"},
      {"HEADER.DLL", whole.substr(0, 64)},
      {"CUT2000.DLL", whole.substr(0, 2000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    std::ofstream(path, std::ios::binary) << c.bytes;
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(plat::ToWindowsPath(path).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    std::remove(path.c_str());
  }
  const std::string path = dir + "/WHOLE.DLL";
  std::ofstream(path, std::ios::binary) << whole;
  HMODULE h = LoadLibraryW(plat::ToWindowsPath(path).c_str());
  EXPECT_NE(h, nullptr);
  if (h) FreeLibrary(h);
  std::remove(path.c_str());
  rmdir(dir.c_str());
  plat::debug::TakeOutput();
}

TEST_F(Modules, SystemNamesAreThePlatform) {
  HMODULE adv = LoadLibraryW(u"ADVAPI32.DLL");
  ASSERT_NE(adv, nullptr);
  EXPECT_EQ(adv, plat::PlatformModule());
  EXPECT_EQ(LoadLibraryW(u"winspool.drv"), adv);
  WCHAR sys[MAX_PATH];
  GetSystemDirectoryW(sys, MAX_PATH);
  std::u16string inSys = std::u16string(sys) + u"\\gdiplus.dll";
  EXPECT_EQ(LoadLibraryW(inSys.c_str()), adv);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(adv, "GetLastError")), reinterpret_cast<void*>(&GetLastError));
  EXPECT_EQ(GetProcAddress(adv, "malloc"), nullptr);  // the C library is not the platform
  EXPECT_EQ(GetModuleHandleW(u"KERNEL32.DLL"), adv);
  EXPECT_TRUE(FreeLibrary(adv));
  EXPECT_TRUE(FreeLibrary(adv));
  EXPECT_TRUE(FreeLibrary(adv));
  // The executable's own module and path.
  HMODULE exe = GetModuleHandleW(nullptr);
  EXPECT_NE(exe, nullptr);
  HMODULE fromAddr = nullptr;
  EXPECT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&plat::PlatformModule), &fromAddr));
  EXPECT_EQ(fromAddr, plat::PlatformModule());
  WCHAR exePath[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, exePath, MAX_PATH), 0u);
  EXPECT_NE(std::u16string(exePath).find(u"platform_kernel_test"), std::u16string::npos);
}

}  // namespace
