// The Basic and Layout pages driven through their messages as a user would:
// init, activation, control changes, kill-active, apply and the Default
// button, with the settings, the DEVMODE and the controls read back.
#include <gtest/gtest.h>

#include "constraints/constraints.h"
#include "model/model_table.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "settings/paper_geometry.h"
#include "settings/sheet_geometry.h"

namespace page_test {
namespace {

using BasicPage = PageSheet;

TEST_F(BasicPage, InitAndActivationFillTheListsFromTheModel) {
  Open();
  EXPECT_EQ(GetWindowLongPtrW(Page(), GWLP_ID), 100);
  // The document sizes: the model's papers, the custom size last.
  HWND sizes = Ctl(1000);
  const LRESULT n = SendMessageW(sizes, CB_GETCOUNT, 0, 0);
  ASSERT_GE(n, 2);
  const auto* last = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(sizes, CB_GETITEMDATA, n - 1, 0));
  EXPECT_EQ(last->nValue, 256);
  const auto* chosen = reinterpret_cast<const FeatureOptionHead*>(
      SendMessageW(sizes, CB_GETITEMDATA, SendMessageW(sizes, CB_GETCURSEL, 0, 0), 0));
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->nValue, s().nPaperSize);
  // The zoom caption takes the model's zoom range; the copies range its text.
  EXPECT_NE(Text(1178).find(u"25"), std::u16string::npos) << std::string(Text(1178).begin(), Text(1178).end());
  EXPECT_EQ(Text(1126).substr(0, 1), u"[");
  EXPECT_TRUE(Checked(s().nOrientation == 1 ? 1020 : 1023));
}

TEST_F(BasicPage, APaperSizeChoiceReachesTheSettingsAndTheDevmode) {
  Open();
  ASSERT_TRUE(PickKey(1000, "A3"));
  EXPECT_EQ(s().nPaperSize, 8);
  EXPECT_EQ(dm.dmPaperSize, 8);
  EXPECT_EQ(s().sizPaper.cx, 2970);
  EXPECT_EQ(s().sizPaper.cy, 4200);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW))) << "the sheet was told of the change";
  EXPECT_EQ(page::ReadUiInt(doc.data() ? GetDlgUserData(Page()) : nullptr, page::kUiHoldSlots) & 0xFF, 0)
      << "the hold slot is lowered after the change";
}

}  // namespace
}  // namespace page_test
