// The settings summary as the fax kit builds it: its five tabs with the Fax
// tab first, the Fax tab's rows, and the shorter Basic, Layout and
// Stamp/Composition tabs, with the row names of the fax model's data.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dproc.h"
#include "files/settings_file.h"
#include "model/default_settings.h"
#include "model/model_table.h"
#include "plat/commctrl.h"
#include "summary/listers.h"
#include "summary/show_settings.h"
#include "summary/summary_list_fixture.h"
#include "watermark_store.h"

// The record's size depends on the kit, so a build with another kit's layout stops here instead of
// failing row by row.
static_assert(sizeof(OEMDEV) == 7640, "built as the fax kit");

namespace {

// Takes the parent window, the list and Dump() from the base fixture.
class FaxSummary : public SummaryListTest {};

using Rows = std::vector<std::u16string>;

// Position and item data are checked side by side because the data is not in numeric order here:
// 10, 1, 2, 5, 6.
TEST_F(FaxSummary, TheFaxKitHasFiveTabsWithTheFaxPageFirst) {
  HWND tabs = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD, 0, 0, 344, 14, parent, nullptr, nullptr, nullptr);
  ASSERT_NE(tabs, nullptr);
  InitShowSettingTabs(tabs);
  ASSERT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 5);
  const struct {
    const char16_t* caption;
    LPARAM data;
  } expected[5] = {{u"Fax", 10}, {u"Basic", 1}, {u"Layout", 2}, {u"Stamp/Composition", 5}, {u"Quality", 6}};
  for (int i = 0; i < 5; ++i) {
    WCHAR text[64] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = text;
    item.cchTextMax = 64;
    SendMessageW(tabs, TCM_GETITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::u16string(text), expected[i].caption) << i;
    EXPECT_EQ(item.lParam, expected[i].data) << i;
    // Selecting the tabs in turn shows that the item data is returned: position 3 has to give 5.
    SendMessageW(tabs, TCM_SETCURSEL, WPARAM(i), 0);
    EXPECT_EQ(SelectedShowSettingTab(tabs), expected[i].data);
  }
  // The column headings come from the fax model's dialog texts too.
  WCHAR heading[64] = {};
  // The test inserts no column itself, so this reads the heading the fixture put in.
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT;
  column.pszText = heading;
  column.cchTextMax = 64;
  SendMessageW(list, LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  EXPECT_EQ(std::u16string(heading), u"Setting");
}

TEST_F(FaxSummary, TheFaxTabListsTheFaxSettings) {
  auto s = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  auto& fax = s->FaxSetting;
  fax.fgPrtRecFile = 1;
  // Hour and minute are padded to two digits: 7 and 5 become 07:05.
  fax.fgTimerSend = 1, fax.bySendHour = 7, fax.bySendMinute = 5;
  fax.fgSubAddress = 1;
  // Eight bytes are the four characters without a terminator; the zeros of the default record end
  // the text.
  std::memcpy(fax.szSubAddress, u"1234", 8);
  // The switch is off but the ID is filled in, so the row must keep 99 beside an empty box.
  fax.fgSendID = 0;
  std::memcpy(fax.szSendID, u"99", 4);
  fax.fgFaxCoverSheet = 0;
  DecodedPreset preset{};
  preset.pSettings = s.get();
  // The fax model offers two resolutions: the row names the chosen one.
  ListShowSettings(kTabFax, nullptr, list, &preset);
  const Rows rows = Dump();
  const Rows expected = {u"Resolution=600 dpi",  u"[x]Print Receipt File=", u"[x]Timer Send=07:05",
                         u"[x]Sub-Address=1234", u"[ ]Sender ID=99",        u"[ ]Cover Sheet="};
  EXPECT_EQ(rows, expected);

  // A model with a single resolution has no resolution row.
  const ModelTable saved = *g_pModelTable;
  // The table is global, so it is put back right after the listing and before any assertion can
  // leave the test.
  g_pModelTable->pResolutionList = nullptr;
  ListShowSettings(kTabFax, nullptr, list, &preset);
  *g_pModelTable = saved;
  const Rows without = Dump();
  // Has to stop the test on a wrong size, as front() on an empty vector is undefined.
  ASSERT_EQ(without.size(), 5u);
  EXPECT_EQ(without.front(), u"[x]Print Receipt File=");
}

// One settings record is listed under several tabs in turn, so each listing must also replace the
// rows of the one before it.
TEST_F(FaxSummary, TheBasicLayoutAndStampTabsShowOnlyWhatTheFaxPagesSet) {
  auto s = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  s->nOrientation = 2;
  s->bNup = 1;
  // An nNup of 1 is the 2 in 1 layout, which brings the N-up detail rows into the list.
  s->nNup = 1;
  s->bWmk = 1;
  std::memcpy(s->WmkInfo.szWmkTitle, u"Draft", sizeof u"Draft");
  // Each channel is 0x80, or 128, and the density expected below is 255 - 128 = 127.
  s->WmkInfo.crColor = 0x808080;
  DecodedPreset preset{};
  preset.pSettings = s.get();

  ListShowSettings(kTabBasic, nullptr, list, &preset);
  Rows rows = Dump();
  // Exactly four rows, so copies, paper source or media rows appearing here would fail the test.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], u"Orientation=Landscape");
  EXPECT_EQ(rows[1].substr(0, 14), u"Original Size=");
  EXPECT_EQ(rows[2].substr(0, 12), u"Output Size=");
  EXPECT_EQ(rows[3].substr(0, 4), u"Zoom");

  ListShowSettings(kTabLayout, nullptr, list, &preset);
  rows = Dump();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].substr(0, 15), u"[x]Page Layout=");
  // Looks through all the rows, since a duplex row could turn up at any place.
  for (const std::u16string& r : rows) EXPECT_EQ(r.find(u"Print Type"), std::u16string::npos) << "no duplex row";
  EXPECT_LE(rows.size(), 4u) << "N-up rows and blank-page saving only";

  ListShowSettings(kTabWatermarkForms, nullptr, list, &preset);
  rows = Dump();
  // Only a minimum, because stamp rows and the preset's lists follow; index 4 must exist for the
  // check below.
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(rows[0], u"[x]Watermark=Draft");
  EXPECT_EQ(rows[4], u"  WM Text Density=127") << "the fourth watermark row is always the density";
  bool wmList = false;
  for (const std::u16string& r : rows) {
    wmList = wmList || r == u"WM List=";
    EXPECT_EQ(r.find(u"Ovl"), std::u16string::npos) << "no overlay rows";
  }
  EXPECT_TRUE(wmList);
  // Tabs the fax kit does not have list nothing.
  ListShowSettings(kTabFinisher, nullptr, list, &preset);
  // The list still held the stamp rows, so being empty now shows that an unsupported tab clears
  // it.
  EXPECT_TRUE(Dump().empty());
}

}  // namespace
