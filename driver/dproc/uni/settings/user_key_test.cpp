/*
 * Checks the per-user registry keys, the printer name lookups and the per-page message slots
 * against a temporary store that is new for each test. The fixture registers one driver and one
 * printer, then the tests save through the settings functions and read back through the registry,
 * or damage the registry and load through the functions. Which user a key belongs to follows the
 * token the thread impersonates, so a test that impersonates has to revert before it looks at the
 * process's own user. Blocks from the list functions and from the fixture are released the same
 * way, and handles are closed by the test that opened them.
 */
#include "settings/user_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/text.h"
#include "dproc.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "store/temp_store.h"

namespace {

constexpr char16_t kDriver[] = u"ORVENTA Sample Color PS";
// The two SIDs differ only in their last number, so a list filed under the wrong user shows up as
// the wrong key below HKEY_USERS.
constexpr char16_t kUserA[] = u"S-1-5-21-7-7-7-1101";
constexpr char16_t kUserB[] = u"S-1-5-21-7-7-7-1102";

// Widens byte by byte, which is right for ASCII text only; a path with other characters needs
// plat::Utf8ToUtf16, as in SetUp.
std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A fresh store with the sample driver and one printer, "Office".
class UserKey : public ::testing::Test {
 protected:
  // The driver goes in before the printer because the printer's record refers to it by name. A
  // failed ASSERT here keeps the test body from running.
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    ResetVendorName();
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = const_cast<LPWSTR>(kDriver);
    std::u16string path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string name = u"Office", port = u"IP_192.0.2.10";
    pi.pPrinterName = name.data();
    pi.pDriverName = const_cast<LPWSTR>(kDriver);
    pi.pPortName = port.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
  }
  // A failed ASSERT leaves a test at once, perhaps between impersonating and reverting. Reverting
  // here keeps the thread from carrying that user into the next test.
  void TearDown() override { RevertToSelf(); }

  // The expectation is not fatal, so a failed open still returns, with null. The caller closes the
  // handle with ClosePrinter.
  static HANDLE Open(const char16_t* name) {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &h, nullptr));
    return h;
  }

  // A list of n rows whose row i is filled with the byte seed + i.
  static InterSheetListBlock* MakeList(const char16_t* name, DWORD rows, BYTE seed) {
    auto* b = static_cast<InterSheetListBlock*>(GlobalAlloc(GPTR, sizeof(InterSheetListBlock)));
    // Copies at most 16 characters and a terminator into the 17 units, so "A name longer than
    // seventeen" becomes "A name longer th".
    lstrcpynW(b->szName, name, int(kInterSheetNameUnits));
    b->nRows = rows;
    b->pRows = static_cast<BYTE*>(GlobalAlloc(GPTR, rows * kInterSheetRowBytes));
    // Row i starts at byte i * 574 and holds a value of its own, so rows that were swapped,
    // shifted or cut short no longer compare equal. With seed 100, row 2 starts at 1148 and is
    // filled with 102.
    for (DWORD i = 0; i < rows; ++i) std::memset(b->pRows + i * kInterSheetRowBytes, seed + int(i), kInterSheetRowBytes);
    // The value changes from byte to byte, so a shifted copy is noticed as well. For seed 1 the
    // first byte is 1, not 0, which the damaged-value test relies on.
    for (DWORD i = 0; i < kTabSettingBytes; ++i) b->TabSetting[i] = BYTE(seed ^ i);
    return b;
  }

  // Null stands for every kind of failure, not just a missing key. A key that did open belongs to
  // the caller, who closes it.
  static HKEY OpenUnder(HKEY root, const std::u16string& path) {
    HKEY k = nullptr;
    return RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS ? k : nullptr;
  }

  plat::testing::TempStore store_;
};

