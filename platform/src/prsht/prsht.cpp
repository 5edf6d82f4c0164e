// Property sheets: page handles, the sheet frame (a dialog with a tab control
// and the OK / Cancel / Apply / Help buttons), page activation and the
// apply / cancel protocol, modal and modeless.
#include "plat/prsht.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/text.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "prsht/pages.h"
#include "user/dlgtemplate.h"
#include "user/window.h"

namespace plat::prsht {
namespace {

using plat::user::DlgItem;
using plat::user::DlgTemplate;

// A page description can carry data of its caller after the structure; a
// size beyond this bound is not a page description.
constexpr DWORD kMaxPageSize = 1u << 20;
// A template handed over by pointer has no size (as on Windows); the parser
// still stops at this bound.
constexpr size_t kIndirectBound = 1u << 20;

// An HPROPSHEETPAGE is the address of one of these. Callbacks and the page's dialog procedure get
// the pointer from Psp(), so store must not be resized once the page has been created.
struct PageData {
  std::vector<uint64_t> store;  // the caller's description, copied, 8-byte aligned
  DlgTemplate tmpl;
  int resId = 0;  // template resource number; 0 for a named or in-memory template
  std::u16string title;

  PROPSHEETPAGEW* Psp() { return reinterpret_cast<PROPSHEETPAGEW*>(store.data()); }
};

// Guards the set of live pages, not what they contain.
std::mutex g_pagesMu;
std::set<PageData*> g_pages;

// Looks the address up without following it, so a stale or made-up handle just gives null. The
// lock is gone on return, so the result is good only until someone destroys the page.
PageData* Live(HPROPSHEETPAGE h) {
  std::lock_guard<std::mutex> lock(g_pagesMu);
  auto* d = reinterpret_cast<PageData*>(h);
  return g_pages.count(d) ? d : nullptr;
}

// A text argument that may be a resource string number of `inst`.
std::u16string TextOrResource(HINSTANCE inst, LPCWSTR text) {
  if (!text) return std::u16string();
  if (IS_INTRESOURCE(text)) {
    // A longer resource string is cut to 255 characters plus the terminator. A number without a
    // string gives an empty text.
    WCHAR buf[256];
    int n = LoadStringW(inst, static_cast<UINT>(reinterpret_cast<uintptr_t>(text)), buf, 256);
    return std::u16string(buf, static_cast<size_t>(std::max(n, 0)));
  }
  return std::u16string(WView(text));
}

// Reads the page's template; false (with the error set) when it is missing
// or damaged.
bool LoadTemplate(const PROPSHEETPAGEW* p, PageData* d) {
  // A template in memory is taken as it stands and leaves resId at 0. Otherwise the template is
  // looked up among the module's dialog resources, where its real size bounds the parser.
  if (p->dwFlags & PSP_DLGINDIRECT) {
    if (p->pResource &&
        plat::user::ParseDialogTemplate(reinterpret_cast<const BYTE*>(p->pResource), kIndirectBound, &d->tmpl))
      return true;
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  HRSRC r = p->pszTemplate ? FindResourceW(p->hInstance, p->pszTemplate, RT_DIALOG) : nullptr;
  if (!r) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(p->hInstance, r)));
  if (!bytes || !plat::user::ParseDialogTemplate(bytes, SizeofResource(p->hInstance, r), &d->tmpl)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  // A template found by name keeps 0 here, so such a page cannot be reached by PSM_SETCURSELID.
  if (IS_INTRESOURCE(p->pszTemplate)) d->resId = static_cast<int>(reinterpret_cast<uintptr_t>(p->pszTemplate));
  return true;
}

// Releases a page: its callback learns of it, the parent count drops.
void ReleasePage(PageData* d) {
  PROPSHEETPAGEW* p = d->Psp();
  // The callback gets a pointer into the page's own storage, so it has to run before the delete.
  // By now the handle is no longer in g_pages, and a callback that tries to destroy the page again
  // gets a plain failure.
  if ((p->dwFlags & PSP_USECALLBACK) && p->pfnCallback) p->pfnCallback(nullptr, PSPCB_RELEASE, p);
  if ((p->dwFlags & PSP_USEREFPARENT) && p->pcRefParent) --*p->pcRefParent;
  delete d;
}

// Removing the handle from the set decides who releases the page, so a second call for it returns
// false. The release runs after the lock is dropped because the callback may call page functions
// that take the same mutex, which is not recursive and would deadlock.
bool DestroyPage(HPROPSHEETPAGE h) {
  PageData* d;
  {
    std::lock_guard<std::mutex> lock(g_pagesMu);
    d = reinterpret_cast<PageData*>(h);
    if (!g_pages.erase(d)) return false;
  }
  ReleasePage(d);
  return true;
}

// ------------------------------------------------------------------ the sheet

struct SheetPage {
  HPROPSHEETPAGE h = nullptr;
  // Null until the page is first shown. A page the user never opened gets no PSN_APPLY or
  // PSN_RESET.
  HWND hwnd = nullptr;
  bool changed = false;
};

// Belongs to the sheet window: PropertySheetW allocates it, DWLP_USER carries it, and SheetProc
// deletes it at WM_DESTROY. No pointer to it may be used after the window has been destroyed.
struct Sheet {
  HWND hwnd = nullptr;
  HWND tab = nullptr;
  HINSTANCE inst = nullptr;
  DWORD flags = 0;
  std::vector<SheetPage> pages;
  // Index of the active page in pages, or -1 when there is none. InsertPage and RemovePage shift
  // it so that it keeps naming the same page.
  int cur = -1;
  // The sheet has been ended but its window still exists, so that the result can be read before
  // the window is destroyed.
  bool closed = false;
  // Never set back, so a sheet that was applied and then cancelled still ends with 1.
  bool saved = false;  // a PSN_APPLY round went through
  int restart = 0;     // ID_PSRESTARTWINDOWS / ID_PSREBOOTSYSTEM
};

Sheet* SheetOf(HWND hwnd) { return reinterpret_cast<Sheet*>(GetWindowLongPtrW(hwnd, DWLP_USER)); }

// A dialog procedure's own return value just says that the message was handled. What the sender of
// a PSM_ message or notification gets is the value in DWLP_MSGRESULT.
LRESULT Answer(HWND dlg, LRESULT v) {
  SetWindowLongPtrW(dlg, DWLP_MSGRESULT, v);
  return TRUE;
}

int IndexOfPage(Sheet* s, HPROPSHEETPAGE h) {
  for (size_t i = 0; i < s->pages.size(); ++i)
    if (s->pages[i].h == h) return static_cast<int>(i);
  return -1;
}

int IndexOfWindow(Sheet* s, HWND hwnd) {
  // Pages not yet created have a null window too, so without this check a null argument would
  // match the first of them.
  if (!hwnd) return -1;
  for (size_t i = 0; i < s->pages.size(); ++i)
    if (s->pages[i].hwnd == hwnd) return static_cast<int>(i);
  return -1;
}

bool ValidIndex(Sheet* s, int i) { return i >= 0 && i < static_cast<int>(s->pages.size()); }

HWND PageWindow(Sheet* s, int i) { return ValidIndex(s, i) ? s->pages[static_cast<size_t>(i)].hwnd : nullptr; }

LRESULT NotifyPage(HWND sheet, HWND page, UINT code, LPARAM lParam) {
  // A page without a window answers 0, which the callers read as consent: it may be left, it
  // applied, it does not object to Cancel.
  if (!page || !IsWindow(page)) return 0;
  PSHNOTIFY n{};
  n.hdr.hwndFrom = sheet;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lParam = lParam;
  return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

void UpdateApplyButton(Sheet* s) {
  HWND apply = GetDlgItem(s->hwnd, IDD_PSHEET_APPLYNOW);
  // Sheets made with PSH_NOAPPLYNOW have no such button.
  if (!apply) return;
  bool any = std::any_of(s->pages.begin(), s->pages.end(), [](const SheetPage& p) { return p.changed; });
  EnableWindow(apply, any ? TRUE : FALSE);
}

void UpdateHelpButton(Sheet* s) {
  HWND help = GetDlgItem(s->hwnd, IDD_PSHEET_HELP);
  // The button exists when the sheet or at least one page offers help, but it is enabled only
  // while the active page has PSP_HASHELP.
  if (!help || !ValidIndex(s, s->cur)) return;
  PageData* d = Live(s->pages[static_cast<size_t>(s->cur)].h);
  EnableWindow(help, d && (d->Psp()->dwFlags & PSP_HASHELP) ? TRUE : FALSE);
}

// The page area inside the tab control, in the sheet's client coordinates.
RECT DisplayRect(Sheet* s) {
  RECT r{};
  GetWindowRect(s->tab, &r);
  // The tab control's rectangle comes in screen coordinates and is first brought into those of the
  // sheet, the parent of the pages. TCM_ADJUSTRECT with FALSE then shrinks it from the whole
  // control to the area below the tabs.
  MapWindowPoints(nullptr, s->hwnd, reinterpret_cast<POINT*>(&r), 2);
  SendMessageW(s->tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  return r;
}

// Creates page i's window the first time it is shown: PSPCB_CREATE may
// refuse; the template becomes a child dialog of the sheet; WM_INITDIALOG
// carries the page description.
bool CreatePageWindow(Sheet* s, int i) {
  SheetPage& sp = s->pages[static_cast<size_t>(i)];
  if (sp.hwnd && IsWindow(sp.hwnd)) return true;
  // The handle is kept by value because the page's WM_INITDIALOG can add or remove pages, after
  // which the reference sp and the index i may no longer fit.
  HPROPSHEETPAGE h = sp.h;
  PageData* d = Live(h);
  if (!d) return false;
  PROPSHEETPAGEW* p = d->Psp();
  if ((p->dwFlags & PSP_USECALLBACK) && p->pfnCallback && !p->pfnCallback(nullptr, PSPCB_CREATE, p)) return false;
  // Works on a copy, so the stored template stays as the caller gave it. Frame and popup styles
  // would make the page a window of its own. WS_VISIBLE is removed because ActivatePage shows the
  // page after PSN_SETACTIVE.
  DlgTemplate t = d->tmpl;
  t.style = (t.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_VISIBLE |
                         WS_DISABLED | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) |
            WS_CHILD | DS_CONTROL | DS_3DLOOK;
  // Lets the Tab key move from the sheet's buttons into the controls of the page.
  t.exStyle |= WS_EX_CONTROLPARENT;
  HWND hwnd = plat::user::CreateDialogFromParsed(p->hInstance, t, s->hwnd, p->pfnDlgProc, reinterpret_cast<LPARAM>(p),
                                                 d->resId);
  // The page's initialisation may have changed the sheet (pages removed).
  int at = IndexOfPage(s, h);
  if (!hwnd) return false;
  // The page took itself out of the sheet while it was being initialised. No entry is left to own
  // the new window, so it is destroyed here.
  if (at < 0) {
    DestroyWindow(hwnd);
    return false;
  }
  s->pages[static_cast<size_t>(at)].hwnd = hwnd;
  RECT r = DisplayRect(s);
  // The page is moved into place but keeps the size of its template, since FrameTemplate made the
  // tab control large enough for the largest page.
  SetWindowPos(hwnd, HWND_TOP, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  return true;
}

// Makes page i the active page: created when needed, PSN_SETACTIVE, shown,
// the previous page hidden.
bool ActivatePage(Sheet* s, int i) {
  // Does not ask the page being left: callers that need its consent call CanLeave first.
  if (!ValidIndex(s, i) || !CreatePageWindow(s, i)) return false;
  HWND old = PageWindow(s, s->cur);
  HWND page = PageWindow(s, i);
  // Set before the notification, so that a page asking for the current page from its PSN_SETACTIVE
  // handler finds itself.
  s->cur = i;
  // TCM_SETCURSEL sends no TCN_SELCHANGING or TCN_SELCHANGE, so this does not come back through
  // SheetProc.
  SendMessageW(s->tab, TCM_SETCURSEL, static_cast<WPARAM>(i), 0);
  NotifyPage(s->hwnd, page, PSN_SETACTIVE, 0);
  if (!IsWindow(page) || !IsWindow(s->hwnd)) return false;
  ShowWindow(page, SW_SHOW);
  // The new page is shown before the old one is hidden, so the area is not empty in between. When
  // the active page is activated again, old and page are the same window, which must stay visible.
  if (old && old != page && IsWindow(old)) ShowWindow(old, SW_HIDE);
  UpdateHelpButton(s);
  return true;
}

// Asks the active page whether it may be left (PSN_KILLACTIVE).
bool CanLeave(Sheet* s) {
  HWND page = PageWindow(s, s->cur);
  return !page || NotifyPage(s->hwnd, page, PSN_KILLACTIVE, 0) == 0;
}

bool SetCurSel(Sheet* s, int i) {
  // Checked before CanLeave, so that a bad index does not send the active page a PSN_KILLACTIVE
  // for nothing.
  if (!ValidIndex(s, i)) return false;
  if (!CanLeave(s)) return false;
  // ActivatePage may already have moved cur when it fails. Going back sends the old page
  // PSN_SETACTIVE, which it needs after the PSN_KILLACTIVE from CanLeave.
  int old = s->cur;
  if (ActivatePage(s, i)) return true;
  // The page could not be created: the old page stays.
  if (ValidIndex(s, old)) ActivatePage(s, old);
  return false;
}

// A modeless sheet is just hidden, because its window belongs to the caller, who sees from a null
// PSM_GETCURRENTPAGEHWND that it is time to destroy it. A modal one ends its loop, and
// PropertySheetW works out the result again from the same fields.
void Close(Sheet* s) {
  s->closed = true;
  INT_PTR result = (s->saved ? 1 : 0) | s->restart;
  if (s->flags & PSH_MODELESS)
    ShowWindow(s->hwnd, SW_HIDE);
  else
    EndDialog(s->hwnd, result);
}

// The Apply protocol: the active page must agree to be left, then every
// created page applies in order; PSNRET_INVALID shows the refusing page,
// PSNRET_INVALID_NOCHANGEPAGE keeps the active one. After Apply (not OK)
// the active page is activated again.
bool DoApply(Sheet* s, bool ok) {
  if (s->closed) return false;
  if (!CanLeave(s)) return false;
  // Handles are collected first because a page may add or remove pages while it applies. A page
  // removed meanwhile is no longer found and is skipped, and one added meanwhile is not asked in
  // this round.
  std::vector<HPROPSHEETPAGE> order;
  for (const SheetPage& p : s->pages)
    if (p.hwnd) order.push_back(p.h);
  for (HPROPSHEETPAGE h : order) {
    int i = IndexOfPage(s, h);
    if (i < 0) continue;
    LRESULT r = NotifyPage(s->hwnd, s->pages[static_cast<size_t>(i)].hwnd, PSN_APPLY, ok ? TRUE : FALSE);
    if (!IsWindow(s->hwnd)) return false;
    if (r == PSNRET_INVALID || r == PSNRET_INVALID_NOCHANGEPAGE) {
      // With page 0 active and page 2 refusing, PSNRET_INVALID brings up page 2 and
      // PSNRET_INVALID_NOCHANGEPAGE stays on page 0. Pages 0 and 1 have applied by then and are
      // not undone, but all changed marks stay and saved is not set, so the next attempt asks
      // every created page again.
      int show = r == PSNRET_INVALID ? IndexOfPage(s, h) : s->cur;
      if (!ValidIndex(s, show)) show = s->cur;
      ActivatePage(s, show);
      return false;
    }
  }
  for (SheetPage& p : s->pages) p.changed = false;
  s->saved = true;
  UpdateApplyButton(s);
  // CanLeave has sent the active page PSN_KILLACTIVE although the sheet stays open, so the page
  // needs a PSN_SETACTIVE to be in use again.
  if (!ok) ActivatePage(s, s->cur);
  return true;
}

void DoOk(Sheet* s) {
  if (DoApply(s, true)) Close(s);
}

// Cancel: the active page may refuse (PSN_QUERYCANCEL); otherwise every
// created page is reset and the sheet closes.
void DoCancel(Sheet* s, bool closeBox) {
  // After OK or an earlier Cancel the window may still receive commands, and the pages must not be
  // reset a second time.
  if (s->closed) return;
  HWND page = PageWindow(s, s->cur);
  if (page && NotifyPage(s->hwnd, page, PSN_QUERYCANCEL, 0)) return;
  std::vector<HWND> created;
  for (const SheetPage& p : s->pages)
    if (p.hwnd) created.push_back(p.hwnd);
  // The lParam tells the pages how the sheet was cancelled: TRUE for the close box, FALSE for the
  // Cancel button. The windows were copied beforehand because a handler may change the page list.
  for (HWND w : created) NotifyPage(s->hwnd, w, PSN_RESET, closeBox ? TRUE : FALSE);
  if (IsWindow(s->hwnd)) Close(s);
}

void DoHelp(Sheet* s) {
  HWND page = PageWindow(s, s->cur);
  if (page) NotifyPage(s->hwnd, page, PSN_HELP, 0);
}

void AddTab(Sheet* s, int at, HPROPSHEETPAGE h) {
  std::u16string title = PageTitle(h);
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = title.data();
  SendMessageW(s->tab, TCM_INSERTITEMW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item));
}

// Inserts a page handle at position `at` (the sheet takes it over).
bool InsertPage(Sheet* s, int at, HPROPSHEETPAGE h) {
  // Refuses a dead handle, a page already in the sheet and a page beyond the limit. After a
  // refusal the handle still belongs to the caller.
  if (!Live(h) || IndexOfPage(s, h) >= 0 || s->pages.size() >= MAXPROPPAGES) return false;
  // A position past the end appends: 99 in a sheet of three pages becomes 3.
  at = std::clamp(at, 0, static_cast<int>(s->pages.size()));
  s->pages.insert(s->pages.begin() + at, SheetPage{h, nullptr, false});
  // With page 1 active, inserting at 0 makes it page 2, while inserting at 2 leaves it alone. A
  // cur of -1 is below every position and stays.
  if (s->cur >= at) s->cur++;
  AddTab(s, at, h);
  SendMessageW(s->tab, TCM_SETCURSEL, static_cast<WPARAM>(s->cur), 0);
  return true;
}

// Takes the page out of the list and the tab control before destroying its window, so that
// messages sent during the destruction meet a consistent sheet. The handle goes last because the
// window's procedure may still use the description.
bool RemovePage(Sheet* s, int i) {
  if (!ValidIndex(s, i)) return false;
  SheetPage sp = s->pages[static_cast<size_t>(i)];
  bool wasCurrent = i == s->cur;
  s->pages.erase(s->pages.begin() + i);
  SendMessageW(s->tab, TCM_DELETEITEM, static_cast<WPARAM>(i), 0);
  // With page 2 active, removing page 0 makes it page 1.
  if (s->cur > i) s->cur--;
  if (wasCurrent) s->cur = -1;
  if (sp.hwnd && IsWindow(sp.hwnd)) DestroyWindow(sp.hwnd);
  DestroyPage(sp.h);
  // The page that moved into the gap becomes active, or the new last one: removing active page 2
  // of three gives min(2, 1) = 1. With cur at -1, ActivatePage has no old page to hide.
  if (wasCurrent && !s->pages.empty()) ActivatePage(s, std::min(i, static_cast<int>(s->pages.size()) - 1));
  UpdateApplyButton(s);
  return true;
}

int IndexById(Sheet* s, LPARAM id) {
  for (size_t i = 0; i < s->pages.size(); ++i) {
    PageData* d = Live(s->pages[i].h);
    // Pages with a resId of 0 are passed over, so an id of 0 finds nothing.
    if (d && d->resId && d->resId == static_cast<int>(id)) return static_cast<int>(i);
  }
  return -1;
}

std::u16string SheetCaption(HINSTANCE inst, DWORD style, LPCWSTR text) {
  std::u16string t = TextOrResource(inst, text);
  if (style & PSH_PROPTITLE) t += u" Properties";
  return t;
}

void DestroySheetPages(Sheet* s) {
  // The list is emptied first, so that whatever the dying pages send to the sheet finds no pages.
  // All windows go before any description is freed.
  std::vector<SheetPage> pages;
  pages.swap(s->pages);
  s->cur = -1;
  for (SheetPage& p : pages)
    if (p.hwnd && IsWindow(p.hwnd)) DestroyWindow(p.hwnd);
  for (SheetPage& p : pages) DestroyPage(p.h);
}

INT_PTR CALLBACK SheetProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Links the window to its Sheet. The hwnd and tab members are still null at this point, since
  // PropertySheetW fills them in when the creation returns.
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(dlg, DWLP_USER, lParam);
    return FALSE;
  }
  Sheet* s = SheetOf(dlg);
  // True for messages before WM_INITDIALOG and for those after WM_DESTROY has cleared the pointer.
  if (!s) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      switch (LOWORD(wParam)) {
        case IDOK: DoOk(s); return TRUE;
        case IDCANCEL: DoCancel(s, false); return TRUE;
        case IDD_PSHEET_APPLYNOW: DoApply(s, false); return TRUE;
        case IDD_PSHEET_HELP: DoHelp(s); return TRUE;
      }
      return FALSE;
    case WM_CLOSE: DoCancel(s, true); return TRUE;
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      if (!hdr || hdr->hwndFrom != s->tab) return FALSE;
      // The answer is reversed: TRUE forbids the tab change, so a page that may be left gives
      // FALSE.
      if (hdr->code == TCN_SELCHANGING) return Answer(dlg, CanLeave(s) ? FALSE : TRUE);
      if (hdr->code == TCN_SELCHANGE) {
        int old = s->cur;
        // The tab control has already switched and the old page agreed at TCN_SELCHANGING, so it
        // is not asked again. If the new page cannot be shown, activating the old one also moves
        // the tab back.
        int want = static_cast<int>(SendMessageW(s->tab, TCM_GETCURSEL, 0, 0));
        if (!ActivatePage(s, want) && ValidIndex(s, old)) ActivatePage(s, old);
        return TRUE;
      }
      return FALSE;
    }
    case WM_DESTROY:
      // Runs while the Sheet still exists, because the page windows can send it messages as they
      // go. The pointer is cleared before the delete so that later messages to the frame stop at
      // the null check above.
      DestroySheetPages(s);
      SetWindowLongPtrW(dlg, DWLP_USER, 0);
      delete s;
      return TRUE;

