// The rendering side reads the tab and insert-sheet lists that the settings
// model stores for the user: rows marked as not in use are left out, damaged
// counts read as an empty list, and the page search follows the page lists.
#include "inter_sheet_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "plat/kernel.h"
#include "base/vendor_name.h"
#include "files/credential_store.h"
#include "injection.h"
#include "page_setup.h"
#include "core/text.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "render_pdev.h"
#include "render_state.h"
#include "settings/user_key.h"
#include "store/temp_store.h"

namespace {

constexpr char16_t kPrinter[] = u"Office";
constexpr char16_t kDriver[] = u"ORVENTA Sample PS";

// Builds one stored row: page list at byte 0, tab flag at 82, tab text at 86 and the not-in-use
// word at 570. The strings are copied without their terminators, which the zero fill supplies.
std::vector<BYTE> Row(const char16_t* pages, bool tab = false, const char16_t* text = u"", WORD unused = 0) {
  std::vector<BYTE> row(kInterSheetRowBytes, 0);
  std::memcpy(row.data(), pages, std::char_traits<char16_t>::length(pages) * 2);
  const INT32 flag = tab ? 1 : 0;
  std::memcpy(row.data() + 82, &flag, 4);
  std::memcpy(row.data() + 86, text, std::char_traits<char16_t>::length(text) * 2);
  std::memcpy(row.data() + 570, &unused, 2);
  return row;
}

// Stores a list as the settings model does (under the built-in maker name).
void Save(int list, const char16_t* name, const std::vector<std::vector<BYTE>>& rows, BYTE tabByte = 0) {
  // The vendor name is global and part of the key path, so a name set earlier would send the list
  // elsewhere.
  ResetVendorName();
  InterSheetListBlock block{};
  lstrcpynW(block.szName, name, int(kInterSheetNameUnits));
  // The rows must lie back to back in one buffer, and it has to live until the save below because
  // the block only points to it.
  std::vector<BYTE> all;
  for (const auto& r : rows) all.insert(all.end(), r.begin(), r.end());
  block.nRows = DWORD(rows.size());
  block.pRows = all.empty() ? nullptr : all.data();
  std::memset(block.TabSetting, tabByte, sizeof block.TabSetting);
  ASSERT_TRUE(SaveInterSheetList(nullptr, kPrinter, kDriver, list, &block));
}

// Reads the row count at byte 34 by copying, as that offset is not aligned for a DWORD.
DWORD Count(const BYTE* list) {
  DWORD n = 0;
  std::memcpy(&n, list + 34, 4);
  return n;
}

// The readers return LocalAlloc'd memory, so the default delete would be the wrong way to free it.
struct ListFree {
  void operator()(BYTE* p) const { LocalFree(p); }
};
using List = std::unique_ptr<BYTE, ListFree>;

TEST(InterSheetList, ReadsWhatTheSettingsStore) {
  plat::testing::TempStore store;
  // The third row is marked as not in use, so the later ones move up by one: "2-3-4" is read back
  // as index 2 and "12" as index 3.
  Save(3, u"Chapters",
       {Row(u"1,3-5"), Row(u"9", true, u"Part II"), Row(u"6", false, u"", 1), Row(u"2-3-4"), Row(u"12")}, 7);
  List list(render::ReadInterSheetList(nullptr, kDriver, kPrinter, 3));
  ASSERT_TRUE(list);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(list.get())), u"Chapters");
  EXPECT_EQ(Count(list.get()), 4u);  // the row marked at byte 570 is left out
  // The tab settings fill bytes 46 to 81; checking the first and the last shows that the whole
  // area was carried over.
  EXPECT_EQ(list.get()[46], 7);
  EXPECT_EQ(list.get()[46 + 35], 7);
  EXPECT_TRUE(render::HasInterSheetTabText(list.get()));

  // Both start and index count the rows that were kept, not those that were stored.
  struct Case {
    DWORD start, page;
    bool found;
    DWORD index;
  } cases[] = {
      {0, 1, true, 0}, {0, 4, true, 0},  {0, 5, true, 0},   {0, 9, true, 1},
      {1, 4, false, 0},  // the next row's item "2-3-4" ends the search
      {0, 2, false, 0}, {3, 12, true, 3}, {4, 12, false, 0}, {0, 6, false, 0},
  };
  for (const Case& c : cases) {
    // No case expects 99, so a search that reports success without setting the index is noticed.
    DWORD index = 99;
    // Page 9 from row 0 passes "1,3-5" and matches row 1. Page 2 misses both rows and then meets
    // "2-3-4", which ends the search although the item begins with 2. Page 12 is found only by
    // starting at row 3, behind that item, and a start of 4 equals the count, so no row is looked
    // at.
    EXPECT_EQ(render::FindInterSheetPageEntry(list.get(), c.start, c.page, &index), c.found)
        << "page " << c.page << " from " << c.start;
    if (c.found) {
      EXPECT_EQ(index, c.index) << "page " << c.page;
    }
  }

  // A tab flag without text, or text without the flag, is no tab text.
  Save(4, u"Tabs", {Row(u"1", true, u""), Row(u"2", false, u"loose")});
  List tabs(render::ReadInterSheetList(nullptr, kDriver, kPrinter, 4));
  ASSERT_TRUE(tabs);
  // Each of the two rows meets just one of the two conditions, and they do not add up across rows.
  EXPECT_FALSE(render::HasInterSheetTabText(tabs.get()));
}

