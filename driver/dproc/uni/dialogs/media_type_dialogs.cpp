// The media loaded in the trays: the per-tray dialog (template 130) lists the
// model's trays and edits the media type, weight, colour and hole kind of
// the selected one, and can take what the device reported; the auto-tray
// dialog (template 164) edits the media that automatic tray selection looks
// for. Both show the device's tray media list. While one is open the
// constraint rules address the media of the tray it edits.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "byte_fields.h"
#include "constraints/constraints.h"
#include "constraints/cst_binding.h"
#include "constraints/hints.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "dialogs/media_type_dialogs.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "pages/page_shape.h"
#include "pages/tray_media_list.h"
#include "plat/commctrl.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "settings/sheet_geometry.h"

namespace {

using namespace dialog_parts;

constexpr INT32 kTrayTemplate = 130, kAutoTemplate = 164;
constexpr int kSettingsGroup = 1846, kTrays = 1848, kCopy = 1899, kDeviceGroup = 1845, kDeviceList = 1844,
              kDefault = 1032, kHelp = 9;

// The four media choices: label, combo, the column key of the tray list.
struct MediaPair {
  int label, combo;
  const char* column;
};
// The index in this table is the pair number used throughout: 0 type, 1 weight, 2 colour, 3 holes.
// MediaValue, SetMediaValue, MediaList and ItemValue switch on it, so a reordering here must be
// made in all of them and in the column order of FillTrayList.
constexpr MediaPair kPairs[] = {{1005, 1003, "MediaTypeList_Type"},
                                {1084, 1086, "MediaTypeList_Weight"},
                                {1089, 1091, "MediaTypeList_Color"},
                                {1097, 1094, "MediaTypeList_Hole"}};
// Passed on without a length, so the closing 0 has to stay last. The tray list itself is not among
// these controls.
constexpr int kTrayLocked[] = {kSettingsGroup, 1005, 1003, 1084, 1086, 1089, 1091, 1097, 1094, kCopy, kDeviceGroup, 0};
constexpr int kAutoLocked[] = {1005, 1003, 1084, 1086, 1089, 1091, 1097, 1094, kDefault, 0};
// Pairs of control id and help topic in the form WinHelp takes; -1 marks a control without help,
// and 0, 0 ends the table.
constexpr int kTrayHelp[] = {kDeviceGroup, 1510, kDeviceList, 1510, kSettingsGroup, 1520, kTrays, 1520, 1005, 1530,
                             1003, 1530, 1084, 1570, 1086, 1570, 1089, 1535, 1091, 1535, 1097, 1540, 1094, 1540,
                             kCopy, 1550, 1069, -1, kDefault, 9510, 0, 0};
constexpr int kAutoHelp[] = {kDeviceGroup, 1600, kDeviceList, 1600, 1005, 1610, 1003, 1610, 1084, 1620, 1086, 1620,
                             1089, 1630, 1091, 1630, 1097, 1640, 1094, 1640, 1069, -1, kDefault, 9510, 0, 0};

// What one open dialog remembers between messages. It is made at WM_INITDIALOG and erased at
// WM_DESTROY. The media values themselves are not held here: they are edited directly in the
// document settings.
struct MediaDialog {
  INT32 templateId = 0;
  const void* ctx = nullptr;
  // Entry i belongs to row i of the tray list and to PTInfoEach[i], so the order must not change
  // while the dialog is open. The pointers lead into the model's tray list and are not owned.
  std::vector<const FeatureOptionHead*> sources;  // the trays, the automatic source left out
  // Stays -1 in the auto-tray dialog and when no tray could be chosen; Record then yields the
  // automatic record or null.
  int current = -1;                               // the selected row of the tray list
  // Set by a conflict in OnTrayPicked and read by Visibility, which disables the media choices
  // while it holds.
  bool trayRefused = false;                       // the rules forbid the selected tray
  // Selecting a row from code sends the same LVN_ITEMCHANGED as a click does; OnTrayPicked ignores
  // it while this is set.
  bool reverting = false;                         // the dialog itself selects a row again
  // The document's own values, put back at WM_DESTROY because the tray dialog borrows both fields
  // for the rules.
  INT16 startSource = 0, startMediaType = 0;
  // Result of FillTrayMediaList, needed again each time a row of the device list is drawn.
  int deviceColumns = 0;
};
// Keyed by window handle. A std::map keeps references to its elements valid when others are added,
// so a handler may hold its MediaDialog& across nested messages, until the erase at WM_DESTROY.
std::map<HWND, MediaDialog>& Dialogs() {
  static std::map<HWND, MediaDialog> dialogs;
  return dialogs;
}

const ModelTable* Model() { return g_pModelTable; }
// Both results undo a media choice; OnTrayPicked tells them apart instead.
bool Refused(int r) { return r == kCstRefused || r == kCstConflict; }
HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

// The four media fields of a tray record, read and written one by one.
INT32 MediaValue(const OemDev_PTInfoAuto& r, int pair) {
  switch (pair) {
    case 0: return r.nPaperType2;
    case 1: return r.nPaperWeight;
    case 2: return r.nPaperColor;
    default: return r.nPaperPrePunched;
  }
}
void SetMediaValue(OemDev_PTInfoAuto& r, int pair, INT32 v) {
  switch (pair) {
    case 0: r.nPaperType2 = INT16(v); break;
    case 1: r.nPaperWeight = INT16(v); break;
    case 2: r.nPaperColor = INT16(v); break;
    // The hole kind is a single byte, so -1 written here would read back as 255.
    default: r.nPaperPrePunched = BYTE(v); break;
  }
}
const void* MediaList(int pair) {
  const ModelTable* mt = Model();
  if (!mt) return nullptr;
  switch (pair) {
    case 0: return mt->pMediaTypeList;
    case 1: return mt->pMediaWeightList;
    case 2: return mt->pMediaColorList;
    default: return mt->pMediaPrePunchedList;
  }
}
// A combo item's value as the record keeps it: 16 bits, 8 for holes.
INT32 ItemValue(const FeatureOptionHead* o, int pair) {
  // Narrowing an item just as SetMediaValue narrows the record lets the two be compared directly:
  // low 16 bits of 0xFFFF give -1 for a type, while a low byte of 0xFF gives 255 for holes.
  return pair == 3 ? INT32(BYTE(o->nValue)) : INT32(INT16(o->nValue));
}

OemDev_PTInfoAuto* Record(const MediaDialog& d, OEMDEV* s) {
  if (d.templateId == kAutoTemplate) return &s->PTInfoAuto;
  // PTInfoEach is indexed by tray row and 10 is the bound used for it across this code. Callers
  // must expect null when no tray is selected.
  if (d.current < 0 || d.current >= 10) return nullptr;
  return &s->PTInfoEach[d.current];
}

// The display name of a record of the paper source list (at most 32 units).
std::u16string SourceName(const FeatureOptionHead* o) {
  // Valid just for entries of the model's tray list, where the option head is the start of a
  // larger InTrayOption. The limit of 32 matters because a name filling the field may have no
  // terminator.
  const auto* named = reinterpret_cast<const InTrayOption*>(o);
  std::u16string n;
  for (int i = 0; i < 32 && named->szName[i]; ++i) n += named->szName[i];
  return n;
}
// The display text of the combo item of that value, empty when none.
std::u16string ItemText(HWND dialog, int pair, INT32 value) {
  // The text comes out of the combo box, so FillCombos must have run before a tray row is written.
  HWND combo = Item(dialog, kPairs[pair].combo);
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    const auto* o = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0));
    // CB_GETLBTEXT takes no buffer size, so the length is checked first: 63 units and the
    // terminator just fit, and an item with 64 or more is passed over.
    if (!o || ItemValue(o, pair) != value || SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(i), 0) >= 64) continue;
    WCHAR text[64] = {};
    SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
    return text;
  }
  return {};
}

