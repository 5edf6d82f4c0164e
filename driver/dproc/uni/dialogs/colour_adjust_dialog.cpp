// The colour adjustment dialog (template 146): all objects or each object,
// the object, and the child pages in a tab control (or the third object's
// page standing alone), rebuilt when the choice changes.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "dialogs/colour_adjust.h"
#include "dialogs/colour_dialogs.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_texts.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "plat/commctrl.h"
#include "plat/exports.h"
#include "settings/colour_profile_lists.h"
#include "settings/dialog_helpers.h"
#include "settings/download_manager.h"
#include "settings/sheet_context.h"

namespace colour_adjust {
namespace {

constexpr INT32 kTemplate = 146;
constexpr int kAll = 1740, kEach = 1741, kObjects = 1739, kTab = 1877, kPlaceholder = 1878, kFrame = 1890,
              kManage = 1528, kDownload = 1393, kDefault = 1032, kHelp = 9;
constexpr INT32 kMatchPage = 147, kProfilePage = 189, kBalancePage = 148, kOthersPage = 149, kEachEtcPage = 162;
// Pairs of control id and help topic, closed by a pair of zeros; both radio buttons share topic
// 6152.
constexpr int kHelpIds[] = {kAll, 6152, kEach, 6152, kObjects, 6153, kManage, 6154, kDownload, 6155, kDefault, 9510, 0, 0};
// The list ends at 0, so a new control goes in before it.
constexpr int kContextControls[] = {IDOK, IDCANCEL, kHelp, kAll, kEach, kObjects, kManage, kDownload, 0};

// The child pages in table (and tab) order.
struct PageRow {
  // A template id serves both as the resource to create and as the page's identity across
  // rebuilds, when its window handle changes.
  INT32 templateId;
  DLGPROC proc;
};
// The row number is also the index into AdjustDialog::windows. Each id that PageLayout returns
// needs a row here, because the tab builder indexes this table with the result of RowOf unchecked.
const PageRow kPages[] = {{kMatchPage, ColorMatchPageProc},
                          {kProfilePage, ColorProfilePageProc},
                          {kBalancePage, ColorBalancePageProc},
                          {kOthersPage, ColorOthersPageProc},
                          {kEachEtcPage, ColorEachEtcPageProc}};

// The state of one open dialog. OnInit fills it, OnChoice has the tabs rebuilt, OnNotify moves
// between them, and UpdateColorAdjustControls brings the visible windows in line with it and the
// settings. The page windows are recreated on a rebuild, so a handle must not be kept across one;
// pageId is what lets the rebuild return to a matching page.
struct AdjustDialog {
  const void* ctx = nullptr;
  HWND windows[std::size(kPages)] = {};  // the page of each table row
  HWND standAlone = nullptr;             // page 162 outside the tabs (models without the profile page)
  int tab = 0;                           // the selected tab
  INT32 pageId = 0;                      // the template of the page shown last
};
// Keyed by window, so several dialogs can be open at once. A map keeps references to its entries
// valid while others come and go, which lets callers hold an AdjustDialog& through nested calls.
std::map<HWND, AdjustDialog>& Dialogs() {
  static std::map<HWND, AdjustDialog> dialogs;
  return dialogs;
}
// Looks up without inserting, so messages that arrive before WM_INITDIALOG find nothing and leave
// no empty entry behind.
AdjustDialog* Find(HWND dialog) {
  auto it = Dialogs().find(dialog);
  return it == Dialogs().end() ? nullptr : &it->second;
}

const ModelTable& Model() {
  static const ModelTable none{};
  // With no model loaded an empty table stands in, so the model tests below need no null check of
  // their own.
  return g_pModelTable ? *g_pModelTable : none;
}
// Both fields must be tested: nMatchType keeps the last chosen object even while nMatchSettings is
// 0 and the adjustments apply to all objects. The settings pointer must not be null.
bool PerObjectFigure(const OEMDEV* s) {
  return s->ColorAdjustMFP.nMatchSettings == 1 && s->ColorAdjustMFP.nMatchType == 2;
}
int RowOf(INT32 templateId) {
  for (size_t i = 0; i < std::size(kPages); ++i)
    if (kPages[i].templateId == templateId) return int(i);
  return -1;
}
HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

// The caption of a page: the dialog's text row that lists the page's
// template among its controls.
const WCHAR* PageCaption(INT32 templateId) {
  const DlgDispString* table = FindDispStringTable("Dlg_ColorAdjust");
  // The table ends at a row with an empty key, and a row's control list ends at 0 or after 15
  // entries. The 4096 limit stops the scan if the end row is absent.
  for (int i = 0; table && table[i].szKey[0] && i < 4096; ++i)
    for (int k = 0; k < 15 && table[i].nCtrlId[k]; ++k)
      if (table[i].nCtrlId[k] == templateId) return table[i].szText;
  return nullptr;
}

// Each tab item carries its page window in lParam, set when the tab is inserted. An index without
// an item, such as tab 0 of an empty control, gives null.
HWND TabPage(HWND dialog, int index) {
  TCITEMW item{};
  item.mask = TCIF_PARAM;
  if (!SendMessageW(Item(dialog, kTab), TCM_GETITEMW, WPARAM(index), reinterpret_cast<LPARAM>(&item))) return nullptr;
  return reinterpret_cast<HWND>(item.lParam);
}

// The page the dialog's commands act on: the selected tab's, or the
// stand-alone page when the tabs are not used.
HWND CurrentPage(HWND dialog, const AdjustDialog& d) {
  const OEMDEV* s = GetSheetDocSettings(d.ctx);
  // The settings decide here, not the tab control: its items stay in place, hidden, while the
  // stand-alone page is shown.
  if (s && !UsesColorAdjustTabs(s)) return d.standAlone;
  return TabPage(dialog, d.tab);
}

// Asks a page to store its edits; nonzero means it accepted. A missing page has nothing to store
// and counts as accepted, so it cannot block OK or a tab change. The second test also accepts an
// answer that the page left only in its message result.
bool Commit(HWND page) {
  if (!page || !IsWindow(page)) return true;
  return SendMessageW(page, WM_PAGE_COMMIT, 0, 0) != 0 || GetWindowLongPtrW(page, DWLP_MSGRESULT) != 0;
}

void SetRadios(HWND dialog, const OEMDEV* s) {
  dialog_parts::Check(dialog, kAll, s->ColorAdjustMFP.nMatchSettings == 0);
  dialog_parts::Check(dialog, kEach, s->ColorAdjustMFP.nMatchSettings == 1);
}
void SelectObject(HWND dialog, INT32 value) {
  HWND list = Item(dialog, kObjects);
  const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
  // Matches on the option's value, not its row, since the list need not be in value order. With no
  // match the selection is cleared. LB_SETCURSEL sends no LBN_SELCHANGE, so this cannot run
  // OnChoice again.
  for (LRESULT i = 0; i < n; ++i) {
    const auto* o = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(list, LB_GETITEMDATA, WPARAM(i), 0));
    if (o && o->nValue == value) {
      SendMessageW(list, LB_SETCURSEL, WPARAM(i), 0);
      return;
    }
  }
  SendMessageW(list, LB_SETCURSEL, WPARAM(-1), 0);
}

// Removes the tab items and their pages but spares the stand-alone page, which lives as long as
// the dialog. Its row is filled in again at the end so that lookups by row still find it.
void DestroyColorAdjustTabs(HWND dialog, AdjustDialog& d) {
  SendMessageW(Item(dialog, kTab), TCM_DELETEALLITEMS, 0, 0);
  for (size_t i = 0; i < std::size(kPages); ++i) {
    // Page 162 of a model without the profile page is the stand-alone one.
    if (d.windows[i] && d.windows[i] != d.standAlone) DestroyWindow(d.windows[i]);
    d.windows[i] = nullptr;
  }
  if (d.standAlone) d.windows[RowOf(kEachEtcPage)] = d.standAlone;
}

// Creates the pages and tabs for the current settings and picks the tab that best continues the
// page named by d.pageId. It expects the old pages to be gone already, as it overwrites their
// handles.
void BuildColorAdjustTabs(HWND dialog, AdjustDialog& d) {
  const OEMDEV* s = GetSheetDocSettings(d.ctx);
  if (!s) return;
  // Drawing is off while the pages are made and placed, which avoids flicker. Turning it on again
  // does not repaint the window, so OnChoice calls Repaint after a rebuild.
  SendMessageW(dialog, WM_SETREDRAW, FALSE, 0);
  HWND tab = Item(dialog, kTab);
  RECT area{};
  GetWindowRect(tab, &area);
  // The rectangle goes from screen to dialog coordinates because the pages are children of the
  // dialog, not of the tab control. TCM_ADJUSTRECT then narrows it to the display area below the
  // tabs.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
  SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  const bool figure = PerObjectFigure(s);
  // Tells whether a page of the new layout may take the place of the one shown before. On an ICC
  // model not of type 2, choosing the figure object changes 147, 189, 149 into 189, 162: a user on
  // 149 lands on 162, one on 147 lands on 189, and one on 189 stays there. Going back, 162 leads
  // to 149.
  auto standsIn = [&](INT32 page) {
    if (page == d.pageId) return true;
    if (page == kEachEtcPage && d.pageId == kOthersPage && figure) return true;
    if (page == kOthersPage && d.pageId == kEachEtcPage && !figure) return true;
    return page == kProfilePage && d.pageId == kMatchPage && figure && !IsType2Model();
  };
  int shownTab = -1, tabs = 0;
  INT32 shownId = 0;
  for (INT32 id : PageLayout(d.ctx, s)) {
    const int row = RowOf(id);
    HWND page = CreateChildPage(dialog, id, kPages[row].proc, d.ctx);
    d.windows[row] = page;
    // A page that cannot be created is left out, and the tabs after it close up because the insert
    // position counts only tabs really added.
    if (!page) continue;
    int index = -1;
    int itemHeight = 0;
    // A page without a caption gets no tab; its window is still made but stays hidden.
    if (const WCHAR* caption = PageCaption(id)) {
      WCHAR text[97] = {};
      lstrcpynW(text, caption, 97);
      TCITEMW item{};
      item.mask = TCIF_TEXT | TCIF_PARAM;
      item.pszText = text;
      item.lParam = reinterpret_cast<LPARAM>(page);
      index = int(SendMessageW(tab, TCM_INSERTITEMW, WPARAM(tabs), reinterpret_cast<LPARAM>(&item)));
      if (index >= 0) {
        ++tabs;
        RECT r{};
        SendMessageW(tab, TCM_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&r));
        itemHeight = r.bottom - r.top;
      }
    }
    RECT own{};
    GetWindowRect(page, &own);
    // Centres the page across the display area: with an area from 10 to 310 and a page 260 wide,
    // the left edge is 10 + (300 - 260) / 2 = 30. The top is moved down by one more tab height.
    const int w = own.right - own.left, h = own.bottom - own.top;
    // Above the tab control, which it sits in.
    SetWindowPos(page, HWND_TOP, area.left + (area.right - area.left - w) / 2, area.top + itemHeight, w, h,
                 SWP_NOREDRAW);
    SendMessageW(page, WM_PAGE_REFRESH, 0, 0);
    // Only the first match in layout order is shown; each other page is hidden and disabled, so it
    // takes no keyboard input.
    const bool show = shownTab < 0 && index >= 0 && standsIn(id);
    if (show) shownTab = index, shownId = id;
    ShowWindow(page, show ? SW_SHOW : SW_HIDE);
    EnableWindow(page, show);
  }
  // Nothing matched, as on the first build, where pageId is 0. The first tab is selected and its
  // template recorded, but its page is still hidden here; UpdateColorAdjustControls shows it.
  if (shownTab < 0) {
    shownTab = 0;
    if (HWND first = TabPage(dialog, 0)) {
      for (size_t i = 0; i < std::size(kPages); ++i)
        if (d.windows[i] == first) shownId = kPages[i].templateId;
    }
  }
  d.pageId = shownId;
  // TCM_SETCURSEL sends no TCN_SELCHANGE, so the selected tab has to be recorded here by hand.
  SendMessageW(tab, TCM_SETCURSEL, WPARAM(shownTab), 0);
  d.tab = shownTab;
  SendMessageW(dialog, WM_SETREDRAW, TRUE, 0);
}

