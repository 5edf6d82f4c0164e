// The DEVMODE exports over a printer of the sample device family: the paper
// index space with the printer's custom papers and spooler forms, the zoom
// that follows a paper change, the Excel host rules, the print rate of the
// selected machine and the country's default paper on a reset.
#include "settings/dmode_exports.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "core/text.h"
#include "dproc.h"
#include "model/default_settings.h"
#include "model/device_options.h"
#include "model/option_lists.h"
#include "plat/kernel.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "settings/dialog_helpers.h"
#include "settings/paper_forms.h"
#include "settings/settings_rules.h"
#include "settings/user_key.h"
#include "store/temp_store.h"
#include "testsupport.h"

namespace {

constexpr char16_t kDriver[] = u"ORVENTA Sample Color PS";
constexpr char16_t kPrinter[] = u"Office";
constexpr size_t kPrinterSlot = 56;   // run-time printer handle of the settings
constexpr size_t kHostAppName = 7498; // run-time host application name

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string N(const WCHAR* s) {
  std::string r;
  for (; s && *s; ++s) r += char(*s);
  return r;
}

struct CustomPaper {
  std::u16string name;
  INT16 id;
  INT32 widthUm, lengthUm;
};

// A fresh store with the sample driver and the printer "Office", the library
// attached to a folder of the test's choice in a metric country.
class DmodeExports : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    plat::settings::SetLocale(0x0407, 49, 0);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = const_cast<LPWSTR>(kDriver);
    std::u16string path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string name = kPrinter, port = u"IP_192.0.2.10";
    pi.pPrinterName = name.data();
    pi.pDriverName = const_cast<LPWSTR>(kDriver);
    pi.pPortName = port.data();
    printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer_, nullptr);
  }
  void TearDown() override {
    if (attached_) DetachLibrary();
    ClosePrinter(printer_);
    plat::settings::ResetAll();
  }

  void Attach(const std::filesystem::path& dir) {
    AttachLibrary(W(dir.string() + "/").c_str());
    attached_ = true;
  }

  void SetCustomPapers(const std::vector<CustomPaper>& papers) {
    CustomPaperBlock block{};
    block.nCount = INT16(papers.size());
    for (size_t i = 0; i < papers.size(); ++i) {
      CustomPaperEntry& e = block.Entries[i];
      std::copy(papers[i].name.begin(), papers[i].name.end(), e.szName);
      e.nPaper = papers[i].id;
      e.nWidth = papers[i].widthUm;
      e.nLength = papers[i].lengthUm;
    }
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"CustomPaperData"), REG_BINARY,
                              reinterpret_cast<BYTE*>(&block), sizeof block),
              DWORD(ERROR_SUCCESS));
  }

  void AddForm(const std::u16string& name, LONG widthUm, LONG lengthUm) {
    FORM_INFO_1W f{};
    std::u16string n = name;
    f.Flags = FORM_USER;
    f.pName = n.data();
    f.Size = {widthUm, lengthUm};
    f.ImageableArea = {0, 0, widthUm, lengthUm};
    ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<BYTE*>(&f)));
  }

  // The paper id of a spooler form: its position in the enumeration + 1,
  // with 0x1000.
  INT16 FormId(const std::u16string& name) {
    DWORD needed = 0, count = 0;
    EnumFormsW(printer_, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed);
    EXPECT_TRUE(EnumFormsW(printer_, 1, buf.data(), needed, &needed, &count));
    const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(buf.data());
    for (DWORD i = 0; i < count; ++i)
      if (forms[i].pName == name) return INT16((i + 1) | 0x1000);
    ADD_FAILURE() << "no form " << N(name.c_str());
    return 0;
  }

  static void StorePrinter(OEMDEV* s, HANDLE h) { StoreField<HANDLE>(reinterpret_cast<BYTE*>(s), kPrinterSlot, h); }

  static void SetHostApp(OEMDEV* s, const std::u16string& name) {
    BYTE* at = reinterpret_cast<BYTE*>(s) + kHostAppName;
    std::memset(at, 0, 21 * sizeof(WCHAR));
    std::memcpy(at, name.data(), std::min<size_t>(name.size(), 21) * sizeof(WCHAR));
  }

  // The printer's Excel job control switch, stored under the user's key.
  void SetExcelJobCtrl(DWORD value) {
    InterSheetListBlock* list = static_cast<InterSheetListBlock*>(GlobalAlloc(GPTR, sizeof(InterSheetListBlock)));
    ASSERT_TRUE(SaveInterSheetList(nullptr, kPrinter, kDriver, 0, list));  // makes the user's key
    ReleaseInterSheetList(list);
    ASSERT_TRUE(WriteExcelJobCtrl(printer_, value));
  }

  plat::testing::TempStore store_;
  HANDLE printer_ = nullptr;
  bool attached_ = false;
};

