#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/broadcast.h"
#include "plat/kernel.h"
#include "plat/gdi.h"
#include "plat/user.h"
#include "user/dlgtemplate.h"
#include "user/template_builder.h"

namespace {

using plat::user::TemplateBuilder;

// Records the notifications a dialog receives.
std::vector<std::string>* g_log = nullptr;

std::string Name(WORD code) {
  switch (code) {
    case EN_UPDATE: return "EN_UPDATE";
    case EN_CHANGE: return "EN_CHANGE";
    case EN_SETFOCUS: return "EN_SETFOCUS";
    case EN_KILLFOCUS: return "EN_KILLFOCUS";
    case EN_MAXTEXT: return "EN_MAXTEXT";
  }
  return std::to_string(code);
}

INT_PTR CALLBACK LoggingProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      if (g_log) g_log->push_back("INIT");
      return TRUE;
    case WM_COMMAND:
      if (g_log) g_log->push_back(std::to_string(LOWORD(wParam)) + ":" + Name(HIWORD(wParam)));
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dlg, LOWORD(wParam));
      return TRUE;
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      if (g_log)
        g_log->push_back("DRAW" + std::to_string(dis->CtlID) + ":" + std::to_string(static_cast<int>(dis->itemID)) +
                         ":" + std::to_string(dis->itemAction) + ":" + std::to_string(dis->itemState & 1));
      return TRUE;
    }
  }
  return FALSE;
}

class UserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.clear();
    g_log = &log_;
    plat::ui::OnModal(nullptr);
    plat::ui::ClearMessageBoxes();
  }
  void TearDown() override {
    g_log = nullptr;
    plat::ui::OnModal(nullptr);
  }
  std::vector<std::string> log_;
};

LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER + 1) return 41;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}
WNDPROC g_oldProc = nullptr;
LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER + 1) return CallWindowProcW(g_oldProc, hwnd, msg, wParam, lParam) + 1;
  return CallWindowProcW(g_oldProc, hwnd, msg, wParam, lParam);
}

// Scrolling a window moves its children by the offset (only when asked) and
// reports the client area to repaint.
TEST_F(UserTest, ScrollWindowExMovesTheChildren) {
  HWND parent = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 10, 40, 50, 20, parent, nullptr, nullptr,
                               nullptr);
  ASSERT_NE(child, nullptr);
  auto place = [&] {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return std::make_pair(r.left, r.top);
  };
  RECT update{};
  EXPECT_EQ(ScrollWindowEx(parent, 0, -30, nullptr, nullptr, nullptr, &update, SW_SCROLLCHILDREN | SW_INVALIDATE),
            SIMPLEREGION);
  EXPECT_EQ(place(), std::make_pair(LONG(10), LONG(10)));
  EXPECT_EQ(update.right, 200);
  EXPECT_EQ(update.bottom, 100);
  ScrollWindowEx(parent, 5, 0, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(place(), std::make_pair(LONG(10), LONG(10))) << "without SW_SCROLLCHILDREN the children stay";
  EXPECT_EQ(ScrollWindowEx(nullptr, 0, 1, nullptr, nullptr, nullptr, nullptr, 0), ERROR);
  DestroyWindow(parent);
}

