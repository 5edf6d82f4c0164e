// The fax driver's printer-interface library, loaded as the spooler loads it
// and called through its exports: DEVMODE conversion and validation, device
// capabilities, printer events and initialisation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device_sim.h"
#include "byte_fields.h"
#include "dev_settings.h"
#include "document.h"
#include "engine.h"
#include "fax_job.h"
#include "oemdev.h"
#include "pclxl_reader.h"
#include "print_popup_fields.h"
#include "plat/modal_answer.h"
#include "plat/registry.h"
#include "render_pdev.h"
#include "plat/broadcast.h"
#include "plat/commdlg.h"
#include "plat/compstui.h"
#include "plat/printoem.h"
#include "plat/prsht.h"
#include "plat/drvui.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "store/temp_store.h"
#include "testsupport.h"
#include "uicore.h"
#include "model_data_file.h"

// The library's entry, linked into this test with the rest of its code.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID);
// Exports of the same linked code.
extern "C" LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam);
extern "C" LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam);
extern "C" DWORD DrvDeviceCapabilities(HANDLE printer, LPWSTR deviceName, WORD index, void* output, DEVMODEW* in);
extern "C" DWORD _UdcResetSelfDMode(void* context, HANDLE printer, LPCWSTR name);

namespace {

// A dark pixel of a decoded picture: a grey or colour pixel below the
// middle, or a 0 bit of a one-bit mask (the engine's mask of drawing in one
// colour, here black).
bool DarkPixel(const pclxl::Raster& r, uint32_t x, uint32_t y) {
  const uint8_t* row = r.pixels.data() + y * r.rowBytes;
  if (r.bitsPerPixel == 1) return !((row[x / 8] >> (7 - x % 8)) & 1);
  const uint8_t* px = row + x * (r.bitsPerPixel / 8);
  return r.bitsPerPixel == 24 ? px[0] < 128 && px[1] < 128 && px[2] < 128 : px[0] < 128;
}

constexpr char16_t kPrinter[] = u"Fax";
constexpr LONG kFaxDevmodeSize = 7872;
constexpr size_t kOemdevOffset = 224;
constexpr size_t kMarkerOffset = 7864;

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The administrator trusts the simulated device's own certificate.
void TrustDevice(std::u16string printerName, const devsim::DeviceSim& sim) {
  HANDLE admin = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(printerName.data(), &admin, &all));
  const std::u16string pin = W(sim.fingerprint());
  EXPECT_EQ(SetPrinterDataW(admin, const_cast<LPWSTR>(u"DeviceServiceCertificate"), REG_SZ,
                            reinterpret_cast<const BYTE*>(pin.c_str()), DWORD(pin.size() + 1) * 2),
            DWORD(ERROR_SUCCESS));
  ClosePrinter(admin);
}

// A top-level window of the application that keeps the printer names of
// the WM_DEVMODECHANGE messages it hears.
class DevmodeListener {
 public:
  DevmodeListener() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"FaxDevmodeListener";
    RegisterClassExW(&wc);
    window_ = CreateWindowExW(0, u"FaxDevmodeListener", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~DevmodeListener() { DestroyWindow(window_); }
  std::vector<std::u16string> heard;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<DevmodeListener*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_DEVMODECHANGE && self) self->heard.push_back(reinterpret_cast<LPCWSTR>(lParam));
    return DefWindowProcW(window, message, wParam, lParam);
  }
  HWND window_ = nullptr;
};

// The common property-sheet host, played by the test: it takes every page
// the sheet function adds and destroys them when it closes.
class SheetHost {
 public:
  using SheetFn = LONG (*)(PROPSHEETUI_INFO*, LPARAM);
  SheetHost(SheetFn fn, void* header) : fn_(fn) {
    info_.cbSize = sizeof(info_);
    info_.hComPropSheet = reinterpret_cast<HANDLE>(this);
    info_.pfnComPropSheet = Callback;
    info_.lParamInit = reinterpret_cast<LPARAM>(header);
  }
  ~SheetHost() {
    if (open_) Call(PROPSHEETUI_REASON_DESTROY, 0);
    for (HPROPSHEETPAGE p : pages_) DestroyPropertySheetPage(p);
  }
  LONG Open() {
    const LONG r = Call(PROPSHEETUI_REASON_INIT, 0);
    open_ = r > 0;
    return r;
  }
  // The sheet closed with OK (CPSUI_OK) or Cancel.
  LONG Close(LRESULT result) {
    SETRESULT_INFO r{};
    r.cbSize = sizeof(r);
    r.Result = result;
    const LONG set = Call(PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&r));
    open_ = false;
    Call(PROPSHEETUI_REASON_DESTROY, 0);
    return set;
  }
  // The template ids of the pages, from the sheet state's page table (rows
  // of 128 bytes from byte 32, the template id at row byte 8).
  std::vector<INT32> Templates() const {
    const BYTE* state = reinterpret_cast<const BYTE*>(info_.UserData);
    std::vector<INT32> ids;
    for (INT32 i = 0, n = LoadField<INT32>(state, 24); i < n; ++i) ids.push_back(LoadField<INT32>(state, 32 + 128 * i + 8));
    return ids;
  }
  const BYTE* State() const { return reinterpret_cast<const BYTE*>(info_.UserData); }
  // A page's title as the sheet gave it (row byte 28, UTF-16[50]).
  std::u16string PageTitle(size_t i) const {
    const auto* row = reinterpret_cast<const BYTE*>(info_.UserData) + 32 + 128 * i;
    char16_t title[50];
    std::memcpy(title, row + 28, sizeof(title));
    title[49] = 0;
    return title;
  }
  // A page's dialog procedure as the sheet gave it.
  DLGPROC PageProc(size_t i) const {
    return LoadField<DLGPROC>(reinterpret_cast<const BYTE*>(info_.UserData), 32 + 128 * DWORD(i));
  }

 private:
  LONG Call(WORD reason, LPARAM lParam) {
    info_.Reason = reason;
    return fn_(&info_, lParam);
  }
  static LONG_PTR CALLBACK Callback(HANDLE host, UINT function, LPARAM lParam1, LPARAM) {
    auto* self = reinterpret_cast<SheetHost*>(host);
    if (function != CPSFUNC_ADD_HPROPSHEETPAGE) return 1;
    self->pages_.push_back(reinterpret_cast<HPROPSHEETPAGE>(lParam1));
    return LONG_PTR(self->pages_.size());
  }
  SheetFn fn_;
  PROPSHEETUI_INFO info_{};
  std::vector<HPROPSHEETPAGE> pages_;
  bool open_ = false;
};

// The library's code linked into this test, attached as the spooler
// attaches the library but from a folder whose settings library offers none
// of the entries it looks up, beside templates of every page (see
// CMakeLists.txt). Detached afterwards and left without a folder, so that
// the linked code has no settings library again.
class AttachedBesideBareSettings {
 public:
  AttachedBesideBareSettings() {
    stub_ = LoadLibraryW(W((std::string(ZEMRA_FAXUI_STUB_DIR) + "/ZEMRAS_U.DLL")).c_str());
    if (stub_) DllMain(reinterpret_cast<HINSTANCE>(stub_), DLL_PROCESS_ATTACH, nullptr);
  }
  ~AttachedBesideBareSettings() {
    if (!stub_) return;
    DllMain(reinterpret_cast<HINSTANCE>(stub_), DLL_PROCESS_DETACH, nullptr);
    DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
    DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
    FreeLibrary(stub_);
  }
  bool Attached() const { return stub_ != nullptr; }

 private:
  HMODULE stub_ = nullptr;
};

using ConvertFn = BOOL (*)(LPWSTR, DEVMODEW*, DEVMODEW*, LONG*, DWORD);
using CapsFn = DWORD (*)(HANDLE, LPWSTR, WORD, void*, DEVMODEW*);
using PrinterEventFn = BOOL (*)(LPWSTR, INT, DWORD, LPARAM);
using UpgradeFn = BOOL (*)(DWORD, LPBYTE);
using QueryPrintFn = BOOL (*)(HANDLE, DEVMODEW*, DWORD*);
using ColorProfileFn = BOOL (*)(HANDLE, void*, ULONG, void*, ULONG*, DWORD*);

