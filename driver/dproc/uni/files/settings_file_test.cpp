// Settings files through the exports, judged by an independent INI reader
// (Python's configparser) and by what the printer stores.
#include "files/settings_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/text.h"
#include "dproc.h"
#include "files/cipher.h"
#include "files/credential_store.h"
#include "files/mytab_files.h"
#include "files/settings_exports.h"
#include "model/default_settings.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "settings/colour_profile_lists.h"
#include "settings/user_key.h"
#include "settings/watermark_lists.h"
#include "store/temp_store.h"
#include "testsupport.h"

namespace {

using modeltest::TempDir;
using Ini = std::map<std::string, std::map<std::string, std::string>>;

// The Win32 structures below take LPWSTR, so uses of this constant cast the const away. The same
// name serves as driver name, as printer driver of "Office" and as part of the user's registry
// path, and these must agree for the stored settings to be found.
constexpr char16_t kDriver[] = u"ORVENTA Sample Color PS";

std::u16string W(const std::string& s) { return plat::Utf8ToUtf16(s); }

// Binary mode keeps CRLF, the byte order mark and stray bytes as they are on disk. The tests
// search for "\r\n" and compare whole files, so a translating read would change their results.
std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
// The temporary stream is closed at the end of the statement, so the text is on disk before the
// next call opens the file. An existing file is truncated first.
void WriteText(const std::filesystem::path& p, const std::string& t) { std::ofstream(p, std::ios::binary) << t; }

// The file as the independent reader sees it; fails the test when it refuses.
Ini ReadWithConfigparser(const std::filesystem::path& file, const TempDir& dir) {
  // The reader's output lands in the test's own folder as ini.out. A test that lists that folder
  // must not call this helper before the listing.
  const auto out = dir.path() / "ini.out";
  const std::string cmd = "python3 '" + std::string(ZEMRA_TESTDATA_DIR) + "/read_ini.py' '" + file.string() + "' > '" +
                          out.string() + "'";
  // EXPECT is used because an ASSERT cannot return from a function with a result. After a failure
  // the parsing goes on with whatever output there is, so later mismatches can follow from this
  // one.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  Ini ini;
  std::string all = ReadText(out);
  size_t at = 0;
  // Records end in 0x1E and their three parts are split by 0x1F, so a value may itself hold line
  // breaks, quotes or "=". For "OEMDEV<1F>nCopies<1F>3" a is 6 and b is 14: the section is the
  // first 6 characters, the key the 7 from position 7, the value all from position 15. A last
  // record without 0x1E is taken up to the end of the text.
  while (at < all.size()) {
    size_t end = all.find('\x1e', at);
    std::string rec = all.substr(at, end - at);
    at = end == std::string::npos ? all.size() : end + 1;
    size_t a = rec.find('\x1f'), b = rec.find('\x1f', a + 1);
    ini[rec.substr(0, a)][rec.substr(a + 1, b - a - 1)] = rec.substr(b + 1);
  }
  return ini;
}

// Replaces the first line "key=..." after "[section]" (or adds it to the section).
std::string SetKey(std::string text, const std::string& section, const std::string& key, const std::string& value) {
  // The section must be in the text and its header must end in CRLF. The value is put in as given,
  // so a caller that wants a quoted string passes the quotes too.
  size_t s = text.find("[" + section + "]\r\n");
  EXPECT_NE(s, std::string::npos) << section;
  // The search starts at the header, whose own line end precedes the first key, so that key is
  // found as well. Comparing k with the start of the next section keeps a key of the same name
  // further down from being edited instead.
  size_t k = text.find("\r\n" + key + "=", s);
  size_t next = text.find("\r\n[", s + 1);
  if (k != std::string::npos && (next == std::string::npos || k < next)) {
    // k points at the line end before the key, so k + 2 is the key's first character. The search
    // for the end of the line starts there, or it would find the line end in front of the key. The
    // old line end stays in the text that follows.
    size_t e = text.find("\r\n", k + 2);
    return text.substr(0, k + 2) + key + "=" + value + text.substr(e);
  }
  // A key the section lacks becomes its first line, directly under the header. When several
  // missing keys are added one after another, the last one added stands on top.
  size_t e = text.find("\r\n", s) + 2;
  return text.substr(0, e) + key + "=" + value + "\r\n" + text.substr(e);
}

// Each test gets its own store and folder, and SetUp fills the store with one driver, the printer
// "Office", its default DEVMODE, its device options and a driver password. The tests then change a
// file or the store, call an export and read the store back through the helpers below. A change to
// a value set here also changes what several tests expect.
class SettingsFile : public ::testing::Test {
 protected:
  // The order matters: the library is attached and the driver added before the printer that names
  // the driver, and the printer exists before its DEVMODE and data are set. A failed ASSERT here
  // keeps the test body from running.
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    AttachLibrary(W(std::string(ZEMRA_PACKAGE_DIR) + "/").c_str());
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = const_cast<LPWSTR>(kDriver);
    std::u16string path = W(ZEMRA_PACKAGE_DIR);
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    // The name and port are local strings because the structure wants writable pointers; they have
    // to live until AddPrinterW returns. The handle is closed at once, since the settings below
    // are written through a handle opened with full access.
    PRINTER_INFO_2W pi{};
    std::u16string name = u"Office", port = u"IP_192.0.2.10";
    pi.pPrinterName = name.data();
    pi.pDriverName = const_cast<LPWSTR>(kDriver);
    pi.pPortName = port.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    // The printer's default DEVMODE: the model defaults with a few values
    // that show where they go.
    std::vector<BYTE> dm(sizeof(DEVMODEW) + kOemDevSize);
    // The buffer is the public DEVMODEW followed directly by the driver's private record. dmSize
    // tells where the private part begins and dmDriverExtra how long it is, so both must match the
    // layout of the vector.
    auto* pub = reinterpret_cast<DEVMODEW*>(dm.data());
    pub->dmSize = sizeof(DEVMODEW);
    pub->dmDriverExtra = WORD(kOemDevSize);
    pub->dmSpecVersion = 0x401;
    auto* s = reinterpret_cast<OEMDEV*>(dm.data() + sizeof(DEVMODEW));
    std::memcpy(s, &g_DefaultDocSettings, kOemDevSize);
    s->nCopies = 3;
    std::strcpy(s->WmkInfo.szKey, "Draft\"1");
    // The title collects the characters an INI value has trouble with: a line break, quotes, a
    // backslash and a letter outside ASCII. The export test expects all of them back. sizeof
    // includes the closing zero, so the copied title is terminated.
    const char16_t title[] = u"Line\nbreak \"quoted\" C:\\path \u00e9";
    std::memcpy(s->WmkInfo.szWmkStr, title, sizeof title);
    s->nFormListPos = -1;
    s->bOverlay = 0;
    s->nOverlay_Switch_op = 0;
    s->wWmkListPos = 0;
    s->bPPTRmvWhiteBkg = 0;
    s->dwApplyAndClose = 0;
    // The checksum is computed from the record's contents, so it comes after the last assignment.
    // A field set below this line would leave a record whose checksum no longer matches.
    s->dwChecksum = ComputeSettingsChecksum(s);
    HANDLE a = OpenAdmin();
    // Level 8 carries just a DEVMODE pointer and sets the printer's default for all users. That
    // needs administer access, hence the handle from OpenAdmin.
    PRINTER_INFO_8W p8{pub};
    ASSERT_TRUE(SetPrinterW(a, 8, reinterpret_cast<LPBYTE>(&p8), 0));
    // The area starts from the built-in one, so fields not named here keep usable values. With
    // nDevOptions at 2, the export test expects OptionCount 2. The address is copied as 22 bytes:
    // ten UTF-16 characters and their zero.
    DevOptionArea opt = BuiltinDevOptionArea();
    opt.nDevOptions = 2;
    opt.DevOptionSel[0] = 4;
    opt.DevOptionSel[1] = 1;
    opt.Trays[0].nPaperSize = 11;
    std::memcpy(opt.IPAddress, u"192.0.2.77", 22);
    ASSERT_EQ(SetPrinterDataW(a, u"DevOption", REG_BINARY, reinterpret_cast<BYTE*>(&opt), sizeof opt), DWORD(ERROR_SUCCESS));
    // Three data bytes at the front and the number 3 in byte 74. The export test expects exactly
    // "DEAD01", so the zeros that fill the rest of the buffer must not appear in the file.
    BYTE pass[kDriverPassBytes] = {0xDE, 0xAD, 0x01};
    pass[74] = 3;
    ASSERT_EQ(SetPrinterDataW(a, u"PivotraDrvUserPass", REG_BINARY, pass, sizeof pass), DWORD(ERROR_SUCCESS));
    ClosePrinter(a);
  }
  // The administrator switch is shared by the whole process. Setting it back here keeps a test
  // that turned it off from affecting the one that runs next.
  void TearDown() override {
    DetachLibrary();
    plat::settings::SetAdministrator(true);
  }

