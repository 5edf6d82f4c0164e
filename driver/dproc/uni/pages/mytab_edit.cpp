// The My Tab edit dialog: the source pages' groups on the left, the two
// columns of My Tab on the right; and the drawing of the buttons that carry
// an icon, shared with the My Tab page.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "mytab/mytab_host.h"
#include "mytab/mytab_store.h"
#include "pages/mytab_page.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/resource.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "plat/kernel.h"

namespace {

using mytab::Context;
using mytab::kGroupEnd;
using mytab::kPageEnd;

// The boxes 851 and 852 start as siblings of the lists. InitEditDialog then makes them parents of
// the source list and the column controls, so those ids must be looked up through Item.
constexpr int kSourceTabs = 843, kSourceList = 822, kSourceBox = 851, kColumnTabs = 844, kColumnBox = 852;
constexpr int kLeftIcon = 845, kLeftCaption = 823, kLeftList = 824, kRightIcon = 846, kRightCaption = 825,
              kRightList = 826;
constexpr int kAddLeft = 827, kAddRight = 828, kUp = 830, kDown = 831, kMove = 838, kDelete = 829;
// Icons drawn in front of a source entry that is already placed in the left or right column.
constexpr int kLeftColumnIcon = 925, kRightColumnIcon = 926;
constexpr int kItemHeight = 13;

// UI state query of a window: whether it hides keyboard accelerators.
constexpr WPARAM kUisfHideAccel = 0x2;

// The property of container 852 that keeps its own window procedure.
const char16_t kBoxProcProp[] = u"ZemraMyTabBoxProc";

// The context pointer is kept in DWLP_USER by InitEditDialog. Messages that arrive before that see
// null here.
const void* DialogContext(HWND dialog) {
  return dialog ? reinterpret_cast<const void*>(GetWindowLongPtrW(dialog, DWLP_USER)) : nullptr;
}
// Finds a control by its current parent, because GetDlgItem searches direct children only. A
// column control is looked for in its box first and then in the dialog. The source list is looked
// for in its box alone, so it is not found until InitEditDialog has moved it.
HWND Item(HWND dialog, int id) {
  if (id == kSourceList) return GetDlgItem(GetDlgItem(dialog, kSourceBox), id);
  if (id == kLeftList || id == kRightList || id == kLeftCaption || id == kRightCaption || id == kLeftIcon ||
      id == kRightIcon) {
    if (HWND in = GetDlgItem(GetDlgItem(dialog, kColumnBox), id)) return in;
  }
  return GetDlgItem(dialog, id);
}

// Copies up to the terminator or the given number of units, whichever comes first, so a field
// filled to its last unit is not read past its end.
std::u16string TextOf(const WCHAR* text, size_t units) {
  std::u16string s;
  for (size_t i = 0; i < units && text[i]; ++i) s += text[i];
  return s;
}

// The display-string row of a control in a page's table: its index, or -1.
int RowOfControl(const DlgDispString* t, INT32 id) {
  // A table ends at the first row whose first id is 0, and a row's ids end at the first 0. The
  // limits 512 and 15 stop the scan when no 0 turns up. A null table gives -1.
  for (int i = 0; t && i < 512 && t[i].nCtrlId[0] != 0; ++i)
    for (int j = 0; j < 15 && t[i].nCtrlId[j] != 0; ++j)
      if (t[i].nCtrlId[j] == id) return i;
  return -1;
}

// A negative position appends. The group number travels as item data, which is what
// StoreMyTabEditLists later reads back; the text is for display and for the icon lookup in
// DrawMyTabListItem.
void AddEntry(HWND list, const std::u16string& text, INT32 group, int at = -1) {
  const LRESULT i = SendMessageW(list, at < 0 ? LB_ADDSTRING : LB_INSERTSTRING, static_cast<WPARAM>(at),
                                 reinterpret_cast<LPARAM>(text.c_str()));
  // LB_ERR and LB_ERRSPACE are negative, so a failed insert leaves no entry to tag.
  if (i >= 0) SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(group));
}

std::u16string EntryText(HWND list, LRESULT i) {
  const LRESULT n = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
  if (n < 0) return {};
  // LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes, hence one unit more.
  std::vector<WCHAR> buf(static_cast<size_t>(n) + 1);
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf.data()));
  return buf.data();
}

