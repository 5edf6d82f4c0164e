// The device overlay dialog (3108) and the dialog of the device's overlay
// list (3141). The overlays' names and details come from the sheet's device
// overlay table, which the device talk fills; these dialogs only read it and
// ask for it again (Get Information, or before the list opens when the
// sheet has not fetched it yet).
#include "dialogs/device_overlay_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/vendor_name.h"
#include "byte_fields.h"
#include "constraints/constraints.h"
#include "constraints/cst_items.h"
#include "constraints/device_service_caps.h"
#include "constraints/hints.h"
#include "constraints/rule_actions.h"
#include "constraints/stop_icons.h"
#include "dialogs/dialog_frame.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_texts.h"
#include "pages/device_overlay_table.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/prsht.h"
#include "plat/resource.h"
#include "plat/registry.h"
#include "settings/dialog_helpers.h"
#include "settings/settings_rules.h"
#include "settings/sheet_context.h"
#include "settings/sheet_diagnostics.h"
#include "settings/user_key.h"
#include "sheet_layout.h"

namespace {

constexpr INT32 kInfoTemplate = 3108, kFileTemplate = 3141;
constexpr int kInfoLabel = 3109, kInfoList = 3110, kFetch = 3111, kSame = 3138, kPagesLabel = 3139, kPages = 3140,
              kDefault = 1032, kHelp = 9, kFileLabel = 3142, kFileList = 3143;
// The arrays of 100 numbers, and the flags indexed by number up to 100, rely on this count not
// exceeding 100.
constexpr int kOverlays = sheet::kDeviceOverlays;
// The density range. The spin buttons, the storing while typing and the check at OK all use these
// two bounds.
constexpr int kDensityMin = 20, kDensityMax = 100;

// The controls of one side.
struct Side {
  // Both sides have the same set of controls, so that EnableSide and TakeDensity can serve either
  // from one of these records.
  int print, numberLabel, number, pick, colourLabel, colour, densityLabel, density, spin, percent, placementLabel,
      placement, stop;
};
constexpr Side kFront{3114, 3115, 3116, 3117, 3118, 3119, 3120, 3121, 3122, 3123, 3124, 3125, 3259};
constexpr Side kBack{3126, 3127, 3128, 3129, 3130, 3131, 3132, 3133, 3134, 3135, 3136, 3137, 3260};

// Everything but OK, Cancel and Help, disabled while the sheet may not
// change settings.
constexpr int kLocked[] = {kInfoLabel, kInfoList, kFetch, 3114, 3115, 3116, 3117, 3118, 3119, 3120, 3121, 3122, 3123,
                           3124, 3125, 3126, 3127, 3128, 3129, 3130, 3131, 3132, 3133, 3134, 3135, 3136, 3137,
                           kSame, kPagesLabel, kPages, kDefault, 0};

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }
// Both results mean that the new value does not stand, and the caller has to put the old one back
// in the settings and in the control.
bool Refused(int r) { return r == kCstRefused || r == kCstConflict; }
bool Checked(HWND dialog, int id) { return SendMessageW(Item(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
void Check(HWND dialog, int id, bool on) { SendMessageW(Item(dialog, id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }

const FeatureOption* StaticList(const char* table) {
  const StaticOptionList* l = FindStaticOptionList(table);
  return l ? static_cast<const FeatureOption*>(l->list) : nullptr;
}

// The text of a key of a dialog's display strings (empty when none).
std::u16string Text(const char* section, const char* key) {
  const WCHAR* t = GetDispString(section, key);
  if (!t) return {};
  // Takes the field of 48 characters whole and then cuts at the first zero, so a text that fills
  // the field without a terminator still ends there.
  std::u16string s(t, t + 48);
  return s.substr(0, s.find(u'\0'));
}

// The six texts of overlay number n in the order name, paper, orientation,
// colour, date, resolution; empty without a table or for a number outside
// 1 to 100.
const DeviceOverlayEntry* EntryOf(const void* ctx, int n) {
  const DeviceOverlayEntry* table = GetDeviceOverlayTable(ctx);
  return table && n >= 1 && n <= kOverlays ? &table[n - 1] : nullptr;
}
// The parameter is a reference to an array, so only a field of exactly 48 characters compiles.
// With no zero inside, all 48 are kept.
std::u16string Field(const WCHAR (&text)[48]) {
  std::u16string s(text, text + 48);
  return s.substr(0, s.find(u'\0'));
}

// --- The user's order of the overlay numbers ---

// "Software\<maker>\<driver>\<printer without leading backslashes>\DevOvlDevFile\".
std::u16string OrderKeyPath(const void* ctx) {
  // Empty when the printer handle, its name or its driver name cannot be had; reading then falls
  // back to the natural order, and writing reports failure.
  HANDLE printer = GetSheetPrinterHandle(ctx);
  if (!printer || printer == INVALID_HANDLE_VALUE) return {};
  std::u16string name = PrinterNameOf(printer);
  WCHAR driver[MAX_PATH] = {};
  if (name.empty() || !GetPrinterDriverName(printer, driver, nullptr)) return {};
  // "\\server\Desk" becomes "server\Desk"; the inner backslash stays and makes one more key level.
  // A name of backslashes alone is erased completely.
  name.erase(0, std::min(name.find_first_not_of(u'\\'), name.size()));
  return u"Software\\" + std::u16string(g_szVendorName) + u"\\" + driver + u"\\" + name + u"\\DevOvlDevFile\\";
}

// --- Process-wide hand-over between the two dialogs ---

struct PickState {
  INT32 side = 1;    // 1 front, 0 back
  INT32 picked = 0;  // in: the side's number; out: the number picked
  // Index n - 1 belongs to overlay n. It lives as long as the list dialog, made in OnFileInit and
  // dropped in ForgetFile.
  std::unique_ptr<INT32[]> openingRow;  // for overlay n, the row it had when the list opened
};
// One state for the process. OnPick sets side and picked before it opens the list; the list
// selects picked at the start and on OK replaces it with the number of the selected row.
PickState& Pick() {
  static PickState state;
  return state;
}

// --- The device overlay dialog ---

struct InfoDialog {
  // The state of an open overlay dialog, allocated in OnInfoInit, reached through GWLP_USERDATA
  // and deleted in Forget. It holds the context and not the settings pointer, which Settings asks
  // for on each use.
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
  // The list's own window procedure, which InfoListProc calls for whatever it does not paint
  // itself.
  WNDPROC listProc = nullptr;
};
// Null before WM_INITDIALOG and again after Forget, so messages outside that span do nothing.
InfoDialog* InfoOf(HWND dialog) { return reinterpret_cast<InfoDialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA)); }
OEMDEV* Settings(const InfoDialog* d) { return d ? GetSheetDocSettings(d->ctx) : nullptr; }
auto& Info(OEMDEV* s) { return s->DevOvlInfo; }

// The four bytes of a side: number, colour, density, placement.
void CopyFrontToBack(OEMDEV* s) {
  // The print flag is not among the copied bytes: the back is printed by its own check box, even
  // when it takes the front's overlay.
  auto& i = Info(s);
  i.DevOvlBack.nDevOvlNo = i.DevOvlSurface.nDevOvlNo;
  i.DevOvlBack.nDevOvlColor = i.DevOvlSurface.nDevOvlColor;
  i.DevOvlBack.nDevOvlDensity = i.DevOvlSurface.nDevOvlDensity;
  i.DevOvlBack.nDevOvlPlacement = i.DevOvlSurface.nDevOvlPlacement;
}
auto& SideOf(OEMDEV* s, bool front) { return front ? Info(s).DevOvlSurface : Info(s).DevOvlBack; }

// The field a combo of the dialog edits.
BYTE* FieldOf(OEMDEV* s, int combo) {
  // Gives choice, display and the check at OK one way to reach a byte by control id. Ids not
  // listed yield null; ShowSettings, ShowBack and TakeCombo use the result unchecked, so they must
  // be given listed combos.
  auto& i = Info(s);
  switch (combo) {
    case kFront.number: return &i.DevOvlSurface.nDevOvlNo;
    case kFront.colour: return &i.DevOvlSurface.nDevOvlColor;
    case kFront.placement: return &i.DevOvlSurface.nDevOvlPlacement;
    case kBack.number: return &i.DevOvlBack.nDevOvlNo;
    case kBack.colour: return &i.DevOvlBack.nDevOvlColor;
    case kBack.placement: return &i.DevOvlBack.nDevOvlPlacement;
    case kPages: return &i.nDevOvlPages;
    default: return nullptr;
  }
}

void FillNumbers(HWND dialog, const void* ctx) {
  // Both combos list the overlays in the user's order, each number once. The reset drops the
  // selection, so a caller has to select again afterwards.
  const std::array<INT32, 100> order = ReadDeviceOverlayOrder(ctx);
  for (int id : {kFront.number, kBack.number}) {
    HWND combo = Item(dialog, id);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (INT32 n : order) {
      const FeatureOption* row = &g_DevOvlNameList[n - 1];
      // The item has no text: DrawNumberItem fetches the name when it paints. Names that arrive
      // later therefore need a repaint and no refill.
      const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u""));
      if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(row));
    }
  }
}

