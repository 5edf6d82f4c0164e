// The blank-page question through the modal script hook.
#include "pages/blank_ratio_dialog.h"

#include <gtest/gtest.h>

#include <string>

#include "dproc.h"
#include "plat/user.h"

namespace {

// Scripts the modal dialog in place of a user and checks both the value returned to the fax driver
// and the text put on screen. The library is attached once for the suite, before the dialog is
// asked for, and TearDown swaps the last script for an empty one, so a script whose captured
// locals are gone is not left installed for a later test.
class BlankRatio : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }
  void TearDown() override { plat::ui::OnModal({}); }
};

TEST_F(BlankRatio, TheUsersAnswerIsTheResultAndThePagesAreListed) {
  struct Case {
    const char* name;
    int button;  // 0: the dialog is closed
    int result;
  } cases[] = {{"yes", IDYES, IDYES}, {"no", IDNO, IDNO}, {"closed", 0, IDNO}};
  const WCHAR pages[] = u"2,5,9";
  struct {
    void* settings;
    void* context;
    const WCHAR* pages;
  } record{nullptr, nullptr, pages};
  for (const Case& c : cases) {
    std::u16string shown;
    std::u16string title;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      title = m.caption;
      WCHAR t[64] = {};
      GetDlgItemTextW(m.hwnd, 3230, t, 64);
      shown = t;
      // Case 0 has no button to click; IDCANCEL is what a closed dialog sends, and it must come
      // back as IDNO.
      if (c.button) plat::ui::Click(GetDlgItem(m.hwnd, c.button));
      else SendMessageW(m.hwnd, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(Popup_ChkBlankRatioDlg(&record), c.result) << c.name;
    EXPECT_EQ(title, u"Find Blank Page") << c.name;
    EXPECT_EQ(shown, u"2,5,9") << c.name;
  }
  // Without a record the question is still asked.
  plat::ui::OnModal([](plat::ui::Modal& m) { plat::ui::Click(GetDlgItem(m.hwnd, IDYES)); });
  EXPECT_EQ(Popup_ChkBlankRatioDlg(nullptr), IDYES);
}

}  // namespace