bool ListHasGroup(HWND list, INT32 group) {
  const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i)
    if (static_cast<INT32>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == group) return true;
  return false;
}
// Searches the whole list for the full text, ignoring case. An empty or missing list answers
// false.
bool ListHasText(HWND list, const std::u16string& text) {
  return SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str())) >= 0;
}

// The page sections of the available list whose page has a tab name.
struct Section {
  // Serves both as the key for the page row and as the control id whose display string is the
  // tab's name.
  INT32 page;
  size_t first, end;  // the section's groups: from first to its -2
  std::u16string name;
};
// Splits the zero-terminated list into pages. With E for kGroupEnd and P for kPageEnd, the values
// 5, 10, 11, E, 12, E, P, 0 give page 5 with first = 1 and end = 6. A null list gives no sections.
std::vector<Section> NamedSections(const INT32* list) {
  std::vector<Section> out;
  if (!list) return out;
  const size_t n = mytab::kControlListValues;
  size_t i = 0;
  while (i < n && list[i] != 0) {
    const INT32 page = list[i++];
    const size_t first = i;
    while (i < n && list[i] != kPageEnd && list[i] != 0) ++i;
    const MyTabSourcePage* p = MyTabPageRow(FindMyTabPageIndex(page));
    const DlgDispString* t = p ? FindDispStringTable(p->dispTable) : nullptr;
    const int row = RowOfControl(t, page);
    // Pages without a name are left out here, so an index into the result equals the tab index.
    // FillMyTabEditLists and FillMyTabSourceList both depend on that match.
    if (row >= 0 && t[row].szText[0]) out.push_back({page, first, i, TextOf(t[row].szText, 47)});
    // Steps over the page mark to the next page number. On a 0 or at the end of the list the outer
    // loop stops instead.
    if (i < n && list[i] == kPageEnd) ++i;
  }
  return out;
}

// LR_SHARED leaves ownership with the system, so callers must not destroy the icon. A size of 0
// loads it at the resource's own size.
HICON LoadLibraryIcon(int id, int size) {
  return static_cast<HICON>(LoadImageW(g_hDlgResInst, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_SHARED));
}

// Rebuilds the source list for the selected tab. The list is emptied before the checks, so a
// missing context or no selected tab leaves it empty rather than showing another page's groups.
void FillMyTabSourceList(HWND dialog) {
  const Context* c = GetMyTabContext(nullptr, DialogContext(dialog));
  HWND list = Item(dialog, kSourceList);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  if (!c || !c->available) return;
  const std::vector<Section> sections = NamedSections(c->available);
  const LRESULT tab = SendDlgItemMessageW(dialog, kSourceTabs, TCM_GETCURSEL, 0, 0);
  if (tab < 0 || static_cast<size_t>(tab) >= sections.size()) return;
  const Section& s = sections[static_cast<size_t>(tab)];
  for (size_t i = s.first; i < s.end;) {
    // Only the first value of each run is a group to list; the values after it up to kGroupEnd are
    // skipped. In 10, 11, E, 12, E the entries are 10 and 12.
    const INT32 group = c->available[i];
    const std::u16string name = MyTabGroupName(group);
    if (!name.empty()) AddEntry(list, name, group);
    while (i < s.end && c->available[i] != kGroupEnd) ++i;
    ++i;
  }
}

