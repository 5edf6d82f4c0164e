// The model lookups of the rendering core read from small model files
// compiled for the test: device option selections by key and the escape
// that takes a job from another computer off the device's print-time
// authentication.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "custom_paper.h"
#include "drv_internal.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "plat/ddi.h"
#include "test_drawing.h"
#include "test_pdev.h"
#include "testsupport.h"
#include "xl_font.h"

namespace {

using modeltest::Compile;
using modeltest::TempDir;

// The device options of the test models: the machine, user authentication
// and account track, each with its own option table.
constexpr char kDeviceOptions[] = R"(
table DeviceOption record 28 nochain
  entry OpMachine wide "Machine Type"
  entry DevUserAuthentication wide "User Authentication"
  entry DevAccountTrack wide "Account Track"
end
table OpMachine
  entry M30F wide "30 ppm"
end
table DevUserAuthentication
  entry DevUserAuthentic_Engin wide "On the device"
  entry DevUserAuthentic_InterSV wide "Server"
  entry DevUserAuthentic_Dis wide "Off"
end
table DevAccountTrack
  entry DevAccountTrack_On wide "On"
  entry DevAccountTrack_Dis wide "Off"
end
)";

// Holds the process-wide model data read from a model text while it lives.
class ModelScope {
 public:
  explicit ModelScope(const std::string& text) {
    EXPECT_EQ(RenderModelPath(), nullptr) << "no model data is loaded before the test";
    path_ = Compile(dir_, text);
    loaded_ = LoadRenderModelDataFile(modeltest::Wide(path_).c_str());
    EXPECT_TRUE(loaded_);
  }
  ~ModelScope() {
    if (loaded_) ReleaseRenderModelData();
  }

 private:
  TempDir dir_;
  std::filesystem::path path_;
  bool loaded_ = false;
};

WORD Word(const DevOptionArea& area, size_t at) {
  WORD v;
  std::memcpy(&v, reinterpret_cast<const BYTE*>(&area) + at, 2);
  return v;
}

void SetWord(DevOptionArea& area, size_t at, WORD v) { std::memcpy(reinterpret_cast<BYTE*>(&area) + at, &v, 2); }

TEST(RenderModel, DeviceOptionsAreSelectedAndFoundByKey) {
  ModelScope model(std::string("file model\n") + kDeviceOptions);
  DevOptionArea area{};
  struct Case {
    const char *feature, *option;
    bool found;
    INT32 position;  // the selection of the device option (index 1 or 2) after the call
    size_t index;
  } cases[] = {
      {"DevUserAuthentication", "DevUserAuthentic_Dis", true, 2, 1},
      {"devuserauthentication", "devuserauthentic_intersv", true, 1, 1},
      {"DevAccountTrack", "DevAccountTrack_Dis", true, 1, 2},
      {"DevAccountTrack", "DevUserAuthentic_Dis", false, 1, 2},  // an option of another device option
      {"NoSuchOption", "DevAccountTrack_Dis", false, 1, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectDevOptionByKey(&area, c.feature, c.option), c.found) << c.feature << " " << c.option;
    EXPECT_EQ(area.DevOptionSel[c.index], c.position) << c.feature << " " << c.option;
    EXPECT_EQ(IsFeatureOptionSelected(area, c.feature, c.option), c.found) << c.feature << " " << c.option;
  }
  EXPECT_EQ(area.DevOptionSel[0], 0) << "the machine option is left alone";
  // A selection outside the option list selects nothing.
  area.DevOptionSel[1] = 7;
  EXPECT_FALSE(IsFeatureOptionSelected(area, "DevUserAuthentication", "DevUserAuthentic_Dis"));
  area.DevOptionSel[1] = -1;
  EXPECT_FALSE(IsFeatureOptionSelected(area, "DevUserAuthentication", "DevUserAuthentic_Engin"));
}

// Escape 0x30014 for a job from another computer: only with the model's and
// the device options' spooling switches; each part as far as the model has
// it. Offsets in the device options: 952 spooling, 962 verify before print,
// 964 prompt at print, 970 user-settings prompt.
TEST(RenderModel, RemoteJobLeavesThePrintTimeAuthentication) {
  struct Case {
    const char* name;
    const char* switches;  // FeatureSetting pairs
    WORD spooling;
    bool userAuthOff, accountOff;
    WORD verify, prompt, userSettings;  // after the escape, all set before
  } cases[] = {
      {"every switch", "EMFSpool Enable\nUserAuthentication Enable\nAccountTrack Enable\nVerifyAuthentic Enable\n"
                       "PopupUserSettingDlg Enable\n",
       1, true, true, 0, 0, 0},
      {"authentication only", "EMFSpool Enable\nUserAuthentication Enable\n", 1, true, false, 1, 0, 1},
      {"not spooled by the device options", "EMFSpool Enable\nUserAuthentication Enable\nAccountTrack Enable\n", 0,
       false, false, 1, 1, 1},
      {"a model without spooling", "UserAuthentication Enable\nAccountTrack Enable\n", 1, false, false, 1, 1, 1},
  };
  for (const Case& c : cases) {
    std::string pairs;
    for (const char* p = c.switches; *p;) {
      const char* e = std::strchr(p, '\n');
      pairs += "  pair " + std::string(p, e) + "\n";
      p = e + 1;
    }
    ModelScope model("file model\ntable FeatureSetting pairs\n" + pairs + "end\n" + kDeviceOptions);
    TestPdev p;
    DevOptionArea& area = p->settings.devSettings.DevOption;
    area.DevOptionSel[1] = 0;  // authentication on the device
    area.DevOptionSel[2] = 0;  // account track on
    SetWord(area, 952, c.spooling);
    for (size_t at : {962, 964, 970}) SetWord(area, at, 1);
    SURFOBJ so{};
    so.dhpdev = reinterpret_cast<DHPDEV>(p.get());
    EXPECT_EQ(DrvEscape(&so, 0x30014, 0, nullptr, 0, nullptr), 1u) << c.name;
    EXPECT_EQ(area.DevOptionSel[1], c.userAuthOff ? 2 : 0) << c.name;
    EXPECT_EQ(area.DevOptionSel[2], c.accountOff ? 1 : 0) << c.name;
    EXPECT_EQ(Word(area, 962), c.verify) << c.name;
    EXPECT_EQ(Word(area, 964), c.prompt) << c.name;
    EXPECT_EQ(Word(area, 970), c.userSettings) << c.name;
    EXPECT_EQ(Word(area, 952), c.spooling) << c.name;
  }
}

}  // namespace

namespace {

// Papers for the geometry: A4 with margins in dots at 600 dpi and its size
// in dots listed; B5 with margins in 0.1 mm only; a paper without margins;
// A3, whose sheet holds two A4 pages; the custom-size entry with the
// absolute user-size limits. A4 is the default, so its records are the
// model's default margins. The output paper list lacks B5.
constexpr char kPapers[] = R"(file model
table FeatureSetting pairs
  pair UseLongLengthPaper Enable
end
table PaperSize record 884 nochain
  default A4
  entry A4 wide "A4" @16 i32 9 @24 i32 2100 @28 i32 2970 @40 i32 1 @44 i32 600 @48 i32 4961 @52 i32 7016 @136 i32 43 @140 i32 43 @144 i32 43 @148 i32 43 @288 u32 1 @152 i32 600 @156 i32 90 @160 i32 91 @164 i32 92 @168 i32 93 @292 u32 1
  entry B5 wide "B5" @16 i32 13 @24 i32 1820 @28 i32 2570 @136 i32 43 @140 i32 43 @144 i32 43 @148 i32 43 @288 u32 1
  entry Odd wide "Odd" @16 i32 70 @24 i32 1000 @28 i32 1500
  entry A3 wide "A3" @16 i32 8 @24 i32 2970 @28 i32 4200 @136 i32 50 @140 i32 50 @144 i32 50 @148 i32 50 @288 u32 1 @448 str8[32] "A4" @480 i32 9 @484 i32 2100 @488 i32 2970 @492 str8[128] "ISOA4Twice"
  entry UserPaper wide "Custom" @16 i32 256 @24 i32 1000 @28 i32 1480 @32 i32 3000 @36 i32 10000 @136 i32 40 @140 i32 40 @144 i32 40 @148 i32 40 @288 u32 1
end
table OutPaperSize record 384 nochain
  entry UsePaperSize wide "Same" @16 i32 357
  entry A4 wide "A4" @16 i32 9
  entry A3 wide "A3" @16 i32 8
end
table UserPaper_Width
  range 1000 2970 2100
end
table UserPaper_Length
  range 1480 4200 2970
end
table UserLongLengthPaper_Width
  extra @0 i32 900 @4 i32 3000
end
table UserLongLengthPaper_Length
  extra @0 i32 1400 @4 i32 12000
end
)";

