// Window classes, window objects, the window tree, window longs, texts,
// state (enabled, visible, focus) and geometry.
#include "user/window.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unistd.h>
#include <utility>

#include "core/text.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "user/paint.h"

namespace plat::user {
namespace {

constexpr DWORD kErrClassExists = 1410;
constexpr DWORD kErrClassNotFound = 1411;
constexpr DWORD kErrInvalidIndex = 1413;
constexpr int kScreenW = 1024;
constexpr int kScreenH = 768;

// One entry of the handle table. The generation starts at 1 and goes up each time the slot is
// released, so a handle to a destroyed window no longer matches when the slot is used again.
struct Slot {
  WindowPtr win;
  uint64_t gen = 1;
};

// Shared state behind each handle. The slots own the windows through shared pointers, while
// parents, owners and z-order lists hold only plain handles that must go through Lookup before
// use. A link to a destroyed window therefore resolves to null instead of dangling.
struct Table {
  // Recursive because code that already holds it, such as Unlink or GetWindow, calls Lookup, which
  // locks it again.
  std::recursive_mutex mu;
  std::vector<Slot> slots;
  std::vector<size_t> freeList;
  // Searched from the front, so position decides which class wins when two have the same name.
  std::vector<std::shared_ptr<WndClass>> classes;
  std::vector<HWND> topLevel;  // z-order, first is top
  ATOM nextAtom = 0xC000;
  // Goes up when CreateWindowExW fills a slot and down when NcDestroyTree empties it, so it
  // includes the desktop window once that exists.
  size_t live = 0;
};

Table& T() {
  static Table* t = new Table;  // outlives every static destructor that may still touch windows
  return *t;
}

// Packs the generation above the low 24 bits, which hold index + 1. Slot 0 at generation 1 gives
// 0x1000001. The + 1 keeps the low part from being zero, which DecodeHandle uses to reject values
// that are no handle.
HWND MakeHandle(size_t index, uint64_t gen) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>((gen << 24) | (index + 1)));
}

// Reverses MakeHandle: 0x1000001 gives index 0 and generation 1. It checks only the form of the
// value, so callers must still compare the index with the table size and the generation with the
// slot. The outputs are not written when it returns false.
bool DecodeHandle(HWND h, size_t* index, uint64_t* gen) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if (v == 0) return false;
  size_t low = v & 0xFFFFFF;
  if (low == 0) return false;
  *index = low - 1;
  *gen = v >> 24;
  return true;
}

void (*g_classProvider)() = nullptr;

// Focus, activation and capture are kept per thread: a window focused on one thread is not seen by
// GetFocus on another, and NcDestroyTree clears only the values of the thread it runs on.
thread_local HWND t_focus = nullptr;
thread_local HWND t_active = nullptr;
thread_local HWND t_capture = nullptr;

// Finds a class by atom when the name is a small integer, otherwise by name without regard to
// case. The first match wins, and since RegisterClassExW inserts at the front, a user class hides
// a built-in one of the same name. Returns null when nothing matches, without setting the last
// error.
std::shared_ptr<WndClass> FindClass(LPCWSTR name) {
  auto& t = T();
  std::lock_guard<std::recursive_mutex> lock(t.mu);
  if (IS_INTRESOURCE(name)) {
    ATOM a = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    for (auto& c : t.classes)
      if (c->atom == a) return c;
    return nullptr;
  }
  std::u16string_view n = WView(name);
  for (auto& c : t.classes)
    if (WEqualNoCase(c->name, n)) return c;
  return nullptr;
}

WindowPtr Desktop();

void ScreenOffset(const WindowPtr& w, LONG* dx, LONG* dy) {
  // Offset of w's client origin on the screen.
  *dx = 0;
  *dy = 0;
  WindowPtr cur = w;
  // The step limit ends the walk even if the parent links ever formed a loop.
  int guard = 0;
  while (cur && guard++ < 1000) {
    *dx += cur->rect.left;
    *dy += cur->rect.top;
    // The position of a top-level window is already in screen coordinates, so it is added and the
    // walk ends. A child at (10,20) in a top-level window at (100,50) gives (110,70).
    if (!(cur->style & WS_CHILD)) break;
    cur = Lookup(cur->parent);
  }
}

// First destroy pass: WM_DESTROY goes to a window before its children, while all handles still
// resolve. The caller must have set the destroying flag on h itself; this function sets it for the
// descendants.
void SendDestroyTree(HWND h) {
  SendMessageW(h, WM_DESTROY, 0, 0);
  // Looked up only after the message, because the handler may have changed the tree.
  WindowPtr w = Lookup(h);
  if (!w) return;
  // Iterates over a copy, since handlers run during the loop and may add or remove children.
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) {
    WindowPtr cw = Lookup(c);
    if (cw && !cw->destroying) {
      // Set before the child gets its message, so a DestroyWindow call on it from a handler
      // returns early and WM_DESTROY is not sent twice.
      cw->destroying = true;
      SendDestroyTree(c);
    }
  }
}

// Takes the window out of its sibling list. WS_CHILD decides whether that is the parent's children
// or the top-level list, so this must run before the style or parent is changed; otherwise the
// wrong list is searched and a stale entry stays behind.
void Unlink(const WindowPtr& w) {
  auto& t = T();
  std::lock_guard<std::recursive_mutex> lock(t.mu);
  if (w->style & WS_CHILD) {
    if (WindowPtr p = Lookup(w->parent)) {
      auto& v = p->children;
      v.erase(std::remove(v.begin(), v.end(), w->hwnd), v.end());
    }
  } else {
    auto& v = t.topLevel;
    v.erase(std::remove(v.begin(), v.end(), w->hwnd), v.end());
  }
}

// Second destroy pass, run after SendDestroyTree. It works from the leaves up: children are gone
// before their parent gets WM_NCDESTROY, and the handle still resolves during that message. Only
// afterwards are the font, timers, focus values, list entry and slot released.
void NcDestroyTree(HWND h) {
  WindowPtr w = Lookup(h);
  if (!w) return;
  // A copy is needed because each nested call unlinks the child from this very list.
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) NcDestroyTree(c);
  SendMessageW(h, WM_NCDESTROY, 0, 0);
  if (w->ownFont) DeleteObject(std::exchange(w->ownFont, nullptr));
  RemoveTimersOf(h);
  if (t_focus == h) t_focus = nullptr;
  if (t_active == h) t_active = nullptr;
  if (t_capture == h) t_capture = nullptr;
  Unlink(w);
  auto& t = T();
  std::lock_guard<std::recursive_mutex> lock(t.mu);
  size_t index;
  uint64_t gen;
  // The generation is checked again so that a slot is released only once for this handle. A second
  // release would put the index on the free list twice and give two windows the same slot.
  if (DecodeHandle(h, &index, &gen) && index < t.slots.size() && t.slots[index].gen == gen) {
    t.slots[index].win.reset();
    // From here on every old copy of the handle fails in Lookup, even after the slot has a new
    // window.
    t.slots[index].gen++;
    t.freeList.push_back(index);
    t.live--;
  }
  // Tells code that still holds a shared pointer to the object that its window is gone; the local
  // pointer keeps the object itself alive up to this point.
  w->dead = true;
}

