// The Configure page of the PostScript printer sheet driven as a user would,
// against a device: the kit folder holds the device-dependent library with
// the test double of the device-communication library beside it, so the
// acquisition asks a device whose answers each test sets (a device of the
// family, a silent one, one outside the family, answers the model does not
// know). The page's results are read from the controls, the sheet's device
// option area and the printer data the apply writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/vendor_name.h"
#include "byte_fields.h"
#include "devtalk/bidi_exports.h"
#include "devtalk/device_service.h"
#include "files/cipher.h"
#include "password_cipher.h"
#include "files/credential_store.h"
#include "files/middle_server.h"
#include "model/device_options.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "pages/page_fixture.h"
#include "pages/preview.h"
#include "plat/kernel.h"
#include "plat/settings.h"
#include "plat/resource.h"
#include "plat/shellapi.h"
#include "plat/spooler.h"
#include "settings/sheet_context.h"
#include "store/temp_store.h"
#include "testsupport.h"

namespace page_test {
namespace {

namespace fs = std::filesystem;
using SetDeviceFn = void (*)(const char*);

// A device of the family (the second model) with secure print fixed on and
// a hard disk; tray 1 reports A4 landscape, tray 2 a paper size code nobody knows and
// portrait; the bypass tray reports nothing.
constexpr char kDevice[] =
    "id 1.3.6.1.4.1.32473.1.1.1.2.1.64.3.1\n"
    "unit 1000 Bdc_Function_SecurePrint\n"
    "memory 3\n"
    "tray 1 260 1 500 3 15 0\n"
    "tray 2 999 1 9 2 0 0\n";

// A device option table of our own in place of the model's: the options
// the device-communication double answers (hard disk, fixed secure print),
// three input trays, the authentication kinds and one option with a single
// value. The machine type stays the model's.
struct OptionTable {
  struct Option {
    const char* key;
    std::vector<const char*> values;
  };
  std::vector<std::vector<FeatureOption>> lists;
  std::vector<DeviceOptionEntry> entries;
  DeviceOptionEntry* saved = g_pDeviceOptionTable;

  OptionTable() {
    const std::vector<Option> options = {
        {"OpHDD", {"DisOpHDD", "EnaOpHDD"}},
        {"OpFixSecurePrint", {"DisOpFixSecurePrint", "EnaOpFixSecurePrint"}},
        {"OpInTray2", {"DisOpInTray2", "EnaOpInTray2"}},
        {"OpInTray3", {"DisOpInTray3", "EnaOpInTray3"}},
        {"OpInTray4", {"DisOpInTray4", "EnaOpInTray4"}},
        {"DevUserAuthentication", {"DevUserAuthentic_Dis", "DevUserAuthentic_Engin", "DevUserAuthentic_InterSV"}},
        {"OpSingle", {"OpSingleOnly"}},
    };
    entries.push_back(saved[0]);  // the machine type
    lists.reserve(options.size());
    for (const Option& o : options) {
      std::vector<FeatureOption> list(o.values.size() + 1);
      for (size_t k = 0; k < o.values.size(); ++k) {
        list[k].cbSize = sizeof(FeatureOption);
        std::strcpy(list[k].szKey, o.values[k]);
        list[k].nValue = INT32(k);
        for (size_t c = 0; o.values[k][c]; ++c) list[k].szName[c] = char16_t(o.values[k][c]);
      }
      list.back().cbSize = sizeof(FeatureOption);
      lists.push_back(std::move(list));
      DeviceOptionEntry e{};
      e.cbSize = sizeof e;
      std::strcpy(e.szKey, o.key);
      e.nIndex = INT32(entries.size());
      for (size_t c = 0; o.key[c]; ++c) e.szName[c] = char16_t(o.key[c]);
      e.pValues = lists.back().data();
      entries.push_back(e);
    }
    entries.push_back(DeviceOptionEntry{});
    g_pDeviceOptionTable = entries.data();
  }
  ~OptionTable() { g_pDeviceOptionTable = saved; }
};

class ConfigurePage : public PageSheet {
 protected:
  static inline modeltest::TempDir* kit_ = nullptr;
  static inline HMODULE bdc_ = nullptr;

