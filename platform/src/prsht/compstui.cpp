// The common property-sheet UI host: a tree of sheet functions, groups and
// pages per call of CommonPropertySheetUIW, shown as one property sheet.
#include "plat/compstui.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/text.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "prsht/pages.h"

namespace plat::cpsui {
namespace {

struct Session;

// A page of option items: the caller's description and array, kept as given.
struct ItemsPage {
  // Only the structure is copied. pOptItem still points into the caller's array, which must
  // outlive the page and receives new selections directly.
  COMPROPSHEETUI cps{};
  // Kept as a handle so that Find can tell whether the node still exists after a callback has run.
  HANDLE node = nullptr;  // the page's handle in the tree
  HWND hwnd = nullptr;
  int cur = 0;  // the item that has the focus
};

// Pfn and Group nodes can have children, Page nodes are leaves. Only Pfn nodes are called with
// reasons.
enum class Kind { Pfn, Group, Page };

// Each node owns its children through unique_ptr, so its address stays the same when siblings are
// moved or erased. g_handles and Session::start rely on that.
struct Node {
  Kind kind = Kind::Group;
  HANDLE handle = nullptr;
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;
  // Sheet functions.
  PFNPROPSHEETUI pfn = nullptr;
  // The same structure is passed on every call to this function. Its Result field carries the
  // answer upwards, and the root's Result becomes the result of the whole call.
  PROPSHEETUI_INFO info{};
  // True from a successful INIT until DESTROY; outside that span the function gets neither
  // SET_RESULT nor DESTROY.
  bool initialised = false;
  // Pages.
  HPROPSHEETPAGE page = nullptr;
  // The page's dialog holds a raw pointer to this object, so the node must outlive the dialog
  // window.
  std::unique_ptr<ItemsPage> items;
};

// Lives on the stack of CommonPropertySheetUIW while g_handles points to it, so all its handles
// must be forgotten before that function returns.
struct Session {
  std::unique_ptr<Node> root;
  // May be any kind of node; the first page at or below it is the one shown first. It must be
  // cleared before a subtree that contains it is freed.
  Node* start = nullptr;
  HWND sheet = nullptr;
  bool shown = false;  // the pages belong to the sheet from now on
};

// Handles of all live sessions; each names one node.
std::mutex g_mu;
std::map<HANDLE, std::pair<Session*, Node*>> g_handles;
uintptr_t g_next = 0x7C500000;

LONG_PTR CALLBACK ComPropSheet(HANDLE h, UINT func, LPARAM lParam1, LPARAM lParam2);

// Registers the node and appends it as the last child, or makes it the root when there is no
// parent. Handles count up in steps of 4 and are not given out again, so the handle of a deleted
// node fails in Find instead of naming another one.
Node* NewNode(Session* s, Node* parent, Kind kind) {
  auto n = std::make_unique<Node>();
  n->kind = kind;
  n->parent = parent;
  std::lock_guard<std::mutex> lock(g_mu);
  g_next += 4;
  n->handle = reinterpret_cast<HANDLE>(g_next);
  g_handles[n->handle] = {s, n.get()};
  Node* raw = n.get();
  if (parent) parent->children.push_back(std::move(n));
  else s->root = std::move(n);
  return raw;
}

// The lock covers only the lookup. The pointers stay good until the tree changes, so callers look
// a handle up again after running a callback. On failure the outputs are left untouched.
bool Find(HANDLE h, Session** s, Node** n) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = g_handles.find(h);
  if (it == g_handles.end()) return false;
  *s = it->second.first;
  *n = it->second.second;
  return true;
}

void Forget(Node* n) {
  // The children go first, before the lock is taken, because std::mutex must not be locked twice
  // by one thread. The nodes themselves are not freed here.
  for (auto& c : n->children) Forget(c.get());
  std::lock_guard<std::mutex> lock(g_mu);
  g_handles.erase(n->handle);
}

// A node counts as being under itself, which the checks on the start page rely on.
bool IsUnder(const Node* n, const Node* ancestor) {
  for (; n; n = n->parent)
    if (n == ancestor) return true;
  return false;
}

// Parents come before children and siblings keep their order, so the result is also the order of
// the pages in the sheet.
void PagesUnder(Node* n, std::vector<Node*>* out) {
  if (n->kind == Kind::Page) out->push_back(n);
  for (auto& c : n->children) PagesUnder(c.get(), out);
}

std::vector<Node*> AllPages(Session* s) {
  std::vector<Node*> v;
  if (s->root) PagesUnder(s->root.get(), &v);
  return v;
}

// The function may call back into ComPropSheet, which takes g_mu, so no caller may hold that lock
// here.
LONG CallPfn(Node* n, WORD reason, LPARAM lParam) {
  n->info.Reason = reason;
  return n->pfn(&n->info, lParam);
}

// DESTROY to every initialised sheet function below and at n, innermost first.
void DestroyPfns(Node* n, LPARAM lParam) {
  for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) DestroyPfns(it->get(), lParam);
  if (n->kind == Kind::Pfn && n->initialised) {
    // Cleared before the call, so that a later pass over the tree, or one started from within the
    // callback, does not send DESTROY twice.
    n->initialised = false;
    CallPfn(n, PROPSHEETUI_REASON_DESTROY, lParam);
  }
}