// The template of the selected page is noted first, since destroying the tabs loses the link from
// tab to page that the new layout needs to choose its own.
void Rebuild(HWND dialog, AdjustDialog& d) {
  for (size_t i = 0; i < std::size(kPages); ++i)
    if (d.windows[i] && d.windows[i] == TabPage(dialog, d.tab)) d.pageId = kPages[i].templateId;
  DestroyColorAdjustTabs(dialog, d);
  BuildColorAdjustTabs(dialog, d);
}

// The page of the same table row after a rebuild.
HWND PageOfRow(const AdjustDialog& d, HWND before, const HWND (&old)[std::size(kPages)]) {
  // The old handles may already be destroyed; they are only compared, never used as windows. The
  // result is null when the new layout has no page for that row.
  for (size_t i = 0; i < std::size(kPages); ++i)
    if (old[i] == before) return d.windows[i];
  return before;
}

void Repaint(HWND dialog) { InvalidateRect(dialog, nullptr, FALSE); }

// The sheet's three profile lists read again from the user's registry (after
// the profile management dialog stored them).
void ReloadSheetProfileLists(const void* ctx) {
  const SheetKind kind = GetSheetKind(ctx);
  BYTE* ui = GetSheetUiState(ctx);
  // Only PostScript document and printer sheets are handled; the offsets below are not applied to
  // the state block of another sheet kind.
  if (!ui || (kind != SheetKind::PsDocument && kind != SheetKind::PsPrinter)) return;
  constexpr ColourProfileKind kKinds[3] = {ColourProfileKind::RgbSource, ColourProfileKind::Simulation,
                                           ColourProfileKind::Destination};
  for (int k = 0; k < 3; ++k) {
    // Each entry holds a list pointer followed directly by a 32-bit count. They are copied
    // bytewise because the block is addressed by raw offsets.
    const size_t at = sheet::kUiColourProfileLists + sheet::kUiColourProfileListStride * size_t(k);
    BYTE* old = nullptr;
    std::memcpy(&old, ui + at, sizeof old);
    // The sheet owns its lists, so the old one is freed before its pointer is replaced. Pages that
    // were showing it must be refreshed afterwards.
    if (old) LocalFree(old);
    BYTE* list = nullptr;
    UINT32 count = 0;
    // Invalid data drops the list even if a buffer came back. Without a list the count is forced
    // to 0, so pointer and count always agree.
    if (ReadColourProfileList(kKinds[k], GetSheetPrinterHandle(ctx), &list, &count) == ERROR_INVALID_DATA && list) {
      LocalFree(list);
      list = nullptr;
    }
    if (!list) count = 0;
    std::memcpy(ui + at, &list, sizeof list);
    std::memcpy(ui + at + sizeof(void*), &count, sizeof count);
  }
}

