// Stop and information icons beside the controls of the pages and dialogs:
// the process-wide table of every icon control, their placement, drawing and
// tooltip windows, and the tip texts the constraint pass writes into them.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

inline constexpr int kStopIconRows = 185;
inline constexpr size_t kStopTipUnits = 4096;  // a row's text with its end

// Bits of a row's text flags: the prefix messages the text already holds.
enum : INT32 {
  kTipPrefix1 = 0x1,
  kTipPrefix2 = 0x2,
  kTipPrefix3 = 0x4,
  kTipPrefix6 = 0x20,
  kTipPrefix7 = 0x40,
  kTipPrefix8 = 0x80,
  kTipPrefix9 = 0x100,
};

struct StopIconRow {
  RECT rcPlace;           // the icon control in its dialog's client coordinates
  INT32 nControlId;       // 0 ends the table
  WORD wImageBitmap;      // bitmap pair in the image library
  WORD wMaskBitmap;
  INT32 bStop;            // shown flag: 1 while the icon shows
  INT32 nTextFlags;       // kTipPrefix bits
  HWND hToolTip;          // the icon's own tooltip window
  WCHAR szText[kStopTipUnits];
};

// One row per icon control of the whole system, then the zeroed end row. A
// row holds the placement and state of the dialog that last used it.
extern StopIconRow StopIconTable[kStopIconRows + 1];

// Fills the control ids and bitmap pairs and clears every other field
// (library attach; tooltip windows still recorded are destroyed first).
void ResetStopIconTable();
// The row of a control id, null when none.
StopIconRow* FindStopIconRow(StopIconRow* table, INT32 controlId);

// Remembers the rectangle of every icon control of the dialog in its row.
void StoreStopIconRect(HWND dialog, StopIconRow* table);
// Places and draws (shown flag set) or hides and disables (clear) the icon
// of the control id; with draw data its control id is the one used.
void ReqDrawStopInfoIcon(HWND dialog, INT32 controlId, const DRAWITEMSTRUCT* draw, StopIconRow* table);
// Draws the row's bitmap pair masked over the icon control's client area.
void DrawStopIconBitmap(HWND dialog, const DRAWITEMSTRUCT* draw, const StopIconRow& row);
// 0 when the first row of that control id has its shown flag set, else 1.
BOOL IsCtrlNotStopped(HWND dialog, INT32 controlId);
// One icon outside the table: hidden with show clear, else placed at rect
// and drawn with the stop pair.
void DrawStopIconAt(HWND dialog, INT32 controlId, const DRAWITEMSTRUCT* draw, const RECT* rect, BOOL show);
// A control's window rectangle in the dialog's client coordinates.
BOOL GetCtrlRectInDialog(HWND dialog, INT32 controlId, RECT* rect);

// Tooltip windows.
HWND CreateTooltipWindow(HWND owner);
// For every row whose control is in the dialog: a new tooltip window owned by
// the icon control, replacing the row's previous one.
void CreateToolWindows(HWND dialog);
// The same for the one row of a control id; null when no row or no control.
HWND RecreateToolWindow(HWND dialog, INT32 controlId);
// Destroys every row's tooltip window (library detach).
void DestroyStopIconToolWindows();

// Tip texts of a row (ToolChipStr messages, 4096 units with the end).
// True when message n is not empty in the model data.
bool IsToolChipPresent(INT32 n);
// Message n as a further line.
void AppendStopTip(StopIconRow& row, INT32 n);
// When the row's bit for n is clear: message n as a further line (after a
// line break first when newLine and the text is not empty), without its
// ending line break so that the next message follows it, and the bit set.
void PrefixStopTip(StopIconRow& row, INT32 n, bool newLine = false);
// The flag bit of a prefix message (0 for a number that has none).
INT32 TipPrefixBit(INT32 n);

// Every row whose control is in the dialog: placed and drawn or hidden, and
// its text registered on its tooltip window over the icon control.
void ShowStopIconsAndTips(HWND dialog);

// Tips of single options of the drop-down lists: the text of the option
// with that value of the control, shown while the entry is highlighted.
struct OptionTip {
  INT32 nControlId;
  INT32 nOption;
  WCHAR szText[kStopTipUnits];
  OptionTip* pNext;
};
extern OptionTip* OptionTipList;
// The record of (control id, option value), null when none.
OptionTip* FindOptionTip(INT32 controlId, INT32 option);
// Frees every record (the pass, before it recomputes the option marks; detach).
void EmptyOptionTipList();

// Writes the tips of the rule-driven icons and options, then the built-in
// icons' (UpdateBuiltInStops); its result is that of UpdateBuiltInStops.
int BuildStopTips(HWND dialog, UINT controlId, int printerSheet, StopIconRow* table);
// The fixed per-icon checks of the model, device options, host and printer.
int UpdateBuiltInStops(HWND dialog, StopIconRow* table);

// 1 while the transparency interleave item may be chosen, 0 once the
// interleave check switched it off (icon 1154); read by the Cover Page.
extern INT32 OHPInterleaveAllowed;
