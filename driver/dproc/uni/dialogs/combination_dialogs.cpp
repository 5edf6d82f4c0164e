// The details of the Layout page's combination settings: the N-up style
// dialog (template 116: pages per sheet, their order, the border line and a
// poster's paste border) and the booklet style dialog (template 134: the
// booklet's binding and border), each with the page preview.
#include <map>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "dialogs/choice_dialogs.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_texts.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "pages/preview.h"
#include "settings/dialog_helpers.h"
#include "settings/host_options.h"
#include "settings/settings_rules.h"
#include "settings/sheet_context.h"
#include "settings/sheet_diagnostics.h"
#include "settings/sheet_geometry.h"

namespace {

using namespace dialog_parts;

// CombinationDlgProc serves both dialogs and tells them apart by these template numbers, so a
// control belonging to one dialog is ignored in the other.
constexpr INT32 kNupTemplate = 116, kBookletTemplate = 134;
constexpr int kPreview = 1235, kNup = 1025, kOrderLabel = 1404, kOrder = 1405, kBorder = 1837, kBorderKind = 1578,
              kPaste = 1580, kNupStop = 1112, kOrderStop = 1407, kBinding = 1590, kBookletBorder = 1406,
              kDefault = 1032, kHelp = 9;
// The locked lists go to DisablePermissionList without a length; the closing 0 ends them, so new
// controls belong before it.
constexpr int kNupLocked[] = {kPreview, 1022, kNup, kPaste, kOrderLabel, kOrder, kBorder, kBorderKind, kDefault, 0};
constexpr int kBookletLocked[] = {kPreview, 1586, kBinding, kBookletBorder, kDefault, 0};
// Pairs of control and help topic, closed by 0, 0. A control paired with -1 has no topic of its
// own.
constexpr int kNupHelp[] = {kNupStop, 2230, 1022, 2230, kNup, 2230, kPaste, 2240, kOrderLabel, 2210, kOrder, 2210,
                            kOrderStop, 2220, kBorder, 2220, kBorderKind, 2220, kPreview, -1, 1069, -1,
                            kDefault, 9510, 0, 0};
constexpr int kBookletHelp[] = {1608, 2810, 1586, 2810, kBinding, 2810, kBookletBorder, 2820, kPreview, -1, 1069, -1,
                                kDefault, 9510, 0, 0};
// Pairs of control and clip kind. Unlike the help lists these have no end mark; their length is
// passed with std::size.
constexpr int kNupClip[][2] = {{1022, kClipText}, {kOrderLabel, kClipText}, {kBorder, kClipCheck},
                               {kPaste, kClipCheck}, {IDOK, 0}, {IDCANCEL, 0}, {kDefault, 0}, {kHelp, 0}};
constexpr int kBookletClip[][2] = {{1586, kClipText}, {kBookletBorder, kClipCheck}, {IDOK, 0},
                                   {IDCANCEL, 0},     {kDefault, 0},               {kHelp, 0}};

// What one open dialog keeps between messages. WM_INITDIALOG makes the entry and WM_DESTROY erases
// it. Only InitNup fills tooltip, so it stays null for the booklet dialog.
struct CombinationDialog {
  INT32 templateId = 0;
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
};
// Keyed by window. A std::map keeps its elements in place, so a reference to one entry outlives
// the insertion or removal of others; handlers rely on this while they hold theirs.
std::map<HWND, CombinationDialog>& Dialogs() {
  static std::map<HWND, CombinationDialog> dialogs;
  return dialogs;
}

// Values 7, 8 and 9 are the posters of 2, 3 and 4 pages (see WriteNup); 0 to 5 are the plain N-up
// values that NupImage has pictures for.
bool IsPoster(INT32 v) { return v >= 7 && v <= 9; }
// Both results mean that the caller must put back the old field value, since it writes the new one
// before asking DoConstraints.
bool Refused(int r) { return r == kCstRefused || r == kCstConflict; }
HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }
void Redraw(HWND dialog) {
  InvalidateRect(dialog, nullptr, FALSE);
  InvalidateRect(Item(dialog, kPreview), nullptr, FALSE);
}
// The item data is the option record that AddRecord or FillNup attached. Callers take null as no
// choice and must test for it before reading nValue.
const FeatureOptionHead* Chosen(HWND dialog, int combo) {
  return static_cast<const FeatureOptionHead*>(SelectedItemData(Item(dialog, combo)));
}
// At most 48 characters are copied into 49 zeroed ones, so the name ends properly even when szName
// fills its whole field. The combo keeps the pointer to the record, not a copy, so the record must
// outlive the list.
void AddRecord(HWND combo, const FeatureOption* o) {
  WCHAR name[49] = {};
  for (int i = 0; i < 48 && o->szName[i]; ++i) name[i] = o->szName[i];
  const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  // CB_ADDSTRING answers with the position the string really got, which in a sorted combo need not
  // be the last one. Negative answers are errors and get no data.
  if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(o));
}
// Null when the table is not found; the loops over it test the pointer first and then simply add
// nothing.
const FeatureOption* StaticList(const char* table) {
  const StaticOptionList* l = FindStaticOptionList(table);
  return l ? static_cast<const FeatureOption*>(l->list) : nullptr;
}

