// The UI plug-in's document events as the driver calls them at print start,
// with the print-start entry points of a stand-in user-interface library and
// the prompts answered by the modal script hook.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "device_sim.h"
#include "oemdev.h"
#include "plat/com.h"
#include "plat/commdlg.h"
#include "plat/compstui.h"
#include "plat/drvui.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/printoem.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "print_popup_fields.h"
#include "render_host.h"
#include "store/temp_store.h"

namespace {

std::u16string W(const std::string& s) { return plat::Utf8ToUtf16(s); }

// The job's device context as a rendering plug-in answers on it: a copy of
// the job's record (0x10002) and of the renderer's state (0x10003, the form
// file's handle at 792) while RECORD is set, and whether the job's output is
// suppressed (0x40031). Every other escape is answered 1 and logged in order
// as (escape, input size); a form file handed over (0x40001) is kept.
struct EscapeLog {
  HDC dc = CreateCompatibleDC(nullptr);
  std::vector<std::pair<int, int>> seen;
  std::vector<BYTE> record;
  INT64 heldFile = -1;
  bool suppressed = false;
  bool refuseFormFile = false;
  HANDLE handed = INVALID_HANDLE_VALUE;
  EscapeLog() {
    plat::gdi::SetEscapeHandler(dc, [this](int escape, int cbIn, const void* in, int cbOut, void* out) {
      if (escape == 0x10002 || escape == 0x10003) {
        if (record.empty()) return 0;
        std::vector<BYTE> state(848, 0);
        std::memcpy(state.data() + 792, &heldFile, 8);
        const std::vector<BYTE>& copy = escape == 0x10002 ? record : state;
        if (!out || cbOut < int(copy.size())) return 0;
        std::memcpy(out, copy.data(), copy.size());
        return 1;
      }
      if (escape == 0x40031) return suppressed ? 1 : 0;
      seen.emplace_back(escape, cbIn);
      if (escape == 0x40001 && refuseFormFile) return 0;
      if (escape == 0x40001 && in && cbIn == 8) std::memcpy(&handed, in, 8);
      return 1;
    });
  }
  ~EscapeLog() {
    plat::gdi::SetEscapeHandler(dc, nullptr);
    DeleteDC(dc);
    if (handed != INVALID_HANDLE_VALUE) CloseHandle(handed);
  }
};

// The plug-in in a folder of its own: the package's plug-in and model data,
// and either the package's user-interface library or the stand-in.
class DocEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = store_.dir() + "/driver";
    std::filesystem::create_directories(dir_);
    // The network interfaces: none unless a test lays them out.
    netDir_ = store_.dir() + "/net";
    std::filesystem::create_directories(netDir_);
    const char* oldNet = getenv("ZEMRA_NET_CLASS_DIR");
    hadNet_ = oldNet != nullptr;
    if (oldNet) oldNet_ = oldNet;
    setenv("ZEMRA_NET_CLASS_DIR", netDir_.c_str(), 1);
    // The printer: the package's driver (its default DEVMODE from the driver).
    std::u16string name = u"ORVENTA Sample Color PS", pkg = W(ZEMRA_PACKAGE_DIR), config = u"PSHOSTUI.DLL";
    std::u16string deps = u"ZEMRAA_C.DLL";
    deps.push_back(0);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = name.data();
    di.pDriverPath = pkg.data();
    di.pConfigFile = config.data();
    di.pDependentFiles = deps.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    std::u16string printer = u"Office", port = u"IP_127.0.0.1";
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = printer.data();
    pi.pDriverName = name.data();
    pi.pPortName = port.data();
    printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer_, nullptr);
  }
  void TearDown() override {
    if (hadNet_) setenv("ZEMRA_NET_CLASS_DIR", oldNet_.c_str(), 1);
    else unsetenv("ZEMRA_NET_CLASS_DIR");
    plat::ui::OnModal(nullptr);
    if (ui_) ui_->Release();
    if (module_) FreeLibrary(module_);
    if (printer_) ClosePrinter(printer_);
  }
  // The plug-in of KIT: 'A' the XP kit's (print start on the renderer's copy
  // of the job's record), 'W' the Vista kit's (on the job's own DEVMODE, and
  // the XPS path). Files of the kit's names; the stand-in library serves
  // both.
  void Load(bool fakeLibrary, char kit = 'A') {
    kit_ = kit;
    const std::string prefix = std::string("ZEMRA") + kit + "_";
    const auto skip = std::filesystem::copy_options::skip_existing;
    // Copies, not links: a library's folder is that of its real path.
    for (const char* f : {"C.DLL", "D.WRB", "R.DLL"})
      std::filesystem::copy_file(std::string(ZEMRA_PACKAGE_DIR) + "/" + prefix + f, dir_ + "/" + prefix + f, skip);
    std::filesystem::copy_file(fakeLibrary ? std::string(ZEMRA_FAKE_DIR) + "/ZEMRAA_U.DLL"
                                           : std::string(ZEMRA_PACKAGE_DIR) + "/" + prefix + "U.DLL",
                               dir_ + "/" + prefix + "U.DLL");
    // The package's library shows its dialogs from the dialog-template library.
    if (!fakeLibrary)
      std::filesystem::copy_file(std::string(ZEMRA_PACKAGE_DIR) + "/" + prefix + "S.DLL", dir_ + "/" + prefix + "S.DLL",
                                 skip);
    ASSERT_EQ(plat::com::CreateInstanceFromLibrary(W(dir_ + "/" + prefix + "C.DLL").c_str(), CLSID_OEMUI,
                                                   IID_IPrintOemUI2, reinterpret_cast<void**>(&ui_), &module_),
              S_OK);
  }
  void Unload() {
    if (ui_) ui_->Release();
    ui_ = nullptr;
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
  }
  // A library of the loaded kit in the plug-in's folder ("U.DLL": the
  // user-interface library).
  std::string KitFile(const char* suffix) const { return dir_ + "/ZEMRA" + kit_ + "_" + suffix; }
  // The printer's DEVMODE with a change to its private record.
  std::vector<BYTE> Devmode(void (*change)(OEMDEV*)) {
    LONG size = DocumentPropertiesW(nullptr, printer_, nullptr, nullptr, nullptr, 0);
    std::vector<BYTE> dm(static_cast<size_t>(size));
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, nullptr, reinterpret_cast<DEVMODEW*>(dm.data()), nullptr,
                                  DM_OUT_BUFFER),
              IDOK);
    auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
    auto* s = reinterpret_cast<OEMDEV*>(dm.data() + d->dmSize + 16);
    if (change) change(s);
    s->dwChecksum = ComputeSettingsChecksum(s);
    return dm;
  }
  // A job of the printer printed with DM; its id.
  DWORD StartJob(std::vector<BYTE>& dm, HANDLE* h) {
    const auto* pub = reinterpret_cast<const DEVMODEW*>(dm.data());
    if (dm.size() >= size_t(pub->dmSize) + 16 + kOemDevSize)
      jobRecord_.assign(dm.begin() + pub->dmSize + 16, dm.begin() + pub->dmSize + 16 + kOemDevSize);
    else
      jobRecord_.clear();
    PRINTER_DEFAULTSW d{nullptr, reinterpret_cast<DEVMODEW*>(dm.data()), PRINTER_ACCESS_USE};
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Office"), h, &d));
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Letter"), nullptr, const_cast<LPWSTR>(u"RAW")};
    return StartDocPrinterW(*h, 1, reinterpret_cast<LPBYTE>(&doc));
  }
  // Start-doc-post on the job's device context, whose renderer holds the
  // record of the job last started.
  INT StartDocPost(LONG job, HRESULT* hr) {
    EscapeLog renderer;
    return StartDocPostOn(renderer, job, hr);
  }
  // A hand-off value of the user's key; empty when missing.
  // (Under the caller's SID in HKEY_USERS, else HKEY_CURRENT_USER.)
  std::vector<BYTE> Handoff(const char16_t* value) {
    const std::u16string sub = u"Software\\ORVENTA\\ORVENTA Sample Color PS\\Office";
    HKEY k = nullptr;
    std::vector<BYTE> out;
    HKEY users = nullptr;
    if (RegOpenKeyExW(HKEY_USERS, nullptr, 0, KEY_READ, &users) == ERROR_SUCCESS) {
      WCHAR name[256];
      for (DWORD i = 0; !k && i < 16; ++i) {
        DWORD n = 256;
        if (RegEnumKeyExW(users, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (RegOpenKeyExW(users, (std::u16string(name) + u"\\" + sub).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
          k = nullptr;
      }
      RegCloseKey(users);
    }
    if (!k && RegOpenKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return out;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(k, value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      out.resize(size);
      RegQueryValueExW(k, value, nullptr, &type, out.data(), &size);
    }
    RegCloseKey(k);
    return out;
  }
  // Puts PAIRS into the sample model's FeatureSetting table (and MESSAGES,
  // "key text" lines, into its MessageStr table) and compiles it as the
  // plug-in's model data (before Load).
  void UseModel(const std::vector<std::string>& pairs, const std::vector<std::string>& messages = {}) {
    std::ifstream in(ZEMRA_SAMPLE_MODEL);
    std::stringstream text;
    text << in.rdbuf();
    std::string model = text.str();
    const std::string anchor = "table FeatureSetting pairs\n";
    const size_t at = model.find(anchor);
    ASSERT_NE(at, std::string::npos);
    std::string lines;
    for (const std::string& p : pairs) lines += "  pair " + p + "\n";
    model.insert(at + anchor.size(), lines);
    const std::string messageAnchor = "table MessageStr\n";
    const size_t messageAt = model.find(messageAnchor);
    ASSERT_NE(messageAt, std::string::npos);
    std::string entries;
    for (const std::string& m : messages) entries += "  entry " + m + "\n";
    model.insert(messageAt + messageAnchor.size(), entries);
    const std::string source = store_.dir() + "/model.txt", target = dir_ + "/ZEMRAA_D.WRB";
    std::ofstream(source) << model;
    std::filesystem::remove(target);
    const char* argv[] = {ZEMRA_WRBC, source.c_str(), target.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ZEMRA_WRBC, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Changes the printer's device options (printer data "DevOption").
  void ChangeDevOption(const std::vector<std::pair<size_t, INT32>>& values16,
                       const std::vector<std::pair<size_t, INT32>>& values32 = {}) {
    HANDLE admin = nullptr;
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Office"), &admin, &d));
    BYTE area[976] = {};
    DWORD type = 0, got = 0;
    ASSERT_EQ(GetPrinterDataW(admin, const_cast<LPWSTR>(u"DevOption"), &type, area, sizeof area, &got),
              DWORD(ERROR_SUCCESS));
    for (const auto& [at, v] : values16) {
      const INT16 w = INT16(v);
      std::memcpy(area + at, &w, 2);
    }
    for (const auto& [at, v] : values32) std::memcpy(area + at, &v, 4);
    ASSERT_EQ(SetPrinterDataW(admin, const_cast<LPWSTR>(u"DevOption"), REG_BINARY, area, sizeof area),
              DWORD(ERROR_SUCCESS));
    ClosePrinter(admin);
  }
  // A value of the user's key of the printer (SUB under it, or the key).
  void SetUserDword(const char16_t* sub, const char16_t* value, DWORD v) {
    std::u16string path = u"Software\\ORVENTA\\ORVENTA Sample Color PS\\Office";
    if (sub) path += std::u16string(u"\\") + sub;
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(k);
  }
  // The user's stored output method (the credential store's one-byte value),
  // which print start takes into the job's record.
  void SetStoredOutputMethod(BYTE method) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\ORVENTA\\ORVENTA Sample Color PS\\Office\\OutputMethod", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, u"OutputMethodValue", 0, REG_BINARY, &method, 1);
    RegCloseKey(k);
  }
  DWORD UserDword(const char16_t* sub, const char16_t* value) {
    std::u16string path = u"Software\\ORVENTA\\ORVENTA Sample Color PS\\Office";
    if (sub) path += std::u16string(u"\\") + sub;
    HKEY k = nullptr;
    DWORD v = 0xFFFFFFFF, size = sizeof v, type = 0;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return v;
    RegQueryValueExW(k, value, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(k);
    return v;
  }
  // Start-doc-post on a device context whose escapes are recorded.
  INT StartDocPostOn(EscapeLog& renderer, LONG job, HRESULT* hr) {
    renderer.record = jobRecord_;
    INT result = 77;
    *hr = ui_->DocumentEvent(printer_, renderer.dc, DOCUMENTEVENT_STARTDOCPOST, sizeof job, &job, 0, nullptr, &result);
    return result;
  }
  // The job id handed off for the renderer: the Vista kit's print start
  // makes it; the XP kit's renderer makes its own.
  size_t JobIdSize() const { return kit_ == 'W' ? 54u : 0u; }
  // Whether the job is gone or being deleted.
  static bool Cancelled(HANDLE h, DWORD job) {
    DWORD needed = 0;
    GetJobW(h, job, 1, nullptr, 0, &needed);
    std::vector<BYTE> info(needed + 1);
    const bool present = needed && GetJobW(h, job, 1, info.data(), needed, &needed);
    return !present || (reinterpret_cast<JOB_INFO_1W*>(info.data())->Status & JOB_STATUS_DELETING) != 0;
  }
  DWORD HandoffDword(const char16_t* value) {
    std::vector<BYTE> v = Handoff(value);
    DWORD d = 0xFFFFFFFF;
    if (v.size() == 4) std::memcpy(&d, v.data(), 4);
    return d;
  }

  plat::testing::TempStore store_;
  std::string netDir_, oldNet_;
  bool hadNet_ = false;
  std::string dir_;
  char kit_ = 'A';
  std::vector<BYTE> jobRecord_;  // the private record of the job last started
  HANDLE printer_ = nullptr;
  HMODULE module_ = nullptr;
  IPrintOemUI2* ui_ = nullptr;
};

// The Vista kit answers each path's events; the XP kit has the GDI path only
// and answers its four events whatever the context.
TEST_F(DocEventTest, QueryFiltersOfBothPaths) {
  struct Case {
    const char* name;
    char kit;
    HDC dc;
    UINT room, wantReturned, wantNeeded;
    std::vector<DWORD> events;
  } cases[] = {
      {"GDI, room for 4", 'W', reinterpret_cast<HDC>(0x10), 4, 4, 0, {1, 13, 6, 3}},
      {"GDI, room for 3", 'W', reinterpret_cast<HDC>(0x10), 3, 0, 0, {}},
      {"XPS, room for 13", 'W', reinterpret_cast<HDC>(-1), 13, 13, 0, {7, 12, 1, 13, 2, 5, 8, 11, 3, 4, 9, 10, 6}},
      {"XPS, room for 12", 'W', reinterpret_cast<HDC>(-1), 12, 0, 13, {}},
      {"XP kit, GDI, room for 4", 'A', reinterpret_cast<HDC>(0x10), 4, 4, 0, {1, 13, 6, 3}},
      {"XP kit, GDI, room for 3", 'A', reinterpret_cast<HDC>(0x10), 3, 0, 0, {}},
      {"XP kit, XPS context, room for 13", 'A', reinterpret_cast<HDC>(-1), 13, 4, 0, {1, 13, 6, 3}},
  };
  for (const auto& c : cases) {
    if (c.kit != kit_ || !ui_) {
      Unload();
      Load(false, c.kit);
    }
    std::vector<BYTE> buf(sizeof(DOCEVENT_FILTER) + 16 * sizeof(DWORD), 0);
    auto* f = reinterpret_cast<DOCEVENT_FILTER*>(buf.data());
    f->cbSize = UINT(buf.size());
    f->cElementsAllocated = c.room;
    INT result = 0;
    EXPECT_EQ(ui_->DocumentEvent(printer_, c.dc, DOCUMENTEVENT_QUERYFILTER, 0, nullptr, ULONG(buf.size()), f, &result),
              S_OK)
        << c.name;
    EXPECT_EQ(result, 1) << c.name;
    EXPECT_EQ(f->cElementsReturned, c.wantReturned) << c.name;
    EXPECT_EQ(f->cElementsNeeded, c.wantNeeded) << c.name;
    for (size_t i = 0; i < c.events.size(); ++i) EXPECT_EQ(f->aDocEventCall[i], c.events[i]) << c.name << " " << i;
  }
}

// The Vista kit reads the job's own DEVMODE.
TEST_F(DocEventTest, PrintStartWithoutAJobOrItsSettingsIsLeftToTheHost) {
  Load(true, 'W');
  HRESULT hr = S_OK;
  EXPECT_EQ(StartDocPost(0, &hr), -1);
  EXPECT_EQ(hr, E_FAIL);
  // A job whose DEVMODE has no private record of this driver.
  DEVMODEW bare{};
  bare.dmSize = sizeof bare;
  std::vector<BYTE> dm(reinterpret_cast<BYTE*>(&bare), reinterpret_cast<BYTE*>(&bare) + sizeof bare);
  HANDLE h = nullptr;
  const DWORD job = StartJob(dm, &h);
  ASSERT_NE(job, 0u);
  EXPECT_EQ(StartDocPost(LONG(job), &hr), 0);
  EXPECT_EQ(hr, E_NOTIMPL);
  EXPECT_TRUE(Handoff(u"JOBID").empty());
  EndDocPrinter(h);
  ClosePrinter(h);
}

TEST_F(DocEventTest, ThePackageLibraryCarriesPrintStartThrough) {
  Load(false);  // the package's own library: no device to ask, nothing to prompt
  std::vector<BYTE> dm = Devmode(nullptr);
  HANDLE h = nullptr;
  const DWORD job = StartJob(dm, &h);
  HRESULT hr = E_FAIL;
  EXPECT_EQ(StartDocPost(LONG(job), &hr), 1);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(Handoff(u"JOBID").size(), JobIdSize());
  EXPECT_EQ(HandoffDword(u"UserAuthSet"), 1u);
  EXPECT_EQ(HandoffDword(u"UserSettingSet"), 0u);
  EndDocPrinter(h);
  ClosePrinter(h);
}

TEST_F(DocEventTest, PrintStartWritesTheHandOffs) {
  Load(true, 'W');
  std::vector<BYTE> dm = Devmode(nullptr);
  HANDLE h = nullptr;
  const DWORD job = StartJob(dm, &h);
  HRESULT hr = E_FAIL;
  EXPECT_EQ(StartDocPost(LONG(job), &hr), 1);
  EXPECT_EQ(hr, S_OK);
  const std::vector<BYTE> id = Handoff(u"JOBID");
  ASSERT_EQ(id.size(), 54u);  // 26 characters and the terminator
  std::string text;
  for (size_t i = 0; i + 2 < id.size(); i += 2) text.push_back(char(id[i]));
  EXPECT_EQ(text.substr(0, 6), "ACDE48");
  EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos) << text;
  EXPECT_EQ(Handoff(u"OptionIdList").size(), 260u);
  EXPECT_EQ(HandoffDword(u"UserAuthSet"), 1u);
  EXPECT_EQ(Handoff(u"UserAuth").size(), 604u);
  EXPECT_EQ(HandoffDword(u"UserSettingSet"), 0u);
  EndDocPrinter(h);
  ClosePrinter(h);
}

// The job id: the first adapter's address (in adapter-number order, the
// interfaces' name order) and the UTC time; the fixed prefix and a
// pseudo-random number when no adapter has an address or the process holds
// netapi32.dll already.
TEST_F(DocEventTest, JobIdTakesTheAdapterAddress) {
  Load(false, 'W');
  SYSTEMTIME utc{};
  utc.wYear = 2026;
  utc.wMonth = 12;
  utc.wDay = 16;
  utc.wHour = 22;
  utc.wMinute = 5;
  utc.wSecond = 9;
  plat::settings::SetFixedUtcTime(utc);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> interfaces;  // name, address file
    bool holdNetapi;
    const char* address;  // null: the fixed prefix and a number
  } cases[] = {
      {"two adapters", {{"eth1", "00:11:22:33:44:55\n"}, {"eth0", "aa:bb:cc:dd:ee:0f\n"}}, false, "AABBCCDDEE0F"},
      {"no interface", {}, false, nullptr},
      {"loopback and odd files only",
       {{"lo", "00:00:00:00:00:00\n"}, {"a0", ""}, {"b0", "xx:yy"}, {"c0", std::string(5000, '7')}},
       false,
       nullptr},
      {"netapi32 held by the process", {{"eth0", "aa:bb:cc:dd:ee:0f\n"}}, true, nullptr},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(netDir_);
    for (const auto& [name, address] : c.interfaces) {
      std::filesystem::create_directories(netDir_ + "/" + name);
      std::ofstream(netDir_ + "/" + name + "/address", std::ios::binary) << address;
    }
    HMODULE held = c.holdNetapi ? LoadLibraryW(u"netapi32.dll") : nullptr;
    std::vector<BYTE> dm = Devmode(nullptr);
    HANDLE h = nullptr;
    const DWORD job = StartJob(dm, &h);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(StartDocPost(LONG(job), &hr), 1) << c.name;
    if (held) FreeLibrary(held);
    const std::vector<BYTE> id = Handoff(u"JOBID");
    ASSERT_EQ(id.size(), 54u) << c.name;  // 26 characters and the terminator
    std::string text;
    for (size_t i = 0; i + 2 < id.size(); i += 2) text.push_back(char(id[i]));
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos) << c.name << ": " << text;
    if (c.address) {
      EXPECT_EQ(text.substr(0, 12), c.address) << c.name;
    } else {
      EXPECT_EQ(text.substr(0, 6), "ACDE48") << c.name;
      EXPECT_LE(std::stoul(text.substr(6, 6), nullptr, 16), 0x7FFFul) << c.name;
    }
    EXPECT_EQ(text.substr(12), "0C101605090000") << c.name;  // month, day, hour, minute, second, milliseconds
    EXPECT_EQ(GetModuleHandleW(u"netapi32.dll"), nullptr) << c.name;  // freed after use
    EndDocPrinter(h);
    ClosePrinter(h);
  }
}

TEST_F(DocEventTest, SecurePrintDialogAnsweredByTheScript) {
  Load(true);
  // A record that asks for secure print, on a printer that prompts for it.
  HANDLE admin = nullptr;
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Office"), &admin, &d));
  BYTE area[976] = {};
  DWORD type = 0, got = 0;
  ASSERT_EQ(GetPrinterDataW(admin, const_cast<LPWSTR>(u"DevOption"), &type, area, sizeof area, &got),
            DWORD(ERROR_SUCCESS));
  const INT16 on = 1;
  std::memcpy(area + 970, &on, 2);  // PopupUserSettingDlg
  ASSERT_EQ(SetPrinterDataW(admin, const_cast<LPWSTR>(u"DevOption"), REG_BINARY, area, sizeof area),
            DWORD(ERROR_SUCCESS));
  ClosePrinter(admin);
  // Print start takes the user's stored output method into the job.
  SetStoredOutputMethod(3);
  struct Case {
    const char* name;
    int answer;
    DWORD settingSet;
    bool cancelled;
  } cases[] = {{"OK", IDOK, 1, false}, {"cancel", IDCANCEL, 0, true}};
  for (const auto& c : cases) {
    std::vector<std::u16string> shown;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::MessageBox) return;
      shown.push_back(m.text);
      m.result = c.answer;
    });
    std::vector<BYTE> dm = Devmode([](OEMDEV* s) { s->nOutputMethod = 3; });
    HANDLE h = nullptr;
    const DWORD job = StartJob(dm, &h);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(StartDocPost(LONG(job), &hr), 1) << c.name;
    ASSERT_EQ(shown.size(), 1u) << c.name;
    EXPECT_EQ(shown[0], u"Secure print") << c.name;
    EXPECT_EQ(HandoffDword(u"UserSettingSet"), c.settingSet) << c.name;
    EXPECT_EQ(Handoff(u"UserSettingInfo").size(), c.settingSet ? 636u : (Handoff(u"UserSettingInfo").size()))
        << c.name;
    DWORD needed = 0;
    GetJobW(h, job, 1, nullptr, 0, &needed);
    std::vector<BYTE> info(needed + 1);
    const bool present = needed && GetJobW(h, job, 1, info.data(), needed, &needed);
    const bool deleting =
        present && (reinterpret_cast<JOB_INFO_1W*>(info.data())->Status & JOB_STATUS_DELETING) != 0;
    EXPECT_EQ(!present || deleting, c.cancelled) << c.name;
    EndDocPrinter(h);
    ClosePrinter(h);
    plat::ui::OnModal(nullptr);
  }
}