  // The package's kit files, with the double of the device-communication
  // library in place of the kit's own.
  static void SetUpTestSuite() {
    kit_ = new modeltest::TempDir();
    for (const auto& e : fs::directory_iterator(ZEMRA_PACKAGE_DIR))
      if (e.path().filename().string().rfind("ZEMRAA_", 0) == 0) fs::copy_file(e.path(), kit_->path() / e.path().filename());
    fs::copy_file(fs::path(ZEMRA_BDC_DIR) / "ZEMRAW_B.DLL", kit_->path() / "ZEMRAA_B.DLL",
                  fs::copy_options::overwrite_existing);
    AttachLibrary(modeltest::Wide(kit_->path().string() + "/").c_str());
    bdc_ = LoadLibraryW(modeltest::Wide(kit_->path() / "ZEMRAA_B.DLL").c_str());
  }
  static void TearDownTestSuite() {
    if (bdc_) FreeLibrary(bdc_);
    DetachLibrary();
    delete kit_;
    kit_ = nullptr;
  }

  plat::testing::TempStore store;
  std::vector<BYTE> prn = std::vector<BYTE>(sheet::kPrnBlockBytes);
  HANDLE printer = nullptr;
  DeviceServiceComBlock* block = PVRACom_Create();
  ModelTable savedMt{};
  std::unique_ptr<OptionTable> options;

  void SetUp() override {
    PageSheet::SetUp();
    ASSERT_NE(bdc_, nullptr);
    ASSERT_NE(g_pModelTable, nullptr);
    savedMt = *g_pModelTable;
    plat::settings::SetAdministrator(true);
    std::u16string driver = u"ORVENTA Sample Color PS", path = modeltest::Wide(kit_->path());
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = driver.data();
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    std::u16string name = u"Front Desk", port = u"LPT1:";
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer, nullptr);

    prn[0] = 1, prn[1] = 2;
    BYTE* d = doc.data();
    std::memcpy(prn.data() + sheet::kPrnDocBlock, &d, sizeof d);
    std::memcpy(prn.data() + sheet::kPrnPrinter, &printer, sizeof printer);
    std::memcpy(Ui() + sheet::kUiDeviceAuthInfo, &block, sizeof block);
    options = std::make_unique<OptionTable>();
    Area() = g_DefaultDevOption;
    Area().nDevOptions = DeviceOptionCount(g_pDeviceOptionTable);
    std::fill(std::begin(Area().DevOptionSel) + 1, std::end(Area().DevOptionSel), 0);
    Area().AutoAcquisition = 1;
    Area().CustomAcquisition = 2;
    std::memcpy(Area().IPAddress, u"192.0.2.10", 20);
    Device(kDevice);
  }
  void TearDown() override {
    PageSheet::TearDown();
    sheet = nullptr;
    PVRACom_Delete(block);
    options.reset();
    if (printer) ClosePrinter(printer);
    *g_pModelTable = savedMt;
    plat::shell::ClearExecuted();
    plat::settings::ResetAll();
  }

  static void AnswerBoxes(int answer) {
    plat::ui::OnModal([answer](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) m.result = answer;
    });
  }
  void Device(const char* text) { reinterpret_cast<SetDeviceFn>(GetProcAddress(bdc_, "TestBdc_SetDevice"))(text); }
  DevOptionArea& Area() { return *reinterpret_cast<DevOptionArea*>(prn.data() + sheet::kPrnDevOptions); }
  BYTE* Ui() { return prn.data() + sheet::kPrnUiState; }
  SheetDeviceTalk* Talk() { return SheetDeviceTalkOf(Ui()); }
  // Chooses the device option "OpMachine"'s value of that key.
  void SelectMachine(const char* key) {
    for (int i = 0; g_pDeviceOptionTable && i < kMaxDeviceOptions && g_pDeviceOptionTable[i].szKey[0]; ++i) {
      if (std::strcmp(g_pDeviceOptionTable[i].szKey, "OpMachine") != 0) continue;
      for (int k = 0; g_pDeviceOptionTable[i].pValues && g_pDeviceOptionTable[i].pValues[k].szKey[0]; ++k)
        if (std::strcmp(g_pDeviceOptionTable[i].pValues[k].szKey, key) == 0) Area().DevOptionSel[i] = k;
    }
  }

