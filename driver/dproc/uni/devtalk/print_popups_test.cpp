#include "devtalk/print_popups.h"

#include "devtalk/credential_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "byte_fields.h"
#include "core/text.h"
#include "dproc.h"
#include "files/cipher.h"
#include "files/credential_store.h"
#include "files/middle_server.h"
#include "model/device_options.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "store/temp_store.h"
#include "testsupport.h"

namespace {

using namespace credential_offsets;

// The package attached, one printer of the sample driver and a private
// settings record; the modal hook plays the user.
class PopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    AttachLibrary(plat::Utf8ToUtf16(std::string(ZEMRA_PACKAGE_DIR) + "/").c_str());
    savedCipher = g_CipherConfig;
    g_CipherConfig = {kCipherDes, 1, 0};
    ASSERT_NE(g_pModelTable, nullptr);
    savedMt = *g_pModelTable;
    std::u16string driver = u"ORVENTA Sample Color PS", path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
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
    plat::ui::ClearMessageBoxes();
  }
  void TearDown() override {
    plat::ui::OnModal(nullptr);
    if (printer) ClosePrinter(printer);
    if (g_pModelTable) *g_pModelTable = savedMt;
    g_CipherConfig = savedCipher;
    DetachLibrary();
  }
  BYTE* Bytes() { return reinterpret_cast<BYTE*>(&settings); }
  std::u16string SecurePrintId() {
    WCHAR id[18] = {};
    std::memcpy(id, Bytes() + kSecurePrintId, 34);
    return id;
  }
  std::string SecurePrintPassword() {
    BYTE buf[74] = {};
    std::memcpy(buf, Bytes() + kSecurePrintPass, 73);
    const INT16 n = LoadField<INT16>(Bytes(), kSecurePrintPassLength);
    if (n <= 0) return "";
    DecryptPassword(printer, buf, DWORD(n), 73);
    return reinterpret_cast<char*>(buf);
  }
  void StorePassword(const std::string& text) {
    BYTE buf[74] = {};
    std::memcpy(buf, text.data(), text.size());
    const DWORD n = EncryptPassword(printer, buf, 73);
    std::memcpy(Bytes() + kSecurePrintPass, buf, 73);
    StoreField<INT16>(Bytes(), kSecurePrintPassLength, INT16(n));
  }

  plat::testing::TempStore store;
  HANDLE printer = nullptr;
  OEMDEV settings{};
  DevOptionArea area{};
  ModelTable savedMt{};
  CipherConfig savedCipher{};
};

std::u16string TextOf(HWND dialog, int id) {
  WCHAR text[128] = {};
  GetDlgItemTextW(dialog, id, text, 128);
  return text;
}
bool On(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != 0; }

