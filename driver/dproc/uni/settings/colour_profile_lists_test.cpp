// The per-user colour-profile lists: what a read hands back for a missing,
// shorter or damaged stored list, and that a write leaves nothing readable
// past its own count.
#include "settings/colour_profile_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/vendor_name.h"
#include "core/text.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "store/temp_store.h"

namespace {

constexpr char16_t kDriver[] = u"ORVENTA Sample Color PS";
constexpr char16_t kKey[] = u"Software\\ORVENTA\\ORVENTA Sample Color PS\\Office\\Printer Resident\\";

class ColourProfileLists : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    ResetVendorName();
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = const_cast<LPWSTR>(kDriver);
    std::u16string path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string name = u"Office", port = u"LPT1:";
    pi.pPrinterName = name.data();
    pi.pDriverName = const_cast<LPWSTR>(kDriver);
    pi.pPortName = port.data();
    printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer, nullptr);
  }
  void TearDown() override { ClosePrinter(printer); }

  // A record whose download name is NAME.
  static void Record(BYTE* at, const char16_t* name) {
    std::memset(at, 0, kColourProfileRecordBytes);
    std::memcpy(at + 82, name, std::char_traits<char16_t>::length(name) * 2);
  }
  static std::u16string DownloadName(const BYTE* list, UINT32 n) {
    return reinterpret_cast<const char16_t*>(list + n * kColourProfileRecordBytes + 82);
  }
  void SetCount(const char16_t* subkey, const char16_t* value, DWORD count) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::u16string(kKey) + subkey).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(k, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4), ERROR_SUCCESS);
    RegCloseKey(k);
  }

  plat::testing::TempStore store;
  HANDLE printer = nullptr;
};

TEST_F(ColourProfileLists, AMissingListIsAZeroedBufferAndKeepsTheCallersCount) {
  BYTE* list = nullptr;
  UINT32 count = 7;
  EXPECT_NE(ReadSimulationProfiles(printer, &list, &count), 0u);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(count, 7u);
  for (DWORD i = 0; i < kColourProfileListBytes; ++i) ASSERT_EQ(list[i], 0) << i;
  LocalFree(list);
}

// Two records written over five: the list reads as two, each kind in its
// own key.
TEST_F(ColourProfileLists, AShorterWriteReadsBackAsItsOwnCount) {
  BYTE five[5 * kColourProfileRecordBytes];
  const char16_t* names[] = {u"a.icc", u"b.icc", u"c.icc", u"d.icc", u"e.icc"};
  for (int i = 0; i < 5; ++i) Record(five + i * kColourProfileRecordBytes, names[i]);
  ASSERT_EQ(WriteRGBSourceProfiles(printer, five, 5), 0u);
  ASSERT_EQ(WriteRGBSourceProfiles(printer, five + 3 * kColourProfileRecordBytes, 2), 0u);
  ASSERT_EQ(WriteDestinationProfiles(printer, five, 1), 0u);
  BYTE* list = nullptr;
  UINT32 count = 0;
  ASSERT_EQ(ReadRGBSourceProfiles(printer, &list, &count), 0u);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(DownloadName(list, 0), u"d.icc");
  EXPECT_EQ(DownloadName(list, 1), u"e.icc");
  EXPECT_EQ(DownloadName(list, 2), u"");  // the stale third value is not read
  LocalFree(list);
  ASSERT_EQ(ReadDestinationProfiles(printer, &list, &count), 0u);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(DownloadName(list, 0), u"a.icc");
  LocalFree(list);
}

// A stored count past the 12 records of the buffer reads nothing and says
// the list is damaged; the caller's count stays.
TEST_F(ColourProfileLists, ACountPastTheBufferIsDamage) {
  BYTE one[kColourProfileRecordBytes];
  Record(one, u"a.icc");
  ASSERT_EQ(WriteSimulationProfiles(printer, one, 1), 0u);
  SetCount(u"Simulation Profiles", u"ICCSmNum", 13);
  BYTE* list = nullptr;
  UINT32 count = 0;
  EXPECT_EQ(ReadSimulationProfiles(printer, &list, &count), DWORD(ERROR_INVALID_DATA));
  EXPECT_EQ(count, 0u);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(DownloadName(list, 0), u"");
  LocalFree(list);
}

// Entries that do not read as records: a missing one and one longer than a
// record stay zeroed and reading goes on; a shorter one fills the record as
// far as it goes.
TEST_F(ColourProfileLists, EntriesThatAreNoRecordsReadAsFarAsTheyGo) {
  BYTE three[3 * kColourProfileRecordBytes];
  for (int i = 0; i < 3; ++i) Record(three + i * kColourProfileRecordBytes, u"x.icc");
  ASSERT_EQ(WriteDestinationProfiles(printer, three, 3), 0u);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (std::u16string(kKey) + u"Destination Profiles\\").c_str(), 0,
                          KEY_ALL_ACCESS, &k),
            ERROR_SUCCESS);
  BYTE longer[kColourProfileRecordBytes + 8];
  Record(longer, u"long.icc");
  ASSERT_EQ(RegSetValueExW(k, u"DESTi0", 0, REG_BINARY, longer, sizeof longer), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(k, u"DESTi1"), ERROR_SUCCESS);
  BYTE shorter[100] = {};
  std::memcpy(shorter + 82, u"sh.icc", 12);
  ASSERT_EQ(RegSetValueExW(k, u"DESTi2", 0, REG_BINARY, shorter, sizeof shorter), ERROR_SUCCESS);
  RegCloseKey(k);
  BYTE* list = nullptr;
  UINT32 count = 0;
  ASSERT_EQ(ReadDestinationProfiles(printer, &list, &count), 0u);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(DownloadName(list, 0), u"");
  EXPECT_EQ(DownloadName(list, 1), u"");
  EXPECT_EQ(DownloadName(list, 2), u"sh.icc");
  LocalFree(list);
}

}  // namespace