BOOL OnInit(HWND dialog, const void* ctx) {
  // Creates the entry that Find returns from now on; it must exist before the child pages are made
  // and the controls updated.
  AdjustDialog& d = Dialogs()[dialog];
  d.ctx = ctx;
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  // Taken before anything can edit the settings, because Cancel goes back to this copy.
  dialog_frame::Snapshot(ctx);
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_ColorAdjust")) ReplaceDlgDispString(dialog, table);
  DispHint(dialog, ctx, kTemplate, TRUE);
  OEMDEV* s = GetSheetDocSettings(ctx);
  HWND list = Item(dialog, kObjects);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (int i = 0; const FeatureOptionHead* o = OptionListAt(g_ColAdjEachObjectList, i); ++i) {
    const auto* f = reinterpret_cast<const FeatureOption*>(o);
    WCHAR name[49] = {};
    std::memcpy(name, f->szName, sizeof f->szName);
    const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // The item data points to the option itself, from which SelectObject, SelectedObject and
    // OnChoice read the value. The index returned by LB_ADDSTRING is used, as a sorted list may
    // place the row elsewhere.
    SendMessageW(list, LB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(o));
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  if (s) {
    SetRadios(dialog, s);
    SelectObject(dialog, s->ColorAdjustMFP.nMatchType);
  }
  d.tab = 0;
  d.pageId = 0;
  BuildColorAdjustTabs(dialog, d);
  // Only models without ICC profiles need this page, as the others get page 162 as a tab. It is
  // made once, hidden, and shown whenever UsesColorAdjustTabs turns false.
  if (!IsIccModel()) {
    // The third object's page stands alone in the frame of the placeholder.
    HWND page = CreateChildPage(dialog, kEachEtcPage, ColorEachEtcPageProc, ctx);
    if (page) {
      RECT at{};
      GetWindowRect(Item(dialog, kPlaceholder), &at);
      MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&at), 2);
      SetWindowPos(page, HWND_TOP, at.left, at.top, 0, 0, SWP_NOSIZE);
      SendMessageW(page, WM_PAGE_REFRESH, 0, 0);
      ShowWindow(page, SW_HIDE);
      EnableWindow(page, FALSE);
    }
    d.standAlone = page;
    d.windows[RowOf(kEachEtcPage)] = page;
  }
  DoConstraints(0, dialog, nullptr, 0, -1);
  if (!IsSheetChangeAllowed(ctx))
    for (int id : {kAll, kEach, kObjects, kDownload}) EnableWindow(Item(dialog, id), FALSE);
  if (HWND page = CurrentPage(dialog, d)) DoConstraints(0, page, nullptr, 0, -1);
  UpdateColorAdjustControls(dialog);
  FocusDlgItem(dialog, kAll);
  // FALSE tells Windows to keep the focus just set instead of moving it to the first control.
  return FALSE;
}

