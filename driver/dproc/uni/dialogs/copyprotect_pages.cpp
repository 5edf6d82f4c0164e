// The two pages of the copy-protect editor: the print items (template 2126:
// the stamp string, date and time, serial, distribution and job numbers,
// text size and angle) and the composition (2145, or 192 on models of
// dialog type 2: copy protection or stamp, effect, placement, back pattern
// and colours). The driver's editor (3270) runs both on its own window.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "constraints/constraints.h"
#include "constraints/device_service_caps.h"
#include "constraints/stop_icons.h"
#include "dialogs/colour_adjust.h"
#include "dialogs/copyprotect_dialogs.h"
#include "dialogs/copyprotect_shared.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "dialogs/stamp_dialogs.h"
#include "dialogs/stamp_lists.h"
#include "model/library_state.h"
#include "model/option_texts.h"
#include "pages/page_shape.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/resource.h"
#include "settings/dialog_helpers.h"
#include "settings/settings_rules.h"
#include "settings/sheet_context.h"


namespace copyprotect {

#ifdef KIT_S
// With KIT_S defined, ColourHidden and DensityTexts are both true whatever the model table holds.
constexpr bool kFaxBuild = true;
#else
constexpr bool kFaxBuild = false;
#endif

// Falls back to a default-built table while g_pModelTable is null, so callers can read fields
// without a null check. The pointer is read again on each call, so a table set later is picked up.
const ModelTable& Model() {
  static const ModelTable none{};
  return g_pModelTable ? *g_pModelTable : none;
}
bool DriverModel() { return Model().nCopyProtect == 256; }
// A zero or negative entry counts as type 1: 0 gives 1, 2 stays 2.
INT32 DialogType() { return Model().nCopyProtectDlgType > 0 ? Model().nCopyProtectDlgType : 1; }
// The colour controls stay visible only for the exact value 1. A value of 2 hides them here and
// also makes DensityTexts choose the second text table.
bool ColourHidden() { return kFaxBuild || Model().nCopyProtectColor != 1; }
bool DensityTexts() { return kFaxBuild || Model().nCopyProtectColor == 2; }

// Each choice falls back to the other table, so the result is null only when neither is found.
// SetTexts checks for that.
const DlgDispString* EditorTexts() {
  const DlgDispString* colour = FindDispStringTable("Dlg_CopyProtectEdit");
  const DlgDispString* density = FindDispStringTable("Dlg_CopyProtectEdit#2");
  if (DensityTexts()) return density ? density : colour;
  return colour ? colour : density;
}

// On driver models five table names are swapped for their CPDE counterparts; others, such as
// CPE_SS_Color, pass through unchanged. Null means the table was not found, which FillList turns
// into an empty combo. The rows are the shared table itself, not a copy, and MarkDriverColours
// writes to them.
const void* OptionList(const char* table) {
  static const std::map<std::string, const char*> driverLists = {
      {"CPE_TextSize", "CPDE_TextSize"},       {"CPE_TextAngle", "CPDE_TextAngle"}, {"CPE_CP_Effect", "CPDE_Effect"},
      {"CPE_CP_Placement", "CPDE_Placement"}, {"CPE_CP_Color", "CPDE_Color"}};
  if (DriverModel())
    if (auto it = driverLists.find(table); it != driverLists.end()) table = it->second;
  const StaticOptionList* l = FindStaticOptionList(table);
  return l ? l->list : nullptr;
}

// Rows have varying lengths, so the walk advances by each row's own cbSize until it meets an empty
// key. The result is not a copy, and it is null when the list is null or no row has the value.
const WCHAR* RowText(const void* list, INT32 value) {
  const auto* at = static_cast<const BYTE*>(list);
  for (int guard = 0; at && guard < 512; ++guard) {
    const auto* o = reinterpret_cast<const FeatureOption*>(at);
    // A size smaller than the row head ends the walk; a size of 0 would otherwise leave it on the
    // same row until the guard ran out.
    if (!o->szKey[0] || o->cbSize < INT32(sizeof(FeatureOptionHead))) break;
    if (o->nValue == value) return o->szName;
    at += o->cbSize;
  }
  return nullptr;
}

// The combo is emptied even when the list is null, so no old rows remain. A control the template
// lacks is skipped, which lets one table of lists serve both composition templates.
void FillList(HWND dialog, int combo, const void* list) {
  HWND c = GetDlgItem(dialog, combo);
  if (!c) return;
  SendMessageW(c, CB_RESETCONTENT, 0, 0);
  if (list) FillOptionCombo(c, list);
}

// Callers take null as no selection and leave the stored setting as it is.
const FeatureOptionHead* SelectedRow(HWND dialog, int combo) {
  return static_cast<const FeatureOptionHead*>(SelectedItemData(GetDlgItem(dialog, combo)));
}

// The new value has to be in the settings before the check, because DoConstraints is given only
// the control id and not the value. If the answer is a refusal or a conflict, restore must put
// back both the setting and what the control shows. Both callbacks run before the return, so they
// may capture the caller's locals by reference.
bool Constrained(HWND dialog, HWND tooltip, int control, const std::function<void()>& store,
                 const std::function<void()>& restore) {
  store();
  const int r = DoConstraints(0, dialog, tooltip, WORD(control), -1);
  if (r != kCstRefused && r != kCstConflict) return true;
  restore();
  return false;
}

// One choice in the string combo can touch three fields, so all three are saved up front and put
// back together before the combo is shown again.
void ChooseStampString(HWND dialog, HWND tooltip, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  const BYTE fixed = s->nFixedStamp, recorded = s->nRecordStamp, type = s->nStampType;
  Constrained(
      dialog, tooltip, stamp_lists::kStringCombo, [&] { GetStampStringCombo(dialog, ctx); },
      [&] {
        s->nFixedStamp = fixed, s->nRecordStamp = recorded, s->nStampType = type;
        SetStampStringCombo(dialog, ctx);
      });
}

void ChooseBackPattern(HWND dialog, HWND tooltip, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  const BYTE old = s->nBackPattern;
  Constrained(
      dialog, tooltip, stamp_lists::kPatternCombo, [&] { GetStampPatternCombo(dialog, ctx); },
      [&] {
        s->nBackPattern = old;
        SetStampPatternCombo(dialog, ctx);
      });
}

// A service version of 0 makes both pages hide their refresh button.
bool DeviceListsOffered(const void* ctx) { return GetCurrentDeviceServiceVersion(GetSheetDevOptions(ctx)) != 0; }

}  // namespace copyprotect

