// The PostScript UI plug-in through its COM interface, as the host driver
// calls it: the class factory, GetInfo, the private DEVMODE and the events
// that need no sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "oemdev.h"
#include "plat/com.h"
#include "plat/compstui.h"
#include "plat/drvui.h"
#include "plat/kernel.h"
#include "plat/printoem.h"
#include "plat/prsht.h"
#include "plat/registry.h"
#include "plat/security.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "store/temp_store.h"
#include "mxdc_adjuster.h"
#include "print_ticket_provider.h"

namespace {

// Joins the file name to ZEMRA_PACKAGE_DIR, which the build must define as a narrow string
// literal, and converts the result to UTF-16 because LoadLibraryW takes wide paths.
std::u16string Package(const char* file) {
  return plat::Utf8ToUtf16(std::string(ZEMRA_PACKAGE_DIR) + "/" + file);
}

// These ids are spelled out here rather than taken from the plug-in's headers, so the factory
// tests fail with CLASS_E_CLASSNOTAVAILABLE if the library stops answering exactly these values.
constexpr CLSID kProviderClass = {0x91723892, 0x45D2, 0x48E2, {0x9E, 0xC9, 0x56, 0x23, 0x79, 0xDA, 0xF9, 0x92}};
constexpr CLSID kAdjusterClass = {0x4E144300, 0x5B43, 0x4288, {0x93, 0x2A, 0x5E, 0x4D, 0xD6, 0xD8, 0x2B, 0xED}};
// Stands for an unknown interface in some calls and for an unknown class in another, so it must
// differ from every id the plug-in serves.
constexpr IID kOtherIid = {0x12345678, 0x1, 0x2, {0, 1, 2, 3, 4, 5, 6, 7}};

// Each test runs once per library named at the end of the file. The fixture loads that library
// afresh, obtains the class factory and then one UI object through its exports, so the tests go
// through the same entry points as a host.
class OemUiTest : public ::testing::TestWithParam<const char*> {
 protected:
  // The steps depend on each other: library, exports, factory, object. A failed ASSERT skips the
  // test body, but TearDown still runs and may find any of the later members null.
  void SetUp() override {
    module_ = LoadLibraryW(Package(GetParam()).c_str());
    ASSERT_NE(module_, nullptr);
    getClass_ = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module_, "DllGetClassObject"));
    canUnload_ = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module_, "DllCanUnloadNow"));
    ASSERT_TRUE(getClass_ && canUnload_);
    ASSERT_EQ(getClass_(CLSID_OEMUI, IID_IClassFactory, reinterpret_cast<void**>(&factory_)), S_OK);
    ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IPrintOemUI2, reinterpret_cast<void**>(&ui_)), S_OK);
  }
  // The order is the reverse of SetUp. The code behind both Release calls lives in the library, so
  // freeing the library first would make them jump into unmapped memory.
  void TearDown() override {
    if (ui_) ui_->Release();
    if (factory_) factory_->Release();
    if (module_) FreeLibrary(module_);
  }
  // A printer of a driver named DRIVER, opened with all access.
  HANDLE AddPrinter(const std::u16string& name, const std::u16string& driver) {
    // The print structures take writable string pointers, hence the local copies. They have to
    // live until AddPrinterW returns, as di and pi only point at them.
    std::u16string d = driver;
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = d.data();
    EXPECT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    std::u16string n = name, port = u"IP_127.0.0.1";
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = n.data();
    pi.pDriverName = d.data();
    pi.pPortName = port.data();
    // The handle passes to the caller, who closes it with ClosePrinter. A failure is only recorded
    // by EXPECT, so the calling test goes on with a null handle.
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    EXPECT_NE(h, nullptr);
    return h;
  }
  // Asks the plug-in for a fresh private record through OEMDM_DEFAULT. With a null printer the
  // record does not depend on a printer's name or driver, which other tests use as their baseline;
  // the two input records stay null.
  std::vector<BYTE> Defaults(HANDLE printer, DEVMODEW* publicOut = nullptr) {
    std::vector<BYTE> rec(kOemDevSize);
    OEMDMPARAM p{};
    p.cbSize = sizeof p;
    p.hPrinter = printer;
    p.pPublicDMOut = publicOut;
    p.pOEMDMOut = rec.data();
    p.cbBufSize = DWORD(rec.size());
    EXPECT_EQ(ui_->DevMode(OEMDM_DEFAULT, &p), S_OK);
    return rec;
  }

  // The kit letter is the sixth character of the library name: index 5 of ZEMRAA_C.DLL is A and of
  // ZEMRAW_C.DLL is W. A library added to the suite must keep its letter there.
  static char Kit() { return GetParam()[5]; }

  // As a member it is built before SetUp and destroyed after TearDown, so it is in place while the
  // library attaches, runs and detaches. Printers added by a test go no further than that test's
  // store.
  plat::testing::TempStore store_;
  HMODULE module_ = nullptr;
  LPFNGETCLASSOBJECT getClass_ = nullptr;
  LPFNCANUNLOADNOW canUnload_ = nullptr;
  // This pointer and ui_ own one reference each, given back in TearDown. A test that takes further
  // references has to release them itself.
  IClassFactory* factory_ = nullptr;
  IPrintOemUI2* ui_ = nullptr;
};

TEST_P(OemUiTest, ClassFactoryAnswersItsKitsClasses) {
  // The Vista kit's factory also serves the print-ticket provider and the
  // imageable-area adjuster; the XP kit has no XPS path.
  const HRESULT xpsClass = Kit() == 'W' ? S_OK : CLASS_E_CLASSNOTAVAILABLE;
  struct Case {
    const char* name;
    CLSID clsid;
    IID iid;
    HRESULT want;
  } cases[] = {
      {"ui class, factory", CLSID_OEMUI, IID_IClassFactory, S_OK},
      {"ui class, unknown", CLSID_OEMUI, IID_IUnknown, S_OK},
      {"ui class, other interface", CLSID_OEMUI, kOtherIid, E_NOINTERFACE},
      {"provider class", kProviderClass, IID_IClassFactory, xpsClass},
      {"adjuster class", kAdjusterClass, IID_IClassFactory, xpsClass},
      {"other class", kOtherIid, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const auto& c : cases) {
    // Starting from a non-null value shows that a refused call really clears the output pointer.
    // With a null start, a call that left it untouched would pass as well.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClass_(c.clsid, c.iid, &obj), c.want) << c.name;
    // A granted object comes with a reference of its own. IUnknown is enough to release it,
    // whichever class and interface the row asked for.
    if (SUCCEEDED(c.want)) static_cast<IUnknown*>(obj)->Release();
    else EXPECT_EQ(obj, nullptr) << c.name;
  }
}

TEST_P(OemUiTest, OneFactoryPicksTheObjectByInterface) {
  if (Kit() != 'W') GTEST_SKIP() << "the XP kit serves the UI plug-in only";
  // Whichever of the three classes gave the factory, the interface decides:
  // the UI plug-in first, then the provider, then the adjuster.
  for (const CLSID& clsid : {CLSID_OEMUI, kProviderClass, kAdjusterClass}) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClass_(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IPrintOemUI2* ui = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPrintOemUI2, reinterpret_cast<void**>(&ui)), S_OK);
    ui->Release();
    zemra::ptprov::IPrintTicketProvider* provider = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, zemra::ptprov::IID_IPrintTicketProvider,
                                      reinterpret_cast<void**>(&provider)),
              S_OK);
    // The string belongs to the caller, so it is freed here. The call itself shows that the object
    // behind the pointer really works as a provider, not just that some pointer came back.
    BSTR uri = nullptr;
    EXPECT_EQ(provider->QueryDeviceDefaultNamespace(&uri), S_OK);
    if (uri) SysFreeString(uri);
    provider->Release();
    zemra::ptprov::IImageableAreaAdjuster* adjuster = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, zemra::ptprov::IID_IImageableAreaAdjuster,
                                      reinterpret_cast<void**>(&adjuster)),
              S_OK);
    DWORD dpi = 0;
    // With null inputs the adjuster answers E_INVALIDARG. That is enough to show that its own
    // method was reached, without having to build print tickets.
    EXPECT_EQ(adjuster->AdjustDPI(nullptr, 0, nullptr, 0, nullptr, &dpi), E_INVALIDARG);
    adjuster->Release();
    // Set to non-null again, so that the null check below proves that CreateInstance clears the
    // pointer when no object offers the interface.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, kOtherIid, &obj), E_NOINTERFACE);
    EXPECT_EQ(obj, nullptr);
    factory->Release();
  }
}