  // Returns an open handle that the caller must close, or null after a recorded failure. Full
  // access is asked for, so a test that switches administrator rights off has to switch them on
  // again before it uses this or the helpers built on it.
  static HANDLE OpenAdmin() {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Office"), &h, &pd));
    return h;
  }
  // The OEMDEV of the DEVMODE that DocumentPropertiesW answers (the user's).
  static std::vector<BYTE> CurrentOemDev() {
    HANDLE h = OpenAdmin();
    LONG n = DocumentPropertiesW(nullptr, h, u"Office", nullptr, nullptr, 0);
    std::vector<BYTE> dm(size_t(n > 0 ? n : 0));
    EXPECT_EQ(DocumentPropertiesW(nullptr, h, u"Office", reinterpret_cast<DEVMODEW*>(dm.data()), nullptr, DM_OUT_BUFFER), IDOK);
    ClosePrinter(h);
    OEMDEV* s = FindOEMDevPtr(reinterpret_cast<DEVMODEW*>(dm.data()));
    if (!s) return {};
    const BYTE* p = reinterpret_cast<const BYTE*>(s);
    return std::vector<BYTE>(p, p + kOemDevSize);
  }
  // Asks for the size first and then for the bytes. A value that is missing leaves the size at 0
  // and comes back as an empty vector, which the tests use to see that nothing was stored. A
  // missing value and one stored empty look the same here.
  static std::vector<BYTE> PrinterData(const char16_t* name) {
    HANDLE h = OpenAdmin();
    DWORD type = 0, size = 0;
    GetPrinterDataW(h, name, &type, nullptr, 0, &size);
    std::vector<BYTE> v(size);
    if (size) GetPrinterDataW(h, name, &type, v.data(), size, &size);
    ClosePrinter(h);
    return v;
  }
  // Stores inter-sheet list i (1 to 10) of the user: its name and rows
  // whose page numbers are "<name>-1", "<name>-2" ...
  static void StoreList(int i, const std::u16string& name, int rows) {
    auto* list = static_cast<InterSheetListBlock*>(GlobalAlloc(GPTR, sizeof(InterSheetListBlock)));
    std::memcpy(static_cast<void*>(list->szName), name.c_str(), name.size() * 2);
    list->nRows = DWORD(rows);
    list->pRows = rows ? static_cast<BYTE*>(GlobalAlloc(GPTR, size_t(rows) * kInterSheetPageBytes)) : nullptr;
    for (int j = 0; j < rows; ++j) {
      const std::u16string page = name + u"-" + char16_t(u'1' + j);
      std::memcpy(list->pRows + size_t(j) * kInterSheetPageBytes, page.c_str(), page.size() * 2);
    }
    ASSERT_TRUE(SaveInterSheetList(nullptr, u"Office", kDriver, i, list));
    ReleaseInterSheetList(list);
  }
  // The user's ten inter-sheet lists, each as "name: page, page ...".
  static std::vector<std::u16string> StoredLists() {
    std::vector<std::u16string> out;
    for (int i = 1; i <= kInterSheetLists; ++i) {
      InterSheetListBlock* list = LoadInterSheetList(nullptr, nullptr, nullptr, u"Office", kDriver, i);
      std::u16string d = u"<none>";
      if (list) {
        // One unit longer than the stored name and zeroed, so a name that fills its field
        // completely still ends in a zero here.
        WCHAR name[kInterSheetNameUnits + 1] = {};
        std::memcpy(name, static_cast<const void*>(list->szName), sizeof list->szName);
        d = std::u16string(name) + u":";
        for (DWORD j = 0; list->pRows && j < list->nRows; ++j)
          d += u" " + std::u16string(reinterpret_cast<const char16_t*>(list->pRows + j * kInterSheetPageBytes));
        ReleaseInterSheetList(list);
      }
      out.push_back(d);
    }
    return out;
  }
  // Everything an import may change.
  struct Stored {
    std::vector<BYTE> oemdev, devOption, customPaper, pass;
    std::vector<std::u16string> lists;
    bool operator==(const Stored&) const = default;
  };
  // The values are given by position and must follow the member order of Stored. Four of the five
  // members would swap without a compile error, as they have the same type.
  static Stored Snapshot() {
    return {CurrentOemDev(), PrinterData(u"DevOption"), PrinterData(u"CustomPaperData"), PrinterData(u"PivotraDrvUserPass"),
            StoredLists()};
  }
  // Export and Import return the library's result code, 0 for success. The codes met in these
  // tests are 1 for an unknown printer, 7 for a file that cannot be read, 8 for one that cannot be
  // written, 10, 11 and 13 for another model, language or version, and 14 for personal values past
  // their limits.
  DWORD Export(const std::filesystem::path& p) { return SPRINST_SettingExport("Office", p.string().c_str()); }
  DWORD Import(const std::filesystem::path& p) { return SPRINST_SettingImport("Office", p.string().c_str()); }

  // Both members are built before SetUp runs and destroyed after TearDown, so the store and the
  // folder are there for as long as the library is attached to them.
  plat::testing::TempStore store_;
  TempDir dir_;
};

TEST_F(SettingsFile, ExportReadsBackInAnIndependentParser) {
  const auto file = dir_.path() / "out.ini";
  ASSERT_EQ(Export(file), 0u);
  Ini ini = ReadWithConfigparser(file, dir_);
  const char* sections[] = {"DriverInfo", "EasySetName", "OEMDEV", "ExcelJobCtrl", "InterSheet1", "Watermark_Private",
                            "Watermark_Public", "Watermark_Order", "DeviceOption", "SourceTraySetting",
                            "AcquistionSetting", "InitialSetting", "Cordalis", "CustomPaper"};
  // This check comes before the lookups below, because operator[] on the map creates a missing
  // section and would make count answer 1 for it.
  for (const char* s : sections) EXPECT_TRUE(ini.count(s)) << s;
  EXPECT_EQ(ini["DriverInfo"]["model"], "ORVENTA Sample Color PS");
  EXPECT_EQ(ini["DriverInfo"]["versionnum"], "1");
  EXPECT_EQ(ini["DriverInfo"]["version"], "1.2.6");
  EXPECT_EQ(ini["EasySetName"]["name"], "DD-SETTING");
  EXPECT_EQ(ini["OEMDEV"]["nCopies"], "3");
  EXPECT_EQ(ini["OEMDEV"]["WmkInfo.szKey"], "Draft\"1");
  // The comparison is with the text after its escapes are resolved: a real line break, plain
  // quotes and a single backslash. The last letter is given as its two UTF-8 bytes, since the file
  // is UTF-8 while the printer stores UTF-16.
  EXPECT_EQ(ini["OEMDEV"]["WmkInfo.szWmkStr"], "Line\nbreak \"quoted\" C:\\path \xc3\xa9");
  EXPECT_EQ(ini["OEMDEV"].count("bPassthruOff"), 0u);  // preset bodies only
  EXPECT_EQ(ini["OEMDEV"].count("nOutputMethod"), 1u);
  EXPECT_EQ(ini["DeviceOption"]["OptionCount"], "2");
  EXPECT_EQ(ini["DeviceOption"]["Option1"], "4");
  EXPECT_EQ(ini["SourceTraySetting"]["PaperSize1"], "11");
  EXPECT_EQ(ini["AcquistionSetting"]["IPAddress"], "192.0.2.77");
  EXPECT_EQ(ini["AcquistionSetting"]["PivotraDrvUserPass"], "DEAD01");
  EXPECT_EQ(ini["CustomPaper"]["PaperCount"], "0");
  // Every keyed field of the record is in the section but the preset-only
  // key and the colour group of another colour-adjustment dialog; nothing else is.
  size_t expected = 0;
  for (const auto& f : kOemDevFields) {
    // A table entry without a key has no name in the file, so it takes no part in the count.
    if (!f.key) continue;
    const std::string k = f.key;
    const bool absent = k == "bPassthruOff" || k.rfind("ColorAdjustMFP.EachEtcType2.", 0) == 0;
    // count is used instead of a lookup because a lookup would add the missing key and spoil the
    // size check after the loop.
    EXPECT_EQ(ini["OEMDEV"].count(k), absent ? 0u : 1u) << k;
    expected += !absent;
  }
  // The loop proves that the expected keys are there; the equal size proves that the section has
  // no key beyond them.
  EXPECT_EQ(ini["OEMDEV"].size(), expected);
}

