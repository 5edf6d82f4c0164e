// What every document page shares: the modal dialog runner, the preview hold
// slots, the notices a page sends after a change, the Enter-key guard of the
// lists that open dialogs, the validation flag, and the sheet's paper lists
// (the model's papers with the printer's custom papers and spooler forms)
// that the paper size lists show and the constraint engine reads.
//
// A page context is the host's PROPSHEETPAGEW (kept in the page's DWLP_USER);
// every routine takes it, possibly null, and then does nothing.
#pragma once

#include <cstddef>

#include "oemdev.h"
#include "plat/gdi.h"
#include "plat/types.h"
#include "plat/user.h"
#include "settings/sheet_context.h"

// Runs the dialog of the template number in the template library modally and
// answers what it passed to EndDialog, or -1 when it cannot be created (the
// template is missing). init reaches the dialog as WM_INITDIALOG's lParam.
ZEMRA_EXPORT INT32 MyDialogBox(HMODULE library, HWND parent, INT32 templateId, DLGPROC proc, LPARAM init);
// The size a copy of a template needs (twice the resource), copied into
// buffer when it is at least that large, with the default GUI font's face
// and size in place of the template's font; 0 when the template is missing
// or cannot be loaded.
ZEMRA_EXPORT DWORD CopyDlgTemplate(HMODULE library, INT32 templateId, void* buffer, DWORD bufferBytes);
// The default GUI font: its point size, its face (at most 33 characters with
// the terminator) and its LOGFONTW, each only when asked for.
void GetDialogFontInfo(INT32* pointSize, LPWSTR face, LOGFONTW* font);
// The Color Setting dialog of the sheet: its template by the model's Color
// Setting type and the sheet kind (ColorSettingTemplate), its procedure the
// library's export "ColorSettingDlgProc" (-1, as a dialog that cannot be
// created, while there is none).
INT32 ColorSettingTemplate(const void* ctx);
INT32 OpenColorSettingDialog(HWND parent, const void* ctx);
ZEMRA_EXPORT INT_PTR CALLBACK ColorSettingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The fax kit's cover-sheet dialog under the name all kits export, on a
// cover-sheet record (editable or only shown) with the job's settings and
// recipients; 1 when the user left it with OK and the record holds the
// edit, 2 after Cancel, -1 when it cannot run. The PostScript kits answer
// -1.
ZEMRA_EXPORT INT32 FaxCoverSheet_PopupDialog(HWND parent, LPCWSTR printer, LPCWSTR driver, BOOL editable,
                                             BYTE* record, const void* settings, INT32 recipientCount,
                                             const BYTE* recipients, const void* ctx);

namespace page {
// Preview hold slots of the SheetUiState: a flag byte and the previous value
// (8 bytes), one per watched setting.
enum HoldSlot : int {
  kHoldOrientation, kHoldPaperSize, kHoldOutPaperSize, kHoldNupOn, kHoldNup, kHoldLayoutOn, kHoldLayoutMode,
  kHoldDuplex, kHoldBinding, kHoldStapleOn, kHoldStapleMode, kHoldPunchOn, kHoldPunchNum, kHoldUserPaperMM,
  kHoldUserPaperIN, kHoldOutUserPaperMM, kHoldOutUserPaperIN, kHoldPageLayout, kHoldSlotCount
};
inline constexpr size_t kUiHoldSlots = 1551, kHoldSlotBytes = 9, kUiPrinterViewShown = 1289,
                        kUiCustomListsBuilt = 1293, kUiValidating = 1321, kUiDialogMode = 2992,
                        kUiPrevPaperSize = sheet::kUiPrevPaperSize, kUiPrevOutPaperSize = sheet::kUiPrevOutPaperSize;
static_assert(kUiHoldSlots + kHoldSlotCount * kHoldSlotBytes == 1713);

// The place and width of each watched setting in the private settings.
struct HoldField {
  size_t offset;
  size_t bytes;
};
HoldField HoldFieldOf(HoldSlot slot);

// Raises the slot with the value the field holds now; Lower clears it.
void RaiseHoldSlot(const void* ctx, HoldSlot slot);
void LowerHoldSlot(const void* ctx, HoldSlot slot);
// Writes every raised slot's value into the record and answers the record as
// it was (for RestoreHeldValues); used by the preview while it draws.
void ApplyHeldValues(const BYTE* uiState, OEMDEV* s);

INT32 ReadUiInt(const void* ctx, size_t offset);
void WriteUiInt(const void* ctx, size_t offset, INT32 value);

// The page context kept in the window's DWLP_USER (null before init).
const void* PageContext(HWND page);
}  // namespace page

// PSM_CHANGED to the sheet on behalf of the page.
void NotifyPageChanged(HWND page, const void* ctx);
// The preset in use no longer matches the settings: nothing without a page
// context or the sheet's preset list; else the preset state becomes
// "changed", the preset name is cleared, the preset bar shows "Untitled"
// and offers Save when there is room (pages/preset_bar.cpp).
int MarkPresetChanged(HWND page, OEMDEV* s);
// DWLP_MSGRESULT of the page.
void SetPageMsgResult(HWND page, LONG_PTR result);
// The Enter-key guard of a list that opens a dialog: true when the dialog is
// to be skipped for this selection.
bool EnterKeySkips(bool* toggle);

// The sheet's paper lists, built once per sheet at the first page init and
// freed when a page is destroyed; the "PaperSize" and "OutPaperSize"
// constraint items point at them while they exist and at the model's
// tables otherwise.
void BuildCustomPaperList(HWND page, UINT message, WPARAM wParam, const void* ctx);
void FreeCustomPaperList(HWND page, const void* ctx);