OEMDEV_FAX Paper(INT16 id, INT16 cx, INT16 cy, INT16 resolution, BYTE orientation = 1) {
  OEMDEV_FAX s{};
  s.nPaperSize = id;
  s.sizPaper.cx = cx;
  s.sizPaper.cy = cy;
  s.rcMargin.left = s.rcMargin.top = s.rcMargin.right = s.rcMargin.bottom = 43;
  s.nResoH = s.nResoV = resolution;
  s.nOrientation = orientation;
  s.nOutPaperSize = 357;
  return s;
}

// The settings at 200 dpi across and 100 dpi down the paper.
OEMDEV_FAX Anisotropic(OEMDEV_FAX s) {
  s.nResoV = 100;
  return s;
}

TEST(RenderPaperGeometry, MarginsAndExtentsInDotsComeFromThePapersRecords) {
  ModelScope model(kPapers);
  struct Case {
    const char* name;
    OEMDEV_FAX s;
    LONG widthDots, lengthDots, left, top, printableWidth, printableHeight;
  } cases[] = {
      {"per-resolution margins and size", Paper(9, 2100, 2970, 600), 4961, 7016, 90, 91, 4961 - 182, 7016 - 184},
      // 300 dpi: no record of A4 nor of the defaults; the default 4.3 mm
      // converted: 300 x ((43000 + 127) / 254) / 1000 = 50.
      {"no record for the resolution", Paper(9, 2100, 2970, 300), 2480, 3507, 50, 50, 2380, 3407},
      // 600 x ((43000 + 127) / 254) / 1000 = 101.
      {"margins in 0.1 mm", Paper(13, 1820, 2570, 600), 4299, 6070, 101, 101, 4299 - 202, 6070 - 202},
      {"a paper without margins takes the defaults", Paper(70, 1000, 1500, 600), 2362, 3543, 90, 91, 2362 - 182,
       3543 - 184},
      {"an unknown paper takes the defaults", Paper(999, 1000, 1000, 600), 2362, 2362, 90, 91, 2362 - 182,
       2362 - 184},
      // Landscape with rotation byte 0: the left offset is the bottom
      // margin, the top offset the left margin; the listed size turns.
      {"landscape", Paper(9, 2100, 2970, 600, 2), 7016, 4961, 93, 90, 7016 - 184, 4961 - 182},
      // 200 x 100 dpi: left and right convert at 200 dpi (33 dots), top and
      // bottom at 100 dpi (16 dots), each 4.3 mm.
      {"margins in 0.1 mm at 200 x 100 dpi", Anisotropic(Paper(13, 1820, 2570, 200)), 1433, 1011, 33, 16,
       1433 - 66, 1011 - 32},
      {"the default margins at 200 x 100 dpi", Anisotropic(Paper(999, 1000, 1000, 200)), 787, 393, 33, 16,
       787 - 66, 393 - 32},
      {"landscape at 200 x 100 dpi", Anisotropic(Paper(13, 1820, 2570, 200, 2)), 1011, 1433, 16, 33, 1011 - 32,
       1433 - 66},
  };
  for (const Case& c : cases) {
    PageGeometry g;
    CalcPrintableArea(&g, c.s, c.s.nOrientation);
    EXPECT_EQ(g.paperWidthDots, c.widthDots) << c.name;
    EXPECT_EQ(g.paperLengthDots, c.lengthDots) << c.name;
    EXPECT_EQ(g.printableLeftDots, c.left) << c.name;
    EXPECT_EQ(g.printableTopDots, c.top) << c.name;
    EXPECT_EQ(g.printableWidthDots, c.printableWidth) << c.name;
    EXPECT_EQ(g.printableHeightDots, c.printableHeight) << c.name;
  }
}

TEST(RenderPaperGeometry, OutputPaperChoices) {
  ModelScope model(kPapers);
  struct Case {
    const char* name;
    OEMDEV_FAX s;
    bool same;         // IsOutputPaperSameAsPaper
    LONG sheetWidth;   // CalcPageGeometry's paper width (0.1 mm)
    LONG sheetLength;
    LONG widthDots;
  } cases[] = {
      {"357 with a paper of the output list", Paper(9, 2100, 2970, 600), true, 2100, 2970, 4961},
      {"357 with a paper the output list lacks: the default output paper", Paper(13, 1820, 2570, 600), true, 2100,
       2970, 4961},
      {"357 on a combined job: A3 sheets hold two A4 pages", [] {
         OEMDEV_FAX s = Paper(8, 2970, 4200, 600);
         s.bLayout = 1;
         return s;
       }(), false, 2100, 2970, 4961},
      {"358 prints on the paper", [] {
         OEMDEV_FAX s = Paper(13, 1820, 2570, 600);
         s.nOutPaperSize = 358;
         return s;
       }(), true, 1820, 2570, 4299},
      {"another output paper", [] {
         OEMDEV_FAX s = Paper(9, 2100, 2970, 600);
         s.nOutPaperSize = 8;
         return s;
       }(), false, 2970, 4200, 7015},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsOutputPaperSameAsPaper(c.s), c.same) << c.name;
    PageGeometry g;
    CalcPageGeometry(&g, c.s, 1);
    EXPECT_EQ(g.paperWidth, c.sheetWidth) << c.name;
    EXPECT_EQ(g.paperLength, c.sheetLength) << c.name;
    EXPECT_EQ(g.paperWidthDots, c.widthDots) << c.name;
  }
  // 358 names the sheet that holds two of the paper.
  EXPECT_EQ(GetEffectiveOutPaperSize(9, 358), 8);
  EXPECT_EQ(GetEffectiveOutPaperSize(13, 358), 13) << "no sheet holds two B5";
  EXPECT_EQ(GetEffectiveOutPaperSize(514, 358), 514);
  EXPECT_EQ(GetEffectiveOutPaperSize(9, 356), 9);
  EXPECT_EQ(GetEffectiveOutPaperSize(9, 8), 8);
}