// All or each (1740, 1741) and the object (1739): the page is committed
// first; a refused commit or constraint leaves the choice as it was.
BOOL OnChoice(HWND dialog, AdjustDialog& d, OEMDEV* s, int control) {
  HWND page = CurrentPage(dialog, d);
  auto& a = s->ColorAdjustMFP;
  const bool object = control == kObjects;
  const BYTE old = object ? a.nMatchType : a.nMatchSettings;
  // The commit comes before the field changes, because the page stores into the group that the
  // current choice names; afterwards its edits would land in another group. The control on screen
  // has already changed, so a refusal must also set it back.
  if (!Commit(page)) {
    if (object) SelectObject(dialog, a.nMatchType);
    else SetRadios(dialog, s);
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
    return TRUE;
  }
  BYTE& field = object ? a.nMatchType : a.nMatchSettings;
  if (object) {
    HWND list = Item(dialog, kObjects);
    const LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
    const auto* o = sel < 0 ? nullptr
                            : reinterpret_cast<const FeatureOptionHead*>(SendMessageW(list, LB_GETITEMDATA, WPARAM(sel), 0));
    // Without a selected option the field keeps its value, and the steps below then see no change.
    if (o) field = BYTE(o->nValue);
  } else {
    field = dialog_parts::Checked(dialog, kAll) ? 0 : 1;
  }
  // The settings already hold the new choice here. When the tabs are not used they are left as
  // they are, and UpdateColorAdjustControls swaps in the stand-alone page.
  if (UsesColorAdjustTabs(s)) {
    HWND old[std::size(kPages)];
    std::copy(std::begin(d.windows), std::end(d.windows), old);
    Rebuild(dialog, d);
    // The rebuild destroyed the page window, so its successor in the same row is looked up. If
    // there is none, as for page 147 in the layout 189, 162, the page now current is taken.
    page = PageOfRow(d, page, old);
    if (!UsesColorAdjustTabs(s) || !page) page = CurrentPage(dialog, d);
  } else {
    page = CurrentPage(dialog, d);
  }
  const int r = DoConstraints(0, object ? dialog : (page ? page : dialog), nullptr, WORD(control), -1);
  // On a refusal the field and the control on screen both return to the old choice.
  if (r == kCstRefused || r == kCstConflict) {
    field = old;
    if (object) SelectObject(dialog, field);
    else SetRadios(dialog, s);
  }
  if (object) DispHint(dialog, d.ctx, kTemplate, TRUE);
  page = CurrentPage(dialog, d);
  // A switch between all and each refreshes the page in any case; an object change does so, and
  // marks the preset as changed, only if the value really differs.
  if (!object || field != old) {
    if (page) SendMessageW(page, WM_PAGE_REFRESH, 0, 0);
    if (object) MarkPresetChanged(dialog, s);
  }
  if (object && page) DoConstraints(0, page, nullptr, 0, -1);
  UpdateColorAdjustControls(dialog);
  Repaint(dialog);
  return TRUE;
}