// The stored watermark lists go into the exported file: the public list
// from printer data, the user's list and their merged order; a damaged
// public list is left out.
TEST_F(SettingsFile, ExportCarriesTheStoredWatermarkLists) {
  // The record starts zeroed and both texts are copied without their closing zero, so they must be
  // shorter than their fields.
  auto mark = [](const char* key, const char16_t* title) {
    WMInfo w{};
    std::memcpy(w.szKey, key, std::strlen(key));
    std::memcpy(static_cast<void*>(w.szWmkTitle), title, std::char_traits<char16_t>::length(title) * 2);
    w.wSize = 40;
    return w;
  };
  HANDLE a = OpenAdmin();
  const DWORD two = 2, one = 1;
  // The list is stored as a count and one value per record, numbered from 1. Both parts are
  // written by hand here, not with the library's writer, so the export is judged against the
  // stored form itself.
  ASSERT_EQ(SetPrinterDataW(a, u"WMInfoCnt", REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4), DWORD(ERROR_SUCCESS));
  WMInfo pub[2] = {mark("WM_001", u"CONFIDENTIAL"), mark("WM_003", u"COPY")};
  ASSERT_EQ(SetPrinterDataW(a, u"WaterMark1", REG_BINARY, reinterpret_cast<BYTE*>(&pub[0]), sizeof(WMInfo)), DWORD(ERROR_SUCCESS));
  ASSERT_EQ(SetPrinterDataW(a, u"WaterMark2", REG_BINARY, reinterpret_cast<BYTE*>(&pub[1]), sizeof(WMInfo)), DWORD(ERROR_SUCCESS));
  // The user's lists live under vendor, driver and printer name, with the order in the subkey
  // WMOrder. The path is assembled here because the values are written directly to the registry.
  const std::u16string base = std::u16string(u"Software\\") + g_szVendorName + u"\\" + kDriver + u"\\Office";
  HKEY user = nullptr, order = nullptr;
  ASSERT_EQ(OpenUserRegistryKey(nullptr, nullptr, base.c_str(), &user), ERROR_SUCCESS);
  WMInfo mine = mark("", u"Mine");
  ASSERT_EQ(RegSetValueExW(user, u"WMInfoCnt", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(user, u"WaterMark1", 0, REG_BINARY, reinterpret_cast<BYTE*>(&mine), sizeof mine), ERROR_SUCCESS);
  ASSERT_EQ(OpenUserRegistryKey(nullptr, nullptr, (base + u"\\WMOrder").c_str(), &order), ERROR_SUCCESS);
  WMOrderRecord first{}, gone{};
  SetListEntryName(&gone, &pub[0], TRUE);
  // Seven bytes are the six characters and the closing zero. The entry was first filled from a
  // real public watermark, so its key is all that stops it from matching one.
  std::memcpy(gone.szKey, "WM_009", 7);  // names no watermark: skipped
  SetListEntryName(&first, &mine, FALSE);
  ASSERT_EQ(RegSetValueExW(order, u"WMOrder00", 0, REG_BINARY, reinterpret_cast<BYTE*>(&gone), sizeof gone), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(order, u"WMOrder01", 0, REG_BINARY, reinterpret_cast<BYTE*>(&first), sizeof first), ERROR_SUCCESS);
  RegCloseKey(order);
  RegCloseKey(user);

  const auto file = dir_.path() / "wm.ini";
  ASSERT_EQ(Export(file), 0u);
  Ini ini = ReadWithConfigparser(file, dir_);
  EXPECT_EQ(ini["Watermark_Public"]["WMInfoCnt"], "2");
  EXPECT_EQ(ini["Watermark_Public"]["WMInfo2.szWmkTitle"], "COPY");
  EXPECT_EQ(ini["Watermark_Private"]["WMInfoCnt"], "1");
  EXPECT_EQ(ini["Watermark_Private"]["WMInfo1.szWmkTitle"], "Mine");
  // Two order records are stored, yet three come out. The entry for WM_009 is dropped, "Mine"
  // moves up to first place, and the two public watermarks without an order record are appended in
  // list order, WM_001 before WM_003.
  EXPECT_EQ(ini["Watermark_Order"]["WMOrderCnt"], "3");
  EXPECT_EQ(ini["Watermark_Order"]["WMOrder1.szName"], "Mine");
  EXPECT_EQ(ini["Watermark_Order"]["WMOrder1.bPublic"], "0");
  EXPECT_EQ(ini["Watermark_Order"]["WMOrder2.szKey"], "WM_001");
  EXPECT_EQ(ini["Watermark_Order"]["WMOrder3.szKey"], "WM_003");

  // A public record of the wrong size: no public list at all.
  ASSERT_EQ(SetPrinterDataW(a, u"WaterMark2", REG_BINARY, reinterpret_cast<BYTE*>(&pub[1]), sizeof(WMInfo) - 1),
            DWORD(ERROR_SUCCESS));
  ClosePrinter(a);
  // The damaged record is the second one, but the first is expected to be gone too. With no public
  // watermark left, the order shrinks to the single private entry.
  ASSERT_EQ(Export(file), 0u);
  ini = ReadWithConfigparser(file, dir_);
  EXPECT_EQ(ini["Watermark_Public"].count("WMInfo1.szKey"), 0u);
  EXPECT_EQ(ini["Watermark_Order"]["WMOrderCnt"], "1");
}

// An exported settings file carries the device password: it is the owner's
// only, also where a file open to others was before, and no temporary file
// is left beside it.
TEST_F(SettingsFile, ExportedFileIsTheOwnersOnly) {
  namespace fs = std::filesystem;
  // With this mask a plainly created file would be readable by group and others. Finding owner
  // access alone on the new file therefore shows that the export sets it and does not inherit it.
  // The old mask is put back because it belongs to the process.
  const mode_t mask = umask(022);
  const auto fresh = dir_.path() / "fresh.ini", old = dir_.path() / "old.ini";
  WriteText(old, "old text\r\n");
  fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  for (const auto& file : {fresh, old}) {
    ASSERT_EQ(Export(file), 0u) << file;
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << file;
    // rfind with position 0 matches at the start only, so this also shows that the file begins
    // with the UTF-8 byte order mark followed at once by the first section, with nothing left of
    // the old text in front.
    EXPECT_EQ(ReadText(file).rfind("\xEF\xBB\xBF[DriverInfo]", 0), 0u) << file;
  }
  umask(mask);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before the comparison.
  // Any further file would make the lists differ.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fresh.ini", "old.ini"}));
  // A folder that does not exist: the export fails and leaves nothing.
  EXPECT_EQ(Export(dir_.path() / "none" / "x.ini"), 8u);
}

// The sample model enciphers passwords (AES) under the printer's own key:
// what an import stores is no clear text, deciphers to the password, and no
// key the package ships opens it.
TEST_F(SettingsFile, SampleModelStoresPasswordsEnciphered) {
  EXPECT_EQ(g_CipherConfig.mode, kCipherAes);
  EXPECT_EQ(g_CipherConfig.keyId, 0);
  HANDLE printer = OpenAdmin();
  const auto p = dir_.path() / "personal.ini";
  WriteText(p, "[PersonalInfo]\r\nQZUserName=dana\r\nQZUserKey=s3cret-pass\r\nSecPassword=print-0042\r\n");
  ASSERT_EQ(SPRINST_PersonalInfoImport("Office", p.string().c_str()), 0u);
  const std::vector<BYTE> s = CurrentOemDev();
  using namespace credential_offsets;
  // For each password: where its bytes begin in the record, where its 16-bit length is, and how
  // wide its field is. The width is passed on as the capacity of the buffer for deciphering.
  struct {
    DWORD at, lengthAt, width;
    std::string password;
  } fields[] = {{kUserPass, kUserPassLength, 81, "s3cret-pass"}, {kSecurePrintPass, kSecurePrintPassLength, 73, "print-0042"}};
  for (const auto& f : fields) {
    INT16 length = 0;
    std::memcpy(&length, s.data() + f.lengthAt, 2);
    // AES works in blocks of 16 bytes. The passwords have 11 and 10 characters, so each fills one
    // block and the stored length is 16, not the length of the text.
    EXPECT_EQ(length, 16) << f.password;
    std::vector<BYTE> buf(s.begin() + f.at, s.begin() + f.at + f.width);
    const std::string stored(buf.begin(), buf.end());
    EXPECT_EQ(stored.find(f.password.substr(0, 4)), std::string::npos) << f.password;
    for (const INT32 shipped : {0, 1}) {  // the fallback record, the shared key
      // Deciphering overwrites its buffer, so each key gets a new copy and buf keeps the stored
      // bytes for the real key below.
      std::vector<BYTE> copy = buf;
      const DWORD n = AesDecryptText(copy.data(), DWORD(length), f.width, nullptr, shipped, 0);
      // The text is looked at only when the returned length is that of the password. A wrong key
      // yields arbitrary bytes, which need not end in a zero.
      EXPECT_FALSE(n == f.password.size() && f.password == reinterpret_cast<const char*>(copy.data())) << shipped;
    }
    ASSERT_EQ(DecryptPassword(printer, buf.data(), DWORD(length), f.width), f.password.size()) << f.password;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.data())), f.password);
  }
  ClosePrinter(printer);
}

// Export, import and export again give the same file.
TEST_F(SettingsFile, RoundTripIsStable) {
  const auto a = dir_.path() / "a.ini", b = dir_.path() / "b.ini";
  ASSERT_EQ(Export(a), 0u);
  ASSERT_EQ(Import(a), 0u);
  ASSERT_EQ(Export(b), 0u);
  // The files are compared byte for byte, so the order of sections, the quoting and the number
  // format must be stable as well as the values.
  EXPECT_EQ(ReadText(a), ReadText(b));
}

// A file edited in one key changes exactly that setting.
TEST_F(SettingsFile, EditedKeyChangesExactlyThatSetting) {
  const auto file = dir_.path() / "edit.ini";
  ASSERT_EQ(Export(file), 0u);
  const std::vector<BYTE> before = CurrentOemDev();
  const Stored stored = Snapshot();
  WriteText(file, SetKey(ReadText(file), "OEMDEV", "nCopies", "9"));
  ASSERT_EQ(Import(file), 0u);
  const std::vector<BYTE> after = CurrentOemDev();
  ASSERT_EQ(after.size(), before.size());
  // Three ranges may differ after the import: the two bytes of nCopies, the four of
  // dwApplyAndClose, and everything from the checksum to the end of the record. All other bytes
  // have to stay equal.
  const size_t copies = offsetof(OEMDEV, nCopies), apply = offsetof(OEMDEV, dwApplyAndClose),
               sum = offsetof(OEMDEV, dwChecksum);
  for (size_t i = 0; i < after.size(); ++i) {
    if ((i >= copies && i < copies + 2) || (i >= apply && i < apply + 4) || i >= sum) continue;
    EXPECT_EQ(after[i], before[i]) << "byte " << i;
  }
  WORD c = 0;
  std::memcpy(&c, after.data() + copies, 2);
  EXPECT_EQ(c, 9);
  // The checksum is computed anew over the imported record and compared with the stored one, since
  // the old sum would not cover the edited value.
  EXPECT_EQ(oemdev::SumWords(after.data(), kOemDevFrame.checksumSpan),
            *reinterpret_cast<const DWORD*>(after.data() + sum));
  EXPECT_EQ(PrinterData(u"DevOption"), stored.devOption);
  EXPECT_EQ(PrinterData(u"PivotraDrvUserPass"), stored.pass);
}

// Damaged or foreign files: the result code, nothing stored changed.
TEST_F(SettingsFile, BadFilesChangeNothing) {
  // Lists 1 and 3 are filled before the export, so the file carries pages for them. The damaged
  // counts and cuts below need those pages to contradict.
  StoreList(1, u"Tabs", 3);
  StoreList(3, u"Inserts", 2);
  const auto good = dir_.path() / "good.ini";
  ASSERT_EQ(Export(good), 0u);
  const std::string text = ReadText(good);
  const size_t firstList = text.find("[InterSheet1]");
  ASSERT_NE(firstList, std::string::npos);
  // Where the third page of the first list begins.
  const size_t thirdPage = text.find("\r\nISPerPage3.szPageNumber=", firstList) + 2;
  // If the search fails, its result plus 2 wraps round to 1. That is below the start of the list,
  // so this check catches the failed search too.
  ASSERT_GT(thirdPage, firstList);
  // Each case damages one copy of the good text. Where several things are wrong, the expected code
  // shows the order of checks: a file with another version and another model answers 13, not 10.
  // The cut inside a character keeps ten characters from "comment=" on, which ends after the first
  // of the two bytes of the letter. The value 70000 does not fit the 16-bit nCopies.
  struct Case {
    const char* what;
    std::string file;
    DWORD result;
  } cases[] = {
      {"not UTF-8", SetKey(text, "EasySetName", "comment", "\"caf\xe9\""), 7},
      {"cut inside a character", SetKey(text, "EasySetName", "comment", "\"\xc3\xa9\"").substr(0, text.find("comment=") + 10), 7},
      {"cut inside the identity", text.substr(0, text.find("versionnum")), 13},
      {"empty", "", 7},
      {"LF line ends", [&] { std::string t = text; size_t p; while ((p = t.find("\r\n")) != std::string::npos) t.replace(p, 2, "\n"); return t; }(), 13},
      {"other version", SetKey(text, "DriverInfo", "versionnum", "2"), 13},
      {"other model", SetKey(text, "DriverInfo", "model", "\"Other Model\""), 10},
      {"other language", SetKey(text, "DriverInfo", "language", "\"XX\""), 11},
      {"version and model", SetKey(SetKey(text, "DriverInfo", "versionnum", "2"), "DriverInfo", "model", "\"X\""), 13},
      {"value beyond its field", SetKey(text, "OEMDEV", "nCopies", "70000"), 7},
      {"negative unsigned", SetKey(text, "OEMDEV", "nOrientation", "-1"), 7},
      {"not a number", SetKey(text, "OEMDEV", "nPaperSize", "A4"), 7},
      {"font count beyond its table", SetKey(text, "OEMDEV", "SubFontEntryNum", "28"), 7},
      {"text8 too long", SetKey(text, "OEMDEV", "WmkInfo.szKey", "\"" + std::string(40, 'k') + "\""), 7},
      {"option count beyond 64", SetKey(text, "DeviceOption", "OptionCount", "65"), 7},
      {"paper count beyond 9", SetKey(text, "CustomPaper", "PaperCount", "10"), 7},
      {"huge watermark count", SetKey(text, "Watermark_Private", "WMInfoCnt", "2147483647"), 7},
      {"huge page count", SetKey(text, "InterSheet1", "ISPerPageNum", "99999999"), 7},
      {"negative count", SetKey(text, "Watermark_Order", "WMOrderCnt", "-1"), 7},
      {"damaged password text", SetKey(text, "AcquistionSetting", "PivotraDrvUserPass", "DEADXY"), 7},
      {"odd password text", SetKey(text, "AcquistionSetting", "PivotraDrvUserPass", "DEA"), 7},
      // Cut short or damaged: refused whole, the lists it lacks kept.
      {"cut inside a line", text.substr(0, text.find("nCopies=") + 7), 7},
      {"cut inside the last line", text.substr(0, text.size() - 1), 7},
      {"NUL byte", text.substr(0, firstList) + std::string(1, '\0') + text.substr(firstList), 7},
      {"cut at a line end inside a list", text.substr(0, thirdPage), 7},
      {"count beyond the entries carried", SetKey(text, "Watermark_Private", "WMInfoCnt", "1"), 7},
      {"page count beyond the pages carried", SetKey(text, "InterSheet3", "ISPerPageNum", "3"), 7},
  };
  // The snapshot is taken once, before the first case. A change that slipped through would
  // therefore also show in the cases after it, so the first failure is the one to look at.
  const Stored before = Snapshot();
  for (const auto& c : cases) {
    const auto p = dir_.path() / "bad.ini";
    WriteText(p, c.file);
    EXPECT_EQ(Import(p), c.result) << c.what;
    EXPECT_TRUE(Snapshot() == before) << c.what;
  }
  EXPECT_EQ(Import(dir_.path() / "missing.ini"), 7u);
  EXPECT_EQ(SPRINST_SettingImport("No Such Printer", good.string().c_str()), 1u);
  EXPECT_TRUE(Snapshot() == before);
}