TEST_F(UserKey, ListsLandUnderTheImpersonatedUsersSid) {
  HANDLE a = plat::security::CreateUserToken(kUserA);
  HANDLE b = plat::security::CreateUserToken(kUserB);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(ImpersonateLoggedOnUser(a));
  InterSheetListBlock* listA = MakeList(u"Chapters", 2, 10);
  EXPECT_TRUE(SaveInterSheetList(nullptr, u"Office", kDriver, 3, listA));
  ASSERT_TRUE(RevertToSelf());

  ASSERT_TRUE(ImpersonateLoggedOnUser(b));
  // B asks for the same printer, driver and list number that A has just saved, before saving
  // anything. A list that does not exist comes back as an empty block, not as null.
  InterSheetListBlock* seenByB = LoadInterSheetList(nullptr, nullptr, nullptr, u"Office", kDriver, 3);
  ASSERT_NE(seenByB, nullptr);
  // nRows sits at offset 34 of a packed struct, where a DWORD is not aligned. The cast makes a
  // temporary, since the macro takes its arguments by reference and must not bind to the field
  // itself.
  EXPECT_EQ(DWORD(seenByB->nRows), 0u);  // B has no list of A's
  EXPECT_EQ(seenByB->szName[0], 0);
  InterSheetListBlock* listB = MakeList(u"Inserts", 1, 50);
  EXPECT_TRUE(SaveInterSheetList(nullptr, u"Office", kDriver, 3, listB));
  ASSERT_TRUE(RevertToSelf());

  // Starts with a backslash so that it can follow the SID directly; below HKEY_CURRENT_USER that
  // first character has to go, hence the substr(1).
  const std::u16string path = std::u16string(u"\\Software\\ORVENTA\\") + kDriver + u"\\Office\\InterSheetList3";
  // Read after reverting and through HKEY_USERS with the SID spelled out, so the check does not
  // depend on whom the thread impersonates.
  for (const auto& [sid, rows] : {std::pair{kUserA, 2u}, std::pair{kUserB, 1u}}) {
    HKEY k = OpenUnder(HKEY_USERS, sid + path);
    ASSERT_NE(k, nullptr);
    DWORD n = 0, cb = 4;
    EXPECT_EQ(RegQueryValueExW(k, u"ISPageListNum", nullptr, nullptr, reinterpret_cast<BYTE*>(&n), &cb), ERROR_SUCCESS);
    EXPECT_EQ(n, rows);
    RegCloseKey(k);
  }
  // The process's own user saw none of it.
  EXPECT_EQ(OpenUnder(HKEY_CURRENT_USER, path.substr(1)), nullptr);

  ASSERT_TRUE(ImpersonateLoggedOnUser(a));
  // The leading backslashes are dropped when the key path is built, so this name reaches the key
  // saved as "Office". B's save in between must not have changed A's rows.
  InterSheetListBlock* back = LoadInterSheetList(nullptr, nullptr, nullptr, u"\\\\Office", kDriver, 3);
  ASSERT_TRUE(RevertToSelf());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::u16string(back->szName), u"Chapters");
  ASSERT_EQ(DWORD(back->nRows), 2u);
  EXPECT_EQ(std::memcmp(back->pRows, listA->pRows, 2 * kInterSheetRowBytes), 0);
  EXPECT_EQ(std::memcmp(back->TabSetting, listA->TabSetting, kTabSettingBytes), 0);
  for (InterSheetListBlock* l : {listA, seenByB, listB, back}) ReleaseInterSheetList(l);
  CloseHandle(a);
  CloseHandle(b);
}

