// The preview pane: dispatch between the paper view and the printer view,
// the layers of the paper view, the buttons beside the pane.
#include "pages/preview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/stamp_dialogs.h"
#include "model/device_options.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "model/paper_list.h"
#include "pages/page_frame.h"
#include "plat/kernel.h"
#include "plat/prsht.h"
#include "plat/resource.h"
#include "settings/device_library.h"
#include "settings/dialog_helpers.h"
#include "settings/output_paper.h"
#include "settings/paper_geometry.h"
#include "settings/sheet_context.h"
#include "settings/sheet_geometry.h"

namespace {

// A bitmap of the image library, deleted with its holder.
struct Picture {
  // Stays null when the id is 0 or negative, the image library is not loaded, or the resource is
  // missing. Width and height are then 0 as well, so callers either test the holder as a bool or
  // read a size of 0 x 0 as "not there".
  HBITMAP bitmap = nullptr;
  int width = 0, height = 0;
  explicit Picture(int id) {
    // Ids of 0 reach this on purpose: DrawNupFrame builds a Picture from a divider id of 0 when
    // there is no divider, and relies on getting an empty holder.
    if (id <= 0 || !GetImgResInst()) return;
    bitmap = LoadBitmapW(GetImgResInst(), MAKEINTRESOURCEW(id));
    BITMAP bm{};
    if (bitmap && GetObjectW(bitmap, sizeof bm, &bm)) width = bm.bmWidth, height = bm.bmHeight;
  }
  ~Picture() {
    if (bitmap) DeleteObject(bitmap);
  }
  // A copy would hold the same handle, and both destructors would delete it.
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  explicit operator bool() const { return bitmap != nullptr; }
};

// Draws the whole picture unscaled with its top left corner at (x, y). The old bitmap goes back
// into the memory DC before that DC is deleted, because GDI does not delete a bitmap that is still
// selected and the Picture's destructor deletes this one later. The caller has to check that the
// picture loaded.
void Blit(HDC dc, int x, int y, const Picture& p, DWORD rop) {
  HDC src = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(src, p.bitmap);
  BitBlt(dc, x, y, p.width, p.height, src, 0, 0, rop);
  SelectObject(src, old);
  DeleteDC(src);
}

// The mask with SRCAND, then the image with SRCINVERT; nothing unless both load.
void DrawMasked(HDC dc, int x, int y, int image, int mask) {
  // The mask blacks out the shape and leaves the pixels under its white part alone; the image is
  // then XORed into the black. Both are loaded before the first blit, so a missing image cannot
  // leave a black silhouette behind.
  Picture img(image), msk(mask);
  if (!img || !msk) return;
  Blit(dc, x, y, msk, SRCAND);
  Blit(dc, x, y, img, SRCINVERT);
}

// Size of a picture without drawing it (0 x 0 when it does not load).
SIZE PictureSize(int id) {
  // Loads the bitmap and releases it again on return, so a mark that is measured first and then
  // drawn is loaded twice. Callers that need a usable size for a picture that fails to load must
  // supply their own, as DrawSheet does.
  Picture p(id);
  return {p.width, p.height};
}

// Duplex values 3 and 4 both count as a booklet. Nearly every layer below branches on this test,
// so a new booklet value has to be added here and not in the layers.
bool IsBooklet(const OEMDEV* s) { return s->nDuplex == 3 || s->nDuplex == 4; }
// The N-up values 7 to 9 mean a poster only while N-up is switched on. DrawSheet subtracts 7 from
// the value to index tables of three rows, so this range and those tables belong together.
bool IsPoster(const OEMDEV* s) { return s->bNup && s->nNup >= 7 && s->nNup <= 9; }
// Colour modes 0, 2 and 3 take the colour pictures, every other mode the monochrome ones. Mode 2
// additionally gets the badge of its colour pair.
bool ColourSet(const OEMDEV* s) { return s->nColorMode == 0 || s->nColorMode == 2 || s->nColorMode == 3; }
// When this holds, the booklet layers take the opening side from nBookletOrder; otherwise they go
// by the binding. Without a model table the answer is false.
bool DriverBooklet() { return g_pModelTable && g_pModelTable->bBookletByDriver; }

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Places a picture of size sz centred on the rectangle's centre.
POINT Centred(const RECT& r, SIZE sz) {
  // The halves are taken separately, so a 67 wide picture in a 95 wide rectangle starts at 47 - 33
  // = 14. A picture larger than the rectangle gets a negative offset and overhangs on both sides.
  return {r.left + Width(r) / 2 - sz.cx / 2, r.top + Height(r) / 2 - sz.cy / 2};
}

}  // namespace

// Draws the top and left edges with the shadow pen, then the bottom and right edges with the light
// pen. The DC's own pen is kept from the first selection and put back before both pens are
// deleted, since a selected pen cannot be deleted.
void DrawSunkenFrame(HDC dc, const RECT* rect) {
  if (!rect) return;
  const RECT& r = *rect;
  HPEN shadow = CreatePen(PS_SOLID, 4, GetSysColor(COLOR_BTNSHADOW));
  HGDIOBJ old = SelectObject(dc, shadow);
  // The second pass moves the left edge one pixel further out, which makes that line one pixel
  // thicker than the others.
  for (int pass = 0; pass < 2; ++pass) {
    MoveToEx(dc, r.right - 1, r.top, nullptr);
    LineTo(dc, r.left - pass, r.top);
    LineTo(dc, r.left - pass, r.bottom - 1);
  }
  HPEN light = CreatePen(PS_SOLID, 4, GetSysColor(COLOR_3DLIGHT));
  SelectObject(dc, light);
  MoveToEx(dc, r.left, r.bottom - 1, nullptr);
  LineTo(dc, r.right - 1, r.bottom - 1);
  LineTo(dc, r.right - 1, r.top);
  SelectObject(dc, old);
  DeleteObject(shadow);
  DeleteObject(light);
}

// Maps a page template to the id of its preview control: 1235, 1236 or 1104 depending on the list
// that holds the template. A template in none of the lists yields null, which
// SubclassPreviewControl and DrawPrinterView take as "no control to scroll". A new page with a
// preview has to be entered in exactly one list, as the first match wins.
HWND GetPreviewControl(INT32 templateId, HWND dialog) {
  static const INT32 k1235[] = {100, 101, 104, 109, 110, 112, 113, 161, 171, 187, 190, 200, 201, 202, 203, 204, 206, 2288};
  static const INT32 k1236[] = {105, 196, 205, 2531};
  static const INT32 k1104[] = {102, 107, 156, 157, 207, 208};
  for (INT32 t : k1235)
    if (t == templateId) return GetDlgItem(dialog, 1235);
  for (INT32 t : k1236)
    if (t == templateId) return GetDlgItem(dialog, 1236);
  for (INT32 t : k1104)
    if (t == templateId) return GetDlgItem(dialog, 1104);
  return nullptr;
}

// The button names the view that a click leads to, not the one on show. With the paper view
// visible the text is that of "ViewPrinter"; with the printer view visible it is "ViewQuality" for
// templates 105, 196 and 2531 and "ViewPaper" for the others.
void SetViewSwitchText(INT32 templateId, HWND dialog, INT32 printerViewShown) {
  const char* key = "ViewPrinter";
  if (printerViewShown) key = (templateId == 105 || templateId == 196 || templateId == 2531) ? "ViewQuality" : "ViewPaper";
  const DlgDispString* table = GetCommonDispStringTable();
  // The table ends at a row with an empty key. The bound of 4096 rows stops the search should that
  // end row be absent.
  for (int i = 0; table && table[i].szKey[0] && i < 4096; ++i) {
    // A row the model data gave no text is no text found: the button keeps
    // its own.
    if (table[i].nCtrlId[0] == kViewSwitchButton && std::strncmp(table[i].szKey, key, sizeof table[i].szKey) == 0 &&
        table[i].szText[0]) {
      // The memcpy takes the whole text field of the row, so this zeroed buffer must stay longer
      // than that field: the zeros behind the copy terminate a text that fills the field
      // completely.
      WCHAR text[49] = {};
      std::memcpy(text, table[i].szText, sizeof table[i].szText);
      SetDlgItemTextW(dialog, kViewSwitchButton, text);
      return;
    }
  }
}

// The address counts as known when its first byte is not zero. Missing UI state disables the
// button too. OpenPrinterWebPage repeats the same test, so a click without an address does
// nothing.
void EnableWebLinkButton(HWND dialog, const void* ctx) {
  const BYTE* ui = GetSheetUiState(ctx);
  const bool address = ui && ui[sheet::kUiPrinterAddress] != 0;
  EnableVisibleWindow(GetDlgItem(dialog, kWebLinkButton), address);
}

namespace {

// The printer's web page: "http://ADDRESS/", an IPv6 address bracketed
// without its zone.
void OpenPrinterWebPage(HWND dialog, const void* ctx) {
  const BYTE* ui = GetSheetUiState(ctx);
  if (!ui || !ui[sheet::kUiPrinterAddress]) return;
  // The stored field may be filled to its last byte without a terminator; the extra zero byte ends
  // the string for the conversion below.
  char ansi[sheet::kUiPrinterAddressBytes + 1] = {};
  std::memcpy(ansi, ui + sheet::kUiPrinterAddress, sheet::kUiPrinterAddressBytes);
  WCHAR wide[65] = {};
  // At most 64 characters are written into 65, so the last element keeps its initial zero.
  MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, 64);
  std::u16string address(wide);
  if (address.find(u':') != std::u16string::npos || address.find(u'%') != std::u16string::npos) {
    // A colon or a percent sign marks the address as IPv6. Everything from the percent sign on is
    // the zone and is cut: an address ending in "%4" loses those two characters before the
    // brackets go round it. Without a percent sign find returns npos, and substr then keeps the
    // whole string.
    address = address.substr(0, address.find(u'%'));
    address = u"[" + address + u"]";
  }
  const std::u16string url = u"http://" + address + u"/";
  ShellOpenFile(dialog, url.c_str());
}

}  // namespace

// Handles the messages the pages with a preview have in common: the two buttons, the activation of
// a page and its initialisation. It returns nothing, so the calling page procedure still decides
// the result of the message.
void PreviewCommandProc(INT32 templateId, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // During WM_INITDIALOG the context comes from lParam; for later messages it is looked up from
  // the dialog.
  const void* ctx = message == WM_INITDIALOG ? reinterpret_cast<const void*>(lParam) : page::PageContext(dialog);
  if (message == WM_COMMAND && HIWORD(wParam) == 0) {
    if (LOWORD(wParam) == kViewSwitchButton) {
      // The XOR switches between 0 and 1, so the field must hold no other value. The new value is
      // stored before the repaint is requested, because DrawPreview reads this field to choose the
      // view.
      const INT32 shown = page::ReadUiInt(ctx, page::kUiPrinterViewShown) ^ 1;
      page::WriteUiInt(ctx, page::kUiPrinterViewShown, shown);
      ResetPreviewScroll(dialog, ctx);
      SetViewSwitchText(templateId, dialog, shown);
      InvalidateRect(dialog, nullptr, FALSE);
    } else if (LOWORD(wParam) == kWebLinkButton) {
      OpenPrinterWebPage(dialog, ctx);
    }
  } else if (message == WM_NOTIFY && lParam) {
    if (reinterpret_cast<const NMHDR*>(lParam)->code == static_cast<UINT>(PSN_SETACTIVE)) {
      // The shown view is kept in the UI state behind the context, not in the dialog, so the
      // scroll bars and the button text are brought into line with it each time the page becomes
      // active.
      ResetPreviewScroll(dialog, ctx);
      SetViewSwitchText(templateId, dialog, page::ReadUiInt(ctx, page::kUiPrinterViewShown));
    }
  } else if (message == WM_INITDIALOG) {
    // The control has to be subclassed first: ResetPreviewScroll finds it through the entry made
    // here and would return without doing anything if the calls were swapped.
    SubclassPreviewControl(templateId, dialog, ctx);
    ResetPreviewScroll(dialog, ctx);
    constexpr size_t kUiAddressRead = 279;
    // The printer's address is fetched once per UI state. The field is set to 1 afterwards, so
    // pages initialised later with the same state skip the call.
    if (GetSheetUiState(ctx) && !page::ReadUiInt(ctx, kUiAddressRead)) {
      UpdateSheetPrinterAddress(nullptr, ctx);
      page::WriteUiInt(ctx, kUiAddressRead, 1);
    }
    if (g_pModelTable && g_pModelTable->bHFNumberIsHeaderFooter) ApplyDeviceHeaderFooters(dialog, ctx);
  }
}

// --- Scrolling of the preview control ---