using namespace copyprotect;
using namespace dialog_parts;

namespace {

void SetTexts(HWND page) {
  ReplaceDlgDispStringCmn(page, GetCommonDispStringTable());
  if (const DlgDispString* t = EditorTexts()) ReplaceDlgDispString(page, t);
}

void Select(HWND dialog, int combo, INT32 value) {
  if (HWND c = GetDlgItem(dialog, combo)) SelectItemByValue(c, value);
}

// --- Print items ---

constexpr INT32 kTextPage = 2126;
constexpr int kStringOn = 2128, kString = 2129, kDateOn = 2130, kDateLabel = 2131, kDatePreview = 2132,
              kDateButton = 2133, kSerial = 2134, kDistribution = 2135, kStartLabel = 2136, kStartPreview = 2137,
              kStartButton = 2138, kJob = 2139, kSize = 2142, kAngle = 2144, kDistributionStop = 2230;
// The list ends in 0. The date button 2133 and the start number button 2138 are not in it, though
// their previews and labels are.
constexpr int kTextLocked[] = {2127, kStringOn, kString, kDateOn, kDateLabel, kDatePreview, kSerial, kDistribution,
                               kStartLabel, kStartPreview, kJob, 2140, 2141, kSize, 2143, kAngle, kRefresh, kDefault, 0};
// TextLeave wants at least one of these checked. A new id here also needs its own case in
// ItemField, whose default would otherwise map it to bJobNumber.
constexpr int kItemChecks[] = {kStringOn, kDateOn, kSerial, kDistribution, kJob};

// State of one open page. The settings are not kept here but looked up again through ctx for each
// message.
struct TextPage {
  const void* ctx = nullptr;
  // Id of the check box whose item was last left off, or -1 when the last change left its item on.
  // TextLeave uses it to decide which item to bring back.
  int lastCleared = -1;
  HWND tooltip = nullptr;
};
// An entry is made in OnTextInit and erased on WM_DESTROY. References into a std::map stay valid
// while other entries come and go, so a handler can hold its TextPage across a modal dialog.
std::map<HWND, TextPage>& TextPages() {
  static std::map<HWND, TextPage> pages;
  return pages;
}

BYTE* ItemField(OEMDEV* s, int check) {
  switch (check) {
    case kStringOn: return &s->bStamp;
    case kDateOn: return &s->bTimeDate;
    case kSerial: return &s->bSerialNo;
    case kDistribution: return &s->bDistributionNumber;
    default: return &s->bJobNumber;
  }
}

// The date, a space and (when the time follows) the time, as the format
// rows show them without their brackets.
void ShowDatePreview(HWND page, const OEMDEV* s) {
  const StaticOptionList* dates = FindStaticOptionList("DateFormat");
  const StaticOptionList* times = FindStaticOptionList("TimeFormat");
  const WCHAR* date = dates ? RowText(dates->list, s->CP_DateTime.wDateFormat) : nullptr;
  const WCHAR* time = times ? RowText(times->list, s->CP_DateTime.wTimeFormat) : nullptr;
  // Both rows must be found even if the time is switched off; otherwise the preview keeps its
  // earlier text.
  if (!date || !time) return;
  std::u16string d(date), t(time);
  // The first and last characters of the date row are its brackets, and a row of one character or
  // none gives an empty date.
  std::u16string text = (d.size() > 1 ? d.substr(1, d.size() - 2) : u"") + u" ";
  // Only the opening bracket is cut here; the closing one is left for pop_back. The empty case is
  // kept apart because substr(1) on an empty string throws.
  if (s->CP_DateTime.bTimeFormat) text += t.empty() ? t : t.substr(1);
  // This removes whichever character is left over at the end. Rows "[A]" and "[B]" build "A B]"
  // and end as "A B"; without the time, "A " ends as "A".
  if (!text.empty()) text.pop_back();
  SetEditText(page, kDatePreview, text);
}

// With bDigit set the number is shown plainly, otherwise padded with zeros to eight places: 12
// becomes "12" or "00000012".
void ShowStartPreview(HWND page, const OEMDEV* s) {
  char text[24];
  std::snprintf(text, sizeof text, s->bDigit ? "%d" : "%08d", int(s->dwStartNumber));
  SetEditText(page, kStartPreview, std::u16string(text, text + std::strlen(text)));
}

// Runs after each handled command because the dependent controls follow the item flags. The
// permission lock comes last, so the enabling above cannot undo it.
void TextRules(HWND page, const TextPage& p, const OEMDEV* s) {
  EnableVisible(page, kString, s->bStamp != 0);
  for (int id : {kDatePreview, kDateLabel, kDateButton}) EnableVisible(page, id, s->bTimeDate != 0);
  for (int id : {kStartPreview, kStartLabel, kStartButton}) EnableVisible(page, id, s->bDistributionNumber != 0);
  if (DialogType() == 2)
    for (int id : {kDistributionStop, kDistribution, kStartLabel, kStartPreview, kStartButton, kJob})
      ShowWindow(GetDlgItem(page, id), SW_HIDE);
  dialog_frame::DisablePermissionList(page, p.ctx, kTextLocked);
}

// Expects the size and angle combos to be filled already, since Select looks for the value among
// their rows. It leaves the dependent controls to TextRules.
void ShowItems(HWND page, const void* ctx, const OEMDEV* s) {
  Check(page, kStringOn, s->bStamp != 0);
  SetStampStringCombo(page, ctx);
  Check(page, kDateOn, s->bTimeDate != 0);
  ShowDatePreview(page, s);
  Check(page, kSerial, s->bSerialNo != 0);
  Check(page, kDistribution, s->bDistributionNumber != 0);
  Check(page, kJob, s->bJobNumber != 0);
  ShowStartPreview(page, s);
  Select(page, kSize, s->nPatternSize);
  Select(page, kAngle, s->nAngle);
}

// Refilling a combo drops its selection, so ShowItems has to follow the fills, and TextRules then
// works on the finished page.
void FullTextRefresh(HWND page, const TextPage& p, OEMDEV* s) {
  FillStampStringCombo(page);
  FillList(page, kSize, OptionList("CPE_TextSize"));
  FillList(page, kAngle, OptionList("CPE_TextAngle"));
  ShowItems(page, p.ctx, s);
  TextRules(page, p, s);
}

void OnTextInit(HWND page, const void* ctx) {
  TextPage& p = TextPages()[page];
  p.ctx = ctx;
  SetTexts(page);
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  // With no item on, the page would open in a state that TextLeave refuses, so the string is
  // switched on with type 0 and fixed stamp 1. This goes straight into the settings, not just the
  // controls.
  if (!s->bStamp && !s->bTimeDate && !s->bSerialNo && !s->bDistributionNumber && !s->bJobNumber) {
    s->bStamp = 1;
    s->nStampType = 0;
    s->nFixedStamp = 1;
  }
  p.lastCleared = -1;
  CreateToolWindows(page);
  p.tooltip = CreateTooltipWindow(page);
  StoreStopIconRect(page, StopIconTable);
  // The constraints run before the controls are filled, so the page shows the settings as they
  // stand after that check.
  DoConstraints(0, page, nullptr, 0, -1);
  FullTextRefresh(page, p, s);
  if (!DeviceListsOffered(ctx)) ShowWindow(GetDlgItem(page, kRefresh), SW_HIDE);
}

// The box has already toggled when the click arrives, so the store step reads the new state from
// it and the restore step must set the box back as well as the field.
void OnItemCheck(HWND page, TextPage& p, OEMDEV* s, int check) {
  BYTE* field = ItemField(s, check);
  const BYTE old = *field;
  Constrained(
      page, p.tooltip, check, [&] { *field = Checked(page, check) ? 1 : 0; },
      [&] {
        *field = old;
        Check(page, check, old != 0);
      });
  // Read after the constraint check, so it follows the final value. If clearing an item was
  // refused, its field is 1 again and nothing is remembered.
  p.lastCleared = *field ? -1 : check;
}

// Copies just the fields this page edits, so the composition keeps its values. Without default
// settings the current ones are simply shown again. TextRules is left to OnTextCommand.
void OnTextDefault(HWND page, const TextPage& p, OEMDEV* s) {
  SetFocus(GetDlgItem(page, kDefault));
  if (const OEMDEV* d = GetSheetDefaultDocSettings(p.ctx)) {
    s->bStamp = d->bStamp, s->nStampType = d->nStampType, s->nFixedStamp = d->nFixedStamp;
    s->nRecordStamp = d->nRecordStamp, s->bTimeDate = d->bTimeDate, s->CP_DateTime = d->CP_DateTime;
    s->bSerialNo = d->bSerialNo, s->bDistributionNumber = d->bDistributionNumber;
    s->dwStartNumber = d->dwStartNumber, s->bDigit = d->bDigit, s->bJobNumber = d->bJobNumber;
    s->nPatternSize = d->nPatternSize, s->nAngle = d->nAngle;
  }
  ShowItems(page, p.ctx, s);
  DoConstraints(0, page, nullptr, 0, -1);
}

// Leaving the page with no print item is refused: the item cleared last
// (else the string) comes back, and the page stays.
bool TextLeave(HWND page, TextPage& p, OEMDEV* s) {
  bool any = false;
  for (int id : kItemChecks) any = any || Checked(page, id);
  // The refusal depends on both message texts having a length; without them the page can be left
  // with no item checked.
  if (!any && GetMessageTextLength(kMessageStr, 7) && GetMessageTextLength(kMessageStr, 260)) {
    ShowModelMessageBox(page, 7, 260, 0, MB_OK | MB_ICONWARNING, 0, 0);
    const int back = p.lastCleared < 0 ? kStringOn : p.lastCleared;
    FocusDlgItem(page, back);
    Check(page, back, true);
    *ItemField(s, back) = 1;
    // The item that came back may have dependent controls, such as the string combo, which must be
    // enabled again.
    TextRules(page, p, s);
    return false;
  }
  // A check box the template lacks keeps its stored value; reading it as unchecked would switch
  // the item off.
  for (int id : kItemChecks)
    if (GetDlgItem(page, id)) *ItemField(s, id) = Checked(page, id) ? 1 : 0;
  GetStampStringCombo(page, p.ctx);
  // The size is stored as a byte and the angle as a signed 16-bit value. An empty selection
  // changes neither.
  if (const FeatureOptionHead* o = SelectedRow(page, kSize)) s->nPatternSize = BYTE(o->nValue);
  if (const FeatureOptionHead* o = SelectedRow(page, kAngle)) s->nAngle = INT16(o->nValue);
  return true;
}

// Returns FALSE for ids and notifications it does not use. The handled ones leave the switch by
// break, so they reach TextRules at the end.
BOOL OnTextCommand(HWND page, TextPage& p, OEMDEV* s, int id, int code) {
  switch (id) {
    case kStringOn:
    case kDateOn:
    case kSerial:
    case kDistribution:
    case kJob:
      if (code != BN_CLICKED) return FALSE;
      OnItemCheck(page, p, s, id);
      break;
    case kString:
      // CBN_SELENDOK arrives when the user settles on a row, so merely moving through the open
      // list does not run the constraints.
      if (code != CBN_SELENDOK) return FALSE;
      ChooseStampString(page, p.tooltip, p.ctx);
      break;
    case kSize:
    case kAngle: {
      if (code != CBN_SELENDOK) return FALSE;
      const FeatureOptionHead* o = SelectedRow(page, id);
      if (!o) return FALSE;
      // Saved before Constrained runs, because the store step overwrites the field and put needs
      // the old value to undo it.
      const INT32 old = id == kSize ? s->nPatternSize : s->nAngle;
      auto put = [&](INT32 v) {
        if (id == kSize) s->nPatternSize = BYTE(v);
        else s->nAngle = INT16(v);
      };
      Constrained(
          page, p.tooltip, id, [&] { put(o->nValue); },
          [&] {
            put(old);
            Select(page, id, old);
          });
      break;
    }
    case kDateButton:
      if (code != BN_CLICKED) return FALSE;
      // The selector has to be set before the dialog opens, since RunPageDialog gets only the
      // context and not which date and time is meant.
      if (BYTE* ui = GetSheetUiState(p.ctx)) ui[sheet::kUiDateTimeSelector] = 1;
      if (RunPageDialog(page, p.ctx, 2083, "DateTimeFormatDlgProc", false) == IDOK) ShowDatePreview(page, s);
      break;
    case kStartButton:
      if (code != BN_CLICKED) return FALSE;
      // The target plays the same part for the start number: it must be in place before dialog 183
      // runs.
      if (BYTE* ui = GetSheetUiState(p.ctx)) ui[sheet::kUiStartNumberTarget] = stamp_dialogs::kStartNumberOfPrintItems;
      if (RunPageDialog(page, p.ctx, 183, "ShareNumberDlgProc", false) == IDOK) ShowStartPreview(page, s);
      break;
    case kRefresh:
      if (code != BN_CLICKED) return FALSE;
      // Results other than 1 leave the lists and selections untouched. After a 1, the order is the
      // same as on opening: constraints first, then refill and show.
      if (RefreshStampNamesFromDevice(page, p.ctx) == 1) {
        DoConstraints(0, page, nullptr, 0, -1);
        FullTextRefresh(page, p, s);
      }
      break;
    case kDefault:
      if (code != BN_CLICKED) return FALSE;
      OnTextDefault(page, p, s);
      break;
    default: return FALSE;
  }
  TextRules(page, p, s);
  return TRUE;
}

BOOL DrawTextItem(HWND page, const DRAWITEMSTRUCT* item) {
  if (item->CtlID == UINT(kDistributionStop)) {
    ReqDrawStopInfoIcon(page, kDistributionStop, item, StopIconTable);
    return TRUE;
  }
  // The angle combo is the one list this page draws itself; other items are left to the caller.
  if (item->CtlID != UINT(kAngle) || item->CtlType != ODT_COMBOBOX) return FALSE;
  // An item id of -1 means the combo has no row to draw, so itemData must not be read as a row and
  // just the focus is drawn.
  if (item->itemID == UINT(-1)) {
    DrawItemFocusRect(item);
    return TRUE;
  }
  const auto* o = reinterpret_cast<const FeatureOption*>(item->itemData);
  if (!o) return TRUE;
  if (item->itemAction == ODA_DRAWENTIRE || item->itemAction == ODA_SELECT) {
    FillItemBackground(item);
    // The frames run against the values: value 0 takes frame 2, value 1 takes frame 1 and anything
    // else frame 0.
    const int frame = o->nValue == 0 ? 2 : o->nValue == 1 ? 1 : 0;
    WCHAR name[48] = {};
    // Copies a fixed 94 bytes, 47 characters, so szName must have at least that much room. The
    // 48th character stays zero and ends the text.
    std::memcpy(name, o->szName, sizeof(name) - sizeof(WCHAR));
    DrawBitmapTextItem32(item, 11100, 11101, frame, name);
  }
  // The focus mark is also redrawn after a full redraw, because the background fill has just
  // covered it.
  if (item->itemAction == ODA_FOCUS || ((item->itemState & ODS_FOCUS) && GetFocus() == item->hwndItem))
    DrawItemFocusRect(item);
  return TRUE;
}

}  // namespace