// Releases the page handles that no sheet took over.
void ReleasePages(Session* s, Node* n) {
  for (auto& c : n->children) ReleasePages(s, c.get());
  if (n->kind == Kind::Page && n->page && !s->shown) DestroyPropertySheetPage(n->page);
  // Cleared whether or not the page was destroyed here, so a second pass finds nothing to release.
  n->page = nullptr;
}

// Places node n (already in the tree) into a running sheet at its position.
void ShowInSheet(Session* s, Node* n) {
  // Before the sheet runs there is nothing to do: the nodes are collected from the tree when it
  // opens.
  if (!s->shown || !s->sheet || !IsWindow(s->sheet)) return;
  std::vector<Node*> pages;
  PagesUnder(n, &pages);
  for (Node* p : pages) {
    // The index is the page's place in the whole tree. With A and C shown and a group of B1 and B2
    // added between them, B1 is inserted at 1 and B2 at 2; going in tree order keeps each index
    // within the sheet.
    std::vector<Node*> all = AllPages(s);
    int at = static_cast<int>(std::find(all.begin(), all.end(), p) - all.begin());
    PropSheet_InsertPage(s->sheet, at, p->page);
  }
}

INT_PTR CALLBACK ItemsPageProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);

// A child dialog without controls: the items stay in the caller's array.
alignas(4) const WORD kItemsTemplate[] = {
    DS_CONTROL, static_cast<WORD>(WS_CHILD >> 16),  // style
    0, 0,                                           // extended style
    0,                                              // no controls
    0, 0, 212, 188,                                 // position and size
    0, 0, 0};                                       // no menu, class or title

std::u16string TextOf(HINSTANCE inst, LPCWSTR text) {
  if (!text) return std::u16string();
  if (IS_INTRESOURCE(text)) {
    // A pointer that is really a resource number is loaded from the module. A missing string gives
    // an empty text, and one that does not fit the buffer is cut to 255 characters.
    UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(text));
    if (id == IDS_CPSUI_DEVICE_SETTINGS) return u"Device Settings";
    WCHAR buf[256];
    int n = LoadStringW(inst, id, buf, 256);
    return std::u16string(buf, static_cast<size_t>(std::max(n, 0)));
  }
  return std::u16string(WView(text));
}

