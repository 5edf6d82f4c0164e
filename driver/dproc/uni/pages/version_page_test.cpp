// The Version page and the version information dialog: the texts they show
// (with and without the model data, the printer's driver name, a table
// without one of the version labels), the layout redone at every paint, and
// how the dialog ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "byte_fields.h"
#include "model/device_options.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "plat/spooler.h"

namespace page_test {
namespace {

class VersionPage : public PageSheet {
 protected:
  HANDLE printer = nullptr;

  void TearDown() override {
    PageSheet::TearDown();
    if (printer) {
      DeletePrinter(printer);
      ClosePrinter(printer);
    }
  }

  // A sheet with the Version page alone.
  void OpenVersion() {
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.hInstance = g_hDlgResInst;
    page.pszTemplate = MAKEINTRESOURCEW(106);
    page.pfnDlgProc = Prc_DocVersionProc;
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

  void AddSheetPrinter() {
    std::u16string driver = u"Sample Color PS", name = u"Version Desk", port = u"IP_192.0.2.10";
    std::u16string path = ZEMRA_PACKAGE_DIR_U16;
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = driver.data();
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer, nullptr);
    uips.hPrinter = printer;
  }

  // The control's left and right gaps to the page's client edges.
  std::pair<int, int> Gaps(int id) {
    RECT client{}, r{};
    GetClientRect(Page(), &client);
    GetWindowRect(Ctl(id), &r);
    MapWindowPoints(nullptr, Page(), reinterpret_cast<POINT*>(&r), 2);
    return {r.left - client.left, client.right - r.right};
  }
};

const std::u16string kModelVersions = u"6.0.1.6.0.1.6.0.1.6.0.1.5.0.1";

TEST_F(VersionPage, InitShowsTheVersionsAndNoticesOfTheModel) {
  AddSheetPrinter();
  OpenVersion();
  EXPECT_EQ(Text(1225), u"Sample Color PS");
  EXPECT_EQ(Text(1170), u"Driver Version 1.2.6");
  EXPECT_EQ(Text(2227), u"Core\t: 2.04.28-1.21\r\nComponents\t: 1.0.0\r\nModel data\t: " + kModelVersions);
  EXPECT_EQ(Text(1171), u"Sample device family");
  EXPECT_EQ(Text(1172), u"Sample data of the driver package");
  EXPECT_EQ(Text(1174), u"");
  EXPECT_EQ(Text(1176), u"Driver Information");
  WCHAR caption[64] = {};
  GetWindowTextW(Page(), caption, 64);
  EXPECT_EQ(std::u16string(caption), u"Version");
  // Nothing on the page edits a setting: apply and kill-active leave the
  // private settings and the sheet's Apply button as they were.
  const OEMDEV before = s();
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 0);
  Notify(PSN_APPLY);
  EXPECT_EQ(std::memcmp(&before, &s(), sizeof before), 0);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)));
}

// Opening the page runs the once-per-sheet settings prompt: with device
// user authentication on and a registered user without a name, the warning
// shows once for the sheet, and the press-OK request is cleared.
TEST_F(VersionPage, InitWarnsOnceOfMissingAuthentication) {
  auto& area = *reinterpret_cast<DevOptionArea*>(doc.data() + sheet::kDocDevOptions);
  area = g_DefaultDevOption;
  int auth = -1;
  for (int i = 0; i < DeviceOptionCount(g_pDeviceOptionTable); ++i)
    if (std::strcmp(g_pDeviceOptionTable[i].szKey, "DevUserAuthentication") == 0) auth = i;
  ASSERT_GE(auth, 0);
  area.DevOptionSel[auth] = 1;  // authentication by the device
  auto* bytes = reinterpret_cast<BYTE*>(settings.get());
  bytes[7070] = 1;  // a registered user, no name
  StoreField<INT32>(bytes, 44, 1);
  OpenVersion();
  auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONWARNING));
  EXPECT_EQ(LoadField<INT32>(bytes, 44), 0);
  DestroyWindow(sheet);
  sheet = nullptr;
  OpenVersion();
  EXPECT_EQ(plat::ui::MessageBoxes().size(), 1u) << "once per sheet";
}

