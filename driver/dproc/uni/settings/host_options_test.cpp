#include "settings/host_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "dproc.h"
#include "model/default_settings.h"
#include "model/device_options.h"
#include "plat/printoem.h"
#include "plat/prsht.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "settings/sheet_context.h"
#include "store/temp_store.h"

using namespace sheet;

namespace {

// The host's driver-UI services: records each update with the item's flags
// and selection as the host sees them.
struct UpdateCall {
  OPTITEM* item;
  DWORD flags;
  LONG sel;
  DWORD previous, mode;
  void* pci;
};
struct FakeDriverUi : IPrintOemDriverUI {
  std::vector<UpdateCall> calls;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID, PCSTR, PVOID, DWORD, PDWORD, PDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvUpgradeRegistrySetting(HANDLE, PCSTR, PCSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvUpdateUISetting(PVOID pci, PVOID item, DWORD previous, DWORD mode) override {
    auto* i = static_cast<OPTITEM*>(item);
    calls.push_back({i, i->Flags, i->Sel, previous, mode, pci});
    return S_OK;
  }
};

LPWSTR Number(WORD n) { return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(n)); }

// A PostScript document block with the host's parameter blocks, its item
// array, and a printer block whose back pointer names it.
struct HostSheet {
  std::vector<BYTE> doc = std::vector<BYTE>(kDocBlockBytes, 0);
  std::vector<BYTE> prn = std::vector<BYTE>(kPrnBlockBytes, 0);
  std::vector<OPTITEM> items;
  std::vector<std::vector<OPTPARAM>> params;
  std::vector<OPTTYPE> types;
  std::vector<std::u16string> names;
  OEMCUIPPARAM cuip{};
  OEMUIPSPARAM uips{};
  FakeDriverUi ui;
  OEMDEV settings{};
  DEVMODEW publicDm{};
  PROPSHEETPAGEW docPage{}, prnPage{};
  HostSheet() {
    items.reserve(32);
    types.reserve(32);
    params.reserve(32);
    names.reserve(32);
    doc[0] = doc[1] = 1;
    prn[0] = 1;
    prn[1] = 2;
    Put(doc, kDocOemCuipParam, &cuip);
    Put(doc, kDocDriverUi, static_cast<IPrintOemDriverUI*>(&ui));
    Put(doc, kDocOemUipsParam, &uips);
    Put(doc, 8, reinterpret_cast<void*>(0x5151));   // hComPropSheet
    Put(doc, 24, reinterpret_cast<void*>(0x6161));  // pfnComPropSheet
    Put(prn, kPrnDocBlock, doc.data());
    uips.poemuiobj = reinterpret_cast<POEMUIOBJ>(0x7171);
    uips.pOEMDM = &settings;
    cuip.pPublicDM = &publicDm;
    docPage.lParam = reinterpret_cast<LPARAM>(doc.data());
    prnPage.lParam = reinterpret_cast<LPARAM>(prn.data());
  }
  template <typename T>
  static void Put(std::vector<BYTE>& b, size_t at, T* p) {
    std::memcpy(b.data() + at, &p, sizeof(p));
  }
  // Adds an item named by a text (or a host number) with options.
  OPTITEM& Add(LPWSTR name, BYTE dmPubId, std::vector<LPWSTR> options = {}, BYTE level = 1) {
    params.emplace_back();
    for (LPWSTR o : options) {
      OPTPARAM p{};
      p.cbSize = sizeof(p);
      p.pData = o;
      params.back().push_back(p);
    }
    OPTTYPE t{};
    t.cbSize = sizeof(t);
    t.Count = WORD(options.size());
    t.pOptParam = params.back().data();
    types.push_back(t);
    OPTITEM i{};
    i.cbSize = sizeof(i);
    i.Level = level;
    i.Flags = OPTIF_HIDE;
    i.pName = name;
    i.DMPubID = dmPubId;
    i.pOptType = &types.back();
    items.push_back(i);
    cuip.pDrvOptItems = items.data();
    cuip.cDrvOptItems = DWORD(items.size());
    return items.back();
  }
  OPTITEM& AddNamed(const std::u16string& name, BYTE level = 2) {
    names.push_back(name);
    return Add(names.back().data(), 0, {}, level);
  }
};

TEST(HostOptions, SettersUpdateTheFirstMatchingItemAndHideItAgain) {
  HostSheet s;
  std::u16string letter = u"Letter", a4 = u"A4";
  s.Add(Number(400), DMPUB_ORIENTATION, {Number(64753), Number(64754)});
  OPTITEM& form = s.Add(Number(401), DMPUB_FORMNAME, {letter.data(), a4.data(), Number(1234)});
  s.Add(Number(402), DMPUB_FORMNAME);  // a second item with the same id is never reached
  OPTITEM& collate = s.Add(Number(403), DMPUB_COPIES_COLLATE);
  OPTITEM& nup = s.Add(Number(kHostItemNup), 0);

  SetDrvOptItemSel(&s.docPage, DMPUB_FORMNAME, 1);
  ASSERT_EQ(s.ui.calls.size(), 1u);
  EXPECT_EQ(s.ui.calls[0].item, &form);
  EXPECT_EQ(s.ui.calls[0].sel, 1);
  // Shown and marked changed while the host takes the value, hidden after.
  EXPECT_EQ(s.ui.calls[0].flags & (OPTIF_HIDE | OPTIF_CHANGED), DWORD(OPTIF_CHANGED));
  EXPECT_EQ(s.ui.calls[0].mode, DWORD(OEMCUIP_DOCPROP));
  EXPECT_EQ(s.ui.calls[0].previous, 0u);
  EXPECT_EQ(s.ui.calls[0].pci, reinterpret_cast<void*>(0x7171));
  EXPECT_EQ(form.Flags & OPTIF_HIDE, DWORD(OPTIF_HIDE));

  // Values: a text matches only a text (with case), a number only a number;
  // no match selects option 0.
  std::u16string a4Copy = u"A4", a4Lower = u"a4";
  struct {
    LPWSTR value;
    LONG sel;
  } cases[] = {{a4Copy.data(), 1}, {a4Lower.data(), 0}, {Number(1234), 2}, {Number(5), 0}};
  for (auto& c : cases) {
    form.Sel = 9;
    SetDrvOptItemSelByValue(&s.docPage, DMPUB_FORMNAME, c.value);
    EXPECT_EQ(form.Sel, c.sel);
  }
  SelectLastFormNameItem(&s.prnPage);  // a printer sheet works on its document block's items
  EXPECT_EQ(form.Sel, 2);
  SetDrvOptItemSelByUserData(&s.docPage, nullptr, 3);
  EXPECT_EQ(nup.Sel, 3);
  SetCollateCheckItem(&s.docPage, nullptr, TRUE);
  EXPECT_TRUE(collate.Flags & OPTIF_ECB_CHECKED);
  SetCollateCheckItem(&s.docPage, nullptr, FALSE);
  EXPECT_FALSE(collate.Flags & OPTIF_ECB_CHECKED);

  // Fax sheets and no context change nothing.
  const size_t before = s.ui.calls.size();
  std::vector<BYTE> fax(kFallbackBlockBytes, 0);
  PROPSHEETPAGEW faxPage{};
  faxPage.lParam = reinterpret_cast<LPARAM>(fax.data());
  SetDrvOptItemSel(&faxPage, DMPUB_FORMNAME, 0);
  SetDrvOptItemSel(nullptr, DMPUB_FORMNAME, 0);
  ApplySheetChanges(&faxPage, nullptr);
  EXPECT_EQ(s.ui.calls.size(), before);
}

// The installable-option texts come from the kit's image and string
// library; the device options from a table of the test.
class HostDeviceOptions : public ::testing::Test {
 protected:
  std::vector<FeatureOption> values[4];
  std::vector<DeviceOptionEntry> table;
  DeviceOptionEntry* savedTable = nullptr;
  HMODULE savedRes = nullptr;
  HMODULE res = nullptr;
  static FeatureOption Value(const char* key) {
    FeatureOption o{};
    o.cbSize = sizeof(o);
    std::strncpy(o.szKey, key, 31);
    return o;
  }
  void SetUp() override {
    values[0] = {Value("Mem256"), Value("Mem512"), Value("Mem1024"), Value("")};
    values[1] = {Value("DisOpInTray1"), Value("EnaOpInTray1"), Value("")};
    values[2] = {Value("DisOpDuplex"), Value("enaOpDuplex"), Value("")};
    values[3] = {Value("None"), Value("Installed"), Value("")};
    const char* keys[] = {"OpMemory", "OpInTray1", "OpDuplex", "OpHDD"};
    for (int i = 0; i < 4; ++i) {
      DeviceOptionEntry e{};
      e.cbSize = sizeof(e);
      std::strncpy(e.szKey, keys[i], 31);
      e.nIndex = i;
      e.pValues = values[i].data();
      table.push_back(e);
    }
    table.push_back(DeviceOptionEntry{});
    savedTable = g_pDeviceOptionTable;
    g_pDeviceOptionTable = table.data();
    savedRes = g_hImgResInst;
    res = LoadLibraryW(plat::Utf8ToUtf16(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAA_R.DLL").c_str());
    ASSERT_NE(res, nullptr);
    g_hImgResInst = res;
  }
  void TearDown() override {
    g_pDeviceOptionTable = savedTable;
    g_hImgResInst = savedRes;
    if (res) FreeLibrary(res);
  }
};

TEST_F(HostDeviceOptions, InstallableItemsFollowTheDeviceOptionArea) {
  HostSheet s;
  OPTITEM& memory = s.AddNamed(u"InstalledMemory");
  OPTITEM& psMemory = s.Add(Number(kHostItemPsMemory), 0, {}, 2);
  OPTITEM& tray = s.AddNamed(u"PaperCassette1X");  // the start of the name binds it
  OPTITEM& duplex = s.AddNamed(u"OptionalDuplexer");
  OPTITEM& hdd = s.AddNamed(u"HardDisk");
  OPTITEM& level1 = s.AddNamed(u"OptionalDuplexer", 1);
  OPTITEM& numbered = s.Add(Number(9004), 0, {}, 2);  // a text number is never matched
  OPTITEM& card = s.AddNamed(u"MemoryCard1");          // no such device option here
  DevOptionArea area{};
  area.DevOptionSel[0] = 2;
  area.DevOptionSel[1] = 1;
  area.DevOptionSel[2] = 1;
  area.DevOptionSel[3] = 1;
  for (OPTITEM* i : {&memory, &psMemory, &tray, &duplex, &hdd, &level1, &numbered, &card}) i->Sel = -7;
  UpdateHostDevOptionItems(&s.prnPage, &area);
  EXPECT_EQ(memory.Sel, 2);
  EXPECT_EQ(psMemory.Sel, 12582);
  EXPECT_EQ(tray.Sel, 1);
  EXPECT_EQ(duplex.Sel, 1);  // "ena" counts without regard to case
  EXPECT_EQ(hdd.Sel, 0);     // "Installed" does not start with "Ena"
  for (OPTITEM* i : {&level1, &numbered, &card}) EXPECT_EQ(i->Sel, -7);
  for (const UpdateCall& c : s.ui.calls) EXPECT_EQ(c.mode, DWORD(OEMCUIP_PRNPROP));

  struct {
    INT32 index;
    LONG kb;
  } memories[] = {{0, 11534}, {1, 12582}, {8, 12582}, {9, 0}};
  for (auto& m : memories) {
    area.DevOptionSel[0] = m.index;
    UpdateHostDevOptionItems(&s.docPage, &area);
    EXPECT_EQ(psMemory.Sel, m.kb) << m.index;
  }
}

TEST(HostOptions, ApplyHandsThePluginItsRecord) {
  static CPSUICBPARAM seen;
  static SheetApplyRecord record;
  static int called;
  called = 0;
  HostSheet s;
  s.cuip.OEMCUIPCallback = [](PCPSUICBPARAM cb, OEMCUIPPARAM*) -> LONG {
    ++called;
    seen = *cb;
    record = *reinterpret_cast<SheetApplyRecord*>(cb->UserData);
    return 1;
  };
  ApplySheetChanges(&s.docPage, nullptr);
  ASSERT_EQ(called, 1);
  EXPECT_EQ(seen.Reason, CPSUICB_REASON_APPLYNOW);
  EXPECT_EQ(record.hComPropSheet, reinterpret_cast<HANDLE>(0x5151));
  EXPECT_EQ(record.pfnComPropSheet, reinterpret_cast<void*>(0x6161));
  EXPECT_EQ(record.pOemUipsParam, &s.uips);
  EXPECT_EQ(record.pDevOptions, nullptr);
  ApplySheetChanges(&s.prnPage, nullptr);
  ASSERT_EQ(called, 2);
  EXPECT_EQ(reinterpret_cast<BYTE*>(record.pDevOptions), s.prn.data() + kPrnDevOptions);
  EXPECT_EQ(record.pHostRecord, s.prn.data() + kPrnHostRecord);
}

// Poster and booklet checks over a real printer, raw-only or not.
class LayoutChecks : public ::testing::Test {
 protected:
  plat::testing::TempStore store;
  HANDLE printer = nullptr;
  HostSheet s;
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str());
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    std::u16string driver = u"Sample Color PS", path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
    di.pName = driver.data();
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string name = u"Office", port = u"IP_192.0.2.10";
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer, nullptr);
    s.uips.hPrinter = printer;
  }
  void TearDown() override {
    DetachLibrary();
    ClosePrinter(printer);
    plat::settings::ResetAll();
  }
  void SetRawOnly(bool raw) {
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(GetPrinterW(printer, 2, buf.data(), needed, &needed));
    auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    pi->Attributes = raw ? (pi->Attributes | PRINTER_ATTRIBUTE_RAW_ONLY) : (pi->Attributes & ~PRINTER_ATTRIBUTE_RAW_ONLY);
    ASSERT_TRUE(SetPrinterW(printer, 2, buf.data(), 0));
  }
};

