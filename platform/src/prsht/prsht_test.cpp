/*
 * Tests the property sheets of plat/prsht.h: making pages, modal and modeless sheets, the
 * notifications pages receive, and the PropSheet_ messages. Most pages use PageProc, which reports
 * what it receives as short strings in one global log, and tests compare that log with the
 * expected order of events. PropertySheetW blocks while a modal sheet is open, so such a test
 * installs a hook with plat::ui::OnModal first and plays the user from inside it. Modeless tests
 * work on the returned window and destroy it themselves. The fixture empties the log before a test
 * and checks afterwards that no window has been left over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "plat/kernel.h"
#include "plat/prsht.h"
#include "user/template_builder.h"

namespace {

using plat::user::TemplateBuilder;

// Control id shared by the built template, the page procedures and the tests that type into the
// edit, so they must all agree on it.
constexpr int kEdit = 1010;

// Global because window procedures and page callbacks have no way to reach the fixture. Entries
// read "name:EVENT", for example "A:INIT"; RunSheet also adds a bare "hook" when the modal hook
// runs.
std::vector<std::string> g_log;

// What a test page does; reached through the page description's lParam, as
// the driver's pages reach their sheet context.
struct PageCfg {
  // The page keeps only a raw pointer to this object, so it must outlive the sheet that shows the
  // page.
  explicit PageCfg(std::string n) : name(std::move(n)) {}
  std::string name;
  // Sent back as the answer to PSN_KILLACTIVE: true becomes 1, which keeps the page active.
  bool refuseKill = false;
  bool refuseCancel = false;
  LRESULT applyResult = PSNRET_NOERROR;
  // Answer to PSM_QUERYSIBLINGS; a nonzero value ends the query, and 0 passes it on to the next
  // page.
  LRESULT siblingsAnswer = 0;
  // Set in WM_INITDIALOG and not cleared afterwards. Null therefore means the page window was
  // never created, while a non-null value may name a window that is already destroyed.
  HWND hwnd = nullptr;
  std::u16string applied;  // the edit's text at the last PSN_APPLY
};

// Gives null until WM_INITDIALOG has stored the page description in DWLP_USER, so callers have to
// check for it.
PageCfg* CfgOf(HWND page) {
  auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(GetWindowLongPtrW(page, DWLP_USER));
  return psp ? reinterpret_cast<PageCfg*>(psp->lParam) : nullptr;
}

// The TRUE returned by a dialog procedure only says the message was handled; the sheet reads the
// real answer from DWLP_MSGRESULT. Call this last in a handler, since messages handled in between
// could overwrite the slot.
INT_PTR Result(HWND dlg, LRESULT r) {
  SetWindowLongPtrW(dlg, DWLP_MSGRESULT, r);
  return TRUE;
}

INT_PTR CALLBACK PageProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    // For a property page, lParam here is the page description, not the PageCfg itself. It has to
    // be stored before CfgOf is called, which reads it back.
    SetWindowLongPtrW(dlg, DWLP_USER, lParam);
    PageCfg* c = CfgOf(dlg);
    c->hwnd = dlg;
    g_log.push_back(c->name + ":INIT");
    return TRUE;
  }
  PageCfg* c = CfgOf(dlg);
  // Some messages reach a dialog before WM_INITDIALOG, when there is no description yet.
  if (!c) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      // Typing in the edit thus marks the page as changed, which is what enables the Apply button.
      // The page is a child of the sheet, so GetParent gives the sheet.
      if (LOWORD(wParam) == kEdit && HIWORD(wParam) == EN_CHANGE) PropSheet_Changed(GetParent(dlg), dlg);
      return TRUE;
    case WM_NOTIFY: {
      auto* n = reinterpret_cast<PSHNOTIFY*>(lParam);
      switch (n->hdr.code) {
        case PSN_SETACTIVE: g_log.push_back(c->name + ":SETACTIVE"); return Result(dlg, 0);
        case PSN_KILLACTIVE: g_log.push_back(c->name + ":KILLACTIVE"); return Result(dlg, c->refuseKill);
        case PSN_APPLY: {
          // PSHNOTIFY's lParam is nonzero when the sheet is closing through OK and zero for Apply,
          // so the log tells the two apart.
          g_log.push_back(c->name + ":APPLY" + (n->lParam ? "(ok)" : "(apply)"));
          WCHAR buf[64];
          GetDlgItemTextW(dlg, kEdit, buf, 64);
          c->applied = buf;
          return Result(dlg, c->applyResult);
        }
        // lParam is nonzero when the sheet was closed by WM_CLOSE and zero for the Cancel button.
        case PSN_RESET: g_log.push_back(c->name + ":RESET" + (n->lParam ? "(close)" : "")); return Result(dlg, 0);
        case PSN_QUERYCANCEL: g_log.push_back(c->name + ":QUERYCANCEL"); return Result(dlg, c->refuseCancel);
        case PSN_HELP: g_log.push_back(c->name + ":HELP"); return Result(dlg, 0);
      }
      return FALSE;
    }
    case PSM_QUERYSIBLINGS:
      g_log.push_back(c->name + ":SIBLINGS" + std::to_string(wParam));
      return Result(dlg, c->siblingsAnswer);
    case WM_DESTROY: g_log.push_back(c->name + ":DESTROY"); return TRUE;
  }
  return FALSE;
}

// Gets its PageCfg from the description because it is also called when the page has no window. The
// return value matters for PSPCB_CREATE, where 0 would refuse the page; RefusingCallback relies on
// that.
UINT CALLBACK PageCallback(HWND, UINT msg, PROPSHEETPAGEW* p) {
  auto* c = reinterpret_cast<PageCfg*>(p->lParam);
  const char* what = msg == PSPCB_ADDREF ? ":ADDREF" : msg == PSPCB_CREATE ? ":CREATE" : ":RELEASE";
  g_log.push_back(c->name + what);
  return 1;
}

const TemplateBuilder& PageTemplate() {
  // Static because page descriptions keep a pointer into the template, which must stay valid as
  // long as any page may be created from it.
  static TemplateBuilder t = [] {
    TemplateBuilder b(WS_CHILD | DS_CONTROL, 212, 188, u"Page");
    b.Control(kEdit, 0x81, u"", ES_AUTOHSCROLL | WS_TABSTOP, 10, 10, 80, 12);
    return b;
  }();
  return t;
}

// Fills in a description whose callback, procedure and lParam all lead to cfg. Tests change single
// fields of the result to get a special page.
PROPSHEETPAGEW Describe(PageCfg* cfg, DWORD flags = 0) {
  PROPSHEETPAGEW p{};
  p.dwSize = sizeof(p);
  p.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE | PSP_USECALLBACK | flags;
  p.pResource = PageTemplate().Get();
  // A deque does not move its elements on push_back. In a vector, growth would move short strings
  // stored inside the string objects and leave earlier pszTitle pointers dangling.
  static std::deque<std::u16string> titles;  // stable addresses
  // Widens character by character, which is right for the ASCII names used here.
  titles.push_back(std::u16string(cfg->name.begin(), cfg->name.end()));
  p.pszTitle = titles.back().c_str();
  p.pfnDlgProc = PageProc;
  p.lParam = reinterpret_cast<LPARAM>(cfg);
  p.pfnCallback = PageCallback;
  return p;
}

// Runs a modal sheet over the given pages with `script` as the user.
INT_PTR RunSheet(std::vector<PageCfg*> cfgs, std::function<void(HWND)> script, DWORD flags = 0) {
  std::vector<HPROPSHEETPAGE> pages;
  for (PageCfg* c : cfgs) {
    // A loop local is enough, as CreatePropertySheetPageW copies the description; only the PageCfg
    // behind lParam has to live on.
    PROPSHEETPAGEW p = Describe(c);
    pages.push_back(CreatePropertySheetPageW(&p));
  }
  // Must be installed before PropertySheetW, which does not return until the sheet is closed. The
  // script therefore has to end the sheet itself, with OK, Cancel or WM_CLOSE.
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    EXPECT_EQ(m.kind, plat::ui::ModalKind::PropertySheet);
    g_log.push_back("hook");
    script(m.hwnd);
  });
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof(h);
  h.dwFlags = flags;
  h.pszCaption = u"Printer";
  h.nPages = static_cast<UINT>(pages.size());
  h.phpage = pages.data();
  INT_PTR r = PropertySheetW(&h);
  // The hook refers to this call's script by reference, so it must not stay installed after the
  // return.
  plat::ui::OnModal(nullptr);
  return r;
}

class PropSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    // A count taken before the test, compared again in TearDown, so windows that existed earlier
    // do not matter.
    windows_ = plat::ui::WindowCount();
  }
  void TearDown() override {
    // Also covers a test that stopped early at an ASSERT: its hook would still refer to local
    // variables that are gone.
    plat::ui::OnModal(nullptr);
    EXPECT_EQ(plat::ui::WindowCount(), windows_) << "a sheet left windows behind";
  }
  size_t windows_ = 0;
};

HWND Tab(HWND sheet) { return PropSheet_GetTabControl(sheet); }

TEST_F(PropSheetTest, PagesSeeTheMessageOrderOfSwitchesAndOk) {
  PageCfg a{"A"}, b{"B"};
  INT_PTR r = RunSheet({&a, &b}, [](HWND sheet) {
    plat::ui::ClickTab(Tab(sheet), 1);
    // With a null page handle the index chooses the page.
    EXPECT_EQ(PropSheet_SetCurSel(sheet, nullptr, 0), TRUE);
    plat::ui::Click(GetDlgItem(sheet, IDOK));
  });
  EXPECT_EQ(r, 1);
  // A's second activation has no CREATE or INIT, because a page's window is kept once made. On OK
  // only the active page is asked to let go, but both created pages are applied, in page order.
  // Releases follow after the windows are destroyed.
  std::vector<std::string> want{
      "A:ADDREF",     "B:ADDREF",                                              // pages made
      "A:CREATE",     "A:INIT",       "A:SETACTIVE", "hook",                   // the start page only
      "A:KILLACTIVE", "B:CREATE",     "B:INIT",      "B:SETACTIVE",            // tab click
      "B:KILLACTIVE", "A:SETACTIVE",                                           // PSM_SETCURSEL
      "A:KILLACTIVE", "A:APPLY(ok)",  "B:APPLY(ok)",                           // OK
      "A:DESTROY",    "B:DESTROY",    "A:RELEASE",   "B:RELEASE"};             // the sheet goes
  EXPECT_EQ(g_log, want);
}

TEST_F(PropSheetTest, RefusedKillActiveKeepsThePageAndQueryCancelCanRefuse) {
  PageCfg a{"A"}, b{"B"};
  a.refuseKill = true;
  a.refuseCancel = true;
  INT_PTR r = RunSheet({&a, &b}, [&](HWND sheet) {
    plat::ui::ClickTab(Tab(sheet), 1);
    EXPECT_EQ(PropSheet_SetCurSel(sheet, nullptr, 1), FALSE);
    // The tab control must show the old page again, not the tab that was clicked.
    EXPECT_EQ(SendMessageW(Tab(sheet), TCM_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), a.hwnd);
    EXPECT_EQ(b.hwnd, nullptr) << "the refused page switch created the next page";
    // OK needs the page to be left, too.
    plat::ui::Click(GetDlgItem(sheet, IDOK));
    EXPECT_TRUE(IsWindowVisible(sheet));
    plat::ui::Click(GetDlgItem(sheet, IDCANCEL));
    EXPECT_TRUE(IsWindowVisible(sheet));
    // Lets the sheet close at last; without this the modal call would not return.
    a.refuseCancel = false;
    SendMessageW(sheet, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(r, 0);
  // The three KILLACTIVE entries are the tab click, PSM_SETCURSEL and OK. The two QUERYCANCEL
  // entries are the refused Cancel and the accepted WM_CLOSE. B has no window, so it is added and
  // released but has no DESTROY.
  std::vector<std::string> want{"A:ADDREF",     "B:ADDREF",      "A:CREATE",      "A:INIT",
                                "A:SETACTIVE",  "hook",          "A:KILLACTIVE",  "A:KILLACTIVE",
                                "A:KILLACTIVE", "A:QUERYCANCEL", "A:QUERYCANCEL", "A:RESET(close)",
                                "A:DESTROY",    "A:RELEASE",     "B:RELEASE"};
  EXPECT_EQ(g_log, want);
}

TEST_F(PropSheetTest, InvalidApplyKeepsTheSheetOpen) {
  struct Case {
    LRESULT answer;
    const char* activeAfter;  // the page shown after the refusal
  };
  // PSNRET_INVALID brings the refusing page to the front, here B; PSNRET_INVALID_NOCHANGEPAGE
  // stays on the page that was active, here A.
  for (Case c : {Case{PSNRET_INVALID, "B"}, Case{PSNRET_INVALID_NOCHANGEPAGE, "A"}}) {
    SCOPED_TRACE(c.answer);
    g_log.clear();
    PageCfg a{"A"}, b{"B"};
    b.applyResult = c.answer;
    INT_PTR r = RunSheet({&a, &b}, [&](HWND sheet) {
      // Visiting B creates its window, so that it receives PSN_APPLY. Going back to A makes the
      // active page differ from the refusing one, which is what separates the two cases.
      PropSheet_SetCurSel(sheet, nullptr, 1);
      PropSheet_SetCurSel(sheet, nullptr, 0);
      g_log.clear();
      plat::ui::Click(GetDlgItem(sheet, IDOK));
      ASSERT_TRUE(IsWindowVisible(sheet));
      PageCfg& active = std::string(c.activeAfter) == "A" ? a : b;
      EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), active.hwnd);
      EXPECT_EQ(g_log, (std::vector<std::string>{"A:KILLACTIVE", "A:APPLY(ok)", "B:APPLY(ok)",
                                                 std::string(c.activeAfter) + ":SETACTIVE"}));
      // With the refusal lifted, the second OK succeeds and ends the modal sheet.
      b.applyResult = PSNRET_NOERROR;
      g_log.clear();
      plat::ui::Click(GetDlgItem(sheet, IDOK));
    });
    EXPECT_EQ(r, 1);
    // The first entry after the second OK shows which page was active: "B:KILLACTIVE" for
    // PSNRET_INVALID and "A:KILLACTIVE" for the other answer. Later entries come from closing the
    // sheet and are not compared.
    EXPECT_EQ(g_log.at(0), std::string(c.activeAfter) + ":KILLACTIVE");
    EXPECT_EQ(g_log.at(1), "A:APPLY(ok)");
    EXPECT_EQ(g_log.at(2), "B:APPLY(ok)");
  }
}

TEST_F(PropSheetTest, ApplyTakesTheChangedValuesAndTheSheetStaysOpenUntilCancel) {
  PageCfg a{"A"}, b{"B"};
  INT_PTR r = RunSheet({&a, &b}, [&](HWND sheet) {
    HWND apply = GetDlgItem(sheet, IDD_PSHEET_APPLYNOW);
    ASSERT_NE(apply, nullptr);
    EXPECT_FALSE(IsWindowEnabled(apply));
    // The edit sends EN_CHANGE, and PageProc turns it into PSM_CHANGED.
    plat::ui::Type(GetDlgItem(a.hwnd, kEdit), u"A4");
    EXPECT_TRUE(IsWindowEnabled(apply)) << "PSM_CHANGED enables Apply";
    PropSheet_UnChanged(sheet, a.hwnd);
    EXPECT_FALSE(IsWindowEnabled(apply));
    plat::ui::Type(GetDlgItem(a.hwnd, kEdit), u"Letter");
    g_log.clear();
    plat::ui::Click(apply);
    // Apply makes the page give up activation, applies it, then activates it again. B was never
    // shown, so it is not asked.
    EXPECT_EQ(g_log, (std::vector<std::string>{"A:KILLACTIVE", "A:APPLY(apply)", "A:SETACTIVE"}));
    EXPECT_EQ(a.applied, u"Letter");
    EXPECT_FALSE(IsWindowEnabled(apply)) << "nothing is changed after Apply";
    EXPECT_TRUE(IsWindowVisible(sheet));
    g_log.clear();
    plat::ui::Click(GetDlgItem(sheet, IDCANCEL));
  });
  EXPECT_EQ(r, 1) << "changes were saved by Apply before Cancel";
  // Plain "A:RESET", without "(close)", because the Cancel button was used rather than WM_CLOSE.
  EXPECT_EQ(g_log, (std::vector<std::string>{"A:QUERYCANCEL", "A:RESET", "A:DESTROY", "A:RELEASE", "B:RELEASE"}));
}

TEST_F(PropSheetTest, NoApplyButtonWithNoApplyNowAndHelpGoesToTheActivePage) {
  PageCfg a{"A"};
  std::vector<HPROPSHEETPAGE> pages;
  PROPSHEETPAGEW p = Describe(&a, PSP_HASHELP);
  HPROPSHEETPAGE h = CreatePropertySheetPageW(&p);
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    EXPECT_EQ(GetDlgItem(m.hwnd, IDD_PSHEET_APPLYNOW), nullptr);
    HWND help = GetDlgItem(m.hwnd, IDD_PSHEET_HELP);
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(IsWindowEnabled(help));
    plat::ui::Click(help);
    EXPECT_EQ(PropSheet_Apply(m.hwnd), TRUE) << "PSM_APPLY works without the button";
    PropSheet_PressButton(m.hwnd, PSBTN_CANCEL);
  });
  PROPSHEETHEADERW hd{};
  hd.dwSize = sizeof(hd);
  hd.dwFlags = PSH_NOAPPLYNOW;
  hd.nPages = 1;
  hd.phpage = &h;
  // The result is 1 although the sheet is cancelled, because PropSheet_Apply had already saved.
  EXPECT_EQ(PropertySheetW(&hd), 1);
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "A:HELP"), g_log.end());
}

TEST_F(PropSheetTest, ModelessSheetRunsOnTheCallersMessageLoop) {
  PageCfg a{"A"}, b{"B"};
  // PSH_PROPSHEETPAGE lets the header point at descriptions instead of handles, so the sheet makes
  // the pages itself.
  PROPSHEETPAGEW descs[2] = {Describe(&a), Describe(&b)};
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof(h);
  h.dwFlags = PSH_MODELESS | PSH_PROPSHEETPAGE;
  h.nPages = 2;
  h.ppsp = descs;
  HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
  ASSERT_TRUE(IsWindow(sheet));
  EXPECT_TRUE(IsWindowVisible(sheet));
  EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), a.hwnd);

  // The user switches to B, types, and presses Enter in the edit: the sheet's
  // default button is OK.
  PostMessageW(sheet, PSM_SETCURSEL, 1, 0);
  // Shared by both pump calls: after 1000 messages in total the loop stops, so a sheet that keeps
  // posting messages fails the test rather than hanging it.
  int guard = 0;
  // PropSheet_IsDialogMessage has to see messages first, since it turns Enter into a press of the
  // default button. What it handles must not be dispatched a second time.
  auto pump = [&] {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) && ++guard < 1000)
      if (!PropSheet_IsDialogMessage(sheet, &m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
  };
  pump();
  ASSERT_EQ(PropSheet_GetCurrentPageHwnd(sheet), b.hwnd);
  plat::ui::Type(GetDlgItem(b.hwnd, kEdit), u"300");
  // Posted, not sent: a sent key would go straight to the edit and bypass the message loop that
  // gives Enter its dialog meaning.
  PostMessageW(GetDlgItem(b.hwnd, kEdit), WM_KEYDOWN, VK_RETURN, 0);
  pump();
  // For a modeless sheet, a null current page is the sign that the caller should leave its loop
  // and destroy the window.
  EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), nullptr) << "the sheet is done";
  EXPECT_EQ(PropSheet_GetResult(sheet), 1);
  EXPECT_EQ(b.applied, u"300");
  EXPECT_TRUE(IsWindow(sheet)) << "the caller destroys a modeless sheet";
  DestroyWindow(sheet);
  // Only the last four entries are compared, those left by DestroyWindow: windows go first, then
  // the pages are released.
  std::vector<std::string> tail(g_log.end() - 4, g_log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"A:DESTROY", "B:DESTROY", "A:RELEASE", "B:RELEASE"}));
}

TEST_F(PropSheetTest, PageDescriptionIsCopiedWithTheCallersTrailingData) {
  // The caller's own data follows the standard structure. psp must stay the first member, so that
  // a pointer to it can be cast back to Extended.
  struct Extended {
    PROPSHEETPAGEW psp;
    char tag[8];
  };
  PageCfg a{"A"};
  Extended e{};
  e.psp = Describe(&a, PSP_USEREFPARENT);
  // dwSize covers the tag too; this is how the copy comes to include the trailing data.
  e.psp.dwSize = sizeof(e);
  std::strcpy(e.tag, "mine");
  // The count goes from 0 to 1 when the page is made and back to 0 when the sheet destroys it, so
  // the variable must outlive the page.
  UINT refs = 0;
  e.psp.pcRefParent = &refs;
  HPROPSHEETPAGE h = CreatePropertySheetPageW(&e.psp);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(refs, 1u);
  std::strcpy(e.tag, "gone");  // the caller's structure may change or go away

  PROPSHEETHEADERW hd{};
  // The older, shorter header size has to be accepted too.
  hd.dwSize = PROPSHEETHEADERW_V1_SIZE;
  hd.dwFlags = PSH_MODELESS;
  hd.nPages = 1;
  hd.phpage = &h;
  plat::ui::OnModal(nullptr);
  HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&hd));
  ASSERT_TRUE(IsWindow(sheet));
  // DWLP_USER holds the pointer that came with WM_INITDIALOG, so this is the sheet's own copy and
  // its tag must still read "mine".
  auto* copy = reinterpret_cast<Extended*>(GetWindowLongPtrW(a.hwnd, DWLP_USER));
  EXPECT_STREQ(copy->tag, "mine");
  EXPECT_NE(&copy->psp, &e.psp);
  DestroyWindow(sheet);
  EXPECT_EQ(refs, 0u);
  EXPECT_FALSE(DestroyPropertySheetPage(h)) << "the sheet destroyed its page";
}

TEST_F(PropSheetTest, RejectsBadDescriptions) {
  PageCfg a{"A"};
  PROPSHEETPAGEW p = Describe(&a);
  // Four bytes less than the smallest valid description.
  p.dwSize = PROPSHEETPAGEW_V1_SIZE - 4;
  EXPECT_EQ(CreatePropertySheetPageW(&p), nullptr);
  p = Describe(&a);
  // Without PSP_DLGINDIRECT the template is looked up by resource number, and there is none
  // numbered 4242.
  p.dwFlags &= ~PSP_DLGINDIRECT;
  p.hInstance = nullptr;
  p.pszTemplate = MAKEINTRESOURCEW(4242);
  EXPECT_EQ(CreatePropertySheetPageW(&p), nullptr);
  EXPECT_EQ(CreatePropertySheetPageW(nullptr), nullptr);
  EXPECT_FALSE(DestroyPropertySheetPage(nullptr));

  PROPSHEETHEADERW h{};
  h.dwSize = sizeof(h);
  EXPECT_EQ(PropertySheetW(&h), -1) << "no pages";
  // A non-null pointer to something else: the sheet has to recognise its own page handles and not
  // just follow the pointer.
  HPROPSHEETPAGE stale = reinterpret_cast<HPROPSHEETPAGE>(&h);
  h.nPages = 1;
  h.phpage = &stale;
  EXPECT_EQ(PropertySheetW(&h), -1) << "a handle that is no page";
  h.dwSize = 16;
  EXPECT_EQ(PropertySheetW(&h), -1);
  // The descriptions ask for the callback, so an ADDREF entry would show that a rejected page had
  // been partly made.
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "A:ADDREF"), 0);
}

// Refuses only the creation of B's window; ADDREF and RELEASE get 1 for both pages. Nothing is
// logged.
UINT CALLBACK RefusingCallback(HWND, UINT msg, PROPSHEETPAGEW* p) {
  auto* c = reinterpret_cast<PageCfg*>(p->lParam);
  return msg == PSPCB_CREATE && c->name == "B" ? 0 : 1;
}

TEST_F(PropSheetTest, PageWhoseCallbackRefusesCreationIsNotShown) {
  PageCfg a{"A"}, b{"B"};
  PROPSHEETPAGEW descs[2] = {Describe(&a), Describe(&b)};
  for (auto& d : descs) d.pfnCallback = RefusingCallback;
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof(h);
  h.dwFlags = PSH_MODELESS | PSH_PROPSHEETPAGE;
  h.nPages = 2;
  h.nStartPage = 1;  // B cannot be made: A is shown instead
  h.ppsp = descs;
  HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
  ASSERT_TRUE(IsWindow(sheet));
  EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), a.hwnd);
  // A later attempt to show B is refused as well, and A stays in place.
  EXPECT_EQ(PropSheet_SetCurSel(sheet, nullptr, 1), FALSE);
  EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), a.hwnd);
  EXPECT_EQ(b.hwnd, nullptr);
  DestroyWindow(sheet);
}

// A page that asks, while it initialises, for the sheet to be applied and
// closed (PSM_CHANGED, then a posted PSM_PRESSBUTTON with PSBTN_OK).
INT_PTR CALLBACK AutoCloseProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    HWND sheet = GetParent(dlg);
    PropSheet_Changed(sheet, dlg);
    // The press is posted, so it is handled only after the page has finished initialising and
    // become active.
    PropSheet_PressButton(sheet, PSBTN_OK);
  }
  // PageProc still handles WM_INITDIALOG, as it stores the description and logs INIT.
  return PageProc(dlg, msg, wParam, lParam);
}

TEST_F(PropSheetTest, PageCanApplyAndCloseTheSheetFromItsInitialisation) {
  PageCfg a{"A"};
  PROPSHEETPAGEW p = Describe(&a);
  p.pfnDlgProc = AutoCloseProc;
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof(h);
  h.dwFlags = PSH_PROPSHEETPAGE;
  h.nPages = 1;
  h.ppsp = &p;
  bool hookRan = false;
  plat::ui::OnModal([&](plat::ui::Modal&) { hookRan = true; });
  EXPECT_EQ(PropertySheetW(&h), 1);
  EXPECT_FALSE(hookRan) << "the posted button press closes the sheet before anyone acts";
  // SETACTIVE comes before KILLACTIVE: the page is properly activated before the posted OK closes
  // the sheet.
  EXPECT_EQ(g_log, (std::vector<std::string>{"A:ADDREF", "A:CREATE", "A:INIT", "A:SETACTIVE", "A:KILLACTIVE",
                                             "A:APPLY(ok)", "A:DESTROY", "A:RELEASE"}));
}

// A page opens a modal dialog over the sheet and tells the sheet of the
// change when the dialog ends with OK.
INT_PTR CALLBACK DialogOpenerProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A null lParam means the command does not come from a control; the test sends it that way.
  if (msg == WM_COMMAND && LOWORD(wParam) == IDOK && reinterpret_cast<HWND>(lParam) == nullptr) {
    static TemplateBuilder inner(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 100, 50, u"Tray");
    // The page is passed as parent, but a dialog's owner is a top-level window, so the sheet
    // becomes the owner. There is no dialog procedure; the test's hook ends the dialog with
    // EndDialog.
    if (DialogBoxIndirectParamW(nullptr, inner.Get(), dlg, nullptr, 0) == IDOK)
      PropSheet_Changed(GetParent(dlg), dlg);
    return TRUE;
  }
  return PageProc(dlg, msg, wParam, lParam);
}

TEST_F(PropSheetTest, DialogFromAPageIsOwnedByTheSheet) {
  PageCfg a{"A"};
  PROPSHEETPAGEW p = Describe(&a);
  p.pfnDlgProc = DialogOpenerProc;
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof(h);
  h.dwFlags = PSH_PROPSHEETPAGE;
  h.nPages = 1;
  h.ppsp = &p;
  HWND sheet = nullptr;
  std::vector<plat::ui::ModalKind> kinds;
  // Runs twice, one call inside the other. The call for the sheet sends WM_COMMAND, which opens
  // the dialog; the hook then runs again for the dialog and ends it before SendMessageW returns.
  // So sheet is already set when the inner call compares it with the owner.
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    kinds.push_back(m.kind);
    if (m.kind == plat::ui::ModalKind::PropertySheet) {
      sheet = m.hwnd;
      SendMessageW(a.hwnd, WM_COMMAND, IDOK, 0);
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)));
      EXPECT_TRUE(IsWindowEnabled(sheet)) << "the sheet is enabled again after the dialog";
      PropSheet_PressButton(sheet, PSBTN_CANCEL);
    } else {
      EXPECT_EQ(m.owner, sheet);
      EXPECT_FALSE(IsWindowEnabled(sheet)) << "the sheet is disabled under its modal dialog";
      EndDialog(m.hwnd, IDOK);
    }
  });
  // The page was marked as changed but never applied, so Cancel gives 0.
  EXPECT_EQ(PropertySheetW(&h), 0);
  EXPECT_EQ(kinds, (std::vector<plat::ui::ModalKind>{plat::ui::ModalKind::PropertySheet,
                                                     plat::ui::ModalKind::Dialog}));
}

// A page procedure written the way the driver's pages are: the page
// description goes to DWLP_USER, its lParam is the sheet's context; the
// activation puts the focus on the sheet's tabs; the copies edit tells the
// sheet of a change; leaving the page checks the copies (1 to 999) and keeps
// the page with the focus on the edit when they are wrong; apply stores them.
struct SheetContext {
  // Shown in the edit when the page is created and written back only by PSN_APPLY.
  int copies = 1;
  int refusals = 0;
};

INT_PTR CALLBACK CopiesPageProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(dlg, DWLP_USER, lParam);
    SetDlgItemInt(dlg, kEdit, reinterpret_cast<SheetContext*>(reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam)->copies,
                  FALSE);
    return TRUE;
  }
  auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(GetWindowLongPtrW(dlg, DWLP_USER));
  if (!psp) return FALSE;
  auto* ctx = reinterpret_cast<SheetContext*>(psp->lParam);
  // Compares both halves of wParam at once, the control id in the low word and the notification in
  // the high word.
  if (msg == WM_COMMAND && wParam == MAKEWPARAM(kEdit, EN_CHANGE)) {
    PropSheet_Changed(GetParent(dlg), dlg);
    return TRUE;
  }
  if (msg != WM_NOTIFY) return FALSE;
  BOOL ok = FALSE;
  // Read as unsigned; ok stays FALSE for text that is not a number, such as an empty edit, so
  // copies alone cannot tell a bad value from 0.
  UINT copies = GetDlgItemInt(dlg, kEdit, &ok, FALSE);
  switch (reinterpret_cast<NMHDR*>(lParam)->code) {
    case PSN_SETACTIVE:
      // Posted, so the focus moves after the sheet has finished its own work for the activation.
      // The lParam of 1 says that wParam is a window handle.
      PostMessageW(GetParent(dlg), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(PropSheet_GetTabControl(GetParent(dlg))),
                   1);
      return Result(dlg, 0);
    case PSN_KILLACTIVE:
      // With "0" ok is TRUE but copies is below 1, so the page refuses; "12" passes.
      if (!ok || copies < 1 || copies > 999) {
        ctx->refusals++;
        // Sent, so the focus is already on the edit when the refused switch returns. It comes
        // before Result, which must set the answer last.
        SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, kEdit)), 1);
        return Result(dlg, 1);
      }
      return Result(dlg, 0);
    // The range needs no second check, because the sheet sends PSN_KILLACTIVE first and does not
    // go on to apply after a refusal.
    case PSN_APPLY: ctx->copies = static_cast<int>(copies); return Result(dlg, PSNRET_NOERROR);
  }
  return FALSE;
}

TEST_F(PropSheetTest, DriverStylePageRefusesBadInputAndAppliesGoodInput) {
  SheetContext ctx;
  PageCfg other{"B"};
  PROPSHEETPAGEW descs[2] = {Describe(&other), Describe(&other)};
  descs[0].pfnDlgProc = CopiesPageProc;
  descs[0].lParam = reinterpret_cast<LPARAM>(&ctx);
  // PageCallback would take lParam for a PageCfg, but this page's lParam is a SheetContext.
  descs[0].dwFlags &= ~PSP_USECALLBACK;
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof(h);
  h.dwFlags = PSH_PROPSHEETPAGE;
  h.nPages = 2;
  h.ppsp = descs;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    HWND sheet = m.hwnd;
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    HWND edit = GetDlgItem(page, kEdit);
    EXPECT_EQ(GetFocus(), PropSheet_GetTabControl(sheet)) << "the activation put the focus on the tabs";
    plat::ui::Type(edit, u"0");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)));
    plat::ui::ClickTab(PropSheet_GetTabControl(sheet), 1);
    EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), page);
    EXPECT_EQ(GetFocus(), edit) << "the refusing page put the focus on the wrong value";
    EXPECT_EQ(ctx.refusals, 1);
    plat::ui::Click(GetDlgItem(sheet, IDOK));
    EXPECT_EQ(ctx.refusals, 2) << "OK leaves the page first";
    // The refused OK never reached PSN_APPLY, so the stored value is still the initial 1, not the
    // 0 in the edit.
    EXPECT_EQ(ctx.copies, 1);
    plat::ui::Type(edit, u"12");
    plat::ui::Click(GetDlgItem(sheet, IDOK));
  });
  EXPECT_EQ(PropertySheetW(&h), 1);
  EXPECT_EQ(ctx.copies, 12);
}

// Pages from a resource library, found by template number as the driver's
// pages are.
class ResourcePagesTest : public PropSheetTest {
 protected:
  void SetUp() override {
    PropSheetTest::SetUp();
    std::string p = PRSHT_TESTRES;
    std::u16string w(p.begin(), p.end());
    mod_ = LoadLibraryW(w.c_str());
    // A fatal failure here skips the test body, but TearDown still runs, which is why it checks
    // mod_ for null.
    ASSERT_NE(mod_, nullptr);
  }
  void TearDown() override {
    // Tests must have destroyed their sheets by now, since the page templates come from this
    // library.
    if (mod_) FreeLibrary(mod_);
    PropSheetTest::TearDown();
  }
  // Makes a page from the library's template with the given number. Without PSP_USETITLE in flags
  // the title is not used. No callback is set, so these pages log no ADDREF, CREATE or RELEASE.
  HPROPSHEETPAGE Page(PageCfg* c, int id, DWORD flags = 0, LPCWSTR title = nullptr) {
    PROPSHEETPAGEW p{};
    p.dwSize = PROPSHEETPAGEW_V3_SIZE;
    p.dwFlags = flags;
    p.hInstance = mod_;
    p.pszTemplate = MAKEINTRESOURCEW(id);
    p.pszTitle = title;
    p.pfnDlgProc = PageProc;
    p.lParam = reinterpret_cast<LPARAM>(c);
    return CreatePropertySheetPageW(&p);
  }
  HMODULE mod_ = nullptr;
};

std::u16string TabText(HWND tab, int i) {
  // Zeroed, so a request that fails gives an empty string instead of stray characters.
  WCHAR buf[64] = {};
  TCITEMW it{};
  it.mask = TCIF_TEXT;
  it.pszText = buf;
  it.cchTextMax = 64;
  SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
  return buf;
}

TEST_F(ResourcePagesTest, PagesAreFoundByTemplateNumber) {
  PageCfg basic{"Basic"}, layout{"Layout"}, mytab{"MyTab"};
  HPROPSHEETPAGE pages[3] = {Page(&basic, 100), Page(&layout, 101, PSP_USETITLE, MAKEINTRESOURCEW(1000)),
                             Page(&mytab, 800, PSP_USETITLE, u"Mine")};
  for (HPROPSHEETPAGE p : pages) ASSERT_NE(p, nullptr);
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof(h);
  h.dwFlags = PSH_MODELESS;
  h.nPages = 3;
  h.phpage = pages;
  HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
  ASSERT_TRUE(IsWindow(sheet));
  HWND tab = PropSheet_GetTabControl(sheet);
  EXPECT_EQ(tab, GetDlgItem(sheet, IDD_PSHEET_TABS));
  EXPECT_EQ(TabText(tab, 0), u"Basic") << "the template's caption without PSP_USETITLE";
  EXPECT_EQ(TabText(tab, 1), u"Paper") << "a title given by string number";
  EXPECT_EQ(TabText(tab, 2), u"Mine");

  // The ids are the template numbers: 100, 101 and 800 stand at indexes 0, 1 and 2, and an unknown
  // id gives -1.
  EXPECT_EQ(PropSheet_IdToIndex(sheet, 101), 1);
  EXPECT_EQ(PropSheet_IndexToId(sheet, 2), 800);
  EXPECT_EQ(PropSheet_IdToIndex(sheet, 555), -1);
  EXPECT_EQ(PropSheet_SetCurSelByID(sheet, 800), TRUE);
  EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), mytab.hwnd);
  EXPECT_EQ(PropSheet_HwndToIndex(sheet, mytab.hwnd), 2);
  EXPECT_EQ(PropSheet_IndexToHwnd(sheet, 1), nullptr) << "Layout was never shown";
  EXPECT_EQ(PropSheet_IndexToPage(sheet, 1), pages[1]);
  EXPECT_EQ(PropSheet_PageToIndex(sheet, pages[2]), 2);
  // Shows Layout once so that its window exists for the style checks and the sibling query below,
  // then returns to Basic.
  EXPECT_EQ(PropSheet_SetCurSelByID(sheet, 101), TRUE);
  EXPECT_EQ(PropSheet_SetCurSel(sheet, pages[0], 0), TRUE);

  // A page template drawn as a pop-up becomes a child of the sheet.
  LONG style = GetWindowLongW(layout.hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_CHILD);
  EXPECT_FALSE(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU));
  EXPECT_EQ(GetParent(layout.hwnd), sheet);

  // Siblings: every created page is asked in order until one answers.
  layout.siblingsAnswer = 7;
  g_log.clear();
  EXPECT_EQ(PropSheet_QuerySiblings(sheet, 5, 0), 7);
  // Basic answers 0, so Layout is asked; its 7 ends the query and MyTab is not asked, though its
  // window exists too.
  EXPECT_EQ(g_log, (std::vector<std::string>{"Basic:SIBLINGS5", "Layout:SIBLINGS5"}));

  // PSH_PROPTITLE makes the sheet add the word "Properties" to the given title.
  PropSheet_SetTitle(sheet, PSH_PROPTITLE, u"Office");
  WCHAR caption[64];
  GetWindowTextW(sheet, caption, 64);
  EXPECT_EQ(std::u16string(caption), u"Office Properties");
  DestroyWindow(sheet);
}

TEST_F(ResourcePagesTest, DamagedOrMissingTemplateGivesNoPage) {
  PageCfg bad{"Bad"};
  EXPECT_EQ(Page(&bad, 102), nullptr) << "a template that runs past its resource";
  // The error code separates a damaged template from a missing one. It is read right after the
  // call, before another one can replace it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  EXPECT_EQ(Page(&bad, 103), nullptr) << "no such template";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(bad.hwnd, nullptr);
}

TEST_F(ResourcePagesTest, PagesCanBeAddedAndRemovedWhileTheSheetRuns) {
  PageCfg basic{"Basic"}, layout{"Layout"};
  HPROPSHEETPAGE first = Page(&basic, 100);
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof(h);
  h.dwFlags = PSH_MODELESS;
  h.nPages = 1;
  h.phpage = &first;
  HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
  ASSERT_TRUE(IsWindow(sheet));
  HPROPSHEETPAGE second = Page(&layout, 101);
  EXPECT_EQ(PropSheet_AddPage(sheet, second), TRUE);
  // The refused second add must also leave the tabs alone, so the count below is 2.
  EXPECT_EQ(PropSheet_AddPage(sheet, second), FALSE) << "a page is in a sheet once";
  EXPECT_EQ(SendMessageW(PropSheet_GetTabControl(sheet), TCM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(PropSheet_SetCurSel(sheet, nullptr, 1), TRUE);
  g_log.clear();
  // With a null handle the index chooses the page; this one is active.
  PropSheet_RemovePage(sheet, 1, nullptr);
  // The removed page is not asked with KILLACTIVE: its window is destroyed at once, and the
  // remaining page becomes active.
  EXPECT_EQ(g_log, (std::vector<std::string>{"Layout:DESTROY", "Basic:SETACTIVE"}));
  EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), basic.hwnd);
  EXPECT_EQ(SendMessageW(PropSheet_GetTabControl(sheet), TCM_GETITEMCOUNT, 0, 0), 1);
  DestroyWindow(sheet);
}

}  // namespace
