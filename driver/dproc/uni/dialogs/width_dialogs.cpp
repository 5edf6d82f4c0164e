// Two dialogs with one width each, in tenths of a millimetre: perfect
// binding (template 2308: the cover's print mode, tray, duplex and trimming,
// and the spine width) and the tab image shift (template 2322: how far the
// image moves onto the tab).
#include <algorithm>
#include <cstdlib>
#include <map>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "dialogs/length_dialogs.h"
#include "model/number_text.h"
#include "model/option_texts.h"
#include "pages/page_shape.h"
#include "plat/commctrl.h"
#include "plat/prsht.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "sheet_layout.h"

namespace {

using namespace dialog_parts;

// What tells the two dialogs apart.
struct WidthKind {
  INT32 templateId;
  const char* section;
  // The name under which GetOptionRange looks up the model's limits.
  const char* range;
  // Limits in tenths of a millimetre for when the model gives none: 10 and 300 stand for 1.0 to
  // 30.0 mm.
  INT32 defaultLo, defaultHi;
  int label, edit, spin, rangeLabel;
  INT32 message;  // the range message
  ULONG_PTR help;
  bool spine;  // the spine width, else the tab image shift width
};
constexpr WidthKind kPerfectBinding = {2308, "Dlg_PerfectBinding", "PBSpinWidth", 10, 300, 2318, 2319, 2320, 2321,
                                       57, 12370, true};
constexpr WidthKind kTabShift = {2322, "Dlg_TABImageShift", "TABImageShift", 100, 150, 2324, 2325, 2326, 2327,
                                 55, 12430, false};

constexpr int kModeLabel = 2310, kMode = 2311, kTrayLabel = 2312, kTray = 2313, kDuplex = 2314, kTrim = 2316,
              kStop = 2317, kDefault = 1032, kHelp = 9;
// Controls that Enabling passes to DisablePermissionList. The call takes no length, so the closing
// 0 must stay last.
constexpr int kPerfectLocked[] = {kModeLabel, kMode, kTrayLabel, kTray, kDuplex, kTrim, 2319, 2320, kDefault, 0};
constexpr int kTabLocked[] = {2325, 2326, kDefault, 0};
// Pairs of a control and its help number, closed by a pair of zeros.
constexpr int kPerfectHelp[] = {kModeLabel, 12380, kMode, 12380, kTrayLabel, 12390, kTray, 12390, kDuplex, 12400,
                                kTrim, 12410, kStop, 12420, 2318, 12420, 2319, 12420, 2320, 12420, 2321, 12420,
                                1069, -1, kDefault, 9510, 0, 0};
constexpr int kTabHelp[] = {2324, 12440, 2325, 12440, 2326, 12440, 2327, 12440, 1069, -1, kDefault, 9510, 0, 0};

// What one open dialog needs between messages. OnInit fills it and WM_DESTROY removes it.
struct WidthDialog {
  const WidthKind* kind = nullptr;
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
};
// Keyed by window, so several dialogs can be open at once. A map keeps references to an entry
// valid while others come and go, which WidthDlgProc relies on when it holds one during a message.
std::map<HWND, WidthDialog>& Dialogs() {
  static std::map<HWND, WidthDialog> dialogs;
  return dialogs;
}

struct Limits {
  INT32 lo, hi;
};
// Falls back to the kind's own limits when the lookup fails or reports 0 to 0. With no model range
// the tab shift gets 100 to 150, that is 10.0 to 15.0 mm.
Limits WidthLimits(const WidthKind& k) {
  INT32 lo = 0, hi = 0;
  if (!GetOptionRange(k.range, &lo, &hi) || (lo == 0 && hi == 0)) return {k.defaultLo, k.defaultHi};
  return {lo, hi};
}
// Compares addresses, so a WidthKind must be passed on by reference or pointer; a copy would not
// be recognised.
bool Perfect(const WidthDialog& d) { return d.kind == &kPerfectBinding; }
INT16 Width(const WidthKind& k, const OEMDEV* s) { return k.spine ? s->nSpinWidth_mm : s->nTABWidth_mm; }
void SetWidth(const WidthKind& k, OEMDEV* s, INT32 v) {
  if (k.spine) s->nSpinWidth_mm = INT16(v);
  else s->nTABWidth_mm = INT16(v);
}
bool Refused(int r) { return r == kCstRefused || r == kCstConflict; }

void ShowLimits(HWND dialog, const WidthKind& k) {
  const Limits l = WidthLimits(k);
  const size_t longest = std::max(FixedText(l.lo, 1).size(), FixedText(l.hi, 1).size());
  SendDlgItemMessageW(dialog, k.edit, EM_LIMITTEXT, longest, 0);
  SendDlgItemMessageW(dialog, k.spin, UDM_SETRANGE32, WPARAM(l.lo), LPARAM(l.hi));
  SetDlgItemTextW(dialog, k.rangeLabel, FormatWidthRangeLabel(l.lo, l.hi).c_str());
}
// Edit and spin are both set from the stored field, so they agree afterwards whatever was typed
// before.
void ShowWidth(HWND dialog, const WidthKind& k, const OEMDEV* s) {
  SetEditText(dialog, k.edit, FixedText(Width(k, s), 1));
  SendDlgItemMessageW(dialog, k.spin, UDM_SETPOS32, 0, Width(k, s));
}

// Stores the edit's width when it holds one within the limits.
bool ReadWidth(HWND dialog, const WidthKind& k, OEMDEV* s) {
  const std::u16string text = EditText(dialog, k.edit);
  if (text.empty()) return false;
  // ParseFixed2 yields hundredths and the field holds tenths: 12.5 becomes 1250, then 125. A
  // second decimal is dropped, so 12.57 also gives 125. An empty or out-of-range text returns
  // false and leaves the stored width as it was.
  const INT32 v = ParseFixed2(text.c_str()) / 10;
  const Limits l = WidthLimits(k);
  if (v < l.lo || v > l.hi) return false;
  SetWidth(k, s, v);
  return true;
}

void ShowChoices(HWND dialog, const OEMDEV* s) {
  SelectItemByValue(GetDlgItem(dialog, kMode), s->nCoverMode);
  SelectItemByValue(GetDlgItem(dialog, kTray), s->nCoverTray);
  Check(dialog, kDuplex, s->bCoverDuplex != 0);
  Check(dialog, kTrim, s->bCoverTrim != 0);
}

// The spine width row follows the cover mode and is live only for values above 2, so this has to
// run again after each change of mode. The permission list comes last because it must override
// what the lines above have just enabled.
void Enabling(HWND dialog, const WidthDialog& d, const OEMDEV* s) {
  if (Perfect(d)) {
    for (int id : {2318, 2319, 2320, 2321}) EnableVisible(dialog, id, s->nCoverMode > 2);
  } else {
    for (int id : {2324, 2325, 2326, 2327}) EnableVisible(dialog, id, true);
  }
  dialog_frame::DisablePermissionList(dialog, d.ctx, Perfect(d) ? kPerfectLocked : kTabLocked);
}

void OnInit(HWND dialog, const WidthKind& k, const void* ctx) {
  WidthDialog& d = Dialogs()[dialog];
  d.kind = &k;
  d.ctx = ctx;
  d.tooltip = dialog_frame::Begin(dialog, ctx, k.templateId, k.section);
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  if (Perfect(d)) {
    // A table the model does not have leaves its combo unfilled; OnChoice checks for a missing
    // item before using one.
    for (auto [combo, table] : {std::pair{kMode, "PBCoverMode"}, std::pair{kTray, "PBCoverTray"}})
      if (const StaticOptionList* list = FindStaticOptionList(table)) FillOptionCombo(GetDlgItem(dialog, combo), list->list);
    for (int id : {kModeLabel, kMode, kTrayLabel, kTray, kDuplex, kTrim}) EnableVisible(dialog, id, true);
  }
  SendDlgItemMessageW(dialog, k.spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, k.edit)), 0);
  SendDlgItemMessageW(dialog, k.spin, UDM_SETBASE, 10, 0);
  // The range has to be set before ShowWidth sets the position, because an up-down control clamps
  // a position to its current range.
  ShowLimits(dialog, k);
  if (Perfect(d)) ShowChoices(dialog, s);
  ShowWidth(dialog, k, s);
  Enabling(dialog, d, s);
  // The handlers write straight into the sheet's settings, so this copy is what Cancel goes back
  // to.
  dialog_frame::Snapshot(ctx);
}

