// Common controls: list view with its header, tab control, up-down, trackbar,
// progress bar, tooltips, image lists, toolbar, status bar and tree view.
// Each keeps its state and notifies its parent (WM_NOTIFY, WM_COMMAND,
// WM_HSCROLL/WM_VSCROLL) in the order Windows does.
#pragma once

#include "plat/user.h"

// A handle type of its own, declared ahead of the ImageList_ prototypes below that take and return
// it.
ZEMRA_DECLARE_HANDLE(HIMAGELIST);

#define WC_LISTVIEWW u"SysListView32"
#define WC_HEADERW u"SysHeader32"
#define WC_TABCONTROLW u"SysTabControl32"
#define WC_TREEVIEWW u"SysTreeView32"
#define UPDOWN_CLASSW u"msctls_updown32"
#define TRACKBAR_CLASSW u"msctls_trackbar32"
#define PROGRESS_CLASSW u"msctls_progress32"
#define TOOLTIPS_CLASSW u"tooltips_class32"
#define STATUSCLASSNAMEW u"msctls_statusbar32"
#define TOOLBARCLASSNAMEW u"ToolbarWindow32"
#define ANIMATE_CLASSW u"SysAnimate32"
#define HOTKEY_CLASSW u"msctls_hotkey32"

// dwSize is to hold sizeof(INITCOMMONCONTROLSEX) before the call, as with other Windows structures
// that carry their own size. dwICC is an OR of the ICC_ bits below.
typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;
#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_HOTKEY_CLASS 0x00000040
#define ICC_ANIMATE_CLASS 0x00000080
// The union of the eight bits above: 0x01 through 0x80 add up to 0xFF. ICC_STANDARD_CLASSES lies
// outside that range, so it has to be ORed in separately.
#define ICC_WIN95_CLASSES 0x000000FF
#define ICC_STANDARD_CLASSES 0x00004000

// Common notification codes.
#define NM_FIRST 0U
// Codes count down from zero in unsigned arithmetic, so NM_CLICK is 0U - 2 = 0xFFFFFFFE. Each
// family starts lower (LVN_ at -100, TVN_ at -400, TCN_ at -550, UDN_ at -721), which keeps one
// switch on the code free of clashes. Compare them as UINT; widened to a 64-bit signed type they
// are large positive numbers.
#define NM_OUTOFMEMORY (NM_FIRST - 1)
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)
#define NM_RCLICK (NM_FIRST - 5)
#define NM_RDBLCLK (NM_FIRST - 6)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)
#define NM_CUSTOMDRAW (NM_FIRST - 12)
#define CDDS_PREPAINT 0x00000001
#define CDDS_POSTPAINT 0x00000002
#define CDDS_ITEM 0x00010000
// 0x00010001, which still contains the CDDS_PREPAINT bit. Compare the whole stage for equality: a
// test of dwDrawStage & CDDS_PREPAINT is true both for the control's own prepaint and for each
// item's.
#define CDDS_ITEMPREPAINT (CDDS_ITEM | CDDS_PREPAINT)
#define CDDS_SUBITEM 0x00020000
#define CDRF_DODEFAULT 0x00000000
#define CDRF_NEWFONT 0x00000002
#define CDRF_SKIPDEFAULT 0x00000004
#define CDRF_NOTIFYITEMDRAW 0x00000020
// Shares 0x20 with CDRF_NOTIFYITEMDRAW. The stage being answered tells them apart: returned from
// CDDS_PREPAINT it asks for item notifications, returned from CDDS_ITEMPREPAINT it asks for
// subitem ones.
#define CDRF_NOTIFYSUBITEMDRAW 0x00000020
#define CDIS_SELECTED 0x0001
#define CDIS_FOCUS 0x0010
// Both special colours have a nonzero top byte, while RGB colours use the low 24 bits, so neither
// can be confused with a real colour such as white, 0x00FFFFFF.
#define CLR_NONE 0xFFFFFFFFL
#define CLR_DEFAULT 0xFF000000L

// hdr has to stay first: WM_NOTIFY passes an NMHDR pointer in lParam, and the receiver casts it to
// the larger structure once it has read the code. The other NM structures here follow the same
// rule.
typedef struct tagNMCUSTOMDRAWINFO {
  NMHDR hdr;
  DWORD dwDrawStage;
  HDC hdc;
  RECT rc;
  DWORD_PTR dwItemSpec;
  UINT uItemState;
  LPARAM lItemlParam;
} NMCUSTOMDRAW, *LPNMCUSTOMDRAW;
// Extends NMCUSTOMDRAW by embedding it first, so the same pointer serves as NMHDR, NMCUSTOMDRAW or
// this type. In Windows the handler recolours an item by writing clrText and clrTextBk in place
// during the prepaint stage.
typedef struct tagNMLVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  COLORREF clrText;
  COLORREF clrTextBk;
  int iSubItem;
  DWORD dwItemType;
  COLORREF clrFace;
  int iIconEffect;
  int iIconPhase;
  int iPartId;
  int iStateId;
  RECT rcText;
  UINT uAlign;
} NMLVCUSTOMDRAW, *LPNMLVCUSTOMDRAW;

// Image lists.
#define ILC_MASK 0x00000001
// The ILC_COLOR values form one field, not separate flags; from ILC_COLOR4 to ILC_COLOR32 the
// number is the bit depth. ILC_COLOR24 (0x18) contains the bits of both ILC_COLOR16 and
// ILC_COLOR8, so mask out the field and compare. ILC_MASK uses bit 0, which none of the depths
// touch, and can be ORed with them.
#define ILC_COLOR 0x00000000
#define ILC_COLORDDB 0x000000FE
#define ILC_COLOR4 0x00000004
#define ILC_COLOR8 0x00000008
#define ILC_COLOR16 0x00000010
#define ILC_COLOR24 0x00000018
#define ILC_COLOR32 0x00000020
#define ILD_NORMAL 0x00000000
#define ILD_TRANSPARENT 0x00000001
#define ILD_MASK 0x00000010