void ShowDensity(HWND dialog, int edit, BYTE value) { dialog_frame::ShowEditNumber(dialog, edit, value); }

// The selections, checks and densities from the settings.
void ShowSettings(HWND dialog, OEMDEV* s) {
  // Expects the combos to be filled, as it selects by value among their items. It leaves enabling
  // alone, so UpdateEnabling has to follow.
  const auto& i = Info(s);
  // A flag counts as set when it is exactly 1; a different value shows as unchecked.
  Check(dialog, kFront.print, i.bDevOvlSurfacePrint == 1);
  Check(dialog, kBack.print, i.bDevOvlBackPrint == 1);
  Check(dialog, kSame, i.bDevOvlSameSurface == 1);
  for (int id : {kFront.number, kFront.colour, kFront.placement, kBack.number, kBack.colour, kBack.placement, kPages})
    SelectItemByValue(Item(dialog, id), *FieldOf(s, id));
  ShowDensity(dialog, kFront.density, i.DevOvlSurface.nDevOvlDensity);
  ShowDensity(dialog, kBack.density, i.DevOvlBack.nDevOvlDensity);
}

// The information list: a row per detail, the label, then the front's and
// the back's overlay.
void ShowInformation(HWND dialog, const InfoDialog* d) {
  HWND list = Item(dialog, kInfoList);
  OEMDEV* s = Settings(d);
  // Overlay number 0, or a table that is not there, gives null. The cells are then written with
  // empty text, which clears what they showed before.
  const DeviceOverlayEntry* sides[2] = {EntryOf(d->ctx, Info(s).DevOvlSurface.nDevOvlNo),
                                        EntryOf(d->ctx, Info(s).DevOvlBack.nDevOvlNo)};
  for (int row = 0; row < 6; ++row)
    for (int k = 0; k < 2; ++k) {
      const DeviceOverlayEntry* e = sides[k];
      std::u16string text;
      if (e) {
        // This order has to match kRows in MakeInformationList, whose labels stand in front of
        // these texts.
        const WCHAR(*fields[6])[48] = {&e->szName, &e->szPaper, &e->szOrientation,
                                       &e->szColor, &e->szResolution, &e->szDate};
        text = Field(*fields[row]);
      }
      LVITEMW item{};
      // Column 0 holds the labels, so the front goes to column 1 and the back to column 2.
      item.iSubItem = k + 1;
      item.pszText = text.data();
      SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
    }
  InvalidateRect(list, nullptr, TRUE);
}

void MakeInformationList(HWND dialog) {
  HWND list = Item(dialog, kInfoList);
  RECT rc{};
  GetClientRect(list, &rc);
  // Three equal columns: a client width of 303 gives 100 each. The lower bound of 1 keeps the
  // width positive in a very narrow list.
  const int width = std::max<int>(1, int(rc.right - rc.left - 3) / 3);
  const std::u16string heads[3] = {u"", Text("Dlg_DevOverlayInfo", "DevOvlSurface"),
                                   Text("Dlg_DevOverlayInfo", "DevOvlBack")};
  for (int c = 0; c < 3; ++c) {
    std::u16string head = heads[c];
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    col.cx = width;
    col.pszText = head.data();
    col.iSubItem = c;
    SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(c), reinterpret_cast<LPARAM>(&col));
  }
  // The labels from top to bottom. The rows must exist before ShowInformation runs, as that only
  // sets texts in existing rows.
  static const char* const kRows[6] = {"DevOvlName",  "DevOvlPaper",      "DevOvlOrientation",
                                       "DevOvlColor", "DevOvlResolution", "DevOvlDate"};
  for (int row = 0; row < 6; ++row) {
    std::u16string label = Text("Dlg_DevOverlayInfo", kRows[row]);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = label.data();
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
}

// The colour of a column of the information list: a printed side's column
// in the window colour, the rest in the button face's.
COLORREF ColumnColour(HWND dialog, int column) {
  // Goes by the check boxes and not by the settings, so UpdateEnabling repaints the list after a
  // box has changed. Column 0 keeps the button face's colour.
  const bool on = (column == 1 && Checked(dialog, kFront.print)) || (column == 2 && Checked(dialog, kBack.print));
  return GetSysColor(on ? COLOR_WINDOW : COLOR_BTNFACE);
}
int ColumnWidth(HWND list, int c) { return int(SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(c), 0)); }