TEST(RenderPaperGeometry, UserPaperLimitsAndUnits) {
  ModelScope model(kPapers);
  LONG lo[2], hi[2];
  GetCustomPaperLimits(lo, hi);
  // Width: user 1000-2970 joined with long 900-3000, within 1000-3000.
  // Length: 1480-4200 joined with 1400-12000, within 1480-10000.
  EXPECT_EQ(lo[0], 1000);
  EXPECT_EQ(hi[0], 3000);
  EXPECT_EQ(lo[1], 1480);
  EXPECT_EQ(hi[1], 10000);

  CustomPaperBlock papers{};
  papers.nCount = 2;
  papers.Entries[0].nPaper = 513;
  papers.Entries[0].nUnit = 0;
  papers.Entries[1].nPaper = 514;
  papers.Entries[1].nUnit = 1;
  struct Case {
    const char* name;
    INT16 id;
    INT32 width, length;  // the record's size (micrometres)
    bool ok;
    INT number;
    BYTE unit;
    LONG w, l;
  } cases[] = {
      // (297000 x 10 + 127) / 254 = 11693 thousandths of an inch.
      {"user paper 3 in inches", 514, 210000, 297000, true, 3, 1, 8268, 11693},
      // Below the minimum: rounded up (1000 x 1000 + 253) / 254; above the
      // maximum: 10000 x 1000 / 254.
      {"held within the limits", 514, 50000, 2000000, true, 3, 1, 3938, 39370},
      {"a user paper entered in millimetres", 513, 210000, 297000, true, 2, 0, 2100, 2970},
      {"a paper of the model", 9, 0, 0, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    papers.Entries[c.id == 513 ? 0 : 1].nWidth = c.width;
    papers.Entries[c.id == 513 ? 0 : 1].nLength = c.length;
    OEMDEV_FAX s = Paper(c.id, 2100, 2970, 600);
    INT number = -1;
    BYTE unit = 9;
    LONG size[2] = {};
    ASSERT_EQ(ResolveCustomPaperSize(s, &papers, &number, &unit, size), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(number, c.number) << c.name;
    EXPECT_EQ(unit, c.unit) << c.name;
    EXPECT_EQ(size[0], c.w) << c.name;
    EXPECT_EQ(size[1], c.l) << c.name;
  }
  // The user size entered in inches gives its inch size.
  OEMDEV_FAX s = Paper(256, 2100, 2970, 600);
  s.sizInUserDefPaperMM.cx = 2100;
  s.sizInUserDefPaperMM.cy = 2970;
  s.byUnitInUserDefPaper = 1;
  s.sizInUserDefPaperIN.cx = 8268;
  s.sizInUserDefPaperIN.cy = 11693;
  INT number = -1;
  BYTE unit = 0;
  LONG size[2] = {};
  ASSERT_TRUE(ResolveCustomPaperSize(s, &papers, &number, &unit, size));
  EXPECT_EQ(number, 0);
  EXPECT_EQ(unit, 1);
  EXPECT_EQ(size[0], 8268);
  EXPECT_EQ(size[1], 11693);

  struct Kind {
    BYTE bNup, nNup;
    INT kind;
  } kinds[] = {{1, 2, 2}, {1, 7, 0}, {1, 9, 0}, {0, 3, 0}, {1, 5, 5}};
  for (const Kind& k : kinds) {
    OEMDEV_FAX n{};
    n.bNup = k.bNup;
    n.nNup = k.nNup;
    EXPECT_EQ(GetLayoutKind(n), k.kind) << int(k.bNup) << "/" << int(k.nNup);
  }
}

}  // namespace

namespace {

// A model for the public DEVMODE merge: resolutions, media types, paper
// sources, a copy range and a black-only device.
std::string MergeModel() {
  return std::string(kPapers) + R"(
table DevInfo pairs
  pair ColorDevice Mono
end
table Resolution record 36 nochain
  entry Reso1200 value 1200 @20 i32 1200 @24 i32 1200 @28 i32 1697 @32 i32 1
  entry Reso600 value 600 @20 i32 600 @24 i32 600 @28 i32 848 @32 i32 1
  entry Reso300 value 300 @20 i32 300 @24 i32 300 @28 i32 424 @32 i32 7
  entry Reso200 value 200 @20 i32 200 @24 i32 100 @28 i32 224 @32 i32 1
end
table MediaType record 156 nochain
  entry MediaPlain wide "Plain" value 257
  entry MediaThick wide "Thick" value 258
end
table InTray record 156 nochain
  entry InTrayAuto wide "Auto" value 7
  entry InTray1 wide "Tray 1" value 257
end
table Copies
  range 1 99 1
end
)";
}

TEST(RenderSettings, PublicDevmodeMerge) {
  ModelScope model(MergeModel());
  struct Case {
    const char* name;
    DWORD fields;
    std::function<void(DEVMODEW&)> app;
    std::function<void(OEMDEV_FAX&)> before;
    std::function<void(const OEMDEV_FAX&, const DEVMODEW&)> check;
  } cases[] = {
      {"a resolution of the list", DM_PRINTQUALITY | DM_YRESOLUTION,
       [](DEVMODEW& d) { d.dmPrintQuality = 200, d.dmYResolution = 100; }, [](OEMDEV_FAX&) {},
       [](const OEMDEV_FAX& s, const DEVMODEW& p) {
         EXPECT_EQ(s.nResoH, 200);
         EXPECT_EQ(s.nResoV, 100);
         EXPECT_EQ(s.nResoHV, 224);
         EXPECT_EQ(p.dmPrintQuality, 200);
         EXPECT_EQ(p.dmYResolution, 100);
       }},
      {"a resolution the list lacks", DM_PRINTQUALITY | DM_YRESOLUTION,
       [](DEVMODEW& d) { d.dmPrintQuality = 400, d.dmYResolution = 400; }, [](OEMDEV_FAX&) {},
       [](const OEMDEV_FAX& s, const DEVMODEW&) { EXPECT_EQ(s.nResoH, 600); }},
      {"copies above the maximum, not collated", DM_COPIES, [](DEVMODEW& d) { d.dmCopies = 150; },
       [](OEMDEV_FAX& s) { s.bCollate = 0; }, [](const OEMDEV_FAX& s, const DEVMODEW&) { EXPECT_EQ(s.nCopies, 1); }},
      {"copies above the maximum, collated", DM_COPIES, [](DEVMODEW& d) { d.dmCopies = 150; },
       [](OEMDEV_FAX& s) { s.bCollate = 1; }, [](const OEMDEV_FAX& s, const DEVMODEW&) { EXPECT_EQ(s.nCopies, 99); }},
      {"no copies, not collated", DM_COPIES, [](DEVMODEW& d) { d.dmCopies = 0; }, [](OEMDEV_FAX& s) { s.bCollate = 0; },
       [](const OEMDEV_FAX& s, const DEVMODEW&) { EXPECT_EQ(s.nCopies, 1); }},
      {"a media type and a source of the model", DM_MEDIATYPE | DM_DEFAULTSOURCE,
       [](DEVMODEW& d) { d.dmMediaType = 258, d.dmDefaultSource = 257; }, [](OEMDEV_FAX&) {},
       [](const OEMDEV_FAX& s, const DEVMODEW& p) {
         EXPECT_EQ(s.nMediaType, 258);
         EXPECT_EQ(s.nDefaultSource, 257);
         EXPECT_EQ(p.dmMediaType, 258u);
       }},
      {"a media type and a source the model lacks", DM_MEDIATYPE | DM_DEFAULTSOURCE,
       [](DEVMODEW& d) { d.dmMediaType = 999, d.dmDefaultSource = 5; }, [](OEMDEV_FAX&) {},
       [](const OEMDEV_FAX& s, const DEVMODEW&) {
         EXPECT_EQ(s.nMediaType, 0);
         EXPECT_EQ(s.nDefaultSource, 7);
       }},
      // B5 is not in the output paper list: the default paper A4, fitted:
      // min(2014 x 100 / 1734, 2884 x 100 / 2484) rounded = 116.
      {"a paper the model cannot put out", DM_PAPERSIZE, [](DEVMODEW& d) { d.dmPaperSize = 13; },
       [](OEMDEV_FAX& s) { s.bScaleAuto = 1; },
       [](const OEMDEV_FAX& s, const DEVMODEW& p) {
         EXPECT_EQ(s.nPaperSize, 13);
         EXPECT_EQ(s.nOutPaperSize, 9);
         EXPECT_EQ(s.sizOutPaper.cx, 2100);
         EXPECT_EQ(s.sizOutPaper.cy, 2970);
         EXPECT_EQ(s.nScale, 116);
         EXPECT_EQ(std::u16string(p.dmFormName), u"B5");
       }},
      {"a paper the model puts out", DM_PAPERSIZE, [](DEVMODEW& d) { d.dmPaperSize = 8; }, [](OEMDEV_FAX&) {},
       [](const OEMDEV_FAX& s, const DEVMODEW&) {
         EXPECT_EQ(s.nPaperSize, 8);
         EXPECT_EQ(s.nOutPaperSize, 357);
         EXPECT_EQ(s.nScale, 100);
       }},
      {"a user size", DM_PAPERSIZE,
       [](DEVMODEW& d) { d.dmPaperSize = 256, d.dmPaperWidth = 2100, d.dmPaperLength = 14000; }, [](OEMDEV_FAX&) {},
       [](const OEMDEV_FAX& s, const DEVMODEW& p) {
         EXPECT_EQ(s.nPaperSize, 256);
         EXPECT_EQ(s.sizPaper.cx, 2100);
         EXPECT_EQ(s.sizPaper.cy, 14000);
         EXPECT_EQ(p.dmPaperLength, 14000);
       }},
      {"black and white settings", 0, [](DEVMODEW&) {}, [](OEMDEV_FAX& s) { s.nColorMode = 1; },
       [](const OEMDEV_FAX&, const DEVMODEW& p) { EXPECT_EQ(p.dmColor, 1); }},
      {"a user size without its size", DM_PAPERSIZE, [](DEVMODEW& d) { d.dmPaperSize = 256; }, [](OEMDEV_FAX&) {},
       [](const OEMDEV_FAX& s, const DEVMODEW&) {
         EXPECT_EQ(s.nPaperSize, 9);
         EXPECT_EQ(s.sizPaper.cx, 2100);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = std::make_unique<FaxSettingsContext>();
    std::memset(b.get(), 0, sizeof(*b));
    OEMDEV_FAX& s = b->devmode.oemdev;
    s = Paper(9, 2100, 2970, 600);
    s.nResoHV = 848;
    s.nCopies = 1;
    s.nScale = 100;
    s.nDefaultSource = 7;
    s.nDuplex = 2;
    s.nBinding = 15;
    c.before(s);
    DEVMODEW stored{};
    stored.dmFields = DM_DUPLEX;
    stored.dmDuplex = 1;
    std::memcpy(b->devmode.dmPublic, &stored, sizeof(stored));
    DEVMODEW app{};
    app.dmSize = sizeof(DEVMODEW);
    app.dmFields = c.fields;
    c.app(app);
    MergePublicDevmode(b.get(), &app, u"Fax,LocalOnly");
    DEVMODEW out;
    std::memcpy(&out, b->devmode.dmPublic, sizeof(out));
    c.check(s, out);
    // The public fields follow the settings.
    EXPECT_EQ(std::u16string(out.dmDeviceName), u"Fax");
    EXPECT_EQ(out.dmPaperSize, s.nPaperSize);
    EXPECT_EQ(out.dmOrientation, s.nOrientation);
    EXPECT_EQ(out.dmCopies, SHORT(s.nCopies));
    EXPECT_EQ(out.dmScale, 100);
    EXPECT_EQ(out.dmColor, s.nColorMode == 1 ? 1 : 2) << "the public colour follows the settings' colour mode";
    EXPECT_EQ(out.dmDuplex, 2) << "the public duplex follows the two-sided settings";
    EXPECT_EQ(out.dmTTOption, 1);
    EXPECT_EQ(out.dmICMIntent, 2u);
  }
}

// The application's duplex field by the model's binding style: one-sided or
// two-sided, a booklet or perfect binding cancelled or re-edged, a booklet
// the device makes kept, a definite edge for an automatic one where the
// public duplex kind turns the sheet the other way, and on a four-edge model
// the edge of the duplex kind; the public field then says what the settings
// say, so the DEVMODE given back keeps the job as it is.
TEST(RenderSettings, DuplexAndBindingRules) {
  struct Case {
    const char* name;
    const char* switches;  // FeatureSetting pairs
    BYTE duplex, binding, orientation;
    std::function<void(OEMDEV_FAX&)> more;
    SHORT dmDuplex, dmOrientation;
    BYTE wantDuplex, wantBinding;
    SHORT wantPublic;
  } cases[] = {
      {"two-sided job asked two-sided stays", "", 2, 14, 1, {}, 2, 1, 2, 14, 2},
      {"one-sided job asked long-edge", "", 1, 14, 1, {}, 2, 1, 2, 14, 2},
      {"asked one-sided", "", 2, 14, 1, {}, 1, 1, 1, 14, 1},
      {"a public value outside 1 to 3 is one-sided", "", 2, 14, 1, {}, 0, 1, 1, 14, 1},
      {"short-edge on a portrait page: bound at the top", "", 1, 14, 1, {}, 3, 1, 2, 17, 3},
      {"short-edge on a landscape page: bound on the left", "", 1, 14, 2, {}, 3, 2, 2, 15, 3},
      {"long-edge on a landscape page keeps the automatic edge", "", 1, 14, 2, {}, 2, 2, 2, 14, 2},
      {"long-edge on a paper bound on its long edge: left", "", 1, 14, 1, [](OEMDEV_FAX& s) { s.nPaperSize = 70; },
       2, 1, 2, 15, 2},
      {"short-edge with the layout switch turning the sheet: left", "", 1, 14, 1,
       [](OEMDEV_FAX& s) { s.bLayout = 1; }, 3, 1, 2, 15, 3},
      {"a definite edge stays", "", 1, 16, 1, {}, 3, 1, 2, 16, 2},
      {"booklet asked one-sided is cancelled", "pair BookletPrint Enable", 3, 15, 1, {}, 1, 1, 1, 15, 1},
      {"booklet asked two-sided: portrait moves the top edge left", "pair BookletPrint Enable", 3, 17, 1, {}, 2, 1,
       3, 15, 2},
      {"booklet asked two-sided: landscape moves the left edge to the top", "pair BookletPrint Enable", 4, 16, 2, {},
       2, 2, 4, 17, 2},
      {"booklet of 2-up pages: portrait moves the left edge to the top", "pair BookletPrint Enable", 3, 15, 1,
       [](OEMDEV_FAX& s) { s.bNup = 1, s.nNup = 1; }, 2, 1, 3, 17, 2},
      {"booklet with an automatic edge keeps it", "pair BookletPrint Enable", 3, 14, 2, {}, 2, 2, 3, 14, 2},
      {"a booklet the driver makes stays", "pair BookletPrint Driver", 3, 15, 1, {}, 1, 1, 3, 15, 2},
      {"perfect binding asked one-sided", "pair AdhesiveBind Enable", 2, 15, 1,
       [](OEMDEV_FAX& s) { s.bMusenToji = 1; }, 1, 1, 1, 15, 1},
      {"perfect binding without the model's switch is plain two-sided", "", 2, 15, 1,
       [](OEMDEV_FAX& s) { s.bMusenToji = 1; }, 3, 1, 2, 15, 2},
      {"four edges, long-edge portrait", "pair BindingEdge 4Bind", 1, 14, 1, {}, 2, 1, 2, 0, 2},
      {"four edges, long-edge landscape", "pair BindingEdge 4Bind", 1, 14, 2, {}, 2, 2, 2, 2, 2},
      {"four edges, short-edge portrait", "pair BindingEdge 4Bind", 1, 14, 1, {}, 3, 1, 2, 6, 3},
      {"four edges, short-edge landscape", "pair BindingEdge 4Bind", 1, 14, 2, {}, 3, 2, 2, 4, 3},
      {"four edges, an edge of the kind stays", "pair BindingEdge 4Bind", 2, 1, 1, {}, 2, 1, 2, 1, 2},
      {"four edges, 2-up turns the pages", "pair BindingEdge 4Bind", 1, 14, 1,
       [](OEMDEV_FAX& s) { s.bNup = 1, s.nNup = 1; }, 2, 1, 2, 2, 2},
      {"four edges, an N-up kind outside the rules", "pair BindingEdge 4Bind", 1, 14, 1,
       [](OEMDEV_FAX& s) { s.bNup = 1, s.nNup = 6; }, 2, 1, 2, 14, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelScope model(std::string("file model\ntable FeatureSetting pairs\n  ") + c.switches + R"(
end
table PaperSize record 884 nochain
  default A4
  entry A4 wide "A4" @16 i32 9 @24 i32 2100 @28 i32 2970
  entry Wide wide "Wide" @16 i32 70 @24 i32 2970 @28 i32 2100 @440 u32 1
end
)");
    auto b = std::make_unique<FaxSettingsContext>();
    std::memset(b.get(), 0, sizeof(*b));
    OEMDEV_FAX& s = b->devmode.oemdev;
    s = Paper(9, 2100, 2970, 600, c.orientation);
    s.nDuplex = c.duplex;
    s.nBinding = c.binding;
    if (c.more) c.more(s);
    DEVMODEW stored{};
    stored.dmFields = DM_DUPLEX;
    stored.dmDuplex = 1;
    std::memcpy(b->devmode.dmPublic, &stored, sizeof(stored));
    DEVMODEW app{};
    app.dmSize = sizeof(DEVMODEW);
    app.dmFields = DM_DUPLEX;
    app.dmDuplex = c.dmDuplex;
    app.dmOrientation = c.dmOrientation;
    MergePublicDevmode(b.get(), &app, u"Fax");
    EXPECT_EQ(s.nDuplex, c.wantDuplex);
    EXPECT_EQ(s.nBinding, c.wantBinding);
    DEVMODEW out;
    std::memcpy(&out, b->devmode.dmPublic, sizeof(out));
    EXPECT_EQ(out.dmDuplex, c.wantPublic);

    // Merged again with its own public part, the settings stay.
    const OEMDEV_FAX before = s;
    out.dmSize = sizeof(DEVMODEW);
    out.dmFields = DM_DUPLEX;
    MergePublicDevmode(b.get(), &out, u"Fax");
    EXPECT_EQ(s.nDuplex, before.nDuplex) << "merged again";
    EXPECT_EQ(s.nBinding, before.nBinding) << "merged again";
  }
}

}  // namespace

namespace {

// The copy-protect texts and the default watermark font: the built-in keys
// with empty texts without the model's tables; with them, the built-in keys
// the model's first nine entries name, in the model's order and with its
// texts, and the text of the font table's default entry.
TEST(RenderModel, CopyProtectTextsAndWatermarkFont) {
  {
    ModelScope model("file model\ntable Copies\n  range 1 9 1\nend\n");
    const auto& t = RenderModel()->copyProtectTexts;
    ASSERT_EQ(t.size(), 9u);
    EXPECT_STREQ(t[0].key, "CPDE_String1");
    EXPECT_STREQ(t[8].key, "CPDE_Custom");
    for (const auto& e : t) EXPECT_EQ(e.text[0], 0) << e.key;
    EXPECT_EQ(RenderModel()->watermarkFont[0], 0);
  }
  ModelScope model(R"(file model
table CPDE_String
  entry cpde_custom wide "Mine"
  entry NotBuiltIn wide "Other"
  entry CPDE_String3 wide "Confidential"
  entry CPDE_String4 wide "Copy"
  entry CPDE_String5 wide "Draft"
  entry CPDE_String6 wide "Void"
  entry CPDE_String7 wide "Internal"
  entry CPDE_String8 wide "Secret"
  entry CPDE_String1 wide "Sample"
  entry CPDE_String2 wide "Tenth entry"
end
table WM_Font
  default Serif
  entry Sans wide "DejaVu Sans"
  entry Serif wide "DejaVu Serif"
end
)");
  const auto& t = RenderModel()->copyProtectTexts;
  std::vector<std::pair<std::string, std::u16string>> got;
  for (const auto& e : t) got.emplace_back(e.key, e.text);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::u16string>>{{"CPDE_Custom", u"Mine"},
                                                                       {"CPDE_String3", u"Confidential"},
                                                                       {"CPDE_String4", u"Copy"},
                                                                       {"CPDE_String5", u"Draft"},
                                                                       {"CPDE_String6", u"Void"},
                                                                       {"CPDE_String7", u"Internal"},
                                                                       {"CPDE_String8", u"Secret"},
                                                                       {"CPDE_String1", u"Sample"}}));
  EXPECT_EQ(std::u16string(RenderModel()->watermarkFont), u"DejaVu Serif");
}

// The cover-sheet sizes: "Count" bounds the names "Order" gives, built-in
// names take the positions (any case, unknown names take none), and each
// listed size's item gives its paper (when the paper list has it) and its
// display name. Without the table, or with "Order" before "Count", the list
// is empty.
TEST(RenderModel, CoverSizeListFollowsTheModelsOrder) {
  const std::string papers = R"(file model
table PaperSize record 884 nochain
  default A4
  entry A4 wide "A4" @16 i32 9 @24 i32 2100 @28 i32 2970
  entry B5 wide "B5" @16 i32 13 @24 i32 1820 @28 i32 2570
end
)";
  {
    ModelScope model(papers + R"(table FcsCoverSize
  entry Count ansi "4"
  entry Order ansi "FcsB5Portrait,,fcsa4portrait,Unknown,FcsLetterPortrait,FcsA5Portrait"
  entry DefaultItem ansi "FcsA5Portrait"
  entry FcsA4Portrait ansi "B5" wide "Cover on B5"
  entry FcsB5Portrait ansi "Missing" wide "B5 cover"
  entry FcsA5Portrait ansi "A4" wide "Not listed"
end
)");
    const auto& list = RenderModel()->coverSizes;
    ASSERT_EQ(list.size(), 10u);
    struct Want {
      const char* key;
      INT32 index;
      const char16_t* name;
      const char* paperKey;
      INT16 paperId;
    } want[] = {
        {"FcsB5Portrait", 4, u"B5 cover", "", 13},
        {"FcsA4Portrait", 1, u"Cover on B5", "B5", 13},
        {"FcsLetterPortrait", 5, u"", "", 1},
    };
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(want[i].key);
      EXPECT_STREQ(list[i].key, want[i].key);
      EXPECT_EQ(list[i].index, want[i].index);
      EXPECT_EQ(std::u16string(list[i].name), want[i].name);
      EXPECT_STREQ(list[i].paperKey, want[i].paperKey);
      EXPECT_EQ(list[i].paperId, want[i].paperId);
    }
    for (size_t i = 3; i < list.size(); ++i) EXPECT_EQ(list[i].key[0], 0) << "entry " << i;
  }
  const char* empty[] = {
      "",
      "table FcsCoverSize\n  entry Order ansi \"FcsA4Portrait\"\n  entry Count ansi \"1\"\nend\n",
  };
  for (const char* table : empty) {
    ModelScope model(papers + table);
    for (const auto& c : RenderModel()->coverSizes) EXPECT_EQ(c.key[0], 0) << table;
  }
}

