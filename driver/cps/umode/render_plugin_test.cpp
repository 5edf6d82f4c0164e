// The rendering plug-in's parts driven directly: its COM answers, the device
// state's counters and suppression, the private escapes, the spool output,
// and the text of a few page set-up lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "injection.h"
#include "model/model_table.h"
#include "model_data_file.h"
#include "page_setup.h"
#include "pjl_output.h"
#include "plat/kernel.h"
#include "ps_draw.h"
#include "render_pdev.h"
#include "render_state.h"
#include "watermark.h"

extern "C" HRESULT DllGetClassObject(REFCLSID, REFIID, LPVOID*);
extern "C" BOOL OEMStartPage(SURFOBJ*);
extern "C" BOOL OEMStartDoc(SURFOBJ*, LPWSTR, DWORD);
extern "C" BOOL OEMBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*,
                          POINTL*, ROP4);
extern "C" ULONG OEMEscape(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);

namespace {

constexpr CLSID kClsid = {0x6d6abf26, 0x9f38, 0x11d1, {0x88, 0x2a, 0x00, 0xc0, 0x4f, 0xb9, 0x61, 0xec}};

// Records what the plug-in writes; can be told to refuse writes.
struct Recorder final : IPrintOemDriverPS {
  std::string text;
  bool refuse = false;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    *out = (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemDriverPS)) ? this : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID, PCSTR, PVOID, DWORD, PDWORD, PDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvWriteSPBuf(PDEVOBJ, PVOID b, DWORD n, DWORD* w) override {
    if (refuse) return E_FAIL;
    text.append(static_cast<const char*>(b), n);
    *w = n;
    return S_OK;
  }
};

int g_hostBlits;
BOOL APIENTRY HostBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*,
                         POINTL*, ROP4) {
  ++g_hostBlits;
  return FALSE;
}
BOOL APIENTRY HostStartPage(SURFOBJ*) { return TRUE; }
BOOL APIENTRY HostStartDoc(SURFOBJ*, LPWSTR, DWORD) { return TRUE; }
DRVFN g_host[] = {{INDEX_DrvBitBlt, reinterpret_cast<void*>(&HostBitBlt)},
                  {INDEX_DrvStartPage, reinterpret_cast<void*>(&HostStartPage)},
                  {INDEX_DrvStartDoc, reinterpret_cast<void*>(&HostStartDoc)}};

// A device context of the plug-in over settings the test fills.
struct Device {
  std::vector<BYTE> settings = std::vector<BYTE>(kOemDevSize);
  DEVMODEW pub{};
  DEVOBJ dev{};
  SURFOBJ surface{};
  GDIINFO gdi{};
  DEVINFO devinfo{};
  explicit Device(void (*fill)(OEMDEV*) = nullptr) {
    OEMDEV* s = this->s();
    oemdev::SetHeader(s, kOemDevFrame);
    s->nDuplex = 1;
    s->nResoH = s->nResoV = 600;
    if (fill) fill(s);
    pub.dmSize = sizeof pub;
    pub.dmOrientation = 1;
    dev.dwSize = sizeof dev;
    dev.pPublicDM = &pub;
    dev.pOEMDM = s;
    gdi.szlPhysSize = {4960, 7016};
    DRVENABLEDATA host{0, 3, g_host};
    dev.pdevOEM = ConstructOemPdev(&dev, &gdi, &devinfo, &host, new OemPdev);
    surface.dhpdev = reinterpret_cast<DHPDEV>(&dev);
  }
  ~Device() { DisableOemPdev(&dev); }
  OEMDEV* s() { return reinterpret_cast<OEMDEV*>(settings.data()); }
  OemPdev* p() { return PdevOf(&dev); }
};