TEST_P(OemUiTest, CreateInstanceRefusesAggregationAndOtherInterfaces) {
  void* obj = reinterpret_cast<void*>(1);
  // The interface asked for is one the factory grants elsewhere, so the outer object is the sole
  // reason for the refusal. Any non-null outer pointer would do; ui_ is simply at hand.
  EXPECT_EQ(factory_->CreateInstance(reinterpret_cast<IUnknown*>(ui_), IID_IPrintOemUI2, &obj), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory_->CreateInstance(nullptr, kOtherIid, &obj), E_NOINTERFACE);
  EXPECT_EQ(obj, nullptr);
  // The three interfaces share one pointer, so a host may compare or release through whichever it
  // holds. Each successful query adds a reference to ui_, and the Release in the loop takes it
  // back, leaving the fixture's own.
  for (const IID& iid : {IID_IPrintOemUI, IID_IPrintOemUI2, IID_IUnknown}) {
    ASSERT_EQ(ui_->QueryInterface(iid, &obj), S_OK);
    EXPECT_EQ(obj, static_cast<void*>(ui_));
    ui_->Release();
  }
}

// The XP kit's library answers the parent driver's child information with
// 0; the Vista kit's has no such entry.
TEST_P(OemUiTest, ChildInfoEntryOfTheXpKit) {
  // The entry is called without arguments since just its return value matters here. GetProcAddress
  // gives null for a name that is not exported, which is the expected result for the Vista kit.
  const auto entry = reinterpret_cast<INT (*)()>(GetProcAddress(module_, "SetChildInfo"));
  if (std::string(GetParam()) == "ZEMRAW_C.DLL") {
    EXPECT_EQ(entry, nullptr);
    return;
  }
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(), 0);
}

TEST_P(OemUiTest, LockServerKeepsTheLibraryLoaded) {
  // The answer is S_OK although the fixture holds a factory and a UI object: these two do not keep
  // the library loaded, a server lock does. Locks are counted, so each TRUE needs its FALSE.
  EXPECT_EQ(canUnload_(), S_OK);
  factory_->LockServer(TRUE);
  EXPECT_EQ(canUnload_(), S_FALSE);
  factory_->LockServer(FALSE);
  EXPECT_EQ(canUnload_(), S_OK);
}

