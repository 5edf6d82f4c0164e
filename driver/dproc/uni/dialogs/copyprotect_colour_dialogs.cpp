// The colour and density dialogs of the copy-protect pattern (2090), the
// stamp (2103) and the copy-security pattern (216): a colour list, the
// density (the model's limits of its edit, -1 to 1 without them) and, for
// the patterns, the contrast (-2 to 2), each a trackbar with an edit and an
// up-down control.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "constraints/constraints.h"
#include "constraints/stop_icons.h"
#include "dialogs/copyprotect_dialogs.h"
#include "dialogs/copyprotect_shared.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "dialogs/stamp_lists.h"
#include "model/library_state.h"
#include "model/number_text.h"
#include "model/text_box_limits.h"
#include "pages/page_shape.h"
#include "plat/commctrl.h"
#include "settings/dialog_helpers.h"
#include "settings/settings_rules.h"
#include "settings/sheet_context.h"

using namespace copyprotect;
using namespace dialog_parts;

namespace {

// One row of a value: trackbar, edit, up-down and the three end labels.
struct ValueRow {
  int trackbar, edit, spin, lower, middle, upper;
};

// Everything in which the three dialogs differ; one dialog procedure works from these rows. The
// rows are filled by position, so a new field must be added at the same place in all three. The
// settings are reached through member pointers, as in s->*k.colour.
struct Kind {
  INT32 templateId;
  ULONG_PTR help;
  const char* section;      // display texts
  const char* colourKey;    // caption key of the colour table
  // Selects the "#2" text table and the caption in it when the driver uses density texts.
  const char* densityKey;   // caption key of the density table (null: one table)
  const char* textPrefix;   // key prefix of the end labels' texts
  const char* colourList;   // the option list of the colour list
  int colourLabel, colourList_;
  ValueRow density;
  ValueRow contrast;        // trackbar 0: no contrast
  // This can differ from the list's own id: the copy-protect kind is checked as 2157 while its
  // list is 2092; the stamp uses its list, 2105, for both.
  int checkedColourItem;    // the control the colour choice is checked as
  // Zero-ended ids handed to the permission check.
  const int* locked;
  INT16 OEMDEV::*colour;
  INT16 OEMDEV::*densityField;
  // Null for the stamp. Code tests this pointer before it touches the contrast row, whose ids are
  // then all zero.
  INT16 OEMDEV::*contrastField;
};

constexpr int kCpLocked[] = {2091, 2092, 2093, 2094, 2095, 2096, 2097, 2098, 2099, 2100, 2101, 2102, 2120, 2121, kDefault, 0};
constexpr int kSsLocked[] = {2104, 2105, 2106, 2108, 2109, 2110, 2111, 2112, kDefault, 0};
constexpr int kCseLocked[] = {3211, 3212, 3214, 3215, 3216, 3217, 3219, 3218, 3220,
                              3222, 3223, 3224, 3225, 3226, 3227, 3228, kDefault, 0};

const Kind kCopyProtect = {2090, 5800, "Dlg_CPE_CP_ColorSetting", "Dlg_CPE_CP_ColorSetting", "Dlg_CPE_CP_DensitySetting",
                           "CPE_CP", "CPE_CP_Color", 2091, 2092, {2094, 2095, 2096, 2097, 2568, 2098},
                           {2100, 2101, 2102, 2120, 2569, 2121}, 2157, kCpLocked, &OEMDEV::nCPE_CP_Color,
                           &OEMDEV::nCPE_CP_Density, &OEMDEV::nCPE_CP_Contrast};
const Kind kStamp = {2103, 5850, "Dlg_CPE_SS_ColorSetting", "Dlg_CPE_SS_ColorSetting", "Dlg_CPE_SS_DensitySetting",
                     "CPE_SS", "CPE_SS_Color", 2104, 2105, {2108, 2109, 2110, 2111, 2570, 2112},
                     {0, 0, 0, 0, 0, 0}, 2105, kSsLocked, &OEMDEV::nCPE_SS_Color, &OEMDEV::nCPE_SS_Density, nullptr};
// Works on the same three settings fields as the copy-protect kind, so a change made in one dialog
// shows in the other.
const Kind kCopySecurity = {216, 5801, "Dlg_CSE_CP_ColorSetting", "Dlg_CSE_CP_ColorSetting", nullptr,
                            "CSE_CP", "CSE_CP_Color", 3211, 3212, {3215, 3216, 3217, 3219, 3218, 3220},
                            {3223, 3224, 3225, 3226, 3227, 3228}, 3200, kCseLocked, &OEMDEV::nCPE_CP_Color,
                            &OEMDEV::nCPE_CP_Density, &OEMDEV::nCPE_CP_Contrast};

struct Range {
  INT32 lo, hi;
};

// State of one open dialog, found by its window. The entry is made in WM_INITDIALOG and erased in
// WM_DESTROY.
struct ColourDialog {
  const Kind* kind = nullptr;
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
  // The complete settings as they were at opening, for Cancel.
  std::unique_ptr<OEMDEV> saved;
  Range density{-1, 1};
};
// A map keeps references to an entry valid while other entries come and go, so the ColourDialog
// reference held during a message survives another dialog opening.
std::map<HWND, ColourDialog>& ColourDialogs() {
  static std::map<HWND, ColourDialog> dialogs;
  return dialogs;
}

constexpr Range kContrast{kContrastMin, kContrastMax};

Range DensityRange(const Kind& k) {
  const TextBoxLimit* l = FindTextBoxLimit(k.density.edit);
  // INT32_MIN stands for a limit that is not set. One unset limit, or a pair in the wrong order
  // such as 3 and 1, discards both and gives -1 to 1.
  if (!l || l->nMinValue == INT32_MIN || l->nMaxValue == INT32_MIN || l->nMinValue > l->nMaxValue) return {-1, 1};
  return {l->nMinValue, l->nMaxValue};
}

std::u16string Decimal(long v, const char16_t* format) {
  char narrow[16] = {};
  // Copies at most 15 characters, so the zeroed last byte ends the format. With "+%d" a limit of 2
  // becomes "+2".
  for (int i = 0; i < 15 && format[i]; ++i) narrow[i] = char(format[i]);
  char t[32];
  std::snprintf(t, sizeof t, narrow, v);
  return std::u16string(t, t + std::strlen(t));
}

// An end label: the model's text used as a format for the limit, else the
// plain number.
void SetEndLabel(HWND dialog, int label, const Kind& k, const char* suffix, long value, const char16_t* fallback) {
  // For the copy-protect kind and the dark end this gives "CPE_CP_Density_Dark".
  const std::string key = std::string(k.textPrefix) + suffix;
  const WCHAR* format = GetDispString(k.section, key.c_str());
  // The plain section is tried first and the "#2" table only when the key is absent there. A text
  // that is present but empty goes straight to the plain number.
  if (!format) format = GetDispString((std::string(k.section) + "#2").c_str(), key.c_str());
  std::u16string text = format && format[0] ? plat::CheckedFormatW(format, {static_cast<long long>(value)})
                                            : Decimal(value, fallback);
  SetDlgItemTextW(dialog, label, text.c_str());
}

void SetupRow(HWND dialog, const ValueRow& r, Range range) {
  // Room for a sign and one digit, such as "-2". The limit holds for typing, not for text set by
  // the program.
  SendDlgItemMessageW(dialog, r.edit, EM_LIMITTEXT, 2, 0);
  SendDlgItemMessageW(dialog, r.spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, r.edit)), 0);
  SendDlgItemMessageW(dialog, r.spin, UDM_SETBASE, 10, 0);
  SendDlgItemMessageW(dialog, r.spin, UDM_SETRANGE32, WPARAM(range.lo), LPARAM(range.hi));
  // The two limits travel as 16-bit halves of one value, so they must fit a signed 16-bit number;
  // the up-down control takes full 32-bit limits.
  SendDlgItemMessageW(dialog, r.trackbar, TBM_SETRANGE, TRUE, MAKELPARAM(range.lo, range.hi));
  CenterLabelUnderTrackbar(dialog, nullptr, r.trackbar, r.middle);
}