TEST_F(VersionPage, WithoutAPrinterTheDriverNameStaysEmpty) {
  OpenVersion();
  EXPECT_EQ(Text(1225), u"");
  EXPECT_EQ(Text(1170), u"Driver Version 1.2.6");
}

TEST_F(VersionPage, BeforeTheModelDataTheVersionLineHasItsBuiltInLabel) {
  ResetDisplayStrings();
  OpenVersion();
  EXPECT_EQ(Text(1170), u"Version 1.2.6");
  // No version labels: the box is empty; no notices either.
  EXPECT_EQ(Text(2227), u"");
  EXPECT_EQ(Text(1171), u"");
  DestroyWindow(sheet);
  sheet = nullptr;
  DetachLibrary();
  AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str());
}

TEST_F(VersionPage, ALabelMissingFromTheTableDropsItsLine) {
  struct Case {
    const char* key;
    std::u16string expected;
  } cases[] = {
      {"Version_Sub", u"Core\t: 2.04.28-1.21\r\nModel data\t: " + kModelVersions},
      {"Version_Core", u"Components\t: 1.0.0\r\nModel data\t: " + kModelVersions},
      {"Version_WRB", u"Core\t: 2.04.28-1.21\r\nComponents\t: 1.0.0"},
  };
  DlgDispString* table = FindDispStringTable("Property_7");
  ASSERT_NE(table, nullptr);
  for (const Case& c : cases) {
    DlgDispString* row = table;
    while (row->szKey[0] && std::string(row->szKey) != c.key) ++row;
    ASSERT_TRUE(row->szKey[0]) << c.key;
    const DlgDispString saved = *row;
    row->szText[0] = 0;
    OpenVersion();
    EXPECT_EQ(Text(2227), c.expected) << c.key;
    *row = saved;
    DestroyWindow(sheet);
    sheet = nullptr;
  }
}

TEST_F(VersionPage, EveryPaintCentresTheTextsAndHidesTheIcon) {
  OpenVersion();
  const int ids[] = {1225, 1170, 2227, 1171, 1172, 1174};
  for (int id : ids) {
    RECT r{};
    GetWindowRect(Ctl(id), &r);
    MapWindowPoints(nullptr, Page(), reinterpret_cast<POINT*>(&r), 2);
    // Pushed to the left edge, one pixel lower: the next paint brings it back
    // to the centre at the top it has now.
    MoveWindow(Ctl(id), 0, r.top + 1, r.right - r.left, r.bottom - r.top, FALSE);
  }
  InvalidateRect(Page(), nullptr, TRUE);
  UpdateWindow(Page());
  for (int id : ids) {
    const auto [left, right] = Gaps(id);
    EXPECT_LE(std::abs(left - right), 1) << id << ": " << left << " / " << right;
  }
  EXPECT_FALSE(IsWindowVisible(Ctl(1224)));
  EXPECT_FALSE(IsWindowEnabled(Ctl(1224)));
}

TEST(VersionInfoDialog, CloseAndOkAnswerOkCancelAnswersCancel) {
  AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str());
  struct Case {
    int button;
    INT32 expected;
  } cases[] = {{2265, IDOK}, {IDOK, IDOK}, {IDCANCEL, IDCANCEL}};
  for (const Case& c : cases) {
    std::u16string version, close;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      WCHAR t[400] = {};
      GetDlgItemTextW(m.hwnd, 2227, t, 400);
      version = t;
      GetDlgItemTextW(m.hwnd, 2265, t, 400);
      close = t;
      SendMessageW(m.hwnd, WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), 0);
    });
    EXPECT_EQ(MyDialogBox(g_hDlgResInst, nullptr, 186, VersionInfoDlgProc, 0), c.expected) << c.button;
    EXPECT_EQ(version, u"Core\t: 2.04.28-1.21\r\nComponents\t: 1.0.0\r\nModel data\t: " + kModelVersions);
    EXPECT_EQ(close, u"Close");
  }
  plat::ui::OnModal({});
  DetachLibrary();
}

}  // namespace
}  // namespace page_test