TEST_P(OemUiTest, GetInfoAnswers) {
  // The column needed is the byte count expected back, and 99 means that the call must leave it
  // alone. The publisher query writes 0, while the rows ending in ERROR_INVALID_PARAMETER write
  // nothing. error is compared for failing rows and value for successful ones.
  struct Case {
    const char* name;
    DWORD mode, size;
    HRESULT want;
    DWORD needed, error, value;
  } cases[] = {
      {"signature", OEMGI_GETSIGNATURE, 4, S_OK, 4, 0, 0x584C5053},
      {"signature, short buffer", OEMGI_GETSIGNATURE, 3, E_FAIL, 4, ERROR_INSUFFICIENT_BUFFER, 0},
      {"version", OEMGI_GETVERSION, 4, S_OK, 4, 0, 1},
      {"helper interfaces", OEMGI_GETREQUESTEDHELPERINTERFACES, 8, S_OK, 4, 0, 1},
      {"publisher", OEMGI_GETPUBLISHERINFO, 8, E_FAIL, 0, ERROR_NOT_SUPPORTED, 0},
      {"interface version", OEMGI_GETINTERFACEVERSION, 4, E_FAIL, 99, ERROR_INVALID_PARAMETER, 0},
      {"unknown mode", 9, 4, E_FAIL, 99, ERROR_INVALID_PARAMETER, 0},
  };
  for (const auto& c : cases) {
    // Two DWORDs cover the largest size in the table, 8 bytes. needed starts at 99, a value no
    // answer uses, so that an untouched count can be told from a written one.
    DWORD buf[2] = {}, needed = 99;
    // Cleared for each row, since a code left by the row before could otherwise satisfy the check
    // of this one.
    SetLastError(0);
    EXPECT_EQ(ui_->GetInfo(c.mode, buf, c.size, &needed), c.want) << c.name;
    EXPECT_EQ(needed, c.needed) << c.name;
    if (FAILED(c.want)) EXPECT_EQ(GetLastError(), c.error) << c.name;
    else EXPECT_EQ(buf[0], c.value) << c.name;
  }
  // With neither a buffer nor a place for the count, the call must fail with a parameter error
  // instead of writing through null.
  EXPECT_EQ(ui_->GetInfo(OEMGI_GETSIGNATURE, nullptr, 4, nullptr), E_FAIL);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_P(OemUiTest, UnimplementedSlotsAndColourProfile) {
  EXPECT_EQ(ui_->DevQueryPrintEx(nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(ui_->FontInstallerDlgProc(nullptr, 0, 0, 0), E_NOTIMPL);
  EXPECT_EQ(ui_->UpdateExternalFonts(nullptr, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(ui_->QueryJobAttributes(nullptr, nullptr, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(ui_->HideStandardUI(0), E_NOTIMPL);
  char16_t name[16] = {};
  // The size is in bytes, not characters. 28 is accepted and 27 is not; the refused call sets
  // ERROR_INSUFFICIENT_BUFFER and writes 28 back, so a caller can ask again with the right size.
  ULONG size = 28, flags = 0;
  EXPECT_EQ(ui_->QueryColorProfile(nullptr, nullptr, nullptr, nullptr, 0, name, &size, &flags), S_OK);
  EXPECT_EQ(std::u16string(name), Kit() == 'A' ? u"ZEMRAA__.ICM" : u"ZEMRAW__.ICM");
  EXPECT_EQ(flags, ULONG(QCP_PROFILEDISK));
  size = 27;
  EXPECT_EQ(ui_->QueryColorProfile(nullptr, nullptr, nullptr, nullptr, 0, name, &size, &flags), E_FAIL);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 28u);
  // size is 28 again after the refused call, so the query mode 1 is what makes this one fail, not
  // the buffer.
  EXPECT_EQ(ui_->QueryColorProfile(nullptr, nullptr, nullptr, nullptr, 1, name, &size, &flags), E_FAIL);
  EXPECT_EQ(ui_->DriverEvent(DRIVER_EVENT_INITIALIZE, 3, nullptr, 0), E_NOTIMPL);
}

TEST_P(OemUiTest, DevModeSizeAndBadCalls) {
  OEMDMPARAM p{};
  p.cbSize = sizeof p;
  EXPECT_EQ(ui_->DevMode(OEMDM_SIZE, &p), S_OK);
  // The number is written out on purpose instead of using kOemDevSize: the record's size is part
  // of the stored format, so a changed field layout must fail here.
  EXPECT_EQ(p.cbBufSize, 7544u);
  EXPECT_EQ(ui_->DevMode(OEMDM_SIZE, nullptr), E_FAIL);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // 5 is not a mode the plug-in handles, so it fails even though the parameter block itself is
  // good.
  EXPECT_EQ(ui_->DevMode(5, &p), E_FAIL);
  EXPECT_EQ(ui_->DevMode(OEMDM_DEFAULT, &p), E_FAIL);  // no output record
  EXPECT_EQ(ui_->DevMode(OEMDM_MERGE, &p), S_OK);      // nothing to merge into
}

TEST_P(OemUiTest, DefaultsAreAValidRecordAndLeaveTheInputAlone) {
  HANDLE h = AddPrinter(u"Office", u"ORVENTA Sample Color PS");
  DEVMODEW in{}, out{};
  in.dmSize = out.dmSize = sizeof(DEVMODEW);
  // A mark in the input: a plug-in that wrote its default paper into the wrong DEVMODE would
  // overwrite the 77.
  in.dmPaperSize = 77;
  std::vector<BYTE> rec(kOemDevSize);
  // The fields are given by position: the public input and output come before the private ones.
  // The private input is null, as defaults are not built from an earlier record.
  OEMDMPARAM p{sizeof p, nullptr, h, nullptr, &in, &out, nullptr, rec.data(), DWORD(rec.size())};
  ASSERT_EQ(ui_->DevMode(OEMDM_DEFAULT, &p), S_OK);
  const auto* s = reinterpret_cast<const OEMDEV*>(rec.data());
  EXPECT_EQ(s->dwSize, 7544);
  EXPECT_EQ(s->dwSignature, oemdev::kSignature);
  EXPECT_EQ(s->dwChecksum, ComputeSettingsChecksum(s));
  // The public fields that follow the defaults go to the output DEVMODE;
  // the caller's input is not written.
  EXPECT_EQ(out.dmPaperSize, s->nPaperSize);
  EXPECT_EQ(in.dmPaperSize, 77);
  EXPECT_EQ(out.dmICMMethod, 1u);
  // The host application's name is in the record.
  WCHAR app[16] = {};
  // 30 bytes are 15 characters, so the sixteenth element of app stays zero and ends the string
  // even when the field is full. The expected name is that of this test program without its
  // extension and has to follow a renaming of it.
  std::memcpy(app, rec.data() + 7498, 30);
  EXPECT_EQ(std::u16string(app), u"oem_ui_test");
  ClosePrinter(h);
}

TEST_P(OemUiTest, MonoDriverGetsMonochromeStamps) {
  struct Case {
    const char* name;
    const char16_t* driver;
    bool mono;
  } cases[] = {{"Mono suffix", u"Sample Mono", true}, {"lower-case suffix", u"Sample mono", false}};
  // Gives each row its own printer name, P0 and P1, since both printers live in the same store.
  int i = 0;
  for (const auto& c : cases) {
    HANDLE h = AddPrinter(u"P" + std::u16string(1, char16_t(u'0' + i++)), c.driver);
    std::vector<BYTE> rec = Defaults(h);
    const auto* s = reinterpret_cast<const OEMDEV*>(rec.data());
    // Defaults without a printer show the model's own colour mode, where 1 is monochrome. On a
    // monochrome model both rows must give 1, so the driver name makes a difference on a colour
    // model only.
    const bool colourModel = reinterpret_cast<const OEMDEV*>(Defaults(nullptr).data())->nColorMode != 1;
    // The suffix is matched with its case: on a colour model, Sample Mono gets colour mode 1 and
    // overlay colour 2, while Sample mono keeps the model's mode.
    if (c.mono || !colourModel) {
      EXPECT_EQ(s->nColorMode, 1) << c.name;
      EXPECT_EQ(s->DevOvlInfo.DevOvlSurface.nDevOvlColor, 2) << c.name;
    } else {
      EXPECT_EQ(s->nColorMode, reinterpret_cast<const OEMDEV*>(Defaults(nullptr).data())->nColorMode) << c.name;
    }
    ClosePrinter(h);
  }
}

TEST_P(OemUiTest, MergeReplacesAnUntrustedRecordByTheDefaults) {
  const std::vector<BYTE> defaults = Defaults(nullptr);
  // Each spoil function breaks one thing in a record that is otherwise valid. Apart from the
  // checksum row they compute the checksum again after the change, so that the changed field alone
  // can be the reason for the rejection.
  struct Case {
    const char* name;
    void (*spoil)(OEMDEV*);
    bool kept;
  } cases[] = {
      {"valid", [](OEMDEV*) {}, true},
      {"wrong checksum", [](OEMDEV* s) { s->dwChecksum += 1; }, false},
      {"version 2", [](OEMDEV* s) { s->dwVersion = 2; s->dwChecksum = ComputeSettingsChecksum(s); }, false},
      {"other model", [](OEMDEV* s) { s->szModelId[0] ^= 0x20; s->dwChecksum = ComputeSettingsChecksum(s); }, false},
      {"size copy", [](OEMDEV* s) { s->dwSize2 = 7000; s->dwChecksum = ComputeSettingsChecksum(s); }, false},
  };
  for (const auto& c : cases) {
    std::vector<BYTE> in = defaults, out(kOemDevSize);
    auto* s = reinterpret_cast<OEMDEV*>(in.data());
    // 7 marks the caller's record: if it comes out, the record was kept, otherwise the default
    // count appears. The checksum is renewed here because a record with a stale one would be
    // replaced even in the valid row.
    s->nCopies = 7;
    s->dwChecksum = ComputeSettingsChecksum(s);
    c.spoil(s);
    OEMDMPARAM p{sizeof p, nullptr, nullptr, nullptr, nullptr, nullptr, in.data(), out.data(), DWORD(out.size())};
    // A replaced record is still a success for the caller. The rejection shows in the output
    // alone, which must carry a correct checksum in both cases.
    EXPECT_EQ(ui_->DevMode(OEMDM_MERGE, &p), S_OK) << c.name;
    const auto* o = reinterpret_cast<const OEMDEV*>(out.data());
    EXPECT_EQ(o->nCopies, c.kept ? 7 : reinterpret_cast<const OEMDEV*>(defaults.data())->nCopies) << c.name;
    EXPECT_EQ(o->dwChecksum, ComputeSettingsChecksum(o)) << c.name;
  }
}

TEST_P(OemUiTest, MergeTakesPublicCopiesSourceAndOrientation) {
  const std::vector<BYTE> defaults = Defaults(nullptr);
  // Negative wanted values are not literal: -1 stands for the model's maximum, checked only as
  // more than 1, and -2 for the orientation of the defaults. Thus 0 copies become 1, 32000 are cut
  // to the maximum, source 15 falls back to 7 and orientation 3 is ignored.
  struct Case {
    const char* name;
    short copies, source, orientation;
    int wantCopies, wantSource, wantOrientation;
  } cases[] = {
      {"zero copies", 0, 7, 2, 1, 7, 2},
      {"too many copies", 32000, 258, 1, -1, 258, 1},
      {"unknown source", 3, 15, 3, 3, 7, -2},
  };
  for (const auto& c : cases) {
    std::vector<BYTE> in = defaults, out(kOemDevSize);
    DEVMODEW pin{}, pout{};
    pin.dmSize = pout.dmSize = sizeof(DEVMODEW);
    // In a DEVMODE only the fields flagged here count as set, so the three under test must all be
    // named.
    pin.dmFields = DM_COPIES | DM_DEFAULTSOURCE | DM_ORIENTATION;
    pin.dmCopies = c.copies;
    pin.dmDefaultSource = c.source;
    pin.dmOrientation = c.orientation;
    pin.dmDriverExtra = 0;
    // A public DEVMODE without this driver's private part: the record is
    // taken from the defaults and the public fields merged into it.
    OEMDMPARAM p{sizeof p, nullptr, nullptr, nullptr, &pin, &pout, in.data(), out.data(), DWORD(out.size())};
    ASSERT_EQ(ui_->DevMode(OEMDM_CONVERT, &p), S_OK) << c.name;
    const auto* o = reinterpret_cast<const OEMDEV*>(out.data());
    if (c.wantCopies > 0) EXPECT_EQ(o->nCopies, c.wantCopies) << c.name;
    else EXPECT_GT(o->nCopies, 1) << c.name;  // the model's maximum
    // The corrected value goes to both outputs. If the public DEVMODE kept the 32000 while the
    // record held the maximum, the two would disagree about the same job.
    EXPECT_EQ(pout.dmCopies, short(o->nCopies)) << c.name;
    EXPECT_EQ(o->nDefaultSource, c.wantSource) << c.name;
    EXPECT_EQ(pout.dmDefaultSource, c.wantSource) << c.name;
    if (c.wantOrientation > 0) EXPECT_EQ(o->nOrientation, c.wantOrientation) << c.name;
    else EXPECT_EQ(o->nOrientation, reinterpret_cast<const OEMDEV*>(defaults.data())->nOrientation) << c.name;
    EXPECT_EQ(o->dwChecksum, ComputeSettingsChecksum(o)) << c.name;
  }
}

TEST_P(OemUiTest, DeviceCapabilitiesFromTheModel) {
  HANDLE h = AddPrinter(u"Office", u"ORVENTA Sample Color PS");
  std::vector<BYTE> rec = Defaults(h);
  auto* s = reinterpret_cast<OEMDEV*>(rec.data());
  DWORD result = 0;
  // The next to last argument is the value the host already has. The result 0x21F contains its
  // bits 0x0F and 0x210 besides.
  EXPECT_EQ(ui_->DeviceCapabilities(nullptr, h, nullptr, 1, nullptr, nullptr, s, 0x0F, &result), S_OK);
  EXPECT_EQ(result, 0x21Fu);
  EXPECT_EQ(ui_->DeviceCapabilities(nullptr, h, nullptr, 22, nullptr, nullptr, s, 0, &result), S_OK);
  EXPECT_EQ(result, 1u);
  // Papers: the count, then the ids with a buffer of that size.
  ASSERT_EQ(ui_->DeviceCapabilities(nullptr, h, nullptr, 2, nullptr, nullptr, s, 0, &result), S_OK);
  ASSERT_GT(result, 0u);
  // One element more than the count is reserved and filled with 0xFFFF, so that a write past the
  // end changes a value that can be checked instead of damaging the heap.
  std::vector<WORD> ids(result + 1, 0xFFFF);
  DWORD again = 0;
  ASSERT_EQ(ui_->DeviceCapabilities(nullptr, h, nullptr, 2, ids.data(), nullptr, s, 0, &again), S_OK);
  EXPECT_EQ(again, result);
  EXPECT_EQ(ids[result], 0xFFFF);  // nothing written past the count
  // Resolutions: distinct pairs.
  ASSERT_EQ(ui_->DeviceCapabilities(nullptr, h, nullptr, 13, nullptr, nullptr, s, 0, &result), S_OK);
  // Each resolution takes two numbers, horizontal and vertical, so the buffer holds twice the
  // count. A pair such as 600 by 600 may appear once, while 600 by 1200 beside it is a different
  // pair.
  std::vector<INT32> pairs(2 * result);
  ASSERT_EQ(ui_->DeviceCapabilities(nullptr, h, nullptr, 13, pairs.data(), nullptr, s, 0, &again), S_OK);
  for (DWORD i = 0; i < result; ++i)
    for (DWORD j = i + 1; j < result; ++j)
      EXPECT_FALSE(pairs[2 * i] == pairs[2 * j] && pairs[2 * i + 1] == pairs[2 * j + 1]);
  EXPECT_EQ(ui_->DeviceCapabilities(nullptr, h, nullptr, 99, nullptr, nullptr, s, 0, &result), E_NOTIMPL);
  ClosePrinter(h);
}

// User forms follow the model's papers. A form wider than the printable
// width of the installed machine (216 mm for the sample model's first
// machine, which a printer without stored device options has) is left as a
// zero entry unless its imageable area starts at its left edge and ends
// before its right one.
TEST_P(OemUiTest, FormsWiderThanThePrintableWidthAreLeftOut) {
  HANDLE h = AddPrinter(u"Office", u"ORVENTA Sample Color PS");
  std::vector<BYTE> rec = Defaults(h);
  auto* s = reinterpret_cast<OEMDEV*>(rec.data());
  // With a limit of 216 mm, 200 and 216 are listed whatever their margins. Of the three 250 mm
  // forms, the one from 5 to 245 does not start at the edge and the one from 0 to 250 reaches the
  // right edge; only the one from 0 to 240 meets both conditions.
  struct Case {
    const char16_t* name;
    LONG width, length, left, right;  // thousandths of a millimetre
    bool listed;
  } cases[] = {
      {u"Narrow 200", 200000, 300000, 5000, 195000, true},
      {u"Exactly 216", 216000, 300000, 5000, 211000, true},
      {u"Wide 250", 250000, 350000, 5000, 245000, false},
      {u"Wide 250 from the edge", 250000, 350000, 0, 240000, true},
      {u"Wide 250 edge to edge", 250000, 350000, 0, 250000, false},
  };
  for (const auto& c : cases) {
    FORM_INFO_1W f{};
    f.Flags = FORM_USER;
    f.pName = const_cast<LPWSTR>(c.name);
    f.Size = {c.width, c.length};
    f.ImageableArea = {c.left, 0, c.right, c.length};
    ASSERT_TRUE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&f))) << plat::Utf16ToUtf8(c.name);
  }
  DWORD count = 0, again = 0;
  ASSERT_EQ(ui_->DeviceCapabilities(nullptr, h, nullptr, 16, nullptr, nullptr, s, 0, &count), S_OK);
  // Each name has a slot of 64 characters. The question marks, like the -1 in sizes below, show
  // that the slot of an omitted form is really cleared and not just skipped.
  std::vector<WCHAR> names(64 * count, u'?');
  ASSERT_EQ(ui_->DeviceCapabilities(nullptr, h, nullptr, 16, names.data(), nullptr, s, 0, &again), S_OK);
  ASSERT_EQ(again, count);
  std::vector<INT32> sizes(2 * count, -1);
  ASSERT_EQ(ui_->DeviceCapabilities(nullptr, h, nullptr, 3, sizes.data(), nullptr, s, 0, &again), S_OK);
  // The forms are counted in any case; each keeps its slot, listed or zero.
  ASSERT_GE(count, std::size(cases));
  // The forms take the last slots, in the order they were added. With 30 entries in all, the five
  // forms would be in slots 25 to 29.
  const DWORD first = count - DWORD(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::u16string name(names.data() + 64 * (first + i));
    EXPECT_EQ(name, c.listed ? std::u16string(c.name) : std::u16string()) << plat::Utf16ToUtf8(c.name);
    // Sizes are in tenths of a millimetre and forms in thousandths, so the width is divided by 100
    // with rounding: 216000 gives 2160. Each slot has width and length; the width is the one
    // compared.
    EXPECT_EQ(sizes[2 * (first + i)], c.listed ? (c.width + 50) / 100 : 0) << plat::Utf16ToUtf8(c.name);
  }
  ClosePrinter(h);
}

TEST_P(OemUiTest, PrinterEventsInitialiseThePrinter) {
  HANDLE h = AddPrinter(u"Office", u"ORVENTA Sample Color PS");
  std::u16string name = u"Office";
  // Deleting needs no work but is answered with S_OK, whereas an unknown event and a printer that
  // cannot be found both give E_NOTIMPL.
  EXPECT_EQ(ui_->PrinterEvent(name.data(), PRINTER_EVENT_DELETE, 0, 0), S_OK);
  EXPECT_EQ(ui_->PrinterEvent(name.data(), 9, 0, 0), E_NOTIMPL);
  std::u16string missing = u"Nobody";
  EXPECT_EQ(ui_->PrinterEvent(missing.data(), PRINTER_EVENT_INITIALIZE, 0, 0), E_NOTIMPL);
  // An ASSERT, because all the values read below are written by this event.
  ASSERT_EQ(ui_->PrinterEvent(name.data(), PRINTER_EVENT_INITIALIZE, 0, 0), S_OK);
  auto dword = [&](LPCWSTR value) {
    // v starts at 77 because two of the expected values are 0: a value that was never read would
    // otherwise look right.
    DWORD type = 0, got = 0, v = 77;
    EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(value), &type, reinterpret_cast<BYTE*>(&v), 4, &got),
              DWORD(ERROR_SUCCESS))
        << plat::Utf16ToUtf8(value);
    return v;
  };
  EXPECT_EQ(dword(u"InitializeData"), 1u);
  EXPECT_EQ(dword(u"HF_PsCompatible"), 0u);
  EXPECT_EQ(dword(u"HF_ImageMode"), 0u);
  DWORD type = 0, got = 0;
  BYTE option[976];
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"DevOption"), &type, option, sizeof option, &got),
            DWORD(ERROR_SUCCESS));
  // 976 bytes is the full size of the device options record, so a partly written one would show
  // here.
  EXPECT_EQ(got, 976u);
  WCHAR text[32] = {};
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"SPLUserModePrinterDriver"), &type, reinterpret_cast<BYTE*>(text),
                            sizeof text, &got),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(std::u16string(text), u"ZEMRA8_Y.dll");
  DWORD needed = 0;
  // The first call has no buffer and is expected to fail; it is there to learn the size, which
  // includes the strings that the structure points to.
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> pi(needed);
  ASSERT_TRUE(GetPrinterW(h, 2, pi.data(), needed, &needed));
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(pi.data())->pPrintProcessor),
            Kit() == 'A' ? u"ZEMRAA_P" : u"ZEMRAW_P");
  ClosePrinter(h);
}

