#include "devtalk/print_popups.h"

#include "devtalk/credential_dialogs.h"
#include "devtalk/middle_server_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
#include "plat/commctrl.h"
#include "plat/htmlhelp.h"
#include "plat/kernel.h"
#include "plat/settings.h"
#include "settings/device_library.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "store/temp_store.h"
#include "testlib/select_device_option.h"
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
  std::strcpy(site.List.Entries[0].szText, "North site");
  std::strcpy(site.List.Entries[1].szKey, "South");
  std::strcpy(site.List.Entries[1].szText, "South site");
  std::strcpy(site.szDefaultKey, "North");
  return s;
}

// The middle-server dialog among the modals the hook sees.
HWND MiddleServerDialog(const plat::ui::Modal& m) {
  if (m.kind != plat::ui::ModalKind::Dialog || !GetDlgItem(m.hwnd, kMiddleServerAuthGroupBox)) return nullptr;
  return m.hwnd;
}

std::u16string SelectedText(HWND combo) {
  const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  WCHAR text[160] = {};
  if (sel >= 0 && SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(sel), 0) < 160)
    SendMessageW(combo, CB_GETLBTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(text));
  return text;
}

// Picks the entry of COMBO whose text is TEXT, as the user would.
void PickText(HWND combo, const std::u16string& text) {
  const LRESULT at = SendMessageW(combo, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(text.c_str()));
  ASSERT_GE(at, 0) << plat::Utf16ToUtf8(text);
  plat::ui::Pick(combo, int(at));
}

// The height of a drop-down combo box with its list open.
LONG DroppedHeight(HWND combo) {
  RECT r{};
  SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&r));
  return r.bottom - r.top;
}

// A control's place in the dialog's client coordinates.
RECT ClientRect(HWND dialog, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, id), &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ScreenToClient(dialog, &a);
  ScreenToClient(dialog, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

// The answer text of item I of the stored "InterimUITmp" (slot at AT).
std::string StoredAnswer(HANDLE printer, int i, size_t at, DWORD bytes, size_t lengthAt) {
  auto record = std::make_unique<MiddleServerAuthRecord>();
  if (!ReadInterimUITmp(printer, record.get())) return "<none>";
  return ReadAnswerSlotText(printer, reinterpret_cast<const BYTE*>(&record->Answers[i]), at, bytes, lengthAt);
}

// The middle-server popup: the stored answers shown, a required entry that
// is refused (message 432 with its label, the focus on the entry, the dialog
// stays), and OK storing the answers enciphered as "InterimUITmp", which the
// login decodes again.
TEST_F(PopupTest, MiddleServerPopupChecksAndStoresTheAnswers) {
  auto setting = ThreeEntrySetting();
  ASSERT_TRUE(WriteControlInfo(printer, 7, setting.get()));
  ASSERT_TRUE(WriteRenewalFlag(printer, 7));
  ASSERT_TRUE(StoreDefaultInterimRecord(printer, setting.get()));
  Bytes()[kUserType] = 1;
  int dialogs = 0;
  std::u16string shownCode, shownSite;
  bool shownFirstChoice = false, focusOnCode = false;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    HWND d = MiddleServerDialog(m);
    if (!d) return;
    ++dialogs;
    HWND code = GetDlgItem(d, kMsTextIds), site = GetDlgItem(d, kMsListIds);
    shownCode = TextOf(d, kMsTextIds);
    shownFirstChoice = IsDlgButtonChecked(d, kMsChoiceIds) == BST_CHECKED;
    shownSite = SelectedText(site);
    plat::ui::Type(code, u"");  // the required entry emptied
    plat::ui::Click(GetDlgItem(d, IDOK));
    focusOnCode = GetFocus() == code;
    plat::ui::Type(code, u"B7");
    plat::ui::Click(GetDlgItem(d, kMsChoiceIds + 1));
    PickText(site, u"South site");
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  HANDLE h = printer;
  MiddleServerPopupArgs args{&settings, &area, &h, nullptr};
  EXPECT_EQ(Popup_MiddleServerAuthenticDlg(&args), kPopupOk);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(shownCode, u"A1");
  EXPECT_TRUE(shownFirstChoice);
  EXPECT_EQ(shownSite, u"North site");
  EXPECT_TRUE(focusOnCode);
  const auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(u"\n[Cost code]"), std::u16string::npos);
  EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONWARNING));
  EXPECT_EQ(Bytes()[kUserType], 1);
  EXPECT_EQ(plat::ui::WindowCount(), 0u);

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
  const std::string_view raw(reinterpret_cast<const char*>(record.get()), sizeof *record);
  EXPECT_EQ(raw.find("South"), std::string_view::npos);
  EXPECT_EQ(raw.find("B7"), std::string_view::npos);
}