class UiCore : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = const_cast<LPWSTR>(gdiengine::kFaxDriverName);
    std::u16string path = W(ZEMRA_PACKAGE_DIR);
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string n = kPrinter, port = u"IP_192.0.2.20";
    pi.pPrinterName = n.data();
    pi.pDriverName = const_cast<LPWSTR>(gdiengine::kFaxDriverName);
    pi.pPortName = port.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    lib_ = LoadLibraryW(u"ZEMRAS_C.DLL");
    ASSERT_NE(lib_, nullptr);
  }
  void TearDown() override {
    if (lib_) FreeLibrary(lib_);
    plat::settings::ResetAll();
  }
  template <class F>
  F Fn(const char* name) {
    auto f = reinterpret_cast<F>(GetProcAddress(lib_, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  std::vector<BYTE> DefaultDevmode() {
    std::vector<BYTE> dm(kFaxDevmodeSize, 0);
    LONG size = kFaxDevmodeSize;
    std::u16string name = kPrinter;
    EXPECT_TRUE(Fn<ConvertFn>("DrvConvertDevMode")(name.data(), nullptr, reinterpret_cast<DEVMODEW*>(dm.data()),
                                                    &size, 4));
    EXPECT_EQ(size, kFaxDevmodeSize);
    return dm;
  }
  static bool Sealed(const std::vector<BYTE>& dm) {
    const BYTE* s = dm.data() + kOemdevOffset;
    DWORD marker, checksum;
    std::memcpy(&marker, dm.data() + kMarkerOffset, 4);
    std::memcpy(&checksum, s + oemdev::kFrameFax.checksumOffset, 4);
    return marker == 0x28116119 && oemdev::HasHeader(s, oemdev::kFrameFax) &&
           std::strncmp(reinterpret_cast<const char*>(s + 16), "R58FA", 16) == 0 &&
           std::strncmp(reinterpret_cast<const char*>(s + 32), "PCLXL", 16) == 0 &&
           checksum == oemdev::SumWords(s, oemdev::kFrameFax.checksumSpan);
  }
  DWORD PrinterDataSize(const char16_t* name) {
    HANDLE h = nullptr;
    std::u16string p = kPrinter;
    EXPECT_TRUE(OpenPrinterW(p.data(), &h, nullptr));
    DWORD type = 0, needed = 0;
    DWORD rc = GetPrinterDataW(h, const_cast<LPWSTR>(name), &type, nullptr, 0, &needed);
    ClosePrinter(h);
    return rc == ERROR_FILE_NOT_FOUND ? 0 : needed;
  }

  plat::testing::TempStore store_;
  HMODULE lib_ = nullptr;
};

// The maker name of the per-user paths comes from the model's
// "RegistryKeySetting" item "VendorName" (the key without regard to case),
// cut to 127 characters; without the item the built-in name stays.
TEST(UiCoreModel, VendorNameFromTheModelData) {
  const std::string long255(255, 'V');
  struct Case {
    const char* what;
    std::string table;  // the RegistryKeySetting table's entries, or none
    std::u16string expected;
  } cases[] = {
      {"no table", "", u"ORVENTA"},
      {"its own name", "entry @0 u32 1 @8 rel32 12 @12 str8[32] \"VendorName\" @44 str8[256] \"Zemra Labs\"", u"Zemra Labs"},
      {"the key in other case", "entry @0 u32 1 @8 rel32 12 @12 str8[32] \"VENDORNAME\" @44 str8[256] \"Lab\"", u"Lab"},
      {"another key only", "entry @0 u32 1 @8 rel32 12 @12 str8[32] \"VendorNameX\" @44 str8[256] \"Lab\"", u"ORVENTA"},
      {"255 characters", "entry @0 u32 1 @8 rel32 12 @12 str8[32] \"VendorName\" @44 str8[256] \"" + long255 + "\"",
       std::u16string(127, u'V')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    modeltest::TempDir dir;
    std::string text = "file model\ntable Copies\n  range 1 99 1\nend\n";
    if (!c.table.empty()) text += "table RegistryKeySetting record 300 nohead\n  " + c.table + "\nend\n";
    const auto path = modeltest::Compile(dir, text);
    ModelDataFile* f = OpenModelDataFile(modeltest::Wide(path).c_str());
    ASSERT_NE(f, nullptr);
    uicore::ReadVendorName(f);
    CloseModelDataFile(f);
    EXPECT_EQ(std::u16string(uicore::VendorName()), c.expected);
  }
  uicore::ReadVendorName(nullptr);
  EXPECT_EQ(std::u16string(uicore::VendorName()), u"ORVENTA");
}

// The My Tab page by the user's class: the model's display, unless the
// model lets the device settings manage it (the area's choice replaces
// "on", and a shared choice holds for other users and client printers).
TEST(UiCoreSheets, MyTabDisplayByClassAndManagement) {
  struct Case {
    const char* what;
    int open[3];       // the model's "MyTab_Open", "_User", "_Client"
    bool management;   // "MyTab_Management" = "Enable"
    BYTE choice, share, edit;  // device settings bytes 972, 973 and 974
    int expected[3];
    int expectedEdit[3];
  } cases[] = {
      {"the model decides", {1, 2, 0}, false, 2, 1, 1, {1, 2, 0}, {0, 0, 0}},
      {"managed: 'on' takes the choice", {1, 2, 1}, true, 0, 0, 1, {0, 2, 0}, {1, 1, 1}},
      {"managed: the choice shows it alone", {1, 0, 1}, true, 2, 0, 0, {2, 0, 2}, {0, 0, 0}},
      {"managed and shared", {1, 0, 2}, true, 2, 1, 1, {2, 2, 2}, {1, 0, 0}},
      {"shared but not managed", {0, 0, 0}, false, 1, 1, 1, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    uicore::FaxModelSwitches m;
    std::copy(std::begin(c.open), std::end(c.open), m.myTabOpen);
    m.myTabManagement = c.management;
    DevOptionArea area{};
    area.MT_MngOpen = c.choice;
    area.MT_MngShare = c.share;
    area.MT_MngEdit = c.edit;
    const uicore::MyTabRights rights = uicore::ApplyMyTabManagement(m, area);
    for (int userClass = 0; userClass < 3; ++userClass) {
      EXPECT_EQ(uicore::MyTabDisplayOfClass(m, area, userClass), c.expected[userClass]) << c.what << " " << userClass;
      EXPECT_EQ(rights.display[userClass], c.expected[userClass]) << c.what << " " << userClass;
      EXPECT_EQ(rights.edit[userClass], c.expectedEdit[userClass]) << c.what << " " << userClass;
    }
    EXPECT_EQ(uicore::MyTabDisplayOfClass(m, area, 3), 0) << c.what;
  }
}

// The platform code the Parts compare with, by system family and version;
// everything from Vista on is -1.
TEST(UiCoreModel, PlatformCodeOfTheSystem) {
  struct Case {
    DWORD platform, major, minor;
    int code;
  } cases[] = {
      {VER_PLATFORM_WIN32_NT, 4, 0, 102},      {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 2},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 3},  {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3},
      {VER_PLATFORM_WIN32_NT, 5, 0, 103},      {VER_PLATFORM_WIN32_NT, 5, 1, 104},
      {VER_PLATFORM_WIN32_NT, 5, 2, 105},      {VER_PLATFORM_WIN32_NT, 6, 0, -1},
      {VER_PLATFORM_WIN32_NT, 10, 0, -1},
  };
  for (const Case& c : cases) {
    plat::settings::SetOsPlatform(c.platform);
    plat::settings::SetOsVersion(c.major, c.minor, 1000);
    EXPECT_EQ(uicore::GetOsVersionCode(), c.code) << c.platform << " " << c.major << "." << c.minor;
  }
  plat::settings::ResetAll();
}

// A DEVMODE handed out carries the product major version of the calling
// program's version resource: the high word of the fixed information's
// product version; a file without the resource, or none, gives 0.
TEST(UiCoreModel, ProductMajorVersionOfAFile) {
  EXPECT_EQ(uicore::ProductMajorVersion(W(VERTEST_DLL).c_str()), 1u) << "product version 1.0";
  EXPECT_EQ(uicore::ProductMajorVersion(W((std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAS_C.DLL")).c_str()), 0u) << "no version resource";
  EXPECT_EQ(uicore::ProductMajorVersion(u"/nonexistent/EXCEL.EXE"), 0u);
  EXPECT_EQ(uicore::ProductMajorVersion(nullptr), 0u);
}

// Windows 2000's shell asks for the printer's defaults through a plain
// document sheet; any other process, system or request is an ordinary one.
TEST(UiCoreSheets, ExplorerDefaultsRequestOfWindows2000) {
  BYTE dm[8] = {}, other[8] = {};
  const std::u16string windows = u"C:\\WINNT";
  struct Case {
    const char* what;
    int os;
    std::u16string process;
    const void* out;
    LONG size;
    bool expected;
  } cases[] = {
      {"the shell", 103, u"c:\\winnt\\Explorer.EXE", dm, 0, true},
      {"on XP", 104, u"C:\\WINNT\\explorer.exe", dm, 0, false},
      {"another explorer", 103, u"C:\\Tools\\explorer.exe", dm, 0, false},
      {"another program", 103, u"C:\\WINNT\\notepad.exe", dm, 0, false},
      {"an output of its own", 103, u"C:\\WINNT\\explorer.exe", other, 0, false},
      {"an output size", 103, u"C:\\WINNT\\explorer.exe", dm, 7872, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(uicore::IsExplorerDefaultsRequest(c.os, c.process, windows, c.out, dm, c.size), c.expected) << c.what;
  EXPECT_TRUE(uicore::IsExplorerDefaultsRequest(103, u"C:\\WINNT\\explorer.exe", u"C:\\WINNT\\", dm, dm, 0));
}

// Conversion: the sizes and modes the spooler may pass, and what each leaves
// in the size and the last error.
TEST_F(UiCore, ConvertDevModeSizesAndModes) {
  auto convert = Fn<ConvertFn>("DrvConvertDevMode");
  std::vector<BYTE> in = DefaultDevmode(), out(kFaxDevmodeSize, 0);
  std::u16string name = kPrinter;
  auto* pin = reinterpret_cast<DEVMODEW*>(in.data());
  auto* pout = reinterpret_cast<DEVMODEW*>(out.data());
  struct Case {
    const char* what;
    DWORD mode;
    DEVMODEW* in;
    DEVMODEW* out;
    LONG size;
    BOOL result;
    DWORD error;
    LONG sizeAfter;
  } cases[] = {
      {"convert, one byte short", 1, pin, pout, kFaxDevmodeSize - 1, FALSE, ERROR_INSUFFICIENT_BUFFER,
       kFaxDevmodeSize - 1},
      {"default, one byte short", 4, nullptr, pout, kFaxDevmodeSize - 1, FALSE, ERROR_INSUFFICIENT_BUFFER,
       kFaxDevmodeSize},
      {"default, no output", 4, nullptr, nullptr, kFaxDevmodeSize, FALSE, ERROR_INSUFFICIENT_BUFFER,
       kFaxDevmodeSize},
      {"convert without input", 1, nullptr, pout, kFaxDevmodeSize, FALSE, ERROR_INVALID_PARAMETER, kFaxDevmodeSize},
      {"unknown mode", 2, pin, pout, kFaxDevmodeSize, FALSE, ERROR_INVALID_PARAMETER, kFaxDevmodeSize},
      {"convert", 1, pin, pout, kFaxDevmodeSize + 100, TRUE, 0, kFaxDevmodeSize},
  };
  for (const Case& c : cases) {
    LONG size = c.size;
    SetLastError(0);
    EXPECT_EQ(convert(name.data(), c.in, c.out, &size, c.mode), c.result) << c.what;
    if (!c.result) {
      EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_EQ(size, c.sizeAfter) << c.what;
  }
  EXPECT_FALSE(convert(name.data(), pin, pout, nullptr, 1)) << "no size";
  EXPECT_TRUE(Sealed(out));
}

// A DEVMODE with only the public part is merged by its fields, and the
// output, declaring the full size, still carries the whole settings record;
// one of another driver version keeps only its public fields.
TEST_F(UiCore, ConvertMergesPublicPartAndRefusesForeignRecords) {
  auto convert = Fn<ConvertFn>("DrvConvertDevMode");
  std::u16string name = kPrinter;
  const std::vector<BYTE> defaults = DefaultDevmode();
  ASSERT_TRUE(Sealed(defaults));

  DEVMODEW pub{};
  pub.dmSpecVersion = 0x401;
  pub.dmSize = sizeof(DEVMODEW);
  pub.dmFields = DM_ORIENTATION;
  pub.dmOrientation = DMORIENT_LANDSCAPE;
  std::vector<BYTE> out(kFaxDevmodeSize, 0);
  auto* pout = reinterpret_cast<DEVMODEW*>(out.data());
  pout->dmSize = sizeof(DEVMODEW);
  pout->dmDriverExtra = 7652;
  LONG size = kFaxDevmodeSize;
  ASSERT_TRUE(convert(name.data(), &pub, pout, &size, 1));
  EXPECT_TRUE(Sealed(out));
  EXPECT_EQ(pout->dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(out[kOemdevOffset + 64], 2) << "nOrientation follows the public field";

  // Another driver version: its private part is not taken.
  std::vector<BYTE> foreign = defaults;
  auto* pf = reinterpret_cast<DEVMODEW*>(foreign.data());
  pf->dmDriverVersion = 0x200;
  foreign[kOemdevOffset + 64] = 2;  // nOrientation landscape in the private part only
  pf->dmFields = 0;
  std::fill(out.begin(), out.end(), 0);
  size = kFaxDevmodeSize;
  pout->dmSize = sizeof(DEVMODEW);
  pout->dmDriverExtra = 7652;
  ASSERT_TRUE(convert(name.data(), pf, pout, &size, 1));
  EXPECT_TRUE(Sealed(out));
  EXPECT_EQ(out[kOemdevOffset + 64], defaults[kOemdevOffset + 64]);
}

TEST_F(UiCore, DeviceCapabilitiesListsThePapers) {
  auto caps = Fn<CapsFn>("DrvDeviceCapabilities");
  HANDLE h = nullptr;
  std::u16string name = kPrinter;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  const DWORD n = caps(h, name.data(), 2 /* DC_PAPERS */, nullptr, nullptr);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, 200u);
  std::vector<WORD> papers(n);
  EXPECT_EQ(caps(h, name.data(), 2, papers.data(), nullptr), n);
  EXPECT_NE(std::find(papers.begin(), papers.end(), WORD(9)), papers.end()) << "A4";
  ClosePrinter(h);
}

// After the private settings change, the public part is brought in line:
// the header is set over what is there, the settings library derives the
// public fields, and the public fields it does not derive are kept. Without
// the settings library only the header is set.
TEST_F(UiCore, UpdatePublicDevmodeFollowsThePrivateSettings) {
  std::u16string name = kPrinter;
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  auto c = std::make_unique<uicore::FaxContext>();
  DEVMODEW* dm = c->Public();
  auto storedHandle = [&] {
    HANDLE stored;
    std::memcpy(&stored, reinterpret_cast<const BYTE*>(&c->oemdev) + 56, sizeof(stored));
    return stored;
  };

  // This copy of the library code is not attached yet: no settings library.
  std::memset(c.get(), 0, sizeof(*c));
  dm->dmFields = 0xFFFFFFFF;
  dm->dmOrientation = 7;
  dm->dmScale = 77;
  c->oemdev.nOrientation = 2;
  uicore::UpdatePublicDevmode(c.get(), h, name.c_str());
  EXPECT_EQ(dm->dmSpecVersion, 0x401);
  EXPECT_EQ(dm->dmDriverVersion, 0) << "no settings library, no driver version";
  EXPECT_EQ(dm->dmSize, sizeof(DEVMODEW));
  EXPECT_EQ(dm->dmDriverExtra, 7652);
  EXPECT_EQ(dm->dmFields, 0x02003F0Fu);
  EXPECT_EQ(dm->dmOrientation, 7) << "nothing derived without the settings library";
  EXPECT_EQ(dm->dmScale, 77);
  EXPECT_EQ(storedHandle(), h);

  // Attached as the spooler attaches the library: the settings library is
  // found beside it.
  ASSERT_TRUE(DllMain(reinterpret_cast<HINSTANCE>(lib_), DLL_PROCESS_ATTACH, nullptr));
  struct Detach {
    HMODULE lib;
    ~Detach() { DllMain(reinterpret_cast<HINSTANCE>(lib), DLL_PROCESS_DETACH, nullptr); }
  } detach{lib_};
  ASSERT_NE(uicore::GetUiLibrary(), nullptr);
  ASSERT_TRUE(uicore::BuildSettings(c.get(), nullptr, h, name.c_str(), uicore::kCopyContext));
  ASSERT_EQ(dm->dmOrientation, c->oemdev.nOrientation);
  const DWORD n = Fn<CapsFn>("DrvDeviceCapabilities")(h, name.data(), 2 /* DC_PAPERS */, nullptr, nullptr);
  ASSERT_GT(n, 1u);
  ASSERT_LT(n, 200u);
  std::vector<WORD> papers(n);
  Fn<CapsFn>("DrvDeviceCapabilities")(h, name.data(), 2, papers.data(), nullptr);
  const auto other = std::find_if(papers.begin(), papers.end(), [&](WORD p) { return p != c->oemdev.nPaperSize; });
  ASSERT_NE(other, papers.end());
  const BYTE orientation = c->oemdev.nOrientation == 2 ? 1 : 2;

  c->oemdev.nOrientation = orientation;
  c->oemdev.nPaperSize = INT16(*other);
  dm->dmFields = 0;
  dm->dmSpecVersion = 0;
  dm->dmScale = 77;
  std::memset(dm->dmFormName, 0, sizeof(dm->dmFormName));
  std::memset(dm->dmDeviceName, 0, sizeof(dm->dmDeviceName));
  std::memset(reinterpret_cast<BYTE*>(&c->oemdev) + 56, 0xAB, sizeof(HANDLE));
  uicore::UpdatePublicDevmode(c.get(), h, name.c_str());
  EXPECT_EQ(dm->dmOrientation, orientation);
  EXPECT_EQ(WORD(dm->dmPaperSize), *other);
  EXPECT_NE(dm->dmFormName[0], 0) << "the paper's form name";
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(dm->dmDeviceName)), name);
  EXPECT_EQ(dm->dmSpecVersion, 0x401);
  EXPECT_EQ(dm->dmDriverVersion, 0x100);
  EXPECT_EQ(dm->dmFields & 0x02003F0Fu, 0x02003F0Fu);
  EXPECT_EQ(dm->dmScale, 77) << "a public field the settings do not derive is kept";
  EXPECT_EQ(storedHandle(), h);
  ClosePrinter(h);
}

// The public duplex field says what the settings say, so that a DEVMODE
// handed out and given back keeps a two-sided job two-sided: the settings
// library's fax refresh writes one-sided whatever the settings hold, and its
// merge takes the public field.
TEST_F(UiCore, TwoSidedJobStaysTwoSidedThroughItsDevmode) {
  std::u16string name = kPrinter;
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  ASSERT_TRUE(DllMain(reinterpret_cast<HINSTANCE>(lib_), DLL_PROCESS_ATTACH, nullptr));
  struct Detach {
    HMODULE lib;
    ~Detach() { DllMain(reinterpret_cast<HINSTANCE>(lib), DLL_PROCESS_DETACH, nullptr); }
  } detach{lib_};
  struct Case {
    const char* name;
    BYTE duplex, binding, orientation;
    SHORT publicDuplex;
  } cases[] = {
      {"one-sided", 1, 14, 1, 1},
      {"two-sided, automatic edge, portrait", 2, 14, 1, 2},
      {"two-sided, automatic edge, landscape", 2, 14, 2, 2},
      {"two-sided bound at the top, portrait", 2, 17, 1, 3},
      {"two-sided bound on the left, landscape", 2, 15, 2, 3},
      {"booklet", 3, 14, 1, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = std::make_unique<uicore::FaxContext>();
    std::memset(c.get(), 0, sizeof(*c));
    ASSERT_TRUE(uicore::BuildSettings(c.get(), nullptr, h, name.c_str(), uicore::kCopyContext));
    c->oemdev.nDuplex = k.duplex;
    c->oemdev.nBinding = k.binding;
    c->oemdev.nOrientation = k.orientation;
    uicore::UpdatePublicDevmode(c.get(), h, name.c_str());
    uicore::SealDevmode(c.get());
    EXPECT_EQ(c->Public()->dmDuplex, k.publicDuplex);

    // Handed back as the application's DEVMODE.
    auto out = std::make_unique<uicore::FaxContext>();
    std::memset(out.get(), 0, sizeof(*out));
    ASSERT_TRUE(uicore::BuildSettings(out.get(), c->Public(), h, name.c_str(), uicore::kCopyContext | uicore::kMerge));
    EXPECT_EQ(out->oemdev.nDuplex, k.duplex);
    EXPECT_EQ(out->oemdev.nBinding, k.binding);
    EXPECT_EQ(out->Public()->dmDuplex, k.publicDuplex);
  }
  ClosePrinter(h);
}

// A DEVMODE handed back by an application never brings passwords into the
// fax settings: the key fields come out empty, the record still sound.
TEST_F(UiCore, PasswordsInAnApplicationsDevmodeAreDropped) {
  std::u16string name = kPrinter;
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  ASSERT_TRUE(DllMain(reinterpret_cast<HINSTANCE>(lib_), DLL_PROCESS_ATTACH, nullptr));
  struct Detach {
    HMODULE lib;
    ~Detach() { DllMain(reinterpret_cast<HINSTANCE>(lib), DLL_PROCESS_DETACH, nullptr); }
  } detach{lib_};
  auto c = std::make_unique<uicore::FaxContext>();
  std::memset(c.get(), 0, sizeof(*c));
  ASSERT_TRUE(uicore::BuildSettings(c.get(), nullptr, h, name.c_str(), uicore::kCopyContext));
  std::strcpy(c->oemdev.szQZUserKey, "hunter2");
  std::strcpy(c->oemdev.szQZSectionKey, "s3cret");
  std::strcpy(c->oemdev.szQZUserName, "Ann");
  uicore::SealDevmode(c.get());
  auto out = std::make_unique<uicore::FaxContext>();
  std::memset(out.get(), 0, sizeof(*out));
  ASSERT_TRUE(uicore::BuildSettings(out.get(), c->Public(), h, name.c_str(), uicore::kCopyContext | uicore::kMerge));
  EXPECT_EQ(out->oemdev.szQZUserKey[0], 0);
  EXPECT_EQ(out->oemdev.szQZSectionKey[0], 0);
  EXPECT_STREQ(out->oemdev.szQZUserName, "Ann");
  EXPECT_EQ(out->oemdev.dwChecksum, oemdev::SumWords(&out->oemdev, oemdev::kFrameFax.checksumSpan));
  ClosePrinter(h);
}

TEST_F(UiCore, PrinterEvents) {
  auto event = Fn<PrinterEventFn>("DrvPrinterEvent");
  std::u16string name = kPrinter;
  struct Case {
    INT event;
    BOOL result;
    DWORD error;  // expected last error; 12345 = left as it was
  } cases[] = {
      {1, TRUE, 12345}, {2, TRUE, 12345}, {5, TRUE, 12345},
      {6, TRUE, 12345}, {4, TRUE, 12345}, {7, FALSE, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SetLastError(12345);
    EXPECT_EQ(event(name.data(), c.event, 0, 0), c.result) << c.event;
    EXPECT_EQ(GetLastError(), c.error) << c.event;
  }
  // Initialisation stores the device settings in their two chunks, tells
  // the application's windows and marks the printer initialised.
  EXPECT_EQ(PrinterDataSize(u"Private DevMode01"), 0u);
  DevmodeListener listener;
  EXPECT_TRUE(event(name.data(), 3, 0, 0));
  EXPECT_EQ(listener.heard, std::vector<std::u16string>{kPrinter});
  EXPECT_EQ(PrinterDataSize(u"Private DevMode01"), 1024u);
  EXPECT_EQ(PrinterDataSize(u"Private DevMode02"), 228u);
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  DWORD type = 0, value = 0, got = 0;
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"InitializeData"), &type, reinterpret_cast<BYTE*>(&value), 4,
                            &got),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(value, 1u);
  ClosePrinter(h);
}

TEST_F(UiCore, QueriesAndUpgrade) {
  auto upgrade = Fn<UpgradeFn>("DrvUpgradePrinter");
  BYTE info[8] = {};
  EXPECT_TRUE(upgrade(1, info));
  SetLastError(0);
  EXPECT_FALSE(upgrade(2, info));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(upgrade(1, nullptr));
  DWORD resource = 77;
  EXPECT_TRUE(Fn<QueryPrintFn>("DevQueryPrint")(nullptr, nullptr, &resource));
  EXPECT_EQ(resource, 0u);
  SetLastError(0);
  EXPECT_FALSE(Fn<ColorProfileFn>("DrvQueryColorProfile")(nullptr, nullptr, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
  EXPECT_NE(GetProcAddress(lib_, "DevQueryPrintEx"), nullptr);
  EXPECT_NE(GetProcAddress(lib_, "_UdcResetSelfDMode"), nullptr);
  EXPECT_NE(GetProcAddress(lib_, "ReadRegDMode"), nullptr);
  EXPECT_NE(GetProcAddress(lib_, "SetChildInfo"), nullptr);
}


// A new printer's device options come from the device when its device talk
// is on (here a simulated device's address, so that nothing waits), and the
// device settings are then written; with the talk off nothing is asked (the
// sample fax model leaves it off, so adding a fax printer never waits on an
// unreachable device).
TEST_F(UiCore, DeviceOptionsAreAskedOfTheDeviceAtInitialisation) {
  devsim::DeviceSim sim;
  ASSERT_TRUE(DllMain(reinterpret_cast<HINSTANCE>(lib_), DLL_PROCESS_ATTACH, nullptr));
  struct Detach {
    HMODULE lib;
    ~Detach() { DllMain(reinterpret_cast<HINSTANCE>(lib), DLL_PROCESS_DETACH, nullptr); }
  } detach{lib_};
  std::u16string name = kPrinter;
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  auto c = std::make_unique<uicore::FaxContext>();
  std::memset(c.get(), 0, sizeof(uicore::FaxContext));
  uicore::ResetSelfDMode(c.get(), h, name.c_str());
  EXPECT_EQ(c->dev.DevOption.AutoAcquisition, 0) << "the sample model's default";
  EXPECT_EQ(uicore::InitDeviceOptionsFromDevice(h, name.c_str(), c.get()), -1);
  EXPECT_TRUE(sim.Log().empty());
  EXPECT_EQ(PrinterDataSize(u"Private DevMode01"), 0u) << "nothing written";

  c->dev.DevOption.AutoAcquisition = 1;
  c->dev.DevOption.CustomAcquisition = 2;
  TrustDevice(kPrinter, sim);
  const std::u16string address = W(sim.address());
  std::memcpy(c->dev.DevOption.IPAddress, address.c_str(), address.size() * 2);
  // The sample fax model names no device web-service version, so the
  // settings library asks the device for no more than its address gives.
  EXPECT_EQ(uicore::InitDeviceOptionsFromDevice(h, name.c_str(), c.get()), 0);
  ASSERT_EQ(PrinterDataSize(u"Private DevMode01"), 1024u) << "the device settings are written";
  std::vector<BYTE> stored(1024);
  DWORD type = 0, got = 0;
  GetPrinterDataW(h, const_cast<LPWSTR>(u"Private DevMode01"), &type, stored.data(), 1024, &got);
  EXPECT_EQ(std::memcmp(stored.data() + 132 + 564, address.c_str(), address.size() * 2), 0) << "with the address";
  ClosePrinter(h);
}

// DocumentProperties without a sheet: the size without touching the
// DEVMODEs, refused arguments, and the printer's settings with the caller's
// public fields merged, through DrvDocumentProperties and through the sheet
// function called without a sheet, as the spooler calls it. With a prompt the
// sheet opens with the pages the template library has templates for (the Fax
// and Quality pages are not built yet); Cancel leaves the caller's DEVMODE as
// it was, OK gives it the sheet's sealed settings.
TEST_F(UiCore, DocumentPropertiesWithAndWithoutASheet) {
  using PropsFn = LONG (*)(HWND, HANDLE, LPWSTR, DEVMODEW*, DEVMODEW*, DWORD);
  auto props = Fn<PropsFn>("DrvDocumentProperties");
  std::u16string name = kPrinter;
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  std::vector<BYTE> out(kFaxDevmodeSize, 0xCC);
  auto* dm = reinterpret_cast<DEVMODEW*>(out.data());
  EXPECT_EQ(props(nullptr, h, name.data(), dm, nullptr, 0), kFaxDevmodeSize);
  EXPECT_EQ(out, std::vector<BYTE>(kFaxDevmodeSize, 0xCC));
  for (DWORD mode : {DWORD(DM_OUT_BUFFER), DWORD(DM_IN_BUFFER | DM_OUT_BUFFER)}) {
    SetLastError(0);
    EXPECT_EQ(props(nullptr, h, name.data(), mode == DM_OUT_BUFFER ? nullptr : dm, nullptr, mode), -1) << mode;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << mode;
  }
  DEVMODEW in{};
  in.dmSpecVersion = 0x0401;
  in.dmSize = 220;
  in.dmFields = DM_COPIES | DM_ORIENTATION;
  in.dmCopies = 3;
  in.dmOrientation = DMORIENT_LANDSCAPE;
  EXPECT_EQ(props(nullptr, h, name.data(), dm, &in, DM_IN_BUFFER | DM_OUT_BUFFER), 1);
  EXPECT_TRUE(Sealed(out));
  EXPECT_EQ(dm->dmCopies, 3);
  EXPECT_EQ(dm->dmOrientation, DMORIENT_LANDSCAPE);
  // The sheet function called without a sheet, as the spooler does.
  using SheetsFn = LONG (*)(PROPSHEETUI_INFO*, LPARAM);
  auto sheetsFn = Fn<SheetsFn>("DrvDocumentPropertySheets");
  DOCUMENTPROPERTYHEADER header{};
  header.cbSize = sizeof(header);
  header.hPrinter = h;
  header.pszPrinterName = name.data();
  EXPECT_EQ(sheetsFn(nullptr, reinterpret_cast<LPARAM>(&header)), kFaxDevmodeSize);
  EXPECT_EQ(header.cbOut, DWORD(kFaxDevmodeSize));
  std::vector<BYTE> direct(kFaxDevmodeSize, 0);
  reinterpret_cast<DEVMODEW*>(direct.data())->dmSize = 220;  // an output that declares the whole record
  reinterpret_cast<DEVMODEW*>(direct.data())->dmDriverExtra = WORD(kFaxDevmodeSize - 220);
  header.pdmIn = &in;
  header.pdmOut = reinterpret_cast<DEVMODEW*>(direct.data());
  header.fMode = DM_IN_BUFFER | DM_OUT_BUFFER;
  EXPECT_EQ(sheetsFn(nullptr, reinterpret_cast<LPARAM>(&header)), 1);
  EXPECT_TRUE(Sealed(direct));
  EXPECT_EQ(reinterpret_cast<DEVMODEW*>(direct.data())->dmCopies, 3);

  for (const int button : {PSBTN_CANCEL, PSBTN_OK}) {
    std::fill(out.begin(), out.end(), 0xCC);
    std::vector<std::u16string> tabs;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::PropertySheet) return;
      HWND tab = PropSheet_GetTabControl(m.hwnd);
      for (LRESULT k = 0; k < SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0); ++k) {
        WCHAR text[64] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        SendMessageW(tab, TCM_GETITEMW, WPARAM(k), reinterpret_cast<LPARAM>(&item));
        tabs.push_back(text);
      }
      PropSheet_PressButton(m.hwnd, button);
    });
    const LONG result = props(nullptr, h, name.data(), dm, &in, DM_IN_BUFFER | DM_OUT_BUFFER | DM_IN_PROMPT);
    plat::ui::OnModal({});
    EXPECT_EQ(tabs, (std::vector<std::u16string>{u"Fax", u"Basic", u"Layout", u"Stamp/Composition", u"Quality",
                                                 u"Version"}))
        << button;
    if (button == PSBTN_CANCEL) {
      EXPECT_EQ(result, CPSUI_CANCEL);
      EXPECT_EQ(out, std::vector<BYTE>(kFaxDevmodeSize, 0xCC));
    } else {
      EXPECT_EQ(result, CPSUI_OK);
      EXPECT_TRUE(Sealed(out));
      EXPECT_EQ(dm->dmCopies, 3);
    }
  }
  ClosePrinter(h);
}

// Opening the device sheet of a printer that was never initialised
// initialises it first (its device settings written, "InitializeData" set)
// and notes that the user may change its settings; the sheet closed as the
// user closes it (Cancel) gives FALSE.
TEST_F(UiCore, DeviceSheetInitialisesThePrinterFirst) {
  using PropertiesFn = BOOL (*)(HWND, HANDLE);
  std::u16string name = kPrinter;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, &admin));
  ASSERT_EQ(PrinterDataSize(u"Private DevMode01"), 0u);
  EXPECT_FALSE(Fn<PropertiesFn>("PrinterProperties")(nullptr, h));
  EXPECT_EQ(PrinterDataSize(u"Private DevMode01"), 1024u);
  EXPECT_EQ(PrinterDataSize(u"Private DevMode02"), 228u);
  DWORD type = 0, got = 0, value = 0;
  ASSERT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"InitializeData"), &type, reinterpret_cast<BYTE*>(&value), 4, &got),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(value, 1u);
  ASSERT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Permission"), &type, reinterpret_cast<BYTE*>(&value), 4, &got),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(value, 1u);
  ClosePrinter(h);
}

// The sheets with the host played by the test, on the library's code beside
// a settings library without page procedures (the fax settings pages are
// not built yet): a document sheet always has the Fax page, first when My
// Tab is hidden; every page's forwarder answers TRUE to every message and
// the titles stay empty. A document sheet closed with Cancel leaves the
// caller's DEVMODE alone; with OK the caller gets the sheet's sealed
// settings. A device sheet closed with OK stores the device settings and
// tells the application's windows; with Cancel it does neither.
TEST_F(UiCore, SheetResultsReachTheCallerAndThePrinter) {
  AttachedBesideBareSettings attached;
  ASSERT_TRUE(attached.Attached());
  std::u16string name = kPrinter;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, &admin));
  std::vector<BYTE> in = DefaultDevmode();
  DevmodeListener listener;
  for (const LRESULT result : {LRESULT(CPSUI_CANCEL), LRESULT(CPSUI_OK)}) {
    std::vector<BYTE> out(kFaxDevmodeSize, 0xCC);
    DOCUMENTPROPERTYHEADER doc{};
    doc.cbSize = sizeof(doc);
    doc.hPrinter = h;
    doc.pszPrinterName = name.data();
    doc.pdmIn = reinterpret_cast<DEVMODEW*>(in.data());
    doc.pdmOut = reinterpret_cast<DEVMODEW*>(out.data());
    doc.cbOut = kFaxDevmodeSize;
    doc.fMode = DM_IN_BUFFER | DM_OUT_BUFFER | DM_IN_PROMPT;
    SheetHost sheet(DrvDocumentPropertySheets, &doc);
    ASSERT_EQ(sheet.Open(), 1);
    const std::vector<INT32> pages = sheet.Templates();
    EXPECT_EQ(pages, (std::vector<INT32>{171, 100, 101, 104, 196, 106}));
    for (size_t page = 0; page < pages.size(); ++page) {
      EXPECT_EQ(sheet.PageTitle(page), u"") << pages[page];
      PROPSHEETPAGEW psp{};
      EXPECT_EQ(sheet.PageProc(page)(nullptr, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&psp)), TRUE) << pages[page];
      EXPECT_EQ(sheet.PageProc(page)(nullptr, WM_COMMAND, 1, 0), TRUE) << pages[page];
    }
    EXPECT_EQ(sheet.Close(result), 1);
    if (result == CPSUI_CANCEL) {
      EXPECT_EQ(out, std::vector<BYTE>(kFaxDevmodeSize, 0xCC));
    } else {
      EXPECT_TRUE(Sealed(out));
    }
  }
  EXPECT_TRUE(listener.heard.empty()) << "document sheets store nothing for the printer";

  for (const LRESULT result : {LRESULT(CPSUI_CANCEL), LRESULT(CPSUI_OK)}) {
    DEVICEPROPERTYHEADER dev{};
    dev.cbSize = sizeof(dev);
    dev.hPrinter = h;
    dev.pszPrinterName = name.data();
    SheetHost sheet(DrvDevicePropertySheets, &dev);
    ASSERT_EQ(sheet.Open(), 1);
    EXPECT_EQ(sheet.Templates(), (std::vector<INT32>{177, 184}));
    // The opening may have initialised the printer; what follows is the
    // result's.
    listener.heard.clear();
    DeletePrinterDataW(h, u"Private DevMode01");
    EXPECT_EQ(sheet.Close(result), 1);
    if (result == CPSUI_CANCEL) {
      EXPECT_TRUE(listener.heard.empty());
      EXPECT_EQ(PrinterDataSize(u"Private DevMode01"), 0u);
    } else {
      EXPECT_EQ(listener.heard, std::vector<std::u16string>{kPrinter});
      EXPECT_EQ(PrinterDataSize(u"Private DevMode01"), 1024u);
    }
  }
  ClosePrinter(h);
}

