// The ICC profile page (template 189) of the colour adjustment dialog: the
// RGB source and destination profiles of the chosen object, the simulation
// profile, its grey handling and paper-colour matching. A profile is a row
// of the model's lists or one of the user's own (the sheet's per-user
// lists); the settings keep its number and a copy of its record.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "dialogs/colour_adjust.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "model/disp_strings.h"
#include "model/option_texts.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "plat/commctrl.h"
#include "settings/colour_profile_lists.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"

namespace {

using namespace colour_adjust;

constexpr int kRgbLabel = 2267, kRgb = 2268, kDestLabel = 2269, kDest = 2270, kSimLabel = 2272, kSim = 2273,
              kPaperColour = 2274, kGrayLabel = 2275, kGray = 2276, kDefault = 1032;
constexpr int kStops[] = {2271, 2518, 2519, 2520, 2521};
// Every control here but kDefault is one that ApplyRules also closes when the settings are not per
// object; the stop icons of kStops are left out.
constexpr int kLocked[] = {2267, 2268, 2269, 2270, 2272, 2273, 2274, 2275, 2276, kDefault, 0};
constexpr size_t kRecordBytes = kColourProfileRecordBytes;

// These numbers index kCombos and the ModelCounts arrays. They are not ColourProfileKind values:
// there the simulation list comes before the destination list, so go from one to the other through
// ProfileCombo::list, never by a cast.
enum Kind { kRgbKind = 0, kDestKind = 1, kSimKind = 2 };
struct ProfileCombo {
  int combo;
  const ColorProfileOption* rows;
  ColourProfileKind list;
  INT32 base;  // value of the user's first entry
};
// The rows stand in the order of Kind. The user's entry i has the value base + i, so the third
// destination of the user is 128 + 2 = 130 and the first RGB source is 256.
const ProfileCombo kCombos[] = {{kRgb, g_ColAdjRGBProfList, ColourProfileKind::RgbSource, 256},
                                {kDest, g_ColAdjDestinationProfList, ColourProfileKind::Destination, 128},
                                {kSim, g_ColAdjSimulationProfList, ColourProfileKind::Simulation, 128}};

// How many model rows each combo lists; entries from there on are the
// user's.
std::map<HWND, std::array<int, 3>>& ModelCounts() {
  // Keyed by page window. Looking up an unknown page adds it with zero counts; WM_DESTROY takes
  // the entry out again.
  static std::map<HWND, std::array<int, 3>> counts;
  return counts;
}

// Null until WM_INITDIALOG has stored its lParam in DWLP_USER; everything that reads settings or
// user lists goes through here.
const void* Ctx(HWND page) { return reinterpret_cast<const void*>(GetWindowLongPtrW(page, DWLP_USER)); }
OEMDEV* Settings(HWND page) { return GetSheetDocSettings(Ctx(page)); }
// When this is false the page is for show only: the combos stand on their first entry, and neither
// a change nor a commit writes to the settings.
bool PerObject(const OEMDEV* s) { return s->ColorAdjustMFP.nMatchSettings == 1; }
int ObjectOf(const OEMDEV* s) {
  // Only 1 (image) and 2 (graphics) are told apart; any other match type works on the character
  // fields.
  const int t = s->ColorAdjustMFP.nMatchType;
  return t == 1 || t == 2 ? t : 0;
}

// The value field and the record of a kind for an object.
INT16* ValueField(OEMDEV* s, Kind k, int object) {
  // The simulation profile is one field shared by the three objects, so the object does not matter
  // here.
  if (k == kSimKind) return &s->nSimProfileMode;
  if (k == kRgbKind) return object == 1 ? &s->nImageRGBColor : object == 2 ? &s->nGraphicsRGBColor : &s->nCharRGBColor;
  return object == 1 ? &s->nImageDestColor : object == 2 ? &s->nGraphDestColor : &s->nCharDestColor;
}
BYTE* RecordField(OEMDEV* s, Kind k, int object) {
  // The choice must mirror ValueField: a value and its record are written as a pair and have to
  // belong to the same object.
  OemDev_SimProfile* r = k == kSimKind   ? &s->SimProfile
                         : k == kRgbKind ? (object == 1 ? &s->ImageRGBSc : object == 2 ? &s->GraphRGBSc : &s->CharRGBSc)
                                         : (object == 1 ? &s->ImageDestSc : object == 2 ? &s->GraphDestSc : &s->CharDestSc);
  return reinterpret_cast<BYTE*>(r);  // the record and its four bytes
}

// The sheet's list of a kind (plug-in sheets only) and its count.
const BYTE* UserList(const void* ctx, ColourProfileKind kind, UINT32* count) {
  *count = 0;
  const SheetKind k = GetSheetKind(ctx);
  // For other sheets the answer is null with a count of 0, so their combos hold model rows only.
  if (k != SheetKind::PsDocument && k != SheetKind::PsPrinter) return nullptr;
  const BYTE* ui = GetSheetUiState(ctx);
  if (!ui) return nullptr;
  const size_t at = sheet::kUiColourProfileLists + sheet::kUiColourProfileListStride * size_t(kind);
  const BYTE* list = nullptr;
  // The sheet state holds the pointer with the count directly behind it, both read as raw bytes.
  // The list stays the sheet's property: callers here read it and do not free it.
  std::memcpy(&list, ui + at, sizeof list);
  std::memcpy(count, ui + at + sizeof(void*), sizeof *count);
  if (!list) *count = 0;
  *count = std::min(*count, kColourProfileListCapacity);
  return list;
}

const ColorProfileOption* ModelRow(const ColorProfileOption* rows, INT32 value) {
  for (int i = 0; rows[i].szKey[0] && i < 32; ++i)
    if (!rows[i].bHidden && rows[i].nValue == value) return &rows[i];
  // Hidden rows do not match, so a hidden row's number ends here like an unknown one, and
  // StoreProfile then leaves the record empty.
  return nullptr;
}

// Stores a profile: the value, and the record of the user's entry it names,
// or a record holding only the model row's name.
void StoreProfile(HWND page, Kind k, int object, INT32 value) {
  OEMDEV* s = Settings(page);
  const ProfileCombo& c = kCombos[k];
  *ValueField(s, k, object) = INT16(value);
  BYTE* record = RecordField(s, k, object);
  UINT32 count = 0;
  const BYTE* list = UserList(Ctx(page), c.list, &count);
  // With base 128 the value 130 copies the record at index 2, provided the user has at least three
  // entries. With only two it is treated as a model value and looked up in the rows below.
  if (value >= c.base && UINT32(value - c.base) < count && list) {
    std::memcpy(record, list + size_t(value - c.base) * kRecordBytes, kRecordBytes);
    return;
  }
  // Clearing first removes the file name and location of a user's entry chosen before. The name
  // takes at most 40 units, bytes 0 to 79, so the unit behind it stays zero and ends the text.
  std::memset(record, 0, kRecordBytes);
  if (const ColorProfileOption* row = ModelRow(c.rows, value))
    for (int i = 0; i < 40 && row->szName[i]; ++i) std::memcpy(record + 2 * i, &row->szName[i], 2);
}

INT32 ItemValue(HWND page, int combo, LRESULT index) {
  const int kind = combo == kRgb ? 0 : combo == kDest ? 1 : 2;
  const LPARAM data = SendDlgItemMessageW(page, combo, CB_GETITEMDATA, WPARAM(index), 0);
  // Item data has two meanings: a pointer to the table row for model rows, the value itself for
  // the user's entries. Only the position tells them apart. With four model rows, index 3 is read
  // through the pointer and index 4 is the user's first entry. The grey combo must not come here,
  // as its items are all pointers.
  if (index < ModelCounts()[page][kind]) return reinterpret_cast<const ColorProfileOption*>(data)->nValue;
  return INT32(data);
}

void Fill(HWND page) {
  const bool fax = GetSheetKind(Ctx(page)) == SheetKind::Fax;
  for (int k = 0; k < 3; ++k) {
    const ProfileCombo& c = kCombos[k];
    HWND combo = GetDlgItem(page, c.combo);
    // The model rows go in before the user's entries; ItemValue and DrawItem depend on that order.
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    SendMessageW(combo, CB_SETITEMHEIGHT, 0, 16);
    int n = 0;
    for (int i = 0; c.rows[i].szKey[0] && i < 32; ++i) {
      if (c.rows[i].bHidden) continue;
      WCHAR name[49] = {};
      std::memcpy(name, c.rows[i].szName, sizeof c.rows[i].szName);
      const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
      // The item keeps a pointer into the model's table, not a copy, so the row must outlive the
      // combo's contents.
      SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(&c.rows[i]));
      ++n;
    }
    // Counts the rows really added, not the table's: five rows with one hidden give 4, the index
    // of the user's first entry.
    ModelCounts()[page][k] = n;
    if (fax) continue;
    UINT32 count = 0;
    const BYTE* list = UserList(Ctx(page), c.list, &count);
    for (UINT32 i = 0; list && i < count; ++i) {
      WCHAR text[kColourProfileTextUnits] = {};
      FormatColorProfileText(list + i * kRecordBytes, text);
      const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
      // A number, not a pointer, so nothing in the combo refers to the user's list after filling.
      SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), LPARAM(c.base + INT32(i)));
    }
  }
  HWND gray = GetDlgItem(page, kGray);
  FillOptionCombo(gray, g_ColAdjSimuCMYKGrayList);
  SendMessageW(gray, CB_SETITEMHEIGHT, 0, 16);
}