// --- N-up style ---

void FillNup(HWND dialog, const void* ctx) {
  // The list ends at an empty key or after 16 entries, whichever comes first. Poster entries are
  // passed over on models without posters, so a combo position is not a list index; the record is
  // always found through the item data. DrawComboItem and Chosen read these records through other
  // option types, which relies on nValue and szName lying at the same place in all of them.
  HWND combo = Item(dialog, kNup);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const FeatureOption146* list = GetNupOptionList(ctx);
  const bool posters = g_pModelTable && g_pModelTable->bPoster;
  for (int i = 0; list && i < 16 && list[i].szKey[0]; ++i) {
    if (IsPoster(list[i].nValue) && !posters) continue;
    WCHAR name[49] = {};
    for (int k = 0; k < 48 && list[i].szName[k]; ++k) name[k] = list[i].szName[k];
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(&list[i]));
  }
}

// The page orders of the settings' layout class (values 0 and 1, 2 and 3,
// or 4 to 7; any other class takes the first).
void FillOrder(HWND dialog, const OEMDEV* s) {
  HWND combo = Item(dialog, kOrder);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  int cls = GetNupLayoutClass(s);
  if (cls < 0 || cls > 2) cls = 0;
  const INT32 lo = cls == 0 ? 0 : cls == 1 ? 2 : 4, hi = cls == 0 ? 1 : cls == 1 ? 3 : 7;
  for (const FeatureOption* o = StaticList("NupStyle"); o && o->szKey[0]; ++o)
    if (o->nValue >= lo && o->nValue <= hi) AddRecord(combo, o);
}

// Refills both lists and then selects from the settings; the filling has to come first because it
// clears the selection. The orders offered depend on the layout class of the settings, so this
// must run again after nNup changes. The dialog's map entry must already exist, or the lookup
// would make an empty one.
void SelectNupControls(HWND dialog, const OEMDEV* s) {
  FillNup(dialog, Dialogs()[dialog].ctx);
  SelectItemByValue(Item(dialog, kNup), s->nNup);
  FillOrder(dialog, s);
  SelectItemByValue(Item(dialog, kOrder), s->nPageLayout);
}

// Paste belongs to posters and to nNup 0; order and border belong to the other values. For
// example, nNup 2 shows the order and hides paste, while 8 does the reverse. The combos are
// refilled on every call, so they also return to the settings after a refused choice.
void Visibility(HWND dialog, const OEMDEV* s) {
  const bool nup = s->nNup != 0 && !IsPoster(s->nNup);
  ShowEnable(dialog, kPaste, !nup);
  for (int id : {kOrderLabel, kOrder, kBorder, kBorderKind}) ShowEnable(dialog, id, nup);
  // Comes after the loop so that the state of the border check box has the last word on the border
  // kind.
  if (nup) EnableWindow(Item(dialog, kBorderKind), s->bNupBorder_ui != 0);
  SelectNupControls(dialog, s);
}

