#include "dialog_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "ddproc.h"
#include "plat/htmlhelp.h"
#include "plat/kernel.h"
#include "plat/settings.h"
#include "plat/user.h"
#include "sheet_layout.h"

namespace {

TEST(DialogSupport, UnitConvertersRoundToTheNearest) {
  struct {
    INT32 tenthsMm, hundredths, thousandths;
  } cases[] = {{2100, 827, 8268}, {2970, 1169, 11693}, {0, 0, 0}, {254, 100, 1000}, {1, 0, 4}, {2, 1, 8}};
  for (auto& c : cases) {
    EXPECT_EQ(ToHundredthsOfInch(c.tenthsMm), c.hundredths) << c.tenthsMm;
    EXPECT_EQ(ToThousandthsOfInch(c.tenthsMm), c.thousandths) << c.tenthsMm;
  }
}

TEST(DialogSupport, TheUserInterfaceLibraryBesideThisOne) {
  HMODULE dd = LoadLibraryW(plat::Utf8ToUtf16(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAW_D.DLL").c_str());
  ASSERT_NE(dd, nullptr);
  WCHAR own[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(dd, own, MAX_PATH);
  const HINSTANCE saved = g_hDDInstance;
  g_hDDInstance = dd;
  WCHAR path[MAX_PATH] = {};
  EXPECT_TRUE(GetUiLibraryPath(path, nullptr, nullptr));
  g_hDDInstance = saved;
  EXPECT_EQ(std::u16string(path), std::u16string(own, n - 12) + u"ZEMRAW_U.DLL");
  EXPECT_FALSE(GetUiLibraryPath(nullptr, nullptr, nullptr));
  FreeLibrary(dd);
}

// Runs FN with g_hDDInstance set to the packaged W kit's library.
template <class Fn>
void AsPackagedLibrary(Fn fn) {
  HMODULE dd = LoadLibraryW(plat::Utf8ToUtf16(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAW_D.DLL").c_str());
  ASSERT_NE(dd, nullptr);
  const HINSTANCE saved = g_hDDInstance;
  g_hDDInstance = dd;
  fn();
  g_hDDInstance = saved;
  FreeLibrary(dd);
}

TEST(DialogSupport, ContextHelpByOsVersion) {
  AsPackagedLibrary([] {
    // The help files sit beside the library, named after its kit.
    WCHAR own[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(g_hDDInstance, own, MAX_PATH);
    const std::u16string dir(own, n - 12);
    HWND w = CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // From the NT 6 family on: only a context request, through compiled help.
    plat::settings::SetOsVersion(6, 1, 7601);
    plat::help::ClearRequests();
    ShowContextHelp(w, HELP_CONTEXT, 4711);
    ShowContextHelp(w, 10, 1);  // context menu
    ShowContextHelp(w, 12, 1);  // WM_HELP
    ShowContextHelp(w, HELP_FINDER, 0);
    auto r = plat::help::Requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, plat::help::Kind::HtmlHelp);
    EXPECT_EQ(r[0].file, dir + u"ZEMRAW__.CHM");
    EXPECT_EQ(r[0].command, UINT(HH_HELP_CONTEXT));
    EXPECT_EQ(r[0].data, DWORD_PTR(4711));
    // Before it: the older engine gets the command as it is.
    plat::settings::SetOsVersion(5, 1, 2600);
    plat::help::ClearRequests();
    ShowContextHelp(w, HELP_FINDER, 7);
    r = plat::help::Requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, plat::help::Kind::WinHelp);
    EXPECT_EQ(r[0].file, dir + u"ZEMRAW__.HLP");
    EXPECT_EQ(r[0].command, UINT(HELP_FINDER));
    EXPECT_EQ(r[0].data, DWORD_PTR(7));
    plat::help::ClearRequests();
    plat::settings::ResetAll();
    DestroyWindow(w);
  });
}

TEST(DialogSupport, ModelItemTextByKeyWithoutCase) {
  ModelDataFile* f = OpenModelDataFile(plat::Utf8ToUtf16(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAW_D.WRB").c_str());
  ASSERT_NE(f, nullptr);
  struct {
    const char* table;
    const char* key;
    BOOL found;
    std::u16string text;
  } cases[] = {{"PaperSize", "letter", TRUE, u"Letter"},
               {"PaperSize", "USERPAPER", TRUE, u"Custom Size"},
               {"OutPaperSize", "OutPaperAuto", TRUE, u"Auto"},
               {"PaperSize", "NoSuchPaper", FALSE, u""},
               {"NoSuchTable", "A4", FALSE, u""}};
  for (const auto& c : cases) {
    WCHAR text[48];
    std::fill(std::begin(text), std::end(text), u'x');
    EXPECT_EQ(GetModelItemText(f, c.table, c.key, text), c.found) << c.key;
    EXPECT_EQ(std::u16string(text), c.text) << c.key;
  }
  WCHAR text[48];
  EXPECT_FALSE(GetModelItemText(nullptr, "PaperSize", "A4", text));
  EXPECT_EQ(text[0], 0);
  CloseModelDataFile(f);
}

TEST(DialogSupport, FeatureOptionFieldsAreCutToTheirSize) {
  FeatureOption o;
  std::memset(&o, 0xAB, sizeof o);
  const std::string longKey(40, 'k');
  const std::u16string longText(60, u't');
  MakeFeatureOption(&o, longKey.c_str(), -3, longText.c_str());
  EXPECT_EQ(o.cbSize, 144);
  EXPECT_EQ(std::string(o.szKey), longKey.substr(0, 31));
  EXPECT_EQ(o.nValue, -3);
  EXPECT_EQ(o.bUnavailable, 0);
  EXPECT_EQ(o.nIconId, 32515);
  EXPECT_EQ(std::u16string(o.szName), longText.substr(0, 47));
  MakeFeatureOption(&o, "EnaOpInTray", 1, u"Installed");
  EXPECT_STREQ(o.szKey, "EnaOpInTray");
  EXPECT_EQ(std::u16string(o.szName), u"Installed");
  MakeFeatureOption(nullptr, "k", 0, u"t");  // no record: nothing to fill
}

// A dialog stand-in that records the focus requests it gets.
std::vector<std::pair<WPARAM, LPARAM>> g_nextControl;
LRESULT CALLBACK RecordingDialog(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_NEXTDLGCTL) return DefWindowProcW(w, msg, wp, lp);
  g_nextControl.emplace_back(wp, lp);
  SetFocus(reinterpret_cast<HWND>(wp));
  return 0;
}

TEST(DialogSupport, DefaultsButtonGetsTheFocusOnce) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = RecordingDialog;
  wc.lpszClassName = u"DialogSupportTestDialog";
  RegisterClassW(&wc);
  HWND dlg = CreateWindowExW(0, wc.lpszClassName, u"", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  HWND other = CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10, dlg,
                               reinterpret_cast<HMENU>(1001), nullptr, nullptr);
  HWND defaults = CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 20, 10, 10, dlg,
                                  reinterpret_cast<HMENU>(1032), nullptr, nullptr);
  SetFocus(other);
  g_nextControl.clear();
  FocusDefaultsControl(dlg);
  EXPECT_EQ(GetFocus(), defaults);
  FocusDefaultsControl(dlg);  // it has the focus already: no second request
  ASSERT_EQ(g_nextControl.size(), 1u);
  EXPECT_EQ(g_nextControl[0].first, reinterpret_cast<WPARAM>(defaults));
  EXPECT_NE(LOWORD(g_nextControl[0].second), 0);  // wParam is a window handle
  DestroyWindow(dlg);
  UnregisterClassW(wc.lpszClassName, nullptr);
}

}  // namespace

namespace {

INT32 RecordValue(const BYTE* record, size_t at) {
  INT32 v;
  std::memcpy(&v, record + at, sizeof v);
  return v;
}

TEST(DialogSupport, PaperSizeRecordByKeyElseTheDefault) {
  ModelDataFile* f = OpenModelDataFile(plat::Utf8ToUtf16(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAW_D.WRB").c_str());
  ASSERT_NE(f, nullptr);
  struct {
    const char* key;  // null: no key
    INT32 id, width, length;
  } cases[] = {{"letter", 1, 2159, 2794},     {"A3", 8, 2970, 4200},     {"USERPAPER", 256, 1000, 1480},
               {"NoSuchPaper", 9, 2100, 2970}, {"", 9, 2100, 2970},       {nullptr, 9, 2100, 2970},
               {"A", 9, 2100, 2970}};  // a key's prefix is not the key
  for (const auto& c : cases) {
    std::vector<BYTE> record(kPaperSizeRecordSize, 0xEE);
    INT32 id = -1;
    EXPECT_TRUE(ReadPaperSizeRecord(f, c.key, &id, record.data())) << (c.key ? c.key : "null");
    EXPECT_EQ(id, c.id) << (c.key ? c.key : "null");
    EXPECT_EQ(RecordValue(record.data(), 24), c.width);
    EXPECT_EQ(RecordValue(record.data(), 28), c.length);
  }
  // The model's settings read the same record through their own name.
  std::vector<BYTE> record(kPaperSizeRecordSize);
  INT32 id = 0;
  EXPECT_TRUE(ReadPaperSizeRecord(f, "Legal", nullptr, record.data()));
  EXPECT_EQ(RecordValue(record.data(), 16), 5);
  EXPECT_FALSE(ReadPaperSizeRecord(nullptr, "A4", &id, record.data()));
  CloseModelDataFile(f);
}

TEST(DialogSupport, PaperSizeRecordOfAModelWithoutTheTable) {
  // The model's common file has the same layout and no "PaperSize" table.
  ModelDataFile* f = OpenModelDataFile(plat::Utf8ToUtf16(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAW__.WRB").c_str());
  ASSERT_NE(f, nullptr);
  std::vector<BYTE> record(kPaperSizeRecordSize);
  INT32 id = 77;
  EXPECT_FALSE(ReadPaperSizeRecord(f, "A4", &id, record.data()));
  EXPECT_EQ(id, 77);
  CloseModelDataFile(f);
}

template <typename T>
void Put(std::vector<BYTE>& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof(T));
}

TEST(DialogSupport, SettingChangePermissionOfEachSheetLayout) {
  using namespace sheet;
  OEMUIPSPARAM uips{};
  std::vector<BYTE> doc(kDocBlockBytes), prn(kPrnBlockBytes), fax(kFaxChangeAllowed + 4), unknown(16);
  doc[0] = 1, doc[1] = 1;
  Put(doc, kDocOemUipsParam, &uips);
  prn[0] = 1, prn[1] = 2;
  Put(prn, kPrnDocBlock, doc.data());
  unknown[0] = 1, unknown[1] = 3;
  PROPSHEETPAGEW pages[4] = {};
  BYTE* blocks[4] = {doc.data(), prn.data(), fax.data(), unknown.data()};
  for (int i = 0; i < 4; ++i) pages[i].lParam = reinterpret_cast<LPARAM>(blocks[i]);
  struct {
    DWORD flags;
    INT32 faxFlag;
    BOOL ps, fax;
  } cases[] = {{0, 1, TRUE, TRUE},
               {DM_NOPERMISSION, 0, FALSE, FALSE},
               {DPS_NOPERMISSION, 1, TRUE, TRUE},  // the printer settings' bit is not this one
               {DM_NOPERMISSION | DM_ADVANCED, 7, FALSE, TRUE}};
  for (const auto& c : cases) {
    uips.dwFlags = c.flags;
    Put(fax, kFaxChangeAllowed, c.faxFlag);
    EXPECT_EQ(IsSettingChangePermitted(&pages[0]), c.ps) << c.flags;
    EXPECT_EQ(IsSettingChangePermitted(&pages[1]), c.ps) << c.flags;  // through its document block
    EXPECT_EQ(IsSettingChangePermitted(&pages[2]), c.fax) << c.faxFlag;
    // A layout this library does not know carries no permission to check.
    EXPECT_TRUE(IsSettingChangePermitted(&pages[3]));
  }
  PROPSHEETPAGEW empty{};
  EXPECT_TRUE(IsSettingChangePermitted(&empty));
  EXPECT_TRUE(IsSettingChangePermitted(nullptr));
}

}  // namespace