// The maker name of the per-user paths: the model's "VendorName" (any case
// of the key), cut to 127 characters; the built-in name without it.
TEST(RenderModel, VendorNameOfTheUserPaths) {
  const std::string long255(255, 'V');
  struct Case {
    const char* what;
    std::string table;  // the RegistryKeySetting entries, or none
    std::u16string expected;
  } cases[] = {
      {"no table", "", u"ORVENTA"},
      {"its own name", "entry @0 u32 1 @8 rel32 12 @12 str8[32] \"vendorname\" @44 str8[256] \"Zemra Labs\"",
       u"Zemra Labs"},
      {"another key only", "entry @0 u32 1 @8 rel32 12 @12 str8[32] \"VendorNameX\" @44 str8[256] \"Lab\"", u"ORVENTA"},
      {"255 characters", "entry @0 u32 1 @8 rel32 12 @12 str8[32] \"VendorName\" @44 str8[256] \"" + long255 + "\"",
       std::u16string(127, u'V')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "file model\ntable Copies\n  range 1 99 1\nend\n";
    if (!c.table.empty()) text += "table RegistryKeySetting record 300 nohead\n  " + c.table + "\nend\n";
    ModelScope model(text);
    EXPECT_EQ(std::u16string(RenderModel()->vendorName), c.expected);
  }
}

}  // namespace

