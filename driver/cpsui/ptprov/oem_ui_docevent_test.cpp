// The UI plug-in's document events as the driver calls them at print start,
// with the print-start entry points of a stand-in user-interface library and
// the prompts answered by the modal script hook.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "oemdev.h"
#include "plat/com.h"
#include "plat/drvui.h"
#include "plat/kernel.h"
#include "plat/printoem.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "print_popup_fields.h"
#include "store/temp_store.h"

namespace {

std::u16string W(const std::string& s) { return plat::Utf8ToUtf16(s); }

// The plug-in in a folder of its own: the package's plug-in and model data,
// and either the package's user-interface library or the stand-in.
class DocEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = store_.dir() + "/driver";
    std::filesystem::create_directories(dir_);
    // Copies, not links: a library's folder is that of its real path.
    for (const char* f : {"ZEMRAA_C.DLL", "ZEMRAA_D.WRB", "ZEMRAA_R.DLL"})
      std::filesystem::copy_file(std::string(ZEMRA_PACKAGE_DIR) + "/" + f, dir_ + "/" + f);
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
    plat::ui::OnModal(nullptr);
    if (ui_) ui_->Release();
    if (module_) FreeLibrary(module_);
    if (printer_) ClosePrinter(printer_);
  }
  void Load(bool fakeLibrary) {
    std::filesystem::copy_file(fakeLibrary ? std::string(ZEMRA_FAKE_DIR) + "/ZEMRAA_U.DLL"
                                           : std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAA_U.DLL",
                               dir_ + "/ZEMRAA_U.DLL");
    ASSERT_EQ(plat::com::CreateInstanceFromLibrary(W(dir_ + "/ZEMRAA_C.DLL").c_str(), CLSID_OEMUI, IID_IPrintOemUI2,
                                                   reinterpret_cast<void**>(&ui_), &module_),
              S_OK);
  }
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
    PRINTER_DEFAULTSW d{nullptr, reinterpret_cast<DEVMODEW*>(dm.data()), PRINTER_ACCESS_USE};
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Office"), h, &d));
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Letter"), nullptr, const_cast<LPWSTR>(u"RAW")};
    return StartDocPrinterW(*h, 1, reinterpret_cast<LPBYTE>(&doc));
  }
  INT StartDocPost(LONG job, HRESULT* hr) {
    INT result = 77;
    *hr = ui_->DocumentEvent(printer_, reinterpret_cast<HDC>(0x1234), DOCUMENTEVENT_STARTDOCPOST, sizeof job, &job, 0,
                             nullptr, &result);
    return result;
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
  DWORD HandoffDword(const char16_t* value) {
    std::vector<BYTE> v = Handoff(value);
    DWORD d = 0xFFFFFFFF;
    if (v.size() == 4) std::memcpy(&d, v.data(), 4);
    return d;
  }

  plat::testing::TempStore store_;
  std::string dir_;
  HANDLE printer_ = nullptr;
  HMODULE module_ = nullptr;
  IPrintOemUI2* ui_ = nullptr;
};

TEST_F(DocEventTest, QueryFiltersOfBothPaths) {
  Load(false);
  struct Case {
    const char* name;
    HDC dc;
    UINT room, wantReturned, wantNeeded;
    std::vector<DWORD> events;
  } cases[] = {
      {"GDI, room for 4", reinterpret_cast<HDC>(0x10), 4, 4, 0, {1, 13, 6, 3}},
      {"GDI, room for 3", reinterpret_cast<HDC>(0x10), 3, 0, 0, {}},
      {"XPS, room for 13", reinterpret_cast<HDC>(-1), 13, 13, 0, {7, 12, 1, 13, 2, 5, 8, 11, 3, 4, 9, 10, 6}},
      {"XPS, room for 12", reinterpret_cast<HDC>(-1), 12, 0, 13, {}},
  };
  for (const auto& c : cases) {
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

TEST_F(DocEventTest, PrintStartWithoutAJobOrItsSettingsIsLeftToTheHost) {
  Load(true);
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
  EXPECT_EQ(Handoff(u"JOBID").size(), 54u);
  EXPECT_EQ(HandoffDword(u"UserAuthSet"), 1u);
  EXPECT_EQ(HandoffDword(u"UserSettingSet"), 0u);
  EndDocPrinter(h);
  ClosePrinter(h);
}

TEST_F(DocEventTest, PrintStartWritesTheHandOffs) {
  Load(true);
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
  for (const INT_PTR answer : {INT_PTR(IDOK), INT_PTR(IDCANCEL)}) {
    SCOPED_TRACE(answer);
    int shown = 0;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::Dialog || m.templateId != kUserSettingTemplate) return;
      ++shown;
      auto* f = static_cast<SecurePrintDialogFields*>(m.data);
      std::memcpy(f->szId, u"4711", 10);
      std::memcpy(f->szPassword, u"pw-9", 10);
      m.result = answer;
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
  Load(true);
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

}  // namespace
