#include "settings/settings_summary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "constraints/constraints.h"
#include "dproc.h"
#include "model/default_settings.h"
#include "model/option_lists.h"
#include "plat/compstui.h"
#include "plat/printoem.h"
#include "plat/prsht.h"
#include "plat/resource.h"
#include "plat/settings.h"
#include "settings/dialog_helpers.h"
#include "settings/host_options.h"
#include "settings/paper_geometry.h"
#include "settings/sheet_context.h"
#include "settings/sheet_geometry.h"

namespace {

// The host's driver-UI services: each update is recorded with the item.
struct FakeDriverUi : IPrintOemDriverUI {
  std::vector<const OPTITEM*> updated;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID, PCSTR, PVOID, DWORD, PDWORD, PDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvUpgradeRegistrySetting(HANDLE, PCSTR, PCSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvUpdateUISetting(PVOID, PVOID item, DWORD, DWORD) override {
    updated.push_back(static_cast<const OPTITEM*>(item));
    return S_OK;
  }
};

template <typename T>
void Put(std::vector<BYTE>& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof(T));
}

template <typename R, size_t N>
R Entry(const char* key, INT32 value, const char16_t (&name)[N]) {
  R r{};
  r.cbSize = sizeof(R);
  std::strncpy(r.szKey, key, sizeof r.szKey - 1);
  r.nValue = value;
  static_assert(N <= sizeof(r.szName) / sizeof(WCHAR));
  std::memcpy(r.szName, name, sizeof(name));
  return r;
}

LPWSTR Number(WORD n) { return MAKEINTRESOURCEW(n); }

// A PostScript document sheet with the host's item array (options named as
// the host names them), a public DEVMODE, the sheet's paper list, and a
// copy of the sample model table with lists of the test.
class SettingsSummary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }
  static INT_PTR CALLBACK NoProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

  std::vector<BYTE> doc = std::vector<BYTE>(sheet::kDocBlockBytes, 0);
  OEMCUIPPARAM cuip{};
  OEMUIPSPARAM uips{};
  FakeDriverUi ui;
  OEMDEV s{};
  DEVMODEW dm{};
  PROPSHEETPAGEW psp{};
  ModelTable mt{};
  ModelTable* savedModel = nullptr;

  std::u16string texts[12] = {u"A4", u"Letter", u"My form", u"Custom size", u"Plain paper", u"Transparency",
                              u"Auto Select", u"Tray 1", u"None", u"DuplexNoTumble", u"DuplexTumble", u""};
  std::vector<std::vector<OPTPARAM>> params;
  std::vector<OPTTYPE> types;
  std::vector<OPTITEM> items;
  std::vector<SheetPaperEntry> papers;
  std::vector<TextOption240> mediaTypes;
  std::vector<InTrayOption> trays;

  enum Item { kOrientation, kForm, kMedia, kSource, kCopies, kNup, kNt4Nup, kDuplex, kIcmMethod, kIcmIntent, kTrueType,
              kQuality, kItems };

  void SetUp() override {
    doc[0] = doc[1] = 1;
    Put(doc, sheet::kDocOemCuipParam, &cuip);
    Put(doc, sheet::kDocDriverUi, static_cast<IPrintOemDriverUI*>(&ui));
    Put(doc, sheet::kDocOemUipsParam, &uips);
    uips.pOEMDM = &s;
    cuip.pPublicDM = &dm;
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(doc.data());
    s = g_DefaultDocSettings;

    auto T = [&](int i) { return texts[i].data(); };
    const struct {
      WORD name;
      BYTE dmPubId;
      std::vector<LPWSTR> options;
    } host[kItems] = {
        {500, DMPUB_ORIENTATION, {Number(kHostTextPortrait), Number(kHostTextLandscape)}},
        {501, DMPUB_FORMNAME, {T(0), T(1), T(2), T(3)}},
        {502, DMPUB_MEDIATYPE, {T(4), T(5)}},
        {503, DMPUB_DEFSOURCE, {T(6), T(7)}},
        {504, DMPUB_COPIES_COLLATE, {}},
        // One page per sheet last, so that it differs from "no match".
        {505, DMPUB_NUP, {Number(64866), Number(64867), Number(64868), Number(64869), Number(64870), Number(kHostTextOneUp)}},
        {kHostItemNup, 0, {}},
        // An empty option shows when the item is asked for an empty text.
        {506, DMPUB_DUPLEX, {T(8), T(9), T(10), T(11)}},
        {507, DMPUB_ICMMETHOD, {}},
        {508, DMPUB_ICMINTENT, {}},
        {509, DMPUB_TTOPTION, {}},
        {510, DMPUB_PRINTQUALITY, {}},
    };
    params.reserve(kItems);
    types.reserve(kItems);
    for (const auto& h : host) {
      params.emplace_back();
      for (LPWSTR o : h.options) {
        OPTPARAM p{};
        p.cbSize = sizeof p;
        p.pData = o;
        params.back().push_back(p);
      }
      OPTTYPE t{};
      t.cbSize = sizeof t;
      t.Count = WORD(h.options.size());
      t.pOptParam = params.back().data();
      types.push_back(t);
      OPTITEM i{};
      i.cbSize = sizeof i;
      i.Flags = OPTIF_HIDE;
      i.pName = Number(h.name);
      i.DMPubID = h.dmPubId;
      i.pOptType = &types.back();
      i.Sel = -99;  // untouched
      items.push_back(i);
    }
    cuip.pDrvOptItems = items.data();
    cuip.cDrvOptItems = DWORD(items.size());

    papers = {Entry<SheetPaperEntry>("A4", 9, u"A4"), Entry<SheetPaperEntry>("Letter", 1, u"Letter"),
              Entry<SheetPaperEntry>("Form1", 0x1001, u"My form"), SheetPaperEntry{}};
    BYTE* uiState = GetSheetUiState(&psp);
    const SheetPaperEntry* list = papers.data();
    const INT32 count = INT32(papers.size() - 1);
    std::memcpy(uiState + sheet::kUiInPaperList, &list, sizeof list);
    std::memcpy(uiState + sheet::kUiInPaperList + sizeof list, &count, sizeof count);

    savedModel = g_pModelTable;
    mt = *g_pModelTable;
    mediaTypes = {Entry<TextOption240>("Plain", 257, u"Plain paper"), Entry<TextOption240>("OHP", 260, u"Transparency"),
                  TextOption240{}};
    trays = {Entry<InTrayOption>("InTrayAuto", 7, u"Auto Select"), Entry<InTrayOption>("InTray1", 1, u"Tray 1"),
             InTrayOption{}};
    mt.pMediaTypeList = mediaTypes.data();
    mt.pInTrayList = trays.data();
    mt.b4Bind = 0;
    g_pModelTable = &mt;
  }
  void TearDown() override {
    g_pModelTable = savedModel;
    plat::settings::ResetAll();
  }
  OPTITEM& At(Item i) { return items[size_t(i)]; }
  void Untouch() {
    for (OPTITEM& i : items) i.Sel = -99;
    ui.updated.clear();
  }
  HWND CreatePage(PROPSHEETPAGEW* page) {
    alignas(4) WORD tmpl[16] = {};
    DLGTEMPLATE head{};
    head.style = WS_POPUP;
    head.cx = 300, head.cy = 200;
    std::memcpy(tmpl, &head, sizeof head);
    HWND dlg = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl), nullptr, NoProc, 0);
    SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(page));
    return dlg;
  }
};

