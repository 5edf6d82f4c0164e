// The common property-sheet UI: a host that collects the pages of one or more
// sheet functions (PFNPROPSHEETUI) into one property sheet, with the host
// function (PFNCOMPROPSHEET) through which they add pages, groups and further
// sheet functions, and pages of option items (OPTITEM) shown for a caller
// whose callback (CPSUICBPARAM) hears of selections and of the sheet's
// activation and apply.
//
// Headless: a page of option items has no controls; the items stay in the
// caller's array and a test plays the user through plat::ui::SelectOptItem
// and FocusOptItem below. The sheet itself is an ordinary modal property
// sheet (plat/prsht.h), driven through plat::ui::OnModal.
#pragma once

#include "plat/prsht.h"

// Sheet-function reasons.
#define PROPSHEETUI_REASON_INIT 0
#define PROPSHEETUI_REASON_GET_INFO_HEADER 1
#define PROPSHEETUI_REASON_DESTROY 2
#define PROPSHEETUI_REASON_SET_RESULT 3
#define PROPSHEETUI_REASON_GET_ICON 4
#define PROPSHEETUI_INFO_VERSION 0x0100
#define PSUIINFO_UNICODE 0x0001

// Results (the sheet's result and a sheet function's Result).
#define CPSUI_CANCEL 0
#define CPSUI_OK 1
#define CPSUI_RESTARTWINDOWS 2
#define CPSUI_REBOOTSYSTEM 3
#define ERR_CPSUI_GETLASTERROR (-1)

// Host functions (PFNCOMPROPSHEET).
#define CPSFUNC_ADD_HPROPSHEETPAGE 0
#define CPSFUNC_ADD_PROPSHEETPAGEW 1
#define CPSFUNC_ADD_PCOMPROPSHEETUIW 3
#define CPSFUNC_ADD_PFNPROPSHEETUIW 5
#define CPSFUNC_DELETE_HCOMPROPSHEET 6
#define CPSFUNC_SET_HSTARTPAGE 7
#define CPSFUNC_GET_PAGECOUNT 8
#define CPSFUNC_SET_RESULT 9
#define CPSFUNC_INSERT_PSUIPAGEW 17

// Insert records (CPSFUNC_INSERT_PSUIPAGEW).
#define PSUIPAGE_GROUP_PARENT 0
#define PSUIPAGE_PCOMPROPSHEETUI 1
#define PSUIPAGE_PROPSHEETPAGE 2
#define PSUIPAGE_HPROPSHEETPAGE 3
#define PSUIPAGE_PFNPROPSHEETUI 4
#define INSPSUIPAGE_MODE_BEFORE 0
#define INSPSUIPAGE_MODE_AFTER 1
#define INSPSUIPAGE_MODE_FIRST_CHILD 2
#define INSPSUIPAGE_MODE_LAST_CHILD 3
#define INSPSUIPAGE_MODE_INDEX 4

// Header flags (PROPSHEETUI_INFO_HEADER).
#define PSUIHDRF_NOAPPLYNOW 0x0002
#define PSUIHDRF_PROPTITLE 0x0004
#define PSUIHDRF_USEHICON 0x0008
#define PSUIHDRF_DEFTITLE 0x0010
#define PSUIHDRF_EXACT_PTITLE 0x0020

// Option-item flags.
#define OPTIF_COLLAPSE 0x00000001
#define OPTIF_HIDE 0x00000002
#define OPTIF_CALLBACK 0x00000004
#define OPTIF_CHANGED 0x00000008
#define OPTIF_CHANGEONCE 0x00000010
#define OPTIF_DISABLED 0x00000020
#define OPTIF_ECB_CHECKED 0x00000040
#define OPTIF_EXT_HIDE 0x00000080
#define OPTIF_EXT_DISABLED 0x00000100
#define OPTIF_SEL_AS_HICON 0x00000200
#define OPTIF_EXT_IS_EXTPUSH 0x00000400
#define OPTIF_NO_GROUPBOX_NAME 0x00000800
#define OPTIF_OVERLAY_WARNING_ICON 0x00001000
#define OPTIF_OVERLAY_STOP_ICON 0x00002000
#define OPTIF_OVERLAY_NO_ICON 0x00004000
#define OPTIF_INITIAL_TVITEM 0x00008000
#define OPTIF_HAS_POIEXT 0x00010000

// Option types.
#define TVOT_2STATES 0
#define TVOT_3STATES 1
#define TVOT_UDARROW 2
#define TVOT_TRACKBAR 3
#define TVOT_SCROLLBAR 4
#define TVOT_LISTBOX 5
#define TVOT_COMBOBOX 6
#define TVOT_EDITBOX 7
#define TVOT_PUSHBUTTON 8
#define TVOT_CHKBOX 9
#define TVOT_NSTATES_EX 10

