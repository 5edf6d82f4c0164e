// The cover-sheet check window (ZEMRAS_Z): the composed cover sheet on a
// white page in a resizable window modal to its owner, with zoom (whole
// page, whole width or a percentage from the toolbar's zoom box, the menu
// or the keyboard), scrolling, the zoom in the status bar and the image
// position with a Close button in a bar at the bottom. Its menu, dialog
// bar, accelerators, icon and toolbar pictures are this library's own
// resources; its texts can be replaced from the fax model data beside it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "check_window_exports.h"
#include "model_data_file.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/htmlhelp.h"
#include "plat/kernel.h"
#include "plat/modal_answer.h"
#include "plat/resource.h"
#include "plat/user.h"

namespace {

HMODULE g_module = nullptr;

constexpr int kMenu = 102, kDialogBar = 103, kAccelerators = 104, kIcon = 105, kToolbarBitmap = 101;
constexpr int kToolbarId = 0x1001, kViewId = 0x1002, kDialogBarId = 0x1003, kStatusId = 0x1004, kZoomBoxId = 0x1005;
constexpr int kZoomIn = 40001, kZoomOut = 40002, kPlaceholder = 40003, kWholePage = 40004, kWholeWidth = 40005,
              kHelpCommand = 9, kPositionText = 1001;
constexpr DWORD kHelpContext = 22200;
constexpr char16_t kMainClass[] = u"QZ_CHKFCS_MAINWND", kViewClass[] = u"QZ_CHKFCS_VIEWWND",
                   kBarClass[] = u"QZ_CHKFCS_DLGBAR";
constexpr int kMinZoom = 10, kMaxZoom = 500;

// ---- Texts: the built-in ones, replaced from the model data at each open.

constexpr size_t kTextUnits = 64;
// These texts are shared by the whole process and outlive a window: a key that the model data
// lacks keeps the text it had, built-in or from an earlier open.
struct Text {
  int command;  // a menu row: its command (0: the pop-up itself); other texts: 0
  const char* key;
  char16_t text[kTextUnits];
};
Text g_zoomMenu[] = {{0, "CfcZoom", u"Zoom"},
                     {kZoomIn, "Cfcz_ZoomIn", u"Zoom In"},
                     {kZoomOut, "Cfcz_ZoomOut", u"Zoom Out"},
                     {kWholePage, "Cfcz_ViewWholePage", u"View Whole Page"},
                     {kWholeWidth, "Cfcz_ViewWholeWidth", u"View Whole Width"}};
Text g_helpMenu[] = {{0, "CfcHelp", u"Help"}, {kHelpCommand, "Cfch_Help", u"Help"}};
Text g_title{0, "Dlg_CheckFAXCoverSheet", u"Check On FAX Cover Sheet"};
Text g_position{0, "CfcImagePosition", u"Image Position"};
Text g_positionX{0, "CfcImagePositionX", u"X"};
Text g_positionY{0, "CfcImagePositionY", u"Y"};
Text g_close{0, "CfcClose", u"Close"};

// The library's own folder with `file` in place of its name.
std::u16string BesideThisLibrary(const char16_t* file) {
  WCHAR path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
  // A path cut to the buffer is reported as MAX_PATH units, so that length counts as a failure,
  // not as a usable folder.
  if (n == 0 || n >= MAX_PATH) return {};
  std::u16string full(path, n);
  const size_t cut = full.find_last_of(u"/\\");
  return cut == std::u16string::npos ? std::u16string() : full.substr(0, cut + 1) + file;
}

// Runs before the window is created, because the title, the menu and the bottom bar copy the texts
// while they are built. Without the data file the texts stay as they are.
void LoadCheckFcsTexts() {
  const std::u16string path = BesideThisLibrary(u"ZEMRAS_D.WRB");
  ModelDataFile* f = path.empty() ? nullptr : OpenModelDataFile(path.c_str());
  if (!f) return;
  Text* all[] = {&g_title,     &g_zoomMenu[0], &g_zoomMenu[1], &g_zoomMenu[2], &g_zoomMenu[3], &g_zoomMenu[4],
                 &g_helpMenu[0], &g_helpMenu[1], &g_position,  &g_positionX,   &g_positionY,   &g_close};
  WalkModelTableChain(f, "Dlg_CheckFAXCoverSheet", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    for (Text* t : all) {
      if (!ModelNameEquals(key, t->key)) continue;
      // A longer text is cut to the field.
      WCHAR text[kModelMaxText16 + 1] = {};
      if (!ReadModelDataWideString(f, e.dwValue16, text, kModelMaxText16 + 1)) continue;
      // The field is cleared first and at most 63 units are copied, so the last unit stays zero
      // and no rest of a longer former text shows.
      std::memset(t->text, 0, sizeof t->text);
      for (size_t i = 0; i + 1 < kTextUnits && text[i]; ++i) t->text[i] = text[i];
    }
    return true;
  });
  CloseModelDataFile(f);
}