// Another account's key is found by the account's name on this computer,
// plain or qualified; nothing is opened for a missing name, computer or
// out pointer, nor for an account the computer does not know.
TEST_F(UserKey, AnAccountsKeyByItsName) {
  // Gives the SID an account name that can be looked up. The lookups below work after the token is
  // closed.
  HANDLE a = plat::security::CreateUserToken(kUserA, u"clerk");
  ASSERT_NE(a, nullptr);
  CloseHandle(a);
  WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(computer, &n));
  HKEY key = nullptr;
  struct Bad {
    const char16_t* user;
    const char16_t* computer;
    HKEY* out;
    LONG error;
  } bad[] = {{u"", computer, &key, ERROR_INVALID_PARAMETER},
             {u"clerk", u"", &key, ERROR_INVALID_PARAMETER},
             {nullptr, computer, &key, ERROR_INVALID_PARAMETER},
             {u"clerk", computer, nullptr, ERROR_INVALID_PARAMETER},
             {u"nobody", computer, &key, ERROR_NONE_MAPPED}};
  // Each case asks for the key to be created, so the error cannot come from a key that is merely
  // absent. The shared key variable has to stay null throughout.
  for (const Bad& b : bad) {
    EXPECT_EQ(OpenNamedUserKey(b.user, b.computer, TRUE, u"Software\\Lists", b.out, FALSE), b.error);
    EXPECT_EQ(key, nullptr);
  }
  // Opening without create finds nothing yet; created, the key is the
  // account's own, under either form of its name.
  EXPECT_EQ(OpenNamedUserKey(u"clerk", computer, FALSE, u"Software\\Lists", &key, FALSE), ERROR_FILE_NOT_FOUND);
  // The capitals check that the account name is matched without regard to case, here in the
  // qualified form.
  ASSERT_EQ(OpenNamedUserKey(u"CLERK", computer, TRUE, u"Software\\Lists", &key, TRUE), ERROR_SUCCESS);
  // The mark shows that the later open by the plain name reaches this same key and not just some
  // key that happens to exist.
  const DWORD v = 7;
  ASSERT_EQ(RegSetValueExW(key, u"Mark", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v), ERROR_SUCCESS);
  RegCloseKey(key);
  HKEY own = OpenUnder(HKEY_USERS, kUserA + std::u16string(u"\\Software\\Lists"));
  ASSERT_NE(own, nullptr);
  RegCloseKey(own);
  EXPECT_EQ(OpenNamedUserKeyEither(u"clerk", computer, FALSE, u"Software\\Lists", &key), ERROR_SUCCESS);
  DWORD got = 0, cb = sizeof got;
  EXPECT_EQ(RegQueryValueExW(key, u"Mark", nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &cb), ERROR_SUCCESS);
  EXPECT_EQ(got, v);
  RegCloseKey(key);
  // No sub-key: the account's hive itself.
  EXPECT_EQ(OpenNamedUserKey(u"clerk", computer, FALSE, nullptr, &key, FALSE), ERROR_SUCCESS);
  RegCloseKey(key);
}

// The sheets and the settings files number their ten lists 1 to 10, the
// per-page dialog's first list 0: every one of them has its key, and the
// tenth is not refused for being the tenth.
TEST_F(UserKey, EveryListNumberHasItsKey) {
  // The cases sit on both sides of each bound: 0 and 10 are the outermost numbers stored, -1 and
  // 11 the nearest ones refused. A refused number still loads as an empty block.
  struct Case {
    int list;
    bool stored;
  } cases[] = {{0, true}, {1, true}, {9, true}, {10, true}, {11, false}, {-1, false}};
  for (const Case& c : cases) {
    // Each list gets its own fill byte, 20 for list 0 and 30 for list 10. If list 10 were to share
    // a key with list 1, the byte read back would give it away.
    InterSheetListBlock* list = MakeList(u"Numbered", 1, BYTE(c.list + 20));
    EXPECT_EQ(SaveInterSheetList(nullptr, u"Office", kDriver, c.list, list) != FALSE, c.stored) << c.list;
    InterSheetListBlock* back = LoadInterSheetList(nullptr, nullptr, nullptr, u"Office", kDriver, c.list);
    ASSERT_NE(back, nullptr) << c.list;
    EXPECT_EQ(DWORD(back->nRows), c.stored ? 1u : 0u) << c.list;
    // The expectation above is not fatal, so the row count is tested again before the first row is
    // touched.
    if (c.stored && back->nRows) {
      EXPECT_EQ(back->pRows[0], BYTE(c.list + 20)) << c.list;
    }
    ReleaseInterSheetList(back);
    ReleaseInterSheetList(list);
  }
}