// The N-up choice into the settings and the host's own N-up option.
void WriteNup(const void* ctx, OEMDEV* s, const FeatureOption146* o) {
  s->nNup = BYTE(o->nValue);
  // Derived from the choice and kept in step with nNup: 7 gives 2, 8 gives 3, 9 gives 4, and any
  // other value gives 1.
  s->byPosterPages = BYTE(o->nValue == 7 ? 2 : o->nValue == 8 ? 3 : o->nValue == 9 ? 4 : 1);
  // The host value is stored in the record low byte first: bytes 1 and 2 make 1 + 2 * 256 = 513.
  // With bNup off, the fixed value is sent whatever the record holds.
  const WORD host = s->bNup ? WORD(o->reserved144[0] | (o->reserved144[1] << 8)) : WORD(64865);
  SetDrvOptItemSelByValue(ctx, 16, reinterpret_cast<LPCWSTR>(ULONG_PTR(host)));
  if (GetOsVersionClass() == 0)
    SetDrvOptItemSelByUserData(ctx, nullptr, s->bNup && s->nNup >= 1 && s->nNup <= 5 ? s->nNup : 0);
}

void InitNup(HWND dialog, CombinationDialog& d, OEMDEV* s) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(d.ctx));
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_SetNupStyle")) ReplaceDlgDispString(dialog, table);
  CreateToolWindows(dialog);
  d.tooltip = CreateTooltipWindow(dialog);
  StoreStopIconRect(dialog, StopIconTable);
  HWND kinds = Item(dialog, kBorderKind);
  SendMessageW(kinds, CB_RESETCONTENT, 0, 0);
  for (const FeatureOption* o = StaticList("BorderLine"); o && o->szKey[0]; ++o) AddRecord(kinds, o);
  // The stored page layout is brought into line before the order combo looks for it.
  NormalizePageLayout(s);
  SelectNupControls(dialog, s);
  SelectItemByValue(kinds, s->bPageBorder);
  Check(dialog, kBorder, s->bNupBorder_ui != 0);
  Check(dialog, kPaste, s->nPosterMarginLine != 0);
  Visibility(dialog, s);
  // Taken after NormalizePageLayout, so the state kept for Cancel already has the normalized
  // layout. The handlers edit the live settings, so the snapshot has to exist before the user can
  // change anything.
  dialog_frame::Snapshot(d.ctx);
  // Follows Visibility, which shows and enables controls by the N-up value and could otherwise
  // undo the locking.
  dialog_frame::DisablePermissionList(dialog, d.ctx, kNupLocked);
  Redraw(dialog);
}

// The new choice is written before DoConstraints so that the rules judge the settings as they
// would become. The old number and layout are saved first because WriteNup and NormalizePageLayout
// may change both. Going from 2 to 8 sets nNup 8 and 3 poster pages; a refusal brings back 2 and
// 1.
void OnNupChosen(HWND dialog, const CombinationDialog& d, OEMDEV* s) {
  const auto* o = reinterpret_cast<const FeatureOption146*>(Chosen(dialog, kNup));
  if (!o) return;
  const BYTE oldNup = s->nNup, oldLayout = s->nPageLayout;
  WriteNup(d.ctx, s, o);
  NormalizePageLayout(s);
  if (Refused(DoConstraints(0, dialog, d.tooltip, kNup, -1))) {
    s->nNup = oldNup;
    s->byPosterPages = BYTE(oldNup == 7 ? 2 : oldNup == 8 ? 3 : oldNup == 9 ? 4 : 1);
    s->nPageLayout = oldLayout;
    SelectNupControls(dialog, s);
  }
  DispHint(dialog, d.ctx, kNupTemplate, TRUE);
  // After a refusal the number equals the old one, so binding, layout and layout mode are adjusted
  // only for a change that stands.
  if (s->nNup != oldNup) {
    NormalizeSheetBinding(d.ctx);
    NormalizePageLayout(s);
    NormalizeLayoutMode(s);
  }
  Visibility(dialog, s);
  Redraw(dialog);
}