TEST(RenderPlugin, ComAnswers) {
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllGetClassObject(IID_IUnknown, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  IClassFactory* f = nullptr;
  ASSERT_EQ(DllGetClassObject(kClsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
  IPrintOemPS2* p = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IPrintOemPS2, reinterpret_cast<void**>(&p)), S_OK);
  f->Release();
  void* old = reinterpret_cast<void*>(1);
  EXPECT_EQ(p->QueryInterface(IID_IPrintOemPS, &old), E_NOINTERFACE);
  EXPECT_EQ(old, nullptr);
  DWORD needed = 0, sig = 0;
  BYTE small[3];
  EXPECT_EQ(p->GetInfo(OEMGI_GETSIGNATURE, small, 3, &needed), E_FAIL);
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(p->GetInfo(OEMGI_GETSIGNATURE, &sig, 4, &needed), S_OK);
  EXPECT_EQ(sig, 0x584C5053u);
  EXPECT_EQ(p->GetInfo(OEMGI_GETPUBLISHERINFO, &sig, 4, &needed), E_FAIL);
  EXPECT_EQ(needed, 8u);
  OEMDMPARAM param{};
  EXPECT_EQ(p->DevMode(OEMDM_SIZE, &param), S_OK);
  EXPECT_EQ(param.cbBufSize, kOemDevSize);
  EXPECT_EQ(p->DevMode(5, &param), E_FAIL);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  DRVENABLEDATA ded{};
  EXPECT_EQ(p->EnableDriver(0, sizeof ded, &ded), S_OK);
  EXPECT_EQ(ded.c, 27u);
  EXPECT_EQ(ded.iDriverVersion, 0x00010000u);
  p->Release();
}

// Groups and sheets: N-up code 2 (four pages a sheet) two-sided, and no N-up
// one-sided.
TEST(RenderPlugin, PagesGroupsAndSheets) {
  struct Case {
    const char* name;
    int nup, duplex, pages;
    DWORD groups, sheets;
  } cases[] = {
      {"4-up two-sided, 8 pages", 2, 2, 8, 2, 1},
      {"4-up two-sided, 9 pages", 2, 2, 9, 3, 2},
      {"no N-up one-sided, 3 pages", 0, 1, 3, 3, 3},
  };
  for (const Case& c : cases) {
    static int nup, duplex;
    nup = c.nup;
    duplex = c.duplex;
    Device d([](OEMDEV* s) {
      s->bNup = nup != 0;
      s->nNup = BYTE(nup);
      s->nDuplex = BYTE(duplex);
    });
    for (int i = 0; i < c.pages; ++i) OEMStartPage(&d.surface);
    EXPECT_EQ(d.p()->nNupGroups, c.groups) << c.name;
    EXPECT_EQ(d.p()->nSheets, c.sheets) << c.name;
  }
}

TEST(RenderPlugin, DocumentNameIsCut) {
  struct Case {
    std::u16string name;
    std::u16string kept;
  } cases[] = {{std::u16string(250, u'n'), std::u16string(200, u'n')}, {u"first\nsecond", u"first"}};
  for (Case& c : cases) {
    Device d;
    OEMStartDoc(&d.surface, c.name.data(), 7);
    EXPECT_EQ(std::u16string(d.p()->szDocName), c.kept);
    EXPECT_EQ(d.p()->dwJobId, 7u);
  }
}

TEST(RenderPlugin, SuppressionAndDeviceStateEscapes) {
  Device d;
  g_hostBlits = 0;
  EXPECT_EQ(OEMEscape(&d.surface, 0x40003, 0, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(OEMEscape(&d.surface, 0x40002, 0, nullptr, 0, nullptr), 1u);
  EXPECT_EQ(OEMEscape(&d.surface, 0x40003, 0, nullptr, 0, nullptr), 1u);
  EXPECT_EQ(OEMEscape(&d.surface, 0x40031, 0, nullptr, 0, nullptr), 1u);
  EXPECT_TRUE(OEMBitBlt(&d.surface, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(g_hostBlits, 0);
  OEMStartPage(&d.surface);
  EXPECT_EQ(d.p()->nPageCounter, 1u);

  std::vector<BYTE> out(848, 0xCC);
  EXPECT_EQ(OEMEscape(&d.surface, 0x10003, 0, nullptr, 847, out.data()), 0u);
  ASSERT_EQ(OEMEscape(&d.surface, 0x10003, 0, nullptr, 848, out.data()), 1u);
  // The copy carries the counters but not the host's function addresses.
  OemPdev copy;
  std::memcpy(&copy, out.data(), sizeof copy);
  EXPECT_EQ(copy.nPageCounter, 1u);
  for (void* hook : copy.hostHooks) EXPECT_EQ(hook, nullptr);
  EXPECT_NE(d.p()->hostHooks[2], nullptr);
  std::vector<BYTE> settings(kOemDevSize - 1);
  EXPECT_EQ(OEMEscape(&d.surface, 0x10002, 0, nullptr, DWORD(settings.size()), settings.data()), 0u);
}

// A spooler that refuses the job's bytes fails the write instead of
// answering success.
TEST(RenderPlugin, RefusedSpoolWriteIsAFailure) {
  Device d;
  char bytes[] = "%!PS\n";
  DWORD written = 1234;
  d.dev.hPrinter = nullptr;  // no printer: the spooler refuses
  EXPECT_EQ(RenderWritePrinter(&d.dev, bytes, 5, &written), E_FAIL);
  EXPECT_EQ(RenderWritePrinter(&d.dev, bytes, 0, &written), S_OK);  // the host's probe
}

// A write the host refuses makes the injection report failure.
TEST(RenderPlugin, RefusedInjectionWriteIsAFailure) {
  Device d([](OEMDEV* s) { s->bScaleAuto = 0, s->nScale = 85; });
  Recorder r;
  EXPECT_EQ(DoPsInjection(&d.dev, PSINJECT_ENDPAGESETUP, nullptr, 0, &r), 1);
  EXPECT_NE(r.text.find("0.85 rate div 0.85 rate div scale\n"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find(" 0.85 div realrectclip\n"), std::string::npos) << r.text;
  r.refuse = true;
  EXPECT_EQ(DoPsInjection(&d.dev, PSINJECT_ENDPAGESETUP, nullptr, 0, &r), 0);
}

TEST(RenderPlugin, SetupLines) {
  Recorder r;
  Device d;
  PsOut out(&d.dev, &r);
  // A binding scale below 0.1 keeps its value.
  EmitBindingScaleLine(out, 50000);
  EXPECT_EQ(r.text, "0.050000 0.050000 scale\n");
  r.text.clear();
  EmitNupProcSet(out, 5, 1);
  EXPECT_NE(r.text.find("/borderlinewidth 0 d"), std::string::npos);
  EXPECT_EQ(NupProcSetLineCount(5, 1), 52);
  EXPECT_EQ(NupProcSetLineCount(7, 1), 53);
  int x, y;
  RotatePointDegrees(0, 0, 90, 1000, 0, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, -1000);
  RotatePointDegrees(5, 7, 0, 100, 200, &x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 200);
}

// Red in monochrome is grey 76, written as 0.29 three times.
TEST(RenderPlugin, WatermarkPreludeGreyInMonochrome) {
  Device d([](OEMDEV* s) {
    s->bWmk = 1;
    s->WmkInfo.crColor = 0x000000FF;
    s->nColorMode = 1;
    s->bScaleAuto = 1;
    s->nScale = 100;
  });
  Recorder r;
  PsOut out(&d.dev, &r);
  WatermarkPrelude(out, &d.dev);
  EXPECT_NE(r.text.find("0.29 0.29 0.29 false @ {<AA55AA55AA55AA55>}{<FFFFFFFFFFFFFFFF>}? 32 32 SetPt"),
            std::string::npos)
      << r.text;
}

// The sample model and its command file, as the plug-in loads them at
// attach; the sample model offers covers and device forms here.
class SampleModel : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = std::string(ZEMRA_PACKAGE_DIR) + "/";
    ModelDataFile* f = OpenModelDataFile(plat::Utf8ToUtf16(dir + "ZEMRAA_D.WRB").c_str());
    ASSERT_NE(f, nullptr);
    saved_ = g_pModelTable;
    g_pModelTable = BuildModelTable(f);
    CloseModelDataFile(f);
    ASSERT_NE(g_pModelTable, nullptr);
    g_pModelTable->bPICover = 1;
    // The command file is read once a process, as at attach.
    ownCommandFile_ = !LoadedPjlModel();
    if (ownCommandFile_) LoadModelCommandFile(plat::Utf8ToUtf16(dir).c_str());
  }
  void TearDown() override {
    if (ownCommandFile_) FreeModelCommandFile();
    FreeModelTable();
    g_pModelTable = saved_;
  }
  ModelTable* saved_ = nullptr;
  bool ownCommandFile_ = false;
  static std::string Inject(Device& d, DWORD point) {
    Recorder r;
    EXPECT_EQ(DoPsInjection(&d.dev, point, nullptr, 0, &r), 1);
    return r.text;
  }
};

constexpr char kTray1[] = "<</MediaPosition 1>> setpagedevice\n";
constexpr char kTray2[] = "<</MediaPosition 2>> setpagedevice\n";
constexpr char kFrontBegin[] = "%% Add Front cover page operator _QUV-PS_Begin_\n";
constexpr char kFrontEnd[] = "%% Add Front cover page operator _QUV-PS_End_\n";

// A cover sheet is fed from its own tray and the document's tray is chosen
// again after it; a cover tray left to the document (0x7FFF) selects none.
// A booklet's back cover is its first sheet's outside: it comes at the
// start, from the back cover's tray, and nothing comes at the end.
TEST_F(SampleModel, CoversSelectTheirTrays) {
  const struct {
    const char* name;
    void (*fill)(OEMDEV*);
    std::string setup, end;
  } cases[] = {
      {"front cover from tray 2",
       [](OEMDEV* s) { s->bFrontCover = 1, s->nFrontCoverMode = 1, s->nFrontCoverTray = 258, s->nDefaultSource = 257; },
       std::string(kFrontBegin) + kTray2 + "showpage\n" + kTray1 + kFrontEnd, ""},
      {"front cover from the document's tray",
       [](OEMDEV* s) { s->bFrontCover = 1, s->nFrontCoverMode = 1, s->nFrontCoverTray = 0x7FFF, s->nDefaultSource = 257; },
       std::string(kFrontBegin) + "showpage\n" + kFrontEnd, ""},
      {"booklet back cover from tray 2",
       [](OEMDEV* s) {
         s->nDuplex = 3, s->bBackCover = 1, s->nBackCoverMode = 1, s->nBackCoverTray = 258, s->nDefaultSource = 257;
         s->nFrontCoverTray = 0x7FFF;
       },
       std::string(kFrontBegin) + kTray2 + "showpage\nshowpage\n" + kTray1 + kFrontEnd, ""},
      {"two-sided back cover from tray 2",
       [](OEMDEV* s) { s->nDuplex = 2, s->bBackCover = 1, s->nBackCoverMode = 1, s->nBackCoverTray = 258, s->nDefaultSource = 257; },
       std::string(kFrontBegin) + kFrontEnd, "showpage\nshowpage\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device d(c.fill);
    const std::string setup = Inject(d, PSINJECT_ENDSETUP);
    const size_t at = setup.find(kFrontBegin);
    ASSERT_NE(at, std::string::npos) << setup;
    EXPECT_EQ(setup.substr(at), c.setup);
    const std::string end = Inject(d, PSINJECT_EOF);
    if (c.end.empty()) {
      EXPECT_EQ(end, "");
      continue;
    }
    // The back cover: the job's device setup again (its tray among it),
    // then the cover's tray and the sheet.
    const size_t setupAgain = end.find("%%BeginFeature: *JobOffset False");
    const size_t tray = end.rfind(kTray2);
    EXPECT_NE(setupAgain, std::string::npos) << end;
    ASSERT_NE(tray, std::string::npos) << end;
    EXPECT_LT(setupAgain, tray);
    EXPECT_LT(end.find(kTray1), tray) << end;
    EXPECT_EQ(end.substr(tray + std::strlen(kTray2)), c.end + "%% Add Back cover page operator _QUV-PS_End_\n");
  }
}

// A form stored in the device is called up at the end of each page set-up
// that the overlay choice names (here: the first page only; with two pages
// a sheet, each sheet's first page); booklets and a job without a form name
// take none.
TEST_F(SampleModel, PrinterOverlayOnTheChosenPages) {
  g_pModelTable->nOverlayDlgType = 0;
  const std::string overlay = "*PrinterOverlay";
  auto pages = [&](void (*fill)(OEMDEV*), int count) {
    Device d(fill);
    std::vector<bool> called;
    for (int page = 1; page <= count; ++page) {
      d.p()->nDocPages = d.p()->nPageCounter = d.p()->nAlignedPages = DWORD(page);
      d.p()->nNupGroups = DWORD((page - 1) / PagesPerSheet(d.p()->nNupCode) + 1);
      called.push_back(Inject(d, PSINJECT_ENDPAGESETUP).find(overlay) != std::string::npos);
    }
    return called;
  };
  auto form = [](OEMDEV* s) {
    s->bOverlay = 1, s->nOverlay = 3;
    std::memcpy(s->szOvlFname_PS, u"FORM1", 12);
  };
  EXPECT_EQ(pages(form, 3), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(pages([](OEMDEV* s) { s->bOverlay = 1, s->nOverlay = 4, std::memcpy(s->szOvlFname_PS, u"F", 4); }, 4),
            (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(pages([](OEMDEV* s) { s->bOverlay = 1, s->nOverlay = 2, s->nDuplex = 3, std::memcpy(s->szOvlFname_PS, u"F", 4); }, 2),
            (std::vector<bool>{false, false}));
  EXPECT_EQ(pages([](OEMDEV* s) { s->bOverlay = 1, s->nOverlay = 2; }, 2), (std::vector<bool>{false, false}));
  g_pModelTable->nOverlayDlgType = 1;
  EXPECT_EQ(pages(form, 1), (std::vector<bool>{false}));
}

// After the host resets the device context within a job, the first page
// set-up sets the device up again when the reset changed page settings, and
// not when it changed nothing.
TEST_F(SampleModel, ResetThatChangedSettingsSetsTheDeviceUpAgain) {
  for (const int scale : {100, 50}) {
    SCOPED_TRACE(scale);
    Device before([](OEMDEV* s) { s->nScale = 100; });
    Device after([](OEMDEV* s) { s->nScale = 100; });
    after.s()->nScale = INT16(scale);
    before.p()->bDocStarted = 1;
    before.p()->nDocPages = before.p()->nPageCounter = 1;
    ResetOemPdev(&before.dev, &after.dev);
    after.p()->nDocPages = after.p()->nPageCounter = 2;
    const std::string page = Inject(after, PSINJECT_BEGINPAGESETUP);
    EXPECT_EQ(page.find("%%BeginFeature: *JobOffset") != std::string::npos, scale != 100) << page;
    EXPECT_EQ(after.p()->bResetPending, 0u);
    EXPECT_EQ(Inject(after, PSINJECT_BEGINPAGESETUP).find("%%BeginFeature"), std::string::npos);
  }
}

}  // namespace
