// The UI side of the PostScript driver host as the spooler drives it: a
// printer added with the host's driver gets the driver's default DEVMODE,
// DocumentPropertiesW goes through the driver and its UI plug-in, and the
// settings model's own checks and settings files judge the result.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "driver_devmode.h"
#include "render_host.h"
#include "oemdev.h"
#include "plat/compstui.h"
#include "plat/drvui.h"
#include "plat/kernel.h"
#include "plat/prsht.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "store/temp_store.h"

namespace {

std::string PackageDir() { return ZEMRA_PACKAGE_DIR; }
std::u16string W(const std::string& s) { return plat::Utf8ToUtf16(s); }

// The PostScript driver as zemra printer add installs it, and a printer of it.
class UiHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(AddDriver(u"ORVENTA Sample Color PS", u"ZEMRAA_C.DLL"));
    printer_ = AddPrinter(u"Office", u"ORVENTA Sample Color PS");
    ASSERT_NE(printer_, nullptr);
    uiLib_ = LoadLibraryW(W(PackageDir() + "/ZEMRAA_U.DLL").c_str());
    ASSERT_NE(uiLib_, nullptr);
    findOemDev_ = reinterpret_cast<OEMDEV* (*)(DEVMODEW*)>(GetProcAddress(uiLib_, "FindOEMDevPtr"));
    normalize_ = reinterpret_cast<BOOL (*)(void*, void*)>(GetProcAddress(uiLib_, "Prc_NormalizeDMode"));
    ASSERT_TRUE(findOemDev_ && normalize_);
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    if (uiLib_) FreeLibrary(uiLib_);
  }

  static bool AddDriver(std::u16string name, std::u16string plugin) {
    std::u16string dir = W(PackageDir()), config = u"PSHOSTUI.DLL";
    std::u16string deps = plugin;
    deps.push_back(u'\0');
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = name.data();
    di.pDriverPath = dir.data();
    di.pConfigFile = config.data();
    di.pDependentFiles = deps.data();
    return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)) != FALSE;
  }
  static HANDLE AddPrinter(std::u16string name, std::u16string driver) {
    std::u16string port = u"IP_127.0.0.1";
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  }
  // DocumentPropertiesW with an input (or none) and MODE; the output DEVMODE.
  std::vector<BYTE> Properties(const DEVMODEW* in, DWORD mode, LONG* rc = nullptr) {
    const LONG size = DocumentPropertiesW(nullptr, printer_, nullptr, nullptr, nullptr, 0);
    EXPECT_GT(size, 0);
    std::vector<BYTE> out(size_t(size > 0 ? size : 0));
    const LONG r = DocumentPropertiesW(nullptr, printer_, nullptr, reinterpret_cast<DEVMODEW*>(out.data()), in, mode);
    if (rc) *rc = r;
    else EXPECT_EQ(r, IDOK);
    return out;
  }
  // The settings model's own checks on a whole DEVMODE.
  void ExpectSound(std::vector<BYTE>& dm, const char* what) {
    auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
    ASSERT_EQ(size_t(d->dmSize) + d->dmDriverExtra, dm.size()) << what;
    OEMDEV* s = findOemDev_(d);
    ASSERT_NE(s, nullptr) << what;
    EXPECT_EQ(s->dwChecksum, ComputeSettingsChecksum(s)) << what;
    EXPECT_TRUE(normalize_(d, s)) << what;
  }
  static std::vector<BYTE> Stored(HANDLE h, DWORD level) {
    DWORD needed = 0;
    GetPrinterW(h, level, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    if (!needed || !GetPrinterW(h, level, buf.data(), needed, &needed)) return {};
    const DEVMODEW* dm = reinterpret_cast<PRINTER_INFO_8W*>(buf.data())->pDevMode;
    if (!dm) return {};
    const BYTE* p = reinterpret_cast<const BYTE*>(dm);
    return std::vector<BYTE>(p, p + dm->dmSize + dm->dmDriverExtra);
  }

  plat::testing::TempStore store_;
  HANDLE printer_ = nullptr;
  HMODULE uiLib_ = nullptr;
  OEMDEV* (*findOemDev_)(DEVMODEW*) = nullptr;
  BOOL (*normalize_)(void*, void*) = nullptr;
};