// The order, the border kind and the two check boxes.
void OnNupChoice(HWND dialog, const CombinationDialog& d, OEMDEV* s, int id) {
  // Any id other than the first three means the paste check box, so a new control needs its own
  // case here.
  BYTE* field = id == kOrder ? &s->nPageLayout : id == kBorderKind ? &s->bPageBorder
              : id == kBorder ? &s->bNupBorder_ui : &s->nPosterMarginLine;
  const BYTE old = *field;
  if (id == kOrder || id == kBorderKind) {
    const FeatureOptionHead* o = Chosen(dialog, id);
    if (!o) return;
    *field = BYTE(o->nValue);
  } else {
    *field = Checked(dialog, id) ? 1 : 0;
  }
  if (Refused(DoConstraints(0, dialog, d.tooltip, WORD(id), -1))) {
    *field = old;
    // A refused order needs no reselection at this point: Visibility below refills that combo and
    // selects nPageLayout.
    if (id == kBorderKind) SelectItemByValue(Item(dialog, id), old);
    if (id == kBorder || id == kPaste) Check(dialog, id, old != 0);
  }
  DispHint(dialog, d.ctx, kNupTemplate, TRUE);
  Visibility(dialog, s);
  Redraw(dialog);
}

// Reads the controls once more so that the settings match what is shown. A combo without a choice
// gets the focus and the dialog stays open.
void OnNupOk(HWND dialog, OEMDEV* s) {
  const CombinationDialog& d = Dialogs()[dialog];
  const auto* nup = reinterpret_cast<const FeatureOption146*>(Chosen(dialog, kNup));
  if (!nup) return FocusDlgItem(dialog, kNup);
  WriteNup(d.ctx, s, nup);
  // For posters and nNup 0 the order and border controls are hidden, so their fields keep their
  // values and only the paste border is read.
  if (s->nNup == 0 || IsPoster(s->nNup)) {
    s->nPosterMarginLine = Checked(dialog, kPaste) ? 1 : 0;
    EndDialog(dialog, IDOK);
    return;
  }
  const FeatureOptionHead* order = Chosen(dialog, kOrder);
  if (!order) return FocusDlgItem(dialog, kOrder);
  s->nPageLayout = BYTE(order->nValue);
  const FeatureOptionHead* kind = Chosen(dialog, kBorderKind);
  if (!kind) return FocusDlgItem(dialog, kBorderKind);
  s->bPageBorder = BYTE(kind->nValue);
  s->bNupBorder_ui = Checked(dialog, kBorder) ? 1 : 0;
  EndDialog(dialog, IDOK);
}

void OnNupDefault(HWND dialog, const CombinationDialog& d, OEMDEV* s) {
  SetFocus(Item(dialog, kDefault));
  if (const OEMDEV* def = GetSheetDefaultDocSettings(d.ctx)) {
    s->nNup = def->nNup;
    s->byPosterPages = def->byPosterPages;
    // Runs with the default number already in place. The layout is copied afterwards and then
    // normalized against that number.
    NormalizeSheetBinding(d.ctx);
    s->nPageLayout = def->nPageLayout;
    NormalizePageLayout(s);
    s->nPosterMarginLine = def->nPosterMarginLine;
    s->bNupBorder_ui = def->bNupBorder_ui;
    s->bPageBorder = def->bPageBorder;
  }
  SelectNupControls(dialog, s);
  SelectItemByValue(Item(dialog, kBorderKind), s->bPageBorder);
  Check(dialog, kBorder, s->bNupBorder_ui != 0);
  Check(dialog, kPaste, s->nPosterMarginLine != 0);
  // Control id 0 stands for no single control; the result is dropped because there is no one
  // choice to take back. Visibility then refills the N-up and order combos with whatever the
  // constraints left in the settings.
  DoConstraints(0, dialog, d.tooltip, 0, -1);
  DispHint(dialog, d.ctx, kNupTemplate, TRUE);
  Visibility(dialog, s);
  Redraw(dialog);
}