// ---- The window's state.

struct ZoomListEntry {
  int percent;
  const char16_t* text;
};
// Zoom box items carry their index in this table as item data. They are added in this order to an
// unsorted box, so an item's place in the list equals its index here, and StepZoom relies on that.
constexpr ZoomListEntry kZoomList[] = {{500, u"500%"}, {200, u"200%"}, {150, u"150%"}, {100, u"100%"},
                                       {75, u"75%"},   {50, u"50%"},   {25, u"25%"},   {10, u"10%"}};

// One instance lives on DispCheckFcsWindow's stack for as long as the windows do, and they reach
// it through pointers in their window data. The picture stays the caller's: it is played here but
// not deleted.
struct CheckFcsState {
  HENHMETAFILE picture = nullptr;
  int imageOn = 0, imageX = 0, imageY = 0;
  std::u16string helpFile;
  int viewMode = 0;  // 0 whole page, 1 whole width, 2 a zoom of its own
  int zoom = 100;
  HWND main = nullptr, toolbar = nullptr, zoomBox = nullptr, status = nullptr, dialogBar = nullptr, view = nullptr;
  // Kept by the box's focus notifications; OnTypedZoom reads the typed text only while it is set.
  int zoomBoxFocused = 0;
  int pageWidth = 0, pageHeight = 0;      // the picture's frame in pixels at 100 %
  int scrollWidth = 0, scrollHeight = 0;  // the scaled page and 20 pixels
  int scaledWidth = 0, scaledHeight = 0;
  RECT page{};
};

CheckFcsState* StateOf(HWND w) { return reinterpret_cast<CheckFcsState*>(GetWindowLongPtrW(w, GWLP_USERDATA)); }

int Height(HWND w) {
  RECT r{};
  if (w) GetWindowRect(w, &r);
  return r.bottom - r.top;
}

std::u16string ZoomText(int zoom) {
  char t[16];
  std::snprintf(t, sizeof t, "%d%%", zoom);
  return std::u16string(t, t + std::strlen(t));
}

