// The headless window system: window classes and objects, messages and the
// per-thread queue, dialogs from binary templates, the standard controls
// (button, static, edit, combo box, list box), message boxes, timers, focus.
//
// Nothing is drawn: painting messages carry a null DC until GDI supplies
// one. Modal loops run as on Windows; a test acts inside them through the
// script hook plat::ui::OnModal (see the end of this file).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plat/types.h"

// The LRESULT goes back to the sender, and its meaning depends on the message. Messages the
// procedure does not handle should go to DefWindowProcW.
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// Unlike a window procedure, a dialog procedure returns TRUE for handled and FALSE for default
// processing. A real message result goes through DWLP_MSGRESULT, except for a few messages such as
// WM_CTLCOLOR* whose value is returned directly.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
// Returning FALSE stops the enumeration, so a callback that forgets to return TRUE sees one
// window.
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);

// Hides a 16-bit number in a pointer: 101 becomes address 0x65. Such a pointer must not be read as
// text.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
// Tells a number from a string by the bits above 16 being zero. A null pointer passes too, as
// number 0, so test for null first where that matters.
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
#define MAKEINTATOM(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))

// Messages.
#define WM_NULL 0x0000
// WM_NCCREATE comes before WM_CREATE. Returning FALSE from the former or -1 from the latter makes
// creation fail, so code on the destroy path must cope with state that was never set up.
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
// wParam is the buffer size in characters including the terminator, while the result leaves the
// terminator out: "abc" needs a size of 4 and returns 3.
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
// A request that may be refused: the default handling destroys the window, while WM_DESTROY
// reports that destruction is already under way.
#define WM_CLOSE 0x0010
// Ends a message loop by making GetMessageW return 0, with the exit code in wParam. It is not
// delivered to a window procedure, so post it with PostQuitMessage.
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_NEXTDLGCTL 0x0028
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_VKEYTOITEM 0x002E
#define WM_CHARTOITEM 0x002F
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_QUERYDRAGICON 0x0037
#define WM_COMPAREITEM 0x0039
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
// lParam points to an NMHDR, often the head of a larger structure. Read its code before casting to
// the larger type.
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_NOTIFYFORMAT 0x0055
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
// The last message a window receives, after its children are gone, and so the place to free an
// object kept in GWLP_USERDATA.
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
// Arrives when the controls already exist. lParam is the creation parameter; returning TRUE lets
// the dialog set the default focus, FALSE keeps a focus the handler has set.
#define WM_INITDIALOG 0x0110
// LOWORD(wParam) is the id, HIWORD(wParam) the notification and lParam the control. EN_CHANGE from
// control 1001 arrives as 0x030003E9. A menu command has code 0 like BN_CLICKED, but its lParam is
// null.
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
// The position in HIWORD(wParam) has 16 bits, so with ranges beyond 65535 read it through
// GetScrollInfo instead.
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENUPOPUP 0x0117
#define WM_CHANGEUISTATE 0x0127
#define WM_UPDATEUISTATE 0x0128
#define WM_QUERYUISTATE 0x0129
#define WM_CTLCOLORMSGBOX 0x0132
// wParam is the DC and lParam the control; the handler returns a brush that must outlive the call,
// since the control does not take ownership of it. In this headless system check the DC for null.
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
// The wheel delta is the signed high word of wParam, and lParam holds screen coordinates, unlike
// the client coordinates of the other mouse messages.
#define WM_MOUSEWHEEL 0x020A
#define WM_PARENTNOTIFY 0x0210
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
// Values from here to 0x7FFF belong to the window class. The dialog class uses the first ones
// itself (DM_GETDEFID is WM_USER + 0), so private messages to a dialog should start higher or at
// WM_APP.
#define WM_USER 0x0400
#define WM_APP 0x8000

// Window styles.
#define WS_OVERLAPPED 0x00000000L
// On 64-bit Linux this literal is a positive long, while a style read as LONG comes back negative.
// Test it with & rather than comparing whole style words.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// This is WS_BORDER | WS_DLGFRAME, so a window with just a border also gives a nonzero &. Check
// (style & WS_CAPTION) == WS_CAPTION.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
// The same bit as WS_MINIMIZEBOX, as WS_TABSTOP is the same as WS_MAXIMIZEBOX: on a child control
// it groups or tabs, on a top-level window it adds a caption button.
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_CHILDWINDOW WS_CHILD
// Adds up to 0x00CF0000. WS_OVERLAPPED contributes nothing, so it cannot be detected with &.
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_MDICHILD 0x00000040L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_RIGHT 0x00001000L
#define WS_EX_RTLREADING 0x00002000L
#define WS_EX_LEFTSCROLLBAR 0x00004000L
// Lets dialog navigation descend into this window's children. Without it, the Tab key treats a
// nested dialog or panel as a single item.
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_LAYERED 0x00080000L
#define WS_EX_NOINHERITLAYOUT 0x00100000L
#define WS_EX_LAYOUTRTL 0x00400000L
#define WS_EX_COMPOSITED 0x02000000L
#define WS_EX_NOACTIVATE 0x08000000L

// Dialog styles.
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
// Announces that font data follows the title in the template, so a parser must check this bit
// before it looks for the first item.
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_NOFAILCREATE 0x0010L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
// Both bits together, 0x48. DS_SETFONT alone gives a nonzero &, so test for equality with the
// whole value.
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// Button styles, messages, notifications and states.
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
// The low four bits hold a number, not flags: 3 is also the union of the values 1 and 2. Compare
// (style & BS_TYPEMASK) with one type.
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_USERBUTTON 0x00000008L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_PUSHBOX 0x0000000AL
#define BS_OWNERDRAW 0x0000000BL
#define BS_TYPEMASK 0x0000000FL
#define BS_LEFTTEXT 0x00000020L
#define BS_TEXT 0x00000000L
#define BS_ICON 0x00000040L
#define BS_BITMAP 0x00000080L
#define BS_LEFT 0x00000100L
#define BS_RIGHT 0x00000200L
// Alignment is a two-bit field in which centred equals left plus right, and BS_VCENTER likewise
// equals top plus bottom. Mask the field before comparing.
#define BS_CENTER 0x00000300L
#define BS_TOP 0x00000400L
#define BS_BOTTOM 0x00000800L
#define BS_VCENTER 0x00000C00L
#define BS_PUSHLIKE 0x00001000L
#define BS_MULTILINE 0x00002000L
// By Win32 convention a button needs this style before it reports BN_SETFOCUS, BN_KILLFOCUS and
// BN_DOUBLECLICKED; BN_CLICKED comes without it.
#define BS_NOTIFY 0x00004000L
#define BS_FLAT 0x00008000L

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
// Returns more than the check state: a checked button with the focus gives 0x0009. Mask with 3, or
// use BM_GETCHECK, to get just the check value.
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
#define BN_CLICKED 0
#define BN_PAINT 1
#define BN_DISABLE 4
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2