// An N-up item: the N-up strip's picture by value and orientation.
int NupImage(const OEMDEV* s, INT32 value) {
  const int o = GetSheetOrientation(g_pModelTable, s->nOrientation, s) == 1 ? 0 : 1;
  // Pictures come in pairs, portrait first: value 2 is picture 4 upright and 5 in landscape.
  if (value >= 0 && value <= 5) return o + 2 * value;
  if (IsPoster(value)) {
    const int p = o + (g_pModelTable && g_pModelTable->bPoster ? 6 : 0);
    // The posters' pairs follow at 16, or at 22 with bPoster set. Value 8 in landscape with
    // bPoster gives 1 + 6 + 16 + 2 = 25.
    return p + 16 + 2 * (value - 7);
  }
  return 0;
}
// The picture depends on the layout class as well as the value, so the same settings must be used
// here as in FillOrder. A value outside its class gets picture 0.
int OrderImage(const OEMDEV* s, INT32 value) {
  const int cls = GetNupLayoutClass(s);
  if (cls == 0) return value == 0 ? 1 : value == 1 ? 3 : 0;
  if (cls == 1) return value == 3 ? 2 : 0;
  if (cls == 2 && value >= 4 && value <= 7) {
    const bool portrait = GetSheetOrientation(g_pModelTable, s->nOrientation, s) == 1;
    // An nNup of 3 swaps the two picture rows: value 5 in portrait is picture 8, but with nNup 3
    // it is 9.
    const bool first = (portrait && s->nNup != 3) || (!portrait && s->nNup == 3);
    constexpr int kFirst[] = {4, 8, 6, 10}, kSecond[] = {5, 9, 7, 11};
    return first ? kFirst[value - 4] : kSecond[value - 4];
  }
  return 0;
}
int BorderImage(const OEMDEV* s, INT32 value) {
  bool portrait = GetSheetOrientation(g_pModelTable, s->nOrientation, s) == 1;
  const bool booklet = s->nDuplex == 3 || s->nDuplex == 4;
  // The two conditions are joined by "or", so the orientation turns once even when both hold. A
  // portrait sheet with bNup on and nNup 1 uses the landscape pictures: 1 for value 1 and 3 for
  // any other.
  if ((booklet && g_pModelTable && g_pModelTable->bBookletByDriver) || (s->bNup && (s->nNup == 1 || s->nNup == 3)))
    portrait = !portrait;
  return (portrait ? 0 : 1) + 2 * (value != 1 ? 1 : 0);
}

BOOL DrawComboItem(const DRAWITEMSTRUCT* item, const OEMDEV* s) {
  // Windows sends item -1 for a combo without a selection; there is no record to read, only a
  // focus frame to draw.
  if (item->itemID == UINT(-1)) {
    DrawItemFocusRect(item);
    return TRUE;
  }
  const auto* o = reinterpret_cast<const FeatureOptionHead*>(item->itemData);
  if (item->itemAction == ODA_DRAWENTIRE || item->itemAction == ODA_SELECT) {
    FillItemBackground(item);
    WCHAR name[49] = {};
    const auto* named = reinterpret_cast<const FeatureOption*>(o);
    for (int i = 0; o && i < 48 && named->szName[i]; ++i) name[i] = named->szName[i];
    const INT32 v = o ? o->nValue : -1;
    switch (item->CtlID) {
      case kNup: DrawBitmapTextItem32(item, 6050, 6051, NupImage(s, v), name); break;
      case kOrder:
        // A negative layout class has no order pictures, so the item is left with its background
        // only.
        if (GetNupLayoutClass(s) >= 0) DrawBitmapTextItem32(item, 5191, 5190, OrderImage(s, v), name);
        break;
      case kBorderKind: DrawBitmapTextItem32(item, 1008, 1007, BorderImage(s, v), name); break;
      default: DrawBitmapTextItem32(item, 6050, 6051, 0, name); break;
    }
  }
  // Filling the background wipes an earlier focus frame, so a redrawn item that still has the
  // focus gets it again.
  if (item->itemAction == ODA_FOCUS || ((item->itemState & ODS_FOCUS) && GetFocus() == item->hwndItem))
    DrawItemFocusRect(item);
  return TRUE;
}

// The preview draws with the paper view whatever view the page shows.
void DrawCombinationPreview(HWND dialog, const CombinationDialog& d, const DRAWITEMSTRUCT* item) {
  const INT32 view = page::ReadUiInt(d.ctx, page::kUiPrinterViewShown);
  page::WriteUiInt(d.ctx, page::kUiPrinterViewShown, 0);
  DrawPreview(d.templateId == kNupTemplate ? 116 : 101, dialog, item->hDC, &item->rcItem, d.ctx, 0);
  // The view is shared with the page through its context. An early return added above would leave
  // the page in the paper view.
  page::WriteUiInt(d.ctx, page::kUiPrinterViewShown, view);
}