// The status bar's parts: an empty one and the zoom, twice its text's width
// wide, 16 pixels from the right.
void SetStatusParts(CheckFcsState& s) {
  if (!s.status) return;
  RECT client{};
  GetClientRect(s.main, &client);
  const std::u16string text = ZoomText(s.zoom);
  int w = 50;
  if (HDC dc = GetDC(s.status)) {
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(s.status, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(s.status, dc);
    w = 2 * size.cx;
  }
  // The parts are given by their right edges. With a client width of 600 and a text 28 pixels
  // wide, w is 56 and the edges are 528 and 584. If no device context was had, w stays 50.
  const int parts[2] = {client.right - 16 - w, client.right - 16};
  SendMessageW(s.status, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
  SendMessageW(s.status, SB_SETTEXTW, 0 | SBT_NOBORDERS, reinterpret_cast<LPARAM>(u""));
  SendMessageW(s.status, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(text.c_str()));
}

void ShowZoom(CheckFcsState& s) {
  if (s.zoomBox) SetWindowTextW(s.zoomBox, ZoomText(s.zoom).c_str());
  SetStatusParts(s);
}

// The zoom that fits the page (mode 0) or its width (mode 1) into the view.
void FitZoom(CheckFcsState& s) {
  RECT c{};
  GetClientRect(s.view, &c);
  const int w = std::abs(int(c.right - c.left)), h = std::abs(int(c.bottom - c.top));
  // A picture without a size cannot be fitted: it shows at 100 %.
  int zoom = 100;
  if (s.pageWidth > 0 && s.pageHeight > 0) {
    // The page plus its 20 pixels of margin must stay below the view's size, or the scroll bars
    // would become active. A page of 800 by 1000 in a view of 821 by 621 gives 100 by width and 60
    // by height: the whole page shows at 60 %, the whole width at 100 %.
    const int byWidth = (w - 21) * 100 / s.pageWidth, byHeight = (h - 21) * 100 / s.pageHeight;
    zoom = s.viewMode == 0 ? std::min(byWidth, byHeight) : byWidth;
  }
  if (zoom <= kMinZoom) zoom = kMinZoom;
  if (zoom > kMaxZoom) zoom = kMaxZoom;
  s.zoom = zoom;
  ShowZoom(s);
}

// Mode 2 keeps the zoom that is set, so leaving a fitted mode does not change the scale. The new
// page rectangle is worked out later, in the paint that the invalidation brings.
void SetViewMode(CheckFcsState& s, int mode) {
  s.viewMode = mode;
  if (mode == 0 || mode == 1) FitZoom(s);
  InvalidateRect(s.view, nullptr, TRUE);
}

// Takes the zoom as given, so callers must pass one from 10 to 500. The zoom box's text is not
// touched here; both callers follow with ShowZoom.
void ApplyZoom(CheckFcsState& s, int zoom) {
  s.zoom = zoom;
  s.viewMode = 2;
  InvalidateRect(s.view, nullptr, TRUE);
  SetStatusParts(s);
}

// The zoom box's list pick.
void OnZoomPicked(CheckFcsState& s) {
  const LRESULT at = SendMessageW(s.zoomBox, CB_GETCURSEL, 0, 0);
  if (at < 0) return;
  const LRESULT i = SendMessageW(s.zoomBox, CB_GETITEMDATA, WPARAM(at), 0);
  if (i < 0 || size_t(i) >= std::size(kZoomList)) return;
  ApplyZoom(s, kZoomList[i].percent);
  ShowZoom(s);
}

// Zoom In: the next larger entry of the list; Zoom Out: the next smaller.
void StepZoom(CheckFcsState& s, bool in) {
  int best = -1;
  const LRESULT n = SendMessageW(s.zoomBox, CB_GETCOUNT, 0, 0);
  for (LRESULT k = 0; k < n; ++k) {
    const LRESULT i = SendMessageW(s.zoomBox, CB_GETITEMDATA, WPARAM(k), 0);
    if (i < 0 || size_t(i) >= std::size(kZoomList)) continue;
    const int p = kZoomList[i].percent;
    const bool candidate = in ? p > s.zoom : p < s.zoom;
    if (!candidate) continue;
    if (best < 0 || (in ? p < kZoomList[best].percent : p > kZoomList[best].percent)) best = int(k);
  }
  if (best < 0) return;
  // Setting the selection from code sends no notification, so the pick is handled by a direct
  // call.
  SendMessageW(s.zoomBox, CB_SETCURSEL, WPARAM(best), 0);
  OnZoomPicked(s);
}

// Enter in the zoom box: its number (blanks and a sign before it, anything
// after it ignored) from 10 to 500 becomes the zoom.
void OnTypedZoom(CheckFcsState& s) {
  if (s.zoomBoxFocused) {
    WCHAR text[260] = {};
    GetWindowTextW(s.zoomBox, text, 260);
    size_t i = 0;
    while (text[i] == u' ' || text[i] == u'\t') ++i;
    bool negative = false;
    if (text[i] == u'+' || text[i] == u'-') negative = text[i++] == u'-';
    long v = 0;
    bool digits = false;
    // The bound on v stops the loop long before a long can overflow: 1000000 ends at 100000 and is
    // refused as too large. "150%" gives 150, and -50 is refused as below 10.
    for (; text[i] >= u'0' && text[i] <= u'9' && v < 100000; ++i) v = v * 10 + (text[i] - u'0'), digits = true;
    if (negative) v = -v;
    if (digits && v >= kMinZoom && v <= kMaxZoom) ApplyZoom(s, int(v));
    // Moving the focus away makes the box report its loss, which clears zoomBoxFocused. An Enter
    // after that just rewrites the texts.
    SetFocus(s.main);
  }
  // Runs also after a refused number, so the box shows the zoom in force again instead of the
  // typed text.
  ShowZoom(s);
}

// The toolbar's view switches follow the view mode.
void SyncToolbar(const CheckFcsState& s) {
  if (!s.toolbar) return;
  for (int id : {kWholePage, kWholeWidth}) {
    const bool checked = (id == kWholePage && s.viewMode == 0) || (id == kWholeWidth && s.viewMode == 1);
    SendMessageW(s.toolbar, TB_SETSTATE, id, MAKELPARAM(TBSTATE_ENABLED | (checked ? TBSTATE_CHECKED : 0), 0));
  }
}

void ShowHelp(const CheckFcsState& s, HWND window, const HELPINFO* info) {
  if (s.helpFile.empty()) return;
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  // Windows Vista and later get HTML Help, older ones WinHelp. DispCheckFcsWindow picks the help
  // file by the same test, and the two must agree, or a viewer gets a file of the other format.
  const bool html = GetVersionExW(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion > 5;
  // The list of control and topic pairs ends at a zero, so this one is empty: no item has a topic
  // of its own.
  static const DWORD kNoTopics[] = {0, 0};
  if (!info) {
    if (html) HtmlHelpW(window, s.helpFile.c_str(), HH_HELP_CONTEXT, kHelpContext);
    else WinHelpW(window, s.helpFile.c_str(), HELP_CONTEXT, kHelpContext);
    return;
  }
  HWND item = static_cast<HWND>(info->hItemHandle);
  if (html) HtmlHelpW(item, s.helpFile.c_str(), HH_TP_HELP_WM_HELP, reinterpret_cast<DWORD_PTR>(kNoTopics));
  else WinHelpW(item, s.helpFile.c_str(), HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(kNoTopics));
}

// ---- The view.

void PaintCoverSheetPage(CheckFcsState& s, HDC dc) {
  const RECT& p = s.page;
  FillRect(dc, &p, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  PlayEnhMetaFile(dc, s.picture, &p);
  const RECT right{p.right, p.top + 4, p.right + 4, p.bottom + 4}, below{p.left + 4, p.bottom, p.right + 4, p.bottom + 4};
  FillRect(dc, &right, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  FillRect(dc, &below, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  HGDIOBJ pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, p.left, p.top, p.right, p.bottom);
  SelectObject(dc, brush);
  SelectObject(dc, pen);
}

void SetScrollBar(HWND view, int bar, int maximum, int page) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_POS;
  GetScrollInfo(view, bar, &si);
  const int pos = std::clamp(int(si.nPos), 0, std::max(0, maximum));
  // SIF_DISABLENOSCROLL keeps an unneeded bar visible but disabled. If it vanished, the client
  // area would grow and the fitted zoom would no longer match it.
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  si.nMin = 0;
  si.nMax = maximum;
  si.nPage = UINT(std::max(page, 0));
  si.nPos = pos;
  SetScrollInfo(view, bar, &si, TRUE);
}

// The geometry is derived from zoom and mode at each paint, so a change has only to set these two
// and invalidate the view.
void PaintView(HWND view, CheckFcsState& s) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(view, &ps);
  if (!dc) return;
  RECT c{};
  GetClientRect(view, &c);
  s.scaledWidth = MulDiv(s.pageWidth, s.zoom, 100);
  s.scaledHeight = MulDiv(s.pageHeight, s.zoom, 100);
  s.scrollWidth = s.scaledWidth + 20;
  s.scrollHeight = s.scaledHeight + 20;
  if (s.viewMode == 2) {
    s.page = {8, 8, 8 + s.scaledWidth, 8 + s.scaledHeight};
  } else {
    // A fitted page is centred: in a client area 821 wide, a page of 480 starts at 410 - 240 =
    // 170. With a zoom of its own the page starts at 8 instead, so that no part lies left of the
    // scroll range.
    const LONG left = c.left + (c.right - c.left) / 2 - s.scaledWidth / 2, top = c.top + 8;
    s.page = {left, top, left + s.scaledWidth, top + s.scaledHeight};
  }
  SetScrollBar(view, SB_HORZ, s.scrollWidth, c.right - c.left);
  SetScrollBar(view, SB_VERT, s.scrollHeight, c.bottom - c.top);
  // Read back only after both bars are set, because SetScrollInfo may have lowered a position that
  // the new range no longer allows.
  SetViewportOrgEx(dc, -GetScrollPos(view, SB_HORZ), -GetScrollPos(view, SB_VERT), nullptr);
  PaintCoverSheetPage(s, dc);
  EndPaint(view, &ps);
}

// One scroll step of a direction: lines of 10 pixels, pages of the view,
// the thumb, the ends; kept within the range less the page.
void Scroll(HWND view, int bar, WORD code, WORD thumb) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  GetScrollInfo(view, bar, &si);
  int pos = si.nPos;
  switch (code) {
    case SB_LINEUP: pos -= 10; break;
    case SB_LINEDOWN: pos += 10; break;
    case SB_PAGEUP: pos -= int(si.nPage); break;
    case SB_PAGEDOWN: pos += int(si.nPage); break;
    case SB_THUMBTRACK: case SB_THUMBPOSITION: pos = thumb; break;
    case SB_TOP: pos = si.nMin; break;
    case SB_BOTTOM: pos = si.nMax - int(si.nPage); break;
    default: break;
  }
  // The last position is the range less the page: 1020 less 620 leaves 400. If the view is larger
  // than the range, the limit is nMin and scrolling does nothing.
  pos = std::clamp(pos, int(si.nMin), std::max(int(si.nMin), si.nMax - int(si.nPage)));
  if (pos == si.nPos) return;
  // Scrolling down by 10 gives -10, which moves the contents up; the uncovered strip is
  // invalidated and painted with the new origin.
  const int moved = si.nPos - pos;
  si.fMask = SIF_POS;
  si.nPos = pos;
  SetScrollInfo(view, bar, &si, TRUE);
  ScrollWindowEx(view, bar == SB_HORZ ? moved : 0, bar == SB_VERT ? moved : 0, nullptr, nullptr, nullptr, nullptr,
                 SW_INVALIDATE | SW_ERASE);
}

LRESULT CALLBACK CoverViewWndProc(HWND view, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      auto* s = static_cast<CheckFcsState*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
      SetWindowLongPtrW(view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
      ENHMETAHEADER h{};
      GetEnhMetaFileHeader(s->picture, sizeof h, &h);
      HDC dc = GetDC(view);
      // rclFrame is in hundredths of a millimetre, the unit of MM_HIMETRIC, so LPtoDP turns the
      // frame straight into pixels of this display. The y axis points up in that mode, hence the
      // absolute values.
      SetMapMode(dc, MM_HIMETRIC);
      POINT corners[2] = {{h.rclFrame.left, h.rclFrame.top}, {h.rclFrame.right, h.rclFrame.bottom}};
      LPtoDP(dc, corners, 2);
      SetMapMode(dc, MM_TEXT);
      ReleaseDC(view, dc);
      s->pageWidth = std::abs(int(corners[1].x - corners[0].x));
      s->pageHeight = std::abs(int(corners[1].y - corners[0].y));
      return 0;
    }
    case WM_PAINT:
      if (CheckFcsState* s = StateOf(view)) PaintView(view, *s);
      return 0;
    case WM_HSCROLL: Scroll(view, SB_HORZ, LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_VSCROLL: Scroll(view, SB_VERT, LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_MOUSEWHEEL: {
      // A wheel notch is 120; the cast keeps the sign, so -240 gives two steps down of 10 pixels
      // each. Turns of less than a notch are dropped.
      const int steps = static_cast<SHORT>(HIWORD(wParam)) / 120;
      for (int i = 0; i < std::abs(steps); ++i)
        SendMessageW(view, WM_VSCROLL, MAKEWPARAM(steps > 0 ? SB_LINEUP : SB_LINEDOWN, 0), 0);
      return 0;
    }
    default: return DefWindowProcW(view, message, wParam, lParam);
  }
}

// ---- The bar at the bottom.

INT_PTR CALLBACK CheckFcsDlgBarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* s = reinterpret_cast<CheckFcsState*>(lParam);
    SetWindowLongPtrW(bar, DWLP_USER, lParam);
    // The texts come from the model data: each is put in as text, never
    // read as a format.
    char x[16], y[16];
    std::snprintf(x, sizeof x, "%d", s->imageX);
    std::snprintf(y, sizeof y, "%d", s->imageY);
    const std::u16string line = std::u16string(g_position.text) + u" " + g_positionX.text + u" " +
                                std::u16string(x, x + std::strlen(x)) + u" " + g_positionY.text + u" " +
                                std::u16string(y, y + std::strlen(y));
    SetDlgItemTextW(bar, kPositionText, line.c_str());
    SetDlgItemTextW(bar, IDCANCEL, g_close.text);
    return TRUE;
  }
  // The whole wParam is compared, so the notification code must be 0, as for a click. The main
  // window then closes as it does for its own IDCANCEL.
  if (message == WM_COMMAND && wParam == IDCANCEL) {
    if (auto* s = reinterpret_cast<CheckFcsState*>(GetWindowLongPtrW(bar, DWLP_USER)))
      SendMessageW(s->main, WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(GetDlgItem(bar, IDCANCEL)));
    return TRUE;
  }
  return FALSE;
}

LRESULT CALLBACK CheckFcsDlgBarWndProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
  // Unlike the main window and the view, this one keeps the dialog's handle in its user data, not
  // the state. It is null while the dialog is being created, hence the tests below.
  HWND dialog = reinterpret_cast<HWND>(GetWindowLongPtrW(frame, GWLP_USERDATA));
  switch (message) {
    case WM_SIZE:
      if (dialog) {
        RECT c{}, d{};
        GetClientRect(frame, &c);
        GetWindowRect(dialog, &d);
        SetWindowPos(dialog, nullptr, c.right - (d.right - d.left), c.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(frame, &ps);
      RECT c{};
      GetClientRect(frame, &c);
      // These two lines lie in the 2 pixels by which the frame is taller than the dialog.
      for (const auto& [y, colour] : {std::pair{c.bottom - 2, COLOR_BTNSHADOW}, std::pair{c.bottom - 1, COLOR_BTNHIGHLIGHT}}) {
        const RECT line{c.left, y, c.right, y + 1};
        FillRect(dc, &line, GetSysColorBrush(colour));
      }
      EndPaint(frame, &ps);
      return 0;
    }
    case WM_DESTROY:
      if (dialog) DestroyWindow(dialog);
      return 0;
    default: return DefWindowProcW(frame, message, wParam, lParam);
  }
}

// ---- The main window.

void SetMenuTexts(HWND main) {
  HMENU bar = GetMenu(main);
  if (!bar) return;
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  // Windows NT 4 does not support MIIM_STRING, so there the item is changed with ModifyMenuW.
  const bool nt4 = GetVersionExW(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion == 4;
  auto set = [&](HMENU menu, UINT item, bool byPosition, const char16_t* text) {
    if (nt4) {
      ModifyMenuW(menu, item, (byPosition ? MF_BYPOSITION : MF_BYCOMMAND) | MF_STRING, item, text);
      return;
    }
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_STRING;
    mii.dwTypeData = const_cast<LPWSTR>(text);
    SetMenuItemInfoW(menu, item, byPosition, &mii);
  };
  // A row with command 0 names the pop-up at this position, so the order of the two lists must be
  // that of the menu bar: Zoom at 0, Help at 1.
  int position = 0;
  for (auto* list : {static_cast<Text*>(g_zoomMenu), static_cast<Text*>(g_helpMenu)}) {
    const size_t n = list == g_zoomMenu ? std::size(g_zoomMenu) : std::size(g_helpMenu);
    for (size_t i = 0; i < n; ++i) {
      if (list[i].command == 0) set(bar, UINT(position), true, list[i].text);
      else set(bar, UINT(list[i].command), false, list[i].text);
    }
    ++position;
  }
}

void CreateCheckFcsToolbar(CheckFcsState& s) {
  TBBUTTON buttons[7] = {};
  const struct {
    int image, command;
    BYTE style;
  } kButtons[7] = {{0, kZoomIn, TBSTYLE_BUTTON},   {1, kZoomOut, TBSTYLE_BUTTON},      {0, 0, TBSTYLE_SEP},
                   {2, kWholePage, TBSTYLE_CHECK}, {3, kWholeWidth, TBSTYLE_CHECK}, {0, 0, TBSTYLE_SEP},
                   {0, kPlaceholder, TBSTYLE_BUTTON}};
  for (int i = 0; i < 7; ++i) {
    buttons[i].iBitmap = kButtons[i].image;
    buttons[i].idCommand = kButtons[i].command;
    buttons[i].fsState = TBSTATE_ENABLED;
    buttons[i].fsStyle = kButtons[i].style;
  }
  s.toolbar = CreateToolbarEx(s.main, WS_CHILD | TBSTYLE_TOOLTIPS, kToolbarId, 4, g_module, kToolbarBitmap, buttons, 7,
                              20, 20, 20, 20, sizeof(TBBUTTON));
  if (!s.toolbar) return;
  SetWindowLongPtrW(s.toolbar, GWL_STYLE,
                    GetWindowLongPtrW(s.toolbar, GWL_STYLE) & ~static_cast<LONG_PTR>(TBSTYLE_TRANSPARENT));
  // The placeholder becomes an 80-pixel gap with the zoom box over it.
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_STYLE | TBIF_SIZE;
  info.fsStyle = TBSTYLE_SEP;
  info.cx = 80;
  SendMessageW(s.toolbar, TB_SETBUTTONINFOW, kPlaceholder, reinterpret_cast<LPARAM>(&info));
  RECT r{};
  // The rectangle is asked for after the gap got its width, so it is 80 pixels wide. The 200 given
  // as the box's height covers its dropped-down list.
  SendMessageW(s.toolbar, TB_GETITEMRECT, 6, reinterpret_cast<LPARAM>(&r));
  s.zoomBox = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWN, r.left, r.top,
                              r.right - r.left, 200, s.toolbar, reinterpret_cast<HMENU>(INT_PTR(kZoomBoxId)), g_module,
                              nullptr);
  if (s.zoomBox) {
    SendMessageW(s.zoomBox, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    for (size_t i = 0; i < std::size(kZoomList); ++i) {
      const LRESULT at = SendMessageW(s.zoomBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kZoomList[i].text));
      SendMessageW(s.zoomBox, CB_SETITEMDATA, WPARAM(at), LPARAM(i));
    }
  }
  ShowWindow(s.toolbar, SW_SHOW);
}

// A child window class of this library, redrawn whole when resized.
// Registering it again while it exists fails harmlessly.
void RegisterChildClass(const char16_t* name, WNDPROC procedure, int background) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = procedure;
  wc.hInstance = g_module;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(INT_PTR(background + 1));
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

void CreateCheckFcsDlgBar(CheckFcsState& s) {
  RegisterChildClass(kBarClass, CheckFcsDlgBarWndProc, COLOR_BTNFACE);
  RECT client{};
  GetClientRect(s.main, &client);
  // The dialog needs its parent first, so the frame starts at the size of the client area and is
  // cut down once the dialog's height is known.
  HWND frame = CreateWindowExW(0, kBarClass, u"", WS_CHILD, 0, 0, client.right, client.bottom, s.main,
                               reinterpret_cast<HMENU>(INT_PTR(kDialogBarId)), g_module, &s);
  if (!frame) return;
  s.dialogBar = frame;
  HWND dialog = CreateDialogParamW(g_module, MAKEINTRESOURCEW(kDialogBar), frame, CheckFcsDlgBarProc,
                                   reinterpret_cast<LPARAM>(&s));
  if (dialog) ShowWindow(dialog, SW_SHOW);
  // Stored before the resize below: the WM_SIZE that follows aligns the dialog through this
  // handle.
  SetWindowLongPtrW(frame, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(dialog));
  SetWindowPos(frame, nullptr, 0, 0, client.right, Height(dialog) + 2, SWP_NOZORDER);
  ShowWindow(frame, SW_SHOW);
}

void Layout(CheckFcsState& s) {
  if (s.toolbar) SendMessageW(s.toolbar, WM_SIZE, 0, 0);
  RECT c{};
  GetClientRect(s.main, &c);
  const int tool = Height(s.toolbar), status = Height(s.status), bar = Height(s.dialogBar);
  // The toolbar and the status bar place themselves on WM_SIZE. The view gets what is left: of 600
  // pixels, with bars of 28, 22 and 40, it takes 510 from 28 down and the bottom bar starts at
  // 538.
  if (s.view) MoveWindow(s.view, 0, tool, c.right, std::max(0, int(c.bottom) - tool - status - bar), TRUE);
  if (s.dialogBar) MoveWindow(s.dialogBar, 0, c.bottom - status - bar, c.right, bar, TRUE);
  if (s.status) SendMessageW(s.status, WM_SIZE, 0, 0);
  SetStatusParts(s);
  // Comes after the view has its new size, because a fitted zoom is computed from it; a zoom of
  // its own stays.
  SetViewMode(s, s.viewMode);
}

bool CreateCheckFcsChildren(HWND main, CheckFcsState& s) {
  SetWindowLongPtrW(main, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&s));
  s.main = main;
  SetMenuTexts(main);
  CreateCheckFcsToolbar(s);
  s.status = CreateStatusWindowW(WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, u"", main, kStatusId);
  SetStatusParts(s);
  CreateCheckFcsDlgBar(s);
  RegisterChildClass(kViewClass, CoverViewWndProc, COLOR_WINDOW);
  RECT c{};
  GetClientRect(main, &c);
  s.view = CreateWindowExW(WS_EX_CLIENTEDGE, kViewClass, u"", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, 0, 0,
                           c.right, c.bottom, main, reinterpret_cast<HMENU>(INT_PTR(kViewId)), g_module, &s);
  // Only the view is indispensable; a missing toolbar, status bar or bottom bar is skipped by the
  // null tests. Failure here makes the creation of the main window fail as well.
  if (!s.view) return false;
  s.viewMode = 0;
  Layout(s);
  return true;
}