// Fills both columns from an arrangement. The tabs are inserted only when withTabs is set, which
// happens once at start; a second time would add them again. The context may be a temporary one,
// since nothing keeps the pointer.
void FillMyTabEditLists(HWND dialog, const Context* c, bool withTabs) {
  if (!c || !c->arrangement) return;
  if (withTabs) {
    HWND tabs = GetDlgItem(dialog, kColumnTabs);
    // The tab control does not take ownership of the image list; WM_DESTROY fetches it back and
    // destroys it.
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR4 | ILC_MASK, 1, 0);
    HICON icon = LoadLibraryIcon(920, 16);
    // Without an image the index is -1 and TCIF_IMAGE is left out below, so the tab shows its
    // title alone.
    const int image = images && icon ? ImageList_AddIcon(images, icon) : -1;
    if (images) SendMessageW(tabs, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    std::u16string title = u"My Tab";
    if (const WCHAR* t = GetDispString("Property_MT1", "Prop_MyTab1"); t && t[0]) title = TextOf(t, 47);
    TCITEMW tab{};
    tab.mask = TCIF_TEXT | (image >= 0 ? TCIF_IMAGE : 0);
    tab.pszText = title.data();
    tab.iImage = image;
    SendMessageW(tabs, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&tab));
  }
  HWND left = Item(dialog, kLeftList), right = Item(dialog, kRightList);
  SendMessageW(left, LB_RESETCONTENT, 0, 0);
  SendMessageW(right, LB_RESETCONTENT, 0, 0);
  // The arrangement holds the left groups, one kGroupEnd, the right groups and a closing 0. For
  // 10, 11, E, 12, 0 the left column gets 10 and 11 and the right one gets 12.
  bool inRight = false;
  for (int i = 0; i < c->capacity && c->arrangement[i] != 0; ++i) {
    if (c->arrangement[i] == kGroupEnd) {
      inRight = true;
      continue;
    }
    const std::u16string name = MyTabGroupName(c->arrangement[i]);
    // A group without a name gets no entry and so is also absent from what StoreMyTabEditLists
    // writes.
    if (!name.empty()) AddEntry(inRight ? right : left, name, c->arrangement[i]);
  }
  // The source entries carry icons that depend on the column contents, so they must be repainted
  // whenever the columns change.
  InvalidateRect(Item(dialog, kSourceList), nullptr, TRUE);
  if (withTabs) {
    HWND tabs = GetDlgItem(dialog, kSourceTabs);
    // The names are copied because pszText needs a writable buffer that lives through the message.
    std::vector<std::u16string> names;
    for (Section& s : NamedSections(c->available)) names.push_back(s.name);
    for (size_t i = 0; i < names.size(); ++i) {
      TCITEMW tab{};
      tab.mask = TCIF_TEXT;
      tab.pszText = names[i].data();
      SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&tab));
    }
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so the first page's groups are filled in by the direct
    // call that follows.
    SendMessageW(tabs, TCM_SETCURSEL, 0, 0);
    FillMyTabSourceList(dialog);
  }
}

