#include "devtalk/bidi_exports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "base/vendor_name.h"
#include "byte_fields.h"
#include "core/text.h"
#include "device_sim.h"
#include "devtalk/device_link.h"
#include "devtalk/device_talk_pages.h"
#include "model/auth_messages.h"
#include "devtalk/credential_dialogs.h"
#include "devtalk/print_popups.h"
#include "plat/user.h"
#include "dproc.h"
#include "files/cipher.h"
#include "files/credential_store.h"
#include "files/middle_server.h"
#include "plat/printoem.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "settings/device_library.h"
#include "settings/sheet_context.h"
#include "snmpd_agent.h"
#include "store/temp_store.h"
#include "testlib/select_device_option.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using modeltest::TempDir;
using namespace credential_offsets;

// A kit folder with the sample model, the access library and the
// device-dependent library, attached, and one printer of the sample driver
// whose device options point at the simulator by manual address.
class BidiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    for (const auto& e : fs::directory_iterator(ZEMRA_PACKAGE_DIR)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("ZEMRAA_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".WRB")
        fs::copy_file(e.path(), dir.path() / name);
    }
    fs::copy_file(fs::path(ZEMRA_PACKAGE_DIR) / "ZEMRAA_O.DLL", dir.path() / "ZEMRAA_O.DLL");
    // The dialog templates of the credential dialogs.
    fs::copy_file(fs::path(ZEMRA_PACKAGE_DIR) / "ZEMRAA_S.DLL", dir.path() / "ZEMRAA_S.DLL");
    // The kit's device-dependent library and its device-communication library.
    fs::copy_file(fs::path(ZEMRA_PACKAGE_DIR) / "ZEMRAA_D.DLL", dir.path() / "ZEMRAA_D.DLL");
    fs::copy_file(fs::path(ZEMRA_PACKAGE_DIR) / "ZEMRAA_B.DLL", dir.path() / "ZEMRAA_B.DLL");
    AttachLibrary(modeltest::Wide(dir.path().string() + "/").c_str());
    ASSERT_TRUE(IsDeviceServiceLibraryBound());
    ASSERT_NE(DeviceLibraryModule(), nullptr);
    ASSERT_NE(g_pModelTable, nullptr);
    savedMt = *g_pModelTable;
    savedCipher = g_CipherConfig;
    g_CipherConfig = {kCipherDes, 1, 0};

    std::u16string driver = u"ORVENTA Sample Color PS", path = modeltest::Wide(dir.path());
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = driver.data();
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    printer = AddPrinter(name, u"LPT1:", 0);
    ASSERT_NE(printer, nullptr);
    // The administrator trusts the device's own certificate.
    const std::u16string pin = plat::Utf8ToUtf16(sim.fingerprint());
    ASSERT_EQ(SetPrinterDataW(printer, kDeviceCertificateValue, REG_SZ, reinterpret_cast<const BYTE*>(pin.c_str()),
                              DWORD(pin.size() + 1) * 2),
              DWORD(ERROR_SUCCESS));

    area = g_DefaultDevOption;
    area.AutoAcquisition = 0;
    area.CustomAcquisition = 2;
    const std::u16string address = plat::Utf8ToUtf16(sim.address());
    std::memcpy(area.IPAddress, address.data(), address.size() * 2);
  }
  void TearDown() override {
    PVRACom_Delete(block);
    if (printer) ClosePrinter(printer);
    if (g_pModelTable) *g_pModelTable = savedMt;
    g_CipherConfig = savedCipher;
    DetachLibrary();
    plat::settings::ResetAll();
  }

  HANDLE AddPrinter(std::u16string printerName, std::u16string port, DWORD attributes) {
    std::u16string driver = u"ORVENTA Sample Color PS";
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = printerName.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    pi.Attributes = attributes;
    return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  }

  // Stores a password as the settings keep it: enciphered, cut to the
  // field, its full length beside it.
  void StorePassword(size_t at, size_t width, size_t lengthAt, const std::string& text) {
    BYTE buf[160] = {};
    std::memcpy(buf, text.data(), text.size());
    const DWORD n = EncryptPassword(printer, buf, DWORD(width));
    std::memcpy(Bytes() + at, buf, std::min<size_t>(n, width));
    StoreField<INT16>(Bytes(), lengthAt, INT16(n));
  }
  void StoreWide(size_t at, const std::u16string& text) { std::memcpy(Bytes() + at, text.data(), text.size() * 2); }
  void Credentials(BYTE type, const std::u16string& user, const std::string& password,
                   const std::u16string& department = u"", const std::string& departmentPassword = "") {
    Bytes()[kUserType] = type;
    StoreWide(kUserName, user);
    StorePassword(kUserPass, 81, kUserPassLength, password);
    StoreWide(kDepartmentName, department);
    if (!departmentPassword.empty()) StorePassword(kDepartmentPass, 73, kDepartmentPassLength, departmentPassword);
  }
  BYTE* Bytes() { return reinterpret_cast<BYTE*>(&settings); }
  DWORD UpdateFlag() { return ReadUpdateFlag(printer); }

  TempDir dir;
  plat::testing::TempStore store;
  devsim::DeviceSim sim;
  std::u16string name = u"Front Desk";
  HANDLE printer = nullptr;
  DevOptionArea area{};
  OEMDEV settings{};
  DeviceServiceComBlock* block = PVRACom_Create();
  ModelTable savedMt{};
  CipherConfig savedCipher{};
};

