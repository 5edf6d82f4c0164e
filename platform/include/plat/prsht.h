// Property sheets: pages made from dialog templates, the sheet frame with its
// tab control and OK / Cancel / Apply / Help buttons, modal and modeless.
//
// The sheet sends its pages the PSN_ notifications in the order Windows does:
// WM_INITDIALOG when a page is first shown, PSN_SETACTIVE at every switch to
// it, PSN_KILLACTIVE when it is left (refused by a non-zero DWLP_MSGRESULT),
// PSN_APPLY to every created page at OK and Apply (PSNRET_INVALID keeps the
// sheet open), PSN_QUERYCANCEL and PSN_RESET at Cancel. A test drives a modal
// sheet through plat::ui::OnModal (kind ModalKind::PropertySheet) with the
// PSM_ messages below or the user's hand of plat/user.h and plat/commctrl.h.
#pragma once

#include "plat/commctrl.h"
#include "plat/user.h"

struct _PSP;
typedef struct _PSP* HPROPSHEETPAGE;

struct _PROPSHEETPAGEW;
typedef UINT(CALLBACK* LPFNPSPCALLBACKW)(HWND hwnd, UINT msg, struct _PROPSHEETPAGEW* ppsp);
typedef int(CALLBACK* PFNPROPSHEETCALLBACK)(HWND hwnd, UINT msg, LPARAM lParam);

// Page flags.
#define PSP_DEFAULT 0x00000000
#define PSP_DLGINDIRECT 0x00000001
#define PSP_USEHICON 0x00000002
#define PSP_USEICONID 0x00000004
#define PSP_USETITLE 0x00000008
#define PSP_RTLREADING 0x00000010
#define PSP_HASHELP 0x00000020
#define PSP_USEREFPARENT 0x00000040
#define PSP_USECALLBACK 0x00000080
#define PSP_PREMATURE 0x00000400
#define PSP_HIDEHEADER 0x00000800
#define PSP_USEHEADERTITLE 0x00001000
#define PSP_USEHEADERSUBTITLE 0x00002000
#define PSP_USEFUSIONCONTEXT 0x00004000

// Page callback messages.
#define PSPCB_ADDREF 0
#define PSPCB_RELEASE 1
#define PSPCB_CREATE 2

typedef struct _PROPSHEETPAGEW {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  union {
    LPCWSTR pszTemplate;
    LPCDLGTEMPLATE pResource;
  };
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKW pfnCallback;
  UINT* pcRefParent;
  // Second layout.
  LPCWSTR pszHeaderTitle;
  LPCWSTR pszHeaderSubTitle;
  // Third layout.
  HANDLE hActCtx;
  // Fourth layout.
  union {
    HBITMAP hbmHeader;
    LPCWSTR pszbmHeader;
  };
} PROPSHEETPAGEW, *LPPROPSHEETPAGEW;
typedef const PROPSHEETPAGEW* LPCPROPSHEETPAGEW;
#define PROPSHEETPAGEW_V1_SIZE 72
#define PROPSHEETPAGEW_V2_SIZE 88
#define PROPSHEETPAGEW_V3_SIZE 96
#define PROPSHEETPAGEW_V4_SIZE 104
static_assert(offsetof(PROPSHEETPAGEW, lParam) == 48);
static_assert(offsetof(PROPSHEETPAGEW, pcRefParent) == 64);
static_assert(offsetof(PROPSHEETPAGEW, hActCtx) == 88);
static_assert(sizeof(PROPSHEETPAGEW) == PROPSHEETPAGEW_V4_SIZE);

// Sheet flags.
#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_USEHICON 0x00000002
#define PSH_USEICONID 0x00000004
#define PSH_PROPSHEETPAGE 0x00000008
#define PSH_WIZARDHASFINISH 0x00000010
#define PSH_WIZARD 0x00000020
#define PSH_USEPSTARTPAGE 0x00000040
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_USECALLBACK 0x00000100
#define PSH_HASHELP 0x00000200
#define PSH_MODELESS 0x00000400
#define PSH_RTLREADING 0x00000800
#define PSH_WIZARDCONTEXTHELP 0x00001000
#define PSH_NOCONTEXTHELP 0x02000000