// Writes the columns into the context's arrangement and stores it.
void StoreMyTabEditLists(HWND dialog) {
  const void* ctx = DialogContext(dialog);
  Context* c = GetMyTabContext(nullptr, ctx);
  // At least two slots are needed, one for the column separator and one for the closing 0.
  if (!c || !c->arrangement || c->capacity < 2) return;
  std::vector<INT32> list;
  for (int id : {kLeftList, kRightList}) {
    HWND l = Item(dialog, id);
    const LRESULT n = SendMessageW(l, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i)
      list.push_back(static_cast<INT32>(SendMessageW(l, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
    // The separator is written even when the left column is empty; otherwise the right column's
    // groups would be read back as left ones.
    if (id == kLeftList) list.push_back(kGroupEnd);
  }
  // One slot is kept for the closing 0. With capacity 8, three left and five right groups make 9
  // values with the separator; 7 are copied and the last two right groups are dropped.
  const size_t n = std::min(list.size(), static_cast<size_t>(c->capacity - 1));
  std::copy_n(list.begin(), n, c->arrangement);
  // Zeroing the whole tail ends the list and clears what a longer earlier arrangement left behind.
  std::fill(c->arrangement + n, c->arrangement + c->capacity, 0);
  SaveMyTabArrangement(ctx);
}

// Paints one entry of the source list, with an icon telling which column already holds it. The
// match is by displayed text, and the left column is asked first.
void DrawMyTabListItem(HWND dialog, const DRAWITEMSTRUCT* item) {
  if (item->itemAction == ODA_FOCUS) {
    DrawItemFocusRect(item);
    return;
  }
  if (item->itemAction != ODA_DRAWENTIRE && item->itemAction != ODA_SELECT) return;
  FillItemBackground(item);
  // An empty list box reports item -1 when it gets the focus; there is only background to paint
  // then.
  if (item->itemID == static_cast<UINT>(-1)) return;
  HDC dc = item->hDC;
  const std::u16string text = EntryText(item->hwndItem, static_cast<LRESULT>(item->itemID));
  // The low word is the average character width of the system font and sets the margins. At 7 the
  // icon starts at 3 and ends at 19, and the text starts at 22, so both gaps are 3.
  const int base = LOWORD(GetDialogBaseUnits());
  const RECT& r = item->rcItem;
  int icon = 0;
  if (ListHasText(Item(dialog, kLeftList), text)) icon = kLeftColumnIcon;
  else if (ListHasText(Item(dialog, kRightList), text)) icon = kRightColumnIcon;
  if (HICON h = icon ? LoadLibraryIcon(icon, 16) : nullptr)
    DrawIconEx(dc, r.left + base / 2, r.top + (r.bottom - r.top - 16) / 2 + 2, h, 16, 16, 0, nullptr, DI_NORMAL);
  const COLORREF colour = (item->itemState & ODS_SELECTED)   ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                          : (item->itemState & ODS_DISABLED) ? GetSysColor(COLOR_GRAYTEXT)
                                                             : GetSysColor(COLOR_WINDOWTEXT);
  // The device context belongs to the list, so its text colour and background mode are put back
  // after drawing.
  const COLORREF oldColour = SetTextColor(dc, colour);
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  RECT t = r;
  t.left = r.left + (base & ~1) + 16;
  // DT_NOPREFIX shows an ampersand in a group name as it is, instead of underlining the next
  // letter.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldColour);
}

// The keyboard cues stay hidden until the user works with the keyboard; the window's UI state
// tells which applies.
bool HidesAccelerators(HWND window) {
  return (SendMessageW(window, WM_QUERYUISTATE, 0, 0) & kUisfHideAccel) != 0;
}

std::u16string ButtonText(HWND button) {
  WCHAR text[128] = {};
  GetWindowTextW(button, text, 128);
  return text;
}

// Container 852 draws the column captions with a transparent background.
LRESULT CALLBACK ColumnBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  // Read before the property is removed in WM_NCDESTROY, so that last message still reaches the
  // original procedure.
  auto previous = reinterpret_cast<WNDPROC>(GetPropW(box, kBoxProcProp));
  if (message == WM_CTLCOLORSTATIC) {
    const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
    if (id == kLeftCaption || id == kRightCaption) {
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetStockObject(HOLLOW_BRUSH));
    }
  }
  if (message == WM_COMMAND) {
    // The column lists live in the container: their notices reach the dialog.
    return SendMessageW(GetParent(box), message, wParam, lParam);
  }
  if (message == WM_NCDESTROY) RemovePropW(box, kBoxProcProp);
  return previous ? CallWindowProcW(previous, box, message, wParam, lParam) : DefWindowProcW(box, message, wParam, lParam);
}
// The property belongs to a window, so this box and the column box can use the same name for
// different saved procedures.
LRESULT CALLBACK SourceBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  auto previous = reinterpret_cast<WNDPROC>(GetPropW(box, kBoxProcProp));
  // The source list lives in the container: its notices and drawing reach
  // the dialog.
  if (message == WM_COMMAND || message == WM_DRAWITEM || message == WM_MEASUREITEM)
    return SendMessageW(GetParent(box), message, wParam, lParam);
  if (message == WM_NCDESTROY) RemovePropW(box, kBoxProcProp);
  return previous ? CallWindowProcW(previous, box, message, wParam, lParam) : DefWindowProcW(box, message, wParam, lParam);
}
void Subclass(HWND box, WNDPROC proc) {
  if (!box) return;
  // The old procedure is saved before the new one is installed, so the first message through it
  // already finds it. Call this once per window: a second call would save the new procedure as its
  // own predecessor and recurse without end.
  SetPropW(box, kBoxProcProp, reinterpret_cast<HANDLE>(GetWindowLongPtrW(box, GWLP_WNDPROC)));
  SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
}