TEST(InterSheetList, MissingAndDamagedListsReadEmpty) {
  plat::testing::TempStore store;
  List none(render::ReadInterSheetList(nullptr, kDriver, kPrinter, 5));
  // A list that was never stored still gives an allocated block, so callers can tell it from a
  // lack of memory.
  ASSERT_TRUE(none);
  EXPECT_EQ(Count(none.get()), 0u);
  EXPECT_EQ(none.get()[0], 0);
  DWORD index = 0;
  EXPECT_FALSE(render::FindInterSheetPageEntry(none.get(), 0, 1, &index));
  // 0 and 11 lie just outside the valid range of 1 to 10; no key is opened or created for them.
  for (int bad : {0, 11, -1}) EXPECT_EQ(render::OpenInterSheetListKey(nullptr, kDriver, kPrinter, bad), nullptr);

  Save(2, u"Two", {Row(u"1"), Row(u"2")});
  // The key stays open so that single values of the list saved above can be overwritten behind the
  // settings model's back.
  HKEY key = render::OpenInterSheetListKey(nullptr, kDriver, kPrinter, 2);
  ASSERT_NE(key, nullptr);
  // A count of 100000 is over the limit of 256 and gives no rows at all, not the first 256. A
  // count of 5 with two stored rows stops at the missing third and keeps 2. A count of 1 hides the
  // second row.
  struct Case {
    const char* name;
    DWORD count;
    DWORD rows;
  } cases[] = {{"count past the bound", 100000, 0}, {"count past the stored rows", 5, 2}, {"fewer rows", 1, 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(RegSetValueExW(key, u"ISPageListNum", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.count), 4),
              ERROR_SUCCESS);
    List list(render::ReadInterSheetList(nullptr, kDriver, kPrinter, 2));
    ASSERT_TRUE(list) << c.name;
    EXPECT_EQ(Count(list.get()), c.rows) << c.name;
  }
  // A row of another size ends the list there.
  const DWORD two = 2;
  // The last case left the count at 1; it goes back to 2 so that only the row's size can shorten
  // the list.
  ASSERT_EQ(RegSetValueExW(key, u"ISPageListNum", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4),
            ERROR_SUCCESS);
  const BYTE shortRow[10] = {};
  // The first row now has 10 bytes instead of 574. The second is still intact, yet the expected
  // count is 0, because reading stops at the bad row and does not skip it.
  ASSERT_EQ(RegSetValueExW(key, u"ISPageListData1", 0, REG_BINARY, shortRow, sizeof shortRow), ERROR_SUCCESS);
  List cut(render::ReadInterSheetList(nullptr, kDriver, kPrinter, 2));
  ASSERT_TRUE(cut);
  EXPECT_EQ(Count(cut.get()), 0u);
  RegCloseKey(key);
}

// The lists live under the maker name the model data gives (read at
// attach), not under a built-in one.
TEST(InterSheetList, ListsUnderTheModelsMakerName) {
  plat::testing::TempStore store;
  Save(6, u"Sample", {Row(u"1"), Row(u"2")});  // under the built-in name
  // The key path is put together anew at each open, so from here on list 6 means a different key,
  // which is still empty.
  SetVendorName(u"OTHERMAKER");
  List other(render::ReadInterSheetList(nullptr, kDriver, kPrinter, 6));
  ASSERT_TRUE(other);
  EXPECT_EQ(Count(other.get()), 0u);
  InterSheetListBlock block{};
  std::vector<BYTE> row = Row(u"3");
  block.nRows = 1;
  block.pRows = row.data();
  // Called directly because Save would first reset the vendor name and write to the built-in
  // maker's key.
  ASSERT_TRUE(SaveInterSheetList(nullptr, kPrinter, kDriver, 6, &block));
  List mine(render::ReadInterSheetList(nullptr, kDriver, kPrinter, 6));
  ASSERT_TRUE(mine);
  EXPECT_EQ(Count(mine.get()), 1u);
  // Puts the global name back for later tests, and lets the check below show that the one-row save
  // did not overwrite the first maker's two rows.
  ResetVendorName();
  List sample(render::ReadInterSheetList(nullptr, kDriver, kPrinter, 6));
  EXPECT_EQ(Count(sample.get()), 2u);
}

