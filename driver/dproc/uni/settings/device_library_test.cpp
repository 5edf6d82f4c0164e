/*
 * Tests the binding of the device library through a whole attach, not by calling the bind function
 * directly. Each test builds a temporary kit folder with the full device library, none, or a
 * partial one, then checks the entry table and the answers Prc_DeviceCapabilities gives through
 * Caps. Comparing the answers across the three folders shows which come from the device library
 * and which are the driver's own.
 */
#include "settings/device_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dproc.h"
#include "plat/settings.h"
#include "settings/dmode_exports.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using modeltest::TempDir;

std::string N(const WCHAR* s) {
  std::string r;
  for (; s && *s; ++s) r += char(*s);
  return r;
}

// A kit folder: the sample model's data files, and as the device library
// the file LIBRARY (none when empty).
struct KitFolder {
  explicit KitFolder(const fs::path& library) {
    for (const auto& e : fs::directory_iterator(ZEMRA_PACKAGE_DIR)) {
      const std::string name = e.path().filename().string();
      // Only the .WRB files are copied, so a device library lying in the package folder cannot
      // slip into the test that needs none.
      if (name.rfind("ZEMRAA_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".WRB")
        fs::copy_file(e.path(), dir.path() / name);
    }
    if (!library.empty()) fs::copy_file(library, dir.path() / "ZEMRAA_D.DLL");
    plat::settings::SetLocale(0x0407, 49, 0);
    // The attach binds the device library, so its file has to be in the folder before this call.
    AttachLibrary(modeltest::Wide(dir.path().string() + "/").c_str());
  }
  ~KitFolder() {
    // This body runs before the member dir is destroyed, so the library is let go while its folder
    // still exists. The first test has already detached by then, so a second detach must do no
    // harm.
    DetachLibrary();
    plat::settings::ResetAll();
  }
  TempDir dir;
};

// All structures start zeroed, and a call without out asks for the count alone.
struct Caps {
  DEVMODEW dm{};
  OEMDEV s{};
  DevSettings dev{};
  INT32 operator()(WORD index, void* out = nullptr) {
    return Prc_DeviceCapabilities(&dm, &s, &dev, nullptr, index, out, nullptr);
  }
};

TEST(DeviceLibrary, BindsEveryEntryOfTheDeviceLibraryBesideIt) {
  KitFolder kit(fs::path(ZEMRA_PACKAGE_DIR) / "ZEMRAA_D.DLL");
  ASSERT_NE(DeviceLibraryModule(), nullptr);
  for (int i = 0; i < kDeviceEntryCount; ++i)
    EXPECT_NE(DeviceLibraryEntry(DeviceEntryId(i)), nullptr) << kDeviceEntryNames[i];
  EXPECT_EQ(DeviceLibraryEntry(kMIB_FreeOverlayInfo), DeviceLibraryEntry(kMIB_FreeProfileInfo));

  // Bins and bin names now come from the device library: the model's trays.
  Caps caps;
  const std::vector<WORD> wantBins = {7, 257, 258, 4};
  const std::vector<std::string> wantNames = {"Auto Select", "Tray 1", "Tray 2", "Bypass Tray"};
  const INT32 n = caps(6);
  ASSERT_EQ(n, INT32(wantBins.size()));
  std::vector<WORD> bins(n + 1, 0xEEEE);
  EXPECT_EQ(caps(6, bins.data()), n);
  EXPECT_EQ(bins[n], 0xEEEE);  // nothing written past the count
  bins.resize(n);
  EXPECT_EQ(bins, wantBins);
  // Each name takes 24 units, so name 2 starts at unit 48; the extra slot after the last name
  // holds the guard value.
  std::vector<WCHAR> names(24 * (n + 1), 0xEEEE);
  EXPECT_EQ(caps(12, names.data()), n);
  for (INT32 i = 0; i < n; ++i) EXPECT_EQ(N(&names[24 * i]), wantNames[i]) << i;
  EXPECT_EQ(names[24 * n], 0xEEEE);
  EXPECT_EQ(caps(7), 1);
  // What the device library leaves is still answered here.
  EXPECT_EQ(caps(18), 9999);
  EXPECT_EQ(caps(99), -1);

  // Detach frees it and clears every entry.
  DetachLibrary();
  EXPECT_EQ(DeviceLibraryModule(), nullptr);
  for (int i = 0; i < kDeviceEntryCount; ++i) EXPECT_EQ(DeviceLibraryEntry(DeviceEntryId(i)), nullptr);
}

TEST(DeviceLibrary, MissingLibraryKeepsTheOwnAnswers) {
  KitFolder kit{fs::path()};
  EXPECT_EQ(DeviceLibraryModule(), nullptr);
  for (int i = 0; i < kDeviceEntryCount; ++i) EXPECT_EQ(DeviceLibraryEntry(DeviceEntryId(i)), nullptr);
  Caps caps;
  EXPECT_EQ(caps(6), -1);
  EXPECT_EQ(caps(12), -1);
  EXPECT_EQ(caps(7), 1);
  EXPECT_EQ(caps(18), 9999);
}

TEST(DeviceLibrary, EachMissingNameStaysNullOnItsOwn) {
  KitFolder kit{fs::path(ZEMRA_PARTIAL_DEVICE_LIB)};
  ASSERT_NE(DeviceLibraryModule(), nullptr);
  for (int i = 0; i < kDeviceEntryCount; ++i) {
    if (i == kDDProc_DeviceCapabilities)
      EXPECT_NE(DeviceLibraryEntry(DeviceEntryId(i)), nullptr);
    else
      EXPECT_EQ(DeviceLibraryEntry(DeviceEntryId(i)), nullptr) << kDeviceEntryNames[i];
  }
  Caps caps;
  EXPECT_EQ(caps(18), 77);  // its answer wins
  EXPECT_EQ(caps(6), -1);   // not answered: the own answer
  EXPECT_EQ(caps(7), 1);
}

}  // namespace