// Keeps the selection in one column at a time. Delete, Up, Down and Move try both columns and rely
// on the other one having none. A column that gains the focus without a selection selects its
// caret entry.
void OnColumnFocus(HWND dialog, int id, int code) {
  HWND list = Item(dialog, id);
  if (code == LBN_SETFOCUS && SendMessageW(list, LB_GETCURSEL, 0, 0) < 0)
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(SendMessageW(list, LB_GETCARETINDEX, 0, 0)), 0);
  SendMessageW(Item(dialog, id == kLeftList ? kRightList : kLeftList), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

// Shows the default arrangement in the columns through a temporary context. The stored arrangement
// stays as it was until OK, so Cancel still undoes this. The temporary is freed only after the
// lists have taken their copies.
void RestoreDefault(HWND dialog) {
  const void* ctx = DialogContext(dialog);
  Context temp{};
  BuildMyTabAvailableList(ctx, &temp);
  LoadDefaultMyTabArrangement(&temp);
  FillMyTabEditLists(dialog, &temp, false);
  FreeMyTabBuild(&temp);
}

// Pairs of control id and help topic, closed by a pair of zeros. InHelpTable reads every second
// value, so an entry must be added as a whole pair.
const INT32 kHelpIds[] = {1199, -1,  1235, -1,  1123, -1,  1131, 9570, 1132, 9570, 1133, 9580, 1134, 9590,
                          1069, -1,  811,  201, 821,  211, 822,  211,  843,  220,  1074, -1,   827,  212,
                          828,  213, 844,  221, 823,  214, 824,  214,  845,  214,  825,  215,  826,  215,
                          846,  215, 830,  216, 831,  217, 838,  218,  829,  219,  1032, 9510, 1130, 11000,
                          1201, 9520, 0,   0};

bool InHelpTable(int id) {
  for (const INT32* p = kHelpIds; *p; p += 2)
    if (*p == id) return true;
  return false;
}

void EditHelp(HWND dialog, const HELPINFO* info) {
  HWND target = static_cast<HWND>(info->hItemHandle);
  if (!InHelpTable(info->iCtrlId)) return;
  // The My Tab tab: the column part under the point answers.
  if (info->iCtrlId == kColumnTabs) {
    for (int id : {kLeftCaption, kLeftIcon, kRightCaption, kRightIcon}) {
      HWND c = Item(dialog, id);
      RECT r{};
      // Both the window rectangle and MousePos are in screen coordinates, so no mapping is needed.
      if (c && GetWindowRect(c, &r) && PtInRect(&r, info->MousePos)) {
        target = c;
        break;
      }
    }
  }
  ShowDriverHelp(target, HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(kHelpIds));
}

// The order matters. The context is stored first because later helpers fetch it from the dialog,
// and the lists are filled last because Item finds the source list only after it has been moved
// into its box.
BOOL InitEditDialog(HWND dialog, const void* ctx) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_MyTab_Setting")) ReplaceDlgDispString(dialog, table);
  // Above class 1 these buttons become plain push buttons and get their icons through
  // NM_CUSTOMDRAW; otherwise the dialog draws owner-drawn buttons in WM_DRAWITEM. Delete has no
  // icon and is left alone.
  if (GetOsVersionClass() > 1)
    for (int id : {kAddLeft, kAddRight, kUp, kDown, kMove})
      if (HWND b = GetDlgItem(dialog, id)) {
        const LONG_PTR style = GetWindowLongPtrW(b, GWL_STYLE);
        SetWindowLongPtrW(b, GWL_STYLE, (style & ~LONG_PTR{BS_TYPEMASK}) | BS_PUSHBUTTON);
      }
  // The boxes are subclassed before the lists move in, so the lists' notices are forwarded from
  // the start.
  Subclass(GetDlgItem(dialog, kColumnBox), ColumnBoxProc);
  Subclass(GetDlgItem(dialog, kSourceBox), SourceBoxProc);
  ReparentKeepPlace(GetDlgItem(dialog, kSourceList), GetDlgItem(dialog, kSourceBox));
  for (int id : {kRightList, kRightCaption, kLeftList, kLeftCaption, kLeftIcon, kRightIcon})
    ReparentKeepPlace(GetDlgItem(dialog, id), GetDlgItem(dialog, kColumnBox));
  FillMyTabEditLists(dialog, GetMyTabContext(nullptr, ctx), true);
  return TRUE;
}

BOOL EditCommand(HWND dialog, WPARAM wParam) {
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  switch (id) {
    case kAddLeft: if (code == BN_CLICKED) MoveMyTabListItem(dialog, kSourceList, kLeftList, 0); return TRUE;
    case kAddRight: if (code == BN_CLICKED) MoveMyTabListItem(dialog, kSourceList, kRightList, 0); return TRUE;
    case kDelete:
      if (code != BN_CLICKED) return TRUE;
      // Both columns are tried. The one without a selection returns FALSE unchanged, so just the
      // selected group is removed.
      MoveMyTabListItem(dialog, kLeftList, kSourceList, 0);
      MoveMyTabListItem(dialog, kRightList, kSourceList, 0);
      return TRUE;
    case kUp:
    case kDown:
      if (code != BN_CLICKED) return TRUE;
      MoveMyTabListItem(dialog, kLeftList, kLeftList, id == kUp ? -1 : 1);
      MoveMyTabListItem(dialog, kRightList, kRightList, id == kUp ? -1 : 1);
      return TRUE;
    case kMove:
      if (code != BN_CLICKED) return TRUE;
      // The second move must be tried only when the first did nothing. A group moved to the right
      // is selected there, and an unconditional second call would carry it straight back.
      if (MoveMyTabListItem(dialog, kLeftList, kRightList, 0)) {
        // Moving the focus also raises LBN_SETFOCUS, through which OnColumnFocus clears the
        // selection in the other column.
        SetFocus(Item(dialog, kRightList));
      } else if (MoveMyTabListItem(dialog, kRightList, kLeftList, 0)) {
        SetFocus(Item(dialog, kLeftList));
      }
      return TRUE;
    case kLeftList:
    case kRightList:
      if (code == LBN_SETFOCUS || code == LBN_SELCHANGE) OnColumnFocus(dialog, id, code);
      return TRUE;
    case kMyTabDefault:
      if (code == BN_CLICKED) RestoreDefault(dialog);
      return TRUE;
    case IDOK:
      // The columns are read while the dialog still exists; Cancel skips this and so discards the
      // edits.
      StoreMyTabEditLists(dialog);
      EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case IDHELP:
      ShowDriverHelp(dialog, HELP_CONTEXT, 210);
      return TRUE;
    default:
      return FALSE;
  }
}