// Public user: no check, user type 0. Cancel: the settings come back.
// Without a stored setting: message 439, public user forced (checked and
// disabled), and Cancel puts the user type back.
TEST_F(PopupTest, MiddleServerPopupPublicUserCancelAndNoSetting) {
  auto setting = ThreeEntrySetting();
  ASSERT_TRUE(WriteControlInfo(printer, 7, setting.get()));
  ASSERT_TRUE(WriteRenewalFlag(printer, 7));
  ASSERT_TRUE(StoreDefaultInterimRecord(printer, setting.get()));
  struct Case {
    const char* name;
    bool stored;
    bool publicUser;
    int button;
    DWORD result;
    BYTE userType;
    size_t boxes;
  };
  const Case cases[] = {
      {"public user", true, true, IDOK, kPopupOk, 0, 0},
      {"cancel", true, true, IDCANCEL, kPopupCancel, 1, 0},
      {"no setting, cancel", false, false, IDCANCEL, kPopupCancel, 1, 1},
      {"no setting, OK", false, false, IDOK, kPopupOk, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.stored) DeleteMiddleServerValue(printer, u"ControlInfo");
    settings = OEMDEV{};
    Bytes()[kUserType] = 1;
    plat::ui::ClearMessageBoxes();
    bool shownPublic = false, publicOn = false, entries = false;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      HWND d = MiddleServerDialog(m);
      if (!d) return;
      shownPublic = IsDlgButtonChecked(d, kMiddleServerPublicUser) == BST_CHECKED;
      publicOn = On(d, kMiddleServerPublicUser);
      entries = GetDlgItem(d, kMsTextIds) != nullptr;
      if (entries) plat::ui::Type(GetDlgItem(d, kMsTextIds), u"");  // would fail the check
      if (c.publicUser) plat::ui::Click(GetDlgItem(d, kMiddleServerPublicUser));
      // The public user's entries are disabled.
      if (c.publicUser) {
        EXPECT_FALSE(On(d, kMsTextIds));
      }
      plat::ui::Click(GetDlgItem(d, c.button));
    });
    HANDLE h = printer;
    MiddleServerPopupArgs args{&settings, &area, &h, nullptr};
    EXPECT_EQ(Popup_MiddleServerAuthenticDlg(&args), c.result);
    EXPECT_EQ(Bytes()[kUserType], c.userType);
    EXPECT_EQ(plat::ui::MessageBoxes().size(), c.boxes);
    EXPECT_EQ(shownPublic, !c.stored);
    EXPECT_EQ(publicOn, c.stored);
    EXPECT_EQ(entries, c.stored);
    EXPECT_EQ(plat::ui::WindowCount(), 0u);
  }
}

// A setting with an item of every kind that has controls: a password text,
// a number, a choice, a required date, a display text, a list and the two
// further texts.
std::unique_ptr<MiddleServerSetting> EveryKindSetting() {
  auto s = std::make_unique<MiddleServerSetting>();
  std::strcpy(s->szName, "Every");
  s->nCount = 8;
  const struct {
    const char* name;
    BYTE kind, attr;
  } items[] = {{"Pin", 1, 1}, {"Copies", 2, 1}, {"Mono", 3, 1}, {"Due", 4, 3},
               {"Note", 5, 1}, {"Dept", 6, 1}, {"Room", 9, 1}, {"Desk", 10, 1}};
  for (int i = 0; i < 8; ++i) {
    MiddleServerItem& it = s->Items[i];
    std::strcpy(it.szName, items[i].name);
    std::snprintf(it.szLabel, sizeof it.szLabel, "%s label", items[i].name);
    it.nKind = items[i].kind;
    it.nInputAttr = items[i].attr;
    it.nDisplayMode = 1;
  }
  s->Items[0].nTextStyle = 2;  // a password
  s->Items[1].nNumberStyle = 1;
  s->Items[1].nMinimum = 1;
  s->Items[1].nMaximum = 99;
  std::strcpy(s->Items[2].szFirstChoice, "Colour");
  std::strcpy(s->Items[2].szSecondChoice, "Mono");
  s->Items[3].nDateFormat = 2;  // the date only
  std::strcpy(s->Items[4].szDisplayText, "Ask the desk");
  s->Items[5].List.nCount = 2;
  std::strcpy(s->Items[5].List.Entries[0].szKey, "Ops");
  std::strcpy(s->Items[5].List.Entries[0].szText, "Operations");
  std::strcpy(s->Items[5].List.Entries[1].szKey, "Fin");
  std::strcpy(s->Items[5].List.Entries[1].szText, "Finance");
  return s;
}