HPROPSHEETPAGE MakeItemsPage(const COMPROPSHEETUI* cps, std::unique_ptr<ItemsPage>* out) {
  if (!cps || cps->cbSize < sizeof(COMPROPSHEETUI) || (cps->cOptItem && !cps->pOptItem)) return nullptr;
  // The array is walked in steps of sizeof(OPTITEM), so an item that states another size would put
  // the following ones at wrong addresses.
  for (WORD i = 0; i < cps->cOptItem; ++i)
    if (cps->pOptItem[i].cbSize != sizeof(OPTITEM)) return nullptr;
  auto items = std::make_unique<ItemsPage>();
  items->cps = *cps;
  std::u16string title = TextOf(cps->hInstCaller, cps->pOptItemName ? cps->pOptItemName : cps->pCallerName);
  PROPSHEETPAGEW p{};
  p.dwSize = sizeof(p);
  p.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
  p.pResource = reinterpret_cast<LPCDLGTEMPLATE>(kItemsTemplate);
  p.pszTitle = title.c_str();
  p.pfnDlgProc = ItemsPageProc;
  // The dialog finds its items through this pointer. Handing the unique_ptr to the caller later
  // does not move the object, so the address stays valid; on failure the object is freed here.
  p.lParam = reinterpret_cast<LPARAM>(items.get());
  HPROPSHEETPAGE h = CreatePropertySheetPageW(&p);
  if (h) *out = std::move(items);
  return h;
}

Node* AddPage(Session* s, Node* parent, HPROPSHEETPAGE page, std::unique_ptr<ItemsPage> items) {
  Node* n = NewNode(s, parent, Kind::Page);
  n->page = page;
  n->items = std::move(items);
  if (n->items) n->items->node = n->handle;
  return n;
}

// Starts a sheet function below `parent`: INIT decides whether it stays.
Node* AddPfn(Session* s, Node* parent, PFNPROPSHEETUI pfn, LPARAM lParamInit) {
  if (!pfn) return nullptr;
  // The node enters the tree before INIT, because the function uses its own handle during INIT to
  // add pages and further functions.
  Node* n = NewNode(s, parent, Kind::Pfn);
  n->pfn = pfn;
  n->info.cbSize = sizeof(PROPSHEETUI_INFO);
  n->info.Version = PROPSHEETUI_INFO_VERSION;
  n->info.Flags = PSUIINFO_UNICODE;
  n->info.hComPropSheet = n->handle;
  n->info.pfnComPropSheet = ComPropSheet;
  n->info.lParamInit = lParamInit;
  // INIT can also have this very node deleted through the handle of an ancestor, so the handle is
  // kept and the pointer is not used until Find confirms it.
  HANDLE h = n->handle;
  LONG r = CallPfn(n, PROPSHEETUI_REASON_INIT, lParamInit);
  // INIT may have added pages and further functions; re-find the node.
  Session* s2;
  if (!Find(h, &s2, &n)) return nullptr;
  if (r > 0) {
    n->initialised = true;
    return n;
  }
  // Refused: what it added goes with it.
  if (s->start && IsUnder(s->start, n)) s->start = nullptr;
  // n itself was not marked initialised, so only the functions it added get DESTROY. They run
  // while their handles still work; after that the pages are released, the handles forgotten and
  // the memory freed.
  DestroyPfns(n, 0);
  ReleasePages(s, n);
  Forget(n);
  // A refused root has no parent to erase it from; it stays in s->root and is freed with the
  // session.
  if (n->parent) {
    auto& kids = n->parent->children;
    kids.erase(std::remove_if(kids.begin(), kids.end(), [n](const auto& c) { return c.get() == n; }), kids.end());
  }
  return nullptr;
}

// n must have a parent, which the caller checks, and is freed on return together with all that is
// below it.
void RemoveNode(Session* s, Node* n) {
  DestroyPfns(n, 0);
  if (s->shown && s->sheet && IsWindow(s->sheet)) {
    std::vector<Node*> pages;
    PagesUnder(n, &pages);
    for (Node* p : pages) {
      PropSheet_RemovePage(s->sheet, 0, p->page);
      // The sheet destroys a page that it removes, so the handle must not be used again.
      p->page = nullptr;
    }
  }
  ReleasePages(s, n);
  Forget(n);
  auto& kids = n->parent->children;
  kids.erase(std::remove_if(kids.begin(), kids.end(), [n](const auto& c) { return c.get() == n; }), kids.end());
}

