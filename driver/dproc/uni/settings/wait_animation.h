// The waiting window of device talk: while a device operation blocks the
// calling UI thread, a small always-on-top tool window titled with the
// printer's name shows a waiting message and a looping animation. It runs on
// a thread of its own with its own message loop, so it paints while the
// caller is busy.
//
// One holder lives on the caller's stack for one device operation:
//
//   CWaitAnimationWindow wait(printer);
//   wait.Start(owner);      // returns once the window is up
//   ... blocking device calls ...
//   wait.Stop();            // the destructor stops it as well
//
// Start and Stop nest: only the first Start shows the window and only the
// Stop that matches it takes the window down, then brings the owner (when
// one was given) back to the foreground. The window's Cancel ends the waits
// of the device talk of the thread that started it (CancelSynchronousIo).
#pragma once

#include <atomic>

#include "plat/types.h"
#include "plat/user.h"

class CWaitAnimationWindow {
 public:
  // Reads the printer's name for the title (none when it cannot be read) and
  // the waiting message from the model's messages.
  explicit CWaitAnimationWindow(HANDLE printer);
  // Always leaves the holder idle: a running window is taken down.
  virtual ~CWaitAnimationWindow();
  CWaitAnimationWindow(const CWaitAnimationWindow&) = delete;
  CWaitAnimationWindow& operator=(const CWaitAnimationWindow&) = delete;

  // owner: the window to centre on and to bring back at the end; null
  // centres on the screen.
  void Start(HWND owner);
  void Stop();

  // Start calls not yet matched by Stop.
  INT32 NestingCount() const { return nestingCount_; }
  // The animation child of the window of the last Start (null when it could
  // not be created); its parent is the window.
  HWND AnimationControl() const { return animationControl_; }
  LPCWSTR Title() const { return title_; }
  LPCWSTR Message() const { return message_; }

  // The dialog's message numbers, ids and resources.
  static constexpr INT32 kTemplate = 211, kMessageNumber = 543, kAnimationClip = 11141;
  static constexpr int kPlaceholderId = 3166, kMessageId = 3167, kAnimationId = 12345;
  static constexpr DWORD kMessageUnits = 291;

 private:
  friend DWORD WINAPI WaitAnimationThreadProc(LPVOID object);
  friend INT_PTR CALLBACK WaitAnimationDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  friend BOOL InitWaitAnimation(CWaitAnimationWindow* object, HWND dialog);

  std::atomic<DWORD> magic_;
  LPWSTR title_ = nullptr;
  LPWSTR message_ = nullptr;
  INT32 animation_ = 0;
  HWND owner_ = nullptr;
  HANDLE thread_ = nullptr;
  HANDLE readyEvent_ = nullptr;
  HANDLE stopEvent_ = nullptr;
  HANDLE caller_ = nullptr;  // the thread that called Start
  INT32 nestingCount_ = 0;
  HWND animationControl_ = nullptr;
};

DWORD WINAPI WaitAnimationThreadProc(LPVOID object);
INT_PTR CALLBACK WaitAnimationDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL InitWaitAnimation(CWaitAnimationWindow* object, HWND dialog);