// An independent reading of a DLGTEMPLATE (not the platform's parser): the
// header's style, count and font, then each entry's id, class ordinal, style
// and text, each entry starting on a 4-byte boundary.
struct ReadControl {
  DWORD style;
  WORD id, cls;
  std::u16string text;
};
struct ReadTemplate {
  DWORD style = 0;
  WORD count = 0, pointSize = 0;
  short cy = 0;
  std::u16string title, face;
  std::vector<ReadControl> controls;
  bool aligned = true, inside = true;
};
ReadTemplate ReadDialogTemplate(const std::vector<BYTE>& b) {
  ReadTemplate t;
  size_t at = 0;
  auto word = [&]() -> WORD {
    if (at + 2 > b.size()) {
      t.inside = false;
      return 0;
    }
    WORD w;
    std::memcpy(&w, b.data() + at, 2);
    at += 2;
    return w;
  };
  auto dword = [&]() { return DWORD(word()) | DWORD(word()) << 16; };
  auto sz = [&]() {
    std::u16string s;
    while (t.inside)
      if (const WORD c = word()) s += char16_t(c);
      else break;
    return s;
  };
  t.style = dword();
  dword();
  t.count = word();
  word(), word(), word();
  t.cy = short(word());
  word(), word();  // menu, class
  t.title = sz();
  t.pointSize = word();
  t.face = sz();
  for (WORD i = 0; i < t.count && t.inside; ++i) {
    at = (at + 3) & ~size_t(3);
    ReadControl c{};
    c.style = dword();
    dword();
    word(), word(), word(), word();
    c.id = word();
    if (word() != 0xFFFF) t.aligned = false;
    c.cls = word();
    c.text = sz();
    word();
    t.controls.push_back(c);
  }
  return t;
}

// The template built from the setting: its size, header, the controls of
// each kind with their ids from the counters, the password edit masked and
// the required label marked.
TEST(MiddleServerTemplate, ControlsOfEveryKind) {
  auto s = EveryKindSetting();
  const std::vector<BYTE> bytes = BuildMiddleServerDialogTemplate(*s);
  // 2 + 2 + 3 + 16 + 2 + 2 + 2 + 2 counted controls.
  ASSERT_EQ(bytes.size(), size_t(6 + 31) * 210 + 94);
  const ReadTemplate t = ReadDialogTemplate(bytes);
  ASSERT_TRUE(t.inside);
  EXPECT_TRUE(t.aligned);
  EXPECT_EQ(t.style, 0x90C800C0u);
  EXPECT_EQ(t.pointSize, 9);
  EXPECT_EQ(t.face, u"MS Shell Dlg");
  EXPECT_EQ(t.cy, 28 + 12 + 27);  // one list
  ASSERT_EQ(t.count, t.controls.size());
  ASSERT_EQ(t.controls.size(), 6u + 2 + 2 + 3 + 16 + 2 + 2 + 2 + 2);
  auto find = [&](int id) -> const ReadControl* {
    for (const ReadControl& c : t.controls)
      if (c.id == id) return &c;
    return nullptr;
  };
  struct Expect {
    int id;
    WORD cls;
    DWORD styleBits;
    const char16_t* text;
  } expects[] = {
      {kMiddleServerPublicUser, 0x80, 0x10030003, u"Public user"},
      {kMsTextIds, 0x81, ES_PASSWORD | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, u""},
      {kMsLabelIds, 0x82, SS_LEFT, u"Pin label"},
      {kMsNumberIds, 0x81, WS_BORDER | WS_TABSTOP, u""},
      {kMsChoiceIds, 0x80, WS_GROUP | BS_AUTORADIOBUTTON, u"Colour"},
      {kMsChoiceIds + 1, 0x80, BS_AUTORADIOBUTTON, u"Mono"},
      {kMsLabelIds + 2, 0x80, BS_GROUPBOX, u"Mono label"},
      {kMsLabelIds + 3 + 9, 0x80, BS_GROUPBOX, u"Due label *"},  // the date block's group box, required
      {kMsDateIds + 5, 0x85, CBS_DROPDOWNLIST | WS_VSCROLL, u""},
      {kMsLabelIds + 3 + 6, 0x82, SS_CENTER | SS_CENTERIMAGE, u"/"},
      {kMsLabelIds + 13, 0x82, WS_VISIBLE, u"Note label"},  // the display text's label, then its value
      {kMsLabelIds + 14, 0x82, WS_VISIBLE, u""},
      {kMsListIds, 0x85, CBS_DROPDOWNLIST, u""},
      {kMsText9Ids, 0x81, WS_BORDER, u""},
      {kMsText10Ids, 0x81, WS_BORDER, u""},
      {kMiddleServerVerify, 0x80, 0x10030001, u"Verify"},
      {kMiddleServerSeparator, 0x82, 0x10020010, u""},
      {IDCANCEL, 0x80, 0x10030000, u"CANCEL"},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.id);
    const ReadControl* c = find(e.id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->cls, e.cls);
    EXPECT_EQ(c->style & e.styleBits, e.styleBits);
    EXPECT_TRUE(c->style & WS_CHILD);
    EXPECT_EQ(c->text, e.text);
  }
  EXPECT_EQ(find(kMsNumberIds)->style & ES_PASSWORD, 0u);
  // A text of an unknown input style gets no controls; a setting of more
  // than ten items is not the dialog's.
  s->Items[0].nTextStyle = 3;
  EXPECT_EQ(ReadDialogTemplate(BuildMiddleServerDialogTemplate(*s)).controls.size(), t.controls.size() - 2);
  const auto nodes = BuildInterimItemList(*s);
  ASSERT_EQ(nodes.size(), 8u);
  EXPECT_FALSE(nodes[0].hasControls);
  EXPECT_EQ(nodes[3].groupId, kMsLabelIds + 3 + 9);
  EXPECT_EQ(static_cast<const BYTE*>(nodes[5].area) - reinterpret_cast<const BYTE*>(nodes[5].item), 1014);
}