// List view.
#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
// The view is a two-bit number, so apply this mask and then compare. LVS_LIST is 3, and 3 &
// LVS_REPORT is nonzero although the view is not a report; LVS_ICON is 0 and cannot be found by a
// bit test at all.
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_SORTASCENDING 0x0010
#define LVS_SORTDESCENDING 0x0020
// In Windows a list view destroys its assigned image lists when it is destroyed, unless this style
// is set. With the style the application keeps ownership and calls ImageList_Destroy itself.
#define LVS_SHAREIMAGELISTS 0x0040
#define LVS_NOLABELWRAP 0x0080
#define LVS_AUTOARRANGE 0x0100
#define LVS_EDITLABELS 0x0200
#define LVS_OWNERDRAWFIXED 0x0400
#define LVS_ALIGNLEFT 0x0800
#define LVS_ALIGNTOP 0x0000
#define LVS_OWNERDATA 0x1000
#define LVS_NOSCROLL 0x2000
#define LVS_NOCOLUMNHEADER 0x4000
#define LVS_NOSORTHEADER 0x8000
// Extended styles are a separate set of bits and travel through LVM_SETEXTENDEDLISTVIEWSTYLE, not
// the window style. The numbers overlap: LVS_EX_CHECKBOXES is 0x4, and so is LVS_SINGLESEL, so
// mixing the two sets changes the wrong behaviour without any compile error.
#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_SUBITEMIMAGES 0x00000002
#define LVS_EX_CHECKBOXES 0x00000004
#define LVS_EX_TRACKSELECT 0x00000008
#define LVS_EX_HEADERDRAGDROP 0x00000010
#define LVS_EX_FULLROWSELECT 0x00000020
#define LVS_EX_ONECLICKACTIVATE 0x00000040
#define LVS_EX_DOUBLEBUFFER 0x00010000
// The LVM_, TVM_, HDM_ and TCM_ bases are 0x1000, 0x1100, 0x1200 and 0x1300, leaving 256 numbers
// to each family. The highest here, LVM_SETITEMTEXTW, is 0x1000 + 116 = 0x1074, well below the
// tree view's range.
#define LVM_FIRST 0x1000
#define LVM_GETBKCOLOR (LVM_FIRST + 0)
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_REDRAWITEMS (LVM_FIRST + 21)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETHEADER (LVM_FIRST + 31)
#define LVM_SETTEXTCOLOR (LVM_FIRST + 36)
#define LVM_GETTEXTBKCOLOR (LVM_FIRST + 37)
#define LVM_SETTEXTBKCOLOR (LVM_FIRST + 38)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_SETITEMCOUNT (LVM_FIRST + 47)
#define LVM_SORTITEMS (LVM_FIRST + 48)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETSUBITEMRECT (LVM_FIRST + 56)
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
#define LVM_SORTITEMSEX (LVM_FIRST + 81)
#define LVM_FINDITEMW (LVM_FIRST + 83)
#define LVM_GETSTRINGWIDTHW (LVM_FIRST + 87)
#define LVM_GETCOLUMNW (LVM_FIRST + 95)
#define LVM_SETCOLUMNW (LVM_FIRST + 96)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)
#define LVM_SETITEMTEXTW (LVM_FIRST + 116)
#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008
#define LVIF_INDENT 0x0010
#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_CUT 0x0004
#define LVIS_DROPHILITED 0x0008
#define LVIS_OVERLAYMASK 0x0F00
#define LVIS_STATEIMAGEMASK 0xF000
// Moves a one-based state image index into bits 12 to 15, the field that LVIS_STATEIMAGEMASK
// selects. Index 2 gives 0x2000, 0 means no state image, and 15 is the largest that fits. With
// LVS_EX_CHECKBOXES Windows uses image 1 for unchecked and 2 for checked.
#define INDEXTOSTATEIMAGEMASK(i) ((i) << 12)
#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002
#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2
#define LVIR_SELECTBOUNDS 3
#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2
#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCF_IMAGE 0x0010
#define LVCF_ORDER 0x0020
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
// Negative, so that neither request can be taken for a pixel width. The first fits the column to
// its item text; the second takes the header text into account too.
#define LVSCW_AUTOSIZE (-1)
#define LVSCW_AUTOSIZE_USEHEADER (-2)
#define LVFI_PARAM 0x0001
#define LVFI_STRING 0x0002
#define LVFI_PARTIAL 0x0008
#define LVFI_WRAP 0x0020
// A marker address with all bits set, not a string. Test pszText against it before reading any
// characters; the control then asks its parent for the text through LVN_GETDISPINFOW.
// I_IMAGECALLBACK plays the same part for iImage.
#define LPSTR_TEXTCALLBACKW (reinterpret_cast<LPWSTR>(static_cast<intptr_t>(-1)))
#define I_IMAGECALLBACK (-1)
// The subtraction wraps by design: LVN_ITEMCHANGED is -101, or 0xFFFFFF9B as a UINT.
#define LVN_FIRST (0U - 100U)
#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_INSERTITEM (LVN_FIRST - 2)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_DELETEALLITEMS (LVN_FIRST - 4)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)
#define LVN_KEYDOWN (LVN_FIRST - 55)
#define LVN_GETDISPINFOW (LVN_FIRST - 77)