TEST_F(UiHostTest, AddingAPrinterStoresTheDriversDefaultDevmode) {
  std::vector<BYTE> dm = Stored(printer_, 8);
  ASSERT_FALSE(dm.empty());
  const auto* d = reinterpret_cast<const DEVMODEW*>(dm.data());
  EXPECT_EQ(d->dmDriverExtra, sizeof(psdriver::PsCoreDevmode) + 7544);
  EXPECT_EQ(std::u16string(d->dmDeviceName), u"Office");
  ExpectSound(dm, "stored default");
  // The initialise event ran.
  DWORD type = 0, got = 0, v = 0;
  EXPECT_EQ(GetPrinterDataW(printer_, const_cast<LPWSTR>(u"InitializeData"), &type, reinterpret_cast<BYTE*>(&v), 4,
                            &got),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(v, 1u);
}

TEST_F(UiHostTest, DocumentPropertiesGoesThroughTheDriver) {
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, nullptr, nullptr, nullptr, 0),
            LONG(psdriver::DriverDevmodeSize(7544)));
  // By name, without a handle, too.
  EXPECT_EQ(DocumentPropertiesW(nullptr, nullptr, u"office", nullptr, nullptr, 0),
            LONG(psdriver::DriverDevmodeSize(7544)));
  std::vector<BYTE> dm = Properties(nullptr, DM_OUT_BUFFER);
  ExpectSound(dm, "out buffer");
  // Changes through the public fields come back in both parts.
  auto* in = reinterpret_cast<DEVMODEW*>(dm.data());
  in->dmFields = DM_COPIES | DM_ORIENTATION;
  in->dmCopies = 3;
  in->dmOrientation = DMORIENT_LANDSCAPE;
  std::vector<BYTE> out = Properties(in, DM_IN_BUFFER | DM_OUT_BUFFER);
  ExpectSound(out, "merged");
  const auto* o = reinterpret_cast<const DEVMODEW*>(out.data());
  OEMDEV* s = findOemDev_(reinterpret_cast<DEVMODEW*>(out.data()));
  EXPECT_EQ(o->dmCopies, 3);
  EXPECT_EQ(s->nCopies, 3);
  EXPECT_EQ(o->dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(s->nOrientation, DMORIENT_LANDSCAPE);
  // A private change made through the settings model survives the merge.
  s->bRotate180 = 1;
  s->dwChecksum = ComputeSettingsChecksum(s);
  std::vector<BYTE> again = Properties(reinterpret_cast<DEVMODEW*>(out.data()), DM_IN_BUFFER | DM_OUT_BUFFER);
  EXPECT_EQ(findOemDev_(reinterpret_cast<DEVMODEW*>(again.data()))->bRotate180, 1);
  // Passwords an application put into the record never come back out of the
  // driver, and what else it changed is kept.
  s = findOemDev_(reinterpret_cast<DEVMODEW*>(again.data()));
  std::strcpy(s->szQZUserKey, "hunter2");
  std::strcpy(s->szQZSectionKey, "s3cret");
  s->bRotate180 = 0;
  s->dwChecksum = ComputeSettingsChecksum(s);
  std::vector<BYTE> keyless = Properties(reinterpret_cast<DEVMODEW*>(again.data()), DM_IN_BUFFER | DM_OUT_BUFFER);
  ExpectSound(keyless, "merged without keys");
  const OEMDEV* k = findOemDev_(reinterpret_cast<DEVMODEW*>(keyless.data()));
  EXPECT_EQ(std::string(k->szQZUserKey, sizeof k->szQZUserKey), std::string(sizeof k->szQZUserKey, '\0'));
  EXPECT_EQ(std::string(k->szQZSectionKey, sizeof k->szQZSectionKey), std::string(sizeof k->szQZSectionKey, '\0'));
  EXPECT_EQ(k->bRotate180, 0);
  // The public duplex speaks for the private one.
  auto* pub = reinterpret_cast<DEVMODEW*>(again.data());
  pub->dmFields |= DM_DUPLEX;
  pub->dmDuplex = 2;
  std::vector<BYTE> duplex = Properties(pub, DM_IN_BUFFER | DM_OUT_BUFFER);
  EXPECT_EQ(findOemDev_(reinterpret_cast<DEVMODEW*>(duplex.data()))->nDuplex, 2);
}