// The package's own secure-print popup at print start: the ID and the
// password the user gives travel in the hand-off, the password enciphered;
// Cancel cancels the job.
TEST_F(DocEventTest, ThePackageSecurePrintPopupAtPrintStart) {
  Load(false);
  HANDLE admin = nullptr;
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Office"), &admin, &d));
  BYTE area[976] = {};
  DWORD type = 0, got = 0;
  ASSERT_EQ(GetPrinterDataW(admin, const_cast<LPWSTR>(u"DevOption"), &type, area, sizeof area, &got),
            DWORD(ERROR_SUCCESS));
  const INT16 on = 1;
  std::memcpy(area + 970, &on, 2);  // PopupUserSettingDlg
  ASSERT_EQ(SetPrinterDataW(admin, const_cast<LPWSTR>(u"DevOption"), REG_BINARY, area, sizeof area),
            DWORD(ERROR_SUCCESS));
  ClosePrinter(admin);
  SetStoredOutputMethod(3);  // print start takes the user's stored output method
  for (const INT_PTR answer : {INT_PTR(IDOK), INT_PTR(IDCANCEL)}) {
    SCOPED_TRACE(answer);
    int shown = 0;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::Dialog || m.templateId != kUserSettingTemplate) return;
      ++shown;
      plat::ui::Type(GetDlgItem(m.hwnd, 1424), u"4711");
      plat::ui::Type(GetDlgItem(m.hwnd, 2027), u"pw-9");
      plat::ui::Click(GetDlgItem(m.hwnd, int(answer)));
    });
    std::vector<BYTE> dm = Devmode([](OEMDEV* s) { s->nOutputMethod = 3; });
    HANDLE h = nullptr;
    const DWORD job = StartJob(dm, &h);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(StartDocPost(LONG(job), &hr), 1);
    EXPECT_EQ(shown, 1);
    const bool ok = answer == IDOK;
    EXPECT_EQ(HandoffDword(u"UserSettingSet"), ok ? 1u : 0u);
    if (ok) {
      const std::vector<BYTE> info = Handoff(u"UserSettingInfo");
      ASSERT_EQ(info.size(), 636u);
      EXPECT_EQ(std::memcmp(info.data() + 352, u"4711", 10), 0);
      const std::string password(reinterpret_cast<const char*>(info.data() + 386), 73);
      EXPECT_EQ(password.find("pw-9"), std::string::npos);  // never in the clear
    }
    DWORD needed = 0;
    GetJobW(h, job, 1, nullptr, 0, &needed);
    std::vector<BYTE> jobInfo(needed + 1);
    const bool present = needed && GetJobW(h, job, 1, jobInfo.data(), needed, &needed);
    const bool deleting =
        present && (reinterpret_cast<JOB_INFO_1W*>(jobInfo.data())->Status & JOB_STATUS_DELETING) != 0;
    EXPECT_EQ(!present || deleting, !ok);
    EndDocPrinter(h);
    ClosePrinter(h);
    plat::ui::OnModal(nullptr);
  }
}