// Walks up from h through the child links and reports whether parent is met. A window is not its
// own descendant, so callers that want to include it compare the handles too. Ownership does not
// count, because the walk ends at the first window without WS_CHILD.
bool IsDescendant(HWND parent, HWND h) {
  int guard = 0;
  WindowPtr w = Lookup(h);
  while (w && (w->style & WS_CHILD) && guard++ < 1000) {
    if (w->parent == parent) return true;
    w = Lookup(w->parent);
  }
  return false;
}

}  // namespace

// Resolves a handle to its window, or null for zero, malformed, out-of-range or stale values. It
// leaves the last error alone; Win is the variant that sets it. The returned shared pointer keeps
// the object usable even if a message handler destroys the window meanwhile, so callers must look
// up again to learn whether it still exists.
WindowPtr Lookup(HWND hwnd) {
  size_t index;
  uint64_t gen;
  if (!DecodeHandle(hwnd, &index, &gen)) return nullptr;
  auto& t = T();
  std::lock_guard<std::recursive_mutex> lock(t.mu);
  if (index >= t.slots.size() || t.slots[index].gen != gen) return nullptr;
  return t.slots[index].win;
}

std::recursive_mutex& TableLock() { return T().mu; }
size_t LiveWindows() { return T().live; }

void SetClassProvider(void (*provider)()) { g_classProvider = provider; }

// Adds a built-in class, or returns the atom of the class that already has this name. That makes
// repeated registration harmless, which matters because the provider hook runs many times. New
// entries go to the back, behind any user classes.
ATOM RegisterSystemClass(const char16_t* name, WNDPROC proc, UINT style, int wndExtra) {
  auto& t = T();
  std::lock_guard<std::recursive_mutex> lock(t.mu);
  for (auto& c : t.classes)
    if (WEqualNoCase(c->name, name)) return c->atom;
  auto c = std::make_shared<WndClass>();
  c->name = name;
  c->proc = proc;
  c->style = style | CS_GLOBALCLASS;
  c->wndExtra = wndExtra;
  c->system = true;
  c->atom = t.nextAtom++;
  t.classes.push_back(c);
  return c->atom;
}

// Must run before a class lookup that should find the built-in names. The built-in set is
// registered once.
void EnsureSystemClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterSystemClass(u"Button", ButtonProc, CS_DBLCLKS | CS_PARENTDC, 0);
    RegisterSystemClass(u"Edit", EditProc, CS_DBLCLKS | CS_PARENTDC, 0);
    RegisterSystemClass(u"Static", StaticProc, CS_DBLCLKS | CS_PARENTDC, 0);
    RegisterSystemClass(u"ListBox", ListBoxProc, CS_DBLCLKS | CS_PARENTDC, 0);
    RegisterSystemClass(u"ScrollBar", ScrollBarProc, CS_DBLCLKS | CS_PARENTDC, 0);
    RegisterSystemClass(u"ComboBox", ComboBoxProc, CS_DBLCLKS | CS_PARENTDC, 0);
    RegisterSystemClass(u"ComboLBox", ListBoxProc, CS_DBLCLKS | CS_SAVEBITS, 0);
    RegisterSystemClass(u"#32770", DefDlgProcW, CS_DBLCLKS | CS_SAVEBITS, DLGWINDOWEXTRA + 2);
    RegisterSystemClass(u"#32769", DefWindowProcW, 0, 0);
  });
  // Outside the once block, so a provider installed late still takes effect. It runs on each call
  // and so has to tolerate repetition. RegisterClassExW comes back through here, so a provider
  // that uses it must guard against endless recursion.
  if (g_classProvider) g_classProvider();
}

// Sends WM_COMMAND to the parent with the control id in the low word and the code in the high
// word: id 5 with code 0x300 gives wParam 0x03000005. Ids are cut to 16 bits. Windows without
// WS_CHILD are ignored.
void NotifyParent(HWND ctl, WORD code) {
  WindowPtr w = Lookup(ctl);
  if (!w || !(w->style & WS_CHILD)) return;
  SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code), reinterpret_cast<LPARAM>(ctl));
}

int CtlId(HWND hwnd) {
  WindowPtr w = Lookup(hwnd);
  return w ? static_cast<int>(w->id) : 0;
}
DWORD StyleOf(HWND hwnd) {
  WindowPtr w = Lookup(hwnd);
  return w ? w->style : 0;
}
// Gives the parent of true children only; for a popup it returns null, where GetParent would
// return the owner.
HWND ParentOf(HWND hwnd) {
  WindowPtr w = Lookup(hwnd);
  return w && (w->style & WS_CHILD) ? w->parent : nullptr;
}

namespace {
// Lets other code ask whether the desktop exists without creating it, which calling Desktop would
// do.
std::atomic<bool> g_desktopCreated{false};
WindowPtr Desktop() {
  static HWND desk = nullptr;
  static std::once_flag once;
  // The desktop is made on first use through the normal creation path. Nothing reached from that
  // creation may call Desktop, because entering the same call_once again from inside it would
  // never return.
  std::call_once(once, [] {
    EnsureSystemClasses();
    desk = CreateWindowExW(0, u"#32769", u"", WS_POPUP | WS_VISIBLE | WS_DISABLED, 0, 0, kScreenW, kScreenH, nullptr,
                           nullptr, nullptr, nullptr);
    g_desktopCreated = true;
  });
  return Lookup(desk);
}
}  // namespace

bool DesktopCreated() { return g_desktopCreated; }

// Collects the top-level windows that should get a broadcast, leaving out the desktop,
// message-only windows and dead ones. The result is a snapshot, so callers can send messages while
// the z-order changes, but a handle in it may have gone stale by the time it is used.
std::vector<HWND> BroadcastTargets() {
  std::vector<HWND> tops;
  {
    auto& t = T();
    std::lock_guard<std::recursive_mutex> lock(t.mu);
    tops = t.topLevel;
  }
  // Checks the flag first so that a broadcast does not create the desktop as a side effect.
  const HWND desktop = g_desktopCreated ? Desktop()->hwnd : nullptr;
  std::vector<HWND> targets;
  for (HWND h : tops) {
    WindowPtr w = Lookup(h);
    if (h != desktop && w && !w->messageOnly && !w->dead) targets.push_back(h);
  }
  return targets;
}

}  // namespace plat::user

using namespace plat;
using namespace plat::user;

namespace {
// Lookup for the public functions: a bad handle also sets ERROR_INVALID_WINDOW_HANDLE.
WindowPtr Win(HWND h) {
  WindowPtr w = Lookup(h);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}
}  // namespace

