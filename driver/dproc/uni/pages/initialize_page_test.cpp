// The Initialize page and its three dialogs driven as a user would: the
// switches and the access number, the check made when the page is left, the
// attestation, department and e-mail dialogs with their checks, Cancel
// restoring the whole record, and the passwords kept only enciphered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "byte_fields.h"
#include "files/cipher.h"
#include "password_cipher.h"
#include "files/credential_store.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "plat/settings.h"
#include "settings/sheet_context.h"

namespace page_test {
namespace {

using namespace credential_offsets;

constexpr size_t kAuthOnAt = 6808, kDeptOnAt = 6809, kMailOnAt = 6810, kMailAt = 6812, kAccessAt = 7420;

class InitializePage : public PageSheet {
 protected:
  ModelTable savedMt{};
  CipherConfig savedCipher{};

  void SetUp() override {
    PageSheet::SetUp();
    savedMt = *g_pModelTable;
    savedCipher = g_CipherConfig;
    g_pModelTable->bUserAuthentication = 1;
    g_pModelTable->bAccountTrackSetting = 1;
    g_pModelTable->bMultiDepartmentMng = 0;
    g_pModelTable->bEmailNotify = 1;
  }
  void TearDown() override {
    PageSheet::TearDown();
    *g_pModelTable = savedMt;
    g_CipherConfig = savedCipher;
    plat::settings::ResetAll();
  }

  BYTE* Bytes() { return reinterpret_cast<BYTE*>(settings.get()); }
  void OpenInitialize() { OpenSingle(161, Prc_DocInitializeProc); }
  void Reopen() {
    if (sheet) DestroyWindow(sheet), sheet = nullptr;
    OpenInitialize();
  }
  bool Enabled(int id) { return Ctl(id) && IsWindowEnabled(Ctl(id)); }
  bool Shown(int id) { return Ctl(id) && IsWindowVisible(Ctl(id)); }
  bool ApplyEnabled() { return IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)); }
  std::u16string Wide(size_t at) { return reinterpret_cast<const char16_t*>(Bytes() + at); }

  // Opens the dialog behind BUTTON and lets SCRIPT act in it (the script
  // ends it); the number of dialogs opened.
  int InDialog(int button, const std::function<void(HWND)>& script) {
    int opened = 0;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::Dialog) return;
      ++opened;
      script(m.hwnd);
    });
    Click(button);
    plat::ui::OnModal({});
    return opened;
  }
  static void In(HWND dialog, int id, const std::u16string& text) { plat::ui::Type(GetDlgItem(dialog, id), text); }
  static void Press(HWND dialog, int id) { plat::ui::Click(GetDlgItem(dialog, id)); }
  static std::u16string TextOf(HWND dialog, int id) {
    WCHAR t[300] = {};
    GetDlgItemTextW(dialog, id, t, 300);
    return t;
  }

  // The clear text of an enciphered field.
  std::string Deciphered(size_t at, size_t lengthAt, size_t bytes) {
    BYTE buf[96] = {};
    const INT16 n = LoadField<INT16>(Bytes(), lengthAt);
    if (n <= 0) return {};
    std::memcpy(buf, Bytes() + at, std::min<size_t>(size_t(n), bytes));
    DecryptPassword(nullptr, buf, DWORD(std::min<size_t>(size_t(n), bytes)), DWORD(bytes));
    return reinterpret_cast<char*>(buf);
  }
  bool RecordHolds(const std::string& clear) {
    return std::string(reinterpret_cast<const char*>(Bytes()), sizeof(OEMDEV)).find(clear) != std::string::npos;
  }
};

// The access number is checked when the page is left: empty or four digits
// from 0002 to 9999.
TEST_F(InitializePage, TheAccessNumberIsCheckedWhenThePageIsLeft) {
  Bytes()[kDeptOnAt] = 1;
  OpenInitialize();
  ASSERT_TRUE(Shown(1875));
  ASSERT_TRUE(Enabled(1875));
  struct Case {
    const char16_t* number;
    bool accepted;
  } cases[] = {{u"", true},      {u"0002", true},  {u"9999", true}, {u"0001", false},
               {u"001", false},  {u"123", false},  {u"0000", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.number, c.number + std::char_traits<char16_t>::length(c.number)));
    Type(1875, c.number);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Bytes() + kAccessAt)),
              std::string(c.number, c.number + std::char_traits<char16_t>::length(c.number)));
    plat::ui::ClearMessageBoxes();
    EXPECT_EQ(Notify(PSN_KILLACTIVE), c.accepted ? 0 : 1);
    EXPECT_EQ(plat::ui::MessageBoxes().size(), c.accepted ? 0u : 1u);
  }
}

