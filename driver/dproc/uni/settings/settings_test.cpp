#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dproc.h"
#include "model/auth_messages.h"
#include "model/default_settings.h"
#include "model/locale_paper.h"
#include "plat/settings.h"
#include "settings/dmode_exports.h"
#include "settings/settings_rules.h"
#include "settings/sheet_geometry.h"
#include "testsupport.h"

namespace {

using modeltest::TempDir;

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string N(const WCHAR* s) {
  std::string r;
  for (; s && *s; ++s) r += char(*s);
  return r;
}

// Attaches for the test's lifetime, in a metric country that the sample
// paper list does not name (so its A4 default holds) unless told otherwise.
struct Attached {
  explicit Attached(const std::filesystem::path& dir, DWORD country = 49, DWORD measure = 0) {
    plat::settings::SetLocale(0x0407, country, measure);
    AttachLibrary(W(dir.string() + "/").c_str());
  }
  ~Attached() {
    DetachLibrary();
    plat::settings::ResetAll();
  }
};

TEST(DefaultSettings, SampleModelDefaults) {
  Attached a(ZEMRA_PACKAGE_DIR);
  const OEMDEV& d = g_DefaultDocSettings;
  EXPECT_TRUE(oemdev::HasHeader(&d, kOemDevFrame));
  EXPECT_EQ(+d.nPaperSize, 9);
  EXPECT_EQ(+d.sizPaper.cx, 2100);
  EXPECT_EQ(+d.sizPaper.cy, 2970);
  EXPECT_EQ(+d.rcMargin.left, 42);
  EXPECT_EQ(+d.nOutPaperSize, 357);
  EXPECT_EQ(+d.sizOutPaper.cy, 2970);
  EXPECT_EQ(+d.nDefaultSource, 7);
  EXPECT_EQ(+d.nMediaType, 257);
  EXPECT_EQ(+d.nCopies, 1);
  EXPECT_EQ(+d.nScale, 100);
  EXPECT_EQ(+d.bCollate, 1);
  // The sample model gives user sizes in thousandths of an inch.
  EXPECT_EQ(+d.sizInUserDefPaperIN.cx, 8268);
  EXPECT_EQ(+d.nBinding, 14);
  EXPECT_EQ(+d.SubFontEntryNum, 9);
  EXPECT_STREQ(reinterpret_cast<const char*>(d.SubTTFontName[0]), "Arial");
  EXPECT_EQ(+d.SubTTFontNameNumber[0], 489);
  EXPECT_EQ(+d.SubTTFontNameNumber[5], 1383);
  EXPECT_EQ(+d.bySubPrnFontIndex[8], 32);
  EXPECT_EQ(+d.SubTTFontNameNumber[9], 0);
}

TEST(DefaultSettings, BuiltInWithoutModelFile) {
  TempDir dir;
  Attached a(dir.path());
  const OEMDEV& d = g_DefaultDocSettings;
  EXPECT_EQ(+d.nPaperSize, 9);
  EXPECT_EQ(+d.rcMargin.bottom, 43);
  EXPECT_EQ(+d.sizInUserDefPaperIN.cx, 827);
  EXPECT_EQ(+d.sizInUserDefPaperIN.cy, 1169);
  EXPECT_EQ(+d.nFormListPos, -1);
  EXPECT_EQ(+d.nResoHV, 848);
  EXPECT_EQ(N(d.CharRGBSc.szProfileName), "sRGB");
  EXPECT_EQ(+d.CoverMFP.nPIFCoverTray, 1001);
}

TEST(SheetGeometry, OrientationConversionsAndBindingEdges) {
  TempDir dir;
  Attached a(dir.path());  // no model table
  OEMDEV s{};
  s.nOrientation = 1;
  EXPECT_EQ(GetSheetOrientation(nullptr, 1, &s), 1);
  s.bNup = 1;
  s.nNup = 1;
  EXPECT_EQ(GetSheetOrientation(nullptr, 1, &s), 2);
  s.bLayout = 1;
  EXPECT_EQ(GetSheetOrientation(nullptr, 1, &s), 1);
  s.bLayout = 0;
  s.nNup = 7;  // a poster counts as no N-up
  EXPECT_EQ(GetSheetOrientation(nullptr, 1, &s), 1);
  s.nNup = 6;
  EXPECT_EQ(GetSheetOrientation(nullptr, 5, &s), 5);
  EXPECT_EQ(IsSheetLandscape(&s), -1);
  EXPECT_EQ(MmTenthsToInchHundredths(2100), 827);
  EXPECT_EQ(MmTenthsToInchHundredths(-3), 0);
  EXPECT_EQ(MmTenthsToInchThousandths(2970), 11693);
  OEMDEV t{};
  t.nOrientation = 2;
  t.nBinding = kTopBinding;
  EXPECT_EQ(IsDuplexNoTumble(nullptr, 2, &t), 1);
  t.nOrientation = 1;
  EXPECT_EQ(IsDuplexNoTumble(nullptr, 1, &t), 0);
  t.nBinding = kShortEdgeLeft;
  EXPECT_EQ(IsDuplexNoTumble(nullptr, 1, &t), 0);
  t.nDefaultSource = 3;
  t.PTInfoEach[4].nValue = 3;
  t.PTInfoEach[4].nPaperType2 = 300;
  EXPECT_EQ(GetMediaTypeOfTray(nullptr, kSameAsBodySource, &t), 300);
  EXPECT_EQ(GetMediaTypeOfTray(nullptr, 99, &t), 0);
  EXPECT_EQ(GetTraySlotIndex(nullptr, kAutoTraySource, &t), 10);
  EXPECT_EQ(GetTraySlotIndex(nullptr, 3, &t), 4);
}

TEST(SheetGeometry, PaperListSwapFlagAndUserSizeIds) {
  Attached a(ZEMRA_PACKAGE_DIR);
  OEMDEV s{};
  EXPECT_EQ(GetDefaultBindingEdge(g_pModelTable, 9, 1, &s), kLeftBinding);
  EXPECT_EQ(GetDefaultBindingEdge(g_pModelTable, 8, 1, &s), kTopBinding);  // A3 swaps
  EXPECT_EQ(GetDefaultBindingEdge(g_pModelTable, 999, 2, &s), kLeftBinding);
  EXPECT_EQ(GetDefaultBindingEdge(g_pModelTable, 515, 2, &s), kTopBinding);  // looked up as 256
}

std::string Model(const std::string& pairs) {
  return "file model\ntable FeatureSetting pairs\n" + pairs + "end\n";
}

TEST(SettingsRules, NormalisersWithoutBindingBySheet) {
  TempDir dir;
  Attached a(dir.path());
  OEMDEV s{};
  s.nOrientation = 1;
  s.nBinding = 3;
  EXPECT_EQ(NormalizeBinding(&s), 1);
  EXPECT_EQ(+s.nBinding, 14);
  s.nBinding = 16;
  EXPECT_EQ(NormalizeBinding(&s), 0);
  s.nOrientation = 2;
  s.nBookletOrder = 0;
  NormalizeBookletOrder(&s);
  EXPECT_EQ(+s.nBookletOrder, 3);
  s.bNup = 1;
  s.nNup = 2;
  s.nPageLayout = 1;
  NormalizePageLayout(&s);
  EXPECT_EQ(+s.nPageLayout, 4);
  DEVMODEW dm{};
  dm.dmDuplex = 7;
  s.nDuplex = 0;
  EXPECT_EQ(UpdatePublicDuplex(&dm, &s), 0);
  EXPECT_EQ(dm.dmDuplex, 7);
  s.nDuplex = 3;
  EXPECT_EQ(UpdatePublicDuplex(&dm, &s), 1);
  EXPECT_EQ(dm.dmDuplex, 2);
}

TEST(SettingsRules, BindingBySheetOrientation) {
  TempDir dir;
  modeltest::Compile(dir, Model("pair BindingEdge 4Bind\n"), "ZEMRAA_D.WRB");
  Attached a(dir.path());
  ASSERT_TRUE(g_pModelTable && g_pModelTable->b4Bind);
  OEMDEV s{};
  s.nOrientation = 2;
  s.nBinding = 6;
  NormalizeBinding(&s);
  EXPECT_EQ(+s.nBinding, 4);
  s.nOrientation = 1;
  s.nBinding = 9;
  NormalizeBinding(&s);
  EXPECT_EQ(+s.nBinding, 0);
  s.bNup = 1;
  s.nNup = 6;
  s.nBinding = 9;
  EXPECT_EQ(NormalizeBinding(&s), 0);
  // 2-up on a portrait page with short-edge duplex: the sheet is landscape.
  s.nNup = 1;
  s.nBinding = 0;
  ResetBindingForLayout(&s, 3);
  EXPECT_EQ(+s.nBinding, 4);
}

// The binding position after a duplex direction, by the N-up in effect:
// rotating N-up (2-up, 8-up) turns the sheet; N-up off, N-up on with no count
// and the posters lay one page on the sheet; 6 and counts above 9 are unknown.
TEST(SettingsRules, ResetBindingForLayoutByNup) {
  struct Case {
    const char* name;
    BYTE bNup, nNup, orientation;
    int duplex;
    BYTE before, after;
    int result;
  } const cases[] = {
      {"off, portrait, long edge keeps 1", 0, 5, 1, 2, 1, 1, 0},
      {"off, portrait, long edge 4 to 0", 0, 5, 1, 2, 4, 0, 1},
      {"off, landscape, short edge 0 to 4", 0, 0, 2, 3, 0, 4, 1},
      {"off, landscape, long edge keeps 3", 0, 0, 2, 2, 3, 3, 0},
      {"2-up turns a portrait sheet", 1, 1, 1, 3, 0, 4, 1},
      {"8-up turns a landscape sheet", 1, 3, 2, 2, 2, 0, 1},
      {"4-up keeps the sheet", 1, 2, 1, 3, 0, 6, 1},
      {"16-up keeps the sheet", 1, 5, 2, 3, 7, 4, 1},
      {"N-up on with count 0 is no N-up", 1, 0, 1, 3, 0, 6, 1},
      {"2x2 poster is no N-up", 1, 7, 2, 2, 0, 2, 1},
      {"3x3 poster is no N-up", 1, 8, 1, 3, 2, 6, 1},
      {"4x4 poster is no N-up", 1, 9, 1, 2, 5, 0, 1},
      {"N-up 6 changes nothing", 1, 6, 1, 3, 0, 0, 0},
      {"N-up above 9 changes nothing", 1, 10, 2, 2, 0, 0, 0},
      {"simplex changes nothing", 0, 0, 1, 1, 5, 5, 0},
  };
  for (const Case& c : cases) {
    OEMDEV s{};
    s.bNup = c.bNup;
    s.nNup = c.nNup;
    s.nOrientation = c.orientation;
    s.nBinding = c.before;
    EXPECT_EQ(ResetBindingForLayout(&s, c.duplex), c.result) << c.name;
    EXPECT_EQ(+s.nBinding, +c.after) << c.name;
  }
}

TEST(DevmodeExports, ResetMergeAndNormalise) {
  Attached a(ZEMRA_PACKAGE_DIR);
  OEMDEV s{};
  DEVMODEW dm{};
  dm.dmSize = sizeof(DEVMODEW);
  ASSERT_TRUE(Prc_ResetDocDMode(&dm, &s, nullptr, u"Office Printer"));
  EXPECT_EQ(std::memcmp(&s, &g_DefaultDocSettings, sizeof(s)), 0);
  EXPECT_EQ(N(dm.dmDeviceName), "Office Printer");
  EXPECT_EQ(dm.dmPaperSize, 9);
  EXPECT_EQ(N(dm.dmFormName), "A4");
  EXPECT_EQ(dm.dmColor, 2);
  EXPECT_EQ(dm.dmDuplex, 1);
  EXPECT_EQ(dm.dmTTOption, 3);
  EXPECT_TRUE(dm.dmFields & 0x8000);

  // A foreign DEVMODE: paper given by size within 3 tenths, copies above the maximum.
  DEVMODEW src{};
  src.dmFields = 0x1 | 0x2 | 0x100 | 0x8000;
  src.dmOrientation = 2;
  src.dmPaperSize = 0;
  src.dmPaperWidth = 2159;
  src.dmPaperLength = 2796;
  src.dmCopies = 30000;
  src.dmCollate = 0;
  ASSERT_TRUE(Prc_MergeDMode(&dm, &s, nullptr, &src, nullptr, nullptr));
  EXPECT_EQ(+s.nOrientation, 2);
  EXPECT_EQ(+s.nPaperSize, 1);
  EXPECT_EQ(+s.sizPaper.cx, 2159);
  EXPECT_EQ(+s.rcMargin.top, 42);
  EXPECT_EQ(+s.nCopies, 9999);
  EXPECT_EQ(dm.dmCollate, 0);
  EXPECT_EQ(N(dm.dmFormName), "Letter");
  EXPECT_EQ(dm.dmOrientation, 2);

  src.dmFields = 0x2 | 0x100;
  src.dmPaperSize = 256;
  src.dmPaperWidth = 9000;  // wider than the model allows
  src.dmPaperLength = 2000;
  src.dmCopies = 0;
  Prc_MergeDMode(&dm, &s, nullptr, &src, nullptr, nullptr);
  EXPECT_EQ(+s.nPaperSize, 256);
  EXPECT_EQ(+s.sizInUserDefPaperMM.cx, 3200);
  EXPECT_EQ(+s.sizInUserDefPaperMM.cy, 2000);
  EXPECT_EQ(+s.sizInUserDefPaperIN.cx, (3200 * 1000 + 127) / 254);
  EXPECT_EQ(+s.nCopies, 1);

  // A paper id that no list holds leaves the paper alone.
  src.dmFields = 0x2;
  src.dmPaperSize = 77;
  Prc_MergeDMode(&dm, &s, nullptr, &src, nullptr, nullptr);
  EXPECT_EQ(+s.nPaperSize, 256);
}

TEST(DevmodeExports, DuplexAndBookletMerge) {
  TempDir dir;
  modeltest::Compile(dir, Model("pair BookletPrint Disable\n"), "ZEMRAA_D.WRB");
  Attached a(dir.path());
  OEMDEV s = g_DefaultDocSettings;
  DEVMODEW dm{}, src{};
  src.dmFields = 0x1000;
  // A device-made booklet is cancelled by a simplex request.
  s.nDuplex = 3;
  src.dmDuplex = 1;
  Prc_MergeDMode(&dm, &s, nullptr, &src, nullptr, nullptr);
  EXPECT_EQ(+s.nDuplex, 1);
  // Long-edge duplex on a portrait page with AutoBinding: duplex on, binding stays automatic.
  s.nBinding = kAutoBinding;
  src.dmDuplex = 2;
  src.dmOrientation = 1;
  Prc_MergeDMode(&dm, &s, nullptr, &src, nullptr, nullptr);
  EXPECT_EQ(+s.nDuplex, 2);
  EXPECT_EQ(+s.nBinding, kAutoBinding);
  EXPECT_EQ(dm.dmDuplex, 2);
  // Short-edge duplex turns the automatic binding to the top edge.
  src.dmDuplex = 3;
  Prc_MergeDMode(&dm, &s, nullptr, &src, nullptr, nullptr);
  EXPECT_EQ(+s.nBinding, kTopBinding);
  EXPECT_EQ(dm.dmDuplex, 3);
}

TEST(DevmodeExports, BookletByDriverStaysOnDuplexRequest) {
  Attached a(ZEMRA_PACKAGE_DIR);  // the sample model makes booklets in the driver
  OEMDEV s = g_DefaultDocSettings;
  DEVMODEW dm{}, src{};
  src.dmFields = 0x1000;
  src.dmDuplex = 1;
  s.nDuplex = 3;
  Prc_MergeDMode(&dm, &s, nullptr, &src, nullptr, nullptr);
  EXPECT_EQ(+s.nDuplex, 3);
}

TEST(DevmodeExports, DeviceCapabilities) {
  Attached a(ZEMRA_PACKAGE_DIR);
  OEMDEV s = g_DefaultDocSettings;
  DEVMODEW dm{};
  dm.dmFields = 0x1234;
  dm.dmSize = 220;
  EXPECT_EQ(Prc_DeviceCapabilities(nullptr, &s, nullptr, nullptr, 2, nullptr, nullptr), -1);
  EXPECT_EQ(Prc_DeviceCapabilities(&dm, nullptr, nullptr, nullptr, 2, nullptr, nullptr), -1);
  EXPECT_EQ(Prc_DeviceCapabilities(&dm, &s, nullptr, nullptr, 1, nullptr, nullptr), 0x1234);
  ASSERT_EQ(Prc_DeviceCapabilities(&dm, &s, nullptr, nullptr, 2, nullptr, nullptr), 5);
  WORD ids[5] = {};
  Prc_DeviceCapabilities(&dm, &s, nullptr, nullptr, 2, ids, nullptr);
  EXPECT_EQ(ids[0], 9);
  EXPECT_EQ(ids[4], 256);
  INT32 sizes[10] = {};
  Prc_DeviceCapabilities(&dm, &s, nullptr, nullptr, 3, sizes, nullptr);
  EXPECT_EQ(sizes[2], 2159);
  EXPECT_EQ(sizes[3], 2794);
  EXPECT_EQ(sizes[8], 2100);  // the user size stands for the settings' own user size
  WCHAR names[5 * 64];
  std::memset(names, 0xff, sizeof(names));
  Prc_DeviceCapabilities(&dm, &s, nullptr, nullptr, 16, names, nullptr);
  EXPECT_EQ(N(names + 64), "Letter");
  EXPECT_EQ(names[64 + 6], 0);
  EXPECT_EQ(N(names + 4 * 64), "Custom Size");
  INT32 ext[2] = {};
  const INT32 packed = Prc_DeviceCapabilities(&dm, &s, nullptr, nullptr, 5, ext, nullptr);
  EXPECT_EQ(ext[0], 3200);
  EXPECT_EQ(ext[1], 4570);
  EXPECT_EQ(packed, 3200 | (4570 << 16));
  EXPECT_EQ(Prc_DeviceCapabilities(&dm, &s, nullptr, nullptr, 7, nullptr, nullptr), 1);
  EXPECT_EQ(Prc_DeviceCapabilities(&dm, &s, nullptr, nullptr, 8, nullptr, nullptr), 220);
  EXPECT_EQ(Prc_DeviceCapabilities(&dm, &s, nullptr, nullptr, 15, nullptr, nullptr), 4);
  EXPECT_EQ(Prc_DeviceCapabilities(&dm, &s, nullptr, nullptr, 17, nullptr, nullptr), 90);
  EXPECT_EQ(Prc_DeviceCapabilities(&dm, &s, nullptr, nullptr, 18, nullptr, nullptr), 9999);
  EXPECT_EQ(Prc_DeviceCapabilities(&dm, &s, nullptr, nullptr, 22, nullptr, nullptr), 1);
  EXPECT_EQ(Prc_DeviceCapabilities(&dm, &s, nullptr, nullptr, 26, nullptr, nullptr), 45);
  EXPECT_EQ(Prc_DeviceCapabilities(&dm, &s, nullptr, nullptr, 27, nullptr, nullptr), 1);
  EXPECT_EQ(Prc_DeviceCapabilities(&dm, &s, nullptr, nullptr, 30, nullptr, nullptr), 0);
  EXPECT_EQ(Prc_DeviceCapabilities(&dm, &s, nullptr, nullptr, 32, nullptr, nullptr), 1);
  EXPECT_EQ(Prc_DeviceCapabilities(&dm, &s, nullptr, nullptr, 99, nullptr, nullptr), -1);
}

TEST(DevmodeExports, ResetDeviceRecords) {
  DevSettings d;
  std::memset(&d, 0xAB, sizeof(d));
  EXPECT_TRUE(Prc_ResetDevDMode(&d));
  EXPECT_EQ(+d.DevOption.Trays[3].nPaperSize, 9);
  EXPECT_EQ(+d.reserved_1108[0], 0);
  DevOptionArea o;
  std::memset(&o, 0xAB, sizeof(o));
  Prc_ResetDevOption(&o);
  EXPECT_EQ(+o.AutoAcquisition, 1);
  Prc_ResetDevOption(nullptr);
  EXPECT_EQ(Prc_GetDriverVersion(), 0x100u);
}

}  // namespace

