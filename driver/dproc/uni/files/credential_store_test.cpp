#include "files/credential_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "model/device_options.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/security.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "settings/user_key.h"
#include "store/temp_store.h"

namespace {

using namespace credential_offsets;

constexpr char16_t kUserA[] = u"S-1-5-21-9-9-9-2101";
constexpr char16_t kUserB[] = u"S-1-5-21-9-9-9-2102";

class Credentials : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    ResetVendorName();
    std::u16string driver = u"Sample Driver", path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR), name = u"Desk",
                   port = u"LPT1:";
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = driver.data();
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Desk"), &printer_, nullptr));
  }
  void TearDown() override {
    RevertToSelf();
    ClosePrinter(printer_);
  }
  static std::unique_ptr<OEMDEV> Settings() {
    auto s = std::make_unique<OEMDEV>();
    std::memset(s.get(), 0, sizeof(OEMDEV));
    return s;
  }
  static BYTE* Raw(OEMDEV* s) { return reinterpret_cast<BYTE*>(s); }
  static void PutText(OEMDEV* s, DWORD at, const std::u16string& t) { std::memcpy(Raw(s) + at, t.c_str(), t.size() * 2); }
  static std::u16string Text(OEMDEV* s, DWORD at) { return reinterpret_cast<const char16_t*>(Raw(s) + at); }
  static INT16 Len(OEMDEV* s, DWORD at) {
    INT16 v;
    std::memcpy(&v, Raw(s) + at, 2);
    return v;
  }
  // A filled record of credentials; seed varies the values.
  static std::unique_ptr<OEMDEV> Filled(BYTE seed) {
    auto s = Settings();
    BYTE* p = Raw(s.get());
    p[kUserType] = 1;
    PutText(s.get(), kUserName, u"alice" + std::u16string(1, char16_t(u'0' + seed)));
    std::memset(p + kUserPass, seed, 32);
    const INT16 l32 = 32, l16 = 16, l72 = 72, server = 7;
    std::memcpy(p + kUserPassLength, &l32, 2);
    PutText(s.get(), kDepartmentName, u"Sales");
    std::memset(p + kDepartmentPass, seed + 1, 16);
    std::memcpy(p + kDepartmentPassLength, &l16, 2);
    std::memcpy(p + kUserServerSetting, &server, 2);
    PutText(s.get(), kSecurePrintId, u"ID-42");
    std::memset(p + kSecurePrintPass, seed + 2, 72);
    std::memcpy(p + kSecurePrintPassLength, &l72, 2);
    std::memset(p + kPassCopyPass, seed + 3, 16);
    std::memcpy(p + kPassCopyPassLength, &l16, 2);
    p[kOutputMethod] = 3;
    PutText(s.get(), kBoxFileName, u"report.pdf");
    PutText(s.get(), kBoxNumber, u"0012");
    return s;
  }
  static bool SameCredentials(OEMDEV* a, OEMDEV* b) {
    const std::pair<DWORD, DWORD> spans[] = {{kUserType, 1},        {kUserName, 162},     {kUserPass, 81},
                                             {kUserPassLength, 2},  {kDepartmentName, 26}, {kDepartmentPass, 73},
                                             {kDepartmentPassLength, 2}, {kUserServerSetting, 2}, {kSecurePrintId, 34},
                                             {kSecurePrintPass, 73}, {kSecurePrintPassLength, 2}, {kPassCopyPass, 73},
                                             {kPassCopyPassLength, 2}, {kOutputMethod, 1}, {kBoxFileName, 62},
                                             {kBoxNumber, 34}};
    for (auto [at, n] : spans)
      if (std::memcmp(Raw(a) + at, Raw(b) + at, n) != 0) return false;
    return true;
  }
  plat::testing::TempStore store_;
  HANDLE printer_ = nullptr;
};