// The server part of the key: none for this computer (or a job without one),
// in front of the printer for another.
TEST(InterSheetList, ServerInTheKey) {
  plat::testing::TempStore store;
  WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(computer, &n));
  // Built with leading backslashes, so the test also shows that they are dropped before the name
  // is compared with this computer's.
  const std::u16string local = u"\\\\" + std::u16string(computer);
  WCHAR out[MAX_PATH];
  ASSERT_EQ(render::BuildPrinterKeyName(kPrinter, local.c_str(), out, MAX_PATH), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(std::u16string(out), kPrinter);
  ASSERT_EQ(render::BuildPrinterKeyName(kPrinter, u"\\\\far", out, MAX_PATH), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(std::u16string(out), u"far\\Office");
  // "Office" and its terminator take 7 characters and only 3 are offered; the name is refused, not
  // cut short.
  EXPECT_EQ(render::BuildPrinterKeyName(kPrinter, nullptr, out, 3), DWORD(ERROR_INSUFFICIENT_BUFFER));

  Save(1, u"Local", {Row(u"1")});
  // No job can be read through a null printer handle, so the server stays empty and the key is the
  // one Save used with a null server.
  List viaJob(render::ReadInterSheetListForJob(nullptr, 7, kPrinter, kDriver, 1));
  ASSERT_TRUE(viaJob);
  EXPECT_EQ(Count(viaJob.get()), 1u);
  // The server puts "far\Office" in the key, a different place from the plain "Office" that holds
  // the row.
  List far(render::ReadInterSheetList(u"far", kDriver, kPrinter, 1));
  ASSERT_TRUE(far);
  EXPECT_EQ(Count(far.get()), 0u);
}

// Pages are journalled (the device keeps what the plug-in draws at page end)
// when the job's per-page list gives a page a tab text, on NT 6 and later.
// A printer of the sample driver, known to the spooler's registry.
HANDLE AddOfficePrinter() {
  plat::settings::SetAdministrator(true);
  DRIVER_INFO_3W di{};
  di.cVersion = 3;
  // The structures take pointers to writable strings, so the constants are copied into locals that
  // outlive the calls.
  std::u16string driver = kDriver, path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
  di.pName = driver.data();
  di.pDriverPath = path.data();
  EXPECT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
  PRINTER_INFO_2W pi{};
  std::u16string printer = kPrinter, port = u"FILE:";
  pi.pPrinterName = printer.data();
  // This has to match the driver name given to Save: the job's list is looked up by the driver
  // name the spooler reports for the printer.
  pi.pDriverName = driver.data();
  pi.pPortName = port.data();
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  const std::u16string key = std::u16string(u"System\\CurrentControlSet\\Control\\Print\\Printers\\") + kPrinter;
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  // The handle is returned open, and the caller closes it.
  return h;
}

TEST(InterSheetList, TabTextsKeepPagesJournalled) {
  plat::testing::TempStore store;
  HANDLE h = AddOfficePrinter();
  ASSERT_NE(h, nullptr);
  Save(2, u"Tabs", {Row(u"1"), Row(u"3", true, u"Chapter 2")});
  Save(3, u"Plain", {Row(u"1"), Row(u"3")});

  // Each of the last three cases changes one condition of the first, so each condition is shown to
  // be needed on its own.
  struct Case {
    const char* name;
    BYTE usePerPage;
    INT16 list;
    DWORD osMajor;
    bool journalled;
  } cases[] = {
      {"tab text", 1, 2, 10, true},
      {"list without tab text", 1, 3, 10, false},
      {"per-page list not used", 0, 2, 10, false},
      {"before NT 6", 1, 2, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The major version 5 case runs as 5.1, the others as 10.0.
    plat::settings::SetOsVersion(c.osMajor, c.osMajor == 5 ? 1 : 0, 0);
    // The vector is zero-filled, so each setting not assigned below is 0.
    std::vector<BYTE> settings(kOemDevSize);
    auto* s = reinterpret_cast<OEMDEV*>(settings.data());
    oemdev::SetHeader(s, kOemDevFrame);
    s->nResoH = s->nResoV = 600;
    s->CoverMFP.bUsePerPageSet = c.usePerPage;
    s->CoverMFP.nPerPageList = c.list;
    DEVMODEW pub{};
    pub.dmSize = sizeof pub;
    pub.dmOrientation = 1;
    DEVOBJ dev{};
    dev.dwSize = sizeof dev;
    dev.hPrinter = h;
    dev.pPublicDM = &pub;
    dev.pOEMDM = s;
    GDIINFO gdi{};
    gdi.szlPhysSize = {4960, 7016};
    DEVINFO info{};
    // The flag is set beforehand because ConstructOemPdev is expected to clear it for a journalled
    // page and to leave it alone otherwise.
    info.flGraphicsCaps = GCAPS_DONTJOURNAL;
    dev.pdevOEM = ConstructOemPdev(&dev, &gdi, &info, nullptr, new OemPdev);
    EXPECT_EQ((info.flGraphicsCaps & GCAPS_DONTJOURNAL) == 0, c.journalled);
    // Must come before the turn ends, as the device still points to settings and structures local
    // to the loop body.
    DisableOemPdev(&dev);
  }
  ClosePrinter(h);
}

// Stands in for the host's driver interface and collects what the plug-in writes. It lives on the
// stack, so the reference counts are fixed numbers and Release deletes nothing.
struct Recorder final : IPrintOemDriverPS {
  std::string text;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID, PCSTR, PVOID, DWORD, PDWORD, PDWORD) override { return E_NOTIMPL; }
  // Reports every byte as written, so no write looks short or refused. The length is passed to
  // append because the data need not end in a zero.
  HRESULT STDMETHODCALLTYPE DrvWriteSPBuf(PDEVOBJ, PVOID b, DWORD n, DWORD* w) override {
    text.append(static_cast<const char*>(b), n);
    *w = n;
    return S_OK;
  }
};

// At the start of the stream the job's list is read into the device state:
// its tab paper's length then places the tab matrix.
TEST(InterSheetList, JobListAtStreamStart) {
  plat::testing::TempStore store;
  HANDLE h = AddOfficePrinter();
  ASSERT_NE(h, nullptr);
  const INT32 tabLength = 2970;  // tenths of a millimetre: 841 points
  std::vector<BYTE> tab(kTabSettingBytes, 0);
  // The length sits at byte 8 of the tab settings, which is byte 54 of the whole block. 297 mm /
  // 25.4 * 72 is 841.89, and the expected matrix holds 841, so the fraction is dropped.
  std::memcpy(tab.data() + 8, &tabLength, 4);
  {
    ResetVendorName();
    // Filled by hand because Save can only set all the tab setting bytes to one value.
    InterSheetListBlock block{};
    lstrcpynW(block.szName, u"Tabs", int(kInterSheetNameUnits));
    std::vector<BYTE> row = Row(u"2", true, u"Part I");
    block.nRows = 1;
    block.pRows = row.data();
    std::memcpy(block.TabSetting, tab.data(), kTabSettingBytes);
    ASSERT_TRUE(SaveInterSheetList(nullptr, kPrinter, kDriver, 4, &block));
  }
  // The two expected matrices differ only in the last number: 841 from the stored tab length, 0
  // from the zeroed settings of an empty list.
  struct Case {
    const char* name;
    INT16 list;
    const char* tabMatrix;
  } cases[] = {{"the job's list", 4, "/tabsetup [ 72 600 V 0 0 -72 600 V 0 841 ] def\n"},
               {"a list never stored", 5, "/tabsetup [ 72 600 V 0 0 -72 600 V 0 0 ] def\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> settings(kOemDevSize);
    auto* s = reinterpret_cast<OEMDEV*>(settings.data());
    oemdev::SetHeader(s, kOemDevFrame);
    s->nResoH = s->nResoV = 600;
    s->nOrientation = 1;
    // Both fields are needed: this one turns the per-page list on, the next one gives its number.
    s->CoverMFP.bUsePerPageSet = 1;
    s->CoverMFP.nPerPageList = c.list;
    DEVMODEW pub{};
    pub.dmSize = sizeof pub;
    pub.dmOrientation = 1;
    DEVOBJ dev{};
    dev.dwSize = sizeof dev;
    dev.hPrinter = h;
    dev.pPublicDM = &pub;
    dev.pOEMDM = s;
    GDIINFO gdi{};
    gdi.szlPhysSize = {4960, 7016};
    DEVINFO info{};
    dev.pdevOEM = ConstructOemPdev(&dev, &gdi, &info, nullptr, new OemPdev);
    Recorder r;
    DoPsInjection(&dev, PSINJECT_BEGINSTREAM, nullptr, 0, &r);
    OemPdev* p = PdevOf(&dev);
    // Holds for the list never stored as well, since reading it gives an empty block and not null.
    ASSERT_NE(p->pInterSheetList, nullptr);
    // Drops what the start of the stream wrote, so that the comparison sees the matrix alone.
    r.text.clear();
    PsOut out(&dev, &r);
    EmitMatrix(out, &dev, SetupMatrix::kTab);
    EXPECT_EQ(r.text, c.tabMatrix);
    DisableOemPdev(&dev);
  }
  ClosePrinter(h);
}

// At the start of the stream the job takes what the user last stored for
// the printer (output method, box, credentials) and a driver job id made of
// the machine's adapter address and the time.
TEST(InterSheetList, StreamStartTakesStoredCredentialsAndAJobId) {
  plat::testing::TempStore store;
  HANDLE h = AddOfficePrinter();
  ASSERT_NE(h, nullptr);
  ResetVendorName();
  // The process id in the name keeps test runs at the same time from sharing the directory.
  const std::string net =
      (std::filesystem::temp_directory_path() / ("zemra-render-net-" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(net + "/eth0");
  std::ofstream(net + "/eth0/address") << "02:42:ac:11:00:02\n";
  // Has to be set before the stream starts, because the job id is made at that point.
  setenv("ZEMRA_NET_CLASS_DIR", net.c_str(), 1);
  {
    // A separate settings buffer that is gone after this block, so the values can reach the job
    // only through the credential store.
    std::vector<BYTE> stored(kOemDevSize);
    auto* s = reinterpret_cast<OEMDEV*>(stored.data());
    oemdev::SetHeader(s, kOemDevFrame);
    stored[credential_offsets::kOutputMethod] = 7;
    // The byte counts include the terminator: "42" is 3 units or 6 bytes, "minutes" is 8 units or
    // 16 bytes.
    std::memcpy(stored.data() + credential_offsets::kBoxNumber, u"42", 6);
    std::memcpy(stored.data() + credential_offsets::kBoxFileName, u"minutes", 16);
    ASSERT_TRUE(SaveUserCredentials(h, g_szVendorName, s));
  }
  // Starts out zeroed, so the method, box number and file name checked below can only have come
  // from the store.
  std::vector<BYTE> settings(kOemDevSize);
  auto* s = reinterpret_cast<OEMDEV*>(settings.data());
  oemdev::SetHeader(s, kOemDevFrame);
  s->nResoH = s->nResoV = 600;
  DEVMODEW pub{};
  pub.dmSize = sizeof pub;
  pub.dmOrientation = 1;
  DEVOBJ dev{};
  dev.dwSize = sizeof dev;
  dev.hPrinter = h;
  dev.pPublicDM = &pub;
  dev.pOEMDM = s;
  GDIINFO gdi{};
  gdi.szlPhysSize = {4960, 7016};
  DEVINFO info{};
  dev.pdevOEM = ConstructOemPdev(&dev, &gdi, &info, nullptr, new OemPdev);
  Recorder r;
  DoPsInjection(&dev, PSINJECT_BEGINSTREAM, nullptr, 0, &r);
  EXPECT_EQ(s->nOutputMethod, 7);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(settings.data() + credential_offsets::kBoxNumber)), u"42");
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(settings.data() + credential_offsets::kBoxFileName)),
            u"minutes");
  const std::string id = PdevOf(&dev)->szDriverJobId;
  // The id is 12 digits of adapter address, with the colons removed and the letters in upper case,
  // and 14 more characters. Those depend on the time, so only their number and their being
  // upper-case hex digits are checked.
  EXPECT_EQ(id.size(), 26u) << id;
  EXPECT_EQ(id.compare(0, 12, "0242AC110002"), 0) << id;
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
  DisableOemPdev(&dev);
  ClosePrinter(h);
  // The variable applies to the whole process and would leave later tests pointing at a removed
  // directory.
  unsetenv("ZEMRA_NET_CLASS_DIR");
  std::error_code ec;
  // With the error code overload a failed removal does not throw and so cannot fail the test.
  std::filesystem::remove_all(net, ec);
}

}  // namespace
