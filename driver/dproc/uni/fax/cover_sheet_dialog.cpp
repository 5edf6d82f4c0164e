// The fax cover-sheet dialog (template 172): a private copy of the cover
// sheet record edited on four tab pages, with the sheet's preview (the
// image position can be dragged in it), the named sets of the sheet, the
// cover size and the check window. The record goes back to the caller only
// when the user leaves with OK. The PostScript builds answer -1.
#include "pages/page_frame.h"

#if defined(KIT_S)

#include <algorithm>
#include <cstring>

#include "check_window_exports.h"
#include "constraints/stop_icons.h"
#include "dialogs/dialog_frame.h"
#include "fax/cover_sheet.h"
#include "fax/cover_sizes.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "pages/page_shape.h"
#include "pages/preview.h"
#include "plat/commctrl.h"
#include "plat/exports.h"
#include "plat/kernel.h"
#include "settings/dialog_helpers.h"

namespace fcs {
namespace {

// OnCommand handles most of these ids itself. The ids kDefault, kRead and kBrowse are only passed
// on, unchanged, to the page in front.
constexpr int kSetLabel = 1951, kSetList = 1952, kSave = 1953, kEdit = 1954, kPreview = 1235, kCheck = 1961,
              kSizeList = 1960, kTab = 1956, kDefault = 1032, kRead = 1993,
              kBrowse = 2010, kHelp = 9;
// Pairs of a control id and its help id, closed by a pair of zeros.
constexpr int kHelpIds[] = {1951, 21010, 1952, 21010, 1953, 21020, 1954, 21030, 1955, 21040, 1235, 21040, 1961, 21050,
                            1959, 21060, 1960, 21060, 1956, -1,    1032, 9510,  0,    0};
constexpr int kContextControls[] = {1, 2, 9, 1951, 1952, 1953, 1954, 1955, 1235, 1961, 1959, 1960, 0};
// The tab, the preview and the Cancel button are not in this list, so the pages can still be
// looked through when the sheet is not editable.
constexpr int kReadOnlyControls[] = {1951, 1952, 1953, 1954, 1955, 1961, 1959, 1960, 1032};
// Must stay in the order of kPageTemplates: Init uses one index for the template, the procedure,
// the tab and the entry in the state's pages.
constexpr DLGPROC kPageProcs[kPageCount] = {CoverBasicPageProc, CoverRecipientPageProc, CoverSenderPageProc,
                                            CoverImagePageProc};
constexpr const char* kSection = "Dlg_FAXCoverSheetSet";

HWND Item(HWND d, int id) { return GetDlgItem(d, id); }

int CurrentPage(HWND dialog) {
  const LRESULT i = SendMessageW(Item(dialog, kTab), TCM_GETCURSEL, 0, 0);
  // TCM_GETCURSEL gives -1 when no tab is selected. Falling back to 0 keeps the result a valid
  // index into the state's pages.
  return i >= 0 && i < kPageCount ? int(i) : 0;
}
// Follows the tab control's own selection. During TCN_SELCHANGING this is still the page being
// left, and at TCN_SELCHANGE it is already the page being entered; OnNotify relies on both.
HWND PageInFront(HWND dialog, const CoverSheetDialogState& s) { return s.pages[CurrentPage(dialog)]; }

// FCSM_STORE to the page in front: true when it refused.
bool StoreRefused(HWND dialog, const CoverSheetDialogState& s) {
  HWND page = PageInFront(dialog, s);
  return page && SendMessageW(page, kStore, 0, 0) != 0;
}

// Only disables and never enables, so it has to run after any code that may have enabled one of
// these controls, as UpdateSave and the kDetachSet case do.
void ApplyReadOnly(HWND dialog, const CoverSheetDialogState& s) {
  if (s.editable) return;
  for (int id : kReadOnlyControls)
    if (HWND c = Item(dialog, id)) EnableWindow(c, FALSE);
}

void UpdateSave(HWND dialog, const CoverSheetDialogState& s) {
  // Saving is offered only while no set is current, since the parts of a current set are already
  // stored under its name.
  EnableWindow(Item(dialog, kSave), !s.sets || s.sets->current < 0);
  ApplyReadOnly(dialog, s);
}

// Rebuilds the list from the sets. Each item carries its set's index plus 1, which leaves 0 for
// the untitled entry; that entry exists only while no set is current. With three sets and none
// current the item data are 1, 2, 3 and 0, and the last item is selected.
void FillSetList(HWND dialog, CoverSheetDialogState& s) {
  HWND list = Item(dialog, kSetList);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  const int n = s.sets ? int(s.sets->entries.size()) : 0;
  for (int i = 0; i < n; ++i) {
    const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.sets->entries[size_t(i)].name));
    SendMessageW(list, CB_SETITEMDATA, WPARAM(at), LPARAM(i + 1));
  }
  if (s.sets && s.sets->current >= 0) {
    // Takes the index of the set as its position in the list, so the combo box must show the sets
    // in the order they were added.
    SendMessageW(list, CB_SETCURSEL, WPARAM(s.sets->current), 0);
  } else {
    const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.untitled.c_str()));
    SendMessageW(list, CB_SETITEMDATA, WPARAM(at), 0);
    SendMessageW(list, CB_SETCURSEL, WPARAM(at), 0);
  }
}