TEST_F(Credentials, SaveAndLoadRoundTrip) {
  auto saved = Filled(0x40);
  ASSERT_TRUE(SaveUserCredentials(printer_, g_szVendorName, saved.get()));
  auto loaded = Settings();
  BOOL taken = TRUE;
  ASSERT_TRUE(LoadUserCredentials(printer_, g_szVendorName, loaded.get(), FALSE, FALSE, &taken, nullptr, nullptr));
  EXPECT_FALSE(taken);
  EXPECT_TRUE(SameCredentials(saved.get(), loaded.get()));
  // Binary values are stored with exactly their length.
  HKEY k = nullptr;
  ASSERT_TRUE(OpenSecurePrintKey(printer_, g_szVendorName, &k));
  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueExW(k, u"Pass", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_BINARY));
  EXPECT_EQ(size, 72u);
  RegCloseKey(k);
  CredentialRecord r{};
  CaptureCredentialsFromSettings(&r, saved.get());
  EXPECT_EQ(std::u16string(r.UserName), u"alice" + std::u16string(1, char16_t(u'0' + 0x40)));
  EXPECT_EQ(r.SecurePrintPassLength, 72);
}

TEST_F(Credentials, EachUserHasItsOwnStore) {
  HANDLE a = plat::security::CreateUserToken(kUserA), b = plat::security::CreateUserToken(kUserB);
  ASSERT_TRUE(ImpersonateLoggedOnUser(a));
  auto sa = Filled(1);
  ASSERT_TRUE(SaveUserCredentials(printer_, g_szVendorName, sa.get()));
  RevertToSelf();
  ASSERT_TRUE(ImpersonateLoggedOnUser(b));
  auto sb = Filled(2);
  PutText(sb.get(), kUserName, u"bob");
  ASSERT_TRUE(SaveUserCredentials(printer_, g_szVendorName, sb.get()));
  RevertToSelf();
  ASSERT_TRUE(ImpersonateLoggedOnUser(a));
  auto la = Settings();
  ASSERT_TRUE(LoadUserCredentials(printer_, g_szVendorName, la.get(), FALSE, FALSE, nullptr, nullptr, nullptr));
  EXPECT_EQ(Text(la.get(), kUserName), u"alice1");
  EXPECT_TRUE(SameCredentials(sa.get(), la.get()));
  RevertToSelf();
  CloseHandle(a);
  CloseHandle(b);
}

TEST_F(Credentials, EmptyStoreAndLogonName) {
  plat::settings::SetUserName(u"carol");
  struct {
    BOOL middleServer;
    BOOL logonSwitch;
    std::u16string name;
    BOOL taken;
  } cases[] = {{FALSE, TRUE, u"carol", TRUE}, {TRUE, TRUE, u"", FALSE}, {FALSE, FALSE, u"", FALSE}};
  for (const auto& c : cases) {
    auto s = Filled(5);
    BOOL taken = !c.taken;
    // Nothing is stored for this user: the load fails and the fields take the
    // empty record's values.
    EXPECT_FALSE(LoadUserCredentials(printer_, g_szVendorName, s.get(), c.middleServer, c.logonSwitch, &taken, nullptr, nullptr));
    EXPECT_EQ(Text(s.get(), kUserName), c.name);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(Len(s.get(), kUserPassLength), 0);
    EXPECT_EQ(Len(s.get(), kUserServerSetting), 1);
  }
  plat::settings::SetUserName(u"user");
}