namespace {

// The sheet's record of subclassed preview controls: entries of {page
// dialog, preview control, previous window procedure} with their count, then
// the last scroll state. The fax layout puts its records ahead, as it does
// for the My Tab pointer that follows these fields.
constexpr size_t kUiScrollList = sheet::kUiMyTabContext - 784, kUiScrollCount = kUiScrollList + 768,
                 kUiScrollChanged = kUiScrollCount + 4, kUiScrollHorz = kUiScrollCount + 8,
                 kUiScrollVert = kUiScrollCount + 12;
// The list takes 768 bytes, room for 32 entries of 24 bytes. Stopping at 31 leaves the last slot
// unused, so the list never grows up to the count stored right behind it.
constexpr int kScrollListCapacity = 31;
// The 768 bytes of entries and four 4-byte fields add up to the 784 subtracted above. The check
// fails the build when a field is added or resized without moving the start.
static_assert(kUiScrollVert + 4 == sheet::kUiMyTabContext);

// One subclassed control. The entries live as raw bytes in the UI state and are moved in and out
// with memcpy, so the type must stay trivially copyable and exactly 24 bytes long, which means
// three 8-byte pointers.
struct ScrollEntry {
  HWND dialog;
  HWND control;
  WNDPROC previous;
};
static_assert(sizeof(ScrollEntry) == 24);

// Null when the sheet has no UI state. ScrollEntryAt does not check for this, so its callers have
// to establish that the list exists first.
BYTE* ScrollList(const void* ctx) {
  BYTE* ui = GetSheetUiState(ctx);
  return ui ? ui + kUiScrollList : nullptr;
}

int ScrollCount(const void* ctx) {
  // The stored count is clamped to 0 to 31 before it is used as an index, so a wrong value in the
  // UI state cannot lead outside the list.
  const INT32 n = page::ReadUiInt(ctx, kUiScrollCount);
  return std::clamp<INT32>(n, 0, kScrollListCapacity);
}

ScrollEntry ScrollEntryAt(const void* ctx, int i) {
  ScrollEntry e{};
  std::memcpy(&e, ScrollList(ctx) + i * sizeof e, sizeof e);
  return e;
}

// The entry of a dialog (by == 0) or of a control (by == 1); false when none.
bool FindScrollEntry(const void* ctx, HWND window, int by, ScrollEntry* out) {
  // A null window is refused here, as it would match an entry whose handles are zero. When nothing
  // is found, *out stays as the caller left it.
  if (!ScrollList(ctx) || !window) return false;
  for (int i = 0, n = ScrollCount(ctx); i < n; ++i) {
    const ScrollEntry e = ScrollEntryAt(ctx, i);
    if ((by == 0 ? e.dialog : e.control) == window) {
      *out = e;
      return true;
    }
  }
  return false;
}

}  // namespace

// Puts PreviewScrollProc in front of the control's own procedure and notes the old one in the
// sheet's list. It does nothing when there is no UI state, when the template has no preview
// control, or when the list is full; the control then simply keeps its own procedure.
void SubclassPreviewControl(INT32 templateId, HWND dialog, const void* ctx) {
  BYTE* list = ScrollList(ctx);
  HWND control = GetPreviewControl(templateId, dialog);
  if (!list || !control) return;
  const int n = ScrollCount(ctx);
  if (n >= kScrollListCapacity) return;
  ScrollEntry e{dialog, control, reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC))};
  // Entry and count are stored before the procedure is exchanged. PreviewScrollProc needs the
  // entry to find the previous procedure, and a message arriving without one would go to
  // DefWindowProcW instead. With two entries present the new one goes to byte 48 and the count
  // becomes 3.
  std::memcpy(list + n * sizeof e, &e, sizeof e);
  page::WriteUiInt(ctx, kUiScrollCount, n + 1);
  SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PreviewScrollProc));
}

// Gives both bars an empty range, which makes Windows hide them, and disables the control so that
// it takes no mouse input until something enables it again. It looks the control up by its dialog,
// so it has an effect only after SubclassPreviewControl.
void ResetPreviewScroll(HWND dialog, const void* ctx) {
  ScrollEntry e{};
  if (!FindScrollEntry(ctx, dialog, 0, &e)) return;
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
  SetScrollInfo(e.control, SB_HORZ, &si, TRUE);
  SetScrollInfo(e.control, SB_VERT, &si, TRUE);
  EnableWindow(e.control, FALSE);
}

namespace {

// Serves both bars: the SB_LINELEFT group has the same values as SB_LINEUP and its companions. The
// new position is set on the bar and recorded in the UI state together with a changed mark.
// DrawPrinterView later reads it from the bar to shift the drawing.
LRESULT ScrollPreview(HWND control, int bar, WPARAM wParam, size_t positionField) {
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
  GetScrollInfo(control, bar, &si);
  // The furthest position at which the page still lies within the range. For a range up to 300 and
  // a page of 100 this is 200, so a page step from 150 asks for 250 and ends at 200.
  const int largest = si.nMax - static_cast<int>(si.nPage);
  int pos = si.nPos;
  switch (LOWORD(wParam)) {
    case SB_LINELEFT: pos -= 10; break;
    case SB_LINERIGHT: pos += 10; break;
    case SB_PAGELEFT: pos -= static_cast<int>(si.nPage); break;
    case SB_PAGERIGHT: pos += static_cast<int>(si.nPage); break;
    // A thumb message carries its position in the high word, so only 16 bits of it arrive.
    case SB_THUMBPOSITION: case SB_THUMBTRACK: pos = HIWORD(wParam); break;
    case SB_TOP: pos = si.nMin; break;
    case SB_BOTTOM: pos = largest; break;
    default: break;
  }
  // The lower limit is applied last. When the page is larger than the range, largest drops below
  // nMin and the position has to end at nMin.
  pos = std::max(std::min(pos, largest), si.nMin);
  SCROLLINFO set{sizeof set, SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(control, bar, &set, TRUE);
  const void* ctx = page::PageContext(GetParent(control));
  page::WriteUiInt(ctx, positionField, pos);
  page::WriteUiInt(ctx, kUiScrollChanged, 1);
  // A request that moves nothing, such as a further step at the end of the range, causes no
  // repaint. The position field and the changed mark are written all the same.
  if (pos != si.nPos) InvalidateRect(control, nullptr, FALSE);
  return 0;
}

}  // namespace

LRESULT ScrollPreviewHorz(HWND control, WPARAM wParam) { return ScrollPreview(control, SB_HORZ, wParam, kUiScrollHorz); }
LRESULT ScrollPreviewVert(HWND control, WPARAM wParam) { return ScrollPreview(control, SB_VERT, wParam, kUiScrollVert); }

// Takes the scroll messages for itself and hands all others to the control's previous procedure.
// The entry is found through the context of the parent, so the control must be a direct child of
// the page dialog. The entry is copied into a local, which keeps the previous procedure at hand
// after the list entry is gone.
LRESULT CALLBACK PreviewScrollProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  ScrollEntry e{};
  if (!FindScrollEntry(page::PageContext(GetParent(control)), control, 1, &e) || !e.previous)
    return DefWindowProcW(control, message, wParam, lParam);
  if (message == WM_HSCROLL) return ScrollPreviewHorz(control, wParam);
  if (message == WM_VSCROLL) return ScrollPreviewVert(control, wParam);
  if (message == WM_NCDESTROY) {
    // The control goes: its entry leaves the list, so that a later control
    // given the same handle is not taken for it.
    const void* ctx = page::PageContext(GetParent(control));
    const int n = ScrollCount(ctx);
    BYTE* list = ScrollList(ctx);
    for (int i = 0; i < n; ++i)
      if (ScrollEntryAt(ctx, i).control == control) {
        // Closes the gap and clears the slot that becomes free. With three entries and the first
        // one leaving, two entries move down, the third slot is zeroed and the count becomes 2.
        std::memmove(list + i * sizeof e, list + (i + 1) * sizeof e, (n - 1 - i) * sizeof e);
        std::memset(list + (n - 1) * sizeof e, 0, sizeof e);
        page::WriteUiInt(ctx, kUiScrollCount, n - 1);
        break;
      }
    // The old procedure is put back before WM_NCDESTROY is passed on below, so the control does
    // not return here once its entry is gone.
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(e.previous));
  }
  return CallWindowProcW(e.previous, control, message, wParam, lParam);
}

namespace {

// The printer view's hold slots of the SheetUiState: a flag byte, then the
// value held while a change is resolved.
enum PrinterViewHold : size_t {
  // The slots are 5 bytes apart: the flag and up to four bytes of value. Held reads the value from
  // the byte after the flag, so a slot's number is always that of its flag.
  kHoldSource = 1501, kHoldOutBin = 1506, kHoldCentreStapleFold = 1511, kHoldFrontCoverOn = 1516,
  kHoldFrontCoverTray = 1521, kHoldBackCoverOn = 1526, kHoldBackCoverTray = 1531, kHoldFoldingOn = 1536,
  kHoldFoldingMode = 1541,
};

// The value of a byte or 16-bit field, the held one when its slot is raised.
template <typename T>
T Held(const BYTE* ui, size_t slot, T value) {
  // A flag of 0, or missing UI state, means nothing is being held and the value from the settings
  // counts. The held value starts at an odd distance from its flag, so it is copied out with
  // memcpy instead of being read through a typed pointer.
  if (!ui || !ui[slot]) return value;
  T held{};
  std::memcpy(&held, ui + slot + 1, sizeof held);
  return held;
}

// The source value of a tray of the model's list by its key, or fallback.
INT32 TraySource(const char* key, INT32 fallback) {
  // The list ends at an entry with an empty key. The fallback is returned when there is no model
  // table and also when the key is not listed, so callers always get a source number to compare
  // with.
  if (!g_pModelTable) return fallback;
  for (auto* t = static_cast<const InTrayOption*>(g_pModelTable->pInTrayList); t && t->szKey[0]; ++t)
    if (std::strncmp(t->szKey, key, sizeof t->szKey) == 0) return t->nValue;
  return fallback;
}


void DrawPrinterView(INT32 templateId, HWND dialog, HDC dc, const RECT* item, const void* ctx, BYTE settingsFlag) {
  // The printer is drawn by a function of the device library. When that function is not available
  // the pane is left untouched, without even its frame.
  auto fn = DeviceLibraryFunction<decltype(&::DrawPrinterView)>(kDrawPrinterView);
  if (!fn) return;
  PrinterViewRequest request{};
  POINT old{};
  bool moved = false;
  if (HWND control = GetPreviewControl(templateId, dialog)) {
    // Moves the origin against the scroll position: with the bar at 40, what the library draws at
    // x = 40 appears at the left edge. The library itself needs to know nothing of the scrolling.
    SetViewportOrgEx(dc, -GetScrollPos(control, SB_HORZ), -GetScrollPos(control, SB_VERT), &old);
    moved = true;
  }
  RECT shrunk = *item;
  InflateRect(&shrunk, -2, -2);
  BuildPrinterViewRequest(settingsFlag, ctx, &request);
  fn(dc, &shrunk, &request);
  // The origin goes back to 0, 0 before the frame is drawn, since the frame has to stay in place
  // while the printer scrolls beneath it.
  if (moved) SetViewportOrgEx(dc, 0, 0, nullptr);
  DrawSunkenFrame(dc, item);
}

}  // namespace

