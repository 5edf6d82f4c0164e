#include "device_caps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/text.h"
#include "model_table.h"
#include "plat/spooler.h"
#include "store/temp_store.h"
#include "device_model_fixture.h"

namespace {

std::vector<WORD> Bins(const DeviceModel& m, INT32* count) {
  std::vector<WORD> bins(16);
  EXPECT_TRUE(DDProc_DeviceCapabilities(&m.mt, m.list.data(), nullptr, &m.area, 6, bins.data(), count));
  bins.resize(*count);
  return bins;
}

TEST(DeviceCapabilities, BinsFollowTheInstalledTrays) {
  DeviceModel m;
  m.AddTray("InTray1", 1, u"Tray 1");
  m.AddTray("InTray2", 2, u"Tray 2");
  m.AddTray("InTray3", 3, u"Tray 3");
  m.AddTray("InTray4", 4, u"A tray with a very long display name");
  m.AddOption("OpInTray2", {"DisOpInTray2", "EnaOpInTray2"}, 1);
  m.AddOption("OpInTray3", {"DisOpInTray3", "EnaOpInTray3"}, 0);
  m.AddOption("opintray4", {"DisOpInTray4", "enaopintray4"}, 1);
  m.Finish();
  INT32 count = -1;
  EXPECT_EQ(Bins(m, &count), (std::vector<WORD>{1, 2, 4}));
  // Without a buffer only the count.
  count = -1;
  EXPECT_TRUE(DDProc_DeviceCapabilities(&m.mt, m.list.data(), nullptr, &m.area, 6, nullptr, &count));
  EXPECT_EQ(count, 3);
  std::vector<WCHAR> names(3 * 24, u'#');
  EXPECT_TRUE(DDProc_DeviceCapabilities(&m.mt, m.list.data(), nullptr, &m.area, 12, names.data(), &count));
  EXPECT_EQ(std::u16string(&names[0]), u"Tray 1");
  EXPECT_EQ(std::u16string(&names[48]), u"A tray with a very long");
  EXPECT_EQ(std::u16string(&names[48]).size(), 23u);

  // A selection outside the option list counts as not installed.
  m.area.DevOptionSel[0] = 7;
  EXPECT_EQ(Bins(m, &count), (std::vector<WORD>{1, 4}));
}

TEST(DeviceCapabilities, DuplexStapleAndOthers) {
  struct {
    const char* unit;  // selected OpOutTrayUnit option, null: no such option
    INT32 staple;
  } cases[] = {{"OpOutTrayUnit2", 1}, {"DisOpOutTrayUnit", 0}, {nullptr, 0}};
  for (auto& c : cases) {
    DeviceModel m;
    m.AddOption("OpHDD", {"DisOpHDD", "EnaOpHDD"}, 1);
    if (c.unit) m.AddOption("OpOutTrayUnit", {c.unit}, 0);
    m.Finish();
    INT32 count = -1;
    EXPECT_TRUE(DDProc_DeviceCapabilities(&m.mt, m.list.data(), nullptr, &m.area, 30, nullptr, &count));
    EXPECT_EQ(count, c.staple) << (c.unit ? c.unit : "none");
    count = -1;
    EXPECT_TRUE(DDProc_DeviceCapabilities(&m.mt, m.list.data(), nullptr, &m.area, 7, nullptr, &count));
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(DDProc_DeviceCapabilities(&m.mt, m.list.data(), nullptr, &m.area, 18, nullptr, &count));
  }
  // An empty option list has no output unit: no stapling.
  DeviceModel empty;
  empty.Finish();
  INT32 count = 5;
  EXPECT_TRUE(DDProc_DeviceCapabilities(&empty.mt, empty.list.data(), nullptr, &empty.area, 30, nullptr, &count));
  EXPECT_EQ(count, 0);
}

TEST(DeviceCapabilities, ViewOptionsFromTheSelections) {
  DeviceModel m;
  m.AddOption("OpBody", {"OpBodyMFP", "OpBodyPrinter"}, 1);
  m.AddOption("OpInTrayUnit", {"DisOpInTrayUnit", "OpInTrayUnit1", "OpInTrayUnit2"}, 2);
  m.AddOption("OpOutTrayUnit", {"DisOpOutTrayUnit", "OpOutTrayUnit4"}, 1);
  m.AddOption("OpHDD", {"DisOpHDD", "EnaOpHDD"}, 0);
  m.AddOption("OpSaddleKit", {"DisSaddleKit", "SaddleKit1"}, 1);
  m.Finish();
  ViewOptions v;
  ReadViewOptions(m.list.data(), &m.area, &v);
  EXPECT_EQ(v.bPrinterOnly, 1);
  EXPECT_EQ(v.nInTrayUnit, 2);
  EXPECT_EQ(v.nOutTrayUnit, 4);
  EXPECT_EQ(v.bHardDisk, 0);
  EXPECT_EQ(v.bSaddleKit, 1);
  EXPECT_EQ(v.bFaxKit, 0);
}

TEST(PrinterAddress, ManualAddressNeedsRoomForItsTerminator) {
  DevOptionArea area{};
  area.CustomAcquisition = 2;
  const std::u16string addr = u"192.168.100.200";  // 15 characters
  std::memcpy(area.IPAddress, addr.data(), addr.size() * 2);
  char buf[32];
  DWORD needed = 0;
  EXPECT_FALSE(DDProc_GetPrinterIPAddress(u"any", &area, buf, 15, &needed));
  EXPECT_EQ(needed, 16u);
  EXPECT_TRUE(DDProc_GetPrinterIPAddress(u"any", &area, buf, 16, &needed));
  EXPECT_STREQ(buf, "192.168.100.200");
  area.IPAddress[0] = 0;
  EXPECT_FALSE(DDProc_GetPrinterIPAddress(u"any", &area, buf, 32, &needed));
  EXPECT_FALSE(DDProc_GetPrinterIPAddress(u"any", nullptr, buf, 32, &needed));
}

TEST(PrinterAddress, FromThePrinterPort) {
  plat::testing::TempStore store;
  DRIVER_INFO_3W di{};
  di.cVersion = 3;
  std::u16string driver = u"ORVENTA Sample Color PS", path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
  di.pName = driver.data();
  di.pDriverPath = path.data();
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
  struct {
    std::u16string printer, port;
    const char* address;
  } cases[] = {{u"Office", u"IP_192.0.2.10", "192.0.2.10"}, {u"Usb", u"USB001", nullptr}};
  for (auto& c : cases) {
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = c.printer.data();
    pi.pDriverName = driver.data();
    pi.pPortName = c.port.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    DevOptionArea area{};  // address mode 0: from the port
    char buf[64] = {};
    DWORD needed = 0;
    EXPECT_EQ(DDProc_GetPrinterIPAddress(c.printer.c_str(), &area, buf, sizeof buf, &needed) != 0,
              c.address != nullptr);
    if (c.address) {
      EXPECT_STREQ(buf, c.address);
    }
  }
}

}  // namespace