namespace {

TEST(LocalePaper, CountryListedByLetterGetsLetter) {
  {
    Attached a(ZEMRA_PACKAGE_DIR, 1, 1);
    const OEMDEV& d = g_DefaultDocSettings;
    EXPECT_EQ(+d.nPaperSize, 1);
    EXPECT_EQ(+d.sizPaper.cx, 2159);
    EXPECT_EQ(+d.sizInUserDefPaperMM.cy, 2794);
    EXPECT_EQ(+d.byUnitInUserDefPaper, 1);
    EXPECT_EQ(+d.byBindingUnit, 1);
    char key[8];
    std::memset(key, 'x', sizeof(key));
    EXPECT_EQ(Prc_GetDefaultInPaperKey(key, sizeof(key), nullptr), 7u);
    EXPECT_STREQ(key, "Letter");
    EXPECT_EQ(key[7], 0);
    char small[4];
    EXPECT_EQ(Prc_GetDefaultInPaperKey(small, sizeof(small), nullptr), 7u);
    EXPECT_STREQ(small, "Let");
    EXPECT_EQ(Prc_GetDefaultInPaperKey(nullptr, 0, nullptr), 7u);
  }
  {
    Attached a(ZEMRA_PACKAGE_DIR);
    EXPECT_EQ(+g_DefaultDocSettings.nPaperSize, 9);
    EXPECT_EQ(+g_DefaultDocSettings.byUnitInUserDefPaper, 0);
  }
}

}  // namespace