std::string Model(const std::string& pairs) { return "file model\ntable FeatureSetting pairs\n" + pairs + "end\n"; }

// A paper merged from a public DEVMODE: model papers, the printer's custom
// papers and its spooler forms share one index space; the zoom follows a
// paper change when it is automatic.
TEST_F(DmodeExports, MergedPaperAndItsZoom) {
  Attach(ZEMRA_PACKAGE_DIR);
  SetCustomPapers({{u"Poster Card", 512, 210000, 297000}, {u"Wide Card", 513, 200000, 250000}});
  AddForm(u"Label 150x250", 150000, 250000);
  const INT16 label = FormId(u"Label 150x250"), a4Form = FormId(u"A4");
  struct Case {
    const char* name;
    bool storedPrinter, serverForms;
    BYTE scaleAuto;
    INT16 outPaper, requested;
    INT16 paper, width, length, scale;
    INT16 serverWidth, serverLength;  // 0: left as it was (2100 x 2970)
    std::string formName;
  } const cases[] = {
      {"automatic zoom fits A3 onto A4", false, false, 1, 9, 8, 8, 2970, 4200, 70, 0, 0, "A3"},
      {"automatic zoom enlarges Letter onto A3", false, false, 1, 8, 1, 1, 2159, 2794, 139, 0, 0, "Letter"},
      {"manual zoom stays", false, false, 0, 9, 8, 8, 2970, 4200, 150, 0, 0, "A3"},
      {"output as the paper zooms 100", false, false, 1, 357, 8, 8, 2970, 4200, 100, 0, 0, "A3"},
      {"custom paper of the stored printer", true, false, 1, 9, 513, 513, 2000, 2500, 105, 2000, 2500, "Wide Card"},
      {"custom paper without a printer is unknown", false, false, 1, 9, 513, 9, 2100, 2970, 150, 0, 0, "A4"},
      {"usable form with server forms on", true, true, 0, 9, label, label, 1500, 2500, 150, 1500, 2500,
       "Label 150x250"},
      {"form with server forms off is unknown", true, false, 0, 9, label, 9, 2100, 2970, 150, 0, 0, "A4"},
      {"form named as a model paper is unknown", true, true, 0, 9, a4Form, 9, 2100, 2970, 150, 0, 0, "A4"},
  };
  for (const Case& c : cases) {
    OEMDEV s = g_DefaultDocSettings;
    s.bScaleAuto = c.scaleAuto;
    s.nScale = 150;
    s.nOutPaperSize = c.outPaper;
    if (c.storedPrinter) StorePrinter(&s, printer_);
    DevOptionArea option = g_DefaultDevOption;
    option.UseServerForm = c.serverForms ? 1 : 0;
    DEVMODEW target{}, src{};
    src.dmFields = 0x2;
    src.dmPaperSize = c.requested;
    ASSERT_TRUE(Prc_MergeDMode(&target, &s, nullptr, &src, nullptr, &option)) << c.name;
    EXPECT_EQ(s.nPaperSize, c.paper) << c.name;
    EXPECT_EQ(s.sizPaper.cx, c.width) << c.name;
    EXPECT_EQ(s.sizPaper.cy, c.length) << c.name;
    EXPECT_EQ(s.nScale, c.scale) << c.name;
    EXPECT_EQ(s.sizServerPaper.cx, c.serverWidth ? c.serverWidth : 2100) << c.name;
    EXPECT_EQ(s.sizServerPaper.cy, c.serverLength ? c.serverLength : 2970) << c.name;
    EXPECT_EQ(N(target.dmFormName), c.formName) << c.name;
    EXPECT_EQ(target.dmPaperSize, c.paper) << c.name;
  }
}