TEST_F(UiHostTest, ForeignShortAndDamagedDevmodesAreMergedOrReplacedByDefaults) {
  std::vector<BYTE> good = Properties(nullptr, DM_OUT_BUFFER);
  const OEMDEV defaults = *findOemDev_(reinterpret_cast<DEVMODEW*>(good.data()));
  auto withCopies = [&](std::vector<BYTE> dm) {
    auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
    d->dmFields |= DM_COPIES;
    d->dmCopies = 4;
    if (OEMDEV* s = findOemDev_(d)) {
      s->bRotate180 = 1;  // a private value that only a trusted record carries
      s->dwChecksum = ComputeSettingsChecksum(s);
    }
    return dm;
  };
  struct Case {
    const char* name;
    std::vector<BYTE> dm;
    bool privateKept;
  };
  std::vector<Case> cases;
  cases.push_back({"same driver", withCopies(good), true});
  {
    // Another driver's DEVMODE: its own private bytes.
    std::vector<BYTE> dm(sizeof(DEVMODEW) + 100, 0xA5);
    std::memcpy(dm.data(), good.data(), sizeof(DEVMODEW));
    reinterpret_cast<DEVMODEW*>(dm.data())->dmDriverExtra = 100;
    reinterpret_cast<DEVMODEW*>(dm.data())->dmDriverVersion = 0x0100;
    cases.push_back({"other driver", withCopies(dm), false});
  }
  {
    // Cut short in the middle of the private record.
    std::vector<BYTE> dm = withCopies(good);
    dm.resize(sizeof(DEVMODEW) + 16 + 3000);
    reinterpret_cast<DEVMODEW*>(dm.data())->dmDriverExtra = 16 + 3000;
    cases.push_back({"truncated", dm, false});
  }
  {
    std::vector<BYTE> dm = withCopies(good);
    findOemDev_(reinterpret_cast<DEVMODEW*>(dm.data()))->dwChecksum ^= 1;
    cases.push_back({"wrong checksum", dm, false});
  }
  {
    // An older driver version with a longer core part: the record is not
    // where this version's layout puts it.
    std::vector<BYTE> dm(good.size() + 8, 0);
    std::memcpy(dm.data(), good.data(), sizeof(DEVMODEW) + 16);
    std::memcpy(dm.data() + sizeof(DEVMODEW) + 24, good.data() + sizeof(DEVMODEW) + 16, 7544);
    auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
    d->dmDriverVersion = 0x0500;
    d->dmDriverExtra = WORD(16 + 8 + 7544);
    cases.push_back({"older version", withCopies(dm), false});
  }
  {
    // A public part of an older DEVMODE specification (shorter dmSize).
    std::vector<BYTE> dm(offsetof(DEVMODEW, dmFormName), 0);
    std::memcpy(dm.data(), good.data(), dm.size());
    auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
    d->dmSize = WORD(dm.size());
    d->dmDriverExtra = 0;
    cases.push_back({"short public part", withCopies(dm), false});
  }
  for (auto& c : cases) {
    // The input lives in a buffer of exactly its declared size, so a read
    // past it is caught.
    std::vector<BYTE> in(c.dm);
    std::vector<BYTE> out = Properties(reinterpret_cast<DEVMODEW*>(in.data()), DM_IN_BUFFER | DM_OUT_BUFFER);
    ExpectSound(out, c.name);
    const OEMDEV* s = findOemDev_(reinterpret_cast<DEVMODEW*>(out.data()));
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(out.data())->dmCopies, 4) << c.name;
    EXPECT_EQ(s->nCopies, 4) << c.name;
    EXPECT_EQ(s->bRotate180, c.privateKept ? 1 : defaults.bRotate180) << c.name;
  }
}