// mask holds the LVIF_ bits that say which fields count, so a field without its bit is to be left
// alone. stateMask does the same within state: selecting an item without moving the focus uses
// LVIS_SELECTED in both. cchTextMax counts characters, not bytes, and matters when pszText is a
// buffer to be filled.
typedef struct tagLVITEMW {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
  int iGroupId;
  UINT cColumns;
  PUINT puColumns;
  int* piColFmt;
  int iGroup;
} LVITEMW, *LPLVITEMW;
// Pins the 64-bit layout. Five 4-byte fields and 4 bytes of padding put pszText at 24, lParam ends
// at 48, puColumns starts at 64, and iGroup plus tail padding reaches 88. With 4-byte pointers the
// assertion fails.
static_assert(sizeof(LVITEMW) == 88);
typedef struct tagLVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
  int cxMin;
  int cxDefault;
  int cxIdeal;
} LVCOLUMNW, *LPLVCOLUMNW;
// flags picks the criterion: LVFI_PARAM matches lParam, LVFI_STRING matches psz. LVFI_PARTIAL
// accepts an item whose text begins with psz, and LVFI_WRAP carries the search on from the top
// after the last item.
typedef struct tagLVFINDINFOW {
  UINT flags;
  LPCWSTR psz;
  LPARAM lParam;
  POINT pt;
  UINT vkDirection;
} LVFINDINFOW;
// uChanged holds LVIF_ bits, uNewState and uOldState hold LVIS_ bits. An item has just become
// selected when LVIS_SELECTED is in uNewState but not in uOldState; testing the new state alone
// also fires when only the focus moved on a selected item.
typedef struct tagNMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW;
typedef struct tagLVDISPINFOW {
  NMHDR hdr;
  LVITEMW item;
} NMLVDISPINFOW;
// In Windows LVM_SORTITEMS passes the lParam values of two items, whereas LVM_SORTITEMSEX passes
// their indices; the third argument is the caller's own value in both cases. A callback written
// for one therefore misreads its arguments under the other. The result is negative, zero or
// positive.
typedef int(CALLBACK* PFNLVCOMPARE)(LPARAM, LPARAM, LPARAM);

// Header.
#define HDM_FIRST 0x1200
#define HDM_GETITEMCOUNT (HDM_FIRST + 0)
#define HDM_SETIMAGELIST (HDM_FIRST + 8)
#define HDM_GETIMAGELIST (HDM_FIRST + 9)
#define HDM_GETITEMW (HDM_FIRST + 11)
#define HDM_SETITEMW (HDM_FIRST + 12)
#define HDM_GETBITMAPMARGIN (HDM_FIRST + 21)
#define HDS_HORZ 0x0000
#define HDS_BUTTONS 0x0002
#define HDI_WIDTH 0x0001
#define HDI_TEXT 0x0002
#define HDI_FORMAT 0x0004
#define HDI_LPARAM 0x0008
#define HDI_BITMAP 0x0010
#define HDI_IMAGE 0x0020
#define HDF_LEFT 0x0000
#define HDF_RIGHT 0x0001
#define HDF_CENTER 0x0002
#define HDF_IMAGE 0x0800
#define HDF_BITMAP_ON_RIGHT 0x1000
#define HDF_STRING 0x4000
#define HDF_SORTUP 0x0400
#define HDF_SORTDOWN 0x0200
// As in LVITEMW, mask chooses the valid fields, here with HDI_ bits. HDI_FORMAT covers the whole
// of fmt, so to change a sort arrow read fmt first, alter HDF_SORTUP or HDF_SORTDOWN, and write it
// back; otherwise the justification and HDF_STRING are lost.
typedef struct _HD_ITEMW {
  UINT mask;
  int cxy;
  LPWSTR pszText;
  HBITMAP hbm;
  int cchTextMax;
  int fmt;
  LPARAM lParam;
  int iImage;
  int iOrder;
  UINT type;
  void* pvFilter;
  UINT state;
} HDITEMW, *LPHDITEMW;

// Tab control.
#define TCS_SCROLLOPPOSITE 0x0001
#define TCS_BOTTOM 0x0002
// Same bit as TCS_BOTTOM. TCS_VERTICAL decides the meaning: without it the tabs sit at the bottom,
// with it they sit on the right.
#define TCS_RIGHT 0x0002
#define TCS_MULTISELECT 0x0004
#define TCS_FLATBUTTONS 0x0008
#define TCS_FORCEICONLEFT 0x0010
#define TCS_FORCELABELLEFT 0x0020
#define TCS_HOTTRACK 0x0040
#define TCS_VERTICAL 0x0080
// TCS_TABS, TCS_SINGLELINE and TCS_RIGHTJUSTIFY are zero and merely name the absence of
// TCS_BUTTONS, TCS_MULTILINE and TCS_RAGGEDRIGHT. ANDing a style with them yields 0, so test for
// the opposite bit.
#define TCS_TABS 0x0000
#define TCS_BUTTONS 0x0100
#define TCS_SINGLELINE 0x0000
#define TCS_MULTILINE 0x0200
#define TCS_RIGHTJUSTIFY 0x0000
#define TCS_FIXEDWIDTH 0x0400
#define TCS_RAGGEDRIGHT 0x0800
#define TCS_FOCUSONBUTTONDOWN 0x1000
#define TCS_OWNERDRAWFIXED 0x2000
#define TCS_TOOLTIPS 0x4000
#define TCS_FOCUSNEVER 0x8000
#define TCM_FIRST 0x1300
#define TCM_GETIMAGELIST (TCM_FIRST + 2)
#define TCM_SETIMAGELIST (TCM_FIRST + 3)
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_SETITEMSIZE (TCM_FIRST + 41)
#define TCM_GETTOOLTIPS (TCM_FIRST + 45)
#define TCM_SETTOOLTIPS (TCM_FIRST + 46)
#define TCM_GETCURFOCUS (TCM_FIRST + 47)
#define TCM_SETCURFOCUS (TCM_FIRST + 48)
#define TCM_GETITEMW (TCM_FIRST + 60)
#define TCM_SETITEMW (TCM_FIRST + 61)
#define TCM_INSERTITEMW (TCM_FIRST + 62)
#define TCIF_TEXT 0x0001
#define TCIF_IMAGE 0x0002
#define TCIF_RTLREADING 0x0004
#define TCIF_PARAM 0x0008
#define TCIF_STATE 0x0010
#define TCN_FIRST (0U - 550U)
#define TCN_KEYDOWN (TCN_FIRST - 0)
#define TCN_SELCHANGE (TCN_FIRST - 1)
// Sent before TCN_SELCHANGE although its code comes after it. In Windows a nonzero result from the
// parent keeps the current tab, and TCN_SELCHANGE does not follow.
#define TCN_SELCHANGING (TCN_FIRST - 2)
typedef struct tagTCITEMW {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
} TCITEMW, *LPTCITEMW;

