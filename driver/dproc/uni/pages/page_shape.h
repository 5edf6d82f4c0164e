// The shape every document page procedure shares: the order in which the
// shared services see each message, the common steps of init, the
// property-sheet notifications, owner-draw and the read-only mode. A page
// describes itself once (PageKind) and hands its messages to RunDocumentPage.
#pragma once

#include <functional>

#include "oemdev.h"
#include "plat/prsht.h"
#include "plat/types.h"
#include "plat/user.h"
#include "settings/combo_item_tips.h"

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
  INT32 previewNumber = 0;           // the page id the preview and the device library see; 0: number
};

INT_PTR RunDocumentPage(const PageKind& kind, HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Every combo box of the page uses the extended keyboard interface; a list
// left without a choice gets its selection back; while a list is open the
// constraint text of the option under the selection shows beside it. Page
// procedures hand it every message.
void ComboTipDlgHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void ComboDropGuard(HWND dialog, WPARAM wParam, LPARAM lParam);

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
// An option list item drawn as a 32 x 32 frame of a picture strip beside its
// text: with `marked`, an unavailable entry carries the no-entry mark; with
// `plain`, the frame is drawn as a text item's picture (DrawBitmapTextItem32).
enum class StripItem { Marked, Unmarked, Plain };
// The no-entry mark laid over an unavailable entry's picture.
inline constexpr int kUnavailableImage = 779, kUnavailableMask = 780;
BOOL DrawStripItem(const DRAWITEMSTRUCT* item, int image, int mask, int frame, StripItem kind);
struct FeatureOption;
// An option list item whose picture `paint` draws (given the entry's record,
// null for none) before its text, placed as a 32 x 32 picture item's.
BOOL DrawPaintedOptionItem(const DRAWITEMSTRUCT* item, const std::function<void(const FeatureOption*)>& paint);
// The dialog button pattern: the preview shows a snapshot while the dialog
// runs; the dialog procedure is this library's export of that name (a
// missing one answers -1, as a dialog that cannot be created).
INT32 RunPageDialog(HWND page, const void* ctx, INT32 templateId, const char* procName, bool snapshot = true);
// Two services of the page dialogs that the pages call by this library's
// export names; while an export is missing the call does nothing.
// "SetFontOfWatermark": the watermark's title, font, colour, position and
// frame into the watermark previews' record (a null record: nothing).
void CallSetFontOfWatermark(void* previewRecord, const OemDev_WmkInfo* watermark);
// Clears the constrained mark of every staple and hole-punch option of the
// model, before a constraint pass marks them again.
void ClearStaplePunchMarks();
// "SetStaplePunchNamesByBinding": the model's staple and punch options
// brought in step with the effective binding edge, and the page repainted.
void CallSetStaplePunchNamesByBinding(HWND page, const void* ctx);
// The service itself, exported by the library that offers it; the third
// argument is not read.
ZEMRA_EXPORT BOOL SetStaplePunchNamesByBinding(HWND page, const void* ctx, INT32 reserved);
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