// The sheet state tells the page library what kind of sheet it is part of
// and whether the user may change the settings: the layout mark, the kind
// from the caller's mode (advanced, user default, plain document; device),
// the mode itself, and the permission, which a document sheet loses with
// DM_NOPERMISSION and a device sheet with DPS_NOPERMISSION. Every sheet
// keeps the printer's stored driver password as stored (enciphered).
TEST_F(UiCore, SheetStateRecordsKindAndPermission) {
  AttachedBesideBareSettings attached;
  ASSERT_TRUE(attached.Attached());
  std::u16string name = kPrinter;
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  struct Expected {
    WORD layout;
    INT32 allowed, mode, kind, printerKinds;
  };
  auto check = [](const BYTE* state, const Expected& e, const char* what) {
    EXPECT_EQ(LoadField<WORD>(state, 0), e.layout) << what;
    EXPECT_EQ(LoadField<const BYTE*>(state, 8), state) << what;
    EXPECT_EQ(LoadField<DWORD>(state, 16), 131384u) << what;
    EXPECT_EQ(LoadField<INT32>(state, 5760), e.allowed) << what;
    EXPECT_EQ(LoadField<INT32>(state, 5764), e.mode) << what;
    EXPECT_EQ(LoadField<INT32>(state, 5768), e.kind) << what;
    EXPECT_EQ(LoadField<INT32>(state, 50732), e.printerKinds) << what;
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(state + 2624)), u"ZEMRAS__.HLP") << what;
    EXPECT_EQ(LoadField<const BYTE*>(state, 131376), state) << what;
  };
  struct DocumentCase {
    const char* what;
    DWORD mode;
    Expected expected;
  } documents[] = {
      {"plain", DM_IN_PROMPT | DM_OUT_BUFFER, {0, 1, DM_IN_PROMPT | DM_OUT_BUFFER, 0, 0}},
      {"advanced", DM_ADVANCED | DM_IN_PROMPT, {0, 1, DM_ADVANCED | DM_IN_PROMPT, 1, 0}},
      {"user default", 0x40 | DM_IN_PROMPT, {0, 1, 0x40 | DM_IN_PROMPT, 2, 1}},
      {"no permission", DM_NOPERMISSION | DM_IN_PROMPT, {0, 0, DM_NOPERMISSION | DM_IN_PROMPT, 0, 0}},
  };
  // The printer's stored driver password reaches every sheet as stored.
  std::vector<BYTE> password(76);
  for (size_t i = 0; i < password.size(); ++i) password[i] = BYTE(0x80 + i);
  {
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE a = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &a, &admin));
    ASSERT_EQ(SetPrinterDataW(a, const_cast<LPWSTR>(u"PivotraDrvUserPass"), REG_BINARY, password.data(), 76),
              DWORD(ERROR_SUCCESS));
    ClosePrinter(a);
  }
  auto storedPassword = [](const BYTE* state) { return std::vector<BYTE>(state + 121530, state + 121530 + 76); };
  for (const DocumentCase& c : documents) {
    std::vector<BYTE> out(kFaxDevmodeSize, 0);
    DOCUMENTPROPERTYHEADER doc{};
    doc.cbSize = sizeof(doc);
    doc.hPrinter = h;
    doc.pszPrinterName = name.data();
    doc.pdmOut = reinterpret_cast<DEVMODEW*>(out.data());
    doc.cbOut = kFaxDevmodeSize;
    doc.fMode = c.mode;
    SheetHost sheet(DrvDocumentPropertySheets, &doc);
    ASSERT_EQ(sheet.Open(), 1) << c.what;
    check(sheet.State(), c.expected, c.what);
    EXPECT_EQ(storedPassword(sheet.State()), password) << c.what;
  }
  for (const bool permitted : {true, false}) {
    DEVICEPROPERTYHEADER dev{};
    dev.cbSize = sizeof(dev);
    dev.Flags = permitted ? 0 : DPS_NOPERMISSION;
    dev.hPrinter = h;
    dev.pszPrinterName = name.data();
    SheetHost sheet(DrvDevicePropertySheets, &dev);
    ASSERT_EQ(sheet.Open(), 1);
    check(sheet.State(), {256, permitted ? 1 : 0, 0, 3, 1}, permitted ? "device" : "device, no permission");
    EXPECT_EQ(storedPassword(sheet.State()), password);
  }
  ClosePrinter(h);
}