// Papers counted and named through the caller's printer handle, or the one
// the settings hold; the media-ready list only through the latter.
TEST_F(DmodeExports, CapabilitiesListTheIndexSpace) {
  Attach(ZEMRA_PACKAGE_DIR);
  SetCustomPapers({{u"Poster Card", 512, 210000, 297000}, {u"Wide Card", 513, 200000, 250000}});
  AddForm(u"Label 150x250", 150000, 250000);
  const WORD label = WORD(FormId(u"Label 150x250")), a5 = WORD(FormId(u"A5")), a4 = WORD(FormId(u"A4"));
  struct Case {
    const char* name;
    WORD index;
    bool callerPrinter, storedPrinter, serverForms;
    int custom;  // papers after the model's five: 0 none, 2 the custom papers, 3 and forms
  } const cases[] = {
      {"ids, no printer", 2, false, false, true, 0},
      {"ids, caller's printer", 2, true, false, false, 2},
      {"ids, stored printer and forms", 2, false, true, true, 3},
      {"names, caller's printer and forms", 16, true, false, true, 3},
      {"media ready ignores the caller's printer", 29, true, false, true, 0},
      {"media ready with the stored printer", 29, false, true, false, 2},
  };
  for (const Case& c : cases) {
    OEMDEV s = g_DefaultDocSettings;
    if (c.storedPrinter) StorePrinter(&s, printer_);
    DevSettings dev{};
    dev.DevOption = g_DefaultDevOption;
    dev.DevOption.UseServerForm = c.serverForms ? 1 : 0;
    DEVMODEW dm{};
    HANDLE h = c.callerPrinter ? printer_ : nullptr;
    const INT32 n = Prc_DeviceCapabilities(&dm, &s, &dev, nullptr, c.index, nullptr, h);
    if (c.custom < 3) {
      ASSERT_EQ(n, 5 + c.custom) << c.name;
    } else {
      ASSERT_GT(n, 8) << c.name;
    }
    if (c.index == 2) {
      std::vector<WORD> ids(size_t(std::max(n, 1)));
      Prc_DeviceCapabilities(&dm, &s, &dev, nullptr, c.index, ids.data(), h);
      EXPECT_EQ(ids[0], 9) << c.name;
      EXPECT_EQ(ids[4], 256) << c.name;
      if (c.custom >= 2) {
        EXPECT_EQ(ids[5], 512) << c.name;
        EXPECT_EQ(ids[6], 513) << c.name;
      }
      const bool forms = c.custom >= 3;
      EXPECT_EQ(std::count(ids.begin(), ids.end(), label), forms ? 1 : 0) << c.name;
      EXPECT_EQ(std::count(ids.begin(), ids.end(), a5), forms ? 1 : 0) << c.name;
      EXPECT_EQ(std::count(ids.begin(), ids.end(), a4), 0) << c.name;  // named as a model paper
      // Forms follow in their enumeration order.
      EXPECT_TRUE(std::is_sorted(ids.begin() + 5 + std::min(c.custom, 2), ids.end())) << c.name;
    } else {
      std::vector<WCHAR> names(size_t(std::max(n, 1)) * 64, u'#');
      Prc_DeviceCapabilities(&dm, &s, &dev, nullptr, c.index, names.data(), h);
      EXPECT_EQ(N(names.data()), "A4") << c.name;
      EXPECT_EQ(names[63], 0) << c.name;
      if (c.custom >= 2) {
        EXPECT_EQ(N(names.data() + 6 * 64), "Wide Card") << c.name;
      }
      if (c.custom >= 3) {
        bool found = false;
        for (INT32 i = 7; i < n; ++i) found |= N(names.data() + 64 * i) == "Label 150x250";
        EXPECT_TRUE(found) << c.name;
      }
    }
  }
  // Sizes of the custom papers in tenths of a millimetre, rounded.
  SetCustomPapers({{u"Odd", 514, 123449, 200050}});
  OEMDEV s = g_DefaultDocSettings;
  DEVMODEW dm{};
  std::vector<INT32> sizes(12);
  ASSERT_EQ(Prc_DeviceCapabilities(&dm, &s, nullptr, nullptr, 3, sizes.data(), printer_), 6);
  EXPECT_EQ(sizes[10], 1234);
  EXPECT_EQ(sizes[11], 2001);
}