// Derives the paper from the record's size key and the job's settings. It must run again whenever
// the key changes and before the next Compose, which takes the rotation from the paper. The key is
// copied out bytewise because the record is a plain byte array.
void ResolvePaper(CoverSheetDialogState& s) {
  WORD key;
  std::memcpy(&key, s.record + kCoverSizeKey, 2);
  faxcover::GetCoverPaperSize(key, s.settings.data(), &s.paper);
}

// ---- The preview.

// The area of the preview control where the sheet is drawn.
RECT PreviewArea(HWND dialog) {
  RECT r{};
  GetClientRect(Item(dialog, kPreview), &r);
  // Takes 16 pixels off each side, so a control of 200 x 300 leaves 168 x 268. The margin also
  // holds the shadow that DrawPageFrame puts right of and below the sheet.
  InflateRect(&r, -16, -16);
  return r;
}

// Replaces the metafile, which the state owns, and leaves previewRect alone. That is enough while
// dragging, when only the image position changes; after a change of paper or style RebuildPreview
// is needed. The result may be null.
void Compose(HWND dialog, CoverSheetDialogState& s) {
  if (s.preview) DeleteEnhMetaFile(s.preview);
  HDC dc = GetDC(dialog);
  s.preview = ComposeCoverPreview(dc, s.paper.rotation, s.record, s.recipients, s.recipientCount);
  ReleaseDC(dialog, dc);
}

void RebuildPreview(HWND dialog, CoverSheetDialogState& s) {
  Compose(dialog, s);
  // Without a metafile the rectangle stays empty. PtInRect then fails for every point and
  // MapToPosition returns without touching the record.
  s.previewRect = {};
  if (s.preview) {
    ENHMETAHEADER h{};
    GetEnhMetaFileHeader(s.preview, sizeof h, &h);
    // The metafile's frame is in hundredths of a millimetre, but only its proportion counts here,
    // because FitCentred scales it to pixels.
    s.previewRect = FitCentred(h.rclFrame.right - h.rclFrame.left, h.rclFrame.bottom - h.rclFrame.top, PreviewArea(dialog));
  }
  // No erasing is asked for, as DrawPreview covers the whole control and erasing first would make
  // it flicker.
  InvalidateRect(Item(dialog, kPreview), nullptr, FALSE);
}