namespace {

// The colour-setting command lists: every list of the model's table in its
// display order with its pairs, read again at each job set-up; none without
// the table.
TEST(RenderModel, ColorSettingCommandsOfTheJob) {
  {
    ModelScope model(R"(file model
table ColorSettingCommand record 168 nohead
  entry @0 str8[32] "Color_Auto" @32 u32 2 @36 rel32 40 @40 str8[32] "Img_sRGB" @72 str8[32] "Img_Photo" @104 str8[32] "Text_sRGB" @136 str8[32] "Text_Vivid"
  entry @0 str8[32] "Color_Mono" @32 u32 1 @36 rel32 40 @40 str8[32] "Img_Gray" @72 str8[32] "Img_BlackOnly"
end
)");
    TestPdev p;
    ASSERT_TRUE(LoadColorSettingCommands(p.pdev));
    const ColorSettingCommands* commands = p.pdev->colorSettingCommands;
    ASSERT_NE(commands, nullptr);
    const std::vector<ColorSettingList>& lists = commands->lists;
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].name, "Color_Auto");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(lists[0].pairs, (Pairs{{"Img_sRGB", "Img_Photo"}, {"Text_sRGB", "Text_Vivid"}}));
    EXPECT_EQ(lists[1].name, "Color_Mono");
    EXPECT_EQ(lists[1].pairs, (Pairs{{"Img_Gray", "Img_BlackOnly"}}));
    // A second set-up reads them again in place of the first.
    ASSERT_TRUE(LoadColorSettingCommands(p.pdev));
    commands = p.pdev->colorSettingCommands;
    EXPECT_EQ(commands->lists.size(), 2u);
  }
  ModelScope model("file model\ntable Copies\n  range 1 9 1\nend\n");
  TestPdev p;
  ASSERT_TRUE(LoadColorSettingCommands(p.pdev));
  const ColorSettingCommands* commands = p.pdev->colorSettingCommands;
  EXPECT_TRUE(commands->lists.empty());
}

}  // namespace

