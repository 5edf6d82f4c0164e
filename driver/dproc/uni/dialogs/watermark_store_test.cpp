// The built-in watermarks registered as a printer's public list through the
// export other libraries call at printer initialisation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "plat/kernel.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "store/temp_store.h"
#include "watermark_store.h"

namespace {

// SetUp installs the driver under this name and AddPrinter names it again, so both must use the
// same text for a new printer to find its driver.
constexpr char16_t kDriver[] = u"ORVENTA Sample Color PS";

// A UTF-16 field of a packed record as 8-bit text (its units read by copy).
std::string Narrow(const void* field, size_t n) {
  // Each unit is copied out because a packed field may sit at an odd address, where reading it
  // through a WCHAR pointer is not allowed. Reading stops at the first zero or after n units, so a
  // field filled to its end needs no terminator. The cast keeps the low byte alone, which is
  // enough for the plain ASCII texts compared here.
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    WCHAR c = 0;
    std::memcpy(&c, static_cast<const BYTE*>(field) + 2 * i, 2);
    if (!c) break;
    out += char(c);
  }
  return out;
}

// Every test starts with its own temporary store that holds the driver but no printer. A test adds
// printers, calls an export fetched from the built library, and reads the outcome back through
// Stored.
class RegisterWatermarks : public ::testing::Test {
 protected:
  plat::testing::TempStore store;

  void SetUp() override {
    plat::settings::SetAdministrator(true);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = const_cast<LPWSTR>(kDriver);
    // The driver record points into this string, so it has to outlive the AddPrinterDriverW call.
    std::u16string path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
  }
  // The name and port are copied because the record takes writable pointers. A failed ASSERT ends
  // this helper alone; the calling test goes on.
  void AddPrinter(const std::u16string& name) {
    PRINTER_INFO_2W pi{};
    std::u16string n = name, port = u"LPT1:";
    pi.pPrinterName = n.data();
    pi.pDriverName = const_cast<LPWSTR>(kDriver);
    pi.pPortName = port.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
  }
  // The public list as the printer keeps it (empty when it does not read).
  std::vector<OemDev_WmkInfo> Stored(const std::u16string& name) {
    // The records are copied into the vector before LocalFree releases the block that
    // ReadPrinterWatermarks handed over. A printer that does not open gives the same empty result
    // as an empty list, so an expectation of "empty" does not tell the two apart.
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string n = name;
    if (!OpenPrinterW(n.data(), &h, &pd)) return {};
    OemDev_WmkInfo* list = nullptr;
    const INT32 count = ReadPrinterWatermarks(h, &list);
    ClosePrinter(h);
    std::vector<OemDev_WmkInfo> out(list, list + count);
    if (list) LocalFree(list);
    return out;
  }
  // Writes a printer value directly, without the library under test, so a test can plant a list
  // before the registration runs.
  void SetData(const std::u16string& name, const char16_t* value, DWORD type, const void* data, DWORD bytes) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string n = name;
    ASSERT_TRUE(OpenPrinterW(n.data(), &h, &pd));
    ASSERT_EQ(SetPrinterDataW(h, value, type, static_cast<const BYTE*>(data), bytes), DWORD(ERROR_SUCCESS));
    ClosePrinter(h);
  }
  // The module is kept in modules_ so the returned pointer stays valid until TearDown, which frees
  // once for each load. A function that returns a value cannot use ASSERT, so failures are
  // recorded with EXPECT and the caller must check the pointer before calling it.
  template <class Fn>
  Fn Export(const char* library, const char* name) {
    HMODULE m = LoadLibraryW(plat::Utf8ToUtf16(std::string(ZEMRA_PACKAGE_DIR) + "/" + library).c_str());
    EXPECT_NE(m, nullptr) << library;
    modules_.push_back(m);
    auto fn = reinterpret_cast<Fn>(m ? GetProcAddress(m, name) : nullptr);
    EXPECT_NE(fn, nullptr) << library << " exports " << name;
    return fn;
  }
  void TearDown() override {
    for (HMODULE m : modules_) FreeLibrary(m);
  }

 private:
  std::vector<HMODULE> modules_;
};