// SET_RESULT on each sheet function above `n`, innermost first.
LONG_PTR SetResult(Node* n, LRESULT result) {
  LONG_PTR calls = 0;
  HANDLE from = n->handle;
  // Starts above n, so a function that reports a result is not called with its own. Groups are
  // passed over without changing the value or the sender.
  for (Node* p = n->parent; p; p = p->parent) {
    if (p->kind != Kind::Pfn || !p->initialised) continue;
    SETRESULT_INFO sr{};
    sr.cbSize = sizeof(sr);
    sr.hSetResult = from;
    sr.Result = result;
    CallPfn(p, PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&sr));
    ++calls;
    // Each function can change the answer: if a page reports 1 and its function sets info.Result
    // to 5, the next function up receives 5, with the lower function as the sender.
    result = static_cast<LRESULT>(p->info.Result);
    from = p->handle;
  }
  return calls;
}

// Type decides how dwData1 is read. The new node is the last child of parent, and null means that
// nothing was added.
Node* Insert(Session* s, Node* parent, const INSERTPSUIPAGE_INFO* ii) {
  switch (ii->Type) {
    case PSUIPAGE_GROUP_PARENT: return NewNode(s, parent, Kind::Group);
    case PSUIPAGE_PCOMPROPSHEETUI: {
      std::unique_ptr<ItemsPage> items;
      HPROPSHEETPAGE h = MakeItemsPage(reinterpret_cast<const COMPROPSHEETUI*>(ii->dwData1), &items);
      return h ? AddPage(s, parent, h, std::move(items)) : nullptr;
    }
    case PSUIPAGE_PROPSHEETPAGE: {
      HPROPSHEETPAGE h = CreatePropertySheetPageW(reinterpret_cast<LPCPROPSHEETPAGEW>(ii->dwData1));
      return h ? AddPage(s, parent, h, nullptr) : nullptr;
    }
    case PSUIPAGE_HPROPSHEETPAGE: {
      auto h = reinterpret_cast<HPROPSHEETPAGE>(ii->dwData1);
      // A page may appear only once in a session, since each node releases its own handle and a
      // page listed twice would be destroyed twice. Once accepted, the page belongs to the tree.
      for (Node* p : AllPages(s))
        if (p->page == h) return nullptr;
      return plat::prsht::IsLivePage(h) ? AddPage(s, parent, h, nullptr) : nullptr;
    }
    case PSUIPAGE_PFNPROPSHEETUI:
      return AddPfn(s, parent, reinterpret_cast<PFNPROPSHEETUI>(ii->dwData1), static_cast<LPARAM>(ii->dwData2));
  }
  return nullptr;
}