// A choice of the perfect binding dialog: the field, the constraint pass
// (a refused change taken back) and the hint.
void OnChoice(HWND dialog, const WidthDialog& d, OEMDEV* s, int id) {
  // Any id other than the first three ends up at the trimming field, so callers must pass one of
  // the four choice controls, as WidthDlgProc does.
  BYTE* field = id == kMode ? &s->nCoverMode : id == kTray ? &s->nCoverTray : id == kDuplex ? &s->bCoverDuplex
                                                                                           : &s->bCoverTrim;
  const BYTE old = *field;
  if (id == kMode || id == kTray) {
    const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(GetDlgItem(dialog, id)));
    if (!o) return;
    *field = BYTE(o->nValue);
  } else {
    *field = Checked(dialog, id) ? 1 : 0;
  }
  // The new value is stored before the pass, which is given the control's id but not the value. On
  // refusal the old value goes back into the field, and ShowChoices puts the controls back in step
  // with it.
  if (Refused(DoConstraints(0, dialog, d.tooltip, WORD(id), -1))) {
    *field = old;
    ShowChoices(dialog, s);
  }
  DispHint(dialog, d.ctx, d.kind->templateId, TRUE);
  // After a refusal the field equals old again, so a check box click that was taken back is not
  // reported as a change.
  if ((id == kDuplex || id == kTrim) && *field != old) dialog_frame::SheetChanged(dialog);
  Enabling(dialog, d, s);
}

