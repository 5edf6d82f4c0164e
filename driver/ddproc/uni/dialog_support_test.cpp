#include "dialog_support.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "ddproc.h"
#include "plat/kernel.h"

namespace {

TEST(DialogSupport, UnitConvertersRoundToTheNearest) {
  struct {
    INT32 tenthsMm, hundredths, thousandths;
  } cases[] = {{2100, 827, 8268}, {2970, 1169, 11693}, {0, 0, 0}, {254, 100, 1000}, {1, 0, 4}, {2, 1, 8}};
  for (auto& c : cases) {
    EXPECT_EQ(ToHundredthsOfInch(c.tenthsMm), c.hundredths) << c.tenthsMm;
    EXPECT_EQ(ToThousandthsOfInch(c.tenthsMm), c.thousandths) << c.tenthsMm;
  }
}

TEST(DialogSupport, TheUserInterfaceLibraryBesideThisOne) {
  HMODULE dd = LoadLibraryW(plat::Utf8ToUtf16(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAW_D.DLL").c_str());
  ASSERT_NE(dd, nullptr);
  WCHAR own[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(dd, own, MAX_PATH);
  const HINSTANCE saved = g_hDDInstance;
  g_hDDInstance = dd;
  WCHAR path[MAX_PATH] = {};
  EXPECT_TRUE(GetUiLibraryPath(path, nullptr, nullptr));
  g_hDDInstance = saved;
  EXPECT_EQ(std::u16string(path), std::u16string(own, n - 12) + u"ZEMRAW_U.DLL");
  EXPECT_FALSE(GetUiLibraryPath(nullptr, nullptr, nullptr));
  FreeLibrary(dd);
}

}  // namespace
