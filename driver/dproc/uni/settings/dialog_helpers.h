// Small services that every page and dialog of the library (and the
// device-dependent library's dialogs) share: model messages in message
// boxes, the model's display strings put on dialogs, help dispatch, showing
// and enabling controls, owner-drawn items with icons and bitmaps of the
// image library, and questions about Windows and the host process. Every
// user-visible text comes from the model data file.
#pragma once

#include <string>

#include "model/disp_strings.h"
#include "model/library_state.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/types.h"
#include "plat/user.h"
#include "settings/control_support.h"

// ---- Messages: numbers are rows of the general message table.

// Copies at most size - 1 characters of message n into a cleared buffer and
// turns every backslash-n pair into a space and a line feed.
void GetModelMessageText(INT32 n, LPWSTR buffer, DWORD size);
// Length of message n of the given table; 0 for numbers outside it.
DWORD GetMessageTextLength(ModelMessageTableId table, INT32 n);
// Shows message `text` (followed by message `extra` when above 0) with the
// caption message, formatted with up to two integer inserts. The button
// pressed; IDCANCEL and no box when a buffer cannot be had.
int ShowModelMessageBox(HWND owner, INT32 caption, INT32 text, INT32 extra, UINT style, INT_PTR value1, INT_PTR value2);
// The same with two texts as the inserts (null counts as empty).
int ShowModelMessageBoxText(HWND owner, INT32 caption, INT32 text, INT32 extra, UINT style, LPCWSTR text1,
                            LPCWSTR text2);
// Caption and text given as character positions in the general message
// table (290 per message); 0 and no box when either text is empty.
BOOL ShowModelWarningBox(HWND owner, DWORD captionPos, DWORD textPos, INT32 ignored);
BOOL HasModelMessage96(INT32 ignored);
BOOL Message234HasNumberField(INT32 ignored);

// ---- Display strings.

// The common table of the pages ("Property_0") and the My Tab menu table.
DlgDispString* GetCommonDispStringTable();
BOOL ReplaceDlgDispStringCmn(HWND dialog, const DlgDispString* table);
BOOL FindDispStringByKey(void* ignored, LPCSTR key, LPWSTR buffer290);
void SetDlgItemNumberText(HWND dialog, void* ignored, LPCSTR key, int keyLength, const DlgDispString* table, INT32 number,
                          int controlId, BOOL sign);

ZEMRA_EXPORT BOOL ReplaceDlgDispString(HWND dialog, const DlgDispString* table);
ZEMRA_EXPORT BOOL ReplaceDlgDispStringCmnItem(HWND dialog, const DlgDispString* table);
ZEMRA_EXPORT HMODULE GetImgResInst();

// ---- Help.

// The help file beside this library: the HTML Help file from Windows Vista
// on, the WinHelp file before.
std::u16string DriverHelpFile();
BOOL ShowDriverHelp(HWND window, UINT command, ULONG_PTR data);
// 1 when the target's id is in the list (ended by a value of 0 or less), or,
// for a target with id 0, when the point of lParam lies in a listed control.
BOOL IsPointInControls(HWND window, HWND target, LPARAM lParam, const int* ids);
// The control the help of a WM_CONTEXTMENU is for. Disabled controls do not
// receive the message themselves, so when the target is the page itself, the
// screen point of lParam picks the first of the preview switch (1130) and
// the printer web-page button (1201) that exists, is offered on the page's
// sheet and contains it; otherwise the target stays. The support test is
// IsControlSupported unless a caller gives its own.
using ControlSupportTest = BOOL (*)(const void* page, UINT32 controlId);
HWND FindHelpTargetControl(HWND page, HWND target, LPARAM lParam, ControlSupportTest supported = IsControlSupported);

// ---- Controls and windows.

void FocusDlgItem(HWND dialog, int id);
BOOL ShowEnableDlgItem(HWND dialog, int id, BOOL on);
void ShowEnableWindowAlways(HWND window, BOOL on);
void EnableVisibleWindow(HWND window, BOOL on);
void CenterWindowOnDesktop(HWND window);
void CenterLabelUnderTrackbar(HWND dialog, void* ignored, int trackbarId, int labelId);
void ValidateControlRect(const BYTE* uiState, HWND dialog, int id);
void* GetAuthPopupContext(void* block, void* ignored);
BOOL IsAuthOptionSelected(HWND dialog, void* ignored);
BOOL CanEnterCloseDialog(void* ignored, const void* page);

// ---- Owner-drawn items.

void DrawIconTextItem(const DRAWITEMSTRUCT* item, UINT icon, LPCWSTR text);
BOOL DrawIconTextLabel(const DRAWITEMSTRUCT* item, UINT icon, LPCWSTR text);
void DrawBitmapTextItem(const DRAWITEMSTRUCT* item, UINT icon, int image, int mask, int frame, LPCWSTR text, int size,
                        int sourceWidth);
void DrawBitmapTextItem32(const DRAWITEMSTRUCT* item, int image, int mask, int frame, LPCWSTR text);
void DrawBitmapPairItem(const DRAWITEMSTRUCT* item, int image, int mask, int frame, LPCWSTR text, int overlayImage,
                        int overlayMask);
// A picture control: the image and mask pair at its own size, centred on the
// control's face (the button face colour around it).
void DrawPictureItem(const DRAWITEMSTRUCT* item, int image, int mask);
void DrawItemFocusRect(const DRAWITEMSTRUCT* item);
void FillItemBackground(const DRAWITEMSTRUCT* item);
HIMAGELIST CreateCheckImageList();
// Width in the low 32 bits, height in the high 32 bits; 0 when unreadable.
UINT64 GetBitmapSize(HBITMAP bitmap);
HPALETTE CreateDibPalette(const BITMAPINFOHEADER* header);

// ---- Windows and the host process.

// 0 NT 4.0, 1 Windows 2000, 2 XP, 3 Server 2003, 4 any later version, -1
// otherwise.
int GetOsVersionClass();
BOOL IsVistaOrLater();
// 1 when the process's main module has that file name (without its folder,
// compared without regard to case).
BOOL IsHostModule(LPCWSTR fileName);
BOOL IsHostExplorer();
// 1 when the process's main module is EXCEL.EXE.
BOOL IsHostExcel();
BOOL ShellOpenFile(HWND owner, LPCWSTR file);