TEST_F(UserKey, ListRoundTripsAndDamagedValues) {
  InterSheetListBlock* five = MakeList(u"A name longer than seventeen", 5, 1);
  ASSERT_TRUE(SaveInterSheetList(nullptr, u"Office", kDriver, 0, five));
  InterSheetListBlock* three = MakeList(u"Three", 3, 100);
  ASSERT_TRUE(SaveInterSheetList(nullptr, u"Office", kDriver, 0, three));
  InterSheetListBlock* back = LoadInterSheetList(nullptr, nullptr, nullptr, u"Office", kDriver, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::u16string(back->szName), u"Three");
  ASSERT_EQ(DWORD(back->nRows), 3u);  // the two rows left from the longer list are not read
  // The third row of the shorter list holds 100 + 2 = 102; the longer list saved before it had 1 +
  // 2 = 3 in the same place.
  EXPECT_EQ(back->pRows[2 * kInterSheetRowBytes], 102);
  ReleaseInterSheetList(back);

  // This handle stays open through all the cases. Saves and loads open the key for themselves and
  // see the values changed through it.
  HKEY k = OpenInterSheetListKey(nullptr, nullptr, nullptr, u"Office", kDriver, 0);
  ASSERT_NE(k, nullptr);
  // An ASSERT inside the lambda returns from the lambda only, so a failed write does not end the
  // test.
  auto setNum = [&](DWORD n) {
    ASSERT_EQ(RegSetValueExW(k, u"ISPageListNum", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4), ERROR_SUCCESS);
  };
  auto load = [&] { return LoadInterSheetList(nullptr, nullptr, nullptr, u"Office", kDriver, 0); };
  // Rows are stored as values numbered from 1, and loading stops at the first one that is missing
  // or not 574 bytes long. With a count of 4 and ISPageListData3 deleted, rows 1 and 2 are read
  // and the fourth is not, although it is still there.
  struct Case {
    const char* what;
    DWORD count;
    std::function<void()> damage;
    DWORD rows;
  } cases[] = {
      {"count above the rows present", 4, [&] { RegDeleteValueW(k, u"ISPageListData3"); }, 2},
      {"a row of the wrong size ends the list", 5,
       [&] {
         BYTE shortRow[10] = {};
         RegSetValueExW(k, u"ISPageListData2", 0, REG_BINARY, shortRow, sizeof(shortRow));
       },
       1},
      {"a count beyond what the per-page list can hold", 100000, [] {}, 0},
      {"a missing count", 0, [&] { RegDeleteValueW(k, u"ISPageListNum"); }, 0},
  };
  for (const Case& c : cases) {
    // Saving the five rows again undoes the damage of the case before. The count is set after
    // that, since the save writes its own, and the damage comes last because one case deletes the
    // count.
    ASSERT_TRUE(SaveInterSheetList(nullptr, u"Office", kDriver, 0, five));
    setNum(c.count);
    c.damage();
    InterSheetListBlock* got = load();
    ASSERT_NE(got, nullptr) << c.what;
    EXPECT_EQ(DWORD(got->nRows), c.rows) << c.what;
    // The damage touches rows and count only, so the name has to survive even where no row does.
    EXPECT_EQ(std::u16string(got->szName), u"A name longer th") << c.what;  // cut to 16 characters
    ReleaseInterSheetList(got);
  }
  // A name stored longer than its field and a tab setting of another size.
  ASSERT_TRUE(SaveInterSheetList(nullptr, u"Office", kDriver, 0, five));
  const std::u16string longName = u"Stored by someone else, far too long";
  // The size of a REG_SZ value is in bytes and includes the terminator, hence the added unit and
  // the factor of two.
  RegSetValueExW(k, u"InterSheetListName", 0, REG_SZ, reinterpret_cast<const BYTE*>(longName.c_str()),
                 DWORD((longName.size() + 1) * 2));
  // 40 bytes where 36 are expected. The value is ignored as a whole: the first byte loads as 0,
  // neither the 1 stored here nor the 1 that the saved list had.
  BYTE tab[40] = {1};
  RegSetValueExW(k, u"TabSettingData", 0, REG_BINARY, tab, sizeof(tab));
  InterSheetListBlock* got = load();
  EXPECT_EQ(std::u16string(got->szName), u"Stored by someon");
  EXPECT_EQ(got->TabSetting[0], 0);
  InterSheetListBlock* clone = CloneInterSheetList(got);
  ASSERT_NE(clone, nullptr);
  // The clone has row memory of its own, so changing or releasing one block leaves the other
  // intact. Both are released below.
  EXPECT_NE(static_cast<BYTE*>(clone->pRows), static_cast<BYTE*>(got->pRows));
  EXPECT_EQ(std::memcmp(clone->pRows, got->pRows, got->nRows * kInterSheetRowBytes), 0);
  RegCloseKey(k);
  for (InterSheetListBlock* l : {five, three, got, clone}) ReleaseInterSheetList(l);
  // Null has to be accepted, so callers can release a block they never got.
  ReleaseInterSheetList(nullptr);
  // A list number beyond the lists has no key; it reads as empty.
  EXPECT_EQ(OpenInterSheetListKey(nullptr, nullptr, nullptr, u"Office", kDriver, 11), nullptr);
  InterSheetListBlock* none = LoadInterSheetList(nullptr, nullptr, nullptr, u"Office", kDriver, -1);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(DWORD(none->nRows), 0u);
  ReleaseInterSheetList(none);
}

