#include "settings/control_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dproc.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "settings/sheet_context.h"
#include "store/temp_store.h"
#include "testsupport.h"

namespace {

enum class Sheet { None, Ps, Fax };

// A PostScript document sheet over settings of its own.
struct PsSheet {
  std::vector<BYTE> block = std::vector<BYTE>(sheet::kDocBlockBytes);
  OEMUIPSPARAM uips{};
  OEMDEV s{};
  PROPSHEETPAGEW page{};
  PsSheet() {
    block[0] = 1, block[1] = 1;
    uips.pOEMDM = &s;
    const OEMUIPSPARAM* p = &uips;
    std::memcpy(block.data() + sheet::kDocOemUipsParam, &p, sizeof p);
    page.dwSize = sizeof page;
    page.lParam = reinterpret_cast<LPARAM>(block.data());
  }
  PsSheet(const PsSheet&) = delete;
  PsSheet& operator=(const PsSheet&) = delete;
};

// A PostScript document sheet and a fax UI core sheet over their own
// settings, and a model table of the test's own in place of the sample's.
class ControlSupport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }

  PsSheet ps;
  OEMDEV& s = ps.s;
  const PROPSHEETPAGEW& psPage = ps.page;
  std::vector<BYTE> fax = std::vector<BYTE>(sheet::kDocBlockBytes);
  PROPSHEETPAGEW faxPage{};
  ModelTable mt{};
  ModelTable* saved = nullptr;

  void SetUp() override {
    faxPage.dwSize = sizeof(PROPSHEETPAGEW);
    faxPage.lParam = reinterpret_cast<LPARAM>(fax.data());  // first byte 0: the fax UI core's block
    saved = g_pModelTable;
    g_pModelTable = &mt;
  }
  void TearDown() override {
    g_pModelTable = saved;
    plat::settings::ResetAll();
  }
  const void* Page(Sheet k) const { return k == Sheet::Ps ? &psPage : k == Sheet::Fax ? &faxPage : nullptr; }
};

using Model = void (*)(ModelTable&);

struct Case {
  const char* what;
  Model model;
  Sheet sheet;
  UINT32 id;
  BOOL expected;
};

void Nothing(ModelTable&) {}
// Every value a rule reads turned on.
void Everything(ModelTable& m) {
  for (INT32* f : {&m.bMediaTypeDetail, &m.bTonerSave, &m.bCollate, &m.bStaple, &m.bColorAdjustDlg,
                   &m.bImageCompression, &m.bPattern, &m.bSaveBlankPaper, &m.bOverlay, &m.bEmailNotify})
    *f = 1;
  m.nSelectColorUI = 2;
}

