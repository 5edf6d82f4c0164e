/*
 * Tests the questions about installed device options against hand-built tables, and at the end
 * against the sample model's own data. Table builds an option list with its value lists,
 * DevOptionArea holds the selected value index of each option, and the functions under test match
 * the two by position. The SecurePrint fixture adds a model table, so each test can combine the
 * model's switch, the device's switch and the selected option. One test needs a real printer
 * handle and sets up a temporary spooler store for it.
 */
#include "settings/device_option.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "dproc.h"
#include "files/credential_store.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "store/temp_store.h"

namespace {

FeatureOption Value(const char* key) {
  FeatureOption o{};
  o.cbSize = sizeof(o);
  // The structure is zeroed and one character less than the field is copied, so even a cut key
  // still ends in a zero.
  std::strncpy(o.szKey, key, sizeof(o.szKey) - 1);
  return o;
}

// A device option table: each option with its own value list (ending at an
// empty key), the table ending at an empty key.
struct Table {
  // Row i of values belongs to row i of entries; Add must extend both together.
  std::vector<std::vector<FeatureOption>> values;
  std::vector<DeviceOptionEntry> entries;
  void Add(const char* key, std::vector<const char*> keys) {
    std::vector<FeatureOption> v;
    for (const char* k : keys) v.push_back(Value(k));
    v.push_back(FeatureOption{});
    values.push_back(std::move(v));
    DeviceOptionEntry e{};
    e.cbSize = sizeof(e);
    std::strncpy(e.szKey, key, sizeof(e.szKey) - 1);
    entries.push_back(e);
  }
  // Links every entry to its value list and closes the table with an empty key. A second call
  // finds the closing row and adds none, but options have to be added before the first call, since
  // rows behind the empty key are not reached. The pointer is good while the Table lives and is
  // not changed.
  const DeviceOptionEntry* Get() {
    for (size_t i = 0; i < values.size(); ++i) entries[i].pValues = values[i].data();
    if (entries.empty() || entries.back().szKey[0]) entries.push_back(DeviceOptionEntry{});
    entries.back().cbSize = sizeof(DeviceOptionEntry);
    return entries.data();
  }
};

TEST(DeviceOption, IsDevOptionSetTo) {
  Table t;
  t.Add("OpInTray3", {"DisOpInTray3", "EnaOpInTray3"});
  t.Add("OpDup", {"A", "B"});
  t.Add("OpDup", {"C", "D"});
  t.Add("OpFixSecurePrint", {"DisOpFixSecurePrint", "EnaOpFixSecurePrint"});
  const DeviceOptionEntry* table = t.Get();
  DevOptionArea area{};
  // A selection belongs to the position of an option, not to its key. The two OpDup rows therefore
  // use slots 1 and 2: value 0 of the first is A, and value 1 of the second is D.
  area.DevOptionSel[0] = 1;
  area.DevOptionSel[1] = 0;
  area.DevOptionSel[2] = 1;
  area.DevOptionSel[3] = 2;  // past the end of its value list
  struct Case {
    const char* option;
    const char* value;
    BOOL set;
  } cases[] = {
      {"OpInTray3", "EnaOpInTray3", 1}, {"OpInTray3", "DisOpInTray3", 0}, {"opintray3", "EnaOpInTray3", 0},
      {"OpInTray3", "enaopintray3", 0}, {"OpDup", "A", 1},  // the first of two entries with the key
      {"OpDup", "D", 1},                                    // and the second
      {"OpDup", "B", 0},                {"OpFixSecurePrint", "EnaOpFixSecurePrint", 0},
      {"OpFixSecurePrint", "", 0},      {"NoSuchOption", "A", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDevOptionSetTo(&area, table, c.option, c.value), c.set) << c.option << " " << c.value;
  EXPECT_FALSE(IsDevOptionSetTo(nullptr, table, "OpDup", "A"));
  EXPECT_FALSE(IsDevOptionSetTo(&area, nullptr, "OpDup", "A"));
}

TEST(DeviceOption, OptionsBeyondTheAreaHaveNoSelection) {
  Table t;
  // Op0 to Op63 take all the slots of the area, so OpLast gets position 64. The area is zeroed,
  // which selects V0 for every option that has a slot.
  for (int i = 0; i < kMaxDeviceOptions; ++i) t.Add(("Op" + std::to_string(i)).c_str(), {"V0", "V1"});
  t.Add("OpLast", {"V0", "V1"});
  DevOptionArea area{};
  // The 65th option would read its selection beyond the 64 the area keeps.
  EXPECT_FALSE(IsDevOptionSetTo(&area, t.Get(), "OpLast", "V0"));
  EXPECT_TRUE(IsDevOptionSetTo(&area, t.Get(), "Op63", "V0"));
}

// The test framework makes a new fixture for each test, so changes to area and mt do not carry
// over. The table pointer refers into t and must not outlive it.
struct SecurePrint : ::testing::Test {
  Table t;
  const DeviceOptionEntry* table = nullptr;
  DevOptionArea area{};
  ModelTable mt{};
  void SetUp() override {
    t.Add("OpFixSecurePrint", {"DisOpFixSecurePrint", "EnaOpFixSecurePrint"});
    table = t.Get();
  }
};

TEST_F(SecurePrint, ByModelSwitch) {
  struct Case {
    INT32 model;
    INT16 deviceSwitch;
    INT32 selection;
    BOOL fixed;
  } cases[] = {
      {0, 1, 1, 0}, {1, 1, 0, 1}, {1, 0, 1, 0},  // "Enable" reads the device switch only
      {2, 0, 1, 1}, {2, 1, 0, 0},                // 2 reads the device option only
      {3, 1, 1, 0},
  };
  for (const Case& c : cases) {
    mt.nFixSecurePrint = c.model;
    area.FixSecurePrint = c.deviceSwitch;
    // Option 0 is OpFixSecurePrint, whose value 1 is EnaOpFixSecurePrint, so a selection of 1
    // means fixed when the model value is 2. Model value 3 matches no known way and gives FALSE
    // whatever the device says.
    area.DevOptionSel[0] = c.selection;
    EXPECT_EQ(IsSecurePrintFixed(&mt, &area, table), c.fixed) << c.model << " " << c.deviceSwitch << " " << c.selection;
  }
  EXPECT_FALSE(IsSecurePrintFixed(nullptr, &area, table));
}

TEST_F(SecurePrint, IdMissing) {
  struct Case {
    INT32 modelPrompt;
    INT16 devicePrompt;
    INT16 fixed;
    BYTE method;
    const char16_t* id;
    BOOL missing;
  } cases[] = {
      {1, 0, 0, 3, u"", 1},     // secure print chosen, no ID
      {1, 0, 1, 0, u"", 1},     // secure print fixed on the printer, no ID
      {1, 0, 1, 3, u"7", 0},    // an ID of one digit is there
      {1, 0, 0, 0, u"", 0},     // normal print needs no ID
      {1, 0, 0, 7, u"", 0},     // nor does the document box
      {0, 0, 1, 3, u"", 0},     // the model has no User Setting prompt
      {1, 1, 1, 3, u"", 0},     // the device prompts at print time itself
  };
  // With model value 1 the fixed column of the cases works through the device switch alone; the
  // option table plays no part.
  mt.nFixSecurePrint = 1;
  auto settings = std::make_unique<OEMDEV>();
  BYTE* p = reinterpret_cast<BYTE*>(settings.get());
  for (const Case& c : cases) {
    // Clearing the whole structure removes the ID of the case before and also supplies the zero
    // behind the ID copied below.
    std::memset(p, 0, sizeof(OEMDEV));
    mt.bPopupUserSettingDlg = c.modelPrompt;
    area.PopupUserSettingDlg = c.devicePrompt;
    area.FixSecurePrint = c.fixed;
    p[credential_offsets::kOutputMethod] = c.method;
    // The ID is stored in two-byte units, so the length is doubled; an empty ID copies nothing and
    // leaves the first unit zero, which is what counts as missing.
    std::memcpy(p + credential_offsets::kSecurePrintId, c.id, 2 * std::char_traits<char16_t>::length(c.id));
    EXPECT_EQ(IsSecurePrintIdMissing(&mt, &area, table, nullptr, settings.get()), c.missing)
        << c.modelPrompt << c.devicePrompt << c.fixed << " method " << int(c.method);
  }
  EXPECT_FALSE(IsSecurePrintIdMissing(&mt, &area, table, nullptr, nullptr));
  EXPECT_FALSE(IsSecurePrintIdMissing(nullptr, &area, table, nullptr, settings.get()));
}

TEST_F(SecurePrint, FixedSettingListOfThePrinter) {
  // The store has to exist before the driver and the printer are added, and the driver before the
  // printer that names it.
  plat::testing::TempStore store;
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
  HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  ASSERT_NE(printer, nullptr);

  mt.nFixSecurePrint = 1;
  area.FixSecurePrint = 1;
  EXPECT_TRUE(IsSecurePrintFixedForPrinter(&mt, &area, table, printer));  // no fixed-setting list
  // Copies at most 31 characters into a zeroed field.
  auto store8 = [](char* field, const char* text) { std::strncpy(field, text, 31); };
  struct Case {
    const char* what;
    std::vector<const char*> keys;
    INT32 count;
    DWORD bytes;
    BOOL fixed;
  } cases[] = {
      {"output method fixed by the device side", {"SelectColor", "OutputMethod"}, 2, 260, 0},
      {"other settings fixed", {"SelectColor"}, 1, 260, 1},
      {"count above four: the four pairs are searched", {"A", "B", "C", "OutputMethod"}, 7, 260, 0},
      {"a value of another length is no list", {"OutputMethod"}, 1, 256, 1},
  };
  for (const Case& c : cases) {
    FixSettingList list{};
    // The count is set apart from the keys, so the third case can claim 7 entries while only four
    // pairs are filled.
    list.nCount = c.count;
    for (size_t i = 0; i < c.keys.size(); ++i) store8(list.Pairs[i].key, c.keys[i]);
    // The case chooses how many bytes are stored. With 256 instead of 260 the value is not taken
    // as a list, so the answer falls back to the fixed state alone and OutputMethod in it has no
    // effect.
    ASSERT_EQ(SetPrinterDataW(printer, u"DD-FixSetting", REG_BINARY, reinterpret_cast<const BYTE*>(&list), c.bytes),
              DWORD(ERROR_SUCCESS));
    EXPECT_EQ(IsSecurePrintFixedForPrinter(&mt, &area, table, printer), c.fixed) << c.what;
  }
  // Without the device switch nothing is fixed, so the answer is false whatever list the printer
  // still holds.
  area.FixSecurePrint = 0;
  EXPECT_FALSE(IsSecurePrintFixedForPrinter(&mt, &area, table, printer));
  ClosePrinter(printer);
}

}  // namespace

namespace {

TEST(DeviceOptionSample, SecurePrintIsNotFixedOnTheSampleModel) {
  const std::string dir = std::string(ZEMRA_PACKAGE_DIR) + "/";
  AttachLibrary(std::u16string(dir.begin(), dir.end()).c_str());
  ASSERT_NE(g_pModelTable, nullptr);
  ASSERT_NE(g_pDeviceOptionTable, nullptr);
  // The sample model does not fix secure print: neither the device switch
  // nor the device option's values (which it does not offer) fix it.
  EXPECT_EQ(g_pModelTable->nFixSecurePrint, 0);
  // Works on a copy, so the default options of the attached model stay unchanged.
  DevOptionArea area = g_DefaultDevOption;
  area.FixSecurePrint = 1;
  EXPECT_FALSE(IsSecurePrintFixed(g_pModelTable, &area, g_pDeviceOptionTable));
  EXPECT_TRUE(IsDevOptionSetTo(&area, g_pDeviceOptionTable, "OpMachine", "M45C"));
  EXPECT_FALSE(IsDevOptionSetTo(&area, g_pDeviceOptionTable, "OpFixSecurePrint", "DisOpFixSecurePrint"));
  DetachLibrary();
}

}  // namespace