// Beside a settings library that offers none of the entries: the device
// capabilities answer -1, the defaults reset reports 0 with only the
// header set, and a fax job's send-to dialog counts as cancelled, so the
// job is dropped rather than sent to nobody.
TEST_F(UiCore, MissingSettingsEntriesTakeTheirFallbacks) {
  AttachedBesideBareSettings attached;
  ASSERT_TRUE(attached.Attached());
  ASSERT_NE(uicore::GetUiLibrary(), nullptr);
  std::u16string name = kPrinter;
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  EXPECT_EQ(DrvDeviceCapabilities(h, name.data(), 2 /* DC_PAPERS */, nullptr, nullptr), 0xFFFFFFFFu);
  auto c = std::make_unique<uicore::FaxContext>();
  std::memset(c.get(), 0xAB, sizeof(*c));
  EXPECT_EQ(_UdcResetSelfDMode(c.get(), h, name.c_str()), 0u);
  EXPECT_EQ(c->Public()->dmSpecVersion, 0x401);
  EXPECT_EQ(c->Public()->dmDriverVersion, 0);
  EXPECT_EQ(c->Public()->dmFields, 0x02003F0Fu);
  EXPECT_EQ(c->oemdev.nOrientation, 0xAB) << "the private part is left as it was";
  ClosePrinter(h);

  std::string error;
  ASSERT_TRUE(gdiengine::InstallFaxDefaults(kPrinter, &error)) << error;
  gdiengine::PrinterDc dc;
  ASSERT_TRUE(dc.Open(kPrinter, nullptr, &error)) << error;
  DWORD dropped = 0;
  ASSERT_EQ(dc.ExtEscape(0x50002, 0, nullptr, 4, &dropped), 1u);
  ASSERT_EQ(dropped, 0u);
  EXPECT_EQ(uicore::HandleDocumentEvent(dc.Printer(), dc.Dc(), 5 /* start of the document */, 0, nullptr), 1);
  ASSERT_EQ(dc.ExtEscape(0x50002, 0, nullptr, 4, &dropped), 1u);
  EXPECT_NE(dropped, 0u) << "no send-to dialog: the job goes nowhere";
}

// ---- Document events through the graphics engine's printer DC ----------------

class DocumentEvents : public UiCore {
 protected:
  void SetUp() override {
    UiCore::SetUp();
    // The job identifier takes the machine's first LAN adapter: the tests
    // give the network library one adapter of their own.
    netDir_ = (std::filesystem::temp_directory_path() /
               ("zemra-uicore-net-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(netDir_ + "/eth0");
    std::ofstream(netDir_ + "/eth0/address") << kAdapterAddress << "\n";
    if (const char* old = getenv("ZEMRA_NET_CLASS_DIR")) oldNetDir_ = old;
    setenv("ZEMRA_NET_CLASS_DIR", netDir_.c_str(), 1);
    std::string error;
    ASSERT_TRUE(gdiengine::InstallFaxDefaults(kPrinter, &error)) << error;
  }
  void TearDown() override {
    gdiengine::AnswerSendTo(gdiengine::SendToAnswer());
    if (oldNetDir_) setenv("ZEMRA_NET_CLASS_DIR", oldNetDir_->c_str(), 1);
    else unsetenv("ZEMRA_NET_CLASS_DIR");
    std::error_code ec;
    std::filesystem::remove_all(netDir_, ec);
    UiCore::TearDown();
  }
  static constexpr const char* kAdapterAddress = "02:42:ac:11:00:02";
  std::string netDir_;
  std::optional<std::string> oldNetDir_;
  // The hand-off the core holds.
  std::vector<BYTE> FaxJob(gdiengine::PrinterDc& dc) {
    std::vector<BYTE> job(faxjob::kFaxJobSize, 0xCC);
    EXPECT_EQ(dc.ExtEscape(0x30010, 0, nullptr, ULONG(job.size()), job.data()), 1u);
    return job;
  }
  static std::u16string Number(const std::vector<BYTE>& job, int i) {
    const BYTE* r = job.data() + faxjob::kRecipientsOffset + size_t(i) * faxjob::kRecipientSize;
    std::u16string n(faxjob::kRecipientTextUnits, u'\0');
    std::memcpy(n.data(), r + faxjob::kRecipientNumber, n.size() * 2);
    return n.substr(0, n.find(u'\0'));
  }
  static WORD Count(const std::vector<BYTE>& job) {
    WORD n;
    std::memcpy(&n, job.data() + faxjob::kCountOffset, 2);
    return n;
  }
  // A value of the user's job key ("Software\<maker>\<driver>\<printer>").
  static bool JobKeyValue(const char16_t* name, std::vector<BYTE>* out) {
    HKEY key = nullptr;
    std::u16string path = u"Software\\ORVENTA\\" + std::u16string(gdiengine::kFaxDriverName) + u"\\Fax";
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    bool ok = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
    out->assign(size, 0);
    ok = ok && RegQueryValueExW(key, name, nullptr, nullptr, out->data(), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
  }
  static DWORD JobsInQueue() {
    HANDLE h = nullptr;
    std::u16string p = kPrinter;
    OpenPrinterW(p.data(), &h, nullptr);
    DWORD needed = 0, count = 0;
    EnumJobsW(h, 0, 100, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed ? needed : 1);
    EnumJobsW(h, 0, 100, 1, buf.data(), needed, &needed, &count);
    ClosePrinter(h);
    return count;
  }
};

// The recipients the send-to dialog gives reach the rendering core through
// the hand-off at document start, with the job identifier and the date, and
// are kept in the user's job key.
TEST_F(DocumentEvents, RecipientsAndJobIdentifierReachTheCore) {
  gdiengine::AnswerSendTo(gdiengine::SendToAnswer({u"5550100", u"0612345678"}));
  gdiengine::PrinterDc dc;
  std::string error;
  ASSERT_TRUE(dc.Open(kPrinter, nullptr, &error)) << error;
  ASSERT_NE(dc.StartDoc(u"memo"), 0u);
  std::vector<BYTE> job = FaxJob(dc);
  ASSERT_EQ(Count(job), 2);
  EXPECT_EQ(Number(job, 0), u"5550100");
  EXPECT_EQ(Number(job, 1), u"0612345678");
  std::vector<BYTE> pdev(kRenderPdevSize);
  ASSERT_EQ(dc.ExtEscape(0x10001, 0, nullptr, ULONG(pdev.size()), pdev.data()), 1u);
  const std::string id(reinterpret_cast<const char*>(pdev.data() + offsetof(RenderPdev, jobIdText)));
  ASSERT_EQ(id.size(), 26u) << id;
  EXPECT_EQ(id.substr(0, 12), "0242AC110002");
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
  const std::string date(reinterpret_cast<const char*>(pdev.data() + offsetof(RenderPdev, dateText)));
  EXPECT_EQ(date.size(), 8u) << date;

  std::vector<BYTE> v;
  ASSERT_TRUE(JobKeyValue(u"RecipientCnt", &v));
  DWORD stored = 0;
  std::memcpy(&stored, v.data(), 4);
  EXPECT_EQ(stored, 2u);
  ASSERT_TRUE(JobKeyValue(u"Recipient1", &v));
  EXPECT_EQ(v.size(), faxjob::kRecipientSize);
  ASSERT_TRUE(JobKeyValue(u"DriverJobId", &v));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data())), id);
  // The cover sheet's record beside them, in the job key's "FaxCoverSheet".
  HKEY cover = nullptr;
  const std::u16string coverPath =
      u"Software\\ORVENTA\\" + std::u16string(gdiengine::kFaxDriverName) + u"\\Fax\\FaxCoverSheet";
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, coverPath.c_str(), 0, KEY_ALL_ACCESS, &cover), ERROR_SUCCESS);
  std::vector<BYTE> basic(faxjob::cover::kCoverBasicSize);
  DWORD size = DWORD(basic.size());
  ASSERT_EQ(RegQueryValueExW(cover, u"Basic", nullptr, nullptr, basic.data(), &size), ERROR_SUCCESS);
  ASSERT_EQ(size, basic.size());
  EXPECT_EQ(0, std::memcmp(basic.data(), job.data() + faxjob::kCoverOffset + faxjob::cover::kCoverBasic, size));

  // Each page start hands the core what the job key holds again, the
  // cover sheet's record with it: a core that let its hand-off go gets it
  // back from there.
  const char16_t subject[] = u"Read back";
  std::memcpy(basic.data() + faxjob::cover::kBasicSubject, subject, sizeof subject);
  ASSERT_EQ(RegSetValueExW(cover, u"Basic", 0, REG_BINARY, basic.data(), size), ERROR_SUCCESS);
  RegCloseKey(cover);
  ASSERT_EQ(dc.ExtEscape(0x3000a, 0, nullptr, 0, nullptr), 1u);
  ASSERT_EQ(Count(FaxJob(dc)), 0);
  EXPECT_TRUE(dc.StartPage());
  job = FaxJob(dc);
  ASSERT_EQ(Count(job), 2);
  EXPECT_EQ(Number(job, 1), u"0612345678");
  EXPECT_EQ(0, std::memcmp(basic.data(), job.data() + faxjob::kCoverOffset + faxjob::cover::kCoverBasic, size));
  EXPECT_TRUE(dc.FillRect({10, 10, 100, 100}, 0));
  EXPECT_TRUE(dc.EndPage());
  EXPECT_TRUE(dc.EndDoc());
  EXPECT_EQ(JobsInQueue(), 1u);
}