// The User Setting popup: what the user sees (never the stored password),
// and what OK, Cancel, Default and hard security leave in the settings.
TEST_F(PopupTest, SecurePrintPopupStoresTheIdAndTheEncipheredPassword) {
  // One press of a button after typing (null: leave the box as it is).
  struct Press {
    int button;
    const char16_t* id;
    const char16_t* password;
  };
  struct Case {
    const char* name;
    bool hard;
    std::vector<Press> presses;
    DWORD result;
    std::u16string id;
    std::string password;
  };
  const Case cases[] = {
      {"OK", false, {{IDOK, u"12345678", u"pw\u00e9"}}, kPopupOk, u"12345678", "pw\xe9"},
      {"cancel keeps the ID, the password is gone", false, {{IDCANCEL, u"999", u"x"}}, kPopupCancel, u"0042", ""},
      {"default brings the ID back", false, {{1032, u"777", u"x"}, {IDOK, nullptr, u"new"}}, kPopupOk, u"0042",
       "new"},
      {"hard security leaves the password alone", true, {{IDOK, u"55", nullptr}}, kPopupOk, u"55", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings = OEMDEV{};
    std::memcpy(Bytes() + kSecurePrintId, u"0042", 8);
    StorePassword("old-secret");
    g_pModelTable->bHardSecurityMode = 1;
    area.HardSecurityMode = c.hard ? 1 : 0;
    std::vector<std::u16string> shownIds, shownPasswords;
    bool passwordOn = false;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      ASSERT_EQ(m.templateId, kUserSettingTemplate);
      HWND d = m.hwnd;
      shownIds.push_back(TextOf(d, 1424));
      shownPasswords.push_back(TextOf(d, 2027));
      passwordOn = On(d, 2027);
      for (const Press& p : c.presses) {
        if (p.id) plat::ui::Type(GetDlgItem(d, 1424), p.id);
        if (p.password) plat::ui::Type(GetDlgItem(d, 2027), p.password);
        plat::ui::Click(GetDlgItem(d, p.button));
        if (p.button != 1032) return;  // the dialog ended
        shownIds.push_back(TextOf(d, 1424));
        shownPasswords.push_back(TextOf(d, 2027));
      }
    });
    HANDLE h = printer;
    SecurePrintPopupArgs args{&settings, &area, &h};
    EXPECT_EQ(Popup_UserSettingSecurityDlg(&args), c.result);
    EXPECT_EQ(SecurePrintId(), c.id);
    EXPECT_EQ(SecurePrintPassword(), c.password);
    ASSERT_FALSE(shownIds.empty());
    EXPECT_EQ(shownIds[0], u"0042");
    // The stored password is never shown; Default empties the box.
    EXPECT_EQ(shownPasswords[0], u"");
    if (shownIds.size() > 1) {
      EXPECT_EQ(shownIds[1], u"0042");
      EXPECT_EQ(shownPasswords[1], u"");
    }
    EXPECT_EQ(passwordOn, !c.hard);
    EXPECT_EQ(plat::ui::WindowCount(), 0u);
  }
  // Nobody to answer: cancelled, the stored password replaced by an empty one.
  plat::ui::OnModal(nullptr);
  settings = OEMDEV{};
  StorePassword("old-secret");
  HANDLE h = printer;
  SecurePrintPopupArgs args{&settings, &area, &h};
  EXPECT_EQ(Popup_UserSettingSecurityDlg(&args), kPopupCancel);
  EXPECT_EQ(SecurePrintPassword(), "");
}

// The stop icon over the ID box shows while secure print is chosen, the
// settings hold no ID and the device does not prompt for it itself.
TEST_F(PopupTest, SecurePrintPopupMarksAMissingId) {
  struct Case {
    BYTE method;
    const char16_t* id;
    INT16 devicePrompt;
    bool missing;
  } cases[] = {{3, u"", 0, true}, {3, u"0042", 0, false}, {0, u"", 0, false}, {3, u"", 1, false}};
  g_pModelTable->bPopupUserSettingDlg = 1;
  for (const Case& c : cases) {
    settings = OEMDEV{};
    Bytes()[kOutputMethod] = c.method;
    std::memcpy(Bytes() + kSecurePrintId, c.id, 2 * std::char_traits<char16_t>::length(c.id));
    area.PopupUserSettingDlg = c.devicePrompt;
    std::vector<bool> shown;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      shown.push_back(IsWindowVisible(GetDlgItem(m.hwnd, 2588)) != 0);
      plat::ui::Click(GetDlgItem(m.hwnd, IDCANCEL));
    });
    HANDLE h = printer;
    SecurePrintPopupArgs args{&settings, &area, &h};
    EXPECT_EQ(Popup_UserSettingSecurityDlg(&args), kPopupCancel);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], c.missing) << "method " << int(c.method) << " prompt " << c.devicePrompt;
  }
}

// A middle-server setting of three entries: a required text, a choice of
// two and a list.
std::unique_ptr<MiddleServerSetting> ThreeEntrySetting() {
  auto s = std::make_unique<MiddleServerSetting>();
  std::strcpy(s->szName, "Campus");
  std::strcpy(s->szInterim, "interim-1");
  s->nCount = 3;
  auto item = [&](int i, const char* name, const char* label, BYTE kind, BYTE attr) -> MiddleServerItem& {
    MiddleServerItem& it = s->Items[i];
    std::strcpy(it.szName, name);
    std::strcpy(it.szLabel, label);
    it.nKind = kind;
    it.nInputAttr = attr;
    it.nDisplayMode = 1;
    return it;
  };
  MiddleServerItem& code = item(0, "Code", "Cost code", 1, 3);
  code.nTextStyle = 1;
  code.nCharClass = 3;
  std::strcpy(code.szDefaultText, "A1");
  MiddleServerItem& colour = item(1, "Colour", "Colour", 3, 1);
  colour.bDefaultChoice = 1;
  std::strcpy(colour.szFirstChoice, "Yes");
  std::strcpy(colour.szSecondChoice, "No");
  MiddleServerItem& site = item(2, "Site", "Site", 6, 3);
  site.List.nCount = 2;
  std::strcpy(site.List.Entries[0].szKey, "North");
  std::strcpy(site.List.Entries[1].szKey, "South");
  std::strcpy(site.szDefaultKey, "North");
  return s;
}