// Draws everything into a bitmap and copies it to the target in one step, so redrawing on every
// mouse move does not flicker. Drawing starts at 0,0 like previewRect; the item's own offset is
// applied only in the final BitBlt.
void DrawPreview(HWND dialog, const CoverSheetDialogState& s, HDC target, const RECT& item) {
  const int w = item.right - item.left, h = item.bottom - item.top;
  if (w <= 0 || h <= 0) return;
  HDC dc = CreateCompatibleDC(target);
  HBITMAP bitmap = CreateCompatibleBitmap(target, w, h);
  if (!dc || !bitmap) {
    if (dc) DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
    return;
  }
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  RECT all{0, 0, w, h};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawSunkenFrame(dc, &all);
  if (s.preview) {
    const RECT& p = s.previewRect;
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    PlayEnhMetaFile(dc, s.preview, &p);
    SelectObject(dc, oldBrush);
    DrawPageFrame(dc, p);
    // The cross marks the image position and runs over the full width and height of the sheet. It
    // is drawn after the metafile and the frame so that it lies on top of them.
    if (s.record[kCoverImage + kImageOn]) {
      const POINT at = faxcover::MapCoverImagePosition(s.record + kCoverImage, p);
      HPEN cross = CreatePen(PS_SOLID, 0, RGB(100, 100, 100));
      HGDIOBJ oldPen = SelectObject(dc, cross);
      MoveToEx(dc, p.left, at.y, nullptr);
      LineTo(dc, p.right, at.y);
      MoveToEx(dc, at.x, p.top, nullptr);
      LineTo(dc, at.x, p.bottom);
      // A pen still selected into a device context cannot be deleted properly, so the old one goes
      // back first. The same holds for the bitmap below.
      SelectObject(dc, oldPen);
      DeleteObject(cross);
    }
  }
  BitBlt(target, item.left, item.top, w, h, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  (void)dialog;
}

// Paints at once instead of invalidating, so the picture keeps up with the mouse during a drag;
// WM_PAINT would come only after the waiting input.
void DrawNow(HWND dialog, const CoverSheetDialogState& s) {
  HWND control = Item(dialog, kPreview);
  HDC dc = GetDC(control);
  if (!dc) return;
  RECT r{};
  GetClientRect(control, &r);
  DrawPreview(dialog, s, dc, r);
  ReleaseDC(control, dc);
}

// The mouse point (dialog client coordinates) in the preview control.
POINT InPreview(HWND dialog, LPARAM lParam) {
  // The casts to SHORT keep the sign. With the mouse captured the point may lie left of or above
  // the dialog: 0xFFF6 has to become -10, not 65526.
  POINT p{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
  MapWindowPoints(dialog, Item(dialog, kPreview), &p, 1);
  return p;
}

// The image position of a point of the preview: 99 steps across the page,
// counted from 1 and kept within 1 to 100.
void MapToPosition(CoverSheetDialogState& s, POINT p) {
  // On a sheet 198 pixels wide, a point 100 pixels from the left gives 100 * 99 / 198 + 1 = 51,
  // and the right edge gives 100. A point 20 pixels left of the sheet gives -9, which is raised to
  // 1, so dragging outside stops at the edge.
  const RECT& r = s.previewRect;
  const LONG w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  const INT16 x = INT16(std::clamp(MulDiv(p.x - r.left, 99, w) + 1, 1, 100));
  const INT16 y = INT16(std::clamp(MulDiv(p.y - r.top, 99, h) + 1, 1, 100));
  std::memcpy(s.record + kCoverImage + kImageX, &x, 2);
  std::memcpy(s.record + kCoverImage + kImageY, &y, 2);
}

void SetDragCursor(int id) {
  if (HCURSOR c = LoadCursorW(g_hImgResInst, MAKEINTRESOURCEW(id))) SetCursor(c);
}

// Dragging needs both a composed sheet and an image that is switched on.
bool CanDrag(const CoverSheetDialogState& s) { return s.preview && s.record[kCoverImage + kImageOn]; }

void OnButtonDown(HWND dialog, CoverSheetDialogState& s, LPARAM lParam) {
  if (!CanDrag(s)) return;
  const POINT p = InPreview(dialog, lParam);
  if (!PtInRect(&s.previewRect, p)) return;
  // Capture keeps the mouse messages coming to the dialog when the pointer leaves the sheet or the
  // window.
  SetCapture(dialog);
  s.dragging = 1;
  MapToPosition(s, p);
  Compose(dialog, s);
  DrawNow(dialog, s);
  // The position is now in the record, and the page in front is told so that it can show the new X
  // and Y.
  SendMessageW(PageInFront(dialog, s), kShowPosition, 0, 0);
  SetDragCursor(10033);
}

void OnMouseMove(HWND dialog, CoverSheetDialogState& s, LPARAM lParam) {
  if (!CanDrag(s)) return;
  const POINT p = InPreview(dialog, lParam);
  const bool captured = GetCapture() == dialog;
  // Cursor 10032 shows over the sheet while hovering, 10033 while the dialog holds the capture.
  // Outside the sheet the cursor is left as it is.
  if (PtInRect(&s.previewRect, p)) SetDragCursor(captured ? 10033 : 10032);
  // Both are tested because the capture can be lost without a button-up reaching OnButtonUp's
  // reset, which leaves the dragging flag set.
  if (!captured || !s.dragging) return;
  MapToPosition(s, p);
  SendMessageW(PageInFront(dialog, s), kShowPosition, 0, 0);
  Compose(dialog, s);
  DrawNow(dialog, s);
}

void OnButtonUp(HWND dialog, CoverSheetDialogState& s, LPARAM lParam) {
  // A button-up that does not end a drag, such as one after a press beside the sheet, is ignored
  // here.
  if (GetCapture() != dialog) return;
  ReleaseCapture();
  s.dragging = 0;
  MapToPosition(s, InPreview(dialog, lParam));
  RebuildPreview(dialog, s);
  SendMessageW(PageInFront(dialog, s), kShowPosition, 0, 0);
  // The moved image no longer matches the named set, so the sheet becomes untitled.
  SendMessageW(dialog, kDetachSet, 0, 0);
}

// The check window of the library beside this one, on the current preview.
void ShowCoverSheetCheckWindow(HWND dialog, const CoverSheetDialogState& s) {
  WCHAR path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(g_hInstance, path, MAX_PATH);
  // GetModuleFileNameW returns the buffer size when it had to cut the path, so a result of
  // MAX_PATH counts as a failure too.
  if (n == 0 || n >= MAX_PATH) return;
  std::u16string full(path, n);
  const size_t cut = full.find_last_of(u"/\\");
  if (cut == std::u16string::npos) return;
  // The separator is kept by cut + 1, and the full path makes the library load from this module's
  // own directory.
  const std::u16string library = full.substr(0, cut + 1) + u"ZEMRAS_Z.DLL";
  HMODULE module = LoadLibraryW(library.c_str());
  if (!module) return;
  if (auto fn = GET_EXPORT(module, DispCheckFcsWindow)) {
    INT16 x, y;
    std::memcpy(&x, s.record + kCoverImage + kImageX, 2);
    std::memcpy(&y, s.record + kCoverImage + kImageY, 2);
    fn(dialog, s.preview, s.record[kCoverImage + kImageOn], x, y);
  }
  // The library is unloaded as soon as the call returns, so its window must be finished by then.
  FreeLibrary(module);
}

// ---- Sets.

void OnSetChosen(HWND dialog, CoverSheetDialogState& s) {
  HWND list = Item(dialog, kSetList);
  const LRESULT at = SendMessageW(list, CB_GETCURSEL, 0, 0);
  if (at < 0) return;
  const LRESULT data = SendMessageW(list, CB_GETITEMDATA, WPARAM(at), 0);
  // Data 0 is the untitled entry. Choosing it leaves the record's parts as they are and only makes
  // sure that no set is current.
  if (data <= 0 || !s.sets || size_t(data) > s.sets->entries.size()) {
    if (s.sets) s.sets->current = -1;
    return;
  }
  const CoverSheetSetEntry& e = s.sets->entries[size_t(data - 1)];
  // A set holds only these three parts, so the recipient part and the cover size in the record
  // survive the choice of another set.
  std::memcpy(s.record + kCoverBasic, e.basic, kCoverBasicSize);
  std::memcpy(s.record + kCoverSender, e.sender, kCoverSenderSize);
  std::memcpy(s.record + kCoverImage, e.image, kCoverImageSize);
  // The name field is cleared in full and at most 20 of its 21 units are copied, so it stays
  // terminated.
  std::memset(s.record, 0, kSetNameUnits * 2);
  std::memcpy(s.record, e.name, (kSetNameUnits - 1) * 2);
  s.sets->current = int(data - 1);
  // While the page fills its controls it may report changes. With loading set, the kDetachSet case
  // ignores them; otherwise the set just chosen would be dropped again.
  s.loading = 1;
  SendMessageW(PageInFront(dialog, s), kLoad, 0, 0);
  // Refilled, not just reselected, because the untitled entry has to disappear once a set is
  // current.
  FillSetList(dialog, s);
  s.loading = 0;
  UpdateSave(dialog, s);
  RebuildPreview(dialog, s);
}

// The current set's name into the record (empty when none is current).
void TakeCurrentName(CoverSheetDialogState& s) {
  std::memset(s.record, 0, kSetNameUnits * 2);
  if (s.sets && s.sets->current >= 0 && size_t(s.sets->current) < s.sets->entries.size())
    std::memcpy(s.record, s.sets->entries[size_t(s.sets->current)].name, (kSetNameUnits - 1) * 2);
}

void OnSave(HWND dialog, CoverSheetDialogState& s) {
  // The page's controls go into the record first, because the new set is made from the record. If
  // the page refuses its values, the save dialog does not open.
  if (StoreRefused(dialog, s)) return;
  if (!s.sets) s.sets = std::make_unique<CoverSheetSets>();
  if (MyDialogBox(g_hDlgResInst, dialog, kSaveTemplate, SaveCoverSheetSetDlgProc, reinterpret_cast<LPARAM>(&s)) == 1) {
    // The save dialog works on the same state and may have changed the sets and the current one,
    // so the record's name, the list and the Save button are brought up to date from there. Any
    // other result leaves them alone.
    TakeCurrentName(s);
    FillSetList(dialog, s);
    UpdateSave(dialog, s);
  }
  FocusDlgItem(dialog, kSave);
}

void OnEdit(HWND dialog, CoverSheetDialogState& s) {
  if (!s.sets) s.sets = std::make_unique<CoverSheetSets>();
  if (MyDialogBox(g_hDlgResInst, dialog, kEditTemplate, EditCoverSheetSetDlgProc, reinterpret_cast<LPARAM>(&s)) == 1) {
    // The current set may have changed in the dialog, so its name is taken again; with none
    // current the record's name becomes empty.
    TakeCurrentName(s);
    FillSetList(dialog, s);
    UpdateSave(dialog, s);
  }
}

// ---- Start.

std::u16string LabelOf(const DlgDispString* table, INT32 id) {
  // The table ends at an entry with an empty key. A null table or an unknown id gives an empty
  // label.
  for (const DlgDispString* r = table; r && r->szKey[0]; ++r)
    if (r->nCtrlId[0] == id) return r->szText;
  return {};
}

bool Init(HWND dialog, CoverSheetDialogState& s) {
  // Comes first because StateOf reads this slot, and creating and loading the pages below already
  // sends messages to this dialog.
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&s));
  s.loading = 1;
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  const DlgDispString* table = FindDispStringTable(kSection);
  if (table) ReplaceDlgDispString(dialog, table);
  const WCHAR* untitled = GetDispString(kSection, "FcsUntitled");
  s.untitled = untitled ? untitled : u"";
  s.sets = ReadCoverSheetSets(s.printer, s.driver);
  // When the sets' key cannot be opened the dialog still runs, with an empty list.
  if (!s.sets) s.sets = std::make_unique<CoverSheetSets>();
  // The paper must be known before the pages load, since a preview is already composed then.
  ResolvePaper(s);
  // The current set: the first of the record's name, if its parts are the
  // record's.
  const std::u16string name = FieldText(s.record, kSetNameUnits);
  // If the parts differ from those of the named set, current stays -1 and the sheet is shown as
  // untitled.
  for (size_t i = 0; i < s.sets->entries.size(); ++i) {
    if (FieldText(reinterpret_cast<const BYTE*>(s.sets->entries[i].name), kSetNameUnits) != name) continue;
    if (SetMatchesRecord(s.sets->entries[i], s.record)) s.sets->current = int(i);
    break;
  }
  // The pages, placed in the tab's display area, one tab row below its top.
  HWND tab = Item(dialog, kTab);
  RECT area{};
  GetWindowRect(tab, &area);
  // SetWindowPos places a child in its parent's client coordinates, so the tab's screen rectangle
  // is converted first.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
  RECT display = area;
  SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
  for (int i = 0; i < kPageCount; ++i) {
    HWND page = CreateDialogParamW(g_hDlgResInst, MAKEINTRESOURCEW(kPageTemplates[i]), dialog, kPageProcs[i],
                                   reinterpret_cast<LPARAM>(&s));
    // The dialog procedure destroys the pages made so far and ends the dialog with -1.
    if (!page) return false;
    s.pages[i] = page;
    std::u16string label = LabelOf(table, kPageTemplates[i]);
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = label.data();
    item.lParam = reinterpret_cast<LPARAM>(page);
    SendMessageW(tab, TCM_INSERTITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    RECT pr{};
    GetWindowRect(page, &pr);
    const LONG w = pr.right - pr.left, h = pr.bottom - pr.top;
    // The height of the tab row places the page: with the tab's top at 40 and the display area's
    // top at 64 the row is 24, and the page goes to 64 + 12 = 76. Sideways it is centred in the
    // display area.
    const LONG row = display.top - area.top;
    // Above the tab control, which would otherwise paint over it.
    SetWindowPos(page, HWND_TOP, display.left + (display.right - display.left - w) / 2, display.top + row / 2, w, h,
                 SWP_NOACTIVATE);
    // Only the page in front is to be visible and enabled, so each one starts hidden and disabled.
    ShowWindow(page, SW_HIDE);
    EnableWindow(page, FALSE);
  }
  // Selecting a tab by message sends no TCN_SELCHANGE, so the first page is loaded, enabled and
  // shown here by hand.
  SendMessageW(tab, TCM_SETCURSEL, 0, 0);
  SendMessageW(s.pages[0], kLoad, 0, 0);
  EnableWindow(s.pages[0], TRUE);
  ShowWindow(s.pages[0], SW_SHOW);
  // Posted, so that the focus moves only after WM_INITDIALOG is done. TRUE says that wParam is a
  // window handle.
  PostMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(dialog, kSetLabel)), TRUE);
  // The cover sizes.
  HWND sizes = Item(dialog, kSizeList);
  WORD key;
  std::memcpy(&key, s.record + kCoverSizeKey, 2);
  for (int i = 0; const CoverSizeEntry* e = CoverSizeAt(g_pModelTable, i); ++i) {
    const LRESULT at = SendMessageW(sizes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e->szDisplay));
    SendMessageW(sizes, CB_SETITEMDATA, WPARAM(at), LPARAM(e->nIndex));
    // If no size has the record's key, nothing is selected, and OnSizeChosen then leaves the key
    // alone.
    if (e->nIndex == key) SendMessageW(sizes, CB_SETCURSEL, WPARAM(at), 0);
  }
  FillSetList(dialog, s);
  UpdateSave(dialog, s);
  // Cleared only after the pages and lists are filled, so that filling them does not detach the
  // set found above.
  s.loading = 0;
  // The first page's edits composed a preview while loading; the final one
  // follows its size.
  RebuildPreview(dialog, s);
  return true;
}

