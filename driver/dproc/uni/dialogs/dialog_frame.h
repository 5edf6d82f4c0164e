// What every page dialog does the same way: the device library's hook sees
// each message first; the dialog starts with the common and its own display
// texts, its stop icons and tooltip, a constraint pass and the hint, and a
// snapshot of the settings that Cancel puts back; controls of its
// permission list are disabled while the sheet may not change settings; an
// up-down control writes its value into its buddy edit under the spin flag,
// so that the edit's change handler does not move it back.
#pragma once

#include "oemdev.h"
#include "plat/types.h"
#include "plat/user.h"

namespace dialog_frame {

// The device library's hook: true when it handled the message (its answer in
// *result); false when it did not or the library is missing.
bool OfferToDevice(INT32 templateId, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result);

// Steps of WM_INITDIALOG up to the hint: the context in DWLP_USER, the
// common texts and those of the model-data section, the stop-icon tooltips
// and places, a constraint pass over the whole dialog and the hint. Answers
// the dialog's tooltip window (destroyed by Finish).
HWND Begin(HWND dialog, const void* ctx, INT32 templateId, LPCSTR section);
// The page context the dialog keeps (null before Begin).
const void* Context(HWND dialog);

// The whole current settings record copied into the saved record, and back.
void Snapshot(const void* ctx);
void RestoreSnapshot(const void* ctx);

// Disables every control of the list (ended by 0) that exists, when the
// sheet may not change settings.
void DisablePermissionList(HWND dialog, const void* ctx, const int* ids);

// An up-down control's step (UDN_DELTAPOS): the new position clamped to its
// range, written into its buddy edit with the spin flag set; with decimals
// (1 to 3) the position counts tenths, hundredths or thousandths and is
// written with that many decimals. True when the notification came from an
// up-down control with a buddy.
bool StepUpDown(HWND dialog, const NMHDR* header, int decimals = 0);
// Reads and clears the spin flag; the edit change handler asks it.
bool TakeSpinFlag(HWND dialog);

// The whole number an edit holds (cut at its first character that is not a
// digit or a leading minus sign, the caret kept at the end); false when it
// holds none.
bool ReadEditNumber(HWND dialog, int edit, INT32* value);
// The edit shows the number, without running the dialog's change handler.
void ShowEditNumber(HWND dialog, int edit, INT32 value);
// True while ShowEditNumber (or a refresher) is writing into a control.
bool Refreshing(HWND dialog);
// Marks the dialog as writing into its controls for the scope's lifetime.
class RefreshScope {
 public:
  explicit RefreshScope(HWND dialog);
  ~RefreshScope();
  RefreshScope(const RefreshScope&) = delete;
  RefreshScope& operator=(const RefreshScope&) = delete;

 private:
  HWND dialog_;
};

// Help button: the text-fit diagnostic over the controls when it is on,
// else the dialog's help topic.
void Help(HWND dialog, const void* ctx, ULONG_PTR helpContext, LPCWSTR clipTitle, const int (*clipControls)[2],
          int clipCount);

// WM_HELP and WM_CONTEXTMENU: the topic of the control under the help
// request from the dialog's table of (control id, help context) pairs. True
// when the message was one of the two.
bool HelpMessage(UINT message, WPARAM wParam, LPARAM lParam, const int* helpIds);

// Destroys the tooltip window made by Begin and forgets the dialog's flags.
void Finish(HWND dialog, HWND tooltip);

// Offers the sheet's Apply: the sheet owns the dialog, and the page that
// opened it is the sheet's current one.
void SheetChanged(HWND dialog);

}  // namespace dialog_frame