// Static styles and messages.
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_BLACKRECT 0x00000004L
#define SS_GRAYRECT 0x00000005L
#define SS_WHITERECT 0x00000006L
#define SS_BLACKFRAME 0x00000007L
#define SS_GRAYFRAME 0x00000008L
#define SS_WHITEFRAME 0x00000009L
#define SS_SIMPLE 0x0000000BL
// Static types are numbers within SS_TYPEMASK, not bits: SS_LEFTNOWORDWRAP (0x0C) shares bits with
// SS_BLACKRECT (4) and SS_GRAYFRAME (8).
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_OWNERDRAW 0x0000000DL
#define SS_BITMAP 0x0000000EL
#define SS_ENHMETAFILE 0x0000000FL
#define SS_ETCHEDHORZ 0x00000010L
#define SS_ETCHEDVERT 0x00000011L
#define SS_ETCHEDFRAME 0x00000012L
#define SS_TYPEMASK 0x0000001FL
#define SS_NOPREFIX 0x00000080L
// A static control without this style sends no STN_ notifications, so a click on it passes
// unnoticed.
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L
#define SS_RIGHTJUST 0x00000400L
#define SS_REALSIZEIMAGE 0x00000800L
#define SS_SUNKEN 0x00001000L
#define SS_ENDELLIPSIS 0x00004000L
#define SS_PATHELLIPSIS 0x00008000L
// Word ellipsis is both other ellipsis bits together; compare the field masked with
// SS_ELLIPSISMASK instead of testing one bit.
#define SS_WORDELLIPSIS 0x0000C000L
#define SS_ELLIPSISMASK 0x0000C000L
#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
// wParam is an IMAGE_ code and the result is the previous image. Whoever created that image still
// has to delete it.
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define STN_CLICKED 0
#define STN_DBLCLK 1
#define STN_ENABLE 2
#define STN_DISABLE 3

// Edit styles, messages and notifications.
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_OEMCONVERT 0x0400L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
// Restricts typing, not text set by program, so the owner still has to validate what it reads
// back.
#define ES_NUMBER 0x2000L
#define EM_GETSEL 0x00B0
// Start 0 and end -1 select everything, and a start of -1 clears the selection. The end is
// exclusive: 2 and 5 select three characters.
#define EM_SETSEL 0x00B1
#define EM_GETRECT 0x00B2
#define EM_LINESCROLL 0x00B6
#define EM_SCROLLCARET 0x00B7
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
#define EM_LINEINDEX 0x00BB
#define EM_LINELENGTH 0x00C1
#define EM_REPLACESEL 0x00C2
// The first WORD of the buffer must hold its capacity before the call. The copied line gets no
// terminator, so end the text at the returned length.
#define EM_GETLINE 0x00C4
// Limits what the user can enter, not what WM_SETTEXT stores. A limit of 0 selects the control's
// maximum instead of blocking input.
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_LINEFROMCHAR 0x00C9
#define EM_SETTABSTOPS 0x00CB
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_EMPTYUNDOBUFFER 0x00CD
#define EM_GETFIRSTVISIBLELINE 0x00CE
#define EM_SETREADONLY 0x00CF
#define EM_GETPASSWORDCHAR 0x00D2
#define EM_SETMARGINS 0x00D3
#define EM_GETLIMITTEXT 0x00D5
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
// Follows EN_UPDATE once the change has been applied. A single-line edit also reports it for text
// set by program, so a handler that sets text needs a guard against re-entering itself.
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501
#define EN_HSCROLL 0x0601
#define EN_VSCROLL 0x0602