// A result of 0 means no icon. The custom draw branch then leaves the button to its default
// drawing, while DrawIconButton draws the caption alone.
int IconOfButton(int id) {
  switch (id) {
    case kAddLeft: case kAddRight: case kDown: return 922;
    case kUp: return 921;
    case kMove: return 923;
    default: return 0;
  }
}

}  // namespace

// Searches the source pages' string tables in row order and takes the first one that names the
// group. An empty result makes the list fillers leave the group out.
std::u16string MyTabGroupName(INT32 group) {
  for (int row = 0; row < mytab::kPageRows; ++row) {
    const MyTabSourcePage* p = MyTabPageRow(row);
    const DlgDispString* t = p ? FindDispStringTable(p->dispTable) : nullptr;
    const int i = RowOfControl(t, group);
    if (i < 0 || !t[i].szText[0]) continue;
    const std::u16string text = TextOf(t[i].szText, 47);
    // This group's string is a format that takes the zoom limits. A missing model table or a limit
    // that is not positive falls back to 25 and 400.
    if (group == 1178) {
      const ModelTable* mt = g_pModelTable;
      const INT32 lo = mt && mt->nZoomMin > 0 ? mt->nZoomMin : 25, hi = mt && mt->nZoomMax > 0 ? mt->nZoomMax : 400;
      return plat::CheckedFormatW(text.c_str(), {static_cast<long long>(lo), static_cast<long long>(hi)});
    }
    // When the row for 2114 directly follows, both texts are joined with a comma. Reading row i +
    // 1 stays within the table, since a closing row comes after the last used one.
    if (group == 2113 && t[i + 1].nCtrlId[0] == 2114 && t[i + 1].szText[0])
      return text + u", " + TextOf(t[i + 1].szText, 47);
    return text;
  }
  return {};
}