  void OpenConfigure(int templateId = 156) {
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.hInstance = g_hDlgResInst;
    page.pszTemplate = MAKEINTRESOURCEW(templateId);
    page.pfnDlgProc = Prc_PrnDeviceOptionProc;
    page.lParam = reinterpret_cast<LPARAM>(prn.data());
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_MODELESS | PSH_PROPSHEETPAGE;
    h.nPages = 1;
    h.ppsp = &page;
    sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
    ASSERT_TRUE(IsWindow(sheet));
    Pump();
    ASSERT_EQ(GetWindowLongPtrW(Page(), GWLP_ID), 156) << "the page names itself 156 on either template";
  }
  void Reopen(int templateId = 156) {
    if (sheet) DestroyWindow(sheet), sheet = nullptr;
    OpenConfigure(templateId);
  }
  bool Enabled(int id) { return Ctl(id) && IsWindowEnabled(Ctl(id)); }
  bool Shown(int id) { return Ctl(id) && IsWindowVisible(Ctl(id)); }
  bool ApplyEnabled() { return IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)); }

  // The index of a device option in the model's table and of its option.
  static int OptionIndex(const char* option) {
    for (int i = 0; i < DeviceOptionCount(g_pDeviceOptionTable); ++i)
      if (std::strcmp(g_pDeviceOptionTable[i].szKey, option) == 0) return i;
    return -1;
  }
  static int ValueIndex(const char* option, const char* value) {
    const int i = OptionIndex(option);
    for (int k = 0; i >= 0 && k < OptionListCount(g_pDeviceOptionTable[i].pValues); ++k)
      if (std::strcmp(OptionListAt(g_pDeviceOptionTable[i].pValues, k)->szKey, value) == 0) return k;
    return -1;
  }
  // Selects the device option's line in 1078 and picks the option in 1081.
  void Choose(const char* option, const char* value) {
    HWND list = Ctl(1078);
    const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i)
      if (SendMessageW(list, LB_GETITEMDATA, WPARAM(i), 0) == g_pDeviceOptionTable[OptionIndex(option)].nIndex) {
        plat::ui::Pick(list, int(i));
        Pump();
      }
    plat::ui::Pick(Ctl(1081), ValueIndex(option, value));
    Pump();
  }
  std::u16string TrayCell(int row, int column) {
    WCHAR text[64] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 63;
    SendMessageW(Ctl(1844), LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
    return text;
  }
};