// The popup over every kind: what a date-only item shows, a required date
// without its day refused (the focus on the day), and the entries reaching
// their answers, the password only enciphered.
TEST_F(PopupTest, MiddleServerPopupEveryKind) {
  auto setting = EveryKindSetting();
  ASSERT_TRUE(WriteControlInfo(printer, 3, setting.get()));
  ASSERT_TRUE(WriteRenewalFlag(printer, 3));
  ASSERT_TRUE(StoreDefaultInterimRecord(printer, setting.get()));
  g_pModelTable->bAuthenticationVerify = 0;
  Bytes()[kUserType] = 1;
  constexpr int kDate = kMsDateIds;
  std::vector<std::pair<int, bool>> shown;
  bool focusOnDay = false;
  LONG zoneHeight = 0, listHeight = 0, listBelow = 0;
  LRESULT listEntries = 0;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    HWND d = MiddleServerDialog(m);
    if (!d) return;
    // The drop-downs are sized when the values are filled, after the layout:
    // the row under the list still starts 5 pixels below its closed height.
    const RECT list = ClientRect(d, kMsListIds);
    zoneHeight = DroppedHeight(GetDlgItem(d, kDate + 5));
    listHeight = DroppedHeight(GetDlgItem(d, kMsListIds));
    listEntries = SendDlgItemMessageW(d, kMsListIds, CB_GETCOUNT, 0, 0);
    listBelow = ClientRect(d, kMsLabelIds + 13).top - list.top;
    for (int id : {kDate, kDate + 2, kDate + 3, kDate + 4, kDate + 5, kMsLabelIds + 3 + 8, kMsLabelIds + 13,
                   kMsLabelIds + 14, kMiddleServerVerify})
      shown.push_back({id, IsWindowVisible(GetDlgItem(d, id)) != 0});
    plat::ui::Type(GetDlgItem(d, kMsTextIds), u"s3cret");
    plat::ui::Type(GetDlgItem(d, kMsNumberIds), u"42");
    plat::ui::Click(GetDlgItem(d, kMsChoiceIds + 1));
    plat::ui::Type(GetDlgItem(d, kDate), u"2026");
    plat::ui::Type(GetDlgItem(d, kDate + 1), u"12");
    plat::ui::Type(GetDlgItem(d, kDate + 2), u"");
    plat::ui::Click(GetDlgItem(d, IDOK));  // no day: refused
    focusOnDay = GetFocus() == GetDlgItem(d, kDate + 2);
    plat::ui::Type(GetDlgItem(d, kDate + 2), u"17");
    PickText(GetDlgItem(d, kMsListIds), u"Finance");
    plat::ui::Type(GetDlgItem(d, kMsText9Ids), u"R-12");
    plat::ui::Type(GetDlgItem(d, kMsText10Ids), u"D\u00e9sk");
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  HANDLE h = printer;
  MiddleServerPopupArgs args{&settings, &area, &h, nullptr};
  EXPECT_EQ(Popup_MiddleServerAuthenticDlg(&args), kPopupOk);
  const std::vector<std::pair<int, bool>> expected = {
      {kDate, true},          {kDate + 2, true},        {kDate + 3, false},        {kDate + 4, false},
      {kDate + 5, false},     {kMsLabelIds + 11, false}, {kMsLabelIds + 13, false}, {kMsLabelIds + 14, true},
      {kMiddleServerVerify, false}};
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(zoneHeight, 240);
  EXPECT_EQ(listEntries, 3);
  EXPECT_EQ(listHeight, 300) << "100 pixels an entry";
  EXPECT_LT(listBelow, listHeight);
  EXPECT_TRUE(focusOnDay);
  ASSERT_EQ(plat::ui::MessageBoxes().size(), 1u);
  EXPECT_NE(plat::ui::MessageBoxes()[0].text.find(u"[Due label]"), std::u16string::npos);
  EXPECT_EQ(StoredAnswer(printer, 0, 36, 402, 438), "s3cret");
  EXPECT_EQ(StoredAnswer(printer, 1, 36, 18, 54), "42");
  EXPECT_EQ(StoredAnswer(printer, 2, 36, 18, 54), "0");
  EXPECT_EQ(StoredAnswer(printer, 3, 37, 17, 54), "2026");
  EXPECT_EQ(StoredAnswer(printer, 3, 76, 18, 94), "17");
  EXPECT_EQ(StoredAnswer(printer, 3, 96, 18, 114), "");  // no hour in a date
  EXPECT_EQ(StoredAnswer(printer, 4, 36, 402, 438), "Ask the desk");
  EXPECT_EQ(StoredAnswer(printer, 5, 36, 34, 70), "Fin");
  EXPECT_EQ(StoredAnswer(printer, 6, 36, 402, 438), "R-12");
  EXPECT_EQ(StoredAnswer(printer, 7, 36, 402, 438), "D\xc3\xa9sk");
  auto record = std::make_unique<MiddleServerAuthRecord>();
  ASSERT_TRUE(ReadInterimUITmp(printer, record.get()));
  const std::string_view raw(reinterpret_cast<const char*>(record.get()), sizeof *record);
  EXPECT_EQ(raw.find("s3cret"), std::string_view::npos);

  // Opened again, the password entry is empty, the rest shows the answers.
  std::u16string pin = u"?", copies, room;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    HWND d = MiddleServerDialog(m);
    if (!d) return;
    pin = TextOf(d, kMsTextIds);
    copies = TextOf(d, kMsNumberIds);
    room = TextOf(d, kMsText9Ids);
    plat::ui::Click(GetDlgItem(d, IDCANCEL));
  });
  EXPECT_EQ(Popup_MiddleServerAuthenticDlg(&args), kPopupCancel);
  EXPECT_EQ(pin, u"");
  EXPECT_EQ(copies, u"42");
  EXPECT_EQ(room, u"R-12");
}