LRESULT OnCommand(HWND main, CheckFcsState& s, WPARAM wParam) {
  if (HIWORD(wParam) == CBN_SETFOCUS && LOWORD(wParam) == kZoomBoxId) s.zoomBoxFocused = 1;
  else if (HIWORD(wParam) == CBN_KILLFOCUS && LOWORD(wParam) == kZoomBoxId) s.zoomBoxFocused = 0;
  else if (HIWORD(wParam) == CBN_SELENDOK && LOWORD(wParam) == kZoomBoxId) OnZoomPicked(s);
  else
    switch (LOWORD(wParam)) {
      case IDOK: OnTypedZoom(s); break;
      // Posted, not sent, so the button's own message is finished before its window is destroyed.
      case IDCANCEL: PostMessageW(main, WM_CLOSE, 0, 0); break;
      case kHelpCommand: ShowHelp(s, main, nullptr); break;
      case kZoomIn: StepZoom(s, true); break;
      case kZoomOut: StepZoom(s, false); break;
      // Choosing the mode that is already on turns it off: the zoom stays, but the page moves from
      // the centre to the left.
      case kWholePage: SetViewMode(s, s.viewMode == 0 ? 2 : 0); break;
      case kWholeWidth: SetViewMode(s, s.viewMode == 1 ? 2 : 1); break;
      default: break;
    }
  return 0;
}

