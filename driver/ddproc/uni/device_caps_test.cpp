#include "device_caps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/text.h"
#include "device_model_fixture.h"
#include "model/model_table.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "printer_address.h"
#include "store/temp_store.h"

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

namespace {

// A fresh spooler with the sample driver, printers added by port, and the
// registry values that port monitors and the device tree keep.
struct PortFixture : ::testing::Test {
  plat::testing::TempStore store;
  std::u16string driver = u"ORVENTA Sample Color PS";

  // The store puts every setting back (the OS version among them) when it
  // goes.
  void SetUp() override {
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    std::u16string path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
    di.pName = driver.data();
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
  }

  void AddPrinter(std::u16string name, std::u16string port, DWORD attributes = 0) {
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    pi.Attributes = attributes;
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr) << plat::Utf16ToUtf8(port);
    ClosePrinter(h);
  }
  static void SetText(const std::u16string& key, LPCWSTR name, const std::u16string& text) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD((text.size() + 1) * 2));
    RegCloseKey(k);
  }
  // The address the printer's port gives, or "-" for none.
  static std::string Address(LPCWSTR printer) {
    char buf[64];
    std::memset(buf, '#', sizeof buf);
    DWORD length = 0;
    if (!GetPrinterHostAddress(printer, buf, sizeof buf, &length)) return "-";
    EXPECT_EQ(length, std::strlen(buf) + 1);
    return buf;
  }
};