// Sheet functions reach the tree through this entry, with h naming the node they act on. A result
// of 0 means failure or an unknown handle, except that CPSFUNC_SET_RESULT answers a bad target
// with -1 and otherwise returns the number of functions called.
LONG_PTR CALLBACK ComPropSheet(HANDLE h, UINT func, LPARAM lParam1, LPARAM lParam2) {
  Session* s;
  Node* n;
  if (!Find(h, &s, &n)) return 0;
  bool container = n->kind != Kind::Page;
  switch (func) {
    case CPSFUNC_ADD_HPROPSHEETPAGE:
    case CPSFUNC_ADD_PROPSHEETPAGEW:
    case CPSFUNC_ADD_PCOMPROPSHEETUIW:
    case CPSFUNC_ADD_PFNPROPSHEETUIW: {
      if (!container) return 0;
      // The ADD functions are turned into the same request that INSERT_PSUIPAGE takes. They add at
      // the end, where Insert already puts the node, so no move is needed.
      INSERTPSUIPAGE_INFO ii{};
      ii.cbSize = sizeof(ii);
      ii.Type = func == CPSFUNC_ADD_HPROPSHEETPAGE   ? PSUIPAGE_HPROPSHEETPAGE
                : func == CPSFUNC_ADD_PROPSHEETPAGEW ? PSUIPAGE_PROPSHEETPAGE
                : func == CPSFUNC_ADD_PCOMPROPSHEETUIW ? PSUIPAGE_PCOMPROPSHEETUI
                                                       : PSUIPAGE_PFNPROPSHEETUI;
      ii.dwData1 = static_cast<ULONG_PTR>(lParam1);
      ii.dwData2 = static_cast<ULONG_PTR>(lParam2);
      Node* added = Insert(s, n, &ii);
      if (!added) return 0;
      ShowInSheet(s, added);
      return reinterpret_cast<LONG_PTR>(added->handle);
    }
    case CPSFUNC_INSERT_PSUIPAGEW: {
      auto* ii = reinterpret_cast<const INSERTPSUIPAGE_INFO*>(lParam2);
      if (!container || !ii || ii->cbSize < sizeof(INSERTPSUIPAGE_INFO)) return 0;
      // Where the new node goes among n's children.
      size_t pos = n->children.size();
      switch (ii->Mode) {
        case INSPSUIPAGE_MODE_FIRST_CHILD: pos = 0; break;
        case INSPSUIPAGE_MODE_LAST_CHILD: break;
        case INSPSUIPAGE_MODE_INDEX:
          // An index past the end means the end: 9 among three children becomes 3. A negative
          // number turns into a huge unsigned one and ends up there too.
          pos = std::min(static_cast<size_t>(static_cast<ULONG_PTR>(lParam1)), n->children.size());
          break;
        case INSPSUIPAGE_MODE_BEFORE:
        case INSPSUIPAGE_MODE_AFTER: {
          Session* rs;
          Node* ref;
          // The reference must be a direct child of n, which also ensures that it belongs to the
          // same session.
          if (!Find(reinterpret_cast<HANDLE>(lParam1), &rs, &ref) || ref->parent != n) return 0;
          pos = static_cast<size_t>(std::find_if(n->children.begin(), n->children.end(),
                                                 [ref](const auto& c) { return c.get() == ref; }) -
                                    n->children.begin());
          if (ii->Mode == INSPSUIPAGE_MODE_AFTER) ++pos;
          break;
        }
        default: return 0;
      }
      Node* added = Insert(s, n, ii);
      if (!added) return 0;
      // Insert appends; move it to its place.
      auto& kids = n->children;
      // With children A, B, C and a node N inserted before B, pos is 1: the list is A, B, C, N
      // after Insert and A, N, B, C after the move. Taking the pointer out first keeps erase from
      // freeing the node. pos is limited again because an INIT callback may have removed siblings.
      auto it = std::find_if(kids.begin(), kids.end(), [added](const auto& c) { return c.get() == added; });
      std::unique_ptr<Node> own = std::move(*it);
      kids.erase(it);
      kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(std::min(pos, kids.size())), std::move(own));
      // Must follow the move, because the page index in the sheet is worked out from the node's
      // place in the tree.
      ShowInSheet(s, added);
      return reinterpret_cast<LONG_PTR>(added->handle);
    }
    case CPSFUNC_DELETE_HCOMPROPSHEET: {
      Session* ds;
      Node* del;
      // Only nodes strictly below n in the same session can be deleted, so a function cannot
      // remove itself or the root by its own handle.
      if (!Find(reinterpret_cast<HANDLE>(lParam1), &ds, &del) || ds != s || del == n || !del->parent ||
          !IsUnder(del, n))
        return 0;
      if (s->start && IsUnder(s->start, del)) s->start = nullptr;
      RemoveNode(s, del);
      return 1;
    }
    case CPSFUNC_SET_HSTARTPAGE: {
      Session* ss;
      Node* target;
      if (!Find(reinterpret_cast<HANDLE>(lParam1), &ss, &target) || ss != s) return 0;
      // The target may be anywhere in the session, not just below n. Before the sheet opens it is
      // only remembered; a running sheet switches to the target's first page at once.
      s->start = target;
      if (s->shown && s->sheet && IsWindow(s->sheet)) {
        std::vector<Node*> pages;
        PagesUnder(target, &pages);
        if (!pages.empty()) return PropSheet_SetCurSel(s->sheet, pages.front()->page, 0);
      }
      return 1;
    }
    case CPSFUNC_GET_PAGECOUNT: {
      std::vector<Node*> pages;
      PagesUnder(n, &pages);
      return static_cast<LONG_PTR>(pages.size());
    }
    case CPSFUNC_SET_RESULT: {
      Node* target = n;
      if (lParam1) {
        Session* ts;
        if (!Find(reinterpret_cast<HANDLE>(lParam1), &ts, &target) || ts != s) return -1;
      }
      return SetResult(target, static_cast<LRESULT>(lParam2));
    }
  }
  return 0;
}