// Fills the request in two steps: first the device options, then, when settingsFlag is set, what
// the current settings use of the device. Flags are raised here but never cleared, so the caller
// must pass a zeroed request. Without the option area nothing is written at all.
void BuildPrinterViewRequest(BYTE settingsFlag, const void* ctx, PrinterViewRequest* request) {
  DevOptionArea* area = GetSheetDevOptions(ctx);
  if (!area) return;
  request->bSettings = settingsFlag;
  request->pDeviceOptions = g_pDeviceOptionTable;
  request->pOptionArea = area;
  // With the flag at 0, as for templates 156 and 157, the request ends here and shows the
  // installed options without trays, bins or folding.
  const OEMDEV* s = settingsFlag ? GetSheetDocSettings(ctx) : nullptr;
  if (!s) return;
  const BYTE* ui = GetSheetUiState(ctx);
  const INT16 source = Held<INT16>(ui, kHoldSource, s->nDefaultSource);
  if (g_pModelTable)
    for (auto* t = static_cast<const InTrayOption*>(g_pModelTable->pInTrayList); t && t->szKey[0]; ++t)
      if (t->nValue == source) {
        // One byte less than the field is copied; the final byte stays zero from the caller's
        // initialisation and terminates the key.
        std::memcpy(request->szSourceKey, t->szKey, sizeof request->szSourceKey - 1);
        break;
      }
  // Output bins 258, 271-281 in the order of the request's flags.
  static constexpr INT16 kBins[] = {258, 271, 272, 274, 276, 273, 275, 277, 278, 279, 280, 281};
  const INT16 bin = Held<INT16>(ui, kHoldOutBin, s->nOutBin);
  // The position in kBins is the position of the flag, so the order of the table must not be
  // sorted: bin 273 stands sixth and raises nOutBin[5]. A bin that is not in the table raises
  // none.
  for (size_t i = 0; i < std::size(kBins); ++i)
    if (kBins[i] == bin) request->nOutBin[i] = 1;
  request->bCenterStapleFold = Held<BYTE>(ui, kHoldCentreStapleFold, s->bCenterStapleFold) != 0;
  request->bTrim = s->bTrim != 0;
  // The cover trays are known by key because their source numbers come from the model's list; 1001
  // and 1002 apply when the model has no such entry.
  const INT32 tray1 = TraySource("PITray1", 1001), tray2 = TraySource("PITray2", 1002);
  // Called once for the front and once for the back cover. Both may name the same tray, which
  // raises the same flag twice to the same effect. A cover that is switched off contributes
  // nothing, whatever tray it names.
  auto cover = [&](BYTE on, INT16 tray) {
    if (!on) return;
    if (tray == tray1) request->bCoverTray1 = 1;
    if (tray == tray2) request->bCoverTray2 = 1;
  };
  cover(Held<BYTE>(ui, kHoldFrontCoverOn, s->CoverMFP.bPIFCover), Held<INT16>(ui, kHoldFrontCoverTray, s->CoverMFP.nPIFCoverTray));
  cover(Held<BYTE>(ui, kHoldBackCoverOn, s->CoverMFP.bPIBCover), Held<INT16>(ui, kHoldBackCoverTray, s->CoverMFP.nPIBCoverTray));
  const BYTE folding = Held<BYTE>(ui, kHoldFoldingOn, s->bFolding);
  request->bFolding = folding;
  if (folding) {
    const BYTE mode = Held<BYTE>(ui, kHoldFoldingMode, s->nFoldingMode);
    // The request is packed: the flags are set in place by their offsets.
    size_t flag = 0;
    switch (mode) {
      case 1: flag = offsetof(PrinterViewRequest, bFold1); break;
      case 2: flag = offsetof(PrinterViewRequest, bFold2); break;
      // Modes 3 to 6 share an array of 4-byte flags, so mode 5 lies 8 bytes after its start. Modes
      // 7 to 12 work the same way from their own array.
      case 3: case 4: case 5: case 6: flag = offsetof(PrinterViewRequest, bFold3to6) + 4 * (mode - 3); break;
      case 7: case 8: case 9: case 10: case 11: case 12:
        flag = offsetof(PrinterViewRequest, bFold7to12) + 4 * (mode - 7);
        break;
      case 13: flag = offsetof(PrinterViewRequest, bFold13); break;
      case 14: flag = offsetof(PrinterViewRequest, bFold14); break;
      case 15: flag = offsetof(PrinterViewRequest, bFold15); break;
      default: break;
    }
    const INT32 one = 1;
    // An offset of 0 stands for "no flag", so none of the fold flags may become the first field of
    // the request.
    if (flag) std::memcpy(reinterpret_cast<BYTE*>(request) + flag, &one, sizeof one);
  }
}

// Chooses what the pane shows. Templates 156 and 157 always show the printer without settings;
// elsewhere the view switch decides first, and only then does template 105 get the quality view
// and the rest the paper view. The flags select between the sheet's live settings and its preview
// settings.
void DrawPreview(INT32 templateId, HWND dialog, HDC dc, const RECT* item, const void* ctx, DWORD flags) {
  if (!dc || !item) return;
  if (templateId == 156 || templateId == 157) {
    DrawPrinterView(templateId, dialog, dc, item, ctx, 0);
    return;
  }
  if (page::ReadUiInt(ctx, page::kUiPrinterViewShown)) {
    DrawPrinterView(templateId, dialog, dc, item, ctx, 1);
    return;
  }
  if (templateId == 105) DrawQualityView(dc, item, ctx, flags == kPreviewFromSnapshot);
  else DrawPaperView(dc, item, ctx, flags == kPreviewFromSnapshot);
}

// --- The quality view ---