TEST_F(UserTest, WindowsClassesLongsAndStaleHandles) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = CountingProc;
  wc.cbWndExtra = 16;
  wc.lpszClassName = u"ZemraTestClass";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  EXPECT_EQ(RegisterClassExW(&wc), 0);  // exists already
  HWND top = CreateWindowExW(0, u"ZemraTestClass", u"Top", WS_POPUP, 10, 20, 300, 200, nullptr, nullptr, nullptr,
                             nullptr);
  ASSERT_TRUE(top);
  HWND child = CreateWindowExW(0, u"Button", u"Child", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 5, 6, 50, 20, top,
                               reinterpret_cast<HMENU>(77), nullptr, nullptr);
  ASSERT_TRUE(child);
  EXPECT_EQ(GetDlgItem(top, 77), child);
  EXPECT_EQ(GetDlgCtrlID(child), 77);
  EXPECT_EQ(GetParent(child), top);
  EXPECT_EQ(GetAncestor(child, GA_ROOT), top);
  EXPECT_EQ(GetWindow(top, GW_CHILD), child);

  WCHAR buf[32];
  EXPECT_EQ(GetClassNameW(child, buf, 32), 6);
  EXPECT_EQ(std::u16string(buf), u"Button");
  GetWindowTextW(top, buf, 32);
  EXPECT_EQ(std::u16string(buf), u"Top");

  // Window-long slots: the class's extra bytes and the named indexes.
  EXPECT_EQ(SetWindowLongPtrW(top, 8, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(top, 8), 1234);
  EXPECT_EQ(GetWindowLongPtrW(top, 16), 0);  // past the extra bytes
  SetWindowLongPtrW(top, GWLP_USERDATA, 99);
  EXPECT_EQ(GetWindowLongPtrW(top, GWLP_USERDATA), 99);

  // Subclassing through GWLP_WNDPROC chains to the old procedure.
  EXPECT_EQ(SendMessageW(top, WM_USER + 1, 0, 0), 41);
  g_oldProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
  EXPECT_EQ(SendMessageW(top, WM_USER + 1, 0, 0), 42);

  // Geometry: child rectangles are relative to the parent's client area.
  RECT r;
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 15);
  EXPECT_EQ(r.top, 26);
  POINT pt{0, 0};
  MapWindowPoints(child, top, &pt, 1);
  EXPECT_EQ(pt.x, 5);
  EXPECT_EQ(pt.y, 6);

  // Visibility follows the ancestors; enabling is per window.
  EXPECT_FALSE(IsWindowVisible(child));
  ShowWindow(top, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_FALSE(EnableWindow(child, FALSE));
  EXPECT_FALSE(IsWindowEnabled(child));
  EXPECT_TRUE(EnableWindow(child, TRUE));

  SetPropW(top, u"Prop", reinterpret_cast<HANDLE>(5));
  EXPECT_EQ(GetPropW(top, u"Prop"), reinterpret_cast<HANDLE>(5));

  DestroyWindow(top);
  EXPECT_FALSE(IsWindow(top));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(SendMessageW(child, WM_USER + 1, 0, 0), 0);  // a stale handle is detected, not dereferenced
  // A new window never reuses a destroyed window's handle value.
  HWND again = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(again, child);
  EXPECT_NE(again, top);
  DestroyWindow(again);
  EXPECT_TRUE(UnregisterClassW(u"ZemraTestClass", nullptr));
}

// Who heard a WM_DEVMODECHANGE, and with which printer name.
std::vector<std::pair<HWND, std::u16string>>* g_heard = nullptr;
LRESULT CALLBACK ListeningProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DEVMODECHANGE && g_heard) g_heard->push_back({hwnd, reinterpret_cast<LPCWSTR>(lParam)});
  if (msg == WM_USER + 2) return 7;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A broadcast reaches every top-level window of the process once, hidden
// or disabled, but no child window and no message-only window; a send to one
// window answers with its result, and a stale handle fails.
TEST_F(UserTest, BroadcastReachesEveryTopLevelWindowOnce) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = ListeningProc;
  wc.lpszClassName = u"ZemraListener";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  auto make = [](DWORD style, HWND parent) {
    return CreateWindowExW(0, u"ZemraListener", u"", style, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
  };
  HWND shown = make(WS_POPUP | WS_VISIBLE, nullptr), disabled = make(WS_POPUP | WS_DISABLED, nullptr);
  HWND child = make(WS_CHILD | WS_VISIBLE, shown), messageOnly = make(0, HWND_MESSAGE);
  ASSERT_TRUE(shown && disabled && child && messageOnly);
  std::vector<std::pair<HWND, std::u16string>> heard;
  g_heard = &heard;
  DWORD_PTR result = 99;
  EXPECT_TRUE(SendMessageTimeoutW(HWND_BROADCAST, WM_DEVMODECHANGE, 0, reinterpret_cast<LPARAM>(u"Fax"),
                                  SMTO_ABORTIFHUNG, 5000, &result));
  // In z-order: the newest window first.
  EXPECT_EQ(heard, (std::vector<std::pair<HWND, std::u16string>>{{disabled, u"Fax"}, {shown, u"Fax"}}));
  g_heard = nullptr;
  EXPECT_TRUE(SendMessageTimeoutW(child, WM_USER + 2, 0, 0, SMTO_ABORTIFHUNG, 5000, &result));
  EXPECT_EQ(result, 7u);
  DestroyWindow(shown);
  DestroyWindow(disabled);
  DestroyWindow(messageOnly);
  SetLastError(0);
  EXPECT_EQ(SendMessageTimeoutW(shown, WM_USER + 2, 0, 0, SMTO_ABORTIFHUNG, 5000, &result), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_TRUE(UnregisterClassW(u"ZemraListener", nullptr));
}

// The template's control count is a 16-bit word: a dialog of more than 255
// controls gets every one of them.
TEST_F(UserTest, TemplateOfManyControlsKeepsThemAll) {
  TemplateBuilder t(WS_POPUP, 400, 400, u"Many");
  for (DWORD id = 1000; id < 1300; ++id) t.Control(id, 0x82, u"s", 0, 0, 0, 10, 10);
  HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, LoggingProc, 0);
  ASSERT_TRUE(dlg);
  EXPECT_TRUE(GetDlgItem(dlg, 1000));
  EXPECT_TRUE(GetDlgItem(dlg, 1299));
  int children = 0;
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++children;
  EXPECT_EQ(children, 300);
  DestroyWindow(dlg);
}