// Selects the entry of the value; with none, the first, whose value is
// stored when store is set. Answers the value shown.
INT32 Select(HWND page, int combo, INT32 value, bool store, bool* replaced) {
  HWND c = GetDlgItem(page, combo);
  const LRESULT n = SendMessageW(c, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i)
    if ((combo == kGray ? reinterpret_cast<const FeatureOptionHead*>(SendMessageW(c, CB_GETITEMDATA, WPARAM(i), 0))->nValue
                        : ItemValue(page, combo, i)) == value) {
      // A match leaves *replaced untouched, so callers set it to false beforehand.
      SendMessageW(c, CB_SETCURSEL, WPARAM(i), 0);
      return value;
    }
  SendMessageW(c, CB_SETCURSEL, 0, 0);
  *replaced = store && n > 0;
  // An empty combo answers the value it was asked for and reports no replacement, so the stored
  // setting survives.
  if (n <= 0) return value;
  return combo == kGray ? reinterpret_cast<const FeatureOptionHead*>(SendMessageW(c, CB_GETITEMDATA, 0, 0))->nValue
                        : ItemValue(page, combo, 0);
}

void ShowValues(HWND page) {
  OEMDEV* s = Settings(page);
  if (!s) return;
  const bool each = PerObject(s);
  const int object = ObjectOf(s);
  for (int k = 0; k < 3; ++k) {
    bool replaced = false;
    // A stored number may no longer have an entry: destination 130 when the user's list has shrunk
    // to two. The combo then shows its first entry, and with per-object settings that entry's
    // value and record replace the stored ones, so that display and settings agree.
    const INT32 shown = Select(page, kCombos[k].combo, *ValueField(s, Kind(k), object), each, &replaced);
    if (replaced) StoreProfile(page, Kind(k), object, shown);
  }
  bool replaced = false;
  const INT32 gray = Select(page, kGray, s->nSimCMYKGray, each, &replaced);
  if (replaced) s->nSimCMYKGray = INT16(gray);
  // Display only: the stored values are kept and show again once the settings are per object.
  if (!each)
    for (int combo : {kRgb, kDest, kSim, kGray}) SendDlgItemMessageW(page, combo, CB_SETCURSEL, 0, 0);
  dialog_parts::Check(page, kPaperColour, s->bMatchPaperColor != 0);
}

