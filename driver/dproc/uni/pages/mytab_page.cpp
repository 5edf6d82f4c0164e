// The My Tab page: the frame every document page has, the Edit and Default
// buttons, the scroll bar, and the child that holds the cloned controls.
#include "pages/mytab_page.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "byte_fields.h"
#include "devtalk/print_popups.h"
#include "model/library_state.h"
#include "mytab/mytab_host.h"
#include "mytab/mytab_store.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "pages/preview.h"
#include "plat/kernel.h"
#include "plat/prsht.h"
#include "settings/dialog_helpers.h"
#include "settings/host_options.h"
#include "settings/settings_summary.h"
#include "settings/sheet_context.h"
#include "settings/user_key.h"
#include "settings/watermark_lists.h"
#include "files/preset_sheet.h"

namespace {

constexpr INT32 kPage = 800;
constexpr int kLineStep = 20;
constexpr int kInterSheetListCount = 10;

HWND g_MyTabTooltip = nullptr;

// Help of the page and of the edit dialog (the same pairs).
constexpr INT32 kHelpIds[] = {1199, -1,  1235, -1,  1123, -1,  1131, 9570, 1132, 9570, 1133, 9580, 1134, 9590,
                              1069, -1,  811,  201, 821,  211, 822,  211,  843,  220,  1074, -1,   827,  212,
                              828,  213, 844,  221, 823,  214, 824,  214,  845,  214,  825,  215,  826,  215,
                              846,  215, 830,  216, 831,  217, 838,  218,  829,  219,  1032, 9510, 1130, 11000,
                              1201, 9520, 0,   0};
// Disabled when the user may not change the document settings; the Edit
// button (811) is handled with the permission.
constexpr INT32 kReadOnly[] = {1235, 1123, 1130, 1131, 1132, 1133, 1134, 1032, 0};

// Runs at initialisation and again at each PSN_SETACTIVE, after the steps there that may have
// enabled controls. The Edit button is not in kReadOnly, so it is disabled by hand.
void DisableWithoutPermission(HWND page, const void* ctx) {
  if (IsSheetChangeAllowed(ctx)) return;
  DisableReadOnlyControls(page, ctx, kReadOnly);
  if (HWND edit = GetDlgItem(page, kMyTabEditButton)) EnableWindow(edit, FALSE);
}

BOOL InitMyTabPage(HWND page, const void* ctx) {
  PromptUserSettingsOnce(page, ctx);
  SyncMyTabManagement(ctx, 1);
  // From Windows XP on the Edit button is drawn through custom draw.
  if (GetOsVersionClass() > 1)
    if (HWND edit = GetDlgItem(page, kMyTabEditButton)) {
      // An owner-drawn button reports through WM_DRAWITEM, not NM_CUSTOMDRAW, so the type bits are
      // swapped for BS_PUSHBUTTON and the rest of the style is kept.
      const LONG_PTR style = GetWindowLongPtrW(edit, GWL_STYLE);
      SetWindowLongPtrW(edit, GWL_STYLE, (style & ~LONG_PTR{BS_TYPEMASK}) | BS_PUSHBUTTON);
    }
  // The child comes first: this call fills in the context's child handle, and the context is
  // fetched for the permission test after that.
  UpdateMyTabChild(page, ctx, FALSE, TRUE);
  DisableWithoutPermission(page, ctx);
  const mytab::Context* c = GetMyTabContext(page, ctx);
  // The order of these two tests matters: a permission that forbids editing takes the Edit button
  // away, then the shared My Tab's administrator gets it back. Swapped, the administrator could
  // lose it.
  if (c && c->permission && !MyTabPermissionAllowsEdit(c)) ShowEnableDlgItem(page, kMyTabEditButton, FALSE);
  if (IsSharedMyTabAdmin(ctx)) ShowEnableDlgItem(page, kMyTabEditButton, TRUE);
  return FALSE;
}

// Reached from PSN_APPLY, which MyTabNotify does not pass on to the child. The sheet's changes are
// applied first; the Excel job control and the information check box are then written by calls of
// their own.
INT_PTR ApplyMyTab(HWND page, const void* ctx) {
  ApplySheetChanges(ctx, nullptr);
  HANDLE printer = GetSheetPrinterHandle(ctx);
  if (const BYTE* ui = GetSheetUiState(ctx)) WriteExcelJobCtrl(printer, LoadField<DWORD>(ui, sheet::kUiExcelJobCtrl));
  const mytab::Context* c = GetMyTabContext(page, ctx);
  // Without a child, without the box or with the box disabled nothing is written, so the stored
  // choice stays as it was.
  if (HWND box = c && c->child ? GetDlgItem(c->child, kMyTabNoMoreInfo) : nullptr; box && IsWindowEnabled(box)) {
    const INT32 hidden = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    WriteUserMyTabValue(printer, &hidden, sizeof hidden, kMyTabInfo);
  }
  return 0;
}

// Help and apply are answered here; other notifications go to the child, whose result is returned
// unless the page has its own answer. The context is fetched again after a rebuild and after the
// child has run, because either may have changed it.
INT_PTR MyTabNotify(HWND page, const void* ctx, const NMHDR* hdr) {
  const UINT code = hdr->code;
  if (code == static_cast<UINT>(PSN_HELP)) {
    ShowDriverHelp(page, HELP_CONTEXT, 200);
    return 0;
  }
  if (code == static_cast<UINT>(PSN_APPLY)) return ApplyMyTab(page, ctx);
  mytab::Context* c = GetMyTabContext(page, ctx);
  if (code == static_cast<UINT>(PSN_SETACTIVE)) {
    if (c) {
      c->magic = mytab::kMagic;
      c->busy = 0;
      // The right-click menu of another page changed the arrangement.
      if (c->flags & mytab::kFlagRebuild) UpdateMyTabChild(page, ctx, TRUE, FALSE);
    }
    // Posted, not sent, so the focus moves to the tab control after the activation has been
    // handled. The 1 says that wParam is a window handle.
    if (HWND tabs = PropSheet_GetTabControl(SheetOf(page)))
      PostMessageW(SheetOf(page), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), 1);
    EnableWebLinkButton(page, ctx);
    DisableWithoutPermission(page, ctx);
  }
  INT_PTR r = 0;
  c = GetMyTabContext(page, ctx);
  if (c && c->child)
    r = SendMessageW(c->child, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
  if (code == static_cast<UINT>(PSN_KILLACTIVE)) {
    c = GetMyTabContext(page, ctx);
    // Left (the hosted pages did not refuse) and not only asked by the
    // preset bar: the page is no longer live.
    if (c && GetWindowLongPtrW(page, DWLP_MSGRESULT) != 1 && !(c->flags & mytab::kFlagPresetAsks))
      c->magic = 0, c->busy = 0;
    return TRUE;  // the answer is the page's DWLP_MSGRESULT
  }
  // A nonzero r means the child answered, and that answer wins. Otherwise the button is painted at
  // CDDS_PREPAINT, its icon 5 pixels in from the left edge, and CDRF_SKIPDEFAULT keeps the system
  // from painting over it.
  if (code == static_cast<UINT>(NM_CUSTOMDRAW) && hdr->idFrom == static_cast<UINT_PTR>(kMyTabEditButton) && r == 0) {
    const auto* draw = reinterpret_cast<const NMCUSTOMDRAW*>(hdr);
    if (draw->dwDrawStage == CDDS_PREPAINT) {
      DrawIconButtonCustom(draw, draw->rc.left + 5, 927);
      SetWindowLongPtrW(page, DWLP_MSGRESULT, CDRF_SKIPDEFAULT);
      return TRUE;
    }
  }
  return r;
}

BOOL MyTabCommand(HWND page, const void* ctx, WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  // A result other than IDOK leaves the child as it is, though the click still counts as handled.
  if (id == kMyTabEditButton && HIWORD(wParam) == BN_CLICKED) {
    if (MyDialogBox(g_hDlgResInst, page, 820, MyTabEditDlgProc, reinterpret_cast<LPARAM>(ctx)) == IDOK)
      UpdateMyTabChild(page, ctx, TRUE, FALSE);
    return TRUE;
  }
  // The page has no reset of its own: the command goes unchanged to the child, and without a child
  // it is reported as not handled.
  if (id == kMyTabDefault) {
    const mytab::Context* c = GetMyTabContext(page, ctx);
    return c && c->child ? static_cast<BOOL>(SendMessageW(c->child, WM_COMMAND, wParam, lParam)) : FALSE;
  }
  return FALSE;
}

// Serves the Edit button while it is owner-drawn. Once InitMyTabPage has made it a push button,
// the custom draw in MyTabNotify paints it instead.
BOOL DrawMyTabPageItem(HWND page, const void*, const DRAWITEMSTRUCT* item) {
  if (item->CtlID != static_cast<UINT>(kMyTabEditButton)) return FALSE;
  DrawIconButton(page, kMyTabEditButton, item, 920);
  return TRUE;
}

int NoItemHeight(int) { return 0; }

// RunDocumentPage is given this table, so the handlers above are reached through it. The fields
// are filled by position and must keep the order of PageKind.
const PageKind kMyTabPage = {kPage,        1,           "Property_MT1", kHelpIds,          kReadOnly,
                             &g_MyTabTooltip, true,     InitMyTabPage,  MyTabNotify,       MyTabCommand,
                             DrawMyTabPageItem, NoItemHeight, 100};

// ---- The lists a rebuild keeps.

// The sheet's lists that the child's initialisation loads again from
// storage, copied before a rebuild so that the user's unsaved edits survive.
struct SavedLists {
  // Clones owned by this struct, which has no destructor: each save must be followed by
  // RestoreSheetLists, which hands every clone to the sheet or releases it.
  InterSheetListBlock* interSheet[kInterSheetListCount] = {};
  std::vector<WMInfo> publicWm, privateWm;
  std::vector<WMOrderRecord> order;
  // These tell a list that was there with no rows, which is restored as count 0, from a list that
  // did not exist, which is left alone.
  bool hasPublic = false, hasPrivate = false, hasOrder = false;
};

// Copies the rows by value. The stored count is clamped first, so with a capacity of 10 a count of
// 12 reads 10 rows and a count of -1 reads none.
template <typename T>
void SaveRows(const BYTE* ui, size_t countAt, size_t listAt, INT32 capacity, std::vector<T>* out, bool* has) {
  const T* list = LoadField<T*>(ui, listAt);
  *has = list != nullptr;
  if (!list) return;
  const INT32 n = std::clamp(LoadField<INT32>(ui, countAt), 0, capacity);
  out->assign(list, list + n);
}
// Writes into the list the sheet holds now, whose pointer the rebuild may have replaced. Rows
// beyond n are not cleared; the new count leaves them out.
template <typename T>
void PutRows(BYTE* ui, size_t countAt, size_t listAt, INT32 capacity, const std::vector<T>& rows, bool has) {
  T* list = LoadField<T*>(ui, listAt);
  if (!has || !list) return;
  // The sheet keeps each list in storage of its capacity.
  const size_t n = std::min(rows.size(), static_cast<size_t>(capacity));
  std::copy_n(rows.begin(), n, list);
  StoreField<INT32>(ui, countAt, static_cast<INT32>(n));
}

SavedLists SaveSheetListsForRebuild(const BYTE* ui) {
  SavedLists s;
  if (!ui) return s;
  // The slots are pointers 8 bytes apart, so list 3 lies 24 bytes after the first.
  for (int i = 0; i < kInterSheetListCount; ++i)
    s.interSheet[i] = CloneInterSheetList(LoadField<InterSheetListBlock*>(ui, sheet::kUiInterSheetLists + 8 * size_t(i)));
  SaveRows(ui, sheet::kUiPublicWmkCount, sheet::kUiPublicWmkList, kSheetPublicWmCapacity, &s.publicWm, &s.hasPublic);
  SaveRows(ui, sheet::kUiPrivateWmkCount, sheet::kUiPrivateWmkList, kSheetPrivateWmCapacity, &s.privateWm,
           &s.hasPrivate);
  SaveRows(ui, sheet::kUiWmkOrderCount, sheet::kUiWmkOrderList, kSheetWmOrderCapacity, &s.order, &s.hasOrder);
  return s;
}

// Takes over what SaveSheetListsForRebuild copied. It accepts a null ui, because the clones still
// have to be released then.
void RestoreSheetLists(BYTE* ui, SavedLists& s) {
  for (int i = 0; i < kInterSheetListCount; ++i) {
    const size_t at = sheet::kUiInterSheetLists + 8 * size_t(i);
    InterSheetListBlock* now = ui ? LoadField<InterSheetListBlock*>(ui, at) : nullptr;
    // With a list on both sides the reloaded one is released and the clone takes its slot. A clone
    // without a counterpart is released; a slot for which nothing was saved keeps the reloaded
    // list.
    if (now && s.interSheet[i]) {
      ReleaseInterSheetList(now);
      StoreField(ui, at, s.interSheet[i]);
    } else if (s.interSheet[i]) {
      ReleaseInterSheetList(s.interSheet[i]);
    }
    // Ownership has passed on or ended, so the pointer is dropped to prevent a second release.
    s.interSheet[i] = nullptr;
  }
  if (!ui) return;
  PutRows(ui, sheet::kUiPublicWmkCount, sheet::kUiPublicWmkList, kSheetPublicWmCapacity, s.publicWm, s.hasPublic);
  PutRows(ui, sheet::kUiPrivateWmkCount, sheet::kUiPrivateWmkList, kSheetPrivateWmCapacity, s.privateWm, s.hasPrivate);
  PutRows(ui, sheet::kUiWmkOrderCount, sheet::kUiWmkOrderList, kSheetWmOrderCapacity, s.order, s.hasOrder);
}

}  // namespace