LRESULT CALLBACK InfoListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  // Takes over the erasing of the information list's background and passes everything else on.
  // Without dialog state there is no old procedure to call, and the default one answers.
  HWND dialog = GetParent(list);
  const InfoDialog* d = InfoOf(dialog);
  WNDPROC old = d ? d->listProc : nullptr;
  if (message == WM_ERASEBKGND && d) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    RECT client{};
    GetClientRect(list, &client);
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    // The whole client area is painted first, which covers the strip to the right of the last
    // column. The columns then get their colours down to the bottom, below the last row too.
    FillRect(dc, &client, face);
    DeleteObject(face);
    int x = client.left;
    for (int c = 0; c < 3; ++c) {
      const int w = ColumnWidth(list, c);
      RECT cell{x, client.top, x + w, client.bottom};
      HBRUSH b = CreateSolidBrush(ColumnColour(dialog, c));
      FillRect(dc, &cell, b);
      DeleteObject(b);
      x += w;
    }
    // Tells Windows that the background is done, so that it is not erased again over the columns.
    return 1;
  }
  return old ? CallWindowProcW(old, list, message, wParam, lParam) : DefWindowProcW(list, message, wParam, lParam);
}

// A row of the information list: each cell's text clipped to the cell on
// the column's colour.
BOOL DrawInformationRow(HWND dialog, const DRAWITEMSTRUCT* item) {
  HWND list = item->hwndItem;
  int x = item->rcItem.left;
  SetBkMode(item->hDC, TRANSPARENT);
  SetTextColor(item->hDC, GetSysColor(COLOR_WINDOWTEXT));
  for (int c = 0; c < 3; ++c) {
    const int w = ColumnWidth(list, c);
    RECT cell{x, item->rcItem.top, x + w, item->rcItem.bottom};
    HBRUSH b = CreateSolidBrush(ColumnColour(dialog, c));
    FillRect(item->hDC, &cell, b);
    DeleteObject(b);
    // A table text has at most 48 characters, so 63 and a terminator hold it.
    WCHAR text[64] = {};
    LVITEMW get{};
    get.iSubItem = c;
    get.pszText = text;
    get.cchTextMax = 63;
    SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(item->itemID), reinterpret_cast<LPARAM>(&get));
    RECT t = cell;
    // The labels start one pixel in, the overlay texts three.
    t.left += c == 0 ? 1 : 3;
    DrawTextW(item->hDC, text, -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    x += w;
  }
  return TRUE;
}

// A number combo's entry: the row's mark and the name of that overlay in
// the device overlay table (empty when the device has none).
BOOL DrawNumberItem(const InfoDialog* d, const DRAWITEMSTRUCT* item) {
  // No item, as when nothing is selected: just the focus rectangle is drawn.
  if (item->itemID == UINT(-1)) {
    DrawItemFocusRect(item);
    return TRUE;
  }
  if (item->itemAction == ODA_DRAWENTIRE || item->itemAction == ODA_SELECT) {
    FillItemBackground(item);
    const auto* row = reinterpret_cast<const FeatureOption*>(item->itemData);
    // The item data is the row put there by FillNumbers, and its value is the overlay number to
    // look up.
    const DeviceOverlayEntry* e = row ? EntryOf(d->ctx, row->nValue) : nullptr;
    const std::u16string name = e ? Field(e->szName) : u"";
    // An unavailable row is drawn with its own icon, or with 32515 when it names none; an
    // available row passes 0.
    DrawIconTextItem(item, row && row->bUnavailable ? UINT(row->nIconId ? row->nIconId : 32515) : 0, name.c_str());
  }
  // Drawn after the content, since filling the background would wipe the rectangle out.
  if (item->itemAction == ODA_FOCUS || ((item->itemState & ODS_FOCUS) && GetFocus() == item->hwndItem))
    DrawItemFocusRect(item);
  return TRUE;
}

// Enables a control by the constraint engine's availability of its item.
bool Available(HWND dialog, int id, bool on) {
  // The wish in on is one input; the rules can still hold the control disabled. Callers use the
  // answer for the labels, so that a label does not look active beside a disabled control.
  return EnableConstrainedDlgItem(dialog, kInfoTemplate, UINT(id), g_pConstraintItems, on ? TRUE : FALSE) != 0;
}

// Enables one side's controls, each label following the real state of its control.
void EnableSide(HWND dialog, OEMDEV* s, const Side& side, bool on, bool front) {
  EnableVisibleWindow(Item(dialog, side.numberLabel), Available(dialog, side.number, on));
  Available(dialog, side.pick, on);
  EnableVisibleWindow(Item(dialog, side.colourLabel), Available(dialog, side.colour, on));
  EnableVisibleWindow(Item(dialog, side.placementLabel), Available(dialog, side.placement, on));
  // Over the page an overlay has no density.
  const bool density = !(on && SideOf(s, front).nDevOvlPlacement == 2) && Available(dialog, side.density, on);
  // With placement 2 the condition above stops before it calls Available, so the edit would keep
  // its former state without this line. When Available itself said no, the call changes nothing.
  if (!density) EnableWindow(Item(dialog, side.density), FALSE);
  for (int id : {side.densityLabel, side.spin, side.percent}) EnableVisibleWindow(Item(dialog, id), density);
}

// Works out every enabled state from the check boxes and is run after each change. The steps go
// from the general to the overriding, so their order matters.
void UpdateEnabling(HWND dialog, const InfoDialog* d) {
  OEMDEV* s = Settings(d);
  const bool front = Checked(dialog, kFront.print);
  const bool backChecked = Checked(dialog, kBack.print);
  // While "same" is checked the back repeats the front, so its own controls are off. The box
  // itself remains usable as long as the back is printed.
  const bool back = backChecked && !Checked(dialog, kSame);
  EnableSide(dialog, s, kFront, front, true);
  EnableVisibleWindow(Item(dialog, kSame), backChecked);
  EnableSide(dialog, s, kBack, back, false);
  // The page choice applies to either side, so one printed side is enough to enable it.
  for (int id : {kPages, kPagesLabel}) EnableVisibleWindow(Item(dialog, id), front || backChecked);
  // Comes after both EnableSide calls, which may just have enabled the colour controls.
  if (IsMonoDriver(GetSheetPrinterHandle(d->ctx), nullptr))
    for (int id : {kFront.colourLabel, kFront.colour, kBack.colourLabel, kBack.colour}) EnableWindow(Item(dialog, id), FALSE);
  // The lock goes last, so that no earlier step can re-enable a control of a locked sheet.
  dialog_frame::DisablePermissionList(dialog, d->ctx, kLocked);
  // The column colours depend on the check boxes read above.
  InvalidateRect(Item(dialog, kInfoList), nullptr, TRUE);
}

// The dialog carries the sheet's context as a page does; its owner is the
// sheet's frame, which carries none.
void Changed(HWND dialog, const InfoDialog* d) { MarkPresetChanged(dialog, Settings(d)); }

// The back's controls after the front's bytes were copied over them.
void ShowBack(HWND dialog, OEMDEV* s) {
  for (int id : {kBack.number, kBack.colour, kBack.placement}) SelectItemByValue(Item(dialog, id), *FieldOf(s, id));
  ShowDensity(dialog, kBack.density, Info(s).DevOvlBack.nDevOvlDensity);
}

