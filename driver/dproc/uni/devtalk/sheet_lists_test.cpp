// The sheet's lists and credentials loaded at page start and written back
// at apply, on a document sheet of the PostScript plug-in.
#include "devtalk/sheet_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "core/text.h"
#include "devtalk/bidi_exports.h"
#include "devtalk/credential_dialogs.h"
#include "devtalk/middle_server_dialog.h"
#include "devtalk/print_popups.h"
#include "files/cipher.h"
#include "plat/commctrl.h"
#include "plat/user.h"
#include "constraints/stop_icons.h"
#include "dproc.h"
#include "files/credential_store.h"
#include "files/middle_server.h"
#include "files/preset_sheet.h"
#include "model/default_settings.h"
#include "plat/printoem.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "settings/colour_profile_lists.h"
#include "settings/overlay_form_list.h"
#include "settings/sheet_context.h"
#include "settings/user_key.h"
#include "settings/watermark_lists.h"
#include "registry/registry_internal.h"
#include "store/temp_store.h"
#include "user/template_builder.h"
#include "testsupport.h"
#include "testlib/select_device_option.h"

namespace {

using namespace sheet;
constexpr char16_t kDriver[] = u"ORVENTA Sample Color PS";
constexpr char16_t kPrinter[] = u"Studio";

class SheetListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    AttachLibrary(plat::Utf8ToUtf16(std::string(ZEMRA_PACKAGE_DIR) + "/").c_str());
    savedMt = *g_pModelTable;
    savedCipher = g_CipherConfig;
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = const_cast<LPWSTR>(kDriver);
    std::u16string path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string name = kPrinter, port = u"LPT1:";
    pi.pPrinterName = name.data();
    pi.pDriverName = const_cast<LPWSTR>(kDriver);
    pi.pPortName = port.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, &pd));
    std::memcpy(settings.get(), &g_DefaultDocSettings, sizeof(OEMDEV));
    block[0] = 1, block[1] = 1;
    uips.hPrinter = printer;
    uips.pOEMDM = settings.get();
    cuip.pPublicDM = &publicDm;
    publicDm.dmSize = sizeof(DEVMODEW);
    StoreField(block.data(), kDocOemUipsParam, &uips);
    StoreField(block.data(), kDocOemCuipParam, &cuip);
    page.dwSize = sizeof(page);
    page.lParam = reinterpret_cast<LPARAM>(block.data());
  }
  void TearDown() override {
    BYTE* ui = Ui();
    for (size_t at : {kUiPublicWmkList, kUiPrivateWmkList, kUiWmkOrderList})
      if (void* p = LoadField<void*>(ui, at)) GlobalFree(p);
    for (int i = 0; i < 10; ++i)
      if (auto* l = LoadField<InterSheetListBlock*>(ui, kUiInterSheetLists + 8 * size_t(i))) ReleaseInterSheetList(l);
    if (void* forms = LoadField<void*>(ui, kUiOverlayFormList)) {
      if (IsFormFileFamily()) CloseFormList(static_cast<OpenFormList*>(forms));
      else CloseFormNumberList(static_cast<OpenFormNumberList*>(forms));
    }
    for (int k = 0; k < 3; ++k)
      if (void* l = LoadField<void*>(ui, kUiColourProfileLists + kUiColourProfileListStride * size_t(k))) LocalFree(l);
    *g_pModelTable = savedMt;
    g_CipherConfig = savedCipher;
    ClosePrinter(printer);
    DetachLibrary();
  }
  BYTE* Ui() { return GetSheetUiState(&page); }
  BYTE* S() { return reinterpret_cast<BYTE*>(settings.get()); }

  plat::testing::TempStore store;
  HANDLE printer = nullptr;
  std::unique_ptr<OEMDEV> settings = std::make_unique<OEMDEV>();
  std::vector<BYTE> block = std::vector<BYTE>(kDocBlockBytes);
  OEMUIPSPARAM uips{};
  OEMCUIPPARAM cuip{};
  DEVMODEW publicDm{};
  PROPSHEETPAGEW page{};
  ModelTable savedMt{};
  CipherConfig savedCipher{};
};