// A switch reaches its field, enables its button and marks the sheet.
TEST_F(InitializePage, SwitchesEnableTheirButtons) {
  OpenInitialize();
  for (int id : {1866, 1229, 1218, 1875}) EXPECT_TRUE(Shown(id)) << id;
  EXPECT_FALSE(Shown(1220)) << "one department: the access number instead of the dialog";
  EXPECT_FALSE(Enabled(1867));
  EXPECT_FALSE(Enabled(1875));
  struct Case {
    int box;
    size_t at;
    int button;
  } cases[] = {{1866, kAuthOnAt, 1867}, {1229, kDeptOnAt, 1875}, {1218, kMailOnAt, 1233}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    Click(c.box);
    EXPECT_EQ(Bytes()[c.at], 1);
    EXPECT_TRUE(Enabled(c.button));
  }
  EXPECT_TRUE(ApplyEnabled());
  // Default takes the switches and the number from the default settings,
  // without marking anything.
  Click(1032);
  const auto* d = reinterpret_cast<const BYTE*>(&g_DefaultDocSettings);
  for (const Case& c : cases) EXPECT_EQ(Bytes()[c.at], d[c.at]) << c.box;
  EXPECT_EQ(Checked(1866), d[kAuthOnAt] != 0);
}

// "Driver Version" opens the version information dialog; closing it
// changes nothing.
TEST_F(InitializePage, DriverVersionShowsTheVersionInformation) {
  OpenInitialize();
  bool version = false;
  EXPECT_EQ(InDialog(1865, [&](HWND d) {
              version = GetDlgItem(d, 2227) && GetDlgItem(d, 2265);
              Press(d, 2265);
            }),
            1);
  EXPECT_TRUE(version);
  EXPECT_FALSE(ApplyEnabled());
  EXPECT_FALSE(IsSheetPreviewSnapshot(page::PageContext(Page()))) << "the preview shows the live settings again";
}

// The attestation dialog stores the registered user's name and the
// password enciphered; switching back to a public user disables the edits
// and keeps what they hold.
TEST_F(InitializePage, AttestationStoresThePasswordEnciphered) {
  Bytes()[kAuthOnAt] = 1;
  OpenInitialize();
  bool editsOffForPublic = false;
  InDialog(1867, [&](HWND d) {
    editsOffForPublic = !IsWindowEnabled(GetDlgItem(d, 1874));
    Press(d, 1872);
    In(d, 1874, u"alice");
    In(d, 2028, u"pa55-Word");
    Press(d, IDOK);
  });
  EXPECT_TRUE(editsOffForPublic);
  EXPECT_EQ(Bytes()[kUserType], 1);
  EXPECT_EQ(Wide(kUserName), u"alice");
  EXPECT_GT(LoadField<INT16>(Bytes(), kUserPassLength), 0);
  EXPECT_FALSE(RecordHolds("pa55-Word"));
  EXPECT_EQ(Deciphered(kUserPass, kUserPassLength, 81), "pa55-Word");
  EXPECT_TRUE(ApplyEnabled());
  // Opened again: the password shows deciphered; public user keeps it.
  std::u16string shown;
  InDialog(1867, [&](HWND d) {
    shown = TextOf(d, 2028);
    Press(d, 1871);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 2028)));
    Press(d, IDOK);
  });
  EXPECT_EQ(shown, u"pa55-Word");
  EXPECT_EQ(Bytes()[kUserType], 0);
  EXPECT_EQ(Wide(kUserName), u"alice");
  EXPECT_EQ(Deciphered(kUserPass, kUserPassLength, 81), "pa55-Word");
}