// Setting the selection by message sends no CBN_SELENDOK, so this does not lead back into
// OnMediaChosen.
void SelectValue(HWND dialog, int pair, const OemDev_PTInfoAuto* r) {
  HWND combo = Item(dialog, kPairs[pair].combo);
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  LRESULT at = -1;
  for (LRESULT i = 0; r && i < n && at < 0; ++i) {
    const auto* o = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0));
    if (o && ItemValue(o, pair) == MediaValue(*r, pair)) at = i;
  }
  // With a null record or a value the list lacks, at is still -1, which clears the combo box
  // instead of leaving the previous tray's choice visible.
  SendMessageW(combo, CB_SETCURSEL, WPARAM(at), 0);
}
void SelectValues(HWND dialog, const OemDev_PTInfoAuto* r) {
  for (int p = 0; p < 4; ++p) SelectValue(dialog, p, r);
}

// The per-tray list: the cells of row i (type, weight, colour, hole of the
// shown columns, in that order).
void UpdateRow(HWND dialog, const MediaDialog& d, OEMDEV* s, int row) {
  // Also covers row -1, which OnDefault and OnMediaChosen could otherwise pass on from a dialog
  // without a selected tray.
  if (row < 0 || row >= int(d.sources.size())) return;
  HWND list = Item(dialog, kTrays);
  const OemDev_PTInfoAuto* r = &s->PTInfoEach[row];
  const std::u16string name = SourceName(d.sources[size_t(row)]);
  LVITEMW item{};
  item.iSubItem = 0;
  item.pszText = const_cast<LPWSTR>(name.c_str());
  SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
  int column = 1;
  for (int p = 0; p < 4; ++p) {
    // Hidden columns take no number, matching how FillTrayList inserted them. With the weight
    // hidden, type is sub-item 1, colour 2 and hole 3.
    if (!IsTrayMediaColumnShown(kPairs[p].column)) continue;
    const std::u16string text = ItemText(dialog, p, MediaValue(*r, p));
    LVITEMW cell{};
    cell.iSubItem = column++;
    cell.pszText = const_cast<LPWSTR>(text.c_str());
    SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&cell));
  }
}

