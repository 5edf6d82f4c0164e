#include "settings/sheet_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "dproc.h"
#include "model/default_settings.h"
#include "plat/kernel.h"
#include "settings/user_key.h"
#include "store/temp_store.h"

namespace {

using namespace sheet;

template <typename T>
void Put(std::vector<BYTE>& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof(T));
}

// A host's page: a PROPSHEETPAGEW whose lParam names the block.
struct Page {
  PROPSHEETPAGEW psp{};
  explicit Page(void* block) {
    psp.dwSize = sizeof(psp);
    psp.lParam = reinterpret_cast<LPARAM>(block);
  }
  void* get() { return &psp; }
};

// The three host layouts, filled with distinct values so that every
// accessor shows which field it read.
struct Sheets : ::testing::Test {
  OEMUIPSPARAM uips{};
  OEMCUIPPARAM cuip{};
  DEVMODEW publicDm{};
  OEMDEV docSettings{};
  std::vector<BYTE> doc = std::vector<BYTE>(kDocBlockBytes);
  std::vector<BYTE> prn = std::vector<BYTE>(kPrnBlockBytes);
  std::vector<BYTE> fax = std::vector<BYTE>(kFallbackBlockBytes);
  std::vector<BYTE> faxDevmode = std::vector<BYTE>(kFaxDevmodeDevOptions + sizeof(DevOptionArea));
  HANDLE docPrinter = reinterpret_cast<HANDLE>(0x1111);
  HANDLE prnPrinter = reinterpret_cast<HANDLE>(0x2222);
  HANDLE faxPrinter = reinterpret_cast<HANDLE>(0x3333);

  void SetUp() override {
    doc[0] = 1, doc[1] = 1;
    uips.hPrinter = docPrinter;
    uips.pOEMDM = &docSettings;
    uips.dwFlags = DM_ADVANCED;
    cuip.pPublicDM = &publicDm;
    Put(doc, kDocOemUipsParam, &uips);
    Put(doc, kDocOemCuipParam, &cuip);
    Put<INT32>(doc, kDocHostMode, 5);
    Put<INT32>(doc, kDocSnapshot, 1);
    prn[0] = 1, prn[1] = 2;
    Put(prn, kPrnPrinter, prnPrinter);
    Put(prn, kPrnDocBlock, doc.data());
    Put<INT32>(prn, kPrnHostMode, 6);
    Put(fax, 0, INT16(256));
    Put(fax, kFaxPrinter, faxPrinter);
    Put<INT32>(fax, kFaxChangeAllowed, 1);
    Put<INT32>(fax, kFaxSheetMode, 3);
    Put(fax, kFaxDevmode, faxDevmode.data());
    Put<INT32>(fax, kFaxHostMode, 7);
  }
};

TEST_F(Sheets, AccessorsOfTheThreeLayouts) {
  Page d(doc.data()), p(prn.data()), f(fax.data());
  BYTE* D = doc.data();
  BYTE* P = prn.data();
  BYTE* F = fax.data();
  BYTE* FD = faxDevmode.data();
  EXPECT_EQ(GetSheetKind(d.get()), SheetKind::PsDocument);
  EXPECT_EQ(GetSheetKind(p.get()), SheetKind::PsPrinter);
  EXPECT_EQ(GetSheetKind(f.get()), SheetKind::Fax);
  struct Row {
    const char* what;
    const void* doc;
    const void* prn;
    const void* fax;
    const void* (*get)(void*);
  } rows[] = {
      {"settings", &docSettings, P + kPrnSettings, FD + kFaxDevmodeSettings,
       [](void* c) -> const void* { return GetSheetDocSettings(c); }},
      {"printer", docPrinter, prnPrinter, faxPrinter, [](void* c) -> const void* { return GetSheetPrinterHandle(c); }},
      {"public devmode", &publicDm, &publicDm, FD, [](void* c) -> const void* { return GetSheetPublicDevmode(c); }},
      {"ui state", D + kDocUiState, P + kPrnUiState, F + kFaxUiState,
       [](void* c) -> const void* { return GetSheetUiState(c); }},
      {"saved", D + kDocSaved, D + kDocSaved, F + kFaxSaved,
       [](void* c) -> const void* { return GetSheetSavedDocSettings(c); }},
      {"device options", D + kDocDevOptions, P + kPrnDevOptions, FD + kFaxDevmodeDevOptions,
       [](void* c) -> const void* { return GetSheetDevOptions(c); }},
      {"tray media", D + kDocTrayMedia, D + kDocTrayMedia, F + kFaxTrayMedia,
       [](void* c) -> const void* { return GetSheetTrayMediaState(c); }},
      {"preview", D + kDocPreview, P + kPrnPreview, F + kFaxPreview,
       [](void* c) -> const void* { return GetSheetPreviewDocSettings(c); }},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.get(d.get()), r.doc) << r.what;
    EXPECT_EQ(r.get(p.get()), r.prn) << r.what;
    EXPECT_EQ(r.get(f.get()), r.fax) << r.what;
  }
  EXPECT_EQ(GetSheetHostMode(d.get()), 5);
  EXPECT_EQ(GetSheetHostMode(p.get()), 6);
  EXPECT_EQ(GetSheetHostMode(f.get()), 7);
  EXPECT_EQ(GetSheetHostFlags(p.get()), DWORD(DM_ADVANCED));  // from the document block
  EXPECT_EQ(GetSheetHostFlags(f.get()), 0u);
  EXPECT_TRUE(IsSheetPreviewSnapshot(d.get()));
  EXPECT_FALSE(IsSheetPreviewSnapshot(p.get()));
}