// Runs while the user types, so the text may be half finished. ReadWidth then stores nothing: with
// limits 10 to 300, a text of 0.5 gives 5 and the last accepted width stays. OnOk reads the edit
// again for this reason.
void OnWidthChange(HWND dialog, const WidthDialog& d, OEMDEV* s) {
  const WidthKind& k = *d.kind;
  WCHAR text[64] = {};
  GetDlgItemTextW(dialog, k.edit, text, 64);
  {
    // Filtering may rewrite the edit, which raises EN_UPDATE again. While this scope lives,
    // Refreshing makes WidthDlgProc ignore that message, so the handler does not re-enter itself.
    dialog_frame::RefreshScope scope(dialog);
    FilterNumericEditText(dialog, k.edit, text, TRUE, TRUE);
  }
  if (!dialog_frame::TakeSpinFlag(dialog)) SendDlgItemMessageW(dialog, k.spin, UDM_SETPOS32, 0, ParseFixed2(text) / 10);
  ReadWidth(dialog, k, s);
}

// Only this dialog's own fields are taken from the default settings. If there are none, the
// current values stay and the controls are simply shown again. The constraint pass gets id 0
// because no single control caused the change.
void OnDefault(HWND dialog, const WidthDialog& d, OEMDEV* s) {
  const WidthKind& k = *d.kind;
  SetFocus(GetDlgItem(dialog, kDefault));
  if (const OEMDEV* def = GetSheetDefaultDocSettings(d.ctx)) {
    if (Perfect(d)) {
      s->nCoverMode = def->nCoverMode;
      s->nCoverTray = def->nCoverTray;
      s->bCoverDuplex = def->bCoverDuplex;
      s->bCoverTrim = def->bCoverTrim;
    }
    SetWidth(k, s, Width(k, def));
  }
  ShowLimits(dialog, k);
  if (Perfect(d)) ShowChoices(dialog, s);
  ShowWidth(dialog, k, s);
  DoConstraints(0, dialog, d.tooltip, 0, -1);
  if (Perfect(d)) DispHint(dialog, d.ctx, k.templateId, TRUE);
  Enabling(dialog, d, s);
}

