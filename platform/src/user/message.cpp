// Messages: synchronous sends, the per-thread posted queue and its pump,
// timers on a virtual clock, key state, message boxes and the script hook.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "core/text.h"
#include "plat/broadcast.h"
#include "plat/kernel.h"
#include "plat/modal_answer.h"
#include "user/window.h"

namespace plat::user {
namespace {

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC proc;
  DWORD due;
  bool pending;  // a WM_TIMER for it sits in the queue
};

struct Queue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<MSG> msgs;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  UINT_PTR nextTimerId = 0x7FF0;
  MSG last{};
};

std::mutex g_queuesMu;
std::map<std::thread::id, std::shared_ptr<Queue>> g_queues;
std::atomic<DWORD> g_now{1000};

std::shared_ptr<Queue> QueueOf(std::thread::id tid) {
  std::lock_guard<std::mutex> lock(g_queuesMu);
  auto& q = g_queues[tid];
  if (!q) q = std::make_shared<Queue>();
  return q;
}

std::shared_ptr<Queue> MyQueue() {
  thread_local std::shared_ptr<Queue> q = QueueOf(std::this_thread::get_id());
  return q;
}

std::mutex g_hookMu;
plat::ui::ModalHandler g_hook;
std::mutex g_boxesMu;
std::vector<plat::ui::MessageBoxRecord> g_boxes;
std::atomic<bool> g_keys[256];

bool Matches(const MSG& m, HWND hwnd, UINT first, UINT last) {
  if (hwnd == reinterpret_cast<HWND>(-1)) {
    if (m.hwnd) return false;
  } else if (hwnd && m.hwnd != hwnd && !IsChild(hwnd, m.hwnd)) {
    return false;
  }
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

}  // namespace

bool CallModalHook(plat::ui::Modal& m) {
  plat::ui::ModalHandler h;
  {
    std::lock_guard<std::mutex> lock(g_hookMu);
    h = g_hook;
  }
  if (!h) return false;
  h(m);
  return true;
}

bool NextTimerDue(DWORD* due) {
  auto q = MyQueue();
  std::lock_guard<std::mutex> lock(q->mu);
  bool any = false;
  for (auto& t : q->timers) {
    if (t.pending) continue;
    if (!any || static_cast<int32_t>(t.due - *due) < 0) *due = t.due;
    any = true;
  }
  return any;
}

int FireDueTimers() {
  int fired = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    MSG m;
    if (!PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) break;
    DispatchMessageW(&m);
    ++fired;
  }
  return fired;
}

void RemoveTimersOf(HWND hwnd) {
  auto q = MyQueue();
  std::lock_guard<std::mutex> lock(q->mu);
  q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                  q->timers.end());
  q->msgs.erase(std::remove_if(q->msgs.begin(), q->msgs.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
                q->msgs.end());
}

}  // namespace plat::user

using namespace plat;
using namespace plat::user;

extern "C" {

LRESULT WINAPI SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Sends run synchronously on the caller's thread (the window system has no
  // cross-thread marshalling); re-entrant sends nest on the stack.
  WNDPROC proc = w->proc;
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LRESULT WINAPI SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT, UINT,
                                   PDWORD_PTR result) {
  // Sends run synchronously on the caller's thread, so no window can be
  // hung and no time-out can pass: the flags and the time-out change
  // nothing here.
  if (hwnd == HWND_BROADCAST) {
    for (HWND target : BroadcastTargets()) SendMessageW(target, msg, wParam, lParam);
    if (result) *result = 0;
    return TRUE;
  }
  if (!Lookup(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const LRESULT answer = SendMessageW(hwnd, msg, wParam, lParam);
  if (result) *result = static_cast<DWORD_PTR>(answer);
  return TRUE;
}

BOOL WINAPI PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Queue> q;
  if (hwnd) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    q = QueueOf(w->thread);
  } else {
    q = MyQueue();
  }
  MSG m{hwnd, msg, wParam, lParam, g_now.load(), POINT{0, 0}};
  {
    std::lock_guard<std::mutex> lock(q->mu);
    if (q->msgs.size() >= 10000) {
      SetLastError(1816);  // ERROR_NOT_ENOUGH_QUOTA: the queue is full
      return FALSE;
    }
    q->msgs.push_back(m);
  }
  q->cv.notify_all();
  return TRUE;
}

BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::mutex> lock(g_queuesMu);
    for (auto& [tid, queue] : g_queues)
      if ((std::hash<std::thread::id>()(tid) & 0x7FFFFFFF) == threadId) q = queue;
  }
  if (!q) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(q->mu);
    q->msgs.push_back(MSG{nullptr, msg, wParam, lParam, g_now.load(), POINT{0, 0}});
  }
  q->cv.notify_all();
  return TRUE;
}

void WINAPI PostQuitMessage(int code) {
  auto q = MyQueue();
  std::lock_guard<std::mutex> lock(q->mu);
  q->quit = true;
  q->quitCode = code;
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT remove) {
  if (!msg) return FALSE;
  auto q = MyQueue();
  std::lock_guard<std::mutex> lock(q->mu);
  for (auto it = q->msgs.begin(); it != q->msgs.end(); ++it) {
    if (!Matches(*it, hwnd, first, last)) continue;
    *msg = *it;
    if (remove & PM_REMOVE) q->msgs.erase(it);
    q->last = *msg;
    return TRUE;
  }
  if (q->quit) {
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, g_now.load(), POINT{0, 0}};
    if (remove & PM_REMOVE) q->quit = false;
    return TRUE;
  }
  DWORD now = g_now.load();
  for (auto& t : q->timers) {
    if (t.pending || static_cast<int32_t>(now - t.due) < 0) continue;
    MSG m{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), now, POINT{0, 0}};
    if (!Matches(m, hwnd, first, last)) continue;
    *msg = m;
    if (remove & PM_REMOVE) t.due = now + t.elapse;
    q->last = *msg;
    return TRUE;
  }
  return FALSE;
}

BOOL WINAPI GetMessageW(LPMSG msg, HWND hwnd, UINT first, UINT last) {
  if (!msg) return -1;
  auto q = MyQueue();
  for (;;) {
    if (PeekMessageW(msg, hwnd, first, last, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
    // Nothing to do now: when a timer is waiting, virtual time jumps to it
    // (timers never wait in real time); otherwise wait for a post.
    DWORD due = 0;
    if (NextTimerDue(&due)) {
      DWORD now = g_now.load();
      if (static_cast<int32_t>(due - now) > 0) g_now = due;
      continue;
    }
    std::unique_lock<std::mutex> lock(q->mu);
    q->cv.wait(lock, [&] { return !q->msgs.empty() || q->quit || !q->timers.empty(); });
  }
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  WPARAM vk = msg->wParam;
  WCHAR ch = 0;
  bool shift = g_keys[VK_SHIFT] || g_keys[VK_LSHIFT] || g_keys[VK_RSHIFT];
  if (vk >= 'A' && vk <= 'Z')
    ch = static_cast<WCHAR>(shift ? vk : vk + 32);
  else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_BACK || vk == VK_RETURN || vk == VK_ESCAPE ||
           vk == VK_TAB)
    ch = static_cast<WCHAR>(vk);
  if (!ch) return FALSE;
  PostMessageW(msg->hwnd, WM_CHAR, ch, msg->lParam);
  return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  if (!msg->hwnd) return 0;
  return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

DWORD WINAPI GetMessagePos() {
  auto q = MyQueue();
  std::lock_guard<std::mutex> lock(q->mu);
  return static_cast<DWORD>(MAKELONG(q->last.pt.x, q->last.pt.y));
}

LONG WINAPI GetMessageTime() {
  auto q = MyQueue();
  std::lock_guard<std::mutex> lock(q->mu);
  return static_cast<LONG>(q->last.time);
}

UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  if (hwnd && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (elapse < 10) elapse = 10;
  if (elapse > 0x7FFFFFFF) elapse = 0x7FFFFFFF;
  auto q = MyQueue();
  std::lock_guard<std::mutex> lock(q->mu);
  if (!hwnd) id = ++q->nextTimerId;
  DWORD due = g_now.load() + elapse;
  for (auto& t : q->timers)
    if (t.hwnd == hwnd && t.id == id) {
      t.elapse = elapse;
      t.proc = proc;
      t.due = due;
      return id ? id : 1;
    }
  q->timers.push_back(Timer{hwnd, id, elapse, proc, due, false});
  return id ? id : 1;
}

BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id) {
  auto q = MyQueue();
  std::lock_guard<std::mutex> lock(q->mu);
  auto it = std::find_if(q->timers.begin(), q->timers.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == q->timers.end()) return FALSE;
  q->timers.erase(it);
  return TRUE;
}

SHORT WINAPI GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  bool down = g_keys[vk];
  if (vk == VK_SHIFT) down = down || g_keys[VK_LSHIFT] || g_keys[VK_RSHIFT];
  if (vk == VK_CONTROL) down = down || g_keys[VK_LCONTROL] || g_keys[VK_RCONTROL];
  if (vk == VK_MENU) down = down || g_keys[VK_LMENU] || g_keys[VK_RMENU];
  return down ? static_cast<SHORT>(0x8000) : 0;
}