// Stores a combo's choice, lets the rules judge it and takes it back when they refuse. The new
// byte is written first because the rules get the control id and no value.
void OnChoice(HWND dialog, InfoDialog* d, int id) {
  OEMDEV* s = Settings(d);
  BYTE* field = FieldOf(s, id);
  const auto* row = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(dialog, id)));
  if (!field || !row) return;
  const BYTE old = *field;
  *field = BYTE(row->nValue);
  if (Refused(DoConstraints(0, dialog, d->tooltip, WORD(id), -1))) {
    *field = old;
    SelectItemByValue(Item(dialog, id), old);
  }
  DispHint(dialog, d->ctx, kInfoTemplate, TRUE);
  // Compared after the rules have run, so choosing the same value again, or a refused one, does
  // not mark the settings as changed.
  if (*field != old) {
    Changed(dialog, d);
    const bool front = id == kFront.number || id == kFront.colour || id == kFront.placement;
    // The back has to follow each accepted change of the front while the two are tied.
    if (front && Info(s).bDevOvlSameSurface == 1) {
      CopyFrontToBack(s);
      ShowBack(dialog, s);
      // Run again because the copy has just changed the back's placement as well.
      if (id == kFront.placement) DoConstraints(0, dialog, d->tooltip, WORD(kFront.placement), -1);
    }
    // The details shown depend on the overlay numbers, so a new colour or placement needs no
    // refresh.
    if (id == kFront.number || id == kBack.number) ShowInformation(dialog, d);
  }
  UpdateEnabling(dialog, d);
}

void OnCheck(HWND dialog, InfoDialog* d, int id) {
  OEMDEV* s = Settings(d);
  // Called for three boxes; an id that is neither print box is taken to be "same".
  BYTE& field = id == kFront.print ? Info(s).bDevOvlSurfacePrint
              : id == kBack.print  ? Info(s).bDevOvlBackPrint
                                   : Info(s).bDevOvlSameSurface;
  const BYTE old = field;
  field = Checked(dialog, id) ? 1 : 0;
  if (Refused(DoConstraints(0, dialog, d->tooltip, WORD(id), -1))) {
    field = old;
    Check(dialog, id, old == 1);
  }
  DispHint(dialog, d->ctx, kInfoTemplate, TRUE);
  if (field != old) {
    dialog_frame::SheetChanged(dialog);
    // Checking "same" brings the back in line at once and runs the rules again over the copied
    // values. Unchecking it leaves the back's values as they are, ready to be edited.
    if (id == kSame && field == 1) {
      CopyFrontToBack(s);
      ShowBack(dialog, s);
      ShowInformation(dialog, d);
      DoConstraints(0, dialog, d->tooltip, WORD(kSame), -1);
    }
  }
  UpdateEnabling(dialog, d);
}

// The edit's number after its text was cut at the first character that is
// not a digit; false when it holds none.
bool DensityOf(HWND dialog, int edit, INT32* value) {
  // Used while typing and again at OK. "4a7" is cut to "4" in the edit and gives the value 4; "a4"
  // leaves the edit empty and gives false.
  WCHAR text[16] = {};
  GetDlgItemTextW(dialog, edit, text, 16);
  int n = 0;
  while (text[n] >= u'0' && text[n] <= u'9') ++n;
  if (text[n]) {
    text[n] = 0;
    // Setting the text raises EN_CHANGE within the call. The scope marks it as the dialog's own
    // doing, and OnDensityChange then returns at once.
    dialog_frame::RefreshScope scope(dialog);
    SetDlgItemTextW(dialog, edit, text);
  }
  if (n == 0) return false;
  INT32 v = 0;
  // Stops once the value has reached 100000, before it could overflow. Such a result is far beyond
  // the range, so the callers turn it down like another excessive number.
  for (int i = 0; i < n && v < 100000; ++i) v = v * 10 + (text[i] - u'0');
  *value = v;
  return true;
}

void OnDensityChange(HWND dialog, InfoDialog* d, int edit) {
  if (dialog_frame::Refreshing(dialog)) return;
  INT32 v = 0;
  // Runs before the test for the front, so that both edits lose characters that are not digits.
  const bool number = DensityOf(dialog, edit, &v);
  // A number still being typed, such as the 5 of 50, is out of range and is not stored yet. The
  // back's edit is taken at OK by TakeDensity.
  if (edit != kFront.density || !number || v < kDensityMin || v > kDensityMax) return;
  OEMDEV* s = Settings(d);
  Info(s).DevOvlSurface.nDevOvlDensity = BYTE(v);
  if (Info(s).bDevOvlSameSurface == 1) {
    CopyFrontToBack(s);
    ShowDensity(dialog, kBack.density, Info(s).DevOvlBack.nDevOvlDensity);
  }
}

void OnDensityLeft(HWND dialog, InfoDialog* d, int edit) {
  // A refusal brings the focus back to the edit. Other results, a conflict included, let it go and
  // refresh the hint.
  if (DoConstraints(0, dialog, d->tooltip, WORD(edit), -1) == kCstRefused) {
    SetFocus(Item(dialog, edit));
    return;
  }
  DispHint(dialog, d->ctx, kInfoTemplate, TRUE);
}

void RedrawNumbers(HWND dialog) {
  for (int id : {kFront.number, kBack.number}) InvalidateRect(Item(dialog, id), nullptr, TRUE);
}

void OnFetch(HWND dialog, InfoDialog* d) {
  // The sheet's printer address is brought up to date before the device is asked.
  UpdateSheetPrinterAddress(nullptr, d->ctx);
  // After a failed fetch the texts on screen stay as they are. After a good one, the list is
  // rewritten and the combos just repaint, as their items are tied to numbers and not to names.
  if (!RefreshDeviceOverlayList(dialog, d->ctx, 1)) return;
  ShowInformation(dialog, d);
  RedrawNumbers(dialog);
}