// What each login mode sends for the stored credentials: the simulator's
// log shows the user, whether the (right) password came, the department
// and the server number; a case that must not log in reaches no login.
TEST_F(BidiTest, LoginSendsTheStoredCredentialsByMode) {
  // The user is checked by a middle server, departments are counted; the
  // model's switches vary by case.
  DevOptionArea options = g_DefaultDevOption;
  ASSERT_TRUE(SelectDeviceOption(&options, "DevUserAuthentication", "DevUserAuthentic_InterSV"));
  ASSERT_TRUE(SelectDeviceOption(&options, "DevAccountTrack", "DevAccountTrack_Ena"));
  struct Case {
    const char* name;
    int mode;
    BYTE userType;
    bool userAuth, accountTrack, noCredential, serverSwitch;
    bool loginSent, ok;
    std::string user;
    bool passwordOk, noParameters;
    int server;
    std::string department;
  };
  const Case cases[] = {
      {"verify registered user", kLoginVerify, 1, true, false, false, false, true, true, "alice", true, false, 0, ""},
      {"verify with server number", kLoginVerify, 1, true, false, false, true, true, true, "alice", true, false, 4,
       ""},
      {"verify with department", kLoginVerify, 1, true, true, false, false, true, true, "alice", true, false, 0,
       "Sales"},
      {"verify, department only", kLoginVerify, 0, false, true, false, false, true, false, "", false, false, 0,
       "Sales"},
      {"automatic registered user", kLoginAutomatic, 1, true, false, false, false, true, true, "alice", true, false,
       0, ""},
      {"automatic public user", kLoginAutomatic, 0, true, false, false, false, false, false, "", false, false, 0, ""},
      {"automatic, device takes no credentials", kLoginAutomatic, 0, true, true, true, false, true, true, "", false,
       true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings = OEMDEV{};
    Credentials(c.userType, u"alice", "s3cret", u"Sales", "dept-pw");
    StoreField<uint16_t>(Bytes(), kUserServerSetting, 4);
    ModelTable mt = *g_pModelTable;
    mt.bUserAuthentication = c.userAuth;
    mt.bAccountTrackSetting = c.accountTrack;
    mt.bInterimAuthenticSetting = 1;
    mt.bAuthenticationServerSetting = c.serverSwitch;
    sim.capability["noCredential"] = c.noCredential;
    sim.ClearLog();
    DeviceServiceComBlock* b = PVRACom_Create();
    DeviceServiceSession* s = OpenDeviceServiceSession(4.2, b, sim.address().c_str(), printer);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(FetchAuthCapability(b, s));
    EXPECT_EQ(LoginToDevice(c.mode, s, printer, &settings, &options, FALSE, &mt), c.ok);
    PVRA_Cleanup(s);
    PVRACom_Delete(b);
    bool sent = false;
    for (const devsim::LogEntry& e : sim.Log()) {
      if (e.op != "login") continue;
      sent = true;
      EXPECT_EQ(e.user, c.user);
      EXPECT_EQ(e.passwordOk, c.passwordOk);
      EXPECT_EQ(e.request.value("noParameters", false), c.noParameters);
      EXPECT_EQ(e.request.value("server", 0), c.server);
      EXPECT_EQ(e.request.value("department", ""), c.department);
    }
    EXPECT_EQ(sent, c.loginSent);
  }
}

// Print start without automatic acquisition and without the check before
// printing has nothing to ask: no device query at all.
TEST_F(BidiTest, PrintStartWithNothingToAskTalksToNoDevice) {
  CHAR address[64];
  std::memset(address, 'x', sizeof address);
  EXPECT_EQ(Bidi_PrintStart_GetAuthCapability(printer, name.c_str(), block, &area, address, sizeof address), 1u);
  EXPECT_EQ(address[0], 0);
  EXPECT_EQ(Bidi_DocumentEvent_CreateDC(printer, name.c_str(), &area), 1u);
  EXPECT_EQ(Bidi_PrnterEvent_Initialize(printer, name.c_str(), block, &settings, &area), 0u);
  EXPECT_EQ(Bidi_PrintStart_GetEncryptionKey(printer, sim.address().c_str(), block, &settings, &area), 0u);
  EXPECT_TRUE(sim.Log().empty());
}

// With the check before printing on, print start asks the device for its
// capability and reports the address it used; the capability lands in the
// device options, "UpdateFlag" rests at 1 again, and the second ask of the
// same block needs only the configuration and the refresh.
TEST_F(BidiTest, PrintStartCapabilityAndCommunicate) {
  // The device authenticates users.
  ASSERT_TRUE(SelectDeviceOption(&area, "DevUserAuthentication", "DevUserAuthentic_Engin"));
  area.VerifyAuthentic = 1;
  CHAR address[64] = {};
  EXPECT_EQ(Bidi_PrintStart_GetAuthCapability(printer, name.c_str(), block, &area, address, sizeof address), 1u);
  EXPECT_EQ(std::string(address), sim.address());
  EXPECT_EQ(UpdateFlag(), 1u);
  DWORD type = 0;
  EXPECT_EQ(Bidi_PrintStart_IsCommunicate(printer, &area, block, address, &type), 1u);
  EXPECT_EQ(type, 3u);  // "Device"
  EXPECT_EQ(UpdateFlag(), 1u);
  EXPECT_EQ(sim.Ops(), (std::vector<std::string>{"configurationCheck", "accessInit", "authCapability", "accessEnd"}));
  sim.SetSilent(true);
  type = 0;
  // The block holds the answers: no device needed for the second ask.
  EXPECT_EQ(Bidi_PrintStart_IsCommunicate(printer, &area, block, address, &type), 1u);
  EXPECT_EQ(type, 3u);
}

// Verification: a wrong password answers the device's code and detail; the
// right one 0. In driver-account mode the verified user is logged out at
// once and the key comes with the driver user password.
TEST_F(BidiTest, VerifyReportsTheDeviceAndFetchesTheKeyAsTheDriver) {
  // The device authenticates users.
  ASSERT_TRUE(SelectDeviceOption(&area, "DevUserAuthentication", "DevUserAuthentic_Engin"));
  area.AutoAcquisition = 1;
  BYTE stored[76] = {};
  std::memcpy(stored, "drv-pw", 6);
  StoreField<INT16>(stored, 74, INT16(EncryptPassword(printer, stored, 73)));
  ASSERT_EQ(SetPrinterDataW(printer, u"PivotraDrvUserPass", REG_BINARY, stored, sizeof stored), DWORD(ERROR_SUCCESS));

  Credentials(1, u"alice", "wrong");
  CHAR detail[64];
  std::memset(detail, 'x', sizeof detail);
  EXPECT_EQ(Bidi_PrintStart_VerifyAndEncryptKey(printer, sim.address().c_str(), block, &settings, &area, detail,
                                                sizeof detail, 0),
            4u);
  EXPECT_STREQ(detail, "AuthIllegalPassword");
  area.EncryptionKey = 0;

  settings = OEMDEV{};
  Credentials(1, u"alice", "s3cret");
  sim.ClearLog();
  EXPECT_EQ(Bidi_PrintStart_VerifyAndEncryptKey(printer, sim.address().c_str(), block, &settings, &area, detail,
                                                sizeof detail, 0),
            0u);
  EXPECT_STREQ(detail, "");
  EXPECT_EQ(sim.Ops(), (std::vector<std::string>{"accessInit", "login", "logout", "encryptionSettingForDriver",
                                                 "accessEnd"}));
  const auto log = sim.Log();
  EXPECT_TRUE(log[3].passwordOk);
  EXPECT_EQ(area.EncryptionKey, 1);  // "UserDefined"
  BYTE key[74] = {};
  std::memcpy(key, area.EncryptedKey, sizeof key);
  ASSERT_GT(area.EncryptedKeyLength, 0);
  DecryptPassword(printer, key, DWORD(area.EncryptedKeyLength), 73);
  EXPECT_STREQ(reinterpret_cast<char*>(key), "0123456789ABCDEFGHIJ");
}

// Without the driver account the key is fetched after the automatic login.
TEST_F(BidiTest, KeyAfterAutomaticLogin) {
  // The device authenticates users.
  ASSERT_TRUE(SelectDeviceOption(&area, "DevUserAuthentication", "DevUserAuthentic_Engin"));
  g_pModelTable->bPVRADriverUserPassword = 0;
  area.AutoAcquisition = 1;
  Credentials(1, u"alice", "s3cret");
  EXPECT_EQ(Bidi_PrintStart_GetEncryptionKey(printer, sim.address().c_str(), block, &settings, &area), 1u);
  EXPECT_EQ(sim.Ops(), (std::vector<std::string>{"configurationCheck", "accessInit", "authCapability", "login",
                                                 "encryptionSetting", "logout", "accessEnd"}));
  EXPECT_EQ(area.EncryptionKey, 1);
}

// The printer event: with the device there it asks the capability and, in
// driver-account mode, the key with the driver form; a device that cannot
// be reached is code 15.
TEST_F(BidiTest, PrinterEventInitialize) {
  area.AutoAcquisition = 1;
  sim.driverPassword = "";
  EXPECT_EQ(Bidi_PrnterEvent_Initialize(printer, name.c_str(), block, &settings, &area), 0u);
  EXPECT_EQ(sim.Ops(), (std::vector<std::string>{"configurationCheck", "accessInit", "authCapability",
                                                 "encryptionSettingForDriver", "accessEnd"}));
  EXPECT_EQ(area.EncryptionKey, 1);

  {
    devsim::DeviceSim gone;
    const std::u16string address = plat::Utf8ToUtf16(gone.address());
    std::memset(area.IPAddress, 0, sizeof area.IPAddress);
    std::memcpy(area.IPAddress, address.data(), address.size() * 2);
  }
  DeviceServiceComBlock* fresh = PVRACom_Create();
  EXPECT_EQ(Bidi_PrnterEvent_Initialize(printer, name.c_str(), fresh, &settings, &area), 15u);
  PVRACom_Delete(fresh);
}

// The address query: the manual address, the codes of what is missing, and
// a printer on a USB printing port (found in the device tree) by its state.
TEST_F(BidiTest, AddressQueryCodes) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                            u"SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\Orventa\\7&1\\Device Parameters", 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char16_t port[] = u"USB001";
  ASSERT_EQ(RegSetValueExW(key, u"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(port), sizeof port),
            ERROR_SUCCESS);
  RegCloseKey(key);
  HANDLE noBidi = AddPrinter(u"Usb Plain", u"usb001", 0);
  HANDLE offline = AddPrinter(u"Usb Offline", u"USB001", PRINTER_ATTRIBUTE_ENABLE_BIDI | PRINTER_ATTRIBUTE_WORK_OFFLINE);
  HANDLE ready = AddPrinter(u"Usb Ready", u"USB001", PRINTER_ATTRIBUTE_ENABLE_BIDI);
  ASSERT_TRUE(noBidi && offline && ready);
  DevOptionArea portArea = area;
  portArea.CustomAcquisition = 0;
  struct Case {
    const char* name;
    BOOL usb;
    HMODULE library;
    const char16_t* printer;
    const DevOptionArea* area;
    int code;
    DWORD onUsb;
    std::string address;
  };
  HMODULE dd = DeviceLibraryModule();
  const Case cases[] = {
      {"manual address", FALSE, dd, u"Front Desk", &area, kAddressFound, 0, sim.address()},
      {"no library", FALSE, nullptr, u"Front Desk", &area, kAddressArgumentMissing, 7, ""},
      {"unknown printer", FALSE, dd, u"Nowhere", &area, kAddressPrinterNotOpened, 7, ""},
      {"local port", TRUE, dd, u"Front Desk", &portArea, kAddressNone, 7, ""},
      {"usb not allowed", FALSE, dd, u"Usb Ready", &portArea, kAddressNone, 7, ""},
      {"usb without bidi", TRUE, dd, u"Usb Plain", &portArea, kAddressUsbNoBidi, 7, ""},
      {"usb offline", TRUE, dd, u"Usb Offline", &portArea, kAddressUsbOffline, 7, ""},
      {"usb ready", TRUE, dd, u"Usb Ready", &portArea, kAddressFound, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD onUsb = 7;
    CHAR address[64];
    std::memset(address, c.code == kAddressFound ? 'x' : 0, sizeof address);
    EXPECT_EQ(QueryPrinterIPAddress(c.usb, c.library, c.printer, c.area, &onUsb, address), c.code);
    EXPECT_EQ(onUsb, c.onUsb);
    EXPECT_EQ(std::string(address, strnlen(address, sizeof address)), c.address);
  }
  plat::settings::SetOsVersion(5, 1, 2600);
  DWORD onUsb = 7;
  EXPECT_EQ(QueryPrinterIPAddress(TRUE, dd, u"Usb Ready", &portArea, &onUsb, nullptr), kAddressNone);
  for (HANDLE h : {noBidi, offline, ready}) ClosePrinter(h);
}

}  // namespace

namespace {

// The sheet exports: the address kept in the sheet, the lists fetched with
// the sheet's driver user password in driver-account mode (a wrong one
// leaves the list invalid), and the device sheet's key.
TEST_F(BidiTest, SheetInitFetchesTheListsAndTheKey) {
  std::vector<BYTE> ui(sheet::kUiStateBytes, 0);
  SheetDeviceTalk* talk = SheetDeviceTalkOf(ui.data());
  std::vector<uint8_t> headerFooter(kDevsvcHeaderFooterBytes, 0x5A);
  sim.blocks["permanentSetting"] = headerFooter;
  reinterpret_cast<BYTE*>(&settings)[2989] = 1;  // headers and footers on
  struct Case {
    const char16_t* password;
    UINT32 valid;
  };
  for (const Case& c : {Case{u"drv-pw", 1}, Case{u"nope", 0}}) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.password));
    std::memset(talk->szDriverUserPassword, 0, sizeof talk->szDriverUserPassword);
    std::memcpy(talk->szDriverUserPassword, c.password, std::char_traits<char16_t>::length(c.password) * 2);
    std::fill(ui.begin() + sheet::kUiDeviceHeaderFooter,
              ui.begin() + sheet::kUiDeviceHeaderFooter + kDevsvcHeaderFooterBytes, 0);
    EXPECT_EQ(Bidi_DocumentPropertySheets_Init(printer, name.c_str(), block, &area, ui.data(), &settings), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ui.data() + sheet::kUiPrinterAddress)), sim.address());
    EXPECT_EQ(LoadField<UINT32>(ui.data(), sheet::kUiDeviceHeaderFooterValid), c.valid);
    EXPECT_EQ(ui[sheet::kUiDeviceHeaderFooter + 100], c.valid ? 0x5A : 0);
    EXPECT_EQ(ui[sheet::kUiDeviceHeaderFooter + kDevsvcHeaderFooterBytes], 0);  // nothing past the list
    EXPECT_EQ(talk->bCredentialsLoaded, 1u);
  }
  BOOL optionsChanged = 0, traysChanged = 7, keyFetched = 0;
  std::memcpy(talk->szDriverUserPassword, u"drv-pw\0", 14);
  EXPECT_EQ(Bidi_DevicePropertySheets_Init(printer, name.c_str(), block, &area, ui.data(), &settings,
                                           &optionsChanged, &traysChanged, &keyFetched),
            0u);
  EXPECT_EQ(optionsChanged, 1);
  EXPECT_EQ(keyFetched, 1);
  EXPECT_EQ(area.EncryptionKey, 1);
  // A sheet whose printer cannot be found answers the address query's code.
  EXPECT_EQ(Bidi_DocumentPropertySheets_Init(printer, u"Nowhere", block, &area, ui.data(), &settings),
            DWORD(kAddressPrinterNotOpened));
  EXPECT_EQ(ui[sheet::kUiPrinterAddress], 0);
}

}  // namespace