// create wins over rebuild: when it is set, rebuild is not looked at. Rebuild and destruction do
// nothing when the page has no context or no child.
void UpdateMyTabChild(HWND page, const void* ctx, BOOL rebuild, BOOL create) {
  if (create) {
    HWND child = CreateDialogParamW(g_hDlgResInst, MAKEINTRESOURCEW(802), page, Prc_DocMyTabChildProc,
                                    reinterpret_cast<LPARAM>(ctx));
    if (!child) return;
    RECT r{};
    if (HWND place = GetDlgItem(page, kMyTabPlaceholder)) {
      GetWindowRect(place, &r);
      // GetWindowRect gives screen coordinates, while a child window is placed relative to its
      // parent's client area.
      MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
      SetWindowPos(child, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
    }
    if (mytab::Context* c = GetMyTabContext(page, ctx)) c->child = child;
    return;
  }
  mytab::Context* c = GetMyTabContext(page, ctx);
  if (!c || !c->child) return;
  if (!rebuild) {
    // The child's teardown frees the context.
    DestroyWindow(c->child);
    return;
  }
  // The context is used again after the child's WM_DESTROY below, so it has to outlive that
  // teardown, unlike in the destroying branch. The flag marks this span and is cleared at the end.
  c->flags |= mytab::kFlagRebuild;
  HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  // Scrolling moves the clones themselves, so the child goes back to position 0 before it is laid
  // out anew.
  ScrollMyTabChild(page, GetDlgItem(page, kMyTabScrollBar), c, 0);
  BYTE* ui = GetSheetUiState(ctx);
  // The copy must precede WM_DESTROY and the restore must follow WM_INITDIALOG, which loads the
  // lists from storage over the user's edits.
  SavedLists saved = SaveSheetListsForRebuild(ui);
  // Both messages are sent by hand to a window that lives on, so the child's handle and its place
  // on the page stay valid.
  SendMessageW(c->child, WM_DESTROY, 0, 0);
  SendMessageW(c->child, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(ctx));
  RestoreSheetLists(ui, saved);
  // Activation comes last so that whatever it refreshes in the child shows the restored lists.
  NMHDR hdr{};
  hdr.code = static_cast<UINT>(PSN_SETACTIVE);
  SendMessageW(c->child, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr));
  SetCursor(old);
  c->flags &= ~mytab::kFlagRebuild;
}

