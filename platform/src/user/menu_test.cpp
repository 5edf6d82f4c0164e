/*
 * Drives the menu and accelerator functions through their public interface, with a real window as
 * the owner. Its window procedure writes menu messages and commands to a log, so the tests can
 * compare their order as well as the results. Menu templates are built byte by byte in memory, and
 * tracked pop-ups are answered by a modal hook. Posted commands reach the log only after Pump,
 * while accelerator commands are there at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/user.h"

namespace {

// Points to the running test's log and is null between tests, when the window procedure must not
// write.
std::vector<std::string>* g_log = nullptr;

// Logs the pop-up's position from the low word of lParam and, for commands, the id and the high
// word that tells menu from accelerator.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (g_log) {
    if (msg == WM_INITMENU) g_log->push_back("INITMENU");
    if (msg == WM_INITMENUPOPUP) g_log->push_back("INITMENUPOPUP:" + std::to_string(LOWORD(lParam)));
    if (msg == WM_COMMAND)
      g_log->push_back("COMMAND:" + std::to_string(LOWORD(wParam)) + ":" + std::to_string(HIWORD(wParam)));
  }
  if (msg == WM_INITMENUPOPUP) {
    // As a window does when its pop-up opens: mark the current mode.
    CheckMenuItem(reinterpret_cast<HMENU>(wParam), 40004, MF_BYCOMMAND | MF_CHECKED);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the window is created, so the log is ready for its first message.
    g_log = &log_;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = u"ZemraMenuOwner";
    wc.lpszMenuName = MAKEINTRESOURCEW(102);  // no module carries it: no menu bar
    // The class is never unregistered, so later tests register the same name again. The result
    // isn't checked; the window assertion below shows whether the class is usable.
    RegisterClassExW(&wc);
    owner_ = CreateWindowExW(0, u"ZemraMenuOwner", u"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
    // Removes a hook that could still refer to another test's local variables.
    plat::ui::OnModal(nullptr);
  }
  void TearDown() override {
    DestroyWindow(owner_);
    plat::ui::OnModal(nullptr);
    // Cleared after the window is destroyed, since destruction still sends messages to OwnerProc,
    // and before log_ goes away.
    g_log = nullptr;
  }
  std::vector<std::string> log_;
  HWND owner_ = nullptr;
};

// A missing item reads as an empty string, because GetMenuStringW clears the buffer before it
// looks. Texts are cut at 63 characters.
std::u16string Text(HMENU m, UINT item, UINT flags) {
  WCHAR buf[64];
  GetMenuStringW(m, item, buf, 64, flags);
  return buf;
}

// The steps build on each other: later positions and counts depend on the items inserted, changed
// and removed before.
TEST_F(MenuTest, ItemsStatesAndLookupsBySubMenu) {
  HMENU bar = CreateMenu();
  HMENU view = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuW(view, MF_STRING, 40001, u"Zoom &In"));
  ASSERT_TRUE(AppendMenuW(view, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenuW(view, MF_STRING | MF_GRAYED, 40004, u"Whole &Page"));
  // The order is now 40002, 40001, separator, 40004, which the positions below rely on.
  ASSERT_TRUE(InsertMenuW(view, 40001, MF_BYCOMMAND | MF_STRING, 40002, u"Zoom &Out"));  // before Zoom In
  ASSERT_TRUE(AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), u"&View"));
  // Fails because the value isn't the handle of a live menu, and adds nothing, so the bar still
  // has one item.
  EXPECT_FALSE(AppendMenuW(bar, MF_POPUP, 0x1234, u"bad pop-up"));

  EXPECT_EQ(GetMenuItemCount(view), 4);
  EXPECT_EQ(GetMenuItemID(view, 0), 40002u);
  EXPECT_EQ(GetMenuItemID(bar, 0), static_cast<UINT>(-1));  // a pop-up has no id
  EXPECT_EQ(GetSubMenu(bar, 0), view);
  EXPECT_EQ(Text(bar, 40004, MF_BYCOMMAND), u"Whole &Page");  // found inside the pop-up
  // The four items of the pop-up appear above the low byte: 0x10 | 0x400 = 0x410.
  EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION), static_cast<UINT>(MF_POPUP | (4 << 8)));
  EXPECT_EQ(GetMenuState(view, 2, MF_BYPOSITION), static_cast<UINT>(MF_SEPARATOR));

  // Check and enable answer the previous state, or -1 for a missing item.
  EXPECT_EQ(CheckMenuItem(bar, 40004, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
  EXPECT_EQ(CheckMenuItem(bar, 40004, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_CHECKED));
  EXPECT_EQ(CheckMenuItem(bar, 777, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(-1));
  EXPECT_EQ(EnableMenuItem(bar, 40004, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(bar, 777, MF_ENABLED), -1);
  // Enabling cleared the gray bit and left the check mark: the two calls change separate bits of
  // the state.
  EXPECT_EQ(GetMenuState(view, 40004, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED));

  // Texts: the string-only form and the older type form; reading back with a
  // size query.
  MENUITEMINFOW mii{};
  mii.cbSize = sizeof mii;
  mii.fMask = MIIM_STRING;
  mii.dwTypeData = const_cast<LPWSTR>(u"Vergr\u00f6\u00dfern");
  ASSERT_TRUE(SetMenuItemInfoW(view, 40001, FALSE, &mii));
  mii.fMask = MIIM_TYPE;
  mii.fType = MFT_STRING;
  mii.dwTypeData = const_cast<LPWSTR>(u"Ansicht");
  ASSERT_TRUE(SetMenuItemInfoW(bar, 0, TRUE, &mii));
  EXPECT_EQ(Text(view, 40001, MF_BYCOMMAND), u"Vergr\u00f6\u00dfern");
  EXPECT_EQ(Text(bar, 0, MF_BYPOSITION), u"Ansicht");
  EXPECT_EQ(GetSubMenu(bar, 0), view);  // the type form keeps the pop-up
  MENUITEMINFOW q{};
  q.cbSize = sizeof q;
  q.fMask = MIIM_STRING | MIIM_ID | MIIM_STATE;
  // No buffer is given yet, so cch comes back as the length of the ten-letter text without its
  // terminator.
  ASSERT_TRUE(GetMenuItemInfoW(view, 1, TRUE, &q));
  EXPECT_EQ(q.cch, 10u);
  EXPECT_EQ(q.wID, 40001u);
  WCHAR small[4];
  q.dwTypeData = small;
  // Room for three characters and the terminator.
  q.cch = 4;
  ASSERT_TRUE(GetMenuItemInfoW(view, 1, TRUE, &q));
  EXPECT_EQ(std::u16string(small), u"Ver");
  // Only the mask is changed back; the call must fail because of the unknown id.
  mii.fMask = MIIM_STRING;
  EXPECT_FALSE(SetMenuItemInfoW(view, 999, FALSE, &mii));

  // Remove keeps a pop-up alive, delete destroys it; destroying the bar
  // destroys what it still holds.
  HMENU sub = CreatePopupMenu();
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"x");
  ASSERT_TRUE(RemoveMenu(bar, 1, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(sub));
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"x");
  ASSERT_TRUE(DeleteMenu(bar, 1, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(sub));
  // The command sits in the pop-up, so deleting it through the bar shortens view from four items
  // to three.
  EXPECT_TRUE(DeleteMenu(bar, 40002, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(view), 3);
  EXPECT_TRUE(DestroyMenu(bar));
  // The view went with the bar although only the bar was named.
  EXPECT_FALSE(IsMenu(view));
  EXPECT_FALSE(DestroyMenu(bar));
  EXPECT_EQ(GetMenuItemCount(bar), -1);
}

// A menu template in the older layout: a bar with one pop-up of two items
// and a separator.
std::vector<BYTE> StandardTemplate() {
  std::vector<BYTE> b;
  // Writes the low byte first, the order in which the reader puts words together.
  auto w = [&](WORD v) {
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
  };
  auto sz = [&](const std::u16string& s) {
    for (char16_t c : s) w(c);
    w(0);
  };
  // The header: version 0 and offset 0, so the items start at byte 4.
  w(0);
  w(0);
  // A pop-up has no id word, so its text follows at once. MF_END here ends the bar's level, not
  // the pop-up's.
  w(MF_POPUP | MF_END);
  sz(u"&Menu");
  w(0);
  w(902);
  sz(u"Move &up");
  w(0);
  w(0);
  sz(u"");  // separator
  // The end mark closes the pop-up. As the bar's only item was marked too, the template ends here.
  w(MF_END | MF_GRAYED);
  w(901);
  sz(u"&Help");
  return b;
}

TEST_F(MenuTest, TemplatesInBothLayoutsAndDamagedOnes) {
  std::vector<BYTE> std1 = StandardTemplate();
  // No size is passed; the end marks alone stop the reader.
  HMENU m = LoadMenuIndirectW(std1.data());
  ASSERT_NE(m, nullptr);
  HMENU pop = GetSubMenu(m, 0);
  ASSERT_NE(pop, nullptr);
  EXPECT_EQ(GetMenuItemCount(pop), 3);
  EXPECT_EQ(GetMenuItemID(pop, 0), 902u);
  EXPECT_EQ(GetMenuState(pop, 1, MF_BYPOSITION), static_cast<UINT>(MF_SEPARATOR));
  // Exactly MF_GRAYED: the end mark in the template's flags must not show up as a highlighted
  // state.
  EXPECT_EQ(GetMenuState(pop, 901, MF_BYCOMMAND), static_cast<UINT>(MF_GRAYED));
  EXPECT_EQ(Text(m, 0, MF_BYPOSITION), u"&Menu");
  DestroyMenu(m);

  // The extended layout: header (version 1, offset 4, help id), then items.
  std::vector<BYTE> ex;
  auto w = [&](WORD v) {
    ex.push_back(static_cast<BYTE>(v));
    ex.push_back(static_cast<BYTE>(v >> 8));
  };
  auto d = [&](DWORD v) {
    w(static_cast<WORD>(v));
    w(static_cast<WORD>(v >> 16));
  };
  auto sz = [&](const std::u16string& s) {
    for (char16_t c : s) w(c);
    w(0);
    while (ex.size() % 4) ex.push_back(0);
  };
  w(1);
  // Skips the header's 4-byte help id, so the first item starts at byte 8.
  w(4);
  d(0);
  d(MFT_STRING);
  d(0);
  d(0);
  // Both a pop-up and the last item of the bar.
  w(0x01 | 0x80);
  sz(u"Pop");
  // Present only for a pop-up, between its padded text and its first item.
  d(0);  // help id
  d(MFT_STRING);
  d(MFS_CHECKED);
  d(40005);
  w(0x80);
  sz(u"Width");
  m = LoadMenuIndirectW(ex.data());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetMenuState(GetSubMenu(m, 0), 40005, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED));
  DestroyMenu(m);

  // Cut templates, a template without an end mark and an unknown version
  // load nothing.
  for (size_t cut : {size_t{3}, size_t{10}, std1.size() - 2}) {
    // The cuts fall inside the header, inside the first text, and just before the last terminator.
    std::vector<BYTE> t(std1.begin(), std1.begin() + static_cast<ptrdiff_t>(cut));
    EXPECT_EQ(LoadMenuW(nullptr, u"#900"), nullptr);
    // Fills the buffer up to the reader's own bound, so reading stays inside the vector. 0xFFFF
    // never ends a text, so the unfinished one runs to the bound and fails.
    t.resize(0x10000, 0xFF);  // what follows is no valid item either
    EXPECT_EQ(LoadMenuIndirectW(t.data()), nullptr);
  }
  std::vector<BYTE> v2 = std1;
  // Version 2 is neither layout, though the rest of the template is intact.
  v2[0] = 2;
  EXPECT_EQ(LoadMenuIndirectW(v2.data()), nullptr);
}

TEST_F(MenuTest, TrackedPopUpIsAnsweredByScript) {
  std::vector<BYTE> t = StandardTemplate();
  HMENU m = LoadMenuIndirectW(t.data());
  HMENU pop = GetSubMenu(m, 0);
  // Captured by reference, so one hook can give a different answer on each call below.
  UINT answer = 902;
  int hookCalls = 0;
  plat::ui::OnModal([&](plat::ui::Modal& md) {
    ASSERT_EQ(md.kind, plat::ui::ModalKind::PopupMenu);
    EXPECT_EQ(md.data, static_cast<void*>(pop));
    EXPECT_EQ(md.pt.x, 15);
    // The owner has had its chance to prepare the menu.
    EXPECT_EQ(GetMenuState(pop, 40004, MF_BYCOMMAND), static_cast<UINT>(-1));
    ++hookCalls;
    md.result = answer;
  });
  EXPECT_EQ(TrackPopupMenu(pop, TPM_RETURNCMD, 15, 25, 0, owner_, nullptr), 902);
  // The command came back as the result, so no WM_COMMAND is expected. The three calls with
  // TPM_RETURNCMD all leave it out.
  EXPECT_EQ(log_, (std::vector<std::string>{"INITMENU", "INITMENUPOPUP:0"}));
  answer = 901;  // grayed: not choosable
  EXPECT_EQ(TrackPopupMenu(pop, TPM_RETURNCMD, 15, 25, 0, owner_, nullptr), 0);
  answer = 12345;  // not in the menu
  // The hook runs even without notifications, and its answer is still checked against the menu.
  EXPECT_EQ(TrackPopupMenu(pop, TPM_RETURNCMD | TPM_NONOTIFY, 15, 25, 0, owner_, nullptr), 0);

  // Without TPM_RETURNCMD the command arrives as a posted WM_COMMAND.
  log_.clear();
  answer = 902;
  EXPECT_TRUE(TrackPopupMenu(pop, 0, 15, 25, 0, owner_, nullptr));
  // The command is only queued at this point; it is logged once Pump has run.
  EXPECT_EQ(log_, (std::vector<std::string>{"INITMENU", "INITMENUPOPUP:0"}));
  plat::ui::Pump();
  EXPECT_EQ(log_.back(), "COMMAND:902:0");
  // Three calls that returned the command and one that posted it.
  EXPECT_EQ(hookCalls, 4);

  // No hook: dismissed. Bad arguments fail.
  plat::ui::OnModal(nullptr);
  EXPECT_EQ(TrackPopupMenu(pop, TPM_RETURNCMD, 0, 0, 0, owner_, nullptr), 0);
  EXPECT_FALSE(TrackPopupMenu(pop, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr));
  DestroyMenu(m);
  // The pop-up was destroyed together with the menu that held it.
  EXPECT_FALSE(TrackPopupMenu(pop, TPM_RETURNCMD, 0, 0, 0, owner_, nullptr));
}

TEST_F(MenuTest, MenuBarChoicesAndAccelerators) {
  EXPECT_EQ(GetMenu(owner_), nullptr);  // the class menu is in no loaded module
  HMENU bar = CreateMenu();
  HMENU view = CreatePopupMenu();
  // Help takes position 0, so the View pop-up must be announced with position 1.
  AppendMenuW(bar, MF_STRING, 9, u"&Help");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), u"&View");
  AppendMenuW(view, MF_STRING, 40004, u"Whole &Page");
  AppendMenuW(view, MF_STRING | MF_GRAYED, 40005, u"Whole &Width");
  ASSERT_TRUE(SetMenu(owner_, bar));
  EXPECT_EQ(GetMenu(owner_), bar);

  EXPECT_TRUE(plat::ui::ChooseMenuItem(owner_, 40004));
  plat::ui::Pump();
  EXPECT_EQ(log_, (std::vector<std::string>{"INITMENU", "INITMENUPOPUP:1", "COMMAND:40004:0"}));
  // The pop-up's handler checked the item while it opened.
  EXPECT_EQ(GetMenuState(bar, 40004, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED));
  log_.clear();
  // The owner is still asked to prepare the menu, as it might have enabled the item; only the
  // command is held back.
  EXPECT_FALSE(plat::ui::ChooseMenuItem(owner_, 40005));
  plat::ui::Pump();
  EXPECT_EQ(log_, (std::vector<std::string>{"INITMENU", "INITMENUPOPUP:1"}));

  ACCEL acc[] = {{FVIRTKEY | FCONTROL, 'P', 40004}, {FVIRTKEY, VK_F1, 9}, {0, '+', 40001}};
  HACCEL h = CreateAcceleratorTableW(acc, 3);
  ASSERT_NE(h, nullptr);
  struct Case {
    UINT msg;
    WPARAM key;
    bool ctrl;
    int command;  // 0: not translated
  };
  // Covers a modifier that fits, one that is missing and one too many, a character entry, and a
  // key-up message, which is never translated.
  const Case cases[] = {
      {WM_KEYDOWN, 'P', true, 40004}, {WM_KEYDOWN, 'P', false, 0}, {WM_KEYDOWN, VK_F1, false, 9},
      {WM_KEYDOWN, VK_F1, true, 0},   {WM_CHAR, '+', false, 40001}, {WM_KEYUP, VK_F1, false, 0},
  };
  for (const Case& c : cases) {
    log_.clear();
    plat::ui::SetKeyDown(VK_CONTROL, c.ctrl);
    MSG msg{owner_, c.msg, c.key, 0, 0, {0, 0}};
    // The command is sent during this call, so the log can be compared without Pump.
    EXPECT_EQ(TranslateAcceleratorW(owner_, h, &msg), c.command ? 1 : 0);
    if (c.command)
      EXPECT_EQ(log_, (std::vector<std::string>{"COMMAND:" + std::to_string(c.command) + ":1"}));
    else
      EXPECT_TRUE(log_.empty());
  }
  // The key state isn't part of the fixture, so it is put back here for whatever runs next.
  plat::ui::SetKeyDown(VK_CONTROL, false);
  EXPECT_TRUE(DestroyAcceleratorTable(h));
  MSG msg{owner_, WM_KEYDOWN, VK_F1, 0, 0, {0, 0}};
  // A destroyed table matches nothing, though F1 was translated before.
  EXPECT_EQ(TranslateAcceleratorW(owner_, h, &msg), 0);

  // The window's menu goes with the window.
  DestroyWindow(owner_);
  EXPECT_FALSE(IsMenu(bar));
  EXPECT_FALSE(IsMenu(view));
}

}  // namespace