// A path or printer name longer than 260 characters is refused, never cut:
// cut, it names another file, which would be written or read in its place.
TEST_F(SettingsFile, LongPathsAreRefusedNotCut) {
  // Folders so that both the 261-character path and its first 260
  // characters name files that can be made.
  std::filesystem::path deep = dir_.path();
  while (deep.string().size() < 200) deep /= std::string(40, 'd');
  std::filesystem::create_directories(deep);
  // The file name makes up the difference. With a folder path of 210 characters there are 46
  // letters: 210, one separator, 46 and the four of ".ini" give 261.
  const std::string full = (deep / (std::string(261 - deep.string().size() - 1 - 4, 'f') + ".ini")).string();
  ASSERT_EQ(full.size(), 261u);
  // The shortened path loses just the last letter and ends in ".in". It lies in the same existing
  // folder, so a call that cut the path could really create or read it.
  const std::string cut = full.substr(0, 260);

  EXPECT_EQ(SPRINST_SettingExport("Office", full.c_str()), 8u);
  EXPECT_FALSE(std::filesystem::exists(cut));
  EXPECT_FALSE(std::filesystem::exists(full));

  // A good settings file under the cut name, with a setting that shows when
  // it is imported.
  ASSERT_EQ(Export(cut), 0u);
  // The waiting file is valid and sets nCopies to 7. If one of the calls below cut its path, it
  // would succeed and the snapshot would differ.
  WriteText(cut, SetKey(ReadText(cut), "OEMDEV", "nCopies", "7"));
  const Stored before = Snapshot();
  EXPECT_EQ(SPRINST_SettingImport("Office", full.c_str()), 7u);
  EXPECT_EQ(SPRINST_DefaultSetting("Office", full.c_str()), 7u);
  EXPECT_EQ(SPRINST_PersonalInfoImport("Office", full.c_str()), 7u);
  EXPECT_EQ(SPRINST_FixSetting("Office", full.c_str()), 7u);
  EXPECT_TRUE(Snapshot() == before);
  // The snapshot does not include the stored defaults, so they are checked apart; an empty result
  // means that SPRINST_DefaultSetting wrote none.
  EXPECT_TRUE(PrinterData(u"DefaultOEMDEV").empty());
  // A printer name of 261 characters.
  const std::string name(261, 'n');
  EXPECT_EQ(SPRINST_SettingExport(name.c_str(), (dir_.path() / "n.ini").string().c_str()), 1u);
  // 260 characters pass.
  EXPECT_EQ(SPRINST_SettingImport("Office", cut.c_str()), 0u);
}

// Sections and keys this driver does not know are passed over; the rest of
// the file is taken.
TEST_F(SettingsFile, UnknownSectionsAndKeysArePassedOver) {
  const auto file = dir_.path() / "extra.ini";
  ASSERT_EQ(Export(file), 0u);
  // The key is not in the exported section, so SetKey adds it directly under the header. The known
  // key changed next shows that reading goes on past the unknown one.
  std::string text = SetKey(ReadText(file), "OEMDEV", "nFutureSetting", "12");
  text = SetKey(text, "OEMDEV", "nCopies", "5");
  text += "\r\n[FutureSection]\r\nkey=\"value\"\r\n";
  WriteText(file, text);
  ASSERT_EQ(Import(file), 0u);
  const auto after = CurrentOemDev();
  WORD c = 0;
  std::memcpy(&c, after.data() + offsetof(OEMDEV, nCopies), 2);
  EXPECT_EQ(c, 5);
}

TEST_F(SettingsFile, ImportWithoutAdministerAccessStoresPerUserOnly) {
  const auto file = dir_.path() / "user.ini";
  ASSERT_EQ(Export(file), 0u);
  const auto devOption = PrinterData(u"DevOption");
  // The file changes one setting of each kind: the number of copies, which a user may keep for
  // himself, and a tray's paper size, which belongs to the printer's device options.
  WriteText(file, SetKey(SetKey(ReadText(file), "OEMDEV", "nCopies", "8"), "SourceTraySetting", "PaperSize1", "5"));
  // Rights are off for the import alone. The reads that follow open the printer with full access
  // and need them back. The import still answers 0, although the printer's part is left out.
  plat::settings::SetAdministrator(false);
  EXPECT_EQ(Import(file), 0u);
  plat::settings::SetAdministrator(true);
  EXPECT_EQ(PrinterData(u"DevOption"), devOption);
  const auto after = CurrentOemDev();
  WORD c = 0;
  std::memcpy(&c, after.data() + offsetof(OEMDEV, nCopies), 2);
  EXPECT_EQ(c, 8);
}

// Watermark lists through a settings file: exported from the stored lists,
// cleared, imported and read back with the readers. Without administer
// access the public list stays the printer's; a selection past the lists in
// effect after the import is reset.
TEST_F(SettingsFile, ImportStoresTheWatermarkLists) {
  auto mark = [](const char* key, const char16_t* title) {
    WMInfo w{};
    std::memcpy(w.szKey, key, std::strlen(key));
    std::memcpy(static_cast<void*>(w.szWmkTitle), title, std::char_traits<char16_t>::length(title) * 2);
    w.wSize = 40;
    return w;
  };
  // The buffer is one unit longer than the field and zeroed, which ends a title that fills its
  // field. With a count of 0 the list is not touched, so a null pointer is fine then.
  auto titles = [](const WMInfo* list, INT32 n) {
    std::vector<std::u16string> t;
    for (INT32 i = 0; i < n; ++i) {
      WCHAR title[sizeof(WMInfo::szWmkTitle) / 2 + 1] = {};
      std::memcpy(title, static_cast<const void*>(list[i].szWmkTitle), sizeof(WMInfo::szWmkTitle));
      t.emplace_back(title);
    }
    return t;
  };
  using Titles = std::vector<std::u16string>;
  const WMInfo pub[2] = {mark("WM_001", u"CONFIDENTIAL"), mark("WM_003", u"COPY")};
  const WMInfo prv[1] = {mark("", u"Mine")};
  const WMInfo other[1] = {mark("WM_009", u"OTHER")};
  // The private entry comes first and the two public ones stand in reverse of their list order. An
  // order rebuilt from the lists would look different, so finding this one proves that it was
  // imported.
  WMOrderRecord order[3] = {};
  SetListEntryName(&order[0], &prv[0], FALSE);
  SetListEntryName(&order[1], &pub[1], TRUE);
  SetListEntryName(&order[2], &pub[0], TRUE);

  // The selection counts from 0 over the public and private lists together. After an import with
  // administer access there are 2 + 1 watermarks, so 2 is kept and 3 becomes 0. Without it the
  // printer's one public watermark stays, which gives 1 + 1, so 1 is kept and 2 becomes 0.
  struct Case {
    const char* what;
    bool admin;
    const char* listPos;  // in the file
    Titles publicAfter;
    WORD listPosAfter;
  } cases[] = {
      {"administer, selection inside", true, "2", {u"CONFIDENTIAL", u"COPY"}, 2},
      {"administer, selection past the lists", true, "3", {u"CONFIDENTIAL", u"COPY"}, 0},
      // One public (the printer's) and one private watermark are in effect.
      {"ordinary user, selection inside", false, "1", {u"OTHER"}, 1},
      {"ordinary user, selection past the lists", false, "2", {u"OTHER"}, 0},
  };
  for (const auto& c : cases) {
    // The lists are written anew for every case, as the case before has replaced them. This needs
    // administer access, which each pass switches on again after its import.
    ASSERT_TRUE(WritePrinterWatermarks(u"Office", pub, 2)) << c.what;
    ASSERT_TRUE(WriteUserWatermarks(g_szVendorName, u"Office", kDriver, prv, 1)) << c.what;
    ASSERT_TRUE(WriteWatermarkOrder(g_szVendorName, u"Office", kDriver, order, 3)) << c.what;
    const auto file = dir_.path() / "wm.ini";
    ASSERT_EQ(Export(file), 0u) << c.what;
    WriteText(file, SetKey(ReadText(file), "OEMDEV", "wWmkListPos", c.listPos));
    // Cleared: another public list, no private list, no order.
    ASSERT_TRUE(WritePrinterWatermarks(u"Office", other, 1)) << c.what;
    ASSERT_TRUE(WriteUserWatermarks(g_szVendorName, u"Office", kDriver, nullptr, 0)) << c.what;
    ASSERT_TRUE(WriteWatermarkOrder(g_szVendorName, u"Office", kDriver, nullptr, 0)) << c.what;

    plat::settings::SetAdministrator(c.admin);
    EXPECT_EQ(Import(file), 0u) << c.what;
    plat::settings::SetAdministrator(true);

    HANDLE a = OpenAdmin();
    WMInfo* p = nullptr;
    WMInfo* q = nullptr;
    WMOrderRecord* o = nullptr;
    const INT32 np = ReadPrinterWatermarks(a, &p);
    ClosePrinter(a);
    const INT32 nq = ReadUserWatermarks(g_szVendorName, u"Office", kDriver, &q);
    EXPECT_EQ(titles(p, np), c.publicAfter) << c.what;
    // The private list is expected back in all cases: it belongs to the user, so missing
    // administer access does not hold it back.
    EXPECT_EQ(titles(q, nq), Titles{u"Mine"}) << c.what;
    // The stored order as written: read against the exported lists, nothing
    // is appended behind it.
    const INT32 no = ReadWatermarkOrder(g_szVendorName, u"Office", kDriver, 2, pub, 1, prv, &o);
    ASSERT_EQ(no, 3) << c.what;
    for (INT32 i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(&o[i], &order[i], sizeof(WMOrderRecord)), 0) << c.what << " " << i;
    // The readers allocate their results, and the caller frees them with LocalFree. A pointer that
    // stayed null is skipped.
    for (void* m : {static_cast<void*>(p), static_cast<void*>(q), static_cast<void*>(o)})
      if (m) LocalFree(m);
    const auto after = CurrentOemDev();
    WORD pos = 0xFFFF;
    std::memcpy(&pos, after.data() + offsetof(OEMDEV, wWmkListPos), 2);
    EXPECT_EQ(pos, c.listPosAfter) << c.what;
  }
}

