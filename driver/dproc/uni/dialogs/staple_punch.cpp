// Staple and punch marks by binding edge, and the staple dialog (153).
#include "dialogs/staple_punch.h"

#include <iterator>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "dialogs/dialog_frame.h"
#include "model/disp_strings.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "settings/dialog_helpers.h"
#include "settings/settings_rules.h"
#include "settings/sheet_context.h"
#include "settings/sheet_diagnostics.h"
#include "settings/sheet_geometry.h"

namespace {

// Shows which staple and punch positions clash with the binding edge, and runs the dialogs that
// choose a position. One procedure serves both dialogs; a constant PositionKind record supplies
// the template, the list, the settings field and the rules that differ. Its state is a heap object
// held in the window's user data from WM_INITDIALOG until Close or WM_DESTROY deletes it. Choices
// go straight into the sheet's settings, each followed by a constraint pass and a new marking of
// the lists, and Cancel restores a snapshot.
constexpr int kDefault = 1032, kHelp = 9;

// Marks the options of one list whose position conflicts with the edge: the
// loader gave each staple and punch option the blocks of its position (left,
// right and top binding, four values each, the conflict flag first).
void MarkList(void* list, BYTE edge) {
  // The edge must lie between kLeftBinding and kTopBinding, which the caller checks; another value
  // would index outside Position. kLeftBinding reads element 0, the next edge element 4 and the
  // one after it element 8.
  const int block = edge - kLeftBinding;
  for (int i = 0; const FeatureOptionHead* h = OptionListAt(list, i); ++i) {
    // Only an entry of exactly this size is a FinishingOption; in any other the cast would read
    // fields that are not there.
    if (h->cbSize != INT32(sizeof(FinishingOption))) continue;
    auto* o = const_cast<FinishingOption*>(reinterpret_cast<const FinishingOption*>(h));
    // Adds to the mark and never clears it, so an option that is already unavailable for another
    // reason stays so.
    o->bUnavailable |= o->Position[block * 4] != 0 ? 1 : 0;
  }
}

void ClearMarks(const void* list) {
  for (int i = 0; const FeatureOptionHead* h = OptionListAt(list, i); ++i)
    const_cast<FeatureOptionHead*>(h)->bUnavailable = 0;
}

// The staple and the punch dialog differ only in these.
struct PositionKind {
  INT32 templateId;
  int label, combo;
  LPCSTR section;
  // Pointers to members, not to data: the list and field are looked up in the current model table
  // and settings at each use.
  void* ModelTable::*list;
  BYTE OEMDEV::*field;
  // Replaces a position that does not fit the binding edge.
  void (*normalise)(const void* ctx);
  // Default: the first option stands in for a default value no option has.
  bool defaultFallsBackToFirst;
  ULONG_PTR helpContext;
  LPCWSTR clipTitle;
  // Pairs of control id and help topic, ended by two zeros; the permission ids below end with a
  // single zero.
  int helpIds[14];
  int permission[4];
};

const PositionKind kStaple = {153, 1838, 1047, "Dlg_PerPageStaple", &ModelTable::pStapleList, &OEMDEV::nStapleMode,
                              [](const void* ctx) { NormalizeSheetStapleMode(ctx); }, false, 3700,
                              u"Staple Settings Dialog",
                              {1838, 3710, 1047, 3710, 1015, -1, 1016, -1, 1069, -1, kDefault, 9510, 0, 0},
                              {1838, 1047, kDefault, 0}};
// Unlike staple, an unknown default falls back to the first option here.
const PositionKind kPunch = {139, 1628, 1050, "Dlg_PerPagePunch", &ModelTable::pHolePunchList, &OEMDEV::nPunchNum,
                             [](const void* ctx) {
                               // The punch rule works on the settings themselves, so they are
                               // looked up from the context first and nothing happens without
                               // them.
                               if (OEMDEV* s = GetSheetDocSettings(ctx)) NormalizePunchNum(s);
                             },
                             true, 3500, u"Hole-Punch Settings Dialog",
                             {1628, 3510, 1050, 3510, 1015, -1, 1016, -1, 1069, -1, kDefault, 9510, 0, 0},
                             {1628, 1050, kDefault, 0}};

struct PositionDialog {
  const PositionKind* kind = nullptr;
  const void* ctx = nullptr;
};

PositionDialog* StateOf(HWND dialog) {
  return reinterpret_cast<PositionDialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}
const void* ListOf(const PositionKind& k) { return g_pModelTable ? g_pModelTable->*k.list : nullptr; }

// Selects the position of the settings, after a position that does not fit
// the binding edge was replaced; no selection when no option has it.
int SelectPosition(HWND dialog, const PositionDialog* d) {
  d->kind->normalise(d->ctx);
  const OEMDEV* s = GetSheetDocSettings(d->ctx);
  return SelectItemByValue(GetDlgItem(dialog, d->kind->combo), s ? s->*d->kind->field : -1);
}

// The binding marks are added after the constraint pass, on top of whatever marks it leaves. The
// pass's result is returned so that the caller can take a choice back.
int Constrain(HWND dialog, const PositionDialog* d, WORD control) {
  const int r = DoConstraints(0, dialog, nullptr, control, -1);
  MarkStaplePunchBindingConflicts(dialog, d->ctx, 0);
  return r;
}

// Clears the user data before deleting the state. The WM_DESTROY that follows EndDialog then finds
// no state and returns early; otherwise it would restore the snapshot, undoing an OK, and delete
// the object a second time.
void Close(HWND dialog, PositionDialog* d, INT_PTR result) {
  dialog_frame::Finish(dialog, nullptr);
  SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
  delete d;
  EndDialog(dialog, result);
}

BOOL OnInit(HWND dialog, const PositionKind& kind, const void* ctx) {
  // The window owns this object through its user data, and exactly one of Close and WM_DESTROY
  // deletes it.
  auto* d = new PositionDialog{&kind, ctx};
  SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d));
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable(kind.section)) ReplaceDlgDispString(dialog, table);
  StoreStopIconRect(dialog, StopIconTable);
  // The dialog starts from cleared marks of its list: the pass and the
  // binding edge mark them again.
  ClearMarks(ListOf(kind));
  // The marks are made before the combo box is filled and the position selected.
  Constrain(dialog, d, 0);
  DispHint(dialog, ctx, kind.templateId, TRUE);
  FillOptionCombo(GetDlgItem(dialog, kind.combo), ListOf(kind));
  SelectPosition(dialog, d);
  dialog_frame::Snapshot(ctx);
  dialog_frame::DisablePermissionList(dialog, ctx, kind.permission);
  return TRUE;
}