// List box.
#define LBS_NOTIFY 0x0001L
// Makes LB_ADDSTRING place the entry in order, so use the index it returns rather than assuming
// the end. LB_INSERTSTRING ignores the order.
#define LBS_SORT 0x0002L
#define LBS_NOREDRAW 0x0004L
#define LBS_MULTIPLESEL 0x0008L
#define LBS_OWNERDRAWFIXED 0x0010L
#define LBS_OWNERDRAWVARIABLE 0x0020L
// Decides what an owner-drawn list stores: without it the lParam of LB_ADDSTRING is kept as item
// data rather than copied as text.
#define LBS_HASSTRINGS 0x0040L
#define LBS_USETABSTOPS 0x0080L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LBS_MULTICOLUMN 0x0200L
#define LBS_WANTKEYBOARDINPUT 0x0400L
#define LBS_EXTENDEDSEL 0x0800L
#define LBS_DISABLENOSCROLL 0x1000L
#define LBS_NODATA 0x2000L
#define LBS_NOSEL 0x4000L
// Evaluates to 0x00A00003. It mixes list-box bits with general window styles, so it belongs in the
// style argument and not in a list-box-only mask.
#define LBS_STANDARD (LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER)
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
// Later entries move down by one. When deleting several, go from the highest index to the lowest,
// or indexes collected earlier point at the wrong entries.
#define LB_DELETESTRING 0x0182
#define LB_SELITEMRANGEEX 0x0183
#define LB_RESETCONTENT 0x0184
#define LB_SETSEL 0x0185
// For single-selection lists; -1 clears the selection, and multiple-selection lists use LB_SETSEL.
// Setting it by program sends no LBN_SELCHANGE.
#define LB_SETCURSEL 0x0186
#define LB_GETSEL 0x0187
#define LB_GETCURSEL 0x0188
// Has no parameter for the buffer size. Ask LB_GETTEXTLEN first and allocate one character more
// for the terminator.
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SELECTSTRING 0x018C
#define LB_GETTOPINDEX 0x018E
// Matches a prefix without regard to case, starting after the index in wParam, with -1 searching
// from the top. LB_FINDSTRINGEXACT needs the whole text to match.
#define LB_FINDSTRING 0x018F
#define LB_GETSELCOUNT 0x0190
#define LB_GETSELITEMS 0x0191
#define LB_SETTABSTOPS 0x0192
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMRECT 0x0198
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_SELITEMRANGE 0x019B
#define LB_SETCARETINDEX 0x019E
#define LB_GETCARETINDEX 0x019F
#define LB_SETITEMHEIGHT 0x01A0
#define LB_GETITEMHEIGHT 0x01A1
#define LB_FINDSTRINGEXACT 0x01A2
#define LB_OKAY 0
// Item data of -1 looks the same as this failure, so do not store -1 where LB_GETITEMDATA has to
// be checked.
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
// Notification codes travel in a 16-bit half: -2 arrives as 0xFFFE, so cast HIWORD to SHORT before
// comparing.
#define LBN_ERRSPACE (-2)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// Combo box.
#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
// The three combo kinds are the numbers 1 to 3 in the low two bits. A drop-down list therefore
// also passes a bit test for CBS_DROPDOWN; compare (style & 3).
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_OWNERDRAWFIXED 0x0010L
#define CBS_OWNERDRAWVARIABLE 0x0020L
#define CBS_AUTOHSCROLL 0x0040L
#define CBS_OEMCONVERT 0x0080L
#define CBS_SORT 0x0100L
#define CBS_HASSTRINGS 0x0200L
#define CBS_NOINTEGRALHEIGHT 0x0400L
#define CBS_DISABLENOSCROLL 0x0800L
#define CBS_UPPERCASE 0x2000L
#define CBS_LOWERCASE 0x4000L
#define CB_GETEDITSEL 0x0140
#define CB_LIMITTEXT 0x0141
#define CB_SETEDITSEL 0x0142
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
// Takes no buffer size. CB_GETLBTEXTLEN gives the length without the terminator, so a result of 5
// calls for 6 characters.
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
// Passing -1 clears the choice and returns CB_ERR even when that worked. No CBN_SELCHANGE follows
// a change made by program.
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_GETDROPPEDCONTROLRECT 0x0152
// An index of -1 in wParam sets the height of the closed selection field, while 0 and up address
// list items.
#define CB_SETITEMHEIGHT 0x0153
#define CB_GETITEMHEIGHT 0x0154
#define CB_SETEXTENDEDUI 0x0155
#define CB_GETEXTENDEDUI 0x0156
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158
#define CB_GETTOPINDEX 0x015B
#define CB_SETTOPINDEX 0x015C
#define CB_GETDROPPEDWIDTH 0x015F
#define CB_SETDROPPEDWIDTH 0x0160
#define CB_OKAY 0
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
#define CBN_ERRSPACE (-1)
// At this point the edit part can still show the old text, so read the new choice with
// CB_GETCURSEL and CB_GETLBTEXT rather than from the window text.
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
// Combo and list codes differ although the names match: 3 is focus gained here but LBN_SELCANCEL
// in a list box.
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10

// Scroll bars.
#define SB_HORZ 0
#define SB_VERT 1
// With this value the HWND is the scroll-bar control itself, not the window that owns it.
#define SB_CTL 2
#define SBS_HORZ 0x0000L
#define SBS_VERT 0x0001L
#define SB_BOTH 3
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
// Equals 0x17 and leaves SIF_DISABLENOSCROLL out. SIF_TRACKPOS has a meaning when reading and is
// ignored when setting.
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)

// Window-long indexes.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
// Changes the owner of a top-level window; moving a child to another parent is the job of
// SetParent.
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GWL_USERDATA (-21)
#define DWLP_MSGRESULT 0
// Each dialog slot holds 8 bytes, so they start at 0, 8 and 16. DWLP_USER ends at byte 24, within
// DLGWINDOWEXTRA, which a custom dialog class must reserve before adding bytes of its own.
#define DWLP_DLGPROC 8
#define DWLP_USER 16
#define DLGWINDOWEXTRA 30
#define GCLP_WNDPROC (-24)
#define GCL_STYLE (-26)
#define GCW_ATOM (-32)

// ShowWindow, SetWindowPos, GetWindow, GetAncestor.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
// The flags switch parts off, so passing 0 moves, resizes, restacks and activates. To refresh the
// frame after a style change use NOSIZE | NOMOVE | NOZORDER | FRAMECHANGED, which is 0x27.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400
// These constants are markers for particular arguments and not windows to send messages to.
// HWND_TOP and HWND_DESKTOP are both null, so the parameter decides which is meant.
#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))
#define HWND_MESSAGE (reinterpret_cast<HWND>(-3))
#define HWND_DESKTOP (reinterpret_cast<HWND>(0))
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
// Owner and parent are different links: a pop-up has an owner but is no child of it, so it is not
// found by walking the owner's children.
#define GW_OWNER 4
#define GW_CHILD 5
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

// Size and activation codes.
#define SIZE_RESTORED 0
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// Dialog codes.
#define IDOK 1
// Escape and the close box also send this id, even in a dialog without such a button, so a dialog
// has to handle it to be closable.
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
// Marks a valid answer in the high word of DM_GETDEFID. With IDOK as default the result is
// 0x534B0001, and 0 means that there is no default button.
#define DC_HASDEFID 0x534B
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
// The same bit as DLGC_WANTMESSAGE. A control that returns it gets the keys before dialog
// navigation, so Tab, Enter and Escape no longer work for the dialog unless the control passes
// them on.
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// Message boxes.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L
// The type word packs separate fields. MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is 0x124:
// buttons 4, icon 0x20, second button default, so without a hook the box answers IDNO.
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
// The icon codes are numbers in one field: 0x30 includes the bits of both 0x10 and 0x20. Mask with
// MB_ICONMASK before comparing.
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0L
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFBUTTON4 0x00000300L
#define MB_DEFMASK 0x00000F00L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_HELP 0x00004000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define MB_RIGHT 0x00080000L
#define MB_RTLREADING 0x00100000L

// Queue and keys.
#define PM_NOREMOVE 0x0000
// Without this flag PeekMessageW leaves the message in the queue, and a loop that handles it sees
// the same message again.
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
// VK_SHIFT, VK_CONTROL and VK_MENU stand for either side; the L and R codes further down tell the
// sides apart. Letters and digits have no names here because their codes are the ASCII values,
// such as 0x41 for A.
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
// Bits of wParam in mouse messages, not virtual keys: Shift is 4 here but 0x10 as VK_SHIFT.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008

// Owner draw.
#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5
#define ODT_TAB 101
#define ODT_LISTVIEW 102
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
// States combine, so a selected item with the focus is 0x0011. Test single bits instead of
// comparing the whole value.
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#define ODS_DEFAULT 0x0020
// Set when the closed selection field of a combo box is being drawn and not an entry of its list.
#define ODS_COMBOBOXEDIT 0x1000
#define ODS_HOTLIGHT 0x0040
#define ODS_INACTIVE 0x0080
#define ODS_NOACCEL 0x0100
#define ODS_NOFOCUSRECT 0x0200