// The chosen entry of a control into the settings (per-object settings).
void StoreControl(HWND page, int control) {
  OEMDEV* s = Settings(page);
  const int object = ObjectOf(s);
  if (control == kPaperColour) {
    s->bMatchPaperColor = dialog_parts::Checked(page, kPaperColour) ? 1 : 0;
    return;
  }
  const LRESULT sel = SendDlgItemMessageW(page, control, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL answers -1 without a selection; the stored value is then kept.
  if (sel < 0) return;
  if (control == kGray) {
    const auto* o = reinterpret_cast<const FeatureOptionHead*>(SendDlgItemMessageW(page, kGray, CB_GETITEMDATA, WPARAM(sel), 0));
    if (o) s->nSimCMYKGray = INT16(o->nValue);
    return;
  }
  const Kind k = control == kRgb ? kRgbKind : control == kDest ? kDestKind : kSimKind;
  StoreProfile(page, k, object, ItemValue(page, control, sel));
}

void OnChange(HWND page, int control) {
  OEMDEV* s = Settings(page);
  if (PerObject(s)) {
    const int object = ObjectOf(s);
    // For the grey and paper-colour controls this falls through to the simulation kind, so k may
    // be used only where profile is true.
    const Kind k = control == kRgb ? kRgbKind : control == kDest ? kDestKind : kSimKind;
    const bool profile = control == kRgb || control == kDest || control == kSim;
    INT32 oldValue = 0;
    // The record is saved along with the value, because undoing the number alone would leave the
    // refused profile's record beside it.
    BYTE oldRecord[kRecordBytes] = {};
    if (profile) {
      oldValue = *ValueField(s, k, object);
      std::memcpy(oldRecord, RecordField(s, k, object), kRecordBytes);
    } else {
      oldValue = control == kGray ? s->nSimCMYKGray : s->bMatchPaperColor;
    }
    StoreControl(page, control);
    const INT32 now = profile ? *ValueField(s, k, object) : control == kGray ? s->nSimCMYKGray : s->bMatchPaperColor;
    // The new choice is already in the settings when the constraints run. If they refuse it or
    // report a conflict, the saved value and record go back and ShowValues returns the controls to
    // them.
    const int r = DoConstraints(0, page, nullptr, WORD(control), -1);
    if (r == kCstRefused || r == kCstConflict) {
      if (profile) {
        *ValueField(s, k, object) = INT16(oldValue);
        std::memcpy(RecordField(s, k, object), oldRecord, kRecordBytes);
      } else if (control == kGray) {
        s->nSimCMYKGray = INT16(oldValue);
      } else {
        s->bMatchPaperColor = BYTE(oldValue);
      }
      ShowValues(page);
    } else if (now != oldValue) {
      // Picking the entry that was already chosen does not mark the preset as changed.
      MarkPresetChanged(GetParent(page), s);
    }
  }
  UpdateColorAdjustControls(GetParent(page));
}

void OnDefault(HWND page) {
  FocusDlgItem(page, kDefault);
  OEMDEV* s = Settings(page);
  OEMDEV* def = GetSheetDefaultDocSettings(Ctx(page));
  const int selected = SelectedObject(page);
  // Nothing is reset without a selected object (a negative answer) or while the settings are not
  // per object.
  if (s && def && PerObject(s) && selected >= 0) {
    const int object = selected == 1 || selected == 2 ? selected : 0;
    bool changed = false;
    for (int k = 0; k < 3; ++k) {
      const INT16 want = *ValueField(def, Kind(k), object);
      if (*ValueField(s, Kind(k), object) == want) continue;
      // Only the number comes from the defaults; StoreProfile builds the matching record from the
      // present lists.
      StoreProfile(page, Kind(k), object, want);
      changed = true;
    }
    // Paper colour and grey handling, like the simulation profile, exist once for all objects, so
    // a reset made for one object changes them for the others too.
    if (s->bMatchPaperColor != def->bMatchPaperColor) s->bMatchPaperColor = def->bMatchPaperColor, changed = true;
    if (s->nSimCMYKGray != def->nSimCMYKGray) s->nSimCMYKGray = def->nSimCMYKGray, changed = true;
    ShowValues(page);
    if (changed) {
      // Runs once, after all fields are reset, so the constraints do not meet a half-reset
      // mixture.
      DoConstraints(0, page, nullptr, 0, -1);
      MarkPresetChanged(GetParent(page), s);
    }
  }
  UpdateColorAdjustControls(GetParent(page));
}

void ApplyRules(HWND page) {
  const OEMDEV* s = Settings(page);
  if (!s) return;
  const bool each = PerObject(s);
  for (int c : {kRgbLabel, kRgb, kDestLabel, kDest, kSimLabel, kSim, kGrayLabel, kGray, kPaperColour}) {
    HWND w = GetDlgItem(page, c);
    // This can close a control but not reopen one: whatever was disabled before stays disabled
    // even with per-object settings.
    EnableVisibleWindow(w, each && IsWindowEnabled(w));
  }
  EnableVisibleWindow(GetDlgItem(page, kDefault), each);
  // Comes last, so that the enabling above cannot undo what the permissions lock.
  dialog_frame::DisablePermissionList(page, Ctx(page), kLocked);
}

BOOL DrawItem(HWND page, const DRAWITEMSTRUCT* item) {
  const int c = int(item->CtlID);
  for (int stop : kStops)
    if (c == stop) {
      ReqDrawStopInfoIcon(page, c, item, StopIconTable);
      return TRUE;
    }
  if (c == kGray) return DrawOptionItem(item);
  const int kind = c == kRgb ? 0 : c == kDest ? 1 : c == kSim ? 2 : -1;
  if (kind < 0) return FALSE;
  // An itemID of -1 means there is no item to draw. The user's entries are drawn by hand below
  // because their item data is a number and not a row to read.
  if (item->itemID == UINT(-1) || int(item->itemID) < ModelCounts()[page][kind]) return DrawOptionItem(item);
  if (item->itemAction == ODA_DRAWENTIRE || item->itemAction == ODA_SELECT) {
    FillItemBackground(item);
    WCHAR text[kColourProfileTextUnits] = {};
    // The buffer has the size Fill used to format the entry, so the text fits.
    SendMessageW(item->hwndItem, CB_GETLBTEXT, item->itemID, reinterpret_cast<LPARAM>(text));
    DrawIconTextItem(item, 0, text);
  }
  // Drawn after the background and text, which would otherwise paint over it.
  if (item->itemAction == ODA_FOCUS || ((item->itemState & ODS_FOCUS) && GetFocus() == item->hwndItem))
    DrawItemFocusRect(item);
  return TRUE;
}

}  // namespace