// More public watermarks stored than the sheet holds: the first 30; the
// stored credentials come into the settings once per sheet.
TEST_F(SheetListsTest, LoadKeepsTheCapacitiesAndLoadsCredentialsOnce) {
  std::vector<WMInfo> marks(35);
  for (size_t i = 0; i < marks.size(); ++i) {
    const std::string key = "WM" + std::to_string(i);
    std::memcpy(marks[i].szKey, key.data(), key.size());
    marks[i].szWmkTitle[0] = u'A' + char16_t(i % 26);
    marks[i].wSize = 36;
  }
  ASSERT_TRUE(WritePrinterWatermarks(kPrinter, marks.data(), INT32(marks.size())));
  CredentialRecord r{};
  r.UserType = 1;
  std::memcpy(r.UserName, u"carol", 10);
  ASSERT_TRUE(WriteAuthenticationValues(printer, u"ORVENTA", &r));
  LoadSheetLists(&page);
  EXPECT_EQ(LoadField<INT32>(Ui(), kUiPublicWmkCount), 30);
  EXPECT_NE(LoadField<WMOrderRecord*>(Ui(), kUiWmkOrderList), nullptr);
  EXPECT_EQ(S()[credential_offsets::kUserType], 1);
  EXPECT_EQ(std::memcmp(S() + credential_offsets::kUserName, u"carol", 10), 0);
  // A second page start does not read the credentials again.
  std::memcpy(S() + credential_offsets::kUserName, u"dave\0", 10);
  LoadSheetLists(&page);
  EXPECT_EQ(std::memcmp(S() + credential_offsets::kUserName, u"dave", 8), 0);
  EXPECT_EQ(SheetDeviceTalkOf(Ui())->bCredentialsLoaded, 1u);
}

// Apply writes the credentials back; the middle-server answers only when no
// other writer raised the update count in between.
TEST_F(SheetListsTest, ApplyKeepsAnotherWritersAnswers) {
  // The printer's users are checked by a middle server.
  ASSERT_TRUE(SelectDeviceOption(GetSheetDevOptions(&page), "DevUserAuthentication", "DevUserAuthentic_InterSV"));

  auto stored = std::make_unique<MiddleServerAuthRecord>();
  stored->nSettingNumber = 3;
  ASSERT_TRUE(WriteInterimUI(printer, stored.get()));
  ASSERT_TRUE(WriteUpdateCount(printer, 4));
  LoadSheetLists(&page);
  SheetDeviceTalk* t = SheetDeviceTalkOf(Ui());
  EXPECT_EQ(t->nLastUpdateCount, 4u);
  EXPECT_EQ(t->InterimRecord.nSettingNumber, 3);
  t->InterimRecord.nSettingNumber = 9;  // the user's new answers
  struct Case {
    const char* name;
    INT32 countAtApply;
    INT32 stored;
  };
  for (const Case& c : {Case{"another writer came", 5, 3}, Case{"nobody came", 4, 9}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteInterimUI(printer, stored.get()));
    ASSERT_TRUE(WriteUpdateCount(printer, c.countAtApply));
    S()[credential_offsets::kUserType] = 1;
    std::memcpy(S() + credential_offsets::kUserName, u"erin", 8);
    SaveSheetLists(&page);
    auto read = std::make_unique<MiddleServerAuthRecord>();
    ASSERT_TRUE(ReadInterimUI(printer, read.get()));
    EXPECT_EQ(read->nSettingNumber, c.stored);
    CredentialRecord r{};
    ASSERT_TRUE(ReadAuthenticationValues(printer, u"ORVENTA", &r, FALSE, FALSE, nullptr));
    EXPECT_EQ(std::memcmp(r.UserName, u"erin", 8), 0);
  }
}

}  // namespace

