// The hint pane of the pages and dialogs (light bulb and text), the hint
// lists the constraint pass fills per dialog, the tooltips of controls and
// the tooltips of the property sheet's tabs.
#pragma once

#include "model_data_file.h"
#include "plat/types.h"
#include "plat/user.h"

inline constexpr int kHintListRows = 35;
inline constexpr INT32 kHintNumbersPerRow = 100;
inline constexpr size_t kHintTextUnits = 2048;

struct HintListRow {
  INT32 nDialogId;   // 0 ends the table
  INT32 bHasHints;   // the constraint pass put a number into the list
  HGLOBAL hMessages; // 100 HintStr numbers (400 bytes), count of them used
  INT32 nCount;
  HGLOBAL hLayout;   // a HintPaneLayout (36 bytes), measured once per process
};

struct HintPaneLayout {
  INT32 bMeasured;
  RECT rcIcon;  // control 1015 in the dialog's client coordinates
  RECT rcText;  // control 1016
};
static_assert(sizeof(HintPaneLayout) == 36);

// One row per dialog template with a hint pane, then the zeroed end row.
extern HintListRow HintListTable[kHintListRows + 1];

// Library attach and detach: both blocks of every row, zero-filled.
void AllocHintBuffers();
void FreeHintBuffers();

// The constraint pass: every row's flag and count cleared; a HintStr number
// added to every row of a dialog id (once, at most 100 per row).
void ClearHintLists();
void AddDialogHint(INT32 dialogId, INT32 hint);


// Rebuilds and shows or hides the hint pane of the dialog (template id).
void DispHint(HWND dialog, const void* page, INT32 templateId, BOOL myTabCheck);
// The dialog's fixed hint appended to text (capacity kHintTextUnits); 1 when
// something was appended.
int BuildDialogHintText(HWND dialog, const void* page, INT32 templateId, LPWSTR text);
// Sets the control's text with each backslash-n pair made CR LF.
void SetHintText(HWND dialog, int controlId, LPCWSTR text);
void DrawHintIcon(HWND dialog, const DRAWITEMSTRUCT* draw);
// The layout block of a template id (the first row of that id with a
// block), null when none.
HintPaneLayout* FindHintLayout(INT32 templateId);
void MeasureHintPane(HWND dialog, HintPaneLayout* layout);
void ShowHintPane(HWND dialog, INT32 templateId);
void HideHintPane(HWND dialog, INT32 templateId);
// The control's client area in its parent's client coordinates.
void GetCtrlRectInParent(HWND control, RECT* rect);

// Registers a tool over rect of the owner window (the text's backslash-n
// pairs become a blank and a line feed, in place).
void AddToolTip(HWND owner, HWND tooltip, LPWSTR text, const RECT* rect);
// ToolChipStr message n over the owner's client area; nothing without a
// tooltip window or for n = -1.
void AddToolChipTip(HWND owner, HWND tooltip, INT32 n);
void ScreenToClientRect(HWND window, RECT* rect);

// Tab tooltips of the property sheet.
inline constexpr int kTabTipRows = 9;
inline constexpr size_t kTabCaptionUnits = 48;
inline constexpr size_t kTabTipUnits = 512;
struct TabTipRow {
  CHAR szTextsTable[32];
  CHAR szCaptionKey[32];
  WCHAR szCaption[kTabCaptionUnits];
  CHAR szTipTable[32];
  WCHAR szTip[kTabTipUnits];
};
extern TabTipRow TabTipTable[kTabTipRows + 1];
// Reads the captions and tooltip texts from the model data file.
void LoadTabTipTexts(ModelDataFile* f);
// Clears the texts read by LoadTabTipTexts (library attach).
void ResetTabTipTexts();
// The tooltip window of the sheet's tab control, created with one tool per
// tab that has a tip the first time.
HWND GetSheetTabTooltips(HWND page);
void AddTabTooltips(HWND tab);
