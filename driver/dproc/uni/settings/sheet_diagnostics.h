// Small services of the sheets: the text-fit diagnostic that reports control
// and item texts that do not fit their controls to the debugger output, and
// the wait cursor of a long operation.
//
// The diagnostic is on only while left Shift, left Ctrl and left Alt are
// held and the printer data value "ClipTest" is not 0; its value is the
// mode: 2 clipped texts only, short form; 3 every text, long form; 4 clipped
// texts only, long form; any other every text, short form.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

// Control types of the report: 1 a label-like control (10 pixels margin),
// 3 to 5 check boxes and radio buttons (18), 6 combo box items and 7 list
// box items (23 each); other types have no margin.
enum ClipControlType : int {
  kClipText = 1, kClipCheck = 3, kClipRadio = 4, kClipAutoRadio = 5, kClipComboItem = 6, kClipListItem = 7
};

// The diagnostic mode of the printer; 0 (off) unless the three keys are held.
DWORD IsClipTestOn(HANDLE printer);
// "********** NAME Start  ********************" or "... Finish ...".
void ClipTestBanner(LPCWSTR dialogName, BOOL start);
// Measures a visible control's text (mnemonic ampersands dropped) with its
// font and reports it against the control's width.
void ClipTestControl(HWND dialog, int ctrlId, int type, DWORD mode);
void ClipTestComboItems(HWND dialog, int comboId, LPCWSTR label, int extraMargin, DWORD mode);
void ClipTestListItems(HWND dialog, int listId, LPCWSTR label, int extraMargin, DWORD mode);
// One line of the report; whether the text was clipped.
BOOL ClipTestReport(int type, LPCWSTR label, int ctrlWidth, int textWidth, int margin, int extraMargin, LPCWSTR text,
                    DWORD mode);

// Shows the wait cursor for its lifetime and puts the previous one back.
class CWaitCursor {
 public:
  CWaitCursor();
  virtual ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
  // Puts the previous cursor back now; the destructor then leaves it alone.
  void Restore();
  bool IsActive() const { return active_ != 0; }

 private:
  HCURSOR previous_;
  INT32 active_;
};