TEST_F(ControlSupport, RulesBySwitchesAndSheetKind) {
  const Case cases[] = {
      // No rule names the control: offered everywhere.
      {"unnamed", Nothing, Sheet::Ps, 1001, TRUE},
      {"unnamed on fax", Nothing, Sheet::Fax, 1001, TRUE},
      {"unnamed without context", Nothing, Sheet::None, 1130, TRUE},
      // Never offered, whatever the model says.
      {"colour matching button", Everything, Sheet::Ps, 1007, FALSE},
      {"its icon", Everything, Sheet::Ps, 1119, FALSE},
      {"edge strength", Everything, Sheet::Fax, 2347, FALSE},
      {"last never id", Everything, Sheet::Ps, 3051, FALSE},
      // One switch.
      {"staple on", [](ModelTable& m) { m.bStaple = 1; }, Sheet::Ps, 2197, TRUE},
      {"staple off", Nothing, Sheet::Ps, 1026, FALSE},
      {"toner save", [](ModelTable& m) { m.bTonerSave = 1; }, Sheet::Ps, 1167, TRUE},
      {"collate disabled", [](ModelTable& m) { m.bCollate = 0; }, Sheet::Ps, 1014, FALSE},
      {"pi cover insert page range end", [](ModelTable& m) { m.bPICoverInsertPage = 1; }, Sheet::Ps, 2296, TRUE},
      {"pi cover insert page past the range", [](ModelTable& m) { m.bPICoverInsertPage = 0; }, Sheet::Ps, 2297, TRUE},
      {"colour adjust", [](ModelTable& m) { m.bColorAdjustDlg = 1; }, Sheet::Ps, 1295, TRUE},
      // A switch that must be off, and its opposite.
      {"media type without detail", Nothing, Sheet::Ps, 1003, TRUE},
      {"media type with detail", [](ModelTable& m) { m.bMediaTypeDetail = 1; }, Sheet::Ps, 1005, FALSE},
      {"media detail button", [](ModelTable& m) { m.bMediaTypeDetail = 1; }, Sheet::Ps, 1898, TRUE},
      // Two switches.
      {"interleave without op", [](ModelTable& m) { m.bOHPInterleave = 1; }, Sheet::Ps, 1319, FALSE},
      {"interleave with op", [](ModelTable& m) { m.bOHPInterleave = m.bOHPInterleaveOp = 1; }, Sheet::Ps, 1320, TRUE},
      {"interleave kind list", [](ModelTable& m) { m.bOHPInterleave = 1; }, Sheet::Ps, 1322, TRUE},
      {"departments, multi", [](ModelTable& m) { m.bAccountTrackSetting = m.bMultiDepartmentMng = 1; }, Sheet::Ps, 1220, TRUE},
      {"department, multi", [](ModelTable& m) { m.bAccountTrackSetting = m.bMultiDepartmentMng = 1; }, Sheet::Ps, 1868, FALSE},
      {"department, single", [](ModelTable& m) { m.bAccountTrackSetting = 1; }, Sheet::Ps, 1875, TRUE},
      {"departments, single", [](ModelTable& m) { m.bAccountTrackSetting = 1; }, Sheet::Ps, 1220, FALSE},
      {"auth or tracking: tracking", [](ModelTable& m) { m.bAccountTrackSetting = 1; }, Sheet::Ps, 2504, TRUE},
      {"auth or tracking: auth", [](ModelTable& m) { m.bUserAuthentication = 1; }, Sheet::Ps, 2170, TRUE},
      {"auth or tracking: neither", Nothing, Sheet::Ps, 2170, FALSE},
      // Values with more than two states.
      {"copy protect kind 1", [](ModelTable& m) { m.nCopyProtect = 1; }, Sheet::Ps, 1164, TRUE},
      {"copy protect by driver", [](ModelTable& m) { m.nCopyProtect = 256; }, Sheet::Ps, 2191, TRUE},
      {"password copy needs kind 2", [](ModelTable& m) { m.nCopyProtect = 1; }, Sheet::Ps, 3175, FALSE},
      {"password copy kind 2", [](ModelTable& m) { m.nCopyProtect = 2; }, Sheet::Ps, 3175, TRUE},
      {"header/footer", [](ModelTable& m) { m.bHFNumberIsHeaderFooter = 1; }, Sheet::Ps, 1162, TRUE},
      {"numbering is not header/footer", [](ModelTable& m) { m.bHFNumberIsNumber = 1; }, Sheet::Ps, 2194, FALSE},
      {"numbering", [](ModelTable& m) { m.bHFNumberIsNumber = 1; }, Sheet::Ps, 2339, TRUE},
      // Resolution list length.
      {"no resolution list", Nothing, Sheet::Ps, 1013, FALSE},
      // Fax-only controls.
      {"compression off the fax sheet", Everything, Sheet::Ps, 1299, FALSE},
      {"compression on the fax sheet", Everything, Sheet::Fax, 2544, TRUE},
      {"compression switch off", Nothing, Sheet::Fax, 1300, FALSE},
      {"pattern on the fax sheet", Everything, Sheet::Fax, 1307, TRUE},
      {"pattern off the fax sheet", Everything, Sheet::Ps, 1304, FALSE},
      {"blank paper on the fax sheet", Everything, Sheet::Fax, 1290, TRUE},
      {"blank paper off the fax sheet", Everything, Sheet::Ps, 1290, FALSE},
      {"blank paper disabled", Nothing, Sheet::Fax, 1290, FALSE},
      {"fax-only icon", Nothing, Sheet::Fax, 2279, TRUE},
      {"fax-only icon without context", Everything, Sheet::None, 2279, FALSE},
  };
  for (const Case& c : cases) {
    mt = ModelTable{};
    mt.bCollate = 1;
    c.model(mt);
    EXPECT_EQ(IsControlSupported(Page(c.sheet), c.id), c.expected) << c.what << " (" << c.id << ")";
  }
}

TEST_F(ControlSupport, OverlayKinds) {
  const UINT32 ids[] = {1326, 1205, 1219, 1279, 1276, 2533, 3103, 3107, 3106};
  struct {
    INT32 overlay, kind;
    BOOL expected[9];
  } cases[] = {
      {0, 1, {0, 0, 0, 0, 0, 1, 0, 0, 0}},
      {0, 2, {0, 0, 0, 0, 0, 1, 0, 0, 0}},
      {1, 0, {1, 1, 1, 1, 0, 1, 0, 0, 0}},  // printer overlay
      {1, 1, {1, 1, 1, 1, 1, 1, 0, 0, 1}},  // soft overlay
      {1, 2, {1, 0, 0, 0, 0, 0, 1, 1, 1}},  // soft and two printer overlays
  };
  for (auto& c : cases) {
    mt = ModelTable{};
    mt.bOverlay = c.overlay;
    mt.nOverlayDlgType = c.kind;
    for (int i = 0; i < 9; ++i)
      EXPECT_EQ(IsControlSupported(&psPage, ids[i]), c.expected[i])
          << "overlay " << c.overlay << " kind " << c.kind << " control " << ids[i];
  }
}