TEST_F(UserKey, PrinterPathOfTheKey) {
  HKEY csr = nullptr;
  // The case CSR|srv1\{guid} takes the last part of its path from the "Printer Driver" value of
  // this key and gives srv1\Floor 3. No key is made for srv2, so that case ends in
  // ERROR_FILE_NOT_FOUND.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                            u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Providers\\Client Side "
                            u"Rendering Print Provider\\Servers\\srv1\\Printers\\{guid}",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &csr, nullptr),
            ERROR_SUCCESS);
  const std::u16string drv = u"Floor 3";
  RegSetValueExW(csr, u"Printer Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(drv.c_str()),
                 DWORD((drv.size() + 1) * 2));
  RegCloseKey(csr);
  // Leading backslashes are dropped, and the prefix is put in front unless the name already starts
  // with it as a whole path part. "pre\Office" therefore stays as it is, while "prefix" becomes
  // "pre\prefix" although its first letters match.
  struct Case {
    const char16_t* name;
    const char16_t* prefix;
    DWORD status;
    const char16_t* path;
  } cases[] = {
      {u"\\\\srv\\Office", nullptr, 0, u"srv\\Office"},
      {u"srv\\Office", nullptr, 0, u"srv\\Office"},
      {u"Office", u"pre", 0, u"pre\\Office"},
      {u"pre\\Office", u"pre", 0, u"pre\\Office"},
      {u"prefix", u"pre", 0, u"pre\\prefix"},
#if !defined(KIT_W)
      {u"CSR|srv1", nullptr, ERROR_INVALID_PARAMETER, nullptr},
      {u"CSR|srv1\\{guid}", nullptr, 0, u"srv1\\Floor 3"},
      {u"CSR|srv2\\{guid}", nullptr, ERROR_FILE_NOT_FOUND, nullptr},
#endif
      {nullptr, nullptr, ERROR_INVALID_PARAMETER, nullptr},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so a path left by the case before cannot pass for this one's result.
    WCHAR out[260] = {};
    EXPECT_EQ(GetUserPrinterKeyPath(c.name, c.prefix, out, nullptr), c.status) << plat::Utf16ToUtf8(c.name ? c.name : u"");
    if (c.path) {
      EXPECT_EQ(std::u16string(out), c.path);
    }
  }
  // The function is not told the size of its output. The tests give it 260 units, and a name of
  // 300 characters has to be refused, not written past the end.
  const std::u16string tooLong(300, u'p');
  WCHAR out[260];
  EXPECT_EQ(GetUserPrinterKeyPath(tooLong.c_str(), nullptr, out, nullptr), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(UserKey, SidTextOfTheToken) {
  HANDLE t = plat::security::CreateUserToken(kUserA);
  ASSERT_NE(t, nullptr);
  DWORD size = 0;
  // The first call only asks for the size, counted in characters with the terminator: 19 for this
  // SID and one more, so 20.
  EXPECT_EQ(GetTokenUserSidText(t, nullptr, &size), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, std::char_traits<char16_t>::length(kUserA) + 1);
  WCHAR small[4];
  // A separate variable, so that the size learned above is still there for the real read.
  DWORD smallSize = 4;
  EXPECT_EQ(GetTokenUserSidText(t, small, &smallSize), DWORD(ERROR_INSUFFICIENT_BUFFER));
  std::u16string text(size, u'\0');
  EXPECT_EQ(GetTokenUserSidText(t, text.data(), &size), DWORD(ERROR_SUCCESS));
  // The string's length includes the terminator, so it is cut at the first null before comparing;
  // as a whole it would be one unit too long.
  EXPECT_EQ(std::u16string(text.c_str()), kUserA);
  EXPECT_EQ(GetTokenUserSidText(t, text.data(), nullptr), DWORD(ERROR_INVALID_PARAMETER));
  CloseHandle(t);
  // The system library's converter, found by its full path.
  PSID sid = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(kUserB, &sid));
  WCHAR scratch[260];
  LPWSTR converted = nullptr;
  ASSERT_TRUE(ConvertSidToText(sid, &converted, scratch));
  // The text is written into the caller's scratch buffer and must not be freed; the SID itself was
  // allocated and goes to LocalFree.
  EXPECT_EQ(converted, scratch);
  EXPECT_EQ(std::u16string(converted), kUserB);
  LocalFree(sid);
}

