// The Other page driven as a user would: which switches the model offers,
// the e-mail notification and its address (checked when the page is left,
// cut to what the settings hold), the Default button, and the version
// information dialog it opens.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model/library_state.h"
#include "model/model_table.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "settings/settings_summary.h"

namespace page_test {
namespace {

// Byte offsets into the settings block, which the tests read and write directly, so what they see
// does not depend on the page's own code. The flag is one byte and the address is zero-terminated
// UTF-16 text.
constexpr size_t kEmailFlagAt = 6810, kEmailAddressAt = 6812;

// Narrows each unit to a char for failure messages, so only ASCII text comes out readable.
std::string N(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Works on the inherited settings block, which the page reaches through the document block passed
// as its lParam. A test that needs starting values writes them before OpenOther, so that the page
// initializes from them.
class OtherPage : public PageSheet {
 protected:
  // A sheet with the Other page alone.
  void OpenOther() {
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.hInstance = g_hDlgResInst;
    page.pszTemplate = MAKEINTRESOURCEW(187);
    page.pfnDlgProc = Prc_DocOtherProc;
    page.lParam = reinterpret_cast<LPARAM>(doc.data());
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_MODELESS | PSH_PROPSHEETPAGE;
    h.nPages = 1;
    h.ppsp = &page;
    sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
    ASSERT_TRUE(IsWindow(sheet));
    Pump();
  }
  // Returns a reference, so the same call serves to preset the flag and to check it.
  BYTE& Flag() { return reinterpret_cast<BYTE*>(settings.get())[kEmailFlagAt]; }
  std::u16string Address() {
    const auto* a = reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(settings.get()) + kEmailAddressAt);
    return std::u16string(a, std::char_traits<char16_t>::length(a));
  }
  void SetAddress(const std::u16string& text) {
    auto* a = reinterpret_cast<char16_t*>(reinterpret_cast<BYTE*>(settings.get()) + kEmailAddressAt);
    // Clearing all 129 units first supplies the terminator and removes the previous text:
    // "someone@" written over "@example.com" would otherwise read back as "someone@.com". The copy
    // has no length check, so callers must stay within 128 units.
    std::memset(a, 0, 129 * sizeof(char16_t));
    std::memcpy(a, text.data(), text.size() * sizeof(char16_t));
  }
  // A control missing from the page counts as not shown, so EXPECT_FALSE accepts both a hidden and
  // an absent one.
  bool Shown(int id) { return Ctl(id) && IsWindowVisible(Ctl(id)); }
  bool Enabled(int id) { return Ctl(id) && IsWindowEnabled(Ctl(id)); }
  // Apply belongs to the sheet, not the page. The sheet enables it on PSM_CHANGED, which makes it
  // the sign that the page reported a change.
  bool ApplyEnabled() { return IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)); }
};

TEST_F(OtherPage, InitShowsWhatTheModelOffers) {
  OpenOther();
  EXPECT_EQ(GetWindowLongPtrW(Page(), GWLP_ID), 187);
  // The model offers the job control and e-mail notification; the PostScript
  // kits never offer the overlay, rectangle, gradation and blank-page switches.
  for (int id : {2263, 1218, 1880, 1865}) EXPECT_TRUE(Shown(id)) << id;
  for (int id : {2261, 2262, 2527, 2528, 2592, 2591, 2597, 2598, 2596}) EXPECT_FALSE(Shown(id)) << id;
  EXPECT_FALSE(Enabled(2263)) << "the job control shows its state only";
  EXPECT_FALSE(Enabled(1880)) << "no address without notification";
  Click(1218);
  EXPECT_EQ(Flag(), 1);
  EXPECT_TRUE(Enabled(1880));
  EXPECT_TRUE(ApplyEnabled());
}

TEST_F(OtherPage, AValidAddressReachesTheSettingsAndThePageCanBeLeft) {
  OpenOther();
  Click(1218);
  Type(1880, u"someone@example.com");
  // The address is already in the settings before any notification is sent; leaving and applying
  // must then keep it.
  EXPECT_EQ(Address(), u"someone@example.com");
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 0);
  Notify(PSN_APPLY);
  EXPECT_EQ(Flag(), 1);
  EXPECT_EQ(Address(), u"someone@example.com");
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());
}