// The time-zone rows, and minus half an hour stored as minus zero hours and
// 30 minutes, selected again at the next opening.
TEST_F(PopupTest, MiddleServerPopupTimeZoneMinusHalfAnHour) {
  const TimeZoneRow* rows = TimeZoneTable();
  EXPECT_STREQ(rows[0].szKey, "InterimDATCTZNone");
  EXPECT_EQ(rows[0].nValue, -1);
  EXPECT_STREQ(rows[1].szKey, "InterimDATCTZ-1200");
  EXPECT_STREQ(rows[kTimeZoneRows - 1].szKey, "InterimDATCTZ+1300");
  auto row = [&](const char* key) {
    for (int r = 0; r < kTimeZoneRows; ++r)
      if (std::strcmp(rows[r].szKey, key) == 0) return UINT32(rows[r].nValue);
    return 0u;
  };
  EXPECT_EQ(row("InterimDATCTZ-1130"), 0xFFF5001Eu);
  EXPECT_EQ(row("InterimDATCTZ-0030"), 0x0000FFE2u);
  EXPECT_EQ(row("InterimDATCTZ+0530"), 0x0005001Eu);

  auto setting = std::make_unique<MiddleServerSetting>();
  setting->nCount = 1;
  MiddleServerItem& it = setting->Items[0];
  std::strcpy(it.szName, "When");
  std::strcpy(it.szLabel, "When");
  it.nKind = 4;
  it.nInputAttr = 1;
  it.nDisplayMode = 1;
  it.nDateFormat = 4;
  ASSERT_TRUE(WriteControlInfo(printer, 1, setting.get()));
  ASSERT_TRUE(WriteRenewalFlag(printer, 1));
  ASSERT_TRUE(StoreDefaultInterimRecord(printer, setting.get()));
  Bytes()[kUserType] = 1;
  std::u16string reopened;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    HWND d = MiddleServerDialog(m);
    if (!d) return;
    HWND zone = GetDlgItem(d, kMsDateIds + 5);
    reopened = SelectedText(zone);
    PickText(zone, u"-00:30");
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  HANDLE h = printer;
  MiddleServerPopupArgs args{&settings, &area, &h, nullptr};
  ASSERT_EQ(Popup_MiddleServerAuthenticDlg(&args), kPopupOk);
  EXPECT_EQ(reopened, u"+00:00");  // the default answer
  EXPECT_EQ(StoredAnswer(printer, 0, 136, 18, 154), "-0");
  EXPECT_EQ(StoredAnswer(printer, 0, 156, 18, 174), "30");
  ASSERT_EQ(Popup_MiddleServerAuthenticDlg(&args), kPopupOk);
  EXPECT_EQ(reopened, u"-00:30");
}