// A file without the section of an inter-sheet list leaves that stored list
// as it is; the lists it carries replace the stored ones.
TEST_F(SettingsFile, ImportKeepsTheInterSheetListsAFileLacks) {
  StoreList(1, u"Tabs", 3);
  StoreList(3, u"Inserts", 2);
  const auto file = dir_.path() / "nolist.ini";
  ASSERT_EQ(Export(file), 0u);
  std::string text = SetKey(ReadText(file), "InterSheet1", "ISPerPage2.szPageNumber", "\"Edited\"");
  const size_t at = text.find("[InterSheet3]");
  ASSERT_NE(at, std::string::npos);
  // Removes the section from its header up to the next one. The search finds the line end before
  // the next "["; the added 2 takes that line end along, so the next header moves to exactly where
  // the removed one stood.
  text.erase(at, text.find("\r\n[", at + 1) + 2 - at);
  WriteText(file, text);
  // List 3 is replaced after the export, so the stored list differs from what was exported. If the
  // import restored or cleared it, the name "Later" would be gone.
  StoreList(3, u"Later", 1);
  ASSERT_EQ(Import(file), 0u);
  const auto lists = StoredLists();
  EXPECT_EQ(lists[0], u"Tabs: Tabs-1 Edited Tabs-3");
  EXPECT_EQ(lists[2], u"Later: Later-1");
}

// A file without watermark sections leaves the stored lists as they are.
TEST_F(SettingsFile, ImportKeepsTheListsAFileLacks) {
  WMInfo pub[1] = {};
  std::memcpy(pub[0].szKey, "WM_001", 6);
  ASSERT_TRUE(WritePrinterWatermarks(u"Office", pub, 1));
  ASSERT_TRUE(WriteUserWatermarks(g_szVendorName, u"Office", kDriver, pub, 1));
  const auto file = dir_.path() / "nowm.ini";
  ASSERT_EQ(Export(file), 0u);
  std::string text = ReadText(file);
  for (const char* sec : {"[Watermark_Public]", "[Watermark_Private]", "[Watermark_Order]"}) {
    const size_t at = text.find(sec);
    ASSERT_NE(at, std::string::npos) << sec;
    // The search starts one character past the opening bracket. When no further section follows,
    // everything to the end of the text is removed.
    const size_t end = text.find("\r\n[", at + 1);
    text.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
  }
  WriteText(file, text);
  ASSERT_TRUE(WriteUserWatermarks(g_szVendorName, u"Office", kDriver, pub, 1));
  ASSERT_EQ(Import(file), 0u);
  HANDLE a = OpenAdmin();
  WMInfo* p = nullptr;
  WMInfo* q = nullptr;
  EXPECT_EQ(ReadPrinterWatermarks(a, &p), 1);
  ClosePrinter(a);
  EXPECT_EQ(ReadUserWatermarks(g_szVendorName, u"Office", kDriver, &q), 1);
  if (p) LocalFree(p);
  if (q) LocalFree(q);
}

namespace {

// A colour profile record: file name on the device, profile name, location
// and colour space code.
std::vector<BYTE> ProfileRecords(std::initializer_list<std::tuple<std::u16string, std::u16string, UINT32>> rows) {
  std::vector<BYTE> out;
  for (const auto& [file, profile, location] : rows) {
    BYTE r[kColourProfileRecordBytes] = {};
    std::memcpy(r, profile.data(), profile.size() * 2);
    std::memcpy(r + 82, file.data(), file.size() * 2);
    std::memcpy(r + 164, &location, 4);
    const INT32 space = 6;
    std::memcpy(r + 168, &space, 4);
    out.insert(out.end(), r, r + sizeof r);
  }
  return out;
}

// The user's stored list of a kind, each record as "file|profile|location".
std::vector<std::u16string> StoredProfiles(ColourProfileKind kind) {
  HANDLE h = nullptr;
  EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Office"), &h, nullptr));
  BYTE* list = nullptr;
  UINT32 count = 0;
  ReadColourProfileList(kind, h, &list, &count);
  ClosePrinter(h);
  std::vector<std::u16string> out;
  for (UINT32 i = 0; list && i < count; ++i) {
    const BYTE* r = list + i * kColourProfileRecordBytes;
    UINT32 location = 0;
    std::memcpy(&location, r + 164, 4);
    out.push_back(std::u16string(reinterpret_cast<const char16_t*>(r + 82)) + u"|" +
                  reinterpret_cast<const char16_t*>(r) + u"|" + char16_t(u'0' + location));
  }
  if (list) LocalFree(list);
  return out;
}

}  // namespace

// The Vista kit's library stamps its settings files with the version of the
// printer's driver (empty when the driver is unreadable or of another
// version, and the export still succeeds) and carries no colour profile
// lists: a file's "ColorProfile" section is neither written nor read.
TEST_F(SettingsFile, TheVistaKitNamesTheDriversVersionAndCarriesNoColourProfiles) {
  HMODULE vista = LoadLibraryW(W(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAW_U.DLL").c_str());
  ASSERT_NE(vista, nullptr);
  using Transfer = DWORD (*)(LPCSTR printer, LPCSTR path);
  // The functions are fetched from the loaded library because the names linked into the test would
  // call the other build. They can be used until FreeLibrary at the end.
  auto exportW = reinterpret_cast<Transfer>(GetProcAddress(vista, "SPRINST_SettingExport"));
  auto importW = reinterpret_cast<Transfer>(GetProcAddress(vista, "SPRINST_SettingImport"));
  ASSERT_TRUE(exportW && importW);
  HANDLE h = OpenAdmin();
  // One stored profile gives the export something to leave out; without it, a file with no
  // "ColorProfile" section would prove nothing.
  const auto rgb = ProfileRecords({{u"SRGB.ICC", u"sRGB", 1}});
  ASSERT_EQ(WriteRGBSourceProfiles(h, rgb.data(), 1), 0u);
  ClosePrinter(h);
  struct Case {
    DWORD version;
    const char* printer;
    std::string tag;
  } cases[] = {{3, "Office", "Windows NT x86 Version-3"}, {2, "Annex", "Windows NT x86 Version-2"}, {4, "Lobby", ""}};
  // The other printers start from the Office printer's settings.
  h = OpenAdmin();
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> office(needed);
  ASSERT_TRUE(GetPrinterW(h, 2, office.data(), needed, &needed));
  ClosePrinter(h);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    // Version 3 is the Office printer from SetUp. The other versions get a driver of their own
    // name, such as the model name with " V2" added, and a printer that uses it.
    if (c.version != 3) {
      std::u16string driver = kDriver + std::u16string(u" V") + char16_t(u'0' + c.version), path = W(ZEMRA_PACKAGE_DIR);
      DRIVER_INFO_3W di{};
      di.cVersion = c.version;
      di.pName = driver.data();
      di.pDriverPath = path.data();
      ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
      std::u16string name = W(c.printer), port = u"LPT1:";
      PRINTER_INFO_2W pi{};
      pi.pPrinterName = name.data();
      pi.pDriverName = driver.data();
      pi.pPortName = port.data();
      pi.pDevMode = reinterpret_cast<const PRINTER_INFO_2W*>(office.data())->pDevMode;
      HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
      ASSERT_NE(added, nullptr);
      ClosePrinter(added);
    }
    const auto file = dir_.path() / (std::string(c.printer) + ".ini");
    ASSERT_EQ(exportW(c.printer, file.string().c_str()), 0u);
    Ini ini = ReadWithConfigparser(file, dir_);
    EXPECT_EQ(ini["DriverInfo"]["system"], c.tag);
    EXPECT_FALSE(ini.count("ColorProfile"));
  }
  // A file that carries colour profiles leaves the stored lists alone.
  const auto file = dir_.path() / "Office.ini";
  // The added section claims a list of no profiles. Had the import read it, the stored profile
  // would have been removed, and the count of 1 below would fail.
  const std::string text = ReadText(file) + "[ColorProfile]\r\nRGBScNum=0\r\n";
  std::ofstream(file, std::ios::binary) << text;
  ASSERT_EQ(importW("Office", file.string().c_str()), 0u);
  h = OpenAdmin();
  BYTE* list = nullptr;
  UINT32 count = 0;
  EXPECT_EQ(ReadColourProfileList(ColourProfileKind::RgbSource, h, &list, &count), 0u);
  EXPECT_EQ(count, 1u);
  if (list) LocalFree(list);
  ClosePrinter(h);
  FreeLibrary(vista);
}

// The user's colour profile lists travel in the file: export writes them,
// import stores those the file carries whole and leaves the others; a list
// past the lists' 12 records makes the file unreadable and changes nothing.
TEST_F(SettingsFile, ColourProfileListsTravelWithTheFile) {
  HANDLE h = OpenAdmin();
  const auto rgb = ProfileRecords({{u"SRGB.ICC", u"sRGB built with lcms", 1}, {u"WIDE.ICC", u"", 2}});
  const auto sim = ProfileRecords({{u"SWOP.ICC", u"Press \"SWOP\" =1", 1}});
  ASSERT_EQ(WriteRGBSourceProfiles(h, rgb.data(), 2), 0u);
  ASSERT_EQ(WriteSimulationProfiles(h, sim.data(), 1), 0u);
  ClosePrinter(h);
  const auto file = dir_.path() / "profiles.ini";
  ASSERT_EQ(Export(file), 0u);
  Ini ini = ReadWithConfigparser(file, dir_);
  EXPECT_EQ(ini["ColorProfile"]["RGBScNum"], "2");
  EXPECT_EQ(ini["ColorProfile"]["RGBSc1.szDownloadName"], "SRGB.ICC");
  EXPECT_EQ(ini["ColorProfile"]["RGBSc1.szProfileName"], "sRGB built with lcms");
  EXPECT_EQ(ini["ColorProfile"]["RGBSc2.dwSrcType"], "2");
  EXPECT_EQ(ini["ColorProfile"]["RGBSc2.nColorSpace"], "6");
  EXPECT_EQ(ini["ColorProfile"]["ICCSm1.szProfileName"], "Press \"SWOP\" =1");
  EXPECT_NE(ini["ColorProfile"]["DESTiNum"], "1");

  // Another user's lists, then the file: the lists it carries replace them.
  h = OpenAdmin();
  const auto other = ProfileRecords({{u"OTHER.ICC", u"x", 1}, {u"B.ICC", u"y", 1}, {u"C.ICC", u"z", 1}});
  ASSERT_EQ(WriteRGBSourceProfiles(h, other.data(), 3), 0u);
  ASSERT_EQ(WriteDestinationProfiles(h, other.data(), 1), 0u);
  ClosePrinter(h);
  std::string text = SetKey(ReadText(file), "ColorProfile", "RGBSc2.szProfileName", "\"Edited\"");
  const size_t dest = text.find("\r\nDESTiNum=");
  // Removes the count line together with the line end in front of it and keeps the one behind, so
  // the neighbouring lines stay whole.
  if (dest != std::string::npos) text.erase(dest, text.find("\r\n", dest + 2) - dest);  // no destination list
  WriteText(file, text);
  ASSERT_EQ(Import(file), 0u);
  EXPECT_EQ(StoredProfiles(ColourProfileKind::RgbSource),
            (std::vector<std::u16string>{u"SRGB.ICC|sRGB built with lcms|1", u"WIDE.ICC|Edited|2"}));
  EXPECT_EQ(StoredProfiles(ColourProfileKind::Simulation), (std::vector<std::u16string>{u"SWOP.ICC|Press \"SWOP\" =1|1"}));
  EXPECT_EQ(StoredProfiles(ColourProfileKind::Destination), (std::vector<std::u16string>{u"OTHER.ICC|x|1"}));

  // Damaged lists: a count past the lists' capacity, an entry the count
  // promises but the file lacks.
  const std::string good = ReadText(file);
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{{"RGBScNum", "13"}, {"RGBScNum", "3"}}) {
    WriteText(file, SetKey(good, "ColorProfile", key, value));
    const auto before = StoredProfiles(ColourProfileKind::RgbSource);
    EXPECT_NE(Import(file), 0u) << key << "=" << value;
    EXPECT_EQ(StoredProfiles(ColourProfileKind::RgbSource), before) << key;
  }
}