TEST_F(UserTest, EditNotifiesUpdateBeforeChangeAndHonoursLimits) {
  TemplateBuilder t(WS_POPUP, 200, 100, u"Edit");
  t.Control(100, 0x81, u"", WS_TABSTOP | ES_AUTOHSCROLL, 5, 5, 100, 12);
  t.Control(101, 0x81, u"", WS_TABSTOP | ES_NUMBER, 5, 20, 100, 12);
  HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, LoggingProc, 0);
  ASSERT_TRUE(dlg);
  HWND e1 = GetDlgItem(dlg, 100), e2 = GetDlgItem(dlg, 101);
  log_.clear();
  SetDlgItemTextW(dlg, 100, u"abc");
  EXPECT_EQ(log_, (std::vector<std::string>{"100:EN_UPDATE", "100:EN_CHANGE"}));

  // Typing honours EM_LIMITTEXT; setting the text does not.
  SendMessageW(e1, EM_LIMITTEXT, 4, 0);
  plat::ui::Type(e1, u"123456");
  WCHAR buf[32];
  GetWindowTextW(e1, buf, 32);
  EXPECT_EQ(std::u16string(buf), u"1234");
  SetWindowTextW(e1, u"longer text");
  GetWindowTextW(e1, buf, 32);
  EXPECT_EQ(std::u16string(buf), u"longer text");

  // ES_NUMBER refuses typed non-digits.
  plat::ui::Type(e2, u"4x2");
  BOOL ok = FALSE;
  EXPECT_EQ(GetDlgItemInt(dlg, 101, &ok, FALSE), 42u);
  EXPECT_TRUE(ok);
  SetDlgItemTextW(dlg, 101, u"12a");
  GetDlgItemInt(dlg, 101, &ok, FALSE);
  EXPECT_FALSE(ok);
  SetDlgItemInt(dlg, 101, static_cast<UINT>(-5), TRUE);
  EXPECT_EQ(static_cast<int>(GetDlgItemInt(dlg, 101, &ok, TRUE)), -5);

  // Focus moves: the old control's EN_KILLFOCUS comes before the new one's EN_SETFOCUS.
  SetFocus(e1);
  log_.clear();
  SetFocus(e2);
  EXPECT_EQ(log_, (std::vector<std::string>{"100:EN_KILLFOCUS", "101:EN_SETFOCUS"}));
  EXPECT_EQ(GetFocus(), e2);

  // Selection.
  SetWindowTextW(e1, u"hello");
  SendMessageW(e1, EM_SETSEL, 1, 3);
  DWORD a = 0, b = 0;
  SendMessageW(e1, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 3u);
  log_.clear();
  SendMessageW(e1, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"EL"));
  GetWindowTextW(e1, buf, 32);
  EXPECT_EQ(std::u16string(buf), u"hElo");  // still limited to 4
  EXPECT_EQ(log_, (std::vector<std::string>{"100:EN_UPDATE", "100:EN_CHANGE", "100:EN_MAXTEXT"}));
  DestroyWindow(dlg);
  EXPECT_EQ(plat::ui::WindowCount(), 0u);
}