// Sheet callback messages.
#define PSCB_INITIALIZED 1
#define PSCB_PRECREATE 2

typedef struct _PROPSHEETHEADERW {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszCaption;
  UINT nPages;
  union {
    UINT nStartPage;
    LPCWSTR pStartPage;
  };
  union {
    LPCPROPSHEETPAGEW ppsp;
    HPROPSHEETPAGE* phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback;
  // Second layout.
  union {
    HBITMAP hbmWatermark;
    LPCWSTR pszbmWatermark;
  };
  HPALETTE hplWatermark;
  union {
    HBITMAP hbmHeader;
    LPCWSTR pszbmHeader;
  };
} PROPSHEETHEADERW, *LPPROPSHEETHEADERW;
typedef const PROPSHEETHEADERW* LPCPROPSHEETHEADERW;
#define PROPSHEETHEADERW_V1_SIZE 72
#define PROPSHEETHEADERW_V2_SIZE 96
static_assert(offsetof(PROPSHEETHEADERW, nPages) == 40);
static_assert(offsetof(PROPSHEETHEADERW, phpage) == 56);
static_assert(sizeof(PROPSHEETHEADERW) == PROPSHEETHEADERW_V2_SIZE);

#define MAXPROPPAGES 100

// Notifications to the pages (WM_NOTIFY with a PSHNOTIFY).
#define PSN_FIRST (0U - 200U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_WIZBACK (PSN_FIRST - 6)
#define PSN_WIZNEXT (PSN_FIRST - 7)
#define PSN_WIZFINISH (PSN_FIRST - 8)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)
#define PSN_GETOBJECT (PSN_FIRST - 10)
#define PSN_TRANSLATEACCELERATOR (PSN_FIRST - 12)
#define PSN_QUERYINITIALFOCUS (PSN_FIRST - 13)
#define PSN_LAST (0U - 299U)

// PSN_APPLY answers (through DWLP_MSGRESULT).
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2
#define PSNRET_MESSAGEHANDLED 3

typedef struct _PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;  // PSN_APPLY: TRUE for OK, FALSE for Apply; PSN_RESET: TRUE for the close box
} PSHNOTIFY, *LPPSHNOTIFY;

// Messages to the sheet.
#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_RESTARTWINDOWS (WM_USER + 105)
#define PSM_REBOOTSYSTEM (WM_USER + 106)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_QUERYSIBLINGS (WM_USER + 108)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_SETCURSELID (WM_USER + 114)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_ISDIALOGMESSAGE (WM_USER + 117)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_INSERTPAGE (WM_USER + 119)
#define PSM_SETTITLEW (WM_USER + 120)
#define PSM_HWNDTOINDEX (WM_USER + 129)
#define PSM_INDEXTOHWND (WM_USER + 130)
#define PSM_PAGETOINDEX (WM_USER + 131)
#define PSM_INDEXTOPAGE (WM_USER + 132)
#define PSM_IDTOINDEX (WM_USER + 133)
#define PSM_INDEXTOID (WM_USER + 134)
#define PSM_GETRESULT (WM_USER + 135)
static_assert(PSM_CHANGED == 0x468);

// PSM_PRESSBUTTON buttons.
#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6

// Results of a modal sheet beyond 0 (nothing saved) and 1 (saved).
#define ID_PSRESTARTWINDOWS 0x2
#define ID_PSREBOOTSYSTEM (ID_PSRESTARTWINDOWS | 0x1)

// Control ids of the sheet frame.
#define IDD_PSHEET_TABS 0x3020
#define IDD_PSHEET_APPLYNOW 0x3021
#define IDD_PSHEET_HELP 0x0009

#define PropSheet_SetCurSel(s, hpage, index) \
  SendMessageW(s, PSM_SETCURSEL, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(hpage))
#define PropSheet_RemovePage(s, index, hpage) \
  SendMessageW(s, PSM_REMOVEPAGE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(hpage))