namespace {

// The User Settings dialog by output method: secure print stores the ID and
// the enciphered password and leaves the box alone; a box job stores the
// box and leaves the secure-print fields alone; Cancel restores everything.
TEST_F(SheetListsTest, UserSettingsDialogByOutputMethod) {
  g_pModelTable->bBoxSave = 1;
  g_CipherConfig = {kCipherDes, 1, 0};
  struct Case {
    const char* name;
    BYTE method;
    INT_PTR answer;
    DWORD result;
    std::u16string id, box;
    std::string password;
  };
  const Case cases[] = {
      {"secure print", 3, IDOK, 1, u"1234", u"", "pw-5"},
      {"box", 7, IDOK, 1, u"", u"0007", ""},
      {"cancel", 3, IDCANCEL, 2, u"", u"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memcpy(settings.get(), &g_DefaultDocSettings, sizeof(OEMDEV));
    S()[credential_offsets::kOutputMethod] = c.method;
    bool secureEnabled = false, boxEnabled = false;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      ASSERT_EQ(m.templateId, kUserSettingsTemplate);
      HWND d = m.hwnd;
      // The password box shows its text masked.
      EXPECT_TRUE(GetWindowLongPtrW(GetDlgItem(d, 2027), GWL_STYLE) & ES_PASSWORD);
      secureEnabled = IsWindowEnabled(GetDlgItem(d, 1424)) != 0;
      boxEnabled = IsWindowEnabled(GetDlgItem(d, 1419)) != 0;
      for (auto [id, text] : {std::pair{1424, u"1234"}, std::pair{2027, u"pw-5"}, std::pair{1419, u"0007"}})
        if (IsWindowEnabled(GetDlgItem(d, id))) plat::ui::Type(GetDlgItem(d, id), text);
      plat::ui::Click(GetDlgItem(d, int(c.answer)));
    });
    EXPECT_EQ(RunUserSettingsDialog(nullptr, &page), c.result);
    plat::ui::OnModal(nullptr);
    EXPECT_EQ(secureEnabled, c.method == 3);
    EXPECT_EQ(boxEnabled, c.method != 3);
    WCHAR id[18] = {}, box[18] = {};
    std::memcpy(id, S() + credential_offsets::kSecurePrintId, 34);
    std::memcpy(box, S() + credential_offsets::kBoxNumber, 34);
    EXPECT_EQ(std::u16string(id), c.id);
    EXPECT_EQ(std::u16string(box), c.box);
    BYTE buf[74] = {};
    const INT16 n = LoadField<INT16>(S(), credential_offsets::kSecurePrintPassLength);
    if (n > 0) {
      std::memcpy(buf, S() + credential_offsets::kSecurePrintPass, size_t(n));
      DecryptPassword(printer, buf, DWORD(n), 73);
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), c.password);
    const std::string raw(reinterpret_cast<const char*>(S()), sizeof(OEMDEV));
    EXPECT_EQ(raw.find("pw-5"), std::string::npos);
  }
}

}  // namespace