TEST_F(DocEventTest, CreateDcTalksToTheDeviceOnlyOnWindows2000) {
  Load(true);
  auto calls = reinterpret_cast<DWORD (*)()>(GetProcAddress(LoadLibraryW(W(dir_ + "/ZEMRAA_U.DLL").c_str()),
                                                            "FakeUi_CreateDcCalls"));
  ASSERT_NE(calls, nullptr);
  struct Case {
    const char* name;
    DWORD major, minor;
    BYTE outputMethod;
    INT wantResult;
    HRESULT wantHr;
    DWORD wantCalls;
  } cases[] = {
      {"Windows 10", 10, 0, 0, 1, S_OK, 0},
      {"Windows 2000, nothing to prompt", 5, 0, 0, 0, E_NOTIMPL, 1},
      {"Windows 2000, secure print", 5, 0, 3, 1, S_OK, 1},
  };
  for (const auto& c : cases) {
    plat::settings::SetOsVersion(c.major, c.minor, 0);
    const DWORD before = calls();
    std::vector<BYTE> dm = Devmode(nullptr);
    auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
    auto* s = reinterpret_cast<OEMDEV*>(dm.data() + d->dmSize + 16);
    s->nOutputMethod = c.outputMethod;
    s->dwChecksum = ComputeSettingsChecksum(s);
    DOCEVENT_CREATEDCPRE in{const_cast<LPWSTR>(u"ORVENTA Sample Color PS"), const_cast<LPWSTR>(u"Office"), d, FALSE};
    INT result = 77;
    EXPECT_EQ(ui_->DocumentEvent(printer_, reinterpret_cast<HDC>(0x10), DOCUMENTEVENT_CREATEDCPRE, sizeof in, &in, 0,
                                 nullptr, &result),
              c.wantHr)
        << c.name;
    EXPECT_EQ(result, c.wantResult) << c.name;
    EXPECT_EQ(calls() - before, c.wantCalls) << c.name;
    if (c.wantCalls) {
      EXPECT_EQ(Handoff(u"OptionIdList").size(), 260u) << c.name;
    }
  }
  plat::settings::SetOsVersion(10, 0, 0);
}