LRESULT CALLBACK CheckFcsMainWndProc(HWND main, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    auto* s = static_cast<CheckFcsState*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
    return s && CreateCheckFcsChildren(main, *s) ? 0 : -1;
  }
  CheckFcsState* s = StateOf(main);
  if (!s) return DefWindowProcW(main, message, wParam, lParam);
  switch (message) {
    case WM_SIZE: Layout(*s); return 0;
    case WM_COMMAND: return OnCommand(main, *s, wParam);
    case WM_INITMENUPOPUP: {
      if (HIWORD(lParam)) break;  // the system menu
      HMENU menu = reinterpret_cast<HMENU>(wParam);
      CheckMenuItem(menu, kWholePage, MF_BYCOMMAND | (s->viewMode == 0 ? MF_CHECKED : MF_UNCHECKED));
      CheckMenuItem(menu, kWholeWidth, MF_BYCOMMAND | (s->viewMode == 1 ? MF_CHECKED : MF_UNCHECKED));
      EnableMenuItem(menu, kWholePage, MF_BYCOMMAND | MF_ENABLED);
      EnableMenuItem(menu, kWholeWidth, MF_BYCOMMAND | MF_ENABLED);
      return 0;
    }
    // The wheel message goes to the window with the focus, which may be this one. The view handles
    // it without passing it on, so it does not come back here.
    case WM_MOUSEWHEEL: return SendMessageW(s->view, message, wParam, lParam);
    case WM_HELP: {
      const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      ShowHelp(*s, main, info && info->hItemHandle != main ? info : nullptr);
      return 1;
    }
    case WM_DESTROY:
      // RunLoop stops when it finds this null.
      s->main = nullptr;
      return 0;
    default: break;
  }
  return DefWindowProcW(main, message, wParam, lParam);
}