// The device hook sees each message first and can end its handling. The page state is then looked
// up by window, except for the two messages handled before the lookup.
INT_PTR CopyProtectTextPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kTextPage, page, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(page, message, wParam, lParam);
  if (message == WM_INITDIALOG) {
    OnTextInit(page, reinterpret_cast<const void*>(lParam));
    return TRUE;
  }
  // Windows sends this for an owner-drawn combo before WM_INITDIALOG, when the page has no entry
  // yet, so it must be answered ahead of the lookup.
  if (message == WM_MEASUREITEM) {
    const auto* m = reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam);
    return m && m->CtlID == UINT(kAngle) ? MeasureStampItem(lParam, 32) : FALSE;
  }
  auto it = TextPages().find(page);
  OEMDEV* s = it == TextPages().end() ? nullptr : GetSheetDocSettings(it->second.ctx);
  // Covers messages that arrive before the entry exists as well as a context without settings; the
  // code below relies on both being present.
  if (!s) return FALSE;
  TextPage& p = it->second;
  switch (message) {
    // The settings may have changed while the other page was in front, so the constraints run
    // again and the controls are rebuilt.
    case WM_PAGE_ENTER:
      DoConstraints(0, page, nullptr, 0, -1);
      FullTextRefresh(page, p, s);
      return TRUE;
    case WM_PAGE_QUERYLEAVE:
      // The answer travels in DWLP_MSGRESULT, where 1 keeps the page open; the TRUE returned below
      // just says the message was handled.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, TextLeave(page, p, s) ? 0 : 1);
      return TRUE;
    case WM_COMMAND: return OnTextCommand(page, p, s, LOWORD(wParam), HIWORD(wParam));
    case WM_DRAWITEM: return DrawTextItem(page, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    case WM_DESTROY:
      if (p.tooltip) DestroyWindow(p.tooltip);
      // p refers into this entry, so it must not be used after the erase.
      TextPages().erase(it);
      return FALSE;
    default: return FALSE;
  }
}