// The middle-server popup: the stored answers shown, a required entry that
// is refused (message 432 with its label, the dialog stays), and OK storing
// the answers enciphered as "InterimUITmp", which the login decodes again.
TEST_F(PopupTest, MiddleServerPopupChecksAndStoresTheAnswers) {
  auto setting = ThreeEntrySetting();
  ASSERT_TRUE(WriteControlInfo(printer, 7, setting.get()));
  ASSERT_TRUE(WriteRenewalFlag(printer, 7));
  ASSERT_TRUE(StoreDefaultInterimRecord(printer, setting.get()));
  Bytes()[kUserType] = 1;
  int round = 0;
  std::string shownCode, shownChoice, shownSite;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind == plat::ui::ModalKind::MessageBox) return;
    ASSERT_EQ(m.templateId, kMiddleServerAuthTemplate);
    auto* f = static_cast<MiddleServerDialogFields*>(m.data);
    ASSERT_NE(f->pSetting, nullptr);
    if (round == 0) {
      shownCode = f->szTexts[0][0];
      shownChoice = f->szTexts[1][0];
      shownSite = f->szTexts[2][0];
      std::strcpy(f->szTexts[0][0], "");  // the required entry emptied
    } else {
      EXPECT_EQ(f->nFailedItem, 0);
      std::strcpy(f->szTexts[0][0], "B7");
      std::strcpy(f->szTexts[1][0], "0");
      std::strcpy(f->szTexts[2][0], "South");
    }
    ++round;
    m.result = IDOK;
  });
  HANDLE h = printer;
  MiddleServerPopupArgs args{&settings, &area, &h, nullptr};
  EXPECT_EQ(Popup_MiddleServerAuthenticDlg(&args), kPopupOk);
  EXPECT_EQ(round, 2);
  EXPECT_EQ(shownCode, "A1");
  EXPECT_EQ(shownChoice, "1");
  EXPECT_EQ(shownSite, "North");
  const auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(u"[Cost code]"), std::u16string::npos);
  EXPECT_EQ(Bytes()[kUserType], 1);

  auto record = std::make_unique<MiddleServerAuthRecord>();
  ASSERT_TRUE(ReadInterimUITmp(printer, record.get()));
  EXPECT_EQ(record->nSettingNumber, 7);
  EXPECT_EQ(record->nCount, 3);
  InterimParamList* list = DecodeInterimAuthData(printer, record.get());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->nCount, 3);
  EXPECT_STREQ(list->Entries[0].pValues[0], "B7");
  EXPECT_STREQ(list->Entries[1].pValues[0], "false");
  EXPECT_STREQ(list->Entries[2].pValues[0], "South");
  EXPECT_STREQ(list->pszInterim, "interim-1");
  FreeInterimAuthData(list);
  // Nothing of the answers is stored in the clear.
  const BYTE* raw = reinterpret_cast<const BYTE*>(record.get());
  const std::string_view answer = "South";
  EXPECT_EQ(std::search(raw, raw + sizeof *record, answer.begin(), answer.end()), raw + sizeof *record);
}