// Inserts the columns first and then one row per source, leaving the cells to UpdateRow. Needs
// d.sources and the combo boxes filled beforehand.
void FillTrayList(HWND dialog, MediaDialog& d, OEMDEV* s) {
  HWND list = Item(dialog, kTrays);
  RECT rc{};
  GetClientRect(list, &rc);
  const int width = rc.right - rc.left;
  constexpr const char* kColumns[] = {"MediaTypeList_Tray", "MediaTypeList_Size", "MediaTypeList_Orient",
                                      "MediaTypeList_Type", "MediaTypeList_Weight", "MediaTypeList_Color",
                                      "MediaTypeList_Hole"};
  // Shares of the list's client width, in the order of kColumns. At 400 pixels the tray column
  // gets 80 + 20 = 100, type 100, weight 80, colour 60 and hole 40, which is 380 in total. Size
  // and orientation are 0 because IsTrayMediaColumnShown hides them for every model.
  constexpr int kPercent[] = {20, 0, 0, 25, 20, 15, 10};
  int index = 0;
  for (int c = 0; c < 7; ++c) {
    // The tray column is inserted whatever the model says, since it carries the row's item text.
    if (c > 0 && !IsTrayMediaColumnShown(kColumns[c])) continue;
    const WCHAR* heading = GetDispLabel("Dlg_PaperSourceTraySetting", kColumns[c]);
    WCHAR text[49] = {};
    // At most 48 units go into the zeroed buffer of 49, so a longer heading is cut and still
    // terminated; a missing one leaves the column title empty.
    for (int i = 0; heading && i < 48 && heading[i]; ++i) text[i] = heading[i];
    LVCOLUMNW col{};
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.fmt = LVCFMT_LEFT;
    col.cx = width * kPercent[c] / 100 + (c == 0 ? 20 : 0);
    col.pszText = text;
    col.iSubItem = index;
    SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(index), reinterpret_cast<LPARAM>(&col));
    ++index;
  }
  for (size_t i = 0; i < d.sources.size(); ++i) {
    const std::u16string name = SourceName(d.sources[i]);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = int(i);
    item.pszText = const_cast<LPWSTR>(name.c_str());
    item.lParam = LPARAM(i);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    UpdateRow(dialog, d, s, int(i));
  }
}

// The list view reports the change before LVM_SETITEMSTATE returns, which is why callers raise
// d.reverting around this call.
void SelectRow(HWND dialog, int row) {
  HWND list = Item(dialog, kTrays);
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&state));
  SendMessageW(list, LVM_ENSUREVISIBLE, WPARAM(row), FALSE);
}

// What the constraint pass reads of the tray being edited.
void TellRules(const MediaDialog& d, const OEMDEV* s) {
  // Has to run after a change of the current tray or its type and before DoConstraints, as the
  // rules read these globals and not the dialog. Without a tray, the source becomes 0 and the
  // media type that of the document.
  const auto* r = d.current >= 0 && d.current < 10 ? &s->PTInfoEach[d.current] : nullptr;
  g_MediaTypeDlgState.nTraySource = d.current >= 0 && d.current < int(d.sources.size()) ? d.sources[size_t(d.current)]->nValue : 0;
  g_MediaTypeDlgState.nMediaType = r ? r->nPaperType2 : s->nMediaType;
}