TEST_F(UiHostTest, ConvertDevModeAndCapabilitiesThroughTheDriversEntryPoints) {
  HMODULE host = LoadLibraryW(W(PackageDir() + "/PSHOSTUI.DLL").c_str());
  ASSERT_NE(host, nullptr);
  auto convert = reinterpret_cast<PFN_DrvConvertDevMode>(GetProcAddress(host, "DrvConvertDevMode"));
  auto caps = reinterpret_cast<PFN_DrvDeviceCapabilities>(GetProcAddress(host, "DrvDeviceCapabilities"));
  ASSERT_TRUE(convert && caps);
  std::u16string name = u"Office";
  LONG size = 0;
  EXPECT_FALSE(convert(name.data(), nullptr, nullptr, &size, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_EQ(size, LONG(psdriver::DriverDevmodeSize(7544)));
  std::vector<BYTE> dm(static_cast<size_t>(size));
  ASSERT_TRUE(convert(name.data(), nullptr, reinterpret_cast<DEVMODEW*>(dm.data()), &size, CDM_DRIVER_DEFAULT));
  ExpectSound(dm, "driver default");
  EXPECT_FALSE(convert(name.data(), nullptr, reinterpret_cast<DEVMODEW*>(dm.data()), &size, 0x80));
  const DWORD fields = caps(printer_, name.data(), 1, nullptr, nullptr);
  EXPECT_EQ(fields & 0x21C, 0x21Cu);
  EXPECT_EQ(caps(printer_, name.data(), 22, nullptr, nullptr), 1u);
  EXPECT_EQ(caps(printer_, name.data(), 99, nullptr, nullptr), DWORD(-1));
  FreeLibrary(host);
}

TEST_F(UiHostTest, SettingsOfAFreshPrinterRoundTripThroughASettingsFile) {
  auto exportFn = reinterpret_cast<DWORD (*)(LPCSTR, LPCSTR)>(GetProcAddress(uiLib_, "SPRINST_SettingExport"));
  auto importFn = reinterpret_cast<DWORD (*)(LPCSTR, LPCSTR)>(GetProcAddress(uiLib_, "SPRINST_SettingImport"));
  ASSERT_TRUE(exportFn && importFn);
  const std::string first = store_.dir() + "/first.ini", second = store_.dir() + "/second.ini";
  const std::vector<BYTE> before = Properties(nullptr, DM_OUT_BUFFER);
  ASSERT_EQ(exportFn("Office", first.c_str()), 0u);
  ASSERT_EQ(importFn("Office", first.c_str()), 0u);
  ASSERT_EQ(exportFn("Office", second.c_str()), 0u);
  auto read = [](const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  EXPECT_EQ(read(first), read(second));
  std::vector<BYTE> after = Properties(nullptr, DM_OUT_BUFFER);
  ExpectSound(after, "after import");
  const OEMDEV* a = findOemDev_(reinterpret_cast<DEVMODEW*>(after.data()));
  const OEMDEV* b = findOemDev_(const_cast<DEVMODEW*>(reinterpret_cast<const DEVMODEW*>(before.data())));
  EXPECT_EQ(a->nPaperSize, b->nPaperSize);
  EXPECT_EQ(a->nCopies, b->nCopies);
  // Python's configparser reads the exported file.
  const std::string cmd = std::string(ZEMRA_PYTHON) +
                          " -c \"import configparser,sys; c=configparser.ConfigParser(interpolation=None);"
                          " c.read(sys.argv[1], encoding='utf-8-sig'); assert 'OEMDEV' in c.sections()\" " + first;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// The document sheet run headless through DocumentPropertiesW: the host's
// items page with the plug-in's item, the plug-in's pages, OK or Cancel.
class UiHostSheetTest : public UiHostTest {
 protected:
  void TearDown() override {
    plat::ui::OnModal(nullptr);
    UiHostTest::TearDown();
  }
  // Runs the sheet with IN (the user's settings), pressing BUTTON; the result
  // and the output DEVMODE (filled with 0xEE before).
  std::vector<BYTE> RunSheet(std::vector<BYTE> in, int button, LONG* result) {
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::PropertySheet && m.kind != plat::ui::ModalKind::Dialog) return;
      // The host's items page (the first; the sheet opens on the plug-in's
      // first page) is shown, so that it takes part in the apply round.
      SendMessageW(m.hwnd, PSM_SETCURSEL, 0, 0);
      SendMessageW(m.hwnd, PSM_PRESSBUTTON, WPARAM(button), 0);
    });
    std::vector<BYTE> out(in.size(), 0xEE);
    *result = DocumentPropertiesW(nullptr, printer_, nullptr, reinterpret_cast<DEVMODEW*>(out.data()),
                                  reinterpret_cast<DEVMODEW*>(in.data()), DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER);
    plat::ui::OnModal(nullptr);
    return out;
  }
  // The PJL header of the job a program prints with SETTINGS (a whole
  // DEVMODE of the printer).
  std::string JobHeader(std::vector<BYTE> settings) {
    auto* d = reinterpret_cast<DEVMODEW*>(settings.data());
    HANDLE job = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, d, PRINTER_ACCESS_USE};
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Office"), &job, &defaults));
    const std::string document = store_.dir() + "/page.ps";
    std::ofstream(document) << "%!PS\n/Helvetica findfont 24 scalefont setfont 72 720 moveto (Colour) show showpage\n";
    DEVMODEW pub{};
    std::memcpy(&pub, d, sizeof pub);
    pub.dmDriverExtra = 0;
    psdriver::RenderJob r;
    r.printer = job;
    r.pluginPath = W(PackageDir() + "/ZEMRAA_G.DLL");
    r.publicDevmode = &pub;
    r.privateDevmode = psdriver::OemPart(d);
    r.driverDevmode = d;
    r.document = document;
    r.documentName = u"colour";
    const psdriver::RenderResult done = psdriver::RunRenderJob(r);
    ClosePrinter(job);
    EXPECT_TRUE(done.ok) << done.error;
    std::ifstream spooled(plat::spooler::SpoolFilePath(u"Office", done.jobId), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(spooled)), std::istreambuf_iterator<char>());
    return bytes.substr(0, bytes.find("@PJL ENTER LANGUAGE"));
  }
  std::string SheetLog() {
    HMODULE host = LoadLibraryW(W(PackageDir() + "/PSHOSTUI.DLL").c_str());
    auto fn = reinterpret_cast<const char* (*)()>(GetProcAddress(host, "PsHostUiSheetLog"));
    std::string log = fn ? fn() : "";
    FreeLibrary(host);
    return log;
  }
};