// The window runs its own loop. Where no one is at the keyboard, the
// platform's user acts on it as on a modal dialog, through its script
// hook, once the window waits for input; a window no one closes is closed
// as a user would close it.
void RunLoop(CheckFcsState& s, HACCEL accel) {
  // Each time no message is waiting, one stage runs: ask the user once, then post one WM_CLOSE,
  // then destroy the window. The loop therefore ends even if the close is not obeyed.
  bool askedUser = false, closeTried = false;
  while (s.main && IsWindow(s.main)) {
    MSG m;
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        // Left for the caller's own loop.
        PostQuitMessage(int(m.wParam));
        break;
      }
      // Accelerators come first and aim at the main window, so shortcuts work while the focus is
      // in the zoom box or the bottom bar.
      if (!TranslateAcceleratorW(s.main, accel, &m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
      continue;
    }
    SyncToolbar(s);
    if (!askedUser) {
      askedUser = true;
      plat::ui::Modal modal;
      modal.kind = plat::ui::ModalKind::Dialog;
      modal.hwnd = s.main;
      modal.caption = g_title.text;
      if (plat::ui::AskModal(modal)) continue;
    }
    if (!closeTried) {
      closeTried = true;
      PostMessageW(s.main, WM_CLOSE, 0, 0);
      continue;
    }
    DestroyWindow(s.main);
  }
}

}  // namespace