TEST_F(DocEventTest, XpsPrintStartHandsTheTicketBack) {
  Load(true, 'W');
  std::vector<BYTE> dm = Devmode(nullptr);
  HANDLE h = nullptr;
  const DWORD job = StartJob(dm, &h);
  const std::string ticket =
      "PREFIX<?xml version=\"1.0\" encoding=\"UTF-8\"?><psf:PrintTicket xmlns:psf=\"http://example.com/psf\" "
      "version=\"1\"><psf:Feature name=\"psf:Copies\"/></psf:PrintTicket>TRAILING";
  struct Case {
    const char* name;
    LONG job;
    bool withTicket;
    HRESULT wantHr;
  } cases[] = {
      {"job and ticket", LONG(job), true, S_OK},
      {"no job id", 0, true, E_FAIL},
      {"no ticket", LONG(job), false, E_FAIL},
  };
  for (const auto& c : cases) {
    PrintNamedProperty props[2] = {};
    props[0].propertyName = const_cast<WCHAR*>(u"JobIdentifier");
    props[0].propertyValue.ePropertyType = kPropertyTypeInt32;
    props[0].propertyValue.value.propertyInt32 = c.job;
    props[1].propertyName = const_cast<WCHAR*>(u"PrintTicket");
    props[1].propertyValue.ePropertyType = kPropertyTypeBuffer;
    props[1].propertyValue.value.propertyBlob.cbBuf = DWORD(ticket.size());
    props[1].propertyValue.value.propertyBlob.pBuf = const_cast<char*>(ticket.data());
    PrintPropertiesCollection in{c.withTicket ? 2u : 1u, props};
    PrintPropertiesCollection* answer = nullptr;
    INT result = 77;
    EXPECT_EQ(ui_->DocumentEvent(printer_, reinterpret_cast<HDC>(-1), 7, sizeof in, &in, sizeof answer, &answer,
                                 &result),
              c.wantHr)
        << c.name;
    EXPECT_EQ(result, 1) << c.name;
    if (c.wantHr != S_OK) {
      EXPECT_EQ(answer, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(answer, nullptr) << c.name;
    ASSERT_EQ(answer->numberOfProperties, 1u);
    EXPECT_EQ(std::u16string(answer->propertiesCollection[0].propertyName), u"PrintTicket");
    const auto& blob = answer->propertiesCollection[0].propertyValue.value.propertyBlob;
    const std::string text(static_cast<const char*>(blob.pBuf), blob.cbBuf);
    EXPECT_EQ(text.rfind("PREFIX<?xml", 0), 0u) << text;
    EXPECT_NE(text.find("psf:Copies"), std::string::npos) << text;
    EXPECT_EQ(text.find("TRAILING"), std::string::npos) << text;
    GlobalFree(answer);
    EXPECT_EQ(Handoff(u"JOBID").size(), 54u);
  }
  EndDocPrinter(h);
  ClosePrinter(h);
}

// The sample model's "DevUserAuthentication" values: users checked at the
// device, by a middle server.
constexpr INT32 kAuthAtDevice = 1, kAuthByMiddleServer = 3;

// With user authentication at print start, the dialog's answer decides: a
// cancel drops the renderer's output (escape 0x40002) and the job; on a
// model with a middle server that the device uses, the middle server's
// dialog asks instead.
TEST_F(DocEventTest, AuthenticationAtPrintStart) {
  Load(true);
  ChangeDevOption({{964, 1}});  // PopupAuthenticDlg
  struct Case {
    const char* name;
    INT32 userAuthentication;  // selection of the device option
    int answer;
    const char16_t* dialog;
    DWORD authSet;
    bool dropped;
  } cases[] = {
      {"device, OK", kAuthAtDevice, IDOK, u"User authentication", 1, false},
      {"device, cancel", kAuthAtDevice, IDCANCEL, u"User authentication", 0, true},
      {"middle server, OK", kAuthByMiddleServer, IDOK, u"Middle server authentication", 1, false},
      {"middle server, cancel", kAuthByMiddleServer, IDCANCEL, u"Middle server authentication", 0, true},
  };
  for (const auto& c : cases) {
    ChangeDevOption({}, {{696 + 4 * 2, c.userAuthentication}});
    std::vector<std::u16string> shown;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::MessageBox) return;
      shown.push_back(m.text);
      m.result = c.answer;
    });
    std::vector<BYTE> dm = Devmode(nullptr);
    HANDLE h = nullptr;
    const DWORD job = StartJob(dm, &h);
    EscapeLog escapes;
    HRESULT hr = E_FAIL;
    EXPECT_EQ(StartDocPostOn(escapes, LONG(job), &hr), 1) << c.name;
    EXPECT_EQ(hr, S_OK) << c.name;
    ASSERT_EQ(shown.size(), 1u) << c.name;
    EXPECT_EQ(shown[0], c.dialog) << c.name;
    EXPECT_EQ(HandoffDword(u"UserAuthSet"), c.authSet) << c.name;
    if (c.authSet) {
      EXPECT_EQ(Handoff(u"UserAuth_MiddleServer").size(), 4472u) << c.name;
    }
    const std::vector<std::pair<int, int>> drop = {{0x40002, 0}};
    const std::vector<std::pair<int, int>> none;
    EXPECT_EQ(escapes.seen, c.dropped ? drop : none) << c.name;
    EXPECT_EQ(Cancelled(h, job), c.dropped) << c.name;
    EXPECT_EQ(Handoff(u"JOBID").size(), JobIdSize()) << c.name;
    EndDocPrinter(h);
    ClosePrinter(h);
    plat::ui::OnModal(nullptr);
  }
}

// The logon name taken for a user who stored none goes to the library's
// length check; a name it refuses is not sent, one it passes is.
TEST_F(DocEventTest, TheLogonNameTakenPassesTheLibrarysLengthCheck) {
  UseModel({"UserAuthentication Enable", "UseDefaultLoginUserName Enable"});
  Load(true);
  ChangeDevOption({{964, 1}});                // PopupAuthenticDlg
  ChangeDevOption({}, {{696 + 4 * 2, 1}});  // the device authenticates
  HMODULE fake = LoadLibraryW(W(dir_ + "/ZEMRAA_U.DLL").c_str());
  ASSERT_NE(fake, nullptr);
  auto setAnswer = reinterpret_cast<void (*)(BOOL)>(GetProcAddress(fake, "FakeUi_SetLimitCheck"));
  auto asked = reinterpret_cast<const char16_t* (*)()>(GetProcAddress(fake, "FakeUi_LimitAsked"));
  ASSERT_TRUE(setAnswer && asked);
  plat::ui::OnModal([](plat::ui::Modal& m) {
    if (m.kind == plat::ui::ModalKind::MessageBox) m.result = IDOK;
  });
  for (const BOOL fits : {TRUE, FALSE}) {
    SCOPED_TRACE(fits);
    setAnswer(fits);
    std::vector<BYTE> dm = Devmode(nullptr);
    HANDLE h = nullptr;
    const DWORD job = StartJob(dm, &h);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(StartDocPost(LONG(job), &hr), 1);
    EXPECT_EQ(std::u16string(asked()), u"RecipientUserName|user|80");
    const std::vector<BYTE> auth = Handoff(u"UserAuth");
    ASSERT_EQ(auth.size(), 604u);
    std::u16string name(81, u'\0');
    std::memcpy(name.data(), auth.data() + 1, 162);
    EXPECT_EQ(std::u16string(name.c_str()), fits ? u"user" : u"");
    EndDocPrinter(h);
    ClosePrinter(h);
  }
  plat::ui::OnModal(nullptr);
  FreeLibrary(fake);
}