// A cache refresh runs in the client's context: the plug-in opens the
// printer in the spooler's own and gives the client's context back on every
// path. Only the systems of that time send it to the driver.
TEST_P(OemUiTest, CacheRefreshTakesTheSpoolersContextAndGivesTheClientsBack) {
  HANDLE h = AddPrinter(u"Office", u"ORVENTA Sample Color PS");
  // Its destructor runs on every way out, including the early return of a failed ASSERT. Without
  // it the tests after this one could run as the client or under a simulated system version.
  struct Reset {
    ~Reset() {
      RevertToSelf();
      plat::settings::ResetAll();
    }
  } reset;
  const std::u16string clientSid = u"S-1-5-21-7-7-7-1107";
  HANDLE client = plat::security::CreateUserToken(clientSid, u"client");
  ASSERT_NE(client, nullptr);
  // The system version and the printer decide together: versions 5.0 and 5.1 with a known printer
  // succeed, while an unknown printer or version 10.0 gives E_NOTIMPL. The client's context must
  // be back after all four.
  struct Case {
    const char* name;
    DWORD major, minor;
    const char16_t* printer;
    HRESULT want;
  } cases[] = {
      {"Windows XP", 5, 1, u"Office", S_OK},
      {"Windows 2000", 5, 0, u"Office", S_OK},
      {"Windows XP, no such printer", 5, 1, u"Nobody", E_NOTIMPL},
      {"Windows 10", 10, 0, u"Office", E_NOTIMPL},
  };
  for (const auto& c : cases) {
    plat::settings::SetOsVersion(c.major, c.minor, 2600);
    ASSERT_TRUE(ImpersonateLoggedOnUser(client)) << c.name;
    std::u16string name = c.printer;
    EXPECT_EQ(ui_->PrinterEvent(name.data(), PRINTER_EVENT_CACHE_REFRESH, 0, 0), c.want) << c.name;
    // Still the client afterwards.
    HANDLE token = nullptr;
    // This fails when the thread has no token, so a plug-in that reverted and did not restore the
    // client is caught here. The SID comparison below catches one that left a different user in
    // place.
    ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token)) << c.name;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size)) << c.name;
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) << c.name;
    EXPECT_EQ(std::u16string(text), clientSid) << c.name;
    LocalFree(text);
    CloseHandle(token);
    // Each row starts again from the process's own context, and so do the calls after the loop.
    RevertToSelf();
  }
  CloseHandle(client);
  ClosePrinter(h);
}

