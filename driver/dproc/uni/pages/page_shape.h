// The shape every document page procedure shares: the order in which the
// shared services see each message, the common steps of init, the
// property-sheet notifications, owner-draw and the read-only mode. A page
// describes itself once (PageKind) and hands its messages to RunDocumentPage.
#pragma once

#include "oemdev.h"
#include "plat/prsht.h"
#include "plat/types.h"
#include "plat/user.h"

struct PageKind {
  INT32 number;            // the page's template id
  INT32 logo;              // passed to the device library's DrawLogoImage
  const char* dispTable;   // section of the page's display strings
  const INT32* helpIds;    // pairs (control, help context), ended by a 0 control
  const INT32* readOnly;   // controls disabled without permission, ended by a value <= 0
  HWND* tooltip;           // the page kind's tooltip window
  bool previewFirst;       // the preview sees messages before the paper lists
  BOOL (*init)(HWND page, const void* ctx);
  INT_PTR (*notify)(HWND page, const void* ctx, const NMHDR* hdr);
  BOOL (*command)(HWND page, const void* ctx, WPARAM wParam, LPARAM lParam);
  BOOL (*drawItem)(HWND page, const void* ctx, const DRAWITEMSTRUCT* item);
  int (*itemHeight)(int controlId);  // 0: not an owner-drawn combo of the page
};

INT_PTR RunDocumentPage(const PageKind& kind, HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Every combo box of the page uses the extended keyboard interface; a list
// left without a choice gets its selection back; while a list is open the
// constraint text of the option under the selection shows beside it. Page
// procedures hand it every message.
void ComboTipDlgHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void ComboDropGuard(HWND dialog, WPARAM wParam, LPARAM lParam);

// A dialog's combo boxes subclassed so that a drop-list item too long for
// the list shows whole in a tooltip beside it. The entries end at id -1.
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
// Subclasses the dialog's combo box. With `direct` the dialog's user data is
// the state itself, otherwise a page context. 0 when there is no room left,
// no list or no such control.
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

// Common steps the pages call.
void DisableReadOnlyControls(HWND page, const void* ctx, const INT32* readOnly);
void HideUnsupported(HWND page, const void* ctx, std::initializer_list<int> ids);
// The item data of a combo's selected entry (null without one).
const void* SelectedItemData(HWND combo);
// Selects the entry whose record carries the value; -1 when none does.
int SelectItemByValue(HWND combo, INT32 value);
// Fills a combo with option records (stepped by their own size, ending at an
// empty key), each record its entry's item data.
void FillOptionCombo(HWND combo, const void* list, bool skipUnavailableKeys = false);
// Draws an owner-drawn combo entry: its unavailable mark and its name.
BOOL DrawOptionItem(const DRAWITEMSTRUCT* item);
// The dialog button pattern: the preview shows a snapshot while the dialog
// runs; the dialog procedure is this library's export of that name (a
// missing one answers -1, as a dialog that cannot be created).
INT32 RunPageDialog(HWND page, const void* ctx, INT32 templateId, const char* procName, bool snapshot = true);
// The sheet's window (the page's parent).
HWND SheetOf(HWND page);
// Runs the normalisers that keep poster, booklet, binding and page layout
// consistent with each other; any change they make marks the sheet and the
// preset bar's selection as changed.
void RunLayoutNormalisers(HWND page, const void* ctx);

// Whether the rules leave the poster layouts ("2x2", "3x3", "4x4" of the
// model's N-up list) and booklet printing ("Booklet" of its duplex list)
// available: FALSE when one of those entries carries the rules' forbidden
// mark; TRUE for a model without such entries.
BOOL IsPosterUnconstrained();
BOOL IsBookletUnconstrained();