// The cover size is not part of a set, so changing it leaves the current set in place.
void OnSizeChosen(HWND dialog, CoverSheetDialogState& s) {
  HWND sizes = Item(dialog, kSizeList);
  const LRESULT at = SendMessageW(sizes, CB_GETCURSEL, 0, 0);
  if (at < 0) return;
  const WORD key = WORD(SendMessageW(sizes, CB_GETITEMDATA, WPARAM(at), 0));
  std::memcpy(s.record + kCoverSizeKey, &key, 2);
  ResolvePaper(s);
  RebuildPreview(dialog, s);
}

BOOL OnNotify(HWND dialog, CoverSheetDialogState& s, const NMHDR* h) {
  if (!h || h->idFrom != UINT_PTR(kTab)) return FALSE;
  if (h->code == TCN_SELCHANGING) {
    const bool refused = StoreRefused(dialog, s);
    if (!refused) {
      HWND page = PageInFront(dialog, s);
      ShowWindow(page, SW_HIDE);
      EnableWindow(page, FALSE);
    }
    // A dialog procedure's own return value only says that the message was handled; the answer to
    // the tab control goes through DWLP_MSGRESULT. 1 keeps the old tab, and the page was then not
    // hidden.
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, refused ? 1 : 0);
    return TRUE;
  }
  if (h->code == TCN_SELCHANGE) {
    HWND page = PageInFront(dialog, s);
    // Loading the page must not count as an edit by the user, which would detach the current set.
    s.loading = 1;
    SendMessageW(page, kLoad, 0, 0);
    EnableWindow(page, TRUE);
    ShowWindow(page, SW_SHOW);
    s.loading = 0;
    SetFocus(Item(dialog, kTab));
    return TRUE;
  }
  return FALSE;
}