void OnOk(HWND dialog, const WidthDialog& d, OEMDEV* s) {
  const WidthKind& k = *d.kind;
  if (!ReadWidth(dialog, k, s)) {
    const Limits l = WidthLimits(k);
    // The warning takes whole millimetres, so limits of 10 and 300 are shown as 1 and 30. The
    // dialog stays open with the focus back in the edit.
    ShowRangeWarning(dialog, k.message, u"", {l.lo / 10, l.hi / 10});
    FocusDlgItem(dialog, k.edit);
    return;
  }
  EndDialog(dialog, IDOK);
}

INT_PTR WidthDlgProc(const WidthKind& kind, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The device's hook sees each message first, WM_INITDIALOG included; when it takes one, nothing
  // below runs and its result is returned.
  if (dialog_frame::OfferToDevice(kind.templateId, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) {
    OnInit(dialog, kind, reinterpret_cast<const void*>(lParam));
    return TRUE;
  }
  // Windows sends some messages before WM_INITDIALOG, when there is no entry yet. Those, and
  // dialogs whose sheet has no settings, get the default handling.
  auto it = Dialogs().find(dialog);
  OEMDEV* s = it == Dialogs().end() ? nullptr : GetSheetDocSettings(it->second.ctx);
  if (!s) return FALSE;
  const WidthDialog& d = it->second;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == kind.edit) {
        if (code == EN_UPDATE && !dialog_frame::Refreshing(dialog)) OnWidthChange(dialog, d, s);
        return TRUE;
      }
      switch (id) {
        case kMode:
        case kTray:
          if (Perfect(d) && code == CBN_SELENDOK) OnChoice(dialog, d, s, id);
          return TRUE;
        case kDuplex:
        case kTrim:
          if (Perfect(d) && code == BN_CLICKED) OnChoice(dialog, d, s, id);
          return TRUE;
        case kDefault: OnDefault(dialog, d, s); return TRUE;
        case IDOK: OnOk(dialog, d, s); return TRUE;
        case IDCANCEL:
          // The settings must be put back before the dialog closes, since every accepted change is
          // already in them.
          dialog_frame::RestoreSnapshot(d.ctx);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, kind.help); return TRUE;
        default: return FALSE;
      }
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header && header->idFrom == UINT_PTR(kind.spin)) dialog_frame::StepUpDown(dialog, header, 1);
      return FALSE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item || !Perfect(d)) return FALSE;
      if (item->CtlID == UINT(kStop)) {
        ReqDrawStopInfoIcon(dialog, kStop, item, StopIconTable);
        return TRUE;
      }
      if (item->CtlID == UINT(kMode) || item->CtlID == UINT(kTray)) return DrawOptionItem(item);
      return FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU:
      dialog_frame::HelpMessage(message, wParam, lParam, Perfect(d) ? kPerfectHelp : kTabHelp);
      return TRUE;
    case WM_DESTROY:
      // Finish needs the tooltip from the entry, so it must come before the erase, after which d
      // refers to nothing.
      dialog_frame::Finish(dialog, d.tooltip);
      Dialogs().erase(it);
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

// Limits of 10 and 300 give mm[1.0...30.0]. Signs are dropped, and 0 to 0 gives an empty label.
std::u16string FormatWidthRangeLabel(INT32 lower, INT32 upper) {
  if (lower == 0 && upper == 0) return {};
  return u"mm[" + FixedText(std::abs(lower), 1) + u"..." + FixedText(std::abs(upper), 1) + u"]";
}

INT_PTR PerfectBindingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // OnInit keeps a pointer to the kind, which works because both kinds are constants that live as
  // long as the library.
  return WidthDlgProc(kPerfectBinding, dialog, message, wParam, lParam);
}

INT_PTR TabImageShiftDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return WidthDlgProc(kTabShift, dialog, message, wParam, lParam);
}