void OnPick(HWND dialog, InfoDialog* d, bool front) {
  // Opens the device's list for one side and takes over the number chosen there. Side and current
  // number travel through the shared pick state, because the list dialog gets the sheet's context
  // as its parameter.
  OEMDEV* s = Settings(d);
  PickState& p = Pick();
  p.side = front ? 1 : 0;
  p.picked = SideOf(s, front).nDevOvlNo;
  const BYTE* ui = GetSheetUiState(d->ctx);
  // Fetches before the list opens when the table is not marked valid. The result is not looked at:
  // the list opens after a failed fetch too, with bare numbers where details are missing.
  if (ui && !LoadField<INT32>(ui, sheet::kUiDeviceOverlayValid)) {
    CWaitCursor wait;
    RefreshDeviceOverlayList(dialog, d->ctx, 0);
  }
  // On Cancel the list dialog has put the settings back itself, so nothing here needs a refresh.
  if (MyDialogBox(g_hDlgResInst, dialog, kFileTemplate, DevOvlDevFileDlgProc, reinterpret_cast<LPARAM>(d->ctx)) != IDOK)
    return;
  // The range is checked before the number is narrowed to a byte.
  if (p.picked >= 1 && p.picked <= kOverlays) {
    SideOf(s, front).nDevOvlNo = BYTE(p.picked);
    if (front && Info(s).bDevOvlSameSurface == 1) CopyFrontToBack(s);
  }
  // OK may have stored a new order of the numbers, so both combos are refilled and then selected
  // again.
  FillNumbers(dialog, d->ctx);
  SelectItemByValue(Item(dialog, kFront.number), Info(s).DevOvlSurface.nDevOvlNo);
  SelectItemByValue(Item(dialog, kBack.number), Info(s).DevOvlBack.nDevOvlNo);
  ShowInformation(dialog, d);
  Changed(dialog, d);
  UpdateEnabling(dialog, d);
}

void OnDefault(HWND dialog, InfoDialog* d) {
  OEMDEV* s = Settings(d);
  // Just the overlay part of the settings is replaced; the rest of the sheet keeps its values.
  if (const OEMDEV* def = GetSheetDefaultDocSettings(d->ctx)) Info(s) = def->DevOvlInfo;
  // The defaults may tie the sides while their back bytes differ; the copy restores the rule
  // before anything is shown.
  if (Info(s).bDevOvlSameSurface == 1) CopyFrontToBack(s);
  ShowSettings(dialog, s);
  ShowInformation(dialog, d);
  DoConstraints(0, dialog, d->tooltip, 0, -1);
  DispHint(dialog, d->ctx, kInfoTemplate, TRUE);
  UpdateEnabling(dialog, d);
}

// The dialog's state goes with its tooltip, and the list gets its own
// procedure back.
void Forget(HWND dialog, InfoDialog* d) {
  // Also reached from WM_DESTROY when the dialog was not closed by Close; the list child still
  // exists at that moment. The window's pointer is cleared before the delete, so that a late
  // message finds null.
  dialog_frame::Finish(dialog, d->tooltip);
  if (d->listProc) SetWindowLongPtrW(Item(dialog, kInfoList), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(d->listProc));
  SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
  delete d;
}

// The state goes first, so the WM_DESTROY that follows finds none and does not free it twice.
// After this call d must not be used.
void Close(HWND dialog, InfoDialog* d, INT_PTR result) {
  Forget(dialog, d);
  EndDialog(dialog, result);
}

// Takes a density edit at OK: a value in range is stored; out of range with
// the side printed, the warning and the focus stay with the edit (false);
// with the side not printed the stored value is held in range.
bool TakeDensity(HWND dialog, OEMDEV* s, const Side& side, bool front) {
  BYTE& stored = SideOf(s, front).nDevOvlDensity;
  INT32 v = 0;
  if (DensityOf(dialog, side.density, &v) && v >= kDensityMin && v <= kDensityMax) {
    stored = BYTE(v);
    return true;
  }
  // Reached for an empty or out-of-range edit. A printed side has to be corrected by the user; the
  // message depends on the model having it, but the focus returns to the edit regardless.
  if (Checked(dialog, side.print)) {
    if (HasModelMessage96(0)) ShowModelMessageBox(dialog, 1, 2, 96, MB_OK | MB_ICONWARNING, kDensityMin, kDensityMax);
    FocusDlgItem(dialog, side.density);
    return false;
  }
  // For example, a stored 0 becomes 20 and 120 becomes 100.
  stored = BYTE(std::clamp<INT32>(stored, kDensityMin, kDensityMax));
  return true;
}

bool TakeCombo(HWND dialog, OEMDEV* s, int id) {
  // A combo without a selection gets the focus, and false keeps the dialog open.
  const auto* row = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(dialog, id)));
  if (!row) {
    FocusDlgItem(dialog, id);
    return false;
  }
  *FieldOf(s, id) = BYTE(row->nValue);
  return true;
}

// Checks and stores in one pass. When a step fails, the dialog stays open with the earlier fields
// already written; that does no lasting harm to a later Cancel, which restores the snapshot.
void OnOk(HWND dialog, InfoDialog* d) {
  OEMDEV* s = Settings(d);
  auto& i = Info(s);
  if (Checked(dialog, kSame)) CopyFrontToBack(s);
  // At least one side has to be printed, or OK ends here with a warning.
  if (!Checked(dialog, kFront.print) && !Checked(dialog, kBack.print)) {
    ShowModelMessageBox(dialog, 7, 296, 0, MB_OK | MB_ICONWARNING, 0, 0);
    return;
  }
  i.bDevOvlSurfacePrint = Checked(dialog, kFront.print) ? 1 : 0;
  // The chain stops at the first control that fails, so the focus lands on it and later controls
  // are not judged yet.
  if (!TakeCombo(dialog, s, kFront.number) || !TakeCombo(dialog, s, kFront.colour) ||
      !TakeDensity(dialog, s, kFront, true) || !TakeCombo(dialog, s, kFront.placement))
    return;
  i.bDevOvlBackPrint = Checked(dialog, kBack.print) ? 1 : 0;
  // The back's controls are read even when it is not printed or repeats the front. OnChoice,
  // OnCheck and ShowBack keep them in step with the front in the tied case.
  if (!TakeCombo(dialog, s, kBack.number) || !TakeCombo(dialog, s, kBack.colour) ||
      !TakeDensity(dialog, s, kBack, false) || !TakeCombo(dialog, s, kBack.placement))
    return;
  i.bDevOvlSameSurface = Checked(dialog, kSame) ? 1 : 0;
  if (!TakeCombo(dialog, s, kPages)) return;
  Close(dialog, d, IDOK);
}