extern "C" {

// Checks the description, copies it into a new class and returns its atom, or 0 with the last
// error set. Strings are copied, so the caller's buffers may go away afterwards.
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbWndExtra < 0 || wc->cbClsExtra < 0 ||
      wc->cbWndExtra > 40000 || wc->cbClsExtra > 40000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  EnsureSystemClasses();
  // Only an existing user class is a conflict. A built-in class of that name passes, and because
  // user classes are found first, a second user registration of the same name is caught here.
  if (!IS_INTRESOURCE(wc->lpszClassName) && FindClass(wc->lpszClassName) &&
      !FindClass(wc->lpszClassName)->system) {
    SetLastError(kErrClassExists);
    return 0;
  }
  auto& t = T();
  std::lock_guard<std::recursive_mutex> lock(t.mu);
  auto c = std::make_shared<WndClass>();
  c->name = std::u16string(WView(wc->lpszClassName));
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->clsExtra = wc->cbClsExtra;
  c->wndExtra = wc->cbWndExtra;
  c->inst = wc->hInstance;
  c->icon = wc->hIcon;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) c->menu = std::u16string(WView(wc->lpszMenuName));
  // A numbered menu is kept in its "#number" form, which the resource lookup reads.
  if (wc->lpszMenuName && IS_INTRESOURCE(wc->lpszMenuName))
    c->menu = u"#" + Utf8ToUtf16(std::to_string(reinterpret_cast<uintptr_t>(wc->lpszMenuName)));
  c->clsExtraBytes.assign(static_cast<size_t>(wc->cbClsExtra), 0);
  c->atom = t.nextAtom++;
  // A user class of a system name shadows the built-in one.
  t.classes.insert(t.classes.begin(), c);
  return c->atom;
}

ATOM WINAPI RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) return 0;
  WNDCLASSEXW ex{};
  ex.cbSize = sizeof(ex);
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return RegisterClassExW(&ex);
}

// Removes a user class, after which a built-in class of the same name is found again. Built-in
// classes are reported as not found.
BOOL WINAPI UnregisterClassW(LPCWSTR name, HINSTANCE) {
  auto c = FindClass(name);
  if (!c || c->system) {
    SetLastError(kErrClassNotFound);
    return FALSE;
  }
  auto& t = T();
  std::lock_guard<std::recursive_mutex> lock(t.mu);
  // Compares class objects and not names, so windows of a shadowed built-in class do not block the
  // removal. Released slots have no window and are skipped.
  for (auto& s : t.slots)
    if (s.win && s.win->cls == c) {
      SetLastError(1412);  // class still has windows
      return FALSE;
    }
  t.classes.erase(std::remove(t.classes.begin(), t.classes.end(), c), t.classes.end());
  return TRUE;
}

BOOL WINAPI GetClassInfoExW(HINSTANCE, LPCWSTR name, WNDCLASSEXW* wc) {
  EnsureSystemClasses();
  auto c = FindClass(name);
  if (!c || !wc) {
    SetLastError(kErrClassNotFound);
    return FALSE;
  }
  wc->style = c->style;
  wc->lpfnWndProc = c->proc;
  wc->cbClsExtra = c->clsExtra;
  wc->cbWndExtra = c->wndExtra;
  wc->hInstance = c->inst;
  wc->hIcon = c->icon;
  wc->hCursor = c->cursor;
  wc->hbrBackground = c->background;
  wc->lpszMenuName = nullptr;
  // Hands back the caller's own pointer, so it stays valid only as long as the name passed in. The
  // cbSize field is left as the caller set it.
  wc->lpszClassName = name;
  wc->hIconSm = nullptr;
  return TRUE;
}

int WINAPI GetClassNameW(HWND hwnd, LPWSTR buf, int cch) {
  WindowPtr w = Win(hwnd);
  if (!w || !buf || cch <= 0) return 0;
  // Leaves room for the terminator: a buffer of 5 takes "Butt" from "Button" and the result is 4.
  size_t n = std::min<size_t>(w->cls->name.size(), static_cast<size_t>(cch - 1));
  std::memcpy(buf, w->cls->name.data(), n * sizeof(WCHAR));
  buf[n] = 0;
  return static_cast<int>(n);
}

ULONG_PTR WINAPI GetClassLongPtrW(HWND hwnd, int index) {
  WindowPtr w = Win(hwnd);
  if (!w) return 0;
  switch (index) {
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(w->cls->proc);
    case GCL_STYLE: return w->cls->style;
    case GCW_ATOM: return w->cls->atom;
  }
  SetLastError(kErrInvalidIndex);
  return 0;
}

// Builds the window, gives it a handle and links it into the tree before the first message, so
// handlers can already use the handle. Then WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE follow,
// then the parent's notice, and showing comes last. Handlers can destroy the window at any of
// these steps, which is why its existence is checked again before returning.
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR name, DWORD style, int x, int y, int cx,
                            int cy, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
  EnsureSystemClasses();
  auto cls = className ? FindClass(className) : nullptr;
  if (!cls) {
    SetLastError(kErrClassNotFound);
    return nullptr;
  }
  WindowPtr parentWin;
  if (parent && parent != HWND_MESSAGE) {
    parentWin = Lookup(parent);
    if (!parentWin) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
  }
  if ((style & WS_CHILD) && !parentWin) {
    SetLastError(1406);  // cannot create a top-level child window
    return nullptr;
  }
  // A default x also discards the given y, and a default width also discards the height.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (cx == CW_USEDEFAULT) cx = cy = 0;
  if (cx < 0) cx = 0;
  if (cy < 0) cy = 0;

  auto w = std::make_shared<Window>();
  w->cls = cls;
  // The window starts hidden even when WS_VISIBLE is asked for. ShowWindow at the end does nothing
  // if the flag is already set, so keeping it here would lose WM_SHOWWINDOW, the first
  // invalidation and the activation.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  w->messageOnly = parent == HWND_MESSAGE;
  w->proc = cls->proc;
  w->inst = inst;
  w->thread = std::this_thread::get_id();
  w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
  w->rect = RECT{x, y, x + cx, y + cy};
  if (style & WS_CHILD) {
    w->parent = parent;
    // For a child the menu argument carries the control id; only other windows treat it as a menu.
    w->id = reinterpret_cast<LONG_PTR>(menu);
  } else if (parentWin) {
    // The owner is the top-level window above the given parent, so passing a child control as
    // parent still makes its root window the owner.
    w->owner = GetAncestor(parent, GA_ROOT);
  }
  if (!(style & WS_CHILD)) w->menu = menu ? menu : LoadClassMenu(*cls);
  {
    auto& t = T();
    std::lock_guard<std::recursive_mutex> lock(t.mu);
    size_t index;
    // Reuses the most recently released slot first. Its generation was raised on release, so the
    // new handle differs from the old one.
    if (!t.freeList.empty()) {
      index = t.freeList.back();
      t.freeList.pop_back();
    } else {
      index = t.slots.size();
      // Keeps index + 1 inside the 24 bits that MakeHandle gives it; a larger index would spill
      // into the generation.
      if (index >= 0xFFFFFE) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      t.slots.push_back(Slot{});
    }
    w->hwnd = MakeHandle(index, t.slots[index].gen);
    t.slots[index].win = w;
    t.live++;
    // New children go to the end of the sibling list, below earlier ones, while new top-level
    // windows go to the front, on top.
    if (style & WS_CHILD)
      parentWin->children.push_back(w->hwnd);
    else
      t.topLevel.insert(t.topLevel.begin(), w->hwnd);
  }
  HWND h = w->hwnd;
  // Lives on this stack frame and points at the caller's strings, so handlers may use it only
  // during the message. Changes a handler makes to the size or position here do not reach the
  // window.
  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = inst;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = cx;
  cs.cy = cy;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = name;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // A zero result refuses creation. DefWindowProcW stores the window text during this message, so
  // a window procedure that does not pass it on starts without text.
  if (!SendMessageW(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(h);
    // Set after DestroyWindow, since the handlers that run during destruction could overwrite it.
    SetLastError(1400);
    return nullptr;
  }
  if (SendMessageW(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  // WM_CREATE may have destroyed the window, and the stale handle must not be used further.
  if (!IsWindow(h)) return nullptr;
  SendMessageW(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cx, cy));
  SendMessageW(h, WM_MOVE, 0, MAKELPARAM(x, y));
  if ((style & WS_CHILD) && !(exStyle & WS_EX_NOPARENTNOTIFY))
    SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<WORD>(w->id)),
                 reinterpret_cast<LPARAM>(h));
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return IsWindow(h) ? h : nullptr;
}