// A failed verification shows the device's answer with the model's line
// under it and the model's caption (built-in texts where the model has
// none): a box after the silent verification, a yes/no question after the
// dialog ("No" ends the job).
TEST_F(DocEventTest, FailedVerificationBoxesUseTheModelTexts) {
  struct Case {
    const char* name;
    bool modelTexts;
    bool dialog;
    const char16_t* text;
    const char16_t* caption;
  } cases[] = {
      {"silent, model texts", true, false, u"The printer could not verify the user.\nCheck the user on the printer.",
       u"Information"},
      {"dialog, model texts", true, true, u"The printer could not verify the user.\nTry another user?",
       u"Information"},
      {"silent, built-in texts", false, false,
       u"The printer could not verify the user.\nThe user could not be verified with the device.", u"Information"},
      {"dialog, built-in texts", false, true,
       u"The printer could not verify the user.\nThe user could not be verified with the device. Enter the user "
       u"again?",
       u"Information"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (module_) {
      if (ui_) ui_->Release();
      ui_ = nullptr;
      FreeLibrary(module_);
      module_ = nullptr;
      std::filesystem::remove(dir_ + "/ZEMRAA_U.DLL");
    }
    std::vector<std::string> messages;
    if (c.modelTexts)
      messages = {"Msg442 wide \"Check the user on the printer.\"", "Msg350 wide \"Try another user?\""};
    UseModel({}, messages);
    Load(true);
    ChangeDevOption({{962, 1}, {964, c.dialog ? 1 : 0}});  // VerifyAuthentic, PopupAuthenticDlg
    ChangeDevOption({}, {{696 + 4 * 2, kAuthAtDevice}});
    // Held here, so that the plug-in's loads get this instance and its answer.
    HMODULE fake = LoadLibraryW(W(dir_ + "/ZEMRAA_U.DLL").c_str());
    ASSERT_NE(fake, nullptr);
    auto setVerify = reinterpret_cast<void (*)(DWORD)>(GetProcAddress(fake, "FakeUi_SetVerify"));
    ASSERT_NE(setVerify, nullptr);
    setVerify(1);  // the device could not verify the user
    std::vector<plat::ui::Modal> shown;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::MessageBox) return;
      m.result = m.type & MB_YESNO ? IDNO : IDOK;
      shown.push_back(m);
    });
    std::vector<BYTE> dm = Devmode(nullptr);
    HANDLE h = nullptr;
    const DWORD job = StartJob(dm, &h);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(StartDocPost(LONG(job), &hr), 1);
    ASSERT_EQ(shown.size(), c.dialog ? 2u : 1u);
    const plat::ui::Modal& box = shown.back();
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.caption, c.caption);
    EXPECT_EQ(box.type & (MB_YESNO | MB_ICONQUESTION | MB_ICONINFORMATION),
              c.dialog ? UINT(MB_YESNO | MB_ICONQUESTION) : UINT(MB_ICONINFORMATION));
    EXPECT_TRUE(Cancelled(h, job));
    setVerify(0);
    FreeLibrary(fake);
    EndDocPrinter(h);
    ClosePrinter(h);
    plat::ui::OnModal(nullptr);
  }
}

// The middle server's change counters: when its setting changed since the
// user's answers were stored, or the stored kind of authentication does not
// fit the mode, the stored user becomes a public one and the last count
// follows the server's.
TEST_F(DocEventTest, ChangedMiddleServerSettingClearsTheStoredUser) {
  Load(true);
  struct Case {
    const char* name;
    INT32 userAuthentication;
    DWORD authType, update, last;
    bool cleared;
  } cases[] = {
      {"middle server, same count", kAuthByMiddleServer, 4, 5, 5, false},
      {"middle server, new count", kAuthByMiddleServer, 4, 6, 5, true},
      {"middle server, other kind", kAuthByMiddleServer, 1, 5, 5, true},
      {"device, middle-server kind", kAuthAtDevice, 4, 5, 5, true},
      {"device, device kind", kAuthAtDevice, 1, 6, 5, false},
  };
  for (const auto& c : cases) {
    ChangeDevOption({}, {{696 + 4 * 2, c.userAuthentication}});
    SetUserDword(u"Authentication", u"UserType", 1);
    SetUserDword(u"Authentication", u"AuthType", c.authType);
    SetUserDword(u"Middle Server Setting", u"UpdateCount", c.update);
    SetUserDword(u"Middle Server Setting", u"LastUpdateCount", c.last);
    std::vector<BYTE> dm = Devmode(nullptr);
    HANDLE h = nullptr;
    const DWORD job = StartJob(dm, &h);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(StartDocPost(LONG(job), &hr), 1) << c.name;
    EXPECT_EQ(UserDword(u"Authentication", u"UserType"), c.cleared ? 0u : 1u) << c.name;
    EXPECT_EQ(UserDword(u"Middle Server Setting", u"LastUpdateCount"), c.cleared ? c.update : c.last) << c.name;
    const std::vector<BYTE> record = Handoff(u"UserAuth");
    ASSERT_EQ(record.size(), 604u) << c.name;
    EXPECT_EQ(record[0], c.cleared ? 0 : 1) << c.name;  // the user kind handed to the renderer
    EndDocPrinter(h);
    ClosePrinter(h);
  }
}

// Secure print answered OK sends the job's record down the device context
// (escape 0x40010); a cancel sends nothing.
TEST_F(DocEventTest, SecurePrintRecordGoesDownTheDeviceContext) {
  Load(true);
  ChangeDevOption({{970, 1}});  // PopupUserSettingDlg
  SetStoredOutputMethod(3);     // secure print, the user's stored choice
  struct Case {
    const char* name;
    int answer;
    bool sent;
  } cases[] = {{"OK", IDOK, true}, {"cancel", IDCANCEL, false}};
  for (const auto& c : cases) {
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) m.result = c.answer;
    });
    std::vector<BYTE> dm = Devmode([](OEMDEV* s) { s->nOutputMethod = 3; });
    HANDLE h = nullptr;
    const DWORD job = StartJob(dm, &h);
    EscapeLog escapes;
    HRESULT hr = E_FAIL;
    EXPECT_EQ(StartDocPostOn(escapes, LONG(job), &hr), 1) << c.name;
    const std::vector<std::pair<int, int>> record = {{0x40010, int(kOemDevSize)}};
    const std::vector<std::pair<int, int>> none;
    EXPECT_EQ(escapes.seen, c.sent ? record : none) << c.name;
    EndDocPrinter(h);
    ClosePrinter(h);
    plat::ui::OnModal(nullptr);
  }
}

// The print-notification library beside the plug-in hears of the job: the
// driver job id handed off as "JOBID" and the printer's name.
TEST_F(DocEventTest, PrintNotificationGetsTheJobIdAndThePrinter) {
  Load(true, 'W');
  std::filesystem::copy_file(std::string(ZEMRA_FAKE_DIR) + "/ZEMRAA_N.DLL", KitFile("N.DLL"));
  // Held loaded, so that what it heard outlives the plug-in's own load.
  HMODULE n = LoadLibraryW(W(KitFile("N.DLL")).c_str());
  ASSERT_NE(n, nullptr);
  auto calls = reinterpret_cast<int (*)()>(GetProcAddress(n, "FakeNotify_Calls"));
  auto jobId = reinterpret_cast<const char* (*)()>(GetProcAddress(n, "FakeNotify_JobId"));
  auto printer = reinterpret_cast<const char* (*)()>(GetProcAddress(n, "FakeNotify_Printer"));
  ASSERT_TRUE(calls && jobId && printer);
  std::vector<BYTE> dm = Devmode(nullptr);
  HANDLE h = nullptr;
  const DWORD job = StartJob(dm, &h);
  HRESULT hr = E_FAIL;
  EXPECT_EQ(StartDocPost(LONG(job), &hr), 1);
  ASSERT_EQ(calls(), 1);
  const std::vector<BYTE> id = Handoff(u"JOBID");
  std::string text;
  for (size_t i = 0; i + 2 < id.size(); i += 2) text.push_back(char(id[i]));
  EXPECT_EQ(std::string(jobId()), text);
  EXPECT_EQ(std::string(printer()), "Office");
  EndDocPrinter(h);
  ClosePrinter(h);
  FreeLibrary(n);
}

// A job of the Vista kit that creates an overlay form asks for the form file
// instead of the print-start prompts: a chosen file joins the user's form
// list once, a refused one cancels the job.
TEST_F(DocEventTest, FormCreationAsksForTheFormFile) {
  Load(true, 'W');
  auto setForm = reinterpret_cast<void (*)(const char16_t*, const char16_t*)>(
      GetProcAddress(LoadLibraryW(W(KitFile("U.DLL")).c_str()), "FakeUi_SetFormFile"));
  ASSERT_NE(setForm, nullptr);
  struct Case {
    const char* name;
    const char16_t* path;
    int answer;
    DWORD formCount;
    bool cancelled;
  } cases[] = {
      {"first form", u"C:\\Forms\\Letterhead.frm", IDOK, 1, false},
      {"same file, other case", u"c:\\forms\\LETTERHEAD.FRM", IDOK, 1, false},
      {"second form", u"C:\\Forms\\Invoice.frm", IDOK, 2, false},
      {"refused", u"C:\\Forms\\Other.frm", IDCANCEL, 2, true},
  };
  for (const auto& c : cases) {
    setForm(c.path, u"Form");
    std::vector<std::u16string> shown;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::MessageBox) return;
      shown.push_back(m.text);
      m.result = c.answer;
    });
    std::vector<BYTE> dm = Devmode([](OEMDEV* s) { s->bCreateForm = 1; });
    HANDLE h = nullptr;
    const DWORD job = StartJob(dm, &h);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(StartDocPost(LONG(job), &hr), 1) << c.name;
    const std::vector<std::u16string> asked = {u"Create an overlay form"};
    EXPECT_EQ(shown, asked) << c.name;
    EXPECT_EQ(HandoffDword(u"FormCount"), c.formCount) << c.name;
    EXPECT_EQ(Cancelled(h, job), c.cancelled) << c.name;
    if (!c.cancelled) {
      const std::vector<BYTE> path = Handoff(u"CreateFormPath_XPS");
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(path.data())), c.path) << c.name;
    }
    EndDocPrinter(h);
    ClosePrinter(h);
    plat::ui::OnModal(nullptr);
  }
  const std::vector<BYTE> second = Handoff(u"Form2");
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(second.data())), u"C:\\Forms\\Invoice.frm");
}