// What the pages' apply hands the call-backs (48 bytes): the sheet handle
// and function, and for the printer sheet its device options and its
// charge-and-host record.
#pragma pack(push, 1)
struct ApplyRecord {
  HANDLE sheet;
  void* reserved;
  void* uipsParam;
  void* sheetFunction;
  BYTE* devOptions;
  BYTE* hostRecord;
};
#pragma pack(pop)
// Six pointers of 8 bytes make 48, so this holds in a 64-bit build only.
static_assert(sizeof(ApplyRecord) == 48);

// RecordSheetCall gets no context pointer of its own, so the calls are collected in a global. Each
// row clears it before the callback runs, otherwise the calls of earlier rows would be compared
// too.
std::vector<std::vector<LONG_PTR>> g_sheetCalls;
LONG_PTR CALLBACK RecordSheetCall(HANDLE sheet, UINT function, LPARAM a, LPARAM b) {
  g_sheetCalls.push_back({LONG_PTR(sheet), LONG_PTR(function), a, b});
  return 1;
}

// Applying the printer sheet stores its device options and its host and
// charge number and tells the sheet to keep the result. The record's host
// field holds 34 bytes: a longer stored host that the sheet left alone is
// not cut to them.
TEST_P(OemUiTest, PrinterApplyStoresTheSheetsValuesWithoutCuttingLongerOnes) {
  HANDLE h = AddPrinter(u"Office", u"ORVENTA Sample Color PS");
  auto callback = reinterpret_cast<LONG(WINAPI*)(PCPSUICBPARAM, POEMCUIPPARAM)>(
      GetProcAddress(module_, "OEMPrinterUICallBack"));
  ASSERT_NE(callback, nullptr);
  const std::u16string longHost = u"printhost.example.internal";
  // The registry size counts bytes with the terminator, so 1234 is stored as 10 bytes. The ASSERT
  // leaves the lambda only, not the test.
  auto setText = [&](LPCWSTR name, const std::u16string& v) {
    ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(name), REG_SZ,
                              reinterpret_cast<BYTE*>(const_cast<char16_t*>(v.c_str())), DWORD((v.size() + 1) * 2)),
              DWORD(ERROR_SUCCESS));
  };
  // The last two bytes of the zeroed buffer are withheld from the call, so the string ends even if
  // the stored value has no terminator. A value that cannot be read comes back empty and fails the
  // comparison.
  auto text = [&](LPCWSTR name) {
    WCHAR buf[128] = {};
    DWORD type = 0, got = 0;
    GetPrinterDataW(h, const_cast<LPWSTR>(name), &type, reinterpret_cast<BYTE*>(buf), sizeof buf - 2, &got);
    return std::u16string(buf);
  };
  // In the first row the field holds the first 17 characters of the stored host, which is all that
  // fits, so the plug-in must see it as unchanged and keep the long one. The last row passes no
  // record, so neither of its texts may reach the printer.
  struct Case {
    const char* name;
    bool record;
    std::u16string hostField;
    const char* chargeField;
    std::u16string wantHost, wantCharge;
  } cases[] = {
      {"unchanged", true, longHost.substr(0, 17), "1234", longHost, u"1234"},
      {"changed", true, u"new-host", "98765", u"new-host", u"98765"},
      {"no record", false, u"other", "1", longHost, u"1234"},
  };
  for (const auto& c : cases) {
    setText(u"Host", longHost);
    setText(u"ChargeNumber", u"1234");
    // A 4-byte value is stored first, so the size read back tells the cases apart: 976 when the
    // callback stored the sheet's options, 4 when it left them alone.
    DWORD zero = 0;
    SetPrinterDataW(h, const_cast<LPWSTR>(u"DevOption"), REG_BINARY, reinterpret_cast<BYTE*>(&zero), 4);
    BYTE area[976] = {};
    area[692] = 3;  // marks the sheet's device options
    BYTE hostRecord[120] = {};
    // The host starts at byte 81 and takes at most 34 bytes, 17 UTF-16 characters; the charge
    // number follows at 81 + 34 = 115 with up to five 8-bit characters. A full field, such as
    // 98765, has no terminator, so the reader must go by the field's length.
    std::memcpy(hostRecord + 81, c.hostField.data(), std::min<size_t>(c.hostField.size() * 2, 34));
    std::memcpy(hostRecord + 115, c.chargeField, std::min<size_t>(std::strlen(c.chargeField), 5));
    ApplyRecord r{reinterpret_cast<HANDLE>(0x5150), nullptr, nullptr, reinterpret_cast<void*>(&RecordSheetCall), area,
                  hostRecord};
    CPSUICBPARAM cb{};
    cb.cbSize = sizeof cb;
    cb.Reason = CPSUICB_REASON_APPLYNOW;
    cb.UserData = c.record ? reinterpret_cast<ULONG_PTR>(&r) : 0;
    OEMCUIPPARAM cuip{};
    cuip.cbSize = sizeof cuip;
    cuip.hPrinter = h;
    g_sheetCalls.clear();
    EXPECT_EQ(callback(&cb, &cuip), CPSUICB_ACTION_NONE) << c.name;
    EXPECT_EQ(text(u"Host"), c.wantHost) << c.name;
    EXPECT_EQ(text(u"ChargeNumber"), c.wantCharge) << c.name;
    BYTE stored[976] = {};
    DWORD type = 0, got = 0;
    GetPrinterDataW(h, const_cast<LPWSTR>(u"DevOption"), &type, stored, sizeof stored, &got);
    EXPECT_EQ(got, c.record ? 976u : 4u) << c.name;
    if (c.record) {
      EXPECT_EQ(std::memcmp(stored, area, sizeof area), 0) << c.name;
    }
    // Exactly one call is expected: the record's sheet handle, the set-result function, 0 and
    // CPSUI_OK. Without a record there is no sheet to tell, so the list stays empty.
    const std::vector<std::vector<LONG_PTR>> keep = {{0x5150, CPSFUNC_SET_RESULT, 0, CPSUI_OK}};
    const std::vector<std::vector<LONG_PTR>> none;
    EXPECT_EQ(g_sheetCalls, c.record ? keep : none) << c.name;
    // The value must exist on every path, with or without a record; what it holds is not compared.
    DWORD storage = 77;
    EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"LDCol"), &type, reinterpret_cast<BYTE*>(&storage), 4, &got),
              DWORD(ERROR_SUCCESS))
        << c.name;
  }
  ClosePrinter(h);
}