namespace {

// The login results as texts: the code first, then the detail name without
// case, else the general text.
TEST_F(BidiTest, AuthResultMessages) {
  struct Case {
    INT32 code;
    const char* detail;
    std::u16string text;
  };
  const Case cases[] = {
      {0, "AuthIllegalPassword", u"The user was verified."},
      {3, "authillegalaccount", u"The user name is not registered on the printer."},
      {4, "AuthIllegalPassword", u"The password is not correct."},
      {3, "SomethingElse", u"The user could not be verified."},
      {1, nullptr, u"The printer could not verify the user."},
  };
  for (const Case& c : cases) {
    const WCHAR* text = GetAuthResultMessage(c.code, c.detail);
    EXPECT_EQ(std::u16string(text ? text : u""), c.text) << c.code;
  }
  EXPECT_EQ(std::u16string(GetAuthMessageText(8)), u"Information");
  EXPECT_EQ(GetAuthMessageText(9), nullptr);
}

// The device's abbreviated-dial fax entries, asked a page of a hundred at a
// time: 250 entries of which 125 are faxes (in capitals too; "Fax2" is not
// one) come in three pages; a capacity stops the walk where it is reached;
// a page of no entries ends it with what was found; a refused login says
// so and gives nothing.
TEST_F(BidiTest, DeviceAbbreviatedFaxNumbers) {
  // The device authenticates users.
  ASSERT_TRUE(SelectDeviceOption(&area, "DevUserAuthentication", "DevUserAuthentic_Engin"));
  Credentials(1, u"alice", "s3cret");
  sim.abbrTotal = 250;
  for (int first = 1; first <= 250; first += 100) {
    std::vector<uint8_t> page(kDevsvcAbbrBytes, 0);
    const int n = std::min(100, 251 - first);
    StoreField<int16_t>(page.data(), 0, int16_t(n));
    for (int i = 0; i < n; ++i) {
      uint8_t* e = page.data() + 4 + size_t(i) * kAbbrEntryBytes;
      const int number = first + i;
      StoreField<int16_t>(e, 0, int16_t(number));
      // Every second entry is a fax; of the others a few are "Fax2".
      const char* type = number % 2 == 0 ? (number % 10 == 0 ? "FAX" : "Fax") : number % 5 == 0 ? "Fax2" : "Mail";
      std::memcpy(e + kAbbrEntryType, type, std::strlen(type));
    }
    sim.blocks["abbr:" + std::to_string(first)] = page;
  }
  std::vector<std::vector<BYTE>> entries;
  ASSERT_TRUE(FetchDeviceFaxAbbrEntries(nullptr, printer, &settings, &area, 200, &entries));
  ASSERT_EQ(entries.size(), 125u);
  EXPECT_EQ(LoadField<int16_t>(entries[0].data(), 0), 2);
  EXPECT_EQ(LoadField<int16_t>(entries[124].data(), 0), 250);
  std::vector<int> firsts;
  for (const auto& e : sim.Log())
    if (e.op == "abbr") firsts.push_back(e.request.value("first", 0));
  EXPECT_EQ(firsts, (std::vector<int>{1, 101, 201}));

  sim.ClearLog();
  ASSERT_TRUE(FetchDeviceFaxAbbrEntries(nullptr, printer, &settings, &area, 5, &entries));
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(LoadField<int16_t>(entries[4].data(), 0), 10);
  int pages = 0;
  for (const auto& e : sim.Log()) pages += e.op == "abbr";
  EXPECT_EQ(pages, 1) << "the walk stops within the first page";

  std::vector<uint8_t> empty(kDevsvcAbbrBytes, 0);
  sim.blocks["abbr:101"] = empty;
  ASSERT_TRUE(FetchDeviceFaxAbbrEntries(nullptr, printer, &settings, &area, 0, &entries));
  EXPECT_EQ(entries.size(), 50u) << "a page of no entries ends the walk";

  plat::ui::ClearMessageBoxes();
  settings = OEMDEV{};
  Credentials(1, u"alice", "wrong");
  EXPECT_FALSE(FetchDeviceFaxAbbrEntries(nullptr, printer, &settings, &area, 0, &entries));
  EXPECT_TRUE(entries.empty());
  ASSERT_EQ(plat::ui::MessageBoxes().size(), 1u);
}

// Verify: 0 without an address, the device's code and detail otherwise;
// "UpdateFlag" is back at 1 after a completed login.
TEST_F(BidiTest, VerifyUserOnDevice) {
  // The device authenticates users.
  ASSERT_TRUE(SelectDeviceOption(&area, "DevUserAuthentication", "DevUserAuthentic_Engin"));
  Credentials(1, u"alice", "wrong");
  CHAR detail[260];
  DevOptionArea nowhere = area;
  nowhere.CustomAcquisition = 0;  // the port LPT1: has no address
  EXPECT_EQ(VerifyUserOnDevice(nullptr, printer, block, &nowhere, &settings, detail, sizeof detail, FALSE), 0u);
  EXPECT_TRUE(sim.Log().empty());
  EXPECT_EQ(VerifyUserOnDevice(nullptr, printer, block, &area, &settings, detail, sizeof detail, FALSE), 4u);
  EXPECT_STREQ(detail, "AuthIllegalPassword");
  settings = OEMDEV{};
  Credentials(1, u"alice", "s3cret");
  EXPECT_EQ(VerifyUserOnDevice(nullptr, printer, block, &area, &settings, detail, sizeof detail, FALSE), 0u);
  EXPECT_STREQ(detail, "");
  EXPECT_EQ(UpdateFlag(), 1u);
}

// The list fetches tell the user why they failed: a wrong driver user
// password (a warning for the copy-protect list, information for the
// header and footer list), and nothing for the overlay list of a device
// that cannot be reached.
TEST_F(BidiTest, FetchesShowWhyTheyFailed) {
  std::vector<BYTE> ui(sheet::kUiStateBytes, 0);
  SheetDeviceTalk* talk = SheetDeviceTalkOf(ui.data());
  std::memcpy(talk->szDriverUserPassword, u"nope", 8);
  plat::ui::ClearMessageBoxes();
  BYTE copyProtect[kDevsvcCopyProtectBytes];
  EXPECT_FALSE(FetchDeviceCopyProtectList(nullptr, printer, block, &area, &settings, ui.data(), copyProtect));
  EXPECT_FALSE(FetchDeviceHeaderFooterList(nullptr, printer, block, &area, &settings, ui.data()));
  auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"The driver user password is not correct.");
  EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONWARNING));
  EXPECT_EQ(boxes[1].type & MB_ICONMASK, UINT(MB_ICONINFORMATION));
  EXPECT_EQ(LoadField<UINT32>(ui.data(), sheet::kUiDeviceHeaderFooterValid), 0u);

  std::memcpy(talk->szDriverUserPassword, u"drv-pw", 12);
  EXPECT_TRUE(FetchDeviceHeaderFooterList(nullptr, printer, block, &area, &settings, ui.data()));
  EXPECT_EQ(LoadField<UINT32>(ui.data(), sheet::kUiDeviceHeaderFooterValid), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ui.data() + sheet::kUiPrinterAddress)), sim.address());

  plat::ui::ClearMessageBoxes();
  DeviceServiceComBlock* fresh = PVRACom_Create();
  {
    devsim::DeviceSim gone;
    const std::u16string address = plat::Utf8ToUtf16(gone.address());
    std::memset(area.IPAddress, 0, sizeof area.IPAddress);
    std::memcpy(area.IPAddress, address.data(), address.size() * 2);
  }
  // A device that cannot be reached says so, even where a plain failure
  // shows nothing.
  EXPECT_FALSE(FetchDeviceOverlayList(nullptr, printer, fresh, &area, &settings, ui.data()));
  EXPECT_FALSE(FetchDeviceOverlayListNotify(nullptr, printer, fresh, &area, &settings, ui.data()));
  PVRACom_Delete(fresh);
  ASSERT_EQ(plat::ui::MessageBoxes().size(), 2u);
  for (const auto& box : plat::ui::MessageBoxes()) {
    EXPECT_EQ(box.text, u"The printer could not be reached.");
    EXPECT_EQ(box.type & MB_ICONMASK, UINT(MB_ICONWARNING));
  }
}