namespace {

// A printer of the spooler in a store of its own, for the per-printer and
// per-user values the set-up reads.
class PrinterScope {
 public:
  PrinterScope() {
    char tmpl[] = "/tmp/zemra-drvtest-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    plat::settings::SetStorePath(dir_ + "/store.db");
    plat::settings::SetAdministrator(true);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    std::u16string driver = u"Bench Fax Driver", path = modeltest::Wide(dir_);
    di.pName = driver.data();
    di.pDriverPath = path.data();
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di))) return;
    PRINTER_INFO_2W pi{};
    std::u16string name = u"Fax", port = u"IP_192.0.2.40";
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    handle_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  }
  ~PrinterScope() {
    if (handle_) ClosePrinter(handle_);
    plat::settings::ResetAll();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  HANDLE handle() const { return handle_; }

 private:
  std::string dir_;
  HANDLE handle_ = nullptr;
};

OemDev_WmkInfo Watermark(const char* key, const std::u16string& title) {
  OemDev_WmkInfo w{};
  std::strncpy(w.szKey, key, sizeof(w.szKey) - 1);
  std::memcpy(w.szWmkTitle, title.c_str(), std::min(title.size(), size_t(31)) * 2);
  return w;
}

// The registered watermarks: the printer's list (cut to 30), the job
// owner's (cut to 20, none when a counted value is missing) and the owner's
// order: the stored entries that name a watermark of their list (a keyless
// one by its title), then every watermark no entry names, printer's first.
TEST(RenderModel, WatermarkListsOfTheJob) {
  PrinterScope printer;
  ASSERT_NE(printer.handle(), nullptr);
  const DWORD printerCount = 32;
  SetPrinterDataW(printer.handle(), const_cast<LPWSTR>(u"WMInfoCnt"), REG_DWORD,
                  reinterpret_cast<const BYTE*>(&printerCount), 4);
  for (DWORD i = 1; i <= printerCount; ++i) {
    const OemDev_WmkInfo w = Watermark(("P" + std::to_string(i)).c_str(), u"Printer");
    SetPrinterDataW(printer.handle(), const_cast<LPWSTR>(WatermarkValueName(i).c_str()), REG_BINARY,
                    reinterpret_cast<const BYTE*>(&w), sizeof(w));
  }
  const std::u16string key = u"Software\\ORVENTA\\Bench Fax Driver\\Fax";
  auto storeUser = [&](DWORD count, DWORD stored) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, u"WMInfoCnt", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4);
    const OemDev_WmkInfo mine[2] = {Watermark("U1", u"Mine"), Watermark("", u"Keyless")};
    for (DWORD i = 1; i <= stored; ++i)
      RegSetValueExW(k, WatermarkValueName(i).c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(&mine[i - 1]),
                     sizeof(OemDev_WmkInfo));
    RegCloseKey(k);
  };
  storeUser(2, 2);
  {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (key + u"\\WMOrder").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &k, nullptr),
              ERROR_SUCCESS);
    WMOrderRecord order[3] = {};
    const OemDev_WmkInfo named[3] = {Watermark("", u"Keyless"), Watermark("P99", u"Gone"), Watermark("P5", u"Printer")};
    for (int i = 0; i < 3; ++i) SetListEntryName(&order[i], &named[i], i != 0);
    for (DWORD i = 0; i < 3; ++i)
      RegSetValueExW(k, OrderValueName(i).c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(&order[i]),
                     sizeof(WMOrderRecord));
    RegCloseKey(k);
  }

  TestPdev p;
  p.pdev->hPrinter = printer.handle();
  ASSERT_TRUE(LoadWatermarkLists(p.pdev));
  const WatermarkLists* w = p.pdev->watermarkLists;
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->printer.size(), 30u);
  EXPECT_STREQ(w->printer[29].szKey, "P30");
  ASSERT_EQ(w->user.size(), 2u);
  std::vector<std::string> order;
  for (const WMOrderRecord& r : w->order) order.push_back((r.bPublic ? "+" : "-") + std::string(r.szKey));
  std::vector<std::string> want = {"-", "+P5"};
  for (int i = 1; i <= 30; ++i)
    if (i != 5) want.push_back("+P" + std::to_string(i));
  want.push_back("-U1");
  EXPECT_EQ(order, want);

  // The job's watermark is the one at its place in the order: taken when
  // its title or text differ, kept when both are the same (its other
  // values are the job's); a place beyond the order is the first.
  struct Place {
    const char* what;
    WORD position;
    OemDev_WmkInfo job;
    WORD positionAfter;
    const char16_t* title;
    WORD size;
  } places[] = {
      {"a printer watermark", 1, Watermark("", u"Old"), 1, u"Printer", 0},
      {"beyond the order", 40, Watermark("", u"Old"), 0, u"Keyless", 0},
      {"the same title and text", 0, Watermark("", u"Keyless"), 0, u"Keyless", 96},
  };
  for (Place& c : places) {
    SCOPED_TRACE(c.what);
    OEMDEV_FAX& s = p.pdev->settings.devmode.oemdev;
    s.wWmkListPos = c.position;
    s.WmkInfo = c.job;
    s.WmkInfo.wSize = 96;
    RefreshJobWatermark(p.pdev);
    EXPECT_EQ(s.wWmkListPos, c.positionAfter);
    WCHAR title[33] = {};
    CopyWideField(title, 33, s.WmkInfo.szWmkTitle, 32);
    EXPECT_EQ(std::u16string(title), c.title);
    EXPECT_EQ(s.WmkInfo.wSize, c.size);
  }
  // Read once a job: the lists already there are kept.
  storeUser(1, 1);
  ASSERT_TRUE(LoadWatermarkLists(p.pdev));
  EXPECT_EQ(p.pdev->watermarkLists->user.size(), 2u);

  // A counted value that is missing: no user list.
  FreeWatermarkLists(p.pdev);
  storeUser(3, 2);
  ASSERT_TRUE(LoadWatermarkLists(p.pdev));
  EXPECT_TRUE(p.pdev->watermarkLists->user.empty());
  EXPECT_EQ(p.pdev->watermarkLists->order.size(), 30u);
}