// Applying the document sheet: the pass-through item's choice goes into the
// record with a fresh checksum, and with the pages' apply record the sheet
// is told to keep the result.
TEST_P(OemUiTest, DocumentApplyTakesThePassThroughChoiceAndKeepsTheResult) {
  auto callback = reinterpret_cast<LONG(WINAPI*)(PCPSUICBPARAM, POEMCUIPPARAM)>(
      GetProcAddress(module_, "OEMDocUICallBack"));
  ASSERT_NE(callback, nullptr);
  // The item's selection and the stored flag run in opposite directions: selection 0, Disable,
  // sets the flag to 1, and selection 1, Enable, sets it to 0.
  struct Case {
    const char* name;
    LONG selection;
    bool record;
    BYTE passThroughOff;
  } cases[] = {
      {"Disable, with the record", 0, true, 1},
      {"Enable, with the record", 1, true, 0},
      {"Disable, from the host's items page", 0, false, 1},
  };
  for (const auto& c : cases) {
    std::vector<BYTE> rec = Defaults(nullptr);
    auto* s = reinterpret_cast<OEMDEV*>(rec.data());
    // Starts from the opposite of the wanted value, so the callback has to change it. This also
    // makes the old checksum stale, which the later comparison would reveal if it were not
    // renewed.
    s->bPassthruOff = 1 - c.passThroughOff;
    OPTITEM item{};
    item.cbSize = sizeof item;
    item.Sel = c.selection;
    ApplyRecord r{reinterpret_cast<HANDLE>(0x6160), nullptr, nullptr, reinterpret_cast<void*>(&RecordSheetCall),
                  nullptr, nullptr};
    CPSUICBPARAM cb{};
    cb.cbSize = sizeof cb;
    cb.Reason = CPSUICB_REASON_APPLYNOW;
    // Without the record the choice is still stored, but nobody is told to keep the result, as the
    // callback has no sheet handle or function to use.
    cb.UserData = c.record ? reinterpret_cast<ULONG_PTR>(&r) : 0;
    OEMCUIPPARAM cuip{};
    cuip.cbSize = sizeof cuip;
    cuip.pOEMDM = s;
    cuip.pOEMOptItems = &item;
    cuip.cOEMOptItems = 1;
    g_sheetCalls.clear();
    EXPECT_EQ(callback(&cb, &cuip), CPSUICB_ACTION_NONE) << c.name;
    EXPECT_EQ(s->bPassthruOff, c.passThroughOff) << c.name;
    EXPECT_EQ(s->dwChecksum, ComputeSettingsChecksum(s)) << c.name;
    const std::vector<std::vector<LONG_PTR>> keep = {{0x6160, CPSFUNC_SET_RESULT, 0, CPSUI_OK}};
    const std::vector<std::vector<LONG_PTR>> none;
    EXPECT_EQ(g_sheetCalls, c.record ? keep : none) << c.name;
  }
}