// Help.
#define HELPINFO_WINDOW 0x0001
#define HELPINFO_MENUITEM 0x0002
#define HELP_CONTEXT 0x0001L
#define HELP_QUIT 0x0002L
#define HELP_INDEX 0x0003L
#define HELP_CONTENTS 0x0003L
#define HELP_HELPONHELP 0x0004L
#define HELP_SETINDEX 0x0005L
#define HELP_CONTEXTPOPUP 0x0008L
#define HELP_FINDER 0x000bL
#define HELP_CONTEXTMENU 0x000aL
#define HELP_WM_HELP 0x000cL

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
// Windows of a class without this style get a second WM_LBUTTONDOWN instead of WM_LBUTTONDBLCLK.
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// The literal is unsigned, and the cast turns it into the smallest int, -2147483648. Test for it
// before doing arithmetic on a position or size.
#define CW_USEDEFAULT (static_cast<int>(0x80000000))

// System metrics and colours (answered from a fixed headless profile).
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CXFRAME 32
#define SM_CYFRAME 33
// As a class background, a colour index is passed plus one, cast to HBRUSH. This index is 0, which
// without the addition would look like no brush.
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define SPI_GETWORKAREA 0x0030

// System icons and cursors (numeric ids, as MAKEINTRESOURCE values).
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
// Icon and cursor numbers overlap (32513 is both IDI_HAND and IDC_IBEAM), so the loading function
// decides the kind. They are requested with a null instance.
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_HAND MAKEINTRESOURCEW(32649)

// Menus.
ZEMRA_DECLARE_HANDLE(HACCEL);
#define WM_INITMENU 0x0116
#define WM_MENUSELECT 0x011F
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define MF_INSERT 0x00000000L
// Several MF_ values coincide because they apply to different calls: 0x80 is MF_CHANGE, MF_HILITE
// and MF_END, and 0x100 is MF_APPEND and MF_OWNERDRAW. Interpret a bit by the function or field it
// came from.
#define MF_CHANGE 0x00000080L
#define MF_APPEND 0x00000100L
#define MF_DELETE 0x00000200L
#define MF_REMOVE 0x00001000L
#define MF_BYCOMMAND 0x00000000L
// Without this bit the item argument is a command id, since MF_BYCOMMAND is 0. Forgetting it makes
// position 2 a search for command 2.
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_USECHECKBITMAPS 0x00000200L
#define MF_STRING 0x00000000L
#define MF_BITMAP 0x00000004L
#define MF_OWNERDRAW 0x00000100L
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_UNHILITE 0x00000000L
#define MF_HILITE 0x00000080L
#define MF_DEFAULT 0x00001000L
#define MF_RIGHTJUSTIFY 0x00004000L
// Marks the last item of a menu level in a template. A parser that misses it runs on into the data
// that follows.
#define MF_END 0x00000080L
#define MFT_STRING MF_STRING
#define MFT_BITMAP MF_BITMAP
#define MFT_MENUBARBREAK MF_MENUBARBREAK
#define MFT_MENUBREAK MF_MENUBREAK
#define MFT_OWNERDRAW MF_OWNERDRAW
#define MFT_RADIOCHECK 0x00000200L
#define MFT_SEPARATOR MF_SEPARATOR
#define MFT_RIGHTORDER 0x00002000L
#define MFT_RIGHTJUSTIFY MF_RIGHTJUSTIFY
// Combines MF_GRAYED and MF_DISABLED, so an item with just one of the two is not equal to it.
#define MFS_GRAYED 0x00000003L
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MFS_HILITE MF_HILITE
#define MFS_ENABLED MF_ENABLED
#define MFS_UNCHECKED MF_UNCHECKED
#define MFS_UNHILITE MF_UNHILITE
#define MFS_DEFAULT MF_DEFAULT
#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_CHECKMARKS 0x00000008
// The older way of asking for type and content together. Do not combine it with MIIM_STRING,
// MIIM_BITMAP or MIIM_FTYPE, which split it up.
#define MIIM_TYPE 0x00000010
#define MIIM_DATA 0x00000020
#define MIIM_STRING 0x00000040
#define MIIM_BITMAP 0x00000080
#define MIIM_FTYPE 0x00000100
#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_VCENTERALIGN 0x0010L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_HORIZONTAL 0x0000L
#define TPM_VERTICAL 0x0040L
#define TPM_NONOTIFY 0x0080L
// Makes TrackPopupMenu return the chosen id in place of success. The BOOL then holds a number such
// as 40001, so compare it with 0 and not with TRUE.
#define TPM_RETURNCMD 0x0100L
// Makes the key a virtual-key code instead of a character. Ctrl+S is fVirt 0x09 (FVIRTKEY |
// FCONTROL) with key 0x53.
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

// Structures. All keep the natural 64-bit alignment.
typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagWNDCLASSEXW {
  // Set this to sizeof(WNDCLASSEXW) before the call; it tells the function which layout it was
  // given.
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXW, *PWNDCLASSEXW, *LPWNDCLASSEXW;

typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW;

typedef struct tagCREATESTRUCTW {
  // Carries the last argument of CreateWindowExW into WM_NCCREATE and WM_CREATE, where a class
  // usually picks up its object pointer.
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  // Sizes and positions stand in the reverse of the CreateWindowExW argument order, so an
  // initialiser must list height before width and y before x.
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

typedef struct tagNMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR, *LPNMHDR;
// Four bytes of padding follow the code: 8 + 8 + 4 + 4 = 24. Larger notification structures start
// behind them.
static_assert(sizeof(NMHDR) == 24);

typedef struct tagDRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  // Holds (UINT)-1 when an empty list is drawn just for its focus state, so check it before using
  // it as an index.
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
} DRAWITEMSTRUCT, *PDRAWITEMSTRUCT, *LPDRAWITEMSTRUCT;
static_assert(sizeof(DRAWITEMSTRUCT) == 64);

typedef struct tagMEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  // The handler fills in the height. The structure has no HWND because a control asks while it is
  // being created; identify the control by CtlID.
  UINT itemHeight;
  ULONG_PTR itemData;
} MEASUREITEMSTRUCT, *PMEASUREITEMSTRUCT, *LPMEASUREITEMSTRUCT;
static_assert(sizeof(MEASUREITEMSTRUCT) == 32);