void ScrollMyTabChild(HWND page, HWND scrollBar, mytab::Context* c, INT32 position) {
  if (!c || !c->child) return;
  // With a content of 500 and a page of 300 the last position is 200, so a request for 240 ends at
  // 200. Content shorter than the page stays at 0.
  const INT32 top = std::max(0, c->scrollMax - c->pageSize);
  const INT32 pos = std::clamp(position, 0, top);
  if (pos == c->scrollPos) return;
  RECT uncovered{};
  // Going from 0 to 20 gives an offset of -20, which moves the content up; SW_SCROLLCHILDREN takes
  // the clones along. The uncovered strip is not invalidated by this call, hence InvalidateRect
  // below.
  ScrollWindowEx(c->child, 0, c->scrollPos - pos, nullptr, nullptr, nullptr, &uncovered, SW_SCROLLCHILDREN);
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_POS;
  si.nMin = 0;
  si.nMax = c->scrollMax;
  si.nPage = static_cast<UINT>(c->pageSize);
  si.nPos = pos;
  if (scrollBar) SetScrollInfo(scrollBar, SB_CTL, &si, TRUE);
  c->scrollPos = pos;
  InvalidateRect(c->child, &uncovered, TRUE);
  UpdateWindow(c->child);
  (void)page;
}