BOOL OnInfoInit(HWND dialog, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  // Without settings the dialog ends before any state is made, so there is nothing to free.
  if (!s) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  auto* d = new InfoDialog;
  d->ctx = ctx;
  // Set before the list is subclassed, because InfoListProc finds its state through this pointer.
  SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d));
  d->listProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(Item(dialog, kInfoList), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(InfoListProc)));
  // Taken before the rules run for the first time, since they may already change settings that
  // Cancel has to restore.
  dialog_frame::Snapshot(ctx);
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_DevOverlayInfo")) ReplaceDlgDispString(dialog, table);
  CreateToolWindows(dialog);
  d->tooltip = CreateTooltipWindow(dialog);
  StoreStopIconRect(dialog, StopIconTable);
  for (const Side* side : {&kFront, &kBack}) {
    // Three digits are enough for the largest density, 100.
    SendMessageW(Item(dialog, side->density), EM_LIMITTEXT, 3, 0);
    HWND spin = Item(dialog, side->spin);
    SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Item(dialog, side->density)), 0);
    SendMessageW(spin, UDM_SETBASE, 10, 0);
    // UDM_SETRANGE takes the upper bound in the low word and the lower bound in the high word.
    SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(kDensityMax, kDensityMin));
  }
  // Columns, rows and combo items come first; the information and the selections below need them
  // to exist.
  MakeInformationList(dialog);
  FillNumbers(dialog, ctx);
  for (auto [id, table] : {std::pair{kFront.colour, "DevOvlSurfaceSelColor"},
                           std::pair{kFront.placement, "DevOvlSurfaceSelPlacement"},
                           std::pair{kBack.colour, "DevOvlBackSelColor"},
                           std::pair{kBack.placement, "DevOvlBackSelPlacement"}, std::pair{kPages, "DevOvlPages"}})
    FillOptionCombo(Item(dialog, id), StaticList(table));
  ShowInformation(dialog, d);
  ShowSettings(dialog, s);
  DoConstraints(0, dialog, d->tooltip, 0, -1);
  DispHint(dialog, ctx, kInfoTemplate, TRUE);
  // Without a device service there is nothing to ask, so the fetch button is hidden.
  if (GetCurrentDeviceServiceVersion(GetSheetDevOptions(ctx)) == 0) ShowWindow(Item(dialog, kFetch), SW_HIDE);
  // The colour controls show just for a model whose flag is 1; a missing model table hides them as
  // well.
  if (!(g_pModelTable && g_pModelTable->bPrinter2OverlayColor == 1))
    for (int id : {kFront.colourLabel, kFront.colour, kBack.colourLabel, kBack.colour}) ShowEnableDlgItem(dialog, id, FALSE);
  // Last, because it reads the check boxes that ShowSettings has set.
  UpdateEnabling(dialog, d);
  return TRUE;
}

// --- The device's overlay list ---

// The columns: key of the heading, width, and the entry's text they show.
struct Column {
  const char* key;
  int width;
};
// The order has to match RowTexts. The first six widths add up to 495; OnFileInit gives the last
// column what is left of the list if that is more than 100.
constexpr Column kColumns[7] = {{"DevOvlDevListNO", 35},          {"DevOvlDevListName", 100},
                                {"DevOvlDevListPaper", 100},      {"DevOvlDevListOrientation", 100},
                                {"DevOvlDevListColor", 80},       {"DevOvlDevListResolution", 80},
                                {"DevOvlDevListDate", 100}};

struct FileDialog {
  // The state of the open list dialog, owned through GWLP_USERDATA like the one above and deleted
  // in ForgetFile. The saved settings serve Cancel.
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
  std::unique_ptr<OEMDEV> saved;
  // -1 until a heading is clicked; MarkHeading ignores that value.
  int sorted = -1;  // the sorted column
  int state = 0;    // 0 opening order, 1 ascending, 2 descending
};
FileDialog* FileOf(HWND dialog) { return reinterpret_cast<FileDialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA)); }

std::u16string NumberText(int n) {
  char text[16];
  // Padding to four places makes text order equal number order: "   7" sorts before "  12", where
  // "12" would come before "7". The column sort compares these texts.
  std::snprintf(text, sizeof text, "%4d", n);
  return std::u16string(text, text + std::strlen(text));
}
// The overlay number a row shows (the digits of its first column).
int RowNumber(HWND list, int row) {
  // The number is read back from the text because it stays with the overlay when rows move. The
  // padding blanks are skipped, so " 100" gives 100; a cell without digits gives 0.
  WCHAR text[16] = {};
  LVITEMW get{};
  get.iSubItem = 0;
  get.pszText = text;
  get.cchTextMax = 15;
  SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&get));
  int n = 0;
  for (const WCHAR* c = text; *c; ++c)
    if (*c >= u'0' && *c <= u'9') n = n * 10 + (*c - u'0');
  return n;
}
std::u16string CellText(HWND list, int row, int column) {
  WCHAR text[64] = {};
  LVITEMW get{};
  get.iSubItem = column;
  get.pszText = text;
  get.cchTextMax = 63;
  SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&get));
  return text;
}

// A row's seven texts: the number, then name, paper, orientation, colour,
// resolution and date.
std::array<std::u16string, 7> RowTexts(const void* ctx, int n) {
  // An overlay without a table entry keeps its number and six empty texts, so the list has a row
  // for it all the same.
  std::array<std::u16string, 7> t;
  t[0] = NumberText(n);
  if (const DeviceOverlayEntry* e = EntryOf(ctx, n)) {
    t[1] = Field(e->szName);
    t[2] = Field(e->szPaper);
    t[3] = Field(e->szOrientation);
    t[4] = Field(e->szColor);
    t[5] = Field(e->szResolution);
    t[6] = Field(e->szDate);
  }
  return t;
}

void AddRow(HWND list, int at, const std::array<std::u16string, 7>& texts) {
  std::u16string first = texts[0];
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = at;
  item.lParam = at;
  item.pszText = first.data();
  // The control reports where the row went, and the other cells are written to that row.
  const int row = int(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  for (int c = 1; c < 7; ++c) {
    std::u16string text = texts[size_t(c)];
    LVITEMW sub{};
    sub.iSubItem = c;
    sub.pszText = text.data();
    SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&sub));
  }
}

// Searches by number, as the row of an overlay changes with each sort. A number no row shows, such
// as 0, leaves the selection alone.
void SelectNumber(HWND list, int n) {
  const int count = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    if (RowNumber(list, row) != n) continue;
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&state));
    SendMessageW(list, LVM_ENSUREVISIBLE, WPARAM(row), FALSE);
    return;
  }
}
int SelectedRow(HWND list) { return int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); }

// The sort mark of a column's heading: none, ascending (image 0) or
// descending (image 1), on the right of the text.
void MarkHeading(HWND list, int column, int state) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  if (!header || column < 0) return;
  HDITEMW h{};
  h.mask = HDI_FORMAT;
  // The present format is read first, so that the alignment of the heading survives the change of
  // the image bits.
  SendMessageW(header, HDM_GETITEMW, WPARAM(column), reinterpret_cast<LPARAM>(&h));
  h.mask = HDI_FORMAT | HDI_IMAGE;
  h.fmt &= ~(HDF_IMAGE | HDF_BITMAP_ON_RIGHT);
  if (state) h.fmt |= HDF_IMAGE | HDF_BITMAP_ON_RIGHT;
  h.iImage = state == 2 ? 1 : 0;
  SendMessageW(header, HDM_SETITEMW, WPARAM(column), reinterpret_cast<LPARAM>(&h));
}