TEST_F(UiHostSheetTest, OkHandsTheEditedSettingsOutAndTheItemsAreHiddenAsThePlugInAsks) {
  std::vector<BYTE> in = Properties(nullptr, DM_OUT_BUFFER);
  OEMDEV* s = findOemDev_(reinterpret_cast<DEVMODEW*>(in.data()));
  s->bPassthruOff = 1;  // the pass-through item then shows "Disable"
  s->dwChecksum = ComputeSettingsChecksum(s);
  LONG result = 0;
  std::vector<BYTE> out = RunSheet(in, PSBTN_OK, &result);
  ASSERT_EQ(result, IDOK);
  ExpectSound(out, "sheet output");
  EXPECT_EQ(findOemDev_(reinterpret_cast<DEVMODEW*>(out.data()))->bPassthruOff, 1);
  const std::string log = SheetLog();
  // Public-field items 1 to 12 and 15 to 17 and the items named 459 and
  // 464 are hidden; dither type (13) and output bin (14) stay; the plug-in's
  // own item is hidden too.
  for (int pub : {1, 2, 3, 7, 9, 12, 15, 16, 17})
    EXPECT_NE(log.find(" pub " + std::to_string(pub) + " hidden"), std::string::npos) << pub << "\n" << log;
  for (int pub : {13, 14}) EXPECT_NE(log.find(" pub " + std::to_string(pub) + " shown"), std::string::npos) << log;
  EXPECT_NE(log.find("item 17 pub 0 hidden"), std::string::npos) << log;  // named 459
  EXPECT_NE(log.find("item 18 pub 0 hidden"), std::string::npos) << log;  // named 464
  EXPECT_NE(log.find("item 19 pub 0 shown"), std::string::npos) << log;   // a name the plug-in keeps
  EXPECT_NE(log.find("item 20 pub 0 hidden"), std::string::npos) << log;  // the plug-in's item
  // Apply reached the plug-in's call-back.
  EXPECT_NE(log.find("callback 10 item 0 answer 1"), std::string::npos) << log;
  EXPECT_NE(log.find("callback 6 "), std::string::npos) << log;
}

