// The fax kit's device settings in printer data: the two chunks read back
// byte for byte, short and damaged chunks, absent values and failed writes.
#include "fax/dev_settings_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dproc.h"
#include "model/device_options.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "store/temp_store.h"

// The byte offsets and lengths used below belong to the fax kit's structures, so a build with
// another layout stops here.
static_assert(sizeof(OEMDEV) == 7640, "built as the fax kit");

namespace {

using Bytes = std::vector<BYTE>;

// The values run from 1 to 251 and are never 0, so pattern bytes can't be mistaken for the zero
// fill. With seed 1 the first two are 2 and 9. The pattern repeats after 251 bytes, which does not
// divide 1024, so the two chunks of a record differ.
Bytes Pattern(size_t n, int seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = BYTE((i * 7 + size_t(seed)) % 251 + 1);
  return b;
}

// Gives each test a printer "Desk" with a full-access handle. The library is attached once for the
// suite, because the default option area is completed at load.
class FaxDevSettings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AttachLibrary((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/").c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }

  void SetUp() override {
    // Adding a driver or a printer takes administrator rights, so this comes first.
    plat::settings::SetAdministrator(true);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = const_cast<LPWSTR>(u"Test Fax");
    std::u16string path = std::u16string(ZEMRA_PACKAGE_DIR_U16);
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string name = u"Desk", port = u"IP_192.0.2.10";
    pi.pPrinterName = name.data();
    pi.pDriverName = const_cast<LPWSTR>(u"Test Fax");
    pi.pPortName = port.data();
    printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer_, nullptr);
    // The handle from AddPrinterW is replaced by one opened with a stated access, the same way the
    // failing-write test gets its weaker handle.
    ClosePrinter(printer_);
    printer_ = Open(PRINTER_ALL_ACCESS);
    ASSERT_NE(printer_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when there may be no handle.
    if (printer_) ClosePrinter(printer_);
  }
  static HANDLE Open(DWORD access) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW pd{nullptr, nullptr, access};
    return OpenPrinterW(const_cast<LPWSTR>(u"Desk"), &h, &pd) ? h : nullptr;
  }
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  void Store(const char16_t* name, const Bytes& b) {
    ASSERT_EQ(SetPrinterDataW(printer_, name, REG_BINARY, b.data(), DWORD(b.size())), DWORD(ERROR_SUCCESS));
  }
  Bytes Stored(const char16_t* name) {
    DWORD type = 0, size = 0;
    // The first call passes no buffer and just learns the size. For an absent value the size stays
    // 0 and the result is empty, which the failed-write test relies on.
    GetPrinterDataW(printer_, name, &type, nullptr, 0, &size);
    Bytes b(size);
    if (size) GetPrinterDataW(printer_, name, &type, b.data(), size, &size);
    return b;
  }

  // As a member it exists before SetUp runs and outlives the ClosePrinter in TearDown.
  plat::testing::TempStore store_;
  HANDLE printer_ = nullptr;
};

TEST_F(FaxDevSettings, TheRecordRoundTripsThroughItsTwoChunks) {
  const Bytes record = Pattern(sizeof(DevSettings), 3);
  DevSettings in;
  std::memcpy(&in, record.data(), sizeof in);
  ASSERT_EQ(WritePrivateDevSettings(printer_, &in), kDevStoreOk);
  EXPECT_EQ(Stored(u"Private DevMode01"), Bytes(record.begin(), record.begin() + 1024));
  EXPECT_EQ(Stored(u"Private DevMode02"), Bytes(record.begin() + 1024, record.end()));

  DevSettings out;
  // 99 is no expected status, so a call that left it untouched would be noticed.
  DWORD status = 99;
  ASSERT_EQ(ReadPrivateDevSettings(printer_, &out, &status), kDevStoreOk);
  EXPECT_EQ(status, DWORD(ERROR_SUCCESS));
  EXPECT_EQ(std::memcmp(&out, record.data(), sizeof out), 0);

  DevOptionArea area;
  ASSERT_EQ(ReadDeviceOptionArea(printer_, &area), kDevStoreOk);
  // The area crosses the chunk border: 892 of its 976 bytes lie in the first chunk and 84 in the
  // second.
  EXPECT_EQ(std::memcmp(&area, record.data() + 132, sizeof area), 0) << "bytes 132 to 1107 of the record";
}

// Chunks of other lengths, or missing: -1 leaves the value absent.
TEST_F(FaxDevSettings, ShortDamagedAndMissingChunks) {
  // In the last case the first chunk leaves 1252 - 1000 = 252 bytes of room, and 300 do not fit.
  // In the first case 1228 bytes are filled and the last 24 stay zero.
  const struct Case {
    int first, second;
    DWORD result, status;
  } cases[] = {
      {1000, 228, kDevStoreOk, ERROR_SUCCESS},     // short: the second follows it directly
      {1024, 100, kDevStoreOk, ERROR_SUCCESS},     // short tail: the rest stays zero
      {0, 0, kDevStoreOk, ERROR_SUCCESS},
      {1024, -1, kDevStoreReadFailed, ERROR_FILE_NOT_FOUND},
      {-1, 228, kDevStoreReadFailed, ERROR_FILE_NOT_FOUND},
      {1100, 228, kDevStoreReadFailed, ERROR_MORE_DATA},  // longer than a chunk
      {1024, 300, kDevStoreReadFailed, ERROR_MORE_DATA},  // longer than the record's rest
      {1000, 300, kDevStoreReadFailed, ERROR_MORE_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.second));
    // Values of the case before must go, or a length of -1 would find them still stored.
    DeletePrinterDataW(printer_, u"Private DevMode01");
    DeletePrinterDataW(printer_, u"Private DevMode02");
    const Bytes a = Pattern(c.first < 0 ? 0 : size_t(c.first), 1), b = Pattern(c.second < 0 ? 0 : size_t(c.second), 2);
    if (c.first >= 0) Store(u"Private DevMode01", a);
    if (c.second >= 0) Store(u"Private DevMode02", b);
    // The 0xEE fill shows that the zeros in the result come from the read itself.
    Bytes out(sizeof(DevSettings), 0xEE);
    DWORD status = 99;
    EXPECT_EQ(ReadPrivateDevSettings(printer_, reinterpret_cast<DevSettings*>(out.data()), &status), c.result);
    EXPECT_EQ(status, c.status);
    // After a failure the record's content is left unchecked; only the answer and the status
    // count.
    if (c.result != kDevStoreOk) continue;
    Bytes expected(sizeof(DevSettings), 0);
    std::copy(a.begin(), a.end(), expected.begin());
    std::copy(b.begin(), b.end(), expected.begin() + ptrdiff_t(a.size()));
    EXPECT_EQ(out, expected);
  }
}