// Opening the printer sheet gives a printer without a default DEVMODE the
// driver's, and talks to the device when the device options take
// its answers automatically (its capability, then its job-data key), and the
// session opened for the sheet is closed with it (ASan sees no leak).
TEST_F(DocEventTest, PrinterSheetTakesTheDevicesAnswers) {
  for (const char* f : {"ZEMRAA_O.DLL", "ZEMRAA_S.DLL", "ZEMRAA_D.DLL"})
    std::filesystem::copy_file(std::string(ZEMRA_PACKAGE_DIR) + "/" + f, dir_ + "/" + f);
  Load(false);
  // A printer that lost its default DEVMODE gets the driver's back when its
  // sheet opens.
  {
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Office", 0,
                            KEY_ALL_ACCESS, &k),
              ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(k, u"Default DevMode"), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  devsim::DeviceSim sim;
  const std::u16string address = W(sim.address());
  struct Case {
    const char* name;
    INT16 automatic;
    bool talked;
  } cases[] = {{"automatic acquisition", 1, true}, {"manual settings", 0, false}};
  for (const auto& c : cases) {
    sim.ClearLog();
    // Manual address, no key yet.
    ChangeDevOption({{560, c.automatic}, {562, 2}, {480, 0}, {556, 0}});
    {
      HANDLE admin = nullptr;
      PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
      ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Office"), &admin, &d));
      BYTE area[976] = {};
      DWORD type = 0, got = 0;
      GetPrinterDataW(admin, const_cast<LPWSTR>(u"DevOption"), &type, area, sizeof area, &got);
      std::memset(area + 564, 0, 128);
      std::memcpy(area + 564, address.data(), address.size() * 2);
      SetPrinterDataW(admin, const_cast<LPWSTR>(u"DevOption"), REG_BINARY, area, sizeof area);
      // The administrator trusts the device's own certificate.
      const std::u16string pin = W(sim.fingerprint());
      SetPrinterDataW(admin, const_cast<LPWSTR>(u"DeviceServiceCertificate"), REG_SZ,
                      reinterpret_cast<const BYTE*>(pin.c_str()), DWORD(pin.size() + 1) * 2);
      ClosePrinter(admin);
    }
    HANDLE heap = HeapCreate(0, 0, 0);
    std::u16string name = u"Office";
    OEMUIPSPARAM ps{};
    ps.cbSize = sizeof ps;
    ps.hPrinter = printer_;
    ps.pPrinterName = name.data();
    ps.hOEMHeap = heap;
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Version = PROPSHEETUI_INFO_VERSION;
    info.Reason = PROPSHEETUI_REASON_INIT;
    info.hComPropSheet = reinterpret_cast<HANDLE>(0x77);
    // A sheet that takes every page and destroys it at once (none is shown).
    info.pfnComPropSheet = [](HANDLE, UINT function, LPARAM a, LPARAM) -> LONG_PTR {
      if (function == CPSFUNC_ADD_HPROPSHEETPAGE) DestroyPropertySheetPage(reinterpret_cast<HPROPSHEETPAGE>(a));
      return 1;
    };
    info.lParamInit = reinterpret_cast<LPARAM>(&ps);
    EXPECT_EQ(ui_->DevicePropertySheets(&info, 0), S_OK) << c.name;
    info.Reason = PROPSHEETUI_REASON_DESTROY;
    EXPECT_EQ(ui_->DevicePropertySheets(&info, 0), S_OK) << c.name;
    HeapDestroy(heap);
    DWORD needed = 0;
    GetPrinterW(printer_, 8, nullptr, 0, &needed);
    std::vector<BYTE> pi8(needed);
    ASSERT_TRUE(needed && GetPrinterW(printer_, 8, pi8.data(), needed, &needed)) << c.name;
    const DEVMODEW* stored = reinterpret_cast<PRINTER_INFO_8W*>(pi8.data())->pDevMode;
    ASSERT_NE(stored, nullptr) << c.name;
    EXPECT_GT(stored->dmDriverExtra, 0) << c.name;  // the driver's own, with its private part
    std::string ops;
    for (const std::string& op : sim.Ops()) ops += op + " ";
    EXPECT_EQ(ops.find("authCapability") != std::string::npos, c.talked) << c.name << ": " << ops;
    // The model takes the device's job-data key: it was asked for.
    EXPECT_EQ(ops.find("encryptionSetting") != std::string::npos, c.talked) << c.name << ": " << ops;
  }
}

// On the XPS path the job ticket's output method is taken into the job's
// record before the secure-print prompt, over the user's stored choice; a
// ticket without it, or with an option the model does not offer, leaves the
// stored choice.
TEST_F(DocEventTest, XpsTicketOutputMethodDecidesTheSecurePrintPrompt) {
  Load(true, 'W');
  ChangeDevOption({{970, 1}});  // PopupUserSettingDlg
  struct Case {
    const char* name;
    BYTE stored;         // the user's stored output method
    const char* option;  // the ticket's output method, null for none
    int prompts;
  } cases[] = {
      {"ticket asks for normal print", 3, "OutputPrint", 0},
      {"ticket asks for secure print", 0, "OutputSecurePrint", 1},
      {"ticket without an output method", 3, nullptr, 1},
      {"option the model does not offer", 3, "Teleport", 1},
  };
  for (const Case& c : cases) {
    SetStoredOutputMethod(c.stored);
    std::string ticket =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><psf:PrintTicket "
        "xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
        "xmlns:qzdm=\"http://schemas.orventa.com/windows/printing/printschema/Devmode\" version=\"1\">";
    if (c.option)
      ticket += std::string("<psf:Feature name=\"qzdm:JobQZdmOutputMethod\"><psf:Option name=\"qzdm:") + c.option +
                "\"/></psf:Feature>";
    ticket += "</psf:PrintTicket>";
    int prompts = 0;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::MessageBox) return;
      if (m.text == u"Secure print") ++prompts;
      m.result = IDOK;
    });
    std::vector<BYTE> dm = Devmode(nullptr);
    HANDLE h = nullptr;
    const DWORD job = StartJob(dm, &h);
    PrintNamedProperty props[2] = {};
    props[0].propertyName = const_cast<WCHAR*>(u"JobIdentifier");
    props[0].propertyValue.ePropertyType = kPropertyTypeInt32;
    props[0].propertyValue.value.propertyInt32 = LONG(job);
    props[1].propertyName = const_cast<WCHAR*>(u"PrintTicket");
    props[1].propertyValue.ePropertyType = kPropertyTypeBuffer;
    props[1].propertyValue.value.propertyBlob.cbBuf = DWORD(ticket.size());
    props[1].propertyValue.value.propertyBlob.pBuf = ticket.data();
    PrintPropertiesCollection in{2u, props};
    PrintPropertiesCollection* answer = nullptr;
    INT result = 77;
    EXPECT_EQ(ui_->DocumentEvent(printer_, reinterpret_cast<HDC>(-1), 7, sizeof in, &in, sizeof answer, &answer,
                                 &result),
              S_OK)
        << c.name;
    EXPECT_EQ(prompts, c.prompts) << c.name;
    if (answer) GlobalFree(answer);
    EndDocPrinter(h);
    ClosePrinter(h);
    plat::ui::OnModal(nullptr);
  }
}