namespace {

// The page-init check: the User Settings dialog once per sheet when the
// device fixes secure print and no ID is set, never for a sheet imported
// from a settings file; the authentication warning once per sheet.
TEST_F(SheetListsTest, PageInitCheckPromptsOncePerSheet) {
  // The device authenticates users.
  ASSERT_TRUE(SelectDeviceOption(GetSheetDevOptions(&page), "DevUserAuthentication", "DevUserAuthentic_Engin"));
  g_pModelTable->bPopupUserSettingDlg = 1;
  g_pModelTable->nFixSecurePrint = 1;
  GetSheetDevOptions(&page)->FixSecurePrint = 1;
  GetSheetDevOptions(&page)->PopupUserSettingDlg = 0;
  struct Case {
    const char* name;
    INT32 importMarker;
    int dialogs;
    size_t warnings;
  };
  for (const Case& c : {Case{"imported sheet", 1, 0, 1}, Case{"new sheet", 0, 1, 1}}) {
    SCOPED_TRACE(c.name);
    std::memset(Ui(), 0, kUiStateBytes);
    std::memcpy(settings.get(), &g_DefaultDocSettings, sizeof(OEMDEV));
    StoreField<INT32>(S(), 44, c.importMarker);
    S()[credential_offsets::kUserType] = 1;  // a registered user without a name
    // The sheet's preset bar has the default preset chosen.
    PresetList presets;
    PresetRecord chosen{};
    presets.pSelected = &chosen;
    StoreField<PresetList*>(Ui(), kUiPresetList, &presets);
    settings->nPresetState = kPresetStateDefault;
    int dialogs = 0;
    plat::ui::ClearMessageBoxes();
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) return;
      ASSERT_EQ(m.templateId, kUserSettingsTemplate);
      ++dialogs;
      plat::ui::Type(GetDlgItem(m.hwnd, 1424), u"42");
      plat::ui::Click(GetDlgItem(m.hwnd, IDOK));
    });
    PromptUserSettingsOnce(nullptr, &page);
    PromptUserSettingsOnce(nullptr, &page);  // a second page of the same sheet
    plat::ui::OnModal(nullptr);
    EXPECT_EQ(dialogs, c.dialogs);
    EXPECT_EQ(LoadField<INT32>(S(), 44), 0);
    const auto boxes = plat::ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), c.warnings);
    EXPECT_NE(boxes[0].text.find(u"no user is set"), std::u16string::npos);
    if (c.dialogs) {
      EXPECT_EQ(std::memcmp(S() + credential_offsets::kSecurePrintId, u"42", 4), 0);
    }
    // An ID given in the dialog leaves the preset "changed".
    EXPECT_EQ(settings->nPresetState, c.dialogs ? kPresetStateChanged : kPresetStateDefault);
    EXPECT_EQ(presets.pSelected, c.dialogs ? nullptr : &chosen);
    StoreField<PresetList*>(Ui(), kUiPresetList, nullptr);
  }
}

}  // namespace