// Activation asks the device: the answers the model knows become the
// selections and the tray media; the sheet is marked changed; the controls
// the device now decides are disabled.
TEST_F(ConfigurePage, ActivationTakesTheDevicesAnswers) {
  const int secure = OptionIndex("OpFixSecurePrint");
  ASSERT_GE(secure, 0);
  ASSERT_EQ(Area().DevOptionSel[secure], ValueIndex("OpFixSecurePrint", "DisOpFixSecurePrint"));
  OpenConfigure();
  EXPECT_EQ(Area().DevOptionSel[secure], ValueIndex("OpFixSecurePrint", "EnaOpFixSecurePrint"));
  EXPECT_EQ(Area().DevOptionSel[OptionIndex("OpHDD")], ValueIndex("OpHDD", "EnaOpHDD"));
  ASSERT_NE(Talk(), nullptr);
  EXPECT_EQ(Talk()->bDeviceAnswered, 1u);
  // The machine type the device answered is not one of the model's: kept.
  EXPECT_EQ(Area().DevOptionSel[OptionIndex("OpMachine")], g_DefaultDevOption.DevOptionSel[OptionIndex("OpMachine")]);
  // Tray 1 landscape, tray 2 portrait; an unknown size and the silent
  // bypass tray take the lists' "any" entries (-1).
  EXPECT_STREQ(reinterpret_cast<const char*>(Area().Trays[0].reserved_0), "InTray1");
  EXPECT_EQ(Area().Trays[0].nOrientation, 2);
  EXPECT_EQ(Area().Trays[1].nOrientation, 1);
  EXPECT_EQ(Area().Trays[1].nPaperSize, -1);
  EXPECT_EQ(Area().Trays[2].nOrientation, -1);
  EXPECT_EQ(Area().Trays[2].nMediaType, -1);
  EXPECT_EQ(SendMessageW(Ctl(1844), LVM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(TrayCell(0, 2), u"Landscape");
  EXPECT_EQ(TrayCell(1, 2), u"Portrait");
  EXPECT_EQ(TrayCell(2, 2), u"Any Orientation");
  EXPECT_TRUE(ApplyEnabled());
  // The device decides: the media button is off, and so is the option list
  // for a machine that speaks the device web service.
  EXPECT_FALSE(Enabled(1847));
  EXPECT_FALSE(Enabled(1081));
  // One line per device option with two values or more, name and chosen
  // value; the option with a single value is not listed.
  EXPECT_EQ(SendMessageW(Ctl(1078), LB_GETCOUNT, 0, 0), DeviceOptionCount(g_pDeviceOptionTable) - 1);
  WCHAR line[200] = {};
  SendMessageW(Ctl(1078), LB_GETTEXT, 2, reinterpret_cast<LPARAM>(line));
  EXPECT_EQ(std::u16string(line), u"OpFixSecurePrint\tEnaOpFixSecurePrint");
}

// The fax sheet's page has no preview, tray information or utility: the
// same code takes the device's answers and edits the options on it.
TEST_F(ConfigurePage, TheFaxTemplateWorksWithoutTheMissingGroups) {
  const int secure = OptionIndex("OpFixSecurePrint");
  OpenConfigure(177);
  for (int id : {1104, 1844, 1847, 1841, 1842}) EXPECT_EQ(Ctl(id), nullptr) << id;
  EXPECT_EQ(Area().DevOptionSel[secure], ValueIndex("OpFixSecurePrint", "EnaOpFixSecurePrint"));
  EXPECT_EQ(SendMessageW(Ctl(1078), LB_GETCOUNT, 0, 0), DeviceOptionCount(g_pDeviceOptionTable) - 1);
  Area().AutoAcquisition = 0;
  Reopen(177);
  const int t3 = OptionIndex("OpInTray3");
  Choose("OpInTray3", "EnaOpInTray3");
  EXPECT_EQ(Area().DevOptionSel[t3], 1);
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 0);
}

// Enabling an input tray enables the lower ones; disabling one disables the
// higher ones; the others stay.
TEST_F(ConfigurePage, InputTraysStayInLine) {
  Area().AutoAcquisition = 0;
  OpenConfigure();
  const int t2 = OptionIndex("OpInTray2"), t3 = OptionIndex("OpInTray3"), t4 = OptionIndex("OpInTray4");
  Choose("OpInTray3", "EnaOpInTray3");
  EXPECT_EQ(Area().DevOptionSel[t3], 1);
  EXPECT_EQ(Area().DevOptionSel[t2], 1) << "the lower tray follows";
  EXPECT_EQ(Area().DevOptionSel[t4], 0) << "the higher tray stays";
  Area().DevOptionSel[t4] = 1;
  Choose("OpInTray3", "DisOpInTray3");
  EXPECT_EQ(Area().DevOptionSel[t3], 0);
  EXPECT_EQ(Area().DevOptionSel[t4], 0) << "the higher tray follows";
  EXPECT_EQ(Area().DevOptionSel[t2], 1) << "the lower tray stays";
  EXPECT_TRUE(ApplyEnabled());
}

// A device that does not answer, one outside the family, and answers in the
// wrong places: the stored values stay, nothing is told, and the page works
// as a page without acquired information.
TEST_F(ConfigurePage, DevicesThatCannotBeAskedLeaveTheStoredValues) {
  struct Case {
    const char* name;
    std::string device;
  } cases[] = {
      {"silent device", std::string(kDevice) + "fail comm\n"},
      {"no name", std::string(kDevice) + "fail name\n"},
      {"outside the family", "id 1.3.6.1.4.1.32473.1.1.1.2.1.67.3.1\nunit 1000 Bdc_Function_SecurePrint\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Area() = g_DefaultDevOption;
    Area().AutoAcquisition = 1;
    Area().CustomAcquisition = 2;
    std::memcpy(Area().IPAddress, u"192.0.2.10", 20);
    Area().Trays[0].nOrientation = 2;
    const DevOptionArea before = Area();
    Device(c.device.c_str());
    plat::ui::ClearMessageBoxes();
    Reopen();
    EXPECT_TRUE(plat::ui::MessageBoxes().empty());
    EXPECT_EQ(Talk()->bDeviceAnswered, 0u);
    EXPECT_EQ(std::memcmp(Area().DevOptionSel, before.DevOptionSel, sizeof before.DevOptionSel), 0);
    EXPECT_EQ(Area().Trays[0].nOrientation, 2);
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_TRUE(Enabled(1847));
    EXPECT_TRUE(Enabled(1081));
  }
}

// An answer the model does not list leaves its field; a tray field the
// device left empty takes the list's "any" entry.
TEST_F(ConfigurePage, UnknownAnswersChangeNothing) {
  // A4 is "OutA4" to the device, a size the model's list does not name;
  // orientation code 9 and media code 77 are nobody's, so they come empty.
  Device("id 1.3.6.1.4.1.32473.1.1.1.2.1.64.3.1\ntray 1 260 77 500 9 0 0\n");
  Area().Trays[0].nPaperSize = 1234;
  Area().Trays[0].nMediaType = 5;
  OpenConfigure();
  EXPECT_EQ(Area().Trays[0].nPaperSize, 1234);
  EXPECT_EQ(Area().Trays[0].nOrientation, -1);
  EXPECT_EQ(Area().Trays[0].nMediaType, -1);
}

// A page shown right after apply does not talk to the device; leaving and
// coming back does.
TEST_F(ConfigurePage, ActivationAfterApplyDoesNotAskAgain) {
  const int secure = OptionIndex("OpFixSecurePrint");
  OpenConfigure();
  ASSERT_EQ(Area().DevOptionSel[secure], 1);
  Notify(PSN_APPLY);
  Area().DevOptionSel[secure] = 0;
  Notify(PSN_SETACTIVE);
  EXPECT_EQ(Area().DevOptionSel[secure], 0);
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 0);
  Notify(PSN_SETACTIVE);
  EXPECT_EQ(Area().DevOptionSel[secure], 1);
}

// Refresh asks first; No asks nothing of the device.
TEST_F(ConfigurePage, RefreshAsksFirst) {
  Area().AutoAcquisition = 0;
  const int secure = OptionIndex("OpFixSecurePrint");
  OpenConfigure();
  ASSERT_EQ(Area().DevOptionSel[secure], 0) << "automatic acquisition is off";
  AnswerBoxes(IDNO);
  Click(1062);
  EXPECT_EQ(Area().DevOptionSel[secure], 0);
  AnswerBoxes(IDYES);
  Click(1062);
  EXPECT_EQ(Area().DevOptionSel[secure], 1);
  EXPECT_EQ(Area().Trays[0].nOrientation, 2);
  EXPECT_TRUE(ApplyEnabled());
}

// The device web page: an IPv6 address goes into brackets without its zone
// index; an IPv4 address or a host name goes in unchanged. The button is
// off while no address is known.
TEST_F(ConfigurePage, StartUpOpensTheDevicesWebPage) {
  Area().AutoAcquisition = 0;
  struct Case {
    std::u16string address;
    std::u16string url;
  } cases[] = {
      {u"192.0.2.10", u"http://192.0.2.10/"},
      {u"printer.example", u"http://printer.example/"},
      {u"fe80::1%eth0", u"http://[fe80::1]/"},
      {u"2001:db8::5", u"http://[2001:db8::5]/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address.begin(), c.address.end()));
    std::memset(Area().IPAddress, 0, sizeof Area().IPAddress);
    std::memcpy(Area().IPAddress, c.address.data(), c.address.size() * 2);
    plat::shell::ClearExecuted();
    Reopen();
    ASSERT_TRUE(Enabled(1842));
    Click(1842);
    const auto opened = plat::shell::Executed();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].file, c.url);
  }
  std::memset(Area().IPAddress, 0, sizeof Area().IPAddress);
  Reopen();
  EXPECT_FALSE(Enabled(1842));
}