// Public user: no check, user type 0. Cancel: the settings come back.
// Without a stored setting: message 439, public user forced, and Cancel
// puts the user type back.
TEST_F(PopupTest, MiddleServerPopupPublicUserCancelAndNoSetting) {
  auto setting = ThreeEntrySetting();
  ASSERT_TRUE(WriteControlInfo(printer, 7, setting.get()));
  ASSERT_TRUE(WriteRenewalFlag(printer, 7));
  ASSERT_TRUE(StoreDefaultInterimRecord(printer, setting.get()));
  struct Case {
    const char* name;
    bool stored;
    BOOL publicUser;
    INT_PTR answer;
    DWORD result;
    BYTE userType;
    size_t boxes;
  };
  const Case cases[] = {
      {"public user", true, TRUE, IDOK, kPopupOk, 0, 0},
      {"cancel", true, TRUE, IDCANCEL, kPopupCancel, 1, 0},
      {"no setting, cancel", false, FALSE, IDCANCEL, kPopupCancel, 1, 1},
      {"no setting, OK", false, FALSE, IDOK, kPopupOk, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.stored) DeleteMiddleServerValue(printer, u"ControlInfo");
    settings = OEMDEV{};
    Bytes()[kUserType] = 1;
    plat::ui::ClearMessageBoxes();
    BOOL shownPublic = 7;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) return;
      auto* f = static_cast<MiddleServerDialogFields*>(m.data);
      shownPublic = f->bPublicUser;
      EXPECT_EQ(f->pSetting != nullptr, c.stored);
      std::strcpy(f->szTexts[0][0], "");  // would fail the check
      f->bPublicUser = c.publicUser;
      m.result = c.answer;
    });
    HANDLE h = printer;
    MiddleServerPopupArgs args{&settings, &area, &h, nullptr};
    EXPECT_EQ(Popup_MiddleServerAuthenticDlg(&args), c.result);
    EXPECT_EQ(Bytes()[kUserType], c.userType);
    EXPECT_EQ(plat::ui::MessageBoxes().size(), c.boxes);
    EXPECT_EQ(shownPublic, c.stored ? FALSE : TRUE);
  }
}

// The checks of the entries, one failing case per kind.
TEST(MiddleServerEntries, CheckByKind) {
  auto s = std::make_unique<MiddleServerSetting>();
  s->nCount = 1;
  MiddleServerItem& it = s->Items[0];
  it.nDisplayMode = 1;
  struct Case {
    const char* name;
    BYTE kind, attr, charClass, format;
    INT32 lo, hi;
    std::vector<const char*> texts;
    int failed;
  };
  const Case cases[] = {
      {"required text empty", 1, 3, 0, 0, 0, 0, {""}, 0},
      {"optional text empty", 1, 1, 0, 0, 0, 0, {""}, -1},
      {"letters and digits only", 1, 1, 3, 0, 0, 0, {"a-b"}, 0},
      {"printable only", 1, 1, 2, 0, 0, 0, {"a\tb"}, 0},
      {"number in its range", 2, 1, 0, 0, 1, 9, {"5"}, -1},
      {"number past its range", 2, 1, 0, 0, 1, 9, {"10"}, 0},
      {"number past 32 bits", 2, 1, 0, 0, 0, 0, {"2147483648"}, 0},
      {"minus where the range is positive", 2, 1, 0, 0, 0, 9, {"-1"}, 0},
      {"date with month 13", 4, 1, 0, 2, 0, 0, {"2026", "13", "1"}, 0},
      {"required date without a day", 4, 3, 0, 2, 0, 0, {"2026", "1", ""}, 0},
      {"time only, date left empty", 4, 3, 0, 3, 0, 0, {"", "", "", "23", "59"}, -1},
      {"required list without a choice", 6, 3, 0, 0, 0, 0, {""}, 0},
      {"hidden item is skipped", 1, 2, 0, 0, 0, 0, {""}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    it.nKind = c.kind;
    it.nInputAttr = c.attr;
    it.nCharClass = c.charClass;
    it.nDateFormat = c.format;
    it.nMinimum = c.lo;
    it.nMaximum = c.hi;
    auto f = std::make_unique<MiddleServerDialogFields>();
    for (size_t k = 0; k < c.texts.size(); ++k) std::strcpy(f->szTexts[0][k], c.texts[k]);
    EXPECT_EQ(CheckMiddleServerEntries(s.get(), f.get()), c.failed);
    f->bPublicUser = TRUE;
    EXPECT_EQ(CheckMiddleServerEntries(s.get(), f.get()), -1);
  }
}

}  // namespace