// Verify in the user authentication popup: the entries are tried on the
// device, the result shown, and the dialog stays open until OK.

TEST_F(BidiTest, UserAuthenticationPopupVerify) {
  // The device authenticates users.
  ASSERT_TRUE(SelectDeviceOption(&area, "DevUserAuthentication", "DevUserAuthentic_Engin"));
  int verified = 0;
  std::vector<std::u16string> shown;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind == plat::ui::ModalKind::MessageBox) {
      shown.push_back(m.text);
      return;
    }
    HWND d = m.hwnd;
    CheckDlgButton(d, 1871, BST_UNCHECKED);
    plat::ui::Click(GetDlgItem(d, 1872));  // a registered user
    plat::ui::Type(GetDlgItem(d, 1874), u"alice");
    for (const char16_t* password : {u"wrong", u"s3cret"}) {
      plat::ui::Type(GetDlgItem(d, 2028), password);
      // Verify, pressed as the button would send it.
      SendMessageW(d, WM_COMMAND, MAKEWPARAM(2177, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, 2177)));
      if (IsWindow(d)) ++verified;
    }
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  HANDLE h = printer;
  UserAuthPopupArgs args{&settings, &area, &h, block};
  EXPECT_EQ(Popup_UserAuthenticDlg(&args), kPopupOk);
  plat::ui::OnModal(nullptr);
  EXPECT_EQ(verified, 2);  // the dialog stays open after Verify
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"The password is not correct.", u"The user was verified."}));
}

}  // namespace