typedef struct tagDELETEITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  HWND hwndItem;
  ULONG_PTR itemData;
} DELETEITEMSTRUCT, *PDELETEITEMSTRUCT;

typedef struct tagHELPINFO {
  UINT cbSize;
  int iContextType;
  int iCtrlId;
  HANDLE hItemHandle;
  DWORD_PTR dwContextId;
  POINT MousePos;
} HELPINFO, *LPHELPINFO;
static_assert(sizeof(HELPINFO) == 40);

typedef struct tagSCROLLINFO {
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  // The page shortens the travel: the largest position is nMax - nPage + 1. Range 0 to 99 with
  // page 10 stops at 90.
  UINT nPage;
  int nPos;
  int nTrackPos;
} SCROLLINFO, *LPSCROLLINFO;
typedef const SCROLLINFO* LPCSCROLLINFO;

typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS;

typedef struct tagPAINTSTRUCT {
  // Valid from BeginPaint to EndPaint, which needs this same structure back. Do not keep the DC
  // beyond that.
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

typedef struct tagMENUITEMINFOW {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPWSTR dwTypeData;
  // On reading, set it to the size of the dwTypeData buffer; it comes back as the text length.
  // Reset it before each call, or the next item is cut to the previous item's length.
  UINT cch;
  HBITMAP hbmpItem;
} MENUITEMINFOW, *LPMENUITEMINFOW;
typedef const MENUITEMINFOW* LPCMENUITEMINFOW;
static_assert(sizeof(MENUITEMINFOW) == 80);

typedef struct tagTPMPARAMS {
  UINT cbSize;
  RECT rcExclude;
} TPMPARAMS, *LPTPMPARAMS;

typedef struct tagACCEL {
  // One padding byte follows, which gives the size of 1 + 1 + 2 + 2 = 6 asserted below.
  BYTE fVirt;
  WORD key;
  WORD cmd;
} ACCEL, *LPACCEL;
static_assert(sizeof(ACCEL) == 6);

// Dialog templates. These are byte layouts inside resources (2-byte packing,
// variable-length parts follow the fixed header); DLGTEMPLATEEX has no fixed
// C struct on Windows either, so only its header is given here.
#pragma pack(push, 2)
typedef struct {
  // In a resource, the first two WORDs tell the layouts apart: the extended one starts with
  // version 1 and signature 0xFFFF. Check that before reading this field as a style.
  DWORD style;
  DWORD dwExtendedStyle;
  // Number of item records after the header and its variable parts. Each record starts on a 4-byte
  // boundary, so align the read position before every item.
  WORD cdit;
  short x;
  short y;
  short cx;
  short cy;
} DLGTEMPLATE, *LPDLGTEMPLATEW;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;
typedef const DLGTEMPLATE* LPCDLGTEMPLATE;
typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
} DLGITEMTEMPLATE, *PDLGITEMTEMPLATE;
typedef struct {
  WORD dlgVer;
  WORD signature;
  DWORD helpID;
  // The extended header puts exStyle before style, the opposite of DLGTEMPLATE, so the two cannot
  // share a reader for these fields.
  DWORD exStyle;
  DWORD style;
  WORD cDlgItems;
  short x;
  short y;
  short cx;
  short cy;
} DLGTEMPLATEEX_HEADER;
typedef struct {
  DWORD helpID;
  DWORD exStyle;
  DWORD style;
  short x;
  short y;
  short cx;
  short cy;
  DWORD id;
} DLGITEMTEMPLATEEX_HEADER;
#pragma pack(pop)
// Depends on the 2-byte packing: 4 + 4 + 5 * 2 = 18, while natural alignment would round up to 20
// and put the parts that follow two bytes too far.
static_assert(sizeof(DLGTEMPLATE) == 18);
static_assert(sizeof(DLGITEMTEMPLATE) == 18);
static_assert(sizeof(DLGTEMPLATEEX_HEADER) == 26);
static_assert(sizeof(DLGITEMTEMPLATEEX_HEADER) == 24);

extern "C" {

// Classes and windows.
PLATAPI ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc);
PLATAPI ATOM WINAPI RegisterClassW(const WNDCLASSW* wc);
PLATAPI BOOL WINAPI UnregisterClassW(LPCWSTR name, HINSTANCE inst);
PLATAPI BOOL WINAPI GetClassInfoExW(HINSTANCE inst, LPCWSTR name, WNDCLASSEXW* wc);
PLATAPI int WINAPI GetClassNameW(HWND hwnd, LPWSTR buf, int cch);
PLATAPI ULONG_PTR WINAPI GetClassLongPtrW(HWND hwnd, int index);
// For a child window the menu argument carries the control id instead of a menu. The class name
// may be an atom, and param arrives as lpCreateParams.
PLATAPI HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR name, DWORD style, int x, int y,
                                    int cx, int cy, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param);
PLATAPI BOOL WINAPI DestroyWindow(HWND hwnd);
PLATAPI BOOL WINAPI IsWindow(HWND hwnd);
PLATAPI BOOL WINAPI IsChild(HWND parent, HWND hwnd);
// For a pop-up this gives the owner and for a child the parent. GetAncestor with GA_PARENT does
// not return owners.
PLATAPI HWND WINAPI GetParent(HWND hwnd);
PLATAPI HWND WINAPI SetParent(HWND hwnd, HWND parent);
PLATAPI HWND WINAPI GetAncestor(HWND hwnd, UINT flags);
PLATAPI HWND WINAPI GetWindow(HWND hwnd, UINT cmd);
PLATAPI HWND WINAPI GetTopWindow(HWND hwnd);
PLATAPI HWND WINAPI GetDesktopWindow();
// Continue a search by passing the previous hit as after; null starts at the first child. A null
// class name or title matches anything.
PLATAPI HWND WINAPI FindWindowExW(HWND parent, HWND after, LPCWSTR className, LPCWSTR title);
PLATAPI HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR title);
// Visits grandchildren too, not just direct children; compare GetParent when one level is wanted.
PLATAPI BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
PLATAPI DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD pid);

PLATAPI LONG_PTR WINAPI GetWindowLongPtrW(HWND hwnd, int index);
// Returns the previous value, which may properly be 0. To detect failure, clear the last error
// first and read it when 0 comes back.
PLATAPI LONG_PTR WINAPI SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
PLATAPI LONG WINAPI GetWindowLongW(HWND hwnd, int index);
PLATAPI LONG WINAPI SetWindowLongW(HWND hwnd, int index, LONG value);
// Use this to reach the procedure that a subclass replaced. Calling DefWindowProcW instead would
// skip the control's own behaviour.
PLATAPI LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
PLATAPI LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
PLATAPI LRESULT WINAPI DefDlgProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