// A damaged "CustomPaperData" reads as no custom papers.
TEST_F(DmodeExports, DamagedCustomPaperDataReadsAsNone) {
  Attach(ZEMRA_PACKAGE_DIR);
  struct Case {
    const char* name;
    INT16 count;
    DWORD bytes;
    int papers;
  } const cases[] = {
      {"whole block", 2, sizeof(CustomPaperBlock), 2},
      {"short value holding its papers", 2, 2 + 2 * 100, 2},
      {"short value missing a paper", 3, 2 + 2 * 100, 0},
      {"count above nine", 10, sizeof(CustomPaperBlock), 0},
      {"negative count", -1, sizeof(CustomPaperBlock), 0},
      {"value too long", 2, sizeof(CustomPaperBlock) + 2, 0},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> value(c.bytes);
    std::memcpy(value.data(), &c.count, 2);
    for (int i = 0; i < 3 && 2 + 100 * (i + 1) <= int(c.bytes); ++i) {
      CustomPaperEntry e{};
      e.szName[0] = u'P';
      e.nPaper = INT16(512 + i);
      e.nWidth = 150000;
      e.nLength = 200000;
      std::memcpy(value.data() + 2 + 100 * i, &e, sizeof e);
    }
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"CustomPaperData"), REG_BINARY, value.data(), c.bytes),
              DWORD(ERROR_SUCCESS));
    CustomPaperBlock block;
    std::memset(&block, 0xAB, sizeof block);
    EXPECT_EQ(ReadCustomPaperData(printer_, &block), c.papers ? TRUE : FALSE) << c.name;
    EXPECT_EQ(CustomPaperCount(&block), c.papers) << c.name;
    if (!c.papers) {
      EXPECT_EQ(block.Entries[0].nPaper, 0) << c.name;
    }
    OEMDEV s = g_DefaultDocSettings;
    DEVMODEW dm{};
    EXPECT_EQ(Prc_DeviceCapabilities(&dm, &s, nullptr, nullptr, 2, nullptr, printer_), 5 + c.papers) << c.name;
  }
}

// Which spooler forms may stand as papers on the sample model (user sizes
// 100 x 148 mm to 320 x 457 mm, no long or large papers).
TEST_F(DmodeExports, FormsUsableAsPapers) {
  Attach(ZEMRA_PACKAGE_DIR);
  CustomPaperBlock custom{};
  custom.nCount = 1;
  const std::u16string card = u"Card";
  std::copy(card.begin(), card.end(), custom.Entries[0].szName);
  struct Case {
    const char* name;
    std::u16string form;
    LONG width, length;
    BOOL usable;
    INT32 userSize;
  } const cases[] = {
      {"inside the user range", u"Label", 150000, 250000, TRUE, 1},
      {"at the range's corners", u"Corner", 100000, 457000, TRUE, 1},
      {"narrower than the range", u"Strip", 99999, 250000, FALSE, 0},
      {"longer than the range", u"Banner", 150000, 457001, FALSE, 0},
      {"named as a model paper", u"Letter", 150000, 250000, FALSE, 0},
      {"named in another case", u"letter", 150000, 250000, TRUE, 1},
      {"named as a custom paper", u"Card", 150000, 250000, FALSE, 0},
      {"wider than long is allowed", u"Landscape", 250000, 150000, TRUE, 1},
  };
  for (const Case& c : cases) {
    std::u16string name = c.form;
    FORM_INFO_1W f{};
    f.pName = name.data();
    f.Size = {c.width, c.length};
    INT32 userSize = -1;
    EXPECT_EQ(IsFormUsableAsPaper(&custom, &f, &userSize), c.usable) << c.name;
    EXPECT_EQ(userSize, c.userSize) << c.name;
  }
  EXPECT_TRUE(IsFormUsableAsPaper(nullptr, nullptr, nullptr) == FALSE);
}