BOOL OnCommand(HWND dialog, CoverSheetDialogState& s, WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  switch (id) {
    case IDOK:
      if (code != BN_CLICKED) return FALSE;
      // Reads the size list once more, so the record leaves with the size shown in it. If the page
      // then refuses its values, the dialog stays open.
      OnSizeChosen(dialog, s);
      if (!StoreRefused(dialog, s)) EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
      // Nothing is stored; the edited copy of the record is simply not handed back.
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, 21000); return TRUE;
    case kSave:
      if (code == BN_CLICKED) OnSave(dialog, s);
      return TRUE;
    case kEdit:
      if (code == BN_CLICKED) OnEdit(dialog, s);
      return TRUE;
    case kCheck:
      if (code == BN_CLICKED) ShowCoverSheetCheckWindow(dialog, s);
      return TRUE;
    case kSetList:
      // Waits for the confirmed choice, so moving through the open list does not load every set
      // passed on the way.
      if (code == CBN_SELENDOK) OnSetChosen(dialog, s);
      return TRUE;
    case kSizeList:
      if (code == CBN_SELENDOK) OnSizeChosen(dialog, s);
      return TRUE;
    case kDefault: case kRead: case kBrowse:
      SendMessageW(PageInFront(dialog, s), WM_COMMAND, wParam, lParam);
      return TRUE;
    default: return FALSE;
  }
}