// Destroys a window in a fixed order: notice to the parent, owned windows, focus and visibility,
// WM_DESTROY from the top down, then WM_NCDESTROY and release from the bottom up. The local shared
// pointer keeps the object readable after its slot has been emptied.
BOOL WINAPI DestroyWindow(HWND hwnd) {
  WindowPtr w = Win(hwnd);
  if (!w) return FALSE;
  // Reached when a handler calls DestroyWindow on a window already being destroyed; the outer call
  // finishes the work.
  if (w->destroying) return TRUE;
  w->destroying = true;
  if ((w->style & WS_CHILD) && !(w->exStyle & WS_EX_NOPARENTNOTIFY))
    SendMessageW(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, static_cast<WORD>(w->id)),
                 reinterpret_cast<LPARAM>(hwnd));
  // Owned windows go first.
  if (!(w->style & WS_CHILD)) {
    // Owned windows are gathered under the lock but destroyed after it is released, because
    // destruction runs handlers and changes the top-level list.
    std::vector<HWND> owned;
    {
      auto& t = T();
      std::lock_guard<std::recursive_mutex> lock(t.mu);
      for (HWND top : t.topLevel)
        if (WindowPtr o = Lookup(top); o && o->owner == hwnd) owned.push_back(top);
    }
    for (HWND o : owned) DestroyWindow(o);
  }
  // Focus inside the dying tree is dropped without messages.
  if (t_focus && (t_focus == hwnd || IsDescendant(hwnd, t_focus))) t_focus = nullptr;
  w->style &= ~WS_VISIBLE;
  if (t_active == hwnd) {
    // Activation falls back to the owner without a WM_ACTIVATE message; with no owner it becomes
    // null.
    t_active = w->owner;
  }
  SendDestroyTree(hwnd);
  NcDestroyTree(hwnd);
  // The menu is freed last, so handlers of both destroy messages can still use it.
  if (w->menu) {
    DestroyMenu(w->menu);
    w->menu = nullptr;
  }
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) { return Lookup(hwnd) != nullptr; }

BOOL WINAPI IsChild(HWND parent, HWND hwnd) { return IsDescendant(parent, hwnd) ? TRUE : FALSE; }

// Returns the parent for a child and the owner for a popup. An owned window with neither style
// gives null, although GW_OWNER still reports its owner.
HWND WINAPI GetParent(HWND hwnd) {
  WindowPtr w = Win(hwnd);
  if (!w) return nullptr;
  if (w->style & WS_CHILD) return w->parent;
  if (w->style & WS_POPUP) return w->owner;
  return nullptr;
}