void Visibility(HWND dialog, const MediaDialog& d) {
  for (const MediaPair& p : kPairs) {
    const bool shown = IsTrayMediaColumnShown(p.column) != 0;
    for (int id : {p.label, p.combo}) {
      // ShowEnable turns a shown control on again, so the order counts: first the model's columns,
      // then the refused tray, and the permission locks last. Running the locks earlier would let
      // this loop undo them.
      ShowEnable(dialog, id, shown);
      if (shown && d.trayRefused) EnableWindow(Item(dialog, id), FALSE);
    }
  }
  dialog_frame::DisablePermissionList(dialog, d.ctx, d.templateId == kAutoTemplate ? kAutoLocked : kTrayLocked);
}

// The device's reported trays: from the sheet's tray media state when it
// holds device data, into the device option area, then the list.
void ShowDeviceList(HWND dialog, MediaDialog& d) {
  const BYTE* state = GetSheetTrayMediaState(d.ctx);
  DevOptionArea* area = GetSheetDevOptions(d.ctx);
  // When there is no device data, the option area keeps what it held, and the list below is filled
  // from that.
  if (state && area && LoadField<INT32>(state, 0) != 0) std::memcpy(area->Trays, state + 264, sizeof area->Trays);
  InitTrayMediaListColumns(dialog, kDeviceList, 1);
  d.deviceColumns = FillTrayMediaList(dialog, d.ctx, kDeviceList);
}

// Without the device part the dialog is shorter by the distance between the
// tops of the settings part and the device part.
void DropDevicePart(HWND dialog) {
  // Both tops are screen coordinates, so just their difference is meaningful: settings at 500 and
  // device at 300 move the controls up by 200 and shorten the dialog by as much.
  RECT settings{}, device{};
  GetWindowRect(Item(dialog, kSettingsGroup), &settings);
  GetWindowRect(Item(dialog, kDeviceGroup), &device);
  for (int id : {kDeviceGroup, kDeviceList, kCopy}) ShowEnable(dialog, id, false);
  MoveUpAndShorten(dialog,
                   {kSettingsGroup, kTrays, 1005, 1003, 1089, 1091, 1084, 1086, 1097, 1094, IDOK, IDCANCEL, kHelp},
                   settings.top - device.top);
}

void FillCombos(HWND dialog) {
  for (int p = 0; p < 4; ++p) {
    HWND combo = Item(dialog, kPairs[p].combo);
    // Emptied even when the model has no list for this choice, so no earlier items remain.
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    if (const void* list = MediaList(p)) FillOptionCombo(combo, list);
  }
}

bool IsAuto(const FeatureOptionHead* o) { return o->nValue == kAutoTraySource; }