INT_PTR CALLBACK CoverSheetDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The device's hook sees each message first, WM_INITDIALOG included. If it takes one, nothing
  // below runs.
  if (dialog_frame::OfferToDevice(kDialogTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) {
    auto* s = reinterpret_cast<CoverSheetDialogState*>(lParam);
    if (!s || !Init(dialog, *s)) {
      if (s) {
        // The handles are cleared as well, because WM_DESTROY goes through the same array.
        for (HWND& page : s->pages)
          if (page) DestroyWindow(page), page = nullptr;
      }
      EndDialog(dialog, -1);
    }
    // FALSE keeps the system from setting the default focus; Init has posted its own change of
    // focus.
    return FALSE;
  }
  CoverSheetDialogState* s = StateOf(dialog);
  // Messages that arrive before WM_INITDIALOG find no state yet.
  if (!s) return FALSE;
  switch (message) {
    case WM_COMMAND: return OnCommand(dialog, *s, wParam, lParam);
    case WM_NOTIFY: return OnNotify(dialog, *s, reinterpret_cast<const NMHDR*>(lParam));
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item || item->CtlID != UINT(kPreview)) return FALSE;
      DrawPreview(dialog, *s, item->hDC, item->rcItem);
      return TRUE;
    }
    case WM_LBUTTONDOWN: OnButtonDown(dialog, *s, lParam); return TRUE;
    case WM_MOUSEMOVE: OnMouseMove(dialog, *s, lParam); return TRUE;
    case WM_LBUTTONUP: OnButtonUp(dialog, *s, lParam); return TRUE;
    case kRebuildPreview: RebuildPreview(dialog, *s); return TRUE;
    case kDetachSet:
      // Clears the set's name from the record and makes no set current before the list is
      // refilled, since FillSetList adds the untitled entry only then.
      if (!s->loading) {
        std::memset(s->record, 0, kSetNameUnits * 2);
        if (s->sets) s->sets->current = -1;
        FillSetList(dialog, *s);
        EnableWindow(Item(dialog, kSave), TRUE);
      }
      // Save may just have been enabled, so it is disabled again here when the sheet is not
      // editable.
      ApplyReadOnly(dialog, *s);
      return TRUE;
    case WM_HELP: dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds); return TRUE;
    case WM_CONTEXTMENU:
      if (IsPointInControls(dialog, reinterpret_cast<HWND>(wParam), lParam, kContextControls))
        dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds);
      return TRUE;
    case WM_DESTROY:
      // The state belongs to FaxCoverSheet_PopupDialog and outlives the window, so what only the
      // dialog needs is released here; the record stays for the caller.
      if (s->preview) DeleteEnhMetaFile(s->preview), s->preview = nullptr;
      s->sets.reset();
      for (HWND& page : s->pages)
        if (page) DestroyWindow(page), page = nullptr;
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