// The user-defined key: the switch follows its box, the key is stored
// enciphered when the page is left, and a switch that is on needs a valid
// key to leave.
TEST_F(ConfigurePage, TheKeyIsStoredEnciphered) {
  Area().AutoAcquisition = 0;
  OpenConfigure();
  ASSERT_TRUE(Shown(2187));
  EXPECT_FALSE(Enabled(2188)) << "the key box follows the switch";
  Click(2187);
  EXPECT_EQ(Area().EncryptionKey, 1);
  EXPECT_TRUE(Enabled(2188));
  Type(2188, u"Secret42");
  EXPECT_TRUE(ApplyEnabled());
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 0);
  ASSERT_GT(Area().EncryptedKeyLength, 0);
  const std::string stored(reinterpret_cast<const char*>(Area().EncryptedKey), sizeof Area().EncryptedKey);
  EXPECT_EQ(stored.find("Secret42"), std::string::npos);
  BYTE buf[80] = {};
  std::memcpy(buf, Area().EncryptedKey, size_t(Area().EncryptedKeyLength));
  DecryptPassword(printer, buf, DWORD(Area().EncryptedKeyLength), 73);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "Secret42");
  // Shown again, the box holds the stored key.
  Notify(PSN_SETACTIVE);
  EXPECT_EQ(Text(2188), u"Secret42");
}