TEST_F(SettingsSummary, HostItemsAndPublicFieldsFollowTheSettings) {
  struct {
    INT16 paper;
    BYTE orientation;
    INT16 media, source;
    WORD copies;
    BYTE collate, intent, ttFont, resolution;
    LONG form, orient, mediaSel, sourceSel, intentSel, ttSel;
  } cases[] = {
      {1, 1, 257, 7, 1, 0, 2, 0, 3, 1, 0, 0, 0, 1, 0},
      {0x1001, 2, 260, 1, 5, 1, 4, 1, 5, 2, 1, 1, 1, 3, 1},
      {256, 2, 260, 1, 2, 0, 1, 2, 0, 3, 1, 1, 1, 0, 1},  // the user size is the last form
      // A paper, media type or source without an entry leaves its item alone.
      {77, 1, 999, 99, 1, 0, 2, 0, 1, -99, 0, -99, -99, 1, 0},
  };
  for (const auto& c : cases) {
    Untouch();
    s.nPaperSize = c.paper;
    s.nOrientation = c.orientation;
    s.nMediaType = c.media;
    s.nDefaultSource = c.source;
    s.nCopies = c.copies;
    s.bCollate = c.collate;
    s.ColorICM.nIntent = c.intent;
    s.nTTFont = c.ttFont;
    s.byResolution = c.resolution;
    dm = {};
    RefreshSettingsSummary(nullptr, &psp);
    EXPECT_EQ(At(kForm).Sel, c.form) << c.paper;
    EXPECT_EQ(At(kOrientation).Sel, c.orient);
    EXPECT_EQ(At(kMedia).Sel, c.mediaSel);
    EXPECT_EQ(At(kSource).Sel, c.sourceSel);
    EXPECT_EQ(At(kCopies).Sel, c.copies);
    EXPECT_EQ((At(kCopies).Flags & OPTIF_ECB_CHECKED) != 0, c.collate != 0);
    EXPECT_EQ(At(kIcmMethod).Sel, 0);
    EXPECT_EQ(At(kIcmIntent).Sel, c.intentSel);
    EXPECT_EQ(At(kTrueType).Sel, c.ttSel);
    EXPECT_EQ(At(kQuality).Sel, c.resolution);
    EXPECT_EQ(dm.dmPaperSize, c.paper);
    EXPECT_EQ(dm.dmOrientation, c.orientation);
    EXPECT_EQ(dm.dmMediaType, DWORD(c.media));
    EXPECT_EQ(dm.dmDefaultSource, c.source);
    // The items are handed to the host and hidden again.
    for (const OPTITEM& i : items) EXPECT_TRUE(i.Flags & OPTIF_HIDE);
  }
}