INT_PTR Prc_DocMyTabProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // At WM_INITDIALOG the context arrives in lParam; for later messages it is looked up from the
  // window.
  const void* ctx = message == WM_INITDIALOG ? reinterpret_cast<const void*>(lParam) : page::PageContext(window);
  switch (message) {
    case WM_VSCROLL: {
      HWND bar = GetDlgItem(window, kMyTabScrollBar);
      mytab::Context* c = GetMyTabContext(window, ctx);
      // For a scroll bar control lParam holds its handle, so scrolling from another source is left
      // unhandled.
      if (!c || !bar || reinterpret_cast<HWND>(lParam) != bar) return FALSE;
      INT32 pos = c->scrollPos;
      switch (LOWORD(wParam)) {
        case SB_LINEUP: pos -= kLineStep; break;
        case SB_LINEDOWN: pos += kLineStep; break;
        case SB_PAGEUP: pos -= c->pageStep; break;
        case SB_PAGEDOWN: pos += c->pageStep; break;
        case SB_THUMBTRACK: pos = static_cast<short>(HIWORD(wParam)); break;
        case SB_TOP: pos = 0; break;
        // The requested position may lie outside the range in any of these cases; ScrollMyTabChild
        // clamps it.
        case SB_BOTTOM: pos = c->scrollMax; break;
        default: return TRUE;
      }
      ScrollMyTabChild(window, bar, c, pos);
      return TRUE;
    }
    case WM_MOUSEWHEEL: {
      HWND bar = GetDlgItem(window, kMyTabScrollBar);
      mytab::Context* c = GetMyTabContext(window, ctx);
      // The wheel scrolls the child while the scroll bar has the focus and is otherwise left
      // unhandled.
      if (!c || !bar || GetFocus() != bar) return FALSE;
      // 30 pixels a notch of 120.
      ScrollMyTabChild(window, bar, c, c->scrollPos - static_cast<short>(HIWORD(wParam)) / 4);
      return TRUE;
    }
    case WM_CONTEXTMENU:
      // The child has handled this right-click already.
      if (mytab::Context* c = GetMyTabContext(window, ctx); c && (c->flags & mytab::kFlagContextMenu)) {
        // Cleared after one use, so that the next right-click on the page gets the normal
        // handling.
        c->flags &= ~mytab::kFlagContextMenu;
        return FALSE;
      }
      break;
    case WM_DESTROY: {
      // The shared handling runs before the child is destroyed. ctx was looked up at the top,
      // before that handling, and is still needed by the call after it.
      const INT_PTR r = RunDocumentPage(kMyTabPage, window, message, wParam, lParam);
      UpdateMyTabChild(window, ctx, FALSE, FALSE);
      return r;
    }
    default:
      break;
  }
  return RunDocumentPage(kMyTabPage, window, message, wParam, lParam);
}