// A raw-only printer cannot lay posters or booklets out: applying the sheet
// puts both back to the defaults, and the record's checksum follows.
TEST_F(UiHostSheetTest, ApplyOnARawOnlyPrinterResetsPostersAndBooklets) {
  HANDLE admin = nullptr;
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Office"), &admin, &d));
  DWORD needed = 0;
  GetPrinterW(admin, 2, nullptr, 0, &needed);
  std::vector<BYTE> pi(needed);
  ASSERT_TRUE(GetPrinterW(admin, 2, pi.data(), needed, &needed));
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(pi.data());
  const std::vector<BYTE> defaults = Properties(nullptr, DM_OUT_BUFFER);
  const OEMDEV* def = findOemDev_(const_cast<DEVMODEW*>(reinterpret_cast<const DEVMODEW*>(defaults.data())));
  struct Case {
    const char* name;
    bool rawOnly;
    INT32 nup, duplex;
    bool reset;
  } cases[] = {
      {"raw only, poster", true, 7, 1, true},
      {"raw only, booklet", true, 1, 3, true},
      {"not raw only, poster and booklet", false, 8, 4, false},
  };
  for (const auto& c : cases) {
    info->Attributes = c.rawOnly ? (info->Attributes | PRINTER_ATTRIBUTE_RAW_ONLY)
                                 : (info->Attributes & ~DWORD(PRINTER_ATTRIBUTE_RAW_ONLY));
    info->pDevMode = nullptr;
    ASSERT_TRUE(SetPrinterW(admin, 2, pi.data(), 0)) << c.name;
    std::vector<BYTE> in = defaults;
    OEMDEV* s = findOemDev_(reinterpret_cast<DEVMODEW*>(in.data()));
    s->nNup = c.nup;
    s->nDuplex = c.duplex;
    s->dwChecksum = ComputeSettingsChecksum(s);
    LONG result = 0;
    std::vector<BYTE> out = RunSheet(in, PSBTN_OK, &result);
    ASSERT_EQ(result, IDOK) << c.name;
    const OEMDEV* o = findOemDev_(reinterpret_cast<DEVMODEW*>(out.data()));
    ASSERT_NE(o, nullptr) << c.name;
    EXPECT_EQ(o->nNup, c.reset && c.nup != 1 ? def->nNup : c.nup) << c.name;
    EXPECT_EQ(o->nDuplex, c.reset && c.duplex != 1 ? def->nDuplex : c.duplex) << c.name;
    EXPECT_EQ(o->dwChecksum, ComputeSettingsChecksum(o)) << c.name;
  }
  ClosePrinter(admin);
}

// Opening the document sheet puts the user's ExcelJobCtrl in force: a
// stored value stays, a user without one gets the model's default stored.
TEST_F(UiHostSheetTest, DocumentSheetStoresTheUsersExcelJobControl) {
  const std::u16string path = u"Software\\ORVENTA\\ORVENTA Sample Color PS\\Office";
  struct Case {
    const char* name;
    bool stored;
    DWORD value;
  } cases[] = {{"stored 0", true, 0}, {"none stored", false, 0}};
  DWORD modelDefault = 0xFFFFFFFF;
  for (const auto& c : cases) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    if (c.stored) RegSetValueExW(k, u"ExcelJobCtrl", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.value), 4);
    else RegDeleteValueW(k, u"ExcelJobCtrl");
    std::vector<BYTE> in = Properties(nullptr, DM_OUT_BUFFER);
    LONG result = 0;
    RunSheet(in, PSBTN_OK, &result);
    DWORD v = 0xFFFFFFFF, size = 4, type = 0;
    EXPECT_EQ(RegQueryValueExW(k, u"ExcelJobCtrl", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS)
        << c.name;
    if (c.stored) EXPECT_EQ(v, c.value) << c.name;
    else modelDefault = v;
    RegCloseKey(k);
  }
  EXPECT_EQ(modelDefault, 1u);  // the sample model's default
}

TEST_F(UiHostSheetTest, CancelLeavesTheOutputAlone) {
  std::vector<BYTE> in = Properties(nullptr, DM_OUT_BUFFER);
  LONG result = 0;
  std::vector<BYTE> out = RunSheet(in, PSBTN_CANCEL, &result);
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(out, std::vector<BYTE>(in.size(), 0xEE));
}