namespace {

HKEY UserKey(const std::u16string& path) {
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  return k;
}
const std::u16string kFormKey = std::u16string(u"Software\\ORVENTA\\") + kDriver + u"\\" + kPrinter;

// The overlay-form list opens with the sheet; an empty one switches a
// selected overlay off (and the other overlay kinds' switch with it); apply
// writes the list back without the files that no longer read.
TEST_F(SheetListsTest, TheOverlayFormListOpensWithTheSheet) {
  modeltest::TempDir dir;
  const std::filesystem::path form = dir.path() / "letter.lvr";
  std::string bytes(96, '\0');
  std::memcpy(bytes.data(), "LVR2", 4);
  bytes[4] = 1;
  std::ofstream(form, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  struct Case {
    const char* name;
    INT32 kind;  // the model's overlay kind
    std::vector<std::u16string> stored;
    BYTE overlayAfter, switchAfter;
    size_t entries;
  } cases[] = {
      {"form files, one reads", 1, {modeltest::Wide(dir.path() / "gone.lvr"), modeltest::Wide(form)}, 1, 2, 1},
      {"form files, none reads", 2, {modeltest::Wide(dir.path() / "gone.lvr")}, 0, 0, 0},
      {"numbered forms, none", 0, {}, 0, 2, 0},
      {"numbered forms, one", 0, {u"FORM01,Invoice,1"}, 1, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_pModelTable->nOverlayDlgType = c.kind;
    plat::registry::DeleteTree(HKEY_CURRENT_USER, kFormKey.c_str());
    HKEY k = UserKey(kFormKey);
    for (size_t i = 0; i < c.stored.size(); ++i)
      RegSetValueExW(k, (u"Form" + plat::Utf8ToUtf16(std::to_string(i + 1))).c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(c.stored[i].c_str()), DWORD((c.stored[i].size() + 1) * 2));
    const DWORD count = DWORD(c.stored.size());
    RegSetValueExW(k, u"FormCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4);
    settings->bOverlay = 1;
    settings->nOverlay_Switch_op = 2;
    std::memcpy(settings->szOvlFname_PS, u"FORM01", 12);
    LoadSheetLists(&page);
    void* object = LoadField<void*>(Ui(), kUiOverlayFormList);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(settings->bOverlay, c.overlayAfter);
    EXPECT_EQ(settings->nOverlay_Switch_op, c.switchAfter);
    EXPECT_EQ(settings->szOvlFname_PS[0] != 0, c.kind != 0 || c.overlayAfter);
    INT32 n = 0;
    SheetFormEntries(&page, &n);
    EXPECT_EQ(size_t(n), c.entries);
    SaveSheetLists(&page);
    DWORD stored = 99, size = 4;
    RegQueryValueExW(k, u"FormCount", nullptr, nullptr, reinterpret_cast<BYTE*>(&stored), &size);
    EXPECT_EQ(stored, c.entries);
    if (c.kind) CloseFormList(static_cast<OpenFormList*>(object));
    else CloseFormNumberList(static_cast<OpenFormNumberList*>(object));
    StoreField<void*>(Ui(), kUiOverlayFormList, nullptr);
    RegCloseKey(k);
  }
}

// The colour-profile lists come into the sheet and go back at apply; a
// damaged stored list is neither taken nor overwritten.
TEST_F(SheetListsTest, ColourProfileListsAndADamagedOne) {
  BYTE records[2 * kColourProfileRecordBytes] = {};
  std::memcpy(records + 82, u"a.icc", 10);
  std::memcpy(records + kColourProfileRecordBytes + 82, u"b.icc", 10);
  ASSERT_EQ(WriteRGBSourceProfiles(printer, records, 2), 0u);
  ASSERT_EQ(WriteSimulationProfiles(printer, records, 1), 0u);
  const std::u16string simKey = std::u16string(u"Software\\ORVENTA\\") + kDriver + u"\\" + kPrinter +
                                u"\\Printer Resident\\Simulation Profiles\\";
  HKEY sim = UserKey(simKey);
  const DWORD damaged = 40;
  RegSetValueExW(sim, u"ICCSmNum", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&damaged), 4);
  LoadSheetLists(&page);
  auto at = [](int k) { return kUiColourProfileLists + kUiColourProfileListStride * size_t(k); };
  BYTE* rgb = LoadField<BYTE*>(Ui(), at(0));
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(LoadField<UINT32>(Ui(), at(0) + 8), 2u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(rgb + kColourProfileRecordBytes + 82)), u"b.icc");
  EXPECT_EQ(LoadField<BYTE*>(Ui(), at(1)), nullptr);
  ASSERT_NE(LoadField<BYTE*>(Ui(), at(2)), nullptr);  // nothing stored: an empty list
  EXPECT_EQ(LoadField<UINT32>(Ui(), at(2) + 8), 0u);
  StoreField<UINT32>(Ui(), at(0) + 8, 1);  // the user dropped one
  SaveSheetLists(&page);
  BYTE* read = nullptr;
  UINT32 count = 0;
  ASSERT_EQ(ReadRGBSourceProfiles(printer, &read, &count), 0u);
  EXPECT_EQ(count, 1u);
  LocalFree(read);
  DWORD stillDamaged = 0, size = 4;
  RegQueryValueExW(sim, u"ICCSmNum", nullptr, nullptr, reinterpret_cast<BYTE*>(&stillDamaged), &size);
  EXPECT_EQ(stillDamaged, damaged);
  RegCloseKey(sim);
}

// A fax sheet before Vista keeps a password copy protection on a printer
// with a key of its own in the local print registry (every printer of the
// platform's spooler has one; a connection without one is what drops it).
TEST_F(SheetListsTest, AFaxSheetKeepsThePasswordCopyOnALocalPrinter) {
  std::vector<BYTE> fax(kFaxUiState + kUiStateBytes);
  std::vector<BYTE> devmode(kFaxDevmodeDevOptions + sizeof(DevOptionArea));
  StoreField<INT16>(fax.data(), 0, 256);
  StoreField(fax.data(), kFaxPrinter, printer);
  StoreField(fax.data(), kFaxDevmode, devmode.data());
  PROPSHEETPAGEW faxPage{};
  faxPage.dwSize = sizeof faxPage;
  faxPage.lParam = reinterpret_cast<LPARAM>(fax.data());
  ASSERT_EQ(GetSheetKind(&faxPage), SheetKind::Fax);
  OEMDEV* s = GetSheetDocSettings(&faxPage);
  DevOptionArea* area = GetSheetDevOptions(&faxPage);
  OEMDEV* defaults = GetSheetDefaultDocSettings(&faxPage);
  ASSERT_TRUE(s && area && defaults);
  ASSERT_FALSE(IsPrinterKeyAbsent(printer));
  g_pModelTable->nCopyProtect = 2;
  g_pModelTable->bEMFSpool = 1;
  plat::settings::SetOsVersion(5, 1, 2600);
  s->bCopyProtect = 1;
  s->nCSE_CopyProtectOp = 2;
  defaults->nCSE_CopyProtectOp = 3;
  area->EMFSpool = 1;
  LoadSheetLists(&faxPage);
  plat::settings::SetOsVersion(10, 0, 19045);
  EXPECT_EQ(s->bCopyProtect, 1);
  EXPECT_EQ(s->nCSE_CopyProtectOp, 2);
  BYTE* ui = GetSheetUiState(&faxPage);
  EXPECT_EQ(LoadField<void*>(ui, kUiOverlayFormList), nullptr);  // no place for it on a fax sheet
  for (size_t at : {kUiPublicWmkList, kUiPrivateWmkList, kUiWmkOrderList})
    if (void* p = LoadField<void*>(ui, at)) GlobalFree(p);
  for (int i = 0; i < 10; ++i)
    if (auto* l = LoadField<InterSheetListBlock*>(ui, kUiInterSheetLists + 8 * size_t(i))) ReleaseInterSheetList(l);
}

// The middle-server dialog opened from a sheet works on the sheet's copy of
// the answers: a newer setting count brings the stored answers into it,
// Cancel puts the copy back, OK keeps the entries there and in
// "InterimUITmp".
TEST_F(SheetListsTest, MiddleServerDialogOnTheSheetsAnswers) {
  auto setting = std::make_unique<MiddleServerSetting>();
  setting->nCount = 1;
  MiddleServerItem& it = setting->Items[0];
  std::strcpy(it.szName, "Code");
  std::strcpy(it.szLabel, "Code");
  it.nKind = 1;
  it.nTextStyle = 1;
  it.nInputAttr = 1;
  it.nDisplayMode = 1;
  std::strcpy(it.szDefaultText, "D0");
  ASSERT_TRUE(WriteControlInfo(printer, 4, setting.get()));
  ASSERT_TRUE(WriteRenewalFlag(printer, 4));
  ASSERT_TRUE(StoreDefaultInterimRecord(printer, setting.get()));
  ASSERT_TRUE(WriteUpdateCount(printer, 5));
  SheetDeviceTalk* t = SheetDeviceTalkOf(Ui());
  ASSERT_NE(t, nullptr);
  S()[credential_offsets::kUserType] = 1;
  auto answer = [&](const MiddleServerAuthRecord& r) {
    return ReadAnswerSlotText(printer, reinterpret_cast<const BYTE*>(&r.Answers[0]), 36, 402, 438);
  };
  for (const int button : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(button);
    std::u16string shown;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::Dialog || !GetDlgItem(m.hwnd, kMiddleServerGroupBox)) return;
      WCHAR text[80] = {};
      GetDlgItemTextW(m.hwnd, kMsTextIds, text, 80);
      shown = text;
      plat::ui::Type(GetDlgItem(m.hwnd, kMsTextIds), u"Q2");
      plat::ui::Click(GetDlgItem(m.hwnd, button));
    });
    const DWORD r = RunMiddleServerAuthDialog(&page, nullptr, settings.get(), GetSheetDevOptions(&page), printer,
                                              nullptr);
    plat::ui::OnModal(nullptr);
    EXPECT_EQ(r, button == IDOK ? 1u : 2u);
    EXPECT_EQ(t->nLastUpdateCount, 5u);
    EXPECT_EQ(shown, u"D0");
    EXPECT_EQ(answer(t->InterimRecord), button == IDOK ? "Q2" : "D0");
    auto stored = std::make_unique<MiddleServerAuthRecord>();
    ASSERT_TRUE(ReadInterimUITmp(printer, stored.get()));
    EXPECT_EQ(answer(*stored), button == IDOK ? "Q2" : "D0");
    if (button == IDOK) break;
  }
}