namespace {

// The user authentication popup: the stored passwords are never shown; OK
// stores the user and the department with their passwords enciphered,
// Cancel puts everything back, a model without the public user makes the
// user registered (the radios hidden), and hard security stores empty
// passwords (its boxes disabled).
// A device-option table whose device authenticates users itself (the
// sample model names its options otherwise), installed while it lives.
struct DeviceAuthenticates {
  FeatureOption auth[3] = {};
  DeviceOptionEntry list[2] = {};
  DeviceOptionEntry* saved = g_pDeviceOptionTable;
  explicit DeviceAuthenticates(DevOptionArea* area, const char* how = "DevUserAuthentic_Engin") {
    std::strcpy(auth[0].szKey, "DevUserAuthentic_Dis");
    std::strcpy(auth[1].szKey, how);
    std::strcpy(list[0].szKey, "DevUserAuthentication");
    list[0].pValues = auth;
    g_pDeviceOptionTable = list;
    area->DevOptionSel[0] = 1;
  }
  ~DeviceAuthenticates() { g_pDeviceOptionTable = saved; }
};

TEST_F(PopupTest, UserAuthenticationPopup) {
  DeviceAuthenticates device(&area);
  struct Case {
    const char* name;
    bool publicOffered, hard;
    int button;
    DWORD result;
    BYTE userType;
    std::u16string user;
    std::string password, departmentPassword;
  };
  const Case cases[] = {
      {"OK", true, false, IDOK, kPopupOk, 1, u"bob", "bob-pw", "d-pw"},
      {"cancel", true, false, IDCANCEL, kPopupCancel, 1, u"alice", "old-pw", ""},
      {"no public user", false, false, IDOK, kPopupOk, 1, u"bob", "bob-pw", "d-pw"},
      {"hard security", true, true, IDOK, kPopupOk, 1, u"bob", "", ""},
  };
  auto opened = [&](size_t at, size_t lengthAt) {
    BYTE buf[82] = {};
    std::memcpy(buf, Bytes() + at, 81);
    const INT16 n = LoadField<INT16>(Bytes(), lengthAt);
    if (n <= 0) return std::string();
    DecryptPassword(printer, buf, DWORD(n), at == kUserPass ? 81 : 73);
    return std::string(reinterpret_cast<char*>(buf));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings = OEMDEV{};
    Bytes()[kUserType] = 1;
    std::memcpy(Bytes() + kUserName, u"alice", 10);
    BYTE pw[82] = "old-pw";
    const DWORD n = EncryptPassword(printer, pw, 81);
    std::memcpy(Bytes() + kUserPass, pw, 81);
    StoreField<INT16>(Bytes(), kUserPassLength, INT16(n));
    g_pModelTable->bPublicUserAuthentication = c.publicOffered;
    g_pModelTable->bHardSecurityMode = 1;
    area.HardSecurityMode = c.hard;
    std::u16string shownUser, shownPassword, title;
    bool radiosShown = false, passwordsOn = false;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      ASSERT_EQ(m.templateId, kUserAuthenticTemplate);
      HWND d = m.hwnd;
      shownUser = TextOf(d, 1874);
      shownPassword = TextOf(d, 2028);
      radiosShown = IsWindowVisible(GetDlgItem(d, 1871)) != 0;
      passwordsOn = On(d, 2028) || On(d, 2029);
      WCHAR text[300] = {};
      GetWindowTextW(d, text, 300);
      title = text;
      plat::ui::Type(GetDlgItem(d, 1874), u"bob");
      plat::ui::Type(GetDlgItem(d, 2028), u"bob-pw");
      plat::ui::Type(GetDlgItem(d, 1870), u"Sales");
      plat::ui::Type(GetDlgItem(d, 2029), u"d-pw");
      plat::ui::Click(GetDlgItem(d, c.button));
    });
    HANDLE h = printer;
    UserAuthPopupArgs args{&settings, &area, &h, nullptr};
    EXPECT_EQ(Popup_UserAuthenticDlg(&args), c.result);
    EXPECT_EQ(shownUser, u"alice");
    EXPECT_EQ(shownPassword, u"");
    EXPECT_EQ(radiosShown, c.publicOffered);
    EXPECT_EQ(passwordsOn, !c.hard);
    EXPECT_EQ(title.rfind(u"ORVENTA Sample Color PS ", 0), 0u) << plat::Utf16ToUtf8(title);
    EXPECT_EQ(Bytes()[kUserType], c.userType);
    WCHAR user[82] = {};
    std::memcpy(user, Bytes() + kUserName, 162);
    EXPECT_EQ(std::u16string(user), c.user);
    EXPECT_EQ(opened(kUserPass, kUserPassLength), c.password);
    EXPECT_EQ(opened(kDepartmentPass, kDepartmentPassLength), c.departmentPassword);
    const std::string raw(reinterpret_cast<const char*>(Bytes()), sizeof settings);
    EXPECT_EQ(raw.find("bob-pw"), std::string::npos);  // never in the clear
    EXPECT_EQ(plat::ui::WindowCount(), 0u);
  }
}

}  // namespace

