// The Settings page of the PostScript printer sheet driven as a user would:
// which switches the model shows, each box reaching its device option switch,
// leaving the page reading the boxes back, the host mode and a user without
// the right to change printer settings, and who sees the My Tab button.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "model/library_state.h"
#include "model/model_table.h"
#include "pages/page_fixture.h"
#include "pages/preview.h"
#include "settings/sheet_context.h"

namespace page_test {
namespace {

class ModelOverride {
 public:
  ModelOverride() : saved_(*g_pModelTable) {}
  ~ModelOverride() { *g_pModelTable = saved_; }
  ModelTable* operator->() { return g_pModelTable; }

 private:
  ModelTable saved_;
};

class SettingsPage : public PageSheet {
 protected:
  // The printer sheet's block: its device option area and UI state, and the
  // document block it points to.
  std::vector<BYTE> prn = std::vector<BYTE>(sheet::kPrnBlockBytes);

  DevOptionArea& Area() { return *reinterpret_cast<DevOptionArea*>(prn.data() + sheet::kPrnDevOptions); }

  void OpenSettings() {
    prn[0] = 1, prn[1] = 2;
    BYTE* d = doc.data();
    std::memcpy(prn.data() + sheet::kPrnDocBlock, &d, sizeof d);
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.hInstance = g_hDlgResInst;
    page.pszTemplate = MAKEINTRESOURCEW(157);
    page.pfnDlgProc = Prc_PrnSettingsProc;
    page.lParam = reinterpret_cast<LPARAM>(prn.data());
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_MODELESS | PSH_PROPSHEETPAGE;
    h.nPages = 1;
    h.ppsp = &page;
    sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
    ASSERT_TRUE(IsWindow(sheet));
    Pump();
    ASSERT_EQ(GetWindowLongPtrW(Page(), GWLP_ID), 157);
  }
  void Reopen() {
    if (sheet) DestroyWindow(sheet), sheet = nullptr;
    OpenSettings();
  }
  bool Shown(int id) { return Ctl(id) && IsWindowVisible(Ctl(id)); }
  bool Enabled(int id) { return Ctl(id) && IsWindowEnabled(Ctl(id)); }
  bool ApplyEnabled() { return IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)); }
};

TEST_F(SettingsPage, ShowsTheSwitchesTheModelOffers) {
  OpenSettings();
  // The PostScript sheet has no EMF spooling switch and no custom paper
  // button; the sample model has no first-sheet or hardened security switch,
  // fixes no secure print and asks for no user settings at print time.
  for (int id : {1106, 1238, 2189, 2190}) EXPECT_TRUE(Shown(id)) << id;
  for (int id : {2266, 1232, 1864, 1863, 2583, 2584, 2585, 2586}) EXPECT_FALSE(Shown(id)) << id;
  ModelOverride mt;
  mt->bFirstSheetAll = 1, mt->bHardSecurityMode = 1, mt->nFixSecurePrint = 1, mt->bPopupUserSettingDlg = 1;
  mt->bVerifyAuthentic = 0;
  Reopen();
  for (int id : {1864, 1863, 2583, 2585}) EXPECT_TRUE(Shown(id)) << id;
  EXPECT_FALSE(Shown(2189));
}

TEST_F(SettingsPage, EachBoxReachesItsSwitchAndLeavingReadsThemBack) {
  ModelOverride mt;
  mt->bFirstSheetAll = 1, mt->bHardSecurityMode = 1, mt->nFixSecurePrint = 1, mt->bPopupUserSettingDlg = 1;
  Area().PopupAuthenticDlg = 1;
  OpenSettings();
  EXPECT_TRUE(Checked(2190)) << "activation ticks the boxes from their switches";
  struct Case {
    int control;
    INT16 DevOptionArea::*field;
  } cases[] = {
      {1106, &DevOptionArea::DisplayConstMsg},   {1238, &DevOptionArea::UseServerForm},
      {1864, &DevOptionArea::FirstSheetAll},     {1863, &DevOptionArea::HardSecurityMode},
      {2189, &DevOptionArea::VerifyAuthentic},   {2583, &DevOptionArea::FixSecurePrint},
      {2585, &DevOptionArea::PopupUserSettingDlg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    const INT16 before = Area().*c.field;
    Click(c.control);
    EXPECT_EQ(Area().*c.field, before ? 0 : 1);
  }
  EXPECT_TRUE(ApplyEnabled());
  // Leaving reads every box: a switch changed behind the page's back is
  // overwritten by its box.
  Area().DisplayConstMsg = 0;
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 0);
  EXPECT_EQ(Area().DisplayConstMsg, 1);
  EXPECT_EQ(Area().EMFSpool, 0) << "the hidden EMF box reads as off";
}

TEST_F(SettingsPage, HostModeAndPermission) {
  // In host mode the server form box is hidden, never ticked, and leaving
  // switches it off.
  Area().UseServerForm = 1;
  const INT32 hostMode = 1;
  std::memcpy(prn.data() + sheet::kPrnHostMode, &hostMode, 4);
  OpenSettings();
  EXPECT_FALSE(Shown(1238));
  Notify(PSN_KILLACTIVE);
  EXPECT_EQ(Area().UseServerForm, 0);
  // Without the right to change printer settings the editing boxes are
  // disabled; first-sheet and hardened security keep their state.
  std::memset(prn.data() + sheet::kPrnHostMode, 0, 4);
  uips.dwFlags |= DPS_NOPERMISSION;
  ModelOverride mt;
  mt->bFirstSheetAll = 1, mt->bHardSecurityMode = 1;
  Reopen();
  for (int id : {1106, 1238, 2189, 2190}) EXPECT_FALSE(Enabled(id)) << id;
  for (int id : {1864, 1863}) EXPECT_TRUE(Enabled(id)) << id;
}

// The summary preview of both printer pages scrolls: it is registered with
// the sheet's preview scroller.
TEST_F(SettingsPage, ThePreviewIsRegisteredWithTheScroller) {
  OpenSettings();
  EXPECT_EQ(GetWindowLongPtrW(Ctl(1104), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(PreviewScrollProc));
}

TEST_F(SettingsPage, MyTabButtonFollowsTheModelsRule) {
  struct Case {
    const char* name;
    INT32 management;
    BYTE rule;  // the same rule for the three user classes
    bool shown;
  } cases[] = {
      {"management off", 0, 1, false},
      {"every class on", 1, 1, true},
      {"every class only", 1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelOverride mt;
    mt->bMyTabManagement = c.management;
    mt->byMyTabOpen = mt->byMyTabOpenUser = mt->byMyTabOpenClient = c.rule;
    Reopen();
    EXPECT_EQ(Shown(860), c.shown);
  }
  // The management dialog closed with Cancel changes nothing.
  ModelOverride mt;
  mt->bMyTabManagement = 1;
  mt->byMyTabOpen = mt->byMyTabOpenUser = mt->byMyTabOpenClient = 1;
  Reopen();
  Click(860);
  EXPECT_FALSE(ApplyEnabled());
}

}  // namespace
}  // namespace page_test