TEST_F(ControlSupport, ColourModeControlsByUiKindAndSheet) {
  // Radio buttons, the colour-mode list, the second colour.
  const UINT32 ids[] = {1060, 1061, 1292, 1832, 1833, 2280, 1834, 1835};
  struct {
    INT32 ui, twoColor;
    Sheet sheet;
    BOOL expected[8];
  } cases[] = {
      {2, 1, Sheet::Ps, {1, 1, 1, 0, 0, 0, 1, 1}},  // "RadioButton", also when absent
      {2, 1, Sheet::Fax, {0, 0, 0, 1, 1, 1, 1, 1}},
      {1, 1, Sheet::Ps, {0, 0, 0, 1, 1, 1, 1, 1}},  // "ComboBox"
      {1, 0, Sheet::Fax, {0, 0, 0, 1, 1, 1, 0, 0}},
      {0, 1, Sheet::Ps, {0, 0, 0, 0, 0, 0, 0, 0}},  // "Disable"
      {0, 1, Sheet::Fax, {0, 0, 0, 0, 0, 0, 0, 0}},
      {2, 0, Sheet::None, {1, 1, 1, 0, 0, 0, 0, 0}},
  };
  for (auto& c : cases) {
    mt = ModelTable{};
    mt.nSelectColorUI = c.ui;
    mt.bSelectColor2Color = c.twoColor;
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(IsControlSupported(Page(c.sheet), ids[i]), c.expected[i])
          << "ui " << c.ui << " 2Color " << c.twoColor << " sheet " << int(c.sheet) << " control " << ids[i];
  }
}

TEST_F(ControlSupport, ResolutionControlsNeedTwoOptions) {
  std::vector<ResolutionOption> list(3);
  for (int i = 0; i < 2; ++i) {
    list[i].cbSize = sizeof(ResolutionOption);
    std::snprintf(list[i].szKey, sizeof list[i].szKey, "Reso%d", i);
  }
  list[2].cbSize = sizeof(ResolutionOption);
  mt.pResolutionList = list.data();
  for (UINT32 id : {1013u, 1165u, 1297u}) EXPECT_TRUE(IsControlSupported(&psPage, id)) << id;
  list[1].szKey[0] = 0;  // one option left
  for (UINT32 id : {1013u, 1165u, 1297u}) EXPECT_FALSE(IsControlSupported(&psPage, id)) << id;
}

TEST_F(ControlSupport, TrayDetailFollowsTheDocumentPaperSource) {
  ASSERT_EQ(g_PaperSourceTable[0].nValue, 7);  // "InTrayAuto"
  struct {
    INT32 traySetting, mediaDetail;
    INT16 source;
    BOOL expected;
  } cases[] = {
      {1, 0, 7, FALSE}, {1, 0, 257, TRUE}, {1, 1, 7, FALSE}, {1, 1, 258, TRUE},
      {0, 1, 7, TRUE},  {0, 1, 257, TRUE}, {0, 0, 257, FALSE},
  };
  for (auto& c : cases) {
    mt.bPaperSourceTraySetting = c.traySetting;
    mt.bMediaTypeDetail = c.mediaDetail;
    s.nDefaultSource = c.source;
    EXPECT_EQ(IsControlSupported(&psPage, 1108), c.expected)
        << "tray setting " << c.traySetting << " detail " << c.mediaDetail << " source " << c.source;
  }
  // A sheet without document settings has no tray chosen.
  mt.bPaperSourceTraySetting = 1;
  EXPECT_FALSE(IsControlSupported(&faxPage, 1108));  // fax block without a DEVMODE
  EXPECT_FALSE(IsControlSupported(nullptr, 1108));
}

TEST_F(ControlSupport, BookletButtonByPlatformVersionAndSheet) {
  struct {
    INT32 byDriver;
    DWORD major, minor;
    Sheet sheet;
    BOOL expected;
  } cases[] = {
      {1, 10, 0, Sheet::Ps, TRUE}, {1, 5, 0, Sheet::Ps, TRUE},  {1, 4, 0, Sheet::Ps, FALSE},
      {1, 4, 0, Sheet::Fax, TRUE}, {0, 10, 0, Sheet::Ps, FALSE}, {0, 4, 0, Sheet::Fax, FALSE},
  };
  for (auto& c : cases) {
    mt.bBookletByDriver = c.byDriver;
    plat::settings::SetOsVersion(c.major, c.minor, 0);
    EXPECT_EQ(IsControlSupported(Page(c.sheet), 1128), c.expected)
        << "driver booklet " << c.byDriver << " on " << c.major << "." << c.minor << " sheet " << int(c.sheet);
  }
}