// Writing the edit raises EN_CHANGE, so callers hold a RefreshScope; otherwise the value just
// shown would be taken for typing and stored again.
void ShowRow(HWND dialog, const ValueRow& r, INT32 v) {
  SendDlgItemMessageW(dialog, r.spin, UDM_SETPOS32, 0, LPARAM(v));
  SendDlgItemMessageW(dialog, r.trackbar, TBM_SETPOS, TRUE, LPARAM(v));
  dialog_frame::ShowEditNumber(dialog, r.edit, v);
}

// The signed number the edit holds within the range (its text cut at the
// first character that is neither a digit nor a minus sign).
bool RowValue(HWND dialog, const ValueRow& r, Range range, INT32* value) {
  WCHAR text[16] = {};
  GetDlgItemTextW(dialog, r.edit, text, 16);
  std::u16string t = text;
  if (t.find_first_not_of(u"0123456789-") != std::u16string::npos) {
    // The filter may rewrite the edit, and the scope keeps that from coming back as a user's
    // change. The cleaned text is then read from the same buffer.
    dialog_frame::RefreshScope scope(dialog);
    FilterNumericEditText(dialog, r.edit, text, TRUE, FALSE);
    t = text;
  }
  size_t i = t.size() && t[0] == u'-' ? 1 : 0;
  // Refuses an empty edit and a lone minus sign, which is a normal stage of typing "-1". The limit
  // of four characters keeps the sum below 10000, so it cannot overflow.
  if (i >= t.size() || t.size() > 4) return false;
  INT32 v = 0;
  for (; i < t.size(); ++i) {
    // A minus sign past the first place, as in "1-2", ends here.
    if (t[i] < u'0' || t[i] > u'9') return false;
    v = v * 10 + (t[i] - u'0');
  }
  if (t[0] == u'-') v = -v;
  // The result is written only after this test, so the caller's variable is untouched on failure.
  // "-2" gives v = 2, then -2, which the contrast range accepts.
  if (v < range.lo || v > range.hi) return false;
  *value = v;
  return true;
}