namespace {

// The authentication server dialog from the user authentication popup: the
// stored server chosen, the choice and the expense code password stored
// (enciphered) on OK; cancelling the user authentication dialog afterwards
// goes back to the settings as they were when the server dialog opened.
TEST_F(PopupTest, AuthenticationServerDialog) {
  // Through a middle server: the tree or domain and the expense code apply.
  DeviceAuthenticates device(&area, "DevUserAuthentic_InterSV");
  g_pModelTable->bInterimAuthenticSetting = 1;
  g_pModelTable->bTreeDomainName = 1;
  g_pModelTable->bExpenseCodePassword = 1;
  g_pModelTable->bAuthenticationServerSetting = 1;
  for (const int outer : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(outer);
    settings = OEMDEV{};
    StoreField<INT16>(Bytes(), kUserServerSetting, 2);
    LRESULT shownSelected = -7;
    bool treeShown = false;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      HWND d = m.hwnd;
      if (m.templateId == kAuthServerTemplate) {
        HWND list = GetDlgItem(d, 2180);
        shownSelected = SendMessageW(list, CB_GETCURSEL, 0, 0);
        treeShown = IsWindowVisible(GetDlgItem(d, 2182)) != 0;
        plat::ui::Pick(list, 4);
        plat::ui::Type(GetDlgItem(d, 2182), u"CORP");
        plat::ui::Type(GetDlgItem(d, 2186), u"ep-1");
        plat::ui::Click(GetDlgItem(d, IDOK));
        return;
      }
      plat::ui::Click(GetDlgItem(d, 1872));  // a registered user
      plat::ui::Type(GetDlgItem(d, 1874), u"bob");
      // The server button is offered for a server the device authenticates
      // through; here it is pressed directly.
      SendMessageW(d, WM_COMMAND, MAKEWPARAM(2174, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, 2174)));
      plat::ui::Click(GetDlgItem(d, outer));
    });
    HANDLE h = printer;
    UserAuthPopupArgs args{&settings, &area, &h, nullptr};
    EXPECT_EQ(Popup_UserAuthenticDlg(&args), outer == IDOK ? kPopupOk : kPopupCancel);
    EXPECT_EQ(shownSelected, 1);  // server 2, the stored one
    EXPECT_TRUE(treeShown);
    const bool ok = outer == IDOK;
    EXPECT_EQ(LoadField<INT16>(Bytes(), kUserServerSetting), ok ? 5 : 2);
    EXPECT_EQ(std::memcmp(Bytes() + 1110, u"CORP", 8) == 0, ok);
    // The name stored when the server dialog opened stays either way.
    EXPECT_EQ(std::memcmp(Bytes() + kUserName, u"bob", 6), 0);
    BYTE buf[74] = {};
    std::memcpy(buf, Bytes() + 1290, 73);
    const INT16 n = LoadField<INT16>(Bytes(), 1364);
    if (ok) {
      ASSERT_GT(n, 0);
      DecryptPassword(printer, buf, DWORD(n), 73);
      EXPECT_STREQ(reinterpret_cast<char*>(buf), "ep-1");
    }
    const std::string raw(reinterpret_cast<const char*>(Bytes()), sizeof settings);
    EXPECT_EQ(raw.find("ep-1"), std::string::npos);
  }
}

}  // namespace