// --- Booklet style ---

void FillBinding(HWND dialog, const OEMDEV* s) {
  // The binding choices differ by orientation, so the table is picked from nOrientation, where 1
  // takes the portrait one.
  HWND combo = Item(dialog, kBinding);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const FeatureOption* o = StaticList(s->nOrientation == 1 ? "BookletBinding_Port" : "BookletBinding_Land");
       o && o->szKey[0]; ++o)
    AddRecord(combo, o);
}

void InitBooklet(HWND dialog, CombinationDialog& d, OEMDEV* s) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(d.ctx));
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_SetBookletStyle")) ReplaceDlgDispString(dialog, table);
  FillBinding(dialog, s);
  // Has to precede the selection below, so that the combo shows the normalized order.
  NormalizeBookletOrder(s);
  SelectItemByValue(Item(dialog, kBinding), s->nBookletOrder);
  Check(dialog, kBookletBorder, s->bBookletBorder != 0);
  dialog_frame::Snapshot(d.ctx);
  dialog_frame::DisablePermissionList(dialog, d.ctx, kBookletLocked);
}

void OnBookletChoice(HWND dialog, const CombinationDialog& d, OEMDEV* s, int id) {
  if (id == kBinding) {
    const FeatureOptionHead* o = Chosen(dialog, kBinding);
    if (!o) return;
    const BYTE old = s->nBookletOrder;
    s->nBookletOrder = BYTE(o->nValue);
    // The order is normalized before DoConstraints judges it, and again below if it still differs
    // from the old one; after a refusal it does not.
    NormalizeBookletOrder(s);
    if (Refused(DoConstraints(0, dialog, d.tooltip, kBinding, -1))) {
      s->nBookletOrder = old;
      SelectItemByValue(Item(dialog, kBinding), old);
    }
    DispHint(dialog, d.ctx, kBookletTemplate, TRUE);
    if (s->nBookletOrder != old) NormalizeBookletOrder(s);
  } else {
    const BYTE old = s->bBookletBorder;
    s->bBookletBorder = Checked(dialog, kBookletBorder) ? 1 : 0;
    if (Refused(DoConstraints(0, dialog, d.tooltip, kBookletBorder, -1))) {
      s->bBookletBorder = old;
      Check(dialog, kBookletBorder, old != 0);
    }
    DispHint(dialog, d.ctx, kBookletTemplate, TRUE);
  }
  Redraw(dialog);
}

void OnBookletOk(HWND dialog, OEMDEV* s) {
  const FeatureOptionHead* o = Chosen(dialog, kBinding);
  // Without a chosen binding nothing is written and the dialog stays open.
  if (!o) return;
  s->nBookletOrder = BYTE(o->nValue);
  s->bBookletBorder = Checked(dialog, kBookletBorder) ? 1 : 0;
  EndDialog(dialog, IDOK);
}

void OnBookletDefault(HWND dialog, const CombinationDialog& d, OEMDEV* s) {
  SetFocus(Item(dialog, kDefault));
  if (const OEMDEV* def = GetSheetDefaultDocSettings(d.ctx)) {
    const BYTE old = s->nBookletOrder;
    s->nBookletOrder = def->nBookletOrder;
    if (s->nBookletOrder != old) NormalizeBookletOrder(s);
    s->bBookletBorder = def->bBookletBorder;
  }
  SelectItemByValue(Item(dialog, kBinding), s->nBookletOrder);
  Check(dialog, kBookletBorder, s->bBookletBorder != 0);
  DoConstraints(0, dialog, d.tooltip, 0, -1);
  Redraw(dialog);
}

