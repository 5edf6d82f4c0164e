// Middle-server records: written and read back through the user's registry,
// enciphered, their default answers, and values of the wrong size or range.
#include "files/middle_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "dproc.h"
#include "files/cipher.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "settings/user_key.h"
#include "store/temp_store.h"

namespace {

constexpr char16_t kDriver[] = u"ORVENTA Sample Color PS";

void SetText(CHAR* field, size_t bytes, const std::string& text) {
  std::memset(field, 0, bytes);
  std::memcpy(field, text.data(), std::min(text.size(), bytes - 1));
}
#define Set(field, text) SetText(field, sizeof(field), text)

std::string Repeat(char c, size_t n) { return std::string(n, c); }

class MiddleServer : public ::testing::TestWithParam<INT32> {
 protected:
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    AttachLibrary(plat::Utf8ToUtf16(std::string(ZEMRA_PACKAGE_DIR) + "/").c_str());
    saved_ = g_CipherConfig;
    g_CipherConfig = {GetParam(), 1, 0};
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = const_cast<LPWSTR>(kDriver);
    std::u16string path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string name = u"Front Desk", port = u"LPT1:";
    pi.pPrinterName = name.data();
    pi.pDriverName = const_cast<LPWSTR>(kDriver);
    pi.pPortName = port.data();
    printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer_, nullptr);
  }
  void TearDown() override {
    ClosePrinter(printer_);
    g_CipherConfig = saved_;
    ForgetInstanceKeys();
    DetachLibrary();
  }

  // One item of every kind, each text as long as its field allows.
  std::unique_ptr<MiddleServerSetting> Sample() {
    auto s = std::make_unique<MiddleServerSetting>();
    Set(s->szName, "Campus login");
    Set(s->szInterim, "interim-token");
    const BYTE kinds[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 8};
    s->nCount = INT16(std::size(kinds));
    for (size_t i = 0; i < std::size(kinds); ++i) {
      MiddleServerItem& it = s->Items[i];
      it.nKind = kinds[i];
      it.bItem = BYTE(i + 1);
      Set(it.szLabel, Repeat('L', 63));
      Set(it.szDescription, Repeat('D', 255));
      Set(it.szName, "item" + std::to_string(i));
      Set(it.szShort, "short");
      it.nDisplayMode = 1;
      it.nInputAttr = 3;
    }
    MiddleServerItem* it = s->Items;
    Set(it[0].szDefaultText, Repeat('t', 255));
    it[0].nTextStyle = 2, it[0].nCharClass = 3, it[0].nMinLength = 4, it[0].bText623 = 5;
    it[1].nDefaultNumber = -123456;
    it[1].nMinimum = -5, it[1].nMaximum = 99, it[1].nNumberStyle = 1, it[1].bNumber629 = 7;
    it[2].bDefaultChoice = 1;
    Set(it[2].szFirstChoice, "Yes");
    Set(it[2].szSecondChoice, Repeat('n', 31));
    it[3].nYear = 2026;
    Set(it[3].szMonth, "13"), Set(it[3].szDay, "31"), Set(it[3].szHour, "-1"), Set(it[3].szMinute, "59");
    Set(it[3].szZoneHours, "0"), Set(it[3].szZoneMinutes, "-30");
    it[3].nDateFormat = 4;
    Set(it[4].szDisplayText, "Read me");
    Set(it[5].szDefaultKey, "ROOM-B");
    it[5].bList1046 = 9;
    it[5].List.nCount = 2;
    Set(it[5].List.Entries[0].szKey, "room-a");
    Set(it[5].List.Entries[0].szText, Repeat('x', 135));  // comes back as 127 characters
    Set(it[5].List.Entries[1].szKey, "room-b");
    Set(it[5].List.Entries[1].szText, "Room B");
    it[6].bGroup4408 = 1, it[6].bGroup5049 = 2;
    for (int g = 0; g < 20; ++g) Set(it[6].szGroupTexts[g], "g" + std::to_string(g));
    it[6].GroupList.nCount = 1;
    Set(it[6].GroupList.Entries[0].szKey, "k");
    Set(it[6].GroupList.Entries[0].szText, "group entry");
    Set(it[7].Text9.szDefault, "nine");
    Set(it[7].Text9.szText257, Repeat('a', 31));
    Set(it[7].Text9.szText289, Repeat('b', 15));
    it[7].Text9.nCharClass = 2, it[7].Text9.nMinLength = 1, it[7].Text9.b256 = 6, it[7].Text9.b307 = 8;
    Set(it[8].Text10.szDefault, "ten");
    return s;
  }

  std::vector<BYTE> RawValue(const char16_t* name) {
    HKEY k = nullptr;
    EXPECT_TRUE(OpenMiddleServerKey(printer_, &k));
    DWORD size = 0, type = 0;
    RegQueryValueExW(k, name, nullptr, &type, nullptr, &size);
    std::vector<BYTE> v(size);
    if (size) RegQueryValueExW(k, name, nullptr, &type, v.data(), &size);
    RegCloseKey(k);
    return v;
  }
  void PutRaw(const char16_t* name, const std::vector<BYTE>& v, DWORD type = REG_BINARY) {
    HKEY k = nullptr;
    ASSERT_TRUE(OpenMiddleServerKey(printer_, &k));
    ASSERT_EQ(RegSetValueExW(k, name, 0, type, v.data(), DWORD(v.size())), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  // The clear text of an answer's slot.
  std::string Answer(const MiddleServerAuthRecord& r, int i, size_t slot, size_t lengthAt) {
    const BYTE* a = reinterpret_cast<const BYTE*>(&r.Answers[i]);
    INT16 n = 0;
    std::memcpy(&n, a + lengthAt, 2);
    if (n <= 0) return "";
    std::vector<BYTE> b(a + slot, a + lengthAt);
    b.push_back(0);
    DecryptStoredText(printer_, b.data(), DWORD(n), DWORD(lengthAt - slot - 1));
    return reinterpret_cast<const char*>(b.data());
  }

  plat::testing::TempStore store_;
  HANDLE printer_ = nullptr;
  CipherConfig saved_{};
};

TEST_P(MiddleServer, ControlInfoReadsBackAsWritten) {
  auto s = Sample();
  ASSERT_TRUE(WriteControlInfo(printer_, 17, s.get()));
  const std::vector<BYTE> raw = RawValue(u"ControlInfo");
  ASSERT_EQ(raw.size(), kControlInfoBytes);
  EXPECT_EQ(std::memcmp(raw.data(), "QZCI", 4), 0);
  INT32 number = 0;
  std::memcpy(&number, raw.data() + 16, 4);
  EXPECT_EQ(number, 17);
  if (GetParam() != kCipherNone) {
    // No clear text of the items in the stored record.
    const std::string stored(raw.begin(), raw.end());
    EXPECT_EQ(stored.find("room-a"), std::string::npos);
    EXPECT_EQ(stored.find("interim-token"), std::string::npos);
  }

  auto back = std::make_unique<MiddleServerSetting>();
  std::memset(back.get(), 0xCC, sizeof *back);
  ASSERT_TRUE(ReadControlInfo(printer_, back.get()));
  auto want = Sample();
  std::memset(want->Items[5].List.Entries[0].szText + 127, 0, 136 - 127);
  EXPECT_EQ(std::string(back->szName), "Campus login");
  EXPECT_EQ(std::string(back->szInterim), "interim-token");
  EXPECT_EQ(back->nCount, 10);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(std::memcmp(&back->Items[i], &want->Items[i], sizeof(MiddleServerItem)), 0) << "item " << i;
  EXPECT_TRUE(ReadControlInfo(printer_, nullptr));
}

TEST_P(MiddleServer, MoreThanTenItemsKeepTheirCountButOnlyTenEntries) {
  auto s = Sample();
  s->nCount = 12;
  Set(s->Items[10].szName, "eleventh");
  ASSERT_TRUE(WriteControlInfo(printer_, 1, s.get()));
  auto back = std::make_unique<MiddleServerSetting>();
  ASSERT_TRUE(ReadControlInfo(printer_, back.get()));
  EXPECT_EQ(back->nCount, 12);
  EXPECT_EQ(back->Items[10].szName[0], 0);
}

// A stored record of another version or size is refused; another version
// also drops "RenewalFlag" so the next refresh fetches anew.
TEST_P(MiddleServer, DamagedControlInfoIsRefused) {
  auto s = Sample();
  struct Case {
    const char* what;
    size_t at;
    BYTE value;
    size_t size;
    bool renewalKept;
  } cases[] = {
      {"version 42.05", 8, 0x9A, kControlInfoBytes, false},  // 42.05 differs in its low bytes
      {"magic", 0, 'X', kControlInfoBytes, false},
      {"short", 0, 'Q', kControlInfoBytes - 1, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteControlInfo(printer_, 3, s.get()));
    ASSERT_TRUE(WriteRenewalFlag(printer_, 3));
    std::vector<BYTE> raw = RawValue(u"ControlInfo");
    raw[c.at] = c.value;
    raw.resize(c.size);
    PutRaw(u"ControlInfo", raw);
    auto back = std::make_unique<MiddleServerSetting>();
    EXPECT_FALSE(ReadControlInfo(printer_, back.get())) << c.what;
    INT32 renewal = 0;
    EXPECT_EQ(ReadRenewalFlag(printer_, &renewal) != 0, c.renewalKept) << c.what;
  }
}

TEST_P(MiddleServer, DefaultAnswers) {
  auto s = Sample();
  MiddleServerAuthRecord r;
  std::memset(&r, 0xCC, sizeof r);
  BuildDefaultInterimRecord(printer_, s.get(), &r);
  EXPECT_EQ(r.nSettingNumber, 0);
  EXPECT_EQ(r.nCount, 10);
  EXPECT_EQ(std::string(r.szName), "Campus login");
  EXPECT_EQ(std::string(r.szInterim), "interim-token");
  EXPECT_EQ(std::string(r.Answers[1].szName), "item1");
  EXPECT_EQ(r.Answers[3].nKind, 4);
  EXPECT_EQ(Answer(r, 0, 36, 438), Repeat('t', 255));
  EXPECT_EQ(Answer(r, 1, 36, 54), "-123456");
  EXPECT_EQ(Answer(r, 2, 36, 54), "1");
  EXPECT_EQ(Answer(r, 4, 36, 438), "Read me");
  EXPECT_EQ(Answer(r, 7, 36, 438), "nine");
  // Month 13, hour -1, zone 0 with -30 minutes.
  const BYTE* date = reinterpret_cast<const BYTE*>(&r.Answers[3]);
  EXPECT_EQ(date[36], 4);
  EXPECT_EQ(Answer(r, 3, 37, 54), "2026");
  EXPECT_EQ(Answer(r, 3, 56, 74), "12");
  EXPECT_EQ(Answer(r, 3, 76, 94), "31");
  EXPECT_EQ(Answer(r, 3, 96, 114), "0");
  EXPECT_EQ(Answer(r, 3, 116, 134), "59");
  EXPECT_EQ(Answer(r, 3, 136, 154), "-0");
  EXPECT_EQ(Answer(r, 3, 156, 174), "30");
  // The list's default key matches "room-b" without regard to case.
  EXPECT_EQ(Answer(r, 5, 36, 70), "room-b");
  INT32 chosen = 0;
  std::memcpy(&chosen, reinterpret_cast<const BYTE*>(&r.Answers[5]) + 72, 4);
  EXPECT_EQ(chosen, 1);

  struct Zone {
    const char* hours;
    const char* minutes;
    const char* wantHours;
    const char* wantMinutes;
  } zones[] = {
      {"+14", "0", "13", "0"}, {"-13", "45", "-12", "30"}, {"5", "10", "5", "0"}, {"0", "-30", "-0", "30"},
      {"0", "30", "0", "30"},  {"-3", "-16", "-3", "30"},
  };
  for (const Zone& z : zones) {
    Set(s->Items[3].szZoneHours, z.hours);
    Set(s->Items[3].szZoneMinutes, z.minutes);
    BuildDefaultInterimRecord(printer_, s.get(), &r);
    EXPECT_EQ(Answer(r, 3, 136, 154), z.wantHours) << z.hours << " " << z.minutes;
    EXPECT_EQ(Answer(r, 3, 156, 174), z.wantMinutes) << z.hours << " " << z.minutes;
  }
  // No default: only the format is set; no matching key: empty and 0.
  s->Items[3].bNoDefault = 1;
  Set(s->Items[5].szDefaultKey, "room-z");
  BuildDefaultInterimRecord(printer_, s.get(), &r);
  EXPECT_EQ(Answer(r, 3, 37, 54), "");
  EXPECT_EQ(Answer(r, 3, 56, 74), "");
  EXPECT_EQ(Answer(r, 5, 36, 70), "");
  std::memcpy(&chosen, reinterpret_cast<const BYTE*>(&r.Answers[5]) + 72, 4);
  EXPECT_EQ(chosen, 0);
}

TEST_P(MiddleServer, ValuesOfTheWrongSizeOrRangeCountAsMissing) {
  auto s = Sample();
  ASSERT_TRUE(StoreDefaultInterimRecord(printer_, s.get()));
  MiddleServerAuthRecord ui{}, tmp{};
  ASSERT_TRUE(ReadInterimUI(printer_, &ui));
  ASSERT_TRUE(ReadInterimUITmp(printer_, &tmp));
  EXPECT_EQ(std::memcmp(&ui, &tmp, sizeof ui), 0);
  EXPECT_EQ(ui.nCount, 10);

  // An empty setting stores nothing.
  auto empty = std::make_unique<MiddleServerSetting>();
  ASSERT_TRUE(WriteInterimUITmp(printer_, &ui));
  EXPECT_FALSE(StoreDefaultInterimRecord(printer_, empty.get()));
  ASSERT_TRUE(ReadInterimUITmp(printer_, &tmp));
  EXPECT_EQ(tmp.nCount, 10);

  // "UpdateFlag": 0 to 2; anything else is refused and changes nothing.
  EXPECT_EQ(ReadUpdateFlag(printer_), 1u);
  ASSERT_TRUE(WriteUpdateFlag(printer_, 2));
  EXPECT_FALSE(WriteUpdateFlag(printer_, 3));
  EXPECT_EQ(ReadUpdateFlag(printer_), 2u);
  PutRaw(u"UpdateFlag", {7, 0, 0, 0}, REG_DWORD);
  EXPECT_EQ(ReadUpdateFlag(printer_), 1u);

  struct Counter {
    BOOL (*write)(HANDLE, INT32);
    BOOL (*read)(HANDLE, INT32*);
    const char16_t* name;
  } counters[] = {
      {WriteUpdateCount, ReadUpdateCount, u"UpdateCount"},
      {WriteLastUpdateCount, ReadLastUpdateCount, u"LastUpdateCount"},
      {WriteRenewalFlag, ReadRenewalFlag, u"RenewalFlag"},
      {WriteResetFlag, ReadResetFlag, u"ResetFlag"},
  };
  for (const Counter& c : counters) {
    INT32 v = 0;
    ASSERT_TRUE(c.write(printer_, 2147483646));
    ASSERT_TRUE(c.read(printer_, &v));
    EXPECT_EQ(v, 2147483646);
    PutRaw(c.name, {1, 2});
    EXPECT_FALSE(c.read(printer_, &v));
  }
  PutRaw(u"InterimUI", std::vector<BYTE>(kMiddleServerAuthBytes - 1));
  EXPECT_FALSE(ReadInterimUI(printer_, &ui));
}

INSTANTIATE_TEST_SUITE_P(CipherModes, MiddleServer, ::testing::Values(kCipherNone, kCipherDes));

}  // namespace