// The driver's own drawing of a watermark behind the page (the ignore-ink
// state with the watermark's background flag) paints its solid colours with
// the watermark screen: a 16 x 16 one-bit pattern of the watermark's colour
// and white, in squares of 4 pixels, or solid on a model that draws its
// watermarks solid (which also darkens with the ROP D and (P or S)); paint
// and source transparent. Other drawing keeps its colour.
TEST(RenderModel, WatermarkBehindThePageIsDrawnWithTheScreen) {
  constexpr MIX kCopyPen = 0x0D0D;
  struct Case {
    const char* what;
    const char* drawType;  // the model's Watermark_DrawType, null: none
    BYTE colourMode, behind;
    DWORD ignoreInk;
    std::vector<BYTE> palette;  // of the screen; empty: no screen
    bool solid;
  } cases[] = {
      {"black and white", nullptr, 1, 1, 1, {76, 255}, false},
      {"colour", nullptr, 2, 1, 1, {255, 0, 0, 255, 255, 255}, false},
      {"drawn solid", "TYPE2", 1, 1, 1, {76, 255}, true},
      {"another draw type", "TYPE1", 1, 1, 1, {76, 255}, false},
      {"over the page", nullptr, 1, 0, 1, {}, false},
      {"the page's own drawing", "TYPE2", 1, 1, 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelScope model(std::string("file model\n") +
                     (c.drawType ? std::string("table FeatureSetting pairs\n  pair Watermark_DrawType ") + c.drawType +
                                       "\nend\n"
                                 : std::string()));
    DrawingDevice d;
    OEMDEV_FAX& s = d.p->settings.devmode.oemdev;
    s.nColorMode = c.colourMode;
    s.WmkInfo.crColor = 0x0000FF;  // red
    s.WmkInfo.bBkGrnd = c.behind;
    d.p->ignoreInk = c.ignoreInk;
    plat::ddi::Path path;
    path.subs = {{{{0, 0}, {64 * 16, 0}, {64 * 16, 64 * 16}}, true, false}};
    path.Finish();
    plat::ddi::Brush black;
    black.obj.iSolidColor = 0;
    ASSERT_TRUE(DrvFillPath(&d.so, &path.obj, nullptr, &black.obj, nullptr, kCopyPen, FP_WINDINGMODE));
    // The engine's road for one-colour drawing: a mask painted with the
    // colour's brush.
    BYTE maskBits[4 * 8] = {};
    HBITMAP bitmap = EngCreateBitmap({8, 8}, 4, BMF_1BPP, BMF_TOPDOWN, maskBits);
    SURFOBJ* mask = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
    plat::ddi::Xlate xlate;
    xlate.SetTable({0x000000, 0xFFFFFF});
    RECTL to{0, 0, 8, 8};
    POINTL from{0, 0};
    ASSERT_TRUE(DrvBitBlt(&d.so, mask, nullptr, nullptr, &xlate.obj, &to, &from, nullptr, &black.obj, nullptr, 0xA8A8));
    EngUnlockSurface(mask);
    EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
    const pclxl::Stream stream = d.Read();

    std::vector<pclxl::Raster> rasters;
    std::string error;
    ASSERT_TRUE(pclxl::DecodeRasters(stream, &rasters, &error)) << error;
    std::vector<const pclxl::Raster*> patterns;
    for (const pclxl::Raster& r : rasters)
      if (r.pattern) patterns.push_back(&r);
    int paintClear = 0, sourceClear = 0, darkening = 0, grey = 0;
    std::vector<BYTE> palette;
    for (const pclxl::Operation& o : stream.operations) {
      const pclxl::Attribute* tx = o.Find(0x2D);
      if (o.op == 0x78 && tx && tx->value.Int() == 1) ++paintClear;
      if (o.op == 0x7C && tx && tx->value.Int() == 1) ++sourceClear;
      if (o.op == 0x7B && o.Find(0x2C) && o.Find(0x2C)->value.Int() == 0xA8) ++darkening;
      if (o.op == 0x63 && o.Find(0x09)) ++grey;
      if (o.op == 0x6A && o.Find(0x06) && palette.empty()) palette = o.Find(0x06)->value.bytes;
    }
    if (c.palette.empty()) {
      EXPECT_TRUE(patterns.empty());
      EXPECT_GT(grey, 0) << "the brush's own grey";
      EXPECT_EQ(paintClear, 0);
      continue;
    }
    ASSERT_EQ(patterns.size(), 1u) << "one screen for both drawings";
    EXPECT_EQ(palette, c.palette);
    const pclxl::Raster& screen = *patterns[0];
    ASSERT_EQ(screen.width, 16u);
    ASSERT_EQ(screen.height, 16u);
    ASSERT_EQ(screen.bitsPerPixel, 1u);
    for (uint32_t y = 0; y < 16; ++y) {
      const BYTE want = c.solid ? 0x00 : (y / 4) % 2 ? 0x0F : 0xF0;
      EXPECT_EQ(screen.pixels[y * screen.rowBytes], want) << "row " << y;
      EXPECT_EQ(screen.pixels[y * screen.rowBytes + 1], want) << "row " << y;
    }
    EXPECT_EQ(paintClear, 2) << "transparent paint with each drawing";
    EXPECT_EQ(sourceClear, 2);
    EXPECT_EQ(grey, 0);
    EXPECT_EQ(darkening > 0, true) << "the blit's ROP, and for a solid model the fill's";
    if (c.solid) {
      // The fill ROP is the first SetROP of the stream.
      for (const pclxl::Operation& o : stream.operations)
        if (o.op == 0x7B) {
          EXPECT_EQ(o.Find(0x2C)->value.Int(), 0xA8);
          break;
        }
    }
  }
}

}  // namespace

namespace {

// The device option of three machines, for models with MachineInfo records.
constexpr char kMachineOptions[] = R"(table DeviceOption record 28 nochain
  entry OpMachine wide "Machine Type"
end
table OpMachine
  entry M30F wide "30 ppm"
  entry M45F wide "45 ppm"
  entry M60F wide "60 ppm"
end
)";

// A long-paper model: the user size of kPapers (margins 4.3 mm), a maximum
// printable width of 297 mm of its own, and three machines: M30F prints at
// most 200 mm wide, M45F's record has no width, M60F has no record.
std::string LongPaperModel(const char* mode, const char* width = "2970") {
  std::string pairs;
  if (mode) pairs += std::string("  pair LongPaperMode ") + mode + "\n";
  if (width) pairs += std::string("  pair PrintableWidth ") + width + "\n";
  return std::string(kPapers) + "table DevInfo pairs\n" + pairs + "end\n" + kMachineOptions + R"(table MachineInfo record 200 nohead
  entry @0 str8[32] "m30f" @32 u32 1 @36 rel32 40 @40 str8[32] "printablewidth" @72 str8[128] "2000"
  entry @0 str8[32] "M45F" @32 u32 1 @36 rel32 40 @40 str8[32] "FontMemorySize" @72 str8[128] "2000"
end
)";
}

// The machine options of LongPaperModel.
enum Machine : INT32 { kM30F = 0, kM45F = 1, kM60F = 2 };