// --- Composition ---

namespace {

constexpr int kPicture = 2146, kCopyProtectRadio = 2147, kStampRadio = 2148, kEffect = 2151, kPlacement = 2153,
              kPattern = 2155, kColour = 2157, kColourButton = 2158, kStampPlacement = 2161, kStampColour = 2105,
              kStampColourButton = 2164;
// The list ends in 0. The two colour buttons, 2158 and 2164, are not in it.
constexpr int kPatternLocked[] = {2147, 2148, 2149, 2150, 2151, 2152, 2153, 2154, 2155, 2156, 2157,
                                  2159, 2160, 2161, 2162, 2105, kRefresh, kDefault, 0};
constexpr int kMonoLocked[] = {2156, kColour, 2162, kStampColour};

// Only type 2 has its own template, while FullComposition asks for exactly type 1. A type of 3
// would therefore use 2145 without counting as a full composition.
INT32 PatternTemplate() { return DialogType() == 2 ? 192 : 2145; }
bool FullComposition() { return DialogType() == 1; }

// Holds no last-cleared item, since leaving this page is never refused.
struct PatternPage {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
};
std::map<HWND, PatternPage>& PatternPages() {
  static std::map<HWND, PatternPage> pages;
  return pages;
}

// Ties a combo to its option table, so filling and storing can run over one array. The back
// pattern combo is not in kLists because it goes through the stamp list functions.
struct ListField {
  int combo;
  const char* table;
};
constexpr ListField kLists[] = {{kEffect, "CPE_CP_Effect"},     {kPlacement, "CPE_CP_Placement"},
                                {kColour, "CPE_CP_Color"},      {kStampPlacement, "CPE_SS_Placement"},
                                {kStampColour, "CPE_SS_Color"}};

// The default case stands for kStampColour, so a combo added to kLists needs its own case both
// here and in PutField.
INT32 FieldOf(const OEMDEV* s, int combo) {
  switch (combo) {
    case kEffect: return s->nPattern;
    case kPlacement: return s->nCPE_CP_Placement;
    case kColour: return s->nCPE_CP_Color;
    case kStampPlacement: return s->nCPE_SS_Placement;
    default: return s->nCPE_SS_Color;
  }
}
// The colours are stored as signed 16-bit values and the rest as bytes, so a row value of 256 for
// an effect or placement would be stored as 0.
void PutField(OEMDEV* s, int combo, INT32 v) {
  switch (combo) {
    case kEffect: s->nPattern = BYTE(v); break;
    case kPlacement: s->nCPE_CP_Placement = BYTE(v); break;
    case kColour: s->nCPE_CP_Color = INT16(v); break;
    case kStampPlacement: s->nCPE_SS_Placement = BYTE(v); break;
    default: s->nCPE_SS_Color = INT16(v); break;
  }
}
// The lists the page stores: effect, placement and colour always; the stamp's
// lists only with the whole composition.
bool Stored(int combo) { return FullComposition() || combo == kEffect || combo == kPlacement || combo == kColour; }

// Clears the selections along with the rows, so ShowChoices has to follow.
void FillPatternLists(HWND page) {
  for (const ListField& l : kLists) FillList(page, l.combo, OptionList(l.table));
  FillStampPatternCombo(page);
}

void ShowChoices(HWND page, const PatternPage& p, const OEMDEV* s) {
  for (int combo : {kEffect, kPlacement, kColour}) Select(page, combo, FieldOf(s, combo));
  if (FullComposition()) {
    SetStampPatternCombo(page, p.ctx);
    Select(page, kStampPlacement, s->nCPE_SS_Placement);
    Select(page, kStampColour, s->nCPE_SS_Color);
  }
  // Any nonzero method means copy protection and 0 means stamp; PatternRules and DrawComposition
  // read the field the same way.
  Check(page, kCopyProtectRadio, s->bCompositeMethod != 0);
  Check(page, kStampRadio, s->bCompositeMethod == 0);
}

void PatternRules(HWND page, const PatternPage& p, const OEMDEV* s) {
  // The choice between copy protection and stamp exists only where its
  // radio buttons do; elsewhere every copy-protect control is in use.
  if (GetDlgItem(page, kCopyProtectRadio)) {
    const bool protect = s->bCompositeMethod != 0;
    // The range takes in the effect, placement, back pattern and colour controls with the ids
    // between them, so the back pattern is offered only with copy protection.
    for (int id = 2149; id <= 2158; ++id) EnableVisible(page, id, protect);
    for (int id : {2159, 2160, 2161, 2162, kStampColour, kStampColourButton}) EnableVisible(page, id, !protect);
  }
  dialog_frame::DisablePermissionList(page, p.ctx, kPatternLocked);
  // On a mono driver the colour lists are disabled after the radio rule, which would otherwise
  // enable the active one again.
  if (IsMonoDriver(GetSheetPrinterHandle(p.ctx), nullptr))
    for (int id : kMonoLocked) EnableWindow(GetDlgItem(page, id), FALSE);
}

// Unlike the print items page, no constraints run here; they come with WM_PAGE_ENTER.
void OnPatternInit(HWND page, const void* ctx) {
  PatternPage& p = PatternPages()[page];
  p.ctx = ctx;
  SetTexts(page);
  p.tooltip = CreateTooltipWindow(page);
  StoreStopIconRect(page, StopIconTable);
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  FillPatternLists(page);
  ShowChoices(page, p, s);
  PatternRules(page, p, s);
  if (ColourHidden())
    for (int id : {2156, kColour, 2162, kStampColour}) ShowWindow(GetDlgItem(page, id), SW_HIDE);
#ifdef KIT_S
  // Hidden lists are still filled and keep their selection, so PatternLeave writes back the value
  // that ShowChoices selected.
  for (int id : {2152, kPlacement, 2160, kStampPlacement}) ShowWindow(GetDlgItem(page, id), SW_HIDE);
#endif
  if (!DeviceListsOffered(ctx)) ShowWindow(GetDlgItem(page, kRefresh), SW_HIDE);
}

// Writes the controls to the settings once more on leaving. A list without a selection keeps its
// field, and the method is taken from the radio button only where that button exists.
void PatternLeave(HWND page, const PatternPage& p, OEMDEV* s) {
  if (FullComposition() && GetDlgItem(page, kCopyProtectRadio)) s->bCompositeMethod = Checked(page, kCopyProtectRadio) ? 1 : 0;
  for (const ListField& l : kLists)
    if (Stored(l.combo))
      if (const FeatureOptionHead* o = SelectedRow(page, l.combo)) PutField(s, l.combo, o->nValue);
  if (FullComposition()) GetStampPatternCombo(page, p.ctx);
}

// Besides the listed choices this resets the densities and the contrast, which none of the page's
// lists show. The picture is redrawn because it depends on the method.
void OnPatternDefault(HWND page, const PatternPage& p, OEMDEV* s) {
  SetFocus(GetDlgItem(page, kDefault));
  if (const OEMDEV* d = GetSheetDefaultDocSettings(p.ctx)) {
    s->bCompositeMethod = d->bCompositeMethod, s->nPattern = d->nPattern, s->nBackPattern = d->nBackPattern;
    s->nCPE_CP_Placement = d->nCPE_CP_Placement, s->nCPE_CP_Color = d->nCPE_CP_Color;
    s->nCPE_SS_Placement = d->nCPE_SS_Placement, s->nCPE_SS_Color = d->nCPE_SS_Color;
    s->nCPE_CP_Density = d->nCPE_CP_Density, s->nCPE_CP_Contrast = d->nCPE_CP_Contrast;
    s->nCPE_SS_Density = d->nCPE_SS_Density;
  }
  ShowChoices(page, p, s);
  DoConstraints(0, page, nullptr, 0, -1);
  if (FullComposition()) InvalidateRect(GetDlgItem(page, kPicture), nullptr, TRUE);
}

BOOL OnPatternCommand(HWND page, PatternPage& p, OEMDEV* s, int id, int code) {
  switch (id) {
    case kCopyProtectRadio:
    case kStampRadio: {
      if (code != BN_CLICKED) return FALSE;
      const BYTE old = s->bCompositeMethod;
      // Both buttons are set by hand before the check, so the pair stays exclusive without relying
      // on how the template groups them.
      Check(page, kCopyProtectRadio, id == kCopyProtectRadio);
      Check(page, kStampRadio, id == kStampRadio);
      Constrained(
          page, p.tooltip, id, [&] { s->bCompositeMethod = id == kCopyProtectRadio ? 1 : 0; },
          [&] {
            s->bCompositeMethod = old;
            Check(page, kCopyProtectRadio, old != 0);
            Check(page, kStampRadio, old == 0);
          });
      // Comes after the constraint check, so the picture matches the method that was finally kept,
      // even if the click was undone.
      InvalidateRect(GetDlgItem(page, kPicture), nullptr, TRUE);
      break;
    }
    case kEffect:
    case kPlacement:
    case kColour:
    case kStampPlacement:
    case kStampColour: {
      if (code != CBN_SELENDOK) return FALSE;
      const FeatureOptionHead* o = SelectedRow(page, id);
      if (!o) return FALSE;
      const INT32 old = FieldOf(s, id);
      Constrained(
          page, p.tooltip, id, [&] { PutField(s, id, o->nValue); },
          [&] {
            PutField(s, id, old);
            Select(page, id, old);
          });
      break;
    }
    case kPattern:
      if (code != CBN_SELENDOK) return FALSE;
      ChooseBackPattern(page, p.tooltip, p.ctx);
      break;
    case kColourButton:
      if (code != BN_CLICKED) return FALSE;
      // After OK the combo is selected again from the settings, so it follows a colour stored by
      // the dialog.
      if (RunPageDialog(page, p.ctx, 2090, "UCopyCAdjustDlgProc", false) == IDOK) Select(page, kColour, s->nCPE_CP_Color);
      break;
    case kStampColourButton:
      if (code != BN_CLICKED) return FALSE;
      if (RunPageDialog(page, p.ctx, 2103, "PspCAdjustDlgProc", false) == IDOK)
        Select(page, kStampColour, s->nCPE_SS_Color);
      break;
    case kRefresh:
      if (code != BN_CLICKED) return FALSE;
      // Sending the page its own enter message repeats the constraints, the filling and the
      // selection. SendMessageW returns after that work is done, so PatternRules below sees the
      // refreshed page.
      if (RefreshStampNamesFromDevice(page, p.ctx) == 1) SendMessageW(page, WM_PAGE_ENTER, 0, 0);
      break;
    case kDefault:
      if (code != BN_CLICKED) return FALSE;
      OnPatternDefault(page, p, s);
      break;
    default: return FALSE;
  }
  PatternRules(page, p, s);
  return TRUE;
}

// Magenta and cyan cannot print while the quality settings print in grey.
void MarkDriverColours(const OEMDEV* s) {
  // The marks are written into the shared option rows, hence the cast, and the table must be
  // writable.
  auto* at = const_cast<BYTE*>(static_cast<const BYTE*>(OptionList("CPE_CP_Color")));
  for (int guard = 0; at && guard < 16; ++guard) {
    auto* o = reinterpret_cast<FeatureOption*>(at);
    if (!o->szKey[0] || o->cbSize < INT32(sizeof(FeatureOptionHead))) break;
    // Set and cleared on each pass, so a change of colour mode leaves no old mark. With nColorMode
    // 1, values 6 and 7 get 1 and value 5 gets 0; with another mode they all get 0.
    o->bUnavailable = s->nColorMode == 1 && (o->nValue == 6 || o->nValue == 7) ? 1 : 0;
    at += o->cbSize;
  }
}

// The bitmap is loaded just to learn its width and is freed at once, as DrawMaskedPicture takes
// resource ids. An item 100 wide with a picture 60 wide starts 20 from the left. If loading fails
// the width counts as 0.
void DrawComposition(const DRAWITEMSTRUCT* item, const OEMDEV* s) {
  const bool protect = s->bCompositeMethod != 0;
  const int image = protect ? 11110 : 11108, mask = protect ? 11111 : 11109;
  HBITMAP bitmap = LoadBitmapW(GetImgResInst(), MAKEINTRESOURCEW(image));
  BITMAP info{};
  if (bitmap) GetObjectW(bitmap, sizeof info, &info);
  if (bitmap) DeleteObject(bitmap);
  const int width = item->rcItem.right - item->rcItem.left;
  DrawMaskedPicture(item->hDC, item->rcItem.left + (width - info.bmWidth) / 2, item->rcItem.top, image, mask);
}

BOOL DrawPatternItem(HWND page, const PatternPage& p, const OEMDEV* s, const DRAWITEMSTRUCT* item) {
  if (!item) return FALSE;
  if (item->CtlID == UINT(kPicture)) {
    // Outside the full composition nothing is drawn, yet the item still counts as handled.
    if (FullComposition()) DrawComposition(item, s);
    return TRUE;
  }
  const int id = int(item->CtlID);
  if (id != kEffect && id != kPlacement && id != kStampPlacement && id != kColour && id != kStampColour) return FALSE;
  // Must come before the rows are drawn, since bUnavailable decides below between a colour swatch
  // and the plain option drawing.
  if (DriverModel() && id == kColour) MarkDriverColours(s);
  if (item->itemID == UINT(-1)) {
    DrawItemFocusRect(item);
    return TRUE;
  }
  const auto* o = reinterpret_cast<const FeatureOption*>(item->itemData);
  if (!o) return TRUE;
  if ((id == kColour || id == kStampColour) && !o->bUnavailable) return DrawColourSwatchItem(item, o->nValue, o->szName);
  if (id == kColour || id == kStampColour) return DrawOptionItem(item);
  if (item->itemAction == ODA_DRAWENTIRE || item->itemAction == ODA_SELECT) {
    FillItemBackground(item);
    WCHAR name[48] = {};
    std::memcpy(name, o->szName, sizeof(name) - sizeof(WCHAR));
    // Values 0 and 1 are used directly as the frame and others fall back to 0, unlike the reversed
    // order of the angle list.
    const int frame = o->nValue == 0 || o->nValue == 1 ? o->nValue : 0;
    // The effect has its own pair of bitmaps, while the two placement lists share one.
    if (id == kEffect) DrawBitmapTextItem32(item, 11106, 11107, frame, name);
    else DrawBitmapTextItem32(item, 11104, 11105, frame, name);
  }
  if (item->itemAction == ODA_FOCUS || ((item->itemState & ODS_FOCUS) && GetFocus() == item->hwndItem))
    DrawItemFocusRect(item);
  (void)page, (void)p;
  return TRUE;
}

}  // namespace