PLATAPI BOOL WINAPI SetWindowTextW(HWND hwnd, LPCWSTR text);
// The count includes the terminator, so a buffer for GetWindowTextLengthW needs one more than that
// length. Longer text is cut and still terminated.
PLATAPI int WINAPI GetWindowTextW(HWND hwnd, LPWSTR buf, int cch);
PLATAPI int WINAPI GetWindowTextLengthW(HWND hwnd);

// Returns whether the window was disabled before, not whether the call succeeded. Move the focus
// away before disabling the window that holds it.
PLATAPI BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable);
PLATAPI BOOL WINAPI IsWindowEnabled(HWND hwnd);
PLATAPI BOOL WINAPI ShowWindow(HWND hwnd, int cmd);
// Needs every ancestor to be visible as well, so a control with WS_VISIBLE in a hidden dialog
// answers FALSE.
PLATAPI BOOL WINAPI IsWindowVisible(HWND hwnd);
PLATAPI HWND WINAPI SetFocus(HWND hwnd);
PLATAPI HWND WINAPI GetFocus();
PLATAPI HWND WINAPI GetActiveWindow();
PLATAPI HWND WINAPI SetActiveWindow(HWND hwnd);
PLATAPI HWND WINAPI GetForegroundWindow();
PLATAPI BOOL WINAPI SetForegroundWindow(HWND hwnd);
PLATAPI HWND WINAPI SetCapture(HWND hwnd);
PLATAPI BOOL WINAPI ReleaseCapture();
PLATAPI HWND WINAPI GetCapture();

PLATAPI BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect);
// Left and top are 0 here, so right and bottom are the size. GetWindowRect answers in screen
// coordinates.
PLATAPI BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect);
PLATAPI BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint);
PLATAPI BOOL WINAPI SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
// A null window means the screen. A RECT can be passed as two points with count 2.
PLATAPI int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count);
PLATAPI BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT pt);
PLATAPI BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT pt);
PLATAPI HWND WINAPI WindowFromPoint(POINT pt);
PLATAPI HWND WINAPI ChildWindowFromPoint(HWND parent, POINT pt);
PLATAPI BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
// Scrolls the window's content by dx, dy: with SW_SCROLLCHILDREN its child
// windows move by as much (all of them: the headless windows keep no
// picture to cut at the scroll rectangle); with SW_INVALIDATE (or
// SW_ERASE) the window is to be painted again. The update rectangle is
// the whole client area. SIMPLEREGION, or ERROR for no window.
#define SW_SCROLLCHILDREN 0x0001
#define SW_INVALIDATE 0x0002
#define SW_ERASE 0x0004
#define SW_SMOOTHSCROLL 0x0010
PLATAPI int WINAPI ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
                                  LPRECT updateRect, UINT flags);
PLATAPI BOOL WINAPI ValidateRect(HWND hwnd, const RECT* rect);
// Sends WM_PAINT at once when something is invalid, while InvalidateRect alone just marks the area
// for a later paint.
PLATAPI BOOL WINAPI UpdateWindow(HWND hwnd);
PLATAPI BOOL WINAPI RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags);
// Paints the window and its visible children now and copies the picture into
// DC at 0, 0 (its client area; the headless windows have no other), with the
// visible pop-ups its top-level window owns (tool tips) where they lie.
#define PW_CLIENTONLY 0x00000001
#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
PLATAPI BOOL WINAPI PrintWindow(HWND hwnd, HDC dc, UINT flags);
// Also clears the invalid area. A WM_PAINT handler that skips this pair leaves the window invalid,
// and the message comes again.
PLATAPI HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
PLATAPI BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
PLATAPI HDC WINAPI GetDC(HWND hwnd);
// Goes with GetDC, while a DC from BeginPaint is given back through EndPaint.
PLATAPI int WINAPI ReleaseDC(HWND hwnd, HDC dc);
// Changes just the parts named in fMask and returns the resulting position, which may have been
// clamped to the range.
PLATAPI int WINAPI SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO si, BOOL redraw);
PLATAPI BOOL WINAPI GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO si);
PLATAPI int WINAPI SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
PLATAPI int WINAPI GetScrollPos(HWND hwnd, int bar);
PLATAPI BOOL WINAPI ShowScrollBar(HWND hwnd, int bar, BOOL show);

// The window stores the value without owning what it points to. Remove the property and free the
// data when the window is destroyed.
PLATAPI BOOL WINAPI SetPropW(HWND hwnd, LPCWSTR name, HANDLE data);
PLATAPI HANDLE WINAPI GetPropW(HWND hwnd, LPCWSTR name);
PLATAPI HANDLE WINAPI RemovePropW(HWND hwnd, LPCWSTR name);

// Messages and the queue.
PLATAPI LRESULT WINAPI SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Returns before the message is handled, so a pointer in lParam must not refer to a local variable
// of the caller. SendMessageW waits for the result.
PLATAPI BOOL WINAPI PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
PLATAPI BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
PLATAPI void WINAPI PostQuitMessage(int code);
// Returns 0 for WM_QUIT and -1 for an error, so loop while the result is greater than 0, not while
// it is nonzero.
PLATAPI BOOL WINAPI GetMessageW(LPMSG msg, HWND hwnd, UINT first, UINT last);
PLATAPI BOOL WINAPI PeekMessageW(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT remove);
// Queues the WM_CHAR that belongs to a key-down message, so call it before DispatchMessageW or
// edits receive no characters.
PLATAPI BOOL WINAPI TranslateMessage(const MSG* msg);
PLATAPI LRESULT WINAPI DispatchMessageW(const MSG* msg);
// A nonzero result means the message has been processed; translating or dispatching it as well
// would handle it twice.
PLATAPI BOOL WINAPI IsDialogMessageW(HWND dlg, LPMSG msg);
PLATAPI DWORD WINAPI GetMessagePos();
PLATAPI LONG WINAPI GetMessageTime();
// Setting an existing id again replaces that timer. With a null window the id argument is not
// used, and the returned id is the one KillTimer needs.
PLATAPI UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
PLATAPI BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id);
// The top bit means down, which makes the SHORT negative: test < 0. The lowest bit is the toggle
// state, so a plain nonzero test also reacts to Caps Lock being on.
PLATAPI SHORT WINAPI GetKeyState(int vk);
PLATAPI SHORT WINAPI GetAsyncKeyState(int vk);
PLATAPI BOOL WINAPI GetKeyboardState(PBYTE keys);
PLATAPI BOOL WINAPI GetCursorPos(LPPOINT pt);
PLATAPI BOOL WINAPI SetCursorPos(int x, int y);
PLATAPI HCURSOR WINAPI SetCursor(HCURSOR cursor);
PLATAPI HCURSOR WINAPI LoadCursorW(HINSTANCE inst, LPCWSTR name);
PLATAPI BOOL WINAPI MessageBeep(UINT type);