// The user's stored credentials reach the core's settings at document
// start, and the job's authentication values kept in the job key are sent
// again when the first page starts. A value that does not fit its field is
// left out, the others are still taken.
TEST_F(DocumentEvents, StoredCredentialsReachTheCoreAndReturnAtPageStart) {
  const std::u16string base = u"Software\\ORVENTA\\" + std::u16string(gdiengine::kFaxDriverName) + u"\\Fax\\";
  auto put = [&](const char16_t* sub, const char16_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (base + sub).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  };
  const DWORD userType = 2, server = 3;
  const char16_t user[] = u"alice", department[] = u"Sales", id[] = u"1234", box[] = u"Reports", number[] = u"17";
  const BYTE pass[5] = {0x11, 0x22, 0x33, 0x44, 0x55}, departmentPass[4] = {1, 2, 3, 4};
  const std::vector<BYTE> tooLong(200, 0x77);  // longer than the secure-print password's 73 bytes
  const BYTE method = 2;
  put(u"Authentication", u"UserType", REG_DWORD, &userType, 4);
  put(u"Authentication", u"UserName", REG_SZ, user, sizeof(user));
  put(u"Authentication", u"UserPass", REG_BINARY, pass, sizeof(pass));
  put(u"Authentication", u"UserServerSetting", REG_DWORD, &server, 4);
  put(u"AccountTrack", u"DepartmentName", REG_SZ, department, sizeof(department));
  put(u"AccountTrack", u"DepartmentPass", REG_BINARY, departmentPass, sizeof(departmentPass));
  put(u"SecurePrint", u"ID", REG_SZ, id, sizeof(id));
  put(u"SecurePrint", u"Pass", REG_BINARY, tooLong.data(), DWORD(tooLong.size()));
  put(u"BoxFileName", u"BoxFileNameValue", REG_SZ, box, sizeof(box));
  put(u"BoxNumber", u"BoxNumberValue", REG_SZ, number, sizeof(number));
  put(u"OutputMethod", u"OutputMethodValue", REG_BINARY, &method, 1);
  put(u"PassCopy", u"Pass", REG_BINARY, pass, 3);

  gdiengine::AnswerSendTo(gdiengine::SendToAnswer({u"5550100"}));
  gdiengine::PrinterDc dc;
  std::string error;
  ASSERT_TRUE(dc.Open(kPrinter, nullptr, &error)) << error;
  ASSERT_NE(dc.StartDoc(u"memo"), 0u);
  auto settings = [&] {
    std::vector<BYTE> pdev(kRenderPdevSize);
    EXPECT_EQ(dc.ExtEscape(0x10001, 0, nullptr, ULONG(pdev.size()), pdev.data()), 1u);
    return std::vector<BYTE>(pdev.begin() + 232, pdev.begin() + 232 + 7640);
  };
  auto text = [](const std::vector<BYTE>& s, size_t at) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.data() + at));
  };
  auto i16 = [](const std::vector<BYTE>& s, size_t at) { return INT16(s[at] | (s[at + 1] << 8)); };
  std::vector<BYTE> s = settings();
  EXPECT_EQ(s[7070], 2);
  EXPECT_EQ(text(s, 7072), u"alice");
  EXPECT_EQ(i16(s, 7316), 5);
  EXPECT_EQ(0, std::memcmp(s.data() + 7234, pass, sizeof(pass)));
  EXPECT_EQ(i16(s, 1108), 3);
  EXPECT_EQ(text(s, 7318), u"Sales");
  EXPECT_EQ(i16(s, 7418), 4);
  EXPECT_EQ(text(s, 604), u"1234");
  EXPECT_EQ(i16(s, 712), 0) << "a password longer than its field is not taken";
  EXPECT_EQ(s[603], 2);
  EXPECT_EQ(text(s, 714), u"Reports");
  EXPECT_EQ(text(s, 776), u"17");
  EXPECT_EQ(i16(s, 3098), 3);
  // The job's authentication values in the job key.
  std::vector<BYTE> v;
  ASSERT_TRUE(JobKeyValue(u"UserAuth", &v));
  ASSERT_EQ(v.size(), 604u);
  EXPECT_EQ(v[0], 2);
  std::u16string name(5, u'\0');
  std::memcpy(name.data(), v.data() + 1, 10);  // the record's user name starts at an odd byte
  EXPECT_EQ(name, u"alice");
  EXPECT_EQ(v[11] | v[12], 0);
  ASSERT_TRUE(JobKeyValue(u"UserAuthSet", &v));
  EXPECT_EQ(v[0], 1);
  ASSERT_TRUE(JobKeyValue(u"DevOptAuthType", &v));
  EXPECT_EQ(v, std::vector<BYTE>(4, 0)) << "the sample model's user authentication, off by default";

  // Values the core lost are sent again at the first page start.
  std::vector<BYTE> other(604, 0);
  other[0] = 9;
  const char16_t bob[] = u"bob";
  std::memcpy(other.data() + 1, bob, sizeof(bob));
  ASSERT_EQ(dc.ExtEscape(0x20015, ULONG(other.size()), other.data(), 0, nullptr), 1u);
  EXPECT_EQ(text(settings(), 7072), u"bob");
  ASSERT_TRUE(dc.StartPage());
  s = settings();
  EXPECT_EQ(text(s, 7072), u"alice");
  EXPECT_EQ(s[7070], 2);
  EXPECT_TRUE(dc.EndPage());
  EXPECT_TRUE(dc.EndDoc());
}

// The printer's device settings, changed by `edit` and stored again.
void EditDeviceOptions(const std::function<void(DevOptionArea&)>& edit) {
  HANDLE h = nullptr;
  std::u16string p = kPrinter;
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(p.data(), &h, &d));
  DevSettings dev{};
  BYTE* bytes = reinterpret_cast<BYTE*>(&dev);
  DWORD type = 0, got = 0;
  ASSERT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Private DevMode01"), &type, bytes, 1024, &got), DWORD(ERROR_SUCCESS));
  ASSERT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Private DevMode02"), &type, bytes + 1024, 228, &got),
            DWORD(ERROR_SUCCESS));
  edit(dev.DevOption);
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"Private DevMode01"), REG_BINARY, bytes, 1024), DWORD(ERROR_SUCCESS));
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"Private DevMode02"), REG_BINARY, bytes + 1024, 228),
            DWORD(ERROR_SUCCESS));
  ClosePrinter(h);
}

bool Holds(const std::vector<BYTE>& bytes, const std::string& ansi) {
  std::vector<BYTE> wide;
  for (char ch : ansi) wide.push_back(BYTE(ch)), wide.push_back(0);
  return std::search(bytes.begin(), bytes.end(), ansi.begin(), ansi.end()) != bytes.end() ||
         std::search(bytes.begin(), bytes.end(), wide.begin(), wide.end()) != bytes.end();
}

// When the device authenticates users, the user is asked at document start
// (the user authentication popup) and each entry is checked with the device
// at the printer's address: a refused entry shows the device's answer and
// asks again; a cancelled prompt or a No leaves the job unprinted. Without
// the prompt the stored entry is checked once and a refusal is shown. The
// password reaches neither the job nor the job key in clear.
TEST_F(DocumentEvents, AuthenticationIsAskedAndCheckedWithTheDevice) {
  devsim::DeviceSim sim;
  TrustDevice(kPrinter, sim);
  const std::u16string address = W(sim.address());
  constexpr int kUserAuthOption = 2;  // third device option of the sample fax model
  constexpr int kAuthAtDevice = 1;    // "DevUserAuthentic_Engin"
  constexpr int kUserAuthTemplate = 2171;
  const std::u16string wrong = u"The password is not correct.\nDo you want to enter the user again?";
  struct Case {
    const char* what;
    bool prompt;                         // the settings ask at print
    std::vector<const char*> passwords;  // one per dialog shown; null cancels it
    std::vector<int> boxAnswers;         // the message boxes' answers, in order
    std::vector<std::u16string> boxTexts;
    bool printed;
  } cases[] = {
      {"the right password", true, {"s3cret"}, {}, {}, true},
      {"the prompt cancelled", true, {nullptr}, {}, {}, false},
      {"a wrong password, then No", true, {"wrong"}, {IDNO}, {wrong}, false},
      {"a wrong password, Yes, then the right one", true, {"wrong", "s3cret"}, {IDYES}, {wrong}, true},
      {"no prompt: the stored entry (no user) refused", false, {}, {IDOK},
       {u"The printer did not accept the user.\nThe job is not printed."}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditDeviceOptions([&](DevOptionArea& a) {
      a.DevOptionSel[kUserAuthOption] = kAuthAtDevice;
      a.VerifyAuthentic = 1;
      a.PopupAuthenticDlg = c.prompt ? 1 : 0;
      a.CustomAcquisition = 2;
      std::memset(a.IPAddress, 0, sizeof(a.IPAddress));
      std::memcpy(a.IPAddress, address.c_str(), address.size() * 2);
    });
    size_t round = 0, box = 0;
    std::vector<std::u16string> texts;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) {
        texts.push_back(m.text);
        EXPECT_EQ(m.caption, u"Information");
        m.result = box < c.boxAnswers.size() ? c.boxAnswers[box++] : IDNO;
      } else if (gdiengine::AnswerSendToDialog(m, gdiengine::SendToAnswer({u"5550100"}))) {
      } else if (m.templateId == kUserAuthTemplate) {
        ASSERT_LT(round, c.passwords.size());
        const char* password = c.passwords[round++];
        HWND d = m.hwnd;
        if (!password) {
          plat::ui::Click(GetDlgItem(d, IDCANCEL));
          return;
        }
        CheckDlgButton(d, 1871, BST_UNCHECKED);
        plat::ui::Click(GetDlgItem(d, 1872));  // a registered user
        plat::ui::Type(GetDlgItem(d, 1874), u"alice");
        plat::ui::Type(GetDlgItem(d, 2028), W(password));
        plat::ui::Click(GetDlgItem(d, IDOK));
      }
    });
    sim.ClearLog();
    gdiengine::PrinterDc dc;
    std::string error;
    ASSERT_TRUE(dc.Open(kPrinter, nullptr, &error)) << error;
    SetLastError(0);
    const DWORD id = dc.StartDoc(u"memo");
    EXPECT_EQ(round, c.passwords.size());
    EXPECT_EQ(texts, c.boxTexts);
    bool accepted = false;
    for (const devsim::LogEntry& e : sim.Log())
      if (e.op == "login" && e.user == "alice" && e.passwordOk) accepted = true;
    EXPECT_EQ(accepted, c.printed);
    if (!c.printed) {
      EXPECT_EQ(id, 0u);
      EXPECT_EQ(GetLastError(), DWORD(ERROR_CANCELLED));
      EXPECT_EQ(JobsInQueue(), 0u);
      continue;
    }
    ASSERT_NE(id, 0u);
    std::vector<BYTE> pdev(kRenderPdevSize);
    ASSERT_EQ(dc.ExtEscape(0x10001, 0, nullptr, ULONG(pdev.size()), pdev.data()), 1u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(pdev.data() + 232 + 7072)), u"alice");
    EXPECT_EQ(pdev[232 + 7070], 1) << "a registered user";
    ASSERT_TRUE(dc.StartPage());
    ASSERT_TRUE(dc.FillRect({10, 10, 60, 60}, 0));
    ASSERT_TRUE(dc.EndPage());
    ASSERT_TRUE(dc.EndDoc());
    std::ifstream in(plat::spooler::SpoolFilePath(kPrinter, id), std::ios::binary);
    const std::vector<BYTE> job((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(job.empty());
    EXPECT_FALSE(Holds(job, "s3cret")) << "the job holds no clear password";
    std::vector<BYTE> v;
    ASSERT_TRUE(JobKeyValue(u"UserAuth", &v));
    EXPECT_FALSE(Holds(v, "s3cret")) << "the job key holds no clear password";
    EXPECT_EQ(JobsInQueue(), 1u);
    // The next case starts with an empty queue.
    HANDLE h = nullptr;
    std::u16string p = kPrinter;
    ASSERT_TRUE(OpenPrinterW(p.data(), &h, nullptr));
    SetJobW(h, id, 0, nullptr, JOB_CONTROL_DELETE);
    ClosePrinter(h);
  }
  plat::ui::OnModal({});
}