    case PSM_SETCURSEL: {
      // A page handle in lParam wins over the index in wParam. An unknown handle becomes -1 and
      // the message answers FALSE.
      int i = lParam ? IndexOfPage(s, reinterpret_cast<HPROPSHEETPAGE>(lParam)) : static_cast<int>(wParam);
      return Answer(dlg, !s->closed && SetCurSel(s, i));
    }
    case PSM_SETCURSELID: return Answer(dlg, !s->closed && SetCurSel(s, IndexById(s, lParam)));
    case PSM_ADDPAGE:
      return Answer(dlg, InsertPage(s, static_cast<int>(s->pages.size()), reinterpret_cast<HPROPSHEETPAGE>(lParam)));
    case PSM_INSERTPAGE: {
      int at;
      // wParam holds either a position or a page handle. Values that fit in 16 bits are taken as
      // positions, and handles, being addresses, lie above that.
      if (IS_INTRESOURCE(reinterpret_cast<LPCWSTR>(wParam))) {
        at = static_cast<int>(wParam);
      } else {
        // After the given page.
        int after = IndexOfPage(s, reinterpret_cast<HPROPSHEETPAGE>(wParam));
        if (after < 0) return Answer(dlg, FALSE);
        at = after + 1;
      }
      return Answer(dlg, InsertPage(s, at, reinterpret_cast<HPROPSHEETPAGE>(lParam)));
    }
    case PSM_REMOVEPAGE: {
      int i = lParam ? IndexOfPage(s, reinterpret_cast<HPROPSHEETPAGE>(lParam)) : static_cast<int>(wParam);
      RemovePage(s, i);
      return Answer(dlg, 0);
    }
    case PSM_CHANGED:
    case PSM_UNCHANGED: {
      int i = IndexOfWindow(s, reinterpret_cast<HWND>(wParam));
      // A window that is not one of the pages changes nothing.
      if (i >= 0) s->pages[static_cast<size_t>(i)].changed = msg == PSM_CHANGED;
      UpdateApplyButton(s);
      return Answer(dlg, 0);
    }
    case PSM_RESTARTWINDOWS: s->restart |= ID_PSRESTARTWINDOWS; return Answer(dlg, 0);
    case PSM_REBOOTSYSTEM: s->restart |= ID_PSREBOOTSYSTEM; return Answer(dlg, 0);
    case PSM_CANCELTOCLOSE:
      if (HWND c = GetDlgItem(dlg, IDCANCEL)) EnableWindow(c, FALSE);
      if (HWND o = GetDlgItem(dlg, IDOK)) SetWindowTextW(o, u"Close");
      return Answer(dlg, 0);
    case PSM_QUERYSIBLINGS: {
      std::vector<HWND> created;
      for (const SheetPage& p : s->pages)
        if (p.hwnd) created.push_back(p.hwnd);
      for (HWND w : created) {
        if (!IsWindow(w)) continue;
        LRESULT r = SendMessageW(w, PSM_QUERYSIBLINGS, wParam, lParam);
        // The first page with a nonzero answer ends the round, and the pages after it are not
        // asked.
        if (r) return Answer(dlg, r);
      }
      return Answer(dlg, 0);
    }
    case PSM_APPLY: return Answer(dlg, DoApply(s, false));
    case PSM_PRESSBUTTON:
      switch (wParam) {
        case PSBTN_OK: DoOk(s); break;
        case PSBTN_CANCEL: DoCancel(s, false); break;
        case PSBTN_APPLYNOW: DoApply(s, false); break;
        case PSBTN_HELP: DoHelp(s); break;
      }
      return Answer(dlg, 0);
    case PSM_GETTABCONTROL: return Answer(dlg, reinterpret_cast<LRESULT>(s->tab));
    case PSM_GETCURRENTPAGEHWND:
      // Null once the sheet is closed, which is how the message loop of a modeless sheet learns
      // that it can destroy the window.
      return Answer(dlg, s->closed ? 0 : reinterpret_cast<LRESULT>(PageWindow(s, s->cur)));
    case PSM_ISDIALOGMESSAGE: {
      auto* m = reinterpret_cast<MSG*>(lParam);
      return Answer(dlg, m && !s->closed ? IsDialogMessageW(dlg, m) : FALSE);
    }
    case PSM_SETTITLEW:
      SetWindowTextW(dlg, SheetCaption(s->inst, static_cast<DWORD>(wParam), reinterpret_cast<LPCWSTR>(lParam)).c_str());
      return Answer(dlg, 0);
    case PSM_HWNDTOINDEX: return Answer(dlg, IndexOfWindow(s, reinterpret_cast<HWND>(wParam)));
    case PSM_INDEXTOHWND: return Answer(dlg, reinterpret_cast<LRESULT>(PageWindow(s, static_cast<int>(wParam))));
    case PSM_PAGETOINDEX: return Answer(dlg, IndexOfPage(s, reinterpret_cast<HPROPSHEETPAGE>(lParam)));
    case PSM_INDEXTOPAGE: {
      int i = static_cast<int>(wParam);
      return Answer(dlg, ValidIndex(s, i) ? reinterpret_cast<LRESULT>(s->pages[static_cast<size_t>(i)].h) : 0);
    }
    case PSM_IDTOINDEX: return Answer(dlg, IndexById(s, lParam));
    case PSM_INDEXTOID: {
      int i = static_cast<int>(wParam);
      PageData* d = ValidIndex(s, i) ? Live(s->pages[static_cast<size_t>(i)].h) : nullptr;
      return Answer(dlg, d ? d->resId : 0);
    }
    // -1 says that the sheet is still open, so a caller can tell this from a cancelled sheet's 0.
    case PSM_GETRESULT: return Answer(dlg, s->closed ? ((s->saved ? 1 : 0) | s->restart) : -1);
  }
  return FALSE;
}