void OnChoose(HWND dialog, PositionDialog* d) {
  OEMDEV* s = GetSheetDocSettings(d->ctx);
  // A reference into the live settings, so assigning old below really takes the choice back.
  BYTE& field = s->*d->kind->field;
  const BYTE old = field;
  if (const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(GetDlgItem(dialog, d->kind->combo))))
    field = BYTE(o->nValue);
  const int r = Constrain(dialog, d, WORD(d->kind->combo));
  // A conflict is undone just like a refusal. SelectPosition then puts the combo box back on the
  // stored position.
  if (r == kCstRefused || r == kCstConflict) {
    field = old;
    SelectPosition(dialog, d);
  }
  DispHint(dialog, d->ctx, d->kind->templateId, TRUE);
  // Compares after a possible undo, so a choice that was taken back does not by itself mark the
  // preset as changed.
  if (field != old) MarkPresetChanged(dialog, s);
}

void OnDefault(HWND dialog, PositionDialog* d) {
  SetFocus(GetDlgItem(dialog, kDefault));
  OEMDEV* s = GetSheetDocSettings(d->ctx);
  if (const OEMDEV* def = GetSheetDefaultDocSettings(d->ctx)) s->*d->kind->field = def->*d->kind->field;
  HWND combo = GetDlgItem(dialog, d->kind->combo);
  // When no option carries the default, punch selects the first row and stores its value, so field
  // and list agree. Staple is left without a selection.
  if (SelectPosition(dialog, d) < 0 && d->kind->defaultFallsBackToFirst) {
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    if (const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(combo)))
      s->*d->kind->field = BYTE(o->nValue);
  }
  Constrain(dialog, d, 0);
  DispHint(dialog, d->ctx, d->kind->templateId, TRUE);
}