// Applying the document sheet on a printer that cannot lay posters or
// booklets out (a raw-only printer) puts both back to the defaults.
TEST_P(OemUiTest, DocumentApplyResetsPostersAndBookletsThePrinterCannotPrint) {
  HANDLE h = AddPrinter(u"Office", u"ORVENTA Sample Color PS");
  auto callback = reinterpret_cast<LONG(WINAPI*)(PCPSUICBPARAM, POEMCUIPPARAM)>(
      GetProcAddress(module_, "OEMDocUICallBack"));
  ASSERT_NE(callback, nullptr);
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> pi(needed);
  ASSERT_TRUE(GetPrinterW(h, 2, pi.data(), needed, &needed));
  // Points into pi, so each row edits the same buffer in place and hands it back to SetPrinterW.
  // pi must not be resized while this pointer is in use.
  auto* info2 = reinterpret_cast<PRINTER_INFO_2W*>(pi.data());
  const std::vector<BYTE> defaults = Defaults(h);
  const auto* def = reinterpret_cast<const OEMDEV*>(defaults.data());
  // For a raw-only printer a poster (nNup 7) goes back to the default nNup and a booklet (nDuplex
  // 3) to the default nDuplex, the other field staying as given. The last row shows that 8 and 4
  // pass unchanged on another printer.
  struct Case {
    const char* name;
    bool rawOnly;
    INT32 nup, duplex;
    INT32 wantNup, wantDuplex;
  } cases[] = {
      {"raw only, poster", true, 7, 1, def->nNup, 1},
      {"raw only, booklet", true, 1, 3, 1, def->nDuplex},
      {"not raw only", false, 8, 4, 8, 4},
  };
  for (const auto& c : cases) {
    // The flag is set or cleared explicitly in each row, because the printer keeps the attributes
    // of the row before.
    info2->Attributes = c.rawOnly ? (info2->Attributes | PRINTER_ATTRIBUTE_RAW_ONLY)
                                  : (info2->Attributes & ~DWORD(PRINTER_ATTRIBUTE_RAW_ONLY));
    info2->pDevMode = nullptr;
    ASSERT_TRUE(SetPrinterW(h, 2, pi.data(), 0)) << c.name;
    std::vector<BYTE> rec = defaults;
    auto* s = reinterpret_cast<OEMDEV*>(rec.data());
    s->nNup = c.nup;
    s->nDuplex = c.duplex;
    DEVMODEW pub{};
    pub.dmSize = sizeof pub;
    // The plug-in receives this heap both with the sheet and with the common UI, so it has to
    // outlive them and is destroyed last in each row.
    HANDLE heap = HeapCreate(0, 0, 0);
    std::u16string name = u"Office";
    // The document sheet as the host opens it: its parameter block, the
    // plug-in's sheet function and its common UI item.
    OEMUIPSPARAM ps{};
    ps.cbSize = sizeof ps;
    ps.hPrinter = h;
    ps.pPrinterName = name.data();
    ps.hOEMHeap = heap;
    ps.pPublicDM = &pub;
    ps.pOEMDM = s;
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Version = PROPSHEETUI_INFO_VERSION;
    info.Reason = PROPSHEETUI_REASON_INIT;
    info.hComPropSheet = reinterpret_cast<HANDLE>(0x77);
    // A sheet that takes every page and destroys it at once (none is shown).
    info.pfnComPropSheet = [](HANDLE, UINT function, LPARAM a, LPARAM) -> LONG_PTR {
      // A page handed to the sheet belongs to it, so it must be destroyed here or it would leak.
      // The answer 1 tells the plug-in that the page was accepted.
      if (function == CPSFUNC_ADD_HPROPSHEETPAGE) DestroyPropertySheetPage(reinterpret_cast<HPROPSHEETPAGE>(a));
      return 1;
    };
    info.lParamInit = reinterpret_cast<LPARAM>(&ps);
    // The order is that of a host: open the sheet, ask for the common UI items, apply, then close.
    // The apply works on the record s, to which both parameter blocks point.
    ASSERT_EQ(ui_->DocumentPropertySheets(&info, 0), S_OK) << c.name;
    OPTITEM item{};
    OEMCUIPPARAM cuip{};
    cuip.cbSize = sizeof cuip;
    cuip.hPrinter = h;
    cuip.pPrinterName = name.data();
    cuip.hOEMHeap = heap;
    cuip.pPublicDM = &pub;
    cuip.pOEMDM = s;
    cuip.pOEMOptItems = &item;
    cuip.cOEMOptItems = 1;
    ASSERT_EQ(ui_->CommonUIProp(OEMCUIP_DOCPROP, &cuip), S_OK) << c.name;
    CPSUICBPARAM cb{};
    cb.cbSize = sizeof cb;
    cb.Reason = CPSUICB_REASON_APPLYNOW;
    callback(&cb, &cuip);
    EXPECT_EQ(s->nNup, c.wantNup) << c.name;
    EXPECT_EQ(s->nDuplex, c.wantDuplex) << c.name;
    EXPECT_EQ(s->dwChecksum, ComputeSettingsChecksum(s)) << c.name;
    // The same info block is used again for closing, since the sheet's state belongs to it from
    // the opening call on.
    info.Reason = PROPSHEETUI_REASON_DESTROY;
    EXPECT_EQ(ui_->DocumentPropertySheets(&info, 0), S_OK) << c.name;
    HeapDestroy(heap);
  }
  ClosePrinter(h);
}