// Up-down.
#define UDS_WRAP 0x0001
#define UDS_SETBUDDYINT 0x0002
#define UDS_ALIGNRIGHT 0x0004
#define UDS_ALIGNLEFT 0x0008
#define UDS_AUTOBUDDY 0x0010
#define UDS_ARROWKEYS 0x0020
#define UDS_HORZ 0x0040
#define UDS_NOTHOUSANDS 0x0080
#define UDS_HOTTRACK 0x0100
// Windows packs two 16-bit limits into lParam with the upper one in the low word and the lower one
// in the high word, the reverse of TBM_SETRANGE. A range whose upper limit is below its lower one
// turns the arrows' direction round. UDM_SETRANGE32 passes full ints, lower limit in wParam and
// upper in lParam.
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETACCEL (WM_USER + 107)
#define UDM_GETACCEL (WM_USER + 108)
#define UDM_SETBASE (WM_USER + 109)
#define UDM_GETBASE (WM_USER + 110)
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)
#define UDN_FIRST (0U - 721U)
#define UDN_DELTAPOS (UDN_FIRST - 1)
#define UD_MAXVAL 0x7fff
// -32767, not -32768, so the limits are symmetric and both fit in the 16-bit words used by
// UDM_SETRANGE and UDM_SETPOS.
#define UD_MINVAL (-UD_MAXVAL)
// One acceleration step: once an arrow has been held for nSec seconds, each tick moves by nInc. In
// Windows the array is sorted by nSec; {0, 1}, {2, 5} moves by 1 at first and by 5 after two
// seconds.
typedef struct _UDACCEL {
  UINT nSec;
  UINT nInc;
} UDACCEL, *LPUDACCEL;
// At UDN_DELTAPOS the move has not happened yet: iPos is the current position and iDelta the
// proposed change, so 10 and -1 mean a step to 9. A nonzero result from the parent refuses it.
typedef struct _NM_UPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
} NMUPDOWN, *LPNMUPDOWN;

// Trackbar.
#define TBS_AUTOTICKS 0x0001
#define TBS_VERT 0x0002
#define TBS_HORZ 0x0000
#define TBS_TOP 0x0004
#define TBS_BOTTOM 0x0000
// The tick side reuses one bit for both orientations: 0x4 is top on a horizontal bar and left when
// TBS_VERT is set. Bottom and right are the zero default.
#define TBS_LEFT 0x0004
#define TBS_RIGHT 0x0000
#define TBS_BOTH 0x0008
#define TBS_NOTICKS 0x0010
#define TBS_ENABLESELRANGE 0x0020
#define TBS_FIXEDLENGTH 0x0040
#define TBS_NOTHUMB 0x0080
#define TBS_TOOLTIPS 0x0100
// Numbers based on WM_USER belong to a window class and repeat between controls: WM_USER + 1 is
// TBM_GETRANGEMIN, PBM_SETRANGE, TTM_ACTIVATE and TB_ENABLEBUTTON. Sending one to the wrong kind
// of control performs another operation instead of failing.
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_SETTIC (WM_USER + 4)
#define TBM_SETPOS (WM_USER + 5)
// In Windows wParam is the redraw flag and lParam packs the minimum in the low word and the
// maximum in the high word. Limits beyond 16 bits need TBM_SETRANGEMIN and TBM_SETRANGEMAX.
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_CLEARTICS (WM_USER + 9)
#define TBM_SETTICFREQ (WM_USER + 20)
#define TBM_SETPAGESIZE (WM_USER + 21)
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)
#define TBM_GETLINESIZE (WM_USER + 24)
#define TBM_GETTHUMBRECT (WM_USER + 25)
#define TBM_GETCHANNELRECT (WM_USER + 26)
// These TB_ values are scroll codes carried in the low word of wParam with WM_HSCROLL or
// WM_VSCROLL, unrelated to the TB_ toolbar messages further down. Windows supplies the position in
// the high word just for TB_THUMBPOSITION and TB_THUMBTRACK; for the others, ask with TBM_GETPOS.
#define TB_LINEUP 0
#define TB_LINEDOWN 1
#define TB_PAGEUP 2
#define TB_PAGEDOWN 3
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_TOP 6
#define TB_BOTTOM 7
#define TB_ENDTRACK 8


// Progress bar.
#define PBS_SMOOTH 0x01
#define PBS_VERTICAL 0x04
// The limits travel as two 16-bit words in lParam, minimum in the low one. Larger totals go
// through PBM_SETRANGE32, which takes full ints in wParam and lParam.
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETBARCOLOR (WM_USER + 9)
typedef struct {
  int iLow;
  int iHigh;
} PBRANGE, *PPBRANGE;

// Animation control: a clip of uncompressed frames played on a timer.
#define ACS_CENTER 0x0001
#define ACS_TRANSPARENT 0x0002
#define ACS_AUTOPLAY 0x0004
#define ACM_OPENW (WM_USER + 103)
#define ACM_PLAY (WM_USER + 101)
#define ACM_STOP (WM_USER + 102)
#define ACM_ISPLAYING (WM_USER + 104)