// Inside Excel (the host application the settings name) with the printer's
// Excel job control on, a merge leaves duplex alone and only turns the
// binding of a booklet after the orientation.
TEST_F(DmodeExports, ExcelModeOfTheMerge) {
  modeltest::TempDir dir;
  modeltest::Compile(dir, Model("pair BookletPrint Disable\n"), "ZEMRAA_D.WRB");
  Attach(dir.path());
  struct Case {
    const char* name;
    std::u16string app;
    DWORD excelSwitch;
    bool named;       // the printer is named to the merge
    DWORD fields;
    BYTE duplex, binding;
  } const cases[] = {
      {"Excel with the switch on", u"EXCEL.EXE", 1, true, 0x1000, 3, 15},
      {"Excel in lower case", u"excel.exe", 1, true, 0x1000, 3, 15},
      {"Excel without a duplex request", u"EXCEL.EXE", 1, true, 0, 3, 15},
      {"Excel with the switch off", u"EXCEL.EXE", 0, true, 0x1000, 1, 17},
      {"Excel without a printer", u"EXCEL.EXE", 1, false, 0x1000, 1, 17},
      {"another application", u"WINWORD.EXE", 1, true, 0x1000, 1, 17},
      {"a longer name", u"EXCEL.EXE.BAK", 1, true, 0x1000, 1, 17},
      {"no duplex request outside Excel", u"WINWORD.EXE", 1, true, 0, 3, 17},
  };
  for (const Case& c : cases) {
    SetExcelJobCtrl(c.excelSwitch);
    OEMDEV s = g_DefaultDocSettings;
    s.nOrientation = 1;
    s.nDuplex = 3;  // a booklet the device makes
    s.nBinding = 17;
    SetHostApp(&s, c.app);
    DEVMODEW target{}, src{};
    src.dmFields = c.fields;
    src.dmDuplex = 1;
    src.dmOrientation = 1;
    Prc_MergeDMode(&target, &s, nullptr, &src, c.named ? kPrinter : nullptr, nullptr);
    EXPECT_EQ(+s.nDuplex, +c.duplex) << c.name;
    EXPECT_EQ(+s.nBinding, +c.binding) << c.name;
  }
}

// The public duplex inside an Excel host with the printer's Excel job control
// on comes from the default settings. This program is not EXCEL.EXE; the
// test below runs this case again in a copy of the program named so.
TEST_F(DmodeExports, PublicDuplexOfAnExcelHost) {
  const bool excelHost = IsHostExcel() != 0;
  if (std::getenv("ZEMRA_EXPECT_EXCEL_HOST")) {
    ASSERT_TRUE(excelHost);
  }
  Attach(ZEMRA_PACKAGE_DIR);
  ASSERT_EQ(g_DefaultDocSettings.nDuplex, 1);
  struct Case {
    const char* name;
    DWORD excelSwitch;
    const char16_t* printer;
    SHORT inExcel, elsewhere;
  } const cases[] = {
      {"switch on", 1, kPrinter, 1, 2},
      {"switch off", 0, kPrinter, 2, 2},
      {"unknown printer takes the model's default (on)", 0, u"Nowhere", 1, 2},
  };
  for (const Case& c : cases) {
    SetExcelJobCtrl(c.excelSwitch);
    OEMDEV s = g_DefaultDocSettings;
    s.nDuplex = 2;
    s.nBinding = 15;
    DEVMODEW dm{};
    Prc_UpdateCmnDModeArea(&dm, &s, nullptr, nullptr, c.printer);
    EXPECT_EQ(dm.dmDuplex, excelHost ? c.inExcel : c.elsewhere) << c.name;
  }
}

TEST(DmodeExportsHost, PublicDuplexInsideExcel) {
  modeltest::RerunTestAsProgram("Excel.exe", "DmodeExports.PublicDuplexOfAnExcelHost");
}