BOOL OnNotify(HWND dialog, AdjustDialog& d, const NMHDR* h) {
  if (!h || h->idFrom != UINT_PTR(kTab)) return FALSE;
  if (h->code == TCN_SELCHANGING) {
    HWND page = TabPage(dialog, d.tab);
    if (!Commit(page)) {
      // A dialog procedure returns only whether it handled the message; the answer to the tab
      // control goes through DWLP_MSGRESULT. Here 1 keeps the old tab selected, and 0 further down
      // allows the change.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
      return TRUE;
    }
    // The page is hidden now, while d.tab still names it; TCN_SELCHANGE follows and shows the new
    // one.
    if (page) {
      ShowWindow(page, SW_HIDE);
      EnableWindow(page, FALSE);
    }
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
    return TRUE;
  }
  if (h->code == TCN_SELCHANGE) {
    const int index = int(SendMessageW(Item(dialog, kTab), TCM_GETCURSEL, 0, 0));
    HWND page = TabPage(dialog, index);
    if (page) {
      // Refreshed before it is shown, since the settings may have changed since the page was
      // built.
      SendMessageW(page, WM_PAGE_REFRESH, 0, 0);
      ShowWindow(page, SW_SHOW);
      EnableWindow(page, TRUE);
      DoConstraints(0, page, nullptr, 0, -1);
    }
    // Both must be set before UpdateColorAdjustControls, which shows the page of d.tab.
    d.tab = index;
    d.pageId = 0;
    for (size_t i = 0; i < std::size(kPages); ++i)
      if (page && d.windows[i] == page) d.pageId = kPages[i].templateId;
    UpdateColorAdjustControls(dialog);
    SetFocus(Item(dialog, kTab));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// The type number counts only when the model has the colour adjustment dialog at all.
bool IsType2Model() { return Model().bColorAdjustDlg && Model().nColorAdjustDlgType == 2; }
bool IsMonoModel() { return Model().bColorAdjustDlg && Model().bColorAdjustDlgMono; }
bool IsIccModel() { return Model().bColorAdjustIccProf != 0; }

Group GroupFor(OEMDEV* s, int object) {
  auto& a = s->ColorAdjustMFP;
  // The per-object records are passed as a generic type, so each only needs members named Match,
  // Balance and Others.
  auto of = [](auto& g) { return Group{&g.Match, &g.Balance, &g.Others}; };
  switch (object) {
    case -1: return Group{&a.MatchAll, &a.BalanceAll, &a.OthersAll};
    case 0: return of(a.EachText);
    case 1: return of(a.EachPhoto);
    // Without type 2 the figure object has no such group, so callers get null members and must
    // test them before use.
    case 2: return IsType2Model() ? of(a.EachEtcType2) : Group{};
    default: return Group{};
  }
}
// With nMatchSettings 0 the object is ignored: nMatchType 1 then still gives the group of all
// objects, and gives the photo group only when nMatchSettings is 1.
Group GroupOf(OEMDEV* s) {
  if (!s) return Group{};
  if (s->ColorAdjustMFP.nMatchSettings == 0) return GroupFor(s, -1);
  if (s->ColorAdjustMFP.nMatchSettings != 1) return Group{};
  return GroupFor(s, s->ColorAdjustMFP.nMatchType);
}

// The order of the tests matters: fax sheets are settled first, then type 2 mono models, then
// models without ICC profiles. Only an ICC model not of type 2 gets a layout that depends on the
// chosen object, which is why a change of choice rebuilds the tabs.
std::vector<INT32> PageLayout(const void* ctx, const OEMDEV* s) {
  const bool type2Mono = IsType2Model() && IsMonoModel();
  if (GetSheetKind(ctx) == SheetKind::Fax) {
    if (type2Mono) return {kMatchPage, kOthersPage};
    return {kMatchPage, kBalancePage, kOthersPage};
  }
  if (type2Mono) return {kOthersPage};
  if (!IsIccModel()) return {kMatchPage, kOthersPage};
  if (!IsType2Model() && PerObjectFigure(s)) return {kProfilePage, kEachEtcPage};
  return {kMatchPage, kProfilePage, kOthersPage};
}

// False in just one case: the figure object chosen on a model with neither ICC profiles nor type
// 2. Its tab layout would be 147, 149, with no page for that object.
bool UsesColorAdjustTabs(const OEMDEV* s) { return IsIccModel() || IsType2Model() || !PerObjectFigure(s); }

void UpdateColorAdjustControls(HWND dialog) {
  AdjustDialog* d = Find(dialog);
  const OEMDEV* s = d ? GetSheetDocSettings(d->ctx) : nullptr;
  if (!d || !s) return;
  EnableVisibleWindow(Item(dialog, kObjects), s->ColorAdjustMFP.nMatchSettings == 1);
  const bool icc = IsIccModel();
  ShowEnableDlgItem(dialog, kManage, icc && Model().bColAdjMngProf);
  ShowEnableDlgItem(dialog, kDownload, icc && Model().bColAdjDLMgr);
  // The button also needs the download manager to be installed, not just supported by the model.
  if (icc && Model().bColAdjDLMgr) EnableVisibleWindow(Item(dialog, kDownload), IsInstalledDLManager());
  const bool tabs = UsesColorAdjustTabs(s);
  ShowEnableDlgItem(dialog, kTab, tabs);
  // The selected tab's page follows the tab control's visibility. Its rules run after it has been
  // shown and enabled, so that they have the last word on its controls.
  if (HWND page = TabPage(dialog, d->tab)) {
    ShowWindow(page, tabs ? SW_SHOW : SW_HIDE);
    EnableWindow(page, tabs);
    if (tabs) SendMessageW(page, WM_PAGE_RULES, 0, 0);
  }
  if (HWND frame = Item(dialog, kFrame)) {
    ShowWindow(frame, tabs ? SW_HIDE : SW_SHOW);
    // The frame is decoration around the stand-alone page and stays disabled even when visible.
    EnableWindow(frame, FALSE);
  }
  if (!icc && d->standAlone) {
    ShowWindow(d->standAlone, tabs ? SW_HIDE : SW_SHOW);
    EnableWindow(d->standAlone, !tabs);
    if (!tabs) SendMessageW(d->standAlone, WM_PAGE_RULES, 0, 0);
  }
}

// Reads the list on screen, not the settings, through the page's parent; it therefore works only
// for direct children of the dialog.
int SelectedObject(HWND page) {
  HWND list = GetDlgItem(GetParent(page), kObjects);
  const LRESULT sel = list ? SendMessageW(list, LB_GETCURSEL, 0, 0) : -1;
  if (sel < 0) return -1;
  const auto* o = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(list, LB_GETITEMDATA, WPARAM(sel), 0));
  return o ? o->nValue : -1;
}

// Only updates the controls; the tabs are not rebuilt and no constraints run.
void ShowChoice(HWND dialog) {
  AdjustDialog* d = Find(dialog);
  const OEMDEV* s = d ? GetSheetDocSettings(d->ctx) : nullptr;
  if (!s) return;
  SetRadios(dialog, s);
  SelectObject(dialog, s->ColorAdjustMFP.nMatchType);
}

}  // namespace colour_adjust