// Values from the registry are outside input: a value larger than its field
// reads as missing.
TEST_F(Credentials, OverlongValuesStayInTheirFields) {
  HKEY k = nullptr;
  ASSERT_TRUE(OpenAccountTrackKey(printer_, g_szVendorName, &k));
  const std::u16string name(40, u'D');
  ASSERT_EQ(RegSetValueExW(k, u"DepartmentName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                           DWORD(name.size() * 2 + 2)), ERROR_SUCCESS);
  std::vector<BYTE> pass(200, 0x5A);
  ASSERT_EQ(RegSetValueExW(k, u"DepartmentPass", 0, REG_BINARY, pass.data(), 200), ERROR_SUCCESS);
  RegCloseKey(k);
  CredentialRecord r{};
  r.reserved_347 = 0x11;
  // Larger than their fields: read as missing, nothing written past them.
  EXPECT_FALSE(ReadAccountTrackValues(printer_, g_szVendorName, &r));
  EXPECT_EQ(r.DepartmentName[0], 0);
  EXPECT_EQ(r.DepartmentName[12], 0);
  EXPECT_EQ(r.DepartmentPassLength, 0);
  EXPECT_EQ(r.reserved_347, 0x11);
}

// A printer that fixes secure print (by its model and device options, unless
// its fixed-setting list fixes the output method itself) loads the output
// method as secure print (3), whatever the store holds; an empty store too.
TEST_F(Credentials, SecurePrintFixedForThePrinterSetsTheOutputMethod) {
  auto saved = Filled(0x30);
  Raw(saved.get())[kOutputMethod] = 1;
  ASSERT_TRUE(SaveUserCredentials(printer_, g_szVendorName, saved.get()));
  auto mt = std::make_unique<ModelTable>();
  DevOptionArea area{};
  auto fixList = [&](const char* key) {
    FixSettingList list{};
    list.nCount = key ? 1 : 0;
    if (key) std::strncpy(list.Pairs[0].key, key, 31);
    HANDLE admin = nullptr;
    PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Desk"), &admin, &pd));
    EXPECT_EQ(SetPrinterDataW(admin, u"DD-FixSetting", REG_BINARY, reinterpret_cast<const BYTE*>(&list), sizeof list),
              DWORD(ERROR_SUCCESS));
    ClosePrinter(admin);
  };
  struct Case {
    const char* what;
    INT32 modelSwitch;
    INT16 deviceSwitch;
    const char* fixedKey;
    bool table;
    BYTE outputMethod;
  } cases[] = {
      {"fixed by the model and the device", 1, 1, nullptr, true, 3},
      {"fixed, other settings in the fixed list", 1, 1, "SelectColor", true, 3},
      {"the fixed list fixes the output method", 1, 1, "OutputMethod", true, 1},
      {"the device does not fix it", 1, 0, nullptr, true, 1},
      {"the model does not fix it", 0, 1, nullptr, true, 1},
      {"no model table", 1, 1, nullptr, false, 1},
  };
  for (const Case& c : cases) {
    mt->nFixSecurePrint = c.modelSwitch;
    area.FixSecurePrint = c.deviceSwitch;
    fixList(c.fixedKey);
    auto loaded = Settings();
    EXPECT_TRUE(LoadUserCredentials(printer_, g_szVendorName, loaded.get(), FALSE, FALSE, nullptr,
                                    c.table ? mt.get() : nullptr, &area))
        << c.what;
    EXPECT_EQ(Raw(loaded.get())[kOutputMethod], c.outputMethod) << c.what;
    CredentialRecord r{};
    EXPECT_TRUE(ReadOutputMethodValues(printer_, g_szVendorName, &r, c.table ? mt.get() : nullptr, &area)) << c.what;
    EXPECT_EQ(r.OutputMethodValue, c.outputMethod) << c.what;
  }
  // A new user with nothing stored: still secure print.
  HANDLE other = plat::security::CreateUserToken(kUserB);
  ASSERT_TRUE(ImpersonateLoggedOnUser(other));
  fixList(nullptr);
  mt->nFixSecurePrint = 1;
  area.FixSecurePrint = 1;
  auto fresh = Settings();
  EXPECT_FALSE(LoadUserCredentials(printer_, g_szVendorName, fresh.get(), FALSE, FALSE, nullptr, mt.get(), &area));
  EXPECT_EQ(Raw(fresh.get())[kOutputMethod], 3);
  RevertToSelf();
  CloseHandle(other);
}

TEST_F(Credentials, UserAndAuthTypes) {
  ASSERT_TRUE(WriteUserType(printer_, g_szVendorName, 1));
  ASSERT_TRUE(WriteAuthType(printer_, g_szVendorName, 4));
  BYTE t = 0;
  ASSERT_TRUE(ReadAuthType(printer_, g_szVendorName, &t));
  EXPECT_EQ(t, 4);
  WCHAR path[kUserKeyPathUnits];
  ASSERT_TRUE(BuildPrinterUserKeyPath(printer_, g_szVendorName, path));
  EXPECT_EQ(std::u16string(path), std::u16string(u"Software\\") + g_szVendorName + u"\\Sample Driver\\Desk");
}

}  // namespace
