// Device information through the device-communication library: ZEMRAW_D,
// loaded from a folder that also holds a test double of that library.
#include "bdc_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/text.h"
#include "plat/kernel.h"

namespace {

using SetDevice = void (*)(const char*);
using GetInfo2 = BOOL (*)(INT32, INT32, LPCSTR, INT32*, DWORD, MibOptionItem*, DWORD, TrayMediaItem*);
using GetInfo = BOOL (*)(LPCSTR, INT32*, DWORD, MibOptionItem*, DWORD, TrayMediaItem*);
using IsEnable = BOOL (*)();

// Holds one loaded library for the length of a test and frees it at the end; a failed load leaves
// h null, which SetUp checks.
struct Library {
  HMODULE h = nullptr;
  explicit Library(const std::string& path) { h = LoadLibraryW(plat::Utf8ToUtf16(path).c_str()); }
  ~Library() {
    if (h) FreeLibrary(h);
  }
  // The type F is trusted as given, so it must agree with the exported function's signature.
  template <typename F>
  F Get(const char* name) const {
    return reinterpret_cast<F>(GetProcAddress(h, name));
  }
};

// Opens the device library and the test double from the same folder. The tests rely on both sides
// reaching the same loaded double: what Device sets through this handle is what the device library
// later reads.
class BdcInfo : public ::testing::Test {
 protected:
  Library dd{std::string(ZEMRA_BDC_DIR) + "/ZEMRAW_D.DLL"};
  Library bdc{std::string(ZEMRA_BDC_DIR) + "/ZEMRAW_B.DLL"};

  // Fatal assertions, so no test body looks up functions through a null handle.
  void SetUp() override {
    ASSERT_NE(dd.h, nullptr);
    ASSERT_NE(bdc.h, nullptr);
  }
  void Device(const char* text) { bdc.Get<SetDevice>("TestBdc_SetDevice")(text); }