INT_PTR ColorProfilePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // Must come first: the helpers find the sheet through this value.
      SetWindowLongPtrW(page, DWLP_USER, lParam);
      ModelCounts()[page][0] = ModelCounts()[page][1] = ModelCounts()[page][2] = 0;
      StoreStopIconRect(page, StopIconTable);
      for (int c : kStops) RecreateToolWindow(page, c);
      DoConstraints(0, page, nullptr, 0, -1);
      return FALSE;
    case WM_PAGE_REFRESH:
      ReplaceDlgDispStringCmn(page, GetCommonDispStringTable());
      if (const DlgDispString* table = FindDispStringTable("Dlg_ColorAdjust")) ReplaceDlgDispString(page, table);
      // The combos are filled before ShowValues, which can only select among entries already
      // there.
      Fill(page);
      ShowValues(page);
      return TRUE;
    case WM_PAGE_COMMIT:
      // Skipped unless the settings are per object, since the combos then show placeholder first
      // entries that would overwrite the stored profiles.
      if (const OEMDEV* s = Settings(page); s && PerObject(s))
        for (int c : {kRgb, kDest, kSim, kGray, kPaperColour}) StoreControl(page, c);
      // A dialog procedure's TRUE only says the message was handled; the sender's answer of 1 has
      // to go through DWLP_MSGRESULT.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, 1);
      return TRUE;
    case WM_PAGE_RULES: ApplyRules(page); return TRUE;
    case WM_MEASUREITEM:
      if (auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)) m->itemHeight = 16;
      return TRUE;
    case WM_DRAWITEM: return lParam ? DrawItem(page, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)) : FALSE;
    case WM_COMMAND: {
      const int control = LOWORD(wParam), code = HIWORD(wParam);
      if (control == kDefault && code == BN_CLICKED) OnDefault(page);
      else if (control == kPaperColour && code == BN_CLICKED) OnChange(page, control);
      else if ((control == kRgb || control == kDest || control == kSim || control == kGray) && code == CBN_SELENDOK)
        OnChange(page, control);
      else return FALSE;
      return TRUE;
    }
    // Windows reuses window handles, so counts left behind could be taken for those of a later
    // page.
    case WM_DESTROY: ModelCounts().erase(page); return FALSE;
    default: return FALSE;
  }
}