TEST_F(OtherPage, LeavingWithABadAddressIsRefusedWithTheFocusOnIt) {
  struct Case {
    bool notify;
    std::u16string address;
    bool refused;
    std::u16string message;
  } cases[] = {
      {true, u"", true, u"Enter the e-mail address"},
      {true, u"a@@example.com", true, u"not valid"},
      {true, u"@example.com", true, u"not valid"},
      {true, u"someone@", true, u"not valid"},
      {true, u"someone.example.com", true, u"not valid"},
      {true, u"a@b@c", true, u"not valid"},
      {false, u"no-at-sign", true, u"not valid"},  // checked even without notification
      {false, u"", false, u""},
      {true, u"x@y", false, u""},
  };
  for (const Case& c : cases) {
    Flag() = c.notify ? 1 : 0;
    SetAddress(c.address);
    OpenOther();
    // Boxes are recorded across cases, so the list is emptied just before the notification whose
    // boxes are counted.
    plat::ui::ClearMessageBoxes();
    // A nonzero result for PSN_KILLACTIVE keeps the page active, which is how a refusal shows.
    EXPECT_EQ(Notify(PSN_KILLACTIVE), c.refused ? 1 : 0) << N(c.address);
    const auto boxes = plat::ui::MessageBoxes();
    if (c.refused) {
      ASSERT_EQ(boxes.size(), 1u) << N(c.address);
      EXPECT_NE(boxes[0].text.find(c.message), std::u16string::npos) << N(boxes[0].text);
      // Runs the queued messages first, so a focus change that was posted also counts.
      Pump();
      EXPECT_EQ(GetFocus(), Ctl(1880));
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    DestroyWindow(sheet);
    // TearDown destroys a sheet that is still set, so the pointer is cleared once the window is
    // gone.
    sheet = nullptr;
  }
}

TEST_F(OtherPage, AnAddressLongerThanTheSettingsHoldIsCut) {
  Flag() = 1;
  OpenOther();
  EXPECT_FALSE(ApplyEnabled());
  const std::u16string longAddress = std::u16string(120, u'a') + u"@example";  // 128 + 2 more
  // An edit's text limit holds back typing but not SetWindowTextW, so all 130 units arrive and the
  // cut to 120 + 8 = 128 is left to the page's EN_UPDATE handling.
  SetWindowTextW(Ctl(1880), (longAddress + u"xy").c_str());
  SendMessageW(Page(), WM_COMMAND, MAKEWPARAM(1880, EN_UPDATE), reinterpret_cast<LPARAM>(Ctl(1880)));
  Pump();
  EXPECT_EQ(Text(1880), longAddress);
  EXPECT_EQ(Address(), longAddress);
  EXPECT_TRUE(ApplyEnabled());
}

// A model without e-mail notification hides the address; leaving and
// applying the page must not replace the address the settings carry with
// the hidden, empty edit's text.
TEST_F(OtherPage, AHiddenAddressKeepsTheStoredOne) {
  // The model table is shared by the whole suite, so the value is saved here and put back before
  // the final checks. It has to change before the page opens, because initialization decides what
  // is shown.
  const INT32 saved = g_pModelTable->bEmailNotify;
  g_pModelTable->bEmailNotify = 0;
  Flag() = 1;
  SetAddress(u"kept@example.com");
  OpenOther();
  EXPECT_FALSE(Shown(1218));
  EXPECT_FALSE(Shown(1880));
  // With the flag set, a visible empty address would be refused here; a hidden one must not be
  // checked.
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 0);
  Notify(PSN_APPLY);
  g_pModelTable->bEmailNotify = saved;
  EXPECT_EQ(Flag(), 1);
  EXPECT_EQ(Address(), u"kept@example.com");
}

TEST_F(OtherPage, DefaultPutsBackTheJobControlAndTheAddress) {
  OpenOther();
  const void* ctx = page::PageContext(Page());
  // The job control is disabled and cannot be clicked, so its state is written straight into the
  // sheet's UI state. That leaves the check box alone until PSN_SETACTIVE makes the page show it.
  page::WriteUiInt(ctx, sheet::kUiExcelJobCtrl, 1);
  Click(1218);
  Type(1880, u"someone@example.com");
  Notify(PSN_SETACTIVE);
  Pump();
  EXPECT_TRUE(Checked(2263));
  Click(1032);
  // The expected value comes from the model table, so the test holds whichever default the model
  // has.
  EXPECT_EQ(page::ReadUiInt(ctx, sheet::kUiExcelJobCtrl), g_pModelTable->nExcelJobCtrlDefault);
  EXPECT_EQ(Checked(2263), g_pModelTable->nExcelJobCtrlDefault != 0);
  EXPECT_EQ(Flag(), 0);
  EXPECT_EQ(Address(), u"");
  EXPECT_EQ(Text(1880), u"");
  EXPECT_FALSE(Enabled(1880));
  EXPECT_FALSE(Enabled(2263)) << "Default changes its state, never its lock";
}

// The button runs the dialog procedure exported by the library; without the
// export the page stays as it was.
TEST_F(OtherPage, TheVersionButtonOpensTheVersionDialogAndLeavesThePage) {
  HMODULE library = LoadLibraryW((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAA_U.DLL").c_str());
  ASSERT_NE(library, nullptr);
  const HINSTANCE saved = g_hInstance;
  // The first round finds the export in the loaded library; the second has no module to look in,
  // so no dialog may open.
  for (HINSTANCE exporter : {library, static_cast<HINSTANCE>(nullptr)}) {
    g_hInstance = exporter;
    OpenOther();
    const OEMDEV before = s();
    int opened = 0;
    // Must be installed before the click, since the dialog runs inside it and Click returns only
    // once the handler has cancelled it.
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::Dialog) return;
      ++opened;
      SendMessageW(m.hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    Click(1865);
    // The handler captures the local counter by reference, so it is removed before that goes out
    // of scope.
    plat::ui::OnModal({});
    EXPECT_EQ(opened, exporter ? 1 : 0);
    EXPECT_EQ(std::memcmp(&before, &s(), sizeof before), 0);
    EXPECT_FALSE(ApplyEnabled());
    DestroyWindow(sheet);
    sheet = nullptr;
  }
  // Restored before the library is freed, so the global never refers to an unloaded module.
  g_hInstance = saved;
  FreeLibrary(library);
}

}  // namespace
}  // namespace page_test
