/*
 * Runs the common property-sheet host in-process against sheet functions that play a printer or
 * fax driver, and checks what the host calls, in which order, and what it returns. A test installs
 * a hook with OnModal and then calls CommonPropertySheetUIW, which does not come back until the
 * hook, playing the user, has pressed OK or Cancel, so the hook has to be in place first. Sheet
 * functions, page procedures and hooks run inside that call and reach their test through a start
 * parameter or through globals, and several append to one log. The log is compared as a whole, so
 * an extra, missing or reordered call fails the test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/compstui.h"
#include "plat/kernel.h"
#include "user/template_builder.h"

namespace {

using plat::user::TemplateBuilder;

// Sheet functions, page procedures and the hook write to the same list, which is what makes their
// order relative to each other testable.
std::vector<std::string> g_log;

// A driver page: on PSN_APPLY it reports OK to the host through the set-result
// function, as the driver's page forwarders do.
struct DriverPage {
  std::string name;
  HANDLE host = nullptr;           // the sheet handle its function was given
  PFNCOMPROPSHEET fn = nullptr;
  HANDLE resultFor = nullptr;  // the handle it names at set-result (0: its own)
  HWND hwnd = nullptr;
};

INT_PTR CALLBACK DriverPageProc(HWND dlg, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    // The lParam of WM_INITDIALOG is the page description, and the lParam inside that is the
    // DriverPage that MakePage stored. It is kept in DWLP_USER because later messages do not carry
    // it.
    auto* d = reinterpret_cast<DriverPage*>(reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam);
    SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(d));
    d->hwnd = dlg;
    return TRUE;
  }
  auto* d = reinterpret_cast<DriverPage*>(GetWindowLongPtrW(dlg, DWLP_USER));
  // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, find no DriverPage yet, hence
  // the null check.
  if (d && msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == PSN_APPLY) {
    g_log.push_back(d->name + ":APPLY");
    // The report is made while PSN_APPLY is still being handled, so the log shows the function's
    // SET_RESULT directly after this page's APPLY and before the next page's.
    d->fn(d->host, CPSFUNC_SET_RESULT, reinterpret_cast<LPARAM>(d->resultFor), CPSUI_OK);
  }
  // With FALSE the notification gets the default answer 0, which is PSNRET_NOERROR, and the sheet
  // goes on to apply the next page.
  return FALSE;
}

// Built on first use and shared by MakePage and RefusingFn. 212 by 188 dialog units is also the
// size FrameTemplate starts from, so these pages do not enlarge the frame.
const TemplateBuilder& PageTemplate() {
  static TemplateBuilder t(WS_CHILD | DS_CONTROL, 212, 188, u"Page");
  return t;
}

// The description may live on the stack because CreatePropertySheetPageW copies it. The DriverPage
// is passed by address and must stay in place until the sheet is gone.
HPROPSHEETPAGE MakePage(DriverPage* d) {
  PROPSHEETPAGEW p{};
  p.dwSize = PROPSHEETPAGEW_V3_SIZE;
  p.dwFlags = PSP_DLGINDIRECT | PSP_HASHELP;
  p.pResource = PageTemplate().Get();
  p.pfnDlgProc = DriverPageProc;
  p.lParam = reinterpret_cast<LPARAM>(d);
  return CreatePropertySheetPageW(&p);
}

std::string Reason(WORD r) {
  switch (r) {
    case PROPSHEETUI_REASON_INIT: return "INIT";
    case PROPSHEETUI_REASON_GET_INFO_HEADER: return "HEADER";
    case PROPSHEETUI_REASON_DESTROY: return "DESTROY";
    case PROPSHEETUI_REASON_SET_RESULT: return "SET_RESULT";
  }
  // A reason without a name here shows up in the log as its number, so an unexpected call can
  // still be identified in a failed comparison.
  return std::to_string(r);
}

// A sheet function in the manner of the fax driver's: two pages added by
// handle at INIT, header flags 6 with the common UI's title, the result
// taken at SET_RESULT.
struct TwoPageSheet {
  // The page procedures hold the addresses of these elements, so the TwoPageSheet must not be
  // moved or copied while its sheet is open.
  DriverPage pages[2] = {{"P1"}, {"P2"}};
  HANDLE handles[2] = {};
  SETRESULT_INFO lastResult{};
};

// What lParam means depends on the reason: the start parameter at INIT, the header to fill in at
// GET_INFO_HEADER, a SETRESULT_INFO at SET_RESULT, and at DESTROY a number that the test expects
// to be 1 after OK and 0 after Cancel.
LONG CALLBACK TwoPageSheetFn(PPROPSHEETUI_INFO info, LPARAM lParam) {
  auto* st = reinterpret_cast<TwoPageSheet*>(info->lParamInit);
  g_log.push_back("sheet:" + Reason(info->Reason) +
                  (info->Reason == PROPSHEETUI_REASON_DESTROY ? "(" + std::to_string(lParam) + ")" : ""));
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT:
      EXPECT_EQ(info->Version, PROPSHEETUI_INFO_VERSION);
      EXPECT_EQ(lParam, info->lParamInit);
      for (int i = 0; i < 2; ++i) {
        DriverPage& d = st->pages[i];
        d.host = info->hComPropSheet;
        d.fn = info->pfnComPropSheet;
        st->handles[i] = reinterpret_cast<HANDLE>(
            info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE,
                                  reinterpret_cast<LPARAM>(MakePage(&d)), 0));
        // A negative answer to INIT refuses the whole sheet, and CommonPropertySheetUIW then
        // fails.
        if (!st->handles[i]) return -1;
      }
      // Both pages name the first page's handle, which is known only once the pages have been
      // added. The test can then tell the handle named in the report from the page that sent it:
      // P2 reports last, yet hSetResult is handles[0].
      for (DriverPage& d : st->pages) d.resultFor = st->handles[0];
      info->UserData = reinterpret_cast<ULONG_PTR>(st);
      return 1;
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* h = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam);
      // PSUIHDRF_PROPTITLE makes the host append " Properties" to the title, so the stock text
      // becomes the "Device Settings Properties" the hook looks for. PSUIHDRF_NOAPPLYNOW is why
      // the hook finds no Apply button.
      h->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
      h->pTitle = MAKEINTRESOURCEW(IDS_CPSUI_DEVICE_SETTINGS);
      h->IconID = IDI_CPSUI_STOCK_PRINTER;
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT:
      st->lastResult = *reinterpret_cast<PSETRESULT_INFO>(lParam);
      // The value left in info->Result is what the caller of CommonPropertySheetUIW receives
      // through its result pointer.
      info->Result = static_cast<ULONG_PTR>(st->lastResult.Result);
      return 1;
    case PROPSHEETUI_REASON_DESTROY: return 1;
  }
  return -1;
}

class CommonUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    // Counted before the test opens anything, so that TearDown can show that the sheet and its
    // page windows were all destroyed.
    windows_ = plat::ui::WindowCount();
  }
  void TearDown() override {
    // The hooks capture locals of their test by reference, so none may stay installed after the
    // test has returned.
    plat::ui::OnModal(nullptr);
    EXPECT_EQ(plat::ui::WindowCount(), windows_);
  }
  size_t windows_ = 0;
};

TEST_F(CommonUiTest, TwoPagesReportTheirResultThroughTheHost) {
  struct Case {
    int button;
    LONG ret;
    DWORD result;
  };
  for (Case c : {Case{IDOK, CPSUI_OK, CPSUI_OK}, Case{IDCANCEL, CPSUI_CANCEL, CPSUI_CANCEL}}) {
    SCOPED_TRACE(c.button);
    // SetUp clears the log once per test, but this test opens two sheets and compares the full log
    // for each.
    g_log.clear();
    TwoPageSheet st;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      g_log.push_back("hook");
      WCHAR caption[64];
      GetWindowTextW(m.hwnd, caption, 64);
      EXPECT_EQ(std::u16string(caption), u"Device Settings Properties");
      EXPECT_EQ(GetDlgItem(m.hwnd, IDD_PSHEET_APPLYNOW), nullptr) << "the header asked for no Apply button";
      EXPECT_EQ(PropSheet_GetCurrentPageHwnd(m.hwnd), st.pages[0].hwnd);
      // A page gets its window when it is first shown, and the sheet sends PSN_APPLY just to pages
      // that have one. Without this step P2 would never be created and its two log entries would
      // be missing.
      PropSheet_SetCurSel(m.hwnd, nullptr, 1);
      plat::ui::Click(GetDlgItem(m.hwnd, c.button));
    });
    // 77 is neither of the expected results, so a result the host failed to write would be
    // noticed.
    DWORD result = 77;
    LONG r = CommonPropertySheetUIW(nullptr, TwoPageSheetFn, reinterpret_cast<LPARAM>(&st), &result);
    EXPECT_EQ(r, c.ret);
    EXPECT_EQ(result, c.result);
    std::vector<std::string> want{"sheet:INIT", "sheet:HEADER", "hook"};
    if (c.button == IDOK) {
      for (const char* s : {"P1:APPLY", "sheet:SET_RESULT", "P2:APPLY", "sheet:SET_RESULT"}) want.push_back(s);
      EXPECT_EQ(st.lastResult.hSetResult, st.handles[0]);
      EXPECT_EQ(st.lastResult.Result, CPSUI_OK);
    }
    want.push_back(c.button == IDOK ? "sheet:DESTROY(1)" : "sheet:DESTROY(0)");
    EXPECT_EQ(g_log, want);
  }
}

// The driver's own items page and a plug-in below it that puts its page into
// a group of its own and makes that group the start page.
struct Nested {
  // The items point to the types, and the types to these parameters, all inside the same object.
  // Once the test has wired them up, a copy would still point into the original.
  OPTPARAM params[2] = {};
  OPTTYPE type{};
  OPTTYPE push{};
  OPTITEM items[3] = {};
  COMPROPSHEETUI cps{};
  DriverPage plugPage{"plug"};
  HANDLE plugin = nullptr;
  HANDLE group = nullptr;
  HANDLE itemsPage = nullptr;
  std::vector<HANDLE> resultFrom;  // hSetResult of each SET_RESULT the driver saw
  std::vector<std::string> callbacks;
};
// DriverFn is started with a parameter of 0 and PluginFn is added with 0, so they and ItemCallback
// find the test's state here. It has to be set before CommonPropertySheetUIW is called.
Nested* g_nested = nullptr;

LONG CALLBACK ItemCallback(PCPSUICBPARAM p) {
  Nested* n = g_nested;
  EXPECT_EQ(p->cbSize, sizeof(CPSUICBPARAM));
  EXPECT_EQ(p->pOptItem, n->items);
  EXPECT_EQ(p->cOptItem, 3);
  EXPECT_EQ(p->UserData, 0x5151u);
  // The current item is logged by its index in the array, or as a dash when there is none. A
  // change of item 0 away from selection 0 becomes "0@0 old 0".
  std::string cur = p->pCurItem ? std::to_string(p->pCurItem - n->items) : "-";
  n->callbacks.push_back(std::to_string(p->Reason) + "@" + cur +
                         (p->Reason == CPSUICB_REASON_SEL_CHANGED ? " old " + std::to_string(p->OldSel) : ""));
  // The driver's rule: a change of item 2 (public id 102) re-initialises the items.
  if ((p->Reason == CPSUICB_REASON_SEL_CHANGED || p->Reason == CPSUICB_REASON_PUSHBUTTON) && p->pCurItem &&
      p->pCurItem->DMPubID == 102)
    return CPSUICB_ACTION_REINIT_ITEMS;
  return p->Reason == CPSUICB_REASON_SETACTIVE ? CPSUICB_ACTION_OPTIF_CHANGED : CPSUICB_ACTION_NONE;
}

LONG CALLBACK PluginFn(PPROPSHEETUI_INFO info, LPARAM lParam) {
  Nested* n = g_nested;
  g_log.push_back("plugin:" + Reason(info->Reason));
  if (info->Reason == PROPSHEETUI_REASON_INIT) {
    n->plugin = info->hComPropSheet;
    INSERTPSUIPAGE_INFO ii{};
    ii.cbSize = sizeof(ii);
    ii.Type = PSUIPAGE_GROUP_PARENT;
    // The group becomes the first child below the plug-in's own handle, and pages can then be
    // added to the group's handle as to a function's.
    ii.Mode = INSPSUIPAGE_MODE_FIRST_CHILD;
    n->group = reinterpret_cast<HANDLE>(
        info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_INSERT_PSUIPAGEW, 0, reinterpret_cast<LPARAM>(&ii)));
    if (!n->group) return -1;
    // The page is placed in the group but reports with the plug-in's handle, which is why the
    // driver sees n.plugin, not the group, as the sender.
    n->plugPage.host = info->hComPropSheet;
    n->plugPage.fn = info->pfnComPropSheet;
    if (!info->pfnComPropSheet(n->group, CPSFUNC_ADD_HPROPSHEETPAGE,
                               reinterpret_cast<LPARAM>(MakePage(&n->plugPage)), 0))
      return -1;
    // The count reaches through the group: the page inside it counts, the group itself does not,
    // so the answer is 1.
    EXPECT_EQ(info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_GET_PAGECOUNT, 0, 0), 1);
    // A group can be named as the start page, and the sheet then opens on the page inside it.
    info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_SET_HSTARTPAGE, reinterpret_cast<LPARAM>(n->group), 0);
  }
  if (info->Reason == PROPSHEETUI_REASON_SET_RESULT)
    info->Result = static_cast<ULONG_PTR>(reinterpret_cast<PSETRESULT_INFO>(lParam)->Result);
  return 1;
}

LONG CALLBACK DriverFn(PPROPSHEETUI_INFO info, LPARAM lParam) {
  Nested* n = g_nested;
  g_log.push_back("driver:" + Reason(info->Reason));
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT:
      // The items page is added before the plug-in and so gets sheet index 0, which the hook uses
      // to select it. The plug-in's page follows at index 1.
      n->itemsPage = reinterpret_cast<HANDLE>(info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PCOMPROPSHEETUIW,
                                                                    reinterpret_cast<LPARAM>(&n->cps), 0));
      if (!n->itemsPage) return -1;
      if (!info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PFNPROPSHEETUIW,
                                 reinterpret_cast<LPARAM>(PluginFn), 0))
        return -1;
      return 1;
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
      // The flags are left alone, so this sheet keeps its Apply button, whose state the hook
      // checks.
      reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam)->pTitle = const_cast<LPWSTR>(u"Printer");
      return 1;
    case PROPSHEETUI_REASON_SET_RESULT: {
      auto* sr = reinterpret_cast<PSETRESULT_INFO>(lParam);
      n->resultFrom.push_back(sr->hSetResult);
      info->Result = static_cast<ULONG_PTR>(sr->Result);
      return 1;
    }
  }
  return 1;
}

TEST_F(CommonUiTest, PluginGroupOptionItemsAndTheirCallback) {
  Nested n;
  g_nested = &n;
  n.params[0].cbSize = n.params[1].cbSize = sizeof(OPTPARAM);
  n.params[0].pData = MAKEINTRESOURCEW(64753);
  n.params[1].pData = MAKEINTRESOURCEW(64754);
  n.type.cbSize = n.push.cbSize = sizeof(OPTTYPE);
  n.type.Type = TVOT_COMBOBOX;
  n.type.Count = 2;
  n.type.pOptParam = n.params;
  n.push.Type = TVOT_PUSHBUTTON;
  n.push.Count = 1;
  n.push.pOptParam = n.params;
  for (OPTITEM& it : n.items) {
    it.cbSize = sizeof(OPTITEM);
    it.Level = 1;
    it.pOptType = &n.type;
  }
  n.items[0].Flags = OPTIF_CALLBACK;
  n.items[0].DMPubID = DMPUB_ORIENTATION;
  // A hidden item still takes its place in the array and counts in cOptItem, so the push button
  // below it stays at index 2.
  n.items[1].Flags = OPTIF_HIDE | OPTIF_CALLBACK;
  n.items[2].Flags = OPTIF_CALLBACK;
  n.items[2].DMPubID = 102;
  // Replaces the combo box type the loop gave to every item.
  n.items[2].pOptType = &n.push;
  n.cps.cbSize = sizeof(COMPROPSHEETUI);
  n.cps.pCallerName = const_cast<LPWSTR>(u"Device Options");
  n.cps.UserData = 0x5151;
  n.cps.pfnCallBack = ItemCallback;
  n.cps.pOptItem = n.items;
  n.cps.cOptItem = 3;

  plat::ui::OnModal([&](plat::ui::Modal& m) {
    HWND sheet = m.hwnd;
    EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), n.plugPage.hwnd) << "the plug-in's group is the start page";
    ASSERT_EQ(PropSheet_SetCurSel(sheet, nullptr, 0), TRUE);
    HWND items = PropSheet_GetCurrentPageHwnd(sheet);
    EXPECT_FALSE(plat::ui::SelectOptItem(items, 1, 0)) << "a hidden item cannot be picked";
    EXPECT_FALSE(plat::ui::SelectOptItem(items, 0, 2)) << "beyond the item's two options";
    EXPECT_FALSE(plat::ui::SelectOptItem(items, 3, 0));
    EXPECT_FALSE(plat::ui::SelectOptItem(sheet, 0, 0)) << "not a page of option items";
    EXPECT_TRUE(plat::ui::SelectOptItem(items, 0, 1));
    EXPECT_EQ(n.items[0].Sel, 1);
    // Picking another option marks the items page as changed, and one changed page is enough to
    // enable Apply.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)));
    EXPECT_TRUE(plat::ui::FocusOptItem(items, 2));
    EXPECT_TRUE(plat::ui::SelectOptItem(items, 2, 0));
    plat::ui::Click(GetDlgItem(sheet, IDOK));
  });
  DWORD result = 0;
  LONG r = CommonPropertySheetUIW(nullptr, DriverFn, 0, &result);
  g_nested = nullptr;
  EXPECT_EQ(r, CPSUI_OK);
  EXPECT_EQ(result, static_cast<DWORD>(CPSUI_OK));
  // The entries follow the hook's steps: the items page activated, item 0 changed, the focus moved
  // to item 2, its button pressed, and for OK first leaving the page and then applying it. The
  // four refused picks leave no entry.
  EXPECT_EQ(n.callbacks, (std::vector<std::string>{"10@0", "0@0 old 0", "7@2", "1@2", "11@2", "6@2"}));
  // The items page reports for itself, the plug-in's page through the plug-in.
  EXPECT_EQ(n.resultFrom, (std::vector<HANDLE>{n.itemsPage, n.plugin}));
  // The driver alone is asked for the header, being the root. A page that names no handle reports
  // as its own function, and the report goes to the function above, so plug:APPLY is followed by
  // driver:SET_RESULT. The plug-in is destroyed before the driver that added it.
  std::vector<std::string> want{"driver:INIT",   "plugin:INIT",       "driver:HEADER",
                                "plug:APPLY",    "driver:SET_RESULT", "plugin:DESTROY",
                                "driver:DESTROY"};
  // The items page applies first (it is the first page); its SET_RESULT is
  // the driver's first.
  want.insert(want.begin() + 3, "driver:SET_RESULT");
  EXPECT_EQ(g_log, want);
}

int g_released = 0;
UINT CALLBACK CountRelease(HWND, UINT msg, PROPSHEETPAGEW*) {
  // Other callback messages are answered with 1 as well, which for PSPCB_CREATE means that the
  // window may be created.
  if (msg == PSPCB_RELEASE) ++g_released;
  return 1;
}

LONG CALLBACK RefusingFn(PPROPSHEETUI_INFO info, LPARAM) {
  if (info->Reason != PROPSHEETUI_REASON_INIT) return 1;
  PROPSHEETPAGEW p{};
  p.dwSize = sizeof(p);
  p.dwFlags = PSP_DLGINDIRECT | PSP_USECALLBACK;
  p.pResource = PageTemplate().Get();
  p.pfnCallback = CountRelease;
  LONG_PTR page =
      info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&p), 0);
  // The host is left with a start page that belongs to a function about to be refused, and it has
  // to forget both the page and this choice.
  info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_SET_HSTARTPAGE, page, 0);
  return -1;  // after all, no sheet
}

LONG CALLBACK NoPagesFn(PPROPSHEETUI_INFO info, LPARAM) {
  g_log.push_back("nopages:" + Reason(info->Reason));
  if (info->Reason == PROPSHEETUI_REASON_INIT) {
    // Pages the host refuses: no handle, a handle that is no page, a bad item size.
    EXPECT_EQ(info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE, 0, 0), 0);
    EXPECT_EQ(info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE, 0x1234, 0), 0);
    OPTITEM item{};
    item.cbSize = 40;
    COMPROPSHEETUI cps{};
    cps.cbSize = sizeof(cps);
    cps.pOptItem = &item;
    cps.cOptItem = 1;
    EXPECT_EQ(info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PCOMPROPSHEETUIW,
                                    reinterpret_cast<LPARAM>(&cps), 0),
              0);
    // A refused sheet function below takes its pages with it.
    EXPECT_EQ(info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PFNPROPSHEETUIW,
                                    reinterpret_cast<LPARAM>(RefusingFn), 0),
              0);
    EXPECT_EQ(info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_GET_PAGECOUNT, 0, 0), 0);
    // A handle the host never gave out yields 0 and does no harm to the running call.
    EXPECT_EQ(info->pfnComPropSheet(reinterpret_cast<HANDLE>(0x99), CPSFUNC_GET_PAGECOUNT, 0, 0), 0);
  }
  // INIT succeeds although no page was added. The host therefore still asks for the header, fails
  // to open a sheet and ends with DESTROY, as the expected log shows.
  return 1;
}

TEST_F(CommonUiTest, FailuresEndWithoutASheet) {
  g_released = 0;
  // The host overwrites the 5 even when it fails: the caller reads CPSUI_CANCEL.
  DWORD result = 5;
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, RefusingFn, 0, &result), ERR_CPSUI_GETLASTERROR);
  EXPECT_EQ(result, static_cast<DWORD>(CPSUI_CANCEL));
  EXPECT_EQ(g_released, 1) << "the page it added is released";

  g_released = 0;
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, NoPagesFn, 0, &result), ERR_CPSUI_GETLASTERROR);
  EXPECT_EQ(g_log, (std::vector<std::string>{"nopages:INIT", "nopages:HEADER", "nopages:DESTROY"}));
  // This one release comes from the RefusingFn that NoPagesFn tried to add below itself.
  EXPECT_EQ(g_released, 1);
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, nullptr, 0, &result), ERR_CPSUI_GETLASTERROR);
}

// Global because the sheet function is started without a parameter and the hook captures nothing.
DriverPage g_rootPage{"root"};

LONG CALLBACK RootWithRefusedPluginFn(PPROPSHEETUI_INFO info, LPARAM) {
  if (info->Reason != PROPSHEETUI_REASON_INIT) return 1;
  g_rootPage.host = info->hComPropSheet;
  g_rootPage.fn = info->pfnComPropSheet;
  info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE,
                        reinterpret_cast<LPARAM>(MakePage(&g_rootPage)), 0);
  EXPECT_EQ(info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PFNPROPSHEETUIW,
                                  reinterpret_cast<LPARAM>(RefusingFn), 0),
            0);
  EXPECT_EQ(info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_GET_PAGECOUNT, 0, 0), 1);
  return 1;
}

TEST_F(CommonUiTest, RefusedPluginLeavesNothingInTheSheet) {
  g_released = 0;
  plat::ui::OnModal([](plat::ui::Modal& m) {
    // One tab means that the refused plug-in's page never reached the sheet, and the root's page
    // is shown although the plug-in had named its own as the start page.
    EXPECT_EQ(SendMessageW(PropSheet_GetTabControl(m.hwnd), TCM_GETITEMCOUNT, 0, 0), 1);
    EXPECT_EQ(PropSheet_GetCurrentPageHwnd(m.hwnd), g_rootPage.hwnd);
    PropSheet_PressButton(m.hwnd, PSBTN_CANCEL);
  });
  DWORD result = 9;
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, RootWithRefusedPluginFn, 0, &result), CPSUI_CANCEL);
  EXPECT_EQ(result, static_cast<DWORD>(CPSUI_CANCEL));
  EXPECT_EQ(g_released, 1) << "the refused plug-in's page";
}

TEST(CommonUiLibrary, DriversFindTheHostByLibraryAndExportName) {
  HMODULE lib = LoadLibraryW(u"compstui.dll");
  ASSERT_NE(lib, nullptr);
  // The export has to be the very function the program links to, so that drivers loading the
  // library by name share one host with direct callers.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(lib, "CommonPropertySheetUIW")),
            reinterpret_cast<void*>(&CommonPropertySheetUIW));
  FreeLibrary(lib);
}

}  // namespace
