// Internal model of the headless window system: window classes, window
// objects and the handle table that maps HWNDs to them.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/user.h"

namespace plat::user {

struct WndClass {
  std::u16string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE inst = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::u16string menu;
  bool system = false;  // built-in control classes, never unregistered
  std::vector<BYTE> clsExtraBytes;
};

// Per-control state lives behind this base; each control class derives.
struct ControlState {
  virtual ~ControlState() = default;
};

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<WndClass> cls;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::u16string text;
  WNDPROC proc = nullptr;
  HWND parent = nullptr;  // WS_CHILD windows
  HWND owner = nullptr;   // top-level windows
  std::vector<HWND> children;  // in z-order, first is top
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  HINSTANCE inst = nullptr;
  RECT rect{};  // window rectangle in the parent's client coordinates (screen for top-level)
  std::vector<BYTE> extra;
  std::map<std::u16string, HANDLE> props;
  std::map<UINT_PTR, HANDLE> atomProps;
  HFONT font = nullptr;
  bool redraw = true;
  bool destroying = false;
  bool dead = false;
  bool messageOnly = false;  // created with HWND_MESSAGE as its parent
  bool invalid = false;
  bool erase = true;  // the next BeginPaint erases the background first
  std::thread::id thread;
  std::unique_ptr<ControlState> control;
  SCROLLINFO scroll[2]{};
  // Dialog bookkeeping (windows created by the dialog manager).
  bool isDialog = false;
  bool dialogEnded = false;
  INT_PTR dialogResult = 0;
  HWND savedFocus = nullptr;
  int defId = 0;
  int baseX = 6, baseY = 13;  // dialog base units (pixels per 4 x / 8 y dialog units)
  int templateId = 0;
  HMENU menu = nullptr;  // a top-level window's menu bar, destroyed with it
  HFONT ownFont = nullptr;  // the font a dialog made from its template, deleted with it
};

using WindowPtr = std::shared_ptr<Window>;

// The handle table. Handles carry a generation so a stale HWND is detected.
WindowPtr Lookup(HWND hwnd);

// Asks the owner of an owner-drawn control to draw an item (WM_DRAWITEM) on
// DC, or, outside a paint (DC null), on the control's own DC; the control's
// font is selected while the owner draws.
void SendDrawItem(HWND ctl, UINT type, UINT itemId, UINT action, UINT state, ULONG_PTR data, RECT rc,
                  HDC dc = nullptr);
std::recursive_mutex& TableLock();
size_t LiveWindows();
bool DesktopCreated();
// The windows a broadcast reaches: every top-level window of the process in
// z-order, without the desktop and message-only windows.
std::vector<HWND> BroadcastTargets();

// Typed access to a window's control state (null when it is another class).
template <class T>
T* StateOf(HWND hwnd) {
  WindowPtr w = Lookup(hwnd);
  return w ? dynamic_cast<T*>(w->control.get()) : nullptr;
}

// Registers the built-in classes (controls, dialogs) once.
void EnsureSystemClasses();
ATOM RegisterSystemClass(const char16_t* name, WNDPROC proc, UINT style, int wndExtra);

// Control window procedures.
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ScrollBarProc(HWND, UINT, WPARAM, LPARAM);

// Sends a WM_COMMAND notification (id, code) from a control to its parent.
void NotifyParent(HWND ctl, WORD code);
// The window's control id (0 for windows without one).
int CtlId(HWND hwnd);
DWORD StyleOf(HWND hwnd);
HWND ParentOf(HWND hwnd);

// Hook from the common controls and property sheets: registers their classes
// the first time a class name is looked up. Set once by comctl.
void SetClassProvider(void (*provider)());

// Runs the modal loop for a dialog until EndDialog (shared with property
// sheets). `kind` and `templateId` describe it to the script hook.
INT_PTR RunModalLoop(HWND dlg, HWND owner, plat::ui::ModalKind kind, int templateId);
// Calls the script hook for a message box or common dialog; false when none.
bool CallModalHook(plat::ui::Modal& m);

// Dispatches the timers due at virtual time `now` for this thread; returns
// how many fired.
// The menu bar a new top-level window of class C gets from the class's
// menu name (null when it has none or it does not load).
HMENU LoadClassMenu(const WndClass& c);

int FireDueTimers();
bool NextTimerDue(DWORD* due);
void RemoveTimersOf(HWND hwnd);

}  // namespace plat::user