TEST_F(Sheets, NoneResults) {
  std::vector<BYTE> unknown(kDocBlockBytes);
  unknown[0] = 1, unknown[1] = 3;
  std::vector<BYTE> orphan = prn;
  Put<BYTE*>(orphan, kPrnDocBlock, nullptr);
  Page u(unknown.data()), o(orphan.data()), n(nullptr);
  for (void* c : {static_cast<void*>(nullptr), u.get(), n.get()}) {
    EXPECT_EQ(GetSheetDocSettings(c), nullptr);
    EXPECT_EQ(GetSheetPrinterHandle(c), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetSheetUiState(c), nullptr);
    EXPECT_EQ(GetSheetDefaultDocSettings(c), nullptr);
    EXPECT_FALSE(IsSheetChangeAllowed(c));
    EXPECT_EQ(GetSheetHostMode(c), 0);
  }
  // A printer block without its document block answers only from itself.
  EXPECT_EQ(GetSheetSavedDocSettings(o.get()), nullptr);
  EXPECT_EQ(GetSheetPublicDevmode(o.get()), nullptr);
  EXPECT_EQ(GetSheetHostFlags(o.get()), 0u);
  EXPECT_EQ(GetSheetPrinterHandle(o.get()), prnPrinter);
  EXPECT_NE(GetSheetUiState(o.get()), nullptr);
  // A fax block without a DEVMODE.
  Put<BYTE*>(fax, kFaxDevmode, nullptr);
  Page f(fax.data());
  EXPECT_EQ(GetSheetDocSettings(f.get()), nullptr);
  EXPECT_EQ(GetSheetDevOptions(f.get()), nullptr);
  EXPECT_EQ(GetSheetPublicDevmode(f.get()), nullptr);
}

TEST_F(Sheets, PermissionAndPerDocument) {
  Page d(doc.data()), p(prn.data()), f(fax.data());
  struct Case {
    DWORD flags;
    BOOL change, printerChange, perDocument;
  } cases[] = {
      {0, 1, 1, 1},
      {DM_NOPERMISSION, 0, 1, 1},
      {DPS_NOPERMISSION, 1, 0, 1},
      {DM_USER_DEFAULT, 1, 1, 0},
      {DM_USER_DEFAULT | DM_ADVANCED, 1, 1, 1},
  };
  for (const Case& c : cases) {
    uips.dwFlags = c.flags;
    for (void* page : {d.get(), p.get()}) {
      EXPECT_EQ(IsSheetChangeAllowed(page), c.change) << c.flags;
      EXPECT_EQ(IsPrinterSheetChangeAllowed(page), c.printerChange) << c.flags;
      EXPECT_EQ(IsSheetPerDocument(page), c.perDocument) << c.flags;
    }
  }
  for (INT32 mode : {0, 1, 2, 3}) {
    Put<INT32>(fax, kFaxSheetMode, mode);
    EXPECT_EQ(IsSheetPerDocument(f.get()), mode < 2) << mode;
  }
  EXPECT_TRUE(IsSheetChangeAllowed(f.get()));
  Put<INT32>(fax, kFaxChangeAllowed, 0);
  EXPECT_FALSE(IsPrinterSheetChangeAllowed(f.get()));
}

TEST_F(Sheets, PreviewSnapshot) {
  Page d(doc.data());
  docSettings.nCopies = 12;
  SetSheetPreviewSnapshot(d.get(), TRUE);
  OEMDEV* shot = GetSheetPreviewDocSettings(d.get());
  EXPECT_EQ(shot->nCopies, 12);
  docSettings.nCopies = 3;
  SetSheetPreviewSnapshot(d.get(), FALSE);
  EXPECT_FALSE(IsSheetPreviewSnapshot(d.get()));
  EXPECT_EQ(shot->nCopies, 12);  // clearing the flag leaves the bytes
}

TEST_F(Sheets, FallbackContext) {
  void* page = GetDlgUserData(nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(GetSheetKind(page), SheetKind::Fax);
  EXPECT_EQ(GetSheetDocSettings(page), nullptr);
  EXPECT_EQ(GetSheetDevOptions(page), nullptr);
  EXPECT_EQ(GetSheetPrinterHandle(page), nullptr);
  EXPECT_EQ(GetSheetHostMode(page), 0);
  EXPECT_FALSE(IsSheetChangeAllowed(page));
  BYTE* ui = GetSheetUiState(page);
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui, GetSheetBlock(page) + kFaxUiState);
  EXPECT_NE(GetSheetTrayMediaState(page), nullptr);
}