SHORT WINAPI GetAsyncKeyState(int vk) { return GetKeyState(vk); }

BOOL WINAPI GetKeyboardState(PBYTE keys) {
  if (!keys) return FALSE;
  for (int i = 0; i < 256; ++i) keys[i] = (GetKeyState(i) & 0x8000) ? 0x80 : 0;
  return TRUE;
}

BOOL WINAPI GetCursorPos(LPPOINT pt) {
  if (!pt) return FALSE;
  *pt = POINT{0, 0};
  return TRUE;
}
BOOL WINAPI SetCursorPos(int, int) { return TRUE; }
HCURSOR WINAPI SetCursor(HCURSOR) { return nullptr; }
HCURSOR WINAPI LoadCursorW(HINSTANCE, LPCWSTR name) {
  // Cursors are never drawn; a stable non-null token stands for each one.
  return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0xC0000 + (reinterpret_cast<uintptr_t>(name) & 0xFFFF)));
}
BOOL WINAPI MessageBeep(UINT) { return TRUE; }

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  static const int kButtons[][3] = {{IDOK, 0, 0},        {IDOK, IDCANCEL, 0},    {IDABORT, IDRETRY, IDIGNORE},
                                    {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, 0},   {IDRETRY, IDCANCEL, 0},
                                    {IDCANCEL, IDTRYAGAIN, IDCONTINUE}};
  UINT kind = type & MB_TYPEMASK;
  if (kind > 6) kind = 0;
  int count = 0;
  while (count < 3 && kButtons[kind][count]) ++count;
  int def = static_cast<int>((type & MB_DEFMASK) >> 8);
  if (def >= count) def = 0;
  plat::ui::Modal m;
  m.kind = plat::ui::ModalKind::MessageBox;
  m.owner = owner;
  m.text = std::u16string(WView(text));
  m.caption = caption ? std::u16string(WView(caption)) : std::u16string(u"Error");
  m.type = type;
  m.result = kButtons[kind][def];
  // The owner is disabled while the box is up, as a modal loop does.
  BOOL ownerWasDisabled = owner && IsWindow(owner) ? EnableWindow(owner, FALSE) : TRUE;
  CallModalHook(m);
  if (owner && IsWindow(owner) && !ownerWasDisabled) EnableWindow(owner, TRUE);
  int answer = static_cast<int>(m.result);
  bool valid = false;
  for (int i = 0; i < count; ++i) valid = valid || kButtons[kind][i] == answer;
  // A box with a Cancel button (or a lone OK) can also be closed: IDCANCEL / IDOK.
  if (!valid) answer = kButtons[kind][def];
  {
    std::lock_guard<std::mutex> lock(g_boxesMu);
    g_boxes.push_back(plat::ui::MessageBoxRecord{m.text, m.caption, type, answer});
  }
  return answer;
}

}  // extern "C"

namespace plat::ui {

void OnModal(ModalHandler handler) {
  std::lock_guard<std::mutex> lock(g_hookMu);
  g_hook = std::move(handler);
}

bool AskModal(Modal& modal) { return plat::user::CallModalHook(modal); }

std::vector<MessageBoxRecord> MessageBoxes() {
  std::lock_guard<std::mutex> lock(g_boxesMu);
  return g_boxes;
}

void ClearMessageBoxes() {
  std::lock_guard<std::mutex> lock(g_boxesMu);
  g_boxes.clear();
}

void SetKeyDown(int vk, bool down) {
  if (vk >= 0 && vk < 256) g_keys[vk] = down;
}

DWORD Now() { return g_now.load(); }

void AdvanceTime(DWORD ms) {
  DWORD target = g_now.load() + ms;
  for (int guard = 0; guard < 1000000; ++guard) {
    DWORD due = 0;
    if (!NextTimerDue(&due) || static_cast<int32_t>(due - target) > 0) break;
    if (static_cast<int32_t>(due - g_now.load()) > 0) g_now = due;
    if (FireDueTimers() == 0) break;
  }
  g_now = target;
}

void Pump() {
  MSG m;
  for (int guard = 0; guard < 100000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++guard) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

}  // namespace plat::ui