// Ten choices do not fit one column of 600 pixels: the first that overflows
// starts a second column at the top; the group box spans both.
TEST_F(PopupTest, MiddleServerPopupOverflowStartsAColumn) {
  auto setting = std::make_unique<MiddleServerSetting>();
  setting->nCount = 10;
  for (int i = 0; i < 10; ++i) {
    MiddleServerItem& it = setting->Items[i];
    std::snprintf(it.szName, sizeof it.szName, "C%d", i);
    std::snprintf(it.szLabel, sizeof it.szLabel, "Choice %d", i);
    it.nKind = 3;
    it.nInputAttr = 1;
    it.nDisplayMode = 1;
  }
  ASSERT_TRUE(WriteControlInfo(printer, 1, setting.get()));
  ASSERT_TRUE(WriteRenewalFlag(printer, 1));
  ASSERT_TRUE(StoreDefaultInterimRecord(printer, setting.get()));
  std::vector<RECT> groups;
  RECT box{}, ok{};
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    HWND d = MiddleServerDialog(m);
    if (!d) return;
    for (int i = 0; i < 10; ++i) groups.push_back(ClientRect(d, kMsLabelIds + i));
    box = ClientRect(d, kMiddleServerGroupBox);
    ok = ClientRect(d, IDOK);
    plat::ui::Click(GetDlgItem(d, IDCANCEL));
  });
  HANDLE h = printer;
  MiddleServerPopupArgs args{&settings, &area, &h, nullptr};
  EXPECT_EQ(Popup_MiddleServerAuthenticDlg(&args), kPopupCancel);
  ASSERT_EQ(groups.size(), 10u);
  EXPECT_EQ(groups[0].left, 18);
  EXPECT_EQ(groups[0].top, 57);
  EXPECT_EQ(groups[1].top, 57 + 70);
  int wrapped = -1;
  for (int i = 1; i < 10 && wrapped < 0; ++i)
    if (groups[i].left != 18) wrapped = i;
  ASSERT_GT(wrapped, 0);
  EXPECT_EQ(groups[wrapped].left, 18 + 480 + 20);
  EXPECT_EQ(groups[wrapped].top, 57);
  EXPECT_LE(groups[wrapped - 1].bottom, 600);
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.right, 10 + (18 + 480 + 20 + 480) - 2);
  EXPECT_EQ(ok.left, box.right - box.left + 25 - 195);
}