// Reads the same slot for every kind of window, so a page or set dialog passed here must have put
// the state's pointer into its own DWLP_USER.
CoverSheetDialogState* StateOf(HWND window) {
  return reinterpret_cast<CoverSheetDialogState*>(GetWindowLongPtrW(window, DWLP_USER));
}

}  // namespace fcs

// Returns 1 for OK, 2 for Cancel and -1 when the arguments, the memory or the dialog fail. The
// caller's record changes only with 1.
INT32 FaxCoverSheet_PopupDialog(HWND parent, LPCWSTR printer, LPCWSTR driver, BOOL editable, BYTE* record,
                                const void* settings, INT32 recipientCount, const BYTE* recipients, const void* ctx) {
  if (!record || !settings) return -1;
  std::unique_ptr<fcs::CoverSheetDialogState> s(new (std::nothrow) fcs::CoverSheetDialogState);
  if (!s) return -1;
  auto copyName = [](WCHAR* dst, LPCWSTR src) {
    // The target arrays start zeroed and the last unit is never written, so a long name is cut but
    // stays terminated. A null name stays empty.
    for (size_t i = 0; src && i + 1 < MAX_PATH && src[i]; ++i) dst[i] = src[i];
  };
  copyName(s->printer, printer);
  copyName(s->driver, driver);
  s->editable = editable ? 1 : 0;
  std::memcpy(s->record, record, fcs::kCoverRecordSize);
  const BYTE* oemdev = static_cast<const BYTE*>(settings);
  // The settings are copied, so the caller must pass at least sizeof(OEMDEV) bytes.
  s->settings.assign(oemdev, oemdev + sizeof(OEMDEV));
  // Without a recipient list the count is forced to 0, whatever the caller passed; otherwise it is
  // kept between 0 and kMaxRecipients.
  s->recipientCount = recipients ? std::clamp<INT32>(recipientCount, 0, INT32(faxjob::kMaxRecipients)) : 0;
  // Not copied: the list must stay valid until the dialog has closed.
  s->recipients = recipients;
  s->pageContext = ctx;
  const INT32 r = MyDialogBox(g_hDlgResInst, parent, fcs::kDialogTemplate, fcs::CoverSheetDlgProc,
                              reinterpret_cast<LPARAM>(s.get()));
  if (r == 1) std::memcpy(record, s->record, fcs::kCoverRecordSize);
  // Every other result, including a 0 from a dialog that did not open, becomes -1.
  return r == 1 || r == 2 ? r : -1;
}

#else

// Has the same signature, so callers need no switch of their own; the record is left untouched, as
// after a failure.
INT32 FaxCoverSheet_PopupDialog(HWND, LPCWSTR, LPCWSTR, BOOL, BYTE*, const void*, INT32, const BYTE*, const void*) {
  return -1;
}

#endif  // KIT_S
