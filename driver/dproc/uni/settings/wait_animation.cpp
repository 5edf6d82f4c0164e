// The waiting window of device talk; see wait_animation.h.
#include "settings/wait_animation.h"

#include <thread>

#include "model/library_state.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "settings/dialog_helpers.h"
#include "settings/user_key.h"

namespace {

constexpr DWORD kMagicQZWD = DWORD('Q') | DWORD('Z') << 8 | DWORD('W') << 16 | DWORD('D') << 24;
constexpr DWORD kPrinterNameUnits = 260;

bool IsSignalled(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

// The polls below never block; between two polls the thread gives way so
// that a spinning poll does not starve the thread it waits for.
void GiveWay() { std::this_thread::yield(); }

void CloseAndClear(HANDLE& h) {
  if (h) CloseHandle(h);
  h = nullptr;
}

}  // namespace

CWaitAnimationWindow::CWaitAnimationWindow(HANDLE printer) : magic_(kMagicQZWD), animation_(kAnimationClip) {
  WCHAR name[kPrinterNameUnits + 1] = {};
  if (ReadPrinterName(printer, name, kPrinterNameUnits + 1) && name[0]) {
    const int n = lstrlenW(name);
    title_ = new WCHAR[size_t(n) + 1];
    lstrcpynW(title_, name, n + 1);
  }
  message_ = new WCHAR[kMessageUnits]();
  GetModelMessageText(kMessageNumber, message_, kMessageUnits - 1);
}

CWaitAnimationWindow::~CWaitAnimationWindow() {
  nestingCount_ = 1;
  Stop();
  delete[] title_;
  delete[] message_;
  magic_ = 0;
}

void CWaitAnimationWindow::Start(HWND owner) {
  if (nestingCount_ != 0) {
    ++nestingCount_;
    return;
  }
  owner_ = owner;
  // The thread whose device talk the window's Cancel ends.
  caller_ = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
  // The events exist before the thread does: a thread that could not be
  // handed both would never report its window, and the caller would wait
  // for ever. Without them, as without a thread, only the count moves.
  readyEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (readyEvent_ && stopEvent_)
    thread_ = CreateThread(nullptr, 0, WaitAnimationThreadProc, this, CREATE_SUSPENDED, nullptr);
  if (!thread_) {
    CloseAndClear(readyEvent_);
    CloseAndClear(stopEvent_);
    CloseAndClear(caller_);
    owner_ = nullptr;
    ++nestingCount_;
    return;
  }
  SetThreadPriority(thread_, GetThreadPriority(GetCurrentThread()));
  ResumeThread(thread_);
  // The window is up before the caller's blocking work begins. A thread that
  // ended without reporting it ends the wait as well.
  while (!IsSignalled(readyEvent_) && !IsSignalled(thread_)) GiveWay();
  ++nestingCount_;
}

void CWaitAnimationWindow::Stop() {
  if (nestingCount_ == 0) return;
  if (--nestingCount_ != 0 || !thread_) return;
  SetEvent(stopEvent_);
  while (!IsSignalled(thread_)) GiveWay();
  CloseAndClear(thread_);
  CloseAndClear(readyEvent_);
  CloseAndClear(stopEvent_);
  CloseAndClear(caller_);
  if (owner_) {
    SetForegroundWindow(owner_);
    owner_ = nullptr;
  }
}

DWORD WINAPI WaitAnimationThreadProc(LPVOID object) {
  auto* self = static_cast<CWaitAnimationWindow*>(object);
  HANDLE ready = self->readyEvent_;
  HANDLE stop = self->stopEvent_;
  HWND dialog = CreateDialogParamW(g_hDlgResInst, MAKEINTRESOURCEW(CWaitAnimationWindow::kTemplate), nullptr,
                                   WaitAnimationDlgProc, reinterpret_cast<LPARAM>(self));
  if (dialog) {
    // A tool window has no taskbar button.
    const LONG_PTR ex = GetWindowLongPtrW(dialog, GWL_EXSTYLE);
    SetWindowLongPtrW(dialog, GWL_EXSTYLE, (ex | WS_EX_TOOLWINDOW) & ~LONG_PTR(WS_EX_APPWINDOW));
    ShowWindow(dialog, SW_SHOW);
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  SetEvent(ready);
  while (self->magic_.load() == kMagicQZWD) {
    bool destroyed = false;
    if (IsSignalled(stop)) {
      if (dialog) DestroyWindow(dialog);
      destroyed = true;
    }
    MSG m;
    bool any = false;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
      any = true;
    }
    if (destroyed) break;
    if (!any) GiveWay();
  }
  return 1;
}

INT_PTR CALLBACK WaitAnimationDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* self = reinterpret_cast<CWaitAnimationWindow*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      return InitWaitAnimation(self, dialog);
    }
    case WM_COMMAND:
      // Cancel ends the waits of the device talk the window stands for.
      if (LOWORD(wParam) == IDCANCEL) {
        auto* self = reinterpret_cast<CWaitAnimationWindow*>(GetWindowLongPtrW(dialog, DWLP_USER));
        if (self && self->caller_) CancelSynchronousIo(self->caller_);
        EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
        return 1;
      }
      return 0;
    case WM_SHOWWINDOW: {
      auto* self = reinterpret_cast<CWaitAnimationWindow*>(GetWindowLongPtrW(dialog, DWLP_USER));
      if (wParam && self && self->animationControl_)
        SendMessageW(self->animationControl_, ACM_PLAY, WPARAM(-1), MAKELPARAM(0, 0xFFFF));
      return 0;
    }
    default:
      return 0;
  }
}

BOOL InitWaitAnimation(CWaitAnimationWindow* self, HWND dialog) {
  if (!self) return FALSE;
  // Centred on the owner, or on the screen without one.
  HWND over = self->owner_ ? self->owner_ : GetDesktopWindow();
  RECT o{}, d{};
  GetWindowRect(over, &o);
  GetWindowRect(dialog, &d);
  const int x = o.left + (o.right - o.left) / 2 - (d.right - d.left) / 2;
  const int y = o.top + (o.bottom - o.top) / 2 - (d.bottom - d.top) / 2;
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);

  HWND anim = CreateWindowExW(0, ANIMATE_CLASSW, nullptr, WS_CHILD | ACS_TRANSPARENT, 0, 0, 0, 0, dialog,
                              reinterpret_cast<HMENU>(INT_PTR(CWaitAnimationWindow::kAnimationId)), g_hInstance,
                              nullptr);
  if (anim) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, CWaitAnimationWindow::kPlaceholderId), &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    SetWindowPos(anim, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_FRAMECHANGED);
    SendMessageW(anim, ACM_OPENW, reinterpret_cast<WPARAM>(g_hImgResInst),
                 reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(self->animation_)));
    ShowWindow(anim, SW_SHOW);
    self->animationControl_ = anim;
  }
  if (self->title_) SetWindowTextW(dialog, self->title_);
  if (self->message_) SetDlgItemTextW(dialog, CWaitAnimationWindow::kMessageId, self->message_);
  return TRUE;
}