// On the XPS path the ticket asks for form creation; the chosen form file
// goes into the ticket's overlay file name parameter (added when missing,
// replaced when present) and into the user's form list.
TEST_F(DocEventTest, XpsFormCreationWritesTheFileIntoTheTicket) {
  Load(true, 'W');
  auto setForm = reinterpret_cast<void (*)(const char16_t*, const char16_t*)>(
      GetProcAddress(LoadLibraryW(W(KitFile("U.DLL")).c_str()), "FakeUi_SetFormFile"));
  ASSERT_NE(setForm, nullptr);
  setForm(u"C:\\Forms\\Memo.frm", u"Memo");
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><psf:PrintTicket "
      "xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:qzdm=\"http://schemas.orventa.com/windows/printing/printschema/Devmode\" version=\"1\">"
      "<psf:Feature name=\"qzdm:JobQZdmOverlayCreate\"><psf:Option name=\"qzdm:ON\"/></psf:Feature>";
  struct Case {
    const char* name;
    std::string ticket;
  } cases[] = {
      {"parameter added", head + "</psf:PrintTicket>"},
      {"parameter replaced", head + "<psf:ParameterInit name=\"qzdm:JobQZdmOverlayFileName\"><psf:Value "
                                    "xsi:type=\"xsd:string\">old.frm</psf:Value></psf:ParameterInit></psf:PrintTicket>"},
  };
  for (const auto& c : cases) {
    int asked = 0;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::MessageBox) return;
      ++asked;
      m.result = IDOK;
    });
    std::vector<BYTE> dm = Devmode(nullptr);
    HANDLE h = nullptr;
    const DWORD job = StartJob(dm, &h);
    PrintNamedProperty props[2] = {};
    props[0].propertyName = const_cast<WCHAR*>(u"JobIdentifier");
    props[0].propertyValue.ePropertyType = kPropertyTypeInt32;
    props[0].propertyValue.value.propertyInt32 = LONG(job);
    props[1].propertyName = const_cast<WCHAR*>(u"PrintTicket");
    props[1].propertyValue.ePropertyType = kPropertyTypeBuffer;
    props[1].propertyValue.value.propertyBlob.cbBuf = DWORD(c.ticket.size());
    props[1].propertyValue.value.propertyBlob.pBuf = const_cast<char*>(c.ticket.data());
    PrintPropertiesCollection in{2u, props};
    PrintPropertiesCollection* answer = nullptr;
    INT result = 77;
    EXPECT_EQ(ui_->DocumentEvent(printer_, reinterpret_cast<HDC>(-1), 7, sizeof in, &in, sizeof answer, &answer,
                                 &result),
              S_OK)
        << c.name;
    EXPECT_EQ(asked, 1) << c.name;
    ASSERT_NE(answer, nullptr) << c.name;
    const auto& blob = answer->propertiesCollection[0].propertyValue.value.propertyBlob;
    const std::string text(static_cast<const char*>(blob.pBuf), blob.cbBuf);
    EXPECT_NE(text.find("<psf:ParameterInit name=\"qzdm:JobQZdmOverlayFileName\"><psf:Value xsi:type=\"xsd:string\">"
                        "C:\\Forms\\Memo.frm</psf:Value></psf:ParameterInit>"),
              std::string::npos)
        << c.name << "\n" << text;
    EXPECT_EQ(text.find("old.frm"), std::string::npos) << c.name;
    EXPECT_EQ(HandoffDword(u"FormCount"), 1u) << c.name;
    GlobalFree(answer);
    EndDocPrinter(h);
    ClosePrinter(h);
    plat::ui::OnModal(nullptr);
  }
}

// The XP kit's print start works on the renderer's copy of the job's
// record, not on the job's DEVMODE: a renderer that does not answer, or no
// job, fails the event; the record's own form creation switch asks for the
// form file. The renderer makes the job's id itself, and without
// the user-interface library nothing is asked but the hand-off values are
// still written.
TEST_F(DocEventTest, TheXpKitsPrintStartTakesTheRenderersRecord) {
  Load(true);
  std::vector<std::u16string> shown;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind != plat::ui::ModalKind::MessageBox) return;
    shown.push_back(m.text);
    m.result = IDOK;
  });
  std::vector<BYTE> dm = Devmode(nullptr);  // the job's DEVMODE creates no form
  HANDLE h = nullptr;
  const LONG job = LONG(StartJob(dm, &h));
  OEMDEV* record = reinterpret_cast<OEMDEV*>(jobRecord_.data());
  record->bCreateForm = 1;  // the renderer's copy does
  const std::vector<BYTE> renderers = jobRecord_;
  struct Case {
    const char* name;
    LONG job;
    bool answers;
    bool library;
    INT result;
    HRESULT hr;
    std::vector<std::u16string> asked;
    DWORD authSet, settingSet;  // 0xFFFFFFFF: not written
  } cases[] = {
      {"no job", 0, true, true, -1, E_FAIL, {}, 0xFFFFFFFF, 0xFFFFFFFF},
      {"the renderer does not answer", job, false, true, -1, E_FAIL, {}, 0xFFFFFFFF, 0xFFFFFFFF},
      {"the renderer's record", job, true, true, 1, S_OK, {u"Create an overlay form"}, 1, 0},
      {"no user-interface library", job, true, false, 1, S_OK, {}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\ORVENTA\\ORVENTA Sample Color PS\\Office", 0, KEY_ALL_ACCESS,
                      &k) == ERROR_SUCCESS) {
      for (const char16_t* v : {u"UserAuthSet", u"UserSettingSet", u"OptionIdList"}) RegDeleteValueW(k, v);
      RegCloseKey(k);
    }
    if (!c.library) {
      Unload();
      std::filesystem::remove(KitFile("U.DLL"));
      ASSERT_EQ(plat::com::CreateInstanceFromLibrary(W(KitFile("C.DLL")).c_str(), CLSID_OEMUI, IID_IPrintOemUI2,
                                                     reinterpret_cast<void**>(&ui_), &module_),
                S_OK);
    }
    shown.clear();
    EscapeLog renderer;
    INT result = 77;
    LONG id = c.job;
    if (c.answers) renderer.record = renderers;
    EXPECT_EQ(ui_->DocumentEvent(printer_, renderer.dc, DOCUMENTEVENT_STARTDOCPOST, sizeof id, &id, 0, nullptr,
                                 &result),
              c.hr);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(shown, c.asked);
    EXPECT_EQ(HandoffDword(u"UserAuthSet"), c.authSet);
    EXPECT_EQ(HandoffDword(u"UserSettingSet"), c.settingSet);
    EXPECT_EQ(Handoff(u"OptionIdList").size(), c.authSet == 1 ? 260u : 0u);
    EXPECT_TRUE(Handoff(u"JOBID").empty()) << "the renderer makes the job's id";
  }
  EndDocPrinter(h);
  ClosePrinter(h);
}

// A form job of the XP kit: its start has the user choose the form file,
// which is created with the header of the job's record and listed (a path
// already listed keeps its number), and remembered as the one the pages go
// to; a refused choice suppresses the renderer's output and cancels the
// job. At each page start the renderer that holds no form file yet, and
// whose output goes on, is handed the file past its header.
TEST_F(DocEventTest, TheXpKitsFormJobListsItsFileAndHandsItToThePages) {
  Load(true);
  auto setForm = reinterpret_cast<void (*)(const char16_t*, const char16_t*)>(
      GetProcAddress(LoadLibraryW(W(KitFile("U.DLL")).c_str()), "FakeUi_SetFormFile"));
  ASSERT_NE(setForm, nullptr);
  const std::string dir = store_.dir() + "/forms";
  std::filesystem::create_directories(dir);
  const std::u16string memo = W(dir + "/memo.frm"), invoice = W(dir + "/invoice.frm"), other = W(dir + "/other.frm"),
                       fresh = W(dir + "/new.frm");
  std::u16string invoiceUpper = invoice;
  for (char16_t& ch : invoiceUpper) ch = ch >= u'a' && ch <= u'z' ? char16_t(ch - 32) : ch;
  // The user's list: the invoice second of three.
  const std::u16string key = u"Software\\ORVENTA\\ORVENTA Sample Color PS\\Office";
  HKEY list = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &list, nullptr),
            ERROR_SUCCESS);
  const std::u16string listed[] = {memo, invoiceUpper, other};
  for (DWORD i = 0; i < 3; ++i) {
    const std::u16string name = u"Form" + W(std::to_string(i + 1));
    RegSetValueExW(list, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(listed[i].c_str()),
                   DWORD(listed[i].size() * 2));
  }
  const DWORD three = 3;
  RegSetValueExW(list, u"FormCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&three), 4);
  RegCloseKey(list);

  struct Case {
    const char* name;
    const char16_t* path;
    int answer;
    DWORD count, lastAccessed;  // lastAccessed 0xFFFFFFFF: none
    bool cancelled;
  } cases[] = {
      {"a listed path, other case", invoice.c_str(), IDOK, 3, 2, false},
      {"a new path", fresh.c_str(), IDOK, 4, 4, false},
      {"refused", other.c_str(), IDCANCEL, 4, 0xFFFFFFFF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setForm(c.path, u"Invoice");
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) m.result = c.answer;
    });
    std::vector<BYTE> dm = Devmode([](OEMDEV* s) {
      s->bCreateForm = 1;
      s->sizOutPaper.cx = 2970;
      s->sizOutPaper.cy = 4200;
      s->nColorMode = 1;
      s->nOrientation = 2;
      s->nResoH = 600;
    });
    HANDLE h = nullptr;
    const DWORD job = StartJob(dm, &h);
    EscapeLog renderer;
    HRESULT hr = E_FAIL;
    EXPECT_EQ(StartDocPostOn(renderer, LONG(job), &hr), 1);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(HandoffDword(u"FormCount"), c.count);
    EXPECT_EQ(HandoffDword(u"FormLastAccessed"), c.lastAccessed);
    EXPECT_EQ(Cancelled(h, job), c.cancelled);
    const std::vector<std::pair<int, int>> suppressed = {{0x40030, 0}}, none;
    EXPECT_EQ(renderer.seen, c.cancelled ? suppressed : none);
    EXPECT_EQ(HandoffDword(u"UserAuthSet"), 1u) << "the hand-off values are written all the same";
    EndDocPrinter(h);
    ClosePrinter(h);
    plat::ui::OnModal(nullptr);
    if (c.cancelled) continue;
    std::ifstream in(plat::Utf16ToUtf8(c.path), std::ios::binary);
    const std::string header((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(header.size(), 224u);
    auto field = [&](size_t at, size_t size) {
      INT32 v = 0;
      std::memcpy(&v, header.data() + at, size);
      return v;
    };
    EXPECT_EQ(header.substr(0, 4), "LVR2");
    EXPECT_EQ(field(4, 2), 2);
    EXPECT_EQ(field(6, 2), 224);
    EXPECT_EQ(std::string(header.c_str() + 16), "Invoice");
    EXPECT_EQ(field(80, 4), 2970);
    EXPECT_EQ(field(84, 4), 4200);
    EXPECT_EQ(field(88, 2), 1) << "monochrome";
    EXPECT_EQ(field(90, 2), 2) << "landscape";
    EXPECT_EQ(field(92, 2), 600);
  }
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(Handoff(u"Form2").data()), invoice.size()), invoice)
      << "written again under its number";

  // The page starts of a form job whose start chose the new file.
  setForm(fresh.c_str(), u"Invoice");
  plat::ui::OnModal([](plat::ui::Modal& m) {
    if (m.kind == plat::ui::ModalKind::MessageBox) m.result = IDOK;
  });
  std::vector<BYTE> dm = Devmode([](OEMDEV* s) { s->bCreateForm = 1; });
  HANDLE h = nullptr;
  const DWORD formJob = StartJob(dm, &h);
  const std::vector<BYTE> formRecord = jobRecord_;
  {
    EscapeLog renderer;
    HRESULT hr = E_FAIL;
    ASSERT_EQ(StartDocPostOn(renderer, LONG(formJob), &hr), 1);
  }
  plat::ui::OnModal(nullptr);
  ASSERT_EQ(HandoffDword(u"FormLastAccessed"), 4u);
  std::vector<BYTE> plainDm = Devmode(nullptr);
  HANDLE plainJob = nullptr;
  StartJob(plainDm, &plainJob);
  const std::vector<BYTE> plainRecord = jobRecord_;
  struct Page {
    const char* name;
    const std::vector<BYTE>* record;  // null: the renderer does not answer
    INT64 held;
    bool suppressed, refused;
    INT result;
    HRESULT hr;
    bool handed;
  } pages[] = {
      {"no form file yet", &formRecord, -1, false, false, 1, S_OK, true},
      {"the renderer holds one", &formRecord, 42, false, false, 1, S_OK, false},
      {"output suppressed", &formRecord, -1, true, false, 1, S_OK, false},
      {"a job that creates no form", &plainRecord, -1, false, false, 1, S_OK, false},
      {"the renderer does not answer", nullptr, -1, false, false, -1, E_FAIL, false},
      {"the renderer refuses the file", &formRecord, -1, false, true, 0, E_FAIL, false},
  };
  for (const Page& p : pages) {
    SCOPED_TRACE(p.name);
    EscapeLog renderer;
    if (p.record) renderer.record = *p.record;
    renderer.heldFile = p.held;
    renderer.suppressed = p.suppressed;
    renderer.refuseFormFile = p.refused;
    INT result = 77;
    EXPECT_EQ(ui_->DocumentEvent(printer_, renderer.dc, DOCUMENTEVENT_STARTPAGE, 0, nullptr, 0, nullptr, &result),
              p.hr);
    EXPECT_EQ(result, p.result);
    ASSERT_EQ(renderer.handed != INVALID_HANDLE_VALUE, p.handed);
    if (p.handed) {
      EXPECT_EQ(SetFilePointer(renderer.handed, 0, nullptr, FILE_CURRENT), 224u) << "past the header";
    }
  }
  EndDocPrinter(h);
  ClosePrinter(h);
  EndDocPrinter(plainJob);
  ClosePrinter(plainJob);
}