// ------------------------------------------------------------ option items

ItemsPage* ItemsOf(HWND page) {
  // DWLP_USER holds an ItemsPage only in dialogs run by ItemsPageProc, so the procedure is
  // compared before the value is cast. The result is null until WM_INITDIALOG has stored the
  // pointer.
  if (!IsWindow(page) || GetWindowLongPtrW(page, DWLP_DLGPROC) != reinterpret_cast<LONG_PTR>(&ItemsPageProc))
    return nullptr;
  return reinterpret_cast<ItemsPage*>(GetWindowLongPtrW(page, DWLP_USER));
}

LONG Callback(ItemsPage* ip, WORD reason, int item, LONG oldSel) {
  if (!ip->cps.pfnCallBack) return CPSUICB_ACTION_NONE;
  CPSUICBPARAM p{};
  p.cbSize = sizeof(p);
  p.Reason = reason;
  p.hDlg = ip->hwnd;
  p.pOptItem = ip->cps.pOptItem;
  p.cOptItem = ip->cps.cOptItem;
  // An index outside the array gives a null current item, as happens on a page without items,
  // where cur is still 0.
  p.pCurItem = item >= 0 && item < ip->cps.cOptItem ? &ip->cps.pOptItem[item] : nullptr;
  p.OldSel = oldSel;
  p.UserData = ip->cps.UserData;
  return ip->cps.pfnCallBack(&p);
}

INT_PTR CALLBACK ItemsPageProc(HWND dlg, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    // For a property page, lParam of WM_INITDIALOG points to the page's PROPSHEETPAGEW, whose own
    // lParam was set in MakeItemsPage.
    auto* ip = reinterpret_cast<ItemsPage*>(reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam);
    ip->hwnd = dlg;
    SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(ip));
    return FALSE;
  }
  auto* ip = reinterpret_cast<ItemsPage*>(GetWindowLongPtrW(dlg, DWLP_USER));
  if (!ip || msg != WM_NOTIFY) return FALSE;
  LRESULT answer = 0;
  switch (reinterpret_cast<NMHDR*>(lParam)->code) {
    case PSN_SETACTIVE: Callback(ip, CPSUICB_REASON_SETACTIVE, ip->cur, 0); break;
    case PSN_KILLACTIVE: Callback(ip, CPSUICB_REASON_KILLACTIVE, ip->cur, 0); break;
    case PSN_APPLY: {
      // Copied first, because the callback may delete this page and ip with it. In that case Find
      // fails and no result is sent.
      HANDLE node = ip->node;
      if (Callback(ip, CPSUICB_REASON_APPLYNOW, ip->cur, 0) == CPSUICB_ACTION_NO_APPLY_EXIT) {
        // The sheet stays open on the current page, and the functions above are not told of an OK.
        answer = PSNRET_INVALID_NOCHANGEPAGE;
        break;
      }
      Session* s;
      Node* n;
      if (Find(node, &s, &n)) SetResult(n, CPSUI_OK);
      break;
    }
    default: return FALSE;
  }
  // A dialog procedure returns only whether it handled the message; the sheet reads the actual
  // answer from DWLP_MSGRESULT.
  SetWindowLongPtrW(dlg, DWLP_MSGRESULT, answer);
  return TRUE;
}