// Copies from the source list to a column, moves between columns, reorders within one, or removes
// a group when the target is the source list. step counts only when source and target are the
// same. Returns TRUE when a column changed.
BOOL MoveMyTabListItem(HWND dialog, int source, int target, int step) {
  HWND from = Item(dialog, source), to = Item(dialog, target);
  const LRESULT index = SendMessageW(from, LB_GETCURSEL, 0, 0);
  if (index < 0) return FALSE;
  const LRESULT count = SendMessageW(from, LB_GETCOUNT, 0, 0);
  // Refuses to move past either end: with three entries, index 0 with step -1 and index 2 with
  // step 1 both stop here, before anything is deleted.
  if (source == target && (index + step < 0 || index + step >= count)) return FALSE;
  // Text and group are read before the entry is deleted below.
  const std::u16string text = EntryText(from, index);
  const LRESULT data = SendMessageW(from, LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  if (data == LB_ERR) return FALSE;
  const INT32 group = static_cast<INT32>(data);
  int at = -1;
  if (source == kSourceList) {
    // Copying: the selection moves on; a group already in a column stays.
    if (index + 1 < count) SendMessageW(from, LB_SETCURSEL, static_cast<WPARAM>(index + 1), 0);
    // A group may stand in one column only, and once. Group 0 is refused because 0 ends an
    // arrangement.
    if (group == 0 || ListHasGroup(Item(dialog, kLeftList), group) || ListHasGroup(Item(dialog, kRightList), group))
      return FALSE;
  } else {
    SendMessageW(from, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
    // The position counts after the deletion. Moving A down in A, B, C leaves B, C and inserts at
    // 1, giving B, A, C; moving C up leaves A, B and inserts at 1, giving A, C, B.
    if (source == target) at = static_cast<int>(index + step);
  }
  if (target == kSourceList) {
    // Nothing is added to the source list, because copying never took the group out of it. The
    // selection stays at the same index or falls back to the last entry: deleting index 2 of three
    // selects index 1.
    const LRESULT left = SendMessageW(from, LB_GETCOUNT, 0, 0);
    if (left > 0) SendMessageW(from, LB_SETCURSEL, static_cast<WPARAM>(std::min(index, left - 1)), 0);
  } else {
    AddEntry(to, text, group, at);
    // An appended entry is taken to be the last one, which holds as long as the column lists are
    // not sorted.
    const LRESULT placed = at < 0 ? SendMessageW(to, LB_GETCOUNT, 0, 0) - 1 : at;
    SendMessageW(to, LB_SETCURSEL, static_cast<WPARAM>(placed), 0);
    // LB_SETCURSEL sends no notice, so the dialog is told by hand and OnColumnFocus clears the
    // other column.
    if (source == kSourceList)
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(target, LBN_SELCHANGE), reinterpret_cast<LPARAM>(to));
  }
  InvalidateRect(Item(dialog, kSourceList), nullptr, TRUE);
  return TRUE;
}

// Changes the parent without a visible move. The screen rectangle is taken first and mapped to the
// new parent's client area: a control at 300, 200 in a box whose client area starts at 280, 150
// ends up at 20, 50. Does nothing if either window is missing.
void ReparentKeepPlace(HWND control, HWND parent) {
  if (!control || !parent) return;
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  SetParent(control, parent);
  SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}

// Draws a whole owner-drawn button: frame, optional icon, caption and focus rectangle. The caption
// comes from the dialog's control, or from the drawn window itself if the dialog has no such
// child.
void DrawIconButton(HWND dialog, int controlId, const DRAWITEMSTRUCT* item, int icon) {
  if (!item || item->CtlType != ODT_BUTTON) return;
  HDC dc = item->hDC;
  RECT r = item->rcItem;
  DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | ((item->itemState & ODS_SELECTED) ? DFCS_PUSHED : 0));
  HWND button = GetDlgItem(dialog, controlId);
  const std::u16string text = ButtonText(button ? button : item->hwndItem);
  RECT t{r.left + 3, r.top + 3, r.right - 2, r.bottom - 2};
  if (HICON h = icon ? LoadLibraryIcon(icon, 16) : nullptr) {
    // The 21 sets the 16-pixel icon a little above the middle. In a button 24 high the inner area
    // is 19, (19 - 21) / 2 is -1, and the icon starts 2 below the button's top.
    DrawIconEx(dc, t.left, t.top + (t.bottom - t.top - 21) / 2, h, 16, 16, 0, nullptr, DI_NORMAL);
    // The caption is centred in what remains beside the icon, not in the whole button.
    t.left += 16;
  }
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColour =
      SetTextColor(dc, GetSysColor((item->itemState & ODS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  const UINT hide = HidesAccelerators(dialog) ? DT_HIDEPREFIX : 0;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | hide);
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
  if (item->itemState & ODS_FOCUS) {
    RECT f = item->rcItem;
    InflateRect(&f, -3, -3);
    DrawFocusRect(dc, &f);
  }
}

// Draws the icon, caption and focus rectangle into a button during its custom draw; the frame is
// not drawn here.
BOOL DrawIconButtonCustom(const NMCUSTOMDRAW* draw, int iconLeft, int icon) {
  if (!draw) return FALSE;
  HDC dc = draw->hdc;
  const RECT& r = draw->rc;
  if (HICON h = icon ? LoadLibraryIcon(icon, 0) : nullptr) {
    // Used when the icon gives no colour bitmap to measure, as with a monochrome icon.
    int height = 16;
    ICONINFO info{};
    if (GetIconInfo(h, &info)) {
      BITMAP bm{};
      if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bm, &bm)) height = bm.bmHeight;
      // GetIconInfo creates new bitmaps that the caller must delete, or each repaint would leak
      // two. The shared icon itself is not destroyed.
      if (info.hbmColor) DeleteObject(info.hbmColor);
      if (info.hbmMask) DeleteObject(info.hbmMask);
    }
    DrawIconEx(dc, iconLeft, (r.top + r.bottom - height) / 2, h, 0, 0, 0, nullptr, DI_NORMAL);
  }
  HWND button = draw->hdr.hwndFrom;
  const std::u16string text = ButtonText(button);
  // The caption area starts at a fixed 19 pixels and does not follow iconLeft, so a caller passing
  // another icon position must check the overlap.
  RECT t{r.left + 19, r.top + 3, r.right - 2, r.bottom - 2};
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const UINT hide = button && HidesAccelerators(button) ? DT_HIDEPREFIX : 0;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | hide);
  SetBkMode(dc, oldMode);
  if (draw->uItemState & CDIS_FOCUS) {
    RECT f = r;
    InflateRect(&f, -3, -3);
    DrawFocusRect(dc, &f);
  }
  return TRUE;
}