TEST_F(UserTest, ButtonsRadioGroupsAndOwnerDraw) {
  TemplateBuilder t(WS_POPUP, 200, 100, u"Buttons");
  t.Control(10, 0x80, u"A", WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, 5, 5, 50, 10);
  t.Control(11, 0x80, u"B", BS_AUTORADIOBUTTON, 5, 15, 50, 10);
  t.Control(12, 0x80, u"C", BS_AUTORADIOBUTTON, 5, 25, 50, 10);
  t.Control(20, 0x80, u"Check", WS_GROUP | BS_AUTOCHECKBOX, 5, 40, 50, 10);
  t.Control(21, 0x80, u"Three", BS_AUTO3STATE, 5, 50, 50, 10);
  t.Control(30, 0x80, u"", BS_OWNERDRAW, 5, 60, 50, 10);
  HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, LoggingProc, 0);
  ASSERT_TRUE(dlg);
  ShowWindow(dlg, SW_SHOW);
  plat::ui::Click(GetDlgItem(dlg, 11));
  EXPECT_EQ(IsDlgButtonChecked(dlg, 11), BST_CHECKED);
  plat::ui::Click(GetDlgItem(dlg, 12));
  EXPECT_EQ(IsDlgButtonChecked(dlg, 11), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 12), BST_CHECKED);
  CheckRadioButton(dlg, 10, 12, 10);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 10), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 12), BST_UNCHECKED);

  // The auto check box has its new state when BN_CLICKED arrives.
  log_.clear();
  plat::ui::Click(GetDlgItem(dlg, 20));
  EXPECT_EQ(IsDlgButtonChecked(dlg, 20), BST_CHECKED);
  EXPECT_EQ(log_, (std::vector<std::string>{"20:0"}));
  plat::ui::Click(GetDlgItem(dlg, 21));
  plat::ui::Click(GetDlgItem(dlg, 21));
  EXPECT_EQ(IsDlgButtonChecked(dlg, 21), BST_INDETERMINATE);
  CheckDlgButton(dlg, 20, BST_INDETERMINATE);  // a two-state box has no third state
  EXPECT_EQ(IsDlgButtonChecked(dlg, 20), BST_CHECKED);

  // A disabled button ignores clicks.
  EnableWindow(GetDlgItem(dlg, 20), FALSE);
  plat::ui::Click(GetDlgItem(dlg, 20));
  EXPECT_EQ(IsDlgButtonChecked(dlg, 20), BST_CHECKED);

  log_.clear();
  UpdateWindow(GetDlgItem(dlg, 30));
  EXPECT_EQ(log_, (std::vector<std::string>{"DRAW30:0:1:0"}));
  DestroyWindow(dlg);
}

INT_PTR CALLBACK BlackOwnerDrawProc(HWND, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg != WM_DRAWITEM) return FALSE;
  auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
  FillRect(dis->hDC, &dis->rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  return TRUE;
}

// A window's picture shows what an owner-drawn control paints inside a group
// box or a static frame listed before it: frames draw only their edge.
TEST_F(UserTest, FramesNeverCoverWhatLiesInsideThem) {
  struct Case {
    const char* what;
    WORD cls;
    DWORD style;
  } const cases[] = {
      {"etched frame", 0x82, SS_ETCHEDFRAME},
      {"black frame", 0x82, SS_BLACKFRAME},
      {"group box", 0x80, BS_GROUPBOX},
  };
  for (const Case& c : cases) {
    TemplateBuilder t(WS_POPUP, 120, 120, u"Frames");
    t.Control(1200, c.cls, u"", c.style, 5, 5, 100, 100);
    t.Control(1104, 0x80, u"", BS_OWNERDRAW, 8, 8, 94, 94);
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, BlackOwnerDrawProc, 0);
    ASSERT_TRUE(dlg) << c.what;
    ShowWindow(dlg, SW_SHOW);
    RECT inner{};
    GetWindowRect(GetDlgItem(dlg, 1104), &inner);
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&inner), 2);
    RECT all{};
    GetClientRect(dlg, &all);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bm = CreateCompatibleBitmap(screen, all.right, all.bottom);
    HGDIOBJ old = SelectObject(mem, bm);
    ASSERT_TRUE(PrintWindow(dlg, mem, 0)) << c.what;
    EXPECT_EQ(GetPixel(mem, (inner.left + inner.right) / 2, (inner.top + inner.bottom) / 2), RGB(0, 0, 0)) << c.what;
    EXPECT_NE(GetPixel(mem, all.right - 2, all.bottom - 2), RGB(0, 0, 0)) << c.what;
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    DestroyWindow(dlg);
  }
}