void ApplyLists(HWND dialog, const ColourDialog& d, const OEMDEV* s) {
  const Kind& k = *d.kind;
  dialog_frame::DisablePermissionList(dialog, d.ctx, k.locked);
  // A monochrome driver has no use for the colour choice, so its label and list are greyed.
  if (IsMonoDriver(GetSheetPrinterHandle(d.ctx), nullptr))
    for (int id : {k.colourLabel, k.colourList_}) EnableWindow(GetDlgItem(dialog, id), FALSE);
  // The repeatable stamp prints without contrast.
  if (&k == &kCopySecurity && s->nCSE_CopyProtectOp == 4)
    for (int id = 3222; id <= 3228; ++id) EnableWindow(GetDlgItem(dialog, id), FALSE);
}

void ShowAll(HWND dialog, const ColourDialog& d, const OEMDEV* s) {
  const Kind& k = *d.kind;
  if (HWND list = GetDlgItem(dialog, k.colourList_)) SelectItemByValue(list, s->*k.colour);
  // From here the controls are filled from the settings, and the edits' change messages must not
  // be stored back.
  dialog_frame::RefreshScope scope(dialog);
  ShowRow(dialog, k.density, s->*k.densityField);
  if (k.contrastField) ShowRow(dialog, k.contrast, s->*k.contrastField);
}