// Moves a window to another parent, or to the top level when parent is null, and returns the
// previous parent or the desktop. The window lands on top of its new siblings. The position is not
// converted, so the same numbers now count from the new parent.
HWND WINAPI SetParent(HWND hwnd, HWND parent) {
  WindowPtr w = Win(hwnd);
  if (!w) return nullptr;
  HWND old = GetParent(hwnd);
  if (parent && !Lookup(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A window placed under itself or one of its descendants would turn the tree into a loop.
  if (parent == hwnd || (parent && IsDescendant(hwnd, parent))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Has to come before the style change below, because Unlink picks the list to clean by the
  // current WS_CHILD flag.
  Unlink(w);
  auto& t = T();
  std::lock_guard<std::recursive_mutex> lock(t.mu);
  if (parent) {
    w->style = (w->style & ~WS_POPUP) | WS_CHILD;
    w->parent = parent;
    Lookup(parent)->children.insert(Lookup(parent)->children.begin(), hwnd);
  } else {
    w->style &= ~WS_CHILD;
    w->parent = nullptr;
    t.topLevel.insert(t.topLevel.begin(), hwnd);
  }
  return old ? old : Desktop()->hwnd;
}

HWND WINAPI GetAncestor(HWND hwnd, UINT flags) {
  WindowPtr w = Win(hwnd);
  if (!w) return nullptr;
  switch (flags) {
    case GA_PARENT:
      return (w->style & WS_CHILD) ? w->parent : Desktop()->hwnd;
    // Both cases climb the parent links to the top-level window; GA_ROOTOWNER then goes on through
    // the owners. The step counter is shared, which bounds the two loops together. A broken link
    // ends the climb at the last window found.
    case GA_ROOT:
    case GA_ROOTOWNER: {
      int guard = 0;
      while ((w->style & WS_CHILD) && guard++ < 1000) {
        WindowPtr p = Lookup(w->parent);
        if (!p) break;
        w = p;
      }
      if (flags == GA_ROOTOWNER) {
        while (w->owner && guard++ < 2000) {
          WindowPtr o = Lookup(w->owner);
          if (!o) break;
          w = o;
        }
      }
      return w->hwnd;
    }
  }
  return nullptr;
}

// Navigates from a window to its first child, its owner or its siblings. Siblings come from the
// parent's children or the top-level list, and since the front is the top, GW_HWNDNEXT moves down
// and GW_HWNDPREV moves up. Null marks either end.
HWND WINAPI GetWindow(HWND hwnd, UINT cmd) {
  WindowPtr w = Win(hwnd);
  if (!w) return nullptr;
  auto& t = T();
  std::lock_guard<std::recursive_mutex> lock(t.mu);
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (cmd == GW_OWNER) return (w->style & WS_CHILD) ? nullptr : w->owner;
  const std::vector<HWND>* list = &t.topLevel;
  if (w->style & WS_CHILD) {
    WindowPtr p = Lookup(w->parent);
    if (!p) return nullptr;
    list = &p->children;
  }
  if (list->empty()) return nullptr;
  auto it = std::find(list->begin(), list->end(), hwnd);
  switch (cmd) {
    case GW_HWNDFIRST: return list->front();
    case GW_HWNDLAST: return list->back();
    case GW_HWNDNEXT: return (it == list->end() || it + 1 == list->end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == list->end() || it == list->begin()) ? nullptr : *(it - 1);
  }
  return nullptr;
}

HWND WINAPI GetTopWindow(HWND hwnd) {
  if (!hwnd) {
    auto& t = T();
    std::lock_guard<std::recursive_mutex> lock(t.mu);
    return t.topLevel.empty() ? nullptr : t.topLevel.front();
  }
  return GetWindow(hwnd, GW_CHILD);
}

HWND WINAPI GetDesktopWindow() { return Desktop()->hwnd; }

// Searches one level only, in z-order, on a copy of the list. Class and title are both optional
// filters; the title must match exactly.
HWND WINAPI FindWindowExW(HWND parent, HWND after, LPCWSTR className, LPCWSTR title) {
  std::vector<HWND> list;
  {
    auto& t = T();
    std::lock_guard<std::recursive_mutex> lock(t.mu);
    if (parent && parent != Desktop()->hwnd) {
      WindowPtr p = Lookup(parent);
      if (!p) return nullptr;
      list = p->children;
    } else {
      list = t.topLevel;
    }
  }
  auto cls = className ? FindClass(className) : nullptr;
  if (className && !cls) return nullptr;
  // With a start window given, matching begins just after it. If that window is not in the list,
  // nothing is ever found.
  bool started = after == nullptr;
  for (HWND h : list) {
    if (!started) {
      started = h == after;
      continue;
    }
    WindowPtr w = Lookup(h);
    if (!w) continue;
    // Compares class objects, so when a user class shadows a built-in one, the name matches only
    // windows of the user class.
    if (cls && w->cls != cls) continue;
    if (title && w->text != WView(title)) continue;
    return h;
  }
  return nullptr;
}

HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR title) { return FindWindowExW(nullptr, nullptr, className, title); }

// Visits all descendants, each window before its own children, and stops when the callback returns
// FALSE. The lists are copied because the callback may create or destroy windows.
BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  WindowPtr p = Win(parent);
  if (!p || !proc) return FALSE;
  std::vector<HWND> kids = p->children;
  for (HWND c : kids) {
    if (!IsWindow(c)) continue;
    if (!proc(c, lParam)) return FALSE;
    // The nested call also returns FALSE when the callback has just destroyed c. It therefore
    // counts as a stop only while c still exists and has children.
    if (!EnumChildWindows(c, proc, lParam) && Lookup(c) && !Lookup(c)->children.empty()) return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD pid) {
  WindowPtr w = Win(hwnd);
  if (pid) *pid = w ? static_cast<DWORD>(getpid()) : 0;
  // The thread number is a hash of the C++ thread id cut to 31 bits, not an id of the operating
  // system. It is good for comparing windows, not for system calls.
  return w ? static_cast<DWORD>(std::hash<std::thread::id>()(w->thread) & 0x7FFFFFFF) : 0;
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND hwnd, int index) {
  WindowPtr w = Win(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->inst);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    // Going through the signed LONG extends the sign, so a style with the top bit set, such as
    // WS_POPUP, comes back negative on 64-bit builds.
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA: return w->userData;
  }
  // Indexes from zero up address the extra bytes of the window, and the whole value must fit. With
  // 16 extra bytes and 8-byte values, index 8 is accepted and 9 is refused.
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
    SetLastError(kErrInvalidIndex);
    return 0;
  }
  LONG_PTR v;
  // Copied bytewise because the index need not be aligned for a LONG_PTR.
  std::memcpy(&v, w->extra.data() + index, sizeof(v));
  return v;
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  WindowPtr w = Win(hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->inst);
      w->inst = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_HWNDPARENT:
      // A child's parent cannot be changed here; that needs SetParent, which also updates the
      // sibling lists.
      if (w->style & WS_CHILD) return 0;
      old = reinterpret_cast<LONG_PTR>(w->owner);
      w->owner = reinterpret_cast<HWND>(value);
      return old;
    case GWLP_ID:
      old = w->id;
      w->id = value;
      return old;
    case GWL_STYLE:
    case GWL_EXSTYLE: {
      DWORD& field = index == GWL_STYLE ? w->style : w->exStyle;
      old = static_cast<LONG_PTR>(static_cast<LONG>(field));
      struct {
        DWORD oldStyle, newStyle;
      } ss{field, static_cast<DWORD>(value)};
      // Keeps the current visibility, whatever the caller passed, because showing and hiding need
      // the messages and focus handling of ShowWindow.
      if (index == GWL_STYLE) ss.newStyle = (ss.newStyle & ~WS_VISIBLE) | (field & WS_VISIBLE);
      SendMessageW(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
      // Takes the value back from the struct, so a WM_STYLECHANGING handler can alter the new
      // style before it is applied.
      field = ss.newStyle;
      SendMessageW(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
      return old;
    }
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = value;
      return old;
  }
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
    SetLastError(kErrInvalidIndex);
    return 0;
  }
  std::memcpy(&old, w->extra.data() + index, sizeof(old));
  std::memcpy(w->extra.data() + index, &value, sizeof(value));
  // The old value may itself be zero; a cleared last error lets the caller tell that from a
  // failure.
  SetLastError(0);
  return old;
}

LONG WINAPI GetWindowLongW(HWND hwnd, int index) {
  WindowPtr w = Win(hwnd);
  if (!w) return 0;
  // Named fields go through the pointer-sized version and are cut to 32 bits, so on 64-bit builds
  // pointers and handles lose their upper half. Extra bytes are read as 4-byte values below.
  if (index < 0) return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
  if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) {
    SetLastError(kErrInvalidIndex);
    return 0;
  }
  LONG v;
  std::memcpy(&v, w->extra.data() + index, sizeof(v));
  return v;
}

LONG WINAPI SetWindowLongW(HWND hwnd, int index, LONG value) {
  WindowPtr w = Win(hwnd);
  if (!w) return 0;
  if (index < 0) return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
  if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) {
    SetLastError(kErrInvalidIndex);
    return 0;
  }
  LONG old;
  std::memcpy(&old, w->extra.data() + index, sizeof(old));
  std::memcpy(w->extra.data() + index, &value, sizeof(value));
  return old;
}

LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// Default handling that gives a window its text, font, painting and closing behaviour. A window
// procedure that swallows one of these messages must do the work itself, since functions such as
// SetWindowTextW only send messages.
LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) && cs->lpszName[0] != 0xFFFF)
        w->text = std::u16string(WView(cs->lpszName));
      return TRUE;
    }
    case WM_SETTEXT:
      w->text = lParam ? std::u16string(WView(reinterpret_cast<LPCWSTR>(lParam))) : std::u16string();
      return TRUE;
    case WM_GETTEXT: {
      if (!lParam || wParam == 0) return 0;
      // Copies at most wParam - 1 characters, which leaves room for the terminator; the result
      // does not count it.
      size_t n = std::min<size_t>(w->text.size(), wParam - 1);
      std::memcpy(reinterpret_cast<WCHAR*>(lParam), w->text.data(), n * sizeof(WCHAR));
      reinterpret_cast<WCHAR*>(lParam)[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_SETFONT: w->font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(w->font);
    case WM_SETREDRAW: w->redraw = wParam != 0; return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    // The BeginPaint and EndPaint pair is enough to mark the window valid and erase its
    // background, even though nothing else is drawn.
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      // The class's background: a brush, or a system colour index plus one.
      HBRUSH b = w->cls ? w->cls->background : nullptr;
      // Zero means the background was not erased, and BeginPaint passes that on through fErase.
      if (!b || !wParam) return 0;
      const auto v = reinterpret_cast<uintptr_t>(b);
      // Values from 1 to 31 are no real brush handles: 6 stands for system colour 5. The matching
      // system brush is fetched before filling.
      if (v >= 1 && v <= 31) b = GetSysColorBrush(static_cast<int>(v - 1));
      RECT rc;
      GetClientRect(hwnd, &rc);
      FillRect(reinterpret_cast<HDC>(wParam), &rc, b);
      return 1;
    }
    case WM_NOTIFYFORMAT: return 2;  // NFR_UNICODE
    case WM_QUERYUISTATE: return 0;
    case WM_HELP:
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
      // Children pass these up to their parents.
      if (w->style & WS_CHILD) return SendMessageW(w->parent, msg, wParam, lParam);
      return 0;
    case WM_SETCURSOR:
    case WM_MOUSEACTIVATE:
      return 0;
    case WM_NCHITTEST: return 1;  // HTCLIENT
    case WM_GETDLGCODE: return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return 0;
  }
  return 0;
}