TEST_F(FaxDevSettings, WithoutStoredSettingsTheOptionAreaIsTheModelDefault) {
  // The model completes the built-in area at load (the sample fax model
  // asks to confirm fax numbers, for one).
  ASSERT_NE(std::memcmp(&g_DefaultDevOption, &static_cast<const DevOptionArea&>(BuiltinDevOptionArea()),
                        sizeof(DevOptionArea)),
            0);
  // One missing chunk is enough for the defaults, even though the other holds a good part of the
  // area.
  for (const char16_t* missing : {u"Private DevMode01", u"Private DevMode02"}) {
    SCOPED_TRACE(std::u16string(missing).size());
    const Bytes record = Pattern(sizeof(DevSettings), 5);
    DevSettings in;
    std::memcpy(&in, record.data(), sizeof in);
    ASSERT_EQ(WritePrivateDevSettings(printer_, &in), kDevStoreOk);
    DeletePrinterDataW(printer_, missing);
    DevOptionArea area;
    std::memset(&area, 0xEE, sizeof area);
    ASSERT_EQ(ReadDeviceOptionArea(printer_, &area), kDevStoreOk);
    EXPECT_EQ(std::memcmp(&area, &g_DefaultDevOption, sizeof area), 0);
  }
  // A damaged value is an error, not the defaults.
  Store(u"Private DevMode01", Pattern(2000, 1));
  DevOptionArea area;
  // The second value is still absent from the loop above, but the first read fails with its own
  // error before that is noticed, so the defaults are not used.
  EXPECT_EQ(ReadDeviceOptionArea(printer_, &area), kDevStoreReadFailed);
}

TEST_F(FaxDevSettings, AFailedWriteIsReported) {
  // A handle with use access may read printer data but not set it.
  HANDLE user = Open(PRINTER_ACCESS_USE);
  ASSERT_NE(user, nullptr);
  DevSettings in{};
  EXPECT_EQ(WritePrivateDevSettings(user, &in), kDevStoreWriteFailed);
  ClosePrinter(user);
  EXPECT_TRUE(Stored(u"Private DevMode01").empty());
  DWORD status = 0;
  EXPECT_EQ(ReadPrivateDevSettings(nullptr, &in, &status), kDevStoreReadFailed);
  EXPECT_NE(status, DWORD(ERROR_SUCCESS));
}

}  // namespace