void OnColumnClick(HWND dialog, FileDialog* f, int column) {
  // Sorts by rebuilding: the rows are read out of the control, ordered in memory and inserted
  // afresh. The new order on screen is also what OK stores.
  if (column < 0 || column >= 7) return;
  HWND list = Item(dialog, kFileList);
  // The old heading loses its mark before sorted moves to the new column.
  MarkHeading(list, f->sorted, 0);
  if (column == f->sorted) {
    // Clicks on the same heading go from ascending to descending, then to the opening order, then
    // to ascending again.
    f->state = f->state == 1 ? 2 : f->state == 2 ? 0 : 1;
  } else {
    f->sorted = column;
    f->state = 1;
  }
  MarkHeading(list, f->sorted, f->state);
  const int selected = SelectedRow(list);
  // Deleting the rows loses the selection, so the overlay's number is remembered; 0 stands for
  // none.
  const int selectedNumber = selected >= 0 ? RowNumber(list, selected) : 0;
  struct Row {
    std::array<std::u16string, 7> texts;
    int number;
  };
  std::vector<Row> rows;
  const int count = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int r = 0; r < count; ++r) {
    Row row;
    for (int c = 0; c < 7; ++c) row.texts[size_t(c)] = CellText(list, r, c);
    row.number = RowNumber(list, r);
    rows.push_back(std::move(row));
  }
  const INT32* opening = Pick().openingRow.get();
  // Falls back to the number itself when there is no table or the number is out of range.
  auto openingRow = [&](int n) { return opening && n >= 1 && n <= kOverlays ? opening[n - 1] : n; };
  if (f->state == 0) {
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Row& a, const Row& b) { return openingRow(a.number) < openingRow(b.number); });
  } else {
    const size_t c = size_t(column);
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
      // Equal texts are ordered by number. With 3 and 7 both on A4, ascending shows 3 before 7.
      if (a.texts[c] != b.texts[c]) return a.texts[c] < b.texts[c];
      return a.texts[0] < b.texts[0];
    });
    // The reversal turns ties round as well: the two A4 rows of that case then show 7 before 3.
    if (f->state == 2) std::reverse(rows.begin(), rows.end());
  }
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  for (size_t r = 0; r < rows.size(); ++r) AddRow(list, int(r), rows[r].texts);
  if (selectedNumber) SelectNumber(list, selectedNumber);
}

// A row of the list: the selection's colours when selected, each cell's
// text, the focus rectangle when the list has the focus.
BOOL DrawListRow(const DRAWITEMSTRUCT* item) {
  HWND list = item->hwndItem;
  const bool selected = item->itemState & ODS_SELECTED;
  // The whole row is filled before the cells, so the selection's colour also covers the gaps
  // between them.
  FillRect(item->hDC, &item->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetBkMode(item->hDC, TRANSPARENT);
  SetTextColor(item->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  int x = item->rcItem.left;
  for (int c = 0; c < 7; ++c) {
    const int w = ColumnWidth(list, c);
    // Three pixels stay free on each side, so that neighbouring texts do not touch.
    RECT cell{x + 3, item->rcItem.top, x + w - 3, item->rcItem.bottom};
    const std::u16string text = CellText(list, int(item->itemID), c);
    DrawTextW(item->hDC, text.c_str(), int(text.size()), &cell,
              (c == 0 ? DT_CENTER : DT_LEFT) | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    x += w;
  }
  if (GetFocus() == list && (item->itemState & ODS_FOCUS)) DrawItemFocusRect(item);
  return TRUE;
}

HIMAGELIST SortMarks() {
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 0);
  if (!images) return nullptr;
  // The order fixes the image indices: 1092 becomes image 0 and 1091 image 1, the ones MarkHeading
  // uses for ascending and descending. Magenta is the transparent colour, and the list keeps its
  // own copy of each bitmap.
  for (int id : {1092, 1091})
    if (HBITMAP b = LoadBitmapW(GetImgResInst(), MAKEINTRESOURCEW(id))) {
      ImageList_AddMasked(images, b, RGB(255, 0, 255));
      DeleteObject(b);
    }
  return images;
}

// Fills the list with all overlays in the user's stored order and selects the one OnPick handed
// over.
BOOL OnFileInit(HWND dialog, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  auto* f = new FileDialog;
  f->ctx = ctx;
  // Copied before the rules run below, so Cancel returns to the settings as the list found them.
  f->saved = std::make_unique<OEMDEV>(*s);
  SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(f));
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_DevOvlDevFile")) ReplaceDlgDispString(dialog, table);
  CreateToolWindows(dialog);
  f->tooltip = CreateTooltipWindow(dialog);
  HWND list = Item(dialog, kFileList);
  int used = 0;
  for (int c = 0; c < 7; ++c) {
    std::u16string head = Text("Dlg_DevOvlDevFile", kColumns[c].key);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    col.fmt = c == 0 ? LVCFMT_CENTER : LVCFMT_LEFT;
    col.cx = kColumns[c].width;
    col.pszText = head.data();
    col.iSubItem = c;
    SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(c), reinterpret_cast<LPARAM>(&col));
    if (c < 6) used += kColumns[c].width;
  }
  // The header does not own its image list; ForgetFile takes it back and destroys it.
  if (HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)))
    SendMessageW(header, HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(SortMarks()));
  const std::array<INT32, 100> order = ReadDeviceOverlayOrder(ctx);
  PickState& p = Pick();
  p.openingRow = std::make_unique<INT32[]>(kOverlays);
  for (int row = 0; row < kOverlays; ++row) {
    AddRow(list, row, RowTexts(ctx, order[size_t(row)]));
    // If overlay 5 comes first, element 4 becomes 0. The third click on a heading sorts by these
    // rows.
    p.openingRow[order[size_t(row)] - 1] = row;
  }
  SelectNumber(list, p.picked);
  RECT rc{};
  GetClientRect(list, &rc);
  // In a client area 640 wide, 640 - 495 leaves 145 and the last column grows to that. At 560 just
  // 65 would be left, so the column keeps its 100.
  const int rest = int(rc.right - rc.left) - used;
  if (rest > kColumns[6].width) SendMessageW(list, LVM_SETCOLUMNWIDTH, 6, rest);
  DoConstraints(0, dialog, f->tooltip, 0, -1);
  // A locked sheet still shows the list but does not let the user select or sort in it.
  if (!IsSheetChangeAllowed(ctx))
    for (int id : {kFileList, kFileLabel}) EnableWindow(Item(dialog, id), FALSE);
  return TRUE;
}

void ForgetFile(HWND dialog, FileDialog* f) {
  HWND list = Item(dialog, kFileList);
  if (HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)))
    if (auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(header, HDM_SETIMAGELIST, 0, 0))) ImageList_Destroy(images);
  if (f->tooltip) DestroyWindow(f->tooltip);
  Pick().openingRow.reset();
  SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
  delete f;
}

void CloseFile(HWND dialog, FileDialog* f, INT_PTR result) {
  // State before window, as in Close: the following WM_DESTROY finds no state left.
  ForgetFile(dialog, f);
  EndDialog(dialog, result);
}

