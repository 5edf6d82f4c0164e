/*
 * Checks a resource compiler from both ends. Fixture tests load a shared library built from a
 * script and read its strings, raw data, bitmaps, dialogs, menus and accelerators back through the
 * Win32-style resource calls, comparing them with values fixed here. The remaining tests write
 * small faulty scripts to a temporary directory, run the rescomp binary on them through the shell,
 * and expect a non-zero exit status, in some cases with a given text on stderr. The fixture tests
 * share one library handle, loaded once before the first of them runs.
 */
#include <dlfcn.h>
#include <stdlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "plat/resource.h"
#include "plat/user.h"
#include "user/dlgtemplate.h"
#if __has_include("kernel/modules.h")
#include "plat/kernel.h"
// Decides how the test library is opened: through LoadLibraryW when the kernel module header is
// present, otherwise straight through dlopen.
#define HAVE_MODULES 1
#endif

namespace {

HMODULE LoadTestLibrary() {
#ifdef HAVE_MODULES
  std::string p = RESCOMP_TESTRES;
  // Widens byte by byte, without decoding UTF-8, so the path has to be plain ASCII to come through
  // unchanged.
  std::u16string w(p.begin(), p.end());
  return LoadLibraryW(w.c_str());
#else
  return reinterpret_cast<HMODULE>(dlopen(RESCOMP_TESTRES, RTLD_NOW));
#endif
}

// The handle is static because SetUpTestSuite runs once for the whole suite, while a new fixture
// object is made per test. Nothing unloads the library, so pointers into its resources stay good
// from test to test.
class RescompTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lib_ = LoadTestLibrary(); }
  // A fatal failure in SetUp keeps the test body from running, so a failed load is reported
  // without the tests using a null handle.
  void SetUp() override { ASSERT_TRUE(lib_); }
  static HMODULE lib_;
};
HMODULE RescompTest::lib_ = nullptr;

TEST_F(RescompTest, StringsComeFromCompiledBlocks) {
  WCHAR buf[64];
  EXPECT_EQ(LoadStringW(lib_, 1000, buf, 64), 5);
  EXPECT_EQ(std::u16string(buf), u"First");
  // The count excludes the terminator and takes each escaped quote as one character: 6 + 1 + 8 =
  // 15.
  EXPECT_EQ(LoadStringW(lib_, 1001, buf, 64), 15);
  EXPECT_EQ(std::u16string(buf), u"Second \"quoted\"");
  // Counted in UTF-16 units: 5, although the same word takes 7 bytes in UTF-8. Strings are stored
  // in blocks of 16 ids, so 1017 lies in the block 1008 to 1023, the one after 1000's.
  EXPECT_EQ(LoadStringW(lib_, 1017, buf, 64), 5);
  EXPECT_EQ(std::u16string(buf), u"Größe");
  // Cut to the buffer, terminated.
  EXPECT_EQ(LoadStringW(lib_, 1000, buf, 3), 2);
  EXPECT_EQ(std::u16string(buf), u"Fi");
  // A read-only pointer with cch 0.
  const WCHAR* p = nullptr;
  // With a size of 0 the buffer argument is really the address of a pointer, which receives the
  // string's place in the resource. Stored strings are length-prefixed and need not be terminated,
  // hence the explicit length of 5 below.
  EXPECT_EQ(LoadStringW(lib_, 1000, reinterpret_cast<LPWSTR>(&p), 0), 5);
  EXPECT_EQ(std::u16string(p, 5), u"First");
  // Absent strings: in a present block and in an absent block.
  EXPECT_EQ(LoadStringW(lib_, 1002, buf, 64), 0);
  // The buffer still held "Fi" from the truncated read, so a zero here shows that the failed
  // lookup itself wrote an empty string.
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(LoadStringW(lib_, 5000, buf, 64), 0);
}