TEST_F(SettingsSummary, DuplexTextByBookletBindingAndEdge) {
  struct {
    BYTE duplex, musenToji, binding;
    INT32 bookletByDriver, adhesiveBind;
    bool publicDuplexField;
    LONG sel;        // 0 None, 1 DuplexNoTumble, 2 DuplexTumble, 3 the empty text
    SHORT dmDuplex;  // 7: left alone
  } cases[] = {
      {1, 0, kLongEdgeLeft, 1, 0, true, 0, 1},
      {2, 0, kLongEdgeLeft, 1, 0, true, 1, 2},
      {2, 0, kShortEdgeTop, 1, 0, true, 2, 3},
      {3, 0, kShortEdgeTop, 0, 0, true, 1, 2},  // booklet without the booklet switch
      {4, 0, kShortEdgeTop, 1, 0, true, 2, 2},  // booklet by the driver follows the edge
      {2, 1, kShortEdgeTop, 1, 1, true, 1, 2},  // adhesive binding
      {2, 1, kShortEdgeTop, 1, 0, true, 2, 2},  // bMusenToji without the binding switch
      {0, 0, kLongEdgeLeft, 1, 0, true, 3, 7},  // odd values: an empty text
      {9, 0, kLongEdgeLeft, 1, 0, true, 3, 7},
      {9, 1, kShortEdgeTop, 1, 1, true, 1, 2},
      {2, 0, kShortEdgeTop, 1, 0, false, 2, 7},  // a DEVMODE without the duplex field
  };
  for (const auto& c : cases) {
    Untouch();
    s.nDuplex = c.duplex;
    s.bMusenToji = c.musenToji;
    s.nBinding = c.binding;
    mt.bBookletByDriver = c.bookletByDriver;
    mt.bAdhesiveBind = c.adhesiveBind;
    dm = {};
    dm.dmFields = c.publicDuplexField ? DM_DUPLEX : 0;
    dm.dmDuplex = 7;
    RefreshSettingsSummary(nullptr, &psp);
    EXPECT_EQ(At(kDuplex).Sel, c.sel) << int(c.duplex) << " " << int(c.binding);
    EXPECT_EQ(dm.dmDuplex, c.dmDuplex) << int(c.duplex) << " " << int(c.binding);
  }
  // The sheet's Excel switch alone (the host is not Excel) leaves the item
  // to this library.
  const INT32 on = 1;
  std::memcpy(GetSheetUiState(&psp) + sheet::kUiExcelJobCtrl, &on, sizeof on);
  Untouch();
  s.nDuplex = 1;
  RefreshSettingsSummary(nullptr, &psp);
  EXPECT_FALSE(IsHostExcel());
  EXPECT_EQ(At(kDuplex).Sel, 0);
}

TEST_F(SettingsSummary, NupItemsAndTheItemOfWindowsNt4Hosts) {
  struct {
    DWORD osMajor;
    BYTE on, nup;
    LONG nupSel, nt4Sel;
  } cases[] = {
      {10, 0, 2, 5, -99},  // N-up off: one page per sheet
      {10, 1, 2, 1, -99},
      {10, 1, 5, 4, -99},
      {10, 1, 8, 5, -99},  // a poster has no host option: one page per sheet
      {4, 1, 3, 2, 3},
      {4, 1, 5, 4, 5},
      {4, 0, 3, 5, 0},
      {4, 1, 8, 5, 0},  // poster values give 0
      {4, 1, 9, 5, 0},
      {4, 1, 6, 5, 0},
  };
  for (const auto& c : cases) {
    plat::settings::SetOsVersion(c.osMajor, 0, 0);
    Untouch();
    s.bNup = c.on;
    s.nNup = c.nup;
    RefreshSettingsSummary(nullptr, &psp);
    EXPECT_EQ(At(kNup).Sel, c.nupSel) << c.osMajor << " " << int(c.on) << " " << int(c.nup);
    EXPECT_EQ(At(kNt4Nup).Sel, c.nt4Sel) << c.osMajor << " " << int(c.on) << " " << int(c.nup);
  }
}