namespace {

// A middle-server login carries the user's stored answers as the interim
// list, deciphered; without stored answers there is no login at all.
TEST_F(BidiTest, MiddleServerLoginCarriesTheStoredAnswers) {
  Credentials(1, u"alice", "s3cret");
  // The device authenticates users.
  ASSERT_TRUE(SelectDeviceOption(&area, "DevUserAuthentication", "DevUserAuthentic_Engin"));
  auto setting = std::make_unique<MiddleServerSetting>();
  std::strcpy(setting->szName, "Campus");
  std::strcpy(setting->szInterim, "interim-1");
  setting->nCount = 1;
  std::strcpy(setting->Items[0].szName, "Code");
  setting->Items[0].nKind = 1;
  std::strcpy(setting->Items[0].szDefaultText, "A1");
  for (bool stored : {false, true}) {
    SCOPED_TRACE(stored);
    if (stored) {
      ASSERT_TRUE(StoreDefaultInterimRecord(printer, setting.get()));
    }
    sim.ClearLog();
    DeviceServiceSession* s = OpenDeviceServiceSession(4.2, block, sim.address().c_str(), printer);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(FetchAuthCapability(block, s));
    sim.ClearLog();
    EXPECT_EQ(LoginToDevice(kLoginVerify, s, printer, &settings, &area, TRUE), stored ? TRUE : FALSE);
    PVRA_Cleanup(s);
    const auto log = sim.Log();
    if (!stored) {
      EXPECT_TRUE(log.empty() || log[0].op != "login");
      continue;
    }
    ASSERT_FALSE(log.empty());
    ASSERT_EQ(log[0].op, "accessInit");
    const auto& login = log[1];
    ASSERT_EQ(login.op, "login");
    EXPECT_EQ(login.request.value("interimText", ""), "Campus");
    ASSERT_TRUE(login.request.contains("interim"));
    EXPECT_EQ(login.request["interim"]["text"], "interim-1");
    EXPECT_EQ(login.request["interim"]["entries"][0]["name"], "Code");
    EXPECT_EQ(login.request["interim"]["entries"][0]["value"], "A1");
  }
}

}  // namespace