constexpr char16_t kPorts[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Ports\\";
constexpr char16_t kEnum[] = u"SYSTEM\\CurrentControlSet\\Enum\\";

TEST_F(PortFixture, AnAddressThatDoesNotFitIsAFailure) {
  AddPrinter(u"Office", u"IP_192.0.2.10");  // 10 characters: 11 bytes
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  DWORD length = 0;
  SetLastError(0);
  EXPECT_FALSE(GetPrinterHostAddress(u"Office", buf, 10, &length));
  EXPECT_EQ(length, 11u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(buf[0], '#');  // nothing written
  EXPECT_FALSE(GetPrinterHostAddress(u"Office", nullptr, 0, &length));
  EXPECT_EQ(length, 11u);
  EXPECT_TRUE(GetPrinterHostAddress(u"Office", buf, 11, nullptr));
  EXPECT_STREQ(buf, "192.0.2.10");
  // The device library's export answers the same through the port.
  DevOptionArea area{};
  length = 0;
  EXPECT_FALSE(DDProc_GetPrinterIPAddress(u"Office", &area, buf, 10, &length));
  EXPECT_EQ(length, 11u);
  EXPECT_TRUE(DDProc_GetPrinterIPAddress(u"Office", &area, buf, 11, &length));
  EXPECT_FALSE(GetPrinterHostAddress(u"Nobody", buf, sizeof buf, &length));
}

TEST_F(PortFixture, WebServicesPortsFromTheDeviceTree) {
  // A device found at its web-services address.
  AddPrinter(u"Wsd", u"WSD-1");
  SetText(std::u16string(kPorts) + u"WSD-1", u"DeviceID", u"uuid:dev1");
  const std::u16string umb = std::u16string(kEnum) + u"uuid:dev1\\UMB\\";
  SetText(umb + u"a", u"Class", u"Printer");
  SetText(umb + u"a", u"LocationInformation", u"http://198.51.100.1:80/other");
  SetText(umb + u"b", u"Class", u"wsdprintdevice");
  SetText(umb + u"b", u"LocationInformation", u"http://198.51.100.7:5357/0a1b");
  // A device in the device tree only under the IP bus enumerator.
  AddPrinter(u"WsdIp", u"WSD-2");
  SetText(std::u16string(kPorts) + u"WSD-2", u"DeviceID", u"uuid:dev2");
  SetText(std::u16string(kEnum) + u"uuid:dev2\\UMB\\x", u"Class", u"Printer");
  const std::u16string ipBus = std::u16string(kEnum) + u"IPBusEnumRoot\\UMB\\";
  SetText(ipBus + u"2&UUID:DEV2&0", u"LocationInformation", u"http://[2001:db8::5]:80/");
  // A device without its key in the device tree is not looked for further.
  AddPrinter(u"WsdGone", u"WSD-3");
  SetText(std::u16string(kPorts) + u"WSD-3", u"DeviceID", u"uuid:dev3");
  SetText(ipBus + u"1&uuid:dev3&0", u"LocationInformation", u"http://203.0.113.3/");

  EXPECT_EQ(Address(u"Wsd"), "198.51.100.7");
  EXPECT_EQ(Address(u"WsdIp"), "2001:db8::5");
  EXPECT_EQ(Address(u"WsdGone"), "-");
  // Before Windows Vista there is no device tree to ask.
  plat::settings::SetOsVersion(5, 1, 2600);
  EXPECT_EQ(Address(u"Wsd"), "-");
}

TEST_F(PortFixture, MonitorRegistryAndPortNames) {
  const std::u16string monitors = u"System\\CurrentControlSet\\Control\\Print\\Monitors\\";
  AddPrinter(u"Lpr", u"LPR_Q");
  SetText(monitors + u"LPR Port\\Ports\\LPR_Q", u"Server Name", u"lpr.example");
  AddPrinter(u"Dnp", u"DNP_1");
  SetText(monitors + u"Standard TCP/IP Port\\Ports\\DNP_1", u"IPAddress", u"");  // empty: the next one
  SetText(monitors + u"Digital Network Port\\Ports\\DNP_1", u"TCP/IP Address", u"192.0.2.44");
  AddPrinter(u"Ipp", u"http://printhost:631/ipp/print", PRINTER_ATTRIBUTE_NETWORK);
  AddPrinter(u"IppNoPath", u"HTTPS://secure.example", PRINTER_ATTRIBUTE_NETWORK);
  AddPrinter(u"WebPage", u"http://printhost/status", PRINTER_ATTRIBUTE_NETWORK);
  AddPrinter(u"IppLocal", u"http://printhost:631/ipp/print");
  AddPrinter(u"Usb", u"USB001");
  struct {
    const char16_t* printer;
    const char* address;
  } cases[] = {{u"Lpr", "lpr.example"},      {u"Dnp", "192.0.2.44"},     {u"Ipp", "printhost:631"},
               {u"IppNoPath", "secure.example"}, {u"WebPage", "-"},         {u"IppLocal", "-"},
               {u"Usb", "-"}};
  for (const auto& c : cases) EXPECT_EQ(Address(c.printer), c.address) << plat::Utf16ToUtf8(c.printer);
  // A UNC name gives its server for a network printer; on Windows NT 4.0
  // only that form is tried, network printer or not.
  const char16_t* unc = u"\\\\printsrv\\queue";
  char buf[64] = {};
  DWORD length = 0;
  EXPECT_TRUE(GetHostFromNetworkPortName(u"Ipp", unc, buf, sizeof buf, &length));
  EXPECT_STREQ(buf, "printsrv");
  EXPECT_FALSE(GetHostFromNetworkPortName(u"IppLocal", unc, buf, sizeof buf, &length));
  plat::settings::SetOsVersion(4, 0, 1381);
  EXPECT_EQ(Address(u"Ipp"), "-");
  EXPECT_TRUE(GetHostFromNetworkPortName(u"IppLocal", unc, buf, sizeof buf, &length));
  EXPECT_FALSE(GetHostFromNetworkPortName(u"Ipp", u"http://printhost:631/ipp/print", buf, sizeof buf, &length));
}

TEST(PrinterAddressText, HostsFromUrlsAndPortNames) {
  struct {
    const char16_t* url;
    const char16_t* host;  // null: none
  } urls[] = {{u"http://192.0.2.9:5357/abc", u"192.0.2.9"},
              {u"http://[2001:db8::1]:80/x", u"2001:db8::1"},
              {u"https://host.example/", u"host.example"},
              {u"no scheme here", nullptr},
              {u"", nullptr}};
  for (const auto& c : urls) {
    WCHAR host[260] = {};
    EXPECT_EQ(GetHostFromUrl(c.url, host, 260) != 0, c.host != nullptr) << plat::Utf16ToUtf8(c.url);
    if (c.host) {
      EXPECT_EQ(std::u16string(host), c.host);
    }
  }
  WCHAR small[5] = {};
  EXPECT_TRUE(GetHostFromUrl(u"http://abcdefgh/", small, 5));
  EXPECT_EQ(std::u16string(small), u"abcd");

  struct {
    const char16_t* port;
    const char* ipp;
    const char* unc;
  } ports[] = {{u"http://h:631/IPP/x", "h:631", nullptr},
               {u"http://h/printers/x", nullptr, nullptr},
               {u"https://h", "h", nullptr},
               {u"\\\\server\\share", nullptr, "server"},
               {u"\\\\server", nullptr, "server"},
               {u"\\\\", nullptr, nullptr},
               {u"LPT1:", nullptr, nullptr}};
  for (const auto& c : ports) {
    char buf[64] = {};
    DWORD length = 0;
    EXPECT_EQ(GetHostFromIppPortName(c.port, buf, sizeof buf, &length) != 0, c.ipp != nullptr);
    if (c.ipp) {
      EXPECT_STREQ(buf, c.ipp);
    }
    EXPECT_EQ(GetHostFromUncPortName(c.port, buf, sizeof buf, &length) != 0, c.unc != nullptr);
    if (c.unc) {
      EXPECT_STREQ(buf, c.unc);
    }
  }
  EXPECT_EQ(BuildXcvPortName(u"\\\\srv", u"IP_1"), u"\\\\srv\\,XcvPort IP_1");
  EXPECT_EQ(BuildXcvPortName(nullptr, u"IP_1"), u",XcvPort IP_1");
}

}  // namespace