// Verify tries the entries and leaves the stored "InterimUITmp" as it was.
TEST_F(PopupTest, MiddleServerVerifyKeepsTheStoredAnswers) {
  auto setting = ThreeEntrySetting();
  ASSERT_TRUE(WriteControlInfo(printer, 7, setting.get()));
  ASSERT_TRUE(WriteRenewalFlag(printer, 7));
  ASSERT_TRUE(StoreDefaultInterimRecord(printer, setting.get()));
  auto before = std::make_unique<MiddleServerAuthRecord>();
  ASSERT_TRUE(ReadInterimUITmp(printer, before.get()));
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    HWND d = MiddleServerDialog(m);
    if (!d) return;
    plat::ui::Type(GetDlgItem(d, kMsTextIds), u"Z9");
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(kMiddleServerVerify, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(d, kMiddleServerVerify)));
    EXPECT_TRUE(IsWindowVisible(d));  // the dialog stays
    plat::ui::Click(GetDlgItem(d, IDCANCEL));
  });
  Bytes()[kUserType] = 1;
  HANDLE h = printer;
  MiddleServerPopupArgs args{&settings, &area, &h, nullptr};
  EXPECT_EQ(Popup_MiddleServerAuthenticDlg(&args), kPopupCancel);
  auto after = std::make_unique<MiddleServerAuthRecord>();
  ASSERT_TRUE(ReadInterimUITmp(printer, after.get()));
  EXPECT_EQ(std::memcmp(before.get(), after.get(), sizeof *after), 0);
  EXPECT_EQ(Bytes()[kUserType], 1);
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
    auto f = std::make_unique<MiddleServerEntries>();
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
// passwords (its boxes disabled). The device authenticates users and
// counts departments.
TEST_F(PopupTest, UserAuthenticationPopup) {
  ASSERT_TRUE(SelectDeviceOption(&area, "DevUserAuthentication", "DevUserAuthentic_Engin"));
  ASSERT_TRUE(SelectDeviceOption(&area, "DevAccountTrack", "DevAccountTrack_Ena"));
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
  ASSERT_TRUE(SelectDeviceOption(&area, "DevUserAuthentication", "DevUserAuthentic_InterSV"));
  g_pModelTable->bTreeDomainName = 1;
  g_pModelTable->bExpenseCodePassword = 1;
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

namespace {

// Help in the popups' dialogs: WM_HELP on a control opens help with the
// dialog's table (the control's own context in it), the Help button opens
// the dialog's topic, and while the text-fit diagnostic is on (the
// printer's "ClipTest" value and the three left keys) the button reports
// the dialog's texts instead.
TEST_F(PopupTest, CredentialDialogsHelp) {
  ASSERT_TRUE(SelectDeviceOption(&area, "DevUserAuthentication", "DevUserAuthentic_GeneralSV"));
  const DWORD os[3] = {plat::settings::OsMajor(), plat::settings::OsMinor(), plat::settings::OsBuild()};
  plat::settings::SetOsVersion(5, 1, 2600);  // help tables go to WinHelp
  struct Case {
    const char* name;
    int templateId;
    int control;
    DWORD context, topic;
    const char16_t* banner;
  };
  const Case cases[] = {
      {"secure-print popup", kUserSettingTemplate, 1424, 1350, 1291, u"User Settings Dialog"},
      {"user authentication", kUserAuthenticTemplate, 1874, 13120, 13002, u"User Authentication/Account Track Dialog"},
      {"authentication server", kAuthServerTemplate, 2184, 13230, 13200,
       u"User Authentication Server Settings Dialog"},
  };
  const DWORD clipMode = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool fitCheck : {false, true}) {
      if (fitCheck) {
        ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(u"ClipTest"), REG_DWORD,
                                  reinterpret_cast<const BYTE*>(&clipMode), sizeof clipMode),
                  DWORD(ERROR_SUCCESS));
      }
      for (int vk : {VK_LSHIFT, VK_LCONTROL, VK_LMENU}) plat::ui::SetKeyDown(vk, fitCheck);
      settings = OEMDEV{};
      Bytes()[kUserType] = 1;
      std::vector<plat::help::Request> onControl, onButton;
      std::u16string report;
      bool reached = false;
      plat::ui::OnModal([&](plat::ui::Modal& m) {
        HWND d = m.hwnd;
        if (m.templateId == kUserAuthenticTemplate && c.templateId == kAuthServerTemplate) {
          SendMessageW(d, WM_COMMAND, MAKEWPARAM(2174, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, 2174)));
          plat::ui::Click(GetDlgItem(d, IDCANCEL));
          return;
        }
        if (m.templateId != c.templateId) return;
        reached = true;
        plat::help::ClearRequests();
        plat::debug::TakeOutput();
        HELPINFO info{};
        info.cbSize = sizeof info;
        info.iContextType = HELPINFO_WINDOW;
        info.iCtrlId = c.control;
        info.hItemHandle = GetDlgItem(d, c.control);
        SendMessageW(d, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        onControl = plat::help::Requests();
        plat::help::ClearRequests();
        plat::ui::Click(GetDlgItem(d, 9));
        onButton = plat::help::Requests();
        report = plat::debug::TakeOutput();
        plat::ui::Click(GetDlgItem(d, IDCANCEL));
      });
      HANDLE h = printer;
      if (c.templateId == kUserSettingTemplate) {
        SecurePrintPopupArgs args{&settings, &area, &h};
        Popup_UserSettingSecurityDlg(&args);
      } else {
        UserAuthPopupArgs args{&settings, &area, &h, nullptr};
        Popup_UserAuthenticDlg(&args);
      }
      ASSERT_TRUE(reached);
      ASSERT_EQ(onControl.size(), 1u);
      EXPECT_EQ(onControl[0].command, UINT(HELP_WM_HELP));
      EXPECT_NE(std::find(onControl[0].table.begin(), onControl[0].table.end(),
                          std::pair<DWORD, DWORD>(DWORD(c.control), c.context)),
                onControl[0].table.end());
      if (fitCheck) {
        EXPECT_TRUE(onButton.empty());
        EXPECT_NE(report.find(std::u16string(c.banner) + u" Start"), std::u16string::npos);
        EXPECT_NE(report.find(std::u16string(c.banner) + u" Finish"), std::u16string::npos);
      } else {
        ASSERT_EQ(onButton.size(), 1u);
        EXPECT_EQ(onButton[0].command, UINT(HELP_CONTEXT));
        EXPECT_EQ(onButton[0].data, DWORD_PTR(c.topic));
        EXPECT_TRUE(report.empty());
      }
    }
    DeletePrinterDataW(printer, const_cast<LPWSTR>(u"ClipTest"));
  }
  for (int vk : {VK_LSHIFT, VK_LCONTROL, VK_LMENU}) plat::ui::SetKeyDown(vk, false);
  plat::settings::SetOsVersion(os[0], os[1], os[2]);
}

}  // namespace