// A list with Count 3 accepts 0 to 2, a two-state item 0 or 1. Items without a type, and types not
// listed here, accept any value.
bool SelectionInRange(const OPTITEM& it, LONG sel) {
  const OPTTYPE* t = it.pOptType;
  if (!t) return true;
  switch (t->Type) {
    case TVOT_2STATES:
    case TVOT_CHKBOX: return sel == 0 || sel == 1;
    case TVOT_3STATES:
    case TVOT_LISTBOX:
    case TVOT_COMBOBOX:
    case TVOT_NSTATES_EX: return sel >= 0 && sel < t->Count;
  }
  return true;
}

}  // namespace
}  // namespace plat::cpsui

using namespace plat::cpsui;

namespace plat::ui {

// Acts like a user's choice on the page. Hidden or disabled items and values out of range are
// refused before anything changes; for a push button sel is ignored and Sel keeps its value.
bool SelectOptItem(HWND page, int index, LONG sel) {
  ItemsPage* ip = ItemsOf(page);
  if (!ip || index < 0 || index >= ip->cps.cOptItem) return false;
  OPTITEM& it = ip->cps.pOptItem[index];
  if (it.Flags & (OPTIF_HIDE | OPTIF_DISABLED)) return false;
  bool push = it.pOptType && it.pOptType->Type == TVOT_PUSHBUTTON;
  if (!push && !SelectionInRange(it, sel)) return false;
  ip->cur = index;
  if (push) {
    if (it.Flags & OPTIF_CALLBACK) Callback(ip, CPSUICB_REASON_PUSHBUTTON, index, it.Sel);
  } else {
    LONG old = it.Sel;
    // Stored before the callback, which therefore finds the new value in the item and the old one
    // in OldSel.
    it.Sel = sel;
    if (it.Flags & OPTIF_CALLBACK) Callback(ip, CPSUICB_REASON_SEL_CHANGED, index, old);
  }
  // The callback may have closed the page, so the window is checked again and ip and it are no
  // longer used.
  if (IsWindow(page)) PropSheet_Changed(GetParent(page), page);
  return true;
}

// Unlike a selection, the focus may go to a disabled item, and moving it does not mark the sheet
// as changed. The item becomes the current one in later page callbacks.
bool FocusOptItem(HWND page, int index) {
  ItemsPage* ip = ItemsOf(page);
  if (!ip || index < 0 || index >= ip->cps.cOptItem) return false;
  OPTITEM& it = ip->cps.pOptItem[index];
  if (it.Flags & OPTIF_HIDE) return false;
  ip->cur = index;
  if (it.Flags & OPTIF_CALLBACK) Callback(ip, CPSUICB_REASON_OPTITEM_SETFOCUS, index, it.Sel);
  return true;
}

}  // namespace plat::ui

namespace {
// The session whose sheet is being created on this thread.
thread_local Session* t_opening = nullptr;

// PropertySheetW returns only after the sheet has closed, so this callback is how the session
// learns the window in time for changes made while it is open.
int CALLBACK SheetCreated(HWND sheet, UINT msg, LPARAM) {
  if (msg == PSCB_INITIALIZED && t_opening) t_opening->sheet = sheet;
  return 0;
}
}  // namespace