TEST_F(UserKey, PrinterFactsAndExcelJobControl) {
  HANDLE h = Open(u"Office");
  WCHAR name[260];
  ASSERT_TRUE(ReadPrinterName(h, name, 260));
  EXPECT_EQ(std::u16string(name), u"Office");
  // Four units leave room for three characters and the terminator. A cut name still counts as
  // success.
  WCHAR cut[4];
  ASSERT_TRUE(ReadPrinterName(h, cut, 4));
  EXPECT_EQ(std::u16string(cut), u"Off");
  WCHAR driver[260];
  ASSERT_TRUE(GetPrinterDriverName(h, driver, nullptr));
  EXPECT_EQ(std::u16string(driver), kDriver);
  EXPECT_EQ(std::u16string(GetDriverNameText(h)), kDriver);
  EXPECT_TRUE(HasPrinterAdminAccess(u"Office"));
  EXPECT_FALSE(HasPrinterAdminAccess(u"Nowhere"));
  EXPECT_FALSE(IsPrinterKeyAbsent(h));  // a local printer has its key
  EXPECT_FALSE(IsPrinterKeyAbsent(nullptr));

  // No per-user key yet: the model's default, and a write fails without
  // making the key.
  ModelTable mt{};
  // The default is 1 and the first value written is 0, so a read tells the default from a stored
  // value.
  mt.nExcelJobCtrlDefault = 1;
  ModelTable* saved = g_pModelTable;
  g_pModelTable = &mt;
  const std::u16string userKey = std::u16string(u"Software\\ORVENTA\\") + kDriver + u"\\Office";
  EXPECT_EQ(ReadExcelJobCtrl(h, nullptr), 1);
  EXPECT_FALSE(WriteExcelJobCtrl(h, 0));
  EXPECT_EQ(OpenUnder(HKEY_CURRENT_USER, userKey), nullptr);
  EXPECT_EQ(ReadExcelJobCtrl(h, nullptr), 1);
  // Once the user's settings have a key (the first list saved makes it), the
  // switch is written and read back.
  InterSheetListBlock* list = MakeList(u"Tabs", 1, 3);
  // The list's key lies below the printer's key, so saving any list creates the key that the
  // switch needs.
  ASSERT_TRUE(SaveInterSheetList(nullptr, u"Office", kDriver, 0, list));
  ReleaseInterSheetList(list);
  EXPECT_TRUE(WriteExcelJobCtrl(h, 0));
  EXPECT_EQ(ReadExcelJobCtrl(h, nullptr), 0);
  EXPECT_TRUE(WriteExcelJobCtrl(h, 1));
  EXPECT_EQ(ReadExcelJobCtrl(h, nullptr), 1);
  // mt is local to this test; the global pointer must not outlive it.
  g_pModelTable = saved;
  ClosePrinter(h);
}