// The frame: a tab control over the largest page, the buttons below it.
DlgTemplate FrameTemplate(const std::vector<HPROPSHEETPAGE>& pages, DWORD flags, const std::u16string& caption) {
  // The frame fits the largest page but never gets smaller than the usual size. The page sizes are
  // capped at 2000 so that the additions below stay within a short.
  short cx = 212, cy = 188;  // the usual page size, in dialog units
  for (HPROPSHEETPAGE h : pages)
    if (PageData* d = Live(h)) {
      cx = std::max(cx, std::clamp<short>(d->tmpl.cx, 0, 2000));
      cy = std::max(cy, std::clamp<short>(d->tmpl.cy, 0, 2000));
    }
  bool help = (flags & PSH_HASHELP) != 0;
  for (HPROPSHEETPAGE h : pages)
    if (PageData* d = Live(h)) help = help || (d->Psp()->dwFlags & PSP_HASHELP);
  DlgTemplate t;
  t.ex = true;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | DS_CONTEXTHELP | DS_SETFONT;
  t.exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  // A page of 212 by 188 gives a frame of 226 by 234 dialog units. The tab control then ends at
  // 222 across and 210 down, and the buttons start at 214.
  t.cx = static_cast<short>(cx + 14);
  t.cy = static_cast<short>(cy + 46);
  t.title = caption;
  t.hasFont = true;
  t.pointSize = 8;
  t.face = u"MS Shell Dlg";
  auto add = [&t](DWORD id, const char16_t* cls, const char16_t* text, DWORD style, short x, short y, short w,
                  short h) {
    DlgItem it;
    it.id = id;
    it.cls.text = cls;
    it.title.text = text;
    it.style = style | WS_CHILD | WS_VISIBLE;
    it.x = x;
    it.y = y;
    it.cx = w;
    it.cy = h;
    t.items.push_back(std::move(it));
  };
  add(IDD_PSHEET_TABS, WC_TABCONTROLW, u"", WS_TABSTOP | WS_CLIPSIBLINGS, 4, 4, static_cast<short>(cx + 6),
      static_cast<short>(cy + 18));
  std::vector<std::pair<DWORD, const char16_t*>> buttons{{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
  if (!(flags & PSH_NOAPPLYNOW)) buttons.push_back({IDD_PSHEET_APPLYNOW, u"&Apply"});
  if (help) buttons.push_back({IDD_PSHEET_HELP, u"Help"});
  // Each button takes 50 units and a gap of 4, and the row is pushed to the right. Three buttons
  // in a frame 226 wide start at 226 - 4 - 162 = 60, and the last one ends at 218.
  short x = static_cast<short>(t.cx - 4 - 54 * static_cast<short>(buttons.size()));
  for (auto& [id, text] : buttons) {
    DWORD style = WS_TABSTOP | (id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    // Apply starts disabled and is enabled when a page sends PSM_CHANGED.
    if (id == IDD_PSHEET_APPLYNOW) style |= WS_DISABLED;
    add(id, u"Button", text, style, x, static_cast<short>(cy + 26), 50, 14);
    x = static_cast<short>(x + 54);
  }
  return t;
}

}  // namespace

bool IsLivePage(HPROPSHEETPAGE page) { return Live(page) != nullptr; }

std::u16string PageTitle(HPROPSHEETPAGE page) {
  PageData* d = Live(page);
  return d ? d->title : std::u16string();
}

}  // namespace plat::prsht

using namespace plat;
using namespace plat::prsht;

extern "C" {

HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW page) {
  // The copy below reads dwSize bytes from the caller, so the size is checked before anything else
  // is believed.
  if (!page || page->dwSize < PROPSHEETPAGEW_V1_SIZE || page->dwSize > kMaxPageSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto d = std::make_unique<PageData>();
  // The copy has room for the full structure even when the caller uses a shorter layout, with
  // zeros in the rest, and also for data the caller appended. Rounding up to 8-byte units turns
  // 100 bytes into 13 units, or 104 bytes.
  size_t size = std::max<size_t>(page->dwSize, sizeof(PROPSHEETPAGEW));
  d->store.assign((size + 7) / 8, 0);
  std::memcpy(d->store.data(), page, page->dwSize);
  PROPSHEETPAGEW* p = d->Psp();
  // Members beyond the caller's layout are absent, not the caller's data.
  if (page->dwSize < PROPSHEETPAGEW_V2_SIZE) p->pszHeaderTitle = p->pszHeaderSubTitle = nullptr;
  if (page->dwSize < PROPSHEETPAGEW_V3_SIZE) p->hActCtx = nullptr;
  if (page->dwSize < PROPSHEETPAGEW_V4_SIZE) p->hbmHeader = nullptr;
  // A failure here frees the copy without any callback and before the parent count is raised, so
  // there is nothing to take back.
  if (!LoadTemplate(p, d.get())) return nullptr;
  d->title = (p->dwFlags & PSP_USETITLE) ? TextOrResource(p->hInstance, p->pszTitle) : d->tmpl.title;
  if ((p->dwFlags & PSP_USEREFPARENT) && p->pcRefParent) ++*p->pcRefParent;
  PageData* raw = d.release();
  {
    std::lock_guard<std::mutex> lock(g_pagesMu);
    g_pages.insert(raw);
  }
  // Called outside the lock and with the handle registered, so the callback is free to use other
  // page functions.
  if ((p->dwFlags & PSP_USECALLBACK) && p->pfnCallback) p->pfnCallback(nullptr, PSPCB_ADDREF, p);
  return reinterpret_cast<HPROPSHEETPAGE>(raw);
}

BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE page) {
  if (!DestroyPage(page)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// Once the frame exists, the sheet owns the pages and destroys them with its window, also when
// showing it fails. The argument checks at the top return before that and leave the caller's
// handles alone.
INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW header) {
  if (!header || header->dwSize < PROPSHEETHEADERW_V1_SIZE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (header->hwndParent && !IsWindow(header->hwndParent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  UINT count = std::min<UINT>(header->nPages, MAXPROPPAGES);
  std::vector<HPROPSHEETPAGE> pages;
  if (header->dwFlags & PSH_PROPSHEETPAGE) {
    // The descriptions follow each other, each as long as its own dwSize.
    const BYTE* at = reinterpret_cast<const BYTE*>(header->ppsp);
    for (UINT i = 0; at && i < count; ++i) {
      auto* p = reinterpret_cast<LPCPROPSHEETPAGEW>(at);
      // Without a believable size the start of the next description is unknown, so the walk ends
      // and the pages read so far are used. A page that merely fails to be created is left out and
      // the walk goes on.
      if (p->dwSize < PROPSHEETPAGEW_V1_SIZE) break;
      if (HPROPSHEETPAGE h = CreatePropertySheetPageW(p)) pages.push_back(h);
      at += p->dwSize;
    }
  } else if (header->phpage) {
    // Dead handles are dropped, and a handle listed twice is taken once, since the sheet finds and
    // destroys its pages by handle.
    for (UINT i = 0; i < count; ++i)
      if (IsLivePage(header->phpage[i]) &&
          std::find(pages.begin(), pages.end(), header->phpage[i]) == pages.end())
        pages.push_back(header->phpage[i]);
  }
  if (pages.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  int start = 0;
  // Of several pages with the wanted title the last is taken. Without a match, or with a number
  // past the end, the sheet starts at page 0.
  if (header->dwFlags & PSH_USEPSTARTPAGE) {
    std::u16string want = TextOrResource(header->hInstance, header->pStartPage);
    for (size_t i = 0; i < pages.size(); ++i)
      if (PageTitle(pages[i]) == want) start = static_cast<int>(i);
  } else if (header->nStartPage < pages.size()) {
    start = static_cast<int>(header->nStartPage);
  }

  auto* s = new Sheet;
  s->inst = header->hInstance;
  s->flags = header->dwFlags;
  // A child window as parent is replaced by its top-level window, which can own the sheet.
  HWND owner = header->hwndParent ? GetAncestor(header->hwndParent, GA_ROOT) : nullptr;
  std::u16string caption = SheetCaption(header->hInstance, header->dwFlags, header->pszCaption);
  DlgTemplate frame = FrameTemplate(pages, header->dwFlags, caption);
  HWND sheet = plat::user::CreateDialogFromParsed(header->hInstance, frame, owner, SheetProc,
                                                  reinterpret_cast<LPARAM>(s), 0);
  if (!sheet) {
    delete s;
    // The pages have not been handed to the sheet yet, so no window destroys them.
    for (HPROPSHEETPAGE h : pages) DestroyPage(h);
    return -1;
  }
  s->hwnd = sheet;
  s->tab = GetDlgItem(sheet, IDD_PSHEET_TABS);
  for (HPROPSHEETPAGE h : pages) {
    s->pages.push_back(SheetPage{h, nullptr, false});
    AddTab(s, static_cast<int>(s->pages.size()) - 1, h);
  }
  // The start page, or the first page after it that can be created.
  bool shown = false;
  // The search wraps around: starting at 1 with three pages it tries 1, 2 and then 0.
  for (size_t k = 0; k < s->pages.size() && !shown; ++k)
    shown = ActivatePage(s, static_cast<int>((start + k) % s->pages.size()));
  if (!shown || !IsWindow(sheet)) {
    // WM_DESTROY frees the Sheet and its pages, so nothing more is released here.
    if (IsWindow(sheet)) DestroyWindow(sheet);
    return -1;
  }
  if ((header->dwFlags & PSH_USECALLBACK) && header->pfnCallback) header->pfnCallback(sheet, PSCB_INITIALIZED, 0);
  if (header->dwFlags & PSH_MODELESS) {
    // The callback may have destroyed the sheet, so the window is checked again.
    if (IsWindow(sheet)) ShowWindow(sheet, SW_SHOW);
    return reinterpret_cast<INT_PTR>(sheet);
  }
  plat::user::RunModalLoop(sheet, owner, plat::ui::ModalKind::PropertySheet, 0);
  INT_PTR result = -1;
  // A page may have destroyed the sheet during the loop and the Sheet with it, so s is no longer
  // used and the window is asked again. If the window is gone the result stays -1.
  if (Sheet* live = IsWindow(sheet) ? SheetOf(sheet) : nullptr) {
    if (!live->closed) {
      // The loop was given up without a close: the pages are reset as at Cancel.
      for (const SheetPage& p : live->pages)
        if (p.hwnd) NotifyPage(sheet, p.hwnd, PSN_RESET, FALSE);
    }
    // Read before DestroyWindow, which deletes the Sheet. A sheet that was applied and whose loop
    // was then given up still returns 1.
    result = (live->saved ? 1 : 0) | live->restart;
    DestroyWindow(sheet);
  }
  return result;
}

}  // extern "C"