// Cancel in any of the dialogs puts the whole record back.
TEST_F(InitializePage, CancelRestoresTheWholeRecord) {
  Bytes()[kAuthOnAt] = Bytes()[kMailOnAt] = 1;
  g_pModelTable->bMultiDepartmentMng = 1;
  Bytes()[kDeptOnAt] = 1;
  OpenInitialize();
  const OEMDEV before = s();
  struct Case {
    int button;
    std::function<void(HWND)> script;
  } cases[] = {
      {1867, [](HWND d) { Press(d, 1872), In(d, 1874, u"bob"), In(d, 2028, u"x"), Press(d, IDCANCEL); }},
      {1220, [](HWND d) { In(d, 1870, u"Sales"), In(d, 2029, u"1234"), Press(d, IDCANCEL); }},
      {1233, [](HWND d) { In(d, 1880, u"a@b"), Press(d, IDCANCEL); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    ASSERT_TRUE(Enabled(c.button));
    InDialog(c.button, c.script);
    EXPECT_EQ(std::memcmp(&before, &s(), sizeof before), 0);
  }
  EXPECT_FALSE(ApplyEnabled());
}

// The department dialog stores the name and the password enciphered.
TEST_F(InitializePage, DepartmentStoresThePasswordEnciphered) {
  g_pModelTable->bMultiDepartmentMng = 1;
  Bytes()[kDeptOnAt] = 1;
  OpenInitialize();
  InDialog(1220, [](HWND d) {
    In(d, 1870, u"Sales");
    In(d, 2029, u"8421");
    Press(d, IDOK);
  });
  EXPECT_EQ(Wide(kDepartmentName), u"Sales");
  EXPECT_FALSE(RecordHolds("8421"));
  EXPECT_EQ(Deciphered(kDepartmentPass, kDepartmentPassLength, 73), "8421");
}

// The e-mail dialog: one '@' between other characters; an empty address
// only while notification is off. A refused address keeps the dialog open.
TEST_F(InitializePage, EmailAddressesAreChecked) {
  struct Case {
    const char16_t* address;
    BYTE notify;
    bool accepted;
  } cases[] = {{u"user@example.org", 1, true}, {u"@example.org", 1, false}, {u"user@", 1, false},
               {u"a@@b", 1, false},           {u"a@b@c", 1, false},        {u"plain", 1, false},
               {u"", 1, false},               {u"", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address, c.address + std::char_traits<char16_t>::length(c.address)));
    Bytes()[kMailOnAt] = 1;
    Reopen();
    Bytes()[kMailOnAt] = c.notify;
    plat::ui::ClearMessageBoxes();
    bool stayed = false;
    EXPECT_EQ(InDialog(1233,
                       [&](HWND d) {
                         In(d, 1880, c.address);
                         Press(d, IDOK);
                         // A refused address leaves the dialog open.
                         stayed = !plat::ui::MessageBoxes().empty();
                         if (stayed) Press(d, IDCANCEL);
                       }),
              1);
    EXPECT_EQ(stayed, !c.accepted);
    EXPECT_EQ(plat::ui::MessageBoxes().size(), c.accepted ? 0u : 1u);
    if (c.accepted) {
      EXPECT_EQ(Wide(kMailAt), c.address);
    }
  }
}

// The address check walks double-byte characters whole: a trail byte that
// looks like '@' is no '@'.
TEST_F(InitializePage, TheAddressCheckSkipsDoubleByteCharacters) {
  struct Case {
    UINT codePage;
    const char16_t* address;
    BOOL valid;
  } cases[] = {
      {1252, u"a@b", TRUE},
      {1252, u"", TRUE},
      {1252, u"@", FALSE},
      // U+3000 is 0x81 0x40 in code page 932: its trail byte is '@'.
      {932, u"\u3000x@y", TRUE},
      {932, u"\u3000@", FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    plat::settings::SetAnsiCodePage(c.codePage);
    EXPECT_EQ(IsValidEmailAddress(c.address), c.valid);
  }
  plat::settings::SetAnsiCodePage(1252);
}

// Typing past 128 bytes of the ANSI code page cuts the address back, never
// through a double-byte character.
TEST_F(InitializePage, LongAddressesAreCutWhileTyping) {
  plat::settings::SetAnsiCodePage(932);
  Bytes()[kMailOnAt] = 1;
  OpenInitialize();
  std::u16string shown;
  InDialog(1233, [&](HWND d) {
    In(d, 1880, std::u16string(127, u'a') + u"\u3042");
    shown = TextOf(d, 1880);
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(shown, std::u16string(127, u'a'));
}

}  // namespace
}  // namespace page_test