// Ghostscript's picture of a spooled job's first page: a grey map at 10
// dots an inch; empty when Ghostscript refuses the job.
struct GreyPage {
  int width = 0, height = 0;
  std::vector<BYTE> dots;
  // Dark dots in the rectangle [x0, x1) x [y0, y1) (dots from the top left).
  int Dark(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, width); ++x)
        n += dots[size_t(y) * size_t(width) + size_t(x)] < 128;
    return n;
  }
};

GreyPage RenderFirstPage(const std::string& job, const std::string& picture) {
  const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r10 -dFirstPage=1 -dLastPage=1 "
                              "-sOutputFile='" + picture + "' '" + job + "' >/dev/null 2>&1";
  GreyPage page;
  if (std::system(command.c_str()) != 0) return page;
  std::ifstream in(picture, std::ios::binary);
  // The header's words (magic, width, height, largest value), past comments.
  auto word = [&in] {
    std::string w;
    while (in >> w && w[0] == '#') std::getline(in, w);
    return w;
  };
  const std::string magic = word();
  page.width = std::atoi(word().c_str());
  page.height = std::atoi(word().c_str());
  word();
  in.get();
  if (magic != "P5" || page.width <= 0 || page.height <= 0) return {};
  page.dots.resize(size_t(page.width) * size_t(page.height));
  in.read(reinterpret_cast<char*>(page.dots.data()), std::streamsize(page.dots.size()));
  return in ? page : GreyPage{};
}

// A form job printed on the XP kit's road, as the print system fires the
// document events around the package's rendering plug-in: its start asks
// for the form file in the form file dialog, creates it with its header and
// lists it; the page start hands it to the renderer, which writes the pages
// after the header and nothing to the spooler. Printed as the overlay of a
// later job, the form's black block is on that job's page as Ghostscript
// draws it (and not without the overlay).
TEST_F(DocEventTest, AFormJobsPagesGoIntoItsFileAndOverlayLaterJobs) {
  const std::string formDoc = store_.dir() + "/form.ps", letter = store_.dir() + "/letter.ps";
  // The form: a block in the top-left quarter of the page.
  std::ofstream(formDoc) << "%!PS\n0 setgray 36 436 200 300 rectfill showpage\n";
  std::ofstream(letter) << "%!PS\n/Helvetica findfont 24 scalefont setfont 300 100 moveto (Letter) show showpage\n";
  const std::string formFile = store_.dir() + "/letterhead.frm";
  std::vector<int> dialogs;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind != plat::ui::ModalKind::FileSave) return;
    dialogs.push_back(m.templateId);
    HWND name = nullptr;
    for (HWND c = GetWindow(m.hwnd, GW_CHILD); c && !name; c = GetWindow(c, GW_HWNDNEXT)) name = GetDlgItem(c, 1281);
    ASSERT_NE(name, nullptr);
    plat::ui::Type(name, u"Letterhead");
    EXPECT_TRUE(plat::ui::AcceptFile(m.hwnd, W(formFile)));
  });
  // Prints DOCUMENT with the printer's settings changed by CHANGE; the
  // spooled job's path (empty when the job failed).
  auto print = [&](void (*change)(OEMDEV*), const std::string& document) {
    std::vector<BYTE> dm = Devmode(change);
    PRINTER_DEFAULTSW defaults{nullptr, reinterpret_cast<DEVMODEW*>(dm.data()), PRINTER_ACCESS_USE};
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Office"), &h, &defaults));
    auto* pub = reinterpret_cast<DEVMODEW*>(dm.data());
    psdriver::RenderJob job;
    job.printer = h;
    job.pluginPath = W(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAA_G.DLL");
    job.publicDevmode = pub;
    job.privateDevmode = dm.data() + pub->dmSize + 16;
    job.driverDevmode = pub;
    job.document = document;
    job.documentName = u"job";
    const psdriver::RenderResult r = psdriver::RunRenderJob(job);
    EXPECT_TRUE(r.ok) << r.error;
    ClosePrinter(h);
    return r.ok ? plat::spooler::SpoolFilePath(u"Office", r.jobId) : std::string();
  };
  const std::string formJob = print([](OEMDEV* s) { s->bCreateForm = 1; }, formDoc);
  EXPECT_EQ(dialogs.size(), 1u) << "the form file dialog, once";
  plat::ui::OnModal(nullptr);
  ASSERT_FALSE(formJob.empty());
  EXPECT_EQ(std::filesystem::file_size(formJob), 0u) << "the pages went to the form file";
  std::ifstream in(formFile, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 224u);
  EXPECT_EQ(bytes.substr(0, 4), "LVR2");
  EXPECT_EQ(bytes[4], 2);
  EXPECT_EQ(BYTE(bytes[6]), 224);
  EXPECT_EQ(std::string(bytes.c_str() + 16), "Letterhead");
  EXPECT_EQ(HandoffDword(u"FormCount"), 1u);
  EXPECT_EQ(HandoffDword(u"FormLastAccessed"), 1u);
  const std::vector<BYTE> listed = Handoff(u"Form1");
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(listed.data()), listed.size() / 2), W(formFile));

  const std::string plain = print(nullptr, letter);
  const std::string overlaid = print(
      [](OEMDEV* s) {
        s->bOverlay = 1;
        s->nOverlay = 2;  // every page
        s->nFormListPos = 0;
      },
      letter);
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(overlaid.empty());
  const GreyPage without = RenderFirstPage(plain, store_.dir() + "/plain.pgm");
  const GreyPage with = RenderFirstPage(overlaid, store_.dir() + "/overlaid.pgm");
  ASSERT_GT(without.width, 0);
  ASSERT_GT(with.width, 0);
  const int w = with.width, h = with.height;
  EXPECT_EQ(without.Dark(0, 0, w / 2, h / 2), 0);
  EXPECT_GT(with.Dark(0, 0, w / 2, h / 2), 200) << "the form's block";
  EXPECT_EQ(with.Dark(w / 2, 0, w, h / 2), 0);
}

}  // namespace