namespace {

// The Basic page's authentication button: the device is asked afresh; a
// stored middle-server user type that the device options no longer select
// falls back to the public user; a new update count brings the stored
// answers into the sheet.
TEST_F(BidiTest, QueryDeviceAuthSettingAsksAfreshAndResetsTheUserType) {
  std::vector<BYTE> ui(sheet::kUiStateBytes, 0);
  SheetDeviceTalk* talk = SheetDeviceTalkOf(ui.data());
  Bytes()[kUserType] = 1;
  ASSERT_TRUE(WriteAuthType(printer, u"ORVENTA", 4));
  ASSERT_TRUE(WriteUpdateCount(printer, 0));
  ASSERT_TRUE(WriteLastUpdateCount(printer, 0));
  block->bConfigCached = block->bCapabilityCached = 1;  // stale answers
  QueryDeviceAuthSetting(nullptr, printer, block, &area, ui.data(), &settings);
  EXPECT_EQ(sim.Ops(), (std::vector<std::string>{"configurationCheck", "accessInit", "authCapability", "accessEnd"}));
  EXPECT_EQ(Bytes()[kUserType], 0);
  EXPECT_EQ(UpdateFlag(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ui.data() + sheet::kUiPrinterAddress)), sim.address());

  Bytes()[kUserType] = 1;
  ASSERT_TRUE(WriteUpdateCount(printer, 5));
  QueryDeviceAuthSetting(nullptr, printer, block, &area, ui.data(), &settings);
  EXPECT_EQ(talk->nLastUpdateCount, 5u);
  EXPECT_EQ(Bytes()[kUserType], 1);  // the answers changed: the user type stays
  INT32 last = 0;
  ASSERT_TRUE(ReadLastUpdateCount(printer, &last));
  EXPECT_EQ(last, 5);
}

}  // namespace

namespace {

// The acquisition request: one option entry per device option, one tray
// entry per tray but the automatic one, the trays' keys and numbers in the
// device options; freeing empties it and is safe twice.
TEST_F(BidiTest, AcquisitionRequest) {
  DeviceOptionRequest request{};
  ASSERT_TRUE(BuildDeviceOptionRequest(&request, &area));
  ASSERT_EQ(request.nOptions, 7u);
  EXPECT_STREQ(reinterpret_cast<char*>(request.pOptions), "OpMachine");
  EXPECT_STREQ(reinterpret_cast<char*>(request.pOptions + 4 * 64), "OpMachinePhase");
  EXPECT_STREQ(reinterpret_cast<char*>(request.pOptions + 5 * 64), "OpHDD");
  EXPECT_STREQ(reinterpret_cast<char*>(request.pOptions + 6 * 64), "DevAccountTrack");
  ASSERT_EQ(request.nTrays, 3u);
  EXPECT_STREQ(reinterpret_cast<char*>(request.pTrays + 228), "InTray2");
  EXPECT_STREQ(reinterpret_cast<char*>(area.Trays[1].reserved_0), "InTray2");
  EXPECT_EQ(LoadField<INT32>(area.Trays[1].reserved_0, 32), 258);
  ASSERT_NE(request.pKeyAnswer, nullptr);
  FreeDeviceOptionRequest(&request);
  EXPECT_EQ(request.nOptions + request.nTrays, 0u);
  EXPECT_EQ(request.pKeyAnswer, nullptr);
  FreeDeviceOptionRequest(&request);
}

// The acquisition the user confirmed tells every failure; the page's own
// acquisition fails quietly.
TEST_F(BidiTest, AcquisitionFailuresAreTold) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\Orventa\\7&1\\Device Parameters",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char16_t port[] = u"USB001";
  ASSERT_EQ(RegSetValueExW(key, u"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(port), sizeof port),
            ERROR_SUCCESS);
  RegCloseKey(key);
  HANDLE offline = AddPrinter(u"Usb Offline", u"USB001", PRINTER_ATTRIBUTE_ENABLE_BIDI | PRINTER_ATTRIBUTE_WORK_OFFLINE);
  ASSERT_NE(offline, nullptr);
  DevOptionArea portArea = area;
  portArea.CustomAcquisition = 0;
  struct Case {
    const char* name;
    HANDLE printer;
    DevOptionArea* area;
    std::u16string message;  // empty: none
  };
  // A kit whose device-communication library is missing.
  fs::remove(dir.path() / "ZEMRAA_B.DLL");
  const Case cases[] = {
      {"offline USB printer", offline, &portArea, u"The USB printer is offline."},
      {"no device-communication library", printer, &area,
       u"Bidirectional communication with the printer is not enabled."},
  };
  std::vector<BYTE> ui(sheet::kUiStateBytes, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceOptionRequest request{};
    plat::ui::ClearMessageBoxes();
    EXPECT_FALSE(AcquireDeviceInfo(nullptr, c.printer, block, c.area, &settings, ui.data(), &request));
    EXPECT_TRUE(plat::ui::MessageBoxes().empty());
    BOOL declined = 7, reset = 7, changed = 7;
    EXPECT_FALSE(ReacquireDeviceInfo(nullptr, c.printer, block, c.area, &settings, ui.data(), &request, &declined,
                                     &reset, &changed));
    EXPECT_EQ(declined | reset | changed, 0);
    const auto boxes = plat::ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONWARNING));
    FreeDeviceOptionRequest(&request);
  }
  ClosePrinter(offline);
}