BOOL WINAPI SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!Win(hwnd)) return FALSE;
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
}

int WINAPI GetWindowTextW(HWND hwnd, LPWSTR buf, int cch) {
  if (!buf || cch <= 0) return 0;
  // Cleared first, so the caller gets an empty string even if the handle is bad or the procedure
  // ignores the message.
  buf[0] = 0;
  if (!Win(hwnd)) return 0;
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(cch), reinterpret_cast<LPARAM>(buf)));
}

int WINAPI GetWindowTextLengthW(HWND hwnd) {
  if (!Win(hwnd)) return 0;
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// Returns whether the window was disabled before, not whether the call succeeded. WM_ENABLE is
// sent only on a real change.
BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  WindowPtr w = Win(hwnd);
  if (!w) return FALSE;
  BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
  if (enable && wasDisabled) {
    w->style &= ~WS_DISABLED;
    SendMessageW(hwnd, WM_ENABLE, TRUE, 0);
  } else if (!enable && !wasDisabled) {
    w->style |= WS_DISABLED;
    // Runs after the flag is set, so the window already counts as disabled when it gets
    // WM_KILLFOCUS.
    if (t_focus && (t_focus == hwnd || IsDescendant(hwnd, t_focus))) SetFocus(nullptr);
    SendMessageW(hwnd, WM_ENABLE, FALSE, 0);
  }
  return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  WindowPtr w = Win(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

// Returns the previous visibility. Commands other than SW_HIDE all mean show, and if the state
// already fits, no message is sent and no activation happens.
BOOL WINAPI ShowWindow(HWND hwnd, int cmd) {
  WindowPtr w = Win(hwnd);
  if (!w) return FALSE;
  BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
  bool show = cmd != SW_HIDE;
  if (show == static_cast<bool>(wasVisible)) return wasVisible;
  SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  // The WM_SHOWWINDOW handler may have destroyed the window.
  w = Lookup(hwnd);
  if (!w) return wasVisible;
  if (show) {
    w->style |= WS_VISIBLE;
    // Only marks the window for a full repaint with erasing; WM_PAINT comes with a later
    // UpdateWindow.
    w->invalid = true;
    w->erase = true;
    // Children and the no-activate commands leave the active window as it is.
    if (!(w->style & WS_CHILD) && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE)
      SetActiveWindow(hwnd);
  } else {
    w->style &= ~WS_VISIBLE;
    // Hiding the focus window (or its ancestor) hands the focus to the parent.
    if (t_focus && (t_focus == hwnd || IsDescendant(hwnd, t_focus)))
      SetFocus((w->style & WS_CHILD) ? w->parent : nullptr);
    if (t_active == hwnd) t_active = w->owner;
  }
  return wasVisible;
}

// True only if the window and every ancestor up to the top-level one have WS_VISIBLE. A child
// whose parent can no longer be found counts as hidden.
BOOL WINAPI IsWindowVisible(HWND hwnd) {
  WindowPtr w = Win(hwnd);
  int guard = 0;
  while (w && guard++ < 1000) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (!(w->style & WS_CHILD)) return TRUE;
    w = Lookup(w->parent);
  }
  return FALSE;
}

// Moves this thread's focus and returns the previous holder. WM_KILLFOCUS goes out while the old
// value is still in place, and WM_SETFOCUS after the new one is stored. A null handle just removes
// the focus.
HWND WINAPI SetFocus(HWND hwnd) {
  HWND old = t_focus;
  if (hwnd && !Win(hwnd)) return nullptr;
  if (hwnd == old) return old;
  if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // The WM_KILLFOCUS handler may have destroyed the target.
  if (hwnd && !IsWindow(hwnd)) return old;
  t_focus = hwnd;
  if (hwnd) {
    HWND root = GetAncestor(hwnd, GA_ROOT);
    // The root becomes active by assignment alone, so it gets no WM_ACTIVATE on this path.
    if (root && root != t_active) t_active = root;
    SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  }
  return old;
}

HWND WINAPI GetFocus() {
  // A stale handle is dropped when asked for, which covers windows destroyed on another thread.
  if (t_focus && !IsWindow(t_focus)) t_focus = nullptr;
  return t_focus;
}

HWND WINAPI GetActiveWindow() {
  if (t_active && !IsWindow(t_active)) t_active = nullptr;
  return t_active;
}

// Tells the old window it is inactive, switches, then tells the new one, passing each the handle
// of the other. Nothing is sent if the window is already active.
HWND WINAPI SetActiveWindow(HWND hwnd) {
  HWND old = GetActiveWindow();
  if (hwnd && !Win(hwnd)) return nullptr;
  if (hwnd == old) return old;
  if (old) SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  t_active = hwnd;
  if (hwnd) SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  return old;
}

HWND WINAPI GetForegroundWindow() { return GetActiveWindow(); }
BOOL WINAPI SetForegroundWindow(HWND hwnd) {
  if (!Win(hwnd)) return FALSE;
  SetActiveWindow(GetAncestor(hwnd, GA_ROOT));
  return TRUE;
}

HWND WINAPI SetCapture(HWND hwnd) {
  HWND old = t_capture;
  t_capture = hwnd;
  return old;
}
BOOL WINAPI ReleaseCapture() {
  t_capture = nullptr;
  return TRUE;
}
HWND WINAPI GetCapture() { return t_capture; }

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  WindowPtr w = Win(hwnd);
  if (!w || !rect) return FALSE;
  LONG dx = 0, dy = 0;
  if (w->style & WS_CHILD) {
    // A child's rectangle is relative to its parent, so the parent's screen offset is added. A
    // child at (10,20) to (60,40) in a top-level window at (100,50) gives (110,70) to (160,90).
    if (WindowPtr p = Lookup(w->parent)) ScreenOffset(p, &dx, &dy);
  }
  *rect = RECT{w->rect.left + dx, w->rect.top + dy, w->rect.right + dx, w->rect.bottom + dy};
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  WindowPtr w = Win(hwnd);
  if (!w || !rect) return FALSE;
  // Windows here have no non-client area: the client area is the window.
  *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

// Computes the new rectangle, offers it to WM_WINDOWPOSCHANGING, stores it, updates the z-order,
// shows or hides, and then reports the result. WM_MOVE and WM_SIZE follow only for real changes,
// except that SWP_FRAMECHANGED forces WM_SIZE.
BOOL WINAPI SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  WindowPtr w = Win(hwnd);
  if (!w) return FALSE;
  WINDOWPOS wp{hwnd, after, x, y, cx, cy, flags};
  // Ignored arguments are replaced with the current values, so the handler sees real numbers and
  // the comparison further down finds no change.
  if (flags & SWP_NOMOVE) {
    wp.x = w->rect.left;
    wp.y = w->rect.top;
  }
  if (flags & SWP_NOSIZE) {
    wp.cx = w->rect.right - w->rect.left;
    wp.cy = w->rect.bottom - w->rect.top;
  }
  if (!(flags & SWP_NOSENDCHANGING)) SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  // Clamped after the message, because the handler may have written a negative size into the
  // struct.
  if (wp.cx < 0) wp.cx = 0;
  if (wp.cy < 0) wp.cy = 0;
  RECT old = w->rect;
  w->rect = RECT{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
  if (!(flags & SWP_NOZORDER)) {
    auto& t = T();
    std::lock_guard<std::recursive_mutex> lock(t.mu);
    std::vector<HWND>* list = &t.topLevel;
    if (w->style & WS_CHILD) {
      WindowPtr p = Lookup(w->parent);
      list = p ? &p->children : nullptr;
    }
    if (list) {
      if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
      auto it = std::find(list->begin(), list->end(), hwnd);
      if (it != list->end()) {
        // Removed before the target is searched, so the insert position is right. In A, B, C,
        // moving A behind B first leaves B, C and then gives B, A, C.
        list->erase(it);
        if (after == HWND_BOTTOM) {
          list->push_back(hwnd);
        } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
          list->insert(list->begin(), hwnd);
        } else {
          auto pos = std::find(list->begin(), list->end(), after);
          // Places the window directly below the given one, or on top if that one is not among its
          // siblings.
          list->insert(pos == list->end() ? list->begin() : pos + 1, hwnd);
        }
      }
    }
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  if (!IsWindow(hwnd)) return TRUE;
  SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  if (old.left != w->rect.left || old.top != w->rect.top)
    SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(w->rect.left, w->rect.top));
  if ((old.right - old.left) != wp.cx || (old.bottom - old.top) != wp.cy || (flags & SWP_FRAMECHANGED))
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(wp.cx, wp.cy));
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Shifts points from one window's client coordinates to another's by the difference of their
// screen offsets. Null or the desktop stands for the screen, with offset zero. From a client
// origin at (110,70) to the screen, each point moves by (110,70). The shift is also returned, x in
// the low word and y in the high word.
int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count) {
  LONG fx = 0, fy = 0, tx = 0, ty = 0;
  if (from && from != GetDesktopWindow()) {
    WindowPtr w = Win(from);
    if (!w) return 0;
    ScreenOffset(w, &fx, &fy);
  }
  if (to && to != GetDesktopWindow()) {
    WindowPtr w = Win(to);
    if (!w) return 0;
    ScreenOffset(w, &tx, &ty);
  }
  LONG dx = fx - tx, dy = fy - ty;
  for (UINT i = 0; pts && i < count; ++i) {
    pts[i].x += dx;
    pts[i].y += dy;
  }
  // A zero shift is a valid result, so the cleared last error sets it apart from a bad handle.
  SetLastError(0);
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT pt) {
  if (!Win(hwnd) || !pt) return FALSE;
  MapWindowPoints(nullptr, hwnd, pt, 1);
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT pt) {
  if (!Win(hwnd) || !pt) return FALSE;
  MapWindowPoints(hwnd, nullptr, pt, 1);
  return TRUE;
}

