// Clipped-item tooltips of drop lists: a dialog's combo box subclassed so
// that a list item too long for the list shows whole in a tooltip beside it
// while the list is open. The state lives in the sheet's UI state (dialogs
// of a sheet) or with the dialog's caller (popups).
#pragma once

#include "plat/types.h"
#include "plat/user.h"

// The subclassed combo boxes; the entries end at id -1.
struct ComboSubclassEntry {
  INT32 id;
  WNDPROC previous;  // null in a free entry
};
// Kept unaligned in the sheet's UI state, hence packed.
#pragma pack(push, 1)
struct ComboTipState {
  INT32 count;
  ComboSubclassEntry* entries;  // null until InitComboTips
  HWND tooltip;                 // the clipped-item tooltip, made when a list first paints
};
#pragma pack(pop)
// The state in the UI state of a PostScript document or printer sheet; null
// for other sheets and without page context.
ComboTipState* SheetComboTipState(const void* ctx);
// Undoes an earlier subclassing of the sheet's state and makes room for one
// combo box; 0 without page context, UI state or memory.
BOOL InitComboTips(const void* ctx, HWND dialog);
// The same for a state the caller keeps (a popup's).
BOOL InitComboTipState(ComboTipState* state, HWND dialog);
// Subclasses the dialog's combo box. With `direct` the state is the one
// given here, kept with the combo box; otherwise the state is found through
// the dialog's page context. 0 when there is no room left, no list or no
// such control.
BOOL SubclassComboForTip(ComboTipState* state, HWND dialog, int comboId, BOOL direct);
// Gives every subclassed combo box its procedure back, destroys the tooltip
// and frees the list (at WM_DESTROY, OK and Cancel).
void UnsubclassComboTips(ComboTipState* state, HWND dialog);
ComboSubclassEntry* FindComboSubclass(ComboTipState* state, HWND dialog, HWND combo);
// Whether the text fits the drop list; only the watermark font list (1350)
// and the authentication server list (2180) are measured, all else fits.
BOOL ComboItemFits(HWND combo, HWND list, LPCWSTR text);
// While the list is open, shows the selected item's text beside it when the
// item is clipped; hides the tooltip otherwise.
void ShowClippedItemTip(HWND combo, HWND list, HWND tooltip);
