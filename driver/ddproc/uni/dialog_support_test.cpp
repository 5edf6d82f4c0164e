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