// Tooltips.
#define TTS_ALWAYSTIP 0x01
#define TTS_NOPREFIX 0x02
#define TTS_BALLOON 0x40
// Makes uId a window handle instead of a number chosen by the application. The whole window is
// then the tool, and rect is not used.
#define TTF_IDISHWND 0x0001
#define TTF_CENTERTIP 0x0002
#define TTF_RTLREADING 0x0004
#define TTF_SUBCLASS 0x0010
#define TTF_TRACK 0x0020
#define TTF_ABSOLUTE 0x0080
#define TTF_TRANSPARENT 0x0100
#define TTDT_AUTOMATIC 0
#define TTDT_RESHOW 1
#define TTDT_AUTOPOP 2
#define TTDT_INITIAL 3
#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_SETDELAYTIME (WM_USER + 3)
#define TTM_GETTOOLCOUNT (WM_USER + 13)
#define TTM_TRACKACTIVATE (WM_USER + 17)
#define TTM_TRACKPOSITION (WM_USER + 18)
#define TTM_GETDELAYTIME (WM_USER + 21)
#define TTM_SETMAXTIPWIDTH (WM_USER + 24)
#define TTM_GETMAXTIPWIDTH (WM_USER + 25)
#define TTM_POP (WM_USER + 28)
#define TTM_ADDTOOLW (WM_USER + 50)
#define TTM_DELTOOLW (WM_USER + 51)
#define TTM_NEWTOOLRECTW (WM_USER + 52)
#define TTM_GETTOOLINFOW (WM_USER + 53)
#define TTM_SETTOOLINFOW (WM_USER + 54)
#define TTM_GETTEXTW (WM_USER + 56)
#define TTM_UPDATETIPTEXTW (WM_USER + 57)
// hwnd and uId together identify a tool, so deleting or updating one needs the same pair, and the
// same meaning of uId, as when it was added. cbSize is to be set before the structure is sent.
typedef struct tagTOOLINFOW {
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  UINT_PTR uId;
  RECT rect;
  HINSTANCE hinst;
  LPWSTR lpszText;
  LPARAM lParam;
  void* lpReserved;
} TTTOOLINFOW, TOOLINFOW, *LPTOOLINFOW;

// Styles shared by the bars.
#define CCS_TOP 0x00000001L
#define CCS_NOMOVEY 0x00000002L
// Equal to CCS_TOP | CCS_NOMOVEY, so compare the low two bits as a number. A plain test for
// CCS_TOP also succeeds for a bar docked at the bottom.
#define CCS_BOTTOM 0x00000003L
#define CCS_NORESIZE 0x00000004L
#define CCS_NOPARENTALIGN 0x00000008L
#define CCS_ADJUSTABLE 0x00000020L
#define CCS_NODIVIDER 0x00000040L