// The utility list: one entry, the device web page, chosen by the stored
// byte; without a choice the page cannot be left.
TEST_F(ConfigurePage, TheUtilityListNeedsAChoice) {
  Area().AutoAcquisition = 0;
  Area().Cordalis = 9;  // no such utility
  OpenConfigure();
  // The tray list writes each tray's key and source value into its record.
  EXPECT_STREQ(reinterpret_cast<const char*>(Area().Trays[1].reserved_0), "InTray2");
  EXPECT_EQ(LoadField<INT32>(Area().Trays[1].reserved_0, 32), 258);
  EXPECT_EQ(SendMessageW(Ctl(1841), CB_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessageW(Ctl(1841), CB_GETCURSEL, 0, 0), -1);
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 1);
  plat::ui::Pick(Ctl(1841), 0);
  Pump();
  EXPECT_EQ(Area().Cordalis, 0);
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 0);
}

// Apply on a model with intermediate authentication: the device's kind of
// user authentication is written, and moving to or from the intermediate
// server resets the middle-server answers once.
TEST_F(ConfigurePage, ApplyRecordsTheAuthenticationKind) {
  g_pModelTable->bInterimAuthenticSetting = 1;
  Area().AutoAcquisition = 0;
  OpenConfigure();
  ASSERT_TRUE(WriteRenewalFlag(printer, 1));
  Choose("DevUserAuthentication", "DevUserAuthentic_InterSV");
  ASSERT_EQ(Area().DevOptionSel[OptionIndex("DevUserAuthentication")],
            ValueIndex("DevUserAuthentication", "DevUserAuthentic_InterSV"));
  Notify(PSN_APPLY);
  BYTE type = 0;
  ASSERT_TRUE(ReadAuthType(printer, g_szVendorName, &type));
  EXPECT_EQ(type, 4);
  INT32 renewal = 7;
  EXPECT_FALSE(ReadRenewalFlag(printer, &renewal)) << "the middle-server answers were reset";
  EXPECT_EQ(ReadUpdateFlag(printer), 1u);
  // Shown again with that choice: a further apply keeps the answers.
  ASSERT_TRUE(WriteRenewalFlag(printer, 1));
  Notify(PSN_KILLACTIVE);
  Notify(PSN_SETACTIVE);
  Notify(PSN_APPLY);
  EXPECT_TRUE(ReadRenewalFlag(printer, &renewal));
  ASSERT_TRUE(ReadAuthType(printer, g_szVendorName, &type));
  EXPECT_EQ(type, 4);
}