  // The option values for KEYS with MASK.
  std::vector<std::string> Options(INT32 mask, INT32 skip, std::vector<const char*> keys, INT32* supported,
                                   BOOL* result) {
    std::vector<MibOptionItem> items(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      std::strcpy(items[i].szKey, keys[i]);
      // The filler lets a test tell an item that was not written ("untouched") from one that was
      // cleared to an empty string.
      std::strcpy(items[i].szValue, "untouched");
    }
    *result = dd.Get<GetInfo2>("DDProc_GetPrinterInfo_MIB2")(mask, skip, "192.0.2.10", supported, DWORD(items.size()),
                                                             items.data(), 0, nullptr);
    std::vector<std::string> values;
    for (auto& i : items) values.push_back(i.szValue);
    return values;
  }
};

// Fits the second row of bit 0x20000, so the model check passes and OpMachine becomes OpMachine2.
constexpr char kModel2[] = "id 1.3.6.1.4.1.32473.1.1.1.2.1.64.3.1\n";

TEST_F(BdcInfo, TheLibraryIsFoundBesideTheDeviceLibraryOnly) {
  EXPECT_TRUE(dd.Get<IsEnable>("DDProc_IsEnableBdcLib")());
  // Calls the function directly with a folder that may lack a trailing separator; the function
  // adds one when it is needed.
  EXPECT_TRUE(IsBdcLibraryUsable(plat::Utf8ToUtf16(ZEMRA_BDC_DIR).c_str()));
  // One entry point missing: not usable, nothing stays bound.
  EXPECT_FALSE(IsBdcLibraryUsable(plat::Utf8ToUtf16(ZEMRA_BDC_INCOMPLETE_DIR).c_str()));
  // The package delivers each kit's library beside its device-dependent
  // library.
  for (const char* kit : {"ZEMRAA", "ZEMRAW", "ZEMRAS"}) {
    Library pkg(std::string(ZEMRA_PACKAGE_DIR) + "/" + kit + "_D.DLL");
    ASSERT_NE(pkg.h, nullptr) << kit;
    EXPECT_TRUE(pkg.Get<IsEnable>("DDProc_IsEnableBdcLib")()) << kit;
  }
}

// Each case adds lines to a device that already passes the model check, so only the rules of the
// one key decide the value. The cases cover exact counts, rule order, names and keys in another
// letter case, and an unknown key.
TEST_F(BdcInfo, OptionRules) {
  struct {
    std::string device;
    const char* key;
    const char* value;
  } cases[] = {
      {"", "OpMachine", "OpMachine2"},
      {"unit 3 PF-520\n", "OpInTrayUnit", "OpInTrayUnit2"},
      {"unit 3 PF-520\nunit 3 PF-520\n", "OpInTrayUnit", "DisOpInTrayUnit"},
      {"unit 5 FS-A10\nunit 6 FS-B10\n", "OpOutTrayUnit", "OpOutTrayUnit2"},
      {"unit 6 pk-20\nfinisher 30\n", "OpPunchKit", "OpPunchKit2"},
      {"unit 6 PK-20\nfinisher 10\n", "OpPunchKit", "OpPunchKit1"},
      {"unit 6 PK-20\nfinisher 20\n", "OpPunchKit", "DisOpPunchKit"},
      {"memory 3\n", "OpHDD", "EnaOpHDD"},
      {"memory 3\nmemory 3\n", "OpHDD", "DisOpHDD"},
      {"unit 1000 Bdc_Function_Fax\n", "opfaxunit", "EnaOpFAXKit"},
      {"unit 1000 Bdc_Function_SecurePrint\n", "OpFixSecurePrint", "EnaOpFixSecurePrint"},
      {"", "OpSaddleKit", "DisSaddleKit"},
      {"", "OpUnknown", ""},
      // A failed list group only falls through to the last rule.
      {"unit 3 PF-510\nfail option\n", "OpInTrayUnit", "DisOpInTrayUnit"},
  };
  for (auto& c : cases) {
    Device((kModel2 + c.device).c_str());
    INT32 supported = 0;
    BOOL result = FALSE;
    auto v = Options(1023, 0, {c.key}, &supported, &result);
    EXPECT_TRUE(result) << c.device;
    EXPECT_EQ(supported, 1);
    EXPECT_EQ(v[0], c.value) << c.device << c.key;
  }
}

TEST_F(BdcInfo, ModelCheckAndFailures) {
  // Starts at 5 so that the later 0 proves the call wrote it.
  INT32 supported = 5;
  BOOL result = FALSE;
  // A device outside the family: answered, not supported, items untouched.
  Device("id 1.3.6.1.4.1.32473.1.1.1.2.1.67.3.1\n");
  auto v = Options(1023, 0, {"OpHDD"}, &supported, &result);
  EXPECT_TRUE(result);
  EXPECT_EQ(supported, 0);
  EXPECT_EQ(v[0], "untouched");
  // The same with the model check skipped.
  v = Options(1023, 1, {"OpHDD"}, &supported, &result);
  // With the check skipped the same foreign device counts as supported, and OpHDD reaches its
  // catch-all rule because no disk is reported.
  EXPECT_EQ(supported, 1);
  EXPECT_EQ(v[0], "DisOpHDD");
  // A longer identifier that starts like a model of the family is not one.
  Device("id 1.3.6.1.4.1.32473.1.1.1.2.1.64.3.1.9\n");
  Options(1023, 0, {"OpHDD"}, &supported, &result);
  EXPECT_EQ(supported, 0);
  // These three calls end the request with FALSE, unlike a failed list group, which only leaves
  // its options at their last rule.
  for (const char* fail : {"fail comm\n", "fail name\n", "fail version\n"}) {
    Device((std::string(kModel2) + fail).c_str());
    v = Options(1023, 0, {"OpHDD"}, &supported, &result);
    EXPECT_FALSE(result) << fail;
    EXPECT_EQ(supported, 0);
  }
  // Mask 0 with the check skipped: nothing fetched, every rule falls through.
  Device(kModel2);
  v = Options(0, 1, {"OpMachine", "OpHDD"}, &supported, &result);
  EXPECT_TRUE(result);
  // OpMachine has no catch-all rule, so it stays empty where OpHDD still gets DisOpHDD.
  EXPECT_EQ(v[0], "");
  EXPECT_EQ(v[1], "DisOpHDD");
  EXPECT_FALSE(dd.Get<GetInfo2>("DDProc_GetPrinterInfo_MIB2")(1023, 0, nullptr, &supported, 0, nullptr, 0, nullptr));
}

TEST_F(BdcInfo, TrayMedia) {
  // The numbers after "tray" are tray id, size, media, value, orientation, colour and second side.
  // Tray 6 is thus InTrayManual with size 1 (OutUserPaper), value 500 and orientation 3
  // (landscape).
  Device((std::string(kModel2) + "tray 6 1 1 500 3 15 0\ntray 2 999 113 9 2 0 1\ntray 9 260 1 1 2 0 0\n").c_str());
  TrayMediaItem items[3] = {};
  std::strcpy(items[0].szTrayKey, "InTrayManual");
  // Written in lower case to show that tray keys are compared without regard to case.
  std::strcpy(items[1].szTrayKey, "intray2");
  std::strcpy(items[2].szTrayKey, "InTray3");
  INT32 supported = 0;
  ASSERT_TRUE(dd.Get<GetInfo>("DDProc_GetPrinterInfo_MIB")("192.0.2.10", &supported, 0, nullptr, 3, items));
  EXPECT_STREQ(items[0].szSize, "OutUserPaper");
  EXPECT_STREQ(items[0].szOrientation, "MediaTypeList_Landscape");
  // Media 1 with colour 15 meets the first media row.
  EXPECT_STREQ(items[0].szMediaType, "Color");
  EXPECT_STREQ(items[0].szWeight, "");
  EXPECT_EQ(items[0].nValue, 500);
  // Size 999 is not in the paper table, so a tray that was found gets an empty size and not the
  // "Unknown" key.
  EXPECT_STREQ(items[1].szSize, "");
  EXPECT_STREQ(items[1].szOrientation, "MediaTypeList_Portrait");
  // 113 is 0x71, and with second side 1 the more specific row wins over User1_Plain.
  EXPECT_STREQ(items[1].szMediaType, "User1_Plain_2nd");
  // The device reports id 9, which has no tray key, so InTray3 is not found and keeps its
  // "Unknown" defaults.
  EXPECT_STREQ(items[2].szSize, "MediaTypeList_Size_Unknown");
  EXPECT_STREQ(items[2].szHole, "MediaTypeList_Hole_Unknown");
}

}  // namespace