TEST_F(UiHostSheetTest, PrinterSheetInitialisesThePrinterOnce) {
  HMODULE host = LoadLibraryW(W(PackageDir() + "/PSHOSTUI.DLL").c_str());
  auto sheets = reinterpret_cast<PFN_DrvDevicePropertySheets>(GetProcAddress(host, "DrvDevicePropertySheets"));
  ASSERT_NE(sheets, nullptr);
  // A printer whose initialisation has not run yet.
  DWORD zero = 0;
  ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"InitializeData"), REG_DWORD,
                            reinterpret_cast<BYTE*>(&zero), 4),
            DWORD(ERROR_SUCCESS));
  plat::ui::OnModal([](plat::ui::Modal& m) {
    if (m.kind == plat::ui::ModalKind::PropertySheet || m.kind == plat::ui::ModalKind::Dialog)
      SendMessageW(m.hwnd, PSM_PRESSBUTTON, PSBTN_OK, 0);
  });
  std::u16string name = u"Office";
  DEVICEPROPERTYHEADER hdr{sizeof hdr, 0, printer_, name.data()};
  DWORD result = 0;
  EXPECT_GE(CommonPropertySheetUIW(nullptr, sheets, reinterpret_cast<LPARAM>(&hdr), &result), 0);
  plat::ui::OnModal(nullptr);
  DWORD type = 0, got = 0, v = 0;
  EXPECT_EQ(GetPrinterDataW(printer_, const_cast<LPWSTR>(u"InitializeData"), &type, reinterpret_cast<BYTE*>(&v), 4,
                            &got),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(v, 1u);
  // The plug-in's printer item is on the items page, hidden.
  EXPECT_NE(SheetLog().find("item 0 pub 0 hidden"), std::string::npos) << SheetLog();
  FreeLibrary(host);
}

// A colour adjustment made in the colour adjustment dialog, opened from the
// Quality page of the document sheet the print system shows, reaches the
// printed job: the sheet's DEVMODE carries the photo matching, and the job
// the rendering plug-in makes from it says so in its PJL header.
TEST_F(UiHostSheetTest, AColourAdjustmentMadeInItsDialogPrints) {
  std::vector<BYTE> in = Properties(nullptr, DM_OUT_BUFFER);
  ASSERT_FALSE(in.empty());
  bool opened = false, picked = false;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind == plat::ui::ModalKind::PropertySheet) {
      // The Quality page is the one with the colour adjustment button.
      for (int i = 0; i < 16; ++i) {
        SendMessageW(m.hwnd, PSM_SETCURSEL, WPARAM(i), 0);
        HWND page = PropSheet_GetCurrentPageHwnd(m.hwnd);
        if (HWND button = page ? GetDlgItem(page, 1295) : nullptr) {
          plat::ui::Click(button);
          break;
        }
      }
      SendMessageW(m.hwnd, PSM_PRESSBUTTON, WPARAM(PSBTN_OK), 0);
    } else if (m.kind == plat::ui::ModalKind::Dialog && m.templateId == 146) {
      opened = true;
      for (HWND c = GetWindow(m.hwnd, GW_CHILD); c && !picked; c = GetWindow(c, GW_HWNDNEXT)) {
        HWND combo = GetDlgItem(c, 1744);  // the matching page's matching type
        for (LRESULT i = 0; combo && i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
          const auto* key = reinterpret_cast<const char*>(SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0)) + 4;
          if (std::string(key) == "CM_TypePhoto") {
            plat::ui::Pick(combo, int(i));
            picked = true;
            break;
          }
        }
      }
      plat::ui::Click(GetDlgItem(m.hwnd, IDOK));
    }
  });
  std::vector<BYTE> out(in.size(), 0);
  const LONG rc = DocumentPropertiesW(nullptr, printer_, nullptr, reinterpret_cast<DEVMODEW*>(out.data()),
                                      reinterpret_cast<DEVMODEW*>(in.data()), DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER);
  plat::ui::OnModal(nullptr);
  ASSERT_EQ(rc, IDOK);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(picked);
  auto* dm = reinterpret_cast<DEVMODEW*>(out.data());
  const OEMDEV* s = findOemDev_(dm);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(+s->ColorAdjustMFP.MatchAll.nType, 2);

  const std::string before = JobHeader(in), after = JobHeader(out);
  EXPECT_EQ(before.find("@PJL SET COLORMATCHTYPE=PHOTO\r\n"), std::string::npos) << before;
  EXPECT_NE(after.find("@PJL SET COLORMATCHTYPE=PHOTO\r\n"), std::string::npos) << after;
}