namespace {

// A bitmap of the image library kept as a DIB, with the palette made from its
// colour table.
struct DibPicture {
  HBITMAP bitmap = nullptr;
  int width = 0, height = 0;
  explicit DibPicture(int id) {
    if (id <= 0 || !GetImgResInst()) return;
    // LR_CREATEDIBSECTION keeps the bitmap's own colour table, which MakePalette reads. A bitmap
    // loaded like the one in Picture is converted to the screen's format and has no table to read.
    bitmap = static_cast<HBITMAP>(LoadImageW(GetImgResInst(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    BITMAP bm{};
    if (bitmap && GetObjectW(bitmap, sizeof bm, &bm)) width = bm.bmWidth, height = bm.bmHeight;
  }
  ~DibPicture() {
    if (bitmap) DeleteObject(bitmap);
  }
  DibPicture(const DibPicture&) = delete;
  DibPicture& operator=(const DibPicture&) = delete;
  explicit operator bool() const { return bitmap != nullptr; }

  // Builds a palette from the bitmap's colour table. The table can only be read while the bitmap
  // is selected into a DC, hence the temporary one. The result is null for a bitmap without a
  // colour table, for example one of 24 bits. The caller owns the palette and has to delete it.
  HPALETTE MakePalette(HDC dc) const {
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, bitmap);
    RGBQUAD colours[256] = {};
    const UINT n = GetDIBColorTable(src, 0, 256, colours);
    SelectObject(src, old);
    DeleteDC(src);
    if (n == 0) return nullptr;
    // LOGPALETTE already contains one entry, so the buffer is one entry longer than needed. The
    // entries follow the header directly, which is why the structure is laid over a byte buffer.
    std::vector<BYTE> buffer(sizeof(LOGPALETTE) + n * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(buffer.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = static_cast<WORD>(n);
    for (UINT i = 0; i < n; ++i)
      lp->palPalEntry[i] = {colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue, 0};
    return CreatePalette(lp);
  }

  void Draw(HDC dc, int x, int y, DWORD rop) const {
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, bitmap);
    BitBlt(dc, x, y, width, height, src, 0, 0, rop);
    SelectObject(src, old);
    DeleteDC(src);
  }
};

// Image and mask of the two-colour badge by the colour pair; {0, 0} for none.
std::pair<int, int> TwoColourBadge(BYTE pair) {
  static constexpr int kBadges[6][2] = {{9956, 9957}, {9964, 9965}, {9960, 9961}, {9962, 9963}, {9966, 9967}, {9958, 9959}};
  // There are six pairs, 0 to 5. Any other value gives the ids 0, which callers test before
  // drawing.
  if (pair >= 6) return {0, 0};
  return {kBadges[pair][0], kBadges[pair][1]};
}

}  // namespace

// Draws the picture of the colour matching centred on the given point and returns the palette of
// the image, so that the caller can realise it on the screen and then delete it. Null comes back
// when a picture does not load or the image has no colour table.
HPALETTE DrawColorMatchPicture(HDC dc, const OEMDEV* s, int centreX, int centreY) {
  int index = 0;
  // Maps the setting to a row of the tables below; values outside 2 to 9 take row 0. Matching 4,
  // for instance, gives row 3 and so the pictures 381 and 382 in colour, or 383 and 384 in
  // monochrome.
  switch (s->nColorMatch) {
    case 2: index = 5; break;
    case 3: index = 6; break;
    case 4: index = 3; break;
    case 5: index = 8; break;
    case 6: index = 1; break;
    case 7: index = 4; break;
    case 8: index = 2; break;
    case 9: index = 9; break;
    default: index = 0; break;
  }
  static constexpr int kColour[10][2] = {{369, 370}, {373, 374}, {377, 378}, {381, 382}, {385, 386},
                                         {387, 388}, {391, 392}, {395, 396}, {399, 400}, {1082, 1083}};
  static constexpr int kMono[10][2] = {{371, 372}, {375, 376}, {379, 380}, {383, 384}, {371, 372},
                                       {389, 390}, {393, 394}, {397, 398}, {401, 402}, {1084, 1085}};
  const bool colour = s->nColorMode == 0 || s->nColorMode == 2 || s->nColorMode == 3;
  const auto& ids = (colour ? kColour : kMono)[index];
  DibPicture image(ids[0]), mask(ids[1]);
  if (!image || !mask) return nullptr;
  const int x = centreX - image.width / 2, y = centreY - image.height / 2;
  const int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
  // Mask and image each have their own colour table, so each is drawn with its own palette
  // selected. The DC's previous palette is remembered from the first selection only.
  HPALETTE maskPalette = mask.MakePalette(dc);
  HPALETTE previous = maskPalette ? SelectPalette(dc, maskPalette, TRUE) : nullptr;
  mask.Draw(dc, x, y, SRCAND);
  HPALETTE imagePalette = image.MakePalette(dc);
  if (imagePalette) SelectPalette(dc, imagePalette, TRUE);
  image.Draw(dc, x, y, SRCINVERT);
  // The previous palette returns before the mask's palette is deleted, as a palette must not be
  // deleted while it is selected. The image's palette lives on for the caller.
  if (previous) SelectPalette(dc, previous, TRUE);
  if (maskPalette) DeleteObject(maskPalette);
  SetStretchBltMode(dc, oldMode);
  return imagePalette;
}

void DrawTwoColorBadge(HDC dc, const RECT* rect, const OEMDEV* s) {
  if (s->nColorMode != 2) return;
  const auto [image, mask] = TwoColourBadge(s->nSelectTwoColors);
  if (!image) return;
  // Beside the top of the colour-matching picture (144 x 135).
  const int y = rect->top + Height(*rect) / 2 - 135 / 2 + ((s->nColorMatch == 3 || s->nColorMatch == 6) ? 17 : 3);
  // In a pane 300 high the badge starts at 150 - 67 + 3 = 86, or at 100 with colour matching 3 or
  // 6. It keeps its distance of 15 from the left whatever the width of the pane.
  DrawMasked(dc, 15, y, image, mask);
}

// Composes the view in a memory bitmap and copies it to the target in one go, so the intermediate
// steps never show. It draws from the settings as they are stored; held values are applied only in
// the paper view.
void DrawQualityView(HDC target, const RECT* item, const void* ctx, BOOL snapshot) {
  const OEMDEV* s = snapshot ? GetSheetPreviewDocSettings(ctx) : GetSheetDocSettings(ctx);
  if (!s || !target || !item) return;
  const int w = Width(*item), h = Height(*item);
  if (w <= 0 || h <= 0) return;
  HDC dc = CreateCompatibleDC(target);
  HBITMAP bitmap = CreateCompatibleBitmap(target, w, h);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  const RECT local{0, 0, w, h};
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  FillRect(dc, &local, white);
  DrawSunkenFrame(dc, &local);
  HPALETTE palette = DrawColorMatchPicture(dc, s, w / 2, h / 2);
  DrawTwoColorBadge(dc, &local, s);
  // The frame is drawn once more on top of the pictures, since a picture that reaches the edge
  // would cover part of the first one.
  DrawSunkenFrame(dc, &local);
  HPALETTE previous = palette ? SelectPalette(target, palette, FALSE) : nullptr;
  // The target needs the palette before the copy, otherwise a palette display would show the
  // picture in the nearest colours of whatever palette was active.
  if (palette) RealizePalette(target);
  BitBlt(target, item->left, item->top, w, h, dc, 0, 0, SRCCOPY);
  // Puts the target's own palette back. This has to come before the DeleteObject below, which may
  // only see a palette that is no longer selected.
  if (previous) {
    SelectPalette(target, previous, FALSE);
    RealizePalette(target);
  }
  if (palette) DeleteObject(palette);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// --- The paper view's layers ---

namespace {

// The sheet's lie without posters, booklets and perfect binding: true for a
// landscape sheet.
bool PlainSheetLandscape(const OEMDEV* s) {
  const int n = EffectiveNup(s);
  const bool oneOrThree = n == 1 || n == 3;
  const bool layout = s->bLayout && s->nLayoutMode <= 5;
  if (s->nOrientation == 1) return layout ? !oneOrThree : oneOrThree;
  return layout ? oneOrThree : !oneOrThree;
}

}  // namespace

// Covers the area behind the sheet with copies of a tile and, in two-colour mode, adds the badge
// of the colour pair. It must run before DrawSheet, as the tiles are copied over whatever is
// there.
void DrawPaperBackground(HDC dc, const RECT* inner, const OEMDEV* s) {
  if (Picture tile(204); tile) {
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, tile.bitmap);
    // The last row and column are cut at the edge of the area: a tile 64 wide over a width of 250
    // is copied at 0, 64, 128 and 192, the last time only 58 wide.
    for (int y = inner->top; y < inner->bottom; y += tile.height)
      for (int x = inner->left; x < inner->right; x += tile.width)
        BitBlt(dc, x, y, std::min(tile.width, int(inner->right - x)), std::min(tile.height, int(inner->bottom - y)), src,
               0, 0, SRCCOPY);
    SelectObject(src, old);
    DeleteDC(src);
  }
  if (s->nColorMode != 2) return;
  // The colour pair's badge at the left, level with the sheet.
  const auto [image, mask] = TwoColourBadge(s->nSelectTwoColors);
  const bool landscape = PlainSheetLandscape(s);
  // The badge is left out when the sheet picture it stands beside cannot be loaded.
  if (!image || !Picture(landscape ? 215 : 213)) return;
  const int k = (s->nOrientation == 1 && !IsBooklet(s) && !landscape) ? 0 : 4;
  // Uses the same 27 pixels at the top that DrawSheet leaves out of its centring. With a height of
  // 300 and k at 4 the badge starts 27 + 277 / 2 = 165 below the top of the area.
  DrawMasked(dc, 15, inner->top + 27 + (Height(*inner) + k - 27) / 2, image, mask);
}

// Chooses the sheet picture, draws it and reports where it lies; all later layers take their
// positions from this result. The placement is cleared first, so a setting without a picture (an
// orientation other than 1 or 2, or a binding with no place) returns with empty rectangles.
void DrawSheet(HDC dc, const RECT* inner, const OEMDEV* s, SheetPlacement* out) {
  *out = {};
  int image = 0, mask = 0;
  // The part of the picture, per side, that does not belong to the page area. The plain sheets
  // lose 4 pixels at the right and bottom; the bMusenToji pictures replace this with insets of up
  // to 30.
  RECT inset{0, 0, 4, 4};
  BOOL landscape = FALSE;
  const int n = EffectiveNup(s);
  const bool oneOrThree = n == 1 || n == 3;
  if (IsBooklet(s)) {
    if (s->nOrientation == 1) landscape = !oneOrThree;
    else if (s->nOrientation == 2) landscape = oneOrThree;
    else return;
    image = landscape ? 215 : 213;
  } else if (IsPoster(s)) {
    static const int kPortraitLines[3][2] = {{536, 535}, {538, 537}, {540, 539}};
    static const int kPortraitPlain[3][2] = {{9983, 9982}, {9985, 9984}, {9987, 9986}};
    static const int kLandLines[3][2] = {{530, 529}, {532, 531}, {534, 533}};
    static const int kLandPlain[3][2] = {{9977, 9976}, {9979, 9978}, {9981, 9980}};
    const int k = s->nNup - 7;
    // The poster tables hold image and mask explicitly because here the mask has the number before
    // its image, unlike the other pictures. The row follows the number of the N-up value, the
    // table the orientation and the margin lines.
    const auto& t = s->nOrientation == 1 ? (s->nPosterMarginLine ? kPortraitLines : kPortraitPlain)
                                         : (s->nPosterMarginLine ? kLandLines : kLandPlain);
    image = t[k][0], mask = t[k][1];
    // Posters skip the N-up rule: every orientation other than 1 is landscape.
    landscape = s->nOrientation != 1;
  } else {
    const bool layout = s->bLayout && s->nLayoutMode <= 5;
    if (s->nOrientation == 1) landscape = layout ? !oneOrThree : oneOrThree;
    else if (s->nOrientation == 2) landscape = layout ? oneOrThree : !oneOrThree;
    else return;
    // With this setting the binding decides the picture and the side on which the page area
    // shrinks. Bindings named in neither list return with nothing drawn.
    if (s->bMusenToji) {
      const BYTE b = s->nBinding;
      if (landscape) {
        if (b <= 7 || b == 11 || (b >= 14 && b <= 17)) image = 9968, mask = 9969, inset = {0, 0, 30, 0};
        else return;
      } else if (b == 1 || b == 3 || b == 5 || b == 7 || b == 16) {
        image = 9974, mask = 9975, inset = {0, 0, 10, 30};
      } else if (b == 0 || b == 2 || b == 4 || b == 6 || b == 10 || b == 14 || b == 15 || b == 17) {
        image = 9972, mask = 9973, inset = {0, 0, 0, 30};
      } else {
        return;
      }
    } else {
      image = landscape ? 215 : 213;
    }
  }
  // A mask still at 0 was not set by a table; for those pictures it is the number after the image.
  if (!mask) mask = image + 1;
  out->landscape = landscape;
  const SIZE sz = PictureSize(image);
  // When the picture does not load, the nominal size of 121 x 93 or 93 x 121 still gives a
  // placement, so the later layers do not collapse to a point.
  const int w = sz.cx ? sz.cx : (landscape ? 121 : 93), h = sz.cy ? sz.cy : (landscape ? 93 : 121);
  // It is the page area that gets centred, not the picture: a picture 93 wide with an inset of 4
  // at the right starts at (200 + 4 - 93) / 2 = 55 in a width of 200, as an area 89 wide would.
  // Vertically the top 27 pixels are left out of the reckoning.
  const int x = inner->left + (Width(*inner) + inset.right - w - inset.left) / 2;
  const int y = inner->top + 27 + (Height(*inner) + inset.bottom - h - inset.top - 27) / 2;
  DrawMasked(dc, x, y, image, mask);
  out->sheet = {x, y, x + w, y + h};
  out->content = {x + inset.left, y + inset.top, x + w - inset.right, y + h - inset.bottom};
}

// Finds one picture by four choices: N-up, arrangement (row), scale and colour. The row comes from
// the layout mode, is overridden for booklets, and falls back to the plain landscape or portrait
// row when the mode does not suit the lie of the sheet.
void DrawPageContent(HDC dc, const RECT* content, const OEMDEV* s, BOOL landscape) {
  const bool colour = ColourSet(s);
  int scale = 0;  // 0 same size, 1 enlarged, 2 reduced
  if (!s->bScaleAuto) {
    // Compares the user's zoom with the one that makes the page fit the paper. With a fit of 70 a
    // zoom of 100 shows the enlarged picture and a zoom of 50 the reduced one. Automatic scaling
    // shows the same size.
    const int fit = ComputeFitZoom(nullptr, s, nullptr, nullptr);
    scale = s->nScale > fit ? 1 : s->nScale < fit ? 2 : 0;
  }
  int row = -1;
  if (s->bLayout) {
    switch (s->nLayoutMode) {
      case 0: case 1: row = landscape ? 2 : 3; break;
      case 2: row = landscape ? 4 : -1; break;
      case 3: row = landscape ? 5 : -1; break;
      case 4: row = landscape ? -1 : 6; break;
      case 5: row = landscape ? -1 : 7; break;
      default: break;
    }
  }
  if (IsBooklet(s)) row = landscape ? 2 : 3;
  if (row < 0) row = landscape ? 0 : 1;
  const int n = EffectiveNup(s);
  // Guards the tables and the number formula below, which know the N-up values 0 to 5.
  if (n < 0 || n > 5) return;
  static const int kColour[6][2][3] = {{{219, 247, 231}, {217, 246, 230}}, {{221, 249, 237}, {220, 248, 236}},
                                       {{223, 251, 239}, {222, 250, 238}}, {{225, 253, 241}, {224, 252, 240}},
                                       {{227, 255, 243}, {226, 254, 242}}, {{229, 258, 245}, {228, 256, 244}}};
  static const int kMono[6][2][3] = {{{259, 283, 271}, {260, 284, 272}}, {{261, 285, 273}, {262, 286, 274}},
                                     {{263, 287, 275}, {264, 288, 276}}, {{265, 289, 277}, {266, 290, 278}},
                                     {{267, 291, 279}, {268, 292, 280}}, {{269, 293, 281}, {270, 294, 282}}};
  // Rows 0 and 1 are looked up; from row 2 on the pictures are numbered in blocks of 18 per N-up
  // value, six rows of three scales. N-up 2, row 5, enlarged, in colour gives 551 + 36 + 9 + 1 =
  // 597.
  const int id = row <= 1 ? (colour ? kColour : kMono)[n][row][scale]
                          : (colour ? 551 : 659) + 18 * n + 3 * (row - 2) + scale;
  Picture p(id);
  if (!p) return;
  const POINT at = Centred(*content, {p.width, p.height});
  // A poster's content is combined with SRCAND so that the lines of the poster sheet stay visible
  // through its white parts; other content replaces the sheet beneath.
  Blit(dc, at.x, at.y, p, IsPoster(s) ? SRCAND : SRCCOPY);
}

// Works out the frame around the pages and draws it and the dividing lines where the border
// settings ask for them. *frame is filled even when nothing is drawn, because page numbers and
// watermark are laid out in it; this layer therefore has to run before those two.
void DrawNupFrame(HDC dc, const RECT* content, const OEMDEV* s, BOOL landscape, RECT* frame) {
  // Modes 0 and 1 split the sheet in either lie, 2 and 3 only a landscape sheet, 4 and 5 only a
  // portrait one. DrawPageNumbers makes the same test, which keeps the numbers in step with the
  // lines drawn here.
  const bool spread = s->bLayout && (s->nLayoutMode <= 1 || (landscape && (s->nLayoutMode == 2 || s->nLayoutMode == 3)) ||
                                     (!landscape && (s->nLayoutMode == 4 || s->nLayoutMode == 5)));
  const bool booklet = IsBooklet(s);
  const int frameId = (spread || booklet) ? (landscape ? 348 : 350) : (landscape ? 295 : 296);
  const int n = EffectiveNup(s);
  int divider = 0;
  if (s->bNupBorder_ui && n >= 1 && n <= 5) {
    static const int kPlain[6][2] = {{0, 0}, {297, 298}, {299, 300}, {301, 302}, {303, 304}, {305, 306}};
    static const int kSpread[6][2] = {{0, 0}, {334, 337}, {339, 340}, {341, 342}, {343, 344}, {345, 346}};
    divider = ((spread || booklet) ? kSpread : kPlain)[n][landscape ? 0 : 1];
  }
  Picture f(frameId);
  // Nominal sizes for a frame picture that does not load, so the numbers still find their places.
  const SIZE fs = f ? SIZE{f.width, f.height} : (landscape ? SIZE{95, 67} : SIZE{67, 95});
  const POINT at = Centred(*content, fs);
  *frame = {at.x, at.y, at.x + fs.cx, at.y + fs.cy};
  const bool draw = (n != 0 && s->bNupBorder_ui && s->bPageBorder == 1) || (booklet && DriverBooklet() && s->bBookletBorder);
  if (f && draw) Blit(dc, at.x, at.y, f, SRCAND);
  // The id is 0 without a border and for a single page, and such a Picture is empty.
  if (Picture d(divider); d) {
    POINT dp = Centred(*content, {d.width, d.height});
    Blit(dc, dp.x, dp.y, d, SRCAND);
  }
}

// --- Page numbers ---

namespace {

// Looks up the picture for a page number, upright or turned. Only the numbers 1 to 7, 9, 13 and 16
// have one; for any other the result is 0 and DrawBadge draws nothing.
int BadgeImage(int label, bool upsideDown) {
  static const int kUp[][2] = {{1, 307}, {2, 309}, {3, 311}, {4, 313}, {5, 315}, {6, 317}, {7, 319}, {9, 321},
                               {13, 323}, {16, 325}};
  static const int kDown[][2] = {{1, 509}, {2, 511}, {3, 513}, {4, 515}, {5, 517}, {6, 519}, {7, 521}, {9, 523},
                                 {13, 525}, {16, 527}};
  for (const auto& e : upsideDown ? kDown : kUp)
    if (e[0] == label) return e[1];
  return 0;
}

// Where a badge stands in its cell: centred at the bottom (upright) or the
// top (upside down), or in one of the cell's corners.
enum class BadgePlace { kCentred, kTopLeft, kTopRight, kBottomLeft, kBottomRight };

// Places the badge one pixel inside the cell. The corner places override the centred position
// completely, so with them upsideDown only selects the picture. The mask is always the number
// after the image.
void DrawBadge(HDC dc, const RECT& cell, int label, bool upsideDown = false, BadgePlace place = BadgePlace::kCentred) {
  const int image = BadgeImage(label, upsideDown);
  if (!image) return;
  const SIZE sz = PictureSize(image);
  int x = cell.left + (Width(cell) - sz.cx) / 2;
  int y = upsideDown ? cell.top + 1 : cell.bottom - 1 - sz.cy;
  switch (place) {
    case BadgePlace::kTopLeft: x = cell.left + 1, y = cell.top + 1; break;
    case BadgePlace::kTopRight: x = cell.right - 1 - sz.cx, y = cell.top + 1; break;
    case BadgePlace::kBottomLeft: x = cell.left + 1, y = cell.bottom - 1 - sz.cy; break;
    case BadgePlace::kBottomRight: x = cell.right - 1 - sz.cx, y = cell.bottom - 1 - sz.cy; break;
    case BadgePlace::kCentred: break;
  }
  DrawMasked(dc, x, y, image, image + 1);
}

// Multiplies before dividing, so neighbouring cells share their edge and no pixel is lost: a width
// of 67 in three columns has its edges at 0, 22, 44 and 67. Columns and rows count from 0.
RECT Cell(const RECT& f, int c, int r, int cols, int rows) {
  return {f.left + Width(f) * c / cols, f.top + Height(f) * r / rows, f.left + Width(f) * (c + 1) / cols,
          f.top + Height(f) * (r + 1) / rows};
}

// Labels of the corner cells (TL, TR, BL, BR) of the plain N-up grids by page
// order 4-7.
constexpr int k4Up[4][4] = {{1, 2, 3, 4}, {1, 3, 2, 4}, {2, 1, 4, 3}, {3, 1, 4, 2}};
// Only the corners of the grid are labelled. Order 4 runs along the rows (1 and 3 above, 4 and 6
// below), order 5 down the columns (1 and 5 above, 2 and 6 below); orders 6 and 7 are the same
// from right to left.
constexpr int k6UpLandscape[4][4] = {{1, 3, 4, 6}, {1, 5, 2, 6}, {3, 1, 6, 4}, {5, 1, 6, 2}};
constexpr int k6UpPortrait[4][4] = {{1, 2, 5, 6}, {1, 4, 3, 6}, {2, 1, 6, 5}, {4, 1, 6, 3}};
constexpr int k9Up[4][4] = {{1, 3, 7, 9}, {1, 7, 3, 9}, {3, 1, 9, 7}, {7, 1, 9, 3}};
constexpr int k16Up[4][4] = {{1, 4, 13, 16}, {1, 13, 4, 16}, {4, 1, 16, 13}, {13, 1, 16, 4}};
// Indexed by the value of EffectiveNup, not by a number of pages: 3 stands for six pages.
constexpr int kPagesPerSheet[6] = {1, 2, 4, 6, 9, 16};

// Numbers a sheet that is not split into a spread. Two pages are handled apart, since their order
// values differ from the 4 to 7 of the grids; any other order leaves the grid without numbers.
void DrawNupNumbers(HDC dc, const RECT& f, const OEMDEV* s, BOOL landscape, int n) {
  const BYTE order = s->nPageLayout;
  if (n == 1) {
    // Landscape pairs run from right to left for orders 1 and 3. Stacked pairs on a portrait sheet
    // are reversed for order 3 only.
    const bool reversed = landscape ? (order == 1 || order == 3) : order == 3;
    const RECT a = landscape ? Cell(f, 0, 0, 2, 1) : Cell(f, 0, 0, 1, 2);
    const RECT b = landscape ? Cell(f, 1, 0, 2, 1) : Cell(f, 0, 1, 1, 2);
    DrawBadge(dc, a, reversed ? 2 : 1);
    DrawBadge(dc, b, reversed ? 1 : 2);
    return;
  }
  if (order < 4 || order > 7 || n > 5) return;
  int cols = 2, rows = 2;
  const int(*labels)[4] = k4Up;
  if (n == 3) labels = landscape ? k6UpLandscape : k6UpPortrait, cols = landscape ? 3 : 2, rows = landscape ? 2 : 3;
  if (n == 4) labels = k9Up, cols = rows = 3;
  if (n == 5) labels = k16Up, cols = rows = 4;
  // Order 4 is the first row of each table. The four labels then go to the top left, top right,
  // bottom left and bottom right cells, so 16 pages in order 4 show 1, 4, 13 and 16.
  const int* l = labels[order - 4];
  DrawBadge(dc, Cell(f, 0, 0, cols, rows), l[0]);
  DrawBadge(dc, Cell(f, cols - 1, 0, cols, rows), l[1]);
  DrawBadge(dc, Cell(f, 0, rows - 1, cols, rows), l[2]);
  DrawBadge(dc, Cell(f, cols - 1, rows - 1, cols, rows), l[3]);
}

// The numbers of a two-page spread (the layout modes and booklets): the
// frame split in two halves (left and right on a landscape sheet, top and
// bottom on a portrait one), each holding the N-up grid of its pages; the
// second half's labels follow the spread type (0 the next pages, 1 the same
// pages, 2 the first half turned, 3 the second half turned).
void DrawSpreadNumbers(HDC dc, const RECT& f, BOOL landscape, int n, const int* labels, int spreadType) {
  RECT halves[2] = {f, f};
  if (landscape) {
    halves[0].right = halves[1].left = f.left + Width(f) / 2;
  } else {
    const int mid = f.top + Height(f) / 2;
    // With two pages per half on a portrait sheet, each half ends one pixel short of the middle,
    // which moves the badges away from the dividing line.
    const int gap = n == 1 ? 1 : 0;
    halves[0].bottom = mid - gap, halves[1].top = mid + gap;
  }
  // The grid of a half: a landscape sheet's half is a portrait page.
  static constexpr int kHalfGrid[6][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}, {4, 4}};  // cols, rows of a tall half
  // The table describes a tall half, as on a landscape sheet. A portrait sheet has wide halves, so
  // columns and rows change places: six pages are 2 x 3 in the first case and 3 x 2 in the second.
  // The N-up value must be 0 to 5, which the callers check.
  int cols = kHalfGrid[n][0], rows = kHalfGrid[n][1];
  if (!landscape) std::swap(cols, rows);
  const int count = n == 0 ? 1 : n == 1 ? 2 : 4;
  const bool corners = n >= 4;
  for (int h = 0; h < 2; ++h) {
    const bool turned = (spreadType == 2 && h == 0) || (spreadType == 3 && h == 1);
    for (int i = 0; i < count; ++i) {
      // A turned half reads the labels from the end, and its badges are drawn upside down: 1 2
      // over 3 4 becomes 4 3 over 2 1.
      int label = labels[turned ? count - 1 - i : i];
      // Only type 0 continues the count in the second half: two pages per half show 1 and 2, then
      // 3 and 4. The other types repeat the numbers of the first half.
      if (h == 1 && spreadType == 0) label += kPagesPerSheet[n];
      RECT cell = halves[h];
      BadgePlace place = BadgePlace::kCentred;
      if (n == 1) {
        cell = landscape ? Cell(halves[h], 0, i, 1, 2) : Cell(halves[h], i, 0, 2, 1);
      } else if (n >= 2) {
        // The lowest bit of i picks the left or right column and the next one the top or bottom
        // row, so only the four corner cells are visited, in the order of the label tables.
        const int c = (i % 2) ? cols - 1 : 0, r = (i / 2) ? rows - 1 : 0;
        cell = Cell(halves[h], c, r, cols, rows);
        if (corners) {
          static constexpr BadgePlace kCorner[4] = {BadgePlace::kTopLeft, BadgePlace::kTopRight, BadgePlace::kBottomLeft,
                                                    BadgePlace::kBottomRight};
          place = kCorner[i];
        }
      }
      DrawBadge(dc, cell, label, turned, place);
    }
  }
}

// The first half's labels of a spread for N 2-5 by the page order (4-7),
// false for other orders.
bool SpreadGridLabels(int n, BYTE order, BOOL landscape, int* out) {
  if (order < 4 || order > 7) return false;
  // The two tables for six pages are swapped on purpose: half of a landscape sheet is a portrait
  // page and the other way round. The output must have room for four labels.
  const int(*table)[4] = n == 2 ? k4Up : n == 3 ? (landscape ? k6UpPortrait : k6UpLandscape) : n == 4 ? k9Up : k16Up;
  std::copy_n(table[order - 4], 4, out);
  return true;
}

}  // namespace

// Translates the layout mode into the spread type that DrawSpreadNumbers expects. Modes 2 and 4
// turn the first half, 3 and 5 the second; they differ only in the lie of the sheet they belong
// to. Unknown modes count as type 0.
int GetLayoutSpreadType(const OEMDEV* s) {
  if (!s->bLayout) return 0;
  switch (s->nLayoutMode) {
    case 1: return 1;
    case 2: case 4: return 2;
    case 3: case 5: return 3;
    default: return 0;
  }
}

// Returns FALSE without having drawn anything when the N-up value, mode or page order has no
// spread numbering. DrawPageNumbers then goes on to the plain numbering.
BOOL DrawLayoutNumbers(HDC dc, const RECT* frame, const OEMDEV* s, BOOL landscape) {
  const int n = EffectiveNup(s);
  if (n < 0 || n > 5) return FALSE;
  const BYTE mode = s->nLayoutMode, order = s->nPageLayout;
  // A half turned across the sheet's lie has no spread numbering.
  if (landscape ? (mode == 4 || mode == 5) : (mode == 2 || mode == 3)) return FALSE;
  int labels[4] = {1, 2, 0, 0};
  if (n == 1) {
    // With two pages per half a landscape sheet accepts only orders 2 and 3, a portrait one only 0
    // and 1. The odd order of each pair swaps the labels.
    if (landscape ? (order != 2 && order != 3) : (order != 0 && order != 1)) return FALSE;
    if (order == 3 || order == 1) labels[0] = 2, labels[1] = 1;
  } else if (n >= 2 && !SpreadGridLabels(n, order, landscape, labels)) {
    return FALSE;
  }
  DrawSpreadNumbers(dc, *frame, landscape, n, labels, GetLayoutSpreadType(s));
  return TRUE;
}

// Differs from the layout numbering in two points: both halves always carry the same numbers (type
// 1), and with two pages per half the orders 0 to 3 are accepted whatever the lie of the sheet.
BOOL DrawBookletNumbers(HDC dc, const RECT* frame, const OEMDEV* s, BOOL landscape) {
  const int n = EffectiveNup(s);
  if (n < 0 || n > 5) return FALSE;
  const BYTE order = s->nPageLayout;
  int labels[4] = {1, 2, 0, 0};
  if (n == 1) {
    if (order > 3) return FALSE;
    if (order == 1 || order == 3) labels[0] = 2, labels[1] = 1;
  } else if (n >= 2 && !SpreadGridLabels(n, order, landscape, labels)) {
    return FALSE;
  }
  DrawSpreadNumbers(dc, *frame, landscape, n, labels, 1);
  return TRUE;
}

// Tries the booklet numbering, then the spread numbering, and falls through to the plain one when
// these report that they drew nothing. A single page gets just the badge 1.
void DrawPageNumbers(HDC dc, const RECT* frame, const OEMDEV* s, BOOL landscape) {
  const RECT& f = *frame;
  const int n = EffectiveNup(s);
  if (IsBooklet(s) && DrawBookletNumbers(dc, frame, s, landscape)) return;
  const BYTE mode = s->nLayoutMode;
  const bool spread = s->bLayout && (mode <= 1 || (landscape && (mode == 2 || mode == 3)) ||
                                     (!landscape && (mode == 4 || mode == 5)));
  if (spread && DrawLayoutNumbers(dc, frame, s, landscape)) return;
  if (n == 0) DrawBadge(dc, f, 1);
  else if (n >= 1 && n <= 5) DrawNupNumbers(dc, f, s, landscape, n);
}

// --- Watermark ---

namespace {

// Sine and cosine (times 1000, truncated, within +-999) of the angle of a
// rotation table index: index / 10 + 0.5 degrees.
void SinCos(int index, int* s, int* c) {
  // The half degree is part of the table rule, so index 900 means 90.5 degrees and gives a sine of
  // 999 and a cosine of -8.
  const double a = (index / 10.0 + 0.5) * 3.14159265358979323846 / 180.0;
  *s = std::clamp(static_cast<int>(1000 * std::sin(a)), -999, 999);
  *c = std::clamp(static_cast<int>(1000 * std::cos(a)), -999, 999);
}

}  // namespace

// Draws a sample text in each page cell of the frame: it determines the areas of the sheet, the
// grid inside each, then the font, the colour and the position. Booklets made by the driver show
// no watermark here except on a fax sheet.
void DrawWatermark(HDC dc, const RECT* frame, BOOL faxSheet, const OEMDEV* s, BOOL landscape) {
  if (!s->bWmk) return;
  const bool booklet = IsBooklet(s);
  if (!faxSheet && booklet && DriverBooklet()) return;
  const RECT& f = *frame;
  RECT areas[2] = {f, f};
  // A turned value of -1 matches neither area, so nothing is mirrored unless one of the layout
  // modes 2 to 5 splits the sheet below.
  int count = 1, turned = -1;
  const bool splitLR = landscape && ((s->bLayout && s->nLayoutMode <= 3) || booklet);
  const bool splitTB = !landscape && ((s->bLayout && (s->nLayoutMode <= 1 || s->nLayoutMode == 4 || s->nLayoutMode == 5)) ||
                                      booklet);
  if (splitLR) {
    areas[0].right = f.left + Width(f) / 2, areas[1].left = areas[0].right, count = 2;
  } else if (splitTB) {
    areas[0].bottom = f.top + Height(f) / 2, areas[1].top = areas[0].bottom, count = 2;
  }
  if (count == 2 && s->bLayout) {
    if (s->nLayoutMode == 2 || s->nLayoutMode == 4) turned = 0;
    if (s->nLayoutMode == 3 || s->nLayoutMode == 5) turned = 1;
  }
  const int n = EffectiveNup(s);
  if (n < 0 || n > 5) return;
  // The lie of one area: cutting a landscape sheet in two gives portrait halves and the reverse,
  // so a split flips the value that selects the grid.
  const bool g = count == 1 ? landscape : !landscape;
  static const int kPoints[6][2] = {{10, 6}, {6, 4}, {4, 3}, {4, 2}, {3, 1}, {2, 1}};
  int cols = 1, rows = 1;
  switch (n) {
    case 1: cols = g ? 2 : 1, rows = g ? 1 : 2; break;
    case 2: cols = rows = 2; break;
    case 3: cols = g ? 3 : 2, rows = g ? 2 : 3; break;
    case 4: cols = rows = 3; break;
    case 5: cols = rows = 4; break;
    default: break;
  }
  // Whole degrees become the tenths that CreateFontW expects, brought into 0 to 3600: -45 gives
  // -450 and then 3150. The same number serves as the index for SinCos.
  int escapement = s->WmkInfo.nAngle * 10;
  if (escapement < 0) escapement += 3600;
  if (escapement > 3600) escapement -= 3600;
  escapement = std::clamp(escapement, 0, 3600);
  int sine = 0, cosine = 0;
  SinCos(escapement, &sine, &cosine);
  // The second column holds the smaller size for a split sheet: two pages take 6 points on a whole
  // sheet and 4 in a half.
  const int points = kPoints[n][count - 1];
  HFONT font = CreateFontW(-MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, escapement, escapement, FW_NORMAL, 0, 0,
                           0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Times New Roman");
  COLORREF colour = static_cast<COLORREF>(s->WmkInfo.crColor);
  int red = GetRValue(colour), green = GetGValue(colour), blue = GetBValue(colour);
  // Lightens the colour for a background watermark while staying within a byte: 0 becomes 125 and
  // 255 becomes 252.
  if (s->WmkInfo.bBkGrnd) red = red / 2 + 125, green = green / 2 + 125, blue = blue / 2 + 125;
  // In colour mode 1 the colour is replaced by its weighted grey, taken after the lightening; pure
  // red of 255 gives 76.
  if (s->nColorMode == 1) red = green = blue = (30 * red + 59 * green + 11 * blue) / 100;
  const int saved = SaveDC(dc);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetTextColor(dc, RGB(red, green, blue));
  SetBkMode(dc, TRANSPARENT);
  static const char16_t kText[] = u"********";
  SIZE ext{};
  // The 8 here and in ExtTextOutW is the number of characters of kText; all three have to change
  // together.
  GetTextExtentPoint32W(dc, kText, 8, &ext);
  const int cx = ext.cx / 2, cy = ext.cy / 2;
  for (int a = 0; a < count; ++a) {
    const RECT& area = areas[a];
    for (int i = 0; i < cols; ++i) {
      for (int j = 0; j < rows; ++j) {
        const RECT cell{area.left + MulDiv(Width(area), i, cols), area.top + MulDiv(Height(area), j, rows),
                        area.left + MulDiv(Width(area), i + 1, cols), area.top + MulDiv(Height(area), j + 1, rows)};
        // Text is placed by the corner of its first character, and that corner swings with the
        // angle. Subtracting the rotated half width and half height brings the middle of the text
        // onto the middle of the cell. At index 0 with halves of 20 and 6 the offsets are -20 and
        // -5.
        int x = cell.left + Width(cell) / 2 + (-sine * cy - cosine * cx) / 1000;
        int y = cell.top + Height(cell) / 2 + (cx * sine - cy * cosine) / 1000;
        // A third of the cell in each direction. The vertical step is negative so that a positive
        // position setting moves the text up, against the direction of the device's y axis. In the
        // turned half both steps change sign.
        int shiftX = Width(cell) / 3, shiftY = -(Height(cell) / 3);
        if (a == turned) shiftX = -shiftX, shiftY = -shiftY;
        const INT32 px = s->WmkInfo.ptWmkPos.x, py = s->WmkInfo.ptWmkPos.y;
        // The position is read as three zones per axis. Values from -33 to 33 stay in the middle,
        // and values beyond 100 either way also cause no shift; 50 in a cell 60 wide moves the
        // text 20 to the right.
        if (px >= -100 && px <= -34) x -= shiftX;
        if (px >= 34 && px <= 100) x += shiftX;
        if (py >= -100 && py <= -34) y -= shiftY;
        if (py >= 34 && py <= 100) y += shiftY;
        ExtTextOutW(dc, x, y, ETO_CLIPPED, &cell, kText, 8, nullptr);
      }
    }
  }
  // The font must be out of the DC before it is deleted; RestoreDC then brings back the text
  // colour and background mode as well.
  SelectObject(dc, oldFont);
  RestoreDC(dc, saved);
  DeleteObject(font);
}

// --- Overlay mark ---

void DrawOverlayMark(HDC dc, const RECT* content, const OEMDEV* s, BOOL landscape) {
  // The model's dialog type decides which setting switches the overlay on: bOverlay for types 0
  // and 1, values 2 and 3 of the switch for type 2. Other types show no mark. Without a model
  // table type 0 applies.
  const INT32 kind = g_pModelTable ? g_pModelTable->nOverlayDlgType : 0;
  const bool on = ((kind == 0 || kind == 1) && s->bOverlay) ||
                  (kind == 2 && (s->nOverlay_Switch_op == 2 || s->nOverlay_Switch_op == 3));
  if (!on) return;
  const RECT& c = *content;
  if (!IsBooklet(s)) {
    Picture mark(landscape ? 331 : 332);
    if (!mark) return;
    const POINT at = Centred(c, {mark.width, mark.height});
    Blit(dc, at.x, at.y, mark, SRCAND);
    return;
  }
  // On the spread's first page.
  const int image = landscape ? 11020 : 11018;
  const SIZE sz = PictureSize(image);
  POINT at = Centred(c, sz);
  const int w = Width(c), h = Height(c);
  if (landscape) {
    const bool right = DriverBooklet() ? s->nBookletOrder == 2 : s->nBinding == kRightBinding;
    // Moves the mark from the middle of the sheet into one half. In an area 120 wide it goes 26 to
    // the left for a right-hand binding and 26 to the right otherwise.
    at.x += right ? 4 - w / 4 : w / 4 - 4;
  } else {
    at.y += DriverBooklet() && s->nBookletOrder == 4 ? 4 - h / 4 : h / 4 - 4;
  }
  DrawMasked(dc, at.x, at.y, image, image + 1);
}

// --- Binding strip and punch holes ---

void DrawBindingMark(HDC dc, const RECT* content, const OEMDEV* s, BOOL landscape) {
  if (s->bMusenToji) return;
  const RECT& c = *content;
  RECT c1 = c;
  InflateRect(&c1, -1, -1);
  // Selects the second picture of each pair, for a binding margin that is switched on.
  const bool thick = s->bBinding != 0;
  if (IsBooklet(s)) {
    // The spine, drawn into the sheet only (SRCAND).
    const int image = landscape ? (thick ? 11023 : 11063) : (thick ? 11022 : 11062);
    Picture spine(image);
    if (!spine) return;
    const POINT at = Centred(c1, {spine.width, spine.height});
    int dx = 0, dy = 0;
    if (landscape) {
      const bool right = DriverBooklet() ? s->nBookletOrder == 2 : s->nBinding == kRightBinding;
      dx = right ? 4 : -4, dy = -2;
    } else {
      dx = -2, dy = DriverBooklet() && s->nBookletOrder == 4 ? 4 : -4;
    }
    Blit(dc, at.x + dx, at.y + dy, spine, SRCAND);
    return;
  }
  // Strips: long edge horizontal / vertical, short edge horizontal / vertical.
  const int longH = thick ? 435 : 433, longV = thick ? 439 : 437, shortH = thick ? 443 : 441,
            shortV = thick ? 447 : 445;
  int image = 0;
  bool right = false, bottom = false;
  const BYTE raw = s->nBinding;
  // On these models the binding value names the edge itself: within 0 to 7 the odd values lie at
  // the right or bottom, the even ones at the left or top. Values 10 and 11 stand for the long and
  // the short edge and depend on the lie of the sheet.
  if (g_pModelTable && g_pModelTable->b4Bind) {
    switch (raw) {
      case 0: image = longV; break;
      case 1: image = longV, right = true; break;
      case 2: image = longH; break;
      case 3: image = longH, bottom = true; break;
      case 4: image = shortV; break;
      case 5: image = shortV, right = true; break;
      case 6: image = shortH; break;
      case 7: image = shortH, bottom = true; break;
      case 10: image = landscape ? longH : longV; break;
      case 11: image = landscape ? shortV : shortH; break;
      default: return;
    }
  } else {
    // On other models GetBindingEdge gives the resolved edge, which selects the direction and
    // length of the strip. Without a model table the stored binding is used as it is.
    const BYTE edge = g_pModelTable ? GetBindingEdge(g_pModelTable, s->nOrientation, s) : raw;
    if (edge == 14 || edge == 15 || edge == 16) image = landscape ? shortV : longV;
    else if (edge == 17) image = landscape ? longH : shortH;
    else return;
    // The side comes from the stored binding, not from the resolved edge. A binding that names
    // neither a side nor automatic gets no strip.
    if (raw == kRightBinding) right = true;
    else if (raw != kAutoBinding && raw != kLeftBinding && raw != kTopBinding) return;
  }
  const SIZE sz = PictureSize(image);
  DrawMasked(dc, right ? c1.right - sz.cx : c1.left, bottom ? c1.bottom - sz.cy : c1.top, image, image + 1);
}

void DrawPunchMarks(HDC dc, const RECT* content, const OEMDEV* s, BOOL landscape) {
  // Models with b4Bind show no punch holes here, and neither do booklets or bMusenToji sheets.
  if (IsBooklet(s) || s->bMusenToji || !s->bPunch || (g_pModelTable && g_pModelTable->b4Bind)) return;
  const RECT& c = *content;
  RECT c1 = c;
  InflateRect(&c1, -1, -1);
  const BYTE edge = g_pModelTable ? GetBindingEdge(g_pModelTable, s->nOrientation, s) : s->nBinding;
  const BYTE n = s->nPunchNum;
  int column = -1;
  if (edge == kTopBinding) {
    // Turns the punch setting into one of three picture columns. Which numbers count depends on
    // the edge: 6, 9 and 12 belong to the top, the other numbers above 3 to the sides. A number
    // that does not fit the edge shows no holes, so setting 4 at edge 14 on a portrait sheet gives
    // picture 10010, at the top nothing.
    column = (n == 1 || n == 6) ? 0 : (n == 2 || n == 9) ? 1 : (n == 3 || n == 12) ? 2 : -1;
  } else if (edge == 14 || edge == 15 || edge == 16) {
    column = (n == 1 || n == 4 || n == 5) ? 0 : (n == 2 || n == 7 || n == 8) ? 1 : (n == 3 || n == 10 || n == 11) ? 2 : -1;
  }
  if (column < 0) return;
  static constexpr int kTop[2][3] = {{10020, 10024, 10028}, {10008, 10012, 10016}};   // portrait, landscape
  static constexpr int kSide[2][3] = {{10010, 10014, 10018}, {10022, 10026, 10030}};  // portrait, landscape
  const int image = (edge == kTopBinding ? kTop : kSide)[landscape ? 1 : 0][column];
  // The holes stand on the bound edge; a binding the rule gives no place
  // (long or short edge) is left out rather than drawn outside the sheet.
  const BYTE raw = s->nBinding;
  if (raw != kAutoBinding && raw != kLeftBinding && raw != kRightBinding && raw != kTopBinding) return;
  const SIZE sz = PictureSize(image);
  DrawMasked(dc, raw == kRightBinding ? c1.right - sz.cx : c1.left, c1.top, image, image + 1);
}

// --- Staple marks ---

void DrawStapleMarks(HDC dc, const RECT* content, const OEMDEV* s, BOOL landscape) {
  if (s->bMusenToji || (!s->bStaple && !s->bCenterStapleFold)) return;
  const RECT& c = *content;
  RECT c1 = c;
  InflateRect(&c1, -1, -1);
  const BYTE edge = g_pModelTable ? GetBindingEdge(g_pModelTable, s->nOrientation, s) : s->nBinding;
  // Centres a mark on the page area and shifts it by a few pixels to the side of the fold it
  // belongs to. Used for booklets only.
  auto centredAt = [&](int image, int dx, int dy) {
    const SIZE sz = PictureSize(image);
    const POINT at = Centred(c, sz);
    DrawMasked(dc, at.x + dx, at.y + dy, image, image + 1);
  };
  if (IsBooklet(s)) {
    if (DriverBooklet()) {
      // With booklets made by the driver the order decides the side: 2 on a landscape and 4 on a
      // portrait sheet put the staples on the opposite side of the fold.
      if (landscape) s->nBookletOrder == 2 ? centredAt(10006, 5, 0) : centredAt(10004, -4, 0);
      else s->nBookletOrder == 4 ? centredAt(11064, 0, 5) : centredAt(10002, 0, -4);
    } else if (landscape) {
      if (edge == 14 || edge == 15 || edge == 17) centredAt(10004, -4, 0);
      else if (edge == 16) centredAt(10006, 5, 0);
    } else {
      centredAt(10002, 0, -4);
    }
    return;
  }
  // The centre staple counts only while normal stapling is off, or when stapling is on with mode
  // 8. The mark is centred in one direction only: across the width on a landscape sheet, down the
  // height on a portrait one.
  if ((!s->bStaple && s->bCenterStapleFold) || (s->bStaple && s->nStapleMode == 8)) {
    const int image = landscape ? 10004 : 10002;
    const SIZE sz = PictureSize(image);
    if (landscape) DrawMasked(dc, c1.left + (Width(c1) - sz.cx) / 2, c1.top, image, image + 1);
    else DrawMasked(dc, c1.left, c1.top + (Height(c1) - sz.cy) / 2, image, image + 1);
    return;
  }
  const BYTE m = s->nStapleMode;
  int image = 0;
  // Each edge accepts only its own modes; another combination leaves image at 0. Mode 2 at edge 16
  // on a portrait sheet, for example, selects 10000, which is then set flush with the right side.
  if (edge == 0 || edge == 14 || edge == 15) {
    if (m == 1 || m == 3) image = landscape ? 9988 : 9990;
    else if (m == 2 || m == 5) image = landscape ? 10004 : 9998;
  } else if (edge == 2) {
    if (landscape && m == 4) image = 9992;
  } else if (edge == 5 || edge == 16) {
    if (m == 1 || m == 4) image = landscape ? 9992 : 9994;
    else if (m == 2 || m == 6) image = landscape ? 10006 : 10000;
  } else if (edge == 6) {
    if (!landscape && m == 3) image = 9988;
  } else if (edge == 17) {
    if (m == 1 || m == 3) image = landscape ? 9988 : 9990;
    else if (m == 2 || m == 7) image = landscape ? 9996 : 10002;
    else if (m == 4) image = landscape ? 9992 : 9994;
  }
  if (!image) return;
  // Position by the edge; combinations the rule gives no place are left out
  // rather than drawn outside the sheet.
  const SIZE sz = PictureSize(image);
  POINT at{c1.left, c1.top};
  // Stays false for combinations that have a picture but no position. Edge 0 with mode 1 is one: a
  // picture is selected above, but nothing is drawn.
  bool placed = false;
  if (edge == 14 || edge == 15) placed = true;
  else if (edge == 16) at.x = c1.right - sz.cx, placed = true;
  else if (edge == 17 && m == 4) at.x = landscape ? c1.left : c1.right - sz.cx, placed = true;
  else if (edge == 17) placed = true;
  else if ((edge == 0 || edge == 6) && m == 3) placed = true;
  else if ((edge == 2 || edge == 5) && m == 4) at.x = c1.right - sz.cx, placed = true;
  if (placed) DrawMasked(dc, at.x, at.y, image, image + 1);
}

// --- Duplex and booklet marks ---

void DrawDuplexMark(HDC dc, const RECT* content, const OEMDEV* s, BOOL landscape) {
  if (s->nDuplex != 2 && !IsBooklet(s)) return;
  // The position code: which edge the back of the sheet turns over.
  int m = s->nBinding;
  // An automatic binding is resolved from the output paper and the orientation of the sheet, as
  // the edge depends on both.
  if (m == kAutoBinding && g_pModelTable) {
    const INT16 out = GetEffectiveOutPaperSize(g_pModelTable, s->nPaperSize, s->nOutPaperSize);
    m = GetDefaultBindingEdge(g_pModelTable, out, GetSheetOrientation(g_pModelTable, s->nOrientation, s), s);
  }
  // Bindings given by name or as long or short edge become a code according to the lie of the
  // sheet; codes 0 to 7 pass through unchanged.
  switch (m) {
    case 10: m = landscape ? 2 : 0; break;
    case 11: m = landscape ? 4 : 6; break;
    case kLeftBinding: m = landscape ? 4 : 0; break;
    case kRightBinding: m = landscape ? 5 : 1; break;
    case kTopBinding: m = landscape ? 2 : 6; break;
    default: break;
  }
  // For booklets made by the driver the booklet order replaces whatever the binding gave, so this
  // step has to follow the one above.
  if (IsBooklet(s) && DriverBooklet()) {
    switch (s->nBookletOrder) {
      case 1: m = landscape ? 4 : 0; break;
      case 2: m = landscape ? 5 : 1; break;
      case 3: m = landscape ? 2 : 6; break;
      case 4: m = landscape ? 3 : 7; break;
      default: break;
    }
  }
  if (m < 0 || m > 7) return;
  // Colour image, monochrome image, anchor (0 top-left, 1 top-right, 2
  // bottom-left) and offset, by position code; masks follow their images.
  struct Flip {
    int colour, mono, anchor, dx, dy;
  };
  static constexpr Flip kFlips[8] = {{425, 11008, 1, 6, -2}, {423, 11006, 0, -2, -2}, {421, 11004, 2, -2, 6},
                                     {419, 11048, 0, -2, -4}, {417, 11002, 1, 6, -2}, {415, 11000, 0, -2, -2},
                                     {429, 11010, 2, -2, 6},  {427, 11050, 0, -2, -4}};
  const Flip& f = kFlips[m];
  const int image = ColourSet(s) ? f.colour : f.mono;
  const SIZE sz = PictureSize(image);
  const RECT& c = *content;
  // The anchor names the corner of the page area the mark is measured from; the offsets push it
  // slightly over the edge. Code 0 is anchored top right, so with the area ending at 100 and a
  // mark 20 wide it starts at 86.
  const int x = (f.anchor == 1 ? c.right - sz.cx : c.left) + f.dx;
  const int y = (f.anchor == 2 ? c.bottom - sz.cy : c.top) + f.dy;
  DrawMasked(dc, x, y, image, image + 1);
}

// Marks the half of the sheet that carries the cover. It is measured from the whole sheet picture,
// not from the page area: on a sheet 121 wide with right-hand binding the mark starts 121 / 2 - 3
// = 57 from the left.
void DrawBookletCoverMark(HDC dc, const RECT* sheetRect, const OEMDEV* s, BOOL landscape) {
  if (!IsBooklet(s)) return;
  const RECT& r = *sheetRect;
  int image = 0, dx = 0, dy = 0;
  if (landscape) {
    const bool right = DriverBooklet() ? s->nBookletOrder == 2 : s->nBinding == kRightBinding;
    if (right) image = 11014, dx = Width(r) / 2 - 3, dy = -2;
    else image = 11012, dx = 0, dy = -2;
  } else if (DriverBooklet() && s->nBookletOrder == 4) {
    image = 11052, dx = -2, dy = Height(r) / 2 - 3;
  } else {
    image = 11016, dx = -2, dy = 0;
  }
  DrawMasked(dc, r.left + dx, r.top + dy, image, image + 1);
}

void DrawBookletBadge(HDC dc, const RECT* sheetRect, const OEMDEV* s, BOOL landscape) {
  if (!IsBooklet(s)) return;
  int row = 0;
  if (landscape) row = (DriverBooklet() ? s->nBookletOrder == 2 : s->nBinding == kRightBinding) ? 1 : 0;
  else row = DriverBooklet() && s->nBookletOrder == 4 ? 3 : 2;
  // Column 3 stands for stapling and folding together, set either as two settings or as the single
  // combined one; it must be tested before the two separate settings.
  const int column = ((s->bStaple && s->bFolding) || s->bCenterStapleFold) ? 3 : s->bStaple ? 1 : s->bFolding ? 2 : 0;
  static constexpr int kFirst[4] = {11032, 11040, 11024, 11054};
  // Image and mask take two numbers per column, so row 1 with folding only gives 11044 and the
  // mask 11045.
  const int image = kFirst[row] + 2 * column;
  DrawMasked(dc, 5, sheetRect->top, image, image + 1);
}

// --- Caption ---

void FormatScaledDecimal(INT32 value, INT32 divisor, LPWSTR out) {
  char text[64];
  if (divisor < 2) {
    std::snprintf(text, sizeof text, "%d", value);
  } else {
    const INT32 whole = value / divisor, part = std::abs(value % divisor);
    if (part == 0) {
      std::snprintf(text, sizeof text, "%d", whole);
    } else {
      int digits = 0;
      // Counts the decimal places of the divisor, 3 for 1000. The wider type keeps p from
      // overflowing with a large divisor.
      for (long long p = 1; p < divisor; p *= 10) ++digits;
      // The remainder zero-padded to the divisor's digits, trailing zeros dropped.
      std::string fraction = std::to_string(part);
      fraction.insert(0, static_cast<size_t>(std::max(0, digits - static_cast<int>(fraction.size()))), '0');
      while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
      // Integer division loses the sign when the whole part is 0, so it is written separately: -50
      // by 100 gives -0.5.
      std::snprintf(text, sizeof text, "%s%d.%s", (value < 0 && whole == 0) ? "-" : "", whole, fraction.c_str());
    }
  }
  size_t i = 0;
  for (; text[i] && i < 63; ++i) out[i] = static_cast<WCHAR>(text[i]);
  out[i] = 0;
}

// Looks the name up by the kind wanted: 0 and 1 are input papers, 2 and 3 output papers, and the
// odd kinds prefer the alternate name. An unknown id leaves an empty string. The unit is stored
// through the pointer given, which is also the return value, so it may be null.
BYTE* GetPaperSizeName(INT32 id, const void* ctx, LPWSTR out, size_t capacity, int kind, BYTE* unit) {
  if (!out || capacity == 0) return unit;
  out[0] = 0;
  // Stops at the end of the source field, at the room in the output, or at a terminator, whichever
  // comes first, and always ends the result. The fields need not be terminated themselves.
  auto copy = [&](const WCHAR* name, size_t field) {
    size_t n = 0;
    while (n < field && n + 1 < capacity && n < 260 && name[n]) ++n;
    std::memcpy(out, name, n * sizeof(WCHAR));
    out[n] = 0;
  };
  const OEMDEV* s = GetSheetDocSettings(ctx);
  const bool output = kind == 2 || kind == 3;
  // Registered papers are found in the sheet's own list. When the entry no longer exists the name
  // stays empty and the unit is reported as 0; the model's lists are not searched.
  if (IsRegisteredPaperId(id)) {
    INT32 count = 0;
    const SheetPaperEntry* list = GetSheetPaperList(GetSheetUiState(ctx), output, &count);
    const SheetPaperEntry* e = FindSheetPaper(list, count, id);
    if (unit) *unit = e ? static_cast<BYTE>(e->bInch != 0) : 0;
    if (e) copy(e->szName, 48);
    return unit;
  }
  if (unit && s) *unit = output ? s->byUnitOutUserDefPaper : s->byUnitInUserDefPaper;
  if (!g_pModelTable) return unit;
  if (output) {
    // Output papers are tried first for the output kinds; an id not found there goes on to the
    // general paper list below.
    for (auto* p = static_cast<const OutPaperSizeEntry*>(g_pModelTable->pOutPaperSizeList); p && p->szKey[0]; ++p)
      if (p->nValue == id) {
        // An output paper without an alternate name shows its display name.
        copy(kind == 3 && p->szAltName2[0] ? p->szAltName2 : p->szName, 48);
        return unit;
      }
  }
  for (auto* p = static_cast<const PaperSizeEntry*>(g_pModelTable->pPaperSizeList); p && p->szKey[0]; ++p)
    if (p->nId == id) {
      // The sample papers carry no alternate names: the display name stands in.
      copy(kind == 1 && p->szAltName[0] ? p->szAltName : p->szName, 48);
      return unit;
    }
  return unit;
}

// Shortens the text in place. The buffer must hold length + 4 characters, since the dots and the
// terminator are written after the last character kept.
void FitTextWithEllipsis(HDC dc, LPWSTR text, int length, int textWidth, int available) {
  if (length <= 0 || textWidth <= 0) return;
  static const char16_t kDots[] = u"...";
  SIZE dots{};
  GetTextExtentPoint32W(dc, kDots, 3, &dots);
  // The average width in hundredths of a pixel gives a first estimate: 30 characters in 200 pixels
  // make 666, so 150 pixels less 9 for the dots leave room for 21. The loop then measures and only
  // ever shortens. When not even the dots fit, the estimate is 0 and the dots alone remain.
  const int perChar100 = std::max(1, textWidth * 100 / length);
  int n = std::clamp((available - dots.cx) * 100 / perChar100, 0, length);
  for (int tries = n; n > 0 && tries > 0; --tries, --n) {
    SIZE kept{};
    GetTextExtentPoint32W(dc, text, n, &kept);
    if (available - dots.cx >= kept.cx) break;
  }
  n = std::max(n, 0);
  text[n] = u'.', text[n + 1] = u'.', text[n + 2] = u'.', text[n + 3] = 0;
}

// Composes the paper's name and, for custom papers, its size in brackets. The unit decides between
// millimetres with one decimal place and inches with two or three.
std::u16string PaperCaptionLine(INT32 id, const void* ctx, const OEMDEV* s, bool output, int kind) {
  WCHAR name[261] = {};
  BYTE inch = 0;
  GetPaperSizeName(id, ctx, name, 261, kind, &inch);
  // A user size that has no name in the output lists borrows the alternate name from the input
  // side.
  if (output && id == kUserPaperId && !name[0]) GetPaperSizeName(id, ctx, name, 261, 1, &inch);
  // The user size is measured in the unit of the settings shown, which need
  // not be the sheet's own (the summary shows a preset's).
  if (id == kUserPaperId && s) inch = output ? s->byUnitOutUserDefPaper : s->byUnitInUserDefPaper;
  std::u16string line = name;
  if (!IsCustomPaperId(id)) return line;
  SIZE mm{}, um{};
  INT32 count = 0;
  const SheetPaperEntry* e = FindSheetPaper(GetSheetPaperList(GetSheetUiState(ctx), output, &count), count, id);
  if (id == kUserPaperId) {
    const auto& m = output ? s->sizOutUserDefPaperMM : s->sizInUserDefPaperMM;
    mm = {m.cx, m.cy};
  } else if (e) {
    mm = {e->nWidth, e->nLength}, um = {e->nWidthUm, e->nLengthUm};
  }
  WCHAR w[64], h[64];
  // Steps per inch: thousandths for models that show the finer figures, hundredths otherwise. The
  // same number is the divisor for the formatting below.
  const int u = g_pModelTable && g_pModelTable->bPaperFigureMFP ? 1000 : 100;
  if (inch) {
    INT32 iw, ih;
    if (id == kUserPaperId) {
      const auto& in = output ? s->sizOutUserDefPaperIN : s->sizInUserDefPaperIN;
      iw = in.cx, ih = in.cy;
    } else {
      // Lengths are in tenths of a millimetre, 254 to the inch, and adding 127 rounds to the
      // nearest step. A width of 2100 gives 827 and shows as 8.27; with the micrometre value
      // 210000 and the finer step it gives 8268 and shows as 8.268.
      iw = (u == 1000 && um.cx) ? (um.cx * 10 + 127) / 254 : (mm.cx * u + 127) / 254;
      ih = (u == 1000 && um.cy) ? (um.cy * 10 + 127) / 254 : (mm.cy * u + 127) / 254;
    }
    FormatScaledDecimal(iw, u, w);
    FormatScaledDecimal(ih, u, h);
    return line + u" (" + w + u"x" + h + u"\")";
  }
  FormatScaledDecimal(mm.cx, 10, w);
  FormatScaledDecimal(mm.cy, 10, h);
  return line + u" (" + w + u"x" + h + u"mm)";
}

namespace {

void DrawCaptionLine(HDC dc, const RECT& inner, int x, int y, std::u16string text) {
  SIZE ext{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &ext);
  // Keeps a margin at the right as wide as the text's distance from the left of the pane, assuming
  // the area's left edge is that small margin. From 2 to 198 this leaves 190 pixels.
  const int available = inner.right - 2 * (inner.left + 2);
  if (ext.cx >= available && !text.empty()) {
    std::u16string buf = text;
    // Room for three dots and the terminator that FitTextWithEllipsis may write behind the full
    // text.
    buf.resize(text.size() + 4);
    FitTextWithEllipsis(dc, buf.data(), static_cast<int>(text.size()), ext.cx, available);
    // Rebuilt from the C string, so that the length matches the shortened text and nothing behind
    // the new terminator gets drawn.
    text = std::u16string(buf.c_str());
  }
  ExtTextOutW(dc, x, y, ETO_CLIPPED, &inner, text.c_str(), static_cast<UINT>(text.size()), nullptr);
}

}  // namespace

// Writes the input paper, a small triangle, the output paper beneath it and the number of copies
// at the bottom right. The DC state is saved around all of this, so the font is no longer selected
// when the caller deletes it.
void DrawPaperCaption(HDC dc, const RECT* innerRect, const void* ctx, HFONT font, const OEMDEV* s) {
  const RECT& inner = *innerRect;
  const int saved = SaveDC(dc);
  SelectObject(dc, font);
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  const int x = inner.left + 2;
  int y = inner.top + 2;
  const std::u16string first = PaperCaptionLine(s->nPaperSize, ctx, s, false, 1);
  DrawCaptionLine(dc, inner, x, y, first);
  SIZE line{}, wx{};
  GetTextExtentPoint32W(dc, u"X", 1, &wx);
  // Measured with a letter that reaches below the line, so the height leaves room for descenders.
  // The triangle takes one such line and fills its middle half.
  GetTextExtentPoint32W(dc, u"Xg", 2, &line);
  const int h = line.cy;
  y += h;
  // The triangle pointing down to the output paper.
  const int left = x + wx.cx / 4 + h / 4, top = y + h / 4, right = x + wx.cx / 4 + h - h / 4, bottom = y + h - h / 4;
  HPEN pen = CreatePen(PS_SOLID, 0, RGB(255, 255, 255));
  HBRUSH brush = CreateSolidBrush(RGB(255, 255, 255));
  HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, brush);
  const POINT tri[3] = {{left, top}, {right, top}, {(left + right) / 2, bottom}};
  Polygon(dc, tri, 3);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
  y += h;
  const INT16 out = s->nOutPaperSize;
  // When the output paper follows the input paper, the first line is simply repeated, with the
  // input paper's name.
  if (out == kOutPaperAuto || out == kUsePaperSize) {
    DrawCaptionLine(dc, inner, x, y, first);
  } else {
    // The double size is a rule and not a paper, so the model turns it into the id of a real paper
    // before the name is looked up.
    const INT16 id = out == kPaperSizeTwice && g_pModelTable ? GetEffectiveOutPaperSize(g_pModelTable, s->nPaperSize, out)
                                                               : out;
    DrawCaptionLine(dc, inner, x, y, PaperCaptionLine(id, ctx, s, true, 3));
  }
  char copies[16];
  std::snprintf(copies, sizeof copies, "x%d", s->nCopies);
  const std::u16string c(copies, copies + std::strlen(copies));
  SIZE ce{};
  GetTextExtentPoint32W(dc, c.c_str(), static_cast<int>(c.size()), &ce);
  ExtTextOutW(dc, inner.right - 2 - ce.cx, inner.bottom - 2 - ce.cy, 0, nullptr, c.c_str(), static_cast<UINT>(c.size()),
              nullptr);
  RestoreDC(dc, saved);
}

// Paints the sheet as a stack of layers into a memory bitmap and copies the result once. The order
// matters twice over: DrawSheet and DrawNupFrame fill in the placement that the layers after them
// use, and a later layer covers an earlier one.
void DrawPaperView(HDC target, const RECT* item, const void* ctx, BOOL snapshot) {
  const OEMDEV* source = snapshot ? GetSheetPreviewDocSettings(ctx) : GetSheetDocSettings(ctx);
  if (!source || !target || !item) return;
  // The layers draw from a copy that carries the held values, so that a
  // paint never leaves a held value in the settings.
  auto s = std::make_unique<OEMDEV>(*source);
  page::ApplyHeldValues(GetSheetUiState(ctx), s.get());
  const int w = Width(*item), h = Height(*item);
  if (w <= 0 || h <= 0) return;
  HDC dc = CreateCompatibleDC(target);
  HBITMAP bitmap = CreateCompatibleBitmap(target, w, h);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  const RECT local{0, 0, w, h};
  RECT inner = local;
  InflateRect(&inner, -2, -2);
  DrawPaperBackground(dc, &inner, s.get());
  SetStretchBltMode(dc, COLORONCOLOR);
  SheetPlacement place;
  DrawSheet(dc, &inner, s.get(), &place);
  // Comes straight after the sheet because it is normally copied opaquely and would wipe out marks
  // drawn before it.
  DrawPageContent(dc, &place.content, s.get(), place.landscape);
  DrawOverlayMark(dc, &place.content, s.get(), place.landscape);
  // Fills place.frame, which is empty until now; the page numbers and the watermark below are laid
  // out in it.
  DrawNupFrame(dc, &place.content, s.get(), place.landscape, &place.frame);
  DrawPageNumbers(dc, &place.frame, s.get(), place.landscape);
  DrawWatermark(dc, &place.frame, GetSheetKind(ctx) == SheetKind::Fax, s.get(), place.landscape);
  DrawBookletCoverMark(dc, &place.sheet, s.get(), place.landscape);
  DrawBindingMark(dc, &place.content, s.get(), place.landscape);
  DrawPunchMarks(dc, &place.content, s.get(), place.landscape);
  DrawStapleMarks(dc, &place.content, s.get(), place.landscape);
  DrawDuplexMark(dc, &place.content, s.get(), place.landscape);
  DrawBookletBadge(dc, &place.sheet, s.get(), place.landscape);
  LOGFONTW lf{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  lf.lfWeight = FW_BOLD;
  // Nine points at the DC's resolution, 12 pixels at 96 dpi. The negative sign asks for the height
  // of the characters without the internal leading.
  lf.lfHeight = -MulDiv(9, GetDeviceCaps(dc, LOGPIXELSY), 72);
  HFONT font = CreateFontIndirectW(&lf);
  DrawPaperCaption(dc, &inner, ctx, font, s.get());
  DeleteObject(font);
  // Drawn last, because marks placed near the edge of the pane may reach into the frame.
  DrawSunkenFrame(dc, &local);
  BitBlt(target, item->left, item->top, w, h, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// Draws a smaller version of the paper view directly into the given DC, for settings that need not
// be the sheet's own. There is no background, caption or page numbering, and held values are not
// applied. Without full only the sheet, the punch holes and the staples appear.
void DrawPerPagePaperView(const OEMDEV* settings, HDC dc, const RECT* rect, const void* ctx, BOOL full) {
  if (!settings || !dc || !rect) return;
  RECT area = *rect;
  SetStretchBltMode(dc, COLORONCOLOR);
  SheetPlacement place;
  DrawSheet(dc, &area, settings, &place);
  if (full) {
    // The content picture follows the sheet's own settings, not the row's.
    if (const OEMDEV* current = GetSheetDocSettings(ctx)) DrawPageContent(dc, &place.content, current, place.landscape);
    // Replaces area with the frame of the pages, in which the watermark is laid out further down.
    // The caller's rectangle stays unchanged and serves for the outer frame.
    DrawNupFrame(dc, &place.content, settings, place.landscape, &area);
    DrawBindingMark(dc, &place.content, settings, place.landscape);
  }
  DrawPunchMarks(dc, &place.content, settings, place.landscape);
  DrawStapleMarks(dc, &place.content, settings, place.landscape);
  if (!full) return;
  DrawOverlayMark(dc, &place.content, settings, place.landscape);
  DrawWatermark(dc, &area, GetSheetKind(ctx) == SheetKind::Fax, settings, place.landscape);
  DrawDuplexMark(dc, &place.content, settings, place.landscape);
  DrawSunkenFrame(dc, rect);
}