// Looks at direct children only, topmost first, and does not ask whether they are visible. The
// point is in the parent's client coordinates; outside them the result is null, and between
// children it is the parent.
HWND WINAPI ChildWindowFromPoint(HWND parent, POINT pt) {
  WindowPtr p = Win(parent);
  if (!p) return nullptr;
  RECT rc;
  GetClientRect(parent, &rc);
  if (!PtInRect(&rc, pt)) return nullptr;
  for (HWND c : p->children) {
    WindowPtr w = Lookup(c);
    if (w && PtInRect(&w->rect, pt)) return c;
  }
  return parent;
}

// Takes a screen point, picks the topmost visible top-level window under it and descends to the
// deepest visible child there. If none is hit, the result is the desktop.
HWND WINAPI WindowFromPoint(POINT pt) {
  std::vector<HWND> tops;
  {
    auto& t = T();
    std::lock_guard<std::recursive_mutex> lock(t.mu);
    tops = t.topLevel;
  }
  for (HWND top : tops) {
    if (top == GetDesktopWindow() || !IsWindowVisible(top)) continue;
    WindowPtr w = Lookup(top);
    if (!w || !PtInRect(&w->rect, pt)) continue;
    HWND cur = top;
    int guard = 0;
    while (guard++ < 100) {
      // Each level starts again from the screen point and converts it for the current window,
      // because child rectangles are relative to their parent.
      POINT local = pt;
      ScreenToClient(cur, &local);
      HWND hit = nullptr;
      for (HWND c : Lookup(cur)->children) {
        WindowPtr cw = Lookup(c);
        if (cw && (cw->style & WS_VISIBLE) && PtInRect(&cw->rect, local)) {
          hit = c;
          break;
        }
      }
      if (!hit) break;
      cur = hit;
    }
    return cur;
  }
  return GetDesktopWindow();
}

// The rectangle is ignored: the whole window becomes invalid. A request to erase stays pending
// until BeginPaint uses it, so a later call without erase does not cancel it.
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT*, BOOL erase) {
  if (!hwnd) return TRUE;
  WindowPtr w = Win(hwnd);
  if (!w) return FALSE;
  w->invalid = true;
  if (erase) w->erase = true;
  return TRUE;
}

