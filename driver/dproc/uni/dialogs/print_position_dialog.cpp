// The print position dialog (template 163): the printed image at the top
// edge, in the centre or at the back edge of the sheet, with a picture of
// the position and of the paper's direction.
#include <map>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "dialogs/choice_dialogs.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "settings/sheet_diagnostics.h"

namespace {

using namespace dialog_parts;

// The number is handed to the device hook, the frame, the hints and the help call chain alike, so
// they all speak of the same template.
constexpr INT32 kTemplate = 163;
constexpr int kStop = 1891, kTop = 1892, kCentre = 1893, kBack = 1894, kDirectionLabel = 1895, kPicture = 1896,
              kDirection = 1897, kHintIcon = 1015, kDefault = 1032, kHelp = 9;
// Zero-ended, unlike kClip below, whose length is passed along with it. A new control has to go
// before the 0.
constexpr int kLocked[] = {kTop, kCentre, kBack, kDirectionLabel, kDefault, 0};
// Pairs of control id and help number, closed by 0, 0. The three radios share one number.
constexpr int kHelpIds[] = {kStop, 9310, kTop, 9310, kCentre, 9310, kBack, 9310, kDirectionLabel, -1, kDirection, -1,
                            kPicture, -1, kHintIcon, -1, 1016, -1, 1069, -1, kDefault, 9510, 0, 0};
constexpr int kClip[][2] = {{kTop, kClipRadio}, {kCentre, kClipRadio}, {kBack, kClipRadio}, {kDirectionLabel, kClipText},
                            {IDOK, 0},           {IDCANCEL, 0},         {kDefault, 0},      {kHelp, 0}};

// What one open dialog needs between messages. The settings themselves are not kept here but
// fetched through ctx for each message.
struct PositionDialog {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
};
// Keyed by window, so each open dialog has its own entry. References into a std::map stay valid
// while other entries come and go, so a handler may hold one until its own entry is erased.
std::map<HWND, PositionDialog>& Dialogs() {
  static std::map<HWND, PositionDialog> dialogs;
  return dialogs;
}

// Settings to radios; a position above 2 has no radio, and the radios are then left as they are.
void RefreshRadios(HWND dialog, const OEMDEV* s) {
  if (s->nPrintPosition > 2) return;
  Check(dialog, kTop, s->nPrintPosition == 0);
  Check(dialog, kCentre, s->nPrintPosition == 1);
  Check(dialog, kBack, s->nPrintPosition == 2);
}
// The checked radio into the field; with none checked the field stays.
void ReadRadios(HWND dialog, OEMDEV* s) {
  if (Checked(dialog, kTop)) s->nPrintPosition = 0;
  else if (Checked(dialog, kCentre)) s->nPrintPosition = 1;
  else if (Checked(dialog, kBack)) s->nPrintPosition = 2;
}
// FALSE leaves the background unerased before the repaint.
void Repaint(HWND dialog) { InvalidateRect(dialog, nullptr, FALSE); }

// Runs after the field has its final value, accepted or rolled back, because the radios and the
// picture are drawn from the settings and not from the click.
void AfterChange(HWND dialog, const PositionDialog& d, OEMDEV* s) {
  DispHint(dialog, d.ctx, kTemplate, TRUE);
  RefreshRadios(dialog, s);
  Repaint(dialog);
  // The picture is a control with a window of its own, so it is invalidated by itself; its
  // WM_DRAWITEM then picks the image of the new position.
  InvalidateRect(GetDlgItem(dialog, kPicture), nullptr, FALSE);
}

}  // namespace

// Writes each choice into the settings at once, so OK has little left to do and Cancel must
// restore the snapshot taken in WM_INITDIALOG.
INT_PTR PrintPositionDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) {
    const void* ctx = reinterpret_cast<const void*>(lParam);
    PositionDialog& d = Dialogs()[dialog];
    d.ctx = ctx;
    d.tooltip = dialog_frame::Begin(dialog, ctx, kTemplate, "Dlg_PrintPosition");
    // Has to come before the user can change anything, since Cancel goes back to exactly this
    // state.
    dialog_frame::Snapshot(ctx);
    if (const OEMDEV* s = GetSheetDocSettings(ctx)) RefreshRadios(dialog, s);
    dialog_frame::DisablePermissionList(dialog, ctx, kLocked);
    EnableVisible(dialog, kPicture, true);
    EnableVisible(dialog, kDirection, true);
    return TRUE;
  }
  // Messages that arrive before WM_INITDIALOG has made the entry find none and go to the default
  // handling.
  auto it = Dialogs().find(dialog);
  OEMDEV* s = it == Dialogs().end() ? nullptr : GetSheetDocSettings(it->second.ctx);
  if (!s) return FALSE;
  const PositionDialog& d = it->second;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      switch (id) {
        case kTop:
        case kCentre:
        case kBack: {
          if (HIWORD(wParam) != BN_CLICKED) return TRUE;
          // ReadRadios writes the field before the rules are asked, so the old value must be saved
          // first. Example: at position 0 the back radio stores 2; if the rules refuse, 0 is put
          // back and AfterChange checks the top radio again.
          const BYTE old = s->nPrintPosition;
          ReadRadios(dialog, s);
          const int r = DoConstraints(0, dialog, d.tooltip, WORD(id), -1);
          if (r == kCstRefused || r == kCstConflict) s->nPrintPosition = old;
          AfterChange(dialog, d, s);
          return TRUE;
        }
        case kDefault:
          SetFocus(GetDlgItem(dialog, kDefault));
          // Without default settings the position stays, but the rules and the refresh still run.
          if (const OEMDEV* def = GetSheetDefaultDocSettings(d.ctx)) s->nPrintPosition = def->nPrintPosition;
          DoConstraints(0, dialog, d.tooltip, 0, -1);
          AfterChange(dialog, d, s);
          return TRUE;
        case IDOK:
          // Every click has been stored already; this reads the radios once more, and a position
          // without a checked radio is kept.
          ReadRadios(dialog, s);
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          dialog_frame::RestoreSnapshot(d.ctx);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kHelp:
          dialog_frame::Help(dialog, d.ctx, 9300, u"Print Position Settings Dialog", kClip, int(std::size(kClip)));
          return TRUE;
        default: return FALSE;
      }
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      switch (item->CtlID) {
        case kStop: ReqDrawStopInfoIcon(dialog, kStop, item, StopIconTable); return TRUE;
        case kHintIcon: DrawHintIcon(dialog, item); return TRUE;
        case kDirection: DrawMaskedPicture(item, 471, 472); return TRUE;
        case kPicture: {
          constexpr int kImages[3][2] = {{469, 470}, {1020, 1021}, {1022, 1023}};
          // The test keeps the index inside the three rows: position 1 draws 1020 with 1021, and a
          // position above 2 draws nothing.
          if (s->nPrintPosition <= 2) DrawMaskedPicture(item, kImages[s->nPrintPosition][0], kImages[s->nPrintPosition][1]);
          return TRUE;
        }
        default: return FALSE;
      }
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds); return TRUE;
    case WM_DESTROY:
      // The tooltip is read through d, which refers into the map entry, so Finish must run before
      // the erase; after it neither d nor it may be used.
      dialog_frame::Finish(dialog, d.tooltip);
      Dialogs().erase(it);
      return FALSE;
    default: return FALSE;
  }
}