// The printer sheet's common UI: both kits add their one hidden item (its
// callback stores the printer pages' values); the XP kit's plug-in also
// hides the host's installable options and the host's group 407, and takes
// the duplex unit's item back (callback, item 101); items named by a string
// number are the host's own and stay. The Vista kit's leaves the host's alone.
TEST_P(OemUiTest, PrinterSheetItemsOfTheHost) {
  HANDLE h = AddPrinter(u"Office", u"ORVENTA Sample Color PS");
  std::u16string name = u"Office";
  HANDLE heap = HeapCreate(0, 0, 0);
  OEMCUIPPARAM cuip{};
  cuip.cbSize = sizeof cuip;
  cuip.hPrinter = h;
  cuip.pPrinterName = name.data();
  cuip.hOEMHeap = heap;
  // With no item array the call only reports how many items the plug-in adds. The host allocates
  // them and calls again, as is done further down.
  ASSERT_EQ(ui_->CommonUIProp(OEMCUIP_PRNPROP, &cuip), S_OK);
  const bool xp = Kit() == 'A';
  EXPECT_EQ(cuip.cOEMOptItems, 1u);
  std::u16string cassette = u"PaperCassette2: Installed", memory = u"InstalledMemory", other = u"Printer Memory",
                 duplexUnit = u"\u4e21\u9762\u30d7\u30ea\u30f3\u30c8\u30e6\u30cb\u30c3\u30c8";
  // flags and item are what the XP kit must leave in the host's item. The level matters as well as
  // the name: InstalledMemory is hidden at level 2 but stays visible at level 1.
  struct Host {
    BYTE level;
    LPWSTR name;
    DWORD flags;
    BYTE item;
  } hosts[] = {
      {2, cassette.data(), OPTIF_HIDE, 0},   {2, memory.data(), OPTIF_HIDE, 0},
      {2, other.data(), 0, 0},                {2, duplexUnit.data(), OPTIF_CALLBACK, 101},
      {1, reinterpret_cast<LPWSTR>(407), OPTIF_HIDE, 0}, {1, memory.data(), 0, 0},
      {2, reinterpret_cast<LPWSTR>(9002), 0, 0},
  };
  std::vector<OPTITEM> items(std::size(hosts));
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].cbSize = sizeof(OPTITEM);
    items[i].Level = hosts[i].level;
    items[i].pName = hosts[i].name;
  }
  // The slot starts with a filler pattern, so the plug-in has to assign Flags; setting bits on top
  // of the old content would not give the expected value.
  OPTITEM own[1];
  std::memset(own, 0xAB, sizeof own);
  cuip.pDrvOptItems = items.data();
  cuip.cDrvOptItems = DWORD(items.size());
  // The host's second call: its items and the plug-in's slot.
  cuip.pOEMOptItems = own;
  cuip.cOEMOptItems = 1;
  ASSERT_EQ(ui_->CommonUIProp(OEMCUIP_PRNPROP, &cuip), S_OK);
  // The host must get the same function that the library exports under this name, the one the
  // apply test above calls directly.
  EXPECT_EQ(cuip.OEMCUIPCallback, reinterpret_cast<OEMCUIPCALLBACK>(GetProcAddress(module_, "OEMPrinterUICallBack")));
  ASSERT_NE(cuip.pOEMUserData, nullptr);
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    // The items were zeroed when the vector was made, so 0 in both fields means that the Vista
    // kit's plug-in did not touch them.
    EXPECT_EQ(items[i].Flags, xp ? hosts[i].flags : 0u);
    EXPECT_EQ(items[i].UserItemID, xp ? hosts[i].item : 0);
  }
  EXPECT_EQ(own[0].Flags, DWORD(OPTIF_HIDE | OPTIF_CALLBACK));
  HeapDestroy(heap);
  ClosePrinter(h);
}

TEST_P(OemUiTest, UpgradeSetsThePrintProcessor) {
  HANDLE h = AddPrinter(u"Office", u"ORVENTA Sample Color PS");
  std::u16string name = u"Office";
  DRIVER_UPGRADE_INFO_2W info{};
  info.pPrinterName = name.data();
  // Level 1 is refused although the pointer is good, and level 2 is refused without one. Both
  // answer E_NOTIMPL, as does a printer name that cannot be found.
  EXPECT_EQ(ui_->UpgradePrinter(1, reinterpret_cast<PBYTE>(&info)), E_NOTIMPL);
  EXPECT_EQ(ui_->UpgradePrinter(2, nullptr), E_NOTIMPL);
  ASSERT_EQ(ui_->UpgradePrinter(2, reinterpret_cast<PBYTE>(&info)), S_OK);
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> pi(needed);
  ASSERT_TRUE(GetPrinterW(h, 2, pi.data(), needed, &needed));
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(pi.data())->pPrintProcessor),
            Kit() == 'A' ? u"ZEMRAA_P" : u"ZEMRAW_P");
  std::u16string missing = u"Nobody";
  info.pPrinterName = missing.data();
  EXPECT_EQ(ui_->UpgradePrinter(2, reinterpret_cast<PBYTE>(&info)), E_NOTIMPL);
  ClosePrinter(h);
}

// The first six characters of the library name label each run, ZEMRAA or ZEMRAW: the test
// framework does not accept the dot of the full name, and the labels must be unique.
INSTANTIATE_TEST_SUITE_P(Kits, OemUiTest, ::testing::Values("ZEMRAA_C.DLL", "ZEMRAW_C.DLL"),
                         [](const auto& info) { return std::string(info.param).substr(0, 6); });

}  // namespace