// Prepares the per-tray dialog in a fixed order: snapshot, texts, combo boxes, tray rows, first
// tray, rules, selection, device part. Visibility comes last because it depends on the outcome of
// the rules.
void InitTrayDialog(HWND dialog, MediaDialog& d, OEMDEV* s) {
  // Taken before anything below changes the document, since this is the state Cancel returns to.
  dialog_frame::Snapshot(d.ctx);
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_MediaType")) ReplaceDlgDispString(dialog, table);
  // Tells the two dialogs apart for code outside them: 2 per-tray, 1 auto-tray, 0 again at
  // WM_DESTROY. It is set before the first DoConstraints.
  g_MediaDialogMode = 2;
  FillCombos(dialog);
  const ModelTable* mt = Model();
  // Stops at 10 trays, the number of records that Record can address; 4096 bounds the walk should
  // the list never end.
  for (int i = 0; mt && mt->pInTrayList && i < 4096 && d.sources.size() < 10; ++i) {
    const FeatureOptionHead* o = OptionListAt(mt->pInTrayList, i);
    if (!o) break;
    // Skipping the automatic source closes the gap: a list of automatic, A, B gives A row 0 and B
    // row 1, with PTInfoEach[0] and [1].
    if (!IsAuto(o)) d.sources.push_back(o);
  }
  FillTrayList(dialog, d, s);
  // The tray of the paper source, or the first later one the rules allow.
  d.startSource = s->nDefaultSource;
  d.startMediaType = s->nMediaType;
  int chosen = -1;
  bool reached = false;
  for (size_t i = 0; i < d.sources.size() && chosen < 0; ++i) {
    // From the document's source onwards, the first available tray wins. If that source is row 1
    // and unavailable while row 2 is available, chosen becomes 2.
    if (d.sources[i]->nValue == s->nDefaultSource) reached = true;
    if (reached && !d.sources[i]->bUnavailable) chosen = int(i);
  }
  // Reached is false when the document's source is not a listed tray, for example the automatic
  // one; the search then starts at the top.
  if (!reached)
    for (size_t i = 0; i < d.sources.size() && chosen < 0; ++i)
      if (!d.sources[i]->bUnavailable) chosen = int(i);
  // From here the document's paper source stands for the tray being edited, so that the rules
  // judge that tray. WM_DESTROY puts the original back.
  s->nDefaultSource = chosen >= 0 ? INT16(d.sources[size_t(chosen)]->nValue) : 0;
  d.current = chosen;
  TellRules(d, s);
  DoConstraints(0, dialog, nullptr, 0, -1);
  DispHint(dialog, d.ctx, kTrayTemplate, TRUE);
  if (chosen >= 0) {
    d.reverting = true;
    SelectRow(dialog, chosen);
    d.reverting = false;
  }
  // Done after the rules have run, so the combo boxes show the record as they left it; without a
  // tray they are cleared.
  SelectValues(dialog, Record(d, s));
  ShowDeviceList(dialog, d);
  if (!mt || !mt->bMediaTypeDlgDevStatus) DropDevicePart(dialog);
  Visibility(dialog, d);
}

// There is no tray list here: d.current stays -1 and Record always gives PTInfoAuto, so the
// document's paper source and media type are not borrowed as in the tray dialog.
void InitAutoDialog(HWND dialog, MediaDialog& d, OEMDEV* s) {
  dialog_frame::Snapshot(d.ctx);
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_MediaTypeAuto")) ReplaceDlgDispString(dialog, table);
  g_MediaDialogMode = 1;
  DoConstraints(0, dialog, nullptr, 0, -1);
  DispHint(dialog, d.ctx, kAutoTemplate, TRUE);
  FillCombos(dialog);
  SelectValues(dialog, &s->PTInfoAuto);
  ShowDeviceList(dialog, d);
  Visibility(dialog, d);
}

// A tray picked in the list.
void OnTrayPicked(HWND dialog, MediaDialog& d, OEMDEV* s, int row) {
  // Returning for the row already current keeps a repeated notification from running the rules
  // again.
  if (d.reverting || row == d.current || row < 0 || row >= int(d.sources.size())) return;
  const int previous = d.current;
  d.trayRefused = false;
  d.current = row;
  UpdateRow(dialog, d, s, row);
  const INT16 oldSource = s->nDefaultSource;
  // The new tray is put in place before the rules are asked; oldSource is kept so that a refusal
  // can be undone.
  s->nDefaultSource = INT16(d.sources[size_t(row)]->nValue);
  TellRules(d, s);
  const int r = DoConstraints(0, dialog, nullptr, 1006, -1);
  // Going back needs an earlier tray. When none was selected, the new row stays even after a
  // refusal.
  if (r == kCstRefused && previous >= 0) {
    // The user kept the rules' way: back to the tray before.
    d.current = previous;
    s->nDefaultSource = oldSource;
    TellRules(d, s);
    d.reverting = true;
    SelectRow(dialog, previous);
    d.reverting = false;
  } else if (r == kCstConflict) {
    // The tray stays selected here, but Visibility below disables its media choices until another
    // tray is picked.
    d.trayRefused = true;
  }
  Visibility(dialog, d);
  SelectValues(dialog, Record(d, s));
}