// The names a plug-in call keeps (PrinterNamesOfCall) are that call's and
// that handle's: another printer's handle reads its own, a cut buffer gets
// the kept name cut, and once the call ends a changed driver is read again.
TEST_F(UserKey, APrinterCallKeepsItsNamesWhileItRuns) {
  // The second driver has to be registered before the printer can be switched to it further down.
  DRIVER_INFO_3W di{};
  di.cVersion = 3;
  std::u16string other = u"Other Driver", path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
  di.pName = other.data();
  di.pDriverPath = path.data();
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
  PRINTER_INFO_2W lobby{};
  std::u16string lobbyName = u"Lobby", port = u"IP_192.0.2.11";
  lobby.pPrinterName = lobbyName.data();
  lobby.pDriverName = other.data();
  lobby.pPortName = port.data();
  HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&lobby));
  ASSERT_NE(added, nullptr);
  ClosePrinter(added);
  HANDLE h = nullptr, h2 = Open(u"Lobby");
  // Changing the printer's driver needs a handle opened with administrative access, which Open
  // does not ask for.
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Office"), &h, &all));
  // A failed lookup gives "?", which matches none of the expected names.
  auto driverOf = [](HANDLE printer) {
    WCHAR driver[260] = {};
    return GetPrinterDriverName(printer, driver, nullptr) ? std::u16string(driver) : std::u16string(u"?");
  };
  auto nameOf = [](HANDLE printer, DWORD units = 260) {
    WCHAR name[260] = {};
    return ReadPrinterName(printer, name, units) ? std::u16string(name) : std::u16string(u"?");
  };
  {
    PrinterNamesOfCall call(h);
    EXPECT_EQ(nameOf(h), u"Office");
    // The driver has to be read once before it is changed: the scope keeps the first answer, and a
    // first lookup after the change would find the new driver.
    EXPECT_EQ(driverOf(h), kDriver);
    // The scope was made for h, so a lookup through h2 on the same thread must not be answered
    // from it.
    EXPECT_EQ(nameOf(h2), u"Lobby");
    EXPECT_EQ(driverOf(h2), u"Other Driver");
    EXPECT_EQ(nameOf(h, 4), u"Off");
    // The printer's driver changes while the call runs: the call keeps the
    // driver it started with.
    DWORD needed = 0;
    // This call is expected to fail; it only reports how many bytes the record and its strings
    // take.
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterW(h, 2, info.data(), needed, &needed));
    auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
    pi->pDriverName = other.data();
    pi->pDevMode = nullptr;
    ASSERT_TRUE(SetPrinterW(h, 2, info.data(), 0)) << GetLastError();
    EXPECT_EQ(driverOf(h), kDriver);
  }
  // With the scope gone, the same handle is asked afresh and shows the change made while it lived.
  EXPECT_EQ(driverOf(h), u"Other Driver");
  EXPECT_EQ(nameOf(h), u"Office");
  ClosePrinter(h);
  ClosePrinter(h2);
}

TEST_F(UserKey, CompanyNameExport) {
  using Fn = void (*)(LPWSTR, DWORD);
  HMODULE lib = LoadLibraryW(W(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAA_U.DLL").c_str());
  ASSERT_NE(lib, nullptr);
  // The function is found by its plain name because extern "C" keeps that name undecorated in the
  // export table.
  auto get = reinterpret_cast<Fn>(GetProcAddress(lib, "GetCompanyName"));
  ASSERT_NE(get, nullptr);
  WCHAR text[32];
  // Filled with a visible character first, so that a zero in the last unit proves the buffer was
  // cleared to its end and not just terminated after the name.
  std::fill(std::begin(text), std::end(text), u'x');
  get(text, 32);
  EXPECT_EQ(std::u16string(text), u"ORVENTA");
  EXPECT_EQ(text[31], 0);  // the whole buffer is cleared
  WCHAR small[4];
  get(small, 4);
  EXPECT_EQ(std::u16string(small), u"ORV");
  get(nullptr, 4);
  FreeLibrary(lib);
}

TEST_F(UserKey, PerPageMessageSlotsFollowTheModel) {
  // Attaching loads the model table and allocates the slots from it, so the row count can only be
  // compared after this call.
  AttachLibrary(W(std::string(ZEMRA_PACKAGE_DIR) + "/").c_str());
  ASSERT_NE(g_pModelTable, nullptr);
  EXPECT_EQ(g_nPerPageMessageSlotRows, g_pModelTable->nPPSLVEditLines);
  for (PerPageMessageSlot* table : g_pPerPageMessageSlots) {
    ASSERT_NE(table, nullptr);
    for (INT32 r = 0; r < g_nPerPageMessageSlotRows; ++r) {
      EXPECT_NE(table[r].hRow, nullptr);
      EXPECT_NE(table[r].pNumbers, nullptr);
    }
  }
  // Detaching frees the slot tables and must also null their pointers, so nothing keeps a pointer
  // to freed memory.
  DetachLibrary();
  for (PerPageMessageSlot* table : g_pPerPageMessageSlots) EXPECT_EQ(table, nullptr);
}

}  // namespace