// Toolbar.
#define TBSTATE_CHECKED 0x01
#define TBSTATE_PRESSED 0x02
#define TBSTATE_ENABLED 0x04
#define TBSTATE_HIDDEN 0x08
#define TBSTATE_INDETERMINATE 0x10
#define TBSTATE_WRAP 0x20
#define BTNS_BUTTON 0x0000
#define BTNS_SEP 0x0001
#define BTNS_CHECK 0x0002
#define BTNS_GROUP 0x0004
// 0x0006: a check button that also belongs to a group. Button styles from BTNS_BUTTON to
// BTNS_SHOWTEXT fit in one byte because TBBUTTON::fsStyle is a BYTE.
#define BTNS_CHECKGROUP (BTNS_GROUP | BTNS_CHECK)
#define BTNS_DROPDOWN 0x0008
#define BTNS_AUTOSIZE 0x0010
#define BTNS_NOPREFIX 0x0020
#define BTNS_SHOWTEXT 0x0040
#define TBSTYLE_BUTTON BTNS_BUTTON
#define TBSTYLE_SEP BTNS_SEP
#define TBSTYLE_CHECK BTNS_CHECK
#define TBSTYLE_GROUP BTNS_GROUP
#define TBSTYLE_CHECKGROUP BTNS_CHECKGROUP
#define TBSTYLE_DROPDOWN BTNS_DROPDOWN
#define TBSTYLE_AUTOSIZE BTNS_AUTOSIZE
// From here on the TBSTYLE_ values are styles of the toolbar window, unlike the button aliases
// above. They start at 0x0100, leaving the low byte to the CCS_ styles, and would be truncated to
// zero in fsStyle.
#define TBSTYLE_TOOLTIPS 0x0100
#define TBSTYLE_WRAPABLE 0x0200
#define TBSTYLE_ALTDRAG 0x0400
#define TBSTYLE_FLAT 0x0800
#define TBSTYLE_LIST 0x1000
#define TBSTYLE_CUSTOMERASE 0x2000
#define TBSTYLE_REGISTERDROP 0x4000
#define TBSTYLE_TRANSPARENT 0x8000
#define TB_ENABLEBUTTON (WM_USER + 1)
#define TB_CHECKBUTTON (WM_USER + 2)
#define TB_PRESSBUTTON (WM_USER + 3)
#define TB_HIDEBUTTON (WM_USER + 4)
#define TB_INDETERMINATE (WM_USER + 5)
#define TB_ISBUTTONENABLED (WM_USER + 9)
#define TB_ISBUTTONCHECKED (WM_USER + 10)
#define TB_ISBUTTONPRESSED (WM_USER + 11)
#define TB_ISBUTTONHIDDEN (WM_USER + 12)
#define TB_SETSTATE (WM_USER + 17)
#define TB_GETSTATE (WM_USER + 18)
#define TB_ADDBITMAP (WM_USER + 19)
#define TB_DELETEBUTTON (WM_USER + 22)
#define TB_GETBUTTON (WM_USER + 23)
#define TB_BUTTONCOUNT (WM_USER + 24)
#define TB_COMMANDTOINDEX (WM_USER + 25)
#define TB_GETITEMRECT (WM_USER + 29)
// In Windows a toolbar created directly through its window class needs this message, with
// sizeof(TBBUTTON), before buttons are added. CreateToolbarEx takes that size as structSize.
#define TB_BUTTONSTRUCTSIZE (WM_USER + 30)
#define TB_SETBUTTONSIZE (WM_USER + 31)
#define TB_SETBITMAPSIZE (WM_USER + 32)
#define TB_AUTOSIZE (WM_USER + 33)
#define TB_GETTOOLTIPS (WM_USER + 35)
#define TB_SETTOOLTIPS (WM_USER + 36)
#define TB_SETPARENT (WM_USER + 37)
#define TB_SETCMDID (WM_USER + 42)
#define TB_SETIMAGELIST (WM_USER + 48)
#define TB_GETIMAGELIST (WM_USER + 49)
#define TB_GETRECT (WM_USER + 51)
#define TB_SETSTYLE (WM_USER + 56)
#define TB_GETSTYLE (WM_USER + 57)
#define TB_GETBUTTONSIZE (WM_USER + 58)
#define TB_GETBUTTONINFOW (WM_USER + 63)
#define TB_SETBUTTONINFOW (WM_USER + 64)
#define TB_INSERTBUTTONW (WM_USER + 67)
#define TB_ADDBUTTONSW (WM_USER + 68)
#define TB_SETEXTENDEDSTYLE (WM_USER + 84)
#define TB_GETEXTENDEDSTYLE (WM_USER + 85)
#define TB_ADDBUTTONS TB_ADDBUTTONSW
#define TB_INSERTBUTTON TB_INSERTBUTTONW
#define TB_GETBUTTONINFO TB_GETBUTTONINFOW
#define TB_SETBUTTONINFO TB_SETBUTTONINFOW
#define TBIF_IMAGE 0x00000001
#define TBIF_TEXT 0x00000002
#define TBIF_STATE 0x00000004
#define TBIF_STYLE 0x00000008
#define TBIF_LPARAM 0x00000010
#define TBIF_COMMAND 0x00000020
#define TBIF_SIZE 0x00000040
// Changes how wParam is read in TB_GETBUTTONINFOW and TB_SETBUTTONINFOW: a zero-based position
// instead of a command id. It selects no field of its own.
#define TBIF_BYINDEX 0x80000000
// A marker instance for TBADDBITMAP::hInst, not a loaded module. With it nID is one of the
// IDB_STD_ numbers rather than a resource of the application.
#define HINST_COMMCTRL (reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(-1)))
#define IDB_STD_SMALL_COLOR 0
#define IDB_STD_LARGE_COLOR 1
typedef struct _TBBUTTON {
  int iBitmap;
  int idCommand;
  BYTE fsState;
  BYTE fsStyle;
  // Fills the gap before the 8-byte dwData: 4 + 4 + 1 + 1 + 6 = 16. dwData and iString bring the
  // size to the 32 asserted below, which is also the stride of a button array.
  BYTE bReserved[6];
  DWORD_PTR dwData;
  // Wide enough for a pointer because Windows accepts either an index into the toolbar's string
  // list or the address of a string here.
  INT_PTR iString;
} TBBUTTON, *PTBBUTTON, *LPTBBUTTON;
typedef const TBBUTTON* LPCTBBUTTON;
static_assert(sizeof(TBBUTTON) == 32);
typedef struct tagTBADDBITMAP {
  HINSTANCE hInst;
  UINT_PTR nID;
} TBADDBITMAP, *LPTBADDBITMAP;
typedef struct {
  UINT cbSize;
  DWORD dwMask;
  int idCommand;
  int iImage;
  BYTE fsState;
  BYTE fsStyle;
  WORD cx;
  DWORD_PTR lParam;
  LPWSTR pszText;
  int cchText;
} TBBUTTONINFOW, *LPTBBUTTONINFOW;
// cx ends at 20, four bytes of padding align lParam at 24, pszText ends at 40, and cchText with
// tail padding makes 48.
static_assert(sizeof(TBBUTTONINFOW) == 48);

// Status bar.
#define SBARS_SIZEGRIP 0x0100
#define SBARS_TOOLTIPS 0x0800
#define SB_SETTEXTW (WM_USER + 11)
#define SB_GETTEXTW (WM_USER + 13)
#define SB_GETTEXTLENGTHW (WM_USER + 12)
// wParam is the number of parts and lParam an array of their right edges, not their widths; -1
// runs a part to the end of the bar. {100, 250, -1} gives parts of 100 and 150 pixels and one that
// takes the rest.
#define SB_SETPARTS (WM_USER + 4)
#define SB_GETPARTS (WM_USER + 6)
#define SB_GETBORDERS (WM_USER + 7)
#define SB_SETMINHEIGHT (WM_USER + 8)
#define SB_SIMPLE (WM_USER + 9)
#define SB_GETRECT (WM_USER + 10)
#define SB_ISSIMPLE (WM_USER + 14)
#define SB_SETTEXT SB_SETTEXTW
#define SB_GETTEXT SB_GETTEXTW
#define SB_GETTEXTLENGTH SB_GETTEXTLENGTHW
// The part number that addresses the single text of simple mode. It takes the highest value of the
// low byte, so ordinary parts stay below 255.
#define SB_SIMPLEID 0x00ff
// SBT_ flags share wParam of SB_SETTEXTW with the part number and so start above its low byte:
// part 1 with SBT_POPOUT is 0x0201.
#define SBT_OWNERDRAW 0x1000
#define SBT_NOBORDERS 0x0100
#define SBT_POPOUT 0x0200
#define SBT_RTLREADING 0x0400
#define SBT_NOTABPARSING 0x0800