// Trust in a device is the printer's: without the administrator's pin a
// device with its own certificate is not talked to, and says why; with the
// pin (as administrators write it) every request goes over TLS.
TEST_F(BidiTest, ADeviceCertificateIsTrustedOnlyWhenThePrinterPinsIt) {
  // The device authenticates users.
  ASSERT_TRUE(SelectDeviceOption(&area, "DevUserAuthentication", "DevUserAuthentic_Engin"));
  Credentials(1, u"alice", "s3cret");
  ASSERT_EQ(DeletePrinterDataW(printer, kDeviceCertificateValue), DWORD(ERROR_SUCCESS));
  CHAR detail[260];
  EXPECT_EQ(VerifyUserOnDevice(nullptr, printer, block, &area, &settings, detail, sizeof detail, FALSE), 1u);
  EXPECT_STREQ(detail, kDevsvcDetailNotTrusted);
  EXPECT_EQ(std::u16string(GetAuthResultMessage(1, detail)),
            u"The printer's certificate is not trusted. \nAsk the printer's administrator to confirm the certificate.");
  EXPECT_EQ(sim.Ops(), std::vector<std::string>{"configurationCheck"});  // asked in plain text, nothing more
  EXPECT_FALSE(sim.Log()[0].passwordSent);

  std::string pairs;
  for (size_t i = 0; i < sim.fingerprint().size(); i += 2)
    pairs += (i ? ":" : "") + std::string(1, char(toupper(sim.fingerprint()[i]))) +
             char(toupper(sim.fingerprint()[i + 1]));
  const std::u16string pin = plat::Utf8ToUtf16(pairs);
  ASSERT_EQ(SetPrinterDataW(printer, kDeviceCertificateValue, REG_SZ, reinterpret_cast<const BYTE*>(pin.c_str()),
                            DWORD(pin.size() + 1) * 2),
            DWORD(ERROR_SUCCESS));
  sim.ClearLog();
  EXPECT_EQ(VerifyUserOnDevice(nullptr, printer, block, &area, &settings, detail, sizeof detail, FALSE), 0u);
  ASSERT_FALSE(sim.Log().empty());
  for (const auto& e : sim.Log()) EXPECT_TRUE(e.tls) << e.op;
}

// A printer whose device once answered over verified TLS is bound to TLS:
// when the device (or whoever answers at its address) later speaks plain
// text only, nothing is sent in plain text. Without the right to write the
// printer's data the binding is kept for the user.
TEST_F(BidiTest, APrinterSeenOnTlsIsNeverTakenBackToPlainText) {
  ASSERT_EQ(DeletePrinterDataW(printer, kDeviceCertificateValue), DWORD(ERROR_SUCCESS));
  HANDLE user = nullptr;
  PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
  ASSERT_TRUE(OpenPrinterW(name.c_str(), &user, &use));
  for (HANDLE h : {user, printer}) {
    SCOPED_TRACE(h == printer ? "administrator" : "user");
    EXPECT_EQ(DeviceServiceAddress(h, "host"), "host");
    sim.tls = devsim::Tls::kBoth;
    DeviceServiceComBlock* b = PVRACom_Create();
    DeviceServiceSession* s = OpenDeviceServiceSession(4.2, b, sim.trustedAddress().c_str(), h);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->config[kCfgSecure], 1);
    PVRA_Cleanup(s);
    PVRACom_Delete(b);
    EXPECT_EQ(DeviceServiceAddress(h, "host"), "host;tls=required");

    sim.tls = devsim::Tls::kOff;
    sim.ClearLog();
    b = PVRACom_Create();
    EXPECT_EQ(OpenDeviceServiceSession(4.2, b, sim.address().c_str(), h), nullptr);
    PVRACom_Delete(b);
    EXPECT_STREQ(LastDeviceTalkFailure().szDetail, kDevsvcDetailSecureRequired);
    EXPECT_TRUE(sim.Log().empty());
    DeletePrinterDataW(printer, kDeviceTlsValue);
    HKEY key = nullptr;
    if (OpenAuthenticationKey(printer, g_szVendorName, &key)) {
      RegDeleteValueW(key, kDeviceTlsValue);
      RegCloseKey(key);
    }
  }
  ClosePrinter(user);
}

// A device that speaks plain text only gets no secret: the login with a
// password and the key fetch are refused before anything is sent.
TEST_F(BidiTest, APlainDeviceGetsNoSecret) {
  ASSERT_EQ(DeletePrinterDataW(printer, kDeviceCertificateValue), DWORD(ERROR_SUCCESS));
  sim.tls = devsim::Tls::kOff;
  // The device authenticates users.
  ASSERT_TRUE(SelectDeviceOption(&area, "DevUserAuthentication", "DevUserAuthentic_Engin"));
  area.AutoAcquisition = 1;
  Credentials(1, u"alice", "s3cret");
  CHAR detail[260];
  EXPECT_EQ(VerifyUserOnDevice(nullptr, printer, block, &area, &settings, detail, sizeof detail, FALSE),
            DWORD(kDevsvcDetail));
  EXPECT_STREQ(detail, kDevsvcDetailSecureRequired);
  EXPECT_EQ(Bidi_PrintStart_GetEncryptionKey(printer, sim.address().c_str(), block, &settings, &area), 0u);
  for (const auto& e : sim.Log()) {
    EXPECT_NE(e.op, "login");
    EXPECT_EQ(e.op.rfind("encryptionSetting", 0), std::string::npos);
    EXPECT_FALSE(e.passwordSent) << e.op;
  }
}