namespace {

// The device library's dialog hook sees the dialogs' messages first: a hook
// that takes the Help button leaves no help request, and it is told each
// dialog's template number.
TEST_F(PopupTest, CredentialDialogsOfferTheDeviceHookFirst) {
  ASSERT_TRUE(SelectDeviceOption(&area, "DevUserAuthentication", "DevUserAuthentic_GeneralSV"));
  UnbindDeviceLibrary();
  BindDeviceLibrary(ZEMRA_DIALOG_HOOK_LIB_U16);
  ASSERT_NE(DeviceLibraryEntry(kDDProc_DlgProc), nullptr);
  std::vector<std::u16string> captions;
  plat::help::ClearRequests();
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    HWND d = m.hwnd;
    plat::ui::Click(GetDlgItem(d, 9));
    WCHAR caption[64] = {};
    GetWindowTextW(d, caption, 64);
    captions.push_back(caption);
    if (m.templateId == kUserAuthenticTemplate)
      SendMessageW(d, WM_COMMAND, MAKEWPARAM(2174, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, 2174)));
    plat::ui::Click(GetDlgItem(d, IDCANCEL));
  });
  HANDLE h = printer;
  UserAuthPopupArgs args{&settings, &area, &h, nullptr};
  EXPECT_EQ(Popup_UserAuthenticDlg(&args), kPopupCancel);
  EXPECT_EQ(captions, (std::vector<std::u16string>{u"hooked 2171", u"hooked 2178"}));
  EXPECT_TRUE(plat::help::Requests().empty());
  UnbindDeviceLibrary();
}

}  // namespace

namespace {

// The authentication server list shows a server name too long for it whole
// in a tooltip beside the open list (the popup keeps the tooltip's state);
// a name that fits shows none.
TEST_F(PopupTest, ALongServerNameShowsWholeInATooltip) {
  ASSERT_TRUE(SelectDeviceOption(&area, "DevUserAuthentication", "DevUserAuthentic_GeneralSV"));
  const std::u16string longName = u"*" + std::u16string(60, u'W');
  std::vector<std::u16string> tips;
  bool reached = false;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    HWND d = m.hwnd;
    if (m.templateId == kUserAuthenticTemplate) {
      SendMessageW(d, WM_COMMAND, MAKEWPARAM(2174, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, 2174)));
      plat::ui::Click(GetDlgItem(d, IDCANCEL));
      return;
    }
    if (m.templateId != kAuthServerTemplate) return;
    reached = true;
    HWND combo = GetDlgItem(d, 2180);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);  // two servers of our own
    const LRESULT shortAt = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"*Main"));
    const LRESULT longAt = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(longName.c_str()));
    RECT r{};
    GetWindowRect(combo, &r);
    // The open list, as the combo box shows it below itself.
    HWND list = CreateWindowExW(0, u"ComboLBox", nullptr, WS_POPUP | WS_VSCROLL, r.left, r.bottom, r.right - r.left,
                                100, d, nullptr, nullptr, nullptr);
    for (const LRESULT at : {shortAt, longAt}) {
      SendMessageW(combo, CB_SETCURSEL, WPARAM(at), 0);
      SendMessageW(combo, WM_CTLCOLORLISTBOX, 0, reinterpret_cast<LPARAM>(list));
      std::u16string text;
      for (HWND w = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); w;
           w = FindWindowExW(nullptr, w, TOOLTIPS_CLASSW, nullptr)) {
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = combo;
        tool.uId = reinterpret_cast<UINT_PTR>(combo);
        WCHAR buffer[128] = {};
        tool.lpszText = buffer;
        // Only the combo box's own tooltip holds a tool for it.
        SendMessageW(w, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&tool));
        if (buffer[0]) text = buffer;
      }
      tips.push_back(text);
    }
    DestroyWindow(list);
    plat::ui::Click(GetDlgItem(d, IDCANCEL));
  });
  HANDLE h = printer;
  UserAuthPopupArgs args{&settings, &area, &h, nullptr};
  EXPECT_EQ(Popup_UserAuthenticDlg(&args), kPopupCancel);
  ASSERT_TRUE(reached);
  EXPECT_EQ(tips, (std::vector<std::u16string>{u"", longName}));
  EXPECT_EQ(plat::ui::WindowCount(), 0u);
}

}  // namespace