// Copies no pixels. It can move the children, and it reports the whole client area as needing an
// update, so the window has to redraw its content at the new offset.
int WINAPI ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT*, const RECT*, HRGN, LPRECT updateRect, UINT flags) {
  WindowPtr w = Win(hwnd);
  if (!w) return ERROR;
  if (flags & SW_SCROLLCHILDREN) {
    std::vector<HWND> children;
    // Collected first, since SetWindowPos sends messages whose handlers may change the sibling
    // list during the walk.
    for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    for (HWND c : children) {
      RECT r{};
      GetWindowRect(c, &r);
      // Treats the rectangle as two points to turn screen coordinates into the parent's client
      // coordinates, which SetWindowPos expects for a child.
      MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&r), 2);
      SetWindowPos(c, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (updateRect) GetClientRect(hwnd, updateRect);
  if (flags & (SW_INVALIDATE | SW_ERASE)) InvalidateRect(hwnd, nullptr, (flags & SW_ERASE) ? TRUE : FALSE);
  return SIMPLEREGION;
}

BOOL WINAPI ValidateRect(HWND hwnd, const RECT*) {
  if (!hwnd) return TRUE;
  WindowPtr w = Win(hwnd);
  if (!w) return FALSE;
  w->invalid = false;
  return TRUE;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
  WindowPtr w = Win(hwnd);
  if (!w) return FALSE;
  // Painting is synchronous here: an invalid visible window gets its WM_PAINT now.
  if (w->invalid && IsWindowVisible(hwnd)) {
    // Cleared before the message, so a procedure that never calls BeginPaint is not painted again
    // on the next call, and an invalidation made after BeginPaint stays pending.
    w->invalid = false;
    SendMessageW(hwnd, WM_PAINT, 0, 0);
  }
  return TRUE;
}

BOOL WINAPI RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags) {
  if (!hwnd) return TRUE;
  WindowPtr w = Win(hwnd);
  if (!w) return FALSE;
  if (flags & RDW_INVALIDATE) w->invalid = true;
  if (flags & RDW_ERASE) w->erase = true;
  if (flags & RDW_UPDATENOW) {
    UpdateWindow(hwnd);
    if (flags & RDW_ALLCHILDREN) {
      std::vector<HWND> kids = w->children;
      // The parent is painted before its children. The flags are passed on, so each child is
      // marked by its own call before it is updated.
      for (HWND c : kids) RedrawWindow(c, rect, nullptr, flags);
    }
  }
  return TRUE;
}

// Starts painting: marks the window valid, gets a device context and erases the background if that
// is pending. The paint rectangle is always the full client area. EndPaint has to follow to
// release the context.
HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  WindowPtr w = Win(hwnd);
  if (!w || !ps) return nullptr;
  std::memset(ps, 0, sizeof(*ps));
  GetClientRect(hwnd, &ps->rcPaint);
  w->invalid = false;
  ps->hdc = GetDC(hwnd);
  // The background is erased first when the invalidation asked for it.
  if (ps->hdc && std::exchange(w->erase, false))
    ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) ? FALSE : TRUE;
  return ps->hdc;
}

BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (ps && ps->hdc) ReleaseDC(hwnd, ps->hdc);
  return TRUE;
}

HDC WINAPI GetDC(HWND hwnd) { return WindowDc(hwnd); }

int WINAPI ReleaseDC(HWND hwnd, HDC dc) { return ReleaseWindowDc(hwnd, dc); }

// Updates the fields chosen by the mask and returns the resulting position. Bars 0 and 1 are
// stored in the window; SB_CTL is passed to the control as a message and has no entry in the
// array.
int WINAPI SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO si, BOOL) {
  WindowPtr w = Win(hwnd);
  if (!w || !si || bar < 0 || bar > 2) return 0;
  if (bar == SB_CTL) return static_cast<int>(SendMessageW(hwnd, 0x00E9 /* SBM_SETSCROLLINFO */, 0,
                                                          reinterpret_cast<LPARAM>(si)));
  SCROLLINFO& s = w->scroll[bar];
  if (si->fMask & SIF_RANGE) {
    s.nMin = si->nMin;
    s.nMax = si->nMax;
  }
  if (si->fMask & SIF_PAGE) s.nPage = si->nPage;
  if (si->fMask & SIF_POS) s.nPos = si->nPos;
  // The last position is the one where the page still fits: range 0 to 100 with page 10 gives 91,
  // so a position of 95 becomes 91. With page 0 the limit is nMax itself. The clamp runs on every
  // call, so a larger page alone can move the position.
  int maxPos = s.nMax - std::max<int>(static_cast<int>(s.nPage) - 1, 0);
  // The lower bound is applied last, so a page larger than the range yields nMin.
  s.nPos = std::max(s.nMin, std::min(s.nPos, maxPos));
  return s.nPos;
}

BOOL WINAPI GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO si) {
  WindowPtr w = Win(hwnd);
  if (!w || !si || bar < 0 || bar > 2) return FALSE;
  if (bar == SB_CTL)
    return SendMessageW(hwnd, 0x00EA /* SBM_GETSCROLLINFO */, 0, reinterpret_cast<LPARAM>(si)) ? TRUE : FALSE;
  const SCROLLINFO& s = w->scroll[bar];
  if (si->fMask & SIF_RANGE) {
    si->nMin = s.nMin;
    si->nMax = s.nMax;
  }
  if (si->fMask & SIF_PAGE) si->nPage = s.nPage;
  if (si->fMask & SIF_POS) si->nPos = s.nPos;
  // No separate drag position is kept, so the current one is reported.
  if (si->fMask & SIF_TRACKPOS) si->nTrackPos = s.nPos;
  return TRUE;
}

int WINAPI SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  // Starts with position 0, which is what the caller gets if the query fails.
  SCROLLINFO old{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
  GetScrollInfo(hwnd, bar, &old);
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(hwnd, bar, &si, redraw);
  return old.nPos;
}

int WINAPI GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
  GetScrollInfo(hwnd, bar, &si);
  return si.nPos;
}

BOOL WINAPI ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  WindowPtr w = Win(hwnd);
  if (!w) return FALSE;
  if (bar == SB_CTL) {
    ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
    return TRUE;
  }
  // For the window's own bars only the style bits change. The client area stays the same, since it
  // is computed from the window rectangle alone.
  DWORD bits = (bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : (WS_HSCROLL | WS_VSCROLL));
  if (show)
    w->style |= bits;
  else
    w->style &= ~bits;
  return TRUE;
}

BOOL WINAPI SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
  WindowPtr w = Win(hwnd);
  if (!w || !name) return FALSE;
  // Numeric names and text names live in separate maps, and GetPropW and RemovePropW have to make
  // the same split to find the entry. Setting a name again replaces its value.
  if (IS_INTRESOURCE(name))
    w->atomProps[reinterpret_cast<UINT_PTR>(name)] = data;
  else
    w->props[std::u16string(WView(name))] = data;
  return TRUE;
}

HANDLE WINAPI GetPropW(HWND hwnd, LPCWSTR name) {
  WindowPtr w = Lookup(hwnd);
  if (!w || !name) return nullptr;
  if (IS_INTRESOURCE(name)) {
    auto it = w->atomProps.find(reinterpret_cast<UINT_PTR>(name));
    return it == w->atomProps.end() ? nullptr : it->second;
  }
  auto it = w->props.find(std::u16string(WView(name)));
  return it == w->props.end() ? nullptr : it->second;
}

HANDLE WINAPI RemovePropW(HWND hwnd, LPCWSTR name) {
  WindowPtr w = Lookup(hwnd);
  if (!w || !name) return nullptr;
  // Read before the erase, because the removed value is returned to the caller.
  HANDLE h = GetPropW(hwnd, name);
  if (IS_INTRESOURCE(name))
    w->atomProps.erase(reinterpret_cast<UINT_PTR>(name));
  else
    w->props.erase(std::u16string(WView(name)));
  return h;
}

}  // extern "C"

size_t plat::ui::WindowCount() {
  // The desktop window is not counted.
  size_t n = LiveWindows();
  // The check for a positive count keeps the unsigned subtraction from wrapping around.
  return n > 0 && plat::user::DesktopCreated() ? n - 1 : n;
}