INT_PTR CombinationDlgProc(INT32 templateId, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The device library sees every message first. One that it takes, WM_INITDIALOG included, never
  // reaches the code below.
  if (dialog_frame::OfferToDevice(templateId, dialog, message, wParam, lParam, &hooked)) return hooked;
  const bool nupDialog = templateId == kNupTemplate;
  if (nupDialog) ComboTipDlgHook(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) {
    CombinationDialog& d = Dialogs()[dialog];
    d.templateId = templateId;
    d.ctx = reinterpret_cast<const void*>(lParam);
    // Without settings the dialog still opens, but its controls stay unfilled, and the test for s
    // below turns away later messages.
    if (OEMDEV* s = GetSheetDocSettings(d.ctx)) {
      if (nupDialog) InitNup(dialog, d, s);
      else InitBooklet(dialog, d, s);
    }
    return TRUE;
  }
  // Windows asks for the height of owner-drawn combos while it creates them, before WM_INITDIALOG.
  // There is no map entry yet, so this must stay ahead of the lookup.
  if (message == WM_MEASUREITEM) {
    auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    if (!m || m->CtlType != ODT_COMBOBOX) return FALSE;
    m->itemHeight = 32;
    return TRUE;
  }
  // Uses find rather than the index operator, because messages also arrive before WM_INITDIALOG
  // and must not create entries.
  auto it = Dialogs().find(dialog);
  OEMDEV* s = it == Dialogs().end() ? nullptr : GetSheetDocSettings(it->second.ctx);
  if (!s) return FALSE;
  const CombinationDialog& d = it->second;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case kNup:
          // CBN_SELENDOK reports a user's accepted choice. Selecting an item with CB_SETCURSEL
          // does not send it, so refilling a combo does not start the handler again.
          if (nupDialog && code == CBN_SELENDOK) OnNupChosen(dialog, d, s);
          return TRUE;
        case kOrder:
        case kBorderKind:
          if (nupDialog && code == CBN_SELENDOK) OnNupChoice(dialog, d, s, id);
          return TRUE;
        case kBorder:
        case kPaste:
          if (nupDialog && code == BN_CLICKED) OnNupChoice(dialog, d, s, id);
          return TRUE;
        case kBinding:
          if (!nupDialog && code == CBN_SELENDOK) OnBookletChoice(dialog, d, s, id);
          return TRUE;
        case kBookletBorder:
          if (!nupDialog && code == BN_CLICKED) OnBookletChoice(dialog, d, s, id);
          return TRUE;
        case IDOK:
          if (nupDialog) OnNupOk(dialog, s);
          else OnBookletOk(dialog, s);
          SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
          return TRUE;
        case IDCANCEL:
          // The handlers have changed the live settings all along, so Cancel must put the snapshot
          // back before the dialog ends. EndDialog only marks the dialog for closing; d stays
          // valid until WM_DESTROY.
          dialog_frame::RestoreSnapshot(d.ctx);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kDefault:
          if (nupDialog) OnNupDefault(dialog, d, s);
          else OnBookletDefault(dialog, d, s);
          return TRUE;
        case kHelp:
          if (nupDialog)
            dialog_frame::Help(dialog, d.ctx, 2200, u"Combination Details Dialog", kNupClip, int(std::size(kNupClip)));
          else
            dialog_frame::Help(dialog, d.ctx, 2800, u"Combination Details Dialog", kBookletClip,
                               int(std::size(kBookletClip)));
          return TRUE;
        default: return FALSE;
      }
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      switch (item->CtlID) {
        case kPreview: DrawCombinationPreview(dialog, d, item); return TRUE;
        case kNupStop:
        case kOrderStop:
          if (!nupDialog) return FALSE;
          ReqDrawStopInfoIcon(dialog, INT32(item->CtlID), item, StopIconTable);
          return TRUE;
        case kNup: case kOrder: case kBorderKind: case kBinding: return DrawComboItem(item, s);
        default: return FALSE;
      }
    }
    case WM_HELP:
    case WM_CONTEXTMENU:
      dialog_frame::HelpMessage(message, wParam, lParam, nupDialog ? kNupHelp : kBookletHelp);
      return TRUE;
    case WM_DESTROY:
      dialog_frame::Finish(dialog, d.tooltip);
      // Has to come last, since d refers to the entry being erased and Finish still needs its
      // tooltip.
      Dialogs().erase(it);
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

// The caller passes the sheet context as the dialog's init parameter; WM_INITDIALOG stores it and
// later messages find the settings through it.
INT_PTR NupStyleDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return CombinationDlgProc(kNupTemplate, dialog, message, wParam, lParam);
}

INT_PTR BookletStyleDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return CombinationDlgProc(kBookletTemplate, dialog, message, wParam, lParam);
}