TEST_F(LayoutChecks, PosterAndBookletFollowTheHostSwitchAndRawOnly) {
  ASSERT_NE(g_pModelTable, nullptr);
  OPTITEM& sw = s.Add(Number(kHostItemLayoutSwitch), 0);
  struct {
    DWORD major, minor;
    LONG switchSel;
    bool raw, poster, bookletDriver;
    bool posterReset, bookletReset;
  } cases[] = {
      {10, 0, 0, false, true, true, false, false},  // allowed
      {10, 0, 1, false, true, true, true, true},    // the host forbids layouts
      {4, 0, 1, false, true, true, false, false},   // NT 4 has no such switch
      {4, 0, 1, true, true, true, true, true},      // raw-only printer
      {10, 0, 0, false, false, true, true, false},  // the model has no posters
      {10, 0, 1, true, true, false, true, false},   // booklets by the device stay
  };
  const INT32 savedPoster = g_pModelTable->bPoster, savedBooklet = g_pModelTable->bBookletByDriver;
  for (auto& c : cases) {
    plat::settings::SetOsVersion(c.major, c.minor, 0);
    sw.Sel = c.switchSel;
    SetRawOnly(c.raw);
    g_pModelTable->bPoster = c.poster;
    g_pModelTable->bBookletByDriver = c.bookletDriver;
    s.settings.nNup = 8;
    s.settings.nDuplex = 3;
    s.publicDm.dmDuplex = 2;
    EXPECT_EQ(IsHostLayoutAllowed(s.doc.data()), c.switchSel != 1);
    EXPECT_EQ(IsPrinterRawOnly(printer), c.raw);
    EXPECT_EQ(ResetUnsupportedPoster(s.doc.data()), c.posterReset) << c.major << c.switchSel << c.raw << c.poster;
    EXPECT_EQ(s.settings.nNup, c.posterReset ? g_DefaultDocSettings.nNup : 8);
    EXPECT_EQ(ResetUnsupportedBooklet(s.doc.data()), c.bookletReset) << c.major << c.switchSel << c.raw;
    EXPECT_EQ(s.settings.nDuplex, c.bookletReset ? g_DefaultDocSettings.nDuplex : 3);
    if (c.bookletReset && g_DefaultDocSettings.nDuplex == 1) {
      EXPECT_EQ(s.publicDm.dmDuplex, DMDUP_SIMPLEX);
    }
  }
  g_pModelTable->bPoster = savedPoster;
  g_pModelTable->bBookletByDriver = savedBooklet;
  // A poster value that the model allows and a non-poster value stay.
  s.settings.nNup = 4;
  SetRawOnly(true);
  EXPECT_FALSE(ResetUnsupportedPoster(s.doc.data()));
  EXPECT_EQ(s.settings.nNup, 4);
  // Without an item array the host allows layouts.
  s.cuip.pDrvOptItems = nullptr;
  EXPECT_TRUE(IsHostLayoutAllowed(s.doc.data()));
  EXPECT_FALSE(IsPrinterRawOnly(nullptr));
}

TEST_F(LayoutChecks, FreeMemIsWrittenPerMemoryItem) {
  s.Add(Number(kHostItemPsMemory), 0).Sel = 12582;
  WriteFreeMemPrinterData(&s.docPage);
  DWORD type = 0, value = 0, needed = 0;
  ASSERT_EQ(GetPrinterDataW(printer, u"FreeMem", &type, reinterpret_cast<LPBYTE>(&value), 4, &needed), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(value, 12582u);
}

}  // namespace