TEST_F(UserTest, CombosAndListsKeepItemsAndNotifyInOrder) {
  TemplateBuilder t(WS_POPUP, 200, 100, u"Lists");
  t.Control(40, 0x85, u"", CBS_DROPDOWNLIST | WS_TABSTOP, 5, 5, 80, 60);
  t.Control(41, 0x83, u"", LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 5, 30, 80, 60);
  t.Control(42, 0x85, u"", CBS_DROPDOWNLIST | CBS_SORT, 5, 70, 80, 60);
  HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, LoggingProc, 0);
  ASSERT_TRUE(dlg);
  ShowWindow(dlg, SW_SHOW);
  for (const char16_t* s : {u"Letter", u"A4", u"Legal"}) SendDlgItemMessageW(dlg, 40, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendDlgItemMessageW(dlg, 40, CB_SETITEMDATA, 1, 9);
  EXPECT_EQ(SendDlgItemMessageW(dlg, 40, CB_GETCURSEL, 0, 0), CB_ERR);
  log_.clear();
  EXPECT_EQ(SendDlgItemMessageW(dlg, 40, CB_SETCURSEL, 1, 0), 1);
  EXPECT_TRUE(log_.empty());  // a program's selection sends nothing
  EXPECT_EQ(SendDlgItemMessageW(dlg, 40, CB_GETITEMDATA, 1, 0), 9);
  EXPECT_EQ(SendDlgItemMessageW(dlg, 40, CB_SETCURSEL, 7, 0), CB_ERR);
  EXPECT_EQ(SendDlgItemMessageW(dlg, 40, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(SendDlgItemMessageW(dlg, 40, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"legal")), 2);

  log_.clear();
  plat::ui::Pick(GetDlgItem(dlg, 40), 2);
  // The combo has the focus already (first tab stop): DROPDOWN SELCHANGE SELENDOK CLOSEUP.
  EXPECT_EQ(log_, (std::vector<std::string>{"40:7", "40:1", "40:9", "40:8"}));
  WCHAR buf[32];
  GetDlgItemTextW(dlg, 40, buf, 32);
  EXPECT_EQ(std::u16string(buf), u"Legal");

  for (const char16_t* s : {u"b", u"C", u"a"}) SendDlgItemMessageW(dlg, 42, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendDlgItemMessageW(dlg, 42, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(buf));
  EXPECT_EQ(std::u16string(buf), u"b");

  // An owner-drawn list box draws the selection change synchronously.
  HWND list = GetDlgItem(dlg, 41);
  SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
  SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"two"));
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  log_.clear();
  SendMessageW(list, LB_SETCURSEL, 1, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"DRAW41:0:2:0", "DRAW41:1:2:1"}));
  log_.clear();
  plat::ui::Pick(list, 0);
  EXPECT_EQ(log_.back(), "41:1");  // LBN_SELCHANGE after the pick
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 0, 0), 1);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
  DestroyWindow(dlg);
}

int g_innerResult = 0;
INT_PTR CALLBACK InnerProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_COMMAND && LOWORD(wParam) == IDOK) {
    EndDialog(dlg, 7);
    return TRUE;
  }
  return msg == WM_INITDIALOG;
}

const TemplateBuilder& InnerTemplate() {
  static TemplateBuilder t = [] {
    TemplateBuilder b(WS_POPUP | DS_MODALFRAME, 100, 50, u"Inner");
    b.Control(IDOK, 0x80, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 5, 5, 40, 14);
    return b;
  }();
  return t;
}

INT_PTR CALLBACK OuterProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && LOWORD(wParam) == 200) {
    g_innerResult = static_cast<int>(DialogBoxIndirectParamW(nullptr, InnerTemplate().Get(), dlg, InnerProc, 0));
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dlg, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

TEST_F(UserTest, NestedModalDialogsAreDrivenByTheScriptHook) {
  TemplateBuilder outer(WS_POPUP | DS_MODALFRAME, 150, 80, u"Outer");
  outer.Control(200, 0x80, u"More...", WS_TABSTOP, 5, 5, 50, 14);
  outer.Control(IDOK, 0x80, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 60, 5, 40, 14);
  std::vector<std::u16string> seen;
  HWND outerHwnd = nullptr;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    seen.push_back(m.caption);
    if (m.caption == u"Outer") {
      outerHwnd = m.hwnd;
      plat::ui::Click(GetDlgItem(m.hwnd, 200));  // opens the inner dialog: the hook runs again, nested
      EXPECT_TRUE(IsWindowEnabled(m.hwnd));
      plat::ui::Click(GetDlgItem(m.hwnd, IDOK));
    } else {
      // The owner is disabled while the inner dialog runs.
      EXPECT_FALSE(IsWindowEnabled(m.owner));
      plat::ui::Click(GetDlgItem(m.hwnd, IDOK));
    }
  });
  INT_PTR r = DialogBoxIndirectParamW(nullptr, outer.Get(), nullptr, OuterProc, 0);
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(g_innerResult, 7);
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"Outer", u"Inner"}));
  EXPECT_FALSE(IsWindow(outerHwnd));
  EXPECT_EQ(plat::ui::WindowCount(), 0u);

  // Without a hook nobody ends it: the user closes it (IDCANCEL).
  plat::ui::OnModal(nullptr);
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, outer.Get(), nullptr, OuterProc, 0), IDCANCEL);
}