// The writers replace whole lists: a shorter public list leaves the values
// beyond it empty, a shorter private list removes them, the public list
// needs administer access.
TEST_F(SettingsFile, WatermarkWritersReplaceWholeLists) {
  WMInfo three[3] = {};
  // The records differ in the first letter of their key, a, b and c, which is enough to tell later
  // which of them was stored.
  for (int i = 0; i < 3; ++i) three[i].szKey[0] = char('a' + i);
  ASSERT_TRUE(WritePrinterWatermarks(u"Office", three, 3));
  ASSERT_TRUE(WritePrinterWatermarks(u"Office", three, 1));
  EXPECT_EQ(PrinterData(u"WaterMark1").size(), sizeof(WMInfo));
  EXPECT_EQ(PrinterData(u"WaterMark2").size(), 0u);
  EXPECT_EQ(PrinterData(u"WaterMark3").size(), 0u);
  const DWORD one = 1;
  // The count is compared as the four raw bytes of a DWORD, the form in which the printer data
  // holds it.
  EXPECT_EQ(PrinterData(u"WMInfoCnt"), std::vector<BYTE>(reinterpret_cast<const BYTE*>(&one), reinterpret_cast<const BYTE*>(&one) + 4));

  ASSERT_TRUE(WriteUserWatermarks(g_szVendorName, u"Office", kDriver, three, 3));
  // The new list is the third record alone. Reading back "c" shows that it took the first place,
  // and that neither the old first record nor the old count survived.
  ASSERT_TRUE(WriteUserWatermarks(g_szVendorName, u"Office", kDriver, three + 2, 1));
  WMInfo* q = nullptr;
  ASSERT_EQ(ReadUserWatermarks(g_szVendorName, u"Office", kDriver, &q), 1);
  EXPECT_EQ(q[0].szKey[0], 'c');
  LocalFree(q);
  const std::u16string base = std::u16string(u"Software\\") + g_szVendorName + u"\\" + kDriver + u"\\Office";
  HKEY user = nullptr;
  ASSERT_EQ(OpenUserRegistryKey(nullptr, nullptr, base.c_str(), &user), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_NE(RegQueryValueExW(user, u"WaterMark2", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  RegCloseKey(user);

  // Order numbering from 00; a shorter list leaves no stale record behind.
  WMOrderRecord order[12] = {};
  // Twelve records are enough to reach two-digit numbers that are not padded, WMOrder10 and
  // WMOrder11. The keys repeat a, b, c, so order + 1 begins with b.
  for (int i = 0; i < 12; ++i) SetListEntryName(&order[i], &three[i % 3], TRUE);
  ASSERT_TRUE(WriteWatermarkOrder(g_szVendorName, u"Office", kDriver, order, 12));
  ASSERT_TRUE(WriteWatermarkOrder(g_szVendorName, u"Office", kDriver, order + 1, 1));
  HKEY key = nullptr;
  ASSERT_EQ(OpenUserRegistryKey(nullptr, nullptr, (base + u"\\WMOrder").c_str(), &key), ERROR_SUCCESS);
  WMOrderRecord r{};
  size = sizeof r;
  EXPECT_EQ(RegQueryValueExW(key, u"WMOrder00", nullptr, nullptr, reinterpret_cast<BYTE*>(&r), &size), ERROR_SUCCESS);
  EXPECT_EQ(r.szKey[0], 'b');
  // The query uses size for input and output, so it is reset before it is used again. Numbers 01
  // and 11 stand for the near and the far end of the old list.
  size = 0;
  EXPECT_NE(RegQueryValueExW(key, u"WMOrder01", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_NE(RegQueryValueExW(key, u"WMOrder11", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  RegCloseKey(key);

  plat::settings::SetAdministrator(false);
  EXPECT_FALSE(WritePrinterWatermarks(u"Office", three, 3));
  EXPECT_FALSE(WritePrinterWatermarks(u"No Such Printer", three, 3));
  plat::settings::SetAdministrator(true);
  // WaterMark2 was emptied above and the refused call carried three records. It being still empty
  // shows that the call stopped before it wrote any of them.
  EXPECT_EQ(PrinterData(u"WaterMark2").size(), 0u);
}

// My Tab's management switches and arrangement travel in the file: exported
// from one printer and imported into a fresh one, the arrangement is back
// where the switches say (the user's key, or the printer's data when
// shared). A damaged arrangement section is refused: the stored arrangement
// stays, and the rest of the file is imported.
TEST_F(SettingsFile, MyTabTravelsWithTheFileToAnotherPrinter) {
  using List = std::vector<INT32>;
  // A stored arrangement ends in 0, which is not part of the result. The limit of 400 stops the
  // walk if that end is missing. The lambda frees the block it is given, so each reader's result
  // can be passed in directly; null gives an empty list.
  auto values = [](void* stored) {
    List out;
    for (const INT32* at = static_cast<const INT32*>(stored); at && *at && out.size() < 400; ++at) out.push_back(*at);
    if (stored) GlobalFree(stored);
    return out;
  };
  auto open = [](const char16_t* name) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &h, &pd));
    return h;
  };
  PRINTER_INFO_2W pi{};
  std::u16string name = u"Annex", port = u"IP_192.0.2.11";
  pi.pPrinterName = name.data();
  pi.pDriverName = const_cast<LPWSTR>(kDriver);
  pi.pPortName = port.data();
  HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  ASSERT_NE(added, nullptr);
  ClosePrinter(added);
  HANDLE office = open(u"Office"), annex = open(u"Annex");
  // The fresh printer's default DEVMODE: the model's defaults.
  std::vector<BYTE> dm(sizeof(DEVMODEW) + kOemDevSize);
  auto* pub = reinterpret_cast<DEVMODEW*>(dm.data());
  pub->dmSize = sizeof(DEVMODEW);
  pub->dmDriverExtra = WORD(kOemDevSize);
  pub->dmSpecVersion = 0x401;
  auto* defaults = reinterpret_cast<OEMDEV*>(dm.data() + sizeof(DEVMODEW));
  std::memcpy(defaults, &g_DefaultDocSettings, kOemDevSize);
  defaults->dwChecksum = ComputeSettingsChecksum(defaults);
  PRINTER_INFO_8W p8{pub};
  ASSERT_TRUE(SetPrinterW(annex, 8, reinterpret_cast<LPBYTE>(&p8), 0));
  // The arrangements are listed without their closing 0, which is added just before storing. The
  // value -1 marks the change from the left to the right column. The shared flag decides where the
  // arrangement is both written and looked for.
  struct Case {
    const char* name;
    BYTE shared;
    List arrangement;
  } cases[] = {{"the user's arrangement", 0, {1063, 2170, -1, 1026}}, {"the shared arrangement", 1, {1008, -1, 1001, 1063}}};
  const auto file = dir_.path() / "mytab.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevOptionArea opt = BuiltinDevOptionArea();
    opt.MT_MngOpen = 1, opt.MT_MngShare = c.shared, opt.MT_MngEdit = 1, opt.MT_MngGuide = 0;
    ASSERT_EQ(SetPrinterDataW(office, u"DevOption", REG_BINARY, reinterpret_cast<BYTE*>(&opt), sizeof opt),
              DWORD(ERROR_SUCCESS));
    // The writers take a size in bytes that includes the closing 0: four values and the end give 5
    // * 4 = 20 bytes.
    List stored = c.arrangement;
    stored.push_back(0);
    if (c.shared) ASSERT_TRUE(WritePrinterMyTabData(office, stored.data(), DWORD(stored.size() * 4)));
    else ASSERT_TRUE(WriteUserMyTabValue(office, stored.data(), DWORD(stored.size() * 4), kMyTabData));
    ASSERT_EQ(Export(file), 0u);
    ASSERT_EQ(SPRINST_SettingImport("Annex", file.string().c_str()), 0u);
    EXPECT_EQ(values(c.shared ? ReadPrinterMyTabData(annex) : ReadUserMyTabValue(annex, nullptr, kMyTabData)),
              c.arrangement);
    DevOptionArea got{};
    DWORD type = 0, size = 0;
    ASSERT_EQ(GetPrinterDataW(annex, u"DevOption", &type, reinterpret_cast<BYTE*>(&got), sizeof got, &size),
              DWORD(ERROR_SUCCESS));
    EXPECT_EQ(got.MT_MngShare, c.shared);
    EXPECT_EQ(got.MT_MngGuide, 0);
    EXPECT_EQ(values(ReadUserMyTabValue(annex, nullptr, kMyTabInfo)), List{1}) << "the guide is hidden";
  }
  // The user's arrangement of the fresh printer, and a file whose other
  // settings differ from its own.
  const List kept = {1036, -1, 1008};
  List keptStored = kept;
  keptStored.push_back(0);
  ASSERT_TRUE(WriteUserMyTabValue(annex, keptStored.data(), DWORD(keptStored.size() * 4), kMyTabData));
  DevOptionArea opt = BuiltinDevOptionArea();
  opt.MT_MngOpen = 1, opt.MT_MngEdit = 1, opt.MT_MngGuide = 1;
  ASSERT_EQ(SetPrinterDataW(office, u"DevOption", REG_BINARY, reinterpret_cast<BYTE*>(&opt), sizeof opt),
            DWORD(ERROR_SUCCESS));
  ASSERT_EQ(Export(file), 0u);
  // The changed number of copies gives the file a setting that differs from the printer's, so the
  // import has something to take apart from the arrangement.
  WriteText(file, SetKey(ReadText(file), "OEMDEV", "nCopies", "9"));
  const std::string good = ReadText(file);
  struct Damage {
    const char* name;
    std::vector<std::pair<std::string, std::string>> keys;
  } damages[] = {
      {"a column mark inside the left column", {{"MyTab_Left02", "-1"}}},
      {"a page mark in the right column", {{"MyTab_Right01", "-2"}}},
      {"a column longer than an arrangement holds", {}},
  };
  // The keys run from MyTab_Left01 over MyTab_Left99 to MyTab_Left323: the format asks for at
  // least two digits, so larger numbers simply grow. All carry the same valid entry, which leaves
  // the length as the one thing wrong.
  for (int n = 1; n <= 323; ++n) {
    char key[32];
    std::snprintf(key, sizeof key, "MyTab_Left%.2d", n);
    damages[2].keys.emplace_back(key, "1001");
  }
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // Each damage starts from the good text, so the cases do not add up. Keys the section lacks
    // are added to it by SetKey.
    std::string text = good;
    for (const auto& [key, value] : d.keys) text = SetKey(text, "MyTab_Arrangement", key, value);
    WriteText(file, text);
    ASSERT_EQ(SPRINST_SettingImport("Annex", file.string().c_str()), 0u) << "the rest of the file is imported";
    EXPECT_EQ(values(ReadUserMyTabValue(annex, nullptr, kMyTabData)), kept);
    EXPECT_EQ(values(ReadUserMyTabValue(annex, nullptr, kMyTabInfo)), List{}) << "the guide is shown";
  }
  ClosePrinter(office);
  ClosePrinter(annex);
}

TEST_F(SettingsFile, DefaultSettingStoresTheFileAsDefaults) {
  const auto file = dir_.path() / "default.ini";
  ASSERT_EQ(Export(file), 0u);
  WriteText(file, SetKey(ReadText(file), "OEMDEV", "nCopies", "4"));
  const auto oemdevBefore = CurrentOemDev();
  ASSERT_EQ(SPRINST_DefaultSetting("Office", file.string().c_str()), 0u);
  const auto def = PrinterData(u"DefaultOEMDEV");
  ASSERT_EQ(def.size(), kOemDevSize);
  WORD c = 0;
  std::memcpy(&c, def.data() + offsetof(OEMDEV, nCopies), 2);
  EXPECT_EQ(c, 4);
  // The stored sum is read at byte 7540 and must equal the sum computed over the record, so the
  // defaults are kept with a checksum renewed for the edited value.
  EXPECT_EQ(oemdev::SumWords(def.data(), kOemDevFrame.checksumSpan), *reinterpret_cast<const DWORD*>(def.data() + 7540));
  EXPECT_EQ(PrinterData(u"DefaultDevOption").size(), sizeof(DevOptionArea));
  const auto easySet = PrinterData(u"DefaultEasySet");
  // The text of the settings is kept with the defaults as UTF-16. It begins directly with the
  // first section, without the byte order mark that an exported file starts with.
  std::u16string text(reinterpret_cast<const char16_t*>(easySet.data()), easySet.size() / 2);
  EXPECT_EQ(text.rfind(u"[DriverInfo]\r\n", 0), 0u);
  EXPECT_NE(text.find(u"nCopies=4\r\n"), std::u16string::npos);
  EXPECT_EQ(CurrentOemDev(), oemdevBefore);  // the DEVMODE stays
  // The defaults go through the same identity check as an import: another language gives 11 here
  // too.
  WriteText(file, SetKey(ReadText(file), "DriverInfo", "language", "\"XX\""));
  EXPECT_EQ(SPRINST_DefaultSetting("Office", file.string().c_str()), 11u);
}

TEST_F(SettingsFile, FixSettingGreyscale) {
  // A colour of 0xFF is the table's own mark for "unchanged": the DEVMODE is then compared with
  // the value read before the call. The file holds the one section, with no driver identity in
  // front.
  struct {
    const char* value;
    BYTE colour;
    bool keysKept;
  } cases[] = {{"Grayscale", 1, true}, {"FullColor", 0xFF, false}};
  for (const auto& c : cases) {
    const auto file = dir_.path() / "fix.ini";
    WriteText(file, std::string("[FixSetting]\r\nSelectColor=") + c.value + "\r\n");
    const BYTE colourBefore = CurrentOemDev()[offsetof(OEMDEV, nColorMode)];
    ASSERT_EQ(SPRINST_FixSetting("Office", file.string().c_str()), 0u) << c.value;
    const auto list = PrinterData(u"DD-FixSetting");
    ASSERT_EQ(list.size(), kFixSettingBytes);
    // The stored list has its full size in both cases, and its first byte is 2 also when no key is
    // kept. The two names sit at bytes 4 and 68, that is 64 bytes apart, and are empty for
    // "FullColor".
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.data() + 4)), c.keysKept ? "SelectColor" : "");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.data() + 68)), c.keysKept ? "SelectColor_RB" : "");
    EXPECT_EQ(CurrentOemDev()[offsetof(OEMDEV, nColorMode)], c.colour == 0xFF ? colourBefore : c.colour);
  }
}