// Public DEVMODE fields an item stands for (OPTITEM.DMPubID).
#define DMPUB_NONE 0
#define DMPUB_ORIENTATION 1
#define DMPUB_SCALE 2
#define DMPUB_COPIES_COLLATE 3
#define DMPUB_DEFSOURCE 4
#define DMPUB_PRINTQUALITY 5
#define DMPUB_COLOR 6
#define DMPUB_DUPLEX 7
#define DMPUB_TTOPTION 8
#define DMPUB_FORMNAME 9
#define DMPUB_ICMMETHOD 10
#define DMPUB_ICMINTENT 11
#define DMPUB_MEDIATYPE 12
#define DMPUB_DITHERTYPE 13
#define DMPUB_OUTPUTBIN 14
#define DMPUB_QUALITY 15
#define DMPUB_NUP 16
#define DMPUB_PAGEORDER 17
#define DMPUB_USER 100

// Callback reasons and answers.
#define CPSUICB_REASON_SEL_CHANGED 0
#define CPSUICB_REASON_PUSHBUTTON 1
#define CPSUICB_REASON_ECB_CHANGED 2
#define CPSUICB_REASON_DLGPROC 3
#define CPSUICB_REASON_UNDO_CHANGES 4
#define CPSUICB_REASON_EXTPUSH 5
#define CPSUICB_REASON_APPLYNOW 6
#define CPSUICB_REASON_OPTITEM_SETFOCUS 7
#define CPSUICB_REASON_ITEMS_REVERTED 8
#define CPSUICB_REASON_ABOUT 9
#define CPSUICB_REASON_SETACTIVE 10
#define CPSUICB_REASON_KILLACTIVE 11
#define CPSUICB_ACTION_NONE 0
#define CPSUICB_ACTION_OPTIF_CHANGED 1
#define CPSUICB_ACTION_REINIT_ITEMS 2
#define CPSUICB_ACTION_NO_APPLY_EXIT 3
#define CPSUICB_ACTION_ITEMS_APPLIED 4

typedef LONG_PTR(CALLBACK* PFNCOMPROPSHEET)(HANDLE hComPropSheet, UINT Function, LPARAM lParam1, LPARAM lParam2);

typedef struct _PROPSHEETUI_INFO {
  WORD cbSize;
  WORD Version;
  WORD Flags;
  WORD Reason;
  HANDLE hComPropSheet;
  PFNCOMPROPSHEET pfnComPropSheet;
  LPARAM lParamInit;
  ULONG_PTR UserData;
  ULONG_PTR Result;
} PROPSHEETUI_INFO, *PPROPSHEETUI_INFO;
static_assert(offsetof(PROPSHEETUI_INFO, hComPropSheet) == 8);
static_assert(sizeof(PROPSHEETUI_INFO) == 48);

typedef LONG(CALLBACK* PFNPROPSHEETUI)(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);

typedef struct _PROPSHEETUI_INFO_HEADER {
  WORD cbSize;
  WORD Flags;
  LPWSTR pTitle;  // a text, or a string number of hInst (or of the common UI, below)
  HWND hWndParent;
  HINSTANCE hInst;
  union {
    HICON hIcon;
    ULONG_PTR IconID;
  };
} PROPSHEETUI_INFO_HEADER, *PPROPSHEETUI_INFO_HEADER;
static_assert(sizeof(PROPSHEETUI_INFO_HEADER) == 40);

typedef struct _SETRESULT_INFO {
  WORD cbSize;
  WORD wReserved;
  HANDLE hSetResult;
  LRESULT Result;
} SETRESULT_INFO, *PSETRESULT_INFO;
static_assert(sizeof(SETRESULT_INFO) == 24);

typedef struct _INSERTPSUIPAGE_INFO {
  WORD cbSize;
  BYTE Type;
  BYTE Mode;
  ULONG_PTR dwData1;
  ULONG_PTR dwData2;
  ULONG_PTR dwData3;
} INSERTPSUIPAGE_INFO, *PINSERTPSUIPAGE_INFO;
static_assert(sizeof(INSERTPSUIPAGE_INFO) == 32);

// Records reached through option items that this host only carries along.
struct _EXTCHKBOX;
struct _EXTPUSH;
struct _DLGPAGE;
struct _OIEXT;

typedef struct _OPTPARAM {
  WORD cbSize;
  BYTE Flags;
  BYTE Style;
  LPWSTR pData;  // a text, or a string number (bits 16-31 zero)
  ULONG_PTR IconID;
  LPARAM lParam;
  ULONG_PTR dwReserved[2];
} OPTPARAM, *POPTPARAM;
static_assert(sizeof(OPTPARAM) == 48);

typedef struct _OPTTYPE {
  WORD cbSize;
  BYTE Type;
  BYTE Flags;
  WORD Count;
  WORD BegCtrlID;
  POPTPARAM pOptParam;
  WORD Style;
  WORD wReserved[3];
  ULONG_PTR dwReserved[3];
} OPTTYPE, *POPTTYPE;
static_assert(sizeof(OPTTYPE) == 48);