// Writes the choice first, lets the rules judge it, and takes it back if they refuse. The hint and
// the tray row are refreshed afterwards, so they show the value that finally holds.
void OnMediaChosen(HWND dialog, MediaDialog& d, OEMDEV* s, int pair) {
  OemDev_PTInfoAuto* r = Record(d, s);
  const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(dialog, kPairs[pair].combo)));
  // No record means no tray is selected; no item means the combo box has no selection.
  if (!r || !o) return;
  const INT32 old = MediaValue(*r, pair);
  const INT16 oldType = s->nMediaType;
  SetMediaValue(*r, pair, ItemValue(o, pair));
  // The document's media type follows the edited tray's type while the tray dialog is open; the
  // auto-tray dialog leaves it alone.
  if (pair == 0 && d.templateId == kTrayTemplate) s->nMediaType = INT16(ItemValue(o, pair));
  TellRules(d, s);
  if (Refused(DoConstraints(0, dialog, nullptr, WORD(kPairs[pair].combo), -1))) {
    SetMediaValue(*r, pair, old);
    if (pair == 0 && d.templateId == kTrayTemplate) s->nMediaType = oldType;
    // The rules' globals must go back together with the record, or the next pass would judge the
    // refused type.
    TellRules(d, s);
    SelectValue(dialog, pair, r);
  }
  DispHint(dialog, d.ctx, d.templateId, TRUE);
  if (d.templateId == kTrayTemplate) UpdateRow(dialog, d, s, d.current);
}

// The device's reported media into the trays' records, where the device
// knew them.
void OnCopyDeviceState(HWND dialog, MediaDialog& d, OEMDEV* s) {
  const DevOptionArea* area = GetSheetDevOptions(d.ctx);
  if (!area) return;
  for (size_t b = 0; b < d.sources.size(); ++b) {
    for (const TrayMediaRecord& t : area->Trays) {
      // Trays are matched by key, comparing up to 32 characters, and not by position, as the
      // device may report them in another order than the model lists them.
      if (strncmp(reinterpret_cast<const char*>(t.reserved_0), d.sources[b]->szKey, 32) != 0) continue;
      for (auto& each : s->PTInfoEach) {
        // The record is looked up by its own key too; a tray without a record of that key takes
        // nothing over.
        if (strncmp(each.szKey, d.sources[b]->szKey, 32) != 0) continue;
        OemDev_PTInfoAuto& r = each;
        const INT32 reported[4] = {t.nMediaType, t.nMediaWeight, t.nMediaColor, t.nHoles};
        for (int p = 0; p < 4; ++p) {
          // The hole kind is a byte and marks unknown with 255, the others with -1. A report of
          // type 3, weight -1, colour 2, holes 255 changes just type and colour, provided their
          // columns are shown.
          const bool unknown = p == 3 ? reported[p] == 255 : reported[p] == -1;
          if (IsTrayMediaColumnShown(kPairs[p].column) && !unknown) SetMediaValue(r, p, reported[p]);
        }
      }
    }
    UpdateRow(dialog, d, s, int(b));
  }
  SelectValues(dialog, Record(d, s));
  Visibility(dialog, d);
}

void OnDefault(HWND dialog, MediaDialog& d, OEMDEV* s) {
  const OEMDEV* def = GetSheetDefaultDocSettings(d.ctx);
  OemDev_PTInfoAuto* r = Record(d, s);
  if (!def || !r) return;
  // d.current is a valid index at this point, because Record has returned a record for it.
  const auto* from = d.templateId == kAutoTemplate ? &def->PTInfoAuto
                                                   : &def->PTInfoEach[d.current];
  for (int p = 0; p < 4; ++p) {
    // Equal values are skipped, so their combo boxes are not touched.
    if (MediaValue(*r, p) == MediaValue(*from, p)) continue;
    SetMediaValue(*r, p, MediaValue(*from, p));
    SelectValue(dialog, p, r);
  }
  if (d.templateId == kTrayTemplate) UpdateRow(dialog, d, s, d.current);
}