// Copy protection set in the copy-protect editor, opened from the Stamp page
// of the sheet the print system shows, prints: the job's PJL header turns
// copy protection on as a stamp in cyan, two steps dark, with the fixed
// string and the serial number.
TEST_F(UiHostSheetTest, CopyProtectionMadeInItsEditorPrints) {
  std::vector<BYTE> in = Properties(nullptr, DM_OUT_BUFFER);
  ASSERT_FALSE(in.empty());
  bool opened = false, coloured = false;
  // The control of the editor's tab page in front.
  auto item = [](HWND editor, int id) -> HWND {
    for (HWND c = GetWindow(editor, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if (IsWindowVisible(c))
        if (HWND control = GetDlgItem(c, id)) return control;
    return nullptr;
  };
  auto pick = [](HWND combo, const std::string& key) {
    for (LRESULT i = 0; combo && i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i)
      if (std::string(reinterpret_cast<const char*>(SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0)) + 4) == key)
        return plat::ui::Pick(combo, int(i)), true;
    return false;
  };
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind == plat::ui::ModalKind::PropertySheet) {
      // The Stamp page is the one with the copy-protect switch.
      for (int i = 0; i < 16; ++i) {
        SendMessageW(m.hwnd, PSM_SETCURSEL, WPARAM(i), 0);
        HWND page = PropSheet_GetCurrentPageHwnd(m.hwnd);
        if (HWND on = page ? GetDlgItem(page, 1164) : nullptr) {
          plat::ui::Click(on);
          plat::ui::Click(GetDlgItem(page, 1166));
          break;
        }
      }
      SendMessageW(m.hwnd, PSM_PRESSBUTTON, WPARAM(PSBTN_OK), 0);
    } else if (m.kind == plat::ui::ModalKind::Dialog && m.templateId == 2124) {
      opened = true;
      plat::ui::Click(item(m.hwnd, 2134));
      plat::ui::ClickTab(GetDlgItem(m.hwnd, 2125), 1);
      plat::ui::Click(item(m.hwnd, 2148));
      plat::ui::Click(item(m.hwnd, 2164));
      plat::ui::Click(GetDlgItem(m.hwnd, IDOK));
    } else if (m.kind == plat::ui::ModalKind::Dialog && m.templateId == 2103) {
      coloured = pick(GetDlgItem(m.hwnd, 2105), "CPE_SS_Cyan");
      plat::ui::Type(GetDlgItem(m.hwnd, 2109), u"2");
      plat::ui::Click(GetDlgItem(m.hwnd, IDOK));
    }
  });
  std::vector<BYTE> out(in.size(), 0);
  const LONG rc = DocumentPropertiesW(nullptr, printer_, nullptr, reinterpret_cast<DEVMODEW*>(out.data()),
                                      reinterpret_cast<DEVMODEW*>(in.data()), DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER);
  plat::ui::OnModal(nullptr);
  ASSERT_EQ(rc, IDOK);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(coloured);
  const OEMDEV* s = findOemDev_(reinterpret_cast<DEVMODEW*>(out.data()));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(+s->bCopyProtect, 1);
  EXPECT_EQ(+s->bCompositeMethod, 0);
  EXPECT_EQ(s->nCPE_SS_Color, 7);
  EXPECT_EQ(s->nCPE_SS_Density, 2);

  const std::string before = JobHeader(in), after = JobHeader(out);
  EXPECT_NE(before.find("@PJL SET COPYPROTECT=OFF\r\n"), std::string::npos) << before;
  for (const char* line : {"@PJL SET COPYPROTECT=ON\r\n", "@PJL SET CPCOMPOSITE=STAMP\r\n",
                           "@PJL SET CPPATTERN=\"FIXED,SERIALNUMBER,OFF,OFF,OFF,OFF,OFF,OFF\"\r\n",
                           "@PJL SET CPCOLOR=CYAN\r\n", "@PJL SET CPDENSITY=DENSITYD2\r\n"})
    EXPECT_NE(after.find(line), std::string::npos) << line << after;
}

}  // namespace