// One deadline for an export: once a request ran out of time, the rest of
// the export gives up instead of waiting for each of its requests in turn.
TEST_F(BidiTest, OneDeadlinePerExport) {
  struct Env {
    // Room for the two quick requests on a loaded machine under the
    // sanitizers; the slow one would keep the export 20 s without it.
    Env() { setenv("ZEMRA_DEVICE_DEADLINE_MS", "2000", 1); }
    ~Env() { unsetenv("ZEMRA_DEVICE_DEADLINE_MS"); }
  } env;
  std::vector<BYTE> ui(sheet::kUiStateBytes, 0);
  reinterpret_cast<BYTE*>(&settings)[2989] = 1;  // headers and footers on
  devsim::Script slow;
  slow.delayMs = 20000;
  sim.SetScript("authCapability", slow);
  EXPECT_EQ(Bidi_DocumentPropertySheets_Init(printer, name.c_str(), block, &area, ui.data(), &settings), 0u);
  EXPECT_STREQ(LastDeviceTalkFailure().szDetail, kDevsvcDetailTimedOut);
  EXPECT_EQ(sim.Ops(), (std::vector<std::string>{"configurationCheck", "accessInit", "authCapability"}));
}

// Cancel in the waiting window ends the talk at once.
TEST_F(BidiTest, TheWaitingWindowsCancelEndsTheTalk) {
  std::vector<BYTE> ui(sheet::kUiStateBytes, 0);
  sim.SetSilent(true);
  std::thread user([&] {
    // The user cancels while the device keeps the request waiting.
    HWND wait = nullptr;
    while (!(wait = FindWindowW(nullptr, name.c_str())) || sim.Ops().empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    PostMessageW(wait, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(Bidi_DocumentPropertySheets_Init(printer, name.c_str(), block, &area, ui.data(), &settings), 0u);
  user.join();
  EXPECT_STREQ(LastDeviceTalkFailure().szDetail, kDevsvcDetailCancelled);
  EXPECT_EQ(sim.Ops(), std::vector<std::string>{"configurationCheck"});
}

// The package as delivered reaches the device: the XP kit's device-dependent
// library and its device-communication library read the installed options
// of a device (snmpd standing for it), and they change the printer's device
// options.
TEST_F(BidiTest, AcquisitionReadsTheInstalledOptionsOfTheDevice) {
  SnmpdAgent agent(std::string(ZEMRA_TESTDATA_DIR) + "/snmpd_device.conf.in");
  ASSERT_TRUE(agent.ok()) << "snmpd did not start";
  // One device: SNMP at snmpd's port, the web service at the simulator's.
  const std::u16string address =
      plat::Utf8ToUtf16(agent.address() + ";devsvc=" + std::to_string(sim.port()));
  std::memset(area.IPAddress, 0, sizeof area.IPAddress);
  std::memcpy(area.IPAddress, address.data(), address.size() * 2);
  area.AutoAcquisition = 1;
  // The position of the selected value of a device option (the model lists
  // "Not Installed" before "Installed").
  auto selected = [&](const char* key) {
    for (int i = 0; g_pDeviceOptionTable[i].szKey[0]; ++i)
      if (std::string(g_pDeviceOptionTable[i].szKey) == key) return area.DevOptionSel[i];
    return -1;
  };
  EXPECT_EQ(selected("OpHDD"), 0);
  EXPECT_EQ(Bidi_PrnterEvent_Initialize(printer, name.c_str(), block, &settings, &area), 0u);
  EXPECT_EQ(selected("OpHDD"), 1);  // the device's fixed disk
}

// A page of a document sheet asks for the device's lists with its context
// alone: the sheet's printer, session, device options, settings and UI state.
TEST_F(BidiTest, APageFetchesTheDevicesListsThroughItsSheet) {
  std::vector<BYTE> doc(sheet::kDocBlockBytes, 0);
  doc[0] = 1, doc[1] = 1;  // the PostScript plug-in's document sheet
  OEMUIPSPARAM uips{};
  uips.hPrinter = printer;
  uips.pOEMDM = &settings;
  StoreField(doc.data(), sheet::kDocOemUipsParam, &uips);
  std::memcpy(doc.data() + sheet::kDocDevOptions, &area, sizeof area);
  StoreField(doc.data(), sheet::kDocUiState + sheet::kUiDeviceAuthInfo, block);
  SheetDeviceTalk* talk = SheetDeviceTalkOf(doc.data() + sheet::kDocUiState);
  std::memcpy(talk->szDriverUserPassword, u"drv-pw", 12);
  sim.blocks["permanentSetting"] = std::vector<uint8_t>(kDevsvcHeaderFooterBytes, 0x5A);
  sim.blocks["fileInfo:6"] = {6, 6, 6};
  PROPSHEETPAGEW page{};  // the page's context: its sheet's block
  page.dwSize = sizeof(page);
  page.lParam = reinterpret_cast<LPARAM>(doc.data());
  BYTE copyProtect[kDevsvcCopyProtectBytes] = {};
  EXPECT_TRUE(FetchSheetDeviceList(nullptr, &page, SheetDeviceList::kCopyProtect, copyProtect));
  EXPECT_EQ(copyProtect[2], 6);
  EXPECT_TRUE(FetchSheetDeviceList(nullptr, &page, SheetDeviceList::kHeaderFooter));
  const BYTE* ui = doc.data() + sheet::kDocUiState;
  EXPECT_EQ(LoadField<UINT32>(ui, sheet::kUiDeviceHeaderFooterValid), 1u);
  EXPECT_EQ(ui[sheet::kUiDeviceHeaderFooter + 7], 0x5A);
  // The same session for both: the device was asked its configuration once.
  size_t checks = 0;
  for (const std::string& op : sim.Ops()) checks += op == "configurationCheck";
  EXPECT_EQ(checks, 1u);
}

}  // namespace