TEST_F(SettingsSummary, InterleaveGoesOffForCopiesWithoutCollation) {
  struct {
    WORD copies;
    BYTE collate, ohp, ohpAfter;
  } cases[] = {{2, 0, 1, 0}, {9, 0, 1, 0}, {1, 0, 1, 1}, {2, 1, 1, 1}, {2, 0, 0, 0}};
  for (const auto& c : cases) {
    s.nCopies = c.copies;
    s.bCollate = c.collate;
    s.bOHP = c.ohp;
    CheckOhpInterleaveCopies(nullptr, &psp);
    EXPECT_EQ(s.bOHP, c.ohpAfter) << c.copies << int(c.collate);
    s.bOHP = c.ohp;
    RefreshSettingsSummary(nullptr, &psp);
    EXPECT_EQ(s.bOHP, c.ohpAfter) << c.copies << int(c.collate);
  }
}

TEST_F(SettingsSummary, FaxSheetAndMissingContextAreLeftAlone) {
  std::vector<BYTE> fax(sheet::kFallbackBlockBytes, 0);
  std::vector<BYTE> faxDevmode(sheet::kFaxDevmodeSettings + sizeof(OEMDEV) + sizeof(DevOptionArea), 0);
  Put(fax, sheet::kFaxDevmode, faxDevmode.data());
  PROPSHEETPAGEW faxPage{};
  faxPage.lParam = reinterpret_cast<LPARAM>(fax.data());
  auto* faxDm = reinterpret_cast<DEVMODEW*>(faxDevmode.data());
  faxDm->dmFields = DM_DUPLEX;
  faxDm->dmDuplex = 3;
  faxDm->dmPaperSize = 1;
  OEMDEV* faxSettings = GetSheetDocSettings(&faxPage);
  ASSERT_EQ(reinterpret_cast<BYTE*>(faxSettings), faxDevmode.data() + sheet::kFaxDevmodeSettings);
  faxSettings->nCopies = 3;
  faxSettings->bOHP = 1;
  faxSettings->nDuplex = 1;
  faxSettings->nPaperSize = 9;
  const std::vector<BYTE> before = faxDevmode;

  RefreshSettingsSummary(nullptr, &faxPage);
  CheckOhpInterleaveCopies(nullptr, &faxPage);
  RefreshSettingsSummary(nullptr, nullptr);
  CheckOhpInterleaveCopies(nullptr, nullptr);
  EXPECT_EQ(faxDevmode, before);
  EXPECT_TRUE(ui.updated.empty());
}

// The constraint pass refreshes the host items on a document sheet; on a
// printer sheet (whose document block holds the same items) it does not.
TEST_F(SettingsSummary, ConstraintPassRefreshesOnlyDocumentSheets) {
  s.nOrientation = 2;
  s.nCopies = 4;
  HWND dlg = CreatePage(&psp);
  ASSERT_NE(dlg, nullptr);
  DoConstraints(0, dlg, nullptr, 0, -1);
  EXPECT_EQ(At(kOrientation).Sel, s.nOrientation == 1 ? 0 : 1);
  EXPECT_EQ(At(kCopies).Sel, LONG(s.nCopies));
  EXPECT_EQ(dm.dmOrientation, s.nOrientation);
  DestroyWindow(dlg);

  std::vector<BYTE> prn(sheet::kPrnBlockBytes, 0);
  prn[0] = 1;
  prn[1] = 2;
  Put(prn, sheet::kPrnDocBlock, doc.data());
  std::memcpy(prn.data() + sheet::kPrnSettings, &s, sizeof s);
  PROPSHEETPAGEW prnPage{};
  prnPage.dwSize = sizeof prnPage;
  prnPage.lParam = reinterpret_cast<LPARAM>(prn.data());
  Untouch();
  dm = {};
  dlg = CreatePage(&prnPage);
  ASSERT_NE(dlg, nullptr);
  DoConstraints(0, dlg, nullptr, 0, -1);
  for (const OPTITEM* i : ui.updated) EXPECT_EQ(i->DMPubID, 0) << "item " << i->DMPubID;
  EXPECT_EQ(At(kOrientation).Sel, -99);
  EXPECT_EQ(At(kCopies).Sel, -99);
  EXPECT_EQ(dm.dmOrientation, 0);
  DestroyWindow(dlg);
}

}  // namespace
