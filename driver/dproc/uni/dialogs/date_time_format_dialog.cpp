// The date/time format dialog (template 2083): the date format, whether the
// time is printed and the time format of one of the two stamps that print a
// date, with a sample. The stamp dialogs open it; the selector in the sheet's
// UI state says which stamp's record it edits. Its Cancel puts back its own
// copy of the settings: the stamp dialog that opened it keeps the sheet's
// saved copy for its own Cancel.
#include <cstring>
#include <map>
#include <memory>

#include "byte_fields.h"
#include "constraints/constraints.h"
#include "dialogs/choice_dialogs.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "model/option_texts.h"
#include "pages/page_shape.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"

namespace {

using namespace dialog_parts;

constexpr INT32 kTemplate = 2083;
constexpr int kDate = 2085, kTimeOn = 2086, kTime = 2087, kSample = 2089, kDefault = 1032, kHelp = 9;
// Controls to disable while the settings are locked; the 0 ends the list.
constexpr int kLocked[] = {2084, kDate, kTimeOn, kTime, 2088, kSample, kDefault, 0};
// Pairs of a control id and its help topic, closed by a pair of zeros.
constexpr int kHelpIds[] = {2084, 5910, kDate, 5910, kTimeOn, 5920, kTime, 5920, 2088, 5930, kSample, 5930,
                            kDefault, 9510, 0, 0};

// What one open dialog needs between messages. The saved copy is of the whole settings block,
// because the constraint rules can change fields outside the date and time record.
struct DateTimeDialog {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
  std::unique_ptr<OEMDEV> saved;
};
// Keyed by window: OnInit makes the entry and WM_DESTROY erases it. References into a std::map
// survive other insertions and erasures, so the one the dialog procedure holds stays valid while
// the entry exists.
std::map<HWND, DateTimeDialog>& Dialogs() {
  static std::map<HWND, DateTimeDialog> dialogs;
  return dialogs;
}

// Looked up anew for each message instead of being kept. Selector 1 means CP_DateTime; another
// value, or no UI state at all, means DPE_DateTime. Null when the sheet has no settings.
OemDev_CP_DateTime* Record(const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  const BYTE* ui = GetSheetUiState(ctx);
  if (!s) return nullptr;
  return ui && ui[sheet::kUiDateTimeSelector] == 1 ? &s->CP_DateTime : &s->DPE_DateTime;
}

std::u16string ItemText(HWND dialog, int combo) {
  const LRESULT sel = SendDlgItemMessageW(dialog, combo, CB_GETCURSEL, 0, 0);
  // The length excludes the terminator, so 127 characters are the most that fit the buffer. No
  // selection gives a negative index and an empty text.
  if (sel < 0 || SendDlgItemMessageW(dialog, combo, CB_GETLBTEXTLEN, WPARAM(sel), 0) >= 128) return {};
  WCHAR text[128] = {};
  SendDlgItemMessageW(dialog, combo, CB_GETLBTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(text));
  return text;
}
// A display text without its first and last character ("[18/12/26]" shows
// as 18/12/26).
std::u16string Inner(const std::u16string& t) { return t.size() < 2 ? std::u16string() : t.substr(1, t.size() - 2); }

// Builds the sample from what the controls show, so they must be filled and selected first. With
// the date item "[18/12/26]" and a time item "[10:30]" it reads "18/12/26 10:30", or the date
// alone when the time is off.
void UpdateSample(HWND dialog, const DateTimeDialog& d, const OemDev_CP_DateTime* r) {
  std::u16string sample = Inner(ItemText(dialog, kDate));
  if (Checked(dialog, kTimeOn)) sample += u" " + Inner(ItemText(dialog, kTime));
  if (sample.size() > 63) sample.resize(63);
  SetDlgItemTextW(dialog, kSample, sample.c_str());
  EnableVisible(dialog, kTime, r->bTimeFormat != 0);
  // Comes after EnableVisible, so that a locked sheet has the last word on the time combo.
  dialog_frame::DisablePermissionList(dialog, d.ctx, kLocked);
}

// Can be run again on a filled dialog, since each combo is emptied first. Values are selected
// after the filling because the selection is searched among the items. Without an option list the
// combo stays empty, and OnOk then stops at it.
void Fill(HWND dialog, const OemDev_CP_DateTime* r) {
  for (auto [combo, table] : {std::pair{kDate, "DateFormat"}, std::pair{kTime, "TimeFormat"}}) {
    HWND c = GetDlgItem(dialog, combo);
    SendMessageW(c, CB_RESETCONTENT, 0, 0);
    if (const StaticOptionList* list = FindStaticOptionList(table)) FillOptionCombo(c, list->list);
  }
  SelectItemByValue(GetDlgItem(dialog, kDate), r->wDateFormat);
  SelectItemByValue(GetDlgItem(dialog, kTime), r->wTimeFormat);
  Check(dialog, kTimeOn, r->bTimeFormat != 0);
}

const FeatureOptionHead* Selected(HWND dialog, int combo) {
  return static_cast<const FeatureOptionHead*>(SelectedItemData(GetDlgItem(dialog, combo)));
}

void OnInit(HWND dialog, const void* ctx) {
  DateTimeDialog& d = Dialogs()[dialog];
  d.ctx = ctx;
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_DateTimeFormat")) ReplaceDlgDispString(dialog, table);
  CreateToolWindows(dialog);
  d.tooltip = CreateTooltipWindow(dialog);
  // Taken before the controls are filled or a rule has run, so Cancel returns to the state at
  // opening.
  if (const OEMDEV* s = GetSheetDocSettings(ctx)) d.saved = std::make_unique<OEMDEV>(*s);
  if (const OemDev_CP_DateTime* r = Record(ctx)) {
    Fill(dialog, r);
    UpdateSample(dialog, d, r);
  }
}

// A change of one of the three controls, taken back when the rules refuse it.
void OnChange(HWND dialog, const DateTimeDialog& d, OemDev_CP_DateTime* r, int id) {
  // The rules get a control id and no value, so the new value has to be in the record before they
  // run. The old record is kept whole to undo it.
  const OemDev_CP_DateTime old = *r;
  if (id == kTimeOn) {
    r->bTimeFormat = Checked(dialog, kTimeOn) ? 1 : 0;
  } else {
    const FeatureOptionHead* o = Selected(dialog, id);
    if (!o) return;
    if (id == kDate) r->wDateFormat = WORD(o->nValue);
    else r->wTimeFormat = WORD(o->nValue);
  }
  const int result = DoConstraints(0, dialog, d.tooltip, WORD(id), -1);
  if (result == kCstRefused || result == kCstConflict) {
    *r = old;
    SelectItemByValue(GetDlgItem(dialog, kDate), r->wDateFormat);
    SelectItemByValue(GetDlgItem(dialog, kTime), r->wTimeFormat);
    Check(dialog, kTimeOn, r->bTimeFormat != 0);
  }
  UpdateSample(dialog, d, r);
}

// Takes the values from the controls once more. A combo without a selection gets the focus and the
// dialog stays open; a date already written by then is undone if the user cancels.
void OnOk(HWND dialog, OemDev_CP_DateTime* r) {
  const FeatureOptionHead* date = Selected(dialog, kDate);
  if (!date) return FocusDlgItem(dialog, kDate);
  r->wDateFormat = WORD(date->nValue);
  const FeatureOptionHead* time = Selected(dialog, kTime);
  if (!time) return FocusDlgItem(dialog, kTime);
  r->wTimeFormat = WORD(time->nValue);
  r->bTimeFormat = Checked(dialog, kTimeOn) ? 1 : 0;
  EndDialog(dialog, IDOK);
}

}  // namespace