// The driver user password of the device web service goes to printer data
// enciphered, 76 bytes with its length in the last two.
TEST_F(ConfigurePage, ApplyStoresTheDriverUserPasswordEnciphered) {
  Area().AutoAcquisition = 0;
  OpenConfigure();
  const std::u16string password = u"Pw-of-the-driver";
  std::memcpy(Talk()->szDriverUserPassword, password.data(), password.size() * 2);
  Notify(PSN_APPLY);
  BYTE value[100] = {};
  DWORD type = 0, needed = 0;
  ASSERT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"PivotraDrvUserPass"), &type, value, sizeof value, &needed),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(type, DWORD(REG_BINARY));
  ASSERT_EQ(needed, 76u);
  const INT16 length = LoadField<INT16>(value, 74);
  ASSERT_GT(length, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(value), 76).find("Pw-of-the-driver"), std::string::npos);
  BYTE buf[80] = {};
  std::memcpy(buf, value, size_t(length));
  DecryptPassword(printer, buf, DWORD(length), 73);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "Pw-of-the-driver");
}

// The acquisition settings button: the dialog shows the switches, the
// manual address and the driver user password; Cancel leaves everything as
// it was, OK keeps the edits and marks the sheet changed.
TEST_F(ConfigurePage, TheAcquisitionSettingsDialogEditsTheAddressAndPassword) {
  Area().AutoAcquisition = 0;
  SelectMachine("M35C");  // its device web service takes the password
  OpenConfigure();
  const std::u16string before = u"pw-before";
  std::memcpy(Talk()->szDriverUserPassword, before.data(), before.size() * 2);
  struct Seen {
    bool autoTicked = true, manualTicked = false, addressEnabled = false, addressEnabledFromPort = true;
    std::u16string address, password;
  } seen;
  auto script = [&](bool ok) {
    plat::ui::OnModal([&, ok](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::Dialog || !GetDlgItem(m.hwnd, 1851)) return;
      HWND d = m.hwnd;
      WCHAR text[80] = {};
      seen.autoTicked = IsDlgButtonChecked(d, 1851) == BST_CHECKED;
      seen.manualTicked = IsDlgButtonChecked(d, 1855) == BST_CHECKED;
      seen.addressEnabled = IsWindowEnabled(GetDlgItem(d, 1857));
      GetDlgItemTextW(d, 1857, text, 80);
      seen.address = text;
      GetDlgItemTextW(d, 3282, text, 80);
      seen.password = text;
      plat::ui::Click(GetDlgItem(d, 1852));  // the address from the port
      seen.addressEnabledFromPort = IsWindowEnabled(GetDlgItem(d, 1857));
      plat::ui::Click(GetDlgItem(d, 1855));  // typed after all
      plat::ui::Type(GetDlgItem(d, 1857), u"192.0.2.77");
      plat::ui::Type(GetDlgItem(d, 3282), u"pw-after");
      plat::ui::Click(GetDlgItem(d, ok ? IDOK : IDCANCEL));
    });
  };
  script(false);
  Click(1858);
  EXPECT_FALSE(seen.autoTicked);
  EXPECT_TRUE(seen.manualTicked);
  EXPECT_TRUE(seen.addressEnabled);
  EXPECT_FALSE(seen.addressEnabledFromPort);
  EXPECT_EQ(seen.address, u"192.0.2.10");
  EXPECT_EQ(seen.password, before);
  EXPECT_EQ(std::u16string(Area().IPAddress), u"192.0.2.10") << "Cancel";
  EXPECT_EQ(std::u16string(Talk()->szDriverUserPassword), before);
  EXPECT_FALSE(ApplyEnabled());
  script(true);
  Click(1858);
  EXPECT_EQ(std::u16string(Area().IPAddress), u"192.0.2.77");
  EXPECT_EQ(Area().CustomAcquisition, 2);
  EXPECT_EQ(std::u16string(Talk()->szDriverUserPassword), u"pw-after");
  EXPECT_TRUE(ApplyEnabled());
}