// The model's entries as the loader stores them, through a model compiled
// from text: switches read as "Enable" or "Driver", values on unless
// "Disable", and the defaults of absent entries.
TEST(ControlSupportModel, EntriesAsTheLoaderReadsThem) {
  struct {
    const char* pairs;
    std::vector<std::pair<UINT32, BOOL>> expected;
  } cases[] = {
      {"pair BookletPrint Driver\npair CopyProtect TYPE2\npair HeaderFooterNumber Number\npair Overlay Enable\n"
       "pair Overlay_DlgType SoftAndPrinter2Overlay\npair Collate Disable\npair UserAuthentication Enable\n"
       "pair Dlg_ColorAdjust TYPE3\npair Staple Enable\n",
       {{1128, TRUE}, {3175, TRUE}, {1164, TRUE}, {2338, TRUE}, {1162, FALSE}, {3103, TRUE}, {1205, FALSE},
        {2533, FALSE}, {1014, FALSE}, {1136, TRUE}, {1866, TRUE}, {2170, TRUE}, {1229, FALSE}, {1295, TRUE},
        {1060, TRUE}, {1832, FALSE}, {1026, TRUE}, {1029, FALSE}}},
      {"pair BookletPrint Enable\npair SelectColorUI ComboBox\npair Overlay Enable\n"
       "pair Overlay_DlgType PrinterOverlay\npair HeaderFooterNumber HeaderFooter\npair CopyProtect Enable\n",
       {{1128, FALSE}, {1832, TRUE}, {1060, FALSE}, {3106, FALSE}, {1205, TRUE}, {1276, FALSE}, {1162, TRUE},
        {2338, FALSE}, {1164, TRUE}, {3175, FALSE}, {1014, TRUE}, {1295, FALSE}}},
  };
  for (auto& c : cases) {
    modeltest::TempDir dir;
    modeltest::Compile(dir, std::string("file model\ntable FeatureSetting pairs\n") + c.pairs + "end\n", "ZEMRAA_D.WRB");
    AttachLibrary(std::u16string(modeltest::Wide(dir.path()) + u"/").c_str());
    ASSERT_NE(g_pModelTable, nullptr);
    PsSheet ps;
    for (auto [id, expected] : c.expected)
      EXPECT_EQ(IsControlSupported(&ps.page, id), expected) << c.pairs << " control " << id;
    DetachLibrary();
  }
}

// The two-colour control asks the spooler for the printer's driver.
class TwoColourControl : public ::testing::Test {
 protected:
  plat::testing::TempStore store;
  PsSheet ps;
  ModelTable mt{};
  ModelTable* saved = nullptr;
  std::vector<HANDLE> printers;

  void SetUp() override {
    plat::settings::SetAdministrator(true);
    saved = g_pModelTable;
    g_pModelTable = &mt;
  }
  void TearDown() override {
    g_pModelTable = saved;
    for (HANDLE h : printers) ClosePrinter(h);
  }
  HANDLE AddPrinter(std::u16string name, std::u16string driver) {
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    std::u16string path = ZEMRA_PACKAGE_DIR_U16;
    di.pName = driver.data();
    di.pDriverPath = path.data();
    EXPECT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string port = u"IP_192.0.2.10";
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    EXPECT_NE(h, nullptr);
    printers.push_back(h);
    return h;
  }
};

TEST_F(TwoColourControl, ColourDriverAndColourUi) {
  HANDLE colour = AddPrinter(u"Office", u"Sample Color PS");
  HANDLE mono = AddPrinter(u"Hall", u"Sample PS Mono");
  struct {
    HANDLE printer;
    INT32 ui;
    BOOL expected;
  } cases[] = {
      {colour, 2, TRUE}, {colour, 1, TRUE}, {colour, 0, FALSE}, {mono, 2, FALSE}, {mono, 1, FALSE},
  };
  for (auto& c : cases) {
    ps.uips.hPrinter = c.printer;
    mt.nSelectColorUI = c.ui;
    EXPECT_EQ(IsControlSupported(&ps.page, 2220), c.expected) << "ui " << c.ui;
  }
  // Without a printer the driver cannot be mono.
  ps.uips.hPrinter = nullptr;
  mt.nSelectColorUI = 2;
  EXPECT_TRUE(IsControlSupported(&ps.page, 2220));
}

}  // namespace