typedef struct _OPTITEM {
  WORD cbSize;
  BYTE Level;
  BYTE DlgPageIdx;
  DWORD Flags;
  ULONG_PTR UserData;
  LPWSTR pName;  // a text, or a string number (bits 16-31 zero)
  union {
    LONG Sel;
    LPWSTR pSel;
  };
  union {
    struct _EXTCHKBOX* pExtChkBox;
    struct _EXTPUSH* pExtPush;
  };
  POPTTYPE pOptType;
  DWORD HelpIndex;
  BYTE DMPubID;
  BYTE UserItemID;
  WORD wReserved;
  struct _OIEXT* pOIExt;
  ULONG_PTR dwReserved[3];
} OPTITEM, *POPTITEM;
static_assert(offsetof(OPTITEM, Sel) == 24);
static_assert(offsetof(OPTITEM, pOptType) == 40);
static_assert(offsetof(OPTITEM, DMPubID) == 52);
static_assert(sizeof(OPTITEM) == 88);

typedef struct _CPSUICBPARAM {
  WORD cbSize;
  WORD Reason;
  HWND hDlg;
  POPTITEM pOptItem;
  WORD cOptItem;
  WORD Flags;
  POPTITEM pCurItem;
  union {
    LONG OldSel;
    LPWSTR pOldSel;
  };
  ULONG_PTR UserData;
  ULONG_PTR Result;
} CPSUICBPARAM, *PCPSUICBPARAM;
static_assert(offsetof(CPSUICBPARAM, UserData) == 48);
static_assert(sizeof(CPSUICBPARAM) == 64);

typedef LONG(CALLBACK* _CPSUICALLBACK)(PCPSUICBPARAM pCPSUICBParam);

typedef struct _COMPROPSHEETUI {
  WORD cbSize;
  WORD Flags;
  HINSTANCE hInstCaller;
  LPWSTR pCallerName;
  ULONG_PTR UserData;
  LPWSTR pHelpFile;
  _CPSUICALLBACK pfnCallBack;
  POPTITEM pOptItem;
  struct _DLGPAGE* pDlgPage;
  WORD cOptItem;
  WORD cDlgPage;
  ULONG_PTR IconID;
  LPWSTR pOptItemName;
  WORD CallerVersion;
  WORD OptItemVersion;
  ULONG_PTR dwReserved[4];
} COMPROPSHEETUI, *PCOMPROPSHEETUI;
static_assert(offsetof(COMPROPSHEETUI, cOptItem) == 64);
static_assert(sizeof(COMPROPSHEETUI) == 128);

// The common UI's own texts and icons, for header titles given by number.
#define IDS_CPSUI_DEVICE_SETTINGS 64717
#define IDI_CPSUI_STOCK_PRINTER 64062

extern "C" {

// Runs the sheet of `pfnPropSheetUI`: INIT (lParam as lParamInit; a result
// of 0 or less ends here), GET_INFO_HEADER, the modal sheet of every page
// added under it, then DESTROY for every sheet function that was
// initialised, the innermost first (lParam 1 when the sheet saved changes).
// *pResult receives the function's Result as it stands then (set at
// SET_RESULT; CPSUI_CANCEL when nothing set it). The return value is the
// property sheet's: CPSUI_CANCEL, CPSUI_OK, CPSUI_RESTARTWINDOWS or
// CPSUI_REBOOTSYSTEM, or ERR_CPSUI_GETLASTERROR.
//
// Host functions: CPSFUNC_ADD_* answer the new handle (0 on failure);
// CPSFUNC_INSERT_PSUIPAGEW takes the reference handle in lParam1 and the
// record in lParam2 (first and last child go under hComPropSheet);
// CPSFUNC_SET_RESULT (lParam1 a handle or 0 for hComPropSheet itself,
// lParam2 the result) calls SET_RESULT on each sheet function above that
// handle, innermost first, each passing on its own Result, and answers the
// number of calls. A page of option items answers its callback at
// PSN_SETACTIVE, PSN_KILLACTIVE and PSN_APPLY; after an apply that the
// callback does not refuse (CPSUICB_ACTION_NO_APPLY_EXIT) it sets the result
// CPSUI_OK for its page.
PLATAPI LONG WINAPI CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam,
                                           LPDWORD pResult);

}  // extern "C"

namespace plat::ui {
// The user's hand on a page of option items (a page window of the common
// UI): picks selection `sel` of item `index` (a push-button item is pushed
// instead). The callback hears of it when the item has OPTIF_CALLBACK
// (CPSUICB_REASON_SEL_CHANGED with the old selection, or _PUSHBUTTON) and the
// sheet learns of the change (PSM_CHANGED). Hidden or disabled items, and a
// selection outside a list item's range, are refused (false).
PLATAPI bool SelectOptItem(HWND page, int index, LONG sel);
// Moves the focus to item `index` (CPSUICB_REASON_OPTITEM_SETFOCUS for an
// item with OPTIF_CALLBACK); it becomes the current item of later callbacks.
PLATAPI bool FocusOptItem(HWND page, int index);
}  // namespace plat::ui