using namespace colour_adjust;

HWND CreateChildPage(HWND parent, INT32 templateId, DLGPROC proc, const void* ctx) {
  if (!proc) return nullptr;
  // The context reaches the page as the lParam of its WM_INITDIALOG.
  return CreateDialogParamW(g_hDlgResInst, MAKEINTRESOURCEW(templateId), parent, proc, reinterpret_cast<LPARAM>(ctx));
}

INT_PTR ColorAdjustDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The device part sees each message first, WM_INITDIALOG included, and may answer it in place of
  // the code below.
  if (dialog_frame::OfferToDevice(kTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) return OnInit(dialog, reinterpret_cast<const void*>(lParam));
  AdjustDialog* d = Find(dialog);
  OEMDEV* s = d ? GetSheetDocSettings(d->ctx) : nullptr;
  if (!d || !s) return FALSE;
  switch (message) {
    case WM_NOTIFY: return OnNotify(dialog, *d, reinterpret_cast<const NMHDR*>(lParam));
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case IDOK: {
          HWND page = CurrentPage(dialog, *d);
          // The pages edit the settings directly, so OK only has to commit the page shown; a
          // refusal keeps the dialog open.
          if (Commit(page)) EndDialog(dialog, IDOK);
          else SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
          return TRUE;
        }
        case IDCANCEL:
          // Brings back the settings as they were when the dialog opened, which also undoes edits
          // already committed by tab or object changes.
          dialog_frame::RestoreSnapshot(d->ctx);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, 6151); return TRUE;
        case kDownload:
          if (code != BN_CLICKED) return FALSE;
          if (!StartDLManager()) ShowModelMessageBox(dialog, 8, 410, 0, MB_OK | MB_ICONWARNING, 0, 0);
          return TRUE;
        case kManage: {
          if (code != BN_CLICKED) return FALSE;
          auto proc = g_hInstance ? GET_EXPORT(g_hInstance, ManageProfileDlgProc) : nullptr;
          if (proc && MyDialogBox(g_hDlgResInst, dialog, 218, proc, reinterpret_cast<LPARAM>(d->ctx)) == IDOK) {
            // The reload frees the old lists, so the current page is refreshed straight after to
            // read the new ones.
            ReloadSheetProfileLists(d->ctx);
            if (HWND page = CurrentPage(dialog, *d)) SendMessageW(page, WM_PAGE_REFRESH, 0, 0);
            UpdateColorAdjustControls(dialog);
            Repaint(dialog);
          }
          return TRUE;
        }
        case kAll:
        case kEach:
          if (code != BN_CLICKED) return FALSE;
          return OnChoice(dialog, *d, s, id);
        case kObjects:
          if (code != LBN_SELCHANGE) return FALSE;
          return OnChoice(dialog, *d, s, id);
        case kDefault:
          // The button has no action of its own here: the click is passed on to the control of the
          // same id on the current page, which resets its own values.
          if (HWND page = CurrentPage(dialog, *d))
            SendMessageW(page, WM_COMMAND, MAKEWPARAM(kDefault, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(page, kDefault)));
          return TRUE;
        default: return FALSE;
      }
    }
    case WM_HELP: dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds); return TRUE;
    case WM_CONTEXTMENU: {
      if (IsPointInControls(dialog, reinterpret_cast<HWND>(wParam), lParam, kContextControls))
        dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds);
      return TRUE;
    }
    case WM_DESTROY: {
      // The stand-alone page is skipped by the first call and destroyed once by the second. The
      // entry is erased last, as d points into it and is invalid from then on.
      DestroyColorAdjustTabs(dialog, *d);
      if (d->standAlone) DestroyWindow(d->standAlone);
      Dialogs().erase(dialog);
      return FALSE;
    }
    default: return FALSE;
  }
}