#define PropSheet_AddPage(s, hpage) SendMessageW(s, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(hpage))
#define PropSheet_InsertPage(s, index, hpage) \
  SendMessageW(s, PSM_INSERTPAGE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(hpage))
#define PropSheet_Changed(s, hwndPage) SendMessageW(s, PSM_CHANGED, reinterpret_cast<WPARAM>(hwndPage), 0)
#define PropSheet_UnChanged(s, hwndPage) SendMessageW(s, PSM_UNCHANGED, reinterpret_cast<WPARAM>(hwndPage), 0)
#define PropSheet_RestartWindows(s) SendMessageW(s, PSM_RESTARTWINDOWS, 0, 0)
#define PropSheet_RebootSystem(s) SendMessageW(s, PSM_REBOOTSYSTEM, 0, 0)
#define PropSheet_CancelToClose(s) PostMessageW(s, PSM_CANCELTOCLOSE, 0, 0)
#define PropSheet_QuerySiblings(s, wp, lp) SendMessageW(s, PSM_QUERYSIBLINGS, static_cast<WPARAM>(wp), static_cast<LPARAM>(lp))
#define PropSheet_Apply(s) SendMessageW(s, PSM_APPLY, 0, 0)
#define PropSheet_PressButton(s, btn) PostMessageW(s, PSM_PRESSBUTTON, static_cast<WPARAM>(btn), 0)
#define PropSheet_SetCurSelByID(s, id) SendMessageW(s, PSM_SETCURSELID, 0, static_cast<LPARAM>(id))
#define PropSheet_GetTabControl(s) reinterpret_cast<HWND>(SendMessageW(s, PSM_GETTABCONTROL, 0, 0))
#define PropSheet_IsDialogMessage(s, msg) SendMessageW(s, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(msg))
#define PropSheet_GetCurrentPageHwnd(s) reinterpret_cast<HWND>(SendMessageW(s, PSM_GETCURRENTPAGEHWND, 0, 0))
#define PropSheet_SetTitle(s, style, text) \
  SendMessageW(s, PSM_SETTITLEW, static_cast<WPARAM>(style), reinterpret_cast<LPARAM>(text))
#define PropSheet_HwndToIndex(s, hwnd) static_cast<int>(SendMessageW(s, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(hwnd), 0))
#define PropSheet_IndexToHwnd(s, i) reinterpret_cast<HWND>(SendMessageW(s, PSM_INDEXTOHWND, static_cast<WPARAM>(i), 0))
#define PropSheet_PageToIndex(s, hpage) \
  static_cast<int>(SendMessageW(s, PSM_PAGETOINDEX, 0, reinterpret_cast<LPARAM>(hpage)))
#define PropSheet_IndexToPage(s, i) \
  reinterpret_cast<HPROPSHEETPAGE>(SendMessageW(s, PSM_INDEXTOPAGE, static_cast<WPARAM>(i), 0))
#define PropSheet_IdToIndex(s, id) static_cast<int>(SendMessageW(s, PSM_IDTOINDEX, 0, static_cast<LPARAM>(id)))
#define PropSheet_IndexToId(s, i) SendMessageW(s, PSM_INDEXTOID, static_cast<WPARAM>(i), 0)
#define PropSheet_GetResult(s) static_cast<int>(SendMessageW(s, PSM_GETRESULT, 0, 0))

extern "C" {

// Copies the page description (dwSize bytes, so data a caller appends after
// the structure travels with it); the copy is what the page's WM_INITDIALOG
// and callbacks receive. Fails (null) for a size below the first layout or a
// template that cannot be found or read.
PLATAPI HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW page);
// Destroys a page that no sheet owns (a sheet destroys its own pages).
PLATAPI BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE page);
// Modal: 1 when changes were saved (OK, or Apply before the close), 0 when
// not, ORed with ID_PSRESTARTWINDOWS / ID_PSREBOOTSYSTEM; -1 on failure.
// Modeless (PSH_MODELESS): the sheet's window; the caller pumps messages,
// passes them through PSM_ISDIALOGMESSAGE and destroys the sheet once
// PSM_GETCURRENTPAGEHWND answers null.
PLATAPI INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW header);

}  // extern "C"