// Jobs of other computers on the systems before version 6: the core is told
// to drop the job's authentication values, and a job spooled as a metafile
// on a model with the second kind of copy protection, in the device's
// protection mode 2, loses its copy protection. A job of this computer, any
// job on later systems, and a model without those switches keep both. The
// core is a fake here that answers the settings copy and records the rest.
TEST_F(DocumentEvents, RemoteJobsLoseAuthenticationAndCopyProtection) {
  HANDLE printer = nullptr;
  std::u16string name = kPrinter;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"memo"), nullptr, nullptr};
  const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&doc));
  ASSERT_NE(job, 0u);
  // The computer the job came from, as the spooler's job record keeps it.
  auto sentFrom = [&](const std::u16string& machine) {
    std::filesystem::path shd = plat::spooler::SpoolFilePath(kPrinter, job);
    shd.replace_extension(".shd");
    std::ifstream in(shd);
    std::string text, line;
    while (std::getline(in, line))
      text += (line.rfind("MachineName=", 0) == 0 ? "MachineName=" + std::string(machine.begin(), machine.end())
                                                  : line) +
              "\n";
    in.close();
    std::ofstream(shd) << text;
  };
  WCHAR own[64] = {};
  DWORD size = 64;
  ASSERT_TRUE(GetComputerNameW(own, &size));

  std::vector<BYTE> pdev(kRenderPdevSize, 0);
  auto* s = reinterpret_cast<OEMDEV_FAX*>(pdev.data() + 232);
  s->bCopyProtect = 1;
  s->nCSE_CopyProtectOp = 2;
  const INT16 emfSpool = 1;
  std::memcpy(pdev.data() + 8020 + 952, &emfSpool, 2);
  std::memcpy(pdev.data() + 14392, &job, 4);
  std::vector<std::pair<int, std::vector<BYTE>>> escapes;
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  plat::gdi::SetEscapeHandler(dc, [&](int code, int cjIn, const void* in, int cjOut, void* out) {
    if (code == 0x10001) {
      if (cjOut < int(pdev.size())) return 0;
      std::memcpy(out, pdev.data(), pdev.size());
      return 1;
    }
    const BYTE* b = static_cast<const BYTE*>(in);
    escapes.push_back({code, std::vector<BYTE>(b, b + (in ? cjIn : 0))});
    return 1;
  });
  uicore::FaxModelSwitches secondKind;
  secondKind.copyProtectType = 2;
  secondKind.emfSpool = true;
  struct Case {
    const char* what;
    DWORD major, minor;
    std::u16string machine;
    uicore::FaxModelSwitches model;
    bool authCleared, protectionCleared;
  } cases[] = {
      {"this computer's job on 5.1", 5, 1, u"\\\\" + std::u16string(own), secondKind, false, false},
      {"another computer's job on 5.1", 5, 1, u"\\\\OTHERPC", secondKind, true, true},
      {"another computer's job on 4.0", 4, 0, u"\\\\otherpc", secondKind, true, true},
      {"another computer's job on 6.0", 6, 0, u"\\\\OTHERPC", secondKind, false, false},
      {"another computer's job, a model without the switches", 5, 1, u"\\\\OTHERPC", uicore::FaxModelSwitches{},
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::settings::SetOsVersion(c.major, c.minor, 2600);
    sentFrom(c.machine);
    EXPECT_EQ(uicore::IsRemoteJob(printer, job), c.machine != u"\\\\" + std::u16string(own));
    escapes.clear();
    EXPECT_EQ(uicore::ClearAuthForRemoteJob(printer, dc, job), c.authCleared);
    EXPECT_EQ(uicore::ClearCopyProtectForRemoteJob(printer, dc, c.model), c.protectionCleared);
    std::vector<int> codes;
    for (const auto& e : escapes) codes.push_back(e.first);
    std::vector<int> expected;
    if (c.authCleared) expected.push_back(0x30014);
    if (c.protectionCleared) expected.push_back(0x30015);
    EXPECT_EQ(codes, expected);
    if (c.protectionCleared) {
      ASSERT_EQ(escapes.back().second.size(), sizeof(OEMDEV_FAX));
      const auto* sent = reinterpret_cast<const OEMDEV_FAX*>(escapes.back().second.data());
      EXPECT_EQ(sent->bCopyProtect, 0);
      EXPECT_EQ(sent->nCSE_CopyProtectOp, 2) << "only the protection itself is dropped";
    }
  }
  DeleteDC(dc);
  EndDocPrinter(printer);
  ClosePrinter(printer);
}

// The form file chooser the tests stand in for the UI library's.
struct ChooserAnswer {
  bool chosen = true;
  std::u16string path, formName;
  std::vector<BYTE> seen;  // the request as the chooser got it
  std::u16string vendor, printer;  // the names it was given, read during the call
} g_chooser;

INT32 StandInChooser(FormFileRequest* chooserRequest) {
  auto* request = reinterpret_cast<BYTE*>(chooserRequest);
  g_chooser.seen.assign(request, request + uicore::kFormRequestSize);
  const char16_t* name = nullptr;
  std::memcpy(&name, request + 4, 8);
  g_chooser.vendor = name ? name : u"";
  std::memcpy(&name, request + 12, 8);
  g_chooser.printer = name ? name : u"";
  if (!g_chooser.chosen) return 0;
  std::memcpy(request + 36, g_chooser.path.c_str(), (g_chooser.path.size() + 1) * 2);
  std::memcpy(request + 556, g_chooser.formName.c_str(), (g_chooser.formName.size() + 1) * 2);
  return 1;
}

// The user's form list values ("Software\ORVENTA\<driver>\Fax").
HKEY FormListKey() {
  HKEY key = nullptr;
  const std::u16string path = u"Software\\ORVENTA\\" + std::u16string(gdiengine::kFaxDriverName) + u"\\Fax";
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  return key;
}

// A form job's file: chosen by the user, created, put in the user's form
// list (a listed path, compared without case, keeps its number; a user
// without a list starts one) and remembered as the last one used; its
// header is written from the job's settings once the list took it. A
// damaged count leaves the list and the file alone; a cancelled choice
// chooses nothing.
TEST_F(DocumentEvents, FormJobsFileIsChosenListedAndGivenItsHeader) {
  const std::string dir = netDir_ + "/forms";
  std::filesystem::create_directories(dir);
  const std::u16string file = W(dir + "/letterhead.lvr"), other = W(dir + "/memo.lvr");
  std::u16string upper = file;
  for (char16_t& ch : upper) ch = ch >= u'a' && ch <= u'z' ? char16_t(ch - 32) : ch;
  struct Case {
    const char* what;
    std::vector<std::u16string> listed;  // Form1, Form2, ...
    DWORD storedCount;                   // 0: no "FormCount"
    bool chosen;
    bool result;
    DWORD count, lastAccessed;  // afterwards; lastAccessed 0: none
    bool header;
  } cases[] = {
      {"a user without a list", {}, 0, true, true, 1, 1, true},
      {"a new file", {other}, 1, true, true, 2, 2, true},
      {"a file already listed", {other, upper}, 2, true, true, 2, 2, true},
      {"a damaged count", {other}, 1000, true, true, 1000, 0, false},
      {"the choice cancelled", {other}, 1, false, false, 1, 0, false},
  };
  OEMDEV_FAX s{};
  s.sizOutPaper.cx = 2100;
  s.sizOutPaper.cy = 2970;
  s.nColorMode = 1;
  s.nOrientation = 2;
  s.nResoH = 600;
  HANDLE printer = nullptr;
  std::u16string name = kPrinter;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir + "/letterhead.lvr");
    HKEY key = FormListKey();
    for (const char16_t* v : {u"FormCount", u"Form1", u"Form2", u"Form3", u"FormLastAccessed"}) RegDeleteValueW(key, v);
    for (size_t i = 0; i < c.listed.size(); ++i) {
      const std::u16string v = u"Form" + W(std::to_string(i + 1));
      RegSetValueExW(key, v.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(c.listed[i].c_str()),
                     DWORD(c.listed[i].size() * 2));
    }
    if (c.storedCount) RegSetValueExW(key, u"FormCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.storedCount), 4);
    const DWORD stale = 7;
    RegSetValueExW(key, u"FormLastAccessed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stale), 4);
    g_chooser = ChooserAnswer{c.chosen, file, u"Letterhead", {}, {}, {}};
    EXPECT_EQ(uicore::CreateJobFormFile(printer, s, StandInChooser), c.result);
    ASSERT_EQ(g_chooser.seen.size(), uicore::kFormRequestSize);
    EXPECT_EQ(LoadField<DWORD>(g_chooser.seen.data(), 0), 0u) << "a new form file";
    EXPECT_EQ(g_chooser.vendor, u"ORVENTA");
    EXPECT_EQ(g_chooser.printer, u"Fax");
    DWORD count = 0, last = 0, size = 4;
    RegQueryValueExW(key, u"FormCount", nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size);
    size = 4;
    const bool hasLast =
        RegQueryValueExW(key, u"FormLastAccessed", nullptr, nullptr, reinterpret_cast<BYTE*>(&last), &size) ==
        ERROR_SUCCESS;
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(hasLast ? last : 0u, c.lastAccessed) << "the stale number is gone";
    if (c.lastAccessed) {
      char16_t stored[261] = {};
      size = 520;
      const std::u16string v = u"Form" + W(std::to_string(c.lastAccessed));
      ASSERT_EQ(RegQueryValueExW(key, v.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(stored), &size),
                ERROR_SUCCESS);
      EXPECT_EQ(size, (c.listed.size() == 2 ? upper : file).size() * 2) << "kept without a terminator";
    }
    RegCloseKey(key);
    if (!c.chosen) continue;
    std::ifstream in(dir + "/letterhead.lvr", std::ios::binary);
    ASSERT_TRUE(in.good()) << "the chosen file is created";
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!c.header) {
      EXPECT_TRUE(bytes.empty());
      continue;
    }
    ASSERT_EQ(bytes.size(), uicore::kFormHeaderSize);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "LVR1");
    EXPECT_EQ(LoadField<WORD>(bytes.data(), 4), 2);
    EXPECT_EQ(LoadField<WORD>(bytes.data(), 6), 224);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 16)), "Letterhead");
    EXPECT_EQ(LoadField<INT32>(bytes.data(), 80), 2100);
    EXPECT_EQ(LoadField<INT32>(bytes.data(), 84), 2970);
    EXPECT_EQ(LoadField<WORD>(bytes.data(), 88), 1);
    EXPECT_EQ(LoadField<WORD>(bytes.data(), 90), 2);
    EXPECT_EQ(LoadField<WORD>(bytes.data(), 92), 600);
  }
  EXPECT_FALSE(uicore::CreateJobFormFile(printer, s, nullptr)) << "without the UI library's chooser";
  ClosePrinter(printer);
  // A name the ANSI code page cannot hold goes as UTF-16.
  BYTE header[uicore::kFormHeaderSize];
  uicore::BuildFormFileHeader(s, u"\u65e5\u672c", header);
  EXPECT_EQ(header[16], 0);
  EXPECT_EQ(LoadField<char16_t>(header, 96), u'\u65e5');
}

// A job that creates a form asks no authentication; its file is chosen in
// the UI library's form file dialog, created with its header and listed as
// the one the pages go to. A cancelled choice drops the job. (Without the
// UI library's chooser the choice is skipped: FormJobsFileIsChosenListed...)
TEST_F(DocumentEvents, FormJobAsksNoAuthenticationAndChoosesItsFileInTheDialog) {
  EditDeviceOptions([&](DevOptionArea& a) {
    a.DevOptionSel[2] = 1;  // the device authenticates users
    a.PopupAuthenticDlg = 1;
  });
  const std::string dir = netDir_ + "/forms";
  std::filesystem::create_directories(dir);
  const std::u16string file = W(dir + "/letterhead.lvr");
  std::vector<BYTE> dm;
  std::string error;
  ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, {{"bCreateForm", "1"}}, &dm, &error)) << error;
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "chosen" : "cancelled");
    std::filesystem::remove(dir + "/letterhead.lvr");
    const DWORD queued = JobsInQueue();
    HKEY key = FormListKey();
    const DWORD stale = 7;
    RegSetValueExW(key, u"FormLastAccessed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stale), 4);
    std::vector<int> dialogs;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      dialogs.push_back(m.templateId);
      if (m.kind == plat::ui::ModalKind::FileSave) {
        if (!accept) return;
        HWND name = nullptr;
        for (HWND c = GetWindow(m.hwnd, GW_CHILD); c && !name; c = GetWindow(c, GW_HWNDNEXT)) name = GetDlgItem(c, 1281);
        ASSERT_NE(name, nullptr);
        plat::ui::Type(name, u"Letterhead");
        EXPECT_TRUE(plat::ui::AcceptFile(m.hwnd, file));
        return;
      }
      gdiengine::AnswerSendToDialog(m, gdiengine::SendToAnswer({u"5550100"}));
    });
    gdiengine::PrinterDc dc;
    ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(dm.data()), &error)) << error;
    EXPECT_EQ(dc.StartDoc(u"form") != 0u, accept);
    EXPECT_EQ(dialogs, (std::vector<int>{180, 108})) << "the send-to dialog and the form file dialog only";
    DWORD size = 4, last = 0;
    const LONG rc = RegQueryValueExW(key, u"FormLastAccessed", nullptr, nullptr, reinterpret_cast<BYTE*>(&last), &size);
    RegCloseKey(key);
    plat::ui::OnModal({});
    if (!accept) {
      EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
      EXPECT_EQ(JobsInQueue(), queued) << "the job is dropped";
      continue;
    }
    ASSERT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(last, 1u) << "the chosen file is the user's first form";
    std::ifstream in(dir + "/letterhead.lvr", std::ios::binary);
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), uicore::kFormHeaderSize);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "LVR1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 16)), "Letterhead");
    EXPECT_TRUE(dc.EndDoc());
  }
}