// Dialogs.
PLATAPI HWND WINAPI CreateDialogParamW(HINSTANCE inst, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
// Modeless: it returns while the dialog lives on. Close such a dialog with DestroyWindow, not
// EndDialog.
PLATAPI HWND WINAPI CreateDialogIndirectParamW(HINSTANCE inst, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                               LPARAM param);
// Returns the value given to EndDialog, or -1 when the dialog could not be created, so avoid -1 as
// a result of your own.
PLATAPI INT_PTR WINAPI DialogBoxParamW(HINSTANCE inst, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
PLATAPI INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE inst, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                               LPARAM param);
// Marks the dialog as finished; it goes away after the dialog procedure has returned, so code
// after this call still runs with a live window.
PLATAPI BOOL WINAPI EndDialog(HWND dlg, INT_PTR result);
PLATAPI HWND WINAPI GetDlgItem(HWND dlg, int id);
PLATAPI int WINAPI GetDlgCtrlID(HWND hwnd);
PLATAPI LRESULT WINAPI SendDlgItemMessageW(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);
PLATAPI BOOL WINAPI SetDlgItemTextW(HWND dlg, int id, LPCWSTR text);
PLATAPI UINT WINAPI GetDlgItemTextW(HWND dlg, int id, LPWSTR buf, int cch);
PLATAPI BOOL WINAPI SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned);
// Returns 0 both for the text "0" and for text that is no number. The translated output tells the
// two apart.
PLATAPI UINT WINAPI GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned);
PLATAPI BOOL WINAPI CheckDlgButton(HWND dlg, int id, UINT check);
PLATAPI UINT WINAPI IsDlgButtonChecked(HWND dlg, int id);
// Clears the whole id range before setting one button, so the group needs consecutive ids and
// nothing unrelated in between.
PLATAPI BOOL WINAPI CheckRadioButton(HWND dlg, int first, int last, int check);
PLATAPI HWND WINAPI GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous);
PLATAPI HWND WINAPI GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous);
// Turns dialog units into pixels: a quarter of the font's average width across and an eighth of
// its height down. With a base of 8 by 16, a button of 50 by 14 becomes 100 by 28.
PLATAPI BOOL WINAPI MapDialogRect(HWND dlg, LPRECT rect);
PLATAPI LONG WINAPI GetDialogBaseUnits();
PLATAPI int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// System facts (a fixed headless profile: 1024x768 screen, 96 dpi).
PLATAPI int WINAPI GetSystemMetrics(int index);
PLATAPI DWORD WINAPI GetSysColor(int index);
PLATAPI BOOL WINAPI SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT winIni);

// Rectangles.
PLATAPI BOOL WINAPI SetRect(LPRECT r, int left, int top, int right, int bottom);
PLATAPI BOOL WINAPI SetRectEmpty(LPRECT r);
PLATAPI BOOL WINAPI CopyRect(LPRECT dst, const RECT* src);
PLATAPI BOOL WINAPI OffsetRect(LPRECT r, int dx, int dy);
PLATAPI BOOL WINAPI InflateRect(LPRECT r, int dx, int dy);
PLATAPI BOOL WINAPI IsRectEmpty(const RECT* r);
// The right and bottom edges are outside, so neighbouring rectangles do not both claim a point on
// the shared edge.
PLATAPI BOOL WINAPI PtInRect(const RECT* r, POINT pt);
// When the areas do not overlap, it returns FALSE and sets the target to an empty rectangle.
PLATAPI BOOL WINAPI IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
PLATAPI BOOL WINAPI UnionRect(LPRECT dst, const RECT* a, const RECT* b);
PLATAPI BOOL WINAPI EqualRect(const RECT* a, const RECT* b);

// 8-bit texts: the window's text converted through the ANSI code page
// (plat/settings.h). A text cut to the buffer never ends in half of a
// double-byte character.
PLATAPI int WINAPI GetWindowTextA(HWND hwnd, LPSTR buf, int cch);
// Counts bytes, which can exceed the number of characters in a double-byte code page. Use it for
// sizing and not as a character position.
PLATAPI int WINAPI GetWindowTextLengthA(HWND hwnd);
PLATAPI BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text);
PLATAPI UINT WINAPI GetDlgItemTextA(HWND dlg, int id, LPSTR buf, int cch);
PLATAPI BOOL WINAPI SetDlgItemTextA(HWND dlg, int id, LPCSTR text);

// Help through the older help engine (recorded, see plat/htmlhelp.h).
PLATAPI BOOL WINAPI WinHelpW(HWND hwnd, LPCWSTR file, UINT command, ULONG_PTR data);