// The sample colour model's own table (three watermarks, the default "none"
// entry left out), through both exports.
TEST_F(RegisterWatermarks, APrinterWithoutAListGetsTheModelsTable) {
  // Two printers are needed because the first registration leaves a list behind: a second call on
  // the same printer would find it and prove nothing about the other export.
  AddPrinter(u"Studio");
  AddPrinter(u"Bureau");
  auto wide = Export<PFN_Prc_RegDefWMarkW>("ZEMRAA_U.DLL", "Prc_RegDefWMarkW");
  auto narrow = Export<PFN_Prc_RegDefWMarkA>("ZEMRAA_U.DLL", "Prc_RegDefWMarkA");
  ASSERT_TRUE(wide && narrow);
  EXPECT_TRUE(wide(u"Studio"));
  EXPECT_TRUE(narrow("Bureau"));
  for (const char16_t* printer : {u"Studio", u"Bureau"}) {
    const auto list = Stored(printer);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(Narrow(list[0].szWmkTitle, 32), "Confidential");
    EXPECT_EQ(std::string(list[0].szKey), "WM_Confidential");
    EXPECT_EQ(Narrow(list[2].szWmkStr, 129), "COPY");
    EXPECT_EQ(Narrow(list[2].szFontName, 32), "DejaVu Serif");
    // The unary plus makes a temporary copy, since EXPECT_EQ takes its arguments by reference and
    // a reference cannot bind to a packed field.
    EXPECT_EQ(+list[1].wSize, 96);
  }
  EXPECT_FALSE(wide(u"Nobody")) << "a printer that does not open";
  EXPECT_FALSE(wide(nullptr));
  EXPECT_FALSE(narrow(nullptr));
}

// The fax model's own table (three watermarks, the "none" entry left
// out); the fax model is black and white, so they print in grey.
TEST_F(RegisterWatermarks, TheFaxModelRegistersItsTableInGrey) {
  AddPrinter(u"Fax Desk");
  auto wide = Export<PFN_Prc_RegDefWMarkW>("ZEMRAS_U.DLL", "Prc_RegDefWMarkW");
  ASSERT_TRUE(wide);
  EXPECT_TRUE(wide(u"Fax Desk"));
  const auto list = Stored(u"Fax Desk");
  struct Want {
    const char* key;
    const char* title;
    const char* text;
    const char* font;
    INT16 angle;
    INT32 y;
    WORD frame;
    BYTE behind, firstPage, repeat;
  } const want[] = {
      {"WM_Confidential", "Confidential", "CONFIDENTIAL", "DejaVu Sans", 45, 0, 1, 1, 0, 0},
      {"WM_Urgent", "Urgent", "URGENT", "DejaVu Sans", 0, 80, 3, 0, 1, 0},
      {"WM_Copy", "Copy", "COPY", "DejaVu Serif", 30, 0, 1, 1, 0, 1},
  };
  // This must stop the test on a mismatch, because the loop below uses the list's index to read
  // want.
  ASSERT_EQ(list.size(), std::size(want));
  for (size_t i = 0; i < list.size(); ++i) {
    const OemDev_WmkInfo& w = list[i];
    SCOPED_TRACE(want[i].key);
    EXPECT_EQ(std::string(w.szKey), want[i].key);
    EXPECT_EQ(Narrow(w.szWmkTitle, 32), want[i].title);
    EXPECT_EQ(Narrow(w.szWmkStr, 129), want[i].text);
    EXPECT_EQ(Narrow(w.szFontName, 32), want[i].font);
    EXPECT_EQ(+w.nAngle, want[i].angle);
    EXPECT_EQ(+w.ptWmkPos.y, want[i].y);
    EXPECT_EQ(+w.wFrame, want[i].frame);
    EXPECT_EQ(+w.bBkGrnd, want[i].behind);
    EXPECT_EQ(+w.bFstPg, want[i].firstPage);
    EXPECT_EQ(+w.bMultiStamp, want[i].repeat);
    // The value holds 128 in each of red, green and blue.
    EXPECT_EQ(+w.crColor, 0x00808080u) << "a black-and-white model prints its watermarks in grey";
  }
}

// A printer that has a public list keeps it, even a shorter one: the
// registration writes nothing over an administrator's own watermarks.
TEST_F(RegisterWatermarks, APrinterThatHasAListKeepsIt) {
  AddPrinter(u"Studio");
  OemDev_WmkInfo mine{};
  const char16_t title[] = u"Ours";
  std::memcpy(mine.szWmkTitle, title, sizeof title);
  std::memcpy(mine.szWmkStr, title, sizeof title);
  mine.wSize = 50;
  const DWORD one = 1;
  // A list is a count in WMInfoCnt plus one binary record per watermark, numbered from 1.
  SetData(u"Studio", u"WMInfoCnt", REG_DWORD, &one, 4);
  SetData(u"Studio", u"WaterMark1", REG_BINARY, &mine, sizeof mine);
  auto wide = Export<PFN_Prc_RegDefWMarkW>("ZEMRAA_U.DLL", "Prc_RegDefWMarkW");
  ASSERT_TRUE(wide);
  EXPECT_TRUE(wide(u"Studio"));
  const auto list = Stored(u"Studio");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(Narrow(list[0].szWmkTitle, 32), "Ours");
  EXPECT_EQ(+list[0].wSize, 50);
  // An empty list is a list too.
  const DWORD none = 0;
  // Only the count changes; the WaterMark1 record stays in the store. The registration must
  // therefore tell a count of 0 from a count that is absent.
  SetData(u"Studio", u"WMInfoCnt", REG_DWORD, &none, 4);
  EXPECT_TRUE(wide(u"Studio"));
  EXPECT_TRUE(Stored(u"Studio").empty());
}

}  // namespace