// Shared by both dialogs; templateId selects the differences. The device hook sees each message
// first and may answer it. State is created at WM_INITDIALOG, and apart from WM_MEASUREITEM the
// later messages need it.
INT_PTR MediaDlgProc(INT32 templateId, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(templateId, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) {
    MediaDialog& d = Dialogs()[dialog];
    d.templateId = templateId;
    d.ctx = reinterpret_cast<const void*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    if (OEMDEV* s = GetSheetDocSettings(d.ctx)) {
      if (templateId == kTrayTemplate) InitTrayDialog(dialog, d, s);
      else InitAutoDialog(dialog, d, s);
    }
    return TRUE;
  }
  // Windows asks for the height of owner-drawn combo boxes while the dialog is being created,
  // before WM_INITDIALOG. This must therefore come ahead of the state lookup, which would find
  // nothing yet.
  if (message == WM_MEASUREITEM) {
    auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    if (!m || m->CtlType != ODT_COMBOBOX) return FALSE;
    m->itemHeight = 16;
    return TRUE;
  }
  auto it = Dialogs().find(dialog);
  OEMDEV* s = it == Dialogs().end() ? nullptr : GetSheetDocSettings(it->second.ctx);
  // Messages that arrive before WM_INITDIALOG or without document settings get the default
  // handling.
  if (!s) return FALSE;
  MediaDialog& d = it->second;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      for (int p = 0; p < 4; ++p)
        if (id == kPairs[p].combo) {
          // Of the combo box notifications just the confirmed choice acts, so moving through the
          // open list does not run the rules; the rest are taken as handled.
          if (code == CBN_SELENDOK) OnMediaChosen(dialog, d, s, p);
          return TRUE;
        }
      switch (id) {
        case kCopy:
          if (templateId == kTrayTemplate) OnCopyDeviceState(dialog, d, s);
          return TRUE;
        case kDefault: OnDefault(dialog, d, s); return TRUE;
        case IDOK:
          d.trayRefused = false;
          // Nothing is left to store: the records were changed as the user chose.
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          // Brings back the settings from the snapshot. WM_DESTROY then writes startSource and
          // startMediaType, which were read before the dialog changed them, so the two agree.
          dialog_frame::RestoreSnapshot(d.ctx);
          d.trayRefused = false;
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, templateId == kTrayTemplate ? 1500 : 1560); return TRUE;
        default: return FALSE;
      }
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header || header->code != UINT(LVN_ITEMCHANGED)) return FALSE;
      const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
      // Acts when a row goes from unselected to selected. The notifications for the row losing the
      // selection and for mere focus changes pass without effect.
      if (header->idFrom == UINT_PTR(kTrays) && (change->uNewState & LVIS_SELECTED) &&
          !(change->uOldState & LVIS_SELECTED))
        OnTrayPicked(dialog, d, s, change->iItem);
      else if (header->idFrom == UINT_PTR(kDeviceList))
        Visibility(dialog, d);
      return FALSE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      if (item->CtlID == UINT(kDeviceList)) {
        DrawTrayMediaListItem(dialog, item, d.deviceColumns, kDeviceList);
        return TRUE;
      }
      for (const MediaPair& p : kPairs)
        if (item->CtlID == UINT(p.combo)) return DrawOptionItem(item);
      return FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU:
      dialog_frame::HelpMessage(message, wParam, lParam, templateId == kTrayTemplate ? kTrayHelp : kAutoHelp);
      return TRUE;
    case WM_DESTROY:
      // Runs for OK and Cancel alike, so the rules stop treating a media dialog as open however it
      // was closed.
      g_MediaDialogMode = 0;
      if (templateId == kTrayTemplate) {
        // The paper source and media type the document had stay.
        s->nDefaultSource = d.startSource;
        s->nMediaType = d.startMediaType;
      }
      // Ends the life of d, which refers into this entry, so nothing may use it afterwards.
      Dialogs().erase(it);
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

// Decides for both dialogs which columns and media choices exist. The model's feature flags are
// checked first, then the dialog type: 1 shows what is left, 2 drops the weight, 3 keeps tray and
// type, and other types show none. A type 2 model with colour but no hole support thus shows tray,
// type and colour.
BOOL IsTrayMediaColumnShown(LPCSTR column) {
  const ModelTable* mt = Model();
  if (!mt || !column) return FALSE;
  const std::string key = column;
  if (key == "MediaTypeList_Size" || key == "MediaTypeList_Orient") return FALSE;
  if (key == "MediaTypeList_Weight" && !mt->bMediaWeight) return FALSE;
  if (key == "MediaTypeList_Color" && !mt->bMediaColor) return FALSE;
  if (key == "MediaTypeList_Hole" && !mt->bMediaPrePunched) return FALSE;
  switch (mt->nMediaTypeDlgType) {
    case 1: return TRUE;
    case 2: return key != "MediaTypeList_Weight";
    case 3: return key == "MediaTypeList_Tray" || key == "MediaTypeList_Type";
    default: return FALSE;
  }
}

// A dialog procedure is not told its template, so each of these two entry points supplies its own.
INT_PTR MediaTypeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return MediaDlgProc(kTrayTemplate, dialog, message, wParam, lParam);
}

INT_PTR MediaTypeAutoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return MediaDlgProc(kAutoTemplate, dialog, message, wParam, lParam);
}