void OnFileOk(HWND dialog, FileDialog* f) {
  HWND list = Item(dialog, kFileList);
  // Collects the numbers from top to bottom as they stand on screen, so a sort the user made
  // becomes the stored order. A list with fewer than 100 rows would leave zeros in it and is
  // therefore not written.
  std::array<INT32, 100> order{};
  const int count = std::min<int>(kOverlays, int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)));
  for (int row = 0; row < count; ++row) order[size_t(row)] = RowNumber(list, row);
  const int selected = SelectedRow(list);
  // Without a selected row, picked keeps the number OnPick put in.
  if (selected >= 0) Pick().picked = RowNumber(list, selected);
  // A failed write is not reported: the pick still counts.
  if (count == kOverlays) WriteDeviceOverlayOrder(f->ctx, order);
  CloseFile(dialog, f, IDOK);
}

}  // namespace

// Returns each number from 1 to 100 exactly once, whatever the registry holds; FillNumbers and
// OnFileInit index by these numbers without a check.
std::array<INT32, 100> ReadDeviceOverlayOrder(const void* ctx) {
  std::array<INT32, 100> order{};
  // The natural order answers for a missing key, a failed read or data of the wrong kind.
  for (int i = 0; i < kOverlays; ++i) order[size_t(i)] = i + 1;
  const std::u16string path = OrderKeyPath(ctx);
  HKEY key = nullptr;
  if (path.empty() || RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return order;
  INT32 stored[100] = {};
  DWORD type = 0, bytes = sizeof stored;
  const LONG r = RegQueryValueExW(key, u"Order", nullptr, &type, reinterpret_cast<BYTE*>(stored), &bytes);
  RegCloseKey(key);
  // Only binary data of exactly 400 bytes, a hundred 4-byte numbers, is accepted.
  if (r != ERROR_SUCCESS || type != REG_BINARY || bytes != sizeof stored) return order;
  // The first mention of each valid number, then the numbers not mentioned.
  bool seen[101] = {};
  // Stored numbers 3, 3, 0, 1 with nothing valid after them give 3, 1 and then 2, 4, 5 up to 100.
  // As no number is placed twice, the position stays within the array.
  size_t at = 0;
  for (INT32 n : stored)
    if (n >= 1 && n <= kOverlays && !seen[n]) seen[n] = true, order[at++] = n;
  for (int n = 1; n <= kOverlays; ++n)
    if (!seen[n]) order[at++] = n;
  return order;
}

bool WriteDeviceOverlayOrder(const void* ctx, const std::array<INT32, 100>& order) {
  const std::u16string path = OrderKeyPath(ctx);
  HKEY key = nullptr;
  // Opening for writing creates the key when it is not there yet. The order is written as given;
  // sorting out bad or repeated numbers is left to the reading side.
  if (path.empty() || RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const LONG r = RegSetValueExW(key, u"Order", 0, REG_BINARY, reinterpret_cast<const BYTE*>(order.data()),
                                DWORD(sizeof(INT32) * order.size()));
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

INT_PTR DevOverlayInfoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The device's hook is asked first, and a message it takes does not reach the code below.
  if (dialog_frame::OfferToDevice(kInfoTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) return OnInfoInit(dialog, reinterpret_cast<const void*>(lParam));
  InfoDialog* d = InfoOf(dialog);
  // Covers the messages that come before WM_INITDIALOG and after the state was freed, so the
  // handlers below can use d and the settings unchecked.
  if (!d || !Settings(d)) return FALSE;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case IDOK: OnOk(dialog, d); return TRUE;
        case IDCANCEL:
          // The settings are restored first, because Close frees the state that holds the context.
          dialog_frame::RestoreSnapshot(d->ctx);
          Close(dialog, d, IDCANCEL);
          return TRUE;
        case kHelp: dialog_frame::Help(dialog, d->ctx, 13300, u"Device Overlay", nullptr, 0); return TRUE;
        case kDefault: OnDefault(dialog, d); return TRUE;
        case kFetch: OnFetch(dialog, d); return TRUE;
        case kFront.pick: OnPick(dialog, d, true); return TRUE;
        case kBack.pick: OnPick(dialog, d, false); return TRUE;
        case kFront.print:
        case kBack.print:
        case kSame:
          if (code == BN_CLICKED) OnCheck(dialog, d, id);
          return TRUE;
        case kFront.number: case kFront.colour: case kFront.placement:
        case kBack.number: case kBack.colour: case kBack.placement: case kPages:
          if (code == CBN_SELENDOK) OnChoice(dialog, d, id);
          return TRUE;
        case kFront.density:
        case kBack.density:
          if (code == EN_CHANGE) OnDensityChange(dialog, d, id);
          else if (code == EN_KILLFOCUS) OnDensityLeft(dialog, d, id);
          return TRUE;
        default: return FALSE;
      }
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header || header->idFrom != UINT(kInfoList) || header->code != UINT(LVN_ITEMCHANGING)) return FALSE;
      // The information list is read only.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
      // TRUE merely says that the message was handled. The list gets its answer from
      // DWLP_MSGRESULT, where 1 stops the item from changing.
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      const int id = int(item->CtlID);
      // The information list and the number combos have painters of their own here, since their
      // texts come from the overlay table; the remaining combos share the common option painter.
      if (id == kInfoList) return DrawInformationRow(dialog, item);
      if (id == kFront.number || id == kBack.number) return DrawNumberItem(d, item);
      if (id == kFront.colour || id == kFront.placement || id == kBack.colour || id == kBack.placement || id == kPages)
        return DrawOptionItem(item);
      if (FindStopIconRow(StopIconTable, id)) {
        ReqDrawStopInfoIcon(dialog, id, item, StopIconTable);
        return TRUE;
      }
      return FALSE;
    }
    // Reached with state when the window goes without OK or Cancel; after Close the test for d has
    // already returned.
    case WM_DESTROY: Forget(dialog, d); return FALSE;
    default: return FALSE;
  }
}

INT_PTR DevOvlDevFileDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kFileTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) return OnFileInit(dialog, reinterpret_cast<const void*>(lParam));
  FileDialog* f = FileOf(dialog);
  if (!f) return FALSE;
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: OnFileOk(dialog, f); return TRUE;
        case IDCANCEL:
          // The whole settings block goes back, because the rules run at opening may have changed
          // it.
          if (OEMDEV* s = GetSheetDocSettings(f->ctx)) *s = *f->saved;
          CloseFile(dialog, f, IDCANCEL);
          return TRUE;
        case kHelp: dialog_frame::Help(dialog, f->ctx, 13480, u"Overlays in the Printer", nullptr, 0); return TRUE;
        default: return FALSE;
      }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // The notification is read as NMLISTVIEW after its code has shown it to be a column click,
      // where iSubItem is the column.
      if (!header || header->idFrom != UINT(kFileList) || header->code != UINT(LVN_COLUMNCLICK)) return FALSE;
      OnColumnClick(dialog, f, reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      return item && item->CtlID == UINT(kFileList) ? DrawListRow(item) : FALSE;
    }
    case WM_DESTROY: ForgetFile(dialog, f); return FALSE;
    default: return FALSE;
  }
}