extern "C" {

// Builds the tree through INIT, asks the root for the header, shows the pages and tears everything
// down again. The return value tells how the sheet ended, while pResult receives the root
// function's own result, or CPSUI_CANCEL when the call fails before the sheet opens.
LONG WINAPI CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam, LPDWORD pResult) {
  if (pResult) *pResult = CPSUI_CANCEL;
  if (!pfnPropSheetUI || (hWndOwner && !IsWindow(hWndOwner))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERR_CPSUI_GETLASTERROR;
  }
  Session s;
  // The order counts: DESTROY runs while handles and pages still exist. The nodes stay allocated,
  // since the root's result is read afterwards.
  auto finish = [&s](LPARAM destroyArg) {
    if (s.root) {
      DestroyPfns(s.root.get(), destroyArg);
      ReleasePages(&s, s.root.get());
      Forget(s.root.get());
    }
  };
  Node* root = AddPfn(&s, nullptr, pfnPropSheetUI, lParam);
  if (!root) {
    // An error code that is already set is kept; the general one only fills in for zero.
    if (GetLastError() == 0) SetLastError(ERROR_INVALID_PARAMETER);
    return ERR_CPSUI_GETLASTERROR;
  }
  PROPSHEETUI_INFO_HEADER hdr{};
  hdr.cbSize = sizeof(hdr);
  hdr.hWndParent = hWndOwner;
  if (CallPfn(root, PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&hdr)) <= 0) {
    finish(0);
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERR_CPSUI_GETLASTERROR;
  }
  // Collected only now, because the root may still add pages while it answers GET_INFO_HEADER.
  std::vector<Node*> pages = AllPages(&s);
  if (pages.empty()) {
    finish(0);
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERR_CPSUI_GETLASTERROR;
  }
  std::vector<HPROPSHEETPAGE> handles;
  UINT start = 0;
  std::vector<Node*> startPages;
  if (s.start) PagesUnder(s.start, &startPages);
  for (Node* p : pages) {
    // With pages A, B, C and a start node that holds only C, two handles are already stored when C
    // comes up, so the start index is 2. Without a start node, or with one that has no pages, it
    // stays 0.
    if (!startPages.empty() && p == startPages.front()) start = static_cast<UINT>(handles.size());
    handles.push_back(p->page);
  }
  std::u16string title = TextOf(hdr.hInst, hdr.pTitle);
  PROPSHEETHEADERW ph{};
  ph.dwSize = sizeof(ph);
  ph.dwFlags = PSH_USECALLBACK;
  if (hdr.Flags & PSUIHDRF_NOAPPLYNOW) ph.dwFlags |= PSH_NOAPPLYNOW;
  if ((hdr.Flags & PSUIHDRF_PROPTITLE) && !title.empty()) ph.dwFlags |= PSH_PROPTITLE;
  ph.hwndParent = hWndOwner;
  ph.hInstance = hdr.hInst;
  ph.pszCaption = title.c_str();
  ph.nPages = static_cast<UINT>(handles.size());
  ph.nStartPage = start;
  ph.phpage = handles.data();
  ph.pfnCallback = SheetCreated;
  s.shown = true;  // PropertySheetW owns the pages, whatever its outcome
  // A page may open another sheet on the same thread, so the outer session is saved and put back
  // afterwards.
  Session* outer = t_opening;
  t_opening = &s;
  INT_PTR r = PropertySheetW(&ph);
  t_opening = outer;
  // Cleared before finish, so that requests made from a DESTROY callback do not reach for the
  // closed window.
  s.sheet = nullptr;
  finish(r > 0 ? 1 : 0);
  // Read after finish, because a function may still change its Result during DESTROY, and before
  // the reset that frees root.
  if (pResult) *pResult = static_cast<DWORD>(root->info.Result);
  s.root.reset();
  return r < 0 ? ERR_CPSUI_GETLASTERROR : static_cast<LONG>(r);
}

}  // extern "C"