TEST_F(RescompTest, FindsResourcesByNumberNameAndType) {
  HRSRC r = FindResourceW(lib_, MAKEINTRESOURCEW(300), RT_RCDATA);
  ASSERT_TRUE(r);
  EXPECT_EQ(SizeofResource(lib_, r), 4u);
  auto* d = static_cast<const BYTE*>(LockResource(LoadResource(lib_, r)));
  ASSERT_TRUE(d);
  EXPECT_EQ(d[3], 0xFE);
  EXPECT_TRUE(FindResourceW(lib_, MAKEINTRESOURCEW(7), u"custom"));
  // "#300" is the textual spelling of the integer id 300, so it must find the same entry as
  // MAKEINTRESOURCEW(300).
  EXPECT_TRUE(FindResourceW(lib_, u"#300", RT_RCDATA));
  EXPECT_TRUE(FindResourceExW(lib_, RT_DIALOG, u"named", 0));
  EXPECT_FALSE(FindResourceW(lib_, MAKEINTRESOURCEW(301), RT_RCDATA));
  EXPECT_FALSE(FindResourceW(lib_, MAKEINTRESOURCEW(300), RT_BITMAP));
  // The bitmap is the packed DIB of the file (its 14-byte file header dropped).
  HRSRC b = FindResourceW(lib_, MAKEINTRESOURCEW(200), RT_BITMAP);
  ASSERT_TRUE(b);
  std::ifstream f(std::string(ZEMRA_TESTDATA_DIR) + "/tiny.bmp", std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Fatal on purpose: the memcmp below relies on equal sizes. If the file could not be opened,
  // size() - 14 wraps to a huge value and the test stops here.
  ASSERT_EQ(SizeofResource(lib_, b), file.size() - 14);
  EXPECT_EQ(std::memcmp(LockResource(LoadResource(lib_, b)), file.data() + 14, file.size() - 14), 0);
  EXPECT_TRUE(LoadBitmapW(lib_, MAKEINTRESOURCEW(200)));
  EXPECT_TRUE(LoadIconW(lib_, MAKEINTRESOURCEW(920)));
  EXPECT_TRUE(LoadImageW(lib_, MAKEINTRESOURCEW(920), IMAGE_ICON, 0, 0, 0));
  EXPECT_FALSE(LoadIconW(lib_, MAKEINTRESOURCEW(921)));
  // An HRSRC of another module is refused.
  EXPECT_EQ(SizeofResource(nullptr, b), 0u);
}

TEST_F(RescompTest, CompiledTemplateReadsBackControlByControl) {
  HRSRC r = FindResourceW(lib_, MAKEINTRESOURCEW(100), RT_DIALOG);
  ASSERT_TRUE(r);
  plat::user::DlgTemplate t;
  ASSERT_TRUE(plat::user::ParseDialogTemplate(static_cast<const BYTE*>(LockResource(LoadResource(lib_, r))),
                                              SizeofResource(lib_, r), &t));
  EXPECT_TRUE(t.ex);
  EXPECT_EQ(t.title, u"Settings");
  EXPECT_EQ(t.face, u"MS Shell Dlg");
  EXPECT_EQ(t.pointSize, 8);
  EXPECT_EQ(t.weight, 400);
  EXPECT_EQ(t.charset, 1);
  EXPECT_EQ(t.style, static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CONTEXTHELP | DS_SETFONT));
  EXPECT_EQ(t.cx, 200);
  // Must stop the test on a mismatch, since the loop and the checks after it index items up to 6.
  ASSERT_EQ(t.items.size(), 7u);
  // Expected controls in template order. The ord values are the predefined window class atoms:
  // 0x80 button, 0x81 edit, 0x82 static, 0x85 combo box. A null title means the title must be an
  // ordinal, as for the bitmap and icon controls. WS_CHILD and WS_VISIBLE are left out here and
  // added in the comparison.
  struct Want {
    DWORD id;
    WORD ord;
    const char16_t* title;
    DWORD style;
    short x, y, cx, cy;
  } want[] = {
      {1, 0x80, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 140, 100, 50, 14},
      {2, 0x80, u"Cancel", WS_TABSTOP, 80, 100, 50, 14},
      {1010, 0x81, u"", ES_AUTOHSCROLL | ES_NUMBER | WS_TABSTOP, 10, 10, 80, 12},
      {1011, 0x85, u"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 10, 30, 80, 60},
      {1012, 0x82, nullptr, SS_BITMAP, 100, 10, 20, 20},
      {1013, 0x82, nullptr, SS_ICON, 130, 10, 20, 20},
      {1014, 0x80, u"Group", BS_GROUPBOX, 5, 50, 190, 40},
  };
  for (size_t i = 0; i < 7; ++i) {
    const auto& it = t.items[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(it.id, want[i].id);
    EXPECT_TRUE(it.cls.isOrd);
    EXPECT_EQ(it.cls.ord, want[i].ord);
    if (want[i].title)
      EXPECT_EQ(it.title.text, want[i].title);
    else
      EXPECT_TRUE(it.title.isOrd);
    EXPECT_EQ(it.style, want[i].style | WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(it.x, want[i].x);
    EXPECT_EQ(it.y, want[i].y);
    EXPECT_EQ(it.cx, want[i].cx);
    EXPECT_EQ(it.cy, want[i].cy);
  }
  EXPECT_EQ(t.items[2].exStyle, static_cast<DWORD>(WS_EX_CLIENTEDGE));
  EXPECT_EQ(t.items[2].helpId, 5010u);
  // The static control's title ordinal is the id of the bitmap resource it shows, the same 200
  // that the lookup test loads.
  EXPECT_EQ(t.items[4].title.ord, 200);

  // The old layout.
  HRSRC old = FindResourceW(lib_, MAKEINTRESOURCEW(101), RT_DIALOG);
  ASSERT_TRUE(old);
  plat::user::DlgTemplate t2;
  ASSERT_TRUE(plat::user::ParseDialogTemplate(static_cast<const BYTE*>(LockResource(LoadResource(lib_, old))),
                                              SizeofResource(lib_, old), &t2));
  EXPECT_FALSE(t2.ex);
  EXPECT_EQ(t2.title, u"Old");
  ASSERT_EQ(t2.items.size(), 1u);
  EXPECT_EQ(t2.items[0].title.text, u"OK");
}

// Fills the combo box and puts the creation parameter into the edit on start, then packs both
// controls into the dialog result on OK: number * 10 + selected index. Cancel gives -2, which
// stays distinct from the -1 of a dialog that could not be created.
INT_PTR CALLBACK SettingsProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    SendDlgItemMessageW(dlg, 1011, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"One"));
    SendDlgItemMessageW(dlg, 1011, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Two"));
    SetDlgItemInt(dlg, 1010, static_cast<UINT>(lParam), FALSE);
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    int v = static_cast<int>(GetDlgItemInt(dlg, 1010, nullptr, FALSE));
    EndDialog(dlg, LOWORD(wParam) == IDOK ? v * 10 + static_cast<int>(SendDlgItemMessageW(dlg, 1011, CB_GETCURSEL, 0, 0)) : -2);
    return TRUE;
  }
  return FALSE;
}

TEST_F(RescompTest, DialogBoxFromTheLibraryRunsUnderTheScript) {
  // The handler has to be in place before DialogBoxParamW, which does not return until the dialog
  // ends; the click on OK at the bottom is what ends it. A failed ASSERT in here leaves only the
  // lambda, not the test.
  plat::ui::OnModal([](plat::ui::Modal& m) {
    ASSERT_EQ(m.templateId, 100);
    HWND edit = GetDlgItem(m.hwnd, 1010);
    EXPECT_EQ(GetFocus(), GetDlgItem(m.hwnd, IDOK));  // the first tab stop in template order
    EXPECT_EQ(GetWindowLongPtrW(edit, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, WS_EX_CLIENTEDGE);
    EXPECT_TRUE(reinterpret_cast<HANDLE>(SendDlgItemMessageW(m.hwnd, 1012, STM_GETIMAGE, IMAGE_BITMAP, 0)));
    EXPECT_TRUE(reinterpret_cast<HANDLE>(SendDlgItemMessageW(m.hwnd, 1013, STM_GETICON, 0, 0)));
    RECT rc;
    GetWindowRect(GetDlgItem(m.hwnd, IDOK), &rc);
    EXPECT_EQ(rc.right - rc.left, 75);  // 50 dialog units at 6 pixels per 4
    plat::ui::Type(edit, u"7");
    plat::ui::Pick(GetDlgItem(m.hwnd, 1011), 1);
    plat::ui::Click(GetDlgItem(m.hwnd, IDOK));
  });
  // The edit starts at 3, the typed 7 takes its place and entry 1 is picked, so SettingsProc
  // returns 7 * 10 + 1 = 71.
  EXPECT_EQ(DialogBoxParamW(lib_, MAKEINTRESOURCEW(100), nullptr, SettingsProc, 3), 71);
  plat::ui::OnModal(nullptr);
  EXPECT_EQ(DialogBoxParamW(lib_, MAKEINTRESOURCEW(999), nullptr, SettingsProc, 3), -1);
  EXPECT_EQ(plat::ui::WindowCount(), 0u);
}

TEST_F(RescompTest, MenusAndAcceleratorsLoadFromTheLibrary) {
  HMENU m = LoadMenuW(lib_, MAKEINTRESOURCEW(900));
  ASSERT_TRUE(m);
  HMENU pop = GetSubMenu(m, 0);
  ASSERT_TRUE(pop);
  EXPECT_EQ(GetMenuItemCount(pop), 4);
  EXPECT_EQ(GetMenuItemID(pop, 0), 902u);
  EXPECT_EQ(GetMenuState(pop, 1, MF_BYPOSITION), static_cast<UINT>(MF_SEPARATOR));
  // The ids belong to entries of the pop-up, yet the top menu is passed: lookup by command
  // descends into submenus, unlike lookup by position.
  EXPECT_EQ(GetMenuState(m, 901, MF_BYCOMMAND), static_cast<UINT>(MF_GRAYED));
  EXPECT_EQ(GetMenuState(m, 904, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED));
  WCHAR text[32];
  GetMenuStringW(m, 902, text, 32, MF_BYCOMMAND);
  EXPECT_EQ(std::u16string(text), u"Move &up");
  // A menu that is not attached to a window has to be destroyed by whoever loaded it.
  DestroyMenu(m);
  // 901 exists only as an item id inside menu 900, not as a menu resource.
  EXPECT_FALSE(LoadMenuW(lib_, MAKEINTRESOURCEW(901)));

  // A window class naming the menu gets it as its window's menu bar.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = reinterpret_cast<HINSTANCE>(lib_);
  wc.lpszClassName = u"RescompMenuClass";
  wc.lpszMenuName = MAKEINTRESOURCEW(900);
  ASSERT_TRUE(RegisterClassExW(&wc));
  HWND w = CreateWindowExW(0, u"RescompMenuClass", u"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           reinterpret_cast<HINSTANCE>(lib_), nullptr);
  ASSERT_TRUE(w);
  HMENU bar = GetMenu(w);
  EXPECT_TRUE(bar);
  EXPECT_EQ(GetMenuItemID(GetSubMenu(bar, 0), 0), 902u);
  DestroyWindow(w);
  // Destroying a window destroys its menu bar with it, so the handle must be dead without a
  // DestroyMenu call.
  EXPECT_FALSE(IsMenu(bar));

  HACCEL acc = LoadAcceleratorsW(lib_, MAKEINTRESOURCEW(104));
  ASSERT_TRUE(acc);
  HWND target = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  // Character accelerators match WM_CHAR, while virtual-key ones such as F1 match WM_KEYDOWN, so
  // the two messages exercise both kinds of entry.
  MSG plus{target, WM_CHAR, '+', 0, 0, {0, 0}};
  EXPECT_EQ(TranslateAcceleratorW(target, acc, &plus), 1);
  MSG f1{target, WM_KEYDOWN, VK_F1, 0, 0, {0, 0}};
  EXPECT_EQ(TranslateAcceleratorW(target, acc, &f1), 1);
  MSG p{target, WM_KEYDOWN, 0x50, 0, 0, {0, 0}};
  EXPECT_EQ(TranslateAcceleratorW(target, acc, &p), 0);  // needs Ctrl
  DestroyAcceleratorTable(acc);
  DestroyWindow(target);
}

TEST_F(RescompTest, IncludedScriptsLandInTheSameLibrary) {
  WCHAR buf[64] = {};
  ASSERT_GT(LoadStringW(lib_, 1020, buf, 64), 0);
  EXPECT_EQ(std::u16string(buf), u"From the included script");
  EXPECT_NE(FindResourceW(lib_, MAKEINTRESOURCEW(102), reinterpret_cast<LPCWSTR>(RT_DIALOG)), nullptr);
  // The including script's own resources are there too.
  EXPECT_NE(FindResourceW(lib_, MAKEINTRESOURCEW(100), reinterpret_cast<LPCWSTR>(RT_DIALOG)), nullptr);
}

TEST(RescompTool, IncludesThatCannotBeReadOrNeverEndAreErrors) {
  std::string tmpl = ::testing::TempDir() + "/rescompXXXXXX";
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and the
  // directory name is known only after this call.
  ASSERT_TRUE(mkdtemp(tmpl.data()));
  const std::string dir = tmpl;
  // Each script is written to self.rc, so the second one includes itself and must run into the
  // nesting limit. The third expects the error to name the included file and the line within it.
  struct Case {
    const char* name;
    const char* script;
    const char* said;
  } cases[] = {
      {"missing", "include \"nowhere.rc\"\n", "nowhere.rc"},
      {"itself", "include \"self.rc\"\n", "nested deeper than 8"},
      {"error inside", "include \"broken.rc\"\n", "broken.rc: line 2"},
  };
  std::ofstream(dir + "/broken.rc") << "stringtable\n  1 \"unterminated\nend\n";
  for (const Case& c : cases) {
    // The temporary stream closes at the end of the statement, so the script is on disk before the
    // tool starts. Opening it again truncates the previous case's script.
    std::ofstream(dir + "/self.rc") << c.script;
    const std::string cmd = std::string(ZEMRA_TOOLS_DIR) + "/rescomp " + dir + "/self.rc -o " + dir + "/out.cpp 2>" +
                            dir + "/err.txt";
    EXPECT_NE(std::system(cmd.c_str()), 0) << c.name;
    std::ifstream e(dir + "/err.txt");
    std::string err((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
    EXPECT_NE(err.find(c.said), std::string::npos) << c.name << ": " << err;
  }
  std::filesystem::remove_all(dir);
}

TEST(RescompTool, ReportsScriptErrorsWithTheirLine) {
  std::string tmpl = ::testing::TempDir() + "/rescompXXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl.data()));
  std::string dir = tmpl;
  std::string rc = dir + "/bad.rc";
  std::ofstream(rc) << "stringtable\n  1 \"ok\"\n  2 \"unterminated\nend\n";
  // The command is built once and reused: the checks below only rewrite the script at the same
  // path.
  std::string cmd = std::string(ZEMRA_TOOLS_DIR) + "/rescomp " + rc + " -o " + dir + "/bad.cpp 2>" + dir + "/err.txt";
  EXPECT_NE(std::system(cmd.c_str()), 0);
  std::ifstream e(dir + "/err.txt");
  std::string err((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
  EXPECT_NE(err.find("line 3"), std::string::npos) << err;
  // The width of 99999 cannot be held in the 16-bit field a dialog template has for it.
  std::ofstream(rc) << "dialogex 5 0 0 10 10\n  control 1 Button \"x\" 0 0 99999 1 ;\nend\n";
  EXPECT_NE(std::system(cmd.c_str()), 0);
  std::ofstream(rc) << "bitmap 5 \"missing.bmp\"\n";
  EXPECT_NE(std::system(cmd.c_str()), 0);
  // Menus: an empty pop-up, a state word before any entry, an item id of 0.
  for (const char* bad : {"menu 5\n  popup \"x\"\n  end\nend\n", "menu 5\n  grayed\nend\n",
                          "menu 5\n  item 0 \"x\"\nend\n", "accelerators 5\n  \"ab\" 1\nend\n",
                          "accelerators 5\nend\n"}) {
    // The last two scripts cover accelerators: a key of two characters, and a table without
    // entries.
    std::ofstream(rc) << bad;
    EXPECT_NE(std::system(cmd.c_str()), 0) << bad;
  }
}

}  // namespace