INT_PTR PositionDlgProc(const PositionKind& kind, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kind.templateId, dialog, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) return OnInit(dialog, kind, reinterpret_cast<const void*>(lParam));
  // Handled before the state lookup, because an owner-drawn combo box asks for its height while
  // the dialog is still being created.
  if (message == WM_MEASUREITEM) {
    auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    if (!m || m->CtlID != UINT(kind.combo)) return FALSE;
    m->itemHeight = 16;
    return TRUE;
  }
  PositionDialog* d = StateOf(dialog);
  // Covers messages before WM_INITDIALOG and those after Close has cleared the user data. The
  // handlers below therefore have both state and settings.
  if (!d || !GetSheetDocSettings(d->ctx)) return FALSE;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == IDOK) {
        Close(dialog, d, IDOK);
      } else if (id == IDCANCEL) {
        // Must come before Close, which deletes d and with it the context.
        dialog_frame::RestoreSnapshot(d->ctx);
        Close(dialog, d, IDCANCEL);
      } else if (id == kHelp) {
        const int clip[][2] = {{kind.label, kClipText}, {kind.combo, kClipComboItem}, {IDOK, kClipText},
                               {IDCANCEL, kClipText},   {kDefault, kClipText},        {kHelp, kClipText}};
        dialog_frame::Help(dialog, d->ctx, kind.helpContext, kind.clipTitle, clip, int(std::size(clip)));
      } else if (id == kDefault) {
        OnDefault(dialog, d);
      } else if (id == kind.combo) {
        if (code == CBN_SELENDOK) OnChoose(dialog, d);
      } else {
        return FALSE;
      }
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!draw) return FALSE;
      if (draw->CtlID == 1015) {
        DrawHintIcon(dialog, draw);
        return TRUE;
      }
      return draw->CtlID == UINT(kind.combo) ? DrawOptionItem(draw) : FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kind.helpIds); return FALSE;
    case WM_DESTROY:
      // Reached with state only when the window is destroyed without OK or Cancel; the edits are
      // then dropped as if cancelled.
      dialog_frame::RestoreSnapshot(d->ctx);
      dialog_frame::Finish(dialog, nullptr);
      SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
      delete d;
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

// Marks both lists whichever dialog is open, and also works without a window, in which case
// nothing is redrawn. It returns TRUE in every case. Models with b4Bind set get no marks, nor does
// an edge outside the left to top range.
BOOL MarkStaplePunchBindingConflicts(HWND window, const void* ctx, INT32) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  const ModelTable* mt = g_pModelTable;
  if (!s || !mt || mt->b4Bind) return TRUE;
  const BYTE edge = GetBindingEdge(mt, s->nOrientation, s);
  if (edge >= kLeftBinding && edge <= kTopBinding) {
    MarkList(mt->pStapleList, edge);
    MarkList(mt->pHolePunchList, edge);
  }
  // Repaints without erasing the background, so that the new marks become visible.
  if (window) InvalidateRect(window, nullptr, FALSE);
  return TRUE;
}

// A second entry point to the same marking; despite its name it sets no names.
BOOL SetStaplePunchNamesByBinding(HWND window, const void* ctx, INT32 ignored) {
  return MarkStaplePunchBindingConflicts(window, ctx, ignored);
}

INT_PTR PerPageStapleDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return PositionDlgProc(kStaple, dialog, message, wParam, lParam);
}

INT_PTR PerPagePunchDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return PositionDlgProc(kPunch, dialog, message, wParam, lParam);
}