namespace {

TEST(AuthResultMessages, RowsTakeTheirOwnCopies) {
  TempDir dir;
  modeltest::Compile(dir,
                     "file model\n"
                     "table MessageStr\n"
                     "  entry Msg420 wide \"Logged in.\"\n"
                     "  entry Msg424 wide \"Login failed.\\nCheck the settings.\"\n"
                     "  entry Msg425 wide \"Unknown account.\"\n"
                     "  entry Msg425 wide \"Account unknown.\"\n"
                     "end\n",
                     "ZEMRAA_D.WRB");
  Attached a(dir.path());
  EXPECT_EQ(N(GetAuthResultMessage(0, nullptr)), "Logged in.");
  const WCHAR* one = GetAuthResultMessage(1, nullptr);
  const WCHAR* six = GetAuthResultMessage(6, nullptr);
  EXPECT_EQ(N(one), "Login failed. \nCheck the settings.");
  EXPECT_NE(one, six);  // each row holds its own copy
  EXPECT_EQ(N(GetAuthResultMessage(9, "authillegalaccount")), "Account unknown.");  // the later entry wins
  // A row without a text falls back to the first row of message 424.
  EXPECT_EQ(N(GetAuthResultMessage(9, "AuthServerBusy")), "Login failed. \nCheck the settings.");
}

TEST(AuthResultMessages, MissingMessageTableLeavesNoTexts) {
  TempDir dir;
  Attached a(dir.path());
  EXPECT_EQ(GetAuthResultMessage(0, nullptr), nullptr);
}

}  // namespace