// On a model whose long-paper mode is 2 or 3 the printable extent along the
// paper's physical width (across in portrait, down in landscape) reported
// to the engine is at most the maximum printable width of the installed
// machine: when the extent in 0.1 mm is not below it, the size is the
// maximum in millimetres and the dots the maximum at the resolution of that
// axis as a margin converts. The page extent of the page coverage is what
// was reported.
TEST(RenderPaperGeometry, LongPaperCapsThePrintableWidth) {
  // 297 mm at 600 dpi: 600 x ((2970000 + 127) / 254) / 1000 = 7015; at 300
  // dpi 3507; 200 mm at 600 dpi: 600 x 7874 / 1000 = 4724.
  struct Case {
    const char* name;
    const char* mode;   // the model's LongPaperMode; null: none
    const char* width;  // the model's PrintableWidth; null: none
    Machine machine;
    INT16 cx, cy;       // user size, 0.1 mm (printable: 8.6 mm less)
    BYTE orientation;
    INT16 resoH, resoV;
    bool capped;
    ULONG size, dots;  // the capped axis when capped
  } cases[] = {
      {"mode 2, portrait, above the maximum", "2", "2970", kM60F, 3200, 9000, 1, 600, 600, true, 297, 7015},
      {"mode 3, portrait, above the maximum", "3", "2970", kM60F, 3200, 9000, 1, 600, 600, true, 297, 7015},
      {"mode 2, portrait, at the maximum", "2", "2970", kM60F, 3056, 9000, 1, 600, 600, true, 297, 7015},
      {"mode 2, portrait, below the maximum", "2", "2970", kM60F, 3055, 9000, 1, 600, 600, false, 0, 0},
      {"mode 0, portrait, above the maximum", "0", "2970", kM60F, 3200, 9000, 1, 600, 600, false, 0, 0},
      {"mode 1, portrait, above the maximum", "1", "2970", kM60F, 3200, 9000, 1, 600, 600, false, 0, 0},
      {"no mode, portrait, above the maximum", nullptr, "2970", kM60F, 3200, 9000, 1, 600, 600, false, 0, 0},
      {"mode 2 without a maximum", "2", nullptr, kM60F, 3200, 9000, 1, 600, 600, false, 0, 0},
      {"mode 2, landscape, the paper's width above the maximum", "2", "2970", kM60F, 3200, 9000, 2, 600, 600, true,
       297, 7015},
      {"mode 2, landscape, only the paper's length above the maximum", "2", "2970", kM60F, 2100, 9000, 2, 600, 600,
       false, 0, 0},
      {"mode 2, landscape at 300 by 600 dpi: the down axis at the horizontal resolution", "2", "2970", kM60F, 3200,
       9000, 2, 300, 600, true, 297, 3507},
      {"the machine's own maximum replaces the model's", "2", "2970", kM30F, 2900, 9000, 1, 600, 600, true, 200,
       4724},
      {"the machine's own maximum without the model's", "2", nullptr, kM30F, 2900, 9000, 1, 600, 600, true, 200,
       4724},
      {"a machine record without a width keeps the model's", "2", "2970", kM45F, 2900, 9000, 1, 600, 600, false, 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelScope model(LongPaperModel(c.mode, c.width));
    TestPdev p;
    OEMDEV_FAX& s = p->settings.devmode.oemdev;
    s = Paper(256, c.cx, c.cy, c.resoH, c.orientation);
    s.nResoV = c.resoV;
    p->settings.devSettings.DevOption.DevOptionSel[0] = c.machine;
    p->device.orientation = c.orientation;
    p->device.resolutionH = DWORD(c.resoH);
    p->device.resolutionV = DWORD(c.resoV);
    CalcPrintableArea(&p->geometry[0], s, c.orientation);
    const PageGeometry& g = p->geometry[0];
    GDIINFO gi{};
    FillGdiInfo(&gi, sizeof gi, p.get());
    const bool landscape = c.orientation == 2;
    // The axis along the paper's width and the other one.
    const ULONG widthSize = landscape ? gi.ulVertSize : gi.ulHorzSize;
    const ULONG widthDots = landscape ? gi.ulVertRes : gi.ulHorzRes;
    const ULONG lengthSize = landscape ? gi.ulHorzSize : gi.ulVertSize;
    const ULONG lengthDots = landscape ? gi.ulHorzRes : gi.ulVertRes;
    const LONG physicalWidth = landscape ? g.printableLength : g.printableWidth;
    const LONG physicalWidthDots = landscape ? g.printableHeightDots : g.printableWidthDots;
    EXPECT_EQ(widthSize, c.capped ? c.size : ULONG(physicalWidth / 10));
    EXPECT_EQ(widthDots, c.capped ? c.dots : ULONG(physicalWidthDots));
    EXPECT_EQ(lengthSize, ULONG((landscape ? g.printableWidth : g.printableLength) / 10)) << "the length stays";
    EXPECT_EQ(lengthDots, ULONG(landscape ? g.printableWidthDots : g.printableHeightDots)) << "the length stays";
    EXPECT_EQ(p->pageExtentX, gi.ulHorzRes);
    EXPECT_EQ(p->pageExtentY, gi.ulVertRes);
  }
}

// A user size from an application's DEVMODE on a model whose long-paper
// mode is 2 is no wider than the installed machine's maximum printable
// width; other modes and the papers of the list keep their widths.
TEST(RenderSettings, UserSizeWidthOnALongPaperModel) {
  struct Case {
    const char* name;
    const char* mode;
    Machine machine;
    SHORT paper, width, length;
    INT16 wantWidth;
  } cases[] = {
      {"mode 2, wider than the model's maximum", "2", kM60F, 256, 3200, 9000, 2970},
      {"mode 2, as wide as the maximum", "2", kM60F, 256, 2970, 9000, 2970},
      {"mode 2, narrower than the maximum", "2", kM60F, 256, 2500, 9000, 2500},
      {"mode 2, the machine's own maximum", "2", kM30F, 256, 2500, 9000, 2000},
      {"mode 3 does not limit the paper", "3", kM60F, 256, 3200, 9000, 3200},
      {"mode 0 does not limit the paper", "0", kM60F, 256, 3200, 9000, 3200},
      {"a paper of the list keeps its width", "2", kM30F, 8, 0, 0, 2970},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelScope model(LongPaperModel(c.mode));
    auto b = std::make_unique<FaxSettingsContext>();
    std::memset(b.get(), 0, sizeof(*b));
    OEMDEV_FAX& s = b->devmode.oemdev;
    s = Paper(9, 2100, 2970, 600);
    b->devSettings.DevOption.DevOptionSel[0] = c.machine;
    DEVMODEW app{};
    app.dmSize = sizeof(DEVMODEW);
    app.dmFields = DM_PAPERSIZE;
    app.dmPaperSize = c.paper;
    app.dmPaperWidth = c.width;
    app.dmPaperLength = c.length;
    MergePublicDevmode(b.get(), &app, u"Fax");
    EXPECT_EQ(s.nPaperSize, c.paper);
    EXPECT_EQ(s.sizPaper.cx, c.wantWidth);
    if (c.paper == 256) {
      EXPECT_EQ(s.sizPaper.cy, c.length) << "the length stays";
    }
    DEVMODEW out;
    std::memcpy(&out, b->devmode.dmPublic, sizeof(out));
    EXPECT_EQ(out.dmPaperWidth, c.wantWidth) << "the public width follows";
  }
}

}  // namespace

namespace {

// The font download budget is the "FontMemorySize" of the installed
// machine's record (a record named by the start of the machine's key, or
// whose name the key starts with, counts; the last such record wins); no
// installed machine or no such record gives no budget.
TEST(RenderModel, TheFontBudgetIsTheInstalledMachines) {
  const std::string machines = std::string(kPapers) + kMachineOptions + R"(table MachineInfo record 200 nohead
  entry @0 str8[32] "m30f" @32 u32 1 @36 rel32 40 @40 str8[32] "fontmemorysize" @72 str8[128] "1500"
  entry @0 str8[32] "M45" @32 u32 1 @36 rel32 40 @40 str8[32] "FontMemorySize" @72 str8[128] "1000"
  entry @0 str8[32] "M45F" @32 u32 1 @36 rel32 40 @40 str8[32] "FontMemorySize" @72 str8[128] "2000"
  entry @0 str8[32] "M60F" @32 u32 1 @36 rel32 40 @40 str8[32] "PrintableWidth" @72 str8[128] "2000"
end
)";
  const std::string noMachineOption = std::string(kPapers) + R"(table MachineInfo record 200 nohead
  entry @0 str8[32] "M30F" @32 u32 1 @36 rel32 40 @40 str8[32] "FontMemorySize" @72 str8[128] "1500"
end
)";
  struct Case {
    const char* name;
    const std::string& model;
    INT32 machine;  // the selected option of OpMachine
    DWORD budget;
  } cases[] = {
      {"the machine's record, names compared without case", machines, 0, 1500},
      {"two records name the machine: the last counts", machines, 1, 2000},
      {"the machine's record gives no font memory", machines, 2, 0},
      {"a selection outside the machine list", machines, 7, 0},
      {"a model without the machine option", noMachineOption, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelScope model(c.model);
    TestPdev p;
    p->settings.devSettings.DevOption.DevOptionSel[0] = c.machine;
    ASSERT_NE(DeviceFontRegistry(p.get()), nullptr);
    EXPECT_EQ(p->fontMemoryLimit, c.budget);
  }
}

}  // namespace