TEST_F(UserTest, MessageBoxesAnswerByScriptOrDefaultButton) {
  EXPECT_EQ(MessageBoxW(nullptr, u"Delete?", u"Title", MB_YESNO | MB_DEFBUTTON2), IDNO);
  plat::ui::OnModal([](plat::ui::Modal& m) {
    EXPECT_EQ(m.kind, plat::ui::ModalKind::MessageBox);
    m.result = IDYES;
  });
  EXPECT_EQ(MessageBoxW(nullptr, u"Delete?", u"Title", MB_YESNO | MB_ICONQUESTION), IDYES);
  // An answer the box does not offer falls back to the default button.
  plat::ui::OnModal([](plat::ui::Modal& m) { m.result = IDRETRY; });
  EXPECT_EQ(MessageBoxW(nullptr, u"Saved", u"Info", MB_OK), IDOK);
  auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[1].text, u"Delete?");
  EXPECT_EQ(boxes[1].answer, IDYES);
}

int g_timerTicks = 0;
void CALLBACK TimerProc(HWND, UINT, UINT_PTR, DWORD) { ++g_timerTicks; }

TEST_F(UserTest, TimersFireByVirtualTimeAndPostedMessagesQueue) {
  g_timerTicks = 0;
  UINT_PTR id = SetTimer(nullptr, 0, 100, TimerProc);
  ASSERT_NE(id, 0u);
  plat::ui::AdvanceTime(99);
  EXPECT_EQ(g_timerTicks, 0);
  plat::ui::AdvanceTime(1);
  EXPECT_EQ(g_timerTicks, 1);
  plat::ui::AdvanceTime(350);
  EXPECT_EQ(g_timerTicks, 4);
  KillTimer(nullptr, id);
  plat::ui::AdvanceTime(1000);
  EXPECT_EQ(g_timerTicks, 4);

  HWND w = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  PostMessageW(w, WM_USER, 1, 2);
  PostQuitMessage(3);
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.wParam, 3u);
  DestroyWindow(w);
}

INT_PTR CALLBACK ResultProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_USER + 5) {
    SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 1234);
    return TRUE;
  }
  return FALSE;
}

TEST_F(UserTest, DialogResultSlotAndTemplateParse) {
  TemplateBuilder t(WS_POPUP, 100, 40, u"R");
  t.Control(1, 0x82, u"Label", SS_LEFT, 4, 8, 40, 8);
  HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, ResultProc, 0);
  ASSERT_TRUE(dlg);
  EXPECT_EQ(SendMessageW(dlg, WM_USER + 5, 0, 0), 1234);
  EXPECT_EQ(SendMessageW(dlg, WM_USER + 6, 0, 0), 0);  // the slot is cleared before each message
  // Dialog units: 8-point font gives 6 x 13 base units.
  RECT r{4, 8, 44, 16};
  MapDialogRect(dlg, &r);
  EXPECT_EQ(r.left, 6);
  EXPECT_EQ(r.top, 13);
  RECT wr;
  GetWindowRect(GetDlgItem(dlg, 1), &wr);
  EXPECT_EQ(wr.right - wr.left, 60);
  DestroyWindow(dlg);

  // A truncated template is refused, never read past its end.
  plat::user::DlgTemplate parsed;
  const auto& bytes = t.Bytes();
  EXPECT_TRUE(plat::user::ParseDialogTemplate(bytes.data(), bytes.size(), &parsed));
  for (size_t cut = 0; cut < bytes.size() - 1; ++cut)
    EXPECT_FALSE(plat::user::ParseDialogTemplate(bytes.data(), cut, &parsed)) << cut;
}

}  // namespace