// The User Settings dialog runs the constraint pass when it opens: on a
// device that asks for the user settings when printing starts, the
// password's information icon is on with its tip, and its tooltip window
// carries the tip over the icon; otherwise the icon has no tip.
TEST_F(SheetListsTest, UserSettingsDialogShowsThePasswordIconAndTip) {
  g_pModelTable->bPopupUserSettingDlg = 1;
  for (const INT16 devicePrompts : {1, 0}) {
    SCOPED_TRACE(devicePrompts);
    GetSheetDevOptions(&page)->PopupUserSettingDlg = devicePrompts;
    bool shown = false;
    std::u16string tip;
    LRESULT tools = -1;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      ASSERT_EQ(m.templateId, kUserSettingsTemplate);
      shown = IsWindowVisible(GetDlgItem(m.hwnd, 2587)) != 0;
      const StopIconRow* row = FindStopIconRow(StopIconTable, 2587);
      ASSERT_NE(row, nullptr);
      tip = row->bStop ? row->szText : u"";
      if (row->hToolTip) tools = SendMessageW(row->hToolTip, TTM_GETTOOLCOUNT, 0, 0);
      plat::ui::Click(GetDlgItem(m.hwnd, IDCANCEL));
    });
    EXPECT_EQ(RunUserSettingsDialog(nullptr, &page), 2u);
    plat::ui::OnModal(nullptr);
    if (devicePrompts) {
      EXPECT_TRUE(shown);
    }
    EXPECT_EQ(tip.find(u"asked for when printing starts") != std::u16string::npos, devicePrompts == 1)
        << plat::Utf16ToUtf8(tip);
    if (devicePrompts) {
      EXPECT_EQ(tools, 1);  // the tip over the icon
    }
  }
}