// Follows the same path as the print items page: device hook, tooltip hook, the two early
// messages, then the lookup by window.
INT_PTR CopyProtectPatternPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(PatternTemplate(), page, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(page, message, wParam, lParam);
  if (message == WM_INITDIALOG) {
    OnPatternInit(page, reinterpret_cast<const void*>(lParam));
    return TRUE;
  }
  // Answered before the lookup for the same reason as on the other page. Colour rows are 16 high,
  // and rows with a picture 32.
  if (message == WM_MEASUREITEM) {
    const auto* m = reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam);
    if (!m) return FALSE;
    if (m->CtlID == UINT(kColour) || m->CtlID == UINT(kStampColour)) return MeasureStampItem(lParam, 16);
    if (m->CtlID == UINT(kEffect) || m->CtlID == UINT(kPlacement) || m->CtlID == UINT(kStampPlacement))
      return MeasureStampItem(lParam, 32);
    return FALSE;
  }
  auto it = PatternPages().find(page);
  OEMDEV* s = it == PatternPages().end() ? nullptr : GetSheetDocSettings(it->second.ctx);
  if (!s) return FALSE;
  PatternPage& p = it->second;
  switch (message) {
    case WM_PAGE_ENTER:
      DoConstraints(0, page, nullptr, 0, -1);
      FillPatternLists(page);
      ShowChoices(page, p, s);
      PatternRules(page, p, s);
      return TRUE;
    case WM_PAGE_QUERYLEAVE:
      PatternLeave(page, p, s);
      // A result of 0 lets the page go, whatever PatternLeave found selected.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
      return TRUE;
    case WM_COMMAND: return OnPatternCommand(page, p, s, LOWORD(wParam), HIWORD(wParam));
    case WM_DRAWITEM: return DrawPatternItem(page, p, s, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    case WM_DESTROY:
      if (p.tooltip) DestroyWindow(p.tooltip);
      PatternPages().erase(it);
      return FALSE;
    default: return FALSE;
  }
}