void OnInit(HWND dialog, const Kind& k, const void* ctx) {
  // Made before any control is touched, since the calls below can send messages that re-enter the
  // dialog procedure and look the entry up.
  ColourDialog& d = ColourDialogs()[dialog];
  d.kind = &k;
  d.ctx = ctx;
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  // When density texts are in use the table is, for example, "Dlg_CPE_CP_ColorSetting#2", falling
  // back to the plain section if there is none. The caption comes from the same choice of table.
  const bool density = k.densityKey && DensityTexts();
  const std::string table = std::string(k.section) + (density ? "#2" : "");
  const DlgDispString* texts = FindDispStringTable(table.c_str());
  if (!texts) texts = FindDispStringTable(k.section);
  if (texts) ReplaceDlgDispString(dialog, texts);
  if (const WCHAR* caption = GetDispString(table.c_str(), density ? k.densityKey : k.colourKey); caption && caption[0])
    SetWindowTextW(dialog, caption);
  if (&k == &kCopySecurity) StoreStopIconRect(dialog, StopIconTable);
  CreateToolWindows(dialog);
  d.tooltip = CreateTooltipWindow(dialog);
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  // Copied ahead of the constraint run, so that Cancel also undoes what the constraints may alter
  // at opening.
  d.saved = std::make_unique<OEMDEV>(*s);
  if (&k == &kCopySecurity) DoConstraints(0, dialog, d.tooltip, 0, -1);
  FillList(dialog, k.colourList_, OptionList(k.colourList));
  // Needed before the rows are set up and shown: the controls clip a position to their range, and
  // the typed value is checked against it.
  d.density = DensityRange(k);
  SetupRow(dialog, k.density, d.density);
  SetEndLabel(dialog, k.density.lower, k, "_Density_Light", d.density.lo, u"%d");
  SetEndLabel(dialog, k.density.upper, k, "_Density_Dark", d.density.hi, u"+%d");
  if (k.contrastField) SetupRow(dialog, k.contrast, kContrast);
  ShowAll(dialog, d, s);
  ApplyLists(dialog, d, s);
  if (ColourHidden())
    for (int id : {k.colourLabel, k.colourList_}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
}

const ValueRow* RowOfEdit(const Kind& k, int id) {
  if (id == k.density.edit) return &k.density;
  // The contrast field is tested first because the stamp's contrast ids are 0 and would match a
  // command with id 0.
  if (k.contrastField && id == k.contrast.edit) return &k.contrast;
  return nullptr;
}

void StoreRow(HWND dialog, const ColourDialog& d, OEMDEV* s, const ValueRow& r) {
  const Kind& k = *d.kind;
  // The row is recognised by its address, so callers must pass the member of the Kind itself and
  // not a copy.
  const bool isDensity = &r == &k.density;
  INT32 v = 0;
  // Unfinished or out-of-range typing leaves the settings as they were, and OnOk reports it later.
  if (!RowValue(dialog, r, isDensity ? d.density : kContrast, &v)) return;
  s->*(isDensity ? k.densityField : k.contrastField) = INT16(v);
  // Setting the position by message sends no WM_HSCROLL, so the edit and the trackbar do not chase
  // each other.
  SendDlgItemMessageW(dialog, r.trackbar, TBM_SETPOS, TRUE, LPARAM(v));
}

void OnOk(HWND dialog, const ColourDialog& d, OEMDEV* s) {
  const Kind& k = *d.kind;
  // The controls are read again here since StoreRow silently drops bad input. A failure keeps the
  // dialog open with the focus on the control at fault; values already written by then can still
  // be undone with Cancel.
  const auto* o = SelectedRow(dialog, k.colourList_);
  if (!o) return FocusDlgItem(dialog, k.colourList_);
  s->*k.colour = INT16(o->nValue);
  INT32 v = 0;
  if (!RowValue(dialog, k.density, d.density, &v)) {
    // The warning needs a text in the message table; without one only the focus moves.
    if (GetMessageTextLength(kMessageStr, 94)) ShowRangeWarning(dialog, 94, u"", {d.density.lo, d.density.hi});
    return FocusDlgItem(dialog, k.density.edit);
  }
  s->*k.densityField = INT16(v);
  if (k.contrastField) {
    if (!RowValue(dialog, k.contrast, kContrast, &v)) {
      if (GetMessageTextLength(kMessageStr, 95)) ShowRangeWarning(dialog, 95, u"", {kContrast.lo, kContrast.hi});
      return FocusDlgItem(dialog, k.contrast.edit);
    }
    s->*k.contrastField = INT16(v);
  }
  EndDialog(dialog, IDOK);
}

INT_PTR ColourProc(const Kind& k, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(k.templateId, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) {
    OnInit(dialog, k, reinterpret_cast<const void*>(lParam));
    return TRUE;
  }
  // Answered before the lookup, because an owner-drawn combo box asks for its height while it is
  // being created, ahead of WM_INITDIALOG.
  if (message == WM_MEASUREITEM) return MeasureStampItem(lParam, 20);
  auto it = ColourDialogs().find(dialog);
  OEMDEV* s = it == ColourDialogs().end() ? nullptr : GetSheetDocSettings(it->second.ctx);
  // Also catches messages that arrive before WM_INITDIALOG or after the entry is erased.
  if (!s) return FALSE;
  ColourDialog& d = it->second;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == IDOK) {
        OnOk(dialog, d, s);
        return TRUE;
      }
      if (id == IDCANCEL) {
        // The whole structure goes back, so fields changed by constraints are restored along with
        // this dialog's own.
        if (d.saved) std::memcpy(s, d.saved.get(), sizeof(OEMDEV));
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      if (id == kHelp) return ShowDriverHelp(dialog, HELP_CONTEXT, k.help), TRUE;
      if (id == kDefault) {
        SetFocus(GetDlgItem(dialog, kDefault));
        if (const OEMDEV* def = GetSheetDefaultDocSettings(d.ctx)) {
          // Default replaces just the fields this kind edits, and still counts as a change that
          // Cancel undoes.
          s->*k.colour = def->*k.colour;
          s->*k.densityField = def->*k.densityField;
          if (k.contrastField) s->*k.contrastField = def->*k.contrastField;
        }
        ShowAll(dialog, d, s);
        ApplyLists(dialog, d, s);
        return TRUE;
      }
      if (id == k.colourList_ && code == CBN_SELENDOK) {
        const auto* o = SelectedRow(dialog, id);
        if (!o) return FALSE;
        const INT16 old = s->*k.colour;
        // The first function writes the new colour; the second puts the old one back into both the
        // settings and the list, so that the two stay in step.
        Constrained(
            dialog, d.tooltip, k.checkedColourItem, [&] { s->*k.colour = INT16(o->nValue); },
            [&] {
              s->*k.colour = INT16(BYTE(old));
              SelectItemByValue(GetDlgItem(dialog, id), s->*k.colour);
            });
        ApplyLists(dialog, d, s);
        return TRUE;
      }
      if (const ValueRow* r = RowOfEdit(k, id); r && code == EN_CHANGE && !dialog_frame::Refreshing(dialog)) {
        dialog_frame::TakeSpinFlag(dialog);
        StoreRow(dialog, d, s, *r);
        return TRUE;
      }
      return FALSE;
    }
    case WM_HSCROLL: {
      HWND bar = reinterpret_cast<HWND>(lParam);
      for (const ValueRow* r : {&k.density, k.contrastField ? &k.contrast : nullptr}) {
        // The message names its trackbar by window and not by id, so each row's trackbar handle is
        // compared.
        if (!r || bar != GetDlgItem(dialog, r->trackbar)) continue;
        const INT32 v = INT32(SendMessageW(bar, TBM_GETPOS, 0, 0));
        {
          // The inner block ends the scope before StoreRow, which then reads the value back from
          // the edit just written and so applies the same range check as typing.
          dialog_frame::RefreshScope scope(dialog);
          SendDlgItemMessageW(dialog, r->spin, UDM_SETPOS32, 0, LPARAM(v));
          dialog_frame::ShowEditNumber(dialog, r->edit, v);
        }
        StoreRow(dialog, d, s, *r);
        return TRUE;
      }
      return FALSE;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header && (header->idFrom == UINT_PTR(k.density.spin) ||
                     (k.contrastField && header->idFrom == UINT_PTR(k.contrast.spin))))
        dialog_frame::StepUpDown(dialog, header);
      return FALSE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      for (int icon : {3213, 3221})
        if (&k == &kCopySecurity && item->CtlID == UINT(icon)) {
          ReqDrawStopInfoIcon(dialog, icon, item, StopIconTable);
          return TRUE;
        }
      if (item->CtlID != UINT(k.colourList_)) return FALSE;
      const auto* o = reinterpret_cast<const FeatureOption*>(item->itemData);
      // An itemID of -1 means there is no row to draw, as in a list without a selection; it goes
      // to the swatch drawing, where a missing option is drawn as value 1 with no text.
      if (item->itemID != UINT(-1) && o && o->bUnavailable) return DrawOptionItem(item);
      return DrawColourSwatchItem(item, o ? o->nValue : 1, o ? o->szName : u"");
    }
    case WM_DESTROY:
      // Must come before the erase, since d refers into the entry.
      dialog_frame::Finish(dialog, d.tooltip);
      ColourDialogs().erase(it);
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

// The three exported procedures differ only in the Kind they pass. Each expects the sheet context
// as lParam of WM_INITDIALOG.
INT_PTR UCopyCAdjustDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return ColourProc(kCopyProtect, dialog, message, wParam, lParam);
}
INT_PTR PspCAdjustDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return ColourProc(kStamp, dialog, message, wParam, lParam);
}
INT_PTR CseUCopyCAdjustDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return ColourProc(kCopySecurity, dialog, message, wParam, lParam);
}