// At a page start of a form job the core is handed the job's form file,
// opened past its header, unless it holds one or the job is not output.
TEST_F(DocumentEvents, FormJobsPagesGoToTheChosenFile) {
  ASSERT_TRUE(DllMain(reinterpret_cast<HINSTANCE>(lib_), DLL_PROCESS_ATTACH, nullptr));
  struct Detach {
    HMODULE lib;
    ~Detach() { DllMain(reinterpret_cast<HINSTANCE>(lib), DLL_PROCESS_DETACH, nullptr); }
  } detach{lib_};
  // The list's last form file, as the document start made it (its header),
  // or a file of another kind, or none: only the first is written to.
  const std::string path = netDir_ + "/form.lvr";
  OEMDEV_FAX made{};
  BYTE header[uicore::kFormHeaderSize];
  uicore::BuildFormFileHeader(made, u"Form", header);
  const std::string formFile(reinterpret_cast<const char*>(header), sizeof header);
  const std::string otherFile(224, 'H');
  HKEY key = FormListKey();
  const std::u16string wide = W(path);
  RegSetValueExW(key, u"Form1", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()), DWORD(wide.size() * 2));
  const DWORD one = 1;
  RegSetValueExW(key, u"FormCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  RegSetValueExW(key, u"FormLastAccessed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  RegCloseKey(key);
  HANDLE printer = nullptr;
  std::u16string name = kPrinter;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  struct Case {
    const char* what;
    bool formJob, suppressed;
    INT64 held;
    const std::string* file;  // null: no file at the path
    bool handed;
  } cases[] = {
      {"a form job", true, false, 0, &formFile, true},
      {"a form job whose core holds a file", true, false, 42, &formFile, false},
      {"a form job not output", true, true, 0, &formFile, false},
      {"a form job, no file held (-1)", true, false, -1, &formFile, true},
      {"a job that creates no form", false, false, 0, &formFile, false},
      {"the listed file is no form file", true, false, -1, &otherFile, false},
      {"the listed file is gone", true, false, -1, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path);
    if (c.file) std::ofstream(path, std::ios::binary) << *c.file;
    std::vector<BYTE> pdev(kRenderPdevSize, 0);
    auto* s = reinterpret_cast<OEMDEV_FAX*>(pdev.data() + 232);
    s->bCreateForm = c.formJob ? 1 : 0;
    std::memcpy(pdev.data() + 28064, &c.held, 8);
    std::vector<HANDLE> handed;
    HDC dc = CreateCompatibleDC(nullptr);
    plat::gdi::SetEscapeHandler(dc, [&](int code, int cjIn, const void* in, int cjOut, void* out) {
      if (code == 0x10001 && cjOut >= int(pdev.size())) return std::memcpy(out, pdev.data(), pdev.size()), 1;
      if (code == 0x40031 && cjOut >= 4) return StoreField<DWORD>(static_cast<BYTE*>(out), 0, c.suppressed), 1;
      if (code == 0x40001 && cjIn == 8) {
        HANDLE h;
        std::memcpy(&h, in, 8);
        handed.push_back(h);
      }
      return 1;
    });
    EXPECT_EQ(uicore::HandleDocumentEvent(printer, dc, 6, 0, nullptr), 1);
    ASSERT_EQ(handed.size(), c.handed ? 1u : 0u);
    if (c.handed) {
      EXPECT_EQ(SetFilePointer(handed[0], 0, nullptr, FILE_CURRENT), 224u) << "past the header";
      CloseHandle(handed[0]);
    }
    DeleteDC(dc);
    std::ifstream after(path, std::ios::binary);
    EXPECT_EQ(after.good(), c.file != nullptr) << "a missing file is not made";
    if (c.file) {
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), std::istreambuf_iterator<char>()), *c.file)
          << "left as it was";
    }
  }
  ClosePrinter(printer);
}

OemDev_WmkInfo Watermark(const char* key, const std::u16string& title, const std::u16string& text) {
  OemDev_WmkInfo w{};
  std::strncpy(w.szKey, key, sizeof(w.szKey) - 1);
  std::memcpy(w.szWmkTitle, title.c_str(), title.size() * 2);
  std::memcpy(w.szWmkStr, text.c_str(), text.size() * 2);
  w.wSize = 48;
  return w;
}

// On the oldest platform the job's watermark is taken again from the
// watermark lists after a reset of the DC (and at the first page start):
// the watermark at the job's list position, in the stored order (the
// user's order first, then the watermarks it does not name) is sent to the
// core when its title or text changed. A position past the lists goes back
// to the first; later platforms, a job without a watermark, and lists that
// cannot be read leave the job's watermark as it is.
TEST_F(DocumentEvents, OldestPlatformRefreshesTheJobsWatermark) {
  HANDLE printer = nullptr;
  std::u16string name = kPrinter;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, &admin));
  const OemDev_WmkInfo conf = Watermark("CONF", u"Confidential", u"CONFIDENTIAL"),
                       draft = Watermark("", u"Draft", u"DRAFT"), mine = Watermark("", u"Mine", u"MINE");
  const DWORD two = 2, one = 1;
  SetPrinterDataW(printer, const_cast<LPWSTR>(u"WMInfoCnt"), REG_DWORD, const_cast<BYTE*>(reinterpret_cast<const BYTE*>(&two)), 4);
  SetPrinterDataW(printer, const_cast<LPWSTR>(u"WaterMark1"), REG_BINARY, reinterpret_cast<BYTE*>(const_cast<OemDev_WmkInfo*>(&conf)), 449);
  SetPrinterDataW(printer, const_cast<LPWSTR>(u"WaterMark2"), REG_BINARY, reinterpret_cast<BYTE*>(const_cast<OemDev_WmkInfo*>(&draft)), 449);
  HKEY key = FormListKey();  // the user's job key holds the user's list
  RegSetValueExW(key, u"WMInfoCnt", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  RegSetValueExW(key, u"WaterMark1", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&mine), 449);
  HKEY order = nullptr;
  ASSERT_EQ(RegCreateKeyExW(key, u"WMOrder", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &order, nullptr), ERROR_SUCCESS);
  uicore::WatermarkOrderEntry first{}, second{};
  std::memcpy(first.title, u"Mine", 8);
  std::strcpy(second.key, "CONF");
  second.isPublic = 1;
  RegSetValueExW(order, u"WMOrder00", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&first), 100);
  RegSetValueExW(order, u"WMOrder01", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&second), 100);
  RegCloseKey(order);
  RegCloseKey(key);

  struct Case {
    const char* what;
    DWORD major;
    BYTE watermark;
    WORD position;
    std::u16string title, text;            // the job's own
    bool sent;
    WORD sentPosition;
    const OemDev_WmkInfo* sentRecord;
  } cases[] = {
      {"the printer's watermark changed its text", 4, 1, 1, u"Confidential", u"SECRET", true, 1, &conf},
      {"the user's watermark unchanged", 4, 1, 0, u"Mine", u"MINE", false, 0, nullptr},
      {"a watermark the order does not name comes after it", 4, 1, 2, u"Draft", u"OLD", true, 2, &draft},
      {"a position past the lists", 4, 1, 3, u"Gone", u"GONE", true, 0, &mine},
      {"a job without a watermark", 4, 0, 1, u"Confidential", u"SECRET", false, 0, nullptr},
      {"a later platform", 5, 1, 1, u"Confidential", u"SECRET", false, 0, nullptr},
  };
  auto run = [&](const Case& c) {
    plat::settings::SetOsVersion(c.major, 0, 1381);
    std::vector<BYTE> pdev(kRenderPdevSize, 0);
    auto* s = reinterpret_cast<OEMDEV_FAX*>(pdev.data() + 232);
    s->bWmk = c.watermark;
    s->wWmkListPos = c.position;
    s->WmkInfo = Watermark("", c.title, c.text);
    std::vector<std::vector<BYTE>> sent;
    HDC dc = CreateCompatibleDC(nullptr);
    plat::gdi::SetEscapeHandler(dc, [&](int code, int cjIn, const void* in, int cjOut, void* out) {
      if (code == 0x10001 && cjOut >= int(pdev.size())) return std::memcpy(out, pdev.data(), pdev.size()), 1;
      if (code == 0x30018) sent.emplace_back(static_cast<const BYTE*>(in), static_cast<const BYTE*>(in) + cjIn);
      return 1;
    });
    EXPECT_EQ(uicore::HandleDocumentEvent(printer, dc, 4, 0, nullptr), 1);  // after a reset of the DC
    DeleteDC(dc);
    return sent;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto sent = run(c);
    ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
    if (!c.sent) continue;
    ASSERT_EQ(sent[0].size(), 451u);
    EXPECT_EQ(LoadField<WORD>(sent[0].data(), 0), c.sentPosition);
    EXPECT_EQ(std::memcmp(sent[0].data() + 2, c.sentRecord, 449), 0);
  }
  // Without readable lists the job keeps its watermark rather than take an
  // empty one.
  DeletePrinterDataW(printer, const_cast<LPWSTR>(u"WMInfoCnt"));
  key = FormListKey();
  RegDeleteValueW(key, u"WMInfoCnt");
  RegCloseKey(key);
  EXPECT_TRUE(run({"no lists", 4, 1, 0, u"Confidential", u"SECRET", false, 0, nullptr}).empty());
  ClosePrinter(printer);
}

// A job the send-to dialog does not send (closed, no answer, or recipients
// the device cannot dial) is cancelled at document start: nothing is spooled
// and no recipient is kept for the pages to take up again.
TEST_F(DocumentEvents, JobWithoutDialableRecipientsIsCancelled) {
  auto numbers = [](std::initializer_list<const char16_t*> l) { return std::vector<std::u16string>(l.begin(), l.end()); };
  struct Case {
    const char* what;
    std::vector<std::u16string> numbers;
    bool closeDialog = false;
  } cases[] = {
      {"no answer", {}},
      {"the dialog closed", numbers({u"5550100"}), true},
      {"letters", numbers({u"55501OO"})},
      {"a lower-case pause", numbers({u"9p5550100"})},
      {"a plus", numbers({u"+4930123456"})},
      {"200 digits", {std::u16string(200, u'7')}},
      {"an escape character", numbers({u"555\x1b""0100"})},
      {"a quote", numbers({u"555\"0100"})},
      {"one good, one bad", numbers({u"5550100", u"12a4"})},
      {"an empty number", numbers({u""})},
  };
  for (const Case& c : cases) {
    if (c.closeDialog) {
      // A recipient listed, then the dialog closed.
      plat::ui::OnModal([](plat::ui::Modal& m) {
        if (m.kind != plat::ui::ModalKind::Dialog || !m.hwnd || !GetDlgItem(m.hwnd, 2053)) return;
        plat::ui::Type(GetDlgItem(m.hwnd, 2053), u"5550100");
        plat::ui::Click(GetDlgItem(m.hwnd, 2041));
        plat::ui::Click(GetDlgItem(m.hwnd, IDCANCEL));
      });
    } else {
      gdiengine::AnswerSendTo(gdiengine::SendToAnswer(c.numbers));
    }
    gdiengine::PrinterDc dc;
    std::string error;
    ASSERT_TRUE(dc.Open(kPrinter, nullptr, &error)) << error;
    SetLastError(0);
    EXPECT_EQ(dc.StartDoc(u"memo"), 0u) << c.what;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANCELLED)) << c.what;
    EXPECT_EQ(Count(FaxJob(dc)), 0) << c.what;
    std::vector<BYTE> v;
    ASSERT_TRUE(JobKeyValue(u"RecipientCnt", &v)) << c.what;
    DWORD stored = 1;
    std::memcpy(&stored, v.data(), 4);
    EXPECT_EQ(stored, 0u) << c.what;
    EXPECT_EQ(JobsInQueue(), 0u) << c.what;
  }
}

// The job's watermark is drawn at the end of each page as added drawing:
// between the core's graphics-state push and pop, with ink ignored, at the
// place its position percentages name. A job without a watermark carries no
// such drawing, and a first-page-only watermark is on the first page alone.
TEST_F(DocumentEvents, WatermarkStampIsAddedAtEachPageEnd) {
  struct Case {
    const char* what;
    bool watermark, firstPageOnly;
    INT32 posX, posY;
    double centreX, centreY;  // expected centre of the stamp, share of the page
    double within;            // how near (a stamp half off the page centres inside it)
    int stampedPages;
  } cases[] = {
      {"no watermark", false, false, 0, 0, 0, 0, 0, 0},
      {"centred on every page", true, false, 0, 0, 0.5, 0.5, 0.02, 2},
      {"at the right and top edges", true, false, 100, 100, 1.0, 0.0, 0.1, 2},
      {"on the first page only", true, true, 0, 0, 0.5, 0.5, 0.02, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> dm;
    std::string error;
    ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter,
                                           {{"nResoH", "200"},
                                            {"nResoV", "100"},
                                            {"nColorMode", "2"},
                                            {"bWmk", c.watermark ? "1" : "0"},
                                            {"WmkInfo.bFstPg", c.firstPageOnly ? "1" : "0"},
                                            {"WmkInfo.bMultiStamp", "0"},
                                            {"WmkInfo.nStyle", "1"},
                                            {"WmkInfo.wSize", "48"},
                                            {"WmkInfo.crColor", "0"},
                                            {"WmkInfo.nAngle", "0"},
                                            {"WmkInfo.wFrame", "0"},
                                            {"WmkInfo.ptWmkPos.x", std::to_string(c.posX)},
                                            {"WmkInfo.ptWmkPos.y", std::to_string(c.posY)}},
                                           &dm, &error))
        << error;
    auto* settings = reinterpret_cast<OEMDEV_FAX*>(dm.data() + kOemdevOffset);
    // The title and text of the printer's first watermark (the job's place
    // in the list), so that the job keeps the rest of its record.
    const std::u16string title = u"Confidential", text = u"CONFIDENTIAL", face = u"DejaVu Sans";
    std::memcpy(settings->WmkInfo.szWmkTitle, title.c_str(), (title.size() + 1) * 2);
    std::memcpy(settings->WmkInfo.szWmkStr, text.c_str(), (text.size() + 1) * 2);
    std::memcpy(settings->WmkInfo.szFontName, face.c_str(), (face.size() + 1) * 2);
    settings->dwChecksum = oemdev::SumWords(settings, oemdev::kFrameFax.checksumSpan);

    gdiengine::AnswerSendTo(gdiengine::SendToAnswer({u"5550100"}));
    gdiengine::PrinterDc dc;
    ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(dm.data()), &error)) << error;
    const DWORD id = dc.StartDoc(u"memo");
    ASSERT_NE(id, 0u);
    const LONG width = dc.Caps().ulHorzRes, height = dc.Caps().ulVertRes;
    for (int page = 0; page < 2; ++page) {
      ASSERT_TRUE(dc.StartPage());
      ASSERT_TRUE(dc.FillRect({10, 10, 60, 60}, 0));
      ASSERT_TRUE(dc.EndPage());
    }
    ASSERT_TRUE(dc.EndDoc());
    std::ifstream in(plat::spooler::SpoolFilePath(kPrinter, id), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pclxl::Stream stream;
    ASSERT_TRUE(pclxl::ParseJob(bytes.data(), bytes.size(), &stream, &error)) << error;
    for (const std::string& p : pclxl::CheckStructure(stream)) ADD_FAILURE() << p;
    std::vector<pclxl::Raster> rasters;
    ASSERT_TRUE(pclxl::DecodeRasters(stream, &rasters, &error)) << error;

    // Each pushed graphics state holds the stamp: pictures whose dark
    // pixels, placed by their cursor, centre where the position says.
    int stamped = 0, page = 0, image = 0;
    std::vector<int> stampedOn;
    bool inside = false;
    double sumX = 0, sumY = 0, dark = 0, cursorX = 0, cursorY = 0;
    std::vector<const pclxl::Raster*> images;
    for (const pclxl::Raster& r : rasters)
      if (!r.pattern) images.push_back(&r);
    for (const pclxl::Operation& o : stream.operations) {
      if (o.op == 0x43) ++page;  // BeginPage
      if (o.op == 0x61) inside = true, ++stamped, stampedOn.push_back(page);
      if (o.op == 0x60) inside = false;
      if (o.op == 0x6B && o.Find(0x4C)) cursorX = o.Find(0x4C)->value.Real(0), cursorY = o.Find(0x4C)->value.Real(1);
      if (o.op != 0xB0) continue;
      ASSERT_LT(size_t(image), images.size());
      const pclxl::Raster& r = *images[image++];
      if (!inside) continue;
      for (uint32_t y = 0; y < r.height; ++y)
        for (uint32_t x = 0; x < r.width; ++x)
          if (DarkPixel(r, x, y)) sumX += cursorX + x, sumY += cursorY + y, ++dark;
    }
    EXPECT_EQ(stamped, c.stampedPages);
    if (c.firstPageOnly) {
      EXPECT_EQ(stampedOn, std::vector<int>{1});
    }
    if (!c.stampedPages) continue;
    ASSERT_GT(dark, 1000) << "the stamp's letters are drawn";
    EXPECT_NEAR(sumX / dark / width, c.centreX, c.within);
    EXPECT_NEAR(sumY / dark / height, c.centreY, c.within);
  }
}