// The overlay list's entries are paths for models whose forms are files, and
// key, name and number for models whose forms are the printer's.
TEST_F(SettingsFile, OverlayEntriesFollowTheModelsOverlayKind) {
  // The model table is shared by the whole process, so its value is saved here and put back after
  // the loop.
  const INT32 savedKind = g_pModelTable->nOverlayDlgType;
  struct Case {
    INT32 kind;
    const char16_t* key;
    const char16_t* value;
  } cases[] = {{1, u"Form1.szPath", u"\"FORM01\""}, {2, u"Form1.szPath", u"\"FORM01\""}, {0, u"Form1.szFname", u"\"FORM01\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    g_pModelTable->nOverlayDlgType = c.kind;
    std::vector<BYTE> entry(kOverlayFormBytes, 0);
    // Kinds other than 0 hold a UTF-16 path, 12 bytes for six characters; kind 0 holds 8-bit text.
    // The entry is zeroed first, which ends both. The block below just points at the entry, which
    // has to outlive the call.
    if (c.kind) std::memcpy(entry.data(), u"FORM01", 12);
    else std::memcpy(entry.data(), "FORM01", 6);
    DecodedPreset block{};
    block.pForms = entry.data();
    block.nForms = 1;
    IniDocument* doc = IniDocument_Create();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(SerializeOverlayForms(1, doc, &block, nullptr));
    WCHAR text[64] = {};
    // The text comes back with its quotes, as it stands in the file, so the expected values
    // include them.
    EXPECT_TRUE(IniDocument_GetString(doc, u"Overlay", c.key, u"", text, 64));
    EXPECT_EQ(std::u16string(text), c.value);
    IniDocument_Free(doc);
  }
  g_pModelTable->nOverlayDlgType = savedKind;
}

TEST_F(SettingsFile, ErrorMessages) {
  EXPECT_EQ(std::u16string(SPRINST_GetErrorMsg(7)), u"The settings file could not be read.");
  const std::u16string fallback = u"The settings could not be processed.";
  for (DWORD code : {12u, 16u, 0xFFFFFFFFu}) EXPECT_EQ(std::u16string(SPRINST_GetErrorMsg(code)), fallback) << code;
  // The library is attached again to an empty folder, where it finds no messages. The result must
  // then be an empty string and not null, so that a caller can show it without a check.
  DetachLibrary();
  TempDir empty;
  AttachLibrary(W(empty.path().string() + "/").c_str());
  ASSERT_NE(SPRINST_GetErrorMsg(3), nullptr);
  EXPECT_EQ(std::u16string(SPRINST_GetErrorMsg(3)), u"");
}

// The message keys are read as the model's names compare: letters in any
// case, two digits from 00 to 15 or XX, the whole key; a repeated key keeps
// its first text.
TEST_F(SettingsFile, ErrorMessageKeys) {
  // SetUp has already attached the real package, so it is detached first; the messages then come
  // from the small model compiled below.
  DetachLibrary();
  TempDir dir;
  modeltest::Compile(dir, R"(file model
table DDQUV_ErrMsg
  entry ermsg_03 wide "three"
  entry ERMSG_3 wide "one digit"
  entry ERMSG_004 wide "three digits"
  entry ERMSG_16 wide "sixteen"
  entry ERMSG_03 wide "again"
  entry ERMSG_15x wide "runs past"
  entry ERMSG_1 wide "begins"
  entry Ermsg_xX wide "fallback"
  entry ERMSG_XX wide "second fallback"
  entry ERMSG_15 wide "fifteen"
  entry EMSG_00 wide "other prefix"
end
)", "ZEMRAA_D.WRB");
  AttachLibrary(W(dir.path().string() + "/").c_str());
  // Code 3 gets "three" because that entry comes before "again". Code 4 has only a three-digit
  // key, code 1 a one-digit key, and 16 lies past the last number, so all three get the fallback.
  // Of the two XX entries the first one counts.
  const struct {
    DWORD code;
    const char16_t* text;
  } cases[] = {{3, u"three"}, {15, u"fifteen"}, {4, u"fallback"}, {16, u"fallback"}, {1, u"fallback"}, {0, u"fallback"}};
  for (const auto& c : cases) EXPECT_EQ(std::u16string(SPRINST_GetErrorMsg(c.code)), c.text) << c.code;
}

// Personal information: each value by its limit, the "Public" user, the two
// switches after the values, and values that break their limits reported
// while the others are still taken.
TEST_F(SettingsFile, PersonalInfoImport) {
  using namespace credential_offsets;
  // Every call writes a new file but imports into the same printer, so the values taken by one
  // call are the starting point of the next. The order of the steps below is therefore part of the
  // test.
  auto run = [&](const std::string& body) {
    const auto p = dir_.path() / "personal.ini";
    WriteText(p, "[PersonalInfo]\r\n" + body);
    return SPRINST_PersonalInfoImport("Office", p.string().c_str());
  };
  auto byte = [](const std::vector<BYTE>& s, DWORD at) { return s.at(at); };
  // The fields lie at fixed byte offsets in the record, so they are copied out instead of read
  // through a cast pointer. text() does the same for each character and stops at the zero or the
  // end of the field.
  auto i16 = [](const std::vector<BYTE>& s, DWORD at) {
    INT16 v;
    std::memcpy(&v, s.data() + at, 2);
    return v;
  };
  auto text = [](const std::vector<BYTE>& s, DWORD at, DWORD units) {
    std::u16string out;
    for (DWORD i = 0; i < units; ++i) {
      char16_t c;
      std::memcpy(&c, s.data() + at + 2 * i, 2);
      if (!c) break;
      out += c;
    }
    return out;
  };
  constexpr DWORD kUserAuth = 6808, kAccountTrack = 6809;

  // Another user with an empty key and no password stored: switched off.
  ASSERT_EQ(run("QZUserName=alice\r\nQZUserKey=\r\n"), 0u);
  std::vector<BYTE> s = CurrentOemDev();
  EXPECT_EQ(byte(s, kUserType), 1);
  EXPECT_EQ(text(s, kUserName, 81), u"alice");
  EXPECT_EQ(i16(s, kUserPassLength), 0);
  EXPECT_EQ(byte(s, kUserAuth), 0);
  // With a key: stored enciphered, switched on; an empty key later keeps it.
  ASSERT_EQ(run("QZUserName=bob\r\nQZUserKey = \"s3cret\" \r\n"), 0u);
  s = CurrentOemDev();
  EXPECT_EQ(text(s, kUserName, 81), u"bob");
  EXPECT_GT(i16(s, kUserPassLength), 0);
  EXPECT_EQ(byte(s, kUserAuth), 1);
  const INT16 stored = i16(s, kUserPassLength);
  ASSERT_EQ(run("QZUserName=carol\r\nQZUserKey=\r\n"), 0u);
  s = CurrentOemDev();
  EXPECT_EQ(i16(s, kUserPassLength), stored);
  EXPECT_EQ(byte(s, kUserAuth), 1);
  // A blank line before the key hides it from the line reader.
  ASSERT_EQ(run("\r\nQZUserKey=other-password-text\r\n"), 0u);
  EXPECT_EQ(i16(CurrentOemDev(), kUserPassLength), stored);
  // The public user.
  ASSERT_EQ(run("QZUserName=Public\r\n"), 0u);
  s = CurrentOemDev();
  EXPECT_EQ(byte(s, kUserType), 0);
  EXPECT_EQ(byte(s, kUserAuth), 1);

  // The expected values add up from row to row, since a refused value leaves the earlier one in
  // place. Server 21 is refused and stays 5, while box 7 in the same file is taken.
  // "ThirteenChars" has 13 characters and its field 13 units, which leaves no room for the closing
  // zero; the box number of 17 digits fails against 17 units in the same way.
  struct Case {
    const char* body;
    DWORD result;
    INT16 server;
    const char16_t* department;
    const char16_t* box;
  } cases[] = {
      {"ServerSetting=5\r\nBoxNum=0042\r\n", 0, 5, u"", u"0042"},
      {"ServerSetting=0\r\n", 14, 5, u"", u"0042"},
      {"ServerSetting=21\r\nBoxNum=7\r\n", 14, 5, u"", u"7"},
      {"ServerSetting=x\r\n", 14, 5, u"", u"7"},
      {"QZSectionName=Accounts\r\nQZSectionKey=12345678\r\n", 0, 5, u"Accounts", u"7"},
      {"QZSectionName=ThirteenChars\r\nBoxNum=8\r\n", 14, 5, u"Accounts", u"8"},
      {"BoxNum=12345678901234567\r\n", 14, 5, u"Accounts", u"8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.body), c.result) << c.body;
    s = CurrentOemDev();
    EXPECT_EQ(i16(s, kUserServerSetting), c.server) << c.body;
    EXPECT_EQ(text(s, kDepartmentName, 13), c.department) << c.body;
    EXPECT_EQ(text(s, kBoxNumber, 17), c.box) << c.body;
  }
  EXPECT_EQ(byte(s, kAccountTrack), 1);
  EXPECT_GT(i16(s, kDepartmentPassLength), 0);
  EXPECT_EQ(s.size(), size_t(kOemDevSize));
  // After all these imports the record must still carry a checksum that fits its contents, so
  // every accepted import has to renew it.
  std::vector<BYTE> oem = s;
  const auto* rec = reinterpret_cast<const OEMDEV*>(oem.data());
  EXPECT_EQ(rec->dwChecksum, ComputeSettingsChecksum(rec));
  EXPECT_EQ(SPRINST_PersonalInfoImport("NoSuchPrinter", (dir_.path() / "personal.ini").string().c_str()), 1u);
}

// Every buffer that held the file's text or a value in the clear is cleared
// when the import returns: after values were taken, after a value broke its
// limit, and when the printer could not be used.
TEST_F(SettingsFile, PersonalInfoBuffersAreClearedAfterUse) {
  const auto p = dir_.path() / "personal.ini";
  const std::string path = p.string();
  struct Case {
    const char* what;
    std::string body;
    const char* printer;
    DWORD result;
    bool fileRead;  // the line reader read the file ("QZUserKey")
  } cases[] = {
      {"values taken", "QZUserName=erin\r\nQZUserKey=\"user-secret\"\r\nQZSectionName=Sales\r\nQZSectionKey=dept0042\r\n"
                       "SecPassword=print-secret\r\nBoxNum=12\r\n", "Office", 0, true},
      {"a password past its limit", "SecPassword=" + std::string(17, 'x') + "\r\nQZUserKey=" + std::string(65, 'k') + "\r\n",
       "Office", 14, true},
      {"no key of the line reader", "QZSectionKey=dept0042\r\n", "Office", 0, false},
      {"no such printer", "QZUserKey=user-secret\r\n", "Nobody", 1, false},
  };
  auto zero = [](const auto& v) { return std::all_of(v.begin(), v.end(), [](auto c) { return c == 0; }); };
  for (const Case& c : cases) {
    WriteText(p, "[PersonalInfo]\r\n" + c.body);
    // The caller supplies the buffers, so they can be examined after the function has returned and
    // its work with them is done.
    PersonalInfoBuffers b;
    EXPECT_EQ(PersonalInfoImport(c.printer, path.c_str(), &b), c.result) << c.what;
    // The added 16 is the header line written above: "[PersonalInfo]" has 14 characters and its
    // line end two. The sizes are checked before the contents, because an empty buffer would pass
    // the test for zeros without having held anything.
    EXPECT_EQ(b.file.size(), c.fileRead ? c.body.size() + 16 : 0u) << c.what;
    EXPECT_EQ(b.text.size(), b.file.size()) << c.what;
    EXPECT_EQ(b.value.size(), 1025u) << c.what;
    EXPECT_EQ(b.password.size(), 82u) << c.what;
    EXPECT_TRUE(zero(b.file)) << c.what;
    EXPECT_TRUE(zero(b.text)) << c.what;
    EXPECT_TRUE(zero(b.value)) << c.what;
    EXPECT_TRUE(zero(b.password)) << c.what;
  }
}

// Device collation ("LDCol"): the model's Collate rule for option number 1,
// and the hard disk or memory card among the counted device options.
TEST(StorageOption, CollateRuleAndStorageOptions) {
  // The tables are built by hand, as this test uses no fixture and no attached package. In both
  // value lists, index 0 is the disabling and index 1 the enabling value.
  FeatureOption hdd[3] = {}, card[3] = {};
  std::strcpy(hdd[0].szKey, "DisOpHDD");
  std::strcpy(hdd[1].szKey, "EnaOpHDD");
  std::strcpy(card[0].szKey, "DisOpMemoryCard1");
  // Written in lower case and with extra letters at the end. The second case below expects it to
  // count as the card's enabling value all the same.
  std::strcpy(card[1].szKey, "enaopmemorycard1cok");
  DeviceOptionEntry table[3] = {};
  std::strcpy(table[0].szKey, "OpHDD");
  table[0].pValues = hdd;
  std::strcpy(table[1].szKey, "OpMemoryCard1");
  table[1].pValues = card;
  CollateOption collate[3] = {};
  for (CollateOption& c : collate) c.cbSize = sizeof(CollateOption);
  std::strcpy(collate[0].szKey, "CollateOff");
  collate[0].nValue = 0;
  collate[0].bFlag = -1;
  std::strcpy(collate[1].szKey, "CollateOn");
  collate[1].nValue = 1;
  auto mt = std::make_unique<ModelTable>();
  mt->pCollateList = collate;
  // With flag 1 the answer depends on the storage options: one enabled option is enough, and an
  // option beyond the count is ignored, as in {1, 1, 0, 1}. Selection 5 lies outside the value
  // list and counts as not enabled. Flag -1 gives yes without any option; 0 and 2 give no even
  // with both enabled.
  struct Case {
    INT32 flag, options, hdd, card;
    BOOL want;
  } cases[] = {
      {1, 2, 1, 0, 1}, {1, 2, 0, 1, 1}, {1, 2, 0, 0, 0},  {1, 1, 0, 1, 0},  // the card is not counted
      {1, 2, 5, 0, 0},                                                      // a selection past the values
      {-1, 0, 0, 0, 1}, {0, 2, 1, 1, 0}, {2, 2, 1, 1, 0},
  };
  for (const Case& c : cases) {
    // The flag is set on the entry whose nValue is 1. The first entry has the number 0 and the
    // flag -1, so taking the rule from it would give yes in every case.
    collate[1].bFlag = c.flag;
    DevOptionArea area{};
    area.nDevOptions = c.options;
    area.DevOptionSel[0] = c.hdd;
    area.DevOptionSel[1] = c.card;
    EXPECT_EQ(IsStorageOptionAvailable(mt.get(), table, &area), c.want) << c.flag << " " << c.options << " " << c.hdd
                                                                         << " " << c.card;
  }
  collate[1].nValue = 2;  // no option number 1
  DevOptionArea area{};
  EXPECT_FALSE(IsStorageOptionAvailable(mt.get(), table, &area));
}

TEST(SettingsFileHex, Conversions) {
  const BYTE bytes[3] = {0x0A, 0xFF, 0x10};
  WCHAR text[8];
  // Three bytes need six digits and a closing zero, seven of the eight units. The digits come out
  // in upper case, while the way back below accepts lower case too.
  ASSERT_TRUE(BytesToHexText(bytes, 3, text, 8));
  EXPECT_EQ(std::u16string(text), u"0AFF10");
  BYTE back[73];
  DWORD n = 0;
  ASSERT_TRUE(HexTextToBytes(u"0aff10", back, 73, &n));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(0, std::memcmp(back, bytes, 3));
  // The three texts are an odd number of digits, a wrong second digit and a wrong first digit.
  for (const char16_t* bad : {u"0", u"0g", u"x1"}) EXPECT_FALSE(HexTextToBytes(bad, back, 73, &n));
  // 148 digits are 74 bytes, one more than the buffer of 73 takes.
  std::u16string longText(148, u'0');
  EXPECT_FALSE(HexTextToBytes(longText.c_str(), back, 73, &n));
  std::vector<BYTE> many(74);
  WCHAR big[200];
  // The output has room: 74 bytes need 149 units and 200 are given. The refusal therefore comes
  // from the number of bytes and not from the size of the text buffer.
  EXPECT_FALSE(BytesToHexText(many.data(), 74, big, 200));
}

}  // namespace