// The sheet-frame redraw of the Vista kit: the page redraws its sheet's
// whole window only when the sheet's device talk asked for it; this kit's
// page-init check posts no request.
int g_SheetPaints = 0;
LRESULT CALLBACK CountingSheetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
  ++g_SheetPaints;
  PAINTSTRUCT ps{};
  BeginPaint(window, &ps);
  EndPaint(window, &ps);
  return 0;
}
INT_PTR CALLBACK QuietPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

TEST_F(SheetListsTest, SheetFrameRedrawOnlyWhenAsked) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = CountingSheetProc;
  wc.lpszClassName = u"CountingSheet";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND sheetWindow = CreateWindowExW(0, u"CountingSheet", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                                     nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(sheetWindow, nullptr);
  plat::user::TemplateBuilder page1(WS_CHILD | WS_VISIBLE, 100, 50, u"");
  HWND pageWindow = CreateDialogIndirectParamW(nullptr, page1.Get(), sheetWindow, QuietPageProc, 0);
  ASSERT_NE(pageWindow, nullptr);
  SetWindowLongPtrW(pageWindow, DWLP_USER, reinterpret_cast<LONG_PTR>(&page));
  SheetDeviceTalk* t = SheetDeviceTalkOf(Ui());
  ASSERT_NE(t, nullptr);
  for (const UINT32 wanted : {0u, 1u}) {
    t->bFrameRedrawWanted = wanted;
    UpdateWindow(sheetWindow);
    g_SheetPaints = 0;
    RedrawSheetFrame(pageWindow);
    UpdateWindow(sheetWindow);
    EXPECT_EQ(g_SheetPaints, int(wanted)) << wanted;
  }
  plat::ui::OnModal([](plat::ui::Modal& m) {
    if (m.kind == plat::ui::ModalKind::Dialog) plat::ui::Click(GetDlgItem(m.hwnd, IDCANCEL));
  });
  PromptUserSettingsOnce(pageWindow, &page);
  plat::ui::OnModal(nullptr);
  MSG message{};
  EXPECT_FALSE(PeekMessageW(&message, pageWindow, kMsgRedrawSheetFrame, kMsgRedrawSheetFrame, PM_REMOVE));
  EXPECT_EQ(t->bFrameRedrawPosted, 0u);
  DestroyWindow(sheetWindow);
  UnregisterClassW(u"CountingSheet", nullptr);
}

}  // namespace