// The print rate, its unit and pages per minute of the machine the device
// settings select, over the model's own values.
TEST_F(DmodeExports, PrintRateOfTheSelectedMachine) {
  Attach(ZEMRA_PACKAGE_DIR);
  ModelTable& mt = *g_pModelTable;
  const DeviceOptionEntry& machine = g_pDeviceOptionTable[0];
  ASSERT_STREQ(machine.szKey, "OpMachine");
  INT32 m35 = -1, m45 = -1;
  for (INT32 j = 0; machine.pValues[j].szKey[0]; ++j) {
    if (std::strcmp(machine.pValues[j].szKey, "M35C") == 0) m35 = j;
    if (std::strcmp(machine.pValues[j].szKey, "M45C") == 0) m45 = j;
  }
  ASSERT_TRUE(m35 >= 0 && m45 >= 0);
  std::vector<MachineInfoItem> fast{{"PrintRate", "35"}, {"PrintRateUnit", "IPM"}, {"PrintRatePPM", "33"}, {}};
  std::vector<MachineInfoItem> slow{{"printrateunit", "lpm"}, {}}, cut{{"PrintRate", "99"}, {}};
  std::vector<MachineInfoGroup> groups{{"M35", 2, cut.data()},  // a name cut short answers for no machine
                                       {"m35c", 4, fast.data()},
                                       {"M45C", 2, slow.data()},
                                       {}};
  void* savedGroups = mt.pMachineInfo;
  const INT32 savedCount = mt.nMachineInfoCount;
  mt.pMachineInfo = groups.data();
  mt.nMachineInfoCount = INT32(groups.size());
  struct Case {
    const char* name;
    INT32 selected;  // -1: no device settings
    DWORD osMajor, osMinor;
    INT32 rate, unit, ppm;
  } const cases[] = {
      {"model values without device settings", -1, 10, 0, 45, 1, 45},
      {"the machine's rate, unit and pages", m35, 10, 0, 35, 4, 33},
      {"the machine's unit only", m45, 10, 0, 45, 3, 45},
      {"no machine selected", 7, 10, 0, 45, 1, 45},
      {"Windows 2000 answers", m35, 5, 0, 35, 4, 33},
      {"NT 4.0 does not answer", m35, 4, 0, -1, -1, -1},
  };
  for (const Case& c : cases) {
    plat::settings::SetOsVersion(c.osMajor, c.osMinor, 1000);
    DevSettings dev{};
    dev.DevOption = g_DefaultDevOption;
    dev.DevOption.DevOptionSel[0] = c.selected;
    OEMDEV s = g_DefaultDocSettings;
    DEVMODEW dm{};
    DevSettings* d = c.selected < 0 ? nullptr : &dev;
    EXPECT_EQ(Prc_DeviceCapabilities(&dm, &s, d, nullptr, 26, nullptr, nullptr), c.rate) << c.name;
    EXPECT_EQ(Prc_DeviceCapabilities(&dm, &s, d, nullptr, 27, nullptr, nullptr), c.unit) << c.name;
    EXPECT_EQ(Prc_DeviceCapabilities(&dm, &s, d, nullptr, 31, nullptr, nullptr), c.ppm) << c.name;
  }
  mt.pMachineInfo = savedGroups;
  mt.nMachineInfoCount = savedCount;
}

// A reset takes the default paper of the user's country as it is at the
// reset, not as it was when the library was loaded.
TEST_F(DmodeExports, ResetTakesTheCountrysPaperOfNow) {
  Attach(ZEMRA_PACKAGE_DIR);  // in Germany: A4
  struct Case {
    const char* name;
    DWORD country, measure;
    INT16 paper;
    std::string form;
    BYTE inchUnits;
  } const cases[] = {
      {"United States", 1, 1, 1, "Letter", 1},
      {"Germany", 49, 0, 9, "A4", 0},
      {"Mexico", 52, 0, 1, "Letter", 0},
      {"Japan (not listed: the model's default)", 81, 0, 9, "A4", 0},
  };
  for (const Case& c : cases) {
    plat::settings::SetLocale(0x0409, c.country, c.measure);
    OEMDEV s{};
    DEVMODEW dm{};
    ASSERT_TRUE(Prc_ResetDocDMode(&dm, &s, nullptr, nullptr)) << c.name;
    EXPECT_EQ(s.nPaperSize, c.paper) << c.name;
    EXPECT_EQ(+s.byUnitInUserDefPaper, +c.inchUnits) << c.name;
    EXPECT_EQ(dm.dmPaperSize, c.paper) << c.name;
    EXPECT_EQ(N(dm.dmFormName), c.form) << c.name;
  }
}

}  // namespace