// The blank-page question at document end: a page whose blank share
// reaches the settings' ratio is listed (half a page inked is listed at 50
// and not at 51); the user's Yes prints the job, No cancels it.
TEST_F(DocumentEvents, BlankPagesAreAskedAboutAndNoCancelsTheJob) {
  constexpr int kBlankPageList = 3230;
  struct Case {
    const char* what;
    int ratio;
    int answer;              // the button pressed
    const char16_t* listed;  // null: not asked
    bool written;
  } cases[] = {
      {"the half-inked page at 50, Yes", 50, IDYES, u"1", true},
      {"nothing at 51", 51, IDYES, nullptr, true},
      {"both pages at 0", 0, IDYES, u"1,2", true},
      {"No cancels the job", 50, IDNO, u"1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::u16string> asked;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (gdiengine::AnswerSendToDialog(m, gdiengine::SendToAnswer({u"5550100"}))) {
      } else if (m.hwnd && GetDlgItem(m.hwnd, kBlankPageList)) {  // the dialog of template 3229
        char16_t text[128] = {};
        GetDlgItemTextW(m.hwnd, kBlankPageList, text, 128);
        asked = text;
        SendMessageW(m.hwnd, WM_COMMAND, MAKEWPARAM(c.answer, BN_CLICKED), 0);
      }
    });
    std::vector<BYTE> dm;
    std::string error;
    ASSERT_TRUE(gdiengine::BuildJobDevmode(
        kPrinter, {{"nResoH", "200"}, {"nResoV", "100"}, {"bChkBlankRatio", "1"}, {"nChkBlankRatio", std::to_string(c.ratio)}},
        &dm, &error))
        << error;
    gdiengine::PrinterDc dc;
    ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(dm.data()), &error)) << error;
    const DWORD id = dc.StartDoc(u"memo");
    ASSERT_NE(id, 0u);
    const LONG width = dc.Caps().ulHorzRes, height = dc.Caps().ulVertRes;
    ASSERT_TRUE(dc.StartPage());
    ASSERT_TRUE(dc.FillRect({0, 0, width, height / 2}, 0));
    ASSERT_TRUE(dc.EndPage());
    ASSERT_TRUE(dc.StartPage());
    ASSERT_TRUE(dc.FillRect({0, 0, width, height}, 0));
    ASSERT_TRUE(dc.EndPage());
    dc.EndDoc();
    plat::ui::OnModal({});
    if (c.listed) {
      ASSERT_TRUE(asked.has_value()) << "the question was asked";
      EXPECT_EQ(*asked, c.listed);
    } else {
      EXPECT_FALSE(asked.has_value());
    }
    std::ifstream in(plat::spooler::SpoolFilePath(kPrinter, id), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(") HP-PCL XL;") != std::string::npos, c.written);
    EXPECT_EQ(JobsInQueue(), c.written ? 1u : 0u);
    if (c.written) {
      HANDLE h = nullptr;
      std::u16string p = kPrinter;
      ASSERT_TRUE(OpenPrinterW(p.data(), &h, nullptr));
      SetJobW(h, id, 0, nullptr, JOB_CONTROL_DELETE);
      ClosePrinter(h);
    }
  }
}

// The job's inter-sheet list reaches the core at document start: read from
// the user's list key in order up to the first entry that cannot be read,
// without the entries marked as skipped; a damaged count reads as an empty
// list.
TEST_F(DocumentEvents, InterSheetListReachesTheCore) {
  struct Case {
    const char* what;
    DWORD count;
    std::vector<int> entries;  // per stored entry: 0 good, 1 skipped, 2 of the wrong size
    std::vector<std::u16string> expected;  // the texts of the entries the core holds
  } cases[] = {
      {"the second of three unreadable", 3, {0, 2, 0}, {u"T1"}},
      {"a skipped entry left out", 3, {1, 0, 0}, {u"T2", u"T3"}},
      {"a count past what a list holds", 100000, {0, 0}, {}},
      {"fewer entries stored than counted", 3, {0}, {u"T1"}},
  };
  const std::u16string path = u"Software\\ORVENTA\\" + std::u16string(gdiengine::kFaxDriverName) + u"\\Fax";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegDeleteKeyW(HKEY_CURRENT_USER, (path + u"\\InterSheetList3").c_str());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (path + u"\\InterSheetList3").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    char16_t name[17] = u"Tabs";
    RegSetValueExW(key, u"InterSheetListName", 0, REG_BINARY, reinterpret_cast<const BYTE*>(name), sizeof(name));
    RegSetValueExW(key, u"ISPageListNum", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.count), 4);
    const INT32 tabs[9] = {9, 2200, 2970, 2100, 5, 10, 10, 2, 0};
    RegSetValueExW(key, u"TabSettingData", 0, REG_BINARY, reinterpret_cast<const BYTE*>(tabs), sizeof(tabs));
    for (size_t i = 0; i < c.entries.size(); ++i) {
      std::vector<BYTE> entry(574, 0);
      const std::u16string text = u"T" + std::u16string(1, char16_t(u'1' + i));
      std::memcpy(entry.data() + 86, text.c_str(), text.size() * 2);
      if (c.entries[i] == 1) entry[570] = 1;
      if (c.entries[i] == 2) entry.resize(500);
      const std::string n = "ISPageListData" + std::to_string(i + 1);
      RegSetValueExW(key, W(n).c_str(), 0, REG_BINARY, entry.data(), DWORD(entry.size()));
    }
    RegCloseKey(key);

    std::vector<BYTE> dm;
    std::string error;
    ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, {{"CoverMFP.bUsePerPageSet", "1"}, {"CoverMFP.nPerPageList", "3"}},
                                           &dm, &error))
        << error;
    gdiengine::AnswerSendTo(gdiengine::SendToAnswer({u"5550100"}));
    gdiengine::PrinterDc dc;
    ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(dm.data()), &error)) << error;
    ASSERT_NE(dc.StartDoc(u"memo"), 0u);
    std::vector<BYTE> pdev(kRenderPdevSize);
    ASSERT_EQ(dc.ExtEscape(0x10001, 0, nullptr, ULONG(pdev.size()), pdev.data()), 1u);
    const BYTE* list = nullptr;
    std::memcpy(&list, pdev.data() + offsetof(RenderPdev, interSheetList), sizeof(list));
    ASSERT_NE(list, nullptr) << "the core holds the list";
    DWORD count = 0;
    std::memcpy(&count, list + 34, 4);
    ASSERT_EQ(count, c.expected.size());
    EXPECT_EQ(std::memcmp(list + 46, tabs, sizeof(tabs)), 0) << "the tab settings";
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(list)), u"Tabs");
    for (DWORD i = 0; i < count; ++i)
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(list + 82 + i * 574 + 86)), c.expected[i]) << i;
    dc.EndDoc(true);
  }
}

// The tab text of a page's inter-sheet entry is drawn on that page at the
// tab's place in the strip along the paper's edge (as added drawing of the
// page); other pages, and entries without text, get none.
TEST_F(DocumentEvents, TabTextsAreDrawnOnTheirPages) {
  struct Case {
    const char* what;
    const char16_t* text;
    std::vector<int> pagesWithTab;
  } cases[] = {
      {"a text on page 1", u"AB", {1}},
      {"an empty text", u"", {}},
  };
  const std::u16string path = u"Software\\ORVENTA\\" + std::u16string(gdiengine::kFaxDriverName) + u"\\Fax";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (path + u"\\InterSheetList2").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD count = 1;
    RegSetValueExW(key, u"ISPageListNum", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4);
    // Five tabs along the 297 mm edge of an A4 sheet, in a 20 mm strip at its
    // right edge.
    const INT32 tabs[9] = {9, 2100, 2970, 1900, 5, 10, 10, 2, 0};
    RegSetValueExW(key, u"TabSettingData", 0, REG_BINARY, reinterpret_cast<const BYTE*>(tabs), sizeof(tabs));
    std::vector<BYTE> entry(574, 0);
    const std::u16string pages = u"1", text = c.text, face = u"DejaVu Sans";
    std::memcpy(entry.data(), pages.c_str(), pages.size() * 2);
    const INT32 kind = 1, flag = 1, position = 2, direction = 2, centre = 1, size = 24;
    std::memcpy(entry.data() + 66, &kind, 4);
    std::memcpy(entry.data() + 82, &flag, 4);
    std::memcpy(entry.data() + 86, text.c_str(), text.size() * 2);
    std::memcpy(entry.data() + 472, &position, 4);
    std::memcpy(entry.data() + 476, &direction, 4);
    std::memcpy(entry.data() + 480, &centre, 4);
    std::memcpy(entry.data() + 484, &centre, 4);
    std::memcpy(entry.data() + 488, face.c_str(), face.size() * 2);
    std::memcpy(entry.data() + 556, &size, 4);
    RegSetValueExW(key, u"ISPageListData1", 0, REG_BINARY, entry.data(), DWORD(entry.size()));
    RegCloseKey(key);

    std::vector<BYTE> dm;
    std::string error;
    ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter,
                                           {{"nResoH", "200"},
                                            {"nResoV", "100"},
                                            {"nColorMode", "2"},
                                            {"CoverMFP.bUsePerPageSet", "1"},
                                            {"CoverMFP.nPerPageList", "2"}},
                                           &dm, &error))
        << error;
    gdiengine::AnswerSendTo(gdiengine::SendToAnswer({u"5550100"}));
    gdiengine::PrinterDc dc;
    ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(dm.data()), &error)) << error;
    const DWORD id = dc.StartDoc(u"memo");
    ASSERT_NE(id, 0u);
    const LONG width = dc.Caps().ulHorzRes;
    for (int page = 0; page < 2; ++page) {
      ASSERT_TRUE(dc.StartPage());
      ASSERT_TRUE(dc.FillRect({10, 10, 60, 60}, 0));
      ASSERT_TRUE(dc.EndPage());
    }
    ASSERT_TRUE(dc.EndDoc());
    std::ifstream in(plat::spooler::SpoolFilePath(kPrinter, id), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pclxl::Stream stream;
    ASSERT_TRUE(pclxl::ParseJob(bytes.data(), bytes.size(), &stream, &error)) << error;
    for (const std::string& p : pclxl::CheckStructure(stream)) ADD_FAILURE() << p;
    std::vector<pclxl::Raster> rasters;
    ASSERT_TRUE(pclxl::DecodeRasters(stream, &rasters, &error)) << error;
    std::vector<const pclxl::Raster*> images;
    for (const pclxl::Raster& r : rasters)
      if (!r.pattern) images.push_back(&r);
    // Dark pixels of the pictures in the strip (the page origin's moves
    // added to each picture's cursor), per page.
    std::vector<int> withTab;
    int page = 0, image = 0;
    double originX = 0, originY = 0, cursorX = 0, cursorY = 0, top = 1e9, bottom = -1e9;
    for (const pclxl::Operation& o : stream.operations) {
      if (o.op == 0x43) ++page, originX = originY = 0;  // BeginPage
      if (o.op == 0x75 && o.Find(0x2A))  // SetPageOrigin
        originX += o.Find(0x2A)->value.Real(0), originY += o.Find(0x2A)->value.Real(1);
      if (o.op == 0x6B && o.Find(0x4C)) cursorX = o.Find(0x4C)->value.Real(0), cursorY = o.Find(0x4C)->value.Real(1);
      if (o.op != 0xB0) continue;
      ASSERT_LT(size_t(image), images.size());
      const pclxl::Raster& r = *images[image++];
      long inStrip = 0;
      for (uint32_t y = 0; y < r.height; ++y)
        for (uint32_t x = 0; x < r.width; ++x) {
          if (!DarkPixel(r, x, y) || originX + cursorX + x <= width * 0.88) continue;
          ++inStrip;
          top = std::min(top, originY + cursorY + y);
          bottom = std::max(bottom, originY + cursorY + y);
        }
      if (inStrip > 20 && (withTab.empty() || withTab.back() != page)) withTab.push_back(page);
    }
    EXPECT_EQ(withTab, c.pagesWithTab);
    if (!c.pagesWithTab.empty()) {
      // The second of five tabs: 538 (0.1 mm) long, from 10 mm plus one
      // tab and its 2 mm gap down the edge; at 100 dpi down the page.
      EXPECT_GE(top, (100 + 558) * 100 / 254);
      EXPECT_LE(bottom, (100 + 558 + 538) * 100 / 254);
    }
  }
}

}  // namespace