ZEMRA_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  return TRUE;
}

// Blocks until the window is closed. Returns 1 if it was opened, 0 without a picture or if it
// could not be created.
int DispCheckFcsWindow(HWND owner, HENHMETAFILE picture, int imageOn, int imageX, int imageY) {
  if (!picture) return 0;
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  LoadCheckFcsTexts();
  CheckFcsState s;
  s.picture = picture;
  s.imageOn = imageOn;
  s.imageX = imageX;
  s.imageY = imageY;
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  const bool html = GetVersionExW(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion > 5;
  s.helpFile = BesideThisLibrary(html ? u"ZEMRAS__.CHM" : u"ZEMRAS__.HLP");
  HACCEL accel = LoadAcceleratorsW(g_module, MAKEINTRESOURCEW(kAccelerators));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = CheckFcsMainWndProc;
  wc.hInstance = g_module;
  wc.hIcon = LoadIconW(g_module, MAKEINTRESOURCEW(kIcon));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszMenuName = MAKEINTRESOURCEW(kMenu);
  wc.lpszClassName = kMainClass;
  RegisterClassExW(&wc);
  // Disabling the owner makes the window modal. It must be enabled again on the failure path too,
  // so that step stands outside the test of main.
  if (owner) EnableWindow(owner, FALSE);
  HWND main = CreateWindowExW(0, kMainClass, g_title.text, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, g_module, &s);
  int result = 0;
  if (main) {
    ShowWindow(main, SW_SHOW);
    UpdateWindow(main);
    RunLoop(s, accel);
    // Still open if the loop ended on WM_QUIT. It must go before s does, since its windows hold
    // pointers to s.
    if (IsWindow(main)) DestroyWindow(main);
    result = 1;
  }
  if (owner) {
    EnableWindow(owner, TRUE);
    // The owner was disabled when the window closed, so activation may have gone to another
    // program; this brings it back.
    SetForegroundWindow(owner);
  }
  if (accel) DestroyAcceleratorTable(accel);
  // The classes name this library's procedures: they go with the window,
  // since the library is unloaded after each check.
  for (const char16_t* name : {kMainClass, kViewClass, kBarClass}) UnregisterClassW(name, g_module);
  return result;
}