// The acquisition dialog refuses a device given by its address without
// one; the password is disabled for a machine whose device web service
// does not take it; Default takes the printer's stored defaults and clears
// the password.
TEST_F(ConfigurePage, TheAcquisitionDialogChecksTheAddressAndOffersDefaults) {
  Area().AutoAcquisition = 0;
  SelectMachine("M45C");  // its first phase's device web service takes no password
  OpenConfigure();
  const std::u16string before = u"pw-before";
  std::memcpy(Talk()->szDriverUserPassword, before.data(), before.size() * 2);
  bool passwordShown = false, passwordEnabled = true, refused = false, manualAfterDefault = true;
  int focus = 0;
  std::u16string addressAfterDefault = u"?", passwordAfterDefault = u"?";
  plat::ui::ClearMessageBoxes();
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind != plat::ui::ModalKind::Dialog || !GetDlgItem(m.hwnd, 1851)) return;
    HWND d = m.hwnd;
    passwordShown = IsWindowVisible(GetDlgItem(d, 3282));
    passwordEnabled = IsWindowEnabled(GetDlgItem(d, 3282));
    plat::ui::Click(GetDlgItem(d, 1855));
    plat::ui::Type(GetDlgItem(d, 1857), u"");
    plat::ui::Click(GetDlgItem(d, IDOK));
    INT_PTR r = 0;
    refused = !plat::ui::DialogEnded(d, &r);
    focus = GetDlgCtrlID(GetFocus());
    plat::ui::Click(GetDlgItem(d, 1032));
    WCHAR text[80] = {};
    GetDlgItemTextW(d, 1857, text, 80);
    addressAfterDefault = text;
    GetDlgItemTextW(d, 3282, text, 80);
    passwordAfterDefault = text;
    manualAfterDefault = IsDlgButtonChecked(d, 1855) == BST_CHECKED;
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  Click(1858);
  plat::ui::OnModal({});
  EXPECT_TRUE(passwordShown);
  EXPECT_FALSE(passwordEnabled);
  EXPECT_TRUE(refused);
  EXPECT_EQ(focus, 1857);
  const auto boxes = plat::ui::MessageBoxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.front().text, u"An entry is missing. Enter the printer's name or address.");
  EXPECT_EQ(addressAfterDefault, u"") << "the model's default device settings";
  EXPECT_EQ(passwordAfterDefault, u"");
  EXPECT_FALSE(manualAfterDefault);
  EXPECT_EQ(Area().CustomAcquisition, 0);
  EXPECT_EQ(std::u16string(Talk()->szDriverUserPassword), u"");
}

// The tray list's orientation column draws the image library's icons: 473
// an upright sheet, 474 a sheet on its side.
TEST_F(ConfigurePage, TheTrayListHasItsOrientationIcons) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 32, 16);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, 32, 16};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(dc, &all, blue);
  for (int n : {473, 474}) {
    HICON icon = LoadIconW(g_hImgResInst, MAKEINTRESOURCEW(n));
    ASSERT_NE(icon, nullptr) << n;
    DrawIconEx(dc, (n - 473) * 16, 0, icon, 16, 16, 0, nullptr, DI_NORMAL);
  }
  const COLORREF background = RGB(0, 0, 255);
  // Above the middle of the upright sheet and beside the lying one.
  EXPECT_NE(GetPixel(dc, 8, 1), background);
  EXPECT_EQ(GetPixel(dc, 2, 8), background);
  EXPECT_EQ(GetPixel(dc, 16 + 8, 1), background);
  EXPECT_NE(GetPixel(dc, 16 + 2, 8), background);
  SelectObject(dc, old);
  DeleteObject(blue);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

// The summary preview is registered with the sheet's preview scroller.
TEST_F(ConfigurePage, ThePreviewIsRegisteredWithTheScroller) {
  Area().AutoAcquisition = 0;
  OpenConfigure();
  EXPECT_EQ(GetWindowLongPtrW(Ctl(1104), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(PreviewScrollProc));
}

// Without the right to change printer settings only the option list can
// be browsed.
TEST_F(ConfigurePage, WithoutPermissionOnlyTheListIsUsable) {
  Area().AutoAcquisition = 0;
  uips.dwFlags |= DPS_NOPERMISSION;
  OpenConfigure();
  for (int id : {1081, 1062, 1847, 1858, 1841, 1842, 2187, 2188}) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_TRUE(Enabled(1078));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 0);
}

}  // namespace
}  // namespace page_test