INT_PTR DateTimeFormatDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) {
    OnInit(dialog, reinterpret_cast<const void*>(lParam));
    return TRUE;
  }
  // Windows sends messages before WM_INITDIALOG; they find no entry yet and are left to the
  // default handling.
  auto it = Dialogs().find(dialog);
  OemDev_CP_DateTime* r = it == Dialogs().end() ? nullptr : Record(it->second.ctx);
  if (!r) return FALSE;
  DateTimeDialog& d = it->second;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case IDOK: OnOk(dialog, r); return TRUE;
        case IDCANCEL:
          if (OEMDEV* s = GetSheetDocSettings(d.ctx); s && d.saved) std::memcpy(s, d.saved.get(), sizeof(OEMDEV));
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, 5900); return TRUE;
        case kDefault:
          SetFocus(GetDlgItem(dialog, kDefault));
          if (const OEMDEV* def = GetSheetDefaultDocSettings(d.ctx)) {
            // The address of the record tells which stamp is edited, so the defaults come from the
            // same stamp.
            const OemDev_CP_DateTime* from = r == &GetSheetDocSettings(d.ctx)->CP_DateTime ? &def->CP_DateTime
                                                                                              : &def->DPE_DateTime;
            r->wDateFormat = from->wDateFormat;
            r->bTimeFormat = from->bTimeFormat;
            r->wTimeFormat = from->wTimeFormat;
          }
          // The controls are refilled from the record before the rules run with id 0, which names
          // no single control. The sample comes last, as it reads the controls.
          Fill(dialog, r);
          DoConstraints(0, dialog, d.tooltip, 0, -1);
          UpdateSample(dialog, d, r);
          return TRUE;
        case kTimeOn:
          if (code != BN_CLICKED) return FALSE;
          OnChange(dialog, d, r, id);
          return TRUE;
        case kDate:
        case kTime:
          // CBN_SELENDOK reports a choice the user accepted; moving through the open list or
          // leaving it by Esc changes nothing.
          if (code != CBN_SELENDOK) return FALSE;
          OnChange(dialog, d, r, id);
          return TRUE;
        default: return FALSE;
      }
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds); return TRUE;
    case WM_DESTROY:
      // The tooltip handle lives in the entry, so it is used before the erase, after which d no
      // longer refers to anything.
      dialog_frame::Finish(dialog, d.tooltip);
      Dialogs().erase(it);
      return FALSE;
    default: return FALSE;
  }
}