// Menus: menu bars, pop-ups (also from RT_MENU resources, both layouts) and
// accelerator tables. A tracked pop-up is answered by the script hook
// (ModalKind::PopupMenu: `data` is the HMENU, the hook sets `result` to the
// chosen command id, 0 for dismissed).
PLATAPI HMENU WINAPI CreateMenu();
PLATAPI HMENU WINAPI CreatePopupMenu();
// Destroys attached submenus as well. A menu set on a window goes with that window, so destroy
// just those that are not attached.
PLATAPI BOOL WINAPI DestroyMenu(HMENU menu);
PLATAPI BOOL WINAPI IsMenu(HMENU menu);
PLATAPI HMENU WINAPI LoadMenuW(HINSTANCE inst, LPCWSTR name);
PLATAPI HMENU WINAPI LoadMenuIndirectW(const void* tmpl);
// With MF_POPUP the id argument is an HMENU, which is why it has pointer width.
PLATAPI BOOL WINAPI AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR item);
PLATAPI BOOL WINAPI InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR item);
PLATAPI BOOL WINAPI ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR item);
PLATAPI BOOL WINAPI DeleteMenu(HMENU menu, UINT position, UINT flags);
// Detaches a submenu without destroying it, leaving it to the caller, while DeleteMenu destroys it
// too.
PLATAPI BOOL WINAPI RemoveMenu(HMENU menu, UINT position, UINT flags);
PLATAPI HMENU WINAPI GetSubMenu(HMENU menu, int pos);
PLATAPI int WINAPI GetMenuItemCount(HMENU menu);
PLATAPI UINT WINAPI GetMenuItemID(HMENU menu, int pos);
PLATAPI UINT WINAPI GetMenuState(HMENU menu, UINT id, UINT flags);
PLATAPI int WINAPI GetMenuStringW(HMENU menu, UINT id, LPWSTR buf, int cch, UINT flags);
// Returns the previous state, or 0xFFFFFFFF when the item does not exist, so compare with that
// value rather than testing for zero.
PLATAPI DWORD WINAPI CheckMenuItem(HMENU menu, UINT id, UINT check);
PLATAPI BOOL WINAPI EnableMenuItem(HMENU menu, UINT id, UINT enable);
PLATAPI BOOL WINAPI CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
PLATAPI BOOL WINAPI GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW mii);
PLATAPI BOOL WINAPI SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW mii);
PLATAPI BOOL WINAPI InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW mii);
PLATAPI HMENU WINAPI GetMenu(HWND hwnd);
PLATAPI BOOL WINAPI SetMenu(HWND hwnd, HMENU menu);
PLATAPI BOOL WINAPI DrawMenuBar(HWND hwnd);
PLATAPI BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND hwnd, const RECT* rect);
PLATAPI BOOL WINAPI TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND hwnd, LPTPMPARAMS params);
PLATAPI HACCEL WINAPI LoadAcceleratorsW(HINSTANCE inst, LPCWSTR name);
PLATAPI HACCEL WINAPI CreateAcceleratorTableW(LPACCEL accel, int count);
PLATAPI BOOL WINAPI DestroyAcceleratorTable(HACCEL accel);
// A nonzero result means that the key became a command; skip TranslateMessage and DispatchMessageW
// for that message.
PLATAPI int WINAPI TranslateAcceleratorW(HWND hwnd, HACCEL accel, LPMSG msg);

}  // extern "C"

// The script hook and the helpers through which a test plays the user.
namespace plat::ui {

enum class ModalKind { Dialog, MessageBox, PropertySheet, FileOpen, FileSave, ChooseColor, PopupMenu };

// What the hook is shown each time a modal loop starts (or a message box or
// common dialog opens). For a dialog or property sheet `hwnd` is live: the
// hook may set controls, send messages, press buttons, open further modal
// dialogs (the hook is called again, nested), and end it with EndDialog (or a
// property sheet's buttons). For a message box or common dialog it sets
// `result` (IDOK, IDYES ... for message boxes; TRUE/FALSE for common
// dialogs, whose structure is in `data`).
struct Modal {
  // Selects which of the following members carry meaning: hwnd for a live dialog, text for a
  // message box, data for a common dialog or pop-up.
  ModalKind kind = ModalKind::Dialog;
  HWND hwnd = nullptr;
  HWND owner = nullptr;
  int templateId = 0;  // a dialog template's resource number, 0 when named otherwise
  std::u16string text;     // message box text
  std::u16string caption;  // message box caption or dialog title
  UINT type = 0;           // message box type flags
  void* data = nullptr;    // OPENFILENAMEW*, CHOOSECOLORW* or the HMENU of a pop-up
  POINT pt{};              // where a pop-up menu opens (screen coordinates); `type` holds its TPM_ flags
  // The hook gets the structure by reference and answers here. The initial 0 stands for cancelled
  // in a common dialog and dismissed in a pop-up menu, but it is none of the message-box button
  // ids.
  INT_PTR result = 0;
};
using ModalHandler = std::function<void(Modal&)>;

// Installs the hook (replacing the previous one); an empty function removes
// it. Without a hook, a modal dialog that nobody ends is closed as the user
// would close it (WM_COMMAND IDCANCEL), a message box answers its default
// button, a common dialog answers FALSE (cancelled).
PLATAPI void OnModal(ModalHandler handler);

// Every message box shown, in order (text, caption, type and the answer).
struct MessageBoxRecord {
  std::u16string text;
  std::u16string caption;
  UINT type = 0;
  // Holds an ID code such as IDYES, so a test can check both the wording and what was decided.
  int answer = 0;
};
// Returned by value: a caller holds a snapshot, and boxes shown afterwards need a new call.
PLATAPI std::vector<MessageBoxRecord> MessageBoxes();
// Call it before the scenario under test, so that boxes from earlier steps do not count towards
// the expected ones.
PLATAPI void ClearMessageBoxes();

// The user's hand: a click on a button (focus first, then BN_CLICKED and the
// auto check/radio state), typing text into an edit (replaces the text as a
// user would: limit and ES_NUMBER honoured, EN_UPDATE then EN_CHANGE), picking
// a list entry in a combo or list box (with the notifications the user's pick
// sends), and a key state for GetKeyState/GetAsyncKeyState.
PLATAPI void Click(HWND button);
PLATAPI void Type(HWND edit, const std::u16string& text);
// Exists beside CB_SETCURSEL and LB_SETCURSEL because those change the selection without the
// notifications that the owner's handlers wait for.
PLATAPI void Pick(HWND comboOrList, int index);
PLATAPI void SetKeyDown(int vk, bool down);
// The user picks command ID from the window's menu bar: WM_INITMENU, then
// WM_INITMENUPOPUP for the pop-up that holds the item, then, when the item is
// enabled, WM_COMMAND posted to the window. False when there is no such
// enabled command.
PLATAPI bool ChooseMenuItem(HWND hwnd, UINT id);

// Whether a modal dialog was ended (EndDialog) and with which result; false
// for a window that is no dialog or still runs.
PLATAPI bool DialogEnded(HWND dialog, INT_PTR* result);

// Timers fire by virtual time: AdvanceTime moves the clock and dispatches the
// WM_TIMER messages (or TIMERPROC calls) that fall due, in order.
PLATAPI void AdvanceTime(DWORD ms);
// An unsigned 32-bit count wraps, so measure intervals by subtraction: from 0xFFFFFFFB to 5 is 10.
PLATAPI DWORD Now();
// Dispatches every posted message of this thread's queue.
PLATAPI void Pump();

// Number of live windows (tests check that dialogs clean up).
PLATAPI size_t WindowCount();

}  // namespace plat::ui