// Tree view.
ZEMRA_DECLARE_HANDLE(HTREEITEM);
#define TVS_HASBUTTONS 0x0001
#define TVS_HASLINES 0x0002
#define TVS_LINESATROOT 0x0004
#define TVS_EDITLABELS 0x0008
#define TVS_DISABLEDRAGDROP 0x0010
#define TVS_SHOWSELALWAYS 0x0020
#define TVS_NOTOOLTIPS 0x0080
#define TVS_CHECKBOXES 0x0100
#define TVS_SINGLEEXPAND 0x0400
#define TVS_FULLROWSELECT 0x1000
// Reserved values, not addresses, so compare them and do not dereference them. The intptr_t cast
// sign-extends: on 64 bits this is 0xFFFFFFFFFFFF0000, and the next three end in 0001, 0002 and
// 0003. TVI_ROOT serves as a parent, the others as hInsertAfter.
#define TVI_ROOT (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000)))
#define TVI_FIRST (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF)))
#define TVI_LAST (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE)))
#define TVI_SORT (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFD)))
#define TVIF_TEXT 0x0001
#define TVIF_IMAGE 0x0002
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIF_HANDLE 0x0010
#define TVIF_SELECTEDIMAGE 0x0020
#define TVIF_CHILDREN 0x0040
// Refers to iIntegral, which exists in TVITEMEXW but not in TVITEMW. Setting it while passing the
// shorter structure would have the receiver read beyond its end.
#define TVIF_INTEGRAL 0x0080
#define TVIS_SELECTED 0x0002
#define TVIS_CUT 0x0004
#define TVIS_DROPHILITED 0x0008
#define TVIS_BOLD 0x0010
#define TVIS_EXPANDED 0x0020
#define TVIS_EXPANDEDONCE 0x0040
#define TVIS_OVERLAYMASK 0x0F00
// The same four bits as the list view's mask, so INDEXTOSTATEIMAGEMASK also builds tree item
// states.
#define TVIS_STATEIMAGEMASK 0xF000
#define TVIS_USERMASK 0xF000
#define I_CHILDRENCALLBACK (-1)
#define TVM_FIRST 0x1100
#define TVM_DELETEITEM (TVM_FIRST + 1)
#define TVM_EXPAND (TVM_FIRST + 2)
#define TVM_GETITEMRECT (TVM_FIRST + 4)
#define TVM_GETCOUNT (TVM_FIRST + 5)
#define TVM_GETINDENT (TVM_FIRST + 6)
#define TVM_SETINDENT (TVM_FIRST + 7)
#define TVM_GETIMAGELIST (TVM_FIRST + 8)
#define TVM_SETIMAGELIST (TVM_FIRST + 9)
#define TVM_GETNEXTITEM (TVM_FIRST + 10)
#define TVM_SELECTITEM (TVM_FIRST + 11)
#define TVM_GETVISIBLECOUNT (TVM_FIRST + 16)
#define TVM_SORTCHILDREN (TVM_FIRST + 19)
#define TVM_ENSUREVISIBLE (TVM_FIRST + 20)
#define TVM_SORTCHILDRENCB (TVM_FIRST + 21)
#define TVM_SETITEMHEIGHT (TVM_FIRST + 27)
#define TVM_GETITEMHEIGHT (TVM_FIRST + 28)
#define TVM_GETITEMSTATE (TVM_FIRST + 39)
#define TVM_INSERTITEMW (TVM_FIRST + 50)
#define TVM_GETITEMW (TVM_FIRST + 62)
#define TVM_SETITEMW (TVM_FIRST + 63)
#define TVM_INSERTITEM TVM_INSERTITEMW
#define TVM_GETITEM TVM_GETITEMW
#define TVM_SETITEM TVM_SETITEMW
#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
// Equal to TVE_COLLAPSE | TVE_EXPAND, so compare the low two bits instead of testing one.
// TVE_COLLAPSERESET is a modifier for TVE_COLLAPSE that also removes the child items.
#define TVE_TOGGLE 0x0003
#define TVE_COLLAPSERESET 0x8000
#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004
#define TVGN_FIRSTVISIBLE 0x0005
#define TVGN_NEXTVISIBLE 0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
#define TVGN_DROPHILITE 0x0008
// The selected item. TVM_GETNEXTITEM uses this code to fetch it, and TVM_SELECTITEM uses the same
// code to change it.
#define TVGN_CARET 0x0009
#define TVGN_LASTVISIBLE 0x000A
#define TVSIL_NORMAL 0
#define TVSIL_STATE 2
#define TVC_UNKNOWN 0x0000
#define TVC_BYMOUSE 0x0001
#define TVC_BYKEYBOARD 0x0002
#define TVN_FIRST (0U - 400U)
#define TVN_SELCHANGINGW (TVN_FIRST - 50)
#define TVN_SELCHANGEDW (TVN_FIRST - 51)
#define TVN_GETDISPINFOW (TVN_FIRST - 52)
#define TVN_ITEMEXPANDINGW (TVN_FIRST - 54)
#define TVN_ITEMEXPANDEDW (TVN_FIRST - 55)
#define TVN_DELETEITEMW (TVN_FIRST - 58)
#define TVN_SELCHANGING TVN_SELCHANGINGW
#define TVN_SELCHANGED TVN_SELCHANGEDW
#define TVN_ITEMEXPANDING TVN_ITEMEXPANDINGW
#define TVN_ITEMEXPANDED TVN_ITEMEXPANDEDW
#define TVN_DELETEITEM TVN_DELETEITEMW
#define TVN_GETDISPINFO TVN_GETDISPINFOW
typedef struct tagTVITEMW {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
} TVITEMW, *LPTVITEMW;
static_assert(sizeof(TVITEMW) == 56);
// Repeats the fields of TVITEMW in the same order and adds five more, so the first 56 bytes of
// both have one layout. The added 4 + 4 + 8 + 4 + 4 bytes give 80.
typedef struct tagTVITEMEXW {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
  int iIntegral;
  UINT uStateEx;
  HWND hwnd;
  int iExpandedImage;
  int iReserved;
} TVITEMEXW, *LPTVITEMEXW;
static_assert(sizeof(TVITEMEXW) == 80);
typedef struct tagTVINSERTSTRUCTW {
  HTREEITEM hParent;
  HTREEITEM hInsertAfter;
  // Both members start at offset 16 and share their leading fields, so mask can be read through
  // either. A caller that filled in item has not set the tail of itemex; read those fields when
  // mask asks for them.
  union {
    TVITEMEXW itemex;
    TVITEMW item;
  };
} TVINSERTSTRUCTW, *LPTVINSERTSTRUCTW;
static_assert(sizeof(TVINSERTSTRUCTW) == 96);
// action holds a TVC_ cause for selection changes and a TVE_ code for expansion. A selection
// change describes the item left in itemOld and the one entered in itemNew; expansion uses
// itemNew.
typedef struct tagNMTREEVIEWW {
  NMHDR hdr;
  UINT action;
  TVITEMW itemOld;
  TVITEMW itemNew;
  POINT ptDrag;
} NMTREEVIEWW, *LPNMTREEVIEWW;
static_assert(sizeof(NMTREEVIEWW) == 152);
typedef struct tagTVDISPINFOW {
  NMHDR hdr;
  TVITEMW item;
} NMTVDISPINFOW, *LPNMTVDISPINFOW;
typedef int(CALLBACK* PFNTVCOMPARE)(LPARAM, LPARAM, LPARAM);
// Sorts the direct children of hParent, not their descendants. lpfnCompare receives the lParam
// values of two items and then the lParam given here, so items need distinguishing data stored at
// insertion.
typedef struct tagTVSORTCB {
  HTREEITEM hParent;
  PFNTVCOMPARE lpfnCompare;
  LPARAM lParam;
} TVSORTCB, *LPTVSORTCB;