TEST_F(Sheets, PerPageListInUse) {
  Page d(doc.data());
  docSettings.CoverMFP.bUsePerPageSet = 1;
  docSettings.CoverMFP.nPerPageList = 2;
  EXPECT_FALSE(IsPerPageListUsed(d.get()));  // list not loaded
  std::vector<BYTE> rows(2 * kInterSheetRowBytes);
  InterSheetListBlock list{};
  list.nRows = 2;
  list.pRows = rows.data();
  Put(doc, kDocUiState + kUiInterSheetLists + 8 * 1, &list);
  EXPECT_FALSE(IsPerPageListUsed(d.get()));
  Put<INT32>(rows, kInterSheetRowBytes + 82, 1);
  EXPECT_TRUE(IsPerPageListUsed(d.get()));
  for (INT16 n : {INT16(0), INT16(11), INT16(-3)}) {
    docSettings.CoverMFP.nPerPageList = n;
    EXPECT_FALSE(IsPerPageListUsed(d.get())) << n;
  }
}

// Sheets over a real printer: stored defaults and the printer address.
struct SheetsOnPrinter : Sheets {
  plat::testing::TempStore store;
  HANDLE printer = nullptr;
  void SetUp() override {
    Sheets::SetUp();
    plat::settings::SetAdministrator(true);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    std::u16string driver = u"ORVENTA Sample Color PS", path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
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
    uips.hPrinter = printer;
    Put(fax, kFaxPrinter, printer);
    std::string dir = std::string(ZEMRA_PACKAGE_DIR) + "/";
    AttachLibrary(std::u16string(dir.begin(), dir.end()).c_str());
  }
  void TearDown() override {
    DetachLibrary();
    ClosePrinter(printer);
  }
};

TEST_F(SheetsOnPrinter, DefaultSettingsFromPrinterDataOrTheModel) {
  Page d(doc.data()), p(prn.data());
  OEMDEV* dest = GetSheetDefaultDocSettings(d.get());
  ASSERT_EQ(dest, reinterpret_cast<OEMDEV*>(doc.data() + kDocDefaults));
  EXPECT_EQ(std::memcmp(dest, &g_DefaultDocSettings, sizeof(OEMDEV)), 0);
  // The printer sheet fills its document block's record.
  EXPECT_EQ(GetSheetDefaultDocSettings(p.get()), dest);

  OEMDEV stored = g_DefaultDocSettings;
  stored.nCopies = 77;
  struct Case {
    const char* what;
    DWORD bytes;
    bool header;
    WORD want;
  } cases[] = {
      {"stored defaults", sizeof(OEMDEV), true, 77},
      {"one byte short", sizeof(OEMDEV) - 1, true, g_DefaultDocSettings.nCopies},
      {"right size, no record header", sizeof(OEMDEV), false, g_DefaultDocSettings.nCopies},
  };
  for (const Case& c : cases) {
    OEMDEV v = stored;
    if (!c.header) std::memset(&v, 0, 12);
    ASSERT_EQ(SetPrinterDataW(printer, u"DefaultOEMDEV", REG_BINARY, reinterpret_cast<const BYTE*>(&v), c.bytes),
              DWORD(ERROR_SUCCESS));
    EXPECT_EQ(GetSheetDefaultDocSettings(d.get())->nCopies, c.want) << c.what;
    EXPECT_EQ(ReadDefaultOemDev(printer, nullptr), c.want == 77) << c.what;
  }
}

TEST_F(SheetsOnPrinter, PrinterAddressByAddressMode) {
  Page d(doc.data());
  DevOptionArea* options = GetSheetDevOptions(d.get());
  const char* field = reinterpret_cast<const char*>(GetSheetUiState(d.get()) + kUiPrinterAddress);
  options->CustomAcquisition = 0;
  UpdateSheetPrinterAddress(nullptr, d.get());
  EXPECT_STREQ(field, "192.0.2.10");
  options->CustomAcquisition = 2;
  std::u16string manual(70, u'9');  // the whole field, without a terminator
  std::memcpy(options->IPAddress, manual.data(), sizeof(options->IPAddress));
  UpdateSheetPrinterAddress(nullptr, d.get());
  EXPECT_EQ(std::string(field), std::string(63, '9'));
  options->CustomAcquisition = 1;  // any other mode keeps the text
  UpdateSheetPrinterAddress(nullptr, d.get());
  EXPECT_EQ(std::string(field), std::string(63, '9'));
  // A printer whose port has no address clears the field.
  uips.hPrinter = nullptr;
  options->CustomAcquisition = 0;
  UpdateSheetPrinterAddress(nullptr, d.get());
  EXPECT_STREQ(field, "");
}

}  // namespace