INT_PTR MyTabEditDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return InitEditDialog(dialog, reinterpret_cast<const void*>(lParam));
    case WM_COMMAND:
      return EditCommand(dialog, wParam);
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
      if (!hdr) return FALSE;
      if (hdr->idFrom == static_cast<UINT_PTR>(kSourceTabs) && hdr->code == static_cast<UINT>(TCN_SELCHANGE)) {
        FillMyTabSourceList(dialog);
        return TRUE;
      }
      if (hdr->code == static_cast<UINT>(NM_CUSTOMDRAW)) {
        const int icon = IconOfButton(static_cast<int>(hdr->idFrom));
        const auto* draw = reinterpret_cast<const NMCUSTOMDRAW*>(hdr);
        // Only the prepaint stage draws; other stages and buttons without an icon fall through to
        // the default handling.
        if (icon && draw->dwDrawStage == CDDS_PREPAINT) {
          DrawIconButtonCustom(draw, draw->rc.left + 5, icon);
          // A dialog procedure's TRUE only says the message was handled; the actual answer goes
          // through DWLP_MSGRESULT. Without CDRF_SKIPDEFAULT the button would paint its own
          // caption as well.
          SetWindowLongPtrW(dialog, DWLP_MSGRESULT, CDRF_SKIPDEFAULT);
          return TRUE;
        }
      }
      return FALSE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      if (item->CtlID == static_cast<UINT>(kSourceList)) {
        DrawMyTabListItem(dialog, item);
        return TRUE;
      }
      const int id = static_cast<int>(item->CtlID);
      if (id == kAddLeft || id == kAddRight || id == kUp || id == kDown || id == kMove || id == kDelete)
        DrawIconButton(dialog, id, item, IconOfButton(id));
      return FALSE;
    }
    // A list with fixed item height asks this while the dialog is being created, before
    // WM_INITDIALOG, so the answer must not depend on the context or the boxes.
    case WM_MEASUREITEM: {
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (!m || m->CtlID != static_cast<UINT>(kSourceList)) return FALSE;
      m->itemHeight = kItemHeight;
      return TRUE;
    }
    case WM_CTLCOLORSTATIC:
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      // The colour messages are an exception: the brush is returned directly and not through
      // DWLP_MSGRESULT.
      return reinterpret_cast<INT_PTR>(GetStockObject(HOLLOW_BRUSH));
    case WM_HELP:
      if (const auto* info = reinterpret_cast<const HELPINFO*>(lParam)) EditHelp(dialog, info);
      return TRUE;
    case WM_CONTEXTMENU: {
      HWND target = reinterpret_cast<HWND>(wParam);
      // An lParam of -1 means the menu was called from the keyboard and carries no point to test.
      if (target == dialog && lParam != -1) {
        // The casts keep the sign, since screen coordinates can be negative left of or above the
        // primary monitor: a low word of 65436 is -100.
        const POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        RECT r{};
        HWND box = GetDlgItem(dialog, kColumnBox);
        if (box && GetWindowRect(box, &r) && PtInRect(&r, pt)) target = box;
        else target = FindHelpTargetControl(dialog, target, lParam);
      }
      if (target) ShowDriverHelp(target, HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(kHelpIds));
      return TRUE;
    }
    case WM_DESTROY:
      // The parent gets WM_DESTROY before its children are destroyed, so the tab control can still
      // hand back the image list.
      if (auto images = reinterpret_cast<HIMAGELIST>(SendDlgItemMessageW(dialog, kColumnTabs, TCM_GETIMAGELIST, 0, 0)))
        ImageList_Destroy(images);
      return FALSE;
    default:
      return FALSE;
  }
}