extern "C" {

PLATAPI void WINAPI InitCommonControls();
PLATAPI BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc);

PLATAPI HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
// Ends the life of the handle, so no control may still be drawing from the list.
PLATAPI BOOL WINAPI ImageList_Destroy(HIMAGELIST list);
PLATAPI int WINAPI ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
PLATAPI int WINAPI ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask);
// Replaces the image at index, or appends when index is -1, which is what ImageList_AddIcon relies
// on. In Windows the image is copied and the caller still owns the icon.
PLATAPI int WINAPI ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
// Later images move down by one: after removing 1 from 0, 1, 2, the former 2 is 1, and indices
// stored in items must follow. In Windows -1 removes them all.
PLATAPI BOOL WINAPI ImageList_Remove(HIMAGELIST list, int index);
PLATAPI int WINAPI ImageList_GetImageCount(HIMAGELIST list);
PLATAPI BOOL WINAPI ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Returns the previous colour. In Windows CLR_NONE makes masked images draw transparently, while a
// real colour fills the masked area.
PLATAPI COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST list, COLORREF color);
PLATAPI BOOL WINAPI ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
#define ImageList_AddIcon(list, icon) ImageList_ReplaceIcon(list, -1, icon)

// The bars: a toolbar child with its bitmap and buttons, a status bar child.
PLATAPI HWND WINAPI CreateToolbarEx(HWND parent, DWORD style, UINT id, int bitmaps, HINSTANCE bmInst, UINT_PTR bmId,
                                    LPCTBBUTTON buttons, int count, int dxButton, int dyButton, int dxBitmap,
                                    int dyBitmap, UINT structSize);
PLATAPI HWND WINAPI CreateStatusWindowW(LONG style, LPCWSTR text, HWND parent, UINT id);

}  // extern "C"

// The user's hand on common controls (see plat::ui in plat/user.h).
namespace plat::ui {
// Clicks an item of a list view: selects and focuses it (a single-selection
// list deselects the others first), then NM_CLICK. Refusals through
// LVN_ITEMCHANGING are honoured.
PLATAPI void ClickItem(HWND listView, int index);
// Toggles an item's check box (LVS_EX_CHECKBOXES).
PLATAPI void ToggleCheck(HWND listView, int index);
// Clicks a tab: TCN_SELCHANGING (refusable), then TCN_SELCHANGE.
PLATAPI void ClickTab(HWND tab, int index);
// Clicks an up-down arrow `steps` times (positive: up): UDN_DELTAPOS
// (refusable), the buddy's new text, WM_VSCROLL/WM_HSCROLL.
PLATAPI void Spin(HWND upDown, int steps);
// Drags a trackbar's thumb to `pos`: WM_HSCROLL/WM_VSCROLL with
// TB_THUMBTRACK, TB_THUMBPOSITION, then TB_ENDTRACK.
PLATAPI void Slide(HWND trackbar, int pos);
// Clicks an enabled toolbar button: a check button toggles (a check group
// keeps one checked), then WM_COMMAND (id, BN_CLICKED) goes to the parent.
PLATAPI void ClickToolbarButton(HWND toolbar, int id);
// Clicks a tree item: TVN_SELCHANGING (refusable) and TVN_SELCHANGED with
// TVC_BYMOUSE, then NM_CLICK.
PLATAPI void ClickTreeItem(HWND tree, HTREEITEM item);
}  // namespace plat::ui
